// Function values at the bytecode level: callFreeList expanding value sequences, call stubs of native
// functions called by name (sandbox check, surplus outputs), inline functions made and called, counts of
// functions.
#include <gtest/gtest.h>
#include "interp/full_engine.h"
#include <string>
#include <vector>

#include "compiler/zia_call.h"
#include "compiler/zia_entry.h"
#include "compiler/zia_feval.h"
#include "compiler/zia_library.h"
#include "engine/zia_api_table.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/bytecode_asm.h"
#include "support/value_makers.h"

namespace {
using namespace zia_test;

constexpr int64_t kBase = 0;

struct FunctionValues : ZIAFullEngine {
  // Starts `code` from the host in a frame without header: the nIn top values stay above it as its inputs;
  // the frame keeps `keep` values when it ends.
  void Start(const ZIAAsm& code, int64_t nIn, int64_t keep) {
    const int64_t offset = code.Install(ctx);
    ASSERT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, kBase, 0, keep, nIn, false, false, false), 0);
    ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, offset};
  }
  int Run() {
    int code;
    while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
    return code;
  }
  int Command(const std::string& text) {
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    if (code != ZIA_COME_BACK) return code;
    code = Run();
    if (code != ZIA_OK) ZIA_CleanStack(ctx, 0);
    return code;
  }
  double TopReal(int64_t depth = 0) {
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im), 0);
    return rows * cols == 1 && re ? re[0] : -12345.0;
  }
  // Pushes a value sequence of the given reals (the form a field of a structure array or c{:} gives).
  void PushSequence(std::initializer_list<double> values) {
    for (double v : values) ASSERT_EQ(ZIA_PushReal(ctx, v), 0);
    ASSERT_EQ(ZIA_MakeList(ctx, int64_t(values.size()), false, nullptr, 0), 0);
    ZIADescStack(ctx)[ctx->descUsed - ZIA_DESC_WORDS + ZIA_OBJ_KIND] = ZIA_COLL_SEQUENCE;
  }
  int64_t Key(const char* name) {
    int64_t key = 0;
    EXPECT_EQ(ZIA_AddKey(ctx, name, -1, ZIA_NAME_MAX, &key), 0);
    return key;
  }
};

TEST_F(FunctionValues, CallFreeListExpandsSequencesAmongTheArguments) {
  // f(s.y) with f a built-in: the arguments, then the callee's name, then callFreeList [count, outputs].
  struct Case {
    const char* what;
    bool placeholder;  // feval(...): an empty placeholder, the first argument names the function
    double expected;
  } cases[] = {{"named callee", false, 3.0}, {"feval placeholder", true, 3.0}};
  for (const Case& c : cases) {
    const int64_t descBefore = ctx->descUsed;
    if (c.placeholder) {
      ASSERT_EQ(ZIA_PushString(ctx, 4, "plus"), 0);
    }
    PushSequence({1, 2});
    ZIAAsm a(ctx->codeUsed);
    if (c.placeholder)
      a.op(ZIA_OP_pushEmpty).op(ZIA_OP_callFreeList, {3, 1});
    else
      a.text8(ZIA_OP_pushString8, "plus").op(ZIA_OP_callFreeList, {2, 1});
    a.op(ZIA_OP_endCode);
    Start(a, c.placeholder ? 2 : 1, 1);
    ASSERT_EQ(Run(), 0) << c.what << ": " << host.err;
    EXPECT_EQ(TopReal(), c.expected) << c.what;
    EXPECT_EQ(ctx->descUsed, descBefore + ZIA_DESC_WORDS) << c.what << ": one value left";
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(FunctionValues, CallFreeListWithAnEmptySequenceCallsWithFewerInputs) {
  // numel of nothing but the expanded (empty) sequence: numel takes 1 input, so 193 is reported.
  PushSequence({});
  ZIAAsm a(ctx->codeUsed);
  a.op(ZIA_OP_pushOne).text8(ZIA_OP_pushString8, "plus").op(ZIA_OP_callFreeList, {3, 1}).op(ZIA_OP_endCode);
  Start(a, 1, 1);
  EXPECT_EQ(Run(), ZIA_ERR_INCORRECT_NARGIN) << "plus with one input: " << host.err;
}

// Extension rows for the stubs: one that yields two outputs (1 on top, then 2) and one inside a
// sandbox-allowed group.
int XfTwo(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_RemoveObjects(ctx, 0, nIn)) return code;
  if (int code = ZIA_PushReal(ctx, 2)) return code;
  return ZIA_PushReal(ctx, 1);
}
const ZIAXFnStruct kRows[] = {
    {nullptr, nullptr, 0, "@", {}, {}},
    {&XfTwo, nullptr, 0, "twoout", {0, 1, 2, 2}, {}},
    {nullptr, nullptr, 0, "!", {}, {}},
    {&XfTwo, nullptr, 0, "safetwo", {0, 1, 2, 2}, {}},
    {nullptr, nullptr, 0, "", {}, {}},
};

TEST_F(FunctionValues, NativeCallsByNameRunThroughAStubWithTheSandboxCheck) {
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, kRows, false), 0);
  struct Case {
    const char* name;
    bool sandboxed;
    int expected;
  } cases[] = {
      {"twoout", false, ZIA_OK},
      {"twoout", true, ZIA_ERR_SANDBOX},  // outside a "!" group
      {"safetwo", true, ZIA_OK},
  };
  for (const Case& c : cases) {
    host.err.clear();
    ZIAAsm a(ctx->codeUsed);
    a.op(ZIA_OP_callByName, {Key(c.name), 0, 1}).op(ZIA_OP_endCode);
    Start(a, 0, 1);
    ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SANDBOX] = c.sandboxed ? 1 : 0;
    EXPECT_EQ(Run(), c.expected) << c.name << (c.sandboxed ? " sandboxed" : "");
    if (c.expected == ZIA_OK) {
      EXPECT_EQ(TopReal(), 1.0) << c.name << ": the first output, the second dropped";
      ZIA_RemoveObjects(ctx, 0, 1);
    } else {
      ZIA_CleanStack(ctx, 0);
    }
    EXPECT_EQ(ctx->descUsed, ZIAFrameFixedWords(ZIAFrameAt(ctx, 0))) << c.name;
    EXPECT_EQ(ctx->dataUsed, 0) << c.name;
  }
}

