// Structure arrays and cell arrays into each other: struct2cell and cell2struct. A structure array of
// dimensions [d1, d2, d3, ...] with nf fields holds its values in the element order of a cell array of
// dimensions [d2, nf, d1, d3, ...], so the two convert by relabelling the size vector; the rest is a
// permutation.
#include <algorithm>
#include <cstring>
#include "builtins/zia_structs.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_value.h"

namespace {

// The size vector of the cell or structure array on top: its entries (dimensions, then a structure array's
// field count).
int64_t* SizeEntries(ZIAContext* ctx, int64_t* outCount) {
  int64_t* sizes = ZIAElemPayload(ZIAPayloadAt(ctx, 0));
  *outCount = ZIAArrCount(sizes);
  return static_cast<int64_t*>(ZIAArrData(sizes));
}

// Dimensions speed rank in the element order: the second varies fastest, then the first, then the others.
int64_t SpeedRank(int64_t dim) { return dim == 1 ? 0 : dim == 0 ? 1 : dim; }

// Inverse permutation of the cell array on top by the 1-based order: dimension i of the array becomes
// dimension order[i] - 1 of the result. When only dimensions of size 1 change places the element order stays
// and the dimensions are relabelled; any other case goes to the ipermute routine.
int IPermuteTop(ZIAContext* ctx, const int64_t* order, int64_t nOrder) {
  int64_t nDims = 0, dims[ZIA_MAX_DIMS] = {};
  ZIA_GetArraySize(ctx, 0, &nDims, dims, nullptr);
  const int64_t n = nOrder > nDims ? nOrder : nDims;
  int64_t out[ZIA_MAX_DIMS];
  for (int64_t i = 0; i < n; ++i) out[i] = 1;
  for (int64_t i = 0; i < n; ++i) out[i < nOrder ? order[i] - 1 : i] = i < nDims ? dims[i] : 1;
  bool keepsOrder = true;
  int64_t lastRank = -1;
  for (int64_t r = 0; r < n && keepsOrder; ++r) {
    const int64_t i = r == 0 ? 1 : r == 1 ? 0 : r;  // source dimensions from the fastest
    if (i >= nDims || dims[i] == 1) continue;
    const int64_t rank = SpeedRank(i < nOrder ? order[i] - 1 : i);
    keepsOrder = rank > lastRank;
    lastRank = rank;
  }
  if (keepsOrder) {
    int64_t nOut = n;
    while (nOut > 2 && out[nOut - 1] == 1) --nOut;
    return ZIA_ReshapeCellArray(ctx, nOut, out);
  }
  double* o = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, nOrder, &o, nullptr)) return code;
  for (int64_t i = 0; i < nOrder; ++i) ZIAStoreDouble(o + i, double(order[i]));
  const int code = ZIACallBuiltinRoutine(ctx, ZIA_OP_ipermute, 2, 1);
  if (code) ZIA_RemoveObjects(ctx, 0, 1);  // the order: the array stays as it was
  return code;
}

}  // namespace

int ZIAConvertStructCellArray(ZIAContext* ctx) {
  int64_t* desc = ZIADescAt(ctx, 0);
  if (!ZIAObjIsCollection(desc)) return ZIA_ERR_WRONG_TYPE;
  const int64_t kind = ZIAObjKindWord(desc);
  if (kind != ZIA_COLL_STRUCT_ARRAY && kind != ZIA_COLL_CELL_ARRAY) return ZIA_ERR_WRONG_TYPE;
  int64_t n = 0;
  int64_t* e = SizeEntries(ctx, &n);
  if (kind == ZIA_COLL_STRUCT_ARRAY) {
    // [d1, d2, ..., dn, nf] -> [d2, nf, d1, d3, ..., dn]
    const int64_t d1 = e[0], d2 = e[1], nf = e[n - 1];
    std::memmove(e + 3, e + 2, size_t(ZIAWordsToBytes(n - 3)));
    e[0] = d2;
    e[1] = nf;
    e[2] = d1;
    desc[ZIA_OBJ_KIND] = ZIA_COLL_CELL_ARRAY;
    return ZIA_OK;
  }
  if (n == 2) {
    if (e[0] == 0 || e[1] == 0) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return ZIA_PushEmptyStruct(ctx);
    }
    // Read as [e1, e2, 1]: the size vector grows by one word, the cells after it move up.
    if (int code = ZIACheckStackRoom(ctx, 0, 1)) return code;
    int64_t* payload = ZIAPayloadAt(ctx, 0);
    int64_t* sizes = ZIAElemPayload(payload);
    int64_t* next = const_cast<int64_t*>(ZIAElemNext(payload));
    const int64_t afterWords = payload + ZIAObjPayloadWords(desc) - next;
    std::memmove(next + 1, next, size_t(ZIAWordsToBytes(afterWords)));
    ZIAArrDims(sizes)[1] = 3;
    payload[ZIA_OBJ_SIZE] += 1;
    desc[ZIA_OBJ_SIZE] += 1;
    ctx->dataUsed += 1;
    e = SizeEntries(ctx, &n);
    e[2] = 1;
  }
  // [e1, e2, e3, ..., ek] -> [e3, e1, e4, ..., ek, e2]
  const int64_t e1 = e[0], e2 = e[1], e3 = e[2];
  std::memmove(e + 2, e + 3, size_t(ZIAWordsToBytes(n - 3)));
  e[0] = e3;
  e[1] = e1;
  e[n - 1] = e2;
  desc[ZIA_OBJ_KIND] = ZIA_COLL_STRUCT_ARRAY;
  return ZIA_OK;
}

