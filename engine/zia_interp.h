// The bytecode interpreter and the host entry points that start code.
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
