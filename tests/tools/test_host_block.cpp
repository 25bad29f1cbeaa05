// The hosts' block: reserved address space grown in place, the heap fallback, the cap, and an engine grown
// through it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/zia.h"
#include "support/test_host.h"
#include "host/zia_host_block.h"

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

// A heap whose reallocation can be made to fail; counts its calls.
struct TestHeap {
  static inline bool failReallocate = false;
  static inline int reallocations = 0;
  static void* Reallocate(void* block, size_t bytes) {
    ++reallocations;
    return failReallocate ? nullptr : std::realloc(block, bytes);
  }
  static const ZIAHostHeap& Get() {
    static const ZIAHostHeap heap{&std::malloc, &Reallocate, &std::free};
    return heap;
  }
};

TEST(HostBlock, GrowsAHundredfoldInPlaceKeepingItsContents) {
  ZIAHostBlock b;
  ASSERT_TRUE(ZIAHostBlockOpen(&b, kMiB, 256 * kMiB));
  ASSERT_GT(b.reserved, 0);
  void* const base = b.base;
  std::memset(b.base, 0x5A, size_t(b.size));
  while (b.size < 100 * kMiB) ASSERT_TRUE(ZIAHostBlockGrow(&b, 0)) << b.size;
  EXPECT_EQ(b.base, base);
  const auto* bytes = static_cast<const unsigned char*>(b.base);
  for (int64_t i = 0; i < kMiB; i += 4093) ASSERT_EQ(bytes[i], 0x5A) << i;
  // Fresh room reads as zero and can be written up to the end.
  EXPECT_EQ(bytes[kMiB], 0);
  EXPECT_EQ(bytes[b.size - 1], 0);
  static_cast<unsigned char*>(b.base)[b.size - 1] = 1;
  ZIAHostBlockClose(&b);
  EXPECT_EQ(b.base, nullptr);
  EXPECT_EQ(b.size, 0);
}

// A refusal is the cap's, and the block says so (a host names the cap in its message); a granted growth clears
// the mark.
TEST(HostBlock, GrowthPolicyUnderTheCap) {
  struct Case {
    const char* what;
    int64_t start, cap, requested;
    bool grows;
    int64_t size;  // expected afterwards
  };
  const Case cases[] = {
      {"default step is half again", 4 * kMiB, 64 * kMiB, 0, true, 6 * kMiB},
      {"a larger request is granted", 4 * kMiB, 64 * kMiB, 40 * kMiB, true, 40 * kMiB},
      {"a smaller request still takes the step", 4 * kMiB, 64 * kMiB, 5 * kMiB, true, 6 * kMiB},
      {"the step is lowered to the cap", 4 * kMiB, 5 * kMiB, 0, true, 5 * kMiB},
      {"a request above the cap changes nothing", 4 * kMiB, 64 * kMiB, 65 * kMiB, false, 4 * kMiB},
      {"within a sixteenth of the cap: refused", 15 * kMiB, 16 * kMiB, 0, false, 15 * kMiB},
  };
  for (const Case& c : cases) {
    for (const ZIAHostHeap* heap : {static_cast<const ZIAHostHeap*>(nullptr), &TestHeap::Get()}) {
      ZIAHostBlock b;
      ASSERT_TRUE(ZIAHostBlockOpen(&b, c.start, c.cap, heap)) << c.what;
      EXPECT_EQ(b.reserved > 0, heap == nullptr) << c.what;
      EXPECT_FALSE(b.capRefused) << c.what;
      EXPECT_EQ(ZIAHostBlockCap(b), c.cap) << c.what;
      EXPECT_EQ(ZIAHostBlockGrow(&b, c.requested), c.grows) << c.what;
      EXPECT_EQ(b.size, c.size) << c.what;
      EXPECT_EQ(b.capRefused, !c.grows) << c.what;
      const bool grewAgain = ZIAHostBlockGrow(&b, 0);
      EXPECT_EQ(b.capRefused, !grewAgain) << c.what;
      ZIAHostBlockClose(&b);
    }
  }
}

