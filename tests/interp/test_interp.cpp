// The interpreter on hand-assembled programs run in a complete engine (array library and display
// installed, errors written to a captured fd 2).
#include <gtest/gtest.h>
#include "interp/full_engine.h"
#include <string>

#include "builtins/zia_builtins_install.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_value.h"
#include "engine/zia_vars.h"
#include "engine/zia_xf_table.h"
#include "support/bytecode_asm.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "textio/zia_textio_install.h"

namespace {

struct Interp : ZIAFullEngine {

  // Starts `code` as command-line code from the host: a frame without variables (the base workspace's
  // slots serve) that keeps `keep` values when it ends.
  void Start(const ZIAAsm& code, int64_t keep = 0) {
    const int64_t offset = code.Install(ctx);
    ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, keep, 0, false, false, false), 0);
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, offset};
  }

  // Runs until the interpreter answers something other than 500; counts the slices.
  int Run(uint8_t slice = 0, int* slices = nullptr) {
    int code, n = 0;
    while ((code = ZIA_Execute(ctx, slice)) == ZIA_COME_BACK) ++n;
    if (slices) *slices = n;
    return code;
  }

  double Var(int64_t slot) {
    EXPECT_EQ(MS_getvar(ctx, slot), 0);
    double v = ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1);
    ZIA_RemoveObjects(ctx, 0, 1);
    return v;
  }
};

TEST_F(Interp, ArithmeticIntoAVariableAndBack) {
  ZIAAsm a(0);
  a.op(ZIA_OP_pushSmallInt, {2}).op(ZIA_OP_pushSmallInt, {3}).op(ZIA_OP_plus).op(ZIA_OP_setVar, {1});
  a.op(ZIA_OP_getVar, {1}).op(ZIA_OP_endCode);
  Start(a, 1);
  const int64_t descBefore = ctx->descUsed - 22;  // the frame goes, the kept value stays
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_EQ(ctx->executing, 0);
  ASSERT_EQ(ctx->descUsed, descBefore + 3);
  EXPECT_EQ(ZIALoadDouble(ZIADataStack(ctx) + ctx->dataUsed - 1), 5.0);
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(Var(1), 5.0);
}

TEST_F(Interp, ConstantsOfEveryPushForm) {
  ZIAAsm a(ctx->codeUsed);
  a.opDouble(ZIA_OP_pushDouble, 2.5).op(ZIA_OP_setVar, {1});
  a.op(ZIA_OP_pushInt8, {-3}).op(ZIA_OP_setVar, {2});
  a.text8(ZIA_OP_pushString8, "abc").op(ZIA_OP_setVar, {3});
  a.op(ZIA_OP_pi).op(ZIA_OP_setVar, {4});
  a.op(ZIA_OP_endCode);
  Start(a);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Var(1), 2.5);
  EXPECT_EQ(Var(4), 3.141592653589793);
  ASSERT_EQ(MS_getvar(ctx, 2), 0);
  int64_t n = 0, dims[16], count = 0, width = 0;
  bool isUnsigned = true;
  void* data = nullptr;
  ASSERT_EQ(ZIA_GetIntArray(ctx, 0, &n, dims, &count, &width, &isUnsigned, &data), 0);
  EXPECT_EQ(width, 1);
  EXPECT_FALSE(isUnsigned);
  EXPECT_EQ(*static_cast<int8_t*>(data), -3);
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(MS_getvar(ctx, 3), 0);
  EXPECT_TRUE(ZIA_IsCharArray(ctx, 0));
}

// i = 0; while i < 5, i = i + 1; end — the backward jump ends each slice in slice mode.
ZIAAsm CountingLoop(int limit) {
  ZIAAsm a(0);
  a.op(ZIA_OP_pushZero).op(ZIA_OP_setVar, {1});
  const int64_t loop = a.here();
  a.op(ZIA_OP_getVar, {1}).op(ZIA_OP_pushOne).op(ZIA_OP_plus).op(ZIA_OP_setVar, {1});
  a.op(ZIA_OP_getVar, {1}).op(ZIA_OP_pushSmallInt, {limit}).op(ZIA_OP_lt);
  const int64_t at = a.here();
  a.op(ZIA_OP_jumpIfTrue, {0});
  a.patch(at + 1, ZIAAsm::offsetFrom(at, loop));
  a.op(ZIA_OP_endCode);
  return a;
}

