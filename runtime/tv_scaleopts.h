// Scale options, grid options and limit locks of the target subplots of an instance, for the host's menus and
// the key shortcuts. The targets are subplot 0 of a 1 x 1 grid, whatever the selection, and otherwise the
// selected subplots; with nothing selected the setters change nothing and open no undo frame. Every operation
// does nothing (the queries answer 0 and false) for a nonexistent instance.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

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
