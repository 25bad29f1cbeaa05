// Painting an instance's figure through the host's drawing callbacks.
#include "runtime/tv_drawsubplots.h"

#include <algorithm>

#include "figures/tv_elements.h"
#include "render/tv_render_panel.h"
#include "render/tv_render_plot.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"

namespace {

// Rubber bands and selection frames: dashed opaque black, default width, no fill, no marker.
constexpr TVStyle_struct selStyle = {0, 0, '-', 0, 0, 0, kTVColorBlack, 0, 0, 0, 0};

// A rectangle between two opposite corners with drawSelectionRect, else as a closed outline in selStyle.
void SelectionRect(const TVPlotCallbacks* cb, void* user, double x0, double y0, double x1, double y1) {
  if (cb->drawSelectionRect) {
    cb->drawSelectionRect(user, x0, y0, x1, y1);
  } else if (cb->drawLines) {
    const double x[5] = {x0, x1, x1, x0, x0};
    const double y[5] = {y0, y0, y1, y1, y0};
    cb->drawLines(x, y, 5, &selStyle, user);
  }
}

int64_t SubplotCount(const TVInstance* inst) {
  return std::clamp<int64_t>(inst->rows * inst->cols, 0, TV_MAX_SUBPLOTS);
}

// The rubber band of the gesture in progress, in its own subplot and every subplot linked to it. A band
// along x only (press and current y both 0) spans the gesture subplot's drawable height.
void DrawRubberBand(TV_struct* ctx, TVInstance* inst, const TVPlotCallbacks* cb, void* user) {
  const TVGestureState& g = ctx->gesture;
  const int64_t n = SubplotCount(inst);
  if (g.gestureSubplot < 0 || g.gestureSubplot >= n) return;
  const TVScale* own = &inst->subplots[g.gestureSubplot].scale;
  for (int64_t i = 0; i < n; ++i) {
    if (i != g.gestureSubplot && !(g.linkedMask >> i & 1)) continue;
    const TVScale* target = &inst->subplots[i].scale;
    double x0 = g.pressX, y0 = g.pressY, x1 = g.curX, y1 = g.curY;
    TVOffsetCoordChangeSc(own, target, &x0, &y0);
    TVOffsetCoordChangeSc(own, target, &x1, &y1);
    if (g.pressY == 0 && g.curY == 0) {
      y0 = own->window[2];
      y1 = own->window[3];
    }
    SelectionRect(cb, user, x0, y0, x1, y1);
  }
}

// The window background spans the union of the subplots' windows, taken in the orientation of subplot 0's
// window, extended to the origin and outward by the drawing area's size.
void DrawWindowBackground(TVInstance* inst, int64_t n, const TVPlotCallbacks* cb, void* user) {
  const double* w0 = inst->subplots[0].scale.outer;
  const bool xUp = w0[0] <= w0[1], yUp = w0[2] <= w0[3];
  double x0 = w0[0], x1 = w0[1], y0 = w0[2], y1 = w0[3];
  for (int64_t i = 1; i < n; ++i) {
    const double* w = inst->subplots[i].scale.outer;
    x0 = xUp ? std::min(x0, w[0]) : std::max(x0, w[0]);
    x1 = xUp ? std::max(x1, w[1]) : std::min(x1, w[1]);
    y0 = yUp ? std::min(y0, w[2]) : std::max(y0, w[2]);
    y1 = yUp ? std::max(y1, w[3]) : std::min(y1, w[3]);
  }
  if (x0 < x1) {
    x0 = std::min(x0, 0.0);
    x1 += inst->areaX1 - inst->areaX0;
  } else {
    x1 = std::min(x1, 0.0);
    x0 += inst->areaX0 - inst->areaX1;
  }
  if (y0 > y1) {
    y1 = std::min(y1, 0.0);
    y0 += inst->areaY0 - inst->areaY1;
  } else {
    y0 = std::min(y0, 0.0);
    y1 += inst->areaY1 - inst->areaY0;
  }
  TVDrawBackground(&inst->styles.styles[TV_STYLE_WINBG], cb, user, x0, x1, y0, y1);
}

}  // namespace

