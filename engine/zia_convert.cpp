// Numeric conversions. In-place conversions bring the value to the top, rewrite its payload there and
// rotate it back; conversions to a new array push the result and remove the source below it. Room is
// checked before anything moves, so a capacity failure leaves the stacks as they were.
#include "engine/zia_convert.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include "engine/zia_value.h"

namespace {

constexpr double kTwo63 = 0x1p63;
constexpr double kTwo64 = 0x1p64;
constexpr uint64_t kTopBit = uint64_t(1) << 63;

// --- Moving values ----------------------------------------------------------------------------------------

inline void ZIABringToTop(ZIAContext* ctx, int64_t depth) {
  if (depth > 0) ZIA_RollObjectsN(ctx, depth + 1, 1);
}
inline void ZIASendBack(ZIAContext* ctx, int64_t depth) {
  if (depth > 0) ZIA_RollObjectsN(ctx, depth + 1, depth);
}
// The top value (a result just pushed) takes the place of the source, now at depth + 1.
inline void ZIAReplaceWithTop(ZIAContext* ctx, int64_t depth) {
  if (depth == 0) {
    ZIA_RemoveObjects(ctx, 1, 1);
    return;
  }
  ZIA_RollObjectsN(ctx, depth + 2, depth + 1);  // result at depth + 1, the source at depth
  ZIA_RemoveObjects(ctx, depth, 1);
}

// --- Element conversions ----------------------------------------------------------------------------------

template <typename D, typename S>
inline D ZIAToFloat(S s) {
  if constexpr (sizeof(D) == 4 && sizeof(S) == 8 && !std::is_integral_v<S>) return ZIADoubleToSingle(s);
  else return D(s);  // integers round to nearest; float to double is exact
}

// Converts count elements forward. Element j is read before it is written, so the regions may overlap
// as long as no write reaches a source element not yet read (see ZIAWidenInPlace).
template <typename S, typename D>
void ZIAConvertRun(unsigned char* base, int64_t dstByte, int64_t srcByte, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    S s;
    std::memcpy(&s, base + srcByte + i * int64_t(sizeof(S)), sizeof(S));
    const D d = ZIAToFloat<D>(s);
    std::memcpy(base + dstByte + i * int64_t(sizeof(D)), &d, sizeof(D));
  }
}

template <typename D>
void ZIAConvertElements(unsigned char* base, int64_t dstByte, int64_t srcByte, int64_t count, int64_t srcType) {
  switch (srcType) {
    case ZIA_ELEM_INT8: return ZIAConvertRun<int8_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_INT16: return ZIAConvertRun<int16_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_INT32: return ZIAConvertRun<int32_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_INT64: return ZIAConvertRun<int64_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_UINT8: return ZIAConvertRun<uint8_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_UINT16: return ZIAConvertRun<uint16_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_UINT32: return ZIAConvertRun<uint32_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_UINT64: return ZIAConvertRun<uint64_t, D>(base, dstByte, srcByte, count);
    case ZIA_ELEM_SINGLE:
    case ZIA_ELEM_COMPLEX_SINGLE: return ZIAConvertRun<float, D>(base, dstByte, srcByte, count);
    default: return ZIAConvertRun<double, D>(base, dstByte, srcByte, count);
  }
}

// Width-8 integer bits of a floating value, truncated toward zero. Values at or above the target's upper
// bound (+Inf included) saturate there, and below -2^63 a signed target saturates at -2^63. An unsigned
// target wraps negative values modulo 2^64, as the narrower widths do; NaN and -Inf give 0.
inline uint64_t ZIAFloatTo64Bits(double x, bool isUnsigned) {
  if (std::isnan(x)) return 0;
  if (!isUnsigned) {
    if (x >= kTwo63) return uint64_t(INT64_MAX);
    if (x < -kTwo63) return kTopBit;
    return uint64_t(int64_t(x));
  }
  if (x >= kTwo64) return UINT64_MAX;
  if (x >= kTwo63) return uint64_t(x);
  if (std::isinf(x)) return 0;
  double t = std::trunc(x);
  if (t < -kTwo63) {  // a multiple of 2^11 here, so the remainder and the sum are exact
    t = std::fmod(t, kTwo64);
    if (t < -kTwo63) t += kTwo64;
  }
  return uint64_t(int64_t(t));
}

