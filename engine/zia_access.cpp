// Access chains and extraction instructions.
#include "engine/zia_access.h"
#include <algorithm>
#include "engine/zia_assign.h"
#include "engine/zia_object.h"
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_index.h"
#include "engine/zia_keys.h"
#include "engine/zia_services.h"
#include "engine/zia_string.h"

int MS_pushvarref(ZIAContext* ctx, int64_t slot, int64_t assign) {
  int64_t* s = ZIAVarSlot(ctx, slot);
  int64_t* holder = s && *s > 0 ? ZIALinkedHolder(ctx, s) : s;
  if (s && !holder) return ZIA_ERR_ILLEGAL;
  // A global or persistent variable is named by its function-table entry, a local one by its slot.
  const int64_t entry = holder != s ? ZIAVarMem(ctx)[*s + ZIA_LINK_ENTRY_WORD] : -1;
  // A variable the chain creates is recorded after the reference's words: an error that abandons the
  // statement leaves it undefined again.
  const bool creates = holder && *holder <= 0 && assign;
  const int64_t words = ZIA_VARREF_WORDS + (creates ? 2 : 0);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, words)) return ZIAVariableRoomError(code);
  if (!s) return ZIA_ERR_ILLEGAL;
  int64_t placeholder = 0;
  const int64_t old = *holder;
  if (*holder <= 0) {
    if (!assign) return ZIA_ERR_UNDEF_VAR;
    int64_t index = 0;
    if (int code = ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS, true, &index)) return code;
    int64_t* block = ZIAVarMem(ctx) + index;
    ZIASetObj(block, ZIA_KIND_COLLECTION, 0, ZIA_COLL_LIST);
    ZIASetElemKeyId(block, 0);
    *holder = index;
    placeholder = 1;
  }
  if (assign) {
    // The walk memos stay: each step of the chain that changes the value moves them on or drops them.
    if (int code = ZIAUnshareHolder(ctx, holder)) return code;  // the chain writes a block of its own
  }
  const ZIAVarRef ref{assign ? 1 : 0, entry >= 0 ? ZIA_REF_KIND_LINK : ZIA_REF_KIND_VAR,
                      entry >= 0 ? entry : ZIAHolderOffset(ctx, holder), *holder, 0, placeholder, slot};
  int64_t* payload = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: the reservation cannot fail
    ZIAReserveObject(ctx, ZIA_KIND_VARREF, words, 0, &payload);
  }
  ZIAStoreVarRef(payload, ref);
  if (creates) {
    payload[ZIA_VARREF_WORDS + ZIA_CHAIN_RECORD_KIND] = ZIA_CHAIN_UNDO_CREATED;
    payload[ZIA_VARREF_WORDS + ZIA_CHAIN_RECORD_POSITION] = old;
  }
  return ZIA_OK;
}