bool TVDrawPlot(TV_struct* ctx, int64_t id, int64_t* index, bool contentOff, const TVPlotCallbacks* callbacks,
                void* user) {
  if (!callbacks || !index) return false;
  TVInstance* inst = TVGetInstance(ctx, id);
  if (!inst) return false;
  TVPlotBlockArea* area = TVPlotArea(ctx);
  const TVPlotTarget& target = ctx->plotTarget;
  double* list = nullptr;
  int64_t length = 0;
  double* scratch = nullptr;
  int64_t scratchBytes = 0;
  // Scratch first: lending it may compact the area, which moves committed lists.
  TVGetPlotBlockFreeMem(area, &target, &scratch, &scratchBytes);
  int64_t scratchLength = scratchBytes / 8;
  if (!TVGetPlotBlock(area, id, &list, &length)) {
    if (target.plotInstance != id || target.plotSubplot < 0) return false;
    list = TVPlotTargetList(area, &target);
    length = target.plotLength;
    scratch = list + length;
    scratchLength = target.plotCapacity - length;
  }
  TVElementRef start;
  if (!TVElementAt(list, length, *index, &start) || start.kind != TV_EL_SUBPLOT_START || start.n < 1) return false;
  const int64_t subplot = TVListInt(start.p[0]);
  if (subplot < 0 || subplot >= TV_MAX_SUBPLOTS) return false;
  TVSubplot* sp = &inst->subplots[subplot];
  const bool highlight = ctx->highlightInteractive && TVIsFigureInteractive(ctx, id, sp->figure);
  if (scratchLength <= 0) {
    scratch = nullptr;
    scratchLength = 0;
  }
  const int64_t editing[TV_EDIT_WORDS] = {inst->editingField, inst->editingState[0], inst->editingState[1],
                                          inst->editingState[2]};
  // The host sees finite numbers only, whatever a document's values or styles made of the coordinates.
  TVFinitePlot guard;
  TVGuardPlotCallbacks(callbacks, user, &guard);
  const bool more = TVRenderPlot(list, length, scratch, scratchLength, &sp->scale, index, &inst->styles, &TVControls,
                                 highlight, editing, contentOff, &guard.callbacks, &guard);
  if (ctx->gesture.bandVisible) DrawRubberBand(ctx, inst, &guard.callbacks, &guard);
  return more;
}

void TVClearPlot(TV_struct* ctx, int64_t id) { TVReleasePlotBlock(TVPlotArea(ctx), id); }

bool TVPlotOffset(TV_struct* ctx, int64_t id, int64_t n, int64_t* index) {
  double* list = nullptr;
  int64_t length = 0;
  if (!TVGetPlotBlock(TVPlotArea(ctx), id, &list, &length)) return false;
  // Segment k starts at its k-th subplot start, or one later when the list does not begin with one.
  int64_t segment = -1, afterLast = 0;
  TVElementRef ref;
  for (int64_t i = 0; TVElementAt(list, length, i, &ref); i += TV_EL_HEADER_DOUBLES + ref.n) {
    if (i == 0 && ref.kind != TV_EL_SUBPLOT_START) segment = 0;
    if (ref.kind != TV_EL_SUBPLOT_START) continue;
    afterLast = i + TV_EL_HEADER_DOUBLES + ref.n;
    if (++segment == n) {
      *index = i;
      return true;
    }
  }
  if (n < 0) {
    *index = afterLast;
    return true;
  }
  if (n == 0 && segment >= 0 && length > 0) {
    *index = 0;  // leading elements without a subplot start
    return true;
  }
  return false;
}

void TV_DrawSubPlots(TV_struct* ctx, int64_t id, bool background) {
  TVInstance* inst = TVGetInstance(ctx, id);
  if (!inst) return;
  const TVPlotCallbacks* cb = ctx->plotCB;
  void* user = ctx->plotData;
  const int64_t n = SubplotCount(inst);
  TVFinitePlot guard;
  TVGuardPlotCallbacks(cb, user, &guard);
  if (background && n > 0) DrawWindowBackground(inst, n, &guard.callbacks, &guard);
  int64_t index = 0;
  for (int64_t k = 0; k < n; ++k) {
    if (!TVDrawPlot(ctx, id, &index, false, cb, user)) break;
  }
  for (int64_t i = 0; i < n; ++i) {
    if (inst->selection >> i & 1) TVDrawSelectionRects(ctx, id, i);
  }
  // The rubber band stays while the gesture's band is visible: the mouse layer clears it when the band ends.
  inst->updateFlags &= ~TV_UPDATE_REDRAW;
}

void TVDrawSelectionRects(TV_struct* ctx, int64_t id, int64_t i) {
  TVInstance* inst = TVGetInstance(ctx, id);
  if (!inst || i < 0 || i >= TV_MAX_SUBPLOTS) return;
  TVFinitePlot guard;
  TVGuardPlotCallbacks(ctx->plotCB, ctx->plotData, &guard);
  const TVPlotCallbacks* cb = &guard.callbacks;
  void* user = &guard;
  double x0, x1, y0, y1;
  TVGetWindow(&inst->subplots[i].scale, &x0, &x1, &y0, &y1);
  double dx = 0, dy = 0;
  if (ctx->selDragOffsetSet) {
    dx = ctx->selDragOffset[0];
    dy = ctx->selDragOffset[1];
  }
  SelectionRect(cb, user, x0 + dx, y0 + dy, x1 + dx, y1 + dy);
  if (!inst->freeLayout) return;
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (const auto& c : corners) SelectionRect(cb, user, c[0] - 3, c[1] - 3, c[0] + 3, c[1] + 3);
}

void TV_GetTmpMemPlot(TV_struct* ctx, void** address, int64_t* size) {
  double* memory = nullptr;
  int64_t bytes = 0;
  TVGetPlotBlockFreeMem(TVPlotArea(ctx), &ctx->plotTarget, &memory, &bytes);
  *address = memory;
  *size = bytes;
}
