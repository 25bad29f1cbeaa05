// Expression compiler: the main loop over the tokens, FlushCode and the shared helpers.
#include <algorithm>
#include "compiler/zia_expr_internal.h"
#include "compiler/zia_fold.h"
#include "compiler/zia_scan.h"
#include "engine/zia_errors.h"
#include "engine/zia_instr.h"

// The distance counts from the unit after the operand to the current end of the code. An operand
// at 10 patched when the code ends at 25 gets 25 - 11 = 14. The target is wherever the code ends
// now, so patch before emitting the instruction to be jumped to.
int ZIAExprPatchJump(ZIAExprState& st, int64_t operandPos) {
  const int64_t distance = st.codePos - (operandPos + 1);
  if (distance < INT16_MIN || distance > INT16_MAX) return ZIA_ERR_EXPR_TOO_LARGE;
  st.code[operandPos] = static_cast<ZIAUnit>(distance);
  return ZIA_OK;
}

// Copies the name because it points into longer text with no terminator. Names are cut at
// ZIA_ERROR_SYMBOL_MAX bytes, and a null name is passed on as null.
int ZIAExprError(ZIAContext* ctx, int code, int64_t n, const char* name, int64_t nameLength) {
  char copy[ZIA_ERROR_SYMBOL_MAX + 1] = {};
  if (name) std::memcpy(copy, name, size_t(std::clamp<int64_t>(nameLength, 0, ZIA_ERROR_SYMBOL_MAX)));
  return ZIASetFormattedErrorMessage(ctx, code, -1, 0, n, name ? copy : nullptr);
}

// Pops entries from the top while their precedence is at least `limit`, turning each into code. A
// ',' flushes with 10, which completes a pending '&&' (14) but leaves the row (9) around it open.
// ZIA_OK does not mean the stack is empty, so callers inspect the new top to see what stopped the
// flush.
int FlushCode(ZIAExprState& st, int64_t limit) {
  for (bool first = true; st.top > 0; first = false) {
    const ZIAExprItem e = st.items[st.top - 1];
    if (e.prec < limit) return ZIA_OK;
    if (st.codePos + 2 > st.codeCap) return ZIA_ERR_CODE_OVERFLOW;
    int rc = ZIA_OK;
    switch (e.kind) {
      case ZIA_EK_BINARY:
      case ZIA_EK_PREFIX:
      case ZIA_EK_RANGE:
      case ZIA_EK_JUMP:
        rc = ZIAExprCompileOperatorEntry(st, e, limit);
        if (rc) return rc;
        --st.top;
        // A completed conditional stops a flush to its own precedence: the ':' that asked for it belongs to
        // the conditional below.
        if (e.kind == ZIA_EK_JUMP && e.prec == ZIA_PREC_CONDITIONAL && limit == ZIA_PREC_CONDITIONAL) return ZIA_OK;
        continue;
      // `count` is the number of commas passed, and the last element has none after it: {1,2,3}
      // has count 2 and emits makeList 3.
      case ZIA_EK_LIST_ROW: rc = ZIAExprEmit(st, {ZIA_OP_makeList, e.count + 1}); break;
      case ZIA_EK_MATRIX_ROW: rc = ZIAExprEmit(st, {ZIA_OP_horzcat, e.count + 1}); break;
      case ZIA_EK_CHAIN: rc = ZIAExprEmit(st, {ZIA_OP_derefChain}); break;
      case ZIA_EK_TARGET_CHAIN: rc = ZIAExprEmit(st, {ZIA_OP_assignChain}); break;
      case ZIA_EK_ANON_FUN: rc = ZIAExprAnonFunction(st, e, first); break;
      // They stop it whatever the limit, so an unclosed bracket survives even a flush with limit
      // 0, and CompileExpr detects it that way.
      default: return ZIA_OK;  // brackets, calls and index brackets stop the flush
    }
    if (rc) return rc;
    --st.top;
  }
  return ZIA_OK;
}

