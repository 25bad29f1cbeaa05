// 3-D scenes: the feeders (curves, stems, plane-intersection lines, meshes and their triangulation, labels),
// the painter's drawing functions (shading, colours, edges), the box of a 3-D subplot and the renderer's
// 3-D order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_axes3d.h"
#include "render/tv_draw_scene3d.h"
#include "render/tv_layout.h"
#include "render/tv_render_plot.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Calls = std::vector<std::string>;

TVStyle_struct Style(char lineStyle, char marker, uint8_t flags) {
  TVStyle_struct style;
  TVInitStyle(&style);
  style.lineStyle = lineStyle;
  style.marker = marker;
  style.flags = flags;
  style.lineColor = kTVColorRed;
  return style;
}

// A 3-D subplot with limits x 0..10, y 0..10, z 0..1 seen from the default direction (-3, -2, 1) in a
// 400 by 400 window whose y grows downwards.
struct Scene3dTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  std::vector<double> list;
  std::vector<double> painterBuffer = std::vector<double>(20000);
  Painter* painter = nullptr;
  double scratch[512];
  TVDraw3dContext context;

  void SetUp() override {
    TVInitScale(&s);
    TVSetTestCharSizes(&s);
    TVSet3dMode(&s, true);
    TVSetWindow(&s, 0, 400, 0, 400);
    TVSetLimits(&s, 0, 10, 0, 10, 0, 1);
    TVCalc3dView(&s);
    painter = PainterInit(painterBuffer.data(), int32_t(painterBuffer.size() * 8), 1);
    TVInitDraw3dContext(&context, &host.callbacks, host.user());
  }

  TVScene3dFeed Feed(const double* material = nullptr) {
    return TVScene3dFeed{&s, painter, material, scratch, 512, &host.callbacks, host.user(), nullptr, false};
  }
  void Render() { PainterRender(painter, drawPoint3d, drawSegment3d, drawTriangle3d, &context); }

  int64_t Header(int64_t kind, int64_t n) {
    const int64_t at = int64_t(list.size());
    list.resize(size_t(at) + 4);
    TVPutElementHeader(list.data(), at, kind, -1, 1, n);
    return at;
  }
  // Kind 15 (or another curve kind, z ignored) in the long style.
  int64_t Curve(int64_t kind, const TVStyle_struct& style, const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<double>& z) {
    const int64_t m = int64_t(x.size());
    const int64_t at = Header(kind, TV_LONG_STYLE_DOUBLES + 1 + (kind == TV_EL_POLYLINE3 ? 3 : 2) * m);
    list.resize(list.size() + TV_LONG_STYLE_DOUBLES);
    TVSetStyleInPlotData(list.data(), at, &style, false);
    list.push_back(double(m));
    list.insert(list.end(), x.begin(), x.end());
    list.insert(list.end(), y.begin(), y.end());
    if (kind == TV_EL_POLYLINE3) list.insert(list.end(), z.begin(), z.end());
    return at;
  }
  // Kind 17: k vertices per polygon; colour data as given (or the z range with flag 0x10).
  int64_t Mesh(int64_t flags, int64_t k, const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<double>& z, const std::vector<double>& colours, const std::vector<int64_t>& polygons,
               const TVStyle_struct& style) {
    const int64_t m = int64_t(x.size());
    const int64_t n = TV_LONG_STYLE_DOUBLES + 3 + 3 * m + int64_t(colours.size()) + 1 + int64_t(polygons.size());
    const int64_t at = Header(TV_EL_POLYGONS3, n);
    list.resize(list.size() + TV_LONG_STYLE_DOUBLES);
    TVSetStyleInPlotData(list.data(), at, &style, false);
    for (double v : {double(flags), double(k), double(m)}) list.push_back(v);
    list.insert(list.end(), x.begin(), x.end());
    list.insert(list.end(), y.begin(), y.end());
    list.insert(list.end(), z.begin(), z.end());
    list.insert(list.end(), colours.begin(), colours.end());
    list.push_back(double(int64_t(polygons.size()) / k));
    for (int64_t v : polygons) {
      list.push_back(0);
      TVPutVertexNumber(&list.back(), v);
    }
    return at;
  }
  TVElementRef Ref(int64_t at) {
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(list.data(), int64_t(list.size()), at, &ref));
    EXPECT_TRUE(TVElementPayloadValid(ref));
    return ref;
  }
  void Pixel(double x, double y, double z, double* px, double* py) { TVApplyScale(&s, &x, &y, &z, 1, px, py, nullptr); }
  Calls Geometry() const {
    Calls out;
    for (const std::string& call : host.calls) out.push_back(call.substr(0, call.find(" [")));
    return out;
  }
};

std::string P(double x, double y) { return "(" + TVRoundedText(x) + "," + TVRoundedText(y) + ")"; }

// --- Curves -----------------------------------------------------------------------------------------------------

TEST_F(Scene3dTest, StemsGoDownToTheBaseAndTheRunKeepsItsLine) {
  const std::vector<double> x = {2, 5, 8}, y = {3, 3, 7}, z = {0.5, 1, 0.25};
  const int64_t at = Curve(TV_EL_POLYLINE3, Style('-', 'o', TV_STYLE_STEMS), x, y, z);
  for (bool logZ : {false, true}) {
    painter = PainterInit(painterBuffer.data(), int32_t(painterBuffer.size() * 8), 1);
    s.kind = logZ ? int64_t(TV_KIND_LOG_Z) : 0;
    TVFeedCurve3d(Ref(at), Feed());
    // Three stems, two run segments, three markers (none at the stems' feet).
    ASSERT_EQ(painter->count, 8);
    int segments = 0, points = 0;
    for (int i = 0; i < painter->count; ++i) {
      const PainterObject& o = painter->objects[i];
      if (o.type == kPainterSegment) ++segments;
      if (o.type == kPainterPoint) ++points;
    }
    EXPECT_EQ(segments, 5);
    EXPECT_EQ(points, 3);
    for (int j = 0; j < 3; ++j) {
      const PainterObject& stem = painter->objects[j < 1 ? 0 : j == 1 ? 1 : 2];
      double fx, fy, tx, ty;
      Pixel(x[size_t(j)], y[size_t(j)], logZ ? 1 : 0, &fx, &fy);
      Pixel(x[size_t(j)], y[size_t(j)], z[size_t(j)], &tx, &ty);
      EXPECT_NEAR(stem.x[0], fx, 1e-3);
      EXPECT_NEAR(stem.y[0], fy, 1e-3);
      EXPECT_NEAR(stem.x[1], tx, 1e-3);
      EXPECT_NEAR(stem.y[1], ty, 1e-3);
    }
  }
  // Drawn: every segment of a stem plot solid (the run too), never with markers; the markers as points.
  s.kind = 0;
  Render();
  const Calls segments = host.Named("drawLines 2 ");
  ASSERT_EQ(segments.size(), 5u);
  for (const std::string& call : segments) {
    EXPECT_NE(call.find("mk=0"), std::string::npos) << call;
    EXPECT_NE(call.find("ls=_"), std::string::npos) << call;
  }
  EXPECT_EQ(host.Named("drawLines 1 ").size(), 3u);
}

TEST_F(Scene3dTest, CurveRunsSplitAtNonFinitePoints) {
  const int64_t at = Curve(TV_EL_POLYLINE3, Style('_', 0, 0), {1, 2, 3, 4, 5}, {1, 2, NAN, 4, 5}, {0, 0, 0, 0, 0});
  TVFeedCurve3d(Ref(at), Feed());
  EXPECT_EQ(painter->count, 2);
  // Without room for two projected points nothing is fed.
  TVScene3dFeed tiny = Feed();
  tiny.scratchLength = 5;
  TVFeedCurve3d(Ref(at), tiny);
  EXPECT_EQ(painter->count, 2);
}

// A curve longer than the scratch area is projected a chunk at a time: the painter gets the same segments,
// markers and stems as from one projection, each once, whichever way the chunks fall on the runs.
TEST_F(Scene3dTest, CurvesLongerThanTheScratchAreFedInChunks) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, 9}, y = {1, 3, 2, NAN, 5, 4, 6, 8, 7};
  const std::vector<double> z = {0.1, 0.9, 0.2, 0.5, 0.7, 0.3, 0.6, 0.4, 0.8};
  const int64_t at = Curve(TV_EL_POLYLINE3, Style('-', 'o', TV_STYLE_STEMS), x, y, z);
  auto objects = [&](int64_t scratchLength) {
    painter = PainterInit(painterBuffer.data(), int32_t(painterBuffer.size() * 8), 1);
    TVScene3dFeed feed = Feed();
    feed.scratchLength = scratchLength;
    TVFeedCurve3d(Ref(at), feed);
    std::vector<std::string> out;
    for (int32_t i = 0; i < painter->count; ++i) {
      const PainterObject& o = painter->objects[i];
      std::string text = std::to_string(o.type);
      for (int v = 0; v < o.vertexCount; ++v) text += " " + P(o.x[v], o.y[v]);
      out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> whole = objects(512);
  // Eight stems, the segments of the runs of 3 and 5 points (2 + 4), eight markers.
  EXPECT_EQ(whole.size(), 8u + 6u + 8u);
  for (int64_t length : {6, 7, 9, 12, 15, 24}) EXPECT_EQ(objects(length), whole) << length;
}

// --- 3-D straight lines -----------------------------------------------------------------------------------------

TEST_F(Scene3dTest, PlaneIntersectionLines) {
  TVStyle_struct style = Style('_', 0, 0);
  auto line = [&](std::vector<double> planes) {
    const int64_t at = Header(TV_EL_LINE3, TV_SHORT_STYLE_DOUBLES + 8);
    list.resize(list.size() + TV_SHORT_STYLE_DOUBLES);
    TVSetStyleInPlotData(list.data(), at, &style, true);
    list.insert(list.end(), planes.begin(), planes.end());
    return at;
  };
  // x = 2 and y = 3: parallel to z, between the z limits.
  TVDrawLine3dElement(Ref(line({1, 0, 0, 2, 0, 1, 0, 3})), Feed());
  ASSERT_EQ(painter->count, 1);
  SortVertices(painter, -1);
  double ax, ay, bx, by;
  Pixel(2, 3, 1, &ax, &ay);  // z = 1 is nearer to the viewer
  Pixel(2, 3, 0, &bx, &by);
  EXPECT_NEAR(painter->objects[0].x[0], ax, 1e-3);
  EXPECT_NEAR(painter->objects[0].y[0], ay, 1e-3);
  EXPECT_NEAR(painter->objects[0].x[1], bx, 1e-3);
  EXPECT_NEAR(painter->objects[0].y[1], by, 1e-3);
  // x + y = 10 and z = 0.5: along x (|ux| = |uy|, y wins), from y 0 to 10.
  TVDrawLine3dElement(Ref(line({1, 1, 0, 10, 0, 0, 1, 0.5})), Feed());
  ASSERT_EQ(painter->count, 2);
  double cx, cy;
  Pixel(10, 0, 0.5, &cx, &cy);
  const PainterObject& o = painter->objects[1];
  EXPECT_NEAR(o.x[0], cx, 1e-3);
  EXPECT_NEAR(o.y[0], cy, 1e-3);
  // Parallel planes and a single plane (second plane zero) draw nothing.
  TVDrawLine3dElement(Ref(line({1, 0, 0, 2, 2, 0, 0, 5})), Feed());
  TVDrawLine3dElement(Ref(line({1, 0, 0, 2, 0, 0, 0, 0})), Feed());
  EXPECT_EQ(painter->count, 2);
  // In a 2-D view the line y = 3 (with z = 0) is drawn flat across the x limits, without markers.
  TVSetTestPlane(&s);
  style.marker = 'o';
  TVDrawLine3dElement(Ref(line({0, 1, 0, 3, 0, 0, 1, 0})), Feed());
  EXPECT_EQ(Geometry(), Calls({"drawLines 2 (0,140) (300,140)"}));
}

// --- Meshes -----------------------------------------------------------------------------------------------------

TEST_F(Scene3dTest, QuadrilateralFanHidesTheDiagonal) {
  const int64_t at = Mesh(3 | TV_POLY3_NO_COLOR | 0x200, 4, {2, 8, 8, 2}, {2, 2, 8, 8}, {0.5, 0.5, 0.5, 0.5},
                          {0.5, 0.5},
                          {0, 1, 2, 3}, Style('_', 0, 0));
  TVFeedMesh(Ref(at), Feed());
  ASSERT_EQ(painter->count, 2);
  Render();
  double X[4], Y[4];
  const double x[4] = {2, 8, 8, 2}, y[4] = {2, 2, 8, 8}, z[4] = {0.5, 0.5, 0.5, 0.5};
  TVApplyScale(&s, x, y, z, 4, X, Y, nullptr);
  std::vector<std::string> sides;
  for (int i = 0; i < 4; ++i) sides.push_back(P(X[i], Y[i]) + P(X[(i + 1) % 4], Y[(i + 1) % 4]));
  int drawnSides = 0;
  for (const std::string& call : host.Named("drawLines")) {
    const std::vector<TVRecordedPoint> pts = TVRecordedPoints(call);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      const std::string a = P(pts[i].x, pts[i].y), b = P(pts[i + 1].x, pts[i + 1].y);
      bool side = false;
      for (const std::string& sd : sides) side = side || sd == a + b || sd == b + a;
      EXPECT_TRUE(side) << call;
      ++drawnSides;
    }
  }
  EXPECT_EQ(drawnSides, 4);
}

