// Element assignment and deletion by index on numeric, char and logical arrays.
#include <gtest/gtest.h>
#include <cmath>
#include <optional>
#include "engine/zia_setindex.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

using namespace zia_test;

namespace {

constexpr int64_t kEngineBytes = 1 << 17;
constexpr double kNaN = NAN;

Maker I64(Ints values) { return Int(8, false, {1, int64_t(values.size())}, values); }
Maker Row(Doubles xs) { return Mat(1, int64_t(xs.size()), xs); }
Maker Mask(Ints bits) { return Logical({1, int64_t(bits.size())}, bits); }
Doubles Iota(int64_t n) {
  Doubles v;
  for (int64_t i = 1; i <= n; ++i) v.push_back(double(i));
  return v;
}

// A target array pushed as a value; its element pointers are what the assignment instruction would take
// from the stored variable.
struct Target {
  // The defaults describe an absent variable: the cases without a target pass these null planes
  // and zero dimensions on unchanged.
  void* re = nullptr;
  void* im = nullptr;
  int64_t nDims = 0;
  int64_t dims[16] = {};
  int64_t kind = 0;
  bool isUnsigned = false, isChar = false, isLogical = false;
};

// Tries the double, single and integer getters in turn and takes the first that returns 0. Depth
// counts down from the top of the stack, which is 0. The pointers lead into the stack value
// itself, so a write through them shows when that value is read again.
Target ReadTarget(ZIAContext* ctx, int64_t depth) {
  Target t;
  double *dr = nullptr, *di = nullptr;
  float *sr = nullptr, *si = nullptr;
  // Char and logical arrays also come through the integer getter, so the tag is what tells them
  // from plain uint16 and uint8 arrays.
  const int64_t tag = ZIAObjKindWord(ZIADescAt(ctx, depth));
  if (ZIA_GetDoubleArray(ctx, depth, &t.nDims, t.dims, nullptr, &dr, &di) == 0) {
    t.re = dr, t.im = di, t.kind = ZIA_INDEX_DOUBLE;
  } else if (ZIA_GetSingleArray(ctx, depth, &t.nDims, t.dims, nullptr, &sr, &si) == 0) {
    t.re = sr, t.im = si, t.kind = ZIA_INDEX_SINGLE;
  } else {
    EXPECT_EQ(ZIA_GetIntArray(ctx, depth, &t.nDims, t.dims, nullptr, &t.kind, &t.isUnsigned, &t.re), 0);
    t.isChar = tag == ZIA_TAG_CHAR_ARRAY;
    t.isLogical = tag == ZIA_TAG_LOGICAL_ARRAY;
  }
  return t;
}

// Stack of an assignment: [target], right-hand side, a stand-in for the designating reference, indices.
int PushAssignment(ZIAContext* ctx, const std::optional<Maker>& target, const Maker& rhs,
                   const std::vector<Maker>& indices, int64_t k, uint32_t colons) {
  // Returns the first nonzero code. With m index values, the indices end at depths 0 to m - 1, the
  // null at m, the right-hand side at m + 1 and the target at m + 2, where the tests look for it.
  if (target)
    if (int code = (*target)(ctx)) return code;
  if (int code = rhs(ctx)) return code;
  if (int code = ZIA_PushNull(ctx)) return code;
  if (int code = PushAll(ctx, indices)) return code;
  return ZIAConvertIndicesToInt(ctx, k, colons, nullptr, false);
}

struct SetCase {
  // Also names the gtest instance, so it must be unique in the suite and hold just letters, digits
  // and underscores.
  const char* name;
  std::optional<Maker> target;
  Maker rhs;
  std::vector<Maker> indices;
  int64_t k;
  // Bit i set means subscript i + 1 is a colon, which has no entry in indices. With k = 2, colons
  // = 1 and index 4 mean x(:, 4), while colons = 2 and index 2 mean x(2, :).
  uint32_t colons;
  int code;
  // True for any rebuilt array, even one of the same size: ComplexIntoRealRebuilds stays 1x2 but
  // gains an imaginary plane.
  bool grown;
  Num expected;
};

class SetIndexed : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetIndexed, WritesOrRebuilds) {
  const SetCase& c = GetParam();
  ZIATestEngine engine(kEngineBytes);
  ZIAContext* ctx = engine.ctx();
  ASSERT_EQ(PushAssignment(ctx, c.target, c.rhs, c.indices, c.k, c.colons), 0);
  const int64_t m = ZIANonColonCount(c.k, c.colons);
  Target t;
  if (c.target) t = ReadTarget(ctx, m + 2);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  // Starts at 9, neither 0 nor 1, so a successful call that leaves the flag unset fails the check
  // below.
  uint8_t grown = 9;
  const int code = ZIASetIndexedVar(ctx, t.re, t.im, t.nDims, t.dims, t.kind, t.isUnsigned, t.isChar, t.isLogical,
                                    c.k, c.colons, &grown);
  ASSERT_EQ(code, c.code);
  if (code) {
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    return;
  }
  EXPECT_EQ(grown, c.grown ? 1 : 0);
  // In place only the target remains; a rebuilt array lies on the inputs.
  const int64_t m2 = c.grown ? m + 3 : 0;
  // NewColumnGrows has m = 1: the target, then right-hand side, null, one index and the new array
  // make 1 + 4 = 5 entries. An in-place write pops everything above the target and leaves 1.
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS * ((c.target ? 1 : 0) + m2));
  EXPECT_EQ(ReadNum(ctx, 0), c.expected);
}

