// linprog: dense linear programs, minimise c*x subject to A*x <= b and optional bounds on x.
#pragma once
#include "engine/zia_context.h"

// x = linprog(c, A, b[, lb[, ub]]) as an extension row: x is an n x 1 column; NaN in every element when no
// point is feasible, +Inf (-Inf for variables with only an upper bound) when the objective is unbounded.
int XF_linprog(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the row above to its place in the engine's extension table.
void ZIABindLinProgRoutines();
