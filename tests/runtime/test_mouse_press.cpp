// Press, release, double click, hover and leave through the mouse-script driver: return codes, click state,
// variables stored by handlers, undo frames, status texts, cursor codes and text-field editing.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "runtime/mouse_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_mouse_press.h"
#include "support/mouse_driver.h"

namespace {

// One subplot plotting ten points (element id 7) with press, release, double-click and hover handlers.
const char* kHandlers =
    "variable x x1 id ix n\n"
    "init n = 0\n"
    "figure \"F\"\n"
    "draw plot(1:10, 1:10, 'r', 7)\n"
    "mousedown [x, id] = deal(_x, _id)\n"
    "mouseup ix = _ix\n"
    "mousedoubleclick x1 = _x\n"
    "mouseover n = n + 1\n";

struct MousePressTest : TVMouseTest {
  void Pixel(double x, double y, double* px, double* py, int64_t subplot = 0) {
    d->Pixel(x, y, px, py, subplot);
  }
  // Press at the pixel of a data point.
  int DownAt(double x, double y, bool shift = false) {
    double px = 0, py = 0;
    Pixel(x, y, &px, &py);
    return d->Down(px, py, shift);
  }
};

TEST_F(MousePressTest, HandlerPressReleaseAndDoubleClick) {
  Load(kHandlers);
  const int64_t frames = d->Frames();
  // A mouseup handler without drag handlers: a gesture frame is opened at the press.
  ASSERT_EQ(DownAt(3, 3), 0) << b.host.err;
  EXPECT_NEAR(d->Var("x"), 3, 1e-9);
  EXPECT_EQ(d->Var("id"), 7);
  EXPECT_EQ(d->Frames(), frames + 1);
  EXPECT_EQ(d->FrameReason(), TV_FRAME_GESTURE);
  EXPECT_EQ(b.tv->gesture.gestureMode, TV_TOOL_HANDLERS);
  EXPECT_TRUE(d->Scale()->state[0] & TV_LIMITS_BLOCKED) << "limits blocked during the gesture";
  ASSERT_EQ(d->Up(), 0) << b.host.err;
  EXPECT_EQ(d->Var("ix"), 3) << "1-based point index";
  EXPECT_EQ(b.tv->gesture.gestureMode, 0);
  EXPECT_EQ(b.tv->gesture.gestureSubplot, -1);
  EXPECT_FALSE(d->Scale()->state[0] & TV_LIMITS_BLOCKED);
  EXPECT_EQ(d->Frames(), frames + 1);
  EXPECT_EQ(d->Up(), TV_MOUSE_NOT_HANDLED) << "no gesture any more";

  // A double click runs its handler and opens no frame.
  double px = 0, py = 0;
  Pixel(6, 2, &px, &py);
  ASSERT_EQ(d->DoubleClick(px, py), 0) << b.host.err;
  EXPECT_NEAR(d->Var("x1"), 6, 1e-9);
  EXPECT_EQ(d->Frames(), frames + 1);
  // Other tools ignore double clicks.
  d->Tool(TV_TOOL_ZOOM);
  Pixel(7, 2, &px, &py);
  EXPECT_EQ(d->DoubleClick(px, py), 0);
  EXPECT_NEAR(d->Var("x1"), 6, 1e-9);
}

TEST_F(MousePressTest, ReturnCodes) {
  Load(kHandlers);
  EXPECT_EQ(TV_MouseDown(&b.tv, 999, false, 10, 10), 10043);
  EXPECT_EQ(TV_MouseOver(&b.tv, 999, false, 10, 10), 10043);
  EXPECT_EQ(TV_MouseOut(&b.tv, 999), 10043);
  EXPECT_EQ(TV_MouseDoubleClick(&b.tv, 999, false, 10, 10), 10043);
  EXPECT_EQ(TV_WhichCursor(b.tv, 999, false, 10, 10), 0);
  EXPECT_EQ(d->Down(-50, -50), TV_MOUSE_NOT_HANDLED) << "outside every subplot";
  EXPECT_EQ(d->Up(), TV_MOUSE_NOT_HANDLED);
  // A handler already running: the mousedown call is refused with 402, which ends the gesture.
  const int64_t frames = d->Frames();
  b.tv->handlerBusy = 1;
  EXPECT_EQ(DownAt(3, 3), 402);
  b.tv->handlerBusy = 0;
  EXPECT_EQ(d->Frames(), frames);
  EXPECT_EQ(b.tv->gesture.gestureMode, 0);
  EXPECT_EQ(b.tv->gesture.gestureSubplot, -1);
  EXPECT_FALSE(d->Scale()->state[0] & TV_LIMITS_BLOCKED);
  EXPECT_FALSE(d->Defined("x"));
}

// A mousedown handler alone: it runs, but without drag or release handlers the press is not handled.
TEST_F(MousePressTest, MousedownAloneIsNotAGesture) {
  Load("variable x\nfigure \"F\"\ndraw plot(1:10, 1:10)\nmousedown x = _x\n");
  const int64_t frames = d->Frames();
  EXPECT_EQ(DownAt(4, 4), TV_MOUSE_NOT_HANDLED);
  EXPECT_NEAR(d->Var("x"), 4, 1e-9);
  EXPECT_EQ(d->Frames(), frames);
  EXPECT_EQ(b.tv->gesture.gestureSubplot, -1);
}

// A failing mousedrag at the press drops the frame opened for it; a failing mousedown leaves none.
TEST_F(MousePressTest, FailingHandlersLeaveNoFrame) {
  struct Case {
    const char* doc;
    const char* what;
  };
  const Case cases[] = {
      {"variable a\nfigure \"F\"\ndraw plot(1:10, 1:10)\nmousedrag error(\"drag failed\")\n", "mousedrag"},
      {"variable a\nfigure \"F\"\ndraw plot(1:10, 1:10)\nmousedown error(\"down failed\")\nmousedrag a = _x\n",
       "mousedown"},
  };
  for (const Case& k : cases) {
    d.reset();
    b.~TVTestBlock();
    new (&b) TVTestBlock();
    SetUp();
    Load(k.doc);
    const int64_t frames = d->Frames();
    const int code = DownAt(5, 5);
    EXPECT_NE(code, 0) << k.what;
    EXPECT_NE(code, TV_MOUSE_NOT_HANDLED) << k.what;
    EXPECT_EQ(d->Frames(), frames) << k.what;
    EXPECT_EQ(b.tv->gesture.gestureMode, 0) << k.what;
    EXPECT_EQ(b.tv->gesture.gestureSubplot, -1) << k.what;
    EXPECT_FALSE(d->Defined("a")) << k.what;
    EXPECT_NE(b.host.err.find("failed"), std::string::npos) << k.what;
  }
}

// A second mouse-over sooner than the move rate is throttled and changes nothing.
TEST_F(MousePressTest, MouseOverThrottleAndMouseOut) {
  Load(kHandlers);
  double px = 0, py = 0;
  Pixel(5, 5, &px, &py);
  ASSERT_EQ(d->Over(px, py), 0) << b.host.err;
  EXPECT_EQ(d->Var("n"), 1);
  EXPECT_EQ(Inst()->mouseOverElement, 0);
  d->Advance(0.03);
  EXPECT_EQ(d->Over(px, py), TV_MOUSE_TOO_SOON);
  EXPECT_EQ(d->Var("n"), 1);
  d->Advance(0.011);
  EXPECT_EQ(d->Over(px, py), 0);
  EXPECT_EQ(d->Var("n"), 2);
  // Hovering set the gesture subplot; leaving the view still forgets the hovered subplot.
  EXPECT_EQ(b.tv->gesture.gestureSubplot, 0);
  EXPECT_EQ(d->Out(), 0);
  EXPECT_EQ(Inst()->mouseOverElement, -1);
  // During a gesture the leave is refused.
  ASSERT_EQ(DownAt(3, 3), 0);
  EXPECT_EQ(d->Out(), TV_MOUSE_NOT_HANDLED);
  EXPECT_EQ(d->Up(), 0);
}

TEST_F(MousePressTest, MouseOutHandlerRunsWhenLeavingTheHoveredSubplot) {
  Load("variable n o\ninit [n, o] = deal(0, 0)\nfigure \"F\"\ndraw plot(1:10, 1:10)\nmouseover n = n + 1\n"
       "mouseout o = o + 1\n");
  double px = 0, py = 0;
  Pixel(5, 5, &px, &py);
  ASSERT_EQ(d->Over(px, py), 0) << b.host.err;
  d->Advance(1);
  EXPECT_EQ(d->Over(-100, -100), 0) << "off every subplot: the mouse-out step";
  EXPECT_EQ(d->Var("o"), 1);
  d->Advance(1);
  ASSERT_EQ(d->Over(px, py), 0);
  EXPECT_EQ(d->Out(), 0);
  EXPECT_EQ(d->Var("o"), 2);
  EXPECT_EQ(d->Out(), 0) << "nothing hovered";
  EXPECT_EQ(d->Var("o"), 2);
}

// Cursor codes per tool over a plotted subplot with press handlers, with and without Shift.
TEST_F(MousePressTest, CursorCodesPerTool) {
  Load(kHandlers);
  double px = 0, py = 0;
  Pixel(5, 5, &px, &py);
  struct Case {
    int64_t tool;
    int plain, shifted;
  };
  const Case cases[] = {{1, 1, 1}, {2, 2, 3}, {3, 4, 5}, {4, 6, 7}, {5, 9, 9}, {6, 3, 2}, {7, 5, 4}, {8, 7, 6}};
  for (const Case& k : cases) {
    d->Tool(k.tool);
    EXPECT_EQ(TV_GetAction(b.tv), k.tool);
    EXPECT_EQ(d->Cursor(px, py), k.plain) << "tool " << k.tool;
    EXPECT_EQ(d->Cursor(px, py, true), k.shifted) << "tool " << k.tool << " with Shift";
    EXPECT_EQ(d->Cursor(-50, -50), 0) << "outside, tool " << k.tool;
  }
  // Folded tools, ignored values, and the host's refresh flag.
  const int64_t folds[][2] = {{9, 2}, {10, 2}, {11, 4}, {15, 4}, {0, 4}, {16, 4}};
  for (const auto& f : folds) {
    Inst()->updateFlags = 0;
    TV_SetAction(b.tv, f[0]);
    EXPECT_EQ(TV_GetAction(b.tv), f[1]) << f[0];
    if (f[0] >= 1 && f[0] <= 15) {
      EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED) << f[0];
    }
  }
  // A figure without press handlers shows the arrow with the handlers tool.
  EXPECT_TRUE(TV_AreActionsEnabled(b.tv, id));
}

