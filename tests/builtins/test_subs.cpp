// subsref and subsasgn routines: results by descriptor and by shorthand, refusals and failures for lack of
// room that leave the arguments as they were. Indexed assignments run code in a frame and are tested in the
// language (tests/lang/subs_builtins*.zia).
#include "builtins/zia_structs.h"
#include "builtins/zia_subs.h"
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// The descriptor {type, subs}; subs first when asked, since the field order does not matter.
Maker Descr(const std::string& type, Maker subs, bool subsFirst = false) {
  // Both orders hold the same two fields, so a routine that took type and subs by position instead
  // of by name would fail on the swapped form.
  if (subsFirst) return Struct({{"subs", subs}, {"type", Str(type)}});
  return Struct({{"type", Str(type)}, {"subs", subs}});
}

// A 1x2 structure array of two descriptors; only the first counts.
Maker DescrPair(Maker first, Maker second) {
  // Joins any two structures, not just descriptors: RefusalsChangeNothing uses it to make a
  // structure array as x.
  return [=](ZIAContext* c) {
    if (int code = PushAll(c, {first, second})) return code;
    return MS_cat(c, 2, 2);
  };
}

const Maker kRow = Mat(1, 3, {10, 20, 30});
// The values are given row by row, so row 2 is 4, 5, 6, column 3 is 3, 6, and linear index 5 gives
// 5.
const Maker kTwoByThree = Mat(2, 3, {1, 2, 3, 4, 5, 6});

// Fixes the second parameter at 0, so that the routine has the one-argument form that Run and the
// failure helpers take.
Routine Subsasgn() {
  return [](ZIAContext* c) { return MS_subsasgn(c, 0); };
}

class SubsTest : public BuiltinTest {};

