// Function values: feval and builtin, calls back from extension functions, inline functions, function
// references, exist and the input/output counts of functions. None of them runs code: a call leaves a frame
// and the program counter at its code, or runs a native function at once.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// Calls the function value below the nIn - 1 inputs: a name, a function reference (resolved from the library
// it stores) or an inline function. builtinOnly: the value must be a name; user functions are passed over.
// 125 without inputs; 47 for a value that names no function; 213 for an empty name.
int ZIA_FEval(ZIAContext* ctx, bool builtinOnly, int64_t library, int64_t nIn, int64_t nOut, bool returnToCaller);

// Runs the inline function lying below the nIn top values: a frame (its captured value, if any, becomes the
// first input) and the program counter at its code.
int ZIAStartInline(ZIAContext* ctx, int64_t library, int64_t nIn, int64_t nOut, bool returnToCaller);

// From an extension function: calls the function value at `depth` with the nIn top values; the new frame
// re-enters the extension function when it returns (for a function reference only with `mark`). 501 on an
// abort request; 209 for a name longer than 32 characters, 213 for an empty one.
int ZIA_ExecUFnFromXFn(ZIAContext* ctx, int64_t depth, int64_t nIn, int64_t nOut, bool mark);
// The name key of the name or function reference at `depth` (0 for any other value or a name never interned) and
// the library the name resolves from (the reference's own, else the current frame's): a row calling the same
// function value many times finds them once, for ZIAExecUFnFromXFnByKey and ZIAPushScalarCallByKey.
int64_t ZIAFunctionValueKey(ZIAContext* ctx, int64_t depth, int64_t* library);
// ZIA_ExecUFnFromXFn, the key of the value at `depth` known (ZIAFunctionValueKey's).
int ZIAExecUFnFromXFnByKey(ZIAContext* ctx, int64_t depth, int64_t key, int64_t nIn, int64_t nOut, bool mark);

struct ZIAFunctionNarg {
  int64_t nIn;
  int64_t nOut;
  bool varargin;
  bool namedargin;
  bool varargout;
};
// Inputs and outputs of a user function (compiled first when needed), an extension row or a built-in
// (0x7fff for an unbounded range). className null: plain functions or "class::method". 122 when unknown.
int ZIA_GetFunctionNarg(ZIAContext* ctx, const char* name, const char* className, int64_t library, bool useList,
                        ZIAFunctionNarg* out);
// The same for the name, function reference or inline function at `depth`; 121 when unknown.
int ZIA_GetObjectNarg(ZIAContext* ctx, int64_t depth, int64_t classKey, int64_t library, int64_t* outIn,
                      int64_t* outOut);

// inline(text, [names...], [parameter], [callForm]): replaces its nIn arguments by an inline function.
int MS_inline(ZIAContext* ctx, int64_t library, int64_t nIn);
// exist(name[, kind]): a logical scalar.
int MS_exist(ZIAContext* ctx, int64_t library, int64_t nIn);
// eval(text) with nOut outputs (-1: a void value, and the code leaves nothing): the text is compiled as code
// of the running frame (its variables, `library`), in a frame returning to the running code, and the program
// counter points at it. 47 for a non-string; 3 when the text does not fit; compilation errors.
int MS_eval(ZIAContext* ctx, int64_t library, int64_t nOut);
// Replaces the name on top by a function reference resolved from `library`.
int MS_str2fun(ZIAContext* ctx, int64_t library);

// Binds the interpreter's function-value services.
void ZIAInstallFunctionValues();
