// Building, reshaping, exploding and reading collections in place on the stacks.
#include "engine/zia_collection.h"
#include <algorithm>
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_keys.h"
#include "engine/zia_registry.h"

namespace {

inline void ZIAMoveWords(int64_t* dst, const int64_t* src, int64_t nWords) {
  if (nWords > 0 && dst != src) std::memmove(dst, src, size_t(ZIAWordsToBytes(nWords)));
}

inline int64_t ZIAFreeDataWords(const ZIAContext* ctx) { return ctx->dataCapacity - ctx->dataUsed; }

inline int64_t* ZIANextElem(int64_t* header) { return header + ZIA_ELEMENT_HEADER_WORDS + header[ZIA_OBJ_SIZE]; }

// Walks n elements from h without passing end.
inline int64_t* ZIASkipElements(int64_t* h, const int64_t* end, int64_t n) {
  for (; n > 0 && h < end; --n) h = ZIANextElem(h);
  return h;
}

int64_t ZIACountElements(int64_t* first, const int64_t* end) {
  int64_t n = 0;
  for (int64_t* h = first; h < end; h = ZIANextElem(h)) ++n;
  return n;
}

inline int64_t* ZIAPayloadEnd(const int64_t* desc, int64_t* payload) { return payload + ZIAObjPayloadWords(desc); }

inline bool ZIAIsCollectionOfKind(const int64_t* desc, int64_t kind) {
  return ZIAObjIsCollection(desc) && ZIAObjKindWord(desc) == kind;
}


// Entries of the size vector element at header.
const int64_t* ZIASizeVectorEntries(int64_t* header, int64_t* outEntries) {
  int64_t* payload = ZIAElemPayload(header);
  *outEntries = ZIAArrDims(payload)[1];
  return payload + ZIAArrHeaderWords(payload);
}

// Resizes the prefix at the start of the top object's payload (a collection's size vector, or an array
// header) from oldWords to newWords, moving the rest of the payload; the caller writes the new prefix. 3
// when a larger prefix does not fit; nothing is changed then.
int ZIAResizeTopPrefix(ZIAContext* ctx, int64_t oldWords, int64_t newWords) {
  const int64_t delta = newWords - oldWords;
  if (delta > 0)
    if (int code = ZIACheckStackRoom(ctx, 0, delta)) return code;
  int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  ZIAMoveWords(payload + newWords, payload + oldWords, ZIAObjPayloadWords(desc) - oldWords);
  desc[ZIA_OBJ_SIZE] += delta;
  ctx->dataUsed += delta;
  return ZIA_OK;
}

// Turns the top n objects into elements in place: each payload moves up to leave room for the headers
// (the deepest object's header lowest), each header gets the object's descriptor and keyId, and the n
// descriptors are popped. Gives the words the elements take. The caller has checked 4n free data words.
int64_t ZIAObjectsToElements(ZIAContext* ctx, int64_t n, int64_t keyId) {
  int64_t* data = ZIADataStack(ctx);
  int64_t end = ctx->dataUsed;  // end of the payload being moved
  for (int64_t depth = 0; depth < n; ++depth) {
    const int64_t* desc = ZIADescAt(ctx, depth);
    const int64_t nWords = ZIAObjPayloadWords(desc);
    const int64_t start = end - nWords;
    // The top object's payload goes up by 4n, the next by 4(n - 1), ...: moving from the top down never
    // overwrites a payload not yet moved.
    int64_t* header = data + start + ZIA_ELEMENT_HEADER_WORDS * (n - 1 - depth);
    ZIAMoveWords(ZIAElemPayload(header), data + start, nWords);
    ZIASetObj(header, ZIAObjFlags(desc), nWords, ZIAObjKindWord(desc));
    ZIASetElemKeyId(header, keyId);
    end = start;
  }
  const int64_t headerWords = ZIA_ELEMENT_HEADER_WORDS * n;
  const int64_t elementWords = ctx->dataUsed - end + headerWords;
  ctx->descUsed -= ZIA_DESC_WORDS * n;
  ctx->dataUsed += headerWords;
  return elementWords;
}

// Pushes a descriptor whose payload is already in place at the top of the data stack (its words are
// counted in dataUsed already). The caller has made sure there is room for the descriptor.
void ZIAPushDescriptorOver(ZIAContext* ctx, int64_t kindFlags, int64_t payloadWords, int64_t kindWord) {
  assert(ctx->descCapacity - ctx->descUsed >= ZIA_DESC_WORDS);
  ZIASetObj(ZIADescStack(ctx) + ctx->descUsed, kindFlags, payloadWords, kindWord);
  ctx->descUsed += ZIA_DESC_WORDS;
}

// Appends the top n objects to the collection below them with keyId; 108 (the n objects popped) when the
// object below is no collection. The caller has checked 4n free data words.
int ZIAAppendElements(ZIAContext* ctx, int64_t n, int64_t keyId) {
  if (ctx->descUsed < ZIA_DESC_WORDS * (n + 1) || !ZIAObjIsCollection(ZIADescAt(ctx, n))) {
    ZIA_RemoveObjects(ctx, 0, n);
    return ZIA_ERR_BAD_ARG;
  }
  const int64_t elementWords = ZIAObjectsToElements(ctx, n, keyId);
  ZIADescAt(ctx, 0)[ZIA_OBJ_SIZE] += elementWords;
  return ZIA_OK;
}

// Target dimensions of a reshape: fewer than two become n-by-1 (or 1-by-1), an empty target is 0x0. With
// dropOnes, trailing dimensions of 1 beyond the second are dropped (arrays never keep them). 21 when a
// dimension is negative or the product is not `count`.
int ZIATargetShape(int64_t nDims, const int64_t* dims, int64_t count, bool dropOnes, int64_t* out,
                   int64_t* outNDims) {
  int64_t n = nDims;
  if (n == 0) {
    out[0] = out[1] = 1;
    n = 2;
  } else if (n == 1) {
    out[0] = dims[0];
    out[1] = 1;
    n = 2;
  } else {
    std::memcpy(out, dims, size_t(ZIAWordsToBytes(n)));
    if (dropOnes)
      while (n > 2 && out[n - 1] == 1) --n;
  }
  int64_t product = 1;
  for (int64_t i = 0; i < n; ++i) {
    if (out[i] < 0 || __builtin_mul_overflow(product, out[i], &product)) return ZIA_ERR_BAD_SIZE;
  }
  if (product != count) return ZIA_ERR_BAD_SIZE;
  if (count == 0) {
    out[0] = out[1] = 0;
    n = 2;
  }
  *outNDims = n;
  return ZIA_OK;
}

// Flags word with a new kind, keeping the pass-count bits above the kind.
inline int64_t ZIAWithKind(int64_t flags, int64_t kind) { return (flags & ~ZIA_KIND_MASK) | kind; }

// The first of the n elements from h whose key is keyId, or null.
int64_t* ZIAFindField(int64_t* h, const int64_t* end, int64_t n, int64_t keyId) {
  for (; n > 0 && h < end; --n, h = ZIANextElem(h))
    if (ZIAElemKeyId(h) == keyId) return h;
  return nullptr;
}

}  // namespace

