// step, impulse, dstep, dimpulse, hstep, lsim, dlsim, initial and dinitial run as a draw handler runs them.
// Expected values come from tools/ctl_time_reference.py (scipy.signal) or are worked out by hand.
#include <cmath>
#include <sstream>

#include "runtime/command_fixture.h"
#include "runtime/tv_ctlplot_entries.h"
#include "support/value_makers.h"

namespace {

constexpr int64_t kCurve = 1;

struct TimeRespTest : CommandTest {
  // The curves (kind 1) appended by the last commands.
  std::vector<CommandElement> Curves() {
    std::vector<CommandElement> out;
    for (const CommandElement& e : Elements())
      if (e.kind == kCurve) out.push_back(e);
    return out;
  }
  std::vector<CommandElement> OfKind(int64_t kind) {
    std::vector<CommandElement> out;
    for (const CommandElement& e : RawElements())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  std::vector<double> Print(const std::string& setup, const std::string& expr) { return PrintNumbers(setup, expr); }
};

// A curve's points: P, times, values after the 8-double style block.
struct Points {
  int64_t P = 0;
  std::vector<double> t, v;
};
Points PointsOf(const CommandElement& e) {
  Points p;
  p.P = int64_t(e.p[8]);
  p.t.assign(e.p.begin() + 9, e.p.begin() + 9 + p.P);
  p.v.assign(e.p.begin() + 9 + p.P, e.p.begin() + 9 + 2 * p.P);
  return p;
}

TEST_F(TimeRespTest, StepOfAFirstOrderLagInAnEmptySubplot) {
  ASSERT_EQ(Run("step(1, [1 1]);"), 0) << b.host.err;
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].id, -1);
  EXPECT_EQ(curves[0].nb, 1);
  const Points p = PointsOf(curves[0]);
  // Final time 10 (one pole at -1): two points at rest, then 201 from 0 on a step of 0.05.
  ASSERT_EQ(p.P, 203);
  EXPECT_EQ(p.t[0], 0);
  EXPECT_EQ(p.t[1], 0);
  EXPECT_EQ(p.v[0], 0);
  EXPECT_EQ(p.v[1], 0);
  EXPECT_NEAR(p.t[2 + 20], 1, 1e-12);
  EXPECT_NEAR(p.v[2], 0, 1e-12);
  EXPECT_NEAR(p.v[2 + 20], 0.632120558829, 1e-9);
  EXPECT_NEAR(p.t[202], 10, 1e-12);
  EXPECT_NEAR(p.v[202], 0.99995460007, 1e-9);
  // The model element comes first.
  EXPECT_EQ(RawElements().front().kind, 36);

  Reopen();
  ASSERT_EQ(Run("step(1, [1 1], Offset=2);"), 0) << b.host.err;
  const Points q = PointsOf(Curves().at(0));
  EXPECT_EQ(q.v[0], 2);
  EXPECT_EQ(q.v[1], 2);
  EXPECT_NEAR(q.v[2 + 20], 2.632120558829, 1e-9);
}

TEST_F(TimeRespTest, DelayAndRangeShiftTheGrid) {
  ASSERT_EQ(Run("step(1, [1 1], Delay=1, Range=[0 5]);"), 0) << b.host.err;
  Points p = PointsOf(Curves().at(0));
  ASSERT_EQ(p.P, 203);
  EXPECT_EQ(p.t[0], 0);
  EXPECT_EQ(p.t[1], 1);
  EXPECT_NEAR(p.t[2], 1, 1e-12);
  EXPECT_NEAR(p.t[202], 6, 1e-12);
  EXPECT_NEAR(p.v[2 + 40], 1 - std::exp(-1.0), 1e-9);  // t = 2, one second after the delay

  Reopen();
  ASSERT_EQ(Run("step(1, [1 1], Range=[2 6]);"), 0) << b.host.err;
  p = PointsOf(Curves().at(0));
  ASSERT_EQ(p.P, 201);
  EXPECT_NEAR(p.t[0], 2, 1e-12);
  EXPECT_NEAR(p.v[0], 1 - std::exp(-2.0), 1e-9);
  EXPECT_NEAR(p.t[200], 6, 1e-12);
  EXPECT_NEAR(p.v[200], 1 - std::exp(-6.0), 1e-9);
}

