// Every reservation point of a built-in routine, reached by making the Nth room check or heap allocation
// fail: each failure must leave the engine as it was, and the routine must then succeed.
#include "builtins/zia_arith.h"
#include "builtins/zia_classconv.h"
#include "builtins/zia_structs.h"
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// Runs each routine of a table under ZIAFailEachReservation, which gets the routine as a callable
// because it has to run it repeatedly on the same pushed arguments. Afterwards the growth of the
// descriptor stack shows whether the last run replaced the arguments by the results.
struct OomCase {
  const char* what;
  std::vector<Maker> args;
  Routine routine;
  // Rows that leave this out expect a single object on the stack after success.
  int64_t nResults = 1;
};

TEST_F(BuiltinTest, EveryReservationFailureChangesNothing) {
  ZIABindArithmeticRoutines();
  ZIABindClassConversionRoutines();
  ZIABindStructRoutines();
  const Maker s = Struct({{"a", R(1)}, {"b", Mat(1, 3, {1, 2, 3})}});
  const std::vector<OomCase> cases = {
      {"horizontal concatenation with conversion", {Mat(1, 4, Zeros(4)), Int(2, true, {1, 3}, {1, 2, 3})},
       [](ZIAContext* x) { return MS_cat(x, 2, 2); }},
      {"concatenation of structures with different fields", {s, Struct({{"c", Str("text")}})},
       [](ZIAContext* x) { return MS_cat(x, 2, 2); }},
      {"concatenation of lists", {List({R(1), Str("ab")}), List({R(3)})},
       [](ZIAContext* x) { return MS_cat(x, 2, 2); }},
      {"structure from names and values", {Str("a"), R(1), Str("b"), List({R(2), R(3)})},
       [](ZIAContext* x) { return MS_Struct(x, 4); }},
      {"setfield appending a field", {s, Str("c"), Mat(2, 2, {1, 2, 3, 4})}, MS_SetField},
      {"setfield replacing a field", {s, Str("b"), Str("longer text")}, MS_SetField},
      {"getfield", {s, Str("b")}, MS_GetField},
      {"fieldnames", {s}, MS_FieldNames},
      {"element-wise sum of int8 and double", {Int(1, false, {1, 3}, {1, 2, 3}), Mat(1, 3, {1, 2, 3})},
       [](ZIAContext* x) { return MS_scalarop(x, '+'); }},
      {"comparison of char and double", {Str("abc"), R(98)}, [](ZIAContext* x) { return MS_relop(x, '<'); }},
      {"char of padded rows", {Str("a"), Int(1, false, {1, 3}, {98, 99, 100})},
       [](ZIAContext* x) { return MS_char(x, 2); }},
  };
  for (const OomCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Read before the push, so the later check also proves that the arguments were consumed.
    // getfield pushes two objects and must end just one descriptor, ZIA_DESC_WORDS words, above
    // this mark.
    const int64_t before = ctx->descUsed;
    ASSERT_EQ(PushAll(ctx, c.args), 0);
    ZIAFailEachReservation(ctx, c.routine);
    EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS * c.nResults);
    // Drops the result, so each row starts from a fresh workspace.
    ZIA_CreateBaseWorkspace(ctx);
  }
}

}  // namespace