TEST_F(FunctionValues, PushedInstructionSequencesRunWithExtraLocals) {
  // 5 stays above the frame as its input; the sequence stores 7 in its extra local and adds the two.
  ASSERT_EQ(ZIA_PushReal(ctx, 5), 0);
  const ZIAUnit words[] = {ZIA_OP_pushSmallInt, 7, ZIA_OP_setVar, 0, ZIA_OP_getVar, 0, ZIA_OP_plus};
  ASSERT_EQ(ZIAPushAsmCode(ctx, words, 7, 1, 1, 1, kBase, false), 0);
  EXPECT_EQ(ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_NVARS], 1);
  ASSERT_EQ(Run(), 0) << host.err;
  EXPECT_EQ(TopReal(), 12.0);
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(ctx->descUsed, ZIAFrameFixedWords(ZIAFrameAt(ctx, 0)));
  EXPECT_EQ(ctx->dataUsed, 0);
  // Too little room for the sequence: 3, nothing changed.
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  std::vector<ZIAUnit> many(size_t(ZIAWordsToUnits(ctx->dataCapacity)), ZIAUnit(ZIA_OP_nop));
  EXPECT_EQ(ZIAPushAsmCode(ctx, many.data(), int64_t(many.size()), 0, 0, 0, kBase, false), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

TEST_F(FunctionValues, AStubNamesTheNativeFunctionInItsError) {
  // A built-in whose routine is missing fails inside its stub: the message names it, not the caller. trace's
  // routine is unbound for this test whether or not its library is installed.
  const ZIABuiltinRoutineFn bound = ZIABuiltinRoutineFns[ZIA_RT_MS_trace];
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_trace, nullptr);
  EXPECT_NE(Command("feval('trace', 1)"), 0);
  EXPECT_NE(host.err.find("'trace'"), std::string::npos) << host.err;
  ZIA_BindBuiltinRoutine(ZIA_RT_MS_trace, bound);
}

TEST_F(FunctionValues, FunctionEndDefinitionsOnACommandLine) {
  // A definition closed by its own "end", typed alone and with statements around it.
  ASSERT_EQ(Command("function y = sq(a), y = a*a; end"), 0) << host.err;
  host.out.clear();
  ASSERT_EQ(Command("disp(sq(4))"), 0) << host.err;
  EXPECT_EQ(host.out, "        16\n");
  host.out.clear();
  ASSERT_EQ(Command("disp(1)\nfunction r = g(n)\n  r = 0;\n  for k = 1:n\n    if k > 1, r = r + k; end\n  end\nend\n"
                    "disp(g(4))"),
            0)
      << host.err;
  EXPECT_EQ(host.out, "         1\n         9\n");
}

