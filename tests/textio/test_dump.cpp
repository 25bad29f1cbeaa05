// The dump writer at its C++ entry points: buffer and fd modes, the compact form, room and write errors,
// aborts and the nesting limit. Round trips through eval are tested in tests/lang/dump_*.zia.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "textio/display_fixture.h"
#include "textio/zia_dump.h"

namespace {

using namespace zia_test;

struct DumpTest : DisplayFixture {
  std::vector<ZIAUnit> units = std::vector<ZIAUnit>(4096);
  int64_t len = 0;

  // Dumps the value into a buffer of cap units; gives the code.
  int ToBuffer(const ZIAPushFn& value, bool compact, int64_t cap = 4096, const char* name = nullptr) {
    EXPECT_EQ(value(ctx), 0);
    return ZIADumpAnyKindOfDumpableObj(ctx, units.data(), cap, &len, -1, name, -1, compact, 15);
  }
  std::string Text() const {
    std::string s;
    for (int64_t k = 0; k < len; ++k) s += units[size_t(k)] < 128 ? char(units[size_t(k)]) : '?';
    return s;
  }
};

TEST_F(DumpTest, BufferTextsWithAndWithoutCompactFlag) {
  struct Case {
    ZIAPushFn value;
    bool compact;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Mat(2, 3, {1, 2, 3, 4, 5, 6}), false, "[1:3\n4:6]"},
      {Mat(2, 3, {1, 2, 3, 4, 5, 6}), true, "[1:3; 4:6]"},
      {Single({1, 1}, {1}, {2}), false, "single(1+2j)"},
      {Ints(8, false, {1, 7}, {0, 0, 0, 0, 0, 0, -9}), false, "[int64(zeros(1,6)),-9int64]"},
      {Ints(8, true, {1, 5}, {-1, -1, -1, -1, -1}),  // 2^64 - 1 has no double: one by one
       true,
       "[18446744073709551615uint64,18446744073709551615uint64,18446744073709551615uint64,"
       "18446744073709551615uint64,18446744073709551615uint64]"},
      {Logicals({1, 4}, {0, 0, 1, 0}), false, "[false(1,2),true,false]"},
      {Chars({1, 3}, u"a\x7f\x1b"), false, "'a\\x7f\\x1b'"},
      // A long row breaks after the comma that makes the line longer than 59 units, never in compact form.
      {Mat(1, 12, {1e10, 3e10, 5e10, 7e10, 9e10, 11e10, 13e10, 15e10, 17e10, 19e10, 21e10, 23e10}), false,
       "[1e10,3e10,5e10,7e10,9e10,1.1e11,1.3e11,1.5e11,1.7e11,1.9e11,\n2.1e11,2.3e11]"},
      {Mat(1, 12, {1e10, 3e10, 5e10, 7e10, 9e10, 11e10, 13e10, 15e10, 17e10, 19e10, 21e10, 23e10}), true,
       "[1e10,3e10,5e10,7e10,9e10,1.1e11,1.3e11,1.5e11,1.7e11,1.9e11,2.1e11,2.3e11]"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ToBuffer(c.value, c.compact), 0);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(DumpTest, CompactContainersAndNamedBufferDump) {
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_PushString(ctx, 1, "a"), 0);
  ASSERT_EQ(ZIA_MakeList(ctx, 2, false, nullptr, 0), 0);
  const int64_t before = ctx->descUsed;
  ASSERT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, units.data(), 4096, &len, -1, "v", -1, true, 15), 0);
  EXPECT_EQ(Text(), "v = {1, 'a'};\n");
  EXPECT_EQ(ctx->descUsed, before - ZIA_DESC_WORDS);
}

TEST_F(DumpTest, FdModeWritesLinesAndEscapesWideUnitsWithoutEncoder) {
  ZIA_SetMultibyteEncoding(ctx, 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  uint16_t* u = nullptr;
  ASSERT_EQ(ZIA_PushCharString(ctx, 2, &u), 0);
  u[0] = 0x3c0;
  u[1] = 'x';
  ASSERT_EQ(ZIA_MakeList(ctx, 2, false, nullptr, 0), 0);
  ASSERT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, 1, "s", -1, false, 15), 0);
  EXPECT_EQ(host.out, "s = {1,\n'\\u03c0x'};\n");
  // With an encoder the unit is written as the encoder's bytes.
  ZIA_SetMultibyteEncoding(ctx, 'u');
  host.out.clear();
  ASSERT_EQ(Chars({1, 1}, u"\u03c0")(ctx), 0);
  ASSERT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, 1, nullptr, 0, false, 15), 0);
  EXPECT_EQ(host.out, "'\xcf\x80'");
}

