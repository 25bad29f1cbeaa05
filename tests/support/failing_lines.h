// A fresh engine with the installed libraries, the engine's table and a test host, whose command lines run
// with their Nth reservation failing: the fixture of the failure walks over single statements.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/zia.h"
#include "engine/zia_base.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"

class ZIAFailingLines {
 public:
  // roomBytes: the block's size when the engine is to grow in place (ZIATestEngine).
  explicit ZIAFailingLines(int64_t sizeBytes = 1 << 21, int64_t roomBytes = 0) : engine_(sizeBytes, roomBytes) {
    static bool installed = (ZIA_Install(), true);
    (void)installed;
    EXPECT_EQ(ZIA_AddExtensionFunctions(ctx(), _xf, true), 0);
    EXPECT_EQ(host.Install(ctx()), 0);
    ZIA_CreateBaseWorkspace(ctx());
  }
  ZIAContext* ctx() const { return engine_.ctx(); }
  const ZIATestEngine& engine() const { return engine_; }

  // Runs one command line with its failAt-th reservation failing (0: none), cleaning the stack after an error;
  // *injected tells whether that failure fired.
  int Command(const std::string& text, int64_t failAt = 0, bool* injected = nullptr) {
    int code = ZIA_EvalCmdLineCommand(ctx(), text.data(), int64_t(text.size()), true);
    ZIAFailCountdown = failAt;
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx(), 0);
    if (injected) *injected = failAt > 0 && ZIAFailCountdown == 0;
    ZIAFailCountdown = 0;
    if (code != ZIA_OK) ZIA_CleanStack(ctx(), 0);
    return code;
  }

 private:
  ZIATestEngine engine_;

 public:
  ZIATestHost host;
};
