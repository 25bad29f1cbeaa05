// Painting a figure: segments per subplot, the window background, selection frames and handles, the rubber
// band, segment queries, drawing an open list, and scratch lent while a list is open.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "support/recording_plot.h"

namespace {

using Calls = std::vector<std::string>;

const char* kDoc =
    "figure \"A\"\n"
    "draw plot([1 2 3], [4 5 6])\n";

struct DrawTest : ::testing::Test {
  TVTestBlock b;
  TVRecordingPlot host;
  int64_t id = -1;

  void SetUp() override { ASSERT_EQ(b.Start(8 << 20), 0); }

  int64_t Load(const char* text = kDoc) {
    int64_t loaded = -1;
    EXPECT_EQ(b.Load(text, &loaded), 0) << b.host.err;
    EXPECT_EQ(TV_ResetTVFile(&b.tv, loaded), 0) << b.host.err;
    return loaded;
  }
  // A rows x cols grid of figure A in a 400 x 300 area, rebuilt; the recording host installed.
  void Grid(int64_t rows, int64_t cols) {
    id = Load();
    ASSERT_EQ(TVSetSubPlotArray(b.tv, id, rows, cols), 0);
    int64_t figure = -1;
    ASSERT_EQ(TVGetNextLibElement(b.tv, id, &figure, TV_REC_FIGURE), 0);
    for (int64_t i = 0; i < rows * cols; ++i) ASSERT_EQ(TVSetSubPlot(b.tv, id, i / cols, i % cols, figure, true), 0);
    TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 300);
    ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0) << b.host.err;
    Install();
  }
  void Install() {
    TV_SetPlotCallbacks(b.tv, &host.callbacks);
    TV_SetPlotUserData(b.tv, host.user());
  }
  TVInstance* Inst() { return TVGetInstance(b.tv, id); }

  // Replaces the instance's display list by the given doubles.
  void Commit(const std::vector<double>& doubles) {
    TVOpenPlotInstance(b.tv, id, true);
    double* list = TVPlotTargetList(TVPlotArea(b.tv), &b.tv->plotTarget);
    std::copy(doubles.begin(), doubles.end(), list);
    b.tv->plotTarget.plotLength = int64_t(doubles.size());
    TVClosePlotInstance(b.tv);
  }

  int Count(const std::string& prefix) const {
    return int(std::count_if(host.calls.begin(), host.calls.end(),
                             [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
  }
  // "drawBegin x0 x1 y0 y1" of a subplot's drawable window: one per drawn segment.
  std::string SegmentBegin(int64_t i) {
    const double* w = Inst()->subplots[i].scale.window;
    return "drawBegin " + TVRoundedText(w[0]) + " " + TVRoundedText(w[1]) + " " + TVRoundedText(w[2]) + " " +
           TVRoundedText(w[3]);
  }
  int Segments(int64_t n) {
    int drawn = 0;
    for (int64_t i = 0; i < n; ++i) drawn += Count(SegmentBegin(i));
    return drawn;
  }
};

std::string Rect(double x0, double y0, double x1, double y1) {
  return "drawSelectionRect (" + TVRoundedText(x0) + "," + TVRoundedText(y0) + ") (" + TVRoundedText(x1) + "," +
         TVRoundedText(y1) + ")";
}

// A 2 x 2 grid in 400 x 300: subplot i has the outer window 200 (i % 2) .. + 200 by 150 (i / 2) .. + 150.
TEST_F(DrawTest, TwoByTwoWithTwoSelectedPaintsFourSegmentsAndTwoFrames) {
  Grid(2, 2);
  Inst()->selection = 0xA;
  Inst()->updateFlags |= TV_UPDATE_REDRAW;
  TV_DrawSubPlots(b.tv, id, true);
  EXPECT_EQ(Segments(4), 4);
  EXPECT_EQ(Count("drawLines 3 "), 4);  // each subplot's curve
  // The window background comes first: the union of the windows extended by the area's size, in winbg.
  ASSERT_GE(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0], "drawBegin 0 800 0 600");
  EXPECT_EQ(host.calls[1].substr(0, host.calls[1].find(" [")), "drawLines 5 (0,0) (800,0) (800,600) (0,600) (0,0)");
  EXPECT_NE(host.calls[1].find("fc=FFEEEEEE"), std::string::npos);
  EXPECT_EQ(host.Named("drawSelectionRect"), (Calls{Rect(200, 0, 400, 150), Rect(200, 150, 400, 300)}));
  EXPECT_EQ(host.calls.back(), Rect(200, 150, 400, 300));  // frames come last
  EXPECT_FALSE(Inst()->updateFlags & TV_UPDATE_REDRAW);

  // Without the host's rectangle the frames are dashed black outlines.
  host.calls.clear();
  host.callbacks.drawSelectionRect = nullptr;
  TV_DrawSubPlots(b.tv, id, true);
  const Calls dashed = {
      "drawLines 5 (200,0) (400,0) (400,150) (200,150) (200,0) [w=0 m=0 ls=- mk=0 fl=00 jc=0 lc=FF000000 fc=00000000 "
      "mc=00000000 mf=00000000]",
      "drawLines 5 (200,150) (400,150) (400,300) (200,300) (200,150) [w=0 m=0 ls=- mk=0 fl=00 jc=0 lc=FF000000 "
      "fc=00000000 mc=00000000 mf=00000000]",
  };
  EXPECT_EQ(Calls(host.calls.end() - 2, host.calls.end()), dashed);
}

TEST_F(DrawTest, FreeLayoutFramesHaveFourHandlesThatStayWhileTheFrameIsDragged) {
  Grid(2, 2);
  Inst()->freeLayout = 1;
  Inst()->selection = 0x2;
  TV_DrawSubPlots(b.tv, id, false);
  const Calls handles = {Rect(197, -3, 203, 3), Rect(397, -3, 403, 3), Rect(197, 147, 203, 153),
                         Rect(397, 147, 403, 153)};
  Calls expected = {Rect(200, 0, 400, 150)};
  expected.insert(expected.end(), handles.begin(), handles.end());
  EXPECT_EQ(host.Named("drawSelectionRect"), expected);
  host.calls.clear();
  b.tv->selDragOffsetSet = 1;
  b.tv->selDragOffset[0] = 10;
  b.tv->selDragOffset[1] = -5;
  TVDrawSelectionRects(b.tv, id, 1);
  expected = {Rect(210, -5, 410, 145)};
  expected.insert(expected.end(), handles.begin(), handles.end());
  EXPECT_EQ(host.calls, expected);
}

TEST_F(DrawTest, WithoutTheBackgroundFlagTheHostsBackgroundStaysAndTheRedrawFlagIsCleared) {
  Grid(1, 1);
  Inst()->updateFlags |= TV_UPDATE_REDRAW;
  TV_DrawSubPlots(b.tv, id, false);
  EXPECT_EQ(Count("drawBegin 0 800"), 0);
  for (const std::string& call : host.calls) EXPECT_EQ(call.find("fc=FFEEEEEE"), std::string::npos) << call;
  EXPECT_EQ(Segments(1), 1);
  EXPECT_FALSE(Inst()->updateFlags & TV_UPDATE_REDRAW);
  host.calls.clear();
  TV_DrawSubPlots(b.tv, id + 1, true);  // no such instance
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(DrawTest, AListEndingAfterTwoSegmentsStopsTheLoop) {
  Grid(2, 2);
  Commit({82, -1, -1, 1, 0, 82, -1, -1, 1, 1});
  TV_DrawSubPlots(b.tv, id, true);
  EXPECT_EQ(Segments(4), 2);
  EXPECT_EQ(Count(SegmentBegin(0)), 1);
  EXPECT_EQ(Count(SegmentBegin(1)), 1);
}

TEST_F(DrawTest, AListNotStartingWithASubplotStartIsNeverDrawn) {
  Grid(1, 1);
  Commit({68, -1, -1, 1, 0, 82, -1, -1, 1, 0});
  TV_DrawSubPlots(b.tv, id, false);
  EXPECT_EQ(Segments(1), 0);
  int64_t index = 0;
  EXPECT_FALSE(TVDrawPlot(b.tv, id, &index, false, &host.callbacks, host.user()));
  EXPECT_EQ(index, 0);
  index = 5;  // the subplot start itself can be drawn
  EXPECT_FALSE(TVDrawPlot(b.tv, id, &index, false, &host.callbacks, host.user()));
  EXPECT_EQ(index, 10);
  EXPECT_EQ(Segments(1), 1);
  index = 5;
  EXPECT_FALSE(TVDrawPlot(b.tv, id, &index, false, nullptr, nullptr));
  EXPECT_FALSE(TVDrawPlot(b.tv, id + 1, &index, false, &host.callbacks, host.user()));
  EXPECT_EQ(index, 5);
}

TEST_F(DrawTest, PlotOffsetFindsSegments) {
  struct Case {
    const char* what;
    std::vector<double> list;  // empty: no list
    int64_t n;
    bool found;
    int64_t index;
  };
  const std::vector<double> two = {82, -1, -1, 1, 0, 68, -1, -1, 1, 0, 82, -1, -1, 1, 1, 68, -1, -1, 1, 0};
  const std::vector<double> leading = {68, -1, -1, 1, 0, 82, -1, -1, 1, 0};
  const std::vector<double> none = {68, -1, -1, 1, 0};
  const Case cases[] = {
      {"first", two, 0, true, 0},
      {"second", two, 1, true, 10},
      {"past the last", two, 2, false, -7},
      {"after the last start", two, -1, true, 15},
      {"leading elements are segment 0", leading, 0, true, 0},
      {"then the first start is 1", leading, 1, true, 5},
      {"no start at all", none, -1, true, 0},
      {"no start: segment 0", none, 0, true, 0},
      {"no list", {}, 0, false, -7},
      {"no list, last", {}, -1, false, -7},
  };
  Grid(1, 1);
  for (const Case& c : cases) {
    if (c.list.empty()) {
      TVClearPlot(b.tv, id);
    } else {
      Commit(c.list);
    }
    int64_t index = -7;
    EXPECT_EQ(TVPlotOffset(b.tv, id, c.n, &index), c.found) << c.what;
    EXPECT_EQ(index, c.index) << c.what;
  }
}

TEST_F(DrawTest, TheRubberBandIsDrawnInTheGestureSubplotAndTheLinkedOnes) {
  Grid(1, 2);
  TVGestureState& g = b.tv->gesture;
  g.bandVisible = 1;
  g.gestureSubplot = 0;
  g.linkedMask = 0x2;
  TV_DrawSubPlots(b.tv, id, false);  // the first painting measures the character sizes, which move the windows
  const double* w0 = Inst()->subplots[0].scale.window;
  const double* w1 = Inst()->subplots[1].scale.window;
  const double dx = w1[0] - w0[0], dy = w1[2] - w0[2];
  struct Case {
    double pressY, curY;
    Calls bands;
  };
  const Case cases[] = {
      {40, 60, {Rect(10, 40, 50, 60), Rect(10 + dx, 40 + dy, 50 + dx, 60 + dy)}},
      // Along x only: the full drawable height of the gesture subplot.
      {0, 0, {Rect(10, w0[2], 50, w0[3]), Rect(10 + dx, w0[2], 50 + dx, w0[3])}},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    g.pressX = 10;
    g.curX = 50;
    g.pressY = c.pressY;
    g.curY = c.curY;
    TV_DrawSubPlots(b.tv, id, false);
    // After each of the two segments.
    Calls expected = c.bands;
    expected.insert(expected.end(), c.bands.begin(), c.bands.end());
    EXPECT_EQ(host.Named("drawSelectionRect"), expected) << c.pressY;
  }
}

// While the instance's own list is open (a handler is writing it), the part written so far is drawn with the
// rest of the list's capacity as scratch.
TEST_F(DrawTest, AnOpenListIsDrawnWithTheRestOfItsCapacityAsScratch) {
  Grid(1, 1);
  TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
  TVOpenPlotInstance(b.tv, id, true);
  int64_t index = 0;
  EXPECT_FALSE(TVDrawPlot(b.tv, id, &index, false, &host.callbacks, host.user()));  // no subplot attached
  TVAttachSubplotToPlotInstance(b.tv, 0);
  ASSERT_EQ(b.Command("plot([1 2 3], [4 5 6])"), 0) << b.host.err;
  const TVPlotTarget& t = b.tv->plotTarget;
  double* list = TVPlotTargetList(TVPlotArea(b.tv), &t);
  ASSERT_GT(t.plotCapacity - t.plotLength, 100);
  std::fill(list + t.plotLength, list + t.plotLength + 100, 12345.0);
  const std::vector<double> written(list, list + t.plotLength);
  EXPECT_FALSE(TVDrawPlot(b.tv, id, &index, false, &host.callbacks, host.user()));
  EXPECT_EQ(index, t.plotLength);
  EXPECT_EQ(Count("drawLines 3 "), 1);
  // The curve's pixel coordinates went right behind the write position.
  EXPECT_NE(list[t.plotLength], 12345.0);
  EXPECT_EQ(std::vector<double>(list, list + t.plotLength), written);
  TVClosePlotInstance(b.tv);
}

// Drawing another instance or borrowing scratch while a list is open never touches that list.
TEST_F(DrawTest, ScratchBorrowedWhileAnotherListIsOpenLeavesThatListIntact) {
  // Blocks: a hole where the first instance's list was, the other instance's list, then the open list in
  // the rest. Lending the largest free block would lend the open list.
  const int64_t first = Load();
  Grid(1, 1);
  const int64_t other = id;
  id = Load();
  TVClearPlot(b.tv, first);
  TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
  TVOpenPlotInstance(b.tv, id, true);  // the largest free block
  TVAttachSubplotToPlotInstance(b.tv, 0);
  ASSERT_EQ(b.Command("plot(1:50, sin(1:50))"), 0) << b.host.err;
  const TVPlotTarget& t = b.tv->plotTarget;
  double* list = TVPlotTargetList(TVPlotArea(b.tv), &t);
  const std::vector<double> written(list, list + t.plotLength);

  int64_t index = 0;
  EXPECT_FALSE(TVDrawPlot(b.tv, other, &index, false, &host.callbacks, host.user()));
  EXPECT_EQ(Count("drawLines 3 "), 1);
  void* memory = nullptr;
  int64_t bytes = 0;
  TV_GetTmpMemPlot(b.tv, &memory, &bytes);
  ASSERT_NE(memory, nullptr);
  EXPECT_GT(bytes, 0);
  const char* lo = static_cast<const char*>(memory);
  const char* listBytes = reinterpret_cast<const char*>(list);
  EXPECT_TRUE(lo + bytes <= listBytes || lo >= listBytes + t.plotCapacity * 8) << "scratch overlaps the open list";
  std::memset(memory, 0xFF, size_t(bytes));
  EXPECT_EQ(std::vector<double>(list, list + t.plotLength), written);
  TVClosePlotInstance(b.tv);
  double* committed = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &committed, &length));
  EXPECT_EQ(std::vector<double>(committed, committed + length), written);
  EXPECT_TRUE(TVCheckPlotBlocks(TVPlotArea(b.tv)));
  EXPECT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), other, nullptr, nullptr));
}