TEST(HostBlock, HeapFallbackAndRaisedCapMoveTheBlock) {
  // A failing reallocation leaves the heap block as it was.
  TestHeap::failReallocate = true;
  ZIAHostBlock b;
  ASSERT_TRUE(ZIAHostBlockOpen(&b, kMiB, 0, &TestHeap::Get()));
  std::memset(b.base, 7, size_t(b.size));
  void* const heapBase = b.base;
  EXPECT_FALSE(ZIAHostBlockGrow(&b, 0));
  EXPECT_EQ(b.base, heapBase);
  EXPECT_EQ(b.size, kMiB);
  EXPECT_FALSE(b.capRefused);  // the machine's refusal, not the cap's
  TestHeap::failReallocate = false;
  ASSERT_TRUE(ZIAHostBlockGrow(&b, 3 * kMiB));
  EXPECT_EQ(static_cast<const char*>(b.base)[kMiB - 1], 7);
  ZIAHostBlockClose(&b);

  // A cap raised past the reservation: a new reservation, the contents copied.
  ASSERT_TRUE(ZIAHostBlockOpen(&b, kMiB, 2 * kMiB));
  std::memset(b.base, 9, size_t(b.size));
  b.maximum = 64 * kMiB;
  ASSERT_TRUE(ZIAHostBlockGrow(&b, 32 * kMiB));
  EXPECT_EQ(b.size, 32 * kMiB);
  EXPECT_GE(b.reserved, 64 * kMiB);
  EXPECT_EQ(static_cast<const char*>(b.base)[kMiB - 1], 9);
  EXPECT_EQ(static_cast<const char*>(b.base)[32 * kMiB - 1], 0);
  ZIAHostBlockClose(&b);
}

TEST(HostBlock, ExpandCallbackAnswersTheRuntimeProtocol) {
  ZIAHostBlock b;
  ASSERT_TRUE(ZIAHostBlockOpen(&b, 4 * kMiB, 16 * kMiB));
  void* base = b.base;
  int64_t size = 4 * kMiB - 100;  // the runtime counts a little less than the block
  EXPECT_EQ(ZIAHostBlockExpandCB(&base, &size, 2 * kMiB, &b), 1);  // already large enough
  EXPECT_EQ(size, 4 * kMiB - 100);
  EXPECT_EQ(ZIAHostBlockExpandCB(&base, &size, 10 * kMiB, &b), 1);
  EXPECT_EQ(size, 10 * kMiB);
  EXPECT_EQ(base, b.base);
  EXPECT_EQ(ZIAHostBlockExpandCB(&base, &size, 17 * kMiB, &b), 0);  // over the cap
  EXPECT_EQ(size, 10 * kMiB);
  EXPECT_TRUE(b.capRefused);
  EXPECT_EQ(ZIAHostBlockExpandCB(&base, &size, 2 * kMiB, &b), 1);
  EXPECT_FALSE(b.capRefused);
  ZIAHostBlockClose(&b);
}

// A bare engine in a reserved block, run as the language host runs command lines.
struct BlockEngine {
  ZIAHostBlock block;
  ZIAContext* ctx = nullptr;
  ZIATestHost host;
  explicit BlockEngine(int64_t cap) {
    static bool installed = (ZIA_Install(), true);
    (void)installed;
    EXPECT_TRUE(ZIAHostBlockOpen(&block, kMiB, cap));
    EXPECT_EQ(ZIA_New(block.base, block.size, &ctx), 0);
    EXPECT_EQ(host.Install(ctx), 0);
    ZIA_CreateBaseWorkspace(ctx);
  }
  ~BlockEngine() { ZIAHostBlockClose(&block); }
  int Run(const char* text) {
    int code = ZIA_EvalCmdLineCommand(ctx, text, -1, true);
    if (code != ZIA_COME_BACK) return code;
    while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
    if (code != ZIA_OK) ZIA_CleanStack(ctx, 0);
    return code;
  }
};

