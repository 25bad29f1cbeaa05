// Expression compiler: one pass over normalised expression text, appending 16-bit instructions to a code
// buffer, without a syntax tree.
//
// Open constructs (operators waiting for an operand, brackets, calls, index brackets, access chains) are
// 7-word entries on a work stack the caller provides (the statement compiler places it in the free part of
// the descriptor stack); an entry turns into code when something of lower precedence, a separator, a
// closing bracket or the end of the text forces it out (FlushCode). Nothing is allocated: the work stack and
// the code buffer are the only working memory. Code positions are 16-bit units from the start of the code
// buffer; the buffer must start on an 8-byte boundary so that double operands aligned within it are aligned
// in memory.
#pragma once
#include "engine/zia_base.h"

struct ZIANameIndex;

struct ZIAContext;

// --- Flags of CompileExpr -------------------------------------------------------------------------------------
enum : int {
  ZIA_EXPR_OPTIONAL = 1,   // a final call with fewer than one value requested may give one value or none
  ZIA_EXPR_DEFERRED = 2,   // names that resolve to nothing compile as calls by name, without a check
  ZIA_EXPR_TARGET = 4,     // assignment target: the first variable starts an assignment chain
  ZIA_EXPR_FOR_RANGE = 8,  // a top-level range compiles to makeRange (for-loop ranges)
};

// --- Work-stack entries -----------------------------------------------------------------------------------
// One open construct: 7 words of the caller's work stack. Layout internal to the compiler.
struct ZIAExprItem {
  int64_t prec;    // flushed when at least the limit, for kinds that produce code
  int64_t kind;    // ZIAExprKind
  int64_t unused;  // written as -1, never read
  int64_t arg;     // operator row, built-in row, extension row, function key, slot, instruction or position
  int64_t aux;     // index brackets: colon mask; isdefined calls: code position after the isdefined instruction
  int64_t count;   // values completed so far (arguments, indices, elements of a row, left operand)
  int64_t nindex;  // index brackets: indices counted in advance from the text
};
static_assert(sizeof(ZIAExprItem) == 56);
constexpr int64_t ZIA_EXPR_ITEM_WORDS = 7;
static_assert(ZIAWordsToBytes(ZIA_EXPR_ITEM_WORDS) == sizeof(ZIAExprItem));

enum ZIAExprKind : int64_t {
  ZIA_EK_BINARY = 0,        // binary operator waiting for its right operand; also ';' in brackets
  ZIA_EK_PREFIX = 1,        // prefix operator
  ZIA_EK_RANGE = 4,         // a:b, or a:b:c once count is 1
  ZIA_EK_JUMP = 5,          // '?' (prec 12), '||' (13), '&&' (14); arg: jump operand to patch
  ZIA_EK_GROUP = 6,         // ( )
  ZIA_EK_LIST = 7,          // { } literal
  ZIA_EK_MATRIX = 8,        // [ ] literal
  ZIA_EK_LIST_ROW = 9,      // current row of a list literal
  ZIA_EK_MATRIX_ROW = 10,   // current row of a matrix literal
  ZIA_EK_BUILTIN_CALL = 11,
  ZIA_EK_EXT_CALL = 12,
  ZIA_EK_EXT_CALL_NAMED = 13,  // extension row taking named arguments, or a generic-name row
  ZIA_EK_USER_CALL = 14,
  ZIA_EK_ANON_FUN = 15,
  ZIA_EK_CHAIN = 16,        // access chain on a variable (read)
  ZIA_EK_TARGET_CHAIN = 17, // access chain on an assignment target
  ZIA_EK_PAREN_INDEX = 18,
  ZIA_EK_BRACE_INDEX = 19,
  ZIA_EK_DYN_FIELD = 20,
  ZIA_EK_PAREN_DYN_FIELD = 21,  // parenthesised index followed by '.('
  ZIA_EK_FREE_LIST_CALL = 22,
};

// Precedences of the work-stack entries that are not operators.
enum : int64_t {
  ZIA_PREC_CALL = 2, ZIA_PREC_GROUP = 4, ZIA_PREC_LIST = 5, ZIA_PREC_MATRIX = 6, ZIA_PREC_ROW_SEPARATOR = 8,
  ZIA_PREC_ROW = 9, ZIA_PREC_COMMA = 10, ZIA_PREC_ANON_FUN = 11, ZIA_PREC_RANGE = 12, ZIA_PREC_CONDITIONAL = 12,
  ZIA_PREC_OR_ELSE = 13, ZIA_PREC_POSTFIX = 23, ZIA_PREC_CHAIN = 24,
};

// --- Compiling ----------------------------------------------------------------------------------------------

