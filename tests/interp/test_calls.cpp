// Calls of functions by name: command-line definitions called from later command lines, the host entry
// point, and name resolution.
#include <gtest/gtest.h>
#include "interp/call_paths.h"
#include "interp/full_engine.h"
#include <string>

#include "builtins/zia_builtins_install.h"
#include "compiler/zia_call.h"
#include "compiler/zia_entry.h"
#include "compiler/zia_library.h"
#include "compiler/zia_stmt.h"
#include "engine/zia_frame.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_instr.h"
#include "engine/zia_interp.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "support/value_makers.h"
#include "textio/zia_textio_install.h"

namespace {
using namespace zia_test;

constexpr int64_t kBase = 0;  // the base library

struct Calls : ZIAFullEngine {

  std::string Out(const std::string& text) {
    host.out.clear();
    EXPECT_EQ(Command(text), 0) << text << ": " << host.err;
    return host.out;
  }
  double TopReal(int64_t depth = 0) {
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(ZIA_GetMatrix(ctx, depth, &rows, &cols, &re, &im), 0);
    return rows * cols == 1 && re ? re[0] : -12345.0;
  }
  int64_t BaseWords() { return ZIAFrameFixedWords(ZIAFrameAt(ctx, 0)); }
  void Define() {
    ASSERT_EQ(Command("function y = sq(a)\n  y = a*a;\n"
                      "function y = fib(n)\n  if n < 2, y = n; else y = fib(n-1) + fib(n-2); end\n"
                      "function [s, d] = sumdiff(a, b)\n  s = a + b;\n  d = a - b;\n"
                      "function hello()\n  disp('hi')\n"
                      "function r = down(n)\n  if n == 0, r = 0; else r = 1 + down(n - 1); end\n"),
              0)
        << host.err;
  }
};

TEST_F(Calls, CommandLineFunctionsRunFromLaterCommandLines) {
  Define();
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"disp(sq(4))", "        16\n"},
      {"disp(fib(20))", "      6765\n"},                                   // 21,891 calls
      {"[p, q] = sumdiff(5, 3); disp(p); disp(q)", "         8\n         2\n"},
      {"disp(sumdiff(7, 2))", "         9\n"},                             // first output only
      {"disp(sq(sq(3)) + 1)", "        82\n"},
      {"hello", "hi\n"},
      {"hello();", "hi\n"},
      {"disp(down(200))", "       200\n"},                                 // 200 nested frames
      {"v = sq(1.5)", "v =\n      2.25\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Out(c.text), c.out) << c.text;
    EXPECT_EQ(ctx->descUsed, BaseWords()) << c.text << ": every frame returned";
    EXPECT_EQ(ctx->dataUsed, 0) << c.text;
  }
}

TEST_F(Calls, ErrorInsideACalledFunctionUnwindsToTheWorkspace) {
  ASSERT_EQ(Command("function y = bad(a)\n  y = [1 2] + [1 2 3];\n"), 0);
  ASSERT_EQ(Command("k = 5;"), 0);
  EXPECT_NE(Command("disp(bad(1))"), 0);
  EXPECT_FALSE(host.err.empty());
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_EQ(ctx->descUsed, BaseWords());
  EXPECT_EQ(Out("disp(k)"), "         5\n");
}

TEST_F(Calls, HostEntryRunsACompiledFunction) {
  Define();
  ASSERT_EQ(PushAll(ctx, {R(6)}), 0);
  EXPECT_EQ(ZIA_ExecFunction(ctx, "sq", kBase, 1, 1, false, 0), 0);
  EXPECT_EQ(TopReal(), 36.0);
  ASSERT_EQ(PushAll(ctx, {R(10), R(4)}), 0);
  EXPECT_EQ(ZIA_ExecFunction(ctx, "sumdiff", kBase, 2, 2, false, 0), 0);
  EXPECT_EQ(TopReal(0), 14.0) << "first output on top";
  EXPECT_EQ(TopReal(1), 6.0);
}

