// Assignment chains that grow a container or add a field before the store at their end: an injected failure
// at any reservation of the statement leaves every variable as it was before it, by value and with exact
// share counts, and the statement succeeds once the reservations pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_access.h"
#include "engine/zia_assign.h"
#include "engine/zia_base.h"
#include "engine/zia_collection.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_restore_check.h"
#include "support/failing_lines.h"
#include "tools/zia_state_writer.h"

namespace {

// The base workspace by value: for each defined variable its name words and the words of the value block it
// holds (the share count included), then the words of every block in use that neither a slot
// nor the error message holds: in heap order, or with anyPlace in an order that does not depend on where
// the blocks lie (a block that moved and came back to its size is the same value).
std::vector<int64_t> WorkspaceByValue(ZIAContext* ctx, bool anyPlace = false) {
  std::vector<int64_t> out, held{ctx->activeMessage, ctx->pendingMessage};
  int64_t position = ctx->currentFrame;
  while (position >= 0 && ZIAFrameAt(ctx, position)[ZIA_FR_RETURN_KIND] != ZIA_FRAME_BASE_WORKSPACE)
    position = ZIAPreviousFrame(ZIAFrameAt(ctx, position), position);
  const int64_t* mem = ZIAVarMem(ctx);
  if (position >= 0) {
    int64_t* frame = ZIAFrameAt(ctx, position);
    const int64_t n = ZIAFrameSlotCount(frame), named = frame[ZIA_FR_NAMED_SLOTS];
    const int64_t* names = ZIAFrameSlots(frame) + n;
    for (int64_t i = 0; i < frame[ZIA_FR_NVARS]; ++i) {
      const int64_t index = ZIAFrameSlots(frame)[i];
      if (index <= 0) continue;  // compiling the statement may name a slot it leaves undefined
      if (named > 0) out.insert(out.end(), names + ZIA_NAMED_SLOT_NAME_WORDS * i,
                                names + ZIA_NAMED_SLOT_NAME_WORDS * (i + 1));
      held.push_back(index);
      out.insert(out.end(), mem + index, mem + index + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(mem + index));
    }
  }
  // A value block (a global's, say) counts by its value: its spare room is not part of it.
  std::vector<std::vector<int64_t>> blocks;
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos])) {
    if (!ZIAHeapBlockInUse(mem[pos]) || std::find(held.begin(), held.end(), pos + 1) != held.end()) continue;
    const int64_t* block = mem + pos + 1;
    const bool value = (uint64_t(mem[pos]) & ZIA_HEAP_VALUE) != 0;
    blocks.emplace_back(block, block + (value ? ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block)
                                              : ZIAHeapBlockSize(mem[pos])));
  }
  if (anyPlace) std::sort(blocks.begin(), blocks.end());
  for (const std::vector<int64_t>& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

struct ChainRun {
  int code = ZIA_OK;
  bool injected = false;  // the countdown reached its failure
  bool sound = false;     // the restore check holds after the statement
  std::vector<int64_t> before, after;
  std::string out;        // the check's output after the statement
};

// A fresh engine runs `setup`, then `statement` (compiled first, without failures) with its nth reservation
// failing (0: none), then `check`.
ChainRun RunChain(const std::string& setup, const std::string& statement, const std::string& check, int64_t n) {
  ZIAFailingLines lines;
  ZIAContext* ctx = lines.ctx();
  ZIATestHost& host = lines.host;
  ChainRun run;
  EXPECT_EQ(lines.Command(setup), ZIA_OK) << host.err;
  run.before = WorkspaceByValue(ctx);
  bool injected = false;
  run.code = lines.Command(statement, n, &injected);
  run.after = WorkspaceByValue(ctx);
  run.sound = ZIARestoredStateHolds(ctx, ctx->varSize);
  host.out.clear();
  if (lines.Command(check) != ZIA_OK) host.out += "error: " + host.err;
  run.injected = injected;
  run.out = host.out;
  return run;
}

TEST(ChainFaults, AFailedChainLeavesEveryVariableAsItWas) {
  struct Case {
    const char* what;
    const char* setup;
    const char* statement;
    const char* check;
    const char* expected;  // the check's output after the statement succeeded
  };
  const Case cases[] = {
      // Cells: the brace step grows the container, the index store at the end needs more than the value.
      {"list grown, then indexed", "c = {1, 'a'};", "c{end+1}(300) = 7;",
       "fprintf('%d %d %g', numel(c), numel(c{3}), c{3}(300))", "3 300 7"},
      {"cell array grown, then indexed", "c = num2cell(1:1100);", "c{end+1}(300) = 7;",
       "fprintf('%d %d %g', numel(c), numel(c{end}), sum(c{end}))", "1101 300 7"},
      {"cell grown in two dimensions, then indexed", "c = num2cell(reshape(1:400, 20, 20));", "c{21, 21}(2, 90) = 1;",
       "fprintf('%d %d %d %d', size(c), size(c{21, 21}))", "21 21 2 90"},
      {"cell grown twice", "c = {1};", "c{3}{end+40} = 1:200;",
       "fprintf('%d %d %d', numel(c), numel(c{3}), numel(c{3}{40}))", "3 40 200"},
      {"cell grown, then a field", "c = {1};", "c{end+1}.f(1, 150) = 2;", "fprintf('%d %d', numel(c), numel(c{2}.f))",
       "2 150"},
      // Structures: new fields before the store.
      {"new field, then a new field", "t.a = 1;", "t.g.h(400) = 1;", "fprintf('%d %d', isfield(t, 'g'), numel(t.g.h))",
       "1 400"},
      {"a long line of new fields", "t.a = 1;", "t.b.c.d.e.f.g.h.i.j.k.l.m = 1:20;",
       "fprintf('%d %d', isfield(t, 'b'), numel(t.b.c.d.e.f.g.h.i.j.k.l.m))", "1 20"},
      {"new field of a cell in a field", "t.c = {1, 2};", "t.c{end+1}.x(200) = 1;",
       "fprintf('%d %d', numel(t.c), numel(t.c{3}.x))", "3 200"},
      // Structure arrays: growth, a field every element takes, conversion of a structure.
      {"structure array grown, new field", "s(1).f = 1; s(2).f = 2; s(3).f = 3;", "s(end+1).g(100) = 5;",
       "fprintf('%d %d %d', numel(s), isempty(s(1).g), numel(s(4).g))", "4 1 100"},
      {"new field of every element", "s(1).f = 1; s(2).f = 2; s(3).f = 3;", "s(2).g(100) = 5;",
       "fprintf('%d %d %d', numel(s), isempty(s(1).g), numel(s(2).g))", "3 1 100"},
      {"structure becomes an array", "s.f = 1;", "s(3).f(60) = 2;", "fprintf('%d %d', numel(s), numel(s(3).f))",
       "3 60"},
      // Dynamic field names, and a global variable held by the function table.
      {"new dynamic field", "t.a = 1; n = 'dyn';", "t.(n).x(50) = 1;", "fprintf('%d', numel(t.dyn.x))", "50"},
      {"dynamic field of a new element", "s(1).f = 1; n = 'f';", "s(3).(n)(40) = 1;",
       "fprintf('%d %d', numel(s), numel(s(3).f))", "3 40"},
      {"global", "global G; G = {1};", "G{end+1}(100) = 1;", "fprintf('%d %d', numel(G), numel(G{2}))", "2 100"},
      // A variable the chain creates.
      {"undefined variable", "y = 1;", "x{2}.a(100) = 1;", "fprintf('%d %d', exist('x'), numel(x{2}.a))", "1 100"},
      // Deletion at the end of a chain that added the element it deletes from.
      {"deletion from a new field", "t.a = 1:10;", "t.b.c(:) = [];", "fprintf('%d %d', isfield(t, 'b'), numel(t.b.c))",
       "1 0"},
      {"deletion from a grown cell", "c = {1:3};", "c{end+1}(:) = [];", "fprintf('%d %d', numel(c), numel(c{2}))",
       "2 0"},
      // One cell stored by parentheses, as the element store of braces: inside, appended, in a field.
      {"one cell by parentheses", "c = num2cell(1:1100);", "c(5) = {1:300};",
       "fprintf('%d %d %d', numel(c), numel(c{5}), c{6})", "1100 300 6"},
      {"one cell appended by parentheses", "c = num2cell(1:1100);", "c(end+1) = {1:300};",
       "fprintf('%d %d', numel(c), numel(c{1101}))", "1101 300"},
      {"one cell of a field by parentheses", "q.c = num2cell(1:50); q.d = 1;", "q.c(3) = {1:300};",
       "fprintf('%d %d %d', numel(q.c), numel(q.c{3}), q.d)", "50 300 1"},
      // Several cells stored by parentheses, cell by cell: a column, rows appended, a row of a field.
      {"column of cells by parentheses", "c = num2cell(reshape(1:1100, 2, 550));", "c(:, 5) = {1:300; 'x'};",
       "fprintf('%d %d %s %d', numel(c), numel(c{1, 5}), c{2, 5}, c{2, 6})", "1100 300 x 556"},
      {"rows appended by parentheses", "c = num2cell(reshape(1:1100, 550, 2));", "c(end+1:end+2, :) = {1:300};",
       "fprintf('%d %d %d', size(c), numel(c{552, 2}))", "552 2 300"},
      {"row of a field by parentheses", "q.c = cell(25, 2); q.d = 1;", "q.c(3, :) = {1:300, 'x'};",
       "fprintf('%d %d %s %d', numel(q.c), numel(q.c{3, 1}), q.c{3, 2}, q.d)", "50 300 x 1"},
      // Chains whose store needs only what the growth reserved for the value.
      {"append of a known value", "c = {1};", "c{end+1} = 1:300;", "fprintf('%d %d', numel(c), numel(c{2}))", "2 300"},
      {"new field of a known value", "t.a = 1;", "t.g.h = 1:300;", "fprintf('%d', numel(t.g.h))", "300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChainRun done = RunChain(c.setup, c.statement, c.check, 0);
    ASSERT_EQ(done.code, ZIA_OK);
    EXPECT_EQ(done.out, c.expected);
    EXPECT_TRUE(done.sound);
    int64_t failures = 0;
    for (int64_t n = 1; n < 300; ++n) {
      const ChainRun run = RunChain(c.setup, c.statement, c.check, n);
      if (!run.injected) {
        EXPECT_EQ(run.code, ZIA_OK) << n;
        EXPECT_EQ(run.out, c.expected) << n;
        break;
      }
      ++failures;
      const bool ok = ZIAIsMemoryError(run.code) && run.sound && run.after == run.before;
      EXPECT_TRUE(ZIAIsMemoryError(run.code)) << "failure " << n << ": " << run.code;
      EXPECT_TRUE(run.sound) << "failure " << n << ": share counts or stacks unsound";
      EXPECT_TRUE(run.after == run.before) << "failure " << n << " changed the workspace: " << run.out;
      if (!ok) break;  // one report per case
    }
    EXPECT_GT(failures, 0);
  }
}

}  // namespace

namespace {

struct StoppedChain {
  const char* what;
  const char* setup;  // leaves c named
  int64_t kind;       // of the step: 0 brace, 1 parenthesis-field
  double index;
  const char* key;
};
const StoppedChain kStoppedChains[] = {
    {"list append", "c = {1, 'a'};", 0, 3, nullptr},
    {"cell array growing in storage order", "c = num2cell(1:1100);", 0, 1102, nullptr},
    {"structure array with a new field", "c(1).f = 1; c(2).f = 2;", 1, 4, "g"},
    {"created variable", "c = 1; clear c", 0, 2, nullptr},  // named, undefined
};

// An engine that ran the setup, then the first steps of c{index} = 5 (or c(index).key = 5) by hand: the
// chain stopped after its growth step, as a slice may stop it. `before` is the workspace before the chain,
// `descUsed` and `dataUsed` the stack then.
struct StoppedRun {
  ZIATestEngine e{1 << 21};
  ZIAContext* ctx = e.ctx();
  ZIATestHost host;
  std::vector<int64_t> before;
  int64_t descUsed = 0, dataUsed = 0;

  explicit StoppedRun(const StoppedChain& c) {
    static bool installed = (ZIA_Install(), true);
    (void)installed;
    EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, true), 0);
    EXPECT_EQ(host.Install(ctx), 0);
    ZIA_CreateBaseWorkspace(ctx);
    const std::string setup = c.setup;
    int code = ZIA_EvalCmdLineCommand(ctx, setup.data(), int64_t(setup.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
    EXPECT_EQ(code, ZIA_OK) << host.err;
    int64_t* frame = ZIAFrameAt(ctx, ctx->currentFrame);
    const int64_t* names = ZIAFrameSlots(frame) + ZIAFrameSlotCount(frame);
    int64_t slot = -1;
    for (int64_t i = 0; i < frame[ZIA_FR_NVARS]; ++i)
      if (std::string(reinterpret_cast<const char*>(names + ZIA_NAMED_SLOT_NAME_WORDS * i)) == "c") slot = i;
    EXPECT_GE(slot, 0);
    before = WorkspaceByValue(ctx);
    descUsed = ctx->descUsed;
    dataUsed = ctx->dataUsed;
    int64_t keyId = 0;
    if (c.key) {
      EXPECT_EQ(ZIA_AddKey(ctx, c.key, 1, ZIA_NAME_MAX, &keyId), 0);
    }
    EXPECT_EQ(ZIA_PushReal(ctx, 5.0), 0);  // the chain's value
    EXPECT_EQ(MS_pushvarref(ctx, slot, 1), 0);
    EXPECT_EQ(ZIA_PushReal(ctx, c.index), 0);
    EXPECT_EQ(MS_extractarrayel(ctx, c.kind, 1, 0, keyId), 0);
  }
  int64_t* Record() { return ZIAPayloadAt(ctx, 0) + ZIA_VARREF_WORDS; }
  int64_t RecordWords() { return ZIAObjPayloadWords(ZIADescAt(ctx, 0)) - ZIA_VARREF_WORDS; }
  // What error processing and the cut of the stack after it do.
  void Abandon() {
    ZIAUndoAbandonedChains(ctx, false);
    ctx->descUsed = descUsed;
    ctx->dataUsed = dataUsed;
  }
};

// The state with the reference's record is sound, a record naming no element is not, and undoing the record
// (once) gives the variable back exactly.
TEST(ChainFaults, ARecordedChainIsSoundAndUndoesExactly) {
  for (const StoppedChain& c : kStoppedChains) {
    SCOPED_TRACE(c.what);
    StoppedRun run(c);
    ZIAContext* ctx = run.ctx;
    ASSERT_GT(run.RecordWords(), 0) << "the step recorded its change";
    EXPECT_NE(WorkspaceByValue(ctx), run.before);
    EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
    int64_t* record = run.Record();
    if (record[ZIA_CHAIN_RECORD_KIND] == ZIA_CHAIN_UNDO_ELEMENT) {
      const int64_t position = record[ZIA_CHAIN_RECORD_POSITION];
      record[ZIA_CHAIN_RECORD_POSITION] = position + 1;
      EXPECT_FALSE(ZIARestoredStateHolds(ctx, ctx->varSize)) << "a record naming no element";
      record[ZIA_CHAIN_RECORD_POSITION] = position;
    }
    ZIAUndoAbandonedChains(ctx, false);
    EXPECT_EQ(record[ZIA_CHAIN_RECORD_KIND], ZIA_CHAIN_UNDO_NONE);
    run.Abandon();  // a second undo does nothing
    EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
    EXPECT_EQ(WorkspaceByValue(ctx), run.before);
  }
}

// Records damaged at random (as a state read from a file may hold them): whatever the restore check accepts
// is undone without harm to the heap.
TEST(ChainFaults, DamagedRecordsAreRefusedOrUndoneSafely) {
  std::mt19937_64 rng(20261216);
  int64_t accepted = 0, refused = 0;
  for (int round = 0; round < 150; ++round) {
    for (const StoppedChain& c : kStoppedChains) {
      StoppedRun run(c);
      ZIAContext* ctx = run.ctx;
      int64_t* record = run.Record();
      const int64_t n = run.RecordWords();
      for (int k = 0, changes = 1 + int(rng() % 3); k < changes; ++k) {
        const int64_t at = int64_t(rng() % uint64_t(n));
        const int64_t values[] = {0, 1, 2, -1, record[at] + 1, record[at] - 4, int64_t(rng() % 4096), int64_t(rng())};
        record[at] = values[rng() % 8];
      }
      if (!ZIARestoredStateHolds(ctx, ctx->varSize)) {
        ++refused;
        continue;
      }
      ++accepted;
      run.Abandon();
      EXPECT_TRUE(ZIAHeapChainHolds(ctx)) << c.what << " round " << round;
      EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize)) << c.what << " round " << round;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}


// A reference left where a chain's value belongs (damaged code that keeps every stack depth can leave one):
// the store at the chain's end, with indices or without, refuses it and leaves the variable as it was; a
// cell element holding a reference would later be read as a link.
TEST(ChainFaults, AReferenceIsNeverStoredAsAChainsValue) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "assignChainIndex" : "assignChain");
    StoppedRun run(kStoppedChains[0]);  // c = {1, 'a'}, the chain c{3} stopped after its step
    ZIAContext* ctx = run.ctx;
    const int64_t slot = ZIALoadVarRef(ZIAPayloadAt(ctx, 0)).slot;
    run.Abandon();
    ASSERT_EQ(MS_pushvarref(ctx, slot, 0), ZIA_OK);  // the value: a reference to c
    ASSERT_EQ(MS_pushvarref(ctx, slot, 1), ZIA_OK);
    ASSERT_EQ(ZIA_PushReal(ctx, 1.0), ZIA_OK);
    int code = ZIA_OK;
    if (indexed) {
      code = MS_setvaluesubsfromvarref(ctx, 1, 0);
    } else {
      ASSERT_EQ(MS_extractarrayel(ctx, 0, 1, 0, 0), ZIA_OK);
      code = MS_setvaluetovarref(ctx);
    }
    EXPECT_EQ(code, ZIA_ERR_ILLEGAL);
    run.Abandon();
    EXPECT_EQ(WorkspaceByValue(ctx), run.before);
    EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
  }
}

