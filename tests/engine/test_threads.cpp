// Cooperative threads: scheduling by credit, sleeping, switching the saved state, removal, clears, and the
// block moving under thread records. Records are built directly in the variable memory, as a restored
// state leaves them.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/local_vars.h"
#include "support/thread_record.h"

namespace {

// The schedule table fills these fields by position, so their order matters: {5, 1, ZIA_AREA_CODE,
// 2.0, 10.0} is a thread with credit 5 and priority 1 that went to sleep for 2 seconds when the
// clock read 10. Plain {} gives an awake thread with credit 0.
struct ThreadSpec {
  int64_t credit = 0;
  int64_t priority = 1;
  int32_t areaKind = ZIA_AREA_CODE;
  double sleep = -1.0;       // seconds; negative: awake
  double sleptAt = 0.0;      // clock reading stored at the sleep stamp
};

// A fake wall clock: seconds since the stamp; `reset` moves the stamp to now.
double gNow = 0.0;
// Elapsed time is taken before the stamp moves, so a resetting call still reports the time up to
// that call. With a stamp of 10 and gNow at 12 it returns 2, and a second call after a reset
// returns 0.
double FakeClock(void* stamp, int, int reset, void*) {
  auto* s = static_cast<double*>(stamp);
  const double elapsed = gNow - *s;
  if (reset) *s = gNow;
  return elapsed;
}

// The helpers reach the engine through ctx and not through e, so a test can point ctx at another
// engine or at a copied block and keep using them.
struct Threads : ::testing::Test {
  ZIATestEngine e{1 << 20};
  ZIAContext* ctx = e.ctx();
  double stamp = 0.0;

