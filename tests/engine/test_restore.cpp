#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "engine/zia_fntable.h"
#include "engine/zia_context.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_collection.h"
#include "engine/zia_assign.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_random.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_stored.h"
#include "engine/zia_thread.h"
#include "support/engine_contents.h"
#include "support/engine_fixture.h"
#include "tools/zia_state_writer.h"

namespace {

// Restores `s` into ctx from a raw stream; the reader is kept for its record of requests. With `refusal`, what
// refused the state is named there.
int ZIARestoreRaw(ZIAContext* ctx, const ZIASavedEngine& s, ZIAStreamReader* reader, int failAtCall = -1,
                  const char** refusal = nullptr) {
  reader->bytes = ZIARawStream(ZIAStateReads(s));
  reader->failAtCall = failAtCall;
  if (refusal) return ZIARestoreAllNamingRefusal(ctx, &ZIAStreamReader::read, reader, refusal);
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
  // Same size, same history: the two engines are byte for byte alike, settings included, but for the freed
  // memory, which the state holds as one free block of zeros for each run of free blocks.
  ZIASnapshot expected = ZIATakeSnapshot(src.ctx());
  expected.vars = saved.vars;
  EXPECT_TRUE(ZIATakeSnapshot(dst.ctx()) == expected);
}

// Capturing only the used variable memory gives what a whole capture trimmed afterwards gives, and the
// trimmed state restores to the same contents.
TEST(ZIARestore, CapturingTheUsedVariablesEqualsTrimmingAWholeCapture) {
  ZIATestEngine src;
  ZIAFilledEngine fill = ZIAFillEngine(src.ctx(), false);
  ZIASavedEngine whole = ZIACaptureEngine(src.ctx());
  ZIATrimSavedVariables(&whole);
  const ZIASavedEngine used = ZIACaptureEngine(src.ctx(), true);
  ASSERT_LT(int64_t(used.vars.size()), src.ctx()->varSize) << "the free tail is left out";
  EXPECT_EQ(used.header, whole.header);
  EXPECT_EQ(used.vars, whole.vars);
  EXPECT_EQ(used.desc, whole.desc);
  EXPECT_EQ(used.fnTable, whole.fnTable);
  ZIATestEngine dst;
  ZIAStreamReader reader;
  ASSERT_EQ(ZIARestoreRaw(dst.ctx(), used, &reader), 0);
  ZIAExpectFilledContents(dst.ctx(), fill);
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
               0,  -9, 7, 0,    // library with its use list
               2,  -9, 11, 1};  // class precedence
  // A function (no inputs, no names) that returns, a use list (empty path, one empty slot), the class list.
  s.code = {ZIA_CODE_NO_NAMES, 0, 0, 0, 0x11, ZIA_OP_returnFunction, 3, 1, 0, 0xFFFF, 0x44};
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
                              -5, 0, -1, 0, 0, -9, 150, 0, 2, -9, 154, 1};
  EXPECT_EQ(std::vector<int64_t>(ZIAFunctionTable(ctx), ZIAFunctionTable(ctx) + 28),
            std::vector<int64_t>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(ctx->fnTableUsed, 7);
  EXPECT_EQ(ctx->codeUsed, 155);
  EXPECT_EQ(ZIACodeArea(ctx)[144], ZIA_CODE_NO_NAMES);
  EXPECT_EQ(ZIACodeArea(ctx)[154], 0x44);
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
  s.code = {1, 2, 3, ZIA_CODE_NO_NAMES, 0, 0, 0, 0, ZIA_OP_returnFunction};
  s.keys = {1, 'f'};
  s.setCounts();
  ZIAStreamReader reader;
  EXPECT_EQ(ZIARestoreRaw(e.ctx(), s, &reader), 600);
  s.fnTable[6] = 4;  // the last place a function header and its one instruction fit is fine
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

namespace {

// A sound state with something of every kind the restore checks: the base workspace with a scalar in slot 0,
// a list in slot 1 and a global link in slot 2; above it a character string and a 2 x 1 matrix; a shared
// variable's entry with its value; a compiled function; a library with a use list; a thread whose stacks hold
// one value. Made in an engine of the default size, restored into one of the same layout (thread records
// hold byte offsets of the block).
struct SoundState {
  ZIASavedEngine s;
  int64_t scalar = 0, list = 0, link = 0, global = 0, thread = 0, threadDesc = 0, threadData = 0;
  int64_t stringDesc = 0, matrixDesc = 0;  // descriptor positions
  int64_t freeBlock = 0;                   // a free block's first data word
  int64_t refData = 0;                     // data-stack word of a reference's payload
};

constexpr int64_t kSharedEntry = 1, kFunctionEntry = 2, kLibraryEntry = 3;
constexpr int64_t kUseListUnit = 8;  // units after the table

int64_t StoreTop(ZIAContext* ctx) {
  int64_t index = 0;
  EXPECT_EQ(ZIAStoreValueBlock(ctx, ZIADescAt(ctx, 0), ZIAPayloadAt(ctx, 0), &index), 0);
  EXPECT_EQ(ZIA_RemoveObjects(ctx, 0, 1), 0);
  return index;
}

SoundState MakeSoundState() {
  SoundState st;
  ZIATestEngine src;
  ZIAContext* ctx = src.ctx();
  ZIA_CreateBaseWorkspace(ctx);
  int64_t* slots = ZIAFrameSlots(ZIAFrameAt(ctx, 0));
  int64_t keys[3] = {};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ZIA_AddKey(ctx, ZIAFillKeyNames[k], -1, ZIA_NAME_MAX, &keys[k]), 0);

  EXPECT_EQ(ZIA_PushReal(ctx, 5), 0);
  slots[0] = st.scalar = StoreTop(ctx);
  EXPECT_EQ(ZIA_PushReal(ctx, 1), 0);
  EXPECT_EQ(ZIA_PushReal(ctx, 2), 0);
  EXPECT_EQ(ZIA_MakeList(ctx, 2, false, nullptr, 0), 0);
  slots[1] = st.list = StoreTop(ctx);
  EXPECT_EQ(ZIA_PushReal(ctx, 7), 0);
  st.global = StoreTop(ctx);
  int64_t freed = 0;
  EXPECT_EQ(ZIAAllocVarData(ctx, 6, true, &freed), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, ZIA_ELEMENT_HEADER_WORDS + ZIA_VARREF_WORDS, true, &st.link), 0);
  int64_t* link = ZIAVarMem(ctx) + st.link;
  ZIASetObj(link, ZIA_KIND_VARREF, ZIA_VARREF_WORDS, 0);
  ZIASetElemKeyId(link, 0);
  ZIAStoreVarRef(ZIAElemPayload(link), ZIAVarRef{0, ZIA_REF_KIND_LINK, kSharedEntry, 0, 0, 0, 2});
  slots[2] = st.link;
  ZIAFrameAt(ctx, 0)[ZIA_FR_NVARS] = 3;  // the three slots are variables in use
  ZIAFreeVarData(ctx, freed);
  st.freeBlock = freed;

  // A thread: its record, a descriptor stack holding one scalar and a data stack holding its payload.
  EXPECT_EQ(ZIAAllocVarData(ctx, ZIA_THREAD_WORDS, false, &st.thread), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, 6, false, &st.threadDesc), 0);
  EXPECT_EQ(ZIAAllocVarData(ctx, 2, false, &st.threadData), 0);
  int64_t* mem = ZIAVarMem(ctx);
  std::memset(mem + st.thread, 0, 8 * ZIA_THREAD_WORDS);
  int64_t* r = mem + st.thread;
  r[ZIA_THREAD_DESC_BASE] = ctx->varByteOffset + 8 * st.threadDesc;
  r[ZIA_THREAD_DESC_CAPACITY] = 6;
  r[ZIA_THREAD_DESC_USED] = 3;
  r[ZIA_THREAD_FRAME] = -1;
  r[ZIA_THREAD_DATA_BASE] = ctx->varByteOffset + 8 * st.threadData;
  r[ZIA_THREAD_DATA_CAPACITY] = 2;
  r[ZIA_THREAD_DATA_USED] = 1;
  r[ZIA_THREAD_SLEEP_STAMP] = ctx->varByteOffset + 8 * (st.thread + ZIA_THREAD_SLEEP_STAMP);
  ZIASetObj(mem + st.threadDesc, 0, 1, 1);
  mem[st.threadData] = 0x4000000000000000;
  ctx->threadList = st.thread;

  // A reference on the stack to the list's second element, made by growth (its parent recorded).
  int64_t* refPayload = nullptr;
  EXPECT_EQ(ZIAReserveObject(ctx, ZIA_KIND_VARREF, ZIA_VARREF_WORDS, 0, &refPayload), 0);
  const int64_t second = 2 * ZIA_ELEMENT_HEADER_WORDS + 1;
  ZIAStoreVarRef(refPayload, ZIAVarRef{1, ZIA_REF_KIND_VAR, ZIAHolderOffset(ctx, &slots[1]), st.list, second,
                                       ZIAPlaceholderUnder(0), 1});
  st.refData = refPayload - ZIADataStack(ctx);

  uint16_t* units = nullptr;
  EXPECT_EQ(ZIA_PushCharString(ctx, 3, &units), 0);
  units[0] = 'a', units[1] = 'b', units[2] = 'c';
  double* re = nullptr;
  EXPECT_EQ(ZIA_PushMatrix(ctx, 2, 1, &re, nullptr), 0);
  re[0] = 1, re[1] = 2;
  st.matrixDesc = ctx->descUsed - ZIA_DESC_WORDS;
  st.stringDesc = st.matrixDesc - ZIA_DESC_WORDS;

  // The table, the function's header and the library's use list (empty path, one empty slot).
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity;
  const int64_t entries[4][4] = {{0, 0, 0, 0},
                                 {ZIA_FN_KIND_SHARED_VAR, keys[0], st.global, -1},
                                 {keys[1], kLibraryEntry, tableUnits, 0},
                                 {ZIA_FN_KIND_LIBRARY, keys[2], tableUnits + kUseListUnit, 0}};
  std::memcpy(ZIAFunctionTable(ctx), entries, sizeof entries);
  ctx->fnTableUsed = 4;
  const uint16_t code[12] = {ZIA_CODE_NO_NAMES, 0, 0, 0, 1, ZIA_OP_endCode, 0, 0,
                             3, 1, 0, uint16_t(ZIA_USE_LIST_EMPTY)};
  std::memcpy(ZIACodeArea(ctx) + tableUnits, code, sizeof code);
  ctx->codeUsed = tableUnits + 12;
  st.s = ZIACaptureEngine(ctx);
  ctx->threadList = 0;
  return st;
}

