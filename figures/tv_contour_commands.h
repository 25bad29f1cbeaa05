// The contour commands of the language (contour, contour3): level lines of a matrix sampled on a regular
// grid, one polyline element per line, appended to an open display list. Arguments and results follow the
// curve commands (tv_curve_commands.h): nothing is committed before every check and room test has passed.
//
// contour(z [, rect [, levels [, style]]]): rect = [xmin, xmax, ymin, ymax] (empty, or a degenerate range:
// x from 1 to columns, y from 1 to rows); levels empty (7), a count (at most 100), two equal values (that one
// level) or the level values in order; level k takes style k modulo the style count. Row i of z lies at
// y = ymin + i (ymax - ymin) / (rows - 1), column j at x = xmin + j (xmax - xmin) / (columns - 1).
//
// A line keeps the higher values on its right. With the fill flag in a level's style the lines are closed
// clockwise along the grid border into polygons around the region above the level; with a style argument in
// 2-D a background rectangle is added for the highest filled level below the data, and all the elements of
// the command are reordered by decreasing enclosed area, so painting in list order shows nested bands.
//
// NaN nodes count as below every level; a node equal to a level counts as below it. A crossing on an edge
// with a NaN end lies at the middle of the edge. The visited marks (one byte per node) live in the engine's
// free temporary storage (3 when it is too small); traced points in the list's free room (10001 when a line
// does not fit, so that the runtime grows the memory and runs the command again).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

struct TVCommandTarget;

// The worker of both commands; is3d appends kind-15 elements whose z values all equal their level.
int TVXF_Contour(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool is3d);
