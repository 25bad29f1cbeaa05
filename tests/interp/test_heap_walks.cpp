// The heap's first-fit search under calls: a global, or one small early hole, must not make each call walk every
// block the deeper frames hold. Counted in blocks the searches visit (ZIAHeapSearchSteps), never in seconds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/zia.h"
#include "engine/zia_heap.h"
#include "support/test_host.h"

namespace {

// Blocks the searches visit while g recurses `depth` deep after `setup`, in a block grown as a host grows it
// (most of the growth to the descriptor stack, where the frames go).
int64_t RecursionSearchSteps(const std::string& setup, int64_t depth) {
  static bool installed = (ZIA_Install(), true);
  (void)installed;
  // 48 MiB left unwritten: only the pages the engine uses are touched.
  constexpr int64_t kWords = int64_t(6) << 20;
  std::unique_ptr<int64_t[]> big(new int64_t[size_t(kWords)]);
  ZIAContext* ctx = nullptr;
  EXPECT_EQ(ZIA_New(big.get(), 1 << 22, &ctx), 0);
  EXPECT_EQ(ZIA_Flatten(ctx), 0);
  EXPECT_EQ(ZIA_Unflatten(ctx, kWords * 6, ZIA_ERR_STACK_OVERFLOW), 0);
  EXPECT_EQ(ZIA_Flatten(ctx), 0);
  EXPECT_EQ(ZIA_Unflatten(ctx, kWords * 8, ZIA_ERR_VAR_OVERFLOW), 0);
  EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, true), 0);
  ZIATestHost host;
  EXPECT_EQ(host.Install(ctx), 0);
  ZIA_CreateBaseWorkspace(ctx);
  auto command = [&](const std::string& text) {
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
    EXPECT_EQ(code, 0) << text << ": " << host.err;
  };
  command("function r = g(n)\n  a = n; b = a + 1; c = b * 2;\n  if n > 0, r = g(n - 1); else r = 0; end\nend\n");
  command(setup);
  const int64_t before = ZIAHeapSearchSteps.load();
  command("g(" + std::to_string(depth) + ");");
  return ZIAHeapSearchSteps.load() - before;
}

TEST(HeapWalks, CallsCostTheSameWithAGlobalOrAnEarlyHole) {
  const char* setups[] = {"global G; G = 0;", "x = []; y = 1; x = 5;"};
  const int64_t plain = RecursionSearchSteps("", 16000);
  for (const char* setup : setups) {
    SCOPED_TRACE(setup);
    const int64_t shallow = RecursionSearchSteps(setup, 4000), deep = RecursionSearchSteps(setup, 16000);
    EXPECT_LE(deep, 5 * shallow + 100) << "four times the depth";
    EXPECT_LE(deep, plain + 16 * 16000) << "a few blocks per call more than without";
  }
}

}  // namespace
