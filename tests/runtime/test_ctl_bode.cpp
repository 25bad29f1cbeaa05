// Bode magnitude and phase and singular values through the commands: curves against closed forms of first-
// and third-order lags, and state-space values against tools/ctl_plot_reference.py (numpy).
#include <cmath>
#include <string>
#include <vector>

#include "control/tv_ctl_fetch.h"
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_ctlplot_entries.h"

namespace {

using V = std::vector<double>;

// One polyline element taken apart: three header fields, then the x values in w and the y values
// in v, which have equal length.
struct Curve {
  int64_t kind, id, nb;
  V w, v;
};

struct BodeTest : CommandTest {
  // Elements of other kinds are skipped, so the model element that goes ahead of the curves takes
  // no index here: Curves()[k] is the k-th drawn curve, counted from 0.
  std::vector<Curve> Curves() {
    std::vector<Curve> out;
    for (const CommandElement& e : RawElements()) {
      if (e.kind != TV_EL_POLYLINE) continue;
      // A polyline's payload is its style, a point count m, m x values and then m y values. The
      // count is stored as a double, hence the conversion, and the y values start at p + m.
      const int64_t m = int64_t(e.p[TV_LONG_STYLE_DOUBLES]);
      const double* p = e.p.data() + TV_LONG_STYLE_DOUBLES + 1;
      out.push_back({e.kind, e.id, e.nb, V(p, p + m), V(p + m, p + 2 * m)});
    }
    return out;
  }
  // The values a command with outputs leaves in variables, printed and read back.
  V Values(const std::string& assign, const std::string& var) {
    // Text left by an earlier command would otherwise be parsed as part of this result.
    b.host.out.clear();
    // The size is printed ahead of the values, so a 200 x 1 result comes back as 202 numbers with
    // the data from index 2. Seventeen significant digits bring a double back exactly, which is
    // what lets callers compare with EXPECT_EQ. The check has to be an EXPECT, since googletest's
    // ASSERT macros need a function returning void.
    EXPECT_EQ(Run(assign + "; fprintf('%.17g ', size(" + var + "), " + var + ")"), 0) << assign;
    V out;
    std::string s = b.host.out;
    size_t at = 0;
    // The format puts a space after every number, so each space ends one; text without a closing
    // space stops the loop unparsed. std::stod also reads inf and nan.
    while (at < s.size()) {
      size_t next = s.find(' ', at);
      if (next == std::string::npos) break;
      out.push_back(std::stod(s.substr(at, next - at)));
      at = next + 1;
    }
    return out;
  }
};

constexpr double kPi = 3.14159265358979323846;

TEST_F(BodeTest, FirstOrderLagOnALinearAxis) {
  ASSERT_EQ(Run("bodemag(1, [1 1])"), 0);
  EXPECT_NE(Flags() & 1, 0);
  const auto els = RawElements();
  // The model goes into the list first and its curve after it.
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].kind, TV_EL_TF_MAG);
  // Numerator degree 0, denominator degree 1, then the coefficients: 1 over 1, 1.
  EXPECT_EQ(els[0].p, (V{0, 1, 1, 1, 1}));
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 1u);
  const Curve& c = curves[0];
  EXPECT_EQ(c.id, -1);
  EXPECT_EQ(c.nb, 1);
  // The default grid has 200 points, so 199 equal steps of 10/199. Its end, 10, is ten times the
  // magnitude of the pole at -1.
  ASSERT_EQ(c.w.size(), 200u);
  EXPECT_EQ(c.w[0], 0);
  EXPECT_EQ(c.w[199], 10);
  EXPECT_NEAR(c.w[1], 10.0 / 199, 1e-15);
  for (size_t i = 0; i < 200; ++i) EXPECT_NEAR(c.v[i], 1 / std::sqrt(1 + c.w[i] * c.w[i]), 1e-15) << i;
  EXPECT_EQ(c.v[0], 1);
  // The limits follow the curve's own extremes: the magnitude falls from 1 at w = 0 to 1/sqrt(101)
  // at w = 10.
  EXPECT_EQ(Scale()->lower[0], 0);
  EXPECT_EQ(Scale()->upper[0], 10);
  EXPECT_NEAR(Scale()->lower[1], 1 / std::sqrt(101.0), 1e-15);
  EXPECT_EQ(Scale()->upper[1], 1);
}

