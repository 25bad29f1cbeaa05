#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <vector>
#include "engine/zia_fntable.h"
#include "engine/zia_context.h"
#include "engine/zia_extmodule.h"
#include "engine/zia_heap.h"
#include "engine/zia_keys.h"
#include "support/engine_contents.h"

namespace {

constexpr int64_t kOld = 262144;  // 256 KiB
constexpr int64_t kNew = 393216;  // grown by half

// At 256 KiB with the fill's registry area (312 bytes taken from the data stack).
constexpr int64_t kOldData = 4017, kOldVar = 12168, kOldDesc = 4056, kOldCode = 48728, kOldCap = 190;
constexpr int64_t kRegistryEnd = 2440 + 312;

// An engine built in the first `sizeBytes` of a block that has room to grow in place.
struct ZIAGrowable {
  std::vector<int64_t> block;
  ZIAContext* ctx = nullptr;
  ZIAFilledEngine fill;
  explicit ZIAGrowable(int64_t sizeBytes = kOld, int64_t roomBytes = kNew, bool registry = true)
      : block(size_t(roomBytes / 8), 0x5a5a5a5a5a5a5a5a) {
    EXPECT_EQ(ZIA_New(block.data(), sizeBytes, &ctx), 0);
    fill = ZIAFillEngine(ctx, registry);
  }
  std::vector<int64_t> bytesCopy() const { return block; }
};

// --- ZIA_ExpandMemHelper -------------------------------------------------------------

struct ExpandCase {
  int64_t current, requested, maximum;
  int result;
  int64_t newSize;
};

TEST(ZIAExpandMemHelper, GrowsByHalfUpToTheMaximumAndRefusesNearIt) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const ExpandCase cases[] = {
      {1000, 0, 0, 1, 1500},            // no maximum: by half
      {1000, 800, 0, 1, 1000},          // already large enough
      {1000, 1000, 0, 1, 1000},
      {1000, 500, 1000, 1, 1000},       // large enough wins over the refusal
      {1000, 0, 1060, 0, -7},           // within a sixteenth of the maximum: 1060 - 66 = 994 <= 1000
      {1000, 0, 1200, 1, 1200},         // capped at the maximum
      {1000, 1300, 0, 1, 1300},         // a request above the current size is taken as it is
      {1000, 5000, 3000, 1, 3000},
      {(int64_t(1) << 62) + 1, 0, 0, 1, kMax},  // half again would overflow
      {kMax - kMax / 16, 0, 0, 0, -7},  // the largest size counts as the maximum
  };
  for (const ExpandCase& c : cases) {
    int64_t out = -7;
    EXPECT_EQ(ZIA_ExpandMemHelper(c.current, c.requested, c.maximum, &out), c.result)
        << c.current << " " << c.requested << " " << c.maximum;
    EXPECT_EQ(out, c.newSize) << c.current << " " << c.requested << " " << c.maximum;
  }
}

// --- Moves without growth ------------------------------------------------------------

TEST(ZIARelocate, FlattenThenUnflattenInPlaceChangesNoByte) {
  for (int64_t size : {int64_t(0), int64_t(-1)}) {
    ZIAGrowable g;
    const std::vector<int64_t> before = g.bytesCopy();
    EXPECT_EQ(ZIA_Flatten(g.ctx), 0);
    EXPECT_EQ(ZIA_Unflatten(g.ctx, size, 0), 0);
    EXPECT_EQ(g.block, before) << "size " << size;
  }
}

TEST(ZIARelocate, BlockCopiedElsewhereKeepsEveryContent) {
  ZIAGrowable g;
  ASSERT_EQ(ZIA_Flatten(g.ctx), 0);
  // A plain move: the bytes land at another address and the engine only learns it was moved.
  std::vector<int64_t> moved(g.block.begin(), g.block.begin() + kOld / 8);
  std::memset(g.block.data(), 0xee, size_t(kOld));  // the old place is gone
  auto* ctx = reinterpret_cast<ZIAContext*>(moved.data());
  ASSERT_EQ(ZIA_Unflatten(ctx, 0, 0), 0);
  ZIAExpectFilledContents(ctx, g.fill);

  // A move into a larger buffer together with growth.
  ASSERT_EQ(ZIA_Flatten(ctx), 0);
  std::vector<int64_t> grown(size_t(kNew / 8), 0x3c3c3c3c3c3c3c3c);
  std::memcpy(grown.data(), moved.data(), size_t(kOld));
  std::memset(moved.data(), 0xee, size_t(kOld));
  ctx = reinterpret_cast<ZIAContext*>(grown.data());
  ASSERT_EQ(ZIA_Unflatten(ctx, kNew, ZIA_ERR_VAR_OVERFLOW), 0);
  EXPECT_EQ(ctx->varSize, 28553);
  ZIAExpectFilledContents(ctx, g.fill);
  // The new room joins the old free tail (after the fill's blocks, header at word 42) into one block; the free
  // tail itself was not copied.
  EXPECT_EQ(ZIAVarMem(ctx)[42], 28553 - 42 - 1);
  EXPECT_EQ(ZIAVarLargestFreeBlock(ctx, nullptr), 28553 - 43);
}

