// Host operations on the subplot layout that open an undo frame and end in a rebuild or a save.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// A new rows x cols grid, then a rebuild; the rebuild's code, 10043 without the instance.
int TV_SetSubPlotArray(TV_struct** handle, int64_t id, int64_t rows, int64_t cols);
// Free layout with the fixed or the proportional springs; the windows stay.
void TV_MakeSubPlotsFree(TV_struct* ctx, int64_t id, bool fixed);
// The user's choice of a figure (offset) for the selection (in free layout with nothing selected, for a new
// subplot added on subplot 0's window moved by one layout-grid step), or with a negative offset the removal
// (free layout) or emptying (grid) of the selected subplots; 0, 10043 or the assignment's code.
int TV_SetSubPlot(TV_struct** handle, int64_t id, int64_t figure);
