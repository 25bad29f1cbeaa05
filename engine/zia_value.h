// Values on the two stacks: a 3-word descriptor on the descriptor stack and a payload of whole words on the
// data stack. The word layout of descriptors, element headers and array headers is known here and nowhere
// else: every other file goes through the accessors below.
#pragma once
#include <cassert>
#include "engine/zia_context.h"

// --- Formats ----------------------------------------------------------------------------------------------

// Kind flags: the first descriptor word. Only the low seven bits are the kind; the for-loop keeps its pass
// count above them (ZIA_PASS_COUNT_STEP per pass).
constexpr int64_t ZIA_KIND_COMPLEX = 1;      // plain double matrices only
constexpr int64_t ZIA_KIND_BINARY = 2;       // kind word is a ZIABinaryTag
constexpr int64_t ZIA_KIND_COLLECTION = 4;   // kind word is a ZIACollectionKind
constexpr int64_t ZIA_KIND_VARREF = 8;
constexpr int64_t ZIA_KIND_VOID = 16;
constexpr int64_t ZIA_KIND_KEY = 32;         // kind word is a key id
constexpr int64_t ZIA_KIND_PRIVATE = 64;     // kind word is an opaque word
constexpr int64_t ZIA_KIND_MASK = 127;
constexpr int64_t ZIA_PASS_COUNT_STEP = 128;

// Kind word of binary objects.
enum ZIABinaryTag : int64_t {
  ZIA_TAG_CODE = 1,           // compiled command-line, eval or sandbox code
  ZIA_TAG_NULL = 2,
  ZIA_TAG_INLINE = 3,
  ZIA_TAG_FUNCTION_REF = 4,
  ZIA_TAG_TYPED_ARRAY = 5,
  ZIA_TAG_CHAR_ARRAY = 6,
  ZIA_TAG_LOGICAL_ARRAY = 7,
  ZIA_TAG_METHOD_REF = 8,
  ZIA_TAG_FIRST_EXTENSION = 9,  // 9 + 128 * module + |class id|
};

// Element type of a typed array (first word of its ZIAArrayHeader).
enum ZIAElementType : int64_t {
  ZIA_ELEM_INT8 = 1,
  ZIA_ELEM_INT16 = 2,
  ZIA_ELEM_INT32 = 4,
  ZIA_ELEM_INT64 = 8,
  ZIA_ELEM_UNSIGNED = 128,  // added to an integer width
  ZIA_ELEM_UINT8 = 129,
  ZIA_ELEM_UINT16 = 130,
  ZIA_ELEM_UINT32 = 132,
  ZIA_ELEM_UINT64 = 136,
  ZIA_ELEM_DOUBLE = 64,            // three or more dimensions only
  ZIA_ELEM_COMPLEX_DOUBLE = 65,    // three or more dimensions only
  ZIA_ELEM_SINGLE = 66,
  ZIA_ELEM_COMPLEX_SINGLE = 67,
};

// Class name of an element type ("double", "single", "int8" ... "uint64"); nullptr for any other word.
inline const char* ZIAElementClassName(int64_t elementType) {
  switch (elementType) {
    case ZIA_ELEM_INT8: return "int8";
    case ZIA_ELEM_INT16: return "int16";
    case ZIA_ELEM_INT32: return "int32";
    case ZIA_ELEM_INT64: return "int64";
    case ZIA_ELEM_UINT8: return "uint8";
    case ZIA_ELEM_UINT16: return "uint16";
    case ZIA_ELEM_UINT32: return "uint32";
    case ZIA_ELEM_UINT64: return "uint64";
    case ZIA_ELEM_DOUBLE: case ZIA_ELEM_COMPLEX_DOUBLE: return "double";
    case ZIA_ELEM_SINGLE: case ZIA_ELEM_COMPLEX_SINGLE: return "single";
    default: return nullptr;
  }
}

