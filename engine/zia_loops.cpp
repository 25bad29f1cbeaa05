// For loops over values and ranges, switch case comparison, and the range row of a for loop.
#include "engine/zia_loops.h"

#include <cmath>
#include <cstring>

#include "engine/zia_collection.h"
#include "engine/zia_convert.h"

namespace {

constexpr int64_t kMaxRange = 3;
constexpr int64_t kMaxDims = 32;  // dimensions of a walked array we copy locally

// Numeric class of a range row: double, single, or integer data of a width, signedness and binary tag.
struct ZIARangeClass {
  int64_t elementType;  // ZIA_ELEM_DOUBLE, ZIA_ELEM_SINGLE or an integer type
  int64_t tag;          // binary tag of integer rows (typed, char or logical)
};

// Element type of a typed, char or logical array payload without the complex distinction.
inline int64_t ZIARealType(int64_t elementType) {
  if (elementType == ZIA_ELEM_COMPLEX_DOUBLE) return ZIA_ELEM_DOUBLE;
  if (elementType == ZIA_ELEM_COMPLEX_SINGLE) return ZIA_ELEM_SINGLE;
  return elementType;
}

// Reads the one element of a numeric value (already known to hold exactly one) as a double pair or as
// integer bits. Gives false for a value that is no number.
bool ZIAReadOneElement(const int64_t* desc, const int64_t* payload, ZIARangeClass* cls, double* re, double* im,
                       int64_t* bits) {
  *re = 0, *im = 0, *bits = 0;
  if (ZIAObjIsPlainMatrix(desc)) {
    cls->elementType = ZIA_ELEM_DOUBLE, cls->tag = 0;
    *re = ZIALoadDouble(payload);
    if (ZIAObjIsComplex(desc)) *im = ZIALoadDouble(payload + 1);
    return true;
  }
  if (!ZIAObjIsTypedArray(desc)) return false;
  const int64_t type = ZIAArrElementType(payload);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(payload + ZIAArrHeaderWords(payload));
  cls->elementType = ZIARealType(type), cls->tag = ZIAObjKindWord(desc);
  if (cls->elementType == ZIA_ELEM_DOUBLE) {
    std::memcpy(re, data, 8);
    if (type == ZIA_ELEM_COMPLEX_DOUBLE) std::memcpy(im, data + 8, 8);
  } else if (cls->elementType == ZIA_ELEM_SINGLE) {
    float f = 0;
    std::memcpy(&f, data, 4), *re = f;
    if (type == ZIA_ELEM_COMPLEX_SINGLE) std::memcpy(&f, data + 4, 4), *im = f;
  } else if (ZIAElementIsInteger(type)) {
    *bits = ZIALoadIntElement(data, 0, ZIAElementWidth(type), (type & ZIA_ELEM_UNSIGNED) != 0);
  } else {
    return false;
  }
  return true;
}

// Value of element i of typed, char or logical array data as a double; imaginary part to *im.
double ZIATypedElementAsDouble(const void* data, int64_t elementType, int64_t count, int64_t i, double* im) {
  *im = 0;
  switch (elementType) {
    case ZIA_ELEM_DOUBLE:
    case ZIA_ELEM_COMPLEX_DOUBLE: {
      double v = 0;
      std::memcpy(&v, static_cast<const double*>(data) + i, 8);
      if (elementType == ZIA_ELEM_COMPLEX_DOUBLE) std::memcpy(im, static_cast<const double*>(data) + count + i, 8);
      return v;
    }
    case ZIA_ELEM_SINGLE:
    case ZIA_ELEM_COMPLEX_SINGLE: {
      float v = 0;
      std::memcpy(&v, static_cast<const float*>(data) + i, 4);
      if (elementType == ZIA_ELEM_COMPLEX_SINGLE) {
        float w = 0;
        std::memcpy(&w, static_cast<const float*>(data) + count + i, 4);
        *im = w;
      }
      return v;
    }
    default: {
      const bool isUnsigned = (elementType & ZIA_ELEM_UNSIGNED) != 0;
      const int64_t v = ZIALoadIntElement(data, i, ZIAElementWidth(elementType), isUnsigned);
      return isUnsigned ? double(uint64_t(v)) : double(v);
    }
  }
}

// Pushes a 1x1 integer value of a binary tag (typed, char or logical).
int ZIAPushTaggedIntScalar(ZIAContext* ctx, int64_t tag, int64_t width, bool isUnsigned, int64_t bits) {
  const int64_t dims[2] = {1, 1};
  void* data = nullptr;
  int code = tag == ZIA_TAG_CHAR_ARRAY      ? ZIA_PushCharArray(ctx, 2, dims, reinterpret_cast<uint16_t**>(&data))
             : tag == ZIA_TAG_LOGICAL_ARRAY ? ZIA_PushLogicalArray(ctx, 2, dims, reinterpret_cast<uint8_t**>(&data))
                                            : ZIA_PushIntArray(ctx, 2, dims, width, isUnsigned, &data);
  if (code) return code;
  std::memcpy(data, &bits, size_t(width));  // little-endian: the low bytes carry the value
  return ZIA_OK;
}

// Pass k of a complex range row [a, (s,) b] + [p, (q,) r]i, its parts as doubles: the value's parts, and
// *outReal when the value is real. A start and step without imaginary parts make the real range of the real
// parts (as the range built-in does); otherwise point k while it lies ahead of the stop. ZIA_ERR_INDEX_RANGE
// past the last pass.
int ZIAComplexRowPass(const double* re, const double* im, int64_t n, int64_t k, bool single, double* outRe,
                      double* outIm, bool* outReal) {
  const double s = n == 3 ? re[1] : 1.0, q = n == 3 ? im[1] : 0.0;
  *outIm = 0;
  if (ZIARangeIsReal(im[0], q)) {
    ZIARangeElements x;
    if (int code = ZIARangeRowElements(re, n, &x, single)) return code;
    if (k >= x.n) return ZIA_ERR_INDEX_RANGE;
    *outRe = x[k], *outReal = true;
    return ZIA_OK;
  }
  bool has = false;
  if (int code = ZIAComplexRangeHas(re[0], im[0], re[n - 1], im[n - 1], s, q, k, &has)) return code;
  if (!has) return ZIA_ERR_INDEX_RANGE;
  *outRe = ZIARangePoint(re[0], s, k, single), *outIm = ZIARangePoint(im[0], q, k, single);
  *outReal = false;
  return ZIA_OK;
}

// Range row of singles: real rows give the elements of the single range built-in (counted in double from the
// row's values, computed in single arithmetic); complex rows go by ZIAComplexRowPass. The pass counter in the
// row's kind-flags word gives the element.
int ZIANextInSingleRange(ZIAContext* ctx, int64_t* desc, const float* re, const float* im, int64_t n) {
  const int64_t dims[2] = {1, 1};
  const int64_t k = desc[ZIA_OBJ_FLAGS] / ZIA_PASS_COUNT_STEP;
  const double reParts[3] = {re[0], re[1], n == 3 ? re[2] : 0.0f};
  const double imParts[3] = {im ? im[0] : 0.0f, im ? im[1] : 0.0f, im && n == 3 ? im[2] : 0.0f};
  double valueRe = 0, valueIm = 0;
  bool real = true;
  if (int code = ZIAComplexRowPass(reParts, imParts, n, k, true, &valueRe, &valueIm, &real)) return code;
  float* outRe = nullptr;
  float* outIm = nullptr;
  if (int code = ZIA_PushSingleArray(ctx, 2, dims, &outRe, real ? nullptr : &outIm)) return code;
  *outRe = ZIADoubleToSingle(valueRe);
  if (!real) *outIm = ZIADoubleToSingle(valueIm);
  desc[ZIA_OBJ_FLAGS] = ZIAObjKind(desc) + (k + 1) * ZIA_PASS_COUNT_STEP;
  return ZIA_OK;
}

// Range row of an integer type: steps with wrap-around; a wrapped step rewrites the row so that the next
// test ends the loop (the loop stops after the type's last value instead of starting over).
int ZIANextInIntRange(ZIAContext* ctx, int64_t tag, void* data, int64_t n, int64_t width, bool isUnsigned) {
  const int64_t cur = ZIALoadIntElement(data, 0, width, isUnsigned);
  const int64_t stop = ZIALoadIntElement(data, n - 1, width, isUnsigned);
  const int64_t step = n == 3 ? ZIALoadIntElement(data, 1, width, isUnsigned) : 1;
  if (step == 0) return ZIA_ERR_BAD_ARG;  // as the range's array: no end is reached
  bool done;
  if (isUnsigned)
    done = uint64_t(stop) < uint64_t(cur);
  else
    done = ((n == 2 || step >= 0) && stop < cur) || (n == 3 && step < 0 && cur < stop);
  if (done) return ZIA_ERR_INDEX_RANGE;
  if (int code = ZIAPushTaggedIntScalar(ctx, tag, width, isUnsigned, cur)) return code;
  // The sum truncated to the width, read back with the type's extension.
  const int64_t sumBits = int64_t(uint64_t(cur) + uint64_t(step));
  unsigned char* bytes = static_cast<unsigned char*>(data);
  std::memcpy(bytes, &sumBits, size_t(width));
  const int64_t next = ZIALoadIntElement(data, 0, width, isUnsigned);
  const bool wrapped = isUnsigned ? uint64_t(next) < uint64_t(cur) : step >= 0 ? next < cur : next > cur;
  if (wrapped) {
    const int64_t two = 2, one = 1;
    std::memcpy(bytes, &two, size_t(width));
    if (n == 3) std::memcpy(bytes + width, &one, size_t(width));
    std::memcpy(bytes + (n - 1) * width, &one, size_t(width));
  }
  return ZIA_OK;
}

// Pushes column i (from 1) of a typed, char or logical array as V(:, i, :, ...): 29 beyond the columns.
int ZIAPushTypedColumn(ZIAContext* ctx, int64_t i) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t type = ZIAArrElementType(payload), nDims = ZIAArrNDims(payload);
  if (nDims > kMaxDims) return ZIA_ERR_BAD_SIZE;
  int64_t dims[kMaxDims];
  std::memcpy(dims, ZIAArrDims(payload), size_t(ZIAWordsToBytes(nDims)));
  const int64_t count = ZIAArrCount(payload);
  if (count == 0 || i > dims[1]) return ZIA_ERR_INDEX_RANGE;
  const int64_t cols = dims[1], outCount = count / cols, width = ZIAElementWidth(type);
  const bool complex = ZIAElementIsComplex(type);
  dims[1] = 1;
  // Room first: the new array is pushed above V, whose data stays where it is.
  void* outData = nullptr;
  int code;
  if (ZIARealType(type) == ZIA_ELEM_DOUBLE) {
    double* re = nullptr;
    double* im = nullptr;
    code = ZIA_PushDoubleArray(ctx, nDims, dims, &re, complex ? &im : nullptr);
    outData = re;
  } else if (ZIARealType(type) == ZIA_ELEM_SINGLE) {
    float* re = nullptr;
    float* im = nullptr;
    code = ZIA_PushSingleArray(ctx, nDims, dims, &re, complex ? &im : nullptr);
    outData = re;
  } else {
    const int64_t tag = ZIAObjKindWord(desc);
    const bool isUnsigned = (type & ZIA_ELEM_UNSIGNED) != 0;
    code = tag == ZIA_TAG_CHAR_ARRAY ? ZIA_PushCharArray(ctx, nDims, dims, reinterpret_cast<uint16_t**>(&outData))
           : tag == ZIA_TAG_LOGICAL_ARRAY
               ? ZIA_PushLogicalArray(ctx, nDims, dims, reinterpret_cast<uint8_t**>(&outData))
               : ZIA_PushIntArray(ctx, nDims, dims, width, isUnsigned, &outData);
  }
  if (code) return code;
  // A plain double result (a 2-D double array comes back plain) is row-major like the source.
  const unsigned char* src = reinterpret_cast<const unsigned char*>(payload + ZIAArrHeaderWords(payload));
  unsigned char* dst = static_cast<unsigned char*>(outData);
  for (int64_t plane = 0; plane < (complex ? 2 : 1); ++plane)
    for (int64_t k = 0; k < outCount; ++k)
      std::memcpy(dst + (plane * outCount + k) * width, src + (plane * count + k * cols + i - 1) * width,
                  size_t(width));
  return ZIA_OK;
}