void ZIAWriteSizeVector(int64_t* at, const int64_t* dims, int64_t nDims, int64_t fieldCount) {
  const int64_t nEntries = nDims + (fieldCount >= 0 ? 1 : 0);
  ZIASetObj(at, ZIA_KIND_BINARY, ZIASizeVectorWords(nEntries) - ZIA_ELEMENT_HEADER_WORDS, ZIA_TAG_TYPED_ARRAY);
  ZIASetElemKeyId(at, 0);
  int64_t* payload = ZIAElemPayload(at);
  const int64_t shape[2] = {1, nEntries};
  ZIASetArrHeader(payload, ZIA_ELEM_INT64, 2, shape);
  int64_t* entries = payload + ZIAArrHeaderWords(payload);
  ZIAMoveWords(entries, dims, nDims);
  if (fieldCount >= 0) entries[nDims] = fieldCount;
}

// --- Building -------------------------------------------------------------------------------------------------

int ZIA_PushEmptyList(ZIAContext* ctx) { return ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, 0, ZIA_COLL_LIST, nullptr); }
int ZIA_PushEmptyStruct(ZIAContext* ctx) {
  return ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, 0, ZIA_COLL_STRUCT, nullptr);
}

int ZIAPushFieldlessStructArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims) {
  if (nDims < 2 || nDims > ZIA_MAX_DIMS || std::any_of(dims, dims + nDims, [](int64_t d) { return d < 0; }))
    return ZIA_ERR_OUT_OF_RANGE_ARG;
  while (nDims > 2 && dims[nDims - 1] == 1) --nDims;
  int64_t* payload = nullptr;
  if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, ZIASizeVectorWords(nDims + 1), ZIA_COLL_STRUCT_ARRAY,
                                  &payload))
    return code;
  ZIAWriteSizeVector(payload, dims, nDims, 0);
  return ZIA_OK;
}

// A reference is a step of an assignment chain, never an element: an element holding one would be read as a
// link. Damaged code that keeps every stack depth can leave one where a value belongs.
static bool ZIAReferenceOnTop(ZIAContext* ctx, int64_t n) {
  for (int64_t depth = 0; depth < n; ++depth)
    if (ZIAObjIsVarRef(ZIADescAt(ctx, depth))) return true;
  return false;
}

