// The check of compiled code by its instruction effects: what each opcode's operand units are and how many
// values it takes from the stack and pushes, and one pass over a function that holds its instructions to
// them. Saved states carry compiled code, so the restore check runs it over every stored function and
// inline function; with ZIACheckEmittedCode set the compiler runs it over everything it emits, so that the
// table and the compiler cannot drift apart.
#pragma once
#include "engine/zia_instr.h"

// --- Operand roles --------------------------------------------------------------------------------------------
// What an operand unit of a ZIA_OPK_WORDS instruction means, and so what range it must lie in.
enum ZIAOperandRole : uint8_t {
  ZIA_OPR_ANY = 0,       // any value (a constant, a line, a colon mask, an unused word)
  ZIA_OPR_SLOT = 1,      // a local variable: 0 <= slot < the function's locals
  ZIA_OPR_KEY = 2,       // a key of the key pool
  ZIA_OPR_COUNT = 3,     // a count of values: >= 0
  ZIA_OPR_OUTS = 4,      // outputs requested: >= 0, or -1 (one value, void when there is none)
  ZIA_OPR_JUMP = 5,      // an offset from the unit after it to an instruction of the same code
  ZIA_OPR_CATCH = 6,     // a handler's offset from the unit after the instruction; 0 or less: no handler
  ZIA_OPR_LIBRARY = 7,   // a library entry of the function table
  ZIA_OPR_FUNCTION = 8,  // a function-table entry, or -1 (no function) or -2 (an inline function)
};

// --- Stack counts ---------------------------------------------------------------------------------------------
// How many values an instruction takes, pushes or reaches: a constant 0..15, or a rule over its operands.
enum ZIAStackCount : uint8_t {
  ZIA_SC_OP0 = 16,      // operand 0
  ZIA_SC_OP1 = 17,      // operand 1
  ZIA_SC_OP0_PLUS1 = 18,  // operand 0 and one more (the function value of feval, the list of callFreeList)
  ZIA_SC_OUTS0 = 19,    // outputs requested in operand 0: the count, or one for -1
  ZIA_SC_OUTS1 = 20,    // ... in operand 1
  ZIA_SC_OUTS2 = 21,    // ... in operand 2
  ZIA_SC_INDEXED = 22,  // the indexed value and the subscripts of [n, colon mask] that are not colons
  ZIA_SC_INDEXED2 = 23, // as ZIA_SC_INDEXED, and one more (a reference, or a field name)
};

// --- Control flow ---------------------------------------------------------------------------------------------
enum ZIAFlow : uint8_t {
  ZIA_FLOW_NEXT = 0,    // goes on to the next instruction
  ZIA_FLOW_JUMP = 1,    // jumps by operand 0, never to the next
  ZIA_FLOW_BRANCH = 2,  // the next instruction, or a jump by operand 0 with the stack as the next gets it
  ZIA_FLOW_LOOP = 3,    // the next instruction, or a jump by operand 0 without the value pushed for the next
  ZIA_FLOW_KEEP = 4,    // the next instruction, or a jump by operand 0 that keeps the value the next loses
  ZIA_FLOW_CATCH = 5,   // the next instruction; a handler at operand 0 starts with operand 1 values
  ZIA_FLOW_END = 6,     // leaves the code (returns, ends, fails)
};

// --- Kinds of code ---------------------------------------------------------------------------------------------
// What a span of code is run as, one bit each, so that a row can name the kinds it may appear in. A function's
// frame is left only by a return, expression code's (command line, eval, a fragment, a constant definition)
// only by an end of code, a thread only by its end: any other end leaves a frame in place that the run goes
// on over. Handlers are inline functions.
enum ZIACodeKind : uint8_t {
  ZIA_CODE_FUNCTION = 1,  // a user function, an inline function or a handler
  ZIA_CODE_COMMAND = 2,   // command-line, eval or fragment code, a constant definition
  ZIA_CODE_THREAD = 4,    // a thread's code
  ZIA_CODE_ANY = 7,
};

