// Drags, scrolls and magnification. Every address into the block is read again after a call that may run a
// handler (idle, document handlers, remakes), since such a call may move the block.
#include "runtime/tv_mouse_drag.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "engine/zia_collection.h"
#include "engine/zia_value.h"
#include "figures/tv_zoom.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_special.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

// Click bits that keep the press's values when a drag is handed over to another subplot: x, y, x0, y0, id,
// nb, ix.
constexpr uint64_t kHandOverKeep =
    TV_CLICK_X | TV_CLICK_Y | TV_CLICK_X0 | TV_CLICK_Y0 | TV_CLICK_ID | TV_CLICK_NB | TV_CLICK_IX;
// Pins the mask's value, so that renumbering a click bit stops the build here instead of silently
// changing which values HandOver keeps.
static_assert(kHandOverKeep == 0xE01B);

// Every caller read the instance again after the last call that may have moved the block.
TVScale* ScaleOf(TVInstance* inst, int64_t k) {
  assert(inst && k >= 0 && k < TV_MAX_SUBPLOTS);
  return &inst->subplots[k].scale;
}

// The flag is or-ed in, so update flags already pending survive. An id without flags gives a null
// pointer, and the call then does nothing.
void MarkRedraw(TV_struct* c, int64_t id) {
  if (int32_t* flags = TVUpdatePlotFlagsPtr(c, id)) *flags |= TV_UPDATE_REDRAW;
}

// The rebuild of a drag: the draw handlers run, the figure properties saved at the press stay as they are.
int Remake(TV_struct** handle, int64_t id) {
  // The handle is dereferenced again after the rebuild, because the draw handlers may have moved
  // the block. The redraw is marked even when the rebuild fails, and the caller gets the error
  // code.
  const int code = TVMakeSubPlotsNoSaveFig(handle, id);
  MarkRedraw(*handle, id);
  return code;
}

// Leaves the undo frame and the click state alone: a caller that gives up a gesture after a
// handler error pops the frame itself. The redraw is asked for only if a rubber band has to
// disappear.
void EndGesture(TV_struct* c, int64_t id) {
  c->gesture.gestureSubplot = -1;
  c->gesture.gestureMode = TV_GESTURE_NONE;
  if (c->gesture.bandVisible) {
    c->gesture.bandVisible = 0;
    MarkRedraw(c, id);
  }
}

// The hovered subplot's mouseout handler; a rebuild it asks for is the drag's rebuild (figure not saved).
int CallMouseOutRemade(TV_struct** handle, int64_t id) {
  bool remakeDue = false;
  const int code = CallMouseOut(handle, id, false, &remakeDue);
  return code == 0 && remakeDue ? Remake(handle, id) : code;
}

// The slot must hold a handler, since the offset is passed on without a test here. Of the calls
// below, the mousedrag one alone sets previousFrame. The block may have moved on return, so
// callers take the context from the handle again.
int CallHandler(TV_struct** handle, int64_t id, int64_t k, int slot, int64_t kind, const char* name,
                bool previousFrame) {
  TVInstance* inst = TVGetInstance(*handle, id);
  TVCallArgs a;
  a.instance = id;
  a.handler = inst->subplots[k].handlers[slot];
  a.subplot = k;
  a.eventKind = kind;
  a.previousFrame = previousFrame;
  a.name = name;
  return TVCallFunction(handle, a);
}

// The handler writes something besides the special outputs that only talk to the host.
bool HasDocumentOutput(TV_struct* c, int64_t id, int64_t handler) {
  // The handler is an offset in library words behind the header; h[2] is its number of outputs.
  // One output that is not a host output is enough for true. A missing handler or library gives
  // false, so that TV_MouseScroll skips the rebuild.
  int64_t header = 0;
  if (handler < 0 || TVGetLibOffset(c, id, &header)) return false;
  int64_t* h = TVLibWords(c) + header + handler;
  for (int64_t i = 0; i < h[2]; ++i) {
    const int64_t out = TVHandlerOutputs(h)[i];
    if (!TVIsHostOutput(out)) return true;
  }
  return false;
}

// --- Gesture modes ---------------------------------------------------------------------------------------

int DragZoom(TV_struct* c, int64_t id, int64_t k, bool shift, double x, double y, bool alongX) {
  // Only moves the rubber band or the zoom centre; the scale itself changes at the release, in
  // TV_MouseUp. No handler runs here, so the plain context pointer stays good throughout.
  TVGestureState& g = c->gesture;
  TVScale* s = ScaleOf(TVGetInstance(c, id), k);
  const int64_t mode = g.gestureMode;
  // A zoom along x alone would change one axis and not the other, which a scale with either of
  // these kinds can't take. The gesture ends here, and TV_MouseUp makes the same test.
  if (alongX && (s->kind & (TV_KIND_EQUAL_UNITS | TV_KIND_PIXEL_UNITS))) {
    EndGesture(c, id);
    return TV_MOUSE_NOT_HANDLED;
  }
  if (!alongX && TVIs3dMode(s)) {
    g.pressX = x, g.pressY = y;
    return 0;
  }
  // Shift swaps the two directions. Zoom with shift gives false != true, so it zooms out; zoom out
  // with shift gives true != true, so it draws a band and zooms in. TV_MouseUp applies the same
  // rule and must stay in step.
  const bool zoomOut = (mode == TV_TOOL_ZOOM_OUT || mode == TV_TOOL_ZOOM_OUT_X) != shift;
  if (zoomOut) {
    // Zooming out needs a centre and no rectangle: the release passes the press point to the zoom,
    // so letting that point follow the pointer makes the centre the place of the release.
    g.pressX = x;
    if (!alongX) g.pressY = y;
    return 0;
  }
  TVConstrainClick(s, &x, &y);
  g.bandVisible = 1;
  g.curX = x;
  if (alongX) g.curY = g.pressY = 0;  // the band spans the window's height
  else g.curY = y;
  MarkRedraw(c, id);
  return 0;
}

