// Statement compiler: the two phases, expression statements, the expression modes and completion.
#include "compiler/zia_stmt_internal.h"
#include <cstdio>
#include "compiler/zia_call.h"
#include "compiler/zia_entry.h"
#include "engine/zia_api_table.h"
#include "engine/zia_code_check.h"
#include "engine/zia_stream.h"
#include "compiler/zia_expr.h"
#include "compiler/zia_library.h"
#include "compiler/zia_introspect.h"
#include "compiler/zia_normalize.h"
#include "compiler/zia_optimize.h"
#include "compiler/zia_sandbox.h"
#include "compiler/zia_scan.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_fntable.h"
#include "engine/zia_instr.h"

int ZIAStmtError(ZIAStmtState& st, int code) {
  ZIA_SetErrorMessage(st.ctx, code, nullptr, 0, false);
  return code;
}

int ZIACommitRecord(ZIAStmtState& st, int64_t kind, int64_t line, int64_t targetCount, int64_t targetLength,
                    int64_t exprLength) {
  const ZIAStatementRecord head{kind, line, targetCount, targetLength, exprLength};
  if (st.recUsed + ZIARecordWords(&head) > st.recCap) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
  *ZIARecordAt(st, st.recUsed) = head;
  st.recUsed += ZIARecordWords(&head);
  return ZIA_OK;
}

int ZIAParsedRecord(ZIAStmtState& st, int64_t kind, int64_t line, bool targets, bool stopAtParen) {
  const int64_t room = ZIARecordTextRoom(st);
  if (room <= 0) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
  char* out = reinterpret_cast<char*>(st.records + st.recUsed + ZIA_STATEMENT_RECORD_WORDS);
  int64_t exprLen = 0, targetCount = 0, targetLen = 0;
  int rc = ParseExpr(st.ctx, st.text, st.length, &st.pos, out, room, &exprLen, targets ? &targetCount : nullptr,
                     targets ? &targetLen : nullptr, &st.line);
  // The normaliser's "output full" is the record area's.
  if (rc == ZIA_ERR_EXPR_TOO_LARGE) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
  if (rc && !(rc == ZIA_ERR_UNEXPECTED_RIGHT_PAR && stopAtParen)) return rc;
  if (kind < 0) kind = (st.pos < st.length && st.text[st.pos] == ';' && !st.definition) ? ZIA_ST_SILENT
                                                                                          : ZIA_ST_DISPLAYED;
  return ZIACommitRecord(st, kind, line, targetCount, targetLen, exprLen);
}

void ZIAStmtClampToKeys(ZIAStmtState& st) {
  ZIAUnit* area = ZIACodeArea(st.ctx);
  if (st.code < area || st.code >= area + st.ctx->codeSize) return;
  const int64_t limit = st.ctx->codeUsed + ZIACodeFreeUnits(st.ctx) - (st.code - area);
  if (st.codeCap > limit) st.codeCap = limit < st.codePos ? st.codePos : limit;
}

int ZIAStmtExpr(ZIAStmtState& st, const char* text, int64_t* pos, int64_t end, int64_t nargout, int flags,
                int64_t* produced, int64_t* targetPos) {
  ZIAStmtClampToKeys(st);
  const int64_t blockWords = st.nBlocks * ZIA_BLOCK_RECORD_WORDS;
  if (st.deferred) flags |= ZIA_EXPR_DEFERRED;
  return CompileExpr(st.ctx, st.library, text, pos, end, st.blocks + blockWords, st.descFreeWords - blockWords,
                     st.code, st.codeCap, &st.codePos, nargout, st.names, st.nNames, produced, targetPos, flags,
                     &st.nameIndex);
}

namespace {

bool IsStatementEnd(const ZIAStmtState& st, int skipped) {
  return skipped == ZIA_SKIPPED_STATEMENT_END || st.pos >= st.length;
}

// --- Phase 1 ----------------------------------------------------------------------------------------------------

// Passes `text` past a run of letters, digits and '_'.
int64_t IdentEnd(const char* text, int64_t length, int64_t p) {
  while (p < length && ZIAIsIdentChar(static_cast<unsigned char>(text[p]))) ++p;
  return p;
}

// True when the statement at p (past blanks) opens a block that an "end" or "until" closes; moves p past the
// keyword when it matches one of them.
bool OpensBlock(const char* t, int64_t n, int64_t* p) {
  static const char* const kOpeners[] = {"if", "switch", "while", "for", "parfor", "try", "spmd", "repeat"};
  for (const char* word : kOpeners)
    if (ZIAMatchKeyword(t, n, p, word)) return true;
  return false;
}

// "function" met while definitions are skipped: its header and every statement up to "endfunction", or up to
// the "end" that closes the definition itself.
// Skips a function header up to the ')' that closes its input list, where the body may begin on the same line;
// a header without an input list there is skipped as one expression.
void SkipHeader(ZIAStmtState& st) {
  const char* t = st.text;
  const int64_t n = st.length;
  int64_t p = st.pos, depth = 0, lines = 0;
  bool inputs = false;
  while (p < n && !ZIALineBreakLength(t, n, p)) {
    const char c = t[p];
    if (depth == 0 && (c == ';' || c == ',' || c == '%')) break;
    if (c == '"' || (c == '\'' && depth > 0)) {  // strings only in default values
      p = ZIASkipQuoted(t, n, p, &lines);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      inputs = inputs || (c == '(' && depth == 0);
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) break;
      if (--depth == 0 && inputs) {
        st.pos = p + 1;
        st.line += lines;
        return;
      }
    }
    ++p;
  }
  ZIASkipExpr(st.ctx, st.text, st.length, &st.pos, &st.line);
}

