// The sandbox (code whose frames may call only trusted extension rows and may not share variables) and the
// check that lets expression code run while other code runs: it must be made of side-effect-free
// instructions only.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// True when the code at the program counter, up to its first endCode, consists of allowed instructions only;
// then the program counter's simple-expression flag is set. False changes nothing.
bool ZIA_CheckSimpleExpressions(ZIAContext* ctx);

// Row "sandbox": sandbox(code [, vars]) runs the statements of `code` in a new sandboxed frame (its variables
// given by the structure or list `vars`); with one output the frame's variables come back as a structure.
// On success the interpreter continues in the new frame; a failed compilation leaves the caller as it was.
int XF_Sandbox(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Row "sandboxtrust": marks the compiled code of a user function (a name or a function reference) trusted,
// so that it runs unsandboxed even when sandboxed code calls it. Compiling it again drops the mark.
int XF_SandboxTrust(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Row "str2obj": evaluates a string of side-effect-free expressions, one output per expression.
int XF_Str2Obj(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIAInstallSandbox();
