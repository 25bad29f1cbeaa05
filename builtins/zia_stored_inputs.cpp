// Built-ins that only read their input, answered from a stored value where it lies: the interpreter hands
// over the variable's element instead of a copy on the stack (ZIAServices::builtinOnStored). Only real double
// arrays take this path; every other value, and every built-in that writes into its input, gets a copy.
#include "builtins/zia_stored_inputs.h"
#include <cmath>
#include <cstring>
#include "builtins/zia_reduce.h"
#include "builtins/zia_reduce_walk.h"
#include "builtins/zia_vecmath.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_stored.h"

namespace {

// Results of a real array with the array's own form (the element's header and size): the elementwise
// functions and cumsum. log and sqrt keep that form only while no element is below zero, which the map tells.
bool MapsInForm(int64_t op, int64_t nDims) {
  switch (op) {
    case ZIA_OP_exp: case ZIA_OP_log: case ZIA_OP_sin: case ZIA_OP_cos: case ZIA_OP_sqrt: case ZIA_OP_abs:
      return true;
    case ZIA_OP_cumsum:
      return nDims <= kZIAMaxReduceDims;
    default:
      return false;
  }
}

// dst = f(src) for the count elements; false when log or sqrt met a number below zero (whose result is complex):
// dst is then written in part.
bool MapElements(int64_t op, const double* src, double* dst, int64_t count, int64_t nDims, const int64_t* dims) {
  switch (op) {
    case ZIA_OP_cumsum:
      if (src != dst) std::memcpy(dst, src, size_t(count) * sizeof(double));
      ZIACumsumInPlace(dst, nDims, dims);
      return true;
    case ZIA_OP_abs:
      for (int64_t i = 0; i < count; ++i) dst[i] = std::fabs(src[i]);
      return true;
    case ZIA_OP_log: return ZIAVecMapFromNonNegative(ZIAVecFn::log, src, dst, count) == count;
    case ZIA_OP_sqrt: return ZIAVecMapFromNonNegative(ZIAVecFn::sqrt, src, dst, count) == count;
    default:
      ZIAVecMapFrom(op == ZIA_OP_exp ? ZIAVecFn::exp : op == ZIA_OP_sin ? ZIAVecFn::sin : ZIAVecFn::cos, src, dst,
                    count);
      return true;
  }
}

// Where a result of the form of `like` (its flags, size and kind) goes: `into` with that header written, or an
// object reserved on the stack; null, with *code set, when there is no room (nothing changed).
int64_t* ResultBlock(ZIAContext* ctx, const int64_t* like, int64_t* into, int* code) {
  const int64_t words = ZIAObjPayloadWords(like);
  if (into) {
    ZIASetObj(into, ZIAObjFlags(like), words, ZIAObjKindWord(like));
    ZIASetElemKeyId(into, 0);
    return into;
  }
  int64_t* payload = nullptr;
  if ((*code = ZIAReserveObject(ctx, ZIAObjFlags(like), words, ZIAObjKindWord(like), &payload))) return nullptr;
  return payload - ZIA_ELEMENT_HEADER_WORDS;
}

}  // namespace

bool ZIABuiltinOnStored(ZIAContext* ctx, int64_t op, const int64_t* element, int64_t* into, int* code) {
  int64_t nDims = 0, dims[64];
  double *re = nullptr, *im = nullptr;
  if (GetArrayEl(const_cast<int64_t*>(element), &nDims, dims, &re, &im) != ZIA_OK || im) return false;
  int64_t count = 1;
  for (int64_t i = 0; i < nDims; ++i) count *= dims[i];
  if (count == 0) return false;
  switch (op) {
    case ZIA_OP_sum:
    case ZIA_OP_mean:
      if (into) return false;
      *code = ZIASumOfArray(ctx, op == ZIA_OP_mean, re, nDims, dims);
      return true;
    case ZIA_OP_max:
    case ZIA_OP_min:
      if (into) return false;
      *code = ZIAExtremumOfArray(ctx, op == ZIA_OP_max, re, nDims, dims);
      return true;
    default:
      break;
  }
  if (!MapsInForm(op, nDims)) return false;
  // The result: the element's header and array header, then the mapped elements at the same place.
  int64_t* out = ResultBlock(ctx, element, into, code);
  if (!out) return true;
  const int64_t dataAt = reinterpret_cast<const int64_t*>(re) - element;
  if (dataAt > ZIA_ELEMENT_HEADER_WORDS && out != element)
    std::memcpy(out + ZIA_ELEMENT_HEADER_WORDS, element + ZIA_ELEMENT_HEADER_WORDS,
                size_t(ZIAWordsToBytes(dataAt - ZIA_ELEMENT_HEADER_WORDS)));
  if (!MapElements(op, re, reinterpret_cast<double*>(out + dataAt), count, nDims, dims)) {
    if (!into) ZIA_RemoveObjects(ctx, 0, 1);  // the result reserved on the stack
    return false;
  }
  *code = ZIA_OK;
  return true;
}

bool ZIABinaryOnStored(ZIAContext* ctx, int64_t op, const int64_t* a, const int64_t* b, double bScalar,
                       int64_t* into, int* code) {
  const int selector = op == ZIA_OP_plus ? '+' : op == ZIA_OP_minus ? '-' : op == ZIA_OP_times ? '*'
                       : op == ZIA_OP_rdivide ? '/' : 0;
  // Plain real matrices only (kind 0), as the routines' own fast form takes them.
  if (selector == 0 || ZIAObjKind(a) != 0 || (b && ZIAObjKind(b) != 0)) return false;
  const int64_t n = ZIAObjPayloadWords(a);  // a real plain matrix's payload is its elements
  const bool bArray = b && ZIAObjPayloadWords(b) == n && ZIAMatrixCols(b) == ZIAMatrixCols(a);
  if (n == 0 || (b && !bArray && ZIAObjPayloadWords(b) != 1)) return false;
  int64_t* out = ResultBlock(ctx, a, into, code);
  if (!out) return true;
  const auto* x = reinterpret_cast<const double*>(a + ZIA_ELEMENT_HEADER_WORDS);
  const auto* y = b ? reinterpret_cast<const double*>(b + ZIA_ELEMENT_HEADER_WORDS) : &bScalar;
  ZIAVecArith(selector, x, true, y, bArray, reinterpret_cast<double*>(out + ZIA_ELEMENT_HEADER_WORDS), n);
  *code = ZIA_OK;
  return true;
}
