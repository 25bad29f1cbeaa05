// The sampled simulators of the time responses on plain arrays. Expected values come from
// tools/ctl_time_reference.py (scipy.signal) or are worked out by hand where stated.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control/tv_ctl_lsim.h"
#include "control/tv_ctl_step.h"
#include "control/zia_discretise.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"

namespace {

constexpr double kTol = 1e-10;

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " at " << i;
}

struct TFCase {
  const char* what;
  std::vector<double> num, den;
  bool impulse;
  std::vector<double> y;
};

TEST(SampledTFResponse, MatchesTheSampledStepAndImpulse) {
  const TFCase cases[] = {
      {"1/(z-0.5) step", {1}, {1, -0.5}, false, {0, 1, 1.5, 1.75, 1.875, 1.9375}},
      {"1/(z-0.5) impulse", {1}, {1, -0.5}, true, {0, 1, 0.5, 0.25, 0.125, 0.0625}},
      {"z/(z-0.5) step", {1, 0}, {1, -0.5}, false, {1, 1.5, 1.75, 1.875, 1.9375, 1.96875}},
      {"z/(z-0.5) impulse", {1, 0}, {1, -0.5}, true, {1, 0.5, 0.25, 0.125, 0.0625, 0.03125}},
      {"relative degree 2 step", {1}, {1, 1, 0.5}, false, {0, 0, 1, 0, 0.5, 0.5}},
      {"relative degree 2 impulse", {1}, {1, 1, 0.5}, true, {0, 0, 1, -1, 0.5, 0}},
      {"leading 2 step", {2, 1}, {2, -1, 0.25}, false, {0, 1, 2, 2.375, 2.4375, 2.421875}},
      {"leading 2 impulse", {2, 1}, {2, -1, 0.25}, true, {0, 1, 1, 0.375, 0.0625, -0.015625}},
  };
  for (const TFCase& c : cases) {
    std::vector<double> y(c.y.size(), -99);
    TVSampledTFResponse(c.num.data(), int64_t(c.num.size()) - 1, c.den.data(), int64_t(c.den.size()) - 1,
                        c.impulse, int64_t(y.size()), y.data());
    ExpectNear(y, c.y, kTol, c.what);
  }
  // Fewer samples than the relative degree: only zeros, nothing written beyond.
  std::vector<double> y(3, -99);
  const double num[] = {1}, den[] = {1, 0, 0, 0.5};
  TVSampledTFResponse(num, 0, den, 3, false, 2, y.data());
  ExpectNear(y, {0, 0, -99}, 0, "short");
}

// A continuous model's step response is the step response of its zero-order-hold equivalent: the
// equivalents (from scipy) run by the same difference equation give the continuous response at k h.
TEST(SampledTFResponse, RunsZeroOrderHoldEquivalentsToTheContinuousStep) {
  const TFCase cases[] = {
      {"1/(s+1)", {0.095162581964}, {1, -0.904837418036}, false,
       {0, 0.095162581964, 0.181269246922, 0.259181779318, 0.329679953964, 0.393469340287, 0.451188363906,
        0.503414696209, 0.550671035883, 0.593430340259, 0.632120558829}},
      {"(s+3)/(s^2+2s+5)", {0.103872141786, -0.0767947840954}, {1, -1.77360182359, 0.818730753078}, false,
       {0, 0.103872141786, 0.211305177782, 0.316805289471, 0.415961749485, 0.505449641895, 0.582983087883,
        0.647230059532, 0.697699588988, 0.734611466984, 0.758757485252}},
      {"(2s^2+s+1)/(s^2+2s+5)", {2, -3.85882007255, 1.86784585844}, {1, -1.77360182359, 0.818730753078}, false,
       {2, 1.68838357464, 1.36608446665, 1.04958413159, 0.752114751544, 0.483651074314, 0.25105073635,
        0.0583098214025, -0.0930987669632, -0.203834400952, -0.276272455757}},
  };
  for (const TFCase& c : cases) {
    std::vector<double> y(c.y.size());
    // A strictly proper equivalent has n numerator coefficients (degree n - 1): relative degree 1.
    TVSampledTFResponse(c.num.data(), int64_t(c.num.size()) - 1, c.den.data(), int64_t(c.den.size()) - 1,
                        false, int64_t(y.size()), y.data());
    ExpectNear(y, c.y, 1e-9, c.what);
  }
}

