// The contour commands run as a draw handler runs them: an instance's list open on subplot 0, commands given
// as language text, the appended lines read back through the element walk. Reference lines come from surfaces
// whose level sets are known exactly (planes: straight lines; cones and paraboloids: circles) and from small
// grids traced by hand; one document draws its contours through the renderer into the recording host.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/zia_value.h"
#include "figures/tv_contour_commands.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_styles.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "support/recording_plot.h"
#include "support/row_calls.h"

namespace {

using V = std::vector<double>;

struct Line {
  int64_t index, kind, id, nb;
  V x, y, z;
  TVStyle_struct style;
};

struct ContourTest : CommandTest {
  // The lines after the subplot start: their points and styles.
  std::vector<Line> Lines() {
    std::vector<Line> out;
    Walk([&](const TVElementRef& ref) {
      Line l{ref.index, ref.kind, ref.id, ref.nb, {}, {}, {}, {}};
      TVGetStyleFromPlotData(List(), ref.index, false, nullptr, &l.style);
      const double* p = ref.p + TV_LONG_STYLE_DOUBLES;
      const int64_t m = int64_t(p[0]);
      l.x.assign(p + 1, p + 1 + m);
      l.y.assign(p + 1 + m, p + 1 + 2 * m);
      if (ref.kind == TV_EL_POLYLINE3) l.z.assign(p + 1 + 2 * m, p + 1 + 3 * m);
      out.push_back(l);
    });
    return out;
  }
};

// Twice the signed area (counter-clockwise positive), the last point joined to the first.
double SignedArea2(const Line& l) {
  double s = 0;
  for (size_t k = 0; k < l.x.size(); ++k) {
    const size_t next = (k + 1) % l.x.size();
    s += l.x[k] * l.y[next] - l.x[next] * l.y[k];
  }
  return s;
}

void ExpectPoints(const Line& l, const V& x, const V& y) {
  ASSERT_EQ(l.x.size(), x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    EXPECT_NEAR(l.x[k], x[k], 1e-12) << "x at " << k;
    EXPECT_NEAR(l.y[k], y[k], 1e-12) << "y at " << k;
  }
}

// z = i + j on 3 rows and 4 columns: with the default rectangle x = j + 1 and y = i + 1, so the level e is
// the line x + y = e + 2.
constexpr const char* kPlane = "[0 1 2 3; 1 2 3 4; 2 3 4 5]";

// --- Lines ------------------------------------------------------------------------------------------------

// Traced by hand: the level 1.5 enters on the first row between columns 1 and 2, turns through three cells
// and leaves through the first column, with the higher values on its right.
TEST_F(ContourTest, PlaneLevelTracedByHand) {
  ASSERT_EQ(Run(std::string("contour(") + kPlane + ", [], [1.5 1.5])"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, TV_EL_POLYLINE);
  EXPECT_EQ(lines[0].id, -1);
  EXPECT_EQ(lines[0].nb, -1);
  ExpectPoints(lines[0], {2.5, 2, 1.5, 1}, {1, 1.5, 2, 2.5});
  double x0, x1, y0, y1, z0, z1;
  TVXYZBounds(Scale(), &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_EQ(x0, 1);
  EXPECT_EQ(x1, 4);
  EXPECT_EQ(y0, 1);
  EXPECT_EQ(y1, 3);
}

// Without levels, 7 evenly inside (zmin, zmax); a count gives that many (at most 100). On a plane every
// level is one straight line lying exactly on x + y = e + 2, its higher side on the right.
TEST_F(ContourTest, ComputedLevelsOnAPlane) {
  struct Case {
    const char* levels;
    size_t count;
  };
  const Case cases[] = {{"", 7}, {", []", 7}, {", [], []", 7}, {", [], 5", 5}, {", [], 200", 100}, {", [], 1", 1},
                        {", [], 0", 0}, {", [], -3", 0}, {", [], NaN", 0}, {", [], 2.9", 2}};
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(std::string("contour(") + kPlane + c.levels + ")"), 0) << c.levels;
    auto lines = Lines();
    ASSERT_EQ(lines.size(), c.count) << c.levels;
    for (size_t k = 0; k < lines.size(); ++k) {
      const double e = 5.0 * double(k + 1) / double(c.count + 1);
      const Line& l = lines[k];
      ASSERT_GE(l.x.size(), 2u);
      for (size_t p = 0; p < l.x.size(); ++p) EXPECT_NEAR(l.x[p] + l.y[p], e + 2, 1e-9) << c.levels << " " << k;
      // The normal on the right of travel points up the gradient (1, 1).
      const double dx = l.x.back() - l.x.front(), dy = l.y.back() - l.y.front();
      EXPECT_GT(dy - dx, 0) << c.levels << " " << k;
    }
  }
}

TEST_F(ContourTest, RectangleMapsTheGrid) {
  // Columns at x = 10, 12, 14, 16 and rows at y = -1, 0, 1: level 1.5 at the same grid places.
  ASSERT_EQ(Run(std::string("contour(") + kPlane + ", [10 16 -1 1], [1.5 1.5])"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  ExpectPoints(lines[0], {13, 12, 11, 10}, {-1, -0.5, 0, 0.5});
  // A degenerate range falls back to 1 .. columns and 1 .. rows.
  for (const char* rect : {"[5 5 0 1]", "[0 1 2 2]"}) {
    Reopen();
    ASSERT_EQ(Run(std::string("contour(") + kPlane + ", " + rect + ", [1.5 1.5])"), 0) << rect;
    ExpectPoints(Lines().at(0), {2.5, 2, 1.5, 1}, {1, 1.5, 2, 2.5});
  }
}

// A cone z = r and a paraboloid z = r^2 on [-2, 2]^2 (41 x 41 nodes): the level is one closed line around the
// centre, counter-clockwise around a pit (higher values outside on the right) and clockwise around a peak,
// its first point repeated at its end, every point on the circle within the interpolation error.
TEST_F(ContourTest, ClosedCirclesAroundPitsAndPeaks) {
  struct Case {
    const char* z;
    double level, radius, tolerance;
    bool pit;
  };
  const Case cases[] = {
      {"sqrt(X.^2 + Y.^2)", 1, 1, 5e-3, true},
      {"X.^2 + Y.^2", 1, 1, 2e-3, true},
      {"X.^2 + Y.^2", 2.25, 1.5, 2e-3, true},
      {"-(X.^2 + Y.^2)", -1, 1, 2e-3, false},
  };
  ASSERT_EQ(Run("[X, Y] = meshgrid(-2:0.1:2, -2:0.1:2);"), 0);
  for (const Case& c : cases) {
    Reopen();
    const std::string level = std::to_string(c.level);
    ASSERT_EQ(Run(std::string("contour(") + c.z + ", [-2 2 -2 2], [" + level + " " + level + "])"), 0) << c.z;
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u) << c.z;
    const Line& l = lines[0];
    ASSERT_GT(l.x.size(), 20u);
    EXPECT_EQ(l.x.front(), l.x.back()) << c.z;
    EXPECT_EQ(l.y.front(), l.y.back()) << c.z;
    for (size_t k = 0; k < l.x.size(); ++k)
      EXPECT_NEAR(std::hypot(l.x[k], l.y[k]), c.radius, c.tolerance) << c.z << " point " << k;
    const double area = SignedArea2(l) / 2;
    EXPECT_NEAR(std::fabs(area), M_PI * c.radius * c.radius, 0.02) << c.z;
    EXPECT_EQ(area > 0, c.pit) << c.z;
  }
}

// Saddle cells keep the two higher corners apart: each line cuts off one higher corner. Traced by hand.
TEST_F(ContourTest, SaddleCellsSeparateTheHigherCorners) {
  struct Case {
    const char* z;
    V x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"[1 0; 0 1]", {1, 1.5}, {1.5, 1}, {2, 1.5}, {1.5, 2}},
      {"[0 1; 1 0]", {1.5, 2}, {1, 1.5}, {1.5, 1}, {2, 1.5}},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run(std::string("contour(") + c.z + ", [], [0.5 0.5])"), 0) << c.z;
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u) << c.z;
    ExpectPoints(lines[0], c.x0, c.y0);
    ExpectPoints(lines[1], c.x1, c.y1);
  }
}

