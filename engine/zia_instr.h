// Compiled-code format: instruction descriptors, the built-in name table, the compiled-function header,
// and the small services that walk code by these tables. Everything here is a stored format: opcode
// numbers, operand layouts and row contents are carried unchanged in saved states.
#pragma once
#include "engine/zia_base.h"
#include "engine/zia_opcodes.h"

struct ZIAContext;

// --- Operand kinds ----------------------------------------------------------------------------
// How the operand units after an opcode are laid out; with the row's operand count they give the
// instruction length in 16-bit units.
enum ZIAOperandKind : int32_t {
  ZIA_OPK_NONE = 0,    // no operands
  ZIA_OPK_WORDS = 1,   // count signed 16-bit units
  ZIA_OPK_QUADS = 2,   // count 64-bit values (4 units each); no row uses it
  ZIA_OPK_INT32 = 3,   // count 32-bit values, 2 units each, low unit first
  ZIA_OPK_INT64 = 4,   // count 64-bit integers, 4 units each, low unit first
  ZIA_OPK_DOUBLE = 5,  // count doubles, 4 units each in host order, 8-byte aligned in the code area
  ZIA_OPK_TEXT8 = 6,   // [n] then n bytes two per unit, first byte low, odd n padded with a zero byte
  ZIA_OPK_TEXT16 = 7,  // [n] then n UTF-16 units
  ZIA_OPK_BYTES = 8,   // [low, high] then n = low + 65536 * high bytes packed as ZIA_OPK_TEXT8
};

// --- Instruction descriptors ------------------------------------------------------------------
// Packed argument counts: nargin * 16 + nargout. A nibble of ZIA_NARG_OPERAND means the count is an
// operand unit (the input count first); ZIA_NOT_A_CALL marks an instruction that is not function-like.
constexpr int32_t ZIA_NARG_OPERAND = 15;
constexpr int32_t ZIA_NOT_A_CALL = -2;
constexpr int32_t ZIAArgCounts(int32_t nIn, int32_t nOut) { return nIn * 16 + nOut; }

// Flag bit 0: no side effect; a silent expression statement made only of such instructions may be dropped.
constexpr int32_t ZIA_INSTR_PURE = 1;

struct ZIAInstrDescr {
  int32_t opcode;       // equals the row number
  int32_t operandKind;  // ZIAOperandKind
  int32_t nOperands;    // operands of that kind; 0 exactly when the kind is ZIA_OPK_NONE
  int32_t argCounts;    // ZIAArgCounts(...) or ZIA_NOT_A_CALL
  int32_t flags;        // ZIA_INSTR_PURE
};
static_assert(sizeof(ZIAInstrDescr) == 20);
static_assert(offsetof(ZIAInstrDescr, argCounts) == 12);

constexpr int ZIA_INSTR_COUNT = ZIA_OP_TABLE_COUNT;
extern const ZIAInstrDescr instrDescr[ZIA_INSTR_COUNT];

// --- Built-in name table ----------------------------------------------------------------------
// Argument-count specification (low 16 bits of a spec field). Bit 15 clear: a fixed count in bits 0..6.
// Bit 15 set: minimum in bits 0..6, maximum in bits 7..13, maximum 127 = unbounded. Bit 14 in an input
// spec: the built-in accepts named arguments. A variable input spec makes the compiler write the actual
// input count as an operand unit, a variable output spec the requested output count after it.
constexpr int64_t ZIA_SPEC_VARIABLE = 0x8000;
constexpr int64_t ZIA_SPEC_NAMED = 0x4000;
constexpr int64_t ZIA_SPEC_UNBOUNDED = 127;
constexpr int64_t ZIAFixedSpec(int64_t n) { return n; }
constexpr int64_t ZIARangeSpec(int64_t minCount, int64_t maxCount) {
  return ZIA_SPEC_VARIABLE | (maxCount << 7) | minCount;
}
constexpr int64_t ZIAOpenSpec(int64_t minCount) { return ZIARangeSpec(minCount, ZIA_SPEC_UNBOUNDED); }
constexpr int64_t ZIANamedSpec(int64_t spec) { return spec | ZIA_SPEC_NAMED; }

