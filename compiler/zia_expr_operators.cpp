// Expression compiler: operator matching, precedence, ranges, the conditional and short-circuit operators,
// and CompileOp, where an operator application becomes a call of a user function, an extension row or a
// built-in of the operator's function name.
#include "compiler/zia_expr_internal.h"
#include "engine/zia_instr.h"
#include "engine/zia_operators.h"
#include "engine/zia_registry.h"

namespace {

constexpr int64_t kColonRow = 2;
constexpr int64_t kConditionalRow = 3;
constexpr int64_t kOrElseRow = 4;

int64_t SymbolLength(const ZIAOperator& o) { return int64_t(strnlen(o.symbol, ZIA_OPERATOR_SYMBOL_BYTES)); }

bool SymbolAt(const ZIAExprState& st, const ZIAOperator& o) {
  const int64_t n = SymbolLength(o);
  return n > 0 && st.pos + n <= st.end && std::memcmp(st.text + st.pos, o.symbol, size_t(n)) == 0;
}

int UnrecognizedToken(ZIAExprState& st) {
  return ZIAExprError(st.ctx, ZIA_ERR_UNRECOGNIZED_TOKEN, static_cast<unsigned char>(st.text[st.pos]), nullptr, 0);
}

bool IsOpenConditional(const ZIAExprItem* e) {
  return e && e->kind == ZIA_EK_JUMP && e->prec == ZIA_PREC_CONDITIONAL && e->count == 0;
}
bool IsClosedConditional(const ZIAExprItem* e) {
  return e && e->kind == ZIA_EK_JUMP && e->prec == ZIA_PREC_CONDITIONAL && e->count != 0;
}

}  // namespace

bool ZIAExprRowAdmitsInputs(const ZIAXFnStruct& row, int64_t n) {
  return n >= row.flags[0] && (row.flags[1] > ZIA_XF_ANY_OUTPUTS || n <= row.flags[1]);
}
bool ZIAExprRowAdmitsOutputs(const ZIAXFnStruct& row, int64_t n) {
  return n >= row.flags[2] && (row.flags[3] > ZIA_XF_ANY_OUTPUTS || n <= row.flags[3]);
}

int CompileOp(ZIAContext* ctx, int64_t library, ZIAUnit* code, int64_t codeCap, int64_t* codePos, int64_t opRow,
              int64_t nIn) {
  if (codeCap - *codePos < 5) return ZIA_ERR_CODE_OVERFLOW;
  const ZIAOperator& o = op[opRow];
  char fnName[ZIA_OPERATOR_FN_BYTES + 1] = {};
  std::memcpy(fnName, o.fnName, ZIA_OPERATOR_FN_BYTES);
  const int64_t fnLength = int64_t(std::strlen(fnName));
  ZIAUnit* p = code + *codePos;

  // A user function of the operator's name overloads it for every operand type.
  int64_t key = 0;
  if (ZIACompilerFindUserFunction(ctx, library, fnName, fnLength, false, &key) >= 0) {
    p[0] = ZIA_OP_callByName;
    p[1] = static_cast<ZIAUnit>(key);
    p[2] = static_cast<ZIAUnit>(nIn);
    p[3] = 1;
    *codePos += 4;
    return ZIA_OK;
  }
  // Then an extension function (not a method) of that name which takes nIn inputs and gives a value.
  int64_t m = 0, r = -1;
  while (const ZIAXFnStruct* row = ZIANextRowNamed(ctx, fnName, &m, &r)) {
    if (row->classId <= 0 && ZIAExprRowAdmitsInputs(*row, nIn) && row->flags[3] > 0) {
      p[0] = static_cast<ZIAUnit>(ZIA_OP_FIRST_EXTENSION + ZIAGlobalRowIndex(ctx, m, r));
      p[1] = static_cast<ZIAUnit>(nIn);
      p[2] = 1;
      *codePos += 3;
      return ZIA_OK;
    }
  }
  // Then the built-in.
  const int b = ZIAFindBuiltin(fnName, fnLength);
  if (b < 0) return ZIA_ERR_UNDEF_FUN;
  const ZIABuiltinEntry& f = ziabf[b];
  if (!ZIASpecAdmits(f.inSpec, nIn))
    return ZIAExprError(ctx, ZIA_ERR_INCORRECT_NARGIN, nIn, o.symbol, SymbolLength(o));
  if (!ZIASpecAdmits(f.outSpec, 1)) return ZIAExprError(ctx, ZIA_ERR_UNDEF_FUN, 1, o.symbol, SymbolLength(o));
  int64_t n = 0;
  p[n++] = static_cast<ZIAUnit>(f.opcode);
  if (ZIASpecIsVariable(f.inSpec)) p[n++] = static_cast<ZIAUnit>(nIn);
  if (ZIASpecIsVariable(f.outSpec)) p[n++] = 1;
  *codePos += n;
  return ZIA_OK;
}