  // A record with its own small stacks (variable-memory blocks) and sleep stamp, appended to the list.
  int64_t Add(const ThreadSpec& s, int64_t id) {
    // 48 descriptor words and 16 data words; the switch and removal tests count on these numbers.
    const int64_t rec = ZIAAddTestThread(ctx, 48, 16);
    int64_t stampBlock = 0;
    EXPECT_EQ(ZIAAllocVarData(ctx, 1, false, &stampBlock), 0);
    // Taken after both allocations, so no pointer into the variable memory is held across one. The
    // caller gets the word index for the same reason.
    int64_t* mem = ZIAVarMem(ctx);
    int64_t* r = mem + rec;
    // Values derived from the id show whose random state was loaded: thread 1 brings 1001, 2001
    // and 3001.
    r[ZIA_THREAD_RANDOM] = 1000 + id;
    r[ZIA_THREAD_RANDOM + 1] = 2000 + id;
    r[ZIA_THREAD_RANDOM + 2] = 3000 + id;
    r[ZIA_THREAD_PC_KIND] = s.areaKind;
    // The offset tells which thread was loaded into ctx->pc: 64 for the first, 128 for the second.
    r[ZIA_THREAD_PC_OFFSET] = 64 * id;
    r[ZIA_THREAD_ID] = id;
    r[ZIA_THREAD_CREDIT] = s.credit;
    r[ZIA_THREAD_PRIORITY] = s.priority;
    ZIAStoreDouble(mem + stampBlock, s.sleptAt);
    // The stamp is stored as a byte offset that includes the start of the variable memory, unlike
    // rec, which is a word index inside it.
    r[ZIA_THREAD_SLEEP_STAMP] = ctx->varByteOffset + ZIAWordsToBytes(stampBlock);
    // Records are made of integer words, so the double goes in as its bit pattern.
    r[ZIA_THREAD_SLEEP] = ZIADoubleBits(s.sleep);
    return rec;
  }
  // Index 0 means the main thread, whose record lies in the context itself and not in the variable
  // memory. The pointer is worked out anew on each call; keep indices, not pointers, across calls
  // that may move memory.
  int64_t* Rec(int64_t index) { return index ? ZIAVarMem(ctx) + index : ctx->mainThread.w; }
  // Walks the next links from threadList to the terminating 0, so the result is in list order and
  // leaves out the main thread.
  std::vector<int64_t> List() {
    std::vector<int64_t> out;
    for (int64_t t = ctx->threadList; t; t = Rec(t)[ZIA_THREAD_NEXT]) out.push_back(t);
    return out;
  }
  // The clock belongs to one context, so this must be called again after ctx is pointed at a new
  // engine. gNow is shared by the whole file.
  void InstallClock(double now) {
    gNow = now;
    ZIA_InstallChronoFunction(ctx, &FakeClock, &stamp, 0, nullptr);
  }
};

// --- Scheduling -------------------------------------------------------------------------------------------

struct ScheduleCase {
  // After a switch the chosen thread's credit is 0, and each other runnable thread has gained its
  // priority. The numbers in creditsAfter follow from that rule.
  const char* what;
  int64_t mainCredit;
  std::vector<ThreadSpec> threads;
  bool clock;
  double now;
  int chosen;                        // 0 main, k the k-th thread
  std::vector<int64_t> creditsAfter; // of the threads
};

// The rows pin down a strict comparison that starts from main's credit: a thread must have more
// than the best so far, so ties go to main first and then to the earlier thread.
TEST_F(Threads, ScheduleChoosesByCreditAndSkipsIdleAndSleepingThreads) {
  // In the first row credits 2 and 5 compete with main's 0: the second thread wins and drops to 0,
  // the first goes to 2 + 1 = 3. In the first clock row only 11 - 10 = 1 of 2 seconds has passed,
  // so the sleeper is passed over but still gains, 5 + 1 = 6, and the second thread runs with
  // credit 1.
  const ScheduleCase cases[] = {
      {"highest credit wins; the others gain their priority", 0, {{2, 1}, {5, 1}}, false, 0, 2, {3, 0}},
      {"main wins a tie", 3, {{3, 1}}, false, 0, 0, {4}},
      {"an earlier thread wins a tie", 0, {{4, 2}, {4, 1}}, false, 0, 1, {0, 5}},
      {"a credit of 0 does not beat main", 0, {{0, 7}}, false, 0, 0, {7}},
      {"nothing to run: never chosen, gains nothing", 0, {{9, 1, ZIA_AREA_NONE}, {1, 1}}, false, 0, 2, {9, 0}},
      {"asleep by the clock: skipped but gains", 0, {{5, 1, ZIA_AREA_CODE, 2.0, 10.0}, {1, 1}}, true, 11.0, 2,
       {6, 0}},
      {"slept exactly its time", 0, {{5, 1, ZIA_AREA_CODE, 2.0, 10.0}, {1, 1}}, true, 12.0, 1, {0, 2}},
      {"slept longer", 0, {{5, 1, ZIA_AREA_CODE, 2.0, 10.0}, {1, 1}}, true, 30.0, 1, {0, 2}},
      {"no clock: a sleeper is chosen anyway", 0, {{5, 1, ZIA_AREA_CODE, 2.0, 10.0}, {1, 1}}, false, 11.0, 1,
       {0, 2}},
  };
  for (const ScheduleCase& c : cases) {
    // A new engine for each row, so no thread, credit or installed clock carries over from the row
    // before.
    ZIATestEngine fresh{1 << 20};
    ctx = fresh.ctx();
    if (c.clock) InstallClock(c.now);
    ctx->mainThread.w[ZIA_THREAD_CREDIT] = c.mainCredit;
    std::vector<int64_t> recs;
    // Ids start at 1 to match the numbering of `chosen`.
    for (size_t i = 0; i < c.threads.size(); ++i) recs.push_back(Add(c.threads[i], int64_t(i + 1)));
    // -1 asks the scheduler to choose; an index or 0 names the thread to run.
    ZIASwitchThread(ctx, -1);
    const int64_t expected = c.chosen ? recs[size_t(c.chosen - 1)] : 0;
    EXPECT_EQ(ctx->currentThread, expected) << c.what;
    for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(Rec(recs[i])[ZIA_THREAD_CREDIT], c.creditsAfter[i]) << c.what;
    if (c.chosen) {
      // Being chosen ends the sleep: the duration goes back to -1, which also holds for a thread
      // that was awake.
      EXPECT_EQ(ZIABitsDouble(Rec(expected)[ZIA_THREAD_SLEEP]), -1.0) << c.what << ": woken";
      EXPECT_EQ(ctx->pc.offset, 64 * c.chosen) << c.what;
    } else {
      EXPECT_EQ(ctx->mainThread.w[ZIA_THREAD_CREDIT], c.mainCredit) << c.what << ": no switch, no reset";
    }
    // Threads that were not chosen must keep their sleep duration bit for bit, even when they were
    // looked at and skipped.
    for (size_t i = 0; i < recs.size(); ++i) {
      if (int(i) + 1 != c.chosen) {
        EXPECT_EQ(Rec(recs[i])[ZIA_THREAD_SLEEP], ZIADoubleBits(c.threads[i].sleep)) << c.what;
      }
    }
  }
  // The engine of the last row is gone by now, so ctx goes back to the fixture's own.
  ctx = e.ctx();
}

TEST_F(Threads, ScheduleWithoutThreadsAndToTheCurrentThreadChangesNothing) {
  // A nonzero credit makes an unwanted reset visible, since a real switch sets the credit to 0.
  ctx->mainThread.w[ZIA_THREAD_CREDIT] = 5;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  ZIASwitchThread(ctx, -1);
  ZIASwitchThread(ctx, 0);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_EQ(ctx->mainThread.w[ZIA_THREAD_CREDIT], 5);
}

// --- Switching --------------------------------------------------------------------------------------------

TEST_F(Threads, SwitchSavesAndLoadsStacksCounterRandomAndErrorState) {
  // Gives main a current frame, so that its restored frame index can be told from the -1 a new
  // thread starts with.
  ZIA_CreateBaseWorkspace(ctx);
  ASSERT_EQ(ZIA_PushReal(ctx, 1.5), 0);
  // The fields get different nonzero values, so a field that is lost or saved in another's place
  // shows up.
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, 40};
  ctx->errorCode = 12;
  ctx->errorFunction = 3;
  ctx->errorLine = 4;
  ctx->symbolFlag = 1;
  std::strcpy(ctx->errorSymbol, "mainSymbol");
  ctx->mainSliceTime = 0.3;
  // What a switch saves and loads: stacks, frame, program counter, random state, error state.
  auto running = [&] {
    std::vector<int64_t> w = {ctx->descByteOffset, ctx->descCapacity, ctx->descUsed, ctx->currentFrame,
                              ctx->dataByteOffset, ctx->dataCapacity, ctx->dataUsed, ctx->pc.areaKind,
                              ctx->pc.simple, ctx->pc.offset, ctx->errorCode, ctx->errorFunction,
                              ctx->errorLine, ctx->symbolFlag, ctx->random.kind};
    // The random words are 32 bits wide and are widened one by one to fit the common vector.
    for (uint32_t x : ctx->random.s) w.push_back(x);
    return w;
  };
  const std::vector<int64_t> mainState = running();
  // Credit 7 is there to be cleared: naming a thread resets its credit just as being scheduled
  // does.
  const int64_t a = Add({7, 1}, 1);

