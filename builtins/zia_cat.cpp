// Concatenation along a dimension of arrays, of lists and cell arrays (into cell arrays) and of structures
// (into structure arrays), and list and structure construction from braces.
#include <algorithm>
#include "builtins/zia_construct.h"
#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kMaxCatDims = 16;

enum class ZIACatCategory { kArrays, kCells, kStructs };

inline bool ZIAIsArrayValue(const int64_t* desc) { return ZIAObjIsPlainMatrix(desc) || ZIAObjIsTypedArray(desc); }
inline bool ZIAIsCellLike(const int64_t* desc) {
  return ZIAObjIsCollection(desc) &&
         (ZIAObjKindWord(desc) == ZIA_COLL_LIST || ZIAObjKindWord(desc) == ZIA_COLL_CELL_ARRAY);
}
inline bool ZIAIsStructLike(const int64_t* desc) {
  return ZIAObjIsCollection(desc) &&
         (ZIAObjKindWord(desc) == ZIA_COLL_STRUCT || ZIAObjKindWord(desc) == ZIA_COLL_STRUCT_ARRAY);
}

// An array operand as the concatenation reads it. Pointers are valid until the stacks change below them.
struct ZIACatOperand {
  int64_t nDims;
  const int64_t* dims;  // into the payload, or `own` for a plain matrix
  int64_t own[2];
  int64_t count;
  int64_t type;          // element type (plain matrices as double)
  int64_t tag;           // 0 plain matrix, else the binary tag
  unsigned char* data;   // real parts (or the only part)
};

// Reads the operand at depth whose payload starts at word `at` of the data stack. The loops below walk the
// operands from the deepest up, each payload right after the one below it, so n operands cost n steps.
void ZIAReadOperand(ZIAContext* ctx, int64_t depth, int64_t at, ZIACatOperand* op) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  int64_t* payload = ZIADataStack(ctx) + at;
  if (ZIAObjIsPlainMatrix(desc)) {
    op->nDims = 2;
    op->own[0] = ZIAMatrixRows(desc);
    op->own[1] = ZIAMatrixCols(desc);
    op->dims = op->own;
    op->count = ZIAMatrixCount(desc);
    op->type = ZIAObjIsComplex(desc) ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    op->tag = 0;
    op->data = reinterpret_cast<unsigned char*>(payload);
    return;
  }
  op->nDims = ZIAArrNDims(payload);
  op->dims = ZIAArrDims(payload);
  op->count = ZIAArrCount(payload);
  op->type = ZIAArrElementType(payload);
  op->tag = ZIAObjKindWord(desc);
  op->data = static_cast<unsigned char*>(ZIAArrData(payload));
}

// Payload word of the object above the one at depth, whose payload starts at `at`.
inline int64_t ZIANextPayload(ZIAContext* ctx, int64_t depth, int64_t at) {
  return at + ZIAObjPayloadWords(ZIADescAt(ctx, depth));
}

inline bool ZIAZeroRows2D(const ZIACatOperand& op) { return op.nDims == 2 && op.dims[0] == 0; }
inline bool ZIADropped(const ZIACatOperand& op) { return ZIAZeroRows2D(op) || op.dims[1] == 0; }
inline bool ZIAIsFloatType(int64_t t) {
  return t == ZIA_ELEM_DOUBLE || t == ZIA_ELEM_COMPLEX_DOUBLE || t == ZIA_ELEM_SINGLE || t == ZIA_ELEM_COMPLEX_SINGLE;
}
inline int64_t ZIARealType(int64_t t) {
  return t == ZIA_ELEM_COMPLEX_DOUBLE ? ZIA_ELEM_DOUBLE : t == ZIA_ELEM_COMPLEX_SINGLE ? ZIA_ELEM_SINGLE : t;
}