TEST_F(BodeTest, OutputsInsteadOfCurves) {
  V mag = Values("[mag, w] = bodemag(1, [1 1])", "mag");
  // Two numbers for the size and 200 values, so index 201 holds the last one, at w = 10.
  ASSERT_EQ(mag.size(), 202u);
  EXPECT_EQ(mag[0], 200);
  EXPECT_EQ(mag[1], 1);
  EXPECT_NEAR(mag[201], 1 / std::sqrt(101.0), 1e-15);
  V w = Values("[mag, w] = bodemag(1, [1 1])", "w");
  EXPECT_EQ(w[0], 200);
  EXPECT_EQ(w[201], 10);
  EXPECT_EQ(Length(), 0) << "nothing drawn";
  // Without a current subplot the values still come back.
  TVClosePlotInstance(b.tv);
  V p = Values("p = bodephase(1, [1 1], [0 1])", "p");
  // Size 2 x 1, then the phases -atan(0) = 0 and -atan(1) = -pi/4.
  EXPECT_EQ(p, (V{2, 1, 0, -kPi / 4}));
  // As a statement the same call has to draw, and without a subplot it is refused.
  EXPECT_EQ(Run("bodephase(1, [1 1], [0 1])"), ZIA_ERR_BAD_CONTEXT);
}

TEST_F(BodeTest, PoleAtTheOrigin) {
  ASSERT_EQ(Run("bodephase(1, [1 0])"), 0);
  auto c = Curves()[0];
  const double h = 10.0 / 199;
  EXPECT_EQ(c.w[0], 0);
  EXPECT_NEAR(c.v[0], -kPi / 2, 1e-12);
  // The first step of the even grid is split into ten, as the response changes fastest near the
  // pole. Point 10 then lies at h, which leaves 189 steps for the remaining 198 h; that is why
  // some later steps, such as the one from point 194 to 195, are 2 h long while the grid still
  // ends at 199 h = 10.
  for (int i = 1; i <= 10; ++i) EXPECT_NEAR(c.w[i] - c.w[i - 1], h / 10, 1e-15) << i;
  EXPECT_NEAR(c.w[198], 198 * h, 1e-12);
  EXPECT_NEAR(c.w[199] - c.w[198], h, 1e-12);
  EXPECT_NEAR(c.w[150] - c.w[149], h, 1e-12);
  EXPECT_NEAR(c.w[195] - c.w[194], 2 * h, 1e-12);
  for (size_t i = 1; i < 200; ++i) EXPECT_NEAR(c.v[i], -kPi / 2, 1e-15);

  Reopen();
  ASSERT_EQ(Run("bodemag(1, [1 0])"), 0);
  c = Curves()[0];
  // 1/s has no finite magnitude at w = 0. The point stays in the curve as infinity, and the
  // largest finite value, one point further on, sets the upper limit.
  EXPECT_TRUE(std::isinf(c.v[0]));
  EXPECT_NEAR(c.v[1], 1 / c.w[1], 1e-12);
  EXPECT_NEAR(Scale()->upper[1], 1 / c.w[1], 1e-9) << "the infinite value stretches nothing";
  EXPECT_EQ(Scale()->lower[0], 0);
}

