// Assignment chains: refVar/refVarForAssign, assignChain and assignChainIndex.
#include "engine/zia_assign.h"
#include <algorithm>
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_setindex.h"

namespace {

inline int ZIANameVar(ZIAContext* ctx, int code, int64_t slot) {
  return ZIASetFormattedErrorMessage(ctx, code, slot, 0, -1, nullptr);
}

ZIAVarRef ZIARefAt(ZIAContext* ctx, int64_t depth) { return ZIALoadVarRef(ZIAPayloadAt(ctx, depth)); }

// The element a reference designates takes a value's descriptor words and payload (its key kept).
int ZIAStoreIntoElement(ZIAContext* ctx, ZIAVarRef* ref, const int64_t* desc, const int64_t* payload) {
  if (ZIAStoreAsideIn(ctx, ref->root)) {
    // The element the chain's last step reached goes aside; anything else, or no room, brings the elements back
    // first (the element reached to its new place).
    const int64_t ordinal = ref->position == ZIAOpenGap.lastPosition ? ZIAOpenGap.lastOrdinal : -1;
    if (ordinal >= 0 && ref->refKind == ZIA_REF_KIND_VAR && !ref->placeholder) {
      int64_t* holder = ZIAVarRefHolder(ctx, *ref);
      const int code = ZIAStoreAsideElement(ctx, holder, ordinal, desc, payload);
      ref->root = *holder;
      if (code == ZIA_OK) return ZIA_OK;
    }
    // (Places up to the collection's header stay where they are.)
    assert((ordinal >= 0 || ref->position <= ZIAOpenGap.coll) && "a place in the value while its elements are aside");
    const int64_t at = ZIAStoreAsideFlushFor(ordinal);
    if (ordinal >= 0) ref->position = at;
  }
  int64_t* e = nullptr;
  const int64_t nWords = ZIAObjPayloadWords(desc);
  if (int code = ZIAResizeStoredElement(ctx, ref, nWords, &e)) return code;
  ZIASetObj(e, ZIAObjFlags(desc), nWords, ZIAObjKindWord(desc));
  if (nWords > 0) std::memmove(ZIAElemPayload(e), payload, size_t(ZIAWordsToBytes(nWords)));
  return ZIA_OK;
}

// The designated element becomes the empty array (key kept); shrinking never fails.
void ZIAResetToEmpty(ZIAContext* ctx, ZIAVarRef* ref) {
  int64_t* e = nullptr;
  ZIAResizeStoredElement(ctx, ref, 0, &e);
  ZIASetObj(e, 0, 0, 0);
}

// A numeric, char or logical array viewed in place.
struct ZIAStoredArray {
  void* re = nullptr;
  void* im = nullptr;
  int64_t nDims = 0;
  int64_t dims[ZIA_MAX_INDEX_POSITIONS] = {};
  int64_t kind = 0;  // ZIA_INDEX_DOUBLE, ZIA_INDEX_SINGLE or the integer width
  bool isUnsigned = false, isChar = false, isLogical = false;
};

int ZIAViewStoredArray(int64_t* e, ZIAStoredArray* a) {
  double *re = nullptr, *im = nullptr;
  if (GetArrayEl(e, &a->nDims, a->dims, &re, &im) == ZIA_OK) {
    a->re = re, a->im = im, a->kind = ZIA_INDEX_DOUBLE;
    return ZIA_OK;
  }
  int64_t* payload = ZIAElemPayload(e);
  if (ZIAObjIsBinaryTag(e, ZIA_TAG_TYPED_ARRAY) &&
      (ZIAArrElementType(payload) == ZIA_ELEM_SINGLE || ZIAArrElementType(payload) == ZIA_ELEM_COMPLEX_SINGLE)) {
    a->nDims = ZIAArrNDims(payload);
    if (a->nDims > ZIA_MAX_INDEX_POSITIONS) return ZIA_ERR_WRONG_VAR_TYPE;
    std::copy(ZIAArrDims(payload), ZIAArrDims(payload) + a->nDims, a->dims);
    auto* data = static_cast<float*>(ZIAArrData(payload));
    a->re = data;
    a->im = ZIAArrElementType(payload) == ZIA_ELEM_COMPLEX_SINGLE ? data + ZIAArrCount(payload) : nullptr;
    a->kind = ZIA_INDEX_SINGLE;
    return ZIA_OK;
  }
  if (GetIntArrayEl(e, &a->nDims, a->dims, &a->kind, &a->isUnsigned, &a->re) == ZIA_OK) {
    a->isChar = ZIAObjKindWord(e) == ZIA_TAG_CHAR_ARRAY;
    a->isLogical = ZIAObjKindWord(e) == ZIA_TAG_LOGICAL_ARRAY;
    return ZIA_OK;
  }
  return ZIA_ERR_WRONG_VAR_TYPE;
}

// Removes the elements a deletion describes from a stored array in place and shrinks the variable.
void ZIADeleteFromStoredArray(ZIAContext* ctx, ZIAVarRef* ref, const ZIAStoredArray& a, int64_t newNDims,
                              const int64_t* newDims, const ZIADeletion& rec, const int64_t* positions,
                              const uint8_t* mask) {
  int64_t* e = ZIAVarRefElement(ctx, *ref);
  int64_t* payload = ZIAElemPayload(e);
  const bool all = ZIADeletionRemovesAll(&rec, positions);
  const int64_t width = a.kind < 0 ? -a.kind : a.kind;
  const int64_t planes = a.im ? 2 : 1;
  int64_t left = 0;
  if (!all) left = ZIACompactDeleted(a.re, width, planes, rec, positions, mask);
  if (ZIAObjIsPlainMatrix(e) || (a.kind == ZIA_INDEX_DOUBLE && newNDims == 2)) {
    // Two-dimensional doubles take the plain form (no header): the kept elements move to the payload start.
    const int64_t rows = newDims[0], cols = rows == 0 ? 0 : newNDims > 1 ? newDims[1] : 1;
    const bool complex = a.im && rows > 0 && cols > 0;
    const int64_t count = rows * cols;
    if (!ZIAObjIsPlainMatrix(e) && count > 0)
      std::memmove(payload, a.re, size_t(ZIAWordsToBytes(count * (complex ? 2 : 1))));
    int64_t* keep = nullptr;
    ZIAResizeStoredElement(ctx, ref, count * (complex ? 2 : 1), &keep);
    ZIASetObj(keep, complex ? ZIA_KIND_COMPLEX : 0, count * (complex ? 2 : 1), cols);
    return;
  }
  // A typed array: the elements move to follow the shorter header.
  const int64_t oldHeader = ZIAArrHeaderWords(payload);
  const int64_t type = ZIAArrElementType(payload);
  const int64_t bytes = left * width * planes;
  auto* data = reinterpret_cast<unsigned char*>(payload + ZIA_ARRAY_HEADER_WORDS + newNDims);
  std::memmove(data, payload + oldHeader, size_t(bytes));
  ZIASetArrHeader(payload, left == 0 && ZIAElementIsComplex(type) ? type - 1 : type, newNDims, newDims);
  const int64_t nWords = ZIA_ARRAY_HEADER_WORDS + newNDims + ZIABytesToWordsUp(bytes);
  std::memset(data + bytes, 0, size_t(ZIAWordsToBytes(nWords - ZIA_ARRAY_HEADER_WORDS - newNDims) - bytes));
  ZIAResizeStoredElement(ctx, ref, nWords, &e);
}

// Stores the rebuilt array on top of the stack into the designated element and removes it with the m + 2
// inputs below it. Without room in the heap only the rebuilt array goes.
int ZIAStoreRebuilt(ZIAContext* ctx, ZIAVarRef* ref, int64_t m) {
  if (int code = ZIAStoreIntoElement(ctx, ref, ZIADescAt(ctx, 0), ZIAPayloadAt(ctx, 0))) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, 0, m + 3);
}

