/*
 * Classes at run time: naming a value's class, finding the method a call means, building objects,
 * and the built-in routines that ask about or declare classes. An object is a collection whose
 * kind word is its class key, with its parents embedded as leading elements of its payload; method
 * search and the superclass list walk that leading run. Method search picks one dominant object
 * among the arguments, using precedence records that the inferiorto routine appends to the
 * function table and the code area. The MS_ routines take arguments from the descriptor stack,
 * where depth 0 is the last argument, and on success replace them with their result.
 * ZIAInstallClasses binds these routines to the interpreter.
 */
#include "compiler/zia_classes.h"

#include <cstring>

#include "compiler/zia_library.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_context.h"
#include "engine/zia_fntable.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_stored.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Names of the built-in class codes; ended by code 0.
struct ZIAClassName {
  int64_t code;
  const char* name;
};
// CollectionClassName and ZIAGetClass name most of these kinds directly; the table serves the
// non-negative kinds that the switch there leaves over.
constexpr ZIAClassName classnames[] = {
    {10, "double"}, {11, "char"},       {13, "list"},   {14, "struct"}, {15, "cell"}, {16, "structarray"},
    {17, "inline"}, {18, "funref"},     {19, "null"},   {20, "binary"}, {0, ""},
};

bool IsParentElement(const int64_t* e) { return ZIAIsParentElement(e); }

// An element type without a class name of its own is reported as "binary", so the result is never
// null.
const char* TypedArrayName(int64_t elementType) {
  const char* name = ZIAElementClassName(elementType);
  return name ? name : "binary";
}

// A null name gives length 0; callers test the pointer to tell "no name" from a name.
void SetName(const char* name, const char** outName, int64_t* outLength) {
  *outName = name;
  *outLength = name ? int64_t(std::strlen(name)) : 0;
}

// Class name of a collection's kind word (null when it has none).
void CollectionClassName(ZIAContext* ctx, int64_t kind, const char** outName, int64_t* outLength) {
  switch (kind) {
    case ZIA_COLL_LIST: return SetName("list", outName, outLength);
    case ZIA_COLL_STRUCT: return SetName("struct", outName, outLength);
    case ZIA_COLL_CELL_ARRAY: return SetName("cell", outName, outLength);
    case ZIA_COLL_STRUCT_ARRAY: return SetName("structarray", outName, outLength);
    default: break;
  }
  // A negative kind is the key id of a named class, so its name comes from the key table. If that
  // lookup fails, control reaches the reset at the end and the caller gets a null name.
  if (kind < 0) {
    if (ZIA_GetKeyName(ctx, kind, outName, outLength) == ZIA_OK) return;
  } else {
    for (const ZIAClassName& row : classnames)
      if (row.code == kind && row.code != 0) return SetName(row.name, outName, outLength);
  }
  SetName(nullptr, outName, outLength);
}

// Pushes a class name, a key name or any C string as a character string.
int PushName(ZIAContext* ctx, const char* name, int64_t length) { return ZIA_PushString(ctx, length, name); }

// Reads the string at depth into a key-sized buffer; *outLength is -1 when it is longer than a key.
int GetKeyText(ZIAContext* ctx, int64_t depth, char (&buffer)[ZIA_NAME_MAX + 1], int64_t* outLength) {
  // The buffer is wider than a key so that an overlong name can be reported as length -1 with
  // ZIA_OK, apart from a value that cannot be read as a string. The caller's buffer is left
  // unfilled in that case, so callers must look at the length before they use the text.
  char wide[256];
  int64_t length = 0;
  if (int code = ZIA_GetString(ctx, depth, wide, sizeof wide, &length)) return code;
  if (length > ZIA_NAME_MAX) {
    *outLength = -1;
    return ZIA_OK;
  }
  std::memcpy(buffer, wide, size_t(length));
  buffer[length] = 0;
  *outLength = length;
  return ZIA_OK;
}

}  // namespace

