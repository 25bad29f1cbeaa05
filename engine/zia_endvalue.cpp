// end, beginning, matrixrow and matrixcol inside index expressions.
#include "engine/zia_endvalue.h"

#include <cstring>

#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_stored.h"

namespace {

// Dimensions from words (a header's dims, or a local pair), padded to two.
int ZIAPutDims(int64_t nDims, const int64_t* src, int64_t* outNDims, int64_t* dims) {
  // The count is checked before the copy because dims holds ZIA_INDEXED_MAX_DIMS words and the
  // count may come from a stored header.
  if (nDims > ZIA_INDEXED_MAX_DIMS) return ZIA_ERR_BAD_SIZE;
  // Presetting both entries does the padding: a count of 0 gives 1 by 1, and a single dimension of
  // 5 gives 5 by 1. Entries from the third on are written only when the source has them, so
  // callers must stay below outNDims.
  dims[0] = dims[1] = 1;
  if (nDims > 0) std::memcpy(dims, src, size_t(ZIAWordsToBytes(nDims)));
  *outNDims = nDims < 2 ? 2 : nDims;
  return ZIA_OK;
}

bool ZIAIsSizableElementType(int64_t type) {
  return ZIAElementIsInteger(type) || type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE ||
         type == ZIA_ELEM_SINGLE || type == ZIA_ELEM_COMPLEX_SINGLE;
}

// A stored element (header and payload in the variable heap); 35 for what cannot be sized, 0 otherwise.
int ZIAStoredElementDims(const int64_t* h, bool forRowCol, int64_t* outNDims, int64_t* dims) {
  if (ZIAObjIsPlainMatrix(h)) {
    const int64_t pair[2] = {ZIAMatrixRows(h), ZIAMatrixCols(h)};
    return ZIAPutDims(2, pair, outNDims, dims);
  }
  const int64_t* payload = ZIAElemPayload(h);
  if (ZIAObjIsTypedArray(h)) {
    if (!ZIAIsSizableElementType(ZIAArrElementType(payload))) return ZIA_ERR_WRONG_VAR_TYPE;
    return ZIAPutDims(ZIAArrNDims(payload), ZIAArrDims(payload), outNDims, dims);
  }
  if (!ZIAObjIsCollection(h)) return ZIA_ERR_WRONG_VAR_TYPE;
  const int64_t kind = ZIAObjKindWord(h);
  // A list of n elements counts as a 1 by n row and an empty one as 0 by 0, so end yields 0 for
  // it. With forRowCol it falls through to the final error.
  if (kind == ZIA_COLL_LIST && !forRowCol) {
    const int64_t n = ZIAGetListElLength(h);
    const int64_t pair[2] = {n > 0 ? 1 : 0, n};
    return ZIAPutDims(2, pair, outNDims, dims);
  }
  if (kind == ZIA_COLL_STRUCT && !forRowCol) return ZIAPutDims(0, nullptr, outNDims, dims);
  if (kind == ZIA_COLL_CELL_ARRAY || (kind == ZIA_COLL_STRUCT_ARRAY && !forRowCol)) {
    // The size vector: an int64 row {2, ..., 5} of element type 8, ending with the field count for a
    // structure array.
    if (ZIAObjPayloadWords(h) < ZIA_ELEMENT_HEADER_WORDS) return ZIA_ERR_ILLEGAL;
    const int64_t* sv = payload;
    if (!ZIAObjIsBinaryTag(sv, ZIA_TAG_TYPED_ARRAY)) return ZIA_ERR_ILLEGAL;
    const int64_t* svPayload = ZIAElemPayload(sv);
    // The word count is tested first, so the size vector's own two dimensions are present before
    // they are read.
    if (ZIAObjPayloadWords(sv) < ZIA_ARRAY_HEADER_WORDS + 2 || ZIAArrElementType(svPayload) != ZIA_ELEM_INT64 ||
        ZIAArrNDims(svPayload) != 2 || ZIAArrDims(svPayload)[0] != 1)
      return ZIA_ERR_ILLEGAL;
    const int64_t length = ZIAArrDims(svPayload)[1];
    // For a structure array {2, 3, 4} means 2 by 3 with four fields, so the last entry is dropped.
    // An empty vector would then give -1, which the next check refuses.
    const int64_t nDims = kind == ZIA_COLL_STRUCT_ARRAY ? length - 1 : length;
    if (nDims < 0 || ZIAObjPayloadWords(sv) < ZIA_ARRAY_HEADER_WORDS + 2 + length) return ZIA_ERR_ILLEGAL;
    return ZIAPutDims(nDims, svPayload + ZIA_ARRAY_HEADER_WORDS + 2, outNDims, dims);
  }
  return ZIA_ERR_WRONG_VAR_TYPE;
}

}  // namespace