// Orbit by the pointer's motion from (fromX, fromY) to (x, y).
void Orbit(TVScale* s, double fromX, double fromY, double x, double y) {
  // The motion is scaled by pi/2 before TVNormalizeDrag converts it for this scale; a motion of 10
  // pixels goes in as about 15.7.
  double dx = (x - fromX) * std::numbers::pi / 2, dy = (y - fromY) * std::numbers::pi / 2;
  // The sign of charHeight tells the direction of the y axis, and dy is turned accordingly. The
  // dolly in DragCamera chooses its sign by the same test.
  if (s->charHeight >= 0) dy = -dy;
  TVNormalizeDrag(s, &dx, &dy);
  TVCamOrbit(s, -dx, dy);
}

// Applies the motion since the last event to the pressed subplot, then to the linked ones, and
// rebuilds once at the end. In a 3D subplot shift turns the orbit into a roll; elsewhere it swaps
// between free and x-only shifting.
int DragShift(TV_struct** handle, int64_t id, int64_t k, bool shift, double x, double y) {
  TV_struct* c = *handle;
  TVGestureState& g = c->gesture;
  TVInstance* inst = TVGetInstance(c, id);
  TVConstrainClick(ScaleOf(inst, k), &x, &y);
  const bool xOnly = (g.gestureMode == TV_TOOL_DRAG_X) != shift;
  const double dx = x - g.pressX, dy = y - g.pressY;
  const int64_t n = TVSubplotCount(inst);
  // Index -1 stands for the pressed subplot, which must go first: its synchronized partners are
  // brought along right after it, before the linked ones get their own shift.
  for (int64_t j = -1; j < n; ++j) {
    const int64_t i = j < 0 ? k : j;
    // Skips the pressed subplot, already done at -1, those whose bit is not in the mask, and the
    // synchronized ones, which SyncScaleOtherSubplots looks after and which would otherwise be
    // shifted a second time.
    if (j >= 0 && (j == k || !(g.linkedMask >> j & 1) || inst->subplots[j].syncKind != TV_SYNC_NONE)) continue;
    TVScale* s = ScaleOf(inst, i);
    if (TVIs3dMode(s)) {
      if (!shift) {
        Orbit(s, g.pressX, g.pressY, x, y);
      } else {
        // The roll is the change of the pointer's angle about the window's centre. From a point
        // level with the centre on the positive x side (angle 0) to one straight along positive y
        // (pi/2), the camera rolls by pi/2.
        const double cx = (s->window[0] + s->window[1]) / 2, cy = (s->window[2] + s->window[3]) / 2;
        TVCamRoll(s, std::atan2(y - cy, x - cx) - std::atan2(g.pressY - cy, g.pressX - cx));
      }
    } else if (xOnly) {
      TVShiftScaleX(s, dx);
    } else {
      TVShiftScale(s, dx, dy);
    }
    if (j < 0) SyncScaleOtherSubplots(c, id, k);
  }
  // The press point moves up to the position just handled, as constrained above, so the next event
  // adds only its own difference. This has to precede the remake, after which g may point into the
  // old block.
  g.pressX = x, g.pressY = y;
  return Remake(handle, id);
}

// Each branch works with the difference from the last event and then updates the press point. The
// meaning of pressX and pressY depends on the mode, so they can't be carried over from one camera
// mode to another.
int DragCamera(TV_struct** handle, int64_t id, int64_t k, bool shift, double x, double y) {
  TV_struct* c = *handle;
  TVGestureState& g = c->gesture;
  TVScale* s = ScaleOf(TVGetInstance(c, id), k);
  switch (g.gestureMode) {
    case TV_ACTION_ORBIT:
      Orbit(s, g.pressX, g.pressY, x, y);
      g.pressX = x, g.pressY = y;
      break;
    case TV_ACTION_DOLLY:
      TVCamDollyCamPlane(s, false, g.pressX - x, s->charHeight < 0 ? g.pressY - y : y - g.pressY, 0);
      g.pressX = x, g.pressY = y;
      break;
    default: {  // dolly forward: pressX is the camera's distance at the press, pressY the pointer's from the centre
      const double cx = (s->window[0] + s->window[1]) / 2, cy = (s->window[2] + s->window[3]) / 2;
      const double r = std::hypot(x - cx, y - cy);
      const double d = TVCamGetDistToTarget(s);
      const double diagonal = std::hypot(s->window[1] - s->window[0], s->window[3] - s->window[2]);
      // The test keeps the division from a zero distance or an empty window. With xFactor 1, press
      // distance 10, present distance 10, a diagonal of 500 pixels and the pointer 50 pixels
      // further out, the step is 2 * 10 * 50 / (10 * 500) = 0.2.
      if (d > 0 && diagonal > 0)
        TVCamDollyCamPlane(s, shift, 0, 0, 2 * g.pressX * s->xFactor * (r - g.pressY) / (d * diagonal));
      // Only the pointer's distance moves on; pressX keeps the camera distance of the press for
      // the whole gesture. It is updated even when the step above was left out, so no motion piles
      // up.
      g.pressY = r;
      break;
    }
  }
  return Remake(handle, id);
}

int DragOverview(TV_struct** handle, int64_t id, int64_t k, double x, double y) {
  TV_struct* c = *handle;
  // The press sets this flag alone and puts the grabbed part into click.ix. With other flags ix
  // could mean something else, so the event is ignored.
  if (c->click.flags != TV_CLICK_OVERVIEW) return 0;
  TVGestureState& g = c->gesture;
  // The press point is handed over by address, and this function doesn't advance it itself.
  TVDragScaleOverview(ScaleOf(TVGetInstance(c, id), k), &g.pressX, &g.pressY, c->click.ix, x, y,
                      c->plotCB->clickMaxDist);
  SyncScaleOtherSubplots(c, id, k);
  return Remake(handle, id);
}