// Tests run from the general to the particular: references, voids, keys and private values are
// "binary", collections go by their kind word, anything else that is not binary is "double", and
// binary values go by their tag. The name can come back null, for a collection whose kind has no
// name.
void ZIAGetClass(ZIAContext* ctx, int64_t depth, const char** outName, int64_t* outLength) {
  const int64_t* d = ZIADescAt(ctx, depth);
  if (ZIAObjIsVarRef(d) || ZIAObjIsVoid(d) || ZIAObjIsKey(d) || ZIAObjIsPrivate(d))
    return SetName("binary", outName, outLength);
  if (ZIAObjIsCollection(d)) return CollectionClassName(ctx, ZIAObjKindWord(d), outName, outLength);
  if (!ZIAObjIsBinary(d)) return SetName("double", outName, outLength);
  const int64_t tag = ZIAObjKindWord(d);
  switch (tag) {
    case ZIA_TAG_LOGICAL_ARRAY: return SetName("logical", outName, outLength);
    case ZIA_TAG_CHAR_ARRAY: return SetName("char", outName, outLength);
    case ZIA_TAG_INLINE: return SetName("inline", outName, outLength);
    case ZIA_TAG_FUNCTION_REF: return SetName("funref", outName, outLength);
    case ZIA_TAG_NULL: return SetName("null", outName, outLength);
    case ZIA_TAG_TYPED_ARRAY:
      return SetName(TypedArrayName(ZIAArrElementType(ZIAPayloadAt(ctx, depth))), outName, outLength);
    default: break;
  }
  // Tags from here on belong to extension modules; a tag with a null or empty name falls through
  // to "binary".
  if (tag >= ZIA_TAG_FIRST_EXTENSION) {
    const char* name = ZIAGetBinaryTagName(ctx, tag);
    if (name && name[0]) return SetName(name, outName, outLength);
  }
  SetName("binary", outName, outLength);
}

namespace {

// Method of class classKey or of one of the parents embedded in the object at payload, depth first.
int64_t FindMethodInTree(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library, int64_t classKey,
                         const int64_t* payload, int64_t nWords, int64_t* outClassKey, int budget) {
  // The class itself is tried first, then its embedded parents in order, each with its own parents
  // before the next sibling. For class A with parents B and C, where B has parent D, the order is
  // A, B, D, C. The class key handed back is that of the class where the method was found, which
  // becomes the class of the method's frame.
  const char* className = nullptr;
  int64_t classLength = 0;
  // Only negative keys are named classes; a built-in kind has no methods to look up under its own
  // name.
  if (classKey < 0 && ZIA_GetKeyName(ctx, classKey, &className, &classLength) == ZIA_OK) {
    int64_t found = 0;
    const int64_t index = ZIAGetFunctionIndex(ctx, name, nameLength, className, classLength, library, true, &found);
    if (index >= 0) {
      *outClassKey = classKey;
      return index;
    }
  }
  // The budget bounds the nesting: starting from 32, the object and 32 levels of parents below it
  // are searched, and the deepest level is not descended further.
  if (budget <= 0) return -1;
  // Parents form a leading run of the payload, so the first element that is not a parent ends the
  // walk.
  for (const int64_t* e = payload; e < payload + nWords && IsParentElement(e); e = ZIAElemNext(e)) {
    const int64_t index = FindMethodInTree(ctx, name, nameLength, library, ZIAObjKindWord(e), ZIAElemPayload(e),
                                           ZIAObjPayloadWords(e), outClassKey, budget - 1);
    if (index >= 0) return index;
  }
  return -1;
}

}  // namespace

namespace {

// True when a precedence entry of declaringClass with the given flag (1 superiorto, 0 inferiorto) lists `listed`.
bool PrecedenceLists(ZIAContext* ctx, int64_t declaringClass, int64_t superior, int64_t listed) {
  // Precedence records share the function table with functions. In such an entry the attributes
  // hold the declaring class, the qualifier holds the flag, and the position leads to the list in
  // the code area.
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry e = *ZIAFnEntry(ctx, i);
    if (e.kindOrName != ZIA_FN_KIND_PRECEDENCE || e.attributes != declaringClass || e.qualifier != superior) continue;
    // The list is made of 16-bit units: the number of classes, then that many class keys, as
    // MS_inferiorto writes them.
    const int16_t* list = reinterpret_cast<const int16_t*>(ZIACodeArea(ctx) + e.position);
    for (int64_t k = 1; k <= list[0]; ++k)
      if (list[k] == listed) return true;
  }
  return false;
}

