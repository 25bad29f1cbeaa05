// Options and locks of the target subplots.
#include "runtime/tv_scaleopts.h"

#include <algorithm>

#include "figures/tv_scale.h"
#include "figures/tv_zoom.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_varstore.h"

namespace {

// Figure-option bits a changeable kind mask offers only when the document allows figure options.
constexpr int64_t kFigureOptionBits = 0x1F80000;
// Changes to a scale ask for a rebuild, whereas grid and label changes below get by with a redraw
// and refreshed menu states.
constexpr int32_t kScaleChanged = TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_REBUILD;
constexpr int32_t kGridChanged = TV_UPDATE_REDRAW | TV_UPDATE_MENU_STATES;

// Bit i: subplot i is a target.
uint64_t Targets(const TVInstance* inst) {
  // The selection may carry bits beyond the grid, so it is cut to the n lowest: with n = 4, a
  // selection of 0x32 leaves 0x2, subplot 1. A 1 x 1 grid ignores the selection, and 0 means that
  // nothing is targeted.
  const int64_t n = TVSubplotCount(inst);
  if (n == 0) return 0;
  if (inst->rows == 1 && inst->cols == 1) return 1;
  return uint64_t(inst->selection) & ((uint64_t(1) << n) - 1);
}

using ScaleWord = int64_t (*)(const TVScale*);

// AND and disagreement of one word over the targets, OR of another.
void Combine(const TVInstance* inst, ScaleWord word, ScaleWord orWord, int64_t* common, int64_t* any,
             int64_t* differ) {
  // A missing instance or an empty target set leaves these at 0, so the requested outputs are
  // still written.
  int64_t andAll = 0, orAll = 0, first = 0, diff = 0;
  bool seen = false;
  const uint64_t targets = inst ? Targets(inst) : 0;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    const TVScale* s = &inst->subplots[i].scale;
    const int64_t w = word(s);
    // The first target seeds the AND; starting from 0 would force the result to 0.
    if (!seen) {
      andAll = first = w;
      seen = true;
    }
    andAll &= w;
    // Comparing with the first target is enough, because a bit on which two targets disagree must
    // differ from the first in one of them. Words 5, 1 and 4 give 4 | 1 = 5, while their AND is 0.
    diff |= w ^ first;
    orAll |= orWord(s);
  }
  if (common) *common = andAll;
  if (any) *any = orAll;
  if (differ) *differ = diff;
}

// The variable manager is used in place, as a view of the runtime's variable region.
TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

int64_t KindWord(const TVScale* s) { return s->kind; }
int64_t ChangeableKinds(const TVScale* s) { return s->userKindMask; }

// Whether a subplot copies x and/or y ranges for a synchronisation kind.
bool SyncsX(int64_t kind) { return (kind & (2 | 8)) != 0; }
bool SyncsY(int64_t kind) { return (kind & (4 | 8)) != 0; }

// Drops from value the form of a logarithmic axis that the kind already has when value asks for both.
int64_t OneLogForm(int64_t value, int64_t kind, int64_t forms) {
  // With forms 0x9, value 0x9 and a kind holding 0x1, the result is 0x8, so the axis changes to
  // its other form. A kind with neither form leaves value as it is.
  return (value & forms) == forms ? value & ~(kind & forms) : value;
}

// Whether the target's limit lock takes part in the combined state.
bool LockCounts(const TVInstance* inst, const TVSubplot& sp) {
  // The draw handler is asked for only outside plain script instances; an uninitialised scale is
  // left out in both cases.
  return sp.scale.inited && (inst->kind == TV_INSTANCE_SCRIPT || sp.handlers[TV_SP_DRAW] >= 0);
}

using StateOf = bool (*)(const TVScale*);
using Counts = bool (*)(const TVInstance*, const TVSubplot&);

