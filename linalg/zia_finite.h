// Infinite and NaN elements in matrix arguments, and the NaN results the matrix built-ins give for them; complex
// matrices whose imaginary parts are all zero. A
// factorization, an iteration or a solve on such a matrix has no meaningful finite result (a NaN singular
// value fails every `s > tol` test, a NaN beside a 2 x 2 block fails the test that keeps it), so the built-ins
// decide before they call a kernel.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/zia_base.h"
#include "engine/zia_value.h"

// True when one of the count elements at re (and at im, when not null) is infinite or NaN.
inline bool ZIAHasNonFinite(const double* re, const double* im, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    if (!std::isfinite(ZIALoadDouble(re + k)) || (im && !std::isfinite(ZIALoadDouble(im + k)))) return true;
  }
  return false;
}

// The plain double matrix at depth has an infinite or NaN element (false for any other value).
inline bool ZIAMatrixHasNonFinite(ZIAContext* ctx, int64_t depth) {
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  return ZIA_GetMatrix(ctx, depth, &m, &n, &re, &im) == ZIA_OK && ZIAHasNonFinite(re, im, m * n);
}

// True when none of the count imaginary parts at im is nonzero (also for a null im). The matrix built-ins answer
// a complex matrix of this kind as they answer its real part, as a complex value: complex arithmetic on its
// zero parts would turn an infinity's product with them into NaN where the real answer has none.
inline bool ZIAImagAllZero(const double* im, int64_t count) {
  for (int64_t k = 0; im && k < count; ++k)
    if (ZIALoadDouble(im + k) != 0) return false;
  return true;
}

// Sets count doubles to NaN.
inline void ZIAFillNaN(double* p, int64_t count) {
  for (int64_t k = 0; k < count; ++k) ZIAStoreDouble(p + k, std::numeric_limits<double>::quiet_NaN());
}

// Pushes a real rows x cols matrix of NaN (only its diagonal NaN, zeros elsewhere, when diagonal is set).
inline int ZIAPushNaNMatrix(ZIAContext* ctx, int64_t rows, int64_t cols, bool diagonal = false) {
  if (int code = ZIAPushZeros(ctx, rows, cols, false)) return code;
  double* re = nullptr;
  ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr);
  if (!diagonal) {
    ZIAFillNaN(re, rows * cols);
    return ZIA_OK;
  }
  for (int64_t k = 0; k < rows && k < cols; ++k)
    ZIAStoreDouble(re + k * cols + k, std::numeric_limits<double>::quiet_NaN());
  return ZIA_OK;
}

// The outputs of a built-in whose argument is not finite: nOut real NaN matrices of the given sizes (the first
// output first) replace the nIn arguments. diagonal[k] makes output k NaN on its diagonal only.
struct ZIANaNOutput {
  int64_t rows, cols;
  bool diagonal = false;
};
inline int ZIAReplaceByNaN(ZIAContext* ctx, int64_t nIn, const ZIANaNOutput* outputs, int64_t nOut) {
  for (int64_t k = nOut - 1; k >= 0; --k) {
    if (int code = ZIAPushNaNMatrix(ctx, outputs[k].rows, outputs[k].cols, outputs[k].diagonal)) {
      ZIA_RemoveObjects(ctx, 0, nOut - 1 - k);
      return code;
    }
  }
  return ZIA_RemoveObjects(ctx, nOut, nIn);
}
