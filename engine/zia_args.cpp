// Argument checking and the readers of scalars, truth values, sizes and element-wise operands.
#include "engine/zia_args.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Both powers of two are exact as doubles, whereas the largest 64-bit integers, such as 2^63 - 1,
// are not. Range tests therefore compare with < and >= against these values.
constexpr double kTwo63 = 0x1p63;
constexpr double kTwo64 = 0x1p64;

// Equals its truncation to a signed 64-bit integer; NaN, infinities and values outside the signed range
// fail.
inline bool ZIAIsInt64Valued(double x) {
  // The range test has to come first, since v means nothing when the truncation fails. 2.5
  // truncates to 2 and 2.0 differs from 2.5, so it is refused; -3.0 comes back unchanged and
  // passes.
  int64_t v = 0;
  return ZIATruncToInt(x, &v) && double(v) == x;
}

// Copies the bytes because the payload is an array of 64-bit words and an element may start in the
// middle of one. Reading through a cast float pointer would break the aliasing rules.
inline float ZIALoadFloat(const void* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Element type of the typed array at depth, or 0 when the value is not a binary object of tag 5, 6 or 7.
inline int64_t ZIATypedElementType(ZIAContext* ctx, int64_t depth, const int64_t* desc) {
  // The descriptor is tested before the payload is touched, because only these objects have an
  // array header to read the type from.
  return ZIAObjIsTypedArray(desc) ? ZIAArrElementType(ZIAPayloadAt(ctx, depth)) : 0;
}

// The kind word must be equal, so a collection that carries another word there, such as a class
// key, does not match.
inline bool ZIAIsCollectionOf(const int64_t* desc, int64_t kind) {
  return ZIAObjIsCollection(desc) && ZIAObjKindWord(desc) == kind;
}

// Tests one argument against one letter of a ZIA_CheckArgTypes pattern. An unknown letter matches
// nothing, so a mistyped pattern refuses the argument instead of letting it through. Where a, b, c
// and r accept real values only, the capital also takes complex ones or, for R, other sizes.
bool ZIAMatchesLetter(ZIAContext* ctx, int64_t depth, char letter) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  const bool plain = ZIAObjIsPlainMatrix(desc), plainReal = ZIAObjKind(desc) == 0;
  switch (letter) {
    case 'a': return plainReal || ZIATypedElementType(ctx, depth, desc) == ZIA_ELEM_DOUBLE;
    case 'A': {
      if (plain) return true;
      const int64_t type = ZIATypedElementType(ctx, depth, desc);
      return type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE;
    }
    case 'b': return ZIATypedElementType(ctx, depth, desc) == ZIA_ELEM_SINGLE;
    case 'B': {
      const int64_t type = ZIATypedElementType(ctx, depth, desc);
      return type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE;
    }
    // One element means one payload word when real, two when complex.
    case 'c': return plain && ZIAObjPayloadWords(desc) == (ZIAObjIsComplex(desc) ? 2 : 1);
    case 'C': return plain;
    case 'r': return plainReal && ZIAObjPayloadWords(desc) == 1;
    case 'R': return plainReal;
    case 'i':
      // The count is tested before the value is loaded, so an empty matrix is refused without
      // reading a payload word it does not have.
      return plainReal && ZIAObjPayloadWords(desc) == 1 && ZIAIsInt64Valued(ZIALoadDouble(ZIAPayloadAt(ctx, depth)));
    case 'I': {
      if (!plainReal) return false;
      const int64_t* x = ZIAPayloadAt(ctx, depth);
      // An empty real matrix passes, as there is no element to fail.
      for (int64_t k = 0, n = ZIAObjPayloadWords(desc); k < n; ++k)
        if (!ZIAIsInt64Valued(ZIALoadDouble(x + k))) return false;
      return true;
    }
    case 'j': return ZIAElementIsInteger(ZIATypedElementType(ctx, depth, desc));
    case 'L': return ZIAObjIsBinaryTag(desc, ZIA_TAG_LOGICAL_ARRAY);
    case 'S': return ZIAObjIsBinaryTag(desc, ZIA_TAG_CHAR_ARRAY);
    case 's': return ZIAObjIsBinaryTag(desc, ZIA_TAG_CHAR_ARRAY) && ZIAArrCount(ZIAPayloadAt(ctx, depth)) == 1;
    case 'l': return ZIAIsCollectionOf(desc, ZIA_COLL_LIST);
    case 't': return ZIAIsCollectionOf(desc, ZIA_COLL_STRUCT);
    case 'T': return ZIAIsCollectionOf(desc, ZIA_COLL_STRUCT) || ZIAIsCollectionOf(desc, ZIA_COLL_STRUCT_ARRAY);
    case 'e': return ZIAIsCollectionOf(desc, ZIA_COLL_CELL_ARRAY);
    case 'E': return ZIAIsCollectionOf(desc, ZIA_COLL_LIST) || ZIAIsCollectionOf(desc, ZIA_COLL_CELL_ARRAY);
    case 'f': return ZIAObjIsBinaryTag(desc, ZIA_TAG_INLINE) || ZIAObjIsBinaryTag(desc, ZIA_TAG_FUNCTION_REF);
    case '?': return true;
    default: return false;
  }
}