TEST_F(SubsTest, SubsrefSelectsAsIndexingDoes) {
  struct Case {
    const char* what;
    Maker x, s;
    Num result;
  };
  // Without a descriptor the kind of x and of the index decide the operation: a number picks an
  // element of a matrix or the contents of a list, and a string names a field of a structure. A
  // lone colon on a matrix is an index, turning the 1x3 row into a 3x1 column. In the last case
  // the second descriptor is a brace index, which must be ignored for the result to be 30.
  const std::vector<Case> cases = {
      {"a parenthesis descriptor", kRow, Descr("()", List({R(2)})), PlainNum({1, 1}, {20})},
      {"a row and a colon, subs first", kTwoByThree, Descr("()", List({R(2), Str(":")}), true),
       PlainNum({1, 3}, {4, 5, 6})},
      {"a colon and a column", kTwoByThree, Descr("()", List({Str(":"), R(3)})), PlainNum({2, 1}, {3, 6})},
      {"a linear index counts along rows", kTwoByThree, R(5), PlainNum({1, 1}, {5})},
      {"a lone colon string gives a column", kRow, Str(":"), PlainNum({3, 1}, {10, 20, 30})},
      {"a shorthand brace index of a list", List({R(7), R(8)}), R(2), PlainNum({1, 1}, {8})},
      {"a shorthand field of a structure", Struct({{"a", R(5)}, {"b", R(6)}}), Str("b"), PlainNum({1, 1}, {6})},
      {"a field descriptor", Struct({{"a", R(5)}, {"b", R(6)}}), Descr(".", Str("a")), PlainNum({1, 1}, {5})},
      {"the first of a structure array of descriptors", kRow,
       DescrPair(Descr("()", List({R(3)})), Descr("{}", List({R(1)}))), PlainNum({1, 1}, {30})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({c.x, c.s}, MS_subsref), 0) << c.what;
    EXPECT_EQ(Top(), c.result) << c.what;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(SubsTest, SubsasgnSetsFields) {
  const Maker s = Struct({{"a", R(1)}, {"b", R(2)}});
  struct Case {
    const char* what;
    Maker descr;
    const char* field;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"shorthand, an existing field", Str("a"), "a", {"a", "b"}},
      {"descriptor, a new field", Descr(".", Str("c")), "c", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({s, c.descr, R(9)}, Subsasgn()), 0) << c.what;
    EXPECT_EQ(FieldNames(), c.names) << c.what;
    // The name goes on top of the updated structure, and MS_GetField replaces both by the field.
    // One removal then leaves the stack as it was before the case.
    ASSERT_EQ(PushAll(ctx, {Str(c.field)}), 0);
    ASSERT_EQ(MS_GetField(ctx), 0);
    EXPECT_EQ(Top(), PlainNum({1, 1}, {9})) << c.what;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(SubsTest, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    int code;
  };
  const Maker structArray = DescrPair(Struct({{"a", R(1)}}), Struct({{"a", R(2)}}));
  // Parentheses select the count constructor, giving seventeen copies of the number 1. As 1 is a
  // valid index into kRow, the refusal comes from the number of positions and not from their
  // values.
  std::vector<Maker> seventeen(17, R(1));
  // Each case breaks one thing and keeps the rest valid, so the code points to the check that
  // refused it. A colon string is an index but a doubled colon is not, and the word end is refused
  // as a string too. The type made of four brackets starts like a known one, so matching the first
  // characters is not enough.
  const std::vector<Case> cases = {
      {"x a structure array", {structArray, Str("a")}, MS_subsref, ZIA_ERR_WRONG_ARG_TYPE},
      {"x an object", {Coll(ZIA_COLL_FIRST_BUILTIN_CLASS), R(1)}, MS_subsref, ZIA_ERR_WRONG_ARG_TYPE},
      {"x the null value", {Null(), R(1)}, MS_subsref, ZIA_ERR_WRONG_ARG_TYPE},
      {"a string index", {kRow, List({Str("x")})}, MS_subsref, ZIA_ERR_BAD_INDEX_TYPE},
      {"a string after an index", {kRow, Descr("()", List({R(1), Str("::")}))}, MS_subsref, ZIA_ERR_BAD_INDEX_TYPE},
      {"an unknown type", {kRow, Descr("[]", List({R(1)}))}, MS_subsref, ZIA_ERR_UNKNOWN_OPT},
      {"a type longer than any", {kRow, Descr("(())", List({R(1)}))}, MS_subsref, ZIA_ERR_UNKNOWN_OPT},
      {"a descriptor without subs", {kRow, Struct({{"type", Str("()")}})}, MS_subsref, ZIA_ERR_UNDEF_FIELD},
      {"a missing field by descriptor", {Struct({{"a", R(1)}}), Descr(".", Str("b"))}, MS_subsref,
       ZIA_ERR_UNDEF_FIELD},
      {"a field of an array", {kRow, Descr(".", Str("a"))}, MS_subsref, ZIA_ERR_WRONG_ARG_TYPE},
      {"an index out of range", {kRow, Descr("()", List({R(4)}))}, MS_subsref, ZIA_ERR_INDEX_RANGE},
      {"seventeen positions", {kRow, List(seventeen)}, MS_subsref, ZIA_ERR_OUT_OF_RANGE_ARG},
      {"subsasgn: x an object", {Coll(ZIA_COLL_FIRST_BUILTIN_CLASS), R(1), R(2)}, Subsasgn(),
       ZIA_ERR_WRONG_ARG_TYPE},
      {"subsasgn: a field of a list", {List({R(1)}), Descr(".", Str("a")), R(2)}, Subsasgn(),
       ZIA_ERR_WRONG_ARG_TYPE},
      {"subsasgn: an unknown type", {kRow, Descr("(", List({R(1)})), R(2)}, Subsasgn(), ZIA_ERR_UNKNOWN_OPT},
      {"subsasgn: a string index", {kRow, Descr("()", List({R(1), Str("end")})), R(2)}, Subsasgn(),
       ZIA_ERR_BAD_INDEX_TYPE},
  };
  for (const Case& c : cases) ExpectFailsUnchanged(c.what, c.args, c.routine, c.code);
}

TEST_F(SubsTest, LackOfRoomChangesNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    std::vector<int64_t> nFreeWords;  // too few each, the larger ones failing at a later step
  };
  // The counts sit on either side of a step. For subsref by descriptor, 4 words are one short of
  // the type's copy, while 5 let it through and fail on the subs. For subsasgn by shorthand, 8
  // words less the index leave 7 where the frame needs 8. A failure at a later step has to take
  // back the earlier ones.
  const std::vector<Case> cases = {
      // The type's copy (5 words), the subs' copy (5), the index (1), the selection (1).
      {"subsref by descriptor", {kRow, Descr("()", List({R(2)}))}, MS_subsref, {0, 4, 5, 6}},
      {"subsref of a field by descriptor", {Struct({{"a", R(1)}}), Descr(".", Str("a"))}, MS_subsref, {0, 4, 5}},
      // The index (1), then the frame's code and its descriptor (8 words).
      {"subsasgn by shorthand", {kRow, List({R(2)}), R(9)}, Subsasgn(), {0, 1, 8}},
      {"subsasgn by descriptor", {kRow, Descr("{}", List({R(2)})), R(9)}, Subsasgn(), {0, 4, 5, 10, 13}},
      {"subsasgn of a field by descriptor", {Struct({{"a", R(1)}}), Descr(".", Str("a")), R(2)}, Subsasgn(), {0, 4}},
  };
  for (const Case& c : cases) ExpectOverflowsUnchanged(c.what, c.args, c.routine, c.nFreeWords);
}

}  // namespace
