#include <gtest/gtest.h>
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


// Reference first fit from word 0 over a copy of the memory: the data index chosen for n words, 0 if none.
int64_t FirstFitFromZero(std::vector<int64_t> mem, int64_t n) {
  const int64_t size = int64_t(mem.size());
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
      const int64_t expected = FirstFitFromZero(std::vector<int64_t>(mem, mem + ctx->varSize), n);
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

}  // namespace
