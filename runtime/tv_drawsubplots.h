// Painting an instance's figure: the window background, one rendered segment per subplot, the rubber band
// and the selection frames; the queries of a display list's segments and the scratch memory the plot-block
// area lends.
#pragma once
#include <cstdint>

#include "render/tv_plot_callbacks.h"
#include "runtime/tv_context.h"

// Draws the segment of the instance's display list that starts at *index (a subplot-start element) and
// leaves *index after it; then the rubber band while a gesture shows one. The list is the committed one or,
// while the instance is the write target with a subplot attached, the part written so far (scratch is then
// the rest of the open list's capacity). False without a callbacks record, instance, list or segment start at
// *index, changing nothing; otherwise true when the list goes on after the segment.
bool TVDrawPlot(TV_struct* ctx, int64_t id, int64_t* index, bool contentOff, const TVPlotCallbacks* callbacks,
                void* user);
// Releases the instance's display list.
void TVClearPlot(TV_struct* ctx, int64_t id);
// Index of segment n of the committed list (n < 0: the element after the last subplot start, 0 when there is
// none). Leading elements before the first subplot start form segment 0. False without a list, or when
// segment n does not start inside it.
bool TVPlotOffset(TV_struct* ctx, int64_t id, int64_t n, int64_t* index);
// Paints the figure with the context's callbacks: the window background over the union of the subplots'
// windows (with background), every segment, the selection frames and the rubber band while it is visible;
// then clears the instance's redraw flag (the mouse layer clears the band when it ends). Nothing for an
// instance that does not exist.
void TV_DrawSubPlots(TV_struct* ctx, int64_t id, bool background);
// The selection frame of subplot i (moved by the drag offset while selected subplots are dragged) and, in
// free layout, its four corner handles.
void TVDrawSelectionRects(TV_struct* ctx, int64_t id, int64_t i);
// The largest free plot block as scratch, valid until the next display-list change (null and 0 when there is
// none). While a list is open it is never that list's block and the area is not compacted.
void TV_GetTmpMemPlot(TV_struct* ctx, void** address, int64_t* size);
