// The code check and its table of instruction effects: one hand-made function per check, which only that
// check refuses, beside sound functions of each kind of flow.
#include <gtest/gtest.h>
#include <vector>
#include "engine/zia_code_check.h"
#include "engine/zia_fntable.h"
#include "engine/zia_keys.h"
#include "support/engine_fixture.h"

namespace {

// A function of two locals and no names: the header, then `body`.
std::vector<ZIAUnit> Function(const std::vector<int16_t>& body, int16_t nInputs = 0, int16_t inputSlot = 0) {
  std::vector<ZIAUnit> code = {ZIAUnit(ZIA_CODE_NO_NAMES), 2, ZIAUnit(nInputs), 1, 1};
  for (int16_t i = 0; i < nInputs; ++i) code.push_back(ZIAUnit(inputSlot));
  for (int16_t u : body) code.push_back(ZIAUnit(u));
  return code;
}

// The check's refusal of the function (null: sound), with the engine's own table or `effects`.
const char* Refusal(ZIAContext* ctx, const std::vector<ZIAUnit>& code, const ZIAInstrEffect* effects = instrEffect) {
  std::vector<int32_t> scratch(size_t(ZIACodeCheckScratch(int64_t(code.size()))) + 1);
  const char* refusal = nullptr;
  if (effects == instrEffect) {
    const bool sound = ZIAFunctionCodeHolds(ctx, code.data(), int64_t(code.size()), scratch.data(), &refusal);
    EXPECT_EQ(sound, refusal == nullptr);
    return refusal;
  }
  const int64_t entry = ZIACodeEntryUnits(ZIAReadCodeHeader(code.data()));
  ZIACodeHolds(ctx, ZIACodeSpan{code.data(), entry, int64_t(code.size()), 2, scratch.data(), ZIA_CODE_FUNCTION}, &refusal, effects);
  return refusal;
}

}  // namespace

