// sort, unique and the set operations for lack of room: with every amount of free data room up to what they need,
// they either succeed or fail with a memory code leaving the stacks exactly as they were (so the host can grow the
// block and run them again).
#include "builtins/zia_sets.h"
#include "builtins/zia_sort.h"
#include "builtins/zia_string_order.h"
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
      {"intersect of lists with positions", {strings, List({Str("b"), Str("c"), Str("a")})},
       [](ZIAContext* c) { return MS_intersect(c, 3); }, 3},
      {"intersect of a structure and a list", {Struct({{"x", Str("b")}, {"y", Str("a")}}), strings},
       [](ZIAContext* c) { return MS_intersect(c, 3); }, 3},
      {"setdiff of lists with positions", {strings, List({Str("ab")})},
       [](ZIAContext* c) { return MS_setdiff(c, 2); }, 2},
      {"setxor of lists", {strings, List({Str("c"), Str("b")})}, [](ZIAContext* c) { return MS_setxor(c, 3); }, 3},
      {"ismember of lists with locations", {strings, List({Str("a"), Str("b"), Str("a")})},
       [](ZIAContext* c) { return MS_ismember(c, 2); }, 2},
  };
  for (const Case& c : cases) SweepFreeRoom(c.what, c.args, c.routine, c.nResults);
}

}  // namespace

// Lists of n strings ("s" and the digits of a scattered number, so that long runs share their first units)
// ordered by sort, unique and the set operations: the work (entries compared, code units compared in full)
// grows as n log n, and the strings stay in the list, however many there are: the routines need a few
// descriptors, not one per string (the engine here has far fewer free descriptors than strings).
class StringOrderCost : public ::testing::Test {
 protected:
  // A small engine whose growth went to the data stack alone.
  StringOrderCost() {
    ZIABindConstructionRoutines();
    EXPECT_EQ(ZIA_Flatten(ctx), 0);
    EXPECT_EQ(ZIA_Unflatten(ctx, kGrownBytes, ZIA_ERR_DATA_OVERFLOW), 0);
  }
  static constexpr int64_t kGrownBytes = int64_t(24) << 20;
  ZIATestEngine engine_{1 << 20, kGrownBytes};
  ZIAContext* ctx = engine_.ctx();

  // Built by appending, one descriptor at a time.
  static Maker Words(int64_t n, int64_t salt) {
    return [=](ZIAContext* c) {
      if (int code = ZIA_PushEmptyList(c)) return code;
      for (int64_t k = 0; k < n; ++k) {
        if (int code = Str("s" + std::to_string((k * 7919 + salt) % (3 * n)))(c)) return code;
        if (int code = ZIA_AppendListItem(c)) return code;
      }
      return 0;
    };
  }
  // Work of the routine on the operands of n strings each.
  int64_t Work(const Routine& routine, int64_t nOperands, int64_t nResults, int64_t n) {
    std::vector<Maker> args;
    for (int64_t k = 0; k < nOperands; ++k) args.push_back(Words(n, 17 * k));
    const int64_t descBefore = ctx->descUsed;
    EXPECT_EQ(PushAll(ctx, args), 0);
    const int64_t before = ZIAStringOrderWork;
    EXPECT_EQ(routine(ctx), 0);
    const int64_t work = ZIAStringOrderWork - before;
    EXPECT_EQ(ctx->descUsed, descBefore + ZIA_DESC_WORDS * nResults);
    ZIA_RemoveObjects(ctx, 0, nResults);
    return work;
  }
};

TEST_F(StringOrderCost, GrowsAsNLogNWithAFewDescriptors) {
  constexpr int64_t n = 3000;
  ASSERT_LT((ctx->descCapacity - ctx->descUsed) / ZIA_DESC_WORDS, 4 * n) << "the engine must hold fewer descriptors";
  struct Case {
    const char* what;
    Routine routine;
    int64_t nOperands, nResults;
  } cases[] = {
      {"sort with positions", [](ZIAContext* c) { return MS_sort(c, 1, 2); }, 1, 2},
      {"unique", [](ZIAContext* c) { return MS_unique(c, 3); }, 1, 3},
      {"union", [](ZIAContext* c) { return MS_union(c, 3); }, 2, 3},
      {"intersect", [](ZIAContext* c) { return MS_intersect(c, 3); }, 2, 3},
      {"setdiff", [](ZIAContext* c) { return MS_setdiff(c, 2); }, 2, 2},
      {"setxor", [](ZIAContext* c) { return MS_setxor(c, 3); }, 2, 3},
      {"ismember", [](ZIAContext* c) { return MS_ismember(c, 2); }, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t small = Work(c.routine, c.nOperands, c.nResults, n);
    const int64_t large = Work(c.routine, c.nOperands, c.nResults, 4 * n);
    EXPECT_GT(small, n) << "every string compared at least once";
    // n log n: 4 * log(4n) / log(n) = 4.7 at n = 3000; a quadratic order would give 16.
    EXPECT_LE(large, 6 * small);
  }
}
