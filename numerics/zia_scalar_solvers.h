// Scalar solvers on a function value of the language: each evaluation ends the row's entry, and the row is
// called again with the function's value on top (input count -2). Their whole state is one real row on the
// stack above their arguments.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Row "fzero" (fun, x0[, options, p1, ...]): a zero of fun(x, p1, ...) from a starting point (the bracket is
// widened until the sign changes) or in an interval [lower, upper], by bisection, secant and inverse
// quadratic steps. Options TolX (raised to at least 2^-52) and Display (trace on fd 2). 21 for an x0 of other
// than 1 or 2 elements or a non-scalar option, 108 for x0(1) > x0(2), 9 for a non-finite value of fun, an
// interval without a sign change or a bracket end that is no longer finite.
int XF_FZero(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Row "fminbnd" (fun, x0[, options, p1, ...]) -> [x, fval, converged]: a local minimum of fun from a starting
// point (a bracket is sought first) or in an interval, by golden section and parabolic interpolation.
// Options TolX (at least 2^-26), MaxIter (500), MaxFunEvals (1000), Display. Reaching a limit fails with 9
// unless three outputs are asked for, which give the best point so far and converged false.
int XF_FMin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows of this file to the engine table.
void ZIABindScalarSolverRows();
