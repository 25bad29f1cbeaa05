// Golden transcripts: every row of the table, displayed through disp's entry point on the capture host.
#include "textio/display_fixture.h"

namespace {

using DisplayGolden = DisplayFixture;

TEST_F(DisplayGolden, EveryValueInEveryFormat) {
  for (const zia_test::GoldenDisplay& g : zia_test::GoldenDisplays()) {
    SCOPED_TRACE(std::string("format ") + g.format + ", value " + g.value);
    EXPECT_EQ(Shown(g.format, g.push), g.text);
  }
}

// The same texts through the string output (fd 6), as the document runtime captures one value.
TEST_F(DisplayGolden, WriteObjectCapturesTheSameTextInTheStringOutput) {
  for (const zia_test::GoldenDisplay& g : zia_test::GoldenDisplays()) {
    SCOPED_TRACE(std::string("format ") + g.format + ", value " + g.value);
    Format(g.format);
    Push(g.push);
    char buffer[4096];
    int64_t length = 0;
    ZIA_SetStringOutput(ctx, buffer, sizeof buffer, &length);
    EXPECT_EQ(ZIA_WriteObject(ctx, ZIA_FD_STRING), 0);
    ZIA_SetStringOutput(ctx, nullptr, 0, nullptr);
    EXPECT_EQ(std::string(buffer, size_t(length)), g.text);
    EXPECT_EQ(ctx->descUsed, 0);
  }
}

// Statement display: the name line, then the value, in compact and loose spacing.
TEST_F(DisplayGolden, StatementDisplayShowsTheNameLine) {
  struct Case {
    const char* format;
    const char* statement;
    ZIAPushFn value;
    const char* text;
  };
  const Case cases[] = {
      {"", "ans = 3", zia_test::Num(3), "ans =\n         3\n"},
      {"loose", "ans = 3", zia_test::Num(3), "\nans =\n\n         3\n\n"},
      {"short", "ans = [1 2; 3 4]", zia_test::Mat(2, 2, {1, 2, 3, 4}), "ans =\n     1     2\n     3     4\n"},
      {"", "ans = 'hi'", zia_test::Str(u"hi"), "ans =\nhi\n"},
      {"", "ans = struct('a', 1)", zia_test::Struct({{"a", zia_test::Num(1)}}), "ans =\na: 1\n"},
  };
  ZIA_CreateBaseWorkspace(ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Format(c.format);
    Push(c.value);
    host.out.clear();
    EXPECT_EQ(MS_displaywithvarname(ctx, 0, false, true), 0);
    EXPECT_EQ(host.out, c.text);
  }
}

}  // namespace