// Between command lines every region grows in place to the size asked for; code and variables survive.
TEST(HostBlockEngine, GrowsEachRegionInPlaceBetweenCommands) {
  BlockEngine g(512 * kMiB);
  ASSERT_EQ(g.Run("function r = twice(x)\n r = 2 * x;\nend\nv = 1:10;"), 0);
  void* const base = g.block.base;
  struct Case {
    int code;
    int64_t ZIAContext::*capacity;
  };
  const Case cases[] = {{ZIA_ERR_DATA_OVERFLOW, &ZIAContext::dataCapacity},
                        {ZIA_ERR_STACK_OVERFLOW, &ZIAContext::descCapacity},
                        {ZIA_ERR_VAR_OVERFLOW, &ZIAContext::varSize},
                        {ZIA_ERR_CODE_OVERFLOW, &ZIAContext::codeSize}};
  for (const Case& c : cases) {
    const int64_t before = g.ctx->*c.capacity;
    const int64_t target = g.block.size + 16 * kMiB;
    ASSERT_TRUE(ZIAHostBlockGrowEngine(&g.block, &g.ctx, c.code, target)) << c.code;
    EXPECT_GE(g.block.size, target) << c.code;  // half again at least
    EXPECT_GT(g.ctx->*c.capacity, before) << c.code;
    EXPECT_EQ(static_cast<void*>(g.ctx), base) << c.code;
  }
  EXPECT_EQ(g.block.base, base);
  ASSERT_EQ(g.Run("fprintf('%d', sum(twice(v)))"), 0);
  EXPECT_EQ(g.host.out, "110");
  EXPECT_EQ(g.host.err, "");
}

// A request past the cap: refused, the block and the engine's regions as they were.
TEST(HostBlockEngine, RequestBeyondTheCapLeavesTheEngineAsItWas) {
  BlockEngine g(16 * kMiB);
  ASSERT_EQ(g.Run("v = [1 2 3];"), 0);
  const int64_t size = g.block.size, data = g.ctx->dataCapacity, vars = g.ctx->varSize;
  EXPECT_FALSE(ZIAHostBlockGrowEngine(&g.block, &g.ctx, ZIA_ERR_DATA_OVERFLOW, 72 * kMiB));
  EXPECT_EQ(g.block.size, size);
  EXPECT_EQ(g.ctx->dataCapacity, data);
  EXPECT_EQ(g.ctx->varSize, vars);
  EXPECT_EQ(g.Run("w = zeros(3000);"), ZIA_ERR_DATA_OVERFLOW);  // 72 MB
  ASSERT_EQ(g.Run("fprintf('%d', sum(v))"), 0);
  EXPECT_EQ(g.host.out, "6");
}

// Every failure the compiler can meet grows the block and compiles again, without a word.
TEST(HostBlockEngine, InjectedFailuresWhileCompilingRecover) {
  const char* text = "function r = twice(x)\n r = 2 * x;\nend\nb = ones(7); c = twice(b) + 1; fprintf('%d', c(end))";
  for (int64_t countdown = 1; countdown <= 60; ++countdown) {
    BlockEngine g(512 * kMiB);
    ZIAFailCountdown = countdown;
    int code = ZIAHostBlockEvalCmdLine(&g.block, &g.ctx, text, -1);
    ZIAFailCountdown = 0;
    EXPECT_EQ(code, ZIA_COME_BACK) << countdown << ": " << g.host.err;
    while ((code = ZIA_Execute(g.ctx, 0)) == ZIA_COME_BACK) {}
    EXPECT_EQ(code, 0) << countdown;
    EXPECT_EQ(g.host.out, "3") << countdown;
    EXPECT_EQ(g.host.err, "") << countdown;
  }
}

// A compile that needs more than the cap allows: the error is shown once and the engine goes on.
TEST(HostBlockEngine, ACompileBeyondTheCapReportsItsError) {
  BlockEngine g(kMiB + kMiB / 2);
  std::string text = "x = [";
  for (int i = 0; i < 200000; ++i) text += std::to_string(i % 10) + " ";
  text += "];";
  const int64_t size = g.block.size;
  EXPECT_TRUE(ZIAIsMemoryError(ZIAHostBlockEvalCmdLine(&g.block, &g.ctx, text.c_str(), -1)));
  EXPECT_NE(g.host.err, "");
  EXPECT_LE(g.block.size, kMiB + kMiB / 2);
  EXPECT_GE(g.block.size, size);
  g.host.err.clear();
  ASSERT_EQ(g.Run("fprintf('%d', 1 + 1)"), 0);
  EXPECT_EQ(g.host.out, "2");
}