void SkipDefinition(ZIAStmtState& st) {
  SkipHeader(st);
  int64_t depth = 0;
  for (;;) {
    ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, true, &st.line);
    if (st.pos >= st.length) return;
    if (ZIAMatchKeyword(st.text, st.length, &st.pos, "endfunction")) return;
    if (ZIAMatchKeyword(st.text, st.length, &st.pos, "end") || ZIAMatchKeyword(st.text, st.length, &st.pos, "until")) {
      if (depth == 0) return;
      --depth;
    } else if (OpensBlock(st.text, st.length, &st.pos)) {
      ++depth;
    }
    // A stray closing bracket stops the skipper without moving it.
    if (!ZIASkipExpr(st.ctx, st.text, st.length, &st.pos, &st.line) && st.pos < st.length) ++st.pos;
  }
}

int DefineKeyword(ZIAStmtState& st, bool* stop) {
  if (st.skipDefinitions) {
    const int64_t room = ZIARecordTextRoom(st);
    if (room <= 0) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
    char* scratch = reinterpret_cast<char*>(st.records + st.recUsed + ZIA_STATEMENT_RECORD_WORDS);
    int64_t exprLen = 0, count = 0, targetLen = 0;
    const int rc = ParseExpr(st.ctx, st.text, st.length, &st.pos, scratch, room, &exprLen, &count, &targetLen,
                             &st.line);
    return rc == ZIA_ERR_EXPR_TOO_LARGE ? ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW) : rc;
  }
  if (!st.headerAwaited) {
    if (st.stopAtNext) {
      *stop = true;
      return ZIA_OK;
    }
    return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_CONST_DEF);
  }
  for (int w = 0; w < 4; ++w) st.code[w] = 0;
  st.code[0] = ZIA_CODE_DEFINITION;
  st.code[4] = static_cast<ZIAUnit>(st.line);
  ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, false, &st.line);
  const unsigned char c = st.pos < st.length ? static_cast<unsigned char>(st.text[st.pos]) : 0;
  if (!(ZIAIsLetter(c) || c == '_')) return ZIAStmtError(st, ZIA_ERR_BAD_DEFINITION);
  st.pos = IdentEnd(st.text, st.length, st.pos);
  ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, false, &st.line);
  if (st.pos >= st.length || st.text[st.pos] != '=') return ZIAStmtError(st, ZIA_ERR_BAD_DEFINITION);
  ++st.pos;
  st.headerAwaited = false;
  st.definition = true;
  return ZIA_OK;
}

int PragmaKeyword(ZIAStmtState& st) {
  const int skipped = ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, false, &st.line);
  // A bare pragma is passed like any other: it never ends the text.
  if (IsStatementEnd(st, skipped) || st.text[st.pos] == ';' || st.text[st.pos] == ',') return ZIA_OK;
  const unsigned char c = static_cast<unsigned char>(st.text[st.pos]);
  if (!(ZIAIsLetter(c) || c == '_'))
    return ZIASetFormattedErrorMessage(st.ctx, ZIA_ERR_UNRECOGNIZED_TOKEN, -1, 0, c, nullptr);
  if (ZIAMatchKeyword(st.text, st.length, &st.pos, "line")) {
    while (st.pos < st.length && (st.text[st.pos] == ' ' || st.text[st.pos] == '\t')) ++st.pos;
    if (st.pos < st.length && ZIAIsDigit(static_cast<unsigned char>(st.text[st.pos]))) {
      int64_t value = 0;
      while (st.pos < st.length && ZIAIsDigit(static_cast<unsigned char>(st.text[st.pos]))) {
        if (value < (int64_t(1) << 40)) value = value * 10 + (st.text[st.pos] - '0');
        ++st.pos;
      }
      st.line = value;
      st.errorLine = value;
    }
  }
  while (st.pos < st.length && st.text[st.pos] != ',' && st.text[st.pos] != ';' &&
         !ZIALineBreakLength(st.text, st.length, st.pos))
    ++st.pos;
  return ZIA_OK;
}