int64_t& Slot(SoundState& st, int64_t k) { return st.s.desc[size_t(ZIA_FRAME_FIXED_WORDS + k)]; }
int64_t& Entry(SoundState& st, int64_t e, int64_t w) { return st.s.fnTable[size_t(ZIA_FN_ENTRY_WORDS * e + w)]; }
int64_t& Var(SoundState& st, int64_t index) { return st.s.vars[size_t(index)]; }

// Where the check finds room for its map of block starts: the free data stack, else the largest free block;
// without either it walks the block chain. kind 1 fills the data stack, kind 2 also the variable memory.
void LeaveNoScratch(SoundState& st, int kind, const ZIAContext* target) {
  if (kind == 0) return;
  // The matrix's payload is the last: it takes the rest of the stack.
  const int64_t below = int64_t(st.s.data.size()) - st.s.desc[size_t(st.matrixDesc + ZIA_OBJ_SIZE)];
  st.s.data.resize(size_t(target->dataCapacity), 0);
  st.s.desc[size_t(st.matrixDesc + ZIA_OBJ_SIZE)] = target->dataCapacity - below;
  st.s.setCounts();
  if (kind == 1) return;
  int64_t pos = 0, last = 0;
  for (; pos < int64_t(st.s.vars.size()); pos += 1 + ZIAHeapBlockSize(Var(st, pos))) last = pos;
  Var(st, last) = int64_t(uint64_t(Var(st, last)) | ZIA_HEAP_IN_USE);  // the free tail, taken
}