constexpr bool ZIASpecIsVariable(int64_t spec) { return (spec & ZIA_SPEC_VARIABLE) != 0; }
constexpr bool ZIASpecAcceptsNamed(int64_t spec) { return (spec & ZIA_SPEC_NAMED) != 0; }
constexpr bool ZIASpecIsUnbounded(int64_t spec) { return (spec & 0xBF80) == 0xBF80; }
constexpr int64_t ZIASpecMin(int64_t spec) { return spec & 0x7F; }
constexpr int64_t ZIASpecMax(int64_t spec) { return ZIASpecIsVariable(spec) ? (spec >> 7) & 0x7F : spec & 0x7F; }
// True when a call with n arguments (inputs or outputs) fits the argument-count specification.
constexpr bool ZIASpecAdmits(int64_t spec, int64_t n) {
  if (!ZIASpecIsVariable(spec)) return n == (spec & 0x7F);
  return n >= ZIASpecMin(spec) && (ZIASpecIsUnbounded(spec) || n <= ZIASpecMax(spec));
}

constexpr int ZIA_BUILTIN_NAME_BYTES = 16;

// One row per built-in name; the table ends with a row of opcode ZIA_BUILTIN_END and an empty name.
struct ZIABuiltinEntry {
  int64_t opcode;   // read as 16-bit
  int64_t inSpec;   // low 16 bits used
  int64_t outSpec;  // low 16 bits used
  char name[ZIA_BUILTIN_NAME_BYTES];  // NUL-padded; no terminator when 16 bytes long
};
static_assert(sizeof(ZIABuiltinEntry) == 40);
static_assert(offsetof(ZIABuiltinEntry, name) == 24);

constexpr int ZIA_BUILTIN_COUNT = 281;  // named rows; i/j, inf/Inf and nan/NaN share opcodes
constexpr int64_t ZIA_BUILTIN_END = 0xFFFF;
extern const ZIABuiltinEntry ziabf[ZIA_BUILTIN_COUNT + 1];

// Row index of the first built-in whose name equals name[0..length) (case-sensitive), or -1.
int ZIAFindBuiltin(const char* name, int64_t length);

// The argument counts the rows of one built-in opcode admit together (aliases share an opcode): input and
// output counts from min to max, max ZIA_SPEC_UNBOUNDED for no bound. nRows 0: no row names the opcode.
struct ZIABuiltinCounts {
  int16_t nRows;
  int16_t inMin, inMax;
  int16_t outMin, outMax;
};
// One entry per opcode 0 .. ZIA_INSTR_COUNT-1.
extern const ZIABuiltinCounts* const builtinCounts;

// --- Compiled-function header -----------------------------------------------------------------
// Five 16-bit units at the start of every compiled function, followed by one input-slot unit per input,
// then (unless ZIA_CODE_NO_NAMES) one 32-byte name per local variable, then the instructions.
struct ZIACodeHeader {
  int16_t flags;      // ZIACodeFlags
  int16_t nLocals;    // local variables; the outputs are variables 0 .. nOutputs-1
  int16_t nInputs;    // counting the varargin list and the named-argument structure
  int16_t nOutputs;   // counting the varargout list
  int16_t firstLine;  // first source line
};
static_assert(sizeof(ZIACodeHeader) == 10);
static_assert(offsetof(ZIACodeHeader, firstLine) == 8);

enum ZIACodeFlags : int16_t {
  ZIA_CODE_VARARGIN = 0x01,    // extra inputs gathered in a list
  ZIA_CODE_NAMEDARGIN = 0x02,  // named arguments gathered in a structure, the last input
  ZIA_CODE_VARARGOUT = 0x04,   // outputs taken from the last output's list
  ZIA_CODE_DEFINITION = 0x08,  // constant definition: no inputs, at most one output, no locals
  ZIA_CODE_NO_NAMES = 0x10,    // no local-variable name table
  ZIA_CODE_TRUSTED = 0x20,
  ZIA_CODE_SANDBOXED = 0x40,
  ZIA_CODE_HIDDEN = 0x80,      // hidden implementation
};

constexpr int64_t ZIA_CODE_HEADER_UNITS = 5;
constexpr int64_t ZIA_CODE_NAME_BYTES = 32;
constexpr int64_t ZIA_CODE_NAME_UNITS = ZIA_CODE_NAME_BYTES / 2;
constexpr int16_t ZIA_IGNORED_INPUT = -1;  // input slot of an ignored input ("~")

