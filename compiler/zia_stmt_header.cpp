// Statement compiler: the "function" header of the function modes. Outputs take the first slots, inputs the
// next ones (an input named like an output shares its slot); defaults become statements at the body's start.
#include "compiler/zia_stmt_internal.h"
#include "compiler/zia_normalize.h"
#include "compiler/zia_scan.h"
#include "engine/zia_instr.h"

namespace {

unsigned char At(const ZIAStmtState& st) {
  return st.pos < st.length ? static_cast<unsigned char>(st.text[st.pos]) : 0;
}
bool StartsName(unsigned char c) { return ZIAIsLetter(c) || c == '_'; }

// Blanks with comments; true at the end of the text.
bool Blanks(ZIAStmtState& st) {
  ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, false, &st.line);
  return st.pos >= st.length;
}
// Blanks where a separator or a line end ends the statement; true at a statement end (nothing consumed past
// a separator).
bool BlanksToStatementEnd(ZIAStmtState& st) {
  const int skipped = ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, false, &st.line);
  return skipped == ZIA_SKIPPED_STATEMENT_END || At(st) == ';' || At(st) == ',';
}

void PassIdentifier(ZIAStmtState& st) {
  while (st.pos < st.length && ZIAIsIdentChar(At(st))) ++st.pos;
}

// A name that may be a method: letters, digits and '_', optionally "::" and more of them.
void PassFunctionName(ZIAStmtState& st) {
  PassIdentifier(st);
  if (At(st) == ':' && st.pos + 1 < st.length && st.text[st.pos + 1] == ':') {
    st.pos += 2;
    PassIdentifier(st);
  }
}

// "[a, b, varargout]" or "(a, b)": the output list, position on its opening bracket.
int OutputList(ZIAStmtState& st, int16_t* flags) {
  ++st.pos;
  int special = ZIA_NAME_PLAIN;
  bool first = true;
  for (;;) {
    if (Blanks(st)) return ZIA_ERR_BAD_FUN_HEADER;
    const unsigned char c = At(st);
    if (c == ']' || c == ')') {
      ++st.pos;
      break;
    }
    if (!first && c == ',') {
      if (special == ZIA_NAME_VARARGOUT) return ZIA_ERR_MISPLACED_VARARGOUT;
      ++st.pos;
      if (Blanks(st)) return ZIA_ERR_BAD_FUN_HEADER;
    } else if (!first && special == ZIA_NAME_VARARGOUT && (StartsName(c) || c == '~')) {
      return ZIA_ERR_MISPLACED_VARARGOUT;
    }
    if (!StartsName(At(st)) && At(st) != '~') return ZIA_ERR_BAD_FUN_HEADER;
    if (int rc = ParseVar(st.text, st.length, &st.pos, st.names, &st.nNames, st.namesCap, true, true, nullptr,
                          &special, st.ctx, &st.nameIndex))
      return rc;
    if (special == ZIA_NAME_VARARGIN) return ZIA_ERR_MISPLACED_VARARGIN;
    if (special == ZIA_NAME_NAMEDARGIN) return ZIA_ERR_MISPLACED_NAMEDARGIN;
    first = false;
  }
  if (special == ZIA_NAME_VARARGOUT) *flags |= ZIA_CODE_VARARGOUT;
  return ZIA_OK;
}

// A default value "NAME = EXPR": three records, as if the body began with "if ~isdefined(NAME) NAME = EXPR; end".
int DefaultValue(ZIAStmtState& st, int64_t nameStart, int64_t nameEnd, int64_t line) {
  constexpr char kTest[] = "~isdefined(";
  const int64_t testBytes = int64_t(sizeof kTest) - 1;
  const int64_t condLength = testBytes + (nameEnd - nameStart) + 1;
  if (ZIARecordTextRoom(st) < ZIAWordsToBytes(ZIABytesToWordsUp(condLength))) return ZIA_ERR_EXPR_TOO_LARGE;
  char* cond = reinterpret_cast<char*>(st.records + st.recUsed + ZIA_STATEMENT_RECORD_WORDS);
  std::memcpy(cond, kTest, size_t(testBytes));
  std::memcpy(cond + testBytes, st.text + nameStart, size_t(nameEnd - nameStart));
  cond[condLength - 1] = ')';
  if (int rc = ZIACommitRecord(st, ZIA_ST_IF, line, 0, 0, condLength)) return rc;  // fits: checked above

  // The assignment runs from the name to the ',' or ')' that ends the default.
  st.pos = nameStart;
  if (int rc = ZIAParsedRecord(st, ZIA_ST_SILENT, line, true, true)) return rc;
  return ZIACommitRecord(st, ZIA_ST_END, line, 0, 0, 0);
}

