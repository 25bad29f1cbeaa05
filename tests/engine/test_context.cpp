/*
 * Checks what engine creation, the setters, the clear calls and the variable-memory allocator
 * leave behind in a context. Each test builds its own engine, so no state passes from one test to
 * the next. Many expectations read context fields or raw memory words directly, so they pin the
 * memory layout as well as the calls: moving a region, a header word or a default value shows up
 * here.
 */
#include <gtest/gtest.h>
#include "engine/zia_context.h"
#include "engine/zia_keys.h"
#include "engine/zia_heap.h"
#include "support/engine_fixture.h"

namespace {

struct RegionCase {
  int64_t blockBytes;
  // D is the capacity of the data stack and also of the descriptor stack, V the variable memory in
  // 8-byte words, U the code area in 2-byte units and F the function-table capacity in entries.
  int64_t D, V, U, F;
};

class ZIANewRegions : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ZIANewRegions, CarvesTheBlockInOrder) {
  const RegionCase& c = GetParam();
  ZIATestEngine e(c.blockBytes);
  ASSERT_EQ(e.newCode(), 0);
  ZIAContext* ctx = e.ctx();
  EXPECT_EQ(static_cast<void*>(ctx), e.block());
  EXPECT_EQ(ctx->dataCapacity, c.D);
  EXPECT_EQ(ctx->descCapacity, c.D);
  EXPECT_EQ(ctx->varSize, c.V);
  EXPECT_EQ(ctx->codeSize, c.U);
  EXPECT_EQ(ctx->fnTableCapacity, c.F);
  // Data stack, variable memory, descriptor stack, code area, in address order.
  EXPECT_EQ(ctx->dataByteOffset, 2440);
  EXPECT_EQ(ctx->varByteOffset, 2440 + 8 * c.D);
  EXPECT_EQ(ctx->descByteOffset, 2440 + 8 * c.D + 8 * c.V);
  EXPECT_EQ(ctx->codeByteOffset, 2440 + 16 * c.D + 8 * c.V);
  // Rounding may leave spare bytes at the end. For 8584 the regions fill the block exactly, 2440 +
  // 1536 + 2304 + 2304; for 1048576 they stop at 1048568.
  EXPECT_LE(ctx->codeByteOffset + 2 * c.U, c.blockBytes);
  // The function table sits at the start of the code area and takes 16 units per entry, so 9
  // entries already use 144 units.
  EXPECT_EQ(ctx->codeUsed, 16 * c.F);
  EXPECT_EQ(ctx->fnTableUsed, 1);
  EXPECT_EQ(ctx->currentFrame, -1);
  // A fresh heap is one free block: word 0 is its header and gives the words after it, 287 when V
  // is 288.
  EXPECT_EQ(ZIAVarMem(ctx)[0], c.V - 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ZIACodeArea(ctx)[i], 0) << "function-table entry 0, unit " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZIANewRegions,
                         ::testing::Values(RegionCase{8584, 96, 288, 1152, 9},
                                           RegionCase{1048576, 16344, 49032, 196184, 766},
                                           RegionCase{8 << 20, 131032, 393096, 1572440, 6142}));

TEST(ZIANew, RefusesSmallOrMisalignedBlocks) {
  // One byte less than the smallest size that the region cases accept.
  ZIATestEngine small(8583);
  EXPECT_EQ(small.newCode(), 600);
  // The vector is 8-byte aligned and holds 16000 bytes, so an address 4 bytes in is misaligned
  // while 10000 bytes from there still lie inside. Size therefore can't be the reason for the
  // refusal.
  std::vector<int64_t> block(2000);
  ZIAContext* ctx = nullptr;
  EXPECT_EQ(ZIA_New(reinterpret_cast<char*>(block.data()) + 4, 10000, &ctx), 600);
  EXPECT_EQ(ZIA_New(nullptr, 10000, &ctx), 600);
}

