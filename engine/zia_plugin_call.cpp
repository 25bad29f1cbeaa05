/*
 * Runs an extension function on the engine's stack through a record of callbacks.
 * ZIA_CallExtFunction packs named arguments, fills the record, calls the function and then
 * replaces the inputs by the outputs it keeps. The callbacks find inputs by number below the
 * outputs counted in nOutPushed, so that count has to follow the stack exactly. A failing callback
 * stores its code in errorCode and returns 0. Outputs grow from below and temporary memory from
 * above within one free area. A function that asks for a line of input is run again from its start
 * with the line as an extra last input.
 */
#include "engine/zia_plugin_call.h"

#include <cstdint>
#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_registry.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Opaque word of the marker a call leaves while it waits for a line of input; only a private value carrying
// exactly this word resumes a call.
constexpr int64_t kWaitMarkerWord = 0x5A49412D57414954;  // "ZIA-WAIT"

// Stores the code and returns 0, the failure value of the callbacks, so that "return Fail(...)"
// ends one in a single step. The callbacks with pointer or depth results call it and return null
// or -1 themselves.
int Fail(ZIAExtCallbacks* cb, int code) {
  cb->errorCode = int64_t(int32_t(code));
  return 0;
}
// Turns an engine code into a callback's return value: 0 (ok) becomes 1 and anything else is
// stored and becomes 0. A success leaves an earlier stored code in place.
int Result(ZIAExtCallbacks* cb, int code) { return code ? Fail(cb, code) : 1; }

// Stack depth of input i (from 1), or -1 after storing 125.
int64_t InputDepth(ZIAExtCallbacks* cb, int64_t i) {
  if (i < 1 || i > cb->nIn) {
    Fail(cb, ZIA_ERR_TOO_FEW_INPUTS);
    return -1;
  }
  // Outputs lie above the inputs, so every push moves the inputs one deeper. With 3 inputs and 1
  // output, input 1 is at depth 3 + 1 - 1 = 3 and input 3 at depth 1.
  return cb->nIn + cb->nOutPushed - i;
}

// First byte past the used part of the data stack; CheckNewTop compares it with the temporary area
// after a push.
char* DataTop(ZIAContext* ctx) { return reinterpret_cast<char*>(ZIADataStack(ctx) + ctx->dataUsed); }

// Takes the free storage anew as the temporary area. Whatever cbAllocTemp handed out before is
// given up by this, so it is done at the start of a run and not in the middle of one.
void RenewTempArea(ZIAExtCallbacks* cb) {
  void* start = nullptr;
  ZIA_GetAllTemporaryStorage(cb->ctx, &cb->tempBytes, &start);
  cb->tempStart = static_cast<char*>(start);
}

// Pushes may not reach memory handed out by cbAllocTemp (the top of the area); a push into the remaining
// area shrinks it from below.
int CheckNewTop(ZIAExtCallbacks* cb) {
  char* end = DataTop(cb->ctx);
  char* limit = cb->tempStart + cb->tempBytes;
  // The value just pushed reaches into memory the function already holds, so it is taken off
  // again. The caller has not counted it yet, and nOutPushed stays right.
  if (end > limit) {
    ZIA_RemoveObjects(cb->ctx, 0, 1);
    return ZIA_ERR_DATA_OVERFLOW;
  }
  // The upper end stays fixed while the lower one moves up. With the area at 1000 and 4000 bytes
  // long, a push ending at 1800 leaves it at 1800 with 3200 bytes; a push ending below the area
  // changes nothing.
  if (end > cb->tempStart) {
    cb->tempBytes = limit - end;
    cb->tempStart = end;
  }
  return ZIA_OK;
}

// Common tail of every callback that pushes one value: the push's own code, then the area check.
int Pushed(ZIAExtCallbacks* cb, int code) {
  // The area is checked only after a successful push, since CheckNewTop removes the top object on
  // overflow and would otherwise take away an older one.
  if (!code) code = CheckNewTop(cb);
  if (code) return Fail(cb, code);
  ++cb->nOutPushed;
  return 1;
}

// True, with the code stored, while a string started by CbStartPushString is still open. Its
// length is not settled until CbEndPushString, so nothing may be pushed above it or folded
// meanwhile.
bool PushOpen(ZIAExtCallbacks* cb) {
  if (cb->pushingLength < 0) return false;
  Fail(cb, ZIA_ERR_ILLEGAL);
  return true;
}

// --- Reading inputs ----------------------------------------------------------------------------------------

int CbGetMatrix(ZIAExtCallbacks* cb, int64_t i, int64_t* outRows, int64_t* outCols, double** outRe, double** outIm) {
  const int64_t depth = InputDepth(cb, i);
  if (depth < 0) return 0;
  return Result(cb, ZIA_GetMatrix(cb->ctx, depth, outRows, outCols, outRe, outIm));
}

int CbGetString(ZIAExtCallbacks* cb, int64_t i, char** outChars, int64_t* outLength) {
  const int64_t depth = InputDepth(cb, i);
  if (depth < 0) return 0;
  return Result(cb, ZIA_ConvertStringInPlace(cb->ctx, depth, outChars, outLength));
}

void* CbAllocTemp(ZIAExtCallbacks* cb, int64_t nBytes) {
  // Sizes are rounded up to whole words, which keeps the blocks aligned. A negative size is mapped
  // to -1 and fails in the same test as one that is too large.
  const int64_t rounded = nBytes < 0 ? -1 : ZIAWordsToBytes(ZIABytesToWordsUp(nBytes));
  if (rounded < 0 || rounded > cb->tempBytes) {
    Fail(cb, ZIA_ERR_DATA_OVERFLOW);
    return nullptr;
  }
  // Blocks are cut from the upper end, away from the side where outputs grow. There is no call to
  // give one back: the blocks last until the area is renewed for another run.
  cb->tempBytes -= rounded;
  return cb->tempStart + cb->tempBytes;
}

