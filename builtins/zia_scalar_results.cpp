/*
 * Carries one-element values into a collecting array of the same class. A value is read into a
 * ZIAScalarResult, whose kind, tag and type then pick the array that ZIAPushResultArray creates,
 * and ZIAStoreScalarResult writes values into its slots. The store works out the array's kind from
 * its descriptor on every call, so nothing is remembered between calls. The caller must pass the
 * element count the array was pushed with, since that count locates the imaginary plane.
 */
#include "builtins/zia_scalar_results.h"

#include <cstring>

#include "engine/zia_errors.h"
#include "engine/zia_value.h"

int ZIAReadScalarResult(ZIAContext* ctx, int64_t depth, ZIAScalarResult* out) {
  const int64_t* d = ZIADescAt(ctx, depth);
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  *out = ZIAScalarResult{};
  // A plain matrix keeps the kind, tag and type of 0 set by the reset above, which stand for
  // double.
  if (ZIAObjIsPlainMatrix(d)) {
    if (ZIAMatrixCount(d) != 1) return ZIA_ERR_BAD_SIZE;
    out->re = ZIALoadDouble(payload);
    out->im = ZIAObjIsComplex(d) ? ZIALoadDouble(payload + 1) : 0.0;
    return ZIA_OK;
  }
  if (!ZIAObjIsTypedArray(d)) return ZIA_ERR_WRONG_TYPE;
  if (ZIAArrCount(payload) != 1) return ZIA_ERR_BAD_SIZE;
  const int64_t type = ZIAArrElementType(payload);
  out->tag = ZIAObjKindWord(d);
  out->type = type;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(payload + ZIAArrHeaderWords(payload));
  if (type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE) {
    std::memcpy(&out->re, data, 8);
    if (type == ZIA_ELEM_COMPLEX_DOUBLE) std::memcpy(&out->im, data + 8, 8);
    return ZIA_OK;
  }
  if (type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE) {
    // Widening to double is exact, so the narrowing in ZIAStoreScalarResult gives the same single
    // back.
    float re = 0, im = 0;
    std::memcpy(&re, data, 4);
    if (type == ZIA_ELEM_COMPLEX_SINGLE) std::memcpy(&im, data + 4, 4);
    out->kind = 1;
    out->width = 4;
    out->re = re;
    out->im = im;
    return ZIA_OK;
  }
  if (!ZIAElementIsInteger(type)) return ZIA_ERR_WRONG_TYPE;
  out->kind = 2;
  out->width = ZIAElementWidth(type);
  // Bytes above the width stay 0 from the reset. The store copies the same number of bytes from
  // the same address, so neither sign nor byte order matters here.
  std::memcpy(&out->bits, data, size_t(out->width));
  return ZIA_OK;
}

int ZIAPushResultArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, const ZIAScalarResult& r) {
  int64_t count = 1;
  for (int64_t i = 0; i < nDims; ++i) count *= dims[i];
  void* data = nullptr;
  int64_t nBytes = 0;
  int code;
  if (r.kind == 0 || r.kind == 1) {
    void *re = nullptr, *im = nullptr;
    // Passing a place for the imaginary part makes the array complex even when r is real, so a
    // later complex result still fits.
    code = r.kind == 0 ? ZIA_PushDoubleArray(ctx, nDims, dims, reinterpret_cast<double**>(&re),
                                             reinterpret_cast<double**>(&im))
                       : ZIA_PushSingleArray(ctx, nDims, dims, reinterpret_cast<float**>(&re),
                                             reinterpret_cast<float**>(&im));
    data = re;
    // The clearing below starts at re and runs on through im, which follows it directly: 3 doubles
    // take 2 * 3 * 8 = 48 bytes.
    nBytes = 2 * count * (r.kind == 0 ? 8 : 4);  // both planes
  } else if (r.tag == ZIA_TAG_CHAR_ARRAY) {
    code = ZIA_PushCharArray(ctx, nDims, dims, reinterpret_cast<uint16_t**>(&data));
    nBytes = 2 * count;
  } else if (r.tag == ZIA_TAG_LOGICAL_ARRAY) {
    code = ZIA_PushLogicalArray(ctx, nDims, dims, reinterpret_cast<uint8_t**>(&data));
    nBytes = count;
  } else {
    code = ZIA_PushIntArray(ctx, nDims, dims, r.width, (r.type & ZIA_ELEM_UNSIGNED) != 0, &data);
    nBytes = r.width * count;
  }
  if (code) return code;
  if (nBytes > 0) std::memset(data, 0, size_t(nBytes));
  return ZIA_OK;
}

int ZIAResultArrayKind(ZIAContext* ctx, int64_t depth, int64_t* outWidth) {
  const int64_t* d = ZIADescAt(ctx, depth);
  *outWidth = 0;
  if (ZIAObjIsPlainMatrix(d)) return ZIAObjIsComplex(d) ? 0 : -1;
  const int64_t type = ZIAArrElementType(ZIAPayloadAt(ctx, depth));
  if (type == ZIA_ELEM_COMPLEX_DOUBLE) return 0;
  if (type == ZIA_ELEM_COMPLEX_SINGLE) return 1;
  *outWidth = ZIAElementWidth(type);
  return 2;
}

ZIAResultSlot ZIAResultSlotAt(ZIAContext* ctx, int64_t depth, int kind, int64_t width, int64_t index, int64_t n) {
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  unsigned char* data = ZIAObjIsTypedArray(ZIADescAt(ctx, depth))
                            ? reinterpret_cast<unsigned char*>(payload + ZIAArrHeaderWords(payload))
                            : reinterpret_cast<unsigned char*>(payload);
  if (kind == 2) return {data + width * index, nullptr, width};
  const int64_t w = kind == 0 ? 8 : 4;
  // With kind 0, n = 3 and index 1 the real part lies at byte 8 and the imaginary part at byte 8 *
  // (3 + 1) = 32.
  return {data + w * index, data + w * (n + index), w};
}

int ZIAStoreScalarResult(ZIAContext* ctx, int64_t depth, const ZIAScalarResult& r, int64_t index, int64_t n,
                         unsigned char* old) {
  int64_t width = 0;
  const int kind = ZIAResultArrayKind(ctx, depth, &width);
  // Tested before anything is written, so a mismatch leaves both the array and `old` untouched.
  // The kind -1 of a real plain matrix matches no result and ends here too.
  if (kind != r.kind || (kind == 2 && width != r.width)) return ZIA_ERR_WRONG_TYPE;
  const ZIAResultSlot slot = ZIAResultSlotAt(ctx, depth, kind, width, index, n);
  if (old) {
    std::memcpy(old, slot.re, size_t(slot.width));
    // The imaginary part goes to offset 8 for singles as well, so a reader of `old` needs one
    // layout for both kinds.
    if (slot.im) std::memcpy(old + 8, slot.im, size_t(slot.width));
  }
  if (kind == 0) {
    std::memcpy(slot.re, &r.re, 8);
    std::memcpy(slot.im, &r.im, 8);
  } else if (kind == 1) {
    const float re = float(r.re), im = float(r.im);
    std::memcpy(slot.re, &re, 4);
    std::memcpy(slot.im, &im, 4);
  } else {
    std::memcpy(slot.re, &r.bits, size_t(width));
  }
  return ZIA_OK;
}