TEST_F(FunctionValues, AFunctionThatFailedToCompileNeverRuns) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    host.err.clear();
    EXPECT_NE(Command("function y = bad(a)\n  y = a +* 2;\nend\n"), 0) << attempt;
    EXPECT_NE(host.err.find("Unrecognized token"), std::string::npos) << host.err;
    host.err.clear();
    host.out.clear();
    EXPECT_NE(Command("disp(bad(1))"), 0) << attempt;
    EXPECT_EQ(host.out, "") << attempt;
    EXPECT_FALSE(host.err.empty()) << attempt;
    EXPECT_EQ(ctx->descUsed, ZIAFrameFixedWords(ZIAFrameAt(ctx, 0))) << attempt;
  }
}

TEST_F(FunctionValues, InlineFunctionsAreMadeAndCalled) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"f = inline('t*2'); r = feval(f, 4);", 8.0},                       // the standalone letter t
      {"f = inline('a*b + 1', 'a', 'b'); r = feval(f, 2, 5);", 11.0},      // names given
      {"f = inline('2'); r = feval(f, 9);", 2.0},                         // a function of x
      {"f = inline('function q = g(a), q = a - 1;'); r = feval(f, 10);", 9.0},
      {"k = 3; f = @(a) a + k; k = 0; r = feval(f, 1);", 4.0},           // k captured when made
      {"f = @(a, b) plus(a, b); r = feval(f, 1, 2);", 3.0},
      {"add = @(a) @(b) a + b; r = feval(feval(add, 2), 5);", 7.0},       // nested: the inner one captures a
  };
  for (const Case& c : cases) {
    host.out.clear();
    host.err.clear();
    const std::string text = std::string(c.text) + " disp(r - " + std::to_string(int(c.expected)) + ")";
    ASSERT_EQ(Command(text), 0) << c.text << ": " << host.err;
    EXPECT_EQ(host.out, "         0\n") << c.text;
    EXPECT_EQ(ctx->descUsed, ZIAFrameFixedWords(ZIAFrameAt(ctx, 0))) << c.text << ": every frame returned";
  }
}

TEST_F(FunctionValues, InlineRefusals) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"inline('  ')", ZIA_ERR_BAD_ARG},
      {"inline('function y = f(a), y = a;', 1, 2)", ZIA_ERR_TOO_MANY_INPUTS},
      {"inline(3)", ZIA_ERR_WRONG_ARG_TYPE},
  };
  for (const Case& c : cases) EXPECT_EQ(Command(c.text), c.expected) << c.text;
}

TEST_F(FunctionValues, FunctionCounts) {
  ASSERT_EQ(Command("function [a, b] = two(x, y, z)\n  a = x; b = y;\n"), 0);
  ZIAFunctionNarg n{};
  ASSERT_EQ(ZIA_GetFunctionNarg(ctx, "two", nullptr, kBase, true, &n), 0);
  EXPECT_EQ(n.nIn, 3);
  EXPECT_EQ(n.nOut, 2);
  EXPECT_FALSE(n.varargin);
  ASSERT_EQ(ZIA_GetFunctionNarg(ctx, "mod", nullptr, kBase, true, &n), 0);
  EXPECT_EQ(n.nIn, 2);
  EXPECT_EQ(n.nOut, 1);
  ASSERT_EQ(ZIA_GetFunctionNarg(ctx, "feval", nullptr, kBase, true, &n), 0);
  EXPECT_EQ(n.nIn, 0x7fff) << "unbounded";
  EXPECT_EQ(ZIA_GetFunctionNarg(ctx, "nosuch", nullptr, kBase, true, &n), ZIA_ERR_UNDEF_FUN_OR_VAR);
  // By value: a name, a function reference, an inline function with a captured value (not counted).
  int64_t nIn = 0, nOut = 0;
  ASSERT_EQ(ZIA_PushString(ctx, 3, "two"), 0);
  ASSERT_EQ(ZIA_GetObjectNarg(ctx, 0, 0, kBase, &nIn, &nOut), 0);
  EXPECT_EQ(nIn, 3);
  EXPECT_EQ(nOut, 2);
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(ZIA_PushFunctionRef(ctx, "two", 3, kBase), 0);
  ASSERT_EQ(ZIA_GetObjectNarg(ctx, 0, 0, kBase, &nIn, &nOut), 0);
  EXPECT_EQ(nIn, 3);
  EXPECT_EQ(nOut, 2);
  ZIA_RemoveObjects(ctx, 0, 1);
  // inline('a + k', 'a', struct k = 1): the captured k is an input of the code but not of the caller.
  ASSERT_EQ(ZIA_PushString(ctx, 3, "a+k"), 0);
  ASSERT_EQ(ZIA_PushString(ctx, 1, "a"), 0);
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_MakeList(ctx, 1, false, "k", 1), 0);
  ASSERT_EQ(MS_inline(ctx, kBase, 3), 0) << host.err;
  ASSERT_EQ(ZIA_GetObjectNarg(ctx, 0, 0, kBase, &nIn, &nOut), 0);
  EXPECT_EQ(nIn, 1);
  EXPECT_EQ(nOut, 1);
  ASSERT_EQ(ZIA_PushReal(ctx, 4), 0);
  ASSERT_EQ(ZIA_FEval(ctx, false, kBase, 2, 1, false), 0);
  ASSERT_EQ(Run(), 0) << host.err;
  EXPECT_EQ(TopReal(), 5.0) << "4 + the captured 1";
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(ctx->dataUsed, 0);
}

