// Statement compiler: source text of the language to bytecode, in two passes over the whole text and without a
// syntax tree. Phase 1 turns each statement into a record (kind, line, normalised target and expression text)
// and gives every assignment target its variable slot; phase 2 turns the records into code, adding the
// control flow: open blocks on a small stack, forward jumps chained through their own operand units and
// patched when the block ends.
//
// Working storage is borrowed, never allocated: the records live in the free part of the data stack, the
// block stack and the expression compiler's work stack in the free part of the descriptor stack. Nothing may
// push onto either stack while ZIACompile runs.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// The mode argument of ZIACompile: 0 or more is a user function's function-table index.
enum ZIACompileMode : int64_t {
  ZIA_COMPILE_COMMAND = -1,   // command-line and eval code, or an expression list
  ZIA_COMPILE_INLINE = -2,    // inline function: the text starts with a "function" header
  ZIA_COMPILE_FRAGMENT = -3,  // one expression with a fixed number of outputs
};

// Statement kinds: the first word of a statement record.
enum ZIAStatementKind : int64_t {
  ZIA_ST_SILENT = 0, ZIA_ST_DISPLAYED = 1, ZIA_ST_COMMAND = 2, ZIA_ST_IF = 3, ZIA_ST_ELSEIF = 4, ZIA_ST_ELSE = 5,
  ZIA_ST_END = 6, ZIA_ST_SWITCH = 7, ZIA_ST_CASE = 8, ZIA_ST_OTHERWISE = 9, ZIA_ST_FOR = 10, ZIA_ST_WHILE = 11,
  ZIA_ST_REPEAT = 12, ZIA_ST_UNTIL = 13, ZIA_ST_BREAK = 14, ZIA_ST_CONTINUE = 15, ZIA_ST_PARFOR = 16,
  ZIA_ST_SPMD = 17, ZIA_ST_RETURN = 18, ZIA_ST_TRY = 20, ZIA_ST_CATCH = 21, ZIA_ST_GLOBAL = 22,
  ZIA_ST_PERSISTENT = 23,
};

// One statement of phase 1, followed by its target text and its expression text, each padded to whole words.
struct ZIAStatementRecord {
  int64_t statementKind;  // ZIAStatementKind
  int64_t statementLine;
  int64_t targetCount;
  int64_t targetLength;   // bytes
  int64_t exprLength;     // bytes
};
static_assert(sizeof(ZIAStatementRecord) == 40);
static_assert(offsetof(ZIAStatementRecord, exprLength) == 32);
constexpr int64_t ZIA_STATEMENT_RECORD_WORDS = 5;

// Block kinds of the open-block stack.
enum ZIABlockKind : int64_t {
  ZIA_BK_IF = 23, ZIA_BK_SWITCH = 24, ZIA_BK_WHILE = 25, ZIA_BK_FOR = 26, ZIA_BK_PARFOR = 27, ZIA_BK_REPEAT = 28,
  ZIA_BK_SPMD = 29, ZIA_BK_TRY = 30,
};

// One open block. Chains hold code positions (units) of jump operands, -1 when empty.
struct ZIABlockRecord {
  int64_t stmtKind;       // always 3
  int64_t blockKind;      // ZIABlockKind
  int64_t blockLine;
  int64_t pending;        // if/switch: jump to patch; while/repeat: loop start; for: loop step; try: handler chain
  int64_t exitChain;      // try: -1 while in its try part, then the jump over the catch part
  int64_t continueChain;  // repeat: continue jumps
  int64_t spare;
};
static_assert(sizeof(ZIABlockRecord) == 56);
static_assert(offsetof(ZIABlockRecord, continueChain) == 40);
constexpr int64_t ZIA_BLOCK_RECORD_WORDS = 7;

// How ZIACompile compiles a text.
struct ZIACompileOptions {
  int64_t library = 0;
  int64_t mode = ZIA_COMPILE_COMMAND;  // ZIACompileMode, or a function index for a function's text
  int64_t firstLine = 1;
  bool stopAtNextDefinition = false;
  // The frame's variable-name table in mode -1 (null when there is none; *nVars is updated with the slots
  // that assignment targets created); ignored in the other modes.
  char* names = nullptr;
  int64_t* nVars = nullptr;
  int64_t varCapacity = 0;
  int64_t nargoutWanted = 0;        // values wanted by the single-expression modes (mode -1 with nExpressions
                                    // null, mode -3)
  int64_t* nExpressions = nullptr;  // non-null in mode -1: the text is an expression list; receives its length
  bool ans = false;                 // slot 0 of the table is "ans" and receives expression statements' values
  bool deferred = false;            // names that resolve to nothing compile as calls by name
  bool skipDefinitions = false;     // "function" and "define" definitions in the text are passed over
  bool dropNames = false;           // function modes: the name table leaves the finished code (header flag 0x10)
};

// Compiles `text` (length bytes) into `code` (capacity in units; it must start on an 8-byte boundary) and
// gives the code length in units, header included.
// The current function index (ctx->errorFunction) is set by the caller before compiling. On success it
// becomes -1 and the current line 0; on failure both name the error's location, and a current stack frame
// receives the line and the mode.
int ZIACompile(ZIAContext* ctx, const char* text, int64_t length, ZIAUnit* code, int64_t codeCapacity,
               int64_t* codeLength, const ZIACompileOptions& options);

// Registers ZIACompile as the function table's compiler, so that registered functions compile on first call,
// and binds the interpreter's calls by name.
void ZIAInstallStatementCompiler();

// Tells the context's compile listener of an event and returns its result; a negative length means a
// NUL-terminated text. Without a listener nothing is called and the result is 0.
int ZIA_CallCompileHook(ZIAContext* ctx, int64_t event, int64_t a, int64_t b, const char* text, int64_t length);
