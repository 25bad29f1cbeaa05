// Helpers shared by the control-design rows (internal to the library).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "engine/zia_errors.h"
#include "engine/zia_value.h"
#include "linalg/zia_planes.h"

namespace zia_control {

// A numerator of higher degree than its denominator.
inline int ThrowNoncausal(ZIAContext* ctx) {
  static constexpr char kId[] = "ZIA:incompSize", kMessage[] = "Noncausal transfer function";
  return ZIA_ThrowError(ctx, kId, sizeof kId - 1, kMessage, sizeof kMessage - 1);
}

// Scratch of nWords doubles in the free part of the data stack, valid until the next push.
inline int Scratch(ZIAContext* ctx, int64_t nWords, double** out) {
  void* p = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, nWords > 0 ? nWords : 1, &p)) return code;
  *out = static_cast<double*>(p);
  return ZIA_OK;
}

// p (j coefficients) := p * (u z + v), j + 1 coefficients, in place.
inline void MultiplyLinear(double* p, int64_t j, double u, double v) {
  using zia_planes::At;
  using zia_planes::Put;
  if (j == 0) return;
  Put(p, j, v * At(p, j - 1));
  for (int64_t i = j - 1; i >= 1; --i) Put(p, i, u * At(p, i) + v * At(p, i - 1));
  Put(p, 0, u * At(p, 0));
}

// Counts what a row pushes above its inputs, so that a failure can take it off again and leave the inputs
// as they were.
struct Pushed {
  ZIAContext* ctx;
  int64_t count = 0;
  // Pushes a rows x cols real matrix (0 x 0 when either is 0) and hands out its data.
  int Matrix(int64_t rows, int64_t cols, double** out) {
    double* re = nullptr;
    if (int code = rows > 0 && cols > 0 ? ZIA_PushMatrix(ctx, rows, cols, &re, nullptr) : ZIA_PushEmptyArray(ctx))
      return code;
    ++count;
    if (out) *out = re;
    return ZIA_OK;
  }
  // Takes the pushed values off and answers code.
  int Fail(int code) {
    if (count > 0) ZIA_RemoveObjects(ctx, 0, count);
    count = 0;
    return code;
  }
  // Keeps the top nKeep results and removes the other pushed values and the nIn inputs under them.
  int Finish(int64_t nKeep, int64_t nIn) { return ZIA_RemoveObjects(ctx, nKeep, count - nKeep + nIn); }
};

}  // namespace zia_control
