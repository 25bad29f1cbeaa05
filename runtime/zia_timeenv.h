// Rows of the standard table for the calendar clock, POSIX time, the tic/toc timers, the process environment
// and file names ("/" separated).
#pragma once
#include "engine/zia_registry.h"

int XF_fileparts(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_filesep(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_fullfile(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Clock(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_PosixTime(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Tic(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Toc(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_getenv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_setenv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_unsetenv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// The host's clock function for ZIA_InstallChronoFunction: seconds from the time in *stamp (a double) to
// now, on the process's CPU time with cpuTime, else on a monotonic clock (a step of the system clock moves
// neither); reset stores now, after the answer is taken.
double ZIAChronoGetTime(void* stamp, int cpuTime, int reset, void* userData);
// The two clocks behind ZIAChronoGetTime, in seconds; tests replace them (null: the system's).
using ZIAChronoClockFn = double (*)();
void ZIASetChronoClocks(ZIAChronoClockFn monotonic, ZIAChronoClockFn processCpu);

// The source of the current POSIX time (seconds, microseconds) that clock and posixtime read; null restores
// gettimeofday. Tests install a fixed clock.
using ZIATimeSourceFn = void (*)(int64_t* outSeconds, int64_t* outMicroseconds);
void ZIASetTimeSource(ZIATimeSourceFn fn);
