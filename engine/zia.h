// The host interface: a program that embeds the engine includes this header only. It carves an engine out
// of a memory block (ZIA_New), installs the libraries it links (ZIA_Install), registers its hook rows and
// extension tables, compiles command lines and runs them:
//
//   ZIAContext* ctx = nullptr;
//   ZIA_New(block, nBytes, &ctx);
//   ZIA_Install();
//   ZIA_AddExtensionFunctions(ctx, _xf, true);      // the engine's own rows, then the host's hook rows
//   ZIA_CreateBaseWorkspace(ctx);
//   int code = ZIA_EvalCmdLineCommand(ctx, text, -1, true);
//   while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
//
// Codes for which ZIAIsMemoryError holds ask the host to grow the block (ZIA_ExpandMemHelper, ZIA_Flatten,
// ZIA_Unflatten) and try again; nothing has changed then.
#pragma once
#include "engine/zia_context.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_registry.h"
#include "engine/zia_xf_table.h"

// Binds every library above the engine that the program links (statement compiler, built-ins, text I/O and
// those that come later) into the process-wide tables. Call once, before the first command line; an entry
// of a library that is not linked answers ZIA_ERR_UNDEF_FUN. Defined by the installer library.
void ZIA_Install();

// Compiles a command line for the base library (its function definitions go to library "_cli") and starts
// it: 500 when code is ready to run, or an error code whose message has been displayed. length -1: NUL-
// terminated. ans: expression statements assign "ans". Defined by the compiler library.
int ZIA_EvalCmdLineCommand(ZIAContext* ctx, const char* text, int64_t length, bool ans);
