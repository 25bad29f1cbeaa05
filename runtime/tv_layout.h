// Subplot layout of an instance: the grid and the free layout with springs, the drawing area and the preferred
// figure size, the selection of subplots and the single-subplot queries.
#pragma once
#include "runtime/tv_instance.h"

// Spring values of a subplot in free layout: left margin, width, right margin, top margin (next to areaY0),
// height, bottom margin (next to areaY1). 1 is rigid, 0 takes up the whole change of size.
enum : int { TV_SPRING_LEFT, TV_SPRING_WIDTH, TV_SPRING_RIGHT, TV_SPRING_TOP, TV_SPRING_HEIGHT, TV_SPRING_BOTTOM };
constexpr double TV_SPRINGS_FIXED[6] = {1, 1, 0, 1, 1, 0};
constexpr double TV_SPRINGS_PROPORTIONAL[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};

// New edges of a window segment after its area grew by dL: near margin a, extent m, far margin f with
// stiffnesses p, q, r; out the new distances of the near and far edges from the new reference edge. Always
// finite for finite lengths and dL, whatever the stiffnesses.
void TVSpringEdges(double a, double m, double f, double p, double q, double r, double dL, double* outNear,
                   double* outFar);

// New drawing area after a resize: free-layout windows follow their springs; every window is recomputed and
// update flag 4 set. Nothing for a nonexistent instance or a non-finite area.
void TV_SetDrawingArea(TV_struct** handle, int64_t id, double x0, double x1, double y0, double y1);
// The document's figure size: in free layout the windows are re-derived as if laid out in a width x height
// area that was then resized to the current one; the size is kept as the preferred size.
void TVSetSublotSize(TV_struct* ctx, int64_t id, double width, double height);
// True and the preferred size when both are positive; false and 1 x 1 otherwise.
bool TV_GetPreferredFigSize(TV_struct* ctx, int64_t id, double* width, double* height);
// Every subplot's scale measures its character size again.
void TV_UpdateCharSize(TV_struct* ctx, int64_t id);
// Changes the grid to rows x cols (each at least 1; shrunk to the instance's capacity, the larger of the two
// first), keeping subplots in place or compacting the selection. 0, or 10043 without the instance.
int TVSetSubPlotArray(TV_struct* ctx, int64_t id, int64_t rows, int64_t cols);
// True in free layout; fixed when every subplot has rigid left, width, top and height springs, proportional
// when every value is 0.5 (either may be null).
bool TV_AreSubPlotsFree(TV_struct* ctx, int64_t id, bool* fixed, bool* proportional);
// The instance exists, its user interface allows choosing figures and the document declares a figure.
bool TV_AreSubPlotLayoutCmdEnabled(TV_struct* ctx, int64_t id);
// Every subplot loses its figure and draw handler; scales reset with their grid options.
void TV_RemoveSubPlots(TV_struct* ctx, int64_t id);
// The subplot at row, col, or with a negative row or column the single selected one (subplot 0 of a 1 x 1
// grid): its index, or -1.
int64_t TVSubplotIndex(const TVInstance* inst, int64_t row, int64_t col);
// Figure offset of that subplot; -2 without the instance, -1 when there is no such subplot.
int64_t TV_GetSubPlot(TV_struct* ctx, int64_t id, int64_t row, int64_t col);
// The name of that subplot's figure declaration (length in *outLength when not null), or null.
const char* TV_GetSubPlotName(TV_struct* ctx, int64_t id, int64_t row, int64_t col, int64_t* outLength);
// The index of the single selected subplot (0 for a 1 x 1 grid), else -1.
int64_t TV_GetSelectedSubPlot(TV_struct* ctx, int64_t id);
// Free layout only: the selected subplots move, in their order, to the end of the list (drawn on top); the
// index at `subplot`, when given, follows the subplot it named.
void TVBringSelSubPlotsToFront(TV_struct* ctx, int64_t id, int64_t* subplot);
// The first mouse handler after the figure record comes before the next figure. False for a negative offset or
// an instance without records.
bool TVIsFigureInteractive(TV_struct* ctx, int64_t id, int64_t figure);
// The instance's records declare at least one figure.
bool TVHasFigure(TV_struct* ctx, int64_t id);
// A restored instance's grid is usable: rows x cols between 1 and 30 (the window formulas divide by both).
// 0, or 600.
int TVCheckRestoredLayout(const TVInstance* inst);
