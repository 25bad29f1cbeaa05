// Generated arrays: magic squares, coordinate grids, linearly and logarithmically spaced rows and the
// integer histogram. Arguments are the top values (the first deepest); the results replace them (several
// outputs: the first on top). A failure leaves every value where it was.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

int MS_magic(ZIAContext* ctx);  // (n)
// Fills the n-by-n matrix starting at first (row r, column c at r * n + c) with the magic square of order n.
void Magic(double* first, int64_t n);
// Selector 0 ndgrid (x1, ..., xk), 1 meshgrid (x[, y]).
int MS_ndgrid(ZIAContext* ctx, int64_t nIn, int64_t nOut, int selector);
// Selector 0 linspace, 1 logspace: (a, b[, n]).
int MS_linspace(ZIAContext* ctx, int64_t nIn, int selector);
// Extension row inthist (x, n): how often each value 0 .. n-1 occurs in an integer, char or logical array.
int XF_inthist(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

void ZIABindGridRoutines();
