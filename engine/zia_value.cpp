// Pushes, readers and kind tests of stack values.
#include "engine/zia_value.h"
#include "engine/zia_collection.h"
#include <limits>

namespace {

// The largest count for which two payload words per element, as complex doubles need, still fit a
// signed word: 2 * (2^62 - 1) = 2^63 - 2. A count saturated to kWordMax is above this limit too,
// so one comparison also refuses products that overflowed.
constexpr int64_t kMaxFloatCount = (int64_t(1) << 62) - 1;  // double and single arrays (110 above)
// At the widest element, 8 bytes, this count gives 2^63 - 8 bytes, which still fits a signed word.
constexpr int64_t kMaxIntCount = (int64_t(1) << 60) - 1;    // integer, character, logical arrays (3 above)
constexpr int64_t kWordMax = std::numeric_limits<int64_t>::max();

// Dimensions of an array about to be created, normalised: at least two, no trailing 1 beyond the second,
// 0x0 when any dimension is 0 or negative.
struct ZIAShape {
  // At least 2 once normalised.
  int64_t nDims;
  // Since this may point into the same struct, a copied ZIAShape would still refer to the
  // original's `own`; it is handed on by reference.
  const int64_t* dims;  // the caller's words, or `own`
  int64_t own[2];
  int64_t count;        // elements; kWordMax when the product does not fit a word
};

// Examples: {4, 3, 1, 1} becomes 4x3, {5} becomes 5x1, no dimensions become 1x1, and {3, 0, 2}
// becomes 0x0. The result may borrow `dims`, so the caller's array must outlive the shape.
void ZIANormalizeShape(ZIAShape* s, int64_t nDims, const int64_t* dims) {
  if (nDims < 0) nDims = 0;
  s->count = 0;
  // Empties are settled before anything is multiplied, so a huge dimension next to a 0 gives an
  // empty array and not a size error. Past this loop every factor is at least 1.
  for (int64_t i = 0; i < nDims; ++i) {
    if (dims[i] <= 0) {
      s->own[0] = s->own[1] = 0;
      s->dims = s->own;
      s->nDims = 2;
      return;
    }
  }
  while (nDims > 2 && dims[nDims - 1] == 1) --nDims;
  // `dims` may be null when nDims is 0, since it is read here only for nDims == 1.
  if (nDims < 2) {
    s->own[0] = nDims == 1 ? dims[0] : 1;  // n means n-by-1, nothing means 1-by-1
    s->own[1] = 1;
    s->dims = s->own;
    nDims = 2;
  } else {
    s->dims = dims;
  }
  s->nDims = nDims;
  int64_t count = 1;
  for (int64_t i = 0; i < nDims; ++i) {
    // The builtin stores the wrapped product on overflow, so count has to be replaced: 2^40 by
    // 2^40 ends as kWordMax and not as 0.
    if (__builtin_mul_overflow(count, s->dims[i], &count)) {
      count = kWordMax;
      break;
    }
  }
  s->count = count;
}

// Pushes a binary object of tag 5, 6 or 7 with its header written and its padding zeroed; the elements are
// left for the caller. tooLargeCode is given when the size does not fit a word.
int ZIAPushTypedArray(ZIAContext* ctx, const ZIAShape& s, int64_t tag, int64_t elementType, int tooLargeCode,
                      void** outData) {
  // The width is that of one part, so a complex single takes 4 * 2 = 8 bytes and a complex double
  // 16.
  const int64_t bytesPerElement = ZIAElementWidth(elementType) * (ZIAElementIsComplex(elementType) ? 2 : 1);
  // For a 1x3 array of 2-byte elements: 2 header words, 2 dimension words and 1 data word holding
  // 6 bytes, 5 words in all.
  const int64_t nWords = ZIATypedArrayWords(s.nDims, s.count, bytesPerElement);
  if (nWords < 0) return tooLargeCode;
  int64_t* payload = nullptr;
  // Size errors are returned before this point, so a failure leaves the stacks as they were.
  int code = ZIAReserveObject(ctx, ZIA_KIND_BINARY, nWords, tag, &payload);
  if (code) return code;
  // This must come before the header is written. In a 0x0 array of 4 words, payload[3] is the
  // second dimension, and clearing it afterwards would wipe a dimension word whenever there are no
  // elements.
  payload[nWords - 1] = 0;  // padding after the last element; the header overwrites it when there is none
  ZIASetArrHeader(payload, elementType, s.nDims, s.dims);
  *outData = ZIAArrData(payload);
  return ZIA_OK;
}

// Common path of integer, character and logical arrays, which differ only in tag and element type.
// The type word is the width plus 128 when unsigned: 130 for characters, 129 for logicals.
int ZIAPushIntTagged(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t widthBytes, bool isUnsigned,
                     int64_t tag, void** outData) {
  // ZIATypedArrayWords divides 8 by the width, so 0 would divide by zero and 3 would give a wrong
  // number of elements per word.
  if (widthBytes != 1 && widthBytes != 2 && widthBytes != 4 && widthBytes != 8) return ZIA_ERR_WRONG_TYPE;
  ZIAShape s;
  ZIANormalizeShape(&s, nDims, dims);
  if (s.count > kMaxIntCount) return ZIA_ERR_DATA_OVERFLOW;
  void* data = nullptr;
  int code = ZIAPushTypedArray(ctx, s, tag, widthBytes + (isUnsigned ? int64_t(ZIA_ELEM_UNSIGNED) : 0),
                               ZIA_ERR_DATA_OVERFLOW, &data);
  if (code) return code;
  if (outData) *outData = data;
  return ZIA_OK;
}

// The quiet NaN this machine's 0/0 gives (its sign differs between processors).
double ZIAMachineNaN() {
  // volatile keeps the compiler from folding the division, so the processor itself produces the
  // NaN and its sign.
  volatile double zero = 0.0;
  return zero / zero;
}

// Reads a typed array of one of two element types (real, complex) into the reader outputs.
int ZIAReadTypedFloat(ZIAContext* ctx, int64_t depth, int64_t realType, int64_t complexType, int64_t* outNDims,
                      int64_t* outDims, int64_t* outCount, void** outRe, void** outIm) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  // The tag is tested first because only a typed array's payload starts with a header whose
  // element type can be read. Both checks precede the outputs, which stay untouched on failure.
  if (!ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t type = ZIAArrElementType(payload);
  if (type != realType && type != complexType) return ZIA_ERR_WRONG_TYPE;
  const int64_t nDims = ZIAArrNDims(payload), count = ZIAArrCount(payload);
  if (outNDims) *outNDims = nDims;
  if (outDims) std::memcpy(outDims, ZIAArrDims(payload), size_t(ZIAWordsToBytes(nDims)));
  if (outCount) *outCount = count;
  auto* re = static_cast<unsigned char*>(ZIAArrData(payload));
  if (outRe) *outRe = re;
  // The imaginary plane follows all real parts. For a 2x3x4 complex single array it starts 24 * 4
  // = 96 bytes after the first real part.
  if (outIm) *outIm = type == complexType ? re + count * ZIAElementWidth(type) : nullptr;
  return ZIA_OK;
}

}  // namespace

