// structmerge: field order and precedence, expansion of one-element operands, size and type refusals, and
// failures for lack of room that change nothing.
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// A structure array of the given structures, horizontally (rows 1) or vertically.
Maker StructRow(std::vector<Maker> items, int selector = 2) {
  // The lambda keeps its own copy of items, so the maker can be run again for another case. A
  // failed push ends it with that code before MS_cat runs. Selector 2 lays N structures out as 1xN
  // and selector 1 as Nx1, as the expected dims of the merge cases show.
  return [=](ZIAContext* ctx) {
    if (int code = PushAll(ctx, items)) return code;
    return MS_cat(ctx, int64_t(items.size()), selector);
  };
}

struct FieldValue {
  int64_t element;  // from 1
  const char* name;
  double value;
};

// The fields list is compared whole and in order, while values is a sample: the spread case checks
// b in elements 1 and 3 and leaves out element 2.
struct MergeCase {
  const char* what;
  Maker s1, s2;
  int64_t kind;  // ZIA_COLL_STRUCT or ZIA_COLL_STRUCT_ARRAY
  Dims dims;
  std::vector<std::string> fields;
  std::vector<FieldValue> values;
};

class StructMergeTest : public BuiltinTest {
 protected:
  // The field is pushed, read and dropped again, so the merged result is back on top for the next
  // read.
  Num Field(int64_t i, const char* name) {
    EXPECT_EQ(ZIA_PushFieldFromStructArray(ctx, 0, i, KeyOf(ctx, name)), 0);
    Num n = Top();
    ZIA_RemoveObjects(ctx, 0, 1);
    return n;
  }
};

