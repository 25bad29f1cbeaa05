// Command lines, expression lists and fragments compiled and run in a complete engine, and the reductions.
#include <gtest/gtest.h>
#include "interp/full_engine.h"
#include <string>

#include "builtins/zia_builtins_install.h"
#include "compiler/zia_entry.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "textio/zia_textio_install.h"

namespace {

struct Entry : ZIAFullEngine {

  // The base workspace's words: its slots grow so that each command line finds free ones.
  int64_t BaseWords() { return ZIAFrameFixedWords(ZIAFrameAt(ctx, 0)); }
  // Runs a command line to the end: 0 or the error code.
  // Runs a command line and leaves the stack as an uncaught error left it.
  int Command(const std::string& text) { return ZIAFullEngine::Command(text, false); }
  // What a command line writes on fd 1.
  std::string Out(const std::string& text) {
    host.out.clear();
    EXPECT_EQ(Command(text), 0) << text << ": " << host.err;
    return host.out;
  }
};

TEST_F(Entry, BaseWorkspacePersistsBetweenCommandLines) {
  EXPECT_EQ(Out("x = [1 2 3];"), "");
  EXPECT_EQ(Out("disp(sum(x.^2))"), "        14\n");
  EXPECT_EQ(Out("x"), "x =\n         1         2         3\n");
  EXPECT_EQ(ctx->descUsed, BaseWords()) << "nothing stays above the base workspace";
  EXPECT_EQ(ctx->dataUsed, 0);
}

TEST_F(Entry, ExpressionStatementsAssignAns) {
  EXPECT_EQ(Out("2 + 3;"), "");
  EXPECT_EQ(Out("disp(ans * 2)"), "        10\n");
}

TEST_F(Entry, CompileErrorIsDisplayedAndTheEngineStaysUsable) {
  ASSERT_EQ(Command("y = 7;"), 0);
  const int code = ZIA_EvalCmdLineCommand(ctx, "disp(", -1, true);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, ZIA_COME_BACK);
  EXPECT_EQ(host.err, "Incomplete expression\n");
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->descUsed, BaseWords());
  EXPECT_EQ(Out("disp(y)"), "         7\n");
}

TEST_F(Entry, RuntimeErrorLeavesTheWorkspace) {
  ASSERT_EQ(Command("z = 4;"), 0);
  EXPECT_NE(Command("w = nosuchname + 1;"), 0);
  EXPECT_FALSE(host.err.empty());
  EXPECT_EQ(Out("disp(z)"), "         4\n");
}

TEST_F(Entry, VariableSlotsGrowBeyondTheFirstSixteen) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  ASSERT_EQ(Command(text), 0) << host.err;
  EXPECT_GE(ZIAFrameAt(ctx, 0)[ZIA_FR_NAMED_SLOTS], 41);
  EXPECT_EQ(Out("disp(v0 + v17 + v39)"), "        56\n");
  ASSERT_EQ(Command("u = 1;"), 0) << "a later command still finds room";
  EXPECT_EQ(Out("disp(u + v39)"), "        40\n");
}

// A script that fills the base frame's slots, then makes 300 new names by eval from a loop inside try (the
// loop's values, the catch state, the script's frame and the eval frames lie above the slots that grow), and
// reads an indexed store made while eval runs: every name keeps its value and the frame chain stays whole.
TEST(EvalAtTopLevel, NewNamesGrowTheBaseFrameWhateverItHolds) {
  ZIAInstallLibraries();
  for (const int nVars : {15, 16, 17, 256, 1000}) {
    std::string text;
    for (int i = 0; i < nVars; ++i) text += "v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    text += "failed = 0; c = {1, 2};\n"
            "for k = 1:300\n"
            "  try, eval(sprintf('e%d = k + v%d;', k, mod(k, " + std::to_string(nVars) + "))); "
            "catch, failed = failed + 1; end\n"
            "end\n"
            "c{eval('2')} = 7;\n"
            "eval('eval(''f1 = 1;''); eval(''f2 = f1 + 1;'');');\n"
            "s = 0; for k = 1:300, s = s + eval(sprintf('e%d', k)); end\n"
            "fprintf('%d %d %d %d %d\\n', s, failed, c{2}, eval('f2'), v" + std::to_string(nVars - 1) + ");\n";
    int64_t sum = 0;
    for (int k = 1; k <= 300; ++k) sum += k + k % nVars;
    const std::string expected = std::to_string(sum) + " 0 7 2 " + std::to_string(nVars - 1) + "\n";
    for (const int64_t level : {0, 4}) {
      SCOPED_TRACE(std::to_string(nVars) + " variables, level " + std::to_string(level));
      ZIAFreshRun run(level, true, text);
      EXPECT_EQ(run.code, ZIA_OK) << run.host.err;
      EXPECT_EQ(run.host.out, expected) << run.host.err;
      EXPECT_EQ(run.ctx->currentFrame, 0);
      const int64_t* base = ZIAFrameAt(run.ctx, 0);
      EXPECT_GE(base[ZIA_FR_NVARS], nVars + 300 + 2);
      EXPECT_EQ(run.ctx->descUsed, ZIAFrameFixedWords(base)) << "nothing stays above the base frame";
      EXPECT_TRUE(ZIARestoredStateHolds(run.ctx, run.ctx->varSize));
    }
  }
}