// The pointing hand over a plotted subplot with press handlers, unless the last handler that set _cursor ran
// for that subplot and asked for none.
TEST_F(MousePressTest, CursorRequestOfTheHoveredSubplot) {
  Load("variable x\nfigure \"F\"\ndraw plot(1:10, 1:10)\nmousedown x = _x\nmouseover _cursor = false\n");
  double px = 0, py = 0;
  Pixel(5, 5, &px, &py);
  EXPECT_EQ(d->Cursor(px, py), 1);
  ASSERT_EQ(d->Over(px, py), 0) << b.host.err;
  EXPECT_EQ(b.tv->cursorShown, 0);
  EXPECT_EQ(b.tv->gesture.cursorSubplot, 0);
  EXPECT_EQ(d->Cursor(px, py), 0);
  b.tv->gesture.cursorSubplot = 1;
  EXPECT_EQ(d->Cursor(px, py), 1);
}

// Status help texts, quoted exactly, through the recording status callback.
TEST_F(MousePressTest, StatusTexts) {
  Load(kHandlers);
  double px = 0, py = 0;
  Pixel(5, 5, &px, &py);
  struct Case {
    int64_t tool;
    bool shift;
    const char* text;
  };
  const Case cases[] = {
      {2, false, "Zoom (hold down the Shift key to zoom out)"},
      {6, true, "Zoom (hold down the Shift key to zoom out)"},
      {3, false, "Zoom along x axis (hold down the Shift key to zoom out)"},
      {7, false, "Zoom along x axis (hold down the Shift key to zoom out)"},
      {4, false, "Drag (hold down the Shift key to drag along x axis)"},
      {8, true, "Drag (hold down the Shift key to drag along x axis)"},
      {5, false, "Select (hold down the Shift key for multiple selection)"},
  };
  for (const Case& k : cases) {
    d->Tool(k.tool);
    d->Advance(1);
    d->status.clear();
    ASSERT_EQ(d->Over(px, py, k.shift), 0) << k.tool;
    ASSERT_FALSE(d->status.empty()) << k.tool;
    EXPECT_EQ(d->status.back(), k.text) << k.tool;
  }
  // Zoom along x refused on an equal-unit scale: no help text, and the arrow.
  d->Scale()->kind |= TV_KIND_EQUAL_UNITS;
  d->Tool(TV_TOOL_ZOOM_X);
  d->Advance(1);
  ASSERT_EQ(d->Over(px, py), 0);
  EXPECT_EQ(d->status.back(), "<clear>");
  EXPECT_EQ(d->Cursor(px, py), 0);
  EXPECT_EQ(d->Down(px, py), TV_MOUSE_NOT_HANDLED);

  // The corner of a selected free-layout subplot; hovering looks in the drawable window, which is made the
  // outer one here so that a corner lies inside it.
  d->Scale()->kind &= ~TV_KIND_EQUAL_UNITS;
  std::memcpy(d->Scale()->window, d->Scale()->outer, sizeof d->Scale()->window);
  Inst()->freeLayout = 1;
  Inst()->selection = 1;
  d->Tool(TV_TOOL_SELECT);
  const double* outer = d->Scale()->outer;
  d->Advance(1);
  ASSERT_EQ(d->Over(outer[0] + 2, outer[2] + 2), 0);
  EXPECT_EQ(d->status.back(), "Resize");
  EXPECT_EQ(d->Cursor(outer[0] + 2, outer[2] + 2), 14);
  EXPECT_EQ(d->Cursor(outer[1] - 1, outer[2] + 1), 15);
  EXPECT_EQ(d->Cursor(outer[0] + 1, outer[3] - 1), 16);
  EXPECT_EQ(d->Cursor(outer[1] - 1, outer[3] - 1), 17);
  EXPECT_EQ(d->Cursor(px, py), 9);
}

