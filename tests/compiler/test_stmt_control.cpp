// Statement compiler: block layouts with their jump offsets, break and continue through switch and try
// blocks, and the errors of misplaced block statements.
#include "stmt_fixture.h"

namespace {

enum : int {
  pushZero = 1, pushOne = 2, pushSmallInt = 15, drop = 41, getVar = 97, setVar = 99, displayVar = 101,
  makeRange = 340, jump = 333, jumpIfFalse = 335, jumpNever = 336, caseTest = 337, forNext = 338,
  forNextRange = 339, endCode = 348, pushCaughtError = 354, setCatch = 355, lineMarker = 356,
};
enum { kA, kB, kC, kX, kV };

using ZIAStmtControlTest = ZIAStmtTest;

TEST_F(ZIAStmtControlTest, ConstantConditionsFoldFromLevelOne) {
  // The jump lands after the body: instruction + 2 + operand.
  EXPECT_EQ(Code("if 0, a = 1; end"), (Units{jump, 3, pushOne, setVar, kA, endCode}));
  ctx->optimizationLevel = 0;
  EXPECT_EQ(Code("if 0, a = 1; end"), (Units{pushZero, jumpIfFalse, 3, pushOne, setVar, kA, endCode}));
  ctx->optimizationLevel = 1;
  EXPECT_EQ(Code("if true, a = 1; end"), (Units{jumpNever, 3, pushOne, setVar, kA, endCode}));
  EXPECT_EQ(Code("if false, a = 1; end"), (Units{jump, 3, pushOne, setVar, kA, endCode}));
}

TEST_F(ZIAStmtControlTest, IfElseifElseChainsItsExits) {
  const Units code = Code("if a, b = 1; elseif c, b = 2; else b = 3; end");
  EXPECT_EQ(code, (Units{getVar, kA, jumpIfFalse, 5, pushOne, setVar, kB, jump, 14,  // 0..8
                         getVar, kC, jumpIfFalse, 6, pushSmallInt, 2, setVar, kB, jump, 4,  // 9..18
                         pushSmallInt, 3, setVar, kB, endCode}));
  // "else" on the line of its statement, and an if without else.
  EXPECT_EQ(Code("if a\nb = 1;\nelse b = 2;\nend"),
            (Units{getVar, kA, jumpIfFalse, 5, pushOne, setVar, kB, jump, 4, pushSmallInt, 2, setVar, kB, endCode}));
  EXPECT_EQ(Code("if a, b = 1; end"), (Units{getVar, kA, jumpIfFalse, 3, pushOne, setVar, kB, endCode}));
}

TEST_F(ZIAStmtControlTest, WhileLoops) {
  EXPECT_EQ(Code("while a, b = 1; end"), (Units{getVar, kA, jumpIfFalse, 5, pushOne, setVar, kB, jump, -9, endCode}));
  // An endless loop is left only by its break.
  EXPECT_EQ(Code("while 1, break; end"), (Units{jumpNever, 4, jump, 2, jump, -6, endCode}));
  // continue jumps back to the condition.
  EXPECT_EQ(Code("while a, continue; end"), (Units{getVar, kA, jumpIfFalse, 4, jump, -6, jump, -8, endCode}));
}

TEST_F(ZIAStmtControlTest, ForLoopsOverRangesAndArrays) {
  const Units range = Code("for i = 1:3, b = i; end");
  const int i = int(Slot("i"));
  ASSERT_EQ(i, 5);
  EXPECT_EQ(range, (Units{pushOne, pushSmallInt, 3, makeRange, 2, forNextRange, 8, setVar, i,  // 0..8
                          getVar, i, setVar, kB, jump, -10, drop, endCode}));
  EXPECT_EQ(Code("for x = v, end"), (Units{getVar, kV, forNext, 4, setVar, kX, jump, -6, drop, endCode}));
  // break leaves through the drop of the loop value; continue goes to the loop step.
  EXPECT_EQ(Code("for x = v, break; continue; end"),
            (Units{getVar, kV, forNext, 8, setVar, kX, jump, 4, jump, -8, jump, -10, drop, endCode}));
}

TEST_F(ZIAStmtControlTest, RepeatUntil) {
  EXPECT_EQ(Code("repeat a = 1; until b"), (Units{pushOne, setVar, kA, getVar, kB, jumpIfFalse, -7, endCode}));
  // The literal 0 loops for ever, 1 runs the body once.
  EXPECT_EQ(Code("repeat a = 1; until 0"), (Units{pushOne, setVar, kA, jump, -5, endCode}));
  EXPECT_EQ(Code("repeat a = 1; until 1"), (Units{pushOne, setVar, kA, jumpNever, -5, endCode}));
  // continue jumps to the condition, break past it.
  EXPECT_EQ(Code("repeat\ncontinue\nbreak\nuntil a"),
            (Units{jump, 2, jump, 4, getVar, kA, jumpIfFalse, -8, endCode}));
}

TEST_F(ZIAStmtControlTest, SwitchCasesAndOtherwise) {
  const Units code = Code("switch a, case 1, b = 1; case 2, b = 2; otherwise b = 3; end");
  EXPECT_EQ(code, (Units{getVar, kA, jump, 2, jump, 22,                       // 0..5
                         pushOne, caseTest, 5, pushOne, setVar, kB, jump, 14,  // 6..13
                         pushSmallInt, 2, caseTest, 6, pushSmallInt, 2, setVar, kB, jump, 4,  // 14..23
                         pushSmallInt, 3, setVar, kB, drop, endCode}));
}

TEST_F(ZIAStmtControlTest, BreakThroughSwitchDropsItsValue) {
  const Units code = Code("while a\n switch b\n case 1\n break\n end\nend");
  EXPECT_EQ(code, (Units{getVar, kA, jumpIfFalse, 15, getVar, kB, jump, 2, jump, 6,  // 0..9
                         pushOne, caseTest, 3, drop, jump, 3, drop, jump, -19, endCode}));
}

TEST_F(ZIAStmtControlTest, TryCatchLayout) {
  const Units code = Code("try, a = 1; catch err, b = 2; end");
  const int err = int(Slot("err"));
  ASSERT_EQ(err, 5);
  EXPECT_EQ(code, (Units{setCatch, 8, 0, pushOne, setVar, kA, setCatch, 0, 0, jump, 10,  // 0..10
                         setCatch, 0, 0, pushCaughtError, setVar, err, pushSmallInt, 2, setVar, kB, endCode}));
  // Without a catch part the handler is the end of the block.
  EXPECT_EQ(Code("try, a = 1; end"), (Units{setCatch, 3, 0, pushOne, setVar, kA, setCatch, 0, 0, endCode}));
  // "catch ~" and "catch;" store nothing.
  EXPECT_EQ(Code("try\ncatch ~\nend"), (Units{setCatch, 5, 0, setCatch, 0, 0, jump, 3, setCatch, 0, 0, endCode}));
  EXPECT_EQ(Code("try\ncatch;\nend"), Code("try\ncatch\nend"));
}

TEST_F(ZIAStmtControlTest, HandlerDepthCountsStackedLoopValues) {
  const Units code = Code("for x = v\n try\n catch\n end\nend");
  // The handler runs with the loop value still on the stack: depth 1.
  EXPECT_EQ(code, (Units{getVar, kV, forNext, 15, setVar, kX, setCatch, 5, 1, setCatch, 0, 0, jump, 3,
                         setCatch, 0, 0, jump, -17, drop, endCode}));
}

TEST_F(ZIAStmtControlTest, BreakOutOfTryReinstallsTheEnclosingHandler) {
  const Units code = Code("try\n while a\n  try\n   break\n  end\n end\nend");
  // The break re-installs the outer try's handler (linked into its chain) before it leaves the loop; every
  // member of the outer chain ends up pointing at the outer block's end (unit 20).
  EXPECT_EQ(code, (Units{setCatch, 17, 0, getVar, kA, jumpIfFalse, 13,  // 0..6
                         setCatch, 5, 0, setCatch, 7, 0, jump, 5,         // 7..14
                         setCatch, 2, 0, jump, -17, setCatch, 0, 0, endCode}));
}

TEST_F(ZIAStmtControlTest, MisplacedBlockStatements) {
  const struct {
    const char* text;
    int rc;
  } cases[] = {
      {"end", 199},
      {"repeat\nend", 199},
      {"else", 200},
      {"elseif a", 200},
      {"if a\nelse\nelse\nend", 200},
      {"case 1", 201},
      {"if a\notherwise\nend", 201},
      {"catch", 202},
      {"try\ncatch\ncatch\nend", 202},
      {"break", 203},
      {"if a, continue, end", 203},
      {"until a", 204},
      {"parfor i = 1:3\nbreak\nend", 205},
      {"spmd\ncontinue\nend", 205},
      {"if", 164},
      {"while ;", 164},
      {"if a\nend x", 165},
      {"break 2", 165},
      {"for 1:3\nend", 167},
      {"for [i, j] = v\nend", 167},
      {"parfor\nend", 168},
      {"for x(1) = v\nend", 222},
      {"try\ncatch x(1)\nend", 223},
      {"3 = x", 221},
  };
  for (const auto& c : cases) EXPECT_EQ(Compile(c.text).rc, c.rc) << c.text;
}

TEST_F(ZIAStmtControlTest, UnclosedBlockReportsItsKeywordAndLine) {
  const ZIAStmtResult r = Compile("x = 1;\nfor i = 1:3\n  x = i;\n", {.firstLine = 10});
  EXPECT_EQ(r.rc, 198);
  EXPECT_EQ(r.errorLine, 11);
  EXPECT_NE(r.message.find("for"), std::string::npos) << r.message;
  EXPECT_EQ(ctx->errorFunction, -1);

  const ZIAStmtResult inner = Compile("while a\n if b\n  try\n", {});
  EXPECT_EQ(inner.rc, 198);
  EXPECT_EQ(inner.errorLine, 3);
  EXPECT_NE(inner.message.find("try"), std::string::npos) << inner.message;
  EXPECT_EQ(Compile("repeat\n").rc, 198);
}

TEST_F(ZIAStmtControlTest, ErrorLineIsTheFailingStatements) {
  const ZIAStmtResult r = Compile("a = 1;\n\nif a\n  b = 2;\nelse\nelse\nend", {});
  EXPECT_EQ(r.rc, 200);
  EXPECT_EQ(r.errorLine, 6);
  // Success leaves no location behind.
  ASSERT_EQ(Compile("a = 1;").rc, 0);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 0);
}

