// The operator table: each operator's kind, precedence, symbol and the function it compiles to.
// Rows are tried in order and the first whose symbol matches wins, so a longer symbol precedes its prefixes.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

enum ZIAOperatorKind : int32_t {
  ZIA_OPERATOR_INFIX = 0,
  ZIA_OPERATOR_PREFIX = 1,
  ZIA_OPERATOR_POSTFIX = 3,
  ZIA_OPERATOR_SPECIAL = 5,  // short-circuit and conditional; function "***", not callable
  ZIA_OPERATOR_END = -1,
};

constexpr int ZIA_OPERATOR_SYMBOL_BYTES = 4;
constexpr int ZIA_OPERATOR_FN_BYTES = 12;

struct ZIAOperator {
  int32_t kind;        // ZIAOperatorKind
  int32_t precedence;  // higher binds tighter
  char symbol[ZIA_OPERATOR_SYMBOL_BYTES];  // NUL-padded
  char fnName[ZIA_OPERATOR_FN_BYTES];      // NUL-padded
};
static_assert(sizeof(ZIAOperator) == 24);
static_assert(offsetof(ZIAOperator, symbol) == 8);
static_assert(offsetof(ZIAOperator, fnName) == 12);

constexpr int ZIA_OPERATOR_COUNT = 31;
extern const ZIAOperator op[ZIA_OPERATOR_COUNT + 1];  // then an end row of kind ZIA_OPERATOR_END

// Position codes reported by ZIAGetOpName.
enum ZIAOperatorPosition : int {
  ZIA_OPPOS_PREFIX = 1,
  ZIA_OPPOS_INFIX = 2,
  ZIA_OPPOS_POSTFIX = 3,
  ZIA_OPPOS_SPECIAL = 4,
};

// Symbol of operator row index (an index below 0 is taken as 0), or null past the last row. The out
// values (each may be null) receive the function name (null for special operators), the position code
// and the precedence.
const char* ZIAGetOpName(ZIAContext* ctx, int64_t index, const char** fnName, int* position, int* precedence);
