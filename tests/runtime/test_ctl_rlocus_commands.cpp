// rlocus and erlocus in a document's draw handler: the model and locus elements, the results with an output,
// the element of the extended root locus, the refusals of both commands, and the gain-ratio drag.
#include <cmath>

#include "runtime/command_fixture.h"
#include "runtime/mouse_fixture.h"
#include "runtime/tv_mouse_drag.h"

namespace {

struct RLocusCommandTest : CommandTest {};

// Too little room: 10001 with nothing appended, so that the handler can run again in a grown block.
TEST_F(RLocusCommandTest, RoomRefusedWholly) {
  struct Case {
    const char* text;
    int64_t tooLittle, enough;
  };
  // From an empty list: the subplot start (5), then for erlocus the element and the roots (2 (2 + 3) + 7), for
  // rlocus the model element (10) and the root scratch after it (4 * 2 + 12).
  const Case cases[] = {{"erlocus([1 2 1], eye(2))", 21, 22}, {"rlocus(1, [1 2 1])", 34, 35}};
  for (const Case& c : cases) {
    Reopen();
    const int64_t before = Length();
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(c.text, c.tooLittle, &code));
    EXPECT_EQ(code, 10001) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(c.text, c.enough, &code));
    EXPECT_EQ(code, 0) << c.text;
    EXPECT_GT(Length(), before) << c.text;
  }
}

TEST_F(RLocusCommandTest, ModelAndLocusElements) {
  ASSERT_EQ(Run("rlocus([1 3], [1 3 2], 'r', 4)"), 0);
  const std::vector<CommandElement> e = Elements();
  ASSERT_EQ(e.size(), 2u);
  // The model element: dn, dd, num, den.
  EXPECT_EQ(e[0].kind, TV_EL_TF_RATIO);
  EXPECT_EQ(e[0].id, 4);
  EXPECT_EQ(e[0].nb, 1);
  EXPECT_EQ(e[0].p, (std::vector<double>{1, 2, 1, 3, 1, 3, 2}));
  // The locus: two branches from the poles, the list ended by -1.
  EXPECT_EQ(e[1].kind, TV_EL_POLYGON_LIST);
  EXPECT_EQ(e[1].id, 4);
  const std::vector<double> list = e[1].After(TV_SHORT_STYLE_DOUBLES);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back(), -1);
  int branches = 0;
  for (size_t at = 0; list[at] >= 0; at += 1 + 2 * size_t(list[at])) ++branches;
  EXPECT_EQ(branches, 2);
  // The poles and the zero set the limits.
  EXPECT_LE(Scale()->lower[0], -3);
  EXPECT_GE(Scale()->upper[0], -1);
  EXPECT_EQ(Flags() & 1, 1);
}

// No root: the locus element holds the end mark alone.
TEST_F(RLocusCommandTest, NoRoot) {
  ASSERT_EQ(Run("rlocus(1, 1)"), 0);
  const std::vector<CommandElement> e = Elements();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].kind, TV_EL_POLYGON_LIST);
  EXPECT_EQ(e[1].After(TV_SHORT_STYLE_DOUBLES), (std::vector<double>{-1}));
}

TEST_F(RLocusCommandTest, Results) {
  // One branch from -1 to the left edge of the default region; the opposite sign runs to the right.
  EXPECT_EQ(Run("b = rlocus(1, [1 1]); assert(iscell(b) || islist(b)); assert(isequal(b{1}, [-1 -2]))"), 0);
  EXPECT_EQ(Run("b = rlocus(-1, [1 1]); assert(isequal(b{1}, [-1 2]))"), 0);
  EXPECT_NE(Run("b = rlocus(-1, [1 1]); assert(isequal(b{1}, [-1 -2]))"), 0);
  // No root: an empty list. A pole per branch otherwise, each a row of points.
  EXPECT_EQ(Run("b = rlocus(1, 1); assert(numel(b) == 0)"), 0);
  EXPECT_EQ(Run("b = rlocus(1, [1 3 3 1]); assert(numel(b) == 3); assert(size(b{2}, 1) == 1)"), 0);
  // Several rows with an output: 21.
  EXPECT_EQ(Run("b = rlocus([1; 2], [1 1; 1 2])"), 21);
  // State-space models are refused.
  EXPECT_EQ(Run("rlocus(-1, 1, 1, 0)"), 108);
}

TEST_F(RLocusCommandTest, ExtendedRootLocusElement) {
  ASSERT_EQ(Run("erlocus([1 3 2], eye(2), [0.5 1], [1 0 0; 0 1 0])"), 0);
  const std::vector<CommandElement> e = Elements();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, TV_EL_ERLOCUS);
  EXPECT_EQ(e[0].id, -1);
  EXPECT_EQ(e[0].nb, 1);
  ASSERT_EQ(e[0].p.size(), 12u);
  EXPECT_EQ(std::vector<double>(e[0].p.begin(), e[0].p.begin() + 11),
            (std::vector<double>{2, 1, 3, 2, 1, 0, 0, 1, 2, 0.25, 1}));
  EXPECT_LE(Scale()->lower[0], -2);
  EXPECT_GE(Scale()->upper[0], -1);
  EXPECT_EQ(Flags() & 1, 1);
}

TEST_F(RLocusCommandTest, ExtendedRootLocusRefusals) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"erlocus(1, [])", 0},
      {"erlocus([1 2], [])", 20},
      {"erlocus([1 2 3], [1 0; 0 1; 1 1])", 20},
      {"erlocus([1 2; 3 4], 1)", 24},
      {"erlocus([1 2 1], eye(2), [1 2])", 124},
  };
  for (const Case& c : cases) {
    Reopen();
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_TRUE(Elements().empty()) << c.text;
  }
}

}  // namespace


namespace {

// A marker sharing its id with the locus: dragging it from -1 + j to -1 + 2j on the locus of 1 / (s + 1)^2
// gives _q = 4, the factor by which the gain K = -(s + 1)^2 grows.
const char* kGainDoc =
    "variable k\n"
    "init k = 0\n"
    "figure \"F\"\n"
    "draw drawl()\n"
    "mousedrag 2 k = _q\n"
    "functions {@\n"
    "function drawl\n"
    "  scale([-3 1 -3 3]);\n"
    "  rlocus(1, [1 2 1], id=2);\n"
    "  plot(-1, 1, Marker='o', id=2);\n"
    "end\n"
    "@}\n";

struct RLocusMouseTest : TVMouseTest {};

TEST_F(RLocusMouseTest, DragGivesTheGainRatio) {
  ASSERT_NO_FATAL_FAILURE(Load(kGainDoc));
  double px = 0, py = 0, qx = 0, qy = 0;
  d->Pixel(-1, 1, &px, &py);
  d->Pixel(-1, 2, &qx, &qy);
  ASSERT_EQ(d->Down(px, py), 0) << b.host.err;
  ASSERT_EQ(d->ClickState().id, 2);
  d->Advance(0.1);
  ASSERT_EQ(TV_MouseDrag(&b.tv, id, false, qx, qy), 0) << b.host.err;
  EXPECT_NEAR(d->Var("k"), 4, 1e-6);
  EXPECT_EQ(d->Up(), 0);
}

}  // namespace