// "global" and "persistent": the names, separated by blanks, become the target text "a,b,...".
int SharedVariablesRecord(ZIAStmtState& st, int64_t kind, int64_t line) {
  if (kind == ZIA_ST_PERSISTENT) {
    if (!st.functionMode) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_PERSISTENT);
    if (!st.ctx->debuggingInfo) return ZIAStmtError(st, ZIA_ERR_NOT_SUPPORTED);
  }
  const int64_t room = ZIARecordTextRoom(st);
  if (room <= 0) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
  char* out = reinterpret_cast<char*>(st.records + st.recUsed + ZIA_STATEMENT_RECORD_WORDS);
  int64_t len = 0, count = 0;
  for (;;) {
    const int skipped = ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, false, &st.line);
    if (IsStatementEnd(st, skipped)) break;
    const unsigned char c = static_cast<unsigned char>(st.text[st.pos]);
    if (c == ';' || c == ',') {
      ++st.pos;
      break;
    }
    if (!(ZIAIsLetter(c) || c == '_'))
      return ZIASetFormattedErrorMessage(st.ctx, ZIA_ERR_UNRECOGNIZED_TOKEN, -1, 0, c, nullptr);
    const int64_t end = IdentEnd(st.text, st.length, st.pos);
    if (len + (end - st.pos) + 1 > room) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
    if (count > 0) out[len++] = ',';
    std::memcpy(out + len, st.text + st.pos, size_t(end - st.pos));
    len += end - st.pos;
    st.pos = end;
    ++count;
  }
  return ZIACommitRecord(st, kind, line, count, len, 0);
}

int CatchRecord(ZIAStmtState& st, int64_t line) {
  const int skipped = ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, false, &st.line);
  if (IsStatementEnd(st, skipped)) return ZIACommitRecord(st, ZIA_ST_CATCH, line, 0, 0, 0);
  if (st.text[st.pos] == ';' || st.text[st.pos] == ',') {
    ++st.pos;
    return ZIACommitRecord(st, ZIA_ST_CATCH, line, 0, 0, 0);
  }
  // The variable's text is stored where a record keeps its targets: both start right after the fixed words.
  const int64_t room = ZIARecordTextRoom(st);
  if (room <= 0) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
  char* out = reinterpret_cast<char*>(st.records + st.recUsed + ZIA_STATEMENT_RECORD_WORDS);
  int64_t exprLen = 0;
  const int rc = ParseExpr(st.ctx, st.text, st.length, &st.pos, out, room, &exprLen, nullptr, nullptr, &st.line);
  if (rc == ZIA_ERR_EXPR_TOO_LARGE) return ZIAStmtError(st, ZIA_ERR_COMPILE_OVERFLOW);
  if (rc) return rc;
  return ZIACommitRecord(st, ZIA_ST_CATCH, line, 1, exprLen, 0);
}

struct KeywordRow {
  const char* word;
  int64_t kind;
};
// Statements whose expression follows the keyword.
constexpr KeywordRow kExprKeywords[] = {
    {"if", ZIA_ST_IF},       {"elseif", ZIA_ST_ELSEIF}, {"switch", ZIA_ST_SWITCH},
    {"case", ZIA_ST_CASE},   {"while", ZIA_ST_WHILE},   {"until", ZIA_ST_UNTIL},
};
// Statements of the keyword alone; the first four may share their line with the next statement.
constexpr KeywordRow kBareKeywords[] = {
    {"else", ZIA_ST_ELSE},   {"otherwise", ZIA_ST_OTHERWISE}, {"repeat", ZIA_ST_REPEAT}, {"try", ZIA_ST_TRY},
    {"end", ZIA_ST_END},     {"break", ZIA_ST_BREAK},         {"continue", ZIA_ST_CONTINUE},
    {"spmd", ZIA_ST_SPMD},   {"return", ZIA_ST_RETURN},
};