// --- Growth by kind ------------------------------------------------------------------

struct GrowthCase {
  int kind;
  int64_t data, var, desc, code, capacity;
};

class ZIAUnflattenGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(ZIAUnflattenGrowth, GivesTheRoomToTheRegionThatAskedForIt) {
  const GrowthCase& c = GetParam();
  ZIAGrowable g;
  ASSERT_EQ(g.ctx->dataCapacity, kOldData);
  ASSERT_EQ(g.ctx->fnTableCapacity, kOldCap);
  const int64_t keyBytes = -g.ctx->keyPoolUsed;

  ASSERT_EQ(ZIA_Flatten(g.ctx), 0);
  ASSERT_EQ(ZIA_Unflatten(g.ctx, kNew, c.kind), 0);
  ZIAContext* ctx = g.ctx;
  EXPECT_EQ(ctx->dataCapacity, c.data);
  EXPECT_EQ(ctx->varSize, c.var);
  EXPECT_EQ(ctx->descCapacity, c.desc);
  EXPECT_EQ(ctx->codeSize, c.code);
  EXPECT_EQ(ctx->fnTableCapacity, c.capacity);
  EXPECT_EQ(-ctx->keyPoolUsed, keyBytes);

  // Registry area first, then the regions back to back.
  EXPECT_EQ(ctx->moduleByteOffset, 2440);
  EXPECT_EQ(ctx->copiedRowsByteOffset, 2440 + 8 * 7);
  EXPECT_EQ(ctx->clientDataByteOffset, 2440 + 8 * 7 + 8 * 25);
  EXPECT_EQ(ctx->dataByteOffset, kRegistryEnd);
  EXPECT_EQ(ctx->varByteOffset, kRegistryEnd + 8 * c.data);
  EXPECT_EQ(ctx->descByteOffset, kRegistryEnd + 8 * (c.data + c.var));
  EXPECT_EQ(ctx->codeByteOffset, kRegistryEnd + 8 * (c.data + c.var + c.desc));
  EXPECT_LE(ctx->codeByteOffset + 2 * c.code, kNew);

  // The compiled function's offset moved with the table's growth: 16 units per new entry.
  EXPECT_EQ(ZIAFunctionTable(ctx)[4 + 2], 16 * c.capacity);
  ZIAExpectFilledContents(ctx, g.fill);
}

// Worked out by hand from 256 KiB to 384 KiB: room for the regions A = 393216 - 2440 - 312 = 390464 bytes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ZIAUnflattenGrowth,
    ::testing::Values(
        // descriptor stack: (A - 8*4017 - 8*12168 - 2*48728) / 8
        GrowthCase{1, kOldData, kOldVar, 20441, kOldCode, kOldCap},
        GrowthCase{2, kOldData, kOldVar, 20441, kOldCode, kOldCap},
        // data stack: (A - 8*4056 - 8*12168 - 2*48728) / 8
        GrowthCase{3, 20402, kOldVar, kOldDesc, kOldCode, kOldCap},
        GrowthCase{4, 20402, kOldVar, kOldDesc, kOldCode, kOldCap},
        // variables: (A - 8*4017 - 8*4056 - 2*48728) / 8
        GrowthCase{5, kOldData, 28553, kOldDesc, kOldCode, kOldCap},
        // code: (A - 8*(4017 + 12168 + 4056)) / 2 units; the table grows to 114268 / 256 entries
        GrowthCase{6, kOldData, kOldVar, kOldDesc, 114268, 446},
        // creation proportions of r = 390776: stacks r/64, variables 3r/64, code the rest
        GrowthCase{0, 6105, 18317, 6105, 73124, 285},
        GrowthCase{186, 6105, 18317, 6105, 73124, 285},
        GrowthCase{207, 6105, 18317, 6105, 73124, 285}),
    [](const ::testing::TestParamInfo<GrowthCase>& i) { return "kind" + std::to_string(i.param.kind); });

