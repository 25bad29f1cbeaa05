// Subplot layout: grid changes, free layout with springs, the drawing area, selection and single-subplot
// queries.
#include "runtime/tv_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/tv_plot_callbacks.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"

namespace {

// Subplots in use, within the array.
int64_t InUse(const TVInstance* inst) {
  if (inst->rows <= 0 || inst->cols <= 0 || inst->rows > TV_MAX_SUBPLOTS || inst->cols > TV_MAX_SUBPLOTS) return 0;
  return std::min(inst->rows * inst->cols, TV_MAX_SUBPLOTS);
}

// A stiffness within [0, 1]; a value that is not a number is rigid.
double Stiffness(double s) {
  if (std::isnan(s)) return 1;
  return std::clamp(s, 0.0, 1.0);
}

// How much of a size change a segment takes: length (1 - s) / s, infinite for a positive length that is not
// stiff at all; segments of no (or negative) length take none.
double Compliance(double length, double s) {
  if (!(length > 0)) return 0;
  if (s == 0) return INFINITY;
  return length * (1 - s) / s;
}

// Moves the two edges e0, e1 of a window from the old range (ref0, length L0) to the new range (ref1, L1) with
// the stiffnesses of the segment next to the reference edge, the extent and the far segment.
void MoveEdges(double* e0, double* e1, double ref0, double L0, double ref1, double L1, double p, double q,
               double r) {
  const double lo = std::min(*e0, *e1), hi = std::max(*e0, *e1);
  const double a = lo - ref0, m = hi - lo;
  double nearEdge = 0, farEdge = 0;
  TVSpringEdges(a, m, L0 - a - m, p, q, r, L1 - L0, &nearEdge, &farEdge);
  if (!std::isfinite(nearEdge) || !std::isfinite(farEdge)) return;
  const double newLo = ref1 + nearEdge, newHi = ref1 + farEdge;
  if (*e0 <= *e1) {
    *e0 = newLo;
    *e1 = newHi;
  } else {
    *e0 = newHi;
    *e1 = newLo;
  }
}

// Free-layout windows follow their springs from the old area to the new one. In y the reference edge is the
// lower coordinate: areaY0 (the top) when y grows downwards, areaY1 (the bottom) when upwards; `yUp` decides
// for an area of no height.
void FollowSprings(TVInstance* inst, const double old[4], const double now[4], bool yUp) {
  const bool oldUp = old[2] != old[3] ? old[2] > old[3] : yUp;
  const double oldRefY = std::min(old[2], old[3]), newRefY = std::min(now[2], now[3]);
  const double oldH = std::fabs(old[2] - old[3]), newH = std::fabs(now[2] - now[3]);
  const int64_t n = InUse(inst);
  for (int64_t i = 0; i < n; ++i) {
    TVScale* s = &inst->subplots[i].scale;
    const double* sp = inst->springs[i];
    double w[4];
    TVGetWindow(s, &w[0], &w[1], &w[2], &w[3]);
    MoveEdges(&w[0], &w[1], old[0], old[1] - old[0], now[0], now[1] - now[0], sp[TV_SPRING_LEFT],
              sp[TV_SPRING_WIDTH], sp[TV_SPRING_RIGHT]);
    if (oldUp)
      MoveEdges(&w[2], &w[3], oldRefY, oldH, newRefY, newH, sp[TV_SPRING_BOTTOM], sp[TV_SPRING_HEIGHT],
                sp[TV_SPRING_TOP]);
    else
      MoveEdges(&w[2], &w[3], oldRefY, oldH, newRefY, newH, sp[TV_SPRING_TOP], sp[TV_SPRING_HEIGHT],
                sp[TV_SPRING_BOTTOM]);
    TVSetWindow(s, w[0], w[1], w[2], w[3]);
  }
}

bool AllFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

void CopySubplot(TVInstance* inst, int64_t to, int64_t from) {
  if (to == from) return;
  inst->subplots[to] = inst->subplots[from];
  std::copy(inst->springs[from], inst->springs[from] + 6, inst->springs[to]);
}

}  // namespace

void TVSpringEdges(double a, double m, double f, double p, double q, double r, double dL, double* outNear,
                   double* outFar) {
  p = Stiffness(p);
  q = Stiffness(q);
  r = Stiffness(r);
  const double c[3] = {Compliance(a, p), Compliance(m, q), Compliance(f, r)};
  double u = 0, v = 0;
  const int infinite = int(std::isinf(c[0])) + int(std::isinf(c[1])) + int(std::isinf(c[2]));
  if (infinite) {
    // The change is shared equally among the segments that give way completely.
    u = double(std::isinf(c[0])) / infinite;
    v = double(int(std::isinf(c[0])) + int(std::isinf(c[1]))) / infinite;
  } else {
    const double total = c[0] + c[1] + c[2];
    if (total > 0 && std::isfinite(total)) {
      u = c[0] / total;
      v = (c[0] + c[1]) / total;
    }
    // Nothing gives way: the edges keep their distance to the reference edge.
  }
  if (p == 0) u = 1;
  if (p == 1) u = 0;
  if (r == 0) v = 0;
  if (r == 1) v = 1;
  *outNear = a + u * dL;
  *outFar = a + m + v * dL;
}