// AND of the state over the targets that count, false when none does; *differ when a later one differs from
// the running result.
bool CombinedLock(const TVInstance* inst, Counts counts, StateOf state, bool* differ) {
  if (differ) *differ = false;
  const uint64_t targets = inst ? Targets(inst) : 0;
  bool seen = false, locked = false;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1) || !counts(inst, inst->subplots[i])) continue;
    const bool s = state(&inst->subplots[i].scale);
    // After a first disagreement locked stays false, and *differ is never set back, so comparing
    // with the running result misses no mixed set: true, false, false reports a difference at the
    // second target.
    if (seen && s != locked && differ) *differ = true;
    locked = seen ? locked && s : s;
    seen = true;
  }
  return locked;
}

bool OverviewCounts(const TVInstance*, const TVSubplot& sp) { return sp.scale.overviewOn; }

// Some target counts.
bool AnyTarget(const TVInstance* inst, Counts counts) {
  const uint64_t targets = inst ? Targets(inst) : 0;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i)
    if (targets >> i & 1 && counts(inst, inst->subplots[i])) return true;
  return false;
}

using ScaleSet = void (*)(TVScale*, bool);

// Applies set(scale, flag) to every target, then an undo frame (3) and the scale update flags; nothing
// without targets.
void SetOnTargets(TV_struct* c, int64_t id, ScaleSet set, bool flag) {
  // Shared by the lock toggles and the camera setters. The targets are computed before anything is
  // changed, so an empty selection or missing instance leaves no undo frame behind.
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i)
    if (targets >> i & 1) set(&inst->subplots[i].scale, flag);
  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_SCALE);
  // Raised even when the frame could not be created, since the scales have already changed by
  // then.
  inst->updateFlags |= kScaleChanged;
}

void SetLock(TVScale* s, bool on) { on ? TVLockScale(s) : TVUnlockScale(s); }
void SetOverviewLock(TVScale* s, bool on) { on ? TVLockScaleOverview(s) : TVUnlockScaleOverview(s); }
// The scale stores the opposite sense, orthographic, hence the negation.
void SetPerspective(TVScale* s, bool on) { TVCamSetOrthographicMode(s, !on); }

}  // namespace

void TV_GetScaleOptions(TV_struct* c, int64_t id, int64_t* common, int64_t* enabled, int64_t* differ) {
  TVInstance* inst = TVGetInstance(c, id);
  Combine(inst, KindWord, ChangeableKinds, common, enabled, differ);
  // Combine has already written *enabled; the figure-option bits are removed afterwards, so the
  // feature check overrides what the scales themselves allow.
  if (enabled && inst && !TV_HasUIFeature(c, id, TV_FEATURE_FIGURE_OPTIONS)) *enabled &= ~kFigureOptionBits;
}

void TV_SetScaleOptions(TV_struct* c, int64_t id, int64_t mask, int64_t value) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    TVScale* s = &inst->subplots[i].scale;
    // Worked out for each target from its own kind, so one request can move targets in opposite
    // directions: with value 0x9, a target holding 0x1 gets 0x8 and one holding 0x8 gets 0x1. The
    // y axis is then treated the same way on the result.
    int64_t v = OneLogForm(value, s->kind, TV_KIND_LOG_X | TV_KIND_DB_X);
    v = OneLogForm(v, s->kind, TV_KIND_LOG_Y | TV_KIND_DB_Y);
    // Limiting mask by the target's own changeable bits keeps a kind bit that is fixed for this
    // scale, even when the caller asks to change it.
    TVSetScaleKind(s, v, mask & s->userKindMask);
  }
  // The rebuild that follows saves the new figure properties into this frame.
  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_SCALE);
  inst->updateFlags |= kScaleChanged;
}

void TV_GetGridOptions(TV_struct* c, int64_t id, int64_t* common, int64_t* enabled, int64_t* differ) {
  Combine(TVGetInstance(c, id), TVGetGridOptions, TVGetGridEnabled, common, enabled, differ);
}

