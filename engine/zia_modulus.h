// Squared moduli of two complex values for comparing them, safe at both ends of the floating-point range.
// |z|² overflows once a part passes √max (about 1.3e154 in double, 1.8e19 in single) and underflows below
// √min, so values out there compared by x² + y² come out equal (both Inf, or both 0) or NaN-like.
#pragma once
#include <cmath>
#include <type_traits>

// Parts inside [2^-kHigh, 2^kHigh] square without overflow or underflow; outside, both values are scaled.
template <typename T>
struct ZIAModulusRange {
  static constexpr int kHigh = std::is_same_v<T, float> ? 60 : 500;
};

// The squared moduli of a and b, both multiplied by the same power of two when a part lies outside the safe
// range (so the larger of the four parts is near 1). Powers of two scale exactly: inside the range the
// results are exactly ar² + ai² and br² + bi², and outside they order as those would with unbounded
// exponents (a part more than 2^-500 below the largest adds nothing to either sum). The scale comes from the
// finite parts: an infinite part gives Inf for its own value only, a NaN part NaN.
template <typename T>
inline void ZIASquaredModuli(T ar, T ai, T br, T bi, T* outA, T* outB) {
  constexpr int kHigh = ZIAModulusRange<T>::kHigh;
  auto size = [](T v) { return std::isfinite(v) ? std::fabs(v) : T(0); };
  const T big = std::fmax(std::fmax(size(ar), size(ai)), std::fmax(size(br), size(bi)));
  if (big > std::ldexp(T(1), kHigh) || (big != 0 && big < std::ldexp(T(1), -kHigh))) {
    const int e = std::ilogb(big);
    ar = std::scalbn(ar, -e), ai = std::scalbn(ai, -e), br = std::scalbn(br, -e), bi = std::scalbn(bi, -e);
  }
  *outA = ar * ar + ai * ai;
  *outB = br * br + bi * bi;
}

// -1, 0 or 1 as |a| is smaller than, equal to or larger than |b|; 0 when a part is NaN.
template <typename T>
inline int ZIAModulusOrder(T ar, T ai, T br, T bi) {
  T ma, mb;
  ZIASquaredModuli(ar, ai, br, bi, &ma, &mb);
  return ma < mb ? -1 : ma > mb ? 1 : 0;
}
