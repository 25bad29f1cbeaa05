// Services over the instruction tables: argument counts, the start-up agreement check, opcode names.
#include "engine/zia_instr.h"
#include "engine/zia_operators.h"
#include "engine/zia_registry.h"

// The counts come packed from the opcode's descriptor row; extension opcodes have no row there, so
// both of their counts are read from operand units.
int ZIAGetInstrNargs(const ZIAUnit* p, int64_t* nIn, int64_t* nOut) {
  const int opcode = static_cast<int16_t>(p[0]);
  int32_t counts;
  if (opcode >= ZIA_OP_FIRST_EXTENSION) counts = ZIAArgCounts(ZIA_NARG_OPERAND, ZIA_NARG_OPERAND);
  else if (opcode < 0) return ZIA_ERR_BAD_ARG;
  else counts = instrDescr[opcode].argCounts;
  // This test must precede the unpacking: -2 would split into -1 inputs and 14 outputs.
  if (counts == ZIA_NOT_A_CALL) return ZIA_ERR_BAD_ARG;

  // Variable counts are operand units in order: the input count first, then the output count.
  const ZIAUnit* operand = p + 1;
  // For example, 33 unpacks to 2 inputs and 1 output; a nibble of 15 sends the reader to the
  // operand units instead.
  int64_t in = counts >> 4, out = counts & 15;
  if (in == ZIA_NARG_OPERAND) in = static_cast<int16_t>(*operand++);
  // The pointer has moved only if the input count was variable, so a lone variable output count is
  // read from p[1].
  if (out == ZIA_NARG_OPERAND) out = static_cast<int16_t>(*operand);
  if (nIn) *nIn = in;
  if (nOut) *nOut = out;
  return ZIA_OK;
}

// The first loop ties each descriptor to its row number, which lets the second index descriptors
// directly by opcode.
int ZIACheckInstrArray(const ZIAInstrDescr* descr, const ZIABuiltinEntry* builtins) {
  for (int i = 0; i < ZIA_INSTR_COUNT; ++i) {
    const ZIAInstrDescr& d = descr[i];
    if (d.opcode != i) return ZIA_ERR_INIT;
    if ((d.operandKind == ZIA_OPK_NONE) != (d.nOperands == 0)) return ZIA_ERR_INIT;
  }
  for (int i = 0; i < ZIA_BUILTIN_COUNT; ++i) {
    const ZIABuiltinEntry& b = builtins[i];
    const int opcode = static_cast<int16_t>(b.opcode);
    // A row naming no table opcode would send its callers outside the descriptor table.
    if (opcode < 0 || opcode >= ZIA_INSTR_COUNT) return ZIA_ERR_INIT;
    const ZIAInstrDescr& d = descr[opcode];
    if (d.argCounts == ZIA_NOT_A_CALL) continue;
    const int64_t inSpec = b.inSpec & 0xFFFF, outSpec = b.outSpec & 0xFFFF;
    if (!ZIASpecIsVariable(inSpec) && inSpec != (d.argCounts >> 4)) return ZIA_ERR_INIT;
    if (!ZIASpecIsVariable(outSpec) && outSpec != (d.argCounts & 15)) return ZIA_ERR_INIT;
    const int nVariable = int(ZIASpecIsVariable(inSpec)) + int(ZIASpecIsVariable(outSpec));
    // Each variable count takes one operand unit, so a variable input with a fixed output needs
    // exactly one operand.
    if (nVariable > 0 && nVariable != d.nOperands) return ZIA_ERR_INIT;
  }
  return ZIA_OK;
}

int ZIACheckInstrArray() { return ZIACheckInstrArray(instrDescr, ziabf); }

void ZIAGetFnOrOpName(ZIAContext* ctx, int64_t opcode, bool opSymbol, char name[ZIA_FN_NAME_BYTES]) {
  // Zeroing first supplies both the empty result and the padding, since the final copy brings no
  // terminator.
  std::memset(name, 0, ZIA_FN_NAME_BYTES);
  const char* found = nullptr;
  size_t length = 0;
  for (int i = 0; i < ZIA_BUILTIN_COUNT; ++i) {
    if (static_cast<int16_t>(ziabf[i].opcode) == opcode) {
      found = ziabf[i].name;
      // The length is bounded because a 16-byte name has no terminator.
      length = strnlen(found, ZIA_BUILTIN_NAME_BYTES);
      break;
    }
  }
  // Extension opcodes are named by their registry row; the row name may fill all 32 bytes.
  if (!found && opcode >= ZIA_OP_FIRST_EXTENSION && ctx) {
    if (const ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(ctx, opcode - ZIA_OP_FIRST_EXTENSION)) {
      found = row->name;
      length = strnlen(found, sizeof row->name);
    }
  }
  if (!found) return;

  if (opSymbol) {
    for (int k = 0; k < ZIA_OPERATOR_COUNT; ++k) {
      const size_t fnLength = strnlen(op[k].fnName, ZIA_OPERATOR_FN_BYTES);
      // Comparing lengths first keeps a name from matching a longer one that begins with it.
      if (fnLength == length && std::memcmp(op[k].fnName, found, length) == 0) {
        found = op[k].symbol;
        length = strnlen(found, ZIA_OPERATOR_SYMBOL_BYTES);
        break;
      }
    }
  }
  std::memcpy(name, found, length);
}