// twice(f, x): f(f(x)), calling back through the plug-in table's slot. Between the calls a round counter lies
// between the designator and the argument: [f, round, x].
int XfTwice(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  using ExecFn = int (*)(ZIAContext*, int64_t, int64_t, int64_t, bool);
  const auto exec = reinterpret_cast<ExecFn>(ctx->api.slot[ZIA_API_EXEC_UFN_FROM_XFN]);
  double round = 0;
  if (nIn < 0) {
    if (nIn != -2) return ZIA_ERR_BAD_ARG;  // exactly one result expected
    round = 0;
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int code = ZIA_GetMatrix(ctx, 1, &rows, &cols, &re, &im)) return code;
    round = re[0];
    if (round >= 2) return ZIA_RemoveObjects(ctx, 1, 2);  // f and the counter go, the result stays
    ZIA_RemoveObjects(ctx, 1, 1);
  }
  if (int code = ZIA_PushReal(ctx, round + 1)) return code;
  ZIA_SwapObjects(ctx, 2);
  return exec(ctx, 2, 1, 1, true);
}
const ZIAXFnStruct kTwiceRows[] = {
    {nullptr, nullptr, 0, "@", {}, {}},
    {&XfTwice, nullptr, 0, "twice", {2, 2, 0, 1}, {}},
    {nullptr, nullptr, 0, "", {}, {}},
};

TEST_F(FunctionValues, ExtensionRowsCallFunctionValuesThroughThePluginTable) {
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, kTwiceRows, false), 0);
  SetZIACB(ctx);  // the table as a plug-in loader leaves it, with the compiler's entries bound
  ASSERT_EQ(Command("function y = sq(x)\n  y = x * x;\n"), 0);
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"disp(twice(@sq, 3))", "        81\n"},
      {"disp(twice('sq', 2))", "        16\n"},
      {"disp(twice(@(x) x + 1, 3))", "         5\n"},
      {"k = 10; disp(twice(@(x) x * k, 2))", "       200\n"},
      {"disp(twice(@sq, twice(@sq, 2)))", "     65536\n"},
  };
  for (const Case& c : cases) {
    host.out.clear();
    EXPECT_EQ(Command(c.text), 0) << c.text << ": " << host.err;
    EXPECT_EQ(host.out, c.out) << c.text;
  }
  EXPECT_EQ(ctx->dataUsed, 0);
  // A name that is no function: the error comes back through the extension row.
  EXPECT_EQ(Command("twice('nosuchfn', 1)"), ZIA_ERR_UNDEF_FUN);
  // Values that are no function: a number, an empty name, a name too long to be one.
  EXPECT_EQ(Command("twice(5, 1)"), ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(Command("twice('', 1)"), ZIA_ERR_NULL_NAME);
  EXPECT_EQ(Command("twice('abcdefghijabcdefghijabcdefghijabc', 1)"), ZIA_ERR_FUN_NOT_FOUND);
  EXPECT_EQ(ctx->dataUsed, 0);

  // The counts of a function through the table.
  using NargFn = int (*)(ZIAContext*, const char*, const char*, int64_t, bool, ZIAFunctionNarg*);
  const auto narg = reinterpret_cast<NargFn>(ctx->api.slot[ZIA_API_GET_FUNCTION_NARG]);
  ZIAFunctionNarg n{};
  ASSERT_EQ(narg(ctx, "sq", nullptr, kBase, true, &n), 0);
  EXPECT_EQ(n.nIn, 1);
  EXPECT_EQ(n.nOut, 1);
  ASSERT_EQ(narg(ctx, "twice", nullptr, kBase, true, &n), 0);
  EXPECT_EQ(n.nIn, 2);
  EXPECT_EQ(n.nOut, 1);
}

