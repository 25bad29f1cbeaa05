// Figure properties in hidden variables: their formats, undo and redo of GUI changes, a randomized round trip
// and malformed saved values.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

// Drives figure state through the runtime and checks what lands in the hidden variables TV_VAR_PL,
// TV_VAR_SSYNC and TV_VAR_3D. The fixture loads the two-figure document kDoc and resets it; Get
// and Set then read and write those variables through the engine's stack. Tests edit the live
// instance, save it with TVSaveCurrentFigureProps or a rebuild, and compare what
// RestoreFigureProps, TV_Undo or TV_Redo bring back. The draw handler of figure A prints a word,
// so counting it in the host's output tells how many subplots were drawn.
const char* kDoc =
    "init disp('init')\n"
    "figure \"A\"\n"
    "draw disp('drawA')\n"
    "figure \"B\"\n";

constexpr int64_t kShown = 0x80000 | 0x100000 | 0x1000000;  // frame, label and margin shown
constexpr int64_t kNoGrid = 0x10000;
// The option bits the tests let TVSetGridOptions change. It covers the kShown bits and the three
// level bits 0x10000, 0x20000 and 0x40000, of which the tests set exactly one at a time.
constexpr int64_t kOptionMask = 0x3FF0084;

// Gives each test a fresh block with the document loaded and its init code run. The ASSERT checks
// stop SetUp at the first failure, and id stays -1 until the load has succeeded.
struct FigPropsTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;
  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    TVLoadRequest r;
    r.fileName = "doc.tv";
    r.source = kDoc;
    r.sourceLength = int64_t(std::strlen(kDoc));
    ASSERT_EQ(TV_LoadTVFile(&b.tv, &id, r), 0) << b.host.err;
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  }
  // Looks the instance up on each use instead of keeping a pointer: calls such as TV_MakeSubPlots
  // take &b.tv and so can replace the block, which would leave a stored pointer stale. The same
  // goes for scale and vars.
  TVInstance* inst() { return TVGetInstance(b.tv, id); }
  TVScale* scale(int64_t i) { return &inst()->subplots[i].scale; }
  TVVariableMgr* vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS)); }
  // Returns the library position of the figure, which is how subplots refer to it. The walk starts
  // at -1 and steps which + 1 times, so Figure(1) takes two steps and ends on figure B.
  int64_t Figure(int which) {
    int64_t pos = -1;
    for (int i = 0; i <= which; ++i) EXPECT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_FIGURE), 0);
    return pos;
  }
  // The variable's value (column-major) with its size; empty when undefined or not a real matrix.
  std::vector<double> Get(int64_t varId, int64_t* rows = nullptr, int64_t* cols = nullptr) {
    std::vector<double> out;
    ZIAContext* e = b.engine();
    EXPECT_EQ(TVPushTVVar(b.tv, id, -1, varId), 0);
    int64_t r = 0, c = 0;
    double *re = nullptr, *im = nullptr;
    // The values are copied out before the object is removed from the stack, and the removal also
    // runs when the value is no real matrix, so the stack is balanced either way.
    if (ZIA_GetMatrix(e, 0, &r, &c, &re, &im) == 0) out.assign(re, re + r * c);
    ZIA_RemoveObjects(e, 0, 1);
    if (rows) *rows = r;
    if (cols) *cols = c;
    return out;
  }
  // Stores v as a rows x cols matrix, reading it column by column: 2 x 2 from {1, 3, 7, 9} has the
  // rows 1 7 and 3 9. v must hold at least rows * cols numbers. The pushed matrix stays on the
  // stack after the assignment and has to be removed here.
  void Set(int64_t varId, int64_t rows, int64_t cols, const std::vector<double>& v) {
    ZIAContext* e = b.engine();
    double* re = nullptr;
    ASSERT_EQ(ZIA_PushMatrix(e, rows, cols, &re, nullptr), 0);
    for (int64_t i = 0; i < rows * cols; ++i) re[i] = v[size_t(i)];
    ASSERT_EQ(TVSetTVVar(b.tv, id, -1, varId, 0), 0);
    ZIA_RemoveObjects(e, 0, 1);
  }
  // The host's output accumulates over the whole test, so clear b.host.out before the action whose
  // prints are to be counted.
  int Count(const std::string& what) {
    int n = 0;
    for (size_t at = b.host.out.find(what); at != std::string::npos; at = b.host.out.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(FigPropsTest, LayoutValueLengthsAndPropertyWords) {
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 2, 2), 0);
  TVSaveCurrentFigureProps(b.tv, id);
  // Two numbers for the grid, then one record per subplot: 2 + 4 * 6 = 26. A plain record holds
  // the figure, the options word and four limits.
  EXPECT_EQ(Get(TV_VAR_PL).size(), 26u);
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 4, 1), 0);
  inst()->freeLayout = 1;
  TVSetScaleOverview(scale(2), true, 0, 1, 0, 1);
  TVSaveCurrentFigureProps(b.tv, id);
  const std::vector<double> pl = Get(TV_VAR_PL);
  // A free layout adds four window numbers and an overview four more, so the records grow from 6
  // to 14: 2 + 4 * 14 = 58. A single subplot with an overview widens the records of all four; bit
  // 0x800000 of the options word tells whose overview is real.
  ASSERT_EQ(pl.size(), 58u);
  EXPECT_EQ(int64_t(pl[2 + 2 * 14 + 1]) & 0x800000, 0x800000);
  EXPECT_EQ(int64_t(pl[2 + 1 * 14 + 1]) & 0x800000, 0);

  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 1), 0);
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, Figure(0), true), 0);  // a title, so the label can show
  scale(0)->valid = 1;  // a drawable scale, so the frame can show
  TVSetScaleKind(scale(0), 0, 0x253);
  TVSetGridOptions(scale(0), kShown | kNoGrid, kOptionMask);
  inst()->selection = 0;
  TVSaveCurrentFigureProps(b.tv, id);
  // Index 3 is the options word of subplot 0. The usual look, with frame, label and margin shown
  // and level 0x10000, is stored as 0, although the live option bits are not zero.
  EXPECT_EQ(Get(TV_VAR_PL)[3], 0);
  TVSetScaleKind(scale(0), 0x1, 0x253);
  TVSetGridOptions(scale(0), kShown | 0x40000, kOptionMask);
  TVSaveCurrentFigureProps(b.tv, id);
  // The scale kind 0x1 goes into the word unchanged, while the level 0x40000 appears as 0x4000.
  EXPECT_EQ(Get(TV_VAR_PL)[3], 0x4001);
  EXPECT_TRUE(Get(TV_VAR_SSYNC).empty());
}

