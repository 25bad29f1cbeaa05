// Scales: initial state, the mapping with its margins and degenerate cases, windows and margins, limit
// states, conversions, labels, options and the overview. Expected values are worked out by hand in the
// comments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "figures/tv_scale.h"

namespace {

constexpr double kTol = 1e-9;

// A scale with a drawable window of (0, 1000, 0, 1000) and no margins.
TVScale Fresh() {
  TVScale s;
  TVInitScale(&s);
  return s;
}

double Px(const TVScale& s, double x) {
  double px;
  TVApplyScale(&s, &x, nullptr, nullptr, 1, &px, nullptr, nullptr);
  return px;
}
double Py(const TVScale& s, double y) {
  double py;
  TVApplyScale(&s, nullptr, &y, nullptr, 1, nullptr, &py, nullptr);
  return py;
}

TEST(Scale, FreshScaleIsIdentity) {
  TVScale s = Fresh();
  EXPECT_EQ(Px(s, 5), 5);
  EXPECT_EQ(Py(s, -3), -3);
  EXPECT_EQ(s.displayOptions, 0x1382D6B);
  EXPECT_EQ(s.camFlags, 15);
  EXPECT_EQ(s.lower[2], 1e30);
  EXPECT_EQ(s.upper[3], -1e30);
  EXPECT_EQ(s.window[1], 1000);
  EXPECT_EQ(s.charSizeStale, 1);
  EXPECT_EQ(s.legendPosition[0], -1e9);
  EXPECT_FALSE(s.valid);
}

// Window 0 .. 1000, limits 0 .. 10, m = 0.04: factor 1000 * 0.96 / 10 = 96, offset 1000 * 0.02 = 20.
// Zoomed to 2 .. 4 exactly: factor 1000 / 2 = 500, offset -1000.
TEST(Scale, WorkedExample) {
  TVScale s = Fresh();
  TVResetLimits(&s, true);
  double x[2] = {0, 10};
  TVExpandLimits(&s, x, nullptr, nullptr, 2);
  EXPECT_NEAR(s.xFactor, 96, kTol);
  EXPECT_NEAR(s.xOffset, 20, kTol);
  EXPECT_TRUE(s.valid);
  TVSetLockedLimits(&s, 2, 4, 0, 0);
  EXPECT_NEAR(s.xFactor, 500, kTol);
  EXPECT_NEAR(s.xOffset, -1000, kTol);
  EXPECT_EQ(s.state[TV_AXIS_X], TV_LIMITS_LOCKED);
  // New data leave a locked axis alone.
  double more[1] = {50};
  TVExpandLimits(&s, more, nullptr, nullptr, 1);
  EXPECT_NEAR(s.xFactor, 500, kTol);
}

TEST(Scale, DegenerateLimits) {
  // One value 5: shows 4 .. 6 with 2 % free on each side (pixels 20 and 980).
  TVScale s = Fresh();
  TVResetLimits(&s, true);
  double five = 5;
  TVExpandLimits(&s, &five, &five, nullptr, 1);
  EXPECT_NEAR(Px(s, 4), 20, kTol);
  EXPECT_NEAR(Px(s, 6), 980, kTol);
  // y runs from the window's y1 (1000) to y0 (0).
  EXPECT_NEAR(Py(s, 4), 980, kTol);
  EXPECT_NEAR(Py(s, 6), 20, kTol);
  // Empty x limits: factors 1e-9, not valid.
  TVScale e = Fresh();
  TVCalcScale(&e, true, 0.04);
  EXPECT_EQ(e.xFactor, 1e-9);
  EXPECT_EQ(e.altFactor, 0);
  EXPECT_FALSE(e.valid);
  // A span is widened only where it is below 1e-12 of its limits' magnitude (960 pixels across it); small
  // quantities keep their span at any magnitude.
  struct Span {
    const char* what;
    double lo, hi, span;
  };
  const Span spans[] = {
      {"1 .. 1 + 1e-9 kept", 1, 1 + 1e-9, 1e-9},
      {"nanoamperes kept", 1e-9, 3e-9, 2e-9},
      {"femtoamperes kept", 0, 1e-14, 1e-14},
      {"1 .. 1 + 1e-14 widened to 1e-12", 1, 1 + 1e-14, 1e-12},
      {"-1e6 .. -1e6 + 1e-9 widened to 1e-6", -1e6, -1e6 + 1e-9, 1e-6},
  };
  for (const Span& c : spans) {
    SCOPED_TRACE(c.what);
    TVScale t = Fresh();
    TVResetLimits(&t, true);
    double x[2] = {c.lo, c.hi};
    TVExpandLimits(&t, x, x, nullptr, 2);
    EXPECT_NEAR(t.xFactor / (960 / c.span), 1, 1e-3);
    EXPECT_NEAR(Px(t, c.lo), 20, 0.5);
    // Limits set by the program are honoured the same way.
    TVScale u = Fresh();
    TVSetLimits(&u, 0, 1, c.lo, c.hi, 0, 0);
    EXPECT_NEAR(u.yFactor / (-960 / c.span), 1, 1e-3);
  }
  // An infinite factor: offset 0, factor 1e6.
  TVScale h = Fresh();
  TVSetLockedLimits(&h, 0, 1e-320, 0, 0);  // 1000 / 1e-320 overflows
  EXPECT_EQ(h.xFactor, 1e6);
  EXPECT_EQ(h.xOffset, 0);
}

// Automatic log axis with data 0 .. 100: the lower limit used is 100 * 1e-6 = 1e-4, six decades.
TEST(Scale, LogClamp) {
  TVScale s = Fresh();
  TVSetScaleKind(&s, TV_KIND_LOG_X, TV_KIND_LOG_X);
  TVResetLimits(&s, true);
  double x[2] = {0, 100};
  TVExpandLimits(&s, x, nullptr, nullptr, 2);
  EXPECT_NEAR(s.xFactor, 960 / std::log(1e6), kTol);
  EXPECT_NEAR(Px(s, 1e-4), 20, 1e-9);
  EXPECT_NEAR(Px(s, 100), 980, 1e-9);
  // Exact (locked) limits allow 24 decades: 1e-30 .. 1 starts at 1e-24.
  TVScale l = Fresh();
  TVSetScaleKind(&l, TV_KIND_DB_X, TV_KIND_DB_X);  // dB maps like log
  TVSetLockedLimits(&l, -5, 1, 0, 0);
  EXPECT_NEAR(Px(l, 1e-24), 0, 1e-9);
  EXPECT_NEAR(Px(l, 1), 1000, 1e-9);
  // Non-positive values repeat the previous pixel, except a first one.
  double data[3] = {1, -1, 10}, px[3];
  TVApplyScale(&s, data, nullptr, nullptr, 3, px, nullptr, nullptr);
  EXPECT_EQ(px[1], px[0]);
  EXPECT_NEAR(px[2], 20 + s.xFactor * std::log(1e5), 1e-9);
  double first[2] = {-1, 1}, out[2];
  TVApplyScale(&s, first, nullptr, nullptr, 2, out, nullptr, nullptr);
  EXPECT_TRUE(std::isnan(out[0]));
}

// 1000 x 500 window, limits 0 .. 10 on both axes: x factor 96 and y factor -48; equal units keep the
// smaller magnitude: x becomes 48, rescaled around the window centre 500: offset 500 - 480 / 2 = 260.
TEST(Scale, EqualAndPixelUnits) {
  TVScale s = Fresh();
  TVSetWindow(&s, 0, 1000, 0, 500);
  TVSetScaleKind(&s, TV_KIND_EQUAL_UNITS, TV_KIND_EQUAL_UNITS);
  TVResetLimits(&s, true);
  double v[2] = {0, 10};
  TVExpandLimits(&s, v, v, nullptr, 2);
  EXPECT_NEAR(s.xFactor, 48, kTol);
  EXPECT_NEAR(s.yFactor, -48, kTol);
  EXPECT_NEAR(s.xOffset, 260, kTol);
  EXPECT_NEAR((Px(s, 0) + Px(s, 10)) / 2, 500, kTol);
  // One data unit per pixel, the centres staying put.
  TVScale p = Fresh();
  TVSetScaleKind(&p, TV_KIND_PIXEL_UNITS, TV_KIND_PIXEL_UNITS);
  TVResetLimits(&p, true);
  TVExpandLimits(&p, v, v, nullptr, 2);
  EXPECT_EQ(p.xFactor, 1);
  EXPECT_EQ(p.yFactor, -1);
  EXPECT_NEAR(Px(p, 5), 500, kTol);
  EXPECT_NEAR(Py(p, 5), 500, kTol);
}

TEST(Scale, SetLimitsLeavesOtherAxes) {
  TVScale s = Fresh();
  TVResetLimits(&s, true);
  double x[2] = {0, 1}, y[2] = {-3, 7};
  TVExpandLimits(&s, x, y, nullptr, 2);
  double yOffset = s.yOffset, yFactor = s.yFactor;
  TVSetLimits(&s, 0, 10, 5, 5, 0, 0);
  EXPECT_EQ(s.yOffset, yOffset);
  EXPECT_EQ(s.yFactor, yFactor);
  EXPECT_NEAR(s.xFactor, 96, kTol);
  EXPECT_EQ(s.state[TV_AXIS_X], TV_LIMITS_SET);
  EXPECT_EQ(s.state[TV_AXIS_Y], TV_LIMITS_AUTO);
}

TEST(Scale, ExpandLimitsFiltersByTheOtherAxis) {
  TVScale s = Fresh();
  TVResetLimits(&s, true);
  TVSetLimits(&s, 0, 0, 15, 35, 0, 0);
  double x[3] = {1, 2, 3}, y[3] = {10, 20, 30};
  TVExpandLimits(&s, x, y, nullptr, 3);
  EXPECT_EQ(s.lower[0], 2);
  EXPECT_EQ(s.upper[0], 3);
  EXPECT_EQ(s.lower[1], 15);  // a set axis is not widened
  // NaN and infinities never widen; without z the z limits take in 0.
  TVScale n = Fresh();
  TVResetLimits(&n, true);
  double xs[5] = {NAN, 4, INFINITY, 6, -INFINITY};
  double ys[5] = {-INFINITY, 1, 2, INFINITY, 3};
  TVExpandLimits(&n, xs, ys, nullptr, 5);
  EXPECT_EQ(n.lower[0], 4);
  EXPECT_EQ(n.upper[0], 6);
  EXPECT_EQ(n.lower[1], 1);
  EXPECT_EQ(n.upper[1], 3);
  EXPECT_EQ(n.lower[2], 0);
  EXPECT_EQ(n.upper[2], 0);
  double zs[3] = {INFINITY, -2, NAN};
  TVExpandLimits(&n, nullptr, nullptr, zs, 3);
  EXPECT_EQ(n.lower[2], -2);
  EXPECT_EQ(n.upper[2], 0);
}

TEST(Scale, ExpandToOrigin) {
  TVScale s = Fresh();
  TVSetScaleKind(&s, TV_KIND_LOG_Y, TV_KIND_LOG_Y);
  TVResetLimits(&s, true);
  double x[2] = {3, 4}, y[2] = {10, 100};
  TVExpandLimits(&s, x, y, nullptr, 2);
  TVExpandLimitsToOrigin(&s, true, true, false);
  EXPECT_EQ(s.lower[1], 1);
  EXPECT_EQ(s.upper[1], 100);
  EXPECT_EQ(s.lower[0], 0);
  // The alternate axis when selected, with its own log bits.
  TVSetAltScale(&s, true);
  TVSetScaleKind(&s, TV_KIND_LOG_ALT, TV_KIND_LOG_ALT);
  double alt[2] = {5, 6};
  TVExpandLimits(&s, nullptr, alt, nullptr, 2);
  TVExpandLimitsToOrigin(&s, false, true, false);
  EXPECT_EQ(s.lower[3], 1);
  EXPECT_EQ(s.upper[3], 6);
}

// The limit-state machine, one step after another.
TEST(Scale, LimitStates) {
  TVScale s = Fresh();
  TVResetLimits(&s, true);
  double v[2] = {0, 10};
  struct Step {
    const char* what;
    void (*op)(TVScale*, const double*);
    int64_t x, y;
  } steps[] = {
      {"reset limits", [](TVScale* t, const double*) { TVResetLimits(t, false); }, 1, 1},
      {"expand", [](TVScale* t, const double* d) { TVExpandLimits(t, d, d, nullptr, 2); }, 1, 1},
      {"set x", [](TVScale* t, const double*) { TVSetLimits(t, 1, 2, 0, 0, 0, 0); }, 2, 1},
      {"expand keeps a set axis", [](TVScale* t, const double* d) { TVExpandLimits(t, d, d, nullptr, 2); }, 2, 1},
      {"reset makes it automatic", [](TVScale* t, const double*) { TVResetLimits(t, false); }, 1, 1},
      {"expand", [](TVScale* t, const double* d) { TVExpandLimits(t, d, d, nullptr, 2); }, 1, 1},
      {"lock", [](TVScale* t, const double*) { TVLockScale(t); }, 3, 3},
      {"reset keeps locks", [](TVScale* t, const double*) { TVResetLimits(t, false); }, 3, 3},
      {"set is refused", [](TVScale* t, const double*) { TVSetLimits(t, 1, 2, 1, 2, 0, 0); }, 3, 3},
      {"block", [](TVScale* t, const double*) { TVBlockScale(t, true); }, 0x43, 0x43},
      {"unlock while blocked", [](TVScale* t, const double*) { TVUnlockScale(t); }, 0x43, 0x43},
      {"unblock", [](TVScale* t, const double*) { TVBlockScale(t, false); }, 3, 3},
      {"unlock", [](TVScale* t, const double*) { TVUnlockScale(t); }, 2, 2},
      {"locked limits", [](TVScale* t, const double*) { TVSetLockedLimits(t, 1, 2, 3, 3); }, 3, 2},
      {"init", [](TVScale* t, const double*) { TVInitScale(t); }, 0, 0},
      {"lock of an unmapped scale", [](TVScale* t, const double*) { TVLockScale(t); }, 0, 0},
  };
  for (const Step& step : steps) {
    step.op(&s, v);
    EXPECT_EQ(s.state[TV_AXIS_X], step.x) << step.what;
    EXPECT_EQ(s.state[TV_AXIS_Y], step.y) << step.what;
  }
  // Unlocking asks for the automatic zoom again.
  TVScale u = Fresh();
  u.camFlags = 0;
  TVUnlockScale(&u);
  EXPECT_EQ(u.camFlags, TV_CAM_AUTO_ZOOM);
}

// Fixed limits stay fixed and automatic ones automatic while a mouse gesture blocks the scale.
TEST(Scale, LimitsFixed) {
  TVScale s = Fresh();
  TVResetLimits(&s, true);
  const double v[2] = {0, 10};
  TVExpandLimits(&s, v, v, nullptr, 2);
  TVSetLimits(&s, 1, 2, 0, 0, 0, 0);
  EXPECT_TRUE(TVLimitsFixed(&s, TV_AXIS_X));
  EXPECT_FALSE(TVLimitsFixed(&s, TV_AXIS_Y));
  TVBlockScale(&s, true);
  EXPECT_TRUE(TVLimitsFixed(&s, TV_AXIS_X)) << "blocked, set by the program";
  EXPECT_FALSE(TVLimitsFixed(&s, TV_AXIS_Y)) << "blocked, automatic";
  TVBlockScale(&s, false);
  TVLockScale(&s);
  TVBlockScale(&s, true);
  EXPECT_TRUE(TVLimitsFixed(&s, TV_AXIS_Y)) << "blocked, locked";
  EXPECT_FALSE(TVLimitsFixed(nullptr, TV_AXIS_X));
}

TEST(Scale, LockedLimitsAndRanges) {
  TVScale s = Fresh();
  TVSetLockedLimits(&s, 2, 4, -1, 1);
  EXPECT_TRUE(TVGetLockedState(&s));
  EXPECT_TRUE(TVGetXLockedState(&s));
  double x0, x1, y0, y1;
  TVGetLockedLimits(&s, &x0, &x1, &y0, &y1);
  EXPECT_NEAR(x0, 2, kTol);
  EXPECT_NEAR(x1, 4, kTol);
  EXPECT_NEAR(y0, -1, kTol);  // at the drawable y1 edge
  EXPECT_NEAR(y1, 1, kTol);
  // A locked view survives a new window: the visible range stays.
  TVSetWindow(&s, 100, 600, 0, 300);
  TVXRange(&s, &x0, &x1);
  EXPECT_NEAR(x0, 2, kTol);
  EXPECT_NEAR(x1, 4, kTol);
  TVYRange(&s, &y0, &y1);
  EXPECT_NEAR(y0, -1, kTol);
  EXPECT_NEAR(y1, 1, kTol);
  // Not locked: zeros.
  TVScale f = Fresh();
  TVGetLockedLimits(&f, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y1, 0);
}

TEST(Scale, WindowsAndMargins) {
  TVScale s = Fresh();
  // Heights follow the window's direction.
  TVSetWindow(&s, 0, 800, 600, 0);
  EXPECT_LT(s.charHeight, 0);
  EXPECT_LT(s.titleHeight, 0);
  TVSetWindow(&s, 0, 800, 0, 600);
  EXPECT_GT(s.labelHeight, 0);
  // Margins in characters: top 1.5 x title 20 = 30; bottom 1.5 x max(char 20, label 20) = 30;
  // left 5 x 12 = 60; right 3 x 12 = 36.
  TVSetWindowMargins(&s, 5, 3, 1.5, 1.5, 0, 0);
  EXPECT_EQ(s.charSizeStale, 0);
  double x0, x1, y0, y1;
  TVGetDrawableWindow(&s, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 60);
  EXPECT_EQ(x1, 764);
  EXPECT_EQ(y0, 30);
  EXPECT_EQ(y1, 570);
  // Centred labels: bottom 1.5 x char 20 + 1.5 x label 24 = 66; left 5 x label 10 + 5 x char 12 = 110.
  TVSetScaleCharSize(&s, 12, 20, 10, 24, 20);
  TVSetCenteredLabels(&s, true);
  EXPECT_EQ(s.margins[4], 5);
  EXPECT_EQ(s.margins[5], 1.5);
  TVGetDrawableWindow(&s, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 110);
  EXPECT_EQ(y1, 534);
  // The alternate axis takes a right margin equal to the left one.
  TVSetAltScaleDisplay(&s, true);
  EXPECT_EQ(s.charSizeStale, 1);
  TVSetWindow(&s, 0, 800, 0, 600);
  TVGetDrawableWindow(&s, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x1, 690);
  // Without the margin option the drawable window is the outer one.
  TVSetGridOptions(&s, 0, TV_OPT_MARGIN);
  TVGetDrawableWindow(&s, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y1, 600);
  // A window 50 high with a top margin of 3 x 20 = 60: the margins are dropped.
  TVScale d = Fresh();
  TVSetWindowMargins(&d, 0, 0, 3, 0, 0, 0);
  TVSetWindow(&d, 0, 500, 0, 50);
  EXPECT_EQ(d.windowState, TV_WINDOW_MARGINS_DROPPED);
  TVGetDrawableWindow(&d, &x0, &x1, &y0, &y1);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 50);
  EXPECT_TRUE(TVScaleIsOriginAtTop(&d));
}

