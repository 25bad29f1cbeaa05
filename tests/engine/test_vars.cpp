/*
 * Exercises reading, writing, stepping and clearing local variables through the MS_ calls. A
 * shared fixture builds three locals in a function frame and puts a frame without variables above
 * it, so the calls under test have to find the locals from there. Values go in and come back as
 * plain word vectors that compare directly, and snapshots show that a failing call changed
 * nothing. In the global tests the slot of g holds a link block, while the position of the shared
 * value sits in word 2 of a function-table entry, with -1 for undefined.
 */
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "engine/zia_frame.h"
#include "engine/zia_vars.h"
#include "support/code_builder.h"
#include "support/engine_fixture.h"
#include "support/local_vars.h"

namespace {

using Words = std::vector<int64_t>;  // stack form: descriptor words, then payload

Words Real(double v) { return {0, 1, 1, ZIADoubleBits(v)}; }
Words Row(std::vector<double> v) {
  Words w = {0, int64_t(v.size()), int64_t(v.size())};
  for (double x : v) w.push_back(ZIADoubleBits(x));
  return w;
}
Words Complex(double re, double im) { return {ZIA_KIND_COMPLEX, 2, 1, ZIADoubleBits(re), ZIADoubleBits(im)}; }
// A value sequence of the given stack-form values (each becomes an element with key 0).
Words Sequence(const std::vector<Words>& values) {
  // The middle word starts as a placeholder, since the payload size is known only after the
  // elements are in. Sequence({Real(1), Real(2)}) adds 3 + 1 + 1 words per element, so it ends up
  // as 10.
  Words w = {ZIA_KIND_COLLECTION, 0, ZIA_COLL_SEQUENCE};
  for (const Words& v : values) {
    w.insert(w.end(), v.begin(), v.begin() + 3);
    w.push_back(0);
    w.insert(w.end(), v.begin() + 3, v.end());
  }
  w[1] = int64_t(w.size()) - 3;
  return w;
}

enum Local : int64_t { kX, kY, kG };

// A function frame with locals x, y, g (g may be linked to the shared variable of function-table entry 1)
// above the base workspace, and code without variables running above it.
class VarsTest : public ::testing::Test {
 protected:
  VarsTest() : ctx(engine_.ctx()) {
    ZIA_CreateBaseWorkspace(ctx);
    // The names must stand in the order of the Local enum, because its values are used directly as
    // slot numbers.
    const int64_t at = ZIAAppendTestCode(ctx, ZIABuildCode({0, 0, {}, {"x", "y", "g"}}));
    const ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 2};
    EXPECT_EQ(ZIANewStackFrame(ctx, &caller, ZIACodeArea(ctx) + at, 0, 0, 0, 0, false, false, false), 0);
    // Remembered before the next frame becomes current, because SlotWord needs the frame that owns
    // the locals.
    function = ctx->currentFrame;
    EXPECT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 0, 0, false, false, false), 0);
    entry = ZIAFunctionTable(ctx) + ZIA_FN_ENTRY_WORDS;
    entry[0] = ZIA_FN_KIND_SHARED_VAR;
    entry[2] = -1;
    ctx->fnTableUsed = 2;
  }

  void Push(const Words& w) { ZIAPushObjectWords(ctx, w); }
  void Set(Local v, const Words& w) { ZIASetLocalWords(ctx, v, w); }
  // The value a local stands for, read by getVar; nullopt when undefined.
  std::optional<Words> Get(Local v) { return ZIAGetLocalWords(ctx, v); }
  bool Defined(Local v) {
    EXPECT_EQ(MS_isdefined(ctx, v), 0);
    // Four header words come before the elements, as in kString below, so the truth value is the
    // first byte after them.
    const bool truth = ZIA_IsLogicalArray(ctx, 0) && reinterpret_cast<const uint8_t*>(ZIAPayloadAt(ctx, 0) + 4)[0];
    ZIA_RemoveObjects(ctx, 0, 1);
    return truth;
  }
  int64_t& SlotWord(Local v) { return ZIAFrameSlots(ZIAFrameAt(ctx, function))[v]; }
  // Puts a link block straight into g's slot: four descriptor words, then the seven payload words
  // that word 1 announces. The value g stands for is then found through entry 1 rather than in the
  // slot.
  void LinkG() {
    const Words link = {ZIA_KIND_VARREF, 7, 0, 0, 0, ZIA_REF_KIND_LINK, 1, 0, 0, 0, kG};
    ASSERT_EQ(ZIAStoreValueBlock(ctx, link.data(), link.data() + 4, &SlotWord(kG)), 0);
  }

  ZIATestEngine engine_;
  ZIAContext* ctx;
  int64_t function = -1;
  int64_t* entry = nullptr;
};