// The hold kernels' equivalents run by the same equation: the continuous step responses at k h, against
// 1 - e^-t and the scipy values above.
TEST(SampledTFResponse, RunsTheHoldKernelsEquivalents) {
  std::vector<double> b(3), a(3), y(11), scratch(ContToDiscreteZOHScratch(2));
  const double num1[] = {1}, den1[] = {1, 1};
  ASSERT_TRUE(ContToDiscreteZOH(num1, 0, den1, 1, b.data(), a.data(), 0.1, scratch.data()));
  TVSampledTFResponse(b.data(), 0, a.data(), 1, false, 11, y.data());
  for (int k = 0; k <= 10; ++k) EXPECT_NEAR(y[k], 1 - std::exp(-0.1 * k), 1e-12) << k;
  const double num2[] = {1, 3}, den2[] = {1, 2, 5};
  ASSERT_TRUE(ContToDiscreteZOH(num2, 1, den2, 2, b.data(), a.data(), 0.1, scratch.data()));
  TVSampledTFResponse(b.data(), 1, a.data(), 2, false, 11, y.data());
  EXPECT_NEAR(y[1], 0.103872141786, 1e-10);
  EXPECT_NEAR(y[10], 0.758757485252, 1e-10);
  // The state-space hold: x' = -x + u, y = x.
  const double A[] = {-1}, B[] = {1}, C[] = {1};
  double Ad, Bd, x[2];
  std::vector<double> ss(SSContToDiscreteZOHScratch(1, 1));
  SSContToDiscreteZOH(A, B, 1, 1, &Ad, &Bd, 0.1, ss.data());
  TVSampledSSResponse(&Ad, &Bd, C, nullptr, 1, 1, false, 0, 11, 0, y.data(), 11, x);
  for (int k = 0; k <= 10; ++k) EXPECT_NEAR(y[k], 1 - std::exp(-0.1 * k), 1e-12) << k;
}

TEST(SampledSSResponse, MatchesTheSampledStepAndImpulseOfTwoOutputs) {
  const double A[] = {0.5, 0.1, -0.2, 0.8}, B[] = {1, 0.5}, C[] = {1, 0, 0.3, -1}, D[] = {0, 0.2};
  // scipy's dstep/dimpulse, output rows interleaved (y1, y2) per sample.
  const std::vector<double> step = {0, 0.2, 1, 0, 1.55, -0.035, 1.845, 0.0035, 1.9975, 0.06825};
  const std::vector<double> impulse = {0, 0.2, 1, -0.2, 0.55, -0.035, 0.295, 0.0385, 0.1525, 0.06475};
  for (bool isImpulse : {false, true}) {
    const std::vector<double>& want = isImpulse ? impulse : step;
    std::vector<double> out(10), x(4);
    TVSampledSSResponse(A, B, C, D, 2, 2, isImpulse, 0, 5, 0, out.data(), 5, x.data());
    for (int k = 0; k < 5; ++k)
      for (int r = 0; r < 2; ++r) EXPECT_NEAR(out[r * 5 + k], want[k * 2 + r], kTol) << isImpulse << k << r;
  }
  // From sample 2 on, with an offset and no D: the outputs are C x_k + 3.
  std::vector<double> out(6), x(4);
  TVSampledSSResponse(A, B, C, nullptr, 2, 2, false, 2, 5, 3, out.data(), 3, x.data());
  ExpectNear({out[0], out[1], out[2]}, {4.55, 4.845, 4.9975}, kTol, "first output");
  ExpectNear({out[3], out[4], out[5]}, {3 - 0.235, 3 - 0.1965, 3 - 0.13175}, kTol, "second output");
}

TEST(SampledPoints, LaysOutLineSamplesAndStairs) {
  const double y[] = {1, 1.5, 1.75};
  struct Case {
    TVSampledMode mode;
    double tmin;
    std::vector<double> t, v;
  } cases[] = {
      {TVSampledMode::line, 0, {0, 0, 1, 2}, {5, 1, 1.5, 1.75}},
      {TVSampledMode::line, -2.5, {-2.5, -1, 0, 1, 2}, {5, 5, 1, 1.5, 1.75}},
      {TVSampledMode::line, 0.5, {0, 1, 2}, {1, 1.5, 1.75}},
      {TVSampledMode::samples, 0, {0, 1, 2}, {1, 1.5, 1.75}},
      {TVSampledMode::samples, -2.5, {-3, -2, -1, 0, 1, 2}, {5, 5, 5, 1, 1.5, 1.75}},
      {TVSampledMode::stairs, 0, {0, 0, 0, 1, 1, 2, 2}, {5, 5, 1, 1, 1.5, 1.5, 1.75}},
      {TVSampledMode::stairs, 1, {0, 1, 1, 2, 2}, {1, 1, 1.5, 1.5, 1.75}},
  };
  for (const Case& c : cases) {
    const int64_t P = TVSampledPointCount(c.mode, 2, c.tmin, 1);
    ASSERT_EQ(P, int64_t(c.t.size())) << int(c.mode) << " " << c.tmin;
    std::vector<double> t(P), v(P);
    TVSampledPoints(c.mode, y, 2, c.tmin, 1, 5, t.data(), v.data());
    ExpectNear(t, c.t, 0, "times");
    ExpectNear(v, c.v, 0, "values");
  }
  EXPECT_EQ(TVSampledPointCount(TVSampledMode::samples, 2, -1e300, 1), -1);
}

