// Zoom, shift, synchronised copies and overview drags. Fixtures map their limits exactly onto the drawable
// window (0 .. 1000 on both axes), so on the linear fixture pixel x = 100 x and pixel y = 1000 - 100 y; the
// expected values are worked out by hand in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "figures/tv_zoom.h"

namespace {

constexpr double kTol = 1e-9;

// Limits (x0 .. x1, y0 .. y1) mapped exactly and locked, as after a zoom.
TVScale Mapped(double x0, double x1, double y0, double y1, int64_t kind = 0) {
  TVScale s;
  TVInitScale(&s);
  TVSetScaleKind(&s, kind, ~int64_t{0});
  TVSetLockedLimits(&s, x0, x1, y0, y1);
  return s;
}

bool Same(const TVScale& a, const TVScale& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectLimits(const TVScale& s, int axis, double lo, double hi) {
  EXPECT_NEAR(s.lower[axis], lo, kTol * (1 + std::fabs(lo))) << "axis " << axis;
  EXPECT_NEAR(s.upper[axis], hi, kTol * (1 + std::fabs(hi))) << "axis " << axis;
}

// --- Zooms --------------------------------------------------------------------------------------------------

enum class Op { Rect, ZoomX, Out, XOut, Factor };

struct ZoomCase {
  const char* name;
  int64_t kind;
  double limits[4];  // x0, x1, y0, y1
  Op op;
  double args[4];
  double x[2], y[2];  // expected limits
};

const double kSqrt10 = 3.1622776601683795, kSqrt1000 = 31.622776601683793;

// On 1 .. 100 mapped logarithmically onto 0 .. 1000, the value 10 sits at pixel 500 (x) and at pixel 500
// (y, which runs from 1000 at the lower limit to 0).
const ZoomCase kZoomCases[] = {
    // A point rectangle at (500, 500) = data (5, 5): the ranges halve around it, (0 + 5) / 2 .. (10 + 5) / 2.
    {"click at the centre", 0, {0, 10, 0, 10}, Op::Rect, {500, 500, 500, 500}, {2.5, 7.5}, {2.5, 7.5}},
    // At (10, 10): (0 + 10) / 2 .. (10 + 10) / 2; the clicked corner stays in the corner.
    {"click at the edge", 0, {0, 10, 0, 10}, Op::Rect, {1000, 1000, 0, 0}, {5, 10}, {5, 10}},
    // sqrt(1 * 10) .. sqrt(100 * 10).
    {"log x click", TV_KIND_LOG_X, {1, 100, 0, 10}, Op::Rect, {500, 500, 500, 500}, {kSqrt10, kSqrt1000}, {2.5, 7.5}},
    {"dB x click", TV_KIND_DB_X, {1, 100, 0, 10}, Op::Rect, {500, 500, 500, 500}, {kSqrt10, kSqrt1000}, {2.5, 7.5}},
    {"log y click", TV_KIND_LOG_Y, {0, 10, 1, 100}, Op::Rect, {500, 500, 500, 500}, {2.5, 7.5}, {kSqrt10, kSqrt1000}},
    {"dB y click", TV_KIND_DB_Y, {0, 10, 1, 100}, Op::Rect, {500, 500, 500, 500}, {2.5, 7.5}, {kSqrt10, kSqrt1000}},
    // 10 pixels wide: 10 * 50 = 500 < 1000, a click at its centre (500, 500).
    {"10-pixel rectangle is a click", 0, {0, 10, 0, 10}, Op::Rect, {495, 505, 300, 700}, {2.5, 7.5}, {2.5, 7.5}},
    // 20 pixels wide: 20 * 50 = 1000, a rectangle: x 4.9 .. 5.1; pixel y 300 and 700 are y 7 and 3.
    {"20-pixel rectangle", 0, {0, 10, 0, 10}, Op::Rect, {490, 510, 300, 700}, {4.9, 5.1}, {3, 7}},
    {"rectangle corners in any order", 0, {0, 10, 0, 10}, Op::Rect, {510, 490, 700, 300}, {4.9, 5.1}, {3, 7}},
    // Wide but 10 pixels high: still a click at its centre (500, 500).
    {"flat rectangle is a click", 0, {0, 10, 0, 10}, Op::Rect, {100, 900, 495, 505}, {2.5, 7.5}, {2.5, 7.5}},
    // Around (0, 0): 2 * 0 - 0 .. 2 * 10 - 0 on both axes.
    {"zoom out around 0", 0, {0, 10, 0, 10}, Op::Out, {0, 1000}, {0, 20}, {0, 20}},
    // Around (5, 5): 2 * 0 - 5 .. 2 * 10 - 5.
    {"zoom out around the centre", 0, {0, 10, 0, 10}, Op::Out, {500, 500}, {-5, 15}, {-5, 15}},
    // Log: 1^2 / 10 .. 100^2 / 10.
    {"log x zoom out", TV_KIND_LOG_X, {1, 100, 0, 10}, Op::Out, {500, 500}, {0.1, 1000}, {-5, 15}},
    // x alone; y keeps its locked limits.
    {"x click", 0, {0, 10, 0, 10}, Op::ZoomX, {500, 500}, {2.5, 7.5}, {0, 10}},
    {"x interval", 0, {0, 10, 0, 10}, Op::ZoomX, {400, 200}, {2, 4}, {0, 10}},
    // 19 pixels: 19 * 50 = 950 < 1000, a click at 500; 20 pixels: 1000 is not above 1000, an interval.
    {"19-pixel x interval is a click", 0, {0, 10, 0, 10}, Op::ZoomX, {490.5, 509.5}, {2.5, 7.5}, {0, 10}},
    {"20-pixel x interval", 0, {0, 10, 0, 10}, Op::ZoomX, {490, 510}, {4.9, 5.1}, {0, 10}},
    {"x zoom out around 0", 0, {0, 10, 0, 10}, Op::XOut, {0}, {0, 20}, {0, 10}},
    {"log x-only zoom out", TV_KIND_LOG_X, {1, 100, 0, 10}, Op::XOut, {500}, {0.1, 1000}, {0, 10}},
    // Factor 2 around (5, 5): (0 - 5) / 2 + 5 .. (10 - 5) / 2 + 5; factor 1/2 doubles.
    {"factor 2", 0, {0, 10, 0, 10}, Op::Factor, {500, 500, 2}, {2.5, 7.5}, {2.5, 7.5}},
    {"factor 1/2", 0, {0, 10, 0, 10}, Op::Factor, {500, 500, 0.5}, {-5, 15}, {-5, 15}},
    // Around (2, 8): (0 - 2) / 4 + 2 .. (10 - 2) / 4 + 2 = 1.5 .. 4; y (0 - 8) / 4 + 8 .. (10 - 8) / 4 + 8.
    {"factor 4 off centre", 0, {0, 10, 0, 10}, Op::Factor, {200, 200, 4}, {1.5, 4}, {6, 8.5}},
    // Log: exp((ln 1 - ln 10) / 2 + ln 10) = sqrt(10), exp((ln 100 - ln 10) / 2 + ln 10) = sqrt(1000).
    {"log factor 2", TV_KIND_LOG_X | TV_KIND_LOG_Y, {1, 100, 1, 100}, Op::Factor, {500, 500, 2},
     {kSqrt10, kSqrt1000}, {kSqrt10, kSqrt1000}},
};

void RunZoom(TVScale* s, Op op, const double* a) {
  switch (op) {
    case Op::Rect: TVZoomRect(s, a[0], a[1], a[2], a[3]); break;
    case Op::ZoomX: TVZoomX(s, a[0], a[1]); break;
    case Op::Out: TVZoomOut(s, a[0], a[1]); break;
    case Op::XOut: TVZoomXOut(s, a[0]); break;
    case Op::Factor: TVZoomFactor(s, a[0], a[1], a[2]); break;
  }
}

TEST(Zoom, CaseTable) {
  for (const ZoomCase& c : kZoomCases) {
    SCOPED_TRACE(c.name);
    TVScale s = Mapped(c.limits[0], c.limits[1], c.limits[2], c.limits[3], c.kind);
    RunZoom(&s, c.op, c.args);
    ExpectLimits(s, TV_AXIS_X, c.x[0], c.x[1]);
    ExpectLimits(s, TV_AXIS_Y, c.y[0], c.y[1]);
    EXPECT_EQ(s.state[TV_AXIS_X], TV_LIMITS_LOCKED);
    EXPECT_EQ(s.state[TV_AXIS_Y], TV_LIMITS_LOCKED);
    // The new limits fill the drawable window exactly.
    double v0, v1;
    TVXRange(&s, &v0, &v1);
    EXPECT_NEAR(v0, c.x[0], 1e-9 * (1 + std::fabs(c.x[0])));
    EXPECT_NEAR(v1, c.x[1], 1e-9 * (1 + std::fabs(c.x[1])));
  }
}

// A click keeps the clicked data value at its pixel.
TEST(Zoom, ClickedPointStays) {
  for (int64_t kind : {int64_t{0}, int64_t{TV_KIND_LOG_X | TV_KIND_LOG_Y}}) {
    TVScale s = Mapped(1, 100, 1, 100, kind);
    double x, y;
    TVReverseScale(&s, &x, &y, 137, 811);
    TVZoomRect(&s, 137, 137, 811, 811);
    double px, py;
    TVApplyScale(&s, &x, &y, nullptr, 1, &px, &py, nullptr);
    EXPECT_NEAR(px, 137, 1e-9);
    EXPECT_NEAR(py, 811, 1e-9);
    TVZoomOut(&s, 137, 811);
    TVApplyScale(&s, &x, &y, nullptr, 1, &px, &py, nullptr);
    EXPECT_NEAR(px, 137, 1e-9);
    EXPECT_NEAR(py, 811, 1e-9);
  }
}

// Automatic limits (state 1) with the 2 % margins: a zoom locks them and maps them without margins.
TEST(Zoom, LocksAutomaticLimits) {
  TVScale s;
  TVInitScale(&s);
  TVResetLimits(&s, true);
  double v[2] = {0, 10};
  TVExpandLimits(&s, v, v, nullptr, 2);
  ASSERT_EQ(s.state[TV_AXIS_X], TV_LIMITS_AUTO);
  // Window 0 .. 1000 shows -10/48 .. 10 + 10/48 (factor 96, offset 20); pixels 200 .. 800 are (200 - 20) / 96
  // = 1.875 .. (800 - 20) / 96 = 8.125.
  TVZoomX(&s, 200, 800);
  ExpectLimits(s, TV_AXIS_X, 1.875, 8.125);
  EXPECT_EQ(s.state[TV_AXIS_X], TV_LIMITS_LOCKED);
  EXPECT_NEAR(s.xFactor, 1000 / 6.25, kTol);
  EXPECT_EQ(s.state[TV_AXIS_Y], TV_LIMITS_AUTO);
  TVUnlockScale(&s);
  EXPECT_EQ(s.state[TV_AXIS_X], TV_LIMITS_SET);
}

// Requests that are not allowed change nothing at all.
TEST(Zoom, RefusedRequestsChangeNothing) {
  TVScale fresh;
  TVInitScale(&fresh);
  TVScale s = fresh;
  // Never mapped: rectangles, clicks, zoom out, factors and shifts are ignored.
  TVZoomRect(&s, 100, 900, 100, 900);
  TVZoomRect(&s, 500, 500, 500, 500);
  TVZoomX(&s, 100, 900);
  TVZoomOut(&s, 500, 500);
  TVZoomXOut(&s, 500);
  TVZoomFactor(&s, 500, 500, 2);
  TVShiftScale(&s, 10, 10);
  TVShiftScaleX(&s, 10);
  EXPECT_TRUE(Same(s, fresh));

  const double nan = NAN, inf = INFINITY;
  TVScale m = Mapped(0, 10, 0, 10);
  TVScale before = m;
  TVZoomRect(&m, nan, 500, 500, 500);
  TVZoomRect(&m, 0, inf, 0, 1000);
  TVZoomX(&m, nan, nan);
  TVZoomOut(&m, 500, nan);
  TVZoomXOut(&m, inf);
  TVZoomFactor(&m, 500, 500, 0);
  TVZoomFactor(&m, 500, 500, -2);
  TVZoomFactor(&m, 500, 500, nan);
  TVZoomFactor(&m, 500, 500, inf);
  TVShiftScale(&m, nan, 0);
  TVShiftScaleX(&m, inf);
  EXPECT_TRUE(Same(m, before));
  // A factor so large that the range collapses to one value leaves the limits alone.
  TVZoomFactor(&m, 500, 500, 1e300);
  EXPECT_TRUE(Same(m, before));
}

// --- Zoom limits ----------------------------------------------------------------------------------------

// Base 0 .. 10: floor 0.5, ceiling 200. Zoom in is refused once 0.5 >= 0.99 r, r <= 0.50505; zoom out once
// 200 <= 1.01 r, r >= 198.0198.
TEST(ZoomLimits, Thresholds) {
  struct Case {
    double range;
    bool in, out;
  };
  const Case cases[] = {
      {10, true, true}, {0.506, true, true}, {0.505, false, true}, {0.3, false, true},
      {198, true, true}, {198.1, true, false}, {400, true, false},
  };
  TVScale s = Mapped(0, 10, 0, 10);
  ASSERT_TRUE(TVCheckZoom(&s, true));
  EXPECT_TRUE(s.zoomBaseX && s.zoomBaseY);
  EXPECT_NEAR(s.zoomFloorX, 0.5, kTol);
  EXPECT_NEAR(s.zoomCeilingY, 200, kTol);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    // Locked limits keep the base; each axis alone, then both.
    TVSetLockedLimits(&s, 0, c.range, 0, 10);
    EXPECT_EQ(TVCheckZoom(&s, true), c.in);
    EXPECT_EQ(TVCheckZoom(&s, false), c.out);
    EXPECT_EQ(TVCheckZoomX(&s, true), c.in);
    EXPECT_EQ(TVCheckZoomX(&s, false), c.out);
    TVSetLockedLimits(&s, 0, 10, 0, c.range);
    EXPECT_EQ(TVCheckZoom(&s, true), c.in);
    EXPECT_EQ(TVCheckZoom(&s, false), c.out);
    EXPECT_TRUE(TVCheckZoomX(&s, true));
  }
  EXPECT_NEAR(s.zoomFloorX, 0.5, kTol);  // recorded once
}

// Click zooms from 0 .. 10 halve the range while it is above 0.505: 10, 5, 2.5, 1.25, 0.625, 0.3125 (the last
// one allowed ends below the floor). Zoom outs double it while below 198: 10, ..., 160, 320.
TEST(ZoomLimits, RepeatedZoomsStop) {
  TVScale s = Mapped(0, 10, 0, 10);
  for (int i = 0; i < 10; ++i) TVZoomRect(&s, 500, 500, 500, 500);
  EXPECT_NEAR(s.upper[0] - s.lower[0], 0.3125, kTol);
  EXPECT_NEAR(s.upper[1] - s.lower[1], 0.3125, kTol);
  TVScale t = Mapped(0, 10, 0, 10);
  for (int i = 0; i < 10; ++i) TVZoomOut(&t, 500, 500);
  EXPECT_NEAR(t.upper[0] - t.lower[0], 320, 1e-6);
  TVScale u = Mapped(0, 10, 0, 10);
  for (int i = 0; i < 10; ++i) TVZoomX(&u, 500, 500);
  EXPECT_NEAR(u.upper[0] - u.lower[0], 0.3125, kTol);
  EXPECT_NEAR(u.upper[1] - u.lower[1], 10, kTol);
  for (int i = 0; i < 20; ++i) TVZoomXOut(&u, 500);
  EXPECT_NEAR(u.upper[0] - u.lower[0], 320, 1e-6);
}

TEST(ZoomLimits, BaseRecording) {
  // Only an axis with limits records a base.
  TVScale s = Mapped(0, 10, 0, 0);
  ASSERT_EQ(s.state[TV_AXIS_Y], TV_LIMITS_EMPTY);
  TVCheckZoom(&s, true);
  EXPECT_TRUE(s.zoomBaseX);
  EXPECT_FALSE(s.zoomBaseY);

  // Limits of one value: the visible values at the window edges give the range. One point 5 shows 4 .. 6
  // between pixels 20 and 980 (factor 480), so the window holds 1000 / 480 data units.
  TVScale p;
  TVInitScale(&p);
  TVResetLimits(&p, true);
  double five = 5;
  TVExpandLimits(&p, &five, &five, nullptr, 1);
  TVCheckZoom(&p, true);
  EXPECT_NEAR(p.zoomFloorX, 0.05 * 1000 / 480, kTol);
  EXPECT_NEAR(p.zoomCeilingY, 20 * 1000 / 480.0, kTol);

  // Program limits record the base again.
  TVScale q = Mapped(0, 10, 0, 10);
  TVCheckZoom(&q, true);
  TVUnlockScale(&q);
  TVSetLimits(&q, 0, 100, 0, 0, 0, 0);
  EXPECT_FALSE(q.zoomBaseX);
  EXPECT_TRUE(q.zoomBaseY);
  TVCheckZoomX(&q, true);
  EXPECT_NEAR(q.zoomFloorX, 5, kTol);
  // Reset clears both flags and keeps the values.
  TVResetScale(&q, false);
  EXPECT_FALSE(q.zoomBaseX || q.zoomBaseY);
  EXPECT_NEAR(q.zoomFloorX, 5, kTol);
}

// --- 3-D ----------------------------------------------------------------------------------------------------

TEST(Zoom, CameraZoomIn3d) {
  TVScale s;
  TVInitScale(&s);
  TVSet3dMode(&s, true);
  TVSetLockedLimits3d(&s, 0, 10, 0, 10, 0, 10);
  ASSERT_TRUE(s.valid);
  TVScale expected = s;
  TVCamZoom(&expected, 2);
  TVZoomRect(&s, 500, 500, 500, 500);
  EXPECT_DOUBLE_EQ(s.camZoom, 2);
  EXPECT_EQ(s.camFlags & TV_CAM_AUTO_ZOOM, 0);
  // The projection is the camera's, not a 2-D mapping of x and y (z is locked here).
  EXPECT_DOUBLE_EQ(s.xFactor, expected.xFactor);
  EXPECT_DOUBLE_EQ(s.yOffset, expected.yOffset);
  ExpectLimits(s, TV_AXIS_X, 0, 10);
  EXPECT_EQ(s.state[TV_AXIS_X], TV_LIMITS_LOCKED);
  // A real rectangle leaves the camera alone.
  TVZoomRect(&s, 100, 900, 100, 900);
  EXPECT_DOUBLE_EQ(s.camZoom, 2);
  TVZoomOut(&s, 500, 500);
  TVZoomOut(&s, 500, 500);
  EXPECT_DOUBLE_EQ(s.camZoom, 0.5);
  TVCamZoom(&s, 3);
  EXPECT_DOUBLE_EQ(s.camZoom, 1.5);
}

// --- Shifts ---------------------------------------------------------------------------------------------

TEST(Shift, WorkedExamples) {
  // Linear 0 .. 10 (x factor 100, y factor -100) by (+50, +50) pixels: x moves by -0.5, y by +0.5.
  TVScale s = Mapped(0, 10, 0, 10);
  double xOffset = s.xOffset, xFactor = s.xFactor;
  TVShiftScale(&s, 50, 50);
  ExpectLimits(s, TV_AXIS_X, -0.5, 9.5);
  ExpectLimits(s, TV_AXIS_Y, 0.5, 10.5);
  EXPECT_DOUBLE_EQ(s.xOffset, xOffset + 50);
  EXPECT_DOUBLE_EQ(s.xFactor, xFactor);
  // The empty alternate axis stays empty.
  EXPECT_EQ(s.state[TV_AXIS_ALT], TV_LIMITS_EMPTY);
  EXPECT_EQ(s.lower[TV_AXIS_ALT], TV_EMPTY_LOWER);

  // Log 1 .. 10 with x factor 100 by 100 pixels: multiplied by exp(-1).
  TVScale l = Mapped(1, 10, 0, 10, TV_KIND_LOG_X);
  l.xFactor = 100;  // as in a 100 * ln(10) pixel window
  TVShiftScaleX(&l, 100);
  ExpectLimits(l, TV_AXIS_X, std::exp(-1.0), 10 * std::exp(-1.0));
  ExpectLimits(l, TV_AXIS_Y, 0, 10);

  // The alternate axis 0 .. 100 (factor -10) moves through its own factor: +50 pixels are +5.
  TVScale a = Mapped(0, 10, 0, 10);
  TVSetAltScale(&a, true);
  TVSetLockedLimits(&a, 0, 10, 0, 100);
  TVSetAltScale(&a, false);
  TVShiftScale(&a, 0, 50);
  ExpectLimits(a, TV_AXIS_ALT, 5, 105);
  ExpectLimits(a, TV_AXIS_Y, 0.5, 10.5);
  EXPECT_EQ(a.state[TV_AXIS_ALT], TV_LIMITS_LOCKED);
}

TEST(Shift, XAloneUnlessUnitsAreTied) {
  TVScale s = Mapped(0, 10, 0, 10);
  TVUnlockScale(&s);
  TVShiftScaleX(&s, -100);
  ExpectLimits(s, TV_AXIS_X, 1, 11);
  EXPECT_EQ(s.state[TV_AXIS_X], TV_LIMITS_LOCKED);
  EXPECT_EQ(s.state[TV_AXIS_Y], TV_LIMITS_SET);
  // Equal units: the whole view moves (here only along x), and y is locked with it.
  TVScale e = Mapped(0, 10, 0, 10, TV_KIND_EQUAL_UNITS);
  TVUnlockScale(&e);
  TVShiftScaleX(&e, -100);
  ExpectLimits(e, TV_AXIS_X, 1, 11);
  ExpectLimits(e, TV_AXIS_Y, 0, 10);
  EXPECT_EQ(e.state[TV_AXIS_Y], TV_LIMITS_LOCKED);
}

// Property: shifting by +d then -d pixels restores limits and offsets; after each shift the limits keep their
// pixel positions and every data value has moved by d pixels (the view moved without rescaling).
TEST(Shift, RoundTripProperty) {
  std::mt19937_64 rng(118);
  std::uniform_real_distribution<double> pixels(-800, 800), lin(-1e3, 1e3), decades(-5, 5);
  const int64_t kinds[] = {0, TV_KIND_LOG_X | TV_KIND_LOG_Y, TV_KIND_DB_X | TV_KIND_DB_Y,
                           TV_KIND_LOG_X | TV_KIND_DB_Y, TV_KIND_EQUAL_UNITS};
  auto pair = [&](bool log, double* lo, double* hi) {
    if (log) {
      *lo = std::pow(10, decades(rng));
      *hi = *lo * std::pow(10, 0.01 + std::fabs(decades(rng)));
    } else {
      *lo = lin(rng);
      *hi = *lo + 1e-3 + std::fabs(lin(rng));
    }
  };
  auto pixelsOf = [](const TVScale& s, double x, double y, double* px, double* py) {
    TVApplyScale(&s, &x, &y, nullptr, 1, px, py, nullptr);
  };
  for (int64_t kind : kinds) {
    SCOPED_TRACE(kind);
    for (int trial = 0; trial < 200; ++trial) {
      double x0, x1, y0, y1;
      pair(kind & (TV_KIND_LOG_X | TV_KIND_DB_X), &x0, &x1);
      pair(kind & (TV_KIND_LOG_Y | TV_KIND_DB_Y), &y0, &y1);
      TVScale s = Mapped(x0, x1, y0, y1, kind);
      const TVScale start = s;
      double dx = pixels(rng), dy = pixels(rng);
      double vx, vy, p0x, p0y, q0x, q0y;
      TVReverseScale(&s, &vx, &vy, 300, 700);
      pixelsOf(s, x0, y0, &p0x, &p0y);
      TVShiftScale(&s, dx, dy);
      double px, py, q1x, q1y;
      pixelsOf(s, vx, vy, &px, &py);
      EXPECT_NEAR(px, 300 + dx, 1e-6);
      EXPECT_NEAR(py, 700 + dy, 1e-6);
      pixelsOf(s, s.lower[0], s.lower[1], &q0x, &q0y);
      EXPECT_NEAR(q0x, p0x, 1e-6);
      EXPECT_NEAR(q0y, p0y, 1e-6);
      TVShiftScale(&s, -dx, -dy);
      pixelsOf(s, vx, vy, &q1x, &q1y);
      EXPECT_NEAR(q1x, 300, 1e-6);
      EXPECT_NEAR(q1y, 700, 1e-6);
      for (int a : {TV_AXIS_X, TV_AXIS_Y}) {
        double span = start.upper[a] - start.lower[a];
        EXPECT_NEAR(s.lower[a], start.lower[a], 1e-12 * (std::fabs(start.lower[a]) + span));
        EXPECT_NEAR(s.upper[a], start.upper[a], 1e-12 * (std::fabs(start.upper[a]) + span));
      }
      EXPECT_NEAR(s.xOffset, start.xOffset, 1e-9 * (1 + std::fabs(start.xOffset)));
      EXPECT_NEAR(s.yOffset, start.yOffset, 1e-9 * (1 + std::fabs(start.yOffset)));
      EXPECT_EQ(s.xFactor, start.xFactor);
      EXPECT_EQ(s.yFactor, start.yFactor);
    }
  }
}

// --- Synchronised subplots --------------------------------------------------------------------------------

struct CopyKind {
  const char* name;
  bool x, y;
};
const CopyKind kCopyKinds[] = {{"x", true, false}, {"y", false, true}, {"xy", true, true}};

TEST(CopyScale, CopiesExactlyTheNamedRanges) {
  for (const CopyKind& k : kCopyKinds) {
    SCOPED_TRACE(k.name);
    // The source shows program limits with margins: 0 .. 10 with factor 96 and offset 20 on x, so the
    // window holds -20 / 96 .. 980 / 96; y likewise.
    TVScale src;
    TVInitScale(&src);
    TVSetLimits(&src, 0, 10, 0, 10, 0, 0);
    ASSERT_EQ(src.state[TV_AXIS_X], TV_LIMITS_SET);
    TVScale dst = Mapped(20, 30, 40, 50);
    TVUnlockScale(&dst);
    TVCopyScale(&dst, &src, k.x, k.y);
    if (k.x) {
      ExpectLimits(dst, TV_AXIS_X, -20 / 96.0, 980 / 96.0);
      EXPECT_EQ(dst.state[TV_AXIS_X], TV_LIMITS_LOCKED);
    } else {
      ExpectLimits(dst, TV_AXIS_X, 20, 30);
      EXPECT_EQ(dst.state[TV_AXIS_X], TV_LIMITS_SET);
    }
    if (k.y) {
      ExpectLimits(dst, TV_AXIS_Y, -20 / 96.0, 980 / 96.0);
      EXPECT_EQ(dst.state[TV_AXIS_Y], TV_LIMITS_LOCKED);
    } else {
      ExpectLimits(dst, TV_AXIS_Y, 40, 50);
      EXPECT_EQ(dst.state[TV_AXIS_Y], TV_LIMITS_SET);
    }
    // Both show the same x (y) values at the same pixels.
    double a0, a1, b0, b1;
    TVXRange(&src, &a0, &a1);
    TVXRange(&dst, &b0, &b1);
    if (k.x) {
      EXPECT_NEAR(b0, a0, kTol);
    }
    TVYRange(&src, &a0, &a1);
    TVYRange(&dst, &b0, &b1);
    if (k.y) {
      EXPECT_NEAR(b1, a1, kTol);
    }
  }
}

TEST(CopyScale, WhatIsNotCopied) {
  TVScale dst = Mapped(20, 30, 40, 50);
  const TVScale before = dst;
  // Automatic limits (state 1) on both axes: nothing.
  TVScale autoSrc;
  TVInitScale(&autoSrc);
  TVResetLimits(&autoSrc, true);
  double v[2] = {0, 10};
  TVExpandLimits(&autoSrc, v, v, nullptr, 2);
  TVCopyScale(&dst, &autoSrc, true, true);
  EXPECT_TRUE(Same(dst, before));
  // Automatic x, locked y: only y.
  autoSrc.state[TV_AXIS_Y] = TV_LIMITS_LOCKED;
  TVCopyScale(&dst, &autoSrc, true, true);
  ExpectLimits(dst, TV_AXIS_X, 20, 30);
  EXPECT_NE(dst.lower[1], 40);
  // A 3-D source: nothing.
  TVScale dst2 = before;
  TVScale src3d = Mapped(0, 10, 0, 10);
  TVSet3dMode(&src3d, true);
  TVCopyScale(&dst2, &src3d, true, true);
  EXPECT_TRUE(Same(dst2, before));
}

TEST(CopyScale, Overviews) {
  // A source with a user-set overview rectangle gives its rectangle.
  TVScale src = Mapped(0, 10, 0, 10);
  TVSetScaleOverview(&src, true, 2, 4, 6, 8);
  TVScale dst = Mapped(20, 30, 40, 50);
  TVCopyScale(&dst, &src, true, false);
  EXPECT_EQ(src.overviewState, 0);  // not set by anyone: state 0 copies nothing
  ExpectLimits(dst, TV_AXIS_X, 20, 30);
  src.overviewState = TV_LIMITS_LOCKED;
  TVCopyScale(&dst, &src, true, true);
  ExpectLimits(dst, TV_AXIS_X, 2, 4);
  ExpectLimits(dst, TV_AXIS_Y, 6, 8);
  // A flat rectangle in x falls back to the visible x range and the x state.
  TVSetScaleOverview(&src, true, 5, 5, 6, 7);
  TVCopyScale(&dst, &src, true, true);
  ExpectLimits(dst, TV_AXIS_X, 0, 10);
  ExpectLimits(dst, TV_AXIS_Y, 6, 7);

  // A destination showing an overview takes the view as its rectangle and keeps its limits.
  TVScale view = Mapped(3, 5, 1, 2);
  TVScale over = Mapped(0, 10, 0, 10);
  TVSetScaleOverview(&over, true, 0, 1, 0, 1);
  TVCopyScale(&over, &view, true, false);
  EXPECT_NEAR(over.overview[0], 3, kTol);
  EXPECT_NEAR(over.overview[1], 5, kTol);
  EXPECT_EQ(over.overview[2], 0);
  EXPECT_EQ(over.overview[3], 1);
  EXPECT_EQ(over.overviewState, TV_LIMITS_LOCKED);
  ExpectLimits(over, TV_AXIS_X, 0, 10);
}

// --- Overview drag ----------------------------------------------------------------------------------------

// Overview x 2 .. 6, y 3 .. 5 on the linear fixture: pixels x 200 .. 600, y 700 (y0) .. 500 (y1); pixel y
// grows downwards. Click distance 10.
struct DragCase {
  const char* name;
  int64_t kind, parts;
  double last[2], pointer[2];
  double expected[4];  // x0, x1, y0, y1
  double advance[2];
};

const DragCase kDragCases[] = {
    // Without equal units.
    // All parts by (50, 50) pixels: x +0.5, y -0.5.
    {"move", 0, 15, {400, 600}, {450, 650}, {2.5, 6.5, 2.5, 4.5}, {50, 50}},
    // The pointer is clamped to the window (x 1000): +600 pixels.
    {"move clamped", 0, 15, {400, 600}, {2000, 600}, {8, 12, 3, 5}, {600, 0}},
    // x0 by 700 stops at 400 - 10 = 390 (pixel 590, x 5.9): the rectangle is 10 pixels wide.
    {"x0 stops at the click distance", 0, 1, {200, 600}, {900, 600}, {5.9, 6, 3, 5}, {390, 0}},
    // x1 by -600 stops at 10 - 400 = -390 (pixel 210).
    {"x1 stops at the click distance", 0, 2, {600, 600}, {0, 600}, {2, 2.1, 3, 5}, {-390, 0}},
    // y0 (pixel 700) up by 600 stops at (500 - 700) + 10 = -190 (pixel 510, y 4.9).
    {"y0 stops at the click distance", 0, 4, {400, 700}, {400, 100}, {2, 6, 4.9, 5}, {0, -190}},
    // y1 (pixel 500) down by 500 stops at -10 + 200 = 190 (pixel 690, y 3.1).
    {"y1 stops at the click distance", 0, 8, {400, 500}, {400, 1000}, {2, 6, 3, 3.1}, {0, 190}},
    // A free corner: each edge alone, x0 +50 (2.5), y0 +100 pixels (2).
    {"corner", 0, 5, {200, 700}, {250, 800}, {2.5, 6, 2, 5}, {50, 100}},
    {"x edges", 0, 3, {200, 700}, {250, 800}, {2.5, 6.5, 3, 5}, {50, 100}},
    // With equal units (aspect r = 2 / 4 = 0.5, s = -1).
    // x0 by d = 100 (x 3); y0 by r s d / 2 = -25 (pixel 675, y 3.25), y1 by +25 (pixel 525, y 4.75).
    {"eq x0", TV_KIND_EQUAL_UNITS, 1, {200, 600}, {300, 650}, {3, 6, 3.25, 4.75}, {100, 50}},
    // x1 by -100 (x 5); y0 by -r s d / 2 = -25, y1 by r s d / 2 = +25.
    {"eq x1", TV_KIND_EQUAL_UNITS, 2, {600, 600}, {500, 600}, {2, 5, 3.25, 4.75}, {-100, 0}},
    // y0 by e = -50 (y 3.5); x0 by e / (2 r s) = +50 (2.5), x1 by -50 (5.5).
    {"eq y0", TV_KIND_EQUAL_UNITS, 4, {400, 700}, {430, 650}, {2.5, 5.5, 3.5, 5}, {30, -50}},
    // y1 by e = +50 (y 4.5); x0 by -e / (2 r s) = +50, x1 by e / (2 r s) = -50.
    {"eq y1", TV_KIND_EQUAL_UNITS, 8, {400, 500}, {400, 550}, {2.5, 5.5, 3, 4.5}, {0, 50}},
    // b = (40 + s (-60) / r) / 2 = 80: x0 +80 (2.8); y0 by r s b = -40 (pixel 660, 3.4); lastY by -40.
    {"eq corner 5", TV_KIND_EQUAL_UNITS, 5, {200, 700}, {240, 640}, {2.8, 6, 3.4, 5}, {80, -40}},
    // b = (-40 - s (-60) / r) / 2 = -80: x1 -80 (5.2); y0 by -r s b = -40 (3.4); lastY by dy.
    {"eq corner 6", TV_KIND_EQUAL_UNITS, 6, {600, 700}, {560, 640}, {2, 5.2, 3.4, 5}, {-80, -60}},
    // b = (40 - s 60 / r) / 2 = 80: x0 +80 (2.8); y1 by -r s b = +40 (pixel 540, 4.6).
    {"eq corner 9", TV_KIND_EQUAL_UNITS, 9, {200, 500}, {240, 560}, {2.8, 6, 3, 4.6}, {80, 60}},
    // b = (-40 + s 60 / r) / 2 = -80: x1 -80 (5.2); y1 by r s b = +40 (4.6).
    {"eq corner 10", TV_KIND_EQUAL_UNITS, 10, {600, 500}, {560, 560}, {2, 5.2, 3, 4.6}, {-80, 60}},
    // Other masks move with the pointer: x +1, y -1.
    {"eq move", TV_KIND_EQUAL_UNITS, 15, {400, 600}, {500, 700}, {3, 7, 2, 4}, {100, 100}},
    // r <= 1: the height (200 - r d) stops at 10: d = 380 (x0 pixel 580); y0, y1 by -95, +95 (3.95, 4.05).
    {"eq x0 stops at the click distance", TV_KIND_EQUAL_UNITS, 1, {200, 600}, {700, 600}, {5.8, 6, 3.95, 4.05},
     {380, 0}},
};

TEST(OverviewDrag, CaseTable) {
  for (const DragCase& c : kDragCases) {
    SCOPED_TRACE(c.name);
    TVScale s = Mapped(0, 10, 0, 10, c.kind);
    TVSetScaleOverview(&s, true, 2, 6, 3, 5);
    double lastX = c.last[0], lastY = c.last[1];
    TVDragScaleOverview(&s, &lastX, &lastY, c.parts, c.pointer[0], c.pointer[1], 10);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.overview[i], c.expected[i], kTol) << "edge " << i;
    EXPECT_NEAR(lastX, c.last[0] + c.advance[0], kTol);
    EXPECT_NEAR(lastY, c.last[1] + c.advance[1], kTol);
    EXPECT_EQ(s.overviewState, TV_LIMITS_LOCKED);
    ExpectLimits(s, TV_AXIS_X, 0, 10);
    if (c.kind & TV_KIND_EQUAL_UNITS) {
      double aspect = (s.overview[3] - s.overview[2]) / (s.overview[1] - s.overview[0]);
      if (c.parts != 15) {
        EXPECT_NEAR(aspect, 0.5, 1e-9);
      }
    }
  }
}