// Kind word of collections; negative values are key ids of user class names.
enum ZIACollectionKind : int64_t {
  ZIA_COLL_LIST = 0,
  ZIA_COLL_STRUCT = 1,
  ZIA_COLL_CELL_ARRAY = 2,        // element 0 is the size vector
  ZIA_COLL_STRUCT_ARRAY = 3,      // element 0 is the size vector, then the field count
  ZIA_COLL_SEQUENCE = 4,          // several values of one expression, laid out like a list
  ZIA_COLL_FIRST_BUILTIN_CLASS = 5,
};

// The descriptor. Stacks hold these as raw words; the struct pins the format.
struct ZIAStackObject {
  int64_t kindFlags;
  int64_t payloadWords;
  int64_t kindWord;
};
static_assert(sizeof(ZIAStackObject) == 24);
static_assert(offsetof(ZIAStackObject, payloadWords) == 8 && offsetof(ZIAStackObject, kindWord) == 16);

// Header before each element of a collection payload and before a serialized value: the element's
// descriptor words, then the key id of its name (0 when unnamed).
struct ZIAElementHeader {
  int64_t kindFlags;
  int64_t payloadWords;
  int64_t kindWord;
  int64_t keyId;
};
static_assert(sizeof(ZIAElementHeader) == 32);
static_assert(offsetof(ZIAElementHeader, kindWord) == offsetof(ZIAStackObject, kindWord));
static_assert(offsetof(ZIAElementHeader, keyId) == 24);

// Start of the payload of binary tags 5, 6 and 7; nDims (>= 2) dimension words follow, then the elements.
struct ZIAArrayHeader {
  int64_t elementType;
  int64_t nDims;
};
static_assert(sizeof(ZIAArrayHeader) == 16 && offsetof(ZIAArrayHeader, nDims) == 8);

constexpr int64_t ZIA_DESC_WORDS = 3;
constexpr int64_t ZIA_ELEMENT_HEADER_WORDS = 4;
constexpr int64_t ZIA_ARRAY_HEADER_WORDS = 2;  // without the dimension words

// Word offsets inside a descriptor, an element header and an array header.
constexpr int64_t ZIA_OBJ_FLAGS = offsetof(ZIAStackObject, kindFlags) / 8;
constexpr int64_t ZIA_OBJ_SIZE = offsetof(ZIAStackObject, payloadWords) / 8;
constexpr int64_t ZIA_OBJ_KIND = offsetof(ZIAStackObject, kindWord) / 8;
constexpr int64_t ZIA_ELEM_KEY = offsetof(ZIAElementHeader, keyId) / 8;
constexpr int64_t ZIA_ARR_TYPE = offsetof(ZIAArrayHeader, elementType) / 8;
constexpr int64_t ZIA_ARR_NDIMS = offsetof(ZIAArrayHeader, nDims) / 8;

// --- Descriptors ------------------------------------------------------------------------------------------
// These take a pointer to a descriptor or to an element header (same first three words).

inline int64_t ZIAObjFlags(const int64_t* obj) { return obj[ZIA_OBJ_FLAGS]; }
inline int64_t ZIAObjKind(const int64_t* obj) { return obj[ZIA_OBJ_FLAGS] & ZIA_KIND_MASK; }
inline int64_t ZIAObjPayloadWords(const int64_t* obj) { return obj[ZIA_OBJ_SIZE]; }
inline int64_t ZIAObjKindWord(const int64_t* obj) { return obj[ZIA_OBJ_KIND]; }
inline void ZIASetObj(int64_t* obj, int64_t kindFlags, int64_t payloadWords, int64_t kindWord) {
  obj[ZIA_OBJ_FLAGS] = kindFlags;
  obj[ZIA_OBJ_SIZE] = payloadWords;
  obj[ZIA_OBJ_KIND] = kindWord;
}
inline void ZIASetObjKindWord(int64_t* obj, int64_t kindWord) { obj[ZIA_OBJ_KIND] = kindWord; }
inline int64_t ZIAElemKeyId(const int64_t* header) { return header[ZIA_ELEM_KEY]; }
inline void ZIASetElemKeyId(int64_t* header, int64_t keyId) { header[ZIA_ELEM_KEY] = keyId; }
// An element's payload follows its header; the next header follows the payload.
inline int64_t* ZIAElemPayload(int64_t* header) { return header + ZIA_ELEMENT_HEADER_WORDS; }
inline const int64_t* ZIAElemPayload(const int64_t* header) { return header + ZIA_ELEMENT_HEADER_WORDS; }
inline const int64_t* ZIAElemNext(const int64_t* header) {
  return header + ZIA_ELEMENT_HEADER_WORDS + header[ZIA_OBJ_SIZE];
}
// The first element from `first` up to `end` whose key is keyId; null for key 0 or none.
inline const int64_t* ZIAFindElementWithKey(const int64_t* first, const int64_t* end, int64_t keyId) {
  for (const int64_t* e = first; keyId != 0 && e < end; e = ZIAElemNext(e))
    if (ZIAElemKeyId(e) == keyId) return e;
  return nullptr;
}

