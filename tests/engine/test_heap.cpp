#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "engine/zia_heap.h"
#include "support/engine_fixture.h"

namespace {

TEST(ZIAHeap, ZeroWordsNeedsNoRoom) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  int64_t all = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, ctx->varSize - 1, false, &all), 0);
  int64_t index = 99;
  EXPECT_EQ(ZIAAllocVarData(ctx, 0, true, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, 1, true, &index), 5);
}

TEST(ZIAHeap, HeaderBitsAndFirstFit) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  int64_t a = 0, b = 0, c = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 3, true, &a), 0);
  ASSERT_EQ(ZIAAllocVarData(ctx, 4, false, &b), 0);
  ASSERT_EQ(ZIAAllocVarData(ctx, 2, true, &c), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, 10);
  const int64_t* mem = ZIAVarMem(ctx);
  EXPECT_EQ(uint64_t(mem[0]), 3 | ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE);
  EXPECT_EQ(uint64_t(mem[4]), 4 | ZIA_HEAP_IN_USE);
  EXPECT_EQ(ZIAVarDataUsed(ctx), 12);

  ZIAFreeVarData(ctx, a);
  int64_t d = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 2, true, &d), 0);
  EXPECT_EQ(d, a) << "first fit reuses the freed block";
  EXPECT_EQ(mem[3], 0) << "the remainder becomes a free block of size 0";
}

TEST(ZIAHeap, AdjacentFreeBlocksMergeDuringSearch) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  int64_t a = 0, b = 0, c = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 3, true, &a), 0);
  ASSERT_EQ(ZIAAllocVarData(ctx, 4, true, &b), 0);
  ASSERT_EQ(ZIAAllocVarData(ctx, ctx->varSize - 10, true, &c), 0);  // fills the rest
  ZIAFreeVarData(ctx, a);
  ZIAFreeVarData(ctx, b);
  int64_t second = -1;
  EXPECT_EQ(ZIAVarLargestFreeBlock(ctx, &second), 8);
  EXPECT_EQ(second, 0);
  int64_t m = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 8, true, &m), 0);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(ZIAAllocVarData(ctx, 1, true, &m), 5);
}

TEST(ZIAHeap, LargestAndSecondLargest) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  int64_t blocks[5];
  const int64_t sizes[5] = {6, 1, 9, 1, 9};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ZIAAllocVarData(ctx, sizes[i], false, &blocks[i]), 0);
  int64_t tail = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, ctx->varSize - 31 - 1, false, &tail), 0);
  ZIAFreeVarData(ctx, blocks[0]);
  ZIAFreeVarData(ctx, blocks[2]);
  ZIAFreeVarData(ctx, blocks[4]);
  int64_t second = 0;
  EXPECT_EQ(ZIAVarLargestFreeBlock(ctx, &second), 9);
  EXPECT_EQ(second, 9) << "a size equal to the largest becomes the second largest";
}

TEST(ZIAHeap, ExpandStackAppendsFreeRoom) {
  std::vector<int64_t> src = {int64_t(2 | ZIA_HEAP_IN_USE), 11, 12, 0};
  std::vector<int64_t> dst(10, -7);
  ZIAExpandStack(src.data(), 4, dst.data(), 10);
  EXPECT_EQ(dst[0], src[0]);
  EXPECT_EQ(dst[2], 12);
  EXPECT_EQ(dst[4], 5);
  // Overlapping move upwards inside one buffer.
  std::vector<int64_t> buf = {1, 2, 3, 4, 0, 0, 0, 0};
  ZIAExpandStack(buf.data(), 4, buf.data() + 2, 6);
  EXPECT_EQ(buf[2], 1);
  EXPECT_EQ(buf[5], 4);
  EXPECT_EQ(buf[6], 1);
}