TEST(OverviewDrag, TallRectangleKeepsItsWidth) {
  // Equal units, overview x 2 .. 4, y 2 .. 8 (r = 3 > 1: the width limits). y1 (pixel 200) dragged to pixel
  // 1200, clamped to 1000: e = 800 would make the width 200 - e / 3 < 10, so e = 570: y1 at pixel 770 (2.3),
  // x0 by -e / (2 r s) = +95 (2.95), x1 by -95 (3.05); 10 pixels wide, aspect 0.3 / 0.1 = 3.
  TVScale s = Mapped(0, 10, 0, 10, TV_KIND_EQUAL_UNITS);
  TVSetScaleOverview(&s, true, 2, 4, 2, 8);
  double lastX = 300, lastY = 200;
  TVDragScaleOverview(&s, &lastX, &lastY, TV_OVERVIEW_Y1, 300, 1200, 10);
  EXPECT_NEAR(s.overview[0], 2.95, kTol);
  EXPECT_NEAR(s.overview[1], 3.05, kTol);
  EXPECT_NEAR(s.overview[2], 2, kTol);
  EXPECT_NEAR(s.overview[3], 2.3, kTol);
  EXPECT_NEAR(lastY, 770, kTol);
}

TEST(OverviewDrag, LogAxisAndFlatRectangles) {
  // Log x 1 .. 100 over 1000 pixels: 100 pixels multiply by 100^(1/10) = 10^0.2.
  TVScale s = Mapped(1, 100, 0, 10, TV_KIND_LOG_X);
  TVSetScaleOverview(&s, true, 2, 5, 3, 5);
  double lastX = 500, lastY = 500;
  TVDragScaleOverview(&s, &lastX, &lastY, 15, 600, 500, 10);
  EXPECT_NEAR(s.overview[0], 2 * std::pow(10, 0.2), kTol);
  EXPECT_NEAR(s.overview[1], 5 * std::pow(10, 0.2), kTol);
  EXPECT_EQ(s.overview[2], 3);  // edges that do not move keep their exact values

  // A rectangle flat in x moves only in y.
  TVScale f = Mapped(0, 10, 0, 10);
  TVSetScaleOverview(&f, true, 5, 5, 3, 5);
  lastX = 500, lastY = 500;
  TVDragScaleOverview(&f, &lastX, &lastY, 15, 600, 400, 10);
  EXPECT_EQ(f.overview[0], 5);
  EXPECT_EQ(f.overview[1], 5);
  EXPECT_NEAR(f.overview[2], 4, kTol);
  EXPECT_NEAR(f.overview[3], 6, kTol);

  // With equal units a flat rectangle does not move at all; neither does a scale without an overview.
  for (bool on : {true, false}) {
    TVScale e = Mapped(0, 10, 0, 10, on ? int64_t{TV_KIND_EQUAL_UNITS} : 0);
    if (on) TVSetScaleOverview(&e, true, 5, 5, 3, 5);
    const TVScale before = e;
    lastX = 500, lastY = 500;
    TVDragScaleOverview(&e, &lastX, &lastY, 15, 600, 400, 10);
    EXPECT_TRUE(Same(e, before));
    EXPECT_EQ(lastX, 500);
  }
}

}  // namespace
