// Expression compiler: operands. Names resolve, in this order, to a named argument, a variable, an argument
// of an enclosing anonymous function, a name claimed by a generic-name row, a user function, an index word,
// an extension function, a built-in, an extension method, or an unknown function.
#include "compiler/zia_expr_internal.h"

#include <cstring>
#include "compiler/zia_library.h"
#include "compiler/zia_normalize.h"
#include "compiler/zia_scan.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_registry.h"

int64_t ZIACompilerFindUserFunction(ZIAContext* ctx, int64_t library, const char* name, int64_t length, bool anyClass,
                                    int64_t* outKey) {
  *outKey = 0;
  // A class name of null with a negative length matches any class; length 0 plain functions and constructors.
  const int64_t index = ZIAGetFunctionIndex(ctx, name, length, nullptr, anyClass ? -1 : 0, library, true, nullptr);
  if (index < 0) return -1;
  ZIAFunctionEntry& e = *ZIAFnEntry(ctx, index);
  // Registered without code: compile it before the code that calls it runs.
  if (e.position == ZIA_FN_POS_REGISTERED) e.position = ZIA_FN_POS_WANTED;
  *outKey = ZIAFnNameKey(e);
  return index;
}

namespace {

int64_t IdentifierEnd(const ZIAExprState& st, int64_t p) {
  while (p < st.end && ZIAIsIdentChar(static_cast<unsigned char>(st.text[p]))) ++p;
  return p;
}

// Slot of name[0, length) in the variable-name table, or -1.
int64_t FindSlot(const ZIAExprState& st, const char* name, int64_t length) {
  return ZIAFindVarName(st.names, st.nNames, st.nameIndex, name, length);
}

bool FollowsCall(const ZIAExprState& st, int64_t p) {  // '(' that is not "()"
  return ZIAExprAt(st, p) == '(' && ZIAExprAt(st, p + 1) != ')';
}
int64_t SkipEmptyParens(const ZIAExprState& st, int64_t p) {
  return (ZIAExprAt(st, p) == '(' && ZIAExprAt(st, p + 1) == ')') ? p + 2 : p;
}

int64_t SpecMaxOrUnbounded(int64_t spec) { return ZIASpecIsUnbounded(spec) ? -1 : ZIASpecMax(spec); }
int64_t RowMaxOutputs(const ZIAXFnStruct& row) { return row.flags[3] > ZIA_XF_ANY_OUTPUTS ? -1 : row.flags[3]; }

// The text after a name ends the expression at the top level: a lone variable there may become a store.
bool EndsTopLevel(const ZIAExprState& st, int64_t p) {
  const unsigned char c = ZIAExprAt(st, p);
  return st.top == 0 && (p >= st.end || c == ')' || c == ',' || c == ']');
}

int Variable(ZIAExprState& st, int64_t slot, int64_t p) {
  const unsigned char next = ZIAExprAt(st, p);
  const unsigned char afterDot = ZIAExprAt(st, p + 1);
  const bool chain =
      next == '(' || next == '{' || (next == '.' && (ZIAIsLetter(afterDot) || afterDot == '_' || afterDot == '('));
  const bool target = (st.flags & ZIA_EXPR_TARGET) != 0;
  int rc;
  st.pos = p;
  st.expectOperand = false;
  if (chain) {
    // Cell indexing and fields may give several values: a call taking them as arguments takes a free list.
    if ((next == '{' || next == '.') && !target && st.top > 0 &&
        (rc = ReplaceCallWithCallExpandFreeList(st.ctx, st.items, st.top - 1)))
      return rc;
    if (target && st.top == 0) {
      st.targetPos = st.codePos;
      if ((rc = ZIAExprEmit(st, {ZIA_OP_refVarForAssign, slot}))) return rc;
      ZIAExprPush(st, ZIA_PREC_CHAIN, ZIA_EK_TARGET_CHAIN, slot, 0);
    } else {
      if ((rc = ZIAExprEmit(st, {ZIA_OP_refVar, slot}))) return rc;
      ZIAExprPush(st, ZIA_PREC_CHAIN, ZIA_EK_CHAIN, slot, 0);
    }
    return ZIA_OK;
  }
  ZIAExprItem* top = ZIAExprTop(st);
  if (top && top->kind == ZIA_EK_BUILTIN_CALL && ziabf[top->arg].opcode == ZIA_OP_isdefined) {
    if ((rc = ZIAExprEmit(st, {ZIA_OP_isdefined, slot}))) return rc;
    top->aux = st.codePos;  // the call is satisfied when nothing else follows its argument
    return ZIA_OK;
  }
  if (EndsTopLevel(st, p)) st.targetPos = st.codePos;
  return ZIAExprEmit(st, {ZIA_OP_getVar, slot});
}

// Call of a user function by its name key: an entry when arguments follow, else a call without inputs.
int UserCall(ZIAExprState& st, int64_t key, int64_t p) {
  if (FollowsCall(st, p)) {
    ZIAExprPush(st, ZIA_PREC_CALL, ZIA_EK_USER_CALL, key, 0);
    st.pos = p + 1;
    st.expectOperand = true;
    return ZIA_OK;
  }
  p = SkipEmptyParens(st, p);
  const ZIAExprOutputs outs = ZIAExprOutputCount(st, st.top == 0 && p >= st.end, false, 0, -1);
  st.pos = p;
  st.expectOperand = false;
  if (st.top == 0 && p >= st.end) st.produced = outs.produced;
  return ZIAExprEmit(st, {ZIA_OP_callByName, key, 0, outs.requested});
}

// Call of an extension row without arguments: 360 + row [nIn, outputs].
int ExtCallNoArgs(ZIAExprState& st, const ZIAXFnStruct& row, int64_t globalRow, int64_t nIn, int64_t p,
                  const char* name, int64_t length) {
  const bool final = st.top == 0 && p >= st.end;
  const ZIAExprOutputs outs = ZIAExprOutputCount(st, final, true, row.flags[2], RowMaxOutputs(row));
  if (outs.requested != -1 && !ZIAExprRowAdmitsOutputs(row, outs.requested))
    return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGOUT, outs.requested, name, length);
  st.pos = p;
  st.expectOperand = false;
  if (final) st.produced = outs.produced;
  return ZIAExprEmit(st, {ZIA_OP_FIRST_EXTENSION + globalRow, nIn, outs.requested});
}

