// Values held by several variables: the heap words each step takes (one copy at the first write), the restore
// check's exact count of holders, and a state saved while values are shared.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/zia_heap.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_vars.h"
#include "interp/full_engine.h"
#include "tools/zia_state_writer.h"

namespace {

using ValueSharing = ZIAFullEngine;

// Value blocks that more than one holder shares: {index, share count}.
std::vector<std::pair<int64_t, int64_t>> SharedBlocks(ZIAContext* ctx) {
  std::vector<std::pair<int64_t, int64_t>> found;
  const int64_t* mem = ZIAVarMem(ctx);
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos])) {
    const uint64_t header = uint64_t(mem[pos]);
    if ((header & ZIA_HEAP_IN_USE) && (header & ZIA_HEAP_VALUE) && ZIAHeapBlockSize(mem[pos]) > ZIA_SHARE_COUNT_WORD &&
        ZIAShareCount(mem + pos + 1) > 0)
      found.emplace_back(pos + 1, ZIAShareCount(mem + pos + 1));
  }
  return found;
}

TEST_F(ValueSharing, AssignmentSharesAndTheFirstWriteCopiesOnce) {
  constexpr int64_t kCopyWords = 1 + ZIA_ELEMENT_HEADER_WORDS + 1000;  // heap header, value header, elements
  ASSERT_EQ(Command("x = (1:1000) / 3; y = 0; z = 0;"), ZIA_OK) << host.err;
  const int64_t base = ZIAVarDataUsed(ctx);
  ASSERT_EQ(Command("y = x; z = y;"), ZIA_OK) << host.err;
  EXPECT_EQ(ZIAVarDataUsed(ctx), base - 2 * (1 + ZIA_ELEMENT_HEADER_WORDS + 1)) << "the scalars went, nothing copied";
  ASSERT_EQ(SharedBlocks(ctx).size(), 1u);
  EXPECT_EQ(SharedBlocks(ctx)[0].second, 2);
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));

  const int64_t shared = ZIAVarDataUsed(ctx);
  ASSERT_EQ(Command("y(1) = 0;"), ZIA_OK) << host.err;
  EXPECT_EQ(ZIAVarDataUsed(ctx), shared + kCopyWords) << "one copy for the written side";
  ASSERT_EQ(Command("y(2) = 0; y(3) = 0;"), ZIA_OK) << host.err;
  EXPECT_EQ(ZIAVarDataUsed(ctx), shared + kCopyWords) << "its own block is written in place";
  EXPECT_EQ(SharedBlocks(ctx)[0].second, 1);
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));

  ASSERT_EQ(Command("clear x"), ZIA_OK);
  EXPECT_EQ(ZIAVarDataUsed(ctx), shared + kCopyWords) << "z still holds the block";
  EXPECT_TRUE(SharedBlocks(ctx).empty());
  ASSERT_EQ(Command("z(1) = 5;"), ZIA_OK);
  EXPECT_EQ(ZIAVarDataUsed(ctx), shared + kCopyWords) << "the last holder writes in place";
  ASSERT_EQ(Command("clear z"), ZIA_OK);
  EXPECT_EQ(ZIAVarDataUsed(ctx), shared);
  host.out.clear();
  ASSERT_EQ(Command("fprintf('%g %g %g', y(1), y(4) * 3, numel(y))"), ZIA_OK);
  EXPECT_EQ(host.out, "0 4 1000");
}