TEST_F(DumpTest, RoomErrorsKeepTheTextSoFarAndTheValue) {
  // Below the margin nothing is written.
  ASSERT_EQ(ToBuffer(Num(1), false, ZIA_DUMP_MARGIN - 1), ZIA_ERR_DATA_OVERFLOW);
  ZIA_RemoveObjects(ctx, 0, 1);
  std::vector<double> row(40);
  for (size_t k = 0; k < row.size(); ++k) row[k] = 0.5 * double(k * k);
  const int64_t before = ctx->descUsed;
  ASSERT_EQ(ToBuffer(Mat(1, 40, row), false, 80), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_GT(len, 0);
  EXPECT_LT(len, 80);
  EXPECT_EQ(Text().substr(0, 7), "[0,0.5,");
  EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
}

TEST_F(DumpTest, FirstWriteErrorAndAbortStopTheDump) {
  const int64_t before = ctx->descUsed;
  host.writeAnswer = 303;
  ASSERT_EQ(Mat(1, 3, {1, 2, 3})(ctx), 0);
  EXPECT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, 1, "x", -1, false, 15), 303);
  EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);  // the value stays
  host.writeAnswer = 0;
  ZIA_RemoveObjects(ctx, 0, 1);
  // An abort between elements of a container ends the dump with 501 and leaves the stack as it was.
  host.abortAfterPolls = 0;
  for (double x : {1.0, 2.0, 3.0}) ASSERT_EQ(ZIA_PushReal(ctx, x), 0);
  ASSERT_EQ(ZIA_MakeList(ctx, 3, false, nullptr, 0), 0);
  EXPECT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, 1, nullptr, 0, true, 15), ZIA_HALTED);
  EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
}

TEST_F(DumpTest, NestingLimitLeavesTheStackAsItWas) {
  auto nest = [&](int depth) {
    EXPECT_EQ(ZIA_PushReal(ctx, 1), 0);
    for (int k = 0; k < depth; ++k) EXPECT_EQ(ZIA_MakeList(ctx, 1, false, nullptr, 0), 0);
  };
  nest(29);
  ASSERT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, units.data(), 4096, &len, -1, nullptr, 0, true, 15), 0);
  EXPECT_EQ(len, 29 * 2 + 1);
  nest(30);
  const int64_t descBefore = ctx->descUsed, dataBefore = ctx->dataUsed;
  EXPECT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, units.data(), 4096, &len, -1, nullptr, 0, true, 15), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(ctx->descUsed, descBefore);
  EXPECT_EQ(ctx->dataUsed, dataBefore);
}

TEST_F(DumpTest, ArrayWriterEntryWithName) {
  const double re[] = {1, 2, 3, 4, 5, 6};
  const ZIADumpArray a{re, nullptr, 2, 3, ZIADumpElem::kDouble, 8, false};
  ASSERT_EQ(ZIADumpVar(ctx, units.data(), 4096, &len, -1, "x", -1, a, false, 15), 0);
  EXPECT_EQ(Text(), "x = [1:3\n4:6];\n");
  ASSERT_EQ(ZIADumpVar(ctx, nullptr, 0, nullptr, 1, nullptr, 0, a, true, 15), 0);
  EXPECT_EQ(host.out, "[1:3; 4:6]");
  EXPECT_EQ(ZIADumpVar(ctx, nullptr, 0, nullptr, -1, nullptr, 0, a, true, 15), 0);  // nowhere to go
}

}  // namespace