// Integer bits of a double for a width below 8: the value is floored, then wraps modulo 2^bits; NaN and
// infinities give 0. Flooring first keeps every step exact (a tiny negative remainder plus 2^bits would
// otherwise round up to 2^bits and wrap to 0 instead of 2^bits - 1).
inline uint64_t ZIAWrapDouble(double x, double modulus) {
  double r = std::fmod(std::floor(x), modulus);
  if (std::isnan(r)) return 0;
  if (r < 0) r += modulus;
  return uint64_t(r);
}

// The same for a single: the remainder is truncated toward zero without adjustment.
inline uint64_t ZIAWrapSingle(double x, double modulus) {
  const double r = std::fmod(x, modulus);
  if (std::isnan(r)) return 0;
  return uint64_t(int64_t(r));
}

// Stores the low bytes of each value; D is the target integer type.
template <typename D>
void ZIAStoreFloatsAsInt(void* dst, const unsigned char* src, int64_t count, bool srcSingle, int64_t widthBytes,
                         bool isUnsigned) {
  const double modulus = widthBytes == 8 ? 0 : std::ldexp(1.0, int(8 * widthBytes));
  auto* out = static_cast<unsigned char*>(dst);
  for (int64_t i = 0; i < count; ++i) {
    double x;
    if (srcSingle) {
      float f;
      std::memcpy(&f, src + 4 * i, 4);
      x = f;
    } else {
      x = ZIALoadDouble(src + 8 * i);
    }
    const uint64_t bits = widthBytes == 8 ? ZIAFloatTo64Bits(x, isUnsigned)
                          : srcSingle     ? ZIAWrapSingle(x, modulus)
                                          : ZIAWrapDouble(x, modulus);
    const D d = D(bits);  // keeps the low bytes
    std::memcpy(out + i * int64_t(sizeof(D)), &d, sizeof(D));
  }
}

void ZIAFloatsToInt(void* dst, const unsigned char* src, int64_t count, bool srcSingle, int64_t widthBytes,
                    bool isUnsigned) {
  switch (widthBytes) {
    case 1: return ZIAStoreFloatsAsInt<uint8_t>(dst, src, count, srcSingle, widthBytes, isUnsigned);
    case 2: return ZIAStoreFloatsAsInt<uint16_t>(dst, src, count, srcSingle, widthBytes, isUnsigned);
    case 4: return ZIAStoreFloatsAsInt<uint32_t>(dst, src, count, srcSingle, widthBytes, isUnsigned);
    default: return ZIAStoreFloatsAsInt<uint64_t>(dst, src, count, srcSingle, widthBytes, isUnsigned);
  }
}

// Integer to integer: S and D are the source and target types; the conversion sign- or zero-extends by
// the source's signedness and keeps the low bytes when narrowing.
template <typename S, typename D>
void ZIAIntRun(void* dst, const void* src, int64_t count) {
  const auto* in = static_cast<const unsigned char*>(src);
  auto* out = static_cast<unsigned char*>(dst);
  for (int64_t i = 0; i < count; ++i) {
    S s;
    std::memcpy(&s, in + i * int64_t(sizeof(S)), sizeof(S));
    const D d = D(s);
    std::memcpy(out + i * int64_t(sizeof(D)), &d, sizeof(D));
  }
}

template <typename S>
void ZIAIntsFrom(void* dst, const void* src, int64_t count, int64_t dstWidth) {
  switch (dstWidth) {
    case 1: return ZIAIntRun<S, uint8_t>(dst, src, count);
    case 2: return ZIAIntRun<S, uint16_t>(dst, src, count);
    case 4: return ZIAIntRun<S, uint32_t>(dst, src, count);
    default: return ZIAIntRun<S, uint64_t>(dst, src, count);
  }
}

void ZIAIntsToInt(void* dst, const void* src, int64_t count, int64_t srcType, int64_t dstWidth) {
  switch (srcType) {
    case ZIA_ELEM_INT8: return ZIAIntsFrom<int8_t>(dst, src, count, dstWidth);
    case ZIA_ELEM_INT16: return ZIAIntsFrom<int16_t>(dst, src, count, dstWidth);
    case ZIA_ELEM_INT32: return ZIAIntsFrom<int32_t>(dst, src, count, dstWidth);
    case ZIA_ELEM_UINT8: return ZIAIntsFrom<uint8_t>(dst, src, count, dstWidth);
    case ZIA_ELEM_UINT16: return ZIAIntsFrom<uint16_t>(dst, src, count, dstWidth);
    case ZIA_ELEM_UINT32: return ZIAIntsFrom<uint32_t>(dst, src, count, dstWidth);
    default: return ZIAIntsFrom<uint64_t>(dst, src, count, dstWidth);  // 64-bit: the bits are the same
  }
}

