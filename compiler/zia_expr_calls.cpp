// Expression compiler: calls, indexing, access chains, free-list calls and output counts.
#include "compiler/zia_expr_internal.h"
#include "compiler/zia_scan.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_registry.h"

ZIAExprOutputs ZIAExprOutputCount(const ZIAExprState& st, bool finalPosition, bool known, int64_t minOut,
                                  int64_t maxOut) {
  if (!finalPosition) return {1, 1};
  const bool optional = (st.flags & ZIA_EXPR_OPTIONAL) != 0;
  int64_t r;
  if (st.nargout >= 1) r = st.nargout;
  else if (!known) r = optional ? -1 : 0;
  else if (minOut >= 1) r = 1;
  else r = (optional && maxOut != 0) ? -1 : 0;  // maxOut -1: unbounded
  return {r, r == -1 ? 1 : r};
}

int ReplaceCallWithCallExpandFreeList(ZIAContext* ctx, ZIAExprItem* items, int64_t index) {
  ZIAExprItem& e = items[index];
  const char* name = nullptr;
  int64_t length = 0;
  switch (e.kind) {
    case ZIA_EK_BUILTIN_CALL: {
      // The name messages use for the opcode: its first row.
      int b = 0;
      while (ziabf[b].opcode != ziabf[e.arg].opcode) ++b;
      name = ziabf[b].name;
      length = int64_t(strnlen(name, ZIA_BUILTIN_NAME_BYTES));
      break;
    }
    case ZIA_EK_EXT_CALL:
    case ZIA_EK_EXT_CALL_NAMED: {
      const ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(ctx, e.arg);
      if (!row) return ZIA_ERR_UNDEF_FUN;
      name = row->name;
      length = int64_t(strnlen(name, sizeof row->name));
      break;
    }
    case ZIA_EK_USER_CALL: e.kind = ZIA_EK_FREE_LIST_CALL; return ZIA_OK;
    default: return ZIA_OK;
  }
  int64_t key = 0;
  if (int rc = ZIA_AddKey(ctx, name, length, ZIA_NAME_MAX, &key)) return rc;
  e.kind = ZIA_EK_FREE_LIST_CALL;
  e.arg = key;
  return ZIA_OK;
}

