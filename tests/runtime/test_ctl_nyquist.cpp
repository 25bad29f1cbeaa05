// Nyquist and Nichols plots through the commands. Every traced point carries its frequency, so each one is
// checked against the closed form of its model at that frequency; the tracer's choices (entry, density,
// budget) are checked by their visible effects.
#include <cmath>
#include <string>
#include <vector>

#include "control/tv_ctl_fetch.h"
#include "control/tv_ctl_nyquist.h"
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "runtime/command_fixture.h"

namespace {

using V = std::vector<double>;
constexpr double kPi = 3.14159265358979323846;

struct Curve {
  int64_t id, nb;
  V x, y, w;
};

struct NyquistTest : CommandTest {
  // The one parametric curve the command drew; its element must read back through the catalogue.
  Curve TheCurve() {
    Curve c{};
    int found = 0;
    for (const CommandElement& e : RawElements()) {
      if (e.kind != TV_EL_POLYLINE_PARAM) continue;
      ++found;
      TVElementRef ref;
      EXPECT_TRUE(TVElementAt(List(), Length(), e.index, &ref));
      TVCurveView view;
      EXPECT_TRUE(TVReadCurve(ref, &view));
      c = {e.id, e.nb, V(view.x, view.x + view.m), V(view.y, view.y + view.m), V(view.extra, view.extra + view.m)};
    }
    EXPECT_EQ(found, 1);
    return c;
  }
  V Printed(const std::string& text) {
    b.host.out.clear();
    EXPECT_EQ(Run(text), 0) << text;
    V out;
    const std::string& s = b.host.out;
    for (size_t at = 0, next; at < s.size() && (next = s.find(' ', at)) != std::string::npos; at = next + 1)
      out.push_back(std::stod(s.substr(at, next - at)));
    return out;
  }
};

// 1/(s + 1) at s = j w.
void Lag(double w, double* re, double* im) {
  *re = 1 / (1 + w * w);
  *im = -w / (1 + w * w);
}

TEST_F(NyquistTest, FirstOrderLagTracesHalfACircle) {
  ASSERT_EQ(Run("nyquist(1, [1 1])"), 0);
  EXPECT_NE(Flags() & 1, 0);
  const auto els = RawElements();
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].kind, TV_EL_TF_NYQUIST);
  EXPECT_EQ(els[0].p, (V{0, 1, 1, 1, 1}));
  const Curve c = TheCurve();
  const size_t n = c.x.size();
  ASSERT_GT(n, 20u);
  EXPECT_LE(n, 400u) << "budget 400 points per pole";
  EXPECT_EQ(c.w[0], 0);
  EXPECT_NEAR(c.x[0], 1, 1e-15);
  EXPECT_EQ(c.y[0], 0);
  EXPECT_TRUE(std::isinf(c.w[n - 1]) && c.w[n - 1] > 0);
  EXPECT_NEAR(c.x[n - 1], 0, 1e-15);
  EXPECT_NEAR(c.y[n - 1], 0, 1e-15);
  for (size_t i = 0; i < n && std::isfinite(c.w[i]); ++i) {
    double re, im;
    Lag(c.w[i], &re, &im);
    EXPECT_NEAR(c.x[i], re, 1e-13) << i;
    EXPECT_NEAR(c.y[i], im, 1e-13) << i;
    if (i == 0) continue;
    EXPECT_GT(c.w[i], c.w[i - 1]) << i;
    // Consecutive points never jump by much more than the precision allows on this circle.
    EXPECT_LT(std::hypot(c.x[i] - c.x[i - 1], c.y[i] - c.y[i - 1]), 0.06) << i;
  }
  EXPECT_EQ(Scale()->lower[0], -5);
  EXPECT_EQ(Scale()->upper[1], 5);

  // Negative frequencies: the mirror image.
  Reopen();
  ASSERT_EQ(Run("nyquist(1, [1 1], NegFreq=true)"), 0);
  const Curve m = TheCurve();
  ASSERT_EQ(m.x.size(), n);
  for (size_t i = 0; i + 1 < n; ++i) {
    EXPECT_LE(m.w[i], 0);
    EXPECT_NEAR(m.y[i], -c.y[i], 1e-13);
    EXPECT_NEAR(m.x[i], c.x[i], 1e-13);
  }
}