TEST_F(VarsTest, GetVarCopiesAndKeepsTheVariable) {
  Set(kX, Row({1, 2, 3}));
  EXPECT_EQ(ctx->descUsed, ctx->currentFrame + 22) << "setVar consumed the value";
  EXPECT_EQ(Get(kX), Row({1, 2, 3}));
  EXPECT_EQ(Get(kX), Row({1, 2, 3}));
  EXPECT_EQ(Get(kY), std::nullopt);
  EXPECT_TRUE(Defined(kX));
  EXPECT_FALSE(Defined(kY));
  EXPECT_EQ(MS_getvar(ctx, 3), ZIA_ERR_ILLEGAL) << "no such local";
}

TEST_F(VarsTest, GetVarWithoutRoomChangesNothing) {
  Set(kX, Row({1, 2, 3}));
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_getvar(ctx, kY), ZIA_ERR_UNDEF_VAR);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));

  const int64_t descCapacity = ctx->descCapacity, dataCapacity = ctx->dataCapacity;
  ctx->descCapacity = ctx->descUsed + 2;
  EXPECT_EQ(MS_getvar(ctx, kX), ZIA_ERR_STACK_OVERFLOW_VAR);
  ctx->descCapacity = descCapacity;
  // The row has three payload words, so room for two must fail and room for exactly three, tried
  // below, must succeed.
  ctx->dataCapacity = ctx->dataUsed + 2;
  EXPECT_EQ(MS_getvar(ctx, kX), ZIA_ERR_DATA_OVERFLOW_VAR);
  ctx->dataCapacity = dataCapacity;
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  ctx->dataCapacity = ctx->dataUsed + 3;  // exactly enough
  EXPECT_EQ(MS_getvar(ctx, kX), 0);
  ctx->dataCapacity = dataCapacity;
}

// --- setVar -----------------------------------------------------------------------------------------------------

struct SetCase {
  const char* name;
  Words pushed;
  int code;
  std::optional<Words> x;  // x afterwards (it was 5)
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class SetVarTable : public VarsTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetVarTable, StoresOrLeavesEverything) {
  const SetCase& c = GetParam();
  Set(kX, Real(5));
  // The stack levels are taken before the push and the snapshot after it: a successful setVar has
  // to consume the value, a failing one has to leave it on the stack.
  const int64_t descBase = ctx->descUsed, dataBase = ctx->dataUsed;
  Push(c.pushed);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  ASSERT_EQ(MS_setvar(ctx, kX), c.code);
  if (c.code) {
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  } else {
    EXPECT_EQ(ctx->descUsed, descBase) << "the value left the stack";
    EXPECT_EQ(ctx->dataUsed, dataBase);
  }
  EXPECT_EQ(Get(kX), c.x);
}

