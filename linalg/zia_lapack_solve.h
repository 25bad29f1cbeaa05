// Left and right division through LAPACK (rows of the runtime's standard table, conventions of
// linalg/zia_lapack.h). A real scalar divisor multiplies the dividend in place by its reciprocal; a complex or
// single-precision scalar divisor goes to "ldivide" / "rdivide"; a square divisor gives an LU solve, any other
// a minimum-norm least-squares solution (singular values up to max(m, n) * eps times the largest count as 0).
// A real divisor never becomes complex: a complex dividend is solved as two real blocks of right-hand sides.
// An exactly singular square divisor gives a real result of +Inf.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// A\B: X with A*X = B. Rows of B must equal rows of A (20) unless B is empty; an empty operand gives [].
int XF_L_MLDivide(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// B/A: X with X*A = B. Columns of B must equal columns of A (20) unless B is empty; an empty operand gives [].
int XF_L_MRDivide(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
