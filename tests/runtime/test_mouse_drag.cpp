// Drags, scrolls and magnification on loaded documents. Each gesture starts from the state a press leaves:
// the gesture fields, the click state of a hit test at the press and the undo frame the press opens.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/zia_value.h"
#include "figures/tv_zoom.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_names.h"
#include "runtime/tv_special.h"
#include "runtime/tv_varstore.h"
#include "support/fake_clocks.h"

namespace {

// A draggable point (element 2) with a curve of 10,000 points made from it; a second figure takes drags
// handed over from the first.
const char* kDoc =
    "variable p, q, got, b\n"
    "functions {@\n"
    "function drawf(c, p)\n"
    "  plot((0:9999) / 10000 * 6, c, 'b', 1);\n"
    "  plot([2.9 3.1], [p p], 'r', 2);\n"
    "end\n"
    "@}\n"
    "variable c = sin((0:9999) / 10000 * 6) * p\n"
    "init p = 1\n"
    "init q = 0\n"
    "init got = 0\n"
    "figure \"F\"\n"
    "draw drawf(c, p)\n"
    "mousedrag 2 p = _y1\n"
    "dragout 2 p = 100\n"
    "mousescroll q = _dy\n"
    "figure \"G\"\n"
    "draw plot([10 20 30], [10 20 30], 'b', 9)\n"
    "dragin got = [_x0 _y0 _id _x1 _y1]\n"
    "mousedrag b = _x1\n";

// Each test drives the runtime through this fixture: SetUp loads kDoc, Press fakes what a press
// leaves behind, Drag sends the pointer on, and Value, Pixel and Data read the outcome back. The
// loaded document is known by id, which Use replaces when a test loads another one.
struct MouseDragTest : ::testing::Test {
  TVTestBlock t;
  int64_t id = -1;
  TVPlotCallbacks callbacks = nullPlotCB;