// --- Arrays -----------------------------------------------------------------------------------------------

// A numeric array at depth: its element type (64/65 for plain matrices), shape and data; false when the
// value is not a plain matrix or a binary object of tag 5, 6 or 7.
struct ZIANumArray {
  int64_t type;
  int64_t nDims;
  const int64_t* dims;  // into the payload, or `own` for a plain matrix
  int64_t own[2];
  int64_t count;
  unsigned char* data;
};

bool ZIAReadNumArray(ZIAContext* ctx, int64_t depth, ZIANumArray* a) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    a->type = ZIAObjIsComplex(desc) ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    a->nDims = 2;
    a->own[0] = ZIAMatrixRows(desc);
    a->own[1] = ZIAMatrixCols(desc);
    a->dims = a->own;
    a->count = ZIAMatrixCount(desc);
    a->data = reinterpret_cast<unsigned char*>(ZIAPayloadAt(ctx, depth));
    return true;
  }
  if (!ZIAObjIsTypedArray(desc)) return false;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  a->type = ZIAArrElementType(payload);
  a->nDims = ZIAArrNDims(payload);
  a->dims = ZIAArrDims(payload);
  a->count = ZIAArrCount(payload);
  a->data = static_cast<unsigned char*>(ZIAArrData(payload));
  return true;
}

inline bool ZIAIsDoubleType(int64_t type) { return type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE; }
inline bool ZIAIsSingleType(int64_t type) { return type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE; }

// Double array at depth to a new single array in its place.
int ZIADoubleToSingleArray(ZIAContext* ctx, int64_t depth, const ZIANumArray& a) {
  const bool complex = a.type == ZIA_ELEM_COMPLEX_DOUBLE;
  float *re = nullptr, *im = nullptr;
  int code = ZIA_PushSingleArray(ctx, a.nDims, a.dims, &re, complex ? &im : nullptr);
  if (code) return code;
  // The source lies below the new array, untouched by the push.
  auto* out = reinterpret_cast<unsigned char*>(re);
  ZIAConvertRun<double, float>(out, 0, a.data - out, a.count * (complex ? 2 : 1));
  ZIAReplaceWithTop(ctx, depth);
  return ZIA_OK;
}

// Integer or single array at depth to double (2-D: a plain matrix) or integer array to single, in place.
int ZIAWidenInPlace(ZIAContext* ctx, int64_t depth, const ZIANumArray& a, bool toSingle) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  const int64_t* srcPayload = ZIAPayloadAt(ctx, depth);
  const bool complex = ZIAElementIsComplex(a.type);
  const int64_t n = a.count * (complex ? 2 : 1);  // both planes convert as one run
  const int64_t srcWidth = ZIAElementWidth(a.type), dstWidth = toSingle ? 4 : 8;
  const int64_t srcHeaderWords = ZIAArrHeaderWords(srcPayload);
  const bool toPlain = !toSingle && a.nDims == 2;
  const int64_t dstHeaderWords = toPlain ? 0 : srcHeaderWords;
  const int64_t oldWords = ZIAObjPayloadWords(desc);
  const int64_t newWords = dstHeaderWords + ZIABytesToWordsUp(n * dstWidth);
  if (newWords > oldWords) {
    int code = ZIACheckStackRoom(ctx, 0, newWords - oldWords);
    if (code) return code;
  }
  const int64_t cols = a.dims[1];  // read before the header is overwritten

  ZIABringToTop(ctx, depth);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  auto* base = reinterpret_cast<unsigned char*>(payload);
  const int64_t dst = ZIAWordsToBytes(dstHeaderWords);
  int64_t src = ZIAWordsToBytes(srcHeaderWords);
  // Forward conversion is safe while no write passes the start of the next unread source element; a
  // widening run that would end past the source's end is first moved up to end where the result ends.
  if (n > 0 && (dst + dstWidth > src + srcWidth || dst + dstWidth * n > src + srcWidth * n)) {
    const int64_t movedTo = dst + (dstWidth - srcWidth) * n;
    std::memmove(base + movedTo, base + src, size_t(srcWidth * n));
    src = movedTo;
  }
  if (toSingle) ZIAConvertElements<float>(base, dst, src, n, a.type);
  else ZIAConvertElements<double>(base, dst, src, n, a.type);
  const int64_t endByte = dst + dstWidth * n;
  if (endByte < ZIAWordsToBytes(newWords))
    std::memset(base + endByte, 0, size_t(ZIAWordsToBytes(newWords) - endByte));  // padding

  int64_t* top = ZIADescAt(ctx, 0);
  if (toPlain) {
    ZIASetObj(top, complex ? ZIA_KIND_COMPLEX : 0, newWords, cols);
  } else {
    payload[ZIA_ARR_TYPE] = toSingle ? ZIA_ELEM_SINGLE : complex ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    ZIASetObj(top, ZIAObjFlags(top), newWords, ZIA_TAG_TYPED_ARRAY);  // char and logical become numeric
  }
  ctx->dataUsed += newWords - oldWords;
  ZIASendBack(ctx, depth);
  return ZIA_OK;
}