// Reference first fit from word 0, reading the memory without merging: the data index chosen for n words, 0 if
// none.
int64_t FirstFitFromZero(const int64_t* mem, int64_t size, int64_t n) {
  for (int64_t pos = 0; pos < size;) {
    int64_t m = ZIAHeapBlockSize(mem[pos]);
    if (!ZIAHeapBlockInUse(mem[pos])) {
      while (pos + 1 + m < size && !ZIAHeapBlockInUse(mem[pos + 1 + m])) m += 1 + ZIAHeapBlockSize(mem[pos + 1 + m]);
      if (m >= n) return pos + 1;
    }
    pos += 1 + m;
  }
  return 0;
}

int64_t FirstFreeHeader(const ZIAContext* ctx, const int64_t* mem) {
  int64_t pos = 0;
  while (pos < ctx->varSize && ZIAHeapBlockInUse(mem[pos])) pos += 1 + ZIAHeapBlockSize(mem[pos]);
  return pos;
}

// The search starts at the first free block, so it must choose what a search from word 0 chooses, through
// allocations, frees and shrinks in any order, and the start stays the first free block.
TEST(ZIAHeap, SearchStartKeepsFirstFitChoices) {
  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  int64_t* mem = ZIAVarMem(ctx);
  std::vector<int64_t> live;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % bound; };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t what = next(10);
    if (what < 5 || live.empty()) {
      const int64_t n = 1 + next(what == 0 ? 60 : 6);
      const int64_t expected = FirstFitFromZero(mem, ctx->varSize, n);
      int64_t index = 0;
      const int code = ZIAAllocVarData(ctx, n, false, &index);
      ASSERT_EQ(code == 0 ? index : 0, expected) << "step " << step;
      if (code == 0) live.push_back(index);
    } else {
      const size_t k = next(uint32_t(live.size()));
      if (what == 9 && ZIAHeapBlockSize(mem[live[k] - 1]) > 1) {
        ZIAShrinkVarData(ctx, live[k], 1);
      } else {
        ZIAFreeVarData(ctx, live[k]);
        live.erase(live.begin() + ptrdiff_t(k));
      }
    }
    ASSERT_EQ(ctx->interp.heapFirstFree, FirstFreeHeader(ctx, mem)) << "step " << step;
  }
  ZIA_ClearStack(ctx);
  EXPECT_EQ(ctx->interp.heapFirstFree, FirstFreeHeader(ctx, mem));
  ZIA_ClearAll(ctx, false);
  EXPECT_EQ(ctx->interp.heapFirstFree, 0);
}

// The skip hint's promises, checked against the chain: every free run starting before the hint merges to
// fewer words than it names (when it names a size), every block from heapLiveFrom up to the hint is in use,
// and the hint is a block start whose previous block is in use.
::testing::AssertionResult SkipHintHolds(const ZIAContext* ctx, const int64_t* mem) {
  const int64_t hint = ctx->heapSkipPos, liveFrom = ctx->heapLiveFrom;
  if (liveFrom > hint) return ::testing::AssertionFailure() << "live stretch " << liveFrom << " past hint " << hint;
  bool previousFree = false, onStart = hint == 0, onLiveFrom = liveFrom == 0;
  for (int64_t pos = 0; pos < ctx->varSize;) {
    const int64_t n = ZIAHeapBlockSize(mem[pos]);
    onStart |= pos == hint;
    onLiveFrom |= pos == liveFrom;
    if (pos == hint && previousFree && ctx->heapSkipWords > 0)
      return ::testing::AssertionFailure() << "a free block precedes hint " << hint;
    if (ZIAHeapBlockInUse(mem[pos])) {
      previousFree = false;
      pos += 1 + n;
      continue;
    }
    if (pos >= liveFrom && pos < hint)
      return ::testing::AssertionFailure() << "free block " << pos << " in the live stretch [" << liveFrom << ", "
                                           << hint << ")";
    int64_t run = n, end = pos + 1 + n;
    while (end < ctx->varSize && !ZIAHeapBlockInUse(mem[end])) {
      run += 1 + ZIAHeapBlockSize(mem[end]);
      onStart |= end == hint;
      onLiveFrom |= end == liveFrom;
      end += 1 + ZIAHeapBlockSize(mem[end]);
    }
    if (!previousFree && pos < hint && ctx->heapSkipWords > 0 && run >= ctx->heapSkipWords)
      return ::testing::AssertionFailure() << "run of " << run << " words at " << pos << " before hint " << hint
                                           << " (" << ctx->heapSkipWords << ")";
    previousFree = true;
    pos = end;
  }
  // Without a size and with an empty stretch the hint promises nothing until a search sets it again.
  if ((!onStart || !onLiveFrom) && (ctx->heapSkipWords > 0 || liveFrom < hint))
    return ::testing::AssertionFailure() << "hint " << hint << " or live stretch " << liveFrom << " off the chain ("
                                         << ctx->heapSkipWords << ")";
  return ::testing::AssertionSuccess();
}