// A variable passed to a user function shares its block from the first call on (the callee not yet resolved):
// the callee's input is the caller's block, which the global it assigns keeps; with the fast calls switched off
// the same call copies the value once.
TEST_F(ValueSharing, AFirstCallSharesItsLargeInputs) {
  constexpr int64_t kCopyWords = 1 + ZIA_ELEMENT_HEADER_WORDS + 1000;
  for (const bool off : {false, true}) {
    ZIAFastCallsOff = off;
    ASSERT_EQ(Command("function r = pass(a, b)\n  global G\n  G = b;\n  r = a;\n"), ZIA_OK) << host.err;
    ASSERT_EQ(Command("clear all; global G; G = 0; x = (1:1000) / 3; y = 0;"), ZIA_OK) << host.err;
    const int64_t base = ZIAVarDataUsed(ctx);
    ASSERT_EQ(Command("y = pass(1, x);"), ZIA_OK) << host.err;
    ZIAFastCallsOff = false;
    const int64_t grown = ZIAVarDataUsed(ctx) - base;
    if (off) {
      EXPECT_EQ(grown, kCopyWords - (1 + ZIA_ELEMENT_HEADER_WORDS + 1)) << "the copy replaced G's scalar";
      EXPECT_TRUE(SharedBlocks(ctx).empty());
    } else {
      EXPECT_EQ(grown, -(1 + ZIA_ELEMENT_HEADER_WORDS + 1)) << "G took x's block in place of its scalar";
      ASSERT_EQ(SharedBlocks(ctx).size(), 1u);
      EXPECT_EQ(SharedBlocks(ctx)[0].second, 1) << "x and G";
    }
    EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize)) << off;
    host.out.clear();
    ASSERT_EQ(Command("G(1) = 7; fprintf('%g %g %g', x(1) * 3, G(1), y)"), ZIA_OK) << host.err;
    EXPECT_EQ(host.out, "1 7 1") << off;
    ASSERT_EQ(Command("clear all"), ZIA_OK) << host.err;
  }
}


// a = poke(a, k) inside a function: the callee gets the caller's block and writes it in place, so while it
// runs the heap holds one array fewer than on the copying path (fast calls off), at every call; a try in the
// calling frame shares the block instead, and the callee's first write copies it. The same through a handle
// and through feval (pokevia).
constexpr const char* kTakeOverFunctions =
    "function a = poke(a, k)\n  a(k) = -k;\n  global M\n  m = memory('details');\n  M(k) = m.variables;\n"
    "function a = pokeall(a, n, guarded)\n  if guarded\n    try\n      for k = 1:n\n        a = poke(a, k);\n"
    "      end\n    catch\n    end\n  else\n    for k = 1:n\n      a = poke(a, k);\n    end\n  end\n"
    "function a = pokevia(a, n, how)\n  p = @poke;\n  for k = 1:n\n    if how == 1\n      a = p(a, k);\n"
    "    else\n      a = feval(p, a, k);\n    end\n  end\n";

TEST(ValueSharingStates, ACalleeTakesOverTheArrayItsCallerAssignsBack) {
  ZIAInstallLibraries();
  constexpr int64_t kCopyBytes = 8 * (1 + ZIA_ELEMENT_HEADER_WORDS + 1000);
  struct Case {
    const char* what;
    bool fastCallsOff, guarded;
    int64_t extraBytes;  // beyond the taken-over run's heap (of the same way of calling), inside each call
    int how;             // 0 by name, 1 through a handle, 2 through feval
  };
  const Case cases[] = {
      {"taken over", false, false, 0, 0},
      {"copying path", true, false, kCopyBytes, 0},
      {"try in the calling frame", false, true, kCopyBytes, 0},
      {"taken over through a handle", false, false, 0, 1},
      {"copying path through a handle", true, false, kCopyBytes, 1},
      {"taken over through feval", false, false, 0, 2},
      {"copying path through feval", true, false, kCopyBytes, 2},
  };
  std::vector<double> takenOver[3];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZIAFastCallsOff = c.fastCallsOff;
    ZIAFreshRun run(2, false, kTakeOverFunctions);
    ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
    const std::string call = c.how == 0 ? std::string("pokeall(x, 8, ") + (c.guarded ? "true" : "false") + ")"
                                        : "pokevia(x, 8, " + std::to_string(c.how) + ")";
    const std::string program = std::string("global M; M = zeros(1, 8); x = (1:1000) / 4;") + "y = " + call + ";" +
                                "fprintf('%g %g %g %g %g %d:', y(1), y(8), y(9) * 4, x(1) * 4, x(8) * 4, numel(y));" +
                                "fprintf(' %.17g', M)";
    run.code = ZIA_EvalCmdLineCommand(run.ctx, program.data(), int64_t(program.size()), true);
    while (run.code == ZIA_COME_BACK) run.code = ZIA_Execute(run.ctx, 0);
    ZIAFastCallsOff = false;
    ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
    EXPECT_TRUE(ZIARestoredStateHolds(run.ctx, run.ctx->varSize));
    const std::string& out = run.host.out;
    ASSERT_NE(out.find(':'), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, out.find(':')), "-1 -8 9 1 8 1000");
    std::istringstream in(out.substr(out.find(':') + 1));
    const std::vector<double> inside{std::istream_iterator<double>(in), std::istream_iterator<double>()};
    ASSERT_EQ(inside.size(), 8u);
    std::vector<double>& base = takenOver[c.how];
    if (base.empty()) {
      base = inside;
      for (size_t k = 1; k < inside.size(); ++k) EXPECT_EQ(inside[k], inside[0]) << "call " << k + 1;
    } else {
      for (size_t k = 0; k < inside.size(); ++k)
        EXPECT_EQ(inside[k] - base[k], double(c.extraBytes)) << "call " << k + 1;
    }
  }
}