// Inside a function eval uses the function's variables, which do not grow: a new name is an error there, and
// the caller's base frame is left as it was.
TEST(EvalAtTopLevel, ANewNameInsideAFunctionStaysAnError) {
  ZIAInstallLibraries();
  const std::string text =
      "1;\n"
      "function r = f(x)\n"
      "  r = x;\n"
      "  try, eval('fresh = 3;'); r = -1; catch e, disp(e.identifier); end\n"
      "end\n"
      "for k = 1:20, eval(sprintf('w%d = k;', k)); end\n"
      "eval('disp(f(w20));');\n";
  for (const int64_t level : {0, 4}) {
    ZIAFreshRun run(level, true, text);
    EXPECT_EQ(run.code, ZIA_OK) << run.host.err;
    EXPECT_EQ(run.host.out, "ZIA:varTableOverflow\n        20\n") << "level " << level;
  }
}

TEST_F(Entry, ExpressionListLeavesOneValuePerExpression) {
  ASSERT_EQ(Command("k = 5;"), 0);
  int64_t n = -1;
  ASSERT_EQ(ZIA_CompileListOfExpressions(ctx, "k + 1, 2 * k, 3", -1, &n), 0);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(ZIA_Execute(ctx, 0), 0) << host.err;
  ASSERT_EQ(ctx->descUsed, BaseWords() + 3 * ZIA_DESC_WORDS);
  const double expected[] = {3, 10, 6};  // top first
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ZIALoadDouble(ZIAPayloadAt(ctx, i)), expected[i]) << i;
}

TEST_F(Entry, RemovingAnExpressionListKeepsNothing) {
  int64_t n = -1;
  ASSERT_EQ(ZIA_CompileListOfExpressions(ctx, "1, 2", -1, &n), 0);
  EXPECT_EQ(ZIA_RemoveCompiledExpression(ctx), 0);
  EXPECT_EQ(ctx->descUsed, BaseWords());
  EXPECT_EQ(ctx->dataUsed, 0);
  EXPECT_EQ(ctx->currentFrame, 0);
}

TEST_F(Entry, BadExpressionListFailsWithoutFrame) {
  int64_t n = -1;
  EXPECT_NE(ZIA_CompileListOfExpressions(ctx, "1, (", -1, &n), 0);
  EXPECT_EQ(ctx->descUsed, BaseWords());
  EXPECT_EQ(ctx->currentFrame, 0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
}

TEST_F(Entry, FragmentIsAnInlineObjectWithoutSource) {
  ASSERT_EQ(ZIA_CompileCodeFragment(ctx, "1 + 2", -1, 0, 1), 0);
  const ZIAUnit* code = nullptr;
  const char* source = nullptr;
  int64_t sourceBytes = -1;
  ASSERT_EQ(ZIAGetInline(ctx, 0, &code, &source, &sourceBytes, nullptr), 0);
  EXPECT_EQ(sourceBytes, 0);
  int16_t n = 0;
  std::memcpy(&n, ZIAPayloadAt(ctx, 0), 2);
  EXPECT_GT(n, 0);
  EXPECT_EQ(code[n - 1], 348) << "ends with the end-of-code instruction";
  EXPECT_EQ(ZIAObjPayloadWords(ZIADescAt(ctx, 0)), (2 * n + 11) / 8);
}

TEST_F(Entry, Reductions) {
  struct Case { const char* text; const char* out; };
  const Case cases[] = {
      {"disp(sum([1 2; 3 4]))", "         4         6\n"},
      {"disp(sum([1 2; 3 4], 2))", "         3\n         7\n"},
      {"disp(sum([1 2 3]))", "         6\n"},           // a row sums along dimension 2
      {"disp(sum([1; 2; 3]))", "         6\n"},
      {"disp(sum([1 2; 3 4], 3))", "         1         2\n         3         4\n"},
      {"disp(prod([1 2 3 4]))", "        24\n"},
      {"disp(mean([1 2; 3 5]))", "         2       3.5\n"},
      {"disp(sum([]))", "         0\n"},
      {"disp(prod([]))", "         1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Out(c.text), c.out) << c.text;
  // A character input is refused by the routine and summed again as doubles ('a' + 'b' = 97 + 98).
  EXPECT_EQ(Out("disp(sum('ab'))"), "       195\n");
  host.err.clear();
  EXPECT_NE(Command("sum([1 2], 0)"), 0);
}

}  // namespace