// A sequence of one is stored as its element, while none or two cannot be assigned to one
// variable. An empty list is a value in its own right, and void is consumed with code 0 but leaves
// the old 5.
INSTANTIATE_TEST_SUITE_P(
    Vars, SetVarTable,
    ::testing::Values(SetCase{"Plain", Row({1, 2}), 0, Row({1, 2})},
                      SetCase{"Complex", Complex(1, -1), 0, Complex(1, -1)},
                      SetCase{"VoidKeepsTheVariable", {ZIA_KIND_VOID, 0, 0}, 0, Real(5)},
                      SetCase{"SequenceOfOne", Sequence({Row({7, 8})}), 0, Row({7, 8})},
                      SetCase{"SequenceOfTwo", Sequence({Real(1), Real(2)}), ZIA_ERR_FREE_LIST_ASGN, Real(5)},
                      SetCase{"EmptySequence", Sequence({}), ZIA_ERR_FREE_LIST_ASGN, Real(5)},
                      SetCase{"EmptyList", {ZIA_KIND_COLLECTION, 0, ZIA_COLL_LIST}, 0,
                              Words{ZIA_KIND_COLLECTION, 0, ZIA_COLL_LIST}}),
    [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

TEST_F(VarsTest, SetVarReusesABlockOfTheSameSizeOnly) {
  Set(kX, Real(1));
  const int64_t first = SlotWord(kX);
  Set(kX, Real(2));
  EXPECT_EQ(SlotWord(kX), first);
  const int64_t used = ZIAVarDataUsed(ctx);
  Set(kX, Row({1, 2}));
  EXPECT_NE(SlotWord(kX), first);
  // The word just before a block's position is its heap header, which tells whether the block is
  // in use.
  EXPECT_FALSE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[first - 1]));
  EXPECT_EQ(ZIAVarDataUsed(ctx), used + 1) << "one block of one word more";
  EXPECT_EQ(Get(kX), Row({1, 2}));
}

TEST_F(VarsTest, SetVarWithoutHeapRoomLeavesTheVariable) {
  Set(kX, Real(5));
  // Only a block of 20 words is left; a 30-element row needs 34.
  int64_t filler = 0;
  // Taking 21 words less than the largest block leaves 21, one of which becomes the header of the
  // remaining block, hence the 20 checked next.
  ASSERT_EQ(ZIAAllocVarData(ctx, ZIAVarLargestFreeBlock(ctx, nullptr) - 21, false, &filler), 0);
  ASSERT_EQ(ZIAVarLargestFreeBlock(ctx, nullptr), 20);
  Push(Row(std::vector<double>(30, 1.0)));
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  const int64_t used = ZIAVarDataUsed(ctx);
  EXPECT_EQ(MS_setvar(ctx, kX), ZIA_ERR_VAR_OVERFLOW);
  const ZIASnapshot after = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(after.desc, before.desc);
  EXPECT_EQ(after.data, before.data);
  EXPECT_EQ(after.context, before.context);
  EXPECT_EQ(ZIAVarDataUsed(ctx), used);
  // The failed setVar left the row on the stack, so the test has to drop it.
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(Get(kX), Real(5));
}

// --- Global links -----------------------------------------------------------------------------------------------

TEST_F(VarsTest, GlobalLinkSharesTheValue) {
  LinkG();
  EXPECT_FALSE(Defined(kG)) << "the shared value does not exist yet";
  EXPECT_EQ(MS_getvar(ctx, kG), ZIA_ERR_UNDEF_VAR);
  const int64_t link = SlotWord(kG);

  Set(kG, Real(3));
  EXPECT_EQ(SlotWord(kG), link) << "the link stays";
  ASSERT_GT(entry[2], 0);
  EXPECT_EQ(Get(kG), Real(3));

  // Another function linked to the same entry sees the value, and a new value set there.
  const int64_t at = ZIAAppendTestCode(ctx, ZIABuildCode({0, 0, {}, {"x", "y", "g"}}));
  ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, ZIACodeArea(ctx) + at, 0, 0, 0, 0, false, false, false), 0);
  const int64_t outer = function;
  // SlotWord goes by this member, so it must name the new frame while LinkG runs and the old one
  // again before the outer slots are looked at.
  function = ctx->currentFrame;
  LinkG();
  EXPECT_EQ(Get(kG), Real(3));
  Set(kG, Row({4, 5}));
  function = outer;
  ASSERT_EQ(ZIAPopStackFrame(ctx), 0);
  EXPECT_EQ(Get(kG), Row({4, 5}));
  EXPECT_EQ(ZIAObjPayloadWords(ZIAVarMem(ctx) + entry[2]), 2);

  // incVar steps the shared value.
  ASSERT_EQ(MS_incvar(ctx, kG, 1.0), 0);
  EXPECT_EQ(Get(kG), Row({5, 6}));

  // Clearing the local clears the global for everyone: the shared block is freed and the entry says undefined.
  const int64_t shared = entry[2];
  EXPECT_EQ(MS_clear(ctx, kG), 0);
  EXPECT_EQ(entry[2], -1);
  EXPECT_EQ(SlotWord(kG), -1);
  EXPECT_FALSE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[shared - 1]));
  // Clearing through a link releases two blocks, the shared value and the link itself, so the slot
  // needs a new link afterwards.
  EXPECT_FALSE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[link - 1]));
  LinkG();
  EXPECT_FALSE(Defined(kG));
  EXPECT_EQ(MS_getvar(ctx, kG), ZIA_ERR_UNDEF_VAR) << "even though the slot holds the link";
}