namespace {

// The call entry directly below the value just completed: below the access chain when the value is one.
int ExpandCallBelowValue(ZIAExprState& st) {
  int64_t i = st.top - 1;
  const int64_t kind = ZIAExprTopKind(st);
  if (kind == ZIA_EK_CHAIN || kind == ZIA_EK_TARGET_CHAIN) --i;
  return i >= 0 ? ReplaceCallWithCallExpandFreeList(st.ctx, st.items, i) : ZIA_OK;
}

// Interns the field name at p (a letter or '_'); *fieldEnd gets the position after it.
int FieldKey(ZIAExprState& st, int64_t p, int64_t* key, int64_t* fieldEnd) {
  int64_t q = p;
  while (q < st.end && ZIAIsIdentChar(static_cast<unsigned char>(st.text[q]))) ++q;
  if (q - p > ZIA_NAME_MAX) return ZIAExprError(st.ctx, ZIA_ERR_NAME_TOO_LONG, q - p, st.text + p, q - p);
  *fieldEnd = q;
  return ZIA_AddKey(st.ctx, st.text + p, q - p, ZIA_NAME_MAX, key);
}

// Leaves the state after an operand, past the closing bracket at st.pos.
void Closed(ZIAExprState& st) {
  ++st.pos;
  st.expectOperand = false;
}

// Records the values of a call closing in final position.
void Produced(ZIAExprState& st, bool finalPosition, const ZIAExprOutputs& outs) {
  if (finalPosition) st.produced = outs.produced;
}

int CloseBuiltinCall(ZIAExprState& st, const ZIAExprItem& e, bool finalPosition) {
  const ZIABuiltinEntry& f = ziabf[e.arg];
  const int64_t nameLength = int64_t(strnlen(f.name, ZIA_BUILTIN_NAME_BYTES));
  const int64_t nIn = e.count + 1;
  // With the second optimisation option a statement that is only an assert call compiles to nothing.
  if (st.ctx->secondOptimization && finalPosition && f.opcode == ZIA_OP_assert) {
    st.codePos = st.exprStart;
    st.produced = 0;
    --st.top;
    Closed(st);
    return ZIA_OK;
  }
  if (f.opcode == ZIA_OP_isdefined) {
    // Its argument must be a lone variable, already compiled as the isdefined instruction.
    if (e.count != 0 || e.aux != st.codePos) return ZIA_ERR_BAD_ISDEF_ARG;
    --st.top;
    if (finalPosition) st.produced = 1;
    Closed(st);
    return ZIA_OK;
  }
  if (!ZIASpecAdmits(f.inSpec, nIn)) return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGIN, nIn, f.name, nameLength);
  const int64_t maxOut = ZIASpecIsUnbounded(f.outSpec) ? -1 : ZIASpecMax(f.outSpec);
  const ZIAExprOutputs outs = ZIAExprOutputCount(st, finalPosition, true, ZIASpecMin(f.outSpec), maxOut);
  const int64_t nOut = outs.requested == -1 ? 1 : outs.requested;
  if (!ZIASpecAdmits(f.outSpec, nOut)) return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGOUT, nOut, f.name, nameLength);
  int rc = ZIAExprEmit(st, {f.opcode});
  if (!rc && ZIASpecIsVariable(f.inSpec)) rc = ZIAExprEmit(st, {nIn});
  if (!rc && ZIASpecIsVariable(f.outSpec)) rc = ZIAExprEmit(st, {outs.requested});
  if (rc) return rc;
  --st.top;
  Produced(st, finalPosition, outs);
  Closed(st);
  return ZIA_OK;
}

int CloseExtCall(ZIAExprState& st, const ZIAExprItem& e, bool finalPosition) {
  int64_t globalRow = e.arg;
  const ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(st.ctx, globalRow);
  if (!row) return ZIA_ERR_UNDEF_FUN;
  const int64_t nIn = e.count + 1;
  const auto countsFor = [&](const ZIAXFnStruct& r) {
    const int64_t maxOut = r.flags[3] > ZIA_XF_ANY_OUTPUTS ? -1 : r.flags[3];
    return ZIAExprOutputCount(st, finalPosition, true, r.flags[2], maxOut);
  };
  ZIAExprOutputs outs = countsFor(*row);
  bool inputsFit = ZIAExprRowAdmitsInputs(*row, nIn);
  bool fits = inputsFit && (outs.requested == -1 || ZIAExprRowAdmitsOutputs(*row, outs.requested));
  if (!fits && row->name[0] != '+') {
    // A later row of the name may take the call (an engine row behind a runtime row with narrower counts).
    const bool named = e.kind == ZIA_EK_EXT_CALL_NAMED;
    const int64_t other = ZIAExprFittingRow(st.ctx, globalRow, nIn, outs.requested, named);
    const ZIAXFnStruct* alt = other >= 0 ? ZIA_GetExtensionFunctionInd(st.ctx, other) : nullptr;
    if (alt) {
      const ZIAExprOutputs altOuts = countsFor(*alt);
      if (altOuts.requested == -1 || ZIAExprRowAdmitsOutputs(*alt, altOuts.requested)) {
        globalRow = other;
        row = alt;
        outs = altOuts;
        inputsFit = fits = true;
      }
    }
  }
  int rc;
  if (fits) {
    rc = ZIAExprEmit(st, {ZIA_OP_FIRST_EXTENSION + globalRow, nIn, outs.requested});
  } else {
    // The row does not take this call: a user function or method of the same name may.
    const int64_t nameLength = int64_t(strnlen(row->name, sizeof row->name));
    int64_t key = 0;
    if (st.flags & ZIA_EXPR_DEFERRED) {
      if ((rc = ZIA_AddKey(st.ctx, row->name, nameLength, ZIA_NAME_MAX, &key))) return rc;
    } else if (ZIACompilerFindUserFunction(st.ctx, st.library, row->name, nameLength, true, &key) < 0) {
      return inputsFit ? ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGOUT, outs.requested, row->name, nameLength)
                       : ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGIN, nIn, row->name, nameLength);
    }
    rc = ZIAExprEmit(st, {ZIA_OP_callByName, key, nIn, outs.requested});
  }
  if (rc) return rc;
  --st.top;
  Produced(st, finalPosition, outs);
  Closed(st);
  return ZIA_OK;
}

}  // namespace

