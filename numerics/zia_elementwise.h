// The element-wise rows' common handling of their operands: gathering (double arrays, scalars expanded, equal
// sizes), the argument a result is written into, and the loops that write it.
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/zia_args.h"
#include "engine/zia_context.h"
#include "engine/zia_convert.h"
#include "engine/zia_value.h"

// The operands of an element-wise row, operand k (in argument order) at depth n - 1 - k.
struct Operands {
  int64_t n = 0;
  int64_t nDims = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS] = {};
  int64_t count = 0;
  double* re[3] = {};
  double* im[3] = {};
  uint8_t nonScalar[3] = {};
  // Element i of argument k, scalars expanded.
  double Re(int64_t k, int64_t i) const { return re[k][nonScalar[k] ? i : 0]; }
};

// Gathers the n (at most 3) operands on top; any class other than double arrays gives 47.
int ReadOperands(ZIAContext* ctx, int64_t n, Operands* o);

// The argument a result is written into: the first when it is non-scalar or all are scalars, else the first
// non-scalar one.
int64_t TargetArgument(const Operands& o);

// Keeps only argument `target` of the n on top, as a real array.
int KeepArgument(ZIAContext* ctx, int64_t n, int64_t target);

// Pushes fresh real arrays of the common shape, the first result on top; on failure nothing stays.
int PushResults(ZIAContext* ctx, const Operands& o, int64_t nResults, double** results);

// True when an element of the first n operands has a nonzero imaginary part (a complex array whose imaginary
// parts are all zero holds real values).
bool HasImaginaryPart(const Operands& o);
bool AnyNonzero(const double* values, int64_t count);

// Error 48 ("ZIA:complex") with the message "<function>: unsupported complex argument": a real-valued kernel
// never answers for the real part of a complex argument.
int RefuseComplex(ZIAContext* ctx, const char* function);

// The one argument of a one-argument real function, transformed in place; the result is real. A complex
// argument is refused in the function's name.
template <typename F>
int MapInPlace(ZIAContext* ctx, const char* function, F f) {
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &re, &im) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
  if (im && AnyNonzero(im, count)) return RefuseComplex(ctx, function);
  for (int64_t i = 0; i < count; ++i) re[i] = f(re[i]);
  return ZIA_RealPart(ctx);
}

// A function of n arguments written into the target argument's array. f(out, args) answers a success flag
// (false stops with 9) or an error code (nonzero stops with it). A complex argument is refused in the
// function's name.
template <typename F>
int MapIntoArgument(ZIAContext* ctx, const char* function, int64_t n, F f) {
  Operands o;
  if (int code = ReadOperands(ctx, n, &o)) return code;
  if (HasImaginaryPart(o)) return RefuseComplex(ctx, function);
  const int64_t target = TargetArgument(o);
  double* out = o.re[target];
  double args[3];
  for (int64_t i = 0; i < o.count; ++i) {
    for (int64_t k = 0; k < n; ++k) args[k] = o.Re(k, i);
    const auto answer = f(&out[o.nonScalar[target] ? i : 0], args);
    if constexpr (std::is_same_v<decltype(answer), const bool>) {
      if (!answer) return ZIA_ERR_NO_CONVERGENCE;
    } else {
      if (answer) return int(answer);
    }
  }
  return KeepArgument(ctx, n, target);
}
