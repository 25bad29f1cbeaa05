// Lexical rules of document texts and the writing of library records.
#include <cstring>

#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"

namespace {

bool IsLineEnd(char ch) { return ch == '\n' || ch == '\r'; }
bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The remaining length is tested first, so the compare cannot read past the end of the text; a
// word cut off by the end does not match.
bool At(const TVDocCursor* c, const char* word) {
  const int64_t n = int64_t(std::strlen(word));
  return c->length - c->pos >= n && std::memcmp(c->text + c->pos, word, size_t(n)) == 0;
}

// One line end (LF, CR or CR LF) at the cursor.
void ConsumeLineEnd(TVDocCursor* c) {
  // CR LF counts as one line because the CR is stepped over first. The cursor must already stand
  // on a line end, as no bounds test is made here.
  if (c->text[c->pos] == '\r' && c->pos + 1 < c->length && c->text[c->pos + 1] == '\n') ++c->pos;
  ++c->pos;
  if (c->line > 0) ++c->line;
}

void SkipToLineEnd(TVDocCursor* c) {
  while (c->pos < c->length && !IsLineEnd(c->text[c->pos])) ++c->pos;
}

bool AtLineComment(const TVDocCursor* c) { return c->pos < c->length && (c->text[c->pos] == '%' || At(c, "//")); }

// "/*" to the next "*/" (or the end of the text), counting the line ends inside.
void SkipBlockComment(TVDocCursor* c) {
  c->pos += 2;
  while (c->pos < c->length) {
    if (At(c, "*/")) {
      c->pos += 2;
      return;
    }
    if (IsLineEnd(c->text[c->pos])) ConsumeLineEnd(c);
    else ++c->pos;
  }
}

// "..." with the blanks after it; a comment or a line end that follows is skipped with its line end.
void SkipContinuation(TVDocCursor* c) {
  c->pos += 3;
  while (c->pos < c->length && IsBlank(c->text[c->pos])) ++c->pos;
  if (AtLineComment(c)) SkipToLineEnd(c);
  if (c->pos < c->length && IsLineEnd(c->text[c->pos])) ConsumeLineEnd(c);
}

// After these a quote opens a string; after anything else it is a transpose.
bool QuoteOpensString(char previous) {
  if (previous == 0) return true;
  return std::strchr("&*+,-/:;<=>\\^|~([{", previous) != nullptr;
}

}  // namespace

// Skips blanks, comments and continuations, and reports what stopped it. Without crossLines the
// line end stays unread under the cursor. Line ends inside a block comment or after "..." do not
// count as crossed.
TVSkipResult TVSkipBlanks(TVDocCursor* c, bool crossLines) {
  bool crossed = false;
  while (c->pos < c->length) {
    const char ch = c->text[c->pos];
    if (IsBlank(ch)) {
      ++c->pos;
    } else if (AtLineComment(c)) {
      SkipToLineEnd(c);
    } else if (At(c, "/*")) {
      SkipBlockComment(c);
    } else if (At(c, "...")) {
      SkipContinuation(c);
    } else if (IsLineEnd(ch)) {
      if (!crossLines) return TV_SKIP_LINE_END;
      ConsumeLineEnd(c);
      crossed = true;
    } else {
      return crossed ? TV_SKIP_LINE_END : TV_SKIP_SAME_LINE;
    }
  }
  return TV_SKIP_END;
}