TEST(ZIARelocate, TooSmallANewSizeOnlyRebases) {
  struct Case {
    int64_t size;
    int kind;
  };
  const Case cases[] = {
      {kOld - 100, 6}, {kOld - 100, 1}, {kOld - 100, 3}, {kOld - 100, 5},
      {kOld, 0},  // the creation proportions would shrink the code area
      {kOld / 2, 0},   {2440, 6},       {100, 1},       {1, 186},
  };
  for (const Case& c : cases) {
    ZIAGrowable g;
    const std::vector<int64_t> before = g.bytesCopy();
    ASSERT_EQ(ZIA_Flatten(g.ctx), 0);
    EXPECT_EQ(ZIA_Unflatten(g.ctx, c.size, c.kind), 0);
    EXPECT_EQ(g.block, before) << "size " << c.size << " kind " << c.kind;
  }
}

TEST(ZIARelocate, EngineWithoutRegistryGainsTheSpareWord) {
  // A fresh engine's data stack starts right after the context; growth places the module array's spare word.
  ZIAGrowable g(kOld, kNew, false);
  ASSERT_EQ(g.ctx->dataByteOffset, 2440);
  ASSERT_EQ(ZIA_Unflatten(g.ctx, kNew, ZIA_ERR_CODE_OVERFLOW), 0);
  EXPECT_EQ(g.ctx->moduleByteOffset, 0);
  EXPECT_EQ(g.ctx->copiedRowsByteOffset, 0);
  EXPECT_EQ(g.ctx->clientDataByteOffset, 0);
  EXPECT_EQ(g.ctx->dataByteOffset, 2448);
  ZIAExpectFilledContents(g.ctx, g.fill);
}

TEST(ZIARelocate, RunningCodeKeepsTheTableWhereItIs) {
  ZIAGrowable g;
  g.ctx->pc.areaKind = ZIA_AREA_CODE;
  ASSERT_EQ(ZIA_Unflatten(g.ctx, kNew, ZIA_ERR_CODE_OVERFLOW), 0);
  EXPECT_EQ(g.ctx->codeSize, 114268);
  EXPECT_EQ(g.ctx->fnTableCapacity, kOldCap) << "frames and the program counter hold code offsets";
  ZIAExpectFilledContents(g.ctx, g.fill);
}

TEST(ZIARelocate, TableGrowthNeverPushesCodeIntoTheKeys) {
  // A large code area with a small table (grown while code ran), filled up to 100 free bytes.
  ZIAGrowable g(kOld, kNew * 2);
  ZIAContext* ctx = g.ctx;
  ctx->pc.areaKind = ZIA_AREA_CODE;
  ASSERT_EQ(ZIA_Unflatten(ctx, kNew, ZIA_ERR_CODE_OVERFLOW), 0);
  ASSERT_EQ(ctx->fnTableCapacity, kOldCap);
  ctx->pc.areaKind = ZIA_AREA_NONE;
  const int64_t fullUsed = (2 * ctx->codeSize + ctx->keyPoolUsed - 100) / 2;
  for (int64_t u = ctx->codeUsed; u < fullUsed; ++u) ZIACodeArea(ctx)[u] = uint16_t(u * 31);
  const int64_t oldUsed = ctx->codeUsed;
  ctx->codeUsed = fullUsed;
  const int64_t freeBytes = ZIACodeFreeBytes(ctx);
  ASSERT_GE(freeBytes, 100);
  ASSERT_LE(freeBytes, 101);
  const int64_t* table = ZIAFunctionTable(ctx);
  const int64_t entryOffsets[3] = {table[4 + 2], table[20 + 2], table[24 + 2]};

  // The block doubles; the descriptor stack asked. The table would like 114268 / 256 = 446 entries but
  // the free 100 or 101 bytes hold only 3 more (32 bytes each).
  ASSERT_EQ(ZIA_Unflatten(ctx, kNew * 2, ZIA_ERR_STACK_OVERFLOW), 0);
  EXPECT_EQ(ctx->codeSize, 114268);
  EXPECT_EQ(ctx->fnTableCapacity, kOldCap + 3);
  EXPECT_EQ(ctx->codeUsed, fullUsed + 48);
  EXPECT_EQ(ZIACodeFreeBytes(ctx), freeBytes - 96);
  table = ZIAFunctionTable(ctx);
  EXPECT_EQ(table[4 + 2], entryOffsets[0] + 48);
  EXPECT_EQ(table[20 + 2], entryOffsets[1] + 48);
  EXPECT_EQ(table[24 + 2], entryOffsets[2] + 48);
  for (int64_t u = oldUsed; u < fullUsed; ++u) ASSERT_EQ(ZIACodeArea(ctx)[u + 48], uint16_t(u * 31)) << u;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ZIA_FindKey(ctx, ZIAFillKeyNames[k], -1), g.fill.keyIds[k]);
}