namespace {

// A "+dump" row of class 1 that writes "quat(" and the first payload byte as a digit, ")".
int QuatDump(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void* /*param*/) {
  int64_t nBytes = 0;
  void* payload = nullptr;
  if (int code = ZIA_GetMyBinaryData(ctx, 0, &nBytes, &payload)) return code;
  const std::string text = "quat(" + std::to_string(*static_cast<unsigned char*>(payload)) + ")";
  if (int64_t(text.size()) > capacity) return ZIA_ERR_DATA_OVERFLOW;
  std::memcpy(buffer, text.data(), text.size());
  *length = int64_t(text.size());
  return 0;
}

TEST_F(DumpTest, ExtensionValuesThroughTheirClassDumpRow) {
  static ZIAXFnStruct rows[2] = {};
  rows[0].function = ZIAHookFn(&QuatDump);
  rows[0].classId = 1;
  std::strcpy(rows[0].name, "+dump");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  int64_t m = 0, r = -1;
  ASSERT_NE(ZIANextRowNamed(ctx, "+dump", &m, &r), nullptr);
  auto pushQuat = [&](int64_t tag) {
    void* p = nullptr;
    ASSERT_EQ(ZIA_PushBinaryData(ctx, tag, 8, &p), 0);
    *static_cast<unsigned char*>(p) = 7;
  };
  // In a list, into a buffer and onto an fd.
  pushQuat(ZIAExtensionTag(m, 1));
  ASSERT_EQ(ZIA_PushReal(ctx, 2), 0);
  ASSERT_EQ(ZIA_MakeList(ctx, 2, false, nullptr, 0), 0);
  ASSERT_EQ(ZIA_PickObjects(ctx, 0, 1), 0);
  ASSERT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, units.data(), 4096, &len, -1, nullptr, 0, true, 15), 0);
  EXPECT_EQ(Text(), "{quat(7), 2}");
  ASSERT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, 1, "q", -1, true, 15), 0);
  EXPECT_EQ(host.out, "q = {quat(7), 2};\n");
  // A class without a dump row has no text.
  pushQuat(ZIAExtensionTag(m, 2));
  EXPECT_EQ(ZIADumpAnyKindOfDumpableObj(ctx, units.data(), 4096, &len, -1, nullptr, 0, true, 15), ZIA_ERR_WRONG_TYPE);
  ZIA_RemoveObjects(ctx, 0, 1);
  ZIA_RemoveExtensionFunctions(ctx, rows, true);
}

}  // namespace

namespace {

// Dump rows whose text is as long as the first payload word says: "+dump" (bytes) of class 1, "+wdump"
// (units) of class 2. Each call records the capacity it was given and the data stack's use at the time.
struct HookCall {
  int64_t capacity;
  int64_t dataUsed;
};
std::vector<HookCall> g_hookCalls;

int SizedText(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, bool wide) {
  int64_t nBytes = 0;
  void* payload = nullptr;
  if (int code = ZIA_GetMyBinaryData(ctx, 0, &nBytes, &payload)) return code;
  int64_t textLength = 0;
  std::memcpy(&textLength, payload, 8);
  g_hookCalls.push_back({capacity, ctx->dataUsed});
  if (textLength > capacity) return ZIA_ERR_DATA_OVERFLOW;
  for (int64_t k = 0; k < textLength; ++k) {
    const char c = char('a' + k % 26);
    if (wide)
      static_cast<ZIAUnit*>(buffer)[k] = ZIAUnit(c);
    else
      static_cast<char*>(buffer)[k] = c;
  }
  *length = textLength;
  return ZIA_OK;
}
int SizedBytes(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void*) {
  return SizedText(ctx, buffer, capacity, length, false);
}
int SizedUnits(ZIAContext* ctx, void* buffer, int64_t capacity, int64_t* length, void*) {
  return SizedText(ctx, buffer, capacity, length, true);
}

// An engine of the given size with both rows and a value of each class at hand.
struct SizedDumpEngine {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ZIATestHost host;
  ZIAXFnStruct rows[3] = {};
  int64_t module = 0;

  explicit SizedDumpEngine(int64_t sizeBytes) : engine(sizeBytes) {
    EXPECT_EQ(host.Install(ctx), 0);
    rows[0].function = ZIAHookFn(&SizedBytes);
    rows[0].classId = 1;
    std::strcpy(rows[0].name, "+dump");
    rows[1].function = ZIAHookFn(&SizedUnits);
    rows[1].classId = 2;
    std::strcpy(rows[1].name, "+wdump");
    EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
    int64_t r = -1;
    EXPECT_NE(ZIANextRowNamed(ctx, "+dump", &module, &r), nullptr);
  }
  ~SizedDumpEngine() { ZIA_RemoveExtensionFunctions(ctx, rows, true); }