int ExtFunction(ZIAExprState& st, const ZIAXFnStruct& row, int64_t globalRow, int64_t p, const char* name,
                int64_t length) {
  if (FollowsCall(st, p)) {
    const int64_t kind = row.flags[1] == ZIA_XF_ANY_INPUTS_NAMED ? ZIA_EK_EXT_CALL_NAMED : ZIA_EK_EXT_CALL;
    ZIAExprPush(st, ZIA_PREC_CALL, kind, globalRow, 0);
    st.pos = p + 1;
    st.expectOperand = true;
    return ZIA_OK;
  }
  p = SkipEmptyParens(st, p);
  if (!ZIAExprRowAdmitsInputs(row, 0)) return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGIN, 0, name, length);
  return ExtCallNoArgs(st, row, globalRow, 0, p, name, length);
}

int Builtin(ZIAExprState& st, int b, int64_t p, const char* name, int64_t length) {
  if (FollowsCall(st, p)) {
    ZIAExprPush(st, ZIA_PREC_CALL, ZIA_EK_BUILTIN_CALL, b, 0);
    st.pos = p + 1;
    st.expectOperand = true;
    return ZIA_OK;
  }
  p = SkipEmptyParens(st, p);
  const ZIABuiltinEntry& f = ziabf[b];
  if (!ZIASpecAdmits(f.inSpec, 0)) return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGIN, 0, name, length);
  const bool final = st.top == 0 && p >= st.end;
  const ZIAExprOutputs outs =
      ZIAExprOutputCount(st, final, true, ZIASpecMin(f.outSpec), SpecMaxOrUnbounded(f.outSpec));
  const int64_t nOut = outs.requested == -1 ? 1 : outs.requested;
  if (!ZIASpecAdmits(f.outSpec, nOut)) return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGOUT, nOut, name, length);
  st.pos = p;
  st.expectOperand = false;
  if (final) st.produced = outs.produced;
  int rc = ZIAExprEmit(st, {f.opcode});
  if (!rc && ZIASpecIsVariable(f.inSpec)) rc = ZIAExprEmit(st, {0});
  if (!rc && ZIASpecIsVariable(f.outSpec)) rc = ZIAExprEmit(st, {outs.requested});
  return rc;
}