// Limits set by the program fix the interval: the scale's x range (about [0.958, 3.042] with its margins)
// starts after 0, so there are no points at rest.
TEST_F(TimeRespTest, FixedXLimitsGiveTheInterval) {
  ASSERT_EQ(Run("scale([1 3 0 1]); step(1, [1 1]);"), 0) << b.host.err;
  double x0 = 0, x1 = 0;
  TVXRange(Scale(), &x0, &x1);
  ASSERT_GT(x0, 0.9);
  const Points p = PointsOf(Curves().at(0));
  ASSERT_EQ(p.P, 201);
  EXPECT_NEAR(p.t[0], x0, 1e-12);
  EXPECT_NEAR(p.t[200], x1, 1e-12);
  EXPECT_NEAR(p.v[0], 1 - std::exp(-x0), 1e-9);
  // hstep: N = ceil(x1/0.5) = 7, k0 = floor(x0/0.5) = 1, g = 200 div 6 = 33 sub-steps of 1/66, from
  // j0 = floor(66 x0) = 63 to M = ceil(66 x1) = 201.
  Reopen();
  ASSERT_EQ(Run("scale([1 3 0 1]); hstep(1, [1 -0.5], 0.5, 1, [1 1]);"), 0) << b.host.err;
  const Points q = PointsOf(Curves().at(0));
  ASSERT_EQ(q.P, 201 - 63 + 1);
  EXPECT_NEAR(q.t[0], 63.0 / 66, 1e-12);
  EXPECT_NEAR(q.t[3], 1, 1e-12);
  EXPECT_NEAR(q.v[3], 0.393469340287, 1e-9);
}

TEST_F(TimeRespTest, ImpulseResponses) {
  ASSERT_EQ(Run("impulse(1, [1 0]);"), 0) << b.host.err;
  Points p = PointsOf(Curves().at(0));
  for (int64_t k = 2; k < p.P; ++k) EXPECT_NEAR(p.v[k], 1, 1e-12) << k;
  Reopen();
  ASSERT_EQ(Run("impulse(1, [1 1]);"), 0) << b.host.err;
  p = PointsOf(Curves().at(0));
  EXPECT_NEAR(p.v[2], 1, 1e-12);
  EXPECT_NEAR(p.v[2 + 20], std::exp(-1.0), 1e-9);
  // C e^(At) B = e^-t - e^-2t; final time 15, step 0.075; the model element is kind 39.
  Reopen();
  ASSERT_EQ(Run("impulse([0 1; -2 -3], [0; 1], [1 0], 0);"), 0) << b.host.err;
  EXPECT_EQ(RawElements().front().kind, 39);
  p = PointsOf(Curves().at(0));
  ASSERT_EQ(p.P, 203);
  EXPECT_NEAR(p.v[2], 0, 1e-12);
  EXPECT_NEAR(p.v[2 + 10], 0.249236392593, 1e-9);
  EXPECT_NEAR(p.v[202], 3.05902226926e-07, 1e-12);
}

TEST_F(TimeRespTest, SampledStepByDrawingMode) {
  struct Case {
    const char* command;
    std::vector<double> t, v;  // the first points
    int64_t P;
  } cases[] = {
      // Final time 10/ln 2 = 14.43: N = 15.
      {"dstep([1 0], [1 -0.5], 1);", {0, 0, 1, 2}, {0, 1, 1.5, 1.75}, 17},
      {"dstep([1 0], [1 -0.5], 1, 's');", {0, 0, 0, 1, 1, 2, 2}, {0, 0, 1, 1, 1.5, 1.5, 1.75}, 33},
      {"dstep([1 0], [1 -0.5], 1, 'o');", {0, 1, 2}, {1, 1.5, 1.75}, 16},
      {"dstep(1, [1 -0.5], 1, 'o');", {0, 1, 2, 3}, {0, 1, 1.5, 1.75}, 16},
      {"dstep(1, [1 1 0.5], 1, 'o', Range=[0 3]);", {0, 1, 2, 3}, {0, 0, 1, 0}, 4},
      {"dimpulse(1, [1 1 0.5], 1, 'o', Range=[0 5]);", {0, 1, 2, 3, 4, 5}, {0, 0, 1, -1, 0.5, 0}, 6},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(c.command), 0) << c.command << b.host.err;
    const Points p = PointsOf(Curves().at(0));
    EXPECT_EQ(p.P, c.P) << c.command;
    for (size_t k = 0; k < c.t.size(); ++k) {
      EXPECT_NEAR(p.t[k], c.t[k], 1e-12) << c.command << " " << k;
      EXPECT_NEAR(p.v[k], c.v[k], 1e-12) << c.command << " " << k;
    }
  }
}

