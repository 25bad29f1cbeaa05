#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "figures/tv_plotblocks.h"
#include "render/tv_draw_shapes.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Calls = std::vector<std::string>;

TVStyle_struct Style(char lineStyle, char marker, uint8_t flags) {
  TVStyle_struct style = {};
  style.lineWidth = 1000000;
  style.markerSize = 4000000;
  style.lineStyle = lineStyle;
  style.marker = marker;
  style.flags = flags;
  style.lineColor = 0xFF0000FF;
  style.fillColor = 0xFF00FF00;
  style.markerColor = 0xFFFF0000;
  style.markerFillColor = 0xFF00FFFF;
  return style;
}

// A 300 by 200 pixel drawable window with y growing downwards: x 0..10 at 30 px per unit, y 0..10 at 20 px,
// so the data point (x, y) is at (30 x, 200 - 20 y).
struct ShapeTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  std::vector<double> list;
  double scratch[64];
  int64_t scratchLength = 64;

  void SetUp() override { TVSetTestPlane(&s); }

  // One element: header, the style in its form, then the payload after the style.
  TVElementRef Element(int64_t kind, const TVStyle_struct& style, bool shortForm, const std::vector<double>& rest) {
    const int64_t styleDoubles = shortForm ? TV_SHORT_STYLE_DOUBLES : TV_LONG_STYLE_DOUBLES;
    list.assign(TV_EL_HEADER_DOUBLES + styleDoubles, 0.0);
    list.insert(list.end(), rest.begin(), rest.end());
    TVPutElementHeader(list.data(), 0, kind, 1, 0, int64_t(list.size()) - TV_EL_HEADER_DOUBLES);
    TVSetStyleInPlotData(list.data(), 0, &style, shortForm);
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(list.data(), int64_t(list.size()), 0, &ref));
    return ref;
  }

  // A curve of points (x[i], y[i]).
  TVElementRef Curve(int64_t kind, const TVStyle_struct& style, const std::vector<double>& x,
                     const std::vector<double>& y) {
    std::vector<double> rest = {double(x.size())};
    rest.insert(rest.end(), x.begin(), x.end());
    rest.insert(rest.end(), y.begin(), y.end());
    if (kind == TV_EL_POLYLINE_PARAM || kind == TV_EL_POLYLINE3) rest.insert(rest.end(), x.begin(), x.end());
    return Element(kind, style, false, rest);
  }

  void Draw(const TVElementRef& ref) {
    TVShapeContext context = {&s, nullptr, &host.callbacks, host.user(), scratch, scratchLength};
    EXPECT_TRUE(TVDrawShapeElement(ref, context));
  }

  // The calls without their style fields.
  Calls Geometry() const {
    Calls out;
    for (const std::string& call : host.calls) out.push_back(call.substr(0, call.find(" [")));
    return out;
  }
  std::string StyleOf(size_t call) const { return host.calls.at(call).substr(host.calls.at(call).find(" [") + 1); }
};

// --- Polylines ---------------------------------------------------------------------------------------------

TEST_F(ShapeTest, NaNSplitsACurveAndItsPointGetsNoMarker) {
  for (int64_t kind : {TV_EL_POLYLINE, TV_EL_POLYLINE_PARAM, TV_EL_AREA, TV_EL_POLYLINE3}) {
    host.calls.clear();
    Draw(Curve(kind, Style('-', '[', 0), {1, 2, 3, 4, 5}, {1, 2, NAN, 4, 5}));
    const Calls expected = {
        "drawLines 2 (30,180) (60,160)",
        "drawLines 5 (28,178) (28,182) (32,182) (32,178) (28,178)",
        "drawLines 5 (58,158) (58,162) (62,162) (62,158) (58,158)",
        "drawLines 2 (120,120) (150,100)",
        "drawLines 5 (118,118) (118,122) (122,122) (122,118) (118,118)",
        "drawLines 5 (148,98) (148,102) (152,102) (152,98) (148,98)",
    };
    EXPECT_EQ(Geometry(), expected) << "kind " << kind;
  }
}