int64_t ZIATypedArrayWords(int64_t nDims, int64_t count, int64_t bytesPerElement) {
  int64_t dataWords = 0, headerWords = 0, words = 0;
  // Elements of 8 or 16 bytes fill one or two whole words each; narrower ones share words and are
  // rounded up below.
  if (bytesPerElement >= 8) {
    if (__builtin_mul_overflow(count, ZIABytesToWords(bytesPerElement), &dataWords)) return -1;
  } else {
    const int64_t perWord = 8 / bytesPerElement;
    // Quotient plus remainder test rounds up without the overflow that adding perWord - 1 first
    // could cause. Ten 1-byte elements give 10 / 8 = 1, plus 1 for the rest, so 2 words.
    dataWords = count / perWord + (count % perWord != 0);
  }
  if (__builtin_add_overflow(nDims, ZIA_ARRAY_HEADER_WORDS, &headerWords)) return -1;
  if (__builtin_add_overflow(headerWords, dataWords, &words)) return -1;
  return words;
}

// --- Simple values ----------------------------------------------------------------------------------------

int ZIA_PushEmptyArray(ZIAContext* ctx) { return ZIAReserveObject(ctx, 0, 0, 0, nullptr); }
int ZIA_PushVoid(ZIAContext* ctx) { return ZIAReserveObject(ctx, ZIA_KIND_VOID, 0, 0, nullptr); }
// The id sits in the descriptor's kind word, so a key takes no room on the data stack.
int ZIA_PushKey(ZIAContext* ctx, int64_t keyId) { return ZIAReserveObject(ctx, ZIA_KIND_KEY, 0, keyId, nullptr); }
int ZIA_PushPrivate(ZIAContext* ctx, int64_t word) {
  return ZIAReserveObject(ctx, ZIA_KIND_PRIVATE, 0, word, nullptr);
}
int ZIA_PushNull(ZIAContext* ctx) { return ZIAReserveObject(ctx, ZIA_KIND_BINARY, 0, ZIA_TAG_NULL, nullptr); }

