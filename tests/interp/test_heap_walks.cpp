// The heap's first-fit search under calls: a global, or one small early hole, must not make each call walk every
// block the deeper frames hold. Counted in blocks the searches visit (ZIAHeapSearchSteps), never in seconds.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <thread>

#include "engine/zia.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_index.h"
#include "engine/zia_stored.h"
#include "support/test_host.h"

namespace {

// A fresh engine in a block grown as a host grows it (most of the growth to the descriptor stack, where the
// frames go, then to the data stack, where values are built); `command` runs a command line in it.
struct GrownEngine {
  static constexpr int64_t kWords = int64_t(6) << 20;  // 48 MiB left unwritten: only the pages used are touched
  std::unique_ptr<int64_t[]> big{new int64_t[size_t(kWords)]};
  ZIAContext* ctx = nullptr;
  ZIATestHost host;
  GrownEngine() {
    static bool installed = (ZIA_Install(), true);
    (void)installed;
    EXPECT_EQ(ZIA_New(big.get(), 1 << 22, &ctx), 0);
    EXPECT_EQ(ZIA_Flatten(ctx), 0);
    EXPECT_EQ(ZIA_Unflatten(ctx, kWords * 5, ZIA_ERR_STACK_OVERFLOW), 0);
    EXPECT_EQ(ZIA_Flatten(ctx), 0);
    EXPECT_EQ(ZIA_Unflatten(ctx, kWords * 6, ZIA_ERR_DATA_OVERFLOW), 0);
    EXPECT_EQ(ZIA_Flatten(ctx), 0);
    EXPECT_EQ(ZIA_Unflatten(ctx, kWords * 8, ZIA_ERR_VAR_OVERFLOW), 0);
    EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, true), 0);
    EXPECT_EQ(host.Install(ctx), 0);
    ZIA_CreateBaseWorkspace(ctx);
  }
  void command(const std::string& text) {
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
    EXPECT_EQ(code, 0) << text << ": " << host.err;
  }
};

// Recursive functions g(n): scalar locals; a cell element stored into a new variable in every call (a block
// taken and given back right above the small holes, every call); the latter after assignments in a frame
// below, in turn with the first (each after the one before has returned, its frames' blocks given back from the
// top).
const char* const kRecursions[] = {
    "function r = g(n)\n  a = n; b = a + 1; c = b * 2;\n  if n > 0, r = g(n - 1); else r = 0; end\nend\n",
    "function r = g(n)\n  v{1} = 1;\n  if n > 0, r = g(n - 1); else r = 0; end\nend\n",
    "function r = g(n)\n  e = zeros(1, 2); f = {1, 2}; f = 'abc'; e = []; a = {1, 'x'}; b = zeros(1, 3); a = 1;\n"
    "  c = {b}; b = []; r = 0;\n  for k = 1:3, r = r + s(n) + h(n); end\nend\n"
    "function r = s(n)\n  if n > 0, r = 1 + s(n - 1); else r = 0; end\nend\n"
    "function r = h(n)\n  v{1} = n;\n  if n > 0, r = 1 + h(n - 1); else r = 0; end\nend\n",
};

// Blocks the searches visit while g recurses `depth` deep after `setup`, in a block grown as a host grows it
// (most of the growth to the descriptor stack, where the frames go).
int64_t RecursionSearchSteps(const char* function, const std::string& setup, int64_t depth) {
  GrownEngine engine;
  engine.command(function);
  engine.command(setup);
  const int64_t before = ZIAHeapSearchSteps.load();
  engine.command("g(" + std::to_string(depth) + ");");
  return ZIAHeapSearchSteps.load() - before;
}