// v = app(v, k) appending inside the callee: the block taken over keeps the spare room of its growth when it
// comes back, so the heap changes only at the geometric growth steps, not at every call.
TEST(ValueSharingStates, AppendsThroughATakenOverCallGrowInPlace) {
  ZIAInstallLibraries();
  ZIAFreshRun run(2, false,
                  "function v = app(v, k)\n  v(end + 1) = k;\n  global M\n  m = memory('details');\n"
                  "  M(k) = m.variables;\n"
                  "function v = grow(n)\n  v = zeros(1, 100);\n  for k = 1:n\n    v = app(v, k);\n  end\n");
  ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
  const std::string program =
      "global M; M = zeros(1, 500); v = grow(500);"
      "fprintf('%d %g %g %g:', numel(v), v(100), v(101), v(600)); fprintf(' %.17g', M)";
  run.code = ZIA_EvalCmdLineCommand(run.ctx, program.data(), int64_t(program.size()), true);
  while (run.code == ZIA_COME_BACK) run.code = ZIA_Execute(run.ctx, 0);
  ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
  const std::string& out = run.host.out;
  ASSERT_NE(out.find(':'), std::string::npos) << out;
  EXPECT_EQ(out.substr(0, out.find(':')), "600 0 1 500");
  std::istringstream in(out.substr(out.find(':') + 1));
  const std::vector<double> inside{std::istream_iterator<double>(in), std::istream_iterator<double>()};
  ASSERT_EQ(inside.size(), 500u);
  int changes = 0;
  for (size_t k = 1; k < inside.size(); ++k) changes += inside[k] != inside[k - 1];
  EXPECT_LE(changes, 12) << "growth steps of 100 -> 600 elements";
  EXPECT_TRUE(ZIARestoredStateHolds(run.ctx, run.ctx->varSize));
}

// The Nth reservation of a run of taken-over calls failing, for N = 1, 2, ... until the run succeeds: each
// failure is a memory error that leaves the state sound; a failure while pokeall runs (at a call, before its
// callee has its block) leaves pokeall's a whole; once the host has cleaned the stack the workspace is as it
// was, and the same run then succeeds. By name, through a handle and through feval.
TEST(ValueSharingStates, EveryInjectedFailureAroundATakeOverLeavesTheCallerWhole) {
  ZIAInstallLibraries();
  struct Way {
    const char* call;
    int64_t callerSlots;  // pokeall's variables (poke has 5)
  };
  const Way ways[] = {{"a = poke(a, k);", 3}, {"a = p(a, k);", 4}, {"a = feval(p, a, k);", 4}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.call);
    const std::string functions =
        std::string("function a = poke(a, k)\n  a(k) = -k;\n  t = a(k) * 2;\n  u = t;\n  v = u;\n") +
        "function a = pokeall(a, n)\n" + (way.callerSlots == 4 ? "  p = @poke;\n" : "") + "  for k = 1:n\n    " +
        way.call + "\n  end\n";
    const std::string setup = "x = (1:1000) / 4; y = 7;";
    const std::string program = "y = pokeall(x, 8);";
    const std::string check = "fprintf('%g %g %g %d|', y(1), x(1) * 4, x(8) * 4, numel(y))";
    int64_t inCaller = 0;
    const int64_t failures = ZIAEveryInjectedFailure(functions, setup, program, 2000, [&](ZIAFreshRun& run) {
      const int64_t* frame = ZIAFrameAt(run.ctx, run.ctx->currentFrame);
      if (frame[ZIA_FR_NVARS] == way.callerSlots) {  // pokeall's frame: a is its first slot
        ++inCaller;
        const int64_t a = ZIAFrameSlots(const_cast<int64_t*>(frame))[0];
        ASSERT_GT(a, 0);
        EXPECT_EQ(ZIAObjPayloadWords(ZIAVarMem(run.ctx) + a), 1000);
      }
      ZIA_CleanStack(run.ctx, 0);
      run.host.out.clear();
      run.Command(check);
      run.Command(program);
      run.Command(check);
      ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
      EXPECT_EQ(run.host.out, "7 1 8 1|-1 1 8 1000|");
      EXPECT_TRUE(ZIARestoredStateHolds(run.ctx, run.ctx->varSize));
    });
    EXPECT_GT(failures, 10);
    EXPECT_GT(inCaller, 0);
  }
}

