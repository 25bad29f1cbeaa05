// Counts that the compiler writes into 16-bit operands: a count that does not fit is a compile error, never a
// wrapped value.
#include <string>

#include "tests/interp/full_engine.h"

namespace {

struct CompileLimits : ZIAFullEngine {
  // Text of n copies of `item` separated by commas.
  static std::string Items(const char* item, int64_t n) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) s += (i ? "," : "") + std::string(item);
    return s;
  }
  std::string Out() { return host.out; }
};

TEST_F(CompileLimits, CountsBeyond16BitsAreRefused) {
  ZIATestEngine big{1 << 26};
  ctx = big.ctx();
  SetUp();
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"row of 32,768 elements", "x = [" + Items("1", 32768) + "];"},
      {"row of 65,537 elements", "x = [" + Items("1", 65537) + "];"},
      {"list of 40,000 elements", "x = {" + Items("1", 40000) + "};"},
      {"call with 40,000 arguments", "x = max(" + Items("1", 40000) + ");"},
      {"index with 40,000 positions", "x = 1:5; y = x(" + Items("1", 40000) + ");"},
      {"assignment with 40,000 indices", "x = 1; x(" + Items("1", 40000) + ") = 2;"},
      {"40,000 targets", "[" + Items("~", 40000) + "] = size(1);"},
  };
  for (const auto& c : cases) EXPECT_EQ(Command(c.text), ZIA_ERR_NESTED_BLOCKS_TOO_LARGE) << c.what;
  // Just below the limit the count comes out right.
  ASSERT_EQ(Command("x = [" + Items("1", 32760) + "]; disp(numel(x))"), ZIA_OK);
  EXPECT_NE(host.out.find("32760"), std::string::npos);
}

TEST_F(CompileLimits, AWorkspaceHoldsAtMost32767Names) {
  ZIATestEngine big{1 << 26};
  ctx = big.ctx();
  SetUp();
  std::string text;
  for (int i = 0; i < 32800; ++i) text += "v" + std::to_string(i) + "=1;";
  EXPECT_EQ(Command(text), ZIA_ERR_VAR_TABLE_OVERFLOW);
}

}  // namespace
