// Lists from arrays and back, repeated and joined lists.
#include <cstring>
#include "builtins/zia_construct.h"
#include "builtins/zia_numview.h"
#include "builtins/zia_structs.h"
#include "engine/zia_along_dim.h"
#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_value.h"

namespace {

// A double, single, integer, char or logical array on the stack; the view stays valid while nothing below
// the top moves.
bool ReadArray(ZIAContext* ctx, int64_t depth, ZIANumView* a) {
  return ZIAReadNumView(ZIADescAt(ctx, depth), ZIAPayloadAt(ctx, depth), a) && a->nDims <= ZIA_MAX_DIMS;
}

// Pushes an uninitialised array of a's class (complex when `complex`) and the given shape; its planes back.
int PushLike(ZIAContext* ctx, const ZIANumView& a, bool complex, int64_t nDims, const int64_t* dims,
             unsigned char** re, unsigned char** im) {
  void* r = nullptr;
  void* i = nullptr;
  int code = ZIA_OK;
  if (a.tag == ZIA_TAG_CHAR_ARRAY) {
    code = ZIA_PushCharArray(ctx, nDims, dims, reinterpret_cast<uint16_t**>(&r));
  } else if (a.tag == ZIA_TAG_LOGICAL_ARRAY) {
    code = ZIA_PushLogicalArray(ctx, nDims, dims, reinterpret_cast<uint8_t**>(&r));
  } else if (a.width == 8 && !ZIAElementIsInteger(a.type)) {
    code = ZIA_PushDoubleArray(ctx, nDims, dims, reinterpret_cast<double**>(&r),
                               complex ? reinterpret_cast<double**>(&i) : nullptr);
  } else if (a.type == ZIA_ELEM_SINGLE || a.type == ZIA_ELEM_COMPLEX_SINGLE) {
    code = ZIA_PushSingleArray(ctx, nDims, dims, reinterpret_cast<float**>(&r),
                               complex ? reinterpret_cast<float**>(&i) : nullptr);
  } else {
    code = ZIA_PushIntArray(ctx, nDims, dims, a.width, (a.type & ZIA_ELEM_UNSIGNED) != 0, &r);
  }
  *re = static_cast<unsigned char*>(r);
  *im = static_cast<unsigned char*>(i);
  return code;
}

// Pushes element k of a as a scalar: a double scalar is real when its imaginary part is 0; other classes keep
// their class (a single array stays complex when a is).
int PushScalar(ZIAContext* ctx, const ZIANumView& a, int64_t k) {
  const bool complexDouble = a.type == ZIA_ELEM_COMPLEX_DOUBLE;
  if (complexDouble) return ZIA_PushComplex(ctx, ZIALoadDouble(a.re + 8 * k), ZIALoadDouble(a.im + 8 * k));
  const int64_t one[2] = {1, 1};
  unsigned char *re = nullptr, *im = nullptr;
  if (int code = PushLike(ctx, a, a.im != nullptr, 2, one, &re, &im)) return code;
  std::memcpy(re, a.re + a.width * k, size_t(a.width));
  if (im) std::memcpy(im, a.im + a.width * k, size_t(a.width));
  return ZIA_OK;
}

// Replaces the array at depth 0 (after `extra` arguments above it, removed as well) by the list of its
// element scalars. On failure the pushed scalars are removed again.
int ScalarsToList(ZIAContext* ctx, const ZIANumView& a, int64_t nArgs) {
  for (int64_t k = 0; k < a.count; ++k)
    if (int code = PushScalar(ctx, a, k)) return ZIA_RemoveObjects(ctx, 0, k), code;
  if (int code = ZIA_MakeList(ctx, a.count, false, nullptr, 0)) return ZIA_RemoveObjects(ctx, 0, a.count), code;
  return ZIA_RemoveObjects(ctx, 1, nArgs);
}

}  // namespace

