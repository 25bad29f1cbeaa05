// The figure commands: names, execute / enabled / checked on a loaded document, the target rules (subplot 0 of
// a 1 x 1 grid, else the selection), undo frames, scale synchronisation, zoom, camera, and the tvguicmd row.
#include <cmath>
#include <string>

#include "figures/tv_scale.h"
#include "runtime/mouse_fixture.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_scaleopts.h"
#include "runtime/tv_stdparam.h"

namespace {

// Three figures with distinct x ranges (1..10, 1..40, 5..8).
const char* kDoc =
    "variable s\n"
    "figure \"A\"\n"
    "draw plot(1:10, 1:10)\n"
    "figure \"B\"\n"
    "draw plot(1:40, 1:40)\n"
    "figure \"C\"\n"
    "draw plot(5:8, 5:8)\n";

// Starting from position -1, the walk takes k + 1 steps through the figure records, so k counts
// from 0: k = 2 takes three steps and ends on figure "C" of kDoc. A failed step is reported but
// does not stop the loop, so the position returned after a failure means nothing.
int64_t Offset(TV_struct* c, int64_t id, int k) {
  int64_t pos = -1;
  for (int i = 0; i <= k; ++i) EXPECT_EQ(TVGetNextLibElement(c, id, &pos, TV_REC_FIGURE), 0);
  return pos;
}

// SetUp loads kDoc afresh for each test, after the base fixture has made the block. The shorthands
// below then address that one instance through b.tv and id.
struct GuiCmdTest : TVMouseTest {
  void SetUp() override {
    TVMouseTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(kDoc));
  }
  int Run(int64_t command) { return TV_GUICommand(b.tv, id, command); }
  bool Enabled(int64_t command) { return TV_GUIIsCommandEnabled(b.tv, id, command); }
  bool Checked(int64_t command, bool* mixed = nullptr) { return TV_GUIIsCommandChecked(b.tv, id, command, mixed); }
  // A rows x cols grid whose subplot i shows figure i % 3, made and initialised, nothing selected.
  void Grid(int64_t rows, int64_t cols) {
    // The ASSERT macros return from this method alone, so callers wrap Grid in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(TVSetSubPlotArray(b.tv, id, rows, cols), 0);
    // Subplots are numbered row by row. In a 2 x 3 grid, i = 4 is row 1, column 1 and shows figure
    // 4 % 3 = 1, which is "B".
    for (int64_t i = 0; i < rows * cols; ++i)
      ASSERT_EQ(TVSetSubPlot(b.tv, id, i / cols, i % cols, Offset(b.tv, id, int(i % 3)), false), 0);
    ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0);
    for (int64_t i = 0; i < rows * cols; ++i) {
      ASSERT_TRUE(d->Scale(i)->valid) << i;
      TVSetScaleInited(d->Scale(i), true);
    }
    // The selection is a bit mask with bit i for subplot i. It is cleared last so that a test
    // picks its own targets.
    Inst()->selection = 0;
  }
  std::pair<double, double> X(int64_t i) {
    double x0 = 0, x1 = 0;
    TVXRange(d->Scale(i), &x0, &x1);
    return {x0, x1};
  }
  void ExpectSameX(int64_t i, int64_t j) {
    const auto [a0, a1] = X(i);
    const auto [b0, b1] = X(j);
    // The tolerance grows with the limits: for a range of 1 to 40 it is 41e-9. Two limits of
    // exactly zero leave no tolerance at all.
    const double tolerance = 1e-9 * (std::abs(b0) + std::abs(b1));
    EXPECT_NEAR(a0, b0, tolerance) << i << " " << j;
    EXPECT_NEAR(a1, b1, tolerance) << i << " " << j;
  }
};

}  // namespace