// An empty drawable window has zero factors; nothing converts back through them, and a locked view comes back
// from its limits when the window opens again.
TEST(Scale, EmptyWindow) {
  TVScale s = Fresh();
  TVSetLockedLimits(&s, 2, 4, 0, 1);
  TVSetWindow(&s, 10, 10, 0, 100);
  EXPECT_EQ(s.windowState, TV_WINDOW_EMPTY);
  EXPECT_EQ(s.xFactor, 0);
  EXPECT_EQ(s.yFactor, 0);
  double x = -7, y = -7;
  EXPECT_EQ(TVReverseScale(&s, &x, &y, 5, 5), 0);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(TVReverseDiffScale(&s, &x, &y, 5, 5), 0);
  double x0, x1;
  TVXRange(&s, &x0, &x1);
  EXPECT_EQ(x0, 2);
  EXPECT_EQ(x1, 4);
  TVSetWindow(&s, 0, 1000, 0, 1000);
  EXPECT_NEAR(s.xFactor, 500, kTol);
  EXPECT_NEAR(s.xOffset, -1000, kTol);
  TVXRange(&s, &x0, &x1);
  EXPECT_NEAR(x0, 2, kTol);
  EXPECT_NEAR(x1, 4, kTol);
}

// Data to pixels and back, in every mode, on random points.
TEST(Scale, ApplyReverseRoundTrip) {
  std::mt19937_64 rng(104);
  std::uniform_real_distribution<double> unit(0, 1);
  const int64_t kinds[] = {0, TV_KIND_LOG_X, TV_KIND_LOG_Y, TV_KIND_DB_X | TV_KIND_DB_Y, TV_KIND_EQUAL_UNITS,
                           TV_KIND_PIXEL_UNITS, TV_KIND_LOG_ALT};
  for (int64_t kind : kinds) {
    for (int trial = 0; trial < 50; ++trial) {
      TVScale s = Fresh();
      double w0 = unit(rng) * 300, h0 = unit(rng) * 300;
      bool flipped = trial % 2;
      TVSetWindow(&s, w0, w0 + 100 + unit(rng) * 900, flipped ? h0 + 500 : h0, flipped ? h0 : h0 + 500);
      TVSetScaleKind(&s, kind, ~int64_t(0));
      TVResetLimits(&s, true);
      bool alt = kind == TV_KIND_LOG_ALT;
      TVSetAltScale(&s, alt);
      TVSetAltScaleApply(&s, alt);
      double lo = 0.01 + unit(rng) * 10, hi = lo + 0.1 + unit(rng) * 1000;
      double data[2] = {lo, hi};
      TVExpandLimits(&s, data, data, nullptr, 2);
      if (trial % 3 == 0) TVSetLockedLimits(&s, lo, hi, lo, hi);
      for (int k = 0; k < 20; ++k) {
        double x = lo + unit(rng) * (hi - lo), y = lo + unit(rng) * (hi - lo);
        double px, py;
        TVApplyScale(&s, &x, &y, nullptr, 1, &px, &py, nullptr);
        double bx, by;
        ASSERT_EQ(TVReverseScale(&s, &bx, &by, px, py), TV_CONVERTED_X | TV_CONVERTED_Y);
        EXPECT_NEAR(bx, x, 1e-9 * (1 + std::fabs(x))) << kind;
        EXPECT_NEAR(by, y, 1e-9 * (1 + std::fabs(y))) << kind;
        double dx = 0.5 + unit(rng), dy = 0.5 + unit(rng), dpx, dpy;
        TVApplyDiffScale(&s, &dx, &dy, nullptr, 1, &dpx, &dpy);
        ASSERT_EQ(TVReverseDiffScale(&s, &bx, &by, dpx, dpy), TV_CONVERTED_X | TV_CONVERTED_Y);
        EXPECT_NEAR(bx, dx, 1e-9) << kind;
        EXPECT_NEAR(by, dy, 1e-9) << kind;
      }
    }
  }
}

