/*
 * Sorts arrays in place by Shell sort: doubles, complex pairs, integers, or an index ordered
 * through a comparison callback. The sorts share one generator of gaps and positions and differ in
 * the insertion step they hand to it. Since gapped insertion does not keep equal elements in
 * order, some variants settle ties by a companion array or by the original index. The comparison
 * functions at the end plug into ShellSortFn, and the userData passed along must be of the kind
 * the chosen function casts it to.
 */
#include "engine/zia_shellsort.h"

#include <cmath>
#include <cstring>

#include "engine/zia_modulus.h"
#include "engine/zia_value.h"

namespace {

// Calls insert(i, gap) for every position of every pass: gaps h, h/3, ..., 1 with h the largest of
// 1, 4, 13, 40, ... below n.
template <typename Insert>
inline void Passes(int64_t n, Insert insert) {
  if (n < 2) return;
  // For n = 20, h grows 1, 4, 13 and stops because 40 is too large. Integer division then gives
  // back 13, 4, 1 and finally 0, which ends the loop. The last pass with gap 1 is a plain
  // insertion sort and completes the order.
  int64_t h = 1;
  while (3 * h + 1 < n) h = 3 * h + 1;
  for (; h >= 1; h /= 3)
    for (int64_t i = h; i < n; ++i) insert(i, h);
}

// Whether x goes before t: t is larger (smaller when descending), or t is NaN and x is not.
template <bool Descending>
inline bool NumberBefore(double x, double t) {
  const bool larger = Descending ? x > t : t > x;
  // NaN goes last in both directions. Equal values are not "before" each other, which stops the
  // shifting.
  return larger || (t != t && x == x);
}

// Holds x aside, shifts the elements it precedes up by one gap, then drops x into the hole. n
// counts elements, and s is the distance between neighbours.
template <bool Descending>
void Sort1(double* v, int64_t n, int64_t s) {
  Passes(n, [=](int64_t i, int64_t g) {
    const double x = v[i * s];
    int64_t j = i;
    for (; j >= g; j -= g) {
      const double t = v[(j - g) * s];
      if (!NumberBefore<Descending>(x, t)) break;
      v[j * s] = t;
    }
    v[j * s] = x;
  });
}

template <bool Descending>
void Sort2(double* v, double* c, int64_t n, int64_t s) {
  Passes(n, [=](int64_t i, int64_t g) {
    const double x = v[i * s], cx = c[i * s];
    const bool xNaN = x != x;
    int64_t j = i;
    for (; j >= g; j -= g) {
      const double t = v[(j - g) * s], ct = c[(j - g) * s];
      // Two NaNs count as a tie; plain equality would be false for them and leave their companions
      // unordered.
      const bool tie = t == x || (xNaN && t != t);
      // Ties are ordered by ascending companion, also in a descending sort. If the companions are
      // the original positions, the sort is stable.
      if (!NumberBefore<Descending>(x, t) && !(tie && ct > cx)) break;
      v[j * s] = t;
      c[j * s] = ct;
    }
    v[j * s] = x;
    c[j * s] = cx;
  });
}

// Order of complex values x and t by modulus (compared without overflow), then |real part|, then imaginary
// part. Every comparison with a NaN is false, so a NaN part neither passes nor is passed.
template <bool Descending>
inline int OrderCplx(double xr, double xi, double tr, double ti) {  // 1: x before t, 0: equal keys, -1 otherwise
  // a is the value that must be larger for x to go first: t when ascending, x when descending.
  // Ascending with x = 3 and t = 3+4i compares 25 with 9 and returns 1.
  const double ar = Descending ? xr : tr, ai = Descending ? xi : ti;
  const double br = Descending ? tr : xr, bi = Descending ? ti : xi;
  double ma, mb;
  ZIASquaredModuli(ar, ai, br, bi, &ma, &mb);
  if (ma > mb) return 1;
  if (ma == mb) {
    // 3+4i and 5 have equal moduli, so the larger |real part| decides and 3+4i comes first when
    // ascending. 3+4i and -3+4i have equal keys.
    if (std::fabs(ar) > std::fabs(br)) return 1;
    if (std::fabs(ar) == std::fabs(br)) {
      if (ai > bi) return 1;
      if (ai == bi) return 0;
    }
  }
  return -1;
}

template <bool Descending>
void SortCplx(double* re, double* im, double* c, int64_t n, int64_t s) {
  Passes(n, [=](int64_t i, int64_t g) {
    const double xr = re[i * s], xi = im[i * s];
    // The companion is optional. That of an inserted element is cut to a whole number and written
    // back so, even if the element does not move: 2.7 becomes 2.
    const double cx = c ? std::trunc(c[i * s]) : 0;
    int64_t j = i;
    for (; j >= g; j -= g) {
      const int64_t at = (j - g) * s;
      const int order = OrderCplx<Descending>(xr, xi, re[at], im[at]);
      // A negative order, which includes the NaN cases, ends the shift; equal keys shift only past
      // a larger companion.
      if (order < 0 || (order == 0 && !(c && c[at] > cx))) break;
      re[j * s] = re[at];
      im[j * s] = im[at];
      if (c) c[j * s] = c[at];
    }
    re[j * s] = xr;
    im[j * s] = xi;
    if (c) c[j * s] = cx;
  });
}

template <typename T>
inline T Load(const void* data, int64_t i) {
  T v;
  // Copying the bytes avoids any demand on the alignment of data.
  std::memcpy(&v, static_cast<const unsigned char*>(data) + i * int64_t(sizeof(T)), sizeof(T));
  return v;
}

template <typename T>
int64_t CompareTyped(int64_t i, int64_t j, void* userData) {
  const auto* d = static_cast<const CompareFnData*>(userData);
  const T a = Load<T>(d->data, i * d->stride), b = Load<T>(d->data, j * d->stride);
  // Explicit comparisons are used because a difference could overflow for 64-bit values and wrap
  // for unsigned ones.
  return a < b ? -1 : a > b ? 1 : 0;
}

// Code units of the char array at depth: its count and first unit.
const uint16_t* CharUnitsAt(ZIAContext* ctx, int64_t depth, int64_t* outCount) {
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  *outCount = ZIAArrCount(payload);
  return static_cast<const uint16_t*>(ZIAArrData(payload));
}

}  // namespace