namespace {

bool IsIndexBracket(int64_t kind) { return kind == ZIA_EK_PAREN_INDEX || kind == ZIA_EK_BRACE_INDEX; }

// Opening bracket, empty row or lone colon where an operand is expected.
int OperandBracket(ZIAExprState& st, unsigned char c) {
  ZIAExprItem* top = ZIAExprTop(st);
  switch (c) {
    case '[':
    case '{':
      // The main loop guarantees one free entry per token; a literal opens two, the bracket and
      // its first row.
      if (!ZIAExprHasRoom(st, 2)) return ZIA_ERR_TOO_MANY_NESTED_SUBEXPR;
      if (c == '[') {
        ZIAExprPush(st, ZIA_PREC_MATRIX, ZIA_EK_MATRIX, 0, 0);
        ZIAExprPush(st, ZIA_PREC_ROW, ZIA_EK_MATRIX_ROW, 0, 0);
      } else {
        ZIAExprPush(st, ZIA_PREC_LIST, ZIA_EK_LIST, 0, 0);
        ZIAExprPush(st, ZIA_PREC_ROW, ZIA_EK_LIST_ROW, 0, 0);
      }
      ++st.pos;
      return ZIA_OK;
    case '(':
      ZIAExprPush(st, ZIA_PREC_GROUP, ZIA_EK_GROUP, 0, 0);
      ++st.pos;
      return ZIA_OK;
    case ']':
    case '}': {
      const bool matrix = c == ']';
      const int64_t rowKind = matrix ? ZIA_EK_MATRIX_ROW : ZIA_EK_LIST_ROW;
      const int64_t outerKind = matrix ? ZIA_EK_MATRIX : ZIA_EK_LIST;
      // An empty literal is accepted just when its first row is on top with no comma passed.
      // "[1,]" fails on the count, and "[1;]" fails because the entry below the new row is the
      // join, not the bracket.
      if (!top || top->kind != rowKind || top->count != 0 || st.top < 2 || st.items[st.top - 2].kind != outerKind)
        return matrix ? ZIA_ERR_UNEXPECTED_RIGHT_BRACKET : ZIA_ERR_UNEXPECTED_RIGHT_BRACE;
      int rc = matrix ? ZIAExprEmit(st, {ZIA_OP_pushEmpty}) : ZIAExprEmit(st, {ZIA_OP_makeList, 0});
      if (rc) return rc;
      st.top -= 2;
      ++st.pos;
      st.expectOperand = false;
      return ZIA_OK;
    }
    default: {  // ':' as a whole index
      // Only a colon that is the whole index: anything else after it would leave an operator without its
      // operand on the stack.
      const unsigned char next = ZIAExprAt(st, st.pos + 1);
      const unsigned char closer = (top && top->kind == ZIA_EK_PAREN_INDEX) ? ')' : '}';
      if (!top || !IsIndexBracket(top->kind) || (next != ',' && next != closer)) return ZIA_ERR_UNEXPECTED_COLON;
      // The mask has one bit for each of index positions 0 to 15.
      if (top->count > 15) return ZIA_ERR_INDEX_RANGE;
      // A colon emits no code here, just a mask bit at its position: x(:,2) sets bit 0 (mask 1),
      // x(2,:) sets bit 1 (mask 2).
      top->aux |= int64_t(1) << top->count;
      ++st.pos;
      st.expectOperand = false;
      return ZIA_OK;
    }
  }
}

int OperandToken(ZIAExprState& st) {
  const unsigned char c = static_cast<unsigned char>(st.text[st.pos]);
  if (ZIAIsDigit(c) || (c == '.' && ZIAIsDigit(ZIAExprAt(st, st.pos + 1)))) {
    st.expectOperand = false;
    return ZIACompileNumber(st.ctx, st.text, st.end, &st.pos, st.code, st.codeCap, &st.codePos);
  }
  if (c == '\'' || c == '"') {
    st.expectOperand = false;
    return ZIACompileString(st.ctx, st.text, st.end, &st.pos, st.code, st.codeCap, &st.codePos,
                            ZIACompilerWideStrings(st.ctx));
  }
  if (ZIAIsLetter(c) || c == '_') return ZIAExprName(st);
  if (c == '@') return ZIAExprAtSign(st);
  // The closers ']' and '}' are legal here just for empty literals; a ')' falls through to the
  // prefix operators.
  if (c == '[' || c == '{' || c == '(' || c == ']' || c == '}' || c == ':') return OperandBracket(st, c);
  return ZIAExprPrefixOperator(st);
}

int AfterOperandToken(ZIAExprState& st) {
  const unsigned char c = static_cast<unsigned char>(st.text[st.pos]);
  int rc;
  switch (c) {
    case ')':
      if ((rc = FlushCode(st, ZIA_PREC_GROUP))) return rc;
      // With nothing open, this code tells the caller that the expression ended at this character.
      // The flush above has already emitted all pending code, and `pos` is not advanced.
      if (st.top == 0) return ZIA_ERR_UNEXPECTED_EXPR_END;
      return ZIAExprCloseParen(st);
    case ',': {
      if ((rc = FlushCode(st, ZIA_PREC_COMMA))) return rc;
      ZIAExprItem* top = ZIAExprTop(st);
      if (!top) return ZIA_ERR_UNEXPECTED_EXPR_END;
      switch (top->kind) {
        case ZIA_EK_LIST_ROW: case ZIA_EK_MATRIX_ROW:
        case ZIA_EK_BUILTIN_CALL: case ZIA_EK_EXT_CALL: case ZIA_EK_EXT_CALL_NAMED: case ZIA_EK_USER_CALL:
        case ZIA_EK_FREE_LIST_CALL: case ZIA_EK_PAREN_INDEX: case ZIA_EK_BRACE_INDEX:
          // Counts are signed 16-bit operands, and a call adds up to two values to its arguments.
          if (++top->count >= INT16_MAX - 2) return ZIA_ERR_NESTED_BLOCKS_TOO_LARGE;
          ++st.pos;
          st.expectOperand = true;
          return ZIA_OK;
        // Groups and dynamic field names hold a single value, so "(a,b)" ends here.
        default:
          return ZIA_ERR_UNEXPECTED_COMMA;
      }
    }
    case ';': {
      // The rows of a bracket are joined by one vertcat of them all (joined in pairs, every row copied the
      // rows above it again); a join takes at most as many values as its 16-bit count holds.
      if ((rc = FlushCode(st, ZIA_PREC_ROW))) return rc;
      ZIAExprItem* join = ZIAExprTop(st);
      // The join's count is the number of completed rows: 1 after the first ';', 2 after the
      // second. A full join falls through to the flush below, which emits it and makes its result
      // the left operand of a new join.
      if (join && join->kind == ZIA_EK_BINARY && join->prec == ZIA_PREC_ROW_SEPARATOR && join->count < INT16_MAX - 4) {
        ++join->count;
        // The join entry is the same for both literals, so the bracket beneath it decides the kind
        // of the next row.
        const bool list = st.top >= 2 && st.items[st.top - 2].kind == ZIA_EK_LIST;
        if (!ZIAExprHasRoom(st, 1)) return ZIA_ERR_TOO_MANY_NESTED_SUBEXPR;
        ZIAExprPush(st, ZIA_PREC_ROW, list ? ZIA_EK_LIST_ROW : ZIA_EK_MATRIX_ROW, 0, 0);
        ++st.pos;
        st.expectOperand = true;
        return ZIA_OK;
      }
      if ((rc = FlushCode(st, ZIA_PREC_ROW_SEPARATOR))) return rc;
      const int64_t kind = ZIAExprTopKind(st);
      if (kind != ZIA_EK_LIST && kind != ZIA_EK_MATRIX) return ZIA_ERR_UNEXPECTED_SEMICOLON;
      if (!ZIAExprHasRoom(st, 2)) return ZIA_ERR_TOO_MANY_NESTED_SUBEXPR;
      ZIAExprPush(st, ZIA_PREC_ROW_SEPARATOR, ZIA_EK_BINARY, 0, 1);  // row 0 of op: vertcat, its left operand
      ZIAExprPush(st, ZIA_PREC_ROW, kind == ZIA_EK_LIST ? ZIA_EK_LIST_ROW : ZIA_EK_MATRIX_ROW, 0, 0);
      ++st.pos;
      st.expectOperand = true;
      return ZIA_OK;
    }
    case ']':
      // This emits the last row and then any join. The bracket entry itself produces no code and
      // is simply popped.
      if ((rc = FlushCode(st, ZIA_PREC_MATRIX))) return rc;
      if (st.top == 0) return ZIA_ERR_UNEXPECTED_EXPR_END;
      if (ZIAExprTopKind(st) != ZIA_EK_MATRIX) return ZIA_ERR_UNEXPECTED_RIGHT_BRACKET;
      --st.top;
      ++st.pos;
      return ZIA_OK;
    case '}': return ZIAExprCloseBrace(st);
    case '(': return ZIAExprOpenParen(st);
    case '{': return ZIAExprOpenBrace(st);
    case ':': return ZIAExprColon(st);
    case '.': {
      const unsigned char next = ZIAExprAt(st, st.pos + 1);
      if (ZIAIsLetter(next) || next == '_' || next == '(') return ZIAExprField(st);
      return ZIAExprOperator(st);
    }
    default: return ZIAExprOperator(st);
  }
}

}  // namespace

