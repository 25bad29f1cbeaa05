#include "runtime/zia_timeenv.h"

#include <sys/time.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

constexpr ZIAUnit kSep = '/';

void SystemTime(int64_t* outSeconds, int64_t* outMicroseconds) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  *outSeconds = int64_t(tv.tv_sec);
  *outMicroseconds = int64_t(tv.tv_usec);
}

ZIATimeSourceFn gTimeSource = &SystemTime;

double ClockSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double MonotonicSeconds() { return ClockSeconds(CLOCK_MONOTONIC); }
double ProcessCpuSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

ZIAChronoClockFn gMonotonic = &MonotonicSeconds;
ZIAChronoClockFn gProcessCpu = &ProcessCpuSeconds;

// Local time of day counted from the start of the month, minus POSIX time: measured at the first clock and
// again whenever it no longer matches the calendar (a time-zone or daylight-saving change, a new month).
double _secOffset = 0;

// The units of the char array at depth (46 for anything else, reported as 47 where the row says so).
int Units(ZIAContext* ctx, int64_t depth, ZIAUnit** outUnits, int64_t* outLength) {
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  return ZIA_GetWString(ctx, depth, outUnits, outLength);
}

// The 8-bit texts (low byte of each unit, NUL-terminated) of the n char arrays at depths n-1 .. 0, in scratch
// room at the far end of the free data stack: valid until the next push. The arguments stay as they are.
int NarrowArgs(ZIAContext* ctx, int64_t n, char** outTexts) {
  int64_t nBytes = 0;
  for (int64_t depth = 0; depth < n; ++depth) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    if (int code = Units(ctx, depth, &units, &length)) return code;
    nBytes += length + 1;
  }
  char* scratch = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, (nBytes + 7) / 8, reinterpret_cast<void**>(&scratch))) return code;
  for (int64_t i = 0; i < n; ++i) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    Units(ctx, n - 1 - i, &units, &length);
    for (int64_t k = 0; k < length; ++k) scratch[k] = char(units[k]);
    scratch[length] = 0;
    outTexts[i] = scratch;
    scratch += length + 1;
  }
  return ZIA_OK;
}

// Pops the named argument CPUTime when given; 130 for any other named argument.
int PopCpuTimeFlag(ZIAContext* ctx, int64_t* n, uint8_t* outCpu) {
  *outCpu = 0;
  const int64_t keyId = ZIA_FindKey(ctx, "CPUTime", 7);
  if (keyId != 0) {
    int code = ZIA_PopBooleanNamedArgument(ctx, n, keyId, outCpu);
    if (code != ZIA_OK && code != ZIA_ERR_UNKNOWN_NAMED_ARG) return code;
  }
  return ZIA_CountNamedArguments(ctx, *n) > 0 ? ZIA_ERR_UNKNOWN_NAMED_ARG : ZIA_OK;
}

// Seconds since the timer's last reset (resetting it with reset). Each clock keeps its own stamp: the
// wall-clock timer in slot 2 of the host's storage, the CPU-time timer in slot 3.
double Chrono(ZIAContext* ctx, bool cpuTime, bool reset) {
  char* stamp = static_cast<char*>(ctx->stampStorage) + (cpuTime ? 3 : 2) * ctx->profilerStampOffset;
  return ctx->chrono(stamp, cpuTime, reset, ctx->chronoUserData);
}

}  // namespace

void ZIASetTimeSource(ZIATimeSourceFn fn) { gTimeSource = fn ? fn : &SystemTime; }

void ZIASetChronoClocks(ZIAChronoClockFn monotonic, ZIAChronoClockFn processCpu) {
  gMonotonic = monotonic ? monotonic : &MonotonicSeconds;
  gProcessCpu = processCpu ? processCpu : &ProcessCpuSeconds;
}

double ZIAChronoGetTime(void* stamp, int cpuTime, int reset, void*) {
  const double now = cpuTime ? gProcessCpu() : gMonotonic();
  double* s = static_cast<double*>(stamp);
  const double elapsed = now - *s;
  if (reset) *s = now;
  return elapsed;
}

// --- File names ---------------------------------------------------------------------------------------------

int XF_filesep(ZIAContext* ctx, int64_t, int64_t, void*) { return ZIA_PushWString(ctx, 1, &kSep); }

