// funm in a whole engine: an abort while its function runs stops the statement, no handler takes it, and
// the engine goes on afterwards.
#include <gtest/gtest.h>

#include <string>

#include "interp/full_engine.h"

namespace {

int64_t CountLines(const std::string& text, const std::string& line) {
  int64_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

TEST_F(ZIAFullEngine, AnAbortStopsFunmAndNoHandlerTakesIt) {
  ASSERT_EQ(Command("A = diag(1:12) + diag(ones(1, 11), 1) / 10;\n"
                    "function y = noisy(x), disp('called'); y = exp(x); end"),
            0)
      << host.err;
  host.abortAfterPolls = host.abortPolls + 4;
  const int code = Command("try, F = funm(A, @noisy); catch, disp('caught'); end; disp('after')");
  EXPECT_EQ(code, ZIA_HALTED);
  const int64_t calls = CountLines(host.out, "called");
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, 12);
  EXPECT_EQ(CountLines(host.out, "caught"), 0);
  EXPECT_EQ(CountLines(host.out, "after"), 0);
  host.abortAfterPolls = -1;
  host.out.clear();
  ASSERT_EQ(Command("disp(norm(funm(A, @exp) - expm(A)) < 1e-9 * norm(expm(A)))"), 0) << host.err;
  EXPECT_EQ(host.out, "true\n");
}

}  // namespace
