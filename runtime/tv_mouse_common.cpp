/*
 * Turns a pixel position into the subplot, window corner or overview edge under it, decides which
 * action the current tool has there, and performs the steps that follow a mouse movement. Searches
 * over subplots run from the last to the first, so the one drawn on top wins, and they stay within
 * the count given by TVSubplotCount. Only CallMouseOut runs a document handler, so it works
 * through a handle and looks the instance up again afterwards. Scale changes reach other subplots
 * through SyncScaleOtherSubplots, which marks the instance for redrawing.
 */
#include "runtime/tv_mouse_common.h"

#include <cmath>

#include "figures/tv_zoom.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_special.h"

TVVariableMgr* TVMouseVars(TV_struct* c) {
  return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS));
}

int64_t TVSubplotCount(const TVInstance* inst) {
  const int64_t n = inst->rows * inst->cols;
  // The clamp keeps loops and index checks based on this count inside the subplot array, whatever
  // the grid size says.
  return n < 0 ? 0 : n > TV_MAX_SUBPLOTS ? TV_MAX_SUBPLOTS : n;
}

int64_t TVSubplotAt(const TVInstance* inst, double x, double y, bool outer) {
  for (int64_t i = TVSubplotCount(inst) - 1; i >= 0; --i) {
    const double* w = outer ? inst->subplots[i].scale.outer : inst->subplots[i].scale.window;
    // Comparing the two tests handles both directions. For x = 30, a window from 10 to 50 gives
    // true == true and one from 50 to 10 gives false == false. The smaller bound belongs to the
    // window, the larger does not, and a window of zero width contains nothing.
    if ((x >= w[0]) == (x < w[1]) && (y >= w[2]) == (y < w[3])) return i;
  }
  return -1;
}

int64_t GetAction(TV_struct* c, int64_t instance, int64_t subplot, bool shift, double x, double y) {
  const int64_t tool = c->mouseTool;
  TVInstance* inst = TVGetInstance(c, instance);
  if (!inst || subplot < 0 || subplot >= TVSubplotCount(inst)) return tool;
  TVScale* s = &inst->subplots[subplot].scale;
  if (!s->valid) return tool == TV_TOOL_SELECT ? TV_TOOL_SELECT : TV_TOOL_HANDLERS;
  if (tool != TV_TOOL_SELECT) {
    // A local click state, tested before the 3-D cases so that the legend takes precedence over
    // orbit and dolly.
    TVClickState probe{};
    TVResetClick(&probe);
    if (TVConvertClick(c, instance, subplot, s, shift, false, x, y, c->plotCB->clickMaxDist, nullptr, &probe) &&
        (probe.flags & TV_CLICK_LEGEND))
      return TV_ACTION_LEGEND;
  }
  if (TVIs3dMode(s)) {
    if (tool == TV_TOOL_ZOOM_X || tool == TV_TOOL_ZOOM_OUT_X)
      return TVCamIsPerspective(s) ? TV_ACTION_DOLLY_FORWARD : tool;
    if (tool == TV_TOOL_DRAG || tool == TV_TOOL_DRAG_X) return shift ? TV_ACTION_DOLLY : TV_ACTION_ORBIT;
  }
  return tool;
}

bool TVZoomActionAllowed(TVScale* s, int64_t action, bool shift) {
  if (action == TV_TOOL_ZOOM || action == TV_TOOL_ZOOM_OUT) {
    if (s->kind & TV_KIND_PIXEL_UNITS) return false;
    // Shift reverses the direction: zoom without Shift and zoom-out with Shift both ask for
    // zooming in.
    return TVCheckZoom(s, (action == TV_TOOL_ZOOM) != shift);
  }
  if (action == TV_TOOL_ZOOM_X || action == TV_TOOL_ZOOM_OUT_X) {
    // Zooming along x alone would break equal units, so those scales are refused here but not
    // above.
    if (s->kind & (TV_KIND_EQUAL_UNITS | TV_KIND_PIXEL_UNITS)) return false;
    return TVCheckZoomX(s, (action == TV_TOOL_ZOOM_X) != shift);
  }
  return false;
}

namespace {

// One axis of the overview grab: the edge part (lowBit near v0, highBit near v1), or both bits when the
// pointer lies between the edges and either no edge is near or it lies in the middle half.
int64_t OverviewPart(double p, double v0, double v1, double d, int64_t lowBit, int64_t highBit) {
  int64_t part = std::fabs(p - v0) < d ? lowBit : std::fabs(p - v1) < d ? highBit : 0;
  const bool between = (p >= v0 && p <= v1) || (p >= v1 && p <= v0);
  const double q0 = (3 * v0 + v1) / 4, q1 = (v0 + 3 * v1) / 4;
  const bool middle = (p >= q0 && p <= q1) || (p >= q1 && p <= q0);
  // Keeps a small rectangle movable. With edges at 100 and 140 and d = 15, p = 105 grabs the low
  // edge, while p = 112 is also near it but lies in the middle half (110 to 130) and gets both
  // bits.
  if (between && (part == 0 || middle)) part = lowBit | highBit;
  return part;
}

}  // namespace