// A workspace variable keeps its value after a callee that wrote it failed, the try being anywhere or nowhere.
TEST_F(ValueSharing, AWorkspaceVariableIsNeverTakenOver) {
  ASSERT_EQ(Command("function a = pokefail(a)\n  a(1) = -1;\n  error('failed');\n"), ZIA_OK) << host.err;
  ASSERT_EQ(Command("x = (1:1000) / 4;"), ZIA_OK) << host.err;
  EXPECT_NE(Command("x = pokefail(x);"), ZIA_OK);
  host.out.clear();
  ASSERT_EQ(Command("fprintf('%g %g %d', x(1) * 4, x(2) * 4, numel(x))"), ZIA_OK) << host.err;
  EXPECT_EQ(host.out, "1 2 1000");
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
}

// A call by name whose inputs are all variables, up to the 16 a call takes, shares its large ones: the global
// the callee assigns holds x's own block; with the large input last or among the first the same.
TEST_F(ValueSharing, CallsWithManyVariableInputsShare) {
  for (const int nIn : {2, 5, 9, 16}) {
    for (const int large : {0, nIn - 1}) {
      SCOPED_TRACE(std::to_string(nIn) + " inputs, x at " + std::to_string(large));
      std::string params, args, sum;
      for (int k = 0; k < nIn; ++k) {
        params += (k ? ", p" : "p") + std::to_string(k);
        args += (k ? ", " : "") + (k == large ? std::string("x") : "s" + std::to_string(k));
        if (k != large) sum += " + p" + std::to_string(k);
      }
      ASSERT_EQ(Command("function r = many(" + params + ")\n  global G\n  G = p" + std::to_string(large) +
                        ";\n  r = 0" + sum + ";\n"),
                ZIA_OK)
          << host.err;
      std::string setup = "clear all; global G; G = 0; x = (1:1000) / 4; y = 0;";
      for (int k = 0; k < nIn; ++k) setup += " s" + std::to_string(k) + " = " + std::to_string(k) + ";";
      ASSERT_EQ(Command(setup), ZIA_OK) << host.err;
      const int64_t base = ZIAVarDataUsed(ctx);
      ASSERT_EQ(Command("y = many(" + args + ");"), ZIA_OK) << host.err;
      EXPECT_EQ(ZIAVarDataUsed(ctx) - base, -(1 + ZIA_ELEMENT_HEADER_WORDS + 1)) << "G took x's block";
      ASSERT_EQ(SharedBlocks(ctx).size(), 1u);
      EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
      host.out.clear();
      ASSERT_EQ(Command("G(1) = 7; fprintf('%g %g %g', x(1) * 4, G(1), y)"), ZIA_OK) << host.err;
      EXPECT_EQ(host.out, "1 7 " + std::to_string(nIn * (nIn - 1) / 2 - large));
    }
  }
}