int ZIA_MakeList(ZIAContext* ctx, int64_t n, bool append, const char* name, int64_t nameLength) {
  if (n > 0 && n <= ctx->descUsed / ZIA_DESC_WORDS && ZIAReferenceOnTop(ctx, n)) return ZIA_ERR_ILLEGAL;
  if (n <= 0) {
    if (append) return ZIA_OK;
    return name ? ZIA_PushEmptyStruct(ctx) : ZIA_PushEmptyList(ctx);
  }
  if (n > ZIAFreeDataWords(ctx) / ZIA_ELEMENT_HEADER_WORDS) return ZIA_ERR_DATA_OVERFLOW;
  if (int code = ZIACheckStackRoom(ctx, 0, n * ZIA_ELEMENT_HEADER_WORDS)) return code;
  int64_t keyId = 0;
  if (name && nameLength != 0) {
    if (int code = ZIA_AddKey(ctx, name, nameLength, ZIA_NAME_MAX, &keyId)) return code;
  }
  if (append) return ZIAAppendElements(ctx, n, keyId);
  const int64_t elementWords = ZIAObjectsToElements(ctx, n, keyId);
  ZIAPushDescriptorOver(ctx, ZIA_KIND_COLLECTION, elementWords, name ? ZIA_COLL_STRUCT : ZIA_COLL_LIST);
  return ZIA_OK;
}

int ZIA_AppendListItem(ZIAContext* ctx) { return ZIA_MakeList(ctx, 1, true, nullptr, 0); }

int ZIA_AddField(ZIAContext* ctx, int64_t keyId) {
  if (ctx->descUsed >= ZIA_DESC_WORDS && ZIAReferenceOnTop(ctx, 1)) return ZIA_ERR_ILLEGAL;
  if (int code = ZIACheckStackRoom(ctx, 0, ZIA_ELEMENT_HEADER_WORDS)) return code;
  return ZIAAppendElements(ctx, 1, keyId);
}

void ZIAReplaceFieldFromTop(ZIAContext* ctx, int64_t structDepth, int64_t* field) {
  // [.. | header | old value | fields after][objects between][value] -> [.. | header | value | fields after]:
  // two rotations in place, so the value never needs room of its own.
  assert(structDepth >= 1);
  int64_t* s = ZIAPayloadAt(ctx, structDepth);
  const int64_t sWords = ZIAObjPayloadWords(ZIADescAt(ctx, structDepth));
  const int64_t* v = ZIADescAt(ctx, 0);
  const int64_t vFlags = ZIAObjFlags(v), vWords = ZIAObjPayloadWords(v), vKind = ZIAObjKindWord(v);
  const int64_t oldWords = ZIAObjPayloadWords(field);
  int64_t* old = ZIAElemPayload(field);
  int64_t* end = ZIADataStack(ctx) + ctx->dataUsed;
  const int64_t afterWords = sWords - (old - s) - oldWords;
  std::rotate(old, end - vWords, end);
  std::rotate(old + vWords, old + vWords + oldWords, old + vWords + oldWords + afterWords);
  ZIASetObj(field, vFlags, vWords, vKind);
  const int64_t newWords = sWords - oldWords + vWords;
  ctx->descUsed -= structDepth * ZIA_DESC_WORDS;
  ZIADescAt(ctx, 0)[ZIA_OBJ_SIZE] = newWords;
  ctx->dataUsed = (s - ZIADataStack(ctx)) + newWords;
}

int ZIA_PushNewCellArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims) {
  if (nDims < 0 || nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t shape[ZIA_MAX_DIMS];
  int64_t nEntries = 2;
  if (nDims == 0) {
    shape[0] = shape[1] = 1;
  } else if (nDims == 1) {
    shape[0] = shape[1] = dims[0];  // n means n-by-n
  } else {
    std::memcpy(shape, dims, size_t(ZIAWordsToBytes(nDims)));
    nEntries = nDims;
    while (nEntries > 2 && shape[nEntries - 1] == 1) --nEntries;
  }
  int64_t nCells = 1;
  for (int64_t i = 0; i < nEntries && nCells > 0; ++i) {
    if (shape[i] <= 0) nCells = 0;
    else if (__builtin_mul_overflow(nCells, shape[i], &nCells)) return ZIA_ERR_OBJ_TOO_LARGE;
  }
  if (nCells == 0) std::memset(shape, 0, sizeof shape);
  int64_t cellWords = 0, payloadWords = 0;
  if (__builtin_mul_overflow(nCells, ZIA_ELEMENT_HEADER_WORDS, &cellWords) ||
      __builtin_add_overflow(cellWords, ZIASizeVectorWords(nEntries), &payloadWords))
    return ZIA_ERR_DATA_OVERFLOW;
  int64_t* payload = nullptr;
  if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, payloadWords, ZIA_COLL_CELL_ARRAY, &payload)) return code;
  ZIAWriteSizeVector(payload, shape, nEntries, -1);
  // Every cell an empty matrix {0, 0, 0} with key 0.
  std::memset(payload + ZIASizeVectorWords(nEntries), 0, size_t(ZIAWordsToBytes(cellWords)));
  return ZIA_OK;
}

