// A document handler whose code shares a large array between variables and writes both sides: the document's
// variables take the handler's results, the frame before keeps its values, and undo brings them back.
#include <string>

#include "runtime/mouse_fixture.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_keys.h"

namespace {

using SharedValuesUndoTest = TVMouseTest;

const char* kSharing =
    "variable a s u\n"
    "init a = 1:100\n"
    "make s = sum(a)\n"
    "figure \"F\"\n"
    "draw plot(1:10, s * ones(1, 10), 'r', 7)\n"
    "keydown \"k\" [a, u] = bump(a)\n"
    "functions {@\n"
    "function [a, u] = bump(a)\n"
    "  b = a;\n"
    "  a(1) = a(1) + 1000;\n"
    "  b(1) = -5;\n"
    "  c = b;\n"
    "  c(end + 1) = 7;\n"
    "  u = [b(1), c(1), numel(b), numel(c)];\n"
    "end\n"
    "@}\n";

TEST_F(SharedValuesUndoTest, WritesToSharedArraysStayApartAndUndoBringsTheValuesBack) {
  Load(kSharing);
  EXPECT_EQ(d->Var("s"), 5050);
  const int64_t frames = d->Frames();
  ASSERT_EQ(TV_Keydown(&b.tv, id, 'k'), 0) << b.host.err;
  EXPECT_EQ(d->Frames(), frames + 1);
  EXPECT_EQ(d->Var("a"), 1001);
  EXPECT_EQ(d->Var("s"), 6050);
  EXPECT_EQ(d->Var("u"), -5) << "b's own copy";
  EXPECT_EQ(d->Var("a", 1), 1) << "the frame before keeps its value";
  ASSERT_EQ(TV_Keydown(&b.tv, id, 'k'), 0) << b.host.err;
  EXPECT_EQ(d->Var("a"), 2001);
  ASSERT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(d->Var("a"), 1001);
  EXPECT_EQ(d->Var("s"), 6050);
  ASSERT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(d->Var("a"), 1);
  EXPECT_EQ(d->Var("s"), 5050);
}

}  // namespace

namespace {

// The same kind of handler in a block too small for it: the attempt that shared and wrote the arrays runs out
// of room, the block grows and the handler runs again from the document's values, not from the failed
// attempt's writes; redo after undo brings the handler's results back.
struct SharedValuesRetryTest : TVMouseTest {
  void SetUp() override {
    ASSERT_EQ(b.Start(2 << 20), 0);
    d = std::make_unique<TVMouseDriver>(&b.tv);
    ASSERT_EQ(d->Install(), 0);
  }
};

const char* kSharingThenGrowing =
    "variable a s u\n"
    "init a = 1:100\n"
    "make s = sum(a)\n"
    "figure \"F\"\n"
    "draw plot(1:10, s * ones(1, 10), 'r', 7)\n"
    "keydown \"k\" [a, u] = bumpbig(a)\n"
    "functions {@\n"
    "function [a, u] = bumpbig(a)\n"
    "  global G\n"
    "  G = a;\n"
    "  b = a;\n"
    "  a(1) = a(1) + 1000;\n"
    "  G(2) = -2;\n"
    "  z = ones(600);\n"
    "  u = b(1) + b(2) + z(1);\n"
    "end\n"
    "@}\n";

TEST_F(SharedValuesRetryTest, AHandlerRunAgainAfterGrowingStartsFromTheDocumentsValues) {
  Load(kSharingThenGrowing);
  EXPECT_EQ(d->Var("s"), 5050);
  b.growCalls = 0;
  ASSERT_EQ(TV_Keydown(&b.tv, id, 'k'), 0) << b.host.err;
  EXPECT_GT(b.growCalls, 0) << "the handler ran out of room";
  EXPECT_EQ(d->Var("a"), 1001) << "one bump, not two";
  EXPECT_EQ(d->Var("s"), 6050);
  EXPECT_EQ(d->Var("u"), 4) << "b kept a's values: 1 + 2 + 1";
  ASSERT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(d->Var("a"), 1);
  EXPECT_EQ(d->Var("s"), 5050);
  ASSERT_EQ(TV_Redo(&b.tv, id), 0);
  EXPECT_EQ(d->Var("a"), 1001);
  EXPECT_EQ(d->Var("s"), 6050);
}

}  // namespace
