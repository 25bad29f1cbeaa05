// Shared source scanners and the keyword table.
#include "compiler/zia_scan.h"

const char* const keyword[ZIA_KEYWORD_COUNT + 1] = {
    "break",       "case",    "catch",      "classdef",  "continue",           "else",   "elseif",
    "end",         "endfunction", "for",    "function",  "global",             "goto",   "hideimplementation",
    "if",          "include", "includeifexists", "otherwise", "parfor",        "persistent", "private",
    "public",      "repeat",  "return",     "spmd",      "switch",             "try",    "until",
    "use",         "useifexists", "while",  "_pragma",   "",
};

namespace {

inline void CountLine(int64_t* lineCount) {
  if (lineCount) ++*lineCount;
}

inline bool IsContinuation(const char* text, int64_t length, int64_t pos) {
  return pos + 2 < length && text[pos] == '.' && text[pos + 1] == '.' && text[pos + 2] == '.';
}

inline bool StartsWith(const char* text, int64_t length, int64_t pos, const char* word, int64_t nBytes) {
  return pos + nBytes <= length && std::memcmp(text + pos, word, size_t(nBytes)) == 0;
}

}  // namespace

bool ZIAStartsBlank(const char* text, int64_t length, int64_t pos) {
  if (pos >= length) return false;
  char c = text[pos];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '%') return true;
  if (c == '/') return pos + 1 < length && (text[pos + 1] == '/' || text[pos + 1] == '*');
  return IsContinuation(text, length, pos);
}

int ZIASkipBlanks(ZIAContext*, const char* text, int64_t length, int64_t* pos, bool comments, bool separators,
                  int64_t* lineCount) {
  int64_t p = *pos;
  int result = ZIA_SKIPPED_NOTHING;
  while (p < length) {
    char c = text[p];
    if (c == ' ' || c == '\t') {
      ++p;
      if (result == ZIA_SKIPPED_NOTHING) result = ZIA_SKIPPED_BLANKS;
      continue;
    }
    if (comments && (c == '%' || (c == '/' && p + 1 < length && text[p + 1] == '/'))) {
      // The line break that ends the comment is left for the line-break rule.
      while (p < length && text[p] != '\n' && text[p] != '\r') ++p;
      continue;
    }
    if (comments && c == '/' && p + 1 < length && text[p + 1] == '*') {
      p += 2;
      while (p < length) {
        if (text[p] == '*' && p + 1 < length && text[p + 1] == '/') {
          p += 2;
          break;
        }
        int n = ZIALineBreakLength(text, length, p);
        if (n) CountLine(lineCount);
        p += n ? n : 1;
      }
      // A block comment separates what surrounds it, like a blank.
      if (result == ZIA_SKIPPED_NOTHING) result = ZIA_SKIPPED_BLANKS;
      continue;
    }
    if (int n = ZIALineBreakLength(text, length, p)) {
      p += n;
      CountLine(lineCount);
      result = ZIA_SKIPPED_STATEMENT_END;
      continue;
    }
    if (IsContinuation(text, length, p)) {
      p += 3;
      while (p < length && text[p] != '\n' && text[p] != '\r') ++p;
      // The continued line's break and any empty lines after it are all counted, so that later messages
      // name the right line.
      while (p < length) {
        if (text[p] == ' ' || text[p] == '\t') {
          ++p;
        } else if (int n = ZIALineBreakLength(text, length, p)) {
          p += n;
          CountLine(lineCount);
        } else {
          break;
        }
      }
      // A statement end already passed stays passed.
      if (result == ZIA_SKIPPED_NOTHING) result = ZIA_SKIPPED_BLANKS;
      continue;
    }
    if (separators && (c == ';' || c == ',')) {
      ++p;
      result = ZIA_SKIPPED_STATEMENT_END;
      continue;
    }
    break;
  }
  *pos = p;
  return p >= length ? ZIA_SKIPPED_STATEMENT_END : result;
}

bool ZIAMatchKeyword(const char* text, int64_t length, int64_t* pos, const char* kw) {
  int64_t p = *pos;
  // Statements try many keywords at one place: the first byte turns most of them away.
  if (p < 0 || p >= length || text[p] != kw[0]) return false;
  int64_t nBytes = int64_t(std::strlen(kw));
  if (nBytes == 0 || !StartsWith(text, length, p, kw, nBytes)) return false;
  if (p + nBytes < length && ZIAIsIdentChar(static_cast<unsigned char>(text[p + nBytes]))) return false;
  *pos = p + nBytes;
  return true;
}

const char* ZIANextKeyword(const char* kw) {
  if (!kw) return keyword[0];
  for (int i = 0; i < ZIA_KEYWORD_COUNT - 1; ++i) {
    if (keyword[i] == kw) return keyword[i + 1];
  }
  return nullptr;
}

int64_t ZIASkipQuoted(const char* text, int64_t length, int64_t pos, int64_t* lineCount) {
  char quote = text[pos];
  int64_t p = pos + 1;
  while (p < length) {
    char c = text[p];
    if (c == quote) {
      if (p + 1 < length && text[p + 1] == quote) {
        p += 2;
        continue;
      }
      return p + 1;
    }
    if (c == '\\' && p + 1 < length) ++p;  // the escaped byte cannot end the string
    if (int n = ZIALineBreakLength(text, length, p)) {
      CountLine(lineCount);
      p += n;
      continue;
    }
    ++p;
  }
  return length;
}