int ZIA_ReshapeCellArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims) {
  if (nDims > ZIA_MAX_DIMS || (dims && nDims < 0)) return ZIA_ERR_OUT_OF_RANGE_ARG;
  int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  int64_t count = 0, fieldCount = 0;
  int64_t* first = nullptr;
  if (int code = ZIAGetCellArrayOrStructFromData(desc, payload, ZIA_FILTER_ANY, nullptr, nullptr, &count,
                                                 &fieldCount, &first))
    return code;
  const int64_t kind = ZIAObjKindWord(desc);
  const int64_t prefixWords = first - payload;  // the size vector, or 0
  if (!dims) {
    if (kind == ZIA_COLL_CELL_ARRAY) {
      ZIAResizeTopPrefix(ctx, prefixWords, 0);  // shrinks: always fits
      ZIADescAt(ctx, 0)[ZIA_OBJ_KIND] = ZIA_COLL_LIST;
    } else if (kind == ZIA_COLL_STRUCT_ARRAY) {
      const int64_t column[2] = {count, 1};
      if (int code = ZIAResizeTopPrefix(ctx, prefixWords, ZIASizeVectorWords(3))) return code;
      ZIAWriteSizeVector(ZIAPayloadAt(ctx, 0), column, 2, fieldCount);
    }
    return ZIA_OK;
  }
  int64_t shape[ZIA_MAX_DIMS];
  int64_t nShape = 0;
  if (int code = ZIATargetShape(nDims, dims, count, false, shape, &nShape)) return code;
  const bool structs = kind == ZIA_COLL_STRUCT || kind == ZIA_COLL_STRUCT_ARRAY;
  const int64_t nEntries = nShape + (structs ? 1 : 0);
  if (int code = ZIAResizeTopPrefix(ctx, prefixWords, ZIASizeVectorWords(nEntries))) return code;
  desc = ZIADescAt(ctx, 0);
  ZIAWriteSizeVector(ZIAPayloadAt(ctx, 0), shape, nShape, structs ? fieldCount : -1);
  desc[ZIA_OBJ_KIND] = structs ? ZIA_COLL_STRUCT_ARRAY : ZIA_COLL_CELL_ARRAY;
  return ZIA_OK;
}

int ZIA_ReshapeArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims) {
  const int cellCode = ZIA_ReshapeCellArray(ctx, nDims, dims);
  if (cellCode != ZIA_ERR_WRONG_TYPE) return cellCode;
  int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const bool plain = ZIAObjIsPlainMatrix(desc);
  if (!plain && !ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_TYPE;
  const int64_t count = plain ? ZIAMatrixCount(desc) : ZIAArrCount(payload);
  int64_t shape[ZIA_MAX_DIMS];
  int64_t nShape = 2;
  if (dims) {
    if (int code = ZIATargetShape(nDims, dims, count, true, shape, &nShape)) return code;
  } else {
    shape[0] = count;
    shape[1] = count > 0 ? 1 : 0;
  }
  const int64_t newHeaderWords = ZIA_ARRAY_HEADER_WORDS + nShape;
  const int64_t flags = ZIAObjFlags(desc);
  if (plain) {
    if (nShape == 2) {
      desc[ZIA_OBJ_KIND] = shape[1];  // the payload reads the same with another column count
      return ZIA_OK;
    }
    const int64_t type = ZIAObjIsComplex(desc) ? ZIA_ELEM_COMPLEX_DOUBLE : ZIA_ELEM_DOUBLE;
    if (int code = ZIAResizeTopPrefix(ctx, 0, newHeaderWords)) return code;
    ZIASetArrHeader(ZIAPayloadAt(ctx, 0), type, nShape, shape);
    ZIASetObj(desc, ZIAWithKind(flags, ZIA_KIND_BINARY), ZIAObjPayloadWords(desc), ZIA_TAG_TYPED_ARRAY);
    return ZIA_OK;
  }
  const int64_t type = ZIAArrElementType(payload);
  const int64_t oldHeaderWords = ZIAArrHeaderWords(payload);
  if ((type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_COMPLEX_DOUBLE) && nShape == 2) {
    // Two-dimensional doubles are always plain matrices: drop the header.
    ZIAResizeTopPrefix(ctx, oldHeaderWords, 0);
    const bool complex = type == ZIA_ELEM_COMPLEX_DOUBLE && count > 0;
    ZIASetObj(desc, ZIAWithKind(flags, complex ? ZIA_KIND_COMPLEX : 0), ZIAObjPayloadWords(desc), shape[1]);
    return ZIA_OK;
  }
  if (int code = ZIAResizeTopPrefix(ctx, oldHeaderWords, newHeaderWords)) return code;
  ZIASetArrHeader(ZIAPayloadAt(ctx, 0), type, nShape, shape);
  return ZIA_OK;
}

int ZIA_ExplodeList(ZIAContext* ctx, int64_t* outCount) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  if (!ZIAObjIsCollection(desc)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t* end = ZIAPayloadEnd(desc, payload);
  const int64_t nElements = ZIACountElements(payload, end);
  const bool skipSizeVector = ZIAObjKindWord(desc) == ZIA_COLL_CELL_ARRAY && nElements > 0;
  const int64_t nPushed = nElements - (skipSizeVector ? 1 : 0);
  if (nPushed > 1 && ZIA_DESC_WORDS * (nPushed - 1) > ctx->descCapacity - ctx->descUsed)
    return ZIA_ERR_STACK_OVERFLOW;
  ctx->descUsed -= ZIA_DESC_WORDS;
  int64_t* src = skipSizeVector ? ZIANextElem(payload) : payload;
  int64_t* dst = payload;
  while (src < end) {
    // Read the header before the payload moves down over it.
    const int64_t nWords = ZIAObjPayloadWords(src);
    ZIAPushDescriptorOver(ctx, ZIAObjFlags(src), nWords, ZIAObjKindWord(src));
    int64_t* next = ZIANextElem(src);
    const int64_t* from = ZIAElemPayload(src);
    if (nWords == 1) *dst = *from;  // a real scalar: no call for one word
    else ZIAMoveWords(dst, from, nWords);
    dst += nWords;
    src = next;
  }
  ctx->dataUsed = dst - ZIADataStack(ctx);
  if (outCount) *outCount = nPushed;
  return ZIA_OK;
}

int ZIAPushElementsFirstOnTop(ZIAContext* ctx, int64_t* outCount) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  if (!ZIAObjIsCollection(desc)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t* end = ZIAPayloadEnd(desc, payload);
  int64_t* first = payload;
  if (ZIAObjKindWord(desc) == ZIA_COLL_CELL_ARRAY && first < end) first = ZIANextElem(first);
  int64_t n = 0, allWords = 0;
  for (int64_t* h = first; h < end; h = ZIANextElem(h)) ++n, allWords += ZIAObjPayloadWords(h);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS * n, allWords)) return code;
  // Element k (from 0) lies k objects below the top: its descriptor n - 1 - k slots above the old top, its
  // payload after those of the elements behind it, which lie deeper. The copies go above the used counts.
  int64_t* desc0 = ZIADescStack(ctx) + ctx->descUsed;
  int64_t* dataEnd = ZIADataStack(ctx) + ctx->dataUsed + allWords;
  int64_t k = 0;
  for (int64_t* h = first; h < end; h = ZIANextElem(h), ++k) {
    const int64_t nWords = ZIAObjPayloadWords(h);
    dataEnd -= nWords;
    if (nWords == 1) *dataEnd = *ZIAElemPayload(h);  // a real scalar: no call for one word
    else ZIAMoveWords(dataEnd, ZIAElemPayload(h), nWords);
    ZIASetObj(desc0 + ZIA_DESC_WORDS * (n - 1 - k), ZIAObjFlags(h), nWords, ZIAObjKindWord(h));
  }
  ctx->dataUsed += allWords;
  ctx->descUsed += ZIA_DESC_WORDS * n;
  if (outCount) *outCount = n;
  return ZIA_OK;
}