TEST_F(Scene3dTest, ConcavePentagonIsClippedIntoEarsInside) {
  // A dart in the plane z = 0.5: the notch at (5, 4) makes it concave.
  const std::vector<double> x = {1, 9, 9, 5, 1}, y = {1, 1, 9, 4, 9};
  const int64_t at = Mesh(3 | TV_POLY3_EAR_CLIPPING | TV_POLY3_NO_COLOR | 0x200, 5, x, y, std::vector<double>(5, 0.5),
                          {0, 1}, {0, 1, 2, 3, 4}, Style('_', 0, 0));
  TVFeedMesh(Ref(at), Feed());
  ASSERT_EQ(painter->count, 3);
  double X[5], Y[5];
  const std::vector<double> z(5, 0.5);
  TVApplyScale(&s, x.data(), y.data(), z.data(), 5, X, Y, nullptr);
  auto inside = [&](double px, double py) {
    bool in = false;
    for (int i = 0, j = 4; i < 5; j = i++)
      if ((Y[i] > py) != (Y[j] > py) && px < (X[j] - X[i]) * (py - Y[i]) / (Y[j] - Y[i]) + X[i]) in = !in;
    return in;
  };
  double area = 0, polygonArea = 0;
  int drawnEdges = 0;
  for (int i = 0; i < 5; ++i) polygonArea += X[i] * Y[(i + 1) % 5] - X[(i + 1) % 5] * Y[i];
  for (int t = 0; t < 3; ++t) {
    const PainterObject& o = painter->objects[t];
    EXPECT_TRUE(inside((o.x[0] + o.x[1] + o.x[2]) / 3, (o.y[0] + o.y[1] + o.y[2]) / 3)) << t;
    area += std::fabs((o.x[1] - o.x[0]) * (o.y[2] - o.y[0]) - (o.y[1] - o.y[0]) * (o.x[2] - o.x[0]));
    for (int k = 0; k < 3; ++k) drawnEdges += o.flags[k] == kPainterEdgeDrawn;
  }
  EXPECT_NEAR(area, std::fabs(polygonArea), 1e-2 * std::fabs(polygonArea));
  EXPECT_EQ(drawnEdges, 5);  // the polygon's own edges, no diagonal
  // Without room for the projections and the clipping lists together the vertices are projected as used: the
  // same ears. Without room for the lists alone the polygon is cut as a fan from its first vertex, which
  // covers the polygon's area (and more, the notch being concave) but is not lost.
  const std::vector<PainterObject> ears(painter->objects, painter->objects + 3);
  struct Case {
    int64_t scratchLength;
    bool sameEars;
  };
  for (const Case& c : {Case{15 + 29, true}, Case{15, true}, Case{14, false}}) {
    painter = PainterInit(painterBuffer.data(), int32_t(painterBuffer.size() * 8), 1);
    TVScene3dFeed small = Feed();
    small.scratchLength = c.scratchLength;
    TVFeedMesh(Ref(at), small);
    ASSERT_EQ(painter->count, 3) << c.scratchLength;
    double fanArea = 0;
    for (int t = 0; t < 3; ++t) {
      const PainterObject& o = painter->objects[t];
      fanArea += std::fabs((o.x[1] - o.x[0]) * (o.y[2] - o.y[0]) - (o.y[1] - o.y[0]) * (o.x[2] - o.x[0]));
      if (!c.sameEars) continue;
      for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(o.x[k], ears[size_t(t)].x[k]) << c.scratchLength;
        EXPECT_FLOAT_EQ(o.y[k], ears[size_t(t)].y[k]) << c.scratchLength;
      }
    }
    if (!c.sameEars) {
      EXPECT_GT(fanArea, std::fabs(polygonArea));
    }
  }
}

TEST_F(Scene3dTest, MeshKeepsFacesByItsLetters) {
  // Two triangles of opposite screen windings; "f" keeps one, "b" the other, both keep both.
  for (int64_t letters : {1, 2, 3}) {
    painter = PainterInit(painterBuffer.data(), int32_t(painterBuffer.size() * 8), 1);
    list.clear();
    const int64_t at = Mesh(letters | TV_POLY3_NO_COLOR | 0x400, 3, {2, 8, 2, 8}, {2, 2, 8, 8}, {0.5, 0.5, 0.5, 0.5},
                            {0, 1}, {0, 1, 2, 1, 2, 3}, Style('_', 0, TV_STYLE_FILL));
    TVFeedMesh(Ref(at), Feed());
    EXPECT_EQ(painter->count, letters == 3 ? 2 : 1) << letters;
    if (letters != 3) {
      EXPECT_EQ(painter->objects[0].type, letters == 1 ? kPainterFront : kPainterBack);
    }
  }
}

TEST_F(Scene3dTest, MeshNeedsA3dView) {
  TVSetTestPlane(&s);
  TVSetTestCharSizes(&s);
  Header(TV_EL_SUBPLOT_START, 1);
  list.push_back(0);
  Mesh(3 | TV_POLY3_NO_COLOR | 0x600, 3, {2, 8, 2}, {2, 2, 8}, {0, 0, 0}, {0, 1}, {0, 1, 2}, Style('_', 0, 0));
  s.valid = 1;
  s.displayOptions = 0;
  int64_t index = 0;
  TVRenderPlot(list.data(), int64_t(list.size()), scratch, 512, &s, &index, nullptr, &TVControls, false, nullptr,
               false, &host.callbacks, host.user());
  EXPECT_TRUE(host.Named("drawLines").empty());
}

// --- Shading and colours ----------------------------------------------------------------------------------------

struct Shading {
  int64_t flags;
  std::vector<double> colours;
  std::vector<double> colormap;  // c red, c green, c blue
  std::vector<double> lights;
  std::string fill;  // the fill colour drawn
};

TEST_F(Scene3dTest, TrianglesAreFilledByShadedColour) {
  // One triangle with z 0, 1, 2 (mean 1) facing +z, seen from the front.
  const double up[6] = {0, 0, 1, 1, 1, 1}, down[6] = {0, 0, -1, 1, 1, 1};
  std::vector<double> lightUp(up, up + 6), lightDown(down, down + 6);
  const Shading cases[] = {
      // No colour data: z range 0..4 gives s = 0.25, grey floor(0.25 * 255.9999) = 63.
      {TV_POLY3_NO_COLOR, {0, 4}, {}, {}, "FF3F3F3F"},
      // Lit from below: the ambient part alone, 0.2 * 63 + 0.5 -> 13.
      // Lit from above: N = (-1, -2, 6) / sqrt 41, 0.2 + 0.8 * 6 / sqrt 41 = 0.9496; 63 * 0.9496 + 0.5 -> 60.
      {TV_POLY3_NO_COLOR, {0, 4}, {}, lightUp, "FF3C3C3C"},
      {TV_POLY3_NO_COLOR, {0, 4}, {}, lightDown, "FF0D0D0D"},
      // A colour map of 4 entries (red, green, half blue... as columns): s = 0.25 picks entry 1, pure red.
      {TV_POLY3_NO_COLOR, {0, 4}, {0, 1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1}, {}, "FF0000FF"},
      {TV_POLY3_NO_COLOR, {0, 4}, {0, 1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1}, lightDown, "FF000033"},
      // One colour-map value for all, above 1: the last entry.
      {TV_POLY3_COLOR_VALUES | TV_POLY3_ONE_COLOR, {1.5}, {0, 1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1}, {}, "FFFF0000"},
      // One value per vertex: mean of 0, 0.5, 1 without a map is grey 127.
      {TV_POLY3_COLOR_VALUES, {0, 0.5, 1}, {}, {}, "FF7F7F7F"},
      // Red, green, blue per vertex (means 1, 0.5, 0), shaded by 0.2: floor(v * 0.2 * 255.9999).
      {TV_POLY3_COLOR_RGB, {1, 1, 1, 0, 0.5, 1, 0, 0, 0}, {}, lightDown, "FF001933"},
      {TV_POLY3_COLOR_RGB | TV_POLY3_ONE_COLOR, {0.2, 0.4, 1}, {}, {}, "FFFF6633"},
  };
  for (const Shading& c : cases) {
    list.clear();
    host.calls.clear();
    const int64_t at = Mesh(3 | 0x400 | c.flags, 3, {2, 8, 2}, {2, 2, 8}, {0, 1, 2}, c.colours, {0, 1, 2},
                            Style('_', 0, 0));
    TVInitDraw3dContext(&context, &host.callbacks, host.user());
    context.colormap = c.colormap.empty() ? nullptr : c.colormap.data();
    context.colormapLength = int64_t(c.colormap.size()) / 3;
    context.lights = c.lights.empty() ? nullptr : c.lights.data();
    context.lightCount = int64_t(c.lights.size()) / 6;
    // Vertices (2,2,0), (8,2,1), (2,8,2): normal (-1, -2, 6) / |.|; "front" as the data winding gives it.
    const float x[3] = {0, 10, 0}, y[3] = {0, 0, 10}, z[3] = {0, 0, 0};
    const int32_t flags[3] = {kPainterEdgeHidden, kPainterEdgeHidden, kPainterEdgeHidden};
    drawTriangle3d(&context, list.data() + at, nullptr, 0, x, y, z, flags, 1);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_NE(host.calls[0].find("fc=" + c.fill), std::string::npos) << host.calls[0] << " wanted " << c.fill;
    EXPECT_NE(host.calls[0].find("ls=0"), std::string::npos);
    EXPECT_NE(host.calls[0].find("fl=04"), std::string::npos);
  }
}

