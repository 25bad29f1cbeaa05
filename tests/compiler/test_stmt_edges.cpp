// Statement compiler: texts without statements in the single-expression modes, and pragmas in front of
// the first expression.
#include "stmt_fixture.h"

namespace {

enum : int { pushOne = 2, pushSmallInt = 15, plus = 253, endCode = 348 };

using ZIAStmtEdgeTest = ZIAStmtTest;

TEST_F(ZIAStmtEdgeTest, NoStatementInASingleExpressionMode) {
  const ZIAStmtOptions command{.nargout = 1};
  const ZIAStmtOptions fragment{.mode = ZIA_COMPILE_FRAGMENT, .nargout = 1};
  for (const char* text : {"", "   ", "\n\n", "% only a comment", ";", ",", "_pragma", "_pragma line 4\n"}) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    const int64_t before = nVars;
    EXPECT_EQ(Compile(text, command).rc, ZIA_ERR_UNEXPECTED_STATEMENT);
    EXPECT_EQ(Compile(text, fragment).rc, ZIA_ERR_UNEXPECTED_STATEMENT);
    EXPECT_EQ(nVars, before);
  }
}

TEST_F(ZIAStmtEdgeTest, PragmasBeforeTheFirstExpressionArePassed) {
  const Units sum{pushOne, pushSmallInt, 2, plus, endCode};
  EXPECT_EQ(Code("_pragma\n1+2", {.nargout = 1}), sum);
  EXPECT_EQ(Code("_pragma line\n1+2, 3", {.nargout = 1}), sum);
  const ZIAStmtResult r = Compile("_pragma line 20\n1+2", {.mode = ZIA_COMPILE_FRAGMENT, .nargout = 1});
  ASSERT_EQ(r.rc, 0) << r.message;
  EXPECT_EQ(Units(r.code.begin() + 5, r.code.end()), sum);
  // Statements: a bare pragma as the last statement ends nothing early, and one in the middle passes on.
  EXPECT_EQ(Code("1+2;\n_pragma"), Code("1+2;"));
  EXPECT_EQ(Code("a = 1; _pragma\nb = 2;"), Code("a = 1;\nb = 2;"));
}

}  // namespace