int64_t ZIAExprFittingRow(ZIAContext* ctx, int64_t globalRow, int64_t nIn, int64_t nOut, bool named) {
  const ZIAXFnStruct* first = ZIA_GetExtensionFunctionInd(ctx, globalRow);
  if (!first) return -1;
  char name[sizeof first->name + 1] = {};
  std::memcpy(name, first->name, sizeof first->name);
  int64_t m = 0, r = -1;
  while (const ZIAXFnStruct* row = ZIANextRowNamed(ctx, name, &m, &r)) {
    if (row->classId > 0 || !ZIAExprRowAdmitsInputs(*row, nIn)) continue;
    if (nOut >= 0 && !ZIAExprRowAdmitsOutputs(*row, nOut)) continue;
    if (named && row->flags[1] != ZIA_XF_ANY_INPUTS_NAMED) continue;
    return ZIAGlobalRowIndex(ctx, m, r);
  }
  return -1;
}

namespace {

int CloseFreeListCall(ZIAExprState& st, const ZIAExprItem& e, bool finalPosition) {
  const char* name = nullptr;
  int64_t length = 0;
  int rc = ZIA_GetKeyName(st.ctx, e.arg, &name, &length);
  if (rc) return rc;
  // The function's name is the last argument; feval's first argument already is the function.
  if (length == 5 && std::memcmp(name, "feval", 5) == 0)
    rc = ZIAExprEmit(st, {ZIA_OP_pushEmpty});
  else
    rc = CompilePushString(st.ctx, name, length, st.code, st.codeCap, &st.codePos, ZIACompilerWideStrings(st.ctx));
  if (rc) return rc;
  const ZIAExprOutputs outs = ZIAExprOutputCount(st, finalPosition, false, 0, -1);
  if ((rc = ZIAExprEmit(st, {ZIA_OP_callFreeList, e.count + 2, outs.requested}))) return rc;
  --st.top;
  Produced(st, finalPosition, outs);
  Closed(st);
  return ZIA_OK;
}

// After indexParenField or indexParenDynField: a chain index continues the chain, a plain index is done; the
// field may give several values, so a call taking the value takes a free list.
int ContinueAfterIndexField(ZIAExprState& st) {
  ZIAExprItem& e = st.items[st.top - 1];
  int rc = st.top >= 2 ? ReplaceCallWithCallExpandFreeList(st.ctx, st.items, st.top - 2) : ZIA_OK;
  if (rc) return rc;
  if (e.arg == ZIA_OP_indexParen) {
    --st.top;
  } else {
    const int64_t kind = e.arg == ZIA_OP_derefChainIndex ? ZIA_EK_CHAIN : ZIA_EK_TARGET_CHAIN;
    e = ZIAExprItem{ZIA_PREC_CHAIN, kind, -1, 0, 0, 0, 0};
  }
  return ZIA_OK;
}

int CloseParenIndex(ZIAExprState& st) {
  ZIAExprItem& e = st.items[st.top - 1];
  ++e.count;
  const int64_t after = st.pos + 1;
  const unsigned char dot = ZIAExprAt(st, after), next = ZIAExprAt(st, after + 1);
  int rc;
  if (dot == '.' && next == '(') {
    e.kind = ZIA_EK_PAREN_DYN_FIELD;  // the field-name expression follows
    st.pos = after + 2;
    st.expectOperand = true;
    return ZIA_OK;
  }
  if (dot == '.' && (ZIAIsLetter(next) || next == '_')) {
    int64_t key = 0, fieldEnd = 0;
    if ((rc = FieldKey(st, after + 1, &key, &fieldEnd))) return rc;
    if ((rc = ZIAExprEmit(st, {ZIA_OP_indexParenField, e.count, e.aux, key}))) return rc;
    if ((rc = ContinueAfterIndexField(st))) return rc;
    st.pos = fieldEnd;
    st.expectOperand = false;
    return ZIA_OK;
  }
  const bool finalPosition = st.top == 1 && after >= st.end;
  ZIAExprOutputs outs{1, 1};
  if (e.arg == ZIA_OP_assignChainIndex && (dot == '(' || dot == '{')) {
    // A parenthesised index that more steps follow selects a copy, which no assignment can reach: the variable
    // is read (an undefined one is refused as in any read) and the chain ends on the copy, where the final
    // assignment step refuses to store.
    if (st.targetPos >= 0 && st.code[st.targetPos] == ZIA_OP_refVarForAssign) st.code[st.targetPos] = ZIA_OP_refVar;
    if ((rc = ZIAExprEmit(st, {ZIA_OP_derefChainIndex, e.count, e.aux, 1}))) return rc;
    e = ZIAExprItem{ZIA_PREC_CHAIN, ZIA_EK_TARGET_CHAIN, -1, 0, 0, 0, 0};
    return ZIA_OK;
  }
  if (e.arg == ZIA_OP_assignChainIndex) {
    rc = ZIAExprEmit(st, {e.arg, e.count, e.aux});
  } else {
    outs = ZIAExprOutputCount(st, finalPosition, false, 0, -1);
    rc = ZIAExprEmit(st, {e.arg, e.count, e.aux, outs.requested});
  }
  if (rc) return rc;
  --st.top;
  Produced(st, finalPosition, outs);
  Closed(st);
  return ZIA_OK;
}

}  // namespace