int ZIAFloatOne(ZIAContext* ctx, int64_t depth, bool toSingle, bool* outConverted) {
  ZIANumArray a;
  if (!ZIAReadNumArray(ctx, depth, &a)) return ZIA_ERR_WRONG_TYPE;
  int code;
  if (ZIAIsDoubleType(a.type)) {
    if (!toSingle) return ZIA_OK;
    code = ZIADoubleToSingleArray(ctx, depth, a);
  } else if (ZIAIsSingleType(a.type)) {
    if (toSingle) return ZIA_OK;
    code = ZIAWidenInPlace(ctx, depth, a, false);
  } else if (ZIAElementIsInteger(a.type)) {
    code = ZIAWidenInPlace(ctx, depth, a, toSingle);
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  if (code == ZIA_OK) *outConverted = true;
  return code;
}

// Whether doubles are all whole numbers in [-2^63, 2^63) (NaN is not).
bool ZIADoublesAreInt64s(const unsigned char* src, int64_t count) {
  bool exact = true;
  for (int64_t i = 0; i < count; ++i) {
    const double x = ZIALoadDouble(src + 8 * i);
    const bool inRange = x >= -kTwo63 && x < kTwo63;
    exact &= inRange && double(int64_t(inRange ? x : 0.0)) == x;
    if ((i & 4095) == 4095 && !exact) return false;
  }
  return exact;
}

// Range checks of ZIA_NumToInt: the first offending element's code, or 0.
int ZIACheckFloatsForInt(const ZIANumArray& a, int64_t widthBytes, bool isUnsigned) {
  const int bits = int(8 * widthBytes);
  const double lo = isUnsigned ? 0 : -std::ldexp(1.0, bits - 1);
  const double hiExclusive = isUnsigned ? std::ldexp(1.0, bits) : std::ldexp(1.0, bits - 1);  // exact
  const bool single = ZIAIsSingleType(a.type);
  for (int64_t i = 0; i < a.count; ++i) {
    double x;
    if (single) {
      float f;
      std::memcpy(&f, a.data + 4 * i, 4);
      x = f;
    } else {
      x = ZIALoadDouble(a.data + 8 * i);
    }
    if (std::isnan(x) || x != std::floor(x)) return ZIA_ERR_NON_INT_ARG;
    if (x < lo || x >= hiExclusive) return ZIA_ERR_OUT_OF_RANGE_ARG;
  }
  return ZIA_OK;
}

int ZIACheckIntsForInt(const ZIANumArray& a, int64_t widthBytes, bool isUnsigned) {
  const int bits = int(8 * widthBytes);
  const bool srcUnsigned = (a.type & ZIA_ELEM_UNSIGNED) != 0;
  const int64_t srcWidth = ZIAElementWidth(a.type);
  const int64_t lo = isUnsigned ? 0 : widthBytes == 8 ? INT64_MIN : -(int64_t(1) << (bits - 1));
  const uint64_t hi = isUnsigned ? (widthBytes == 8 ? UINT64_MAX : (uint64_t(1) << bits) - 1)
                                 : (uint64_t(1) << (bits - 1)) - 1;
  for (int64_t i = 0; i < a.count; ++i) {
    const int64_t v = ZIALoadIntElement(a.data, i, srcWidth, srcUnsigned);
    const bool below = !srcUnsigned && v < lo;
    const bool above = (srcUnsigned || v >= 0) && uint64_t(v) > hi;
    if (below || above) return ZIA_ERR_OUT_OF_RANGE_ARG;
  }
  return ZIA_OK;
}

// Copies rows x cols elements of T transposed: element (i, j) of src to (j, i) of dst. The matrix goes in
// square tiles of kTransposeTile elements a side, so that the lines of src and dst that one tile touches stay
// in the cache (and their pages in the TLB) while it is copied: a plain walk misses on every element of the
// side it reads or writes across.
constexpr int64_t kTransposeTile = 32;

template <typename T>
void ZIATransposeRun(unsigned char* dst, const unsigned char* src, int64_t rows, int64_t cols) {
  constexpr int64_t w = sizeof(T);
  for (int64_t i0 = 0; i0 < rows; i0 += kTransposeTile) {
    const int64_t i1 = std::min(rows, i0 + kTransposeTile);
    for (int64_t j0 = 0; j0 < cols; j0 += kTransposeTile) {
      const int64_t j1 = std::min(cols, j0 + kTransposeTile);
      for (int64_t i = i0; i < i1; ++i)
        for (int64_t j = j0; j < j1; ++j) std::memcpy(dst + (j * rows + i) * w, src + (i * cols + j) * w, w);
    }
  }
}

void ZIATransposePlane(unsigned char* dst, const unsigned char* src, int64_t rows, int64_t cols, int64_t width) {
  switch (width) {
    case 1: return ZIATransposeRun<uint8_t>(dst, src, rows, cols);
    case 2: return ZIATransposeRun<uint16_t>(dst, src, rows, cols);
    case 4: return ZIATransposeRun<uint32_t>(dst, src, rows, cols);
    default: return ZIATransposeRun<uint64_t>(dst, src, rows, cols);
  }
}

}  // namespace

