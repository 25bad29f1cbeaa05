// Walking code: instruction lengths, argument counts of calls, and the compiled-function header.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/zia_instr.h"

namespace {

using Code = std::vector<ZIAUnit>;

// Negative operands and opcodes need this cast, since a braced list refuses a narrowing
// conversion. U(-5) is stored as 0xFFFB.
ZIAUnit U(int v) { return static_cast<ZIAUnit>(v); }

struct LengthCase {
  const char* what;
  Code code;  // the instruction's first units; only what the length depends on
  // Needs 64 bits: the largest block below takes 3 + 0x80000000 units, more than a signed 32-bit
  // integer holds.
  int64_t nUnits;
};

TEST(InstrLength, ByOperandKind) {
  // Lengths include the opcode unit. An 8-bit text adds a count unit and its bytes rounded up to
  // whole units, so 3 bytes give 2 + 2 = 4. A block has a two-unit byte count, low half first: 1,
  // 1 is 65537 bytes, hence 3 + 32769. Opcodes from 360 up take two count operands, and a negative
  // one is a single unit.
  const LengthCase cases[] = {
      {"nop", {U(ZIA_OP_nop)}, 1},
      {"plus, both specs fixed", {U(ZIA_OP_plus)}, 1},
      {"size, opcode and two counts", {U(ZIA_OP_size), 2, 1}, 3},
      {"disp, input count only", {U(ZIA_OP_disp), 4}, 2},
      {"isdefined, variable slot", {U(ZIA_OP_isdefined), 7}, 2},
      {"pushSmallInt", {U(ZIA_OP_pushSmallInt), U(-5)}, 2},
      {"pushRange", {U(ZIA_OP_pushRange), 1, 9, 2}, 4},
      {"pushDouble", {U(ZIA_OP_pushDouble)}, 5},
      {"pushInt32Wide", {U(ZIA_OP_pushInt32Wide)}, 3},
      {"pushUint64Wide", {U(ZIA_OP_pushUint64Wide)}, 5},
      {"8-bit text of 0 bytes", {U(ZIA_OP_pushString8), 0}, 2},
      {"8-bit text of 1 byte", {U(ZIA_OP_pushString8), 1}, 3},
      {"8-bit text of 3 bytes", {U(ZIA_OP_pushString8), 3}, 4},
      {"8-bit text of 4 bytes", {U(ZIA_OP_writeText8), 4}, 4},
      {"8-bit text of 65535 bytes", {U(ZIA_OP_pushString8), 0xFFFF}, 2 + 32768},
      {"16-bit text of 3 units", {U(ZIA_OP_pushString16), 3}, 5},
      {"16-bit text of 40000 units", {U(ZIA_OP_writeText16), 40000}, 40002},
      {"block of 0 bytes", {U(ZIA_OP_pushBytes), 0, 0}, 3},
      {"block of 40000 bytes", {U(ZIA_OP_pushBytes), 0x9C40, 0}, 3 + 20000},
      {"block of 65537 bytes", {U(ZIA_OP_pushBytes), 1, 1}, 3 + 32769},
      {"block of 0xFFFFFFFF bytes", {U(ZIA_OP_pushBytes), 0xFFFF, 0xFFFF}, 3 + 0x80000000LL},
      {"callByName", {U(ZIA_OP_callByName), U(-3), 2, 1}, 4},
      {"unsupported", {U(ZIA_OP_unsupported), 0, 0, 0}, 4},
      {"setCatch", {U(ZIA_OP_setCatch), 10, 0}, 3},
      {"lineMarker", {U(ZIA_OP_lineMarker), 0, 12}, 3},
      {"first extension call", {360, 1, 1}, 3},
      {"extension call without a row", {32767, 0, 0}, 3},
      {"negative opcode", {U(-1)}, 1},
  };
  for (const LengthCase& c : cases) {
    Code code = c.code;
    // Pads the short cases so that reading count units stays inside the vector. The text or block
    // data itself is absent, because the length must follow from the counts alone.
    code.resize(8, 0);
    EXPECT_EQ(ZIAGetInstrLength(code.data()), c.nUnits) << c.what;
  }
}

// A hand-assembled function body; walking it by lengths must stop on every instruction start and end
// exactly at its end.
TEST(InstrLength, WalkVisitsEveryInstruction) {
  Code code;
  std::vector<size_t> starts;
  // Notes where each instruction begins before adding its units, which gives the walk an
  // independent list to be compared with.
  auto emit = [&](std::initializer_list<int> units) {
    starts.push_back(code.size());
    for (int u : units) code.push_back(U(u));
  };
  emit({ZIA_OP_lineMarker, 0, 1});
  emit({ZIA_OP_nop});
  // The units of a wide operand run from least to most significant, so these four form the double
  // 2.0.
  emit({ZIA_OP_pushDouble, 0, 0, 0, 0x4000});
  // Five characters pack two to a unit, low byte first, and the last unit has a zero high byte: 2
  // + 3 = 5 units.
  emit({ZIA_OP_pushString8, 5, 'h' | 'e' << 8, 'l' | 'l' << 8, 'o'});
  emit({ZIA_OP_pushString16, 2, 0x20AC, 'x'});
  emit({ZIA_OP_pushBytes, 3, 0, 1 | 2 << 8, 3});
  emit({ZIA_OP_size, 2, 1});
  emit({ZIA_OP_plus});
  emit({ZIA_OP_jumpIfFalse, 2});
  // 365 lies past the table, so its length comes from the rule for extension calls and not from a
  // descriptor.
  emit({365, 2, 1});
  emit({ZIA_OP_pushInt64Wide, 1, 2, 3, 4});
  emit({ZIA_OP_setVar, 0});
  emit({ZIA_OP_returnFunction});

  std::vector<size_t> visited;
  size_t pos = 0;
  while (pos < code.size()) {
    visited.push_back(pos);
    // Jumps are not followed; the walk is purely linear. It relies on a length of at least 1, or
    // the loop would not end.
    pos += size_t(ZIAGetInstrLength(code.data() + pos));
  }
  // An overlong last instruction would leave pos beyond the 40 units, which the list of visited
  // starts alone would not show.
  EXPECT_EQ(pos, code.size());
  EXPECT_EQ(visited, starts);
}

// With zero operand words (empty texts and blocks) every opcode still advances a walk.
TEST(InstrLength, EveryTableOpcodeAdvances) {
  Code code(8, 0);
  for (int k = 0; k < ZIA_INSTR_COUNT; ++k) {
    code[0] = U(k);
    EXPECT_GE(ZIAGetInstrLength(code.data()), 1) << k;
  }
}

struct NargsCase {
  const char* what;
  Code code;
  int64_t nIn, nOut;
};

TEST(InstrNargs, CallsReportTheirCounts) {
  // Fixed counts come from the descriptor and variable ones from the operands, inputs before
  // outputs. With one variable side the single operand belongs to that side: sscanf with operand 3
  // gives 2 inputs and 3 outputs.
  const NargsCase cases[] = {
      {"plus", {U(ZIA_OP_plus)}, 2, 1},
      {"pi", {U(ZIA_OP_pi)}, 0, 1},
      {"drop", {U(ZIA_OP_drop)}, 1, 0},
      {"size: input count then output count", {U(ZIA_OP_size), 2, 5}, 2, 5},
      {"sscanf: only the output count is an operand", {U(ZIA_OP_sscanf), 3}, 2, 3},
      {"disp: only the input count is an operand", {U(ZIA_OP_disp), 4}, 4, 0},
      {"makeList", {U(ZIA_OP_makeList), 6}, 6, 1},
      {"pick reads both operands", {U(ZIA_OP_pick), 3, 2}, 3, 2},
      {"isdefined: fixed counts despite its operand", {U(ZIA_OP_isdefined), 9}, 1, 1},
      {"extension call", {400, 2, 3}, 2, 3},
      {"extension call, counts read signed", {400, U(-1), 0}, -1, 0},
  };
  for (const NargsCase& c : cases) {
    Code code = c.code;
    code.resize(4, 0);
    // A value that none of the cases expects, so an output the call failed to write is noticed.
    int64_t nIn = -99, nOut = -99;
    ASSERT_EQ(ZIAGetInstrNargs(code.data(), &nIn, &nOut), 0) << c.what;
    EXPECT_EQ(nIn, c.nIn) << c.what;
    EXPECT_EQ(nOut, c.nOut) << c.what;
    // Callers may ask only whether an instruction is a call, passing null for both counts.
    EXPECT_EQ(ZIAGetInstrNargs(code.data(), nullptr, nullptr), 0) << c.what;
  }
}

TEST(InstrNargs, OtherInstructionsGive108AndWriteNothing) {
  // clear, error and lasterror have built-in rows, yet are refused like the jump, because their
  // descriptors are marked as not being calls.
  for (int opcode : {int(ZIA_OP_jump), int(ZIA_OP_pushSmallInt), int(ZIA_OP_clear), int(ZIA_OP_error),
                     int(ZIA_OP_lasterror), int(ZIA_OP_callByName), -4}) {
    Code code = {U(opcode), 1, 1, 1};
    int64_t nIn = -99, nOut = -99;
    EXPECT_EQ(ZIAGetInstrNargs(code.data(), &nIn, &nOut), 108) << opcode;
    EXPECT_EQ(nIn, -99);
    EXPECT_EQ(nOut, -99);
  }
}

// A header with four locals (two outputs), three inputs (the last two varargin and named arguments).
Code MakeFunction(int16_t flags) {
  // Five fixed units come first: flags, locals, inputs, outputs and first line. Then one slot per
  // input follows: input 0 goes to local 2, input 1 is ignored and input 2 goes to local 3.
  Code code = {U(flags), 4, 3, 2, 17, 2, U(-1), 3};
  if (!(flags & ZIA_CODE_NO_NAMES)) {
    for (const char* name : {"out1", "varargout", "varargin", "opts"}) {
      // The zero fill both pads the name to its fixed width and terminates it, so it can be read
      // back as a C string.
      Code unitsOfName(ZIA_CODE_NAME_UNITS, 0);
      std::memcpy(unitsOfName.data(), name, std::strlen(name));
      code.insert(code.end(), unitsOfName.begin(), unitsOfName.end());
    }
  }
  // Serves as a landmark: the computed entry point is right only if it lands on this opcode.
  code.push_back(U(ZIA_OP_returnFunction));
  return code;
}

TEST(CodeHeader, EntryPointAndSlots) {
  const Code named = MakeFunction(ZIA_CODE_VARARGIN | ZIA_CODE_NAMEDARGIN | ZIA_CODE_VARARGOUT);
  const ZIACodeHeader h = ZIAReadCodeHeader(named.data());
  EXPECT_EQ(h.nLocals, 4);
  EXPECT_EQ(h.nInputs, 3);
  EXPECT_EQ(h.nOutputs, 2);
  EXPECT_EQ(h.firstLine, 17);
  // Five header units, three input slots and four names of 16 units put the first instruction at
  // unit 72.
  EXPECT_EQ(ZIACodeEntryUnits(h), 5 + 3 + 4 * 16);
  EXPECT_EQ(named[size_t(ZIACodeEntryUnits(h))], ZIA_OP_returnFunction);
  EXPECT_EQ(ZIACodeInputSlot(named.data(), 0), 2);
  EXPECT_EQ(ZIACodeInputSlot(named.data(), 1), ZIA_IGNORED_INPUT);
  // The named arguments take the last input, which moves varargin to the one before it. In the
  // second function, without named arguments, varargin is the last input, 2.
  EXPECT_EQ(ZIACodeVarArgInInput(h), 1);
  EXPECT_EQ(ZIACodeNamedArgInput(h), 2);
  EXPECT_STREQ(ZIACodeLocalName(named.data(), 1), "varargout");
  EXPECT_STREQ(ZIACodeLocalName(named.data(), 3), "opts");

  const Code bare = MakeFunction(ZIA_CODE_VARARGIN | ZIA_CODE_NO_NAMES);
  const ZIACodeHeader b = ZIAReadCodeHeader(bare.data());
  // With ZIA_CODE_NO_NAMES the name block is left out entirely, so code starts right after the
  // input slots, at unit 8, even though there are still four locals.
  EXPECT_EQ(ZIACodeEntryUnits(b), 5 + 3);
  EXPECT_EQ(bare[size_t(ZIACodeEntryUnits(b))], ZIA_OP_returnFunction);
  EXPECT_EQ(ZIACodeVarArgInInput(b), 2);
}

}  // namespace
