// Fixture of the formatted-output tests: an engine with the capture host on fds 1 and 2, and helpers that
// push a call's arguments and read its text result.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "support/value_makers.h"
#include "textio/zia_format.h"
#include "textio/zia_printf.h"

struct PrintfFixture : ::testing::Test {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ZIATestHost host;

  void SetUp() override { ASSERT_EQ(host.Install(ctx), 0); }

  int64_t KeyId(const char* name) {
    int64_t id = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, -1, 32, &id), 0);
    return id;
  }
  // A named argument: the key, then its value.
  zia_test::Maker Named(const char* name, double value) {
    const int64_t id = KeyId(name);
    return [=](ZIAContext* c) {
      if (int code = ZIA_PushKey(c, id)) return code;
      return ZIA_PushReal(c, value);
    };
  }
  // Pushes the values; gives the number of stack objects they make.
  int64_t PushArgs(const std::vector<zia_test::Maker>& args) {
    const int64_t before = ctx->descUsed;
    EXPECT_EQ(zia_test::PushAll(ctx, args), 0);
    return (ctx->descUsed - before) / ZIA_DESC_WORDS;
  }
  // The char array at depth as text (each unit must be below 256).
  std::string TextAt(int64_t depth) {
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    EXPECT_EQ(ZIA_GetWString(ctx, depth, &units, &length), 0);
    std::string text;
    for (int64_t k = 0; k < length; ++k) {
      EXPECT_LT(units[k], 256);
      text.push_back(char(units[k]));
    }
    return text;
  }
  // sprintf on the arguments; the result replaces them (checked) and is popped.
  std::string Sprintf(const std::vector<zia_test::Maker>& args, int* outCode = nullptr) {
    const int64_t before = ctx->descUsed;
    const int64_t n = PushArgs(args);
    const int code = MS_sprintf(ctx, n);
    if (outCode) *outCode = code;
    else EXPECT_EQ(code, 0);
    if (code) {
      EXPECT_EQ(ctx->descUsed, before + n * ZIA_DESC_WORDS);
      ZIA_RemoveObjects(ctx, 0, n);
      return "";
    }
    EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS);
    std::string text = TextAt(0);
    ZIA_RemoveObjects(ctx, 0, 1);
    return text;
  }
};