// Zoom tools at the release: a rectangle, or a zoom out by 2 around the press point; Shift swaps them.
TEST_F(MousePressTest, ZoomRelease) {
  struct Case {
    int64_t tool;
    bool shift;
    bool out;
  };
  const Case cases[] = {{2, false, false}, {2, true, true}, {6, false, true}, {6, true, false}};
  Load(kHandlers);
  for (const Case& k : cases) {
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
    ASSERT_EQ(d->Render(), 0);
    d->Tool(k.tool);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    TVXRange(d->Scale(), &x0, &x1);
    TVYRange(d->Scale(), &y0, &y1);
    double p0x = 0, p0y = 0, p1x = 0, p1y = 0;
    Pixel(3, 4, &p0x, &p0y);
    Pixel(5, 8, &p1x, &p1y);
    const int64_t frames = d->Frames();
    ASSERT_EQ(d->Down(p0x, p0y, k.shift), 0) << k.tool;
    EXPECT_EQ(d->FrameReason(), TV_FRAME_ZOOM);
    EXPECT_EQ(d->Frames(), frames + 1);
    b.tv->gesture.curX = p1x;  // the band's corner, as a drag leaves it
    b.tv->gesture.curY = p1y;
    ASSERT_EQ(d->Up(k.shift), 0) << k.tool;
    double n0 = 0, n1 = 0, m0 = 0, m1 = 0;
    TVXRange(d->Scale(), &n0, &n1);
    TVYRange(d->Scale(), &m0, &m1);
    if (k.out) {
      EXPECT_NEAR(n1 - n0, 2 * (x1 - x0), 1e-9) << k.tool;
      EXPECT_NEAR(m1 - m0, 2 * (y1 - y0), 1e-9) << k.tool;
      // The press point keeps its place: its relative position in the range is unchanged.
      EXPECT_NEAR((3 - n0) / (n1 - n0), (3 - x0) / (x1 - x0), 1e-9) << k.tool;
    } else {
      EXPECT_NEAR(n0, 3, 1e-9) << k.tool;
      EXPECT_NEAR(n1, 5, 1e-9) << k.tool;
      EXPECT_NEAR(m0, 4, 1e-9) << k.tool;
      EXPECT_NEAR(m1, 8, 1e-9) << k.tool;
    }
    EXPECT_EQ(b.tv->gesture.gestureMode, 0);
  }
}