// Whatever a document's values and style table hold (here numbers no command takes, set directly as a damaged
// state or another host might leave them: margins and font sizes of 1e308, -1e308, infinities, NaN, and a curve
// through 1e308), the painting hands the drawing host finite numbers only, and still paints.
TEST_F(DrawTest, TheHostReceivesFiniteNumbersOnlyWhateverTheStylesAndValues) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    void (*change)(TVStyleTable&, double);
  };
  const Case cases[] = {
      {"right margin", [](TVStyleTable& t, double v) { t.plotmargin.right = v; }},
      {"bottom margin", [](TVStyleTable& t, double v) { t.plotmargin.bottom = v; }},
      {"left and top margins", [](TVStyleTable& t, double v) { t.plotmargin.left = t.plotmargin.top = v; }},
      {"centred label sizes",
       [](TVStyleTable& t, double v) { t.plotmargin.centeredLabelWidth = t.plotmargin.centeredLabelHeight = v; }},
      {"every font size",
       [](TVStyleTable& t, double v) {
         for (TVFont_struct& f : t.fonts) f.size = v;
       }},
  };
  const char* doc =
      "functions {@\nfunction drawIt()\n  plot([1 2 3], [4 1e308 6]); legend('a'); title('T'); label('x', 'y');\n"
      "end\n@}\nfigure \"A\"\ndraw drawIt()\n";
  for (const Case& c : cases)
    for (const double v : {1e308, -1e308, inf, -inf, nan}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(v);
      id = Load(doc);
      c.change(Inst()->styles, v);
      TV_SetDrawingArea(&b.tv, id, 0, 400, 0, 300);
      (void)TV_MakeSubPlots(&b.tv, id);
      Install();
      host.calls.clear();
      host.nonFinite = 0;
      TV_DrawSubPlots(b.tv, id, true);
      EXPECT_EQ(host.nonFinite, 0);
      EXPECT_GT(Count("drawLines"), 0);
      TV_SetPlotCallbacks(b.tv, nullptr);
      (void)TV_TerminateTVFile(&b.tv, id);
    }
}

}  // namespace
