/*
 * Defines the constant operator table and reads single rows of it by index. The table gets
 * external linkage from the extern declaration in the included header, as a constexpr array alone
 * would be local to this unit. Row order matters twice: it is the matching order of the symbols,
 * and it fixes the indices the reader takes. The same symbol may occupy two rows that differ in
 * kind, as "-" does at 17 (minus) and 29 (uminus).
 */
#include "engine/zia_operators.h"

// clang-format off
// {kind, precedence, symbol, function}
constexpr ZIAOperator op[ZIA_OPERATOR_COUNT + 1] = {
    {ZIA_OPERATOR_INFIX,   8,  ";",   "vertcat"},
    {ZIA_OPERATOR_INFIX,   10, ",",   "horzcat"},
    {ZIA_OPERATOR_INFIX,   12, ":",   "colon"},
    {ZIA_OPERATOR_SPECIAL, 12, "?",   "***"},
    {ZIA_OPERATOR_SPECIAL, 13, "||",  "***"},
    {ZIA_OPERATOR_SPECIAL, 14, "&&",  "***"},
    {ZIA_OPERATOR_INFIX,   15, "|",   "or"},
    {ZIA_OPERATOR_INFIX,   17, "&",   "and"},
    {ZIA_OPERATOR_INFIX,   19, "<=",  "le"},
    {ZIA_OPERATOR_INFIX,   19, "<",   "lt"},
    {ZIA_OPERATOR_INFIX,   19, ">=",  "ge"},
    {ZIA_OPERATOR_INFIX,   19, ">",   "gt"},
    {ZIA_OPERATOR_INFIX,   19, "===", "same"},
    {ZIA_OPERATOR_INFIX,   19, "==",  "eq"},
    {ZIA_OPERATOR_INFIX,   19, "~==", "unsame"},
    {ZIA_OPERATOR_INFIX,   19, "~=",  "ne"},
    {ZIA_OPERATOR_INFIX,   20, "+",   "plus"},
    {ZIA_OPERATOR_INFIX,   20, "-",   "minus"},
    {ZIA_OPERATOR_INFIX,   21, "*",   "mtimes"},
    {ZIA_OPERATOR_INFIX,   21, "/",   "mrdivide"},
    {ZIA_OPERATOR_INFIX,   21, "\\",  "mldivide"},
    {ZIA_OPERATOR_INFIX,   21, ".*",  "times"},
    {ZIA_OPERATOR_INFIX,   21, "./",  "rdivide"},
    {ZIA_OPERATOR_INFIX,   21, ".\\", "ldivide"},
    {ZIA_OPERATOR_INFIX,   23, "^",   "mpower"},
    {ZIA_OPERATOR_INFIX,   23, ".^",  "power"},
    {ZIA_OPERATOR_POSTFIX, 23, "'",   "ctranspose"},
    {ZIA_OPERATOR_POSTFIX, 23, ".'",  "transpose"},
    {ZIA_OPERATOR_PREFIX,  18, "~",   "not"},
    {ZIA_OPERATOR_PREFIX,  22, "-",   "uminus"},
    {ZIA_OPERATOR_PREFIX,  22, "+",   "uplus"},
    {ZIA_OPERATOR_END,     0,  "",    ""},
};
// clang-format on

static_assert(op[ZIA_OPERATOR_COUNT].kind == ZIA_OPERATOR_END && op[ZIA_OPERATOR_COUNT - 1].kind != ZIA_OPERATOR_END);

const char* ZIAGetOpName(ZIAContext* ctx, int64_t index, const char** fnName, int* position, int* precedence) {
  if (index < 0) index = 0;
  // Keeps the end row out of reach: its symbol is an empty string, not null. The out values stay
  // untouched here.
  if (index >= ZIA_OPERATOR_COUNT) return nullptr;
  const ZIAOperator& row = op[index];
  if (fnName) *fnName = row.kind == ZIA_OPERATOR_SPECIAL ? nullptr : row.fnName;
  if (position) {
    // Kinds and position codes are numbered differently (infix is kind 0 but position 2), so the
    // kind cannot be returned as it is.
    switch (row.kind) {
      case ZIA_OPERATOR_PREFIX: *position = ZIA_OPPOS_PREFIX; break;
      case ZIA_OPERATOR_INFIX: *position = ZIA_OPPOS_INFIX; break;
      case ZIA_OPERATOR_POSTFIX: *position = ZIA_OPPOS_POSTFIX; break;
      default: *position = ZIA_OPPOS_SPECIAL; break;
    }
  }
  if (precedence) *precedence = row.precedence;
  // Points into the static table, as fnName does, so callers must not free it.
  return row.symbol;
}