TEST_F(StructMergeTest, Merges) {
  const Maker ab = Struct({{"a", R(1)}, {"b", R(2)}});
  const Maker bc = Struct({{"b", R(3)}, {"c", R(4)}});
  const Maker a = Struct({{"a", R(7)}});
  const Maker row3 = StructRow({Struct({{"a", R(1)}}), Struct({{"a", R(2)}}), Struct({{"a", R(3)}})});
  const Maker rowA = StructRow({Struct({{"a", R(5)}, {"d", R(8)}}), Struct({{"a", R(6)}, {"d", R(9)}})});
  const Maker rowB = StructRow({Struct({{"d", R(-1)}}), Struct({{"d", R(-2)}})});
  const Maker column2 = StructRow({Struct({{"b", R(10)}}), Struct({{"b", R(20)}})}, 1);
  // With ab = {a 1, b 2} and bc = {b 3, c 4}, merging ab with bc gives a 1, b 3, c 4. Swapping the
  // operands gives the order b, c, a and b becomes 2, so both the order and the winner depend on
  // which operand comes second.
  const std::vector<MergeCase> cases = {
      {"fields of s1 in order, s2 wins, then s2's new fields", ab, bc, ZIA_COLL_STRUCT, {1, 1}, {"a", "b", "c"},
       {{1, "a", 1}, {1, "b", 3}, {1, "c", 4}}},
      {"reversed", bc, ab, ZIA_COLL_STRUCT, {1, 1}, {"b", "c", "a"}, {{1, "a", 1}, {1, "b", 2}, {1, "c", 4}}},
      {"structure spread over a 1x3 array", row3, Struct({{"b", R(9)}}), ZIA_COLL_STRUCT_ARRAY, {1, 3},
       {"a", "b"}, {{1, "a", 1}, {2, "a", 2}, {3, "a", 3}, {1, "b", 9}, {3, "b", 9}}},
      {"one-element s1 takes s2's shape", a, rowA, ZIA_COLL_STRUCT_ARRAY, {1, 2}, {"a", "d"},
       {{1, "a", 5}, {2, "a", 6}, {2, "d", 9}}},
      {"one-element s1 keeps its own fields", Struct({{"z", R(4)}}), column2, ZIA_COLL_STRUCT_ARRAY, {2, 1},
       {"z", "b"}, {{1, "z", 4}, {2, "z", 4}, {1, "b", 10}, {2, "b", 20}}},
      {"element by element", rowA, rowB, ZIA_COLL_STRUCT_ARRAY, {1, 2}, {"a", "d"},
       {{1, "a", 5}, {2, "a", 6}, {1, "d", -1}, {2, "d", -2}}},
      {"s1 without fields", Struct({}), bc, ZIA_COLL_STRUCT, {1, 1}, {"b", "c"}, {{1, "b", 3}, {1, "c", 4}}},
      {"s2 without fields", ab, Struct({}), ZIA_COLL_STRUCT, {1, 1}, {"a", "b"}, {{1, "a", 1}, {1, "b", 2}}},
  };
  for (const MergeCase& c : cases) {
    // A failed merge leaves no result to inspect, so the test stops here rather than checking
    // whatever lies on top.
    ASSERT_EQ(Run({c.s1, c.s2}, MS_structmerge), 0) << c.what;
    EXPECT_EQ(KindOfTop(), c.kind) << c.what;
    EXPECT_EQ(SizeOfTop(), c.dims) << c.what;
    EXPECT_EQ(FieldNames(), c.fields) << c.what;
    for (const FieldValue& v : c.values)
      EXPECT_EQ(Field(v.element, v.name), PlainNum({1, 1}, {v.value})) << c.what << " " << v.name << v.element;
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(StructMergeTest, Refusals) {
  const Maker s = Struct({{"a", R(1)}});
  const Maker row3 = StructRow({s, s, s});
  const Maker row4 = StructRow({s, s, s, s});
  const Maker row2 = StructRow({s, s});
  const Maker column2 = StructRow({s, s}, 1);
  const struct {
    const char* what;
    Maker s1, s2;
    int code;
  } cases[] = {
      {"3 and 4 elements", row3, row4, 20},
      {"1x2 and 2x1", row2, column2, 20},
      {"number first", R(1), s, 47},
      {"list second", s, List({R(1)}), 47},
      {"cell array", s, [](ZIAContext* x) {
         const int64_t dims[2] = {1, 2};
         return ZIA_PushNewCellArray(x, 2, dims);
       }, 47},
  };
  for (const auto& c : cases) {
    // The arguments are pushed apart from the call so that the snapshot can be taken between the
    // two. Taken any earlier, it would differ from the final state by the arguments themselves.
    ASSERT_EQ(PushAll(ctx, {c.s1, c.s2}), 0) << c.what;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(MS_structmerge(ctx), c.code) << c.what;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what;
    ZIA_CreateBaseWorkspace(ctx);
  }
}

TEST_F(StructMergeTest, FailuresForLackOfRoomChangeNothing) {
  const Maker s = Struct({{"a", R(1)}, {"b", Mat(1, 6, Zeros(6))}});
  // The structure array is built once and pushed as a copy: building it needs room of its own.
  ASSERT_EQ(PushAll(ctx, {StructRow({s, s, s})}), 0);
  // The finished array is measured in words and copied out to a buffer, so that the loop below can
  // push it back in one step with no MS_cat call.
  int64_t words = 0;
  ASSERT_EQ(ZIA_GetStackObjectSize(ctx, 0, &words), 0);
  std::vector<int64_t> row3(static_cast<size_t>(words));
  ASSERT_EQ(ZIA_CopyStackObject(ctx, 0, row3.data()), 0);
  ZIA_CreateBaseWorkspace(ctx);
  // The buffer is captured by value, so the words live as long as the maker that points into them.
  const Maker frozenRow3 = [row3](ZIAContext* x) { return ZIA_PushObject(x, row3.data()); };
  const std::vector<std::pair<const char*, std::vector<Maker>>> cases = {
      {"structures", {s, Struct({{"c", R(3)}, {"a", R(4)}})}},
      {"spread", {frozenRow3, Struct({{"c", Mat(1, 4, Zeros(4))}})}},
  };
  for (const auto& [what, args] : cases) {
    int64_t free = 0;
    // Room grows by one word per round until the merge succeeds, so a failure at any intermediate
    // step of the merge is met on the way. The arguments are rebuilt in each round.
    for (; free < 400; ++free) {
      ASSERT_EQ(PushWithFreeWords(ctx, args, free), 0) << what;
      const ZIASnapshot before = ZIATakeSnapshot(ctx);
      const int code = MS_structmerge(ctx);
      if (code == 0) break;
      EXPECT_EQ(code, ZIA_ERR_DATA_OVERFLOW) << what << " free " << free;
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << what << " free " << free;
      ZIA_CreateBaseWorkspace(ctx);
    }
    // A count above 0 proves that at least one failure was seen, and one below 400 that the loop
    // ended by a success and not by its limit.
    EXPECT_GT(free, 0) << what;
    EXPECT_LT(free, 400) << what;
    // The break skips the reset inside the loop, so the successful round is cleared here before
    // the next case.
    ZIA_CreateBaseWorkspace(ctx);
  }
}

}  // namespace
