// Subplot layout: grid changes, springs on resizes and the document's figure size, the selection queries,
// bringing subplots to the front and the interactivity of figures, for hosts with y down and y up.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "render/tv_plot_callbacks.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_varstore.h"

namespace {

// Stands in for the handler compiler: {line, 0 inputs, 0 outputs} and the declaration's text.
int StandInDecl(TV_struct* ctx, int64_t, int64_t, int64_t, const char* text, int64_t length, int64_t* pos,
                int64_t* line, bool, int64_t, bool*) {
  // Works on a local cursor, so an early return leaves the caller's position and line as they
  // were. Without a line pointer the count starts at 0.
  TVDocCursor c{text, length, *pos, line ? *line : 0};
  // Nothing but blanks after the keyword is an error, not an empty declaration.
  if (TVSkipBlanks(&c, true) == TV_SKIP_END) return 10026;
  // Taken after the blanks, so the stored line and text begin at the declaration itself.
  const int64_t start = c.pos, startLine = c.line;
  if (int code = TVSkipExpr(&c, false)) return code;
  // The three words have to precede the text, in the order line, inputs, outputs.
  for (int64_t w : {startLine, int64_t(0), int64_t(0)})
    if (int code = TVLibAppendWord(ctx, w)) return code;
  if (int code = TVLibAppendString(ctx, text + start, c.pos - start)) return code;
  *pos = c.pos;
  // Hands the advanced position and line back only after everything has been appended.
  if (line) *line = c.line;
  return 0;
}

// A window in host coordinates from distances to the left and top edges of an area of height h.
struct Box {
  // Both y values count downwards from the top edge, so one set of expected numbers serves both
  // host orientations.
  double x0, x1, top, bottom;
};

// The parameter is true for hosts with y up. Tests state windows from the top edge, and Y() and
// Window() convert to and from host coordinates using the height of the current area.
struct LayoutTest : ::testing::TestWithParam<bool> {
  TVTestBlock b;
  TVPlotCallbacks callbacks = nullPlotCB;
  int64_t id = -1;
  TVInstance* inst = nullptr;
  // Has to match the instance's area whenever Y() or Window() is used; Area() and Resize() keep it
  // up to date.
  double height = 0;  // of the current area

  // The orientation is set in the callbacks before the instance is created, so the instance exists
  // only under the orientation being tested.
  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    callbacks.yAxisUp = GetParam() ? 1 : 0;
    TV_SetPlotCallbacks(b.tv, &callbacks);
    ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
    inst = TVGetInstance(b.tv, id);
  }
  bool up() const { return GetParam(); }
  // In an area 300 high, 30 from the top is 270 with y up and 30 with y down.
  double Y(double fromTop) const { return up() ? height - fromTop : fromTop; }
  // The area 0..w by 0..h with its top at areaY0.
  void Area(double w, double h) {
    // Set first because Y() reads it: with y up and h = 300, areaY0 becomes 300 and areaY1 becomes
    // 0.
    height = h;
    inst->areaX0 = 0;
    inst->areaX1 = w;
    inst->areaY0 = Y(0);
    inst->areaY1 = Y(h);
  }
  // Unlike Area(), which only writes the fields, this goes through TV_SetDrawingArea and so moves
  // the windows. The edges come from h because height still holds the old area until the call is
  // over.
  void Resize(double w, double h) {
    const double y0 = up() ? h : 0, y1 = up() ? 0 : h;
    TV_SetDrawingArea(&b.tv, id, 0, w, y0, y1);
    height = h;
  }
  // n free subplots with the given windows and springs.
  void Free(const std::vector<Box>& boxes, const double springs[6]) {
    // Writes the state directly as an n x 1 grid flagged free, without running any layout code.
    // Area() has to come first, since the windows are converted with the current height.
    inst->freeLayout = 1;
    inst->rows = int64_t(boxes.size());
    inst->cols = 1;
    for (size_t i = 0; i < boxes.size(); ++i) {
      TVSetWindow(&inst->subplots[i].scale, boxes[i].x0, boxes[i].x1, Y(boxes[i].top), Y(boxes[i].bottom));
      for (int k = 0; k < 6; ++k) inst->springs[i][k] = springs[k];
    }
  }
  // The inverse of Y(): with y up the host values are subtracted from the height, so the result
  // compares with a Box in either orientation.
  Box Window(int64_t i) {
    double w[4];
    TVGetWindow(&inst->subplots[i].scale, &w[0], &w[1], &w[2], &w[3]);
    return {w[0], w[1], up() ? height - w[2] : w[2], up() ? height - w[3] : w[3]};
  }
  void ExpectWindow(int64_t i, Box e) {
    const Box w = Window(i);
    EXPECT_NEAR(w.x0, e.x0, 1e-9) << i;
    EXPECT_NEAR(w.x1, e.x1, 1e-9) << i;
    EXPECT_NEAR(w.top, e.top, 1e-9) << i;
    EXPECT_NEAR(w.bottom, e.bottom, 1e-9) << i;
  }
  // Marks subplot i by its figure offset.
  void Mark(int64_t n) {
    // The offsets 100, 101, ... are not real figure records; they only show where each subplot
    // ends up after a move.
    for (int64_t i = 0; i < n; ++i) inst->subplots[i].figure = 100 + i;
  }
  // Covers the whole array and not just the cells of the grid, so a subplot left behind beyond the
  // grid shows up too.
  std::vector<int64_t> Figures() {
    std::vector<int64_t> out;
    for (const TVSubplot& sp : inst->subplots) out.push_back(sp.figure);
    return out;
  }
  // Uses EXPECT rather than ASSERT because the fatal form can only be used in functions returning
  // void.
  int64_t Load(const std::string& text) {
    TVDocParser p = TVMakeDocParser(b.tv, id, 0, text.data(), int64_t(text.size()));
    p.decodeHandler = &StandInDecl;
    int64_t line = 0;
    EXPECT_EQ(TVParseDocument(&p, "doc.tv", &line), 0) << "line " << line;
    return p.header;
  }
  // Counts from 0 by repeating the search: each call continues from the position the last one
  // found, so Figure(2) makes three calls.
  int64_t Figure(int which) {
    int64_t pos = -1;
    for (int i = 0; i <= which; ++i) EXPECT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_FIGURE), 0);
    return pos;
  }
};

