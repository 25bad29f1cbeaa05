// Statement compiler: expression statements and their display, "ans", the expression modes, pragmas,
// global and persistent declarations, and the placement of definitions in command-line text.
#include "stmt_fixture.h"
#include "engine/zia_fntable.h"

namespace {

enum : int {
  pushZero = 1, pushOne = 2, pushSmallInt = 15, drop = 41, disp = 44, declareGlobal = 95, getVar = 97,
  setVar = 99, displayVar = 101, setAnsDisplay = 102, displayTopAsVar = 103, refVarForAssign = 118,
  deal = 125, plus = 253, returnFunction = 347, endCode = 348, lineMarker = 356,
};
enum { kA, kB, kC, kX, kV };

using ZIAStmtExprTest = ZIAStmtTest;

TEST_F(ZIAStmtExprTest, DisplayOfExpressionStatements) {
  EXPECT_EQ(Code("x"), (Units{getVar, kX, displayTopAsVar, kX, endCode}));
  EXPECT_EQ(Code("x;"), (Units{getVar, kX, drop, endCode}));
  EXPECT_EQ(Code("1+2"), (Units{pushOne, pushSmallInt, 2, plus, disp, 1, endCode}));
  EXPECT_EQ(Code("x = 5"), (Units{pushSmallInt, 5, setVar, kX, displayVar, kX, endCode}));
  EXPECT_EQ(Code("x = 5;"), (Units{pushSmallInt, 5, setVar, kX, endCode}));
  // Separators and line ends between statements.
  EXPECT_EQ(Code("x = 5, a\nb;"), (Units{pushSmallInt, 5, setVar, kX, displayVar, kX, getVar, kA, displayTopAsVar,
                                         kA, getVar, kB, drop, endCode}));
}

TEST_F(ZIAStmtExprTest, SilentConstantsVanishAtLevelFourAndWhatMayFailStays) {
  ctx->optimizationLevel = 4;
  // One constant push can neither fail nor act.
  for (const char* text : {"1;", "'abc';", "pi;", "[];", "true;", "false();"})
    EXPECT_EQ(Code(text), (Units{endCode})) << text;
  // A read may find no variable, an operator or a built-in an operand it refuses, a range too many elements:
  // the code stays for its error.
  EXPECT_EQ(Code("x;"), (Units{getVar, kX, drop, endCode}));
  EXPECT_EQ(Code("a + 1;"), (Units{getVar, kA, pushOne, plus, drop, endCode}));
  for (const char* text : {"+x;", "1 + 2;", "sqrt({1});", "x(2);", "true(2);", "1:3;", "-1;"})
    EXPECT_NE(Code(text), (Units{endCode})) << text;
  EXPECT_EQ(Code("disp(1);"), (Units{pushOne, disp, 1, endCode}));
}

TEST_F(ZIAStmtExprTest, AnsReceivesExpressionValues) {
  SetNames({"ans", "x"});
  const ZIAStmtOptions withAns{.ans = true};
  EXPECT_EQ(Code("1+2", withAns), (Units{pushOne, pushSmallInt, 2, plus, setAnsDisplay, 0, endCode}));
  EXPECT_EQ(Code("1+2;", withAns), (Units{pushOne, pushSmallInt, 2, plus, setVar, 0, endCode}));
  // A variable is displayed under its own name; assignments leave ans alone.
  EXPECT_EQ(Code("x", withAns), (Units{getVar, 1, displayTopAsVar, 1, endCode}));
  EXPECT_EQ(Code("x = 1;", withAns), (Units{pushOne, setVar, 1, endCode}));
  // Without the option, or when slot 0 is not "ans", values are displayed or dropped.
  EXPECT_EQ(Code("1+2;"), (Units{pushOne, pushSmallInt, 2, plus, drop, endCode}));
  SetNames({"x", "ans"});
  EXPECT_EQ(Code("1+2", withAns), (Units{pushOne, pushSmallInt, 2, plus, disp, 1, endCode}));
}

TEST_F(ZIAStmtExprTest, AssignmentTargetsGetSlotsInOrderOfAppearance) {
  ZIAStmtResult r = Compile("y = 1; z = y; y = 2;");
  ASSERT_EQ(r.rc, 0) << r.message;
  EXPECT_EQ(nVars, 7);
  EXPECT_EQ(Slot("y"), 5);
  EXPECT_EQ(Slot("z"), 6);
  EXPECT_EQ(r.code, (Units{pushOne, setVar, 5, getVar, 5, setVar, 6, pushSmallInt, 2, setVar, 5, endCode}));
  // Several targets: the first takes the value on top; "~" drops its value; an indexed store keeps its chain.
  const Units multi = Code("[p, ~, q] = size(x);");
  EXPECT_EQ(Slot("p"), 7);
  EXPECT_EQ(Slot("q"), 8);
  EXPECT_EQ(Units(multi.end() - 6, multi.end()), (Units{setVar, 7, drop, setVar, 8, endCode}));
  const Units indexed = Code("x(2) = 1;");
  EXPECT_EQ(indexed[0], pushOne);
  EXPECT_EQ(indexed[1], refVarForAssign);
  EXPECT_EQ(indexed[2], kX);
  EXPECT_EQ(Compile("[a, 3] = size(x);").rc, ZIA_ERR_BAD_ASGN_VAR);
  // An assignment from an expression without value.
  EXPECT_EQ(Compile("a = disp(1);").rc, ZIA_ERR_INCORRECT_NARGOUT);
}

TEST_F(ZIAStmtExprTest, ExpressionListsAndSingleExpressions) {
  ZIAStmtResult list = Compile("1, 2, a", {.exprList = true});
  ASSERT_EQ(list.rc, 0) << list.message;
  EXPECT_EQ(list.nExpr, 3);
  EXPECT_EQ(list.code, (Units{pushOne, pushSmallInt, 2, getVar, kA, endCode}));
  EXPECT_EQ(Compile("1, a = 2", {.exprList = true}).rc, ZIA_ERR_UNEXPECTED_STATEMENT);
  EXPECT_EQ(Compile("1; 2", {.exprList = true}).rc, ZIA_ERR_UNEXPECTED_STATEMENT);

  // Single expression in command mode: only the first statement is compiled.
  EXPECT_EQ(Code("a + 1, b", {.nargout = 1}), (Units{getVar, kA, pushOne, plus, endCode}));
  // A fragment has a header and no name table.
  const ZIAStmtOptions fragment{.mode = ZIA_COMPILE_FRAGMENT, .firstLine = 7, .nargout = 1};
  EXPECT_EQ(Code("1+2, 3", fragment), (Units{ZIA_CODE_NO_NAMES, 0, 0, 1, 7, pushOne, pushSmallInt, 2, plus,
                                             endCode}));
  EXPECT_EQ(Compile("1+2;", fragment).rc, ZIA_ERR_UNEXPECTED_STATEMENT);
  EXPECT_EQ(Compile("q = 2", fragment).rc, ZIA_ERR_UNEXPECTED_STATEMENT);
  EXPECT_EQ(Compile("if 1, end", fragment).rc, ZIA_ERR_UNEXPECTED_STATEMENT);
  // No statement at all has no first expression.
  EXPECT_EQ(Compile("  % nothing\n", fragment).rc, ZIA_ERR_UNEXPECTED_STATEMENT);
  // More values than wanted keep the wanted ones.
  const Units two = Code("size(1)", {.mode = ZIA_COMPILE_FRAGMENT, .nargout = 1});
  EXPECT_NE(two.back(), deal);
  const ZIAStmtResult few = Compile("disp(1)", fragment);
  EXPECT_TRUE(few.rc == ZIA_ERR_TOO_FEW_ARGOUT || few.rc == ZIA_ERR_INCORRECT_NARGOUT) << few.rc;

  ctx->debuggingInfo = 1;
  EXPECT_EQ(Code("a", {.nargout = 1}), (Units{lineMarker, -1, 0, getVar, kA, endCode}));
}

TEST_F(ZIAStmtExprTest, PragmaLineRenumbers) {
  ctx->debuggingInfo = 1;
  EXPECT_EQ(Code("_pragma line 100\na = 1;\nb = 2;"),
            (Units{lineMarker, -1, 101, pushOne, setVar, kA, lineMarker, -1, 102, pushSmallInt, 2, setVar, kB,
                   endCode}));
  ctx->debuggingInfo = 0;
  const ZIAStmtResult r = Compile("a = 1;\n_pragma line 40 % from elsewhere\n\nif a\n");
  EXPECT_EQ(r.rc, 198);
  EXPECT_EQ(r.errorLine, 42);
  // Other pragmas, and a bare one, are passed; the statements after them are compiled.
  EXPECT_EQ(Code("_pragma optimize(4)\na = 1;"), (Units{pushOne, setVar, kA, endCode}));
  EXPECT_EQ(Code("_pragma\na = 1;"), (Units{pushOne, setVar, kA, endCode}));
  EXPECT_EQ(Code("_pragma line\na = 1;"), (Units{pushOne, setVar, kA, endCode}));
  EXPECT_EQ(Compile("_pragma 12").rc, ZIA_ERR_UNRECOGNIZED_TOKEN);
}

TEST_F(ZIAStmtExprTest, GlobalDeclarationsAndTheirEntries) {
  const int64_t entries = ctx->fnTableUsed;
  const Units code = Code("global a b, c = 1");
  EXPECT_EQ(code, (Units{declareGlobal, kA, 0, declareGlobal, kB, 0, pushOne, setVar, kC, displayVar, kC, endCode}));
  ASSERT_EQ(ctx->fnTableUsed, entries + 2);
  const ZIAFunctionEntry& e = *ZIAFnEntry(ctx, entries);
  EXPECT_EQ(e.kindOrName, ZIA_FN_KIND_SHARED_VAR);
  EXPECT_EQ(e.attributes, Key("a"));
  EXPECT_EQ(e.position, -1);
  EXPECT_EQ(e.qualifier, -1);
  // A second declaration finds the entry; a new name registers its slot first.
  EXPECT_EQ(Code("global a g"), (Units{declareGlobal, kA, 0, declareGlobal, 5, 0, endCode}));
  EXPECT_EQ(ctx->fnTableUsed, entries + 3);
  EXPECT_EQ(Compile("global a 1").rc, ZIA_ERR_UNRECOGNIZED_TOKEN);
}

TEST_F(ZIAStmtExprTest, PersistentOnlyInFunctionsWithDebuggingInformation) {
  EXPECT_EQ(Compile("persistent a").rc, ZIA_ERR_UNEXPECTED_PERSISTENT);
  ZIAStmtOptions fn = Function();
  EXPECT_EQ(Compile("function f\npersistent n", fn).rc, ZIA_ERR_NOT_SUPPORTED);
  ctx->debuggingInfo = 1;
  fn.mode = 0;  // a function-table index: the owner of its persistent variables
  const int64_t entries = ctx->fnTableUsed;
  const Units body = Body(Code("function f\npersistent n", fn));
  EXPECT_EQ(body, (Units{lineMarker, 0, 2, declareGlobal, 0, 1, returnFunction}));
  ASSERT_EQ(ctx->fnTableUsed, entries + 1);
  EXPECT_EQ(ZIAFnEntry(ctx, entries)->qualifier, 0);
}

TEST_F(ZIAStmtExprTest, DefinitionsInCommandText) {
  EXPECT_EQ(Compile("a = 1;\nfunction f\nb = 2;").rc, ZIA_ERR_UNEXPECTED_FUN_HEADER);
  EXPECT_EQ(Compile("define k = 2").rc, ZIA_ERR_UNEXPECTED_CONST_DEF);
  EXPECT_EQ(Compile("endfunction").rc, ZIA_ERR_UNEXPECTED_END_FUNCTION);
  EXPECT_EQ(Compile("include lib").rc, ZIA_ERR_INCLUDE_NOT_PERMITTED);
  // The stop flag ends the text at the next definition.
  EXPECT_EQ(Code("a = 1;\nfunction f\nb = 2;", {.stop = true}), (Units{pushOne, setVar, kA, endCode}));
  // Skipped definitions: everything up to "endfunction" is passed.
  EXPECT_EQ(Code("a = 1;\nfunction f(x)\n  y = x; if x, y = 2; end\nendfunction\nb = 2;\ndefine k = 3\nc = 3;",
                 {.skipDefinitions = true}),
            (Units{pushOne, setVar, kA, pushSmallInt, 2, setVar, kB, pushSmallInt, 3, setVar, kC, endCode}));
  // Library statements are handled before compiling and passed here.
  EXPECT_EQ(Code("use lib1, lib2\npublic\na = 1;"), (Units{pushOne, setVar, kA, endCode}));
}

}  // namespace