// An array assignment or deletion without a target array: the result is built from the right-hand side
// alone. On failure the element is left an empty array.
int ZIAAssignWithoutTarget(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask) {
  ZIADeletion rec;
  const int64_t* positions = nullptr;
  const uint8_t* mask = nullptr;
  int code = ZIADelIndexedVar(ctx, nullptr, nullptr, count, colonMask, &rec, &positions, &mask);
  if (code == ZIA_OK && (positions || mask)) {  // nothing is left: the reference is on top
    ZIAResetToEmpty(ctx, ref);
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  uint8_t grown = 0;
  if (code == ZIA_OK) code = ZIASetIndexedVar(ctx, nullptr, nullptr, 0, nullptr, 0, false, false, false, count,
                                              colonMask, &grown);
  if (code == ZIA_OK) code = ZIAStoreRebuilt(ctx, ref, ZIANonColonCount(count, colonMask));
  if (code) {
    if (ZIAIsMemoryError(code)) return code;
    ZIAResetToEmpty(ctx, ref);
    return ZIANameVar(ctx, code, ref->slot);
  }
  return ZIA_OK;
}

// x(numel(x) + 1) = v for a real vector (or empty) x and a scalar v of x's own class: the element is written
// after the others in the variable's block, whose spare room makes n such appends cost linear time. False,
// with nothing changed, for any other assignment; the stack is [value, reference, index].
bool ZIAAppendsOneElement(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask, int* outCode) {
  if (count != 1 || colonMask != 0) return false;
  const int64_t* index = ZIADescAt(ctx, 0);
  const int64_t* indexPayload = ZIAPayloadAt(ctx, 0);
  if (!ZIAObjIsBinaryTag(index, ZIA_TAG_TYPED_ARRAY) || ZIAArrElementType(indexPayload) != ZIA_ELEM_INT64 ||
      ZIAArrCount(indexPayload) != 1)
    return false;
  const int64_t position = ZIAArrDims(indexPayload)[ZIAArrNDims(indexPayload)];
  const int64_t* rhs = ZIADescAt(ctx, 2);
  const int64_t* rhsPayload = ZIAPayloadAt(ctx, 2);
  const int64_t* e = ZIAVarRefElement(ctx, *ref);
  const int64_t* payload = ZIAElemPayload(e);
  if (ZIAObjIsPlainMatrix(e) && ZIAObjKind(e) == 0) {
    if (ZIAObjFlags(rhs) != 0 || ZIAObjPayloadWords(rhs) != 1 || ZIAMatrixCols(rhs) != 1) return false;
    const int64_t n = ZIAObjPayloadWords(e), cols = ZIAMatrixCols(e), rows = ZIAMatrixRows(e);
    if (position != n + 1 || !(rows == 1 || cols == 1 || cols == 0)) return false;
    const double value = ZIALoadDouble(rhsPayload);
    int64_t* grown = nullptr;
    if ((*outCode = ZIAResizeStoredElement(ctx, ref, n + 1, &grown))) return true;
    ZIAStoreDouble(ZIAElemPayload(grown) + n, value);
    // A row (or 0x0) grows along its columns, a column of two or more along its rows.
    ZIASetObjKindWord(grown, cols == 1 && rows > 1 ? 1 : n + 1);
    *outCode = ZIA_RemoveObjects(ctx, 0, 3);
    return true;
  }
  if (!ZIAObjIsTypedArray(e) || ZIAObjFlags(rhs) != ZIAObjFlags(e) || ZIAObjKindWord(rhs) != ZIAObjKindWord(e))
    return false;
  const int64_t type = ZIAArrElementType(payload);
  if (ZIAElementIsComplex(type) || ZIAArrElementType(rhsPayload) != type || ZIAArrNDims(payload) != 2 ||
      ZIAArrCount(rhsPayload) != 1)
    return false;
  const int64_t rows = ZIAArrDims(payload)[0], cols = ZIAArrDims(payload)[1], n = rows * cols;
  if (position != n + 1 || !(rows == 1 || cols == 1 || (rows == 0 && cols == 0))) return false;
  const int64_t width = ZIAElementWidth(type);
  unsigned char element[8];
  std::memcpy(element, ZIAArrData(const_cast<int64_t*>(rhsPayload)), size_t(width));
  const int64_t headerWords = ZIAArrHeaderWords(payload);
  const int64_t nWords = headerWords + ZIABytesToWordsUp((n + 1) * width);
  int64_t* grown = nullptr;
  if ((*outCode = ZIAResizeStoredElement(ctx, ref, std::max(nWords, ZIAObjPayloadWords(e)), &grown))) return true;
  int64_t* data = ZIAElemPayload(grown);
  std::memcpy(static_cast<unsigned char*>(ZIAArrData(data)) + n * width, element, size_t(width));
  if (cols == 1 && rows > 1)
    ZIAArrDims(data)[0] = n + 1;
  else
    ZIAArrDims(data)[0] = 1, ZIAArrDims(data)[1] = n + 1;
  *outCode = ZIA_RemoveObjects(ctx, 0, 3);
  return true;
}

int ZIAAssignToArray(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask) {
  ZIAStoredArray a;
  if (ZIAViewStoredArray(ZIAVarRefElement(ctx, *ref), &a)) return ZIANameVar(ctx, ZIA_ERR_WRONG_VAR_TYPE, ref->slot);
  ZIADeletion rec;
  const int64_t* positions = nullptr;
  const uint8_t* mask = nullptr;
  int64_t newN = a.nDims, newDims[ZIA_MAX_INDEX_POSITIONS];
  std::copy(a.dims, a.dims + a.nDims, newDims);
  if (int code = ZIADelIndexedVar(ctx, &newN, newDims, count, colonMask, &rec, &positions, &mask)) return code;
  if (positions || mask) {
    ZIADeleteFromStoredArray(ctx, ref, a, newN, newDims, rec, positions, mask);
    return ZIA_RemoveObjects(ctx, 0, 1);  // the reference
  }
  if (int code = 0; ZIAAppendsOneElement(ctx, ref, count, colonMask, &code)) return code;
  uint8_t grown = 0;
  if (int code = ZIASetIndexedVar(ctx, a.re, a.im, a.nDims, a.dims, a.kind, a.isUnsigned, a.isChar, a.isLogical,
                                  count, colonMask, &grown))
    return ZIAIsMemoryError(code) ? code : ZIANameVar(ctx, code, ref->slot);
  return grown ? ZIAStoreRebuilt(ctx, ref, ZIANonColonCount(count, colonMask)) : ZIA_OK;
}

// --- Lists and cell arrays --------------------------------------------------------------------------------

struct ZIACollShape {
  int64_t nDims;
  int64_t dims[ZIA_MAX_DIMS + 2];
  int64_t count;       // array elements
  int64_t fields;      // per array element of a structure array; -1 otherwise
  int64_t* first;      // first element after any size vector
};

// A selected element (its number in storage order) and the right-hand-side element it takes.
struct ZIASelectedPair {
  int64_t at, from;
};
static_assert(sizeof(ZIASelectedPair) == 2 * sizeof(int64_t));

// The selected elements of a collection of shape s, each with its right-hand-side element (of rhs), by
// element number, then by walk order: the first occurrence of a number comes first. (The walk order is the
// right-hand-side element, or 0 for all with a single element, where any order gives the same.)
void ZIASelectedPairs(const ZIASelection& sel, const ZIACollShape& s, const ZIACollShape& rhs, ZIASelectedPair* p) {
  ZIAAxis axes[ZIA_MAX_INDEX_POSITIONS];
  const int64_t nAxes = ZIABuildAxesFollowing(sel, s.nDims, s.dims, rhs.nDims, rhs.dims, axes);
  const int64_t rhsCount = rhs.count;
  int64_t k = 0;
  bool ordered = true;
  ZIAWalkSelection(axes, nAxes, [&](int64_t at) {
    ordered = ordered && (k == 0 || at > p[k - 1].at);
    p[k] = {at, rhsCount == 1 ? 0 : k};
    ++k;
  });
  if (!ordered)
    std::sort(p, p + k, [](const ZIASelectedPair& a, const ZIASelectedPair& b) {
      return a.at < b.at || (a.at == b.at && a.from < b.from);
    });
}

// Lists and structures report one dimension held in two words: (1, n), (0, 0) or (1, 1).
// A cell array's element count comes from its size vector when the elements need not be counted (uncounted).
int ZIACollectionShape(const int64_t* desc, int64_t* payload, ZIACollShape* s, bool uncounted = false) {
  const bool sized = uncounted && ZIAObjIsCollection(desc) && ZIAObjKindWord(desc) == ZIA_COLL_CELL_ARRAY;
  if (int code = ZIAGetCellArrayOrStructFromData(desc, payload, ZIA_FILTER_ANY, &s->nDims, s->dims,
                                                 sized ? nullptr : &s->count, &s->fields, &s->first))
    return code;
  if (sized) {
    s->count = 1;
    for (int64_t i = 0; i < s->nDims; ++i) s->count *= s->dims[i];
  }
  if (s->nDims < 2) s->nDims = 2;
  return ZIA_OK;
}

// A structure is a 1x1 structure array: a deletion that selects it leaves a structure array without elements,
// of the shape the deletion leaves, and so without fields.
int ZIADeleteStruct(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask) {
  constexpr int64_t kWords = ZIASizeVectorWords(3);  // two dimensions and the field count
  // The room first, so that nothing can fail once the deletion has taken its operands.
  int64_t* holder = ZIAVarRefHolder(ctx, *ref);
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(ZIAVarMem(ctx) + *holder);
  if (int code = ZIAReserveValueBlockWords(ctx, holder, total, kWords)) return code;
  ref->root = *holder;
  int64_t newN = 2, newDims[ZIA_MAX_DIMS + 2] = {1, 1};
  ZIADeletion rec;
  const int64_t* positions = nullptr;
  const uint8_t* mask = nullptr;
  if (int code = ZIADelIndexedVar(ctx, &newN, newDims, count, colonMask, &rec, &positions, &mask, true)) return code;
  if (!positions && !mask) return ZIA_RemoveObjects(ctx, 0, ZIANonColonCount(count, colonMask) + 2);
  int64_t* e = nullptr;
  {
    const ZIARoomChecked checked;  // room reserved above
    if (int code = ZIAResizeStoredElement(ctx, ref, ZIASizeVectorWords(newN + 1), &e)) return code;
  }
  e[ZIA_OBJ_FLAGS] = ZIA_KIND_COLLECTION;  // the key word (a block's share count) stays
  e[ZIA_OBJ_KIND] = ZIA_COLL_STRUCT_ARRAY;
  ZIAWriteSizeVector(ZIAElemPayload(e), newDims, newN, 0);
  return ZIA_RemoveObjects(ctx, 0, 1);  // the reference
}

// Deletes the elements of a list, structure, cell array or structure array in place.
int ZIADeleteFromCollection(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask) {
  int64_t* e = ZIAVarRefElement(ctx, *ref);
  const int64_t kind = ZIAObjKindWord(e);
  if (kind == ZIA_COLL_STRUCT) return ZIADeleteStruct(ctx, ref, count, colonMask);
  ZIACollShape s;
  if (int code = ZIACollectionShape(e, ZIAElemPayload(e), &s)) return code;
  int64_t newN = s.nDims, newDims[ZIA_MAX_DIMS + 2];
  std::copy(s.dims, s.dims + s.nDims, newDims);
  ZIADeletion rec;
  const int64_t* positions = nullptr;
  const uint8_t* mask = nullptr;
  // A structure array keeps the shape a deletion leaves, so that it can be filled again.
  if (int code = ZIADelIndexedVar(ctx, &newN, newDims, count, colonMask, &rec, &positions, &mask,
                                  kind == ZIA_COLL_STRUCT_ARRAY))
    return code;
  if (!positions && !mask) return ZIA_RemoveObjects(ctx, 0, ZIANonColonCount(count, colonMask) + 2);
  const bool all = ZIADeletionRemovesAll(&rec, positions);
  const int64_t perElement = kind == ZIA_COLL_STRUCT_ARRAY ? s.fields : 1;  // headers per array element

  int64_t* payload = ZIAElemPayload(e);
  int64_t* dst = payload;
  if (kind != ZIA_COLL_LIST) {  // the size vector: the new dimensions (and the field count)
    const bool emptied = all || std::find(newDims, newDims + newN, 0) != newDims + newN;
    const int64_t fields = kind != ZIA_COLL_STRUCT_ARRAY ? -1 : emptied ? 0 : s.fields;  // none left to name them
    ZIAWriteSizeVector(dst, newDims, newN, fields);
    dst = const_cast<int64_t*>(ZIAElemNext(dst));
  }
  const int64_t* src = s.first;
  if (!all) {
    for (int64_t j = 0; j < s.count; ++j) {
      const int64_t p = (j / rec.inner) % rec.length;
      const bool deleted = mask ? mask[p] != 0 : std::binary_search(positions, positions + rec.count, p);
      const int64_t* end = src;
      for (int64_t f = 0; f < perElement; ++f) end = ZIAElemNext(end);
      if (!deleted) {
        std::memmove(dst, src, size_t(ZIAWordsToBytes(end - src)));
        dst += end - src;
      }
      src = end;
    }
  }
  int64_t* header = nullptr;
  ZIAResizeStoredElement(ctx, ref, dst - payload, &header);
  return ZIA_RemoveObjects(ctx, 0, 1);  // the reference
}

// Assigns the elements of a list or cell array right-hand side to the selected elements of a list or cell
// array. When an element is selected more than once, its first right-hand-side element counts.
int ZIAAssignToCollection(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask) {
  const int64_t m = ZIANonColonCount(count, colonMask);
  const int64_t rhsDepth = m + 1;
  const int64_t* rhsDesc = ZIADescAt(ctx, rhsDepth);
  int64_t* e = ZIAVarRefElement(ctx, *ref);
  const int64_t kind = ZIAObjKindWord(e);
  if (!ZIAObjIsCollection(rhsDesc) || (ZIAObjKindWord(rhsDesc) != ZIA_COLL_LIST &&
                                       ZIAObjKindWord(rhsDesc) != ZIA_COLL_CELL_ARRAY))
    return ZIANameVar(ctx, ZIA_ERR_WRONG_ARG_TYPE, ref->slot);
  if (kind != ZIA_COLL_LIST && kind != ZIA_COLL_CELL_ARRAY) return ZIANameVar(ctx, ZIA_ERR_WRONG_ARG_TYPE, ref->slot);
  ZIACollShape rhs;
  if (int code = ZIACollectionShape(rhsDesc, ZIAPayloadAt(ctx, rhsDepth), &rhs)) return code;
  ZIACollShape s;
  if (int code = ZIACollectionShape(e, ZIAElemPayload(e), &s)) return code;

  ZIASelection sel;
  int64_t grownN = 0, grown[ZIA_MAX_INDEX_POSITIONS + 2];
  uint8_t grew = 0;
  if (int code = ZIAMeasureSelection(ctx, s.nDims, s.dims, rhs.nDims, rhs.dims, count, colonMask, false, false, &sel,
                                     &grownN, grown, &grew))
    return code;
  if (sel.count == 0) {
    if (rhs.count > 1) return ZIANameVar(ctx, ZIA_ERR_INCOMP_ASGN_SIZE, ref->slot);
    return ZIA_RemoveObjects(ctx, 0, m + 2);
  }
  if (rhs.count != 1 && rhs.count != sel.count) return ZIANameVar(ctx, ZIA_ERR_INCOMP_ASGN_SIZE, ref->slot);
  while (grownN > 2 && grown[grownN - 1] == 1) --grownN;
  const bool grows = grownN != s.nDims || !std::equal(grown, grown + grownN, s.dims);
  if (grew && grows) {
    // The room the rewrite needs is checked by the rewrite itself; nothing has changed yet.
    if (int code = ExpandCellArrayVar(ctx, ref, s.nDims, s.dims, -1, grownN, grown)) return code;
    e = ZIAVarRefElement(ctx, *ref);
    if (int code = ZIACollectionShape(e, ZIAElemPayload(e), &s)) return code;
    // The indices did not move: measure them over the new shape for the walk.
    if (int code = ZIAMeasureSelection(ctx, s.nDims, s.dims, rhs.nDims, rhs.dims, count, colonMask, false, false,
                                       &sel, nullptr, nullptr, nullptr))
      return code;
  }

  // Work area: (element number, right-hand-side element) pairs, then the offsets of the right-hand side's
  // elements, then the new payload.
  const int64_t* rhsFirst = rhs.first;  // before the push: the right-hand side does not move
  const int64_t* oldPayload = ZIAElemPayload(e);
  const int64_t oldWords = ZIAObjPayloadWords(e);
  int64_t rhsWords = 0;
  {
    const int64_t* r = rhsFirst;
    for (int64_t k = 0; k < rhs.count; ++k) r = ZIAElemNext(r);
    rhsWords = r - rhsFirst;
  }
  int64_t workWords = 0;  // the pairs, the offsets and a bound of the new payload
  if (__builtin_mul_overflow(rhsWords, rhs.count == 1 ? sel.count : 1, &workWords) ||
      __builtin_add_overflow(workWords, oldWords + 2 * sel.count + rhs.count, &workWords))
    return ZIA_ERR_OBJ_TOO_LARGE;
  int64_t* work = nullptr;
  if (int code = ZIAReserveObject(ctx, ZIA_KIND_BINARY, workWords, ZIA_TAG_NULL, &work)) return code;
  int64_t* pairs = work;
  int64_t* rhsOffsets = work + 2 * sel.count;
  int64_t* out = rhsOffsets + rhs.count;
  {
    const int64_t* r = rhsFirst;
    for (int64_t k = 0; k < rhs.count; ++k, r = ZIAElemNext(r)) rhsOffsets[k] = r - rhsFirst;
  }
  auto* p = reinterpret_cast<ZIASelectedPair*>(pairs);
  ZIASelectedPairs(sel, s, rhs, p);

  int64_t* o = out;
  const int64_t* src = oldPayload;
  if (ZIAObjKindWord(e) == ZIA_COLL_CELL_ARRAY) {  // the size vector, unchanged (a grown list has one now)
    const int64_t* next = ZIAElemNext(src);
    std::memcpy(o, src, size_t(ZIAWordsToBytes(next - src)));
    o += next - src;
    src = next;
  }
  int64_t pi = 0;
  for (int64_t j = 0; j < s.count; ++j) {
    const int64_t* next = ZIAElemNext(src);
    while (pi < sel.count && p[pi].at < j) ++pi;
    const int64_t* from = src;
    int64_t words = next - src;
    if (pi < sel.count && p[pi].at == j) {
      from = rhsFirst + rhsOffsets[p[pi].from];
      words = ZIAElemNext(from) - from;
      while (pi < sel.count && p[pi].at == j) ++pi;
    }
    std::memcpy(o, from, size_t(ZIAWordsToBytes(words)));
    o += words;
    src = next;
  }
  const int64_t newWords = o - out;
  ZIAStoredWork += newWords;  // the whole collection is written anew
  int64_t* header = nullptr;
  if (int code = ZIAResizeStoredElement(ctx, ref, newWords, &header)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  std::memcpy(ZIAElemPayload(header), out, size_t(ZIAWordsToBytes(newWords)));
  return ZIA_RemoveObjects(ctx, 0, m + 3);  // the work area, the indices, the reference and the value
}

// Words after a growing element from which a walk for empty elements after it pays.
constexpr int64_t kEmptyRunMinWords = 256;
// Words after a growing element from which a gap after it pays.
constexpr int64_t kGapMinWords = 1024;

// The longest run of empty elements in the elements from `at` to `end` of a value block.
ZIAEmptyRun LongestEmptyRun(const int64_t* block, int64_t at, int64_t end) {
  ZIAEmptyRun best{at, at};
  int64_t from = at;
  while (at < end) {
    const int64_t* h = block + at;
    ++ZIAStoredWork;
    if ((h[0] | h[1] | h[2] | h[3]) == 0) {
      at += ZIA_ELEMENT_HEADER_WORDS;
      if (at - from > best.to - best.from) best = {from, at};
    } else {
      at = ZIAElemNext(h) - block;
      from = at;
    }
  }
  return best;
}

// Whether a store into the element at `parent` 0 (a direct element of the top collection) of the value block at
// `block`, a local variable's cell or structure array, with `after` words after the element, may leave a gap
// there: only inside the interpreter's final stores, for many words after it, never under fault injection, and
// not while gaps that served too few stores hold the openings back.
bool GapMayOpenAfter(const ZIAContext* ctx, const ZIAVarRef* ref, const int64_t* block, int64_t parent,
                     int64_t after) {
  if (ZIAGapScope != ctx || ref->refKind != ZIA_REF_KIND_VAR || parent < 0 || after < kGapMinWords ||
      ZIAFailCountdown != 0)
    return false;
  // The value itself, or a field of a structure value (q.c{k}: its fields before that one are walked alone).
  if (parent != 0) {
    if (!ZIAObjIsCollection(block) || ZIAObjKindWord(block) != ZIA_COLL_STRUCT) return false;
    const int64_t* f = ZIAElemPayload(block);
    const int64_t* end = ZIAElemNext(block);
    while (f < end && f < block + parent) f = ZIAElemNext(f);
    if (f != block + parent) return false;
  }
  const int64_t* coll = block + parent;
  return ZIAObjIsCollection(coll) &&
         (ZIAObjKindWord(coll) == ZIA_COLL_CELL_ARRAY || ZIAObjKindWord(coll) == ZIA_COLL_STRUCT_ARRAY) &&
         ZIAStoreGapMayOpen();
}

}  // namespace

int ZIAResizeStoredElement(ZIAContext* ctx, ZIAVarRef* ref, int64_t nWords, int64_t** outElement) {
  int64_t* holder = ZIAVarRefHolder(ctx, *ref);
  int64_t root = *holder;
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t position = ref->position;
  int64_t* block = mem + root;
  const int64_t oldWords = ZIAObjPayloadWords(block + position);
  const int64_t d = nWords - oldWords;
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block);
  const int64_t tail = position + ZIA_ELEMENT_HEADER_WORDS + oldWords;  // first word after the payload
  const int64_t stampBefore = ZIALayoutStamp.load(std::memory_order_relaxed);
  if (d != 0 && ZIAStoreGapIn(ctx, root) && position >= ZIAOpenGap.at + ZIAOpenGap.words) {
    // A field of the structure after the gap's collection (the field step gives a place there to the store that
    // ends its chain alone): its words lie the gap's words further on, and the structure alone encloses it. The
    // words after it move; when the block has no room for them, the value is made whole first.
    const int64_t words = ZIAOpenGap.words, end = total + words;
    if (end + d > ZIAHeapBlockSize(block[-1])) {
      ZIACloseStoreGapNow();
      ref->position -= words;
      return ZIAResizeStoredElement(ctx, ref, nWords, outElement);
    }
    std::memmove(block + tail + d, block + tail, size_t(ZIAWordsToBytes(end - tail)));
    ZIAStoredWork += end - tail;
    if (d > 0) std::memset(block + tail, 0, size_t(ZIAWordsToBytes(d)));
    block[ZIA_OBJ_SIZE] += d;
    block[position + ZIA_OBJ_SIZE] = nWords;
    ZIAStoredElementWritten(ctx, stampBefore, root, root, position, tail, d, ZIAEmptyRun{0, 0});
    if (outElement) *outElement = block + position;
    return ZIA_OK;
  }
  // A gap in the value at or after the element takes its change when it is large enough: only the words between
  // the element and the gap move. Otherwise the value is made whole first.
  if (d != 0 && ZIAStoreGapIn(ctx, root) && !(tail <= ZIAOpenGap.at && d <= ZIAOpenGap.words)) ZIACloseStoreGapNow();
  const bool intoGap = d != 0 && ZIAStoreGapIn(ctx, root);
  // Every element that contains the designated one changes by d. A growth step recorded the element's
  // parent, or a walk memo shows it: the walk from the root stops there, without passing the parent's
  // earlier elements.
  int64_t parent = ZIAPlaceholderParent(ref->placeholder);
  if (d != 0 && parent < 0 && position > 0) parent = ZIAWalkMemoParent(ctx, block, root, position);
  const int64_t oldRoot = root;
  // Empty elements after this one (the cells of a cell array not yet stored) need not move: the run of them
  // is known from the last store, or found by a walk over the elements after this one when they are many (no
  // run found is remembered too). Only whole empty elements count: nothing is written into one but through
  // this function.
  ZIAEmptyRun run;
  const bool known = !intoGap && ZIAEmptyRunKnown(ctx, block, root, &run);
  if (!intoGap && !known && d > 0 && total - tail >= kEmptyRunMinWords) run = LongestEmptyRun(block, tail, total);
  bool gapOpened = false;
  int64_t keepFrom = INT64_MAX;  // the memos kept past the element, shifted here
  if (intoGap) {
    ZIAStoreGap& g = ZIAOpenGap;
    std::memmove(block + tail + d, block + tail, size_t(ZIAWordsToBytes(g.at - tail)));
    ZIAStoredWork += g.at - tail;
    // Only the words between the element and the gap moved: the places of the elements there move with them
    // (those of the gap's collection when a field before it changed), the others stay; those inside the element
    // are the writer's words now.
    ZIAWalkMemosDrop(ctx, root, position + 1, tail);
    ZIAWalkMemosShift(ctx, root, tail, g.at, d);
    keepFrom = tail + d;
    if (d > 0) std::memset(block + tail, 0, size_t(ZIAWordsToBytes(d)));
    g.at += d;
    g.words -= d;
    if (g.coll >= tail) g.coll += d;  // a field before the gap's collection (q.a beside q.c) moved the collection
    ++g.served;
  } else if (d < 0 && GapMayOpenAfter(ctx, ref, block, parent, total - tail)) {
    // A store that shrinks such an element leaves the words it gives up as a gap: nothing moves now, and the
    // stores after it move only their own elements.
    ZIACloseStoreGap();  // one gap at a time (any other is in another block)
    ZIAOpenGap = {ctx, root, tail + d, -d, 0, ref->holder, parent, 0, 0, 0, -1, -1, 0, 0, 0};
    ZIAFarGapMoves = 0;
    ++ZIAStoreGapsOpened;
    gapOpened = true;
  } else if (d > 0) {
    // A store that would move many elements after a direct element of a local variable's cell or structure
    // array (most of them not an empty run) opens a gap after it: later stores next to it move nothing but it.
    const int64_t after = total - tail;
    if (!(run.from >= 0 && run.to - std::max(run.from, tail) >= after / 2) &&
        GapMayOpenAfter(ctx, ref, block, parent, after)) {
      ZIACloseStoreGap();  // one gap at a time
      const int64_t gapWords = std::max(16 * d, after / 2);
      if (ZIAOpenValueBlockWords(ctx, holder, total, tail, d + gapWords, &block) == ZIA_OK) {
        ZIAOpenGap = {ctx, *holder, tail + d, gapWords, 0, ref->holder, parent, 0, 0, 0, -1, -1, 0, 0, 0};
        ZIAFarGapMoves = 0;
        ++ZIAStoreGapsOpened;
        gapOpened = true;
      }
    }
    if (!gapOpened) {
      if (int code = ZIAOpenValueBlockWords(ctx, holder, total, tail, d, &block, run.from >= 0 ? &run : nullptr))
        return code;
    }
    root = *holder;
    ref->root = root;
  } else if (d < 0) {
    std::memmove(block + tail + d, block + tail, size_t(ZIAWordsToBytes(total - tail)));
    ZIAStoredWork += total - tail;
    ZIAShrinkVarData(ctx, root, total + d);
  }
  if (d != 0) {
    const int64_t target = parent >= 0 && parent < position ? parent : position;
    int64_t at = 0;
    while (at != target) {
      block[at + ZIA_OBJ_SIZE] += d;
      int64_t child = at + ZIA_ELEMENT_HEADER_WORDS;
      for (;;) {
        const int64_t end = child + ZIA_ELEMENT_HEADER_WORDS + block[child + ZIA_OBJ_SIZE];
        if (end > target) break;
        child = end;
        ++ZIAStoredWork;
      }
      at = child;
    }
    if (target != position) block[target + ZIA_OBJ_SIZE] += d;
    block[position + ZIA_OBJ_SIZE] = nWords;
  }
  // Only the words of the designated element change, and the words after it moved; the caller writes the
  // element alone. None is known while the gap is open.
  ZIAStoredElementWritten(ctx, stampBefore, oldRoot, root, position, tail, d,
                          intoGap || gapOpened ? ZIAEmptyRun{0, 0} : run, keepFrom);
  if (outElement) *outElement = block + position;
  return ZIA_OK;
}