// A control panel taller than its window scrolls by the pointer's motion from the press.
int ScrollPanelByDrag(TV_struct* c, int64_t id, TVScale* s, double y) {
  // The press added the scroll offset of that time to click.py, so the difference is the new
  // offset and not just the motion. With y growing from window[2] to window[3], a press at 200
  // with offset 30 gives py 230, and a pointer at 180 gives 50.
  double pos = s->window[2] < s->window[3] ? c->click.py - y : y - c->click.py;
  // Clamped to between 0 and upper[1], so the panel can't be pulled past either end.
  pos = std::fmin(std::fmax(pos, 0.0), s->upper[1]);
  s->yOffset = pos;
  MarkRedraw(c, id);
  return 0;
}

// The position is worked out from the press each time, not from the last event, so rounding can't
// build up and the legend returns exactly when the pointer does. The undo frame was opened by the
// press.
int DragLegend(TV_struct* c, int64_t id, TVScale* s, double x, double y) {
  const TVClickState& k = c->click;
  const double nx = k.x0 + (x - k.px), ny = k.y0 + (y - k.py);
  if (nx != s->legendPosition[0] || ny != s->legendPosition[1]) {
    s->legendPosition[0] = nx, s->legendPosition[1] = ny;
    MarkRedraw(c, id);
  }
  // dx and dy lead from the legend's position to the point that decides which corner of the window
  // it belongs to.
  const double cx = nx + k.dx, cy = ny + k.dy;
  const double* w = s->window;
  // Multiplying by the window's extent makes the tests independent of the axis direction. With y
  // from 0 to 300, cy = 250 gives 100 * 300 > 0, so bottom; with y from 300 to 0, cy = 50 gives
  // -100 * -300 > 0, bottom again.
  const bool left = (cx - (w[0] + w[1]) / 2) * (w[1] - w[0]) < 0;
  const bool bottom = (cy - (w[2] + w[3]) / 2) * (w[3] - w[2]) > 0;
  const int64_t corner = (left ? int64_t(TV_OPT_LEGEND_LEFT) : 0) | (bottom ? int64_t(TV_OPT_LEGEND_BOTTOM) : 0);
  // Only the corner bits are replaced, and only when they differ, so the other display options
  // stay as they are.
  if ((s->displayOptions & TV_OPT_LEGEND_CORNER) != corner) {
    s->displayOptions = (s->displayOptions & ~TV_OPT_LEGEND_CORNER) | corner;
    MarkRedraw(c, id);
  }
  return 0;
}

// The hand-over of a drag that left the pressed subplot into subplot t, which takes it with a dragin handler.
// Returns the subplot whose drag handlers run next; *error a dragout failure (the gesture then ends).
int64_t HandOver(TV_struct** handle, int64_t id, int64_t k, int64_t t, const TVClickState& into, int* error) {
  *error = 0;
  (void)TVV_PopFrame(TVMouseVars(*handle), id);
  // The gesture's frame is popped first, so dragout runs in the frame below it. Each path that
  // lets the drag go on must open a new frame, since later drag events and the release count on
  // one.
  int code = CallHandler(handle, id, k, TV_SP_DRAGOUT, TV_REC_DRAGOUT, "dragout", false);
  TV_struct* c = *handle;
  // A nested call error or a partial cancel means that dragout refuses the hand-over: the drag
  // stays with subplot k and is not reported as failed.
  const bool cancelled = code == ZIA_ERR_NESTED_CALL || (code == 0 && c->partialCancel);
  if (code && !cancelled) {
    (void)Remake(handle, id);
    *error = code;
    // No frame is opened here: the caller ends the gesture because *error is set.
    return k;
  }
  if (cancelled) {
    if ((code = TVV_CreateNewFrame(TVMouseVars(c), id, TV_UNDO_HANDLER_GESTURE))) *error = code;
    return k;
  }
  // Saved by value, so the press's click state can be put back if dragin refuses.
  const TVClickState press = c->click;
  TVClickState merged = into;
  merged.x = press.x, merged.y = press.y, merged.x0 = press.x0, merged.y0 = press.y0;
  merged.id = press.id, merged.nb = press.nb, merged.ix = press.ix;
  // The flags have to follow the values just copied: kept bits come from the press, the others
  // from the hit in subplot t. With 0x25 in into and 0x8003 in press, the result is 0x24 | 0x8003
  // = 0x8027.
  merged.flags = (into.flags & ~kHandOverKeep) | (press.flags & kHandOverKeep);
  c->click = merged;
  code = CallHandler(handle, id, t, TV_SP_DRAGIN, TV_REC_DRAGIN, "dragin", false);
  c = *handle;
  (void)TVV_CreateNewFrame(TVMouseVars(c), id, TV_UNDO_HANDLER_GESTURE);
  if (code) {
    c->click = press;  // a refused drag-in is not reported: the drag goes on where it started
    return k;
  }
  // From here on the following events and the release address subplot t.
  c->gesture.gestureSubplot = t;
  return t;
}

