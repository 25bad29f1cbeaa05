// Expression text normaliser and variable names.
#include "compiler/zia_normalize.h"

#include <algorithm>
#include <cstring>
#include "compiler/zia_scan.h"

namespace {

// Room that copying inline data keeps free in the output.
constexpr int64_t INLINE_DATA_RESERVE = 10;

inline bool IsOperatorChar(int c) {
  switch (c) {
    case '&': case '*': case '+': case '-': case '.': case '/': case ':': case '<':
    case '=': case '>': case '?': case '\\': case '^': case '|': case '~':
      return true;
    default:
      return false;
  }
}

inline bool IsContinuationAt(const char* text, int64_t end, int64_t p) {
  return p + 2 < end && text[p] == '.' && text[p + 1] == '.' && text[p + 2] == '.';
}

// The output of ParseExpr: a target segment, then the expression segment.
struct Output {
  char* buf;
  int64_t cap;
  int64_t len = 0;   // bytes written, from the buffer start
  int64_t seg = 0;   // start of the current segment

  // Last byte of the current segment, -1 when it is empty.
  int last() const { return len > seg ? static_cast<unsigned char>(buf[len - 1]) : -1; }
  int first() const { return len > seg ? static_cast<unsigned char>(buf[seg]) : -1; }
  int put(char c) {
    if (len >= cap) return ZIA_ERR_EXPR_TOO_LARGE;
    buf[len++] = c;
    return ZIA_OK;
  }
  int putInline(char c) {
    if (cap - len < INLINE_DATA_RESERVE) return ZIA_ERR_CODE_OVERFLOW;
    buf[len++] = c;
    return ZIA_OK;
  }
};

// Copies "@/base64" and the Base64 characters after it, dropping blanks and line breaks between them.
int CopyBase64(const char* text, int64_t end, int64_t* pos, Output& out, int64_t* lineCount) {
  for (const char* w = "@/base64"; *w; ++w) {
    if (int rc = out.putInline(*w)) return rc;
  }
  int64_t p = *pos;
  int64_t q = p;
  int64_t pendingLines = 0;
  while (q < end) {
    unsigned char c = static_cast<unsigned char>(text[q]);
    if (c == ' ' || c == '\t') {
      ++q;
    } else if (int n = ZIALineBreakLength(text, end, q)) {
      q += n;
      ++pendingLines;
    } else if (ZIAIsBase64Char(c)) {
      if (int rc = out.putInline(char(c))) return rc;
      p = ++q;
      if (lineCount) *lineCount += pendingLines;
      pendingLines = 0;
    } else {
      break;
    }
  }
  // Blanks after the data are left for the blank rule (they separate matrix elements).
  *pos = p;
  return ZIA_OK;
}

// Writes a text block as a single-quoted string: line breaks become '\n' bytes, quotes and backslashes are
// escaped.
int CopyTextBlock(const char* text, int64_t end, int64_t* pos, Output& out, int64_t* lineCount) {
  ZIATextBlock block;
  if (int rc = ZIAScanTextBlock(text, end, *pos, &block)) return rc;
  if (int rc = out.putInline('\'')) return rc;
  for (int64_t p = block.contentStart; p < block.contentEnd;) {
    char c = text[p];
    if (int n = ZIALineBreakLength(text, end, p)) {
      if (int rc = out.putInline('\n')) return rc;
      p += n;
      continue;
    }
    if (c == '\'' || c == '\\') {
      if (int rc = out.putInline('\\')) return rc;
    }
    if (int rc = out.putInline(c)) return rc;
    ++p;
  }
  if (int rc = out.putInline('\'')) return rc;
  if (lineCount) *lineCount += block.nLineBreaks;
  *pos = block.end;
  return ZIA_OK;
}

}  // namespace