TEST_F(Calls, HostEntryRefusesUnknownAndNativeNames) {
  Define();
  for (const char* name : {"nosuch", "sin"}) {
    host.err.clear();
    ASSERT_EQ(PushAll(ctx, {R(1)}), 0);
    const int64_t descBefore = ctx->descUsed;
    EXPECT_EQ(ZIA_ExecFunction(ctx, name, kBase, 1, 1, false, 0), ZIA_ERR_UNDEF_FUN) << name;
    EXPECT_NE(host.err.find("Undefined function"), std::string::npos) << name << ": " << host.err;
    EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
    EXPECT_EQ(ctx->descUsed, descBefore) << name;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(Calls, WhichFunctionOrder) {
  Define();
  ZIAWhich w{};
  ASSERT_EQ(ZIAWhichFunction(ctx, "sq", kBase, 1, -1, true, true, &w), 0);
  EXPECT_GE(w.fnIndex, 0);
  EXPECT_EQ(w.opcode, -1);
  ASSERT_EQ(ZIAWhichFunction(ctx, "sin", kBase, 1, -1, true, true, &w), 0);
  EXPECT_EQ(w.fnIndex, -1);
  EXPECT_EQ(w.opcode, ZIA_OP_sin);
  // A user function shadows a built-in of the same name; skipping user functions finds the built-in.
  ASSERT_EQ(Command("function y = sin(a)\n  y = 7;\n"), 0);
  ASSERT_EQ(ZIAWhichFunction(ctx, "sin", kBase, 1, -1, true, true, &w), 0);
  EXPECT_GE(w.fnIndex, 0);
  ASSERT_EQ(ZIAWhichFunction(ctx, "sin", kBase, 1, -1, false, true, &w), 0);
  EXPECT_EQ(w.opcode, ZIA_OP_sin);
  EXPECT_EQ(ZIAWhichFunction(ctx, "sin", kBase, 3, -1, false, true, &w), ZIA_ERR_INCORRECT_NARGIN);
  EXPECT_EQ(ZIAWhichFunction(ctx, "nosuch", kBase, 0, -1, true, true, &w), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(ZIAWhichFunction(ctx, "sq", kBase, 1, -1, false, true, &w), ZIA_ERR_UNDEF_FUN);
}

// Calls by name remember what a name resolved to; every change of the function table must be seen by the
// next call. Each case calls g (so that g is remembered), changes the table and calls g again.
TEST_F(Calls, ResolutionFollowsChangesOfTheFunctionTable) {
  struct Case {
    const char* what;
    void (*change)(Calls&);
    const char* out;  // of the second call; null when it fails as an undefined function
  } cases[] = {
      {"functions cleared, another defined in g's place",
       [](Calls& t) {
         ZIA_ClearUserFunctions(t.ctx);
         ASSERT_EQ(t.Command("function y = h(a)\n  y = 100;\n"), 0);
       },
       nullptr},
      {"the last function removed, another defined in its place",
       [](Calls& t) {
         ASSERT_EQ(ZIA_RemoveLastUserFunction(t.ctx), 0);
         ASSERT_EQ(t.Command("function y = h(a)\n  y = 100;\n"), 0);
       },
       nullptr},
      {"g removed and defined anew",
       [](Calls& t) {
         ASSERT_EQ(ZIA_RemoveLastUserFunction(t.ctx), 0);
         ASSERT_EQ(t.Command("function y = h(a)\n  y = 100;\n"), 0);
         ASSERT_EQ(t.Command("function y = g(a)\n  y = a + 2;\n"), 0);
       },
       "         3\n"},
  };
  for (const Case& c : cases) {
    ZIA_ClearUserFunctions(ctx);
    ASSERT_EQ(Command("function y = g(a)\n  y = a + 1;\n"), 0) << c.what;
    EXPECT_EQ(Out("disp(g(1))"), "         2\n") << c.what;
    c.change(*this);
    host.out.clear();
    host.err.clear();
    const int code = Command("disp(g(1))");
    if (c.out) {
      EXPECT_EQ(code, 0) << c.what << ": " << host.err;
      EXPECT_EQ(host.out, c.out) << c.what;
    } else {
      EXPECT_NE(code, 0) << c.what << ": " << host.out;
      EXPECT_NE(host.err.find("function 'g'"), std::string::npos) << c.what << ": " << host.err;
    }
  }
}

TEST_F(Calls, AnyFunctionRunsABuiltinThroughACallStub) {
  ASSERT_EQ(PushAll(ctx, {R(2), R(3)}), 0);
  ASSERT_EQ(ZIA_ExecAnyFunction(ctx, "plus", kBase, 2, -1, false, false, false), 0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_DATA_STACK) << "a frame running the stub";
  EXPECT_EQ(ZIA_Execute(ctx, 0), 0);
  EXPECT_EQ(TopReal(), 5.0);
  EXPECT_EQ(ctx->pc.areaKind, ZIA_AREA_NONE);
  EXPECT_EQ(ctx->descUsed, BaseWords() + ZIA_VALUE_DESC_WORDS) << "the stub's frame and code are gone";
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(PushAll(ctx, {R(2), R(3)}), 0);
  EXPECT_EQ(ZIA_ExecAnyFunction(ctx, "plus", kBase, 2, 2, false, false, false), ZIA_ERR_TOO_MANY_OUTPUTS);
  EXPECT_EQ(ZIA_ExecAnyFunction(ctx, "plus", kBase, 2, 1, true, false, false), ZIA_ERR_UNDEF_FUN_OR_VAR);
}

// An extension row that always yields two outputs, 1 (the first, on top) and 2.
int XfTwoOutputs(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_RemoveObjects(ctx, 0, nIn)) return code;
  if (int code = ZIA_PushReal(ctx, 2)) return code;
  return ZIA_PushReal(ctx, 1);
}
const ZIAXFnStruct kTwoOutputRows[] = {
    {&XfTwoOutputs, nullptr, 0, "twoout", {0, 1, 2, 2}, {}},
    {nullptr, nullptr, 0, "", {}, {}},
};

TEST_F(Calls, AnyFunctionDropsSurplusOutputsOfAnExtensionRow) {
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, kTwoOutputRows, false), 0);
  ZIAWhich w{};
  ASSERT_EQ(ZIAWhichFunction(ctx, "twoout", kBase, 0, -1, true, true, &w), 0);
  EXPECT_GE(w.extRow, 0);
  EXPECT_EQ(ZIAWhichFunction(ctx, "twoout", kBase, 2, -1, true, true, &w), ZIA_ERR_INCORRECT_NARGIN);
  EXPECT_EQ(ZIAWhichFunction(ctx, "twoout", kBase, 0, 3, true, true, &w), ZIA_ERR_INCORRECT_NARGOUT);
  struct Case {
    int64_t nOut, left;
  } cases[] = {{-1, 1}, {1, 1}, {0, 0}, {2, 2}};
  for (const Case& c : cases) {
    const int64_t descBefore = ctx->descUsed;
    ASSERT_EQ(ZIA_ExecAnyFunction(ctx, "twoout", kBase, 0, c.nOut, false, false, false), 0) << c.nOut;
    ASSERT_EQ(ZIA_Execute(ctx, 0), 0) << c.nOut;
    EXPECT_EQ(ctx->descUsed - descBefore, c.left * ZIA_VALUE_DESC_WORDS) << c.nOut;
    if (c.left > 0) { EXPECT_EQ(TopReal(), 1.0) << "the first output stays on top"; }
    ZIA_RemoveObjects(ctx, 0, c.left);
  }
}

}  // namespace

