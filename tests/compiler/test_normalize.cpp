/*
 * Checks the step that rewrites a statement into compact text before it is compiled, and the table
 * of variable names. ParseExpr drops blanks and comments, turns the blanks and line ends that
 * matter into ',' and ';', and splits an assignment into target and expression. Both texts go into
 * one buffer, the target first and the expression at an offset derived from the target's length.
 * The Parse helper takes that buffer apart for the table-driven tests. ParseVar reads one name and
 * finds or adds it in an array of fixed-size entries, which the fixture keeps across the calls of
 * a test.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "compiler/zia_normalize.h"

namespace {

// The defaults mark what was never filled in. After a failed parse the texts stay empty and count
// and pos stay -1, while lines holds whatever ParseExpr wrote, as it is passed in directly.
struct Parsed {
  int rc = -1;
  std::string target, expr;
  int64_t count = -1, pos = -1, lines = 0;
};

// Runs ParseExpr on `text` with the target outputs and returns its texts.
Parsed Parse(const std::string& text, int64_t capBytes = 256, bool targets = true) {
  Parsed r;
  // Bytes that ParseExpr does not write stay '#', so a length reported too long shows up as '#' in
  // the text.
  std::vector<char> buf(size_t(capBytes) + 16, '#');
  int64_t pos = 0, exprLen = -1, targetLen = -1, count = -1;
  r.rc = ParseExpr(nullptr, text.data(), int64_t(text.size()), &pos, buf.data(), capBytes, &exprLen,
                   targets ? &count : nullptr, targets ? &targetLen : nullptr, &r.lines);
  // An unmatched ')' is an error code that can still come with a usable result. exprLen starts at
  // -1, so a value of 0 or more shows that ParseExpr stored the texts before it returned.
  if (r.rc != 0 && !(r.rc == ZIA_ERR_UNEXPECTED_RIGHT_PAR && exprLen >= 0)) return r;
  // The expression does not start right after the target, because the target is padded. A target
  // of 3 bytes puts it at 8, one of 9 bytes at 16.
  int64_t exprStart = targets ? ZIAExprTextOffset(targetLen) : 0;
  if (targets) r.target.assign(buf.data(), size_t(targetLen));
  r.expr.assign(buf.data() + exprStart, size_t(exprLen));
  r.count = targets ? count : 0;
  r.pos = pos;
  return r;
}

// One row: the source text, the two normalised texts, and how far the parse went.
struct NormCase {
  std::string text;
  std::string target;
  std::string expr;
  // The number of assignment targets, with a '~' placeholder counted as one: "[a, ~, c] = f" has
  // 3. It is 0 when there is no assignment.
  int64_t count;
  int64_t pos;    // -1: the end of the text
  // Line ends used up, including those in continuations, comments and text blocks, and the one
  // that ends the statement.
  int64_t lines;
};

// Inside [] the blanks around a sign decide its meaning: "[1 -2]" has two elements, "[1 - 2]" is
// one difference. A quote after a value is a transpose and otherwise opens a string, so "[x' 'y']"
// has both. Text blocks become quoted strings with quotes and backslashes escaped, and CR LF in
// them becomes LF.
TEST(ParseExpr, NormalisedText) {
  const NormCase cases[] = {
      // Matrix literals: blanks between elements become commas, line ends become row separators.
      {"[1 -2]", "", "[1,-2]", 0, -1, 0},
      {"[1 - 2]", "", "[1-2]", 0, -1, 0},
      {"[a' b']", "", "[a',b']", 0, -1, 0},
      {"[1 2\n3 4]", "", "[1,2;3,4]", 0, -1, 1},
      {"[1 2\r\n\r\n 3 4\n]", "", "[1,2;3,4]", 0, -1, 3},
      {"[1, 2, ]", "", "[1,2]", 0, -1, 0},
      {"[1 , 2 ;3]", "", "[1,2;3]", 0, -1, 0},
      {"[1;,2]", "", "[1;2]", 0, -1, 0},
      {"[a (1)]", "", "[a,(1)]", 0, -1, 0},
      {"[a == b]", "", "[a==b]", 0, -1, 0},
      {"[f(1, 2) g]", "", "[f(1,2),g]", 0, -1, 0},
      {"[1 ...\n 2]", "", "[1,2]", 0, -1, 1},
      {"[1 % one\n 2]", "", "[1;2]", 0, -1, 1},
      {"[ 1 ]", "", "[1]", 0, -1, 0},
      {"['a b' \"c d\"]", "", "['a b',\"c d\"]", 0, -1, 0},
      {"[x' 'y']", "", "[x','y']", 0, -1, 0},
      {"[c{1}' 2]", "", "[c{1}',2]", 0, -1, 0},
      {"['ab'\n'cd']", "", "['ab';'cd']", 0, -1, 1},
      {"['it''s'\n'a''b']", "", "['it''s';'a''b']", 0, -1, 1},
      // In list literals a line end separates rows too; strings on either side keep their content.
      {"{'x'\n'y'}", "", "{'x';'y'}", 0, -1, 1},
      {"{'it''s'\n'y'}", "", "{'it''s';'y'}", 0, -1, 1},
      {"{\"a\"\n\"b\"}", "", "{\"a\";\"b\"}", 0, -1, 1},
      {"{1, 'a'\n 2, 'b'}", "", "{1,'a';2,'b'}", 0, -1, 1},
      {"{a\nb}", "", "{a;b}", 0, -1, 1},
      {"{1 % one\n 2}", "", "{1;2}", 0, -1, 1},
      {"{\n1\n}", "", "{1}", 0, -1, 2},
      {"{1,\n2;\n3}", "", "{1,2;3}", 0, -1, 2},
      {"{1 ...\n , 2}", "", "{1,2}", 0, -1, 1},
      {"{f(1,\n2)\n[3\n4]}", "", "{f(1,2);[3;4]}", 0, -1, 3},
      // Outside matrix literals blanks just disappear.
      {"f(a, b)", "", "f(a,b)", 0, -1, 0},
      {"f(a,\n b)", "", "f(a,b)", 0, -1, 1},
      {"x = a' + 'b'", "x", "a'+'b'", 1, -1, 0},
      {"y = -x  % comment", "y", "-x", 1, -1, 0},
      // Ends of statements.
      {"x = 1, y = 2", "x", "1", 1, 5, 0},
      {"x = 1; y", "x", "1", 1, 5, 0},
      {"x = 1\ny = 2", "x", "1", 1, 6, 1},
      {"x = 1 ...\n + 2\ny", "x", "1+2", 1, 15, 2},
      {"s = 'a;b', t", "s", "'a;b'", 1, 9, 0},
      {"s = 'it''s'; t", "s", "'it''s'", 1, 11, 0},
      {"s = 'a\\'b'", "s", "'a\\'b'", 1, -1, 0},
      {"s = \"ab\"'", "s", "\"ab\"'", 1, -1, 0},          // a quote after a closing '"' is a transpose
      {"s = \"it's; ok\"; t", "s", "\"it's; ok\"", 1, 14, 0},
      // Comparisons are not assignments.
      {"a == b", "", "a==b", 0, -1, 0},
      {"a <= b", "", "a<=b", 0, -1, 0},
      {"a >= b", "", "a>=b", 0, -1, 0},
      {"a ~= b", "", "a~=b", 0, -1, 0},
      {"x = a == b", "x", "a==b", 1, -1, 0},
      {"f(a = 1)", "", "f(a=1)", 0, -1, 0},
      // Targets.
      {"[a, b] = size(m)", "[a,b]", "size(m)", 2, -1, 0},
      {"[a b] = f(x)", "[a,b]", "f(x)", 2, -1, 0},
      {"[a, ~, c] = f", "[a,~,c]", "f", 3, -1, 0},
      {"[a,b,] = f", "[a,b]", "f", 2, -1, 0},
      {"[x(1, 2), y] = f", "[x(1,2),y]", "f", 2, -1, 0},
      {"x(1, 2) = 3", "x(1,2)", "3", 1, -1, 0},
      {"s.a(2).b = 1", "s.a(2).b", "1", 1, -1, 0},
      {"i = 1:n", "i", "1:n", 1, -1, 0},
      {"abcdefghij = 1", "abcdefghij", "1", 1, -1, 0},
      // Inline data.
      {"d = @/base64 QU\n JD", "d", "@/base64QUJD", 1, -1, 1},
      {"d = @/ base64 QUJD", "d", "@/base64QUJD", 1, -1, 0},
      {"[@/base64 QUJD @/base64 QQ==]", "", "[@/base64QUJD,@/base64QQ==]", 0, -1, 0},
      {"s = @/text END\nit's\na\\b\nEND;", "s", "'it\\'s\na\\\\b'", 1, 27, 3},
      {"s = @/text E\r\nx\r\n\r\nE + 1", "s", "'x\n'+1", 1, -1, 3},
      {"s = [@/text E\nE 1]", "s", "['',1]", 1, -1, 1},
      // Anonymous functions.
      {"g = @(x) x + 1", "g", "@(x)x+1", 1, -1, 0},
  };
  for (const NormCase& c : cases) {
    Parsed r = Parse(c.text);
    ASSERT_EQ(r.rc, 0) << c.text;
    EXPECT_EQ(r.target, c.target) << c.text;
    EXPECT_EQ(r.expr, c.expr) << c.text;
    EXPECT_EQ(r.count, c.count) << c.text;
    // A statement that ends at ',' or ';' leaves the position on that character, while a line end
    // is used up. "x = 1, y = 2" therefore stops at 5 and "x = 1\ny = 2" at 6.
    EXPECT_EQ(r.pos, c.pos < 0 ? int64_t(c.text.size()) : c.pos) << c.text;
    EXPECT_EQ(r.lines, c.lines) << c.text;
  }
}

// With no place to put a target the '=' is ordinary text and stays in the expression.
TEST(ParseExpr, WithoutTargetOutputsTheWholeTextIsTheExpression) {
  Parsed r = Parse("x = [1 2]", 64, false);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.expr, "x=[1,2]");
}

TEST(ParseExpr, TargetTextIsPaddedToEightBytes) {
  std::vector<char> buf(64, '#');
  const std::string text = "abc = 42";
  int64_t pos = 0, exprLen = 0, targetLen = 0, count = 0;
  ASSERT_EQ(ParseExpr(nullptr, text.data(), int64_t(text.size()), &pos, buf.data(), 64, &exprLen, &count,
                      &targetLen, nullptr), 0);
  // The string is built with an explicit length of 8, so the five padding zeros are compared as
  // well.
  EXPECT_EQ(std::string(buf.data(), 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(std::string(buf.data() + 8, size_t(exprLen)), "42");
}

// Mostly texts in which dropping a blank would change the meaning, such as "x = 1 2" turning into
// 12, then brackets that do not match, and buffers that are too small. Plain text that does not
// fit gives ZIA_ERR_EXPR_TOO_LARGE, inline data ZIA_ERR_CODE_OVERFLOW.
TEST(ParseExpr, Errors) {
  struct Case {
    std::string text;
    int rc;
    int64_t cap;
  } cases[] = {
      {"a b", ZIA_ERR_SYNTAX, 256},
      {"x = 1 2", ZIA_ERR_SYNTAX, 256},
      {"f(1\n2)", ZIA_ERR_SYNTAX, 256},      // a line end inside () never glues two numbers
      {"{1 2}", ZIA_ERR_SYNTAX, 256},        // list literals need commas
      {"(a\nb)", ZIA_ERR_SYNTAX, 256},
      // Two strings with only blanks between them outside [], which would read as one string.
      {"{'a' 'b'}", ZIA_ERR_SYNTAX, 256},
      {"f('a'\n'b')", ZIA_ERR_SYNTAX, 256},
      {"f(\"a\" \"b\")", ZIA_ERR_SYNTAX, 256},
      {"x = 'a' 'b'", ZIA_ERR_SYNTAX, 256},
      {"[a - \n b]", ZIA_ERR_SYNTAX, 256},
      {"a = b = c", ZIA_ERR_BAD_ASGN_VAR, 256},
      {"[a] = b = c", ZIA_ERR_BAD_ASGN_VAR, 256},
      {"]", ZIA_ERR_UNEXPECTED_RIGHT_BRACKET, 256},
      {"}", ZIA_ERR_UNEXPECTED_RIGHT_BRACE, 256},
      {"(1]", ZIA_ERR_UNEXPECTED_RIGHT_BRACKET, 256},
      {"{1]", ZIA_ERR_UNEXPECTED_RIGHT_BRACKET, 256},
      {"[1)", ZIA_ERR_UNEXPECTED_RIGHT_PAR, 256},
      {"[1}", ZIA_ERR_UNEXPECTED_RIGHT_BRACE, 256},
      {std::string(31, '(') + "1", ZIA_ERR_TOO_MANY_NESTED, 256},
      {"@/hex 00", ZIA_ERR_BAD_INLINE_DATA_TYPE, 256},
      {"s = @/text END x\nEND", ZIA_ERR_SYNTAX, 256},
      {"s = @/text END\nnever closed\n", ZIA_ERR_SYNTAX, 256},
      {"s = @/text\nEND", ZIA_ERR_SYNTAX, 256},
      {"abcdef", ZIA_ERR_EXPR_TOO_LARGE, 3},
      {"x = 'a long string'", ZIA_ERR_EXPR_TOO_LARGE, 12},
      {"abcdefghi = 1", ZIA_ERR_EXPR_TOO_LARGE, 12},   // the target takes 16 bytes with its padding
      {"d = @/base64 QUJDRA==", ZIA_ERR_CODE_OVERFLOW, 24},
      {"s = @/text E\nabcdefghijklmnop\nE", ZIA_ERR_CODE_OVERFLOW, 24},
  };
  // Only the code is compared, since Parse returns no texts for most failures.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text, c.cap).rc, c.rc) << c.text;

  // Thirty levels are still fine.
  EXPECT_EQ(Parse(std::string(30, '(') + "1" + std::string(30, ')')).rc, 0);
}

TEST(ParseExpr, UnmatchedRightParenthesisIsAnOrderlyStop) {
  // Default values of function inputs end at the ')' of the header.
  Parsed r = Parse("n = 3 + f(1)) body");
  EXPECT_EQ(r.rc, ZIA_ERR_UNEXPECTED_RIGHT_PAR);
  EXPECT_EQ(r.target, "n");
  EXPECT_EQ(r.expr, "3+f(1)");
  EXPECT_EQ(r.count, 1);
  // The position stays on the unmatched ')' at index 12, so the caller can read it as the end of
  // its own list.
  EXPECT_EQ(r.pos, 12);
}

// --- ParseVar --------------------------------------------------------------------------------------------

class ParseVarTest : public ::testing::Test {
 protected:
  // Just enough for the four names that AddsAndFindsNames adds, which makes the next new name
  // overflow.
  static constexpr int64_t kCapacity = 4;
  // Entries have a fixed size and start as zeros. ParseVar changes names and count in place, so
  // later calls in a test see the names added by earlier ones.
  char names[kCapacity * ZIA_VAR_NAME_BYTES] = {};
  int64_t count = 0;

  // Reads one name from the start of the text. A capacity of 0 turns the call into a pure look-up,
  // because there is never room to add a name.
  int Read(const std::string& text, int64_t capacity = kCapacity, bool reuseIsError = false, bool tilde = false,
           int64_t* pos = nullptr, int64_t* slot = nullptr, int* special = nullptr) {
    int64_t p = 0;
    int rc = ParseVar(text.data(), int64_t(text.size()), &p, names, &count, capacity, reuseIsError, tilde, slot,
                      special, nullptr);
    // Copied out on failure too, so a test can check where a rejected name stopped.
    if (pos) *pos = p;
    return rc;
  }
  // Returns the whole entry with its padding, so leftovers behind a short name would show.
  std::string Entry(int64_t i) const { return std::string(names + i * ZIA_VAR_NAME_BYTES, ZIA_VAR_NAME_BYTES); }
};

// The order of the calls matters: the first four fill slots 0 to 3, and the later ones rely on the
// full table.
TEST_F(ParseVarTest, AddsAndFindsNames) {
  int64_t pos = 0, slot = 0;
  int special = -1;
  ASSERT_EQ(Read("varargin)", kCapacity, false, false, &pos, &slot, &special), 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(special, ZIA_NAME_VARARGIN);
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Entry(0), std::string("varargin") + std::string(24, '\0'));

  ASSERT_EQ(Read("namedargin", kCapacity, false, false, nullptr, &slot, &special), 0);
  EXPECT_EQ(special, ZIA_NAME_NAMEDARGIN);
  EXPECT_EQ(slot, 1);
  ASSERT_EQ(Read("varargout", kCapacity, false, false, nullptr, &slot, &special), 0);
  EXPECT_EQ(special, ZIA_NAME_VARARGOUT);
  ASSERT_EQ(Read("vararg", kCapacity, false, false, nullptr, &slot, &special), 0);
  EXPECT_EQ(special, ZIA_NAME_PLAIN) << "only the whole word is special";
  EXPECT_EQ(slot, 3);

  // Whole-name matches only; a found name keeps its slot.
  ASSERT_EQ(Read("varargin = 1", 0, false, false, &pos, &slot), 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(pos, 8);
  // The name is refused as already used, yet its slot is still reported.
  EXPECT_EQ(Read("vararg", 0, true, false, &pos, &slot), ZIA_ERR_REUSED_VAR_NAME);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(Read("varar", 0), ZIA_ERR_VAR_NOT_FOUND) << "look up only";
  // A new name fails differently by capacity: with 0 it is not found, with a full table of 4 it
  // overflows. Neither changes count.
  EXPECT_EQ(Read("x"), ZIA_ERR_VAR_TABLE_OVERFLOW);
  EXPECT_EQ(count, 4);
}

TEST_F(ParseVarTest, NamesOfThirtyTwoCharacters) {
  const std::string name32(32, 'q');
  // Neither a real slot nor the -1 of a placeholder, so a slot that was not written is noticed.
  int64_t slot = -5;
  ASSERT_EQ(Read(name32, kCapacity, false, false, nullptr, &slot), 0);
  EXPECT_EQ(Entry(0), name32) << "a full entry has no terminator";
  ASSERT_EQ(Read(name32 + "+1", 0, false, false, nullptr, &slot), 0);
  EXPECT_EQ(slot, 0);
  // The 31 characters match the start of the stored name, so a comparison that stops at the end of
  // the text searched for would wrongly find it.
  EXPECT_EQ(Read(std::string(31, 'q'), 0), ZIA_ERR_VAR_NOT_FOUND);
  EXPECT_EQ(Read(std::string(33, 'q')), ZIA_ERR_NAME_TOO_LONG);
}

TEST_F(ParseVarTest, PlaceholderAndBadNames) {
  int64_t pos = 0, slot = 0;
  // With the flag set, '~' is accepted as an ignored output: it uses one character, gives slot -1
  // and adds no entry. Without the flag it is a bad name.
  ASSERT_EQ(Read("~, b", kCapacity, false, true, &pos, &slot), 0);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Read("~", kCapacity, false, false), ZIA_ERR_BAD_VAR_NAME);
  EXPECT_EQ(Read("1x"), ZIA_ERR_BAD_VAR_NAME);
  EXPECT_EQ(Read(""), ZIA_ERR_BAD_VAR_NAME);
  ASSERT_EQ(Read("_tmp2", kCapacity, false, false, &pos), 0);
  EXPECT_EQ(pos, 5);

  int64_t n = 0;
  int64_t p = 0;
  // A null table means there is nothing to search or add to, so the result is "not found" even
  // though the capacity is 4.
  EXPECT_EQ(ParseVar("x", 1, &p, nullptr, &n, 4, false, false, nullptr, nullptr, nullptr), ZIA_ERR_VAR_NOT_FOUND)
      << "no table";
}

}  // namespace
