// The 3-D scene commands of the language (plotpoly, mesh, surf, lightangle, material, sensor3) as workers on
// an open display list, with the conventions of the curve commands (tv_curve_commands.h): arguments from the
// engine stack, the first deepest; nothing is written, and neither the list, its position nor the limits
// change, unless every check and room test has passed; on success the arguments are removed. Every element is
// counted exactly against the capacity (the subplot start too when the list is empty) before anything is
// written. plot3 and line3 are TVXF_Plot and TVXF_Line in 3-D.
//
// plotpoly(x, y, z, [c,] ind [, kind] [, style] [, id]): one polygons element over the m points (x, y, z).
// ind is "strip", "fan" or a matrix whose rows are polygons of 1-based vertex numbers (no column, or 3 or
// more); kind is letters of "f", "b", "*" ("*" alone means all three, none means "f"); style is a structure
// (named plot options become one), last or right after the kind text; the id follows at the 7th position (8th
// with c). c gives one colour-map value per vertex (m values), red, green and blue per vertex (3m values: an
// m-by-3 matrix by columns, anything else as stored), or one colour for all (3 values, also a 1-by-3 row when
// m is 3; or 1 value).
//
// mesh and surf: (z) or (x, y, z), then [c] [, kind] [, style] [, id]: the quadrilaterals of the grid of z,
// vertex (r, c) numbered r cols + c, at x = c + 1, y = r + 1 without x and y; x and y are both matrices of
// z's size or both vectors (x one value per column, y one per row). c: empty (none), one value, a 1x1x3
// colour, z's size (values) or z's size by 3 (red, green and blue pages). kind letters "f" and "b" (default
// both). A grid of fewer than two rows or columns appends nothing. mesh outlines in the element's style; surf
// fills with the colour data or the colour map, or with the style's fill colour when it has one.
//
// lightangle(az, el [, colour]): one lights element, light k at azimuth az(k) and elevation el(k) (radians);
// colour is one row for every light or one row per light, values in 0 .. 1 (white without it).
// material(v): ambient [, diffuse [, specular [, exponent [, colour mix]]]] for the polygons that follow.
// sensor3(shape, params, id) or (shape1, params1, shape2, params2, id): invisible drag sensors, "s..." a
// sphere about the centre params (3 values), "p..." a plane spanned by params (6 values); one sensor answers
// to both buttons, two split them (plain drag, then drag with Shift).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"

int TVXF_PlotPoly(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
int TVXF_Mesh(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target, bool surf);
int TVXF_LightAngle(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
int TVXF_Material(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
int TVXF_Sensor3(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);