void ShellSort1(double* values, int64_t n, int64_t stride, bool descending) {
  // The direction becomes a template argument here, so it is not tested again for each comparison.
  if (descending) Sort1<true>(values, n, stride);
  else Sort1<false>(values, n, stride);
}

void ShellSort2(double* values, double* companion, int64_t n, int64_t stride, bool descending) {
  if (descending) Sort2<true>(values, companion, n, stride);
  else Sort2<false>(values, companion, n, stride);
}

void ShellSortCplx(double* re, double* im, double* companion, int64_t n, int64_t stride, bool descending) {
  if (stride <= 0) return;
  if (descending) SortCplx<true>(re, im, companion, n, stride);
  else SortCplx<false>(re, im, companion, n, stride);
}

// Leaves the data alone and fills index with zero-based positions in sorted order. compare
// receives original positions, not places in index.
void ShellSortFn(int64_t n, ZIACompareFn compare, int64_t* index, void* userData, bool descending) {
  for (int64_t k = 0; k < n; ++k) index[k] = k;
  Passes(n, [=](int64_t i, int64_t g) {
    const int64_t x = index[i];
    int64_t j = i;
    for (; j >= g; j -= g) {
      const int64_t t = index[j - g];
      int64_t r = compare(x, t, userData);
      if (descending) r = -r;
      // Equal items keep their original order in both directions, because only the comparison
      // result is negated and not the index test.
      if (!(r < 0 || (r == 0 && x < t))) break;
      index[j] = t;
    }
    index[j] = x;
  });
}

void ShellSortInt1(int64_t* values, int64_t n) {
  Passes(n, [=](int64_t i, int64_t g) {
    const int64_t x = values[i];
    int64_t j = i;
    for (; j >= g && values[j - g] > x; j -= g) values[j] = values[j - g];
    values[j] = x;
  });
}

// Sorts ascending by key only. Companions travel with their keys but do not break ties, so the
// order among equal keys is not defined.
void ShellSortInt2(int64_t* keys, int64_t* companion, int64_t n) {
  Passes(n, [=](int64_t i, int64_t g) {
    const int64_t x = keys[i], cx = companion[i];
    int64_t j = i;
    for (; j >= g && keys[j - g] > x; j -= g) {
      keys[j] = keys[j - g];
      companion[j] = companion[j - g];
    }
    keys[j] = x;
    companion[j] = cx;
  });
}