// Kind tests on the low seven bits; a key object is the whole first word 32.
inline bool ZIAObjIsPlainMatrix(const int64_t* obj) { return (ZIAObjKind(obj) & ~ZIA_KIND_COMPLEX) == 0; }
inline bool ZIAObjIsComplex(const int64_t* obj) { return ZIAObjKind(obj) == ZIA_KIND_COMPLEX; }
inline bool ZIAObjIsBinary(const int64_t* obj) { return (obj[ZIA_OBJ_FLAGS] & ZIA_KIND_BINARY) != 0; }
inline bool ZIAObjIsBinaryTag(const int64_t* obj, int64_t tag) {
  return ZIAObjIsBinary(obj) && obj[ZIA_OBJ_KIND] == tag;
}
inline bool ZIAObjIsTypedArray(const int64_t* obj) {  // binary tags 5, 6, 7: payload starts with a ZIAArrayHeader
  return ZIAObjIsBinary(obj) && obj[ZIA_OBJ_KIND] >= ZIA_TAG_TYPED_ARRAY && obj[ZIA_OBJ_KIND] <= ZIA_TAG_LOGICAL_ARRAY;
}
inline bool ZIAObjIsCollection(const int64_t* obj) { return (obj[ZIA_OBJ_FLAGS] & ZIA_KIND_COLLECTION) != 0; }
// A class object: a collection whose kind word, read unsigned, is above the collection kinds.
inline bool ZIAObjIsClassObject(const int64_t* obj) {
  return ZIAObjIsCollection(obj) && uint64_t(obj[ZIA_OBJ_KIND]) >= uint64_t(ZIA_COLL_FIRST_BUILTIN_CLASS);
}
// Data of an extension type: binary tag 9 + 128 * module + |class id|.
inline bool ZIAObjIsExtensionData(const int64_t* obj) {
  return ZIAObjIsBinary(obj) && obj[ZIA_OBJ_KIND] >= ZIA_TAG_FIRST_EXTENSION;
}
inline int64_t ZIAExtensionTag(int64_t module, int64_t classId) {
  return ZIA_TAG_FIRST_EXTENSION + 128 * module + (classId < 0 ? -classId : classId);
}
inline bool ZIAObjIsVarRef(const int64_t* obj) { return (obj[ZIA_OBJ_FLAGS] & ZIA_KIND_VARREF) != 0; }
inline bool ZIAObjIsVoid(const int64_t* obj) { return (obj[ZIA_OBJ_FLAGS] & ZIA_KIND_VOID) != 0; }
inline bool ZIAObjIsKey(const int64_t* obj) { return obj[ZIA_OBJ_FLAGS] == ZIA_KIND_KEY; }
inline bool ZIAObjIsPrivate(const int64_t* obj) { return (obj[ZIA_OBJ_FLAGS] & ZIA_KIND_PRIVATE) != 0; }

// Plain double matrix: the kind word is the column count; 0 columns is the empty 0x0 matrix.
inline int64_t ZIAMatrixCols(const int64_t* obj) { return obj[ZIA_OBJ_KIND]; }
inline int64_t ZIAMatrixCount(const int64_t* obj) {  // elements (complex: per plane)
  return ZIAObjIsComplex(obj) ? obj[ZIA_OBJ_SIZE] / 2 : obj[ZIA_OBJ_SIZE];
}
inline int64_t ZIAMatrixRows(const int64_t* obj) {
  int64_t cols = obj[ZIA_OBJ_KIND];
  return cols == 0 ? 0 : ZIAMatrixCount(obj) / cols;
}

