// Engine set-up over blocks whose bytes start as a pattern: creation, restore, growth and thread switches must
// give the same engine whatever the block held before, so that no set-up path reads a word it never wrote.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "engine/zia_fntable.h"
#include "engine/zia_context.h"
#include "engine/zia_heap.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "support/engine_contents.h"
#include "support/thread_record.h"
#include "tools/zia_state_writer.h"

namespace {

constexpr unsigned char kFills[] = {0x00, 0xbe, 0x5a, 0xff};
constexpr int64_t kEngineBytes = 1 << 20;
constexpr int64_t kRoomBytes = 3 << 20;  // room to grow in place

// An 8-byte aligned block of kRoomBytes, every byte `fill`.
struct PoisonedBlock {
  std::unique_ptr<int64_t[]> words{new int64_t[size_t(kRoomBytes / 8)]};
  explicit PoisonedBlock(unsigned char fill) { std::memset(words.get(), fill, size_t(kRoomBytes)); }
};

// The engine as words: the context, the used parts of both stacks, the variable memory's chain with the
// contents of the blocks in use, the function table's entries, the code and the key pool. Free room is left
// out: it holds whatever the block held.
std::vector<int64_t> EngineImage(ZIAContext* ctx) {
  std::vector<int64_t> w;
  auto add = [&w](const void* p, int64_t bytes) {
    const size_t at = w.size();
    w.resize(at + size_t(ZIABytesToWordsUp(bytes)));
    if (bytes > 0) std::memcpy(w.data() + at, p, size_t(bytes));
  };
  ZIAContext context;
  std::memcpy(&context, ctx, sizeof context);
  context.shortfallBytes = 0;  // a growth hint, not state
  add(&context, sizeof context);
  add(ZIADescStack(ctx), ZIAWordsToBytes(ctx->descUsed));
  add(ZIADataStack(ctx), ZIAWordsToBytes(ctx->dataUsed));
  const int64_t* mem = ZIAVarMem(ctx);
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos])) {
    w.push_back(mem[pos]);
    if (ZIAHeapBlockInUse(mem[pos])) add(mem + pos + 1, ZIAWordsToBytes(ZIAHeapBlockSize(mem[pos])));
  }
  const ZIAUnit* code = ZIACodeArea(ctx);
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity;
  add(code, ZIAUnitsToBytes(ZIA_FN_ENTRY_UNITS * ctx->fnTableUsed));
  add(code + tableUnits, ZIAUnitsToBytes(ctx->codeUsed - tableUnits));
  add(ZIACodeEnd(ctx) + ctx->keyPoolUsed, -ctx->keyPoolUsed);
  return w;
}

// A saved state with contents in every region and one idle thread whose stacks hold a value.
struct SavedWithThread {
  ZIAFilledEngine fill;
  ZIASavedEngine saved;
  int64_t thread = 0;
  SavedWithThread() {
    ZIAContext* ctx = nullptr;
    PoisonedBlock block(0);
    EXPECT_EQ(ZIA_New(block.words.get(), kEngineBytes, &ctx), 0);
    fill = ZIAFillEngine(ctx, false);
    thread = ZIAAddTestThread(ctx, 48, 16);
    int64_t stamp = 0;
    EXPECT_EQ(ZIAAllocVarData(ctx, 2, false, &stamp), 0);
    int64_t* mem = ZIAVarMem(ctx);
    int64_t* r = mem + thread;
    std::memset(mem + stamp, 0, 16);
    r[ZIA_THREAD_SLEEP_STAMP] = ctx->varByteOffset + ZIAWordsToBytes(stamp);
    r[ZIA_THREAD_SLEEP] = ZIADoubleBits(-1.0);
    r[ZIA_THREAD_PRIORITY] = 1;
    // The thread's stacks: a 1 x 1 plain matrix on them, the rest zero.
    int64_t* desc = reinterpret_cast<int64_t*>(ZIABytes(ctx) + r[ZIA_THREAD_DESC_BASE]);
    int64_t* data = reinterpret_cast<int64_t*>(ZIABytes(ctx) + r[ZIA_THREAD_DATA_BASE]);
    std::memset(desc, 0, size_t(ZIAWordsToBytes(48)));
    std::memset(data, 0, size_t(ZIAWordsToBytes(16)));
    desc[1] = desc[2] = 1;
    ZIAStoreDouble(data, 2.5);
    r[ZIA_THREAD_DESC_USED] = ZIA_DESC_WORDS;
    r[ZIA_THREAD_DATA_USED] = 1;
    saved = ZIACaptureEngine(ctx);
    ZIATrimSavedVariables(&saved);  // the restore makes the rest one free block
  }
};