// Grid commands are numbered 43 + 5 * rows + columns with both counts from 1 to 4, so 2x3 gives 43
// + 10 + 3 = 56. Text that matches no name in full gives 0: a trailing space, a name cut short and
// a capital X between the digits are all refused.
TEST(GuiCommandNames, NamesIgnoreCaseExceptTheLayoutX) {
  const struct {
    const char* name;
    int64_t number;
  } cases[] = {{"file/reset", 1},           {"FILE/RESET", 1},        {"action/zoom-x", 5},
               {"Scale/Log-Y", 19},         {"3d/auto-up-vector", 29}, {"grid/z", 39},
               {"tv/sandbox", 42},          {"layout/1x1", 49},       {"LAYOUT/2x3", 56},
               {"layout/4x4", 67},          {"layout/free", 69},      {"layout/fixed", 70},
               {"layout/2X3", 0},           {"layout/5x1", 0},        {"layout/0x1", 0},
               {"layout/1x1 ", 0},          {"file/reset ", 0},       {"file/rese", 0},
               {"", 0},                     {"action/zoom-x-in", 0}};
  for (const auto& k : cases) EXPECT_EQ(TV_GUITextToCommand(k.name, -1), k.number) << k.name;
}

TEST_F(GuiCmdTest, NumbersWithoutCommandAndMissingInstances) {
  // The numbers 48, 53, 58 and 63 are where the layout formula would put a column count of 0, and
  // 68 is where 4 x 5 would fall. They lie between real commands, so a plain range check would let
  // them through.
  for (int64_t n : {-1, 0, 43, 48, 53, 58, 63, 68, 71, 127, 1 << 30}) {
    const int32_t flags = Inst()->updateFlags;
    EXPECT_EQ(Run(n), ZIA_ERR_NOT_SUPPORTED) << n;
    EXPECT_TRUE(Enabled(n)) << n;
    // Starts as true so that the check below proves the call writes false, rather than leaving the
    // variable alone.
    bool mixed = true;
    EXPECT_FALSE(Checked(n, &mixed)) << n;
    EXPECT_FALSE(mixed) << n;
    EXPECT_EQ(Inst()->updateFlags, flags) << n;
  }
  // Every command of an id that names no instance: 10043, never checked.
  bool numbered[71] = {};
  // The table marks the numbers that carry a command: 1 to 42, the sixteen grids from 49 to 67
  // without the gaps, and 69 and 70. It has 71 entries so that 70 is a valid index.
  for (int64_t n = 1; n <= 42; ++n) numbered[n] = true;
  for (int r = 1; r <= 4; ++r)
    for (int k = 1; k <= 4; ++k) numbered[43 + 5 * r + k] = true;
  numbered[69] = numbered[70] = true;
  for (int64_t n = 1; n <= 70; ++n) {
    // The number is judged before the id: a number without a command gives ZIA_ERR_NOT_SUPPORTED
    // even when the instance does not exist.
    EXPECT_EQ(TV_GUICommand(b.tv, id + 1, n),
              numbered[n] ? int(TV_ERR_NONEXISTENT_INSTANCE) : int(ZIA_ERR_NOT_SUPPORTED))
        << n;
    EXPECT_FALSE(TV_GUIIsCommandChecked(b.tv, id + 1, n, nullptr)) << n;
    // A missing instance disables the real commands, while numbers without a command still report
    // enabled, as they do for a good id.
    EXPECT_EQ(TV_GUIIsCommandEnabled(b.tv, id + 1, n), !numbered[n]) << n;
  }
}

TEST_F(GuiCmdTest, ToolsResetAndLayouts) {
  // Pairs of command number and the action it selects. The two do not run in step: command 4 gives
  // action 6 and command 5 gives action 3, so the mapping cannot be replaced by an offset.
  const int64_t tools[][2] = {{2, 1}, {3, 2}, {4, 6}, {5, 3}, {6, 7}, {7, 4}, {8, 8}, {9, 5}};
  for (const auto& t : tools) {
    EXPECT_TRUE(Enabled(t[0]));
    ASSERT_EQ(Run(t[0]), 0);
    EXPECT_EQ(TV_GetAction(b.tv), t[1]) << t[0];
    // The tools exclude one another: after each choice, exactly the chosen one is checked.
    for (const auto& other : tools) EXPECT_EQ(Checked(other[0]), other[0] == t[0]) << t[0] << " " << other[0];
  }
  EXPECT_TRUE(Enabled(1));
  // Cleared first so that the comparison below sees the flags of this command and none left by the
  // tools above.
  Inst()->updateFlags = 0;
  ASSERT_EQ(Run(1), 0);
  EXPECT_EQ(Inst()->updateFlags, TV_UPDATE_RESET | TV_UPDATE_MENU_STATES);
  EXPECT_FALSE(Checked(1));

  // Layout commands change the grid without an undo frame.
  ASSERT_TRUE(Enabled(55));
  const int64_t frames = d->Frames();
  ASSERT_EQ(Run(43 + 5 * 2 + 3), 0);
  EXPECT_EQ(Inst()->rows, 2);
  EXPECT_EQ(Inst()->cols, 3);
  EXPECT_TRUE(Checked(56));
  EXPECT_FALSE(Checked(55));
  EXPECT_FALSE(Checked(69));
  EXPECT_EQ(d->Frames(), frames);
  ASSERT_EQ(Run(70), 0);
  EXPECT_TRUE(Inst()->freeLayout);
  EXPECT_TRUE(Checked(70));
  EXPECT_FALSE(Checked(69));
  EXPECT_FALSE(Checked(56)) << "free layout: no grid command is checked";
  // The count is taken again after command 70, so the check at the end speaks for the return to 1
  // x 1 alone.
  const int64_t freeFrames = d->Frames();
  ASSERT_EQ(Run(49), 0);
  EXPECT_TRUE(Checked(49));
  EXPECT_EQ(d->Frames(), freeFrames);
}