namespace {

constexpr int64_t kMaxArrayDims = 32;  // dimension buffers of arrays read here

// Reports a code with a message naming the variable (and the field key, and n for %i); capacity codes
// stay without a message so that the host can grow the block and retry.
int NameVar(ZIAContext* ctx, int code, int64_t slot, int64_t keyId = 0, int64_t n = -1) {
  if (ZIAIsMemoryError(code)) return code;
  return ZIASetFormattedErrorMessage(ctx, code, slot, keyId, n, nullptr);
}

bool IsCollectionKind(const int64_t* obj, int64_t a, int64_t b) {
  return ZIAObjIsCollection(obj) && (ZIAObjKindWord(obj) == a || ZIAObjKindWord(obj) == b);
}

// First element of a collection payload after the size vector of a cell or structure array.
const int64_t* FirstElement(const int64_t* header) {
  const int64_t* payload = ZIAElemPayload(header);
  const int64_t kind = ZIAObjKindWord(header);
  if ((kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_STRUCT_ARRAY) && ZIAObjPayloadWords(header) > 0)
    return ZIAElemNext(payload);
  return payload;
}

// Zero-based positions of the m index values on top when each is a scalar int64 of at least 1 (the first
// position deepest); false otherwise.
bool ScalarPositions(ZIAContext* ctx, int64_t m, int64_t* p) {
  for (int64_t i = 0; i < m; ++i) {
    const int64_t* d = ZIADescAt(ctx, m - 1 - i);
    if (!ZIAObjIsBinaryTag(d, ZIA_TAG_TYPED_ARRAY)) return false;
    const int64_t* payload = ZIAPayloadAt(ctx, m - 1 - i);
    if (ZIAArrElementType(payload) != ZIA_ELEM_INT64 || ZIAArrCount(payload) != 1) return false;
    const int64_t v = *static_cast<const int64_t*>(ZIAArrData(const_cast<int64_t*>(payload)));
    if (v < 1) return false;
    p[i] = v - 1;
  }
  return true;
}

bool AtMostOneAboveZero(int64_t count, const int64_t* p) {
  int64_t nonZero = 0;
  for (int64_t i = 0; i < count; ++i) nonZero += p[i] > 0;
  return nonZero <= 1;
}

int OutputCountError(int64_t nOut) { return nOut < 2 ? ZIA_ERR_TOO_FEW_ARGOUT : ZIA_ERR_TOO_MANY_OUTPUTS; }

bool IsFunctionValue(const int64_t* obj) {
  return ZIAObjIsBinaryTag(obj, ZIA_TAG_INLINE) || ZIAObjIsBinaryTag(obj, ZIA_TAG_FUNCTION_REF);
}

// Calls the function value below the count indices with the indices as its arguments: a frame for the callee
// and the program counter moved to its code (or a native function's call stub).
int CallFunctionValue(ZIAContext* ctx, int64_t library, int64_t count, int64_t nOut) {
  return ZIAServicesBound.feval(ctx, false, library, count + 1, nOut);
}

// Linear element position of scalar subscripts in a collection of nDims dims (a list or structure counts
// as one dimension, so its positions add up, but only one of them may be above 0). 29 out of range, 32
// fewer positions than the dimensions of a cell or structure array.
int LinearPosition(bool oneDimension, int64_t nDims, const int64_t* dims, int64_t count, const int64_t* p,
                   int64_t* out) {
  int64_t total = 1;
  for (int64_t i = 0; i < nDims; ++i) total *= dims[i];
  if (oneDimension) {
    int64_t sum = 0, nonZero = 0;
    for (int64_t i = 0; i < count; ++i) sum += p[i], nonZero += p[i] > 0;
    if (nonZero > 1 || sum >= total) return ZIA_ERR_INDEX_RANGE;
    *out = sum;
    return ZIA_OK;
  }
  if (count == 1) {
    if (p[0] >= total) return ZIA_ERR_INDEX_RANGE;
    *out = p[0];
    return ZIA_OK;
  }
  if (count < nDims) return ZIA_ERR_WRONG_NUM_IND;
  for (int64_t i = 0; i < count; ++i)
    if (p[i] >= (i < nDims ? dims[i] : 1)) return ZIA_ERR_INDEX_RANGE;
  *out = ZIASubscript2Index(nDims, dims, count, p);
  return ZIA_OK;
}

// Reads the key of a field-name value (a character array) at depth; 47 for anything else.
int NameKey(ZIAContext* ctx, int64_t depth, int64_t* outKey) {
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  const int64_t n = ZIAArrCount(payload);
  if (n > ZIA_NAME_MAX) return ZIA_ERR_NAME_TOO_LONG;
  const auto* units = static_cast<const uint16_t*>(ZIAArrData(payload));
  char name[ZIA_NAME_MAX];
  for (int64_t i = 0; i < n; ++i) {
    if (units[i] > 127) return ZIA_ERR_BAD_KEY;
    name[i] = char(units[i]);
  }
  return ZIA_AddKey(ctx, name, n, ZIA_NAME_MAX, outKey);
}

// Field of the structure, object or structure array on top (a value).
int FieldOfValue(ZIAContext* ctx, int64_t keyId, int64_t classKey) {
  const int64_t* d = ZIADescAt(ctx, 0);
  if (!ZIAObjIsCollection(d)) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t kind = ZIAObjKindWord(d);
  const int64_t* payload = ZIAPayloadAt(ctx, 0);
  const int64_t* end = payload + ZIAObjPayloadWords(d);
  if (kind == ZIA_COLL_STRUCT_ARRAY) {
    // One value per array element, in storage order, as a value sequence.
    int64_t total = 0, n = 0;
    for (const int64_t* e = payload; e < end; e = ZIAElemNext(e))
      if (ZIAElemKeyId(e) == keyId) total += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(e), ++n;
    if (n == 0) return ZIA_ERR_UNDEF_FIELD;
    int64_t* out = nullptr;
    if (int code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, total, ZIA_COLL_SEQUENCE, &out)) return code;
    payload = ZIAPayloadAt(ctx, 1);
    end = payload + ZIAObjPayloadWords(ZIADescAt(ctx, 1));
    for (const int64_t* e = payload; e < end; e = ZIAElemNext(e)) {
      if (ZIAElemKeyId(e) != keyId) continue;
      const int64_t words = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(e);
      std::memcpy(out, e, size_t(ZIAWordsToBytes(words)));
      ZIASetElemKeyId(out, 0);
      out += words;
    }
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (kind == ZIA_COLL_LIST || kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_SEQUENCE) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t* part = payload;
  if (kind != ZIA_COLL_STRUCT) {
    // An object: inside a method, the fields of the part of the method's class (the object's own or a parent's).
    int64_t partOffset = 0, partWords = 0;
    if (classKey == 0 || ZIAFindObjectParent(ctx, payload, end - payload, kind, classKey, &partOffset, &partWords))
      return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_INVALID_FIELD_ACCESS, -1, keyId, -1, nullptr);
    part = payload + partOffset;
    end = part + partWords;
  }
  const int64_t* field = ZIAFindElementWithKey(part, end, keyId);
  if (!field) return ZIASetFormattedErrorMessage(ctx, ZIA_ERR_UNDEF_FIELD, -1, keyId, -1, nullptr);
  const int64_t offset = field - payload, words = ZIAObjPayloadWords(field);
  int64_t* out = nullptr;
  if (int code = ZIAReserveObject(ctx, ZIAObjFlags(field), words, ZIAObjKindWord(field), &out)) return code;
  field = ZIAPayloadAt(ctx, 1) + offset;
  if (words > 0) std::memcpy(out, ZIAElemPayload(field), size_t(ZIAWordsToBytes(words)));
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int64_t ChainValueWords(ZIAContext* ctx, int64_t m);
int ReplaceRefByElement(ZIAContext* ctx, const int64_t* e);

// Field step on the reference on top.
int FieldOfRef(ZIAContext* ctx, int64_t keyId, int64_t classKey) {
  if (int code = ZIAOwnReferencedBlock(ctx, 0)) return code;
  int64_t* refPayload = ZIAPayloadAt(ctx, 0);
  ZIAVarRef r = ZIALoadVarRef(refPayload);
  const bool madeByChain = r.placeholder != 0;
  int64_t* e = ZIAVarRefElement(ctx, r);
  if (r.assign && r.placeholder && !IsCollectionKind(e, ZIA_COLL_STRUCT, ZIA_COLL_STRUCT_ARRAY) &&
      ZIAObjPayloadWords(e) == 0) {
    ZIASetObj(e, ZIA_KIND_COLLECTION, 0, ZIA_COLL_STRUCT);
    r.placeholder = 0;
    ZIAStoreVarRef(refPayload, r);
  }
  if (!ZIAObjIsCollection(e)) return NameVar(ctx, ZIA_ERR_FIELD_OF_NON_STRUCT, r.slot, keyId);
  const int64_t kind = ZIAObjKindWord(e);
  if (kind == ZIA_COLL_STRUCT_ARRAY) {
    if (int code = MS_getvaluefromvarref(ctx)) return code;
    return FieldOfValue(ctx, keyId, classKey);
  }
  if (kind == ZIA_COLL_LIST || kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_SEQUENCE)
    return NameVar(ctx, ZIA_ERR_FIELD_OF_NON_STRUCT, r.slot, keyId);
  const int64_t* part = ZIAElemPayload(e);
  const int64_t* partEnd = ZIAElemNext(e);
  if (kind != ZIA_COLL_STRUCT) {
    int64_t partOffset = 0, partWords = 0;
    if (classKey == 0 || ZIAFindObjectParent(ctx, part, partEnd - part, kind, classKey, &partOffset, &partWords))
      return NameVar(ctx, ZIA_ERR_INVALID_FIELD_ACCESS, r.slot, keyId);
    part += partOffset;
    partEnd = part + partWords;
  }
  const int64_t* block = ZIAVarMem(ctx) + r.root;
  const int64_t* field = nullptr;
  if (ZIAStoreGapOpen() && ZIAOpenGap.ctx == ctx && ZIAOpenGap.root == r.root && ZIAOpenGap.coll > 0 &&
      r.position == 0) {
    // A gap, or elements set aside, in a field of this structure: the fields up to that one are walked alone.
    // The fields after it lie the gap's words further on (elements set aside hold none there): a read that the
    // next instruction takes copies the field out, and the store that ends the chain writes the field where it
    // lies (ZIAResizeStoredElement). Anything else sees the value whole.
    const ZIAStoreGap& g = ZIAOpenGap;
    field = ZIAFindElementWithKey(part, block + g.coll + 1, keyId);
    if (!field) {
      const int64_t* x = ZIAFindElementWithKey(ZIAElemNext(block + g.coll) + g.words, ZIAElemNext(e) + g.words, keyId);
      if (x && !r.assign && ZIAChainStepReads) return ReplaceRefByElement(ctx, x);
      const int64_t* value = ZIAValuesAboveCurrentFrame(ctx) >= 2 ? ZIADescAt(ctx, 1) : nullptr;
      if (x && r.assign && ZIAChainStepLast && !r.placeholder && g.words > 0 && value && !ZIAObjIsVarRef(value)) {
        r.position = x - block;
        ZIAStoreVarRef(refPayload, r);
        return ZIA_OK;
      }
      ZIACloseStoreGapNow();
      partEnd = ZIAElemNext(e);
    }
  }
  if (!field) field = ZIAFindElementWithKey(part, partEnd, keyId);
  if (field) {
    r.position = field - block;
    if (r.placeholder) r.placeholder = ZIA_PLACEHOLDER;
    ZIAStoreVarRef(refPayload, r);
    return ZIA_OK;
  }
  // New fields go to the object's own part only.
  if (!r.assign || part != ZIAElemPayload(e)) return NameVar(ctx, ZIA_ERR_UNDEF_FIELD, r.slot, keyId);
  int64_t* holder = ZIAVarRefHolder(ctx, r);
  // The first element the chain adds takes room first for itself, the chain's value and the headers of a few
  // more fields below it, so that the steps after it and the store at the chain's end find their room in
  // place and cannot fail for want of it once the field is there.
  if (!madeByChain) {
    constexpr int64_t kHeaders = 8;
    const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(ZIAVarMem(ctx) + *holder);
    if (int code = ZIAReserveValueBlockWords(ctx, holder, total,
                                             kHeaders * ZIA_ELEMENT_HEADER_WORDS + ChainValueWords(ctx, 0)))
      return code;
  }
  // The new field goes after the structure's others: its old payload words stay.
  if (int code = ZIARecordChainChange(ctx, 0, r.position, 0)) return code;
  int64_t* inserted = nullptr;
  const int64_t parent = r.position;
  if (int code = ResizeElement(ctx, holder, r.position, ZIA_ELEMENT_HEADER_WORDS, &inserted)) return code;
  ZIASetObj(inserted, ZIA_KIND_COLLECTION, 0, ZIA_COLL_LIST);
  ZIASetElemKeyId(inserted, keyId);
  r.root = *holder;
  r.position = inserted - (ZIAVarMem(ctx) + r.root);
  r.placeholder = ZIAPlaceholderUnder(parent);
  ZIAStoreVarRef(refPayload, r);
  return ZIA_OK;
}

// Pushes the selection of the array read through pointers and removes the indexed value below it.
int SelectFromArray(ZIAContext* ctx, bool removeBelow, const void* re, const void* im, int64_t nDims,
                    const int64_t* dims, int64_t kindWord, int64_t elementKind, bool isUnsigned, int64_t count,
                    uint32_t colonMask) {
  if (int code = ZIAPushIndexedMatrix(ctx, re, im, nDims, dims, kindWord, elementKind, isUnsigned, count, colonMask))
    return code;
  return removeBelow ? ZIA_RemoveObjects(ctx, 1, 1) : ZIA_OK;
}

// A range, mask or colon selection under a brace or parenthesis-field step becomes a value sequence.
int AsSequence(ZIAContext* ctx, int64_t kind, int64_t keyId) {
  int64_t* d = ZIADescAt(ctx, 0);
  if (!ZIAObjIsCollection(d)) return ZIA_OK;
  const int64_t k = ZIAObjKindWord(d);
  if (kind == 1 && (k == ZIA_COLL_STRUCT || k == ZIA_COLL_STRUCT_ARRAY)) return MS_extractfield(ctx, keyId, 0);
  if (k == ZIA_COLL_CELL_ARRAY)
    if (int code = ZIA_ReshapeCellArray(ctx, 0, nullptr)) return code;
  d = ZIADescAt(ctx, 0);
  if (ZIAObjKindWord(d) == ZIA_COLL_LIST) d[ZIA_OBJ_KIND] = ZIA_COLL_SEQUENCE;
  return ZIA_OK;
}

}  // namespace

int MS_extractfield(ZIAContext* ctx, int64_t keyId, int64_t classKey) {
  if (ZIAObjIsVarRef(ZIADescAt(ctx, 0))) return FieldOfRef(ctx, keyId, classKey);
  return FieldOfValue(ctx, keyId, classKey);
}

