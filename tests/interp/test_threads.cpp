// The interpreter sharing time between cooperative threads (slices measured on the test host's clock, or
// the switch-requested word without a clock) and running notifications between instructions. Thread
// records and their stacks are built in the variable memory, as a restored state leaves them.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_args.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_interp.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_string.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "interp/full_engine.h"
#include "support/bytecode_asm.h"
#include "support/thread_record.h"

namespace {

struct ThreadRun;
ThreadRun* gRun = nullptr;

struct ThreadRun : ZIAFullEngine {
  std::string log;            // one letter per tick: the thread's id, 'A' for 1
  int ticks = 0;
  std::vector<int> seenAt;    // ticks done when each native notification ran
  struct FevalCall {
    int64_t nIn, nOut;
    std::vector<ZIAObjectWords> inputs;
  };
  std::vector<FevalCall> feval;
  int fevalAnswer = 0;
  ZIAXFnStruct rows[6] = {};

  // Row 0 "tick" (id --): logs the id, checks that the running thread is that one, advances the clock.
  static int Tick(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
    double id = 0;
    if (nIn == 1) {
      if (int code = ZIA_PopReal(ctx, &id)) return code;
      const int64_t* r = ZIACurrentThread(ctx);
      if ((r ? r[ZIA_THREAD_ID] : 0) != int64_t(id)) return ZIA_ERR_ILLEGAL;
      gRun->log += char('A' + int(id) - 1);
    }
    ++gRun->ticks;
    gRun->host.now += 0.02;
    return ZIA_OK;
  }
  // Row 1 "yield": asks for a switch as a host without a clock does.
  static int Yield(ZIAContext* ctx, int64_t, int64_t, void*) {
    ctx->switchRequested = 1;
    return ZIA_OK;
  }
  // Row 2 "fail".
  static int Fail(ZIAContext*, int64_t, int64_t, void*) { return ZIA_ERR_BAD_ARG; }
  // Row 3 "feval": stands in for the array library's feval, which notifications call by name.
  static int Feval(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
    gRun->feval.push_back({nIn, nOut, ZIAStackObjects(ctx, nIn)});
    if (gRun->fevalAnswer) return gRun->fevalAnswer;
    return ZIA_RemoveObjects(ctx, 0, nIn);
  }
  static int Seen(ZIAContext*, int64_t argument) {
    gRun->seenAt.push_back(gRun->ticks);
    return int(argument);
  }

  void SetUp() override {
    ZIAFullEngine::SetUp();
    gRun = this;
    const char* names[] = {"tick", "yield", "fail", "feval"};
    ZIAXFn fns[] = {&Tick, &Yield, &Fail, &Feval};
    for (int i = 0; i < 4; ++i) {
      rows[i].function = fns[i];
      std::strcpy(rows[i].name, names[i]);
      rows[i].flags[1] = rows[i].flags[3] = 0xff;
    }
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);  // global rows 0..3
  }

  // Code of a thread: `ticks` times (push id; tick), then endThread.
  int64_t ThreadCode(int64_t id, int n, bool yieldAfterFirst = false) {
    ZIAAsm a(ctx->codeUsed);
    for (int i = 0; i < n; ++i) {
      a.op(ZIA_OP_pushSmallInt, {id}).op(360 + 0, {1, 0});
      if (yieldAfterFirst && i == 0) a.op(360 + 1, {0, 0});
    }
    a.op(ZIA_OP_endThread);
    return a.Install(ctx);
  }

  // A record with its own stacks (variable-memory blocks), appended to the thread list.
  int64_t AddThread(int64_t id, int64_t credit, int64_t codeOffset) {
    const int64_t rec = ZIAAddTestThread(ctx, 64, 32);
    int64_t* r = ZIAVarMem(ctx) + rec;
    std::memcpy(r + ZIA_THREAD_RANDOM, &ctx->random, sizeof ctx->random);
    r[ZIA_THREAD_PC_KIND] = ZIA_AREA_CODE;
    r[ZIA_THREAD_PC_OFFSET] = codeOffset;
    r[ZIA_THREAD_ID] = id;
    r[ZIA_THREAD_CREDIT] = credit;
    r[ZIA_THREAD_PRIORITY] = 1;
    r[ZIA_THREAD_SLEEP] = ZIADoubleBits(-1.0);
    return rec;
  }

  // Main's command-line code from the host: n ticks without an id, then endCode.
  void StartMain(int n) {
    ZIAAsm a(ctx->codeUsed);
    for (int i = 0; i < n; ++i) a.op(360 + 0, {0, 0});
    a.op(ZIA_OP_endCode);
    const int64_t offset = a.Install(ctx);
    ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, false), 0);
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, offset};
  }

  // Calls ZIA_Execute until the threads are gone; the log of each call, separated by '|'.
  std::string RunAll() {
    std::string calls;
    for (int guard = 0; guard < 20; ++guard) {
      log.clear();
      const int code = ZIA_Execute(ctx, 0);
      EXPECT_EQ(code, 0);
      calls += (calls.empty() ? "" : "|") + log;
      if (ctx->threadList == 0 || code) break;
    }
    return calls;
  }
};

TEST_F(ThreadRun, SlicesOfTheClockShareTimeByCredit) {
  const int64_t mainDesc = ctx->descByteOffset, mainDescUsed = ctx->descUsed, varUsed = ZIAVarDataUsed(ctx);
  AddThread(1, 2, ThreadCode(1, 4));
  AddThread(2, 1, ThreadCode(2, 7));
  // Each tick takes 0.02 s, so a slice (more than 0.05 s) holds three. A finishing thread hands back to the
  // main thread, which has nothing to run: that call ends; so does a pass that chooses the idle main thread.
  EXPECT_EQ(RunAll(), "AAABBBA|BBB|B");
  EXPECT_EQ(ctx->currentThread, 0);
  EXPECT_EQ(ctx->descByteOffset, mainDesc);
  EXPECT_EQ(ctx->descUsed, mainDescUsed);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_EQ(ZIAVarDataUsed(ctx), varUsed) << "records freed with their stacks";
}