// The integer value of a floating scalar, for ZIA_GetInt.
int ZIAFloatToIntArg(double x, bool nonNegative, int64_t* outValue) {
  // The two modes fail with different codes. With nonNegative, -1, 2.5 and NaN give
  // ZIA_ERR_NON_POS_INT_ARG, 0 is accepted, and a whole number from 2^63 up to below 2^64 gives
  // ZIA_ERR_OUT_OF_RANGE_ARG. Without it, whatever is not a whole number in the signed range gives
  // ZIA_ERR_NON_INT_ARG.
  if (!nonNegative) {
    if (!ZIAIsInt64Valued(x)) return ZIA_ERR_NON_INT_ARG;
  } else {
    // Written as a negated condition so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(x >= 0 && x < kTwo64) || std::trunc(x) != x) return ZIA_ERR_NON_POS_INT_ARG;
    if (x >= kTwo63) return ZIA_ERR_OUT_OF_RANGE_ARG;  // no signed 64-bit result holds it
  }
  // The result of the truncation needs no check, since both branches above let only whole numbers
  // within the signed range come this far.
  if (outValue) ZIATruncToInt(x, outValue);
  return ZIA_OK;
}

// Single array at depth (element type 66 or 67): its payload, or null.
int64_t* ZIASinglePayload(ZIAContext* ctx, int64_t depth, const int64_t* desc) {
  if (!ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) return nullptr;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t type = ZIAArrElementType(payload);
  return type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE ? payload : nullptr;
}

// Real and imaginary part of the only element of a single array.
void ZIASingleScalar(int64_t* payload, double* re, double* im) {
  // The caller must have checked that there is exactly one element. Real parts are stored before
  // imaginary parts, so only for a count of 1 does the imaginary part lie 4 bytes after the start.
  const auto* data = static_cast<const unsigned char*>(ZIAArrData(payload));
  *re = ZIALoadFloat(data);
  *im = ZIAArrElementType(payload) == ZIA_ELEM_COMPLEX_SINGLE ? ZIALoadFloat(data + 4) : 0;
}

// Unsigned types serve for signed elements as well, because an integer is zero exactly when all
// its bits are. With a count of 0 the result is true, so callers that want an empty array to be
// false must test for it first.
template <typename T>
bool ZIAAllNonzeroRun(const unsigned char* data, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, data + i * int64_t(sizeof(T)), sizeof(T));
    if (v == 0) return false;
  }
  return true;
}

// Every element nonzero: integers of a width, or floating elements of one or two planes (an element is
// nonzero when either part is; NaN is nonzero).
bool ZIAAllIntNonzero(const void* data, int64_t count, int64_t widthBytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  switch (widthBytes) {
    case 1: return ZIAAllNonzeroRun<uint8_t>(p, count);
    case 2: return ZIAAllNonzeroRun<uint16_t>(p, count);
    case 4: return ZIAAllNonzeroRun<uint32_t>(p, count);
    default: return ZIAAllNonzeroRun<uint64_t>(p, count);
  }
}