// The phase at w = 0 of a loop with r more zeros than poles at the origin (at z = 1 when sampled) is its
// limit as w -> 0+, r pi/2 plus a half-turn for a negative gain there (taken towards 0), and the curve goes
// on from it: both the value at 0 and the one at a small frequency, through every command that gives a
// phase, for transfer functions and state-space models.
TEST_F(BodeTest, PhaseAtZeroFrequencyIsItsLimit) {
  // Examples of the rule: 8s/((s + 1)(s + 2)(s + 3)) has one zero at the origin, r = 1, so pi/2;
  // 1/s^3 has r = -3, so -3 pi/2. For -1/s the -pi/2 gets a half-turn towards 0 and becomes +pi/2,
  // while -1/(s + 1), with r = 0, is expected at -pi.
  struct Case {
    const char* call;  // leaves the phases in p, the first at w = 0, the second at w = 1e-6
    double limit;
  } const cases[] = {
      {"p = bodephase([8 0], [1 6 11 6], [0 1e-6]);", kPi / 2},
      {"p = bodephase([1 0 0], conv([1 2 1], [1 2]), [0 1e-6]);", kPi},
      {"p = bodephase([1 0 0 0], [1 4 6 4 1], [0 1e-6]);", 3 * kPi / 2},
      {"p = bodephase(1, [1 0], [0 1e-6]);", -kPi / 2},
      {"p = bodephase(1, [1 1 0 0], [0 1e-6]);", -kPi},
      {"p = bodephase(1, [1 0 0 0], [0 1e-6]);", -3 * kPi / 2},
      {"p = bodephase(-1, [1 0], [0 1e-6]);", kPi / 2},
      {"p = bodephase([-1 0], [1 1], [0 1e-6]);", -kPi / 2},
      {"p = bodephase(-1, [1 1], [0 1e-6]);", -kPi},
      {"p = bodephase([1 0], [1 1 0], [0 1e-6]);", 0},  // a zero and a pole at the origin cancel
      {"p = bodephase([3 0], [1 1], [0 1e-6], Delay=2);", kPi / 2},
      {"p = dbodephase([1 -1], [1 -0.5], 0.1, [0 1e-6]);", kPi / 2},
      {"p = dbodephase([1 -2 1], [1 -1 0.25], 1, [0 1e-6]);", kPi},
      {"p = dbodephase(1, [1 -1], 1, [0 1e-6]);", -kPi / 2},
      {"p = dbodephase(1, [1 -2 1], 1, [0 1e-6]);", -kPi},
      {"p = bodephase(-1, 1, -1, 1, [0 1e-6]);", kPi / 2},                               // s/(s + 1)
      {"p = bodephase([0 1; -1 -2], [0; 1], [-1 -2], 1, [0 1e-6]);", kPi},               // s^2/(s + 1)^2
      {"p = bodephase([0 1 0; 0 0 1; 0 0 0], [0; 0; 1], [1 0 0], 0, [0 1e-6]);", -3 * kPi / 2},
      {"p = bodephase(-1, 1, 1, -1, [0 1e-6]);", -kPi / 2},                              // -s/(s + 1)
      {"p = bodephase(0, 1, 1, 0, [0 1e-6]);", -kPi / 2},                                // 1/s
      {"p = bodephase(-1000, 1, -1000, 1, [0 1e-6]);", kPi / 2},                         // s/(s + 1000)
      {"p = bodephase([0 1; -1e-6 -2e-3], [0; 1], [-1e-6 -2e-3], 1, [0 1e-9]);", kPi},   // s^2/(s + 1e-3)^2
      {"p = dbodephase(0.5, 1, -0.5, 1, 1, [0 1e-6]);", kPi / 2},                        // (z - 1)/(z - 0.5)
      {"[m, p] = nichols([8 0], [1 6 11 6], [0 1e-6]);", kPi / 2},
      {"[m, p] = nichols([1 0 0], conv([1 2 1], [1 2]), [0 1e-6]);", kPi},
      {"[m, p] = nichols(1, [1 0 0 0], [0 1e-6]);", -3 * kPi / 2},
      {"[m, p] = dnichols([1 -1], [1 -0.5], [0 1e-6]);", kPi / 2},
  };
  for (const Case& c : cases) {
    const V v = Values(c.call, "p");
    // Two numbers for the size, then the phases at the two frequencies.
    ASSERT_EQ(v.size(), 4u) << c.call;
    EXPECT_NEAR(v[2], c.limit, 1e-12) << c.call;
    // The phase has already moved a little at the second frequency, so the bound is wider. With
    // Delay=2 the case 3s/(s + 1) is off by 1e-6 from the pole and 2e-6 from the delay. The model
    // with poles at -1e-3 is asked at 1e-9 instead, where it is off by 2e-6; at 1e-6 it would be
    // off by 2e-3.
    EXPECT_NEAR(v[3], c.limit, 1e-5) << c.call;
  }
  // A traced Nichols curve starts at w = 0 on the limit.
  for (const auto& [call, limit] : {std::pair{"[m, p] = nichols([8 0], [1 6 11 6]);", kPi / 2},
                                    std::pair{"[m, p] = nichols([1 0 0], [1 3 3 1]);", kPi},
                                    std::pair{"[m, p] = dnichols([1 -1], [1 -0.5]);", kPi / 2}}) {
    const V v = Values(call, "p(1:2)");
    ASSERT_EQ(v.size(), 4u) << call;
    EXPECT_NEAR(v[2], limit, 1e-12) << call;
    // The command picks the second frequency itself, so this bound just tells the right branch
    // from one a half-turn or a full turn away.
    EXPECT_NEAR(v[3], limit, 0.5) << call;
  }
  // The default grid from w = 0: the limit, then the curve from it (s/(s + 1): pi/2 - atan(w)).
  ASSERT_EQ(Run("bodephase([1 0], [1 1])"), 0);
  const Curve c = Curves()[0];
  EXPECT_EQ(c.w[0], 0);
  for (size_t i = 0; i < c.w.size(); ++i) EXPECT_NEAR(c.v[i], kPi / 2 - std::atan(c.w[i]), 1e-12) << i;
}

