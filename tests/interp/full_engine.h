// A complete engine for whole-engine tests: libraries installed, the engine's own table registered, fds 1
// and 2 captured, the base workspace created.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/zia.h"
#include "engine/zia_restore_check.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"

template <int64_t kBlockBytes = (1 << 21)>
struct ZIAFullEngineOf : ::testing::Test {
  ZIATestEngine e{kBlockBytes};
  ZIAContext* ctx = e.ctx();
  ZIATestHost host;

  void SetUp() override {
    static bool installed = (ZIA_Install(), true);
    (void)installed;
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, true), 0);
    ASSERT_EQ(host.Install(ctx), 0);
    ZIA_CreateBaseWorkspace(ctx);
  }

  // Compiles and runs a command line as the host does: with cleanAfterError the stack goes back to the base
  // workspace after an uncaught error.
  int Command(const std::string& text, bool cleanAfterError = true) {
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    if (code != ZIA_COME_BACK) return code;
    while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
    if (code != ZIA_OK && cleanAfterError) ZIA_CleanStack(ctx, 0);
    return code;
  }
};
using ZIAFullEngine = ZIAFullEngineOf<>;

// A fresh engine (nothing one program leaves behind reaches the next) that has run one program text at an
// optimisation level, with or without line markers; `code` is the run's last code, and the frames of an
// uncaught error are still on the stack.
struct ZIAFreshRun {
  ZIATestEngine e{1 << 21};
  ZIAContext* ctx = e.ctx();
  ZIATestHost host;
  int code = ZIA_OK;

  ZIAFreshRun(int64_t level, bool debug, const std::string& text) {
    if (ZIA_AddExtensionFunctions(ctx, _xf, true) || host.Install(ctx)) {
      host.err = "engine setup failed";
      return;
    }
    ZIA_CreateBaseWorkspace(ctx);
    ZIA_SetOptimizationLevel(ctx, level, false);
    ZIA_DebuggingInfo(ctx, debug);
    code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
  }

  // Runs a further command line, the failAt-th reservation of its run failing (0: none), into `code`; true when
  // that injected failure came.
  bool Command(const std::string& text, int64_t failAt = 0) {
    code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    ZIAFailCountdown = failAt;
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
    const bool injected = failAt > 0 && ZIAFailCountdown == 0;
    ZIAFailCountdown = 0;
    return injected;
  }
};

// Runs `setup` and then `program` in a fresh engine (functions defined first), the n-th reservation of the
// program's run failing, for n = 1, 2, ... up to maxN until the program runs without one: each failure must be a
// memory error that leaves the state sound, and afterFailure(run) checks the rest, with the failure's frames
// still on the stack. Gives the number of failures.
template <typename After>
int64_t ZIAEveryInjectedFailure(const std::string& functions, const std::string& setup, const std::string& program,
                                int64_t maxN, After afterFailure) {
  int64_t failures = 0;
  for (int64_t n = 1; n <= maxN; ++n) {
    SCOPED_TRACE("failing reservation " + std::to_string(n));
    ZIAFreshRun run(2, false, functions);
    EXPECT_EQ(run.code, ZIA_OK) << run.host.err;
    run.Command(setup);
    EXPECT_EQ(run.code, ZIA_OK) << run.host.err;
    if (!run.Command(program, n)) {
      EXPECT_EQ(run.code, ZIA_OK) << run.host.err;
      break;
    }
    ++failures;
    EXPECT_TRUE(ZIAIsMemoryError(run.code)) << run.code << " " << run.host.err;
    EXPECT_TRUE(ZIARestoredStateHolds(run.ctx, run.ctx->varSize));
    afterFailure(run);
  }
  return failures;
}

// The built-ins outside the engine's own table, for tests without the fixture.
inline void ZIAInstallLibraries() {
  static bool installed = (ZIA_Install(), true);
  (void)installed;
}