// Kind and element bytes of an array given by descriptor and payload; false for values that are no array.
bool ArrayKind(const int64_t* desc, const int64_t* payload, int64_t* outKind, int64_t* outBytes) {
  // For complex arrays the size reported is that of one real component, not of the whole element:
  // a complex double gives 8 here though it takes 16 bytes. CbPushArray uses the same convention.
  if (ZIAObjIsPlainMatrix(desc)) {
    *outKind = ZIAObjIsComplex(desc) ? ZIA_SIMPLE_COMPLEX : ZIA_SIMPLE_REAL;
    *outBytes = 8;
    return true;
  }
  if (ZIAObjIsBinaryTag(desc, ZIA_TAG_CHAR_ARRAY)) {
    *outKind = ZIA_SIMPLE_CHAR;
    *outBytes = 2;
    return true;
  }
  if (ZIAObjIsBinaryTag(desc, ZIA_TAG_LOGICAL_ARRAY)) {
    *outKind = ZIA_SIMPLE_LOGICAL;
    *outBytes = 1;
    return true;
  }
  if (!ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) return false;
  const int64_t type = ZIAArrElementType(payload);
  *outBytes = ZIAElementWidth(type);
  // Integers are told apart by the unsigned flag alone, their width being reported separately. The
  // other typed elements count as real or complex, in single or double precision by width.
  if (ZIAElementIsInteger(type)) *outKind = (type & ZIA_ELEM_UNSIGNED) ? ZIA_SIMPLE_UINT : ZIA_SIMPLE_INT;
  else *outKind = ZIAElementIsComplex(type) ? ZIA_SIMPLE_COMPLEX : ZIA_SIMPLE_REAL;
  return true;
}

// The array behind a descriptor and payload. A plain matrix has no dimension words of its own: its two are
// written into the temporary area (valid until the call ends).
int DescribeArray(ZIAExtCallbacks* cb, const int64_t* desc, int64_t* payload, int64_t* outNDims,
                  const int64_t** outDims, int64_t* outElementBytes, int64_t* outKind, void** outData) {
  // A null value has its own kind, with no dimensions, no data and element size 0. It has to be
  // handled before ArrayKind, which would reject it as no array. Each result pointer may be null
  // when the caller does not want that part.
  if (ZIAObjIsBinaryTag(desc, ZIA_TAG_NULL)) {
    if (outNDims) *outNDims = 0;
    if (outDims) *outDims = nullptr;
    if (outElementBytes) *outElementBytes = 0;
    if (outKind) *outKind = ZIA_SIMPLE_NULL;
    if (outData) *outData = nullptr;
    return 1;
  }
  int64_t kind = 0, bytes = 0;
  if (!ArrayKind(desc, payload, &kind, &bytes)) return Fail(cb, ZIA_ERR_WRONG_TYPE);
  if (ZIAObjIsPlainMatrix(desc)) {
    // The two dimension words use up 16 bytes of the function's temporary memory per call, so
    // describing a matrix can fail with a data overflow. CbAllocTemp has then stored the code
    // already.
    auto* dims = static_cast<int64_t*>(CbAllocTemp(cb, 16));
    if (!dims) return 0;
    dims[0] = ZIAMatrixRows(desc);
    dims[1] = ZIAMatrixCols(desc);
    if (outNDims) *outNDims = 2;
    if (outDims) *outDims = dims;
    if (outData) *outData = payload;
  } else {
    if (outNDims) *outNDims = ZIAArrNDims(payload);
    if (outDims) *outDims = ZIAArrDims(payload);
    if (outData) *outData = ZIAArrData(payload);
  }
  if (outElementBytes) *outElementBytes = bytes;
  if (outKind) *outKind = kind;
  return 1;
}

int CbGetArray(ZIAExtCallbacks* cb, int64_t i, int64_t* outNDims, const int64_t** outDims, int64_t* outElementBytes,
               int64_t* outKind, void** outData) {
  const int64_t depth = InputDepth(cb, i);
  if (depth < 0) return 0;
  return DescribeArray(cb, ZIADescAt(cb->ctx, depth), ZIAPayloadAt(cb->ctx, depth), outNDims, outDims,
                       outElementBytes, outKind, outData);
}

// Reads one number as a double pair from a plain matrix or a typed array; character and logical
// arrays are refused with ZIA_ERR_WRONG_ARG_TYPE. The imaginary part stays 0 for real and integer
// data, and the results are written only on success.
int CbGetScalar(ZIAExtCallbacks* cb, int64_t i, double* outRe, double* outIm) {
  const int64_t depth = InputDepth(cb, i);
  if (depth < 0) return 0;
  ZIAContext* ctx = cb->ctx;
  const int64_t* desc = ZIADescAt(ctx, depth);
  double re = 0, im = 0;
  if (ZIAObjIsPlainMatrix(desc)) {
    const int code = ZIA_GetComplex(ctx, depth, &re, &im);
    if (code) return Fail(cb, code);
  } else if (ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY)) {
    int64_t* payload = ZIAPayloadAt(ctx, depth);
    if (ZIAArrCount(payload) != 1) return Fail(cb, ZIA_ERR_NON_SCALAR_ARG);
    const int64_t type = ZIAArrElementType(payload);
    const void* data = ZIAArrData(payload);
    if (ZIAElementIsInteger(type)) {
      const int64_t width = ZIAElementWidth(type);
      const bool isUnsigned = (type & ZIA_ELEM_UNSIGNED) != 0;
      const int64_t value = ZIALoadIntElement(data, 0, width, isUnsigned);
      // The loader returns a signed 64-bit word, so an unsigned 8-byte value with its top bit set
      // looks negative. With all bits set it is -1, and going through uint64_t gives about 1.8e19
      // instead. Narrower unsigned values fit and need no such step.
      re = isUnsigned && width == 8 ? double(uint64_t(value)) : double(value);
    } else if (ZIAElementWidth(type) == 4) {
      float parts[2] = {0, 0};
      // The two parts of a complex single lie next to each other. For a real one only 4 bytes are
      // copied, because a second float need not exist; parts[1] then keeps its 0.
      std::memcpy(parts, data, ZIAElementIsComplex(type) ? 8 : 4);
      re = parts[0];
      im = parts[1];
    } else {
      re = ZIALoadDouble(static_cast<const int64_t*>(data));
      if (ZIAElementIsComplex(type)) im = ZIALoadDouble(static_cast<const int64_t*>(data) + 1);
    }
  } else {
    return Fail(cb, ZIA_ERR_WRONG_ARG_TYPE);
  }
  if (outRe) *outRe = re;
  if (outIm) *outIm = im;
  return 1;
}

int CbGetBinaryData(ZIAExtCallbacks* cb, int64_t i, int64_t* outBytes, void** outData) {
  const int64_t depth = InputDepth(cb, i);
  if (depth < 0) return 0;
  void* payload = nullptr;
  const int code = ZIA_GetMyBinaryData(cb->ctx, depth, nullptr, &payload);
  if (code) return Fail(cb, code);
  // The first word of the payload is the byte count written by CbPushBinaryData; the function's
  // own data starts one word later. Both callbacks have to keep this layout.
  if (outBytes) *outBytes = *static_cast<int64_t*>(payload);
  if (outData) *outData = static_cast<int64_t*>(payload) + 1;
  return 1;
}