int ParseExpr(ZIAContext* ctx, const char* text, int64_t end, int64_t* pos, char* outBuf, int64_t capBytes,
              int64_t* exprLen, int64_t* targetCount, int64_t* targetLen, int64_t* lineCount) {
  const bool wantTargets = targetLen != nullptr;
  Output out{outBuf, capBytes};
  int64_t p = *pos;
  int64_t depth = 0;
  uint32_t squareLevels = 0;    // bit d set when open level d + 1 is '['
  uint32_t braceLevels = 0;     // bit d set when open level d + 1 is '{'
  int64_t stringEndAt = -1;     // output length just after the last string copied
  bool split = false;           // the target text has been ended by '='
  int64_t nTargets = 0;         // separators counted in a possible target list, plus one at the split
  int64_t countedSepAt = -1;    // output index of the last separator that was counted
  int64_t nTargetBytes = 0;
  int rc = ZIA_OK;

  auto innermostSquare = [&] { return depth > 0 && ((squareLevels >> (depth - 1)) & 1u); };
  auto innermostBrace = [&] { return depth > 0 && ((braceLevels >> (depth - 1)) & 1u); };
  // Counts a separator written into a target list such as "[a, b]" before the '=' that ends it.
  auto countSeparator = [&](bool inserted) {
    if (!wantTargets || split || depth != 1) return;
    int f = out.first();
    if (f == '[' || (!inserted && f == '(')) {
      ++nTargets;
      countedSepAt = out.len - 1;
    }
  };

  while (p < end) {
    if (out.len >= out.cap) return ZIA_ERR_EXPR_TOO_LARGE;
    const unsigned char c = static_cast<unsigned char>(text[p]);

    // Strings: copied whole, escapes and doubled quotes included.
    if (c == '"' || (c == '\'' && !ZIAQuoteIsTranspose(out.last()))) {
      int64_t q = ZIASkipQuoted(text, end, p, lineCount);
      if (q - p > out.cap - out.len) return ZIA_ERR_EXPR_TOO_LARGE;
      std::memcpy(out.buf + out.len, text + p, size_t(q - p));
      out.len += q - p;
      stringEndAt = out.len;
      p = q;
      continue;
    }

    // Brackets.
    if (c == '(' || c == '[' || c == '{') {
      if (depth >= ZIA_MAX_NESTED_BRACKETS) return ZIA_ERR_TOO_MANY_NESTED;
      if (c == '[') squareLevels |= 1u << depth;
      else squareLevels &= ~(1u << depth);
      if (c == '{') braceLevels |= 1u << depth;
      else braceLevels &= ~(1u << depth);
      ++depth;
      out.put(char(c));
      ++p;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) {
        if (c == ')') {
          rc = ZIA_ERR_UNEXPECTED_RIGHT_PAR;  // an expected stop for default values: outputs stay valid
          break;
        }
        return c == ']' ? ZIA_ERR_UNEXPECTED_RIGHT_BRACKET : ZIA_ERR_UNEXPECTED_RIGHT_BRACE;
      }
      bool square = innermostSquare();
      if (c == ']') {
        if (!square) return ZIA_ERR_UNEXPECTED_RIGHT_BRACKET;
        int l = out.last();
        if (l == ',' || l == ';') {
          --out.len;
          if (countedSepAt == out.len) {
            --nTargets;
            countedSepAt = -1;
          }
        }
      } else if (square) {
        return c == ')' ? ZIA_ERR_UNEXPECTED_RIGHT_PAR : ZIA_ERR_UNEXPECTED_RIGHT_BRACE;
      }
      --depth;
      out.put(char(c));
      ++p;
      continue;
    }

    // Separators.
    if (c == ',' || c == ';') {
      if (depth == 0) break;
      if (squareLevels & ((1u << depth) - 1)) {
        int l = out.last();
        if (l == ',') {
          out.buf[out.len - 1] = char(c);
          ++p;
          continue;
        }
        if (l == ';') {
          ++p;
          continue;
        }
      }
      out.put(char(c));
      countSeparator(false);
      ++p;
      continue;
    }

    // Blanks, comments and continuations.
    if (ZIAStartsBlank(text, end, p)) {
      int r = ZIASkipBlanks(ctx, text, end, &p, true, false, lineCount);
      if (p >= end) break;
      const int next = static_cast<unsigned char>(text[p]);
      const int l = out.last();
      // A string after a string: written together they would read as one string with a quote inside.
      const bool twoStrings = out.len == stringEndAt && (next == '"' || (next == '\'' && !ZIAQuoteIsTranspose(l)));
      if (r != ZIA_SKIPPED_STATEMENT_END) {
        if (!innermostSquare()) {
          if ((ZIAIsIdentChar(l) && ZIAIsIdentChar(next)) || twoStrings) return ZIA_ERR_SYNTAX;
          continue;
        }
        if (next == ']') continue;
        // "[a - b]" keeps a binary operator; "[a -b]", "[a b]" and "[a (1)]" are two elements.
        int64_t q = p;
        while (q < end && IsOperatorChar(static_cast<unsigned char>(text[q])) && !IsContinuationAt(text, end, q)) ++q;
        bool blankAfter = q < end && (text[q] == ' ' || text[q] == '\t' || IsContinuationAt(text, end, q));
        if (q > p && blankAfter) {
          for (; p < q; ++p) {
            if ((rc = out.put(text[p]))) return rc;
          }
          if (ZIASkipBlanks(ctx, text, end, &p, true, false, lineCount) == ZIA_SKIPPED_STATEMENT_END) {
            return ZIA_ERR_SYNTAX;
          }
          continue;
        }
        if (l != ',' && l != ';' && l != '[') {
          if ((rc = out.put(','))) return rc;
          countSeparator(true);
        }
        continue;
      }
      // A line end was passed.
      if (depth == 0) break;
      if (innermostSquare()) {
        if (l != ',' && l != ';' && l != '[' && (rc = out.put(';'))) return rc;
      } else if (innermostBrace()) {
        // Rows of a list literal, as in "[...]": "{'x'\n'y'}" is "{'x';'y'}".
        if (l != ',' && l != ';' && l != '{' && next != '}' && (rc = out.put(';'))) return rc;
      } else if ((ZIAIsIdentChar(l) && ZIAIsIdentChar(next)) || twoStrings) {
        return ZIA_ERR_SYNTAX;  // "f(1\n2)" must not become "f(12)", nor "f('a'\n'b')" "f('a''b')"
      }
      continue;
    }

    // Assignment: the first top-level '=' that is not part of a comparison ends the target text.
    if (c == '=' && wantTargets && depth == 0) {
      int l = out.last();
      bool comparison = l == '<' || l == '=' || l == '>' || l == '~' || (p + 1 < end && text[p + 1] == '=');
      if (out.len > out.seg && !comparison) {
        if (split) return ZIA_ERR_BAD_ASGN_VAR;  // "a = b = c" is not a chain assignment
        split = true;
        nTargetBytes = out.len;
        ++nTargets;
        int64_t exprStart = ZIAExprTextOffset(nTargetBytes);
        if (exprStart > out.cap) return ZIA_ERR_EXPR_TOO_LARGE;
        std::memset(out.buf + out.len, 0, size_t(exprStart - out.len));
        out.len = out.seg = exprStart;
        ++p;
        continue;
      }
    }

    // Inline data.
    if (c == '@' && p + 1 < end && text[p + 1] == '/') {
      int kind = 0;
      int64_t q = ZIAInlineDataWord(text, end, p + 2, &kind);
      if (kind == 'b') rc = CopyBase64(text, end, &q, out, lineCount);
      else if (kind == 't') rc = CopyTextBlock(text, end, &q, out, lineCount);
      else rc = ZIA_ERR_BAD_INLINE_DATA_TYPE;
      if (rc) return rc;
      p = q;
      continue;
    }

    out.put(char(c));
    ++p;
  }

  *pos = p;
  if (split) {
    *exprLen = out.len - out.seg;
    *targetLen = nTargetBytes;
    if (targetCount) *targetCount = nTargets;
  } else {
    *exprLen = out.len;
    if (targetLen) *targetLen = 0;
    if (targetCount) *targetCount = 0;
  }
  return rc;
}