int ZIA_ListToStructArray(ZIAContext* ctx) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* first = nullptr;
  int64_t count = 0;
  if (ZIAGetCellArrayOrStructFromData(desc, ZIAPayloadAt(ctx, 0), ZIA_FILTER_CELL, nullptr, nullptr, &count,
                                      nullptr, &first))
    return ZIA_ERR_WRONG_TYPE;
  const int64_t* end = ZIAPayloadEnd(desc, ZIAPayloadAt(ctx, 0));
  for (int64_t* h = first; h < end; h = ZIANextElem(h))
    if (!ZIAIsCollectionOfKind(h, ZIA_COLL_STRUCT)) return ZIA_ERR_WRONG_TYPE;
  int64_t n = 0;
  if (int code = ZIA_ExplodeList(ctx, &n)) return code;
  if (n == 0) return ZIA_PushEmptyStruct(ctx);
  if (n == 1) return ZIA_OK;
  // Vertical concatenation of n structures into an n-by-1 structure array (121 while the array library has
  // not bound its concatenation routine; the structures are then left exploded).
  return ZIACallBuiltinRoutine(ctx, ZIA_OP_vertcat, n, 1);
}

// --- Reading --------------------------------------------------------------------------------------------------

int ZIA_GetList(ZIAContext* ctx, int64_t depth, int64_t* outCount, int64_t** outFirst) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsCollection(desc)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  if (outCount) *outCount = ZIACountElements(payload, ZIAPayloadEnd(desc, payload));
  if (outFirst) *outFirst = payload;
  return ZIA_OK;
}