// --- Pushing outputs ---------------------------------------------------------------------------------------

int CbPushMatrix(ZIAExtCallbacks* cb, int64_t rows, int64_t cols, double** outRe, double** outIm) {
  if (PushOpen(cb)) return 0;
  if (rows < 0 || cols < 0) return Fail(cb, ZIA_ERR_BAD_SIZE);
  return Pushed(cb, ZIA_PushMatrix(cb->ctx, rows, cols, outRe, outIm));
}

// Pushes a string of nBytes for the function to fill. It counts as an output at once, while
// pushingLength holds its length and marks it as open. Length 0 is open too, which is why "none
// open" is -1.
int CbStartPushString(ZIAExtCallbacks* cb, int64_t nBytes, char** outChars) {
  if (PushOpen(cb)) return 0;
  if (nBytes < 0) return Fail(cb, ZIA_ERR_BAD_SIZE);
  int64_t capacity = nBytes;
  if (!Pushed(cb, ZIA_BeginPushString(cb->ctx, &capacity, outChars))) return 0;
  cb->pushingLength = nBytes;
  return 1;
}

// Fixes the open string at the length asked for at the start. pushingLength is reset only after
// success, so a string that failed to close still blocks further pushes.
int CbEndPushString(ZIAExtCallbacks* cb) {
  if (cb->pushingLength < 0) return Fail(cb, ZIA_ERR_ILLEGAL);
  const int code = ZIA_EndPushString(cb->ctx, cb->pushingLength);
  if (code) return Fail(cb, code);
  cb->pushingLength = -1;
  return 1;
}

// Checks a pair of kind and element size, giving an element type code or 0 when the pair cannot be
// pushed. CbPushArray uses just the test for 0. Integers of 8 bytes are refused here although
// CbGetScalar can read them.
int64_t ElementType(int64_t kind, int64_t elementBytes) {
  switch (kind) {
    case ZIA_SIMPLE_INT:
    case ZIA_SIMPLE_UINT:
      if (elementBytes != 1 && elementBytes != 2 && elementBytes != 4) return 0;
      return elementBytes + (kind == ZIA_SIMPLE_UINT ? int64_t(ZIA_ELEM_UNSIGNED) : 0);
    case ZIA_SIMPLE_REAL:
    case ZIA_SIMPLE_COMPLEX:
      if (elementBytes != 4 && elementBytes != 8) return 0;
      return (elementBytes == 8 ? int64_t(ZIA_ELEM_DOUBLE) : int64_t(ZIA_ELEM_SINGLE)) +
             (kind == ZIA_SIMPLE_COMPLEX ? 1 : 0);
    case ZIA_SIMPLE_CHAR:
      return elementBytes == 2 ? int64_t(ZIA_ELEM_UINT16) : 0;
    case ZIA_SIMPLE_LOGICAL:
      return elementBytes == 1 ? int64_t(ZIA_ELEM_UINT8) : 0;
    default:
      return 0;
  }
}

// Picks the engine's push routine for the kind. CbPushArray has ruled out null and unknown kinds
// before, so the default branch stands for logical arrays. For complex kinds a non-null imaginary
// pointer asks for complex storage, and outData receives the start of the data.
int PushArrayOfKind(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t elementBytes, int64_t kind,
                    void** outData) {
  const bool complex = kind == ZIA_SIMPLE_COMPLEX;
  switch (kind) {
    case ZIA_SIMPLE_INT:
    case ZIA_SIMPLE_UINT:
      return ZIA_PushIntArray(ctx, nDims, dims, elementBytes, kind == ZIA_SIMPLE_UINT, outData);
    case ZIA_SIMPLE_REAL:
    case ZIA_SIMPLE_COMPLEX: {
      if (elementBytes == 8) {
        double* re = nullptr;
        double* im = nullptr;
        const int code = ZIA_PushDoubleArray(ctx, nDims, dims, &re, complex ? &im : nullptr);
        if (!code && outData) *outData = re;
        return code;
      }
      float* re = nullptr;
      float* im = nullptr;
      const int code = ZIA_PushSingleArray(ctx, nDims, dims, &re, complex ? &im : nullptr);
      if (!code && outData) *outData = re;
      return code;
    }
    case ZIA_SIMPLE_CHAR:
      return ZIA_PushCharArray(ctx, nDims, dims, reinterpret_cast<uint16_t**>(outData));
    default:
      return ZIA_PushLogicalArray(ctx, nDims, dims, reinterpret_cast<uint8_t**>(outData));
  }
}

constexpr int64_t kMaxSimpleDims = 16;