// Pushes column i (from 1) of a cell array as a cell array: 29 beyond the columns.
int ZIAPushCellColumn(ZIAContext* ctx, int64_t i) {
  int64_t nDims = 0, count = 0;
  int64_t dims[kMaxDims];
  int64_t* first = nullptr;
  if (int code = ZIAGetCellArrayOrStruct(ctx, 0, ZIA_FILTER_CELL, &nDims, nullptr, &count, nullptr, &first))
    return code;
  if (nDims > kMaxDims) return ZIA_ERR_BAD_SIZE;
  if (int code = ZIA_GetCellArray(ctx, 0, &nDims, dims, &count, &first)) return code;
  if (count == 0 || i > dims[1]) return ZIA_ERR_INDEX_RANGE;
  const int64_t cols = dims[1], outCount = count / cols;
  for (int64_t k = 0; k < outCount; ++k) {
    // V lies k objects down once k copies are pushed.
    if (int code = ZIA_PushElFromList(ctx, k, k * cols + i)) {
      ZIA_RemoveObjects(ctx, 0, k);
      return code;
    }
  }
  if (int code = ZIA_MakeList(ctx, outCount, false, nullptr, 0)) {
    ZIA_RemoveObjects(ctx, 0, outCount);
    return code;
  }
  dims[1] = 1;
  if (int code = ZIA_ReshapeCellArray(ctx, nDims, dims)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_OK;
}

// Element kinds for case comparison.
bool ZIAIsCharDesc(const int64_t* d) { return ZIAObjIsBinaryTag(d, ZIA_TAG_CHAR_ARRAY); }
bool ZIAIsNumericTypedDesc(const int64_t* d) {
  return ZIAObjIsBinaryTag(d, ZIA_TAG_TYPED_ARRAY) || ZIAObjIsBinaryTag(d, ZIA_TAG_LOGICAL_ARRAY);
}

// Units and count of a char array payload.
inline const uint16_t* ZIACharUnits(const int64_t* payload) {
  return reinterpret_cast<const uint16_t*>(payload + ZIAArrHeaderWords(payload));
}
bool ZIASameString(const int64_t* payload, const uint16_t* units, int64_t nUnits) {
  return ZIAArrCount(payload) == nUnits &&
         (nUnits == 0 || std::memcmp(ZIACharUnits(payload), units, size_t(2 * nUnits)) == 0);
}

}  // namespace