int ZIAGetCellArrayOrStructFromData(const int64_t* desc, int64_t* payload, char filter, int64_t* outNDims,
                                    int64_t* outDims, int64_t* outCount, int64_t* outFieldCount,
                                    int64_t** outFirst) {
  if (!ZIAObjIsCollection(desc)) return ZIA_ERR_WRONG_TYPE;
  const int64_t kind = ZIAObjKindWord(desc);
  if (kind < ZIA_COLL_LIST || kind > ZIA_COLL_STRUCT_ARRAY) return ZIA_ERR_WRONG_TYPE;
  const bool structs = kind == ZIA_COLL_STRUCT || kind == ZIA_COLL_STRUCT_ARRAY;
  if ((filter == ZIA_FILTER_CELL && structs) || (filter == ZIA_FILTER_STRUCT && !structs)) return ZIA_ERR_WRONG_TYPE;
  const int64_t* end = ZIAPayloadEnd(desc, payload);
  int64_t nDims = 1, count = 0, fieldCount = -1;
  int64_t* first = payload;
  if (kind == ZIA_COLL_LIST || kind == ZIA_COLL_STRUCT) {
    const int64_t nElements = ZIACountElements(payload, end);
    count = kind == ZIA_COLL_LIST ? nElements : 1;
    if (kind == ZIA_COLL_STRUCT) fieldCount = nElements;
    if (outDims) {
      outDims[0] = count > 0 ? 1 : 0;
      outDims[1] = count;
    }
  } else {
    if (payload >= end) return ZIA_ERR_WRONG_TYPE;  // no size vector
    int64_t nEntries = 0;
    const int64_t* sizes = ZIASizeVectorEntries(payload, &nEntries);
    first = ZIANextElem(payload);
    // The elements are counted only for a caller that asks (a walk over all of them).
    if (kind == ZIA_COLL_CELL_ARRAY) {
      nDims = nEntries;
      if (outCount) count = ZIACountElements(first, end);
    } else {
      if (nEntries < 1) return ZIA_ERR_WRONG_TYPE;
      nDims = nEntries - 1;
      fieldCount = sizes[nDims];
      if (fieldCount < 0) return ZIA_ERR_WRONG_TYPE;
      // The field values of the elements carry the field names: an array without elements names none.
      if (first >= end) fieldCount = 0;
      if (fieldCount > 0) {
        if (outCount) count = ZIACountElements(first, end) / fieldCount;
      } else {
        // Without fields the elements cannot be counted: the dimensions tell.
        count = 1;
        for (int64_t i = 0; i < nDims; ++i) count *= sizes[i] > 0 ? sizes[i] : 0;
      }
    }
    // Readers hold ZIA_MAX_DIMS dimensions; a longer size vector (a damaged state, a plug-in's value) is refused
    // before it is copied.
    if (nDims > ZIA_MAX_DIMS) return ZIA_ERR_WRONG_TYPE;
    if (outDims) std::memcpy(outDims, sizes, size_t(ZIAWordsToBytes(nDims)));
  }
  if (outNDims) *outNDims = nDims;
  if (outCount) *outCount = count;
  if (outFieldCount) *outFieldCount = fieldCount;
  if (outFirst) *outFirst = first;
  return ZIA_OK;
}

int ZIAGetCellArrayOrStruct(ZIAContext* ctx, int64_t depth, char filter, int64_t* outNDims, int64_t* outDims,
                            int64_t* outCount, int64_t* outFieldCount, int64_t** outFirst) {
  return ZIAGetCellArrayOrStructFromData(ZIADescAt(ctx, depth), ZIAPayloadAt(ctx, depth), filter, outNDims, outDims,
                                         outCount, outFieldCount, outFirst);
}

int ZIA_GetCellArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                     int64_t** outFirst) {
  return ZIAGetCellArrayOrStruct(ctx, depth, ZIA_FILTER_CELL, outNDims, outDims, outCount, nullptr, outFirst);
}

int ZIA_PushElFromList(ZIAContext* ctx, int64_t depth, int64_t i) {
  if (i < 1) return ZIA_ERR_INDEX_RANGE;
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsCollection(desc)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t* end = ZIAPayloadEnd(desc, payload);
  switch (ZIAObjKindWord(desc)) {
    case ZIA_COLL_LIST:
    case ZIA_COLL_CELL_ARRAY: {
      // A cell array's element 0 is its size vector.
      const int64_t index = ZIAObjKindWord(desc) == ZIA_COLL_LIST ? i - 1 : i;
      const int64_t* h = ZIASkipElements(payload, end, index);
      if (h >= end) return ZIA_ERR_INDEX_RANGE;
      return ZIA_PushObject(ctx, h);
    }
    case ZIA_COLL_STRUCT:
      return i == 1 ? ZIA_PickObjects(ctx, depth, 1) : ZIA_ERR_INDEX_RANGE;
    case ZIA_COLL_STRUCT_ARRAY: {
      int64_t count = 0, fieldCount = 0;
      int64_t* first = nullptr;
      if (int code = ZIAGetCellArrayOrStructFromData(desc, payload, ZIA_FILTER_STRUCT, nullptr, nullptr, &count,
                                                     &fieldCount, &first))
        return code;
      if (i > count) return ZIA_ERR_INDEX_RANGE;
      int64_t* from = ZIASkipElements(first, end, (i - 1) * fieldCount);
      int64_t* to = ZIASkipElements(from, end, fieldCount);
      const int64_t nWords = to - from;
      int64_t* copy = nullptr;
      if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, nWords, ZIA_COLL_STRUCT, &copy)) return code;
      ZIAMoveWords(copy, from, nWords);  // the copy lies above the used part: no overlap
      return ZIA_OK;
    }
    default:
      return ZIA_ERR_WRONG_TYPE;
  }
}