// im is null for real data, and b then stays 0 so that the real part alone decides. Negative zero
// compares equal to 0 and counts as zero. As with the integer version, a count of 0 gives true.
template <typename T>
bool ZIAAllFloatNonzero(const void* re, const void* im, int64_t count) {
  const auto* r = static_cast<const unsigned char*>(re);
  const auto* m = static_cast<const unsigned char*>(im);
  for (int64_t i = 0; i < count; ++i) {
    T a, b = 0;
    std::memcpy(&a, r + i * int64_t(sizeof(T)), sizeof(T));
    if (m) std::memcpy(&b, m + i * int64_t(sizeof(T)), sizeof(T));
    if (a == 0 && b == 0) return false;
  }
  return true;
}

// Shape of a double, single or integer-typed array (already known to be one): dims points into the
// payload, or at scratch for a plain matrix.
const int64_t* ZIAArrayShape(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t scratch[2]) {
  // A plain matrix keeps its size in the descriptor and not in the payload, hence the scratch
  // array, which must live as long as the returned pointer is used.
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    scratch[0] = ZIAMatrixRows(desc);
    scratch[1] = ZIAMatrixCols(desc);
    *outNDims = 2;
    return scratch;
  }
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  *outNDims = ZIAArrNDims(payload);
  return ZIAArrDims(payload);
}

// Common result for a size with a dimension below 1: the whole array becomes 0-by-0, whatever the
// other dimensions were. It writes two entries, so dims needs room for two even when a single size
// argument was given.
void ZIASetEmptySize(int64_t* outNDims, int64_t* dims, int64_t* outCount) {
  *outNDims = 2;
  dims[0] = dims[1] = 0;
  if (outCount) *outCount = 0;
}

}  // namespace

// --- Argument checking ------------------------------------------------------------------------------------

int ZIA_CheckArgTypes(ZIAContext* ctx, int64_t n, const char* types) {
  // Without a pattern, arguments of any kind pass except class objects and extension data.
  if (!types) {
    for (int64_t depth = 0; depth < n; ++depth) {
      const int64_t* desc = ZIADescAt(ctx, depth);
      if (ZIAObjIsClassObject(desc) || ZIAObjIsExtensionData(desc)) return ZIA_ERR_WRONG_ARG_TYPE;
    }
    return ZIA_OK;
  }
  // A leading $ makes the check skip named arguments, so the letters describe the positional ones
  // only.
  const bool named = *types == '$';
  const char* letters = named ? types + 1 : types;
  const char* p = letters;
  bool optional = false;
  int64_t depth = n - 1;  // the current argument; the first is deepest
  while (*p) {
    // The key lies deeper than its value, so the walk meets the key first and steps over both.
    // With x, key, v, y on the stack (n = 4), x is tested at depth 3, the key at depth 2 moves the
    // walk to 0, and y is tested next. A key without a value ends at a negative depth, which the
    // next test catches.
    if (named)
      while (depth >= 0 && ZIAObjIsKey(ZIADescAt(ctx, depth))) depth -= 2;  // key and its value
    // The arguments have run out while letters remain. That is fine after a [ or when the next
    // sign is one that may stand for no argument at all; otherwise a required argument is absent.
    if (depth < 0) return optional || *p == '*' || *p == '+' || *p == '[' ? ZIA_OK : ZIA_ERR_WRONG_ARG_TYPE;
    char letter = *p;
    if (letter == '[') {
      optional = true;
      ++p;
      continue;
    }
    if (letter == '*') return ZIA_OK;
    // A + repeats the letter before it for the remaining arguments, so "r+" means one or more real
    // scalars. With three arguments the r takes the deepest, and the + tests the other two as r
    // until the depth falls below 0.
    if (letter == '+') letter = p > letters ? p[-1] : '+';  // the cursor stays on '+'
    if (!ZIAMatchesLetter(ctx, depth, letter)) return ZIA_ERR_WRONG_ARG_TYPE;
    --depth;
    if (*p != '+') ++p;
  }
  return ZIA_OK;  // arguments left over are the caller's business
}