int ZIAMakeRange(ZIAContext* ctx, int64_t n) {
  if (n < 2 || n > kMaxRange || ctx->descUsed < n * ZIA_DESC_WORDS) return ZIA_ERR_ILLEGAL;
  // Real double scalars, the usual bounds: the row's values are theirs, already in place on the data stack,
  // and one descriptor replaces theirs.
  int64_t* bounds = ZIADescStack(ctx) + ctx->descUsed - n * ZIA_DESC_WORDS;
  bool real = true;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t* d = bounds + k * ZIA_DESC_WORDS;
    real = real && ZIAObjKind(d) == 0 && ZIAObjPayloadWords(d) == 1 && ZIAMatrixCols(d) == 1;
  }
  if (real) {
    ZIASetObj(bounds, 0, n, n);
    ctx->descUsed -= (n - 1) * ZIA_DESC_WORDS;
    return ZIA_OK;
  }
  int code = ZIA_UnifyTypes(ctx, n);
  if (code) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  ZIARangeClass cls{}, first{};
  double re[kMaxRange], im[kMaxRange];
  int64_t bits[kMaxRange];
  bool complex = false;
  int64_t inWords = 0;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t depth = n - 1 - k;
    int64_t count = 0;
    code = ZIA_GetArraySize(ctx, depth, nullptr, nullptr, &count);
    if (code) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
    if (count != 1) return ZIA_ERR_NON_SCALAR_ARG;
    const int64_t* d = ZIADescAt(ctx, depth);
    if (!ZIAReadOneElement(d, ZIAPayloadAt(ctx, depth), &cls, &re[k], &im[k], &bits[k])) return ZIA_ERR_WRONG_ARG_TYPE;
    if (k == 0) first = cls;
    if (cls.elementType != first.elementType || cls.tag != first.tag) return ZIA_ERR_WRONG_ARG_TYPE;
    complex = complex || im[k] != 0 || ZIAObjIsComplex(d) ||
              (ZIAObjIsTypedArray(d) && ZIAElementIsComplex(ZIAArrElementType(ZIAPayloadAt(ctx, depth))));
    inWords += ZIAObjPayloadWords(d);
  }
  // The row's words: a plain double row, or a typed array header of two dimensions and its data.
  const int64_t dims[2] = {1, n};
  int64_t outWords;
  if (cls.elementType == ZIA_ELEM_DOUBLE)
    outWords = complex ? 2 * n : n;
  else
    outWords = ZIA_ARRAY_HEADER_WORDS + 2 +
               ZIABytesToWordsUp(n * (complex ? 2 : 1) * ZIAElementWidth(cls.elementType));
  code = ZIACheckStackRoom(ctx, 0, outWords - inWords);
  if (code) return code;
  ZIA_RemoveObjects(ctx, 0, n);
  if (cls.elementType == ZIA_ELEM_DOUBLE) {
    double* pre = nullptr;
    double* pim = nullptr;
    code = ZIA_PushMatrix(ctx, 1, n, &pre, complex ? &pim : nullptr);
    if (code) return code;
    for (int64_t k = 0; k < n; ++k) {
      pre[k] = re[k];
      if (complex) pim[k] = im[k];
    }
    return ZIA_OK;
  }
  if (cls.elementType == ZIA_ELEM_SINGLE) {
    float* pre = nullptr;
    float* pim = nullptr;
    code = ZIA_PushSingleArray(ctx, 2, dims, &pre, complex ? &pim : nullptr);
    if (code) return code;
    for (int64_t k = 0; k < n; ++k) {
      pre[k] = float(re[k]);
      if (complex) pim[k] = float(im[k]);
    }
    return ZIA_OK;
  }
  const int64_t width = ZIAElementWidth(cls.elementType);
  const bool isUnsigned = (cls.elementType & ZIA_ELEM_UNSIGNED) != 0;
  void* data = nullptr;
  code = cls.tag == ZIA_TAG_CHAR_ARRAY ? ZIA_PushCharArray(ctx, 2, dims, reinterpret_cast<uint16_t**>(&data))
         : cls.tag == ZIA_TAG_LOGICAL_ARRAY
             ? ZIA_PushLogicalArray(ctx, 2, dims, reinterpret_cast<uint8_t**>(&data))
             : ZIA_PushIntArray(ctx, 2, dims, width, isUnsigned, &data);
  if (code) return code;
  for (int64_t k = 0; k < n; ++k) std::memcpy(static_cast<unsigned char*>(data) + k * width, &bits[k], size_t(width));
  return ZIA_OK;
}