// Tries the cases in order: panel scrolling, legend, script, then the document's handlers, with a
// possible hand-over before them. The early cases return without calling a drag handler, so their
// order decides who gets the event.
int DragHandlers(TV_struct** handle, int64_t id, int64_t k, bool shift, double x, double y) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  TVScale* s = ScaleOf(inst, k);
  const bool elementHit = (c->click.flags & TV_CLICK_ID) && c->click.id >= 0;
  // A scale that is not valid with a nonzero y state is a scrollable panel; a press on one of its
  // elements still goes to the handlers, not to the scrolling.
  if (!s->valid && s->state[1] != 0 && !elementHit) return ScrollPanelByDrag(c, id, s, y);
  if (c->click.flags & TV_CLICK_LEGEND) return DragLegend(c, id, s, x, y);

  if (inst->kind == TV_INSTANCE_SCRIPT) {
    TVConvertDrag(c, id, k, s, shift, &c->click, x, y, nullptr);
    // A script has no drag handlers: it runs again as a whole during the remake, with the drag
    // values already in the click state and dragPending set.
    inst->dragPending = 1;
    (void)Remake(handle, id);
    c = *handle;
    s = ScaleOf(TVGetInstance(c, id), k);
    // The remake may have replaced the elements and the scale, so the hit test and the drag
    // conversion are done again on the new figure.
    TVConvertClick(c, id, k, s, shift, false, x, y, c->plotCB->clickMaxDist, nullptr, &c->click);
    TVConvertDrag(c, id, k, s, shift, &c->click, x, y, nullptr);
    MarkRedraw(c, id);
    return 0;
  }

  uint8_t clamped = 0;
  TVConvertDrag(c, id, k, s, shift, &c->click, x, y, &clamped);
  int64_t target = k;
  // A hand-over is considered only if the conversion reported clamping and subplot k has a dragout
  // handler; otherwise the drag stays with k wherever the pointer goes.
  if (clamped && inst->subplots[k].handlers[TV_SP_DRAGOUT] >= 0) {
    const int64_t t = TVSubplotAt(inst, x, y, false);
    TVClickState into;
    // The order of the tests matters: TVGetFigEntries fills the handler slots of subplot t for the
    // pressed element, and only then does its dragin slot tell anything. The hit test comes last
    // and fills into for the hand-over.
    if (t >= 0 && t != k &&
        TVGetFigEntries(c, id, inst->subplots[t].figure, c->click.id, inst->subplots[t].handlers, nullptr,
                        nullptr) == 0 &&
        inst->subplots[t].handlers[TV_SP_DRAGIN] >= 0 &&
        TVConvertClick(c, id, t, ScaleOf(inst, t), shift, false, x, y, c->plotCB->clickMaxDist, nullptr,
                       &into)) {
      int error = 0;
      target = HandOver(handle, id, k, t, into, &error);
      c = *handle;
      if (error) {
        EndGesture(c, id);
        return error;
      }
    }
  }

  // HandOver may have run two handlers, so the instance is looked up anew; inst and s from above
  // may point into the old block.
  inst = TVGetInstance(c, id);
  assert(inst && target >= 0 && target < TV_MAX_SUBPLOTS);
  // In tracking mode only the picture follows the pointer; TV_MouseUp then calls the mousedrag
  // handler once.
  if (c->click.flags & TV_CLICK_TRACKING) {
    MarkRedraw(c, id);
    return 0;
  }
  const bool hasDrag = inst->subplots[target].handlers[TV_SP_MOUSEDRAG] >= 0;
  const bool hasCont = inst->subplots[target].handlers[TV_SP_MOUSEDRAGCONT] >= 0;
  int code = 0;
  if (hasDrag) code = CallHandler(handle, id, target, TV_SP_MOUSEDRAG, TV_REC_MOUSEDRAG, "mousedrag", true);
  // mousedragcont serves when there is no mousedrag handler, or when that one ended with the
  // nested call error. Another error of mousedrag is not covered up by it.
  if (hasCont && (!hasDrag || code == ZIA_ERR_NESTED_CALL))
    code = CallHandler(handle, id, target, TV_SP_MOUSEDRAGCONT, TV_REC_MOUSEDRAGCONT, "mousedragcont", false);
  // The failed handler's frame goes before the remake, so the figure is rebuilt from the variables
  // below it.
  if (code) (void)TVV_PopFrame(TVMouseVars(*handle), id);
  (void)Remake(handle, id);
  c = *handle;
  if (code) {
    EndGesture(c, id);
    return code;
  }
  MarkRedraw(c, id);
  return 0;
}

// --- Select mode ----------------------------------------------------------------------------------------

// The nearest multiple of step.
double Snap(double v, double step) { return std::floor(v / step + 0.5) * step; }