int ZIAExprCompileOperatorEntry(ZIAExprState& st, const ZIAExprItem& e, int64_t limit) {
  switch (e.kind) {
    // count: the operands before the last (1, but the rows a vertcat of a bracket joins).
    case ZIA_EK_BINARY: return CompileOp(st.ctx, st.library, st.code, st.codeCap, &st.codePos, e.arg, e.count + 1);
    case ZIA_EK_PREFIX: return CompileOp(st.ctx, st.library, st.code, st.codeCap, &st.codePos, e.arg, 1);
    case ZIA_EK_RANGE: {
      const int64_t nParts = e.count ? 3 : 2;
      if ((st.flags & ZIA_EXPR_FOR_RANGE) && limit == 0) return ZIAExprEmit(st, {ZIA_OP_makeRange, nParts});
      return CompileOp(st.ctx, st.library, st.code, st.codeCap, &st.codePos, kColonRow, nParts);
    }
    case ZIA_EK_JUMP:
      if (e.prec == ZIA_PREC_CONDITIONAL && e.count == 0)
        return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGIN, 2, "?", 1);
      return ZIAExprPatchJump(st, e.arg);
    default: return ZIA_ERR_ILLEGAL;
  }
}

int ZIAExprPrefixOperator(ZIAExprState& st) {
  for (int64_t row = 0; op[row].kind != ZIA_OPERATOR_END; ++row) {
    if (op[row].kind != ZIA_OPERATOR_PREFIX || !SymbolAt(st, op[row])) continue;
    ZIAExprPush(st, op[row].precedence, ZIA_EK_PREFIX, row, 0);
    st.pos += SymbolLength(op[row]);
    st.expectOperand = true;
    return ZIA_OK;
  }
  return UnrecognizedToken(st);
}

int ZIAExprOperator(ZIAExprState& st) {
  for (int64_t row = 0; op[row].kind != ZIA_OPERATOR_END; ++row) {
    const ZIAOperator& o = op[row];
    if (o.kind == ZIA_OPERATOR_PREFIX || !SymbolAt(st, o)) continue;
    const int64_t symbolLength = SymbolLength(o);
    int rc;
    switch (o.kind) {
      case ZIA_OPERATOR_INFIX:
        // Equal precedence is flushed first: operators associate to the left.
        if ((rc = FlushCode(st, o.precedence))) return rc;
        ZIAExprPush(st, o.precedence, ZIA_EK_BINARY, row, 1);
        st.expectOperand = true;
        break;
      case ZIA_OPERATOR_POSTFIX:
        if ((rc = FlushCode(st, ZIA_PREC_POSTFIX))) return rc;
        if (st.codeCap - st.codePos < 2) return ZIA_ERR_CODE_OVERFLOW;
        if ((rc = CompileOp(st.ctx, st.library, st.code, st.codeCap, &st.codePos, row, 1))) return rc;
        break;
      default: {  // special: '?', '||', '&&'
        const bool conditional = row == kConditionalRow;
        if ((rc = FlushCode(st, conditional ? int64_t(ZIA_PREC_OR_ELSE) : int64_t(o.precedence)))) return rc;
        const int64_t jump = conditional ? ZIA_OP_jumpIfFalse : row == kOrElseRow ? ZIA_OP_orElse : ZIA_OP_andThen;
        if ((rc = ZIAExprEmit(st, {jump, 0}))) return rc;
        ZIAExprPush(st, o.precedence, ZIA_EK_JUMP, st.codePos - 1, conditional ? 0 : 1);
        st.expectOperand = true;
        break;
      }
    }
    st.pos += symbolLength;
    return ZIA_OK;
  }
  return UnrecognizedToken(st);
}

int ZIAExprColon(ZIAExprState& st) {
  int rc;
  if ((rc = FlushCode(st, ZIA_PREC_OR_ELSE))) return rc;
  ZIAExprItem* top = ZIAExprTop(st);
  if (IsClosedConditional(top)) {
    // An inner c2 ? a : b is complete; this ':' belongs to the conditional that encloses it. A conditional
    // that is followed by ':' at its own level ("c ? a : b : d") is refused: nothing below a non-conditional
    // entry is looked at.
    if ((rc = FlushCode(st, ZIA_PREC_CONDITIONAL))) return rc;
    top = ZIAExprTop(st);
    if (!IsOpenConditional(top)) return ZIA_ERR_UNEXPECTED_COLON;
  }
  if (IsOpenConditional(top)) {
    if ((rc = ZIAExprEmit(st, {ZIA_OP_jump, 0}))) return rc;
    if ((rc = ZIAExprPatchJump(st, top->arg))) return rc;  // the false branch starts after the jump
    top->arg = st.codePos - 1;
    top->count = 1;
  } else if (top && top->kind == ZIA_EK_RANGE && top->count == 0) {
    top->count = 1;  // a:b:c
  } else if (top && top->kind == ZIA_EK_RANGE) {
    // a:b:c:d is colon(colon(a, b, c), d).
    if ((rc = CompileOp(st.ctx, st.library, st.code, st.codeCap, &st.codePos, kColonRow, 3))) return rc;
    top->count = 0;
  } else {
    ZIAExprPush(st, ZIA_PREC_RANGE, ZIA_EK_RANGE, 0, 0);
  }
  ++st.pos;
  st.expectOperand = true;
  return ZIA_OK;
}