  ZIASwitchThread(ctx, a);
  EXPECT_EQ(ctx->currentThread, a);
  EXPECT_EQ(ZIACurrentThread(ctx), ZIAVarMem(ctx) + a);
  // The thread's stacks are used where they lie: the context takes over the base from the record.
  EXPECT_EQ(ctx->descByteOffset, Rec(a)[ZIA_THREAD_DESC_BASE]);
  EXPECT_EQ(ctx->descCapacity, 48);
  EXPECT_EQ(ctx->descUsed, 0);
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(ctx->dataCapacity, 16);
  EXPECT_EQ(ctx->pc.offset, 64);
  // Main's error code 12 must not show through in the thread.
  EXPECT_EQ(ctx->errorCode, 0);
  EXPECT_EQ(ctx->random.kind, 1001);
  EXPECT_EQ(Rec(a)[ZIA_THREAD_CREDIT], 0);
  EXPECT_EQ(ZIABitsDouble(Rec(a)[ZIA_THREAD_SLICE_TIME]), 0.0);
  // The main record holds what was running.
  EXPECT_EQ(ctx->mainThread.w[ZIA_THREAD_PC_OFFSET], 40);
  EXPECT_EQ(ctx->mainThread.w[ZIA_THREAD_ERROR_CODE], 12);

