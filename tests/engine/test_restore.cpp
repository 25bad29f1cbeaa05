#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "engine/zia_fntable.h"
#include "engine/zia_context.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "support/engine_contents.h"
#include "support/engine_fixture.h"
#include "tools/zia_state_writer.h"

namespace {

// Restores `s` into ctx from a raw stream; the reader is kept for its record of requests.
int ZIARestoreRaw(ZIAContext* ctx, const ZIASavedEngine& s, ZIAStreamReader* reader, int failAtCall = -1) {
  reader->bytes = ZIARawStream(ZIAStateReads(s));
  reader->failAtCall = failAtCall;
  return ZIA_RestoreAll(ctx, &ZIAStreamReader::read, reader);
}

// A key pool of `bytes` bytes (at least 2): one key of bytes - 1 letters.
std::vector<uint8_t> ZIAKeyPoolOf(int64_t bytes) {
  std::vector<uint8_t> pool(size_t(bytes), 'k');
  if (bytes > 0) pool[0] = uint8_t(bytes - 1);
  return pool;
}

// A small engine's state: U = 1,152 units, F = 9 entries.
ZIASavedEngine ZIASmallState() {
  ZIASavedEngine s;
  s.fnTable = {0, 0, 0, 0};
  s.setCounts();
  return s;
}

TEST(ZIARestore, SavedEngineComesBackWhole) {
  ZIATestEngine src;
  ZIAFilledEngine fill = ZIAFillEngine(src.ctx(), false);
  ZIA_SetDispFormat(src.ctx(), 'e', 9, 'i', true, 31, 1);
  src.ctx()->threadWord = 7;
  src.ctx()->threadWords[2] = -3;
  src.ctx()->pc = ZIAProgramCounter{ZIA_AREA_CODE, 1, {}, 4242};
  src.ctx()->currentFrame = 0;
  const ZIASavedEngine saved = ZIACaptureEngine(src.ctx());

  ZIATestEngine dst;
  ZIAStreamReader reader;
  ASSERT_EQ(ZIARestoreRaw(dst.ctx(), saved, &reader), 0);
  EXPECT_EQ(reader.pos, reader.bytes.size()) << "the whole stream is read";
  const int64_t varBytes = 8 * src.ctx()->varSize, keyBytes = -src.ctx()->keyPoolUsed;
  EXPECT_EQ(reader.requests, (std::vector<int64_t>{168, 8 * ZIA_FILL_DESC_WORDS, 8 * ZIA_FILL_DATA_WORDS, varBytes,
                                                   32 * ZIA_FILL_FN_ENTRIES, 2 * ZIA_FILL_CODE_UNITS, keyBytes, 4}));
  ZIAExpectFilledContents(dst.ctx(), fill);
  // Same size, same history: the two engines are byte for byte alike, settings included.
  EXPECT_TRUE(ZIATakeSnapshot(dst.ctx()) == ZIATakeSnapshot(src.ctx()));
}

TEST(ZIARestore, LargerEngineRebasesTheTableAndFreesTheRestOfItsVariables) {
  ZIATestEngine src;
  ZIAFilledEngine fill = ZIAFillEngine(src.ctx(), false);
  const ZIASavedEngine saved = ZIACaptureEngine(src.ctx());
  ZIATestEngine dst(2 << 20);
  ASSERT_GT(dst.ctx()->fnTableCapacity, src.ctx()->fnTableCapacity);
  ZIAStreamReader reader;
  ASSERT_EQ(ZIARestoreRaw(dst.ctx(), saved, &reader), 0);
  ZIAExpectFilledContents(dst.ctx(), fill);  // code offsets follow the larger table, keys keep their ids
  const int64_t srcVar = src.ctx()->varSize, dstVar = dst.ctx()->varSize;
  EXPECT_EQ(ZIAVarMem(dst.ctx())[srcVar], dstVar - srcVar - 1);
}

TEST(ZIARestore, EntriesHeaderWordsAndSettings) {
  ZIASavedEngine s;
  // Saved offsets count from the first unit after the table, plus one.
  s.fnTable = {0,  0,  0, 0,    // base entry
               -5, 0,  1, 0,    // compiled function at the first code unit
               1,  -9, 7, -1,   // global variable: word 2 is a variable index and stays
               -5, 0,  0, 0,    // registered, not compiled
               -5, 0,  -1, 0,   // wanted
               0,  -9, 6, 0,    // library with its use list
               2,  -9, 10, 1};  // class precedence
  // A function header (no inputs, no names), a use list (empty path, one empty slot), the class list.
  s.code = {ZIA_CODE_NO_NAMES, 0, 0, 0, 0x11, 3, 1, 0, 0xFFFF, 0x44};
  s.keys = {3, 'a', 'b', 'c', 2, 'd', 'e', 1, 'q'};  // ids -9, -5, -2
  // The global's value, a real scalar, in the block at 7 after a free block.
  s.vars = {5, 0, 0, 0, 0, 0, int64_t(ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE | 5), 0, 1, 1, 0, 0};
  s.setCounts();
  const int64_t words[] = {5, 'e', 'i', 1, 30, 1};
  for (int i = 0; i < 6; ++i) s.header[ZIA_STATE_DISP_DIGITS + i] = words[i];
  s.header[ZIA_STATE_CURRENT_FRAME] = -1;
  s.header[ZIA_STATE_PC_KIND] = ZIA_AREA_CODE;
  s.header[ZIA_STATE_PC_SIMPLE] = 1;
  s.header[ZIA_STATE_PC_OFFSET] = 288;
  s.header[ZIA_STATE_THREAD_LIST] = 0;
  s.header[ZIA_STATE_THREAD_WORD] = 3;
  s.header[ZIA_STATE_THREAD_WORDS] = -1;
  s.header[ZIA_STATE_THREAD_WORDS + 1] = 8;
  s.header[ZIA_STATE_THREAD_WORDS + 2] = 9;

  ZIATestEngine e(8584);
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(ctx->fnTableCapacity, 9);
  ZIAStreamReader reader;
  ASSERT_EQ(ZIARestoreRaw(ctx, s, &reader), 0);

  const int64_t expected[] = {0, 0, 0, 0, -5, 0, 144, 0, 1, -9, 7, -1, -5, 0, 0, 0,
                              -5, 0, -1, 0, 0, -9, 149, 0, 2, -9, 153, 1};
  EXPECT_EQ(std::vector<int64_t>(ZIAFunctionTable(ctx), ZIAFunctionTable(ctx) + 28),
            std::vector<int64_t>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(ctx->fnTableUsed, 7);
  EXPECT_EQ(ctx->codeUsed, 154);
  EXPECT_EQ(ZIACodeArea(ctx)[144], ZIA_CODE_NO_NAMES);
  EXPECT_EQ(ZIACodeArea(ctx)[153], 0x44);
  EXPECT_EQ(ZIA_FindKey(ctx, "q", -1), -2);

  char letter = 0, imag = 0;
  int64_t digits = 0, extra = 0;
  bool loose = false, flag = false;
  ZIA_GetDispFormat(ctx, &letter, &digits, &imag, &loose, &extra, &flag);
  EXPECT_EQ(letter, 'e');
  EXPECT_EQ(digits, 5);
  EXPECT_EQ(imag, 'i');
  EXPECT_TRUE(loose);
  EXPECT_EQ(extra, 30);
  EXPECT_TRUE(flag);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_CODE);
  EXPECT_EQ(ctx->pc.simple, 1);
  EXPECT_EQ(ctx->pc.offset, 288);
  EXPECT_EQ(ctx->currentFrame, -1);
  EXPECT_EQ(ctx->threadWord, 3);
  EXPECT_EQ(ctx->threadWords[0], -1);
  EXPECT_EQ(ctx->threadWords[1], 8);
  EXPECT_EQ(ctx->threadWords[2], 9);
  EXPECT_EQ(ctx->currentThread, 0);
}

TEST(ZIARestore, EveryReadIsIssuedEvenWhenEmpty) {
  ZIATestEngine e(8584);
  ZIAStreamReader reader;
  ASSERT_EQ(ZIARestoreRaw(e.ctx(), ZIASmallState(), &reader), 0);
  EXPECT_EQ(reader.requests, (std::vector<int64_t>{168, 0, 0, 0, 32, 0, 0, 4}));
  EXPECT_EQ(e.ctx()->descUsed, 0);
  EXPECT_EQ(e.ctx()->keyPoolUsed, 0);
  EXPECT_EQ(ZIAVarMem(e.ctx())[0], e.ctx()->varSize - 1) << "no saved variables: one free block";
}

TEST(ZIARestore, ShortHeaderGives306) {
  for (size_t n : {size_t(0), size_t(100), size_t(167)}) {
    ZIATestEngine e(8584);
    const ZIASnapshot before = ZIATakeSnapshot(e.ctx());
    ZIAStreamReader reader;
    reader.bytes.assign(n, 0);
    EXPECT_EQ(ZIA_RestoreAll(e.ctx(), &ZIAStreamReader::read, &reader), 306) << n;
    EXPECT_TRUE(ZIAUnchangedSince(e.ctx(), before));
  }
}

// A state that does not fit is refused from its header alone: nothing else is read and nothing changes.
TEST(ZIARestore, TooLittleRoomIsReportedBeforeAnythingIsRead) {
  ZIATestEngine probe(8584);
  const ZIAContext* p = probe.ctx();
  struct Case {
    int word;
    int64_t value;
    int code;
  };
  // Code area 1,152 units, table 9 entries (144 units).
  const Case cases[] = {
      {ZIA_STATE_DESC_USED, p->descCapacity + 1, 1},
      {ZIA_STATE_DATA_USED, p->dataCapacity + 1, 3},
      {ZIA_STATE_VAR_WORDS, p->varSize + 1, 5},
      {ZIA_STATE_CODE_UNITS, 1152 - 144 + 1, 6},
      {ZIA_STATE_KEY_BYTES, 2 * (1152 - 144) + 1, 6},
      {ZIA_STATE_FN_ENTRIES, 1152 / 16 + 1, 6},       // the table alone would overrun the area
      {ZIA_STATE_CODE_UNITS, int64_t(1) << 62, 6},    // no sum may overflow into a fit
      {ZIA_STATE_FN_ENTRIES, int64_t(1) << 60, 6},
  };
  for (const Case& c : cases) {
    ZIATestEngine e(8584);
    const ZIASnapshot before = ZIATakeSnapshot(e.ctx());
    ZIASavedEngine s = ZIASmallState();
    s.header[c.word] = c.value;
    ZIAStreamReader reader;
    reader.bytes = ZIARawStream(ZIAStateReads(s));
    EXPECT_EQ(ZIA_RestoreAll(e.ctx(), &ZIAStreamReader::read, &reader), c.code) << "word " << c.word;
    EXPECT_EQ(reader.requests.size(), 1u) << "word " << c.word;
    EXPECT_TRUE(ZIAUnchangedSince(e.ctx(), before)) << "word " << c.word;
  }
}

// The code-area check: 16 units per table entry (at least the engine's capacity), the code, the key bytes.
TEST(ZIARestore, TableCodeAndKeysMustFitTogether) {
  struct Case {
    int64_t entries, codeUnits, keyBytes;
    int code;
    int64_t capacity;
  };
  const Case cases[] = {
      {1, 1000, 16, 0, 9},   // 2*(144 + 1000) + 16 = 2,304 bytes: exactly full
      {1, 1001, 16, 6, 9},   // one unit over
      {1, 1000, 17, 6, 9},   // one byte over
      {1, 1000, 15, 0, 9},   // odd key bytes leave one byte
      {72, 0, 0, 0, 72},     // more entries than the capacity: the table grows to them
      {72, 0, 1, 6, 72},
      {73, 0, 0, 6, 9},
  };
  for (const Case& c : cases) {
    ZIATestEngine e(8584);
    ZIASavedEngine s;
    s.fnTable.assign(size_t(4 * c.entries), 0);
    s.code.assign(size_t(c.codeUnits), 0x7777);
    s.keys = ZIAKeyPoolOf(c.keyBytes);
    s.setCounts();
    ZIAStreamReader reader;
    ASSERT_EQ(ZIARestoreRaw(e.ctx(), s, &reader), c.code) << c.entries << " " << c.codeUnits << " " << c.keyBytes;
    if (c.code != 0) continue;
    EXPECT_EQ(e.ctx()->fnTableCapacity, c.capacity);
    EXPECT_EQ(e.ctx()->codeUsed, 16 * c.capacity + c.codeUnits);
    EXPECT_GE(ZIACodeFreeBytes(e.ctx()), 0);
  }
}

TEST(ZIARestore, FailedReadAfterTheHeaderGives600) {
  ZIATestEngine src;
  ZIAFillEngine(src.ctx(), false);
  const ZIASavedEngine saved = ZIACaptureEngine(src.ctx());
  for (int call = 1; call <= 7; ++call) {
    ZIATestEngine e;
    ZIAStreamReader reader;
    EXPECT_EQ(ZIARestoreRaw(e.ctx(), saved, &reader, call), 600) << "read " << call;
    EXPECT_EQ(int(reader.requests.size()), call + 1) << "no read after the failing one";
  }
  // A stream that ends inside the code.
  ZIATestEngine e;
  ZIAStreamReader reader;
  reader.bytes = ZIARawStream(ZIAStateReads(saved));
  reader.bytes.resize(reader.bytes.size() - 4 - size_t(-src.ctx()->keyPoolUsed) - 10);
  EXPECT_EQ(ZIA_RestoreAll(e.ctx(), &ZIAStreamReader::read, &reader), 600);
}

TEST(ZIARestore, StatesNoEngineCanSaveGive600) {
  struct Case {
    const char* what;
    int word;
    int64_t value;
  };
  const Case cases[] = {
      {"negative descriptor words", ZIA_STATE_DESC_USED, -1},
      {"negative data words", ZIA_STATE_DATA_USED, -8},
      {"negative variable words", ZIA_STATE_VAR_WORDS, -1},
      {"no base entry", ZIA_STATE_FN_ENTRIES, 0},
      {"negative code units", ZIA_STATE_CODE_UNITS, -2},
      {"negative key bytes", ZIA_STATE_KEY_BYTES, -1},
      {"key pool above its maximum", ZIA_STATE_KEY_BYTES, ZIA_KEY_POOL_MAX_BYTES + 1},
  };
  for (const Case& c : cases) {
    ZIATestEngine e;
    ZIASavedEngine s = ZIASmallState();
    s.header[c.word] = c.value;
    ZIAStreamReader reader;
    reader.bytes = ZIARawStream(ZIAStateReads(s));
    EXPECT_EQ(ZIA_RestoreAll(e.ctx(), &ZIAStreamReader::read, &reader), 600) << c.what;
  }
  // A code offset past the saved code would run the interpreter outside it.
  ZIATestEngine e;
  ZIASavedEngine s;
  s.fnTable = {0, 0, 0, 0, -2, 0, 9, 0};
  s.code = {1, 2, 3, ZIA_CODE_NO_NAMES, 0, 0, 0, 0};
  s.keys = {1, 'f'};
  s.setCounts();
  ZIAStreamReader reader;
  EXPECT_EQ(ZIARestoreRaw(e.ctx(), s, &reader), 600);
  s.fnTable[6] = 4;  // the last place a function header fits is fine
  ZIATestEngine ok;
  ZIAStreamReader again;
  EXPECT_EQ(ZIARestoreRaw(ok.ctx(), s, &again), 0);
}

// A state with a base workspace frame at 0 and, current, one function frame after it (at *base) linked back to it.
ZIASavedEngine StateWithFunctionFrame(int64_t* base) {
  ZIATestEngine src;
  ZIA_CreateBaseWorkspace(src.ctx());
  ZIASavedEngine state = ZIACaptureEngine(src.ctx());
  *base = int64_t(state.desc.size());
  state.desc.resize(size_t(*base + ZIA_FRAME_FIXED_WORDS), 0);
  state.desc[size_t(*base + ZIA_FR_BACK_LINK)] = *base;
  state.setCounts();
  state.header[ZIA_STATE_CURRENT_FRAME] = *base;
  return state;
}

// Header words in range but at odds with the restored regions: the first compile or run would follow them
// outside the block.
TEST(ZIARestore, InconsistentHeaderWordsGive600) {
  int64_t base = 0;
  ZIASavedEngine good = StateWithFunctionFrame(&base);
  {
    ZIATestEngine e;
    ZIAStreamReader reader;
    ASSERT_EQ(ZIARestoreRaw(e.ctx(), good, &reader), 0);
  }
  const int64_t varWords = int64_t(good.vars.size());
  struct Case {
    const char* what;
    std::function<void(ZIASavedEngine&)> change;
  };
  const Case cases[] = {
      {"current frame past the used stack", [&](ZIASavedEngine& s) { s.header[ZIA_STATE_CURRENT_FRAME] = base + 1; }},
      {"current frame below -1", [](ZIASavedEngine& s) { s.header[ZIA_STATE_CURRENT_FRAME] = -2; }},
      {"frame slots past the used stack",
       [&](ZIASavedEngine& s) { s.desc[size_t(base + ZIA_FR_NVARS)] = 5; }},
      {"negative variable count", [&](ZIASavedEngine& s) { s.desc[size_t(base + ZIA_FR_NVARS)] = -1; }},
      {"back link before the stack", [&](ZIASavedEngine& s) { s.desc[size_t(base + ZIA_FR_BACK_LINK)] = base + 1; }},
      {"back link into the middle of a frame",
       [&](ZIASavedEngine& s) { s.desc[size_t(base + ZIA_FR_BACK_LINK)] = base - 3; }},
      {"thread list past the variables", [&](ZIASavedEngine& s) { s.header[ZIA_STATE_THREAD_LIST] = varWords; }},
      {"negative thread list", [](ZIASavedEngine& s) { s.header[ZIA_STATE_THREAD_LIST] = -4; }},
      {"code position past the code area",
       [](ZIASavedEngine& s) {
         s.header[ZIA_STATE_PC_KIND] = ZIA_AREA_CODE;
         s.header[ZIA_STATE_PC_OFFSET] = int64_t(1) << 40;
       }},
      {"negative data-stack position",
       [](ZIASavedEngine& s) {
         s.header[ZIA_STATE_PC_KIND] = ZIA_AREA_DATA_STACK;
         s.header[ZIA_STATE_PC_OFFSET] = -8;
       }},
  };
  for (const Case& c : cases) {
    ZIATestEngine e;
    ZIASavedEngine s = good;
    c.change(s);
    ZIAStreamReader reader;
    EXPECT_EQ(ZIARestoreRaw(e.ctx(), s, &reader), 600) << c.what;
  }
}

TEST(ZIARestore, RestoresIntoTheMainThreadsStacks) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  // Another thread runs: the context's stack fields are its small stacks, main's are in the saved record.
  int64_t* m = ctx->mainThread.w;
  m[0] = ctx->descByteOffset;
  m[1] = ctx->descCapacity;
  m[4] = ctx->dataByteOffset;
  m[5] = ctx->dataCapacity;
  m[7] = ctx->random.kind;
  const int64_t mainDesc = ctx->descByteOffset, mainData = ctx->dataByteOffset;
  ctx->descByteOffset = ctx->dataByteOffset = ctx->varByteOffset + 64;
  ctx->descCapacity = ctx->dataCapacity = 4;
  ctx->currentThread = 9;

