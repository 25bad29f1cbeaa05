// Minimisation over a vector of unknowns by a derivative-free simplex search on a function value of the
// language: each evaluation ends the row's entry, and the row is called again with the function's value on top
// (input count -2). All its state lies on the stack above its arguments.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// One row for five functions, chosen by the row's parameter letter, each giving [x, fval, converged]:
//   'm' fminsearch(fun, x0[, options, p1, ...])          minimises fun(x, p1, ...)
//   's' fsolve(fun, x0[, options, p1, ...])              minimises sum(f.^2); fval the residual with 2 outputs,
//                                                        converged also needs small residuals
//   'l' lsqnonlin(fun, x0[, options, p1, ...])           minimises sum(f.^2); fval the residual with 2 outputs
//   'c' lsqcurvefit(fun, x0, xdata, ydata[, options, ...]) minimises sum((fun(x, xdata, ...) - ydata).^2)
//   'o' fmincon(fun, x0, A, b, Aeq, beq, lb, ub)         minimises fun(x) plus a quadratic penalty on the
//                                                        violated linear constraints and bounds, its weight
//                                                        tripled every iteration; a nonlinear constraint
//                                                        argument fails with 1000
// Options TolX (at least 2^-26), MaxIter and MaxFunEvals (200 per unknown), Display. x is real with x0's
// shape. 47 for an x0 that is no plain double matrix, 9 for a NaN cost or for a limit reached with fewer than
// three outputs (which give the best vertex and converged false), 12 for an unknown parameter letter.
int XF_FMinSearch(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows of this file to the engine table.
void ZIABindSimplexSearchRows();
