/*
 * Runs the plot drawing primitives against a recording host, which logs each callback it receives
 * as one line of text, and compares the log with expected lines. Expected lines join a geometry
 * part, written out by hand in the tables, to a style part, mostly built by TVStyleText from the
 * style the host should have received. The later tests take callbacks away, pass null records,
 * styles and arrays, and put NaN and infinity through the guard that TVGuardPlotCallbacks sets up
 * in front of a host. A primitive takes the callback record and the user pointer separately, and
 * the two must belong together: plot.callbacks with plot.user(), or guard.callbacks with the
 * guard's own address.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "render/tv_plot_callbacks.h"
#include "support/recording_plot.h"

namespace {

using Calls = std::vector<std::string>;

// A curve style with every field distinct, so that a log line shows which field went where.
TVStyle_struct CurveStyle(char marker, int64_t markerSize) {
  TVStyle_struct style = {};
  // Widths and sizes are integers in millionths: 2000000 is logged as w=2, and a marker size of
  // 6000000 as m=6.
  style.lineWidth = 2000000;
  style.markerSize = markerSize;
  style.lineStyle = '-';
  style.marker = marker;
  style.flags = TV_STYLE_THICK;
  style.lineColor = 0xFF0000FF;
  style.fillColor = 0xFF00FF00;
  style.markerColor = 0xFFFF0000;
  style.markerFillColor = 0xFF00FFFF;
  return style;
}

// This record later stands in for a host with nothing to call, so its callbacks must be null for
// the primitives to detect that. Its scales are 1, not 0, even though no host has supplied them.
TEST(NullPlotCB, HoldsTheValuesOfNoHost) {
  const TVPlotCallbacks& cb = nullPlotCB;
  EXPECT_TRUE(!cb.drawBegin && !cb.drawEnd && !cb.drawLines && !cb.drawEllipse && !cb.drawSetDrawAttr &&
              !cb.drawText && !cb.drawMeasureText && !cb.drawSetFont && !cb.drawSelectionRect &&
              !cb.drawPixmap && !cb.drawGetPixelSize);
  EXPECT_EQ(cb.sizeScaleX, 1.0);
  EXPECT_EQ(cb.sizeScaleY, 1.0);
  EXPECT_EQ(cb.gridX, 8.0);
  EXPECT_EQ(cb.gridY, 8.0);
  EXPECT_EQ(cb.clickMaxDist, 20.0);
  EXPECT_EQ(cb.yAxisUp, 0);
  EXPECT_EQ(cb.drawLinesHandleMarkers, 0);
}

// Marker outlines at the point (3, 4); the marker style the host receives is the curve style with a solid
// line in the marker colour, filled with the marker fill colour, mitred and butt-ended, width kept.
struct MarkerCase {
  char marker;
  // In millionths, like the style field. Zero and negative values are legal input and select the
  // default size.
  int64_t markerSize;
  bool yAxisUp;
  bool withEllipse;
  Calls expected;  // after the curve itself
};

// The style part of a log line for a '+' marker of size 6, spelled out instead of built by
// TVStyleText, so an error in MarkerStyle or in the formatting cannot cancel itself out. The
// leading space separates it from the points.
const std::string kPlus = " [w=2 m=6 ls=_ mk=+ fl=06 jc=3 lc=FFFF0000 fc=FF00FFFF mc=FFFF0000 mf=FF00FFFF]";

// Starts from the curve style and replaces what a marker changes; the remaining fields must arrive
// as the curve had them. That includes markerSize: for size 0 the outline is drawn at 8, but the
// logged style still carries 0. The fill is a parameter because the dot differs from the other
// markers.
std::string MarkerStyle(char marker, int64_t markerSize, uint32_t fill) {
  TVStyle_struct style = CurveStyle(marker, markerSize);
  style.lineStyle = '_';
  style.lineColor = 0xFFFF0000;
  style.fillColor = fill;
  style.flags = 0x06;
  style.joinCap = 3;
  return " " + TVStyleText(style);
}

// Size 6 gives a half-size of 3, so '+' at (3,4) runs from x 0 to 6 and from y 1 to 7. Triangles
// put the tip 3 from the point and the base 2 behind it: '^' has its tip at y = 4 - 3 = 1 and its
// base at y = 4 + 2 = 6. The order of points and of strokes matters, since the log is compared as
// text. The last two rows, marker 0 and an unknown letter, expect the curve alone.
const MarkerCase kMarkerCases[] = {
    {'+', 6000000, false, true, {"drawLines 2 (0,4) (6,4)", "drawLines 2 (3,1) (3,7)"}},
    {'x', 6000000, false, true, {"drawLines 2 (0,1) (6,7)", "drawLines 2 (0,7) (6,1)"}},
    {'*', 6000000, false, true,
     {"drawLines 2 (1,7) (5,1)", "drawLines 2 (5,7) (1,1)", "drawLines 2 (0,4) (6,4)"}},
    {'[', 6000000, false, true, {"drawLines 5 (0,1) (0,7) (6,7) (6,1) (0,1)"}},
    {'d', 6000000, false, true, {"drawLines 5 (6,4) (3,7) (0,4) (3,1) (6,4)"}},
    {'^', 6000000, false, true, {"drawLines 4 (3,1) (0,6) (6,6) (3,1)"}},
    {'v', 6000000, false, true, {"drawLines 4 (3,7) (0,2) (6,2) (3,7)"}},
    {'<', 6000000, false, true, {"drawLines 4 (0,4) (5,1) (5,7) (0,4)"}},
    {'>', 6000000, false, true, {"drawLines 4 (6,4) (1,1) (1,7) (6,4)"}},
    // With y growing upwards '^' still points up on screen, towards larger y.
    {'^', 6000000, true, true, {"drawLines 4 (3,7) (0,2) (6,2) (3,7)"}},
    {'v', 6000000, true, true, {"drawLines 4 (3,1) (0,6) (6,6) (3,1)"}},
    {'<', 6000000, true, true, {"drawLines 4 (0,4) (5,1) (5,7) (0,4)"}},
    {'o', 6000000, false, true, {"drawEllipse (3,4) 3 3"}},
    {'o', 6000000, false, false, {"drawLines 5 (6,4) (3,7) (0,4) (3,1) (6,4)"}},
    // The dot: a circle of a fifth of the size, filled in the marker colour.
    {'.', 6000000, false, true, {"drawEllipse (3,4) 0.6 0.6"}},
    {'.', 6000000, false, false, {"drawLines 5 (3.6,4) (3,4.6) (2.4,4) (3,3.4) (3.6,4)"}},
    // Size 0 or negative: 8.
    {'+', 0, false, true, {"drawLines 2 (-1,4) (7,4)", "drawLines 2 (3,0) (3,8)"}},
    {'[', -5, false, true, {"drawLines 5 (-1,0) (-1,8) (7,8) (7,0) (-1,0)"}},
    {0, 6000000, false, true, {}},
    {'z', 6000000, false, true, {}},
};

TEST(DrawLineWithMarker, MarkerTable) {
  for (const MarkerCase& c : kMarkerCases) {
    SCOPED_TRACE(std::string("marker '") + c.marker + "' size " + std::to_string(c.markerSize) +
                 (c.yAxisUp ? " y up" : "") + (c.withEllipse ? "" : " no ellipse"));
    TVRecordingPlot plot;
    plot.callbacks.yAxisUp = c.yAxisUp;
    // Without an ellipse callback, round markers fall back to a closed diamond through the
    // circle's four extreme points, hence 5 points with the first repeated.
    if (!c.withEllipse) plot.callbacks.drawEllipse = nullptr;
    const TVStyle_struct style = CurveStyle(c.marker, c.markerSize);
    const double x[1] = {3};
    const double y[1] = {4};
    TVDrawLineWithMarker(x, y, 1, &style, &plot.callbacks, plot.user());
    // A one-point curve still reaches the host, which draws nothing for it.
    Calls expected = {"drawLines 1 (3,4) " + TVStyleText(style)};
    // The dot takes the marker colour for its fill as well as its line; the other markers are
    // filled with the marker fill colour.
    const uint32_t fill = c.marker == '.' ? 0xFFFF0000 : 0xFF00FFFF;
    for (const std::string& call : c.expected) expected.push_back(call + MarkerStyle(c.marker, c.markerSize, fill));
    EXPECT_EQ(plot.calls, expected);
  }
}

// One NaN coordinate is enough to drop the marker at that point, yet the curve call still passes
// all three points on, NaN included: TVDrawLineWithMarker does not filter the polyline, which is
// the guard's work. Markers follow the curve in point order, two strokes for each '+'.
TEST(DrawLineWithMarker, MarkerAtEveryFinitePoint) {
  TVRecordingPlot plot;
  const TVStyle_struct style = CurveStyle('+', 6000000);
  const double x[3] = {3, NAN, 13};
  const double y[3] = {4, 0, 4};
  TVDrawLineWithMarker(x, y, 3, &style, &plot.callbacks, plot.user());
  const Calls expected = {
      "drawLines 3 (3,4) (nan,0) (13,4) " + TVStyleText(style),
      "drawLines 2 (0,4) (6,4)" + kPlus,
      "drawLines 2 (3,1) (3,7)" + kPlus,
      "drawLines 2 (10,4) (16,4)" + kPlus,
      "drawLines 2 (13,1) (13,7)" + kPlus,
  };
  EXPECT_EQ(plot.calls, expected);
}

// With drawLinesHandleMarkers set, the host gets one call with the untouched curve style. Marker
// and size 0 are passed on as they are, so the default size is left to the host.
TEST(DrawLineWithMarker, HostThatDrawsMarkersGetsTheCurveOnly) {
  TVRecordingPlot plot;
  plot.callbacks.drawLinesHandleMarkers = 1;
  const TVStyle_struct style = CurveStyle('o', 0);
  const double x[2] = {0, 1};
  const double y[2] = {0, 1};
  TVDrawLineWithMarker(x, y, 2, &style, &plot.callbacks, plot.user());
  EXPECT_EQ(plot.calls, Calls{"drawLines 2 (0,0) (1,1) " + TVStyleText(style)});
}

// Arrow heads, checked against the head's geometry: tip, base 2s behind it on the shaft, half-width s.
struct ArrowCase {
  const char* name;
  int64_t markerSize;
  bool open;
  // Same order as the arguments of TVDrawArrow: the tip first, then the tail that gives the
  // direction.
  double xTip, yTip, xFrom, yFrom;
  const char* expected;  // the call without its style, or "" for none
};

// With unit direction (ux,uy), the base centre is tip - 2s(ux,uy) and the first corner is that
// centre + s(-uy,ux). For the diagonal row the direction is (0.6,0.8) and s = 5: the centre is
// (3,4) - (6,8) = (-3,-4), and the corners are (-3,-4) ± (-4,3), that is (-7,-1) and (1,-7). The
// head is not shortened to fit the shaft: in the first row it reaches back to x = -2, past the
// tail at 0. Size 0 means 6 here, not 8 as for markers. Equal ends give no direction, so nothing
// is drawn.
const ArrowCase kArrowCases[] = {
    {"along x, default size 6", 0, false, 10, 0, 0, 0, "drawLines 4 (-2,6) (10,0) (-2,-6) (-2,6)"},
    {"along y, size 2", 2000000, false, 0, 5, 0, 1, "drawLines 4 (-2,1) (0,5) (2,1) (-2,1)"},
    {"diagonal, size 5", 5000000, false, 3, 4, 0, 0, "drawLines 4 (-7,-1) (3,4) (1,-7) (-7,-1)"},
    {"open", 0, true, 10, 0, 0, 0, "drawLines 3 (-2,6) (10,0) (-2,-6)"},
    {"zero-length shaft", 0, false, 1, 1, 1, 1, ""},
    {"non-finite tail", 0, false, 1, 1, INFINITY, 1, ""},
    {"NaN tip", 0, false, NAN, 1, 0, 0, ""},
};

TEST(DrawArrow, HeadTable) {
  for (const ArrowCase& c : kArrowCases) {
    SCOPED_TRACE(c.name);
    TVRecordingPlot plot;
    // The '+' marker and the ':' line style set below are there to be replaced: the head must
    // arrive with marker 0 and line style '_', whatever the shaft uses.
    TVStyle_struct style = CurveStyle('+', c.markerSize);
    style.lineStyle = ':';
    style.flags = TV_STYLE_ARROW_END | TV_STYLE_FILL | (c.open ? TV_STYLE_OPEN_ARROWS : 0);
    TVDrawArrow(&style, &plot.callbacks, plot.user(), c.xTip, c.yTip, c.xFrom, c.yFrom);
    if (!*c.expected) {
      EXPECT_TRUE(plot.calls.empty());
      continue;
    }
    // Closed: filled with the marker fill colour; open: a bare V, not filled.
    TVStyle_struct head = style;
    head.lineStyle = '_';
    head.marker = 0;
    head.lineColor = 0xFFFF0000;
    head.joinCap = 3;
    // An open head loses TV_STYLE_FILL but keeps the fill colour of the curve. A closed one keeps
    // its flags and changes the colour instead.
    if (c.open) {
      head.flags = TV_STYLE_ARROW_END | TV_STYLE_OPEN_ARROWS;
    } else {
      head.fillColor = 0xFF00FFFF;
    }
    EXPECT_EQ(plot.calls, Calls{std::string(c.expected) + " " + TVStyleText(head)});
  }
}

TEST(DrawArrow, HeadIsTwiceTheSizeLongAndWide) {
  // Against the geometry itself, for an arbitrary direction.
  TVRecordingPlot plot;
  // The callback is a plain function pointer, so the lambda cannot capture; the vector travels
  // through the user argument, which is why &p is passed below in place of plot.user(). The points
  // come as corner, tip, corner, and the fourth repeats the first, so it is not stored.
  plot.callbacks.drawLines = [](const double* x, const double* y, int64_t n, const TVStyle_struct*, void* user) {
    ASSERT_EQ(n, 4);
    auto* out = static_cast<std::vector<double>*>(user);
    out->assign({x[0], y[0], x[1], y[1], x[2], y[2]});
  };
  std::vector<double> p;
  TVStyle_struct style = CurveStyle(0, 1500000);  // s = 1.5
  TVDrawArrow(&style, &plot.callbacks, &p, 7.25, -3.5, 1.0, 2.0);
  // A failed ASSERT inside the callback leaves only the callback. This check stops the test if no
  // head, or one with another point count, arrived, before p is indexed.
  ASSERT_EQ(p.size(), 6u);
  const double baseX = (p[0] + p[4]) / 2, baseY = (p[1] + p[5]) / 2;
  EXPECT_NEAR(std::hypot(p[2] - baseX, p[3] - baseY), 3.0, 1e-12);       // length 2s
  EXPECT_NEAR(std::hypot(p[0] - p[4], p[1] - p[5]), 3.0, 1e-12);         // width 2s
  // The dot product of two vectors equals the product of their lengths only when they point the
  // same way. So this compares the head's axis with the shaft (6.25,-5.5) and also fails for a
  // head that points backwards.
  EXPECT_NEAR((p[2] - baseX) * (7.25 - 1.0) + (p[3] - baseY) * (-3.5 - 2.0),
              3.0 * std::hypot(6.25, 5.5), 1e-9);                         // along the shaft
}

TEST(DrawBackground, OneClosedOutlineInsideASection) {
  TVRecordingPlot plot;
  TVStyle_struct style = {};
  style.flags = TV_STYLE_FILL;
  style.joinCap = 1;
  style.lineColor = style.fillColor = style.markerFillColor = 0xFFEEEEEE;
  style.markerColor = 0xFF000000;
  // The arguments go x, x, y, y. The third is larger than the fourth here, and the pair must reach
  // drawBegin and the outline in that order, not sorted: the outline starts at (0,50).
  TVDrawBackground(&style, &plot.callbacks, plot.user(), 0, 100, 50, 0);
  const Calls expected = {"drawBegin 0 100 50 0",
                          "drawLines 5 (0,50) (100,50) (100,0) (0,0) (0,50) " + TVStyleText(style), "drawEnd"};
  EXPECT_EQ(plot.calls, expected);
}

// Every primitive against a record lacking one callback at a time: the missing one is never called, and
// what is drawn instead is what the contract says.
TEST(MissingCallbacks, EachPrimitiveDegrades) {
  // The slot name doubles as the prefix of that callback's log lines, so it must match the
  // recorder's spelling exactly.
  const struct {
    const char* slot;
    void (*remove)(TVPlotCallbacks&);
  } slots[] = {
      {"drawBegin", [](TVPlotCallbacks& c) { c.drawBegin = nullptr; }},
      {"drawEnd", [](TVPlotCallbacks& c) { c.drawEnd = nullptr; }},
      {"drawLines", [](TVPlotCallbacks& c) { c.drawLines = nullptr; }},
      {"drawEllipse", [](TVPlotCallbacks& c) { c.drawEllipse = nullptr; }},
      {"drawSetDrawAttr", [](TVPlotCallbacks& c) { c.drawSetDrawAttr = nullptr; }},
      {"drawText", [](TVPlotCallbacks& c) { c.drawText = nullptr; }},
      {"drawMeasureText", [](TVPlotCallbacks& c) { c.drawMeasureText = nullptr; }},
      {"drawSetFont", [](TVPlotCallbacks& c) { c.drawSetFont = nullptr; }},
      {"drawSelectionRect", [](TVPlotCallbacks& c) { c.drawSelectionRect = nullptr; }},
      {"drawPixmap", [](TVPlotCallbacks& c) { c.drawPixmap = nullptr; }},
      {"drawGetPixelSize", [](TVPlotCallbacks& c) { c.drawGetPixelSize = nullptr; }},
  };
  // The 'o' marker uses the ellipse callback, while the arrow style has no marker and takes the
  // default head size. Together with the background, the three calls below use drawBegin, drawEnd,
  // drawLines and drawEllipse.
  const TVStyle_struct round = CurveStyle('o', 6000000);
  const TVStyle_struct arrow = CurveStyle(0, 0);
  const double x[2] = {0, 10};
  const double y[2] = {0, 0};
  for (const auto& s : slots) {
    SCOPED_TRACE(s.slot);
    TVRecordingPlot plot;
    s.remove(plot.callbacks);
    TVDrawBackground(&arrow, &plot.callbacks, plot.user(), 0, 1, 0, 1);
    TVDrawLineWithMarker(x, y, 2, &round, &plot.callbacks, plot.user());
    TVDrawArrow(&arrow, &plot.callbacks, plot.user(), 10, 0, 0, 0);
    std::string kinds;
    for (const std::string& call : plot.calls) {
      // rfind with position 0 tests for a prefix: it returns 0 when the line starts with the slot
      // name and npos otherwise.
      EXPECT_NE(call.rfind(s.slot, 0), 0u) << call;
      kinds += call.substr(0, call.find(' ')) + ";";
    }
    const std::string slot = s.slot;
    // Without drawLines nothing at all is sent: no empty drawBegin and drawEnd pair, and no
    // ellipses for the markers of a curve that cannot be drawn.
    if (slot == "drawLines") {
      EXPECT_EQ(kinds, "");
    } else if (slot == "drawEllipse") {
      EXPECT_EQ(kinds, "drawBegin;drawLines;drawEnd;drawLines;drawLines;drawLines;drawLines;");
      // Entries 0 to 2 are the background and entry 3 is the curve, so entry 4 is the first
      // marker: the diamond of radius 3 around (0,0).
      EXPECT_EQ(plot.calls[4].rfind("drawLines 5 (3,0) (0,3) (-3,0) (0,-3) (3,0)", 0), 0u);
    } else if (slot == "drawBegin") {
      EXPECT_EQ(kinds, "drawLines;drawEnd;drawLines;drawEllipse;drawEllipse;drawLines;");
    } else if (slot == "drawEnd") {
      EXPECT_EQ(kinds, "drawBegin;drawLines;drawLines;drawEllipse;drawEllipse;drawLines;");
    } else {
      // The other callbacks are not used by these three primitives, so their absence must leave
      // the full sequence unchanged.
      EXPECT_EQ(kinds, "drawBegin;drawLines;drawEnd;drawLines;drawEllipse;drawEllipse;drawLines;");
    }
  }
}

TEST(MissingCallbacks, NoRecordOrNullRecordDrawsNothingAndNeverCrashes) {
  const TVStyle_struct style = CurveStyle('o', 0);
  const double x[2] = {0, 1};
  const double y[2] = {0, 1};
  // A null record and a record of null callbacks are separate cases: the first must be checked
  // before any field is read, the second before each call.
  for (const TVPlotCallbacks* record : {static_cast<const TVPlotCallbacks*>(nullptr), &nullPlotCB}) {
    TVDrawBackground(&style, record, nullptr, 0, 1, 0, 1);
    TVDrawLineWithMarker(x, y, 2, &style, record, nullptr);
    TVDrawArrow(&style, record, nullptr, 1, 1, 0, 0);
  }
  // Null arrays or style with a real host: nothing reaches it.
  TVRecordingPlot plot;
  TVDrawLineWithMarker(nullptr, y, 2, &style, &plot.callbacks, plot.user());
  TVDrawLineWithMarker(x, y, 2, nullptr, &plot.callbacks, plot.user());
  TVDrawArrow(nullptr, &plot.callbacks, plot.user(), 1, 1, 0, 0);
  TVDrawBackground(nullptr, &plot.callbacks, plot.user(), 0, 1, 0, 1);
  EXPECT_TRUE(plot.calls.empty());
}

}  // namespace

namespace {

// Each callback through the guard with finite numbers reaches the host unchanged; with a NaN or an infinity
// in any place it does not, or reaches it as the guard says (a polyline in its finite runs, a clip of
// nothing, the default font size).
TEST(FinitePlot, NoNumberThatIsNotFiniteReachesTheHost) {
  const double inf = INFINITY, nan = NAN;
  const TVStyle_struct style = CurveStyle('o', 3000000);
  struct Case {
    const char* what;
    // Makes one call through the guarded record, with the double put in a single argument or
    // coordinate. The void pointer must be the guard, not the host's user pointer.
    void (*call)(const TVPlotCallbacks&, void*, double, const TVStyle_struct&);
    Calls finite, bad;  // the host's calls with 1 and with the bad value in the place
  };
  const Case cases[] = {
      {"drawBegin", [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct&) { c.drawBegin(u, 0, v, 0, 2); },
       {"drawBegin 0 1 0 2"}, {"drawBegin 0 0 0 0"}},
      {"drawLines, a middle point",
       [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct& s) {
         // The bad x at index 2 splits the line into points 0 to 1 and 3 to 4. Each run goes out
         // as its own call, so the host does not join (1,1) to (3,3) across the gap.
         const double x[5] = {0, 1, v, 3, 4}, y[5] = {0, 1, 2, 3, 4};
         c.drawLines(x, y, 5, &s, u);
       },
       {"drawLines 5 (0,0) (1,1) (1,2) (3,3) (4,4)"}, {"drawLines 2 (0,0) (1,1)", "drawLines 2 (3,3) (4,4)"}},
      {"drawLines, a lone point between bad ones",
       [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct& s) {
         // The middle point is finite but forms a run of one, which has no segment to draw, so the
         // guard sends nothing.
         const double x[3] = {v, 1, v}, y[3] = {0, 1, 2};
         c.drawLines(x, y, 3, &s, u);
       },
       {"drawLines 3 (1,0) (1,1) (1,2)"}, {}},
      {"drawEllipse", [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct& s) { c.drawEllipse(&s, u, 5, 5, v, 2); },
       {"drawEllipse (5,5) 1 2"}, {}},
      {"drawText",
       [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct&) { c.drawText("ab", 2, 0, nullptr, u, v, 3); },
       {"drawText \"ab\" align=0 colour=none (1,3)"}, {}},
      {"drawSetFont",
       [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct&) { c.drawSetFont("F", 0, nullptr, u, v); },
       {"drawSetFont \"F\" style=00 colour=none size=1"}, {"drawSetFont \"F\" style=00 colour=none size=0"}},
      {"drawSelectionRect",
       [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct&) { c.drawSelectionRect(u, 0, 0, 2, v); },
       {"drawSelectionRect (0,0) (2,1)"}, {}},
      {"drawPixmap",
       [](const TVPlotCallbacks& c, void* u, double v, const TVStyle_struct&) {
         const uint8_t grey[1] = {7};
         c.drawPixmap(1, 1, 1, 1, grey, nullptr, nullptr, u, v, 0);
       },
       {"drawPixmap 1x1 1x1 grey"}, {}},
  };
  for (const Case& c : cases)
    for (const double v : {1.0, nan, inf, -inf}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(v);
      TVRecordingPlot host;
      TVFinitePlot guard;
      TVGuardPlotCallbacks(&host.callbacks, host.user(), &guard);
      c.call(guard.callbacks, &guard, v, style);
      EXPECT_EQ(host.nonFinite, 0);
      // NaN and both infinities share one expected list, so the guard must treat the three alike.
      // The value 1 shows that finite input is not altered or dropped.
      const Calls& want = v == 1.0 ? c.finite : c.bad;
      // ASSERT, not EXPECT, because the loop below indexes host.calls by the size of want.
      ASSERT_EQ(host.calls.size(), want.size());
      // Only the start of a line is compared, as the expected texts leave out the style that
      // follows the numbers in polyline and ellipse lines.
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_EQ(host.calls[k].compare(0, want[k].size(), want[k]), 0) << host.calls[k] << " for " << want[k];
    }
  // drawEnd, the measures and the pixel size pass through; the host's values are kept; a callback the host
  // lacks stays null.
  TVRecordingPlot host;
  // These changes come before TVGuardPlotCallbacks, so the checks below show what it carries over.
  // The ellipse slot must stay null instead of getting a forwarding function, or a primitive would
  // not know to fall back to the diamond.
  host.callbacks.drawEllipse = nullptr;
  host.callbacks.yAxisUp = 1;
  host.callbacks.gridX = 5;
  TVFinitePlot guard;
  TVGuardPlotCallbacks(&host.callbacks, host.user(), &guard);
  EXPECT_EQ(guard.callbacks.drawEllipse, nullptr);
  EXPECT_EQ(guard.callbacks.yAxisUp, 1);
  EXPECT_EQ(guard.callbacks.gridX, 5);
  double w = 0, sx = 0;
  guard.callbacks.drawEnd(&guard);
  // Null is passed for the results not wanted here, and the guard must cope with that. As w and sx
  // start at 0, the values 18 and 1 show that the host's answers came back through it.
  guard.callbacks.drawMeasureText("abc", 3, &w, nullptr, nullptr, nullptr, &guard);
  guard.callbacks.drawGetPixelSize(&sx, nullptr, &guard);
  EXPECT_EQ(w, 18);
  EXPECT_EQ(sx, 1);
  // The extra parentheses are needed because the preprocessor would otherwise split the braced
  // list at its commas into more macro arguments.
  EXPECT_EQ(host.calls, (Calls{"drawEnd", "drawMeasureText \"abc\"", "drawGetPixelSize"}));
}

}  // namespace
