// Runs of one program in a fresh engine on the fast call paths and on the general ones (ZIAFastCallsOff), and
// what each run left behind, compared by value: the machinery of the tests that hold the fast paths of calls,
// returns and first stores to the general path (with the Nth reservation failing, or the abort test stopping
// the program at its Nth poll).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"

// A program run after its functions are defined; `check` prints its variables once the stack is cleaned, and
// prints `expected` after the run that meets no failure, which ends with `code`.
struct ZIACallPathCase {
  const char* functions;
  const char* program;
  const char* check;
  const char* expected;
  int code = ZIA_OK;
  bool markers = false;            // compiled with line markers
  const ZIAXFnStruct* rows = nullptr;  // a table registered before the functions are compiled
};

// What a run left: its code and message, the stacks with the frames of an uncaught error or a halt, the heap's
// blocks in use, whether the state is sound (share counts exact) and whether the failure countdown still ran;
// then, the stack cleaned, what its variables hold. The heap is compared by value: the words of the block each
// frame slot holds (its share count left out) in place of its index, then the blocks in use that no slot holds.
// A large input that the fast call shares with its callee is a copy on the general path, the same values in
// another block layout.
struct ZIACallPathRun {
  int code = ZIA_OK;
  bool countdownLeft = false, sound = false;
  int abortPolls = 0;
  std::string err, vars;
  std::vector<int64_t> desc, data, slotValues, heap;
  // The outcome, for comparing runs.
  auto Key() const { return std::tie(code, err, desc, data, slotValues, heap, vars); }
};

inline void ZIATakeRunState(ZIAContext* ctx, ZIACallPathRun* run) {
  const int64_t* desc = ZIADescStack(ctx);
  const int64_t* mem = ZIAVarMem(ctx);
  run->desc.assign(desc, desc + ctx->descUsed);
  run->data.assign(ZIADataStack(ctx), ZIADataStack(ctx) + ctx->dataUsed);
  std::vector<int64_t> held;
  for (int64_t f = ctx->currentFrame; f >= 0 && f < ctx->descUsed; f = ZIAPreviousFrame(desc + f, f)) {
    for (int64_t i = 0; i < ZIAFrameSlotCount(desc + f); ++i) {
      const int64_t at = f + ZIA_FRAME_FIXED_WORDS + i, index = desc[at];
      if (index <= 0) continue;
      run->desc[size_t(at)] = 0;
      const int64_t* block = mem + index;
      const size_t start = run->slotValues.size();
      const int64_t words = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block);
      run->slotValues.insert(run->slotValues.end(), block, block + words);
      run->slotValues[start + ZIA_SHARE_COUNT_WORD] = 0;
      held.push_back(index);
    }
  }
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos]))
    if (ZIAHeapBlockInUse(mem[pos]) && std::find(held.begin(), held.end(), pos + 1) == held.end())
      run->heap.insert(run->heap.end(), mem + pos, mem + pos + 1 + ZIAHeapBlockSize(mem[pos]));
  run->sound = ZIARestoredStateHolds(ctx, ctx->varSize);
}

// A fresh engine (installed libraries, the engine's table, a test host) that has defined a case's functions;
// `ready` is false when that failed.
struct ZIACallPathEngine {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ZIATestHost host;
  bool ready = false;

  // roomBytes: the block's size when the engine is to grow in place (ZIATestEngine).
  explicit ZIACallPathEngine(const ZIACallPathCase& c, int64_t bytes = 1 << 21, int64_t roomBytes = 0)
      : e(bytes, roomBytes) {
    static bool installed = (ZIA_Install(), true);
    (void)installed;
    if (ZIA_AddExtensionFunctions(ctx, _xf, true) || host.Install(ctx)) return;
    if (c.rows && ZIA_AddExtensionFunctions(ctx, c.rows, true)) return;
    ZIA_CreateBaseWorkspace(ctx);
    ZIA_DebuggingInfo(ctx, c.markers);
    ready = Command(c.functions) == ZIA_OK;
  }
  // Runs a command line to its end; the frames of an uncaught error stay.
  int Command(const std::string& text) {
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
    return code;
  }
  // The run's state (ZIATakeRunState), then what the case's check prints once the stack is cleaned.
  void Finish(const ZIACallPathCase& c, ZIACallPathRun* run) {
    run->err = host.err;
    run->abortPolls = host.abortPolls;
    ZIATakeRunState(ctx, run);
    ZIA_CleanStack(ctx, 0);
    host.out.clear();
    host.abortAfterPolls = -1;
    Command(c.check);
    run->vars = host.out;
  }
};

// A run of the case's program in a fresh engine with its Nth reservation failing (the functions compiled
// without failures); code -1 when the engine could not be set up.
inline ZIACallPathRun ZIARunWithFailure(const ZIACallPathCase& c, int64_t n) {
  ZIACallPathEngine engine(c);
  ZIACallPathRun run;
  if (!engine.ready) {
    run.code = -1;
    return run;
  }
  const std::string text = c.program;
  run.code = ZIA_EvalCmdLineCommand(engine.ctx, text.data(), int64_t(text.size()), true);
  ZIAFailCountdown = n;
  while (run.code == ZIA_COME_BACK) run.code = ZIA_Execute(engine.ctx, 0);
  run.countdownLeft = ZIAFailCountdown > 0;
  ZIAFailCountdown = 0;
  engine.Finish(c, &run);
  return run;
}