// The overview rectangle: a zoom press outside it is not handled, the handlers tool on an interactive figure
// reaches the handlers, and a rectangle narrower than twice the click distance is grabbed by its x0 edge
// outside its middle half and moved inside it.
TEST_F(MousePressTest, OverviewRectangle) {
  Load(kHandlers);
  TVScale* s = d->Scale();
  double ax = 0, ay = 0, bx = 0, by = 0;
  Pixel(4, 4, &ax, &ay);
  Pixel(6, 6, &bx, &by);
  // 16 pixels wide (the recording host's click distance is 20), from x = 4 in data.
  double ox1 = 0, unused = 0;
  ASSERT_EQ(TVReverseScale(s, &ox1, &unused, ax + 16, ay), TV_CONVERTED_X | TV_CONVERTED_Y);
  TVSetScaleOverview(s, true, 4, ox1, 4, 6);
  const double midY = (ay + by) / 2;
  struct Probe {
    double dx;
    int64_t part;
    int cursor;
  };
  const Probe probes[] = {{2, 1, 12}, {8, 0xF, 6}, {14, 1, 12}};
  for (const Probe& p : probes) {
    int64_t part = -1;
    ASSERT_TRUE(CheckOverviewAction(b.tv, s, ax + p.dx, midY, &part));
    EXPECT_EQ(part, p.part) << p.dx;
    EXPECT_EQ(d->Cursor(ax + p.dx, midY), p.cursor) << p.dx;
  }
  d->status.clear();
  ASSERT_EQ(d->Over(ax + 8, midY), 0);
  EXPECT_EQ(d->status.back(), "Drag or resize the scale overview rectangle");

  const int64_t frames = d->Frames();
  ASSERT_EQ(d->Down(ax + 8, midY), 0);
  EXPECT_EQ(b.tv->gesture.gestureMode, TV_ACTION_OVERVIEW);
  EXPECT_EQ(b.tv->click.flags, TV_CLICK_OVERVIEW);
  EXPECT_EQ(b.tv->click.ix, 0xF);
  EXPECT_EQ(d->Frames(), frames + 1);
  EXPECT_EQ(d->Up(), 0);

  // Outside the rectangle.
  double qx = 0, qy = 0;
  Pixel(8, 8, &qx, &qy);
  int64_t part = -1;
  ASSERT_TRUE(CheckOverviewAction(b.tv, s, qx, qy, &part));
  EXPECT_EQ(part, 0);
  d->Tool(TV_TOOL_ZOOM);
  EXPECT_EQ(d->Down(qx, qy), TV_MOUSE_NOT_HANDLED);
  EXPECT_EQ(d->Frames(), frames + 1);
  EXPECT_EQ(b.tv->gesture.gestureMode, 0);
  EXPECT_EQ(d->Cursor(qx, qy), 0);
  d->Tool(TV_TOOL_HANDLERS);
  ASSERT_EQ(d->Down(qx, qy), 0) << b.host.err;
  EXPECT_NEAR(d->Var("x"), 8, 1e-9);
  EXPECT_EQ(d->Up(), 0);
  // The select tool never grabs the overview.
  d->Tool(TV_TOOL_SELECT);
  EXPECT_FALSE(CheckOverviewAction(b.tv, s, ax + 8, midY, &part));
}