// Moves past one expression without evaluating it. Unparenthesized, it stops on the ';', line end
// or line comment at depth 0 and leaves that unread. Parenthesized, it stops just after the
// bracket that returns depth to 0: in "(a(1)+2) x" depth runs 1, 2, 1, 0 and the cursor ends
// before the blank. Bracket kinds are counted together, not paired.
int TVSkipExpr(TVDocCursor* c, bool parenthesized) {
  if (parenthesized && (c->pos >= c->length || c->text[c->pos] != '(')) return TV_ERR_SYNTAX;
  int64_t depth = 0;
  char previous = 0;   // last significant character; 0 at the start
  bool spaced = false;  // blanks since it: inside brackets a quote then starts a new element, a string
  while (c->pos < c->length) {
    const char ch = c->text[c->pos];
    // A surplus closing bracket makes depth negative, so the test is <= 0 rather than == 0.
    if (depth <= 0 && (ch == ';' || IsLineEnd(ch))) return 0;
    if (IsLineEnd(ch)) {
      ConsumeLineEnd(c);
      spaced = true;
    } else if (IsBlank(ch)) {
      ++c->pos;
      spaced = true;
    } else if (AtLineComment(c)) {
      if (depth <= 0) return 0;
      SkipToLineEnd(c);
    } else if (At(c, "/*")) {
      SkipBlockComment(c);
    } else if (At(c, "...")) {
      SkipContinuation(c);
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
      previous = ch;
      spaced = false;
      ++c->pos;
    } else if (ch == ')' || ch == ']' || ch == '}') {
      --depth;
      previous = ch;
      spaced = false;
      ++c->pos;
      if (parenthesized && depth == 0) return 0;
    } else if (ch == '\'' && (QuoteOpensString(previous) || (spaced && depth > 0))) {
      // In "[a 'b']" the blank inside brackets makes this quote open a string; in "[a']", or in "a
      // 'b'" at depth 0, it is a transpose and goes to the last branch.
      ++c->pos;
      for (;;) {
        if (c->pos >= c->length) return depth > 0 ? TV_ERR_SYNTAX : 0;
        // Escaped quotes must be tested before the single one, otherwise 'it''s' would end after
        // "it".
        if (At(c, "''") || At(c, "\\'")) {
          c->pos += 2;
        } else if (c->text[c->pos] == '\'') {
          ++c->pos;
          break;
        } else if (IsLineEnd(c->text[c->pos])) {
          // Outside brackets an unclosed string ends with its line and is no error; the line end
          // stays unread.
          if (depth <= 0) return 0;
          ConsumeLineEnd(c);
        } else {
          ++c->pos;
        }
      }
      previous = 'a';  // a string ends an operand
      spaced = false;
    } else {
      // A transposed value is still an operand, so both quotes in a'' are transposes.
      previous = ch == '\'' ? 'a' : ch;
      spaced = false;
      ++c->pos;
    }
  }
  return depth > 0 ? TV_ERR_SYNTAX : 0;
}

// Returns the range between the quotes as offsets into the text, with no escapes: two blanks and
// then "ab" give start 3, length 2 and cursor 6. On failure the outputs stay unset, though the
// cursor may have moved.
int TVReadString(TVDocCursor* c, int64_t* outStart, int64_t* outLength) {
  TVSkipBlanks(c, true);
  if (c->pos >= c->length || c->text[c->pos] != '"') return TV_ERR_STRING_EXPECTED;
  const int64_t start = ++c->pos;
  while (c->pos < c->length && c->text[c->pos] != '"') {
    if (IsLineEnd(c->text[c->pos])) return TV_ERR_UNTERMINATED_STRING;
    ++c->pos;
  }
  if (c->pos >= c->length) return TV_ERR_UNTERMINATED_STRING;
  *outStart = start;
  *outLength = c->pos - start;
  ++c->pos;
  return 0;
}

int TVReadBlock(TVDocCursor* c, int64_t* outStart, int64_t* outLength) {
  TVSkipBlanks(c, true);
  if (!At(c, "{@")) return TV_ERR_BLOCK_EXPECTED;
  c->pos += 2;
  while (c->pos < c->length && (IsBlank(c->text[c->pos]) || IsLineEnd(c->text[c->pos]))) {
    if (IsLineEnd(c->text[c->pos])) ConsumeLineEnd(c);
    else ++c->pos;
  }
  const int64_t start = c->pos;
  // Starts true so that a block holding only blanks closes at once with length 0. Later, "@}"
  // after other characters on a line is content.
  bool lineStart = true;  // only blanks since the line's start (or since "{@")
  while (c->pos < c->length) {
    const char ch = c->text[c->pos];
    if (lineStart && At(c, "@}")) {
      *outStart = start;
      *outLength = c->pos - start;
      c->pos += 2;
      return 0;
    }
    if (IsLineEnd(ch)) {
      ConsumeLineEnd(c);
      lineStart = true;
    } else {
      lineStart = lineStart && IsBlank(ch);
      ++c->pos;
    }
  }
  return TV_ERR_UNTERMINATED_BLOCK;
}

