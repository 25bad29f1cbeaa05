// Control-design grids: every drawn curve is converted back to data and checked against the property that
// defines it (constant damping or frequency of z = exp(s T), the angle of an s-plane ray, constant closed-loop
// magnitude or phase of L / (1 + L)), rather than against the points the drawer computes.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <string>
#include <vector>
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_controls.h"
#include "render/tv_draw_grids.h"
#include "render/tv_render_plot.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Complex = std::complex<double>;
const double kPi = std::acos(-1.0);

// One callback as drawn, in pixels.
struct Drawn {
  char what;  // 'L' drawLines, 'E' drawEllipse
  std::vector<double> x, y;
  // An ellipse fills these and leaves x and y empty; a polyline leaves them 0, so a loop over
  // every field can check both kinds alike.
  double cx = 0, cy = 0, rx = 0, ry = 0;
  uint32_t colour = 0;
};

// Stands in for the plotting host and records the calls in drawing order. The lambdas capture
// nothing, as they must to become plain function pointers, so they find the recorder through the
// user pointer: whoever passes these callbacks must pass the address of a GridHost with them.
struct GridHost {
  TVPlotCallbacks callbacks = {};
  std::vector<Drawn> drawn;

  GridHost() {
    // The points are copied into vectors because the recording is read long after the call that
    // delivered the arrays has returned.
    callbacks.drawLines = [](const double* x, const double* y, int64_t n, const TVStyle_struct* style, void* user) {
      Drawn d{'L', std::vector<double>(x, x + n), std::vector<double>(y, y + n)};
      d.colour = style->lineColor;
      static_cast<GridHost*>(user)->drawn.push_back(d);
    };
    callbacks.drawEllipse = [](const TVStyle_struct* style, void* user, double cx, double cy, double rx, double ry) {
      Drawn d{'E', {}, {}, cx, cy, rx, ry, style->lineColor};
      static_cast<GridHost*>(user)->drawn.push_back(d);
    };
  }
  std::vector<Drawn> Of(char what) const {
    std::vector<Drawn> out;
    for (const Drawn& d : drawn)
      if (d.what == what) out.push_back(d);
    return out;
  }
  // One letter per call in drawing order, so "EL" means an ellipse followed by a polyline. Tests
  // compare this string to check count, kind and order at once.
  std::string Kinds() const {
    std::string out;
    for (const Drawn& d : drawn) out += d.what;
    return out;
  }
};

// A 400 by 400 drawable window, y growing downwards, showing x0..x1 by y0..y1 (y logarithmic on request).
struct GridTest : ::testing::Test {
  TVScale s;
  GridHost host;
  TVStyle_struct style;

  void SetUp() override {
    TVInitStyle(&style);
    Plane(-2, 2, -2, 2);
  }

  // Maps x0..x1 to pixels 0..400 and y0..y1 to 400..0. For -2..2 both ways xFactor is 400 / 4 =
  // 100 and xOffset 200, yFactor is -100 and yOffset -2 x -100 = 200, so the origin lies at pixel
  // (200, 200).
  void Plane(double x0, double x1, double y0, double y1, bool logY = false) {
    // Fills the whole scale first; the lines below then replace the window, kind, limits and
    // mapping. Changes a test made earlier to those fields therefore do not survive a second call.
    TVSetTestPlane(&s);
    const double window[4] = {0, 400, 0, 400};
    for (int i = 0; i < 4; ++i) s.window[i] = s.outer[i] = window[i];
    s.kind = logY ? int64_t(TV_KIND_LOG_Y) : 0;
    s.lower[0] = x0, s.upper[0] = x1, s.lower[1] = y0, s.upper[1] = y1;
    s.xFactor = 400 / (x1 - x0);
    s.xOffset = -x0 * s.xFactor;
    // The limits above stay in data units, while factor and offset work on natural logarithms. For
    // 0.01..100, a = -4.605 and b = 4.605 give yFactor = -43.43 and yOffset = 200, which puts
    // magnitude 1 at mid height.
    const double a = logY ? std::log(y0) : y0, b = logY ? std::log(y1) : y1;
    s.yFactor = -400 / (b - a);
    s.yOffset = -b * s.yFactor;
  }
  // Inverts the pixel mapping for a linear x axis. Plane never makes x logarithmic, so a test that
  // sets such a kind by hand cannot use it.
  double DataX(double X) const { return (X - s.xOffset) / s.xFactor; }
  double DataY(double Y) const {
    const double v = (Y - s.yOffset) / s.yFactor;
    return (s.kind & TV_KIND_LOG_Y) ? std::exp(v) : v;
  }
  // Reads the radius from the x axis alone. Where the two axes have different scales, a circle in
  // data units is an ellipse in pixels with rx and ry unequal.
  double RadiusX(const Drawn& d) const { return d.rx / std::fabs(s.xFactor); }
  Complex Point(const Drawn& d, size_t i) const { return {DataX(d.x[i]), DataY(d.y[i])}; }
  Complex Centre(const Drawn& d) const { return {DataX(d.cx), DataY(d.cy)}; }
  void* user() { return &host; }
  const TVPlotCallbacks* cb() const { return &host.callbacks; }
};