// Ascending only, with no rule for ties. The values must not contain NaN, which would stop the
// shifting since every comparison with it is false.
void ShellSort2i(double* values, int64_t* companion, int64_t n, int64_t stride) {
  const int64_t s = stride;
  Passes(n, [=](int64_t i, int64_t g) {
    const double x = values[i * s];
    const int64_t cx = companion[i * s];
    int64_t j = i;
    for (; j >= g && values[(j - g) * s] > x; j -= g) {
      values[j * s] = values[(j - g) * s];
      companion[j * s] = companion[(j - g) * s];
    }
    values[j * s] = x;
    companion[j * s] = cx;
  });
}

int64_t CompareUInt8Fn(int64_t i, int64_t j, void* u) { return CompareTyped<uint8_t>(i, j, u); }
int64_t CompareInt8Fn(int64_t i, int64_t j, void* u) { return CompareTyped<int8_t>(i, j, u); }
int64_t CompareUInt16Fn(int64_t i, int64_t j, void* u) { return CompareTyped<uint16_t>(i, j, u); }
int64_t CompareInt16Fn(int64_t i, int64_t j, void* u) { return CompareTyped<int16_t>(i, j, u); }
int64_t CompareUInt32Fn(int64_t i, int64_t j, void* u) { return CompareTyped<uint32_t>(i, j, u); }
int64_t CompareInt32Fn(int64_t i, int64_t j, void* u) { return CompareTyped<int32_t>(i, j, u); }
int64_t CompareUInt64Fn(int64_t i, int64_t j, void* u) { return CompareTyped<uint64_t>(i, j, u); }
int64_t CompareInt64Fn(int64_t i, int64_t j, void* u) { return CompareTyped<int64_t>(i, j, u); }

int64_t CompareSingleFn(int64_t i, int64_t j, void* userData) {
  const auto* d = static_cast<const CompareFnData*>(userData);
  const float ar = Load<float>(d->data, i * d->stride), br = Load<float>(d->data, j * d->stride);
  float ai = 0, bi = 0;
  if (d->imag) ai = Load<float>(d->imag, i * d->stride), bi = Load<float>(d->imag, j * d->stride);
  const bool aNaN = ar != ar || ai != ai, bNaN = br != br || bi != bi;
  if (aNaN || bNaN) {
    if (aNaN && bNaN) return 0;
    // ShellSortFn negates results when descending, so the sign is flipped here in advance to keep
    // NaN last. d->ascending must therefore agree with the direction given to the sort.
    const int64_t nanLast = d->ascending ? 1 : -1;
    return aNaN ? nanLast : -nanLast;
  }
  float ka = ar, kb = br;
  if (d->imag) {
    // Complex values are compared by modulus, then |real part|, then imaginary part; real values
    // go straight to the last line.
    if (int order = ZIAModulusOrder(ar, ai, br, bi)) return order;
    const float ra = std::fabs(ar), rb = std::fabs(br);
    if (ra != rb) return ra < rb ? -1 : 1;
    ka = ai, kb = bi;
  }
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Compares the strings at stack depths i + 1 and j + 1, with the sign reversed: "abc" against
// "abd" gives 1. ShellSortFn without descending therefore lists the largest string first.
int64_t CompareStrFn(int64_t i, int64_t j, void* userData) {
  auto* ctx = static_cast<ZIAContext*>(userData);
  int64_t na = 0, nb = 0;
  const uint16_t* a = CharUnitsAt(ctx, i + 1, &na);
  const uint16_t* b = CharUnitsAt(ctx, j + 1, &nb);
  const int64_t n = na < nb ? na : nb;
  for (int64_t k = 0; k < n; ++k) {
    const uint16_t ua = Load<uint16_t>(a, k), ub = Load<uint16_t>(b, k);
    if (ua != ub) return ua < ub ? 1 : -1;
  }
  // When one string is a prefix of the other, the shorter counts as smaller, so "ab" against "abc"
  // also gives 1.
  return na == nb ? 0 : na < nb ? 1 : -1;
}

ZIACompareFn ZIAIntegerCompareFn(int64_t elementType) {
  switch (elementType) {
    case ZIA_ELEM_INT8: return CompareInt8Fn;
    case ZIA_ELEM_UINT8: return CompareUInt8Fn;
    case ZIA_ELEM_INT16: return CompareInt16Fn;
    case ZIA_ELEM_UINT16: return CompareUInt16Fn;
    case ZIA_ELEM_INT32: return CompareInt32Fn;
    case ZIA_ELEM_UINT32: return CompareUInt32Fn;
    case ZIA_ELEM_INT64: return CompareInt64Fn;
    // Any type not listed is compared as uint64, so callers must pass an integer element type.
    default: return CompareUInt64Fn;
  }
}