// A collection's dimensions as an array made of them holds them: at least two, no trailing 1 beyond the
// second, 0x0 when any is 0.
void ZIANormalizeDims(int64_t* nDims, int64_t* dims) {
  if (*nDims < 2) *nDims = 2;  // lists and structures: two words were written
  for (int64_t i = 0; i < *nDims; ++i)
    if (dims[i] <= 0) {
      *nDims = 2;
      dims[0] = dims[1] = 0;
      return;
    }
  while (*nDims > 2 && dims[*nDims - 1] == 1) --*nDims;
}

// The shape of a join of n operands along the 0-based dimension d. shapeOf(j, &nDims, &dims) gives operand
// j's dimensions (or an error code), called with j rising from 0 once each. The reference is the first
// operand that is not 2-D with zero rows; without one, the last operand's dimensions and no element. Past
// the reference, operands with zero rows (2-D) or no columns are dropped.
struct ZIACatShape {
  int64_t refIndex = 0;
  bool noReference = false;
  int64_t nDims = 0;
  int64_t dims[kMaxCatDims];
  int64_t count = 0;
};

template <typename ShapeOf>
int ZIAJoinShape(int64_t n, int64_t d, ShapeOf shapeOf, ZIACatShape* out) {
  int64_t opDims = 0;
  const int64_t* opDim = nullptr;
  auto zeroRows2D = [&] { return opDims == 2 && opDim[0] == 0; };
  int64_t& j = out->refIndex;
  for (j = 0; j < n; ++j) {
    if (int code = shapeOf(j, &opDims, &opDim)) return code;
    if (!zeroRows2D()) break;
  }
  if (j < n && opDims > kMaxCatDims) return ZIA_ERR_OUT_OF_RANGE_ARG;
  out->noReference = j == n;
  if (out->noReference) {
    out->nDims = 2;
    out->dims[0] = out->dims[1] = 0;
    out->count = 0;
    return ZIA_OK;  // the last operand was read last
  }
  int64_t* dims = out->dims;
  out->nDims = std::max(opDims, d + 1);
  for (int64_t i = 0; i < out->nDims; ++i) dims[i] = i < opDims ? opDim[i] : 1;
  for (int64_t k = j + 1; k < n; ++k) {
    if (int code = shapeOf(k, &opDims, &opDim)) return code;
    if (zeroRows2D() || opDim[1] == 0) continue;
    if (opDims > out->nDims) return ZIA_ERR_INCOMP_SIZE;
    for (int64_t i = 0; i < out->nDims; ++i) {
      const int64_t e = i < opDims ? opDim[i] : 1;
      if (i == d) dims[i] += e;
      else if (e != dims[i]) return ZIA_ERR_INCOMP_SIZE;
    }
  }
  out->count = 1;
  for (int64_t i = 0; i < out->nDims; ++i) out->count *= dims[i];
  return ZIA_OK;
}