// Restores the state into a fresh engine over a block of the given fill.
int RestoreInto(PoisonedBlock* block, const ZIASavedEngine& saved, ZIAContext** ctx) {
  if (int code = ZIA_New(block->words.get(), kEngineBytes, ctx)) return code;
  ZIAStreamReader reader;
  reader.bytes = ZIARawStream(ZIAStateReads(saved));
  return ZIA_RestoreAll(*ctx, &ZIAStreamReader::read, &reader);
}

using Images = std::vector<std::vector<int64_t>>;
// Builds an engine in the block and records its image after each step.
using Steps = std::function<void(ZIAContext** ctx, PoisonedBlock* block, Images* images)>;

// Runs the steps over a block of each fill: the images must match those of the zero-filled block.
void ExpectSameForEveryFill(const std::string& what, const Steps& steps) {
  Images reference;
  for (const unsigned char fill : kFills) {
    PoisonedBlock block(fill);
    ZIAContext* ctx = nullptr;
    Images images;
    steps(&ctx, &block, &images);
    if (fill == 0) {
      reference = images;
      continue;
    }
    ASSERT_EQ(images.size(), reference.size()) << what << ", fill " << int(fill);
    for (size_t k = 0; k < images.size(); ++k)
      EXPECT_TRUE(images[k] == reference[k]) << what << ", fill " << int(fill) << ", step " << k;
  }
}

TEST(ZIAPoisonedBlock, CreationAndTheBaseWorkspace) {
  ExpectSameForEveryFill("create", [](ZIAContext** ctx, PoisonedBlock* block, Images* images) {
    ASSERT_EQ(ZIA_New(block->words.get(), kEngineBytes, ctx), 0);
    images->push_back(EngineImage(*ctx));
    ZIA_CreateBaseWorkspace(*ctx);
    images->push_back(EngineImage(*ctx));
    double* re = nullptr;
    const int64_t dims[2] = {2, 3};
    ASSERT_EQ(ZIA_PushDoubleArray(*ctx, 2, dims, &re, nullptr), 0);
    for (int i = 0; i < 6; ++i) re[i] = i;
    ASSERT_EQ(ZIA_PushEmptyList(*ctx), 0);
    images->push_back(EngineImage(*ctx));
    ZIA_ClearAll(*ctx, true);
    ZIA_CreateBaseWorkspace(*ctx);
    images->push_back(EngineImage(*ctx));
  });
}

TEST(ZIAPoisonedBlock, RestoreGrowthAndThreadSwitches) {
  const SavedWithThread state;
  const int kinds[] = {ZIA_ERR_STACK_OVERFLOW, ZIA_ERR_DATA_OVERFLOW, ZIA_ERR_VAR_OVERFLOW, ZIA_ERR_CODE_OVERFLOW, 0};
  for (const int kind : kinds) {
    ExpectSameForEveryFill("growth for " + std::to_string(kind), [&](ZIAContext** ctx, PoisonedBlock* block,
                                                                    Images* images) {
      ASSERT_EQ(RestoreInto(block, state.saved, ctx), 0);
      ZIAExpectFilledContents(*ctx, state.fill);
      images->push_back(EngineImage(*ctx));
      ASSERT_EQ(ZIA_Flatten(*ctx), 0);
      ASSERT_EQ(ZIA_Unflatten(*ctx, kEngineBytes * 2, kind), 0);
      ZIAExpectFilledContents(*ctx, state.fill);
      images->push_back(EngineImage(*ctx));
      // The thread runs, takes a value, and the main thread comes back.
      ZIASwitchThread(*ctx, state.thread);
      ASSERT_EQ((*ctx)->currentThread, state.thread);
      ASSERT_EQ(ZIA_PushEmptyList(*ctx), 0);
      images->push_back(EngineImage(*ctx));
      ASSERT_EQ(ZIA_Flatten(*ctx), 0);
      ASSERT_EQ(ZIA_Unflatten(*ctx, kEngineBytes * 3, kind), 0);
      images->push_back(EngineImage(*ctx));
      ZIASwitchThread(*ctx, 0);
      images->push_back(EngineImage(*ctx));
      ZIA_ClearStack(*ctx);
      images->push_back(EngineImage(*ctx));
    });
  }
}

}  // namespace