// The header is read by copy: code lives in 16-bit units of the block and may move.
inline ZIACodeHeader ZIAReadCodeHeader(const ZIAUnit* code) {
  ZIACodeHeader h;
  std::memcpy(&h, code, sizeof h);
  return h;
}
// Local-variable slot of input i (0-based), or ZIA_IGNORED_INPUT.
inline int16_t ZIACodeInputSlot(const ZIAUnit* code, int64_t i) {
  return static_cast<int16_t>(code[ZIA_CODE_HEADER_UNITS + i]);
}
// Name of local variable v: ZIA_CODE_NAME_BYTES bytes, NUL-padded. Only without ZIA_CODE_NO_NAMES.
inline const char* ZIACodeLocalName(const ZIAUnit* code, int64_t v) {
  const ZIACodeHeader h = ZIAReadCodeHeader(code);
  return reinterpret_cast<const char*>(code + ZIA_CODE_HEADER_UNITS + h.nInputs + v * ZIA_CODE_NAME_UNITS);
}
// Units from the header to the first instruction.
constexpr int64_t ZIACodeEntryUnits(const ZIACodeHeader& h) {
  return ZIA_CODE_HEADER_UNITS + h.nInputs + ((h.flags & ZIA_CODE_NO_NAMES) ? 0 : ZIA_CODE_NAME_UNITS * h.nLocals);
}
// Input position receiving the varargin list (with ZIA_CODE_VARARGIN) and the named-argument structure.
constexpr int64_t ZIACodeVarArgInInput(const ZIACodeHeader& h) {
  return (h.flags & ZIA_CODE_NAMEDARGIN) ? h.nInputs - 2 : h.nInputs - 1;
}
constexpr int64_t ZIACodeNamedArgInput(const ZIACodeHeader& h) { return h.nInputs - 1; }

// --- Services -----------------------------------------------------------------------------------
// Length in 16-bit units of the instruction at p. Every walk over code advances by it. Text and block
// lengths are read unsigned, so the length is never below the instruction's fixed part.
[[gnu::always_inline]] inline int64_t ZIAGetInstrLength(const ZIAUnit* p) {
  const int opcode = static_cast<int16_t>(p[0]);
  if (opcode >= ZIA_OP_FIRST_EXTENSION) return 3;
  if (opcode < 0) return 1;
  const ZIAInstrDescr& d = instrDescr[opcode];
  switch (d.operandKind) {
    case ZIA_OPK_WORDS: return 1 + d.nOperands;
    case ZIA_OPK_QUADS:
    case ZIA_OPK_INT64:
    case ZIA_OPK_DOUBLE: return 1 + 4 * int64_t(d.nOperands);
    case ZIA_OPK_INT32: return 1 + 2 * int64_t(d.nOperands);
    case ZIA_OPK_TEXT8: return 2 + (int64_t(p[1]) + 1) / 2;
    case ZIA_OPK_TEXT16: return 2 + int64_t(p[1]);
    case ZIA_OPK_BYTES: return 3 + (int64_t(p[1]) + 65536 * int64_t(p[2]) + 1) / 2;
    default: return 1;
  }
}

// Input and output counts of a function-like instruction (either out pointer may be null); operand counts
// are read as signed 16-bit. 108 and nothing written for an instruction that is not function-like.
int ZIAGetInstrNargs(const ZIAUnit* p, int64_t* nIn, int64_t* nOut);

// Agreement check of a descriptor table (ZIA_INSTR_COUNT rows) and a built-in table (ZIA_BUILTIN_COUNT named
// rows): 0, or 600 at the first inconsistency. The form without arguments checks the engine's own tables.
int ZIACheckInstrArray(const ZIAInstrDescr* descr, const ZIABuiltinEntry* builtins);
int ZIACheckInstrArray();

// Name of the function an opcode runs, for messages: the first built-in row of that opcode, an extension
// row's name, or, with opSymbol, the symbol of the operator implemented by that function ("*" for mtimes).
// name receives 32 bytes, NUL-padded; all zero when the opcode names nothing.
constexpr int ZIA_FN_NAME_BYTES = 32;
void ZIAGetFnOrOpName(ZIAContext* ctx, int64_t opcode, bool opSymbol, char name[ZIA_FN_NAME_BYTES]);