// --- Typed arrays -----------------------------------------------------------------------------------------
// These take the payload of a binary object of tag 5, 6 or 7.

inline int64_t ZIAArrElementType(const int64_t* payload) { return payload[ZIA_ARR_TYPE]; }
inline int64_t ZIAArrNDims(const int64_t* payload) { return payload[ZIA_ARR_NDIMS]; }
inline int64_t* ZIAArrDims(int64_t* payload) { return payload + ZIA_ARRAY_HEADER_WORDS; }
inline const int64_t* ZIAArrDims(const int64_t* payload) { return payload + ZIA_ARRAY_HEADER_WORDS; }
inline int64_t ZIAArrHeaderWords(const int64_t* payload) { return ZIA_ARRAY_HEADER_WORDS + payload[ZIA_ARR_NDIMS]; }
inline void* ZIAArrData(int64_t* payload) { return payload + ZIAArrHeaderWords(payload); }
inline void ZIASetArrHeader(int64_t* payload, int64_t elementType, int64_t nDims, const int64_t* dims) {
  payload[ZIA_ARR_TYPE] = elementType;
  payload[ZIA_ARR_NDIMS] = nDims;
  std::memcpy(payload + ZIA_ARRAY_HEADER_WORDS, dims, size_t(ZIAWordsToBytes(nDims)));
}
inline int64_t ZIAArrCount(const int64_t* payload) {
  int64_t n = 1;
  for (int64_t i = 0; i < payload[ZIA_ARR_NDIMS]; ++i) n *= payload[ZIA_ARRAY_HEADER_WORDS + i];
  return n;
}

// Bytes of one part (real or imaginary) of an element.
constexpr int64_t ZIAElementWidth(int64_t elementType) {
  return elementType == ZIA_ELEM_DOUBLE || elementType == ZIA_ELEM_COMPLEX_DOUBLE ? 8
         : elementType == ZIA_ELEM_SINGLE || elementType == ZIA_ELEM_COMPLEX_SINGLE ? 4
                                                                                   : elementType & 15;
}
// Payload words of a typed array: header, dimensions, elements padded to a word. Counted in words, not
// bytes, so that no intermediate wraps (a complex double array of 2^62 elements is 2^66 bytes); -1 when the
// words themselves do not fit a signed word.
int64_t ZIATypedArrayWords(int64_t nDims, int64_t count, int64_t bytesPerElement);
constexpr bool ZIAElementIsComplex(int64_t elementType) {
  return elementType == ZIA_ELEM_COMPLEX_DOUBLE || elementType == ZIA_ELEM_COMPLEX_SINGLE;
}
constexpr bool ZIAElementIsInteger(int64_t elementType) {
  int64_t width = elementType & ~ZIA_ELEM_UNSIGNED;
  return (elementType & ~int64_t(ZIA_ELEM_UNSIGNED + 15)) == 0 &&
         (width == 1 || width == 2 || width == 4 || width == 8);
}

// --- Locating objects -------------------------------------------------------------------------------------

// Descriptor of the object at depth (0 = top).
inline int64_t* ZIADescAt(ZIAContext* c, int64_t depth) {
  assert(depth >= 0 && ZIA_DESC_WORDS * (depth + 1) <= c->descUsed);
  return ZIADescStack(c) + c->descUsed - ZIA_DESC_WORDS * (depth + 1);
}

// Payload words of the objects at depths 0 to depth.
inline int64_t ZIAPayloadWordsAbove(ZIAContext* c, int64_t depth) {
  const int64_t* d = ZIADescStack(c) + c->descUsed - ZIA_DESC_WORDS + ZIA_OBJ_SIZE;  // size word of the top
  int64_t n = depth + 1, sum = 0;
  for (; n >= 8; n -= 8, d -= 8 * ZIA_DESC_WORDS)
    sum += d[0] + d[-3] + d[-6] + d[-9] + d[-12] + d[-15] + d[-18] + d[-21];
  for (; n > 0; --n, d -= ZIA_DESC_WORDS) sum += d[0];
  return sum;
}

