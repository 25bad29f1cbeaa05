// The language host's start-up: the system's start-up sequence on a bare engine (no runtime context), with
// the host's own write rows, its file reader behind "+readlib" and its quit.
#pragma once
#include "engine/zia_registry.h"

// writeRows: the host's one-row "+write" table (kept by the caller); stdRuntime false leaves the standard
// runtime table out (a test mode). searchPath: the library search path (null keeps it). 0 or a code.
int ZIAHostRegisterTables(ZIAContext* ctx, const ZIAXFnStruct* writeRows, bool stdRuntime, const char* searchPath);
// The host's quit: flushes the process streams and ends the process with status 0.
int ZIAHostQuit(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