int XF_fullfile(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  // Part k lies at depth nIn - 1 - k; a separator follows every part but the last that is not empty and does
  // not end with one.
  int64_t total = 0;
  for (int64_t k = 0; k < nIn; ++k) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    if (Units(ctx, nIn - 1 - k, &units, &length)) return ZIA_ERR_WRONG_ARG_TYPE;
    total += length + (k + 1 < nIn && length > 0 && units[length - 1] != kSep);
  }
  int64_t capacity = total;
  ZIAUnit* out = nullptr;
  if (int code = ZIA_BeginPushWString(ctx, &capacity, &out)) return code;
  int64_t at = 0;
  for (int64_t k = 0; k < nIn; ++k) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    Units(ctx, nIn - k, &units, &length);  // one deeper: the reservation is on top
    std::memcpy(out + at, units, size_t(length) * sizeof(ZIAUnit));
    at += length;
    if (k + 1 < nIn && length > 0 && units[length - 1] != kSep) out[at++] = kSep;
  }
  if (int code = ZIA_EndPushWString(ctx, total)) return code;
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_fileparts(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  ZIAUnit* units = nullptr;
  int64_t length = 0;
  if (Units(ctx, 0, &units, &length)) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t nameStart = 0;  // after the last separator
  for (int64_t i = length; i > 0; --i)
    if (units[i - 1] == kSep) {
      nameStart = i;
      break;
    }
  int64_t extStart = length;  // the last dot of the name that is not its first character
  for (int64_t i = length - 1; i > nameStart; --i)
    if (units[i] == '.') {
      extStart = i;
      break;
    }
  const int64_t nResults = nOut < 1 ? 1 : nOut > 3 ? 3 : nOut;
  // The input stays below the results, so its units stay where they are while the results are pushed.
  const int64_t from[3] = {0, nameStart, extStart}, to[3] = {nameStart, extStart, length};
  for (int64_t r = nResults - 1; r >= 0; --r) {
    if (int code = ZIA_PushWString(ctx, to[r] - from[r], units + from[r]))
      return ZIA_RemoveObjects(ctx, 0, nResults - 1 - r), code;
  }
  return ZIA_RemoveObjects(ctx, nResults, 1);
}

// --- Time ---------------------------------------------------------------------------------------------------

int XF_Clock(ZIAContext* ctx, int64_t, int64_t, void*) {
  int64_t seconds = 0, micro = 0;
  gTimeSource(&seconds, &micro);
  const time_t whole = time_t(seconds);
  tm local{};
  if (!localtime_r(&whole, &local)) return ZIA_ERR_BAD_ARG;
  const double t = double(seconds) + double(micro) * 1e-6;
  // The calendar of the same second decides: an offset that no longer matches it is measured again.
  const double measured =
      double(local.tm_mday) * 86400 + double(local.tm_hour) * 3600 + double(local.tm_min) * 60 + local.tm_sec -
      double(seconds);
  if (_secOffset == 0 || _secOffset != measured) _secOffset = measured;
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, 6, &re, nullptr)) return code;
  const double v = t + _secOffset;
  const double day = std::floor(v / 86400);
  double r = v - day * 86400;
  const double hour = std::floor(r / 3600);
  r -= hour * 3600;
  const double minute = std::floor(r / 60);
  const double values[6] = {double(local.tm_year) + 1900, double(local.tm_mon) + 1, day, hour, minute,
                            r - minute * 60};
  for (int k = 0; k < 6; ++k) ZIAStoreDouble(re + k, values[k]);
  return ZIA_OK;
}

int XF_PosixTime(ZIAContext* ctx, int64_t, int64_t, void*) {
  int64_t seconds = 0, micro = 0;
  gTimeSource(&seconds, &micro);
  return ZIA_PushReal(ctx, double(seconds));
}

int XF_Tic(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (!ctx->chrono) return ZIA_ERR_ILLEGAL;
  // Room for the result first: once the named arguments are taken nothing may fail for lack of room.
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 1)) return code;
  int64_t n = nIn;
  uint8_t cpu = 0;
  if (int code = PopCpuTimeFlag(ctx, &n, &cpu)) return code;
  if (n > 0) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nOut > 0) return ZIA_PushReal(ctx, Chrono(ctx, cpu, false));
  Chrono(ctx, cpu, true);
  return nOut < 0 ? ZIA_PushVoid(ctx) : ZIA_OK;
}

int XF_Toc(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (!ctx->chrono) return ZIA_ERR_ILLEGAL;
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, 1)) return code;
  int64_t n = nIn;
  uint8_t cpu = 0;
  if (int code = PopCpuTimeFlag(ctx, &n, &cpu)) return code;
  if (n > 1) return ZIA_ERR_TOO_MANY_INPUTS;
  double start = 0;
  if (n == 1)
    if (int code = ZIA_PopReal(ctx, &start)) return code;
  return ZIA_PushReal(ctx, Chrono(ctx, cpu, false) - start);
}

// --- Environment --------------------------------------------------------------------------------------------

int XF_getenv(ZIAContext* ctx, int64_t, int64_t, void*) {
  char* name = nullptr;
  if (int code = NarrowArgs(ctx, 1, &name)) return code;
  const char* value = std::getenv(name);
  if (int code = ZIA_PushString(ctx, value ? int64_t(std::strlen(value)) : 0, value ? value : "")) return code;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_setenv(ZIAContext* ctx, int64_t, int64_t, void*) {
  char* texts[2] = {};
  if (int code = NarrowArgs(ctx, 2, texts)) return code;
  if (setenv(texts[0], texts[1], 1) != 0) return ZIA_ERR_OS;
  return ZIA_RemoveObjects(ctx, 0, 2);
}

int XF_unsetenv(ZIAContext* ctx, int64_t, int64_t, void*) {
  char* name = nullptr;
  if (int code = NarrowArgs(ctx, 1, &name)) return code;
  unsetenv(name);
  return ZIA_RemoveObjects(ctx, 0, 1);
}
