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
      {"for i = 0:0.1:1\nend\ndisp(i - 1)", "         0\n"},  // the last element is the stop it reaches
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

TEST_F(Levels, RangeToLastPassLeavesTheLoopOnlyItsLastElement) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
  const double big = 4503599627370496.0;  // 2^52
  // The passes the loop still makes afterwards: the range's last element alone, or the whole loop where it
  // cannot be counted. Values as 1:10 and friends write them; 0:0.1:1 ends at its stop, 0:0.7:2.1 at 3*0.7 just below it.
  const struct Row {
    Doubles row;
    Doubles passes;  // the first two passes left
    int code;        // of the first pass
  } rows[] = {
      {{1, 10}, {10}, 0},          {{1, 10.9}, {10}, 0},       {{1, 2, 10.5}, {9}, 0},  {{10, -3, 0}, {1}, 0},
      {{-3, 0}, {0}, 0},           {{0, 0}, {0}, 0},           {{5, 1}, {}, 0},         {{1, -1, 5}, {}, 0},
      {{2.5, 4}, {3.5}, 0},        {{0, 0.1, 1}, {1}, 0},      {{0, 0.7, 2.1}, {3 * 0.7}, 0}, {{1, nan}, {}, 0},
      {{nan, 3}, {}, 0},           {{1, inf}, {1, 2}, 0},      {{-big, big}, {big}, 0}, {{1, 0, 5}, {}, ZIA_ERR_OBJ_TOO_LARGE},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(Mat(1, int64_t(r.row.size()), r.row)(ctx), 0);
    const int64_t desc = ctx->descUsed, data = ctx->dataUsed;
    const std::vector<int64_t> values(ZIAPayloadAt(ctx, 0), ZIAPayloadAt(ctx, 0) + r.row.size());
    ZIARangeToLastPass(ctx);
    EXPECT_EQ(ctx->descUsed, desc);
    EXPECT_EQ(ctx->dataUsed, data);
    EXPECT_EQ(std::vector<int64_t>(ZIAPayloadAt(ctx, 0), ZIAPayloadAt(ctx, 0) + r.row.size()), values)
        << "the row's values stay";
    Doubles passes;
    int code = 0;
    while (passes.size() < 2 && (code = MS_getcount(ctx)) == 0) {
      passes.push_back(ZIALoadDouble(ZIAPayloadAt(ctx, 0)));
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    EXPECT_EQ(passes, r.passes) << r.row[0] << " .. " << r.row.back();
    if (passes.size() < 2) {
      EXPECT_EQ(code, r.code == 0 ? int(ZIA_ERR_INDEX_RANGE) : r.code);
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  // Rows of other classes stay; so does an empty stack.
  ASSERT_EQ(Single({1, 2}, {1, 5})(ctx), 0);
  const std::vector<int64_t> before(ZIAPayloadAt(ctx, 0), ZIAPayloadAt(ctx, 0) + ZIAObjPayloadWords(ZIADescAt(ctx, 0)));
  const int64_t flags = ZIADescAt(ctx, 0)[0];
  ZIARangeToLastPass(ctx);
  EXPECT_EQ(std::vector<int64_t>(ZIAPayloadAt(ctx, 0), ZIAPayloadAt(ctx, 0) + before.size()), before);
  EXPECT_EQ(ZIADescAt(ctx, 0)[0], flags);
}

}  // namespace
