// Every writer of a variable's value meets blocks held by several holders: each statement of the table runs
// with sharing and with the copying paths, and must give the same values, leave the holders counted exactly
// (the restore check) and hand every block back once its holders are gone; an injected failure at any
// reservation of a statement that writes a shared block keeps the counts exact and leaks nothing. Also: the
// sharing threshold, stepping a shared variable, engine threads, and the block growing under shared values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_base.h"
#include "engine/zia_heap.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_vars.h"
#include "engine/zia_thread.h"
#include "support/bytecode_asm.h"
#include "support/engine_fixture.h"
#include "support/failing_lines.h"
#include "support/test_host.h"
#include "support/thread_record.h"

namespace {

// Functions whose bodies write their inputs, keep them in globals, or pass them on.
const char* const kFunctions =
    "function a = poke(a, k, v)\n  a(k) = v;\nend\n"
    "function a = app(a)\n  a(end+1) = -7;\nend\n"
    "function [a, b] = two(a)\n  b = a;\n  b(1) = -9;\nend\n"
    "function r = nest(a)\n  b = poke(a, 1, 0);\n  r = b(1) + a(1);\nend\n"
    "function r = setg(v)\n  global G\n  G = v;\n  G(1) = -1;\n  r = v(1);\nend\n"
    "function r = getg()\n  global G\n  r = G;\nend\n"
    "function r = grab()\n  global H K\n  K = H;\n  r = 2;\nend\n"
    "function r = loopw(a)\n  r = 0;\n  for v = a\n    a(1) = v;\n    r = r + v;\n  end\nend\n"
    "function r = evalw(a)\n  b = 0;\n  eval('b = a; b(1) = 0;');\n  r = b(1) + a(1);\nend\n"
    "function r = keepfield(a)\n  s.f = a;\n  t = s;\n  t.f(2) = 0;\n  r = s.f(2) + t.f(2);\nend\n"
    "function r = vw(a, varargin)\n  a(1) = 0;\n  varargin{1}(2) = 0;\n  r = a(1) + varargin{1}(2);\nend\n";

struct Engine : ZIAFailingLines {
  ZIAContext* ctx = ZIAFailingLines::ctx();
  const ZIATestEngine& e = engine();

  std::string Output(const std::string& text) {
    host.out.clear();
    EXPECT_EQ(Command(text), ZIA_OK) << text << "\n" << host.err;
    return host.out;
  }
};

// Heap words in use, the last error's message block left out.
int64_t UsedBesideMessages(ZIAContext* ctx) {
  int64_t used = ZIAVarDataUsed(ctx);
  for (const int64_t index : {ctx->activeMessage, ctx->pendingMessage})
    if (index > 0) used -= 1 + ZIAHeapBlockSize(ZIAVarMem(ctx)[index - 1]);
  return used;
}

// Slots of the base workspace that hold the value block at `index` (through a global link too).
std::vector<int64_t> SlotsHolding(ZIAContext* ctx, int64_t index) {
  std::vector<int64_t> found;
  for (int64_t k = 0;; ++k) {
    int64_t* s = ZIAVarSlot(ctx, k);
    if (!s) break;
    if (ZIASlotValueIndex(ctx, s) == index) found.push_back(k);
  }
  return found;
}

// The one value block with holders beyond the first; -1 when there is none or more than one.
int64_t TheSharedBlock(ZIAContext* ctx) {
  int64_t found = -1;
  const int64_t* mem = ZIAVarMem(ctx);
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos])) {
    if ((mem[pos] & ZIA_HEAP_IN_USE) && (mem[pos] & ZIA_HEAP_VALUE) && ZIAHeapBlockSize(mem[pos]) > 4 &&
        ZIAShareCount(mem + pos + 1) > 0) {
      if (found > 0) return -1;
      found = pos + 1;
    }
  }
  return found;
}

// Sets ZIAFastCallsOff (the copying paths) for a scope.
struct CopyingPaths {
  explicit CopyingPaths(bool on) { ZIAFastCallsOff = on; }
  ~CopyingPaths() { ZIAFastCallsOff = false; }
};

// Everything a statement leaves: each variable's sum and size (structures and cells by their contents), the
// globals included.
std::string CheckText() {
  std::string text = "global G K;";
  for (const char* name : {"x", "y", "z", "a", "b", "r", "t", "s", "c", "d", "q", "H", "G", "K"}) {
    const std::string n = name;
    // The dead assignment makes the name a variable of the line, defined or not.
    text += "if 0, " + n + " = 0; end, if isdefined(" + n + "), v = " + n + "; if isstruct(v), v = [v.f]; end, if iscell(v), v = [v{:}]; end, "
            "fprintf('" + n + " %.17g %d; ', sum(v(:)), numel(v)); end;";
  }
  return text;
}
const char* const kClearAll = "clear";