// Nor as an element of a list or a structure built on the stack ({a, r}, struct literal fields).
TEST(ChainFaults, AReferenceIsNeverAnElementOfABuiltCollection) {
  StoppedRun run(kStoppedChains[0]);
  ZIAContext* ctx = run.ctx;
  const int64_t slot = ZIALoadVarRef(ZIAPayloadAt(ctx, 0)).slot;
  run.Abandon();
  ASSERT_EQ(ZIA_PushReal(ctx, 1.0), ZIA_OK);
  ASSERT_EQ(MS_pushvarref(ctx, slot, 0), ZIA_OK);
  EXPECT_EQ(ZIA_MakeList(ctx, 2, false, nullptr, 0), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(ZIA_MakeList(ctx, 1, true, nullptr, 0), ZIA_ERR_ILLEGAL);
  int64_t keyId = 0;
  ASSERT_EQ(ZIA_AddKey(ctx, "f", 1, ZIA_NAME_MAX, &keyId), 0);
  ASSERT_EQ(ZIA_PushEmptyStruct(ctx), ZIA_OK);
  ASSERT_EQ(MS_pushvarref(ctx, slot, 0), ZIA_OK);
  EXPECT_EQ(ZIA_AddField(ctx, keyId), ZIA_ERR_ILLEGAL);
  run.Abandon();
  EXPECT_EQ(WorkspaceByValue(ctx), run.before);
  EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
}

}  // namespace