// One statement at st.pos; `stop` ends phase 1 (the rest of the text belongs to other definitions).
int Statement(ZIAStmtState& st, int64_t line, bool* stop) {
  const char* t = st.text;
  const int64_t n = st.length;
  int64_t& p = st.pos;
  auto kw = [&](const char* word) { return ZIAMatchKeyword(t, n, &p, word); };

  if (kw("function")) {
    if (st.skipDefinitions) {
      SkipDefinition(st);
      return ZIA_OK;
    }
    if (st.headerAwaited) return ZIACompileFunctionHeader(st);
    if (st.stopAtNext) {
      *stop = true;
      return ZIA_OK;
    }
    return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_FUN_HEADER);
  }
  if (kw("endfunction")) {
    if (!st.functionMode) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_END_FUNCTION);
    const int skipped = ZIASkipBlanks(st.ctx, t, n, &p, true, true, &st.line);
    if (!IsStatementEnd(st, skipped)) return ZIAStmtError(st, ZIA_ERR_SYNTAX);
    *stop = true;
    return ZIA_OK;
  }
  if (kw("define")) return DefineKeyword(st, stop);
  if (kw("_pragma")) return PragmaKeyword(st);
  if (st.headerAwaited) return ZIAStmtError(st, ZIA_ERR_EXPECTED_FUN_HEADER);

  if (kw("use") || kw("useifexists")) {
    while (p < n && t[p] != ';' && !ZIALineBreakLength(t, n, p)) ++p;
    return ZIA_OK;
  }
  if (kw("include") || kw("includeifexists")) return ZIAStmtError(st, ZIA_ERR_INCLUDE_NOT_PERMITTED);
  if (kw("public") || kw("private") || kw("hideimplementation")) return ZIA_OK;

  for (const KeywordRow& row : kExprKeywords) {
    if (!kw(row.word)) continue;
    const int skipped = ZIASkipBlanks(st.ctx, t, n, &p, true, true, &st.line);
    if (IsStatementEnd(st, skipped)) return ZIAStmtError(st, ZIA_ERR_MISSING_EXPR);
    if (row.kind == ZIA_ST_IF || row.kind == ZIA_ST_SWITCH || row.kind == ZIA_ST_WHILE) ++st.openBlocks;
    if (row.kind == ZIA_ST_UNTIL) --st.openBlocks;
    return ZIAParsedRecord(st, row.kind, line, false);
  }
  for (const KeywordRow& row : kBareKeywords) {
    if (!kw(row.word)) continue;
    const int skipped = ZIASkipBlanks(st.ctx, t, n, &p, true, true, &st.line);
    const bool mayContinue = row.kind == ZIA_ST_ELSE || row.kind == ZIA_ST_OTHERWISE ||
                             row.kind == ZIA_ST_REPEAT || row.kind == ZIA_ST_TRY;
    if (!mayContinue && !IsStatementEnd(st, skipped)) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_EXPR);
    if (row.kind == ZIA_ST_END && st.openBlocks == 0 && st.functionMode && !st.definition) {
      // The "end" of a "function ... end" definition: the rest of the text belongs to other definitions.
      *stop = true;
      return ZIA_OK;
    }
    if (row.kind == ZIA_ST_END) --st.openBlocks;
    if (row.kind == ZIA_ST_REPEAT || row.kind == ZIA_ST_TRY || row.kind == ZIA_ST_SPMD) ++st.openBlocks;
    return ZIACommitRecord(st, row.kind, line, 0, 0, 0);
  }
  const bool isFor = kw("for");
  if (isFor || kw("parfor")) {
    ++st.openBlocks;
    const int64_t start = st.recUsed;
    if (int rc = ZIAParsedRecord(st, isFor ? ZIA_ST_FOR : ZIA_ST_PARFOR, line, true)) return rc;
    if (ZIARecordAt(st, start)->targetCount != 1)
      return ZIAStmtError(st, isFor ? ZIA_ERR_BAD_FOR_ASSIGNMENT : ZIA_ERR_BAD_PARFOR_ASSIGNMENT);
    return ZIA_OK;
  }
  if (kw("catch")) return CatchRecord(st, line);
  if (kw("global")) return SharedVariablesRecord(st, ZIA_ST_GLOBAL, line);
  if (kw("persistent")) return SharedVariablesRecord(st, ZIA_ST_PERSISTENT, line);

  const unsigned char c = static_cast<unsigned char>(t[p]);
  if ((ZIAIsLetter(c) || c == '_') && !st.definition && ZIAIsCommandSyntax(st))
    return ZIACommandSyntaxRecord(st, line);
  return ZIAParsedRecord(st, -1, line, true);
}

// Gives every variable named in a record's target text its slot, in order of first appearance.
int RegisterTargets(ZIAStmtState& st, ZIAStatementRecord* r) {
  const char* t = ZIARecordTargets(r);
  const int64_t end = r->targetLength;
  int64_t p = 0;
  if (p < end && (t[p] == '[' || t[p] == '(')) ++p;
  while (p < end) {
    // A target that does not start with a name is left to phase 2, which refuses it (221).
    int rc = ParseVar(t, end, &p, st.names, &st.nNames, st.namesCap, false, true, nullptr, nullptr, st.ctx,
                      &st.nameIndex);
    if (rc && rc != ZIA_ERR_BAD_VAR_NAME) return rc;
    // The rest of this target: indices, quoted strings and fields, up to the ',' before the next one.
    int64_t depth = 0;
    while (p < end) {
      const char c = t[p];
      if (c == '"' || (c == '\'' && !(p > 0 && ZIAQuoteIsTranspose(static_cast<unsigned char>(t[p - 1]))))) {
        p = ZIASkipQuoted(t, end, p, nullptr);
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
        ++p;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth == 0) {
          p = end;  // the bracket that closes the target list
          break;
        }
        --depth;
        ++p;
      } else if (c == ',' && depth == 0) {
        ++p;
        break;
      } else {
        ++p;
      }
    }
  }
  return ZIA_OK;
}

int Phase1(ZIAStmtState& st) {
  for (;;) {
    ZIASkipBlanks(st.ctx, st.text, st.length, &st.pos, true, true, &st.line);
    if (st.pos >= st.length) return ZIA_OK;
    st.errorLine = st.line;
    const int64_t line = st.line;
    const int64_t first = st.recUsed;
    bool stop = false;
    if (int rc = Statement(st, line, &stop)) return rc;
    if (stop) return ZIA_OK;
    // Expression modes without a table leave targets to their "unexpected statement" check.
    if (!st.names && st.exprMode) continue;
    for (int64_t w = first; w < st.recUsed;) {
      ZIAStatementRecord* r = ZIARecordAt(st, w);
      if (r->targetCount > 0) {
        if (int rc = RegisterTargets(st, r)) return rc;
      }
      w += ZIARecordWords(r);
    }
  }
}

