// Layout changes chosen by the user: each opens an undo frame so that the figure state before it can come
// back, and saves or rebuilds afterwards.
#include "runtime/tv_figchoice.h"

#include "engine/zia_base.h"
#include "engine/zia_errors.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_varstore.h"

namespace {
constexpr int64_t kUndoLayout = 1;
TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }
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
  if (figure >= 0 && inst->freeLayout && inst->selection == 0 && n < inst->maxSubplots) {
    // Adding a subplot in free layout needs the placement offsets of new subplots, which are not available.
    return ZIA_ERR_UNDEF_FUN;
  }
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
    if (n != 1 || (sp->figure >= 0 && sp->handlers[TV_SP_DRAW] >= 0)) {
      (void)TV_MakeSubPlots(handle, id);
    } else {
      TVReleasePlotBlock(TVPlotArea(c), id);
    }
  }
  if ((inst = TVGetInstance(*handle, id))) inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_MENU_STATES;
  return code;
}