// Concatenates the n arrays on top (the first deepest) along the 0-based dimension d and pushes the result
// above them. The result takes the class of the first operand; the others are converted run by run as they
// are copied, so the operands stay as they are and n operands cost one walk each way.
int ZIACatArrays(ZIAContext* ctx, int64_t n, int64_t d) {
  ZIACatOperand op;
  const int64_t first = ZIAPayloadIndex(ctx, n - 1);
  ZIAReadOperand(ctx, n - 1, first, &op);
  const int64_t resultType = ZIARealType(op.type);
  const int64_t resultTag = op.tag == 0 ? ZIA_TAG_TYPED_ARRAY : op.tag;
  const bool floating = ZIAIsFloatType(resultType);

  ZIACatShape shape;
  int64_t at = first;
  int code = ZIAJoinShape(
      n, d,
      [&](int64_t j, int64_t* nDims, const int64_t** dims) {
        if (j > 0) at = ZIANextPayload(ctx, n - j, at);
        ZIAReadOperand(ctx, n - 1 - j, at, &op);
        if (!ZIAIsFloatType(op.type) && !ZIAElementIsInteger(op.type)) return int(ZIA_ERR_WRONG_TYPE);
        *nDims = op.nDims;
        *dims = op.dims;
        return int(ZIA_OK);
      },
      &shape);
  if (code) return code;
  const int64_t refIndex = shape.refIndex, nDims = shape.nDims, count = shape.count;
  const int64_t* dims = shape.dims;
  // A complex operand that is kept makes a floating result complex.
  bool complex = false;
  at = ZIAPayloadIndex(ctx, n - 1 - refIndex);
  for (int64_t j = refIndex; j < n && floating && count > 0; at = ZIANextPayload(ctx, n - 1 - j, at), ++j) {
    ZIAReadOperand(ctx, n - 1 - j, at, &op);
    if (j == refIndex || !ZIADropped(op)) complex |= ZIAElementIsComplex(op.type);
  }
  // A logical result takes the truth of every other operand (nonzero is true), as a store into a logical
  // array does.
  const bool logical = resultTag == ZIA_TAG_LOGICAL_ARRAY;

  // The result, then the runs of every operand in each outer block.
  unsigned char* re = nullptr;
  unsigned char* im = nullptr;
  void* data = nullptr;
  if (resultType == ZIA_ELEM_DOUBLE) {
    double *r = nullptr, *i = nullptr;
    code = ZIA_PushDoubleArray(ctx, nDims, dims, &r, complex ? &i : nullptr);
    re = reinterpret_cast<unsigned char*>(r);
    im = reinterpret_cast<unsigned char*>(i);
  } else if (resultType == ZIA_ELEM_SINGLE) {
    float *r = nullptr, *i = nullptr;
    code = ZIA_PushSingleArray(ctx, nDims, dims, &r, complex ? &i : nullptr);
    re = reinterpret_cast<unsigned char*>(r);
    im = reinterpret_cast<unsigned char*>(i);
  } else if (resultTag == ZIA_TAG_CHAR_ARRAY) {
    uint16_t* u = nullptr;
    code = ZIA_PushCharArray(ctx, nDims, dims, &u);
    re = reinterpret_cast<unsigned char*>(u);
  } else if (logical) {
    uint8_t* b = nullptr;
    code = ZIA_PushLogicalArray(ctx, nDims, dims, &b);
    re = b;
  } else {
    code = ZIA_PushIntArray(ctx, nDims, dims, ZIAElementWidth(resultType), (resultType & ZIA_ELEM_UNSIGNED) != 0,
                            &data);
    re = static_cast<unsigned char*>(data);
  }
  if (code || count == 0) return code;
  if (!complex) im = nullptr;
  const int64_t width = ZIAElementWidth(resultType);
  int64_t dim = d;
  const ZIAAlongDim along = ZIAArrayAlongDim(nDims, dims, &dim);
  const int64_t blockElements = along.length * along.stride;
  int64_t offset = 0;  // elements of each block filled by the operands before
  for (int64_t j = refIndex, at = ZIAPayloadIndex(ctx, n - refIndex); j < n; at = ZIANextPayload(ctx, n - j, at), ++j) {
    ZIAReadOperand(ctx, n - j, at, &op);  // the result lies above the operands now
    if (j > refIndex && ZIADropped(op)) continue;
    const int64_t run = (d < op.nDims ? op.dims[d] : 1) * along.stride;
    const bool opComplex = ZIAElementIsComplex(op.type);
    const int64_t opWidth = ZIAElementWidth(op.type);
    const unsigned char* opIm = opComplex ? op.data + op.count * opWidth : nullptr;
    // A logical operand goes into a logical result as it is; any other into one by its truth.
    const bool truth = logical && op.tag != ZIA_TAG_LOGICAL_ARRAY;
    const bool same = logical ? !truth : ZIARealType(op.type) == resultType;
    for (int64_t o = 0; o < along.nOuter; ++o) {
      unsigned char* to = re + (o * blockElements + offset) * width;
      const int64_t from = o * run * opWidth;
      if (truth) {
        ZIATruthRun(to, op.data + from, opIm ? opIm + from : nullptr, op.type, run);
        continue;
      }
      if (same) std::memcpy(to, op.data + from, size_t(run * width));
      else ZIAConvertElementRun(to, resultType, op.data + from, op.type, run);
      if (!im) continue;
      unsigned char* toIm = im + (o * blockElements + offset) * width;
      if (!opIm) std::memset(toIm, 0, size_t(run * width));
      else if (same) std::memcpy(toIm, opIm + from, size_t(run * width));
      else ZIAConvertElementRun(toIm, resultType, opIm + from, op.type, run);
    }
    offset += run;
  }
  return ZIA_OK;
}