TEST_F(ShapeTest, FarPointsAreBroughtWithinAHundredWindowSizes) {
  // 100 (300 + 200) = 50000 pixels. A far x scales both coordinates toward the origin; a far y alone is cut.
  Draw(Curve(TV_EL_POLYLINE, Style('-', 0, 0), {1e300, 1, 1}, {1, 1, -1e300}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 3 (50000,0) (30,180) (30,50000)"}));
  host.calls.clear();
  Draw(Curve(TV_EL_POLYLINE, Style('-', 0, 0), {-1e300, 1}, {-1e300, 1}));
  // (-3e301, 2e301) keeps its direction: 50000 (-3, 2) / 5.
  EXPECT_EQ(Geometry(), (Calls{"drawLines 2 (-30000,20000) (30,180)"}));
}

TEST_F(ShapeTest, ArrowsNeedTwoFinitePointsAndALength) {
  struct Case {
    uint8_t flags;
    std::vector<double> x, y;
    Calls expected;
  };
  const Case cases[] = {
      // One point: the curve only.
      {TV_STYLE_ARROW_START | TV_STYLE_ARROW_END, {1}, {1}, {"drawLines 1 (30,180)"}},
      // Head at the last point, 2s = 8 long along the shaft from (30,180) to (90,180).
      {TV_STYLE_ARROW_END, {1, 3}, {1, 1},
       {"drawLines 2 (30,180) (90,180)", "drawLines 4 (82,184) (90,180) (82,176) (82,184)"}},
      {TV_STYLE_ARROW_START, {1, 3}, {1, 1},
       {"drawLines 2 (30,180) (90,180)", "drawLines 4 (38,176) (30,180) (38,184) (38,176)"}},
      // A zero-length shaft has no head; a missing end point none either.
      {TV_STYLE_ARROW_END, {1, 1}, {1, 1}, {"drawLines 2 (30,180) (30,180)"}},
      {TV_STYLE_ARROW_END, {1, 2, 3}, {1, 1, NAN}, {"drawLines 2 (30,180) (60,180)"}},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    Draw(Curve(TV_EL_POLYLINE, Style('-', 0, c.flags), c.x, c.y));
    EXPECT_EQ(Geometry(), c.expected) << int(c.flags) << " with " << c.x.size() << " points";
  }
}

TEST_F(ShapeTest, StemsShowMarkersWithoutTheConnectingLine) {
  Draw(Curve(TV_EL_POLYLINE, Style('-', '[', TV_STYLE_STEMS), {1, 3}, {2, 4}));
  const Calls expected = {
      "drawLines 2 (30,200) (30,160)",
      "drawLines 2 (90,200) (90,120)",
      "drawLines 2 (30,160) (90,120)",
      "drawLines 5 (28,158) (28,162) (32,162) (32,158) (28,158)",
      "drawLines 5 (88,118) (88,122) (92,122) (92,118) (88,118)",
  };
  ASSERT_EQ(Geometry(), expected);
  EXPECT_NE(StyleOf(0).find("ls=- mk=0"), std::string::npos) << StyleOf(0);
  EXPECT_NE(StyleOf(2).find("ls=0 mk=["), std::string::npos) << StyleOf(2);

  // Polar stems radiate from the origin's pixel.
  host.calls.clear();
  s.polar = 1;
  s.xOffset = 150;
  s.yOffset = 100;
  Draw(Curve(TV_EL_POLYLINE, Style('-', 0, TV_STYLE_STEMS), {1}, {2}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 2 (150,100) (180,60)", "drawLines 1 (180,60)"}));
}

TEST_F(ShapeTest, StemsOnALogAxisStartAtOne) {
  // y logarithmic: pixel y = 200 - 20 ln y, so the base y = 1 is at 200.
  s.kind = TV_KIND_LOG_Y;
  Draw(Curve(TV_EL_POLYLINE, Style('-', 0, TV_STYLE_STEMS), {1}, {std::exp(2.0)}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 2 (30,200) (30,160)", "drawLines 1 (30,160)"}));
}

// --- Curves of many points ------------------------------------------------------------------------------

// Points of a curve over the test plane's 300 pixel columns, k to a column, y cycling through a pattern; every
// column's extremes sit inside it, so that the first, lowest, highest and last can be told apart.
std::vector<double> DenseX(int64_t columns, int64_t k) {
  std::vector<double> x;
  for (int64_t c = 0; c < columns; ++c)
    for (int64_t j = 0; j < k; ++j) x.push_back((double(c) + (double(j) + 0.5) / double(k)) / 30);
  return x;
}

TEST_F(ShapeTest, DenseSolidCurvesKeepEachColumnsFirstExtremesAndLast) {
  // 300 columns of 4 points: 1,200 points, above the 600 (twice the window's width) where reducing starts.
  const std::vector<double> x = DenseX(300, 4);
  struct Case {
    std::vector<double> pattern;  // y of the 4 points of each column
    std::vector<int> kept;        // which of them stay, in order
  };
  const Case cases[] = {
      {{1, 3, 0, 2}, {0, 1, 2, 3}},  // highest then lowest inside: all four
      {{1, 0, 3, 2}, {0, 1, 2, 3}},  // lowest then highest inside
      {{0, 1, 2, 3}, {0, 3}},        // rising: the ends are the extremes
      {{2, 5, 4, 5}, {0, 1, 3}},     // the first of two equal highest; the lowest is the first
      {{1, 1, 1, 1}, {0, 3}},
  };
  scratchLength = 64;
  std::vector<double> big(1 << 14);
  for (const Case& c : cases) {
    std::vector<double> y;
    for (size_t i = 0; i < x.size(); ++i) y.push_back(c.pattern[i % 4]);
    host.calls.clear();
    TVShapeContext context = {&s, nullptr, &host.callbacks, host.user(), big.data(), int64_t(big.size())};
    TVDrawCurveElement(Curve(TV_EL_POLYLINE, Style('_', 0, 0), x, y), context);
    ASSERT_EQ(host.Named("drawLines").size(), 1u) << c.pattern[1];
    std::vector<TVRecordedPoint> expected;
    for (size_t col = 0; col < 300; ++col)
      for (int k : c.kept) expected.push_back({30 * x[4 * col + k], 200 - 20 * y[4 * col + k]});
    const std::vector<TVRecordedPoint> got = TVRecordedPoints(host.Named("drawLines")[0]);
    ASSERT_EQ(got.size(), expected.size()) << c.pattern[1];
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, expected[i].x, 1e-3) << i;
      EXPECT_NEAR(got[i].y, expected[i].y, 1e-3) << i;
    }
  }
}

TEST_F(ShapeTest, MarkersStemsDashesAndShortCurvesKeepEveryPoint) {
  const std::vector<double> x = DenseX(300, 4);
  std::vector<double> y;
  for (size_t i = 0; i < x.size(); ++i) y.push_back(double(i % 3));
  std::vector<double> big(1 << 15);
  struct Case {
    TVStyle_struct style;
    size_t points;  // of the curve drawn
  };
  const Case cases[] = {
      {Style('-', 0, 0), x.size()},                // dashes run along the path
      {Style('_', 'x', 0), x.size()},              // every point has its marker
      {Style('_', 0, TV_STYLE_STEMS), x.size()},   // and its stem
      {Style('_', 0, 0), 600},                     // two points per column or fewer
  };
  for (const Case& c : cases) {
    host.calls.clear();
    const std::vector<double> cx(x.begin(), x.begin() + long(c.points)), cy(y.begin(), y.begin() + long(c.points));
    TVShapeContext context = {&s, nullptr, &host.callbacks, host.user(), big.data(), int64_t(big.size())};
    TVDrawCurveElement(Curve(TV_EL_POLYLINE, c.style, cx, cy), context);
    const Calls lines = host.Named("drawLines " + std::to_string(c.points) + " ");
    EXPECT_EQ(lines.size(), 1u) << c.style.lineStyle << c.style.marker << int(c.style.flags) << " " << c.points;
  }
}

TEST_F(ShapeTest, ALongCurveInASmallScratchGoesInPiecesSharingTheirEnds) {
  // 100 points 3 pixels apart, dashed (kept whole): 64 doubles hold chunks of 8 and pieces of 24 points.
  std::vector<double> x, y;
  for (int i = 0; i < 100; ++i) x.push_back(i / 10.0), y.push_back(i % 2);
  Draw(Curve(TV_EL_POLYLINE, Style('-', 0, 0), x, y));
  std::vector<TVRecordedPoint> joined;
  for (const std::string& call : host.Named("drawLines")) {
    const std::vector<TVRecordedPoint> piece = TVRecordedPoints(call);
    ASSERT_LE(piece.size(), 24u);
    if (!joined.empty()) {
      EXPECT_EQ(piece.front().x, joined.back().x);
      EXPECT_EQ(piece.front().y, joined.back().y);
      joined.pop_back();
    }
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_GT(host.Named("drawLines").size(), 4u);
  ASSERT_EQ(joined.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(joined[size_t(i)].x, 3.0 * i, 1e-9) << i;

  // A filled run is one polygon: drawn only when it fits whole.
  host.calls.clear();
  Draw(Curve(TV_EL_AREA, Style('-', 0, TV_STYLE_FILL), x, y));
  EXPECT_TRUE(host.calls.empty());
  host.calls.clear();
  x.resize(20), y.resize(20);
  Draw(Curve(TV_EL_AREA, Style('-', 0, TV_STYLE_FILL), x, y));
  EXPECT_EQ(host.Named("drawLines 20 ").size(), 1u);
}

TEST_F(ShapeTest, AMillionPointsDrawInAFewThousandPointsOfScratch) {
  // x from 0 to 10 across the 300 columns, y a fast sine: each column keeps at most four points.
  const int64_t m = 1000000;
  std::vector<double> x(static_cast<size_t>(m)), y(static_cast<size_t>(m));
  for (int64_t i = 0; i < m; ++i) {
    x[size_t(i)] = 10.0 * double(i) / double(m);
    y[size_t(i)] = 5 + 4 * std::sin(double(i) * 0.01);
  }
  std::vector<double> small(4096);
  TVShapeContext context = {&s, nullptr, &host.callbacks, host.user(), small.data(), int64_t(small.size())};
  TVDrawCurveElement(Curve(TV_EL_POLYLINE, Style('_', 0, 0), x, y), context);
  int64_t points = 0;
  double lowest = 1e9, highest = -1e9;
  for (const std::string& call : host.Named("drawLines"))
    for (const TVRecordedPoint& p : TVRecordedPoints(call)) {
      ++points;
      lowest = std::min(lowest, p.y);
      highest = std::max(highest, p.y);
    }
  EXPECT_GT(points, 300);
  EXPECT_LE(points, 4 * 301 + 10);
  // The full swing of the sine, 200 - 20 (5 +- 4), is kept.
  EXPECT_NEAR(lowest, 20, 1e-3);
  EXPECT_NEAR(highest, 180, 1e-3);
}

// --- Lines and half-planes -----------------------------------------------------------------------------------

TEST_F(ShapeTest, LinesSpanTheVisibleRangeAndHalfPlanesFillTowardAnEdge) {
  struct Case {
    double a, b, c;
    bool fill;
    const char* expected;
  };
  const Case cases[] = {
      {1, 0, 2, false, "drawLines 2 (60,200) (60,0)"},    // x = 2
      {0, 1, 3, false, "drawLines 2 (0,140) (300,140)"},  // y = 3
      // x + y = 5 solved for x; a > 0 fills to the left edge.
      {1, 1, 5, true, "drawLines 4 (150,200) (-150,0) (0,0) (0,200)"},
      {-1, -1, -5, true, "drawLines 4 (150,200) (-150,0) (300,0) (300,200)"},
      // 0.5 x + y = 5 solved for y; b > 0 fills to the bottom edge (y1), b < 0 to the top.
      {0.5, 1, 5, true, "drawLines 4 (0,100) (300,200) (300,200) (0,200)"},
      {-0.5, -1, -5, true, "drawLines 4 (0,100) (300,200) (300,0) (0,0)"},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    Draw(Element(TV_EL_LINE, Style('-', 'x', c.fill ? TV_STYLE_FILL : 0), true, {c.a, c.b, c.c}));
    EXPECT_EQ(Geometry(), Calls{c.expected}) << c.a << " " << c.b << " " << c.c;
    if (!host.calls.empty()) {
      EXPECT_NE(StyleOf(0).find("mk=0"), std::string::npos);
    }
  }
}

TEST_F(ShapeTest, LinesOffALogAxisAreNotDrawn) {
  s.kind = TV_KIND_LOG_X;
  Draw(Element(TV_EL_LINE, Style('-', 0, 0), true, {1, 0, -1}));  // x = -1
  EXPECT_TRUE(host.calls.empty());
  Draw(Element(TV_EL_LINE, Style('-', 0, 0), true, {1, 0, std::exp(1.0)}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 2 (30,200) (30,0)"}));
}

// --- Circles, bars and polygons ------------------------------------------------------------------------------

TEST_F(ShapeTest, CirclesAreEllipsesOfTheAxesScalesAndAbsentOnLogAxes) {
  const std::vector<double> payload = {2, 5, 1, 5, 2, 1, 0.5};
  Draw(Element(TV_EL_CIRCLES, Style('-', 0, 0), true, payload));
  EXPECT_EQ(Geometry(), (Calls{"drawEllipse (150,100) 30 20", "drawEllipse (30,160) 15 10"}));
  for (int64_t kind : {int64_t(TV_KIND_LOG_X), int64_t(TV_KIND_LOG_Y)}) {
    host.calls.clear();
    s.kind = kind;
    Draw(Element(TV_EL_CIRCLES, Style('-', 0, 0), true, payload));
    EXPECT_TRUE(host.calls.empty()) << kind;
  }
  s.kind = 0;
  host.callbacks.drawEllipse = nullptr;
  Draw(Element(TV_EL_CIRCLES, Style('-', 0, 0), true, payload));
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ShapeTest, BarsAreClampedOneWindowSizeBeyondTheEdge) {
  // Vertical bar at 2, width 1, value 1e6: its top goes one window height above y0 = 0.
  Draw(Element(TV_EL_BARS, Style('-', 0, 0), true, {0, 1, 1, 2, 1e6}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 5 (45,200) (75,200) (75,-200) (45,-200) (45,200)"}));
  // Horizontal bars with bases: at 5, width 2, from 1 to 4; the second reaches far left.
  host.calls.clear();
  Draw(Element(TV_EL_BARS, Style('-', 0, 0), true, {3, 2, 2, 5, 8, 4, -1e9, 1, 1}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 5 (30,120) (30,80) (120,80) (120,120) (30,120)",
                               "drawLines 5 (30,60) (30,20) (-300,20) (-300,60) (30,60)"}));
  // A bar with a NaN corner is skipped, the others drawn.
  host.calls.clear();
  Draw(Element(TV_EL_BARS, Style('-', 0, 0), true, {0, 1, 2, 2, 4, NAN, 1}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 5 (105,200) (135,200) (135,180) (105,180) (105,200)"}));
}

TEST_F(ShapeTest, PolygonListsDrawEachRecordOrNothingWhenACountIsBad) {
  const std::vector<double> good = {3, 0, 1, 0, 0, 0, 1, 2, 5, 6, 5, 5, -1};
  Draw(Element(TV_EL_POLYGON_LIST, Style('-', 0, TV_STYLE_FILL), true, good));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 3 (0,200) (30,200) (0,180)", "drawLines 2 (150,100) (180,100)"}));
  const std::vector<std::vector<double>> bad = {
      {3, 0, 1, 0, 0, 0, 1, 4, 1, 2, -1},        // second count runs past the payload
      {3, 0, 1, 0, 0, 0, 1, 1e300, -1},          // a count no list can hold
      {3, 0, 1, 0, 0, 0, 1, NAN, -1},            // not a count
      {3, 0, 1, 0, 0, 0, 1, 2.0e18, 1, 1, -1},  // overflows 2k
  };
  for (const std::vector<double>& payload : bad) {
    host.calls.clear();
    Draw(Element(TV_EL_POLYGON_LIST, Style('-', 0, 0), true, payload));
    EXPECT_TRUE(host.calls.empty()) << payload[7];
  }
  // The end of the payload ends the list as a negative count does.
  host.calls.clear();
  Draw(Element(TV_EL_POLYGON_LIST, Style('-', 0, 0), true, {2, 0, 1, 0, 0}));
  EXPECT_EQ(Geometry(), (Calls{"drawLines 2 (0,200) (30,200)"}));
}

// --- Refusals ---------------------------------------------------------------------------------------------

TEST_F(ShapeTest, BadCountsSmallScratchAnd3DDrawNothing) {
  TVElementRef ref = Curve(TV_EL_POLYLINE, Style('-', 0, 0), {1, 2}, {1, 2});
  list[TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES] = 3;  // more points than the payload holds
  Draw(ref);
  EXPECT_TRUE(host.calls.empty());
  list[TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES] = 2;
  scratchLength = 5;  // a chunk of one point and a piece of two: 6 doubles needed
  Draw(ref);
  EXPECT_TRUE(host.calls.empty());
  scratchLength = 6;
  Draw(ref);
  EXPECT_EQ(host.calls.size(), 1u);
  host.calls.clear();
  scratchLength = 7;  // two circles need 4 m = 8
  Draw(Element(TV_EL_CIRCLES, Style('-', 0, 0), true, {2, 1, 2, 1, 2, 1, 1}));
  Draw(Element(TV_EL_CIRCLES, Style('-', 0, 0), true, {2, 1, 2, 1, 2, 1}));  // radii missing
  Draw(Element(TV_EL_BARS, Style('-', 0, 0), true, {2, 1, 1, 2, 3}));       // bases missing
  Draw(Element(TV_EL_LINE, Style('-', 0, 0), true, {1, 0}));                // c missing
  EXPECT_TRUE(host.calls.empty());
  s.is3d = 1;
  Draw(Curve(TV_EL_POLYLINE, Style('-', 0, 0), {1, 2}, {1, 2}));
  EXPECT_TRUE(host.calls.empty());
  TVShapeContext context = {&s, nullptr, &host.callbacks, host.user(), scratch, scratchLength};
  EXPECT_FALSE(TVDrawShapeElement(Element(TV_EL_TEXT, Style('-', 0, 0), true, {}), context));
}

}  // namespace
