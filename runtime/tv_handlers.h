// Handler declarations compiled into `TVHandler` items, the document-variable resolver that collects their
// inputs, the make-dependence check, and the engine library of a document.
//
// A handler item, in words: line (-1 when lines are not counted), nIn, nOut, the nOut output ids in the order
// written, the nIn input ids in the order of first reference, then the compiled inline function in the
// serialized form of ZIA_CopyStackObject.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"
#include "runtime/tv_context.h"

struct TVHandler {
  int64_t line;
  int64_t nIn;
  int64_t nOut;
};
static_assert(sizeof(TVHandler) == 24);

inline int64_t* TVHandlerOutputs(int64_t* handler) { return handler + 3; }
inline int64_t* TVHandlerInputs(int64_t* handler) { return handler + 3 + handler[2]; }
// The compiled function behind the ids.
inline int64_t* TVHandlerInlineFunAddress(int64_t* handler) { return handler + 3 + handler[1] + handler[2]; }

// Standard names a handler of record kind `kind` may assign although they are no document variables.
bool TVIsSpecialOutput(int64_t kind, int64_t id);

// Compile events told to the engine's compile listener after a declaration: each input name, the input count,
// each output name, the output count.
enum : int64_t { TV_EVENT_INPUT_COUNT = 131, TV_EVENT_OUTPUT_COUNT = 132, TV_EVENT_VARIABLE_NAME = 133 };

// The "+genericFun0" row: claims the document variables of the instance whose code compiles or runs (the row
// parameter is the runtime's TVFnUserData). At compile time it adds the variable to the inputs of the handler
// under compilation; at run time it replaces the name on the stack by the variable's value.
int XF_TVVarGenericFunctionCB(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library,
                              int64_t execute, int64_t nIn, int64_t nOut, void* param);

// Checks the make handlers of the instance for a cycle; 10007, with the variables on the cycles written to
// descriptor 2, when there is one.
int TVCheckMakeDependences(TV_struct* ctx, int64_t id);

// Room for "use _TV_" and a stem of up to 28 bytes.
constexpr int64_t TV_USE_TEXT_BYTES = 48;
// Creates or finds the engine library "_TV_" + stem of the document's file name and writes "use _TV_" + stem,
// NUL-terminated, into useText (TV_USE_TEXT_BYTES). The stem is the name up to its first ".", at most 28 bytes
// (the library name fits the engine's 32), bytes other than ASCII letters and digits written as "_"; the
// instance id when that is empty. The engine's error is displayed and returned.
int AddLibForTVFile(TV_struct* ctx, int64_t id, const char* fileName, int64_t nameLength, char* useText,
                    int64_t* outLibrary);