  void PushValue(bool wide, int64_t textLength) {
    void* p = nullptr;
    ASSERT_EQ(ZIA_PushBinaryData(ctx, ZIAExtensionTag(module, wide ? 2 : 1), 8, &p), 0);
    std::memcpy(p, &textLength, 8);
  }
};

std::string Letters(int64_t n) {
  std::string s;
  for (int64_t k = 0; k < n; ++k) s += char('a' + k % 26);
  return s;
}

// The scratch a dump to an fd gives an extension row follows the text, whatever the free space: a short
// text takes no room on the stacks, a longer one room within twice its size, the same in a small engine as
// in a large one, and the text is written whole.
TEST(DumpExtensionScratch, FollowsTheTextNotTheFreeSpace) {
  for (const bool wide : {false, true}) {
    for (const int64_t textLength : {int64_t(40), int64_t(5000)}) {
      SCOPED_TRACE(std::string(wide ? "+wdump " : "+dump ") + std::to_string(textLength));
      std::vector<int64_t> capacities[2];
      int64_t reservedBytes[2] = {0, 0};
      const int64_t sizes[2] = {int64_t(1) << 20, int64_t(16) << 20};
      for (int e = 0; e < 2; ++e) {
        SizedDumpEngine x(sizes[e]);
        x.PushValue(wide, textLength);
        const int64_t before = x.ctx->dataUsed;
        g_hookCalls.clear();
        ASSERT_EQ(ZIADumpAnyKindOfDumpableObj(x.ctx, nullptr, 0, nullptr, 1, "v", -1, false, 15), 0);
        EXPECT_EQ(x.host.out, "v = " + Letters(textLength) + ";\n");
        EXPECT_EQ(x.ctx->dataUsed, before - 1);  // the value (one payload word) is gone
        for (const HookCall& c : g_hookCalls) {
          capacities[e].push_back(c.capacity);
          reservedBytes[e] = std::max(reservedBytes[e], ZIAWordsToBytes(c.dataUsed - before));
        }
      }
      EXPECT_EQ(capacities[0], capacities[1]);
      EXPECT_EQ(reservedBytes[0], reservedBytes[1]);
      const int64_t textBytes = textLength * (wide ? 2 : 1);
      if (textBytes <= 2 * ZIA_DUMP_SCRATCH_UNITS) {
        EXPECT_EQ(capacities[0].size(), 1u);
        EXPECT_EQ(reservedBytes[0], 0);
      } else {
        EXPECT_GT(reservedBytes[0], textBytes);
        EXPECT_LE(reservedBytes[0], 2 * textBytes + 64);
      }
    }
  }
}

// A text longer than a quarter of the free space is refused with 3 after a last try at that size; the value
// and the stacks stay as they were.
TEST(DumpExtensionScratch, TextBeyondAQuarterOfTheFreeSpaceIsRefused) {
  for (const bool wide : {false, true}) {
    SizedDumpEngine x(int64_t(1) << 20);
    int64_t freeBytes = 0;
    x.PushValue(wide, 0);
    ZIA_GetAllTemporaryStorage(x.ctx, &freeBytes, nullptr);
    const int64_t quarterUnits = freeBytes / 4 / 2;
    ZIA_RemoveObjects(x.ctx, 0, 1);
    x.PushValue(wide, quarterUnits * (wide ? 1 : 2) + 1);
    const int64_t descBefore = x.ctx->descUsed, dataBefore = x.ctx->dataUsed;
    g_hookCalls.clear();
    EXPECT_EQ(ZIADumpAnyKindOfDumpableObj(x.ctx, nullptr, 0, nullptr, 1, "v", -1, false, 15),
              ZIA_ERR_DATA_OVERFLOW);
    EXPECT_EQ(x.ctx->descUsed, descBefore);
    EXPECT_EQ(x.ctx->dataUsed, dataBefore);
    ASSERT_FALSE(g_hookCalls.empty());
    EXPECT_EQ(g_hookCalls.back().capacity, quarterUnits * (wide ? 1 : 2));
    // One less fits.
    ZIA_RemoveObjects(x.ctx, 0, 1);
    x.PushValue(wide, quarterUnits * (wide ? 1 : 2));
    x.host.out.clear();
    EXPECT_EQ(ZIADumpAnyKindOfDumpableObj(x.ctx, nullptr, 0, nullptr, 1, nullptr, 0, false, 15), 0);
    EXPECT_EQ(int64_t(x.host.out.size()), quarterUnits * (wide ? 1 : 2));
  }
}

}  // namespace