TEST(SampledPoints, ModeFollowsTheFirstStyle) {
  TVStyle_struct s;
  TVInitStyle(&s);
  EXPECT_EQ(TVSampledModeOf(&s), TVSampledMode::line);
  s.lineStyle = 0;
  EXPECT_EQ(TVSampledModeOf(&s), TVSampledMode::samples);
  s.lineStyle = '_';
  s.flags = TV_STYLE_STEMS;
  EXPECT_EQ(TVSampledModeOf(&s), TVSampledMode::samples);
  s.flags = TV_STYLE_STEMS | TV_STYLE_STAIRS;
  EXPECT_EQ(TVSampledModeOf(&s), TVSampledMode::stairs);
}

// dlsim(1, [1 -0.5], ones(1, 5), 1) and its variants, worked out by hand.
TEST(AddDLSimTF, SimulatesFromRestOverTheInterval) {
  const double b[] = {1}, a[] = {1, -0.5}, u[] = {1, 1, 1, 1, 1};
  std::vector<double> buf(100, -7);
  int64_t index = 3;
  ASSERT_EQ(AddDLSimTF(b, 0, a, 1, u, 5, 1, 0, 4, 0, false, buf.data(), 100, &index), 0);
  EXPECT_EQ(index, 3 + 1 + 10);
  EXPECT_EQ(buf[3], 5);
  ExpectNear({buf.begin() + 4, buf.begin() + 9}, {0, 1, 2, 3, 4}, 0, "times");
  ExpectNear({buf.begin() + 9, buf.begin() + 14}, {0, 1, 1.5, 1.75, 1.875}, kTol, "values");

  index = 0;
  ASSERT_EQ(AddDLSimTF(b, 0, a, 1, u, 5, 1, 0, 4, 0, true, buf.data(), 100, &index), 0);
  EXPECT_EQ(buf[0], 10);
  ExpectNear({buf.begin() + 1, buf.begin() + 7}, {0, 1, 1, 2, 2, 3}, 0, "stairs times");
  ExpectNear({buf.begin() + 11, buf.begin() + 17}, {0, 0, 1, 1, 1.5, 1.5}, kTol, "stairs values");

  // The input ends after two samples; the interval [-2, 3] starts with rest instants, delay 0.5.
  const double u2[] = {1, 1};
  index = 0;
  ASSERT_EQ(AddDLSimTF(b, 0, a, 1, u2, 2, 1, -2, 3, 0.5, false, buf.data(), 100, &index), 0);
  // b0 = floor(-2.5) = -3, H = ceil(2.5 + 3 + 1) = 7 instants from -3, drawn at -2.5 .. 3.5.
  EXPECT_EQ(buf[0], 7);
  ExpectNear({buf.begin() + 1, buf.begin() + 8}, {-2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 3.5}, 0, "delayed times");
  ExpectNear({buf.begin() + 8, buf.begin() + 15}, {0, 0, 0, 0, 1, 1.5, 0.75}, kTol, "delayed values");

  // An interval after time 0: the instants before it are simulated and dropped.
  index = 0;
  ASSERT_EQ(AddDLSimTF(b, 0, a, 1, u, 5, 1, 2, 4, 0, false, buf.data(), 100, &index), 0);
  EXPECT_EQ(buf[0], 3);
  ExpectNear({buf.begin() + 1, buf.begin() + 7}, {2, 3, 4, 1.5, 1.75, 1.875}, kTol, "shifted");
}

