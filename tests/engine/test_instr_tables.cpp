// The instruction tables as data: row counts, agreement check, lookups by name and by opcode, operators.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include "engine/zia_instr.h"
#include "engine/zia_operators.h"
#include "support/engine_fixture.h"

namespace {

// Opcodes of the VM instructions, listed from the instruction set (every other opcode below 360 is a built-in).
std::set<int> VmOpcodes() {
  // The list gives 16 opcodes and the ranges 29, 22 and 16. 341 is both listed and in the last
  // range, so the set ends up with 82 members, not 83.
  std::set<int> s = {0, 1, 2, 66, 71, 72, 73, 95, 97, 99, 330, 341, 354, 355, 356, 359};
  for (int k = 15; k <= 43; ++k) s.insert(k);
  for (int k = 101; k <= 122; ++k) s.insert(k);
  for (int k = 333; k <= 348; ++k) s.insert(k);
  return s;
}

// Goes through the engine's own lookup and turns a missing row into -1, so a miss can be compared
// in the same way as an opcode.
int BuiltinOpcode(const char* name) {
  int row = ZIAFindBuiltin(name, int64_t(std::strlen(name)));
  return row < 0 ? -1 : int(ziabf[row].opcode);
}

// Returns the name written for an opcode and, on the way, checks that the rest of the fixed-size
// buffer was filled with zeros.
std::string FnOrOpName(int64_t opcode, bool symbol) {
  ZIATestEngine e;
  char buf[ZIA_FN_NAME_BYTES];
  // Without this fill, bytes the call left alone could happen to be zero and the padding check
  // below would pass by chance.
  std::memset(buf, 'x', sizeof buf);
  ZIAGetFnOrOpName(e.ctx(), opcode, symbol, buf);
  // The length is bounded because a name that fills the whole buffer leaves no room for a
  // terminator.
  std::string s(buf, strnlen(buf, sizeof buf));
  for (size_t k = s.size(); k < sizeof buf; ++k) EXPECT_EQ(buf[k], 0) << "unpadded byte " << k;
  return s;
}

TEST(InstrTables, RowCounts) {
  EXPECT_EQ(VmOpcodes().size(), 82u);
  std::set<int> builtinOpcodes;
  int named = 0;
  // Several names may share an opcode, so rows are counted in one variable and distinct opcodes in
  // a set. The 281 rows give 278 opcodes because i and j share 3, inf and Inf share 6, and nan and
  // NaN share 7.
  for (int i = 0; ziabf[i].opcode != ZIA_BUILTIN_END; ++i) {
    ++named;
    builtinOpcodes.insert(int(ziabf[i].opcode));
  }
  EXPECT_EQ(named, 281);
  EXPECT_EQ(builtinOpcodes.size(), 278u);
  // The end row carries an empty name, which is why a lookup of the empty string has to stop
  // before it.
  EXPECT_EQ(ziabf[281].name[0], 0);
  // Together these two loops show that the opcodes 0 to 359 split cleanly in two: 82 for the VM
  // and 278 for built-ins, with none in both groups and none left over.
  for (int vm : VmOpcodes()) EXPECT_EQ(builtinOpcodes.count(vm), 0u) << "VM opcode " << vm << " has a built-in row";
  for (int k = 0; k < 360; ++k) EXPECT_TRUE(builtinOpcodes.count(k) || VmOpcodes().count(k)) << k;

  int operators = 0;
  while (op[operators].kind != ZIA_OPERATOR_END) ++operators;
  // A new operator row changes this count and moves the end row, so the two index 31 checks below
  // must move with it.
  EXPECT_EQ(operators, 31);
  EXPECT_EQ(op[31].symbol[0], 0);
  EXPECT_EQ(op[31].fnName[0], 0);
}

TEST(InstrTables, DescriptorRowsAreWellFormed) {
  for (int k = 0; k < ZIA_INSTR_COUNT; ++k) {
    const ZIAInstrDescr& d = instrDescr[k];
    // Code indexes the descriptors directly by opcode, so a row's position and its opcode field
    // must stay equal.
    EXPECT_EQ(d.opcode, k);
    EXPECT_GE(d.operandKind, 0);
    EXPECT_LE(d.operandKind, 8);
    EXPECT_NE(d.operandKind, ZIA_OPK_QUADS) << k;  // no row uses the plain 64-bit kind
    // ZIA_INSTR_PURE is the one flag bit a descriptor may carry; a second flag has to be admitted
    // here too.
    EXPECT_EQ(d.flags & ~ZIA_INSTR_PURE, 0) << k;
  }
}

TEST(InstrTables, OwnTablesAgree) { EXPECT_EQ(ZIACheckInstrArray(), 0); }

// One change to a copy of the tables each; every one must be refused.
struct Damage {
  const char* what;
  // Receives writable copies of both tables, so one entry can disturb either side of the
  // agreement.
  void (*apply)(ZIAInstrDescr* d, ZIABuiltinEntry* b);
};

// Searches whichever copy it is given and leaves out the end row. The damage functions index with
// the result directly, so a name used there must have a row.
int RowOf(const ZIABuiltinEntry* b, const char* name) {
  for (int i = 0; i < ZIA_BUILTIN_COUNT; ++i)
    if (std::strcmp(b[i].name, name) == 0) return i;
  return -1;
}

// Each entry breaks one rule between the tables. Opcode 253 is plus, whose descriptor says two
// inputs and one output (0x21); changing either its spec or its counts makes the two disagree. For
// Inf only one of the two rows of opcode 6 changes, so the check has to look at aliases as well as
// at the first row of an opcode.
const Damage kDamages[] = {
    {"descriptor row with a wrong opcode", [](ZIAInstrDescr* d, ZIABuiltinEntry*) { d[200].opcode = 201; }},
    {"kind 0 with an operand", [](ZIAInstrDescr* d, ZIABuiltinEntry*) { d[0].nOperands = 1; }},
    {"kind 1 without operands", [](ZIAInstrDescr* d, ZIABuiltinEntry*) { d[333].nOperands = 0; }},
    {"text kind without operands", [](ZIAInstrDescr* d, ZIABuiltinEntry*) { d[34].nOperands = 0; }},
    {"fixed input spec differs", [](ZIAInstrDescr*, ZIABuiltinEntry* b) { b[RowOf(b, "plus")].inSpec = 3; }},
    {"fixed output spec differs", [](ZIAInstrDescr*, ZIABuiltinEntry* b) { b[RowOf(b, "plus")].outSpec = 2; }},
    {"descriptor counts differ", [](ZIAInstrDescr* d, ZIABuiltinEntry*) { d[253].argCounts = ZIAArgCounts(1, 1); }},
    {"one variable spec, two operands", [](ZIAInstrDescr* d, ZIABuiltinEntry*) { d[44].nOperands = 2; }},
    {"two variable specs, one operand", [](ZIAInstrDescr* d, ZIABuiltinEntry*) { d[77].nOperands = 1; }},
    {"spec became variable",
     [](ZIAInstrDescr*, ZIABuiltinEntry* b) { b[RowOf(b, "sin")].inSpec = ZIARangeSpec(1, 2); }},
    {"alias drifted", [](ZIAInstrDescr*, ZIABuiltinEntry* b) { b[RowOf(b, "Inf")].inSpec = ZIAFixedSpec(0); }},
    {"opcode past the table", [](ZIAInstrDescr*, ZIABuiltinEntry* b) { b[RowOf(b, "pi")].opcode = 400; }},
    {"negative opcode", [](ZIAInstrDescr*, ZIABuiltinEntry* b) { b[RowOf(b, "pi")].opcode = 0xFFFF; }},
    {"built-in moved onto drop", [](ZIAInstrDescr*, ZIABuiltinEntry* b) { b[RowOf(b, "size")].opcode = 41; }},
};

TEST(InstrTables, DamagedCopiesAreRefused) {
  for (const Damage& damage : kDamages) {
    // Fresh copies for each entry keep one damage from hiding or causing the refusal of the next.
    std::array<ZIAInstrDescr, ZIA_INSTR_COUNT> d;
    // The extra element holds the end row, which the copy needs because ziabf is copied whole.
    std::array<ZIABuiltinEntry, ZIA_BUILTIN_COUNT + 1> b;
    std::memcpy(d.data(), instrDescr, sizeof instrDescr);
    std::memcpy(b.data(), ziabf, sizeof ziabf);
    // The untouched copy has to pass first; otherwise the 600 below could come from the copying
    // and not from the damage.
    ASSERT_EQ(ZIACheckInstrArray(d.data(), b.data()), 0);
    damage.apply(d.data(), b.data());
    EXPECT_EQ(ZIACheckInstrArray(d.data(), b.data()), 600) << damage.what;
  }
}

TEST(InstrTables, RowsThatAreNotCallsAreNotCompared) {
  std::array<ZIAInstrDescr, ZIA_INSTR_COUNT> d;
  std::array<ZIABuiltinEntry, ZIA_BUILTIN_COUNT + 1> b;
  std::memcpy(d.data(), instrDescr, sizeof instrDescr);
  std::memcpy(b.data(), ziabf, sizeof ziabf);
  for (const char* name : {"clear", "error", "warning", "rethrow", "lasterr", "lasterror", "assert"}) {
    const int row = RowOf(b.data(), name);
    ASSERT_GE(row, 0) << name;
    // The index comes from ziabf and the row from the copy, which works because both have the same
    // row order and only outSpec is altered here.
    EXPECT_EQ(d[ziabf[row].opcode].argCounts, ZIA_NOT_A_CALL) << name;
    // Nine outputs match none of these descriptors. The check still returns 0 at the end, with all
    // seven rows altered at once, because ZIA_NOT_A_CALL exempts them from the comparison of
    // counts.
    b[row].outSpec = ZIAFixedSpec(9);
  }
  EXPECT_EQ(ZIACheckInstrArray(d.data(), b.data()), 0);
}

// Rows as the instruction set gives them: opcode, input spec, output spec, and the descriptor that follows.
struct BuiltinCase {
  const char* name;
  int opcode;
  // A fixed count stands as itself. A range sets 0x8000, with the maximum shifted left by 7 and
  // the minimum in the low bits: filter's 0x8003 | 5 << 7 means 3 to 5 inputs. A maximum of 127
  // means no upper limit.
  int64_t inSpec, outSpec;
  // In argCounts the high hex digit is the input count and the low one the output count, with F
  // where the count is an operand in the code. So 0x2F is two inputs and a variable number of
  // outputs, and -2 marks an instruction that is not a plain call.
  int32_t kind, nOperands, argCounts, flags;
};

// For ordinary calls nOperands equals the number of variable specs: plus has none, sscanf one,
// size two. isdefined is the exception, with both counts fixed and still one operand.
const BuiltinCase kBuiltins[] = {
    {"i", 3, 0x0000, 0x0001, 0, 0, 0x01, 1},
    {"j", 3, 0x0000, 0x0001, 0, 0, 0x01, 1},
    {"inf", 6, 0x8000 | 17 << 7, 0x0001, 1, 1, 0xF1, 1},
    {"NaN", 7, 0x8000 | 17 << 7, 0x0001, 1, 1, 0xF1, 1},
    {"disp", 44, 0xC000 | 127 << 7, 0x0000, 1, 1, 0xF0, 0},
    {"sscanf", 49, 0x0002, 0x8001 | 3 << 7, 1, 1, 0x2F, 1},
    {"fread", 53, 0x8001 | 3 << 7, 0x8000 | 2 << 7, 1, 2, 0xFF, 0},
    {"sread", 54, 0x8001 | 3 << 7, 0x8000 | 2 << 7, 1, 2, 0xFF, 1},
    {"size", 77, 0x8001 | 2 << 7, 0x8001 | 16 << 7, 1, 2, 0xFF, 1},
    {"deal", 125, 0x8000 | 127 << 7, 0x8000 | 127 << 7, 1, 2, 0xFF, 1},
    {"atan2", 179, 0x0002, 0x0001, 0, 0, 0x21, 1},
    {"isdefined", 240, 0x0001, 0x0001, 1, 1, 0x11, 1},  // the operand is a variable slot
    {"plus", 253, 0x0002, 0x0001, 0, 0, 0x21, 1},
    {"mtimes", 255, 0x0002, 0x0001, 0, 0, 0x21, 1},
    {"filter", 266, 0x8003 | 5 << 7, 0x8001 | 2 << 7, 1, 2, 0xFF, 1},
    {"isequal", 276, 0x8001 | 127 << 7, 0x0001, 1, 1, 0xF1, 1},
    {"struct", 306, 0xC000 | 127 << 7, 0x0001, 1, 1, 0xF1, 1},
    {"eval", 325, 0x0001, 0x8000 | 127 << 7, 1, 1, 0x1F, 0},
    {"clear", 96, 0x8000 | 127 << 7, 0x0000, 1, 1, -2, 0},
    {"lasterr", 352, 0x0000, 0x8001 | 2 << 7, 1, 1, -2, 1},
    {"lasterror", 353, 0x0000, 0x0001, 0, 0, -2, 1},
    {"assert", 358, 0x8001 | 127 << 7, 0x0000, 1, 1, -2, 1},
    {"info", 357, 0x0000, 0x0001, 0, 0, 0x01, 1},
};

TEST(InstrTables, BuiltinRowsAndTheirDescriptors) {
  for (const BuiltinCase& c : kBuiltins) {
    const int row = ZIAFindBuiltin(c.name, int64_t(std::strlen(c.name)));
    // Must be fatal, since a row of -1 would be used as an index in the next checks.
    ASSERT_GE(row, 0) << c.name;
    EXPECT_EQ(ziabf[row].opcode, c.opcode) << c.name;
    EXPECT_EQ(ziabf[row].inSpec, c.inSpec) << c.name;
    EXPECT_EQ(ziabf[row].outSpec, c.outSpec) << c.name;
    // Indexed by the expected opcode and not by the one in the row, so a wrong row does not drag
    // the descriptor checks along with it.
    const ZIAInstrDescr& d = instrDescr[c.opcode];
    EXPECT_EQ(d.operandKind, c.kind) << c.name;
    EXPECT_EQ(d.nOperands, c.nOperands) << c.name;
    EXPECT_EQ(d.argCounts, c.argCounts) << c.name;
    EXPECT_EQ(d.flags, c.flags) << c.name;
  }
}

// Keyed by opcode, because VM instructions have no built-in row to look up by name.
struct VmCase {
  int opcode;
  int32_t kind, nOperands, argCounts, flags;
};

// nOperands counts operands, not code units: pushDouble has one operand of kind 5 that fills four
// units. pick and makeList carry real argument counts although they are VM instructions, so they
// can be treated as calls, while roll cannot.
const VmCase kVm[] = {
    {ZIA_OP_nop, 0, 0, 0x00, 1},           {ZIA_OP_pushOne, 0, 0, 0x01, 1},
    {ZIA_OP_pushSmallInt, 1, 1, -2, 1},    {ZIA_OP_pushDouble, 5, 1, -2, 1},
    {ZIA_OP_pushImagSingle, 5, 1, -2, 1},  {ZIA_OP_pushUint32Wide, 3, 1, -2, 1},
    {ZIA_OP_pushInt64Wide, 4, 1, -2, 1},   {ZIA_OP_pushRange, 1, 3, -2, 1},
    {ZIA_OP_pushString8, 6, 1, -2, 1},     {ZIA_OP_pushString16, 7, 1, -2, 1},
    {ZIA_OP_pushBytes, 8, 1, -2, 1},       {ZIA_OP_writeText8, 6, 1, -2, 0},
    {ZIA_OP_writeText16, 7, 1, -2, 0},     {ZIA_OP_drop, 0, 0, 0x10, 1},
    {ZIA_OP_pick, 1, 2, 0xFF, 1},          {ZIA_OP_roll, 1, 2, -2, 1},
    {ZIA_OP_makeList, 1, 1, 0xF1, 1},      {ZIA_OP_appendToList, 0, 0, 0x21, 1},
    {ZIA_OP_prependToList, 1, 1, 0xF1, 1}, {ZIA_OP_declareGlobal, 1, 2, -2, 0},
    {ZIA_OP_getDynField, 0, 0, 0x21, 1},   {ZIA_OP_indexParen, 1, 3, -2, 1},
    {ZIA_OP_indexParenField, 1, 3, -2, 1}, {ZIA_OP_matrixColValue, 1, 3, -2, 1},
    {ZIA_OP_assignChain, 0, 0, -2, 0},     {ZIA_OP_assignChainIndex, 1, 2, -2, 0},
    {ZIA_OP_funRef, 1, 1, 0x11, 0},        {ZIA_OP_forNextRange, 1, 1, -2, 0},
    {ZIA_OP_makeRange, 1, 1, -2, 1},       {ZIA_OP_rangeLast, 0, 0, -2, 0},
    {ZIA_OP_callByName, 1, 3, -2, 0},      {ZIA_OP_unsupported, 1, 3, -2, 0},
    {ZIA_OP_callFreeList, 1, 2, -2, 0},    {ZIA_OP_setCatch, 1, 2, -2, 0},
    {ZIA_OP_lineMarker, 1, 2, -2, 1},      {ZIA_OP_endThread, 0, 0, -2, 0},
};

TEST(InstrTables, VmDescriptors) {
  for (const VmCase& c : kVm) {
    const ZIAInstrDescr& d = instrDescr[c.opcode];
    EXPECT_EQ(d.operandKind, c.kind) << c.opcode;
    EXPECT_EQ(d.nOperands, c.nOperands) << c.opcode;
    EXPECT_EQ(d.argCounts, c.argCounts) << c.opcode;
    EXPECT_EQ(d.flags, c.flags) << c.opcode;
  }
}

TEST(InstrTables, NameLookupIsExactAndCaseSensitive) {
  EXPECT_EQ(BuiltinOpcode("inf"), 6);
  EXPECT_EQ(BuiltinOpcode("Inf"), 6);
  EXPECT_EQ(BuiltinOpcode("INF"), -1);
  EXPECT_EQ(BuiltinOpcode("nan"), 7);
  EXPECT_EQ(BuiltinOpcode("NaN"), 7);
  EXPECT_EQ(BuiltinOpcode("NAN"), -1);
  EXPECT_EQ(BuiltinOpcode("i"), 3);
  EXPECT_EQ(BuiltinOpcode("j"), 3);
  EXPECT_EQ(BuiltinOpcode("superclasses"), 321);
  EXPECT_EQ(BuiltinOpcode("sum"), 190);
  EXPECT_EQ(BuiltinOpcode("su"), -1);        // a prefix of a name is not the name
  EXPECT_EQ(BuiltinOpcode("sums"), -1);
  EXPECT_EQ(BuiltinOpcode(""), -1);          // never the end row
  EXPECT_EQ(BuiltinOpcode("nop"), -1);       // VM instructions have no names
  // The length argument decides where the name ends, so the first three characters of sinh find
  // the row of sin. Callers can pass a piece of a longer text without a terminator.
  EXPECT_EQ(ZIAFindBuiltin("sinh", 3), ZIAFindBuiltin("sin", 3));
  EXPECT_EQ(ZIAFindBuiltin("abcdefghijklmnopq", 17), -1);
}

TEST(InstrTables, FunctionAndOperatorNamesOfOpcodes) {
  // With symbol set, an opcode that has an operator gives its symbol, and one without falls back
  // to the function name, as 161 gives sin. Where names share an opcode one of them is fixed: i
  // for 3, inf for 6, nan for 7. VM opcodes and numbers outside the table give an empty name.
  struct Case {
    int64_t opcode;
    bool symbol;
    const char* name;
  } cases[] = {
      {255, true, "*"},       {255, false, "mtimes"}, {253, true, "+"},       {127, true, "+"},
      {128, true, "-"},       {254, true, "-"},       {68, true, ";"},        {92, true, ":"},
      {274, true, "==="},     {260, true, ".\\"},     {282, true, "|"},       {136, true, "'"},
      {161, true, "sin"},     {6, false, "inf"},      {3, true, "i"},         {7, false, "nan"},
      {321, false, "superclasses"},
      {333, true, ""},        {0, false, ""},         {359, false, ""},       {360, false, ""},
      {-1, false, ""},        {70000, true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FnOrOpName(c.opcode, c.symbol), c.name) << c.opcode;
}

TEST(Operators, GetOpName) {
  ZIATestEngine e;
  const char* fn = "unset";
  int position = -1, precedence = -1;
  // A negative index yields the semicolon row and not null, whereas an index at or past the end
  // row yields null, as checked at the end of this test.
  const char* s = ZIAGetOpName(e.ctx(), -5, &fn, &position, &precedence);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, ";");
  EXPECT_STREQ(fn, "vertcat");
  EXPECT_EQ(position, ZIA_OPPOS_INFIX);
  EXPECT_EQ(precedence, 8);

  EXPECT_STREQ(ZIAGetOpName(e.ctx(), 4, &fn, &position, &precedence), "||");
  // Special operators have no function: the table holds a placeholder text for them, but the
  // caller gets null.
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(position, ZIA_OPPOS_SPECIAL);
  EXPECT_EQ(precedence, 13);

  EXPECT_STREQ(ZIAGetOpName(e.ctx(), 27, &fn, &position, &precedence), ".'");
  EXPECT_STREQ(fn, "transpose");
  EXPECT_EQ(position, ZIA_OPPOS_POSTFIX);
  EXPECT_EQ(precedence, 23);

  EXPECT_STREQ(ZIAGetOpName(e.ctx(), 28, &fn, &position, &precedence), "~");
  EXPECT_STREQ(fn, "not");
  EXPECT_EQ(position, ZIA_OPPOS_PREFIX);
  EXPECT_EQ(precedence, 18);

  // Each output pointer is optional. This row is the prefix plus, a separate row from the infix
  // one.
  EXPECT_STREQ(ZIAGetOpName(e.ctx(), 30, nullptr, nullptr, nullptr), "+");
  EXPECT_EQ(ZIAGetOpName(e.ctx(), 31, &fn, &position, &precedence), nullptr);
  EXPECT_EQ(ZIAGetOpName(e.ctx(), 1000, nullptr, nullptr, nullptr), nullptr);
}

// Every callable operator compiles to a built-in that takes its operand count and gives one value.
TEST(Operators, FunctionsAreBuiltinsOfTheRightArity) {
  for (int k = 0; k < ZIA_OPERATOR_COUNT; ++k) {
    if (op[k].kind == ZIA_OPERATOR_SPECIAL) {
      EXPECT_STREQ(op[k].fnName, "***");
      continue;
    }
    // The bounded length covers a function name that fills its field without a terminator.
    const int row = ZIAFindBuiltin(op[k].fnName, int64_t(strnlen(op[k].fnName, ZIA_OPERATOR_FN_BYTES)));
    ASSERT_GE(row, 0) << op[k].fnName;
    // Prefix and postfix operators both take one operand; only infix ones take two.
    const int64_t nIn = op[k].kind == ZIA_OPERATOR_INFIX ? 2 : 1;
    EXPECT_TRUE(ZIASpecAdmits(ziabf[row].inSpec, nIn)) << op[k].fnName;
    EXPECT_TRUE(ZIASpecAdmits(ziabf[row].outSpec, 1)) << op[k].fnName;
  }
}

// Matching takes the first row whose symbol matches, so no symbol may be hidden by an earlier prefix of it
// among the rows tried together (prefix rows apart from the others).
TEST(Operators, LongerSymbolsComeFirst) {
  for (int a = 0; a < ZIA_OPERATOR_COUNT; ++a) {
    for (int b = a + 1; b < ZIA_OPERATOR_COUNT; ++b) {
      // Prefix rows are matched in a separate pass, so a prefix symbol cannot hide an infix or
      // postfix one, and such pairs are skipped.
      if ((op[a].kind == ZIA_OPERATOR_PREFIX) != (op[b].kind == ZIA_OPERATOR_PREFIX)) continue;
      const std::string early = op[a].symbol, late = op[b].symbol;
      // Fails when a later symbol is longer and begins with the earlier one. If | stood before ||,
      // the text || would match | first. Equal symbols are not reported.
      EXPECT_FALSE(late.size() > early.size() && late.compare(0, early.size(), early) == 0)
          << "\"" << late << "\" is hidden by \"" << early << "\"";
    }
  }
}

TEST(Specs, Admits) {
  // Both ends of a range are included: 1 to 3 admits 1 and 3 but not 0 or 4. An open spec keeps
  // its minimum and admits 5000, far above the 127 stored in its maximum field.
  struct Case {
    int64_t spec, n;
    bool admits;
  } cases[] = {
      {ZIAFixedSpec(2), 2, true},          {ZIAFixedSpec(2), 1, false},        {ZIAFixedSpec(0), 0, true},
      {ZIARangeSpec(1, 3), 0, false},      {ZIARangeSpec(1, 3), 1, true},      {ZIARangeSpec(1, 3), 3, true},
      {ZIARangeSpec(1, 3), 4, false},      {ZIAOpenSpec(1), 0, false},         {ZIAOpenSpec(1), 5000, true},
      {ZIANamedSpec(ZIAOpenSpec(0)), 300, true}, {ZIARangeSpec(0, 17), 17, true}, {ZIARangeSpec(0, 17), 18, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ZIASpecAdmits(c.spec, c.n), c.admits) << std::hex << c.spec << " " << c.n;
  // The first two values hold 127 in the maximum field, 0x3F80 once shifted, and count as
  // unbounded. 0x8880 holds 17 there, so it has a real limit.
  EXPECT_TRUE(ZIASpecIsUnbounded(0xFF80));
  EXPECT_TRUE(ZIASpecIsUnbounded(0xBF81));
  EXPECT_FALSE(ZIASpecIsUnbounded(0x8880));
  EXPECT_TRUE(ZIASpecAcceptsNamed(ziabf[ZIAFindBuiltin("error", 5)].inSpec));
  EXPECT_FALSE(ZIASpecAcceptsNamed(ziabf[ZIAFindBuiltin("warning", 7)].inSpec));
}

}  // namespace