// Runs each TEST_P of this fixture twice, with the host's orientation in the test name.
INSTANTIATE_TEST_SUITE_P(Hosts, LayoutTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "YUp" : "YDown"); });

// Pads to the full array with empty subplots, to be compared with Figures().
std::vector<int64_t> Expected(std::vector<int64_t> head) {
  head.resize(TV_MAX_SUBPLOTS, TV_FIGURE_NONE);
  return head;
}

// Each case starts from marked subplots, asks for a new grid and checks which subplots survive, in
// which cells, and that the selection, free layout and current subplot are reset.
TEST_P(LayoutTest, GridChanges) {
  struct Case {
    const char* what;
    int64_t rows, cols;       // before
    bool free;
    int64_t selection;
    int64_t askRows, askCols;
    int64_t newRows, newCols;
    // -3 is the mark of a fresh cell between cells that were carried over.
    std::vector<int64_t> figures;  // marks of the subplots afterwards, then fresh ones
  };
  // The limit is 30 cells: 6 x 6 = 36 becomes 5 x 6 = 30, and 4 x 9 = 36 becomes 4 x 7 = 28.
  // Between grids a subplot keeps its row and column, so going from 2 x 2 to 2 x 3 moves index 2
  // to 3 and leaves a fresh cell at 2. A selection is packed into the first cells only when the
  // grid shrinks or the layout was free.
  const Case cases[] = {
      {"6 x 6 drops a row", 1, 1, false, 0, 6, 6, 5, 6, {100}},
      {"4 x 9 drops columns", 1, 1, false, 0, 4, 9, 4, 7, {100}},
      {"more columns keep positions", 2, 2, false, 0, 2, 3, 2, 3, {100, 101, -3, 102, 103}},
      {"more rows and columns", 2, 2, false, 0, 3, 3, 3, 3, {100, 101, -3, 102, 103}},
      {"fewer rows and columns", 3, 3, false, 0, 2, 2, 2, 2, {100, 101, 103, 104}},
      {"fewer columns, more rows", 2, 3, false, 0, 3, 2, 3, 2, {100, 101, 103, 104}},
      {"selection compacts when shrinking", 2, 2, false, 0b1010, 1, 2, 1, 2, {101, 103}},
      {"selection beyond the grid ignored", 2, 2, false, 0b10000, 1, 2, 1, 2, {100, 101}},
      {"selection kept in place when growing", 2, 2, false, 0b1010, 2, 3, 2, 3, {100, 101, -3, 102, 103}},
      {"free layout compacts everything", 3, 1, true, 0, 2, 2, 2, 2, {100, 101, 102}},
      {"free layout keeps the selection", 3, 1, true, 0b101, 2, 2, 2, 2, {100, 102}},
      {"free layout into one cell", 3, 1, true, 0, 1, 1, 1, 1, {100}},
      {"zero and negative sizes", 2, 2, false, 0, 0, -3, 1, 1, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wipes the marks of the previous case, which would otherwise appear as carried-over subplots.
    for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) TVInitSubplot(&inst->subplots[i]);
    Area(600, 300);
    inst->rows = c.rows;
    inst->cols = c.cols;
    inst->freeLayout = c.free;
    inst->selection = c.selection;
    inst->updateFlags = 0;
    Mark(c.rows * c.cols);
    // Any value but 0 will do; it makes the reset to 0 visible.
    b.tv->currentSubplot = 3;
    ASSERT_EQ(TVSetSubPlotArray(b.tv, id, c.askRows, c.askCols), 0);
    EXPECT_EQ(inst->rows, c.newRows);
    EXPECT_EQ(inst->cols, c.newCols);
    EXPECT_EQ(inst->freeLayout, 0);
    EXPECT_EQ(inst->selection, 0);
    EXPECT_EQ(b.tv->currentSubplot, 0);
    // Compared exactly, since the flags were cleared above: no further update may be requested.
    EXPECT_EQ(inst->updateFlags, TV_UPDATE_FIGURE_CHANGED | TV_UPDATE_REBUILD);
    EXPECT_EQ(Figures(), Expected(c.figures));
    // The last cell lies in the bottom-right corner.
    const double w = 600.0 / double(c.newCols), h = 300.0 / double(c.newRows);
    // For 3 x 2 cells w is 300 and h is 100, so the last window is 300..600 by 200..300.
    ExpectWindow(c.newRows * c.newCols - 1, {600 - w, 600, 300 - h, 300});
  }
  // The same grid again changes nothing.
  inst->updateFlags = 0;
  // The last case left a 1 x 1 grid, so asking for 1 x 1 is no change; a real change would clear
  // this selection.
  inst->selection = 1;
  EXPECT_EQ(TVSetSubPlotArray(b.tv, id, 1, 1), 0);
  EXPECT_EQ(inst->selection, 1);
  EXPECT_EQ(inst->updateFlags, 0);
  EXPECT_EQ(TVSetSubPlotArray(b.tv, 99, 2, 2), 10043);
}