// Pushes an array, or answers how large it could be. One dimension may be negative: nothing is
// then pushed, and that entry of dims is overwritten with the largest extent that fits, for the
// function to call again. A second negative entry is an error.
int CbPushArray(ZIAExtCallbacks* cb, int64_t nDims, int64_t* dims, int64_t elementBytes, int64_t kind,
                void** outData) {
  if (PushOpen(cb)) return 0;
  if (kind == ZIA_SIMPLE_NULL) return Pushed(cb, ZIA_PushNull(cb->ctx));
  if (ElementType(kind, elementBytes) == 0) return Fail(cb, ZIA_ERR_ILLEGAL);
  if (nDims < 0 || nDims > kMaxSimpleDims || (nDims > 0 && !dims)) return Fail(cb, ZIA_ERR_BAD_SIZE);
  // Index of the dimension to be measured, or -1 when all are given. In the sized copy that
  // dimension is 1, so a 2-by-(-1) request is tried as 2-by-1.
  int64_t asked = -1;
  int64_t sized[kMaxSimpleDims];
  for (int64_t d = 0; d < nDims; ++d) {
    sized[d] = dims[d];
    if (dims[d] >= 0) continue;
    if (asked >= 0) return Fail(cb, ZIA_ERR_BAD_SIZE);
    asked = d;
    sized[d] = 1;
  }
  ZIAContext* ctx = cb->ctx;
  void* data = nullptr;
  if (asked < 0) {
    if (!Pushed(cb, PushArrayOfKind(ctx, nDims, sized, elementBytes, kind, &data))) return 0;
    if (outData) *outData = data;
    return 1;
  }
  // How many elements along the asked dimension fit: one slice is pushed to find where the data starts.
  [[maybe_unused]] const int64_t descBefore = ctx->descUsed;
  // This trial push skips Pushed on purpose: it is removed below, so it must not count as an
  // output or shrink the area.
  int code = PushArrayOfKind(ctx, nDims, sized, elementBytes, kind, &data);
  if (code) return Fail(cb, code);
  assert(ctx->descUsed == descBefore + ZIA_DESC_WORDS);
  const char* limit = cb->tempStart + cb->tempBytes;
  // Taken while the trial array is still on the stack, since removing it moves the top back down.
  // It tells whether the array's data would lie in the temporary area.
  const bool inArea = DataTop(ctx) > cb->tempStart;
  int64_t sliceBytes = elementBytes * (kind == ZIA_SIMPLE_COMPLEX ? 2 : 1);
  for (int64_t d = 0; d < nDims; ++d)
    if (d != asked) sliceBytes *= sized[d];
  // Space from the first data byte up to the memory already handed out. With 1000 bytes of room, a
  // 2-by-asked real double array has slices of 16 bytes and gets 62 columns; a complex one has
  // slices of 32 and gets 31.
  const int64_t room = limit - static_cast<const char*>(data);
  ZIA_RemoveObjects(ctx, 0, 1);
  if (room < sliceBytes) return Fail(cb, ZIA_ERR_DATA_OVERFLOW);
  // When another dimension is 0 a slice takes no bytes, and the answer is 0 instead of a division
  // by zero.
  dims[asked] = sliceBytes > 0 ? room / sliceBytes : 0;
  // The remaining area is closed at its upper end, so that cbAllocTemp cannot take the room just
  // promised. The limit for pushes, tempStart + tempBytes, keeps its value, and the array
  // announced can still be pushed.
  if (inArea) {
    cb->tempStart += cb->tempBytes;
    cb->tempBytes = 0;
  }
  if (outData) *outData = nullptr;
  return 1;
}

int CbPushNull(ZIAExtCallbacks* cb) { return PushOpen(cb) ? 0 : Pushed(cb, ZIA_PushNull(cb->ctx)); }
int CbPushEmptyList(ZIAExtCallbacks* cb) { return PushOpen(cb) ? 0 : Pushed(cb, ZIA_PushEmptyList(cb->ctx)); }
int CbPushEmptyStructure(ZIAExtCallbacks* cb) { return PushOpen(cb) ? 0 : Pushed(cb, ZIA_PushEmptyStruct(cb->ctx)); }
int CbPushScalar(ZIAExtCallbacks* cb, double re, double im) {
  return PushOpen(cb) ? 0 : Pushed(cb, ZIA_PushComplex(cb->ctx, re, im));
}
int CbPushLogical(ZIAExtCallbacks* cb, int64_t flag) {
  return PushOpen(cb) ? 0 : Pushed(cb, ZIA_PushBoolean(cb->ctx, flag != 0));
}

// Pushes a block of nBytes with one word in front that records the length. The 8 extra bytes are
// that word, and the function is given the address behind it.
int CbPushBinaryData(ZIAExtCallbacks* cb, int64_t nBytes, void** outData) {
  if (PushOpen(cb)) return 0;
  if (nBytes < 0) return Fail(cb, ZIA_ERR_BAD_SIZE);
  void* payload = nullptr;
  if (!Pushed(cb, ZIA_PushMyBinaryData(cb->ctx, nBytes + 8, &payload))) return 0;
  *static_cast<int64_t*>(payload) = nBytes;
  if (outData) *outData = static_cast<int64_t*>(payload) + 1;
  return 1;
}

// The two callbacks that fold the top output into the one under it.
int FoldTop(ZIAExtCallbacks* cb, int code, int64_t descBefore) {
  // The number of objects that went away is taken from the descriptor stack and not assumed to be
  // 1. A fold that failed without removing anything therefore leaves the count unchanged.
  cb->nOutPushed -= (descBefore - cb->ctx->descUsed) / ZIA_DESC_WORDS;
  return Result(cb, code);
}

int CbAddListElement(ZIAExtCallbacks* cb) {
  if (PushOpen(cb)) return 0;
  // Both the list and the new element have to be outputs of this run. With fewer than two, the
  // fold would reach down into the function's inputs.
  if (cb->nOutPushed < 2) return Fail(cb, ZIA_ERR_ILLEGAL);
  const int64_t descBefore = cb->ctx->descUsed;
  return FoldTop(cb, ZIA_AppendListItem(cb->ctx), descBefore);
}

int CbAddStructureField(ZIAExtCallbacks* cb, const char* name) {
  if (PushOpen(cb)) return 0;
  if (cb->nOutPushed < 2 || !name) return Fail(cb, ZIA_ERR_ILLEGAL);
  int64_t keyId = 0;
  const int code = ZIA_AddKey(cb->ctx, name, -1, 31, &keyId);
  if (code) return Fail(cb, code);
  const int64_t descBefore = cb->ctx->descUsed;
  return FoldTop(cb, ZIA_AddField(cb->ctx, keyId), descBefore);
}

int CbConvertStructListToStructArray(ZIAExtCallbacks* cb, int64_t nDims, const int64_t* dims) {
  if (PushOpen(cb)) return 0;
  if (cb->nOutPushed < 1) return Fail(cb, ZIA_ERR_ILLEGAL);
  int code = ZIA_ListToStructArray(cb->ctx);
  // With nDims 0 the array keeps the shape it got from the list. One output stands on the stack
  // before and after, so the count does not change.
  if (!code && nDims > 0) code = ZIA_ReshapeCellArray(cb->ctx, nDims, dims);
  return Result(cb, code);
}

int CbReverseOutputArguments(ZIAExtCallbacks* cb) {
  if (PushOpen(cb)) return 0;
  // Just the outputs pushed so far take part, so the inputs below keep their places and InputDepth
  // still finds them.
  return Result(cb, ZIA_SwapObjects(cb->ctx, cb->nOutPushed));
}

// --- Text, errors and the rest -----------------------------------------------------------------------------

int CbDbgWriteStr(ZIAExtCallbacks* cb, const char* text) {
  int code = ZIA_Write(cb->ctx, 1, text ? text : "", -1);
  if (!code) code = ZIA_WriteEol(cb->ctx, 1);
  return Result(cb, code);
}

