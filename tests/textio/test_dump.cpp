// The dump writer at its C++ entry points: buffer and fd modes, the compact form, room and write errors,
// aborts and the nesting limit. Round trips through eval are tested in tests/lang/dump_*.zia.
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