// The second polyline of each pair is the first's mirror image across the real axis (pixel y of 0 at 200).
void ExpectMirrorPairs(const std::vector<Drawn>& lines) {
  // A failed ASSERT returns from this helper but not from the test that called it, so callers
  // still have to check the number of lines before indexing.
  ASSERT_EQ(lines.size() % 2, 0u);
  for (size_t k = 0; k < lines.size(); k += 2) {
    ASSERT_EQ(lines[k].x.size(), lines[k + 1].x.size());
    for (size_t i = 0; i < lines[k].x.size(); ++i) {
      EXPECT_NEAR(lines[k + 1].x[i], lines[k].x[i], 1e-9);
      // Compares distances from pixel row 200 with opposite signs. This works as long as the
      // plane's y range is symmetric about 0, as it is in the tests that call this.
      EXPECT_NEAR(lines[k + 1].y[i] - 200, 200 - lines[k].y[i], 1e-9);
    }
  }
}

// --- s plane -----------------------------------------------------------------------------------------------

TEST_F(GridTest, SPlaneDampingRaysMakeTheAngleAcosDWithTheNegativeRealAxis) {
  Plane(-4, 1, -3, 3);
  // The value -0.5 is expected to give the same ray as 0.5, as the check below takes the absolute
  // value of d.
  for (double d : {0.1, 0.3, 0.5, 0.7071, 0.9, 1.0, -0.5}) {
    host.drawn.clear();
    TVDrawSDamp(&s, &style, cb(), user(), d);
    ASSERT_EQ(host.Kinds(), "L") << d;
    const Drawn& ray = host.drawn[0];
    ASSERT_EQ(ray.x.size(), 3u);
    EXPECT_NEAR(std::abs(Point(ray, 1)), 0, 1e-12);
    // The three points run from the left window edge through the origin and back to the left edge.
    // The ends may lie far above and below the window: for d = 0.1 the height at x = -4 is 4
    // tan(acos 0.1) = 39.8, against a window reaching 3.
    for (size_t end : {size_t(0), size_t(2)}) {
      const Complex p = Point(ray, end);
      EXPECT_NEAR(p.real(), -4, 1e-12) << d;
      EXPECT_NEAR(std::atan2(std::fabs(p.imag()), -p.real()), std::acos(std::fabs(d)), 1e-12) << d;
    }
    EXPECT_NEAR(Point(ray, 0).imag(), -Point(ray, 2).imag(), 1e-12);
  }
}

TEST_F(GridTest, SPlaneZeroDampingIsTheImaginaryAxisAcrossTheWindow) {
  // The second window, y from 100 to 104, does not contain the origin, yet the axis must still run
  // from bottom to top at pixel column 200.
  for (double y0 : {-2.0, 100.0}) {
    Plane(-2, 2, y0, y0 + 4);
    host.drawn.clear();
    TVDrawSDamp(&s, &style, cb(), user(), 0);
    ASSERT_EQ(host.Kinds(), "L");
    EXPECT_EQ(host.drawn[0].x, (std::vector<double>{200, 200}));
    EXPECT_EQ(host.drawn[0].y, (std::vector<double>{400, 0}));
  }
}

TEST_F(GridTest, SPlaneDampingWithoutARealAngleOrWithoutALeftHalfDrawsNothing) {
  // None of these has a real acos. They use the plane from SetUp, which does have a left half, so
  // it is the damping that stops the drawing; the call after them has a valid damping and a window
  // that starts at x = 0.5.
  for (double d : {1.5, -1.01, double(NAN), double(INFINITY)}) TVDrawSDamp(&s, &style, cb(), user(), d);
  Plane(0.5, 3, -1, 1);
  TVDrawSDamp(&s, &style, cb(), user(), 0.5);
  EXPECT_EQ(host.Kinds(), "");
}

TEST_F(GridTest, SPlaneGridCirclesArePiTimesAPowerOfTenSplitInTen) {
  struct Case {
    double xmin;
    // In these cases it is the smallest pi 10^n that reaches the left edge: for -2 that is 3.14,
    // but -3.2 lies just past pi and moves on to 31.4.
    double e;  // the largest circle
  } cases[] = {{-25, 10 * kPi}, {-2, kPi}, {-0.05, kPi / 10}, {-3.2, 10 * kPi}};
  for (const Case& c : cases) {
    Plane(c.xmin, 1, -2, 2);
    host.drawn.clear();
    TVDrawSGrid(&s, 10, 10, &style, true, cb(), user());
    // One imaginary axis, nine damping rays (a count of 10 splits 0..1 into tenths and leaves out
    // both ends) and ten circles, 20 calls in all.
    ASSERT_EQ(host.Kinds(), "L" + std::string(9, 'L') + std::string(10, 'E')) << c.xmin;
    EXPECT_EQ(host.drawn[0].x[0], host.drawn[0].x[1]);  // the imaginary axis
    for (int i = 1; i <= 10; ++i) {
      // Call 0 is the axis and calls 1 to 9 are the rays, so circle i is call 9 + i.
      const Drawn& circle = host.drawn[9 + i];
      EXPECT_NEAR(std::abs(Centre(circle)), 0, 1e-12);
      EXPECT_NEAR(RadiusX(circle), i * c.e / 10, 1e-9 * c.e) << c.xmin << " " << i;
    }
    // The damping rays 0.1 .. 0.9.
    for (int k = 1; k <= 9; ++k) {
      // Point 2 is a ray's end on the left edge; the cosine of its angle to the negative real axis
      // gives the damping back.
      const Complex end = Point(host.drawn[k], 2);
      EXPECT_NEAR(std::cos(std::atan2(std::fabs(end.imag()), -end.real())), k / 10.0, 1e-9);
    }
  }
}