bool CheckOverviewAction(TV_struct* c, const TVScale* s, double x, double y, int64_t* out) {
  *out = 0;
  double ox0 = 0, ox1 = 0, oy0 = 0, oy1 = 0;
  if (!TVGetScaleOverview(s, &ox0, &ox1, &oy0, &oy1) || c->mouseTool == TV_TOOL_SELECT) return false;
  double xs[2] = {ox0, ox1}, ys[2] = {oy0, oy1}, px[2] = {0, 0}, py[2] = {0, 0};
  TVApplyScale(s, xs, ys, nullptr, 2, px, py, nullptr);
  const double d = c->plotCB->clickMaxDist;
  int64_t xPart = OverviewPart(x, px[0], px[1], d, 1, 2);
  int64_t yPart = OverviewPart(y, py[0], py[1], d, 4, 8);
  // An axis whose overview bounds coincide has no edges to grab, so its part is cleared and the
  // other axis decides alone.
  const bool noX = ox0 == ox1, noY = oy0 == oy1;
  if (noX) xPart = 0;
  if (noY) yPart = 0;
  if (!noX && !noY && (xPart == 0 || yPart == 0)) return true;
  // An edge grabbed while inside along the other axis moves only that edge: parts 3 and 4 give 4,
  // not 7. Corners combine, 1 and 4 to 5, and 3 with 0xC gives 0xF.
  if (xPart == 3 && (yPart == 4 || yPart == 8))
    *out = yPart;
  else if (yPart == 0xC && (xPart == 1 || xPart == 2))
    *out = xPart;
  else
    *out = xPart | yPart;
  return true;
}

int64_t FindSelectionCorner(TV_struct* c, int64_t instance, double x, double y, int64_t* outSubplot) {
  *outSubplot = -1;
  const TVInstance* inst = TVGetInstance(c, instance);
  if (!inst) return 0;
  auto near = [](double v, double p) { return v - 3 <= p && p <= v + 3; };
  for (int64_t i = TVSubplotCount(inst) - 1; i >= 0; --i) {
    if (!((inst->selection >> i) & 1)) continue;
    const double* w = inst->subplots[i].scale.outer;
    int64_t corner = 0;
    // The x0 side is tested first, so a pointer near both vertical sides of a very narrow window
    // gets corner 1 or 3, or none.
    if (near(w[0], x))
      corner = near(w[2], y) ? 1 : near(w[3], y) ? 3 : 0;
    else if (near(w[1], x))
      corner = near(w[2], y) ? 2 : near(w[3], y) ? 4 : 0;
    if (corner) {
      *outSubplot = i;
      return corner;
    }
  }
  return 0;
}

int CallMouseOut(TV_struct** handle, int64_t instance, bool remake, bool* remakeDue) {
  TVInstance* inst = TVGetInstance(*handle, instance);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  const int64_t hovered = inst->mouseOverElement;
  // Forgotten before the handler runs; the index is then checked, since the grid may have shrunk
  // since it was stored.
  inst->mouseOverElement = -1;
  if (hovered < 0 || hovered >= TVSubplotCount(inst)) return 0;
  const int64_t handler = inst->subplots[hovered].handlers[TV_SP_MOUSEOUT];
  if (handler < 0) return 0;
  TVResetClick(&(*handle)->click);
  TVCallArgs a;
  a.instance = instance;
  a.handler = handler;
  a.subplot = hovered;
  a.eventKind = TV_REC_MOUSEOUT;
  a.name = "mouseout";
  int code = TVCallFunction(handle, a);
  // The handler may have set a hovered subplot again or removed the instance, so it is looked up
  // and cleared once more.
  if ((inst = TVGetInstance(*handle, instance))) inst->mouseOverElement = -1;
  if (code == 0) {
    if (remake)
      code = TV_MakeSubPlots(handle, instance);
    else if (remakeDue)
      *remakeDue = true;
  }
  return code;
}

void SyncScaleOtherSubplots(TV_struct* c, int64_t instance, int64_t subplot) {
  TVInstance* inst = TVGetInstance(c, instance);
  if (!inst || subplot < 0 || subplot >= TVSubplotCount(inst)) return;
  const TVSubplot& source = inst->subplots[subplot];
  const int64_t kind = source.syncKind;
  if (kind == 1) return;
  // Bit 2 copies x, bit 4 copies y and bit 8 copies both.
  const bool copyX = (kind & (2 | 8)) != 0, copyY = (kind & (4 | 8)) != 0;
  for (int64_t j = 0; j < TVSubplotCount(inst); ++j) {
    TVSubplot& other = inst->subplots[j];
    if (j == subplot || other.syncKind != kind || other.syncGroup != source.syncGroup) continue;
    TVCopyScale(&other.scale, &source.scale, copyX, copyY);
    inst->updateFlags |= TV_UPDATE_REDRAW | TV_UPDATE_REBUILD | TV_UPDATE_FIGURE_CHANGED;
  }
}

int TVMouseThrottle(TV_struct* c) {
  if (!c->chronoFn) return 0;
  char* slot = c->timerSlots + TV_MOUSE_TIMER_SLOT * c->timerSlotSize;
  // Returning before the restart lets the time keep adding up, so a stream of early moves cannot
  // postpone the next accepted one.
  if (c->chronoFn(slot, 0, 0, c->chronoData) < c->gesture.moveThreshold) return TV_MOUSE_TOO_SOON;
  c->chronoFn(slot, 0, 1, c->chronoData);
  // A threshold set elsewhere therefore holds for one wait only; after an accepted move the
  // regular rate applies.
  c->gesture.moveThreshold = c->moveTimeRate;
  return 0;
}