int MS_struct2cell(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 1, "T")) return code;
  // A structure first becomes a 1-by-1 structure array (the only step that needs room); its permutation
  // below is always a relabelling.
  if (ZIAObjKindWord(ZIADescAt(ctx, 0)) == ZIA_COLL_STRUCT) {
    const int64_t one[2] = {1, 1};
    if (int code = ZIA_ReshapeCellArray(ctx, 2, one)) return code;
  }
  ZIAConvertStructCellArray(ctx);
  int64_t n = 0;
  int64_t* e = SizeEntries(ctx, &n);
  if (std::find(e, e + n, 0) != e + n) {
    // No cells to move: [d2, nf, d1, d3, ...] is relabelled [nf, d1, d2, d3, ...], without trailing ones. The
    // size vector is all the payload, so it shortens in place.
    const int64_t d2 = e[0];
    e[0] = e[1];
    e[1] = e[2];
    e[2] = d2;
    int64_t kept = n;
    while (kept > 2 && e[kept - 1] == 1) --kept;
    int64_t* payload = ZIAPayloadAt(ctx, 0);
    ZIAArrDims(ZIAElemPayload(payload))[1] = kept;
    payload[ZIA_OBJ_SIZE] -= n - kept;
    ZIADescAt(ctx, 0)[ZIA_OBJ_SIZE] -= n - kept;
    ctx->dataUsed -= n - kept;
    return ZIA_OK;
  }
  static constexpr int64_t kOrder[] = {3, 1, 2};
  if (int code = IPermuteTop(ctx, kOrder, 3)) {
    ZIAConvertStructCellArray(ctx);  // back, in place: the cell array has three or more dimensions
    return code;
  }
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t* end = payload + ZIAObjPayloadWords(ZIADescAt(ctx, 0));
  for (int64_t* f = payload; f < end; f = const_cast<int64_t*>(ZIAElemNext(f))) ZIASetElemKeyId(f, 0);
  return ZIA_OK;
}