TEST_F(Interp, JumpIfTrueBackwardsRunsToTheEnd) {
  Start(CountingLoop(5));
  int slices = -1;
  EXPECT_EQ(Run(1, &slices), 0);
  EXPECT_EQ(slices, 0) << "only jump and jumpIfFalse end a slice";
  EXPECT_EQ(Var(1), 5.0);
}

TEST_F(Interp, SliceModeReturns500AtBackwardJumpsAndResumes) {
  // i = 0; loop: i = i + 1; if i >= 4 goto end; goto loop; end:
  ZIAAsm a(0);
  a.op(ZIA_OP_pushZero).op(ZIA_OP_setVar, {1});
  const int64_t loop = a.here();
  a.op(ZIA_OP_getVar, {1}).op(ZIA_OP_pushOne).op(ZIA_OP_plus).op(ZIA_OP_setVar, {1});
  a.op(ZIA_OP_getVar, {1}).op(ZIA_OP_pushSmallInt, {4}).op(ZIA_OP_ge);
  const int64_t exit = a.here();
  a.op(ZIA_OP_jumpIfTrue, {0});
  const int64_t back = a.here();
  a.op(ZIA_OP_jump, {0});
  a.patch(back + 1, ZIAAsm::offsetFrom(back, loop));
  a.patch(exit + 1, ZIAAsm::offsetFrom(exit, a.here()));
  a.op(ZIA_OP_endCode);
  Start(a);
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_EQ(ZIA_Execute(ctx, 1), ZIA_COME_BACK) << pass;
    EXPECT_EQ(ctx->executing, 0);
    EXPECT_EQ(Var(1), double(pass)) << "stops right after the backward jump";
  }
  EXPECT_EQ(ZIA_Execute(ctx, 1), 0);
  EXPECT_EQ(Var(1), 4.0);
  // Without slice mode the same code runs through.
  Start(a);
  EXPECT_EQ(ZIA_Execute(ctx, 0), 0);
}

TEST_F(Interp, AbortCallbackHaltsWith501) {
  // An endless loop: the abort test runs every 503rd housekeeping pass.
  ZIAAsm a(0);
  const int64_t loop = a.here();
  a.op(ZIA_OP_pushOne).op(ZIA_OP_drop);
  a.op(ZIA_OP_pushOne);
  const int64_t at = a.here();
  a.op(ZIA_OP_jumpIfTrue, {0});
  a.patch(at + 1, ZIAAsm::offsetFrom(at, loop));
  a.op(ZIA_OP_endCode);
  Start(a);
  host.abortAfterPolls = 3;
  EXPECT_EQ(Run(), ZIA_HALTED);
  EXPECT_EQ(host.abortPolls, 4);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_NE(host.err.find("Execution halted"), std::string::npos) << host.err;
}

// A whole engine in a block that holds a few large values.
using LargeWork = ZIAFullEngineOf<64 << 20>;

// A built-in's data counts as housekeeping passes: a loop of large products, solves, sorts or element-wise
// steps asks the abort test after each one, not every 503rd instruction whatever each cost, so a stop acts
// when the running one ends.
TEST_F(LargeWork, EachLargeBuiltinIsFollowedByAnAbortPoll) {
  ASSERT_EQ(Command("A = rand(400); b = rand(400, 1); x = rand(1, 200000);"), 0) << host.err;
  const char* const steps[] = {
      "C = A * A;",                // a product
      "y = A \\ b;",               // a solve
      "y = sort(x);",              // a sort
      "y = exp(x);",               // element-wise on a stored input
      "y = x + x;",                // the same with two
      "y = 2 * x + 1;",            // on values of the stack
      "y = zeros(400);",           // a large result of small inputs
      "y = cumsum(x(end:-1:1));",  // a running sum of an index expression's value
  };
  constexpr int kPasses = 10;
  for (const char* step : steps) {
    host.abortPolls = 0;
    ASSERT_EQ(Command("for k = 1:" + std::to_string(kPasses) + ", " + step + " end"), 0) << step << host.err;
    EXPECT_GE(host.abortPolls, kPasses) << step;
  }
  // The stop comes at the poll after the product running when it was asked for.
  ASSERT_EQ(Command("k = 0;"), 0);
  host.abortPolls = 0;
  host.abortAfterPolls = 2;
  EXPECT_EQ(Command("while true, k = k + 1; C = A * A; end"), ZIA_HALTED);
  host.abortAfterPolls = -1;
  host.out.clear();
  ASSERT_EQ(Command("fprintf('%d', k)"), 0);
  EXPECT_EQ(host.out, "3");
}