int MS_extractindfield(ZIAContext* ctx, int64_t classKey) {
  int64_t keyId = 0;
  if (int code = NameKey(ctx, 0, &keyId)) return code;
  ZIA_SwapObjects(ctx, 2);
  if (int code = MS_extractfield(ctx, keyId, classKey)) {
    ZIA_SwapObjects(ctx, 2);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_extractarrayelind(ZIAContext* ctx, int64_t count, uint32_t colonMask) {
  int64_t keyId = 0;
  if (int code = NameKey(ctx, 0, &keyId)) return code;
  ZIA_RemoveObjects(ctx, 0, 1);
  return MS_extractarrayel(ctx, 1, count, colonMask, keyId);
}

namespace {

// The selection of a value that is not called; no output wanted drops it once made, so that its errors come.
int SelectedOrDropped(ZIAContext* ctx, int code, int64_t nOut) {
  return code == ZIA_OK && nOut == 0 ? ZIA_RemoveObjects(ctx, 0, 1) : code;
}

}  // namespace

int MS_extractmat(ZIAContext* ctx, int64_t count, uint32_t colonMask, int64_t callFlag, int64_t library,
                  int64_t nOut) {
  int64_t m = 0;
  if (int code = ZIAConvertIndicesToInt(ctx, count, colonMask, &m, true)) return code;
  int64_t nDims = 0, dims[kMaxArrayDims];
  const int64_t* d = ZIADescAt(ctx, m);
  if (ZIAObjIsPlainMatrix(d) || ZIAObjIsTypedArray(d)) {
    double *re = nullptr, *im = nullptr;
    if (ZIA_GetDoubleArray(ctx, m, &nDims, dims, nullptr, &re, &im) == ZIA_OK)
      return SelectedOrDropped(ctx, SelectFromArray(ctx, true, re, im, nDims, dims, ZIAObjKindWord(d),
                                                    ZIA_INDEX_DOUBLE, false, count, colonMask), nOut);
    float *fre = nullptr, *fim = nullptr;
    if (ZIA_GetSingleArray(ctx, m, &nDims, dims, nullptr, &fre, &fim) == ZIA_OK)
      return SelectedOrDropped(ctx, SelectFromArray(ctx, true, fre, fim, nDims, dims, ZIAObjKindWord(d),
                                                    ZIA_INDEX_SINGLE, false, count, colonMask), nOut);
    int64_t width = 0;
    bool isUnsigned = false;
    void* data = nullptr;
    const int code = ZIA_GetIntArray(ctx, m, &nDims, dims, nullptr, &width, &isUnsigned, &data);
    if (code == ZIA_OK)
      return SelectedOrDropped(ctx, SelectFromArray(ctx, true, data, nullptr, nDims, dims, ZIAObjKindWord(d), width,
                                                    isUnsigned, count, colonMask), nOut);
    if (code != ZIA_ERR_WRONG_TYPE) return code;
  }
  if (callFlag && m == count && IsFunctionValue(d)) return CallFunctionValue(ctx, library, count, nOut);
  if (nOut != 0 && nOut != 1 && nOut != -1) return OutputCountError(nOut);
  if (!ZIAObjIsCollection(d) || uint64_t(ZIAObjKindWord(d)) > ZIA_COLL_STRUCT_ARRAY) return ZIA_ERR_WRONG_ARG_TYPE;

  // One position on a list or cell array given by a colon, a mask or a row gives a list.
  const int64_t kind = ZIAObjKindWord(d);
  bool toList = false;
  if (count == 1 && (kind == ZIA_COLL_LIST || kind == ZIA_COLL_CELL_ARRAY)) {
    if (colonMask & 1u) {
      toList = true;
    } else if (ZIA_IsLogicalArray(ctx, 0)) {
      toList = true;
    } else {
      int64_t indexDims[kMaxArrayDims];
      toList = ZIA_GetArraySize(ctx, 0, nullptr, indexDims, nullptr) == ZIA_OK && indexDims[0] <= 1;
    }
  }
  if (int code = ZIAMakeCellOffsetArray(ctx, m, false)) return code;
  ZIA_RollObjectsN(ctx, m + 1, m);  // the offsets go below the indices
  int64_t width = 0;
  bool isUnsigned = false;
  void* offsets = nullptr;
  ZIA_GetIntArray(ctx, m, &nDims, dims, nullptr, &width, &isUnsigned, &offsets);
  if (int code = ZIAPushIndexedMatrix(ctx, offsets, nullptr, nDims, dims, ZIA_TAG_TYPED_ARRAY, width, isUnsigned,
                                      count, colonMask)) {
    ZIA_RollObjectsN(ctx, m + 1, 1);
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  if (int code = ZIANewCellArrayFromOffsets(ctx, 2, 0, -1)) return code;
  if (toList)
    if (int code = ZIA_ReshapeCellArray(ctx, 0, nullptr)) return code;
  return nOut == 0 ? ZIA_RemoveObjects(ctx, 0, 4) : ZIA_RemoveObjects(ctx, 1, 3);
}

namespace {

// The element e (in a value block) takes the place of the reference on top of the stack. The reference's own
// words are given back first; room is checked with them counted, so that a failure leaves the reference in place.
int ReplaceRefByElement(ZIAContext* ctx, const int64_t* e) {
  const int64_t words = ZIAObjPayloadWords(e);
  if (words > ctx->dataCapacity - ctx->dataUsed + ZIA_VARREF_WORDS) return ZIA_ERR_DATA_OVERFLOW;
  ZIA_RemoveObjects(ctx, 0, 1);
  int64_t* out = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: the reservation cannot fail
    ZIAReserveObject(ctx, ZIAObjFlags(e), words, ZIAObjKindWord(e), &out);
  }
  if (words > 0) std::memcpy(out, ZIAElemPayload(e), size_t(ZIAWordsToBytes(words)));
  return ZIA_OK;
}

}  // namespace

int MS_getvaluefromvarref(ZIAContext* ctx) {
  const int64_t* d = ZIADescAt(ctx, 0);
  if (ZIAObjIsBinaryTag(d, ZIA_TAG_METHOD_REF)) return ZIA_ERR_UNDEF_FUN;  // method calls not available yet
  if (!ZIAObjIsVarRef(d)) return ZIA_OK;
  return ReplaceRefByElement(ctx, ZIAVarRefElement(ctx, ZIALoadVarRef(ZIAPayloadAt(ctx, 0))));
}

namespace {

// Adds field keyId, an empty array, as the last field of every element of the structure array the
// reference designates; the field count grows by 1. 3 no scratch room, 5 heap full; nothing changes then.
int AddFieldToEveryElement(ZIAContext* ctx, ZIAVarRef* r, int64_t nElements, int64_t fieldCount, int64_t keyId) {
  int64_t* e = ZIAVarRefElement(ctx, *r);
  int64_t* starts = nullptr;  // element starts, as offsets from E's header, in scratch room
  if (int code = ZIA_GetTemporaryStorage(ctx, nElements + 1, reinterpret_cast<void**>(&starts))) return code;
  const int64_t* f = FirstElement(e);
  for (int64_t j = 0; j < nElements; ++j) {
    starts[j] = f - e;
    for (int64_t k = 0; k < fieldCount; ++k) f = ZIAElemNext(f);
  }
  starts[nElements] = f - e;
  int64_t* holder = ZIAVarRefHolder(ctx, *r);
  if (int code = ResizeElement(ctx, holder, r->position, ZIA_ELEMENT_HEADER_WORDS * nElements, nullptr)) return code;
  r->root = *holder;
  e = ZIAVarRefElement(ctx, *r);
  // From the last element down, each moves up by 4 words per element before it and gets its new field.
  for (int64_t j = nElements - 1; j >= 0; --j) {
    const int64_t shift = ZIA_ELEMENT_HEADER_WORDS * j, length = starts[j + 1] - starts[j];
    std::memmove(e + starts[j] + shift, e + starts[j], size_t(ZIAWordsToBytes(length)));
    int64_t* field = e + starts[j] + shift + length;
    ZIASetObj(field, 0, 0, 0);
    ZIASetElemKeyId(field, keyId);
  }
  int64_t* sizeVector = ZIAElemPayload(e);
  int64_t* entries = static_cast<int64_t*>(ZIAArrData(ZIAElemPayload(sizeVector)));
  entries[ZIAArrCount(ZIAElemPayload(sizeVector)) - 1] += 1;
  return ZIA_OK;
}

// True when the first array element of a structure (one element of fieldCount fields) or structure array has
// field keyId.
bool HasField(const int64_t* e, bool isStruct, int64_t fieldCount, int64_t keyId) {
  const int64_t* f = isStruct ? ZIAElemPayload(e) : FirstElement(e);
  const int64_t* end = ZIAElemNext(e);
  for (int64_t k = 0; (isStruct || k < fieldCount) && f < end; ++k, f = ZIAElemNext(f))
    if (ZIAElemKeyId(f) == keyId) return true;
  return false;
}

// Payload words of the value below the reference at depth m, which the assignment chain stores (0: none).
int64_t ChainValueWords(ZIAContext* ctx, int64_t m) {
  if (ZIA_DESC_WORDS * (m + 2) > ctx->descUsed) return 0;
  const int64_t* d = ZIADescAt(ctx, m + 1);
  if (!ZIAObjIsVarRef(d)) return ZIAObjPayloadWords(d);
  if (ZIAObjPayloadWords(d) != ZIA_VARREF_WORDS) return 0;
  const ZIAVarRef v = ZIALoadVarRef(ZIAPayloadAt(ctx, m + 1));
  return v.root > 0 ? ZIAObjPayloadWords(ZIAVarRefElement(ctx, v)) : 0;
}

// Before the element a reference (at depth m) designates grows from oldDims to newDims (fieldCount fields per
// array element, -1 for cells): its block is made able to take, in place, the new elements, a size vector and
// the chain's value with two more element headers. 110 when the new elements' words do not fit a word; a growth
// that shrinks is left for the growth to refuse.
int ReserveForGrowth(ZIAContext* ctx, ZIAVarRef* r, int64_t m, int64_t oldNDims, const int64_t* oldDims,
                     int64_t fieldCount, int64_t newNDims, const int64_t* newDims) {
  int64_t oldCount = 1, newCount = 1;
  for (int64_t i = 0; i < oldNDims; ++i) oldCount *= oldDims[i];
  if (int code = ZIADimsProduct(newNDims, newDims, &newCount)) return code;
  const int64_t per = fieldCount > 0 ? fieldCount : 1;
  int64_t words = 0;
  if (newCount < oldCount) return ZIA_OK;
  if (__builtin_mul_overflow(newCount - oldCount, per * ZIA_ELEMENT_HEADER_WORDS, &words) ||
      __builtin_add_overflow(words, 4 * ZIA_ELEMENT_HEADER_WORDS + newNDims + 1 + ChainValueWords(ctx, m), &words))
    return ZIA_ERR_OBJ_TOO_LARGE;
  if (words > ctx->varSize) return ZIA_OK;  // the growth asks for the room
  int64_t* holder = ZIAVarRefHolder(ctx, *r);
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(ZIAVarMem(ctx) + *holder);
  if (int code = ZIAReserveValueBlockWords(ctx, holder, total, words)) return code;
  r->root = *holder;
  return ZIA_OK;
}

// Where read walks last found elements of stored collections, so that a loop over a stored cell array reads
// each element without walking from the first: the engine, the value block, the collection's place in it, the
// element's ordinal and place. Valid while ZIALayoutStamp is the one it was made at. Per thread: a thread
// reads only its own memo, which names the engine.
struct WalkMemo {
  const ZIAContext* ctx;
  int64_t stamp, root, coll, ordinal, pos;
};
constexpr int kWalkMemos = 4;
thread_local WalkMemo sWalkMemo[kWalkMemos];
thread_local int sWalkMemoNext = 0;

// The places of every step-th element of the collection a long read walk crossed last (rungs 1, 2, ...: the
// elements step, 2 step, ...), so that reads going backwards walk at most a step. Valid as a memo is.
constexpr int kLadderRungs = 256;
constexpr int64_t kLadderMinStep = 64;
struct WalkLadder {
  const ZIAContext* ctx;
  int64_t stamp, root, coll, step, rungs;
  int64_t pos[kLadderRungs];
};
thread_local WalkLadder sWalkLadder;

// The places of the elements a long walk passed last on its way to the one it reached (ordinals last - count + 1
// to last), so that reads and stores going backwards one element at a time find theirs without a walk. Valid
// as a memo is.
constexpr int64_t kTrail = 256;
constexpr int64_t kTrailMinWalk = 16;  // elements a walk passes before it leaves a trail
struct WalkTrail {
  const ZIAContext* ctx;
  int64_t stamp, root, coll, last, count;
  int64_t pos[kTrail];  // pos[i]: the place of ordinal last - count + 1 + i
};
thread_local WalkTrail sWalkTrail;

// A run of empty elements, words [from, to) of the value block at root: valid as a memo is.
struct EmptyRun {
  const ZIAContext* ctx;
  int64_t stamp, root, from, to;
};
thread_local EmptyRun sEmptyRun;

// The thread that last used walk memos of an engine, by a hash of the engine: a free drops the memos of its
// block on its own thread alone, so a thread that takes up an engine another thread (or an engine sharing the
// entry) used last moves the stamp on first, dropping the memos any other thread holds.
constexpr size_t kMemoUsers = 64;  // the hash below takes 6 bits
std::atomic<const ZIAContext*> sMemoUserCtx[kMemoUsers];
std::atomic<const void*> sMemoUserThread[kMemoUsers];
thread_local char sThreadTag;

void ClaimMemos(const ZIAContext* ctx) {
  // Blocks are often page-aligned: a multiplicative hash spreads their high bits over the entries.
  const size_t h = size_t((uint64_t(reinterpret_cast<uintptr_t>(ctx)) * 0x9E3779B97F4A7C15ull) >> 58);
  if (sMemoUserCtx[h].load(std::memory_order_relaxed) == ctx &&
      sMemoUserThread[h].load(std::memory_order_relaxed) == &sThreadTag)
    return;
  ZIALayoutChanged();
  sMemoUserCtx[h].store(ctx, std::memory_order_relaxed);
  sMemoUserThread[h].store(&sThreadTag, std::memory_order_relaxed);
}

}  // namespace

void ZIAWalkMemosCarry(const ZIAContext* ctx, int64_t stampBefore, int64_t oldRoot, int64_t newRoot,
                       int64_t keepThrough, int64_t keepFrom) {
  const int64_t now = ZIALayoutStamp.load(std::memory_order_relaxed);
  for (WalkMemo& w : sWalkMemo) {
    if (w.stamp != stampBefore || w.ctx != ctx || w.root != oldRoot) continue;
    const bool keep = w.pos <= keepThrough || w.pos >= keepFrom;
    w.stamp = keep ? now : 0;
    w.root = newRoot;
  }
  WalkTrail& trail = sWalkTrail;
  if (trail.stamp == stampBefore && trail.ctx == ctx && trail.root == oldRoot) {
    if (trail.coll < keepFrom)
      while (trail.count > 0 && trail.pos[trail.count - 1] > keepThrough) --trail.count, --trail.last;
    trail.stamp = (trail.coll <= keepThrough || trail.coll >= keepFrom) && trail.count > 0 ? now : 0;
    trail.root = newRoot;
  }
  // A known run of empty elements is the writer's to set anew (ZIAStoredElementWritten).
  EmptyRun& run = sEmptyRun;
  if (run.stamp == stampBefore && run.ctx == ctx && run.root == oldRoot) run.stamp = 0;
  WalkLadder& ladder = sWalkLadder;
  if (ladder.stamp == stampBefore && ladder.ctx == ctx && ladder.root == oldRoot) {
    if (ladder.coll >= keepFrom) {
      ladder.stamp = now;
      ladder.root = newRoot;
    } else if (ladder.coll > keepThrough) {
      ladder.stamp = 0;
    } else {
      while (ladder.rungs > 0 && ladder.pos[ladder.rungs - 1] > keepThrough) --ladder.rungs;
      ladder.stamp = now;
      ladder.root = newRoot;
    }
  }
}

void ZIAWalkMemosForget(const ZIAContext* ctx, int64_t index) {
  ClaimMemos(ctx);
  for (WalkMemo& w : sWalkMemo)
    if (w.root == index && w.ctx == ctx) w.stamp = 0;
  if (sWalkLadder.root == index && sWalkLadder.ctx == ctx) sWalkLadder.stamp = 0;
  if (sWalkTrail.root == index && sWalkTrail.ctx == ctx) sWalkTrail.stamp = 0;
  if (sEmptyRun.root == index && sEmptyRun.ctx == ctx) sEmptyRun.stamp = 0;
}

void ZIAWalkMemosDrop(const ZIAContext* ctx, int64_t root, int64_t from, int64_t to) {
  const auto inside = [&](int64_t pos) { return pos >= from && pos < to; };
  for (WalkMemo& w : sWalkMemo)
    if (w.root == root && w.ctx == ctx && (inside(w.pos) || inside(w.coll))) w.stamp = 0;
  WalkLadder& ladder = sWalkLadder;
  if (ladder.root == root && ladder.ctx == ctx) {
    if (inside(ladder.coll)) ladder.stamp = 0;
    for (int64_t i = 0; i < ladder.rungs; ++i)
      if (inside(ladder.pos[i])) ladder.rungs = i;  // the rungs after it are dropped too
  }
  WalkTrail& trail = sWalkTrail;
  if (trail.root == root && trail.ctx == ctx) {
    bool any = inside(trail.coll);
    for (int64_t i = 0; i < trail.count; ++i) any = any || inside(trail.pos[i]);
    if (any) trail.stamp = 0;
  }
  if (sEmptyRun.root == root && sEmptyRun.ctx == ctx) sEmptyRun.stamp = 0;
}

void ZIAWalkMemosShift(const ZIAContext* ctx, int64_t root, int64_t from, int64_t to, int64_t delta) {
  const auto moves = [&](int64_t pos) { return pos >= from && pos < to; };
  for (WalkMemo& w : sWalkMemo) {
    if (w.root != root || w.ctx != ctx) continue;
    if (moves(w.pos)) w.pos += delta;
    if (moves(w.coll)) w.coll += delta;
  }
  WalkLadder& ladder = sWalkLadder;
  if (ladder.root == root && ladder.ctx == ctx) {
    for (int64_t i = 0; i < ladder.rungs; ++i)
      if (moves(ladder.pos[i])) ladder.pos[i] += delta;
    if (moves(ladder.coll)) ladder.coll += delta;
  }
  WalkTrail& trail = sWalkTrail;
  if (trail.root == root && trail.ctx == ctx) {
    for (int64_t i = 0; i < trail.count; ++i)
      if (moves(trail.pos[i])) trail.pos[i] += delta;
    if (moves(trail.coll)) trail.coll += delta;
  }
  if (sEmptyRun.root == root && sEmptyRun.ctx == ctx) sEmptyRun.stamp = 0;
}

bool ZIAEmptyRunKnown(const ZIAContext* ctx, const int64_t* block, int64_t root, ZIAEmptyRun* out) {
  ClaimMemos(ctx);
  const EmptyRun& run = sEmptyRun;
  if (run.ctx != ctx || run.root != root || run.stamp != ZIALayoutStamp.load(std::memory_order_relaxed))
    return false;
  // The run lies inside the value, and its ends are empty headers still: a memo that a writer failed to carry
  // is dropped here rather than trusted.
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block);
  if (run.from < run.to) {
    if (run.from < ZIA_ELEMENT_HEADER_WORDS || run.to > total || (run.to - run.from) % ZIA_ELEMENT_HEADER_WORDS != 0)
      return false;
    const int64_t* first = block + run.from;
    const int64_t* last = block + run.to - ZIA_ELEMENT_HEADER_WORDS;
    if ((first[0] | first[1] | first[2] | first[3] | last[0] | last[1] | last[2] | last[3]) != 0) return false;
  }
  *out = {run.from, run.to};
  return true;
}

void ZIAStoredElementWritten(const ZIAContext* ctx, int64_t stampBefore, int64_t oldRoot, int64_t newRoot,
                             int64_t position, int64_t oldEnd, int64_t delta, ZIAEmptyRun run, int64_t keepFrom) {
  ZIAWalkMemosCarry(ctx, stampBefore, oldRoot, newRoot, position, keepFrom);
  if (run.from < 0) return;  // none was known or looked for: the next store looks
  // Empty headers before the element stay; those after it moved with the words after it; those inside it are
  // the writer's words now. Of the two pieces the longer is kept.
  ZIAEmptyRun before{run.from, std::min(run.to, position)};
  ZIAEmptyRun after{std::max(run.from, oldEnd) + delta, run.to + delta};
  ZIAEmptyRun kept = before.to - before.from >= after.to - after.from ? before : after;
  if (kept.to <= kept.from) kept = {0, 0};  // known to have none
  ClaimMemos(ctx);
  sEmptyRun = {ctx, ZIALayoutStamp.load(std::memory_order_relaxed), newRoot, kept.from, kept.to};
}

void ZIAWalkMemoRemember(const ZIAContext* ctx, int64_t root, int64_t coll, int64_t ordinal, int64_t pos) {
  ClaimMemos(ctx);
  const int64_t stamp = ZIALayoutStamp.load(std::memory_order_relaxed);
  WalkMemo* slot = nullptr;
  for (WalkMemo& w : sWalkMemo)
    if (w.stamp == stamp && w.ctx == ctx && w.root == root && w.coll == coll) slot = &w;
  if (!slot) {
    slot = &sWalkMemo[sWalkMemoNext];
    sWalkMemoNext = (sWalkMemoNext + 1) % kWalkMemos;
  }
  *slot = {ctx, stamp, root, coll, ordinal, pos};
}

int64_t ZIAWalkMemoParent(const ZIAContext* ctx, const int64_t* block, int64_t root, int64_t position) {
  constexpr int kMaxSiblings = 64;  // a structure array element's fields, walked from its first
  ClaimMemos(ctx);
  const int64_t stamp = ZIALayoutStamp.load(std::memory_order_relaxed);
  for (const WalkMemo& w : sWalkMemo) {
    if (w.stamp != stamp || w.ctx != ctx || w.root != root || w.pos > position || w.coll >= w.pos) continue;
    const int64_t end = w.coll + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block + w.coll);
    int64_t at = w.pos;
    for (int k = 0; k < kMaxSiblings && at < position && at < end; ++k) at = ZIAElemNext(block + at) - block;
    if (at == position && at < end) return w.coll;
  }
  return -1;
}

