// Rows of the standard runtime table through which documents set up and query their figure layout: the
// figures of the grid, scale properties and cameras, synchronisation, free-layout positions and springs, the
// figure size, subplot parameters, overviews, clearing and remaking. Their parameter is the runtime's
// TVFnUserData (the engine's client data). Sizes and positions in grid units are pixels divided by the host's
// layout grid steps; matrices describing every subplot have one row per subplot in index order.
#pragma once
#include "engine/zia_registry.h"

// subplots(text) / text = subplots: figure names of the grid, tabs between columns, line ends between rows.
int XF_SubPlots(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// subplotprops(props, cameras) / [props, cameras] = subplotprops: n x 5 or n x 9 property rows (word, locked
// limits, overview) and m x 17 camera rows.
int XF_SubPlotProps(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// subplotsync(m): n x 2 rows of kind code (1 x, 2 y, 3 both) and group id.
int XF_SubPlotSync(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// subplotpos(m): n x 4 free-layout windows (x0, x1, y0, y1) in grid units from the area's left and top edges.
int XF_SubPlotPos(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// subplotsize([w h]) in grid units or subplotsize(w, h) in pixels; the size of the drawing area.
int XF_SubPlotSize(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// subplotspring(m): n x 6 free-layout springs.
int XF_SubPlotSpring(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// subplotparam(list) / list = subplotparam: the subplot parameters.
int XF_SubPlotParam(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// scalesync(numbers, kind): the subplots (1-based) share a new synchronisation group of kind "x", "y", "xy".
int XF_ScaleSync(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// scaleoverview(rect, which): the overview rectangle of the subplot graphics commands write to.
int XF_ScaleOverview(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// clf: a 1 x 1 grid without figure and an empty list; top-level code only.
int XF_Clf(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// redraw: the subplots are made again; top-level code only.
int XF_Redraw(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