TEST_F(TimeRespTest, OutputsReturnTheDrawnPointsAndLeaveTheList) {
  const int64_t before = Length();
  auto v = Print("[y, t] = step(1, [1 1]);", "size(y), size(t), y(23), t(23)");
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], 203);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], 203);
  EXPECT_EQ(v[3], 1);
  EXPECT_NEAR(v[4], 0.632120558829, 1e-9);
  EXPECT_NEAR(v[5], 1, 1e-12);
  EXPECT_EQ(Length(), before);
  // Two outputs of a state-space model: y is P by 2.
  v = Print("y = step([0 1; -2 -3], [0; 1], [1 0; 0 1], [0; 0]);", "size(y)");
  EXPECT_EQ(v, (std::vector<double>{203, 2}));
}

TEST_F(TimeRespTest, StemsWidenTheLimitsOfTheirCurveOnly) {
  // From t = 1 on there are no points at rest: both outputs stay above 2.
  ASSERT_EQ(Run("step([0 1; -2 -3], [0; 1], [1 0; 0 1] , [2; 3], 'r,b', Range=[1 5]);"), 0) << b.host.err;
  double y0 = 0, y1 = 0;
  TVYRange(Scale(), &y0, &y1);
  (void)y1;
  const double withoutStems = y0;
  Reopen();
  ASSERT_EQ(Run("step([0 1; -2 -3], [0; 1], [1 0; 0 1] , [2; 3], '_,t', Range=[1 5]);"), 0)
      << b.host.err;
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].nb, 1);
  EXPECT_EQ(curves[1].nb, 1);
  TVYRange(Scale(), &y0, &y1);
  EXPECT_GT(withoutStems, 1);
  EXPECT_LE(y0, 0);
}

TEST_F(TimeRespTest, SampledCommandsRefuseTooManySamples) {
  EXPECT_EQ(Run("dstep(1, [1 -0.5], 1, Range=[0 2e6]);"), 110);
  EXPECT_TRUE(Curves().empty());
}

TEST_F(TimeRespTest, HStepHoldsTheControllerOutput) {
  ASSERT_EQ(Run("hstep(1, [1 -0.5], 0.5, 1, [1 1]);"), 0) << b.host.err;
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 1u);
  const Points p = PointsOf(curves[0]);
  // Final time 7.21 + 10: N = 35, g = 6, sub-step 1/12, M = 207.
  ASSERT_EQ(p.P, 2 + 208);
  const double want[][2] = {{0, 0}, {0.5, 0}, {0.75, 0.221199216929}, {1, 0.393469340287}, {2.25, 1.34253192205}};
  for (const auto& w : want) {
    const int64_t j = std::llround(w[0] * 12);
    EXPECT_NEAR(p.t[2 + j], w[0], 1e-12);
    EXPECT_NEAR(p.v[2 + j], w[1], 1e-9) << w[0];
  }
  // Two plant rows, a style per row and an id that grows by one per curve.
  Reopen();
  ASSERT_EQ(Run("hstep(1, [1 -0.5], 0.5, [1; 2], [1 1; 1 2], 'r,b', 7);"), 0) << b.host.err;
  const auto two = Curves();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].id, 7);
  EXPECT_EQ(two[1].id, 8);
  EXPECT_EQ(two[0].nb, 1);
  EXPECT_EQ(two[1].nb, 2);
  EXPECT_EQ(Run("hstep(1, [1 -0.5; 1 1], 0.5, [1; 2; 3], [1 1; 1 2; 1 3]);"), 20);
  EXPECT_EQ(Run("hstep(1, [1 -0.5], 0.5, 1, [1 1], Foo=1);"), 130);
}

