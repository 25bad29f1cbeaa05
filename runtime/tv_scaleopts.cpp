// Options and locks of the target subplots.
#include "runtime/tv_scaleopts.h"

#include "figures/tv_scale.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_varstore.h"

namespace {

// Figure-option bits a changeable kind mask offers only when the document allows figure options.
constexpr int64_t kFigureOptionBits = 0x1F80000;
constexpr int32_t kScaleChanged = TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_REBUILD;
constexpr int32_t kGridChanged = TV_UPDATE_REDRAW | TV_UPDATE_MENU_STATES;

// Bit i: subplot i is a target.
uint64_t Targets(const TVInstance* inst) {
  const int64_t n = TVSubplotCount(inst);
  if (n == 0) return 0;
  if (inst->rows == 1 && inst->cols == 1) return 1;
  return uint64_t(inst->selection) & ((uint64_t(1) << n) - 1);
}

using ScaleWord = int64_t (*)(const TVScale*);

// AND and disagreement of one word over the targets, OR of another.
void Combine(const TVInstance* inst, ScaleWord word, ScaleWord orWord, int64_t* common, int64_t* any,
             int64_t* differ) {
  int64_t andAll = 0, orAll = 0, first = 0, diff = 0;
  bool seen = false;
  const uint64_t targets = inst ? Targets(inst) : 0;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    const TVScale* s = &inst->subplots[i].scale;
    const int64_t w = word(s);
    if (!seen) {
      andAll = first = w;
      seen = true;
    }
    andAll &= w;
    diff |= w ^ first;
    orAll |= orWord(s);
  }
  if (common) *common = andAll;
  if (any) *any = orAll;
  if (differ) *differ = diff;
}

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

int64_t KindWord(const TVScale* s) { return s->kind; }
int64_t ChangeableKinds(const TVScale* s) { return s->userKindMask; }

// Drops from value the form of a logarithmic axis that the kind already has when value asks for both.
int64_t OneLogForm(int64_t value, int64_t kind, int64_t forms) {
  return (value & forms) == forms ? value & ~(kind & forms) : value;
}

// Whether the target's limit lock takes part in the combined state.
bool LockCounts(const TVInstance* inst, const TVSubplot& sp) {
  return sp.scale.inited && (inst->kind == 2 || sp.handlers[TV_SP_DRAW] >= 0);
}

}  // namespace

void TV_GetScaleOptions(TV_struct* c, int64_t id, int64_t* common, int64_t* enabled, int64_t* differ) {
  TVInstance* inst = TVGetInstance(c, id);
  Combine(inst, KindWord, ChangeableKinds, common, enabled, differ);
  if (enabled && inst && !TV_HasUIFeature(c, id, TV_FEATURE_FIGURE_OPTIONS)) *enabled &= ~kFigureOptionBits;
}

void TV_SetScaleOptions(TV_struct* c, int64_t id, int64_t mask, int64_t value) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    TVScale* s = &inst->subplots[i].scale;
    int64_t v = OneLogForm(value, s->kind, TV_KIND_LOG_X | TV_KIND_DB_X);
    v = OneLogForm(v, s->kind, TV_KIND_LOG_Y | TV_KIND_DB_Y);
    TVSetScaleKind(s, v, mask & s->userKindMask);
  }
  // The rebuild that follows saves the new figure properties into this frame.
  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_SCALE);
  inst->updateFlags |= kScaleChanged;
}

void TV_GetGridOptions(TV_struct* c, int64_t id, int64_t* common, int64_t* enabled, int64_t* differ) {
  Combine(TVGetInstance(c, id), TVGetGridOptions, TVGetGridEnabled, common, enabled, differ);
}

void TV_SetGridOptions(TV_struct* c, int64_t id, int64_t mask, int64_t value) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_GRID);
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i)
    if (targets >> i & 1) TVSetGridOptions(&inst->subplots[i].scale, value, mask);
  TVSaveCurrentFigureProps(c, id);
  inst->updateFlags |= kGridChanged;
}

bool TV_AreScalesLocked(TV_struct* c, int64_t id, bool* differ) {
  if (differ) *differ = false;
  const TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  bool seen = false, locked = false;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1) || !LockCounts(inst, inst->subplots[i])) continue;
    const bool state = TVGetLockedState(&inst->subplots[i].scale);
    if (seen && state != locked && differ) *differ = true;
    locked = seen ? locked && state : state;
    seen = true;
  }
  return locked;
}

void TV_LockedScale(TV_struct* c, int64_t id) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  const bool unlock = TV_AreScalesLocked(c, id, nullptr);
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    TVScale* s = &inst->subplots[i].scale;
    if (unlock) {
      TVUnlockScale(s);
    } else {
      TVLockScale(s);
    }
  }
  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_SCALE);
  inst->updateFlags |= kScaleChanged;
}
