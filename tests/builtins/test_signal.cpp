#include "builtin_fixture.h"
#include "builtins/zia_signal.h"
#include "engine/zia_value.h"

namespace {

using namespace zia_test;

// Stops after a given number of polls and counts them.
struct AbortAfter {
  int polls = 0;
  int stopAt = 0;
};
int CountingAbort(void* user) {
  auto* a = static_cast<AbortAfter*>(user);
  return ++a->polls >= a->stopAt;
}

// conv2 of a large image polls once per result row and stops at once when the host asks.
TEST(ZIASignalBuiltins, Conv2StopsWhenAborted) {
  // A block whose growth all went to the data stack, room for the image and the result.
  const int64_t bytes = int64_t(1) << 24;
  std::vector<int64_t> block(size_t(bytes / 8));
  ZIAContext* ctx = nullptr;
  ASSERT_EQ(ZIA_New(block.data(), int64_t(1) << 20, &ctx), 0);
  ASSERT_EQ(ZIA_Unflatten(ctx, bytes, ZIA_ERR_DATA_OVERFLOW), 0);
  double* re = nullptr;
  ASSERT_EQ(ZIAPushZeros(ctx, 400, 500, false), 0);
  ASSERT_EQ(ZIA_PushMatrix(ctx, 9, 9, &re, nullptr), 0);
  for (int k = 0; k < 81; ++k) re[k] = 1;
  AbortAfter abort{0, 25};
  ZIA_SetAbortFunction(ctx, &CountingAbort, &abort);
  EXPECT_EQ(MS_conv2(ctx, 2), ZIA_HALTED);
  EXPECT_EQ(abort.polls, 25);  // rows 1 to 25 of 408
  // Without a stop the whole result is made, one poll per row.
  ZIA_CreateBaseWorkspace(ctx);
  ASSERT_EQ(ZIAPushZeros(ctx, 40, 50, false), 0);
  ASSERT_EQ(ZIAPushZeros(ctx, 3, 3, false), 0);
  abort = AbortAfter{0, 1000};
  EXPECT_EQ(MS_conv2(ctx, 2), 0);
  EXPECT_EQ(abort.polls, 42);
}

// A result that does not fit leaves the stacks as they were.
TEST(ZIASignalBuiltins, FailuresForLackOfRoomChangeNothing) {
  const std::vector<std::pair<const char*, std::function<int(ZIAContext*)>>> routines = {
      {"conv", [](ZIAContext* x) { return MS_conv(x, 2); }},
      {"conv2", [](ZIAContext* x) { return MS_conv2(x, 2); }},
      {"addpol", [](ZIAContext* x) { return MS_addpol(x); }},
      {"deconv", [](ZIAContext* x) { return MS_deconv(x, 2); }},
  };
  for (const auto& [name, routine] : routines) {
    ZIATestEngine engine;
    ZIAContext* ctx = engine.ctx();
    ASSERT_EQ(PushWithFreeWords(ctx, {Mat(1, 8, {1, 2, 3, 4, 5, 6, 7, 8}), Mat(3, 1, {1, 2, 3})}, 4), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_TRUE(ZIAIsMemoryError(routine(ctx))) << name;
    EXPECT_TRUE(ZIATakeSnapshot(ctx) == before) << name;
  }
}

}  // namespace