TEST_F(FigPropsTest, UndoAndRedoBringBackScalesAndSelection) {
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 2), 0);
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 1, Figure(0), true), 0);
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0);
  EXPECT_FALSE(TV_CanUndo(b.tv, id));
  // Opens a new history frame, so that the save made by the next TV_MakeSubPlots leaves the
  // earlier state in place for undo. Without it there would be no older frame to go back to.
  ASSERT_EQ(TVV_CreateNewFrame(vars(), id, 1), 0);
  TVSetScaleKind(scale(0), 0x2, 0x253);
  inst()->selection = 2;
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0);
  EXPECT_TRUE(TV_CanUndo(b.tv, id));
  b.host.out.clear();
  EXPECT_EQ(TV_Undo(&b.tv, id), 0);
  int64_t kind = -1;
  TVGetScaleKind(scale(0), &kind);
  EXPECT_EQ(kind & 0x2, 0);
  EXPECT_EQ(inst()->selection, 0);
  // Subplot 0 shows figure A since the reset and subplot 1 was given it above, so one rebuild by
  // the undo draws it twice.
  EXPECT_EQ(Count("drawA"), 2);
  EXPECT_TRUE(inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED);
  EXPECT_FALSE(TV_CanUndo(b.tv, id));
  b.host.out.clear();
  // An undo with nothing left succeeds without redrawing, and it must not disturb the redo step
  // that is still waiting.
  EXPECT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(b.host.out, "");
  ASSERT_TRUE(TV_CanRedo(b.tv, id));
  EXPECT_EQ(TV_Redo(&b.tv, id), 0);
  TVGetScaleKind(scale(0), &kind);
  EXPECT_EQ(kind & 0x2, 0x2);
  EXPECT_EQ(inst()->selection, 2);
  EXPECT_EQ(inst()->subplots[1].figure, Figure(0));
  EXPECT_FALSE(TV_CanUndo(b.tv, id + 9));
}

