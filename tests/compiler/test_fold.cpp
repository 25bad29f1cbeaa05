// Constant folding of expressions at optimisation level 4: which pairs fold, into what, and what stays.
#include <cmath>
#include <cstring>

#include "compiler/zia_fold.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_opcodes.h"
#include "expr_fixture.h"

namespace {

constexpr int kFoldedOps[] = {ZIA_OP_uplus, ZIA_OP_uminus, ZIA_OP_conj,  ZIA_OP_real,   ZIA_OP_imag,  ZIA_OP_abs,
                              ZIA_OP_sign,  ZIA_OP_exp,    ZIA_OP_sin,   ZIA_OP_cos,    ZIA_OP_tan,   ZIA_OP_atan,
                              ZIA_OP_sqrt,  ZIA_OP_double, ZIA_OP_int8,  ZIA_OP_int16,  ZIA_OP_int32, ZIA_OP_uint8,
                              ZIA_OP_uint16, ZIA_OP_uint32, ZIA_OP_int64, ZIA_OP_uint64, ZIA_OP_mtimes};

int Unbound(ZIAContext*, const int64_t*) { return 0; }

// The compiler library alone binds no run-time routine; folding needs them bound, so the fixture binds a
// placeholder to every routine a fold depends on and puts the table back afterwards.
class Fold : public ZIAExprTest {
 protected:
  decltype(ZIABuiltinRoutineFns) saved;
  void SetUp() override {
    saved = ZIABuiltinRoutineFns;
    for (int op : kFoldedOps) Bind(op, &Unbound);
    ctx->optimizationLevel = 4;
  }
  void TearDown() override { ZIABuiltinRoutineFns = saved; }
  static void Bind(int op, ZIABuiltinRoutineFn fn) {
    if (const ZIABuiltinDispatch* d = ZIAGetBuiltinDispatch(op))
      ZIA_BindBuiltinRoutine(ZIABuiltinRoutine(d->routine), fn);
  }
  std::vector<int> At(int64_t level, const char* source) {
    ctx->optimizationLevel = level;
    return Code(source);
  }
};

std::vector<int> PushDoubleUnits(double x) {
  ZIAUnit u[4];
  std::memcpy(u, &x, 8);
  return {ZIA_OP_pushDouble, int16_t(u[0]), int16_t(u[1]), int16_t(u[2]), int16_t(u[3])};
}

TEST_F(Fold, PairsFoldIntoOnePush) {
  const struct Row {
    const char* source;
    std::vector<int> code;
  } rows[] = {
      {"-1", {ZIA_OP_pushSmallInt, -1}},
      {"-7", {ZIA_OP_pushSmallInt, -7}},
      {"-(-3)", {ZIA_OP_pushSmallInt, 3}},  // two folds of the same constant
      {"+5", {ZIA_OP_pushSmallInt, 5}},
      {"double(5)", {ZIA_OP_pushSmallInt, 5}},
      {"abs(-7)", {ZIA_OP_pushSmallInt, 7}},
      {"sign(-7)", {ZIA_OP_pushSmallInt, -1}},
      {"sign(7)", {ZIA_OP_pushSmallInt, 1}},
      {"int8(200)", {ZIA_OP_pushInt8, -56}},
      {"int8(-200)", {ZIA_OP_pushInt8, 56}},
      {"uint8(300)", {ZIA_OP_pushUint8, 44}},
      {"int16(-300)", {ZIA_OP_pushInt16, -300}},
      {"uint16(-1)", {ZIA_OP_pushUint16, -1}},
      {"uint32(-5)", {ZIA_OP_pushUint32, -5}},  // sign-extended: 2^32 - 5
      {"int64(7)", {ZIA_OP_pushInt64, 7}},
      {"uint64(7)", {ZIA_OP_pushUint64, 7}},
      {"int32(0)", {ZIA_OP_pushInt32, 0}},
      {"uint16(1)", {ZIA_OP_pushUint16, 1}},
      {"sqrt(-1)", {ZIA_OP_i}},
      {"2*i", {ZIA_OP_pushSmallImag, 2}},
      {"i*3", {ZIA_OP_pushSmallImag, 3}},
      {"imag(0.5)", {ZIA_OP_pushZero}},
      {"sign(-0.5)", {ZIA_OP_pushSmallInt, -1}},
      {"sign(0.5)", {ZIA_OP_pushOne}},
  };
  for (const Row& r : rows) EXPECT_EQ(Code(r.source), r.code) << r.source;
}

TEST_F(Fold, DoubleResultsAreComputedAndStayAligned) {
  // The folded value is the library function's, bit for bit (that is what the run-time routine computes);
  // `approx` checks it against the value worked out independently.
  const struct Row {
    const char* source;
    double value, approx;
  } rows[] = {
      {"sin(0.5)", std::sin(0.5), 0.479425538604203},   {"cos(0.5)", std::cos(0.5), 0.8775825618903728},
      {"tan(0.5)", std::tan(0.5), 0.5463024898437905},  {"atan(0.5)", std::atan(0.5), 0.4636476090008061},
      {"exp(0.5)", std::exp(0.5), 1.6487212707001282},  {"abs(-0.5)", 0.5, 0.5},
      {"-0.5", -0.5, -0.5},                             {"real(0.5)", 0.5, 0.5},
      {"conj(0.5)", 0.5, 0.5},                          {"-(-0.5)", 0.5, 0.5},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(r.value, r.approx, 1e-15) << r.source;
    // The test driver's buffer starts on a 4-unit boundary: the operand needs 3 units of padding.
    const std::vector<int> expected = std::vector<int>{0, 0, 0} + PushDoubleUnits(r.value);
    EXPECT_EQ(Code(r.source), expected) << r.source;
  }
}

TEST_F(Fold, WhatCouldDifferFromRunTimeStays) {
  const struct Row {
    const char* source;
    std::vector<int> code;
  } rows[] = {
      {"-0", {ZIA_OP_pushZero, ZIA_OP_uminus}},  // -0 has no small-integer push
      {"sign(0.0)", {ZIA_OP_pushZero, ZIA_OP_sign}},
      {"-(2i)", {ZIA_OP_pushSmallImag, 2, ZIA_OP_uminus}},  // real part -0
      {"-2*i", {ZIA_OP_pushSmallInt, -2, ZIA_OP_i, ZIA_OP_mtimes}},  // real part -0
      {"0*i", {ZIA_OP_pushZero, ZIA_OP_i, ZIA_OP_mtimes}},
      {"sqrt(-2)", {ZIA_OP_pushSmallInt, -2, ZIA_OP_sqrt}},
      {"-i", {ZIA_OP_i, ZIA_OP_uminus}},
      {"-(-a)", {ZIA_OP_getVar, kA, ZIA_OP_uminus, ZIA_OP_uminus}},  // depends on a's class
      {"+(-a)", {ZIA_OP_getVar, kA, ZIA_OP_uminus, ZIA_OP_uplus}},
      {"sign(-0.0)", {ZIA_OP_pushZero, ZIA_OP_uminus, ZIA_OP_sign}},
  };
  for (const Row& r : rows) EXPECT_EQ(Code(r.source), r.code) << r.source;
}

TEST_F(Fold, BelowLevelFourOrWithoutABoundRoutineNothingFolds) {
  for (int64_t level : {0, 3}) {
    EXPECT_EQ(At(level, "-1"), (std::vector<int>{ZIA_OP_pushOne, ZIA_OP_uminus}));
    EXPECT_EQ(At(level, "int8(200)"), (std::vector<int>{ZIA_OP_pushSmallInt, 200, ZIA_OP_int8}));
  }
  // An operation that fails at run time (here: no routine yet) must fail there.
  Bind(ZIA_OP_int8, nullptr);
  EXPECT_EQ(At(4, "int8(200)"), (std::vector<int>{ZIA_OP_pushSmallInt, 200, ZIA_OP_int8}));
  EXPECT_EQ(At(4, "-1"), (std::vector<int>{ZIA_OP_pushSmallInt, -1}));
}

TEST_F(Fold, AfterAJumpFoldedPairsKeepTheirLength) {
  // c ? abs(-7) : 2 -- the jumps' distances must not change.
  const std::vector<int> level3 = At(3, "c ? abs(-7) : 2");
  const std::vector<int> level4 = At(4, "c ? abs(-7) : 2");
  ASSERT_EQ(level3.size(), level4.size());
  EXPECT_EQ(level4, (std::vector<int>{ZIA_OP_getVar, kC, ZIA_OP_jumpIfFalse, level3[3], ZIA_OP_pushSmallInt, 7, 0, 0,
                                      ZIA_OP_jump, level3[9], ZIA_OP_pushSmallInt, 2}));
}

TEST_F(Fold, NopsBeforeTheFirstJumpGoAndTheJumpKeepsItsPlaceModuloFour) {
  // The padding before 0.5 goes once the double is folded to a small integer; the jump of || moves by a
  // multiple of 4 units and keeps its operand.
  const std::vector<int> level3 = At(3, "sign(-0.5) || a");
  const std::vector<int> level4 = At(4, "sign(-0.5) || a");
  EXPECT_EQ(level3.size(), 14u);
  EXPECT_EQ(level4, (std::vector<int>{ZIA_OP_pushSmallInt, -1, ZIA_OP_orElse, level3[11], ZIA_OP_getVar, kA}));
}

TEST_F(Fold, ASecondInstructionThatIsAJumpTargetStays) {
  // -(c ? 1 : 2): the uminus is where the first branch lands, so it cannot merge with the 2 before it.
  EXPECT_EQ(At(4, "-(c ? 1 : 2)"), At(3, "-(c ? 1 : 2)"));
}

// Direct calls: the position of an instruction is followed through the compaction.
TEST_F(Fold, TrackedPositionFollowsItsInstruction) {
  ZIAUnit code[] = {ZIA_OP_nop, ZIA_OP_pushOne, ZIA_OP_uminus, ZIA_OP_getVar, 3};
  int64_t end = 5, track = 3;
  EXPECT_TRUE(ZIAFoldConstants(code, 0, &end, &track));
  EXPECT_EQ(end, 4);
  EXPECT_EQ(track, 2);
  EXPECT_EQ(code[0], ZIA_OP_pushSmallInt);
  EXPECT_EQ(int16_t(code[1]), -1);
  EXPECT_EQ(code[2], ZIA_OP_getVar);
}

TEST_F(Fold, ResultsWithoutAnExactPushStay) {
  const ZIAUnit kMinSmall = ZIAUnit(-32768);
  const ZIAUnit kMinusZero[4] = {0, 0, 0, 0x8000}, kNaN[4] = {0, 0, 0, 0x7FF8};
  const struct Row {
    const char* what;
    std::vector<ZIAUnit> code;
  } rows[] = {
      {"-(-32768)", {ZIA_OP_pushSmallInt, kMinSmall, ZIA_OP_uminus}},
      {"abs(-32768)", {ZIA_OP_pushSmallInt, kMinSmall, ZIA_OP_abs}},
      {"sign(-0)", {ZIA_OP_nop, ZIA_OP_nop, ZIA_OP_nop, ZIA_OP_pushDouble, kMinusZero[0], kMinusZero[1], kMinusZero[2],
                    kMinusZero[3], ZIA_OP_sign}},
      {"sign(NaN)",
       {ZIA_OP_nop, ZIA_OP_nop, ZIA_OP_nop, ZIA_OP_pushDouble, kNaN[0], kNaN[1], kNaN[2], kNaN[3], ZIA_OP_sign}},
      {"-(2.5i)", {ZIA_OP_nop, ZIA_OP_nop, ZIA_OP_nop, ZIA_OP_pushImagDouble, 0, 0, 0, 0x4004, ZIA_OP_uminus}},
  };
  for (const Row& r : rows) {
    std::vector<ZIAUnit> code = r.code;
    int64_t end = int64_t(code.size());
    EXPECT_FALSE(ZIAFoldConstants(code.data(), 0, &end, nullptr)) << r.what;
    EXPECT_EQ(code, r.code) << r.what;
  }
}

TEST_F(Fold, BackwardOrOutsideJumpsLeaveTheCodeAlone) {
  ZIAUnit code[] = {ZIA_OP_pushOne, ZIA_OP_uminus, ZIA_OP_jump, ZIAUnit(-4)};
  int64_t end = 4;
  EXPECT_FALSE(ZIAFoldConstants(code, 0, &end, nullptr));
  EXPECT_EQ(end, 4);
  EXPECT_EQ(code[1], ZIA_OP_uminus);
}

}  // namespace