TEST_F(GridTest, SPlaneGridCountsAndTheFullFlag) {
  TVDrawSGrid(&s, 10, 10, &style, false, cb(), user());
  EXPECT_EQ(host.Kinds(), "L");
  // Zero, negative and enormous counts must still draw the axis. The bound below makes the drawer
  // limit a count of 2^60 instead of looping over it.
  for (int64_t count : {int64_t(0), int64_t(-3), int64_t(1) << 60}) {
    host.drawn.clear();
    TVDrawSGrid(&s, count, count, &style, true, cb(), user());
    EXPECT_EQ(host.Kinds().substr(0, 1), "L") << count;
    EXPECT_LE(host.drawn.size(), 2001u) << count;
  }
  host.drawn.clear();
  TVDrawSGrid(&s, 4, 3, &style, true, cb(), user());
  // The damping count is a number of divisions, so 4 gives three rays, while the frequency count 3
  // gives three circles. The first L is the axis.
  EXPECT_EQ(host.Kinds(), "LLLLEEE");  // dampings 0.25, 0.5, 0.75
}

// --- z plane -----------------------------------------------------------------------------------------------

// Damping of z = exp(s T) with s T = w (-d + j sqrt(1 - d^2)): ln |z| = -d / sqrt(1 - d^2) arg z.
TEST_F(GridTest, ZPlaneDampingSpiralsKeepTheirDampingToTheNegativeRealAxis) {
  Plane(-1.2, 1.2, -1.2, 1.2);
  for (double d : {0.0, 0.2, 0.5, 0.8, 0.95}) {
    host.drawn.clear();
    TVDrawZDamp(&s, &style, cb(), user(), d);
    const std::vector<Drawn> lines = host.Of('L');
    ExpectMirrorPairs(lines);
    ASSERT_GE(lines.size(), 2u);
    // Every spiral starts at z = 1, the image of s = 0.
    EXPECT_NEAR(std::abs(Point(lines[0], 0) - 1.0), 0, 1e-12);
    const double k = d / std::sqrt(1 - d * d);
    // Carried across runs: a run's first point repeats the previous run's last one, so the 0.05
    // step continues from there.
    double lastArg = 0;
    // Lines come in pairs, a run in the upper half plane and then its mirror image, so stepping by
    // 2 visits the upper runs.
    for (size_t r = 0; r < lines.size(); r += 2) {
      const Drawn& run = lines[r];
      ASSERT_LE(run.x.size(), 16u);
      if (r > 0) {
        EXPECT_NEAR(std::abs(Point(run, 0) - Point(lines[r - 2], lines[r - 2].x.size() - 1)), 0, 1e-12);
      }
      const bool last = r + 2 == lines.size();
      // The very last point is where a chord is cut at the real axis. It is neither a full step
      // from its neighbour nor exactly on the spiral, so it is left out here and checked after the
      // loop.
      const size_t checked = last ? run.x.size() - 1 : run.x.size();
      for (size_t i = 1; i < checked; ++i) {
        const Complex z = Point(run, i);
        EXPECT_NEAR(std::log(std::abs(z)), -k * std::arg(z), 1e-9) << d;
        // With a step of 0.05 in the argument the half turn needs pi / 0.05 = 62.8, hence 63
        // steps, the last one cut short.
        EXPECT_NEAR(std::arg(z) - lastArg, 0.05, 1e-9) << d;
        EXPECT_GT(z.imag(), 0);
        lastArg = std::arg(z);
      }
      if (!last) {
        EXPECT_EQ(run.x.size(), 16u) << d;
      }
    }
    // The end: the crossing of the negative real axis by the last step's chord, within a few tenths of a per
    // cent of the spiral's own crossing exp(-k pi) (the chord sags most where the spiral shrinks fastest).
    const Drawn& end = lines[lines.size() - 2];
    const Complex z = Point(end, end.x.size() - 1);
    EXPECT_NEAR(z.imag(), 0, 1e-12);
    // The tolerance is relative to the radius, which shrinks quickly with d: for d = 0.5, k =
    // 0.577 and the crossing is at -exp(-1.814) = -0.163.
    EXPECT_NEAR(z.real(), -std::exp(-k * kPi), 5e-3 * std::exp(-k * kPi)) << d;
    if (d == 0) {
      EXPECT_EQ(lines.size(), 10u);  // 63 steps: four runs of 15 and one of 3, each mirrored
    }
  }
}

TEST_F(GridTest, ZPlaneDampingOneIsTheSegmentToOneAndOutsideZeroToOneNothing) {
  TVDrawZDamp(&s, &style, cb(), user(), 1);
  ASSERT_EQ(host.Kinds(), "L");
  // At d = 1 the slope d / sqrt(1 - d^2) is unbounded, so the curve is the real segment from 0
  // (pixel 200) to 1 (pixel 300), with no mirror image.
  EXPECT_EQ(host.drawn[0].x, (std::vector<double>{200, 300}));
  EXPECT_EQ(host.drawn[0].y, (std::vector<double>{200, 200}));
  host.drawn.clear();
  // Unlike in the s plane, where -0.5 draws a ray, a negative damping draws nothing here.
  for (double d : {-0.1, 1.5, double(NAN), -double(INFINITY)}) TVDrawZDamp(&s, &style, cb(), user(), d);
  EXPECT_EQ(host.Kinds(), "");
}