// Moves the selected windows, or resizes them by the grabbed corner, in steps of the host's grid.
// The first selected window fixes the rounded motion and the others follow it.
int DragFreeLayout(TV_struct** handle, int64_t id, double x, double y) {
  TV_struct* c = *handle;
  TVGestureState& g = c->gesture;
  TVInstance* inst = TVGetInstance(c, id);
  g.moved = 0;
  // A host grid of 0 or less would divide by zero: such a step counts as 1.
  const double gx = c->plotCB->gridX > 0 ? c->plotCB->gridX : 1;
  const double gy = c->plotCB->gridY > 0 ? c->plotCB->gridY : 1;
  const int64_t corner = g.selCorner;
  // The pointer is replaced by the distance really moved. With a step of 10, curX 100, x 107 and a
  // left edge at 50, the edge goes to 60 and px becomes 110, so the next window moves by 10 as
  // well, not by its own rounding of 7.
  double px = x, py = y;
  for (int64_t i = 0; i < TVSubplotCount(inst); ++i) {
    if (!(inst->selection >> i & 1)) continue;
    TVScale* s = ScaleOf(inst, i);
    double w[4];
    TVGetWindow(s, &w[0], &w[1], &w[2], &w[3]);
    const double mx = px - g.curX, my = py - g.curY;
    double n[4] = {w[0], w[1], w[2], w[3]};
    double movedX = 0, movedY = 0;  // how far the grabbed x and y edges went
    if (corner <= 0) {
      // For a move, only the starting edges are snapped; the opposite ones get the same
      // difference, so the size stays exact even if it is not a multiple of the step.
      n[0] = Snap(w[0] + mx, gx), n[1] = w[1] + n[0] - w[0];
      n[2] = Snap(w[2] + my, gy), n[3] = w[3] + n[2] - w[2];
      movedX = n[0] - w[0], movedY = n[2] - w[2];
    } else {
      const bool top = TVScaleIsOriginAtTop(s);
      // Corners 1 and 3 hold the edge w[0], 2 and 4 the edge w[1]. The limits leave at least one
      // grid step of width, so the edges can't cross.
      if (corner == 1 || corner == 3) {
        n[0] = std::fmin(Snap(w[0] + mx, gx), w[1] - gx);
        movedX = n[0] - w[0];
      } else {
        // Here the width is snapped, not the edge. For a window from 50 to 147, a motion of 6 and
        // a step of 10, the width 103 becomes 100 and the edge goes to 150.
        n[1] = std::fmax(w[0] + Snap(w[1] + mx - w[0], gx), w[0] + gx);
        movedX = n[1] - w[1];
      }
      if (corner == 1 || corner == 2) {
        const double v = Snap(w[2] + my, gy);
        // Which of w[2] and w[3] is larger depends on where the origin lies, so the limit that
        // keeps one step of height changes sides with it.
        n[2] = top ? std::fmin(v, w[3] - gy) : std::fmax(v, w[3] + gy);
        movedY = n[2] - w[2];
      } else {
        const double v = w[2] + Snap(w[3] + my - w[2], gy);
        n[3] = top ? std::fmax(v, w[2] + gy) : std::fmin(v, w[2] - gy);
        movedY = n[3] - w[3];
      }
    }
    px = g.curX + movedX, py = g.curY + movedY;
    TVSetWindow(s, n[0], n[1], n[2], n[3]);
  }
  // Stores the snapped position, not the pointer's. A motion too small for a step leaves curX
  // unchanged, so slow motion adds up until a step is reached.
  g.curX = px, g.curY = py;
  // A resize needs new drawing and therefore the rebuild; after a plain move a redraw is enough.
  if (corner > 0) return Remake(handle, id);
  MarkRedraw(c, id);
  return 0;
}

// Copies the real matrix held by the variable (current frame) into out; false when it is not one that fits.
bool ReadProps(TV_struct* c, int64_t id, int64_t varId, double* out, int64_t capacity, int64_t* rows,
               int64_t* cols) {
  ZIAContext* e = TVEngine(c);
  *rows = *cols = 0;
  bool found = false;
  if (TVPushTVVarIfDefined(c, id, -1, varId, &found) || !found) return found;
  double *re = nullptr, *im = nullptr;
  // Complex matrices and those larger than the buffer are turned down before a value is copied.
  // The values are copied because the object they live in is removed from the stack below.
  const bool ok = ZIA_GetMatrix(e, 0, rows, cols, &re, &im) == 0 && !im && *rows * *cols <= capacity;
  for (int64_t i = 0; ok && i < *rows * *cols; ++i) out[i] = re[i];
  ZIA_RemoveObjects(e, 0, 1);
  return ok;
}

// Works on the current frame's variable. An empty matrix leaves re null, which is harmless because
// the copy loop then has no turns. The pushed object is removed whether or not the assignment
// succeeds.
int StoreMatrix(TV_struct* c, int64_t id, int64_t varId, const double* v, int64_t rows, int64_t cols) {
  ZIAContext* e = TVEngine(c);
  double* re = nullptr;
  if (int code = rows * cols == 0 ? ZIA_PushEmptyArray(e) : ZIA_PushMatrix(e, rows, cols, &re, nullptr))
    return code;
  for (int64_t i = 0; i < rows * cols; ++i) re[i] = v[i];
  const int code = TVSetTVVar(c, id, -1, varId, 0);
  ZIA_RemoveObjects(e, 0, 1);
  return code;
}

// Stores the list of subplot parameters with entry cell[i] taken from entry i (missing ones empty); leaves
// the original list on the stack for the caller to put back.
int StorePermutedParams(TV_struct* c, int64_t id, const int64_t* cell, int64_t n, bool* pushedOriginal) {
  ZIAContext* e = TVEngine(c);
  *pushedOriginal = false;
  bool found = false;
  if (int code = TVPushTVVarIfDefined(c, id, -1, TV_VAR_PPL, &found)) return code;
  if (!found) return 0;
  *pushedOriginal = true;
  int64_t count = 0;
  int64_t* first = nullptr;
  // A value that is not a list can't be permuted and is left as it is; it stays on the stack with
  // pushedOriginal set, so the caller's clean-up is the same.
  if (!ZIA_IsListOrCellArray(e, 0) || ZIA_GetList(e, 0, &count, &first)) return 0;
  int64_t source[TV_MAX_SUBPLOTS];
  for (int64_t i = 0; i < n; ++i) source[i] = -1;
  // Inverts the permutation, since the new list is built in order of its cells: cell {1, 2, 0}
  // gives source {2, 0, 1}, so the first new item is the old third one.
  for (int64_t i = 0; i < n; ++i) source[cell[i]] = i;
  for (int64_t j = 0; j < n; ++j) {
    // The original sits j entries below the new items pushed so far.
    const int code = source[j] >= 0 && source[j] < count ? ZIA_PushElFromList(e, j, source[j] + 1)
                                                         : ZIA_PushEmptyArray(e);
    if (code) {
      // Takes off the j items pushed so far and leaves the original on top, where the caller
      // expects it.
      ZIA_RemoveObjects(e, 0, j);
      return code;
    }
  }
  if (int code = ZIA_MakeList(e, n, false, nullptr, 0)) return code;
  const int code = TVSetTVVar(c, id, -1, TV_VAR_PPL, 0);
  ZIA_RemoveObjects(e, 0, 1);
  return code;
}