// Conversion in place: the outputs may be the inputs.
TEST(Scale, ConvertsInPlace) {
  TVScale s = Fresh();
  TVSetScaleKind(&s, TV_KIND_LOG_X, TV_KIND_LOG_X);
  TVSetLockedLimits(&s, 1, 100, 0, 10);
  double x[3] = {1, -5, 100}, y[3] = {0, 5, 10};
  TVApplyScale(&s, x, y, nullptr, 3, x, y, nullptr);
  EXPECT_NEAR(x[0], 0, kTol);
  EXPECT_NEAR(x[1], 0, kTol);
  EXPECT_NEAR(x[2], 1000, kTol);
  EXPECT_NEAR(y[1], 500, kTol);
}

// The line x + 2 y = 4 in pixels: with px = 20 + 96 x and py = 980 - 96 y, a = 1/96, b = -2/96,
// c = 4 + 20/96 - 2 * 980/96.
TEST(Scale, LinesToPixels) {
  TVScale s = Fresh();
  TVResetLimits(&s, true);
  double v[2] = {0, 10};
  TVExpandLimits(&s, v, v, nullptr, 2);
  double a, b, c;
  TVApplyScaleToLine(&s, 1, 2, 4, &a, &b, &c);
  EXPECT_NEAR(a, 1.0 / 96, kTol);
  EXPECT_NEAR(b, -2.0 / 96, kTol);
  EXPECT_NEAR(c, 4 + 20.0 / 96 - 2 * 980.0 / 96, kTol);
  // Any point of the line satisfies the pixel line.
  double x = 2, y = 1, px = Px(s, x), py = Py(s, y);
  EXPECT_NEAR(a * px + b * py, c, 1e-9);
  TVApplyScaleToLine(&s, 0, 2, 10, &a, &b, &c);  // y = 5
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_NEAR(c, 500, kTol);
  TVApplyScaleToLine(&s, 4, 0, 10, &a, &b, &c);  // x = 2.5
  EXPECT_EQ(a, 1);
  EXPECT_NEAR(c, 260, kTol);
}