// The element of the object argument at depth (through a reference), or null when it is no object.
const int64_t* ObjectArgument(ZIAContext* ctx, int64_t depth, const int64_t** outPayload) {
  // On a null result *outPayload is not written, so a caller must test the returned element first.
  const int64_t* d = ZIADescAt(ctx, depth);
  const int64_t* payload = nullptr;
  if (ZIAObjIsVarRef(d)) {
    // A reference to an undefined variable (about to be assigned) designates no element.
    const ZIAVarRef r = ZIALoadVarRef(ZIAPayloadAt(ctx, depth));
    if (r.root <= 0) return nullptr;
    d = ZIAVarRefElement(ctx, r);
    payload = ZIAElemPayload(d);
  } else if (ZIAObjIsClassObject(d)) {
    payload = ZIAPayloadAt(ctx, depth);  // found only for objects: it costs a walk over the ones above
  }
  // Tested after the reference is followed, since a reference may lead to a value that is no
  // object.
  if (!ZIAObjIsClassObject(d)) return nullptr;
  *outPayload = payload;
  return d;
}

}  // namespace

int64_t ZIAFindMethodForArgs(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library, int64_t nIn,
                             int64_t* outClassKey) {
  *outClassKey = 0;
  // The first object argument dominates unless a later one's class is declared superior to it (or the
  // dominant class declared itself inferior to the later one).
  const int64_t* dominant = nullptr;
  const int64_t* dominantPayload = nullptr;
  // The first argument lies deepest, so counting the depth down visits the arguments in call
  // order: with nIn 3 the depths are 2, 1, 0.
  for (int64_t depth = nIn - 1; depth >= 0; --depth) {
    const int64_t* payload = nullptr;
    const int64_t* d = ObjectArgument(ctx, depth, &payload);
    if (!d) continue;
    if (!dominant) {
      dominant = d, dominantPayload = payload;
      continue;
    }
    const int64_t c = ZIAObjKindWord(d), dc = ZIAObjKindWord(dominant);
    // A later object is compared with the current dominant one alone, so precedence is not
    // transitive. If B and C are both declared superior to A but nothing relates B and C, the
    // arguments A, B, C give B. Without a declaration the earlier object stays.
    if (c != dc && (PrecedenceLists(ctx, c, 1, dc) || PrecedenceLists(ctx, dc, 0, c)))
      dominant = d, dominantPayload = payload;
  }
  // Without an object no method applies; ZIAWhichFunction then goes on to plain functions.
  if (!dominant) return -1;
  // The search covers the dominant object's class and parents; methods of the other objects are
  // not tried.
  return FindMethodInTree(ctx, name, nameLength, library, ZIAObjKindWord(dominant), dominantPayload,
                          ZIAObjPayloadWords(dominant), outClassKey, 32);
}