// The setups leave holes of a few words low in the heap, smaller than the frames' requests or not.
TEST(HeapWalks, CallsCostTheSameWithAGlobalOrAnEarlyHole) {
  const char* setups[] = {"global G; G = 0;", "x = []; y = 1; x = 5;",
                          "e = zeros(1, 2); f = {1, 2}; f = 'abc'; e = [];",
                          "a = {1, 'x'}; b = zeros(1, 3); a = 1; c = {b}; b = [];"};
  for (const char* function : kRecursions) {
    SCOPED_TRACE(function);
    const int64_t plain = RecursionSearchSteps(function, "", 16000);
    for (const char* setup : setups) {
      SCOPED_TRACE(setup);
      const int64_t shallow = RecursionSearchSteps(function, setup, 4000);
      const int64_t deep = RecursionSearchSteps(function, setup, 16000);
      EXPECT_LE(deep, 5 * shallow + 100) << "four times the depth";
      EXPECT_LE(deep, plain + 16 * 16000) << "a few blocks per call more than without";
    }
  }
}

// A small early hole, or a global, costs a recursion no walk at all: the block each call takes after it lies a
// few blocks in use after the skip hint and is taken there before any walk, and a block taken and given back at
// the hole (the first free block, which a block in use ends) leaves the hint its size. So the blocks the walks
// visit do not grow with the depth, whatever the recursion (they were two or three for every block a call took).
TEST(HeapWalks, ARecursionAfterAnEarlyHoleWalksNoMoreThanWithout) {
  const char* setups[] = {"global G; G = 0;", "x = []; y = 1; x = 5;", "x = []; y = 1; x = 5; z = {}; w = 2; z = 1;"};
  for (const char* function : kRecursions) {
    SCOPED_TRACE(function);
    for (const char* setup : setups) {
      SCOPED_TRACE(setup);
      const int64_t plain = RecursionSearchSteps(function, "", 16000);
      const int64_t shallow = RecursionSearchSteps(function, setup, 1000);
      const int64_t deep = RecursionSearchSteps(function, setup, 16000);
      EXPECT_LE(deep, shallow + 16) << "no more for sixteen times the depth";
      EXPECT_LE(deep, plain + 64) << "a few blocks more than without, in all";
    }
  }
}

// Recursions whose every level allocates beyond its locals and leaves blocks of its own between the frames:
// an error caught (its message structure kept in the catch variable or dropped), a structure or cell held in
// the frame passed to a function, outputs given through varargout, a closure made and called. Four times the
// depth, about four times the blocks visited; an error raised at every level asks about the frames above it
// at a cost that does not grow with the depth.
TEST(HeapWalks, EveryLevelsOwnAllocationsKeepTheSearchBounded) {
  const char* const recursions[] = {
      "function r = g(n)\n  x = [1 2 3; 4 5 6]; t = struct('b', 5); str = 'hello';\n  r = 0;\n"
      "  if n == 0, return; end\n  try\n    x(0);\n  catch e_\n  end\n  r = g(n - 1) + 1;\nend\n",
      "function r = g(n)\n  x = 1:3;\n  try\n    error('deep:level', 'level %d', n);\n  catch\n  end\n"
      "  if n > 0, r = g(n - 1); else r = 0; end\nend\n",
      "function r = g(n)\n  s = struct('message', 'xyz');\n  r = 0;\n  if n == 0, return; end\n  m = id(s);\n"
      "  r = g(n - 1) + 1;\nend\nfunction m = id(a)\n  m = a;\nend\n",
      "function r = g(n)\n  c = {1, 'two', [3 4]};\n  m = id(c);\n  if n > 0, r = g(n - 1); else r = 0; end\nend\n"
      "function m = id(a)\n  m = a;\nend\n",
      "function r = g(n)\n  [a, b] = pair(n);\n  if n > 0, r = g(n - 1) + a; else r = numel(b); end\nend\n"
      "function varargout = pair(n)\n  varargout{1} = n; varargout{2} = {n};\nend\n",
      "function r = g(n)\n  k = 2; f = @(y) y * k;\n  if n > 0, r = g(n - 1) + f(1); else r = 0; end\nend\n",
  };
  for (const char* function : recursions) {
    SCOPED_TRACE(function);
    const int64_t queriesBefore = ZIAHiddenQuerySteps.load();
    const int64_t shallow = RecursionSearchSteps(function, "", 2000);
    const int64_t deep = RecursionSearchSteps(function, "", 8000);
    EXPECT_LE(deep, 6 * shallow + 1000) << "four times the depth";
    EXPECT_LE(deep, 64 * 8000) << "a few blocks per call";
    EXPECT_LE(ZIAHiddenQuerySteps.load() - queriesBefore, 200 * 10000) << "frames asked about per error";
  }
}