// Two overlapping free-layout subplots: the later one in the list gets the press.
TEST_F(MousePressTest, OverlappingFreeLayoutSubplots) {
  Load("variable who\nfigure \"A\"\ndraw plot(1:3, 1:3)\nmousedown who = 1\nmouseup who = who\n"
       "figure \"B\"\ndraw plot(1:3, 1:3)\nmousedown who = 2\nmouseup who = who\n");
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 2), 0);
  int64_t a = -1, bFig = -1;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &a, TV_REC_FIGURE), 0);
  bFig = a;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &bFig, TV_REC_FIGURE), 0);
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, a, true), 0);
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 1, bFig, true), 0);
  Inst()->freeLayout = 1;
  TVSetWindow(d->Scale(0), 0, 300, 0, 200);
  TVSetWindow(d->Scale(1), 100, 400, 50, 250);
  ASSERT_EQ(d->Render(), 0) << b.host.err;
  ASSERT_TRUE(d->Scale(0)->valid && d->Scale(1)->valid);
  double cx = 0, cy = 0;
  const double* w0 = d->Scale(0)->window;
  const double* w1 = d->Scale(1)->window;
  cx = (std::max(w0[0], w1[0]) + std::min(w0[1], w1[1])) / 2;
  cy = (std::max(std::min(w0[2], w0[3]), std::min(w1[2], w1[3])) +
        std::min(std::max(w0[2], w0[3]), std::max(w1[2], w1[3]))) /
       2;
  ASSERT_EQ(TVSubplotAt(Inst(), cx, cy, false), 1);
  ASSERT_EQ(d->Click(cx, cy), 0) << b.host.err;
  EXPECT_EQ(d->Var("who"), 2);
  // Only the first subplot there.
  const double lx = (w0[0] + w1[0]) / 2;
  ASSERT_EQ(TVSubplotAt(Inst(), lx, cy, false), 0);
  ASSERT_EQ(d->Click(lx, cy), 0) << b.host.err;
  EXPECT_EQ(d->Var("who"), 1);
}

// The drag tools in a 3-D subplot orbit, or dolly laterally with Shift; the zoom-along-x tools dolly forward
// with a perspective camera and stay zoom tools with an orthographic one.
TEST_F(MousePressTest, ThreeDimensionalActions) {
  Load(kHandlers);
  double px = 0, py = 0;
  Pixel(5, 5, &px, &py);
  struct Case {
    int64_t tool;
    bool shift, perspective;
    int64_t action;
    const char* text;
    int cursor;
  };
  const Case cases[] = {
      {4, false, false, 11, "Orbit around target", 18},
      {8, false, true, 11, "Orbit around target", 18},
      {4, true, false, 14, "Make camera dolly laterally", 22},
      {3, false, true, 15, "Make camera dolly forward", 23},
      {7, true, true, 15, "Make camera dolly forward (fixed target)", 23},
      {3, false, false, 3, "Zoom along x axis (hold down the Shift key to zoom out)", 4},
  };
  for (const Case& k : cases) {
    TVScale* s = d->Scale();
    s->is3d = 1;
    s->camOrthographic = k.perspective ? 0 : 1;
    d->Tool(k.tool);
    EXPECT_EQ(GetAction(b.tv, id, 0, k.shift, px, py), k.action) << k.text;
    d->Advance(1);
    ASSERT_EQ(d->Over(px, py, k.shift), 0);
    EXPECT_EQ(d->status.back(), k.text);
    EXPECT_EQ(d->Cursor(px, py, k.shift), k.cursor) << k.text;
    const int64_t frames = d->Frames();
    ASSERT_EQ(d->Down(px, py, k.shift), 0) << k.text;
    EXPECT_EQ(b.tv->gesture.gestureMode, k.action);
    EXPECT_EQ(d->FrameReason(), k.action == 3 ? TV_FRAME_ZOOM : TV_FRAME_CAMERA) << k.text;
    EXPECT_EQ(d->Frames(), frames + 1);
    if (k.action == 15) {
      s = d->Scale();
      EXPECT_EQ(b.tv->gesture.pressX, TVCamGetDistToTarget(s));
      const double cx = (s->window[0] + s->window[1]) / 2, cy = (s->window[2] + s->window[3]) / 2;
      EXPECT_NEAR(b.tv->gesture.pressY, std::hypot(px - cx, py - cy), 1e-9);
    }
    b.tv->gesture.curX = px;  // a click, for the zoom
    b.tv->gesture.curY = py;
    EXPECT_EQ(d->Up(k.shift), 0);
    EXPECT_EQ(b.tv->gesture.gestureMode, 0);
  }
}