TEST_F(TimeRespTest, LSimOfATransferFunction) {
  // From rest at time 0 with the input at its first sample: 1 - e^-t at the samples, 0 at time 0.
  ASSERT_EQ(Run("lsim(1, [1 1], ones(1, 201), 0:0.05:10);"), 0) << b.host.err;
  Points p = PointsOf(Curves().at(0));
  ASSERT_EQ(p.P, 201);
  EXPECT_NEAR(p.t[1], 0.05, 1e-12);
  EXPECT_NEAR(p.v[0], 0, 1e-15);
  EXPECT_NEAR(p.v[1], 0.048770575499285984, 1e-12);
  EXPECT_NEAR(p.v[20], 0.6321205588285577, 1e-12);
  EXPECT_NEAR(p.v[200], 0.9999546000702375, 1e-12);

  Reopen();
  // The input ramps from 0 to 1 over [0, 1] and holds 1 up to the last sample at 10 (1 - (e - 1) e^-t then).
  ASSERT_EQ(Run("lsim(1, [1 1], [0 1 1], [0 1 10]);"), 0) << b.host.err;
  p = PointsOf(Curves().at(0));
  ASSERT_EQ(p.P, 201);
  const double want[][2] = {{0, 0}, {20, 0.367879441171}, {40, 0.767455842065}, {199, 0.999917990474},
                            {200, 0.9999219901256758}};
  for (const auto& w : want) EXPECT_NEAR(p.v[int(w[0])], w[1], 1e-9) << w[0];

  // Two numerator rows over one denominator: two curves, both number 1.
  Reopen();
  ASSERT_EQ(Run("lsim([1; 2], [1 1], [0 1 1], [0 1 10]);"), 0) << b.host.err;
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].nb, 1);
  EXPECT_EQ(curves[1].nb, 1);
  EXPECT_NEAR(PointsOf(curves[1]).v[20], 2 * 0.367879441171, 1e-9);
}

TEST_F(TimeRespTest, LSimOfAStateSpaceModel) {
  const std::string model = "A = [0 1; -2 -3]; B = [0; 1]; C = [1 0; 0 1]; D = [0; 0];";
  ASSERT_EQ(Run(model + " lsim(A, B, C, D, ones(1, 11), 0:10);"), 0) << b.host.err;
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].nb, 1);
  EXPECT_EQ(curves[1].nb, 2);
  auto v = Print(model + " [y, tt] = lsim(A, B, C, D, ones(11, 1), 0:10);", "size(y), size(tt)");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[3], 1);
  // tOnly: the values at the instants of t, those of the step response 1/2 - e^-t + e^-2t/2 (the input is 1
  // from time 0 on, the state at rest there).
  v = Print(model + " y = lsim(A, B, C, D, ones(11, 1), 0:10, tOnly=true);", "size(y), y(2, 1), y(11, 1)");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], 11);
  const auto S = [](double t) { return 0.5 - std::exp(-t) + 0.5 * std::exp(-2 * t); };
  EXPECT_NEAR(v[2], S(1), 1e-12);
  EXPECT_NEAR(v[3], S(10), 1e-12);
  // From x0 = [1; 0] with the input at its first value from time 0 on (no ramp): the free response
  // 2e^-t - e^-2t plus the step response 1/2 - e^-t + e^-2t/2.
  v = Print(model + " y = lsim(A, B, C, D, ones(11, 1), 0:10, [1; 0], tOnly=true);", "y(1, 1), y(2, 1), y(4, 2)");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[0], 1, 1e-12);
  EXPECT_NEAR(v[1], 0.5 + std::exp(-1.0) - 0.5 * std::exp(-2.0), 1e-9);
  EXPECT_NEAR(v[2], -std::exp(-3.0) + std::exp(-6.0), 1e-9);  // the derivative of the first output
  EXPECT_EQ(Run(model + " lsim(A, B, C, D, ones(1, 11), 0:9);"), 20);
  EXPECT_EQ(Run(model + " lsim(A, [0 1], C, D, ones(1, 11), 0:10);"), 20);
}

