// Structures built from name, value pairs, the collection tests and the field queries.
#include "builtins/zia_structs.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_object.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

bool ZIAIsCollectionKind(ZIAContext* ctx, int64_t depth, int64_t kind) {
  const int64_t* desc = ZIADescAt(ctx, depth);
  return ZIAObjIsCollection(desc) && ZIAObjKindWord(desc) == kind;
}

int ZIAReplaceByTruth(ZIAContext* ctx, bool truth) {
  if (int code = ZIA_PushBoolean(ctx, truth)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// A field-name argument: the key of name=value, or a char array of 1 to 32 units (213 empty, 214 longer,
// 47 another value).
int ZIACheckFieldName(ZIAContext* ctx, int64_t depth) {
  if (ZIA_IsKey(ctx, depth)) return ZIA_OK;
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t nUnits = 0;
  ZIA_GetArraySize(ctx, depth, nullptr, nullptr, &nUnits);
  return nUnits == 0 ? ZIA_ERR_NULL_NAME : nUnits > ZIA_NAME_MAX ? ZIA_ERR_NAME_TOO_LONG : ZIA_OK;
}

// The key of a checked field-name argument; a char array's low bytes are interned.
int ZIAFieldNameKey(ZIAContext* ctx, int64_t depth, int64_t* outKeyId) {
  if (ZIA_IsKey(ctx, depth)) {
    *outKeyId = ZIAObjKindWord(ZIADescAt(ctx, depth));
    return ZIA_OK;
  }
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0;
  if (ZIA_GetString(ctx, depth, name, sizeof name, &length)) return ZIA_ERR_NAME_TOO_LONG;
  return ZIA_AddKey(ctx, name, length, ZIA_NAME_MAX, outKeyId);
}

// Fields of the structure or structure array at depth (of one element).
int64_t ZIAFieldCount(ZIAContext* ctx, int64_t depth) {
  int64_t count = 0;
  if (ZIAIsCollectionKind(ctx, depth, ZIA_COLL_STRUCT_ARRAY)) {
    ZIAGetCellArrayOrStruct(ctx, depth, ZIA_FILTER_STRUCT, nullptr, nullptr, nullptr, &count, nullptr);
  } else {
    ZIA_GetList(ctx, depth, &count, nullptr);
  }
  return count;
}

bool ZIAIsClassObjectAt(ZIAContext* ctx, int64_t depth) {
  return ctx->descUsed >= ZIA_DESC_WORDS * (depth + 1) && ZIAObjIsClassObject(ZIADescAt(ctx, depth));
}

// The part of the object at depth whose fields the running method may see: the whole payload in a method
// of the object's class, the payload of the embedded parent in a method of a parent's class (offsets and
// sizes in words within the object's payload). Anywhere else 42 (a call stub's frame carries its caller's
// class, so getfield through feval inside a method sees what the method sees).
int ZIAMethodPart(ZIAContext* ctx, int64_t depth, int64_t* outWordOffset, int64_t* outWords) {
  const int64_t classKey = ctx->currentFrame < 0 ? 0 : ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_CLASS_KEY];
  const int64_t* d = ZIADescAt(ctx, depth);
  if (classKey == 0 || ZIAFindObjectParent(ctx, ZIAPayloadAt(ctx, depth), ZIAObjPayloadWords(d), ZIAObjKindWord(d),
                                           classKey, outWordOffset, outWords) != ZIA_OK)
    return ZIA_ERR_INVALID_FIELD_ACCESS;
  return ZIA_OK;
}

// Adds deltaWords to the size of every element of the payload from first that encloses the element at
// target (the embedded parents around a field).
void ZIAResizeEnclosingParents(int64_t* first, const int64_t* target, int64_t deltaWords) {
  int64_t* e = first;
  while (e != target) {
    int64_t* next = const_cast<int64_t*>(ZIAElemNext(e));
    if (target < next) {
      e[ZIA_OBJ_SIZE] += deltaWords;
      e = ZIAElemPayload(e);
    } else {
      e = next;
    }
  }
}

}  // namespace

