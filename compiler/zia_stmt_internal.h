// Shared state and helpers of the statement compiler's units (driver and expression statements, function
// headers, command syntax, control flow). Not for use outside compiler/zia_stmt*.cpp.
#pragma once
#include <initializer_list>
#include "compiler/zia_normalize.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_context.h"

// Everything one ZIACompile call works on. Lives on the host stack for the duration of the call.
struct ZIAStmtState {
  ZIAContext* ctx;
  int64_t library;
  const char* text;
  int64_t length;
  int64_t pos;               // phase 1: byte position in the text
  int64_t line;              // phase 1: line counter
  int64_t mode;              // ZIACompileMode or function index
  int64_t fnIndex;           // the current function index at the start of the call (line markers, persistent)
  bool stopAtNext;
  bool skipDefinitions;
  bool deferred;
  bool functionMode;
  bool headerAwaited;        // function modes: no header read yet
  bool definition;           // the header is a constant definition
  bool exprMode;             // expression list or single expression (command and fragment modes)
  int64_t openBlocks;        // phase 1: blocks opened and not yet closed; an "end" at 0 ends a function
  // Code buffer (units).
  ZIAUnit* code;
  int64_t codeCap;
  int64_t codePos;
  // Variable-name table: the frame's (mode -1) or, in function modes, a part of the code buffer.
  char* names;
  int64_t nNames;
  int64_t namesCap;
  ZIANameIndex nameIndex;    // its buckets at the top of the record area
  // Header being built (function modes).
  int64_t nargin;
  // Records: words in the free data stack.
  int64_t* records;
  int64_t recUsed;           // words
  int64_t recCap;            // words
  // Open blocks: words in the free descriptor stack; the expression work stack follows them.
  int64_t* blocks;
  int64_t nBlocks;
  int64_t descFreeWords;
  int64_t errorLine;         // line reported on failure
};

// --- Records ------------------------------------------------------------------------------------------------
inline ZIAStatementRecord* ZIARecordAt(ZIAStmtState& st, int64_t word) {
  return reinterpret_cast<ZIAStatementRecord*>(st.records + word);
}
inline char* ZIARecordTargets(ZIAStatementRecord* r) {
  return reinterpret_cast<char*>(reinterpret_cast<int64_t*>(r) + ZIA_STATEMENT_RECORD_WORDS);
}
inline char* ZIARecordExpr(ZIAStatementRecord* r) {
  return ZIARecordTargets(r) + ZIAWordsToBytes(ZIABytesToWordsUp(r->targetLength));
}
inline int64_t ZIARecordWords(const ZIAStatementRecord* r) {
  return ZIA_STATEMENT_RECORD_WORDS + ZIABytesToWordsUp(r->targetLength) + ZIABytesToWordsUp(r->exprLength);
}
// Bytes free for the texts of a new record; negative when not even its fixed words fit.
inline int64_t ZIARecordTextRoom(const ZIAStmtState& st) {
  return ZIAWordsToBytes(st.recCap - st.recUsed - ZIA_STATEMENT_RECORD_WORDS);
}
// The record being written at the end of the area (its texts already in place) is completed and kept.
// 186 when it does not fit.
int ZIACommitRecord(ZIAStmtState& st, int64_t kind, int64_t line, int64_t targetCount, int64_t targetLength,
                    int64_t exprLength);
// A record of `kind` made by ParseExpr from the statement at st.pos (with targets when `targets`); a kind
// below 0 makes an expression statement, silent when a ';' ends it. With `stopAtParen` an unmatched ')' ends
// the text without error (default input values).
int ZIAParsedRecord(ZIAStmtState& st, int64_t kind, int64_t line, bool targets, bool stopAtParen = false);

// --- Phase 1 units ------------------------------------------------------------------------------------------
// "function" at the position (past the keyword): the header of a function mode.
int ZIACompileFunctionHeader(ZIAStmtState& st);
// True when the statement at the position (a name first) is command syntax.
bool ZIAIsCommandSyntax(const ZIAStmtState& st);
// Rewrites the command-syntax statement at the position into a call record.
int ZIACommandSyntaxRecord(ZIAStmtState& st, int64_t line);

// --- Phase 2 units ------------------------------------------------------------------------------------------
// Code for one control-flow record (kinds 3 to 23 except 0 and 1).
int ZIACompileControl(ZIAStmtState& st, ZIAStatementRecord* r);
// After the last record: 198 for a block still open.
int ZIACheckBlocksClosed(ZIAStmtState& st);

// Compiles text[0, end) as an expression for `nargout` values.
int ZIAStmtExpr(ZIAStmtState& st, const char* text, int64_t* pos, int64_t end, int64_t nargout, int flags,
                int64_t* produced, int64_t* targetPos);

// Appends units; 6 when they do not all fit (nothing written then).
inline int ZIAStmtEmit(ZIAStmtState& st, std::initializer_list<int64_t> units) {
  if (st.codePos + int64_t(units.size()) > st.codeCap) return ZIA_ERR_CODE_OVERFLOW;
  for (int64_t u : units) st.code[st.codePos++] = static_cast<ZIAUnit>(u);
  return ZIA_OK;
}

// A code buffer inside the code area ends below the lowest key: keys interned while compiling take their
// room from the top of the same free space.
void ZIAStmtClampToKeys(ZIAStmtState& st);

// Stores the table message of a code raised by the statement compiler and gives the code.
int ZIAStmtError(ZIAStmtState& st, int code);

// Compile events told to the listener: 'c' an assignment ("$set", "$setShow" when displayed; a the line, b
// the target count), 'V' a loop variable (its name; b its slot), ':' a loop form ("for-range",
// "for-array") or a jump ("break", "continue"), a the line. A listener's nonzero result fails the
// compilation with that code. No call at all while no listener is installed.
inline int ZIAStmtListen(ZIAStmtState& st, int64_t event, int64_t a, int64_t b, const char* text,
                         int64_t length) {
  if (!st.ctx->compileListener.fn) return ZIA_OK;
  const int code = ZIA_CallCompileHook(st.ctx, event, a, b, text, length);
  return code ? ZIAStmtError(st, code) : ZIA_OK;
}