// Natural frequency of z = exp(s T): |ln z| = w, the damping -ln |z| / w running as sin(i pi / 30).
TEST_F(GridTest, ZPlaneFrequencyCurvesKeepTheirFrequency) {
  Plane(-1.2, 1.2, -1.2, 1.2);
  for (double w : {kPi / 10, 1.0, kPi / 2, kPi}) {
    host.drawn.clear();
    TVDrawZFreq(&s, &style, cb(), user(), w);
    ASSERT_EQ(host.Kinds(), "LL");
    ExpectMirrorPairs(host.drawn);
    const Drawn& curve = host.drawn[0];
    ASSERT_EQ(curve.x.size(), 16u);
    // The curve starts undamped on the unit circle at angle w and ends at damping 1 on the real
    // axis, at exp(-w).
    EXPECT_NEAR(std::abs(Point(curve, 0) - std::polar(1.0, w)), 0, 1e-12);
    EXPECT_NEAR(std::abs(Point(curve, 15) - std::exp(-w)), 0, 1e-12);
    for (size_t i = 1; i < 15; ++i) {
      const Complex z = Point(curve, i);
      // std::log gives the principal value, which recovers s T as long as the argument stays
      // within pi. That holds up to w = pi, the largest tested, because from i = 1 on the argument
      // w sqrt(1 - d^2) is below w. For w = 1 and i = 5 the damping is 0.5, |z| = exp(-0.5) =
      // 0.607 and the argument 0.866.
      EXPECT_NEAR(std::abs(std::log(z)), w, 1e-9) << w << " " << i;
      EXPECT_NEAR(-std::log(std::abs(z)) / w, std::sin(i * kPi / 30), 1e-9) << w << " " << i;
    }
  }
}

TEST_F(GridTest, ZPlaneGridIsTheUnitCircleAndWithFullNineDampingsAndTenFrequencies) {
  TVDrawZGrid(&s, 10, 10, &style, false, cb(), user());
  ASSERT_EQ(host.Kinds(), "E");
  const Drawn circle = host.drawn[0];
  EXPECT_EQ(std::vector<double>({circle.cx, circle.cy, circle.rx, circle.ry}),
            std::vector<double>({200, 200, 100, 100}));

  host.drawn.clear();
  TVDrawZGrid(&s, 10, 10, &style, true, cb(), user());
  // A copy, because the recorder is cleared and used again for the separate calls below. The full
  // grid must equal the unit circle, the nine dampings and the ten frequencies drawn one by one in
  // this order.
  const std::vector<Drawn> full = host.drawn;
  host.drawn.clear();
  TVDrawUnitCircle(&s, &style, cb(), user());
  for (int k = 1; k <= 9; ++k) TVDrawZDamp(&s, &style, cb(), user(), k / 10.0);
  for (int k = 1; k <= 10; ++k) TVDrawZFreq(&s, &style, cb(), user(), k * kPi / 10);
  ASSERT_EQ(full.size(), host.drawn.size());
  for (size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(full[i].what, host.drawn[i].what);
    ASSERT_EQ(full[i].x.size(), host.drawn[i].x.size());
    for (size_t j = 0; j < full[i].x.size(); ++j) EXPECT_NEAR(full[i].x[j], host.drawn[i].x[j], 1e-9);
  }
  // The last frequency curve starts at -1.
  const Drawn& last = full[full.size() - 2];
  // The second to last line is taken because the last one is its mirror image. For k = 10, w = pi
  // and the start is exp(j pi) = -1.
  EXPECT_NEAR(std::abs(Point(last, 0) + 1.0), 0, 1e-12);
}

TEST_F(GridTest, UnitCircleIsSkippedOnLogarithmicAxesAndWithoutEllipses) {
  struct Case {
    int64_t kind;
    bool ellipse;
    const char* z;
    const char* hall;
  } cases[] = {
      {0, true, "E", "EL"},
      {TV_KIND_LOG_X, true, "", "L"},
      {TV_KIND_LOG_Y, true, "", ""},  // the real axis has no pixel row on a logarithmic y axis
      {TV_KIND_DB_X, true, "", "L"},
      {0, false, "", "L"},
  };
  for (const Case& c : cases) {
    Plane(0.5, 2, 0.5, 2);
    // Set after Plane, so factors and offsets stay those of a linear plane and the kind alone
    // decides what is skipped.
    s.kind = c.kind;
    // The function pointer outlives the temporary GridHost it is read from, and the drawing still
    // lands in this test's host, which is passed as user. Setting it in every round keeps the
    // cases independent of their order.
    host.callbacks.drawEllipse = c.ellipse ? GridHost().callbacks.drawEllipse : nullptr;
    host.drawn.clear();
    TVDrawZGrid(&s, 10, 10, &style, false, cb(), user());
    EXPECT_EQ(host.Kinds(), c.z) << c.kind;
    host.drawn.clear();
    TVDrawHallGrid(&s, &style, false, cb(), user());
    EXPECT_EQ(host.Kinds(), c.hall) << c.kind;
  }
}