TEST_F(Scene3dTest, BackFacesTurnTheirNormalToTheViewer) {
  const int64_t at = Mesh(3 | 0x400 | TV_POLY3_NO_COLOR, 3, {2, 8, 2}, {2, 2, 8}, {0, 1, 2}, {0, 4}, {0, 1, 2},
                          Style('_', 0, 0));
  const double down[6] = {0, 0, -1, 1, 1, 1};
  context.lights = down;
  context.lightCount = 1;
  const double material[5] = {0.5, 0.5, 1, 3, 1};
  const float x[3] = {0, 10, 0}, y[3] = {0, 0, 10}, z[3] = {0, 0, 0};
  const int32_t flags[3] = {kPainterEdgeHidden, kPainterEdgeHidden, kPainterEdgeHidden};
  // The normal turned to -z: N . L = 6 / sqrt(41), I = 0.5 + 0.5 * 0.937 = 0.968; 63 * 0.968 + 0.5 -> 61.
  drawTriangle3d(&context, list.data() + at, material, 0, x, y, z, flags, 0);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_NE(host.calls[0].find("fc=FF3D3D3D"), std::string::npos) << host.calls[0];
  // No lights at all, only an empty lights array: the ambient part alone.
  host.calls.clear();
  context.lightCount = 0;
  drawTriangle3d(&context, list.data() + at, material, 0, x, y, z, flags, 0);
  EXPECT_NE(host.calls[0].find("fc=FF202020"), std::string::npos) << host.calls[0];
}

TEST_F(Scene3dTest, EdgesAreTheDrawnEdgesInOrder) {
  const int64_t at = Mesh(3 | 0x200 | 0x800 | TV_POLY3_NO_COLOR, 3, {2, 8, 2}, {2, 2, 8}, {0, 1, 2}, {0, 4},
                          {0, 1, 2}, Style('_', 0, TV_STYLE_FILL));
  const float x[3] = {0, 10, 0}, y[3] = {0, 0, 10}, z[3] = {0, 0, 0};
  const int D = kPainterEdgeDrawn, H = kPainterEdgeHidden;
  const struct {
    int32_t flags[3];
    std::string edges;
  } cases[] = {
      {{D, D, D}, "drawLines 4 (0,0) (10,0) (0,10) (0,0)"},
      {{D, D, H}, "drawLines 3 (0,0) (10,0) (0,10)"},
      {{H, D, D}, "drawLines 3 (10,0) (0,10) (0,0)"},
      {{D, H, D}, "drawLines 3 (0,10) (0,0) (10,0)"},
      {{H, D, H}, "drawLines 2 (10,0) (0,10)"},
      {{H, H, H}, ""},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    drawTriangle3d(&context, list.data() + at, nullptr, 0, x, y, z, c.flags, 1);
    // The fill in the element's style first, then the edges, never filled.
    ASSERT_GE(host.calls.size(), 1u);
    EXPECT_NE(host.calls[0].find("fl=04"), std::string::npos);
    const Calls geometry = Geometry();
    EXPECT_EQ(geometry.size(), c.edges.empty() ? 1u : 2u);
    if (!c.edges.empty()) {
      EXPECT_EQ(geometry[1], c.edges);
      EXPECT_NE(host.calls[1].find("fl=00"), std::string::npos) << host.calls[1];
    }
  }
}

// --- Labels -----------------------------------------------------------------------------------------------------

TEST_F(Scene3dTest, LabelsBecomePointsDrawnAsText) {
  auto label = [&](int64_t kind, double x, double y, double z, const std::string& text) {
    const int64_t at = Header(kind, 5 + TVTextDoubles(int64_t(text.size())));
    for (double v : {x, y, z, double(kTVAlignLeft), double(text.size())}) list.push_back(v);
    list.resize(list.size() + size_t(TVTextDoubles(int64_t(text.size()))));
    TVPackText(list.data() + list.size() - size_t(TVTextDoubles(int64_t(text.size()))), text.data(),
               int64_t(text.size()));
    return at;
  };
  const int64_t t3 = label(TV_EL_TEXT3, 5, 5, 1, "a");
  const int64_t t2 = label(TV_EL_TEXT, 2, 8, 1, "b");  // a label without z stands at z = 0
  TVFeedLabel3d(Ref(t3), Feed());
  TVFeedLabel3d(Ref(t2), Feed());
  ASSERT_EQ(painter->count, 2);
  // Without drawText, or with fewer than 3 scratch doubles, nothing is fed.
  TVScene3dFeed small = Feed();
  small.scratchLength = 2;
  TVFeedLabel3d(Ref(t3), small);
  host.callbacks.drawText = nullptr;
  TVFeedLabel3d(Ref(t3), Feed());
  EXPECT_EQ(painter->count, 2);
  TVInitDraw3dContext(&context, &host.callbacks, host.user());
  host.callbacks.drawText = TVRecordingPlot().callbacks.drawText;
  Render();
  double ax, ay, bx, by;
  Pixel(5, 5, 1, &ax, &ay);
  Pixel(2, 8, 0, &bx, &by);
  // (2, 8, 0) lies farther from the viewer at (-3, -2, 1) than (5, 5, 1).
  EXPECT_EQ(Geometry(), Calls({"drawText \"b\" align=1 colour=none " + P(bx, by),
                               "drawText \"a\" align=1 colour=none " + P(ax, ay)}));
}

// --- The box ----------------------------------------------------------------------------------------------------

TEST_F(Scene3dTest, BoxCornersFromTheDefaultDirection) {
  double lo[3], hi[3], back[3], front[3], outline[21];
  calcBounds(&s, lo, hi, back, front, outline);
  EXPECT_EQ(back[0], hi[0]);
  EXPECT_EQ(back[1], hi[1]);
  EXPECT_EQ(back[2], lo[2]);
  EXPECT_EQ(front[0], lo[0]);
  EXPECT_EQ(outline[0], outline[6]);
  EXPECT_EQ(outline[7], outline[13]);
  double px, py;
  Pixel(front[0], back[1], back[2], &px, &py);
  EXPECT_NEAR(outline[0], px, 1e-9);
  EXPECT_NEAR(outline[7], py, 1e-9);
  Pixel(back[0], front[1], front[2], &px, &py);
  EXPECT_NEAR(outline[3], px, 1e-9);
  // Seen from the other side in perspective the back corner follows the camera position.
  TVCamSetOrthographicMode(&s, false);
  s.camPosition[0] = 20;
  s.camFlags &= ~TV_CAM_AUTO_POSITION;
  TVCalc3dView(&s);
  calcBounds(&s, lo, hi, back, front, outline);
  EXPECT_EQ(back[0], lo[0]);
  EXPECT_EQ(back[1], hi[1]);
}

// The distance of a pixel point from the projected line through two data points, signed by the side away
// from the pixel point of a third.
double FromEdge(Scene3dTest* t, const double a[3], const double b[3], const double away[3], double px, double py) {
  double ax, ay, bx, by, cx, cy;
  t->Pixel(a[0], a[1], a[2], &ax, &ay);
  t->Pixel(b[0], b[1], b[2], &bx, &by);
  t->Pixel(away[0], away[1], away[2], &cx, &cy);
  const double ex = bx - ax, ey = by - ay, len = std::hypot(ex, ey);
  const double d = ((px - ax) * ey - (py - ay) * ex) / len;
  const double dc = ((cx - ax) * ey - (cy - ay) * ex) / len;
  return dc > 0 ? -d : d;
}

TEST_F(Scene3dTest, ForeAxisLabelsLieOutsideTheirEdges) {
  s.displayOptions |= 0x8 | 0x100 | 0x2000;
  TVSetScaleLabels(&s, "X", 1, "Y", 1, "Z", 1);
  TVDrawForeAxis3d(&s, &defStyles.styles[TV_STYLE_FRAME], nullptr, &host.callbacks, host.user());
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls[0].rfind("drawLines 7 ", 0), 0u);
  // x labels along y = 0, z = 0; y labels along z = 1, x = 10; z labels along x = 0, y = 10 (worked from the
  // default direction); each one character width (6 px) outside the box.
  const double edges[3][2][3] = {{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 1}, {10, 10, 1}}, {{0, 10, 0}, {0, 10, 1}}};
  const double centre[3] = {5, 5, 0.5};
  const std::string names[3] = {"X", "Y", "Z"};
  int labels[3] = {0, 0, 0};
  int axis = 0;  // labels of an axis come before its name
  for (const std::string& call : host.Named("drawText")) {
    const std::vector<TVRecordedPoint> pts = TVRecordedPoints(call);
    ASSERT_EQ(pts.size(), 1u);
    ASSERT_LT(axis, 3) << call;
    const std::string text = call.substr(10, call.find('"', 10) - 10);
    // Moved one character width (6 px) outwards along the neighbouring axis: outside, at most 6 px away.
    const double d = FromEdge(this, edges[axis][0], edges[axis][1], centre, pts[0].x, pts[0].y);
    EXPECT_GT(d, 1) << call;
    EXPECT_LE(d, 6.001) << call;
    if (text == names[axis]) {
      ++axis;
    } else {
      ++labels[axis];
    }
  }
  EXPECT_EQ(axis, 3);
  for (int i = 0; i < 3; ++i) EXPECT_GE(labels[i], 2) << i;
}

TEST_F(Scene3dTest, LabelFactorScalesTextNotPlaces) {
  s.displayOptions = (s.displayOptions & ~int64_t(0x8 | 0x100 | 0x2000)) | 0x8;
  TVDrawForeAxis3d(&s, &defStyles.styles[TV_STYLE_FRAME], nullptr, &host.callbacks, host.user());
  const Calls plain = host.Named("drawText");
  host.calls.clear();
  TVSetScaleLabelFactor(&s, 1000, 1, 1);
  TVDrawForeAxis3d(&s, &defStyles.styles[TV_STYLE_FRAME], nullptr, &host.callbacks, host.user());
  const Calls scaled = host.Named("drawText");
  ASSERT_EQ(plain.size(), scaled.size());
  ASSERT_GE(plain.size(), 2u);
  for (size_t i = 0; i < plain.size(); ++i) {
    const std::string a = plain[i].substr(10, plain[i].find('"', 10) - 10);
    const std::string b = scaled[i].substr(10, scaled[i].find('"', 10) - 10);
    EXPECT_NEAR(std::stod(b), 1000 * std::stod(a), 1e-9) << scaled[i];
    EXPECT_EQ(plain[i].substr(plain[i].find(" (")), scaled[i].substr(scaled[i].find(" (")));
  }
}