int ZIA_PushReal(ZIAContext* ctx, double value) {
  int64_t* payload = nullptr;
  // Kind 0, one payload word and one column: a real scalar is a 1x1 plain matrix, its row count
  // derived as 1 / 1.
  int code = ZIAReserveObject(ctx, 0, 1, 1, &payload);
  if (code) return code;
  ZIAStoreDouble(payload, value);
  return ZIA_OK;
}

int ZIA_PushInf(ZIAContext* ctx) { return ZIA_PushReal(ctx, std::numeric_limits<double>::infinity()); }
int ZIA_PushNan(ZIAContext* ctx) { return ZIA_PushReal(ctx, ZIAMachineNaN()); }

int ZIA_PushComplex(ZIAContext* ctx, double re, double im) {
  // Negative zero compares equal to 0 as well, so its sign is dropped with the imaginary part.
  if (im == 0) return ZIA_PushReal(ctx, re);  // false for a NaN imaginary part
  int64_t* payload = nullptr;
  // Two payload words but one column; the reader halves the size of a complex matrix, which gives
  // one element and one row.
  int code = ZIAReserveObject(ctx, ZIA_KIND_COMPLEX, 2, 1, &payload);
  if (code) return code;
  ZIAStoreDouble(payload, re);
  ZIAStoreDouble(payload + 1, im);
  return ZIA_OK;
}

int ZIA_PushBoolean(ZIAContext* ctx, int truth) {
  uint8_t* data = nullptr;
  // No dimensions normalise to 1x1, so a boolean is a logical array of 5 words: 2 of header, 2 of
  // dimensions and 1 holding the byte and its padding.
  int code = ZIA_PushLogicalArray(ctx, 0, nullptr, &data);
  if (code) return code;
  *data = truth ? 1 : 0;
  return ZIA_OK;
}

// --- Arrays -----------------------------------------------------------------------------------------------

int ZIA_PushMatrix(ZIAContext* ctx, int64_t rows, int64_t cols, double** outRe, double** outIm) {
  int64_t* payload = nullptr;
  // An empty matrix has no complex form: it is pushed as real 0x0 even if outIm is given. Both
  // pointers then name a place with no room behind it and must not be written through.
  if (rows <= 0 || cols <= 0) {
    int code = ZIAReserveObject(ctx, 0, 0, 0, &payload);
    if (code) return code;
    if (outRe) *outRe = reinterpret_cast<double*>(payload);
    if (outIm) *outIm = reinterpret_cast<double*>(payload);
    return ZIA_OK;
  }
  // Passing outIm is what asks for a complex matrix; the kind stays complex even if the caller
  // then stores only zeros there.
  const bool complex = outIm != nullptr;
  int64_t count = 0, nWords = 0;
  // Real and imaginary planes are counted together in nWords, while count stays per plane for
  // locating the second one.
  if (__builtin_mul_overflow(rows, cols, &count) || __builtin_mul_overflow(count, complex ? 2 : 1, &nWords))
    return ZIA_ERR_DATA_OVERFLOW;
  // Only the column count is stored; rows are derived from the size. A complex 3x4 matrix has 24
  // words, so 24 / 2 / 4 = 3 rows.
  int code = ZIAReserveObject(ctx, complex ? ZIA_KIND_COMPLEX : 0, nWords, cols, &payload);
  if (code) return code;
  if (outRe) *outRe = reinterpret_cast<double*>(payload);
  if (complex) *outIm = reinterpret_cast<double*>(payload + count);
  return ZIA_OK;
}

