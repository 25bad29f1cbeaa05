// String built-ins at the stack level: results re-described in place, and lack of room provoked at every
// reservation point without changing anything.
#include "builtins/zia_strings.h"
#include "builtin_fixture.h"

namespace zia_test {
namespace {

class StringsTest : public BuiltinTest {};

// The units of a string as a char row of their values.
Num CharRow(const std::string& s) {
  Ints units(s.begin(), s.end());
  return IntNum(ZIA_ELEM_UINT16, s.empty() ? Dims{0, 0} : Dims{1, int64_t(s.size())}, units, ZIA_TAG_CHAR_ARRAY);
}

TEST_F(StringsTest, DeblankAndStrtrimShrinkTheArgumentInPlace) {
  struct Case {
    const char* what;
    Maker arg;
    int trim;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"trailing blanks and a NUL", Str(std::string("ab \t\0", 5)), 0, "ab"},
      {"leading blanks stay", Str("  a "), 0, "  a"},
      {"leading blanks go", Str("\r\n a b "), 1, "a b"},
      {"a 2-by-3 matrix", Chars({2, 3}, "ab c  "), 0, "ab c"},
      {"a 1-by-1-by-5 array", Chars({1, 1, 5}, " xy  "), 1, "xy"},
      {"nothing but blanks", Str(" \t "), 1, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.arg(ctx), 0) << c.what;
    const int64_t payloadIndex = ZIAPayloadIndex(ctx, 0), used = ctx->dataUsed;
    ASSERT_EQ(MS_deblank(ctx, c.trim), 0) << c.what;
    EXPECT_EQ(ZIAPayloadIndex(ctx, 0), payloadIndex) << c.what;
    EXPECT_LE(ctx->dataUsed, used) << c.what;
    EXPECT_EQ(Top(), CharRow(c.expected)) << c.what;  // padding after the units is zero as well
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(StringsTest, StrfindCutsItsRowToTheOccurrences) {
  ASSERT_EQ(Run({Str("abcabcab"), Str("ab")}, MS_strfind), 0);
  EXPECT_EQ(Top(), PlainNum({1, 3}, {1, 4, 7}));
  const int64_t used = ctx->dataUsed;
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(ctx->dataUsed, used - 3);  // the words beyond the three positions were given back
}

TEST_F(StringsTest, LackOfRoomChangesNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    std::vector<int64_t> nFreeWords;
  };
  auto strtokBoth = [](ZIAContext* c) { return MS_strtok(c, 1, 2); };
  // 4 free words give a reservation of no units; 14 give 24 units: 'x' fits, but the replacements do not.
  const std::string longS(20, 'x');
  const std::vector<Case> cases = {
      {"strrep, no room for the string", {Str("abc"), Str("b"), Str("y")}, MS_strrep, {0, 4}},
      {"strrep, a replacement does not fit", {Str(longS), Str("x"), Str("yy")}, MS_strrep, {14}},
      {"strfind", {Str("aaaa"), Str("a")}, MS_strfind, {0, 3}},
      {"isletter", {Str("ab")}, [](ZIAContext* c) { return MS_charpredicate(c, 'l'); }, {0, 2}},
      {"strtok, the remainder", {Str("ab cd")}, strtokBoth, {0}},
      {"strtok, the token after the remainder", {Str("ab cd")}, strtokBoth, {5}},
      {"strmatch", {Str("a"), Str("ab")}, [](ZIAContext* c) { return MS_strmatch(c, 2); }, {0}},
  };
  for (const Case& c : cases) ExpectOverflowsUnchanged(c.what, c.args, c.routine, c.nFreeWords);
}

TEST_F(StringsTest, StrrepUsesExactlyTheRoomItNeeds) {
  // 10 free words reserve 8 units: the second replacement needs its 2 units and the 2 after it, all that is
  // left.
  ASSERT_EQ(PushWithFreeWords(ctx, {Str("axbxcd"), Str("x"), Str("yy")}, 10), 0);
  ASSERT_EQ(MS_strrep(ctx), 0);
  EXPECT_EQ(Top(), CharRow("ayybyycd"));
}

TEST_F(StringsTest, IsequalNeedsNoRoom) {
  // Parts are compared where they lie: a full data stack still gives the answer.
  const std::vector<Maker> args = {List({R(1), Str("a"), Struct({{"f", Int(1, false, {1, 2}, {1, -1})}})}),
                                   List({Logical({1, 1}, {1}), R(97), Struct({{"f", Mat(1, 2, {1, -1})}})})};
  ASSERT_EQ(PushWithFreeWords(ctx, args, 0), 0);
  ASSERT_EQ(MS_isequal(ctx, 2), 0);
  EXPECT_EQ(Top(), IntNum(ZIA_ELEM_UINT8, {1, 1}, {1}, ZIA_TAG_LOGICAL_ARRAY));
}

TEST_F(StringsTest, IsequalOfIntegersComparesValues) {
  struct Case {
    const char* what;
    Maker a, b;
    int64_t equal;
  };
  const std::vector<Case> cases = {
      {"int8 -1 and uint8 255", Int(1, false, {1, 1}, {-1}), Int(1, true, {1, 1}, {255}), 0},
      {"int64 -1 and uint64 max", Int(8, false, {1, 1}, {-1}), Int(8, true, {1, 1}, {-1}), 0},
      {"uint64 max twice", Int(8, true, {1, 1}, {-1}), Int(8, true, {1, 1}, {-1}), 1},
      {"int16 -5 and int64 -5", Int(2, false, {1, 1}, {-5}), Int(8, false, {1, 1}, {-5}), 1},
      {"uint64 2^63 and 2^63 as a double", Int(8, true, {1, 1}, {INT64_MIN}), R(9223372036854775808.0), 1},
      {"char 'a' and uint8 97", Chars({1, 1}, "a"), Int(1, true, {1, 1}, {97}), 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({c.a, c.b}, [](ZIAContext* x) { return MS_isequal(x, 2); }), 0) << c.what;
    EXPECT_EQ(Top().ints, Ints{c.equal}) << c.what;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

}  // namespace
}  // namespace zia_test