// The select tool: a press selects, its frame goes at the release unless something moved (grid layout);
// Shift toggles and is not handled further; a press outside clears the selection. Other view tools link
// the selected subplots with matching scales for the gesture and select them again at the release.
TEST_F(MousePressTest, SelectionAndLinkedSubplots) {
  Load(kHandlers);
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 2), 0);
  int64_t figure = -1;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &figure, TV_REC_FIGURE), 0);
  for (int64_t col = 0; col < 2; ++col) ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, col, figure, true), 0);
  ASSERT_EQ(d->Render(), 0) << b.host.err;
  double lx = 0, ly = 0, rx = 0, ry = 0;
  Pixel(5, 5, &lx, &ly, 0);
  Pixel(5, 5, &rx, &ry, 1);
  ASSERT_EQ(TVSubplotAt(Inst(), rx, ry, false), 1);

  d->Tool(TV_TOOL_SELECT);
  const int64_t frames = d->Frames();
  ASSERT_EQ(d->Down(rx, ry), 0);
  EXPECT_EQ(Inst()->selection, 2);
  EXPECT_EQ(d->FrameReason(), TV_FRAME_SELECT);
  EXPECT_EQ(d->Frames(), frames + 1);
  ASSERT_EQ(d->Up(), 0);
  EXPECT_EQ(d->Frames(), frames) << "nothing moved: the frame goes";
  EXPECT_EQ(Inst()->selection, 2);
  EXPECT_EQ(d->Down(lx, ly, true), TV_MOUSE_NOT_HANDLED);
  EXPECT_EQ(Inst()->selection, 3);
  EXPECT_EQ(b.tv->gesture.gestureSubplot, -1);

  d->Tool(TV_TOOL_DRAG);
  const int64_t before = d->Frames();
  ASSERT_EQ(d->Down(lx, ly), 0);
  EXPECT_EQ(b.tv->gesture.linkedMask, 3);
  EXPECT_EQ(Inst()->selection, 0);
  EXPECT_EQ(d->FrameReason(), TV_FRAME_DRAG);
  ASSERT_EQ(d->Up(), 0);
  EXPECT_EQ(Inst()->selection, 3);
  EXPECT_EQ(d->Frames(), before + 1);
  // With the handlers tool a press clears the selection.
  d->Tool(TV_TOOL_HANDLERS);
  ASSERT_EQ(d->Click(lx, ly), 0) << b.host.err;
  EXPECT_EQ(Inst()->selection, 0);

  // The contextual click selects with the select tool and restores the tool.
  d->Tool(TV_TOOL_ZOOM);
  ASSERT_EQ(d->Select(rx, ry), 0);
  EXPECT_EQ(Inst()->selection, 2);
  EXPECT_EQ(TV_GetAction(b.tv), TV_TOOL_ZOOM);
  d->Tool(TV_TOOL_SELECT);
  EXPECT_EQ(d->Down(-20, -20), TV_MOUSE_NOT_HANDLED);
  EXPECT_EQ(Inst()->selection, 0);
}

// A document without a figure enables no tool and takes no press.
TEST_F(MousePressTest, DocumentWithoutFigure) {
  ASSERT_EQ(b.Load("variable a\ninit a = 1\n", &id), 0) << b.host.err;
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  EXPECT_TRUE(TV_IsInteractive(b.tv, id));
  EXPECT_FALSE(TV_AreActionsEnabled(b.tv, id));
  EXPECT_EQ(TV_MouseDown(&b.tv, id, false, 10, 10), TV_MOUSE_NOT_HANDLED);
}

