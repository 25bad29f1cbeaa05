// A runtime with the mouse-script driver installed, for tests that drive one document through pointer and key
// events.
#pragma once
#include <memory>

#include "runtime/runtime_fixture.h"
#include "runtime/tv_lifecycle.h"
#include "support/mouse_driver.h"

struct TVMouseTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;
  std::unique_ptr<TVMouseDriver> d;

  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    d = std::make_unique<TVMouseDriver>(&b.tv);
    ASSERT_EQ(d->Install(), 0);
  }
  // Loads, resets and renders a document.
  void Open(const char* text) {
    ASSERT_EQ(b.Load(text, &id), 0) << b.host.err;
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
    ASSERT_EQ(d->Start(id), 0) << b.host.err;
  }
  // Opens a document whose first subplot ends with a valid scale.
  void Load(const char* text) {
    ASSERT_NO_FATAL_FAILURE(Open(text));
    ASSERT_TRUE(d->Scale()->valid);
  }
  TVInstance* Inst() { return d->Inst(); }
};