TEST(ZIACodeCheck, EachCheckRefusesTheFunctionOnlyItCatches) {
  ZIATestEngine e;
  int64_t key = 0;
  ASSERT_EQ(ZIA_AddKey(e.ctx(), "f", 1, ZIA_NAME_MAX, &key), ZIA_OK);
  const int16_t k = int16_t(key);
  constexpr int16_t kRet = ZIA_OP_returnFunction, kOne = ZIA_OP_pushOne;
  struct Case {
    const char* what;
    std::vector<int16_t> body;
    const char* refusal;  // null: sound
  };
  std::vector<int16_t> deep = {kOne};
  for (int i = 0; i < 33; ++i) deep.insert(deep.end(), {ZIA_OP_pick, 1, 32767});
  deep.push_back(kRet);
  const Case cases[] = {
      {"a value stored", {kOne, ZIA_OP_setVar, 1, kRet}, nullptr},
      {"a loop over a range",
       {ZIA_OP_pushRange, 1, 3, 1, ZIA_OP_forNextRange, 4, ZIA_OP_setVar, 0, ZIA_OP_jump, -6, ZIA_OP_drop, kRet},
       nullptr},
      {"a short circuit keeping its value", {kOne, ZIA_OP_orElse, 1, kOne, ZIA_OP_setVar, 0, kRet}, nullptr},
      {"a handler at its depth", {ZIA_OP_setCatch, 1, 0, kRet, kRet}, nullptr},
      {"a call by name of the value pushed", {kOne, ZIA_OP_callByName, k, 1, -1, ZIA_OP_drop, kRet}, nullptr},
      {"an extension call", {kOne, ZIA_OP_FIRST_EXTENSION + 3, 1, 2, ZIA_OP_drop, ZIA_OP_drop, kRet}, nullptr},
      {"a negative opcode", {-5, kRet}, "an opcode that is not one"},
      {"a range cut short by the end", {ZIA_OP_pushRange, 1}, "an instruction that runs past the code's end"},
      {"a slot past the locals", {ZIA_OP_getVar, 2, ZIA_OP_drop, kRet}, "a variable slot outside the function"},
      {"a negative slot", {ZIA_OP_incVar, -1, kRet}, "a variable slot outside the function"},
      {"a key of no name", {kOne, ZIA_OP_getField, 30000, ZIA_OP_drop, kRet}, "a key that is not in the key pool"},
      {"a negative count", {kOne, ZIA_OP_makeRange, -1, ZIA_OP_drop, kRet}, "a negative count"},
      {"an output count of -2", {ZIA_OP_callByName, k, 0, -2, kRet}, "an output count below -1"},
      {"a library that is a function", {kOne, ZIA_OP_funRef, 9999, ZIA_OP_drop, kRet}, "a library that is not one"},
      {"a line of no function", {ZIA_OP_lineMarker, 9999, 1, kRet}, "a function index outside the table"},
      {"a jump into an operand", {ZIA_OP_jump, 1, ZIA_OP_pushSmallInt, 5, ZIA_OP_drop, kRet},
       "a jump that lands inside an instruction or outside the code"},
      {"a jump before the entry", {ZIA_OP_jump, -3, kRet},
       "a jump that lands inside an instruction or outside the code"},
      {"a jump no path reaches", {kRet, ZIA_OP_jump, 40},
       "a jump that lands inside an instruction or outside the code"},
      {"a handler inside an instruction", {ZIA_OP_setCatch, 1, 0, ZIA_OP_pushSmallInt, 5, ZIA_OP_drop, kRet},
       "a jump that lands inside an instruction or outside the code"},
      {"two paths of different depths", {kOne, kOne, ZIA_OP_jumpIfTrue, 1, kOne, kRet},
       "stack depths that differ where paths meet"},
      {"a handler deeper than its path", {kOne, ZIA_OP_setCatch, 3, 1, ZIA_OP_drop, ZIA_OP_jump, 0, kRet},
       "stack depths that differ where paths meet"},
      {"a handler keeping more than is stacked", {ZIA_OP_setCatch, 2, 1, ZIA_OP_jump, 0, kRet},
       "a handler that keeps more values than are stacked"},
      {"a drop of no value", {ZIA_OP_drop, kRet}, "an instruction that takes values below its frame's"},
      {"a call of more values than pushed", {kOne, ZIA_OP_callByName, k, 2, 1, kRet},
       "an instruction that takes values below its frame's"},
      {"a pick reaching past the values", {kOne, ZIA_OP_pick, 2, 1, kRet},
       "an instruction that takes values below its frame's"},
      {"subscripts below the frame", {kOne, ZIA_OP_indexBrace, 1, 0, kRet},
       "an instruction that takes values below its frame's"},
      {"code falling off its end", {kOne, ZIA_OP_drop}, "a path that runs past the code's end"},
      {"a stack of a million values", deep, "a stack deeper than any compiled code's"},
      {"an end of code in a function", {ZIA_OP_endCode}, "an instruction that does not belong in this kind of code"},
      {"an end of thread in a function", {kOne, ZIA_OP_drop, ZIA_OP_endThread},
       "an instruction that does not belong in this kind of code"},
      {"triu of one input", {kOne, ZIA_OP_triu, 1, ZIA_OP_drop, kRet}, nullptr},
      {"triu of no inputs", {ZIA_OP_triu, 0, ZIA_OP_drop, kRet}, "an input count the built-in does not take"},
      {"repmat of one input", {kOne, ZIA_OP_repmat, 1, ZIA_OP_drop, kRet}, "an input count the built-in does not take"},
      {"repmat of four inputs", {kOne, kOne, kOne, kOne, ZIA_OP_repmat, 4, ZIA_OP_drop, kRet},
       "an input count the built-in does not take"},
      {"sscanf of its most outputs", {kOne, kOne, ZIA_OP_sscanf, 3, ZIA_OP_clear, 3, kRet}, nullptr},
      {"sscanf of one output or void", {kOne, kOne, ZIA_OP_sscanf, -1, ZIA_OP_drop, kRet}, nullptr},
      {"sscanf of four outputs", {kOne, kOne, ZIA_OP_sscanf, 4, ZIA_OP_clear, 4, kRet},
       "an output count the built-in does not give"},
      {"no instructions", {}, "a function header"},
  };
  for (const Case& c : cases) {
    const char* refusal = Refusal(e.ctx(), Function(c.body));
    EXPECT_STREQ(refusal, c.refusal) << c.what;
  }
}