namespace {

// c(k) = {v} (or c(i, j, ...) = {v}) of one cell of a cell array, inside it or appended to a row or column: the
// element store of c{k} = v, which writes that element alone where the general path rebuilds the whole cell.
// False, with nothing changed, for any other assignment; the stack is [value, reference, indices].
bool ZIAStoresOneCell(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask, int* outCode) {
  if (colonMask != 0 || count < 1 || count > ZIA_MAX_INDEX_POSITIONS) return false;
  const int64_t* rhsDesc = ZIADescAt(ctx, count + 1);
  if (!ZIAObjIsCollection(rhsDesc) ||
      (ZIAObjKindWord(rhsDesc) != ZIA_COLL_LIST && ZIAObjKindWord(rhsDesc) != ZIA_COLL_CELL_ARRAY))
    return false;
  ZIACollShape rhs;
  if (ZIACollectionShape(rhsDesc, ZIAPayloadAt(ctx, count + 1), &rhs) || rhs.count != 1) return false;
  int64_t p[ZIA_MAX_INDEX_POSITIONS];
  for (int64_t i = 0; i < count; ++i) {
    const int64_t* d = ZIADescAt(ctx, count - 1 - i);
    const int64_t* payload = ZIAPayloadAt(ctx, count - 1 - i);
    if (!ZIAObjIsBinaryTag(d, ZIA_TAG_TYPED_ARRAY) || ZIAArrElementType(payload) != ZIA_ELEM_INT64 ||
        ZIAArrCount(payload) != 1)
      return false;
    p[i] = *static_cast<const int64_t*>(ZIAArrData(const_cast<int64_t*>(payload))) - 1;
    if (p[i] < 0) return false;
  }
  // The cell's dimensions from its size vector (its elements are not counted).
  int64_t* e = ZIAVarRefElement(ctx, *ref);
  int64_t nDims = 0, dims[ZIA_MAX_DIMS + 2], fields = -1, elements = 1;
  int64_t* first = nullptr;
  if (ZIAGetCellArrayOrStructFromData(e, ZIAElemPayload(e), ZIA_FILTER_ANY, &nDims, dims, nullptr, &fields, &first) ||
      nDims < 2)
    return false;
  for (int64_t i = 0; i < nDims; ++i) elements *= dims[i];
  // Inside the cell, or one past the end of a row (1 x n) or a column (n x 1, n > 1): where c{k} = v and
  // c(k) = {v} give the same cell.
  if (count == 1) {
    const bool row = nDims == 2 && dims[0] == 1, column = nDims == 2 && dims[1] == 1 && dims[0] > 1;
    if (p[0] > elements || (p[0] == elements && !row && !column)) return false;
  } else {
    if (count != nDims) return false;
    for (int64_t i = 0; i < count; ++i)
      if (p[i] >= dims[i]) return false;
  }
  // An append: the block takes the element before anything changes, so that the store after the step cannot
  // fail. Inside the cell the step changes nothing but where a gap lies, and the store is the brace store's.
  const int64_t* rhsElement = rhs.first;
  if (count == 1 && p[0] == elements) {
    const int64_t words = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(rhsElement);
    int64_t* holder = ZIAVarRefHolder(ctx, *ref);
    ZIACloseStoreGapOf(ctx, *holder);  // the growth sees the value whole: its size counts what was set aside
    const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(ZIAVarMem(ctx) + *holder);
    if ((*outCode = ZIAReserveValueBlockWords(ctx, holder, total, words + 2 * ZIA_ELEMENT_HEADER_WORDS))) return true;
    ref->root = *holder;
    ZIAStoreVarRef(ZIAPayloadAt(ctx, count), *ref);
  }
  ZIAChainStepLast = true;
  *outCode = MS_extractarrayel(ctx, 0, count, 0, 0);
  ZIAChainStepLast = false;
  if (*outCode) return true;
  ZIAVarRef element = ZIARefAt(ctx, 0);
  if (ZIACollectionShape(ZIADescAt(ctx, 1), ZIAPayloadAt(ctx, 1), &rhs)) {
    *outCode = ZIA_ERR_ILLEGAL;
    return true;
  }
  rhsElement = rhs.first;
  if ((*outCode = ZIAStoreIntoElement(ctx, &element, rhsElement, ZIAElemPayload(rhsElement)))) return true;
  *outCode = ZIA_RemoveObjects(ctx, 0, 2);
  return true;
}

// The element number `at` (in storage order) of the cell array the reference on top designates takes the
// right-hand-side element rhs, as c{k} = v stores it: the chain's step to the element (which walks from where the
// last walk into the cell arrived, past or beside a gap, or to an element set aside), then the element's store.
// The reference then designates the element.
int ZIAStoreSelectedCell(ZIAContext* ctx, int64_t at, const int64_t* rhs) {
  void* data = nullptr;
  const int64_t dims[2] = {1, 1};
  if (int code = ZIA_PushIntArray(ctx, 2, dims, 8, false, &data)) return code;
  *static_cast<int64_t*>(data) = at + 1;
  const int64_t descUsed = ctx->descUsed;
  ZIAChainStepLast = true;
  const int code = MS_extractarrayel(ctx, 0, 1, 0, 0);
  ZIAChainStepLast = false;
  if (code) {
    if (ctx->descUsed == descUsed) ZIA_RemoveObjects(ctx, 0, 1);  // the index
    return code;
  }
  ZIAVarRef element = ZIARefAt(ctx, 0);
  return ZIAStoreIntoElement(ctx, &element, rhs, ZIAElemPayload(rhs));
}

// A parenthesis store of cells of a cell array whose shape stays, or grows only by elements after its last in
// storage order (c(k, :) = {...}, c(:, k), ranges, masks, index vectors, c(:) = {v}, c(end + 1, :) = {...}): each
// selected cell is stored as c{k} = v stores it, so that the store costs the cells it writes where the general
// path rebuilds the whole cell array. When a number is selected more than once its first right-hand-side element
// counts, as on the general path. False, with nothing changed, for any other assignment and for every error the
// general path reports; the stack is [value, reference, indices]. Room is made before anything changes.
bool ZIAStoresSeveralCells(ZIAContext* ctx, ZIAVarRef* ref, int64_t count, uint32_t colonMask, int* outCode) {
  const int64_t m = ZIANonColonCount(count, colonMask);
  const int64_t* rhsDesc = ZIADescAt(ctx, m + 1);
  if (!ZIAObjIsCollection(rhsDesc) ||
      (ZIAObjKindWord(rhsDesc) != ZIA_COLL_LIST && ZIAObjKindWord(rhsDesc) != ZIA_COLL_CELL_ARRAY))
    return false;
  ZIACollShape rhs;
  if (ZIACollectionShape(rhsDesc, ZIAPayloadAt(ctx, m + 1), &rhs) || rhs.count < 1) return false;
  int64_t* e = ZIAVarRefElement(ctx, *ref);
  ZIACollShape s;
  if (ZIACollectionShape(e, ZIAElemPayload(e), &s, true)) return false;
  ZIASelection sel;
  int64_t grownN = 0, grown[ZIA_MAX_INDEX_POSITIONS + 2];
  uint8_t grew = 0;
  if (ZIAMeasureSelection(ctx, s.nDims, s.dims, rhs.nDims, rhs.dims, count, colonMask, false, false, &sel, &grownN,
                          grown, &grew) ||
      sel.count == 0 || (rhs.count != 1 && rhs.count != sel.count))
    return false;
  while (grownN > 2 && grown[grownN - 1] == 1) --grownN;
  const bool grows = grew && (grownN != s.nDims || !std::equal(grown, grown + grownN, s.dims));
  if (grows && !ZIACellGrowthAppends(e, false, s.nDims, s.dims, grownN, grown)) return false;
  // Room first, so that nothing fails once a cell has changed: on the data stack for the work area and one index,
  // in the value's block for the new elements and every right-hand-side element stored (beside a gap, or the
  // elements set aside, which the block holds room for).
  const int64_t workWords = 2 * sel.count + rhs.count, indexWords = ZIA_ARRAY_HEADER_WORDS + 3;
  if ((*outCode = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, workWords + indexWords))) return true;
  int64_t addWords = 0, newCount = 1, newWords = 0;
  {
    const int64_t* r = rhs.first;
    for (int64_t k = 0; k < rhs.count; ++k) r = ZIAElemNext(r);
    addWords = r - rhs.first;
  }
  bool tooLarge = rhs.count == 1 && __builtin_mul_overflow(addWords, sel.count, &addWords);
  for (int64_t i = 0; i < grownN && grows; ++i)
    tooLarge = tooLarge || __builtin_mul_overflow(newCount, grown[i], &newCount);
  if (grows)
    tooLarge = tooLarge || __builtin_mul_overflow(newCount - s.count, ZIA_ELEMENT_HEADER_WORDS, &newWords) ||
               __builtin_add_overflow(addWords, newWords + grownN, &addWords);
  if (tooLarge || addWords > ctx->varSize) return false;  // the general path refuses it
  // A gap in the value, or its elements set aside, stay while the block grows: closing them would move every
  // element after them at each store that finds the block full.
  int64_t* holder = ZIAVarRefHolder(ctx, *ref);
  const int64_t* block = ZIAVarMem(ctx) + *holder;
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block);
  const int64_t gapWords = ZIAStoreGapIn(ctx, *holder) ? ZIAOpenGap.words : 0;
  const int64_t asideWords = ZIAStoreAsideIn(ctx, *holder) ? std::max<int64_t>(ZIAOpenGap.asideDelta, 0) : 0;
  if (total + gapWords + asideWords + addWords > ZIAHeapBlockSize(block[-1])) {
    if ((*outCode = ZIAReserveBesideStoreGap(ctx, holder, total + gapWords, asideWords + addWords))) return true;
    ref->root = *holder;
    ZIAStoreVarRef(ZIAPayloadAt(ctx, m), *ref);
  }
  const ZIARoomChecked checked;  // room checked above: the reservations below cannot fail
  if (grows) {
    // New elements after the last (rows of a matrix, elements of a row): the walk to the first of them starts
    // there.
    if ((*outCode = ExpandCellArrayVar(ctx, ref, s.nDims, s.dims, -1, grownN, grown))) return true;
    ZIAStoreVarRef(ZIAPayloadAt(ctx, m), *ref);
    e = ZIAVarRefElement(ctx, *ref);
    if ((*outCode = ZIACollectionShape(e, ZIAElemPayload(e), &s, true)) ||
        (*outCode = ZIAMeasureSelection(ctx, s.nDims, s.dims, rhs.nDims, rhs.dims, count, colonMask, false, false,
                                        &sel, nullptr, nullptr, nullptr)))
      return true;
  }
  // Work area: the selected pairs, then the offsets of the right-hand side's elements.
  int64_t* work = nullptr;
  if ((*outCode = ZIAReserveObject(ctx, ZIA_KIND_BINARY, workWords, ZIA_TAG_NULL, &work))) return true;
  ZIASelectedPairs(sel, s, rhs, reinterpret_cast<ZIASelectedPair*>(work));
  int64_t* rhsOffsets = work + 2 * sel.count;
  {
    const int64_t* r = rhs.first;
    for (int64_t k = 0; k < rhs.count; ++k, r = ZIAElemNext(r)) rhsOffsets[k] = r - rhs.first;
  }
  // The reference goes on top, where each step moves it to a cell and the store consumes the cell's reference:
  // [value, indices, work, reference]. No other reference into the value lies on the stack, so the steps keep
  // a gap in the cell array, or its elements set aside, as the brace stores do.
  ZIA_RollObjectsN(ctx, m + 2, 1);
  const ZIAVarRef whole = *ref;
  int code = ZIA_OK;
  int64_t last = -1;
  for (int64_t k = 0; k < sel.count && code == ZIA_OK; ++k) {
    const ZIASelectedPair pair = reinterpret_cast<const ZIASelectedPair*>(ZIAPayloadAt(ctx, 1))[k];
    if (pair.at == last) continue;
    last = pair.at;
    code = ZIAStoreSelectedCell(ctx, pair.at, rhs.first + ZIAPayloadAt(ctx, 1)[2 * sel.count + pair.from]);
    ZIAVarRef r = whole;
    r.root = *ZIAVarRefHolder(ctx, whole);
    ZIAStoreVarRef(ZIAPayloadAt(ctx, 0), r);
  }
  if (code) {
    ZIA_RollObjectsN(ctx, m + 2, m + 1);
    ZIA_RemoveObjects(ctx, 0, 1);  // the work area
    *outCode = code;
    return true;
  }
  *outCode = ZIA_RemoveObjects(ctx, 0, m + 3);
  return true;
}

}  // namespace