// Elements walked and words moved (ZIAStoredWork) by the statement `loop`, with n set, after `setup`.
int64_t StoreWork(const std::string& setup, const std::string& loop, int64_t n) {
  GrownEngine engine;
  engine.command("n = " + std::to_string(n) + "; " + setup);
  const int64_t before = ZIAStoredWork;
  engine.command(loop);
  return ZIAStoredWork - before;
}

struct StoreCase {
  const char* setup;
  const char* loop;
};

// Each loop of n stores does about four times the work for four times n: linear, not quadratic.
void ExpectLinearStoreWork(std::span<const StoreCase> cases) {
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " " + c.loop);
    const int64_t small = StoreWork(c.setup, c.loop, 4000), large = StoreWork(c.setup, c.loop, 16000);
    EXPECT_LE(large, 6 * small + 1000) << "four times the stores";
  }
}

// Stores into a preallocated cell in order: one step of the walk from the last store and no moves of the empty
// elements after the one stored, wherever the cell lies; reads between them walk from the last place. Elements
// that grow or shrink with others than empty ones after them, in order or in reverse order, move only themselves;
// a parenthesis store of one cell is an element store, and calls between the stores change nothing.
TEST(StoredWalks, StoresIntoAPreallocatedCellCostTheElementTheyWrite) {
  const StoreCase cases[] = {
      {"c = cell(1, n);", "for k = 1:n, c{k} = k; end"},
      {"c = cell(1, n);", "for k = 1:n, c{k} = 1:10; end"},
      {"c = cell(1, n); c{1} = 0;", "for k = 2:n, c{k} = c{k - 1} + 1; end"},
      {"s.c = cell(1, n); s.z = 1;", "for k = 1:n, s.c{k} = 'ab'; end"},
      {"global G; G = cell(1, n);", "for k = 1:n, G{k} = k; end"},
      // A call between the stores frees the callee's blocks: the memos of other blocks stay.
      {"function r = g(k)\n  t = zeros(1, 20) + k; s.a = t; s.b = {t};\n  r = t(1:3);\nend\nc = cell(1, n);",
       "for k = 1:n, c{k} = g(k); end"},
      // Elements that grow where no run of empty elements follows them: in reverse order, into the fields of a
      // structure array, the first of two fields, and the first of a pair of cells each loop pass.
      {"c = cell(1, n);", "for k = n:-1:1, c{k} = 1:10; end"},
      {"s = repmat(struct('f', 0), 1, n);", "for k = 1:n, s(k).f = 1:10; end"},
      {"s = structarray('f', cell(1, n));", "for k = n:-1:1, s(k).f = [k k]; end"},
      {"s = repmat(struct('f', 0, 'g', 'ab'), 1, n);", "for k = 1:n, s(k).f = [k k k]; end"},
      {"c = num2cell(1:n);", "for k = 1:2:n - 1, c{k} = [k k]; c{k + 1} = 'abc'; end"},
      // Stores that shrink elements with others after them, in order and in reverse; parenthesis stores of one
      // cell, inside and appended.
      {"s = repmat(struct('f', 1:10), 1, n);", "for k = 1:n, s(k).f = []; end"},
      {"c = repmat({1:10}, 1, n);", "for k = n:-1:1, c{k} = k; end"},
      {"c = cell(1, n);", "for k = 1:n, c(k) = {k}; end"},
      {"c = {};", "for k = 1:n, c(end + 1) = {'ab'}; end"},
      // Calls of built-ins that reach no variable between the stores leave the gap open.
      {"c = repmat({''}, 1, n);", "for k = 1:n, c{k} = sprintf('%d', k); end"},
      {"s = repmat(struct('f', ''), 1, n);", "for k = 1:n, s(k).f = sprintf('item%d', k); end"},
      {"c = repmat({0}, 1, n);", "for k = n:-1:1, c{k} = zeros(1, mod(k, 5) + 2); end"},
      // User functions, library rows and reads of other variables between the stores leave it open too.
      {"function r = h(k)\n  r = [k k k];\nend\nc = repmat({0}, 1, n);", "for k = n:-1:1, c{k} = h(k); end"},
      {"function r = h(k)\n  r = {k};\nend\ns = repmat(struct('f', 1:10), 1, n);",
       "for k = 1:n, s(k).f = h(k); end"},
      {"c = repmat({''}, 1, n);", "for k = 1:n, c{k} = deblank(sprintf('%d ', k)); end"},
      {"c = cell(1, n); p = n:-1:1;", "for j = 1:n, c{p(j)} = 1:10; end"},
      // Any order: the elements stored go aside until the cell is read.
      {"c = cell(1, n); p = mod((0:n - 1) * 7919, n) + 1;", "for j = 1:n, c{p(j)} = 1:10; end"},
      {"s = repmat(struct('f', 1:10, 'g', 0), 1, n); p = mod((0:n - 1) * 613, n) + 1;",
       "for j = 1:n, s(p(j)).f = []; s(p(n + 1 - j)).g = 'abc'; end"},
      {"c = num2cell(1:n); p = mod((0:n - 1) * 97, n) + 1;", "for j = 1:n, c{p(j)} = {j, 'x'}; c{p(j)} = j; end"},
      {"c = cell(1, n); p = mod((0:n - 1) * 7919, n) + 1;", "for j = 1:n, c(p(j)) = {1:10}; end"},
      // The cell in a field of a structure, in reverse and in any order, with the field before it read.
      {"q.a = 1; q.c = repmat({''}, 1, n); q.z = 2;", "for k = n:-1:1, q.c{k} = sprintf('%d', k); x = q.a; end"},
      {"q.a = 1; q.c = cell(1, n); p = mod((0:n - 1) * 7919, n) + 1;", "for j = 1:n, q.c{p(j)} = 1:10; x = q.a; end"},
      // Reads of one element between the stores, in order and in any order; stores inside an element.
      {"c = repmat({''}, 1, n);", "for k = 2:n, c{k} = sprintf('%d', numel(c{k - 1}) + k); end"},
      {"c = cell(1, n); p = mod((0:n - 1) * 7919, n) + 1;", "for j = 2:n, c{p(j)} = 1:10; x = c{p(j - 1)}; end"},
      {"s = repmat(struct('f', 1:10), 1, n);", "for k = 2:n, s(k).f = numel(s(k - 1).f); end"},
      {"c = repmat({1:10}, 1, n);", "for k = n:-1:1, c{k}(end + 1) = k; end"},
      {"c = repmat({1:10}, 1, n);", "for k = 1:n, c{k}(3) = []; end"},
      // Questions about the cell's shape, the fields after it read and written with values of their size, and
      // calls that take the whole cell.
      {"c = repmat({''}, 1, n);", "for k = 1:n, c{k} = sprintf('%d', k); m = numel(c) + size(c, 2); end"},
      {"s = repmat(struct('f', ''), 1, n);", "for k = n:-1:1, s(k).f = sprintf('%d', k); m = isempty(s); end"},
      {"q.a = 1; q.c = repmat({''}, 1, n); q.z = 2;",
       "for k = 1:n, q.c{k} = sprintf('%d', k); q.z = q.z + k; end"},
      {"q.c = cell(1, n); q.z = 0; p = mod((0:n - 1) * 7919, n) + 1;", "for j = 1:n, q.c{p(j)} = 1:10; x = q.z; end"},
      {"function m = cnt(x)\n  m = numel(x) + numel(x{1});\nend\nc = repmat({''}, 1, n);",
       "for k = n:-1:1, c{k} = sprintf('%d', k); m = cnt(c); end"},
      // c = f(c, ...) in a function: the callee takes the cell over, stores into it and gives it back, gap and all.
      {"function c = setb(c, k, v)\n  c{k} = v;\nend\nfunction c = fillset(n)\n  c = repmat({''}, 1, n);\n"
       "  for k = n:-1:1, v = sprintf('%d', k); c = setb(c, k, v); end\nend",
       "c = fillset(n);"},
      // Reads going backwards one element at a time.
      {"c = num2cell(1:n);", "for k = n:-1:1, x = c{k}; end"},
      {"s = structarray('f', num2cell(1:n));", "for k = n:-1:1, x = s(k).f; end"},
  };
  ExpectLinearStoreWork(cases);
}