  ZIASavedEngine s = ZIASmallState();
  s.desc.assign(21, 0);  // seven values: six empty, then a 6 x 5 matrix
  s.desc[19] = 30;
  s.desc[20] = 5;
  s.data.assign(30, 6);
  s.setCounts();
  ZIAStreamReader reader;
  ASSERT_EQ(ZIARestoreRaw(ctx, s, &reader), 0);
  EXPECT_EQ(ctx->currentThread, 0);
  EXPECT_EQ(ctx->descByteOffset, mainDesc);
  EXPECT_EQ(ctx->dataByteOffset, mainData);
  EXPECT_EQ(ctx->descUsed, 21);
  EXPECT_EQ(ZIADescStack(ctx)[20], 5);
  EXPECT_EQ(ZIADataStack(ctx)[29], 6);
}

}  // namespace

// Program counters of the static area (the current one, a frame's return place) must name an instruction of the
// bound static code; a state saved by a program with other static code is refused.
TEST(ZIARestore, StaticProgramCountersMustNameStaticInstructions) {
  // One function: a header without names, then pushDouble 1.0 (5 units), drop, endCode.
  alignas(8) static const ZIAUnit kCode[12] = {ZIA_CODE_NO_NAMES, 0, 0, 0, 0, ZIA_OP_pushDouble, 0, 0, 0, 0x3FF0,
                                               ZIA_OP_drop, ZIA_OP_endCode};
  static const int64_t kHeaders[1] = {0};
  ZIA_BindStaticCode(kCode, 12, kHeaders, 1);
  int64_t base = 0;
  ZIASavedEngine good = StateWithFunctionFrame(&base);
  struct Case {
    int64_t pcOffset, returnOffset;
    int expected;
  };
  const Case cases[] = {
      {10, 20, 0},     // pushDouble; returns to drop
      {22, 10, 0},     // endCode
      {12, 10, 600},   // inside pushDouble's operand
      {0, 10, 600},    // the header
      {11, 10, 600},   // odd
      {24, 10, 600},   // past the code
      {-2, 10, 600},
      {10, 14, 600},   // the frame returns into an operand
  };
  for (const Case& c : cases) {
    ZIASavedEngine s = good;
    s.header[ZIA_STATE_PC_KIND] = ZIA_AREA_STATIC;
    s.header[ZIA_STATE_PC_OFFSET] = c.pcOffset;
    s.desc[size_t(base + ZIA_FR_RETURN_KIND)] = ZIA_AREA_STATIC;
    s.desc[size_t(base + ZIA_FR_RETURN_OFFSET)] = c.returnOffset;
    ZIATestEngine e;
    ZIAStreamReader reader;
    EXPECT_EQ(ZIARestoreRaw(e.ctx(), s, &reader), c.expected) << c.pcOffset << " " << c.returnOffset;
  }
  // Without bound static code no static program counter is valid.
  ZIA_BindStaticCode(nullptr, 0, nullptr, 0);
  ZIASavedEngine s = good;
  s.header[ZIA_STATE_PC_KIND] = ZIA_AREA_STATIC;
  s.header[ZIA_STATE_PC_OFFSET] = 10;
  ZIATestEngine e;
  ZIAStreamReader reader;
  EXPECT_EQ(ZIARestoreRaw(e.ctx(), s, &reader), 600);
}