int MS_setvaluetovarref(ZIAContext* ctx) {
  const int64_t* top = ZIADescAt(ctx, 0);
  if (!ZIAObjIsVarRef(top))
    return ZIAObjIsCollection(top) && ZIAObjKindWord(top) == ZIA_COLL_SEQUENCE ? ZIA_ERR_VALUE_SEQ_ASGN
                                                                               : ZIA_ERR_BAD_ASGN_VAR;
  // A reference is a step of a chain, never a value: an element holding one would be read as a link.
  if (ZIAObjIsVarRef(ZIADescAt(ctx, 1))) return ZIA_ERR_ILLEGAL;
  if (int code = ZIAOwnReferencedBlock(ctx, 0)) return code;
  ZIAVarRef ref = ZIARefAt(ctx, 0);
  if (int code = ZIAStoreIntoElement(ctx, &ref, ZIADescAt(ctx, 1), ZIAPayloadAt(ctx, 1))) return code;
  return ZIA_RemoveObjects(ctx, 0, 2);
}

int MS_setvaluesubsfromvarref(ZIAContext* ctx, int64_t count, uint32_t colonMask) {
  int64_t m = 0;
  if (int code = ZIAConvertIndicesToInt(ctx, count, colonMask, &m, true)) return code;
  if (!ZIAObjIsVarRef(ZIADescAt(ctx, m))) return ZIA_ERR_BAD_ASGN_VAR;  // a chain that ended on a copy
  if (ZIAObjIsVarRef(ZIADescAt(ctx, m + 1))) return ZIA_ERR_ILLEGAL;  // as in the store without indices
  if (int code = ZIAOwnReferencedBlock(ctx, m)) return code;
  ZIAVarRef ref = ZIARefAt(ctx, m);
  const int64_t* e = ZIAVarRefElement(ctx, ref);
  const int64_t* rhsDesc = ZIADescAt(ctx, m + 1);
  bool absent = false;
  if (ZIAObjIsCollection(e) && ZIAObjKindWord(e) == ZIA_COLL_LIST && ref.placeholder) {
    ref.placeholder = 0;
    ZIAStoreVarRef(ZIAPayloadAt(ctx, m), ref);
    absent = !ZIAObjIsCollection(rhsDesc);
  }
  const int64_t kind = ZIAObjKindWord(e);
  if (int code = 0; ZIAObjIsCollection(e) && kind == ZIA_COLL_CELL_ARRAY && !absent && !ref.placeholder &&
                    (ZIAStoresOneCell(ctx, &ref, count, colonMask, &code) ||
                     ZIAStoresSeveralCells(ctx, &ref, count, colonMask, &code)))
    return code;
  // Every other store through the whole variable sees the value whole.
  if (ref.position == 0) ZIACloseStoreGapOf(ctx, ref.root);
  if (absent || ref.placeholder) return ZIAAssignWithoutTarget(ctx, &ref, count, colonMask);
  if (!ZIAObjIsCollection(e) || kind < ZIA_COLL_LIST || kind > ZIA_COLL_STRUCT_ARRAY)
    return ZIAAssignToArray(ctx, &ref, count, colonMask);
  // A list, structure, cell or structure array: an empty right-hand side deletes.
  int64_t rhsCount = 0;
  if (ZIA_GetArraySize(ctx, m + 1, nullptr, nullptr, &rhsCount) == ZIA_OK && rhsCount == 0) {
    return ZIADeleteFromCollection(ctx, &ref, count, colonMask);
  }
  return ZIAAssignToCollection(ctx, &ref, count, colonMask);
}