struct Case {
  const char* what;
  const char* statement;
  bool catches = false;  // a try of the statement catches an injected memory error and goes on otherwise
};

// x, y hold one large block (also a global's and a field's holders) before every statement; q and d are
// undefined, so the struct-array and new-variable rows create their targets (a failed one must leave the
// name undefined for the line run again).
const char* const kSetup = "x = (1:300) / 7; y = x; global H; H = x; s.f = x; c = {x, 1};";

const Case kWriters[] = {
    {"element", "y(1) = 0;"},
    {"first holder's element", "x(2) = 0;"},
    {"append", "y(end+1) = 5;"},
    {"append many", "for k = 1:40, y(end+1) = k; end"},
    {"range append", "y(end+1:end+70) = 1;"},
    {"delete all", "x(:) = [];"},
    {"delete some", "y([1 5 9]) = [];"},
    {"delete by mask", "y(y > 20) = [];"},
    {"whole range", "y(:) = 3;"},
    {"arithmetic in place", "x = x + 1;"},
    {"arithmetic over shared", "y = y * 2;"},
    {"elementwise of two holders into a new name", "z = x .* y; z(1) = 0;"},
    {"elementwise of a holder and a constant over it", "y = y - 0.5;"},
    {"self assignment", "x = x; x(3) = 0;"},
    {"cleared holder", "clear x; y(4) = 0;"},
    {"loop over a written array", "t = 0; for v = x, x(1) = v; t = t + v; end"},
    {"loop over a cell", "for v = {x, y}, z = v; if iscell(z), z = z{1}; end, z(1) = 0; end"},
    {"callee writes its input", "z = poke(x, 1, 0);"},
    {"caller takes the result back", "x = poke(x, 1, 0);"},
    {"input passed twice", "z = poke(x, 2, sum(x));"},
    {"callee appends", "z = app(y);"},
    {"two outputs from one input", "[a, b] = two(x);"},
    {"nested calls write", "r = nest(x);"},
    {"global takes the input", "r = setg(x); y(1) = 1;"},
    {"global returned", "global G; G = x; z = getg(); z(1) = 0; G(2) = 0;"},
    {"loop in a callee", "r = loopw(x);"},
    {"eval in a callee", "r = evalw(x);"},
    {"fields in a callee", "r = keepfield(x);"},
    {"eval at the top", "eval('z = x; z(1) = 0; x(2) = 0;');"},
    {"cellfun writes", "r = cellfun(@(a) sum(poke(a, 1, 0)), {x, y});"},
    {"arrayfun writes a captured array", "r = arrayfun(@(k) sum(poke(x, k, 0)), 1:3);"},
    {"handle captures then written", "f = @() x(1); x(1) = 55; r = f();"},
    {"field written", "t = s; t.f(1) = 0;"},
    {"field replaced", "s.f = y; s.f(2) = 0;"},
    {"field append", "t = s; t.f(end+1) = 1;"},
    {"cell element written", "d = c; d{1}(1) = 0;"},
    {"cell grown", "d = c; d{end+1} = x;"},
    {"cell element from a variable", "c{2} = y; c{2}(1) = 0;"},
    {"struct array", "q(3).f = x; q(2).f = x; q(2).f(1) = 0;"},
    {"new variable by index", "d(3) = 1; d(2) = x(1);"},
    {"global written", "H(1) = 0;"},
    {"global shared while its chain runs", "global K; H(grab()) = -1; K(3) = -3;"},
    {"global field shared while its chain runs", "global K; H = s; H.f(grab()) = -1;"},
    {"global cleared", "clear global H; x(1) = 0;"},
    {"global assigned over", "H = y; H(2) = 0;"},
    {"built-in result over a holder", "y = exp(y / 100);"},
    {"built-in result over its input", "x = sqrt(x);"},
    {"built-in result into the other holder", "y = cumsum(x);"},
    {"abs into a new variable", "z = abs(x); z(1) = -1;"},
    {"sort into a holder", "y = sort(y, 'descend');"},
    {"transpose", "y = y'; y(1) = 0;"},
    {"reshape", "y = reshape(y, 3, 100); y(1) = 0;"},
    {"deal", "[a, b] = deal(x, y); a(1) = 0;"},
    {"two outputs of a built-in", "[a, b] = sort(-y); a(1) = 0; y(2) = 0;"},
    {"self concatenation", "x = [x, y]; x(1) = 0;"},
    {"range from the other holder", "x(end+1:end+5) = y(1:5);"},
    {"cellfun appends", "r = cellfun(@(a) numel(app(a)), {x, y}); y(end+1) = 1;"},
    {"cell of copies", "d = repmat({x}, 1, 3); d{2}(1) = 0;"},
    {"error after a write in a callee", "try, z = poke(x, 'bad', 0); catch, z = y; end, z(1) = 0;", true},
    {"handle call writes its input", "f = @poke; k = 1; w = 0; z = f(x, k, w);"},
    {"handle call taken back", "f = @app; y = f(y);"},
    {"handle in a field", "t = s; t.h = @app; z = t.h(x);"},
    {"anonymous call writes its input", "g = @(a) app(a); z = g(x);"},
    {"anonymous call writes a captured array", "g = @(a) numel(app(x)) + a(1); r = g(y); x(1) = 0;"},
    {"nested calls through handles", "f = @nest; g = @(a) f(a); r = g(y);"},
    {"feval by name writes", "z = feval('app', x);"},
    {"varargin callee writes its inputs", "r = vw(x, y);"},
    {"handle to a varargin callee", "f = @vw; r = f(x, y);"},
    {"anonymous varargin writes", "g = @(a, varargin) poke(a, 1, numel(varargin)); z = g(x, y);"},
    {"feval of a handle", "f = @two; [a, b] = feval(f, y); a(2) = 0;"},
    {"error after a write through a handle",
     "f = @poke; w = 'bad'; k = 0; try, z = f(x, w, k); catch, z = y; end, z(1) = 0;", true},
    {"eval failing after a write", "try, eval('x(1) = 0; error(''stop'');'); catch, end, y(2) = 0;", true},
};