// A continuous simulation starts at the first time it returns, from x0 (rest without one) with the input at
// its first sample: y = C x0 + D u0 there, and every later value is the exact response to the input
// interpolated linearly between samples (the grid's own or resampled ones). Closed forms in tt.
TEST_F(TimeRespTest, LSimIsExactFromTheFirstTime) {
  struct Case {
    const char* call;   // leaves y and tt
    const char* exact;  // the response at the times tt
    double t0, y0;
  } const cases[] = {
      {"t = linspace(0, 2, 41); [y, tt] = lsim(1, [1 1], ones(1, 41), t);", "1 - exp(-tt)", 0, 0},
      {"t = 0:0.05:10; [y, tt] = lsim(1, [1 1], ones(1, 201), t);", "1 - exp(-tt)", 0, 0},
      {"t = linspace(0, 2, 41); [y, tt] = lsim([1 2], [1 1], ones(1, 41), t);", "2 - exp(-tt)", 0, 1},
      {"t = linspace(0, 2, 41); [y, tt] = lsim(1, [1 1], 3 + t, t);", "2 + tt - 2 * exp(-tt)", 0, 0},
      {"t = linspace(0, 4, 41); [y, tt] = lsim(5, [1 2 5], ones(1, 41), t);",
       "1 - exp(-tt) .* (cos(2 * tt) + sin(2 * tt) / 2)", 0, 0},
      {"t = linspace(1, 3, 41); [y, tt] = lsim(1, [1 1], ones(1, 41), t);", "1 - exp(1 - tt)", 1, 0},
      {"t = 1:0.01:3; [y, tt] = lsim(1, [1 1], ones(1, 201), t);", "1 - exp(1 - tt)", 1, 0},
      {"t = linspace(0, 2, 41); [y, tt] = lsim(-1, 1, 1, 0, ones(41, 1), t);", "1 - exp(-tt)", 0, 0},
      {"t = linspace(0, 2, 41); [y, tt] = lsim(-1, 1, 1, 1, ones(41, 1), t);", "2 - exp(-tt)", 0, 1},
      {"t = linspace(0, 2, 41); [y, tt] = lsim(-1, 1, 1, 0, ones(41, 1), t, 2);", "1 + exp(-tt)", 0, 2},
      {"t = linspace(0, 5, 11); [y, tt] = lsim([0 1; -2 -3], [0; 1], [1 0], 0, ones(11, 1), t);",
       "0.5 - exp(-tt) + exp(-2 * tt) / 2", 0, 0},
      {"t = linspace(0, 2, 41); [y, tt] = lsim(1, [1 1], ones(1, 41), t, tOnly=true);", "1 - exp(-tt)", 0, 0},
      {"t = linspace(2, 4, 41); [y, tt] = lsim(-1, 1, 1, 0, ones(41, 1), t, 2, tOnly=true);", "1 + exp(2 - tt)", 2,
       2},
  };
  for (const Case& c : cases) {
    const auto v = Print(c.call, std::string("tt(1), y(1), max(abs(y - (") + c.exact + "))), numel(tt) >= 11");
    ASSERT_EQ(v.size(), 4u) << c.call;
    EXPECT_NEAR(v[0], c.t0, 1e-12) << c.call;
    EXPECT_NEAR(v[1], c.y0, 1e-13) << c.call;
    EXPECT_LE(v[2], 1e-10) << c.call;
    EXPECT_EQ(v[3], 1) << c.call;
  }
}