// NaN counts as below every level; a crossing next to it lies at the middle of its edge. A node equal to the
// level counts as below it, so a line may run through it.
TEST_F(ContourTest, NaNNodesAndLevelsOnTheData) {
  ASSERT_EQ(Run("contour([2 2 2; 2 NaN 2; 2 2 2], [], [1 1])"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  ExpectPoints(lines[0], {2, 2.5, 2, 1.5, 2}, {1.5, 2, 2.5, 2, 1.5});

  Reopen();
  ASSERT_EQ(Run("contour([1 2; 1 2], [], [1 1])"), 0);
  lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  ExpectPoints(lines[0], {1, 1}, {1, 2});

  // Levels outside the data, NaN levels and grids without cells draw nothing, yet widen the limits.
  for (const char* text : {"contour([0 1; 2 3], [], [-1 7 NaN])", "contour(NaN(3))", "contour([1 2 3])",
                           "contour([1; 2])", "contour([])", "contour(5)"}) {
    Reopen();
    ASSERT_EQ(Run(text), 0) << text;
    EXPECT_TRUE(Lines().empty()) << text;
    EXPECT_EQ(Length(), 5) << text;
  }
}

// Given levels are kept in their order; each takes style k modulo the styles, the default colour cycling
// black, blue, red, magenta, green, cyan, yellow by level.
TEST_F(ContourTest, LevelStylesAndColours) {
  ASSERT_EQ(Run(std::string("contour(") + kPlane + ", [], [4 1 2 3 0.5 1.5 2.5 3.5])"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 8u);
  const uint32_t colours[7] = {kTVColorBlack, kTVColorBlue, kTVColorRed, kTVColorMagenta,
                               kTVColorGreen, kTVColorCyan, kTVColorYellow};
  const double levels[8] = {4, 1, 2, 3, 0.5, 1.5, 2.5, 3.5};
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_NEAR(lines[k].x[0] + lines[k].y[0], levels[k] + 2, 1e-12) << k;
    EXPECT_EQ(lines[k].style.lineColor, colours[k % 7]) << k;
    EXPECT_FALSE(lines[k].style.flags & TV_STYLE_DEFAULT_COLOR) << k;
  }
  Reopen();
  ASSERT_EQ(Run(std::string("contour(") + kPlane + ", [], [1 2 3], 'r,b-')"), 0);
  lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].style.lineColor, kTVColorRed);
  EXPECT_EQ(lines[1].style.lineColor, kTVColorBlue);
  EXPECT_EQ(lines[1].style.lineStyle, '-');
  EXPECT_EQ(lines[2].style.lineColor, kTVColorRed);
}