  // The thread works on its own stacks, then main comes back exactly as it was.
  ASSERT_EQ(ZIA_PushReal(ctx, 2.5), 0);
  ctx->pc.offset = 100;
  ctx->errorCode = 77;
  ctx->errorLine = 9;
  ctx->symbolFlag = 2;
  std::strcpy(ctx->errorSymbol, "threadSymbol");
  ctx->random.kind = 4242;
  ZIASwitchThread(ctx, 0);
  EXPECT_EQ(ctx->currentThread, 0);
  EXPECT_EQ(ZIACurrentThread(ctx), nullptr);
  // Main's slice time is kept in the context, not read through its record, and restarts from 0.3
  // to 0 on the switch back.
  EXPECT_EQ(ctx->mainSliceTime, 0.0);
  EXPECT_EQ(running(), mainState);
  EXPECT_STREQ(ctx->errorSymbol, "mainSymbol");
  EXPECT_EQ(ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1), 1.5);
  const int64_t* r = Rec(a);
  // One pushed real accounts for one descriptor and one data word in the saved counts.
  EXPECT_EQ(r[ZIA_THREAD_DESC_USED], ZIA_DESC_WORDS);
  EXPECT_EQ(r[ZIA_THREAD_DATA_USED], 1);
  EXPECT_EQ(r[ZIA_THREAD_PC_OFFSET], 100);
  EXPECT_EQ(r[ZIA_THREAD_ERROR_CODE], 77);
  EXPECT_EQ(r[ZIA_THREAD_ERROR_LINE], 9);
  EXPECT_EQ(r[ZIA_THREAD_RANDOM], 4242);
  // The symbol area starts with one byte for the flag, followed by the zero-terminated name.
  const char* symbol = reinterpret_cast<const char*>(r + ZIA_THREAD_SYMBOL);
  EXPECT_EQ(symbol[0], 2);
  EXPECT_STREQ(symbol + 1, "threadSymbol");

  // And the thread resumes where it stopped.
  ZIASwitchThread(ctx, a);
  EXPECT_EQ(ctx->pc.offset, 100);
  EXPECT_STREQ(ctx->errorSymbol, "threadSymbol");
  EXPECT_EQ(ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1), 2.5);
}

// --- Removal and clears -----------------------------------------------------------------------------------

TEST_F(Threads, RemoveUnlinksAndFreesOnlyListedRecords) {
  // Three records, so that removing the middle one has to join its neighbours.
  const int64_t a = Add({}, 1), b = Add({}, 2), c = Add({}, 3);
  const int64_t usedBefore = ZIAVarDataUsed(ctx);
  ZIARemoveThread(ctx, b);
  EXPECT_EQ(List(), (std::vector<int64_t>{a, c}));
  // The word just before a block is its heap header, which carries the in-use mark.
  EXPECT_FALSE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[b - 1]));
  // The record and its two stacks (48 and 16 words) go; the sleep stamp is not the thread's to free.
  EXPECT_EQ(ZIAVarDataUsed(ctx), usedBefore - 3 - ZIA_THREAD_WORDS - 48 - 16);

  // Not in the list (any more), and 0: nothing happens.
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  ZIARemoveThread(ctx, b);
  ZIARemoveThread(ctx, 0);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));

  // The running thread: main runs first, then the record goes.
  const int64_t mainDesc = ctx->descByteOffset;
  ZIASwitchThread(ctx, c);
  ZIARemoveThread(ctx, c);
  EXPECT_EQ(ctx->currentThread, 0);
  EXPECT_EQ(ctx->descByteOffset, mainDesc);
  EXPECT_EQ(List(), (std::vector<int64_t>{a}));

  // A running record that is not listed: only the switch to main happens.
  int64_t loose = Add({}, 4);
  ZIARemoveThread(ctx, loose);  // unlinked and freed
  loose = 0;
  // Allocated straight from the heap, so this block never enters the thread list.
  ASSERT_EQ(ZIAAllocVarData(ctx, ZIA_THREAD_WORDS, false, &loose), 0);
  // Copying a's record gives a state that can be loaded, but it also shares a's two stacks.
  // Freeing it like a listed record would take those stacks away from a.
  std::memcpy(ZIAVarMem(ctx) + loose, Rec(a), ZIAWordsToBytes(ZIA_THREAD_WORDS));
  Rec(loose)[ZIA_THREAD_NEXT] = 0;
  ZIASwitchThread(ctx, loose);
  ZIARemoveThread(ctx, loose);
  EXPECT_EQ(ctx->currentThread, 0);
  EXPECT_EQ(List(), (std::vector<int64_t>{a}));
  // Its block stays allocated, since removal frees only what it finds in the list.
  EXPECT_TRUE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[loose - 1]));
}