// Parenthesis stores of several cells whose shape stays are element stores: rows, columns, ranges, index vectors
// and masks of a cell matrix, one value for all, in any order of the rows, with calls between the stores, inside a
// function, into a cell in a structure's field; and rows appended at the end, which grow the block with spare room
// (the walk to the first new element, by parentheses or braces, starts there).
TEST(StoredWalks, ParenthesisStoresOfSeveralCellsCostTheCellsTheyWrite) {
  const StoreCase cases[] = {
      {"c = cell(n, 2);", "for k = 1:n, c(k, :) = {k, 'x'}; end"},
      {"c = cell(2, n);", "for k = 1:n, c(:, k) = {k; 'x'}; end"},
      {"c = cell(1, 2 * n);", "for k = 1:n, c(2 * k - 1:2 * k) = {k, 'x'}; end"},
      {"c = cell(n, 3);", "for k = 1:n, c(k, [3 1]) = {1:10, 'abc'}; end"},
      {"c = cell(n, 3); m = logical([1 0 1]);", "for k = 1:n, c(k, m) = {k}; end"},
      {"c = cell(n, 2);", "for k = n:-1:1, c(k, :) = {1:10, struct('a', k)}; end"},
      {"c = cell(n, 2); p = mod((0:n - 1) * 7919, n) + 1;", "for j = 1:n, c(p(j), :) = {j, 'x'}; end"},
      {"function r = g(k)\n  r = sprintf('%d', k);\nend\nc = cell(n, 2);", "for k = 1:n, c(k, :) = {g(k), k}; end"},
      {"function c = rows(n)\n  c = cell(n, 2);\n  for k = 1:n, c(k, :) = {k, 'x'}; end\nend", "c = rows(n);"},
      {"q.a = 1; q.c = cell(n, 2); q.z = 2;", "for k = 1:n, q.c(k, :) = {k, 'x'}; end"},
      {"c = cell(1, 2);", "for k = 2:n, c(end + 1, :) = {k, 'x'}; end"},
      {"c = cell(1, 1);", "for k = 2:n, c(end + 1:end + 2) = {k, 'x'}; end"},
      {"c = cell(1, 2);", "for k = 2:n, c{end + 1, 1} = k; c{end, 2} = 'x'; end"},
  };
  ExpectLinearStoreWork(cases);
}

