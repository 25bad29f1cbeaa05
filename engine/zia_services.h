// Services of the libraries above the engine that the interpreter calls. The engine does not link those
// libraries: each binds its entries here when it is installed, and an unbound entry fails with 121.
#pragma once
#include "engine/zia_context.h"
#include "engine/zia_registry.h"

struct ZIAServices {
  int (*pushRange)(ZIAContext* ctx, bool single, double start, double stop, double step);
  int (*makeListOrStruct)(ZIAContext* ctx, int64_t n);
  int (*cat)(ZIAContext* ctx, int64_t n, int selector);
  int (*displayWithVarName)(ZIAContext* ctx, int64_t varIndex, bool allowObject, bool consume);
  int (*disp)(ZIAContext* ctx, int64_t nIn);
  // Default display of the top value on fd, class objects included (MS_display).
  int (*display)(ZIAContext* ctx, int64_t fd, bool consume);
  // The printf engine: formats the top n values (format deepest) into bytes in the free data space above the
  // stack top (valid until the next push); the values stay.
  int (*sprintfForErrors)(ZIAContext* ctx, int64_t n, int64_t precision, bool forFile, char** outBytes,
                          int64_t* outLength);
  // Calls a function by name with the nIn top values: a user function gets a frame returning into the
  // running code and the program counter at its code; a native function gets one running a call stub.
  // nOut -1: 0 or 1.
  int (*callByName)(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut);
  // The fast form of callByName for a name key: when the nIn top values are plain (no objects) and the key
  // resolves from `library` to a user function, calls it as callByName would and gives true with *code set.
  // Gives false with nothing changed otherwise (callByName then decides).
  bool (*callUserByKey)(ZIAContext* ctx, int64_t key, int64_t library, int64_t nIn, int64_t nOut, int* code);
  // Drops the compiled code of the user function at a function-table index (compiled again on its next call).
  int (*removeUserFnDefinition)(ZIAContext* ctx, int64_t fnIndex);
  // Calls the function value below the nIn - 1 inputs (a name, function reference or inline function); with
  // builtinOnly the value is a name and user functions are passed over. Like callByName otherwise.
  int (*feval)(ZIAContext* ctx, bool builtinOnly, int64_t library, int64_t nIn, int64_t nOut);
  // The built-ins inline and exist, and the function reference made from the name on top (str2fun, funRef).
  int (*makeInline)(ZIAContext* ctx, int64_t library, int64_t nIn);
  int (*exist)(ZIAContext* ctx, int64_t library, int64_t nIn);
  int (*str2fun)(ZIAContext* ctx, int64_t library);
  // Input and output counts of the function named or referenced by the value at `depth` (ZIA_GetObjectNarg).
  int (*objectNarg)(ZIAContext* ctx, int64_t depth, int64_t classKey, int64_t library, int64_t* outIn,
                    int64_t* outOut);
  // ZIA_ExecAnyFunction: the method fallback of failing instructions calls methods through it (userOnly: 122
  // when no user function or method has the name).
  int (*execAnyFunction)(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut,
                         bool userOnly, bool skipUser, bool returnToCaller);
  // For an extension row that refuses its operands' classes: calls the definition of `name` that follows the
  // row whose function is `refusing` (later rows of that name admitting the counts, then the built-in) on the
  // nIn top values, as execAnyFunction does with returnToCaller; the refusing row then returns 0. 121, with
  // nothing changed and no message, when no definition follows.
  int (*execNextDefinition)(ZIAContext* ctx, const char* name, ZIAXFn refusing, int64_t nIn, int64_t nOut);
  // True when `name` resolves to a method of the dominant object among the nIn top values.
  bool (*hasMethod)(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn);
  // ZIAPushAsmCode: runs a synthesized instruction sequence in a new frame.
  int (*pushAsmCode)(ZIAContext* ctx, const ZIAUnit* words, int64_t nUnits, int64_t nIn, int64_t nOut,
                     int64_t extraLocals, int64_t library, bool returnToCaller);
};

// Process-wide: bound once at start-up by the installing libraries, read by every engine.
extern ZIAServices ZIAServicesBound;