TEST_F(Threads, ClearsRunTheMainThreadAloneBeforeFreeingRecords) {
  struct Clear {
    const char* what;
    // Lambdas without captures convert to plain function pointers, which gives both clears one
    // signature although ZIA_ClearAll takes a second argument.
    void (*run)(ZIAContext*);
  } clears[] = {{"ZIA_ClearStack", [](ZIAContext* c) { ZIA_ClearStack(c); }},
                {"ZIA_ClearAll", [](ZIAContext* c) { ZIA_ClearAll(c, false); }}};
  for (const Clear& clear : clears) {
    ZIATestEngine fresh{1 << 20};
    ctx = fresh.ctx();
    // Read before the switch; afterwards these fields describe b's stacks, and the clear has to
    // bring main's back.
    const int64_t mainDesc = ctx->descByteOffset, mainData = ctx->dataByteOffset;
    const int64_t mainDescCap = ctx->descCapacity;
    Add({}, 1);
    const int64_t b = Add({}, 2);
    ZIASwitchThread(ctx, b);
    clear.run(ctx);
    EXPECT_EQ(ctx->currentThread, 0) << clear.what;
    EXPECT_EQ(ctx->threadList, 0) << clear.what;
    EXPECT_EQ(ctx->descByteOffset, mainDesc) << clear.what;
    EXPECT_EQ(ctx->descCapacity, mainDescCap) << clear.what;
    EXPECT_EQ(ctx->dataByteOffset, mainData) << clear.what;
    // Nothing else was allocated in this engine, so 0 also means that the sleep stamps are gone,
    // which removing a single thread leaves behind.
    EXPECT_EQ(ZIAVarDataUsed(ctx), 0) << clear.what << ": records freed";
    // Scheduling after the clear must find an empty list and not follow a link into freed memory.
    ZIASwitchThread(ctx, -1);
    EXPECT_EQ(ctx->currentThread, 0) << clear.what;
  }
  ctx = e.ctx();
}

// A frame of nVars plain slots, all undefined, on the running thread's descriptor stack above the current one.
void PushTestFrame(ZIAContext* ctx, int64_t nVars) {
  // The frame is the fixed words followed by nVars slots. The caller must have left enough
  // descriptor space, as nothing is checked here.
  int64_t* f = ZIADescStack(ctx) + ctx->descUsed;
  std::memset(f, 0, size_t(ZIAWordsToBytes(ZIA_FRAME_FIXED_WORDS + nVars)));
  f[ZIA_FR_RETURN_KIND] = ctx->currentFrame < 0 ? ZIA_FRAME_BASE_WORKSPACE : int64_t(ZIA_AREA_CODE);
  // The link is the distance back to the previous frame, so it must be computed before
  // currentFrame changes; the first frame has -1.
  f[ZIA_FR_BACK_LINK] = ctx->currentFrame < 0 ? -1 : ctx->descUsed - ctx->currentFrame;
  f[ZIA_FR_NVARS] = nVars;
  // Undefined is -1, so the zero fill above is not enough for the slots.
  for (int64_t i = 0; i < nVars; ++i) ZIAFrameSlots(f)[i] = -1;
  ctx->currentFrame = ctx->descUsed;
  ctx->descUsed += ZIA_FRAME_FIXED_WORDS + nVars;
}