int CbWrite(ZIAExtCallbacks* cb, int64_t fd, const char* text, int64_t length, int64_t translate) {
  if (!text) return Fail(cb, ZIA_ERR_ILLEGAL);
  if (length < 0) length = int64_t(std::strlen(text));
  // The text goes out in one piece, line feeds included, when no translation is asked for, and for
  // fd 4 and 5 in either case.
  if (!translate || fd == 4 || fd == 5) return Result(cb, ZIA_Write(cb->ctx, fd, text, length));
  int64_t start = 0;
  // The loop runs one step past the last character to write the tail after the final line feed.
  // For "a\nb" it writes "a", a line end, then "b" at k = 3 with no line end after it.
  for (int64_t k = 0; k <= length; ++k) {
    if (k < length && text[k] != '\n') continue;
    int code = ZIA_Write(cb->ctx, fd, text + start, k - start);
    if (!code && k < length) code = ZIA_WriteEol(cb->ctx, fd);
    if (code) return Fail(cb, code);
    start = k + 1;
  }
  return 1;
}

// Stores the code ZIA_ThrowError returns and gives 0. The function still has to return a failure
// itself, since ZIA_CallExtFunction looks at the stored code only then.
int CbError(ZIAExtCallbacks* cb, const char* identifier, const char* message) {
  return Fail(cb, ZIA_ThrowError(cb->ctx, identifier, -1, message, -1));
}

// Polls for an abort request. A function that runs long has to call this and return on 0; the halt
// then travels up as the ordinary failure code ZIA_HALTED.
int CbCheckAbort(ZIAExtCallbacks* cb) { return ZIA_CheckAbort(cb->ctx) ? Fail(cb, ZIA_HALTED) : 1; }

int CbClientData(ZIAExtCallbacks* cb, const char* name, int64_t nBytes, void** outData) {
  return Result(cb, ZIA_ClientData(cb->ctx, name, nBytes, outData));
}

// --- Object handles ----------------------------------------------------------------------------------------

int64_t HandleKind(const int64_t* header) {
  // Character and logical arrays are not numeric here: they give the "other" kind, so
  // CbObjectToArray refuses them although CbGetArray accepts them.
  if (ZIAObjIsPlainMatrix(header) || ZIAObjIsBinaryTag(header, ZIA_TAG_TYPED_ARRAY)) return ZIA_SIMPLE_OBJ_NUMERIC;
  if (!ZIAObjIsCollection(header)) return ZIA_SIMPLE_OBJ_OTHER;
  switch (ZIAObjKindWord(header)) {
    case ZIA_COLL_LIST: return ZIA_SIMPLE_OBJ_LIST;
    case ZIA_COLL_STRUCT: return ZIA_SIMPLE_OBJ_STRUCT;
    case ZIA_COLL_STRUCT_ARRAY: return ZIA_SIMPLE_OBJ_STRUCT_ARRAY;
    default: return ZIA_SIMPLE_OBJ_OTHER;
  }
}

// A handle is a view: it keeps pointers to header and payload and copies no data. The header may
// be a stack descriptor or the header of an element inside a collection, so nested values can be
// opened by the same callbacks.
void MakeHandle(int64_t* header, int64_t* payload, ZIASimpleObject* out) {
  out->kind = HandleKind(header);
  out->header = header;
  out->payload = payload;
}

// Guards the callbacks that need one particular kind. A null handle, another kind or a missing
// header stores ZIA_ERR_WRONG_TYPE, and the caller just returns 0.
bool HandleIs(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t kind) {
  if (handle && handle->kind == kind && handle->header) return true;
  Fail(cb, ZIA_ERR_WRONG_TYPE);
  return false;
}

// Element i (from 0) of a list or structure payload, or null past the end.
int64_t* ElementAt(const ZIASimpleObject* handle, int64_t i) {
  // Elements differ in size, so the walk goes from one to the next and the cost grows with i.
  // Reading a whole list by index is therefore quadratic in its length.
  const int64_t* end = handle->payload + ZIAObjPayloadWords(handle->header);
  const int64_t* h = handle->payload;
  for (; h < end && i > 0; --i) h = ZIAElemNext(h);
  return h < end && i == 0 ? const_cast<int64_t*>(h) : nullptr;
}

// Element of the fields [first, first + fieldCount) keyed keyId, or null.
int64_t* FieldIn(int64_t* first, int64_t fieldCount, const int64_t* end, int64_t keyId) {
  // The search stops at fieldCount fields or at the end of the payload, whichever comes first.
  // Callers with a single structure pass INT64_MAX and rely on the end; for a structure array the
  // count keeps the search within one element.
  const int64_t* h = first;
  for (int64_t k = 0; k < fieldCount && h < end; ++k, h = ZIAElemNext(h))
    if (ZIAElemKeyId(h) == keyId) return const_cast<int64_t*>(h);
  return nullptr;
}

int CbGetObject(ZIAExtCallbacks* cb, int64_t i, ZIASimpleObject* outHandle) {
  const int64_t depth = InputDepth(cb, i);
  if (depth < 0) return 0;
  MakeHandle(ZIADescAt(cb->ctx, depth), ZIAPayloadAt(cb->ctx, depth), outHandle);
  return 1;
}

int CbObjectToArray(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t* outNDims, const int64_t** outDims,
                    int64_t* outElementBytes, int64_t* outKind, void** outData) {
  if (!HandleIs(cb, handle, ZIA_SIMPLE_OBJ_NUMERIC)) return 0;
  return DescribeArray(cb, handle->header, handle->payload, outNDims, outDims, outElementBytes, outKind, outData);
}

int CbObjectLength(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t* outLength) {
  // The range test relies on the list, structure and structure array kinds having neighbouring
  // codes in this order. A kind added between them would be let through.
  if (!handle || handle->kind < ZIA_SIMPLE_OBJ_LIST || handle->kind > ZIA_SIMPLE_OBJ_STRUCT_ARRAY)
    return Fail(cb, ZIA_ERR_WRONG_TYPE);
  int64_t count = 0, fieldCount = 0;
  const int code = ZIAGetCellArrayOrStructFromData(handle->header, handle->payload, ZIA_FILTER_ANY, nullptr,
                                                   nullptr, &count, &fieldCount, nullptr);
  if (code) return Fail(cb, code);
  // A single structure reports its number of fields, which is the range of i for
  // CbGetFieldNameFromStructObject. Lists and structure arrays report their number of elements.
  if (outLength) *outLength = handle->kind == ZIA_SIMPLE_OBJ_STRUCT ? fieldCount : count;
  return 1;
}

