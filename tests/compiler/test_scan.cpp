#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "compiler/zia_scan.h"

namespace {

struct BlankCase {
  const char* text;
  int64_t start;
  bool comments, separators;
  int result;
  int64_t endPos;
  int64_t lines;
};

TEST(ZIASkipBlanks, Table) {
  const BlankCase cases[] = {
      {"  % note\nx", 0, true, false, 2, 9, 1},
      {"x", 0, true, false, 0, 0, 0},
      {"", 0, true, false, 2, 0, 0},
      {"   ", 0, true, false, 2, 3, 0},
      {" \t x", 0, true, false, 1, 3, 0},
      {"%c\r\nx", 0, true, false, 2, 4, 1},
      {"\r\rx", 0, true, false, 2, 2, 2},
      {"% no comments\n", 0, false, false, 0, 0, 0},
      {"/* a\n b */x", 0, true, false, 1, 10, 1},
      {"/* open\n", 0, true, false, 2, 8, 1},
      {"// c\nx", 0, true, false, 2, 5, 1},
      // Continuation: the continued line and the empty lines after it are counted; the statement goes on.
      {"... rest\n\n  \n  x", 0, true, false, 1, 15, 3},
      {"...\r\n\r\nx", 0, true, false, 1, 7, 2},
      // A statement end already passed is not undone by a continuation on the next line.
      {"\n...\nx", 0, true, false, 2, 5, 2},
      {"..", 0, true, false, 0, 0, 0},
      {" ; , x", 0, true, true, 2, 5, 0},
      {" ; x", 0, true, false, 1, 1, 0},
      {"a  b", 1, true, false, 1, 3, 0},
  };
  for (const BlankCase& c : cases) {
    int64_t pos = c.start, lines = 0;
    int r = ZIASkipBlanks(nullptr, c.text, int64_t(std::strlen(c.text)), &pos, c.comments, c.separators, &lines);
    EXPECT_EQ(r, c.result) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  int64_t pos = 0;
  EXPECT_EQ(ZIASkipBlanks(nullptr, "\n\nx", 3, &pos, true, false, nullptr), 2) << "the line counter is optional";
  EXPECT_EQ(pos, 2);
}

TEST(ZIAMatchKeyword, WholeWordsOnly) {
  struct Case {
    const char* text;
    const char* kw;
    bool match;
    int64_t endPos;
  } cases[] = {
      {"end;", "end", true, 3},         {"end x", "end", true, 3},      {"end", "end", true, 3},
      {"endx", "end", false, 0},        {"end_", "end", false, 0},      {"end1", "end", false, 0},
      {"endfunction", "end", false, 0}, {"endfunction", "endfunction", true, 11},
      {"en", "end", false, 0},          {"End", "end", false, 0},       {"end(", "end", true, 3},
  };
  for (const Case& c : cases) {
    int64_t pos = 0;
    EXPECT_EQ(ZIAMatchKeyword(c.text, int64_t(std::strlen(c.text)), &pos, c.kw), c.match) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
  // The length bounds the text: "end" followed by bytes beyond the length still matches.
  int64_t pos = 2;
  EXPECT_TRUE(ZIAMatchKeyword("x;endfunction", 5, &pos, "end"));
  EXPECT_EQ(pos, 5);
}

TEST(ZIAKeywordTable, WalksAllEntriesInOrder) {
  std::vector<std::string> seen;
  for (const char* k = ZIANextKeyword(nullptr); k; k = ZIANextKeyword(k)) seen.push_back(k);
  ASSERT_EQ(seen.size(), 32u);
  EXPECT_EQ(seen.front(), "break");
  EXPECT_EQ(seen[7], "end");
  EXPECT_EQ(seen[8], "endfunction");
  EXPECT_EQ(seen.back(), "_pragma");
  for (size_t i = 2; i + 1 < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]) << "alphabetical, \"_pragma\" last";
  EXPECT_STREQ(keyword[ZIA_KEYWORD_COUNT], "") << "the table ends with an empty entry";
  // Compared by address: an equal text elsewhere is not an entry.
  static const char other[] = "break";
  EXPECT_EQ(ZIANextKeyword(other), nullptr);
}

struct SkipCase {
  std::string text;
  int64_t endPos;   // -1: the length of the text
  int64_t lines;
  bool skipped;
};

TEST(ZIASkipExpr, Table) {
  const SkipCase cases[] = {
      {"x = [1, 2], y", 10, 0, true},
      {"a = 'it''s'; b", 11, 0, true},
      {"x = f(a;b)\ny", 11, 1, true},        // a line end stops the statement, after it
      {"x = [1\n2]; y", 9, 1, true},         // inside brackets it does not
      {"x = a' + b'; y", 11, 0, true},       // transposes do not open strings
      {"x = c{1}'; y", 9, 0, true},
      {"disp 'a;b'; y", 10, 0, true},        // after a blank a quote opens a string
      {"x = [1 2] '; y", 11, 0, true},       // ... but after a closing bracket and a blank it transposes
      {"x = {1, 2} '; y", 12, 0, true},
      {"x = f(a) '; y", 10, 0, true},
      {"x = [a ';'] ; y", 12, 0, true},     // inside '[' a blank and a quote start an element
      {"x = [(1) ';'] ; y", 14, 0, true},
      {"s = 'a\\'b;'; y", 11, 0, true},      // a backslash escapes the quote
      {"s = \"a;'b\"; y", 10, 0, true},      // double-quoted strings hide separators too
      {"s = \"a\"'; y", 8, 0, true},          // a quote after a closing '"' is a transpose
      {"x = 1 ...\n  + 2; y", 15, 1, true},
      {"x = 1 % c; d\ny", 13, 1, true},
      {"x = 1 /* ; */ + 2; y", 17, 0, true},
      {"f(x)) y", 4, 0, true},               // an unmatched closer stops before it
      {"; x", 0, 0, false},
      {"", 0, 0, false},
      {"d = @/base64 QU\n JD; e", 19, 1, true},
      {"t = @/text END\na;b\nEND, e", 22, 2, true},
      {"x = 'open\n;", -1, 1, true},         // an unclosed string runs to the end
  };
  for (const SkipCase& c : cases) {
    int64_t pos = 0, lines = 0;
    int64_t len = int64_t(c.text.size());
    EXPECT_EQ(ZIASkipExpr(nullptr, c.text.data(), len, &pos, &lines), c.skipped) << c.text;
    EXPECT_EQ(pos, c.endPos < 0 ? len : c.endPos) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(ZIAScanTextBlock, DelimiterAndLines) {
  ZIATextBlock b;
  std::string t = " END  \r\nline 1\nline 2\nEND rest";
  ASSERT_EQ(ZIAScanTextBlock(t.data(), int64_t(t.size()), 0, &b), 0);
  EXPECT_EQ(t.substr(size_t(b.contentStart), size_t(b.contentEnd - b.contentStart)), "line 1\nline 2");
  EXPECT_EQ(t.substr(size_t(b.end)), " rest");
  EXPECT_EQ(b.nLineBreaks, 3);

  t = " E\nE";
  ASSERT_EQ(ZIAScanTextBlock(t.data(), int64_t(t.size()), 0, &b), 0);
  EXPECT_EQ(b.contentEnd, b.contentStart) << "empty block";
  EXPECT_EQ(b.end, 4);

  for (const char* bad : {" END x\nEND", " END\nno close\n", " END", " \nEND", " END\n  END"}) {
    EXPECT_EQ(ZIAScanTextBlock(bad, int64_t(std::strlen(bad)), 0, &b), ZIA_ERR_SYNTAX) << bad;
  }
}

}  // namespace