TEST_F(VarsTest, ClearPlainAndUndefined) {
  Set(kX, Real(1));
  const int64_t block = SlotWord(kX);
  EXPECT_EQ(MS_clear(ctx, kX), 0);
  EXPECT_EQ(SlotWord(kX), -1);
  EXPECT_FALSE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[block - 1]));
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_clear(ctx, kX), 0);
  // Slot 40 does not exist, yet clear reports success, unlike getVar, which answers
  // ZIA_ERR_ILLEGAL for a bad number.
  EXPECT_EQ(MS_clear(ctx, 40), 0);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// --- incVar / decVar --------------------------------------------------------------------------------------------

struct IncCase {
  const char* name;
  std::optional<Words> value;
  double amount;
  int code;
  std::optional<Words> after;
};
void PrintTo(const IncCase& c, std::ostream* os) { *os << c.name; }

class IncVarTable : public VarsTest, public ::testing::WithParamInterface<IncCase> {};

TEST_P(IncVarTable, StepsTheRealPartInPlace) {
  const IncCase& c = GetParam();
  if (c.value) Set(kX, *c.value);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  ASSERT_EQ(MS_incvar(ctx, kX, c.amount), c.code);
  if (c.code) {
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  }
  EXPECT_EQ(Get(kX), c.after);
}

// Word 1 is 5: four header words plus one word that packs both 16-bit characters, the first in the
// low half.
const Words kString = {ZIA_KIND_BINARY, 5, ZIA_TAG_CHAR_ARRAY, ZIA_ELEM_UINT16, 2, 1, 2, 0x00620061};  // 'ab'

// Decrementing is incVar with a negative amount. Row steps both elements, 1 and 2.5 to 2 and 3.5,
// whereas the complex value 1+2i becomes 2+2i because only the real half is touched.
INSTANTIATE_TEST_SUITE_P(
    Vars, IncVarTable,
    ::testing::Values(IncCase{"Row", Row({1, 2.5}), 1.0, 0, Row({2, 3.5})},
                      IncCase{"Decrement", Real(0), -1.0, 0, Real(-1)},
                      IncCase{"ComplexRealPartOnly", Complex(1, 2), 1.0, 0, Complex(2, 2)},
                      IncCase{"Empty", Words{0, 0, 0}, 1.0, 0, Words{0, 0, 0}},
                      IncCase{"String", kString, 1.0, ZIA_ERR_WRONG_VAR_TYPE, kString},
                      IncCase{"Undefined", std::nullopt, 1.0, ZIA_ERR_UNDEF_VAR, std::nullopt}),
    [](const ::testing::TestParamInfo<IncCase>& i) { return std::string(i.param.name); });

TEST_F(VarsTest, VariablesOfTheBaseWorkspace) {
  // Drops the frames the fixture made, so that slot numbers now refer to the base workspace.
  ZIA_CleanStack(ctx, 0);
  ASSERT_EQ(ctx->currentFrame, 0);
  Set(Local(0), Real(1));  // ans
  EXPECT_EQ(Get(Local(0)), Real(1));
  // Valid slots run from 0 to 15, so 16 is the first bad number.
  EXPECT_EQ(MS_isdefined(ctx, 16), ZIA_ERR_ILLEGAL) << "16 named slots";
}

}  // namespace
