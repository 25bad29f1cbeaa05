// The rule a real range follows wherever it is made: the range built-in and a for loop over start:step:stop
// count its elements alike and give each element the same value. Their operands are unified as elsewhere
// (ZIA_UnifyTypes: double wins, then single, then the widest integer).
#pragma once
#include <cmath>
#include <cstdint>
#include <bit>
#include "engine/zia_base.h"

// 1 + 1000 ulp(1): a quotient that falls a little short of an integer through rounding still counts it.
inline const double kZIARangeCountTolerance = std::bit_cast<double>(uint64_t(0x3FF00000000003E8));

// Elements of start:step:stop (floating, real), fixed once from a tolerant quotient. A zero step gives
// no element, or 110 towards a larger stop (as does any count beyond 2^63); NaN gives no element.
inline int ZIARangeCount(double start, double stop, double step, int64_t* outCount) {
  constexpr double kTwo63 = 0x1p63;
  const double quotient = (stop - start + step) / step;
  if (quotient > kTwo63) return ZIA_ERR_OBJ_TOO_LARGE;
  const double m = std::floor(quotient * kZIARangeCountTolerance);
  *outCount = !(m >= 1) ? 0 : m >= kTwo63 ? INT64_MAX : int64_t(m);
  return ZIA_OK;
}

// The last of the n elements of start:step:stop. It is the stop itself when the range reaches it to within
// the counting tolerance (the quotient of the count lies within it of n) or when start + (n-1)*step passes
// it by rounding; otherwise start + (n-1)*step, rounded once. One element is the start.
inline double ZIARangeLastElement(double start, double stop, double step, int64_t n) {
  if (n <= 1) return start;
  const double last = std::fma(double(n - 1), step, start);
  const double quotient = (stop - start + step) / step;
  const bool reached = quotient <= double(n) * kZIARangeCountTolerance;
  const bool passed = step > 0 ? last > stop : last < stop;
  return reached || passed ? stop : last;
}

// Point k (from 0) of start, start + step, ...: start + k*step rounded once (a fused multiply-add), and the
// start itself for k = 0 (so -0 stays -0).
inline double ZIARangePoint(double start, double step, int64_t k) {
  return k == 0 ? start : std::fma(double(k), step, start);
}

// True when point k of the complex range start:step:stop lies no farther than the stop along the step:
// the projection of stop - point on the step is not negative. The count is the first k for which it fails.
inline bool ZIAComplexRangeAhead(double startRe, double startIm, double stopRe, double stopIm, double stepRe,
                                 double stepIm, int64_t k) {
  const double re = ZIARangePoint(startRe, stepRe, k), im = ZIARangePoint(startIm, stepIm, k);
  return stepRe * (stopRe - re) + stepIm * (stopIm - im) >= 0;
}

// A real range's elements, each computed from the start with one rounding, never by accumulating the step:
// element k (from 0) of n is start + k*step rounded once (a fused multiply-add), the first is the start
// itself (so -0 stays -0) and the last is ZIARangeLastElement.
struct ZIARangeElements {
  double start = 0, step = 1, last = 0;
  int64_t n = 0;

  ZIARangeElements() = default;
  ZIARangeElements(double start, double stop, double step, int64_t n)
      : start(start), step(step), last(ZIARangeLastElement(start, stop, step, n)), n(n) {}

  double operator[](int64_t k) const { return k == n - 1 && k > 0 ? last : ZIARangePoint(start, step, k); }
};