// A name claimed by a generic-name row: its text is the first argument of the row.
int GenericName(ZIAExprState& st, const ZIAXFnStruct& row, int64_t globalRow, bool withArguments, int64_t p,
                const char* name, int64_t length) {
  int rc = CompilePushString(st.ctx, name, length, st.code, st.codeCap, &st.codePos, ZIACompilerWideStrings(st.ctx));
  if (rc) return rc;
  if (withArguments && FollowsCall(st, p)) {
    ZIAExprPush(st, ZIA_PREC_CALL, ZIA_EK_EXT_CALL_NAMED, globalRow, 1);
    st.pos = p + 1;
    st.expectOperand = true;
    return ZIA_OK;
  }
  if (withArguments) p = SkipEmptyParens(st, p);
  if (row.flags[0] > 1) return ZIAExprError(st.ctx, ZIA_ERR_INCORRECT_NARGIN, 0, name, length);
  return ExtCallNoArgs(st, row, globalRow, 1, p, name, length);
}

// Asks the generic-name rows, "+genericFun0" first, whether one claims the name.
int TryGenericRows(ZIAExprState& st, int64_t p, const char* name, int64_t length, bool* claimed) {
  static constexpr const char* kHooks[2] = {"+genericFun0", "+genericFun"};
  for (int h = 0; h < 2; ++h) {
    int64_t m = 0, r = -1;
    while (const ZIAXFnStruct* row = ZIANextRowNamed(st.ctx, kHooks[h], &m, &r)) {
      if (!row->function) continue;
      ZIAGenericNameFn fn = ZIAHookAs<ZIAGenericNameFn>(*row);
      if (fn(st.ctx, name, length, st.library, 0, 0, 0, ZIARowParameter(st.ctx, *row)) != 0) continue;
      *claimed = true;
      return GenericName(st, *row, ZIAGlobalRowIndex(st.ctx, m, r), h == 1, p, name, length);
    }
  }
  return ZIA_OK;
}

// "beginning", "end", "matrixrow", "matrixcol": a bound of the index being written, computed at run time from
// the indexed value `depth` values down the stack.
int IndexWord(ZIAExprState& st, int64_t opcode, int misplaced, int64_t p) {
  int64_t i = st.top - 1;
  while (i >= 0 && (st.items[i].kind < ZIA_EK_CHAIN || st.items[i].kind > ZIA_EK_BRACE_INDEX)) --i;
  if (i < 0) return misplaced;
  const ZIAExprItem& e = st.items[i];
  if (opcode == ZIA_OP_matrixRowValue && !(e.nindex == 1 || e.count == 0)) return ZIA_ERR_WRONG_INDEX;
  if (opcode == ZIA_OP_matrixColValue && !(e.nindex == 1 || e.count == 1)) return ZIA_ERR_WRONG_INDEX;
  // Values above the indexed one: its completed indices (a lone ':' pushes nothing), then what every entry
  // above it holds.
  const uint64_t before = e.count >= 16 ? 0xFFFF : (uint64_t(1) << e.count) - 1;
  int64_t depth = e.count - std::popcount(uint64_t(e.aux) & before);
  for (int64_t j = i + 1; j < st.top; ++j) {
    const ZIAExprItem& above = st.items[j];
    if (above.kind == ZIA_EK_JUMP) continue;
    depth += above.count + (above.kind == ZIA_EK_RANGE ? 1 : 0);
  }
  st.pos = p;
  st.expectOperand = false;
  return ZIAExprEmit(st, {opcode, depth, e.count + 1, e.nindex});
}

struct IndexWordRow {
  const char* word;
  int64_t opcode;
  int misplaced;
};
constexpr IndexWordRow kIndexWords[] = {
    {"beginning", ZIA_OP_beginValue, ZIA_ERR_MISPLACED_BEGINNING},
    {"end", ZIA_OP_endValue, ZIA_ERR_MISPLACED_END},
    {"matrixrow", ZIA_OP_matrixRowValue, ZIA_ERR_MISPLACED_MATRIXROW},
    {"matrixcol", ZIA_OP_matrixColValue, ZIA_ERR_MISPLACED_MATRIXCOL},
};

bool AnyAnonFunOpen(const ZIAExprState& st) {
  for (int64_t i = 0; i < st.top; ++i)
    if (st.items[i].kind == ZIA_EK_ANON_FUN) return true;
  return false;
}