  // The order matters: the block must exist before callbacks can be attached to it. The Use call
  // is wrapped because a failed ASSERT inside a helper returns from the helper alone, and SetUp
  // would otherwise carry on without a document.
  void SetUp() override {
    ASSERT_EQ(t.Start(16 << 20), 0);
    callbacks.clickMaxDist = 10;
    // The runtime gets the address of the member, so a test can change callbacks.gridX later and
    // the next drag sees it.
    TV_SetPlotCallbacks(t.tv, &callbacks);
    ASSERT_NO_FATAL_FAILURE(Use(kDoc, "doc.tv"));
    ASSERT_TRUE(Scale()->valid);
  }
  // Loads a document, lays out its subplots in a 600 x 400 area and makes it the one the test drives.
  void Use(const char* source, const char* fileName) {
    TVLoadRequest r;
    r.fileName = fileName;
    r.source = source;
    r.sourceLength = int64_t(std::strlen(source));
    ASSERT_EQ(TV_LoadTVFile(&t.tv, &id, r), 0) << t.host.err << t.host.out;
    // The drawing area has to be set first, since TV_MakeSubPlots divides it into the subplot
    // windows.
    TV_SetDrawingArea(&t.tv, id, 0, 600, 400, 0);
    ASSERT_EQ(TV_MakeSubPlots(&t.tv, id), 0) << t.host.err;
  }
  TVInstance* Inst() { return TVGetInstance(t.tv, id); }
  // Looked up afresh on each call: functions that take &t.tv can replace the block pointer, and a
  // scale pointer kept across them might then point into the old block.
  TVScale* Scale(int64_t k = 0) { return &TVGetSubplot(Inst(), k)->scale; }
  TVVariableMgr* Vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(t.tv, TV_REGION_VARS)); }
  // Data to pixels for a single point on subplot k; Data below is the inverse. Both use the scale
  // as it stands now, so call them before a drag that may rescale the figure.
  void Pixel(double x, double y, double* px, double* py, int64_t k = 0) {
    TVApplyScale(Scale(k), &x, &y, nullptr, 1, px, py, nullptr);
  }
  void Data(double px, double py, double* x, double* y, int64_t k = 0) { TVReverseScale(Scale(k), x, y, px, py); }
  int64_t Var(const char* name) {
    int64_t varId = -1;
    NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(t.tv, TV_REGION_NAMES)), name, -1, &varId);
    return varId;
  }
  // Element `at` (0-based) of the variable in the current frame; NaN when undefined or shorter.
  double Value(const char* name, int64_t at = 0) {
    // Undefined gives NaN, which fails EXPECT_EQ and EXPECT_NEAR against a number but satisfies
    // EXPECT_NE.
    if (!TVV_IsVariableDefined(Vars(), id, 0, Var(name))) return NAN;
    ZIAContext* e = t.engine();
    EXPECT_EQ(TVPushTVVar(t.tv, id, 0, Var(name)), 0);
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    // The element is copied into v before the pushed matrix is removed below, because re points
    // into the engine's object. The size test keeps a too short result from being read past its
    // end.
    const double v = ZIA_GetMatrix(e, 0, &rows, &cols, &re, &im) == 0 && rows * cols > at ? re[at] : NAN;
    ZIA_RemoveObjects(e, 0, 1);
    return v;
  }
  int64_t FigureOffset(int k) {
    int64_t pos = -1;
    // The search starts before the first record at -1 and steps k + 1 times, so k = 0 gives the
    // first figure and k = 1 the second.
    for (int i = 0; i <= k; ++i) EXPECT_EQ(TVGetNextLibElement(t.tv, id, &pos, TV_REC_FIGURE), 0);
    return pos;
  }
  // The state a press at pixel (px, py) on subplot k leaves for the gesture mode.
  void Press(int64_t mode, double px, double py, int64_t k = 0, int64_t undoReason = 9) {
    TVGestureState& g = t.tv->gesture;
    g.gestureMode = mode;
    g.gestureSubplot = k;
    g.linkedMask = 0;
    g.pressX = g.curX = px;
    g.pressY = g.curY = py;
    g.bandVisible = 0;
    // Mode 1 is the one that needs a click state: the hit test finds the element, its id selects
    // the figure's handlers, and TVConvertDrag records the press as the start of the drag. It
    // fails where nothing lies within 10 of the pixel, so tests with a handmade click press in
    // another mode and set mode 1 afterwards.
    if (mode == 1) {
      ASSERT_TRUE(TVConvertClick(t.tv, id, k, Scale(k), false, true, px, py, 10, nullptr, &t.tv->click));
      TVSubplot* sp = TVGetSubplot(Inst(), k);
      ASSERT_EQ(TVGetFigEntries(t.tv, id, sp->figure, t.tv->click.id, sp->handlers, nullptr, nullptr), 0);
      TVConvertDrag(t.tv, id, k, Scale(k), false, &t.tv->click, px, py, nullptr);
    }
    TVSaveCurrentFigureProps(t.tv, id);
    ASSERT_EQ(TVV_CreateNewFrame(Vars(), id, undoReason), 0);
  }
  int Drag(double px, double py, bool shift = false) { return TV_MouseDrag(&t.tv, id, shift, px, py); }
};

TEST_F(MouseDragTest, DraggingThePointRemakesTheCurveAndOneUndoRestoresBoth) {
  double px = 0, py = 0;
  Pixel(3, 1, &px, &py);
  // Element 5000 has x = 5000 / 10000 * 6 = 3, so with p = 1 the curve holds sin(3) there.
  EXPECT_NEAR(Value("c", 5000), std::sin(3.0), 1e-12);
  Press(1, px, py);
  // The press at (3, 1) lies halfway along the line from 2.9 to 3.1 at height p = 1. The curve
  // passes x = 3 at about 0.14, well below it.
  ASSERT_EQ(t.tv->click.id, 2);
  double x = 0, y = 0;
  // Each offset counts from the press pixel, not from the previous step.
  for (double step : {20.0, 40.0, 60.0}) {
    Data(px, py - step, &x, &y);  // the drag converts on the scale as drawn before it
    ASSERT_EQ(Drag(px, py - step), 0) << t.host.err;
    EXPECT_NEAR(Value("p"), y, 1e-9);
    EXPECT_NEAR(Value("c", 5000), std::sin(3.0) * y, 1e-9) << "the dependent is made again for the draw";
  }
  // Guards the undo checks below: had p ended at 1 again, they would pass without anything being
  // undone.
  EXPECT_NE(y, 1);
  EXPECT_TRUE(*TVUpdatePlotFlagsPtr(t.tv, id) & TV_UPDATE_REDRAW);
  // The three drags share the frame opened by Press, so one undo goes back past them all and c
  // follows p.
  ASSERT_EQ(TV_Undo(&t.tv, id), 0);
  EXPECT_EQ(Value("p"), 1);
  EXPECT_NEAR(Value("c", 5000), std::sin(3.0), 1e-12);
}