int64_t ZIAInlineDataWord(const char* text, int64_t length, int64_t pos, int* kind) {
  int64_t p = pos;
  while (p < length && (text[p] == ' ' || text[p] == '\t')) ++p;
  // The word is a prefix: the normaliser glues the Base64 text to it.
  if (StartsWith(text, length, p, "base64", 6)) {
    *kind = 'b';
    return p + 6;
  }
  if (StartsWith(text, length, p, "text", 4)) {
    *kind = 't';
    return p + 4;
  }
  *kind = 0;
  return pos;
}

int ZIAScanTextBlock(const char* text, int64_t length, int64_t pos, ZIATextBlock* out) {
  int64_t p = pos;
  while (p < length && (text[p] == ' ' || text[p] == '\t')) ++p;
  int64_t delim = p;
  while (p < length && text[p] != ' ' && text[p] != '\t' && text[p] != '\r' && text[p] != '\n') ++p;
  int64_t nDelim = p - delim;
  if (nDelim == 0) return ZIA_ERR_SYNTAX;
  while (p < length && (text[p] == ' ' || text[p] == '\t')) ++p;
  int n = ZIALineBreakLength(text, length, p);
  if (n == 0) return ZIA_ERR_SYNTAX;  // something after the delimiter, or no line after it
  p += n;
  int64_t nLineBreaks = 1;
  int64_t contentStart = p;
  int64_t contentEnd = p;  // moves to the start of each line break between content lines
  bool firstLine = true;
  for (;;) {
    // p is at the start of a line.
    if (StartsWith(text, length, p, text + delim, nDelim)) {
      out->contentStart = contentStart;
      out->contentEnd = firstLine ? contentStart : contentEnd;
      out->end = p + nDelim;
      out->nLineBreaks = nLineBreaks;
      return ZIA_OK;
    }
    while (p < length && text[p] != '\r' && text[p] != '\n') ++p;
    if (p >= length) return ZIA_ERR_SYNTAX;
    contentEnd = p;
    firstLine = false;
    p += ZIALineBreakLength(text, length, p);
    ++nLineBreaks;
  }
}

namespace {

// Passes Base64 characters with blanks and line breaks between them; stops after the last Base64 character.
int64_t SkipBase64Text(const char* text, int64_t length, int64_t pos, int64_t* lineCount) {
  int64_t p = pos;
  int64_t pendingLines = 0;
  int64_t q = pos;
  while (q < length) {
    if (text[q] == ' ' || text[q] == '\t') {
      ++q;
    } else if (int n = ZIALineBreakLength(text, length, q)) {
      q += n;
      ++pendingLines;
    } else if (ZIAIsBase64Char(static_cast<unsigned char>(text[q]))) {
      p = ++q;
      if (lineCount) *lineCount += pendingLines;
      pendingLines = 0;
    } else {
      break;
    }
  }
  return p;
}

}  // namespace

bool ZIASkipExpr(ZIAContext* ctx, const char* text, int64_t length, int64_t* pos, int64_t* lineCount) {
  const int64_t start = *pos;
  int64_t p = start;
  int64_t depth = 0;
  uint64_t squareLevels = 0;  // bit d set when open level d + 1 is '[' (deeper levels count as not '[')
  int closerBeforeBlanks = 0;  // a closing bracket followed by blanks on the same line, else 0
  while (p < length) {
    char c = text[p];
    const int closer = closerBeforeBlanks;
    closerBeforeBlanks = 0;
    if (c == '(' || c == '[' || c == '{') {
      if (depth < 64) {
        const uint64_t bit = uint64_t(1) << depth;
        squareLevels = c == '[' ? squareLevels | bit : squareLevels & ~bit;
      }
      ++depth;
      ++p;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
      ++p;
    } else if (c == ',' || c == ';') {
      if (depth == 0) break;
      ++p;
    } else if (c == '"' || c == '\'') {
      // A quote transposes right after an operand, and after a closing bracket and blanks outside '[' (as
      // the expression normaliser reads it); after other blanks it opens a string (command words, elements).
      const bool inSquare = depth > 0 && depth <= 64 && ((squareLevels >> (depth - 1)) & 1u);
      if (c == '\'' && ((p > start && ZIAQuoteIsTranspose(static_cast<unsigned char>(text[p - 1]))) ||
                        (closer && !inSquare))) {
        ++p;
      } else {
        p = ZIASkipQuoted(text, length, p, lineCount);
      }
    } else if (ZIAStartsBlank(text, length, p)) {
      const int before = p > start ? static_cast<unsigned char>(text[p - 1]) : 0;
      int r = ZIASkipBlanks(ctx, text, length, &p, true, false, lineCount);
      if (r == ZIA_SKIPPED_STATEMENT_END && depth == 0) break;
      if (r != ZIA_SKIPPED_STATEMENT_END && (before == ')' || before == ']' || before == '}'))
        closerBeforeBlanks = before;
    } else if (c == '@' && p + 1 < length && text[p + 1] == '/') {
      int kind = 0;
      int64_t q = ZIAInlineDataWord(text, length, p + 2, &kind);
      ZIATextBlock block;
      if (kind == 'b') {
        p = SkipBase64Text(text, length, q, lineCount);
      } else if (kind == 't' && ZIAScanTextBlock(text, length, q, &block) == ZIA_OK) {
        p = block.end;
        if (lineCount) *lineCount += block.nLineBreaks;
      } else {
        p += 2;  // not inline data the compiler accepts; the compiler reports it
      }
    } else {
      ++p;
    }
  }
  *pos = p;
  return p > start;
}
