// Ranges: start:end and start:step:end for every numeric class. A real range follows the rule for loops
// share (engine/zia_range_rule.h): its count is fixed once from a tolerant quotient, element k is start +
// k*step (the product rounded, then the sum) and the last is the stop where it reaches or passes it. Integer
// elements are exact in the class's wrapping arithmetic; complex element k is start + k*step in each part.
#include <cmath>
#include "builtins/zia_construct.h"
#include "engine/zia_convert.h"
#include "engine/zia_range_rule.h"
#include "engine/zia_value.h"

namespace {

inline void ZIAStoreSingle(float* p, double x) {
  const float f = ZIADoubleToSingle(x);
  std::memcpy(p, &f, 4);
}

// Element type of a numeric, char or logical array (plain matrices as double), or 0 for other values.
int64_t ZIANumericType(ZIAContext* ctx, int64_t depth, int64_t* outCount) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    *outCount = ZIAMatrixCount(desc);
    return ZIAObjIsComplex(desc) ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
  }
  if (!ZIAObjIsTypedArray(desc)) return 0;
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  *outCount = ZIAArrCount(payload);
  return ZIAArrElementType(payload);
}

inline bool ZIAIsDoubleElem(int64_t t) { return t == ZIA_ELEM_DOUBLE || t == ZIA_ELEM_COMPLEX_DOUBLE; }
inline bool ZIAIsSingleElem(int64_t t) { return t == ZIA_ELEM_SINGLE || t == ZIA_ELEM_COMPLEX_SINGLE; }

// Real and imaginary part of a floating scalar at depth (double plain matrix or single array).
void ZIAFloatScalar(ZIAContext* ctx, int64_t depth, double* re, double* im) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    *re = ZIALoadDouble(payload);
    *im = ZIAObjIsComplex(desc) ? ZIALoadDouble(payload + 1) : 0;
    return;
  }
  float f[2] = {0, 0};
  const bool complex = ZIAElementIsComplex(ZIAArrElementType(payload));
  std::memcpy(f, ZIAArrData(payload), complex ? 8 : 4);
  *re = f[0];
  *im = f[1];
}

// A floating range from n unified scalar operands on top (start deepest, then step, then end).
int ZIAFloatRange(ZIAContext* ctx, int64_t n, bool single) {
  double ar, ai, br, bi, sr = 1, si = 0;
  ZIAFloatScalar(ctx, n - 1, &ar, &ai);
  ZIAFloatScalar(ctx, 0, &br, &bi);
  if (n == 3) ZIAFloatScalar(ctx, 1, &sr, &si);
  if (ZIARangeIsReal(ai, si)) return MS_pushrange(ctx, single, ar, br, sr);
  return MS_pushcomplexrange(ctx, single, ar, ai, br, bi, sr, si);
}

// An integer range from n unified scalar operands on top. stepSigned: the step was a signed integer before
// unification, so an unsigned step with its top bit set counts downwards.
int ZIAIntRange(ZIAContext* ctx, int64_t n, bool stepSigned) {
  int64_t width = 0, count = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  ZIA_GetIntArray(ctx, 0, nullptr, nullptr, &count, &width, &isUnsigned, &data);
  const int64_t endBits = ZIALoadIntElement(data, 0, width, isUnsigned);
  ZIA_GetIntArray(ctx, n - 1, nullptr, nullptr, nullptr, nullptr, nullptr, &data);
  const int64_t startBits = ZIALoadIntElement(data, 0, width, isUnsigned);
  int64_t stepBits = 1;
  if (n == 3) {
    ZIA_GetIntArray(ctx, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &data);
    stepBits = ZIALoadIntElement(data, 0, width, isUnsigned);
  }
  if (stepBits == 0) return ZIA_ERR_BAD_ARG;  // no count of steps reaches the end
  // Mathematical values: unsigned 64-bit values above the signed range read negative as int64.
  auto value = [&](int64_t bits) -> __int128 {
    return isUnsigned ? __int128(uint64_t(bits)) : __int128(bits);
  };
  const int bits = int(8 * width);
  __int128 step = value(stepBits);
  if (isUnsigned && stepSigned && ((uint64_t(stepBits) >> (bits - 1)) & 1)) step -= __int128(1) << bits;
  // floor((end - start) / step): a stop short of the start by less than a step gives no element.
  const __int128 diff = value(endBits) - value(startBits);
  const __int128 q = diff / step - (diff % step != 0 && (diff < 0) != (step < 0) ? 1 : 0);
  const int64_t nElements = q < 0 ? 0 : q >= __int128(INT64_MAX) ? INT64_MAX : int64_t(q) + 1;
  const int64_t dims[2] = {1, nElements};
  void* out = nullptr;
  if (int code = ZIA_PushIntArray(ctx, 2, dims, width, isUnsigned, &out)) return code;
  uint64_t v = uint64_t(startBits);
  for (int64_t i = 0; i < nElements; ++i, v += uint64_t(stepBits))  // wraps like the class
    std::memcpy(static_cast<unsigned char*>(out) + i * width, &v, size_t(width));
  return ZIA_OK;
}

