// The regexp row on the engine's stacks: the outputs and their order, and the failure paths (abort, lack of
// room, full match records, parse errors), each leaving the arguments as they were.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "textio/zia_regexp.h"

namespace {

void* Letter(char c) { return reinterpret_cast<void*>(uintptr_t(static_cast<unsigned char>(c))); }

int PushArgs(ZIAContext* ctx, const std::string& text, const std::string& pattern) {
  if (int code = ZIA_PushString(ctx, int64_t(text.size()), text.data())) return code;
  if (int code = ZIA_PushString(ctx, int64_t(pattern.size()), pattern.data())) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_OK;
}

std::vector<double> Row(ZIAContext* ctx, int64_t depth) {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
  EXPECT_EQ(ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, nullptr), 0);
  return std::vector<double>(re, re + rows * cols);
}

TEST(RegexpRow, OutputsFirstOnTopGroupsAsAList) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  const int64_t before = ctx->descUsed;
  ASSERT_EQ(PushArgs(ctx, "xAbyab", "(a)(z)?b"), 0);
  ASSERT_EQ(XF_regexp(ctx, 2, 3, Letter('i')), 0);
  ASSERT_EQ(ctx->descUsed, before + 3 * ZIA_DESC_WORDS);
  EXPECT_EQ(Row(ctx, 0), (std::vector<double>{2, 5}));
  EXPECT_EQ(Row(ctx, 1), (std::vector<double>{3, 6}));
  int64_t count = 0;
  int64_t* first = nullptr;
  ASSERT_EQ(ZIA_GetList(ctx, 2, &count, &first), 0);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(ZIA_PushElFromList(ctx, 2, 2), 0);
  EXPECT_EQ(Row(ctx, 0), (std::vector<double>{5, 5, 0, -2}));
  ZIA_RemoveObjects(ctx, 0, 4);
  // One output, also for an unused result.
  ASSERT_EQ(PushArgs(ctx, "abab", "b"), 0);
  ASSERT_EQ(XF_regexp(ctx, 2, -1, Letter('r')), 0);
  ASSERT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
  EXPECT_EQ(Row(ctx, 0), (std::vector<double>{2, 4}));
}

// Every failing room check leaves the stacks as they were, so the host can grow the block and run it again.
TEST(RegexpRow, MemoryErrorsChangeNothing) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  for (int64_t nOut : {1, 2, 3}) {
    EXPECT_GT(ZIAFailEachReservation(ctx,
                                     [nOut](ZIAContext* c) {
                                       if (int code = PushArgs(c, "a1b22c333", "(\\d)(\\d)?")) return code;
                                       const int code = XF_regexp(c, 2, nOut, Letter('r'));
                                       ZIA_RemoveObjects(c, 0, code == 0 ? nOut : 2);
                                       return code;
                                     }),
              0);
  }
}

// More matches than the record area holds is a lack of room (3): the host grows the block and calls again.
TEST(RegexpRow, FullMatchRecordsAskForRoom) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  // A text filling an eighth of the free data space, every unit a match: the text fits, its records do not.
  const int64_t n = (ctx->dataCapacity - ctx->dataUsed) * 8 / 16;
  ASSERT_EQ(PushArgs(ctx, std::string(size_t(n), 'a'), "a"), 0);
  const std::vector<ZIAObjectWords> args = ZIAStackObjects(ctx, 2);
  EXPECT_EQ(XF_regexp(ctx, 2, 1, Letter('r')), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(ZIAStackObjects(ctx, 2), args);
  ZIA_RemoveObjects(ctx, 0, 2);
  ASSERT_EQ(PushArgs(ctx, std::string(size_t(n / 8), 'a'), "a"), 0);
  ASSERT_EQ(XF_regexp(ctx, 2, 1, Letter('r')), 0);
  EXPECT_EQ(int64_t(Row(ctx, 0).size()), n / 8);
}

// A pattern whose nodes outgrow the scratch (half the free data stack) is a parse error, the arguments kept;
// the same pattern compiles and matches once the stack has room for it.
TEST(RegexpRow, APatternBeyondTheScratchIsAParseError) {
  const std::string pattern(50000, 'a');
  for (int64_t blockBytes : {int64_t(16) << 20, int64_t(64) << 20}) {
    ZIATestEngine engine(blockBytes);
    ZIAContext* ctx = engine.ctx();
    ZIATestHost host;
    ASSERT_EQ(host.Install(ctx), 0);
    ASSERT_EQ(PushArgs(ctx, pattern, pattern), 0);
    const std::vector<ZIAObjectWords> args = ZIAStackObjects(ctx, 2);
    const int code = XF_regexp(ctx, 2, 1, Letter('r'));
    if (blockBytes == int64_t(16) << 20) {
      EXPECT_NE(code, 0);
      EXPECT_FALSE(ZIAIsMemoryError(code)) << code;
      EXPECT_EQ(ZIAStackObjects(ctx, 2), args);
    } else {
      ASSERT_EQ(code, 0);
      EXPECT_EQ(Row(ctx, 0), (std::vector<double>{1}));
    }
  }
}

// Abort, parse and match errors leave the arguments; the host's abort request ends the row with 501.
TEST(RegexpRow, FailuresLeaveTheArguments) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ZIATestHost host;
  ASSERT_EQ(host.Install(ctx), 0);
  const struct {
    std::string text, pattern;
    int64_t abortAfter;
    bool thrown;  // an error with identifier and message (else the code below)
    int code;
  } cases[] = {
      {std::string(3000, '7'), "\\d*\\w*\\d*\\w*\\d*!", 50, false, ZIA_HALTED},
      {"abc", "a**", -1, true, 0},
      {"abc", "(a", -1, true, 0},
      {"xx", "\\2", -1, true, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(PushArgs(ctx, c.text, c.pattern), 0);
    const std::vector<ZIAObjectWords> args = ZIAStackObjects(ctx, 2);
    host.abortPolls = 0;
    host.abortAfterPolls = int(c.abortAfter);
    const int code = XF_regexp(ctx, 2, 3, Letter('r'));
    if (c.thrown) {
      EXPECT_NE(code, 0) << c.pattern;
      EXPECT_NE(code, ZIA_HALTED) << c.pattern;
    } else {
      EXPECT_EQ(code, c.code) << c.pattern;
      EXPECT_EQ(host.abortPolls, c.abortAfter + 1) << c.pattern;
    }
    EXPECT_EQ(ZIAStackObjects(ctx, 2), args) << c.pattern;
    ZIA_RemoveObjects(ctx, 0, 2);
  }
  host.abortAfterPolls = -1;
  // Wrong types are refused before anything is pushed.
  const int64_t base = ctx->descUsed;
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_PushString(ctx, 1, "a"), 0);
  EXPECT_EQ(XF_regexp(ctx, 2, 1, Letter('r')), ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(ctx->descUsed, base + 2 * ZIA_DESC_WORDS);
}

}  // namespace