namespace {

constexpr int64_t kNamesBeforeIndex = 16;  // smaller tables are searched entry by entry
constexpr int64_t kFirstBuckets = 64;

uint64_t NameHash(const char* name, int64_t nBytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (int64_t i = 0; i < nBytes; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 1099511628211ull;
  return h;
}

int64_t EntryLength(const char* entry) { return int64_t(strnlen(entry, ZIA_VAR_NAME_BYTES)); }

bool EntryIs(const char* entry, const char* name, int64_t nBytes) {
  return std::memcmp(entry, name, size_t(nBytes)) == 0 && (nBytes == ZIA_VAR_NAME_BYTES || entry[nBytes] == 0);
}

void IndexSlot(ZIANameIndex* index, const char* names, int64_t slot) {
  const char* entry = names + slot * ZIA_VAR_NAME_BYTES;
  const uint64_t mask = uint64_t(index->nBuckets - 1);
  uint64_t b = NameHash(entry, EntryLength(entry)) & mask;
  while (index->buckets[b] != 0) b = (b + 1) & mask;
  index->buckets[b] = uint32_t(slot + 1);
}

}  // namespace

void ZIANameIndexSync(ZIANameIndex* index, const char* names, int64_t count) {
  if (!index || index->roomBuckets == 0 || index->nIndexed == count) return;
  if (index->nBuckets == 0 && count < kNamesBeforeIndex) return;
  if (index->nIndexed > count || 2 * count > index->nBuckets) {
    int64_t size = std::max(kFirstBuckets, index->nBuckets);
    while (size < 2 * count) size *= 2;
    if (size > index->roomBuckets) {  // out of room: plain search from now on
      index->nBuckets = index->roomBuckets = index->nIndexed = 0;
      return;
    }
    index->nBuckets = size;
    index->nIndexed = 0;
    std::memset(index->buckets, 0, size_t(size) * sizeof(uint32_t));
  }
  for (; index->nIndexed < count; ++index->nIndexed) IndexSlot(index, names, index->nIndexed);
}

int64_t ZIAFindVarName(const char* names, int64_t count, const ZIANameIndex* index, const char* name,
                       int64_t nBytes) {
  if (nBytes > ZIA_VAR_NAME_BYTES) return -1;
  if (index && index->nBuckets > 0 && index->nIndexed == count) {
    const uint64_t mask = uint64_t(index->nBuckets - 1);
    for (uint64_t b = NameHash(name, nBytes) & mask; index->buckets[b] != 0; b = (b + 1) & mask) {
      const int64_t slot = int64_t(index->buckets[b]) - 1;
      if (EntryIs(names + slot * ZIA_VAR_NAME_BYTES, name, nBytes)) return slot;
    }
    return -1;
  }
  for (int64_t i = 0; i < count; ++i)
    if (EntryIs(names + i * ZIA_VAR_NAME_BYTES, name, nBytes)) return i;
  return -1;
}

int ParseVar(const char* text, int64_t end, int64_t* pos, char* names, int64_t* count, int64_t capacity,
             bool reuseIsError, bool allowTilde, int64_t* slot, int* special, ZIAContext*, ZIANameIndex* index) {
  int64_t p = *pos;
  if (special) *special = ZIA_NAME_PLAIN;
  if (allowTilde && p < end && text[p] == '~') {
    if (slot) *slot = -1;
    *pos = p + 1;
    return ZIA_OK;
  }
  if (p >= end || !(ZIAIsLetter(static_cast<unsigned char>(text[p])) || text[p] == '_')) return ZIA_ERR_BAD_VAR_NAME;
  if (!names) return ZIA_ERR_VAR_NOT_FOUND;
  int64_t q = p;
  while (q < end && ZIAIsIdentChar(static_cast<unsigned char>(text[q]))) ++q;
  const int64_t nBytes = q - p;
  if (nBytes > ZIA_VAR_NAME_BYTES) return ZIA_ERR_NAME_TOO_LONG;
  const char* name = text + p;

  if (special) {
    if (nBytes == 8 && std::memcmp(name, "varargin", 8) == 0) *special = ZIA_NAME_VARARGIN;
    else if (nBytes == 10 && std::memcmp(name, "namedargin", 10) == 0) *special = ZIA_NAME_NAMEDARGIN;
    else if (nBytes == 9 && std::memcmp(name, "varargout", 9) == 0) *special = ZIA_NAME_VARARGOUT;
  }

  const int64_t found = ZIAFindVarName(names, *count, index, name, nBytes);
  if (found >= 0) {
    if (slot) *slot = found;
    *pos = q;
    return reuseIsError ? ZIA_ERR_REUSED_VAR_NAME : ZIA_OK;
  }
  if (capacity < 1) return ZIA_ERR_VAR_NOT_FOUND;
  if (*count >= std::min(capacity, ZIA_MAX_VAR_NAMES)) return ZIA_ERR_VAR_TABLE_OVERFLOW;
  char* entry = names + *count * ZIA_VAR_NAME_BYTES;
  std::memcpy(entry, name, size_t(nBytes));
  std::memset(entry + nBytes, 0, size_t(ZIA_VAR_NAME_BYTES - nBytes));
  if (slot) *slot = *count;
  ++*count;
  ZIANameIndexSync(index, names, *count);
  *pos = q;
  return ZIA_OK;
}