// Records that the class of the running method is superior (superior true) or inferior to the
// named classes. The names are removed on success and stay on the stack on an error.
int MS_inferiorto(ZIAContext* ctx, bool superior, int64_t nIn) {
  // The declaring class is read from the current frame, so a call from outside a method, where the
  // class key is 0, is refused.
  const int64_t classKey = ctx->currentFrame < 0 ? 0 : (ZIADescStack(ctx) + ctx->currentFrame)[ZIA_FR_CLASS_KEY];
  if (classKey == 0) return ZIA_ERR_NOT_IN_METHOD;
  if (nIn <= 0) return ZIA_OK;
  constexpr int64_t kMaxClasses = 64;
  if (nIn > kMaxClasses) return ZIA_ERR_BAD_ARG;
  for (int64_t depth = 0; depth < nIn; ++depth) {
    const int64_t* d = ZIADescAt(ctx, depth);
    if (ZIAObjIsClassObject(d)) return ZIA_ERR_WRONG_ARG_TYPE;
  }
  // One unit more than the class limit, for the count in front.
  int16_t list[kMaxClasses + 1];
  list[0] = int16_t(nIn);
  for (int64_t k = 0; k < nIn; ++k) {
    char name[ZIA_NAME_MAX + 1];
    int64_t length = 0, key = 0;
    // Names are read in argument order: with nIn 2, k = 0 reads depth 1 and k = 1 reads depth 0.
    if (int code = GetKeyText(ctx, nIn - 1 - k, name, &length)) return code;
    // A negative length means a name longer than a key, zero an empty name; they give different
    // errors.
    if (length <= 0) return length < 0 ? ZIA_ERR_BAD_KEY : ZIA_ERR_BAD_ARG;
    if (int code = ZIA_AddKey(ctx, name, length, ZIA_NAME_MAX, &key)) return code;
    // Keys are stored in 16 bits and compared as such by PrecedenceLists; a key below that range
    // would be cut to the number of another key.
    if (key < INT16_MIN) return ZIA_ERR_BAD_KEY;
    list[k + 1] = int16_t(key);
  }
  // A repeated declaration (the method body runs at every call) adds nothing.
  for (int64_t i = 0; i < ctx->fnTableUsed; ++i) {
    const ZIAFunctionEntry e = *ZIAFnEntry(ctx, i);
    if (e.kindOrName != ZIA_FN_KIND_PRECEDENCE || e.attributes != classKey) continue;
    const int16_t* old = reinterpret_cast<const int16_t*>(ZIACodeArea(ctx) + e.position);
    if (std::memcmp(old, list, size_t(2 * (nIn + 1))) == 0) return ZIA_RemoveObjects(ctx, 0, nIn);
  }
  // Room in the table and in the code area is secured before the list is written, so running short
  // of either leaves no partial record.
  if (ctx->fnTableUsed >= ctx->fnTableCapacity && ZIAIncreaseUFTMaxEntries(ctx) != ZIA_OK)
    return ZIA_ERR_TOO_MANY_FUNCTIONS;
  if (ZIACodeFreeUnits(ctx) < nIn + 1) return ZIA_ERR_CODE_OVERFLOW;
  const int64_t position = ctx->codeUsed;
  std::memcpy(ZIACodeArea(ctx) + position, list, size_t(2 * (nIn + 1)));
  ctx->codeUsed += nIn + 1;
  if (int code = ZIAAppendFunctionEntry(ctx, {ZIA_FN_KIND_PRECEDENCE, classKey, position, superior ? 1 : 0}, false,
                                        nullptr)) {
    // The list was already counted as used code; a failed append gives its units back.
    ctx->codeUsed = position;
    return code;
  }
  return ZIA_RemoveObjects(ctx, 0, nIn);
}