int CbGetElementFromListObject(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t i,
                               ZIASimpleObject* outHandle) {
  if (!HandleIs(cb, handle, ZIA_SIMPLE_OBJ_LIST)) return 0;
  int64_t* element = i >= 1 ? ElementAt(handle, i - 1) : nullptr;
  if (!element) return Fail(cb, ZIA_ERR_INDEX_RANGE);
  MakeHandle(element, ZIAElemPayload(element), outHandle);
  return 1;
}

int CbGetFieldNameFromStructObject(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t i, char* outName32) {
  if (!HandleIs(cb, handle, ZIA_SIMPLE_OBJ_STRUCT)) return 0;
  const int64_t* element = i >= 1 ? ElementAt(handle, i - 1) : nullptr;
  if (!element) return Fail(cb, ZIA_ERR_INDEX_RANGE);
  const char* chars = "";
  int64_t length = 0;
  // Key 0 stands for an element without a name, which gives an empty string and not an error.
  if (ZIAElemKeyId(element) != 0) {
    const int code = ZIA_GetKeyName(cb->ctx, ZIAElemKeyId(element), &chars, &length);
    if (code) return Fail(cb, code);
  }
  // The caller's buffer holds 32 bytes, so longer names are cut to 31 characters and the
  // terminating zero.
  if (length > 31) length = 31;
  std::memcpy(outName32, chars, size_t(length));
  outName32[length] = 0;
  return 1;
}

int CbGetFieldFromStructObject(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, const char* name,
                               ZIASimpleObject* outHandle) {
  if (!HandleIs(cb, handle, ZIA_SIMPLE_OBJ_STRUCT)) return 0;
  // The name is looked up and not added to the key table. A name that has no key cannot be a field
  // of any structure, so key 0 leads straight to the undefined field error.
  const int64_t keyId = name ? ZIA_FindKey(cb->ctx, name, -1) : 0;
  const int64_t* end = handle->payload + ZIAObjPayloadWords(handle->header);
  int64_t* field = keyId ? FieldIn(handle->payload, INT64_MAX, end, keyId) : nullptr;
  if (!field) return Fail(cb, ZIA_ERR_UNDEF_FIELD);
  MakeHandle(field, ZIAElemPayload(field), outHandle);
  return 1;
}

int CbGetFieldFromStructArrayObject(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t i, const char* name,
                                    ZIASimpleObject* outHandle) {
  if (!HandleIs(cb, handle, ZIA_SIMPLE_OBJ_STRUCT_ARRAY)) return 0;
  int64_t count = 0, fieldCount = 0;
  int64_t* first = nullptr;
  const int code = ZIAGetCellArrayOrStructFromData(handle->header, handle->payload, ZIA_FILTER_STRUCT, nullptr,
                                                   nullptr, &count, &fieldCount, &first);
  if (code) return Fail(cb, code);
  if (i < 1 || i > count) return Fail(cb, ZIA_ERR_INDEX_RANGE);
  const int64_t* end = handle->payload + ZIAObjPayloadWords(handle->header);
  const int64_t* h = first;
  // The fields of all elements lie one after another, fieldCount for each element. For i = 3 with
  // 2 fields, 4 are skipped, and FieldIn then looks at the next 2.
  for (int64_t k = 0; k < (i - 1) * fieldCount && h < end; ++k) h = ZIAElemNext(h);
  const int64_t keyId = name ? ZIA_FindKey(cb->ctx, name, -1) : 0;
  int64_t* field = keyId ? FieldIn(const_cast<int64_t*>(h), fieldCount, end, keyId) : nullptr;
  if (!field) return Fail(cb, ZIA_ERR_UNDEF_FIELD);
  MakeHandle(field, ZIAElemPayload(field), outHandle);
  return 1;
}

// Callbacks this engine does not serve yet: they fail with 121 ("undefined function").
// --- Options -----------------------------------------------------------------------------------------------

// Key of the option named by the text at depth, when the defaults structure (top) has such a field; else 0
// after storing the code (46 not a text, 109 unknown option).
int64_t OptionKey(ZIAExtCallbacks* cb, int64_t depth, const ZIASimpleObject& defaults) {
  char name[34];
  int64_t length = 0;
  // Fail gives 0, which is also the "no key" result, so the code is already stored when the caller
  // sees 0.
  if (!ZIA_IsCharArray(cb->ctx, depth)) return Fail(cb, ZIA_ERR_WRONG_TYPE);
  // A name that cannot be fetched or has more than 32 characters counts as an unknown option. The
  // buffer leaves room for the terminating zero written next.
  if (ZIA_GetString(cb->ctx, depth, name, sizeof name, &length) || length > 32) return Fail(cb, ZIA_ERR_UNKNOWN_OPT);
  name[length] = 0;
  const int64_t keyId = length > 0 ? ZIA_FindKey(cb->ctx, name, length) : 0;
  const int64_t* end = defaults.payload + ZIAObjPayloadWords(defaults.header);
  if (!keyId || !FieldIn(defaults.payload, INT64_MAX, end, keyId)) return Fail(cb, ZIA_ERR_UNKNOWN_OPT);
  return keyId;
}

