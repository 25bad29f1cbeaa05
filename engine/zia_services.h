// Services of the libraries above the engine that the interpreter calls. The engine does not link those
// libraries: each binds its entries here when it is installed (ZIA_BindServices); an entry not bound holds
// a stub that answers ZIA_ERR_UNDEF_FUN (hasMethod: false), so callers never test for null.
#pragma once
#include "engine/zia_context.h"
#include "engine/zia_registry.h"

// Where a built-in may build its first output instead of pushing it: take() gives a value block (element header
// and `words` payload words) to write the output into, or null to push it as usual. The caller keeps its own
// state after these words.
struct ZIAOutputBlock {
  int64_t* (*take)(ZIAContext* ctx, ZIAOutputBlock* self, int64_t words) = nullptr;
};

// Entries a library leaves out of its table stay null there (ZIA_BindServices passes them over).
struct ZIAServices {
  int (*pushRange)(ZIAContext* ctx, bool single, double start, double stop, double step) = nullptr;
  int (*makeListOrStruct)(ZIAContext* ctx, int64_t n) = nullptr;
  int (*cat)(ZIAContext* ctx, int64_t n, int selector) = nullptr;
  int (*displayWithVarName)(ZIAContext* ctx, int64_t varIndex, bool allowObject, bool consume) = nullptr;
  int (*disp)(ZIAContext* ctx, int64_t nIn) = nullptr;
  // Default display of the top value on fd, class objects included (MS_display).
  int (*display)(ZIAContext* ctx, int64_t fd, bool consume) = nullptr;
  // The printf engine: formats the top n values (format deepest) into bytes in the free data space above the
  // stack top (valid until the next push); the values stay.
  int (*sprintfForErrors)(ZIAContext* ctx, int64_t n, int64_t precision, bool forFile, char** outBytes,
                          int64_t* outLength) = nullptr;
  // Calls a function by name with the nIn top values: a user function gets a frame returning into the
  // running code and the program counter at its code; a native function gets one running a call stub.
  // nOut -1: 0 or 1.
  int (*callByName)(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut) = nullptr;
  // The fast form of callByName for a name key: when the nIn top values are plain (no objects) and the key
  // resolves from `library` to a user function, calls it as callByName would and gives true with *code set.
  // Gives false with nothing changed otherwise (callByName then decides).
  bool (*callUserByKey)(ZIAContext* ctx, int64_t key, int64_t library, int64_t nIn, int64_t nOut, int* code) = nullptr;
  // The user function a name key resolves to from `library` when no object is among the inputs (what
  // callUserByKey would call), remembered in the callee cache; -1 when there is none or the cache does not
  // serve. Compiles nothing and changes nothing else.
  int64_t (*resolveUserByKey)(ZIAContext* ctx, int64_t key, int64_t library) = nullptr;
  // The user function that feval of the function reference or name at `depth` would call from `library` when
  // no object is among its inputs (resolveUserByKey of its name); -1 for any other value or callee.
  int64_t (*resolveFunctionValue)(ZIAContext* ctx, int64_t depth, int64_t library) = nullptr;
  // Drops the compiled code of the user function at a function-table index (compiled again on its next call).
  int (*removeUserFnDefinition)(ZIAContext* ctx, int64_t fnIndex) = nullptr;
  // Calls the function value below the nIn - 1 inputs (a name, function reference or inline function); with
  // builtinOnly the value is a name and user functions are passed over. Like callByName otherwise.
  int (*feval)(ZIAContext* ctx, bool builtinOnly, int64_t library, int64_t nIn, int64_t nOut) = nullptr;
  // The built-ins inline and exist, and the function reference made from the name on top (str2fun, funRef).
  int (*makeInline)(ZIAContext* ctx, int64_t library, int64_t nIn) = nullptr;
  int (*exist)(ZIAContext* ctx, int64_t library, int64_t nIn) = nullptr;
  int (*str2fun)(ZIAContext* ctx, int64_t library) = nullptr;
  // eval: compiles the text on top as code of the running frame and points the program counter at it.
  int (*eval)(ZIAContext* ctx, int64_t library, int64_t nOut) = nullptr;
  // Input and output counts of the function named or referenced by the value at `depth` (ZIA_GetObjectNarg).
  int (*objectNarg)(ZIAContext* ctx, int64_t depth, int64_t classKey, int64_t library, int64_t* outIn,
                    int64_t* outOut) = nullptr;
  // ZIA_ExecAnyFunction: the method fallback of failing instructions calls methods through it (userOnly: 122
  // when no user function or method has the name).
  int (*execAnyFunction)(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn, int64_t nOut,
                         bool userOnly, bool skipUser, bool returnToCaller) = nullptr;
  // For an extension row that refuses its operands' classes: calls the definition of `name` that follows the
  // row whose function is `refusing` (later rows of that name admitting the counts, then the built-in) on the
  // nIn top values, as execAnyFunction does with returnToCaller; the refusing row then returns 0. 121, with
  // nothing changed and no message, when no definition follows.
  int (*execNextDefinition)(ZIAContext* ctx, const char* name, ZIAXFn refusing, int64_t nIn, int64_t nOut) = nullptr;
  // True when `name` resolves to a method of the dominant object among the nIn top values.
  bool (*hasMethod)(ZIAContext* ctx, const char* name, int64_t library, int64_t nIn) = nullptr;
  // A built-in that only reads its input, called by opcode `op` with one input and one output, on a stored
  // value read where it lies (never copied). With `into` null the result is pushed; otherwise `into`, a block
  // of the element's size, takes the result (header and payload) when the result has the element's form.
  // True with *code the outcome (a failed push changes nothing); false, nothing changed, when the built-in has
  // no such form for this value. log and sqrt find that out as they map (a number below zero gives a complex
  // result): `into` may then be written in part, so it must be a block nobody holds.
  bool (*builtinOnStored)(ZIAContext* ctx, int64_t op, const int64_t* element, int64_t* into, int* code) = nullptr;
  // The same for + - .* ./ (by opcode) of a stored real array a and b, a stored value or, when null, the real
  // scalar bScalar; the result has a's form.
  bool (*binaryOnStored)(ZIAContext* ctx, int64_t op, const int64_t* a, const int64_t* b, double bScalar,
                         int64_t* into, int* code) = nullptr;
  // sort, unique, ismember, setdiff, intersect or union (by opcode) of the nIn stored values inputs[] (variables'
  // elements, read where they lie, never copied), the text `mode` (modeLength bytes, null: none) last, asking
  // nOut outputs: when they are collections of strings, the outputs are pushed as the instruction would leave
  // them, except that the first may go into a block `first` hands out (first->take, the last step: nothing
  // fails after it). True with *code the outcome (a failure changes nothing); false, nothing changed, when the
  // values take the general path.
  bool (*stringsOnStored)(ZIAContext* ctx, int64_t op, const int64_t* const* inputs, int64_t nIn,
                          const unsigned char* mode, int64_t modeLength, int64_t nOut, ZIAOutputBlock* first,
                          int* code) = nullptr;
  // ZIAPushAsmCode: runs a synthesized instruction sequence in a new frame.
  int (*pushAsmCode)(ZIAContext* ctx, const ZIAUnit* words, int64_t nUnits, int64_t nIn, int64_t nOut,
                     int64_t extraLocals, int64_t library, bool returnToCaller) = nullptr;
  // The host's answer to an instruction that failed with `code` for want of room: true when the block grew
  // where it lies (nothing outside the context's offsets moved) and the regions were carved again so that the
  // instruction, which changed nothing, can run again; false, nothing changed, when the code is no shortfall,
  // the growth would pass the host's cap or the block cannot grow in place.
  bool (*growInPlace)(ZIAContext* ctx, int code) = nullptr;
};

// Process-wide: bound once at start-up by the installing libraries, read by every engine.
extern ZIAServices ZIAServicesBound;
// Every entry a stub: what ZIAServicesBound holds before anything is bound.
extern const ZIAServices ZIAUnboundServices;
// Binds the entries that are set in `services` (a library's constant table); the others stay as they are.
void ZIA_BindServices(const ZIAServices& services);
