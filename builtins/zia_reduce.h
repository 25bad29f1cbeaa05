// Reductions along one dimension (sum, prod, the statistics, any, all), extrema and running operations.
// Each routine takes its arguments from the top of the stack (first argument deepest) and leaves its
// results in their place; 0 or an error code back. A routine that fails for lack of room changes nothing.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// Statistics of a double array along a dimension, by selector: 's' sum, 'p' prod, 'm' mean, 'd' median,
// 'v' var, 't' std, 'M' moment, 'e' skewness, 'k' kurtosis. Arguments: (x[, dim]); var and std
// (x[, flag[, dim]]); moment (x, order[, dim]).
int MS_sumprod(ZIAContext* ctx, int selector, int64_t nIn);

// any (selector 0) and all (1) of a double, integer, char or logical array: (x[, dim]); a logical result.
int MS_allany(ZIAContext* ctx, int selector, int64_t nIn);

// min (selector 0) and max (1): (x) with the positions as a second output, (a, b) element by element, or
// (x, [], dim).
int MS_minmax(ZIAContext* ctx, int selector, int64_t nIn, int64_t nOut);

// cumsum (0), cumprod (1), cummax (2), cummin (3) in place: (x[, dim][, direction]) with the direction
// "f..." (forward, also the empty string) or "r..." (reverse). Single, integer, char and logical arrays
// are converted to double first.
int MS_cumsumprod(ZIAContext* ctx, int selector, int64_t nIn);

// sum (mean: the mean) of a real double array read where it lies (n dimensions, at least one element), along
// its first dimension longer than 1: the result pushed as MS_sumprod with one input pushes it.
int ZIASumOfArray(ZIAContext* ctx, bool mean, const double* re, int64_t nDims, const int64_t* dims);

// max (or min) of a real double array read where it lies, as MS_minmax with one input and one output pushes it.
int ZIAExtremumOfArray(ZIAContext* ctx, bool max, const double* re, int64_t nDims, const int64_t* dims);

// cumsum in place of a real double array of at most 16 dimensions, along its first dimension longer than 1.
void ZIACumsumInPlace(double* re, int64_t nDims, const int64_t* dims);


void ZIABindReductionRoutines();