TEST(ZIANew, SettingsAtCreation) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  // The outputs start with values that differ from the expected defaults, so one that is left
  // unwritten fails its check.
  char letter = 0, imag = 0;
  int64_t digits = 0, extra = 0;
  bool loose = true, flag = true;
  ZIA_GetDispFormat(ctx, &letter, &digits, &imag, &loose, &extra, &flag);
  EXPECT_EQ(letter, 'g');
  EXPECT_EQ(digits, 4);
  EXPECT_EQ(imag, 'j');
  EXPECT_FALSE(loose);
  EXPECT_EQ(extra, 24);
  EXPECT_FALSE(flag);
  EXPECT_EQ(ctx->optimizationLevel, 1);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, -1);
  EXPECT_EQ(ctx->activeMessage, -1);
  EXPECT_EQ(ctx->pendingMessage, -1);
  EXPECT_DOUBLE_EQ(ctx->timeSlice, 0.05);
  EXPECT_EQ(ctx->threadWord, 1);
  EXPECT_EQ(ctx->threadWords[0], -1);
  EXPECT_EQ(ctx->random.kind, 1);
  EXPECT_EQ(ctx->random.s[0], 362436069u);
  EXPECT_EQ(ctx->nextFd, 1024);
  EXPECT_EQ(ctx->redirectTarget[0], 1);
  EXPECT_EQ(ctx->redirectTarget[1], 2);
  EXPECT_STREQ(ZIA_GetVersionString(), "ZIA 1.0");
}

TEST(ZIANew, PredefinedKeysInOrder) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const char* names[] = {"dim", "fd", "id", "tol", "type", "subs", "throwAsCaller"};
  int64_t expectId = 0;
  for (int i = 0; i < 7; ++i) {
    // Key ids are negative running totals of the name lengths plus terminators: "dim" gives -4,
    // "fd" -7, "id" -10, up to -38 for "throwAsCaller". An id of 0 is left to mean that no key was
    // found.
    expectId -= int64_t(std::strlen(names[i])) + 1;
    EXPECT_EQ(ctx->predefinedKeys[i], expectId) << names[i];
    EXPECT_EQ(ZIA_FindKey(ctx, names[i], -1), expectId);
  }
  EXPECT_EQ(ctx->keyPoolUsed, expectId);
}

TEST(ZIASettings, SettersAndGetters) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ZIA_SetDispFormat(ctx, 'f', 7, 'i', true, 99, 1);
  char letter = 0, imag = 0;
  int64_t digits = 0, extra = 0;
  bool loose = false, flag = false;
  ZIA_GetDispFormat(ctx, &letter, &digits, &imag, &loose, &extra, &flag);
  EXPECT_EQ(letter, 'f');
  EXPECT_EQ(digits, 7);
  EXPECT_EQ(imag, 'i');
  EXPECT_TRUE(loose);
  EXPECT_EQ(extra, 99);
  EXPECT_TRUE(flag);
  ZIA_GetDispFormat(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // every output optional

  ZIA_SetOptimizationLevel(ctx, 4, true);
  ZIA_DebuggingInfo(ctx, true);
  ZIA_SetIgnorePrivate(ctx, true);
  EXPECT_EQ(ctx->optimizationLevel, 4);
  EXPECT_EQ(ctx->secondOptimization, 1);
  EXPECT_EQ(ctx->debuggingInfo, 1);
  EXPECT_EQ(ctx->ignorePrivate, 1);

  // Suffixes lie back to back with their own terminators: "zil" and its zero fill indexes 0 to 3,
  // so the next entry starts at index 4.
  EXPECT_STREQ(ZIA_GetSuffixList(ctx, 'l'), "zil");
  EXPECT_EQ(ZIA_GetSuffixList(ctx, 'l')[4], '\0');  // the list ends with an empty suffix
  EXPECT_STREQ(ZIA_GetSuffixList(ctx, 'h'), "hlp");
  EXPECT_EQ(ZIA_GetSuffixList(ctx, 'x'), nullptr);
}