// A variable passed through a function handle, an anonymous function or feval shares its block as a call by
// name does: the global the callee assigns holds x's own block; with the fast calls off the same call copies.
TEST_F(ValueSharing, CallsThroughFunctionValuesShare) {
  constexpr int64_t kScalarWords = 1 + ZIA_ELEMENT_HEADER_WORDS + 1;
  constexpr int64_t kCopyWords = 1 + ZIA_ELEMENT_HEADER_WORDS + 1000;
  // Then with a small input on the stack ahead of x, and callees taking varargin.
  const char* const calls[] = {"y = f(x);",        "y = g(x);",           "y = feval('pass', x);", "y = feval(f, x);",
                               "y = feval(g, x);", "y = s.h(x);",         "y = f2(w, x);",         "y = g2(w, x);",
                               "y = feval(f2, w, x);", "y = feval(g2, w, x);", "y = passv(x);", "y = passv(x, w);",
                               "y = gv(x, w);", "y = hv(x, w);", "y = feval(hv, x);", "y = feval('passv', x);"};
  ASSERT_EQ(Command("function r = pass(a, b)\n  global G\n  if nargin == 2\n    G = b;\n  else\n    G = a;\n  end\n"
                    "  r = 1;\n"),
            ZIA_OK)
      << host.err;
  ASSERT_EQ(Command("function r = passv(a, varargin)\n  r = pass(a) + numel(varargin) - nargin + 1;\n"), ZIA_OK)
      << host.err;
  for (const char* call : calls) {
    for (const bool off : {false, true}) {
      SCOPED_TRACE(std::string(call) + (off ? " copying" : ""));
      ASSERT_EQ(Command("clear all; global G; G = 0; x = (1:1000) / 3; y = 0; w = 2; f = @pass; g = @(v) pass(v);"
                        "s.h = @pass; f2 = @(a, b) pass(b); g2 = @pass; gv = @(a, varargin) pass(a); hv = @passv;"),
                ZIA_OK)
          << host.err;
      const int64_t base = ZIAVarDataUsed(ctx);
      ZIAFastCallsOff = off;
      ASSERT_EQ(Command(call), ZIA_OK) << host.err;
      ZIAFastCallsOff = false;
      EXPECT_EQ(ZIAVarDataUsed(ctx) - base, off ? kCopyWords - kScalarWords : -kScalarWords);
      EXPECT_EQ(SharedBlocks(ctx).size(), off ? 0u : 1u);
      EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
      host.out.clear();
      ASSERT_EQ(Command("G(1) = 7; fprintf('%g %g %g', x(1) * 3, G(1), y)"), ZIA_OK) << host.err;
      EXPECT_EQ(host.out, "1 7 1");
    }
  }
}

