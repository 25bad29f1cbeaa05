// The language host's start-up: the system's start-up sequence on a bare engine (no runtime context), with
// the host's own write rows, its file reader behind "+readlib" and its quit; and the clock every host gives
// its engine or runtime.
#pragma once
#include "engine/zia_registry.h"
#include "runtime/tv_context.h"

// writeRows: the host's one-row "+write" table (kept by the caller); stdRuntime false leaves the standard
// runtime table out (a test mode). searchPath: the library search path (null keeps it). 0 or a code.
int ZIAHostRegisterTables(ZIAContext* ctx, const ZIAXFnStruct* writeRows, bool stdRuntime, const char* searchPath);
// The host's quit: flushes the process streams and ends the process with status 0.
int ZIAHostQuit(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// The clock of every host: the system's monotonic and processor-time clocks (ZIAChronoGetTime) over timer
// slots the host keeps while the engine or runtime lives, the engine's four then the runtime's. tic and toc,
// the thread slices, the idle and progress timing and the move throttle read it.
struct ZIAHostClock {
  double timers[8] = {};
};
// Installs the clock in a bare engine; tic and toc's timers start now.
void ZIAHostInstallClock(ZIAContext* ctx, ZIAHostClock* clock);
// Installs the clock in a runtime and its engine; the runtime's timers and tic and toc's start now.
void ZIAHostInstallClock(TV_struct* tv, ZIAHostClock* clock);