// --- Scalars ----------------------------------------------------------------------------------------------

int ZIA_PopMatrix(ZIAContext* ctx, int64_t* outRows, int64_t* outCols, double** outRe, double** outIm) {
  // When reading fails, the object stays on the stack, so the caller can still try it as another
  // type. The other Pop functions here work the same way.
  int code = ZIA_GetMatrix(ctx, 0, outRows, outCols, outRe, outIm);
  if (code) return code;
  return ZIA_RemoveObjects(ctx, 0, 1);  // the payload stays readable until the next push
}

// A complex scalar whose imaginary part is zero counts as real, so 3+0i gives 3. Typed arrays are
// refused even when they hold one real number. A null outValue turns the call into a pure check.
int ZIA_GetReal(ZIAContext* ctx, int64_t depth, double* outValue) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsPlainMatrix(desc)) return ZIA_ERR_WRONG_TYPE;
  if (ZIAMatrixCount(desc) != 1) return ZIA_ERR_NON_SCALAR_ARG;
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  if (ZIAObjIsComplex(desc) && ZIALoadDouble(payload + 1) != 0) return ZIA_ERR_WRONG_TYPE;  // NaN is nonzero
  if (outValue) *outValue = ZIALoadDouble(payload);
  return ZIA_OK;
}

int ZIA_PopReal(ZIAContext* ctx, double* outValue) {
  int code = ZIA_GetReal(ctx, 0, outValue);
  return code ? code : ZIA_RemoveObjects(ctx, 0, 1);
}

// Differs from ZIA_GetReal only in that a nonzero imaginary part is handed out instead of being
// refused; a real scalar reports 0 for it.
int ZIA_GetComplex(ZIAContext* ctx, int64_t depth, double* outRe, double* outIm) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsPlainMatrix(desc)) return ZIA_ERR_WRONG_TYPE;
  if (ZIAMatrixCount(desc) != 1) return ZIA_ERR_NON_SCALAR_ARG;
  const int64_t* payload = ZIAPayloadAt(ctx, depth);
  if (outRe) *outRe = ZIALoadDouble(payload);
  if (outIm) *outIm = ZIAObjIsComplex(desc) ? ZIALoadDouble(payload + 1) : 0;
  return ZIA_OK;
}

int ZIA_PopComplex(ZIAContext* ctx, double* outRe, double* outIm) {
  int code = ZIA_GetComplex(ctx, 0, outRe, outIm);
  return code ? code : ZIA_RemoveObjects(ctx, 0, 1);
}

// Tries the storage forms in turn: plain double matrix, single array, then whatever
// ZIA_GetIntArray accepts. Floating values go through ZIAFloatToIntArg, so a double 3 and a single
// 3 give the same answer and the same error codes.
int ZIA_GetInt(ZIAContext* ctx, int64_t depth, bool nonNegative, int64_t* outValue) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    if (ZIAMatrixCount(desc) != 1) return ZIA_ERR_NON_SCALAR_ARG;
    const int64_t* payload = ZIAPayloadAt(ctx, depth);
    if (ZIAObjIsComplex(desc) && ZIALoadDouble(payload + 1) != 0) return ZIA_ERR_WRONG_TYPE;
    return ZIAFloatToIntArg(ZIALoadDouble(payload), nonNegative, outValue);
  }
  if (int64_t* payload = ZIASinglePayload(ctx, depth, desc)) {
    if (ZIAArrCount(payload) != 1) return ZIA_ERR_NON_SCALAR_ARG;
    double re, im;
    ZIASingleScalar(payload, &re, &im);
    if (im != 0) return ZIA_ERR_WRONG_TYPE;
    return ZIAFloatToIntArg(re, nonNegative, outValue);  // floats widen exactly, so the tests agree
  }
  int64_t count = 0, width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  // Whatever the reason for the failure, the caller sees a wrong type, since this was the last
  // form to try.
  if (ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &count, &width, &isUnsigned, &data)) return ZIA_ERR_WRONG_TYPE;
  if (count != 1) return ZIA_ERR_NON_SCALAR_ARG;
  const int64_t value = ZIALoadIntElement(data, 0, width, isUnsigned);
  // An unsigned 64-bit value of 2^63 or more shows up as negative in the signed result. This test
  // must precede the nonNegative one, which would otherwise report a large positive number as not
  // positive.
  if (isUnsigned && value < 0) return ZIA_ERR_OUT_OF_RANGE_ARG;  // uint64 above the signed range
  if (nonNegative && value < 0) return ZIA_ERR_NON_POS_INT_ARG;
  if (outValue) *outValue = value;
  return ZIA_OK;
}