// Rebuilds the grid from the figure properties saved at the press with subplot i moved to cell[i] and the
// selection given: the properties are written permuted, the figure restored from them, and the saved ones
// put back for the next event.
int RearrangeGrid(TV_struct* c, int64_t id, const int64_t* cell, int64_t n, int64_t selection) {
  static_assert(TV_PL_MAX >= 2 + TV_MAX_SUBPLOTS * 10);
  double pl[TV_PL_MAX], plNew[TV_PL_MAX], sync[TV_MAX_SUBPLOTS * 2], syncNew[TV_MAX_SUBPLOTS * 2];
  double cam[TV_MAX_SUBPLOTS * TV_3D_COLUMNS], camNew[TV_MAX_SUBPLOTS * TV_3D_COLUMNS];
  int64_t plRows = 0, plCols = 0, syncRows = 0, syncCols = 0, camRows = 0, camCols = 0;
  if (!ReadProps(c, id, TV_VAR_PL, pl, TV_PL_MAX, &plRows, &plCols)) return 0;
  // The matrix is two leading values followed by k values for each subplot: 42 values for 4
  // subplots give k = 10. Other sizes are left alone, and k must be at least 2 because the second
  // value of each block is rewritten.
  const int64_t e = plRows * plCols;
  if (e < 2 || (e - 2) % n) return 0;
  const int64_t k = (e - 2) / n;
  if (k < 2) return 0;
  const bool haveSync = ReadProps(c, id, TV_VAR_SSYNC, sync, TV_MAX_SUBPLOTS * 2, &syncRows, &syncCols);
  const bool haveCam = ReadProps(c, id, TV_VAR_3D, cam, TV_MAX_SUBPLOTS * TV_3D_COLUMNS, &camRows, &camCols);

  plNew[0] = pl[0], plNew[1] = pl[1];
  for (int64_t i = 0; i < n; ++i) {
    // cell must be a permutation of 0 to n - 1, or parts of plNew would stay unset.
    double* to = plNew + 2 + cell[i] * k;
    for (int64_t j = 0; j < k; ++j) to[j] = pl[2 + i * k + j];
    // The selection bit is set afresh from the new selection, which is numbered by cell, so the
    // old bit that came along with the block has to go first.
    int64_t word = int64_t(to[1]) & ~TV_PW_SELECTED;
    if (selection >> cell[i] & 1) word |= TV_PW_SELECTED;
    to[1] = double(word);
  }
  int code = StoreMatrix(c, id, TV_VAR_PL, plNew, plRows, plCols);
  if (!code && haveSync && syncCols == 2 && syncRows == n) {
    for (int64_t i = 0; i < n; ++i) {
      // Matrices are stored by columns: the first n values are one column, the next n the other,
      // and both are permuted alike.
      syncNew[cell[i]] = sync[i];
      syncNew[n + cell[i]] = sync[n + i];
    }
    code = StoreMatrix(c, id, TV_VAR_SSYNC, syncNew, syncRows, syncCols);
  }
  if (!code && haveCam && camCols == TV_3D_COLUMNS) {
    for (int64_t i = 0; i < camRows * camCols; ++i) camNew[i] = cam[i];
    // The first column of a camera row names its subplot, so the rows can stay in place and only
    // that number is translated. Values that are no whole number from 0 to n - 1 are copied
    // unchanged.
    for (int64_t r = 0; r < camRows; ++r) {
      const double sub = cam[r];
      if (sub >= 0 && sub < double(n) && sub == std::floor(sub)) camNew[r] = double(cell[int64_t(sub)]);
    }
    code = StoreMatrix(c, id, TV_VAR_3D, camNew, camRows, camCols);
  }
  bool pushedParams = false;
  if (!code) code = StorePermutedParams(c, id, cell, n, &pushedParams);
  // The restore reads the variables, so it comes after all of them have been written, and before
  // the press's values return to them.
  if (!code) code = RestoreFigureProps(c, id);

  // The press's properties again, for the next event and the release.
  (void)StoreMatrix(c, id, TV_VAR_PL, pl, plRows, plCols);
  if (haveSync) (void)StoreMatrix(c, id, TV_VAR_SSYNC, sync, syncRows, syncCols);
  if (haveCam) (void)StoreMatrix(c, id, TV_VAR_3D, cam, camRows, camCols);
  // The original list is on top of the stack again once the permuted one is gone, so it can be
  // stored and dropped.
  if (pushedParams) {
    (void)TVSetTVVar(c, id, -1, TV_VAR_PPL, 0);
    ZIA_RemoveObjects(TVEngine(c), 0, 1);
  }
  return code;
}