// The header's own checks, and an empty instruction span.
TEST(ZIACodeCheck, AFunctionsHeaderNamesItsLocals) {
  ZIATestEngine e;
  EXPECT_EQ(Refusal(e.ctx(), Function({ZIA_OP_returnFunction}, 1, 1)), nullptr);
  EXPECT_STREQ(Refusal(e.ctx(), Function({ZIA_OP_returnFunction}, 1, 2)), "a function header");
  // Inputs in slots 1 and 1: stored twice, the first value never let go. Ignored inputs may repeat.
  EXPECT_STREQ(Refusal(e.ctx(), Function({ZIA_OP_returnFunction}, 2, 1)), "two inputs in one slot");
  EXPECT_EQ(Refusal(e.ctx(), Function({ZIA_OP_returnFunction}, 3, ZIA_IGNORED_INPUT)), nullptr);
  std::vector<ZIAUnit> apart = Function({ZIA_OP_returnFunction}, 2, 1);
  apart[ZIA_CODE_HEADER_UNITS] = 0;
  EXPECT_EQ(Refusal(e.ctx(), apart), nullptr);
  std::vector<int32_t> scratch(4);
  const ZIAUnit code[1] = {ZIA_OP_returnFunction};
  const char* refusal = nullptr;
  EXPECT_FALSE(ZIACodeHolds(e.ctx(), ZIACodeSpan{code, 0, 0, 0, scratch.data(), ZIA_CODE_FUNCTION}, &refusal));
  EXPECT_STREQ(refusal, "code without instructions");
}

// The table has a row for every opcode, in opcode order, and the check follows it: a row changed changes
// what is refused.
TEST(ZIACodeCheck, TheTableDecidesTheEffects) {
  ZIATestEngine e;
  for (int op = 0; op < ZIA_INSTR_COUNT; ++op) EXPECT_EQ(instrEffect[op].opcode, op);
  std::vector<ZIAInstrEffect> table(instrEffect, instrEffect + ZIA_INSTR_COUNT);
  const std::vector<ZIAUnit> code = Function({ZIA_OP_pushOne, ZIA_OP_setVar, 1, ZIA_OP_returnFunction});
  EXPECT_EQ(Refusal(e.ctx(), code, table.data()), nullptr);
  table[ZIA_OP_pushOne].pushes = 0;  // setVar then takes a value that is not there
  EXPECT_STREQ(Refusal(e.ctx(), code, table.data()), "an instruction that takes values below its frame's");
  table[ZIA_OP_pushOne].opcode = -1;
  EXPECT_STREQ(Refusal(e.ctx(), code, table.data()), "an opcode without an effect row");
  // A row that counts from an operand it leaves unchecked: the count is held to >= 0 where it is used.
  table.assign(instrEffect, instrEffect + ZIA_INSTR_COUNT);
  const std::vector<ZIAUnit> range =
      Function({ZIA_OP_pushOne, ZIA_OP_makeRange, -1, ZIA_OP_drop, ZIA_OP_returnFunction});
  EXPECT_STREQ(Refusal(e.ctx(), range, table.data()), "a negative count");
  table[ZIA_OP_makeRange].roles[0] = ZIA_OPR_ANY;
  EXPECT_STREQ(Refusal(e.ctx(), range, table.data()), "an effect row counting from an operand it does not check");
}

