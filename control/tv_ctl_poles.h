// Root plots and root moving: plotroots draws the roots of polynomials as markers, movezero moves one root of a
// real polynomial (or a conjugate pair) and gives back the new coefficients, for drag handlers of root plots.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"

// plotroots(p[, style[, id]]): per row of p, a polynomial element (45 real, 46 complex) and a kind-1 element
// of its roots, with the row's style (no line, "x" markers over the target's draw style or the initial record).
// Rows with fewer than two columns draw nothing. 10001 when a row's elements and the root finder's work do not
// fit.
int TVXF_PlotRoots(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);

// Appends the roots element of a polynomial of degree d (coefficients from a non-zero leading one; cIm null for
// a real polynomial): a copy of the coefficients goes after the element and the root finder's work to the end
// of the list, so the caller has checked that 2d+13, 2d+2 and the work fit.
int TVPlotAddRoots(double* list, int64_t capacity, int64_t* position, const double* cRe, const double* cIm,
                   int64_t d, double id, double nb, const TVStyle_struct* style, TVScale* scale);

// Doubles the root finder needs at the end of the list for a degree-d polynomial.
int64_t TVRootsWorkDoubles(int64_t d, bool complex);

// movezero(p, rOld, rNew): row of the standard runtime table.
int XF_MoveZero(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