// --- Phase 2: expression statements ---------------------------------------------------------------------------

bool AnsActive(const ZIAStmtState& st, bool ans) {
  return ans && st.names && st.nNames >= 1 && std::strncmp(st.names, "ans", ZIA_VAR_NAME_BYTES) == 0;
}

// True when code[from, to) is one constant push, nops aside: code that can neither fail nor act, and may go.
// Anything else may fail (an undefined variable, an operand of the wrong kind or size), and its error is an
// effect the program must see, whether or not the value is kept. A range may be too large to make.
bool CannotFail(const ZIAStmtState& st, int64_t from, int64_t to) {
  int64_t pushes = 0;
  for (int64_t p = from; p < to; p += ZIAGetInstrLength(st.code + p)) {
    const int64_t op = st.code[p];
    if (op == ZIA_OP_nop) continue;
    const bool constant =
        (op > ZIA_OP_nop && op <= ZIA_OP_pushKey && op != ZIA_OP_pushRange) || op == ZIA_OP_pushEmpty;
    if (!constant || ++pushes > 1) return false;
    // inf, nan, realmin, realmax, flintmax, eps, true and false count their arguments in their operand.
    const ZIAInstrDescr& d = instrDescr[op];
    if (d.operandKind == ZIA_OPK_WORDS && d.argCounts != ZIA_NOT_A_CALL && st.code[p + 1] != 0) return false;
  }
  return pushes == 1;
}

int ExpressionStatement(ZIAStmtState& st, ZIAStatementRecord* r, bool ansActive, int64_t optimization) {
  const bool displayed = r->statementKind == ZIA_ST_DISPLAYED;
  const int64_t nTargets = r->targetCount;
  if (nTargets >= INT16_MAX) return ZIAStmtError(st, ZIA_ERR_NESTED_BLOCKS_TOO_LARGE);  // a 16-bit output count
  int flags = (displayed || ansActive) ? ZIA_EXPR_OPTIONAL : 0;
  const char* expr = ZIARecordExpr(r);
  const int64_t exprStart = st.codePos;
  int64_t pos = 0, produced = -1, lastVar = -1;
  int rc = ZIAStmtExpr(st, expr, &pos, r->exprLength, nTargets, flags, &produced, &lastVar);
  if (rc == ZIA_ERR_INCORRECT_NARGOUT && produced >= 0 && produced < nTargets) produced = 0;
  else if (rc) return rc;

  if (produced == 0) return nTargets > 0 ? ZIAStmtError(st, ZIA_ERR_INCORRECT_NARGOUT) : ZIA_OK;
  if (nTargets == 0) {
    if (!displayed) {
      if (ansActive) return ZIAStmtEmit(st, {ZIA_OP_setVar, 0});
      if (optimization >= 4 && CannotFail(st, exprStart, st.codePos)) {
        st.codePos = exprStart;
        return ZIA_OK;
      }
      return ZIAStmtEmit(st, {ZIA_OP_drop});
    }
    if (lastVar >= 0 && lastVar == st.codePos - 2 && st.code[lastVar] == ZIA_OP_getVar)
      return ZIAStmtEmit(st, {ZIA_OP_displayTopAsVar, st.code[lastVar + 1]});
    if (ansActive) return ZIAStmtEmit(st, {ZIA_OP_setAnsDisplay, 0});
    return ZIAStmtEmit(st, {ZIA_OP_disp, 1});
  }

  // Assignment: the targets in their textual order, the first taking the value on top.
  const char* targets = ZIARecordTargets(r);
  const int64_t end = r->targetLength;
  int64_t p = 0;
  if (p < end && (targets[p] == '[' || targets[p] == '(')) ++p;
  while (p < end) {
    if (targets[p] == ']' || targets[p] == ')') break;
    if (targets[p] == '~') {
      ++p;
      if ((rc = ZIAStmtEmit(st, {ZIA_OP_drop}))) return rc;
    } else {
      int64_t at = -1;
      rc = ZIAStmtExpr(st, targets, &p, end, nTargets, ZIA_EXPR_TARGET, nullptr, &at);
      if (rc && rc != ZIA_ERR_UNEXPECTED_EXPR_END) return rc;
      if (at < 0) return ZIAStmtError(st, ZIA_ERR_BAD_ASGN_VAR);
      const ZIAUnit op = st.code[at];
      if (op == ZIA_OP_getVar) st.code[at] = ZIA_OP_setVar;
      else if (op != ZIA_OP_refVar && op != ZIA_OP_refVarForAssign) return ZIAStmtError(st, ZIA_ERR_BAD_ASGN_VAR);
      if (displayed && (rc = ZIAStmtEmit(st, {ZIA_OP_displayVar, st.code[at + 1]}))) return rc;
    }
    if (p < end && targets[p] == ',') ++p;
  }
  return ZIAStmtListen(st, 'c', r->statementLine, nTargets, displayed ? "$setShow" : "$set", -1);
}