// Each entry holds rows, columns and the expected code. 5 x 6 and 30 x 1 just fit and 31 x 1 does
// not; 2^40 x 2^40 does not fit in 64 bits, so it tests that an overflowing product is not
// mistaken for a small grid.
TEST_P(LayoutTest, RestoredGridMustBeUsable) {
  const int64_t grids[][3] = {{1, 1, 0}, {5, 6, 0}, {30, 1, 0}, {0, 3, 600}, {3, 0, 600}, {-1, -2, 600},
                              {6, 6, 600}, {31, 1, 600}, {int64_t(1) << 40, int64_t(1) << 40, 600}};
  for (const auto& g : grids) {
    inst->rows = g[0];
    inst->cols = g[1];
    EXPECT_EQ(TVCheckRestoredLayout(inst), g[2]) << g[0] << " x " << g[1];
  }
}

// Edges after a change of dL, worked out by hand from the compliances length (1 - s) / s.
TEST(SpringEdges, SharesOfTheChange) {
  struct Case {
    const char* what;
    // a, m and f are the lengths of the near margin, the window and the far margin; p, q and r are
    // their stiffnesses in the same order.
    double a, m, f, p, q, r, dL, nearEdge, farEdge;
  };
  // At stiffness 0.5 the compliance equals the length: 10, 20 and 70 share a change of 50 as 5, 10
  // and 35, giving edges 15 and 45. At 0.25 it is three times the length, so 10 counts as 30.
  // Stiffness 0 takes the whole change unless its length is 0, and a negative length counts as
  // none.
  const Case cases[] = {
      {"left margin takes all", 10, 20, 70, 0, 0.5, 1, 50, 60, 80},
      {"fixed", 10, 20, 70, 1, 1, 0, 50, 10, 30},
      {"proportional", 10, 20, 70, 0.5, 0.5, 0.5, 50, 15, 45},
      {"proportional shrinking", 10, 20, 70, 0.5, 0.5, 0.5, -50, 5, 15},
      {"stiffness 0.25 triples", 10, 20, 70, 0.25, 0.5, 1, 50, 40, 80},
      {"mixed general", 30, 30, 40, 0.25, 0.5, 0.8, 100, 30 + 100 * 90 / 130.0, 60 + 100 * 120 / 130.0},
      {"all lengths zero", 0, 0, 0, 0.5, 0.5, 0.5, 100, 0, 0},
      {"all rigid but the ends", 10, 20, 30, 0.75, 1, 0.5, 60, 10 + 60 * (10 / 3.0) / (10 / 3.0 + 30),
       30 + 60 * (10 / 3.0) / (10 / 3.0 + 30)},
      {"limp extent of no length", 10, 0, 10, 0.5, 0, 0.5, 40, 30, 30},
      {"limp extent takes all", 10, 20, 10, 0.5, 0, 0.5, 40, 10, 70},
      {"limp extent and far margin", 10, 20, 30, 0.5, 0, 0, 40, 10, 30},
      {"window beyond the far edge", 10, 100, -20, 0.5, 0.5, 0.5, 60, 10 + 60 * 10 / 110.0, 110 + 60.0},
  };
  for (const Case& c : cases) {
    // Starting from NAN makes an edge that is not written fail the comparison.
    double n = NAN, f = NAN;
    TVSpringEdges(c.a, c.m, c.f, c.p, c.q, c.r, c.dL, &n, &f);
    EXPECT_NEAR(n, c.nearEdge, 1e-9) << c.what;
    EXPECT_NEAR(f, c.farEdge, 1e-9) << c.what;
  }
  // Stiffnesses outside 0..1 or not numbers still give finite edges.
  for (double s : {double(NAN), -1.0, 2.0, double(INFINITY), -double(INFINITY)}) {
    double n = NAN, f = NAN;
    TVSpringEdges(10, 20, 30, s, s, s, 40, &n, &f);
    EXPECT_TRUE(std::isfinite(n) && std::isfinite(f)) << s;
  }
}