// Word index, in the data stack, of the payload of the object at depth.
inline int64_t ZIAPayloadIndex(ZIAContext* c, int64_t depth) { return c->dataUsed - ZIAPayloadWordsAbove(c, depth); }
inline int64_t* ZIAPayloadAt(ZIAContext* c, int64_t depth) { return ZIADataStack(c) + ZIAPayloadIndex(c, depth); }

// Checks room for nDescWords descriptor words (1) and nDataWords payload words (3), writing nothing. Every
// reservation on the stacks goes through here, so fault injection (ZIAFailCountdown) reaches it.
// A failed check records the bytes it lacked (ZIAContext::shortfallBytes) so that growth can be sized to it.
inline int ZIACheckStackRoom(ZIAContext* c, int64_t nDescWords, int64_t nDataWords) {
  if (ZIAFailNow()) [[unlikely]] {
    c->shortfallBytes = 0;  // an injected failure lacks nothing: the default step
    return nDescWords > 0 ? ZIA_ERR_STACK_OVERFLOW : ZIA_ERR_DATA_OVERFLOW;
  }
  if (nDescWords > c->descCapacity - c->descUsed) [[unlikely]] {
    c->shortfallBytes = ZIAShortfallBytes(nDescWords - (c->descCapacity - c->descUsed));
    return ZIA_ERR_STACK_OVERFLOW;
  }
  if (nDataWords > c->dataCapacity - c->dataUsed) [[unlikely]] {
    c->shortfallBytes = ZIAShortfallBytes(nDataWords - (c->dataCapacity - c->dataUsed));
    return ZIA_ERR_DATA_OVERFLOW;
  }
  return ZIA_OK;
}

// The codes of a room check that names a variable (2 and 4 instead of 1 and 3).
inline int ZIAVariableRoomError(int code) {
  return code == ZIA_ERR_STACK_OVERFLOW ? ZIA_ERR_STACK_OVERFLOW_VAR : ZIA_ERR_DATA_OVERFLOW_VAR;
}

// Pushes a descriptor and reserves its payload (uninitialised) after checking room; nothing is written on
// failure. The payload pointer is valid until the stacks change below it.
inline int ZIAReserveObject(ZIAContext* c, int64_t kindFlags, int64_t payloadWords, int64_t kindWord,
                            int64_t** outPayload) {
  assert(payloadWords >= 0);
  int code = ZIACheckStackRoom(c, ZIA_DESC_WORDS, payloadWords);
  if (code) return code;
  ZIASetObj(ZIADescStack(c) + c->descUsed, kindFlags, payloadWords, kindWord);
  c->descUsed += ZIA_DESC_WORDS;
  int64_t* payload = ZIADataStack(c) + c->dataUsed;
  c->dataUsed += payloadWords;
  if (outPayload) *outPayload = payload;
  return ZIA_OK;
}

// --- Public interface -------------------------------------------------------------------------------------
// Context first; integer code back (0 = success) unless a result is named. Out-parameters may be null.

// Simple values.
int ZIA_PushEmptyArray(ZIAContext* ctx);
// Size along a 1-based dimension: beyond the last, 1 for a value with elements and 0 for an empty one.
inline int64_t ZIASizeAlong(int64_t nDims, const int64_t* dims, int64_t count, int64_t dim) {
  return dim <= nDims ? dims[dim - 1] : count > 0 ? 1 : 0;
}
int ZIA_PushVoid(ZIAContext* ctx);
int ZIA_PushKey(ZIAContext* ctx, int64_t keyId);
int ZIA_PushPrivate(ZIAContext* ctx, int64_t word);
int ZIA_PushNull(ZIAContext* ctx);
int ZIA_PushReal(ZIAContext* ctx, double value);
int ZIA_PushInf(ZIAContext* ctx);
int ZIA_PushNan(ZIAContext* ctx);
int ZIA_PushComplex(ZIAContext* ctx, double re, double im);  // real scalar when im == 0
int ZIA_PushBoolean(ZIAContext* ctx, int truth);