int StatementMode(ZIAStmtState& st, bool ans) {
  const bool ansActive = AnsActive(st, ans);
  const int64_t optimization = st.ctx->optimizationLevel;
  for (int64_t w = 0; w < st.recUsed;) {
    ZIAStatementRecord* r = ZIARecordAt(st, w);
    w += ZIARecordWords(r);
    st.errorLine = r->statementLine;
    const int64_t kind = r->statementKind;
    const bool ownMarker = kind == ZIA_ST_ELSEIF || kind == ZIA_ST_CASE || kind == ZIA_ST_WHILE ||
                           kind == ZIA_ST_REPEAT;
    if (st.ctx->debuggingInfo && st.codeCap - st.codePos > 3 && !ownMarker) {
      if (int rc = ZIAStmtEmit(st, {ZIA_OP_lineMarker, st.fnIndex, r->statementLine})) return rc;
    }
    const int rc = (kind == ZIA_ST_SILENT || kind == ZIA_ST_DISPLAYED)
                       ? ExpressionStatement(st, r, ansActive, optimization)
                       : ZIACompileControl(st, r);
    if (rc) return rc;
  }
  if (int rc = ZIACheckBlocksClosed(st)) return rc;
  return ZIAStmtEmit(st, {st.functionMode ? ZIA_OP_returnFunction : ZIA_OP_endCode});
}

// Expression list, single expression and constant definition.
int ExpressionModes(ZIAStmtState& st, int64_t nargoutWanted, int64_t* nExpressions) {
  int rc;
  if (st.ctx->debuggingInfo &&
      (rc = ZIAStmtEmit(st, {ZIA_OP_lineMarker, st.definition ? st.mode : ZIA_FN_NONE, 0})))
    return rc;
  const bool list = nExpressions != nullptr && !st.definition;
  int64_t count = 0;
  for (int64_t w = 0; w < st.recUsed;) {
    ZIAStatementRecord* r = ZIARecordAt(st, w);
    w += ZIARecordWords(r);
    st.errorLine = r->statementLine;
    if (r->statementKind != ZIA_ST_DISPLAYED || r->targetCount != 0)
      return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_STATEMENT);
    const int64_t wanted = list ? 1 : (st.definition ? 1 : nargoutWanted);
    int64_t pos = 0, produced = -1;
    rc = ZIAStmtExpr(st, ZIARecordExpr(r), &pos, r->exprLength, wanted, 0, &produced, nullptr);
    if (rc == ZIA_ERR_INCORRECT_NARGOUT && produced >= 0 && produced < wanted)
      return ZIAStmtError(st, list ? ZIA_ERR_TOO_MANY_OUTPUTS : ZIA_ERR_TOO_FEW_ARGOUT);
    if (rc) return rc;
    ++count;
    if (list) {
      if (produced != 1) return ZIAStmtError(st, ZIA_ERR_TOO_MANY_OUTPUTS);
      continue;
    }
    if (produced > wanted && (rc = ZIAStmtEmit(st, {ZIA_OP_deal, produced, wanted}))) return rc;
    break;  // only the first expression is compiled
  }
  if (count == 0 && !list) return ZIAStmtError(st, ZIA_ERR_UNEXPECTED_STATEMENT);
  if (list) *nExpressions = count;
  return ZIAStmtEmit(st, {ZIA_OP_endCode});
}

// With ZIACheckEmittedCode: the finished code of `units` units passes the code check (command-line code, whose
// variables are the frame's, without its slot check), else 12 with the failed check on standard error. The
// check's scratch is the free descriptor stack, whose blocks the compiler no longer needs; without room for
// it the compilation is a stack overflow, which the host answers by growing the block and compiling again.
int CheckEmitted(ZIAContext* ctx, const ZIAUnit* code, int64_t units, int64_t mode) {
  const bool header = mode != ZIA_COMPILE_COMMAND;
  const ZIACodeHeader h = header ? ZIAReadCodeHeader(code) : ZIACodeHeader{};
  const int64_t entry = header ? ZIACodeEntryUnits(h) : 0;
  if (entry >= units) return ZIA_OK;
  const int64_t words = (ZIACodeCheckScratch(units - entry) + 1) / 2, room = ctx->descCapacity - ctx->descUsed;
  if (words > room) {
    ctx->shortfallBytes = ZIAShortfallBytes(words - room);
    return ZIA_ERR_STACK_OVERFLOW;
  }
  int32_t* scratch = reinterpret_cast<int32_t*>(ZIADescStack(ctx) + ctx->descUsed);
  const bool function = (mode >= 0 || mode == ZIA_COMPILE_INLINE) && !(h.flags & ZIA_CODE_DEFINITION);
  const ZIACodeSpan span{code, entry, units, header ? h.nLocals : -1, scratch,
                         function ? ZIA_CODE_FUNCTION : ZIA_CODE_COMMAND};
  const char* refusal = nullptr;
  int64_t at = -1;
  if (ZIACodeHolds(ctx, span, &refusal, instrEffect, &at)) return ZIA_OK;
  // The check, then the instructions from the entry with the one that failed marked.
  char line[160];
  int n = std::snprintf(line, sizeof line, "The compiled code fails its check: %s, at unit %lld:", refusal,
                        static_cast<long long>(at - entry));
  ZIA_Write(ctx, ZIA_FD_STDERR, line, n);
  for (int64_t p = entry; p < units; p += ZIAGetInstrLength(code + p)) {
    n = std::snprintf(line, sizeof line, "%s%d", p == at ? " *" : " ", int(int16_t(code[p])));
    ZIA_Write(ctx, ZIA_FD_STDERR, line, n);
    for (int64_t u = 1; u < ZIAGetInstrLength(code + p) && u < 4 && p + u < units; ++u) {
      n = std::snprintf(line, sizeof line, ",%d", int(int16_t(code[p + u])));
      ZIA_Write(ctx, ZIA_FD_STDERR, line, n);
    }
  }
  ZIA_Write(ctx, ZIA_FD_STDERR, "\n", 1);
  return ZIA_ERR_ILLEGAL;
}

