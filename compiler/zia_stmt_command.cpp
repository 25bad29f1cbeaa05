// Statement compiler: command syntax. "hold on" is the call hold('on'): a name, blanks, then words that become
// string arguments.
#include "compiler/zia_stmt_internal.h"
#include "compiler/zia_scan.h"
#include "engine/zia_errors.h"

namespace {

bool IsWordByte(unsigned char c) { return ZIAIsIdentChar(c) || c >= 0x80; }
bool IsContinuationAt(const char* t, int64_t n, int64_t p) {
  return p + 2 < n && t[p] == '.' && t[p + 1] == '.' && t[p + 2] == '.';
}

// Appends to the record text being built; false when the record area is full.
struct CommandText {
  char* out;
  int64_t cap;
  int64_t len = 0;
  bool Put(char c) {
    if (len >= cap) return false;
    out[len++] = c;
    return true;
  }
  bool Put(const char* s) {
    for (; *s; ++s) {
      if (!Put(*s)) return false;
    }
    return true;
  }
};

// Characters of operators that may stand alone as a command's argument.
bool IsOperatorByte(unsigned char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '.' || c == ':' || c == '^' || c == '\\';
}

// True when only blanks (and a comment) follow p before the statement ends.
bool OnlyBlanksToStatementEnd(const ZIAStmtState& st, int64_t p) {
  return ZIASkipBlanks(st.ctx, st.text, st.length, &p, true, false, nullptr) == ZIA_SKIPPED_STATEMENT_END ||
         p >= st.length || st.text[p] == ';' || st.text[p] == ',';
}

}  // namespace

bool ZIAIsCommandSyntax(const ZIAStmtState& st) {
  const char* t = st.text;
  const int64_t n = st.length;
  int64_t p = st.pos;
  while (p < n && ZIAIsIdentChar(static_cast<unsigned char>(t[p]))) ++p;
  if (p >= n || !(t[p] == ' ' || t[p] == '\t' || IsContinuationAt(t, n, p))) return false;
  if (ZIASkipBlanks(st.ctx, t, n, &p, true, false, nullptr) == ZIA_SKIPPED_STATEMENT_END) return false;
  const unsigned char c = static_cast<unsigned char>(t[p]);
  if (IsWordByte(c) || c == '\'') return true;
  const bool signal = c == '*' || c == '-' || c == '.' || c == '/' || c == ':';
  if (!signal && !IsOperatorByte(c)) return false;
  // "a -b" is a command, "a - b" an expression: the first blank or word character after the operator decides.
  // Operator characters alone up to the statement end ("format +", "hold -") cannot start an expression's
  // second operand, so they are a command too.
  for (++p; p < n; ++p) {
    const unsigned char d = static_cast<unsigned char>(t[p]);
    if (d == ';' || d == ',' || ZIALineBreakLength(t, n, p)) return true;
    if (d == ' ' || d == '\t') return OnlyBlanksToStatementEnd(st, p);
    if (IsWordByte(d)) return signal;
    if (!IsOperatorByte(d)) return false;
  }
  return true;
}

int ZIACommandSyntaxRecord(ZIAStmtState& st, int64_t line) {
  const int64_t room = ZIARecordTextRoom(st);
  if (room <= 0) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
  CommandText out{reinterpret_cast<char*>(st.records + st.recUsed + ZIA_STATEMENT_RECORD_WORDS), room};
  const char* t = st.text;
  const int64_t n = st.length;
  int64_t p = st.pos;
  const auto full = [&] { return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW); };

  while (p < n && ZIAIsIdentChar(static_cast<unsigned char>(t[p]))) {
    if (!out.Put(t[p++])) return full();
  }
  bool anyArgument = false;
  bool afterBoundary = false;
  bool silent = false;
  while (p < n) {
    if (ZIAStartsBlank(t, n, p)) {
      const int skipped = ZIASkipBlanks(st.ctx, t, n, &p, true, false, &st.line);
      if (skipped == ZIA_SKIPPED_STATEMENT_END) break;
      if (t[p] == ';' || t[p] == ',') {
        silent = t[p] == ';';
        break;
      }
      if (!out.Put(anyArgument ? "','" : "('")) return full();
      anyArgument = true;
      afterBoundary = true;
      continue;
    }
    const char c = t[p];
    if (c == ';' || c == ',') {
      silent = c == ';';
      break;
    }
    if (afterBoundary && c == '\'') {
      // A quoted argument: blanks and separators inside are part of it.
      for (++p;; ++p) {
        if (p >= n) return ZIAStmtError(st, ZIA_ERR_UNTERMINATED_STRING);
        if (t[p] == '\'') break;
        if (t[p] == '\\' && p + 1 < n && (t[p + 1] == '\\' || t[p + 1] == '\'')) {
          if (!out.Put(t[p++])) return full();
        }
        if (!out.Put(t[p])) return full();
      }
      ++p;
      afterBoundary = false;
      continue;
    }
    afterBoundary = false;
    if ((c == '\\' || c == '\'') && !out.Put('\\')) return full();
    if (!out.Put(c)) return full();
    ++p;
  }
  if (anyArgument && !out.Put("')")) return full();
  st.pos = p;
  return ZIACommitRecord(st, silent ? ZIA_ST_SILENT : ZIA_ST_DISPLAYED, line, 0, 0, out.len);
}