TEST_F(BodeTest, PhaseUnwrapsAndDelays) {
  ASSERT_EQ(Run("bodephase(1, [1 3 3 1])"), 0);
  auto c = Curves()[0];
  // The phase of a triple pole passes -pi at w = sqrt(3), about 1.73. Folded into (-pi, pi] the
  // last value would be 1.87 instead of -4.41, so the closed form holds just for an unwrapped
  // curve.
  for (size_t i = 0; i < 200; ++i) EXPECT_NEAR(c.v[i], -3 * std::atan(c.w[i]), 1e-12) << i;
  EXPECT_NEAR(c.v[199], -4.4133830229112032, 1e-12);  // -3 atan(10)

  Reopen();
  ASSERT_EQ(Run("bodephase(1, [1 1], Delay=1)"), 0);
  c = Curves()[0];
  // A delay of 1 subtracts w radians: at w = 10 the phase is -1.47 - 10 = -11.47.
  for (size_t i = 0; i < 200; ++i) EXPECT_NEAR(c.v[i], -std::atan(c.w[i]) - c.w[i], 1e-12) << i;

  // A sampled model ignores the delay, with a warning.
  Reopen();
  b.host.err.clear();
  ASSERT_EQ(Run("dbodephase(1, [1 -0.5], 1, Delay=1)"), 0);
  EXPECT_EQ(b.host.err, "Delay option is ignored for discrete-time responses.\n");
  c = Curves()[0];
  // A sampled curve ends at pi divided by the period, here pi/1. The expected phase below is minus
  // the angle of e^(jw) - 0.5 and has no delay term.
  EXPECT_NEAR(c.w[199], kPi, 1e-15);
  for (size_t i = 0; i < 200; ++i)
    EXPECT_NEAR(c.v[i], -std::atan2(std::sin(c.w[i]), std::cos(c.w[i]) - 0.5), 1e-12) << i;
}