int ZIAPushZeros(ZIAContext* ctx, int64_t rows, int64_t cols, bool complex) {
  double* re = nullptr;
  double* im = nullptr;
  // A null last argument makes ZIA_PushMatrix reserve a real matrix.
  int code = ZIA_PushMatrix(ctx, rows, cols, &re, complex ? &im : nullptr);
  if (code) return code;
  const int64_t* desc = ZIADescAt(ctx, 0);
  // The planes are adjacent, so the descriptor's size covers both: a complex 2x2 matrix clears 8
  // words. For an empty matrix the size is 0 and nothing is written. All-zero bytes are the double
  // 0.0.
  std::memset(re, 0, size_t(ZIAWordsToBytes(ZIAObjPayloadWords(desc))));  // both planes
  return ZIA_OK;
}

int ZIA_PushDoubleArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, double** outRe, double** outIm) {
  ZIAShape s;
  ZIANormalizeShape(&s, nDims, dims);
  // Doubles of two dimensions have only the plain form, so a 2x3x1 request lands here as 2x3.
  // ZIA_PushMatrix multiplies the dimensions again and reports its own overflow code.
  if (s.nDims == 2) return ZIA_PushMatrix(ctx, s.dims[0], s.dims[1], outRe, outIm);  // also every empty array
  if (s.count > kMaxFloatCount) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t type = outIm ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
  void* data = nullptr;
  int code = ZIAPushTypedArray(ctx, s, ZIA_TAG_TYPED_ARRAY, type, ZIA_ERR_OBJ_TOO_LARGE, &data);
  if (code) return code;
  if (outRe) *outRe = static_cast<double*>(data);
  // s.count is the length of one plane, so the imaginary parts start right after the last real
  // one.
  if (outIm) *outIm = static_cast<double*>(data) + s.count;
  return ZIA_OK;
}

// Unlike doubles, singles have no plain matrix form, so two-dimensional and empty arrays are typed
// arrays too.
int ZIA_PushSingleArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, float** outRe, float** outIm) {
  ZIAShape s;
  ZIANormalizeShape(&s, nDims, dims);
  if (s.count > kMaxFloatCount) return ZIA_ERR_OBJ_TOO_LARGE;
  // An empty array is always stored as real. outIm is still set below, but with a count of 0 it
  // equals outRe.
  const int64_t type = outIm && s.count > 0 ? ZIA_ELEM_COMPLEX_SINGLE : ZIA_ELEM_SINGLE;
  void* data = nullptr;
  int code = ZIAPushTypedArray(ctx, s, ZIA_TAG_TYPED_ARRAY, type, ZIA_ERR_OBJ_TOO_LARGE, &data);
  if (code) return code;
  if (outRe) *outRe = static_cast<float*>(data);
  if (outIm) *outIm = static_cast<float*>(data) + s.count;
  return ZIA_OK;
}

int ZIA_PushIntArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t widthBytes, bool isUnsigned,
                     void** outData) {
  return ZIAPushIntTagged(ctx, nDims, dims, widthBytes, isUnsigned, ZIA_TAG_TYPED_ARRAY, outData);
}

int ZIA_PushLogicalArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, uint8_t** outData) {
  void* data = nullptr;
  // One unsigned byte per element, the same storage as uint8; only the tag tells the two apart.
  int code = ZIAPushIntTagged(ctx, nDims, dims, 1, true, ZIA_TAG_LOGICAL_ARRAY, &data);
  if (code == ZIA_OK && outData) *outData = static_cast<uint8_t*>(data);
  return code;
}

int ZIA_PushCharArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, uint16_t** outUnits) {
  void* data = nullptr;
  // Characters are 16-bit units stored like uint16 elements, distinguished by their tag.
  int code = ZIAPushIntTagged(ctx, nDims, dims, 2, true, ZIA_TAG_CHAR_ARRAY, &data);
  if (code == ZIA_OK && outUnits) *outUnits = static_cast<uint16_t*>(data);
  return code;
}