// Locked axes of a scale: whether x and the selected y are locked, their visible ranges.
struct Locks {
  bool x, y;
  double range[4];
};
Locks LocksOf(const TVScale* s) {
  Locks l{s->state[TV_AXIS_X] == TV_LIMITS_LOCKED, s->state[TVSelectedYAxis(s)] == TV_LIMITS_LOCKED, {}};
  TVGetLockedLimits(s, &l.range[0], &l.range[1], &l.range[2], &l.range[3]);
  return l;
}

TEST_F(FigPropsTest, RandomFigureStatesSurviveSaveAndRestore) {
  std::mt19937_64 rng(110);
  auto pick = [&](int64_t n) { return int64_t(rng() % uint64_t(n)); };
  // Multiples of 1/8 from -100 to 149.875, which a double holds exactly.
  auto real = [&] { return double(pick(2000)) / 8 - 100; };
  // Limits with full mantissas, positive so that they also suit logarithmic axes.
  auto limit = [&](double lo, double width) { return lo + width * std::ldexp(double(rng() >> 11), -53); };
  const int64_t figures[] = {TV_FIGURE_NONE, Figure(0), Figure(1)};
  TV_SetDrawingArea(&b.tv, id, 0, 900, 0, 600);
  for (int round = 0; round < 60; ++round) {
    const int64_t R = 1 + pick(3), K = 1 + pick(3), n = R * K;
    ASSERT_EQ(TVSetSubPlotArray(b.tv, id, R, K), 0);
    const bool freeLayout = pick(2);
    if (freeLayout) {
      // A free layout is kept as n rows of one column, so the row and column computed from i below
      // become i and 0.
      inst()->rows = n;
      inst()->cols = 1;
      inst()->freeLayout = 1;
    }
    // One bit per subplot: with n = 4 the selection ranges from 0 to 15 and never names a subplot
    // that does not exist.
    inst()->selection = int64_t(rng() & ((uint64_t(1) << n) - 1));
    for (int64_t i = 0; i < n; ++i) {
      ASSERT_EQ(TVSetSubPlot(b.tv, id, i / inst()->cols, i % inst()->cols, figures[pick(3)], true), 0);
      TVScale* s = scale(i);
      const int64_t kinds[] = {0, 0x1, 0x2, 0x10, 0x3, 0x11, 0x40, 0x200, 0x240};
      const int64_t kind = kinds[pick(9)];
      TVSetScaleKind(s, kind, 0x253);
      // How the axes get locked: not at all, to given limits before or after the window and options are set
      // (the view then follows the window), or on the automatic view of data (the lock keeps its margin).
      // Pixel units map one unit to a pixel whatever the window: a view stretched with its window after the
      // lock is not theirs, and comes back at one unit per pixel.
      int64_t lockHow = pick(4);
      if (lockHow == 1 && (kind & 0x200)) lockHow = 2;
      auto lockToLimits = [&] {
        // The ranges cannot cross: the lower x limit stays below 3.5 and the upper starts at 5,
        // the lower y limit stays below 1.25 and the upper starts at 3.
        TVSetLockedLimits(s, limit(0.5, 3), limit(5, 20), limit(0.25, 1), limit(3, 50));
      };
      if (lockHow == 1) lockToLimits();
      const int64_t levels[] = {0x10000, 0x20000, 0x40000};
      // The level bits are masked out of the random word first, since otherwise none or several of
      // them could be set at once.
      TVSetGridOptions(s, (int64_t(rng()) & (kOptionMask & ~0x70000)) | levels[pick(3)], kOptionMask);
      if (freeLayout) TVSetWindow(s, 10 * i + pick(5), 10 * i + 50 + pick(9), 20 * i, 20 * i + 40 + pick(3));
      if (lockHow == 2) lockToLimits();
      if (lockHow == 3) {
        const double x[2] = {limit(1, 2), limit(4, 9)}, y[2] = {limit(1, 1), limit(3, 7)};
        TVExpandLimits(s, x, y, nullptr, 2);
        TVCalcScale(s, true, 0.04);
        TVLockScale(s);
      }
      if (pick(3) == 0) TVSetScaleOverview(s, true, real(), real(), real(), real());
      if (pick(2)) {
        const int64_t kinds[] = {1, 2, 4, 8};
        inst()->subplots[i].syncKind = kinds[pick(4)];
        inst()->subplots[i].syncGroup = pick(4);
      }
      if (pick(2)) {
        TVSet3dMode(s, true);
        // Automatic camera values are recomputed on restore: only explicit ones come back as they were.
        s->camFlags = 0;
        s->camOrthographic = uint8_t(pick(2));
        s->camAutoAspect = 0;
        for (int j = 0; j < 3; ++j) {
          s->camPosition[j] = real();
          s->camTarget[j] = real();
          s->camUp[j] = real();
          s->aspect[j] = 1 + pick(4);
        }
        s->camZoom = 1 + pick(3);
      } else {
        TVSet3dMode(s, false);
      }
    }
    // Taken before the save and the wipe below, because the scales are reused and their old ranges
    // would be lost.
    std::vector<Locks> before;
    std::vector<bool> was3d;
    for (int64_t i = 0; i < n; ++i) {
      before.push_back(LocksOf(scale(i)));
      was3d.push_back(TVIs3dMode(scale(i)));
    }
    TVSaveCurrentFigureProps(b.tv, id);
    int64_t r3 = 0, c3 = 0;
    const std::vector<double> pl = Get(TV_VAR_PL), sync = Get(TV_VAR_SSYNC), cam = Get(TV_VAR_3D, &r3, &c3);
    const int64_t selection = inst()->selection;
    // Another state in between: a plain grid whose scales forgot everything.
    ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 1), 0);
    inst()->selection = 0;
    // Every subplot slot is reset, not only the one in use, so a value the restore fails to write
    // cannot pass by being left over from before.
    for (int64_t i = 0; i < TV_MAX_SUBPLOTS; ++i) TVInitSubplot(&inst()->subplots[i]);
    TVRecalcSubplotDrawingArea(inst());
    ASSERT_EQ(RestoreFigureProps(b.tv, id), 0);
    // The 3-D mode is not saved: the draw handlers set it again, as here.
    for (int64_t i = 0; i < n; ++i) TVSet3dMode(scale(i), was3d[size_t(i)]);
    EXPECT_EQ(inst()->selection, selection);
    EXPECT_EQ(inst()->freeLayout, freeLayout);
    // The same axes are locked, to exactly the saved limits, and show the same ranges as before.
    const size_t k = (pl.size() - 2) / size_t(n);
    for (int64_t i = 0; i < n; ++i) {
      const TVScale* s = scale(i);
      const Locks now = LocksOf(s);
      const double* saved = &pl[2 + size_t(i) * k + 2];
      EXPECT_EQ(now.x, before[size_t(i)].x) << round << " " << i;
      EXPECT_EQ(now.y, before[size_t(i)].y) << round << " " << i;
      if (now.x) {
        EXPECT_EQ(s->lower[TV_AXIS_X], saved[0]) << round << " " << i;
        EXPECT_EQ(s->upper[TV_AXIS_X], saved[1]) << round << " " << i;
      }
      if (now.y) {
        EXPECT_EQ(s->lower[TV_AXIS_Y], saved[2]) << round << " " << i;
        EXPECT_EQ(s->upper[TV_AXIS_Y], saved[3]) << round << " " << i;
      }
      // Stored limits must match bit for bit, but visible ranges are computed again from them, so
      // they get a tolerance relative to the width of their axis. Scales in 3-D mode are left out.
      for (int j = 0; j < 4 && !TVIs3dMode(s); ++j) {
        const double* r = before[size_t(i)].range;
        const double width = std::fabs(r[j < 2 ? 1 : 3] - r[j < 2 ? 0 : 2]);
        EXPECT_NEAR(now.range[j], r[j], 1e-9 * width) << round << " " << i << " " << j;
      }
    }
    TVSaveCurrentFigureProps(b.tv, id);
    int64_t rows = 0, cols = 0;
    const std::vector<double> again = Get(TV_VAR_PL);
    ASSERT_EQ(again.size(), pl.size()) << "round " << round;
    // Saving the restored state must give the same numbers again; a value that drifted a little on
    // each save would show up here.
    for (size_t j = 0; j < pl.size(); ++j) EXPECT_EQ(again[j], pl[j]) << round << " " << j;
    EXPECT_EQ(Get(TV_VAR_SSYNC), sync) << "round " << round;
    EXPECT_EQ(Get(TV_VAR_3D, &rows, &cols), cam) << "round " << round;
    // Comparing vectors ignores the shape, so the row count is checked separately.
    EXPECT_EQ(rows, r3);
  }
}