TEST(ZIARestoreCheck, ASoundStateIsAcceptedAndItsHeapLeftAsItWas) {
  for (int scratch : {0, 1, 2}) {
    SoundState st = MakeSoundState();
    ZIATestEngine e;
    LeaveNoScratch(st, scratch, e.ctx());
    ZIAStreamReader reader;
    ASSERT_EQ(ZIARestoreRaw(e.ctx(), st.s, &reader), 0) << scratch;
    // Every header and every block in use as saved (free blocks may have held the check's map).
    std::vector<int64_t> restored(ZIAVarMem(e.ctx()), ZIAVarMem(e.ctx()) + st.s.vars.size());
    for (int64_t pos = 0; pos < int64_t(restored.size()); pos += 1 + ZIAHeapBlockSize(restored[size_t(pos)]))
      if (!ZIAHeapBlockInUse(restored[size_t(pos)]))
        std::copy_n(st.s.vars.begin() + pos + 1, ZIAHeapBlockSize(restored[size_t(pos)]), restored.begin() + pos + 1);
    EXPECT_EQ(restored, st.s.vars) << scratch;
    EXPECT_EQ(e.ctx()->threadList, st.thread);
  }
}

// The data word of the reference on the stack holding `field` of its ZIAVarRef.
int64_t& RefWord(SoundState& st, size_t fieldOffset) { return st.s.data[size_t(st.refData) + fieldOffset / 8]; }

