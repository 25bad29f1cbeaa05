// A text where a built-in reads a dimension, flag or order, or an option word it does not have: 109 with a
// message naming the text and the built-in, the arguments left as they were; option words match whole or by
// a prefix.
#include <cstring>
#include "builtins/zia_reduce.h"
#include "builtins/zia_search.h"
#include "builtins/zia_sort.h"
#include "engine/zia_errors.h"
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// Checks refusals from two sides, with the engine context of the fixture shared by both tests. The
// first test is a table: each row pushes its arguments, calls one built-in directly and compares
// snapshots of the stacks taken around the call. The second drives ZIAMatchOptionWord itself with
// a small word list. Each row removes what it pushed, so the next one starts from the same stack.
class OptionWords : public BuiltinTest {};

// One refused call. The message is both the exact text expected from the engine and the label
// printed when a check of the row fails.
struct Refusal {
  const char* message;
  std::vector<Maker> args;
  // The argument count written inside the lambda must equal args.size(), since the routine learns
  // from it how many stack objects are its own.
  Routine routine;
};

TEST_F(OptionWords, ATextTheBuiltinDoesNotTakeIsRefusedByName) {
  const Maker x = Mat(2, 2, {1, 2, 3, 4});
  // MS_sumprod serves nine names through its letter, so each letter has a row that proves the
  // message carries the right name. std has two rows because the text can stand in the second or
  // the third place. In the cumsum row with two texts, the message must name 'g', not 'reverse'.
  const std::vector<Refusal> cases = {
      {"Unknown option 'g' for sum", {x, Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 's', 2); }},
      {"Unknown option 'g' for prod", {x, Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 'p', 2); }},
      {"Unknown option 'g' for mean", {x, Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 'm', 2); }},
      {"Unknown option 'omitnan' for median", {x, Str("omitnan")},
       [](ZIAContext* c) { return MS_sumprod(c, 'd', 2); }},
      {"Unknown option 'g' for var", {x, Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 'v', 2); }},
      {"Unknown option 'g' for std", {x, R(0), Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 't', 3); }},
      {"Unknown option 'g' for std", {x, Str("g"), R(1)}, [](ZIAContext* c) { return MS_sumprod(c, 't', 3); }},
      {"Unknown option 'g' for moment", {x, Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 'M', 2); }},
      {"Unknown option 'g' for skewness", {x, Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 'e', 2); }},
      {"Unknown option 'g' for kurtosis", {x, Str("g")}, [](ZIAContext* c) { return MS_sumprod(c, 'k', 2); }},
      {"Unknown option 'g' for any", {x, Str("g")}, [](ZIAContext* c) { return MS_allany(c, 0, 2); }},
      {"Unknown option 'g' for all", {x, Str("g")}, [](ZIAContext* c) { return MS_allany(c, 1, 2); }},
      {"Unknown option 'g' for cumsum", {x, Str("g")}, [](ZIAContext* c) { return MS_cumsumprod(c, 0, 2); }},
      {"Unknown option 'backward' for cumprod", {x, Str("backward")},
       [](ZIAContext* c) { return MS_cumsumprod(c, 1, 2); }},
      {"Unknown option 'g' for cumsum", {x, Str("g"), Str("reverse")},
       [](ZIAContext* c) { return MS_cumsumprod(c, 0, 3); }},
      {"Unknown option 'dog' for sort", {x, Str("dog")}, [](ZIAContext* c) { return MS_sort(c, 2, 1); }},
      {"Unknown option 'g' for sort", {x, Str("g"), Str("ascend")}, [](ZIAContext* c) { return MS_sort(c, 3, 1); }},
      {"Unknown option 'lst' for find", {x, R(1), Str("lst")}, [](ZIAContext* c) { return MS_find(c, 3, 1); }},
      {"Unknown option 'g' for diff", {x, R(1), Str("g")}, [](ZIAContext* c) { return MS_diff(c, 3); }},
      {"Unknown option 'g' for cross", {Mat(1, 3, {1, 2, 3}), Mat(1, 3, {4, 5, 6}), Str("g")},
       [](ZIAContext* c) { return MS_cross(c, 3); }},
      {"Unknown option 'g' for dot", {Mat(1, 3, {1, 2, 3}), Mat(1, 3, {4, 5, 6}), Str("g")},
       [](ZIAContext* c) { return MS_dot(c, 3); }},
  };
  for (const Refusal& r : cases) {
    ASSERT_EQ(PushAll(ctx, r.args), 0) << r.message;
    // Taken after the push, so the arguments themselves are part of what must stay unchanged.
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(r.routine(ctx), ZIA_ERR_UNKNOWN_OPT) << r.message;
    const ZIASnapshot after = ZIATakeSnapshot(ctx);
    EXPECT_EQ(after.desc, before.desc) << r.message;
    EXPECT_EQ(after.data, before.data) << r.message;
    char message[128] = {};
    ZIA_GetErrorMessage(ctx, ZIA_ERR_UNKNOWN_OPT, true, message, sizeof message, nullptr);
    EXPECT_STREQ(message, r.message);
    // A refused call leaves its arguments on the stack, so the test has to remove them, as many as
    // the row pushed.
    ZIA_RemoveObjects(ctx, 0, int64_t(r.args.size()));
  }
}

TEST_F(OptionWords, WordsMatchWholeOrByAPrefixOfOneMeaning) {
  // "n" begins three of these words, yet gives 1 because it is itself a word. "ne" begins both
  // "nearest" (1) and "next" (2), so it is refused, while "nex" leaves only "next" and gives 2.
  static constexpr ZIAOptionWord kWords[] = {{"", 0}, {"nearest", 1}, {"n", 1}, {"next", 2}, {"linear", 3}};
  const struct {
    const char* text;
    int value;  // -1: refused
  } cases[] = {{"", 0},       {"nearest", 1}, {"n", 1},   {"next", 2},     {"nex", 2}, {"ne", -1},
               {"linear", 3}, {"lin", 3},     {"l", 3},   {"linears", -1}, {"L", -1},  {"spline", -1}};
  for (const auto& c : cases) {
    ASSERT_EQ(Str(c.text)(ctx), 0);
    // No word has the value -1, so a match that reported success without storing a value would
    // show.
    int value = -1;
    const int code = ZIAMatchOptionWord(ctx, 0, "f", kWords, 5, &value);
    EXPECT_EQ(code, c.value < 0 ? int(ZIA_ERR_UNKNOWN_OPT) : 0) << c.text;
    // After a refusal nothing is demanded of the stored value.
    if (c.value >= 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  // A number is no option word; a long text is cut in the message.
  ASSERT_EQ(R(3)(ctx), 0);
  int value = 0;
  EXPECT_EQ(ZIAMatchOptionWord(ctx, 0, "f", kWords, 5, &value), ZIA_ERR_UNKNOWN_OPT);
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(Str(std::string(100, 'x'))(ctx), 0);
  EXPECT_EQ(ZIAMatchOptionWord(ctx, 0, "f", kWords, 5, &value), ZIA_ERR_UNKNOWN_OPT);
  char message[128] = {};
  ZIA_GetErrorMessage(ctx, ZIA_ERR_UNKNOWN_OPT, true, message, sizeof message, nullptr);
  // The first 40 characters are kept and "..." marks the cut, which makes 66 characters in all,
  // well within the buffer.
  EXPECT_STREQ(message, ("Unknown option '" + std::string(40, 'x') + "...' for f").c_str());
  ZIA_RemoveObjects(ctx, 0, 1);
}

}  // namespace