// Named argument "name=value" inside a call or list literal that takes it. *handled false: not one.
int NamedArgument(ZIAExprState& st, int64_t p, const char* name, int64_t length, bool* handled) {
  ZIAExprItem* top = ZIAExprTop(st);
  if (!top || ZIAExprAt(st, p) != '=' || ZIAExprAt(st, p + 1) == '=') return ZIA_OK;
  bool accepts = false, refuses = false;
  switch (top->kind) {
    case ZIA_EK_LIST_ROW: case ZIA_EK_USER_CALL: case ZIA_EK_FREE_LIST_CALL: case ZIA_EK_EXT_CALL_NAMED:
      accepts = true;
      break;
    case ZIA_EK_BUILTIN_CALL:
      accepts = (ziabf[top->arg].inSpec & (ZIA_SPEC_VARIABLE | ZIA_SPEC_NAMED)) == (ZIA_SPEC_VARIABLE | ZIA_SPEC_NAMED);
      refuses = !accepts;
      break;
    case ZIA_EK_EXT_CALL: {
      // A later row of the same name may take named arguments: the call moves to it.
      const int64_t other = ZIAExprFittingRow(st.ctx, top->arg, 1, -1, true);
      refuses = other < 0;
      if (!refuses) {
        top->arg = other;
        top->kind = ZIA_EK_EXT_CALL_NAMED;
        accepts = true;
      }
      break;
    }
    default: break;
  }
  if (refuses) {
    const char* callee;
    if (top->kind == ZIA_EK_BUILTIN_CALL) {
      callee = ziabf[top->arg].name;
    } else {
      const ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(st.ctx, top->arg);
      callee = row ? row->name : "";
    }
    return ZIAExprError(st.ctx, ZIA_ERR_NAMED_ARG, 0, callee, int64_t(strnlen(callee, ZIA_NAME_MAX)));
  }
  if (!accepts) return ZIA_OK;
  *handled = true;
  int64_t key = 0;
  int rc = ZIA_AddKey(st.ctx, name, length, ZIA_NAME_MAX, &key);
  if (!rc) rc = ZIAExprEmit(st, {ZIA_OP_pushKey, key});
  if (rc) return rc;
  if (++top->count >= INT16_MAX - 2) return ZIA_ERR_NESTED_BLOCKS_TOO_LARGE;  // as for ','
  st.pos = p + 1;
  st.expectOperand = true;
  return ZIA_OK;
}

}  // namespace

int ZIAExprName(ZIAExprState& st) {
  const int64_t start = st.pos;
  const int64_t p = IdentifierEnd(st, start);
  const char* name = st.text + start;
  const int64_t length = p - start;
  if (length > ZIA_NAME_MAX) return ZIAExprError(st.ctx, ZIA_ERR_NAME_TOO_LONG, length, name, length);
  int rc;

  bool handled = false;
  if ((rc = NamedArgument(st, p, name, length, &handled)) || handled) return rc;

  const int64_t slot = FindSlot(st, name, length);
  if (slot >= 0) return Variable(st, slot, p);
  if (FindVariableInAnonFunArgs(st.items, st.top, st.text, name, st.end - start, nullptr, true) == -2)
    return Variable(st, -2, p);

  bool claimed = false;
  if ((rc = TryGenericRows(st, p, name, length, &claimed)) || claimed) return rc;

  int64_t key = 0;
  if (ZIACompilerFindUserFunction(st.ctx, st.library, name, length, false, &key) >= 0) return UserCall(st, key, p);

  for (const IndexWordRow& w : kIndexWords) {
    if (int64_t(std::strlen(w.word)) == length && std::memcmp(w.word, name, size_t(length)) == 0)
      return IndexWord(st, w.opcode, w.misplaced, p);
  }

  // Extension rows: the first function or constructor of that name decides; a method is only remembered.
  char cname[ZIA_NAME_MAX + 1] = {};
  std::memcpy(cname, name, size_t(length));
  int64_t m = 0, r = -1, methodRow = -1;
  const ZIAXFnStruct* method = nullptr;
  while (const ZIAXFnStruct* row = ZIANextRowNamed(st.ctx, cname, &m, &r)) {
    if (row->classId <= 0) return ExtFunction(st, *row, ZIAGlobalRowIndex(st.ctx, m, r), p, name, length);
    method = row;
    methodRow = ZIAGlobalRowIndex(st.ctx, m, r);
  }
  const int b = ZIAFindBuiltin(name, length);
  if (b >= 0) return Builtin(st, b, p, name, length);
  if (method) return ExtFunction(st, *method, methodRow, p, name, length);

  // Unknown name.
  if (st.flags & ZIA_EXPR_DEFERRED) {
    if ((rc = ZIA_AddKey(st.ctx, name, length, ZIA_NAME_MAX, &key))) return rc;
    return UserCall(st, key, p);
  }
  if (AnyAnonFunOpen(st)) {
    // Bodies are compiled again from their text at run time, where the name must resolve. The key names the
    // function should a field or cell element among the arguments make this a free-list call.
    if ((rc = ZIA_AddKey(st.ctx, name, length, ZIA_NAME_MAX, &key))) return rc;
    return UserCall(st, key, p);
  }
  if (ZIACompilerFindUserFunction(st.ctx, st.library, name, length, true, &key) >= 0) return UserCall(st, key, p);
  return ZIAExprError(st.ctx, ZIA_ERR_UNKNOWN_FUNCTION, length, name, length);
}