// With one argument this gives the class name of the value; with more it builds an object.
int MS_class(ZIAContext* ctx, int64_t nIn) {
  if (nIn < 1) return ZIA_ERR_INCORRECT_NARGIN;
  if (nIn == 1) {
    const char* name = nullptr;
    int64_t length = 0;
    ZIAGetClass(ctx, 0, &name, &length);
    // Stands in for the null name of a collection kind that has none, so the query still yields a
    // string.
    if (!name) name = "???", length = 3;
    if (int code = PushName(ctx, name, length)) return code;
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  // class(c, name, parents...): any collection becomes an object (an object is re-classed). Elements of a list,
  // a cell array (its dimensions element included) or a structure array carry no field key: no field name
  // reaches them.
  const int64_t* d = ZIADescAt(ctx, nIn - 1);
  // The value to be classed is the first argument and so the deepest. With nIn 4 it is at depth 3,
  // the class name at depth 2 and the two parents at depths 1 and 0.
  if (!ZIAObjIsCollection(d) || ZIAObjKindWord(d) == ZIA_COLL_SEQUENCE) return ZIA_ERR_WRONG_ARG_TYPE;
  for (int64_t depth = nIn - 3; depth >= 0; --depth) {
    const int64_t* p = ZIADescAt(ctx, depth);
    if (!ZIAObjIsClassObject(p)) return ZIA_ERR_NON_OBJECT_ARG;
  }
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0;
  if (int code = GetKeyText(ctx, nIn - 2, name, &length)) return code;
  if (length < 0) return ZIA_ERR_BAD_KEY;
  int64_t classKey = 0;
  // An empty name leaves the class key 0, and the result then keeps the value's present kind, with
  // the parents added.
  if (length > 0)
    if (int code = ZIA_AddKey(ctx, name, length, ZIA_NAME_MAX, &classKey)) return code;
  // Every parent class must be new to the object; the structure's fields count as names too.
  const int64_t nParents = nIn - 2;
  int64_t extraWords = 0;
  for (int64_t depth = 0; depth < nParents; ++depth) {
    const int64_t* p = ZIADescAt(ctx, depth);
    const int64_t parentKey = ZIAObjKindWord(p);
    const int64_t* payload = ZIAPayloadAt(ctx, nIn - 1);
    const int64_t* payloadEnd = payload + ZIAObjPayloadWords(ZIADescAt(ctx, nIn - 1));
    // An embedded parent is keyed by its class key, so this comparison catches both a field with
    // the parent's name and a parent the value already holds.
    for (const int64_t* e = payload; e < payloadEnd; e = ZIAElemNext(e))
      if (ZIAElemKeyId(e) == parentKey) return ZIA_ERR_UNDEF_FIELD;
    // The same parent given twice is caught here, as neither copy is in the value yet.
    for (int64_t other = depth + 1; other < nParents; ++other)
      if (ZIAObjKindWord(ZIADescAt(ctx, other)) == parentKey) return ZIA_ERR_UNDEF_FIELD;
    // An embedded parent takes an element header besides its payload.
    extraWords += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(p);
  }
  // The new object is built on top: header words of the parents (argument order), then the fields.
  const int64_t* s = ZIADescAt(ctx, nIn - 1);
  // The size and kind are taken before the reservation, which puts a new object on top and shifts
  // the depths of the inputs by one.
  const int64_t fieldWords = ZIAObjPayloadWords(s);
  const int64_t kind = classKey != 0 ? classKey : ZIAObjKindWord(s);
  int64_t* out = nullptr;
  if (int code = ZIAReserveObject(ctx, ZIAObjFlags(s), fieldWords + extraWords, kind, &out)) return code;
  // For class(c, name, p, q) the stack from the top is now the new object, q, p, name, c. The loop
  // takes depth 2 (p), then depth 1 (q), which is argument order, and the fields come from depth
  // 4, which is nIn.
  for (int64_t depth = nParents; depth >= 1; --depth) {  // the object now sits one deeper
    const int64_t* p = ZIADescAt(ctx, depth);
    ZIASetObj(out, ZIAObjFlags(p), ZIAObjPayloadWords(p), ZIAObjKindWord(p));
    // The element's key is its own class key; the check for repeated parents above relies on this.
    ZIASetElemKeyId(out, ZIAObjKindWord(p));
    std::memcpy(ZIAElemPayload(out), ZIAPayloadAt(ctx, depth), size_t(ZIAWordsToBytes(ZIAObjPayloadWords(p))));
    out += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(p);
  }
  // Fields go after the parents because method search and superclasses stop at the first element
  // that is no parent. Parents the value already had lead its payload, so they continue the run.
  if (fieldWords > 0) std::memcpy(out, ZIAPayloadAt(ctx, nIn), size_t(ZIAWordsToBytes(fieldWords)));
  // The inputs are dropped last, since the parents and fields were copied out of them.
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int MS_isobject(ZIAContext* ctx) {
  const int64_t* d = ZIADescAt(ctx, 0);
  // The answer is taken before the push, after which depth 0 is the result and the argument is at
  // depth 1.
  const bool object = ZIAObjIsClassObject(d);
  if (int code = ZIA_PushBoolean(ctx, object)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_isnull(ZIAContext* ctx) {
  const bool null = ZIAObjIsBinaryTag(ZIADescAt(ctx, 0), ZIA_TAG_NULL);
  if (int code = ZIA_PushBoolean(ctx, null)) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// The class name is on top and the value below it. An object is judged by its class and parents;
// for other values a few names stand for groups of classes, and any other name must equal the one
// ZIAGetClass gives.
int MS_isa(ZIAContext* ctx) {
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0;
  if (int code = GetKeyText(ctx, 0, name, &length)) return code;
  bool truth = false;
  const int64_t* d = ZIADescAt(ctx, 1);
  if (length == 0) {
    truth = false;
  } else if (ZIAObjIsClassObject(d)) {
    // The key is looked up, not added, so asking about an unknown name leaves the key table as it
    // was; such a name answers false.
    const int64_t key = length > 0 ? ZIA_FindKey(ctx, name, length) : 0;
    int64_t offset = 0, words = 0;
    truth = key != 0 && ZIAFindObjectParent(ctx, ZIAPayloadAt(ctx, 1), ZIAObjPayloadWords(d), ZIAObjKindWord(d), key,
                                            &offset, &words) == ZIA_OK;
  } else if (length < 0) {
    // Decided before the string comparisons, because the name buffer is not filled for an overlong
    // name.
    truth = false;
  } else if (std::strcmp(name, "numeric") == 0) {
    truth = ZIAObjIsPlainMatrix(d) || ZIAObjIsBinaryTag(d, ZIA_TAG_TYPED_ARRAY);
  } else if (std::strcmp(name, "integer") == 0) {
    int64_t nDims = 0, dims[16], count = 0, width = 0;
    bool isUnsigned = false;
    void* data = nullptr;
    // The question is whether the value can be read as an integer array; the data obtained is not
    // used.
    truth = ZIA_GetIntArray(ctx, 1, &nDims, dims, &count, &width, &isUnsigned, &data) == ZIA_OK;
  } else if (std::strcmp(name, "float") == 0) {
    int64_t nDims = 0, dims[16], count = 0;
    double *re = nullptr, *im = nullptr;
    float *fre = nullptr, *fim = nullptr;
    // Either floating-point width will do, so a value that can be read as a double or as a single
    // array counts.
    truth = ZIA_GetDoubleArray(ctx, 1, &nDims, dims, &count, &re, &im) == ZIA_OK ||
            ZIA_GetSingleArray(ctx, 1, &nDims, dims, &count, &fre, &fim) == ZIA_OK;
  } else if (std::strcmp(name, "cell") == 0) {
    // A list counts as a cell here although ZIAGetClass names it "list", so both isa(x, "cell")
    // and isa(x, "list") hold for a list.
    truth = ZIAObjIsCollection(d) && (ZIAObjKindWord(d) == ZIA_COLL_LIST || ZIAObjKindWord(d) == ZIA_COLL_CELL_ARRAY);
  } else {
    const char* cls = nullptr;
    int64_t clsLength = 0;
    ZIAGetClass(ctx, 1, &cls, &clsLength);
    truth = cls && clsLength == length && std::memcmp(cls, name, size_t(length)) == 0;
  }
  if (int code = ZIA_PushBoolean(ctx, truth)) return code;
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// Lists the direct parents in payload order; parents of parents are not included.
int MS_superclasses(ZIAContext* ctx) {
  const int64_t* d = ZIADescAt(ctx, 0);
  if (!ZIAObjIsClassObject(d)) return ZIA_ERR_WRONG_ARG_TYPE;
  // Names are pushed above the object, then gathered into a list; the payload is re-read after each push.
  int64_t n = 0, position = 0;
  const int64_t words = ZIAObjPayloadWords(d);
  while (position < words) {
    // After n pushed names the object is at depth n, and the offset in words finds the place again
    // in its payload.
    const int64_t* e = ZIAPayloadAt(ctx, n) + position;
    if (!IsParentElement(e)) break;
    const char* name = nullptr;
    int64_t length = 0;
    // The next offset must be computed before the push below, while e and depth n still refer to
    // the object.
    position = ZIAElemNext(e) - ZIAPayloadAt(ctx, n);
    CollectionClassName(ctx, ZIAObjKindWord(e), &name, &length);
    // A parent without a name contributes an empty array, so the list keeps one item for each
    // parent.
    int code = name ? PushName(ctx, name, length) : ZIA_PushEmptyArray(ctx);
    if (code) {
      // Drops the names pushed so far, leaving the object as the caller gave it.
      ZIA_RemoveObjects(ctx, 0, n);
      return code;
    }
    ++n;
  }
  if (int code = ZIA_MakeList(ctx, n, false, nullptr, 0)) {
    ZIA_RemoveObjects(ctx, 0, n);
    return code;
  }
  // The list has replaced the n names, so the object is now at depth 1.
  return ZIA_RemoveObjects(ctx, 1, 1);
}

// With nOut 1 the method names are returned as a list; otherwise they are printed, one to a line,
// and a negative nOut also leaves a void value as the result.
int MS_methods(ZIAContext* ctx, int64_t nOut) {
  char name[ZIA_NAME_MAX + 1];
  int64_t length = 0;
  if (int code = GetKeyText(ctx, 0, name, &length)) return code;
  // The text is already copied to the buffer, so the argument can go first and the results start
  // on a clear stack.
  ZIA_RemoveObjects(ctx, 0, 1);
  const int64_t classKey = length > 0 ? ZIA_FindKey(ctx, name, length) : 0;
  // Reached for a name that is no key at all. A name that is a key but has no methods goes through
  // the table scan instead, and gives a list without names or prints nothing.
  if (classKey == 0) {
    if (nOut == 1) return ZIA_PushEmptyList(ctx);
    // The prefix takes 20 characters, so the 32 extra leave room for it beside the longest key.
    char text[ZIA_NAME_MAX + 32];
    const char* prefix = "No method for class ";
    const int64_t prefixLength = int64_t(std::strlen(prefix));
    std::memcpy(text, prefix, size_t(prefixLength));
    // An overlong name left the buffer unfilled, so the message is printed without it.
    const int64_t nameLength = length < 0 ? 0 : length;
    std::memcpy(text + prefixLength, name, size_t(nameLength));
    if (int code = ZIA_Write(ctx, ZIA_FD_STDOUT, text, prefixLength + nameLength)) return code;
    if (int code = ZIA_WriteEol(ctx, ZIA_FD_STDOUT)) return code;
    return nOut < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
  }
  int64_t n = 0;
  // Output is buffered while the names are printed one by one; the matching call after the loop
  // also runs when the loop ends on an error.
  if (nOut < 1) ZIA_IOControlBuffering(ctx, ZIA_FD_STDOUT, 1);
  int code = ZIA_OK;
  for (int64_t i = 0; i < ctx->fnTableUsed && code == ZIA_OK; ++i) {
    const ZIAFunctionEntry e = *ZIAFnEntry(ctx, i);
    // The class must match exactly, so methods inherited from parents are not listed.
    if (!ZIAFnIsUserFunction(e) || ZIAFnClassKey(e) != classKey) continue;
    // Private methods show up while ignorePrivate is on.
    if (ZIAFnIsPrivate(e) && !ctx->ignorePrivate) continue;
    const char* chars = nullptr;
    int64_t nChars = 0;
    if ((code = ZIA_GetKeyName(ctx, ZIAFnNameKey(e), &chars, &nChars))) break;
    if (nOut == 1) {
      // n counts the names on the stack, which the list or the clean-up on failure takes off
      // again; it stays 0 when printing.
      if ((code = PushName(ctx, chars, nChars)) == ZIA_OK) ++n;
    } else if ((code = ZIA_Write(ctx, ZIA_FD_STDOUT, chars, nChars)) == ZIA_OK) {
      code = ZIA_WriteEol(ctx, ZIA_FD_STDOUT);
    }
  }
  if (nOut < 1) ZIA_IOControlBuffering(ctx, ZIA_FD_STDOUT, 0);
  if (code == ZIA_OK && nOut == 1) code = ZIA_MakeList(ctx, n, false, nullptr, 0);
  if (code) {
    ZIA_RemoveObjects(ctx, 0, n);
    return code;
  }
  return nOut < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
}

namespace {

using Args = const int64_t*;
// These adapters give the routines the one signature the binding table takes; the instruction's
// operands arrive in a.
int RtClass(ZIAContext* c, Args a) { return MS_class(c, a[0]); }
int RtIsObject(ZIAContext* c, Args) { return MS_isobject(c); }
int RtIsNull(ZIAContext* c, Args) { return MS_isnull(c); }
int RtIsA(ZIAContext* c, Args) { return MS_isa(c); }
int RtSuperclasses(ZIAContext* c, Args) { return MS_superclasses(c); }
int RtMethods(ZIAContext* c, Args a) { return MS_methods(c, a[0]); }
// The first operand tells superiorto (non-zero) from inferiorto, the second is the number of class
// names.
int RtInferiorTo(ZIAContext* c, Args a) { return MS_inferiorto(c, a[0] != 0, a[1]); }

}  // namespace

// Called from ZIAInstallCalls when the call services are bound.
void ZIAInstallClasses() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_Class, RtClass},
      {ZIA_RT_MS_IsObject, RtIsObject},
      {ZIA_RT_MS_IsNull, RtIsNull},
      {ZIA_RT_MS_IsA, RtIsA},
      {ZIA_RT_MS_Superclasses, RtSuperclasses},
      {ZIA_RT_MS_Methods, RtMethods},
      {ZIA_RT_MS_InferiorTo, RtInferiorTo},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