TEST_F(MouseDragTest, ADragSoonerThanTheMoveRateChangesNothing) {
  TVFakeClocks clocks;  // the clock alone: no row is added to the loaded document's tables
  // The fake clock moves only when the test adds to clocks.wall, so the time between two drags is
  // exact.
  TV_InstallChronoFunction(t.tv, &TVFakeClocks::Read, clocks.slots, sizeof(double), &clocks);
  TV_SetMoveTimeRate(t.tv, 0.04);
  double px = 0, py = 0;
  Pixel(3, 1, &px, &py);
  Press(1, px, py);
  ASSERT_EQ(Drag(px, py - 10), 0) << t.host.err;
  clocks.wall += 0.01;
  // A copy of the whole click state, compared byte by byte after the refused drag, shows a change
  // in any of its fields.
  const TVClickState before = t.tv->click;
  const double p = Value("p");
  EXPECT_EQ(Drag(px, py - 50), TV_MOUSE_TOO_SOON);
  EXPECT_EQ(std::memcmp(&before, &t.tv->click, sizeof before), 0);
  EXPECT_EQ(Value("p"), p);
  // Now 0.05 has passed since the accepted drag, more than the rate of 0.04, and the pointer
  // position refused before is taken.
  clocks.wall += 0.04;
  EXPECT_EQ(Drag(px, py - 50), 0);
  EXPECT_NE(Value("p"), p);
}

TEST_F(MouseDragTest, WithoutAGestureOrInstance) {
  // A gestureSubplot of -1 means that no gesture is running.
  t.tv->gesture.gestureSubplot = -1;
  EXPECT_EQ(Drag(10, 10), TV_MOUSE_NOT_HANDLED);
  // A gesture must be running here, or the -1 expected after the call would prove nothing.
  Press(4, 100, 100);
  EXPECT_EQ(TV_MouseDrag(&t.tv, id + 7, false, 10, 10), TV_ERR_NONEXISTENT_INSTANCE);
  EXPECT_EQ(t.tv->gesture.gestureSubplot, -1);
  Press(12, 100, 100);
  EXPECT_EQ(Drag(10, 10), TV_MOUSE_NOT_HANDLED) << "a mode that cannot drag";
  EXPECT_EQ(t.tv->gesture.gestureSubplot, -1);
}

TEST_F(MouseDragTest, TheZoomBandStaysInsideTheDrawableWindow) {
  // The window holds x0, x1, y0, y1 in pixels. Either edge of a pair may be the larger one, hence
  // fmin and fmax in the checks.
  const double* w = Scale()->window;
  const double cx = (w[0] + w[1]) / 2, cy = (w[2] + w[3]) / 2;
  Press(2, cx, cy, 0, 10);
  // Both coordinates lie outside the 600 x 400 area, so each is clamped on its own: x to the
  // smaller x edge, y to the larger y edge.
  ASSERT_EQ(Drag(-500, 5000), 0);
  EXPECT_EQ(t.tv->gesture.bandVisible, 1);
  EXPECT_EQ(t.tv->gesture.curX, std::fmin(w[0], w[1]));
  EXPECT_EQ(t.tv->gesture.curY, std::fmax(w[2], w[3]));
  EXPECT_EQ(t.tv->gesture.pressX, cx);
  // Zoom out (the zoom tool with Shift): the press point follows, no band.
  Press(2, cx, cy, 0, 10);
  // With Shift the press point itself moves to cx + 5 instead of staying as the band's fixed
  // corner.
  ASSERT_EQ(Drag(cx + 5, cy + 6, true), 0);
  EXPECT_EQ(t.tv->gesture.bandVisible, 0);
  EXPECT_EQ(t.tv->gesture.pressX, cx + 5);
  // Along x: the band spans the height.
  Press(3, cx, cy, 0, 10);
  // The pointer also moves 30 in y, which must have no effect: both y values are set to 0 in this
  // mode.
  ASSERT_EQ(Drag(5000, cy + 30), 0);
  EXPECT_EQ(t.tv->gesture.curX, std::fmax(w[0], w[1]));
  EXPECT_EQ(t.tv->gesture.curY, 0);
  EXPECT_EQ(t.tv->gesture.pressY, 0);
}