TEST_F(ValueSharing, TheRestoreCheckCountsHoldersExactly) {
  ASSERT_EQ(Command("x = 1:100; y = x; global G; G = x;"), ZIA_OK) << host.err;
  const auto shared = SharedBlocks(ctx);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].second, 2) << "x, y and the global's entry";
  int64_t* count = ZIAVarMem(ctx) + shared[0].first + ZIA_SHARE_COUNT_WORD;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << "the check leaves no mark";
  for (const int64_t wrong : {int64_t(-1), int64_t(0), int64_t(1), int64_t(3), int64_t(1) << 40}) {
    *count = wrong;
    EXPECT_FALSE(ZIARestoredStateHolds(ctx, ctx->varSize)) << wrong;
  }
  *count = 2;
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// The same program saved with sharing and without it (the copying paths): both states pass the restore, and
// the restored engines give the same values and keep them apart when written.
TEST(ValueSharingStates, AStateSavedWithSharedValuesRestoresAsOneSavedWithout) {
  const std::string program =
      "x = (1:300) / 8; y = x; global G; G = y; c = {x}; s.f = x; t = s; q = num2cell(1:100); r = q;";
  const std::string after =
      "y(1) = -1; G(2) = -2; t.f(3) = -3; r{4} = -4;"
      "fprintf('%g %g %g %g %g %g %g %g', x(1), y(1), G(2), x(2), t.f(3), s.f(3), r{4}, q{4})";
  std::string outputs[2];
  for (int share = 0; share < 2; ++share) {
    SCOPED_TRACE(share ? "shared" : "copied");
    ZIAFastCallsOff = share == 0;
    ZIAFreshRun src(2, false, program);
    ZIAFastCallsOff = false;
    ASSERT_EQ(src.code, ZIA_OK) << src.host.err;
    EXPECT_EQ(SharedBlocks(src.ctx).empty(), share == 0);
    const ZIASavedEngine saved = ZIACaptureEngine(src.ctx);

    ZIAFreshRun dst(2, false, "");
    ZIAStreamReader reader;
    reader.bytes = ZIARawStream(ZIAStateReads(saved));
    ASSERT_EQ(ZIA_RestoreAll(dst.ctx, &ZIAStreamReader::read, &reader), ZIA_OK);
    EXPECT_EQ(SharedBlocks(dst.ctx).empty(), share == 0);
    int code = ZIA_EvalCmdLineCommand(dst.ctx, after.data(), int64_t(after.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(dst.ctx, 0);
    ASSERT_EQ(code, ZIA_OK) << dst.host.err;
    EXPECT_TRUE(ZIARestoredStateHolds(dst.ctx, dst.ctx->varSize));
    outputs[share] = dst.host.out;
  }
  EXPECT_EQ(outputs[0], "0.125 -1 -2 0.25 -3 0.375 -4 4");
  EXPECT_EQ(outputs[1], outputs[0]);
}

// Random programs of assignments between variables and writes to either side, run with sharing and with the
// copying paths: the values they leave must agree, and the holders counted must match the shares. Besides
// assignments, indexed writes, appends, deletions, fields and cells, the statements pass the values to
// functions that write, keep or return them, loop over them while writing them, hand them to cellfun and
// eval, store them in a global, and switch v2 between sizes on either side of the sharing threshold.
TEST(ValueSharingStates, RandomProgramsAgreeWithTheCopyingPaths) {
  static bool installed = (ZIA_Install(), true);  // cellfun and eval call back into the compiler
  (void)installed;
  const std::string functions =
      "function a = poke(k, v, a)\n  a(k) = v;\nend\n"
      "function [a, b] = pair(a, b)\n  t = a;\n  a = b;\n  b = t;\n  b(1) = -b(1);\nend\n"
      "function r = keepg(v)\n  global G\n  G = v;\n  r = numel(v);\nend\n"
      "function r = walk(a)\n  r = 0;\n  for e = a\n    a(1) = e;\n    r = r + e;\n  end\nend\n";
  std::mt19937 rng(141);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  for (int program = 0; program < 60; ++program) {
    std::string text = "global G; G = (1:150) / 9; v0 = (1:200) / 3; v1 = v0; v2 = -v0; s.f = v1; "
                       "c0 = num2cell(1:80); c1 = c0;";
    for (int step = 0; step < 30; ++step) {
      const std::string v = "v" + std::to_string(pick(3)), w = "v" + std::to_string(pick(3));
      const std::string c = "c" + std::to_string(pick(2)), d = "c" + std::to_string(pick(2));
      const std::string k = std::to_string(1 + pick(40)), r = std::to_string(pick(1000) - 500);
      switch (pick(20)) {
        case 0: text += v + " = " + w + ";"; break;
        case 1: text += v + "(" + k + ") = " + r + ";"; break;
        case 2: text += v + "(end+1) = " + r + ";"; break;
        case 3: text += v + "(" + k + ") = [];"; break;
        case 4: text += "s.f = " + v + ";"; break;
        case 5: text += v + " = s.f;"; break;
        case 6: text += "s.f(" + k + ") = " + r + ";"; break;
        case 7: text += c + " = " + d + ";"; break;
        case 8: text += c + "{" + k + "} = " + r + ";"; break;
        case 9: text += c + "{end+1} = " + v + ";"; break;
        case 10: text += v + " = poke(" + k + ", " + r + ", " + w + ");"; break;
        case 11: text += "[" + v + ", " + w + "] = pair(" + w + ", " + v + ");"; break;
        case 12: text += "n = keepg(" + v + "); G(" + k + ") = " + r + ";"; break;
        case 13: text += v + " = G;"; break;
        case 14: text += "n = walk(" + v + ");"; break;
        case 15: text += "for e = " + v + ", " + v + "(" + k + ") = e; end\n"; break;
        case 16: text += "n = cellfun(@(a) numel(poke(1, 0, a)), {" + v + ", " + w + "});"; break;
        case 17: text += "eval('" + v + " = " + w + "; " + w + "(" + k + ") = " + r + ";');"; break;
        case 18: text += v + "(" + k + ") = " + v + "(" + k + ") + 1;"; break;
        default: text += "v2 = (1:" + std::to_string(61 + pick(6)) + ") / 5;"; break;  // 61 to 66 words
      }
    }
    text += "fprintf('%.17g %d ', sum(v0), numel(v0), sum(v1), numel(v1), sum(v2), numel(v2), sum(s.f), "
            "numel(s.f), sum([c0{1:80}]), numel(c0), sum([c1{1:80}]), numel(c1), sum(G), numel(G))";
    std::string outputs[2];
    for (int share = 0; share < 2; ++share) {
      ZIAFastCallsOff = share == 0;
      // The functions are defined by a line of their own, so that the program calls them by name.
      ZIAFreshRun run(2, false, functions);
      ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
      run.code = ZIA_EvalCmdLineCommand(run.ctx, text.data(), int64_t(text.size()), true);
      while (run.code == ZIA_COME_BACK) run.code = ZIA_Execute(run.ctx, 0);
      ZIAFastCallsOff = false;
      ASSERT_EQ(run.code, ZIA_OK) << text << "\n" << run.host.err;
      EXPECT_TRUE(ZIARestoredStateHolds(run.ctx, run.ctx->varSize)) << text;
      outputs[share] = run.host.out;
    }
    EXPECT_EQ(outputs[1], outputs[0]) << text;
  }
}

}  // namespace

namespace {

// A state captured between slices of a run, while the frames of a recursion hold the caller's block as their
// input: the capture passes the restore check at every slice, and an engine restored from it runs on to the
// same values as the run that was never stopped.
TEST(ValueSharingStates, AStateCapturedMidCallRunsOnAfterRestore) {
  static bool installed = (ZIA_Install(), true);
  (void)installed;
  const std::string functions =
      "function r = deep(n, a)\n  if n > 0\n    r = deep(n - 1, a);\n  else\n    r = 0;\n  end\n"
      "  a(n + 1) = -n;\n  r = r + sum(a);\nend\n";
  const std::string program =
      "x = (1:300) / 8; y = x; r = deep(5, x); fprintf('%.17g %.17g %.17g', r, sum(x), sum(y))";
  const auto start = [&](ZIAFreshRun& run) {
    ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
    run.code = ZIA_EvalCmdLineCommand(run.ctx, program.data(), int64_t(program.size()), true);
  };
  ZIAFreshRun whole(2, false, functions);
  start(whole);
  while (whole.code == ZIA_COME_BACK) whole.code = ZIA_Execute(whole.ctx, 0);
  ASSERT_EQ(whole.code, ZIA_OK) << whole.host.err;
  // Every level gets x unchanged and replaces its element n + 1, (n + 1) / 8, by -n: 6 * 5643.75 - 21 / 8 - 15.
  EXPECT_EQ(whole.host.out, "33844.875 5643.75 5643.75");

  int sharedSlices = 0;
  for (int slices = 1;; ++slices) {
    SCOPED_TRACE(slices);
    ZIAFreshRun src(2, false, functions);
    start(src);
    for (int k = 0; k < slices && src.code == ZIA_COME_BACK; ++k) src.code = ZIA_Execute(src.ctx, 1);
    if (src.code != ZIA_COME_BACK) break;
    ASSERT_TRUE(ZIARestoredStateHolds(src.ctx, src.ctx->varSize));
    if (!SharedBlocks(src.ctx).empty()) ++sharedSlices;
    const ZIASavedEngine saved = ZIACaptureEngine(src.ctx);

    ZIAFreshRun dst(2, false, "");
    ZIAStreamReader reader;
    reader.bytes = ZIARawStream(ZIAStateReads(saved));
    ASSERT_EQ(ZIA_RestoreAll(dst.ctx, &ZIAStreamReader::read, &reader), ZIA_OK);
    ASSERT_TRUE(ZIARestoredStateHolds(dst.ctx, dst.ctx->varSize));
    int code = ZIA_COME_BACK;
    while (code == ZIA_COME_BACK) code = ZIA_Execute(dst.ctx, 0);
    ASSERT_EQ(code, ZIA_OK) << dst.host.err;
    EXPECT_EQ(src.host.out + dst.host.out, whole.host.out);
    EXPECT_TRUE(ZIARestoredStateHolds(dst.ctx, dst.ctx->varSize));
  }
  EXPECT_GT(sharedSlices, 3) << "slices end inside the recursion";
}

}  // namespace
