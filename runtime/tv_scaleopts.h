// Scale and grid options, limit and overview locks, scale synchronisation, zoom and camera of the target
// subplots of an instance, for the host's menus, the GUI commands and
// the key shortcuts. The targets are subplot 0 of a 1 x 1 grid, whatever the selection, and otherwise the
// selected subplots; with nothing selected the setters change nothing and open no undo frame. Every operation
// does nothing (the queries answer 0 and false) for a nonexistent instance.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

struct TVInstance;

// Undo-frame reasons of these operations.
constexpr int64_t TV_UNDO_SCALE = 3;
constexpr int64_t TV_UNDO_GRID = 4;

// common: AND of the targets' kind words; enabled: OR of their changeable kind masks (the figure-option bits
// 0x1F80000 only when the document allows figure options); differ: the kind bits on which they disagree.
// Every output may be null.
void TV_GetScaleOptions(TV_struct* ctx, int64_t id, int64_t* common, int64_t* enabled, int64_t* differ);
// Each target's kind becomes (value AND mask AND changeable) OR (kind AND NOT (mask AND changeable)); when the
// value asks for both forms of a logarithmic axis (0x1 and 0x8, or 0x2 and 0x10) the one the target already
// has is dropped, so the other takes effect. Then an undo frame (3) and update flags 0x102.
void TV_SetScaleOptions(TV_struct* ctx, int64_t id, int64_t mask, int64_t value);
// common: AND of the targets' option words, enabled: OR of their enabled masks, differ: the bits on which
// they disagree. Every output may be null.
void TV_GetGridOptions(TV_struct* ctx, int64_t id, int64_t* common, int64_t* enabled, int64_t* differ);
// An undo frame (4), then the option bits of mask set to value on every target, the figure properties saved
// and update flags 9 (redraw, menu states stale); no rebuild.
void TV_SetGridOptions(TV_struct* ctx, int64_t id, int64_t mask, int64_t value);
// Whether the limits are locked: AND over the initialised targets that have a draw handler (every initialised
// target of a plain script), false when there is none; *differ (may be null) when they disagree.
bool TV_AreScalesLocked(TV_struct* ctx, int64_t id, bool* differ);
// Unlocks every target when TV_AreScalesLocked holds, else locks every target; an undo frame (3) and update
// flags 0x102.
void TV_LockedScale(TV_struct* ctx, int64_t id);
// Some target is initialised and has a draw handler (any initialised target of a plain script).
bool TV_IsLockedScaleEnabled(TV_struct* ctx, int64_t id);
// The same AND over the targets that show an overview, with their overview locks.
bool TV_AreScaleOverviewsLocked(TV_struct* ctx, int64_t id, bool* differ);
// Some target shows an overview.
bool TV_IsLockedOverviewEnabled(TV_struct* ctx, int64_t id);
// Toggles the overview locks like TV_LockedScale; an undo frame (3) and update flags 0x102.
void TV_LockedOverview(TV_struct* ctx, int64_t id);

// Whether axis labels are centred; setting it changes every subplot in use (update flags 9, no undo frame).
bool TV_GetCenteredLabels(TV_struct* ctx, int64_t id);
void TV_SetCenteredLabels(TV_struct* ctx, int64_t id, bool flag);

// Synchronisation kinds of a subplot: 1 none, 2 x, 4 y, 8 x and y.
// Stores kind and group (0 when kind is 0) of the subplot at index; nothing outside the grid.
void TV_SetSubPlotScaleSync(TV_struct* ctx, int64_t id, int64_t index, int64_t group, int64_t kind);
// Copies the source's x (kind 2 or 8) and/or y (kind 4 or 8) range to the destination when the source index is
// not negative, the kind is not 1 and both indexes lie in the grid (update flags 0x102). Returns number.
int64_t TV_SyncScale(TV_struct* ctx, int64_t id, int64_t source, int64_t destination, int64_t kind, int64_t number);
// 1 + the largest group id of the subplots whose kind is not 0 (negative ids count as -1); 0 with no subplot.
// From a largest id of TV_MAX_SYNC_GROUP up, the least id >= 0 that none of them holds.
int64_t TVFirstUnusedSyncId(const TVInstance* inst);
int64_t TV_FirstUnusedSubPlotScaleSyncId(TV_struct* ctx, int64_t id);
// Kind 1 takes the targets out of their groups; another kind puts them in a new group, the later targets
// taking the first one's ranges. No undo frame.
void TV_SetScaleSyncForSelection(TV_struct* ctx, int64_t id, int64_t kind);
// The selection becomes the group of the first synchronised target, from that subplot on (update flags 0x101).
void TV_SelectScaleSyncGroup(TV_struct* ctx, int64_t id);
// OR of the targets' kinds (1 without target); *state: 1 for one synchronised target, 0x0F for several targets,
// else 0; *differ: kind bits on which the targets disagree. Outputs may be null.
int64_t TV_GetScaleSyncForSelection(TV_struct* ctx, int64_t id, int64_t* state, int64_t* differ);
bool TV_CanSelectScaleSyncGroup(TV_struct* ctx, int64_t id);

// Zooms every target by 2 around the centre of its drawable window: in for factor > 1, out otherwise; x only
// when selector is 1. Synchronised subplots outside the targets follow. An undo frame (3), update flags 0x102.
void TV_ScaleZoom(TV_struct* ctx, int64_t id, double factor, double selector);

// Camera flags ORed over the targets, each with a flag set when the targets disagree (every pointer may be
// null); true when some target is in 3-D mode.
bool TV_GetCamProperties(TV_struct* ctx, int64_t id, bool* autoTarget, bool* autoTargetDiffer, bool* autoView,
                         bool* autoViewDiffer, bool* autoUp, bool* autoUpDiffer, bool* perspective,
                         bool* perspectiveDiffer);
// Set on every target, then an undo frame (3) and update flags 0x102.
void TV_SetCamAutoTarget(TV_struct* ctx, int64_t id, bool flag);
void TV_SetCamAutoView(TV_struct* ctx, int64_t id, bool flag);
void TV_SetCamAutoUpVector(TV_struct* ctx, int64_t id, bool flag);
void TV_SetCamPerspective(TV_struct* ctx, int64_t id, bool flag);

// When the document allows it: every subplot selected (flag) or none, update flags 0x101. 0; 10043 without
// the instance.
int TV_SelectAllSubPlots(TV_struct* ctx, int64_t id, bool flag);
bool TV_CanSelectAllSubPlots(TV_struct* ctx, int64_t id);