TEST_F(MouseDragTest, ShiftPicksTheAxesOfAScaleDrag) {
  struct Case {
    int64_t mode;
    bool shift, movesY;
  };
  // Mode 4 moves both axes and Shift limits it to x; mode 8 moves x and Shift adds y.
  const Case cases[] = {{4, false, true}, {4, true, false}, {8, false, false}, {8, true, true}};
  for (const Case& k : cases) {
    ASSERT_EQ(TV_MakeSubPlots(&t.tv, id), 0);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    TVXRange(Scale(), &x0, &x1);
    TVYRange(Scale(), &y0, &y1);
    Press(k.mode, 300, 200, 0, 11);
    ASSERT_EQ(Drag(330, 240, k.shift), 0);
    TVXRange(Scale(), &a0, &a1);
    TVYRange(Scale(), &b0, &b1);
    EXPECT_NE(a0, x0) << k.mode << k.shift;
    // Equal width before and after shows that the range was shifted, not zoomed. The tolerance is
    // relative to the width.
    EXPECT_NEAR(a1 - a0, x1 - x0, 1e-9 * (x1 - x0));
    // An exact comparison on purpose: an axis left out of the drag must keep its limit to the last
    // bit.
    EXPECT_EQ(b0 != y0, k.movesY) << k.mode << k.shift;
    // The press point follows the pointer, so the next drag adds just the motion since this one.
    EXPECT_EQ(t.tv->gesture.pressX, 330);
    ASSERT_EQ(TV_Undo(&t.tv, id), 0);
  }
}

TEST_F(MouseDragTest, ALegendDraggedLowerLeftChoosesTheBottomLeftCorner) {
  TVScale* s = Scale();
  // Cleared bits stand for the top right corner, so the test starts from that choice.
  s->displayOptions &= ~TV_OPT_LEGEND_CORNER;
  // Pressed in mode 4 because mode 1 would run a hit test at (0, 0). The mode is switched and the
  // click state filled in by hand below.
  Press(4, 0, 0);
  TVGestureState& g = t.tv->gesture;
  g.gestureMode = 1;
  TVClickState& k = t.tv->click;
  TVResetClick(&k);
  const double* w = s->window;
  k.flags = TV_CLICK_LEGEND;
  k.px = w[1] - 30, k.py = w[3] - 20;  // pressed on a legend near the top right
  k.x0 = w[1] - 60, k.y0 = w[3] - 10;  // its corner
  k.dx = 25, k.dy = -15;               // corner to centre
  k.id = -1;
  // The pointer that puts the legend's centre at (cx, cy).
  auto pointerFor = [&](double cx, double cy, double* x, double* y) {
    *x = cx - k.dx - k.x0 + k.px;
    *y = cy - k.dy - k.y0 + k.py;
  };
  // The sign makes the offsets of 30 point into the window whichever way pixel y runs.
  const double in = w[3] < w[2] ? 1 : -1;  // from the y1 edge into the window
  double x = 0, y = 0;
  pointerFor(w[0] + 40, w[3] + 30 * in, &x, &y);  // near the x0 edge and the y1 edge: bottom left
  ASSERT_EQ(Drag(x, y), 0);
  EXPECT_EQ(s->legendPosition[0], k.x0 + x - k.px);
  EXPECT_EQ(s->legendPosition[1], k.y0 + y - k.py);
  // Both bits are set for bottom left; bottom right below keeps 0x800000 alone.
  EXPECT_EQ(s->displayOptions & TV_OPT_LEGEND_CORNER, 0xC00000);
  pointerFor(w[1] - 40, w[3] + 30 * in, &x, &y);
  ASSERT_EQ(Drag(x, y), 0);
  EXPECT_EQ(s->displayOptions & TV_OPT_LEGEND_CORNER, 0x800000) << "bottom right";
  pointerFor(w[1] - 40, w[2] - 30 * in, &x, &y);
  ASSERT_EQ(Drag(x, y), 0);
  EXPECT_EQ(s->displayOptions & TV_OPT_LEGEND_CORNER, 0) << "top right";
}

