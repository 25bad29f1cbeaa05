// Shared state and helpers of the expression compiler's units (operands, operators, calls and indexing,
// literals). Not for use outside compiler/zia_expr*.cpp.
#pragma once
#include <initializer_list>
#include "compiler/zia_expr.h"
#include "engine/zia_context.h"

// Everything one CompileExpr call works on. Lives on the host stack for the duration of the call.
struct ZIAExprState {
  ZIAContext* ctx;
  int64_t library;
  const char* text;
  int64_t pos;
  int64_t end;
  ZIAExprItem* items;  // the caller's work stack
  int64_t top;         // entries in use
  int64_t capWords;
  ZIAUnit* code;
  int64_t codeCap;
  int64_t codePos;
  int64_t nargout;
  const char* names;
  int64_t nNames;
  const ZIANameIndex* nameIndex;  // may be null
  int flags;
  int64_t exprStart;     // code position where this expression starts
  int64_t produced;      // values given by the last call or index closed in final position (else 1)
  int64_t targetPos;     // see CompileExpr; -1 none
  bool expectOperand;
};

inline ZIAExprItem* ZIAExprTop(ZIAExprState& st) { return st.top > 0 ? &st.items[st.top - 1] : nullptr; }
inline int64_t ZIAExprTopKind(ZIAExprState& st) { return st.top > 0 ? st.items[st.top - 1].kind : -1; }

// Room for n more entries (the caller checks before pushing).
inline bool ZIAExprHasRoom(const ZIAExprState& st, int64_t nEntries) {
  return (st.top + nEntries) * ZIA_EXPR_ITEM_WORDS < st.capWords;
}
inline ZIAExprItem& ZIAExprPush(ZIAExprState& st, int64_t prec, int64_t kind, int64_t arg, int64_t count) {
  ZIAExprItem& e = st.items[st.top++];
  e = ZIAExprItem{prec, kind, -1, arg, 0, count, 0};
  return e;
}

inline unsigned char ZIAExprAt(const ZIAExprState& st, int64_t p) {
  return p < st.end ? static_cast<unsigned char>(st.text[p]) : 0;
}

// Appends units to the code buffer; 6 when they do not all fit (nothing written then).
inline int ZIAExprEmit(ZIAExprState& st, std::initializer_list<int64_t> units) {
  if (st.codePos + int64_t(units.size()) > st.codeCap) return ZIA_ERR_CODE_OVERFLOW;
  for (int64_t u : units) st.code[st.codePos++] = static_cast<ZIAUnit>(u);
  return ZIA_OK;
}

// Sets the jump operand at operandPos to land at the current code position. 189 when the distance does not
// fit a signed 16-bit unit.
int ZIAExprPatchJump(ZIAExprState& st, int64_t operandPos);

// Stores a formatted message for `code` (count n, name[0, nameLength)) and gives the code. The name is copied
// first: it may lie in the free data stack, which the formatter uses as scratch.
int ZIAExprError(ZIAContext* ctx, int code, int64_t n, const char* name, int64_t nameLength);

// Emits code for the top entries down to the precedence limit.
int FlushCode(ZIAExprState& st, int64_t limit);

// --- Operands (zia_expr_operands.cpp) -----------------------------------------------------------------
// A name where an operand is expected.
int ZIAExprName(ZIAExprState& st);
// '@' where an operand is expected: function reference, anonymous function or inline data.
int ZIAExprAtSign(ZIAExprState& st);
// Replaces the code of the anonymous function entry `e` (its body, from e.aux) by code that builds it as an
// inline function at run time. firstFlushed: no other entry was flushed before it in this flush.
int ZIAExprAnonFunction(ZIAExprState& st, const ZIAExprItem& e, bool firstFlushed);
// -2 when name[0, ...) is an argument of an enclosing anonymous function, else -1.
int64_t FindVariableInAnonFunArgs(const ZIAExprItem* items, int64_t top, const char* text, const char* name,
                                  int64_t available, int64_t* nameLength, bool searchAll);

// --- Operators (zia_expr_operators.cpp) -------------------------------------------------------------------
// Prefix operator where an operand is expected; 180 when none matches.
int ZIAExprPrefixOperator(ZIAExprState& st);
// Infix, postfix or special operator after an operand; 180 when none matches.
int ZIAExprOperator(ZIAExprState& st);
// ':' after an operand: a range or the ':' of a conditional.
int ZIAExprColon(ZIAExprState& st);
// Compiles the top entry (a binary, prefix, range or jump entry) and pops it.
int ZIAExprCompileOperatorEntry(ZIAExprState& st, const ZIAExprItem& e, int64_t limit);

// --- Calls and indexing (zia_expr_calls.cpp) --------------------------------------------------------------
int ZIAExprCloseParen(ZIAExprState& st);
int ZIAExprCloseBrace(ZIAExprState& st);
int ZIAExprOpenParen(ZIAExprState& st);
int ZIAExprOpenBrace(ZIAExprState& st);
int ZIAExprField(ZIAExprState& st);
// Converts the call entry at `index` into a free-list call (kind 22); other kinds are left alone.
int ReplaceCallWithCallExpandFreeList(ZIAContext* ctx, ZIAExprItem* items, int64_t index);

// Output counts. The callee's range of outputs: minOut, maxOut (-1 unbounded); `known` false for user
// functions, parenthesised indices and free-list calls, whose range is not known at compile time.
struct ZIAExprOutputs {
  int64_t requested;  // the output-count operand
  int64_t produced;
};
ZIAExprOutputs ZIAExprOutputCount(const ZIAExprState& st, bool finalPosition, bool known, int64_t minOut,
                                  int64_t maxOut);

// Whether an extension row admits n inputs or outputs (a maximum above 63 means any number).
bool ZIAExprRowAdmitsInputs(const struct ZIAXFnStruct& row, int64_t n);
bool ZIAExprRowAdmitsOutputs(const struct ZIAXFnStruct& row, int64_t n);
// A direct call is bound to the first row of its name; when that row does not take the call, the first plain
// row of the same name, in lookup order, that takes nIn inputs and nOut outputs (-1: not said) and, with
// `named`, named arguments. The global row index, or -1 when no row takes it.
int64_t ZIAExprFittingRow(ZIAContext* ctx, int64_t globalRow, int64_t nIn, int64_t nOut, bool named);
