// Calls made in scalar runs whose frames are kept by the run and written only when something else may look at
// them: every program ends, halts, fails and errs exactly as with the fast calls switched off
// (ZIAFastCallsOff), with the same frames, lines, values and heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "engine/zia_args.h"
#include "engine/zia_frame_start.h"
#include "engine/zia_registry.h"
#include "interp/call_paths.h"
#include "interp/full_engine.h"

namespace {

// Lines that give a function `n` locals a1 .. an (slots of its frame) without storing them.
std::string Locals(int n) {
  std::string text = "  if n < 0\n";
  for (int i = 1; i <= n; ++i) text += "    a" + std::to_string(i) + " = 1;\n";
  return text + "  end\n";
}

// Callers and callees of every kind the run's calls meet: returns into assignments of functions, into command
// lines and into globals; recursion deeper than the run keeps frames for, mutual recursion, ignored inputs,
// calls as statements, calls in loops of functions, first stores of locals, callees that leave the run
// halfway (abs, mod) or return no output, errors at the bottom of a recursion. wide(n) = n + 20 has 42 slots a
// frame (the run's slot values hold 12 such frames); huge(n) = n + 70 has 72, more than a kept frame may have.
const std::pair<const char*, std::string> kDefinitions[] = {
    {"inc", "function y = inc(x)\n  y = x + 1;\n"},
    {"outer", "function r = outer(x)\n  a = inc(x);\n  b = inc(a) * 2;\n  a = inc(b);\n  r = a - b - 1 + x;\n"},
    {"bump", "function r = bump(x)\n  global g\n  g = inc(g);\n  r = inc(x);\n"},
    {"down", "function r = down(n)\n  if n == 0, r = 0; else r = 1 + down(n - 1); end\n"},
    {"dsum", "function r = dsum(n)\n  if n == 0\n    r = 0;\n  else\n    a = dsum(n - 1);\n    r = a + n;\n  end\n"},
    {"iseven", "function r = iseven(n)\n  if n == 0, r = 1; else r = isodd(n - 1); end\n"},
    {"isodd", "function r = isodd(n)\n  if n == 0, r = 0; else r = iseven(n - 1); end\n"},
    {"second", "function r = second(~, b)\n  r = b + 1;\n"},
    {"first", "function r = first(a, ~, ~)\n  r = a;\n"},
    {"tick", "function tick(x)\n  y = x + 1;\n"},
    {"none", "function none()\n"},
    {"stmts", "function r = stmts(x)\n  tick(x);\n  none();\n  inc(x);\n  r = x + 1;\n"},
    {"sumto", "function s = sumto(n)\n  s = 0;\n  for i = 1:n\n    s = s + inc(i);\n  end\n"},
    {"nested", "function s = nested(n)\n  s = 0;\n  for i = 1:n\n    for j = 1:2\n      s = s + down(j) * inc(i);\n"
               "    end\n  end\n"},
    {"spin", "function r = spin(n)\n  r = n;\n  while true\n    r = outer(r) + 1;\n    r = dsum(3) + r - 6;\n  end\n"},
    {"locs", "function r = locs(x)\n  a = x + 1;\n  b = a * 2;\n  c = b - x;\n  d = c + a;\n  r = d - 1;\n"},
    {"half", "function r = half(x)\n  a = x + 1;\n  b = abs(a - 5);\n  c = mod(b, 3) + a;\n  r = c * 2;\n"},
    {"wrap", "function r = wrap(x)\n  r = half(x) + 1;\n"},
    {"keep", "function r = keep(x)\n  a = inc(x);\n  r = a;\n"},
    {"after", "function r = after(x)\n  b = abs(x);\n  a = inc(x);\n  r = a + b;\n"},
    {"grow", "function r = grow(x)\n  v = [x x];\n  v = inc(x);\n  r = v;\n"},
    {"dbl", "function x = dbl(x)\n  x = x * 2;\n"},
    {"flag", "function r = flag(n)\n  r = (n == 0) + n;\n"},
    {"wide", "function r = wide(n)\n" + Locals(40) + "  if n == 0, r = 20; else r = wide(n - 1) + 1; end\n"},
    {"huge", "function r = huge(n)\n" + Locals(70) + "  r = n + 70;\n"},
    {"maybe", "function r = maybe(n)\n  if n > 0\n    r = maybe(n - 1) + 1;\n  elseif n < -5\n    r = 0;\n  end\n"},
    {"failvar", "function r = failvar(n)\n  if n == 0\n    if n > 1, q = 1; end\n    r = q + 1;\n  else\n"
                "    r = failvar(n - 1) + 1;\n  end\n"},
    {"needb", "function r = needb(n, b)\n  if n == 0, r = b; else r = needb(n - 1) + 1; end\n"},
    {"failcall", "function r = failcall(n)\n  if n == 0\n    error('bottom reached: %d', n);\n  end\n"
                 "  a = failcall(n - 1);\n  r = a + 1;\n"},
};
// The definitions of the functions named (each with those it calls).
std::string Defs(std::initializer_list<const char*> names) {
  std::string text;
  for (const char* name : names)
    for (const auto& [defined, definition] : kDefinitions)
      if (std::string(name) == defined) text += definition;
  return text;
}

// x * y of real scalars, declared to be the product; and a row that declares nothing.
int RowTimes(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  double x = 0, y = 0;
  if (nIn != 2 || ZIA_GetReal(ctx, 1, &x) != ZIA_OK || ZIA_GetReal(ctx, 0, &y) != ZIA_OK) return ZIA_ERR_BAD_ARG;
  ZIA_RemoveObjects(ctx, 0, 2);
  return ZIA_PushReal(ctx, x * y);
}
int RowAdd(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  double x = 0, y = 0;
  if (nIn != 2 || ZIA_GetReal(ctx, 1, &x) != ZIA_OK || ZIA_GetReal(ctx, 0, &y) != ZIA_OK) return ZIA_ERR_BAD_ARG;
  ZIA_RemoveObjects(ctx, 0, 2);
  return ZIA_PushReal(ctx, x + y);
}
const ZIAXFnStruct kRows[] = {
    {nullptr, nullptr, 0, "!ops", {}, {}},
    {RowTimes, nullptr, 0, "mtimes", {2, 2, 1, 1}, {ZIA_XF_TWIN_TIMES}},
    {RowAdd, nullptr, 0, "addtwo", {2, 2, 1, 1}, {}},
    {},
};
// Recursions through the rows, whose lookup writes the frames the run kept: prod3(n) = 3^n, viaadd(n) = 1 + .. + n.
constexpr const char* kRowFunctions =
    "function y = inc(x)\n  y = x + 1;\n"
    "function r = prod3(n)\n  if n == 0, r = 1; else r = 3 * prod3(n - 1); end\n"
    "function r = viaadd(n)\n  if n == 0, r = 0; else r = addtwo(viaadd(n - 1), inc(n) - 1); end\n";

// Programs that loop until the abort test stops them.
// A program run after the definitions of its functions, with a table of rows or without.
struct Program {
  std::string functions;
  ZIACallPathCase run;  // its functions: those above
  const char* what = "";
  ZIACallPathCase Case() const {
    ZIACallPathCase c = run;
    c.functions = functions.c_str();
    return c;
  }
};

// Programs that loop until the abort test stops them.
const Program kEndless[] = {
    {Defs({"inc", "outer"}),
     {nullptr, "k = 0; j = 0; while true, k = outer(k) + 1; j = inc(j); end", "fprintf('%d %d\\n', k, j)", ""},
     "returns into assignments inside functions"},
    {Defs({"inc"}),
     {nullptr, "k = 0; j = 0; while true, k = inc(k); j = inc(j) * 2 - j - 1; end", "fprintf('%d %d\\n', k, j)", ""},
     "returns into command-line assignments"},
    {Defs({"inc", "bump"}),
     {nullptr, "global g; g = 0; k = 0; while true, k = bump(k); end", "global g; fprintf('%d %d\\n', k, g)", ""},
     "a return into a global"},
    {Defs({"down", "dsum"}),
     {nullptr, "k = 0; j = 0; while true, k = k + down(70); j = j + dsum(100); end", "fprintf('%d %d\\n', k, j)", ""},
     "recursion deeper than the kept frames"},
    {Defs({"iseven", "isodd"}),
     {nullptr, "k = 0; n = 0; while true, n = n + 1; k = k + iseven(n) + isodd(n + 66); end",
      "fprintf('%d %d\\n', k, n)", ""},
     "mutual recursion"},
    {Defs({"second", "first"}),
     {nullptr, "k = 0; while true, k = second(k, k) + first(1, k, 2) - 1; end", "fprintf('%d\\n', k)", ""},
     "ignored inputs"},
    {Defs({"inc", "tick", "none", "stmts"}),
     {nullptr, "k = 0; while true, tick(k); none(); inc(k); k = stmts(k); end", "fprintf('%d %d\\n', k, ans)", ""},
     "calls as statements"},
    {Defs({"inc", "down", "sumto", "nested"}),
     {nullptr, "k = 0; j = 0; while true, k = k + sumto(7) + nested(3); for i = 1:3, j = j + inc(i); end, end",
      "fprintf('%d %d\\n', k, j)", ""},
     "calls in loops of functions"},
    {Defs({"inc", "outer", "dsum", "spin"}), {nullptr, "spin(0)", "disp(exist('r'))", ""}, "a loop inside a function"},
    {Defs({"wide", "huge"}),
     {nullptr, "k = 0; while true, k = k + wide(30) - 50 + huge(k) - k - 69; end", "fprintf('%d\\n', k)", ""},
     "frames past the run's slot values and wider than a kept frame"},
    {kRowFunctions,
     {nullptr, "k = 0; while true, k = k + prod3(5) - viaadd(4) - 232; end", "fprintf('%d\\n', k)", "", ZIA_OK,
      false, kRows},
     "rows looked up in callees"},
};

// The abort test stops each endless program at its Nth poll at the same instruction as on the general path,
// N at every phase of the loop's first periods and a few later ones; with and without line markers (the lines
// of the frames kept by the run are written with them).
TEST(VirtualFrames, AbortPollFallsAtTheSameInstructionAsOnTheGeneralPath) {
  const std::vector<int> polls = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 29, 64};
  for (const Program& p : kEndless) {
    SCOPED_TRACE(p.what);
    for (const bool markers : {false, true}) {
      ZIACallPathCase c = p.Case();
      c.code = ZIA_HALTED;
      c.markers = markers;
      ZIAExpectHaltsAsOnTheGeneralPath(c, polls);
    }
  }
}