TEST_F(FigPropsTest, MalformedSavedValuesAreIgnored) {
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 2, 1), 0);
  TVSaveCurrentFigureProps(b.tv, id);
  const std::vector<double> good = Get(TV_VAR_PL);
  // Each row breaks one rule of the format and otherwise looks plausible. With two grid numbers
  // and six more, a record has length 6; the case of seven more gives a length that does not
  // exist, and the overview bit would need at least 10. None of the rows describes a 2 x 1 grid,
  // so accepting one would change the rows or columns checked below.
  struct Case {
    const char* what;
    std::vector<double> pl;
  } cases[] = {
      {"zero rows", {0, 3, 1, 2}},
      {"division by the stored grid", {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"k not a record length", {1, 1, -3, 0, 0, 0, 0, 0, 0}},
      {"too many subplots", {31, 1, -3, 0, 0, 0, 0, 0}},
      {"NaN limit", {1, 1, -3, 0, NAN, 0, 0, 0}},
      {"figure inside a record", {1, 1, 1, 0, 0, 0, 0, 0}},
      {"figure below -3", {1, 1, -4, 0, 0, 0, 0, 0}},
      {"fractional figure", {1, 1, -2.5, 0, 0, 0, 0, 0}},
      {"overview bit without room", {1, 1, -3, 0x800000, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Set(TV_VAR_PL, 1, int64_t(c.pl.size()), c.pl);
    ASSERT_EQ(RestoreFigureProps(b.tv, id), 0) << c.what;
    EXPECT_EQ(inst()->rows, 2) << c.what;
    EXPECT_EQ(inst()->cols, 1) << c.what;
  }
  // The last malformed layout is still stored, so a good one goes back before the other two
  // variables are tried.
  Set(TV_VAR_PL, 1, int64_t(good.size()), good);
  Set(TV_VAR_3D, 1, 17, {5, 1, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1});  // subplot 5 is outside
  // Three columns are not a sync matrix. Had it been read, the code 1 would have given kind 2, as
  // the next case shows, so kind 1 means it was ignored.
  Set(TV_VAR_SSYNC, 2, 3, {1, 1, 0, 0, 2, 2});
  EXPECT_EQ(RestoreFigureProps(b.tv, id), 0);
  EXPECT_EQ(inst()->subplots[0].syncKind, 1);
  // The first column holds bit numbers and the second the groups: 1 becomes kind 1 << 1 = 2 with
  // group 7 for subplot 0, and 3 becomes 1 << 3 = 8 for subplot 1.
  Set(TV_VAR_SSYNC, 2, 2, {1, 3, 7, 9});
  EXPECT_EQ(RestoreFigureProps(b.tv, id), 0);
  EXPECT_EQ(inst()->subplots[0].syncKind, 2);
  EXPECT_EQ(inst()->subplots[0].syncGroup, 7);
  EXPECT_EQ(inst()->subplots[1].syncKind, 8);
}

TEST_F(FigPropsTest, RandomSavedValuesNeverBreakTheRestore) {
  std::mt19937_64 rng(4918);
  const double specials[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 0, -3, 0.5, 31, 2, 6, 10, 14, 17};
  auto value = [&] {
    const uint64_t r = rng();
    // One value in three is a special one, including NaN, infinities, numbers too large for an
    // integer and valid record lengths; the rest are whole numbers from -8 to 55.
    return r % 3 == 0 ? specials[r / 3 % 14] : double(int64_t(r >> 8) % 64 - 8);
  };
  for (int round = 0; round < 400; ++round) {
    const int64_t which = int64_t(rng() % 3);
    const int64_t varId = which == 0 ? TV_VAR_PL : which == 1 ? TV_VAR_3D : TV_VAR_SSYNC;
    int64_t rows = int64_t(rng() % 4), cols = int64_t(rng() % 40);
    // Purely random shapes would seldom get past the size checks. Half of the layouts therefore
    // get a fitting length, such as 2 + 3 * 10 = 32, and the other two variables get their proper
    // 17 or 2 columns half of the time.
    if (which == 0 && rng() % 2) {
      rows = 1;
      cols = 2 + int64_t(rng() % 5) * int64_t(6 + 4 * (rng() % 3));
    }
    if (which == 1 && rng() % 2) cols = 17;
    if (which == 2 && rng() % 2) cols = 2;
    std::vector<double> v(size_t(rows * cols));
    for (double& x : v) x = value();
    if (which == 0 && v.size() >= 2 && rng() % 2) v[0] = 1 + double(rng() % 3), v[1] = 1 + double(rng() % 2);
    Set(varId, rows, cols, v);
    EXPECT_EQ(RestoreFigureProps(b.tv, id), 0);
    const TVInstance* in = inst();
    // The rounds share one instance, so a bad value let through in one round would carry over to
    // the next. Whatever was stored, the grid must keep between 1 and TV_MAX_SUBPLOTS subplots.
    ASSERT_GE(in->rows * in->cols, 1);
    ASSERT_LE(in->rows * in->cols, TV_MAX_SUBPLOTS);
  }
  EXPECT_EQ(TV_MakeSubPlots(&b.tv, id), 0);
}

TEST_F(FigPropsTest, LayoutChoicesEnterTheUndoHistory) {
  // A grid change rebuilds; undo brings the 1 x 1 layout back.
  b.host.out.clear();
  ASSERT_EQ(TV_SetSubPlotArray(&b.tv, id, 1, 3), 0);
  EXPECT_EQ(inst()->cols, 3);
  inst()->selection = 0b110;
  ASSERT_EQ(TV_SetSubPlot(&b.tv, id, Figure(0)), 0);
  EXPECT_EQ(inst()->subplots[1].figure, Figure(0));
  EXPECT_EQ(inst()->subplots[2].figure, Figure(0));
  EXPECT_EQ(Count("drawA"), 2 + 2);  // subplot 0 drew on both rebuilds, subplots 1 and 2 on the last
  EXPECT_TRUE(inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED);
  // Each of the two choices above is its own undo step: the first undo removes the figures but
  // keeps three columns, the second brings the single column back.
  ASSERT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(inst()->subplots[1].figure, TV_FIGURE_NONE);
  ASSERT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(inst()->cols, 1);
  ASSERT_EQ(TV_Redo(&b.tv, id), 0);
  EXPECT_EQ(inst()->cols, 3);

  // Free layout, then removal of the selected subplots: the others close up in order.
  TV_MakeSubPlotsFree(b.tv, id, true);
  EXPECT_EQ(inst()->rows, 3);
  EXPECT_TRUE(inst()->freeLayout);
  EXPECT_EQ(inst()->springs[2][TV_SPRING_RIGHT], 0);
  EXPECT_EQ(Get(TV_VAR_PL).size(), size_t(2 + 3 * 10));
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 2, 0, Figure(1), true), 0);
  inst()->selection = 0b010;
  // A figure of -1 removes the selected subplots. From A, none, B with the middle one selected, A
  // and B remain as subplots 0 and 1, and the selection is cleared.
  ASSERT_EQ(TV_SetSubPlot(&b.tv, id, -1), 0);
  EXPECT_EQ(inst()->rows, 2);
  EXPECT_EQ(inst()->subplots[0].figure, Figure(0));
  EXPECT_EQ(inst()->subplots[1].figure, Figure(1));
  EXPECT_EQ(inst()->selection, 0);
  inst()->selection = 0b11;
  // Removing all subplots still leaves one, without a figure, as a layout is never empty.
  ASSERT_EQ(TV_SetSubPlot(&b.tv, id, -1), 0);
  EXPECT_EQ(inst()->rows, 1);
  EXPECT_EQ(inst()->subplots[0].figure, TV_FIGURE_NONE);
  EXPECT_EQ(TV_SetSubPlot(&b.tv, id + 3, 0), 10043);
}