TEST_F(GridTest, AMissingLineCallbackDrawsNothing) {
  // Without drawLines the grids must also leave out their ellipses, such as the unit circle of the
  // z grid.
  host.callbacks.drawLines = nullptr;
  TVDrawZGrid(&s, 10, 10, &style, true, cb(), user());
  TVDrawSGrid(&s, 10, 10, &style, true, cb(), user());
  TVDrawHallGrid(&s, &style, true, cb(), user());
  TVDrawNicholsGrid(&s, &style, true, cb(), user());
  TVDrawZFreq(&s, &style, cb(), user(), 1);
  TVDrawZDamp(&s, &style, cb(), user(), 0.5);
  TVDrawSDamp(&s, &style, cb(), user(), 0.5);
  TVDrawNicholsMagnitude(&s, &style, cb(), user(), 2);
  EXPECT_EQ(host.Kinds(), "");
  host.callbacks = GridHost().callbacks;
  host.callbacks.drawEllipse = nullptr;
  // The other way round, drawLines is available again but must not be used to trace the missing
  // circle.
  TVDrawSFreq(&s, &style, cb(), user(), 1);
  TVDrawUnitCircle(&s, &style, cb(), user());
  EXPECT_EQ(host.Kinds(), "");
}

// --- Nyquist plane -----------------------------------------------------------------------------------------

// On a circle of the chart, N = L / (1 + L) keeps its magnitude (magnitude circles) or the slope of its
// direction (phase circles); sampled at eight points.
struct Along {
  // The dB and slope fields hold the smallest sample, so they describe the whole circle only where
  // the matching spread is close to zero. The slope spread is relative once the slope exceeds 1.
  double magnitudeSpread, dB, slopeSpread, slope;
};

Along AlongCircle(Complex centre, double r) {
  double mMin = 1e300, mMax = -1e300, sMin = 1e300, sMax = -1e300;
  for (int k = 0; k < 8; ++k) {
    // The offset of 0.3 keeps the samples off L = 0 and L = -1, which lie on the phase circles and
    // where the slope of N cannot be evaluated.
    const Complex L = centre + std::polar(r, 0.3 + k * kPi / 4);
    const Complex N = L / (1.0 + L);
    const double m = 20 * std::log10(std::abs(N));
    // The slope is used rather than the angle because the two arcs of a phase circle between 0 and
    // -1 have angles that differ by pi but share one tangent.
    const double slope = N.imag() / N.real();
    mMin = std::min(mMin, m), mMax = std::max(mMax, m);
    sMin = std::min(sMin, slope), sMax = std::max(sMax, slope);
  }
  return {mMax - mMin, mMin, (sMax - sMin) / std::max(1.0, std::fabs(sMax)), sMin};
}

TEST_F(GridTest, HallChartCirclesKeepTheirClosedLoopMagnitudeOrPhase) {
  struct Case {
    double span;
    // The wide window expects just the 10-degree pair, the largest of the phase circles, while the
    // narrow one expects all six pairs.
    std::vector<double> phases;  // degrees of the pairs drawn
  } cases[] = {{1, {75, 60, 45, 30, 20, 10}}, {10, {10}}};
  for (const Case& c : cases) {
    Plane(-c.span / 2 - 0.5, c.span / 2 - 0.5, -c.span / 2, c.span / 2);
    host.drawn.clear();
    TVDrawHallGrid(&s, &style, true, cb(), user());
    // Calls by index: 0 unit circle, 1 real axis, 2 to 6 the negative dB circles, 7 the 0-dB line,
    // 8 to 12 the positive ones, 13 the 90-degree circle, and from 14 on the phase pairs.
    const std::string expected = "EL" + std::string(5, 'E') + "L" + std::string(5, 'E') + "E" +
                                 std::string(2 * c.phases.size(), 'E');
    ASSERT_EQ(host.Kinds(), expected) << c.span;
    // The real axis and the 0-dB line x = -1/2.
    EXPECT_NEAR(DataY(host.drawn[1].y[0]), 0, 1e-12);
    EXPECT_NEAR(DataX(host.drawn[7].x[0]), -0.5, 1e-12);
    EXPECT_EQ(host.drawn[7].y, (std::vector<double>{400, 0}));
    const double dBs[10] = {-20, -10, -6, -4, -2, 2, 4, 6, 10, 20};
    for (int i = 0; i < 10; ++i) {
      // Skips call 7, the 0-dB line between the two groups: i = 4 is call 6 and i = 5 is call 8.
      const Drawn& circle = host.drawn[i < 5 ? 2 + i : 3 + i];
      // As an example, 6 dB is M = 1.995, with centre -1.336 and radius 0.669. Its rightmost point
      // L = -0.666 gives N = -0.666 / 0.334, again of magnitude 1.995.
      const Along a = AlongCircle(Centre(circle), RadiusX(circle));
      EXPECT_LT(a.magnitudeSpread, 1e-9) << dBs[i];
      EXPECT_NEAR(a.dB, dBs[i], 1e-9);
      EXPECT_NEAR(Centre(circle).imag(), 0, 1e-12);
    }
    // The 90-degree circle: N purely imaginary.
    const Drawn& right = host.drawn[13];
    for (int k = 0; k < 8; ++k) {
      const Complex L = Centre(right) + std::polar(RadiusX(right), 0.3 + k * kPi / 4);
      const Complex N = L / (1.0 + L);
      // At 90 degrees the slope is unbounded, so the real part is tested for zero instead of using
      // AlongCircle.
      EXPECT_NEAR(N.real(), 0, 1e-9);
    }
    for (size_t j = 0; j < c.phases.size(); ++j) {
      const double t = std::tan(c.phases[j] * kPi / 180);
      for (int side = 0; side < 2; ++side) {
        const Drawn& circle = host.drawn[14 + 2 * j + side];
        const Along a = AlongCircle(Centre(circle), RadiusX(circle));
        EXPECT_LT(a.slopeSpread, 1e-9) << c.phases[j];
        // The absolute value covers both circles of a pair, which stand for phases of opposite
        // sign.
        EXPECT_NEAR(std::fabs(a.slope), t, 1e-9 * t) << c.phases[j];
        EXPECT_NEAR(std::abs(Centre(circle) + 1.0), RadiusX(circle), 1e-9);  // through -1
        EXPECT_NEAR(std::abs(Centre(circle)), RadiusX(circle), 1e-9);         // and through 0
      }
      EXPECT_NEAR(Centre(host.drawn[14 + 2 * j]).imag(), -Centre(host.drawn[15 + 2 * j]).imag(), 1e-12);
    }
  }
}

