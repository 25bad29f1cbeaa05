// Global and persistent variables shared between functions, run from command lines.
#include <gtest/gtest.h>
#include <string>

#include "compiler/zia_entry.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "interp/full_engine.h"

namespace {

// Runs command lines in a full engine with debugging information on; functions and variables made
// by one command stay for the next, so the tests define functions first and call them later.
struct SharedVariables : ZIAFullEngine {
  void SetUp() override {
    ZIAFullEngine::SetUp();
    ZIA_DebuggingInfo(ctx, true);  // persistent declarations need it
  }
  // Output is cleared first, so the result holds only what this command printed.
  std::string Out(const std::string& text) {
    host.out.clear();
    EXPECT_EQ(Command(text), 0) << text << ": " << host.err;
    return host.out;
  }
};

TEST_F(SharedVariables, PersistentValuesBelongToTheirFunction) {
  ASSERT_EQ(Command("function n = count()\n  persistent p\n  if isempty(p), p = 0; end\n  p = p + 1;\n  n = p;\n"
                    "function n = other()\n  persistent p\n  if isempty(p), p = 10; end\n  p = p + 1;\n  n = p;\n"),
            0)
      << host.err;
  // The call to other starts its own p at 10 and prints 11; count then goes on from 2 to 3.
  EXPECT_EQ(Out("disp(count()), disp(count()), disp(other()), disp(count())"),
            "         1\n         2\n        11\n         3\n");
}

TEST_F(SharedVariables, GlobalsAreSharedAndPersistentsAreNot) {
  ASSERT_EQ(Command("function setg(v)\n  global g\n  g = v;\n"
                    "function y = getp()\n  persistent g\n  y = size(g, 1);\n"),
            0)
      << host.err;
  // getp's persistent g is still empty, giving 0 rows, although the global g holds 7.
  EXPECT_EQ(Out("setg(7), global g, disp(g), disp(getp())"), "         7\n         0\n");
  EXPECT_EQ(Out("clear g, setg(8), global g, disp(g)"), "         8\n");
}

}  // namespace