// Alternates between two states: while `expectOperand` is set a token must start a value,
// otherwise it must continue or end one. The handlers advance `st.pos` and switch the state
// themselves, so a new handler must do both.
int CompileExpr(ZIAContext* ctx, int64_t library, const char* text, int64_t* pos, int64_t end, int64_t* work,
                int64_t workCapWords, ZIAUnit* code, int64_t codeCap, int64_t* codePos, int64_t nargout,
                const char* names, int64_t nNames, int64_t* produced, int64_t* targetPos, int flags,
                const ZIANameIndex* nameIndex) {
  if (targetPos) *targetPos = -1;
  const int64_t exprStart = *codePos;
  if (workCapWords < ZIA_EXPR_ITEM_WORDS + 1) return ZIA_ERR_TOO_MANY_NESTED_SUBEXPR;
  if (*pos >= end) return ZIA_ERR_INCOMPLETE_EXPR;
  ZIAExprState st{ctx, library, text, *pos, end, reinterpret_cast<ZIAExprItem*>(work), 0, workCapWords, code,
                  codeCap, *codePos, nargout, names, nNames, nameIndex, flags, *codePos, 1, -1, true};
  int rc = ZIA_OK;
  while (st.pos < st.end) {
    if (!ZIAExprHasRoom(st, 1)) {
      rc = ZIA_ERR_TOO_MANY_NESTED_SUBEXPR;
      break;
    }
    rc = st.expectOperand ? OperandToken(st) : AfterOperandToken(st);
    if (rc) break;
  }
  *pos = st.pos;
  *codePos = st.codePos;
  if (targetPos) *targetPos = st.targetPos;
  // This is the one error after which the emitted code is usable, so its value count is reported
  // too. It returns before constant folding.
  if (rc == ZIA_ERR_UNEXPECTED_EXPR_END && produced) *produced = st.produced;
  if (rc) return rc;

  if (st.expectOperand) return ZIA_ERR_INCOMPLETE_EXPR;
  if (st.top > 0) {
    if ((rc = FlushCode(st, 0))) return rc;
    if (st.top > 0) return ZIA_ERR_INCOMPLETE_EXPR;
    // Something still open at the end, such as an operator or access chain, has reduced everything
    // to one value. With an empty stack, the count recorded by a closing call stands.
    st.produced = 1;
    *codePos = st.codePos;
  }
  // Folding covers just this expression's code and gets both positions by pointer, since
  // shortening the code can move them.
  if (ctx->optimizationLevel >= 4) ZIAFoldConstants(code, exprStart, codePos, targetPos);
  if (produced) *produced = st.produced;
  // Requesting two values from "a+b" fails here, because an operator yields one.
  if (st.produced < nargout) return ZIA_ERR_INCORRECT_NARGOUT;
  return ZIA_OK;
}

// Commas count at depth 0 alone: "a,f(b,c))" gives 2. Bracket kinds are not matched against each
// other here; an immediate closer also gives 1.
int64_t CountArguments(const char* text, int64_t length) {
  int64_t depth = 0, commas = 0;
  int prev = -1;
  for (int64_t p = 0; p < length; ++p) {
    const unsigned char c = static_cast<unsigned char>(text[p]);
    // A single quote can be a transpose or open a string, depending on the character before it,
    // hence `prev`.
    if (c == '"' || (c == '\'' && !ZIAQuoteIsTranspose(prev))) {
      for (++p; p < length && static_cast<unsigned char>(text[p]) != c; ++p) {
        // Steps over the escaped character, so an escaped quote does not end the string.
        if (text[p] == '\\') ++p;
      }
      if (p >= length) return 1;
      prev = c;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return commas + 1;
      --depth;
    } else if (c == ',' && depth == 0) {
      ++commas;
    }
    prev = c;
  }
  return 1;
}
