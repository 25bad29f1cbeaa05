// The curve and shape commands run as a draw handler would run them: an instance's list open on subplot 0,
// commands given as language text, the appended elements read back through the element walk.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "figures/tv_curve_commands.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"

namespace {

using Element = CommandElement;

// No members of its own: the name gives these tests a suite apart, while the open list, Run,
// Elements, Length and Flags come from CommandTest. Run appends, so within one test the elements
// of earlier commands stay in front of those of later ones.
struct GfxTest : CommandTest {};

using V = std::vector<double>;

// Compares with an absolute tolerance, so expected values are best kept near 1 in size. The size
// check is fatal only to this helper: it keeps the loop from reading past the shorter vector, but
// the calling test goes on.
void ExpectNear(const V& got, const V& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << "at " << k;
}

// Curve elements: the points after the long style block (m, x[m], y[m]).
V Points(const Element& e) { return e.After(TV_LONG_STYLE_DOUBLES); }

// Rows of y are curves and columns are points, so a 3x1 column makes three curves of one point.
// Without x the points are numbered from 1, hence x = 1 in each; without an id the element carries
// -1, and nb counts the curves of the command from 1.
TEST_F(GfxTest, PlotColumnGivesOnePointCurves) {
  ASSERT_EQ(Run("plot([4; 5; 6])"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 3u);
  for (int64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(els[k].kind, TV_EL_POLYLINE);
    EXPECT_EQ(els[k].id, -1);
    EXPECT_EQ(els[k].nb, k + 1);
    ExpectNear(Points(els[k]), {1, 1, 4.0 + double(k)});
  }
  EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW);
}

TEST_F(GfxTest, PlotRowsAndSharedX) {
  // x one row shared by two curves; y's single column repeats along the points.
  ASSERT_EQ(Run("plot([1 2 3], [7 8 9; 1 2 3])"), 0);
  // Both curves carry their own copy of the shared x row, since an element stores its points in
  // full.
  auto els = Elements();
  ASSERT_EQ(els.size(), 2u);
  ExpectNear(Points(els[0]), {3, 1, 2, 3, 7, 8, 9});
  ExpectNear(Points(els[1]), {3, 1, 2, 3, 1, 2, 3});
  ASSERT_EQ(Run("plot([1 2; 3 4], [5; 6])"), 0);
  els = Elements();
  ASSERT_EQ(els.size(), 4u);
  // Elements 0 and 1 belong to the first command, so index 3 is the second curve of the second: x
  // is the row 3 4, and its single y value 6 is written twice.
  ExpectNear(Points(els[3]), {2, 3, 4, 6, 6});
}

// A bare number counts as an id only after a style; straight after the data it is a type error,
// and the named form works with or without a style. In the failing rows of the table the id column
// is not looked at.
TEST_F(GfxTest, PlotIds) {
  struct Case {
    const char* text;
    int code;
    int64_t id;
  };
  const Case cases[] = {
      {"plot([1 2], [3 4], 'r', 5)", 0, 5},
      {"plot([1 2], [3 4], id=5)", 0, 5},
      {"plot([1 2], [3 4], 'r', id=6)", 0, 6},
      {"plot([1 2], [3 4])", 0, -1},
      {"plot([1 2], [3 4], 5)", ZIA_ERR_WRONG_TYPE, 0},
      {"plot([1 2], [3 4], 'r', 5, 6)", ZIA_ERR_WRONG_TYPE, 0},
      {"plot([1 2], [3 4], 'r', 'x')", ZIA_ERR_WRONG_TYPE, 0},
      {"plot([1 2], [3 4], [5 6])", ZIA_ERR_WRONG_TYPE, 0},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, because the cases that succeed lengthen the list for those after
    // them.
    const int64_t before = Length();
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(Length(), before) << c.text;
      continue;
    }
    auto els = Elements();
    ASSERT_FALSE(els.empty());
    EXPECT_EQ(els.back().id, c.id) << c.text;
  }
}