bool ZIAChainRecorded(ZIAContext* ctx, int64_t depth) {
  return ZIAObjPayloadWords(ZIADescAt(ctx, depth)) > ZIA_VARREF_WORDS;
}

int ZIARecordChainChange(ZIAContext* ctx, int64_t depth, int64_t position, int64_t savedWords) {
  if (ZIAChainRecorded(ctx, depth)) return ZIA_OK;
  const int64_t k = ZIA_CHAIN_RECORD_WORDS + savedWords;
  if (int code = ZIACheckStackRoom(ctx, 0, k)) return code;
  // The payloads above the reference's move up to make room for the record after its seven words.
  int64_t* record = ZIAPayloadAt(ctx, depth) + ZIA_VARREF_WORDS;
  int64_t* top = ZIADataStack(ctx) + ctx->dataUsed;
  std::memmove(record + k, record, size_t(ZIAWordsToBytes(top - record)));
  ZIADescAt(ctx, depth)[ZIA_OBJ_SIZE] += k;
  ctx->dataUsed += k;
  const ZIAVarRef r = ZIALoadVarRef(record - ZIA_VARREF_WORDS);
  record[ZIA_CHAIN_RECORD_KIND] = ZIA_CHAIN_UNDO_ELEMENT;
  record[ZIA_CHAIN_RECORD_POSITION] = position;
  record[ZIA_CHAIN_RECORD_SAVED] = savedWords;
  const int64_t* element = ZIAVarMem(ctx) + *ZIAVarRefHolder(ctx, r) + position;  // the block may have moved
  std::memcpy(record + ZIA_CHAIN_RECORD_HEADER, element,
              size_t(ZIAWordsToBytes(ZIA_ELEMENT_HEADER_WORDS + savedWords)));
  return ZIA_OK;
}