namespace {

// Functions whose chains store into global and persistent variables. g's return ends a slice, while the
// chain waits for the index it gives.
constexpr const char* kSharedStoreFunctions =
    "function r = g(k)\n  r = k;\n"
    "function h(k)\n  global G\n  G{end+1}.f(g(k)) = 5;\n"
    "function r = p(k)\n  persistent P\n  if isempty(P)\n    P = {1};\n  end\n  if k > 0\n"
    "    P{end+1}.f(g(k)) = 5;\n  else\n    r = P;\n  end\n"
    "function setm(k)\n  global M\n  M(k) = -k;\n"
    "function setc(v)\n  global C\n  C{end+1} = v;\n"
    "function sets(v)\n  global S\n  S(end+1).f = v;\n"
    "function r = setp(k)\n  persistent P\n  if isempty(P)\n    P = 1:2000;\n  end\n  if k > 0\n"
    "    P(k) = -k;\n  else\n    r = P;\n  end\n";

// A statement run after the functions and a setup, and a check that shows what it changed.
struct StatementCase {
  const char* what;
  const char* setup;
  const char* statement;
  const char* check;
  bool copies = false;  // the statement's write copies a shared block first: a failure after the copy keeps it
};

// An engine's base workspace by value (blocks in any place), then the check's output.
struct Outcome {
  std::vector<int64_t> workspace;
  std::string checked;
};

void Prepare(ZIAFailingLines& lines, const StatementCase& c) {
  ZIA_DebuggingInfo(lines.ctx(), true);  // persistent declarations need it
  EXPECT_EQ(lines.Command(kSharedStoreFunctions), ZIA_OK) << lines.host.err;
  EXPECT_EQ(lines.Command(c.setup), ZIA_OK) << lines.host.err;
}

Outcome OutcomeOf(ZIAFailingLines& lines, const StatementCase& c) {
  Outcome o{WorkspaceByValue(lines.ctx(), true), {}};
  lines.host.out.clear();
  EXPECT_EQ(lines.Command(c.check), ZIA_OK) << lines.host.err;
  o.checked = lines.host.out;
  return o;
}

// A host that stops a run between slices and cleans the stack abandons the chain open then: the variables
// come back as they were before the statement, the heap and the share counts exact.
TEST(ChainFaults, CleaningTheStackOfAStoppedRunUndoesItsOpenChains) {
  const StatementCase cases[] = {
      {"grown cell, new field", "c = {1, 'a'};", "c{end+1}.f(g(200)) = 5;", "fprintf('%d', numel(c))"},
      {"grown structure array", "s(1).f = 1; s(2).f = 2;", "s(end+1).g(g(100)) = 5;",
       "fprintf('%d %d', numel(s), numel(fieldnames(s)))"},
      {"new field", "t.a = 1;", "t.b.c(g(50)) = 1;", "fprintf('%d', isfield(t, 'b'))"},
      {"created variable", "y = 1;", "x{2}.a(g(100)) = 1;", "fprintf('%d', exist('x'))"},
      {"global inside a function", "global G; G = {1};", "h(100);", "fprintf('%d', numel(G))"},
      {"persistent inside a function", "p(3);", "p(100);", "q = p(0); fprintf('%d', numel(q))"},
  };
  for (const StatementCase& c : cases) {
    SCOPED_TRACE(c.what);
    ZIAFailingLines whole;
    Prepare(whole, c);
    OutcomeOf(whole, c);  // the check may define variables: it runs once before the statement in every run
    ASSERT_EQ(whole.Command(c.statement), ZIA_OK) << whole.host.err;
    const Outcome done = OutcomeOf(whole, c);
    int64_t undone = 0;
    // Cleaned to the base workspace, or to the mark the host took before the run, on alternate stops.
    for (int64_t slices = 1; slices < 100; ++slices) {
      ZIAFailingLines lines;
      ZIAContext* ctx = lines.ctx();
      Prepare(lines, c);
      OutcomeOf(lines, c);
      const Outcome before = OutcomeOf(lines, c);
      const int64_t start = ZIA_GetContext(ctx, nullptr);
      const int64_t mark = slices % 2 ? 0 : start;
      const ZIAProgramCounter caller = ctx->pc;  // a positive mark leaves the program counter to the host
      const std::string statement = c.statement;
      int code = ZIA_EvalCmdLineCommand(ctx, statement.data(), int64_t(statement.size()), true);
      for (int64_t k = 0; k < slices && code == ZIA_COME_BACK; ++k) code = ZIA_Execute(ctx, 1);
      if (code != ZIA_COME_BACK) {
        ASSERT_EQ(code, ZIA_OK) << lines.host.err;
        break;
      }
      ZIA_CleanStack(ctx, mark);
      ctx->pc = caller;
      EXPECT_EQ(ZIA_GetContext(ctx, nullptr), start) << "stopped after " << slices;
      EXPECT_TRUE(ZIAHeapChainHolds(ctx)) << "stopped after " << slices;
      EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize)) << "stopped after " << slices;
      // A stop after the statement's store keeps what it stored; any earlier stop keeps nothing.
      const Outcome after = OutcomeOf(lines, c);
      if (after.workspace == before.workspace) {
        ++undone;
        EXPECT_EQ(after.checked, before.checked) << "stopped after " << slices;
      } else {
        EXPECT_TRUE(after.workspace == done.workspace) << "stopped after " << slices << ": " << after.checked;
        EXPECT_EQ(after.checked, done.checked) << "stopped after " << slices;
      }
    }
    EXPECT_GT(undone, 0) << "a stop inside the chain";
  }
}