TEST_F(GuiCmdTest, TargetsAreSubplotZeroOfOneByOneElseTheSelection) {
  // 1 x 1: subplot 0 whatever the selection.
  Inst()->selection = 0;
  int64_t frames = d->Frames();
  ASSERT_EQ(Run(18), 0);
  // Whether log x may change is up to the document, through userKindMask, so the test accepts both
  // outcomes: with the bit allowed, log x comes on and adds one frame; without it, the bit stays
  // clear.
  EXPECT_EQ(d->Scale(0)->kind & 0x1, d->Scale(0)->userKindMask & 0x1);
  if (d->Scale(0)->userKindMask & 0x1) {
    EXPECT_EQ(d->Frames(), frames + 1);
    EXPECT_EQ(d->FrameReason(), TV_UNDO_SCALE);
  }
  // 2 x 2 with nothing selected: nothing changes, no frame, and the option commands are disabled.
  ASSERT_NO_FATAL_FAILURE(Grid(2, 2));
  // Allows log x (0x1), log y (0x2) and dB (0x10) everywhere, so that the missing selection is
  // what holds the commands back and not the mask.
  for (int64_t i = 0; i < 4; ++i) d->Scale(i)->userKindMask = 0x13;
  frames = d->Frames();
  for (int64_t n : {12, 14, 18, 19, 22, 35, 37}) {
    EXPECT_FALSE(Enabled(n)) << n;
    // Running a command without a target is no error: it returns 0 and leaves the scales as they
    // were.
    ASSERT_EQ(Run(n), 0) << n;
  }
  for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(d->Scale(i)->kind & 0x13, 0) << i;
  EXPECT_EQ(d->Frames(), frames);
  // Subplots 1 and 2 selected: only they change, one frame per command.
  Inst()->selection = 0x6;
  ASSERT_TRUE(Enabled(18));
  ASSERT_EQ(Run(18), 0);
  EXPECT_EQ(d->Frames(), frames + 1);
  for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(d->Scale(i)->kind & 0x1, i == 1 || i == 2 ? 1 : 0) << i;
  EXPECT_TRUE(Checked(18));
  // Mixed: one of the two has log y.
  d->Scale(2)->kind |= 0x2;
  bool mixed = false;
  EXPECT_FALSE(Checked(19, &mixed));
  EXPECT_TRUE(mixed);
}

TEST_F(GuiCmdTest, LogAndDbToggles) {
  d->Scale()->userKindMask = 0x13;
  // Log y and dB exclude each other, so switching one on clears the other: 0x2 with command 20
  // gives 0x10. Log x is independent of log y: 0x3 with command 19 loses 0x2 and keeps 0x1.
  const struct {
    int64_t before, command, after;  // kind bits 0x1B
  } cases[] = {
      {0x0, 18, 0x1},  {0x1, 18, 0x0},  {0x10, 19, 0x2},  // log y asked on a dB axis: log y, no dB
      {0x2, 20, 0x10}, {0x10, 20, 0x0}, {0x3, 19, 0x1},
  };
  for (const auto& k : cases) {
    d->Scale()->kind = (d->Scale()->kind & ~int64_t(0x1B)) | k.before;
    ASSERT_EQ(Run(k.command), 0);
    EXPECT_EQ(d->Scale()->kind & 0x1B, k.after) << k.before << " " << k.command;
  }
  // With only the log x bit allowed, command 18 stays enabled, while log y and dB are disabled.
  d->Scale()->userKindMask = 0x1;
  EXPECT_TRUE(Enabled(18));
  EXPECT_FALSE(Enabled(19));
  EXPECT_FALSE(Enabled(20));
}

