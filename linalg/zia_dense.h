// Small dense products on the engine's own storage (row-major, real), shared by the matrix-equation solvers.
#pragma once
#include <cstdint>
#include "linalg/zia_planes.h"

// dst (r x c) = scale * op(a) * op(b), op(a) r x k and op(b) k x c; a transposed operand is read as stored
// k x r (c x k). dst must not overlap a or b.
inline void DenseProduct(double* dst, const double* a, bool aT, const double* b, bool bT, int64_t r, int64_t k,
                         int64_t c, double scale = 1) {
  for (int64_t i = 0; i < r; ++i)
    for (int64_t j = 0; j < c; ++j) {
      double s = 0;
      for (int64_t l = 0; l < k; ++l)
        s += zia_planes::At(a, aT ? l * r + i : i * k + l) * zia_planes::At(b, bT ? j * k + l : l * c + j);
      zia_planes::Put(dst, i * c + j, scale * s);
    }
}