int MS_getfor(ZIAContext* ctx) {
  int64_t* v = ZIADescAt(ctx, 0);
  const bool plain = ZIAObjIsPlainMatrix(v), collection = ZIAObjIsCollection(v);
  if (!plain && !collection && !ZIAObjIsTypedArray(v)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The counter advances only when the pass is decided, so a retry after growth sees the same pass.
  const int64_t i = v[ZIA_OBJ_FLAGS] / ZIA_PASS_COUNT_STEP + 1;
  int code;
  if (plain) {
    const int64_t cols = ZIAMatrixCols(v);
    if (i > cols) {
      code = ZIA_ERR_INDEX_RANGE;
    } else {
      const bool complex = ZIAObjIsComplex(v);
      const int64_t rows = ZIAMatrixRows(v), count = ZIAMatrixCount(v);
      const int64_t* src = ZIAPayloadAt(ctx, 0);
      double* re = nullptr;
      double* im = nullptr;
      code = ZIA_PushMatrix(ctx, rows, 1, &re, complex ? &im : nullptr);
      if (code == ZIA_OK) {
        for (int64_t k = 0; k < rows; ++k) {
          re[k] = ZIALoadDouble(src + k * cols + i - 1);
          if (complex) im[k] = ZIALoadDouble(src + count + k * cols + i - 1);
        }
      }
    }
  } else if (collection && ZIAObjKindWord(v) == ZIA_COLL_LIST) {
    code = ZIA_PushElFromList(ctx, 0, i);
  } else if (!collection) {
    code = ZIAPushTypedColumn(ctx, i);
  } else if (ZIAObjKindWord(v) == ZIA_COLL_CELL_ARRAY) {
    code = ZIAPushCellColumn(ctx, i);
  } else if (ZIAObjKindWord(v) == ZIA_COLL_STRUCT || ZIAObjKindWord(v) == ZIA_COLL_STRUCT_ARRAY) {
    // Rows of structures walk element by element; other shapes need the general extraction.
    int64_t nDims = 0, count = 0;
    int64_t dims[kMaxDims] = {};
    code = ZIAGetCellArrayOrStruct(ctx, 0, ZIA_FILTER_STRUCT, &nDims, nullptr, &count, nullptr, nullptr);
    if (code == ZIA_OK && nDims <= kMaxDims)
      code = ZIAGetCellArrayOrStruct(ctx, 0, ZIA_FILTER_STRUCT, &nDims, dims, &count, nullptr, nullptr);
    if (code == ZIA_OK) {
      if (count == 0)
        code = ZIA_ERR_INDEX_RANGE;
      else if (nDims != 2 || dims[0] != 1)
        code = ZIA_ERR_UNDEF_FUN;
      else
        code = i > count ? ZIA_ERR_INDEX_RANGE : ZIA_PushElFromList(ctx, 0, i);
    }
  } else {
    code = ZIA_ERR_UNDEF_FUN;  // objects and sequences: indexing of class values is not available here
  }
  if (code == ZIA_OK || code == ZIA_ERR_INDEX_RANGE) v[ZIA_OBJ_FLAGS] += ZIA_PASS_COUNT_STEP;
  return code;
}

int MS_getcount(ZIAContext* ctx) {
  const int code = ZIANextInDoubleRange(ctx);
  if (code >= 0) return code;
  int64_t* r = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(r)) {
    // Complex double row [a, (s,) b] + [p, (q,) rr] i.
    const int64_t n = ZIAMatrixCount(r);
    if (!ZIAObjIsComplex(r) || (n != 2 && n != 3)) return ZIA_ERR_WRONG_ARG_TYPE;
    double re[3], im[3];
    for (int64_t i = 0; i < n; ++i) re[i] = ZIALoadDouble(payload + i), im[i] = ZIALoadDouble(payload + n + i);
    const int64_t k = r[ZIA_OBJ_FLAGS] / ZIA_PASS_COUNT_STEP;
    double valueRe = 0, valueIm = 0;
    bool real = true;
    if (int c = ZIAComplexRowPass(re, im, n, k, false, &valueRe, &valueIm, &real)) return c;
    if (int c = real ? ZIA_PushReal(ctx, valueRe) : ZIA_PushComplex(ctx, valueRe, valueIm)) return c;
    r[ZIA_OBJ_FLAGS] += ZIA_PASS_COUNT_STEP;
    return ZIA_OK;
  }
  if (ZIAObjIsTypedArray(r)) {
    const int64_t type = ZIAArrElementType(payload), n = ZIAArrCount(payload);
    void* data = payload + ZIAArrHeaderWords(payload);
    if (ZIARealType(type) == ZIA_ELEM_SINGLE && (n == 2 || n == 3)) {
      const float* re = static_cast<const float*>(data);
      return ZIANextInSingleRange(ctx, r, re, type == ZIA_ELEM_COMPLEX_SINGLE ? re + n : nullptr, n);
    }
  }
  int64_t count = 0, width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (int c = ZIA_GetIntArray(ctx, 0, nullptr, nullptr, &count, &width, &isUnsigned, &data)) return c;
  if (count != 2 && count != 3) return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIANextInIntRange(ctx, ZIAObjKindWord(r), data, count, width, isUnsigned);
}