TEST(ZIARelocate, ThreadStacksInTheVariableMemoryMoveWithIt) {
  ZIAGrowable g;
  ZIAContext* ctx = g.ctx;
  // A thread whose record and stacks are variable-memory blocks, running while main's stacks are saved.
  int64_t rec = 0, tDesc = 0, tData = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 32, false, &rec), 0);
  ASSERT_EQ(ZIAAllocVarData(ctx, 16, false, &tDesc), 0);
  ASSERT_EQ(ZIAAllocVarData(ctx, 8, false, &tData), 0);
  int64_t* mem = ZIAVarMem(ctx);
  for (int64_t i = 0; i < 16; ++i) mem[tDesc + i] = 9000 + i;
  for (int64_t i = 0; i < 8; ++i) mem[tData + i] = 9500 + i;
  const int64_t oldVarOff = ctx->varByteOffset;
  int64_t* r = mem + rec;
  std::memset(r, 0, 32 * 8);
  r[0] = oldVarOff + 8 * tDesc;
  r[4] = oldVarOff + 8 * tData;
  r[30] = oldVarOff + 8 * tDesc + 16;
  ctx->threadList = rec;

  int64_t* m = ctx->mainThread.w;
  m[0] = ctx->descByteOffset; m[1] = ctx->descCapacity; m[2] = ctx->descUsed; m[3] = ctx->currentFrame;
  m[4] = ctx->dataByteOffset; m[5] = ctx->dataCapacity; m[6] = ctx->dataUsed;
  ctx->descByteOffset = r[0];
  ctx->descCapacity = 16;
  ctx->descUsed = 5;
  ctx->dataByteOffset = r[4];
  ctx->dataCapacity = 8;
  ctx->dataUsed = 2;
  ctx->currentThread = rec;

  // The data stack grows, so everything from the variable memory up moves.
  ASSERT_EQ(ZIA_Flatten(ctx), 0);
  ASSERT_EQ(ZIA_Unflatten(ctx, kNew, ZIA_ERR_DATA_OVERFLOW), 0);
  const int64_t shift = ctx->varByteOffset - oldVarOff;
  ASSERT_EQ(shift, 8 * (20402 - kOldData));
  EXPECT_EQ(m[4], kRegistryEnd);
  EXPECT_EQ(m[5], 20402) << "main's data stack grew, not the running thread's";
  EXPECT_EQ(ctx->dataCapacity, 8);
  EXPECT_EQ(ctx->descByteOffset, oldVarOff + 8 * tDesc + shift);
  EXPECT_EQ(ctx->dataByteOffset, oldVarOff + 8 * tData + shift);
  EXPECT_EQ(ZIADescStack(ctx)[15], 9015);
  EXPECT_EQ(ZIADataStack(ctx)[7], 9507);
  r = ZIAVarMem(ctx) + rec;
  EXPECT_EQ(r[0], ctx->descByteOffset);
  EXPECT_EQ(r[4], ctx->dataByteOffset);
  EXPECT_EQ(r[30], ctx->descByteOffset + 16);

  // Back on the main thread everything else is intact.
  ctx->descByteOffset = m[0];
  ctx->descCapacity = m[1];
  ctx->descUsed = m[2];
  ctx->dataByteOffset = m[4];
  ctx->dataCapacity = m[5];
  ctx->dataUsed = m[6];
  ctx->currentThread = 0;
  ZIAExpectFilledContents(ctx, g.fill);
}

}  // namespace
