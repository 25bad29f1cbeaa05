// Concatenation of arrays (class of the first operand, dropped empties, N-d), of lists and cell arrays, of
// structures (common field list), and list and structure construction.
#include <chrono>
#include <cmath>

#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// The fixture for joins of a few operands. A test pushes operands, calls the join through Run or
// directly, and reads the result, which takes the operands' place on top. The two helpers push one
// part of that result, read it and take it off again, so they can be called one after another on
// the same collection.
class CatTest : public BuiltinTest {
 protected:
  // Element i (from 1) of the collection on top, read as a number (the top is left as it was).
  Num Element(int64_t i) {
    // EXPECT rather than ASSERT: the ASSERT macros leave with a bare return, which does not
    // compile in a function that returns a value.
    EXPECT_EQ(ZIA_PushElFromList(ctx, 0, i), 0);
    Num n = Top();
    ZIA_RemoveObjects(ctx, 0, 1);
    return n;
  }
  // The same push, read and remove as Element, for field name of structure i. A plain structure
  // also works here, with i = 1, as the field expansion test does.
  Num Field(int64_t i, const char* name) {
    EXPECT_EQ(ZIA_PushFieldFromStructArray(ctx, 0, i, KeyOf(ctx, name)), 0);
    Num n = Top();
    ZIA_RemoveObjects(ctx, 0, 1);
    return n;
  }
};

// The key is looked up when the Maker runs, since that needs a context. The lambda copies the
// pointer and not the characters, so name must outlive the Maker; string literals do.
Maker KeyNamed(const char* name) {
  return [=](ZIAContext* ctx) { return ZIA_PushKey(ctx, KeyOf(ctx, name)); };
}

// One call of MS_cat. The field expected is compared only when code is 0, so refused cases leave
// it as {}.
struct CatCase {
  const char* what;
  int selector;  // 1 vertical, 2 horizontal, -1 cat (first argument the dimension)
  // With selector -1 the dimension is args[0] and counts as an argument: cat(3, a, b) passes 3 to
  // MS_cat, not 2.
  std::vector<Maker> args;
  int code;
  Num expected;
};