// Programs that end, whose calls meet injected failures at every reservation.
const Program kFailing[] = {
    // Recursion whose results go into the callee's variables: 2 * (5 + 4 + .. + 1).
    {Defs({"dsum"}),
     {nullptr, "k = 0; for i = 1:2, k = k + dsum(5); end, w = k", "fprintf('%g %g %d\\n', k, i, exist('w'))",
      "30 2 1\n"}},
    // Several first stores of locals: locs(x) = 2x + 2, so k = 2 + 4, 14 + 6, 42 + 8.
    {Defs({"locs"}),
     {nullptr, "k = 0; for i = 1:3, k = locs(k) + locs(i); end, w = k", "fprintf('%g %g %d\\n', k, i, exist('w'))",
      "50 3 1\n"}},
    // A chain deeper than the kept frames: 66 + 3 * 4 / 2.
    {Defs({"down", "dsum"}),
     {nullptr, "k = down(66) + dsum(3), w = k", "fprintf('%g %d\\n', k, exist('w'))", "72 1\n"}},
    // Callees that leave the run at abs and mod, one of them called by a kept frame:
    // half(x) = 2 * (mod(|x - 4|, 3) + x + 1): k = 4 + 4, 20 + 10, 66 + 10.
    {Defs({"half", "wrap"}),
     {nullptr, "k = 0; for i = 1:3, k = wrap(k) - 1 + half(i); end, w = k",
      "fprintf('%g %g %d\\n', k, i, exist('w'))", "76 3 1\n"}},
    // Frames past the run's slot values (wide), a callee wider than a kept frame (huge): 34 + 71.
    {Defs({"wide", "huge"}),
     {nullptr, "k = wide(14) + huge(1), w = k", "fprintf('%g %d\\n', k, exist('w'))", "105 1\n"}},
    // A return into a callee's input (dbl(x) = 2x): k = 2 + 2, 8 + 4, 24 + 6.
    {Defs({"dbl"}),
     {nullptr, "k = 1; for i = 1:3, k = dbl(k) + dbl(i); end", "fprintf('%g %g\\n', k, i)", "30 3\n"}},
    // Rows looked up in callees: 3^3 + 6.
    {kRowFunctions,
     {nullptr, "k = 0; for i = 1:1, k = k + prod3(3) + viaadd(3); end", "fprintf('%g %g\\n', k, i)", "33 1\n",
      ZIA_OK, false, kRows}},
    // A callee four calls down that sets no output: 1 + 3 + 6 before it; the error's frames name their lines.
    {Defs({"dsum", "maybe"}),
     {nullptr, "k = 0; for i = 1:3, k = k + dsum(i); end, k = k + maybe(3);", "fprintf('%g %g\\n', k, i)",
      "10 3\n", ZIA_ERR_UNDEF_VAR, true}},
};