// --- Text fields -------------------------------------------------------------------------------------------

// Two curves (ids 7 and 8) whose elements the tests rewrite as fields after the render; the commit handler
// stores the number of a numeric field and counts commits.
const char* kFields =
    "variable v n\n"
    "init n = 0\n"
    "figure \"F\"\n"
    "draw d\n"
    "mousedrag [v, n] = deal(_x1, n + 1)\n"
    "functions {@\n"
    "function d\n"
    "  plot(1:10, 1:10, 'r', 7);\n"
    "  plot(1:10, 1:10, 'b', 8);\n"
    "end\n"
    "@}\n";

struct TextFieldTest : MousePressTest {
  std::vector<int64_t> curves;  // element indices of the two curves

  void SetUp() override {
    MousePressTest::SetUp();
    Load(kFields);
    curves = d->Elements(TV_EL_POLYLINE);
    ASSERT_EQ(curves.size(), 2u);
  }
  // Rewrites curve k as a field at pixels x 50 .. 150 and y 50 + 50 k .. 70 + 50 k.
  void Field(int k, int64_t kind, int64_t base, int64_t capacity, const char* text) {
    ASSERT_TRUE(d->MakeField(curves[size_t(k)], kind, base, capacity, text, 50, 150, 50.0 + 50 * k, 70.0 + 50 * k));
  }
  int Press(int k) { return d->Down(100, 60 + 50 * k); }
  int Type(const char* ascii) {
    for (const char* c = ascii; *c; ++c)
      if (int code = d->Key(uint16_t(*c))) return code;
    return 0;
  }
};

TEST_F(TextFieldTest, CaretSelectionAndUtf8) {
  Field(0, TV_EL_TEXT_FIELD, 0, 7, "x\xC3\xA9");
  ASSERT_EQ(Press(0), 0) << b.host.err;
  ASSERT_EQ(Inst()->editingField, 0);
  EXPECT_EQ(Inst()->editingState[0], curves[0]);
  EXPECT_EQ(Inst()->editingState[1], 0);
  EXPECT_EQ(Inst()->editingState[2], 32000);
  EXPECT_EQ(d->Up(), 0);
  EXPECT_EQ(Inst()->editingField, 0) << "the release keeps the field";
  struct Step {
    uint16_t key;
    const char* text;
    int64_t caret;
  };
  const Step steps[] = {
      {TV_KEY_RIGHT, "x\xC3\xA9", 3},   // the selection collapses to its (clamped) end
      {TV_KEY_RIGHT, "x\xC3\xA9", 3},   // nothing at the end
      {TV_KEY_LEFT, "x\xC3\xA9", 1},    // one character: both bytes
      {TV_KEY_RIGHT, "x\xC3\xA9", 3},
      {TV_KEY_BACKSPACE, "x", 1},       // removes the two-byte character
      {'a', "xa", 2},
      {TV_KEY_LEFT, "xa", 1},
      {0x00E9, "x\xC3\xA9" "a", 3},     // typed as UTF-16, stored as UTF-8
      {'b', "x\xC3\xA9" "ba", 4},
      {'c', "x\xC3\xA9" "bca", 5},
      {'d', "x\xC3\xA9" "bca", 5},      // 6 bytes and the NUL fill the capacity of 7
      {0xF700, "x\xC3\xA9" "bca", 5},   // other function keys are not text
      {TV_KEY_LEFT, "x\xC3\xA9" "bca", 4},
      {TV_KEY_BACKSPACE, "x\xC3\xA9" "ca", 3},
  };
  for (const Step& s : steps) {
    Inst()->updateFlags = 0;
    ASSERT_EQ(d->Key(s.key), 0) << s.key;
    EXPECT_EQ(d->EditedText(), s.text) << s.key;
    EXPECT_EQ(Inst()->editingState[1], s.caret) << s.key;
    EXPECT_EQ(Inst()->editingState[2], s.caret) << s.key;
  }
  EXPECT_EQ(d->Over(100, 60), TV_MOUSE_EDITING);
  // Escape ends the editing without a commit.
  ASSERT_EQ(d->Key(TV_KEY_ESCAPE), 0);
  EXPECT_EQ(Inst()->editingField, -1);
  EXPECT_EQ(d->Var("n"), 0);
  EXPECT_EQ(d->Key('a'), 0) << "no field";
}