// "(a, b = 2, varargin)": the input list, position past its opening bracket.
int InputList(ZIAStmtState& st, int16_t* flags, int64_t line) {
  const int64_t namesAt = st.names ? (reinterpret_cast<ZIAUnit*>(st.names) - st.code) : 0;
  Blanks(st);
  if (At(st) == ')') {
    ++st.pos;
    return ZIA_OK;
  }
  bool sawVarargin = false, sawNamedargin = false;
  for (;;) {
    if (Blanks(st)) return ZIA_ERR_BAD_FUN_HEADER;
    const int64_t nameStart = st.pos;
    int64_t slot = -1;
    int special = ZIA_NAME_PLAIN;
    if (int rc = ParseVar(st.text, st.length, &st.pos, st.names, &st.nNames, st.namesCap, false, true, &slot,
                          &special, st.ctx, &st.nameIndex))
      return rc == ZIA_ERR_BAD_VAR_NAME ? ZIA_ERR_BAD_FUN_HEADER : rc;
    const int64_t nameEnd = st.pos;
    if (special == ZIA_NAME_VARARGOUT) return ZIA_ERR_MISPLACED_VARARGOUT;
    if (sawNamedargin) return ZIA_ERR_MISPLACED_NAMEDARGIN;
    if (sawVarargin && special != ZIA_NAME_NAMEDARGIN) return ZIA_ERR_MISPLACED_VARARGIN;
    if (special == ZIA_NAME_VARARGIN) {
      *flags |= ZIA_CODE_VARARGIN;
      sawVarargin = true;
    } else if (special == ZIA_NAME_NAMEDARGIN) {
      *flags |= ZIA_CODE_NAMEDARGIN;
      sawNamedargin = true;
    }
    if (ZIA_CODE_HEADER_UNITS + st.nargin + 1 > namesAt) return ZIA_ERR_CODE_OVERFLOW;
    st.code[ZIA_CODE_HEADER_UNITS + st.nargin++] = static_cast<ZIAUnit>(slot);
    if (Blanks(st)) return ZIA_ERR_BAD_FUN_HEADER;
    if (At(st) == '=' && slot >= 0) {
      if (int rc = DefaultValue(st, nameStart, nameEnd, line)) return rc;
      if (Blanks(st)) return ZIA_ERR_BAD_FUN_HEADER;
    }
    if (At(st) == ',') {
      ++st.pos;
      continue;
    }
    if (At(st) != ')') return ZIA_ERR_BAD_FUN_HEADER;
    ++st.pos;
    break;
  }
  for (int64_t i = 0; i < st.nargin; ++i) {
    const int16_t s = static_cast<int16_t>(st.code[ZIA_CODE_HEADER_UNITS + i]);
    if (s < 0) continue;
    for (int64_t j = 0; j < i; ++j) {
      if (static_cast<int16_t>(st.code[ZIA_CODE_HEADER_UNITS + j]) == s) return ZIA_ERR_REUSED_VAR_NAME;
    }
  }
  return ZIA_OK;
}

int Header(ZIAStmtState& st) {
  const int64_t line = st.line;
  int16_t flags = 0;
  int64_t nargout = 0;
  for (int w = 0; w < 4; ++w) st.code[w] = 0;
  if (BlanksToStatementEnd(st)) return ZIA_ERR_MISSING_FUN_NAME;

  bool inputsMayFollow = true;
  const unsigned char c = At(st);
  if (c == '[' || c == '(') {
    if (int rc = OutputList(st, &flags)) return rc;
    nargout = st.nNames;
    if (Blanks(st) || At(st) != '=') return ZIA_ERR_BAD_FUN_HEADER;
    ++st.pos;
    if (Blanks(st) || !StartsName(At(st))) return ZIA_ERR_BAD_FUN_HEADER;
    PassFunctionName(st);
  } else if (StartsName(c)) {
    int special = ZIA_NAME_PLAIN;
    if (int rc = ParseVar(st.text, st.length, &st.pos, st.names, &st.nNames, st.namesCap, true, false, nullptr,
                          &special, st.ctx, &st.nameIndex))
      return rc;
    if (BlanksToStatementEnd(st)) {
      st.nNames = 0;  // it was the function's name
      inputsMayFollow = false;
    } else if (At(st) == ':' && st.pos + 1 < st.length && st.text[st.pos + 1] == ':') {
      st.nNames = 0;
      st.pos += 2;
      PassIdentifier(st);
    } else if (At(st) == '=') {
      if (special == ZIA_NAME_VARARGIN) return ZIA_ERR_MISPLACED_VARARGIN;
      if (special == ZIA_NAME_NAMEDARGIN) return ZIA_ERR_MISPLACED_NAMEDARGIN;
      if (special == ZIA_NAME_VARARGOUT) flags |= ZIA_CODE_VARARGOUT;
      nargout = 1;
      ++st.pos;
      if (Blanks(st) || !StartsName(At(st))) return ZIA_ERR_BAD_FUN_HEADER;
      PassFunctionName(st);
    } else {
      st.nNames = 0;
    }
  } else {
    inputsMayFollow = false;  // no name, no inputs, no outputs
  }

  if (inputsMayFollow && !BlanksToStatementEnd(st)) {
    if (At(st) != '(') return ZIA_ERR_BAD_FUN_HEADER;
    ++st.pos;
    if (int rc = InputList(st, &flags, line)) return rc;
  }
  st.code[0] = flags;
  st.code[2] = static_cast<ZIAUnit>(st.nargin);
  st.code[3] = static_cast<ZIAUnit>(nargout);
  return ZIA_OK;
}

}  // namespace

int ZIACompileFunctionHeader(ZIAStmtState& st) {
  st.headerAwaited = false;
  const int rc = Header(st);
  return rc ? ZIAStmtError(st, rc) : ZIA_OK;
}