// Runs with the Nth reservation failing, for N = 1, 2, ... until the failure no longer comes.
inline std::vector<ZIACallPathRun> ZIAWalkTheCountdown(const ZIACallPathCase& c) {
  std::vector<ZIACallPathRun> runs;
  for (int64_t n = 1; n <= 5000; ++n) {
    runs.push_back(ZIARunWithFailure(c, n));
    if (runs.back().countdownLeft || runs.back().code == -1) break;
  }
  return runs;
}

// An injected failure at any reservation of the fast paths is the general path's failure at the same
// instruction: every run of the walk of the countdown that fails ends exactly as some run with the fast calls
// switched off does, and the failure is never lost. The walk of the fast paths is shorter (with `fewer`) or as
// long.
inline void ZIAExpectFailuresAsOnTheGeneralPath(const ZIACallPathCase& c, bool fewer = true) {
  SCOPED_TRACE(c.program);
  ZIAFastCallsOff = true;
  const std::vector<ZIACallPathRun> general = ZIAWalkTheCountdown(c);
  ZIAFastCallsOff = false;
  const std::vector<ZIACallPathRun> fast = ZIAWalkTheCountdown(c);
  ASSERT_FALSE(general.empty());
  ASSERT_FALSE(fast.empty());
  for (const std::vector<ZIACallPathRun>* walk : {&general, &fast}) {
    const bool isFast = walk == &fast;
    ASSERT_EQ(walk->back().code, c.code) << isFast << ": " << walk->back().err;
    EXPECT_EQ(walk->back().vars, c.expected) << isFast;
    // The last run met no failure; every other one failed and reported it.
    EXPECT_TRUE(walk->back().countdownLeft) << isFast;
    for (size_t n = 0; n < walk->size(); ++n)
      EXPECT_TRUE((*walk)[n].sound) << "try " << n + 1 << " fast " << isFast << ": share counts or stacks unsound";
    for (size_t n = 0; n + 1 < walk->size(); ++n) {
      // A program that errs may meet the failure while the error is reported: its error stands.
      const ZIACallPathRun& run = (*walk)[n];
      EXPECT_TRUE(ZIAIsMemoryError(run.code) || (c.code != ZIA_OK && run.code == c.code))
          << "try " << n + 1 << " fast " << isFast << ": " << run.code;
      EXPECT_FALSE(run.countdownLeft) << "try " << n + 1 << " fast " << isFast;
    }
  }
  EXPECT_EQ(fast.back().Key(), general.back().Key()) << "the run without failures";
  for (size_t n = 0; n + 1 < fast.size(); ++n) {
    const bool found = std::any_of(general.begin(), general.end(),
                                   [&](const ZIACallPathRun& g) { return g.Key() == fast[n].Key(); });
    EXPECT_TRUE(found) << "try " << n + 1 << " (code " << fast[n].code << ", " << fast[n].err
                       << ") ends as no general run does";
  }
  // The fast paths are walked, not switched off: they make fewer reservations than the general path, or as many.
  if (fewer) EXPECT_LT(fast.size(), general.size());
  else EXPECT_EQ(fast.size(), general.size());
}

// A run of the case's program in a fresh engine on the fast paths or the general ones (off), which the abort
// test stops at its Nth poll (-1: never).
inline ZIACallPathRun ZIARunOnPath(const ZIACallPathCase& c, bool off, int polls = -1) {
  ZIACallPathEngine engine(c);
  ZIACallPathRun run;
  if (!engine.ready) {
    run.code = -1;
    return run;
  }
  engine.host.abortAfterPolls = polls;
  ZIAFastCallsOff = off;
  run.code = engine.Command(c.program);
  ZIAFastCallsOff = false;
  engine.Finish(c, &run);
  return run;
}

// Calls and returns made inside scalar runs count their housekeeping passes as the call and return
// instructions do: the abort test stops the program at its Nth poll at the same instruction, with the same
// frames, as with the fast calls switched off, for every N given.
inline void ZIAExpectHaltsAsOnTheGeneralPath(const ZIACallPathCase& c, const std::vector<int>& polls) {
  SCOPED_TRACE(c.program);
  for (const int n : polls) {
    const ZIACallPathRun general = ZIARunOnPath(c, true, n);
    const ZIACallPathRun fast = ZIARunOnPath(c, false, n);
    ASSERT_EQ(general.code, ZIA_HALTED) << n << " polls: " << general.err;
    EXPECT_EQ(fast.code, ZIA_HALTED) << n << " polls: " << fast.err;
    EXPECT_EQ(fast.abortPolls, n + 1);
    EXPECT_TRUE(fast.sound) << n << " polls";
    EXPECT_EQ(fast.vars, general.vars) << n << " polls";
    EXPECT_TRUE(fast.Key() == general.Key()) << n << " polls: the stacks or the heap differ";
  }
}