// --- Unification ------------------------------------------------------------------------------------------

int ZIA_UnifyTypes(ZIAContext* ctx, int64_t n) {
  bool isDouble = false, isSingle = false, isUnsigned = false;
  int64_t width = 1;
  for (int64_t depth = 0; depth < n; ++depth) {
    ZIANumArray a;
    if (!ZIAReadNumArray(ctx, depth, &a)) return ZIA_ERR_WRONG_TYPE;
    if (ZIAIsDoubleType(a.type)) {
      isDouble = true;
    } else if (ZIAIsSingleType(a.type)) {
      isSingle = true;
    } else if (ZIAElementIsInteger(a.type)) {
      const int64_t w = ZIAElementWidth(a.type);
      const bool u = (a.type & ZIA_ELEM_UNSIGNED) != 0;
      if (w > width) width = w, isUnsigned = u;
      else if (w == width) isUnsigned |= u;
    } else {
      return ZIA_ERR_WRONG_TYPE;
    }
  }
  if (isDouble || isSingle) return ZIA_NumToFloat(ctx, -n, !isDouble, nullptr);
  for (int64_t depth = 0; depth < n; ++depth) {
    int code = ZIA_NumToInt(ctx, depth, width, isUnsigned, false);
    if (code) return code;
  }
  return ZIA_OK;
}

// --- Conversions ------------------------------------------------------------------------------------------

int ZIA_NumToFloat(ZIAContext* ctx, int64_t depthOrMinusCount, bool single, uint8_t* outChanged) {
  if (outChanged) *outChanged = 0;
  bool converted = false;
  int code = ZIA_OK;
  if (depthOrMinusCount >= 0) {
    code = ZIAFloatOne(ctx, depthOrMinusCount, single, &converted);
  } else {
    for (int64_t depth = -depthOrMinusCount - 1; depth >= 0 && code == ZIA_OK; --depth) {
      code = ZIAFloatOne(ctx, depth, single, &converted);  // earlier conversions stay on failure
    }
  }
  if (outChanged && converted) *outChanged = 1;
  return code;
}