namespace {

// The element `want` places after `at` (the first element of the collection e inside the value block at
// root), or end when there are fewer. A read (remember) starts from the nearest memo or rung at or before it
// and leaves a memo of what it found (and the rungs it passed).
const int64_t* WalkToElement(ZIAContext* ctx, int64_t root, const int64_t* e, const int64_t* at, const int64_t* end,
                             int64_t want, bool remember, const int64_t* gap = nullptr, int64_t gapWords = 0) {
  if (remember) ClaimMemos(ctx);
  const int64_t* base = ZIAVarMem(ctx) + root;
  const int64_t coll = e - base, stamp = ZIALayoutStamp.load(std::memory_order_relaxed);
  int64_t k = 0;
  WalkLadder& ladder = sWalkLadder;
  bool climbing = false;
  if (remember) {
    for (WalkMemo& w : sWalkMemo) {
      if (w.stamp != stamp || w.ctx != ctx || w.root != root || w.coll != coll) continue;
      if (w.ordinal <= want && w.ordinal > k) k = w.ordinal, at = base + w.pos;
    }
    climbing = ladder.ctx == ctx && ladder.stamp == stamp && ladder.root == root && ladder.coll == coll;
    if (!climbing && want - k >= 2 * kLadderMinStep) {  // a long walk: a new ladder for this collection
      ladder.ctx = ctx, ladder.stamp = stamp, ladder.root = root, ladder.coll = coll;
      ladder.step = std::max(kLadderMinStep, want / (kLadderRungs / 2)), ladder.rungs = 0;
      climbing = true;
    }
    const int64_t rung = climbing ? std::min(want / ladder.step, ladder.rungs) : 0;
    if (rung > 0 && rung * ladder.step > k) k = rung * ladder.step, at = base + ladder.pos[rung - 1];
    const WalkTrail& trail = sWalkTrail;
    const int64_t trailFirst = trail.last - trail.count + 1;
    if (trail.stamp == stamp && trail.ctx == ctx && trail.root == root && trail.coll == coll && want >= trailFirst &&
        want <= trail.last && want > k)
      k = want, at = base + trail.pos[want - trailFirst];
  }
  // The next rung to record: only the one after those recorded, so that they stay consecutive.
  int64_t next = climbing && ladder.rungs < kLadderRungs ? (ladder.rungs + 1) * ladder.step : INT64_MAX;
  const int64_t startK = k;
  // A long walk leaves the places of the elements it passes last.
  const bool trailing = remember && want - startK >= kTrailMinWalk;
  const int64_t trailFrom = trailing ? std::max(startK, want - kTrail + 1) : INT64_MAX;
  WalkTrail& trail = sWalkTrail;
  for (;; ++k) {
    if (k == next && at < end) {
      ladder.pos[ladder.rungs++] = at - base;
      next = ladder.rungs < kLadderRungs ? (ladder.rungs + 1) * ladder.step : INT64_MAX;
    }
    if (k >= trailFrom && at < end) trail.pos[k - trailFrom] = at - base;
    if (k >= want || at >= end) break;
    at = ZIAElemNext(at);
    if (at == gap) at += gapWords;
  }
  if (trailing) {
    const bool reached = k == want && at < end;
    trail.ctx = ctx, trail.stamp = reached ? stamp : 0, trail.root = root, trail.coll = coll;
    trail.last = want, trail.count = reached ? want - trailFrom + 1 : 0;
  }
  ZIAStoredWork += k - startK;
  if (remember && want > 0 && at < end) ZIAWalkMemoRemember(ctx, root, coll, want, at - base);
  return at;
}

// True when a reference among the running frame's values, other than the one at depth m, designates the value
// block at root or an element of it.
bool OtherRefInto(ZIAContext* ctx, int64_t m, int64_t root) {
  const int64_t n = ZIAValuesAboveCurrentFrame(ctx);
  const int64_t* payload = ZIADataStack(ctx) + ctx->dataUsed;  // of the value at depth, walking down
  for (int64_t depth = 0; depth < n; ++depth) {
    const int64_t* d = ZIADescAt(ctx, depth);
    payload -= ZIAObjPayloadWords(d);
    if (depth != m && ZIAObjIsVarRef(d) && ZIALoadVarRef(payload).root == root) return true;
  }
  return false;
}

// A move of a gap over more words than this is far; after this many far moves (in a row of stores that keep the
// gap open) the elements are set aside.
constexpr int64_t kFarGapWords = 4096;
constexpr int64_t kFarMovesAside = 4;

// With a gap open in the value block at root, whose whole value holds the element at x (found by a walk past
// the gap; end: the collection's end past the gap): the gap moves to just after that element and the per - 1
// after it (one array element of a structure array). Gives the element's new place; end when there is none.
const int64_t* GapAfterElement(ZIAContext* ctx, int64_t root, const int64_t* x, const int64_t* end, int64_t per) {
  if (x >= end) return end - ZIAOpenGap.words;
  const ZIAStoreGap g = ZIAOpenGap;
  int64_t* base = ZIAVarMem(ctx) + root;
  const int64_t* after = x;
  for (int64_t i = 0; i < per && after < end; ++i) {
    if (after == base + g.at) after += g.words;
    after = ZIAElemNext(after);
  }
  const int64_t xAt = x - base, afterAt = after - base;
  const int64_t moved = afterAt > g.at ? afterAt - g.at - g.words : g.at - afterAt;
  if (moved > kFarGapWords) ++ZIAFarGapMoves;
  ZIAStoreGapMove(base, afterAt);
  return base + (afterAt > g.at && xAt >= g.at + g.words ? xAt - g.words : xAt);
}

// The read at the end of a chain's step, carried out by the step: the element x takes the place of the reference
// at depth m and the positions above it (the next instruction, derefChain, passes a value through).
int ElementReadOut(ZIAContext* ctx, int64_t m, const int64_t* x) {
  if (int code = ZIA_RemoveObjects(ctx, 0, m)) return code;
  return ReplaceRefByElement(ctx, x);
}

// Brace or parenthesis-field step with scalar positions p on the reference at depth m.
int ElementOfRef(ZIAContext* ctx, int64_t kind, int64_t count, int64_t m, const int64_t* p, int64_t keyId) {
  int64_t* refPayload = ZIAPayloadAt(ctx, m);
  ZIAVarRef r = ZIALoadVarRef(refPayload);
  // A gap in the value stays for an assignment into its top collection that no other reference on the stack
  // points into; every other step sees the value without it.
  // So does a read of one element that the next instruction takes (ZIAChainStepReads): it copies the element out.
  const bool last = ZIAChainStepLast;
  const bool readsOne = !r.assign && ZIAChainStepReads;
  // A gap in a field of the value (q.c{k}) stays for steps into that field alone.
  if (ZIAStoreGapIn(ctx, r.root) && r.position <= ZIAOpenGap.coll &&
      (r.position != ZIAOpenGap.coll || (!r.assign && !readsOne) || OtherRefInto(ctx, m, r.root)))
    ZIACloseStoreGapNow();
  // Elements set aside stay for the last step of an assignment into the top collection, likewise.
  if (ZIAStoreAsideIn(ctx, r.root) &&
      (r.position != ZIAOpenGap.coll || (r.assign ? !last : !readsOne) || OtherRefInto(ctx, m, r.root)))
    ZIACloseStoreGapNow();
  int64_t* e = ZIAVarRefElement(ctx, r);
  const int64_t eKind = ZIAObjKindWord(e);
  const bool isList = eKind == ZIA_COLL_LIST, isStruct = eKind == ZIA_COLL_STRUCT;

  // Current dimensions and field count.
  // (Cell and structure arrays take their size from the size vector: their elements are not counted.)
  int64_t nDims = 0, dims[ZIA_MAX_DIMS + 1], nElements = 0, fieldCount = -1;
  int64_t* first = nullptr;
  ZIAGetCellArrayOrStructFromData(e, ZIAElemPayload(e), ZIA_FILTER_ANY, &nDims, dims, isList ? &nElements : nullptr,
                                  &fieldCount, &first);
  if (isList) {
    fieldCount = -1;
  } else if (isStruct) {
    fieldCount = ZIAGetListElLength(e);
  }
  if (nDims < 2) {  // lists and structures report their one dimension in two words
    nDims = 2;
  }

  // Growth and the dimensions to use.
  bool rewrite = false, listAppend = false, oneDimension = false;
  int64_t newNDims = nDims, newDims[ZIA_MAX_DIMS + 1];
  for (int64_t i = 0; i < nDims; ++i) newDims[i] = dims[i];
  if (isList || isStruct) {
    if (count == 1) {
      if (isList) {
        // A long list grown by one position becomes a row cell array, whose size vector counts its elements,
        // so that further growth finds the end without a walk; shorter lists stay lists.
        if (p[0] >= nElements && nElements >= ZIA_LIST_GROWTH_LIMIT) {
          rewrite = true;
          newDims[0] = 1;
          newDims[1] = p[0] + 1;
        } else {
          listAppend = p[0] >= nElements;
          oneDimension = true;
        }
      } else if (r.assign) {
        rewrite = true;
        newDims[0] = 1;
        newDims[1] = std::max<int64_t>(1, p[0] + 1);
      } else if (p[0] != 0) {
        return NameVar(ctx, ZIA_ERR_INDEX_RANGE, r.slot, 0, p[0] + 1);
      } else {
        oneDimension = true;
      }
    } else if (r.assign) {
      rewrite = true;
      newNDims = 2;
      for (int64_t i = 0; i < count; ++i) {
        const int64_t current = i < 2 ? dims[i] : 1;
        newDims[i] = std::max(current, p[i] + 1);
        if (p[i] + 1 > current && i + 1 > newNDims) newNDims = i + 1;
      }
      if (newNDims > ZIA_MAX_DIMS) return ZIA_ERR_BAD_DIM;
    } else if (AtMostOneAboveZero(count, p)) {
      oneDimension = true;  // L{k,1}, L{1,k} and L{1,k,1}: the positions add up
    } else {
      return NameVar(ctx, ZIA_ERR_INDEX_RANGE, r.slot, 0, -1);
    }
  } else {
    if (count >= 2 && count < nDims) return NameVar(ctx, ZIA_ERR_WRONG_NUM_IND, r.slot, 0, count);
    // A structure array without elements (emptied by deletions) grows by one index into a row, whatever its shape.
    const bool emptyStructs = eKind == ZIA_COLL_STRUCT_ARRAY && std::find(dims, dims + nDims, 0) != dims + nDims;
    if (count == 1 && emptyStructs) {
      rewrite = true;
      newNDims = 2;
      newDims[0] = 1;
      newDims[1] = p[0] + 1;
    } else if (count == 1) {
      if (nDims == 2 && dims[0] > 1 && dims[1] <= 1) {
        if (p[0] >= dims[0]) rewrite = true, newDims[0] = p[0] + 1;
      } else if (nDims == 2 && dims[0] <= 1) {
        if (p[0] >= dims[1]) rewrite = true, newDims[0] = 1, newDims[1] = p[0] + 1;
      }
    } else {
      for (int64_t i = 0; i < count; ++i) {
        const int64_t current = i < nDims ? dims[i] : 1;
        if (p[i] >= current) {
          rewrite = true;
          newDims[i] = p[i] + 1;
          if (i + 1 > newNDims) {
            for (int64_t k = newNDims; k < i; ++k) newDims[k] = 1;
            newNDims = i + 1;
          }
        }
      }
    }
  }
  bool grew = false;
  const int64_t parent = r.position;
  int64_t oldCount = -1;  // elements before a growth that added elements only at the end of the storage order
  if (listAppend || rewrite) {
    ZIACloseStoreGapOf(ctx, r.root);
    // Growth is allowed only on an assignment chain; a rewrite of a list or structure that keeps its size
    // (L{1,2} on a list of three) is not growth of any element.
    bool outside = listAppend;
    for (int64_t i = 0; i < count && !outside; ++i) outside = p[i] >= (i < nDims ? dims[i] : 1);
    if (isStruct && count == 1) outside = p[0] > 0;
    if (!r.assign) return NameVar(ctx, ZIA_ERR_INDEX_RANGE, r.slot, 0, -1);
    if (isList && ZIAObjPayloadWords(e) == 0) nDims = 2, dims[0] = dims[1] = 0;
    // The block takes the growth and what the rest of the chain stores before anything changes, so that
    // the chain's end cannot fail for room after the container grew.
    if (listAppend) newDims[0] = 1, newDims[1] = p[0] + 1;
    if (int code = ReserveForGrowth(ctx, &r, m, nDims, dims, fieldCount, newNDims, newDims))
      return NameVar(ctx, code, r.slot);
    ZIAStoreVarRef(refPayload, r);  // the value may have moved: a failure below must leave a sound reference
    // What an abandoned statement puts back: the old payload size alone when elements are added at its end,
    // the size vector too when a cell or structure array takes new dimensions, else the whole payload. A
    // field that every element of a structure array takes later rewrites it all.
    e = ZIAVarRefElement(ctx, r);
    int64_t saved = 0;
    if (!listAppend) {
      const bool structs = fieldCount >= 0;
      const bool addsField = kind == 1 && !HasField(e, isStruct, fieldCount, keyId);
      saved = !addsField && ZIACellGrowthAppends(e, structs, nDims, dims, newNDims, newDims)
                  ? ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(ZIAElemPayload(e))
                  : ZIAObjPayloadWords(e);
    }
    if (int code = ZIARecordChainChange(ctx, m, r.position, saved)) return code;
    if (nDims == 2 && newNDims == 2 && (newDims[1] == dims[1] || (dims[0] <= 1 && newDims[0] == 1)))
      oldCount = dims[0] * dims[1];
    if (listAppend) {
      int64_t* holder = ZIAVarRefHolder(ctx, r);
      int64_t words = 0;
      if (__builtin_mul_overflow(ZIA_ELEMENT_HEADER_WORDS, p[0] + 1 - nElements, &words))
        return NameVar(ctx, ZIA_ERR_OBJ_TOO_LARGE, r.slot);
      if (int code = ResizeElement(ctx, holder, r.position, words, nullptr)) return NameVar(ctx, code, r.slot);
      r.root = *holder;
    } else {
      if (int code = ExpandCellArrayVar(ctx, &r, nDims, dims, fieldCount, newNDims, newDims))
        return NameVar(ctx, code, r.slot);
      oneDimension = false;
    }
    nDims = newNDims;
    for (int64_t i = 0; i < nDims; ++i) dims[i] = newDims[i];
    grew = outside;
    ZIAStoreVarRef(refPayload, r);
    e = ZIAVarRefElement(ctx, r);
  }

  // The element reached.
  const int64_t eKindNow = ZIAObjKindWord(e);
  const bool structArray = eKindNow == ZIA_COLL_STRUCT_ARRAY;
  int64_t linear = 0;
  if (oneDimension || eKindNow == ZIA_COLL_LIST || eKindNow == ZIA_COLL_STRUCT) {
    for (int64_t i = 0; i < count; ++i) linear += p[i];
  } else {
    linear = ZIASubscript2Index(nDims, dims, count, p);
  }
  const int64_t per = structArray ? fieldCount : 1;
  // Stores that may set elements aside: a cell's by braces, a structure array's field.
  const bool asideForm = kind == 0 ? eKindNow == ZIA_COLL_CELL_ARRAY
                                   : structArray && HasField(e, false, fieldCount, keyId);
  if (!asideForm && ZIAStoreAsideIn(ctx, r.root)) {
    ZIACloseStoreGapNow();
    e = ZIAVarRefElement(ctx, r);
  }
  const int64_t* end = ZIAElemNext(e);
  const int64_t* at = eKindNow == ZIA_COLL_STRUCT ? e : FirstElement(e);
  int64_t newCount = 1;
  for (int64_t i = 0; i < nDims; ++i) newCount *= dims[i];
  const bool amongNew = oldCount >= 0 && linear >= oldCount && linear < newCount;
  // Stores that move the gap far, again and again, set the elements aside instead (ZIAStoreAsideOpen); when the
  // heap has no room for the index, the walk below goes on without the gap.
  if (!amongNew && asideForm && r.position == ZIAOpenGap.coll && last && r.assign &&
      r.refKind == ZIA_REF_KIND_VAR && ZIAFarGapMoves >= kFarMovesAside && ZIAStoreGapIn(ctx, r.root) &&
      ZIAFailCountdown == 0 && !OtherRefInto(ctx, m, r.root)) {
    ZIAFarGapMoves = 0;
    // Closes the gap first, which moves only the words after it: e and end stay.
    ZIAStoreAsideOpen(ctx, r.root, r.holder, r.position, FirstElement(e) - (e - r.position), newCount * per);
  }
  if (!amongNew && asideForm && r.assign && ZIAStoreAsideIn(ctx, r.root) && r.position == ZIAOpenGap.coll &&
      ZIAStoreAsideRenewDue(ctx) && !OtherRefInto(ctx, m, r.root)) {
    ZIAStoreAsideRenew(ctx);
    e = ZIAVarRefElement(ctx, r);
    end = ZIAElemNext(e);
    at = eKindNow == ZIA_COLL_STRUCT ? e : FirstElement(e);
  }
  if (amongNew) {
    at = end - (newCount - linear) * per * ZIA_ELEMENT_HEADER_WORDS;  // among the new empty elements
  } else if (asideForm && ZIAStoreAsideIn(ctx, r.root)) {
    // Elements set aside: the value's block keeps its layout, and the index has each element's place.
    const int64_t* offsets = ZIAVarMem(ctx) + ZIAOpenGap.aside;
    const int64_t ordinal = linear * per;
    at = ordinal < ZIAOpenGap.asideCount ? ZIAVarMem(ctx) + r.root + offsets[ordinal] : end;
    if (at >= end && !(structArray && per == 0)) return NameVar(ctx, ZIA_ERR_INDEX_RANGE, r.slot, 0, linear + 1);
    if (!r.assign) {
      // A read: the element, or the field of the array element, as it is now (set aside or in the block).
      const int64_t* x = nullptr;
      for (int64_t j = ordinal; j < ordinal + per && j < ZIAOpenGap.asideCount && !x; ++j) {
        const int64_t* y = ZIAStoreAsideCurrent(j);
        if (kind == 0 || ZIAElemKeyId(y) == keyId) x = y;
      }
      if (!x) return NameVar(ctx, ZIA_ERR_UNDEF_FIELD, r.slot, keyId);
      return ElementReadOut(ctx, m, x);
    }
  } else if (eKindNow != ZIA_COLL_STRUCT) {
    // Reads and writes remember where they arrived (a chain carries the memos over its own changes).
    // A gap in the value is passed, then moved to just after the element reached.
    bool gapped = ZIAStoreGapIn(ctx, r.root) && r.position == ZIAOpenGap.coll;
    if (gapped && per <= 0) ZIACloseStoreGapNow(), gapped = false;
    const int64_t gapWords = gapped ? ZIAOpenGap.words : 0;
    at = WalkToElement(ctx, r.root, e, at, end + gapWords, linear * per, true,
                       gapped ? ZIAVarMem(ctx) + r.root + ZIAOpenGap.at : nullptr, gapWords);
    if (gapped && !r.assign) {
      // A read past the gap, which stays where it is: the element, or the field among the array element's.
      if (at >= end + gapWords) return NameVar(ctx, ZIA_ERR_INDEX_RANGE, r.slot, 0, linear + 1);
      const int64_t* gap = ZIAVarMem(ctx) + r.root + ZIAOpenGap.at;
      const int64_t* x = at;
      for (int64_t j = 0; j < per; ++j) {
        if (x == gap) x += gapWords;
        if (kind == 0 || ZIAElemKeyId(x) == keyId) return ElementReadOut(ctx, m, x);
        x = ZIAElemNext(x);
      }
      return NameVar(ctx, ZIA_ERR_UNDEF_FIELD, r.slot, keyId);
    }
    if (gapped) at = GapAfterElement(ctx, r.root, at, end + gapWords, per);
    if (at >= end && !(structArray && per == 0)) return NameVar(ctx, ZIA_ERR_INDEX_RANGE, r.slot, 0, linear + 1);
  } else if (linear != 0) {
    return NameVar(ctx, ZIA_ERR_INDEX_RANGE, r.slot, 0, linear + 1);
  }
  if (kind == 1) {
    // The field among the element's fields (a structure's own fields).
    const int64_t* fieldsEnd = structArray ? at : end;
    const int64_t* fields = eKindNow == ZIA_COLL_STRUCT ? ZIAElemPayload(e) : at;
    if (structArray)
      for (int64_t k = 0; k < per; ++k) fieldsEnd = ZIAElemNext(fieldsEnd);
    const int64_t* field = ZIAFindElementWithKey(fields, fieldsEnd, keyId);
    if (!field && r.assign) {
      if (!structArray) return NameVar(ctx, ZIA_ERR_ILLEGAL, r.slot);
      ZIACloseStoreGapOf(ctx, r.root);  // the element sought lies before it
      const int64_t atOffset = at - e;
      if (int code = ZIARecordChainChange(ctx, m, r.position, ZIAObjPayloadWords(e))) return code;
      int64_t arrayDims = 1;
      for (int64_t i = 0; i < nDims; ++i) arrayDims *= dims[i];
      if (int code = AddFieldToEveryElement(ctx, &r, arrayDims, fieldCount, keyId)) return NameVar(ctx, code, r.slot);
      ZIAStoreVarRef(refPayload, r);
      e = ZIAVarRefElement(ctx, r);
      // Element j moved up by 4 words per element before it.
      at = e + atOffset + ZIA_ELEMENT_HEADER_WORDS * linear;
      fieldsEnd = at;
      for (int64_t k = 0; k < per + 1; ++k) fieldsEnd = ZIAElemNext(fieldsEnd);
      field = ZIAFindElementWithKey(at, fieldsEnd, keyId);
    }
    if (!field) return NameVar(ctx, ZIA_ERR_UNDEF_FIELD, r.slot, keyId);
    at = field;
  }
  r.position = at - (ZIAVarMem(ctx) + r.root);
  if (ZIAStoreAsideIn(ctx, r.root)) {
    // The element the store at the chain's end sets aside.
    const int64_t* offsets = ZIAVarMem(ctx) + ZIAOpenGap.aside;
    int64_t ordinal = linear * per;
    while (ordinal < ZIAOpenGap.asideCount && offsets[ordinal] < r.position) ++ordinal;
    ZIAOpenGap.lastPosition = r.position;
    ZIAOpenGap.lastOrdinal = ordinal < ZIAOpenGap.asideCount && offsets[ordinal] == r.position ? ordinal : -1;
  }
  if (grew)
    r.placeholder = at != e ? ZIAPlaceholderUnder(parent) : ZIA_PLACEHOLDER;
  else if (r.placeholder)
    r.placeholder = ZIA_PLACEHOLDER;
  ZIAStoreVarRef(refPayload, r);
  return ZIA_RemoveObjects(ctx, 0, m);
}

}  // namespace