TEST_F(MouseDragTest, FreeLayoutMovesSnapAndResizesStopOneStepWide) {
  TV_MakeSubPlotsFree(t.tv, id, true);
  ASSERT_EQ(TV_MakeSubPlots(&t.tv, id), 0);
  struct Case {
    const char* what;
    double gridX, gridY;
    int64_t corner;
    double dx, dy;                  // pointer motion
    double x0, x1, y0, y1;          // window expected, relative to the start window's edges
  };
  double w[4];
  TVGetWindow(Scale(), &w[0], &w[1], &w[2], &w[3]);
  const double width = w[1] - w[0];
  // Motion is rounded to the nearest grid step: 23 becomes 20 and 26 becomes 30 on a grid of 10.
  // An edge dragged past its opposite stops one step short of it, so x1 ends at x0 + 10, a change
  // of 10 - width, and on grid 8 x0 ends at x1 - 8, a change of width - 8.
  const Case cases[] = {
      {"move on a 10 grid", 10, 10, 0, 23, 26, 20, 20, 30, 30},
      {"grid 0 counts as 1", 0, -4, 0, 23.4, 26.2, 23, 23, 26, 26},
      {"x1 edge dragged past x0", 10, 10, 2, -width - 50, 0, 0, 10 - width, 0, 0},
      {"x0 edge dragged past x1 on grid 8", 8, 8, 1, width + 50, 0, width - 8, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // The cases are not undone, so the start window is put back by hand.
    TVSetWindow(Scale(), w[0], w[1], w[2], w[3]);
    callbacks.gridX = k.gridX, callbacks.gridY = k.gridY;
    Inst()->selection = 1;
    // Pressing at (0, 0) makes the pointer position equal to the motion dx, dy.
    Press(5, 0, 0, 0, 1);
    // Corner 0 moves the whole window, 1 drags the x0 edge and 2 the x1 edge.
    t.tv->gesture.selCorner = k.corner;
    ASSERT_EQ(Drag(k.dx, k.dy), 0) << k.what;
    double n[4];
    TVGetWindow(Scale(), &n[0], &n[1], &n[2], &n[3]);
    EXPECT_EQ(n[0] - w[0], k.x0) << k.what;
    EXPECT_EQ(n[1] - w[1], k.x1) << k.what;
    EXPECT_EQ(n[2] - w[2], k.corner == 0 ? k.y0 : 0) << k.what;
    EXPECT_EQ(n[3] - w[3], k.corner == 0 ? k.y1 : 0) << k.what;
    if (k.corner == 0) {
      EXPECT_EQ(t.tv->gesture.curX, k.x0) << k.what << ": the snapped pointer";
    }
  }
}

TEST_F(MouseDragTest, GridLayoutMovesTheSelectionAndRebuildsFromThePress) {
  ASSERT_EQ(TV_SetSubPlotArray(&t.tv, id, 1, 3), 0);
  const int64_t f = FigureOffset(0), g = FigureOffset(1);
  ASSERT_EQ(TVSetSubPlot(t.tv, id, 0, 0, f, true), 0);
  ASSERT_EQ(TVSetSubPlot(t.tv, id, 0, 1, g, true), 0);
  ASSERT_EQ(TVSetSubPlot(t.tv, id, 0, 2, TV_FIGURE_NONE, true), 0);
  ASSERT_EQ(TV_MakeSubPlots(&t.tv, id), 0) << t.host.err;
  // The selection is a bit mask over the subplots: 1 is the first cell, and the 4 expected after
  // the move is 1 << 2, the third.
  Inst()->selection = 1;
  double w0[4], w2[4];
  TVGetWindow(Scale(0), &w0[0], &w0[1], &w0[2], &w0[3]);
  TVGetWindow(Scale(2), &w2[0], &w2[1], &w2[2], &w2[3]);
  const double y = (w0[2] + w0[3]) / 2;
  Press(5, w0[0] + 5, y, 0, 1);
  // Set after Press, which clears linkedMask.
  t.tv->gesture.linkedMask = 1;
  t.tv->gesture.selMoved = -1;
  TVSaveCurrentFigureProps(t.tv, id);
  // The pointer goes from 5 inside cell 0 to 5 inside cell 2. Figure f takes cell 2, g moves up
  // into cell 0, and the empty figure is left for cell 1.
  ASSERT_EQ(Drag(w2[0] + 5, y), 0) << t.host.err;
  EXPECT_EQ(Inst()->subplots[2].figure, f);
  EXPECT_EQ(Inst()->subplots[0].figure, g) << "the others fill the free cells in order";
  EXPECT_EQ(Inst()->subplots[1].figure, TV_FIGURE_NONE);
  EXPECT_EQ(Inst()->selection, 4);
  EXPECT_EQ(t.tv->gesture.selMoved, 2);
  EXPECT_EQ(t.tv->gesture.pressX, w2[0] + 5);
  // Within the same target cell only the offset of the frames changes; back to the first cell the
  // rebuild starts from the press's layout again.
  ASSERT_EQ(Drag(w2[0] + 9, y), 0);
  EXPECT_EQ(t.tv->gesture.moved, 1);
  EXPECT_EQ(t.tv->selDragOffsetSet, 1);
  // The pointer went from w2[0] + 5 to w2[0] + 9 within the same cell, an offset of 4.
  EXPECT_EQ(t.tv->selDragOffset[0], 4);
  // Starting from the layout at the press puts g back in cell 1; rearranging the already moved
  // layout could leave it elsewhere.
  ASSERT_EQ(Drag(w0[0] + 9, y), 0);
  EXPECT_EQ(Inst()->subplots[0].figure, f);
  EXPECT_EQ(Inst()->subplots[1].figure, g);
  EXPECT_EQ(Inst()->selection, 1);
  Inst()->uiOptions |= 0x4;
  ASSERT_EQ(Drag(w2[0] + 9, y), 0);
  EXPECT_EQ(Inst()->subplots[0].figure, f) << "the document forbids moving subplots";
}

TEST_F(MouseDragTest, ADragHandedOverCallsDragoutThenDraginAndTheTargetsDragHandler) {
  ASSERT_EQ(TV_SetSubPlotArray(&t.tv, id, 1, 2), 0);
  ASSERT_EQ(TVSetSubPlot(t.tv, id, 0, 1, FigureOffset(1), true), 0);
  ASSERT_EQ(TV_MakeSubPlots(&t.tv, id), 0) << t.host.err;
  double px = 0, py = 0;
  // The left end of the red line, so the press has data coordinates (2.9, 1) on element 2. These
  // are the first three values expected in got.
  Pixel(2.9, 1, &px, &py);
  Press(1, px, py);
  const double* w = Scale(1)->window;
  const double tx = (w[0] + w[1]) / 2, ty = (w[2] + w[3]) / 2;
  ASSERT_EQ(Drag(tx, ty), 0) << t.host.err;
  // The value 100 also shows that the source's mousedrag did not run after dragout, as it would
  // have set p to _y1.
  EXPECT_EQ(Value("p"), 100) << "dragout ran";
  double x1 = 0, y1 = 0;
  // Converted on subplot 1, because dragin receives the end point in the target's coordinates.
  Data(tx, ty, &x1, &y1, 1);
  const double expected[5] = {2.9, 1, 2, x1, y1};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(Value("got", i), expected[i], 1e-9) << i;
  EXPECT_EQ(t.tv->gesture.gestureSubplot, 1);
  // The gesture now belongs to subplot 1, so this drag runs the target's mousedrag and leaves p
  // alone.
  ASSERT_EQ(Drag(tx + 20, ty), 0) << t.host.err;
  Data(tx + 20, ty, &x1, &y1, 1);
  EXPECT_NEAR(Value("b"), x1, 1e-9) << "the target's mousedrag";
  EXPECT_EQ(Value("p"), 100);
}

TEST_F(MouseDragTest, ControlPanelsScrollWithinTheirLimits) {
  TVScale* s = Scale();
  // These fields make the plot look like a control panel to the scroll code: no valid scale, and
  // upper[1] as the largest offset, 50.
  s->valid = 0;
  s->state[1] = 2;
  s->upper[1] = 50;
  s->yOffset = 0;
  s->charHeight = 12;
  struct Case {
    double dy, offset;
  };
  // Offsets build up from case to case at 12 per line: 0 + 24 = 24, then 48, then 60 cut to 50,
  // then 50 - 36 = 14, then 14 - 60 = -46 raised to 0. Changing the order changes the expected
  // values.
  const Case cases[] = {{2, 24}, {2, 48}, {1, 50}, {-3, 14}, {-5, 0}};
  for (const Case& k : cases) {
    ASSERT_EQ(TV_MouseScroll(&t.tv, id, false, 300, 200, 0, k.dy), 0);
    EXPECT_EQ(s->yOffset, k.offset) << k.dy;
  }
  // Dragging the panel: the press's y minus the pointer's (y0 < y1), clamped.
  Press(4, 0, 0);
  t.tv->gesture.gestureMode = 1;
  TVResetClick(&t.tv->click);
  t.tv->click.py = 200;
  const double sign = s->window[2] < s->window[3] ? 1 : -1;
  ASSERT_EQ(Drag(300, 200 - 30 * sign), 0);
  EXPECT_EQ(s->yOffset, 30);
  ASSERT_EQ(Drag(300, 200 + 30 * sign), 0);
  EXPECT_EQ(s->yOffset, 0);
  ASSERT_EQ(Drag(300, 200 - 300 * sign), 0);
  EXPECT_EQ(s->yOffset, 50);
}

TEST_F(MouseDragTest, ScrollingCallsTheHandlerOrShiftsTheScale) {
  // With the tool the fixture starts with, the figure's mousescroll runs and stores _dy in q.
  ASSERT_EQ(TV_MouseScroll(&t.tv, id, false, 300, 200, 0, 3), 0) << t.host.err;
  EXPECT_EQ(Value("q"), 3) << "handler tool: mousescroll with _dy";
  EXPECT_EQ(Inst()->mouseOverElement, 0);
  EXPECT_EQ(TV_MouseScroll(&t.tv, id, false, -50, 200, 0, 3), 0) << "outside every subplot";
  // Tool 4 shifts the scale instead of calling the handler.
  t.tv->mouseTool = 4;
  Scale()->charHeight = 12;
  double y0 = 0, y1 = 0, b0 = 0, b1 = 0;
  TVYRange(Scale(), &y0, &y1);
  ASSERT_EQ(TV_MouseScroll(&t.tv, id, false, 300, 200, 0, 2), 0);
  TVYRange(Scale(), &b0, &b1);
  double d0 = 0, d1 = 0;
  // Two lines of 12 make 24 pixels. TVReverseDiffScale turns the pixel difference into a data
  // difference, so it needs no position.
  TVReverseDiffScale(Scale(), &d0, &d1, 0, -24);
  EXPECT_NEAR(b0 - y0, -d1, 1e-9 * (y1 - y0)) << "two lines of character height";
  EXPECT_EQ(TV_MouseScroll(&t.tv, id + 9, false, 300, 200, 0, 2), TV_ERR_NONEXISTENT_INSTANCE);
}

TEST_F(MouseDragTest, ARunOfMagnificationsIsUndoneAtOnce) {
  auto width = [&] { return Scale()->upper[0] - Scale()->lower[0]; };
  auto height = [&] { return Scale()->upper[1] - Scale()->lower[1]; };
  const double w0 = width(), h0 = height();
  const double* w = Scale()->window;
  const double cx = (w[0] + w[1]) / 2, cy = (w[2] + w[3]) / 2;
  // No Press here: TV_Magnify opens its own frame, and the later calls of the run join it. Three
  // factors of 1.25 give 1.953125, so about 51% of the range stays visible.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(TV_Magnify(&t.tv, id, cx, cy, 1.25), 0);
  const double zoomed = 1.25 * 1.25 * 1.25;
  EXPECT_NEAR(width(), w0 / zoomed, 1e-9 * w0);
  EXPECT_NEAR(height(), h0 / zoomed, 1e-9 * h0);
  EXPECT_EQ(TVV_UndoReason(Vars(), id), TV_UNDO_MAGNIFY);
  // A single undo returns to the full range, which would fail if each call had opened a frame of
  // its own.
  ASSERT_EQ(TV_Undo(&t.tv, id), 0);
  EXPECT_NEAR(width(), w0, 1e-9 * w0);
  EXPECT_NEAR(height(), h0, 1e-9 * h0);
  ASSERT_EQ(TV_Redo(&t.tv, id), 0);
  EXPECT_NEAR(width(), w0 / zoomed, 1e-9 * w0) << "redo brings it back";
  EXPECT_EQ(TV_Magnify(&t.tv, id, -40, cy, 2), 0) << "no subplot";
  // Unlike TV_MouseDrag and TV_MouseScroll, this returns 0 for an unknown id.
  EXPECT_EQ(TV_Magnify(&t.tv, id + 3, cx, cy, 2), 0) << "no document";
}

TEST_F(MouseDragTest, AFailingDragHandlerEndsTheGestureAndDropsItsFrame) {
  const char* doc =
      "variable p\n"
      "init p = 1\n"
      "figure \"F\"\n"
      "draw plot([1 2 3], [1 2 3], 'r', 4)\n"
      "mousedrag p = nofunction(1)\n";
  // Use stores the new document's id, so Value, Press and Drag refer to this one from here on.
  ASSERT_NO_FATAL_FAILURE(Use(doc, "bad.tv"));
  double px = 0, py = 0;
  Pixel(2, 2, &px, &py);
  Press(1, px, py);
  // Reason 9 is Press's default. Seeing it before the drag and not after shows that the failure
  // removed the frame.
  EXPECT_EQ(TVV_UndoReason(Vars(), id), 9);
  EXPECT_NE(Drag(px + 5, py + 5), 0);
  EXPECT_EQ(t.tv->gesture.gestureSubplot, -1);
  EXPECT_NE(TVV_UndoReason(Vars(), id), 9);
  EXPECT_EQ(Value("p"), 1);
}

}  // namespace