int ZIA_PushCharString(ZIAContext* ctx, int64_t nUnits, uint16_t** outUnits) {
  // A string is a row: 5 units give 1x5.
  const int64_t dims[2] = {1, nUnits};  // 1-by-0 and below normalise to 0x0
  return ZIA_PushCharArray(ctx, 2, dims, outUnits);
}

int ZIA_PushBinaryData(ZIAContext* ctx, int64_t tag, int64_t nBytes, void** outPayload) {
  if (nBytes < 0) return ZIA_ERR_BAD_SIZE;
  // 13 bytes take 2 words. The exact byte count is not kept, so ZIA_GetBinaryData later reports
  // 16.
  const int64_t nWords = ZIABytesToWords(nBytes) + (nBytes % 8 != 0);  // no overflow near the top of the range
  int64_t* payload = nullptr;
  int code = ZIAReserveObject(ctx, ZIA_KIND_BINARY, nWords, tag, &payload);
  if (code) return code;
  // Cleared before the caller gets the pointer, so filling the requested bytes afterwards leaves
  // the rest of the word zero. The test also keeps a size of 0 from writing in front of the
  // payload.
  if (nBytes % 8 != 0) payload[nWords - 1] = 0;  // the bytes after the requested size up to the word boundary
  if (outPayload) *outPayload = payload;
  return ZIA_OK;
}

// Tags the object with the context's current extension tag, the one ZIA_GetMyBinaryData compares
// against when reading it back.
int ZIA_PushMyBinaryData(ZIAContext* ctx, int64_t nBytes, void** outPayload) {
  return ZIA_PushBinaryData(ctx, ctx->currentExtTag, nBytes, outPayload);
}

// --- Readers ----------------------------------------------------------------------------------------------

int ZIA_GetMatrix(ZIAContext* ctx, int64_t depth, int64_t* outRows, int64_t* outCols, double** outRe,
                  double** outIm) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  // Accepts only plain double matrices, real or complex. Typed arrays, among them doubles of three
  // or more dimensions, are refused.
  if (!ZIAObjIsPlainMatrix(desc)) return ZIA_ERR_WRONG_TYPE;
  // Points straight into the data stack, so the caller sees and can change the object itself, and
  // the pointer holds only while the stacks stay as they are.
  auto* re = reinterpret_cast<double*>(ZIAPayloadAt(ctx, depth));
  if (outRows) *outRows = ZIAMatrixRows(desc);
  if (outCols) *outCols = ZIAMatrixCols(desc);
  if (outRe) *outRe = re;
  if (outIm) *outIm = ZIAObjIsComplex(desc) ? re + ZIAMatrixCount(desc) : nullptr;
  return ZIA_OK;
}

int ZIA_GetDoubleArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                       double** outRe, double** outIm) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  // Doubles have two storage forms, so both are tried: the plain matrix here, with sizes from the
  // descriptor, and the typed array below, with sizes from its header.
  if (ZIAObjIsPlainMatrix(desc)) {
    if (outNDims) *outNDims = 2;
    if (outDims) {
      outDims[0] = ZIAMatrixRows(desc);
      outDims[1] = ZIAMatrixCols(desc);
    }
    if (outCount) *outCount = ZIAMatrixCount(desc);
    return ZIA_GetMatrix(ctx, depth, nullptr, nullptr, outRe, outIm);
  }
  void* re = nullptr;
  void* im = nullptr;
  // The pointers go through void locals because the helper serves double and single alike; im
  // comes back null for a real array.
  int code = ZIAReadTypedFloat(ctx, depth, ZIA_ELEM_DOUBLE, ZIA_ELEM_COMPLEX_DOUBLE, outNDims, outDims, outCount,
                               &re, &im);
  if (code) return code;
  if (outRe) *outRe = static_cast<double*>(re);
  if (outIm) *outIm = static_cast<double*>(im);
  return ZIA_OK;
}