TEST_P(LayoutTest, ResizesFollowTheSprings) {
  Area(400, 300);
  // Three horizontal springs, then three vertical ones, each as near margin, extent, far margin.
  // Here the left and bottom margins give way.
  const double leftTakesAll[6] = {0, 0.5, 1, 1, 1, 0};
  Free({{40, 140, 30, 130}, {0, 400, 0, 300}, {100, 200, 50, 250}}, TV_SPRINGS_FIXED);
  // Free() gave all three subplots the fixed springs; subplots 1 and 2 get their own.
  for (int k = 0; k < 6; ++k) {
    inst->springs[1][k] = TV_SPRINGS_PROPORTIONAL[k];
    inst->springs[2][k] = leftTakesAll[k];
  }
  inst->updateFlags = 0;
  Resize(600, 500);
  EXPECT_EQ(inst->updateFlags, TV_UPDATE_RESIZE);
  ExpectWindow(0, {40, 140, 30, 130});    // size and distance from the top-left corner kept
  ExpectWindow(1, {0, 600, 0, 500});      // fills the area
  ExpectWindow(2, {300, 400, 50, 250});   // moved right by the whole change
  // Starts from the windows the first resize left: the width falls by 400, so subplot 2 goes from
  // 300..400 to -100..0. Windows may leave the area.
  Resize(200, 100);
  ExpectWindow(0, {40, 140, 30, 130});
  ExpectWindow(1, {0, 200, 0, 100});
  ExpectWindow(2, {-100, 0, 50, 250});
  // The grid only recomputes.
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 2), 0);
  Resize(800, 100);
  ExpectWindow(1, {400, 800, 0, 100});
  // A nonexistent instance or a non-finite area changes nothing.
  TV_SetDrawingArea(&b.tv, 99, 0, 1, 0, 1);
  TV_SetDrawingArea(&b.tv, id, 0, NAN, 0, 1);
  EXPECT_EQ(inst->areaX1, 800);
}