int ZIAExprAtSign(ZIAExprState& st) {
  const unsigned char next = ZIAExprAt(st, st.pos + 1);
  int rc;
  if (ZIAIsLetter(next) || next == '_') {
    // Function reference: the name, then funRef resolves it from this library at run time.
    const int64_t start = st.pos + 1;
    const int64_t p = IdentifierEnd(st, start);
    if (p - start > ZIA_NAME_MAX)
      return ZIAExprError(st.ctx, ZIA_ERR_NAME_TOO_LONG, p - start, st.text + start, p - start);
    if ((rc = CompilePushString(st.ctx, st.text + start, p - start, st.code, st.codeCap, &st.codePos,
                                ZIACompilerWideStrings(st.ctx))))
      return rc;
    if ((rc = ZIAExprEmit(st, {ZIA_OP_funRef, st.library}))) return rc;
    st.pos = p;
    st.expectOperand = false;
    return ZIA_OK;
  }
  if (next == '/') {
    st.expectOperand = false;
    return ZIACompileInlineData(st.ctx, st.text, st.end, &st.pos, st.code, st.codeCap, &st.codePos);
  }
  if (next == '(') {
    int64_t p = st.pos + 2;
    while (p < st.end && st.text[p] != ')' && st.text[p] != '=') ++p;
    if (p >= st.end || st.text[p] == '=' || p + 1 >= st.end) return ZIA_ERR_BAD_ANON_FUN;
    // The body is compiled like any expression, to check it and find the variables it captures; the flush
    // that reaches this entry replaces that code (ZIAExprAnonFunction).
    ZIAExprItem& e = ZIAExprPush(st, ZIA_PREC_ANON_FUN, ZIA_EK_ANON_FUN, st.pos + 2, 0);
    e.aux = st.codePos;
    st.pos = p + 1;
    st.expectOperand = true;
    return ZIA_OK;
  }
  return ZIAExprError(st.ctx, ZIA_ERR_BAD_FUN_REF, next, nullptr, 0);
}

int64_t FindVariableInAnonFunArgs(const ZIAExprItem* items, int64_t top, const char* text, const char* name,
                                  int64_t available, int64_t* nameLength, bool searchAll) {
  int64_t length = 0;
  while (length < available && ZIAIsIdentChar(static_cast<unsigned char>(name[length]))) ++length;
  bool skip = !searchAll;
  for (int64_t i = top - 1; i >= 0; --i) {
    if (items[i].kind != ZIA_EK_ANON_FUN) continue;
    if (skip) {
      skip = false;  // the innermost one
      continue;
    }
    // The argument list: text from items[i].arg up to ')', split at commas.
    for (int64_t p = items[i].arg;;) {
      int64_t q = p;
      while (text[q] != ',' && text[q] != ')') ++q;
      if (q - p == length && std::memcmp(text + p, name, size_t(length)) == 0) {
        if (nameLength) *nameLength = length;
        return -2;
      }
      if (text[q] == ')') break;
      p = q + 1;
    }
  }
  return -1;
}