TEST_F(GridTest, HallChartWithoutFullIsTheUnitCircleAndTheRealAxis) {
  TVDrawHallGrid(&s, &style, false, cb(), user());
  EXPECT_EQ(host.Kinds(), "EL");
  EXPECT_EQ(host.drawn[1].x, (std::vector<double>{0, 400}));
}

// --- Nichols chart -----------------------------------------------------------------------------------------

// Every point (phase, magnitude) of a contour gives L = magnitude e^(j phase) with |L / (1 + L)| = M.
TEST_F(GridTest, NicholsContoursKeepTheirClosedLoopMagnitude) {
  // The Nichols plane has the open-loop phase in radians along x and the magnitude on a
  // logarithmic y axis, here one turn wide and symmetric about magnitude 1.
  Plane(-2 * kPi, 0, 0.01, 100, true);
  for (double M : {0.25, 0.5, 0.70710678118655, 1.0, 1.4142135623731, 2.0, 4.0}) {
    host.drawn.clear();
    TVDrawNicholsMagnitude(&s, &style, cb(), user(), M);
    const std::vector<Drawn> lines = host.Of('L');
    // kmin 0, kmax 1: two copies of each polyline and of its mirror.
    ASSERT_EQ(lines.size(), M == 1 ? 4u : 8u) << M;
    for (const Drawn& line : lines) {
      ASSERT_EQ(line.x.size(), 16u);
      for (size_t i = 0; i < line.x.size(); ++i) {
        const Complex L = std::polar(DataY(line.y[i]), DataX(line.x[i]));
        EXPECT_NEAR(std::abs(L / (1.0 + L)), M, 1e-9 * M) << M << " " << i;
      }
    }
    // The two copies lie 2 pi apart.
    EXPECT_NEAR(DataX(lines[0].x[3]) - DataX(lines[1].x[3]), 2 * kPi, 1e-9);
  }
}

TEST_F(GridTest, NicholsUnitMagnitudeLineReachesTheTopMagnitude) {
  // |L| = |1 + L| holds on the line Re L = -1/2, where |L| is at least 0.5, so a window ending at
  // 0.4 holds no part of the contour.
  Plane(-2 * kPi, 0, 0.01, 0.4, true);
  TVDrawNicholsMagnitude(&s, &style, cb(), user(), 1);
  EXPECT_EQ(host.Kinds(), "");
  Plane(-2 * kPi, 0, 0.01, 100, true);
  TVDrawNicholsMagnitude(&s, &style, cb(), user(), 1);
  ASSERT_FALSE(host.drawn.empty());
  for (const Drawn& line : host.drawn) {
    EXPECT_NEAR(DataY(line.y[15]), 100, 1e-9);
    // The first 15 points stay below 10 and the last one jumps to the top of the window, so the
    // nearly vertical end is a single long segment.
    for (size_t i = 0; i < 15; ++i) EXPECT_LT(DataY(line.y[i]), 10);
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_NEAR(std::polar(DataY(line.y[i]), DataX(line.x[i])).real(), -0.5, 1e-9);
    }
  }
}

TEST_F(GridTest, NicholsContoursRepeatEveryTurnUpToFiveTimes) {
  struct Case {
    double phaseMin;
    // The copies start at -pi and go down by 2 pi. A window of two turns gets three of them, the
    // third starting left of the window at -5 pi; a window of 15 turns stops at five.
    std::vector<double> starts;  // phase of the first point of each copy of the first arc (M = 2)
  } cases[] = {
      {-4 * kPi, {-kPi, -3 * kPi, -5 * kPi}},
      {-30 * kPi, {-kPi, -3 * kPi, -5 * kPi, -7 * kPi, -9 * kPi}},
  };
  for (const Case& c : cases) {
    Plane(c.phaseMin, 0, 0.1, 10, true);
    host.drawn.clear();
    TVDrawNicholsMagnitude(&s, &style, cb(), user(), 2);
    const size_t copies = c.starts.size();
    ASSERT_EQ(host.drawn.size(), 4 * copies);
    // The copies of one arc are drawn one after another before the next arc, so the first calls
    // recorded are those of the first arc.
    for (size_t k = 0; k < copies; ++k) EXPECT_NEAR(DataX(host.drawn[k].x[0]), c.starts[k], 1e-9);
  }
}