// Text measured 6 units a character (not a byte) by 12: a name shortened to as many bytes as it had reads narrower.
void PerCharacter(const char* text, int64_t length, double* width, double* height, double* descent,
                  double* halfXHeight, void*) {
  int64_t characters = 0;
  for (int64_t i = 0; i < length; ++i) characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  if (width) *width = 6.0 * double(characters);
  if (height) *height = 12;
  if (descent) *descent = -3;
  if (halfXHeight) *halfXHeight = 2.5;
}

double PerCharacterWidth(const char* text, int64_t length, const TVLaidText&, const void*) {
  double w = 0;
  PerCharacter(text, length, &w, nullptr, nullptr, nullptr, nullptr);
  return w;
}

// The box's labels and names laid out, seen from five directions, over outer windows from roomy to cramped and
// names short, long and of
// multi-byte characters ("température" shortened keeps its 12 bytes): each text inside the outer window with the
// box of what it reads, none crossing a title; settled, no two overlapping; and
// TVDrawAxisLabels3d draws that record, in its order, at its anchors and nothing else.
TEST_F(Scene3dTest, BoxTextsAreLaidOutOnceAndDrawnAsLaid) {
  host.callbacks.drawMeasureText = PerCharacter;
  s.displayOptions |= 0x8 | 0x100 | 0x2000;
  struct Case {
    double outer[4];
    const char *x, *y, *z;
    double zTop;  // the z limits' top: 10 stands the z edge upright
  };
  std::vector<Case> cases = {
      {{-60, 460, -40, 440}, "X", "Y", "Z", 1},
      {{-60, 460, -40, 440}, "Pressure of the long gauge readings", "Zeit in µs", "température", 1},
      {{60, 340, 60, 340}, "Pressure of the long gauge readings", "Größe Größe Größe", "ångström ångström",
       1},
      {{150, 250, 150, 250}, "température", "Zeit", "σ", 1},
  };
  // The window's sides closing in on the names a few units at a time.
  for (double inset = -40; inset <= 100; inset += 8)
    cases.push_back(
        {{inset, 400 - inset, inset / 2, 400 - inset / 2}, "température", "température", "température", 10});
  const TVTextRole labels[3] = {TVTextRole::kXTick, TVTextRole::kYTick, TVTextRole::kZTick};
  const TVTextRole names[3] = {TVTextRole::kXTitle, TVTextRole::kYTitle, TVTextRole::kZTitle};
  int64_t laid = 0, shortened = 0;
  const double directions[][3] = {{-3, -2, 1}, {1, -3, 0.3}, {2, 2, 3}, {-1, 0.2, 0.1}, {0.3, -0.2, 4}};
  for (const auto& d : directions)
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) s.camPosition[i] = d[i];
    s.camFlags &= ~TV_CAM_AUTO_POSITION;
    TVSetLimits(&s, 0, 10, 0, 10, 0, c.zTop);
    TVCalc3dView(&s);
    for (int i = 0; i < 4; ++i) s.outer[i] = c.outer[i];
    TVSetScaleLabels(&s, c.x, -1, c.y, -1, c.z, -1);
    for (const bool title : {false, true}) {
      SCOPED_TRACE(std::string(c.x) + " in " + std::to_string(c.outer[1] - c.outer[0]) + (title ? ", titled" : ""));
      TVSubplotLayout record;
      TVBeginLayout(&record, s.outer, s.window, host.callbacks.yAxisUp != 0);
      // A title box across the upper middle of the box, where the y names and labels stand.
      const double middle = (s.window[0] + s.window[1]) / 2;
      if (title) TVAddLaidText(&record, TVTextRole::kTitle, "T", 1, 0, nullptr, false, false, middle, 60, 300, 80);
      TVLayOutAxisTexts3d(&s, &host.callbacks, host.user(), &record);
      for (int64_t i = title ? 1 : 0; i < record.count; ++i) {
        const TVLaidText& t = record.texts[i];
        SCOPED_TRACE(std::string(t.text, size_t(t.length)));
        const bool label = t.role == labels[0] || t.role == labels[1] || t.role == labels[2];
        EXPECT_TRUE(label || t.role == names[0] || t.role == names[1] || t.role == names[2]);
        EXPECT_NEAR(t.box[2] - t.box[0], PerCharacterWidth(t.text, t.length, t, nullptr), 1e-9);
        EXPECT_NEAR(t.box[3] - t.box[1], 12, 1e-9);
        EXPECT_GE(t.box[0], c.outer[0] - 1e-6);
        EXPECT_LE(t.box[2], c.outer[1] + 1e-6);
        EXPECT_GE(t.box[1], c.outer[2] - 1e-6);
        EXPECT_LE(t.box[3], c.outer[3] + 1e-6);
        EXPECT_FALSE(title && TVBoxesOverlap(t.box, record.texts[0].box));
        shortened += std::string(t.text, size_t(t.length)).find("\xE2\x80\xA6") != std::string::npos;
        ++laid;
      }
      TVSettleLayout(&record, PerCharacterWidth, nullptr);
      for (int64_t i = 0; i < record.count; ++i)
        for (int64_t j = i + 1; j < record.count; ++j)
          EXPECT_FALSE(TVBoxesOverlap(record.texts[i].box, record.texts[j].box))
              << std::string(record.texts[i].text, size_t(record.texts[i].length)) << " and "
              << std::string(record.texts[j].text, size_t(record.texts[j].length));
      if (title) continue;
      host.calls.clear();
      TVDrawAxisLabels3d(&s, &host.callbacks, host.user());
      const std::vector<TVRecordedText> drawn = TVRecordedTexts(host);
      ASSERT_EQ(int64_t(drawn.size()), record.count);
      for (size_t i = 0; i < drawn.size(); ++i) {
        const TVLaidText& t = record.texts[i];
        EXPECT_EQ(drawn[i].text, std::string(t.text, size_t(t.length)));
        EXPECT_EQ(drawn[i].align, t.align);
        EXPECT_NEAR(drawn[i].x, t.x, 1e-3);
        EXPECT_NEAR(drawn[i].y, t.y, 1e-3);
      }
      EXPECT_TRUE(host.Named("drawMeasureText").empty());  // measured by PerCharacter, never while drawing
    }
  }
  // The cases reach shortened names.
  EXPECT_GT(laid, 300);
  EXPECT_GT(shortened, 10);
}

TEST_F(Scene3dTest, ResidueNextToZeroIsWrittenZero) {
  TVSetLimits(&s, 0, 10, -0.7, 0.3, 0, 1);
  s.state[1] = TV_LIMITS_SET;
  s.lower[1] = -0.7;
  s.upper[1] = 0.3;
  TVCalc3dView(&s);
  s.displayOptions = (s.displayOptions & ~int64_t(0x8 | 0x100 | 0x2000)) | 0x100;
  TVDrawForeAxis3d(&s, &defStyles.styles[TV_STYLE_FRAME], nullptr, &host.callbacks, host.user());
  bool zero = false;
  for (const std::string& call : host.Named("drawText")) {
    EXPECT_EQ(call.find("e-"), std::string::npos) << call;
    zero = zero || call.rfind("drawText \"0\"", 0) == 0;
  }
  EXPECT_TRUE(zero);
}

TEST_F(Scene3dTest, BackAxisFacesEdgesTicksAndGrid) {
  s.displayOptions = (s.displayOptions & ~int64_t(0x3FFF)) | 0x4;  // x grid only
  const TVStyle_struct* grid = &defStyles.styles[TV_STYLE_XYGRID];
  TVDrawBackAxis3d(&s, &defStyles.styles[TV_STYLE_FRAME], grid, &defStyles.styles[TV_STYLE_PLOTBG],
                   &host.callbacks, host.user());
  const Calls g = Geometry();
  ASSERT_GE(g.size(), 4u);
  EXPECT_EQ(g[0].rfind("drawLines 7 ", 0), 0u);
  // The three edges through the back corner (10, 10, 0).
  double bx, by, px, py;
  Pixel(10, 10, 0, &bx, &by);
  Pixel(0, 10, 0, &px, &py);
  EXPECT_EQ(g[1], "drawLines 2 " + P(px, py) + " " + P(bx, by));
  // x grid lines at the decade marks below the maximum (0 alone for 0..10) across two back faces.
  const size_t lines = g.size() - 4;
  EXPECT_EQ(lines, 2u);
  // The first pair at x = 0: from (0, 0, 0) to (0, 10, 0), and from (0, 10, 1) to (0, 10, 0).
  double ax, ay, cx, cy, dx, dy;
  Pixel(0, 0, 0, &ax, &ay);
  Pixel(0, 10, 0, &cx, &cy);
  Pixel(0, 10, 1, &dx, &dy);
  EXPECT_EQ(g[4], "drawLines 2 " + P(ax, ay) + " " + P(cx, cy));
  EXPECT_EQ(g[5], "drawLines 2 " + P(dx, dy) + " " + P(cx, cy));
}

// --- The renderer -----------------------------------------------------------------------------------------------

TEST_F(Scene3dTest, RendererDrawsBoxSceneInDepthOrderAndLabelsOver) {
  Header(TV_EL_SUBPLOT_START, 1);
  list.push_back(0);
  // Two squares filling the box at z = 0.2 and z = 0.4, and a label between them at z = 0.3, hidden by the
  // near square. Grey by the z range 0..1: 0x33 far, 0x66 near.
  for (double z : {0.4, 0.2}) {
    Mesh(3 | 0x400 | TV_POLY3_NO_COLOR, 4, {0, 10, 10, 0}, {0, 0, 10, 10}, {z, z, z, z}, {0, 1}, {0, 1, 2, 3},
         Style('_', 0, 0));
  }
  Header(TV_EL_TEXT3, 5 + 1);
  for (double v : {5.0, 5.0, 0.3, 0.0, 1.0}) list.push_back(v);
  list.push_back(0);
  TVPackText(&list.back(), "L", 1);
  s.displayOptions = TV_OPT_FRAME | 0x8;
  TVSetScaleLabels(&s, "", 0, "", 0, "", 0);
  int64_t index = 0;
  TVRenderPlot(list.data(), int64_t(list.size()), scratch, 512, &s, &index, nullptr, &TVControls, false, nullptr,
               false, &host.callbacks, host.user());
  EXPECT_EQ(index, int64_t(list.size()));
  // Order: the box's back, the far square's triangle under the label before it, the near square after it,
  // then the outline over the scene and the x labels.
  Calls order;
  for (const std::string& call : host.calls) {
    if (call.rfind("drawLines 7", 0) == 0) order.push_back("outline");
    else if (call.rfind("drawLines 3", 0) == 0)
      order.push_back(call.find("fc=FF333333") != std::string::npos   ? "far"
                      : call.find("fc=FF666666") != std::string::npos ? "near"
                                                                      : "?");
    else if (call.rfind("drawText \"L\"", 0) == 0) order.push_back("label");
  }
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order.front(), "outline");
  EXPECT_EQ(order.back(), "outline");
  EXPECT_EQ(order[1], "far");
  const size_t label = size_t(std::find(order.begin(), order.end(), "label") - order.begin());
  EXPECT_LT(label, 4u);
  for (size_t i = label + 1; i + 1 < order.size(); ++i) EXPECT_NE(order[i], "label");
  EXPECT_EQ(order[5], "near");
  EXPECT_EQ(order[4], "near");
  // The x labels come after the scene.
  const size_t lastTriangle = [&] {
    size_t at = 0;
    for (size_t i = 0; i < host.calls.size(); ++i)
      if (host.calls[i].rfind("drawLines 3", 0) == 0) at = i;
    return at;
  }();
  int labelsAfter = 0;
  for (size_t i = lastTriangle; i < host.calls.size(); ++i)
    labelsAfter += host.calls[i].rfind("drawText", 0) == 0 && host.calls[i].rfind("drawText \"L\"", 0) != 0;
  EXPECT_GE(labelsAfter, 2);
}