// Works out the cell offset of the selection from the cell under the pointer. While that offset
// stays the same, only the picture moves with the pointer; when it changes, the grid is rearranged
// anew from the properties of the press.
int DragGridLayout(TV_struct** handle, int64_t id, double x, double y) {
  TV_struct* c = *handle;
  TVGestureState& g = c->gesture;
  TVInstance* inst = TVGetInstance(c, id);
  const int64_t cols = inst->cols, rows = inst->rows, n = TVSubplotCount(inst), k = g.gestureSubplot;
  const int64_t selected = g.linkedMask;  // the selection at the press
  const int64_t under = TVSubplotAt(inst, x, y, true);
  int64_t dr = 0, dc = 0;
  if (under >= 0 && cols > 0) {
    // With 3 columns, a press in cell 1 (row 0, column 1) and the pointer over cell 5 (row 1,
    // column 2) give dr = 1 and dc = 1.
    dr = under / cols - k / cols;
    dc = under % cols - k % cols;
    // Limits the offset for each selected subplot in turn, so the whole group stops at the grid's
    // border and keeps its shape. With the pointer over no cell the offset stays 0.
    for (int64_t i = 0; i < n; ++i) {
      if (!(selected >> i & 1)) continue;
      const int64_t r = i / cols, col = i % cols;
      dr = std::min(std::max(dr, -r), rows - 1 - r);
      dc = std::min(std::max(dc, -col), cols - 1 - col);
    }
  }
  const int64_t target = k + dr * cols + dc;
  // The press sets selMoved to -1, so the first event takes the rearranging path even if the
  // target is the pressed cell; later ones rearrange only on a change of cell.
  if (target == g.selMoved) {
    g.curX = x, g.curY = y;
    if (x != g.pressX || y != g.pressY) {
      g.moved = 1;
      c->selDragOffsetSet = 1;
      c->selDragOffset[0] = x - g.pressX;
      c->selDragOffset[1] = y - g.pressY;
      MarkRedraw(c, id);
    }
    return 0;
  }

  // Selected subplots go to their shifted cells; the others fill the free cells in row-major order.
  int64_t cell[TV_MAX_SUBPLOTS];
  int64_t taken = 0, newSelection = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (!(selected >> i & 1)) continue;
    cell[i] = i + dr * cols + dc;
    taken |= int64_t(1) << cell[i];
    newSelection |= int64_t(1) << cell[i];
  }
  // With 6 cells in 3 columns and only subplot 0 selected and moved one column right, cell becomes
  // {1, 0, 2, 3, 4, 5}: subplot 1 fills the gap left behind.
  int64_t free = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (selected >> i & 1) continue;
    while (taken >> free & 1) ++free;
    cell[i] = free++;
  }
  // The cell where the grabbed subplot stands now, whose window must be read before the grid is
  // rebuilt.
  const int64_t previous = g.selMoved >= 0 ? g.selMoved : k;
  double before[4];
  TVGetWindow(ScaleOf(inst, previous), &before[0], nullptr, &before[2], nullptr);

  int code = RearrangeGrid(c, id, cell, n, newSelection);
  inst = TVGetInstance(c, id);
  assert(inst);
  // Set here as well, because RearrangeGrid may return early without having restored anything.
  inst->selection = newSelection;
  TVRecalcSubplotDrawingArea(inst);
  if (!code) code = Remake(handle, id);
  c = *handle;
  inst = TVGetInstance(c, id);
  assert(inst);
  double after[4];
  TVGetWindow(ScaleOf(inst, target), &after[0], nullptr, &after[2], nullptr);
  TVGestureState& h = c->gesture;
  // The press point moves along with the grabbed subplot, so the next offset counts from its new
  // cell. If the window goes from 0 to 200, a press at 50 becomes 250, and a pointer at 260 gives
  // an offset of 10.
  h.pressX += after[0] - before[0];
  h.pressY += after[2] - before[2];
  h.selMoved = target;
  h.moved = 0;
  c->selDragOffsetSet = 0;
  inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
  return code;
}

int DragSelect(TV_struct** handle, int64_t id, double x, double y) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  // A pointer still at the last stored position changes nothing, so the event costs no rebuild.
  if ((inst->uiOptions & TV_UI_NO_SUBPLOT_MOVES) || (x == c->gesture.curX && y == c->gesture.curY)) return 0;
  return inst->freeLayout ? DragFreeLayout(handle, id, x, y) : DragGridLayout(handle, id, x, y);
}

// The drag event at (x, y) in the gesture's mode, once the throttle let it through.
int DragGesture(TV_struct** handle, int64_t id, bool shift, double x, double y) {
  // Reached from TV_MouseDrag and from the trailing drag of a release. Both have checked that
  // gestureSubplot is not negative; its upper bound is checked here.
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) {
    c->gesture.gestureSubplot = -1;
    return TV_ERR_NONEXISTENT_INSTANCE;
  }
  if (inst->editingField >= 0) return 0;
  const int64_t k = c->gesture.gestureSubplot;
  // Handlers that ran since the press may have left fewer subplots; the gesture then has nothing
  // to work on.
  if (k >= TVSubplotCount(inst)) {
    EndGesture(c, id);
    return TV_MOUSE_NOT_HANDLED;
  }
  switch (c->gesture.gestureMode) {
    case TV_TOOL_HANDLERS:
      return DragHandlers(handle, id, k, shift, x, y);
    case TV_TOOL_ZOOM: case TV_TOOL_ZOOM_OUT:
      return DragZoom(c, id, k, shift, x, y, false);
    case TV_TOOL_ZOOM_X: case TV_TOOL_ZOOM_OUT_X:
      return DragZoom(c, id, k, shift, x, y, true);
    case TV_TOOL_DRAG: case TV_TOOL_DRAG_X:
      return DragShift(handle, id, k, shift, x, y);
    case TV_TOOL_SELECT:
      return DragSelect(handle, id, x, y);
    case TV_ACTION_ORBIT: case TV_ACTION_DOLLY: case TV_ACTION_DOLLY_FORWARD:
      return DragCamera(handle, id, k, shift, x, y);
    case TV_ACTION_OVERVIEW:
      return DragOverview(handle, id, k, x, y);
    default:
      EndGesture(c, id);
      return TV_MOUSE_NOT_HANDLED;
  }
}

}  // namespace

