// The invariant checks the engine asserts: they hold on a sound engine and catch a corrupted word.
#include <gtest/gtest.h>
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "support/engine_fixture.h"

namespace {

TEST(Invariants, HoldOnASoundEngineAndCatchCorruption) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ZIA_CreateBaseWorkspace(ctx);
  int64_t block = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 5, true, &block), 0);
  EXPECT_TRUE(ZIAStackBoundsHold(ctx));
  EXPECT_TRUE(ZIAFrameLinkHolds(ctx, ctx->currentFrame));
  EXPECT_TRUE(ZIAHeapChainHolds(ctx));

  int64_t& header = ZIAVarMem(ctx)[block - 1];
  const int64_t savedHeader = header;
  header = int64_t(uint64_t(savedHeader) | ZIA_HEAP_SIZE_MASK);  // a size running past the end
  EXPECT_FALSE(ZIAHeapChainHolds(ctx));
  header = savedHeader;

  int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
  const int64_t savedLink = frame[ZIA_FR_BACK_LINK];
  frame[ZIA_FR_BACK_LINK] = ctx->currentFrame + 5;  // a previous frame before the stack's start
  EXPECT_FALSE(ZIAFrameLinkHolds(ctx, ctx->currentFrame));
  frame[ZIA_FR_BACK_LINK] = savedLink;
  EXPECT_FALSE(ZIAFrameLinkHolds(ctx, ctx->descUsed - 1)) << "a frame must fit below the stack top";

  ctx->dataUsed = ctx->dataCapacity + 1;
  EXPECT_FALSE(ZIAStackBoundsHold(ctx));
}

}  // namespace