// The same statement with sharing and with the copying paths: the same values, counts exact after it, and
// everything handed back when the variables are cleared (the second round of the same lines takes no more).
TEST(SharingWriters, EveryWriterKeepsValuesCountsAndMemory) {
  for (const Case& c : kWriters) {
    SCOPED_TRACE(c.what);
    std::string outputs[2];
    for (int share = 0; share < 2; ++share) {
      const CopyingPaths copying(share == 0);
      Engine en;
      ASSERT_EQ(en.Command(kFunctions), ZIA_OK) << en.host.err;
      int64_t used[2] = {};
      for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(en.Command(kSetup), ZIA_OK) << en.host.err;
        ASSERT_EQ(en.Command(c.statement), ZIA_OK) << en.host.err;
        EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize)) << "share " << share;
        outputs[share] = en.Output(CheckText());
        EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize)) << "share " << share;
        ASSERT_EQ(en.Command(kClearAll), ZIA_OK) << en.host.err;
        used[round] = ZIAVarDataUsed(en.ctx);
      }
      EXPECT_EQ(used[1], used[0]) << "share " << share << ": blocks left behind";
    }
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}

// An injected failure at each reservation of a statement that writes a shared block: the statement fails
// with a memory error (or, where a reservation is only a preference, passes whole) and the counts stay exact;
// the line run again passes with the same values, and clearing then frees as much as after a run that never failed.
TEST(SharingWriters, AFailedWriteKeepsCountsExactAndLeaksNothing) {
  // Every run starts from a byte copy of the engine as the setup left it (the engine lives in its block).
  Engine en;
  ASSERT_EQ(en.Command(kFunctions), ZIA_OK);
  const auto bytes = [&] { return static_cast<char*>(en.e.block()); };
  const std::vector<char> fresh(bytes(), bytes() + en.e.size());
  std::vector<char> ready;
  for (const Case& c : kWriters) {
    SCOPED_TRACE(c.what);
    std::memcpy(bytes(), fresh.data(), fresh.size());
    ASSERT_EQ(en.Command(kSetup), ZIA_OK);
    ready.assign(bytes(), bytes() + en.e.size());
    ASSERT_EQ(en.Command(c.statement), ZIA_OK);
    const std::string done = en.Output(CheckText());
    ASSERT_EQ(en.Command(kClearAll), ZIA_OK);
    const int64_t usedAfterClear = UsedBesideMessages(en.ctx);
    int64_t failures = 0;
    for (int64_t n = 1; n < 400; ++n) {
      std::memcpy(bytes(), ready.data(), ready.size());
      bool injected = false;
      const int code = en.Command(c.statement, n, &injected);
      if (!injected) {
        EXPECT_EQ(code, ZIA_OK) << n;
        break;
      }
      ++failures;
      ASSERT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize)) << "failure " << n;
      if (code != ZIA_OK) {
        EXPECT_TRUE(ZIAIsMemoryError(code)) << n << ": " << code;
        // The host runs the line again once it has grown the block.
        ASSERT_EQ(en.Command(kSetup), ZIA_OK);
        ASSERT_EQ(en.Command(c.statement), ZIA_OK) << "after failure " << n;
        EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize)) << "failure " << n;
      }
      const std::string after = en.Output(CheckText());
      if (!c.catches) {
        EXPECT_EQ(after, done) << "failure " << n;
      }
      ASSERT_EQ(en.Command(kClearAll), ZIA_OK);
      EXPECT_EQ(UsedBesideMessages(en.ctx), usedAfterClear) << "failure " << n << " left blocks behind";
    }
    EXPECT_GT(failures, 0);
  }
}