TEST_F(Scene3dTest, RendererWithoutRoomForThePainterDrawsNoScene) {
  Header(TV_EL_SUBPLOT_START, 1);
  list.push_back(0);
  Mesh(3 | 0x400 | TV_POLY3_NO_COLOR, 3, {3, 7, 3}, {3, 3, 7}, {0, 0, 0}, {0, 1}, {0, 1, 2}, Style('_', 0, 0));
  s.displayOptions = 0;
  for (int64_t length : {int64_t(0), int64_t(6), int64_t(512)}) {
    host.calls.clear();
    int64_t index = 0;
    TVRenderPlot(list.data(), int64_t(list.size()), length ? scratch : nullptr, length, &s, &index, nullptr,
                 &TVControls, false, nullptr, false, &host.callbacks, host.user());
    EXPECT_EQ(host.Named("drawLines 3").size(), length == 512 ? 1u : 0u) << length;
  }
}

// --- Grid meshes ------------------------------------------------------------------------------------------------

// A rows by cols grid mesh as mesh and surf store it; x by column, y by row.
struct GridSpec {
  std::vector<double> xs, ys;
  double (*z)(double x, double y);
  int64_t flags;
};

std::vector<double> Ramp(double from, double to, int64_t n) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = from + (to - from) * double(i) / double(n - 1);
  return v;
}

double Waves(double x, double y) { return 0.5 + 0.45 * std::sin(1.3 * x) * std::cos(0.9 * y); }

// The triangles handed to the drawing function, in order.
struct DrawnTriangle {
  float x[3], y[3], z[3];
  int32_t index;
};

void RecordTriangle(void* context, const double*, const double*, int32_t index, const float x[3], const float y[3],
                    const float z[3], const int32_t*, int32_t) {
  DrawnTriangle t;
  for (int i = 0; i < 3; ++i) t.x[i] = x[i], t.y[i] = y[i], t.z[i] = z[i];
  t.index = index;
  static_cast<std::vector<DrawnTriangle>*>(context)->push_back(t);
}

struct GridMeshTest : Scene3dTest {
  int64_t Grid(const GridSpec& g, const TVStyle_struct& style = Style('_', 0, 0)) {
    const int64_t rows = int64_t(g.ys.size()), cols = int64_t(g.xs.size());
    std::vector<double> x, y, z;
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < cols; ++c) {
        x.push_back(g.xs[size_t(c)]);
        y.push_back(g.ys[size_t(r)]);
        z.push_back(g.z(x.back(), y.back()));
      }
    std::vector<int64_t> polygons;
    for (int64_t r = 0; r + 1 < rows; ++r)
      for (int64_t c = 0; c + 1 < cols; ++c)
        for (int64_t v : {r * cols + c, r * cols + c + 1, (r + 1) * cols + c + 1, (r + 1) * cols + c})
          polygons.push_back(v);
    return Mesh(g.flags | TV_POLY3_NO_COLOR, 4, x, y, z, {0, 1}, polygons, style);
  }
  std::vector<DrawnTriangle> Draw(int64_t at) {
    std::vector<DrawnTriangle> drawn;
    EXPECT_TRUE(TVDrawGridMesh(Ref(at), Feed(), RecordTriangle, &drawn));
    return drawn;
  }
};

// Depth at (px, py) inside the triangle: linear on the screen seen orthographically, its reciprocal linear in
// perspective; NaN outside (or within a margin of an edge).
double DepthAt(const DrawnTriangle& t, double px, double py, bool perspective) {
  const double D =
      (double(t.y[1]) - t.y[2]) * (double(t.x[0]) - t.x[2]) + (double(t.x[2]) - t.x[1]) * (double(t.y[0]) - t.y[2]);
  if (std::fabs(D) < 1e-9) return NAN;
  const double a = ((double(t.y[1]) - t.y[2]) * (px - t.x[2]) + (double(t.x[2]) - t.x[1]) * (py - t.y[2])) / D;
  const double b = ((double(t.y[2]) - t.y[0]) * (px - t.x[2]) + (double(t.x[0]) - t.x[2]) * (py - t.y[2])) / D;
  const double c = 1 - a - b;
  constexpr double kMargin = 0.02;
  if (!(a > kMargin && b > kMargin && c > kMargin)) return NAN;
  if (!perspective) return a * t.z[0] + b * t.z[1] + c * t.z[2];
  return 1 / (a / t.z[0] + b / t.z[1] + c / t.z[2]);
}

TEST_F(GridMeshTest, GridsAreRecognisedOnlyWhenRegular) {
  const GridSpec plain{Ramp(1, 9, 5), Ramp(9, 2, 4), Waves, 3};
  struct Case {
    const char* name;
    void (*spoil)(std::vector<double>& list, const TVPolygons3View& view);
    bool grid;
  };
  const Case cases[] = {
      {"regular, y decreasing", [](std::vector<double>&, const TVPolygons3View&) {}, true},
      {"x varies along a column",
       [](std::vector<double>&, const TVPolygons3View& v) { const_cast<double*>(v.x)[5 + 2] += 0.1; }, false},
      {"y varies along a row",
       [](std::vector<double>&, const TVPolygons3View& v) { const_cast<double*>(v.y)[3] += 0.1; },
       false},
      {"x not monotone", [](std::vector<double>&, const TVPolygons3View& v) {
         for (int r = 0; r < 4; ++r) const_cast<double*>(v.x)[r * 5 + 2] = 10;
       }, false},
      {"x not finite", [](std::vector<double>&, const TVPolygons3View& v) {
         for (int r = 0; r < 4; ++r) const_cast<double*>(v.x)[r * 5 + 4] = INFINITY;
       }, false},
      {"a polygon out of the pattern",
       [](std::vector<double>&, const TVPolygons3View& v) {
         TVPutVertexNumber(const_cast<double*>(v.vertices) + 9, 7);
       },
       false},
      {"ear clipping", [](std::vector<double>& list, const TVPolygons3View&) {
         list[4 + TV_LONG_STYLE_DOUBLES] = double(3 | TV_POLY3_NO_COLOR | TV_POLY3_EAR_CLIPPING);
       }, false},
  };
  for (const Case& c : cases) {
    list.clear();
    const int64_t at = Grid(plain);
    TVPolygons3View view;
    ASSERT_TRUE(TVReadPolygons3(Ref(at), &view));
    c.spoil(list, view);
    ASSERT_TRUE(TVReadPolygons3(Ref(at), &view));
    TVMeshGrid grid{0, 0};
    EXPECT_EQ(TVMeshGridOf(view, &grid), c.grid) << c.name;
    if (c.grid) {
      EXPECT_EQ(grid.rows * 10 + grid.cols, 45) << c.name;
    }
  }
  // Triangles and a single quadrilateral in another vertex order are not grids either.
  list.clear();
  TVPolygons3View view;
  ASSERT_TRUE(TVReadPolygons3(Ref(Mesh(3 | TV_POLY3_NO_COLOR, 3, {2, 8, 2}, {2, 2, 8}, {0, 0, 0}, {0, 1}, {0, 1, 2},
                                        Style('_', 0, 0))),
                              &view));
  TVMeshGrid grid;
  EXPECT_FALSE(TVMeshGridOf(view, &grid));
  ASSERT_TRUE(TVReadPolygons3(Ref(Mesh(3 | TV_POLY3_NO_COLOR, 4, {2, 8, 8, 2}, {2, 2, 8, 8}, {0, 0, 0, 0}, {0, 1},
                                        {0, 1, 2, 3}, Style('_', 0, 0))),
                              &view));
  EXPECT_FALSE(TVMeshGridOf(view, &grid));
}