int ZIA_NumToInt(ZIAContext* ctx, int64_t depth, int64_t widthBytes, bool isUnsigned, bool check) {
  if (widthBytes != 1 && widthBytes != 2 && widthBytes != 4 && widthBytes != 8) return ZIA_ERR_WRONG_TYPE;
  ZIANumArray a;
  if (!ZIAReadNumArray(ctx, depth, &a)) return ZIA_ERR_WRONG_TYPE;
  const int64_t targetType = widthBytes + (isUnsigned ? int64_t(ZIA_ELEM_UNSIGNED) : 0);
  const bool floating = ZIAIsDoubleType(a.type) || ZIAIsSingleType(a.type);
  if (!floating && !ZIAElementIsInteger(a.type)) return ZIA_ERR_WRONG_TYPE;
  if (floating && check && widthBytes == 8 && !isUnsigned && a.type == ZIA_ELEM_DOUBLE) {
    // Indices and other whole numbers as int64: one cheap check, then a plain conversion; any value that
    // fails leaves it to the general checks below, which name the fault.
    if (ZIADoublesAreInt64s(a.data, a.count)) {
      void* out = nullptr;
      if (int code = ZIA_PushIntArray(ctx, a.nDims, a.dims, 8, false, &out)) return code;
      ZIAReadNumArray(ctx, depth + 1, &a);  // the source may lie elsewhere after the push
      auto* to = static_cast<int64_t*>(out);
      for (int64_t i = 0; i < a.count; ++i) to[i] = int64_t(ZIALoadDouble(a.data + 8 * i));
      ZIAReplaceWithTop(ctx, depth);
      return ZIA_OK;
    }
  }
  if (floating) {
    if (check)
      if (int code = ZIACheckFloatsForInt(a, widthBytes, isUnsigned)) return code;
  } else {
    const bool srcUnsigned = (a.type & ZIA_ELEM_UNSIGNED) != 0;
    const int64_t srcWidth = ZIAElementWidth(a.type);
    if (check && (srcUnsigned != isUnsigned || srcWidth > widthBytes))
      if (int code = ZIACheckIntsForInt(a, widthBytes, isUnsigned)) return code;
    if (srcWidth == widthBytes) {  // same bits: re-tag in place
      int64_t* desc = ZIADescAt(ctx, depth);
      ZIASetObj(desc, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), ZIA_TAG_TYPED_ARRAY);
      ZIAPayloadAt(ctx, depth)[ZIA_ARR_TYPE] = targetType;
      return ZIA_OK;
    }
  }
  void* out = nullptr;
  int code = ZIA_PushIntArray(ctx, a.nDims, a.dims, widthBytes, isUnsigned, &out);
  if (code) return code;
  if (floating)  // real parts only
    ZIAFloatsToInt(out, a.data, a.count, ZIAIsSingleType(a.type), widthBytes, isUnsigned);
  else ZIAIntsToInt(out, a.data, a.count, a.type, widthBytes);
  ZIAReplaceWithTop(ctx, depth);
  return ZIA_OK;
}

int ZIA_NumToBoolean(ZIAContext* ctx, int64_t depth) {
  ZIANumArray a;
  if (!ZIAReadNumArray(ctx, depth, &a) || ZIAIsSingleType(a.type)) return ZIA_ERR_WRONG_TYPE;
  const bool isDouble = ZIAIsDoubleType(a.type);
  if (!isDouble && !ZIAElementIsInteger(a.type)) return ZIA_ERR_WRONG_TYPE;
  if (!isDouble && ZIAElementWidth(a.type) == 1) {  // same width: in place
    for (int64_t i = 0; i < a.count; ++i) a.data[i] = a.data[i] != 0;
    int64_t* desc = ZIADescAt(ctx, depth);
    ZIASetObj(desc, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), ZIA_TAG_LOGICAL_ARRAY);
    ZIAPayloadAt(ctx, depth)[ZIA_ARR_TYPE] = ZIA_ELEM_UINT8;
    return ZIA_OK;
  }
  uint8_t* out = nullptr;
  int code = ZIA_PushLogicalArray(ctx, a.nDims, a.dims, &out);
  if (code) return code;
  ZIATruthRun(out, a.data, a.type == ZIA_ELEM_COMPLEX_DOUBLE ? a.data + 8 * a.count : nullptr, a.type, a.count);
  ZIAReplaceWithTop(ctx, depth);
  return ZIA_OK;
}

int ZIAToLogicalByTruth(ZIAContext* ctx, int64_t depth) {
  ZIANumArray a;
  if (ZIAReadNumArray(ctx, depth, &a) && ZIAIsSingleType(a.type))
    if (int code = ZIA_NumToFloat(ctx, depth, false, nullptr)) return code;
  return ZIA_NumToBoolean(ctx, depth);
}

// --- Runs -------------------------------------------------------------------------------------------------

