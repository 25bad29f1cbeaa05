/*
 * Gathers the stacked operands of an element-wise function into argument order, tests them for
 * nonzero imaginary parts, and leaves results either in one operand's own array or in newly pushed
 * ones. The gathered pointers refer to the operands' storage, so KeepArgument comes last, after
 * the kernel has read every element.
 */
#include "numerics/zia_elementwise.h"

#include <cstdio>

#include "engine/zia_errors.h"

int ReadOperands(ZIAContext* ctx, int64_t n, Operands* o) {
  o->n = n;
  double* re[3] = {};
  double* im[3] = {};
  uint8_t nonScalar[3] = {};
  const int code = ZIA_GetScalarFunArgs(ctx, n, &o->nDims, o->dims, &o->count, re, im, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nonScalar);
  if (code == ZIA_ERR_WRONG_TYPE) return ZIA_ERR_WRONG_ARG_TYPE;
  if (code) return code;
  // The gathered arrays are indexed by stack depth, top first; with n = 3, argument 0 comes from
  // slot 2.
  for (int64_t k = 0; k < n; ++k) {
    o->re[k] = re[n - 1 - k];
    o->im[k] = im[n - 1 - k];
    o->nonScalar[k] = nonScalar[n - 1 - k];
  }
  return ZIA_OK;
}

int64_t TargetArgument(const Operands& o) {
  for (int64_t k = 0; k < o.n; ++k)
    if (o.nonScalar[k]) return k;
  return 0;
}

int KeepArgument(ZIAContext* ctx, int64_t n, int64_t target) {
  const int64_t depth = n - 1 - target;
  // Dropping what lies above first brings the target to depth 0, so the second removal can start
  // at 1.
  if (depth > 0) ZIA_RemoveObjects(ctx, 0, depth);
  if (n - 1 - depth > 0) ZIA_RemoveObjects(ctx, 1, n - 1 - depth);
  return ZIA_RealPart(ctx);
}

int PushResults(ZIAContext* ctx, const Operands& o, int64_t nResults, double** results) {
  // Pushing in reverse leaves results[0] on top; a failure at r removes the nResults - 1 - r
  // arrays already pushed.
  for (int64_t r = nResults - 1; r >= 0; --r) {
    if (int code = ZIA_PushDoubleArray(ctx, o.nDims, o.dims, &results[r], nullptr)) {
      if (nResults - 1 - r > 0) ZIA_RemoveObjects(ctx, 0, nResults - 1 - r);
      return code;
    }
  }
  return ZIA_OK;
}

bool AnyNonzero(const double* values, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (values[i] != 0) return true;
  return false;
}

bool HasImaginaryPart(const Operands& o) {
  // A scalar operand holds one element, so scanning o.count of them would overrun it.
  for (int64_t k = 0; k < o.n; ++k)
    if (o.im[k] && AnyNonzero(o.im[k], o.nonScalar[k] ? o.count : 1)) return true;
  return false;
}

int RefuseComplex(ZIAContext* ctx, const char* function) {
  char message[96];
  const int length = std::snprintf(message, sizeof message, "%s: unsupported complex argument", function);
  ZIA_SetErrorMessage(ctx, ZIA_ERR_COMPLEX_ARG, message, length, false);
  return ZIA_ERR_COMPLEX_ARG;
}