TEST_F(BodeTest, SampledMagnitudeAndRanges) {
  ASSERT_EQ(Run("dbodemag(1, [1 -0.5], 0.1)"), 0);
  auto els = RawElements();
  EXPECT_EQ(els[0].kind, TV_EL_DTF_MAG);
  // A sampled model's element starts with its period; the degrees 0 and 1 and the coefficients
  // follow as for a continuous one.
  EXPECT_EQ(els[0].p, (V{0.1, 0, 1, 1, 1, -0.5}));
  auto c = Curves()[0];
  ASSERT_EQ(c.w.size(), 200u);
  EXPECT_EQ(c.w[0], 0);
  EXPECT_NEAR(c.w[199], kPi / 0.1, 1e-13);
  for (size_t i = 0; i < 200; ++i) {
    // The angle on the unit circle is frequency times period, so the magnitude is 1/|z - 0.5| at z
    // = cos t + j sin t.
    const double t = c.w[i] * 0.1;
    EXPECT_NEAR(c.v[i], 1 / std::hypot(std::cos(t) - 0.5, std::sin(t)), 1e-13) << i;
  }

  struct Case {
    const char* text;
    double lo, hi;
  };
  // A usable Range is taken as it stands, and a reversed one gives way to the default 0 to 10. In
  // the third case the poles are at -1 and -100, and the larger magnitude sets the end: 10 * 100 =
  // 1000.
  const Case cases[] = {
      {"bodemag(1, [1 1], Range=[1 100])", 1, 100},
      {"bodemag(1, [1 1], Range=[100 1])", 0, 10},
      {"bodemag(1, [1 101 100])", 0, 1000},
  };
  for (const Case& k : cases) {
    Reopen();
    ASSERT_EQ(Run(k.text), 0) << k.text;
    c = Curves()[0];
    EXPECT_EQ(c.w.front(), k.lo) << k.text;
    EXPECT_EQ(c.w.back(), k.hi) << k.text;
  }
  // Fixed x limits are the range, from 0 when they reach only a little below it.
  Reopen();
  ASSERT_EQ(Run("scale([-1 50 0 1])"), 0);
  ASSERT_EQ(Run("bodemag(1, [1 1])"), 0);
  c = Curves()[0];
  EXPECT_EQ(c.w.front(), 0);
  // The last frequency may lie beyond the fixed limit, so this asks just that the curve reaches
  // it.
  EXPECT_GE(c.w.back(), 50);
}

TEST_F(BodeTest, LogarithmicAxis) {
  // The axis kind has to be set before the command runs, because the frequency grid is chosen from
  // it.
  TVSetScaleKind(Scale(), TV_KIND_LOG_X, TV_KIND_LOG_X);
  ASSERT_EQ(Run("bodemag(1, [1 101 100])"), 0);
  auto c = Curves()[0];
  // A logarithmic axis cannot start at 0, so the grid begins at a tenth of the smaller pole
  // magnitude, 1, and ends at ten times the larger, 100. Neighbouring points have a constant
  // ratio: four decades in 199 steps give 10^(4/199), about 1.047.
  EXPECT_NEAR(c.w[0], 0.1, 1e-15);
  EXPECT_EQ(c.w[199], 1000);
  EXPECT_NEAR(c.w[100] / c.w[99], std::pow(1e4, 1.0 / 199), 1e-13);
  for (size_t i = 0; i < 200; ++i) {
    const double w = c.w[i];
    EXPECT_NEAR(c.v[i], 1 / (std::sqrt(1 + w * w) * std::sqrt(1e4 + w * w)), 1e-16) << i;
  }
  Reopen();
  ASSERT_EQ(Run("dbodemag(1, [1 -0.5], 0.1)"), 0);
  c = Curves()[0];
  // The axis is still logarithmic after Reopen(), as a linear one would start at 0. This start is
  // a thousandth of pi/0.1, three decades below the end of the sampled range.
  EXPECT_NEAR(c.w[0], kPi / 100, 1e-15);
}