std::string Repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(Scale, TitleAndLabels) {
  const std::string dots = "\xE2\x80\xA6";
  TVScale s = Fresh();
  std::string long200(200, 't');
  TVSetScaleTitle(&s, long200.c_str(), -1);
  EXPECT_EQ(std::string(s.title, 128), std::string(125, 't') + dots);
  TVSetScaleTitle(&s, std::string(128, 't').c_str(), -1);
  EXPECT_EQ(std::string(s.title, 128), std::string(128, 't'));
  TVSetScaleTitle(&s, "Hi", -1);
  EXPECT_STREQ(s.title, "Hi");
  EXPECT_EQ(s.title[127], 0);
  TVSetScaleTitle(&s, nullptr, 0);
  EXPECT_EQ(s.title[0], 0);
  // 43 three-byte characters: 41 whole ones and the ellipsis fill 126 bytes, no character is cut.
  const std::string euros = Repeat("\xE2\x82\xAC", 43);
  TVSetScaleTitle(&s, euros.c_str(), -1);
  EXPECT_EQ(std::string(s.title, strnlen(s.title, 128)), euros.substr(0, 123) + dots);
  // The x, y and z titles share 125 bytes: all whole where they fit together; else the shorter ones whole while
  // within an equal share of what is left, the others shortened to share the rest, ending in an ellipsis, and
  // never cut inside a character. xl, yl, zl: the bytes kept of each title before its ellipsis, -1 for a whole one.
  struct Case {
    std::string x, y, z;
    int64_t xl, yl, zl;
  } cases[] = {
      {"time", "volts", "z", -1, -1, -1},
      {std::string(125, 'x'), "", "", -1, -1, -1},
      {std::string(200, 'x'), "y", "z", 120, -1, -1},
      {std::string(124, 'x'), "yy", "z", 119, -1, -1},
      {std::string(120, 'x'), "yy", "zzzzzz", 114, -1, -1},
      {"", "", "zz", -1, -1, -1},
      {std::string(90, 'x'), std::string(90, 'y'), "", 59, 60, -1},
      {std::string(90, 'x'), std::string(90, 'y'), std::string(90, 'z'), 38, 39, 39},
      {std::string(90, 'x'), std::string(20, 'y'), std::string(90, 'z'), 49, -1, 50},
      // 41 three-byte characters fill 123 bytes; a share of 120 keeps 39 of them and the ellipsis.
      {Repeat("\xE2\x82\xAC", 42), "\xC3\xA9\xC3\xA9", "z", 117, -1, -1},
      {std::string(124, 'x'), "\xC3\xA9\xC3\xA9", "z", 117, -1, -1},
      {std::string(121, 'x'), "y", "\xF0\x9D\x90\x80\xF0\x9D\x90\x80", 113, -1, -1},
      {"y", Repeat("\xF0\x9D\x90\x80", 40), Repeat("\xC3\xA9", 40), -1, 56, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x.size()) + " " + std::to_string(c.y.size()) + " " + std::to_string(c.z.size()));
    TVSetScaleLabels(&s, c.x.data(), int64_t(c.x.size()), c.y.data(), int64_t(c.y.size()), c.z.data(),
                     int64_t(c.z.size()));
    EXPECT_EQ(s.labels[127], 0);
    const char* read[3];
    int64_t lengths[3];
    TVGetScaleLabels(&s, &read[0], &lengths[0], &read[1], &lengths[1], &read[2], &lengths[2]);
    const std::string* whole[3] = {&c.x, &c.y, &c.z};
    const int64_t kept[3] = {c.xl, c.yl, c.zl};
    for (int i = 0; i < 3; ++i) {
      const std::string got(read[i], size_t(lengths[i]));
      EXPECT_EQ(got, kept[i] < 0 ? *whole[i] : whole[i]->substr(0, size_t(kept[i])) + dots) << "title " << i;
    }
  }
}