// Threads that hold values of their own and share one of main's: removing them (running or not) or dropping
// them all gives the heap back to the word, and main's variable keeps its value and its one holder.
TEST_F(Threads, RemovedAndDroppedThreadsGiveBackTheirStacksAndValues) {
  ZIA_CreateBaseWorkspace(ctx);
  std::vector<double> big(200);
  for (size_t i = 0; i < big.size(); ++i) big[i] = double(i) / 3;
  double* re = nullptr;
  ASSERT_EQ(ZIA_PushMatrix(ctx, 1, int64_t(big.size()), &re, nullptr), 0);
  std::memcpy(re, big.data(), big.size() * sizeof(double));
  ASSERT_EQ(MS_setvar(ctx, 0), 0);
  // The slot holds the word index of the block with main's matrix, which the threads will share.
  const int64_t mainBlock = ZIAFrameSlots(ZIAFrameAt(ctx, ctx->currentFrame))[0];
  ASSERT_GT(mainBlock, 0);
  // A copy of the header and the 200 elements, to compare with after the last round.
  const std::vector<int64_t> mainValue(ZIAVarMem(ctx) + mainBlock,
                                       ZIAVarMem(ctx) + mainBlock + ZIA_ELEMENT_HEADER_WORDS + 200);
  const int64_t usedBefore = ZIAVarDataUsed(ctx);

  // A thread with two frames: its own values in both, main's value shared in the inner one, and a value
  // left on its stack.
  auto addThread = [&](int64_t id) {
    const int64_t rec = ZIAAddTestThread(ctx, 256, 256);
    Rec(rec)[ZIA_THREAD_ID] = id;
    ZIASwitchThread(ctx, rec);
    PushTestFrame(ctx, 2);
    EXPECT_EQ(ZIA_PushMatrix(ctx, 2, 40, &re, nullptr), 0);
    EXPECT_EQ(MS_setvar(ctx, 1), 0);
    PushTestFrame(ctx, 3);
    EXPECT_EQ(ZIA_PushReal(ctx, double(id)), 0);
    EXPECT_EQ(MS_setvar(ctx, 0), 0);
    // Writing the slot only makes the reference; the holder must be counted too, or removing the
    // thread would release a value main still uses.
    ZIAFrameSlots(ZIAFrameAt(ctx, ctx->currentFrame))[2] = mainBlock;
    ZIAAddHolder(ctx, mainBlock);
    EXPECT_EQ(ZIA_PushReal(ctx, 7.0), 0);
    ZIASwitchThread(ctx, 0);
    return rec;
  };
  // The remainder by 3 picks the case: 0 removes a stopped thread, 1 a running one, 2 drops three
  // at once. Checking the usage each round catches even one lost word.
  for (int64_t i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    if (i % 3 == 2) {  // three at once, one of them running
      for (int64_t k = 0; k < 3; ++k) addThread(i + k);
      // The share count leaves out the first holder: main and three threads give 3, main and one
      // thread 1, main alone 0.
      EXPECT_EQ(ZIAShareCount(ZIAVarMem(ctx) + mainBlock), 3);
      ZIASwitchThread(ctx, List()[1]);
      ZIADropThreads(ctx);
    } else {
      const int64_t rec = addThread(i);
      if (i % 3 == 1) ZIASwitchThread(ctx, rec);
      EXPECT_EQ(ZIAShareCount(ZIAVarMem(ctx) + mainBlock), 1);
      ZIARemoveThread(ctx, rec);
    }
    ASSERT_EQ(ctx->currentThread, 0);
    ASSERT_EQ(ctx->threadList, 0);
    ASSERT_EQ(ZIAVarDataUsed(ctx), usedBefore);
  }
  EXPECT_TRUE(ZIAHeapChainHolds(ctx));
  const int64_t* block = ZIAVarMem(ctx) + ZIAFrameSlots(ZIAFrameAt(ctx, ctx->currentFrame))[0];
  EXPECT_EQ(std::vector<int64_t>(block, block + ZIA_ELEMENT_HEADER_WORDS + 200), mainValue);
  EXPECT_EQ(ZIAShareCount(block), 0);
  EXPECT_EQ(ZIAGetLocalWords(ctx, 0)->size(), size_t(ZIA_DESC_WORDS + 200));
}