TEST_F(TimeRespTest, DLSim) {
  ASSERT_EQ(Run("dlsim(1, [1 -0.5], ones(1, 5), 1);"), 0) << b.host.err;
  Points p = PointsOf(Curves().at(0));
  EXPECT_EQ(p.t, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(p.v, (std::vector<double>{0, 1, 1.5, 1.75, 1.875}));
  Reopen();
  ASSERT_EQ(Run("dlsim(1, [1 -0.5], ones(1, 5), 1, 's');"), 0) << b.host.err;
  p = PointsOf(Curves().at(0));
  ASSERT_EQ(p.P, 10);
  EXPECT_EQ((std::vector<double>(p.t.begin(), p.t.begin() + 4)), (std::vector<double>{0, 1, 1, 2}));
  EXPECT_EQ((std::vector<double>(p.v.begin(), p.v.begin() + 4)), (std::vector<double>{0, 0, 1, 1}));
  // x0: the first point is C x0 + D u0, the second C(A x0 + B u0) + D u1 (scipy dlsim).
  Reopen();
  ASSERT_EQ(Run("dlsim([0.5 0.1; -0.2 0.8], [1; 0.5], [1 0; 0.3 -1], [0; 0.2], [1; 0.5; -1; 2], 1, [1; -1]);"), 0)
      << b.host.err;
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 2u);
  const Points y1 = PointsOf(curves[0]), y2 = PointsOf(curves[1]);
  const double want1[] = {1, 1.4, 1.15, -0.468}, want2[] = {1.5, 1.02, 0.575, 1.3336};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(y1.v[k], want1[k], 1e-12) << k;
    EXPECT_NEAR(y2.v[k], want2[k], 1e-12) << k;
  }
  Reopen();
  ASSERT_EQ(Run("dlsim(1, [1 -0.5], ones(1, 5), 0);"), 0) << b.host.err;
  EXPECT_EQ(PointsOf(Curves().at(0)).P, 0);
}

TEST_F(TimeRespTest, InitialAndDInitial) {
  ASSERT_EQ(Run("initial([0 1; -2 -3], [1 0; 0 1], [1; 0]);"), 0) << b.host.err;
  const auto model = OfKind(43);
  ASSERT_EQ(model.size(), 1u);
  EXPECT_EQ(model[0].p, (std::vector<double>{2, 2, 0, 1, -2, -3, 1, 0, 0, 1, 1, 0}));
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 2u);
  const Points p = PointsOf(curves[0]), q = PointsOf(curves[1]);
  ASSERT_EQ(p.P, 203);
  EXPECT_NEAR(p.v[2], 1, 1e-12);
  EXPECT_NEAR(p.v[2 + 10], 0.721602945334, 1e-9);
  EXPECT_NEAR(q.v[2 + 10], -0.498472785185, 1e-9);

  Reopen();
  ASSERT_EQ(Run("dinitial([0.5 0.1; -0.2 0.8], [1 0], 1, [1; -1], 'o', Range=[0 3]);"), 0) << b.host.err;
  EXPECT_EQ(OfKind(44).at(0).p.front(), 1);  // T first
  const Points d = PointsOf(Curves().at(0));
  EXPECT_EQ(d.t, (std::vector<double>{0, 1, 2, 3}));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(d.v[k], (std::vector<double>{1, 0.4, 0.1, -0.038})[k], 1e-12) << k;

  EXPECT_EQ(Run("initial([0 1; -2 -3], [1 0], [1 0]);"), 23);
  EXPECT_EQ(Run("initial([0 1; -2 -3], [0; 1; 2], [1 0], 0, [1; 0]);"), 20);
}

TEST_F(TimeRespTest, OutputsWithoutACurrentSubplot) {
  b.tv->plotTarget.plotSubplot = -1;
  auto v = Print("[y, t] = step(1, [1 1]);", "size(y), y(23), t(23)");
  EXPECT_EQ(v, (std::vector<double>{203, 1, v.at(2), 1}));
  EXPECT_NEAR(v.at(2), 0.632120558829, 1e-9);
  v = Print("[y, t] = lsim(1, [1 1], [0 1 1], [0 1 10]);", "size(y), y(21), t(21)");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], 201);
  EXPECT_NEAR(v[2], 0.367879441171, 1e-9);
  EXPECT_NEAR(v[3], 1, 1e-12);
  EXPECT_EQ(Run("step(1, [1 1]);"), 400);
  EXPECT_EQ(Run("y = initial([0 1; -2 -3], [1 0], [1; 0]);"), 400);
}

