#include <gtest/gtest.h>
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

}  // namespace