// One change each to the sound state, each breaking something the engine relies on once it runs. Where a row
// names a check, that check refuses it (another one that would also trip does not hide it).
TEST(ZIARestoreCheck, BrokenInvariantsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(SoundState&)> change;
    const char* check = nullptr;
  };
  const Case cases[] = {
      // Slots and heap blocks.
      {"two slots name one block", [](SoundState& st) { Slot(st, 1) = st.scalar; }},
      {"a slot names a free block", [](SoundState& st) { Slot(st, 3) = st.freeBlock, st.s.desc[ZIA_FR_NVARS] = 4; }},
      {"a named slot past the variables in use holds a value", [](SoundState& st) { st.s.desc[ZIA_FR_NVARS] = 2; }},
      {"a slot names the middle of a block", [](SoundState& st) { Slot(st, 0) = st.scalar + 1; }},
      {"a slot past the variable memory", [](SoundState& st) { Slot(st, 0) = INT64_MAX; }},
      {"a slot holding 0", [](SoundState& st) { Slot(st, 0) = 0; }},
      {"a value larger than its block", [](SoundState& st) { Var(st, st.scalar + ZIA_OBJ_SIZE) = 2; }},
      {"a block running past the memory",
       [](SoundState& st) { Var(st, st.scalar - 1) = int64_t(ZIA_HEAP_IN_USE | st.s.vars.size()); }},
      {"the last block ending one word past the memory",
       [](SoundState& st) {
         int64_t pos = 0, last = 0;
         for (; pos < int64_t(st.s.vars.size()); pos += 1 + ZIAHeapBlockSize(Var(st, pos))) last = pos;
         Var(st, last) += 1;
       },
       "the heap's block chain"},
      {"list elements that do not fill the list",
       [](SoundState& st) { Var(st, st.list + ZIA_ELEMENT_HEADER_WORDS + ZIA_OBJ_SIZE) = 0; }},
      {"a global link naming a function",
       [](SoundState& st) { Var(st, st.link + ZIA_LINK_ENTRY_WORD) = kFunctionEntry; }},
      {"a global link naming no entry", [](SoundState& st) { Var(st, st.link + ZIA_LINK_ENTRY_WORD) = -1; }},
      // Values on the stack.
      {"payloads beyond the data stack", [](SoundState& st) { st.s.desc[size_t(st.matrixDesc + ZIA_OBJ_SIZE)] = 3; }},
      {"data words no value holds", [](SoundState& st) { st.s.desc[size_t(st.matrixDesc + ZIA_OBJ_SIZE)] -= 1; }},
      {"values out of step with the frame", [](SoundState& st) { st.s.desc.push_back(0), st.s.setCounts(); }},
      {"columns that do not divide the elements",
       [](SoundState& st) {
         st.s.desc[size_t(st.matrixDesc + ZIA_OBJ_KIND)] = st.s.desc[size_t(st.matrixDesc + ZIA_OBJ_SIZE)] + 1;
       }},
      {"a negative payload", [](SoundState& st) { st.s.desc[size_t(st.stringDesc + ZIA_OBJ_SIZE)] = -1; }},
      {"a character array larger than its payload",
       [](SoundState& st) { st.s.data[ZIA_ARRAY_HEADER_WORDS + 1] = 1000; }},
      {"an unknown kind", [](SoundState& st) { st.s.desc[size_t(st.matrixDesc + ZIA_OBJ_FLAGS)] = 3; }},
      {"a reference's recorded parent that is not a collection", [](SoundState& st) {
         st.s.data[size_t(st.refData + offsetof(ZIAVarRef, placeholder) / 8)] =
             ZIAPlaceholderUnder(ZIA_ELEMENT_HEADER_WORDS);
       }},
      {"a reference's recorded parent at its own element", [](SoundState& st) {
         st.s.data[size_t(st.refData + offsetof(ZIAVarRef, placeholder) / 8)] =
             ZIAPlaceholderUnder(2 * ZIA_ELEMENT_HEADER_WORDS + 1);
       }},
      // A reference to an undefined variable holds -1 as its root (its holder's word for "no value").
      {"a reference whose root is below the memory",
       [](SoundState& st) {
         RefWord(st, offsetof(ZIAVarRef, root)) = -5, RefWord(st, offsetof(ZIAVarRef, position)) = 0;
       },
       "a variable reference"},
      {"a reference whose root is the lowest word",
       [](SoundState& st) {
         RefWord(st, offsetof(ZIAVarRef, root)) = INT64_MIN, RefWord(st, offsetof(ZIAVarRef, position)) = 0;
       },
       "a variable reference"},
      {"a reference to no value with a position",
       [](SoundState& st) {
         RefWord(st, offsetof(ZIAVarRef, root)) = -1, RefWord(st, offsetof(ZIAVarRef, position)) = 7;
       },
       "a variable reference"},
      {"a reference whose position is past its block",
       [](SoundState& st) { RefWord(st, offsetof(ZIAVarRef, position)) = INT64_MAX; }, "a variable reference"},
      // Frames and program counters.
      {"a frame's library that is a function", [](SoundState& st) { st.s.desc[ZIA_FR_LIBRARY] = kFunctionEntry; }},
      {"a frame's function past the table", [](SoundState& st) { st.s.desc[ZIA_FR_FUNCTION] = 4; }},
      {"more variables than named slots",
       [](SoundState& st) { st.s.desc[ZIA_FR_NVARS] = ZIA_BASE_WORKSPACE_VARS + 1; }},
      {"a base workspace without variables in use", [](SoundState& st) {
         st.s.desc[ZIA_FR_NVARS] = 0;
         for (int64_t k = 0; k < 3; ++k) Slot(st, k) = -1;
       }},
      {"a base workspace above another frame", [](SoundState& st) { st.s.desc[ZIA_FR_BACK_LINK] = 1; }},
      {"a program counter of an unknown area",
       [](SoundState& st) { st.s.header[ZIA_STATE_PC_KIND] = ZIA_AREA_UNUSED; }},
      // The function table, the code and the keys.
      {"a shared value that a slot holds too", [](SoundState& st) { Entry(st, kSharedEntry, 2) = st.scalar; }},
      {"a shared value in a free block", [](SoundState& st) { Entry(st, kSharedEntry, 2) = st.freeBlock; }},
      {"a function named by no key", [](SoundState& st) { Entry(st, kFunctionEntry, 0) = -1000; }},
      {"a function whose library is a function",
       [](SoundState& st) { Entry(st, kFunctionEntry, 1) = kFunctionEntry; }},
      {"a function header past the code", [](SoundState& st) { Entry(st, kFunctionEntry, 2) = 10; }},
      {"a function whose names run past the code", [](SoundState& st) { st.s.code[0] = 0, st.s.code[1] = 1; }},
      {"an unknown entry kind", [](SoundState& st) { Entry(st, kLibraryEntry, 0) = 3; }},
      {"a use list past the code", [](SoundState& st) { st.s.code[kUseListUnit + 1] = 100; }},
      {"a use list naming a function", [](SoundState& st) { st.s.code[kUseListUnit + 3] = kFunctionEntry; }},
      {"a use list without its path's end", [](SoundState& st) { st.s.code[kUseListUnit + 2] = 0x4141; }},
      {"a key of no letters", [](SoundState& st) { st.s.keys[0] = 0; }},
      {"a key running past the pool", [](SoundState& st) { st.s.keys[0] = 200; }},
      // Threads.
      {"a thread list that loops", [](SoundState& st) { Var(st, st.thread + ZIA_THREAD_NEXT) = st.thread; }},
      {"a thread record in a slot's block", [](SoundState& st) { st.s.header[ZIA_STATE_THREAD_LIST] = st.scalar; }},
      {"a thread stack outside the variables", [](SoundState& st) { Var(st, st.thread + ZIA_THREAD_DESC_BASE) = 0; }},
      {"a thread stack larger than its block",
       [](SoundState& st) { Var(st, st.thread + ZIA_THREAD_DATA_CAPACITY) = 3; }},
      {"a thread using more than its stack", [](SoundState& st) { Var(st, st.thread + ZIA_THREAD_DESC_USED) = 9; }},
      {"a thread's payloads out of step", [](SoundState& st) { Var(st, st.thread + ZIA_THREAD_DATA_USED) = 0; }},
      {"a thread's data word below its values", [](SoundState& st) { Var(st, st.thread + ZIA_THREAD_DATA_USED) = 2; },
       "data-stack words no value holds"},
      {"a thread's sleep stamp outside the variables",
       [](SoundState& st) { Var(st, st.thread + ZIA_THREAD_SLEEP_STAMP) = -8; }},
  };
  const SoundState sound = MakeSoundState();
  for (int scratch : {0, 1, 2})
    for (const Case& c : cases) {
      SoundState st = sound;
      ZIATestEngine e;
      LeaveNoScratch(st, scratch, e.ctx());
      c.change(st);
      ZIAStreamReader reader;
      const char* refusal = nullptr;
      EXPECT_EQ(ZIARestoreRaw(e.ctx(), st.s, &reader, -1, &refusal), 600) << c.what << ", scratch " << scratch;
      if (!refusal) {
        ADD_FAILURE() << c.what << ", scratch " << scratch << ": no check named";
      } else if (c.check) {
        EXPECT_STREQ(refusal, c.check) << c.what << ", scratch " << scratch;
      }
    }
}