TEST(Scale, Options) {
  TVScale s = Fresh();
  EXPECT_EQ(TVGetGridOptions(&s), 0x1382D6B & ~0x80000 & ~0x100000);  // never mapped, no title
  EXPECT_EQ(TVGetGridEnabled(&s), TV_OPT_MARGIN);
  TVSetScaleTitle(&s, "T", -1);
  TVResetLimits(&s, true);
  double v[2] = {0, 1};
  TVExpandLimits(&s, v, v, nullptr, 2);
  EXPECT_EQ(TVGetGridOptions(&s), 0x1382D6B);
  TVSetGridEnabled(&s, 0xFFFFFF);
  EXPECT_EQ(TVGetGridEnabled(&s), 0xE70000 | 0x80084 | 0x100000 | 0x1000000);
  TVSet3dMode(&s, true);
  EXPECT_EQ(TVGetGridEnabled(&s) & 0x81084, 0x81084);
  TVInitGridOptions(&s, 5, 0x20000);
  EXPECT_EQ(s.displayOptions & TV_OPT_GRID_LEVEL, 0x20000);
  TVInitGridOptions(&s, 6, 0x40000);  // fixed now
  EXPECT_EQ(s.displayOptions & TV_OPT_GRID_LEVEL, 0x20000);
  EXPECT_EQ(s.offeredOptions, 6);
  // Scale options: the first call takes the kind, later ones keep the user's log choices.
  TVScale k = Fresh();
  TVInitScaleOptions(&k, TV_KIND_LOG_X, TV_KIND_LOG_Y);
  EXPECT_EQ(k.kind, TV_KIND_LOG_Y);
  EXPECT_TRUE(k.inited);
  k.kind = TV_KIND_LOG_X;
  TVInitScaleOptions(&k, TV_KIND_LOG_X, TV_KIND_LOG_Y | TV_KIND_EQUAL_UNITS);
  EXPECT_EQ(k.kind, TV_KIND_LOG_X | TV_KIND_LOG_Y | TV_KIND_EQUAL_UNITS);
  // Switching equal units on with a locked axis equalises at once.
  TVScale e = Fresh();
  e.inited = 1;
  TVSetWindow(&e, 0, 1000, 0, 500);
  TVSetLockedLimits(&e, 0, 10, 0, 10);
  TVInitScaleOptions(&e, 0, TV_KIND_EQUAL_UNITS);
  EXPECT_NEAR(std::fabs(e.xFactor), std::fabs(e.yFactor), kTol);
  EXPECT_NEAR(e.xFactor, 50, kTol);
}

