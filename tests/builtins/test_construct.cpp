// Arrays from size arguments, special values, eps, integer literals and the size queries.
#include <cfloat>
#include <cmath>
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// The expected NaNs below go through EXPECT_EQ on Num, so its comparison has to take NaN as equal
// to NaN; with the plain double rule the nan(2) row could not pass.
const double kNaN = std::nan("");
const double kInf = INFINITY;

// One call and its outcome. The selector goes to MS_constarray in one test and to MS_infnan in
// another, so a letter has meaning just within its own table. The expected value is read when code
// is 0; refused rows leave it as {}.
struct ArrayCase {
  const char* what;
  int selector;
  std::vector<Maker> args;
  int code;
  Num expected;
};

class ConstructTest : public BuiltinTest {};

// A lone size n means n by n, a negative size counts as 0, and a zero among the sizes collapses
// the result to 0x0, as zeros([2 0]) shows, while an empty size argument gives a scalar. A lone
// 2.5 is cut to 2, but 2.5 beside a second size is refused with 102. The class name is
// case-sensitive and has to follow the sizes.
TEST_F(ConstructTest, ZerosOnesEye) {
  // Expected values with this tag are the N-d doubles and the singles; two-dimensional doubles are
  // expected as plain matrices instead, even when they are empty.
  const int64_t T = ZIA_TAG_TYPED_ARRAY;
  // Elements are listed row by row: eye(2,3) is {1, 0, 0, 0, 1, 0}, the rows 1 0 0 and 0 1 0, and
  // eye(3,2) is {1, 0, 0, 1, 0, 0}. A new non-square row has to keep this order.
  const std::vector<ArrayCase> cases = {
      {"zeros(2,3)", 'z', {R(2), R(3)}, 0, PlainNum({2, 3}, Zeros(6))},
      {"zeros(3)", 'z', {R(3)}, 0, PlainNum({3, 3}, Zeros(9))},
      {"zeros([2 3 4])", 'z', {Mat(1, 3, {2, 3, 4})}, 0, TypedNum(T, ZIA_ELEM_DOUBLE, {2, 3, 4}, Zeros(24))},
      {"zeros(0)", 'z', {R(0)}, 0, PlainNum({0, 0}, {})},
      {"zeros(-1)", 'z', {R(-1)}, 0, PlainNum({0, 0}, {})},
      {"zeros([2 0])", 'z', {Mat(1, 2, {2, 0})}, 0, PlainNum({0, 0}, {})},
      {"zeros([])", 'z', {Empty()}, 0, PlainNum({1, 1}, {0})},
      {"zeros('int16')", 'z', {Str("int16")}, 0, IntNum(ZIA_ELEM_INT16, {1, 1}, {0})},
      {"zeros(2.5)", 'z', {R(2.5)}, 0, PlainNum({2, 2}, Zeros(4))},
      {"zeros(2.5,3)", 'z', {R(2.5), R(3)}, 102, {}},
      {"zeros(1073741824)", 'z', {R(1073741824.0)}, 110, {}},
      {"zeros(0,'single')", 'z', {R(0), Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {0, 0}, {})},
      {"ones(2,'int8')", 'o', {R(2), Str("int8")}, 0, IntNum(ZIA_ELEM_INT8, {2, 2}, {1, 1, 1, 1})},
      {"ones(1,2,'single')", 'o', {R(1), R(2), Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 2}, {1, 1})},
      {"ones(2,'Int8')", 'o', {R(2), Str("Int8")}, 109, {}},
      {"ones(2,'char')", 'o', {R(2), Str("char")}, 109, {}},
      {"ones(int8(2))", 'o', {Int(1, false, {1, 1}, {2})}, 47, {}},
      {"ones('int8', 2)", 'o', {Str("int8"), R(2)}, 47, {}},
      {"ones of a key", 'o', {Key()}, 47, {}},
      {"eye(2,3)", 'e', {R(2), R(3)}, 0, PlainNum({2, 3}, {1, 0, 0, 0, 1, 0})},
      {"eye(3,2)", 'e', {R(3), R(2)}, 0, PlainNum({3, 2}, {1, 0, 0, 1, 0, 0})},
      {"eye(2,3,4)", 'e', {R(2), R(3), R(4)}, 21, {}},
      {"eye(3,'uint16')", 'e', {R(3), Str("uint16")}, 0,
       IntNum(ZIA_ELEM_UINT16, {3, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1})},
      {"eye(2,'single')", 'e', {R(2), Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {2, 2}, {1, 0, 0, 1})},
      {"eye(2,'int64')", 'e', {R(2), Str("int64")}, 0, IntNum(ZIA_ELEM_INT64, {2, 2}, {1, 0, 0, 1})},
  };
  for (const ArrayCase& c : cases) {
    // The count covers the class name as well as the sizes: ones(2,'int8') passes 2.
    const int64_t n = int64_t(c.args.size());
    EXPECT_EQ(Run(c.args, [&](ZIAContext* x) { return MS_constarray(x, c.selector, n); }), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), c.expected) << c.what; }
    // The next row starts from a fresh workspace, so neither a result nor the arguments of a
    // refused call can affect it.
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// The rows come from typeTable itself, so a class added there is tested without a change here. The
// width selects the expected form: 0 for a plain double matrix, negative for single, positive for
// an integer class of that many bytes.
TEST_F(ConstructTest, EveryClassOfTheTypeTable) {
  for (const ZIATypeTableRow& row : typeTable) {
    // An ASSERT, since the comparisons below need a result on the stack.
    ASSERT_EQ(Run({R(1), R(2), Str(row.name)}, [](ZIAContext* x) { return MS_constarray(x, 'o', 3); }), 0)
        << row.name;
    const Num n = Top();
    EXPECT_EQ(n.dims, (Dims{1, 2})) << row.name;
    if (row.width == 0) {
      EXPECT_EQ(n, PlainNum({1, 2}, {1, 1})) << row.name;
    } else if (row.width < 0) {
      EXPECT_EQ(n.type, ZIA_ELEM_SINGLE);
    } else {
      // The element code of an integer class is its width in bytes, plus ZIA_ELEM_UNSIGNED for an
      // unsigned one. If the codes were ever renumbered, this sum would have to change with them.
      EXPECT_EQ(n, IntNum(row.width + (row.isUnsigned ? int64_t(ZIA_ELEM_UNSIGNED) : 0), {1, 2}, {1, 1})) << row.name;
    }
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(ConstructTest, TrueFalseAndCell) {
  // Logical values are stored as uint8 elements, so this tag is what tells them from a uint8
  // array.
  const int64_t L = ZIA_TAG_LOGICAL_ARRAY;
  ASSERT_EQ(Run({}, [](ZIAContext* x) { return MS_logicalarray(x, 't', 0); }), 0);
  EXPECT_EQ(Top(), IntNum(ZIA_ELEM_UINT8, {1, 1}, {1}, L));
  ASSERT_EQ(Run({R(2)}, [](ZIAContext* x) { return MS_logicalarray(x, 't', 1); }), 0);
  EXPECT_EQ(Top(), IntNum(ZIA_ELEM_UINT8, {2, 2}, {1, 1, 1, 1}, L));
  ASSERT_EQ(Run({R(1), R(3)}, [](ZIAContext* x) { return MS_logicalarray(x, 'f', 2); }), 0);
  EXPECT_EQ(Top(), IntNum(ZIA_ELEM_UINT8, {1, 3}, {0, 0, 0}, L));
  // Unlike MS_constarray, a string is refused here as a bad argument (47), not as an unknown class
  // name (109).
  EXPECT_EQ(Run({Str("a")}, [](ZIAContext* x) { return MS_logicalarray(x, 't', 1); }), 47);
  ZIA_CreateBaseWorkspace(ctx);

  ASSERT_EQ(Run({R(1), R(2)}, [](ZIAContext* x) { return MS_cell(x, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_CELL_ARRAY);
  EXPECT_EQ(SizeOfTop(), (Dims{1, 2}));
  // Elements count from 1, so 2 is the last of this 1x2 cell array. A cell that has not been
  // assigned holds the 0x0 matrix.
  ASSERT_EQ(ZIA_PushElFromList(ctx, 0, 2), 0);
  EXPECT_EQ(Top(), PlainNum({0, 0}, {}));
  EXPECT_EQ(Run({Int(1, false, {1, 1}, {2})}, [](ZIAContext* x) { return MS_cell(x, 1); }), 47);
}

// The size rules differ from those of MS_constarray: inf(2.5,3) cuts 2.5 to 2 where zeros(2.5,3)
// is refused, and an integer-class size gives 46, not 47. An integer class name is refused with
// 109, as these values are made in double or single, and flintmax takes a class name but no sizes.
TEST_F(ConstructTest, SpecialValues) {
  const int64_t T = ZIA_TAG_TYPED_ARRAY;
  // realmin is the smallest normal number, 2^-1022 or 2^-126 in single, not the smallest
  // subnormal. flintmax is 2^53 or 2^24, the end of the range in which every integer is held
  // exactly.
  const std::vector<ArrayCase> cases = {
      {"inf", 'i', {}, 0, PlainNum({1, 1}, {kInf})},
      {"nan(2)", 'n', {R(2)}, 0, PlainNum({2, 2}, {kNaN, kNaN, kNaN, kNaN})},
      {"inf(2.5,3)", 'i', {R(2.5), R(3)}, 0, PlainNum({2, 3}, Doubles(6, kInf))},
      {"inf(2,0,7)", 'i', {R(2), R(0), R(7)}, 0, PlainNum({0, 0}, {})},
      {"inf(2, [1 2])", 'i', {R(2), Mat(1, 2, {1, 2})}, 105, {}},
      {"inf(0,'single')", 'i', {R(0), Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {0, 0}, {})},
      {"inf(int8(2))", 'i', {Int(1, false, {1, 1}, {2})}, 46, {}},
      {"nan('int8')", 'n', {Str("int8")}, 109, {}},
      {"realmax", 'M', {}, 0, PlainNum({1, 1}, {DBL_MAX})},
      {"realmin", 'm', {}, 0, PlainNum({1, 1}, {0x1p-1022})},
      {"realmax('single')", 'M', {Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 1}, {FLT_MAX})},
      {"realmin('single')", 'm', {Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 1}, {0x1p-126})},
      {"realmin(1,2,'double')", 'm', {R(1), R(2), Str("double")}, 0, PlainNum({1, 2}, {0x1p-1022, 0x1p-1022})},
      {"flintmax", 'f', {}, 0, PlainNum({1, 1}, {0x1p53})},
      {"flintmax('single')", 'f', {Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 1}, {0x1p24})},
      {"flintmax(2)", 'f', {R(2)}, 47, {}},
      {"flintmax('a','b')", 'f', {Str("double"), Str("double")}, 47, {}},
  };
  for (const ArrayCase& c : cases) {
    const int64_t n = int64_t(c.args.size());
    EXPECT_EQ(Run(c.args, [&](ZIAContext* x) { return MS_infnan(x, c.selector, n); }), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), c.expected) << c.what; }
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// The result is the spacing of the floating-point numbers at the argument, in the argument's own
// precision and with its sign, so eps of -1 is negative. Infinities and NaN give NaN.
TEST_F(ConstructTest, Eps) {
  const int64_t T = ZIA_TAG_TYPED_ARRAY;
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int code;
    Num expected;
  };
  // 1000 lies between 2^9 and 2^10, so its spacing is 2^(9-52) = 2^-43; for the single -2 it is
  // 2^(1-23) = 2^-22, negated. Zero and the subnormals give the smallest subnormal, 2^-1074 or
  // 2^-149 in single. A complex argument counts by its real part: 1 + 2i gives 2^-52, where the
  // imaginary part or the modulus would give 2^-51.
  const std::vector<Case> cases = {
      {"eps", {}, 0, PlainNum({1, 1}, {0x1p-52})},
      {"eps of doubles",
       {Mat(1, 6, {1, 1000, 0, -1, kInf, kNaN})},
       0,
       PlainNum({1, 6}, {0x1p-52, 0x1p-43, 0x1p-1074, -0x1p-52, kNaN, kNaN})},
      {"eps of a subnormal", {R(0x1p-1070)}, 0, PlainNum({1, 1}, {0x1p-1074})},
      {"eps of a complex", {C(1, 2)}, 0, PlainNum({1, 1}, {0x1p-52})},
      {"eps of N-d", {DoubleND({1, 1, 2}, {4, 0.5})}, 0, TypedNum(T, ZIA_ELEM_DOUBLE, {1, 1, 2}, {0x1p-50, 0x1p-53})},
      {"eps('double')", {Str("double")}, 0, PlainNum({1, 1}, {0x1p-52})},
      {"eps('single')", {Str("single")}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 1}, {0x1p-23})},
      {"eps of singles",
       {Single({1, 3}, {1, -2, 0})},
       0,
       TypedNum(T, ZIA_ELEM_SINGLE, {1, 3}, {0x1p-23, -0x1p-22, 0x1p-149})},
      {"eps('Single')", {Str("Single")}, 109, {}},
      {"eps of int8", {Int(1, false, {1, 1}, {1})}, 46, {}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.args.size());
    EXPECT_EQ(Run(c.args, [&](ZIAContext* x) { return MS_eps(x, n); }), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), c.expected) << c.what; }
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(ConstructTest, IntegerLiterals) {
  struct Case {
    // In bytes, 1 to 8.
    int64_t width;
    bool isUnsigned;
    int64_t value;
    Num expected;
  };
  // The value is cut to its low bytes and read again in the target class, without saturation:
  // 0x1FF keeps the byte 0xFF, which is -1 as int8 and 255 as uint8, and -1 in four unsigned bytes
  // is 4294967295.
  const std::vector<Case> cases = {
      {1, false, -5, IntNum(ZIA_ELEM_INT8, {1, 1}, {-5})},
      {1, false, 0x1FF, IntNum(ZIA_ELEM_INT8, {1, 1}, {-1})},
      {1, true, 0x1FF, IntNum(ZIA_ELEM_UINT8, {1, 1}, {255})},
      {2, false, -300, IntNum(ZIA_ELEM_INT16, {1, 1}, {-300})},
      {4, true, -1, IntNum(ZIA_ELEM_UINT32, {1, 1}, {4294967295})},
      {8, false, -7, IntNum(ZIA_ELEM_INT64, {1, 1}, {-7})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({}, [&](ZIAContext* x) { return MS_PushInt(x, c.width, c.isUnsigned, c.value); }), 0);
    EXPECT_EQ(Top(), c.expected) << c.width << ' ' << c.value;
  }
}

