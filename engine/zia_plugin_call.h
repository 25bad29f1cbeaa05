// Calls into the functions of simple plug-ins. Such a function never sees the stacks: it gets a callback
// record (ZIAExtCallbacks) through which it reads its inputs by position, pushes its outputs, raises
// errors, writes text and takes scratch memory. The record's layout is a binary interface.
#pragma once
#include "engine/zia_context.h"

struct ZIAExtCallbacks;

// A simple plug-in function: 1 success, 0 error (code in errorCode), 2 "give me one line of standard input"
// (the line then arrives as one more input).
using ZIASimpleFn = int (*)(ZIAExtCallbacks* cb, int64_t nIn, int64_t nOutRequested);

constexpr int ZIA_SIMPLE_FAILED = 0;
constexpr int ZIA_SIMPLE_DONE = 1;
constexpr int ZIA_SIMPLE_NEED_LINE = 2;

// Array kinds of cbGetArray, cbPushArray and cbObjectToArray.
enum ZIASimpleArrayKind : int64_t {
  ZIA_SIMPLE_INT = 0,
  ZIA_SIMPLE_UINT = 1,
  ZIA_SIMPLE_REAL = 2,
  ZIA_SIMPLE_COMPLEX = 3,
  ZIA_SIMPLE_CHAR = 4,
  ZIA_SIMPLE_LOGICAL = 5,
  ZIA_SIMPLE_NULL = 6,
};

// Object handle kinds (first word of a handle).
enum ZIASimpleObjectKind : int64_t {
  ZIA_SIMPLE_OBJ_OTHER = 0,
  ZIA_SIMPLE_OBJ_NUMERIC = 1,
  ZIA_SIMPLE_OBJ_LIST = 2,
  ZIA_SIMPLE_OBJ_STRUCT = 3,
  ZIA_SIMPLE_OBJ_STRUCT_ARRAY = 4,
};

// A handle on a value: kind, its header (descriptor or element header), its payload. Points into the stacks:
// valid until they change.
struct ZIASimpleObject {
  int64_t kind;
  int64_t* header;
  int64_t* payload;
};
static_assert(sizeof(ZIASimpleObject) == 24);