// Setting a figure size treats the present windows as laid out for that size and fits them to the
// area by their springs.
TEST_P(LayoutTest, DocumentFigureSize) {
  Area(600, 500);
  Free({{40, 140, 30, 130}, {0, 400, 0, 300}}, TV_SPRINGS_FIXED);
  for (int k = 0; k < 6; ++k) inst->springs[1][k] = TV_SPRINGS_PROPORTIONAL[k];
  TVSetSublotSize(b.tv, id, 400, 300);
  ExpectWindow(0, {40, 140, 30, 130});
  ExpectWindow(1, {0, 600, 0, 500});  // laid out over the whole 400 x 300 figure
  double w = 0, h = 0;
  EXPECT_TRUE(TV_GetPreferredFigSize(b.tv, id, &w, &h));
  // Checks both numbers at once: 400 * 1000 + 300.
  EXPECT_EQ(w * 1000 + h, 400300);
  // A zero width means no preferred size: the query returns false with 1 x 1, and the windows
  // stay.
  TVSetSublotSize(b.tv, id, 0, 300);
  EXPECT_FALSE(TV_GetPreferredFigSize(b.tv, id, &w, &h));
  EXPECT_EQ(w * 1000 + h, 1001);
  ExpectWindow(1, {0, 600, 0, 500});
  EXPECT_FALSE(TV_GetPreferredFigSize(b.tv, 99, nullptr, nullptr));
}

// Random windows, zero-length segments and areas of no size: windows stay finite.
TEST_P(LayoutTest, RandomResizesKeepWindowsFinite) {
  // One fixed seed for each orientation, so a failing round can be repeated.
  std::mt19937 rng(1234 + GetParam());
  const double values[4] = {0, 0.25, 0.5, 1};
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // About a third each of 0, the full extent and a whole number between them, so that margins and
  // windows of no length are frequent.
  auto coord = [&](double extent) { return pick(3) == 0 ? 0.0 : pick(2) ? extent : double(pick(int(extent) + 1)); };
  for (int round = 0; round < 200; ++round) {
    const double w0 = double(pick(3) ? pick(500) : 0), h0 = double(pick(3) ? pick(500) : 0);
    Area(w0, h0);
    std::vector<Box> boxes;
    const int n = 1 + pick(TV_MAX_SUBPLOTS);
    for (int i = 0; i < n; ++i) {
      double x0 = coord(w0), x1 = coord(w0), t = coord(h0), bt = coord(h0);
      // Puts the edges in order; equal edges stay possible.
      if (x1 < x0) std::swap(x0, x1);
      if (bt < t) std::swap(t, bt);
      boxes.push_back({x0, x1, t, bt});
    }
    const double none[6] = {};
    Free(boxes, none);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 6; ++k) inst->springs[i][k] = values[pick(4)];
    // The resizes build on each other, so windows squeezed to nothing must also survive growing
    // again.
    for (int step = 0; step < 5; ++step) {
      Resize(double(pick(4) ? pick(800) : 0), double(pick(4) ? pick(800) : 0));
      if (pick(3) == 0) TVSetSublotSize(b.tv, id, double(pick(800)), double(pick(800)));
      for (int i = 0; i < n; ++i) {
        double e[4];
        TVGetWindow(&inst->subplots[i].scale, &e[0], &e[1], &e[2], &e[3]);
        for (double v : e) ASSERT_TRUE(std::isfinite(v)) << round << " " << step << " " << i;
      }
    }
  }
}