TEST_F(NyquistTest, AnIntegratorEntersFromBelowTheWindow) {
  ASSERT_EQ(Run("nyquist(1, [1 0])"), 0);
  const Curve c = TheCurve();
  ASSERT_GT(c.x.size(), 3u);
  // 1/(j w): on the negative imaginary axis, the first point just outside the window's lower edge.
  EXPECT_LT(c.y[0], -50);
  EXPECT_GT(c.y[0], -50.5);
  EXPECT_GE(c.y[1], -50);
  for (size_t i = 0; i < c.x.size() && std::isfinite(c.w[i]); ++i) {
    EXPECT_NEAR(c.x[i], 0, 1e-12) << i;
    EXPECT_NEAR(c.y[i], -1 / c.w[i], 1e-12 * std::fabs(c.y[i])) << i;
  }
}

TEST_F(NyquistTest, SampledCurvesAndRanges) {
  ASSERT_EQ(Run("dnyquist(1, [1 -0.5])"), 0);
  EXPECT_EQ(RawElements()[0].kind, TV_EL_DTF_NYQUIST);
  Curve c = TheCurve();
  EXPECT_EQ(c.w.front(), 0);
  EXPECT_EQ(c.w.back(), kPi);
  for (size_t i = 0; i < c.x.size(); ++i) {
    const double dr = std::cos(c.w[i]) - 0.5, di = std::sin(c.w[i]), d2 = dr * dr + di * di;
    EXPECT_NEAR(c.x[i], dr / d2, 1e-13) << i;
    EXPECT_NEAR(c.y[i], -di / d2, 1e-13) << i;
  }
  Reopen();
  ASSERT_EQ(Run("dnyquist(1, [1 -0.5], Range=[0.1 1])"), 0);
  c = TheCurve();
  EXPECT_EQ(c.w.front(), 0.1);
  EXPECT_EQ(c.w.back(), 1);

  // A constant denominator gives an empty curve.
  for (const char* text : {"dnyquist([1 2], 1)", "nichols(1, 1)"}) {
    Reopen();
    ASSERT_EQ(Run(text), 0) << text;
    EXPECT_TRUE(TheCurve().x.empty()) << text;
  }
}

TEST_F(NyquistTest, OutputsAndVectors) {
  V re = Printed("[re, im, w] = nyquist(1, [1 1]); fprintf('%.17g ', size(re), size(im), size(w))");
  ASSERT_EQ(re.size(), 6u);
  EXPECT_EQ(re[0], re[2]);
  EXPECT_EQ(re[0], re[4]);
  EXPECT_EQ(re[1], 1);
  EXPECT_EQ(Length(), 0) << "nothing drawn";
  V w = Printed("w = nyquist(1, [1 1], [0 1 2]); fprintf('%.17g ', w)");
  EXPECT_EQ(w, (V{0, 1, 2}));
  V two = Printed("[re, im] = nyquist(1, [1 1], [0 1]); fprintf('%.17g ', re, im)");
  EXPECT_EQ(two, (V{1, 0.5, 0, -0.5}));
  V nich = Printed("[mag, ph, w] = nichols(1, [1 1], [0 1]); fprintf('%.17g ', mag, ph, w)");
  ASSERT_EQ(nich.size(), 6u);
  EXPECT_EQ(nich[0], 1);
  EXPECT_NEAR(nich[1], std::sqrt(0.5), 1e-15);
  EXPECT_EQ(nich[2], 0);
  EXPECT_NEAR(nich[3], -kPi / 4, 1e-15);
  EXPECT_EQ(nich[5], 1);

  // The given frequencies exactly, with a delay turning each point by -tau w.
  ASSERT_EQ(Run("nyquist(1, [1 1], [0.5 2], Delay=0.5)"), 0);
  const Curve c = TheCurve();
  ASSERT_EQ(c.w, (V{0.5, 2}));
  for (size_t i = 0; i < 2; ++i) {
    double r, im;
    Lag(c.w[i], &r, &im);
    const double a = -0.5 * c.w[i];
    EXPECT_NEAR(c.x[i], r * std::cos(a) - im * std::sin(a), 1e-15);
    EXPECT_NEAR(c.y[i], r * std::sin(a) + im * std::cos(a), 1e-15);
  }
  EXPECT_EQ(Run("nyquist(-1, 1, 1, 0)"), ZIA_ERR_BAD_ARG) << "state space refused";
}