int ZIA_GetSingleArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                       float** outRe, float** outIm) {
  void* re = nullptr;
  void* im = nullptr;
  int code = ZIAReadTypedFloat(ctx, depth, ZIA_ELEM_SINGLE, ZIA_ELEM_COMPLEX_SINGLE, outNDims, outDims, outCount,
                               &re, &im);
  if (code) return code;
  if (outRe) *outRe = static_cast<float*>(re);
  if (outIm) *outIm = static_cast<float*>(im);
  return ZIA_OK;
}

int ZIA_GetIntArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                    int64_t* outWidthBytes, bool* outUnsigned, void** outData) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  // Tags 5 to 7 all pass, so characters read as unsigned 2-byte and logicals as unsigned 1-byte
  // integers.
  if (!ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t type = ZIAArrElementType(payload);
  // Needed because tag 5 also covers doubles and singles, whose type words 64 to 67 are not an
  // integer width.
  if (!ZIAElementIsInteger(type)) return ZIA_ERR_WRONG_TYPE;
  if (outNDims) *outNDims = ZIAArrNDims(payload);
  if (outDims) std::memcpy(outDims, ZIAArrDims(payload), size_t(ZIAWordsToBytes(ZIAArrNDims(payload))));
  if (outCount) *outCount = ZIAArrCount(payload);
  if (outWidthBytes) *outWidthBytes = ZIAElementWidth(type);
  if (outUnsigned) *outUnsigned = (type & ZIA_ELEM_UNSIGNED) != 0;
  if (outData) *outData = ZIAArrData(payload);
  return ZIA_OK;
}

int ZIA_GetArraySize(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  int64_t nDims = 0, count = 0;
  if (ZIAObjIsPlainMatrix(desc)) {
    nDims = 2;
    count = ZIAMatrixCount(desc);
    if (outDims) {
      outDims[0] = ZIAMatrixRows(desc);
      outDims[1] = ZIAMatrixCols(desc);
    }
  } else if (ZIAObjIsTypedArray(desc)) {
    const int64_t* payload = ZIAPayloadAt(ctx, depth);
    nDims = ZIAArrNDims(payload);
    count = ZIAArrCount(payload);
    if (outDims) std::memcpy(outDims, ZIAArrDims(payload), size_t(ZIAWordsToBytes(nDims)));
  } else if (ZIAObjIsCollection(desc)) {
    // Lists and structures: one dimension in two words, their elements counted; cell and structure arrays: their
    // size vector, whose product is their count. Value sequences and objects are refused (46).
    const int64_t kind = ZIAObjKindWord(desc);
    // These two kinds carry a size vector of their own; lists and structures have only an element
    // count.
    const bool sized = kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_STRUCT_ARRAY;
    int64_t dims[ZIA_MAX_DIMS + 1];
    // The count is requested only where there is no size vector. Dimensions go to a local buffer
    // first, so a refusal leaves outDims untouched.
    int code = ZIAGetCellArrayOrStructFromData(desc, ZIAPayloadAt(ctx, depth), ZIA_FILTER_ANY, &nDims, dims,
                                               sized ? nullptr : &count, nullptr, nullptr);
    if (code) return code;
    if (sized) {
      count = 1;
      // A dimension of 0 or less makes the whole count 0: 2x3 gives 6, 3x0 gives 0.
      for (int64_t i = 0; i < nDims; ++i) count *= dims[i] > 0 ? dims[i] : 0;
    }
    // For lists and structures two words are copied whatever nDims is, so outDims needs room for
    // at least two.
    if (outDims) std::memcpy(outDims, dims, size_t(ZIAWordsToBytes(sized ? nDims : 2)));
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  if (outNDims) *outNDims = nDims;
  if (outCount) *outCount = count;
  return ZIA_OK;
}

int ZIA_GetBinaryData(ZIAContext* ctx, int64_t depth, int64_t* outTag, int64_t* outBytes, void** outPayload) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsBinary(desc)) return ZIA_ERR_WRONG_TYPE;
  if (outTag) *outTag = ZIAObjKindWord(desc);
  // Whole words, so the figure includes padding and can exceed the size given at the push by up to
  // 7 bytes.
  if (outBytes) *outBytes = ZIAWordsToBytes(ZIAObjPayloadWords(desc));
  if (outPayload) *outPayload = ZIAPayloadAt(ctx, depth);
  return ZIA_OK;
}