TEST_F(CatTest, Arrays) {
  // Tag for the results that TypedNum describes: singles and N-d doubles. Real and complex 2-d
  // doubles are described by PlainNum instead, so a join of pages and a join of matrices differ
  // here even where both hold doubles.
  const int64_t T = ZIA_TAG_TYPED_ARRAY;
  // Values are listed row by row within a page, then page by page: page1 is [1 2] followed by [3
  // 4]. Joined vertically with page2, the first page becomes [1 2; 5 6] and the second [3 4; 7 8],
  // hence 1 2 5 6 3 4 7 8.
  const Maker page1 = DoubleND({1, 2, 2}, {1, 2, 3, 4});
  const Maker page2 = DoubleND({1, 2, 2}, {5, 6, 7, 8});
  // Empties are dropped before sizes are compared, so a 1x2 row joins a 2x0 array, yet an empty
  // first operand still sets the class. Code 20 means sizes that do not fit, 34 a dimension out of
  // range (0 or 17), 102 a fractional one, 105 one that is not a scalar, and 47 an operand of the
  // wrong kind. Wrapping, traced: 300 into int8 is 300 - 256 = 44; 256.5 into uint8 floors to 256
  // and wraps to 0; -0.5 floors to -1 and gives 255; 70000 into int16 is 70000 - 65536 = 4464.
  const std::vector<CatCase> cases = {
      {"[]", 2, {}, 0, PlainNum({0, 0}, {})},
      {"[[], []]", 2, {Empty(), Empty()}, 0, PlainNum({0, 0}, {})},
      {"[[], 5]", 2, {Empty(), R(5)}, 0, PlainNum({1, 1}, {5})},
      {"[5, []]", 2, {R(5), Empty()}, 0, PlainNum({1, 1}, {5})},
      {"[5; []]", 1, {R(5), Empty()}, 0, PlainNum({1, 1}, {5})},
      {"[1 2; 3 4]", 1, {Mat(1, 2, {1, 2}), Mat(1, 2, {3, 4})}, 0, PlainNum({2, 2}, {1, 2, 3, 4})},
      {"[[1;2], [3;4]]", 2, {Mat(2, 1, {1, 2}), Mat(2, 1, {3, 4})}, 0, PlainNum({2, 2}, {1, 3, 2, 4})},
      {"[1 2; 3 4 5]", 1, {Mat(1, 2, {1, 2}), Mat(1, 3, {3, 4, 5})}, 20, {}},
      {"[[1;2], 3]", 2, {Mat(2, 1, {1, 2}), R(3)}, 20, {}},
      {"[zeros(2,0,'single'), [1;2]]", 2, {Single({2, 0}, {}), Mat(2, 1, {1, 2})}, 0,
       TypedNum(T, ZIA_ELEM_SINGLE, {2, 1}, {1, 2})},
      {"[[1 2], zeros(2,0,'single')]", 2, {Mat(1, 2, {1, 2}), Single({2, 0}, {})}, 0, PlainNum({1, 2}, {1, 2})},
      {"cat(3, [1 2], [3 4])", -1, {R(3), Mat(1, 2, {1, 2}), Mat(1, 2, {3, 4})}, 0,
       TypedNum(T, ZIA_ELEM_DOUBLE, {1, 2, 2}, {1, 2, 3, 4})},
      {"vertcat of pages", 1, {page1, page2}, 0, TypedNum(T, ZIA_ELEM_DOUBLE, {2, 2, 2}, {1, 2, 5, 6, 3, 4, 7, 8})},
      {"horzcat of pages", 2, {page1, page2}, 0, TypedNum(T, ZIA_ELEM_DOUBLE, {1, 4, 2}, {1, 2, 5, 6, 3, 4, 7, 8})},
      {"cat(3) of pages", -1, {R(3), page1, page2}, 0,
       TypedNum(T, ZIA_ELEM_DOUBLE, {1, 2, 4}, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"[ones(1,2), ones(1,2,3)]", 2, {Mat(1, 2, {1, 1}), DoubleND({1, 2, 3}, Doubles(6, 1))}, 20, {}},
      {"cat(0, 1, 2)", -1, {R(0), R(1), R(2)}, 34, {}},
      {"cat(17, 1, 2)", -1, {R(17), R(1), R(2)}, 34, {}},
      {"cat(2.5, 1, 2)", -1, {R(2.5), R(1), R(2)}, 102, {}},
      {"cat([1 2], 1, 2)", -1, {Mat(1, 2, {1, 2}), R(1), R(2)}, 105, {}},
      {"cat(key, 1, 2)", -1, {Key(), R(1), R(2)}, 47, {}},
      {"cat(1, x)", -1, {R(1), Mat(1, 2, {7, 8})}, 0, PlainNum({1, 2}, {7, 8})},
      {"[int8(-3), 300]", 2, {Int(1, false, {1, 1}, {-3}), R(300)}, 0, IntNum(ZIA_ELEM_INT8, {1, 2}, {-3, 44})},
      {"[int8(100), 2.7]", 2, {Int(1, false, {1, 1}, {100}), R(2.7)}, 0, IntNum(ZIA_ELEM_INT8, {1, 2}, {100, 2})},
      {"[2.7, int8(100)]", 2, {R(2.7), Int(1, false, {1, 1}, {100})}, 0, PlainNum({1, 2}, {2.7, 100})},
      // A logical result takes the truth of the other operands.
      {"[true, 2]", 2, {Logical({1, 1}, {1}), R(2)}, 0,
       IntNum(ZIA_ELEM_UINT8, {1, 2}, {1, 1}, ZIA_TAG_LOGICAL_ARRAY)},
      {"[true, 256]", 2, {Logical({1, 1}, {1}), R(256)}, 0,
       IntNum(ZIA_ELEM_UINT8, {1, 2}, {1, 1}, ZIA_TAG_LOGICAL_ARRAY)},
      {"[false, 0.5, 0, NaN]", 2, {Logical({1, 1}, {0}), Mat(1, 3, {0.5, 0, std::nan("")})}, 0,
       IntNum(ZIA_ELEM_UINT8, {1, 4}, {0, 1, 0, 1}, ZIA_TAG_LOGICAL_ARRAY)},
      {"[true, uint16 512, single 0]", 3, {Logical({1, 1}, {1}), Int(2, true, {1, 1}, {512}), Single({1, 1}, {0})}, 0,
       IntNum(ZIA_ELEM_UINT8, {1, 3}, {1, 1, 0}, ZIA_TAG_LOGICAL_ARRAY)},
      {"['a', 66]", 2, {Str("a"), R(66)}, 0, IntNum(ZIA_ELEM_UINT16, {1, 2}, {97, 66}, ZIA_TAG_CHAR_ARRAY)},
      {"[66, 'a']", 2, {R(66), Str("a")}, 0, PlainNum({1, 2}, {66, 97})},
      {"['', 65]", 2, {Str(""), R(65)}, 0, IntNum(ZIA_ELEM_UINT16, {1, 1}, {65}, ZIA_TAG_CHAR_ARRAY)},
      {"['ab'; 'cd']", 1, {Str("ab"), Str("cd")}, 0,
       IntNum(ZIA_ELEM_UINT16, {2, 2}, {'a', 'b', 'c', 'd'}, ZIA_TAG_CHAR_ARRAY)},
      {"[single(1), 2]", 2, {Single({1, 1}, {1}), R(2)}, 0, TypedNum(T, ZIA_ELEM_SINGLE, {1, 2}, {1, 2})},
      {"[1, 2i]", 2, {R(1), C(0, 2)}, 0, PlainNum({1, 2}, {1, 0}, {0, 2})},
      {"[[1+2i, 3]; [4, 5]]", 1, {Mat(1, 2, {1, 3}, {2, 0}), Mat(1, 2, {4, 5})}, 0,
       PlainNum({2, 2}, {1, 3, 4, 5}, {2, 0, 0, 0})},
      {"[single(1), single(2i)]", 2, {Single({1, 1}, {1}), Single({1, 1}, {0}, {2})}, 0,
       TypedNum(T, ZIA_ELEM_COMPLEX_SINGLE, {1, 2}, {1, 0}, {0, 2})},
      {"[int8(1), 2i]", 2, {Int(1, false, {1, 1}, {1}), C(3, 2)}, 0, IntNum(ZIA_ELEM_INT8, {1, 2}, {1, 3})},
      // Every other class into the first one's: singles round to nearest (past the largest: infinity), into
      // integers doubles floor and singles truncate, then both wrap (width 8 saturates); integers wrap.
      {"[single(1), 1e39, int16(-7)]", 2, {Single({1, 1}, {1}), R(1e39), Int(2, false, {1, 1}, {-7})}, 0,
       TypedNum(T, ZIA_ELEM_SINGLE, {1, 3}, {1, INFINITY, -7})},
      {"[single(1), 1+2i]", 2, {Single({1, 1}, {1}), C(1, 2)}, 0,
       TypedNum(T, ZIA_ELEM_COMPLEX_SINGLE, {1, 2}, {1, 1}, {0, 2})},
      {"[2; single(3i)]", 1, {R(2), Single({1, 1}, {0}, {3})}, 0, PlainNum({2, 1}, {2, 0}, {0, 3})},
      {"[uint8(1), single(-1.5), 256.5, -0.5]", 2,
       {Int(1, true, {1, 1}, {1}), Single({1, 1}, {-1.5f}), Mat(1, 2, {256.5, -0.5})}, 0,
       IntNum(ZIA_ELEM_UINT8, {1, 4}, {1, 255, 0, 255})},
      {"[int64(0), 2^63, -Inf, NaN]", 2, {Int(8, false, {1, 1}, {0}), Mat(1, 3, {0x1p63, -INFINITY, NAN})}, 0,
       IntNum(ZIA_ELEM_INT64, {1, 4}, {0, INT64_MAX, INT64_MIN, 0})},
      {"[int16(1), uint32(70000)]", 2, {Int(2, false, {1, 1}, {1}), Int(4, true, {1, 1}, {70000})}, 0,
       IntNum(ZIA_ELEM_INT16, {1, 2}, {1, 4464})},
      {"['a', single(66.7)]", 2, {Str("a"), Single({1, 1}, {66.7f})}, 0,
       IntNum(ZIA_ELEM_UINT16, {1, 2}, {97, 66}, ZIA_TAG_CHAR_ARRAY)},
      {"[false, 1i, 'a', single(0), 0]", 2,
       {Logical({1, 1}, {0}), C(0, 1), Str("a"), Single({1, 1}, {0}, {0}), R(0)}, 0,
       IntNum(ZIA_ELEM_UINT8, {1, 5}, {0, 1, 1, 0, 0}, ZIA_TAG_LOGICAL_ARRAY)},
      {"cat(3, int8(1), [2.5; 3])", -1, {R(3), Int(1, false, {1, 1}, {1}), Mat(2, 1, {2.5, 3})}, 20, {}},
      {"[1, key]", 2, {R(1), Key()}, 47, {}},
      {"[1, null]", 2, {R(1), Null()}, 47, {}},
  };
  for (const CatCase& c : cases) {
    const int64_t n = int64_t(c.args.size());
    // The lambda may capture n and c by reference because Run calls it before the loop body ends.
    EXPECT_EQ(Run(c.args, [&](ZIAContext* x) { return MS_cat(x, n, c.selector); }), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), c.expected) << c.what; }
    // Clears what the case left, be it a result or refused operands, so that the next case starts
    // from a fresh workspace.
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// With one operand left there is nothing to join, so no class check applies: a key passes through
// cat(1, key), though [1, key] is refused with 47. A lone structure likewise stays a plain
// structure, while joining two gives a structure array.
TEST_F(CatTest, OneOperandIsTheResultWhateverItIs) {
  ASSERT_EQ(Run({R(1), Key(9)}, [](ZIAContext* x) { return MS_cat(x, 2, -1); }), 0);
  EXPECT_TRUE(ZIAObjIsKey(ZIADescAt(ctx, 0)));
  // This runs above the key left by the first call. MS_cat takes as many values from the top as
  // its count says, so the key below does not matter.
  ASSERT_EQ(Run({Struct({{"a", R(1)}})}, [](ZIAContext* x) { return MS_cat(x, 1, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT);
}

// Numbers, lists and structures do not mix, in either order. Unlike a numeric join, the first
// operand does not convert the others: a list first refuses a number just as a number first
// refuses a list.
TEST_F(CatTest, MixedCategoriesAreRefused) {
  const std::vector<std::vector<Maker>> cases = {
      {List({R(1)}), R(2)},
      {R(2), List({R(1)})},
      {Struct({{"a", R(1)}}), List({R(1)})},
      {List({R(1)}), Struct({{"a", R(1)}})},
      {R(1), Struct({{"a", R(1)}})},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 47);
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// A list joins as a row, 1 by its length, and the result is a cell array with that shape. Elements
// keep their own class, so no conversion to the first one takes place.
TEST_F(CatTest, ListsAndCellArraysGiveCellArrays) {
  ASSERT_EQ(Run({List({R(1), R(2)}), List({R(3), R(4)})}, [](ZIAContext* x) { return MS_cat(x, 2, 1); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_CELL_ARRAY);
  EXPECT_EQ(SizeOfTop(), (Dims{2, 2}));
  // Elements are numbered along the rows: the second list makes row 2, so its 3 and 4 are elements
  // 3 and 4.
  for (int64_t i = 1; i <= 4; ++i) EXPECT_EQ(Element(i), PlainNum({1, 1}, {double(i)}));
  ZIA_CreateBaseWorkspace(ctx);

  ASSERT_EQ(Run({List({R(1), Str("x")}), List({R(3)})}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_CELL_ARRAY);
  EXPECT_EQ(SizeOfTop(), (Dims{1, 3}));
  EXPECT_EQ(Element(2), IntNum(ZIA_ELEM_UINT16, {1, 1}, {'x'}, ZIA_TAG_CHAR_ARRAY));
  EXPECT_EQ(Element(3), PlainNum({1, 1}, {3}));
  ZIA_CreateBaseWorkspace(ctx);

  // A 2x2 cell array next to a 2x1 one: rows interleave.
  ASSERT_EQ(Run({List({R(1), R(2)}), List({R(3), R(4)})}, [](ZIAContext* x) { return MS_cat(x, 2, 1); }), 0);
  // Pushed by hand rather than through Run, because the 2x2 cell array from the call above must
  // stay underneath as the first operand.
  ASSERT_EQ(PushAll(ctx, {List({R(5), R(6)})}), 0);
  const int64_t column[2] = {2, 1};
  // Turns the list of two, a row, into a 2x1 column; as a row it would have one row against the
  // other operand's two.
  ASSERT_EQ(ZIA_ReshapeCellArray(ctx, 2, column), 0);
  ASSERT_EQ(MS_cat(ctx, 2, 2), 0);
  EXPECT_EQ(SizeOfTop(), (Dims{2, 3}));
  // Row 1 is 1 2 from the first operand and 5 from the second, row 2 is 3 4 and then 6. Appending
  // the second operand's elements at the end would give 1 2 3 4 5 6 instead.
  const double expected[] = {1, 2, 5, 3, 4, 6};
  for (int64_t i = 1; i <= 6; ++i) EXPECT_EQ(Element(i), PlainNum({1, 1}, {expected[i - 1]})) << i;
  ZIA_CreateBaseWorkspace(ctx);

  // Two empty lists are the exception to the cell array result: what comes back is an empty list
  // with no payload words.
  ASSERT_EQ(Run({List({}), List({})}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_LIST);
  EXPECT_EQ(ZIAObjPayloadWords(ZIADescAt(ctx, 0)), 0);
  ZIA_CreateBaseWorkspace(ctx);

  // The size rule of numeric arrays holds for lists too: a row of two above a row of one gives
  // code 20.
  EXPECT_EQ(Run({List({R(1), R(2)}), List({R(3)})}, [](ZIAContext* x) { return MS_cat(x, 2, 1); }), 20);
}

// The common field list starts with the last operand's fields in their order, followed by those it
// lacks. Here s2 gives b and c, and a comes from s1, hence b, c, a. An element without a field
// gets a 0x0 double there.
TEST_F(CatTest, StructuresShareOneFieldList) {
  const Maker s1 = Struct({{"a", R(1)}, {"b", R(2)}});
  const Maker s2 = Struct({{"b", R(3)}, {"c", R(4)}});
  ASSERT_EQ(Run({s1, s2}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT_ARRAY);
  EXPECT_EQ(SizeOfTop(), (Dims{1, 2}));
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Field(1, "a"), PlainNum({1, 1}, {1}));
  EXPECT_EQ(Field(1, "b"), PlainNum({1, 1}, {2}));
  EXPECT_EQ(Field(1, "c"), PlainNum({0, 0}, {}));
  EXPECT_EQ(Field(2, "a"), PlainNum({0, 0}, {}));
  EXPECT_EQ(Field(2, "c"), PlainNum({1, 1}, {4}));
  // A structure array is never empty.
  ASSERT_EQ(MS_isempty(ctx), 0);
  EXPECT_EQ(Top(), IntNum(ZIA_ELEM_UINT8, {1, 1}, {0}, ZIA_TAG_LOGICAL_ARRAY));
  ZIA_CreateBaseWorkspace(ctx);

  // [s, s; s, s]: a 2x2 structure array, then its vertical concatenation with a 1x2 one.
  ASSERT_EQ(Run({s1, s1}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
  // Leaves a second 1x2 array above the first. Their field lists differ, a b below and b c a on
  // top, so the join that follows has to merge lists of arrays and not just of single structures.
  ASSERT_EQ(Run({s1, s2}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
  // Elements 1 and 2 come from the lower array and 3 and 4 from the upper one. Element 4 is
  // therefore s2 with c = 4, and element 2 is s1, with b = 2 and an empty c.
  ASSERT_EQ(MS_cat(ctx, 2, 1), 0);
  EXPECT_EQ(SizeOfTop(), (Dims{2, 2}));
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Field(2, "b"), PlainNum({1, 1}, {2}));
  EXPECT_EQ(Field(4, "c"), PlainNum({1, 1}, {4}));
  EXPECT_EQ(Field(2, "c"), PlainNum({0, 0}, {}));
  ZIA_CreateBaseWorkspace(ctx);

  // Structures without fields make a structure array without fields, of as many elements.
  ASSERT_EQ(Run({Struct({}), Struct({})}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT_ARRAY);
  EXPECT_EQ(SizeOfTop(), (Dims{1, 2}));
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{}));
}

// Three structures in a list become a 3x1 column. The field order shows the same rule as a join:
// the last structure brings b first, then a is added from the others.
TEST_F(CatTest, ListOfStructuresToStructureArrayGoesThroughVertcat) {
  ASSERT_EQ(PushAll(ctx, {List({Struct({{"a", R(1)}}), Struct({{"a", R(2)}}), Struct({{"b", R(3)}})})}), 0);
  ASSERT_EQ(ZIA_ListToStructArray(ctx), 0);
  EXPECT_EQ(SizeOfTop(), (Dims{3, 1}));
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Field(2, "a"), PlainNum({1, 1}, {2}));
  EXPECT_EQ(Field(3, "b"), PlainNum({1, 1}, {3}));
}

// The key list given becomes the exact field list, in its order: a is not in it and goes, b keeps
// its 2, and c is new and gets a 0x0 double.
TEST_F(CatTest, ExpandStructFields) {
  ASSERT_EQ(PushAll(ctx, {Struct({{"a", R(1)}, {"b", R(2)}})}), 0);
  const int64_t keys[2] = {KeyOf(ctx, "b"), KeyOf(ctx, "c")};
  ASSERT_EQ(ZIAExpandStructArrayFields(ctx, keys, 2), 0);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Field(1, "b"), PlainNum({1, 1}, {2}));
  EXPECT_EQ(Field(1, "c"), PlainNum({0, 0}, {}));
  // One value in use: the expansion replaced the structure in place and left no working values on
  // the stack.
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  EXPECT_EQ(ZIAExpandStructArrayFields(ctx, keys, 2), 0);  // already so: nothing changes
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "c"}));
  ASSERT_EQ(PushAll(ctx, {R(1)}), 0);
  // A number has no fields to expand. The code here is 46, not the 47 that MS_cat gives for an
  // operand of the wrong kind.
  EXPECT_EQ(ZIAExpandStructArrayFields(ctx, keys, 2), 46);
}

// Whether keys are present decides what is built. Without keys the values become a list; with keys
// they must come as key and value pairs and become a structure.
TEST_F(CatTest, MakeListOrStruct) {
  ASSERT_EQ(Run({R(1), R(2)}, [](ZIAContext* x) { return ZIAMakeListOrStruct(x, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_LIST);
  EXPECT_EQ(Element(2), PlainNum({1, 1}, {2}));
  // With a count of 0 nothing is taken from the stack, so the list from the call above stays and
  // an empty list is pushed over it.
  ASSERT_EQ(Run({}, [](ZIAContext* x) { return ZIAMakeListOrStruct(x, 0); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_LIST);
  ZIA_CreateBaseWorkspace(ctx);

  // The count covers keys and values together: 4 arguments make 2 fields, in the order given.
  ASSERT_EQ(
      Run({KeyNamed("a"), R(1), KeyNamed("b"), Str("x")}, [](ZIAContext* x) { return ZIAMakeListOrStruct(x, 4); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Field(1, "a"), PlainNum({1, 1}, {1}));
  ZIA_CreateBaseWorkspace(ctx);

  // Ways to break the pairing, in order: a value left over after a full pair, a value where the
  // first key belongs, a key used as a value, and a value before its key. Once a key is among the
  // arguments there is no falling back to a list.
  const std::vector<std::vector<Maker>> refused = {
      {KeyNamed("a"), R(1), R(2)},
      {R(1), KeyNamed("a"), R(2)},
      {KeyNamed("a"), KeyNamed("b")},
      {R(1), KeyNamed("a")},
  };
  for (const auto& args : refused) {
    const int64_t n = int64_t(args.size());
    EXPECT_EQ(Run(args, [&](ZIAContext* x) { return ZIAMakeListOrStruct(x, n); }), 195);
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// The call is made to fail at its reservations and must end in a success that joins the untouched
// operands. The cases take different paths: one class, conversion, lists, structures with
// different fields, and construction.
TEST_F(CatTest, FailuresForLackOfRoomChangeNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int selector;
  };
  const std::vector<Case> cases = {
      {"doubles", {Mat(1, 20, Zeros(20)), Mat(1, 20, Zeros(20))}, 2},
      {"converted", {Mat(1, 20, Zeros(20)), Int(1, false, {1, 20}, Ints(20, 1))}, 2},
      {"lists", {List({R(1), R(2), R(3)}), List({R(4), R(5)})}, 2},
      {"structures", {Struct({{"a", R(1)}, {"b", R(2)}}), Struct({{"c", R(3)}})}, 2},
      {"list construction", {KeyNamed("a"), Mat(1, 20, Zeros(20))}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t n = int64_t(c.args.size());
    ASSERT_EQ(PushAll(ctx, c.args), 0);
    // Taken with the n operands already pushed. A successful join turns them into one value, so n
    // - 1 descriptors fewer are in use afterwards.
    const int64_t descBefore = ctx->descUsed;
    const int64_t failures = ZIAFailEachReservation(ctx, [&](ZIAContext* x) {
      // Selector 0 is not one that MS_cat is given in this test; it marks the case that builds a
      // structure instead.
      return c.selector ? MS_cat(x, n, c.selector) : ZIAMakeListOrStruct(x, n);
    });
    // Without at least one failed reservation the case would have proved nothing about failures.
    EXPECT_GE(failures, 1);
    EXPECT_EQ(ctx->descUsed, descBefore - (n - 1) * ZIA_DESC_WORDS);  // the inputs became one value
    ZIA_CreateBaseWorkspace(ctx);
  }
}

// Joins of many operands cost one walk over them, whatever their class: 50000 structures (with one field
// list or with fields that differ), cells, or numbers of other classes than the first take milliseconds,
// far below the bound; a join that looks each operand up from the top, or moves those above it, takes
// tens of seconds.
TEST(CatManyOperands, OneWalkOverTheOperands) {
  // A plain TEST has no fixture, so the engine is made here, large enough for 50000 operands, and
  // the construction routines are bound by hand before the first join.
  ZIATestEngine engine(int64_t(1) << 28);
  ZIAContext* ctx = engine.ctx();
  ZIABindConstructionRoutines();
  constexpr int64_t n = 50000;
  // The operand is a function of k, so that operands are made and pushed one by one instead of
  // being held as 50000 Makers.
  struct Case {
    const char* what;
    int selector;
    std::function<Maker(int64_t)> operand;  // operand k, from 1
    std::function<void(ZIAContext*)> check;
  };
  // Does the work of CatTest::Field without the fixture, leaving the result on top for the next
  // check.
  auto fieldOf = [](ZIAContext* c, int64_t i, const char* name) {
    EXPECT_EQ(ZIA_PushFieldFromStructArray(c, 0, i, KeyOf(c, name)), 0);
    const Num v = ReadNum(c, 0);
    ZIA_RemoveObjects(c, 0, 1);
    return v;
  };
  const std::vector<Case> cases = {
      {"structures", 2, [](int64_t k) { return Struct({{"a", R(double(k))}}); },
       [&](ZIAContext* c) {
         EXPECT_EQ(fieldOf(c, n, "a"), PlainNum({1, 1}, {double(n)}));
         EXPECT_EQ(fieldOf(c, 7, "a"), PlainNum({1, 1}, {7}));
       }},
      {"structures whose fields differ", 1,
       [](int64_t k) {
         // Even operands hold b before a and a negative a, odd ones hold a alone. Field order and
         // field count thus change from one operand to the next, which rules out copying fields by
         // position.
         return k % 2 ? Struct({{"a", R(double(k))}}) : Struct({{"b", R(double(k))}, {"a", R(-double(k))}});
       },
       [&](ZIAContext* c) {
         // Operand n = 50000 is even, so its a is -50000. Operand 49999 is odd: it has a = 49999
         // and an empty b.
         EXPECT_EQ(fieldOf(c, n, "a"), PlainNum({1, 1}, {-double(n)}));
         EXPECT_EQ(fieldOf(c, n - 1, "b"), PlainNum({0, 0}, {}));
         EXPECT_EQ(fieldOf(c, n - 1, "a"), PlainNum({1, 1}, {double(n - 1)}));
       }},
      {"cells", 2, [](int64_t k) { return List({R(double(k))}); },
       [&](ZIAContext* c) {
         EXPECT_EQ(ZIA_PushElFromList(c, 0, n), 0);
         EXPECT_EQ(ReadNum(c, 0), PlainNum({1, 1}, {double(n)}));
         ZIA_RemoveObjects(c, 0, 1);
       }},
      {"doubles after an int8", 2,
       [](int64_t k) { return k == 1 ? Int(1, false, {1, 1}, {5}) : R(double(k) + 0.5); },
       [&](ZIAContext* c) {
         const Num r = ReadNum(c, 0);
         ASSERT_EQ(r.ints.size(), size_t(n));
         EXPECT_EQ(r.ints[0], 5);
         // Operand k is k + 0.5, which floors to k and wraps into int8. For 50000: (50000 + 128) %
         // 256 = 208, less 128 is 80.
         EXPECT_EQ(r.ints[n - 1], ((n + 128) % 256) - 128);
       }},
      {"doubles after a logical", 1, [](int64_t k) { return k == 1 ? Logical({1, 1}, {1}) : R(double(k % 3)); },
       [&](ZIAContext* c) {
         const Num r = ReadNum(c, 0);
         ASSERT_EQ(r.ints.size(), size_t(n));
         // Index 2 is operand 3, with 3 % 3 = 0, so false; index 3 is operand 4, with 4 % 3 = 1,
         // so true.
         EXPECT_EQ(r.ints[2], 0);
         EXPECT_EQ(r.ints[3], 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = ctx->descUsed;
    for (int64_t k = 1; k <= n; ++k) ASSERT_EQ(c.operand(k)(ctx), 0);
    // The clock starts after the operands are pushed, so the bound applies to the join alone.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(MS_cat(ctx, n, c.selector), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    // All n operands must have become one value before check reads the top.
    ASSERT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
    c.check(ctx);
    ZIA_CreateBaseWorkspace(ctx);
  }
}

}  // namespace
