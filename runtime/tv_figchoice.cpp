// Layout changes chosen by the user: each opens an undo frame so that the figure state before it can come
// back, and saves or rebuilds afterwards.
#include "runtime/tv_figchoice.h"

#include "engine/zia_base.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_varstore.h"

namespace {
constexpr int64_t kUndoLayout = 1;
TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// Springs of one direction (three values from `first`) for a new subplot: proportional when every existing
// subplot is proportional in that direction, fixed otherwise.
void NewSprings(const TVInstance* inst, int64_t n, int first, double* out) {
  bool proportional = true;
  for (int64_t i = 0; i < n; ++i)
    for (int j = first; j < first + 3; ++j)
      if (inst->springs[i][j] != 0.5) proportional = false;
  for (int j = first; j < first + 3; ++j) out[j] = proportional ? 0.5 : TV_SPRINGS_FIXED[j];
}

// Free layout: a fresh subplot at the end, on subplot 0's window moved by one step of the layout grid, and the
// only one selected.
void AddFreeSubplot(TV_struct* c, TVInstance* inst) {
  const int64_t n = inst->rows * inst->cols;
  TVSubplot* sp = &inst->subplots[n];
  TVInitSubplot(sp);
  NewSprings(inst, n, TV_SPRING_LEFT, inst->springs[n]);
  NewSprings(inst, n, TV_SPRING_TOP, inst->springs[n]);
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  TVGetWindow(&inst->subplots[0].scale, &x0, &x1, &y0, &y1);
  const double dx = c->plotCB->gridX, dy = c->plotCB->gridY;
  TVSetWindow(&sp->scale, x0 + dx, x1 + dx, y0 + dy, y1 + dy);
  inst->rows = n + 1;
  inst->cols = 1;
  inst->selection = int64_t(1) << n;
}
}  // namespace

int TV_SetSubPlotArray(TV_struct** handle, int64_t id, int64_t rows, int64_t cols) {
  if (!TVGetInstance(*handle, id)) return TV_ERR_NONEXISTENT_INSTANCE;
  (void)TVV_CreateNewFrame(Vars(*handle), id, kUndoLayout);
  if (int code = TVSetSubPlotArray(*handle, id, rows, cols)) return code;
  return TV_MakeSubPlots(handle, id);
}

void TV_MakeSubPlotsFree(TV_struct* c, int64_t id, bool fixed) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return;
  (void)TVV_CreateNewFrame(Vars(c), id, kUndoLayout);
  inst->rows *= inst->cols;
  inst->cols = 1;
  inst->freeLayout = 1;
  const double* preset = fixed ? TV_SPRINGS_FIXED : TV_SPRINGS_PROPORTIONAL;
  for (int64_t i = 0; i < inst->rows && i < TV_MAX_SUBPLOTS; ++i)
    for (int j = 0; j < 6; ++j) inst->springs[i][j] = preset[j];
  TVSaveCurrentFigureProps(c, id);
  inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_REBUILD;
}

int TV_SetSubPlot(TV_struct** handle, int64_t id, int64_t figure) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  ZIA_ResetErrorInfo(TVEngine(c));
  const int64_t n = inst->rows * inst->cols;
  if (figure >= 0 && inst->freeLayout && inst->selection == 0 && n >= 1 && n < inst->maxSubplots &&
      n < TV_MAX_SUBPLOTS)
    AddFreeSubplot(c, inst);
  if (figure < 0 && inst->freeLayout) {
    (void)TVV_CreateNewFrame(Vars(c), id, kUndoLayout);
    int64_t kept = 0;
    for (int64_t i = 0; i < n && i < TV_MAX_SUBPLOTS; ++i) {
      if (inst->selection >> i & 1) continue;
      if (kept != i) {
        inst->subplots[kept] = inst->subplots[i];
        for (int j = 0; j < 6; ++j) inst->springs[kept][j] = inst->springs[i][j];
      }
      ++kept;
    }
    if (kept == 0) {
      // Every subplot was selected: the last one stays, emptied.
      const int64_t last = (n < TV_MAX_SUBPLOTS ? n : TV_MAX_SUBPLOTS) - 1;
      inst->subplots[0] = inst->subplots[last];
      for (int j = 0; j < 6; ++j) inst->springs[0][j] = inst->springs[last][j];
      kept = 1;
      inst->rows = 1;
      (void)TVSetSubPlot(c, id, 0, 0, TV_FIGURE_NONE, true);
    }
    inst->rows = kept;
    inst->cols = 1;
    inst->selection = 0;
    inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
    (void)TV_MakeSubPlots(handle, id);
    if ((inst = TVGetInstance(*handle, id))) inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_MENU_STATES;
    return 0;
  }
  const int code = TVSetSubPlot(c, id, -1, -1, figure, false);
  if (code == 0) {
    (void)TVV_CreateNewFrame(Vars(c), id, kUndoLayout);
    inst = TVGetInstance(c, id);
    const TVSubplot* sp = &inst->subplots[0];
    if (inst->rows * inst->cols != 1 || (sp->figure >= 0 && sp->handlers[TV_SP_DRAW] >= 0)) {
      (void)TV_MakeSubPlots(handle, id);
    } else {
      TVReleasePlotBlock(TVPlotArea(c), id);
    }
  }
  if ((inst = TVGetInstance(*handle, id))) inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_MENU_STATES;
  return code;
}