// Stores of cells far apart after earlier allocations that leave the heap around the cell in pieces (strings of
// several lengths, some freed, arrays made and dropped, in several sizes and orders): where the block can grow in
// place only by what is asked, the stores keep what they opened in the cell while it grows. Four times the stores
// may do a little more than four times the work (the elements set aside come back a fixed number of times), never
// sixteen.
TEST(StoredWalks, ParenthesisStoresOfSeveralCellsCostTheCellsTheyWriteAfterEarlierAllocations) {
  const char* setups[] = {
      // Strings of two lengths, a concatenation of some of them, the temporaries of the numbers freed.
      "N = 2 * n; m = 2147483647; x = mod(mod(mod((1:N) * 48271, m) * 16807, m) * 48271, m);\n"
      "y = mod(mod((1:ceil(N / 2)) * 69621, m) * 16807, m); a = cell(1, N); p = repmat('p', 1, 20);\n"
      "for k = 1:N, a{k} = [p, sprintf('%d', x(k))]; end\nfor k = 1:numel(y), b{k} = [p, sprintf('%d', y(k))]; end\n"
      "b = [a(1:2:end), b];",
      "N = n; m = 2147483647; x = mod(mod(mod((1:N) * 48271, m) * 16807, m) * 48271, m);\n"
      "y = mod(mod((1:ceil(N / 2)) * 69621, m) * 16807, m); a = cell(1, N); p = repmat('p', 1, 20);\n"
      "for k = 1:N, a{k} = [p, sprintf('%d', x(k))]; end\nfor k = 1:numel(y), b{k} = [p, sprintf('%d', y(k))]; end\n"
      "b = [a(1:2:end), b];",
      "N = 2 * n; y = mod((1:N) * 69621, 2147483647); p = repmat('p', 1, 20);\n"
      "for k = 1:N, b{k} = [p, sprintf('%d', y(k))]; end\na = b(end:-1:1); b = [];",
      "h = zeros(1, 7 * n); d = 1:300; clear h;",
  };
  const StoreCase forms[] = {
      {"c = cell(2, n);", "for k = 1:n, c(:, k) = {k; 'x'}; end"},
      {"c = cell(1, 2 * n);", "for k = 1:n, c([k, k + n]) = {k, 'x'}; end"},
      {"c = cell(3, n);", "for k = 1:n, c(:, k) = {k; 'x'; 1:3}; end"},
      {"c = cell(2, n); d = zeros(1, 50);", "for k = 1:n, c(:, k) = {k; 'x'}; end"},
      {"c = cell(1, 2 * n); d = 1:3;", "for k = n:-1:1, c([k, k + n]) = {'ab', k}; end"},
  };
  for (const char* setup : setups) {
    for (const StoreCase& form : forms) {
      const std::string before = std::string(setup) + "\n" + form.setup;
      SCOPED_TRACE(before + " " + form.loop);
      const int64_t small = StoreWork(before, form.loop, 2000), large = StoreWork(before, form.loop, 8000);
      EXPECT_LE(large, 8 * small + 1000) << "four times the stores";
    }
  }
}

