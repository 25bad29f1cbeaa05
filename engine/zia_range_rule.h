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

// (stop - start + step) / step, the number of steps from start to stop and one, also where stop - start
// overflows (-1e308:1e308:1e308 has 3 elements).
inline double ZIARangeQuotient(double start, double stop, double step) {
  const double q = (stop - start + step) / step;
  if (std::isfinite(q) || step == 0 || !std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step))
    return q;
  return (stop / step - start / step) + 1;
}

// Elements of start:step:stop (floating, real), fixed once from a tolerant quotient. A zero step gives
// no element, or 110 towards a larger stop (as does any count beyond 2^63); NaN gives no element. A start
// already past the stop in the step's direction gives no element: the tolerance only lets a range that
// reaches its stop keep its last element, it never admits the start alone.
inline int ZIARangeCount(double start, double stop, double step, int64_t* outCount) {
  constexpr double kTwo63 = 0x1p63;
  if (step > 0 ? start > stop : step < 0 && start < stop) {
    *outCount = 0;
    return ZIA_OK;
  }
  const double quotient = ZIARangeQuotient(start, stop, step);
  if (quotient > kTwo63) return ZIA_ERR_OBJ_TOO_LARGE;
  const double m = std::floor(quotient * kZIARangeCountTolerance);
  *outCount = !(m >= 1) ? 0 : m >= kTwo63 ? INT64_MAX : int64_t(m);
  return ZIA_OK;
}

// Point k (from 0) of start, start + step, ...: the product k*step rounded, then the sum rounded (no fused
// multiply-add), in single arithmetic for a single range; the start itself for k = 0 (so -0 stays -0). A
// product beyond the largest double is worked at half scale, which rounds alike, so that a point between
// ends whose difference overflows stays finite.
inline double ZIARangePoint(double start, double step, int64_t k, bool single = false) {
  if (k == 0) return start;
  if (single) {
    const float product = float(k) * float(step);
    return double(float(start) + product);
  }
  const double product = double(k) * step;
  if (!std::isinf(product) || std::isinf(step)) return start + product;
  return 2 * (0.5 * start + double(k) * (0.5 * step));
}

// The last of the n elements of start:step:stop: start + (n-1)*step as any point, the stop where that
// reaches or passes the stop, rounded to an integer where the start and the step are integers (so 1:0.3/0.1
// ends at 3, not at the stop 2.9999999999999996). One element is the start.
inline double ZIARangeLastElement(double start, double stop, double step, int64_t n, bool single = false) {
  if (n <= 1) return start;
  double last = ZIARangePoint(start, step, n - 1, single);
  if (step > 0 ? last >= stop : last <= stop) last = stop;
  const auto whole = [](double x) { return std::isfinite(x) && x == std::floor(x); };
  return whole(start) && whole(step) ? std::round(last) : last;
}

// True when point k of the complex range start:step:stop lies no farther than the stop along the step:
// the projection of stop - point on the step is not negative. The count is the first k for which it fails.
inline bool ZIAComplexRangeAhead(double startRe, double startIm, double stopRe, double stopIm, double stepRe,
                                 double stepIm, int64_t k) {
  const double re = ZIARangePoint(startRe, stepRe, k), im = ZIARangePoint(startIm, stepIm, k);
  return stepRe * (stopRe - re) + stepIm * (stopIm - im) >= 0;
}

// A complex range whose start and step have no imaginary part (zero of either sign) is the real range of the
// real parts: the stop's imaginary part is ignored.
inline bool ZIARangeIsReal(double startIm, double stepIm) { return startIm == 0 && stepIm == 0; }

// Whether point k of a complex range exists: start == stop is the one point, a zero step otherwise never
// ends (108), and else the points lie ahead of the stop (ZIAComplexRangeAhead).
inline int ZIAComplexRangeHas(double startRe, double startIm, double stopRe, double stopIm, double stepRe,
                              double stepIm, int64_t k, bool* outHas) {
  if (startRe == stopRe && startIm == stopIm) {
    *outHas = k == 0;
    return ZIA_OK;
  }
  if (stepRe == 0 && stepIm == 0) return ZIA_ERR_BAD_ARG;
  *outHas = ZIAComplexRangeAhead(startRe, startIm, stopRe, stopIm, stepRe, stepIm, k);
  return ZIA_OK;
}

// A real range's elements, the one rule of the range built-in, for loops of every kind and every class:
// element k (from 0) of n is ZIARangePoint, the first is the start itself and the last is
// ZIARangeLastElement. Never a sum of steps.
struct ZIARangeElements {
  double start = 0, step = 1, last = 0;
  int64_t n = 0;
  bool single = false;

  ZIARangeElements() = default;
  ZIARangeElements(double start, double stop, double step, int64_t n, bool single = false)
      : start(start), step(step), last(ZIARangeLastElement(start, stop, step, n, single)), n(n), single(single) {}

  double operator[](int64_t k) const { return k == n - 1 && k > 0 ? last : ZIARangePoint(start, step, k, single); }
};
