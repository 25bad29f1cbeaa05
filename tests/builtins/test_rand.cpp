#include <cstring>
#include "builtin_fixture.h"
#include "builtins/zia_rand.h"
#include "engine/zia_random.h"

namespace {

using namespace zia_test;

// A result that does not fit leaves the stacks and the generator as they were, so the host can grow the
// block and run the call again with the same outcome.
TEST(ZIARandBuiltins, FailuresForLackOfRoomDrawNothing) {
  const std::vector<std::pair<const char*, std::function<int(ZIAContext*)>>> routines = {
      {"rand", [](ZIAContext* x) { return MS_rand(x, 0, 2); }},
      {"randn", [](ZIAContext* x) { return MS_rand(x, 1, 2); }},
      {"randi", [](ZIAContext* x) { return MS_randi(x, 2); }},
  };
  for (const auto& [name, routine] : routines) {
    ZIATestEngine engine;
    ZIAContext* ctx = engine.ctx();
    ASSERT_EQ(PushWithFreeWords(ctx, {R(20), R(30)}, 10), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    const ZIARandomState state = ctx->random;
    EXPECT_EQ(routine(ctx), ZIA_ERR_DATA_OVERFLOW) << name;
    EXPECT_TRUE(ZIATakeSnapshot(ctx, true) == before) << name;
    EXPECT_EQ(std::memcmp(&state, &ctx->random, sizeof state), 0) << name;
  }
  // rng with an output: the state structure does not fit.
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  KeyOf(ctx, "state");  // interned by the first call, kept after a failure
  KeyOf(ctx, "rawmax");
  ASSERT_EQ(PushWithFreeWords(ctx, {}, 12), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_rng(ctx, 0, 1), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIATakeSnapshot(ctx) == before);
}

}  // namespace