// Scalars held in registers by a run reach the stacks in order, and a run never holds more than the stacks
// could take: the instruction that finds no room fails as it would on its own.
TEST_F(Interp, ScalarRunsStopWhereTheStacksRunOut) {
  struct Case {
    const char* what;
    int64_t descRoom, dataRoom;  // in scalars
    int expected;
  } cases[] = {
      {"descriptor stack full after three", 3, 10, ZIA_ERR_STACK_OVERFLOW},
      {"data stack full after three", 10, 3, ZIA_ERR_DATA_OVERFLOW},
  };
  for (const Case& c : cases) {
    ZIAAsm a(ctx->codeUsed);
    a.op(ZIA_OP_pushSmallInt, {7}).op(ZIA_OP_setVar, {1});
    a.op(ZIA_OP_pushOne).op(ZIA_OP_pushSmallInt, {2}).op(ZIA_OP_getVar, {1}).opDouble(ZIA_OP_pushDouble, 0.5);
    a.op(ZIA_OP_endCode);
    Start(a);
    const int64_t descCapacity = ctx->descCapacity, dataCapacity = ctx->dataCapacity;
    ctx->descCapacity = ctx->descUsed + ZIA_DESC_WORDS * c.descRoom;
    ctx->dataCapacity = ctx->dataUsed + c.dataRoom;
    const int64_t dataBefore = ctx->dataUsed;
    EXPECT_EQ(Run(), c.expected) << c.what;
    ctx->descCapacity = descCapacity;
    ctx->dataCapacity = dataCapacity;
    ASSERT_EQ(ctx->dataUsed, dataBefore + 3) << c.what;
    const int64_t* top = ZIADataStack(ctx) + dataBefore;
    EXPECT_EQ(ZIALoadDouble(top), 1.0) << c.what;
    EXPECT_EQ(ZIALoadDouble(top + 1), 2.0) << c.what;
    EXPECT_EQ(ZIALoadDouble(top + 2), 7.0) << c.what;
    for (int64_t k = 0; k < 3; ++k) {
      const int64_t* d = ZIADescAt(ctx, k);
      EXPECT_TRUE(ZIAObjFlags(d) == 0 && ZIAObjPayloadWords(d) == 1 && ZIAMatrixCols(d) == 1) << c.what << " " << k;
    }
    ZIA_CleanStack(ctx, 0);
  }
}

TEST_F(Interp, InvalidOpcodesGive1000) {
  struct Case {
    const char* what;
    int16_t opcode;
  } cases[] = {{"negative opcode", -5}, {"extension row that does not exist", 360 + 500}};
  for (const Case& c : cases) {
    ZIAAsm a(0);
    a.op(c.opcode, {0, 0}).op(ZIA_OP_endCode);
    Start(a);
    host.err.clear();
    EXPECT_EQ(Run(), ZIA_ERR_NOT_SUPPORTED) << c.what;
    EXPECT_NE(host.err.find("Not supported"), std::string::npos) << c.what << ": " << host.err;
    ZIA_CleanStack(ctx, 0);
  }
}

TEST_F(Interp, UnboundBuiltinIsAnUndefinedFunction) {
  // det's routine, unbound for this test whether or not the library is installed.
  const ZIABuiltinRoutineFn bound = ZIABuiltinRoutineFns[ZIA_RT_MS_det];
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_det, nullptr);  // the stub
  ZIAAsm a(0);
  a.op(ZIA_OP_pushOne).op(ZIA_OP_det).op(ZIA_OP_endCode);
  Start(a);
  EXPECT_EQ(Run(), ZIA_ERR_UNDEF_FUN);
  EXPECT_NE(host.err.find("det"), std::string::npos) << host.err;
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_det, bound);
}

TEST_F(Interp, RefusesNestedExecutionAndSaysSo) {
  ZIAAsm a(0);
  a.op(ZIA_OP_pushOne).op(ZIA_OP_setVar, {1}).op(ZIA_OP_endCode);
  Start(a);
  ctx->executing = 1;
  EXPECT_TRUE(ZIA_ExecuteWouldRefuse(ctx));
  ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_Execute(ctx, 0), 0);
  EXPECT_TRUE(before == ZIATakeSnapshot(ctx)) << "a refused call runs nothing";
  ctx->pc.simple = 1;  // side-effect-free expression lists may run nested
  EXPECT_FALSE(ZIA_ExecuteWouldRefuse(ctx));
  ctx->pc.simple = 0;
  ctx->executing = 0;
  EXPECT_FALSE(ZIA_ExecuteWouldRefuse(ctx));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Var(1), 1.0);
}