int MS_cell2struct(ZIAContext* ctx, int64_t nIn) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "EE[i")) return code;
  int64_t dim = 1;
  if (nIn == 3) {
    dim = int64_t(ZIALoadDouble(ZIAPayloadAt(ctx, 0)));
    if (dim < 1) return ZIA_ERR_BAD_DIM;
  }
  const int64_t cDepth = nIn - 1, fDepth = nIn - 2;
  int64_t nNames = 0;
  int64_t* name = nullptr;
  ZIA_GetCellArray(ctx, fDepth, nullptr, nullptr, &nNames, &name);
  // Names are checked before anything changes; keys are made once the result has its shape.
  {
    const int64_t* e = name;
    for (int64_t i = 0; i < nNames; ++i, e = ZIAElemNext(e)) {
      if (!ZIAObjIsBinaryTag(e, ZIA_TAG_CHAR_ARRAY)) return ZIA_ERR_WRONG_TYPE;
      const int64_t length = ZIAArrCount(ZIAElemPayload(e));
      if (length == 0) return ZIA_ERR_NULL_NAME;
      if (length > ZIA_NAME_MAX) return ZIA_ERR_NAME_TOO_LONG;
    }
  }
  int64_t nCells = 0, nDims = 0, dims[ZIA_MAX_DIMS] = {};
  ZIA_GetCellArray(ctx, cDepth, &nDims, dims, &nCells, nullptr);
  if (nCells == 0) {
    // No cell to move: c's dimensions without dim (a column when one is left), whose elements have no fields;
    // names that c's extent along dim does not match leave the 0x0 array. Either is filled again by a store.
    if (dim > ZIA_MAX_DIMS) return ZIA_ERR_BAD_DIM;
    if (nDims < 2) nDims = 2;  // a list: its two dimensions in one
    int64_t out[ZIA_MAX_DIMS] = {}, nOut = 0;
    for (int64_t i = 0; i < nDims; ++i)
      if (i != dim - 1) out[nOut++] = dims[i];
    if (nOut < 2) out[nOut++] = 1;
    const int64_t extent = dim <= nDims ? dims[dim - 1] : 1;
    if (nNames != extent) nOut = 2, out[0] = out[1] = 0;
    if (int code = ZIAPushFieldlessStructArray(ctx, nOut, out)) return code;
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  // The result is built on a copy of c, on top.
  if (int code = ZIA_PickObjects(ctx, cDepth, 1)) return code;
  int code = ZIA_OK;
  if (ZIAObjKindWord(ZIADescAt(ctx, 0)) == ZIA_COLL_LIST) {
    const int64_t row[2] = {1, nCells};
    code = ZIA_ReshapeCellArray(ctx, 2, row);
  }
  int64_t order[ZIA_MAX_DIMS];
  int64_t nOrder = 0;
  if (dim == 1) {
    order[0] = 2, order[1] = 3, order[2] = 1, nOrder = 3;
  } else if (dim == 2) {
    order[0] = 3, order[1] = 2, order[2] = 1, nOrder = 3;
  } else if (dim <= ZIA_MAX_DIMS) {
    // [3, 1, 4, 5, ..., dim, 2]
    order[0] = 3, order[1] = 1;
    for (int64_t i = 2; i < dim - 1; ++i) order[i] = i + 2;
    order[dim - 1] = 2;
    nOrder = dim;
  } else {
    code = ZIA_ERR_BAD_DIM;
  }
  if (!code) code = IPermuteTop(ctx, order, nOrder);
  if (!code) code = ZIAConvertStructCellArray(ctx);
  if (code) return ZIA_RemoveObjects(ctx, 0, 1), code;
  int64_t nFields = 0;
  if (ZIAObjKindWord(ZIADescAt(ctx, 0)) == ZIA_COLL_STRUCT_ARRAY) {
    int64_t n = 0;
    nFields = SizeEntries(ctx, &n)[n - 1];
  }
  if (nFields != nNames) return ZIA_RemoveObjects(ctx, 0, 1), ZIA_ERR_INCOMP_SIZE;
  // Keys in order to every element's fields; the names lie below the result, which never moves them.
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t* end = payload + ZIAObjPayloadWords(ZIADescAt(ctx, 0));
  int64_t* first = const_cast<int64_t*>(ZIAElemNext(payload));
  ZIA_GetCellArray(ctx, fDepth + 1, nullptr, nullptr, nullptr, &name);
  const int64_t* nm = name;
  for (int64_t k = 0; k < nNames; ++k, nm = ZIAElemNext(nm)) {
    char text[ZIA_NAME_MAX];
    const int64_t* textPayload = ZIAElemPayload(nm);
    const int64_t length = ZIAArrCount(textPayload);
    const auto* units = static_cast<const ZIAUnit*>(ZIAArrData(const_cast<int64_t*>(textPayload)));
    for (int64_t i = 0; i < length; ++i) text[i] = char(units[i]);
    int64_t keyId = 0;
    if ((code = ZIA_AddKey(ctx, text, length, ZIA_NAME_MAX, &keyId))) return ZIA_RemoveObjects(ctx, 0, 1), code;
    int64_t i = 0;
    for (int64_t* f = first; f < end; f = const_cast<int64_t*>(ZIAElemNext(f)), ++i)
      if (i % nNames == k) ZIASetElemKeyId(f, keyId);
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}
