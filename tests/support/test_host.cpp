#include "support/test_host.h"
#include "engine/zia_stream.h"

namespace {

int CaptureWrite(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void* param) {
  auto* host = static_cast<ZIATestHost*>(param);
  if (fd != 1 && fd != 2) return ZIA_ERR_NO_FD;
  if (host->writeAnswer) return host->writeAnswer;
  (fd == 1 ? host->out : host->err).append(bytes, size_t(length));
  return ZIA_OK;
}

int AbortTest(void* userData) {
  auto* host = static_cast<ZIATestHost*>(userData);
  ++host->abortPolls;
  // With abortAfterPolls at 2, polls 1 and 2 answer no and poll 3 answers yes.
  return host->abortAfterPolls >= 0 && host->abortPolls > host->abortAfterPolls;
}

double Clock(void* stamp, int cpuTime, int reset, void* userData) {
  auto* host = static_cast<ZIATestHost*>(userData);
  double* s = static_cast<double*>(stamp);
  const double now = cpuTime ? host->cpuNow : host->now;
  double elapsed = now - *s;
  if (reset) *s = now;
  return elapsed;
}

}  // namespace

void ZIATestHost::FillRows() {
  rows[0] = ZIAXFnStruct{};
  rows[0].function = ZIAHookFn(&CaptureWrite);
  rows[0].parameter = this;
  std::strcpy(rows[0].name, "+write");
  rows[0].flags[0] = 1;
  rows[1] = ZIAXFnStruct{};
}

int ZIATestHost::Install(ZIAContext* ctx) {
  FillRows();
  ZIA_SetAbortFunction(ctx, &AbortTest, this);
  static double stamps[4];
  ZIA_InstallChronoFunction(ctx, &Clock, stamps, 8, this);
  return ZIA_AddExtensionFunctions(ctx, rows, true);
}