// Resident pages among the whole pages of [p, p + bytes).
int64_t ResidentPages(const void* p, int64_t bytes) {
  const int64_t page = sysconf(_SC_PAGESIZE);
  const auto at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t from = (at + page - 1) / page * page;
  const uintptr_t to = (at + bytes) / page * page;
  if (to <= from) return 0;
  std::vector<unsigned char> in((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return -1;
  int64_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// An engine whose stacks were widened at start, with the block's release row registered, as the language
// host runs it. Its block keeps small pages: the kernel may at any moment fold the pages around a resident
// one into a large page, which would make the resident counts below depend on its background scan.
struct WideEngine : BlockEngine {
  ZIAXFnStruct releaseRows[2] = {};
  WideEngine(int64_t cap, bool widen) : BlockEngine(cap) {
    if (block.reserved > 0) {
      EXPECT_EQ(madvise(block.base, size_t(block.reserved), MADV_NOHUGEPAGE), 0);
    }
    if (widen) {
      EXPECT_TRUE(ZIAHostBlockWidenStacks(&block, &ctx, 3.0 / 8));
    }
    releaseRows[0].function = ZIAHookFn(&ZIAHostBlockReleasePages);
    releaseRows[0].parameter = &block;
    std::strcpy(releaseRows[0].name, ZIA_RELEASE_PAGES_HOOK);
    EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, releaseRows, true), 0);
  }
  int64_t DataStackResident() { return ResidentPages(ZIADataStack(ctx), ZIAWordsToBytes(ctx->dataCapacity)); }
  int64_t VarResident() { return ResidentPages(ZIAVarMem(ctx), ZIAWordsToBytes(ctx->varSize)); }
};

// The widened block: the data stack and the variable memory take three eighths of the cap's room each, the
// descriptor stack an eighth; a large value lands in the variable memory without a resident copy left
// on the data stack, and the free room goes back between command lines.
TEST(HostBlockEngine, WidenedStacksHoldALargeValueResidentOnce) {
  constexpr int64_t kCap = 1024 * kMiB;
  WideEngine g(kCap, false);
  const int64_t start = g.block.size, desc = g.ctx->descCapacity;
  ASSERT_TRUE(ZIAHostBlockWidenStacks(&g.block, &g.ctx, 3.0 / 8));
  const int64_t share = (kCap - start) * 3 / 8 - 4096;
  EXPECT_GE(ZIAWordsToBytes(g.ctx->dataCapacity), share);
  EXPECT_GE(ZIAWordsToBytes(g.ctx->varSize), share);
  EXPECT_GE(ZIAWordsToBytes(g.ctx->descCapacity - desc), share / 3 - 4096);
  EXPECT_LE(g.block.size, kCap);
  EXPECT_FALSE(ZIAHostBlockWidenStacks(&g.block, &g.ctx, 0.75));  // more than half of the room for each: refused

  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t valuePages = ZIAWordsToBytes(2500 * 2500) / page;  // 50 MB
  const int64_t stackBefore = g.DataStackResident();
  ASSERT_EQ(g.Run("x = ones(2500); x(end) = 3;"), 0) << g.host.err;
  EXPECT_LT(g.DataStackResident() - stackBefore, valuePages / 16) << stackBefore;
  EXPECT_GE(g.VarResident(), valuePages);
  // A large temporary stays on the data stack until the free room is handed back.
  ASSERT_EQ(g.Run("fprintf('%d', sum(sum(x + 1)))"), 0) << g.host.err;
  EXPECT_EQ(g.host.out, "12500002");
  EXPECT_GE(g.DataStackResident(), valuePages);
  ZIA_ReleaseFreeRoom(g.ctx);
  EXPECT_LT(g.DataStackResident(), 16);
  // The variable's pages go back once it is cleared; the engine goes on with zeroed room.
  ASSERT_EQ(g.Run("clear x"), 0);
  ZIA_ReleaseFreeRoom(g.ctx);
  EXPECT_LT(g.VarResident(), valuePages / 16);
  g.host.out.clear();
  ASSERT_EQ(g.Run("y = ones(3000) * 2; fprintf('%d %d', sum(y(:)), size(y, 1))"), 0) << g.host.err;
  EXPECT_EQ(g.host.out, "18000000 3000");
}

// A large value leaves the data stack in steps, each handed back as it is copied: every whole page of its
// old place goes back, whatever the host's page size, also the pages that straddle two steps.
TEST(HostBlockEngine, AValueMovedOffTheDataStackHandsBackEveryPage) {
  WideEngine g(512 * kMiB, true);
  using Ranges = std::vector<std::pair<int64_t, int64_t>>;  // byte offset, bytes
  Ranges ranges;
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAHookFn(+[](ZIAContext*, int64_t byteOffset, int64_t nBytes, void* param) {
    static_cast<Ranges*>(param)->emplace_back(byteOffset, nBytes);
  });
  rows[0].parameter = &ranges;
  std::strcpy(rows[0].name, ZIA_RELEASE_PAGES_HOOK);
  ASSERT_EQ(ZIA_AddExtensionFunctions(g.ctx, rows, true), 0);
  ASSERT_EQ(g.Run("x = ones(2500); x(end) = 3;"), 0) << g.host.err;
  ASSERT_GE(ranges.size(), 3u);  // 50 MB in steps of 16 MB
  int64_t lo = INT64_MAX, hi = 0;
  for (const auto& [offset, n] : ranges) {
    lo = std::min(lo, offset);
    hi = std::max(hi, offset + n);
  }
  EXPECT_EQ(hi - lo, ZIAWordsToBytes(2500 * 2500));
  for (const int64_t page : {int64_t(4096), int64_t(16384), int64_t(65536)}) {
    const int64_t first = (lo + page - 1) / page, end = hi / page;  // the whole pages of the value's place
    std::vector<bool> back(size_t(end - first));
    for (const auto& [offset, n] : ranges)
      for (int64_t k = std::max((offset + page - 1) / page, first); k < std::min((offset + n) / page, end); ++k)
        back[size_t(k - first)] = true;
    EXPECT_EQ(std::count(back.begin(), back.end(), false), 0) << "page size " << page;
  }
  g.host.out.clear();
  ASSERT_EQ(g.Run("fprintf('%d', sum(x(:)))"), 0);
  EXPECT_EQ(g.host.out, "6250002");
}

// A heap block keeps its pages (the release row does nothing there) and a large value is copied whole; a
// row handed an offset outside its block ignores it.
TEST(HostBlockEngine, ReleaseRowLeavesHeapBlocksAndStrayRangesAlone) {
  ZIAHostBlock heap;
  ASSERT_TRUE(ZIAHostBlockOpen(&heap, 600 * kMiB, 0, &ZIAHostSystemHeap()));
  ZIAContext* ctx = nullptr;
  ASSERT_EQ(ZIA_New(heap.base, heap.size, &ctx), 0);
  ZIATestHost host;
  ASSERT_EQ(host.Install(ctx), 0);
  ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAHookFn(&ZIAHostBlockReleasePages);
  rows[0].parameter = &heap;
  std::strcpy(rows[0].name, ZIA_RELEASE_PAGES_HOOK);
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  ZIA_CreateBaseWorkspace(ctx);
  int code = ZIA_EvalCmdLineCommand(ctx, "x = (1:2000)' * ones(1, 3000); fprintf('%d', sum(x(:, 7)))", -1, true);
  while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
  EXPECT_EQ(code, 0) << host.err;
  EXPECT_EQ(host.out, "2001000");
  ZIAHostBlockClose(&heap);

  WideEngine g(512 * kMiB, true);
  ASSERT_EQ(g.Run("v = 7;"), 0);
  const int64_t size = g.block.size;
  const int64_t strays[][2] = {{-4096, 8192}, {size - 4096, 8192}, {0, -1}, {size + 4096, 4096},
                               {4096, INT64_MAX}};
  for (const auto& r : strays) ZIAHostBlockReleasePages(g.ctx, r[0], r[1], &g.block);
  ZIAHostBlockReleasePages(g.ctx, 0, size, nullptr);
  ASSERT_EQ(g.Run("fprintf('%d', v)"), 0);
  EXPECT_EQ(g.host.out, "7");
}

}  // namespace