int ZIA_PushFieldFromStruct(ZIAContext* ctx, int64_t depth, int64_t keyId) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAIsCollectionOfKind(desc, ZIA_COLL_STRUCT)) return ZIA_ERR_WRONG_TYPE;
  if (keyId == 0) return ZIA_ERR_UNDEF_FIELD;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t* field = ZIAFindField(payload, ZIAPayloadEnd(desc, payload), INT64_MAX, keyId);
  return field ? ZIA_PushObject(ctx, field) : ZIA_ERR_UNDEF_FIELD;
}

int ZIA_PushFieldFromStructArray(ZIAContext* ctx, int64_t depth, int64_t i, int64_t keyId) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (ZIAIsCollectionOfKind(desc, ZIA_COLL_STRUCT))
    return i == 1 ? ZIA_PushFieldFromStruct(ctx, depth, keyId) : ZIA_ERR_INDEX_RANGE;
  if (!ZIAIsCollectionOfKind(desc, ZIA_COLL_STRUCT_ARRAY)) return ZIA_ERR_WRONG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  int64_t count = 0, fieldCount = 0;
  int64_t* first = nullptr;
  if (int code = ZIAGetCellArrayOrStructFromData(desc, payload, ZIA_FILTER_STRUCT, nullptr, nullptr, &count,
                                                 &fieldCount, &first))
    return code;
  if (i < 1 || i > count) return ZIA_ERR_INDEX_RANGE;
  if (keyId == 0) return ZIA_ERR_UNDEF_FIELD;
  const int64_t* end = ZIAPayloadEnd(desc, payload);
  const int64_t* field = ZIAFindField(ZIASkipElements(first, end, (i - 1) * fieldCount), end, fieldCount, keyId);
  return field ? ZIA_PushObject(ctx, field) : ZIA_ERR_UNDEF_FIELD;
}

int ZIA_GetFieldKey(ZIAContext* ctx, int64_t depth, int64_t i, int64_t* outKeyId) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  if (!ZIAObjIsCollection(desc) || ZIAObjKindWord(desc) == ZIA_COLL_LIST ||
      ZIAObjKindWord(desc) == ZIA_COLL_CELL_ARRAY)
    return ZIA_ERR_WRONG_TYPE;
  if (i < 1) return ZIA_ERR_INDEX_RANGE;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t* end = ZIAPayloadEnd(desc, payload);
  int64_t* first = payload;
  if (ZIAObjKindWord(desc) == ZIA_COLL_STRUCT_ARRAY) {
    // The fields of array element 1 name the fields of every element.
    int64_t fieldCount = 0;
    if (int code = ZIAGetCellArrayOrStructFromData(desc, payload, ZIA_FILTER_STRUCT, nullptr, nullptr, nullptr,
                                                   &fieldCount, &first))
      return code;
    if (i > fieldCount) return ZIA_ERR_INDEX_RANGE;
  }
  const int64_t* h = ZIASkipElements(first, end, i - 1);
  if (h >= end) return ZIA_ERR_INDEX_RANGE;
  if (outKeyId) *outKeyId = ZIAElemKeyId(h);
  return ZIA_OK;
}

int ZIA_GetFieldName(ZIAContext* ctx, int64_t depth, int64_t i, const char** outChars, int64_t* outLength) {
  int64_t keyId = 0;
  if (int code = ZIA_GetFieldKey(ctx, depth, i, &keyId)) return code;
  const char* chars = nullptr;
  int64_t length = 0;
  if (keyId != 0) {
    if (int code = ZIA_GetKeyName(ctx, keyId, &chars, &length)) return code;
  }
  if (outChars) *outChars = chars;
  if (outLength) *outLength = length;
  return ZIA_OK;
}

bool ZIA_IsListOrCellArray(ZIAContext* ctx, int64_t depth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  return ZIAIsCollectionOfKind(desc, ZIA_COLL_LIST) || ZIAIsCollectionOfKind(desc, ZIA_COLL_CELL_ARRAY);
}

bool ZIA_IsStruct(ZIAContext* ctx, int64_t depth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  return ZIAIsCollectionOfKind(desc, ZIA_COLL_STRUCT) || ZIAIsCollectionOfKind(desc, ZIA_COLL_STRUCT_ARRAY);
}

bool ZIA_IsObject(ZIAContext* ctx, int64_t depth) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  return ZIAObjIsClassObject(desc);
}

// --- Binary tags ------------------------------------------------------------------------------------------------

const char* ZIAGetBinaryTagName(ZIAContext* ctx, int64_t tag) {
  if (tag < ZIA_TAG_FIRST_EXTENSION) return nullptr;
  const int64_t module = (tag - ZIA_TAG_FIRST_EXTENSION) / 128;
  const int64_t classId = (tag - ZIA_TAG_FIRST_EXTENSION) % 128;
  if (module >= ctx->moduleCount) return nullptr;
  const ZIAExtModule& m = ZIAModules(ctx)[module];
  const ZIAXFnStruct* rows = ZIAModuleXFns(ctx, m);
  for (int64_t r = 0; r < m.rowCount; ++r) {
    if (rows[r].classId == classId || rows[r].classId == -classId)
      return rows[r].name[0] == '^' ? rows[r].name + 1 : rows[r].name;
  }
  return nullptr;
}