// A state whose variable memory is cut short, its header's word count agreeing with the words read, is
// refused naming the engine's memory at every length short of whole: a cut inside a block leaves a block
// running past the saved words, a cut between blocks leaves values named beyond them.
TEST(ZIARestoreCheck, VariableMemoryCutShortIsRefusedAsTheEnginesMemory) {
  ZIATestEngine filled, registered;
  ZIAFillEngine(filled.ctx(), false);
  ZIAFillEngine(registered.ctx(), true);
  const ZIASavedEngine states[] = {ZIACaptureEngine(filled.ctx(), true), ZIACaptureEngine(registered.ctx(), true),
                                   MakeSoundState().s};
  ZIATestEngine e;
  for (size_t k = 0; k < std::size(states); ++k) {
    ZIAStreamReader first;
    ASSERT_EQ(ZIARestoreRaw(e.ctx(), states[k], &first), 0) << k;
    // Short of the last block in use: a state may end in free blocks the writer need not have saved.
    const int64_t whole = ZIAHeapLiveWords(states[k].vars.data(), int64_t(states[k].vars.size()));
    for (size_t words = 0; int64_t(words) < whole; ++words) {
      ZIASavedEngine cut = states[k];
      cut.vars.resize(words);
      cut.setCounts();
      ZIAStreamReader reader;
      const char* refusal = nullptr;
      ASSERT_EQ(ZIARestoreRaw(e.ctx(), cut, &reader, -1, &refusal), 600) << k << " " << words;
      ASSERT_STREQ(refusal, ZIA_REFUSAL_ENGINE_MEMORY) << k << " " << words;
      ZIA_ClearAll(e.ctx(), false);
      ZIA_CreateBaseWorkspace(e.ctx());
    }
  }
}

// A refused state names no thread: clearing the engine afterwards follows nothing of it (a thread list of the
// state, sound or not, would be walked and its records freed), and the cleared engine is sound.
TEST(ZIARestoreCheck, ARefusedStateLeavesNoThreadListToClear) {
  const std::function<void(SoundState&)> changes[] = {
      [](SoundState& st) { st.s.header[ZIA_STATE_THREAD_LIST] = INT64_MAX; },
      [](SoundState& st) { st.s.header[ZIA_STATE_THREAD_LIST] = int64_t(st.s.vars.size()) - 1; },
      [](SoundState& st) { st.s.header[ZIA_STATE_THREAD_LIST] = st.scalar; },
      [](SoundState& st) { Slot(st, 0) = INT64_MAX; },  // the thread list sound, a slot not
  };
  const SoundState sound = MakeSoundState();
  for (size_t k = 0; k < std::size(changes); ++k) {
    SoundState st = sound;
    changes[k](st);
    ZIATestEngine e;
    ZIAStreamReader reader;
    ASSERT_EQ(ZIARestoreRaw(e.ctx(), st.s, &reader), 600) << k;
    EXPECT_EQ(e.ctx()->threadList, 0) << k;
    ZIA_ClearAll(e.ctx(), false);
    ZIA_CreateBaseWorkspace(e.ctx());
    EXPECT_TRUE(ZIAHeapChainHolds(e.ctx())) << k;
  }
}