// Values of 63 payload words are copied, of 64 and more shared: on either side of the boundary an assignment,
// a call and a field keep the holders apart when one is written.
TEST(SharingWriters, TheSharingBoundaryKeepsValuesApart) {
  for (const int n : {62, 63, 64, 65, 128}) {
    SCOPED_TRACE(n);
    Engine en;
    ASSERT_EQ(en.Command(kFunctions), ZIA_OK);
    const std::string setup = "x = (1:" + std::to_string(n) + ") / 4;";
    ASSERT_EQ(en.Command(setup + " y = x;"), ZIA_OK);
    EXPECT_EQ(TheSharedBlock(en.ctx) > 0, n >= ZIA_SHARE_MIN_WORDS);
    EXPECT_EQ(en.Output("y(1) = 0; z = poke(x, 2, 0); s.f = x; t = s; t.f(3) = 0; c = {x}; d = c; d{1}(4) = 0;"
                        "fprintf('%g %g %g %g %g %g %g %g', x(1:4) * 4, y(1), z(2), t.f(3), d{1}(4))"),
              "1 2 3 4 0 0 0 0");
    EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize));
  }
}

// Stepping a variable (incVar, decVar) writes it in place: a holder of a shared block takes its own copy
// first, the other holder keeps the value, and without room for the copy nothing changes.
TEST(SharingWriters, SteppingASharedVariableCopiesItFirst) {
  struct Case {
    const char* setup;
    const char* check;  // both holders' sums
  };
  const Case cases[] = {{"x = (1:200) / 4; y = x;", "fprintf('%g %g', sum(x), sum(y))"},
                        {"global G; G = (1:200) / 4; y = G;", "fprintf('%g %g', sum(G), sum(y))"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    for (const size_t which : {size_t(0), size_t(1)}) {
      Engine en;
      ASSERT_EQ(en.Command(c.setup), ZIA_OK) << en.host.err;
      const int64_t block = TheSharedBlock(en.ctx);
      ASSERT_GT(block, 0);
      const std::vector<int64_t> slots = SlotsHolding(en.ctx, block);
      ASSERT_EQ(slots.size(), 2u);

      const ZIASnapshot unchanged = ZIATakeSnapshot(en.ctx);
      ZIAFailCountdown = 1;
      EXPECT_TRUE(ZIAIsMemoryError(MS_incvar(en.ctx, slots[which], 1.0)));
      ZIAFailCountdown = 0;
      EXPECT_TRUE(ZIAUnchangedSince(en.ctx, unchanged)) << "a failed copy changes nothing";

      ASSERT_EQ(MS_incvar(en.ctx, slots[which], 1.0), ZIA_OK);
      ASSERT_EQ(MS_incvar(en.ctx, slots[which], -0.5), ZIA_OK);
      EXPECT_EQ(TheSharedBlock(en.ctx), -1) << "each holder has a block of its own";
      EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize));
      // 5025 = sum of (1:200) / 4; the stepped holder gains 200 / 2.
      const std::string after = en.Output(c.check);
      EXPECT_TRUE(after == "5125 5025" || after == "5025 5125") << after;
    }
  }
}

