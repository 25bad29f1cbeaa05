// The built-ins regexp and regexpi: every non-overlapping match of a pattern in a text, with the start and end
// positions and, as a third output, the extents of the groups in each match.
#include <cstdint>
#include <cstring>
#include <ctime>
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "textio/zia_regexp.h"

namespace {

// A search gives up after this much processor time, whatever the pattern (processor time: a loaded machine
// does not make a pattern fail that ends in time on an idle one).
constexpr double kMatchTimeLimitSeconds = 2;

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct SearchLimit {
  ZIAContext* ctx;
  double deadline;  // thread processor time
  uint32_t polls;
  bool timedOut;
};

// The host's abort request at every poll; the time limit at every 64th (the matcher polls at every
// backtracking step, and a clock costs more than the step).
bool interruptCB(void* data) {
  auto* limit = static_cast<SearchLimit*>(data);
  if (ZIA_CheckAbort(limit->ctx)) return true;
  if (++limit->polls % 64) return false;
  limit->timedOut = ThreadSeconds() > limit->deadline;
  return limit->timedOut;
}

int Throw(ZIAContext* ctx, const char* identifier, const char* message) {
  return ZIA_ThrowError(ctx, identifier, int64_t(std::strlen(identifier)), message, int64_t(std::strlen(message)));
}

// One double row of the records' starts (plus 1, giving 1-based starts) or ends (start + length).
int PushPositions(ZIAContext* ctx, const int32_t* records, int64_t nRecords, int64_t recordUnits, bool ends) {
  double* row = nullptr;
  if (int code = ZIA_PushMatrix(ctx, nRecords > 0 ? 1 : 0, nRecords, &row, nullptr)) return code;
  for (int64_t i = 0; i < nRecords; ++i) {
    const int32_t* r = records + i * recordUnits;
    row[i] = ends ? double(r[0]) + r[1] : double(r[0]) + 1;
  }
  return ZIA_OK;
}

// The list of (groups x 2) matrices of 1-based first and last positions; [0 -2] for a group that took no
// part in the match. On failure the objects pushed so far are removed.
int PushGroupList(ZIAContext* ctx, const int32_t* records, int64_t nRecords, int32_t nGroups) {
  const int64_t recordUnits = 2 + 2 * int64_t(nGroups);
  for (int64_t i = 0; i < nRecords; ++i) {
    const int32_t* starts = records + i * recordUnits + 2;
    const int32_t* lengths = starts + nGroups;
    double* m = nullptr;
    if (int code = ZIA_PushMatrix(ctx, nGroups, 2, &m, nullptr)) {
      ZIA_RemoveObjects(ctx, 0, i);
      return code;
    }
    for (int32_t g = 0; g < nGroups; ++g) {
      m[2 * g] = double(starts[g]) + 1;
      m[2 * g + 1] = double(starts[g]) + lengths[g];
    }
  }
  const int code = ZIA_MakeList(ctx, nRecords, false, nullptr, 0);
  if (code) ZIA_RemoveObjects(ctx, 0, nRecords);
  return code;
}

}  // namespace

int XF_regexp(ZIAContext* ctx, int64_t, int64_t nOut, void* param) {
  const bool nocase = static_cast<char>(reinterpret_cast<uintptr_t>(param)) == 'i';
  if (nOut < 1) nOut = 1;
  if (!ZIA_IsCharArray(ctx, 0) || !ZIA_IsCharArray(ctx, 1)) return ZIA_ERR_WRONG_TYPE;
  ZIAUnit* text = nullptr;
  ZIAUnit* pattern = nullptr;
  int64_t textLength = 0, patternLength = 0;
  if (int code = ZIA_GetWString(ctx, 1, &text, &textLength)) return code;
  if (int code = ZIA_GetWString(ctx, 0, &pattern, &patternLength)) return code;
  if (textLength >= INT32_MAX || patternLength >= INT32_MAX) return ZIA_ERR_BAD_ARG;

  // Scratch: half of the free data space, match records (32-bit) in its first half, nodes in the second.
  int64_t scratchBytes = -2;
  char* scratch = nullptr;
  if (int code = ZIA_BeginPushByteString(ctx, &scratchBytes, &scratch)) return code;
  const int64_t recordBytes = (scratchBytes / 2) & ~int64_t(15);
  auto* records = reinterpret_cast<int32_t*>(scratch);
  auto* nodes = reinterpret_cast<RENode*>(scratch + recordBytes);
  const int64_t nodeCapacity = (scratchBytes - recordBytes) / int64_t(sizeof(RENode));
  auto fail = [ctx](int code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  };

  const int compiled = RECompile(pattern, int32_t(patternLength), nullptr, nocase ? RE_FLAG_CASE_INSENSITIVE : 0,
                                 nodes, int32_t(nodeCapacity < INT32_MAX ? nodeCapacity : INT32_MAX));
  if (compiled) return fail(Throw(ctx, "regexp:parse", "Cannot parse regexp"));
  REOptimize(nodes);
  const int32_t nGroups = nOut >= 3 ? REGetCaptureCount(nodes) : 0;
  const int64_t recordUnits = 2 + 2 * int64_t(nGroups);
  const int64_t recordCapacity = recordBytes / 4 / recordUnits;

  // The node area past the pattern is the matcher's memory of earlier positions.
  RENode* memo = nodes + nodes[0].length;
  const int64_t memoBytes = (nodeCapacity - nodes[0].length) * int64_t(sizeof(RENode));

  SearchLimit limit{ctx, ThreadSeconds() + kMatchTimeLimitSeconds, 0, false};
  int64_t nRecords = 0;
  const auto length = int32_t(textLength);
  for (int32_t from = 0; from < length;) {
    int32_t pos = 0, matched = 0;
    const int r = RESearch(nodes, text, length, from, &interruptCB, &limit, memo, memoBytes, &pos, &matched);
    if (r == RE_NO_MATCH) break;
    if (r == RE_ABORTED && limit.timedOut)
      return fail(Throw(ctx, "regexp:timeLimit", "Regexp match stopped after 2 s"));
    if (r == RE_ABORTED) return fail(ZIA_HALTED);
    if (r != RE_OK) return fail(Throw(ctx, "regexp:match", "Regexp match error"));
    if (nRecords >= recordCapacity) return fail(ZIA_ERR_DATA_OVERFLOW);
    int32_t* record = records + nRecords * recordUnits;
    record[0] = pos;
    record[1] = matched;
    REGetCaptureSubstrings(nodes, record + 2, record + 2 + nGroups, nGroups);
    ++nRecords;
    from = pos + (matched > 0 ? matched : 1);
  }

  // Outputs, the last deepest and the first on top, over the scratch and the arguments.
  int64_t pushed = 0;
  int code = ZIA_OK;
  if (nOut >= 3 && !(code = PushGroupList(ctx, records, nRecords, nGroups))) ++pushed;
  if (!code && nOut >= 2 && !(code = PushPositions(ctx, records, nRecords, recordUnits, true))) ++pushed;
  if (!code && !(code = PushPositions(ctx, records, nRecords, recordUnits, false))) ++pushed;
  if (code) {
    ZIA_RemoveObjects(ctx, 0, pushed);
    return fail(code);
  }
  return ZIA_RemoveObjects(ctx, pushed, 3);
}