// --- Element positions ------------------------------------------------------------------------------------------

int ZIAMakeCellOffsetArray(ZIAContext* ctx, int64_t depth, bool absolute) {
  int64_t nDims = 0, count = 0, fieldCount = 0;
  int64_t dims[ZIA_MAX_DIMS + 1];
  int64_t* first = nullptr;
  if (int code = ZIAGetCellArrayOrStruct(ctx, depth, ZIA_FILTER_ANY, &nDims, dims, &count, &fieldCount, &first))
    return code;
  if (nDims > ZIA_MAX_DIMS) return ZIA_ERR_OUT_OF_RANGE_ARG;
  if (nDims < 2) nDims = 2;  // lists and structures: two words were written
  const int64_t* end = ZIAPayloadEnd(ZIADescAt(ctx, depth), ZIAPayloadAt(ctx, depth));
  const int64_t firstIndex = first - ZIADataStack(ctx);
  const int64_t perElement = fieldCount >= 0 ? fieldCount : 1;  // headers per array element
  void* data = nullptr;
  // The push writes above every collection, so `first` and `end` stay valid.
  if (int code = ZIA_PushIntArray(ctx, nDims, dims, 8, false, &data)) return code;
  auto* out = static_cast<int64_t*>(data);
  int64_t* h = first;
  for (int64_t i = 0; i < count; ++i) {
    out[i] = (h - first) + (absolute ? firstIndex : 0);
    h = ZIASkipElements(h, end, perElement);
  }
  return ZIA_OK;
}

int ZIANewCellArrayFromOffsets(ZIAContext* ctx, int64_t srcDepth, int64_t posDepth, int64_t fieldCount) {
  const int64_t* posDesc = ZIADescAt(ctx, posDepth);
  int64_t* posPayload = ZIAPayloadAt(ctx, posDepth);
  if (!ZIAObjIsBinaryTag(posDesc, ZIA_TAG_TYPED_ARRAY) || ZIAArrElementType(posPayload) != ZIA_ELEM_INT64 ||
      ZIAArrNDims(posPayload) > ZIA_MAX_DIMS)
    return ZIA_ERR_WRONG_TYPE;
  int64_t* base = ZIADataStack(ctx);
  if (srcDepth >= 0) {
    int64_t* first = nullptr;
    if (int code = ZIAGetCellArrayOrStruct(ctx, srcDepth, ZIA_FILTER_ANY, nullptr, nullptr, nullptr, &fieldCount,
                                           &first))
      return code;
    base = first;
  }
  const bool structs = fieldCount >= 0;
  const int64_t nDims = ZIAArrNDims(posPayload);
  const int64_t* dims = ZIAArrDims(posPayload);
  const int64_t count = ZIAArrCount(posPayload);
  const auto* pos = static_cast<const int64_t*>(ZIAArrData(posPayload));
  if (count == 0 && !structs) return ZIA_PushEmptyList(ctx);
  // A structure array of no elements keeps its shape; no element is left to name its fields.
  if (count == 0) fieldCount = 0;
  const int64_t perElement = structs ? fieldCount : 1;
  int64_t elementWords = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t* h = base + pos[i];
    for (int64_t f = 0; f < perElement; ++f) h = ZIAElemNext(h);
    elementWords += h - (base + pos[i]);
  }
  const bool plainStruct = structs && count == 1;
  const int64_t prefixWords = plainStruct ? 0 : ZIASizeVectorWords(nDims + (structs ? 1 : 0));
  const int64_t kind = plainStruct ? ZIA_COLL_STRUCT : structs ? ZIA_COLL_STRUCT_ARRAY : ZIA_COLL_CELL_ARRAY;
  int64_t* payload = nullptr;
  if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, prefixWords + elementWords, kind, &payload)) return code;
  // The new payload lies above every source: copies never overlap.
  if (!plainStruct) ZIAWriteSizeVector(payload, dims, nDims, structs ? fieldCount : -1);
  int64_t* dst = payload + prefixWords;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t* from = base + pos[i];
    const int64_t* h = from;
    for (int64_t f = 0; f < perElement; ++f) h = ZIAElemNext(h);
    std::memcpy(dst, from, size_t(ZIAWordsToBytes(h - from)));
    dst += h - from;
  }
  return ZIA_OK;
}

int ZIAExpandSequences(ZIAContext* ctx, int64_t* n) {
  for (int64_t k = *n - 1; k >= 0; --k) {
    const int64_t* d = ZIADescAt(ctx, k);
    if (!ZIAObjIsCollection(d) || ZIAObjKindWord(d) != ZIA_COLL_SEQUENCE) continue;
    int code = ZIA_RollObjectsN(ctx, k + 1, 1);  // the sequence to the top
    if (code) return code;
    int64_t e = 0;
    code = ZIA_ExplodeList(ctx, &e);
    if (code) return code;
    code = ZIA_RollObjectsN(ctx, k + e, k);  // its elements back under the k objects that were above it
    if (code) return code;
    *n += e - 1;
  }
  return ZIA_OK;
}