TEST_F(GuiCmdTest, GridCommands) {
  d->Scale()->offeredOptions |= 0x70000;  // the document offers grid levels
  const int64_t enabled = TVGetGridEnabled(d->Scale());
  ASSERT_TRUE(enabled & 0x70000);
  // The three levels share the bits 0x70000 and one is set at a time. Choosing the level already
  // in force moves to another level instead of to none: command 34 at 0x10000 gives 0x20000, and
  // command 36 at 0x40000 gives 0x20000.
  const struct {
    int64_t before, command, after;
  } levels[] = {{0x10000, 34, 0x20000}, {0x20000, 34, 0x10000}, {0x10000, 35, 0x20000},
                {0x20000, 35, 0x10000}, {0x20000, 36, 0x40000}, {0x40000, 36, 0x20000}};
  for (const auto& k : levels) {
    TVSetGridOptions(d->Scale(), k.before, 0x70000);
    const int64_t own = k.command == 34 ? 0x10000 : k.command == 35 ? 0x20000 : 0x40000;
    EXPECT_EQ(Checked(k.command), k.before == own) << k.command;
    // Read after the level has been set up, so that the one extra frame expected below is the
    // command's own.
    const int64_t frames = d->Frames();
    Inst()->updateFlags = 0;
    ASSERT_EQ(Run(k.command), 0);
    EXPECT_EQ(TVGetGridOptions(d->Scale()) & 0x70000, k.after) << k.before << " " << k.command;
    EXPECT_EQ(d->Frames(), frames + 1);
    EXPECT_EQ(d->FrameReason(), TV_UNDO_GRID);
    EXPECT_EQ(Inst()->updateFlags, TV_UPDATE_REDRAW | TV_UPDATE_MENU_STATES);
  }
  // Axis grid toggles, when the scale offers them.
  for (const auto& [command, bit] : {std::pair<int64_t, int64_t>{37, 0x4}, {38, 0x80}}) {
    if (!(enabled & bit)) continue;
    // The starting state comes from the document, so the toggle is checked against what was found
    // and not against a fixed value.
    const bool was = TVGetGridOptions(d->Scale()) & bit;
    EXPECT_EQ(Checked(command), was);
    ASSERT_EQ(Run(command), 0);
    EXPECT_EQ(bool(TVGetGridOptions(d->Scale()) & bit), !was) << command;
  }
}

TEST_F(GuiCmdTest, LocksAndCentredLabels) {
  ASSERT_NO_FATAL_FAILURE(Grid(1, 3));
  Inst()->selection = 0x7;
  // Two of the three selected scales are locked, which makes the state mixed. A command on a mixed
  // selection locks them all; it does not invert each one. Once all are locked, the next run
  // unlocks them all.
  TVLockScale(d->Scale(0));
  TVLockScale(d->Scale(1));
  ASSERT_TRUE(Enabled(12));
  bool mixed = false;
  EXPECT_FALSE(Checked(12, &mixed));
  EXPECT_TRUE(mixed);
  ASSERT_EQ(Run(12), 0);
  EXPECT_EQ(d->FrameReason(), TV_UNDO_SCALE);
  for (int64_t i = 0; i < 3; ++i) EXPECT_TRUE(TVGetLockedState(d->Scale(i))) << i;
  EXPECT_TRUE(Checked(12, &mixed));
  EXPECT_FALSE(mixed);
  ASSERT_EQ(Run(12), 0);
  for (int64_t i = 0; i < 3; ++i) EXPECT_FALSE(TVGetLockedState(d->Scale(i))) << i;

  // Overview locks count only subplots showing an overview.
  EXPECT_FALSE(Enabled(13));
  // All three subplots are still selected, but from here subplot 1 is the one that shows an
  // overview, so its lock alone decides whether 13 is enabled and checked.
  d->Scale(1)->overviewOn = 1;
  ASSERT_TRUE(Enabled(13));
  EXPECT_FALSE(Checked(13));
  ASSERT_EQ(Run(13), 0);
  EXPECT_TRUE(TVGetOverviewLockedState(d->Scale(1)));
  EXPECT_TRUE(Checked(13));
  EXPECT_EQ(d->FrameReason(), TV_UNDO_SCALE);

  // Centred labels: every subplot, no frame.
  const bool centred = TV_GetCenteredLabels(b.tv, id);
  const int64_t frames = d->Frames();
  ASSERT_EQ(Run(40), 0);
  EXPECT_EQ(TV_GetCenteredLabels(b.tv, id), !centred);
  EXPECT_EQ(d->Frames(), frames);
  EXPECT_FALSE(Checked(40));
}

