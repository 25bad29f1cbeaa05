// Fixture for the error tests: an engine with the engine's table and a capturing host, and hand-built
// function-table entries and call frames.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "engine/zia_errors.h"
#include "engine/zia_fntable.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_keys.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"

// What a hand-built frame differs in from a plain function frame entered from code.
struct ZIATestFrame {
  int64_t returnKind = ZIA_AREA_CODE;
  int64_t fn = ZIA_FN_NONE;
  int64_t line = -1;
  int64_t catchKind = 0, catchOffset = 0, catchDepth = 0, ownCode = 0;
  int64_t sandbox = 0;
  int64_t classKey = 0;
  int64_t nVars = 0;        // slots, all -1
  int64_t namedSlots = 0;   // word 15; slots and names then take 5 words each
  int64_t names = -1;       // word 21
};

struct ErrorsFixture : ::testing::Test {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ZIATestHost host;
  bool withEngineTable = true;

  void SetUp() override {
    ASSERT_EQ(host.Install(ctx), 0);
    if (withEngineTable) {
      ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, true), 0);
    }
  }

  int64_t Key(const char* name) {
    int64_t id = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, -1, 127, &id), 0);
    return id;
  }
  int64_t AddEntry(ZIAFunctionEntry entry) {
    int64_t index = ctx->fnTableUsed++;
    *ZIAFnEntry(ctx, index) = entry;
    return index;
  }
  int64_t AddLibrary(const char* name) { return AddEntry({ZIA_FN_KIND_LIBRARY, Key(name), 0, 0}); }
  int64_t AddFunction(const char* name, int64_t library = 0, int64_t flags = 0, const char* className = nullptr) {
    return AddEntry({Key(name), library | flags, 0, className ? Key(className) : 0});
  }

  // Pushes a frame above the current one and makes it current; gives its position.
  int64_t PushFrame(const ZIATestFrame& want) {
    const int64_t pos = ctx->descUsed;
    int64_t* w = ZIADescStack(ctx) + pos;
    const int64_t slots = want.namedSlots > 0 ? want.namedSlots : want.nVars;
    const int64_t fixed = ZIA_FRAME_FIXED_WORDS + (want.namedSlots > 0 ? 5 * want.namedSlots : want.nVars);
    std::memset(w, 0, size_t(8 * fixed));
    w[ZIA_FRAME_RETURN_KIND] = want.returnKind;
    w[ZIA_FRAME_BACK_LINK] = ctx->currentFrame >= 0 ? pos - ctx->currentFrame : -1;
    w[ZIA_FRAME_CATCH_KIND] = want.catchKind;
    w[ZIA_FRAME_CATCH_OFFSET] = want.catchOffset;
    w[ZIA_FRAME_CATCH_DEPTH] = want.catchDepth;
    w[ZIA_FRAME_OWN_CODE_VALUES] = want.ownCode;
    w[ZIA_FRAME_CLASS_KEY] = want.classKey;
    w[ZIA_FRAME_VAR_COUNT] = want.nVars;
    w[ZIA_FRAME_NAMED_SLOTS] = want.namedSlots;
    w[ZIA_FRAME_SANDBOX] = want.sandbox;
    w[ZIA_FRAME_LINE] = want.line;
    w[ZIA_FRAME_FUNCTION] = want.fn;
    w[ZIA_FRAME_NAMES] = want.names;
    for (int64_t i = 0; i < slots; ++i) w[ZIA_FRAME_FIXED_WORDS + i] = -1;
    ctx->descUsed = pos + fixed;
    ctx->currentFrame = pos;
    return pos;
  }
  // A real matrix value of `nWords` payload words (1-by-n) on top of the stacks.
  void PushValue(int64_t nWords) {
    int64_t* d = ZIADescStack(ctx) + ctx->descUsed;
    d[0] = 0, d[1] = nWords, d[2] = nWords;
    ctx->descUsed += 3;
    for (int64_t i = 0; i < nWords; ++i) ZIADataStack(ctx)[ctx->dataUsed + i] = i;
    ctx->dataUsed += nWords;
  }
  // Gives slot `i` of the frame at `pos` a fresh value block of n words; returns its index.
  int64_t FillSlot(int64_t pos, int64_t i, int64_t nWords = 2) {
    int64_t index = 0;
    EXPECT_EQ(ZIAAllocVarData(ctx, nWords, true, &index), 0);
    ZIADescStack(ctx)[pos + ZIA_FRAME_FIXED_WORDS + i] = index;
    return index;
  }
  bool BlockInUse(int64_t index) { return ZIAHeapBlockInUse(ZIAVarMem(ctx)[index - 1]); }
  int64_t BlockWords(int64_t index) { return ZIAHeapBlockSize(ZIAVarMem(ctx)[index - 1]); }

  std::string Message(int code, bool activate) {
    char buf[512] = {};
    int64_t n = -1;
    ZIA_GetErrorMessage(ctx, code, activate, buf, sizeof buf, &n);
    EXPECT_EQ(int64_t(std::strlen(buf)), n);  // terminated, length without the NUL
    return std::string(buf, size_t(n));
  }
  std::string PendingText() {
    if (ctx->pendingMessage <= 0) return "<none>";
    return reinterpret_cast<const char*>(ZIAVarMem(ctx) + ctx->pendingMessage + 1);
  }
};
