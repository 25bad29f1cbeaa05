// Figure properties kept in hidden variables so that undo and redo cover the GUI state of a figure: the
// layout and per-subplot scale properties (_pl), synchronisation (_ssync), 3-D cameras (_3d) and subplot
// parameters (_ppl); the host's undo and redo.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// Record length of a subplot in _pl: 6, plus 4 with overviews, plus 4 in free layout.
constexpr int64_t TV_PL_BASE = 6;
constexpr int64_t TV_PL_MAX = 2 + 30 * 14;

// Property word of a subplot in _pl.
enum : int64_t {
  TV_PW_LOG_X = 0x1,
  TV_PW_XGRID = 0x20,
  TV_PW_LOG_Y = 0x40,
  TV_PW_DB_Y = 0x80,
  TV_PW_YGRID = 0x800,
  TV_PW_EQUAL = 0x1000,
  TV_PW_BASIC_GRID = 0x2000,
  TV_PW_FULL_GRID = 0x4000,
  TV_PW_NO_FRAME = 0x8000,
  TV_PW_NO_LABEL = 0x10000,
  TV_PW_SELECTED = 0x20000,
  TV_PW_LEGEND = 0x40000,
  TV_PW_NO_MARGIN = 0x80000,
  TV_PW_OPT_400000 = 0x100000,
  TV_PW_OPT_800000 = 0x200000,
  TV_PW_PIXELS = 0x400000,
  TV_PW_OVERVIEW = 0x800000,
  TV_PW_OPT_2000000 = 0x1000000,
};

struct TVInstance;
struct TVScale;
// Columns of a camera row of _3d: subplot index, flags, orthographic, automatic aspect, position (3), target
// (3), up vector (3), zoom, aspect (3).
constexpr int64_t TV_3D_COLUMNS = 17;

// The property word of subplot i as _pl holds it.
int64_t TVPropertyWord(const TVInstance* inst, int64_t i);
// The grid options a property word describes (grid kind from the basic and full grid bits).
int64_t TVGridOptionsOfWord(int64_t word);
// A subplot's camera as a row of _3d, and back: finite values, flags 0 to 31 and positive zoom and aspects
// (the index cell is not checked); an invalid row changes nothing and gives false. The 3-D view is recomputed.
void TVGetCameraRow(const TVScale* s, int64_t index, double cells[TV_3D_COLUMNS]);
bool TVCameraRowValid(const double cells[TV_3D_COLUMNS]);
bool TVSetCameraRow(TVScale* s, const double cells[TV_3D_COLUMNS]);

// Writes _pl, _ssync and _3d of the instance into its current frame. Memory errors leave a value unchanged.
void TVSaveCurrentFigureProps(TV_struct* ctx, int64_t id);
// Rebuilds the figure state from the hidden variables of the current frame. A malformed value is ignored
// (the state it describes stays as it was); 0, or the code of a failure to read _ssync.
int RestoreFigureProps(TV_struct* ctx, int64_t id);
// Step the variable store back or forward and bring the figure with it; always 0.
int TV_Undo(TV_struct** handle, int64_t id);
int TV_Redo(TV_struct** handle, int64_t id);
bool TV_CanUndo(TV_struct* ctx, int64_t id);
bool TV_CanRedo(TV_struct* ctx, int64_t id);