int MS_Struct(ZIAContext* ctx, int64_t nIn) {
  if (nIn == 0) return ZIA_PushEmptyStruct(ctx);
  if (nIn == 1) {
    if (!ZIA_IsObject(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
    int64_t* desc = ZIADescAt(ctx, 0);
    ZIASetObj(desc, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), ZIA_COLL_STRUCT);
    return ZIA_OK;
  }
  if (nIn % 2 != 0) return ZIA_ERR_TOO_FEW_INPUTS;
  // Names are checked first, the structure is built with unnamed fields, and only then are the names
  // interned: a failure for lack of room changes nothing, not even the key pool.
  for (int64_t i = 0; i < nIn; i += 2)
    if (int code = ZIACheckFieldName(ctx, nIn - 1 - i)) return code;
  if (int code = ZIA_PushEmptyStruct(ctx)) return code;
  for (int64_t i = 0; i < nIn; i += 2) {
    // The structure is on top; the name of pair i lies at depth n - i, its value just above.
    int code = ZIA_PickObjects(ctx, nIn - i - 1, 1);
    if (code) return ZIA_RemoveObjects(ctx, 0, 1), code;
    // Adding checks its room first: on failure the copy is still on top.
    if ((code = ZIA_AddField(ctx, 0))) return ZIA_RemoveObjects(ctx, 0, 2), code;
  }
  int64_t* field = nullptr;
  ZIA_GetList(ctx, 0, nullptr, &field);
  for (int64_t i = 0; i < nIn; i += 2, field = const_cast<int64_t*>(ZIAElemNext(field))) {
    int64_t keyId = 0;
    if (int code = ZIAFieldNameKey(ctx, nIn - i, &keyId)) return ZIA_RemoveObjects(ctx, 0, 1), code;  // 6, 7
    ZIASetElemKeyId(field, keyId);
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_StructArray(ZIAContext* ctx, int64_t nIn) {
  if (nIn == 0) return ZIA_PushEmptyStruct(ctx);
  if (nIn % 2 != 0) return ZIA_ERR_TOO_FEW_INPUTS;
  const int64_t nf = nIn / 2;
  // Pair k: its name at depth nIn - 1 - 2k, its values just above. Every values argument has the same
  // dimensions (a list counts as a row).
  int64_t nDims = 0, dims[ZIA_MAX_DIMS + 1] = {}, nElements = 0, words = 0;
  for (int64_t k = 0; k < nf; ++k) {
    const int64_t nameDepth = nIn - 1 - 2 * k, valuesDepth = nameDepth - 1;
    if (!ZIA_IsKey(ctx, nameDepth) && !ZIA_IsCharArray(ctx, nameDepth)) return ZIA_ERR_WRONG_ARG_TYPE;
    if (!ZIA_IsListOrCellArray(ctx, valuesDepth)) return ZIA_ERR_WRONG_ARG_TYPE;
    int64_t n = 0, d[ZIA_MAX_DIMS + 1] = {}, count = 0;
    int64_t* first = nullptr;
    ZIA_GetCellArray(ctx, valuesDepth, &n, d, &count, &first);
    if (n == 1) n = 2;  // a list reports its two dimensions as one
    if (k > 0 && n != nDims) return ZIA_ERR_BAD_SIZE;
    if (k > 0 && std::memcmp(d, dims, size_t(ZIAWordsToBytes(n))) != 0) return ZIA_ERR_INCOMP_SIZE;
    nDims = n;
    std::memcpy(dims, d, size_t(ZIAWordsToBytes(n)));
    nElements = count;
    words += ZIAPayloadAt(ctx, valuesDepth) + ZIAObjPayloadWords(ZIADescAt(ctx, valuesDepth)) - first;
  }
  for (int64_t k = 0; k < nf; ++k)
    if (int code = ZIACheckFieldName(ctx, nIn - 1 - 2 * k)) return code;
  // No element to carry the names: the array of the values' shape, which a store fills again.
  if (nElements == 0) {
    if (int code = ZIAPushFieldlessStructArray(ctx, nDims, dims)) return code;
    return ZIA_RemoveObjects(ctx, 1, nIn);
  }
  // Keys and a cursor into each values argument, in scratch room at the far end of the data stack.
  int64_t* scratch = nullptr;
  if (ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, words + 2 * nf)) return ZIA_ERR_DATA_OVERFLOW;
  ZIA_GetTemporaryStorage(ctx, 2 * nf, reinterpret_cast<void**>(&scratch));
  int64_t* keys = scratch;
  const int64_t** cursor = reinterpret_cast<const int64_t**>(scratch + nf);
  for (int64_t k = 0; k < nf; ++k) {
    if (int code = ZIAFieldNameKey(ctx, nIn - 1 - 2 * k, &keys[k])) return code;  // 6, 7
    int64_t* first = nullptr;
    ZIA_GetCellArray(ctx, nIn - 2 - 2 * k, nullptr, nullptr, nullptr, &first);
    cursor[k] = first;
  }
  // A list of every element's fields in turn, keyed, relabelled as the structure array.
  int64_t* out = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: the reservation cannot fail
    ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, words, ZIA_COLL_LIST, &out);
  }
  for (int64_t e = 0; e < nElements; ++e) {
    for (int64_t k = 0; k < nf; ++k) {
      const int64_t n = ZIAElemNext(cursor[k]) - cursor[k];
      std::memcpy(out, cursor[k], size_t(ZIAWordsToBytes(n)));
      ZIASetElemKeyId(out, keys[k]);
      out += n;
      cursor[k] += n;
    }
  }
  int64_t cellDims[ZIA_MAX_DIMS + 1];
  cellDims[0] = dims[1];
  cellDims[1] = nf;
  cellDims[2] = dims[0];
  for (int64_t i = 2; i < nDims; ++i) cellDims[i + 1] = dims[i];
  int code = ZIA_ReshapeCellArray(ctx, nDims + 1, cellDims);
  if (!code) code = ZIAConvertStructCellArray(ctx);
  if (code) return ZIA_RemoveObjects(ctx, 0, 1), code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_IsList(ZIAContext* ctx, int selector) {
  const bool truth = ZIAIsCollectionKind(ctx, 0, ZIA_COLL_LIST) ||
                     (selector == 1 && ZIAIsCollectionKind(ctx, 0, ZIA_COLL_CELL_ARRAY));
  return ZIAReplaceByTruth(ctx, truth);
}

int MS_IsStruct(ZIAContext* ctx) { return ZIAReplaceByTruth(ctx, ZIA_IsStruct(ctx, 0)); }

int MS_IsField(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, "TS")) return code;
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0;
  bool found = false;
  if (ZIA_GetString(ctx, 0, name, sizeof name, &length) == ZIA_OK) {  // longer names name no field
    const int64_t nFields = ZIAFieldCount(ctx, 1);
    for (int64_t i = 1; i <= nFields && !found; ++i) {
      const char* chars = nullptr;
      int64_t n = 0;
      ZIA_GetFieldName(ctx, 1, i, &chars, &n);
      found = n == length && (n == 0 || std::memcmp(chars, name, size_t(n)) == 0);
    }
  }
  if (int code = ZIA_PushBoolean(ctx, found)) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int MS_GetField(ZIAContext* ctx) {
  const bool object = ZIAIsClassObjectAt(ctx, 1);
  if (int code = ZIA_CheckArgTypes(ctx, object ? 1 : 2, object ? "S" : "tS")) return code;
  const int64_t* s = ZIAPayloadAt(ctx, 1);
  int64_t partOffset = 0, partWords = ZIAObjPayloadWords(ZIADescAt(ctx, 1));
  if (object)
    if (int code = ZIAMethodPart(ctx, 1, &partOffset, &partWords)) return code;
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0, keyId = 0;
  if (ZIA_GetString(ctx, 0, name, sizeof name, &length) == ZIA_OK && length > 0)
    keyId = ZIA_FindKey(ctx, name, length);  // a name never interned names no field
  const int64_t* field = ZIAFindElementWithKey(s + partOffset, s + partOffset + partWords, keyId);
  if (!field) return ZIA_ERR_UNDEF_FIELD;
  if (int code = ZIA_PushObject(ctx, field)) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int MS_SetField(ZIAContext* ctx) {
  const bool object = ZIAIsClassObjectAt(ctx, 2);
  if (int code = ZIA_CheckArgTypes(ctx, object ? 2 : 3, object ? "S?" : "tS?")) return code;
  if (int code = ZIACheckFieldName(ctx, 1)) return code;
  int64_t* s = ZIAPayloadAt(ctx, 2);
  const int64_t sWords = ZIAObjPayloadWords(ZIADescAt(ctx, 2));
  int64_t partOffset = 0, partWords = sWords;
  if (object)
    if (int code = ZIAMethodPart(ctx, 2, &partOffset, &partWords)) return code;
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0;
  ZIA_GetString(ctx, 1, name, sizeof name, &length);  // 1 to 32 units: checked above
  int64_t keyId = ZIA_FindKey(ctx, name, length);
  const int64_t nameWords = ZIAObjPayloadWords(ZIADescAt(ctx, 1));
  int64_t* field = const_cast<int64_t*>(ZIAFindElementWithKey(s + partOffset, s + partOffset + partWords, keyId));
  if (!field) {
    // New fields go to the end of the structure, or of an object's own fields; a parent's part keeps its
    // fields as its class made them.
    if (partOffset != 0 || partWords != sWords) return ZIA_ERR_UNDEF_FIELD;
    // The name goes, the value becomes an element.
    if (int code = ZIACheckStackRoom(ctx, 0, ZIA_ELEMENT_HEADER_WORDS - nameWords)) return code;
    const ZIARoomChecked roomChecked;
    if (keyId == 0)
      if (int code = ZIA_AddKey(ctx, name, length, ZIA_NAME_MAX, &keyId)) return code;
    ZIA_RemoveObjects(ctx, 1, 1);
    return ZIA_AddField(ctx, keyId);
  }
  // The parents enclosing the field grow or shrink with it.
  ZIAResizeEnclosingParents(s, field, ZIAObjPayloadWords(ZIADescAt(ctx, 0)) - ZIAObjPayloadWords(field));
  ZIAReplaceFieldFromTop(ctx, 2, field);
  return ZIA_OK;
}

int MS_FieldNames(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 1, "T")) return code;
  const int64_t nFields = ZIAFieldCount(ctx, 0);
  for (int64_t i = 1; i <= nFields; ++i) {
    const char* chars = nullptr;
    int64_t n = 0;
    ZIA_GetFieldName(ctx, i - 1, i, &chars, &n);  // the structure sinks as names are pushed
    if (int code = ZIA_PushString(ctx, n, chars)) return ZIA_RemoveObjects(ctx, 0, i - 1), code;
  }
  if (int code = ZIA_MakeList(ctx, nFields, false, nullptr, 0)) return ZIA_RemoveObjects(ctx, 0, nFields), code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