// Calls and returns made inside scalar runs count their housekeeping passes as the call and return
// instructions do: the abort test stops the program at the same point as on the general path, which every call
// and return takes with the fast calls switched off.
TEST_F(Calls, AbortPollFallsAtTheSameInstructionWithCallsInRuns) {
  ASSERT_EQ(Command("function y = inc(x)\n  y = x + 1;\n"
                    "function r = twice(x)\n  r = inc(x) + inc(0) - 1 + x;\n"),
            0)
      << host.err;
  for (const int polls : {1, 2, 7}) {
    std::string seen[2];
    for (const bool off : {false, true}) {
      ASSERT_EQ(Command("k = 0; j = 0;"), 0);
      host.abortPolls = 0;
      host.abortAfterPolls = polls;
      ZIAFastCallsOff = off;
      EXPECT_EQ(Command("while true, k = inc(k); j = mod(twice(j), 1000); end"), ZIA_HALTED) << polls;
      ZIAFastCallsOff = false;
      host.abortAfterPolls = -1;
      EXPECT_EQ(host.abortPolls, polls + 1);
      seen[off] = Out("fprintf('%d %d\\n', k, j)");
    }
    EXPECT_EQ(seen[0], seen[1]) << polls << " polls";
    EXPECT_NE(seen[0], "0 0\n") << polls << " polls";
  }
}

