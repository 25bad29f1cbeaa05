// Walking an array along one dimension in the element order of the language: dimension 2 (index 1)
// varies fastest, then dimension 1 (index 0), then 3, 4, ... A line is the elements that differ only in
// the chosen subscript; consecutive elements of a line lie `stride` elements apart, and the array is
// `nOuter` blocks of `length` x `stride` elements one after another.
#pragma once
#include <cstdint>

struct ZIAAlongDim {
  int64_t nOuter;  // blocks
  int64_t stride;  // elements between neighbours of one line
  int64_t length;  // elements of one line
};

// *ioDim is 0-based; a negative one becomes the first dimension of size >= 2, or 0 when there is none.
// A dimension at or beyond the last has length 1 and a stride of the element count.
inline ZIAAlongDim ZIAArrayAlongDim(int64_t nDims, const int64_t* dims, int64_t* ioDim) {
  if (*ioDim < 0) {
    *ioDim = 0;
    for (int64_t i = 0; i < nDims; ++i) {
      if (dims[i] >= 2) {
        *ioDim = i;
        break;
      }
    }
  }
  const int64_t d = *ioDim;
  auto faster = [&](int64_t i) { return d == 1 ? false : d == 0 ? i == 1 : i < d; };
  ZIAAlongDim r{1, 1, d < nDims ? dims[d] : 1};
  for (int64_t i = 0; i < nDims; ++i) {
    if (i == d) continue;
    if (faster(i)) r.stride *= dims[i];
    else r.nOuter *= dims[i];
  }
  return r;
}