// The undo frame is opened before the options change, the reverse of the scale setters.
void TV_SetGridOptions(TV_struct* c, int64_t id, int64_t mask, int64_t value) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_GRID);
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i)
    if (targets >> i & 1) TVSetGridOptions(&inst->subplots[i].scale, value, mask);
  // The grid flags ask for no rebuild, the step that stores the properties after a scale change,
  // so they are saved here explicitly.
  TVSaveCurrentFigureProps(c, id);
  inst->updateFlags |= kGridChanged;
}

bool TV_AreScalesLocked(TV_struct* c, int64_t id, bool* differ) {
  return CombinedLock(TVGetInstance(c, id), LockCounts, TVGetLockedState, differ);
}

bool TV_IsLockedScaleEnabled(TV_struct* c, int64_t id) { return AnyTarget(TVGetInstance(c, id), LockCounts); }

// A mixed set counts as not locked, so the first call locks every target and the next one can
// unlock them. Targets that LockCounts leaves out of the state still receive the new lock.
void TV_LockedScale(TV_struct* c, int64_t id) { SetOnTargets(c, id, SetLock, !TV_AreScalesLocked(c, id, nullptr)); }

bool TV_AreScaleOverviewsLocked(TV_struct* c, int64_t id, bool* differ) {
  return CombinedLock(TVGetInstance(c, id), OverviewCounts, TVGetOverviewLockedState, differ);
}

bool TV_IsLockedOverviewEnabled(TV_struct* c, int64_t id) { return AnyTarget(TVGetInstance(c, id), OverviewCounts); }

// Toggles by the same rule as TV_LockedScale, with the state taken from the targets that show an
// overview.
void TV_LockedOverview(TV_struct* c, int64_t id) {
  SetOnTargets(c, id, SetOverviewLock, !TV_AreScaleOverviewsLocked(c, id, nullptr));
}

bool TV_GetCenteredLabels(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst && inst->centredLabels;
}

void TV_SetCenteredLabels(TV_struct* c, int64_t id, bool flag) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return;
  inst->centredLabels = flag;
  // Runs over the whole grid rather than the targets, because the setting belongs to the instance;
  // the copy in each scale has to match it.
  for (int64_t i = 0; i < TVSubplotCount(inst); ++i) TVSetCenteredLabels(&inst->subplots[i].scale, flag);
  inst->updateFlags |= kGridChanged;
}

// Only records the membership. No range is copied and no update flag raised, so the scales stay as
// they are until another call aligns them.
void TV_SetSubPlotScaleSync(TV_struct* c, int64_t id, int64_t index, int64_t group, int64_t kind) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst || index < 0 || index >= TVSubplotCount(inst)) return;
  inst->subplots[index].syncKind = kind;
  inst->subplots[index].syncGroup = kind == 0 ? 0 : group;
}

// The number argument is handed back unchanged on every path, whether or not a range was copied.
int64_t TV_SyncScale(TV_struct* c, int64_t id, int64_t source, int64_t destination, int64_t kind, int64_t number) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return number;
  const int64_t n = TVSubplotCount(inst);
  if (source < 0 || kind == 1 || source >= n || destination < 0 || destination >= n) return number;
  TVCopyScale(&inst->subplots[destination].scale, &inst->subplots[source].scale, SyncsX(kind), SyncsY(kind));
  inst->updateFlags |= kScaleChanged;
  return number;
}

// Usually one above the largest id in use: ids 3, 0 and 5 give 6. The search for a gap starts only
// when that would pass TV_MAX_SYNC_GROUP.
int64_t TVFirstUnusedSyncId(const TVInstance* inst) {
  const int64_t n = TVSubplotCount(inst);
  int64_t largest = -1;
  bool any = false;
  for (int64_t i = 0; i < n; ++i) {
    if (inst->subplots[i].syncKind == 0) continue;
    // Clamping negative ids to -1 keeps the result at 0 or above: a single id of -7 gives 0.
    largest = std::max(largest, std::max<int64_t>(inst->subplots[i].syncGroup, -1));
    any = true;
  }
  if (!any) return 0;
  if (largest < TV_MAX_SYNC_GROUP) return largest + 1;
  // No id above the largest is left: the least one >= 0 that no subplot holds (one of 0 .. n is free).
  for (int64_t group = 0;; ++group) {
    bool used = false;
    for (int64_t i = 0; i < n && !used; ++i)
      used = inst->subplots[i].syncKind != 0 && inst->subplots[i].syncGroup == group;
    if (!used) return group;
  }
}