// Inline code is walked instruction by instruction: a jump lands on the start of an instruction of the code.
TEST(ZIARestoreCheck, AnInlineFunctionsJumpsLandOnItsInstructions) {
  // Header, then: jump by `offset` (units 5, 6), push 5 (7, 8), end (9); a jump lands at 7 + offset.
  struct Case {
    int16_t offset;
    bool sound;
  };
  const Case cases[] = {{0, true}, {2, true}, {1, false}, {3, false}, {-1, false}, {-3, false}};
  for (const Case& c : cases) {
    const int16_t code[10] = {ZIA_CODE_NO_NAMES, 0, 0, 0, 1, ZIA_OP_jump, c.offset, ZIA_OP_pushSmallInt, 5,
                              ZIA_OP_endCode};
    int64_t value[ZIA_ELEMENT_HEADER_WORDS + 3] = {};
    ZIASetObj(value, ZIA_KIND_BINARY, 3, ZIA_TAG_INLINE);
    auto* bytes = reinterpret_cast<unsigned char*>(ZIAElemPayload(value));
    const int16_t nUnits = 10;  // then the code, then a source of 0 bytes
    std::memcpy(bytes, &nUnits, 2);
    std::memcpy(bytes + 2, code, sizeof code);
    ZIATestEngine e;
    EXPECT_EQ(ZIASerializedValueSound(e.ctx(), value), c.sound) << "offset " << c.offset;
  }
}

// A call in inline code whose operands say how many values it takes takes no more than were pushed before it
// (a damaged count would take the frame's own words for values).
TEST(ZIARestoreCheck, AnInlineFunctionsCallsTakeNoMoreValuesThanWerePushed) {
  struct Case {
    const char* what;
    std::vector<int16_t> instructions;
    bool sound;
  };
  ZIATestEngine e;
  int64_t key = 0;
  ASSERT_EQ(ZIA_AddKey(e.ctx(), "f", 1, ZIA_NAME_MAX, &key), 0);  // a name the calls may have
  const int16_t kKey = int16_t(key);
  const Case cases[] = {
      {"a call by name of the one value", {ZIA_OP_pushSmallInt, 1, ZIA_OP_callByName, kKey, 1, 1}, true},
      {"a call by name of two values", {ZIA_OP_pushSmallInt, 1, ZIA_OP_callByName, kKey, 2, 1}, false},
      {"a call by name of six values", {ZIA_OP_pushSmallInt, 1, ZIA_OP_callByName, kKey, 6, 1}, false},
      {"a call by name of -1 values", {ZIA_OP_callByName, kKey, -1, 1}, false},
      {"feval of a function and one value (its count takes in the function)",
       {ZIA_OP_pushSmallInt, 1, ZIA_OP_pushSmallInt, 2, ZIA_OP_feval, 2, 1}, true},
      {"feval of a function and two values, one pushed",
       {ZIA_OP_pushSmallInt, 1, ZIA_OP_pushSmallInt, 2, ZIA_OP_feval, 3, 1}, false},
      {"a built-in call of a function and two values, one pushed",
       {ZIA_OP_pushSmallInt, 1, ZIA_OP_pushSmallInt, 2, ZIA_OP_builtin, 3, 1}, false},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> code = {ZIA_CODE_NO_NAMES, 0, 0, 0, 1};
    code.insert(code.end(), c.instructions.begin(), c.instructions.end());
    code.push_back(ZIA_OP_endCode);
    const int64_t bytes = 2 + 2 * int64_t(code.size()) + 2, words = (bytes + 7) / 8;
    std::vector<int64_t> value(size_t(ZIA_ELEMENT_HEADER_WORDS + words), 0);
    ZIASetObj(value.data(), ZIA_KIND_BINARY, words, ZIA_TAG_INLINE);
    auto* payload = reinterpret_cast<unsigned char*>(ZIAElemPayload(value.data()));
    const int16_t nUnits = int16_t(code.size());  // then the code, then a source of 0 bytes
    std::memcpy(payload, &nUnits, 2);
    std::memcpy(payload + 2, code.data(), 2 * code.size());
    EXPECT_EQ(ZIASerializedValueSound(e.ctx(), value.data()), c.sound) << c.what;
  }
}

}  // namespace

namespace {

// --- Every word of the frame and thread records at its extremes -------------------------------------------

// The sound state with a second frame on the main stack above the base workspace's values: entered from the
// host, no slots, linked to the base workspace.
SoundState MakeSoundStateWithPushedFrame(int64_t* pushed) {
  SoundState st = MakeSoundState();
  *pushed = int64_t(st.s.desc.size());
  std::vector<int64_t> frame(ZIA_FRAME_FIXED_WORDS, 0);
  frame[ZIA_FR_BACK_LINK] = *pushed;
  frame[ZIA_FR_LIBRARY] = frame[ZIA_FR_LINE] = frame[ZIA_FR_FUNCTION] = frame[ZIA_FR_NAMES] = -1;
  frame[ZIA_FR_NOUT_REQUESTED] = ZIA_NOUT_NOT_SAID;
  st.s.desc.insert(st.s.desc.end(), frame.begin(), frame.end());
  st.s.header[ZIA_STATE_CURRENT_FRAME] = *pushed;
  st.s.setCounts();
  return st;
}

// Runs what reads frames and thread records after a restore: the error's location and display, the handler
// search and its undo walk, the names, the scheduler switching to each thread and back, the clear.
void ExerciseFramesAndThreads(ZIAContext* ctx) {
  ctx->symbolFlag = 1;
  ctx->errorSymbol[0] = 0;
  ZIA_SetErrorInfo(ctx, 20, -1);
  char name[64], symbol[64];
  (void)ZIA_GetErrorInfo(ctx, name, sizeof name, symbol, sizeof symbol);
  (void)ZIAIsInHiddenImplFunction(ctx);
  (void)ZIAGetName(ctx, 0);
  (void)ZIACallTooDeep(ctx, ctx->currentFrame);  // the depth a call above the current frame would have
  ZIAUndoAbandonedChains(ctx, false);
  ZIAProgramCounter pc{};
  (void)ZIACatch(ctx, false, nullptr);
  for (int64_t t = ctx->threadList, guard = 0; t > 0 && guard < 4; t = ZIAVarMem(ctx)[t + ZIA_THREAD_NEXT], ++guard) {
    ZIASwitchThread(ctx, t);
    (void)ZIA_NewRandom(ctx, 0);
    ZIASwitchThread(ctx, 0);
  }
  for (int k = 0; k < 3; ++k) ZIASwitchThread(ctx, -1);
  ZIASwitchThread(ctx, 0);
  (void)ZIACatch(ctx, false, &pc);
  ZIADropThreads(ctx);
  ZIA_CreateBaseWorkspace(ctx);
}

}  // namespace