// Arrays. The payload is reserved uninitialised (padding bytes zeroed) and the caller fills it through the
// pointers; a null imaginary out-pointer asks for a real array. Complex arrays are planar: every real part
// in storage order, then every imaginary part.
int ZIA_PushMatrix(ZIAContext* ctx, int64_t rows, int64_t cols, double** outRe, double** outIm);
int ZIAPushZeros(ZIAContext* ctx, int64_t rows, int64_t cols, bool complex);
int ZIA_PushDoubleArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, double** outRe, double** outIm);
int ZIA_PushSingleArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, float** outRe, float** outIm);
int ZIA_PushIntArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t widthBytes, bool isUnsigned,
                     void** outData);
int ZIA_PushLogicalArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, uint8_t** outData);
int ZIA_PushCharArray(ZIAContext* ctx, int64_t nDims, const int64_t* dims, uint16_t** outUnits);
int ZIA_PushCharString(ZIAContext* ctx, int64_t nUnits, uint16_t** outUnits);
int ZIA_PushBinaryData(ZIAContext* ctx, int64_t tag, int64_t nBytes, void** outPayload);
int ZIA_PushMyBinaryData(ZIAContext* ctx, int64_t nBytes, void** outPayload);

// Readers; the object stays. Dimension outputs need room for the object's number of dimensions.
int ZIA_GetMatrix(ZIAContext* ctx, int64_t depth, int64_t* outRows, int64_t* outCols, double** outRe,
                  double** outIm);
int ZIA_GetDoubleArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                       double** outRe, double** outIm);
int ZIA_GetSingleArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                       float** outRe, float** outIm);
int ZIA_GetIntArray(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount,
                    int64_t* outWidthBytes, bool* outUnsigned, void** outData);
int ZIA_GetArraySize(ZIAContext* ctx, int64_t depth, int64_t* outNDims, int64_t* outDims, int64_t* outCount);
int ZIA_GetBinaryData(ZIAContext* ctx, int64_t depth, int64_t* outTag, int64_t* outBytes, void** outPayload);
int ZIA_GetMyBinaryData(ZIAContext* ctx, int64_t depth, int64_t* outBytes, void** outPayload);
bool ZIA_GetPrivate(ZIAContext* ctx, int64_t depth, int64_t* outWord);
int ZIAGetInline(ZIAContext* ctx, int64_t depth, const ZIAUnit** outCode, const char** outSource,
                 int64_t* outSourceBytes, const int64_t** outParam);

// Kind tests.
bool ZIA_IsMatrix(ZIAContext* ctx, int64_t depth);
bool ZIA_IsCharArray(ZIAContext* ctx, int64_t depth);
bool ZIA_IsLogicalArray(ZIAContext* ctx, int64_t depth);
bool ZIA_IsNull(ZIAContext* ctx, int64_t depth);
bool ZIA_IsKey(ZIAContext* ctx, int64_t depth);

// Rearranging. Only ZIA_PickObjects checks anything: depths and counts must lie above the current frame.
int ZIA_RollObjectsN(ZIAContext* ctx, int64_t n, int64_t k);
int ZIA_SwapObjects(ZIAContext* ctx, int64_t n);
int ZIA_RemoveObjects(ZIAContext* ctx, int64_t k, int64_t n);
int ZIA_PickObjects(ZIAContext* ctx, int64_t depth, int64_t n);
int ZIA_DRollObjectNoCopy(ZIAContext* ctx, int64_t n);
int ZIA_RestoreObject(ZIAContext* ctx);

// Serialized form: a ZIAElementHeader (key id 0 when written here) and the payload words.
int ZIA_GetStackObjectSize(ZIAContext* ctx, int64_t depth, int64_t* outWords);
int ZIA_CopyStackObject(ZIAContext* ctx, int64_t depth, int64_t* buffer);
int ZIA_PushObject(ZIAContext* ctx, const int64_t* buffer);

// Scratch room in the free part of the data stack.
int ZIA_GetTemporaryStorage(ZIAContext* ctx, int64_t nWords, void** outPtr);
int ZIA_GetAllTemporaryStorage(ZIAContext* ctx, int64_t* outBytes, void** outPtr);