int ZIAExprCloseParen(ZIAExprState& st) {
  const ZIAExprItem e = st.items[st.top - 1];
  const bool finalPosition = st.top == 1 && st.pos + 1 >= st.end;
  int rc;
  switch (e.kind) {
    case ZIA_EK_GROUP:
      --st.top;
      Closed(st);
      return ZIA_OK;
    case ZIA_EK_BUILTIN_CALL: return CloseBuiltinCall(st, e, finalPosition);
    case ZIA_EK_EXT_CALL:
    case ZIA_EK_EXT_CALL_NAMED: return CloseExtCall(st, e, finalPosition);
    case ZIA_EK_USER_CALL: {
      const ZIAExprOutputs outs = ZIAExprOutputCount(st, finalPosition, false, 0, -1);
      if ((rc = ZIAExprEmit(st, {ZIA_OP_callByName, e.arg, e.count + 1, outs.requested}))) return rc;
      --st.top;
      Produced(st, finalPosition, outs);
      Closed(st);
      return ZIA_OK;
    }
    case ZIA_EK_FREE_LIST_CALL: return CloseFreeListCall(st, e, finalPosition);
    case ZIA_EK_PAREN_INDEX: return CloseParenIndex(st);
    case ZIA_EK_DYN_FIELD:
      if ((rc = ZIAExprEmit(st, {ZIA_OP_getDynField}))) return rc;
      --st.top;
      Closed(st);
      return ZIA_OK;
    case ZIA_EK_PAREN_DYN_FIELD:
      if ((rc = ZIAExprEmit(st, {ZIA_OP_indexParenDynField, e.count, e.aux}))) return rc;
      if ((rc = ContinueAfterIndexField(st))) return rc;
      Closed(st);
      return ZIA_OK;
    default: return ZIA_ERR_UNEXPECTED_RIGHT_PAR;
  }
}