TEST_F(GridTest, NicholsGridHasFivePhaseLinesAndTheUnitMagnitudeLine) {
  Plane(-10 * kPi, 0, 0.1, 10, true);
  TVDrawNicholsGrid(&s, &style, false, cb(), user());
  ASSERT_EQ(host.Kinds(), "LLLLLL");
  for (int k = 0; k < 5; ++k) {
    // The phase lines stand at odd multiples of -pi, from -pi to -9 pi, and run over the full
    // window height.
    EXPECT_NEAR(DataX(host.drawn[k].x[0]), -(2 * k + 1) * kPi, 1e-9);
    EXPECT_EQ(host.drawn[k].y, (std::vector<double>{400, 0}));
  }
  EXPECT_NEAR(DataY(host.drawn[5].y[0]), 1, 1e-12);
  host.drawn.clear();
  TVDrawNicholsGrid(&s, &style, true, cb(), user());
  // One contour gives four polylines per turn, as in the test above, so this asks for more than
  // six contours' worth over five turns besides the six lines of the plain grid: more than 126
  // calls.
  EXPECT_GT(host.drawn.size(), 6u + 6 * 4 * 5);
}

// --- Bad values --------------------------------------------------------------------------------------------

TEST_F(GridTest, BadValuesAndScalesDrawOnlyFinitePointsNearTheWindow) {
  const double values[] = {NAN, INFINITY, -INFINITY, 1e308, -1e308, 0, 1e-300, 1 + 1e-15, -0.5};
  for (int plane = 0; plane < 4; ++plane) {
    if (plane == 0) Plane(-2, 2, -2, 2);
    // An x range of 2e-200 makes the x factor enormous, and the y range covers 310 decades; the
    // next plane does the opposite, with factors near 1e-298.
    if (plane == 1) Plane(-1e-200, 1e-200, 1e-10, 1e300, true);
    if (plane == 2) Plane(-1e300, 1e300, -1e300, 1e300);
    if (plane == 3) {
      Plane(-2, 2, -2, 2);
      s.lower[0] = s.upper[0] = NAN;
      // The offset keeps its valid value, so a NaN can enter through the limits and the factor.
      s.xFactor = NAN;
    }
    host.drawn.clear();
    for (double v : values) {
      TVDrawZFreq(&s, &style, cb(), user(), v);
      TVDrawZDamp(&s, &style, cb(), user(), v);
      TVDrawSFreq(&s, &style, cb(), user(), v);
      TVDrawSDamp(&s, &style, cb(), user(), v);
      TVDrawNicholsMagnitude(&s, &style, cb(), user(), v);
    }
    TVDrawZGrid(&s, 10, 10, &style, true, cb(), user());
    TVDrawSGrid(&s, 10, 10, &style, true, cb(), user());
    TVDrawHallGrid(&s, &style, true, cb(), user());
    TVDrawNicholsGrid(&s, &style, true, cb(), user());
    // 80000 pixels, 200 times the side of the window. A comparison with NaN is false, so EXPECT_LE
    // rejects NaN as well as infinite coordinates. Drawing nothing at all also passes.
    const double limit = 100 * 800 + 1e-6;
    for (const Drawn& d : host.drawn) {
      for (double v : d.x) EXPECT_LE(std::fabs(v), limit) << plane;
      for (double v : d.y) EXPECT_LE(std::fabs(v), limit) << plane;
      for (double v : {d.cx, d.cy, d.rx, d.ry}) EXPECT_LE(std::fabs(v), limit) << plane;
      if (d.what == 'L') {
        EXPECT_GE(d.x.size(), 2u);
      }
    }
  }
}

TEST_F(GridTest, ACircleTooLargeForTheHostIsDrawnAsItsArcNearTheWindow) {
  // Radius 1e6 around the origin, seen near (1e6, 0): the arc is almost the line x = 1e6.
  Plane(1e6 - 1, 1e6 + 1, -1, 1);
  // At 200 pixels per unit the radius would be 2e8 pixels, far beyond the limit of the test above,
  // so a polyline is expected instead of an ellipse.
  TVDrawSFreq(&s, &style, cb(), user(), 1e6);
  ASSERT_EQ(host.Kinds(), "L");
  const Drawn& arc = host.drawn[0];
  // Guards against an empty success: if no point fell inside the window, the check in the loop
  // would not have run.
  bool crosses = false;
  for (size_t i = 0; i < arc.x.size(); ++i) {
    if (arc.y[i] < 0 || arc.y[i] > 400) continue;
    crosses = true;
    // Within the window the arc leaves the line by at most 1 / (2 x 1e6) = 5e-7 units, or 1e-4
    // pixels, which is below the tolerance.
    EXPECT_NEAR(arc.x[i], 200, 1e-3);
  }
  EXPECT_TRUE(crosses);
}

// --- Elements and the renderer -----------------------------------------------------------------------------

struct GridElementTest : GridTest {
  std::vector<double> list;

  // An element of the kind with the short style (line colour, default-colour flag as given) and values.
  void Element(int64_t kind, uint32_t colour, bool defaultColour, std::vector<double> values) {
    const int64_t at = int64_t(list.size());
    list.resize(list.size() + TV_EL_HEADER_DOUBLES + TV_SHORT_STYLE_DOUBLES);
    // The length counts the style and the values but not the header. It already includes the
    // values, which are appended further down.
    TVPutElementHeader(list.data(), at, kind, -1, -1, TV_SHORT_STYLE_DOUBLES + int64_t(values.size()));
    TVStyle_struct element;
    TVInitStyle(&element);
    element.flags = defaultColour ? TV_STYLE_DEFAULT_COLOR : 0;
    element.lineColor = colour;
    TVSetStyleInPlotData(list.data(), at, &element, true);
    list.insert(list.end(), values.begin(), values.end());
  }
  // Call this once the list is complete, because adding another element may move the list's
  // storage.
  TVElementRef Ref(int64_t at) {
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(list.data(), int64_t(list.size()), at, &ref));
    return ref;
  }
};