TEST(Scale, CompareOffsetConstrain) {
  TVScale a = Fresh(), b = Fresh();
  TVSetLockedLimits(&a, 0, 10, 0, 10);
  TVSetWindow(&b, 0, 1000, 0, 1000);
  TVSetLockedLimits(&b, 0, 10.005, 0, 10);  // factors 0.05 % apart, offsets the same
  EXPECT_TRUE(TVCompareScales(&a, &b, false));
  TVSetLockedLimits(&b, 0, 10.02, 0, 10);
  EXPECT_FALSE(TVCompareScales(&a, &b, true));
  TVSetLockedLimits(&b, 0.0005, 10.0005, 0, 11);  // x offset 0.05 pixel away; y differs
  EXPECT_TRUE(TVCompareScales(&a, &b, true));
  EXPECT_FALSE(TVCompareScales(&a, &b, false));
  TVSetScaleKind(&b, TV_KIND_LOG_X, TV_KIND_LOG_X);
  EXPECT_FALSE(TVCompareScales(&a, &b, true));
  TVSetWindow(&b, 100, 1100, 50, 1050);
  double px = 10, py = 20;
  TVOffsetCoordChangeSc(&a, &b, &px, &py);
  EXPECT_EQ(px, 110);
  EXPECT_EQ(py, 70);
  double cx = -5, cy = 500;
  EXPECT_TRUE(TVConstrainClick(&a, &cx, &cy));
  EXPECT_EQ(cx, 0);
  EXPECT_FALSE(TVConstrainClick(&a, &cx, &cy));
}