TEST_F(Interp, CatchHandlerTakesTheError) {
  // try, unsupported; x = 1; catch, x = 2; end
  ZIAAsm a(0);
  const int64_t set = a.here();
  a.op(ZIA_OP_setCatch, {0, 0});
  a.op(ZIA_OP_unsupported, {0, 0, 0});
  a.op(ZIA_OP_pushOne).op(ZIA_OP_setVar, {1});
  const int64_t skip = a.here();
  a.op(ZIA_OP_jump, {0});
  a.patch(set + 1, int16_t(a.here() - (set + 3)));
  a.op(ZIA_OP_pushSmallInt, {2}).op(ZIA_OP_setVar, {1});
  a.patch(skip + 1, ZIAAsm::offsetFrom(skip, a.here()));
  a.op(ZIA_OP_endCode);
  Start(a);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Var(1), 2.0);
  EXPECT_TRUE(host.err.empty()) << host.err;
}

int PushSeven(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return ZIA_PushReal(ctx, 7.0 + double(nIn)); }

TEST_F(Interp, ExtensionRowsAndTheSandbox) {
  static ZIAXFnStruct rows[4] = {};
  rows[0].function = &PushSeven;
  std::strcpy(rows[0].name, "open");
  std::strcpy(rows[1].name, "!safe");
  rows[2].function = &PushSeven;
  std::strcpy(rows[2].name, "guarded");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);  // global rows 0..2
  struct Case {
    const char* what;
    int16_t row;
    bool sandbox;
    int result;
  } cases[] = {{"plain call", 0, false, 0}, {"sandboxed, before every marker", 0, true, ZIA_ERR_SANDBOX},
               {"sandboxed, after a ! marker", 2, true, 0}};
  for (const Case& c : cases) {
    ZIAAsm a(0);
    a.op(360 + c.row, {0, 1}).op(ZIA_OP_setVar, {1}).op(ZIA_OP_endCode);
    Start(a);
    if (c.sandbox) ZIA_EnableSandbox(ctx);
    EXPECT_EQ(Run(), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(Var(1), 7.0) << c.what;
    }
    ZIA_CleanStack(ctx, 0);
  }
}

TEST_F(Interp, UndefinedVariableIsReportedWithItsName) {
  ZIAAsm a(0);
  a.op(ZIA_OP_getVar, {0}).op(ZIA_OP_endCode);
  Start(a);
  EXPECT_NE(Run(), 0);
  EXPECT_NE(host.err.find("ans"), std::string::npos) << host.err;
}

TEST_F(Interp, DisplayOfAStatementResult) {
  ZIAAsm a(0);
  a.op(ZIA_OP_pushSmallInt, {3}).op(ZIA_OP_pushSmallInt, {4}).op(ZIA_OP_times).op(ZIA_OP_setAnsDisplay, {0});
  a.op(ZIA_OP_endCode);
  Start(a);
  EXPECT_EQ(Run(), 0) << host.err;
  EXPECT_EQ(host.out, "ans =\n        12\n");
}

TEST_F(Interp, EmptyTextIsAnEmptyCharArray) {
  ZIAAsm a(0);
  a.text8(ZIA_OP_pushString8, "").op(ZIA_OP_setVar, {1}).op(ZIA_OP_endCode);
  Start(a);
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(MS_getvar(ctx, 1), 0);
  EXPECT_TRUE(ZIA_IsCharArray(ctx, 0));
  int64_t n = 0, dims[16], count = -1;
  ASSERT_EQ(ZIA_GetArraySize(ctx, 0, &n, dims, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
}

TEST_F(Interp, DispOfANumberReachesTheCaptureRow) {
  ZIAAsm a(0);
  a.op(ZIA_OP_pushSmallInt, {42}).op(ZIA_OP_disp, {1}).op(ZIA_OP_endCode);
  Start(a);
  EXPECT_EQ(Run(), 0) << host.err;
  EXPECT_EQ(host.out, "        42\n");
}

}  // namespace
