// Sorts and set operations of stored collections of strings read where they lie: every form gives what the
// copying path gives, whatever the target (the input itself, a shared block, another size, a global), and an
// injected failure anywhere leaves the workspace whole.
#include <gtest/gtest.h>

#include <string>

#include "builtins/zia_string_sets.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_restore_check.h"
#include "interp/full_engine.h"

namespace {

// Prints each value: a cell as the code units of its strings, an array as its numbers; then the size.
constexpr const char* kShow =
    "function show(varargin)\n"
    "  for k = 1:nargin\n"
    "    x = varargin{k};\n"
    "    if iscell(x)\n"
    "      for m = 1:numel(x), fprintf('%s;', sprintf('%d,', double(x{m}))); end\n"
    "    else\n"
    "      fprintf('%s', sprintf('%g ', x));\n"
    "    end\n"
    "    fprintf('<%s> %s\\n', class(x), sprintf('%d ', size(x)));\n"
    "  end\n"
    "function r = sorted(a)\n"
    "  r = sort(a);\n";

// Words with repeats, prefixes, an empty string, a NUL inside, units above 255; b shares some of them.
constexpr const char* kSetup =
    "w = {'pear', 'apple', '', 'fig', 'apple', char([196 112 102 101 108]), 'pearl', 'pea', 'fig', 'zz', "
    "char([97 0]), 'a', char(955), 'kiwi', 'lime', 'lemon', 'pear', 'date', 'plum', 'apple'};"
    "a = [w, w(end:-1:1), {'x1', 'x2'}]; b = [w(1:3:end), {'melon', 'a', 'zz', 'q'}, w(2:2:end)];";

struct Form {
  const char* statement;
  const char* shown;
  bool inPlace;  // read where the values lie
};
const Form kForms[] = {
    {"v = sort(a);", "show(v)", true},
    {"[v, i] = sort(a);", "show(v, i)", true},
    {"v = sort(a, 'descend');", "show(v)", true},
    {"[v, i] = sort(a, 'descend');", "show(v, i)", true},
    {"[v, i] = sort(a, 'ascend');", "show(v, i)", true},
    {"v = sort(a, '');", "show(v)", true},
    {"[u, i, j] = unique(a);", "show(u, i, j)", true},
    {"u = unique(a);", "show(u)", true},
    {"[u, i] = unique(b);", "show(u, i)", true},
    {"[tf, loc] = ismember(a, b);", "show(tf, loc)", true},
    {"tf = ismember(b, a);", "show(tf)", true},
    {"m = reshape(a, 6, 7); [tf, loc] = ismember(m, b);", "show(tf, loc)", true},
    {"[d, ia] = setdiff(a, b);", "show(d, ia)", true},
    {"d = setdiff(b, a);", "show(d)", true},
    {"[c, ia, ib] = intersect(a, b);", "show(c, ia, ib)", true},
    {"[u, ia, ib] = union(a, b);", "show(u, ia, ib)", true},
    {"u = union(b, a);", "show(u)", true},
    {"e = {}; [u, ia, ib] = union(a, e);", "show(u, ia, ib)", true},
    {"a = sort(a);", "show(a)", true},
    {"b = setdiff(a, b);", "show(a, b)", true},
    {"v = a; v = sort(a);", "show(v, a)", true},
    {"v = zeros(1, 5000); v = sort(a, 'descend');", "show(v)", true},
    {"v = sort(a); v = sort(a); v = unique(a);", "show(v)", true},
    {"v = sort(a); [u, i, j] = unique(v); [tf, loc] = ismember(b, v);", "show(u, i, j, tf, loc)", true},
    {"global g; g = sort(a);", "show(g)", true},
    {"n = numel(sort(a));", "show(n)", true},
    {"r = sorted(a);", "show(r)", true},
    {"l = a(:)'; v = sort(l);", "show(v)", true},
    {"s = struct('f', a); v = sort(s);", "", false},
    {"v = sort(a, 'up');", "", false},
    {"c = [a, {1}]; v = sort(c);", "", false},
    {"c = [a, {1}]; v = unique(c);", "", false},
    {"tf = ismember(a, 'pear');", "", false},
};

// Runs the setup and one form, then shows what it made: the output, the last code and the error text.
struct Outcome {
  std::string out, err;
  int code;
  int64_t inPlace;
};
Outcome RunForm(const Form& f, bool fastCallsOff, int64_t level) {
  ZIAFastCallsOff = fastCallsOff;
  const int64_t before = ZIAStringsReadInPlace;
  ZIAFreshRun run(level, false, kShow);
  if (run.code == ZIA_OK) run.Command(std::string(kSetup) + f.statement + f.shown);
  ZIAFastCallsOff = false;
  EXPECT_TRUE(ZIARestoredStateHolds(run.ctx, run.ctx->varSize)) << f.statement;
  return {run.host.out, run.host.err, run.code, ZIAStringsReadInPlace - before};
}

TEST(StringsOnStored, EveryFormGivesWhatTheCopyingPathGives) {
  ZIAInstallLibraries();
  for (const Form& f : kForms) {
    for (const int64_t level : {0, 4}) {
      SCOPED_TRACE(std::string(f.statement) + " at level " + std::to_string(level));
      const Outcome copying = RunForm(f, true, level);
      const Outcome inPlace = RunForm(f, false, level);
      EXPECT_EQ(copying.inPlace, 0);
      EXPECT_EQ(inPlace.inPlace > 0, f.inPlace);
      EXPECT_EQ(inPlace.code, copying.code);
      EXPECT_EQ(inPlace.out, copying.out);
      EXPECT_EQ(inPlace.err, copying.err);
      if (f.shown[0]) EXPECT_EQ(copying.code, ZIA_OK) << copying.err;
      else EXPECT_NE(copying.code, ZIA_OK);
    }
  }
}

// The Nth reservation or allocation of the forms failing, for N = 1, 2, ... until they run: each failure is a
// memory error that leaves the state sound and a, b and the targets' old values whole, and the same forms then
// run as they do without failures.
TEST(StringsOnStored, EveryInjectedFailureLeavesTheWorkspaceWhole) {
  ZIAInstallLibraries();
  const std::string setup = std::string(kSetup) + "v = zeros(1, 3); u = 7; d = a;";
  const std::string program =
      "v = sort(a); [u, ia, ib] = union(a, b); [tf, loc] = ismember(a, b); d = setdiff(d, b); a = sort(a, 'descend');";
  const std::string check = "show(numel(a), a{1}, numel(b), v, u, d)";
  const std::string counts = "show(numel(a), numel(b))";
  auto outputOf = [](const std::string& text) {
    ZIAFreshRun run(2, false, kShow);
    run.Command(text);
    EXPECT_EQ(run.code, ZIA_OK) << run.host.err;
    return run.host.out;
  };
  const std::string expected = outputOf(setup + program + check), expectedCounts = outputOf(setup + counts);
  const int64_t failures = ZIAEveryInjectedFailure(kShow, setup, program, 400, [&](ZIAFreshRun& run) {
    ZIA_CleanStack(run.ctx, 0);
    run.host.out.clear();
    run.Command(counts);
    ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
    EXPECT_EQ(run.host.out, expectedCounts);
    run.host.out.clear();
    run.Command(setup + program + check);
    ASSERT_EQ(run.code, ZIA_OK) << run.host.err;
    EXPECT_EQ(run.host.out, expected);
  });
  EXPECT_GT(failures, 10);
}

}  // namespace