namespace {

// The 8-bit text of a name (a char array given by its element header or descriptor and payload) and its key;
// 0 when the name was never interned or is longer than any key.
int64_t ZIANameKey(ZIAContext* ctx, const int64_t* payload) {
  const int64_t n = ZIAArrCount(payload);
  if (n == 0 || n > ZIA_NAME_MAX) return 0;
  const auto* units = static_cast<const ZIAUnit*>(ZIAArrData(const_cast<int64_t*>(payload)));
  char name[ZIA_NAME_MAX];
  for (int64_t i = 0; i < n; ++i) name[i] = char(units[i]);
  return ZIA_FindKey(ctx, name, n);
}

// Cuts every field keyed keyId out of the structure or structure array on top (its payload moves down in
// place); a structure array's field count drops by one when its elements had the field.
void ZIACutFieldFromTop(ZIAContext* ctx, int64_t keyId) {
  int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  int64_t* end = payload + ZIAObjPayloadWords(desc);
  int64_t* first = payload;
  int64_t nFields = 0;
  ZIAGetCellArrayOrStructFromData(desc, payload, ZIA_FILTER_STRUCT, nullptr, nullptr, nullptr, &nFields, &first);
  const bool array = ZIAObjKindWord(desc) == ZIA_COLL_STRUCT_ARRAY;
  int64_t* to = first;
  int64_t removedFromFirst = 0, k = 0;
  for (int64_t* e = first; e < end; ++k) {
    int64_t* next = const_cast<int64_t*>(ZIAElemNext(e));
    if (ZIAElemKeyId(e) == keyId) {
      if (k < nFields) ++removedFromFirst;
    } else {
      const int64_t nWords = next - e;
      if (to != e) std::memmove(to, e, size_t(ZIAWordsToBytes(nWords)));
      to += nWords;
    }
    e = next;
  }
  if (array && removedFromFirst > 0) {
    // The field count is the last entry of the size vector.
    int64_t* sizes = static_cast<int64_t*>(ZIAArrData(ZIAElemPayload(payload)));
    const int64_t nSizes = ZIAArrCount(ZIAElemPayload(payload));
    sizes[nSizes - 1] -= removedFromFirst;
  }
  const int64_t newWords = to - payload;
  ctx->dataUsed -= ZIAObjPayloadWords(desc) - newWords;
  desc[ZIA_OBJ_SIZE] = newWords;
}

// Stable insertion sort of field positions by name: bytes compared as signed characters, a proper prefix
// first.
bool ZIANameBefore(ZIAContext* ctx, int64_t keyA, int64_t keyB) {
  const char *a = nullptr, *b = nullptr;
  int64_t na = 0, nb = 0;
  ZIA_GetKeyName(ctx, keyA, &a, &na);
  ZIA_GetKeyName(ctx, keyB, &b, &nb);
  for (int64_t i = 0; i < na && i < nb; ++i)
    if (a[i] != b[i]) return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
  return na < nb;
}

}  // namespace