// The function's first n inputs update the options structure it pushed last (its defaults): name/value
// pairs, after an options structure to start from when n is odd. The updated structure replaces the
// defaults; the last pair of a name wins.
int CbSetOptions(ZIAExtCallbacks* cb, int64_t n) {
  if (PushOpen(cb)) return 0;
  ZIAContext* ctx = cb->ctx;
  if (n < 0 || n > cb->nIn) return Fail(cb, ZIA_ERR_TOO_FEW_INPUTS);
  if (cb->nOutPushed < 1 || !ZIA_IsStruct(ctx, 0)) return Fail(cb, ZIA_ERR_WRONG_TYPE);
  constexpr int64_t kMaxPairs = 64;
  // An odd n means input 1 is the structure to start from. With n = 3, input 2 is a name and input
  // 3 its value; with n = 2 the pair is inputs 1 and 2.
  const bool startGiven = n % 2 == 1;
  const int64_t nPairs = n / 2;
  if (nPairs > kMaxPairs) return Fail(cb, ZIA_ERR_BAD_SIZE);
  auto depthOf = [&](int64_t input) { return cb->nIn + cb->nOutPushed - input; };
  if (startGiven && !ZIA_IsStruct(ctx, depthOf(1))) return Fail(cb, ZIA_ERR_WRONG_TYPE);

  ZIASimpleObject defaults;
  MakeHandle(ZIADescAt(ctx, 0), ZIAPayloadAt(ctx, 0), &defaults);
  int64_t keys[kMaxPairs];
  const int64_t firstName = startGiven ? 2 : 1;
  // All names are checked before anything is built, so an unknown option leaves the stack as it
  // was.
  for (int64_t p = 0; p < nPairs; ++p)
    if (!(keys[p] = OptionKey(cb, depthOf(firstName + 2 * p), defaults))) return 0;
  // Searches from the back so that the last pair of a name wins. For a=1, b=2, a=3 the keys are a,
  // b, a, and key a gives pair 2.
  auto lastPairOf = [&](int64_t keyId) {
    for (int64_t p = nPairs - 1; p >= 0; --p)
      if (keys[p] == keyId) return p;
    return int64_t(-1);
  };

  // With a start structure the defaults serve just to check names: fields missing from both that
  // structure and the pairs are not filled in from them.
  ZIASimpleObject base = defaults;
  if (startGiven) MakeHandle(ZIADescAt(ctx, depthOf(1)), ZIAPayloadAt(ctx, depthOf(1)), &base);
  // The new structure goes on top: the inputs are one deeper while it is being filled.
  int code = ZIA_PushEmptyStruct(ctx);
  const int64_t* baseEnd = base.payload + ZIAObjPayloadWords(base.header);
  // Copies the base in its own field order, taking the value from the pairs where one names the
  // field. The "+ 1" in the depth accounts for the new structure, which depthOf does not know
  // because it is not counted in nOutPushed.
  for (const int64_t* h = base.payload; !code && h < baseEnd; h = ZIAElemNext(h)) {
    const int64_t p = lastPairOf(ZIAElemKeyId(h));
    code = p >= 0 ? ZIA_PickObjects(ctx, depthOf(firstName + 2 * p + 1) + 1, 1) : ZIA_PushObject(ctx, h);
    if (!code) code = ZIA_AddField(ctx, ZIAElemKeyId(h));
  }
  for (int64_t p = 0; !code && p < nPairs; ++p) {
    // Adds the options the base does not have. Earlier pairs of a repeated name are skipped, so a
    // field is not added twice.
    if (lastPairOf(keys[p]) != p || FieldIn(base.payload, INT64_MAX, baseEnd, keys[p])) continue;
    code = ZIA_PickObjects(ctx, depthOf(firstName + 2 * p + 1) + 1, 1);
    if (!code) code = ZIA_AddField(ctx, keys[p]);
  }
  if (!code) code = CheckNewTop(cb);  // removes the structure itself when it reached the temporary memory
  else ZIA_RemoveObjects(ctx, 0, 1);
  if (code) return Fail(cb, code);
  // Removes the old defaults from under the new structure. One output has taken the place of
  // another, so nOutPushed stays as it is.
  return Result(cb, ZIA_RemoveObjects(ctx, 1, 1));
}
int CbGetNotificationFunSize(ZIAExtCallbacks* cb, int64_t, int64_t, int64_t*) { return Fail(cb, ZIA_ERR_UNDEF_FUN); }
int CbGetNotificationFun(ZIAExtCallbacks* cb, int64_t, int64_t, void*) { return Fail(cb, ZIA_ERR_UNDEF_FUN); }

// --- The call ----------------------------------------------------------------------------------------------

// Replaces the named arguments among the top n values by one structure of their name/value pairs, the last
// input. Gives the new input count in *n.
int PackNamedArguments(ZIAContext* ctx, int64_t* n) {
  // Collects the named arguments at the top as key and value alternating, which the depth
  // arithmetic in the loop needs.
  const int64_t pairs = ZIA_BringNamedArgumentsToTop(ctx, *n);
  int code = ZIA_PushEmptyStruct(ctx);
  for (int64_t p = 0; !code && p < pairs; ++p) {
    // Above the structure: pair p (deepest first) has its key at depth 2 (pairs - p) and value one nearer.
    const int64_t keyDepth = 2 * (pairs - p);
    // With 2 pairs the keys are at depths 4 and 2 and the values at 3 and 1. The depths hold for
    // every round because the picked value is folded into the structure before the next one
    // starts.
    const int64_t keyId = ZIAObjKindWord(ZIADescAt(ctx, keyDepth));
    code = ZIA_PickObjects(ctx, keyDepth - 1, 1);
    if (!code) code = ZIA_AddField(ctx, keyId);
  }
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  // The pairs are taken from under the structure, which becomes the last input. For 5 inputs with
  // 2 pairs, n becomes 5 - 3 = 2: one plain input and the structure.
  ZIA_RemoveObjects(ctx, 1, 2 * pairs);
  *n -= 2 * pairs - 1;
  return ZIA_OK;
}

// Takes off whatever the run pushed, an open string included, since that was counted when it was
// started. The inputs are on top again afterwards.
void RemoveOutputs(ZIAExtCallbacks* cb) {
  ZIA_RemoveObjects(cb->ctx, 0, cb->nOutPushed);
  cb->nOutPushed = 0;
  cb->pushingLength = -1;
}

// One run of the function over the top n values. All state of a previous run is reset first,
// because a function waiting for input is run several times with the same record.
int Invoke(ZIAExtCallbacks* cb, ZIASimpleFn fn, int64_t n) {
  cb->nIn = n;
  cb->nOutPushed = 0;
  cb->errorCode = 0;
  cb->pushingLength = -1;
  // Has to follow the stack's present state: between two runs a line may have been added or
  // removed, which moves the lower end of the free storage.
  RenewTempArea(cb);
  return fn(cb, n, cb->nOutRequested);
}

// One line of standard input pushed as a character row (without its line feed). 503, with the wait marker
// pushed instead, when no line has arrived yet.
int PushInputLine(ZIAContext* ctx) {
  int64_t capacity = -2;
  char* buffer = nullptr;
  int code = ZIA_BeginPushString(ctx, &capacity, &buffer);
  if (code) return code;
  int64_t count = 0;
  code = ZIA_Read(ctx, 0, buffer, 2 * capacity, true, &count);
  if (code == ZIA_RETRY || code == ZIA_WAIT_INPUT) {
    // The unfilled string makes way for the marker, so the caller finds exactly one extra object
    // above the inputs. ZIA_CallExtFunction recognises it when the call is made again.
    ZIA_RemoveObjects(ctx, 0, 1);
    code = ZIA_PushPrivate(ctx, kWaitMarkerWord);
    return code ? code : ZIA_WAIT_INPUT;
  }
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  // Drops the line feed if there is one: "abc\n" has count 4 and gives 3 characters. A count of 0
  // gives an empty string.
  if (count > 0 && buffer[count - 1] == '\n') --count;
  code = ZIA_EndPushString(ctx, count);
  if (code) ZIA_RemoveObjects(ctx, 0, 1);
  return code;
}