int64_t TV_FirstUnusedSubPlotScaleSyncId(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst ? TVFirstUnusedSyncId(inst) : 0;
}

// The targets leave their old groups before a new id is chosen, so those ids no longer count as
// taken by them. Former partners outside the targets keep their group and kind.
void TV_SetScaleSyncForSelection(TV_struct* c, int64_t id, int64_t kind) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i)
    if (targets >> i & 1) inst->subplots[i].syncGroup = 0, inst->subplots[i].syncKind = TV_SYNC_NONE;
  if (kind == 1) return;
  const int64_t group = TVFirstUnusedSyncId(inst);
  int64_t first = -1;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    inst->subplots[i].syncGroup = group;
    inst->subplots[i].syncKind = kind;
    // The lowest target is the reference whose ranges the later ones take. With a single target
    // nothing is copied, so no update flag is raised.
    if (first < 0) {
      first = i;
    } else {
      TVCopyScale(&inst->subplots[i].scale, &inst->subplots[first].scale, SyncsX(kind), SyncsY(kind));
      inst->updateFlags |= kScaleChanged;
    }
  }
}

void TV_SelectScaleSyncGroup(TV_struct* c, int64_t id) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  const int64_t n = inst ? TVSubplotCount(inst) : 0;
  int64_t first = 0;
  while (first < n && !(targets >> first & 1 && inst->subplots[first].syncKind > 1)) ++first;
  // No target belongs to a group, so the selection stays as it was.
  if (first >= n) return;
  const int64_t group = inst->subplots[first].syncGroup;
  int64_t selection = 0;
  // Starts at the first synchronised target, so members at lower indexes stay out. If subplots 1
  // and 3 share its group and 1 is that target, the selection becomes binary 1010.
  for (int64_t i = first; i < n; ++i)
    if (inst->subplots[i].syncGroup == group && inst->subplots[i].syncKind > 1) selection |= int64_t(1) << i;
  inst->selection = selection;
  inst->updateFlags |= TV_UPDATE_REDRAW | TV_UPDATE_FIGURE_CHANGED;
}

int64_t TV_GetScaleSyncForSelection(TV_struct* c, int64_t id, int64_t* state, int64_t* differ) {
  const TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  int64_t kinds = 0, first = 0, diff = 0, count = 0;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    const int64_t k = inst->subplots[i].syncKind;
    // The first target gives the reference for the XOR below: kinds 2 and 4 return 6, with 6 in
    // *differ and 0x0F in *state.
    if (count++ == 0) first = k;
    kinds |= k;
    diff |= k ^ first;
  }
  if (state) *state = count > 1 ? 0x0F : count == 1 && kinds > 1 ? 1 : 0;
  if (differ) *differ = diff;
  return count ? kinds : 1;
}

bool TV_CanSelectScaleSyncGroup(TV_struct* c, int64_t id) {
  return AnyTarget(TVGetInstance(c, id), [](const TVInstance*, const TVSubplot& sp) { return sp.syncKind > 1; });
}