TEST_F(GridMeshTest, DrawingOrderHidesWhatIsFartherFromEveryViewpoint) {
  // A folded surface over a grid whose y runs downwards; at sample pixels the last triangle drawn over the pixel
  // must be the nearest one there.
  const GridSpec g{Ramp(0.5, 9.5, 24), Ramp(9.5, 0.5, 19), Waves, 3};
  const int64_t at = Grid(g);
  struct View {
    bool perspective;
    double orbitAzimuth, orbitElevation;
    bool eyeOverGrid;  // a camera above the grid, looking down at its centre
  };
  const View views[] = {{false, 0, 0, false},   {false, 1.2, 0.2, false}, {false, 2.6, -0.1, false},
                        {false, -2.0, 0.4, false}, {true, 0, 0, false},   {true, 3.7, 0.3, false},
                        {true, 0, 0, true}};
  int checked = 0;
  for (const View& v : views) {
    TVInitScale(&s);
    TVSetTestCharSizes(&s);
    TVSet3dMode(&s, true);
    TVSetWindow(&s, 0, 400, 0, 400);
    TVSetLimits(&s, 0, 10, 0, 10, 0, 1);
    TVCamSetOrthographicMode(&s, !v.perspective);
    TVCalc3dView(&s);
    TVCamOrbit(&s, v.orbitAzimuth, v.orbitElevation);
    if (v.eyeOverGrid) {
      TVCamSetAutoView(&s, false);
      // Scaled coordinates: x and y by ten; the eye above (3, 4), looking at the centre.
      s.camPosition[0] = 0.3, s.camPosition[1] = 0.4, s.camPosition[2] = 1.6;
      TVCalc3dView(&s);
    }
    const std::vector<DrawnTriangle> drawn = Draw(at);
    ASSERT_EQ(int64_t(drawn.size()), 2 * 23 * 18) << v.orbitAzimuth;
    int wrong = 0;
    for (double py = 1; py < 400; py += 3)
      for (double px = 1; px < 400; px += 3) {
        double nearest = -INFINITY, last = NAN;
        for (const DrawnTriangle& t : drawn) {
          const double d = DepthAt(t, px, py, v.perspective);
          if (std::isnan(d)) continue;
          nearest = std::fmax(nearest, d);
          last = d;
        }
        if (std::isnan(last)) continue;
        ++checked;
        if (last < nearest - 1e-4 * std::fabs(nearest)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "perspective " << v.perspective << " orbit " << v.orbitAzimuth;
  }
  EXPECT_GT(checked, 20000);
}

TEST_F(GridMeshTest, CellsSmallerThanAPixelAreMergedAcrossTheWholeGrid) {
  // 401 by 301 vertices in a window of 60 by 60 pixels: about ten cells per pixel both ways.
  TVSetWindow(&s, 0, 60, 0, 60);
  TVCalc3dView(&s);
  const int64_t at = Grid({Ramp(0, 10, 301), Ramp(0, 10, 401), Waves, 3});
  const std::vector<DrawnTriangle> drawn = Draw(at);
  ASSERT_FALSE(drawn.empty());
  EXPECT_LT(drawn.size(), 2u * 60 * 60);
  // The merged cells start on every stride-th line of each direction, from the first; their corners reach the
  // last lines, so the drawn surface spans the grid.
  std::vector<int64_t> rowLines, colLines;
  for (const DrawnTriangle& t : drawn) {
    rowLines.push_back(t.index / 300);
    colLines.push_back(t.index % 300);
  }
  for (std::vector<int64_t>* lines : {&rowLines, &colLines}) {
    std::sort(lines->begin(), lines->end());
    lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
    ASSERT_GE(lines->size(), 2u);
    const int64_t stride = (*lines)[1];
    EXPECT_GT(stride, 2);
    for (size_t i = 0; i < lines->size(); ++i) EXPECT_EQ((*lines)[i], int64_t(i) * stride);
  }
  EXPECT_EQ(drawn.size(), 2 * rowLines.size() * colLines.size());
  float xmin = INFINITY, xmax = -INFINITY;
  for (const DrawnTriangle& t : drawn)
    for (float v : t.x) xmin = std::fmin(xmin, v), xmax = std::fmax(xmax, v);
  double X[4], Y[4];
  const double cx[4] = {0, 10, 10, 0}, cy[4] = {0, 0, 10, 10};
  const double cz[4] = {Waves(0, 0), Waves(10, 0), Waves(10, 10), Waves(0, 10)};
  TVApplyScale(&s, cx, cy, cz, 4, X, Y, nullptr);
  EXPECT_NEAR(xmin, *std::min_element(X, X + 4), 0.5);
  EXPECT_NEAR(xmax, *std::max_element(X, X + 4), 0.5);
}

TEST_F(GridMeshTest, AGridIsDrawnStraightOnlyAloneInItsSceneOrWithoutAPainter) {
  const int64_t at = Grid({Ramp(1, 9, 6), Ramp(1, 9, 5), Waves, 3 | 0x400}, Style('_', 0, TV_STYLE_FILL));
  struct Case {
    bool alone;
    int32_t painterBytes;
    int32_t inPainter;  // triangles
    bool drawnAtOnce;
  };
  const Case cases[] = {
      {false, int32_t(painterBuffer.size() * 8), 40, false},
      {true, int32_t(painterBuffer.size() * 8), 0, true},
      // Room for a few triangles only: still the painter's, whose later walks draw the rest in depth order.
      {false, 2000, 16, false},
      {false, 0, 0, true},  // no painter: nothing else can be drawn
  };
  for (const Case& c : cases) {
    host.calls.clear();
    painter = PainterInit(painterBuffer.data(), c.painterBytes, 1);
    TVScene3dFeed feed = Feed();
    feed.draw = &context;
    feed.aloneInScene = c.alone;
    TVFeedMesh(Ref(at), feed);
    EXPECT_EQ(painter ? painter->count : 0, c.inPainter) << c.alone << " " << c.painterBytes;
    EXPECT_EQ(host.Named("drawLines").empty(), !c.drawnAtOnce) << c.alone << " " << c.painterBytes;
  }
}

TEST_F(GridMeshTest, AMeshLargerThanTheScratchIsDrawn) {
  Header(TV_EL_SUBPLOT_START, 1);
  list.push_back(0);
  Grid({Ramp(0, 10, 40), Ramp(0, 10, 40), Waves, 3 | 0x200});
  s.valid = 1;
  s.displayOptions = 0;
  int64_t index = 0;
  // 1,600 vertices: their projections alone would need 4,800 doubles.
  TVRenderPlot(list.data(), int64_t(list.size()), scratch, 512, &s, &index, nullptr, &TVControls, false, nullptr,
               false, &host.callbacks, host.user());
  EXPECT_GT(host.Named("drawLines").size(), 39u * 39u);
}

// Grid elements with damaged words (coordinates, counts, flags, vertex numbers): drawn or refused, never read
// outside the element, and every triangle handed over names one of the element's polygons.
TEST_F(GridMeshTest, FuzzDamagedGridsAreDrawnOrRefused) {
  const int64_t at = Grid({Ramp(1, 9, 6), Ramp(1, 9, 5), Waves, 3 | 0x600}, Style('_', 0, TV_STYLE_FILL));
  const std::vector<double> good = list;
  const double values[] = {NAN, INFINITY, -INFINITY, 0, -1, 1, 2, 3, 4, 5, 6, 29, 30, 1e300, -1e300, 0.5};
  std::mt19937 random(20261215);
  int drawn = 0;
  for (int round = 0; round < 400; ++round) {
    list = good;
    const int damaged = 1 + int(random() % 4);
    for (int k = 0; k < damaged; ++k) {
      const size_t word = size_t(at + 4 + int64_t(random() % uint32_t(good.size() - size_t(at) - 4)));
      if (random() % 3 == 0) {
        TVPutVertexNumber(&list[word], int64_t(random() % 40) - 5);
      } else {
        list[word] = values[random() % (sizeof values / sizeof values[0])];
      }
    }
    TVElementRef ref;
    if (!TVElementAt(list.data(), int64_t(list.size()), at, &ref)) continue;
    TVPolygons3View view;
    const bool readable = TVReadPolygons3(ref, &view);
    std::vector<DrawnTriangle> triangles;
    const bool grid = TVDrawGridMesh(ref, Feed(), RecordTriangle, &triangles);
    EXPECT_TRUE(readable || !grid) << round;
    for (const DrawnTriangle& t : triangles) ASSERT_TRUE(t.index >= 0 && t.index < view.polygons) << round;
    drawn += grid;
    host.calls.clear();
    painter = PainterInit(painterBuffer.data(), int32_t(painterBuffer.size() * 8), 1);
    TVScene3dFeed feed = Feed();
    feed.draw = &context;
    feed.aloneInScene = true;
    TVFeedMesh(ref, feed);
    PainterRender(painter, drawPoint3d, drawSegment3d, drawTriangle3d, &context);
  }
  EXPECT_GT(drawn, 10);  // some damage leaves a grid, which is then drawn
}

// --- Scenes larger than the painter ---------------------------------------------------------------------------

// Four stacked layers of small triangles (a triangle mesh, not a grid) at z = 0.2, 0.4, 0.6 and 0.8, each
// shifted from the one under it so that they overlap in part on the screen, grey by z (0x33 .. 0xCC), and a
// 3-D curve with round markers above them: 288 triangles, 59 segments and 60 markers, far more than the
// painter of a small scratch holds.
struct LargeSceneTest : Scene3dTest {
  static constexpr int kLayers = 4, kCells = 6;
  static constexpr int kTriangles = kLayers * kCells * kCells * 2, kCurvePoints = 60;

  void SetUp() override {
    Scene3dTest::SetUp();
    s.displayOptions = 0;
    Build(1);
  }
  // The scene with each unit cell of the layers split into split x split cells (2 * split^2 triangles each).
  void Build(int split) {
    list.clear();
    Header(TV_EL_SUBPLOT_START, 1);
    list.push_back(0);
    for (int l = 0; l < kLayers; ++l) Layer(1 + 0.8 * l, 1 + 0.5 * l, 0.2 * (l + 1), split);
    std::vector<double> x, y, z;
    for (int i = 0; i < kCurvePoints; ++i) {
      x.push_back(1 + 8 * i / double(kCurvePoints - 1));
      y.push_back(5 + 3 * std::sin(i / 5.0));
      z.push_back(0.95);
    }
    Curve(TV_EL_POLYLINE3, Style('-', 'o', 0), x, y, z);
  }
  void Layer(double x0, double y0, double z, int split) {
    std::vector<double> x, y;
    std::vector<int64_t> polygons;
    const int cells = kCells * split;
    for (int r = 0; r <= cells; ++r)
      for (int c = 0; c <= cells; ++c) x.push_back(x0 + c / double(split)), y.push_back(y0 + r / double(split));
    for (int r = 0; r < cells; ++r)
      for (int c = 0; c < cells; ++c) {
        const int64_t a = r * (cells + 1) + c, b = a + 1, d = a + cells + 1, e = d + 1;
        for (int64_t v : {a, b, e, a, e, d}) polygons.push_back(v);
      }
    Mesh(3 | 0x400 | TV_POLY3_NO_COLOR, 3, x, y, std::vector<double>(x.size(), z), {0, 1}, polygons, Style('_', 0, 0));
  }
  // The scene as the renderer draws it, through a scratch of length doubles (the painter in its second half):
  // the walk that feeds the painter, then TVRenderScene3d. Returns how it was drawn.
  int32_t RenderScene(int64_t length) {
    host.calls.clear();
    std::vector<double> room(size_t(std::max<int64_t>(length, 1)));
    const int64_t half = length / 2;
    Painter* p = PainterInit(length ? room.data() + half : nullptr, int32_t(half * 8), 1);
    TVDraw3dContext draw;
    TVInitDraw3dContext(&draw, &host.callbacks, host.user());
    TVScene3dFeed feed{&s, p, nullptr, length ? room.data() : nullptr, half, &host.callbacks, host.user(), &draw,
                       false};
    TVElementWalk walk;
    TVStartWalk(&walk, list.data(), int64_t(list.size()), 0);
    TVElementRef ref;
    TVScene3dFeed first = feed;
    while (TVNextElement(&walk, &ref)) TVFeedScene3dElement(ref, &first);
    keptTriangles = keptSegments = 0;
    for (int32_t i = 0; p && i < p->count; ++i) {
      keptTriangles += p->objects[i].vertexCount == 3;
      keptSegments += p->objects[i].vertexCount == 2;
    }
    return TVRenderScene3d(list.data(), int64_t(list.size()), 0, feed);
  }
  // The triangles and segments the first walk left in the painter.
  size_t keptTriangles = 0, keptSegments = 0;
  // The drawing calls, sorted: what was drawn regardless of order.
  Calls Drawn() const {
    Calls out = host.calls;
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The layer (0 far .. 3 near) of a fill call by its grey, -1 for any other call.
int LayerOf(const std::string& call) {
  if (call.rfind("drawLines 3 ", 0) != 0) return -1;
  const char* greys[] = {"fc=FF333333", "fc=FF666666", "fc=FF999999", "fc=FFCCCCCC"};
  for (int l = 0; l < 4; ++l)
    if (call.find(greys[l]) != std::string::npos) return l;
  return -1;
}

bool StrictlyInside(const std::vector<TVRecordedPoint>& t, double px, double py) {
  double sign = 0;
  for (int k = 0; k < 3; ++k) {
    const TVRecordedPoint& a = t[size_t(k)];
    const TVRecordedPoint& b = t[size_t((k + 1) % 3)];
    const double side = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    if (std::fabs(side) < 1e-6) return false;
    if (sign * side < 0) return false;
    sign = side;
  }
  return true;
}

TEST_F(LargeSceneTest, EverythingIsDrawnWhateverTheScratch) {
  struct Case {
    int64_t scratchLength;
    int32_t how;
  };
  // 100,000 doubles: one pass. 1,024: a painter of 34 records, slabs of 26 primitives. 300: 9 records, so
  // many slabs that they are drawn coarsely. 40: no record at all, the scene in feed order.
  const Case cases[] = {{100000, kScene3dSorted}, {1024, kScene3dSlabs}, {300, kScene3dCoarse}, {40, kScene3dCoarse}};
  Calls whole;
  for (const Case& c : cases) {
    EXPECT_EQ(RenderScene(c.scratchLength), c.how) << c.scratchLength;
    EXPECT_EQ(host.Named("drawLines 3 ").size(), size_t(kTriangles)) << c.scratchLength;
    EXPECT_EQ(host.Named("drawLines 2 ").size(), size_t(kCurvePoints - 1)) << c.scratchLength;
    EXPECT_EQ(host.Named("drawEllipse").size(), size_t(kCurvePoints)) << c.scratchLength;
    if (whole.empty()) {
      whole = Drawn();
    } else {
      EXPECT_EQ(Drawn(), whole) << c.scratchLength;
    }
  }
  // The renderer itself, with the same scratch as the slab case.
  host.calls.clear();
  int64_t index = 0;
  std::vector<double> room(1024);
  TVRenderPlot(list.data(), int64_t(list.size()), room.data(), 1024, &s, &index, nullptr, &TVControls, false, nullptr,
               false, &host.callbacks, host.user());
  EXPECT_EQ(host.Named("drawLines 3 ").size(), size_t(kTriangles));
  EXPECT_EQ(host.Named("drawEllipse").size(), size_t(kCurvePoints));
}

TEST_F(LargeSceneTest, SlabsTooLargeToResolveAreDrawnInDepthOrder) {
  // A helix of 12,000 points beside the layers through a painter of 7,141 records: slabs of 5,355 primitives,
  // more than the painter resolves, drawn in order of nearest depth; nothing is lost.
  std::vector<double> x, y, z;
  for (int i = 0; i < 12000; ++i) {
    const double t = i / 300.0;
    x.push_back(5 + 4 * std::cos(t)), y.push_back(5 + 4 * std::sin(t)), z.push_back(t / 40);
  }
  Curve(TV_EL_POLYLINE3, Style('-', 0, 0), x, y, z);
  EXPECT_EQ(RenderScene(200000), kScene3dDepthOrder);
  EXPECT_EQ(host.Named("drawLines 2 ").size(), size_t(kCurvePoints - 1 + 11999));
  EXPECT_EQ(host.Named("drawLines 3 ").size(), size_t(kTriangles));
  EXPECT_EQ(host.Named("drawEllipse").size(), size_t(kCurvePoints));
}

// Depth order of the recorded drawing at sample pixels `step` apart: where the last layer drawn over a pixel
// is not the nearest layer there, and curve segments a fill drawn after them covers at their midpoint.
struct DepthOrderCheck {
  int fills = 0, checked = 0, wrong = 0, hidden = 0;
};
DepthOrderCheck CheckDepthOrder(const std::vector<std::string>& calls, double step) {
  DepthOrderCheck out;
  std::vector<std::pair<int, std::vector<TVRecordedPoint>>> fills;
  for (const std::string& call : calls) {
    const int layer = LayerOf(call);
    if (layer >= 0) fills.push_back({layer, TVRecordedPoints(call)});
  }
  out.fills = int(fills.size());
  for (double py = 0.5; py < 400; py += step)
    for (double px = 0.5; px < 400; px += step) {
      int nearest = -1, last = -1;
      for (const auto& [layer, t] : fills) {
        if (!StrictlyInside(t, px, py)) continue;
        nearest = std::max(nearest, layer);
        last = layer;
      }
      if (last < 0) continue;
      ++out.checked;
      out.wrong += last != nearest;
    }
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("drawLines 2 ", 0) != 0) continue;
    const std::vector<TVRecordedPoint> e = TVRecordedPoints(calls[i]);
    const double mx = (e[0].x + e[1].x) / 2, my = (e[0].y + e[1].y) / 2;
    for (size_t j = i + 1; j < calls.size(); ++j)
      out.hidden += LayerOf(calls[j]) >= 0 && StrictlyInside(TVRecordedPoints(calls[j]), mx, my);
  }
  return out;
}

TEST_F(LargeSceneTest, SlabsKeepTheDepthOrderAtEveryPixel) {
  // At sample pixels the last layer drawn over the pixel must be the nearest layer there, and the curve,
  // nearer than every layer, must come after every fill under it.
  for (int64_t length : {int64_t(100000), int64_t(1024), int64_t(600)}) {
    ASSERT_NE(RenderScene(length), kScene3dCoarse) << length;
    const DepthOrderCheck c = CheckDepthOrder(host.calls, 2);
    ASSERT_EQ(c.fills, kTriangles);
    EXPECT_EQ(c.wrong, 0) << length;
    EXPECT_GT(c.checked, 2000) << length;
    EXPECT_EQ(c.hidden, 0) << length;
  }
}

TEST_F(LargeSceneTest, AScenePastWhatThePainterResolvesIsDrawnInDepthOrderHoweverLargeThePainter) {
  // 4,608 triangles, 59 segments and 60 markers: more than one painter pass resolves. A painter that holds
  // them all draws them in order of nearest depth, as a small painter's resolved slabs do: no pass resolves
  // more than kScene3dResolveMax, whatever the scratch, and the picture keeps its depth order either way.
  Build(4);
  const int triangles = kTriangles * 16;
  ASSERT_GT(triangles, kScene3dResolveMax);
  struct Case {
    int64_t scratchLength;
    int32_t how;
  };
  const Case cases[] = {{2000000, kScene3dDepthOrder}, {20000, kScene3dSlabs}};
  Calls whole;
  for (const Case& c : cases) {
    EXPECT_EQ(RenderScene(c.scratchLength), c.how) << c.scratchLength;
    EXPECT_EQ(keptTriangles + keptSegments > size_t(kScene3dResolveMax), c.how == kScene3dDepthOrder)
        << "the first walk kept the whole scene only with the large scratch";
    const DepthOrderCheck check = CheckDepthOrder(host.calls, 5);
    EXPECT_EQ(check.fills, triangles) << c.scratchLength;
    EXPECT_EQ(check.wrong, 0) << c.scratchLength;
    EXPECT_GT(check.checked, 600) << c.scratchLength;
    EXPECT_EQ(check.hidden, 0) << c.scratchLength;
    if (whole.empty()) {
      whole = Drawn();
    } else {
      EXPECT_EQ(Drawn(), whole) << c.scratchLength;
    }
  }
}

TEST_F(LargeSceneTest, TrianglesOfInterleavedMeshesTakeTheirOwnMesh) {
  // Triangles drawn alternating between the four layers and a fifth mesh (layer 0 again, five meshes against
  // the context's four slots), as depth order interleaves surfaces: each is filled by its own mesh.
  Layer(1, 1, 0.2, 1);
  std::vector<std::pair<const double*, int>> meshes;  // element, layer
  TVElementWalk walk;
  TVStartWalk(&walk, list.data(), int64_t(list.size()), 0);
  TVElementRef ref;
  while (TVNextElement(&walk, &ref))
    if (ref.kind == TV_EL_POLYGONS3) meshes.push_back({ref.p - TV_EL_HEADER_DOUBLES, int(meshes.size()) % kLayers});
  ASSERT_EQ(meshes.size(), size_t(kLayers + 1));
  ASSERT_GT(kLayers + 1, TV_DRAW3D_MESH_SLOTS);
  const float x[3] = {10, 60, 10}, y[3] = {10, 10, 60}, z[3] = {0, 0, 0};
  const int32_t flags[3] = {kPainterEdgeHidden, kPainterEdgeHidden, kPainterEdgeHidden};
  const int orders[][5] = {{0, 1, 2, 3, 4}, {4, 0, 3, 1, 2}, {2, 2, 4, 0, 4}};
  for (const auto& order : orders)
    for (int32_t triangle : {0, 5, 71}) {
      host.calls.clear();
      for (int m : order) drawTriangle3d(&context, meshes[size_t(m)].first, nullptr, triangle, x, y, z, flags, 1);
      ASSERT_EQ(host.calls.size(), 5u);
      for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(LayerOf(host.calls[i]), meshes[size_t(order[i])].second) << order[i] << " triangle " << triangle;
    }
}

// The fills among the recorded calls, in order: colour and triangle.
struct Fill {
  uint32_t colour;
  std::vector<TVRecordedPoint> t;
};
std::vector<Fill> FillsOf(const std::vector<std::string>& calls) {
  std::vector<Fill> out;
  for (const std::string& call : calls) {
    const size_t at = call.find("fc=");
    if (call.rfind("drawLines 3 ", 0) == 0 && at != std::string::npos)
      out.push_back({uint32_t(std::stoul(call.substr(at + 3, 8), nullptr, 16)), TVRecordedPoints(call)});
  }
  return out;
}

// The colour of the last fill drawn over pixel (px, py), 0 when none is.
uint32_t LastFillAt(const std::vector<Fill>& fills, double px, double py) {
  uint32_t last = 0;
  for (const Fill& f : fills)
    if (StrictlyInside(f.t, px, py)) last = f.colour;
  return last;
}

// The quadrilaterals of an n by n grid of vertices numbered row by row.
std::vector<int64_t> GridQuads(int64_t n) {
  std::vector<int64_t> polygons;
  for (int64_t r = 0; r + 1 < n; ++r)
    for (int64_t c = 0; c + 1 < n; ++c)
      for (int64_t v : {r * n + c, r * n + c + 1, (r + 1) * n + c + 1, (r + 1) * n + c}) polygons.push_back(v);
  return polygons;
}

TEST_F(LargeSceneTest, ABigGridBesideOtherObjectsIsDrawnOnceUnderThem) {
  // A 12 by 12 grid mesh below the layers, too large for the painter of 1,024 doubles: drawn once, in depth
  // order with the layers whatever the scratch, so never over one of them.
  std::vector<double> x, y, z;
  std::vector<int64_t> polygons;
  constexpr int64_t n = 12;
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c)
      x.push_back(0.5 + 0.8 * double(c)), y.push_back(0.5 + 0.8 * double(r)), z.push_back(0.05);
  polygons = GridQuads(n);
  TVStyle_struct green = Style('_', 0, TV_STYLE_FILL);
  green.fillColor = 0xFF00FF00;
  Mesh(3 | 0x800 | TV_POLY3_NO_COLOR, 4, x, y, z, {0, 1}, polygons, green);
  for (int64_t length : {int64_t(1024), int64_t(100000)}) {
    EXPECT_EQ(RenderScene(length), length == 1024 ? kScene3dSlabs : kScene3dSorted);
    size_t grid = 0;
    for (const std::string& call : host.calls) grid += call.find("fc=FF00FF00") != std::string::npos;
    EXPECT_EQ(grid, size_t(2 * (n - 1) * (n - 1))) << length;
    EXPECT_EQ(host.Named("drawLines 3 ").size(), grid + kTriangles) << length;
    const std::vector<Fill> fills = FillsOf(host.calls);
    int layered = 0, gridOnTop = 0;
    for (double py = 1.5; py < 400; py += 6)
      for (double px = 1.5; px < 400; px += 6) {
        bool underLayer = false;
        for (const Fill& f : fills) underLayer = underLayer || (f.colour != 0xFF00FF00 && StrictlyInside(f.t, px, py));
        if (!underLayer) continue;
        ++layered;
        gridOnTop += LastFillAt(fills, px, py) == 0xFF00FF00;
      }
    EXPECT_GT(layered, 300) << length;
    EXPECT_EQ(gridOnTop, 0) << length;
  }
}

TEST_F(LargeSceneTest, AGridCrossedByAnotherMeshKeepsTheDepthOrderWhateverTheScratch) {
  // A flat green grid mesh at z = 0.5 over [1, 9] x [1, 9] and a triangle mesh over [2, 8] x [2, 8] rising
  // along x from z = 0.1 to 0.9, grey by the mean z of each triangle, so that it crosses the grid at x = 5.
  // With a scratch whose painter holds the scene and with one drawn in slabs, at every sample pixel where one
  // surface is clearly nearer (the tilted triangle's mean z beyond 0.5 +- 0.1, its z spanning 0.067) that
  // surface is drawn last, so the pixel ends in the same colour either way. A tall z range keeps the tilt
  // shallow in the box, so that the two overlap on the screen well away from where they cross.
  TVSetLimits(&s, 0, 10, 0, 10, -2, 3);
  TVCalc3dView(&s);
  list.clear();
  Header(TV_EL_SUBPLOT_START, 1);
  list.push_back(0);
  std::vector<double> x, y, z;
  std::vector<int64_t> polygons;
  constexpr int64_t n = 13;
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c)
      x.push_back(1 + 8 * double(c) / (n - 1)), y.push_back(1 + 8 * double(r) / (n - 1)), z.push_back(0.5);
  polygons = GridQuads(n);
  TVStyle_struct green = Style('_', 0, TV_STYLE_FILL);
  green.fillColor = 0xFF00FF00;
  Mesh(3 | 0x800 | TV_POLY3_NO_COLOR, 4, x, y, z, {0, 1}, polygons, green);
  x.clear(), y.clear(), z.clear(), polygons.clear();
  constexpr int64_t cells = 12;
  for (int64_t r = 0; r <= cells; ++r)
    for (int64_t c = 0; c <= cells; ++c) {
      x.push_back(2 + 6 * double(c) / cells), y.push_back(2 + 6 * double(r) / cells);
      z.push_back(0.1 + 0.8 * double(c) / cells);
    }
  for (int64_t r = 0; r < cells; ++r)
    for (int64_t c = 0; c < cells; ++c) {
      const int64_t a = r * (cells + 1) + c, b = a + 1, d = a + cells + 1, e = d + 1;
      for (int64_t v : {a, b, e, a, e, d}) polygons.push_back(v);
    }
  Mesh(3 | 0x400 | TV_POLY3_NO_COLOR, 3, x, y, z, {0, 1}, polygons, Style('_', 0, 0));

  struct Case {
    int64_t scratchLength;
    int32_t how;
  };
  const Case cases[] = {{100000, kScene3dSorted}, {1024, kScene3dSlabs}};
  std::vector<uint32_t> first;
  for (const Case& c : cases) {
    EXPECT_EQ(RenderScene(c.scratchLength), c.how) << c.scratchLength;
    const std::vector<Fill> fills = FillsOf(host.calls);
    std::vector<uint32_t> colours;
    int gridNearer = 0, tiltedNearer = 0, wrong = 0;
    for (double py = 0.5; py < 400; py += 4)
      for (double px = 0.5; px < 400; px += 4) {
        const uint32_t last = LastFillAt(fills, px, py);
        bool onGrid = false;
        double tilted = NAN;  // mean z of the tilted triangle over the pixel
        for (const Fill& f : fills) {
          if (!StrictlyInside(f.t, px, py)) continue;
          if (f.colour == 0xFF00FF00) {
            onGrid = true;
          } else {
            tilted = double(f.colour & 0xFF) / 255;
          }
        }
        if (!onGrid || !(std::fabs(tilted - 0.5) > 0.1)) continue;
        colours.push_back(last);
        const bool tiltedInFront = tilted > 0.5;
        (tiltedInFront ? tiltedNearer : gridNearer) += 1;
        wrong += (last == 0xFF00FF00) == tiltedInFront;
      }
    EXPECT_GT(gridNearer, 100) << c.scratchLength;
    EXPECT_GT(tiltedNearer, 100) << c.scratchLength;
    EXPECT_EQ(wrong, 0) << c.scratchLength;
    if (first.empty()) {
      first = colours;
    } else {
      EXPECT_EQ(colours, first) << c.scratchLength;
    }
  }
}

