// Arrays read in place, arrays pushed like them, collections rearranged through element positions.
#include "builtins/zia_array_view.h"
#include "engine/zia_collection.h"

// Reads plain matrices and typed arrays through one description of class, dimensions and data, and
// pushes new arrays of the same class. Collections take a detour: ZIARearrangeCollection has the
// caller's function rearrange an array of element positions, then builds the new collection from
// the outcome. ZIARearrangeArgument picks the route for a built-in's deepest argument and tidies
// the stack. A view points into the value's payload, so it serves only while that value stays in
// place.
bool ZIAViewArray(ZIAContext* ctx, int64_t depth, ZIAArrayView* a) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAObjIsPlainMatrix(desc)) {
    a->tag = 0;
    a->complex = ZIAObjIsComplex(desc);
    a->type = a->complex ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    a->nDims = 2;
    a->own[0] = ZIAMatrixRows(desc);
    a->own[1] = ZIAMatrixCols(desc);
    a->dims = a->own;
    a->count = ZIAMatrixCount(desc);
    a->widthBytes = 8;
    a->data = reinterpret_cast<unsigned char*>(ZIAPayloadAt(ctx, depth));
    return true;
  }
  if (!ZIAObjIsTypedArray(desc)) return false;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t type = ZIAArrElementType(payload);
  if (!ZIAElementIsInteger(type) && type != ZIA_ELEM_DOUBLE && type != ZIA_ELEM_COMPLEX_DOUBLE &&
      type != ZIA_ELEM_SINGLE && type != ZIA_ELEM_COMPLEX_SINGLE)
    return false;
  a->tag = ZIAObjKindWord(desc);
  a->type = type;
  a->complex = ZIAElementIsComplex(type);
  a->nDims = ZIAArrNDims(payload);
  a->dims = ZIAArrDims(payload);
  a->count = ZIAArrCount(payload);
  a->widthBytes = ZIAElementWidth(type);
  a->data = static_cast<unsigned char*>(ZIAArrData(payload));
  return true;
}

// Floating classes are told by element type, char and logical by tag, and the rest are integers.
// The complex flag matters to the floating classes alone. *outData is written on failure too, so
// test the code first.
int ZIAPushArrayLike(ZIAContext* ctx, const ZIAArrayView& like, int64_t nDims, const int64_t* dims, bool complex,
                     unsigned char** outData) {
  int code = ZIA_OK;
  void* data = nullptr;
  if (like.type == ZIA_ELEM_DOUBLE || like.type == ZIA_ELEM_COMPLEX_DOUBLE) {
    double *re = nullptr, *im = nullptr;
    code = ZIA_PushDoubleArray(ctx, nDims, dims, &re, complex ? &im : nullptr);
    data = re;
  } else if (like.type == ZIA_ELEM_SINGLE || like.type == ZIA_ELEM_COMPLEX_SINGLE) {
    float *re = nullptr, *im = nullptr;
    code = ZIA_PushSingleArray(ctx, nDims, dims, &re, complex ? &im : nullptr);
    data = re;
  } else if (like.tag == ZIA_TAG_CHAR_ARRAY) {
    uint16_t* units = nullptr;
    code = ZIA_PushCharArray(ctx, nDims, dims, &units);
    data = units;
  } else if (like.tag == ZIA_TAG_LOGICAL_ARRAY) {
    uint8_t* bytes = nullptr;
    code = ZIA_PushLogicalArray(ctx, nDims, dims, &bytes);
    data = bytes;
  } else {
    code = ZIA_PushIntArray(ctx, nDims, dims, like.widthBytes, (like.type & ZIA_ELEM_UNSIGNED) != 0, &data);
  }
  if (outData) *outData = static_cast<unsigned char*>(data);
  return code;
}

bool ZIAIsPlainCollection(ZIAContext* ctx, int64_t depth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsCollection(desc)) return false;
  const int64_t kind = ZIAObjKindWord(desc);
  return kind == ZIA_COLL_LIST || kind == ZIA_COLL_STRUCT || kind == ZIA_COLL_CELL_ARRAY ||
         kind == ZIA_COLL_STRUCT_ARRAY;
}

int ZIAShapeOf(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* dims, int64_t* outCount) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  int64_t nDims = 0;
  if (ZIAObjIsClassObject(desc) || ZIA_GetArraySize(ctx, depth, &nDims, nullptr, nullptr))
    return ZIA_ERR_WRONG_ARG_TYPE;
  // The first call asked for the number of dimensions only, so too many are refused before
  // anything is written to the caller's dims.
  if (nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  ZIA_GetArraySize(ctx, depth, &nDims, dims, outCount);  // lists and structures write two words
  *outNDims = nDims < 2 ? 2 : nDims;
  return ZIA_OK;
}

int ZIARearrangeCollection(ZIAContext* ctx, ZIARearrangeFn fn, const void* param, bool keepList) {
  // Read now, because the source is gone by the time the result's kind is settled.
  const bool wasList = ZIAObjKindWord(ZIADescAt(ctx, 0)) == ZIA_COLL_LIST;
  if (int code = ZIAMakeCellOffsetArray(ctx, 0, false)) return code;
  int code = fn(ctx, param);  // the positions, on top, become the rearranged positions
  // The stack now holds the positions at depth 0 and the source at depth 1; success puts the new
  // collection above both.
  if (code == ZIA_OK) code = ZIANewCellArrayFromOffsets(ctx, 1, 0, -1);
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  ZIA_RemoveObjects(ctx, 1, 2);  // the positions and the source
  if (keepList && wasList && ZIAObjKindWord(ZIADescAt(ctx, 0)) == ZIA_COLL_CELL_ARRAY)
    return ZIA_ReshapeCellArray(ctx, 0, nullptr);  // drops the size vector: always fits
  return ZIA_OK;
}

int ZIARearrangeArgument(ZIAContext* ctx, int64_t nArgs, ZIARearrangeFn fn, const void* param, bool keepList) {
  const bool collection = ZIAIsPlainCollection(ctx, nArgs - 1);
  ZIAArrayView a;
  // The view serves only as a type test here, made before the stack is touched.
  if (!collection && !ZIAViewArray(ctx, nArgs - 1, &a)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIA_RollObjectsN(ctx, nArgs, 1);  // x on top
  // For a collection the source lies under the positions, so fn would find the other arguments one
  // deeper than for an array; what it needs from them should come through param.
  const int code = collection ? ZIARearrangeCollection(ctx, fn, param, keepList) : fn(ctx, param);
  if (code) {
    // Completes the rotation: with three arguments x, a, b the first roll gave a, b, x, and two
    // more steps restore x, a, b.
    ZIA_RollObjectsN(ctx, nArgs, nArgs - 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, nArgs - 1);
}