TEST_P(LayoutTest, SelectionAndSingleSubplots) {
  Load("figure \"Alpha\"\ndraw d\nfigure \"Beta\"\n");
  const int64_t alpha = Figure(0);
  Area(300, 200);
  struct Case {
    // A negative row or column asks for the selected subplot; index is the expected answer, -1 for
    // none.
    int64_t rows, cols, selection, row, col, index;
  };
  // A lone subplot counts as selected even without a selection. In larger grids exactly one
  // selected cell is needed: 0b0110 has two and 0b10000 lies outside 2 x 2, so both give -1. Row
  // 1, column 2 of a 2 x 3 grid is 1 * 3 + 2 = 5.
  const Case cases[] = {
      {1, 1, 0, -1, -1, 0},  {1, 1, 0, 0, 0, 0},     {1, 1, 0, 0, 1, -1},   {2, 2, 0b0110, -1, 0, -1},
      {2, 2, 0, -1, -1, -1}, {2, 2, 0b1000, 0, -1, 3}, {2, 2, 0b10000, -1, -1, -1},
      {2, 2, 0, 1, 1, 3},    {2, 2, 0, 2, 0, -1},    {2, 3, 0, 1, 2, 5},
  };
  for (const Case& c : cases) {
    for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) TVInitSubplot(&inst->subplots[i]);
    inst->rows = c.rows;
    inst->cols = c.cols;
    inst->selection = c.selection;
    Mark(c.rows * c.cols);
    EXPECT_EQ(TVSubplotIndex(inst, c.row, c.col), c.index) << c.rows << c.cols << " " << c.row << c.col;
    EXPECT_EQ(TV_GetSubPlot(b.tv, id, c.row, c.col), c.index < 0 ? -1 : 100 + c.index);
    if (c.row < 0) {
      EXPECT_EQ(TV_GetSelectedSubPlot(b.tv, id), c.index);
    }
  }
  // Back to one cell, which the name query below finds with -1, -1.
  inst->rows = inst->cols = 1;
  inst->selection = 0;
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, alpha, true), 0);
  int64_t n = 0;
  const char* name = TV_GetSubPlotName(b.tv, id, -1, -1, &n);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name, size_t(n)), "Alpha");
  inst->subplots[0].figure = TV_FIGURE_NOT_FOUND;
  EXPECT_EQ(TV_GetSubPlotName(b.tv, id, 0, 0, &n), nullptr);
  EXPECT_EQ(n, 0);
  // An unknown instance gives -2 here, apart from the -1 for no such subplot.
  EXPECT_EQ(TV_GetSubPlot(b.tv, 99, 0, 0), -2);
  EXPECT_EQ(TV_GetSelectedSubPlot(b.tv, 99), -1);
  EXPECT_EQ(TV_GetSubPlotName(b.tv, 99, 0, 0, nullptr), nullptr);
}

TEST_P(LayoutTest, FreeLayoutStateAndFront) {
  Area(400, 300);
  // Start as true, so the test sees that both are written even when the answer is false.
  bool fixed = true, proportional = true;
  EXPECT_FALSE(TV_AreSubPlotsFree(b.tv, id, &fixed, &proportional));
  EXPECT_FALSE(fixed || proportional);
  Free({{0, 10, 0, 10}, {10, 20, 0, 10}, {20, 30, 0, 10}, {30, 40, 0, 10}}, TV_SPRINGS_FIXED);
  EXPECT_TRUE(TV_AreSubPlotsFree(b.tv, id, &fixed, &proportional));
  EXPECT_TRUE(fixed && !proportional);
  inst->springs[3][TV_SPRING_RIGHT] = 0.7;  // not looked at
  EXPECT_TRUE(TV_AreSubPlotsFree(b.tv, id, &fixed, nullptr) && fixed);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 6; ++k) inst->springs[i][k] = TV_SPRINGS_PROPORTIONAL[k];
  EXPECT_TRUE(TV_AreSubPlotsFree(b.tv, id, &fixed, &proportional));
  EXPECT_TRUE(!fixed && proportional);
  // One differing spring is enough to end the proportional state. It also tags subplot 2, whose
  // springs are looked for at index 3 below.
  inst->springs[2][TV_SPRING_BOTTOM] = 1;
  EXPECT_TRUE(TV_AreSubPlotsFree(b.tv, id, nullptr, &proportional));
  EXPECT_FALSE(proportional);

  // The selected subplots 0 and 2 end last in their order, with their springs; the index follows.
  Mark(4);
  inst->selection = 0b0101;
  // Positions the caller wants followed: index is passed to the first reordering, other to the
  // last.
  int64_t index = 0, other = 1;
  TVBringSelSubPlotsToFront(b.tv, id, &index);
  TVBringSelSubPlotsToFront(b.tv, id, nullptr);
  EXPECT_EQ(Figures(), Expected({101, 103, 100, 102}));
  EXPECT_EQ(inst->selection, 0b1100);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(inst->springs[3][TV_SPRING_BOTTOM], 1);
  ExpectWindow(2, {0, 10, 0, 10});
  // Index 0 now holds 101; sending it to the end moves 103 from index 1 to 0, and other follows.
  inst->selection = 0b0001;
  TVBringSelSubPlotsToFront(b.tv, id, &other);
  EXPECT_EQ(Figures(), Expected({103, 100, 102, 101}));
  EXPECT_EQ(other, 0);
  // A reset of the subplots leaves the free layout for a 1 x 1 grid.
  ASSERT_EQ(TVInitSubPlots(b.tv, id, false), 0);
  EXPECT_FALSE(TV_AreSubPlotsFree(b.tv, id, nullptr, nullptr));
  EXPECT_EQ(inst->rows * 10 + inst->cols, 11);
  // Not in the grid.
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 2, 2), 0);
  Mark(4);
  // With a selection set, a free layout would reorder here; a grid has to stay as it is.
  inst->selection = 1;
  TVBringSelSubPlotsToFront(b.tv, id, nullptr);
  EXPECT_EQ(Figures(), Expected({100, 101, 102, 103}));
}