TEST_F(TimeRespTest, BadArgumentsAreRefused) {
  const struct {
    const char* command;
    int code;
  } cases[] = {
      {"lsim(1, [1 1], [0 1 1], [0 1 10], 'r', 'b');", 108},
      {"lsim(1, [1 1], [0 1 1], [0 1 10], Foo=1);", 130},
      {"[y, t] = lsim([1; 2], [1 1], [0 1 1], [0 1 10]);", 21},
      {"lsim(1, [1 1], [0 1], [0 1 10]);", 20},
      {"lsim([1 1 1], [1 1], [0 1 1], [0 1 10]);", 20},
      {"dlsim(1, [1 1], [0 1 1], [1 2]);", 105},
      {"hstep(1, [1 -0.5], [1 2], 1, [1 1]);", 105},
      {"hstep('x', [1 -0.5], 0.5, 1, [1 1]);", 46},
      {"hstep([1 2 3], [1 -0.5], 0.5, 1, [1 1]);", 20},
      {"dinitial([0.5 0.1; -0.2 0.8], [1 0], 1, [1 -1]);", 23},
      {"initial([0 1; -2 -3], [1 0 0], [1; 0]);", 20},
      {"step([1 2 3], [1 2]);", 20},
  };
  for (const auto& c : cases) {
    Reopen();
    EXPECT_EQ(Run(c.command), c.code) << c.command;
    EXPECT_TRUE(Curves().empty()) << c.command;
  }
}

TEST_F(TimeRespTest, SampledResponsesIgnoreTheDelayWithAWarning) {
  b.host.err.clear();
  ASSERT_EQ(Run("dstep(1, [1 -0.5], 1, Delay=1, Range=[0 3]);"), 0);
  EXPECT_NE(b.host.err.find("Delay option is ignored for discrete-time responses."), std::string::npos);
  EXPECT_EQ(PointsOf(Curves().at(0)).t.at(1), 0);
}

TEST_F(TimeRespTest, OverflowLeavesTheListAsItWas) {
  const char* commands[] = {"step(1, [1 1]);", "dstep(1, [1 -0.5], 1);", "hstep(1, [1 -0.5], 0.5, 1, [1 1]);",
                            "lsim(1, [1 1], [0 1 1], [0 1 10]);", "dlsim(1, [1 -0.5], ones(1, 5), 1);",
                            "lsim([0 1; -2 -3], [0; 1], [1 0], 0, ones(11, 1), 0:10);",
                            "initial([0 1; -2 -3], [1 0], [1; 0]);"};
  for (const char* command : commands) {
    Reopen();
    ASSERT_EQ(Run("plot([0 1], [0 1]);"), 0);
    const int64_t before = Length();
    for (int64_t room : {0, 12, 22}) {
      int code = 0;
      ASSERT_NO_FATAL_FAILURE(RunInRoom(command, room, &code));
      EXPECT_EQ(code, 10001) << command << " " << room;
      EXPECT_EQ(Length(), before) << command << " " << room;
    }
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(command, 20000, &code));
    EXPECT_EQ(code, 0) << command;
  }
}

