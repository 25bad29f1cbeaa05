// Fixture of the display tests: an engine with the capture host registered (fds 1 and 2).
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "engine/zia_stream.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "textio/display_golden.h"
#include "textio/zia_display.h"

struct DisplayFixture : ::testing::Test {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ZIATestHost host;

  void SetUp() override { ASSERT_EQ(host.Install(ctx), 0); }

  void Format(const std::string& format) {
    const zia_test::DisplaySetting s = zia_test::SettingFor(format);
    ZIA_SetDispFormat(ctx, s.letter, s.digits, s.imag, s.loose, 0, 0);
  }
  void Push(const ZIAPushFn& value) { ASSERT_EQ(value(ctx), 0); }
  // What disp writes for the value in the format; the value is consumed.
  std::string Shown(const std::string& format, const ZIAPushFn& value) {
    Format(format);
    Push(value);
    host.out.clear();
    const int64_t before = ctx->descUsed;
    EXPECT_EQ(MS_display(ctx, 1, true), 0);
    EXPECT_EQ(ctx->descUsed, before - ZIA_DESC_WORDS);
    return host.out;
  }
  // As Shown, with exactly freeBytes of scratch space above the value.
  std::string ShownWithScratch(const std::string& format, const ZIAPushFn& value, int64_t freeBytes) {
    Format(format);
    Push(value);
    LeaveFreeBytes(freeBytes);
    ZIA_SwapObjects(ctx, 2);
    host.out.clear();
    EXPECT_EQ(MS_display(ctx, 1, true), 0);
    ZIA_RemoveObjects(ctx, 0, 1);
    return host.out;
  }
  // Leaves exactly nBytes free on the data stack (a multiple of 8) by pushing filler.
  void LeaveFreeBytes(int64_t nBytes) {
    const int64_t freeWords = ctx->dataCapacity - ctx->dataUsed - ZIABytesToWords(nBytes);
    void* p = nullptr;
    ASSERT_GE(freeWords, 2 + 2 + 1);
    ASSERT_EQ(ZIA_PushBinaryData(ctx, ZIA_TAG_NULL + 100, ZIAWordsToBytes(freeWords), &p), 0);
    int64_t left = 0;
    ZIA_GetAllTemporaryStorage(ctx, &left, nullptr);
    ASSERT_EQ(left, nBytes);
  }
};