TEST_F(TextFieldTest, NumericFieldsCommitTheirNumber) {
  struct Case {
    int64_t base;
    const char* initial;
    const char* keys;
    const char* text;
    double value;
  };
  const Case cases[] = {
      {16, "0", "gF", "F", 15},         // g is refused; F replaces the selected text
      {16, "", "1aG", "1a", 26},
      {8, "", "178", "17", 15},
      {10, "", "1e-3", "1e-3", 0.001},
      {10, "", "-2.5x", "-2.5", -2.5},
  };
  double n = 0;
  for (const Case& k : cases) {
    ASSERT_EQ(d->Render(), 0);
    Field(0, TV_EL_NUMBER_FIELD, k.base, 16, k.initial);
    ASSERT_EQ(Press(0), 0) << k.keys;
    ASSERT_EQ(Type(k.keys), 0) << k.keys;
    EXPECT_EQ(d->EditedText(), k.text) << k.keys;
    const int64_t frames = d->Frames();
    ASSERT_EQ(d->Key(TV_KEY_RETURN), 0) << b.host.err;
    EXPECT_EQ(Inst()->editingField, -1);
    EXPECT_EQ(Inst()->editingState[0], -1);
    EXPECT_DOUBLE_EQ(d->Var("v"), k.value) << k.keys;
    EXPECT_EQ(d->Var("n"), ++n);
    EXPECT_EQ(d->Frames(), frames + 1);
    EXPECT_EQ(d->FrameReason(), TV_FRAME_FIELD);
    EXPECT_EQ(b.tv->click.flags, uint64_t(0x6404));
    EXPECT_EQ(b.tv->click.id, 7);
  }
}

TEST_F(TextFieldTest, TabMovesWithinTheSubplotAndWraps) {
  Field(0, TV_EL_TEXT_FIELD, 0, 16, "one");
  Field(1, TV_EL_TEXT_FIELD, 0, 16, "two");
  ASSERT_EQ(Press(1), 0);
  ASSERT_EQ(Inst()->editingState[0], curves[1]);
  ASSERT_EQ(d->Key(TV_KEY_TAB), 0) << b.host.err;
  EXPECT_EQ(Inst()->editingState[0], curves[0]) << "wrapped to the first field";
  EXPECT_EQ(Inst()->editingState[1], 0);
  EXPECT_EQ(Inst()->editingState[2], 32000);
  EXPECT_EQ(d->Var("n"), 1) << "the field left was committed";
  EXPECT_EQ(b.tv->click.flags, uint64_t(0x6400)) << "a text field commits no number";
  ASSERT_EQ(d->Key(TV_KEY_TAB), 0);
  EXPECT_EQ(Inst()->editingState[0], curves[1]);
  EXPECT_EQ(d->Var("n"), 2);
  // A press elsewhere commits the field and ends the editing.
  EXPECT_EQ(d->Down(-10, -10), TV_MOUSE_NOT_HANDLED);
  EXPECT_EQ(Inst()->editingField, -1);
  EXPECT_EQ(d->Var("n"), 3);
}

// Tab in the only field of its subplot commits it and ends the editing.
TEST_F(TextFieldTest, TabWithoutAnotherFieldEndsEditing) {
  Field(0, TV_EL_TEXT_FIELD, 0, 16, "only");
  Inst()->idleState = 2;
  ASSERT_EQ(Press(0), 0);
  EXPECT_EQ(Inst()->idleState, 1);
  ASSERT_EQ(d->Key(TV_KEY_TAB), 0);
  EXPECT_EQ(Inst()->editingField, -1);
  EXPECT_EQ(Inst()->idleState, 2);
  EXPECT_EQ(d->Var("n"), 1);
}

// The edited element's offset outlives the list it was taken from: after a rebuild that keeps the editing
// (the one idle handlers and drags use) it names no field any more, so editing ends with one 12.
TEST_F(TextFieldTest, StaleFieldEndsEditingOnce) {
  Field(0, TV_EL_TEXT_FIELD, 0, 16, "abc");
  ASSERT_EQ(Press(0), 0);
  ASSERT_EQ(TVMakeSubPlotsNoSaveFig(&b.tv, id), 0);
  ASSERT_EQ(Inst()->editingField, 0);
  EXPECT_EQ(d->Key('a'), 12);
  EXPECT_EQ(Inst()->editingField, -1);
  EXPECT_EQ(d->Key('a'), 0);
  // An offset inside an element or beyond the list.
  Field(0, TV_EL_TEXT_FIELD, 0, 16, "abc");
  for (int64_t at : {curves[0] + 1, int64_t(1) << 40}) {
    ASSERT_EQ(Press(0), 0);
    Inst()->editingState[0] = at;
    EXPECT_EQ(d->Key('a'), 12) << at;
    EXPECT_EQ(Inst()->editingField, -1) << at;
    ASSERT_EQ(d->Render(), 0);
    Field(0, TV_EL_TEXT_FIELD, 0, 16, "abc");
  }
  EXPECT_EQ(d->Var("n"), 0);
}

}  // namespace