void ZIARangeToLastPass(ZIAContext* ctx) {
  if (ctx->descUsed < ZIA_DESC_WORDS) return;
  int64_t* d = ZIADescStack(ctx) + ctx->descUsed - ZIA_DESC_WORDS;
  const int64_t n = d[ZIA_OBJ_SIZE];
  if (d[ZIA_OBJ_FLAGS] != 0 || (n != 2 && n != 3) || d[ZIA_OBJ_KIND] != n) return;
  const int64_t* row = ZIADataStack(ctx) + ctx->dataUsed - n;
  const double values[3] = {ZIALoadDouble(row), ZIALoadDouble(row + 1), n == 3 ? ZIALoadDouble(row + 2) : 0.0};
  ZIARangeElements x;
  if (ZIARangeRowElements(values, n, &x) || x.n < 2 || x.n >= ZIA_RANGE_PASSES_CAP) return;
  d[ZIA_OBJ_FLAGS] = (x.n - 1) * ZIA_PASS_COUNT_STEP;
}

int MS_comparecase(ZIAContext* ctx, uint8_t* outMatch) {
  *outMatch = 0;
  if (ctx->descUsed < 2 * ZIA_DESC_WORDS) return ZIA_ERR_ILLEGAL;
  const int64_t* s = ZIADescAt(ctx, 1);
  const int64_t* sPayload = ZIAPayloadAt(ctx, 1);
  const int64_t* c = ZIADescAt(ctx, 0);
  const int64_t* cPayload = ZIAPayloadAt(ctx, 0);

  // The switch value: a number b, or a string.
  bool isString = false, empty = false;
  double b = 0;
  const uint16_t* units = nullptr;
  int64_t nUnits = 0;
  if (ZIAObjIsPlainMatrix(s)) {
    const int64_t count = ZIAMatrixCount(s);
    if (count > 1 || (count == 1 && ZIAObjIsComplex(s))) return ZIA_ERR_WRONG_TYPE;
    empty = count == 0;
    if (!empty) b = ZIALoadDouble(sPayload);
  } else if (ZIAObjIsTypedArray(s)) {
    const int64_t nDims = ZIAArrNDims(sPayload), count = ZIAArrCount(sPayload);
    const int64_t type = ZIAArrElementType(sPayload);
    if (ZIAIsCharDesc(s)) {
      isString = true;
      units = ZIACharUnits(sPayload), nUnits = count;
      empty = count == 0;
    } else if (count == 0) {
      empty = true;
    } else {
      if (nDims != 2 || count != 1) return ZIA_ERR_BAD_SIZE;
      double im = 0;
      b = ZIATypedElementAsDouble(sPayload + ZIAArrHeaderWords(sPayload), type, 1, 0, &im);
    }
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }

  bool match = false;
  if (empty) {
    // Nothing matches the empty switch value.
  } else if (ZIAObjIsCollection(c) && ZIAObjKindWord(c) == ZIA_COLL_LIST) {
    const int64_t* end = cPayload + ZIAObjPayloadWords(c);
    for (const int64_t* h = cPayload; h < end && !match; h = ZIAElemNext(h)) {
      const int64_t* p = ZIAElemPayload(h);
      if (isString) {
        if (!ZIAIsCharDesc(h)) return ZIA_ERR_WRONG_TYPE;
        match = ZIASameString(p, units, nUnits);
      } else if (ZIAIsNumericTypedDesc(h)) {
        return ZIA_ERR_NOT_SUPPORTED;
      } else if (!ZIAObjIsPlainMatrix(h)) {
        return ZIA_ERR_WRONG_TYPE;
      } else if (ZIAObjFlags(h) != 0 || ZIAObjPayloadWords(h) != 1 || ZIAMatrixCols(h) != 1) {
        return ZIA_ERR_BAD_SIZE;
      } else {
        match = ZIALoadDouble(p) == b;
      }
    }
  } else if (ZIAIsCharDesc(c)) {
    if (!isString) return ZIA_ERR_WRONG_TYPE;
    match = ZIASameString(cPayload, units, nUnits);
  } else if (ZIAIsNumericTypedDesc(c)) {
    if (isString) b = 0;
    const int64_t type = ZIAArrElementType(cPayload), count = ZIAArrCount(cPayload);
    const void* data = cPayload + ZIAArrHeaderWords(cPayload);
    for (int64_t k = 0; k < count && !match; ++k) {
      double im = 0;
      match = ZIATypedElementAsDouble(data, type, count, k, &im) == b && im == 0;
    }
  } else if (!ZIAObjIsPlainMatrix(c)) {
    return ZIA_ERR_WRONG_TYPE;
  } else if (!isString) {
    // Real parts only: a complex case array does not match through its imaginary parts.
    const int64_t count = ZIAMatrixCount(c);
    for (int64_t k = 0; k < count && !match; ++k) match = ZIALoadDouble(cPayload + k) == b;
  }
  ZIA_RemoveObjects(ctx, 0, 1);
  *outMatch = match;
  return ZIA_OK;
}
