// Statement compiler: command syntax compiles like the call it stands for; blanks around operators keep an
// expression an expression.
#include "stmt_fixture.h"

namespace {

using ZIAStmtCommandTest = ZIAStmtTest;

// Each blank-separated word becomes one string argument, and a comma, semicolon, line end or
// comment ends the command. Quotes around a word are removed and what touches them is joined, so
// 'ab'cd is one argument; a quote inside a word, as in it's, is an ordinary character.
TEST_F(ZIAStmtCommandTest, CommandsCompileLikeCalls) {
  const ZIAStmtOptions deferred{.deferred = true};
  const struct {
    const char* command;
    const char* call;
  } cases[] = {
      {"hold on", "hold('on')"},
      {"disp 'a b'", "disp('a b')"},
      {"a -b", "a('-b')"},
      {"cd /tmp", "cd('/tmp')"},
      {"f a b;", "f('a','b');"},
      {"f a   b  ", "f('a','b')"},
      {"f it's", "f('it\\'s')"},
      {"f a\\b", "f('a\\\\b')"},
      {"f 'x;y' z", "f('x;y','z')"},
      {"f 'it\\'s'", "f('it\\'s')"},
      {"f 'ab'cd", "f('abcd')"},
      {"format long % comment", "format('long')"},
      {"f a, b = 1", "f('a'), b = 1"},
      {"f a; b = 1", "f('a'); b = 1"},
      {"f a\nb = 1", "f('a')\nb = 1"},
      {"f -x:y", "f('-x:y')"},
      {"f x.y", "f('x.y')"},
      {"f ...\n  a", "f('a')"},
  };
  for (const auto& c : cases) {
    const ZIAStmtResult command = Compile(c.command, deferred);
    const ZIAStmtResult call = Compile(c.call, deferred);
    // Both codes are checked before the comparison, since two failed compilations might compare
    // equal.
    ASSERT_EQ(command.rc, 0) << c.command << ": " << command.message;
    ASSERT_EQ(call.rc, 0) << c.call << ": " << call.message;
    EXPECT_EQ(command.code, call.code) << c.command;
  }
}

// A blank on both sides of an operator keeps it binary, whereas "a -b" above is a command. An
// opening parenthesis after a blank still indexes.
TEST_F(ZIAStmtCommandTest, ExpressionsStayExpressions) {
  const struct {
    const char* spaced;
    const char* plain;
  } cases[] = {
      {"a - b", "a-b"},
      {"a = b", "a=b"},
      {"a .* b", "a.*b"},
      {"a / b", "a/b"},
      {"a (1)", "a(1)"},
      {"a\t+ b", "a+b"},
      {"a % comment", "a"},
      {"a ;", "a;"},
      {"a == b", "a==b"},
  };
  for (const auto& c : cases) {
    const ZIAStmtResult spaced = Compile(c.spaced);
    ASSERT_EQ(spaced.rc, 0) << c.spaced << ": " << spaced.message;
    EXPECT_EQ(spaced.code, Code(c.plain)) << c.spaced;
  }
}

TEST_F(ZIAStmtCommandTest, UnterminatedQuotedArgument) {
  // A quote that starts a word must close on the same line, in later arguments as well.
  EXPECT_EQ(Compile("disp 'abc", {.deferred = true}).rc, ZIA_ERR_UNTERMINATED_STRING);
  EXPECT_EQ(Compile("disp abc 'de\nf", {.deferred = true}).rc, ZIA_ERR_UNTERMINATED_STRING);
}

TEST_F(ZIAStmtCommandTest, RecordAreaFull) {
  ctx->dataUsed = ctx->dataCapacity - 6;  // the fixed words and 8 bytes of text
  EXPECT_EQ(Compile("hold on", {.deferred = true}).rc, ZIA_ERR_COMPILE_OVERFLOW);
  // Nine characters are one more than the 8 bytes left for text. The statement after it still
  // compiles, so an overflow does not spoil later compilations.
  EXPECT_EQ(Compile("abcdefghi;").rc, ZIA_ERR_COMPILE_OVERFLOW);
  EXPECT_EQ(Compile("x;").rc, 0);
}

}  // namespace