// While engine threads exist nothing new is shared (a thread may hold a reference into a block between its
// slices): assignments and calls copy, blocks shared before keep their holders and are written apart, and
// the counts stay exact with the thread's stacks in the heap; once the thread is gone sharing resumes.
TEST(SharingWriters, NothingIsSharedWhileThreadsExist) {
  Engine en;
  ASSERT_EQ(en.Command(kFunctions), ZIA_OK);
  ASSERT_EQ(en.Command("x = (1:200) / 4; y = x;"), ZIA_OK);
  const int64_t block = TheSharedBlock(en.ctx);
  ASSERT_GT(block, 0);
  EXPECT_EQ(ZIAShareCount(ZIAVarMem(en.ctx) + block), 1);

  ZIAAsm code(en.ctx->codeUsed);
  code.op(ZIA_OP_endThread);
  const int64_t offset = code.Install(en.ctx);
  const int64_t thread = ZIAAddTestThread(en.ctx, 64, 32);
  int64_t* r = ZIAVarMem(en.ctx) + thread;
  r[ZIA_THREAD_PC_KIND] = ZIA_AREA_CODE;
  r[ZIA_THREAD_PC_OFFSET] = offset;
  r[ZIA_THREAD_ID] = 1;
  r[ZIA_THREAD_SLEEP] = ZIADoubleBits(-1.0);
  int64_t stamp = 0;
  ASSERT_EQ(ZIAAllocVarData(en.ctx, 2, false, &stamp), ZIA_OK);
  ZIAVarMem(en.ctx)[thread + ZIA_THREAD_SLEEP_STAMP] = en.ctx->varByteOffset + ZIAWordsToBytes(stamp);
  EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize));

  ASSERT_EQ(en.Command("z = x; w = nest(x); r = setg(y);"), ZIA_OK) << en.host.err;
  ASSERT_NE(en.ctx->threadList, 0) << "the thread never ran";
  EXPECT_EQ(ZIAShareCount(ZIAVarMem(en.ctx) + block), 1) << "still x and y alone";
  ASSERT_EQ(en.Command("[a, b] = two(y); y(2) = 0; z(3) = 0; a(4) = 0;"), ZIA_OK) << en.host.err;
  EXPECT_EQ(TheSharedBlock(en.ctx), -1) << "x alone holds its block once y was written";
  EXPECT_EQ(SlotsHolding(en.ctx, block).size(), 1u);
  EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize));
  EXPECT_EQ(en.Output("fprintf('%g %g %g %g %g %g', x(2) * 4, x(3) * 4, x(4) * 4, y(2), z(3), a(4))"),
            "2 3 4 0 0 0");

  ZIADropThreads(en.ctx);
  ASSERT_EQ(en.Command("u = x;"), ZIA_OK);
  EXPECT_EQ(ZIAShareCount(ZIAVarMem(en.ctx) + block), 1) << "shared again";
  EXPECT_TRUE(ZIARestoredStateHolds(en.ctx, en.ctx->varSize));
}

// The host's growth moves the regions while values are shared: a line that runs out of room fails, the block
// grows (the variable memory moves), the line runs again, and every holder still names its block with the
// count it had. The block grows in place inside room kept behind it.
TEST(SharingWriters, SharedBlocksSurviveTheBlockGrowing) {
  constexpr int64_t kStart = int64_t(1) << 20, kRoom = int64_t(64) << 20;
  ZIAFailingLines lines(kStart, kRoom);
  ZIAContext* ctx = lines.ctx();
  ZIATestHost& host = lines.host;
  int64_t size = kStart;
  int grown = 0;
  const auto run = [&](const std::string& text) {
    for (;;) {
      int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
      while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
      if (code != ZIA_OK) ZIA_CleanStack(ctx, 0);
      if (!ZIAIsMemoryError(code)) return code;
      EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize)) << "after a failure of " << text;
      const int64_t next = std::min(kRoom, std::max(ZIA_GrowthRequest(ctx, size), size * 3 / 2));
      if (next <= size) return code;
      EXPECT_EQ(ZIA_Flatten(ctx), 0);
      EXPECT_EQ(ZIA_Unflatten(ctx, next, code), 0);
      size = next;
      ++grown;
    }
  };
  ASSERT_EQ(run(kFunctions), ZIA_OK) << host.err;
  ASSERT_EQ(run("x = (1:3000) / 3; y = x; s.f = x; c = {y};"), ZIA_OK) << host.err;
  const int64_t shared = TheSharedBlock(ctx);
  ASSERT_GT(shared, 0);
  EXPECT_EQ(ZIAShareCount(ZIAVarMem(ctx) + shared), 1) << "x and y";
  ASSERT_EQ(run("z = zeros(1, 200000); y(1) = 0; w = poke(x, 2, 0); big = [x, w, z];"), ZIA_OK) << host.err;
  ASSERT_EQ(run("v = x; u = ones(1, 400000); v(3) = 0; r = nest(x);"), ZIA_OK) << host.err;
  EXPECT_GE(grown, 2) << "the lines ran out of room";
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
  host.out.clear();
  ASSERT_EQ(run("fprintf('%g %g %g %g %g %g %g %d', x(1) * 3, x(2) * 3, x(3) * 3, y(1), w(2), v(3), r * 3, "
                "numel(big))"),
            ZIA_OK);
  EXPECT_EQ(host.out, "1 2 3 0 0 0 1 206000");
}

}  // namespace