int MS_extractarrayel(ZIAContext* ctx, int64_t kind, int64_t count, uint32_t colonMask, int64_t keyId) {
  if (count > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_BAD_DIM;
  int64_t m = 0;
  if (int code = ZIAConvertIndicesToInt(ctx, count, colonMask, &m, false)) return code;
  int64_t* d = ZIADescAt(ctx, m);
  const int64_t want0 = kind == 0 ? ZIA_COLL_LIST : ZIA_COLL_STRUCT;
  const int64_t want1 = kind == 0 ? ZIA_COLL_CELL_ARRAY : ZIA_COLL_STRUCT_ARRAY;
  int64_t p[ZIA_MAX_INDEX_POSITIONS];
  const bool scalar = m == count && ScalarPositions(ctx, m, p);

  if (ZIAObjIsVarRef(d)) {
    if (int code = ZIAOwnReferencedBlock(ctx, m)) return code;
    int64_t* refPayload = ZIAPayloadAt(ctx, m);
    ZIAVarRef r = ZIALoadVarRef(refPayload);
    int64_t* e = ZIAVarRefElement(ctx, r);
    if (!IsCollectionKind(e, want0, want1)) {
      if (!(r.assign && r.placeholder && ZIAObjPayloadWords(e) == 0))
        return NameVar(ctx, ZIA_ERR_ELEMENT_OF_NON_LIST, r.slot, 0, scalar && count > 0 ? p[0] + 1 : -1);
      ZIASetObj(e, ZIA_KIND_COLLECTION, 0, want0);
      r.placeholder = 0;
      ZIAStoreVarRef(refPayload, r);
    }
    if (scalar && count > 0) return ElementOfRef(ctx, kind, count, m, p, keyId);
    ZIACloseStoreGapOf(ctx, r.root);
    // Ranges, masks and colons read the chain.
    if (int code = MS_getvaluesubsfromvarref(ctx, 0, count, colonMask, 1)) return code;
    return AsSequence(ctx, kind, keyId);
  }

  if (!IsCollectionKind(d, want0, want1)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (scalar && count > 0) {
    const int64_t k = ZIAObjKindWord(d);
    int64_t linear = 0;
    if (k == ZIA_COLL_STRUCT) {
      for (int64_t i = 0; i < count; ++i)
        if (p[i] != 0) return ZIA_ERR_INDEX_RANGE;
      ZIA_RemoveObjects(ctx, 0, m);
      return MS_extractfield(ctx, keyId, 0);
    }
    int64_t nDims = 0, dims[ZIA_MAX_DIMS + 1], nElements = 0, fieldCount = -1;
    int64_t* first = nullptr;
    ZIAGetCellArrayOrStructFromData(d, ZIAPayloadAt(ctx, m), ZIA_FILTER_ANY, &nDims, dims, &nElements,
                                    &fieldCount, &first);
    if (int code = LinearPosition(k == ZIA_COLL_LIST, std::max<int64_t>(nDims, 2), dims, count, p, &linear))
      return code;
    ZIA_RemoveObjects(ctx, 0, m);
    if (int code = ZIA_PushElFromList(ctx, 0, linear + 1)) return code;
    ZIA_RemoveObjects(ctx, 1, 1);
    return kind == 1 ? MS_extractfield(ctx, keyId, 0) : ZIA_OK;
  }
  if (int code = MS_extractmat(ctx, count, colonMask, 0, 0, 1)) return code;
  return AsSequence(ctx, kind, keyId);
}

int MS_getvaluesubsfromvarref(ZIAContext* ctx, int64_t library, int64_t count, uint32_t colonMask, int64_t nOut) {
  int64_t m = 0;
  if (int code = ZIAConvertIndicesToInt(ctx, count, colonMask, &m, true)) return code;
  const int64_t* d = ZIADescAt(ctx, m);
  if (ZIAObjIsBinaryTag(d, ZIA_TAG_METHOD_REF) && m == count) return ZIA_ERR_UNDEF_FUN;
  if (!ZIAObjIsVarRef(d)) return MS_extractmat(ctx, count, colonMask, 1, library, nOut);
  const ZIAVarRef r = ZIALoadVarRef(ZIAPayloadAt(ctx, m));
  int64_t* e = ZIAVarRefElement(ctx, r);
  if (m == count && IsFunctionValue(e)) {
    // A copy of the function value takes the reference's place below the indices; the callee decides which
    // output counts it accepts.
    ZIA_RollObjectsN(ctx, m + 1, 1);
    const int code = MS_getvaluefromvarref(ctx);
    ZIA_RollObjectsN(ctx, m + 1, m);
    if (code) return code;
    return CallFunctionValue(ctx, library, count, nOut);
  }
  if (nOut != 0 && nOut != 1 && nOut != -1) return OutputCountError(nOut);
  int64_t nDims = 0, dims[kMaxArrayDims];
  int code = ZIA_ERR_WRONG_VAR_TYPE;
  double *re = nullptr, *im = nullptr;
  int64_t width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (GetArrayEl(e, &nDims, dims, &re, &im) == ZIA_OK) {
    code = SelectFromArray(ctx, false, re, im, nDims, dims, ZIAObjKindWord(e), ZIA_INDEX_DOUBLE, false, count,
                           colonMask);
  } else if (ZIAObjIsBinaryTag(e, ZIA_TAG_TYPED_ARRAY) &&
             (ZIAArrElementType(ZIAElemPayload(e)) == ZIA_ELEM_SINGLE ||
              ZIAArrElementType(ZIAElemPayload(e)) == ZIA_ELEM_COMPLEX_SINGLE)) {
    int64_t* payload = ZIAElemPayload(e);
    nDims = ZIAArrNDims(payload);
    std::memcpy(dims, ZIAArrDims(payload), size_t(ZIAWordsToBytes(nDims)));
    const float* fre = static_cast<const float*>(ZIAArrData(payload));
    const float* fim = ZIAArrElementType(payload) == ZIA_ELEM_COMPLEX_SINGLE ? fre + ZIAArrCount(payload) : nullptr;
    code = SelectFromArray(ctx, false, fre, fim, nDims, dims, ZIAObjKindWord(e), ZIA_INDEX_SINGLE, false, count,
                           colonMask);
  } else if (GetIntArrayEl(e, &nDims, dims, &width, &isUnsigned, &data) == ZIA_OK) {
    code = SelectFromArray(ctx, false, data, nullptr, nDims, dims, ZIAObjKindWord(e), width, isUnsigned, count,
                           colonMask);
  } else if (ZIAObjIsCollection(e) && uint64_t(ZIAObjKindWord(e)) <= ZIA_COLL_STRUCT_ARRAY) {
    const int64_t kind = ZIAObjKindWord(e);
    const bool colon = (colonMask & 1u) != 0;
    if (count == 1 && (kind == ZIA_COLL_LIST || kind == ZIA_COLL_CELL_ARRAY) &&
        (colon || !ZIA_IsLogicalArray(ctx, 0))) {
      int64_t indexNDims = 0, indexDims[kMaxArrayDims] = {0};
      if (!colon)
        if ((code = ZIA_GetArraySize(ctx, 0, &indexNDims, indexDims, nullptr))) return code;
      const int64_t n = ZIAGetListElLength(e) - (kind == ZIA_COLL_CELL_ARRAY ? 1 : 0);
      code = ZIAPushIndexedList(ctx, FirstElement(e), n, colonMask);
      if (code == ZIA_OK && !colon && indexDims[0] >= 2) code = ZIA_ReshapeCellArray(ctx, indexNDims, indexDims);
    } else {
      // Structures, structure arrays, several positions and masks index a copy of the value.
      ZIA_RollObjectsN(ctx, m + 1, 1);
      if ((code = MS_getvaluefromvarref(ctx))) {
        ZIA_RollObjectsN(ctx, m + 1, m);
        return code;
      }
      ZIA_RollObjectsN(ctx, m + 1, m);
      return MS_extractmat(ctx, count, colonMask, 0, 0, nOut == 0 ? 0 : 1);
    }
  }
  if (code) return NameVar(ctx, code, r.slot, 0, -1);
  return nOut == 0 ? ZIA_RemoveObjects(ctx, 0, 2) : ZIA_RemoveObjects(ctx, 1, 1);
}

int64_t ZIAGetObjectClass(ZIAContext* ctx, int64_t depth) {
  const int64_t* d = ZIADescAt(ctx, depth);
  if (ZIAObjIsVarRef(d)) {
    const int64_t* e = ZIAVarRefElement(ctx, ZIALoadVarRef(ZIAPayloadAt(ctx, depth)));
    return ZIAObjIsCollection(e) ? ZIAObjKindWord(e) : 0;
  }
  return ZIAObjIsClassObject(d) ? ZIAObjKindWord(d) : 0;
}

int64_t ZIAGetBinaryTag(ZIAContext* ctx, int64_t depth) {
  const int64_t* d = ZIADescAt(ctx, depth);
  if (!ZIAObjIsVarRef(d)) return ZIAObjKindWord(d);
  const int64_t* e = ZIAVarRefElement(ctx, ZIALoadVarRef(ZIAPayloadAt(ctx, depth)));
  return ZIAObjIsBinary(e) ? ZIAObjKindWord(e) : 0;
}