int ZIA_PopInt(ZIAContext* ctx, bool nonNegative, int64_t* outValue) {
  int code = ZIA_GetInt(ctx, 0, nonNegative, outValue);
  return code ? code : ZIA_RemoveObjects(ctx, 0, 1);
}

// --- Truth values -----------------------------------------------------------------------------------------

int ZIA_GetBoolean(ZIAContext* ctx, int64_t depth, uint8_t* outTruth) {
  // Wants exactly one element. Empty and larger arrays give ZIA_ERR_WRONG_TYPE, not the non-scalar
  // code of ZIA_GetInt; ZIA_GetPredicate is the reader that accepts arrays.
  const int64_t* desc = ZIADescAt(ctx, depth);
  double re = 0, im = 0;
  if (ZIAObjIsPlainMatrix(desc)) {
    if (ZIAMatrixCount(desc) != 1) return ZIA_ERR_WRONG_TYPE;
    const int64_t* payload = ZIAPayloadAt(ctx, depth);
    re = ZIALoadDouble(payload);
    im = ZIAObjIsComplex(desc) ? ZIALoadDouble(payload + 1) : 0;
  } else if (int64_t* payload = ZIASinglePayload(ctx, depth, desc)) {
    if (ZIAArrCount(payload) != 1) return ZIA_ERR_WRONG_TYPE;
    ZIASingleScalar(payload, &re, &im);
  } else {
    int64_t count = 0, width = 0;
    void* data = nullptr;
    if (ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &count, &width, nullptr, &data) || count != 1)
      return ZIA_ERR_WRONG_TYPE;
    // Only zero or nonzero matters, so the integer is reduced to 1 or 0 by its bits. That is why
    // its signedness was not asked for above.
    re = ZIAAllIntNonzero(data, 1, width) ? 1 : 0;
  }
  if (outTruth) *outTruth = re != 0 || im != 0;  // NaN compares unequal to 0
  return ZIA_OK;
}

int ZIA_PopBoolean(ZIAContext* ctx, uint8_t* outTruth) {
  int code = ZIA_GetBoolean(ctx, 0, outTruth);
  return code ? code : ZIA_RemoveObjects(ctx, 0, 1);
}

// True when the array has elements and all of them are nonzero: [1 2] is true, while [1 0] and an
// empty array are false. Unlike ZIA_GetBoolean, it accepts arrays of any size and the null object,
// and refuses other values with its own error code.
int ZIA_GetPredicate(ZIAContext* ctx, int64_t depth, uint8_t* outTruth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  bool truth = false;
  if (ZIAObjIsPlainMatrix(desc)) {
    const int64_t count = ZIAMatrixCount(desc);
    const int64_t* payload = ZIAPayloadAt(ctx, depth);
    // A complex matrix stores count real parts followed by count imaginary parts, so the second
    // plane starts count words in.
    truth = count > 0 && ZIAAllFloatNonzero<double>(payload, ZIAObjIsComplex(desc) ? payload + count : nullptr, count);
  } else if (ZIAObjIsBinaryTag(desc, ZIA_TAG_NULL)) {
    truth = false;
  } else if (ZIAObjIsTypedArray(desc)) {
    int64_t* payload = ZIAPayloadAt(ctx, depth);
    const int64_t type = ZIAArrElementType(payload), count = ZIAArrCount(payload);
    const auto* data = static_cast<const unsigned char*>(ZIAArrData(payload));
    const int64_t width = ZIAElementWidth(type);
    // The width is that of one part, not of the complex pair. For three complex singles the
    // imaginary plane starts at byte 12.
    const void* im = ZIAElementIsComplex(type) ? data + count * width : nullptr;
    // Has to come before the element loops, which answer true when there is nothing to look at.
    if (count == 0) truth = false;
    else if (ZIAElementIsInteger(type)) truth = ZIAAllIntNonzero(data, count, width);
    else if (width == 8) truth = ZIAAllFloatNonzero<double>(data, im, count);
    else truth = ZIAAllFloatNonzero<float>(data, im, count);
  } else {
    return ZIA_ERR_WRONG_BOOL_TYPE;
  }
  if (outTruth) *outTruth = truth;
  return ZIA_OK;
}

