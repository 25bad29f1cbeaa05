#include "runtime/host/zia_host.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/tv_runtime.h"
#include "runtime/host/zia_readlib.h"
#include "runtime/zia_timeenv.h"

int ZIAHostQuit(ZIAContext*, int64_t, int64_t, void*) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(0);
}

int ZIAHostRegisterTables(ZIAContext* ctx, const ZIAXFnStruct* writeRows, bool stdRuntime, const char* searchPath) {
  if (searchPath) ZIASetPath(searchPath, -1);
  TVHostRows rows;
  rows.quit = &ZIAHostQuit;
  rows.readFile = &ZIAHostReadFile;
  // The tables of every host, in the one order, so that row indices agree with the application's.
  TVStartUpTables tables;
  tables.writeToFile = writeRows;
  tables.stdRuntime = stdRuntime;
  tables.hostRows = &rows;
  return TVRegisterStandardTables(ctx, tables);
}

namespace {

// tic and toc's timers: the wall-clock one in the third slot, the processor-time one in the fourth.
void StartTicToc(ZIAHostClock* clock) {
  ZIAChronoGetTime(&clock->timers[2], 0, 1, nullptr);
  ZIAChronoGetTime(&clock->timers[3], 1, 1, nullptr);
}

}  // namespace

void ZIAHostInstallClock(ZIAContext* ctx, ZIAHostClock* clock) {
  ZIA_InstallChronoFunction(ctx, &ZIAChronoGetTime, clock->timers, sizeof(double), nullptr);
  StartTicToc(clock);
}

void ZIAHostInstallClock(TV_struct* tv, ZIAHostClock* clock) {
  TV_InstallChronoFunction(tv, &ZIAChronoGetTime, clock->timers, sizeof(double), nullptr);
  StartTicToc(clock);
}