// Skips no leading blanks; on false the cursor and the outputs are untouched.
bool TVReadName(TVDocCursor* c, int64_t* outStart, int64_t* outLength) {
  if (c->pos >= c->length || !(IsLetter(c->text[c->pos]) || c->text[c->pos] == '_')) return false;
  const int64_t start = c->pos;
  while (c->pos < c->length && (IsLetter(c->text[c->pos]) || IsDigit(c->text[c->pos]) || c->text[c->pos] == '_'))
    ++c->pos;
  *outStart = start;
  *outLength = c->pos - start;
  return true;
}

bool TVMatchWord(TVDocCursor* c, const char* word) {
  if (!At(c, word)) return false;
  const int64_t end = c->pos + int64_t(std::strlen(word));
  // A letter or digit right after the word means a longer word, so "fig" does not match at
  // "figure". The cursor moves only on a match.
  if (end < c->length && (IsLetter(c->text[end]) || IsDigit(c->text[end]))) return false;
  c->pos = end;
  return true;
}

// Looks at the first two lines only. The range found runs from the line's start to past its line
// end, if it has one.
bool TVFindCharsetLine(const char* text, int64_t length, int64_t* outStart, int64_t* outEnd) {
  TVDocCursor c{text, length, 0, 0};
  for (int lineNumber = 0; lineNumber < 2 && c.pos < length; ++lineNumber) {
    const int64_t start = c.pos;
    bool found = false;
    if (AtLineComment(&c)) {
      c.pos += text[c.pos] == '%' ? 1 : 2;
      while (c.pos < length && IsBlank(text[c.pos])) ++c.pos;
      found = At(&c, "charset=");
    }
    SkipToLineEnd(&c);
    if (c.pos < length) ConsumeLineEnd(&c);
    if (found) {
      *outStart = start;
      *outEnd = c.pos;
      return true;
    }
  }
  return false;
}

// --- Records -----------------------------------------------------------------------------------------------

int TVLibAppendWord(TV_struct* c, int64_t word) {
  if (c->libUsed >= TVLibCapacityWords(c)) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  TVLibWords(c)[c->libUsed++] = word;
  return 0;
}

int TVLibAppendString(TV_struct* c, const char* bytes, int64_t nBytes) {
  const int64_t words = TVStringItemWords(nBytes);
  // Checked before anything is written, so a failure leaves libUsed as it was.
  if (words > TVLibCapacityWords(c) - c->libUsed) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  int64_t* item = TVLibWords(c) + c->libUsed;
  item[0] = nBytes;
  // Clears the whole payload first, so the bytes that pad the last word are zero.
  std::memset(item + 1, 0, size_t(words - 1) * 8);
  if (nBytes > 0) std::memcpy(item + 1, bytes, size_t(nBytes));
  c->libUsed += words;
  return 0;
}

int TVLibBeginRecord(TV_struct* c, int64_t kind, int64_t* outIndex) {
  // Room for both header words is required up front, so no half header is left behind. The second
  // word holds 0 until TVLibEndRecord.
  if (TVLibCapacityWords(c) - c->libUsed < 2) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  *outIndex = c->libUsed;
  TVLibWords(c)[c->libUsed++] = kind;
  TVLibWords(c)[c->libUsed++] = 0;
  return 0;
}

// Call after the record's last append. The size counts words including the two header words: begun
// at 10 with three words appended, libUsed is 15 and the size 5.
void TVLibEndRecord(TV_struct* c, int64_t index) { TVLibWords(c)[index + 1] = c->libUsed - index; }

// The item index is that of the length word. The pointer refers into the library's own words, so
// use the length, not a terminator, to find the end.
const char* TVLibItemText(TV_struct* c, int64_t item, int64_t* outLength) {
  int64_t* words = TVLibWords(c) + item;
  if (outLength) *outLength = words[0];
  return reinterpret_cast<const char*>(words + 1);
}