// Rows are stored one after another, with the column index running fastest: 1 2 3 is the first
// row. The expected lists use the same layout, with pages outermost.
const Doubles k2x3 = {1, 2, 3, 4, 5, 6};

// In LargestIndexDecides the indices 7 and 6 stretch 1x3 to 1x7, the values 1 and 2 land at places
// 7 and 6, and the gap is zero. A linear index can stretch a row or a column, but index 5 in a 2x2
// matrix is a range error. Integer and char targets wrap: 300 - 256 = 44 in int8, and 65 + 65536
// becomes 65, 'A'. Logical targets test for nonzero instead, so 256, whose low byte is 0, still
// stores 1, and so does NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetIndexed,
    ::testing::Values(
        SetCase{"RowOfMatrixInPlace", Mat(2, 3, Doubles(6, 0)), R(7), {R(2)}, 2, 2, 0, false,
                PlainNum({2, 3}, {0, 0, 0, 7, 7, 7})},
        SetCase{"NewColumnGrows", Mat(2, 3, k2x3), Mat(2, 1, {8, 9}), {R(4)}, 2, 1, 0, true,
                PlainNum({2, 4}, {1, 2, 3, 8, 4, 5, 6, 9})},
        SetCase{"BothDimensionsGrow", Mat(2, 3, k2x3), R(1), {R(3), R(5)}, 2, 0, 0, true,
                PlainNum({3, 5}, {1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 1})},
        SetCase{"LinearGrowsRow", Row({1, 2, 3}), R(1), {R(5)}, 1, 0, 0, true, PlainNum({1, 5}, {1, 2, 3, 0, 1})},
        SetCase{"LinearGrowsColumn", Mat(3, 1, {1, 2, 3}), R(1), {R(5)}, 1, 0, 0, true,
                PlainNum({5, 1}, {1, 2, 3, 0, 1})},
        SetCase{"LinearBeyondMatrix", Mat(2, 2, {1, 2, 3, 4}), R(1), {R(5)}, 1, 0, ZIA_ERR_INDEX_RANGE, false, {}},
        SetCase{"LargestIndexDecides", Row({1, 2, 3}), Row({1, 2}), {Row({7, 6})}, 1, 0, 0, true,
                PlainNum({1, 7}, {1, 2, 3, 0, 0, 2, 1})},
        SetCase{"ColonFillsInStorageOrder", Mat(2, 3, Doubles(6, 0)), Row(Iota(6)), {}, 1, 1, 0, false,
                PlainNum({2, 3}, k2x3)},
        SetCase{"TwoColonsTakeTheElementsInOrder", Mat(2, 3, Doubles(6, 0)), Row(Iota(6)), {}, 2, 3, 0, false,
                PlainNum({2, 3}, k2x3)},
        SetCase{"MaskOnColumns", Mat(2, 3, Doubles(6, 1)), R(0), {Mask({0, 1, 1})}, 2, 1, 0, false,
                PlainNum({2, 3}, {1, 0, 0, 1, 0, 0})},
        SetCase{"LinearMaskTakesElementsInTurn", Row({1, 2, 3, 4}), Row({9, 8}), {Mask({1, 0, 1, 0})}, 1, 0, 0, false,
                PlainNum({1, 4}, {9, 2, 8, 4})},
        SetCase{"RepeatedIndexLastWriteWins", Row({0, 0, 0}), Row({1, 2}), {Row({2, 2})}, 1, 0, 0, false,
                PlainNum({1, 3}, {0, 2, 0})},
        SetCase{"WrongCount", Mat(2, 2, Doubles(4, 0)), Row({1, 2}), {}, 2, 3, ZIA_ERR_INCOMP_ASGN_SIZE, false, {}},
        SetCase{"ZeroIndex", Row({1, 2}), R(1), {R(0)}, 1, 0, ZIA_ERR_INDEX_RANGE, false, {}},
        SetCase{"NotNumeric", Row({1, 2}), Coll(ZIA_COLL_LIST), {R(1)}, 1, 0, ZIA_ERR_WRONG_TYPE, false, {}},
        SetCase{"PageGrows", Mat(2, 2, {1, 2, 3, 4}), R(9), {R(1), R(1), R(2)}, 3, 0, 0, true,
                TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {2, 2, 2}, {1, 2, 3, 4, 9, 0, 0, 0})},
        SetCase{"TrailingOneDoesNotGrow", Mat(2, 2, {1, 2, 3, 4}), R(7), {R(1), R(2), R(1)}, 3, 0, 0, false,
                PlainNum({2, 2}, {1, 7, 3, 4})},
        // Classes.
        SetCase{"Int8Wraps", Int(1, false, {1, 3}, {1, 2, 3}), R(300), {R(2)}, 1, 0, 0, false,
                IntNum(ZIA_ELEM_INT8, {1, 3}, {1, 44, 3})},
        SetCase{"Uint8WrapsNegative", Int(1, true, {1, 2}, {1, 2}), R(-1), {R(1)}, 1, 0, 0, false,
                IntNum(ZIA_ELEM_UINT8, {1, 2}, {255, 2})},
        SetCase{"ComplexIntoRealRebuilds", Row({1, 2}), C(0, 1), {R(2)}, 1, 0, 0, true,
                PlainNum({1, 2}, {1, 0}, {0, 1})},
        SetCase{"RealIntoComplexClearsImaginary", Mat(1, 2, {1, 3}, {2, 4}), R(5), {R(1)}, 1, 0, 0, false,
                PlainNum({1, 2}, {5, 3}, {0, 4})},
        SetCase{"LogicalTakesTruth", Logical({1, 5}, {0, 0, 0, 0, 1}), Row({2, 256, kNaN, 0}), {Row({1, 2, 3, 4})}, 1,
                0, 0, false, IntNum(ZIA_ELEM_UINT8, {1, 5}, {1, 1, 1, 0, 1}, ZIA_TAG_LOGICAL_ARRAY)},
        SetCase{"LogicalFromSingle", Logical({1, 2}, {0, 0}), Single({1, 1}, {0.5f}), {R(2)}, 1, 0, 0, false,
                IntNum(ZIA_ELEM_UINT8, {1, 2}, {0, 1}, ZIA_TAG_LOGICAL_ARRAY)},
        SetCase{"LogicalGrowsAsLogical", Logical({1, 1}, {1}), R(3), {R(3)}, 1, 0, 0, true,
                IntNum(ZIA_ELEM_UINT8, {1, 3}, {1, 0, 1}, ZIA_TAG_LOGICAL_ARRAY)},
        SetCase{"CharWraps", Str("abc"), R(65 + 65536), {R(2)}, 1, 0, 0, false,
                IntNum(ZIA_ELEM_UINT16, {1, 3}, {'a', 'A', 'c'}, ZIA_TAG_CHAR_ARRAY)},
        SetCase{"CharGrowsAsChar", Str("ab"), Str("z"), {R(4)}, 1, 0, 0, true,
                IntNum(ZIA_ELEM_UINT16, {1, 4}, {'a', 'b', 0, 'z'}, ZIA_TAG_CHAR_ARRAY)},
        SetCase{"SingleTakesDouble", Single({1, 2}, {1, 2}), R(2.5), {R(3)}, 1, 0, 0, true,
                TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, {1, 3}, {1, 2, 2.5})},
        SetCase{"DoubleTakesInt", Row({1, 2}), Int(2, false, {1, 1}, {-7}), {R(1)}, 1, 0, 0, false,
                PlainNum({1, 2}, {-7, 2})},
        // No target: the right-hand side's class.
        SetCase{"NewRow", std::nullopt, R(5), {R(3)}, 1, 0, 0, true, PlainNum({1, 3}, {0, 0, 5})},
        SetCase{"NewMatrixRow", std::nullopt, Row({1, 2, 3}), {R(2)}, 2, 2, 0, true,
                PlainNum({2, 3}, {0, 0, 0, 1, 2, 3})},
        SetCase{"NewInt8", std::nullopt, Int(1, false, {1, 1}, {7}), {R(2)}, 1, 0, 0, true,
                IntNum(ZIA_ELEM_INT8, {1, 2}, {0, 7})},
        SetCase{"NewChar", std::nullopt, Str("b"), {R(2)}, 1, 0, 0, true,
                IntNum(ZIA_ELEM_UINT16, {1, 2}, {0, 'b'}, ZIA_TAG_CHAR_ARRAY)},
        SetCase{"ColonOverNothingTakesShape", Empty(), Row({1, 2, 3}), {}, 1, 1, 0, true,
                PlainNum({1, 3}, {1, 2, 3})}),
    [](const auto& info) { return std::string(info.param.name); });