// What ends code follows from what runs it: a function returns, a constant definition and other expression
// code end their code, a thread ends itself; any other end leaves its frame on the stack.
TEST(ZIACodeCheck, EachKindOfCodeEndsOnlyAsItsFrameIsLeft) {
  ZIATestEngine e;
  std::vector<ZIAUnit> definition = Function({ZIA_OP_pushOne, ZIA_OP_endCode});
  definition[0] = ZIAUnit(ZIA_CODE_NO_NAMES | ZIA_CODE_DEFINITION);
  EXPECT_EQ(Refusal(e.ctx(), definition), nullptr);
  definition.back() = ZIA_OP_returnFunction;
  EXPECT_STREQ(Refusal(e.ctx(), definition), "an instruction that does not belong in this kind of code");
  const int16_t ends[] = {ZIA_OP_returnFunction, ZIA_OP_endCode, ZIA_OP_endThread};
  const uint8_t kinds[] = {ZIA_CODE_FUNCTION, ZIA_CODE_COMMAND, ZIA_CODE_THREAD};
  std::vector<int32_t> scratch(8);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      const ZIAUnit code[1] = {ZIAUnit(ends[i])};
      const char* refusal = nullptr;
      EXPECT_EQ(ZIACodeHolds(e.ctx(), ZIACodeSpan{code, 0, 1, -1, scratch.data(), kinds[k]}, &refusal), i == k)
          << ends[i] << " in kind " << int(kinds[k]) << ": " << (refusal ? refusal : "");
    }
  }
}

// The depth change along the path the interpreter's watch follows: through next instructions and unconditional
// jumps, into a conditional jump's target only when that is the instruction asked for, with the value a loop
// step does not push and a short circuit keeps; no path past an end, to a place no path reaches, or further
// than the steps allowed.
TEST(ZIACodeCheck, PathDepthChangeFollowsTheFlowToTheInstructionAsked) {
  constexpr int16_t kOne = ZIA_OP_pushOne, kRet = ZIA_OP_returnFunction;
  // 0 pushRange 1 3 1 | 4 forNextRange +4 | 6 setVar 0 | 8 pushOne | 9 drop | 10 jump -8 | 12 drop
  // | 13 pushOne | 14 orElse +1 | 16 pushOne | 17 setVar 1 | 19 return | 20 pushOne
  const std::vector<int16_t> code = {ZIA_OP_pushRange, 1, 3, 1, ZIA_OP_forNextRange, 6, ZIA_OP_setVar, 0, kOne,
                                     ZIA_OP_drop, ZIA_OP_jump, -8, ZIA_OP_drop, kOne, ZIA_OP_orElse, 1, kOne,
                                     ZIA_OP_setVar, 1, kRet, kOne};
  const auto* u = reinterpret_cast<const ZIAUnit*>(code.data());
  struct Case {
    int from, to;
    bool found;
    int64_t change;
  } cases[] = {
      {0, 0, true, 0},     // no step
      {0, 4, true, 1},     // a range pushed
      {4, 6, true, 1},     // a pass: the element above the range
      {4, 12, true, 0},    // the loop done: nothing more
      {6, 4, true, -1},    // the pass's end, through the jump back: the element stored
      {6, 12, true, -1},   // ... and round to the loop's end
      {13, 16, true, 0},   // a short circuit's way on drops its value
      {14, 17, true, 0},   // ... its jump keeps it
      {13, 20, false, 0},  // the return ends every path
      {16, 13, false, 0},  // nothing leads back
  };
  for (const Case& c : cases) {
    int64_t change = 99;
    EXPECT_EQ(ZIAPathDepthChange(u + c.from, u + c.to, 16, &change), c.found) << c.from << " to " << c.to;
    if (c.found) {
      EXPECT_EQ(change, c.change) << c.from << " to " << c.to;
    }
  }
  int64_t change = 0;
  EXPECT_FALSE(ZIAPathDepthChange(u + 0, u + 12, 1, &change)) << "more steps than allowed";
  const int16_t unknown[] = {-7, kRet};
  EXPECT_FALSE(ZIAPathDepthChange(reinterpret_cast<const ZIAUnit*>(unknown), reinterpret_cast<const ZIAUnit*>(unknown) + 1, 4, &change));
}
