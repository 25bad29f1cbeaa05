// Values without copies: an injected failure at any reservation of an append leaves the variable as it was,
// and the append succeeds once the reservations pass; questions about a large variable's shape fail and
// succeed as on the general path.
#include <gtest/gtest.h>

#include <string>

#include "engine/zia.h"
#include "engine/zia_base.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_vars.h"
#include "interp/full_engine.h"
#include "support/failing_lines.h"

namespace {

struct AppendRun {
  int code = ZIA_OK;
  bool injected = false;  // the countdown reached its failure
  std::string after;      // the check's output after the statement
};

// A fresh engine runs `setup` without failures, then `statement` with the nth reservation failing (0: none),
// then `check`.
AppendRun RunAppend(const std::string& setup, const std::string& statement, const std::string& check, int64_t n) {
  ZIAFailingLines lines;
  AppendRun run;
  EXPECT_EQ(lines.Command(setup), ZIA_OK) << lines.host.err;
  run.code = lines.Command(statement, n, &run.injected);
  lines.host.out.clear();
  EXPECT_EQ(lines.Command(check), ZIA_OK) << lines.host.err;
  run.after = lines.host.out;
  return run;
}

// Fails the statement's Nth reservation for N = 1, 2, ... until a run takes no injected failure; each failed
// run must answer a memory error and, when `unchanged` is given, leave the check's output as it was. Returns
// the number of failed runs.
int64_t WalkInjectedFailures(const std::string& setup, const std::string& statement, const std::string& check,
                             const AppendRun& done, const AppendRun* unchanged, int64_t limit) {
  int64_t failures = 0;
  for (int64_t n = 1; n < limit; ++n) {
    const AppendRun run = RunAppend(setup, statement, check, n);
    if (!run.injected) {
      EXPECT_EQ(run.code, ZIA_OK);
      EXPECT_EQ(run.after, done.after);
      break;
    }
    ++failures;
    EXPECT_TRUE(ZIAIsMemoryError(run.code)) << n << ": " << run.code;
    if (unchanged) {
      EXPECT_EQ(run.after, unchanged->after) << "failure " << n << " changed a variable";
    }
  }
  return failures;
}

TEST(ValueGrowthFaults, AnAppendThatCannotReserveLeavesTheVariableAsItWas) {
  struct Case {
    const char* what;
    const char* setup;
    const char* statement;
    const char* check;
    bool unchanged;  // a failure leaves the variable as it was
  };
  // Each variable is exactly full (made at once), so the append must take a larger block.
  const Case cases[] = {
      {"row", "v = 1:2000;", "v(end+1) = -1;", "fprintf('%d %g', numel(v), v(end))", true},
      {"column", "v = (1:2000)';", "v(end+1) = -1;", "fprintf('%d %d %g', size(v), v(end))", true},
      {"char", "v = repmat('a', 1, 4000);", "v(end+1) = 'b';", "fprintf('%d %s', numel(v), v(end))", true},
      {"logical", "v = false(1, 9000);", "v(end+1) = true;", "fprintf('%d %d', numel(v), v(end))", true},
      {"field", "s.v = 1:2000;", "s.v(end+1) = -1;", "fprintf('%d %g', numel(s.v), s.v(end))", true},
      // The access chain adds the element before the value is stored into it: the block takes both first.
      {"cell", "c = num2cell(1:500);", "c{end+1} = -1;", "fprintf('%d %g', numel(c), c{end})", true},
      {"structure", "s = struct('f', 1); s(300).f = 2;", "s(end+1).f = -1;",
       "fprintf('%d %g', numel(s), s(end).f)", true},
      {"list", "c = {1, 'a', 3};", "c{end+1} = -1;", "fprintf('%d %g', numel(c), c{end})", true},
      {"cell in a field", "s.c = num2cell(1:500);", "s.c{end+1} = -1;", "fprintf('%d %g', numel(s.c), s.c{end})",
       true},
      {"field of a new cell", "c = num2cell(1:500);", "c{end+1}.f = -1;", "fprintf('%d %s', numel(c), class(c{end}))",
       true},
      {"large value into a cell", "c = num2cell(1:50);", "c{end+1} = 1:3000;",
       "fprintf('%d %g', numel(c), sum(c{end}))", true},
      {"cell grown in two dimensions", "c = num2cell(reshape(1:400, 20, 20));", "c{21, 21} = -1;",
       "fprintf('%d %d %g', size(c), c{end, end})", true},
      {"list at the growth limit", "c = {}; for k = 1:1024, c{end+1} = k; end", "c{end+1} = -1;",
       "fprintf('%d %g', numel(c), c{end})", true},
      // v = [v k] and v = [v; k] append in place as v(end+1) = k does.
      {"row by concatenation", "v = 1:2000; k = -1;", "v = [v k];", "fprintf('%d %g', numel(v), v(end))", true},
      {"column by concatenation", "v = (1:2000)';", "v = [v; -1];", "fprintf('%d %d %g', size(v), v(end))", true},
      {"empty by concatenation", "v = [];", "v = [v 2.5];", "fprintf('%d %g', numel(v), sum(v))", true},
      // s = [s t] for text appends in place the same way.
      {"text by concatenation", "v = repmat('a', 1, 4000);", "v = [v 'bc'];", "fprintf('%d %s', numel(v), v(end-2:end))",
       true},
      {"text variable by concatenation", "v = repmat('a', 1, 4001); t = 'wxyz';", "v = [v t];",
       "fprintf('%d %s', numel(v), v(end-4:end))", true},
      {"empty text by concatenation", "v = '';", "v = [v 'q'];", "fprintf('%d %d %s', size(v), v)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AppendRun before = RunAppend(c.setup, "", c.check, 0);
    const AppendRun done = RunAppend(c.setup, c.statement, c.check, 0);
    ASSERT_EQ(done.code, ZIA_OK);
    ASSERT_NE(done.after, before.after);
    const int64_t failures =
        WalkInjectedFailures(c.setup, c.statement, c.check, done, c.unchanged ? &before : nullptr, 200);
    EXPECT_GT(failures, 0) << "the append reserves";
  }
}

// s = [s t] grows s where it lies: over 2,000 appends of text its block moves a few times (each move leaves spare
// room for the appends after it), not once for every word the text grows by.
TEST_F(ZIAFullEngine, TextAppendsByConcatenationGrowInPlace) {
  ASSERT_EQ(Command("s = 'q'; t = 'yz';"), 0) << host.err;
  // s's slot: the one holding a single character.
  const int64_t* slot = nullptr;
  for (int64_t k = 0; int64_t* at = ZIAVarSlot(ctx, k); ++k) {
    const int64_t* v = ZIAVarMem(ctx) + *at;
    if (*at > 0 && ZIAObjIsBinaryTag(v, ZIA_TAG_CHAR_ARRAY) && ZIAArrCount(ZIAElemPayload(v)) == 1) slot = at;
  }
  ASSERT_TRUE(slot);
  int64_t moves = 0, last = *slot;
  for (int k = 0; k < 2000; ++k) {
    ASSERT_EQ(Command(k % 2 ? "s = [s 'x'];" : "s = [s t];"), 0) << host.err;
    moves += *slot != last;
    last = *slot;
  }
  EXPECT_LE(moves, 40);
  host.out.clear();
  ASSERT_EQ(Command("fprintf('%d %d %s', size(s), s(end-5:end))"), 0) << host.err;
  EXPECT_EQ(host.out, "1 3001 yzxyzx");
}

// y = x shares x's block: the first write to either side copies it, and an injected failure at any reservation
// of that copy (or of the write after it) leaves both variables as they were.
TEST(ValueGrowthFaults, AWriteToASharedValueThatCannotCopyLeavesBothSides) {
  struct Case {
    const char* what;
    const char* setup;
    const char* statement;
    const char* check;
  };
  const Case cases[] = {
      {"element", "x = 1:2000; y = x;", "y(7) = -1;", "fprintf('%g %g %g', x(7), y(7), sum(x) - sum(y))"},
      {"element of the first holder", "x = 1:2000; y = x;", "x(7) = -1;", "fprintf('%g %g', x(7), y(7))"},
      {"char", "x = repmat('a', 1, 400); y = x;", "y(2) = 'b';", "fprintf('%s %s', x(1:3), y(1:3))"},
      {"append", "x = 1:2000; y = x;", "y(end+1) = -1;", "fprintf('%d %d', numel(x), numel(y))"},
      {"deletion", "x = 1:2000; y = x;", "y(3) = [];", "fprintf('%d %d %g %g', numel(x), numel(y), x(3), y(3))"},
      {"whole range", "x = 1:2000; y = x;", "y(:) = 0;", "fprintf('%g %g', sum(x), sum(y))"},
      {"field", "s.f = 1:2000; t = s;", "t.f(1) = -1;", "fprintf('%g %g', s.f(1), t.f(1))"},
      // A field the chain adds before it stores: the value's room is taken first.
      {"new field unshared", "t.f = 1:2000;", "t.g = 1:100;", "fprintf('%d', isfield(t, 'g'))"},
      {"new field", "s.f = 1:2000; t = s;", "t.g = 1;", "fprintf('%d %d', isfield(s, 'g'), isfield(t, 'g'))"},
      {"cell element", "c = num2cell(1:500); d = c;", "d{2} = 'two';", "fprintf('%g %s', c{2}, class(d{2}))"},
      {"cell append", "c = num2cell(1:500); d = c;", "d{end+1} = -1;", "fprintf('%d %d', numel(c), numel(d))"},
      {"global", "global G; G = 1:2000; y = G;", "G(1) = -1;", "fprintf('%g %g', G(1), y(1))"},
      {"built-in result", "x = (1:2000) / 2000; y = x;", "y = exp(y);", "fprintf('%.17g %.17g', sum(x), sum(y))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AppendRun before = RunAppend(c.setup, "", c.check, 0);
    const AppendRun done = RunAppend(c.setup, c.statement, c.check, 0);
    ASSERT_EQ(done.code, ZIA_OK);
    ASSERT_NE(done.after, before.after);
    const int64_t failures = WalkInjectedFailures(c.setup, c.statement, c.check, done, &before, 200);
    EXPECT_GT(failures, 0) << "the write copies the shared block";
  }
}

// Built-ins that check the room for all they push before they begin: a failure injected at any reservation is
// a memory error (never a crash or a short stack) and leaves their inputs as they were. (The outputs of a
// multiple assignment are stored one by one: a failure between two stores keeps the first.)
// Runs `statement` (which assigns p) with each of its reservations failing in turn: every failure is a memory
// error that leaves x and c as they were.
void ExpectFailsWhole(const char* statement) {
  const char* setup = "x = [3 1 2]; c = {'b', 'a', 'b'};";
  const char* inputs = "fprintf('%g %d %s', sum(x), numel(c), [c{:}])";
  const char* outputs = "fprintf('%d %d %d', exist('p'), exist('q'), exist('r'))";
  SCOPED_TRACE(statement);
  EXPECT_EQ(RunAppend(setup, statement, outputs, 0).after[0], '1') << "p assigned";
  const AppendRun before = RunAppend(setup, "", inputs, 0);
  const AppendRun done = RunAppend(setup, statement, inputs, 0);
  ASSERT_EQ(done.code, ZIA_OK);
  EXPECT_EQ(done.after, "6 3 bab");
  EXPECT_GT(WalkInjectedFailures(setup, statement, inputs, done, &before, 400), 0);
}

TEST(ValueGrowthFaults, BuiltinsThatCheckTheirRoomFirstFailWhole) {
  const char* statements[] = {
      "[p, q] = sort(c);",          "[p, q, r] = unique(c);",        "[p, q, r] = unique([]);",
      "[p, q, r] = unique(x);",     "[p, q] = ismember(x, 2:4);",    "p = ismember(x, 2:3);",
      "[p, q, r] = union(x, [2 5]);", "[p, q, r] = intersect(x, 2:4);", "[p, q] = setdiff(x, 2);",
      "[p, q] = arrayfun(@(t) deal(t, t), []);", "p = cellfun(@(t) t, {});",
  };
  for (const char* statement : statements) ExpectFailsWhole(statement);
}

// Statements whose built-in leaves only the statement's void: a failure is still a memory error that changes
// nothing.
TEST(ValueGrowthFaults, VoidResultsFailWhole) {
  const char* setup = "x = [3 1 2]; c = {'b', 'a', 'b'};";
  const char* inputs = "fprintf('%g %d %s', sum(x), numel(c), [c{:}])";
  for (const char* statement : {"arrayfun(@(t) t, []);", "cellfun(@(t) t, {});", "x, c;"}) {
    SCOPED_TRACE(statement);
    const AppendRun before = RunAppend(setup, "", inputs, 0);
    const AppendRun done = RunAppend(setup, statement, inputs, 0);
    ASSERT_EQ(done.code, ZIA_OK);
    EXPECT_GT(WalkInjectedFailures(setup, statement, inputs, done, &before, 400), 0);
  }
}

// Calls through a call stub (a built-in's name or function given to feval, funm's function) and eval's text.
TEST(ValueGrowthFaults, CallStubsAndEvalFailWhole) {
  for (const char* statement : {"p = feval('sin', 2);", "p = funm([1 0; 0 2], @exp);", "eval('p = 1;');",
                                "p = feval(@(t) t + 1, 2);", "eval('p = 1');"})
    ExpectFailsWhole(statement);
}

TEST(ValueGrowthFaults, ShapeQueriesOfALargeVariableFailAsTheGeneralPathDoes) {
  const char* queries[] = {"n = numel(x);",   "n = size(x);",      "n = class(x);",         "n = isempty(x);",
                           "n = length(x);", "[m, n] = size(x);", "[m, n, p] = size(x);"};
  for (const char* setup : {"x = zeros(3, 400);", "x = cell(3, 400);", "x = repmat(struct('f', 1), 1, 300);"}) {
    for (const char* query : queries) {
      SCOPED_TRACE(std::string(setup) + " " + query);
      int64_t failures[2] = {};
      for (int fast = 0; fast < 2; ++fast) {
        ZIAFastCallsOff = fast == 0;
        const AppendRun done = RunAppend(setup, query, "disp(size(x)); disp(exist('n'))", 0);
        ASSERT_EQ(done.code, ZIA_OK);
        failures[fast] = WalkInjectedFailures(setup, query, "disp(size(x)); disp(exist('n'))", done, nullptr, 100);
      }
      ZIAFastCallsOff = false;
      EXPECT_GT(failures[1], 0) << "the answer's push reserves";
      EXPECT_LE(failures[1], failures[0]) << "no copy of the value to reserve";
    }
  }
}

// Questions about a large cell array, structure array or structure answered from its header give what the
// routines give on a copy: the same answers, and the same errors for the tests that take arrays only.
TEST(ValueGrowthFaults, ShapeQueriesOfCollectionsAnswerAsTheGeneralPath) {
  const char* setups[] = {"x = cell(3, 400);", "x = cell(20, 5, 3);", "x = num2cell(1:400)';",
                          "x = repmat(struct('f', 1, 'g', 'ab'), 50, 4);", "x = repmat(struct('f', 1), 1, 300);",
                          "x.a = 1:300; x.b = 'q';", "x = cell(1, 400); x{2, 1} = 1;"};
  const char* queries[] = {"numel(x)",       "length(x)",       "size(x)",          "ndims(x)",
                           "size(x, 1)",     "size(x, 2)",      "size(x, 3)",       "size(x, 4)",
                           "class(x)",       "isempty(x)",      "iscell(x)",        "isstruct(x)",
                           "isnumeric(x)",   "ischar(x)",       "islogical(x)",     "isfloat(x)",
                           "isinteger(x)",   "isscalar(x)",     "isvector(x)",      "isrow(x)",
                           "iscolumn(x)",    "ismatrix(x)",     "isa(x, 'cell')",   "isa(x, 'struct')"};
  for (const char* setup : setups) {
    for (const char* query : queries) {
      SCOPED_TRACE(std::string(setup) + " " + query);
      const std::string statement = std::string("try, n = ") + query + "; catch e, n = e.message; end";
      const char* check = "disp(n); [a, b, c] = size(x); disp([a b c]); disp(class(x))";
      std::string results[2];
      for (int fast = 0; fast < 2; ++fast) {
        ZIAFastCallsOff = fast == 0;
        const AppendRun done = RunAppend(setup, statement, check, 0);
        ZIAFastCallsOff = false;
        ASSERT_EQ(done.code, ZIA_OK);
        results[fast] = done.after;
      }
      EXPECT_EQ(results[1], results[0]);
    }
  }
}

// A statement after `setup` on the general path ([0]) and the fast one ([1]): what `check` printed after it, and
// how many reservations the walk of injected failures met (each leaving every variable as it was).
struct BothPaths {
  std::string results[2];
  int64_t failures[2] = {};
};
BothPaths RunOnBothPaths(const char* setup, const char* statement, const char* check) {
  BothPaths both;
  for (int fast = 0; fast < 2; ++fast) {
    ZIAFastCallsOff = fast == 0;
    const AppendRun before = RunAppend(setup, "", check, 0);
    const AppendRun done = RunAppend(setup, statement, check, 0);
    EXPECT_EQ(done.code, ZIA_OK);
    both.results[fast] = done.after;
    both.failures[fast] = WalkInjectedFailures(setup, statement, check, done, &before, 100);
  }
  ZIAFastCallsOff = false;
  return both;
}

// Built-ins reading a stored input in place, and results built in their target's block: an injected failure
// at any reservation leaves every variable as it was, as on the general path, with no more reservations.
TEST(ValueGrowthFaults, BuiltinsReadingAStoredInputFailAsTheGeneralPathDoes) {
  // w's one number below zero lies past the blocks a map writes before it meets it.
  const char* setup = "x = reshape(1:1200, 3, 400) / 7 - 50; y = 1:5; z = zeros(3, 400); w = x + 50; w(1100) = -1;";
  const char* check = "fprintf('%.17g %.17g %.17g %d %d %.17g\\n', sum(x(:)), sum(y(:)), sum(z(:)), numel(y), "
                      "exist('n'), sum(w(:)))";
  const char* statements[] = {"n = sum(x);", "n = max(x);", "n = mean(x);", "y = exp(x);", "z = abs(x);",
                              "y = cumsum(x);", "x = sqrt(x);", "n = exp(x) + 1;", "z = sqrt(abs(x));",
                              // log and sqrt meet numbers below zero only as they map: the general path then
                              // answers, whatever the fast one reserved and wrote
                              "y = log(x);", "z = log(x);", "z = sqrt(x);", "x = log(x);", "n = log(x) + 1;",
                              "z = log(w);", "z = sqrt(w);", "w = log(w);", "n = sqrt(w) + 1;",
                              "y = sin(x);", "z = cos(x);", "x = sin(x);"};
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const BothPaths both = RunOnBothPaths(setup, statement, check);
    EXPECT_EQ(both.results[1], both.results[0]) << "the same values either way";
    EXPECT_LE(both.failures[1], both.failures[0]) << "no copy of the input to reserve";
  }
}

// y = f(x) for exp, log, sin, cos, sqrt and abs of a stored input with no number below zero reserves no copy of
// x: fewer reservations than on the general path (log and sqrt take a new block for y even when y's own has the
// size: as many as the general path there).
TEST(ValueGrowthFaults, ElementwiseBuiltinsOfAStoredInputReserveNoCopy) {
  const char* setup = "x = reshape(1:1200, 3, 400) / 7; y = 1:5; z = zeros(3, 400);";
  const char* check = "fprintf('%.17g %.17g %.17g %d\\n', sum(x(:)), sum(y(:)), sum(z(:)), exist('n'))";
  const char* statements[] = {"y = exp(x);", "y = log(x);", "y = sqrt(x);", "y = sin(x);", "z = cos(x);",
                              "z = abs(x);"};
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const BothPaths both = RunOnBothPaths(setup, statement, check);
    EXPECT_EQ(both.results[1], both.results[0]) << "the same values either way";
    EXPECT_LT(both.failures[1], both.failures[0]) << "no copy of the input to reserve";
  }
}

}  // namespace