int ZIA_GetMyBinaryData(ZIAContext* ctx, int64_t depth, int64_t* outBytes, void** outPayload) {
  // Another extension's data is refused even though it is binary as well.
  if (!ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ctx->currentExtTag)) return ZIA_ERR_WRONG_TYPE;
  return ZIA_GetBinaryData(ctx, depth, nullptr, outBytes, outPayload);
}

bool ZIA_GetPrivate(ZIAContext* ctx, int64_t depth, int64_t* outWord) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  // The word lives in the descriptor, so there is no payload to locate; outWord is left alone when
  // the kind differs.
  if (!ZIAObjIsPrivate(desc)) return false;
  if (outWord) *outWord = ZIAObjKindWord(desc);
  return true;
}

int ZIAGetInline(ZIAContext* ctx, int64_t depth, const ZIAUnit** outCode, const char** outSource,
                 int64_t* outSourceBytes, const int64_t** outParam) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsBinaryTag(desc, ZIA_TAG_INLINE)) return ZIA_ERR_WRONG_TYPE;
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t payloadBytes = ZIAWordsToBytes(ZIAObjPayloadWords(desc));
  const auto* bytes = reinterpret_cast<const unsigned char*>(payload);
  // int16 code length n, n code units, int16 source length m, m source bytes, zero padding, parameter.
  int16_t nUnits = 0, nSourceBytes = 0;
  // Room for the two length fields, without which even the first read could pass the end of the
  // payload.
  if (payloadBytes < 4) return ZIA_ERR_WRONG_TYPE;
  std::memcpy(&nUnits, bytes, 2);
  const int64_t sourceLengthAt = 2 + ZIAUnitsToBytes(nUnits);
  // Each length is checked for sign and fit before the bytes it leads to are read, so a malformed
  // payload ends as a wrong type.
  if (nUnits < 0 || sourceLengthAt + 2 > payloadBytes) return ZIA_ERR_WRONG_TYPE;
  std::memcpy(&nSourceBytes, bytes + sourceLengthAt, 2);
  const int64_t sourceEnd = sourceLengthAt + 2 + nSourceBytes;
  if (nSourceBytes < 0 || sourceEnd > payloadBytes) return ZIA_ERR_WRONG_TYPE;
  // The parameter starts at the next word boundary. With 6 bytes of code and 5 of source, the
  // source length is at byte 8, the text ends at 15 and the parameter is at word 2.
  const int64_t paramWord = ZIABytesToWordsUp(sourceEnd);
  if (outCode) *outCode = reinterpret_cast<const ZIAUnit*>(bytes + 2);
  // The text is delimited by outSourceBytes. It may end exactly at a word boundary, with no
  // padding zero behind it.
  if (outSource) *outSource = reinterpret_cast<const char*>(bytes + sourceLengthAt + 2);
  if (outSourceBytes) *outSourceBytes = nSourceBytes;
  // Null when the payload ends with the source, meaning there is no parameter.
  if (outParam) *outParam = paramWord < ZIAObjPayloadWords(desc) ? payload + paramWord : nullptr;
  return ZIA_OK;
}

// --- Kind tests -------------------------------------------------------------------------------------------

bool ZIA_IsMatrix(ZIAContext* ctx, int64_t depth) { return ZIAObjIsPlainMatrix(ZIADescAt(ctx, depth)); }
// The tag decides, not the element type: a uint16 array has the same element type but is not a
// character array.
bool ZIA_IsCharArray(ZIAContext* ctx, int64_t depth) {
  return ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ZIA_TAG_CHAR_ARRAY);
}
bool ZIA_IsLogicalArray(ZIAContext* ctx, int64_t depth) {
  return ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ZIA_TAG_LOGICAL_ARRAY);
}
bool ZIA_IsNull(ZIAContext* ctx, int64_t depth) { return ZIAObjIsBinaryTag(ZIADescAt(ctx, depth), ZIA_TAG_NULL); }
bool ZIA_IsKey(ZIAContext* ctx, int64_t depth) { return ZIAObjIsKey(ZIADescAt(ctx, depth)); }