TEST(Scale, Overview) {
  TVScale s = Fresh();
  double r[4];
  EXPECT_FALSE(TVGetScaleOverview(&s, &r[0], &r[1], &r[2], &r[3]));
  TVSetScaleOverview(&s, false, 1, 2, 3, 4);
  EXPECT_TRUE(TVGetScaleOverview(&s, &r[0], &r[1], &r[2], &r[3]));
  EXPECT_EQ(r[3], 4);
  TVLockScaleOverview(&s);  // not valid: no lock
  EXPECT_FALSE(TVGetOverviewLockedState(&s));
  s.valid = 1;
  TVLockScaleOverview(&s);
  TVSetScaleOverview(&s, false, 5, 6, 7, 8);
  TVGetScaleOverview(&s, &r[0], &r[1], &r[2], &r[3]);
  EXPECT_EQ(r[0], 1);
  TVSetScaleOverview(&s, true, 5, 6, 7, 8);
  TVGetScaleOverview(&s, &r[0], &r[1], &r[2], &r[3]);
  EXPECT_EQ(r[0], 5);
  TVUnlockScaleOverview(&s);
  EXPECT_EQ(s.overviewState, 2);
  TVSetScaleOverview(&s, false, 3, 3, 3, 3);
  EXPECT_FALSE(TVGetScaleOverview(&s, &r[0], &r[1], &r[2], &r[3]));
  EXPECT_EQ(s.overview[0], 0);
}

