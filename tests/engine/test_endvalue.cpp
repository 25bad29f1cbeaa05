/*
 * Checks the numbers that end, beginning, matrixrow and matrixcol stand for inside an index,
 * through MS_objlastindex and MS_matrixrowcol. A Maker builds the object, which is then left on
 * the stack or moved to a heap block and replaced by a reference, so that both ways of reaching a
 * value are tested. End and RowCol call the function, read the number object it pushed and remove
 * it again, which leaves the tested object in place for the next call. Two parameter tables hold
 * the plain successes and failures; the single tests cover depth, nested elements and lack of
 * room.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "engine/zia_collection.h"
#include "engine/zia_endvalue.h"
#include "engine/zia_vars.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// The items are pushed first and then joined by ZIA_MakeList, so a failing item returns its code
// before a list is made. Without items there is nothing to join, and an empty structure or list is
// pushed, depending on whether a name was given. The lambda copies the vector but only the pointer
// `name`, which must outlive the Maker; string literals do.
Maker ListOf(std::vector<Maker> items, const char* name = nullptr) {
  return [=](ZIAContext* ctx) {
    if (int code = PushAll(ctx, items)) return code;
    if (items.empty()) return name ? ZIA_PushEmptyStruct(ctx) : ZIA_PushEmptyList(ctx);
    return ZIA_MakeList(ctx, int64_t(items.size()), false, name, name ? -1 : 0);
  };
}
Maker CellArray(Dims dims) {
  return [=](ZIAContext* ctx) { return ZIA_PushNewCellArray(ctx, int64_t(dims.size()), dims.data()); };
}

class EndValueTest : public ::testing::Test {
 protected:
  EndValueTest() : ctx(engine_.ctx()) { ZIA_CreateBaseWorkspace(ctx); }

  // Stores the value in a heap block and pushes a reference to the element at word `position` of it.
  // The value itself, or a reference to a stored copy of it.
  void PushValueOrRef(const Maker& m, bool stored) {
    if (stored)
      PushRef(m);
    else
      ASSERT_EQ(m(ctx), 0);
  }
  // Builds the value on the stack, copies it to a heap block and removes the original before
  // reserving the reference, so that the reference alone remains, at depth 0. It holds the block
  // in `root` and a word offset in `position`, where 0 means the whole value.
  void PushRef(const Maker& m, int64_t position = 0) {
    ASSERT_EQ(m(ctx), 0);
    int64_t root = 0;
    ASSERT_EQ(ZIAStoreValueBlock(ctx, ZIADescAt(ctx, 0), ZIAPayloadAt(ctx, 0), &root), 0);
    ZIA_RemoveObjects(ctx, 0, 1);
    int64_t* payload = nullptr;
    ASSERT_EQ(ZIAReserveObject(ctx, ZIA_KIND_VARREF, ZIA_VARREF_WORDS, 0, &payload), 0);
    const ZIAVarRef ref{0, ZIA_REF_KIND_VAR, 0, root, position, 0, 0};
    std::memcpy(payload, &ref, sizeof ref);
  }
  // end (flag 0) or beginning (1) of the object at depth; the pushed real is removed. NaN on an error.
  double End(int64_t depth, int64_t position, int64_t count, int64_t flag = 0) {
    const int64_t descUsed = ctx->descUsed;
    const int code = MS_objlastindex(ctx, depth, position, count, flag);
    EXPECT_EQ(code, 0);
    // A failed call pushed no result, so there is nothing to remove. NaN equals no expected
    // number, so the caller's comparison fails as well.
    if (code) return NAN;
    EXPECT_EQ(ctx->descUsed, descUsed + ZIA_DESC_WORDS) << "the object stays";
    const Num n = ReadNum(ctx, 0);
    ZIA_RemoveObjects(ctx, 0, 1);
    return n.re.size() == 1 ? n.re[0] : NAN;
  }
  // Flag 0 asks for column numbers, 1 for row numbers, of the object at depth 0. With a count of 1
  // the result has the object's whole shape, with 2 it is a single row.
  Num RowCol(int64_t count, int64_t flag) {
    EXPECT_EQ(MS_matrixrowcol(ctx, 0, 0, count, flag), 0);
    const Num n = ReadNum(ctx, 0);
    ZIA_RemoveObjects(ctx, 0, 1);
    return n;
  }

  // Must stay declared before ctx, because members are initialized in this order and ctx is taken
  // from the engine.
  ZIATestEngine engine_;
  ZIAContext* ctx;
};

struct EndCase {
  const char* name;
  Maker object;
  bool stored;
  // Positions count from 1: position 2 of count 2 means the columns in a two-part index.
  int64_t position, count;
  double end;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
class EndTable : public EndValueTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTable, SizesThePosition) {
  const EndCase& c = GetParam();
  PushValueOrRef(c.object, c.stored);
  EXPECT_EQ(End(0, c.position, c.count), c.end);
  EXPECT_EQ(End(0, c.position, c.count, 1), 1) << "beginning";
}

const Maker kMat23 = Mat(2, 3, {1, 2, 3, 4, 5, 6});
const Maker kArr234 = DoubleND({2, 3, 4}, Doubles(24, 0.5));
const Maker kList4 = ListOf({R(1), R(2), Str("x"), R(4)});

// The last position takes in all dimensions that are left: for 2 x 3 x 4, position 2 of 2 gives 3
// * 4 = 12 and position 1 of 1 gives 24. A position past the last dimension gives 1. Lists count
// as one row of elements, while a structure has end 1 however many fields it holds.
INSTANTIATE_TEST_SUITE_P(
    EndValues, EndTable,
    ::testing::Values(
        EndCase{"MatrixLinear", kMat23, false, 1, 1, 6}, EndCase{"MatrixRows", kMat23, false, 1, 2, 2},
        EndCase{"MatrixCols", kMat23, false, 2, 2, 3}, EndCase{"MatrixThirdOfThree", kMat23, false, 3, 3, 1},
        EndCase{"MatrixColsOfThree", kMat23, false, 2, 3, 3},
        EndCase{"PagesFoldIntoTheLastPosition", kArr234, false, 2, 2, 12},
        EndCase{"ArrayLinear", kArr234, false, 1, 1, 24}, EndCase{"ArrayPages", kArr234, false, 3, 3, 4},
        EndCase{"Empty", Empty(), false, 1, 1, 0}, EndCase{"Text", Str("hello"), false, 1, 1, 5},
        EndCase{"Int8Column", Int(1, false, {3, 1}, {1, 2, 3}), false, 1, 2, 3},
        EndCase{"List", kList4, false, 1, 1, 4}, EndCase{"EmptyList", ListOf({}), false, 1, 1, 0},
        EndCase{"Structure", ListOf({R(1), R(2)}, "a"), false, 1, 1, 1},
        EndCase{"StoredMatrix", kMat23, true, 1, 1, 6}, EndCase{"StoredMatrixCols", kMat23, true, 2, 2, 3},
        EndCase{"StoredArray", kArr234, true, 2, 2, 12}, EndCase{"StoredText", Str("hello"), true, 1, 1, 5},
        EndCase{"StoredList", kList4, true, 1, 1, 4}, EndCase{"StoredListRows", kList4, true, 1, 2, 1},
        EndCase{"StoredEmptyList", ListOf({}), true, 1, 1, 0},
        EndCase{"StoredStructure", ListOf({R(1)}, "a"), true, 1, 2, 1},
        EndCase{"StoredCellArray", CellArray({2, 3}), true, 1, 1, 6},
        EndCase{"StoredCellArrayRows", CellArray({2, 3}), true, 1, 2, 2}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST_F(EndValueTest, TheObjectLiesBelowTheIndexValues) {
  ASSERT_EQ(PushAll(ctx, {kMat23, R(1), Str("ab")}), 0);
  // The last object pushed has depth 0, so the matrix lies at depth 2 and the scalar at depth 1.
  EXPECT_EQ(End(2, 2, 2), 3);
  EXPECT_EQ(End(1, 1, 1), 1);
}

TEST_F(EndValueTest, AnElementInsideAStoredValue) {
  // The list's first element header is word 4 of the block; the second follows the 6 data words.
  PushRef(ListOf({kMat23, Str("abcd")}), 4);
  EXPECT_EQ(End(0, 1, 1), 6);
  ZIA_RemoveObjects(ctx, 0, 1);
  // Word 14: the first element starts at word 4 and takes 4 header words and 2 * 3 = 6 data words.
  PushRef(ListOf({kMat23, Str("abcd")}), 4 + 4 + 6);
  EXPECT_EQ(End(0, 2, 2), 4);
}

struct FailCase {
  const char* name;
  Maker object;
  bool stored;
  int code;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
class EndFailures : public EndValueTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(EndFailures, ReportAndPushNothing) {
  const FailCase& c = GetParam();
  PushValueOrRef(c.object, c.stored);
  // Both stack tops are compared after each call, since an error may leave no half-built result
  // behind.
  const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed;
  for (int64_t flag : {0, 1}) {
    EXPECT_EQ(MS_objlastindex(ctx, 0, 1, 1, flag), c.code) << "flag " << flag;
    EXPECT_EQ(ctx->descUsed, descUsed);
    EXPECT_EQ(ctx->dataUsed, dataUsed);
  }
}

// A cell array whose size vector has lost its int64 element type.
Maker BrokenCellArray() {
  return [](ZIAContext* ctx) {
    if (int code = ZIA_PushNewCellArray(ctx, 2, std::vector<int64_t>{2, 3}.data())) return code;
    // Changed after the push, so that the array is built normally and PushRef then copies the
    // damaged size vector into the heap block.
    ZIAPayloadAt(ctx, 0)[ZIA_ELEMENT_HEADER_WORDS] = ZIA_ELEM_DOUBLE;
    return 0;
  };
}

// The code depends on where the value lies: a function reference on the stack is a wrong type, but
// a stored one is a wrong variable type. The object gives the latter in both places.
INSTANTIATE_TEST_SUITE_P(
    EndValues, EndFailures,
    ::testing::Values(FailCase{"FunctionReference", Binary(ZIA_TAG_FUNCTION_REF, 8), false, ZIA_ERR_WRONG_TYPE},
                      FailCase{"Object", Coll(ZIA_COLL_FIRST_BUILTIN_CLASS), false, ZIA_ERR_WRONG_VAR_TYPE},
                      FailCase{"StoredFunctionReference", Binary(ZIA_TAG_FUNCTION_REF, 8), true,
                               ZIA_ERR_WRONG_VAR_TYPE},
                      FailCase{"StoredObject", Coll(ZIA_COLL_FIRST_BUILTIN_CLASS), true, ZIA_ERR_WRONG_VAR_TYPE},
                      FailCase{"StoredBrokenSizeVector", BrokenCellArray(), true, ZIA_ERR_ILLEGAL}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

TEST_F(EndValueTest, RowAndColumnNumbers) {
  ASSERT_EQ(kMat23(ctx), 0);
  EXPECT_EQ(RowCol(1, 0), PlainNum({2, 3}, {1, 2, 3, 1, 2, 3})) << "matrixcol alone";
  EXPECT_EQ(RowCol(1, 1), PlainNum({2, 3}, {1, 1, 1, 2, 2, 2})) << "matrixrow alone";
  EXPECT_EQ(RowCol(2, 0), PlainNum({1, 3}, {1, 2, 3})) << "matrixcol among two positions";
  EXPECT_EQ(RowCol(2, 1), PlainNum({1, 2}, {1, 2}));
  ZIA_RemoveObjects(ctx, 0, 1);

  ASSERT_EQ(DoubleND({2, 2, 2}, Doubles(8, 0))(ctx), 0);
  // Row numbers start again on each page, so the two 2 x 2 pages both read 1 1 2 2.
  EXPECT_EQ(RowCol(1, 1), TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {2, 2, 2}, {1, 1, 2, 2, 1, 1, 2, 2}));
  ZIA_RemoveObjects(ctx, 0, 1);

  PushRef(CellArray({2, 3}));
  EXPECT_EQ(RowCol(1, 0), PlainNum({2, 3}, {1, 2, 3, 1, 2, 3})) << "a stored cell array";
  ZIA_RemoveObjects(ctx, 0, 1);
  // End accepts these stored values, but row and column numbers are refused for them.
  for (const Maker& m : {kList4, ListOf({R(1)}, "a")}) {
    PushRef(m);
    EXPECT_EQ(MS_matrixrowcol(ctx, 0, 0, 1, 1), ZIA_ERR_WRONG_VAR_TYPE) << "stored lists and structures";
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(EndValueTest, NoRoomChangesNothing) {
  // The 2 x 3 result needs six data words and five are free, so the call must fail by a single
  // word.
  ASSERT_EQ(PushWithFreeWords(ctx, {kMat23}, 5), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_matrixrowcol(ctx, 0, 0, 1, 0), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

}  // namespace