TEST_F(ThreadRun, WithoutAClockTheSwitchRequestedWordSwitches) {
  ZIA_InstallChronoFunction(ctx, nullptr, nullptr, 0, nullptr);
  AddThread(1, 2, ThreadCode(1, 2, true));
  AddThread(2, 1, ThreadCode(2, 2, true));
  EXPECT_EQ(RunAll(), "ABA|B");
  EXPECT_EQ(ctx->switchRequested, 0);
}

TEST_F(ThreadRun, AnErrorEndsOnlyItsThread) {
  ZIAAsm a(ctx->codeUsed);
  a.op(ZIA_OP_pushSmallInt, {1}).op(360 + 0, {1, 0}).op(360 + 2, {0, 0}).op(ZIA_OP_endThread);
  const int64_t failing = a.Install(ctx);
  const int64_t mainDesc = ctx->descByteOffset;
  AddThread(1, 2, failing);
  const int64_t other = AddThread(2, 1, ThreadCode(2, 1));
  EXPECT_EQ(ZIA_Execute(ctx, 0), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(log, "A");
  EXPECT_FALSE(host.err.empty()) << "the error is displayed";
  EXPECT_EQ(ctx->currentThread, 0);
  EXPECT_EQ(ctx->descByteOffset, mainDesc);
  EXPECT_EQ(ctx->threadList, other);
  log.clear();
  EXPECT_EQ(ZIA_Execute(ctx, 0), 0);
  EXPECT_EQ(log, "B");
  EXPECT_EQ(ctx->threadList, 0);
}

// --- Notifications ----------------------------------------------------------------------------------------

TEST_F(ThreadRun, NotificationsRunOnePerInstructionInPostingOrder) {
  StartMain(20);
  ZIANotificationRef ref{};
  ZIA_GetNotificationRef(ctx, &ref);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(ref.post(&Seen, 0, ref), 1);
  EXPECT_EQ(ref.post(&Seen, 0, ref), 0) << "the seventeenth is refused";
  EXPECT_EQ(ZIA_Execute(ctx, 0), 0);
  // The first runs when execution starts, the next before the first instruction, then one per instruction.
  std::vector<int> expected = {0};
  for (int k = 0; k < 15; ++k) expected.push_back(k);
  EXPECT_EQ(seenAt, expected);
  EXPECT_EQ(ticks, 20);
}

TEST_F(ThreadRun, FunctionNotificationCallsFevalWithItsArgumentsAndNoOutput) {
  StartMain(3);
  const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed;
  ASSERT_EQ(ZIA_PushString(ctx, 1, "f"), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 7.0), 0);
  ASSERT_EQ(ZIA_PushString(ctx, 2, "ab"), 0);
  const std::vector<ZIAObjectWords> values = ZIAStackObjects(ctx, 3);
  int64_t nBytes = 0;
  ASSERT_EQ(ZIA_GetNotificationSize(ctx, 2, 2, &nBytes), 0);
  std::vector<int64_t> buffer(size_t(nBytes / 8));
  ZIANotificationRef ref{};
  ASSERT_EQ(ZIA_GetNotificationFun(ctx, 2, 2, &ref, buffer.data()), 0);
  ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, 3), 0);
  ASSERT_EQ(ref.post(&Seen, 0, ref), 1);  // runs at the start, so the function notification runs in the loop
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);

  EXPECT_EQ(ZIA_Execute(ctx, 0), 0);
  ASSERT_EQ(feval.size(), 1u);
  EXPECT_EQ(feval[0].nIn, 3);
  EXPECT_EQ(feval[0].nOut, 0);
  EXPECT_EQ(feval[0].inputs, values) << "the function value, then the arguments in their order";
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(ctx->descUsed, descUsed - ZIA_FRAME_FIXED_WORDS) << "only the host's frame went";
  EXPECT_EQ(ctx->dataUsed, dataUsed);
}

TEST_F(ThreadRun, FailingFunctionNotificationIsTheInstructionsError) {
  StartMain(3);
  const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed;
  ASSERT_EQ(ZIA_PushReal(ctx, 1.0), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 2.0), 0);
  std::vector<int64_t> buffer(16);
  ZIANotificationRef ref{};
  ASSERT_EQ(ZIA_GetNotificationFun(ctx, 1, 1, &ref, buffer.data()), 0);
  ASSERT_EQ(ZIA_RemoveObjects(ctx, 0, 2), 0);
  ASSERT_EQ(ref.post(&Seen, 0, ref), 1);
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);
  fevalAnswer = ZIA_ERR_BAD_ARG;

  EXPECT_EQ(ZIA_Execute(ctx, 0), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(feval.size(), 1u);
  EXPECT_EQ(ticks, 0) << "it failed before the first instruction";
  EXPECT_FALSE(host.err.empty());
  // The stub frame that called feval stays for the traceback, above the host's frame, until the host cleans.
  EXPECT_GT(ctx->descUsed, descUsed);
  ZIA_CleanStack(ctx, 0);
  EXPECT_EQ(ctx->descUsed, descUsed - ZIA_FRAME_FIXED_WORDS) << "only the host's frame went";
  EXPECT_EQ(ctx->dataUsed, dataUsed) << "no pushed value is left behind";
}

}  // namespace