int ZIAExprCloseBrace(ZIAExprState& st) {
  int rc;
  if ((rc = FlushCode(st, ZIA_PREC_LIST))) return rc;
  ZIAExprItem* top = ZIAExprTop(st);
  if (!top) return ZIA_ERR_UNEXPECTED_EXPR_END;
  if (top->kind == ZIA_EK_LIST) {
    --st.top;
  } else if (top->kind == ZIA_EK_BRACE_INDEX) {
    ++top->count;
    if ((rc = ZIAExprEmit(st, {ZIA_OP_indexBrace, top->count, top->aux}))) return rc;
    --st.top;  // an access chain underneath stays open
  } else {
    return ZIA_ERR_UNEXPECTED_RIGHT_BRACE;
  }
  Closed(st);
  return ZIA_OK;
}

int ZIAExprOpenParen(ZIAExprState& st) {
  const bool empty = ZIAExprAt(st, st.pos + 1) == ')';
  int rc;
  if (empty || (st.top == 0 && st.nargout >= 2 && !(st.flags & ZIA_EXPR_TARGET))) {
    // The value is called as a function: feval with the value as its first argument.
    if ((rc = FlushCode(st, ZIA_PREC_CHAIN))) return rc;
    static const int kFeval = ZIAFindBuiltin("feval", 5);
    ZIAExprPush(st, ZIA_PREC_CALL, ZIA_EK_BUILTIN_CALL, kFeval, empty ? 0 : 1);
    ++st.pos;
    st.expectOperand = !empty;  // with ')' next, that ')' closes feval of the value alone
    return ZIA_OK;
  }
  ZIAExprItem* top = ZIAExprTop(st);
  if (top && (top->kind == ZIA_EK_CHAIN || top->kind == ZIA_EK_TARGET_CHAIN)) {
    const int64_t instr = top->kind == ZIA_EK_CHAIN ? ZIA_OP_derefChainIndex : ZIA_OP_assignChainIndex;
    *top = ZIAExprItem{ZIA_PREC_CALL, ZIA_EK_PAREN_INDEX, -1, instr, 0, 0, 0};
  } else {
    top = &ZIAExprPush(st, ZIA_PREC_CALL, ZIA_EK_PAREN_INDEX, ZIA_OP_indexParen, 0);
  }
  top->nindex = CountArguments(st.text + st.pos + 1, st.end - st.pos - 1);
  ++st.pos;
  st.expectOperand = true;
  return ZIA_OK;
}

int ZIAExprOpenBrace(ZIAExprState& st) {
  if (int rc = ExpandCallBelowValue(st)) return rc;
  ZIAExprItem& e = ZIAExprPush(st, ZIA_PREC_CALL, ZIA_EK_BRACE_INDEX, ZIA_OP_indexBrace, 0);
  e.nindex = CountArguments(st.text + st.pos + 1, st.end - st.pos - 1);
  ++st.pos;
  st.expectOperand = true;
  return ZIA_OK;
}

int ZIAExprField(ZIAExprState& st) {
  int rc;
  if ((rc = ExpandCallBelowValue(st))) return rc;
  if (ZIAExprAt(st, st.pos + 1) == '(') {
    ZIAExprPush(st, ZIA_PREC_CALL, ZIA_EK_DYN_FIELD, ZIA_OP_getDynField, 0);
    st.pos += 2;
    st.expectOperand = true;
    return ZIA_OK;
  }
  int64_t key = 0, fieldEnd = 0;
  if ((rc = FieldKey(st, st.pos + 1, &key, &fieldEnd))) return rc;
  if ((rc = ZIAExprEmit(st, {ZIA_OP_getField, key}))) return rc;
  st.pos = fieldEnd;
  st.expectOperand = false;
  return ZIA_OK;
}