int MS_RmField(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, "T")) return code;
  const int64_t* names = ZIADescAt(ctx, 0);
  const bool one = ZIAObjIsBinaryTag(names, ZIA_TAG_CHAR_ARRAY);
  int64_t count = 1;
  int64_t* first = nullptr;
  if (!one) {
    if (ZIA_GetCellArray(ctx, 0, nullptr, nullptr, &count, &first)) return ZIA_ERR_WRONG_TYPE;
    const int64_t* e = first;
    for (int64_t i = 0; i < count; ++i, e = ZIAElemNext(e))
      if (!ZIAObjIsBinaryTag(e, ZIA_TAG_CHAR_ARRAY)) return ZIA_ERR_WRONG_TYPE;
  }
  ZIA_RollObjectsN(ctx, 2, 1);  // the structure on top, where its payload may shrink
  int64_t* namePayload = ZIAPayloadAt(ctx, 1);
  int64_t* name = one ? nullptr : namePayload;
  if (!one) ZIA_GetCellArray(ctx, 1, nullptr, nullptr, nullptr, &name);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t* textPayload = one ? namePayload : ZIAElemPayload(name);
    if (const int64_t keyId = ZIANameKey(ctx, textPayload)) ZIACutFieldFromTop(ctx, keyId);
    if (!one) name = const_cast<int64_t*>(ZIAElemNext(name));
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_OrderFields(ZIAContext* ctx, int64_t nIn, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "t*")) return code;
  const int64_t sDepth = nIn - 1;
  int64_t n = 0;
  ZIA_GetList(ctx, sDepth, &n, nullptr);
  // The order is checked and, when numeric, read as doubles before anything is pushed.
  int64_t orderCount = n;
  if (nIn == 2) {
    const int64_t* order = ZIADescAt(ctx, 0);
    if (ZIAObjIsCollection(order)) {
      const int64_t kind = ZIAObjKindWord(order);
      if (kind != ZIA_COLL_STRUCT && kind != ZIA_COLL_LIST) return ZIA_ERR_WRONG_TYPE;
      ZIA_GetList(ctx, 0, &orderCount, nullptr);
    } else {
      if (!ZIAObjIsPlainMatrix(order) && !ZIAObjIsTypedArray(order)) return ZIA_ERR_WRONG_TYPE;
      if (ZIAObjIsBinaryTag(order, ZIA_TAG_CHAR_ARRAY)) return ZIA_ERR_WRONG_TYPE;
      if (int code = ZIA_NumToFloat(ctx, 0, false, nullptr)) return code;
      ZIA_GetArraySize(ctx, 0, nullptr, nullptr, &orderCount);
    }
    if (orderCount != n) return ZIA_ERR_BAD_SIZE;
  }
  // Field keys by position, in scratch room at the far end of the data stack, below which the positions
  // (the second output) are pushed.
  int64_t* keys = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, n, reinterpret_cast<void**>(&keys))) return code;
  if (ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 2 * n)) return ZIA_ERR_DATA_OVERFLOW;
  {
    const int64_t* f = ZIAPayloadAt(ctx, sDepth);
    for (int64_t i = 0; i < n; ++i, f = ZIAElemNext(f)) keys[i] = ZIAElemKeyId(f);
  }
  double* positions = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n, n > 0 ? 1 : 0, &positions, nullptr)) return code;
  const int64_t orderDepth = 1;  // with the positions on top
  auto positionOfKey = [&](int64_t keyId) -> int64_t {
    for (int64_t j = 0; j < n; ++j)
      if (keyId != 0 && keys[j] == keyId) return j;
    return -1;
  };
  int code = ZIA_OK;
  if (nIn == 1) {
    for (int64_t i = 0; i < n; ++i) {
      int64_t j = i;
      for (; j > 0 && ZIANameBefore(ctx, keys[i], keys[int64_t(ZIALoadDouble(positions + j - 1))]); --j)
        ZIAStoreDouble(positions + j, ZIALoadDouble(positions + j - 1));
      ZIAStoreDouble(positions + j, double(i));
    }
  } else {
    const int64_t* order = ZIADescAt(ctx, orderDepth);
    if (ZIAObjIsCollection(order)) {
      const bool byStruct = ZIAObjKindWord(order) == ZIA_COLL_STRUCT;
      const int64_t* e = ZIAPayloadAt(ctx, orderDepth);
      for (int64_t i = 0; i < n && !code; ++i, e = ZIAElemNext(e)) {
        int64_t keyId = 0;
        if (byStruct) {
          keyId = ZIAElemKeyId(e);
        } else if (!ZIAObjIsBinaryTag(e, ZIA_TAG_CHAR_ARRAY)) {
          code = ZIA_ERR_BAD_SIZE;
          break;
        } else {
          keyId = ZIANameKey(ctx, ZIAElemPayload(e));
        }
        const int64_t j = positionOfKey(keyId);
        if (j < 0) code = ZIA_ERR_BAD_ARG;
        ZIAStoreDouble(positions + i, double(j));
      }
    } else {
      double *re = nullptr, *im = nullptr;
      ZIA_GetDoubleArray(ctx, orderDepth, nullptr, nullptr, nullptr, &re, &im);
      for (int64_t i = 0; i < n && !code; ++i) {
        const double v = ZIALoadDouble(re + i);
        if (v != std::floor(v) || (im && ZIALoadDouble(im + i) != 0)) code = ZIA_ERR_NON_INT_ARG;
        else if (!(v >= 1 && v <= double(n))) code = ZIA_ERR_BAD_ARG;
        else ZIAStoreDouble(positions + i, v - 1);
      }
    }
    // Every field exactly once: a repeated position would lose a field.
    for (int64_t i = 0; i < n && !code; ++i) keys[i] = 0;
    for (int64_t i = 0; i < n && !code; ++i) {
      int64_t* seen = keys + int64_t(ZIALoadDouble(positions + i));
      if (*seen) code = ZIA_ERR_BAD_ARG;
      *seen = 1;
    }
  }
  if (code) return ZIA_RemoveObjects(ctx, 0, 1), code;
  // The new structure: the fields of s in the order of the positions, each with its key.
  const int64_t sWords = ZIAObjPayloadWords(ZIADescAt(ctx, sDepth + 1));
  int64_t* out = nullptr;
  if ((code = ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, sWords, ZIA_COLL_STRUCT, &out)))
    return ZIA_RemoveObjects(ctx, 0, 1), code;
  const int64_t* sFields = ZIAPayloadAt(ctx, sDepth + 2);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t* f = sFields;
    for (int64_t j = int64_t(ZIALoadDouble(positions + i)); j > 0; --j) f = ZIAElemNext(f);
    const int64_t nWords = ZIAElemNext(f) - f;
    std::memcpy(out, f, size_t(ZIAWordsToBytes(nWords)));
    out += nWords;
  }
  for (int64_t i = 0; i < n; ++i) ZIAStoreDouble(positions + i, ZIALoadDouble(positions + i) + 1);
  if (nOut >= 2) return ZIA_RemoveObjects(ctx, 2, nIn);
  ZIA_RemoveObjects(ctx, 1, 1);
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

