// Search, counting and vector products: find, nnz, cov, trace, cross, dot and diff. Arguments are the top
// values (the first deepest); the results replace them (several outputs: the first on top). A failure
// leaves every value where it was.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// (x[, n[, direction]]): positions of the nonzero elements in storage order, at most n of them ("first"
// or "last" ones); with two or three outputs rows, columns and values.
int MS_find(ZIAContext* ctx, int64_t nIn, int64_t nOut);
int MS_nnz(ZIAContext* ctx);                  // (x): nonzero elements, NaN included
int MS_cov(ZIAContext* ctx, int64_t nIn);    // (x[, flag]): covariance of the columns
int MS_trace(ZIAContext* ctx);                // (x): sum of the main diagonal
int MS_cross(ZIAContext* ctx, int64_t nIn);  // (a, b[, dim])
int MS_dot(ZIAContext* ctx, int64_t nIn);    // (a, b[, dim]): sum of conj(a) .* b along the dimension
int MS_diff(ZIAContext* ctx, int64_t nIn);   // (x[, order[, dim]])

void ZIABindSearchRoutines();