TEST(ZIAClear, ClearAllKeepsSettingsUnlessFull) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  int64_t id = 0;
  ASSERT_EQ(ZIA_AddKey(ctx, "extra", -1, 32, &id), 0);
  ZIA_SetDispFormat(ctx, 'e', 9, 'i', true, 1, 1);
  ZIA_SetOptimizationLevel(ctx, 3, true);
  int64_t index = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 10, true, &index), 0);
  ctx->errorCode = 42;

  ZIA_ClearAll(ctx, false);
  EXPECT_EQ(ZIA_FindKey(ctx, "extra", -1), 0);
  EXPECT_NE(ZIA_FindKey(ctx, "throwAsCaller", -1), 0);
  EXPECT_EQ(ctx->errorCode, 0);
  // Clearing sets the error line to 0, whereas a new context starts with -1.
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_EQ(ZIAVarDataUsed(ctx), 0);
  EXPECT_EQ(ctx->dispDigits, 9);
  EXPECT_EQ(ctx->optimizationLevel, 3);

  ZIA_ClearAll(ctx, true);
  EXPECT_EQ(ctx->dispDigits, 4);
  EXPECT_EQ(ctx->dispLetter, 'g');
  EXPECT_EQ(ctx->optimizationLevel, 1);
  EXPECT_EQ(ctx->secondOptimization, 0);
}

TEST(ZIAClear, ClearStackKeepsGlobalBlocks) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  int64_t local = 0, shared = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, 5, true, &local), 0);
  ASSERT_EQ(ZIAAllocVarData(ctx, 7, true, &shared), 0);
  // Function-table entry 1 of kind 1 holds a shared variable's block.
  int64_t* entry = reinterpret_cast<int64_t*>(ZIACodeArea(ctx)) + 4;
  // An entry is four 8-byte words, so entry 1 starts at word 4. Word 0 is the kind and word 2 the
  // heap index of the block.
  entry[0] = 1;
  entry[2] = shared;
  ctx->fnTableUsed = 2;
  ZIA_ClearStack(ctx);
  EXPECT_FALSE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[local - 1]));
  EXPECT_TRUE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[shared - 1]));
  // The surviving block counts 7 payload words plus its header word.
  EXPECT_EQ(ZIAVarDataUsed(ctx), 8);
}

TEST(ZIABaseWorkspace, FrameLayout) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ZIA_CreateBaseWorkspace(ctx);
  // The frame takes 22 fixed words, 16 slot words set to -1 and 16 names of 4 words each: 22 + 16
  // + 64 = 102.
  EXPECT_EQ(ctx->descUsed, 102);
  EXPECT_EQ(ctx->currentFrame, 0);
  const int64_t* f = ZIADescStack(ctx);
  const int64_t expect[22] = {6, 0, -1, 0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 16, 0, 0, -1, -1, 0, 0};
  for (int i = 0; i < 22; ++i) EXPECT_EQ(f[i], expect[i]) << "word " << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f[22 + i], -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(f + 38), "ans");
  for (int i = 1; i < 16; ++i) EXPECT_EQ(reinterpret_cast<const char*>(f + 38 + 4 * i)[0], 0);
}

TEST(ZIAVariableMem, AllocFreeAndLargest) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  int64_t largest = ZIAVarLargestFreeBlock(ctx, nullptr);
  EXPECT_EQ(largest, ctx->varSize - 1);

  // A size of -2 asks for half of the largest free block, and the call writes back the size
  // granted in bytes.
  int64_t size = -2, index = 0;
  ASSERT_EQ(ZIA_AllocVariableMem(ctx, &size, &index), 0);
  EXPECT_EQ(size, 8 * largest / 2);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ZIA_VariableMemPtr(ctx, index), static_cast<void*>(ZIAVarMem(ctx) + 1));
  ZIA_FreeVariableMem(ctx, index);
  ZIA_FreeVariableMem(ctx, 0);  // ignored
  EXPECT_EQ(ZIAVarDataUsed(ctx), 0);

  size = 13;  // rounds up to 2 words
  ASSERT_EQ(ZIA_AllocVariableMem(ctx, &size, &index), 0);
  EXPECT_EQ(ZIAHeapBlockSize(ZIAVarMem(ctx)[index - 1]), 2);
  // A size of -1 takes the whole largest free block, so not even 8 bytes can be had afterwards.
  size = -1;
  int64_t rest = 0;
  ASSERT_EQ(ZIA_AllocVariableMem(ctx, &size, &rest), 0);
  size = 8;
  EXPECT_EQ(ZIA_AllocVariableMem(ctx, &size, &index), 5);
}

}  // namespace