// --- Binding ------------------------------------------------------------------------------------------------------

namespace {
using Args = const int64_t[ZIA_DISPATCH_MAX_ARGS];
int ZIARtStruct(ZIAContext* c, Args a) { return MS_Struct(c, a[0]); }
int ZIARtIsList(ZIAContext* c, Args a) { return MS_IsList(c, int(a[0])); }
int ZIARtIsStruct(ZIAContext* c, Args) { return MS_IsStruct(c); }
int ZIARtIsField(ZIAContext* c, Args) { return MS_IsField(c); }
int ZIARtGetField(ZIAContext* c, Args) { return MS_GetField(c); }
int ZIARtSetField(ZIAContext* c, Args) { return MS_SetField(c); }
int ZIARtFieldNames(ZIAContext* c, Args) { return MS_FieldNames(c); }
int ZIARtRmField(ZIAContext* c, Args) { return MS_RmField(c); }
int ZIARtNum2List(ZIAContext* c, Args a) { return MS_Num2List(c, a[0]); }
int ZIARtNum2Cell(ZIAContext* c, Args a) { return MS_Num2Cell(c, a[0]); }
int ZIARtList2Num(ZIAContext* c, Args) { return MS_List2Num(c); }
int ZIARtRepList(ZIAContext* c, Args) { return MS_RepList(c); }
int ZIARtJoin(ZIAContext* c, Args a) { return MS_join(c, a[0]); }
int ZIARtPrependToList(ZIAContext* c, Args a) { return MS_PrependToList(c, a[0]); }
int ZIARtStruct2Cell(ZIAContext* c, Args) { return MS_struct2cell(c); }
int ZIARtStructArray(ZIAContext* c, Args a) { return MS_StructArray(c, a[0]); }
int ZIARtCell2Struct(ZIAContext* c, Args a) { return MS_cell2struct(c, a[0]); }
int ZIARtOrderFields(ZIAContext* c, Args a) { return MS_OrderFields(c, a[0], a[1]); }
}  // namespace

void ZIABindStructRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_Struct, ZIARtStruct},
      {ZIA_RT_MS_IsList, ZIARtIsList},
      {ZIA_RT_MS_IsStruct, ZIARtIsStruct},
      {ZIA_RT_MS_IsField, ZIARtIsField},
      {ZIA_RT_MS_GetField, ZIARtGetField},
      {ZIA_RT_MS_SetField, ZIARtSetField},
      {ZIA_RT_MS_FieldNames, ZIARtFieldNames},
      {ZIA_RT_MS_RmField, ZIARtRmField},
      {ZIA_RT_MS_Num2List, ZIARtNum2List},
      {ZIA_RT_MS_Num2Cell, ZIARtNum2Cell},
      {ZIA_RT_MS_List2Num, ZIARtList2Num},
      {ZIA_RT_MS_RepList, ZIARtRepList},
      {ZIA_RT_MS_join, ZIARtJoin},
      {ZIA_RT_MS_PrependToList, ZIARtPrependToList},
      {ZIA_RT_MS_struct2cell, ZIARtStruct2Cell},
      {ZIA_RT_MS_StructArray, ZIARtStructArray},
      {ZIA_RT_MS_cell2struct, ZIARtCell2Struct},
      {ZIA_RT_MS_OrderFields, ZIARtOrderFields},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