// Degenerate models and intervals end with a result or a clear error, never out of bounds.
TEST_F(TimeRespTest, DegenerateInputs) {
  const struct {
    const char* command;
    int code;
  } cases[] = {
      {"step([], zeros(0, 1), zeros(1, 0), 5);", 0},  // no state: the constant D
      {"lsim([], zeros(0, 1), zeros(1, 0), 2, ones(3, 1), 0:2);", 0},
      {"dlsim([], zeros(0, 1), zeros(1, 0), 2, ones(3, 1), 1);", 0},
      {"dstep(1, [0 0], 1);", 108},                        // an all-zero denominator is refused
      {"step(1, [0 0 0]);", 108},
      {"lsim(1, [0 0], ones(1, 3), [0 1 2]);", 108},
      {"step(1, [0 0 1 2]);", 0},                          // leading zeros dropped: 1/(s+2)
      {"step(1, [1 0 0]);", 0},                            // every pole at the origin: final time 10
      {"impulse(1, [0 0 1]);", 20},                        // 1 over a constant has no impulse response
      {"lsim([1 0 0], [0 0 1], ones(1, 3), [0 1 2]);", 20},  // improper once the leading zeros go
      {"step(1, [1 1], Range=[1e6 1e6+1e-9]);", 110},      // a grid that would start a billion steps out
      {"step(1, [1 1], Delay=NaN);", 110},
      {"dstep(1, [1 1], 0);", 110},
      {"dstep(1, [1 1], -1);", 0},
      {"lsim(1, [1 1], ones(1, 3), [0 0 0]);", 0},
      {"lsim(1, [1 1], ones(1, 3), [2 1 0]);", 0},
      {"lsim(1, [1 1], ones(1, 3), [0 1 2], Delay=5, tOnly=true);", 0},
      {"hstep(1, [0 0], 0.5, 1, [0 1]);", 108},
      {"hstep(1, [0 1 -0.5], 0.5, 1, [0 0 1 1]);", 0},  // leading zeros dropped
      {"hstep(1, [1 -0.5], 0, 1, [1 1]);", 0},
      {"hstep(1, [1 -0.5], 1e-9, 1, [1 1]);", 110},
      {"initial([], zeros(1, 0), zeros(0, 1));", 0},
  };
  for (const auto& c : cases) {
    Reopen();
    EXPECT_EQ(Run(c.command), c.code) << c.command << " " << b.host.err;
    // The elements end at the write position and every curve is well formed.
    int64_t end = Length() > 0 ? TV_EL_HEADER_DOUBLES + 1 : 0;  // after the subplot start
    for (const CommandElement& e : RawElements()) {
      end = e.index + TV_EL_HEADER_DOUBLES + int64_t(e.p.size());
      TVElementRef ref;
      ASSERT_TRUE(TVElementAt(List(), Length(), e.index, &ref)) << c.command;
      if (e.kind == kCurve) {
        EXPECT_TRUE(TVElementPayloadValid(ref)) << c.command;
      }
    }
    EXPECT_EQ(end, Length()) << c.command;
  }
  // A finite impulse response: 1, 2, 3, then 0.
  const auto v = Print("y = dimpulse([1 2 3], [1 0 0], 1, Range=[0 4]);", "y");
  EXPECT_EQ(v, (std::vector<double>{0, 1, 2, 3, 0, 0}));
}

// Every reservation failing in turn: the list as it was; each call succeeds in the end and draws.
TEST_F(TimeRespTest, EveryFailingReservationLeavesTheList) {
  using namespace zia_test;
  void* param = &b.tv->fnUserData;
  const Maker A = Mat(2, 2, {0, 1, -2, -3}), B = Mat(2, 1, {0, 1}), C = Mat(1, 2, {1, 0});
  const RowCall calls[] = {
      {"step", XF_Step, param, {R(1), Mat(1, 2, {1, 1}), Str("r")}, 0},
      {"dimpulse", XF_DImpulse, param, {A, B, C, R(0), R(0.5)}, 0},
      {"hstep", XF_HStep, param, {R(1), Mat(1, 2, {1, -0.5}), R(0.5), R(1), Mat(1, 2, {1, 1}), Str("b")}, 0},
      {"lsim", XF_LSim, param, {R(1), Mat(1, 2, {1, 1}), Mat(1, 3, {0, 1, 1}), Mat(1, 3, {0, 1, 10})}, 0},
      {"lsim, state space", XF_LSim, param, {A, B, C, R(0), Mat(3, 1, {0, 1, 1}), Mat(1, 3, {0, 1, 2}),
                                             Mat(2, 1, {1, 0})}, 0},
      {"dlsim", XF_DLSim, param, {R(1), Mat(1, 2, {1, -0.5}), Mat(1, 3, {1, 1, 1}), R(1), Str("s")}, 0},
      {"initial", XF_Initial, param, {A, C, Mat(2, 1, {1, 0})}, 0},
      {"dinitial", XF_DInitial, param, {A, B, C, R(0), R(1), Mat(2, 1, {1, 0})}, 0},
  };
  ExpectFailedReservationsLeaveTheList(calls);
}

}  // namespace