namespace {

TEST_F(MouseDragTest, AFailingIdleHandlerEndsTheGesture) {
  const char* doc =
      "variable p\n"
      "init p = 1\n"
      "idle p = nofunction(2)\n"
      "figure \"F\"\n"
      "draw plot([1 2 3], [1 2 3], 'r', 4)\n";
  ASSERT_NO_FATAL_FAILURE(Use(doc, "idle.tv"));
  // Without an enabled idle handler the drag would have nothing to fail on.
  ASSERT_TRUE(TV_IsIdleEnabled(t.tv, id));
  // A scale drag calls no mousedrag handler, so the error can come from the idle handler that runs
  // with the drag.
  Press(4, 300, 200, 0, 11);
  const int code = Drag(310, 210);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, TV_MOUSE_NOT_HANDLED);
  EXPECT_EQ(t.tv->gesture.gestureSubplot, -1);
}

TEST_F(MouseDragTest, CameraDragsTurnAndMoveThe3dView) {
  struct Case {
    int64_t mode;
    bool movesTarget;
  };
  // Mode 4, which shifts the axes in 2D, turns the camera in 3D: the position changes while the
  // target stays.
  const Case cases[] = {{11, false}, {14, true}, {4, false}};
  for (const Case& k : cases) {
    TVScale* s = Scale();
    TVSet3dMode(s, true);
    TVCalc3dView(s);
    double position[3], target[3];
    // Copied because s points to the live scale, which the drag changes.
    std::memcpy(position, s->camPosition, sizeof position);
    std::memcpy(target, s->camTarget, sizeof target);
    Press(k.mode, 300, 200, 0, 12);
    ASSERT_EQ(Drag(340, 230), 0) << k.mode;
    s = Scale();
    ASSERT_TRUE(TVIs3dMode(s)) << k.mode;
    const bool positionMoved = std::memcmp(position, s->camPosition, sizeof position) != 0;
    const bool targetMoved = std::memcmp(target, s->camTarget, sizeof target) != 0;
    EXPECT_TRUE(positionMoved || targetMoved) << k.mode;
    // Together with the check above, a target that stays put means that the position must have
    // moved.
    EXPECT_EQ(targetMoved, k.movesTarget) << k.mode;
    EXPECT_EQ(t.tv->gesture.pressX, 340);
  }
}

}  // namespace