int ZIAExprAnonFunction(ZIAExprState& st, const ZIAExprItem& e, bool firstFlushed) {
  const int64_t bodyStart = e.aux, bodyEnd = st.codePos;
  int64_t argEnd = e.arg;
  while (st.text[argEnd] != ')') ++argEnd;
  // Captured variables: slots read by the body, once each, in order of first appearance, less the arguments of
  // this and of the enclosing anonymous functions.
  constexpr int64_t kMaxCaptured = 64;
  int64_t captured[kMaxCaptured];
  int64_t nCaptured = 0;
  int64_t last = -1;  // the body's last instruction
  for (int64_t p = bodyStart; p < bodyEnd; p += ZIAGetInstrLength(st.code + p)) {
    last = p;
    const int64_t op = int16_t(st.code[p]);
    if (op != ZIA_OP_getVar && op != ZIA_OP_refVar) continue;
    const int64_t slot = int16_t(st.code[p + 1]);
    if (slot < 0 || slot >= st.nNames) continue;
    bool seen = false;
    for (int64_t i = 0; i < nCaptured && !seen; ++i) seen = captured[i] == slot;
    if (seen) continue;
    const char* name = st.names + slot * ZIA_VAR_NAME_BYTES;
    const int64_t available = int64_t(strnlen(name, ZIA_VAR_NAME_BYTES));
    if (FindVariableInAnonFunArgs(st.items, st.top, st.text, name, available, nullptr, true) == -2) continue;
    if (nCaptured == kMaxCaptured) return ZIA_ERR_TOO_MANY_NESTED_SUBEXPR;
    captured[nCaptured++] = slot;
  }
  // A body ending in a call whose output count is not one value tells the inline function to give what
  // that call gives.
  bool giveCallOutputs = false;
  if (firstFlushed && last >= 0) {
    const int64_t op = int16_t(st.code[last]);
    if (op >= ZIA_OP_FIRST_EXTENSION || op == ZIA_OP_callByName || op == ZIA_OP_callFreeList) {
      giveCallOutputs = true;
    } else if (op >= 0 && op < ZIA_INSTR_COUNT) {
      const int32_t counts = instrDescr[op].argCounts;
      giveCallOutputs = counts != ZIA_NOT_A_CALL && (counts & 15) != 1;
    }
  }
  // The construction code is written after the body, then moved down over it.
  const int64_t buildStart = st.codePos;
  const bool wide = ZIACompilerWideStrings(st.ctx);
  int rc = CompilePushString(st.ctx, st.text + argEnd + 1, st.pos - argEnd - 1, st.code, st.codeCap, &st.codePos,
                             wide);
  int64_t nArgs = 0;
  for (int64_t p = e.arg; !rc && p < argEnd;) {
    int64_t q = p;
    while (q < argEnd && st.text[q] != ',') ++q;
    rc = CompilePushString(st.ctx, st.text + p, q - p, st.code, st.codeCap, &st.codePos, wide);
    ++nArgs;
    p = q + 1;
  }
  // The captured values become a structure with one field per variable. Name/value pairs of keys make it
  // (rather than the struct built-in, which would spread a captured cell array over a structure array).
  for (int64_t i = 0; !rc && i < nCaptured; ++i) {
    const char* name = st.names + captured[i] * ZIA_VAR_NAME_BYTES;
    int64_t key = 0;
    rc = ZIA_AddKey(st.ctx, name, int64_t(strnlen(name, ZIA_VAR_NAME_BYTES)), ZIA_NAME_MAX, &key);
    if (!rc) rc = ZIAExprEmit(st, {ZIA_OP_pushKey, key, ZIA_OP_getVar, captured[i]});
  }
  if (!rc && nCaptured > 0) rc = ZIAExprEmit(st, {ZIA_OP_makeList, 2 * nCaptured});
  if (!rc && giveCallOutputs) rc = ZIAExprEmit(st, {ZIA_OP_true, 0});
  if (!rc) rc = ZIAExprEmit(st, {ZIA_OP_inline, 1 + nArgs + (nCaptured > 0 ? 1 : 0) + (giveCallOutputs ? 1 : 0)});
  if (rc) return rc;
  const int64_t built = st.codePos - buildStart;
  std::memmove(st.code + bodyStart, st.code + buildStart, size_t(ZIAUnitsToBytes(built)));
  st.codePos = bodyStart + built;
  return ZIA_OK;
}