namespace {

// Undoes the record after the reference's payload words and marks it undone.
void ZIAUndoChainRecord(ZIAContext* ctx, int64_t* refPayload) {
  int64_t* record = refPayload + ZIA_VARREF_WORDS;
  const ZIAVarRef r = ZIALoadVarRef(refPayload);
  int64_t* holder = ZIAVarRefHolder(ctx, r);
  const int64_t kind = record[ZIA_CHAIN_RECORD_KIND];
  record[ZIA_CHAIN_RECORD_KIND] = ZIA_CHAIN_UNDO_NONE;
  if (kind == ZIA_CHAIN_UNDO_CREATED) {
    ZIAReleaseValueBlock(ctx, *holder);
    *holder = record[ZIA_CHAIN_RECORD_POSITION];
    return;
  }
  if (kind != ZIA_CHAIN_UNDO_ELEMENT || *holder <= 0) return;
  // A function that worked out an index may have taken the grown value: it keeps what it took.
  if (ZIAUnshareHolder(ctx, holder)) return;
  // The element goes back to its old payload size (every enclosing element follows), then its header and
  // kept payload words come back.
  const int64_t* saved = record + ZIA_CHAIN_RECORD_HEADER;
  ZIAVarRef at = r;
  at.root = *holder;
  at.position = record[ZIA_CHAIN_RECORD_POSITION];
  at.placeholder = 0;
  int64_t* e = nullptr;
  if (ZIAResizeStoredElement(ctx, &at, ZIAObjPayloadWords(saved), &e)) return;  // only a shrink is expected
  // The element's key (a block's share count) is never the chain's to change: it stays.
  e[ZIA_OBJ_FLAGS] = saved[ZIA_OBJ_FLAGS];
  e[ZIA_OBJ_KIND] = saved[ZIA_OBJ_KIND];
  std::memcpy(ZIAElemPayload(e), saved + ZIA_ELEMENT_HEADER_WORDS,
              size_t(ZIAWordsToBytes(record[ZIA_CHAIN_RECORD_SAVED])));
}

// Undoes the records of the references among the values at descriptor words [from, to) of the running
// stack, whose payloads end at data word dataTop; gives the data word where they start.
int64_t ZIAUndoValuesIn(ZIAContext* ctx, int64_t from, int64_t to, int64_t keepFrom, int64_t dataTop) {
  int64_t* desc = ZIADescStack(ctx);
  for (int64_t k = to - ZIA_VALUE_DESC_WORDS; k >= from; k -= ZIA_VALUE_DESC_WORDS) {
    const int64_t* d = desc + k;
    dataTop -= ZIAObjPayloadWords(d);
    if (k >= keepFrom && ZIAObjIsVarRef(d) && ZIAObjPayloadWords(d) > ZIA_VARREF_WORDS)
      ZIAUndoChainRecord(ctx, ZIADataStack(ctx) + dataTop);
  }
  return dataTop;
}

}  // namespace