// Every callback gives 1 on success and 0 on failure, the code then being in errorCode; cbAllocTemp gives
// the memory or null.
struct ZIAExtCallbacks {
  int64_t constant[2];  // 62, 63
  int (*cbGetMatrix)(ZIAExtCallbacks* cb, int64_t i, int64_t* outRows, int64_t* outCols, double** outRe,
                     double** outIm);
  int (*cbGetString)(ZIAExtCallbacks* cb, int64_t i, char** outChars, int64_t* outLength);
  int (*cbPushMatrix)(ZIAExtCallbacks* cb, int64_t rows, int64_t cols, double** outRe, double** outIm);
  int (*cbStartPushString)(ZIAExtCallbacks* cb, int64_t nBytes, char** outChars);
  int (*cbEndPushString)(ZIAExtCallbacks* cb);
  void* (*cbAllocTemp)(ZIAExtCallbacks* cb, int64_t nBytes);
  int (*cbDbgWriteStr)(ZIAExtCallbacks* cb, const char* text);
  int (*cbGetArray)(ZIAExtCallbacks* cb, int64_t i, int64_t* outNDims, const int64_t** outDims,
                    int64_t* outElementBytes, int64_t* outKind, void** outData);
  int (*cbPushArray)(ZIAExtCallbacks* cb, int64_t nDims, int64_t* dims, int64_t elementBytes, int64_t kind,
                     void** outData);
  int (*cbGetObject)(ZIAExtCallbacks* cb, int64_t i, ZIASimpleObject* outHandle);
  int (*cbObjectToArray)(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t* outNDims,
                         const int64_t** outDims, int64_t* outElementBytes, int64_t* outKind, void** outData);
  int (*cbObjectLength)(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t* outLength);
  int (*cbGetElementFromListObject)(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t i,
                                    ZIASimpleObject* outHandle);
  int (*cbGetFieldNameFromStructObject)(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t i,
                                        char* outName32);
  int (*cbGetFieldFromStructObject)(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, const char* name,
                                    ZIASimpleObject* outHandle);
  int (*cbGetFieldFromStructArrayObject)(ZIAExtCallbacks* cb, const ZIASimpleObject* handle, int64_t i,
                                         const char* name, ZIASimpleObject* outHandle);
  int (*cbPushNull)(ZIAExtCallbacks* cb);
  int (*cbPushEmptyList)(ZIAExtCallbacks* cb);
  int (*cbAddListElement)(ZIAExtCallbacks* cb);
  int (*cbPushEmptyStructure)(ZIAExtCallbacks* cb);
  int (*cbAddStructureField)(ZIAExtCallbacks* cb, const char* name);
  int (*cbConvertStructListToStructArray)(ZIAExtCallbacks* cb, int64_t nDims, const int64_t* dims);
  int (*cbWrite)(ZIAExtCallbacks* cb, int64_t fd, const char* text, int64_t length, int64_t translate);
  int (*cbError)(ZIAExtCallbacks* cb, const char* identifier, const char* message);
  int (*cbGetScalar)(ZIAExtCallbacks* cb, int64_t i, double* outRe, double* outIm);
  int (*cbPushBinaryData)(ZIAExtCallbacks* cb, int64_t nBytes, void** outData);
  int (*cbGetBinaryData)(ZIAExtCallbacks* cb, int64_t i, int64_t* outBytes, void** outData);
  // Inputs 1 to n (pairs, after a starting structure when n is odd) update the defaults structure on top.
  int (*cbSetOptions)(ZIAExtCallbacks* cb, int64_t n);
  int (*cbPushScalar)(ZIAExtCallbacks* cb, double re, double im);
  int (*cbPushLogical)(ZIAExtCallbacks* cb, int64_t flag);
  int (*cbCheckAbort)(ZIAExtCallbacks* cb);
  // The two notification callbacks are not served yet: they fail with 121.
  int (*cbGetNotificationFunSize)(ZIAExtCallbacks* cb, int64_t fnInput, int64_t lastInputBeforeArgs,
                                  int64_t* outBytes);
  int (*cbGetNotificationFun)(ZIAExtCallbacks* cb, int64_t fnInput, int64_t lastInputBeforeArgs, void* buffer);
  int (*cbReverseOutputArguments)(ZIAExtCallbacks* cb);
  int (*cbClientData)(ZIAExtCallbacks* cb, const char* name, int64_t nBytes, void** outData);
  ZIAContext* ctx;
  int64_t nIn;
  int64_t nOutRequested;   // >= 0
  int64_t nOutPushed;
  int64_t errorCode;       // 32-bit code in the low half
  int64_t pushingLength;   // bytes of the open text push, -1 when none is open
  char* tempStart;         // remaining temporary area: the data stack's free room, shrinking from both ends
  int64_t tempBytes;
};
static_assert(sizeof(ZIAExtCallbacks) == 45 * 8);
static_assert(offsetof(ZIAExtCallbacks, cbGetMatrix) == 2 * 8);
static_assert(offsetof(ZIAExtCallbacks, cbClientData) == 36 * 8);
static_assert(offsetof(ZIAExtCallbacks, ctx) == 37 * 8);
static_assert(offsetof(ZIAExtCallbacks, errorCode) == 41 * 8);
static_assert(offsetof(ZIAExtCallbacks, tempBytes) == 44 * 8);

// Fills a record for use outside a call (InstallFn, ShutdownFn): no inputs, no temporary area. Gives 0.
int ZIA_SetExtFunctionRef(ZIAContext* ctx, ZIAExtCallbacks* outRecord);
// Runs fn on the top nIn values; nOut < 0 asks for any number (at least one is left). Leaves the outputs in
// place of the inputs and gives 0, or gives an error code; 503 (a marker left on top) when fn waits for a
// line of standard input that has not arrived: calling again with the same nIn resumes.
int ZIA_CallExtFunction(ZIAContext* ctx, ZIASimpleFn fn, int64_t nIn, int64_t nOut);
// True when the top value is the marker of a call waiting for input.
bool ZIAIsExtWaitMarker(ZIAContext* ctx);