// The range of the n scalar operands on top, pushed above them; the operands may be converted.
int ZIARangeOfOperands(ZIAContext* ctx, int64_t n, bool stepSigned) {
  if (int code = ZIA_UnifyTypes(ctx, n)) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  int64_t count = 0;
  const int64_t type = ZIANumericType(ctx, 0, &count);
  if (ZIAIsDoubleElem(type)) return ZIAFloatRange(ctx, n, false);
  if (ZIAIsSingleElem(type)) return ZIAFloatRange(ctx, n, true);
  return ZIAIntRange(ctx, n, stepSigned);
}

}  // namespace

int MS_range(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 2 || nIn > 3) return ZIA_ERR_WRONG_ARG_TYPE;
  bool anyDouble = false, allScalar = true;
  for (int64_t depth = 0; depth < nIn; ++depth) {
    int64_t count = 0;
    const int64_t type = ZIANumericType(ctx, depth, &count);
    if (type == 0) return ZIA_ERR_WRONG_ARG_TYPE;
    anyDouble |= ZIAIsDoubleElem(type);
    allScalar &= count == 1;
  }
  // Floating unification makes every operand double when one is; other classes refuse non-scalars
  // differently.
  if (!allScalar) return anyDouble ? ZIA_ERR_WRONG_TYPE : ZIA_ERR_NON_SCALAR_ARG;
  int64_t count = 0;
  const int64_t stepType = nIn == 3 ? ZIANumericType(ctx, 1, &count) : 0;
  const bool stepSigned = nIn == 3 && ZIAObjIsBinaryTag(ZIADescAt(ctx, 1), ZIA_TAG_TYPED_ARRAY) &&
                          ZIAElementIsInteger(stepType) && !(stepType & ZIA_ELEM_UNSIGNED);
  // Unification works on copies, so that a failure leaves the operands as they were.
  if (int code = ZIA_PickObjects(ctx, 0, nIn)) return code;
  if (int code = ZIARangeOfOperands(ctx, nIn, stepSigned)) {
    ZIA_RemoveObjects(ctx, 0, nIn);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, 2 * nIn);
}

int MS_pushrange(ZIAContext* ctx, bool single, double start, double end, double step) {
  int64_t n = 0;
  if (int code = ZIARangeCount(start, end, step, &n)) return code;
  const int64_t dims[2] = {1, n};
  const ZIARangeElements x(start, end, step, n, single);
  if (single) {
    float* re = nullptr;
    if (int code = ZIA_PushSingleArray(ctx, 2, dims, &re, nullptr)) return code;
    for (int64_t i = 0; i < n; ++i) ZIAStoreSingle(re + i, x[i]);
    return ZIA_OK;
  }
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, n, &re, nullptr)) return code;
  for (int64_t i = 0; i < n; ++i) ZIAStoreDouble(re + i, x[i]);
  return ZIA_OK;
}

int MS_pushcomplexrange(ZIAContext* ctx, bool single, double startRe, double startIm, double endRe, double endIm,
                        double stepRe, double stepIm) {
  int64_t n = 0;
  const bool onePoint = startRe == endRe && startIm == endIm;
  for (bool has = true;; ++n) {
    if (int code = ZIAComplexRangeHas(startRe, startIm, endRe, endIm, stepRe, stepIm, n, &has)) return code;
    if (!has) break;
    if (2 * n >= ctx->dataCapacity) return ZIA_ERR_DATA_OVERFLOW;
  }
  const int64_t dims[2] = {1, n};
  const bool complex = !onePoint || startIm != 0;  // the start alone is real when it is
  if (single) {
    float *re = nullptr, *im = nullptr;
    if (int code = ZIA_PushSingleArray(ctx, 2, dims, &re, complex ? &im : nullptr)) return code;
    for (int64_t i = 0; i < n; ++i) {
      ZIAStoreSingle(re + i, ZIARangePoint(startRe, stepRe, i, true));
      if (complex) ZIAStoreSingle(im + i, ZIARangePoint(startIm, stepIm, i, true));
    }
    return ZIA_OK;
  }
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, n, &re, complex ? &im : nullptr)) return code;
  for (int64_t i = 0; i < n; ++i) {
    ZIAStoreDouble(re + i, ZIARangePoint(startRe, stepRe, i));
    if (complex) ZIAStoreDouble(im + i, ZIARangePoint(startIm, stepIm, i));
  }
  return ZIA_OK;
}