// Writes the engine's state and restores it into a fresh engine: the restore's code.
int RestoreElsewhere(ZIAContext* ctx, ZIAFailingLines* into) {
  ZIAStreamReader reader;
  reader.bytes = ZIARawStream(ZIAStateReads(ZIACaptureEngine(ctx)));
  return ZIA_RestoreAll(into->ctx(), &ZIAStreamReader::read, &reader);
}

// Global and persistent variables stored inside functions, grown and in place: at every failing reservation
// the state saves and restores, with the error's frames on the stack and after the host cleaned it, and
// every variable is as before the call (or, for a failure after the store, as after it).
TEST(ChainFaults, StoresIntoSharedVariablesInsideFunctionsFailWhole) {
  // Sums worked by hand: sum(1:2000) = 2001000, sum(1:50) = 1275.
  const StatementCase cases[] = {
      {"global grown", "global M; M = 1:2000;", "setm(2001);", "fprintf('%d %g', numel(M), sum(M))"},
      {"global grown into its spare room", "global M; M = 1:2000; setm(2001);", "setm(2002);",
       "fprintf('%d %g', numel(M), sum(M))"},
      {"global written in place", "global M; M = 1:2000;", "setm(5);", "fprintf('%g', sum(M))"},
      {"global written in place, shared", "global M; M = 1:2000; y = M;", "setm(5);",
       "fprintf('%g %g', sum(M), sum(y))", true},
      {"global made by the store", "global M", "setm(300);", "fprintf('%d %g', numel(M), sum(M))"},
      {"persistent grown", "setp(0);", "setp(2001);", "r = setp(0); fprintf('%d %g', numel(r), sum(r))"},
      {"persistent written in place", "setp(0);", "setp(7);", "r = setp(0); fprintf('%d %g', numel(r), sum(r))"},
      {"persistent written in place, shared", "q = setp(0);", "setp(7);",
       "r = setp(0); fprintf('%g %g', sum(r), sum(q))", true},
      {"global cell appended", "global C; C = num2cell(1:300);", "setc(1:50);",
       "fprintf('%d %g', numel(C), sum(C{end}))"},
      {"global structure array appended", "global S; S = struct('f', 0); for k = 2:300, S(k).f = k; end",
       "sets(1:50);", "fprintf('%d %g', numel(S), sum(S(end).f))"},
  };
  for (const StatementCase& c : cases) {
    SCOPED_TRACE(c.what);
    ZIAFailingLines whole;
    Prepare(whole, c);
    OutcomeOf(whole, c);  // the check may define variables: it runs once before the statement in every run
    const Outcome before = OutcomeOf(whole, c);
    ASSERT_EQ(whole.Command(c.statement), ZIA_OK) << whole.host.err;
    const Outcome done = OutcomeOf(whole, c);
    ASSERT_NE(done.checked, before.checked);
    int64_t failures = 0, undone = 0;
    for (int64_t n = 1; n < 400; ++n) {
      ZIAFailingLines lines;
      ZIAContext* ctx = lines.ctx();
      Prepare(lines, c);
      OutcomeOf(lines, c);
      const std::string statement = c.statement;
      int code = ZIA_EvalCmdLineCommand(ctx, statement.data(), int64_t(statement.size()), true);
      ZIAFailCountdown = n;
      while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
      const bool injected = ZIAFailCountdown == 0;
      ZIAFailCountdown = 0;
      if (!injected) {
        EXPECT_EQ(code, ZIA_OK) << lines.host.err;
        EXPECT_EQ(OutcomeOf(lines, c).checked, done.checked);
        break;
      }
      ++failures;
      EXPECT_TRUE(ZIAIsMemoryError(code)) << "failure " << n << ": " << code;
      ZIAFailingLines withFrames;
      EXPECT_EQ(RestoreElsewhere(ctx, &withFrames), ZIA_OK) << "failure " << n << ", the error's frames kept";
      ZIA_CleanStack(ctx, 0);
      ZIAFailingLines cleaned;
      ASSERT_EQ(RestoreElsewhere(ctx, &cleaned), ZIA_OK) << "failure " << n;
      const Outcome after = OutcomeOf(lines, c);
      if (after.workspace == before.workspace || (c.copies && after.checked == before.checked)) ++undone;
      EXPECT_TRUE(c.copies || after.workspace == before.workspace || after.workspace == done.workspace)
          << "failure " << n << " left a part of the store: " << after.checked;
      EXPECT_TRUE(after.checked == before.checked || after.checked == done.checked) << "failure " << n;
      // Either restored state runs on as the engine that wrote it.
      EXPECT_EQ(OutcomeOf(cleaned, c).checked, after.checked) << "failure " << n << ", restored";
      ZIA_CleanStack(withFrames.ctx(), 0);
      EXPECT_EQ(OutcomeOf(withFrames, c).checked, after.checked) << "failure " << n << ", restored with frames";
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(undone, 0);
  }
}

// A chain on a global or persistent variable, stopped between slices, while the host grows the block: every
// region may move, and the chain goes on storing into the variable it started on.
TEST(ChainFaults, AChainOnASharedVariableSurvivesTheBlockGrowing) {
  struct Case {
    const char* statement;
    const char* check;
    const char* expected;
  };
  const Case cases[] = {
      {"h(100);", "fprintf('%d %d %g', numel(G), numel(G{2}.f), sum(G{2}.f))", "2 100 5"},
      {"p(100);", "q = p(0); fprintf('%d %d %g', numel(q), numel(q{2}.f), sum(q{2}.f))", "2 100 5"},
  };
  const int kinds[] = {ZIA_ERR_STACK_OVERFLOW, ZIA_ERR_DATA_OVERFLOW, ZIA_ERR_VAR_OVERFLOW, ZIA_ERR_CODE_OVERFLOW};
  for (const Case& c : cases) {
    for (const int kind : kinds) {
      SCOPED_TRACE(std::string(c.statement) + " growing for " + std::to_string(kind));
      constexpr int64_t kStart = int64_t(1) << 20, kRoom = int64_t(4) << 20;
      ZIAFailingLines lines(kStart, kRoom);
      ZIAContext* ctx = lines.ctx();
      ZIA_DebuggingInfo(ctx, true);  // persistent declarations need it
      ASSERT_EQ(lines.Command(kSharedStoreFunctions), ZIA_OK) << lines.host.err;
      ASSERT_EQ(lines.Command("global G; G = {1};"), ZIA_OK) << lines.host.err;
      const std::string statement = c.statement;
      int code = ZIA_EvalCmdLineCommand(ctx, statement.data(), int64_t(statement.size()), true);
      ASSERT_EQ(code, ZIA_COME_BACK);
      ASSERT_EQ(ZIA_Execute(ctx, 1), ZIA_COME_BACK) << "g's return ends the slice inside the chain";
      ASSERT_EQ(ZIA_Flatten(ctx), ZIA_OK);
      ASSERT_EQ(ZIA_Unflatten(ctx, kRoom, kind), ZIA_OK);
      do code = ZIA_Execute(ctx, 0);
      while (code == ZIA_COME_BACK);
      ASSERT_EQ(code, ZIA_OK) << lines.host.err;
      EXPECT_TRUE(ZIARestoredStateHolds(ctx, ctx->varSize));
      lines.host.out.clear();
      ASSERT_EQ(lines.Command(c.check), ZIA_OK) << lines.host.err;
      EXPECT_EQ(lines.host.out, c.expected);
    }
  }
}

}  // namespace