TEST(Scale, ResetKeepsWindowsAndSizes) {
  TVScale s = Fresh();
  TVSetWindow(&s, 10, 510, 20, 320);
  TVSetScaleCharSize(&s, 7, 9, 8, 11, 13);
  s.zoomFloorX = 0.5;
  s.zoomBaseX = 1;
  s.pressedId = 4;
  TVSetLockedLimits(&s, 0, 1, 0, 1);
  TVSetGridOptions(&s, 0, TV_OPT_LEGEND);
  TVResetScale(&s, false);
  EXPECT_EQ(s.outer[1], 510);
  EXPECT_EQ(s.charWidth, 7);
  EXPECT_EQ(s.zoomFloorX, 0.5);
  EXPECT_EQ(s.zoomBaseX, 0);
  EXPECT_EQ(s.pressedId, 4);
  EXPECT_EQ(s.state[0], 0);
  EXPECT_EQ(s.displayOptions & TV_OPT_LEGEND, 0);
  TVResetScale(&s, true);
  EXPECT_EQ(s.displayOptions, TV_OPT_INITIAL);
}

// A restored scale with a non-finite field or inverted limits is initialised.
TEST(Scale, RestoredScaleChecks) {
  struct Case {
    const char* what;
    void (*spoil)(TVScale*);
    bool kept;
  } cases[] = {
      {"as made", [](TVScale*) {}, true},
      {"empty limits", [](TVScale* s) { TVResetLimits(s, true); }, true},
      {"NaN factor", [](TVScale* s) { s->xFactor = NAN; }, false},
      {"infinite window", [](TVScale* s) { s->window[1] = INFINITY; }, false},
      {"NaN aspect", [](TVScale* s) { s->aspect[2] = NAN; }, false},
      {"inverted limits", [](TVScale* s) { s->lower[1] = 5, s->upper[1] = 4; }, false},
      {"NaN limit", [](TVScale* s) { s->lower[0] = NAN; }, false},
  };
  for (const Case& c : cases) {
    TVScale s = Fresh();
    TVSetWindow(&s, 0, 300, 0, 200);
    c.spoil(&s);
    EXPECT_EQ(TVCheckRestoredScale(&s), c.kept) << c.what;
    if (!c.kept) {
      EXPECT_EQ(s.window[1], 1000) << c.what;
    }
  }
}

}  // namespace