TEST_P(LayoutTest, FiguresAndCommands) {
  EXPECT_FALSE(TV_AreSubPlotLayoutCmdEnabled(b.tv, id));  // no records
  Load("init i\n"
       "figure \"Plain\"\ndraw d\nmouseout o\nfighandler f\n"
       "figure \"Over\"\nmouseover 3 o\nmousedown m\n"
       "figure \"Scroll\"\ndragin x\nmousescroll s\n"
       "figure \"Last\"\nmouseover v\n");
  int64_t other = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &other), 0);
  // Fetches the pointer again after another instance was made, instead of relying on the old one.
  inst = TVGetInstance(b.tv, id);
  {
    // Its records follow those of the first document, so the search through the last figure has to
    // stop at them.
    const std::string text = "init j\n";
    TVDocParser p = TVMakeDocParser(b.tv, other, 0, text.data(), int64_t(text.size()));
    p.decodeHandler = &StandInDecl;
    int64_t line = 0;
    ASSERT_EQ(TVParseDocument(&p, "other.tv", &line), 0);
  }
  // Draw, mouseout and fighandler do not make a figure interactive, nor does the lone mouseover of
  // the last figure.
  EXPECT_FALSE(TVIsFigureInteractive(b.tv, id, Figure(0)));
  EXPECT_TRUE(TVIsFigureInteractive(b.tv, id, Figure(1)));
  EXPECT_TRUE(TVIsFigureInteractive(b.tv, id, Figure(2)));
  EXPECT_FALSE(TVIsFigureInteractive(b.tv, id, Figure(3)));  // the next document's records end it
  EXPECT_FALSE(TVIsFigureInteractive(b.tv, id, -1));
  EXPECT_FALSE(TVIsFigureInteractive(b.tv, id, 0));  // not a figure record
  EXPECT_FALSE(TVIsFigureInteractive(b.tv, 99, 0));

  EXPECT_TRUE(TV_AreSubPlotLayoutCmdEnabled(b.tv, id));
  // This document declares no figure, so there is nothing to lay out.
  EXPECT_FALSE(TV_AreSubPlotLayoutCmdEnabled(b.tv, other));
  EXPECT_FALSE(TV_AreSubPlotLayoutCmdEnabled(b.tv, 99));
  inst->uiOptions = 0x2;
  EXPECT_FALSE(TV_AreSubPlotLayoutCmdEnabled(b.tv, id));
  inst->uiOptions = 0x1;
  EXPECT_TRUE(TV_AreSubPlotLayoutCmdEnabled(b.tv, id));

  // Removing subplots forgets figures and draw handlers of all thirty; char sizes are measured again.
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 2), 0);
  // With both cells selected, row and column -1 address the selection, so subplot 1 gets the
  // figure as well.
  inst->selection = 0b11;
  ASSERT_EQ(TVSetSubPlot(b.tv, id, -1, -1, Figure(0), true), 0);
  ASSERT_NE(inst->subplots[1].handlers[TV_SP_DRAW], TV_NO_HANDLER);
  // Cleared by hand so that the call has something to set again.
  inst->subplots[1].scale.charSizeStale = 0;
  TV_UpdateCharSize(b.tv, id);
  EXPECT_EQ(inst->subplots[1].scale.charSizeStale, 1);
  TV_RemoveSubPlots(b.tv, id);
  for (const TVSubplot& sp : inst->subplots) {
    EXPECT_EQ(sp.figure, TV_FIGURE_NONE);
    EXPECT_EQ(sp.handlers[TV_SP_DRAW], TV_NO_HANDLER);
  }
  // Handlers other than the draw handler stay in place.
  EXPECT_NE(inst->subplots[1].handlers[TV_SP_MOUSEOUT], TV_NO_HANDLER);
}

}  // namespace