TEST_F(ZIAStmtControlTest, ConditionMustGiveOneValue) {
  const ZIAStmtResult r = Compile("if disp(1), end");
  EXPECT_EQ(r.rc, 194);
}

TEST_F(ZIAStmtControlTest, LineMarkersWithDebuggingInformation) {
  ctx->debuggingInfo = 1;
  const Units code = Code("while a\n b = 1;\nend", {.firstLine = 5});
  // The while's marker sits inside the loop, after the loop start; "end" has its own.
  EXPECT_EQ(code, (Units{lineMarker, -1, 5, getVar, kA, jumpIfFalse, 11, lineMarker, -1, 6, pushOne, setVar, kB,
                         lineMarker, -1, 7, jump, -18, endCode}));
  const Units sw = Code("switch a\ncase 1\nend");
  EXPECT_EQ(sw, (Units{lineMarker, -1, 1, getVar, kA, jump, 2, jump, 9, lineMarker, -1, 2, pushOne, caseTest, 3,
                       lineMarker, -1, 3, drop, endCode}));
}

TEST_F(ZIAStmtControlTest, CapacityShortfalls) {
  EXPECT_EQ(Compile("if a, b = 1; end", {.codeCapacity = 5}).rc, ZIA_ERR_CODE_OVERFLOW);
  // Blocks nest in the free descriptor stack, seven words each.
  ctx->descUsed = ctx->descCapacity - 20;
  EXPECT_EQ(Compile("spmd\nspmd\nspmd\nend\nend\nend").rc, ZIA_ERR_TOO_MANY_NESTED_BLOCKS);
  EXPECT_EQ(Compile("spmd\nspmd\nend\nend").rc, 0);
}

}  // namespace