inline bool ZIAIsRealScalarMatrix(const int64_t* desc) {
  return ZIAObjIsPlainMatrix(desc) && !ZIAObjIsComplex(desc) && ZIAMatrixRows(desc) == 1 && ZIAMatrixCols(desc) == 1;
}

// ZIACatArrays for n real double scalars, the usual [c{:}]: the same result in one pass over the operands.
int ZIACatRealScalars(ZIAContext* ctx, int64_t n, int64_t d) {
  int64_t dims[kMaxCatDims];
  const int64_t nDims = std::max<int64_t>(2, d + 1);
  for (int64_t i = 0; i < nDims; ++i) dims[i] = i == d ? n : 1;
  const int64_t first = ZIAPayloadIndex(ctx, n - 1);
  double* r = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &r, nullptr)) return code;
  const int64_t* payload = ZIADataStack(ctx) + first;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t* desc = ZIADescAt(ctx, n - j);  // the result lies above the operands now
    std::memcpy(r + j, payload, sizeof(double));
    payload += ZIAObjPayloadWords(desc);
  }
  return ZIA_OK;
}

// [A; B; ...] of nonempty real double matrices with one column count: stored row by row and one after another
// on the stack, the operands already are the result, and the deepest takes the others' rows. False (nothing
// changed) for any other operands.
bool ZIAJoinRowsInPlace(ZIAContext* ctx, int64_t n) {
  const int64_t cols = ZIAMatrixCols(ZIADescAt(ctx, 0));
  int64_t words = 0;
  for (int64_t depth = 0; depth < n; ++depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    if (ZIAObjFlags(desc) != 0 || ZIAMatrixCols(desc) != cols || ZIAObjPayloadWords(desc) == 0) return false;
    words += ZIAObjPayloadWords(desc);
  }
  ZIADescAt(ctx, n - 1)[ZIA_OBJ_SIZE] = words;
  ctx->descUsed -= ZIA_DESC_WORDS * (n - 1);
  return true;
}

// --- Structures -----------------------------------------------------------------------------------------------

// Fields of element `h` (fieldCount headers): the header named keyId, or null.
const int64_t* ZIAFindFieldIn(const int64_t* h, int64_t fieldCount, int64_t keyId) {
  for (int64_t f = 0; f < fieldCount; ++f, h = ZIAElemNext(h))
    if (ZIAElemKeyId(h) == keyId) return h;
  return nullptr;
}

// The collection operands as the walks below read them: each payload lies right after the one below it, so
// a walk from the deepest up costs one step an operand.
struct ZIACollectionWalk {
  ZIAContext* ctx;
  int64_t n;
  int64_t base;    // descriptor word of the deepest operand
  int64_t j = 0;   // operand j, the first deepest
  int64_t at = 0;  // its payload word
  ZIACollectionWalk(ZIAContext* c, int64_t count)
      : ctx(c), n(count), base(c->descUsed - ZIA_DESC_WORDS * count), at(ZIAPayloadIndex(c, count - 1)) {}
  const int64_t* Desc() const { return ZIADescStack(ctx) + base + ZIA_DESC_WORDS * j; }
  int64_t* Payload() const { return ZIADataStack(ctx) + at; }
  void Next() { at += ZIAObjPayloadWords(Desc()), ++j; }
  bool Done() const { return j >= n; }
};

