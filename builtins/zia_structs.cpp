// Structures built from name, value pairs, the collection tests and the field queries.
#include "builtins/zia_structs.h"
#include <algorithm>
#include <cstring>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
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

int MS_IsList(ZIAContext* ctx, int selector) {
  const bool truth = ZIAIsCollectionKind(ctx, 0, ZIA_COLL_LIST) ||
                     (selector == 1 && ZIAIsCollectionKind(ctx, 0, ZIA_COLL_CELL_ARRAY));
  return ZIAReplaceByTruth(ctx, truth);
}

int MS_IsStruct(ZIAContext* ctx) { return ZIAReplaceByTruth(ctx, ZIA_IsStruct(ctx, 0)); }

int MS_IsField(ZIAContext* ctx) {
  if (int code = ZIA_CheckArgTypes(ctx, 2, "tS")) return code;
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
  const int64_t* v = ZIADescAt(ctx, 0);
  const int64_t vFlags = ZIAObjFlags(v), vWords = ZIAObjPayloadWords(v), vKind = ZIAObjKindWord(v);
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
  // [fields before | header | old value | fields after | name | value] -> [.. | header | value | fields after]:
  // two rotations in place, so the value never needs room of its own. The parents enclosing the field grow
  // or shrink with it.
  const int64_t oldWords = ZIAObjPayloadWords(field);
  ZIAResizeEnclosingParents(s, field, vWords - oldWords);
  int64_t* old = ZIAElemPayload(field);
  int64_t* end = s + sWords + nameWords + vWords;
  const int64_t afterWords = sWords - (old - s) - oldWords;
  std::rotate(old, end - vWords, end);
  std::rotate(old + vWords, old + vWords + oldWords, old + vWords + oldWords + afterWords);
  ZIASetObj(field, vFlags, vWords, vKind);
  const int64_t newWords = sWords - oldWords + vWords;
  ctx->descUsed -= 2 * ZIA_DESC_WORDS;
  ZIADescAt(ctx, 0)[ZIA_OBJ_SIZE] = newWords;
  ctx->dataUsed = (s - ZIADataStack(ctx)) + newWords;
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
}  // namespace

void ZIABindStructRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_Struct, ZIARtStruct},     {ZIA_RT_MS_IsList, ZIARtIsList},     {ZIA_RT_MS_IsStruct, ZIARtIsStruct},
      {ZIA_RT_MS_IsField, ZIARtIsField},   {ZIA_RT_MS_GetField, ZIARtGetField}, {ZIA_RT_MS_SetField, ZIARtSetField},
      {ZIA_RT_MS_FieldNames, ZIARtFieldNames},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
