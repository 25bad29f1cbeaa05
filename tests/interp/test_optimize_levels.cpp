// Optimised code gives what unoptimised code gives: programs run at levels 0 to 4, with and without line
// markers, and the fast-forward of empty range loops on its own.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compiler/zia_entry.h"
#include "engine/zia_interp.h"
#include "engine/zia_loops.h"
#include "engine/zia_value.h"
#include "interp/full_engine.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// One fresh engine per run, so that no variable leaks from one program into the next.
std::string RunAt(int64_t level, bool debug, const std::string& text) {
  const ZIAFreshRun run(level, debug, text);
  return run.host.out + run.host.err + (run.code ? "[" + std::to_string(run.code) + "]" : "");
}

struct Levels : ZIAFullEngine {};

TEST_F(Levels, EmptyRangeLoopsEndWithTheValueTheFullLoopLeaves) {
  const struct Row {
    const char* program;
    const char* out;
  } rows[] = {
      {"i = 7; for i = 5:1\nend\ndisp(i)", "         7\n"},  // empty: i keeps its value
      {"i = 4; for i = 1:NaN\nend\ndisp(i)", "         4\n"},
      {"i = 1; for i = -5:-1:-2\nend\ndisp(i)", "         1\n"},
      {"for i = 1:0:0\nend\ndisp(9)", "         9\n"},  // zero step, empty
      {"for i = 1:10\nend\ndisp(i)", "        10\n"},
      {"for i = 10:-3:0\nend\ndisp(i)", "         1\n"},
      {"for i = 3:-1:1\nend\ndisp(i)", "         1\n"},
      {"for i = 1:2:10.5\nend\ndisp(i)", "         9\n"},
      {"for i = 2.5:4\nend\ndisp(i)", "       3.5\n"},  // not integral: the loop runs as written
      {"for i = -3:0\nend\ndisp(1/i)", "       inf\n"},  // the last value is +0
      {"for i = 0:0.1:1\nend\ndisp(i - 1)", " -1.1102e-16\n"},  // ten rounded additions, not 10 * 0.1
      {"for i = 4503599627370490:4503599627370500\nend\ndisp(i - 4503599627370490)", "        10\n"},
      {"n = 0; for i = 1:4\n n = n + i;\nend\ndisp(n)", "        10\n"},
      {"for i = 1:3\nend\nfor j = i:5\nend\ndisp(i * 10 + j)", "        35\n"},
  };
  const struct Setting {
    int64_t level;
    bool debug;
  } settings[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false},
                  {0, true},  {2, true},  {3, true},  {4, true}};
  for (const Row& r : rows)
    for (const Setting& s : settings)
      EXPECT_EQ(RunAt(s.level, s.debug, r.program), r.out) << r.program << " at level " << s.level
                                                           << (s.debug ? " with markers" : "");
}

TEST_F(Levels, FoldedConstantsAndCollapsedJumpsGiveTheSameOutput) {
  const char* programs[] = {
      "x = -1\ny = -(-3)\nz = -0;\ndisp(1/z)",
      "a = 2*i\nb = sqrt(-1)\nc = -2*i\nd = -(2i)\ndisp(1/real(d))",
      "disp(sin(0.5) - 0.479425538604203)",
      "v = int8(200)\nw = uint8(-3)",
      "s = 0; k = 0;\nwhile k < 5\n k = k + 1;\n if k == 2, continue, end\n if k == 4\n  s = s + 100;\n else\n  s = s "
      "+ k;\n end\nend\ndisp(s)",
      "t = 3;\nswitch t\n case 1\n  disp('one')\n case {2, 3}\n  if t == 3\n   disp('three')\n  end\n otherwise\n  "
      "disp('other')\nend",
      "q = 1 ? -1 : 2\nr = 0 || -0\np = -(1 ? 2 : 3)",
  };
  for (const char* p : programs) {
    const std::string reference = RunAt(0, false, p);
    for (int64_t level = 1; level <= 4; ++level) {
      EXPECT_EQ(RunAt(level, false, p), reference) << p << " at level " << level;
      EXPECT_EQ(RunAt(level, true, p), RunAt(0, true, p)) << p << " at level " << level << " with markers";
    }
  }
}

// --- The rangeLast instruction -------------------------------------------------------------------------------

TEST_F(Levels, RangeToLastPassMovesOnlyExactIntegerRows) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
  const double big = 4503599627370496.0;  // 2^52
  const struct Row {
    Doubles row;
    double start;  // the start afterwards
  } rows[] = {
      {{1, 10}, 10},          {{1, 10.9}, 10},      {{1, 2, 10.5}, 9},      {{10, -3, 0}, 1},
      {{-3, 0}, 0},           {{0, 0}, 0},          {{5, 1}, 5},            {{1, -1, 5}, 1},
      {{2.5, 4}, 2.5},        {{0, 0.1, 1}, 0},     {{1, 0, 5}, 1},         {{1, nan}, 1},
      {{nan, 3}, nan},        {{1, inf}, 1},        {{1, 2, big + 4}, 1},   {{-big, big}, big},
      {{-big - 2, 2, 0}, -big - 2},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(Mat(1, int64_t(r.row.size()), r.row)(ctx), 0);
    const int64_t desc = ctx->descUsed, data = ctx->dataUsed;
    ZIARangeToLastPass(ctx);
    EXPECT_EQ(ctx->descUsed, desc);
    EXPECT_EQ(ctx->dataUsed, data);
    const double start = ZIALoadDouble(ZIAPayloadAt(ctx, 0));
    if (std::isnan(r.start)) EXPECT_TRUE(std::isnan(start));
    else EXPECT_EQ(start, r.start) << r.row[0] << " .. " << r.row.back();
    for (size_t k = 1; k < r.row.size(); ++k) {
      const double other = ZIALoadDouble(ZIAPayloadAt(ctx, 0) + k);
      if (std::isnan(r.row[k])) EXPECT_TRUE(std::isnan(other));
      else EXPECT_EQ(other, r.row[k]) << "only the start moves";
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  // Rows of other classes stay; so does an empty stack.
  ASSERT_EQ(Single({1, 2}, {1, 5})(ctx), 0);
  const std::vector<int64_t> before(ZIAPayloadAt(ctx, 0), ZIAPayloadAt(ctx, 0) + ZIAObjPayloadWords(ZIADescAt(ctx, 0)));
  ZIARangeToLastPass(ctx);
  EXPECT_EQ(std::vector<int64_t>(ZIAPayloadAt(ctx, 0), ZIAPayloadAt(ctx, 0) + before.size()), before);
}

}  // namespace