TEST(VirtualFrameFaults, EveryInjectedFailureEndsAsOnTheGeneralPath) {
  for (const Program& p : kFailing) ZIAExpectFailuresAsOnTheGeneralPath(p.Case());
}

// A return into an assignment that the general return makes itself (the output's block becomes the variable's,
// nothing reserved) reserves nothing either when the caller's frame is kept by the run (keep), written (after,
// whose frame abs writes) or its variable holds a row (grow): an injected failure never stops the program with
// the callee returned and its value not yet stored.
TEST(VirtualFrameFaults, AReturnIntoAnAssignmentReservesAsTheGeneralReturn) {
  const Program programs[] = {
      {Defs({"inc", "keep"}),
       {nullptr, "k = 0; for i = 1:2, k = keep(k); end", "fprintf('%g %g\\n', k, i)", "2 2\n"}},
      {Defs({"inc", "after"}),
       {nullptr, "k = 0; for i = 1:2, k = after(k) - k; end", "fprintf('%g %g\\n', k, i)", "2 2\n"}},
      // grow(x) = x + 1.
      {Defs({"inc", "grow"}),
       {nullptr, "k = 0; for i = 1:3, k = grow(k); end", "fprintf('%g %g\\n', k, i)", "3 3\n"}},
  };
  for (const Program& p : programs) ZIAExpectFailuresAsOnTheGeneralPath(p.Case());
}