void TV_SetDrawingArea(TV_struct** handle, int64_t id, double x0, double x1, double y0, double y1) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst || !AllFinite({x0, x1, y0, y1})) return;
  if (inst->freeLayout) {
    const double old[4] = {inst->areaX0, inst->areaX1, inst->areaY0, inst->areaY1};
    const double now[4] = {x0, x1, y0, y1};
    if (AllFinite({old[0], old[1], old[2], old[3]})) FollowSprings(inst, old, now, c->plotCB->yAxisUp != 0);
  }
  inst->areaX0 = x0;
  inst->areaX1 = x1;
  inst->areaY0 = y0;
  inst->areaY1 = y1;
  TVRecalcSubplotDrawingArea(inst);
  inst->updateFlags |= TV_UPDATE_RESIZE;
}

void TVSetSublotSize(TV_struct* c, int64_t id, double width, double height) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return;
  const double areaW = inst->areaX1 - inst->areaX0, areaH = std::fabs(inst->areaY0 - inst->areaY1);
  if (inst->freeLayout && (width != areaW || height != areaH) && width > 0 && height > 0 &&
      AllFinite({width, height, inst->areaX0, inst->areaX1, inst->areaY0, inst->areaY1})) {
    // An area of the document's size sharing the current left and top edges, resized to the current one.
    const bool yUp = inst->areaY0 != inst->areaY1 ? inst->areaY0 > inst->areaY1 : c->plotCB->yAxisUp != 0;
    const double old[4] = {inst->areaX0, inst->areaX0 + width, inst->areaY0,
                           yUp ? inst->areaY0 - height : inst->areaY0 + height};
    const double now[4] = {inst->areaX0, inst->areaX1, inst->areaY0, inst->areaY1};
    FollowSprings(inst, old, now, yUp);
  }
  TVRecalcSubplotDrawingArea(inst);
  inst->preferredWidth = width;
  inst->preferredHeight = height;
}

bool TV_GetPreferredFigSize(TV_struct* c, int64_t id, double* width, double* height) {
  const TVInstance* inst = TVGetInstance(c, id);
  const bool set = inst && inst->preferredWidth > 0 && inst->preferredHeight > 0;
  if (width) *width = set ? inst->preferredWidth : 1;
  if (height) *height = set ? inst->preferredHeight : 1;
  return set;
}

void TV_UpdateCharSize(TV_struct* c, int64_t id) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return;
  for (TVSubplot& sp : inst->subplots) TVInvalidateCharSize(&sp.scale);
}

int TVSetSubPlotArray(TV_struct* c, int64_t id, int64_t rows, int64_t cols) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (!inst->freeLayout && rows == inst->rows && cols == inst->cols) return 0;
  const int64_t capacity = std::clamp<int64_t>(inst->maxSubplots, 1, TV_MAX_SUBPLOTS);
  rows = std::clamp<int64_t>(rows, 1, capacity);
  cols = std::clamp<int64_t>(cols, 1, capacity);
  while (rows * cols > capacity) {
    if (cols > rows)
      --cols;
    else
      --rows;
  }
  const int64_t n = InUse(inst);
  const int64_t oldRows = n ? inst->rows : 0, oldCols = n ? inst->cols : 0;
  const int64_t selected = inst->selection & ((int64_t(1) << n) - 1);
  if (inst->freeLayout || (selected && (rows < oldRows || cols < oldCols))) {
    // The selected subplots (in free layout without a selection, all of them) close up at the front.
    const int64_t keep = selected || !inst->freeLayout ? selected : (int64_t(1) << n) - 1;
    int64_t to = 0;
    for (int64_t i = 0; i < n; ++i)
      if (keep >> i & 1) CopySubplot(inst, to++, i);
    for (int64_t i = to; i < TV_MAX_SUBPLOTS; ++i) TVInitSubplot(&inst->subplots[i]);
  } else {
    // Cell by cell from the old grid; with more columns from the last cell so that nothing is overwritten
    // before it is copied.
    auto place = [&](int64_t r, int64_t col) {
      const int64_t to = r * cols + col;
      if (r < oldRows && col < oldCols)
        CopySubplot(inst, to, r * oldCols + col);
      else
        TVInitSubplot(&inst->subplots[to]);
    };
    if (cols > oldCols) {
      for (int64_t i = rows * cols - 1; i >= 0; --i) place(i / cols, i % cols);
    } else {
      for (int64_t i = 0; i < rows * cols; ++i) place(i / cols, i % cols);
    }
  }
  inst->rows = rows;
  inst->cols = cols;
  inst->freeLayout = 0;
  for (int64_t i = rows * cols; i < TV_MAX_SUBPLOTS; ++i) TVInitSubplot(&inst->subplots[i]);
  c->currentSubplot = 0;
  inst->selection = 0;
  TVRecalcSubplotDrawingArea(inst);
  inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_REBUILD;
  return 0;
}