// Call-like traffic over a heap with small holes: frames of blocks taken and given back last in first out,
// values freed and shrunk at random, odd large requests. Every chosen block must be the one a walk from word 0
// chooses, and the skip hint must keep its promises after every step.
TEST(ZIAHeap, SkipHintKeepsFirstFitChoices) {
  struct Mix {
    const char* what;
    uint32_t seed;
    uint32_t holeEvery;   // one in holeEvery pushes frees an early small block
    uint32_t largeEvery;  // one in largeEvery requests is large
    uint32_t retakeEvery = 0;  // one in retakeEvery pushes frees one of the newest blocks and takes part of it
    uint32_t holeUseEvery = 0;  // one in holeUseEvery pushes takes a block of the hole's size around it
  };
  const Mix mixes[] = {{"calls over one hole", 7, 1000000, 1000000},
                       {"calls with holes", 99, 40, 1000000},
                       {"calls with holes and large values", 2024, 25, 15},
                       {"random sizes", 31337, 5, 3},
                       {"frames that give back a block and take part of it", 4711, 1000000, 9, 2},
                       {"the same with holes", 1618, 30, 12, 3},
                       {"a block taken at the hole and given back around each push", 1234, 1000000, 1000000, 0, 1},
                       {"the same now and then, with holes and large values", 555, 40, 15, 4, 3}};
  for (const Mix& mix : mixes) {
    SCOPED_TRACE(mix.what);
    ZIATestEngine e(1 << 16);
    ZIAContext* ctx = e.ctx();
    int64_t* mem = ZIAVarMem(ctx);
    uint32_t seed = mix.seed;
    auto next = [&seed](uint32_t bound) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % bound; };
    std::vector<int64_t> stack;  // blocks in the order taken
    auto take = [&](int64_t n, int step) {
      const int64_t expected = FirstFitFromZero(mem, ctx->varSize, n);
      int64_t index = 0;
      const int code = ZIAAllocVarData(ctx, n, true, &index);
      EXPECT_EQ(code == 0 ? index : 0, expected) << "step " << step << ", " << n << " words";
      if (code == 0) stack.push_back(index);
    };
    // One small early hole, as `x = []; y = 1; x = 5` leaves.
    take(4, -1);
    take(5, -1);
    ZIAFreeVarData(ctx, stack[0]);
    stack.erase(stack.begin());
    for (int step = 0; step < 4000 && !HasFailure(); ++step) {
      const uint32_t what = next(23);
      if (what < 11 || stack.empty()) {
        // A temporary of the hole's size (an empty value, say) taken before the push and given back after it.
        const size_t before = stack.size();
        const bool atHole = mix.holeUseEvery != 0 && next(mix.holeUseEvery) == 0;
        if (atHole) take(4, step);
        take(next(mix.largeEvery) == 0 ? 20 + next(200) : 3 + next(4), step);
        if (atHole && stack.size() == before + 2) {
          ZIAFreeVarData(ctx, stack[before]);
          stack.erase(stack.begin() + ptrdiff_t(before));
        }
        if (next(mix.holeEvery) == 0 && stack.size() > 4) {
          const size_t k = next(uint32_t(stack.size() / 4));
          ZIAFreeVarData(ctx, stack[k]);
          stack.erase(stack.begin() + ptrdiff_t(k));
        }
        // A caught error's message or a value passed on: given back, then a smaller block taken.
        if (mix.retakeEvery != 0 && next(mix.retakeEvery) == 0 && stack.size() > 3) {
          const size_t k = stack.size() - 2 - next(2);
          ZIAFreeVarData(ctx, stack[k]);
          stack.erase(stack.begin() + ptrdiff_t(k));
          take(2 + next(6), step);
        }
      } else if (what < 18) {
        // A frame returns: its last few blocks go, newest or oldest first.
        const size_t count = std::min(stack.size(), size_t(1 + next(5)));
        const bool newestFirst = next(2) == 0;
        for (size_t i = 0; i < count; ++i) {
          const size_t k = newestFirst ? stack.size() - 1 : stack.size() - (count - i);
          ZIAFreeVarData(ctx, stack[k]);
          stack.erase(stack.begin() + ptrdiff_t(k));
        }
      } else if (what == 18) {
        const size_t k = next(uint32_t(stack.size()));
        ZIAFreeVarData(ctx, stack[k]);
        stack.erase(stack.begin() + ptrdiff_t(k));
      } else if (what == 19) {
        const size_t k = next(uint32_t(stack.size()));
        if (ZIAHeapBlockSize(mem[stack[k] - 1]) > 1) ZIAShrinkVarData(ctx, stack[k], 1 + next(2));
      } else {
        // A value grows in place over the free run after it, when that run is long enough.
        const size_t k = next(uint32_t(stack.size()));
        const int64_t index = stack[k], size = ZIAHeapBlockSize(mem[index - 1]), want = size + 1 + next(40);
        int64_t end = index + size;
        while (end < ctx->varSize && !ZIAHeapBlockInUse(mem[end])) end += 1 + ZIAHeapBlockSize(mem[end]);
        ASSERT_EQ(ZIAGrowVarDataInPlace(ctx, index, want), index + want <= end) << "step " << step;
        EXPECT_EQ(ZIAHeapBlockSize(mem[index - 1]), index + want <= end ? want : size) << "step " << step;
      }
      ASSERT_TRUE(SkipHintHolds(ctx, mem)) << "step " << step;
      ASSERT_EQ(ctx->interp.heapFirstFree, FirstFreeHeader(ctx, mem)) << "step " << step;
    }
  }
}