// Element reads and stores a(k) inside scalar runs count the passes of their three instructions: the abort test
// stops the program at the same point as on the general path (the fast paths switched off), at every phase of
// the loop the polls fall on.
TEST_F(Calls, AbortPollFallsAtTheSameInstructionWithElementAccessInRuns) {
  for (int polls = 1; polls <= 12; ++polls) {
    std::string seen[2];
    for (const bool off : {false, true}) {
      ASSERT_EQ(Command("a = zeros(1, 7); i = 0; n = 0; t = 0;"), 0);
      host.abortPolls = 0;
      host.abortAfterPolls = polls;
      ZIAFastCallsOff = off;
      EXPECT_EQ(Command("while true, i = i + 1; if i > 7, i = 1; end, t = a(i); a(i) = t + n; n = n + 1; end"),
                ZIA_HALTED)
          << polls;
      ZIAFastCallsOff = false;
      host.abortAfterPolls = -1;
      EXPECT_EQ(host.abortPolls, polls + 1);
      seen[off] = Out("fprintf('%d %d %d |', i, n, t); fprintf(' %d', a); fprintf('\\n')");
    }
    EXPECT_EQ(seen[0], seen[1]) << polls << " polls";
    EXPECT_NE(seen[0].substr(0, 5), "0 0 0") << polls << " polls";
  }
}

// In slice mode calls made inside scalar runs leave every slice end where it was: as many slices and the same
// result as on the general path (the fast calls switched off, as above).
TEST_F(Calls, SliceModeEndsTheSameSlicesWithCallsInRuns) {
  ASSERT_EQ(Command("function y = inc(x)\n  y = x + 1;\n"
                    "function r = sumto(n)\n  r = 0;\n  for i = 1:n\n    r = r + inc(i);\n  end\n"),
            0)
      << host.err;
  std::string seen[2];
  int slices[2] = {0, 0};
  for (const bool off : {false, true}) {
    const std::string text = "k = 0; for j = 1:20, k = inc(k) + sumto(j); end";
    ZIAFastCallsOff = off;
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    int n = 0;
    while (code == ZIA_COME_BACK && n < 100000) {
      code = ZIA_Execute(ctx, 1);
      ++n;
    }
    ZIAFastCallsOff = false;
    EXPECT_EQ(code, ZIA_OK) << host.err;
    slices[off] = n;
    seen[off] = Out("fprintf('%d\\n', k)");
  }
  EXPECT_EQ(slices[0], slices[1]);
  EXPECT_GT(slices[0], 20);
  EXPECT_EQ(seen[0], seen[1]);
  // k(j) = k(j-1) + 1 + (sum of i + 1 for i = 1..j): sum over j = 1..20 of 1 + j(j+1)/2 + j.
  EXPECT_EQ(seen[0], "1770\n");
}

// A recursion without end fails with the stack overflow of the general call, whether its calls are made inside
// scalar runs or not (the fast calls switched off), and leaves the engine able to call again.
TEST_F(Calls, RecursionWithoutEndOverflowsTheStackWithCallsInRuns) {
  ASSERT_EQ(Command("function y = deeper(n)\n  y = deeper(n + 1) + 1;\n"
                    "function y = inc(x)\n  y = x + 1;\n"),
            0)
      << host.err;
  for (const bool off : {false, true}) {
    ZIAFastCallsOff = off;
    const std::string out = Out("try, deeper(1); catch err, disp(err.message), end");
    ZIAFastCallsOff = false;
    EXPECT_EQ(out, "Stack overflow\n") << off;
    EXPECT_EQ(Out("k = 0; for j = 1:3, k = inc(k); end, disp(k)"), "         3\n") << off;
    EXPECT_EQ(ctx->descUsed, BaseWords()) << off;
  }
}