TEST(AddDLSimTF, EmptyCurveForNoPeriodAndOverflowWhenTooSmall) {
  const double b[] = {1}, a[] = {1, -0.5}, u[] = {1, 1, 1, 1, 1};
  std::vector<double> buf(20, -7);
  int64_t index = 2;
  ASSERT_EQ(AddDLSimTF(b, 0, a, 1, u, 5, 0, 0, 4, 0, false, buf.data(), 20, &index), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(buf[2], 0);
  // 5 instants: 1 + 10 doubles of points and 5 working values.
  index = 0;
  EXPECT_EQ(AddDLSimTF(b, 0, a, 1, u, 5, 1, 0, 4, 0, false, buf.data(), 16, &index), 0);
  index = 0;
  EXPECT_EQ(AddDLSimTF(b, 0, a, 1, u, 5, 1, 0, 4, 0, false, buf.data(), 15, &index), TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(AddDLSimTF(b, 0, a, 1, u, 5, 1e-300, 0, 4, 0, false, buf.data(), 14, &index), 110);
}

TEST(AddDLSimSS, StartsFromTheInitialStateAndRestsWithoutOne) {
  const double A[] = {0.5, 0.1, -0.2, 0.8}, B[] = {1, 0.5}, C[] = {1, 0, 0.3, -1}, D[] = {0, 0.2};
  const double u[] = {1, 0.5, -1, 2}, x0[] = {1, -1};
  std::vector<double> block(200, -7);
  int64_t P = -1;
  ASSERT_EQ(AddDLSimSS(A, B, C, D, 2, 1, 1, 0, 3, 0, 2, u, 4, x0, false, block.data(), 200, &P), 0);
  ASSERT_EQ(P, 4);
  ExpectNear({block.begin(), block.begin() + 4}, {0, 1, 2, 3}, 0, "times");
  // scipy dlsim with x0: (y1, y2) per sample.
  const double want[] = {1, 1.5, 1.4, 1.02, 1.15, 0.575, -0.468, 1.3336};
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < 2; ++r) EXPECT_NEAR(block[(r + 1) * 4 + k], want[2 * k + r], kTol) << k << r;

  // At rest from -2 on, then the same input from time 0 (no x0): y = C x + D u, rows exhausted after 4.
  ASSERT_EQ(AddDLSimSS(A, B, C, D, 2, 1, 1, -2, 4, 0, 1, u, 4, nullptr, true, block.data(), 200, &P), 0);
  ASSERT_EQ(P, 14);
  ExpectNear({block.begin(), block.begin() + 6}, {-2, -1, -1, 0, 0, 1}, 0, "stairs times");
  // y0 = D u0 = 0 (first output), y1 = C x1 = 1, y2 = C(A x1 + B u1) = 0.55 + 0.5.
  ExpectNear({block.begin() + 14, block.begin() + 22}, {0, 0, 0, 0, 0, 0, 1, 1}, kTol, "stairs values");
  EXPECT_NEAR(block[14 + 8], 1.05, kTol);

  // A start after time 0 advances the state silently; x0 with tmin < 0 starts at time 0.
  ASSERT_EQ(AddDLSimSS(A, B, C, D, 2, 1, 1, 2, 3, 0, 2, u, 4, x0, false, block.data(), 200, &P), 0);
  ASSERT_EQ(P, 2);
  ExpectNear({block[0], block[1], block[2], block[3], block[4], block[5]}, {2, 3, 1.15, -0.468, 0.575, 1.3336},
             kTol, "advanced");
  ASSERT_EQ(AddDLSimSS(A, B, C, D, 2, 1, 1, -3, 1, 0, 2, u, 4, x0, false, block.data(), 200, &P), 0);
  ASSERT_EQ(P, 2);
  ExpectNear({block[0], block[1], block[2], block[3]}, {0, 1, 1, 1.4}, kTol, "x0 from time 0");

  EXPECT_EQ(AddDLSimSS(A, B, C, D, 2, 1, 0, 0, 3, 0, 2, u, 4, x0, false, block.data(), 200, &P), 0);
  EXPECT_EQ(P, 0);
  // 4 points: 3 x 4 doubles of block and 4 for the state.
  EXPECT_EQ(AddDLSimSS(A, B, C, D, 2, 1, 1, 0, 3, 0, 2, u, 4, x0, false, block.data(), 16, &P), 0);
  EXPECT_EQ(AddDLSimSS(A, B, C, D, 2, 1, 1, 0, 3, 0, 2, u, 4, x0, false, block.data(), 15, &P),
            TV_ERR_PLOT_OVERFLOW);
}

TEST(Interpolate, BringsTheBlockToTheTargets) {
  // Two outputs at times 0, 1, 2.
  std::vector<double> block = {0, 1, 2, 10, 20, 30, 1, 1, -1};
  block.resize(42, -7);
  const double targets[] = {-0.5, 0, 0.25, 1.5, 2, 7, 0.5};
  EXPECT_EQ(Interpolate(block.data(), 2, 3, 41, targets, 7), TV_ERR_PLOT_OVERFLOW);
  ASSERT_EQ(Interpolate(block.data(), 2, 3, 42, targets, 7), 0);
  ExpectNear({block.begin(), block.begin() + 7}, {-0.5, 0, 0.25, 1.5, 2, 7, 0.5}, 0, "times");
  ExpectNear({block.begin() + 7, block.begin() + 14}, {0, 10, 12.5, 25, 30, 30, 15}, kTol, "first");
  ExpectNear({block.begin() + 14, block.begin() + 21}, {0, 1, 1, 0, -1, -1, 1}, kTol, "second");
  // Stairs points repeat times: the interval of a repeated time is empty.
  std::vector<double> stairs = {0, 1, 1, 2, 5, 5, 6, 6};
  stairs.resize(24);
  const double mid[] = {0.5, 1, 1.5};
  ASSERT_EQ(Interpolate(stairs.data(), 1, 4, 24, mid, 3), 0);
  ExpectNear({stairs.begin() + 3, stairs.begin() + 6}, {5, 6, 6}, kTol, "stairs");
  EXPECT_EQ(Interpolate(stairs.data(), 1, 4, 23, mid, 3), 0);
  EXPECT_EQ(Interpolate(stairs.data(), 1, 4, 13, mid, 3), TV_ERR_PLOT_OVERFLOW);
}

TEST(HStepPolys, SpreadsTheControllerOverTheSubSteps) {
  // (w^2 + 2)(3w + 1) and (w^2 - 0.5)(w - 0.25) with g = 2.
  const double numd[] = {1, 2}, dend[] = {1, -0.5}, bG[] = {3, 1}, aG[] = {1, -0.25};
  double num[4], den[4];
  TVHStepPolys(numd, 1, dend, 1, 2, bG, 1, aG, 1, num, den);
  ExpectNear({num, num + 4}, {3, 1, 6, 2}, 0, "numerator");
  ExpectNear({den, den + 4}, {1, -0.25, -0.5, 0.125}, 0, "denominator");
}

// The interval of hstep(1, [1 -0.5], 0.5, 1, [1 1]) while a mouse gesture blocks the scale: fixed x limits
// [1, 3] are kept (with their margins about [0.958, 3.042]: 33 sub-steps of 1/66, the first at 63/66),
// automatic ones give the interval from 0.
TEST(HStepInterval, FollowsFixedLimitsWhileBlocked) {
  const double numd[] = {1}, dend[] = {1, -0.5}, numc[] = {1}, denc[] = {1, 1};
  TVStyle_struct style;
  TVInitStyle(&style);
  for (const bool fixed : {true, false}) {
    TVScale scale;
    TVInitScale(&scale);
    if (fixed) {
      TVSetLimits(&scale, 1, 3, 0, 1, 0, 0);
    } else {
      const double x = 2, y = 0.5;
      TVExpandLimits(&scale, &x, &y, nullptr, 1);
    }
    TVBlockScale(&scale, true);
    std::vector<double> buf(4000, 0);
    int64_t position = 0;
    ASSERT_EQ(TVPlotAddHStep(buf.data(), int64_t(buf.size()), &position, numd, 0, dend, 1, 0.5, 1, 0, numc, 0,
                             denc, 1, &style, &scale),
              0);
    EXPECT_NEAR(buf[TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1], fixed ? 63.0 / 66 : 0.0, 1e-12) << fixed;
  }
}

TEST(FinishCurve, WritesHeaderStyleAndLimits) {
  std::vector<double> buf(40, 0);
  buf[12] = 2;
  buf[13] = 0, buf[14] = 3, buf[15] = 1, buf[16] = 2;
  TVStyle_struct style;
  TVInitStyle(&style);
  TVFinishCurve(buf.data(), 0, 7, 2, &style, nullptr);
  ExpectNear({buf.begin(), buf.begin() + 4}, {TV_EL_POLYLINE, 7, 2, 13}, 0, "header");
  EXPECT_EQ(TVCurveDoubles(2), 17);
}

}  // namespace