void ZIAConvertElementRun(void* dst, int64_t dstType, const void* src, int64_t srcType, int64_t count) {
  const int64_t dstReal = dstType == ZIA_ELEM_COMPLEX_DOUBLE ? ZIA_ELEM_DOUBLE
                          : dstType == ZIA_ELEM_COMPLEX_SINGLE ? ZIA_ELEM_SINGLE : dstType;
  const bool srcFloating = ZIAIsDoubleType(srcType) || ZIAIsSingleType(srcType);
  if (!srcFloating && !ZIAIsDoubleType(dstReal) && !ZIAIsSingleType(dstReal)) {
    ZIAIntsToInt(dst, src, count, srcType, ZIAElementWidth(dstReal));
    return;
  }
  if (ZIAIsDoubleType(srcType) == ZIAIsDoubleType(dstReal) && ZIAIsSingleType(srcType) == ZIAIsSingleType(dstReal)) {
    std::memcpy(dst, src, size_t(count * ZIAElementWidth(dstReal)));  // same class
    return;
  }
  auto* base = static_cast<unsigned char*>(dst);
  const int64_t srcByte = static_cast<const unsigned char*>(src) - base;
  if (dstReal == ZIA_ELEM_DOUBLE) ZIAConvertElements<double>(base, 0, srcByte, count, srcType);
  else if (dstReal == ZIA_ELEM_SINGLE) ZIAConvertElements<float>(base, 0, srcByte, count, srcType);
  else
    ZIAFloatsToInt(dst, static_cast<const unsigned char*>(src), count, ZIAIsSingleType(srcType),
                   ZIAElementWidth(dstReal), (dstReal & ZIA_ELEM_UNSIGNED) != 0);
}

void ZIATruthRun(uint8_t* dst, const void* re, const void* im, int64_t srcType, int64_t count) {
  const auto* r = static_cast<const unsigned char*>(re);
  const auto* m = static_cast<const unsigned char*>(im);
  if (ZIAIsDoubleType(srcType)) {
    for (int64_t i = 0; i < count; ++i)
      dst[i] = ZIALoadDouble(r + 8 * i) != 0 || (m && ZIALoadDouble(m + 8 * i) != 0);  // NaN is true
  } else if (ZIAIsSingleType(srcType)) {
    for (int64_t i = 0; i < count; ++i) {
      float x, y = 0;
      std::memcpy(&x, r + 4 * i, 4);
      if (m) std::memcpy(&y, m + 4 * i, 4);
      dst[i] = x != 0 || y != 0;
    }
  } else {
    const int64_t width = ZIAElementWidth(srcType);
    for (int64_t i = 0; i < count; ++i) dst[i] = ZIALoadIntElement(r, i, width, true) != 0;
  }
}

// --- Real and imaginary parts -----------------------------------------------------------------------------

int ZIA_RealPart(ZIAContext* ctx) {
  int64_t* desc = ZIADescAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(desc)) {
    if (!ZIAObjIsComplex(desc)) return ZIA_OK;
    const int64_t count = ZIAMatrixCount(desc);
    ZIASetObj(desc, ZIAObjFlags(desc) & ~ZIA_KIND_COMPLEX, count, ZIAObjKindWord(desc));
    ctx->dataUsed -= count;  // the imaginary plane is released
    return ZIA_OK;
  }
  if (!ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t type = ZIAArrElementType(payload), count = ZIAArrCount(payload);
  int64_t shrinkWords = 0;
  if (type == ZIA_ELEM_COMPLEX_DOUBLE) {
    payload[ZIA_ARR_TYPE] = ZIA_ELEM_DOUBLE;
    shrinkWords = count;
  } else if (type == ZIA_ELEM_COMPLEX_SINGLE) {
    payload[ZIA_ARR_TYPE] = ZIA_ELEM_SINGLE;
    shrinkWords = count / 2;
    // An odd count leaves the first imaginary float beside the last real one: clear it as padding.
    if (count % 2) std::memset(static_cast<unsigned char*>(ZIAArrData(payload)) + 4 * count, 0, 4);
  } else if (type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_SINGLE) {
    return ZIA_OK;
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  desc[ZIA_OBJ_SIZE] -= shrinkWords;
  ctx->dataUsed -= shrinkWords;
  return ZIA_OK;
}

int ZIA_MakeComplex(ZIAContext* ctx, void** outIm) {
  int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(desc)) {
    const int64_t count = ZIAMatrixCount(desc);
    // The empty matrix is never complex; it stays as it is.
    if (!ZIAObjIsComplex(desc) && count > 0) {
      if (int code = ZIACheckStackRoom(ctx, 0, count)) return code;
      std::memset(payload + count, 0, size_t(ZIAWordsToBytes(count)));
      ZIASetObj(desc, ZIAObjFlags(desc) | ZIA_KIND_COMPLEX, 2 * count, ZIAObjKindWord(desc));
      ctx->dataUsed += count;
    }
    if (outIm) *outIm = payload + count;
    return ZIA_OK;
  }
  if (!ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) return ZIA_ERR_WRONG_TYPE;
  const int64_t type = ZIAArrElementType(payload), count = ZIAArrCount(payload);
  auto* data = static_cast<unsigned char*>(ZIAArrData(payload));
  if (type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE) {
    if (type == ZIA_ELEM_DOUBLE) {
      if (int code = ZIACheckStackRoom(ctx, 0, count)) return code;
      std::memset(data + 8 * count, 0, size_t(8 * count));
      payload[ZIA_ARR_TYPE] = ZIA_ELEM_COMPLEX_DOUBLE;
      desc[ZIA_OBJ_SIZE] += count;
      ctx->dataUsed += count;
    }
    if (outIm) *outIm = data + 8 * count;
    return ZIA_OK;
  }
  if (type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE) {
    // An empty single array is always stored real.
    if (type == ZIA_ELEM_SINGLE && count > 0) {
      const int64_t newWords = ZIAArrHeaderWords(payload) + count;  // two planes of floats
      const int64_t growWords = newWords - ZIAObjPayloadWords(desc);
      if (int code = ZIACheckStackRoom(ctx, 0, growWords)) return code;
      std::memset(data + 4 * count, 0, size_t(4 * count));  // the old padding included
      payload[ZIA_ARR_TYPE] = ZIA_ELEM_COMPLEX_SINGLE;
      desc[ZIA_OBJ_SIZE] = newWords;
      ctx->dataUsed += growWords;
    }
    if (outIm) *outIm = data + 4 * count;
    return ZIA_OK;
  }
  return ZIA_ERR_WRONG_TYPE;
}