// Initial state copied into each record. The entries are positional and have to follow the order
// of the fields in the record; several callbacks share a signature, so two of them swapped would
// still compile.
const ZIAExtCallbacks kCallbacks = {
    {62, 63},
    &CbGetMatrix,
    &CbGetString,
    &CbPushMatrix,
    &CbStartPushString,
    &CbEndPushString,
    &CbAllocTemp,
    &CbDbgWriteStr,
    &CbGetArray,
    &CbPushArray,
    &CbGetObject,
    &CbObjectToArray,
    &CbObjectLength,
    &CbGetElementFromListObject,
    &CbGetFieldNameFromStructObject,
    &CbGetFieldFromStructObject,
    &CbGetFieldFromStructArrayObject,
    &CbPushNull,
    &CbPushEmptyList,
    &CbAddListElement,
    &CbPushEmptyStructure,
    &CbAddStructureField,
    &CbConvertStructListToStructArray,
    &CbWrite,
    &CbError,
    &CbGetScalar,
    &CbPushBinaryData,
    &CbGetBinaryData,
    &CbSetOptions,
    &CbPushScalar,
    &CbPushLogical,
    &CbCheckAbort,
    &CbGetNotificationFunSize,
    &CbGetNotificationFun,
    &CbReverseOutputArguments,
    &CbClientData,
    nullptr, 0, 0, 0, 0, -1, nullptr, 0,
};

}  // namespace

// Tells whether the top object is the marker left by a waiting call. The stack depth is tested
// first because an empty stack has no top object to read.
bool ZIAIsExtWaitMarker(ZIAContext* ctx) {
  int64_t word = 0;
  return ctx->descUsed >= ZIA_DESC_WORDS && ZIA_GetPrivate(ctx, 0, &word) && word == kWaitMarkerWord;
}

// Fills a record with the callbacks and the context. The input count, temporary area and other
// state of a run are set later by Invoke.
int ZIA_SetExtFunctionRef(ZIAContext* ctx, ZIAExtCallbacks* outRecord) {
  *outRecord = kCallbacks;
  outRecord->ctx = ctx;
  return ZIA_OK;
}

int ZIA_CallExtFunction(ZIAContext* ctx, ZIASimpleFn fn, int64_t nIn, int64_t nOut) {
  ZIAExtCallbacks cb;
  ZIA_SetExtFunctionRef(ctx, &cb);
  cb.nOutRequested = nOut < 0 ? 0 : nOut;
  int64_t n = nIn;
  bool packed = false;
  int result = ZIA_SIMPLE_NEED_LINE;
  // A resumed call starts with result still at ZIA_SIMPLE_NEED_LINE, so it skips the first run and
  // goes straight to reading the line. nIn does not include the marker.
  if (ZIAIsExtWaitMarker(ctx)) {
    ZIA_RemoveObjects(ctx, 0, 1);  // resumption: the line is read below
  } else {
    if (n > 0 && ZIA_CountNamedArguments(ctx, n) > 0) {
      const int code = PackNamedArguments(ctx, &n);
      if (code) return code;
      packed = true;
    }
    result = Invoke(&cb, fn, n);
    // The function asked for input, so its partial outputs are dropped. With packed arguments the
    // call ends here: the caller's original arguments have been replaced by the structure, and a
    // resumed call would find a different stack.
    if (result == ZIA_SIMPLE_NEED_LINE) {
      RemoveOutputs(&cb);
      if (packed) {
        static constexpr char kMessage[] = "Stdin not supported with named arguments";
        ZIA_SetErrorMessage(ctx, ZIA_ERR_WRONG_ARG_TYPE, kMessage, sizeof kMessage - 1, false);
        return ZIA_ERR_WRONG_ARG_TYPE;
      }
    }
  }
  bool lineAdded = false;
  // One round per line: the previous line is removed, a new one is pushed and the function is run
  // from its start. It sees a single line at a time, as input n + 1, and has to keep anything it
  // needs from earlier ones elsewhere.
  while (result == ZIA_SIMPLE_NEED_LINE) {
    if (lineAdded) ZIA_RemoveObjects(ctx, 0, 1);
    lineAdded = false;
    const int code = PushInputLine(ctx);
    // Also the way out when no line is there yet: ZIA_WAIT_INPUT is returned with the inputs and
    // the marker on the stack, ready for the call to be repeated.
    if (code) return code;
    lineAdded = true;
    result = Invoke(&cb, fn, n + 1);
    if (result == ZIA_SIMPLE_NEED_LINE) RemoveOutputs(&cb);
  }
  // A string the function left open is closed for it with the length it gave at the start.
  if (cb.pushingLength >= 0 && ZIA_EndPushString(ctx, cb.pushingLength) == ZIA_OK) cb.pushingLength = -1;
  if (result != ZIA_SIMPLE_DONE || cb.pushingLength >= 0) {
    // The stored code counts only when the function reports failure. One that ignores a failed
    // callback and returns ZIA_SIMPLE_DONE has succeeded; one that fails without a stored code
    // gives ZIA_ERR_UNKNOWN.
    const int code = result != ZIA_SIMPLE_DONE && int32_t(cb.errorCode) ? int(int32_t(cb.errorCode)) : ZIA_ERR_UNKNOWN;
    RemoveOutputs(&cb);
    return code;
  }
  // More results were asked for than the function pushed. The test is left out for a negative
  // nOut, which accepts a function without any result.
  if (nOut >= 0 && cb.nOutPushed < nOut) {
    RemoveOutputs(&cb);
    return ZIA_ERR_TOO_MANY_OUTPUTS;
  }
  int64_t keep = nOut;
  // A negative nOut keeps one value, with a void pushed in its place when there is none. The
  // function itself was told that 0 outputs are requested.
  if (nOut < 0) {
    if (cb.nOutPushed == 0) {
      const int code = ZIA_PushVoid(ctx);
      if (code) return code;
      cb.nOutPushed = 1;
    }
    keep = 1;
  }
  // Surplus outputs are on top, so the ones pushed first are kept. With 3 pushed and nOut 2 the
  // top one goes, and the inputs are then removed from depth 2. cb.nIn is used and not nIn,
  // because packing or an added line may have changed the count.
  ZIA_RemoveObjects(ctx, 0, cb.nOutPushed - keep);
  ZIA_RemoveObjects(ctx, keep, cb.nIn);
  return ZIA_OK;
}