// Fields of a structure operand: element count, field count and first field header.
void ZIAStructShape(const ZIACollectionWalk& w, int64_t* count, int64_t* fieldCount, int64_t** first) {
  ZIAGetCellArrayOrStructFromData(w.Desc(), w.Payload(), ZIA_FILTER_STRUCT, nullptr, nullptr, count, fieldCount,
                                  first);
}

// Whether a structure (array) of count elements already has exactly the fields keyIds, in that order.
bool ZIAHasFieldsInOrder(const int64_t* first, int64_t count, int64_t fieldCount, const int64_t* keyIds,
                         int64_t nKeys) {
  bool same = fieldCount == nKeys;
  const int64_t* h = first;
  for (int64_t f = 0; same && count > 0 && f < nKeys; ++f, h = ZIAElemNext(h)) same = ZIAElemKeyId(h) == keyIds[f];
  return same;
}

// Collects the common field list of the n structures on top into keys (room for the sum of their field
// counts): the last operand's fields, then those of the one before that are new, and so on.
int64_t ZIAGatherFieldKeys(ZIAContext* ctx, int64_t n, int64_t* keys) {
  int64_t nKeys = 0;
  int64_t end = ctx->dataUsed;  // of the payload at depth, walking down
  for (int64_t depth = 0; depth < n; ++depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    end -= ZIAObjPayloadWords(desc);
    int64_t fieldCount = 0, count = 0;
    int64_t* first = nullptr;
    ZIAGetCellArrayOrStructFromData(desc, ZIADataStack(ctx) + end, ZIA_FILTER_STRUCT, nullptr, nullptr, &count,
                                    &fieldCount, &first);
    if (count == 0) continue;  // no element names the fields
    const int64_t* h = first;
    for (int64_t f = 0; f < fieldCount; ++f, h = ZIAElemNext(h)) {
      const int64_t key = ZIAElemKeyId(h);
      if (std::find(keys, keys + nKeys, key) == keys + nKeys) keys[nKeys++] = key;
    }
  }
  return nKeys;
}

// Structures whose fields differ: every operand is copied above the others and rewritten there to the
// fields keyIds, then the originals go, the copies taking their places. Each step touches one operand.
int ZIAAlignStructFields(ZIAContext* ctx, int64_t n, const int64_t* keyIds, int64_t nKeys) {
  for (ZIACollectionWalk w(ctx, n); !w.Done(); w.Next()) {
    const int64_t* desc = w.Desc();
    const int64_t words = ZIAObjPayloadWords(desc);
    int64_t* copy = nullptr;
    if (int code = ZIAReserveObject(ctx, ZIAObjFlags(desc), words, ZIAObjKindWord(desc), &copy)) return code;
    std::memcpy(copy, w.Payload(), size_t(ZIAWordsToBytes(words)));  // the copy lies above every operand
    if (int code = ZIAExpandStructArrayFields(ctx, keyIds, nKeys)) return code;
  }
  return ZIA_RemoveObjects(ctx, n, n);
}

