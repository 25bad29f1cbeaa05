// The counting rule a range follows wherever it is made: the range built-in and a for loop over
// start:step:stop count the elements of a floating range alike. Their operands are unified as elsewhere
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
