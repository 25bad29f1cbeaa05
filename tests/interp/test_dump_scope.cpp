// Dumps of every variable in scope, read back into a clean workspace.
#include "interp/full_engine.h"
#include <string>
#include "textio/zia_dump.h"

namespace {

using DumpScope = ZIAFullEngine;

TEST_F(DumpScope, VariablesInSlotOrderSkippingUnassignedOnes) {
  ASSERT_EQ(Command("a = [1,2,3]; b = {'x', int8(2)}; c = struct('f', 1); clear b; d = 5;"), 0);
  host.out.clear();
  ASSERT_EQ(ZIADumpAllVar(ctx, 1, false, false, 15), 0);
  EXPECT_EQ(host.out, "a = [1:3];\nc = struct('f',1);\nd = 5;\n");
  // The text rebuilds the workspace.
  const std::string text = host.out;
  ASSERT_EQ(Command("clear"), 0);
  ASSERT_EQ(Command(text), 0);
  host.out.clear();
  ASSERT_EQ(Command("disp(isequal(a, [1,2,3]) && isequal(c, struct('f', 1)) && d == 5)"), 0);
  EXPECT_EQ(host.out, "true\n");
}

TEST_F(DumpScope, ErrorsAndForms) {
  ASSERT_EQ(Command("v = 1; global q"), 0);
  const int64_t before = ctx->descUsed;
  EXPECT_EQ(ZIADumpAllVar(ctx, -1, false, false, 15), ZIA_ERR_NO_FD);
  EXPECT_EQ(ZIADumpAllVar(ctx, -1, true, true, 15), ZIA_ERR_NO_FD);
  // The first write error ends every form of the dump, and the stack is as it was.
  host.writeAnswer = 303;
  EXPECT_EQ(ZIADumpAllVar(ctx, 1, false, false, 15), 303);
  EXPECT_EQ(ZIADumpAllVar(ctx, 1, true, false, 15), 303);
  EXPECT_EQ(ZIADumpAllVar(ctx, 1, false, true, 15), 303);
  host.writeAnswer = 0;
  EXPECT_EQ(ctx->descUsed, before);
}

// Rows that dump from inside the running code: the current scope with marks, or every global variable.
int DumpScopeRow(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const bool globals = reinterpret_cast<uintptr_t>(param) == 'g';
  return ZIADumpAllVar(ctx, 1, !globals, globals, 15);
}

struct MarkedDumps : ZIAFullEngine {
  ZIAXFnStruct rows[3] = {};
  void SetUp() override {
    ZIAFullEngine::SetUp();
    ZIA_DebuggingInfo(ctx, true);  // persistent declarations need it
    rows[0] = {&DumpScopeRow, nullptr, 0, "dumpmarked", {0, 0, 0, 0}, {}};
    rows[1] = {&DumpScopeRow, reinterpret_cast<void*>(uintptr_t('g')), 0, "dumpglobals", {0, 0, 0, 0}, {}};
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  }
  std::string Out(const std::string& text) {
    host.out.clear();
    EXPECT_EQ(Command(text), 0) << text << ": " << host.err;
    return host.out;
  }
};

TEST_F(MarkedDumps, PersistentAndGlobalLinesBeforeTheirValues) {
  ASSERT_EQ(Command("function f()\n  persistent p\n  global g\n  x = {1};\n  if isempty(p), p = int8(5); end\n"
                    "  dumpmarked()\n"
                    "function h()\n  global never\n  never = 1;\n"),
            0)
      << host.err;
  EXPECT_EQ(Out("global g; g = 'hi'; f()"),
            "persistant p\np = 5int8;\nglobal g\ng = 'hi';\nx = {1};\n");
  // Clearing the workspace's global removes the shared value; the function's declaration makes it [] again.
  EXPECT_EQ(Out("clear g; f()"), "persistant p\np = 5int8;\nglobal g\ng = [];\nx = {1};\n");
  // At command level: the workspace's own global link is marked too; plain variables are not.
  EXPECT_EQ(Out("global g; g = [1 2]; y = 3; dumpmarked()"), "global g\ng = [1,2];\ny = 3;\n");
}

TEST_F(MarkedDumps, AllGlobalsInTableOrderAndReadBack) {
  ASSERT_EQ(Command("function h()\n  global never\n  never = 1;\n"), 0) << host.err;
  ASSERT_EQ(Command("function k()\n  persistent notme\n  notme = 2;\n"), 0) << host.err;
  ASSERT_EQ(Command("global a2; a2 = struct('f', {1, 'z'}); global b2; b2 = intmin('int64'); k()"),
            0)
      << host.err;
  const std::string text = Out("dumpglobals()");
  EXPECT_EQ(text, "global never\nglobal a2\na2 = struct('f',{1,\n'z'});\nglobal b2\nb2 = -9223372036854775808int64;\n");
  // Evaluating the text in a fresh workspace gives the same globals.
  ASSERT_EQ(Command("clear all; global a2 b2; a2 = []; b2 = [];"), 0) << host.err;
  ASSERT_EQ(Command(text), 0) << host.err;
  // The global line declares the variable, which makes it [].
  EXPECT_EQ(Out("dumpglobals()"), "global never\nnever = [];\n" + text.substr(13));
  EXPECT_EQ(Out("global a2 b2; disp(isequal(a2, struct('f', {1, 'z'})) && isequal(b2, intmin('int64')))"), "true\n");
}

}  // namespace