TEST_F(GridElementTest, GridsFollowTheGridLevelAndSingleLinesDrawWhateverIt) {
  struct Case {
    int64_t level;
    const char* zgrid;  // without the full grid's curves
  } cases[] = {{0, ""}, {0x10000, ""}, {0x20000, "E"}, {0x40000, "E"}};
  TVStyle_struct grid;
  TVInitStyle(&grid);
  grid.lineColor = kTVColorGray;
  for (const Case& c : cases) {
    // Replaces the grid level bits alone and keeps the other display options.
    s.displayOptions = (s.displayOptions & ~TV_OPT_GRID_LEVEL) | c.level;
    list.clear();
    Element(TV_EL_ZGRID, kTVColorRed, false, {});
    const int64_t second = int64_t(list.size());
    Element(TV_EL_ZGRID_DAMP, kTVColorBlue, true, {0.5});
    host.drawn.clear();
    // The result is true even at the levels where nothing is drawn: it tells that the element was
    // recognised, not that it produced output.
    EXPECT_TRUE(TVDrawControlGridElement(Ref(0), &s, &grid, cb(), user()));
    const std::vector<Drawn> gridDrawn = host.drawn;
    if (c.level == 0x40000) {
      // Nine spirals of several runs and ten frequency curves, each with its mirror.
      EXPECT_EQ(host.Kinds().substr(0, 1), c.zgrid);
      // The bound is the unit circle, nine spirals of at least two runs and ten frequency curves,
      // mirrors included: 1 + 36 + 20 = 57.
      EXPECT_GT(gridDrawn.size(), 1 + 2 * 9 * 2 + 2 * 10u);
    } else {
      EXPECT_EQ(host.Kinds(), c.zgrid) << c.level;
    }
    for (const Drawn& d : gridDrawn) EXPECT_EQ(d.colour, kTVColorRed);
    host.drawn.clear();
    EXPECT_TRUE(TVDrawControlGridElement(Ref(second), &s, &grid, cb(), user()));
    EXPECT_FALSE(host.drawn.empty()) << c.level;
    for (const Drawn& d : host.drawn) EXPECT_EQ(d.colour, kTVColorGray);  // default colour: the grid style's
  }
}

TEST_F(GridElementTest, ElementsOfOtherKindsOrTooShortOrIn3dAreNotDrawn) {
  s.displayOptions |= 0x40000;
  Element(TV_EL_LINE, kTVColorRed, false, {1, 1, 1});
  EXPECT_FALSE(TVDrawControlGridElement(Ref(0), &s, &style, cb(), user()));
  for (int64_t kind : {TV_EL_ZGRID_FREQ, TV_EL_ZGRID_DAMP, TV_EL_SGRID_FREQ, TV_EL_SGRID_DAMP, TV_EL_NGRID_MAG}) {
    list.clear();
    Element(kind, kTVColorRed, false, {});  // no value
    // An element without its value is still claimed by the drawer, as is a valid one in a 3-D
    // view; the final check shows that neither drew anything.
    EXPECT_TRUE(TVDrawControlGridElement(Ref(0), &s, &style, cb(), user()));
    list.clear();
    Element(kind, kTVColorRed, false, {0.5});
    s.is3d = 1;
    EXPECT_TRUE(TVDrawControlGridElement(Ref(0), &s, &style, cb(), user()));
    s.is3d = 0;
  }
  EXPECT_EQ(host.Kinds(), "");
}

TEST_F(GridElementTest, TheRendererDrawsGridElementsInItsWalk) {
  TVSetTestPlane(&s);
  s.charWidth = 6, s.charHeight = 12, s.labelWidth = 7, s.labelHeight = 12, s.titleHeight = 12;
  s.charSizeStale = 0;
  s.valid = 1;
  s.windowState = 0;
  // At this level the s grid is just its imaginary axis, so the single ellipse expected below can
  // come from the frequency element alone.
  s.displayOptions = TV_OPT_FRAME | 0x20000;
  list = {double(TV_EL_SUBPLOT_START), -1, -1, 1, 0};
  Element(TV_EL_SGRID, kTVColorRed, false, {});
  Element(TV_EL_SGRID_FREQ, kTVColorBlue, false, {2});
  TVRecordingPlot rec;
  double scratch[256];
  int64_t index = 0;
  TVRenderPlot(list.data(), int64_t(list.size()), scratch, 256, &s, &index, nullptr, &TVControls, false, nullptr,
               false, &rec.callbacks, rec.user());
  // The imaginary axis at x = 0 over the window, then the circle of radius 2 (60 by 40 units).
  const std::vector<std::string> ellipses = rec.Named("drawEllipse");
  ASSERT_EQ(ellipses.size(), 1u);
  // The test plane has 30 pixels per x unit and 20 per y unit with its origin at (0, 200), so
  // radius 2 becomes 60 by 40.
  EXPECT_EQ(ellipses[0].substr(0, ellipses[0].find(" [")), "drawEllipse (0,200) 60 40");
  bool axis = false;
  for (const std::string& call : rec.Named("drawLines 2 (0,200) (0,0)")) axis = axis || !call.empty();
  EXPECT_TRUE(axis);
}

}  // namespace
