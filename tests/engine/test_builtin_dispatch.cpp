// The dispatch description of built-in opcodes: which routine, with which arguments.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_instr.h"
#include "support/engine_fixture.h"

namespace {

// Checks the table that leads from a built-in's opcode to a routine and its arguments: which
// opcodes have a row, what chosen rows resolve to, and what a call returns when no routine is
// bound. The helper here joins the lookup and the resolving for nIn inputs and nOut outputs, and
// hands back the n arguments written. An empty result can mean no row or a routine without
// arguments, so a test that must tell these apart looks up the row first.
std::vector<int64_t> Args(int64_t opcode, int64_t nIn, int64_t nOut) {
  const ZIABuiltinDispatch* row = ZIAGetBuiltinDispatch(opcode);
  if (!row) return {};
  int64_t args[ZIA_DISPATCH_MAX_ARGS];
  const int n = ZIAResolveDispatchArgs(*row, nIn, nOut, args);
  return std::vector<int64_t>(args, args + n);
}

// Built-ins the interpreter carries out itself rather than through a routine of another subsystem.
const std::set<int> kSelfDispatched = {3,   4,   5,   12,  67,  96,  123, 124, 126, 240, 299,
                                       325, 326, 327, 328, 329, 349, 350, 351, 352, 353, 357, 358};

TEST(BuiltinDispatch, CoversEveryOtherBuiltin) {
  // A set, so built-ins that share an opcode count once, as they do in the scan by opcode below.
  std::set<int> builtins;
  for (int i = 0; i < ZIA_BUILTIN_COUNT; ++i) builtins.insert(int(ziabf[i].opcode));
  int dispatched = 0;
  for (int k = -1; k <= 400; ++k) {
    const bool has = ZIAGetBuiltinDispatch(k) != nullptr;
    dispatched += has;
    const bool expected = builtins.count(k) && !kSelfDispatched.count(k);
    EXPECT_EQ(has, expected) << k;
  }
  // The scan has to meet as many rows as the table declares, so a row outside -1 to 400 or a
  // second row for one opcode would show here. The literal 255 also makes a change in the number
  // of rows fail until it is updated.
  EXPECT_EQ(dispatched, ZIA_DISPATCH_COUNT);
  EXPECT_EQ(dispatched, 255);
}

// Unequal counts make swapped arguments visible: fgetl must give {2, 1}, not {1, 2}. Several
// opcodes share a routine and differ just in the arguments, as fread and sread do by a leading 0
// or 1.
TEST(BuiltinDispatch, RoutinesAndArguments) {
  struct Case {
    int64_t opcode;
    ZIABuiltinRoutine routine;
    std::vector<int64_t> args;  // with n = 2 inputs and m = 1 output
  } cases[] = {
      {ZIA_OP_inf, ZIA_RT_MS_infnan, {'i', 2}},
      {ZIA_OP_flintmax, ZIA_RT_MS_infnan, {'f', 2}},
      {ZIA_OP_fgetl, ZIA_RT_MS_fgets, {2, 1}},
      {ZIA_OP_fread, ZIA_RT_MS_fread, {0, 2, 1}},
      {ZIA_OP_sread, ZIA_RT_MS_fread, {1, 2, 1}},
      {ZIA_OP_fseek, ZIA_RT_MS_fseek, {2, 1}},
      {ZIA_OP_frewind, ZIA_RT_MS_fseek, {1, 0}},
      {ZIA_OP_vertcat, ZIA_RT_MS_cat, {2, 1}},
      {ZIA_OP_cat, ZIA_RT_MS_cat, {2, -1}},
      {ZIA_OP_size, ZIA_RT_MS_getsize, {2, 1}},
      {ZIA_OP_squeeze, ZIA_RT_MS_reshape, {-1}},
      {ZIA_OP_ind2sub, ZIA_RT_MS_ind2sub, {1}},
      {ZIA_OP_subsref, ZIA_RT_MS_subsref, {}},
      {ZIA_OP_subsasgn, ZIA_RT_MS_subsasgn, {}},
      {ZIA_OP_real, ZIA_RT_ZIA_RealPart, {}},
      {ZIA_OP_asec, ZIA_RT_MS_trigfn, {'C', 1}},
      {ZIA_OP_sinc, ZIA_RT_MS_trigfn, {'n', 0}},
      {ZIA_OP_ndgrid, ZIA_RT_MS_ndgrid, {2, 1, 0}},
      {ZIA_OP_uint16, ZIA_RT_ZIA_NumToInt, {0, 2, 1, 0}},
      {ZIA_OP_int64, ZIA_RT_ZIA_NumToInt, {0, 8, 0, 0}},
      {ZIA_OP_ldivide, ZIA_RT_MS_scalarop, {'\\'}},
      {ZIA_OP_rem, ZIA_RT_MS_scalarop, {'%'}},
      {ZIA_OP_mtimes, ZIA_RT_MS_mult, {}},
      {ZIA_OP_le, ZIA_RT_MS_relop, {'L'}},
      {ZIA_OP_or, ZIA_RT_MS_boolop, {'|'}},
      {ZIA_OP_not, ZIA_RT_MS_logical, {1}},
      {ZIA_OP_max, ZIA_RT_MS_minmax, {1, 2, 1}},
      {ZIA_OP_superiorto, ZIA_RT_MS_InferiorTo, {1, 2}},
      {ZIA_OP_methods, ZIA_RT_MS_Methods, {1}},
      {ZIA_OP_isfun, ZIA_RT_MS_isfun, {}},
  };
  for (const Case& c : cases) {
    const ZIABuiltinDispatch* row = ZIAGetBuiltinDispatch(c.opcode);
    // An assertion, since the lines below read through the pointer.
    ASSERT_NE(row, nullptr) << c.opcode;
    EXPECT_EQ(row->opcode, c.opcode);
    EXPECT_EQ(row->routine, c.routine) << c.opcode;
    EXPECT_EQ(Args(c.opcode, 2, 1), c.args) << c.opcode;
  }
}

// Tells two failures apart: 121 for an opcode that has a row but no bound routine, 1000 for one
// that has no row at all, including numbers outside the opcodes.
TEST(BuiltinDispatch, UnboundRoutinesAreUndefinedFunctions) {
  ZIATestEngine e;
  EXPECT_EQ(ZIACallBuiltinRoutine(e.ctx(), ZIA_OP_plus, 2, 1), 121);
  EXPECT_EQ(ZIACallBuiltinRoutine(e.ctx(), ZIA_OP_sum, 1, 1), 121);
  EXPECT_EQ(ZIACallBuiltinRoutine(e.ctx(), ZIA_OP_pi, 0, 1), 1000);    // carried out by the interpreter
  EXPECT_EQ(ZIACallBuiltinRoutine(e.ctx(), ZIA_OP_jump, 0, 0), 1000);  // not a built-in
  EXPECT_EQ(ZIACallBuiltinRoutine(e.ctx(), 400, 0, 0), 1000);
  EXPECT_EQ(ZIACallBuiltinRoutine(e.ctx(), -3, 0, 0), 1000);
}

}  // namespace
