// A command line compiled with each room check or heap allocation failing in turn: the failure is a memory
// code, and the same command given again (as a host does after growing the block) runs as if nothing had
// failed. A failed command keeps what it records of its error and the free name slots it gave the base
// workspace; nothing else of it is left.
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <cstring>
#include <string>

#include "engine/zia_base.h"
#include "engine/zia_errors.h"

namespace {

struct CompileOutOfMemory : ZIAFullEngine {
  // Compiles and runs text; the output, or the failing code.
  std::string RunOnce(const char* text) {
    host.out.clear();
    int code = ZIA_EvalCmdLineCommand(ctx, text, int64_t(std::strlen(text)), true);
    if (code == ZIA_COME_BACK)
      while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
    if (code) ZIA_CleanStack(ctx, 0);
    return code ? "error " + std::to_string(code) : host.out;
  }
};

TEST_F(CompileOutOfMemory, RetryAfterEachFailureRunsAsIfNothingFailed) {
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"x = [1 2 3] * 2; disp(x)", "         2         4         6\n"},
      {"s = 0; for k = 1:3, s = s + k; end; disp(s)", "         6\n"},
      {"function r = twice(v)\n  r = 2 * v;\nend\ndisp(twice(4))", "         8\n"},
      {"c = {1, 'a'}; t = struct('a', 1); t.b = c; disp(numel(t.b))", "         2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t failures = 0;
    for (int64_t n = 1; n < 10000; ++n) {
      const int64_t desc = ctx->descUsed, data = ctx->dataUsed;
      ZIAFailCountdown = n;
      host.out.clear();
      int code = ZIA_EvalCmdLineCommand(ctx, c.text, int64_t(std::strlen(c.text)), true);
      const bool injected = ZIAFailCountdown == 0;
      ZIAFailCountdown = 0;
      if (!injected) {
        ASSERT_EQ(code, ZIA_COME_BACK) << host.err;
        while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
        EXPECT_EQ(code, 0) << host.err;
        EXPECT_EQ(host.out, c.out);
        ZIA_CleanStack(ctx, 0);
        break;
      }
      ++failures;
      if (code == ZIA_COME_BACK) {
        // The failure came while resolving after the code was in place: it must still be reported.
        ADD_FAILURE() << "try " << n << " reported success";
        ZIA_CleanStack(ctx, 0);
        continue;
      }
      EXPECT_TRUE(ZIAIsMemoryError(code)) << "try " << n << " gave " << code;
      EXPECT_EQ(ctx->dataUsed, data) << "try " << n;
      EXPECT_GE(ctx->descUsed, desc) << "try " << n;
      EXPECT_EQ(RunOnce(c.text), c.out) << "retry after try " << n;
    }
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