// A rebuild that lacks room fails before the right-hand side is converted.
TEST(SetIndexedRoom, RebuildWithoutRoomChangesNothing) {
  ZIATestEngine engine(kEngineBytes);
  ZIAContext* ctx = engine.ctx();
  ASSERT_EQ(Row({1, 2, 3})(ctx), 0);
  // The int8 right-hand side becomes a 1-word double first; the 1x5 result needs 5 words more.
  for (int64_t free : {int64_t(2), int64_t(7)}) {
    SCOPED_TRACE(free);
    // Seven free words exceed the 1 + 5 = 6 words of data and must still fail, so counting data
    // alone does not tell whether a rebuild fits.
    ASSERT_EQ(PushWithFreeWords(ctx, {Int(1, false, {1, 1}, {7}), Null(), I64({5})}, free), 0);
    ASSERT_EQ(ZIAConvertIndicesToInt(ctx, 1, 0, nullptr, false), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    // Four values lie above the target here, one more than the three listed makers, so the depth
    // is 4 and not m + 2 = 3. The same four are removed after each pass, which keeps the target
    // for the next.
    Target t = ReadTarget(ctx, 4);
    uint8_t grown = 0;
    EXPECT_EQ(ZIASetIndexedVar(ctx, t.re, t.im, t.nDims, t.dims, t.kind, false, false, false, 1, 0, &grown),
              ZIA_ERR_DATA_OVERFLOW);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    ZIA_RemoveObjects(ctx, 0, 4);
  }
}

// --- Deletion ---------------------------------------------------------------------------------------------

struct DelCase {
  const char* name;
  Maker target;  // a double array
  std::vector<Maker> indices;
  int64_t k;
  uint32_t colons;
  int code;
  // False with code 0 marks an accepted deletion that has nothing to remove, such as an empty
  // index or a mask of zeros.
  bool deletes;
  Dims dims;        // afterwards
  Doubles kept;     // the elements left after compaction
  // Treats the array as outer blocks of length slices with inner elements each, from which count
  // distinct slices go. Column 2 of a 2x3 array gives outer 2, count 1, length 3, inner 1, so 2 *
  // (3 - 1) * 1 = 4 elements stay. Not compared when the call fails, changes nothing or removes
  // everything.
  ZIADeletion record;
};

class DelIndexed : public ::testing::TestWithParam<DelCase> {};

// Deletion takes two calls: ZIADelIndexedVar updates the dimensions and yields a record with
// positions or a mask, then ZIACompactDeleted uses these to move the elements, here in a copy.
TEST_P(DelIndexed, DescribesAndCompacts) {
  const DelCase& c = GetParam();
  ZIATestEngine engine(kEngineBytes);
  ZIAContext* ctx = engine.ctx();
  ASSERT_EQ(PushAssignment(ctx, c.target, Empty(), c.indices, c.k, c.colons), 0);
  const int64_t m = ZIANonColonCount(c.k, c.colons);
  Target t = ReadTarget(ctx, m + 2);
  const Num old = ReadNum(ctx, m + 2);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  ZIADeletion rec{-1, -1, -1, -1};
  const int64_t* positions = nullptr;
  const uint8_t* mask = nullptr;
  const int code = ZIADelIndexedVar(ctx, &t.nDims, t.dims, c.k, c.colons, &rec, &positions, &mask);
  ASSERT_EQ(code, c.code);
  if (code || !c.deletes) {
    EXPECT_EQ(positions, nullptr);
    EXPECT_EQ(mask, nullptr);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    return;
  }
  // The designating value stays on top of the target.
  ASSERT_EQ(ctx->descUsed, 2 * ZIA_DESC_WORDS);
  EXPECT_TRUE(ZIA_IsNull(ctx, 0));
  // The call has rewritten t.dims. Removing one page of a 2x2x2 array leaves 2x2, because a
  // trailing dimension of one is dropped.
  EXPECT_EQ(Dims(t.dims, t.dims + t.nDims), c.dims);
  if (ZIADeletionRemovesAll(&rec, positions)) {
    EXPECT_TRUE(c.kept.empty());
    return;
  }
  ASSERT_TRUE(positions || mask);
  EXPECT_EQ(rec.outer, c.record.outer);
  EXPECT_EQ(rec.count, c.record.count);
  EXPECT_EQ(rec.length, c.record.length);
  EXPECT_EQ(rec.inner, c.record.inner);
  Doubles data = old.re;
  // Kept elements are packed at the front and their number is returned, so the vector is cut to
  // that length before the comparison.
  const int64_t left = ZIACompactDeleted(data.data(), 8, 1, rec, positions, mask);
  data.resize(size_t(left));
  EXPECT_EQ(data, c.kept);
}

// UnsortedRepeatedColumns asks for columns 3, 1 and 3: two distinct slices, so count is 2 and the
// column holding 2 and 5 stays. In RowOfPages the final colon spans both columns and pages without
// merging them, which leaves 1x2x2. Two subscripts that are both values fail, unless one is empty,
// as in EmptyIndexChangesNothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelIndexed,
    ::testing::Values(
        DelCase{"FromRow", Row({1, 2, 3}), {R(2)}, 1, 0, 0, true, {1, 2}, {1, 3}, {1, 1, 3, 1}},
        DelCase{"FromColumn", Mat(3, 1, {1, 2, 3}), {R(2)}, 1, 0, 0, true, {2, 1}, {1, 3}, {1, 1, 3, 1}},
        DelCase{"LinearFromMatrixLeavesRow", Mat(2, 2, {1, 2, 3, 4}), {R(2)}, 1, 0, 0, true, {1, 3}, {1, 3, 4},
                {1, 1, 4, 1}},
        DelCase{"Column", Mat(2, 3, k2x3), {R(2)}, 2, 1, 0, true, {2, 2}, {1, 3, 4, 6}, {2, 1, 3, 1}},
        DelCase{"Row", Mat(2, 3, k2x3), {R(1)}, 2, 2, 0, true, {1, 3}, {4, 5, 6}, {1, 1, 2, 3}},
        DelCase{"UnsortedRepeatedColumns", Mat(2, 3, k2x3), {Row({3, 1, 3})}, 2, 1, 0, true, {2, 1}, {2, 5},
                {2, 2, 3, 1}},
        DelCase{"EveryColumnLeavesEmpty", Mat(2, 3, k2x3), {Row({1, 2, 3})}, 2, 1, 0, true, {0, 0}, {},
                {2, 3, 3, 1}},
        DelCase{"ByMask", Row({1, 2, 3}), {Mask({1, 0, 1})}, 1, 0, 0, true, {1, 1}, {2}, {1, 2, 3, 1}},
        DelCase{"Page", DoubleND({2, 2, 2}, Iota(8)), {R(1)}, 3, 3, 0, true, {2, 2}, {5, 6, 7, 8}, {1, 1, 2, 4}},
        DelCase{"RowOfPages", DoubleND({2, 2, 2}, Iota(8)), {R(2)}, 2, 2, 0, true, {1, 2, 2}, {1, 2, 5, 6},
                {2, 1, 2, 2}},
        DelCase{"EverythingByColon", Mat(2, 3, k2x3), {}, 1, 1, 0, true, {0, 0}, {}, {}},
        DelCase{"ColonOverEmpty", Mat(0, 0, {}), {R(2)}, 2, 1, 0, true, {0, 0}, {}, {}},
        DelCase{"EmptyIndexChangesNothing", Mat(2, 3, k2x3), {Mat(0, 0, {}), R(2)}, 2, 0, 0, false, {}, {}, {}},
        DelCase{"EmptyMaskChangesNothing", Row({1, 2}), {Mask({0, 0})}, 1, 0, 0, false, {}, {}, {}},
        DelCase{"TwoIndices", Mat(2, 3, k2x3), {R(1), R(2)}, 2, 0, ZIA_ERR_DEL_MULTIPLE_DIM, false, {}, {}, {}},
        DelCase{"BeyondTheEnd", Row({1, 2, 3}), {R(5)}, 1, 0, ZIA_ERR_INDEX_RANGE, false, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The right-hand side is a single zero. Having an element is what counts, not its value, so the
// call returns 0 and pops nothing.
TEST(DelIndexedOther, RightHandSideWithElementsIsNoDeletion) {
  ZIATestEngine engine(kEngineBytes);
  ZIAContext* ctx = engine.ctx();
  ASSERT_EQ(PushAssignment(ctx, Row({1, 2}), R(0), {R(1)}, 1, 0), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  Target t = ReadTarget(ctx, 3);
  ZIADeletion rec;
  const int64_t* positions = nullptr;
  const uint8_t* mask = nullptr;
  EXPECT_EQ(ZIADelIndexedVar(ctx, &t.nDims, t.dims, 1, 0, &rec, &positions, &mask), 0);
  EXPECT_EQ(positions, nullptr);
  EXPECT_EQ(mask, nullptr);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

TEST(DelIndexedOther, NoTarget) {
  ZIATestEngine engine(kEngineBytes);
  ZIAContext* ctx = engine.ctx();
  ZIADeletion rec;
  const int64_t* positions = nullptr;
  const uint8_t* mask = nullptr;
  // x(:, 2) = [] deletes nothing from nothing; x(2) = [] is out of range.
  ASSERT_EQ(PushAssignment(ctx, std::nullopt, Empty(), {R(2)}, 2, 1), 0);
  // Without a variable both dimension pointers are null. The one entry left is the null value,
  // removed next so that the second assignment starts on an empty stack.
  EXPECT_EQ(ZIADelIndexedVar(ctx, nullptr, nullptr, 2, 1, &rec, &positions, &mask), 0);
  EXPECT_TRUE(ZIADeletionRemovesAll(&rec, positions));
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(PushAssignment(ctx, std::nullopt, Empty(), {R(2)}, 1, 0), 0);
  EXPECT_EQ(ZIADelIndexedVar(ctx, nullptr, nullptr, 1, 0, &rec, &positions, &mask), ZIA_ERR_INDEX_RANGE);
}

// Complex data and narrow integers compact plane by plane.
TEST(CompactDeleted, PlanesAndWidths) {
  const ZIADeletion rec{2, 1, 3, 1};  // the middle column of two rows
  const int64_t positions[] = {1};
  // Six real parts, then six imaginary parts. Each plane keeps 4, and the second moves down to
  // offset 4, directly behind the first. The return value counts one plane, so 8 numbers are
  // compared.
  double planar[] = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60};
  EXPECT_EQ(ZIACompactDeleted(planar, 8, 2, rec, positions, nullptr), 4);
  EXPECT_EQ(Doubles(planar, planar + 8), (Doubles{1, 3, 4, 6, 10, 30, 40, 60}));
  int16_t narrow[] = {1, 2, 3, 4, 5, 6};
  // One byte for each position along the dimension, nonzero to drop it. Here the first column
  // goes, which removes 1 and 4.
  const uint8_t mask[] = {1, 0, 0};
  EXPECT_EQ(ZIACompactDeleted(narrow, 2, 1, rec, nullptr, mask), 4);
  EXPECT_EQ(std::vector<int16_t>(narrow, narrow + 4), (std::vector<int16_t>{2, 3, 5, 6}));
}

}  // namespace