// Each word of both frames (the base workspace's and a pushed one) and of the thread record, set to 0, -1, 1,
// the lowest and the highest word and to the values just past the range its writers keep to: the values past
// a range are refused, every other value is refused or runs what reads the records without a sanitizer report.
TEST(ZIARestoreCheck, EveryFrameAndThreadWordAtItsExtremesIsRefusedOrSafe) {
  int64_t pushed = 0;
  const SoundState sound = MakeSoundStateWithPushedFrame(&pushed);
  {
    SoundState st = sound;
    ZIATestEngine e;
    ZIAStreamReader reader;
    ASSERT_EQ(ZIARestoreRaw(e.ctx(), st.s, &reader), 0) << "the state with a pushed frame is sound";
    ExerciseFramesAndThreads(e.ctx());
  }
  const int64_t nValues = (pushed - ZIA_BASE_WORKSPACE_WORDS) / ZIA_DESC_WORDS;
  constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  constexpr int64_t kPastInt32 = int64_t(INT32_MAX) + 1;
  // Values past each frame word's range (for the pushed frame; the base workspace's fixed words are listed
  // below), beside the extremes that every word is tried with.
  struct Word {
    int word;
    const char* name;
    std::vector<int64_t> past;
  };
  const Word frameWords[] = {
      {ZIA_FR_RETURN_KIND, "return kind", {ZIA_AREA_UNUSED, 7, 1000}},
      {ZIA_FR_RETURN_OFFSET, "return offset", {}},
      {ZIA_FR_BACK_LINK, "back link", {-1, -2, pushed + 1}},
      {ZIA_FR_CATCH_KIND, "catch kind", {ZIA_AREA_UNUSED, 1000}},
      {ZIA_FR_CATCH_OFFSET, "catch offset", {}},
      {ZIA_FR_CATCH_DEPTH, "catch depth", {-1, INT16_MAX + 1}},
      {ZIA_FR_CODE_VALUES, "code values", {-1, 1000}},
      {ZIA_FR_SUSPEND_KIND, "suspend kind", {1, 2}},
      {ZIA_FR_SUSPEND_OFFSET, "suspend offset", {1}},
      {ZIA_FR_LIBRARY, "library", {-2, kFunctionEntry, 4}},
      {ZIA_FR_CLASS_KEY, "class key", {-1000}},
      {ZIA_FR_NVARS, "variables", {-1, 1}},
      {ZIA_FR_NOUT_REQUESTED, "outputs requested", {-3, kPastInt32}},
      {ZIA_FR_NIN_RECEIVED, "inputs received", {-1, kPastInt32}},
      {ZIA_FR_NOUT_RETURNED, "outputs returned", {-1, kPastInt32}},
      {ZIA_FR_NAMED_SLOTS, "named slots", {-1, 1}},
      {ZIA_FR_REENTER, "re-enter flag", {2, -1}},
      {ZIA_FR_SANDBOX, "sandbox flag", {2, -1}},
      {ZIA_FR_LINE, "line", {INT16_MIN - 1, kPastInt32}},
      {ZIA_FR_FUNCTION, "function", {-3, 4}},
      {ZIA_FR_DEPTH, "call depth", {-1, ZIA_MAX_CALL_DEPTH}},
      {ZIA_FR_NAMES, "names", {}},
  };
  static_assert(sizeof(frameWords) / sizeof(frameWords[0]) == ZIA_FRAME_FIXED_WORDS);
  // The base workspace's words that only one value (or a few) can hold.
  const std::vector<std::pair<int, std::vector<int64_t>>> basePast = {
      {ZIA_FR_BACK_LINK, {0, 1, -2, INT64_MIN}}, {ZIA_FR_RETURN_OFFSET, {1, -1}}, {ZIA_FR_NAMES, {1, -1, -2}},
      {ZIA_FR_NAMED_SLOTS, {0}},      {ZIA_FR_NVARS, {0}},
  };
  const Word threadWords[] = {
      {ZIA_THREAD_DESC_BASE, "descriptor stack", {}},
      {ZIA_THREAD_DESC_CAPACITY, "descriptor capacity", {-1, 7}},
      {ZIA_THREAD_DESC_USED, "descriptors used", {-1, 7}},
      {ZIA_THREAD_FRAME, "frame", {-2, 3}},
      {ZIA_THREAD_DATA_BASE, "data stack", {}},
      {ZIA_THREAD_DATA_CAPACITY, "data capacity", {-1, 3}},
      {ZIA_THREAD_DATA_USED, "data used", {-1, 2}},
      {ZIA_THREAD_RANDOM, "generator kind", {-1, 6}},
      {ZIA_THREAD_RANDOM + 1, "generator state", {}},
      {ZIA_THREAD_RANDOM + 2, "generator state", {}},
      {ZIA_THREAD_PC_KIND, "program counter kind", {ZIA_AREA_UNUSED, int64_t(2) << 32}},
      {ZIA_THREAD_PC_OFFSET, "program counter offset", {}},
      {ZIA_THREAD_ERROR_CODE, "error code", {-1, kPastInt32}},
      {ZIA_THREAD_ERROR_FUNCTION, "error function", {-3, 4}},
      {ZIA_THREAD_ERROR_LINE, "error line", {INT16_MIN - 1, kPastInt32}},
      {ZIA_THREAD_SYMBOL, "symbol flag", {2, 255}},
      {ZIA_THREAD_SYMBOL + 1, "symbol", {}},
      {ZIA_THREAD_SYMBOL + 2, "symbol", {}},
      {ZIA_THREAD_SYMBOL + 3, "symbol", {}},
      {ZIA_THREAD_SYMBOL + 4, "symbol", {}},
      {ZIA_THREAD_SYMBOL + 5, "symbol", {}},
      {ZIA_THREAD_SYMBOL + 6, "symbol", {}},
      {ZIA_THREAD_SYMBOL + 7, "symbol", {}},
      {ZIA_THREAD_SYMBOL + 8, "symbol", {}},
      {ZIA_THREAD_NEXT, "next", {-1, 1}},
      {ZIA_THREAD_ID, "id", {}},
      {ZIA_THREAD_SLICE_TIME, "slice time",
       {ZIADoubleBits(-1.0), ZIADoubleBits(1.0 / 0.0), ZIADoubleBits(0.0 / 0.0)}},
      {ZIA_THREAD_RUN_TIME, "run time", {ZIADoubleBits(-1.0), ZIADoubleBits(-1.0 / 0.0), ZIADoubleBits(0.0 / 0.0)}},
      {ZIA_THREAD_CREDIT, "credit", {-1, (int64_t(1) << 62) + 1}},
      {ZIA_THREAD_PRIORITY, "priority", {-1, kPastInt32}},
      {ZIA_THREAD_SLEEP_STAMP, "sleep stamp", {-8}},
      {ZIA_THREAD_SLEEP, "sleep", {ZIADoubleBits(1.0 / 0.0), ZIADoubleBits(-1.0 / 0.0), ZIADoubleBits(0.0 / 0.0)}},
  };
  static_assert(sizeof(threadWords) / sizeof(threadWords[0]) == ZIA_THREAD_WORDS);
  (void)nValues;

  int refused = 0, accepted = 0;
  const auto attempt = [&](const std::string& what, const std::function<void(SoundState&)>& change, bool mustRefuse) {
    SoundState st = sound;
    change(st);
    ZIATestEngine e;
    ZIAStreamReader reader;
    const char* refusal = nullptr;
    const int code = ZIARestoreRaw(e.ctx(), st.s, &reader, -1, &refusal);
    if (mustRefuse) {
      EXPECT_EQ(code, 600) << what << " is past its range";
    }
    if (code == 600) {
      ++refused;
      EXPECT_NE(refusal, nullptr) << what;
      return;
    }
    ASSERT_EQ(code, 0) << what;
    ++accepted;
    ExerciseFramesAndThreads(e.ctx());
  };
  const int64_t extremes[] = {0, -1, 1, kMin, kMax};
  for (const Word& w : frameWords) {
    for (const int64_t at : {int64_t(0), pushed}) {
      const std::string frame = at == 0 ? "the base workspace's " : "a pushed frame's ";
      std::vector<int64_t> past = at == 0 ? std::vector<int64_t>{} : w.past;
      for (const auto& [word, values] : basePast)
        if (at == 0 && word == w.word) past = values;
      for (const int64_t v : extremes)
        attempt(frame + w.name + " " + std::to_string(v), [&](SoundState& st) { st.s.desc[size_t(at + w.word)] = v; },
                false);
      for (const int64_t v : past)
        attempt(frame + w.name + " " + std::to_string(v), [&](SoundState& st) { st.s.desc[size_t(at + w.word)] = v; },
                true);
    }
  }
  for (const Word& w : threadWords) {
    for (const int64_t v : extremes)
      attempt(std::string("a thread's ") + w.name + " " + std::to_string(v),
              [&](SoundState& st) { Var(st, st.thread + w.word) = v; }, false);
    for (const int64_t v : w.past)
      attempt(std::string("a thread's ") + w.name + " " + std::to_string(v),
              [&](SoundState& st) { Var(st, st.thread + w.word) = v; }, true);
  }
  // The walks themselves, on an engine no restore checked: the base workspace's back link at any value.
  for (const int64_t link : {kMin, kMin + 1, int64_t(-2), int64_t(-1), int64_t(0), int64_t(1), kMax}) {
    ZIATestEngine e;
    ZIA_CreateBaseWorkspace(e.ctx());
    ZIAFrameAt(e.ctx(), 0)[ZIA_FR_BACK_LINK] = link;
    ExerciseFramesAndThreads(e.ctx());
  }
  // Both outcomes occur: the table does not pass by refusing everything.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 100);
}
