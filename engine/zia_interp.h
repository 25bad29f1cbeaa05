// The bytecode interpreter and the host entry points that start code.
//
// ZIA_Execute runs one loop with one switch over the opcodes of engine/zia_opcodes.h. Calls push frames
// (engine/zia_frame.h) and move the program counter, so user functions never recurse on the C stack. In
// slice mode a backward jump answers ZIA_COME_BACK (500) and the host calls again. Built-in opcodes call the
// routines the array library bound (engine/zia_builtin_dispatch.h); extension opcodes call registry rows
// (engine/zia_registry.h); calls by name, feval, display and the method fallback reach the compiler and the
// text library through ZIAServicesBound (engine/zia_services.h). Straight runs of real-scalar instructions
// run with their values in registers (ZIARunScalars) and write them back before any other instruction.
#pragma once
#include "engine/zia_registry.h"

// Status codes of ZIA_Execute besides 0 and uncaught errors are ZIA_COME_BACK .. ZIA_SUSPENDED (zia_base.h).

// Runs code from the program counter. sliceMode: backward jumps and returns into code end the slice (ZIA_COME_BACK).
// Called while it already runs (and the simple flag is clear) it returns 0 without running anything;
// ZIA_ExecuteWouldRefuse tells that case apart beforehand.
int ZIA_Execute(ZIAContext* ctx, uint8_t sliceMode);
bool ZIA_ExecuteWouldRefuse(const ZIAContext* ctx);

// Calls a native extension function with the inputs already on the stack.
int ZIA_ExecXFunction(ZIAContext* ctx, ZIAXFn fn, int64_t nIn, int64_t nOut);
// Calls the extension row of an extension opcode (360 + global row index); 12 when there is no such row.
int ZIAExecXFunctionByXEntry(ZIAContext* ctx, int64_t opcode, int64_t nIn, int64_t nOut);
// The call a row makes of the function a name key names, from `library`, on the nIn top values, when that is a
// user function and no input is an object or a reference: the callee from the callee cache (resolved and cached
// when it is not there, as a call by name resolves it) and its frame the general push's, returning to the
// program counter. True with *code the outcome; false, nothing changed, when the general call is to make it (any
// other callee, or the fast paths off).
bool ZIAPushUserCallByKey(ZIAContext* ctx, int64_t key, int64_t library, int64_t nIn, int64_t nOut, int* code);
// ZIAPushUserCallByKey for inputs that are real scalars, in[0 .. nIn) and never on the stack, made as a row's call
// of a function value is (ZIA_ExecUFnFromXFn): the abort test polled first (501 in *code, nothing pushed), then
// the frame those values on the stack would get (ZIAPushScalarCall's), for a callee with at least one output when
// nOut is not said. False, nothing changed, whenever the general call is to make it (a full heap included; the
// abort test was polled then only when the push itself refused).
bool ZIAPushScalarCallByKey(ZIAContext* ctx, int64_t key, int64_t library, const double* in, int64_t nIn,
                            int64_t nOut, int* code);