// Instructions whose counts come from their operands take values only above their frame: damaged counts that
// reach below it (into the frame's words and the caller's values) fail with 12 instead of reading them, and
// the caller's values stay as they were.
TEST_F(FunctionValues, CountsReachingBelowTheFrameFail) {
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, kTwiceRows, false), 0);
  const int64_t twice = ZIA_OP_FIRST_EXTENSION + 1;
  struct Case {
    const char* what;
    int opcode;
    std::initializer_list<int64_t> operands;
  } cases[] = {
      {"pick", ZIA_OP_pick, {3, 1}},
      {"roll", ZIA_OP_roll, {4, 1}},
      {"assert", ZIA_OP_assert, {3}},
      {"a built-in call", ZIA_OP_sprintf, {4}},
      {"an extension call", int(twice), {2, 1}},
      {"an index", ZIA_OP_indexParen, {3, 0, 1}},
      {"an index through a reference", ZIA_OP_derefChainIndex, {3, 0, 1}},
      {"an index whose colons are not pushed", ZIA_OP_indexParen, {4, 1, 1}},
      {"an indexed assignment", ZIA_OP_assignChainIndex, {3, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZIA_PushReal(ctx, 11), 0);  // the caller's values
    ASSERT_EQ(ZIA_PushReal(ctx, 12), 0);
    ASSERT_EQ(ZIA_PushString(ctx, 2, "%d"), 0);  // the frame's one value
    ZIAAsm a(ctx->codeUsed);
    a.op(c.opcode, c.operands).op(ZIA_OP_endCode);
    Start(a, 1, 0);
    EXPECT_EQ(Run(), ZIA_ERR_ILLEGAL) << c.what;
    ZIA_CleanStack(ctx, 0);
    EXPECT_EQ(TopReal(0), 12.0) << c.what;
    EXPECT_EQ(TopReal(1), 11.0) << c.what;
    ZIA_RemoveObjects(ctx, 0, 2);
    EXPECT_EQ(ctx->descUsed, ZIAFrameFixedWords(ZIAFrameAt(ctx, 0))) << c.what;
  }
}

// A row that serves names (its first input is the name) called with no input fails with 125 before it reads
// one: damaged code may call it so. The row takes its inputs and gives nothing.
int GenericNamesEveryCall(ZIAContext* ctx, const char*, int64_t, int64_t, int, int64_t nIn, int64_t, void*) {
  return ZIA_RemoveObjects(ctx, 0, nIn);
}

TEST_F(FunctionValues, ARowServingNamesCalledWithoutANameFails) {
  ZIAXFnStruct generic{};
  generic.function = ZIAHookFn(&GenericNamesEveryCall);
  std::strncpy(generic.name, "+genericFun", sizeof generic.name - 1);
  const ZIAXFnStruct rows[] = {{nullptr, nullptr, 0, "@", {}, {}}, generic, {nullptr, nullptr, 0, "", {}, {}}};
  int64_t before = 0;  // rows of the modules already registered
  for (int64_t m = 0; m < ctx->moduleCount; ++m) before += ZIAModules(ctx)[m].rowCount;
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, false), 0);
  for (const int64_t nIn : {0, 1}) {
    if (nIn == 1) {
      ASSERT_EQ(ZIA_PushString(ctx, 3, "gen"), 0);
    }
    ZIAAsm a(ctx->codeUsed);
    a.op(int(ZIA_OP_FIRST_EXTENSION + before + 1), {nIn, 0}).op(ZIA_OP_endCode);
    Start(a, nIn, 0);
    EXPECT_EQ(Run(), nIn == 0 ? ZIA_ERR_TOO_FEW_INPUTS : ZIA_OK) << nIn;
    ZIA_CleanStack(ctx, 0);
  }
}

}  // namespace