TEST_F(GuiCmdTest, ScaleSynchronisationOfTheSelection) {
  ASSERT_NO_FATAL_FAILURE(Grid(2, 2));
  // Subplot 0 already in group 1; x sync of 1 and 3 gives them group 2 and 1's x range.
  TV_SetSubPlotScaleSync(b.tv, id, 0, 1, 2);
  EXPECT_EQ(TV_FirstUnusedSubPlotScaleSyncId(b.tv, id), 2);
  // Only limits set by the program or the user are copied.
  TVSetLimits(d->Scale(1), 2, 30, 2, 30, 0, 1);
  // 0xA is binary 1010, that is subplots 1 and 3.
  Inst()->selection = 0xA;
  int64_t state = 0;
  EXPECT_EQ(TV_GetScaleSyncForSelection(b.tv, id, &state, nullptr), 1);
  EXPECT_EQ(state, 0x0F);
  for (int64_t n = 21; n <= 24; ++n) EXPECT_TRUE(Enabled(n)) << n;
  EXPECT_TRUE(Checked(21));
  EXPECT_FALSE(Enabled(25));
  const int64_t frames = d->Frames();
  ASSERT_EQ(Run(22), 0);
  EXPECT_EQ(d->Frames(), frames);
  // Group 1 is held by subplot 0, so the pair gets the first unused id, 2. Joining group 1 would
  // have tied them to subplot 0 as well.
  EXPECT_EQ(Inst()->subplots[1].syncGroup, 2);
  EXPECT_EQ(Inst()->subplots[3].syncGroup, 2);
  EXPECT_EQ(Inst()->subplots[3].syncKind, 2);
  ExpectSameX(3, 1);
  // Subplots 0 and 3 both show figure "A" (3 % 3 = 0), so a difference between them shows that the
  // copy reached subplot 3.
  EXPECT_NE(X(3), X(0));
  double y0 = 0, y1 = 0;
  TVYRange(d->Scale(3), &y0, &y1);
  EXPECT_LT(y1, 20) << "x only: subplot 1's y range (2 .. 30) stays its own";
  EXPECT_TRUE(Checked(22));
  EXPECT_FALSE(Checked(21));
  // Back to none.
  ASSERT_EQ(Run(21), 0);
  // Kind 1 together with group 0 stands for no synchronisation.
  EXPECT_EQ(Inst()->subplots[1].syncKind, 1);
  EXPECT_EQ(Inst()->subplots[3].syncGroup, 0);

  // One synchronised target: only "no" is enabled; one unsynchronised target: none.
  Inst()->selection = 0x1;
  EXPECT_TRUE(Enabled(21));
  EXPECT_FALSE(Enabled(22));
  Inst()->selection = 0x2;
  EXPECT_FALSE(Enabled(21));

  // Selecting a group: subplots 0 and 2 in group 1, only 2 selected keeps only 2.
  TV_SetSubPlotScaleSync(b.tv, id, 2, 1, 2);
  Inst()->selection = 0x4;
  ASSERT_TRUE(Enabled(25));
  ASSERT_EQ(Run(25), 0);
  EXPECT_EQ(Inst()->selection, 0x4);
  // Subplots 0 and 1 are selected. The result 0x5 holds 0 and its partner 2 from group 1; subplot
  // 1 belongs to no group and drops out.
  Inst()->selection = 0x3;
  ASSERT_EQ(Run(25), 0);
  EXPECT_EQ(Inst()->selection, 0x5);
}