// The failure's location: the context, and a current frame's line and function words.
int Fail(ZIAStmtState& st, int rc) {
  ZIAContext* ctx = st.ctx;
  ctx->errorFunction = st.fnIndex;
  ctx->errorLine = st.errorLine;
  if (ctx->currentFrame >= 0) {
    int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
    frame[ZIA_FR_LINE] = st.errorLine;
    frame[ZIA_FR_FUNCTION] = st.mode;
  }
  return rc;
}

int CompileFunctionEntry(ZIAContext* ctx, int64_t libraryIndex, const char* text, int64_t length,
                         bool stopAtNextDefinition, ZIAUnit* code, int64_t capacityUnits, int64_t* outCodeUnits,
                         int64_t fnIndex, int64_t firstLine) {
  ZIACompileOptions o;
  o.library = libraryIndex;
  o.mode = fnIndex;
  o.firstLine = firstLine;
  o.stopAtNextDefinition = stopAtNextDefinition;
  return ZIACompile(ctx, text, length, code, capacityUnits, outCodeUnits, o);
}

}  // namespace

void ZIAInstallStatementCompiler() {
  ZIASetFunctionCompiler(&CompileFunctionEntry);
  ZIAInstallCalls();
  static const ZIAApiBinding kApi[] = {
      {ZIA_API_EXEC_ANY_FUNCTION, reinterpret_cast<ZIAApiFn>(&ZIA_ExecAnyFunction)},
      {ZIA_API_COMPILE_LIST_OF_EXPRESSIONS, reinterpret_cast<ZIAApiFn>(&ZIA_CompileListOfExpressions)},
      {ZIA_API_CHECK_SIMPLE_EXPRESSIONS, reinterpret_cast<ZIAApiFn>(&ZIA_CheckSimpleExpressions)},
      {ZIA_API_REMOVE_COMPILED_EXPRESSION, reinterpret_cast<ZIAApiFn>(&ZIA_RemoveCompiledExpression)},
  };
  ZIA_BindApiFunctions(kApi);
  ZIAInstallSandbox();
  ZIAInstallIntrospection();
}