int ZIA_PopPredicate(ZIAContext* ctx, uint8_t* outTruth) {
  int code = ZIA_GetPredicate(ctx, 0, outTruth);
  return code ? code : ZIA_RemoveObjects(ctx, 0, 1);
}

// --- Size arguments ---------------------------------------------------------------------------------------

int ZIA_GetSizeArgs(ZIAContext* ctx, int64_t depth, int64_t n, int64_t* outNDims, int64_t* dims,
                    int64_t* outCount) {
  // Size arguments run from the deepest, at depth, up towards the top. The limit is tested before
  // anything is written, as dims is only expected to hold ZIA_MAX_SIZE_DIMS entries.
  if (n > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
  for (int64_t k = 0; k < n; ++k)
    if (!ZIAObjIsPlainMatrix(ZIADescAt(ctx, depth - k))) return ZIA_ERR_WRONG_TYPE;
  int64_t nDims = 2;
  if (n <= 0) {
    dims[0] = dims[1] = 1;
  } else if (n == 1) {
    // A single argument is either a scalar s, giving s-by-s, or a vector that lists the
    // dimensions. Only real parts are read here and fractions are cut off, so 2.7 gives 2-by-2,
    // whereas separate arguments go through ZIA_GetInt, which refuses 2.7.
    const int64_t* desc = ZIADescAt(ctx, depth);
    const int64_t* re = ZIAPayloadAt(ctx, depth);
    const int64_t k = ZIAMatrixCount(desc);
    if (k == 1) {
      const double s = ZIALoadDouble(re);
      // NaN needs its own test because it compares false with the limit.
      if (std::isnan(s) || s > 1073741823.0) return ZIA_ERR_OBJ_TOO_LARGE;
      dims[0] = dims[1] = s > 0 ? ZIATruncToIntSaturated(s) : 0;  // s-by-s; 0 below 1, -Inf included
      if (dims[0] == 0) return ZIASetEmptySize(outNDims, dims, outCount), ZIA_OK;
    } else {
      if (k > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
      bool tooLarge = false;
      for (int64_t i = 0; i < k; ++i) {
        const double x = ZIALoadDouble(re + i);
        // An element below 1 wins over one that is too large, wherever it stands: [1e300 0] gives
        // 0-by-0 and no error. This is why tooLarge is only remembered here and acted on after the
        // loop.
        if (!(x >= 1)) return ZIASetEmptySize(outNDims, dims, outCount), ZIA_OK;  // NaN included
        if (!ZIATruncToInt(x, &dims[i])) tooLarge = true;  // the product below is too large anyway
      }
      if (tooLarge) return ZIA_ERR_OBJ_TOO_LARGE;
      nDims = k;  // 0 for an empty size vector, whose count is 1
    }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      int code = ZIA_GetInt(ctx, depth - i, false, &dims[i]);
      if (code) return code;
      // The first dimension below 1 ends the reading, so later arguments are not checked for being
      // whole numbers: 0, 2.5 gives 0-by-0, but 2.5, 0 is an error.
      if (dims[i] <= 0) return ZIASetEmptySize(outNDims, dims, outCount), ZIA_OK;
    }
    nDims = n;
  }
  // The product is bounded in double precision; the count itself is the exact integer product.
  double product = 1;
  int64_t count = 1;
  bool overflow = false;
  for (int64_t i = 0; i < nDims; ++i) {
    product *= double(dims[i]);
    // The flag is accumulated, because a product that has wrapped once may look harmless after the
    // next factor.
    overflow |= __builtin_mul_overflow(count, dims[i], &count);
  }
  if (overflow || product >= kTwo63) return ZIA_ERR_OBJ_TOO_LARGE;
  *outNDims = nDims;
  if (outCount) *outCount = count;
  return ZIA_OK;
}

// --- Element-wise operands --------------------------------------------------------------------------------

int ZIA_GetScalarFunArgs(ZIAContext* ctx, int64_t n, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                         double** dblRe, double** dblIm, float** sglRe, float** sglIm, void** intData,
                         int64_t* intWidth, uint8_t* intUnsigned, uint8_t* nonScalar) {
  // Operand i is the object at depth i, so index 0 of the output arrays is the top of the stack,
  // that is, the last operand. Each operand is tried as double, then single, then integer, as far
  // as the caller passed arrays for these. If all operands are scalars, the common size stays
  // 1-by-1.
  int64_t commonNDims = 2, commonCount = 1;
  int64_t commonDims[ZIA_MAX_SIZE_DIMS] = {1, 1};
  bool haveCommon = false;
  for (int64_t i = 0; i < n; ++i) {
    // Clearing the entries first lets the caller tell the type of operand i by which of its
    // pointers is set. After an error, entries of operands not reached are left as they were.
    if (dblRe) dblRe[i] = nullptr;
    if (dblIm) dblIm[i] = nullptr;
    if (sglRe) sglRe[i] = nullptr;
    if (sglIm) sglIm[i] = nullptr;
    if (intData) intData[i] = nullptr;
    if (intWidth) intWidth[i] = 0;
    if (intUnsigned) intUnsigned[i] = 0;
    if (nonScalar) nonScalar[i] = 0;
    int code = ZIA_ERR_WRONG_TYPE;
    int64_t count = 0;
    // Without dblRe the double attempt still runs when no integer output was asked for, so that
    // the operand is checked and counted.
    if (dblRe || !intData) {
      double *re = nullptr, *im = nullptr;
      code = ZIA_GetDoubleArray(ctx, i, nullptr, nullptr, &count, &re, &im);
      if (!code) {
        if (dblRe) dblRe[i] = re;
        if (dblIm) dblIm[i] = im;
      }
    }
    if (code && sglRe) {
      float *re = nullptr, *im = nullptr;
      code = ZIA_GetSingleArray(ctx, i, nullptr, nullptr, &count, &re, &im);
      if (!code) {
        sglRe[i] = re;
        if (sglIm) sglIm[i] = im;
      }
    }
    if (code && intData) {
      int64_t width = 0;
      bool isUnsigned = false;
      code = ZIA_GetIntArray(ctx, i, nullptr, nullptr, &count, &width, &isUnsigned, &intData[i]);
      if (!code) {
        if (intWidth) intWidth[i] = width;
        if (intUnsigned) intUnsigned[i] = isUnsigned;
      }
    }
    // All permitted attempts failed, and the code is that of the last one made.
    if (code) return code;
    if (count == 1) continue;  // a scalar goes with any size
    if (nonScalar) nonScalar[i] = 1;
    int64_t nDims = 0, scratch[2];
    const int64_t* dims = ZIAArrayShape(ctx, i, &nDims, scratch);
    // The first non-scalar operand fixes the size and the rest must equal it in every dimension;
    // nothing is stretched. 3-by-1 with 1-by-3 has equal counts but fails on the dimensions. An
    // empty array is not a scalar, so it fits another of its own size or a scalar, and the result
    // is empty.
    if (!haveCommon) {
      if (nDims > ZIA_MAX_SIZE_DIMS) return ZIA_ERR_OBJ_TOO_LARGE;
      haveCommon = true;
      commonNDims = nDims;
      commonCount = count;
      std::memcpy(commonDims, dims, size_t(ZIAWordsToBytes(nDims)));
    } else if (count != commonCount || nDims != commonNDims ||
               std::memcmp(commonDims, dims, size_t(ZIAWordsToBytes(nDims))) != 0) {
      return ZIA_ERR_INCOMP_SIZE;
    }
  }
  if (outNDims) *outNDims = commonNDims;
  if (outDims) std::memcpy(outDims, commonDims, size_t(ZIAWordsToBytes(commonNDims)));
  if (outCount) *outCount = commonCount;
  return ZIA_OK;
}

// --- Option words -------------------------------------------------------------------------------------------

int ZIAUnknownOptionAt(ZIAContext* ctx, int64_t depth, const char* builtin) {
  constexpr int64_t kShown = 40;  // characters of the text in the message, the rest cut to "..."
  // Room for 40 characters, the three dots and the terminating zero. The zero fill supplies the
  // terminator and leaves the text empty when the argument is no character array.
  char text[kShown + 4] = {};
  if (ZIA_IsCharArray(ctx, depth)) {
    const int64_t* payload = ZIAPayloadAt(ctx, depth);
    const int64_t count = ZIAArrCount(payload);
    const uint16_t* units = reinterpret_cast<const uint16_t*>(payload + ZIAArrHeaderWords(payload));
    int64_t length = 0;
    for (; length < count && length < kShown; ++length)
      text[length] = units[length] >= 32 && units[length] < 127 ? char(units[length]) : '?';
    if (length < count) std::memcpy(text + length, "...", 3);
  }
  // The fixed words, at most 60 characters of the builtin name and the terminator take 83
  // characters, so the message always fits and n is its true length.
  char message[sizeof text + 96];
  const int n = builtin ? std::snprintf(message, sizeof message, "Unknown option '%s' for %.60s", text, builtin)
                        : std::snprintf(message, sizeof message, "Unknown option '%s'", text);
  ZIA_SetErrorMessage(ctx, ZIA_ERR_UNKNOWN_OPT, message, n, false);
  return ZIA_ERR_UNKNOWN_OPT;
}

int ZIAMatchOptionWord(ZIAContext* ctx, int64_t depth, const char* builtin, const ZIAOptionWord* words,
                       int64_t nWords, int* outValue) {
  char text[64];
  int64_t length = 0;
  // A text that ZIA_GetString does not deliver into the buffer is reported as an unknown option,
  // not with that function's own code.
  if (!ZIA_IsCharArray(ctx, depth) || ZIA_GetString(ctx, depth, text, sizeof text, &length) != ZIA_OK)
    return ZIAUnknownOptionAt(ctx, depth, builtin);
  const ZIAOptionWord* found = nullptr;
  bool ambiguous = false;
  for (int64_t i = 0; i < nWords; ++i) {
    const char* name = words[i].name;
    // An exact match ends the search at once, even if earlier words made the text ambiguous as an
    // abbreviation. A word that is also the beginning of a longer one can thus still be chosen.
    if (std::strlen(name) == size_t(length) && std::memcmp(name, text, size_t(length)) == 0) {
      *outValue = words[i].value;
      return ZIA_OK;
    }
    // An empty text would be the beginning of every word, so it is kept from matching as an
    // abbreviation.
    if (length == 0 || std::strncmp(name, text, size_t(length)) != 0) continue;
    // Words that share a value are synonyms and do not conflict. If "row" and "rows" both stood
    // for 1, "ro" would give 1; with different values it would be refused.
    if (found && found->value != words[i].value) ambiguous = true;
    found = found ? found : words + i;
  }
  if (!found || ambiguous) return ZIAUnknownOptionAt(ctx, depth, builtin);
  *outValue = found->value;
  return ZIA_OK;
}

// Turns the 1-based dimension of the language into a 0-based one, so 3 becomes 2. There is no
// upper limit here, so callers must cope with a dimension beyond the last. Text is handled first
// so that a misspelled option word is quoted in the message instead of giving a bare type error.
int ZIAReadDimArg(ZIAContext* ctx, int64_t depth, const char* builtin, int64_t* outDim) {
  if (ZIA_IsCharArray(ctx, depth)) return ZIAUnknownOptionAt(ctx, depth, builtin);
  int64_t dim = 0;
  if (int code = ZIA_GetInt(ctx, depth, false, &dim)) return code;
  if (dim < 1) return ZIA_ERR_BAD_DIM;
  *outDim = dim - 1;
  return ZIA_OK;
}
