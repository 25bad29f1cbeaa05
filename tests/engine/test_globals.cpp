/*
 * Checks how a local slot becomes a link to a shared value held in a function table entry, and how
 * clearing and listing variables treat such slots. The fixture builds a frame with three locals
 * and a second one on top, so the calls under test must look below the top frame for the
 * variables. Tests assign through Set, call the engine, then read back through Get or inspect the
 * raw slot, heap and table words. Failure tests take a snapshot first and compare afterwards,
 * because a refused call has to leave the state as it was.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_globals.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "support/code_builder.h"
#include "support/engine_fixture.h"
#include "support/local_vars.h"

namespace {

using Words = std::vector<int64_t>;  // stack form: descriptor words, then payload

// Three descriptor words and one payload word holding the bits of the double. The empty value
// below has descriptor words only, so it takes 3 words in the heap plus 1 for the block header.
Words Real(double v) { return {0, 1, 1, ZIADoubleBits(v)}; }
const Words kEmpty = {0, 0, 0};

// These values are slot numbers and must keep the order of the names given to ZIABuildCode in the
// constructor.
enum Local : int64_t { kX, kY, kG };

// A function (table index 3) with locals x, y, g above the base workspace, and code without variables
// running above it. Entry 1 is the global g, entry 2 the persistent g of function 3.
class GlobalsTest : public ::testing::Test {
 protected:
  GlobalsTest() : ctx(engine_.ctx()) {
    ZIA_CreateBaseWorkspace(ctx);
    const int64_t at = ZIAAppendTestCode(ctx, ZIABuildCode({0, 0, {}, {"x", "y", "g"}}));
    const ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 2};
    EXPECT_EQ(ZIANewStackFrame(ctx, &caller, ZIACodeArea(ctx) + at, 0, 0, 0, 0, false, false, false), 0);
    // The index is saved before the second frame is pushed, since currentFrame then moves on.
    // SlotWord needs it to reach the slots of the lower frame.
    function = ctx->currentFrame;
    ZIAFrameAt(ctx, function)[ZIA_FR_FUNCTION] = 3;
    EXPECT_EQ(ZIANewStackFrame(ctx, &caller, nullptr, 0, 0, 0, 0, false, false, false), 0);
    int64_t key = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, "g", 1, 32, &key), 0);
    // Both entries use the same key, so only the owner word tells them apart: -1 for the global, 3
    // for the function whose number was put in the frame above.
    SetEntry(1, key, -1);
    SetEntry(2, key, 3);
    ctx->fnTableUsed = 3;
  }
  void SetEntry(int64_t index, int64_t key, int64_t owner) {
    int64_t* e = ZIAFunctionTable(ctx) + ZIA_FN_ENTRY_WORDS * index;
    // Word 2 is the value: -1 while nothing is stored, and a positive number once a declaration
    // has created the shared value.
    e[0] = ZIA_FN_KIND_SHARED_VAR, e[1] = key, e[2] = -1, e[3] = owner;
  }
  int64_t& EntryValue(int64_t index) { return ZIAFunctionTable(ctx)[ZIA_FN_ENTRY_WORDS * index + 2]; }

  void Push(const Words& w) { ZIAPushObjectWords(ctx, w); }
  void PushText(const std::string& s) {
    // A failed ASSERT leaves only this helper, not the calling test. Each char becomes one 16-bit
    // unit, which suits the plain ASCII names used here.
    uint16_t* units = nullptr;
    ASSERT_EQ(ZIA_PushCharString(ctx, int64_t(s.size()), &units), 0);
    for (size_t i = 0; i < s.size(); ++i) units[i] = uint16_t(s[i]);
  }
  void Set(Local v, const Words& w) { ZIASetLocalWords(ctx, v, w); }
  // The value a local stands for, read by getVar; nullopt when undefined.
  std::optional<Words> Get(Local v) { return ZIAGetLocalWords(ctx, v); }
  // The raw word in the slot, without following a link. For a defined variable it is an index into
  // the variable memory, and the block's header lies one word before it.
  int64_t& SlotWord(Local v) { return ZIAFrameSlots(ZIAFrameAt(ctx, function))[v]; }

  ZIATestEngine engine_;
  ZIAContext* ctx;
  int64_t function = -1;
};

// --- declarations -------------------------------------------------------------------------------------------

TEST_F(GlobalsTest, FirstDeclarationMakesAnEmptySharedValueAndDropsTheLocalOne) {
  Set(kG, Real(9));
  // Read before the call because MS_global overwrites the slot; afterwards this copy is the only
  // way to find the old block.
  const int64_t local = SlotWord(kG);
  ASSERT_EQ(MS_global(ctx, kG, -1), 0);
  EXPECT_FALSE(ZIAHeapBlockInUse(ZIAVarMem(ctx)[local - 1])) << "the local value is freed";
  const int64_t* link = ZIAVarMem(ctx) + SlotWord(kG);
  EXPECT_EQ(Words(link, link + 11), (Words{ZIA_KIND_VARREF, 7, 0, 0, 0, ZIA_REF_KIND_LINK, 1, 0, 0, 0, kG}));
  ASSERT_GT(EntryValue(1), 0);
  EXPECT_EQ(Get(kG), kEmpty);
  EXPECT_EQ(EntryValue(2), -1) << "the persistent variable of the same name is another value";
}

TEST_F(GlobalsTest, LaterDeclarationsShareTheValue) {
  ASSERT_EQ(MS_global(ctx, kG, -1), 0);
  Set(kG, Real(4));
  // Taken after the assignment through the link, so the comparison below concerns the second
  // declaration alone.
  const int64_t shared = EntryValue(1);
  ASSERT_EQ(MS_global(ctx, kX, -1), ZIA_ERR_ILLEGAL) << "x has no entry";
  ASSERT_EQ(MS_global(ctx, kG, -1), 0) << "declared again";
  EXPECT_EQ(EntryValue(1), shared);
  EXPECT_EQ(Get(kG), Real(4));

  ASSERT_EQ(MS_global(ctx, kG, 3), 0) << "now the persistent g";
  EXPECT_EQ(Get(kG), kEmpty);
  Set(kG, Real(5));
  ASSERT_EQ(MS_global(ctx, kG, -1), 0);
  EXPECT_EQ(Get(kG), Real(4)) << "the global kept its value";

  ASSERT_EQ(MS_clear(ctx, kG), 0);
  EXPECT_EQ(EntryValue(1), -1) << "clearing a linked variable clears the shared value";
  EXPECT_EQ(Get(kG), std::nullopt);
}

struct FailCase {
  const char* name;
  int64_t slot, owner;
  int code;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailCase.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
class GlobalFailures : public GlobalsTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(GlobalFailures, LeaveTheSlotAsItWas) {
  const FailCase& c = GetParam();
  Set(kX, Real(1));
  Set(kG, Real(2));
  if (c.code == ZIA_ERR_VAR_OVERFLOW) {
    int64_t filler = 0;
    // With a largest free block of L words, taking L - 2 leaves 2 words there, a header and 1
    // word. The loop then takes one-word blocks until none fits, so the 11-word link cannot be
    // stored.
    ASSERT_EQ(ZIAAllocVarData(ctx, ZIAVarLargestFreeBlock(ctx, nullptr) - 2, false, &filler), 0);
    while (ZIAAllocVarData(ctx, 1, false, &filler) == 0) {
    }
  }
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_global(ctx, c.slot, c.owner), c.code);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// Each row fails for a different reason: no entry has the key of x, g exists but not for owner 7,
// slot 3 is one past kG, and the last has valid arguments but no heap room.
INSTANTIATE_TEST_SUITE_P(
    Globals, GlobalFailures,
    ::testing::Values(FailCase{"NameWithoutEntry", kX, -1, ZIA_ERR_ILLEGAL},
                      FailCase{"OtherOwner", kG, 7, ZIA_ERR_ILLEGAL},
                      FailCase{"NoSuchSlot", 3, -1, ZIA_ERR_ILLEGAL},
                      FailCase{"HeapFull", kG, -1, ZIA_ERR_VAR_OVERFLOW}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

TEST_F(GlobalsTest, NoRoomForTheFirstSharedValueLeavesEverything) {
  // Room for the 11-word link block only, not for the 4-word empty value as well.
  int64_t filler = 0;
  // Of the L + 1 words including the header, L - 11 are used, which leaves 12: a header and 11
  // free words.
  ASSERT_EQ(ZIAAllocVarData(ctx, ZIAVarLargestFreeBlock(ctx, nullptr) - 12, false, &filler), 0);
  while (ZIAVarLargestFreeBlock(ctx, nullptr) > 11) ASSERT_EQ(ZIAAllocVarData(ctx, 1, false, &filler), 0);
  // A one-word block costs 2 words with its header, so the loop could step from 12 to 10. This
  // stops the test if the setup missed the exact size.
  ASSERT_EQ(ZIAVarLargestFreeBlock(ctx, nullptr), 11);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_global(ctx, kG, -1), ZIA_ERR_VAR_OVERFLOW);
  const ZIASnapshot after = ZIATakeSnapshot(ctx, true);
  // The heap is judged by its largest free block instead of word by word.
  EXPECT_EQ(after.desc, before.desc);
  EXPECT_EQ(after.code, before.code);
  EXPECT_EQ(ZIAVarLargestFreeBlock(ctx, nullptr), 11) << "the link block was given back";
}

// --- names, clear, variables --------------------------------------------------------------------------------

TEST_F(GlobalsTest, LocalNamesAreThoseOfTheFrameWithVariables) {
  const char* table = nullptr;
  int64_t count = -1;
  EXPECT_EQ(ZIAGetLocalVar(ctx, &table, &count), 3);
  ASSERT_EQ(count, 3);
  ASSERT_NE(table, nullptr);
  // Names lie in rows of 32 bytes, each ended by a zero, so slot n starts at byte 32 * n.
  EXPECT_STREQ(table + 32, "y");
  EXPECT_STREQ(table + 64, "g");
}

struct ClearCase {
  const char* name;
  std::vector<std::string> args;
  bool x, y, g;  // defined afterwards
};
void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }
class ClearTable : public GlobalsTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearTable, ClearsTheNamedVariables) {
  const ClearCase& c = GetParam();
  Set(kX, Real(1));
  Set(kY, Real(2));
  Set(kG, Real(3));
  // Read before the arguments are pushed, so equality afterwards proves that the call popped them.
  const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed;
  for (const std::string& a : c.args) PushText(a);
  ASSERT_EQ(MS_clearcmd(ctx, int64_t(c.args.size())), 0);
  EXPECT_EQ(ctx->descUsed, descUsed) << "the arguments are removed";
  EXPECT_EQ(ctx->dataUsed, dataUsed);
  EXPECT_EQ(Get(kX).has_value(), c.x);
  EXPECT_EQ(Get(kY).has_value(), c.y);
  EXPECT_EQ(Get(kG).has_value(), c.g);
}

// Names that match nothing are not an error, as each row expects code 0. The 40-character name is
// longer than a 32-byte name row and must not be cut down to match x.
INSTANTIATE_TEST_SUITE_P(
    Globals, ClearTable,
    ::testing::Values(ClearCase{"All", {}, false, false, false}, ClearCase{"One", {"y"}, true, false, true},
                      ClearCase{"Two", {"g", "x"}, false, true, false},
                      ClearCase{"PrefixDoesNotMatch", {"gg", "x1", "yy"}, true, true, true},
                      ClearCase{"LongerThanAnyName", {std::string(40, 'x')}, true, true, true},
                      ClearCase{"DashFWithAnotherNameIsAName", {"-f", "x"}, false, true, true}),
    [](const ::testing::TestParamInfo<ClearCase>& i) { return std::string(i.param.name); });

TEST_F(GlobalsTest, ClearDashFInsideAFunctionIsRefused) {
  PushText("-fun");
  // Read after the push, unlike in ClearTable: a refused call must not pop its argument.
  const int64_t descUsed = ctx->descUsed;
  EXPECT_EQ(MS_clearcmd(ctx, 1), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(ctx->descUsed, descUsed) << "the argument stays";
}

TEST_F(GlobalsTest, VariablesListsTheDefinedOnesInSlotOrder) {
  // Assigned in reverse slot order, so the result x, g cannot come from the order of assignment.
  Set(kG, Real(3));
  Set(kX, Real(1));
  ASSERT_EQ(ZIAVarToStruct(ctx), 0);
  int64_t count = 0;
  ASSERT_EQ(ZIA_GetList(ctx, 0, &count, nullptr), 0);
  ASSERT_EQ(count, 2) << "y is undefined";
  std::vector<std::string> names;
  for (int64_t i = 1; i <= count; ++i) {
    int64_t key = 0;
    const char* chars = nullptr;
    int64_t length = 0;
    ASSERT_EQ(ZIA_GetFieldKey(ctx, 0, i, &key), 0);
    ASSERT_EQ(ZIA_GetKeyName(ctx, key, &chars, &length), 0);
    names.emplace_back(chars, size_t(length));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x", "g"}));
}

TEST_F(GlobalsTest, VariablesWithoutRoomLeavesTheStacks) {
  Set(kX, Real(1));
  Set(kY, Real(2));
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  const int64_t dataCapacity = ctx->dataCapacity;
  ctx->dataCapacity = ctx->dataUsed + 1;  // the empty structure fits, not a copy of x besides
  EXPECT_EQ(ZIAVarToStruct(ctx), ZIA_ERR_DATA_OVERFLOW);
  ctx->dataCapacity = dataCapacity;
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  const int64_t descCapacity = ctx->descCapacity;
  // Data room is restored by now, so the descriptor stack is the limit that fails. The capacity is
  // put back before the comparison here too.
  ctx->descCapacity = ctx->descUsed + 3;
  EXPECT_EQ(ZIAVarToStruct(ctx), ZIA_ERR_STACK_OVERFLOW);
  ctx->descCapacity = descCapacity;
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

}  // namespace
