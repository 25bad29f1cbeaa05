// sort, unique and the set operations for lack of room: with every amount of free data room up to what they need,
// they either succeed or fail with a memory code leaving the stacks exactly as they were (so the host can grow the
// block and run them again).
#include "builtins/zia_sets.h"
#include "builtins/zia_sort.h"
#include "builtins/builtin_fixture.h"

namespace {

using namespace zia_test;

class SortSetsRoom : public BuiltinTest {
 protected:
  void SweepFreeRoom(const std::string& what, const std::vector<Maker>& args, const Routine& routine,
                     int64_t nResults) {
    for (int64_t free = 0;; ++free) {
      ASSERT_EQ(PushWithFreeWords(ctx, args, free), 0) << what;
      ZIAFillSnapshot(ctx, false, &before_);
      const int code = routine(ctx);
      if (code == 0) {
        ZIA_RemoveObjects(ctx, 0, nResults + 1);
        return;
      }
      ASSERT_TRUE(code == ZIA_ERR_STACK_OVERFLOW || code == ZIA_ERR_DATA_OVERFLOW) << what << " gave " << code;
      ASSERT_TRUE(ZIAUnchangedSince(ctx, before_)) << what << " with " << free << " free words";
      ZIA_RemoveObjects(ctx, 0, int64_t(args.size()) + 1);
      ASSERT_LT(free, 1000) << what;
    }
  }
  // Reused from one attempt to the next: the filler makes the stacks large, a fresh copy each time costs more
  // than the routine.
  ZIASnapshot before_;
};

TEST_F(SortSetsRoom, FailuresChangeNothing) {
  const Maker strings = List({Str("b"), Str("ab"), Str("a"), Str("b")});
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    int64_t nResults;
  } cases[] = {
      {"sort doubles with positions", {Mat(1, 5, {3, 1, 2, 1, 0})}, [](ZIAContext* c) { return MS_sort(c, 1, 2); }, 2},
      {"sort int8 by index", {Int(1, false, {1, 4}, {3, -1, 3, 2})}, [](ZIAContext* c) { return MS_sort(c, 1, 1); }, 1},
      {"sort single with positions and mode", {Single({2, 2}, {2, 1, 0, 5}), Str("d")},
       [](ZIAContext* c) { return MS_sort(c, 2, 2); }, 2},
      {"sort list with mode", {strings, Str("descend")}, [](ZIAContext* c) { return MS_sort(c, 2, 2); }, 2},
      {"unique doubles", {Mat(1, 5, {3, 1, 2, 1, 3})}, [](ZIAContext* c) { return MS_unique(c, 3); }, 3},
      {"unique char", {Str("banana")}, [](ZIAContext* c) { return MS_unique(c, 3); }, 3},
      {"unique list", {strings}, [](ZIAContext* c) { return MS_unique(c, 3); }, 3},
      {"union with positions", {Mat(1, 4, {5, 1, 3, 1}), Mat(2, 1, {2, 5})},
       [](ZIAContext* c) { return MS_union(c, 3); }, 3},
      {"union of lists", {strings, List({Str("c")})}, [](ZIAContext* c) { return MS_union(c, 1); }, 1},
      {"intersect with positions", {Mat(1, 5, {4, 2, 2, 7, 1}), Mat(1, 3, {2, 9, 4})},
       [](ZIAContext* c) { return MS_intersect(c, 3); }, 3},
      {"setdiff with positions", {Str("abcab"), Str("b")}, [](ZIAContext* c) { return MS_setdiff(c, 2); }, 2},
      {"setxor", {Mat(1, 3, {1, 2, 3}), Mat(1, 3, {3, 4, 4})}, [](ZIAContext* c) { return MS_setxor(c, 3); }, 3},
      {"ismember with locations", {Mat(2, 2, {1, 5, 3, 3}), Mat(1, 3, {3, 1, 8})},
       [](ZIAContext* c) { return MS_ismember(c, 2); }, 2},
  };
  for (const Case& c : cases) SweepFreeRoom(c.what, c.args, c.routine, c.nResults);
}

}  // namespace