// One row per opcode: operand roles of the first three operand units, the values taken, pushed and reached
// (those that must lie above the frame, taken or not), the flow, and the kinds of code it may appear in.
struct ZIAInstrEffect {
  int16_t opcode;
  uint8_t roles[3];
  uint8_t takes;
  uint8_t pushes;
  uint8_t reaches;
  uint8_t flow;
  uint8_t within = ZIA_CODE_ANY;
};
static_assert(sizeof(ZIAInstrEffect) == 10);

// One row per opcode 0 .. ZIA_INSTR_COUNT-1, in opcode order.
extern const ZIAInstrEffect* const instrEffect;
// The row of every extension call [nargin, nargout].
extern const ZIAInstrEffect extensionEffect;

// A count of the instruction at instr by its row's rule (ZIAStackCount) or constant.
int64_t ZIAEffectCount(const ZIAUnit* instr, uint8_t rule);
// The effect row of an opcode (extension calls share one), or null for an opcode without one.
const ZIAInstrEffect* ZIAEffectRow(int64_t op);
// The change of the stack depth from the instruction at `from` to the one at `to` along the path that goes
// through each instruction's next one, an unconditional jump's target, and a conditional jump's target only when
// that is `to` itself, in at most maxSteps instructions. False when no such path reaches `to` (or an opcode
// has no row or leaves the code). Where the code holds (ZIACodeHolds), every path between two instructions
// changes the depth alike, so this is the change every run must show.
bool ZIAPathDepthChange(const ZIAUnit* from, const ZIAUnit* to, int64_t maxSteps, int64_t* change);

// The code [entry, end) of code units: code[entry] is the first instruction. nSlots: local variables the
// slot operands may name (-1: not checked, for code of a frame whose variables are not the code's own).
// scratch: ZIACodeCheckScratch(end - entry) words of room the check writes and does not keep. kind: what the
// code runs as (ZIACodeKind).
struct ZIACodeSpan {
  const ZIAUnit* code;
  int64_t entry;
  int64_t end;
  int64_t nSlots;
  int32_t* scratch;
  uint8_t kind;
};
constexpr int64_t ZIACodeCheckScratch(int64_t nUnits) { return 2 * nUnits; }

// True when every instruction of the span decodes and lies inside it, may appear in code of the span's kind,
// every operand is in its range (a built-in's argument counts in those its rows of the built-in table admit),
// every jump and handler lands on an instruction start, and the stack depth (0 at the entry) is the same at each
// instruction along every path, never below what an instruction takes or reaches, and no path runs past
// the end. Keys and function-table entries are checked against ctx. When false, *refusal (when given) says
// which check failed (a static text) and *failedAt (when given) the unit of the instruction it failed at.
// effects: the table (instrEffect, or a test's own).
bool ZIACodeHolds(ZIAContext* ctx, const ZIACodeSpan& span, const char** refusal = nullptr,
                  const ZIAInstrEffect* effects = instrEffect, int64_t* failedAt = nullptr);

// A compiled function of nUnits units (header, input slots, names, instructions): the header's counts, its
// flags' inputs and outputs, input slots among the locals and no two inputs in one slot, then ZIACodeHolds
// over its instructions with its locals as the slots, as expression code for a constant definition, as
// either for a fragment (ZIA_CODE_NO_NAMES without locals or inputs) and as a function's otherwise. scratch: ZIACodeCheckScratch(nUnits) words, as above.
bool ZIAFunctionCodeHolds(ZIAContext* ctx, const ZIAUnit* code, int64_t nUnits, int32_t* scratch,
                          const char** refusal = nullptr);

// Process-wide: the compiler checks everything it emits (tests and the language host's --check-code set it).
// Code that fails is an error of the compiler (12), said on standard error with the check that failed.
extern bool ZIACheckEmittedCode;