// Reading a cell by an index in any order (ascending, reversed, scattered, repeated, a column) walks its elements
// about once, not once for each index that goes back.
TEST(StoredWalks, IndexedReadsOfACellWalkItOnce) {
  const char* orders[] = {"1:n", "n:-1:1", "mod((0:n - 1) * 7919, n) + 1", "[n:-1:1, 1:n, n:-1:1]", "(n:-2:1)'"};
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    int64_t steps[2] = {};
    for (int64_t scale : {1, 2}) {
      GrownEngine engine;
      const int64_t n = 2000 * scale;
      engine.command("n = " + std::to_string(n) + "; c = cell(1, n); for k = 1:n, c{k} = sprintf('w%d', k); end");
      engine.command(std::string("p = ") + order + ";");
      const int64_t before = ZIAIndexedListSteps;
      engine.command("r = c(p);");
      steps[scale - 1] = ZIAIndexedListSteps - before;
      EXPECT_LE(steps[scale - 1], 2 * n);
    }
    EXPECT_LE(steps[1], 3 * steps[0]) << "twice the elements, about twice the walk";
  }
}

// A free drops the memos of its block on its own thread: an engine taken up by another thread moves the stamp
// on first, so that a memo the first thread kept never names a block freed and filled again meanwhile.
TEST(StoredWalks, AnEngineMovedBetweenThreadsNeverReadsAStaleMemo) {
  GrownEngine engine;
  engine.command("c = num2cell(1:300); x = c{200};");
  // d takes c's block (one word smaller: its first element is empty), its 200th element a word before c's.
  std::thread([&] { engine.command("clear c; d = [{[]}, num2cell(1002:1300)];"); }).join();
  engine.host.out.clear();
  engine.command("disp(d{200});");
  EXPECT_EQ(engine.host.out, "      1200\n");
}

}  // namespace