int ZIACompile(ZIAContext* ctx, const char* text, int64_t length, ZIAUnit* code, int64_t codeCapacity,
               int64_t* codeLength, const ZIACompileOptions& options) {
  const int64_t mode = options.mode, firstLine = options.firstLine, nargoutWanted = options.nargoutWanted;
  int64_t* const nVars = options.nVars;
  int64_t* const nExpressions = options.nExpressions;
  ZIAStmtState st{};
  st.ctx = ctx;
  st.library = options.library;
  st.text = text;
  st.length = length < 0 ? int64_t(std::strlen(text)) : length;
  st.line = firstLine;
  st.errorLine = firstLine;
  st.mode = mode;
  st.fnIndex = ctx->errorFunction;
  st.stopAtNext = options.stopAtNextDefinition;
  st.skipDefinitions = options.skipDefinitions;
  st.deferred = options.deferred;
  st.functionMode = mode >= 0 || mode == ZIA_COMPILE_INLINE;
  st.headerAwaited = st.functionMode;
  st.exprMode = mode == ZIA_COMPILE_FRAGMENT || (mode == ZIA_COMPILE_COMMAND && (nExpressions || nargoutWanted > 0));
  st.code = code;
  st.codeCap = codeCapacity;
  st.records = ZIADataStack(ctx) + ctx->dataUsed;
  st.recCap = ctx->dataCapacity - ctx->dataUsed;
  st.blocks = ZIADescStack(ctx) + ctx->descUsed;
  st.descFreeWords = ctx->descCapacity - ctx->descUsed;
  {
    // The name index takes its buckets from the top of the record area: at most an eighth of it, and no
    // more than a full table needs.
    int64_t roomBuckets = int64_t(1) << 16;  // twice the most names a table holds, a power of two
    while (roomBuckets > ZIAWordsToBytes(st.recCap / 8) / int64_t(sizeof(uint32_t))) roomBuckets /= 2;
    if (roomBuckets < 64) roomBuckets = 0;
    st.recCap -= ZIABytesToWordsUp(roomBuckets * int64_t(sizeof(uint32_t)));
    st.nameIndex = ZIANameIndex{reinterpret_cast<uint32_t*>(st.records + st.recCap), 0, roomBuckets, 0};
  }
  ctx->errorSymbol[0] = 0;
  *codeLength = 0;

  if (st.functionMode || mode == ZIA_COMPILE_FRAGMENT) {
    if (codeCapacity < ZIA_CODE_HEADER_UNITS + 1) return Fail(st, ZIAStmtError(st, ZIA_ERR_CODE_OVERFLOW));
    for (int64_t u = 0; u < ZIA_CODE_HEADER_UNITS; ++u) code[u] = 0;
    code[4] = static_cast<ZIAUnit>(firstLine);
  }
  if (st.functionMode) {
    // Names are collected high in the buffer, out of the way of the header and its input slots.
    const int64_t namesAt = codeCapacity / 17;
    st.names = reinterpret_cast<char*>(code + namesAt);
    st.namesCap = namesAt > ZIA_CODE_HEADER_UNITS ? namesAt - ZIA_CODE_HEADER_UNITS : 0;
  } else if (mode == ZIA_COMPILE_COMMAND) {
    st.names = options.names;
    st.nNames = nVars ? *nVars : 0;
    st.namesCap = options.varCapacity;
    ZIANameIndexSync(&st.nameIndex, st.names, st.nNames);
  }

  int rc = Phase1(st);
  // A function's names share the code room: a table that fills before the names' own limit asks for more
  // room, which a host gives by growing the block, rather than blaming a name.
  if (st.functionMode && st.namesCap < ZIA_MAX_VAR_NAMES && st.nNames >= st.namesCap &&
      (rc == ZIA_ERR_VAR_TABLE_OVERFLOW || (rc == ZIA_ERR_VAR_NOT_FOUND && st.namesCap < 1)))
    rc = ZIAStmtError(st, ZIA_ERR_CODE_OVERFLOW);
  if (rc) return Fail(st, rc);
  if (nVars && mode == ZIA_COMPILE_COMMAND) *nVars = st.nNames;

  if (st.functionMode) {
    if (st.headerAwaited) return Fail(st, ZIAStmtError(st, ZIA_ERR_EXPECTED_FUN_HEADER));
    char* table = reinterpret_cast<char*>(code + ZIA_CODE_HEADER_UNITS + st.nargin);
    std::memmove(table, st.names, size_t(st.nNames * ZIA_VAR_NAME_BYTES));
    st.names = table;
    code[1] = static_cast<ZIAUnit>(st.nNames);
    st.codePos = ZIA_CODE_HEADER_UNITS + st.nargin + ZIA_CODE_NAME_UNITS * st.nNames;
  } else if (mode == ZIA_COMPILE_FRAGMENT) {
    code[0] = ZIA_CODE_NO_NAMES;
    code[3] = static_cast<ZIAUnit>(nargoutWanted);
    st.codePos = ZIA_CODE_HEADER_UNITS;
  }

  rc = (st.exprMode || st.definition)
           ? ExpressionModes(st, nargoutWanted, mode == ZIA_COMPILE_COMMAND ? nExpressions : nullptr)
           : StatementMode(st, options.ans);
  if (rc) return Fail(st, rc);

  if (options.dropNames && mode != ZIA_COMPILE_COMMAND && !(code[0] & ZIA_CODE_NO_NAMES)) {
    const int64_t tableAt = ZIA_CODE_HEADER_UNITS + st.nargin;
    const int64_t tableUnits = ZIA_CODE_NAME_UNITS * st.nNames;
    std::memmove(code + tableAt, code + tableAt + tableUnits,
                 size_t(ZIAUnitsToBytes(st.codePos - tableAt - tableUnits)));
    st.codePos -= tableUnits;
    code[0] = static_cast<ZIAUnit>(code[0] | ZIA_CODE_NO_NAMES);
  }
  if (ctx->optimizationLevel >= 2) {
    const int64_t first = mode == ZIA_COMPILE_COMMAND ? 0 : ZIACodeEntryUnits(ZIAReadCodeHeader(code));
    OptimizeJumps(code + first, st.codePos - first, ctx->optimizationLevel >= 3);
  }
  if (ZIACheckEmittedCode && (rc = CheckEmitted(ctx, code, st.codePos, mode))) return Fail(st, rc);
  *codeLength = st.codePos;
  ctx->errorFunction = ZIA_FN_NONE;
  ctx->errorLine = 0;
  return ZIA_OK;
}