TEST_F(GuiCmdTest, ZoomFollowsSynchronisedSubplots) {
  ASSERT_NO_FATAL_FAILURE(Grid(1, 3));
  // 0 and 1 share x; 0 is the target.
  TV_SetSubPlotScaleSync(b.tv, id, 0, 1, 2);
  TV_SetSubPlotScaleSync(b.tv, id, 1, 1, 2);
  Inst()->selection = 0x1;
  ASSERT_TRUE(Enabled(16));
  // Subplot 2 is outside the group and must keep its range through the zoom.
  const auto before = X(0), other = X(2);
  const int64_t frames = d->Frames();
  ASSERT_EQ(Run(16), 0);
  EXPECT_EQ(d->Frames(), frames + 1);
  EXPECT_EQ(d->FrameReason(), TV_UNDO_SCALE);
  const auto after = X(0);
  // Zooming in halves the width about an unchanged centre: a range of 1 to 10 would become 3.25 to
  // 7.75, with 5.5 in the middle both times. Command 17 below doubles the width and so restores
  // it.
  EXPECT_NEAR(after.second - after.first, (before.second - before.first) / 2, 1e-9 * (before.second - before.first));
  EXPECT_NEAR((after.first + after.second) / 2, (before.first + before.second) / 2, 1e-6);
  ExpectSameX(1, 0);
  EXPECT_EQ(X(2), other);
  ASSERT_EQ(Run(17), 0);
  EXPECT_NEAR(X(0).second - X(0).first, before.second - before.first, 1e-9 * (before.second - before.first));
  ExpectSameX(1, 0);
  // Nothing selected in a grid: no zoom, no frame.
  Inst()->selection = 0;
  EXPECT_FALSE(Enabled(14));
  ASSERT_EQ(Run(14), 0);
  // The two frames belong to commands 16 and 17; command 14 without a target adds none.
  EXPECT_EQ(d->Frames(), frames + 2);
}

TEST_F(GuiCmdTest, CameraCommandsNeedA3dTarget) {
  ASSERT_NO_FATAL_FAILURE(Grid(1, 2));
  Inst()->selection = 0x3;
  for (int64_t n = 26; n <= 29; ++n) EXPECT_FALSE(Enabled(n)) << n;
  // One 3D subplot among the targets is enough to enable the camera commands.
  d->Scale(1)->is3d = 1;
  TVCamSetAutoTarget(d->Scale(0), true);
  TVCamSetAutoTarget(d->Scale(1), false);
  bool mixed = false;
  ASSERT_TRUE(Enabled(27));
  EXPECT_TRUE(Checked(27, &mixed)) << "OR over the targets";
  EXPECT_TRUE(mixed);
  // As the command reads as checked, running it switches the automatic target off on both scales,
  // including the one that had it off already.
  ASSERT_EQ(Run(27), 0);
  bool autoTarget = true;
  for (int64_t i = 0; i < 2; ++i) {
    TVCamGet(d->Scale(i), &autoTarget, nullptr, nullptr, nullptr);
    EXPECT_FALSE(autoTarget) << i;
  }
  EXPECT_EQ(d->FrameReason(), TV_UNDO_SCALE);
  const bool perspective = Checked(26);
  ASSERT_EQ(Run(26), 0);
  EXPECT_EQ(TVCamIsPerspective(d->Scale(0)), !perspective);
  EXPECT_EQ(TVCamIsPerspective(d->Scale(1)), !perspective);
}

TEST_F(GuiCmdTest, SelectAllFollowsTheDocument) {
  ASSERT_NO_FATAL_FAILURE(Grid(2, 2));
  // Whether everything may be selected depends on the document, so both outcomes are covered. When
  // it is not allowed, the commands still return 0 and leave the selection as it is.
  const bool allowed = TV_CanSelectAllSubPlots(b.tv, id);
  ASSERT_EQ(Run(10), 0);
  EXPECT_EQ(Inst()->selection, allowed ? 0xF : 0);
  Inst()->selection = 0x2;
  ASSERT_EQ(Run(11), 0);
  EXPECT_EQ(Inst()->selection, allowed ? 0 : 0x2);
  EXPECT_EQ(TV_SelectAllSubPlots(b.tv, id + 1, true), TV_ERR_NONEXISTENT_INSTANCE);
}