// Blocks the searches visit while a recursion `depth` deep takes `locals` blocks of 5 words per frame and
// gives them back, over a heap whose first free block is a hole of 4 words.
int64_t RecursionSearchSteps(int64_t depth, int64_t locals) {
  ZIATestEngine e(int64_t(1) << 24);
  ZIAContext* ctx = e.ctx();
  int64_t first = 0, second = 0;
  EXPECT_EQ(ZIAAllocVarData(ctx, 4, true, &first), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, 5, true, &second), 0);
  ZIAFreeVarData(ctx, first);
  std::vector<int64_t> blocks;
  const int64_t before = ZIAHeapSearchSteps.load();
  for (int64_t d = 0; d < depth; ++d)
    for (int64_t k = 0; k < locals; ++k) {
      int64_t index = 0;
      EXPECT_EQ(ZIAAllocVarData(ctx, 5, true, &index), 0);
      blocks.push_back(index);
    }
  for (int64_t d = depth; d-- > 0;) {
    for (int64_t k = 0; k < locals; ++k) ZIAFreeVarData(ctx, blocks[size_t(d * locals + k)]);
    int64_t result = 0;  // the caller stores the callee's output
    EXPECT_EQ(ZIAAllocVarData(ctx, 5, true, &result), 0);
    ZIAFreeVarData(ctx, result);
  }
  return ZIAHeapSearchSteps.load() - before;
}

TEST(ZIAHeap, ASmallEarlyHoleKeepsSearchesLinearInDepth) {
  const int64_t shallow = RecursionSearchSteps(300, 19), deep = RecursionSearchSteps(1200, 19);
  EXPECT_LE(deep, 5 * shallow) << "four times the depth";
  EXPECT_LE(deep, 3 * (1200 * 20)) << "a few blocks per request";
}

}  // namespace