// Lists and cell arrays, or structures: an int64 array of the result's element positions in the operands
// gives the new collection.
int ZIACatCollections(ZIAContext* ctx, int64_t n, int64_t d, bool structs) {
  int64_t nKeys = -1;
  int64_t* keys = nullptr;
  bool align = false;
  if (structs) {
    int64_t maxKeys = 0;
    for (ZIACollectionWalk w(ctx, n); !w.Done(); w.Next()) {
      int64_t fieldCount = 0;
      ZIAStructShape(w, nullptr, &fieldCount, nullptr);
      maxKeys += fieldCount;
    }
    if (int code = ZIA_GetTemporaryStorage(ctx, maxKeys, reinterpret_cast<void**>(&keys))) return code;
    nKeys = ZIAGatherFieldKeys(ctx, n, keys);
    // Room for every rewrite, the positions and the result, so that no step below runs short.
    int64_t words = maxKeys, positionWords = 0;
    for (ZIACollectionWalk w(ctx, n); !w.Done(); w.Next()) {
      int64_t count = 0, fieldCount = 0;
      int64_t* first = nullptr;
      ZIAGetCellArrayOrStructFromData(w.Desc(), w.Payload(), ZIA_FILTER_STRUCT, nullptr, nullptr, &count,
                                      &fieldCount, &first);
      align = align || !ZIAHasFieldsInOrder(first, count, fieldCount, keys, nKeys);
      const int64_t expanded =
          ZIAObjPayloadWords(w.Desc()) + ZIA_ELEMENT_HEADER_WORDS * nKeys * std::max<int64_t>(count, 1);
      words += 2 * expanded;  // the rewrite (or the copy being rewritten), then its copy in the result
      positionWords += count;
    }
    words += positionWords + ZIA_ARRAY_HEADER_WORDS + kMaxCatDims;
    if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * ((align ? n : 0) + 2), words)) return code;
  }
  // Structures: the room of every step below was checked above, and the rewrites are not undone.
  const ZIARoomChecked roomChecked(structs);
  if (align)
    if (int code = ZIAAlignStructFields(ctx, n, keys, nKeys)) return code;
  // The shape, as the operands' position arrays would give it (normalised as every pushed array is), then
  // one position array of the result filled operand by operand.
  ZIACatShape shape;
  int64_t dims[ZIA_MAX_DIMS + 1];
  int64_t counts = 0;
  {
    ZIACollectionWalk w(ctx, n);
    if (int code = ZIAJoinShape(
            n, d,
            [&](int64_t j, int64_t* nDims, const int64_t** opDims) {
              if (j > 0) w.Next();
              int64_t count = 0;
              if (int code = ZIAGetCellArrayOrStructFromData(w.Desc(), w.Payload(), ZIA_FILTER_ANY, nDims, dims,
                                                             &count, nullptr, nullptr))
                return code;
              if (*nDims > ZIA_MAX_DIMS) return int(ZIA_ERR_OUT_OF_RANGE_ARG);
              ZIANormalizeDims(nDims, dims);
              counts += count;
              *opDims = dims;
              return int(ZIA_OK);
            },
            &shape))
      return code;
  }
  ZIACollectionWalk w(ctx, n);  // before the push: it finds the operands from the top
  void* data = nullptr;
  if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, ZIA_ARRAY_HEADER_WORDS + shape.nDims + counts)) return code;
  if (int code = ZIA_PushIntArray(ctx, shape.nDims, shape.dims, 8, false, &data)) return code;
  if (shape.count > 0) {
    auto* pos = static_cast<int64_t*>(data);
    int64_t dim = d;
    const ZIAAlongDim along = ZIAArrayAlongDim(shape.nDims, shape.dims, &dim);
    const int64_t stride = along.stride, block = along.length * along.stride;
    int64_t offset = 0;  // elements of each block filled by the operands before
    int64_t j = 0;
    for (; !w.Done(); w.Next(), ++j) {
      int64_t nDims = 0, count = 0, fieldCount = 0;
      int64_t* first = nullptr;
      ZIAGetCellArrayOrStructFromData(w.Desc(), w.Payload(), ZIA_FILTER_ANY, &nDims, dims, &count, &fieldCount,
                                      &first);
      ZIANormalizeDims(&nDims, dims);
      const bool zeroRows2D = nDims == 2 && dims[0] == 0;
      if (j < shape.refIndex || (j > shape.refIndex && (zeroRows2D || dims[1] == 0))) continue;
      const int64_t run = (d < nDims ? dims[d] : 1) * stride;
      const int64_t perElement = fieldCount >= 0 ? fieldCount : 1;  // headers per element
      const int64_t* end = w.Payload() + ZIAObjPayloadWords(w.Desc());
      const int64_t* h = first;
      for (int64_t e = 0; e < count; ++e) {
        pos[(e / run) * block + offset + e % run] = h - ZIADataStack(ctx);
        for (int64_t f = 0; f < perElement && h < end; ++f) h = ZIAElemNext(h);
      }
      offset += run;
    }
  }
  int code = ZIANewCellArrayFromOffsets(ctx, -1, 0, nKeys);
  if (code == ZIA_OK) return ZIA_RemoveObjects(ctx, 1, 1);
  ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

}  // namespace