TEST_F(FigPropsTest, ChoosingAFigureInFreeLayoutAddsASubplot) {
  TV_SetDrawingArea(&b.tv, id, 0, 900, 0, 600);
  ASSERT_EQ(TV_SetSubPlotArray(&b.tv, id, 1, 2), 0);
  const double gx = b.tv->plotCB->gridX, gy = b.tv->plotCB->gridY;
  ASSERT_GT(gx, 0);
  const double P = 0.5;
  struct Case {
    const char* what;
    bool fixed;
    int other;  // subplot 1's springs: 0 as the preset, 1 proportional in x only, 2 proportional in y only
    double springs[6];
  } cases[] = {
      {"fixed preset", true, 0, {1, 1, 0, 1, 1, 0}},
      {"proportional preset", false, 0, {P, P, P, P, P, P}},
      {"proportional in x only", true, 1, {P, P, P, 1, 1, 0}},
      {"proportional in y only", true, 2, {1, 1, 0, P, P, P}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(TV_SetSubPlotArray(&b.tv, id, 1, 2), 0);
    TV_MakeSubPlotsFree(b.tv, id, c.fixed);
    ASSERT_EQ(inst()->rows, 2) << c.what;
    if (c.other) {
      // Subplot 1 becomes proportional in both directions, subplot 0 only in x (springs 0 to 2) or
      // only in y (springs 3 to 5). The two then differ, and the springs expected of the new
      // subplot are those of subplot 0.
      for (int j = 0; j < 6; ++j) inst()->springs[1][j] = 0.5;
      for (int j = 0; j < 3; ++j) inst()->springs[0][c.other == 1 ? j : j + 3] = 0.5;
    }
    inst()->selection = 0;
    double w[4];
    TVGetWindow(scale(0), &w[0], &w[1], &w[2], &w[3]);
    b.host.out.clear();
    ASSERT_EQ(TV_SetSubPlot(&b.tv, id, Figure(0)), 0) << c.what;
    ASSERT_EQ(inst()->rows, 3) << c.what;
    EXPECT_EQ(inst()->cols, 1);
    EXPECT_TRUE(inst()->freeLayout);
    EXPECT_EQ(inst()->selection, 0b100) << c.what;
    EXPECT_EQ(inst()->subplots[2].figure, Figure(0));
    EXPECT_EQ(inst()->subplots[0].figure, Figure(0));  // shown since the reset, unchanged
    EXPECT_EQ(inst()->subplots[1].figure, TV_FIGURE_NONE);
    EXPECT_EQ(Count("drawA"), 2) << c.what;  // the rebuild drew subplot 0 and the new subplot
    double v[4];
    TVGetWindow(scale(2), &v[0], &v[1], &v[2], &v[3]);
    // The new window is that of subplot 0 moved by one grid step each way, with its size kept, so
    // it does not hide the old one completely.
    EXPECT_EQ(v[0], w[0] + gx);
    EXPECT_EQ(v[1], w[1] + gx);
    EXPECT_EQ(v[2], w[2] + gy);
    EXPECT_EQ(v[3], w[3] + gy);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(inst()->springs[2][j], c.springs[j]) << c.what << " spring " << j;
    // The saved layout holds the new window; undo takes the subplot away again.
    const std::vector<double> pl = Get(TV_VAR_PL);
    ASSERT_EQ(pl.size(), size_t(2 + 3 * 10));
    // Index 28 is the third record's first window number: 2 for the grid, 2 * 10 for the records
    // before it and 6 for its own plain part.
    EXPECT_EQ(pl[2 + 2 * 10 + 6], w[0] + gx);
    ASSERT_EQ(TV_Undo(&b.tv, id), 0);
    EXPECT_EQ(inst()->rows, 2) << c.what;
    EXPECT_EQ(inst()->selection, 0);
  }

  // With every place taken a choice without a selection adds nothing and assigns nothing.
  inst()->maxSubplots = 2;
  inst()->selection = 0;
  ASSERT_EQ(TV_SetSubPlot(&b.tv, id, Figure(1)), 0);
  EXPECT_EQ(inst()->rows, 2);
  EXPECT_EQ(inst()->subplots[0].figure, Figure(0));
  EXPECT_EQ(inst()->subplots[1].figure, TV_FIGURE_NONE);
  // A selected subplot takes the figure instead of a new one.
  inst()->maxSubplots = 30;
  inst()->selection = 0b10;
  ASSERT_EQ(TV_SetSubPlot(&b.tv, id, Figure(1)), 0);
  EXPECT_EQ(inst()->rows, 2);
  EXPECT_EQ(inst()->subplots[1].figure, Figure(1));
}

}  // namespace