void ZIAUndoAbandonedChains(ZIAContext* ctx, bool securityViolation) {
  ZIACloseStoreGap();
  ZIALayoutChanged();
  int64_t* desc = ZIADescStack(ctx);
  int64_t top = ctx->descUsed, dataTop = ctx->dataUsed;
  int64_t f = ctx->currentFrame;
  if (f < 0) {
    ZIAUndoChainsAbove(ctx, -1);
    return;
  }
  // The frames the error passes, as the handler search walks them: all their values go, and in the taking
  // frame those above the values it keeps.
  while (ZIAFramePositionValid(ctx, f)) {
    const int64_t* frame = desc + f;
    const bool takes = ZIAFrameTakesError(frame, securityViolation);
    const int64_t firstValue = f + ZIAFrameFixedWords(frame);
    if (firstValue > top) return;
    // Kept values past the stack's top are none to keep (and no product overflows).
    const int64_t kept = takes ? std::min(ZIAFrameKeptValues(frame), (top - firstValue) / ZIA_VALUE_DESC_WORDS) : 0;
    const int64_t keepFrom = firstValue + ZIA_VALUE_DESC_WORDS * kept;
    dataTop = ZIAUndoValuesIn(ctx, firstValue, top, keepFrom, dataTop);
    if (takes || ZIAFrameIsBase(frame) || ZIAFrameFromHost(frame)) return;
    const int64_t link = frame[ZIA_FR_BACK_LINK];
    if (link < 1 || f - link < 0) return;
    top = f;
    f -= link;
  }
}

void ZIAUndoChainsAbove(ZIAContext* ctx, int64_t position) {
  ZIACloseStoreGap();
  ZIALayoutChanged();
  const int64_t first = position < 0 ? 0 : position + ZIAFrameFixedWords(ZIAFrameAt(ctx, position));
  ZIAUndoValuesIn(ctx, first, ctx->descUsed, first, ctx->dataUsed);
}