int MS_Num2List(ZIAContext* ctx, int64_t nIn) {
  const int64_t aDepth = nIn - 1;
  ZIANumView a;
  if (!ReadArray(ctx, aDepth, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t d = 0;
  if (nIn == 2) {
    if (int code = ZIAReadDimArg(ctx, 0, "num2list", &d)) return code;
    ++d;
  }
  if (a.count == 0) {
    if (int code = ZIA_PushEmptyList(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  if (nIn == 1) return ScalarsToList(ctx, a, nIn);
  int64_t dim = d - 1;
  if (dim >= a.nDims) {
    // One slice: the whole array.
    if (int code = ZIA_PickObjects(ctx, aDepth, 1)) return code;
    if (int code = ZIA_MakeList(ctx, 1, false, nullptr, 0)) return ZIA_RemoveObjects(ctx, 0, 1), code;
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  const ZIAAlongDim along = ZIAArrayAlongDim(a.nDims, a.dims, &dim);
  int64_t sliceDims[ZIA_MAX_DIMS];
  std::memcpy(sliceDims, a.dims, size_t(ZIAWordsToBytes(a.nDims)));
  sliceDims[dim] = 1;
  int64_t nSliceDims = a.nDims;
  while (nSliceDims > 2 && sliceDims[nSliceDims - 1] == 1) --nSliceDims;
  const int64_t runBytes = along.stride * a.width;
  for (int64_t m = 0; m < along.length; ++m) {
    unsigned char *re = nullptr, *im = nullptr;
    if (int code = PushLike(ctx, a, a.im != nullptr, nSliceDims, sliceDims, &re, &im))
      return ZIA_RemoveObjects(ctx, 0, m), code;
    // The source lies below the new slice: pushes never move it.
    for (int64_t b = 0; b < along.nOuter; ++b) {
      const int64_t from = (b * along.length + m) * along.stride * a.width;
      std::memcpy(re + b * runBytes, a.re + from, size_t(runBytes));
      if (im) std::memcpy(im + b * runBytes, a.im + from, size_t(runBytes));
    }
  }
  if (int code = ZIA_MakeList(ctx, along.length, false, nullptr, 0))
    return ZIA_RemoveObjects(ctx, 0, along.length), code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

namespace {

// Subscripts (0-based) of element k of a shape in the element order: the second dimension fastest, then the
// first, then the third and on.
void SubscriptsOf(int64_t k, int64_t nDims, const int64_t* dims, int64_t* subs) {
  for (int64_t r = 0; r < nDims; ++r) {
    const int64_t i = r == 0 ? 1 : r == 1 ? 0 : r;
    subs[i] = k % dims[i];
    k /= dims[i];
  }
}

// Position in the element order of the element at subscripts subs.
int64_t PositionOf(int64_t nDims, const int64_t* dims, const int64_t* subs) {
  int64_t k = 0;
  for (int64_t r = nDims - 1; r >= 0; --r) {
    const int64_t i = r == 0 ? 1 : r == 1 ? 0 : r;
    k = k * dims[i] + subs[i];
  }
  return k;
}

}  // namespace

int MS_Num2Cell(ZIAContext* ctx, int64_t nIn) {
  ZIANumView a;
  if (!ReadArray(ctx, nIn - 1, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  bool listed[ZIA_MAX_DIMS] = {};
  if (nIn == 2) {
    int64_t nD = 0;
    double* d = nullptr;
    if (ZIA_IsCharArray(ctx, 0)) return ZIAUnknownOptionAt(ctx, 0, "num2cell");
    if (int code = ZIA_CheckArgTypes(ctx, 1, "A")) return code;
    ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &nD, &d, nullptr);
    for (int64_t i = 0; i < nD; ++i) {
      const double v = ZIALoadDouble(d + i);
      if (!(v >= 1)) return ZIA_ERR_BAD_DIM;  // NaN too
      if (v <= double(a.nDims)) listed[int64_t(v) - 1] = true;
    }
  }
  if (a.count == 0) {
    if (int code = ZIA_PushEmptyList(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  if (nIn == 1) {
    // The dimensions are copied first: the list takes the argument's place.
    int64_t dims[ZIA_MAX_DIMS];
    const int64_t nDims = a.nDims;
    std::memcpy(dims, a.dims, size_t(ZIAWordsToBytes(nDims)));
    if (int code = ScalarsToList(ctx, a, nIn)) return code;
    return ZIA_ReshapeCellArray(ctx, nDims, dims);  // a list of the same elements always fits its new size
  }
  // Cells over the dimensions not listed, each the slice over the listed ones.
  int64_t cellDims[ZIA_MAX_DIMS], sliceDims[ZIA_MAX_DIMS];
  int64_t nCells = 1, sliceCount = 1;
  for (int64_t i = 0; i < a.nDims; ++i) {
    cellDims[i] = listed[i] ? 1 : a.dims[i];
    sliceDims[i] = listed[i] ? a.dims[i] : 1;
    nCells *= cellDims[i];
    sliceCount *= sliceDims[i];
  }
  int64_t nSliceDims = a.nDims, nCellDims = a.nDims;
  while (nSliceDims > 2 && sliceDims[nSliceDims - 1] == 1) --nSliceDims;
  while (nCellDims > 2 && cellDims[nCellDims - 1] == 1) --nCellDims;
  int64_t cellSubs[ZIA_MAX_DIMS], sliceSubs[ZIA_MAX_DIMS], subs[ZIA_MAX_DIMS];
  for (int64_t c = 0; c < nCells; ++c) {
    unsigned char *re = nullptr, *im = nullptr;
    if (int code = PushLike(ctx, a, a.im != nullptr, nSliceDims, sliceDims, &re, &im))
      return ZIA_RemoveObjects(ctx, 0, c), code;
    SubscriptsOf(c, a.nDims, cellDims, cellSubs);
    for (int64_t h = 0; h < sliceCount; ++h) {
      SubscriptsOf(h, a.nDims, sliceDims, sliceSubs);
      for (int64_t i = 0; i < a.nDims; ++i) subs[i] = listed[i] ? sliceSubs[i] : cellSubs[i];
      const int64_t k = PositionOf(a.nDims, a.dims, subs);
      std::memcpy(re + h * a.width, a.re + k * a.width, size_t(a.width));
      if (im) std::memcpy(im + h * a.width, a.im + k * a.width, size_t(a.width));
    }
  }
  if (int code = ZIA_MakeList(ctx, nCells, false, nullptr, 0)) return ZIA_RemoveObjects(ctx, 0, nCells), code;
  if (int code = ZIA_ReshapeCellArray(ctx, nCellDims, cellDims)) return ZIA_RemoveObjects(ctx, 0, 1), code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_List2Num(ZIAContext* ctx) {
  if (!ZIAObjIsCollection(ZIADescAt(ctx, 0))) return ZIA_ERR_WRONG_TYPE;
  int64_t n = 0;
  if (int code = ZIA_ExplodeList(ctx, &n)) return code;
  if (n == 0) return ZIA_PushEmptyArray(ctx);
  return MS_cat(ctx, n, 2);
}

int MS_RepList(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, "li")) return code;
  const int64_t n = int64_t(ZIALoadDouble(ZIAPayloadAt(ctx, 0)));
  const int64_t words = ZIAObjPayloadWords(ZIADescAt(ctx, 1));
  if (n <= 0 || words == 0) {
    if (int code = ZIA_PushEmptyList(ctx)) return code;
    return ZIA_RemoveObjects(ctx, 1, 2);
  }
  // The count's word is given back before the copies are laid after the list.
  const int64_t free = ctx->dataCapacity - ctx->dataUsed + 1;
  if (n - 1 > free / words) return ZIA_ERR_DATA_OVERFLOW;
  ZIA_RemoveObjects(ctx, 0, 1);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  for (int64_t k = 1; k < n; ++k) std::memcpy(payload + k * words, payload, size_t(ZIAWordsToBytes(words)));
  ctx->dataUsed += (n - 1) * words;
  ZIADescAt(ctx, 0)[ZIA_OBJ_SIZE] = n * words;
  return ZIA_OK;
}

int MS_PrependToList(ZIAContext* ctx, int64_t n) {
  if (n < 1 || ctx->descUsed < n * ZIA_DESC_WORDS) return ZIA_ERR_BAD_ARG;
  if (!ZIA_IsListOrCellArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (n == 1) return ZIA_OK;
  // The values go above the list and become a list of their own, then the two lists are joined in order.
  ZIA_RollObjectsN(ctx, n, n - 1);
  if (int code = ZIA_MakeList(ctx, n - 1, false, nullptr, 0)) {
    ZIA_RollObjectsN(ctx, n, 1);
    return code;
  }
  ZIA_RollObjectsN(ctx, 2, 1);
  return MS_join(ctx, 2);
}

int MS_join(ZIAContext* ctx, int64_t nIn) {
  if (nIn == 0) return ZIA_PushEmptyList(ctx);
  for (int64_t depth = 0; depth < nIn; ++depth)
    if (!ZIA_IsListOrCellArray(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  // The payloads lie one after another: each moves down to the end of the ones before it, a cell array
  // without its size vector.
  int64_t* start = ZIAPayloadAt(ctx, nIn - 1);
  int64_t* to = start;
  for (int64_t depth = nIn - 1; depth >= 0; --depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    int64_t* payload = ZIAPayloadAt(ctx, depth);
    int64_t* first = payload;
    ZIA_GetCellArray(ctx, depth, nullptr, nullptr, nullptr, &first);
    const int64_t nWords = payload + ZIAObjPayloadWords(desc) - first;
    if (to != first) std::memmove(to, first, size_t(ZIAWordsToBytes(nWords)));
    to += nWords;
  }
  ctx->descUsed -= ZIA_DESC_WORDS * (nIn - 1);
  ctx->dataUsed = to - ZIADataStack(ctx);
  ZIASetObj(ZIADescAt(ctx, 0), ZIA_KIND_COLLECTION, to - start, ZIA_COLL_LIST);
  return ZIA_OK;
}