TEST_F(LargeSceneTest, NoRoomForThePainterIsSaidNotHidden) {
  // Too small a scratch for a painter: the renderer says so in the subplot instead of showing an empty box,
  // unless all there is to draw is a grid mesh, which needs no painter.
  // The note is laid out before drawing, in the subplot's record (role other).
  const std::string message = "drawText \"3-D scene not drawn: too little memory\"";
  std::vector<std::string> others;
  TVSetLayoutObserver(
      [](const TVSubplotLayout* l, void* c) {
        for (int64_t i = 0; i < l->count; ++i)
          if (l->texts[i].role == TVTextRole::kOther)
            static_cast<std::vector<std::string>*>(c)->emplace_back(l->texts[i].text, size_t(l->texts[i].length));
      },
      &others);
  for (int64_t length : {int64_t(0), int64_t(6)}) {
    host.calls.clear();
    others.clear();
    int64_t index = 0;
    double room[6];
    TVRenderPlot(list.data(), int64_t(list.size()), length ? room : nullptr, length, &s, &index, nullptr, &TVControls,
                 false, nullptr, false, &host.callbacks, host.user());
    EXPECT_EQ(host.Named(message).size(), 1u) << length;
    EXPECT_EQ(others, std::vector<std::string>{"3-D scene not drawn: too little memory"}) << length;
    EXPECT_TRUE(host.Named("drawLines 3").empty()) << length;
  }
  others.clear();
  list.clear();
  Header(TV_EL_SUBPLOT_START, 1);
  list.push_back(0);
  const std::vector<double> x = {1, 5, 9, 1, 5, 9}, y = {1, 1, 1, 9, 9, 9}, z = {0, 0.5, 0, 0.5, 1, 0.5};
  Mesh(3 | 0x400 | TV_POLY3_NO_COLOR, 4, x, y, z, {0, 1}, {0, 1, 4, 3, 1, 2, 5, 4}, Style('_', 0, 0));
  host.calls.clear();
  int64_t index = 0;
  TVRenderPlot(list.data(), int64_t(list.size()), nullptr, 0, &s, &index, nullptr, &TVControls, false, nullptr, false,
               &host.callbacks, host.user());
  EXPECT_TRUE(host.Named(message).empty());
  EXPECT_TRUE(others.empty());
  EXPECT_EQ(host.Named("drawLines 3").size(), 4u);
  TVSetLayoutObserver(nullptr, nullptr);
}

