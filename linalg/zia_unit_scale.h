// Exact power-of-two scaling of a matrix towards unit size before an iterative kernel runs on it, and back
// after. The kernels square elements and compare against absolute sizes; a matrix whose largest element lies
// far from 1 (past 2^+-100) would overflow, underflow or meet those sizes out of proportion. Scaling by a
// power of two changes no digit (but for elements that fall below the normal range, which are negligible
// beside the largest), so the scaled kernel answers s*A as s times its answer for A.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/zia_base.h"

// The exponent e for which 2^-e times the count elements at re (and im, when not null) has its largest
// magnitude in [1, 2); 0 when that magnitude already lies in [2^-100, 2^100], is 0 or is not finite.
inline int ZIAUnitScaleExponent(const double* re, const double* im, int64_t count) {
  double largest = 0;
  for (int64_t k = 0; k < count; ++k) {
    const double a = std::fabs(ZIALoadDouble(re + k)), b = im ? std::fabs(ZIALoadDouble(im + k)) : 0;
    largest = a > largest ? a : largest;
    largest = b > largest ? b : largest;
  }
  if (!(largest >= 0x1p-100 && largest <= 0x1p100) && largest > 0 && std::isfinite(largest))
    return std::ilogb(largest);
  return 0;
}

// Multiplies the count elements at p by 2^e (nothing for e = 0 or a null p).
inline void ZIAScaleByPowerOfTwo(double* p, int64_t count, int e) {
  if (e == 0 || !p) return;
  for (int64_t k = 0; k < count; ++k) ZIAStoreDouble(p + k, std::scalbn(ZIALoadDouble(p + k), e));
}