// --- Filled contours ----------------------------------------------------------------------------------------

// The line of level 1.5 closed clockwise along the border around the higher values: corners (1, 3), (4, 3)
// and (4, 1), back to the first crossing. The level -1 below the data adds the background rectangle, which
// comes first after the reordering by decreasing area (6 against 6 - 1.5^2 / 2).
TEST_F(ContourTest, FilledLinesCloseAlongTheBorder) {
  ASSERT_EQ(Run(std::string("contour(") + kPlane + ", [], [-1 1.5], 'f')"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  ExpectPoints(lines[0], {1, 1, 4, 4}, {1, 3, 3, 1});
  ExpectPoints(lines[1], {2.5, 2, 1.5, 1, 1, 4, 4, 2.5}, {1, 1.5, 2, 2.5, 3, 3, 1, 1});
  EXPECT_NEAR(SignedArea2(lines[1]) / 2, -(6 - 1.125), 1e-12);
  // Level k's default colour fills the band: the background takes level 0's, the polygon level 1's.
  EXPECT_EQ(lines[0].style.fillColor, kTVColorBlack);
  EXPECT_EQ(lines[1].style.fillColor, kTVColorBlue);
  EXPECT_TRUE(lines[1].style.flags & TV_STYLE_FILL);
}

// Regions touching the border more than once are traced once; without a style argument nothing is reordered
// and no background is added.
TEST_F(ContourTest, FilledRegionsAreTracedOnce) {
  // Higher values along the middle column: one region entered from the first and the last row.
  ASSERT_EQ(Run("contour([0 5 0; 0 5 0; 0 5 0], [], [1 1], 'f')"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Up the crossings at 1/5 of the first columns' edges, along the last row, down at 4/5 of the second.
  const double a = 1 + 0.2, c = 2 + 0.8;
  ExpectPoints(lines[0], {a, a, a, c, c, c, a}, {1, 2, 3, 3, 2, 1, 1});
  // Two separate higher columns: two polygons.
  Reopen();
  ASSERT_EQ(Run("contour([5 0 5; 5 0 5], [], [1 1], 'f')"), 0);
  EXPECT_EQ(Lines().size(), 2u);
}

// Nested closed bands of a paraboloid: appended by level (smallest circle first), painted largest first.
TEST_F(ContourTest, FilledBandsAreReorderedByArea) {
  ASSERT_EQ(Run("[X, Y] = meshgrid(-2:0.1:2, -2:0.1:2);"), 0);
  ASSERT_EQ(Run("contour(X.^2 + Y.^2, [-2 2 -2 2], [1 2 3 -5], 'f')"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  // The background of level -5 (index 3, magenta), then the circles of levels 3, 2, 1.
  ExpectPoints(lines[0], {-2, -2, 2, 2}, {-2, 2, 2, -2});
  EXPECT_EQ(lines[0].style.fillColor, kTVColorMagenta);
  const double radius[3] = {std::sqrt(3.0), std::sqrt(2.0), 1};
  const uint32_t colours[3] = {kTVColorRed, kTVColorBlue, kTVColorBlack};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(std::hypot(lines[size_t(k) + 1].x[0], lines[size_t(k) + 1].y[0]), radius[k], 2e-3) << k;
    EXPECT_EQ(lines[size_t(k) + 1].style.fillColor, colours[k]) << k;
  }
  // Without a fill flag the order stays that of the levels.
  Reopen();
  ASSERT_EQ(Run("contour(X.^2 + Y.^2, [-2 2 -2 2], [1 2 3 -5], '-')"), 0);
  lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NEAR(std::hypot(lines[0].x[0], lines[0].y[0]), 1, 2e-3);
}

// --- contour3 ---------------------------------------------------------------------------------------------

TEST_F(ContourTest, Contour3LinesLieAtTheirLevel) {
  ASSERT_EQ(Run(std::string("contour3(") + kPlane + ", [], 4)"), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const double e = 5.0 * double(k + 1) / 5;
    EXPECT_EQ(lines[k].kind, TV_EL_POLYLINE3);
    ASSERT_EQ(lines[k].z.size(), lines[k].x.size());
    for (size_t p = 0; p < lines[k].x.size(); ++p) {
      EXPECT_EQ(lines[k].z[p], e);
      EXPECT_NEAR(lines[k].x[p] + lines[k].y[p], e + 2, 1e-9);
    }
  }
  EXPECT_TRUE(TVIs3dMode(Scale()));
  double x0, x1, y0, y1, z0, z1;
  TVXYZBounds(Scale(), &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_EQ(z0, 0);
  EXPECT_EQ(z1, 5);
  // Given levels set the z range by the first and last.
  Reopen();
  ASSERT_EQ(Run(std::string("contour3(") + kPlane + ", [], [2 1 7])"), 0);
  TVXYZBounds(Scale(), &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_EQ(z0, 2);
  EXPECT_EQ(z1, 7);
  EXPECT_EQ(Lines().size(), 2u);
}

// --- Errors and room ------------------------------------------------------------------------------------------

TEST_F(ContourTest, ErrorsLeaveListAndLimitsAlone) {
  ASSERT_EQ(Run("plot([0 1], [0 1])"), 0);
  const int64_t before = Length();
  double bounds[6];
  TVXYZBounds(Scale(), &bounds[0], &bounds[1], &bounds[2], &bounds[3], &bounds[4], &bounds[5]);
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"contour(ones(3), [1 2 3])", ZIA_ERR_BAD_SIZE},
      {"contour(ones(3), [1 2 3 4 5])", ZIA_ERR_BAD_SIZE},
      {"contour('abc')", ZIA_ERR_WRONG_TYPE},
      {"contour(ones(3), {1})", ZIA_ERR_WRONG_TYPE},
      {"contour(ones(3), [], int8(3))", ZIA_ERR_WRONG_TYPE},
      {"contour(quaternion(1, 2, 3, 4))", ZIA_ERR_WRONG_ARG_TYPE},
      {"contour(magic(4), [], 3, 'q')", 109},
      {"contour3(magic(4), [0 1], 3)", ZIA_ERR_BAD_SIZE},
      {"contour(ones(3), [], [], 'r', 1)", ZIA_ERR_INCORRECT_NARGIN},
      {"contour()", ZIA_ERR_INCORRECT_NARGIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
    double now[6];
    TVXYZBounds(Scale(), &now[0], &now[1], &now[2], &now[3], &now[4], &now[5]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(now[k], bounds[k]) << c.text;
  }
}

// A line needs its points twice over plus 17 doubles of room (each coordinate array gets half the room and a
// point is added while 2 x points + 1 stays below it), a border walk one more; short of it the command answers
// 10001 without committing anything, limits included, and the memory grows. A list with room succeeds.
TEST_F(ContourTest, RoomIsTestedBeforeAnythingIsCommitted) {
  ASSERT_EQ(Run("plot(100, 100)"), 0);
  const int64_t before = Length();
  double bounds[6];
  TVXYZBounds(Scale(), &bounds[0], &bounds[1], &bounds[2], &bounds[3], &bounds[4], &bounds[5]);
  struct Case {
    std::string text;
    int64_t need;   // doubles appended
    int64_t least;  // the smallest room that succeeds
  };
  // The hand-traced plane line: 4 points, 13 + 8 doubles; the fourth point needs 2 x 3 + 1 < M with
  // M = (R - 17) / 2, so M >= 8 and R >= 33. In 3-D 13 + 12 doubles under the same rule. The filled polygon:
  // 8 points, the three corners and the last crossing from the walk (2 x 7 + 2 < M): M >= 17, R >= 51.
  const Case cases[] = {
      {std::string("contour(") + kPlane + ", [], [1.5 1.5])", 21, 33},
      {std::string("contour3(") + kPlane + ", [], [1.5 1.5])", 25, 33},
      {std::string("contour(") + kPlane + ", [], [1.5 1.5], 'f')", 29, 51},
  };
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run("plot(100, 100)"), 0);
    TVXYZBounds(Scale(), &bounds[0], &bounds[1], &bounds[2], &bounds[3], &bounds[4], &bounds[5]);
    b.tv->plotTarget.plotCapacity = before + c.least - 1;
    EXPECT_EQ(Run(c.text), TV_ERR_PLOT_OVERFLOW) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
    double now[6];
    TVXYZBounds(Scale(), &now[0], &now[1], &now[2], &now[3], &now[4], &now[5]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(now[k], bounds[k]) << c.text;
    b.tv->plotTarget.plotCapacity = before + c.least;
    ASSERT_EQ(Run(c.text), 0) << c.text;
    EXPECT_EQ(Length(), before + c.need) << c.text;
  }
}

// The visited marks take a byte per node of the engine's free temporary storage: short of it the command
// asks for memory (3) and appends nothing.
TEST_F(ContourTest, MarksWithoutTemporaryStorageAskForMemory) {
  ZIAContext* e = b.engine();
  TVCommandTarget t = {Scale(), const_cast<double*>(List()), b.tv->plotTarget.plotCapacity,
                       &b.tv->plotTarget.plotLength, nullptr};
  int64_t freeBytes = 0;
  void* area = nullptr;
  ZIA_GetAllTemporaryStorage(e, &freeBytes, &area);
  double* re = nullptr;
  ASSERT_EQ(ZIA_PushMatrix(e, 1, (freeBytes - 800 - 64) / 8, &re, nullptr), 0);
  ASSERT_EQ(ZIA_PushMatrix(e, 10, 10, &re, nullptr), 0);
  for (int k = 0; k < 100; ++k) re[k] = k;
  ZIA_GetAllTemporaryStorage(e, &freeBytes, &area);
  ASSERT_LT(freeBytes, 100);
  EXPECT_EQ(TVXF_Contour(e, 1, &t, false), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(Length(), 0);
  ASSERT_EQ(ZIA_RemoveObjects(e, 1, 1), 0);
  ASSERT_EQ(TVXF_Contour(e, 1, &t, false), 0);
  EXPECT_EQ(Lines().size(), 7u);
}

// Every room check and heap allocation failing in turn: a code the host cures by growing, stacks and heap as
// they were, nothing appended.
TEST_F(ContourTest, EveryFailingReservationAppendsNothing) {
  using namespace zia_test;
  void* param = &b.tv->fnUserData;
  const RowCall calls[] = {
      {"styled", XF_TVContour, param, {Mat(2, 3, {0, 1, 2, 1, 2, 3}), Mat(0, 0, {}), R(3), Str("r,b")}, 0},
      {"filled 3-D", XF_TVContour3, param, {Mat(2, 2, {0, 1, 1, 0}), Mat(1, 4, {0, 1, 0, 1}), R(2), Str("f")}, 0},
  };
  ExpectFailedReservationsLeaveTheList(calls);
}

// --- Random grids -----------------------------------------------------------------------------------------------

// Nothing may crash; the list stays a sequence of valid elements ending at the write position; finite data
// on the default grid gives points inside the grid rectangle.
TEST_F(ContourTest, RandomGridsAndArguments) {
  CommandFuzz fuzz(7108);
  auto pick = [&](int n) { return fuzz.Pick(n); };
  auto pickOf = [&](std::initializer_list<const char*> items) { return fuzz.PickOf(items); };
  int succeeded = 0, drawn = 0;
  for (int round = 0; round < 400; ++round) {
    const int rows = pick(7), cols = pick(7);
    const bool special = pick(3) == 0;
    bool finite = true;
    std::string z = "[";
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        std::string v = std::to_string(pick(5));
        if (special && pick(4) == 0) v = pickOf({"NaN", "Inf", "-Inf", "2.5"});
        finite = finite && v != "NaN" && v != "Inf" && v != "-Inf";
        z += v + (c + 1 < cols ? " " : "");
      }
      z += r + 1 < rows ? "; " : "";
    }
    z += "]";
    std::string text = std::string(pick(4) ? "contour(" : "contour3(") + z;
    const int more = pick(4);
    if (more >= 1) text += ", " + pickOf({"[]", "[]", "[0 1 0 1]", "[1 2 3]", "[NaN 1 0 1]", "'x'"});
    if (more >= 2) text += ", " + pickOf({"[]", "3", "[0.5 1.5 2.5]", "[2 2]", "-1", "[NaN 1]", "150", "{}"});
    if (more >= 3) text += ", " + pickOf({"'f'", "'r,f'", "'f,-'", "''", "'q'", "7"});
    text += ")";
    const int64_t before = Length();
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, pick(6) == 0 ? pick(200) : -1, &code));
    if (code != 0) {
      EXPECT_EQ(Length(), before) << text;
    } else {
      ++succeeded;
    }
    auto lines = Lines();
    if (code == 0 && finite && text.find("[0 1 0 1]") == std::string::npos && text.find("[NaN") == std::string::npos) {
      for (const Line& l : lines) {
        if (l.index < before) continue;
        for (size_t k = 0; k < l.x.size(); ++k) {
          EXPECT_TRUE(l.x[k] >= 1 && l.x[k] <= std::max(cols, 1)) << text;
          EXPECT_TRUE(l.y[k] >= 1 && l.y[k] <= std::max(rows, 1)) << text;
        }
      }
      for (const Line& l : lines) drawn += l.index >= before ? 1 : 0;
    }
    if (round % 20 == 19) Reopen();
  }
  EXPECT_GT(succeeded, 100) << succeeded;
  EXPECT_GT(drawn, 100) << drawn;
}

// --- Through the renderer -------------------------------------------------------------------------------------

using Point = TVRecordedPoint;

TEST(ContourDocument, LevelLinesAreDrawnWhereTheHandlerPutThem) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  const char* doc =
      "functions {@\n"
      "function levels\n"
      "  contour([0 1 2 3; 1 2 3 4; 2 3 4 5], [0 3 0 2], [1.5 3.5], 'r');\n"
      "end\n"
      "@}\n"
      "figure \"Levels\"\n"
      "draw levels\n";
  int64_t id = -1;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure(doc, &id));

  TVRecordingPlot host;
  b.DrawInto(&host, id);

  const TVScale& s = TVGetSubplot(TVGetInstance(b.tv, id), 0)->scale;
  auto X = [&](double x) { return s.xOffset + s.xFactor * x; };
  auto Y = [&](double y) { return s.yOffset + s.yFactor * y; };
  std::vector<std::string> red;
  for (const std::string& call : host.Named("drawLines "))
    if (call.find("lc=FF0000FF") != std::string::npos) red.push_back(call);
  ASSERT_EQ(red.size(), 2u);
  // Columns at x = 0 .. 3 and rows at y = 0 .. 2: the levels lie on x + y = 1.5 and x + y = 3.5.
  const Point first[2] = {{1.5, 0}, {3, 0.5}};
  const Point last[2] = {{0, 1.5}, {1.5, 2}};
  const size_t counts[2] = {4, 4};
  for (size_t k = 0; k < 2; ++k) {
    const std::vector<Point> got = TVRecordedPoints(red[k]);
    ASSERT_EQ(got.size(), counts[k]) << red[k];
    EXPECT_NEAR(got.front().x, X(first[k].x), 1e-3) << red[k];
    EXPECT_NEAR(got.front().y, Y(first[k].y), 1e-3) << red[k];
    EXPECT_NEAR(got.back().x, X(last[k].x), 1e-3) << red[k];
    EXPECT_NEAR(got.back().y, Y(last[k].y), 1e-3) << red[k];
  }
}

}  // namespace