// --- The block moves --------------------------------------------------------------------------------------

TEST_F(Threads, RecordsStayValidWhenTheBlockMovesAndGrows) {
  // 262144 and 393216 bytes, so the block grows by half. Vectors of 8-byte words keep both blocks
  // aligned.
  constexpr int64_t kOld = 1 << 18, kNew = 3 << 17;
  std::vector<int64_t> first(kOld / 8), second(kNew / 8);
  ASSERT_EQ(ZIA_New(first.data(), kOld, &ctx), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 10.0), 0);
  const int64_t a = Add({}, 1), b = Add({}, 2);
  ZIASwitchThread(ctx, a);
  // The stacks get different values, 10 for main, 11 for a, 12 and 13 for b, so that a mix-up
  // after the move is visible.
  ASSERT_EQ(ZIA_PushReal(ctx, 11.0), 0);
  ZIASwitchThread(ctx, b);
  ASSERT_EQ(ZIA_PushReal(ctx, 12.0), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 13.0), 0);
  ZIASwitchThread(ctx, a);  // a runs while the block moves
  const int64_t varShiftBase = ctx->varByteOffset;
  // Main's capacity comes from its saved record, because the context holds a's while a runs.
  const int64_t mainDataCap = ctx->mainThread.w[ZIA_THREAD_DATA_CAPACITY];

  ASSERT_EQ(ZIA_Flatten(ctx), 0);
  std::memcpy(second.data(), first.data(), kOld);
  // Overwrites the old block, so anything still reading from it gets wrong values instead of the
  // right ones.
  std::memset(first.data(), 0x5a, kOld);
  ctx = reinterpret_cast<ZIAContext*>(second.data());
  ASSERT_EQ(ZIA_Unflatten(ctx, kNew, ZIA_ERR_DATA_OVERFLOW), 0);
  ASSERT_GT(ctx->varByteOffset, varShiftBase) << "the variable memory moved up within the block";

  // Reads through the current context each time, so it looks at the stack of whichever thread is
  // running.
  auto top = [&](int64_t depth) { return ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1 - depth); };
  EXPECT_EQ(ctx->currentThread, a);
  EXPECT_EQ(top(0), 11.0);
  ZIASwitchThread(ctx, b);
  EXPECT_EQ(ctx->dataUsed, 2);
  EXPECT_EQ(top(0), 13.0);
  EXPECT_EQ(top(1), 12.0);
  ZIASwitchThread(ctx, 0);
  EXPECT_GT(ctx->dataCapacity, mainDataCap) << "main's data stack grew";
  EXPECT_EQ(top(0), 10.0);
  ZIASwitchThread(ctx, a);
  EXPECT_EQ(top(0), 11.0);
  ZIARemoveThread(ctx, a);
  EXPECT_EQ(List(), (std::vector<int64_t>{b}));
  // Removing the running thread has put main back, so main's value is on top.
  EXPECT_EQ(top(0), 10.0);
}

TEST_F(Threads, SuspendedWhenTheCurrentFrameHoldsASavedCounter) {
  EXPECT_FALSE(ZIA_IsSuspended(ctx)) << "no frame";
  ZIA_CreateBaseWorkspace(ctx);
  EXPECT_FALSE(ZIA_IsSuspended(ctx));
  // Setting the kind word alone is enough to count as suspended.
  ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SUSPEND_KIND] = ZIA_AREA_CODE;
  EXPECT_TRUE(ZIA_IsSuspended(ctx));
}

}  // namespace