int ZIAIndexedObjectDims(ZIAContext* ctx, int64_t depth, bool forRowCol, int64_t* outNDims,
                         int64_t dims[ZIA_INDEXED_MAX_DIMS]) {
  if (depth < 0 || ZIA_DESC_WORDS * (depth + 1) > ctx->descUsed) return ZIA_ERR_ILLEGAL;
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAObjIsVarRef(desc)) {
    if (ZIAObjPayloadWords(desc) < ZIA_VARREF_WORDS) return ZIA_ERR_ILLEGAL;
    const ZIAVarRef ref = ZIALoadVarRef(ZIAPayloadAt(ctx, depth));
    int code = ZIA_ERR_WRONG_VAR_TYPE;
    // A reference with no positive root keeps the preset code, so it gets the same message naming
    // the variable as an element that cannot be sized. Other codes are returned without that
    // message.
    if (ref.root > 0) code = ZIAStoredElementDims(ZIAVarRefElement(ctx, ref), forRowCol, outNDims, dims);
    if (code == ZIA_ERR_WRONG_VAR_TYPE) return ZIASetFormattedErrorMessage(ctx, code, ref.slot, 0, -1, nullptr);
    return code;
  }
  if (ZIAObjIsCollection(desc) &&
      !(ZIAObjKindWord(desc) >= ZIA_COLL_LIST && ZIAObjKindWord(desc) <= ZIA_COLL_STRUCT_ARRAY))
    return ZIA_ERR_WRONG_VAR_TYPE;
  int64_t nDims = 0;
  // The first call asks only for the count, so that the limit is checked before the second call
  // writes into dims.
  if (int code = ZIA_GetArraySize(ctx, depth, &nDims, nullptr, nullptr)) return code;
  if (nDims > ZIA_INDEXED_MAX_DIMS) return ZIA_ERR_BAD_SIZE;
  dims[0] = dims[1] = 1;
  if (int code = ZIA_GetArraySize(ctx, depth, &nDims, dims, nullptr)) return code;
  *outNDims = nDims < 2 ? 2 : nDims;
  return ZIA_OK;
}

int MS_objlastindex(ZIAContext* ctx, int64_t depth, int64_t position, int64_t count, int64_t flag) {
  int64_t nDims = 0;
  int64_t dims[ZIA_INDEXED_MAX_DIMS];
  // The object is sized even for beginning, so one that cannot be sized fails there too instead of
  // yielding 1.
  if (int code = ZIAIndexedObjectDims(ctx, depth, false, &nDims, dims)) return code;
  if (flag) return ZIA_PushReal(ctx, 1);
  double last = 1;
  // For a 2 by 3 by 4 object, end is 3 as the second of three indices, 12 as the second of two and
  // 24 as the only one. Positions past the last dimension give 1.
  if (position >= 1 && position < count) {
    if (position <= nDims) last = double(dims[position - 1]);
  } else {
    // The last position reaches every element of the remaining dimensions.
    for (int64_t k = position < 1 ? 1 : position; k <= nDims; ++k) last *= double(dims[k - 1]);
  }
  return ZIA_PushReal(ctx, last);
}

int MS_matrixrowcol(ZIAContext* ctx, int64_t depth, int64_t unused, int64_t count, int64_t flag) {
  (void)unused;
  int64_t nDims = 0;
  int64_t dims[ZIA_INDEXED_MAX_DIMS];
  if (int code = ZIAIndexedObjectDims(ctx, depth, true, &nDims, dims)) return code;
  const int64_t rows = dims[0], cols = dims[1];
  double* re = nullptr;
  if (count != 1) {
    const int64_t n = flag ? rows : cols;
    if (int code = ZIA_PushMatrix(ctx, 1, n, &re, nullptr)) return code;
    for (int64_t i = 0; i < n; ++i) re[i] = double(i + 1);
    return ZIA_OK;
  }
  // For a 2 by 3 object the loops below store 1 1 1 2 2 2 for matrixrow and 1 2 3 1 2 3 for
  // matrixcol. Each further page repeats the same numbers.
  if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &re, nullptr)) return code;
  int64_t pages = 1;
  for (int64_t k = 2; k < nDims; ++k) pages *= dims[k];
  // Storage order: the column fastest, then the row, then the pages.
  for (int64_t p = 0, i = 0; p < pages; ++p)
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < cols; ++c, ++i) re[i] = double(flag ? r + 1 : c + 1);
  return ZIA_OK;
}
