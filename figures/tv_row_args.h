// Room counts, argument reading and the finish of a call that the command rows share.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/zia_value.h"

// Room counts saturate instead of wrapping: a count that does not fit int64 never fits a list either.
constexpr int64_t TV_ROOM_HUGE = INT64_MAX / 4;
inline int64_t TVRoomAdd(int64_t a, int64_t b) { return std::min(a + b, TV_ROOM_HUGE); }
inline int64_t TVRoomMul(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) || r > TV_ROOM_HUGE ? TV_ROOM_HUGE : r;
}

// An element id given as a number: truncated toward zero; NaN, infinities and what no int64 holds are
// "no id" (-1).
inline int64_t TVElementId(double id) {
  const double whole = std::trunc(id);
  return whole > -9.2e18 && whole < 9.2e18 ? int64_t(whole) : -1;
}

// A double matrix argument (the real part is used).
struct TVMatrixArg {
  int64_t rows = 0, cols = 0;
  const double* re = nullptr;
  int64_t Count() const { return rows * cols; }
};

// ZIA_GetMatrix's code.
inline int TVGetMatrixArg(ZIAContext* ctx, int64_t depth, TVMatrixArg* m) {
  double* re = nullptr;
  double* im = nullptr;
  if (int code = ZIA_GetMatrix(ctx, depth, &m->rows, &m->cols, &re, &im)) return code;
  m->re = re;
  return 0;
}

// Removes the n arguments below the `pushed` results; a statement shows an empty result when nothing was
// pushed.
inline int TVFinishRow(ZIAContext* ctx, int64_t n, int64_t nOut, int64_t pushed) {
  if (nOut < 0 && pushed == 0) {
    if (int code = ZIA_PushVoid(ctx)) return code;
    pushed = 1;
  }
  return ZIA_RemoveObjects(ctx, pushed, n);
}