// A routine that lacks room has to find this out before it alters the stack, so that the caller
// still has its arguments after the error.
TEST_F(ConstructTest, FailuresForLackOfRoomChangeNothing) {
  const std::vector<std::pair<const char*, Routine>> routines = {
      {"zeros", [](ZIAContext* x) { return MS_constarray(x, 'z', 2); }},
      {"eye", [](ZIAContext* x) { return MS_constarray(x, 'e', 2); }},
      {"true", [](ZIAContext* x) { return MS_logicalarray(x, 't', 2); }},
      {"cell", [](ZIAContext* x) { return MS_cell(x, 2); }},
      {"inf", [](ZIAContext* x) { return MS_infnan(x, 'i', 2); }},
  };
  for (const auto& [name, routine] : routines) {
    // 20 by 30 asks for 600 elements, far beyond 10 free words even at the one byte each of the
    // logicals.
    ASSERT_EQ(PushWithFreeWords(ctx, {R(20), R(30)}, 10), 0);
    // Taken after the arguments are pushed, so the comparison below also demands that they are
    // still in place.
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    EXPECT_EQ(routine(ctx), ZIA_ERR_DATA_OVERFLOW) << name;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << name;
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// --- Size queries -------------------------------------------------------------------------------------------

TEST_F(ConstructTest, NdimsNumelLength) {
  struct Case {
    const char* what;
    Maker value;
    double ndims, numel, length;  // -1: refused with 47
  };
  // A list has one dimension, and a struct counts as a single element however many fields it has.
  // For the arrays, numel is the product of the sizes and length the largest of them: 3x7 gives 21
  // and 7.
  const std::vector<Case> cases = {
      {"3x7", Mat(3, 7, Zeros(21)), 2, 21, 7},
      {"empty", Empty(), 2, 0, 0},
      {"2x3x4", DoubleND({2, 3, 4}, Zeros(24)), 3, 24, 4},
      {"char 1x5", Str("hello"), 2, 5, 5},
      {"list of 3", List({R(1), R(2), R(3)}), 1, 3, 3},
      {"empty list", List({}), 1, 0, 0},
      {"struct", Struct({{"a", R(1)}, {"b", R(2)}}), 1, 1, 1},
      {"key", Key(), -1, -1, -1},
      {"null", Null(), -1, -1, -1},
  };
  for (const Case& c : cases) {
    // The sign of ndims stands for the whole row: the three queries accept or refuse the same
    // values.
    const int expectedCode = c.ndims < 0 ? 47 : 0;
    EXPECT_EQ(Run({c.value}, MS_ndims), expectedCode) << c.what;
    if (expectedCode == 0) { EXPECT_EQ(Top(), PlainNum({1, 1}, {c.ndims})) << c.what; }
    // The flag 1 asks for the number of elements, 0 further down for the length.
    EXPECT_EQ(Run({c.value}, [](ZIAContext* x) { return MS_length(x, 1); }), expectedCode) << c.what;
    if (expectedCode == 0) { EXPECT_EQ(Top(), PlainNum({1, 1}, {c.numel})) << c.what; }
    EXPECT_EQ(Run({c.value}, [](ZIAContext* x) { return MS_length(x, 0); }), expectedCode) << c.what;
    if (expectedCode == 0) { EXPECT_EQ(Top(), PlainNum({1, 1}, {c.length})) << c.what; }
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(ConstructTest, SizeWithOneOutput) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int code;
    Doubles row;
  };
  const Maker x234 = DoubleND({2, 3, 4}, Zeros(24));
  // A dimension past the last has size 1, as in size(x, 5), but 0 for an empty matrix. A list is
  // measured as 1 by n, although its ndims is 1, and an empty one as 0 by 0. Dimension 0 is
  // refused with 34, a fractional one with 102.
  const std::vector<Case> cases = {
      {"size(2x3x4)", {x234}, 0, {2, 3, 4}},
      {"size(empty)", {Empty()}, 0, {0, 0}},
      {"size(list of 3)", {List({R(1), R(2), R(3)})}, 0, {1, 3}},
      {"size(empty list)", {List({})}, 0, {0, 0}},
      {"size(struct)", {Struct({{"a", R(1)}})}, 0, {1, 1}},
      {"size(x, 2)", {x234, R(2)}, 0, {3}},
      {"size(x, 5)", {x234, R(5)}, 0, {1}},
      {"size([], 3)", {Empty(), R(3)}, 0, {0}},
      {"size(list, 2)", {List({R(1), R(2)}), R(2)}, 0, {2}},
      {"size(x, 0)", {x234, R(0)}, 34, {}},
      {"size(x, 1.5)", {x234, R(1.5)}, 102, {}},
      {"size(key)", {Key()}, 47, {}},
      {"size(key, 1)", {Key(), R(1)}, 47, {}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.args.size());
    EXPECT_EQ(Run(c.args, [&](ZIAContext* x) { return MS_getsize(x, n, 1); }), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), PlainNum({1, int64_t(c.row.size())}, c.row)) << c.what; }
    ZIA_CreateBaseWorkspace(ctx);
  }
  // A query for one dimension has one answer, so a second output is refused.
  EXPECT_EQ(Run({x234, R(1)}, [](ZIAContext* x) { return MS_getsize(x, 2, 2); }), 126);
}