bool TV_AreSubPlotsFree(TV_struct* c, int64_t id, bool* fixed, bool* proportional) {
  const TVInstance* inst = TVGetInstance(c, id);
  const bool free = inst && inst->freeLayout;
  bool isFixed = free, isProportional = free;
  if (free) {
    const int64_t n = InUse(inst);
    for (int64_t i = 0; i < n; ++i) {
      const double* s = inst->springs[i];
      for (int k : {TV_SPRING_LEFT, TV_SPRING_WIDTH, TV_SPRING_TOP, TV_SPRING_HEIGHT})
        if (s[k] != 1) isFixed = false;
      for (int k = 0; k < 6; ++k)
        if (s[k] != 0.5) isProportional = false;
    }
  }
  if (fixed) *fixed = isFixed;
  if (proportional) *proportional = isProportional;
  return free;
}

bool TV_AreSubPlotLayoutCmdEnabled(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst && !(inst->uiOptions & TV_UI_NO_LAYOUT_COMMANDS) && TVHasFigure(c, id);
}

void TV_RemoveSubPlots(TV_struct* c, int64_t id) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return;
  for (TVSubplot& sp : inst->subplots) {
    sp.figure = TV_FIGURE_NONE;
    sp.handlers[TV_SP_DRAW] = TV_NO_HANDLER;
    TVResetScale(&sp.scale, true);
  }
}

int64_t TVSubplotIndex(const TVInstance* inst, int64_t row, int64_t col) {
  const int64_t n = InUse(inst);
  if (n == 0) return -1;
  if (row < 0 || col < 0) {
    if (inst->rows == 1 && inst->cols == 1) return 0;
    const int64_t selected = inst->selection & ((int64_t(1) << n) - 1);
    if (selected == 0 || (selected & (selected - 1)) != 0) return -1;
    int64_t i = 0;
    while (!(selected >> i & 1)) ++i;
    return i;
  }
  if (row >= inst->rows || col >= inst->cols) return -1;
  const int64_t i = row * inst->cols + col;
  return i < n ? i : -1;
}

int64_t TV_GetSubPlot(TV_struct* c, int64_t id, int64_t row, int64_t col) {
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return -2;
  const int64_t i = TVSubplotIndex(inst, row, col);
  return i < 0 ? -1 : inst->subplots[i].figure;
}

const char* TV_GetSubPlotName(TV_struct* c, int64_t id, int64_t row, int64_t col, int64_t* outLength) {
  if (outLength) *outLength = 0;
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return nullptr;
  const int64_t i = TVSubplotIndex(inst, row, col);
  if (i < 0 || inst->subplots[i].figure < 0) return nullptr;
  int64_t header = 0;
  if (TVGetLibOffset(c, id, &header) != 0) return nullptr;
  const int64_t at = header + inst->subplots[i].figure;
  if (at + 2 >= c->libUsed || TVLibWords(c)[at] != TV_REC_FIGURE) return nullptr;
  int64_t length = 0;
  const char* name = TVLibItemText(c, at + 2, &length);
  if (outLength) *outLength = length;
  return name;
}

int64_t TV_GetSelectedSubPlot(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst ? TVSubplotIndex(inst, -1, -1) : -1;
}

void TVBringSelSubPlotsToFront(TV_struct* c, int64_t id, int64_t* subplot) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst || !inst->freeLayout) return;
  const int64_t n = InUse(inst);
  inst->rows = n;
  inst->cols = 1;
  for (bool moved = true; moved;) {
    moved = false;
    for (int64_t i = 1; i < n && !moved; ++i) {
      const int64_t low = int64_t(1) << (i - 1), high = int64_t(1) << i;
      if (!(inst->selection & low) || (inst->selection & high)) continue;
      std::swap(inst->subplots[i - 1], inst->subplots[i]);
      std::swap(inst->springs[i - 1], inst->springs[i]);
      inst->selection = (inst->selection & ~low) | high;
      if (subplot && *subplot == i - 1)
        *subplot = i;
      else if (subplot && *subplot == i)
        *subplot = i - 1;
      moved = true;
    }
  }
}

int TVCheckRestoredLayout(const TVInstance* inst) {
  const bool usable = inst->rows >= 1 && inst->cols >= 1 && inst->rows <= TV_MAX_SUBPLOTS &&
                      inst->cols <= TV_MAX_SUBPLOTS && inst->rows * inst->cols <= TV_MAX_SUBPLOTS;
  return usable ? 0 : 600;
}