TEST_F(GuiCmdTest, SyncIdsAndPairCopies) {
  ASSERT_NO_FATAL_FAILURE(Grid(1, 3));
  EXPECT_EQ(TV_FirstUnusedSubPlotScaleSyncId(b.tv, id), 1) << "every subplot in group 0";
  // From the largest id a document makes up (a restore refuses larger ones; a host may store any), the least
  // id >= 0 that no subplot holds.
  constexpr int64_t kTop = TV_MAX_SYNC_GROUP, kMax = INT64_MAX;
  // Normally the result is the largest group in use plus one: {0, 4, 0} gives 5. A subplot of kind
  // 0 holds no group, so {9, 3, 0} with kinds {0, 2, 1} gives 4. Once the largest id reaches kTop,
  // adding one is no longer possible and the lowest free id is taken: {kTop, 0, 2} gives 1. If the
  // subplot with group 0 has kind 0, even 0 counts as free.
  const struct {
    int64_t groups[3], kinds[3], next;
  } ids[] = {{{0, 4, 0}, {1, 2, 1}, 5},       {{-7, -3, 0}, {2, 2, 1}, 1},       {{9, 3, 0}, {0, 2, 1}, 4},
             {{kTop - 1, 0, 0}, {2, 1, 1}, kTop}, {{kTop, 0, 2}, {2, 1, 4}, 1},  {{kMax, 0, 1}, {8, 2, 4}, 2},
             {{kMax, kMax, 0}, {2, 2, 1}, 1},  {{kMax, 0, 1}, {2, 0, 2}, 0},    {{INT64_MIN, kMax, 5}, {2, 0, 2}, 6}};
  for (const auto& k : ids) {
    for (int64_t i = 0; i < 3; ++i) {
      Inst()->subplots[i].syncGroup = k.groups[i];
      Inst()->subplots[i].syncKind = k.kinds[i];
    }
    EXPECT_EQ(TV_FirstUnusedSubPlotScaleSyncId(b.tv, id), k.next) << k.groups[0] << " " << k.groups[1];
  }
  EXPECT_EQ(TV_FirstUnusedSubPlotScaleSyncId(b.tv, id + 1), 0);
  // Kind 0 clears the group; indexes outside the grid are ignored.
  TV_SetSubPlotScaleSync(b.tv, id, 1, 6, 0);
  EXPECT_EQ(Inst()->subplots[1].syncGroup, 0);
  // Index 3 is the first one past the 1 x 3 grid, and 1 << 40 would turn into 0, a valid index, if
  // it were cut to 32 bits.
  for (int64_t bad : {int64_t(-1), int64_t(3), int64_t(30), int64_t(1) << 40})
    TV_SetSubPlotScaleSync(b.tv, id, bad, 5, 2);
  EXPECT_EQ(Inst()->subplots[3].syncGroup, 0) << "outside the grid: untouched";

  // Pair copies need a source, a kind other than 1 and both indexes in the grid; the number comes back.
  TVSetLimits(d->Scale(1), 2, 30, 2, 30, 0, 1);
  const auto before = X(0);
  const struct {
    int64_t source, destination, kind;
  } refused[] = {{-1, 0, 2}, {1, 0, 1}, {1, 3, 2}, {3, 0, 2}, {1, -1, 2}};
  for (const auto& k : refused) {
    EXPECT_EQ(TV_SyncScale(b.tv, id, k.source, k.destination, k.kind, 17), 17);
    EXPECT_EQ(X(0), before) << k.source << " " << k.destination << " " << k.kind;
  }
  Inst()->updateFlags = 0;
  EXPECT_EQ(TV_SyncScale(b.tv, id, 1, 0, 8, 3), 3);
  ExpectSameX(0, 1);
  // A copied range asks for a rebuild, unlike the grid commands, which ask for a redraw.
  EXPECT_EQ(Inst()->updateFlags, TV_UPDATE_REBUILD | TV_UPDATE_FIGURE_CHANGED);
}