// A comparison whose logical result is kept (not a branch) in a callee: its push is counted as a reservation,
// so it meets injected failures too. The walk runs in a child process, so that a crash fails this test alone.
TEST(VirtualFrameFaults, ALogicalResultInACalleeMeetsEveryInjectedFailure) {
  // flag(n) = n + (n == 0): 1 + 1 + 2.
  const std::string functions = Defs({"flag"});
  const ZIACallPathCase c{functions.c_str(), "k = 0; for i = 0:2, k = k + flag(i); end", "fprintf('%g %g\\n', k, i)",
                          "4 2\n"};
  EXPECT_EXIT(
      {
        ZIAExpectFailuresAsOnTheGeneralPath(c);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// An error at the bottom of a recursion three to five calls deep (an undefined variable, error(), an output
// never set, an input not given) ends as on the general path: uncaught, with the same message, traceback and frames (their lines);
// caught, with the same message, the same last error and the stacks back where they were.
TEST(VirtualFrames, ErrorsDeepInARecursionAsOnTheGeneralPath) {
  for (const char* callee : {"failvar", "failcall", "maybe", "needb"}) {
    const std::string functions = Defs({"dsum", callee});
    for (int depth = 3; depth <= 5; ++depth) {
      const std::string call = std::string(callee) + "(" + std::to_string(depth) + ")";
      const std::string uncaught = "k = 0; for i = 1:2, k = k + dsum(i); end, k = k + " + call + ";";
      const std::string caught = "k = 0; m = ''; for i = 1:2, try, k = k + dsum(i) + " + call +
                                 "; catch err, m = err.message; end, end, e = lasterror;";
      const struct {
        const std::string& text;
        const char* check;
      } programs[] = {
          {uncaught, "fprintf('%g %g\\n', k, i)"},
          {caught, "fprintf('%s|%s|%s|%g %g\\n', m, e.message, e.identifier, k, i)"},
      };
      for (const auto& p : programs) {
        SCOPED_TRACE(p.text);
        const ZIACallPathCase c{functions.c_str(), p.text.c_str(), p.check, "", ZIA_OK, true};
        const ZIACallPathRun general = ZIARunOnPath(c, true);
        const ZIACallPathRun fast = ZIARunOnPath(c, false);
        if (&p == &programs[0]) {
          EXPECT_NE(general.code, ZIA_OK);
          EXPECT_NE(general.err.find(callee), std::string::npos) << general.err;
        } else {
          EXPECT_EQ(general.code, ZIA_OK) << general.err;
          EXPECT_NE(general.vars.find("|0 2\n"), std::string::npos) << general.vars;
        }
        EXPECT_EQ(fast.code, general.code);
        EXPECT_EQ(fast.err, general.err);
        EXPECT_EQ(fast.vars, general.vars);
        EXPECT_EQ(fast.desc.size(), general.desc.size()) << "the stack after the error";
        EXPECT_TRUE(fast.sound);
        EXPECT_TRUE(fast.Key() == general.Key()) << "the stacks or the heap differ";
      }
    }
  }
}

// In slice mode recursions (deeper than the frames a run keeps, mutual, into first stores) end every slice where
// the general path does, at the same depth, and give the same result. Each path runs in a fresh engine.
TEST(VirtualFrames, SliceModeEndsTheSameSlicesInRecursions) {
  const std::string functions = Defs({"inc", "dsum", "iseven", "isodd", "keep", "down"});
  const ZIACallPathCase c{
      functions.c_str(), "k = 0; for j = 1:12, k = k + dsum(j) + iseven(j + 60) - keep(j) + down(j + 60) - j - 60; end",
      "fprintf('%d %d\\n', k, j)", "280 12\n"};
  std::vector<int64_t> ends[2];  // where each slice ends: the stacks' use and the current frame
  std::string seen[2];
  for (const bool off : {false, true}) {
    ZIACallPathEngine engine(c);
    ASSERT_TRUE(engine.ready);
    ZIAContext* ctx = engine.ctx;
    const std::string text = c.program;
    ZIAFastCallsOff = off;
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK && ends[off].size() < 300000) {
      code = ZIA_Execute(ctx, 1);
      ends[off].insert(ends[off].end(), {ctx->descUsed, ctx->dataUsed, ctx->currentFrame});
    }
    ZIAFastCallsOff = false;
    EXPECT_EQ(code, ZIA_OK) << engine.host.err;
    engine.host.out.clear();
    ASSERT_EQ(engine.Command(c.check), ZIA_OK);
    seen[off] = engine.host.out;
  }
  EXPECT_EQ(ends[0].size(), ends[1].size()) << "as many slices";
  EXPECT_TRUE(ends[0] == ends[1]) << "the slices end at the same places";
  EXPECT_GT(ends[0].size(), 3u * 1000);
  // 12 * 13 * 14 / 6 = 364 from dsum, 6 from iseven, minus 78 + 12 from keep.
  EXPECT_EQ(seen[0], c.expected);
  EXPECT_EQ(seen[1], seen[0]);
}

// Fills the engine's heap but for `free` blocks of a real scalar's size (the heap's tail, in one piece); the
// filling blocks hold zeros.
void FillTheHeap(ZIAContext* ctx, int64_t free) {
  int64_t* const mem = ZIAVarMem(ctx);
  int64_t first = 0, index = 0;
  for (int64_t k = 0; k < free; ++k) {
    ASSERT_EQ(ZIAAllocVarData(ctx, ZIA_SCALAR_BLOCK_WORDS, false, &index), ZIA_OK);
    if (k == 0) first = index;
  }
  for (int64_t n = ctx->varSize; n >= 1;) {
    if (ZIAAllocVarData(ctx, n, false, &index) == ZIA_OK)
      std::fill(mem + index, mem + index + n, 0);
    else
      n /= 2;
  }
  for (int64_t k = 0; k < free; ++k) ZIAFreeVarData(ctx, first + k * (ZIA_SCALAR_BLOCK_WORDS + 1));
}

// A run whose calls need more blocks than the heap has left fails at the same instruction, with the same
// frames, as on the general path, however many blocks are left (the pool's reservations and the first stores
// take the last of them); the engine then grows, and the program runs to its end.
TEST(VirtualFrames, AFullHeapFailsAsOnTheGeneralPathAndTheRunEndsOnceItGrows) {
  // dsum(8) = 36 three times, locs(i) = 2i + 2.
  const std::string functions = Defs({"dsum", "locs", "down"});
  const ZIACallPathCase c{functions.c_str(), "k = 0; for i = 1:3, k = k + dsum(8) + locs(i) + down(70) - 70; end",
                          "fprintf('%g %g\\n', k, i)", "126 3\n", ZIA_OK, true};
  constexpr int64_t kBytes = int64_t(1) << 21, kRoom = int64_t(1) << 23;
  int failed[2] = {0, 0};
  for (int64_t free = 0; free <= 120; free += free < 24 ? 1 : 4) {
    SCOPED_TRACE(free);
    ZIACallPathRun runs[2];
    for (const bool off : {false, true}) {
      ZIACallPathEngine engine(c, kBytes, kRoom);
      ASSERT_TRUE(engine.ready);
      ZIAContext* ctx = engine.ctx;
      FillTheHeap(ctx, free);
      ZIAFastCallsOff = off;
      runs[off].code = engine.Command(c.program);
      ZIAFastCallsOff = false;
      engine.Finish(c, &runs[off]);
      EXPECT_TRUE(runs[off].sound) << off;
      if (runs[off].code == ZIA_OK) continue;
      ASSERT_TRUE(ZIAIsMemoryError(runs[off].code)) << runs[off].err;
      ++failed[off];
      ASSERT_EQ(ZIA_Flatten(ctx), ZIA_OK);
      ASSERT_EQ(ZIA_Unflatten(ctx, std::max(ZIA_GrowthRequest(ctx, kBytes), kBytes * 2), runs[off].code), ZIA_OK);
      engine.host.out.clear();
      ZIAFastCallsOff = off;
      EXPECT_EQ(engine.Command(c.program), ZIA_OK) << engine.host.err;
      ZIAFastCallsOff = false;
      EXPECT_EQ(engine.Command(c.check), ZIA_OK);
      EXPECT_EQ(engine.host.out, c.expected) << off;
      EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
    }
    EXPECT_EQ(runs[0].code, runs[1].code);
    EXPECT_EQ(runs[0].err, runs[1].err);
    EXPECT_TRUE(runs[0].Key() == runs[1].Key()) << "the stacks or the heap differ";
  }
  EXPECT_GT(failed[1], 30) << "the heap ran out";
  EXPECT_LT(failed[1], 48) << "and was enough";
  EXPECT_EQ(failed[0], failed[1]);
}

}  // namespace