// Several outputs passed up a recursion move their blocks into the caller's variables: the returns copy no
// output's words onto the data stack at any depth, whatever the outputs' classes and count, with ~ among the
// targets too. The command line's own assignment takes the copying return (as one output does there), so a
// recursion 300 deep copies what one frame copies, or less (texts: the frame above the first returns 'q').
// Targets that are not plain variables (elements here) take the copying return too, which the counter sees.
TEST_F(Calls, SeveralOutputsPassUpARecursionWithoutACopy) {
  ASSERT_EQ(Command("function [a, b, c] = three(n, depth)\n"
                    "  if depth > 1, [a, b, c] = three(n, depth - 1); return; end\n"
                    "  a = zeros(1, n); b = repmat({'abc'}, 1, n); c = struct('f', 1:n);\n"
                    "function [a, b] = two(n, depth)\n"
                    "  if depth > 1, [a, b] = two(n, depth - 1); else a = ones(1, n); b = 2 * ones(n, 1); end\n"
                    "function [s, t] = texts(n, depth)\n"
                    "  if depth > 1, [~, t] = texts(n, depth - 1); s = 'q'; return; end\n"
                    "  s = repmat('ab', 1, n); t = repmat('c', n, 2);\n"),
            0)
      << host.err;
  struct Case {
    const char* call;   // with %d for the depth
    const char* check;  // what the outputs hold, the same at every depth but texts' first
    const char* out;
  } cases[] = {
      {"[x, y, z] = three(500, %d);", "fprintf('%d %d %s %d\\n', numel(x), numel(y), y{500}, numel(z.f))",
       "500 500 abc 500\n"},
      {"[x, y] = two(1000, %d);", "fprintf('%g %g\\n', sum(x), sum(y))", "1000 2000\n"},
      {"[x, y] = texts(800, %d);", "fprintf('%d %d\\n', size(y))", "800 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    int64_t copied[2] = {};
    for (const int depth : {1, 300}) {
      char call[96];
      std::snprintf(call, sizeof call, c.call, depth);
      const int64_t before = ZIAReturnWordsCopied.load();
      ASSERT_EQ(Command(call), 0) << host.err;
      copied[depth > 1] = ZIAReturnWordsCopied.load() - before;
      EXPECT_EQ(Out(c.check), c.out) << depth;
    }
    EXPECT_GT(copied[0], 500);
    EXPECT_LE(copied[1], copied[0]);
  }
  EXPECT_EQ(Out("disp(x)"), "q\n");
  // Into elements, inside a function: the general return copies both outputs' payloads once.
  ASSERT_EQ(Command("function r = into(n)\n  q = {0, 0};\n  [q{1}, q{2}] = two(n, 1);\n  r = sum(q{2});\n"), 0)
      << host.err;
  const int64_t shallow = ZIAReturnWordsCopied.load();
  EXPECT_EQ(Out("fprintf('%g\\n', into(1000))"), "2000\n");
  const int64_t deep = ZIAReturnWordsCopied.load();
  EXPECT_EQ(Out("fprintf('%g\\n', into(2000))"), "4000\n");
  EXPECT_EQ(ZIAReturnWordsCopied.load() - deep, 2 * (deep - shallow));
}

namespace {

// Programs whose calls, returns and first stores take the fast paths: calls with real scalar inputs inside
// scalar runs (one input; two, whose first block a failure at the second frees again; an ignored one), returns
// of one scalar (assigned or kept), a large variable handed to a call by name; and several outputs assigned up a
// recursion (with ~, and a variable named twice), whose returns move their blocks with the fast calls off too
// (as a single output's does): a failure at any reservation around them leaves sound share counts.
constexpr ZIACallPathCase kFastPathCases[] = {
    {"function y = inc(x)\n  y = x + 1;\n"
     "function r = twice(x)\n  t = inc(x) + inc(0) - 1;\n  r = t + x;\n"
     "function s = total(v)\n  s = sum(v);\n",
     "v = 1:70; k = 0; j = 0; for i = 1:3, k = inc(k); j = twice(j) + total(v); end, w = k",
     "fprintf('%g %g %g %d\\n', k, j, i, exist('w'))", "3 17402 3 1\n"},
    {"function z = addmul(x, y)\n  z = x * y + x;\n"
     "function r = second(~, b)\n  r = b;\n",
     "k = 1; for i = 1:4, k = addmul(k, i) + second(i, 2); end, w = k",
     "fprintf('%g %g %d\\n', k, i, exist('w'))", "292 4 1\n"},
    {"function [a, b, c] = three(n)\n  if n > 1, [a, b, c] = three(n - 1); b = [b, {n}]; return; end\n"
     "  a = 1:3; b = {'x'}; c = struct('f', 2);\n",
     "[p, q, r] = three(4); [~, s] = three(2); [t, t] = three(1);",
     "fprintf('%g %d %g %d %d %d\\n', sum(p), numel(q), r.f, numel(s), iscell(t), numel(t))", "6 4 2 2 1 1\n"},
};

}  // namespace

// An injected failure at any reservation of the fast paths (calls, returns and first stores inside scalar runs
// or not) is the general path's failure at the same instruction: every run the walk of the countdown fails
// ends exactly as some run with the fast calls switched off does, and the failure is never lost.
TEST(FastPathFaults, EveryInjectedFailureEndsAsOnTheGeneralPath) {
  for (const ZIACallPathCase& c : kFastPathCases) ZIAExpectFailuresAsOnTheGeneralPath(c);
}

namespace {

// arrayfun and cellfun calling a user function by handle or by name: the callee found once, each call made as a
// call by name (arrayfun's real elements straight into the frame), each return re-entering the row at once.
constexpr const char* kRowCallees =
    "function y = g(x)\n  y = 2 * x + 1;\n"
    "function y = picky(x)\n  if x == 3, error('no %d', x); end\n  y = -x;\n"
    "function [s, d] = two(x)\n  s = x + 1;\n  d = x - 1;\n";
constexpr ZIACallPathCase kRowCallCases[] = {
    {kRowCallees, "r = arrayfun(@g, [1 2 3 4 5]); s = arrayfun('g', [0.5; 1.5]); c = cellfun(@g, {1, 2});",
     "fprintf('%g %g %g %g %d %d\\n', sum(r), s(2), c(2), numel(r), size(s))", "35 4 5 5 2 1\n"},
    {kRowCallees, "r = 0; r = arrayfun(@picky, 1:5);", "fprintf('%d\\n', r)", "0\n", ZIA_ERR_USER},
    {kRowCallees, "[a, b] = arrayfun(@two, 1:4); z = arrayfun(@g, [1 NaN Inf]);",
     "fprintf('%g %g %g %g\\n', sum(a), sum(b), z(2), z(3))", "14 6 nan inf\n"},
};

}  // namespace

// An injected failure at any reservation of a row's calls of a user function ends as on the general path (the
// name looked up and the frame pushed from the stack for every element), which makes the same reservations.
TEST(FastPathFaults, RowCallsOfAUserFunctionFailAsOnTheGeneralPath) {
  for (const ZIACallPathCase& c : kRowCallCases) ZIAExpectFailuresAsOnTheGeneralPath(c, false);
}

// The abort test stops a loop of arrayfun and cellfun calls at its Nth poll with the same frames and values as on
// the general path.
TEST(FastPathFaults, RowCallsOfAUserFunctionHaltAsOnTheGeneralPath) {
  const ZIACallPathCase c = {kRowCallees,
                             "k = 0; while true, r = arrayfun(@g, [1 2 3]); c = cellfun(@g, {k}); k = k + 1; end",
                             "fprintf('%d %d\\n', k, exist('r'))", "", ZIA_HALTED};
  ZIAExpectHaltsAsOnTheGeneralPath(c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 29, 64});
}