// Compiles the expression text[*pos, end) into code[*codePos, codeCap). `work` holds workCapWords words.
// `names` is the variable-name table (nNames entries of ZIA_VAR_NAME_BYTES bytes). `produced` (may be null)
// gets the number of values the expression gives; `targetPos` (may be null) the code position of the
// refVarForAssign that starts an assignment target, or of the getVar of a lone top-level variable, else -1.
// On 211 (a ')', ',' or ']' with nothing open) the position is left on that character and the code before it
// is complete. On any other error the code past the starting position is undefined.
int CompileExpr(ZIAContext* ctx, int64_t library, const char* text, int64_t* pos, int64_t end, int64_t* work,
                int64_t workCapWords, ZIAUnit* code, int64_t codeCap, int64_t* codePos, int64_t nargout,
                const char* names, int64_t nNames, int64_t* produced, int64_t* targetPos, int flags,
                const ZIANameIndex* nameIndex = nullptr);

// Number of top-level comma-separated items from just after an opening bracket up to its closing bracket;
// 1 when there is none. Strings are skipped.
int64_t CountArguments(const char* text, int64_t length);

// Appends one call of operator row `opRow` of table `op` with nIn inputs (1, 2, or 3 for a range with a step):
// a visible user function of the operator's name, else an extension row of that name, else the built-in.
// Errors: 6 (fewer than 5 units left), 121 (no such function, or it cannot give one value), 193.
int CompileOp(ZIAContext* ctx, int64_t library, ZIAUnit* code, int64_t codeCap, int64_t* codePos, int64_t opRow,
              int64_t nIn);

// --- Literal constants ------------------------------------------------------------------------------------
// Each reads the literal at *pos (position left just after it) and appends one push instruction.
// `wideStrings` emits every string constant in 16-bit form.

// A number (a digit, or '.' and a digit). Errors: 6, 179, 180 (formatted with the character found).
int ZIACompileNumber(ZIAContext* ctx, const char* text, int64_t end, int64_t* pos, ZIAUnit* code, int64_t codeCap,
                     int64_t* codePos);
// A quoted string. Errors: 6, 170, 171, 189 (more than 65535 units).
int ZIACompileString(ZIAContext* ctx, const char* text, int64_t end, int64_t* pos, ZIAUnit* code, int64_t codeCap,
                     int64_t* codePos, bool wideStrings);
// Inline data after "@/". Errors: 6, 162, 163.
int ZIACompileInlineData(ZIAContext* ctx, const char* text, int64_t end, int64_t* pos, ZIAUnit* code,
                         int64_t codeCap, int64_t* codePos);
// A string constant of nBytes bytes (names and source texts the compiler needs at run time). Errors: 6, 189.
int CompilePushString(ZIAContext* ctx, const char* bytes, int64_t nBytes, ZIAUnit* code, int64_t codeCap,
                      int64_t* codePos, bool wideStrings);

// The compiler's wide-strings flag. The engine only ever clears it and keeps no context byte for it.
inline bool ZIACompilerWideStrings(const ZIAContext*) { return false; }

// --- Name resolution -----------------------------------------------------------------------------------------

// Function-table index of a user function named name[0, length) visible from `library` (the library, then
// its use list): plain functions and constructors, or, with anyClass, methods of any class too. A function
// registered without code is marked to be compiled before the new code runs. -1 when there is none.
int64_t ZIACompilerFindUserFunction(ZIAContext* ctx, int64_t library, const char* name, int64_t length,
                                    bool anyClass, int64_t* outKey);

// Signature of generic-name rows ("+genericFun0", "+genericFun"): at compile time called with execute 0 and
// no counts; 0 claims the name.
using ZIAGenericNameFn = int (*)(ZIAContext* ctx, const char* name, int64_t nameLength, int64_t library,
                                 int64_t execute, int64_t nIn, int64_t nOut, void* param);

// --- Test driver ----------------------------------------------------------------------------------------------

// Normalises `source` (ParseExpr) and compiles it as one expression, then appends the code to the code area
// (after nop padding to a 4-unit boundary, so double operands stay aligned). The normalised text and the code
// buffer live in the free data stack, the work stack in the free descriptor stack. With ZIA_EXPR_TARGET the
// target text of an assignment is compiled. `start` and `nUnits` locate the code in the code area;
// `targetPos` (may be null) is relative to `start`.
int ZIACompileExprForTest(ZIAContext* ctx, int64_t library, const char* source, const char* names, int64_t nNames,
                          int64_t nargout, int flags, int64_t* start, int64_t* nUnits, int64_t* produced,
                          int64_t* targetPos);