// --- Transposition ----------------------------------------------------------------------------------------

int ZIA_Transpose(ZIAContext* ctx) {
  int64_t* desc = ZIADescAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(desc)) {
    const int64_t rows = ZIAMatrixRows(desc), cols = ZIAMatrixCols(desc);
    if (cols == 0) return ZIA_OK;  // empty stays empty
    if (rows == 1 || cols == 1) {  // a vector: the storage order does not change
      desc[ZIA_OBJ_KIND] = rows;
      return ZIA_OK;
    }
    const bool complex = ZIAObjIsComplex(desc);
    double *re = nullptr, *im = nullptr;
    int code = ZIA_PushMatrix(ctx, cols, rows, &re, complex ? &im : nullptr);
    if (code) return code;
    const auto* src = reinterpret_cast<const unsigned char*>(ZIAPayloadAt(ctx, 1));
    const int64_t planeBytes = 8 * rows * cols;
    for (int64_t plane = 0; plane < (complex ? 2 : 1); ++plane)
      ZIATransposePlane(reinterpret_cast<unsigned char*>(re) + plane * planeBytes, src + plane * planeBytes, rows,
                        cols, 8);
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (!ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  if (ZIAArrNDims(payload) > 2) return ZIA_ERR_NON_MATRIX;
  int64_t* dims = ZIAArrDims(payload);
  const int64_t rows = dims[0], cols = dims[1];
  if (rows < 2 || cols <= 1) {  // a vector or empty: only the dimensions change
    dims[0] = cols;
    dims[1] = rows;
    return ZIA_OK;
  }
  // A new object of the same tag and size keeps the class (char, logical, width and signedness, single
  // with its imaginary plane).
  const int64_t type = ZIAArrElementType(payload), nWords = ZIAObjPayloadWords(desc);
  int64_t* out = nullptr;
  int code = ZIA_PushBinaryData(ctx, ZIAObjKindWord(desc), ZIAWordsToBytes(nWords), reinterpret_cast<void**>(&out));
  if (code) return code;
  payload = ZIAPayloadAt(ctx, 1);
  out[nWords - 1] = 0;  // padding
  const int64_t newDims[2] = {cols, rows};
  ZIASetArrHeader(out, type, 2, newDims);
  const int64_t width = ZIAElementWidth(type), planeBytes = width * rows * cols;
  const auto* src = static_cast<const unsigned char*>(ZIAArrData(payload));
  auto* dst = static_cast<unsigned char*>(ZIAArrData(out));
  for (int64_t plane = 0; plane < (ZIAElementIsComplex(type) ? 2 : 1); ++plane)
    ZIATransposePlane(dst + plane * planeBytes, src + plane * planeBytes, rows, cols, width);
  return ZIA_RemoveObjects(ctx, 1, 1);
}