// Random scenes (meshes with non-finite and far-away vertices, curves with gaps and stems) through random
// small scratches: every triangle and segment the painter is offered is drawn at least once (cuts only add
// pieces), whatever the pass plan.
TEST_F(LargeSceneTest, FuzzRandomScenesThroughSmallScratchesLoseNothing) {
  std::mt19937 random(20261215);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
  const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, -1e30, 0, 10, 1};
  const int64_t lengths[] = {0, 6, 40, 90, 200, 300, 700, 1500};
  for (int round = 0; round < 30; ++round) {
    list.clear();
    Header(TV_EL_SUBPLOT_START, 1);
    list.push_back(0);
    const int elements = 1 + int(random() % 5);
    for (int e = 0; e < elements; ++e) {
      const int64_t m = 3 + int64_t(random() % 40);
      std::vector<double> x(static_cast<size_t>(m)), y(static_cast<size_t>(m)), z(static_cast<size_t>(m));
      // Each element within a cube of its own: crowds of crossing triangles cost the painter much time.
      const double cx = uniform(0, 8), cy = uniform(0, 8), cz = uniform(0, 0.8);
      for (int64_t i = 0; i < m; ++i) {
        x[size_t(i)] = cx + uniform(0, 2), y[size_t(i)] = cy + uniform(0, 2), z[size_t(i)] = cz + uniform(0, 0.2);
        if (random() % 25 == 0) (random() % 2 ? x : z)[size_t(i)] = odd[random() % 8];
      }
      if (random() % 2) {
        const int64_t k = 3 + int64_t(random() % 3);
        std::vector<int64_t> polygons;
        const int64_t count = 1 + int64_t(random() % 8);
        for (int64_t q = 0; q < count * k; ++q) polygons.push_back(int64_t(random() % uint32_t(m)));
        const int64_t flags = int64_t(1 + random() % 3) | 0x400 | TV_POLY3_NO_COLOR |
                              (random() % 3 == 0 ? int64_t(TV_POLY3_EAR_CLIPPING) : 0);
        Mesh(flags, k, x, y, z, {0, 1}, polygons, Style('_', 0, 0));
      } else {
        Curve(TV_EL_POLYLINE3, Style('-', 0, random() % 4 == 0 ? TV_STYLE_STEMS : 0), x, y, z);
      }
    }
    // What the painter is offered, by a painter that holds it all.
    ASSERT_EQ(RenderScene(200000), kScene3dSorted);
    const size_t triangles = keptTriangles, segments = keptSegments;
    for (int64_t length : lengths) {
      const int32_t how = RenderScene(length);
      if (how == kScene3dNoRoom) continue;
      ASSERT_GE(host.Named("drawLines 3 ").size(), triangles) << round << " " << length;
      ASSERT_GE(host.Named("drawLines 2 ").size(), segments) << round << " " << length;
    }
  }
}

}  // namespace
