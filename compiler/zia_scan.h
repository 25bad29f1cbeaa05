// Shared source scanners: blanks, comments and continuations, keywords, skipping a statement, and the
// keyword table. Source text is bytes; every length and position here is a byte count from the start of
// the text. A line counter, where one is passed, counts line breaks ("\r\n" once, a lone '\r' or '\n' once).
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// The 32 keywords in table order, then an empty entry.
constexpr int ZIA_KEYWORD_COUNT = 32;
extern const char* const keyword[ZIA_KEYWORD_COUNT + 1];

// Results of ZIASkipBlanks.
enum : int {
  ZIA_SKIPPED_NOTHING = 0,
  ZIA_SKIPPED_BLANKS = 1,        // blanks, block comments or continuations only
  ZIA_SKIPPED_STATEMENT_END = 2, // a line break, a separator (when asked) or the end of the text
};

// Skips spaces, tabs, comments ("%", "//", "/* */", with `comments`), line breaks, "..." continuations and,
// with `separators`, ';' and ','. `lineCount` may be null.
int ZIASkipBlanks(ZIAContext* ctx, const char* text, int64_t length, int64_t* pos, bool comments, bool separators,
                  int64_t* lineCount);

// True and the position past the keyword when the text at the position spells `kw` and is not followed by an
// identifier character; otherwise false and the position unchanged.
bool ZIAMatchKeyword(const char* text, int64_t length, int64_t* pos, const char* kw);

// Moves the position past one statement without compiling it (up to a top-level ',' or ';' or an unmatched
// closing bracket, which are not consumed, or past the line end that ends it). True when something was passed.
bool ZIASkipExpr(ZIAContext* ctx, const char* text, int64_t length, int64_t* pos, int64_t* lineCount);

// Keyword iterator: null gives the first entry, an entry of `keyword` the next one; null after the last
// keyword and for any pointer that is not an entry of the table.
const char* ZIANextKeyword(const char* kw);

// --- Helpers shared by the scanners, the normaliser and the literal decoders -------------------------------

inline bool ZIAIsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool ZIAIsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool ZIAIsIdentChar(int c) { return ZIAIsLetter(c) || ZIAIsDigit(c) || c == '_'; }
inline bool ZIAIsBase64Char(int c) { return ZIAIsLetter(c) || ZIAIsDigit(c) || c == '+' || c == '/' || c == '='; }

// True when a "'" right after `c` is a transpose rather than the start of a string: `c` ends an operand.
// `c` is -1 when there is no character before the quote.
inline bool ZIAQuoteIsTranspose(int c) {
  return ZIAIsIdentChar(c) || c == '.' || c == ')' || c == ']' || c == '}' || c == '"';
}

// Length in bytes of the line break at `pos`: 2 for "\r\n", 1 for a lone '\r' or '\n', else 0.
inline int ZIALineBreakLength(const char* text, int64_t length, int64_t pos) {
  if (pos >= length) return 0;
  if (text[pos] == '\n') return 1;
  if (text[pos] != '\r') return 0;
  return (pos + 1 < length && text[pos + 1] == '\n') ? 2 : 1;
}

// True when ZIASkipBlanks (comments on) would pass something at `pos`.
bool ZIAStartsBlank(const char* text, int64_t length, int64_t pos);

// Position just past the string literal opened by the quote (' or ") at `pos`: a doubled quote of the
// string's own kind stays inside it, a backslash takes the next byte with it. The length of the text when the
// string is not closed. Line breaks inside are counted.
int64_t ZIASkipQuoted(const char* text, int64_t length, int64_t pos, int64_t* lineCount);

// A text block of inline data: the delimiter line and the lines up to the closing delimiter.
struct ZIATextBlock {
  int64_t contentStart;  // first byte of the first content line
  int64_t contentEnd;    // end of the content, without the line break before the closing line
  int64_t end;           // just past the closing delimiter
  int64_t nLineBreaks;   // line breaks from the delimiter line up to the closing line
};

// Reads a text block whose delimiter word follows `pos` (just past "@/text"). 0, or 150 when the delimiter is
// missing, followed by anything but blanks on its line, or never closed.
int ZIAScanTextBlock(const char* text, int64_t length, int64_t pos, ZIATextBlock* out);

// Position past the word "base64" or "text" of inline data at `pos` (just past "@/"), blanks allowed before
// the word; `kind` gets 'b', 't', or 0 (position unchanged) for any other word.
int64_t ZIAInlineDataWord(const char* text, int64_t length, int64_t pos, int* kind);