// The idle step comes first because its handlers may end the gesture or move the block, so the
// gesture is read only afterwards. An open text field is not an error at this point.
int TV_MouseDrag(TV_struct** handle, int64_t id, bool shift, double x, double y) {
  int code = TVIdle(handle, id, true);
  TV_struct* c = *handle;
  if (code != 0 && code != TV_MOUSE_EDITING) {
    EndGesture(c, id);
    return code;
  }
  if (c->gesture.gestureSubplot < 0) return TV_MOUSE_NOT_HANDLED;
  if (TVMouseThrottle(c)) {
    // Only the latest dropped event is kept, and each new one overwrites it; TVMouseTrailingDrag
    // replays it at the release.
    c->trailingDrag = 1;
    c->trailingShift = shift;
    c->trailingX = x, c->trailingY = y;
    return TV_MOUSE_TOO_SOON;
  }
  // This event is newer than a dropped one, which must not be replayed after it.
  c->trailingDrag = 0;
  return DragGesture(handle, id, shift, x, y);
}

int TVMouseTrailingDrag(TV_struct** handle, int64_t id) {
  TV_struct* c = *handle;
  if (!c->trailingDrag) return 0;
  // Cleared before the event is handled, so it can't run twice, even after an error.
  c->trailingDrag = 0;
  if (c->gesture.gestureSubplot < 0) return 0;
  const int code = DragGesture(handle, id, c->trailingShift, c->trailingX, c->trailingY);
  // A mode that can't drag is no reason to stop TV_MouseUp, which returns at once on a nonzero
  // code.
  return code == TV_MOUSE_NOT_HANDLED ? 0 : code;
}

int TV_MouseScroll(TV_struct** handle, int64_t id, bool shift, double x, double y, double dx, double dy) {
  if ((*handle)->mouseTool != TV_TOOL_HANDLERS) (void)CallMouseOutRemade(handle, id);
  int code = TVIdle(handle, id, true);
  if (code != 0 && code != TV_MOUSE_EDITING) return code;
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  const int64_t k = TVSubplotAt(inst, x, y, false);
  if (k < 0) return 0;
  TVScale* s = ScaleOf(inst, k);
  if (!s->valid && s->state[1] != 0) {
    // dy counts lines, so it is multiplied by the character height: offset 40, 2 lines of 12
    // pixels give 64. The result is kept between 0 and upper[1].
    s->yOffset = std::fmin(std::fmax(s->yOffset + dy * s->charHeight, 0.0), s->upper[1]);
    MarkRedraw(c, id);
    return 0;
  }
  switch (GetAction(c, id, k, shift, x, y)) {
    case TV_TOOL_HANDLERS: {
      // The hit test comes first: a scale that is not valid gave its action without one.
      TVConvertClick(c, id, k, s, shift, false, x, y, c->plotCB->clickMaxDist, nullptr, &c->click);
      TVSubplot* sp = &inst->subplots[k];
      // Fills the subplot's slots for the element that was hit, so it has to come before the
      // mousescroll slot is read.
      if (TVGetFigEntries(c, id, sp->figure, c->click.id, sp->handlers, nullptr, nullptr) != 0) return 0;
      // Kept as an offset, not as a pointer, so HasDocumentOutput can still use it after the call
      // has perhaps moved the block.
      const int64_t handler = sp->handlers[TV_SP_MOUSESCROLL];
      if (handler < 0) return 0;
      TVConvertDisplacement(&c->click, dx, dy);
      if (CallHandler(handle, id, k, TV_SP_MOUSESCROLL, TV_REC_MOUSESCROLL, "mousescroll", false) != 0) return 0;
      c = *handle;
      TVGetInstance(c, id)->mouseOverElement = k;
      return HasDocumentOutput(c, id, handler) ? Remake(handle, id) : 0;
    }
    case TV_TOOL_DRAG: case TV_TOOL_DRAG_X:
      // Lines are turned into pixels by the character size, whose sign is dropped because it tells
      // only the axis direction: 3 lines at a width of 7 shift by -21.
      TVShiftScale(s, -std::fabs(s->charWidth) * dx, -std::fabs(s->charHeight) * dy);
      SyncScaleOtherSubplots(c, id, k);
      (void)Remake(handle, id);
      return 0;
    default:
      return 0;
  }
}

int TV_Magnify(TV_struct** handle, int64_t id, double x, double y, double factor) {
  if (!TV_IsInteractive(*handle, id)) return 0;
  if ((*handle)->mouseTool != TV_TOOL_HANDLERS) (void)CallMouseOutRemade(handle, id);
  int code = TVIdle(handle, id, true);
  TV_struct* c = *handle;
  if (code != 0 && code != TV_MOUSE_EDITING) {
    EndGesture(c, id);
    return code;
  }
  if (TVMouseThrottle(c)) return TV_MOUSE_TOO_SOON;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (inst->editingField >= 0) return 0;
  const int64_t k = TVSubplotAt(inst, x, y, false);
  // Zero, negative, infinite and NaN factors are ignored before an undo frame is opened.
  if (k < 0 || !std::isfinite(factor) || factor <= 0) return 0;
  TVScale* s = ScaleOf(inst, k);
  double o[4];
  if (TVGetScaleOverview(s, &o[0], &o[1], &o[2], &o[3])) return 0;
  // A frame is opened only if the current one wasn't made by a magnification, so one undo takes
  // back the whole run.
  if (TVV_UndoReason(TVMouseVars(c), id) != TV_UNDO_MAGNIFY)
    (void)TVV_CreateNewFrame(TVMouseVars(c), id, TV_UNDO_MAGNIFY);
  if (TVIs3dMode(s)) {
    TVCamZoom(s, factor);
  } else if (TVCheckZoom(s, factor > 1)) {
    // TVCheckZoom was asked for the direction in question first, so a refused zoom leaves the
    // scale as it is.
    TVZoomFactor(s, x, y, factor);
    SyncScaleOtherSubplots(c, id, k);
  }
  // Kept in the frame so that a redo brings the magnification back.
  TVSaveCurrentFigureProps(c, id);
  MarkRedraw(c, id);
  return 0;
}