TEST_F(ConstructTest, SizeWithSeveralOutputsPutsTheFirstOnTop) {
  struct Case {
    const char* what;
    Maker value;
    Doubles outputs;
  };
  // With fewer outputs than dimensions the remaining sizes are dropped, not multiplied into the
  // last output: 2x3x4 gives 2 and 3, not 2 and 12. Surplus outputs are 1, or 0 for an empty
  // value.
  const std::vector<Case> cases = {
      {"2x3x4, two outputs", DoubleND({2, 3, 4}, Zeros(24)), {2, 3}},
      {"2x3x4, four outputs", DoubleND({2, 3, 4}, Zeros(24)), {2, 3, 4, 1}},
      {"empty, three outputs", Empty(), {0, 0, 0}},
      {"list of 3, three outputs", List({R(1), R(2), R(3)}), {1, 3, 1}},
      {"empty list, three outputs", List({}), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const int64_t nOut = int64_t(c.outputs.size());
    ASSERT_EQ(Run({c.value}, [&](ZIAContext* x) { return MS_getsize(x, 1, nOut); }, nOut), 0) << c.what;
    // Output i is found i places below the top: for {2, 3} the stack holds 3 with 2 above it.
    for (int64_t i = 0; i < nOut; ++i) EXPECT_EQ(Top(i), PlainNum({1, 1}, {c.outputs[i]})) << c.what << ' ' << i;
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(ConstructTest, IsEmpty) {
  struct Case {
    const char* what;
    Maker value;
    int code;
    int64_t empty;
  };
  // Emptiness is judged by the value's own size, not by its contents: a struct whose one field
  // holds [] is not empty, nor is a new 1x2 cell array, while a struct without fields is.
  const std::vector<Case> cases = {
      {"[]", Empty(), 0, 1},
      {"scalar", R(1), 0, 0},
      {"empty char", Str(""), 0, 1},
      {"empty single", Single({0, 0}, {}), 0, 1},
      {"empty list", List({}), 0, 1},
      {"list", List({R(1)}), 0, 0},
      {"struct without fields", Struct({}), 0, 1},
      {"struct", Struct({{"a", Empty()}}), 0, 0},
      {"empty cell", [](ZIAContext* x) { const int64_t d[2] = {0, 0}; return ZIA_PushNewCellArray(x, 2, d); }, 0, 1},
      {"cell", [](ZIAContext* x) { const int64_t d[2] = {1, 2}; return ZIA_PushNewCellArray(x, 2, d); }, 0, 0},
      {"key", Key(), 47, 0},
      {"null", Null(), 47, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({c.value}, MS_isempty), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), IntNum(ZIA_ELEM_UINT8, {1, 1}, {c.empty}, ZIA_TAG_LOGICAL_ARRAY)) << c.what; }
    ZIA_CreateBaseWorkspace(ctx);
  }
}

}  // namespace