namespace {

int CatValues(ZIAContext* ctx, int64_t n, int selector) {
  int64_t d = selector == 1 ? 0 : 1;
  int64_t nOps = n;
  if (selector == -1) {
    if (n < 1) return ZIA_ERR_WRONG_ARG_TYPE;
    int64_t dim = 0;
    if (ZIA_IsCharArray(ctx, n - 1)) return ZIAUnknownOptionAt(ctx, n - 1, "cat");
    if (int code = ZIA_GetInt(ctx, n - 1, false, &dim))
      return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
    if (dim < 1 || dim > kMaxCatDims) return ZIA_ERR_BAD_DIM;
    d = dim - 1;
    --nOps;
  }
  if (nOps == 0) {
    if (int code = ZIA_PushEmptyArray(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, n);
  }
  if (nOps == 1) return ZIA_RemoveObjects(ctx, 1, n - 1);  // the operand itself, whatever it is
  if (d == 0 && ZIAJoinRowsInPlace(ctx, nOps)) return ZIA_RemoveObjects(ctx, 1, n - nOps);  // the dimension
  const int64_t* last = ZIADescAt(ctx, 0);
  const ZIACatCategory category = ZIAIsCellLike(last)     ? ZIACatCategory::kCells
                                  : ZIAIsStructLike(last) ? ZIACatCategory::kStructs
                                                          : ZIACatCategory::kArrays;
  bool realScalars = category == ZIACatCategory::kArrays;
  for (int64_t depth = 0; depth < nOps; ++depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    const bool ok = category == ZIACatCategory::kCells     ? ZIAIsCellLike(desc)
                    : category == ZIACatCategory::kStructs ? ZIAIsStructLike(desc)
                                                           : ZIAIsArrayValue(desc);
    if (!ok) return ZIA_ERR_WRONG_ARG_TYPE;
    realScalars = realScalars && ZIAIsRealScalarMatrix(desc);
  }
  const int code = realScalars ? ZIACatRealScalars(ctx, nOps, d)
                   : category == ZIACatCategory::kArrays
                       ? ZIACatArrays(ctx, nOps, d)
                       : ZIACatCollections(ctx, nOps, d, category == ZIACatCategory::kStructs);
  if (code) return code;
  return ZIA_RemoveObjects(ctx, 1, n);
}

}  // namespace

int MS_cat(ZIAContext* ctx, int64_t n, int selector) {
  // A call of more values than one instruction counts passes them as one value sequence, on top.
  if (n < 1 || !ZIAObjIsCollection(ZIADescAt(ctx, 0)) || ZIAObjKindWord(ZIADescAt(ctx, 0)) != ZIA_COLL_SEQUENCE)
    return CatValues(ctx, n, selector);
  int64_t e = 0;
  if (int code = ZIA_ExplodeList(ctx, &e)) return code;
  const int code = CatValues(ctx, n - 1 + e, selector);
  if (code == ZIA_OK) return ZIA_OK;
  // Refused: the values go back into their sequence, as the caller left them (a fallback reads them so).
  if (ZIA_MakeList(ctx, e, false, nullptr, 0) == ZIA_OK) ZIASetObjKindWord(ZIADescAt(ctx, 0), ZIA_COLL_SEQUENCE);
  return code;
}

int ZIAExpandStructArrayFields(ZIAContext* ctx, const int64_t* keyIds, int64_t nKeys) {
  int64_t count = 0, fieldCount = 0;
  int64_t* first = nullptr;
  if (int code = ZIAGetCellArrayOrStruct(ctx, 0, ZIA_FILTER_STRUCT, nullptr, nullptr, &count, &fieldCount, &first))
    return code;
  int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  if (ZIAHasFieldsInOrder(first, count, fieldCount, keyIds, nKeys)) return ZIA_OK;
  const int64_t prefixWords = first - payload;  // the size vector of a structure array
  int64_t words = prefixWords;
  const int64_t* element = first;
  for (int64_t e = 0; e < count; ++e) {
    for (int64_t k = 0; k < nKeys; ++k) {
      const int64_t* field = ZIAFindFieldIn(element, fieldCount, keyIds[k]);
      words += ZIA_ELEMENT_HEADER_WORDS + (field ? ZIAObjPayloadWords(field) : 0);
    }
    for (int64_t f = 0; f < fieldCount; ++f) element = ZIAElemNext(element);
  }
  if (int code = ZIACheckStackRoom(ctx, 0, words)) return code;
  // Build above the used part, then move down over the old payload.
  int64_t* out = ZIADataStack(ctx) + ctx->dataUsed;
  std::memcpy(out, payload, size_t(ZIAWordsToBytes(prefixWords)));
  if (prefixWords > 0) {
    int64_t* vector = ZIAElemPayload(out);
    static_cast<int64_t*>(ZIAArrData(vector))[ZIAArrCount(vector) - 1] = nKeys;
  }
  int64_t* dst = out + prefixWords;
  element = first;
  for (int64_t e = 0; e < count; ++e) {
    for (int64_t k = 0; k < nKeys; ++k) {
      if (const int64_t* field = ZIAFindFieldIn(element, fieldCount, keyIds[k])) {
        const int64_t n = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(field);
        std::memcpy(dst, field, size_t(ZIAWordsToBytes(n)));
        dst += n;
      } else {
        ZIASetObj(dst, 0, 0, 0);  // []
        ZIASetElemKeyId(dst, keyIds[k]);
        dst += ZIA_ELEMENT_HEADER_WORDS;
      }
    }
    for (int64_t f = 0; f < fieldCount; ++f) element = ZIAElemNext(element);
  }
  std::memmove(payload, out, size_t(ZIAWordsToBytes(words)));
  ctx->dataUsed = (payload - ZIADataStack(ctx)) + words;
  desc[ZIA_OBJ_SIZE] = words;
  return ZIA_OK;
}

int ZIAMakeListOrStruct(ZIAContext* ctx, int64_t n) {
  bool anyKey = false;
  for (int64_t depth = 0; depth < n && !anyKey; ++depth) anyKey = ZIA_IsKey(ctx, depth);
  if (!anyKey) return ZIA_MakeList(ctx, n, false, nullptr, 0);
  // Name, value, name, value, ... in source order (the first item deepest).
  if (n % 2 != 0) return ZIA_ERR_NAMED_ARG;
  for (int64_t i = 0; i < n; ++i)
    if (ZIA_IsKey(ctx, n - 1 - i) != (i % 2 == 0)) return ZIA_ERR_NAMED_ARG;
  if (int code = ZIA_PushEmptyStruct(ctx)) return code;
  for (int64_t i = 0; i < n; i += 2) {
    // The structure is on top; the key of pair i lies at depth n - i, its value just above.
    const int64_t keyId = ZIAObjKindWord(ZIADescAt(ctx, n - i));
    int code = ZIA_PickObjects(ctx, n - i - 1, 1);
    if (code) return ZIA_RemoveObjects(ctx, 0, 1), code;
    // Adding checks its room first: on failure the copy is still on top.
    if ((code = ZIA_AddField(ctx, keyId))) return ZIA_RemoveObjects(ctx, 0, 2), code;
  }
  return ZIA_RemoveObjects(ctx, 1, n);
}
