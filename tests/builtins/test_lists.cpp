// List, cell and structure built-ins at the stack level: in-place edits need no room, and every push that
// lacks room leaves the stacks as they were.
#include "builtin_fixture.h"
#include "builtins/zia_structs.h"

namespace zia_test {
namespace {

class ListsTest : public BuiltinTest {
 protected:
  ListsTest() { ZIABindStructRoutines(); }
};

Maker Cells(Dims dims, std::vector<Maker> items) {
  return [=](ZIAContext* ctx) {
    if (int code = List(items)(ctx)) return code;
    return ZIA_ReshapeCellArray(ctx, int64_t(dims.size()), dims.data());
  };
}

TEST_F(ListsTest, InPlaceEditsNeedNoRoom) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    std::vector<std::string> fields;  // of a structure result; empty for a list
    int64_t count;                    // elements of a list result
  };
  const std::vector<Case> cases = {
      {"join of a list, a cell array and a list", {List({R(1)}), Cells({1, 2}, {R(2), R(3)}), List({R(4)})},
       [](ZIAContext* c) { return MS_join(c, 3); }, {}, 4},
      {"replist once", {List({R(1), R(2)}), R(1)}, MS_RepList, {}, 2},
      {"rmfield of two names", {Struct({{"a", R(1)}, {"b", R(2)}, {"c", R(3)}}), List({Str("c"), Str("a")})},
       MS_RmField, {"b"}, 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PushWithFreeWords(ctx, c.args, 0), 0) << c.what;
    ASSERT_EQ(c.routine(ctx), 0) << c.what;
    if (c.fields.empty()) {
      int64_t n = 0;
      ZIA_GetList(ctx, 0, &n, nullptr);
      EXPECT_EQ(n, c.count) << c.what;  // a cell array counts its size vector
    } else {
      EXPECT_EQ(FieldNames(), c.fields) << c.what;
    }
    ZIA_RemoveObjects(ctx, 0, 2);  // the result and the filler
  }
}

TEST_F(ListsTest, LackOfRoomChangesNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    std::vector<int64_t> nFreeWords;
  };
  const Maker s3 = Struct({{"b", R(1)}, {"a", R(2)}, {"c", R(3)}});
  const std::vector<Case> cases = {
      {"replist", {List({R(1), R(2)}), R(3)}, MS_RepList, {0, 10}},
      {"orderfields, scratch and positions", {s3}, [](ZIAContext* c) { return MS_OrderFields(c, 1, 2); }, {0, 5}},
      {"orderfields, the new structure", {s3}, [](ZIAContext* c) { return MS_OrderFields(c, 1, 2); }, {12}},
      {"num2list of scalars", {Mat(1, 3, {1, 2, 3})}, [](ZIAContext* c) { return MS_Num2List(c, 1); }, {0, 6}},
      {"num2list of slices", {Mat(2, 2, {1, 2, 3, 4}), R(1)}, [](ZIAContext* c) { return MS_Num2List(c, 2); },
       {0, 8}},
      {"num2cell", {Mat(1, 2, {1, 2})}, [](ZIAContext* c) { return MS_Num2Cell(c, 1); }, {0, 5}},
      {"structarray", {Str("x"), List({R(1), R(2)})}, [](ZIAContext* c) { return MS_StructArray(c, 2); },
       {0, 11}},
      {"struct2cell of a structure: its size vector", {Struct({{"a", R(1)}})}, MS_struct2cell, {0}},
      {"cell2struct, the copy of the cells", {List({R(1)}), List({Str("a")})},
       [](ZIAContext* c) { return MS_cell2struct(c, 2); }, {0, 5}},
      // struct takes the empty list as a field's value: the field's element header.
      {"struct of an empty list", {Str("a"), List({})}, [](ZIAContext* c) { return MS_Struct(c, 2); }, {0, 3}},
      // No element: the empty structure array, its size vector of two dimensions and the field count.
      {"structarray of empty lists", {Str("x"), List({}), Str("y"), List({})},
       [](ZIAContext* c) { return MS_StructArray(c, 4); }, {0, 10}},
      {"cell2struct of no cells", {List({}), List({})}, [](ZIAContext* c) { return MS_cell2struct(c, 2); },
       {0, 10}},
  };
  for (const Case& c : cases) ExpectOverflowsUnchanged(c.what, c.args, c.routine, c.nFreeWords);
}

TEST_F(ListsTest, ConvertStructCellArrayRelabelsBothWays) {
  // A 2-by-1 structure array of one field -> cell array [1, 1, 2] -> back.
  ASSERT_EQ(Cells({2, 1}, {Struct({{"f", R(1)}}), Struct({{"f", R(2)}})})(ctx), 0);
  ASSERT_EQ(ZIA_ListToStructArray(ctx), ZIA_OK);
  const std::vector<int64_t> before = SizeOfTop();
  ASSERT_EQ(ZIAConvertStructCellArray(ctx), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_CELL_ARRAY);
  EXPECT_EQ(SizeOfTop(), (std::vector<int64_t>{1, 1, 2}));
  ASSERT_EQ(ZIAConvertStructCellArray(ctx), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT_ARRAY);
  EXPECT_EQ(SizeOfTop(), before);
  ZIA_RemoveObjects(ctx, 0, 1);
  // A 2-D cell array gains a size entry: one word it needs, and nothing changes without it.
  ExpectFailsUnchanged("a 2-D cell array without a free word", {Cells({1, 2}, {R(1), R(2)})},
                       ZIAConvertStructCellArray, ZIA_ERR_DATA_OVERFLOW, 0);
  ASSERT_EQ(PushWithFreeWords(ctx, {Cells({1, 2}, {R(1), R(2)})}, 1), 0);
  ASSERT_EQ(ZIAConvertStructCellArray(ctx), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT_ARRAY);
  EXPECT_EQ(SizeOfTop(), (std::vector<int64_t>{1, 1}));  // one element of two fields
}

}  // namespace
}  // namespace zia_test
