// Reshaping, permutation of dimensions, and the conversions between subscripts and linear indices. All rest
// on the one element order: the second subscript varies fastest, then the first, then the third, fourth ...
// Arrays of every class and the collections with dimensions (lists as 1-by-n, structures as 1-by-1) take
// part. Arguments are the top values (the first deepest); the result replaces them, and a failure for lack
// of room (1, 3) leaves every value where it was.
#pragma once
#include <cstdint>
#include "engine/zia_collection.h"

// reshape with selector = input count (1 to 17): (x), (x, size vector) or (x, d1, ..., dk) with one [] size
// inferred; squeeze with selector -1. reshape keeps the element order and changes only the dimensions;
// squeeze keeps each element at its subscripts along the dimensions it keeps.
int MS_reshape(ZIAContext* ctx, int64_t selector);
// (x, order): permute (inverse 0) or ipermute (inverse 1).
int MS_permute(ZIAContext* ctx, int inverse);
// (size, s1, ..., sk): linear indices of the subscripts.
int MS_sub2ind(ZIAContext* ctx, int64_t nIn);
// (size, indices): nOut subscript arrays, the first (rows) on top.
int MS_ind2sub(ZIAContext* ctx, int64_t nOut);

// Dimension i of the result is dimension perm[i] (0-based) of the array; dimensions beyond nPerm keep
// their place.
struct ZIAPermutation {
  int64_t nPerm;
  int64_t perm[ZIA_MAX_DIMS];
};
// Permutes the array on top (any class, both planes of a complex one), replacing it; an empty array stays.
int ZIAPermuteTop(ZIAContext* ctx, const void* permutation);