TEST_F(GfxTest, PlotSizeErrors) {
  // The first pair disagrees in the number of curves (2 against 3), the second in the number of
  // points (3 against 4). Neither may open the list or ask for a redraw.
  EXPECT_EQ(Run("plot(ones(2, 4), ones(3, 4))"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Run("plot(ones(1, 3), ones(1, 4))"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Length(), 0);
  EXPECT_FALSE(Flags() & TV_UPDATE_REDRAW);
  // Empty data draws nothing but opens the list.
  EXPECT_EQ(Run("plot([])"), 0);
  EXPECT_TRUE(Elements().empty());
  // Opening the list takes 5 doubles, which the element walk does not report; the first element of
  // a list therefore starts at position 5.
  EXPECT_EQ(Length(), 5);
}

// Each value is held until the next x, so m points become 2m - 1: x = 1 2 4 turns into 1 2 2 4 4
// and y = 5 6 7 into 5 5 6 6 7.
TEST_F(GfxTest, StairsDoubleThePoints) {
  ASSERT_EQ(Run("plot([1 2 4], [5 6 7], Stairs=true)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  ExpectNear(Points(els[0]), {5, 1, 2, 2, 4, 4, 5, 5, 6, 6, 7});
  // One point stays one point.
  ASSERT_EQ(Run("plot(3, 4, Stairs=true)"), 0);
  ExpectNear(Points(Elements().back()), {1, 3, 4});
}

// The data alone would give y limits of 5 to 6; the stems start at 0, so the lower limit has to
// come down to it.
TEST_F(GfxTest, StemsWidenToTheOrigin) {
  ASSERT_EQ(Run("plot([1 2], [5 6], Stems=true)"), 0);
  double x0, x1, y0, y1, z0, z1;
  TVXYZBounds(Scale(), &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 6);
}

// The single row of angles serves all three rows of radii. Points are stored as x and y, not as
// angle and radius: radius r at 0, pi/2 and pi gives x = r, 0, -r and y = 0, r, 0. The cosine of
// pi/2 is not exactly zero in floating point, which the tolerance of ExpectNear absorbs.
TEST_F(GfxTest, PolarOneThetaRowThreeCurves) {
  ASSERT_EQ(Run("polar([0, pi/2, pi], [1 1 1; 2 2 2; 3 3 3], 'r', 4)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 3u);
  for (int64_t k = 0; k < 3; ++k) {
    const double r = double(k + 1);
    EXPECT_EQ(els[k].id, 4);
    EXPECT_EQ(els[k].nb, k + 1);
    ExpectNear(Points(els[k]), {3, r, 0, -r, 0, r, 0});
  }
  EXPECT_EQ(Scale()->polar, 1);
  int64_t kind = 0;
  TVGetScaleKind(Scale(), &kind);
  EXPECT_TRUE(kind & 0x40);
  EXPECT_EQ(Run("polar([0 1], [1 2 3])"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Run("polar(quaternion(1, 2, 3, 4), [1 2])"), ZIA_ERR_WRONG_ARG_TYPE);
}

// Columns are layers and rows are points, the other way round from plot. Each layer is stored as
// the running sum of the columns up to its own, and the last column goes first, so the tallest
// outline precedes the lower ones: row 1 2 3 gives 6 in the first element, 3 in the second and 1
// in the third.
TEST_F(GfxTest, AreaStacksLayersLastFirst) {
  ASSERT_EQ(Run("area([1 2 3; 4 5 6; 7 8 9; 1 1 1; 2 2 2])"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 3u);
  const V sums[3] = {{1, 4, 7, 1, 2}, {3, 9, 15, 2, 4}, {6, 15, 24, 3, 6}};
  for (int64_t k = 0; k < 3; ++k) {
    const int64_t column = 2 - k;  // columns 3, 2, 1
    EXPECT_EQ(els[k].kind, TV_EL_AREA);
    EXPECT_EQ(els[k].nb, column + 1);
    // The outline has 7 points: the 5 data points from left to right, then two corners on the base
    // at x = 5 and x = 1 that lead back to the start.
    V want = {7, 1, 2, 3, 4, 5, 5, 1};
    want.insert(want.end(), sums[column].begin(), sums[column].end());
    want.push_back(0);
    want.push_back(0);
    ExpectNear(Points(els[k]), want);
  }
}

TEST_F(GfxTest, AreaBaseAndColours) {
  // The base moves only the closing corners and is not added to the sums: the first row 4 5 gives
  // 9 for the upper layer, not 11.
  ASSERT_EQ(Run("area([1; 2; 3], [4 5; 6 7; 8 9], 2)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 2u);
  // x has one column: the layers stack; the outline closes at the base 2.
  ExpectNear(Points(els[0]), {5, 1, 2, 3, 3, 1, 9, 13, 17, 2, 2});
  ExpectNear(Points(els[1]), {5, 1, 2, 3, 3, 1, 4, 6, 8, 2, 2});
  TVStyle_struct s;
  // Position 5 is the first element after the opening of the list, which is the layer of column 2.
  // Its fill is entry 1 of the colour list, so colours follow the column and not the order of
  // storage.
  TVGetStyleFromPlotData(List(), 5, false, nullptr, &s);
  EXPECT_TRUE(s.flags & TV_STYLE_FILL);
  EXPECT_EQ(s.fillColor, colorList[1]);
  EXPECT_EQ(Run("area('r')"), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(Run("area(1, 2, 3, 4)"), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(Run("area(ones(3, 2), ones(4, 2))"), ZIA_ERR_INCOMP_SIZE);
}

// A line is kept as a, b, c with a x + b y = c. A second argument with one value per line is c; a
// row of two is a point, and the first argument is then a direction (dx, dy), turned into a = dy,
// b = -dx. Direction (1, 1) through (0, 2) gives 1, -1 and c = 1 * 0 - 1 * 2 = -2.
TEST_F(GfxTest, LineForms) {
  struct Case {
    const char* text;
    V stored;  // a, b, c of every element in order
  };
  const Case cases[] = {
      {"line([1, 0], 2)", {1, 0, 2}},                      // x = 2
      {"line([0, 1], [3, 4])", {1, 0, 3}},                 // direction (0, 1) through (3, 4): x = 3
      {"line([1, 1], [0, 2])", {1, -1, -2}},               // y = x + 2
      {"line([1 0; 0 1], [2; 3])", {1, 0, 2, 0, 1, 3}},    // two lines
      {"line([1 2], [5; 6])", {1, 2, 5, 1, 2, 6}},         // one direction, two values
      {"line([0 0], 1)", {0, 0, 1}},                       // stored, limits untouched
  };
  for (const Case& c : cases) {
    // The cases share one list, so only the elements from this index on belong to the current
    // command; nb starts again at 1 with each command, which is why the loop subtracts it.
    const size_t before = Elements().size();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    auto els = Elements();
    V got;
    for (size_t k = before; k < els.size(); ++k) {
      EXPECT_EQ(els[k].kind, TV_EL_LINE);
      EXPECT_EQ(els[k].nb, int64_t(k - before + 1));
      V abc = els[k].After(TV_SHORT_STYLE_DOUBLES);
      got.insert(got.end(), abc.begin(), abc.end());
    }
    ExpectNear(got, c.stored);
  }
  EXPECT_EQ(Run("line([1 2 3], 1)"), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Run("line([1 2], [1 2 3])"), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Run("line([1 2; 3 4; 5 6], [1; 2])"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Run("line([1 2], 3, 'r', 9)"), 0);
  EXPECT_EQ(Elements().back().id, 9);
}

TEST_F(GfxTest, LineLimitsFromTheFirstRow) {
  ASSERT_EQ(Run("line([2 1], 4)"), 0);  // |a| >= |b|: w = 2, points (0, 1) and (2, -1)
  double x0, x1, y0, y1, z0, z1;
  TVXYZBounds(Scale(), &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(y0, -1);
  EXPECT_EQ(y1, 1);
}

// line3's worker run on the list directly, on matrices pushed as they are.
TEST_F(GfxTest, Line3Planes) {
  // The worker gets the list, its capacity and a pointer to the live write position, so that
  // Length() and Elements() see what it appends without a command having run.
  ZIAContext* e = b.engine();
  TVCommandTarget t = {Scale(), const_cast<double*>(List()), b.tv->plotTarget.plotCapacity,
                       &b.tv->plotTarget.plotLength, nullptr};
  // v and c pushed as plain matrices.
  auto push = [&](int64_t rows, int64_t cols, V values) {
    double *re, *im;
    ASSERT_EQ(ZIA_PushMatrix(e, rows, cols, &re, &im), 0);
    // Values are given row by row: 1 0 0 0 1 0 as 2x3 is the rows (1, 0, 0) and (0, 1, 0), as the
    // planes stored below confirm.
    for (size_t k = 0; k < values.size(); ++k) re[k] = values[k];
  };
  push(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  push(3, 1, {1, 2, 3});
  // A line in space is the meeting of two planes, so three rows are refused. The test then takes
  // the two matrices away itself before it pushes the next pair.
  EXPECT_EQ(TVXF_Line(e, 2, &t, true), ZIA_ERR_BAD_SIZE);
  ZIA_RemoveObjects(e, 0, 2);
  EXPECT_EQ(Length(), 0);
  push(2, 3, {1, 0, 0, 0, 1, 0});
  push(2, 1, {1, 2});
  ASSERT_EQ(TVXF_Line(e, 2, &t, true), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_LINE3);
  // Each plane is stored as its normal followed by its constant: 1 0 0 1 is x = 1 and 0 1 0 2 is y
  // = 2.
  ExpectNear(els[0].After(TV_SHORT_STYLE_DOUBLES), {1, 0, 0, 1, 0, 1, 0, 2});
  // Point form: direction mostly along z through (1, 2, 3).
  push(1, 3, {0, 1, 2});
  push(1, 3, {1, 2, 3});
  ASSERT_EQ(TVXF_Line(e, 2, &t, true), 0);
  els = Elements();
  ASSERT_EQ(els.size(), 2u);
  // The direction (0, 1, 2) becomes two planes containing it: 2y - z = 1 and -2x = -2. The point
  // (1, 2, 3) satisfies both, as 2 * 2 - 3 = 1 and -2 * 1 = -2.
  ExpectNear(els[1].After(TV_SHORT_STYLE_DOUBLES), {0, 2, -1, 2 * 2 - 3 * 1, -2, 0, 0, 3 * 0 - 1 * 2});
}

TEST_F(GfxTest, Circles) {
  ASSERT_EQ(Run("circle(0, 0, [1, 2, 3])"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_CIRCLES);
  EXPECT_EQ(els[0].nb, -1);
  // Without a style the three circles share one element with nb = -1: the count 3, then all x, all
  // y and all radii. The scalar centre is repeated for each radius.
  ExpectNear(els[0].After(TV_SHORT_STYLE_DOUBLES), {3, 0, 0, 0, 0, 0, 0, 1, 2, 3});
  ASSERT_EQ(Run("circle([1 2 3], 0, [1, 2, 3], 'r,b', 8)"), 0);
  els = Elements();
  ASSERT_EQ(els.size(), 4u);
  // With a style list and an id each circle gets an element of its own, with a count of 1 and nb
  // from 1.
  for (int64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(els[1 + k].nb, k + 1);
    EXPECT_EQ(els[1 + k].id, 8);
    ExpectNear(els[1 + k].After(TV_SHORT_STYLE_DOUBLES), {1, double(k + 1), 0, double(k + 1)});
  }
  double x0, x1, y0, y1, z0, z1;
  TVXYZBounds(Scale(), &x0, &x1, &y0, &y1, &z0, &z1);
  // The limits cover both commands: -3 comes from the circle of radius 3 about the origin, 6 from
  // the one of radius 3 about x = 3.
  EXPECT_EQ(x0, -3);
  EXPECT_EQ(x1, 6);
  EXPECT_EQ(Run("circle([1 2], [1 2 3], 1)"), ZIA_ERR_INCOMP_SIZE);
  const int64_t before = Length();
  EXPECT_EQ(Run("circle([], [], [])"), 0);
  EXPECT_EQ(Length(), before);
}

// Four limits are turned into the corners of a rectangle, (0, 0), (1, 0), (1, 1), (0, 1); three
// arguments are read as corner x, corner y and id. The id is required, and a region has no style
// block, so its points are compared from the start of the element's data.
TEST_F(GfxTest, ActiveRegion) {
  ASSERT_EQ(Run("activeregion(0, 1, 0, 1, 7)"), 0);
  ASSERT_EQ(Run("activeregion(0, 1, 0, 1, id=7)"), 0);
  ASSERT_EQ(Run("activeregion([0 1 1], [0 0 1], 3)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 3u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(els[k].kind, TV_EL_REGION);
    EXPECT_EQ(els[k].id, 7);
    EXPECT_EQ(els[k].nb, -1);
    ExpectNear(els[k].p, {4, 0, 1, 1, 0, 0, 0, 1, 1});
  }
  ExpectNear(els[2].p, {3, 0, 1, 1, 0, 0, 1});
  // Four numbers are neither form: taken as limits they leave no id.
  EXPECT_EQ(Run("activeregion(0, 1, 0, 7)"), ZIA_ERR_TOO_FEW_INPUTS);
  EXPECT_EQ(Run("activeregion(0, 1, 0, 1, 0, 7)"), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(Run("activeregion([0 1], [0 1 2], 7)"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Run("activeregion(0, 1, 0, 1, 7, Color='r')"), ZIA_ERR_UNKNOWN_NAMED_ARG);
}

TEST_F(GfxTest, QuiverArrows) {
  // One arrow, unscaled: spacing 1 on both axes, head factor 0.3.
  ASSERT_EQ(Run("quiver(1, 0, 0)"), 0);
  auto els = Elements();
  // Every arrow is two elements, the shaft and then the head.
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].id, -1);
  EXPECT_EQ(els[0].nb, -1);
  ExpectNear(Points(els[0]), {2, 1, 2, 1, 1});
  // The head reaches back 0.3 of the shaft from the tip, 2 - 0.3 = 1.7, and half of that to either
  // side, 1 + 0.15 and 1 - 0.15.
  ExpectNear(Points(els[1]), {3, 1.7, 2, 1.7, 1.15, 1, 0.85});
  double x0, x1, y0, y1, z0, z1;
  TVXYZBounds(Scale(), &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 2);
  // Scaled, with x and y: spacing 2 along x, 1 along y; longest arrow 5; factor 1 / 5 x 0.9.
  ASSERT_EQ(Run("quiver([0 2], [0; 1], [3 0; 0 0], [4 0; 0 1])"), 0);
  els = Elements();
  // Two elements from the first command and eight from the four arrows of the second; the arrows
  // of zero length are stored too.
  ASSERT_EQ(els.size(), 10u);
  // The arrow (3, 4) has length 5 and is multiplied by 0.9 / 5 = 0.18, which puts its tip at
  // (0.54, 0.72).
  ExpectNear(Points(els[2]), {2, 0, 0.54, 0, 0.72});
  EXPECT_EQ(Run("quiver([1 2], [1 2 3])"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Run("quiver([1 2 3], 1, [1 2], [1 2])"), ZIA_ERR_INCOMP_SIZE);
  EXPECT_EQ(Run("quiver(1, 0, id=3)"), ZIA_ERR_UNKNOWN_NAMED_ARG);
}

// A command that fails must do so before it changes anything: length, contents and update flags
// are all compared. The matrix of two curves is the telling case, since its first curve alone
// would fit in the room left.
TEST_F(GfxTest, CommonErrorsLeaveTheListAlone) {
  ASSERT_EQ(Run("plot(1:3)"), 0);
  const int64_t before = Length();
  const std::vector<double> image(List(), List() + before);
  b.tv->plotTarget.plotCapacity = before + 20;  // room for a 3-point curve (19) but not for two
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"plot(1:3, Foo=2)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"plot(quaternion(1, 2, 3, 4))", ZIA_ERR_WRONG_ARG_TYPE},
      {"circle(0, 0, quaternion(1, 2, 3, 4))", ZIA_ERR_WRONG_ARG_TYPE},
      {"plot([1 2 3; 4 5 6])", TV_ERR_PLOT_OVERFLOW},
      {"plot(1:100)", TV_ERR_PLOT_OVERFLOW},
      {"area((1:10)')", TV_ERR_PLOT_OVERFLOW},
      {"circle(1:10, 0, 1)", TV_ERR_PLOT_OVERFLOW},
      {"line(ones(3, 2), (1:3)')", TV_ERR_PLOT_OVERFLOW},
      {"quiver(1, 1)", TV_ERR_PLOT_OVERFLOW},
      {"activeregion(1:9, 1:9, 1)", TV_ERR_PLOT_OVERFLOW},
  };
  *TVUpdatePlotFlagsPtr(b.tv, id) = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
  }
  EXPECT_EQ(std::vector<double>(List(), List() + before), image);
  EXPECT_EQ(Flags(), 0);
  // The exact fit: a curve of 3 points needs 19 doubles.
  b.tv->plotTarget.plotCapacity = before + 19;
  EXPECT_EQ(Run("plot(1:3)"), 0);
  EXPECT_EQ(Length(), before + 19);
}

TEST_F(GfxTest, NoSubplotIsBadContext) {
  // Subplot -1 detaches the plot target while the instance itself stays, so the commands have
  // nowhere to draw and may not pick a place themselves.
  TVAttachSubplotToPlotInstance(b.tv, -1);
  EXPECT_EQ(Run("plot(1:3)"), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(Run("circle(0, 0, 1)"), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(Length(), 0);
}

// Code outside any instance: a figure is made through the host.
struct NewFigureTest : ::testing::Test {
  TVTestBlock b;
  static int answer;
  // Stands in for the host's window maker: it hands back the address of answer as the figure
  // handle and returns answer, so a test sets 1 to accept or 0 to refuse.
  static int Make(TV_struct*, int64_t, void** hostFigure, void*) {
    *hostFigure = &answer;
    return answer;
  }
  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    // The id -1 here and in currentInstance puts the commands outside any instance; with either
    // left pointing at one, a command could find a figure already there.
    TVInitFnUserData(&b.tv->fnUserData, -1, b.tv, false);
    b.tv->currentInstance = -1;
  }
};
// Shared by all tests of the suite, so a test that changes it has to put 1 back.
int NewFigureTest::answer = 1;

// With no window callback installed the command fails with 10044 and leaves no half-made instance
// behind.
TEST_F(NewFigureTest, Unsupported) {
  const int64_t count = TV_GetNumberOfInstances(b.tv);
  EXPECT_EQ(b.Command("plot(1:3)"), 10044);
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), count);
}

// Here the callback exists but returns 0, which is told apart by its own code, 10045; the instance
// count must again be unchanged.
TEST_F(NewFigureTest, Refused) {
  answer = 0;
  TV_SetFigWindowCallback(b.tv, &Make, nullptr, nullptr);
  const int64_t count = TV_GetNumberOfInstances(b.tv);
  EXPECT_EQ(b.Command("plot(1:3)"), 10045);
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), count);
  answer = 1;
}

TEST_F(NewFigureTest, MadeAndDrawnInto) {
  answer = 1;
  TV_SetFigWindowCallback(b.tv, &Make, nullptr, nullptr);
  ASSERT_EQ(b.Command("plot(1:3)"), 0);
  const int64_t made = b.tv->currentInstance;
  TVInstance* inst = TVGetInstance(b.tv, made);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->madeByFigure, 1);
  EXPECT_EQ(inst->hostFigure, &answer);
  EXPECT_TRUE(inst->updateFlags & TV_UPDATE_REDRAW);
  EXPECT_EQ(b.tv->plotTarget.plotInstance, made);
  // 5 doubles for opening the list and 19 for a curve of 3 points; the circle below adds 12.
  EXPECT_EQ(b.tv->plotTarget.plotLength, 5 + 19);
  // The next command draws into the same figure.
  ASSERT_EQ(b.Command("circle(0, 0, 1)"), 0);
  EXPECT_EQ(b.tv->currentInstance, made);
  EXPECT_EQ(b.tv->plotTarget.plotLength, 5 + 19 + 12);
}

// Random argument lists: shapes, classes, NaN and Inf, named options. Nothing may crash, and the list stays a
// sequence of valid elements ending at the write position.
TEST_F(GfxTest, FuzzArgumentLists) {
  // The fixed seed makes each run try the same commands, so a failure can be repeated.
  std::mt19937 rng(112);
  // Gives 0 to n - 1; n must be positive, since the remainder by 0 is undefined.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Most matrices of a round share its shape, so that the writing paths are reached as well as the checks.
  int shapeRows = 1, shapeCols = 1;
  auto matrix = [&]() -> std::string {
    // One matrix in four gets a shape of its own. Rows run from 0 to 3 and columns from 0 to 4, so
    // empty matrices occur as well.
    const bool own = pick(4) == 0;
    const int rows = own ? pick(4) : shapeRows, cols = own ? pick(5) : shapeCols;
    std::string s = "[";
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        static const char* values[] = {"1", "-2.5", "NaN", "Inf", "-Inf", "0", "3e300", "1e-300", "7", "2"};
        s += values[pick(10)];
        s += c + 1 < cols ? " " : "";
      }
      s += r + 1 < rows ? "; " : "";
    }
    s += "]";
    static const char* wraps[] = {"%s", "%s", "%s", "%s", "%s", "%s", "single(%s)", "int8(%s)", "(%s)'",
                                  "%s + 1i", "{%s}"};
    const std::string w = wraps[pick(11)];
    // Each entry of the table holds exactly one %s, so the search cannot fail; a new entry without
    // it would make substr throw.
    const size_t at = w.find("%s");
    return w.substr(0, at) + s + w.substr(at + 2);
  };
  auto argument = [&]() -> std::string {
    // Cases 6 to 13 fall to the default, so more than half of these arguments are still matrices.
    switch (pick(14)) {
      case 0: return "'r'";
      case 1: return "'r,b:o'";
      case 2: return "''";
      case 3: return "struct('Color', 'g')";
      case 4: return "5";
      case 5: return "'zz'";
      default: return matrix();
    }
  };
  static const char* named[] = {"", "", "", "id=3", "Color='b'", "LineWidth=2", "Foo=1", "Stairs=true",
                                "Stems=1"};
  struct Command {
    const char* name;
    int least, most;
  };
  // The least and most positional arguments of each command. The 7 passed to pick below has to
  // follow the length of this table, or entries are missed or read past its end.
  static const Command commands[] = {{"plot", 1, 4},   {"polar", 2, 4},        {"area", 1, 5}, {"line", 2, 4},
                                     {"circle", 3, 5}, {"activeregion", 3, 5}, {"quiver", 2, 6}};
  int succeeded = 0;
  for (int round = 0; round < 1000; ++round) {
    shapeRows = pick(4);
    shapeCols = pick(5);
    const Command& command = commands[pick(7)];
    std::string text = command.name;
    text += "(";
    const int n = command.least + pick(command.most - command.least + 1);
    // The first argument is always a matrix, as a style or a struct there would mostly end in an
    // early type error.
    for (int k = 0; k < n; ++k) text += (k ? ", " : "") + (k == 0 || pick(3) ? matrix() : argument());
    const std::string option = named[pick(9)];
    if (!option.empty()) text += ", " + option;
    text += ")";
    // Now and then a list with little room left.
    int code = 0;
    // About one round in eight gets 0 to 59 doubles of room, which drives the commands into the
    // overflow checks.
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, pick(8) == 0 ? pick(60) : -1, &code));
    if (code == 0) ++succeeded;
    // Called for the walk over the list, not for its result: it runs after failed commands too.
    Elements();
    if (round % 50 == 49) Reopen();
  }
  // The lists reach the writing paths, not only the checks.
  EXPECT_GT(succeeded, 60) << succeeded;
}

}  // namespace

namespace {

// The samples are stored as the count m, then m values of x and m of y. The first and last x are
// the limits themselves, and each y is the function's value at the stored x.
TEST_F(GfxTest, FPlotSamplesTheFunction) {
  ASSERT_EQ(Run("fplot(@(x) sin(x), [0, pi], 'r', 4)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].id, 4);
  EXPECT_EQ(els[0].nb, 1);
  const V pts = Points(els[0]);
  const int64_t m = int64_t(pts[0]);
  ASSERT_GE(m, 10);
  ASSERT_LE(m, 1001);
  EXPECT_EQ(pts[1], 0);
  EXPECT_NEAR(pts[m], M_PI, 1e-15);
  for (int64_t k = 0; k < m; ++k) {
    // For k = 0 the entry before is the count m and not an x, so the order is checked from the
    // second point on.
    if (k > 0) {
      EXPECT_GT(pts[1 + k], pts[k]);
    }
    EXPECT_NEAR(pts[1 + m + k], std::sin(pts[1 + k]), 1e-15);
  }
}

TEST_F(GfxTest, FPlotExtraArgumentsAndDefaults) {
  // After the style and the id, further arguments are passed on to the function: 2 is the id and 3
  // becomes a.
  ASSERT_EQ(Run("fplot(@(x, a) a * x, [0, 1], 'r', 2, 3)"), 0);
  V pts = Points(Elements().back());
  int64_t m = int64_t(pts[0]);
  EXPECT_EQ(Elements().back().id, 2);
  for (int64_t k = 0; k < m; ++k) EXPECT_NEAR(pts[1 + m + k], 3 * pts[1 + k], 1e-12);
  // A straight line needs few points: the step doubles up to the largest.
  EXPECT_LE(m, 110);
  // Without limits: [-5, 5].
  ASSERT_EQ(Run("fplot(@(x) x, id=6)"), 0);
  pts = Points(Elements().back());
  m = int64_t(pts[0]);
  EXPECT_EQ(Elements().back().id, 6);
  EXPECT_EQ(pts[1], -5);
  EXPECT_EQ(pts[m], 5);
  EXPECT_EQ(Run("fplot(@(x) x, [1 2 3])"), ZIA_ERR_BAD_SIZE);
  EXPECT_EQ(Run("fplot(@(x) x, [0 Inf])"), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(Run("fplot(3)"), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(Run("fplot(@(x) x, [0 1], Foo=1)"), ZIA_ERR_UNKNOWN_NAMED_ARG);
}

TEST_F(GfxTest, FPlotInsideFixedLimits) {
  ASSERT_EQ(Run("plot([])"), 0);  // the subplot start comes first, as in a draw handler
  TVSetWindow(Scale(), 0, 400, 0, 300);
  TVSetLimits(Scale(), 0.5, 2, 0, 1, 0, 0);
  // The samples cover only the overlap of the range asked for, 0 to 1, with the fixed x limits,
  // 0.5 to 2, so they run from 0.5 to 1.
  ASSERT_EQ(Run("fplot(@(x) x.^2, [0, 1])"), 0);
  V pts = Points(Elements().back());
  const int64_t m = int64_t(pts[0]);
  EXPECT_EQ(pts[1], 0.5);
  EXPECT_EQ(pts[m], 1);
  const int64_t before = Length();
  // This range meets the limits only at x = 2, which leaves nothing to draw; that is a success
  // without an element, not an error.
  ASSERT_EQ(Run("fplot(@(x) x.^2, [2, 3])"), 0);
  EXPECT_EQ(Length(), before);
}

TEST_F(GfxTest, FPlotFailuresCommitNothing) {
  EXPECT_NE(Run("fplot(@(x) error('boom'), [0, 1])"), 0);
  EXPECT_EQ(Length(), 0);
  // Fails only beyond x = 0.5, when good samples have already been taken; these must not reach the
  // list.
  EXPECT_NE(Run("fplot(@(x) 1 / (x > 0.5 && error('late')), [0, 1])"), 0);
  EXPECT_EQ(Length(), 0);
  EXPECT_FALSE(Flags() & TV_UPDATE_REDRAW);
  // Too little room for the samples: 10001 and nothing written.
  ASSERT_EQ(Run("plot(1)"), 0);
  const int64_t before = Length();
  // 60 doubles hold at most 23 points, as 2 * 23 + 13 = 59, fewer than this curve needs.
  b.tv->plotTarget.plotCapacity = before + 60;
  EXPECT_EQ(Run("fplot(@(x) sin(10 * x), [0, 3])"), TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Length(), before);
  // A function that draws would overwrite the samples.
  Reopen();
  ASSERT_EQ(Run("function y = drawing(x), plot(x, x); y = x; end"), 0);
  EXPECT_EQ(Run("fplot(@drawing, [0, 1])"), ZIA_ERR_BAD_CONTEXT);
}

}  // namespace