// The factor only chooses the direction: 1.1 and 5 do the same, and exactly 1 zooms out. Any
// selector other than 1 zooms both axes.
void TV_ScaleZoom(TV_struct* c, int64_t id, double factor, double selector) {
  TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  if (!targets) return;
  const int64_t n = TVSubplotCount(inst);
  const bool xOnly = selector == 1;
  for (int64_t i = 0; i < n; ++i) {
    if (!(targets >> i & 1)) continue;
    TVSubplot& sp = inst->subplots[i];
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    TVGetDrawableWindow(&sp.scale, &x0, &x1, &y0, &y1);
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    if (factor > 1) {
      // Passing the centre as both ends describes a point instead of a dragged range, so the zoom
      // is made around that point.
      xOnly ? TVZoomX(&sp.scale, cx, cx) : TVZoomRect(&sp.scale, cx, cx, cy, cy);
    } else {
      xOnly ? TVZoomXOut(&sp.scale, cx) : TVZoomOut(&sp.scale, cx, cy);
    }
    if (sp.syncKind <= 1) continue;
    for (int64_t j = 0; j < n; ++j) {
      TVSubplot& other = inst->subplots[j];
      // Other targets are skipped because they are zoomed on their own turn; copying to them would
      // add this zoom to theirs or be added to by it.
      if (targets >> j & 1 || other.syncKind <= 1 || other.syncGroup != sp.syncGroup) continue;
      // The follower's own kind decides which axes it takes. If several targets share its group,
      // the one with the highest index is copied last and prevails.
      TVCopyScale(&other.scale, &sp.scale, SyncsX(other.syncKind), SyncsY(other.syncKind));
    }
  }
  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_SCALE);
  inst->updateFlags |= kScaleChanged;
}

bool TV_GetCamProperties(TV_struct* c, int64_t id, bool* autoTarget, bool* autoTargetDiffer, bool* autoView,
                         bool* autoViewDiffer, bool* autoUp, bool* autoUpDiffer, bool* perspective,
                         bool* perspectiveDiffer) {
  const TVInstance* inst = TVGetInstance(c, id);
  const uint64_t targets = inst ? Targets(inst) : 0;
  // The flags are kept as both OR and AND: mixed means that some target has the flag and not all
  // do. Without targets, any stays false, so the values and the differ outputs are false although
  // all is still true.
  bool any[4] = {}, all[4] = {true, true, true, true}, threeD = false;
  for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) {
    if (!(targets >> i & 1)) continue;
    const TVScale* s = &inst->subplots[i].scale;
    bool v[4];
    // The order target, view, up, perspective must match the two pointer arrays below, which are
    // indexed by the same k.
    TVCamGet(s, &v[0], &v[1], &v[2], &v[3]);
    for (int k = 0; k < 4; ++k) any[k] |= v[k], all[k] &= v[k];
    threeD |= TVIs3dMode(s);
  }
  bool* values[4] = {autoTarget, autoView, autoUp, perspective};
  bool* differs[4] = {autoTargetDiffer, autoViewDiffer, autoUpDiffer, perspectiveDiffer};
  for (int k = 0; k < 4; ++k) {
    if (values[k]) *values[k] = any[k];
    if (differs[k]) *differs[k] = any[k] && !all[k];
  }
  return threeD;
}

void TV_SetCamAutoTarget(TV_struct* c, int64_t id, bool flag) { SetOnTargets(c, id, TVCamSetAutoTarget, flag); }
void TV_SetCamAutoView(TV_struct* c, int64_t id, bool flag) { SetOnTargets(c, id, TVCamSetAutoView, flag); }
void TV_SetCamAutoUpVector(TV_struct* c, int64_t id, bool flag) { SetOnTargets(c, id, TVCamSetAutoUpVector, flag); }
void TV_SetCamPerspective(TV_struct* c, int64_t id, bool flag) { SetOnTargets(c, id, SetPerspective, flag); }

bool TV_CanSelectAllSubPlots(TV_struct* c, int64_t id) { return TV_HasUIFeature(c, id, TV_FEATURE_SELECT_ALL); }

// Returns 0 as well when the document does not allow the selection, so success does not prove that
// it changed.
int TV_SelectAllSubPlots(TV_struct* c, int64_t id, bool flag) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (!TV_CanSelectAllSubPlots(c, id)) return 0;
  const int64_t n = TVSubplotCount(inst);
  // Four subplots give binary 1111. The test for n > 0 yields an empty selection when the grid has
  // no subplots.
  inst->selection = flag && n > 0 ? int64_t((uint64_t(1) << n) - 1) : 0;
  inst->updateFlags |= TV_UPDATE_REDRAW | TV_UPDATE_FIGURE_CHANGED;
  return 0;
}