TEST_F(BodeTest, StateSpace) {
  // With p(s) = (s + 1)(s + 2) the three outputs are 1/p, s/p and (s + 1)/p + 0.5.
  ASSERT_EQ(Run("A = [0 1; -2 -3]; B = [0; 1]; C = [1 0; 0 1; 1 1]; D = [0; 0; 0.5];"), 0);
  ASSERT_EQ(Run("bodemag(A, B, C, D, [0.5 3])"), 0);
  auto els = RawElements();
  EXPECT_EQ(els[0].kind, TV_EL_SS_MAG);
  // State count 2 and output count 3 come first, then A, B, C and D, each row by row.
  EXPECT_EQ(els[0].p, (V{2, 3, 0, 1, -2, -3, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0.5})) << "unbalanced copy";
  auto curves = Curves();
  ASSERT_EQ(curves.size(), 3u);
  // The first index is the frequency and the second the output. At w = 0.5 the first output gives
  // 1/(sqrt(1.25) sqrt(4.25)) = 0.4339, and the second is 0.5 times that.
  const double mags[2][3] = {{0.43386091563731233, 0.21693045781865616, 0.97769236109380353},
                             {0.087705801930702904, 0.26311740579210874, 0.69337524528153638}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(curves[size_t(k)].v[size_t(i)], mags[i][k], 1e-14) << i << k;

  Reopen();
  ASSERT_EQ(Run("bodephase(A, B, C, D, [0.5 3])"), 0);
  curves = Curves();
  // The second output is s times the first, so it leads by pi/2: -0.7086 + 1.5708 = 0.8622.
  const double phases[2][3] = {{-0.70862627212767026, 0.86217005466722629, -0.12062366858010272},
                               {-2.2318394956455831, -0.66104316885068692, -0.33929261445404463}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(curves[size_t(k)].v[size_t(i)], phases[i][k], 1e-14) << i << k;

  V mag = Values("mag = bodemag(A, B, C, D)", "mag");
  EXPECT_EQ(mag[0], 200);
  // One column per output, one row per frequency of the default grid.
  EXPECT_EQ(mag[1], 3);
  EXPECT_EQ(mag[2], 0.5) << "first row, first output: 1/2 at frequency 0";
}

TEST_F(BodeTest, SingularValues) {
  ASSERT_EQ(Run("A = diag([-1 -2]); B = eye(2); C = [1 1; 0 1]; D = zeros(2);"), 0);
  ASSERT_EQ(Run("r = plotset('Color', 'red'); b = plotset('Color', 'blue');"), 0);
  ASSERT_EQ(Run("sigma(A, B, C, D, [0 1 10], {r, b})"), 0);
  auto els = RawElements();
  EXPECT_EQ(els[0].kind, TV_EL_SS_SIGMA);
  // Unlike the Bode element, this one also stores the input count: states, outputs, inputs.
  EXPECT_EQ(V(els[0].p.begin(), els[0].p.begin() + 3), (V{2, 2, 2}));
  auto curves = Curves();
  ASSERT_EQ(curves.size(), 2u);
  // One curve per singular value, the larger first. At w = 0 the response matrix is [1 0.5; 0
  // 0.5], with determinant 0.5 and squares adding up to 1.5; 1.1441 * 0.4370 = 0.5 and 1.3090 +
  // 0.1910 = 1.5 agree.
  const double sv[3][2] = {{1.1441228056353687, 0.43701602444882104},
                           {0.87758544419996065, 0.36033843554130829},
                           {0.15931360291065094, 0.061244879438256308}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(curves[size_t(k)].v[size_t(i)], sv[i][k], 1e-14) << i << k;
  TVStyle_struct style;
  // Element 0 is the model and element 1 the first curve, so index 2 is the second curve.
  TVGetStyleFromPlotData(List(), els[2].index, false, nullptr, &style);
  EXPECT_EQ(style.lineColor, TVColorWord(0, 0, 255)) << "the second curve takes the second style";

  // Sampled: the same matrices scaled as a sampled model, period 0.5.
  Reopen();
  ASSERT_EQ(Run("dsigma(0.1 * A, B, C, D, 0.5, [0.5 2])"), 0);
  curves = Curves();
  const double dsv[2][2] = {{1.3893271112417156, 0.54906471908331955}, {1.4684733308353786, 0.57462638949391032}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(curves[size_t(k)].v[size_t(i)], dsv[i][k], 1e-13) << i << k;

  EXPECT_NE(Run("sigma(1, [1 1])"), 0) << "fewer than four inputs";
  EXPECT_EQ(Run("sigma(1, [1 1], [1 2], 'r')"), ZIA_ERR_BAD_ARG) << "read as a transfer function, refused";
  // The single row of C leaves one output, but B = eye(2) still has two inputs, which the Bode
  // commands refuse.
  EXPECT_EQ(Run("bodemag(A, B, C(1, :), [0 0])"), 49);
}

TEST_F(BodeTest, VectorsRoomAndRows) {
  // Each numerator row pairs with the denominator row of the same number: 1/(s + 1) and 2/(s + 2),
  // at the one frequency 3. The element's nb is that row number, counted from 1.
  ASSERT_EQ(Run("bodemag([1; 2], [1 1; 1 2], 3)"), 0);
  auto curves = Curves();
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].w, (V{3}));
  EXPECT_NEAR(curves[0].v[0], 1 / std::sqrt(10.0), 1e-15);
  EXPECT_NEAR(curves[1].v[0], 2 / std::sqrt(13.0), 1e-15);
  EXPECT_EQ(curves[1].nb, 2);

  Reopen();
  ASSERT_EQ(Run("plot([1 2], [3 4])"), 0);
  const int64_t before = Length();
  int code = 0;
  // The 400 coordinates of the default curve cannot fit in this room. The unchanged length shows
  // that nothing of the failed command stays behind, the model element included.
  ASSERT_NO_FATAL_FAILURE(RunInRoom("bodemag(1, [1 1])", 300, &code));
  EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Length(), before);
  ASSERT_NO_FATAL_FAILURE(RunInRoom("bodemag(1, [1 1])", 9 + 413 + 2, &code));
  EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

// Every reservation failing in turn: the list as it was; each call succeeds in the end and draws.
TEST_F(BodeTest, EveryFailingReservationLeavesTheList) {
  using namespace zia_test;
  void* param = &b.tv->fnUserData;
  // The calls are chosen to reach different writers: magnitude, singular-value, Nyquist and
  // Nichols curves, chart grid lines and root markers, with and without a style.
  const RowCall calls[] = {
      {"bodemag, styled", XF_BodeMag, param, {R(1), Mat(1, 2, {1, 1}), Str("r")}, 0},
      {"sigma", XF_Sigma, param, {Mat(1, 1, {-1}), Mat(1, 2, {1, 2}), R(3), Mat(1, 2, {0, 0})}, 0},
      {"nyquist, vector", XF_Nyquist, param, {R(1), Mat(1, 2, {1, 1}), Mat(1, 2, {1, 2})}, 0},
      {"nichols", XF_Nichols, param, {R(1), Mat(1, 3, {1, 2, 1})}, 0},
      {"zgrid", XF_ZGrid, param, {Mat(1, 2, {0.2, 0.4}), Str("r")}, 0},
      {"plotroots", XF_PlotRoots, param, {Mat(1, 3, {1, 3, 2}), Str("o")}, 0},
  };
  ExpectFailedReservationsLeaveTheList(calls);
}

}  // namespace

namespace {

// Bad and odd arguments end with a code or a valid list, never a crash (the sanitizer build watches).
TEST_F(BodeTest, OddArgumentsEndCleanly) {
  const char* texts[] = {
      "bodemag('ab', [1 1])", "bodemag(1, {1})", "bodemag(1, [1 1], 'r', 'r', 'r')", "bodemag(1, [1 1], id='x')",
      "bodemag(1, [NaN 1])", "bodemag([Inf 1], [1 1])", "bodemag(1, [0 0 0])", "bodemag(1, [1 1], [])",
      "bodemag(1, [1 1], Range='ab')", "bodemag(1, [1 1], Delay=[1 2])", "bodemag(1j, [1 1j])",
      "bodephase(1, [1 1], NaN)", "bodemag(ones(1, 40), ones(1, 60))", "dbodemag(1, [1 1], 0)",
      "dbodemag(1, [1 1], -1, [1 2])", "sigma(zeros(0), zeros(0, 1), zeros(1, 0), 0)",
      "sigma(eye(3), ones(3, 2), ones(2, 3), ones(2, 2), logspace(-1, 1, 5))", "bodemag(1, [1 1], plotset())",
      "bodemag(1, [1 1], responseset(), responseset())", "nichols(1, [1 1], 1e10)", "zgrid(NaN)",
      "ngrid('r', 'b')", "plotroots([NaN 1])", "plotroots([1 Inf 2])", "plotroots(ones(3, 30))",
  };
  for (const char* text : texts) {
    Reopen();
    // The code is left unchecked on purpose, since a refusal and a success are both acceptable;
    // what counts is the list left behind.
    Run(text);
    int64_t end = 0;
    // Follows the list from header to header, each one giving the length of its payload. The
    // payload ends have to chain up to exactly Length(): a remainder too short for a header stops
    // the loop and fails the comparison after it, and an empty list passes with end at 0.
    for (int64_t at = 0; at + TV_EL_HEADER_DOUBLES <= Length(); at = end) {
      end = at + TV_EL_HEADER_DOUBLES + int64_t(List()[at + TV_EL_N_AT]);
      ASSERT_LE(end, Length()) << text;
    }
    EXPECT_EQ(end, Length()) << text;
  }
}

}  // namespace
