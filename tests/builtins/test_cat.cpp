// Concatenation of arrays (class of the first operand, dropped empties, N-d), of lists and cell arrays, of
// structures (common field list), and list and structure construction.
#include <cmath>

#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

class CatTest : public BuiltinTest {
 protected:
  // Element i (from 1) of the collection on top, read as a number (the top is left as it was).
  Num Element(int64_t i) {
    EXPECT_EQ(ZIA_PushElFromList(ctx, 0, i), 0);
    Num n = Top();
    ZIA_RemoveObjects(ctx, 0, 1);
    return n;
  }
  Num Field(int64_t i, const char* name) {
    EXPECT_EQ(ZIA_PushFieldFromStructArray(ctx, 0, i, KeyOf(ctx, name)), 0);
    Num n = Top();
    ZIA_RemoveObjects(ctx, 0, 1);
    return n;
  }
};

Maker KeyNamed(const char* name) {
  return [=](ZIAContext* ctx) { return ZIA_PushKey(ctx, KeyOf(ctx, name)); };
}

struct CatCase {
  const char* what;
  int selector;  // 1 vertical, 2 horizontal, -1 cat (first argument the dimension)
  std::vector<Maker> args;
  int code;
  Num expected;
};

TEST_F(CatTest, Arrays) {
  const int64_t T = ZIA_TAG_TYPED_ARRAY;
  const Maker page1 = DoubleND({1, 2, 2}, {1, 2, 3, 4});
  const Maker page2 = DoubleND({1, 2, 2}, {5, 6, 7, 8});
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
      {"[1, key]", 2, {R(1), Key()}, 47, {}},
      {"[1, null]", 2, {R(1), Null()}, 47, {}},
  };
  for (const CatCase& c : cases) {
    const int64_t n = int64_t(c.args.size());
    EXPECT_EQ(Run(c.args, [&](ZIAContext* x) { return MS_cat(x, n, c.selector); }), c.code) << c.what;
    if (c.code == 0) { EXPECT_EQ(Top(), c.expected) << c.what; }
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(CatTest, OneOperandIsTheResultWhateverItIs) {
  ASSERT_EQ(Run({R(1), Key(9)}, [](ZIAContext* x) { return MS_cat(x, 2, -1); }), 0);
  EXPECT_TRUE(ZIAObjIsKey(ZIADescAt(ctx, 0)));
  ASSERT_EQ(Run({Struct({{"a", R(1)}})}, [](ZIAContext* x) { return MS_cat(x, 1, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT);
}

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

TEST_F(CatTest, ListsAndCellArraysGiveCellArrays) {
  ASSERT_EQ(Run({List({R(1), R(2)}), List({R(3), R(4)})}, [](ZIAContext* x) { return MS_cat(x, 2, 1); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_CELL_ARRAY);
  EXPECT_EQ(SizeOfTop(), (Dims{2, 2}));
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
  ASSERT_EQ(PushAll(ctx, {List({R(5), R(6)})}), 0);
  const int64_t column[2] = {2, 1};
  ASSERT_EQ(ZIA_ReshapeCellArray(ctx, 2, column), 0);
  ASSERT_EQ(MS_cat(ctx, 2, 2), 0);
  EXPECT_EQ(SizeOfTop(), (Dims{2, 3}));
  const double expected[] = {1, 2, 5, 3, 4, 6};
  for (int64_t i = 1; i <= 6; ++i) EXPECT_EQ(Element(i), PlainNum({1, 1}, {expected[i - 1]})) << i;
  ZIA_CreateBaseWorkspace(ctx);

  ASSERT_EQ(Run({List({}), List({})}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_LIST);
  EXPECT_EQ(ZIAObjPayloadWords(ZIADescAt(ctx, 0)), 0);
  ZIA_CreateBaseWorkspace(ctx);

  EXPECT_EQ(Run({List({R(1), R(2)}), List({R(3)})}, [](ZIAContext* x) { return MS_cat(x, 2, 1); }), 20);
}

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
  ASSERT_EQ(Run({s1, s2}, [](ZIAContext* x) { return MS_cat(x, 2, 2); }), 0);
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

TEST_F(CatTest, ListOfStructuresToStructureArrayGoesThroughVertcat) {
  ASSERT_EQ(PushAll(ctx, {List({Struct({{"a", R(1)}}), Struct({{"a", R(2)}}), Struct({{"b", R(3)}})})}), 0);
  ASSERT_EQ(ZIA_ListToStructArray(ctx), 0);
  EXPECT_EQ(SizeOfTop(), (Dims{3, 1}));
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Field(2, "a"), PlainNum({1, 1}, {2}));
  EXPECT_EQ(Field(3, "b"), PlainNum({1, 1}, {3}));
}

TEST_F(CatTest, ExpandStructFields) {
  ASSERT_EQ(PushAll(ctx, {Struct({{"a", R(1)}, {"b", R(2)}})}), 0);
  const int64_t keys[2] = {KeyOf(ctx, "b"), KeyOf(ctx, "c")};
  ASSERT_EQ(ZIAExpandStructArrayFields(ctx, keys, 2), 0);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Field(1, "b"), PlainNum({1, 1}, {2}));
  EXPECT_EQ(Field(1, "c"), PlainNum({0, 0}, {}));
  EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  EXPECT_EQ(ZIAExpandStructArrayFields(ctx, keys, 2), 0);  // already so: nothing changes
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"b", "c"}));
  ASSERT_EQ(PushAll(ctx, {R(1)}), 0);
  EXPECT_EQ(ZIAExpandStructArrayFields(ctx, keys, 2), 46);
}

TEST_F(CatTest, MakeListOrStruct) {
  ASSERT_EQ(Run({R(1), R(2)}, [](ZIAContext* x) { return ZIAMakeListOrStruct(x, 2); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_LIST);
  EXPECT_EQ(Element(2), PlainNum({1, 1}, {2}));
  ASSERT_EQ(Run({}, [](ZIAContext* x) { return ZIAMakeListOrStruct(x, 0); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_LIST);
  ZIA_CreateBaseWorkspace(ctx);

  ASSERT_EQ(
      Run({KeyNamed("a"), R(1), KeyNamed("b"), Str("x")}, [](ZIAContext* x) { return ZIAMakeListOrStruct(x, 4); }), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT);
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Field(1, "a"), PlainNum({1, 1}, {1}));
  ZIA_CreateBaseWorkspace(ctx);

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
    const int64_t descBefore = ctx->descUsed;
    const int64_t failures = ZIAFailEachReservation(ctx, [&](ZIAContext* x) {
      return c.selector ? MS_cat(x, n, c.selector) : ZIAMakeListOrStruct(x, n);
    });
    EXPECT_GE(failures, 1);
    EXPECT_EQ(ctx->descUsed, descBefore - (n - 1) * ZIA_DESC_WORDS);  // the inputs became one value
    ZIA_CreateBaseWorkspace(ctx);
  }
}

}  // namespace
