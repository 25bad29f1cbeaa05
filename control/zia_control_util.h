// Helpers shared by the control-design rows (internal to the library).
#pragma once
#include <cmath>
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

// The leading columns of a rows x cols row-major matrix that are zero in every row (cols when all are zero).
inline int64_t ZeroLeadingColumns(const double* p, int64_t rows, int64_t cols) {
  int64_t k = 0;
  for (; k < cols; ++k)
    for (int64_t i = 0; i < rows; ++i)
      if (zia_planes::At(p, i * cols + k) != 0) return k;
  return k;
}

// A transfer function of numerator rows over denominator rows with its leading zero coefficients dropped: the
// denominators' leading columns that are zero in every row, then the numerators' while they have more columns
// than the denominators (a numerator keeps its zeros up to the denominator's degree). The columns from the
// first kept one on, rows apart by the original widths.
struct TrimmedTF {
  int64_t numSkip = 0, denSkip = 0;  // columns dropped
  int64_t m = -1, n = -1;            // degrees left
};
// False for an all-zero denominator (of at least one row and column).
inline bool TrimLeadingZeros(const double* num, int64_t numRows, int64_t numCols, const double* den, int64_t denRows,
                             int64_t denCols, TrimmedTF* t) {
  t->denSkip = denRows > 0 ? ZeroLeadingColumns(den, denRows, denCols) : 0;
  if (denRows > 0 && denCols > 0 && t->denSkip == denCols) return false;
  t->n = denCols - t->denSkip - 1;
  const int64_t zeros = numRows > 0 ? ZeroLeadingColumns(num, numRows, numCols) : 0;
  const int64_t excess = numCols - (t->n + 1);
  t->numSkip = excess > 0 ? (zeros < excess ? zeros : excess) : 0;
  t->m = numCols - t->numSkip - 1;
  return true;
}

// Copies rows x cols of a matrix whose rows are stride apart into a dense block.
inline void CopyColumns(const double* from, int64_t stride, int64_t rows, int64_t cols, double* to) {
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t k = 0; k < cols; ++k) zia_planes::Put(to, i * cols + k, zia_planes::At(from, i * stride + k));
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

// ---- The system's own scale ---------------------------------------------------------------------------------
// Thresholds in the control commands are relative: a model is brought to unit frequency by s = 2^e s', which
// multiplies each coefficient by a power of two and so changes nothing but the exponents; results are scaled
// back the same way. A model and its copy scaled in time by a power of two then give the same answers exactly.

// e with 2^e near the geometric mean of the magnitudes of p's roots off the origin (p of degree n, highest
// coefficient first); 0 when p has none or its coefficients are not finite.
inline int FrequencyExponent(const double* p, int64_t n) {
  using zia_planes::At;
  int64_t lead = 0;
  while (lead < n && At(p, lead) == 0) ++lead;
  int64_t last = n;
  while (last > lead && At(p, last) == 0) --last;
  if (last == lead) return 0;
  const double a = std::fabs(At(p, lead)), b = std::fabs(At(p, last));
  if (!std::isfinite(a) || !std::isfinite(b)) return 0;
  const double e = std::round((std::log2(b) - std::log2(a)) / double(last - lead));
  return e > 900 ? 900 : e < -900 ? -900 : int(e);
}

// out := p(2^e s) / 2^(e * shift) for p of degree deg: coefficient k (highest first) times 2^(e(deg - k - shift)).
// A transfer function num/den keeps its value at 2^e s when both are scaled with the denominator's degree as
// shift. out may be p.
inline void ScaleFrequency(const double* p, int64_t deg, int e, int64_t shift, double* out) {
  using zia_planes::At;
  using zia_planes::Put;
  for (int64_t k = 0; k <= deg; ++k) Put(out, k, std::ldexp(At(p, k), int(e * (deg - k - shift))));
}

}  // namespace zia_control