namespace {

TEST_F(MouseDragTest, TheOverviewRectangleFollowsTheDrag) {
  TVScale* s = Scale();
  TVSetScaleOverview(s, true, 1, 2, -0.5, 0.5);
  double px = 0, py = 0;
  Pixel(1.5, 0, &px, &py);
  // Mode 17 makes no hit test in Press, so the click state is written by hand: the overview as a
  // whole, grabbed at its centre (1.5, 0).
  Press(17, px, py);
  TVResetClick(&t.tv->click);
  t.tv->click.flags = TV_CLICK_OVERVIEW | TV_CLICK_ID;
  t.tv->click.ix = TV_OVERVIEW_ALL;
  ASSERT_EQ(Drag(px + 30, py), 0);
  double o[4];
  ASSERT_TRUE(TVGetScaleOverview(Scale(), &o[0], &o[1], &o[2], &o[3]));
  EXPECT_EQ(o[0], 1) << "click flags other than the overview's alone: nothing";
  t.tv->click.flags = TV_CLICK_OVERVIEW;
  // The same pointer as in the ignored drag. The rectangle still moves by the full x - 1.5, so the
  // ignored drag left the press point where it was.
  ASSERT_EQ(Drag(px + 30, py), 0);
  ASSERT_TRUE(TVGetScaleOverview(Scale(), &o[0], &o[1], &o[2], &o[3]));
  double x = 0, y = 0;
  Data(px + 30, py, &x, &y);
  // Both x edges shift by the same amount, keeping the width of 1; the y edges stay, as the
  // pointer did not move in y.
  EXPECT_NEAR(o[0], 1 + x - 1.5, 1e-9);
  EXPECT_NEAR(o[1], 2 + x - 1.5, 1e-9);
  EXPECT_NEAR(o[2], -0.5, 1e-9);
  EXPECT_EQ(t.tv->gesture.pressX, px + 30);
}

}  // namespace