TEST_F(NyquistTest, Nichols) {
  ASSERT_EQ(Run("nichols(1, [1 2 1])"), 0);
  EXPECT_EQ(RawElements()[0].kind, TV_EL_TF_NICHOLS);
  Curve c = TheCurve();
  ASSERT_GT(c.x.size(), 5u);
  EXPECT_LE(c.x.size(), 200u);
  for (size_t i = 0; i < c.x.size() && std::isfinite(c.w[i]); ++i) {
    const double w = c.w[i];
    EXPECT_NEAR(c.y[i], 1 / (1 + w * w), 1e-13) << i;
    if (c.y[i] > 1e-9) {
      EXPECT_NEAR(c.x[i], -2 * std::atan(w), 1e-12) << i;
    }
  }
  EXPECT_EQ(c.y.back(), 0);
  EXPECT_EQ(c.x.back(), c.x[c.x.size() - 2]) << "a vanishing magnitude keeps the last phase";

  // On a logarithmic magnitude axis the curve is traced by ratios: still every point on the model.
  Reopen();
  TVSetScaleKind(Scale(), TV_KIND_LOG_Y, TV_KIND_LOG_Y);
  ASSERT_EQ(Run("nichols(1, [1 2 1])"), 0);
  c = TheCurve();
  for (size_t i = 0; i < c.x.size() && std::isfinite(c.w[i]); ++i)
    EXPECT_NEAR(c.y[i], 1 / (1 + c.w[i] * c.w[i]), 1e-13) << i;

  // An integrator widens the magnitude limits only up to 5.
  Reopen();
  TVSetScaleKind(Scale(), 0, TV_KIND_LOG_Y);
  ASSERT_EQ(Run("nichols(1, [1 1 0])"), 0);
  c = TheCurve();
  EXPECT_TRUE(std::isinf(c.y[0]));
  EXPECT_EQ(Scale()->upper[1], 5);
  EXPECT_LT(Scale()->lower[0], -3);

  Reopen();
  ASSERT_EQ(Run("dnichols(1, [1 -0.5])"), 0);
  c = TheCurve();
  EXPECT_EQ(c.w.back(), kPi);
  EXPECT_NEAR(c.y[0], 2, 1e-15);
  EXPECT_NEAR(c.x.back(), -kPi, 1e-12) << "1/(z - 0.5) at z = -1, reached from 0 downward";
}

TEST_F(NyquistTest, RoomForTheTracer) {
  ASSERT_EQ(Run("plot([1 2], [3 4])"), 0);
  const int64_t before = Length();
  int code = 0;
  // Model element 9 doubles, then the curve's header 12 and 800 dd + 10 for the tracer.
  ASSERT_NO_FATAL_FAILURE(RunInRoom("nyquist(1, [1 1])", 9 + 12 + 809, &code));
  EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Length(), before);
  ASSERT_NO_FATAL_FAILURE(RunInRoom("nyquist(1, [1 1])", 9 + 12 + 810, &code));
  EXPECT_EQ(code, 0);
  // A Nichols curve with little room gets fewer points.
  Reopen();
  ASSERT_NO_FATAL_FAILURE(RunInRoom("nichols(1, [1 2 1])", 5 + 10 + 12 + 9 + 32 + 3 * 20, &code));
  EXPECT_EQ(code, 0);
  const Curve c = TheCurve();
  EXPECT_GT(c.x.size(), 4u);
  EXPECT_LE(c.x.size(), 20u);
  for (size_t i = 0; i < c.x.size() && std::isfinite(c.w[i]); ++i)
    EXPECT_NEAR(c.y[i], 1 / (1 + c.w[i] * c.w[i]), 1e-13) << i;
}

}  // namespace

namespace {

// Odd models and ranges: every call ends, and the curve it draws is a valid element of finite length.
TEST_F(NyquistTest, OddModelsAndRangesEnd) {
  const char* texts[] = {
      "nyquist([1 2 3], [1 1])",             // numerator of higher degree
      "nichols([1 2 3], [1 1])",
      "nyquist(1, [1 0 1])",                 // poles on the imaginary axis
      "dnyquist(1, [1 -1])",                 // a pole at z = 1
      "nyquist(1, [1 1], Range=[-2 -1])",
      "dnyquist(1, [1 -0.5], Range=[-1 1])",
      "nyquist(1, [1 1], Range=[10 1])",
      "nyquist(1, [1 1], Range=[NaN 1])",
      "nichols(1, [1 0 0], Delay=2)",
      "nyquist(1, [1 1 0], Delay=0.5, NegFreq=true)",
      "nyquist(1, [1e-300 1])",
      "nyquist([0 0], [1 1])",
      "dnyquist(1e6, [1 -0.5], Range=[0 1e9])",  // outside the window over a huge interval
      "dnichols(1, [1 -0.5], Range=[-Inf 1])",
  };
  for (const char* text : texts) {
    Reopen();
    ASSERT_EQ(Run(text), 0) << text;
    const Curve c = TheCurve();
    EXPECT_LE(c.x.size(), 1600u) << text;
  }
}

}  // namespace
