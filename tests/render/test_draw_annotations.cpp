#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "figures/tv_plotblocks.h"
#include "render/tv_draw_annotations.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Calls = std::vector<std::string>;

// The data point (x, y) is at (30 x, 200 - 20 y) in a 300 by 200 drawable window; characters 6 by 12.
struct AnnotationTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  std::vector<double> list;
  double scratch[64];

  void SetUp() override {
    TVSetTestPlane(&s);
    for (double& m : s.margins) m = 0;
    s.charWidth = 6;
    s.charHeight = 12;
    s.labelWidth = 7;
    s.labelHeight = 12;
    s.altOffset = 100;
    s.altFactor = -1;
  }

  // numbers, then the text as a byte count and packed bytes.
  TVElementRef Element(int64_t kind, const std::vector<double>& numbers, const std::string& text) {
    list.assign(TV_EL_HEADER_DOUBLES, 0.0);
    list.insert(list.end(), numbers.begin(), numbers.end());
    list.push_back(double(text.size()));
    const size_t at = list.size();
    list.resize(at + size_t(TVTextDoubles(int64_t(text.size()))));
    TVPackText(list.data() + at, text.data(), int64_t(text.size()));
    TVPutElementHeader(list.data(), 0, kind, -1, 0, int64_t(list.size()) - TV_EL_HEADER_DOUBLES);
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(list.data(), int64_t(list.size()), 0, &ref));
    return ref;
  }
};

TEST_F(AnnotationTest, TextsAnchorWithTheirAlignment) {
  struct Case {
    int64_t kind;
    double align;
    const char* expected;
  };
  const Case cases[] = {
      {TV_EL_TEXT, 5, "drawText \"peak\" align=5 colour=none (60,140)"},  // left and top: hangs below right
      {TV_EL_TEXT, 10, "drawText \"peak\" align=10 colour=none (60,140)"},
      {TV_EL_TEXT3, 0, "drawText \"peak\" align=0 colour=none (60,140)"},
      {TV_EL_TEXT, 99, "drawText \"peak\" align=0 colour=none (60,140)"},  // not alignment bits: centred
      {TV_EL_TEXT, NAN, "drawText \"peak\" align=0 colour=none (60,140)"},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    TVDrawTextElement(Element(c.kind, {2, 3, 7, c.align}, "peak"), &s, scratch, 3, &host.callbacks, host.user());
    EXPECT_EQ(host.calls, Calls{c.expected}) << c.align;
  }
}

TEST_F(AnnotationTest, TextsNeedScratchACallbackA2DViewAndTheirBytes) {
  TVElementRef ref = Element(TV_EL_TEXT, {2, 3, 0, 5}, "peak");
  TVDrawTextElement(ref, &s, scratch, 2, &host.callbacks, host.user());
  TVDrawTextElement(ref, &s, nullptr, 3, &host.callbacks, host.user());
  s.is3d = 1;
  TVDrawTextElement(ref, &s, scratch, 3, &host.callbacks, host.user());
  s.is3d = 0;
  list[TV_EL_HEADER_DOUBLES + 4] = 9;  // more bytes than the payload holds
  TVDrawTextElement(ref, &s, scratch, 3, &host.callbacks, host.user());
  list[TV_EL_HEADER_DOUBLES + 4] = 4;
  host.callbacks.drawText = nullptr;
  TVDrawTextElement(ref, &s, scratch, 3, &host.callbacks, host.user());
  EXPECT_TRUE(host.calls.empty());
}

// Math labels: the anchor (2, 3) is (60, 140); "x" in MathML at 12 points, its axis on the anchor for
// alignment 1 (left, vertically on the baseline), the run's bottom 5.5 below the axis on this y-down host.
TEST_F(AnnotationTest, MathLabelsAreTypesetAtTheirAnchor) {
  std::vector<double> room(4096);
  struct Case {
    int64_t kind;
    double align, colour, debug;
    const char* text;   // the run drawn
    const char* font;   // the font set for it
  };
  const Case cases[] = {
      {TV_EL_MATH, 1, double(0xFF0000FFu), 0, "drawText \"x\" align=9 colour=none (60,145.5)",
       "drawSetFont \"Times\" style=02 colour=FF0000FF size=12"},
      {TV_EL_MATH3, 1, double(0xFF0000FFu), 0, "drawText \"x\" align=9 colour=none (60,145.5)",
       "drawSetFont \"Times\" style=02 colour=FF0000FF size=12"},
      // Not a colour word: black. Alignment 2 ends the box at the anchor (x is 6 wide).
      {TV_EL_MATH, 2, -1, 0, "drawText \"x\" align=9 colour=none (54,145.5)",
       "drawSetFont \"Times\" style=02 colour=FF000000 size=12"},
      {TV_EL_MATH, 1, NAN, 256, "drawText \"x\" align=9 colour=none (60,145.5)",  // debug low byte 0
       "drawSetFont \"Times\" style=02 colour=FF000000 size=12"},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    TVDrawMathElement(Element(c.kind, {2, 3, 7, c.align, 12, c.colour, c.debug}, "<mi>x</mi>"), &s, room.data(),
                      int64_t(room.size()), &host.callbacks, host.user());
    EXPECT_EQ(host.Named("drawText"), Calls{c.text}) << c.colour;
    const Calls fonts = host.Named("drawSetFont \"Times\"");
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.back(), c.font);
    EXPECT_TRUE(host.Named("drawLines").empty()) << "no debug frames";
  }
  // The debug byte draws the frames; 0 is the default font size (inferred from "M": 12 / 1.25).
  host.calls.clear();
  TVDrawMathElement(Element(TV_EL_MATH, {2, 3, 0, 1, 0, 0, 1}, "<mi>x</mi>"), &s, room.data(),
                    int64_t(room.size()), &host.callbacks, host.user());
  EXPECT_FALSE(host.Named("drawLines").empty());
  EXPECT_EQ(host.Named("drawSetFont \"Times\"").back(), "drawSetFont \"Times\" style=02 colour=00000000 size=9.6");
}

TEST_F(AnnotationTest, MathLabelsNeedScratchACallbackA2DViewAndTheirBytes) {
  std::vector<double> room(4096);
  TVElementRef ref = Element(TV_EL_MATH, {2, 3, 0, 1, 12, 0, 0}, "<mi>x</mi>");
  TVDrawMathElement(ref, &s, room.data(), 2, &host.callbacks, host.user());
  TVDrawMathElement(ref, &s, nullptr, 4096, &host.callbacks, host.user());
  TVDrawMathElement(ref, &s, scratch, 64, &host.callbacks, host.user());  // too small for the layout
  s.is3d = 1;
  TVDrawMathElement(ref, &s, room.data(), 4096, &host.callbacks, host.user());
  s.is3d = 0;
  list[TV_EL_HEADER_DOUBLES + 7] = 90;  // more bytes than the payload holds
  TVDrawMathElement(ref, &s, room.data(), 4096, &host.callbacks, host.user());
  list[TV_EL_HEADER_DOUBLES + 7] = 10;
  TVDrawMathElement(Element(TV_EL_MATH, {2, 3, 0, 1, 12, 0, 0}, "<mi>x</mo>"), &s, room.data(), 4096,
                    &host.callbacks, host.user());  // broken MathML
  host.callbacks.drawText = nullptr;
  TVDrawMathElement(ref, &s, room.data(), 4096, &host.callbacks, host.user());
  EXPECT_TRUE(host.Named("drawText").empty());
  EXPECT_TRUE(host.Named("drawLines").empty());
}

// A legend of one entry "sin": entries, label bytes, four box slots, one long style block, the labels.
TVElementRef LegendElement(AnnotationTest& t) {
  TVStyle_struct style;
  TVInitStyle(&style);
  t.list.assign(TV_EL_HEADER_DOUBLES + 6 + TV_LONG_STYLE_DOUBLES + 1, -5.0);
  TVPutElementHeader(t.list.data(), 0, TV_EL_LEGEND, 1, 0, int64_t(t.list.size()) - TV_EL_HEADER_DOUBLES);
  t.list[TV_EL_HEADER_DOUBLES] = 1;
  t.list[TV_EL_HEADER_DOUBLES + 1] = 3;
  TVSetStyleInPlotData(t.list.data(), 6, &style, false);  // the block at p[6]
  TVPackText(&t.list.back(), "sin", 3);
  TVElementRef ref;
  EXPECT_TRUE(TVElementAt(t.list.data(), int64_t(t.list.size()), 0, &ref));
  return ref;
}

TEST_F(AnnotationTest, LegendsDrawOnlyWithTheirOptionAndFillTheBox) {
  s.displayOptions = 0;
  TVElementRef ref = LegendElement(*this);
  TVDrawLegendElement(list.data(), ref, &s, false, &defStyles, scratch, 64, &host.callbacks, host.user());
  EXPECT_TRUE(host.calls.empty());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[TV_EL_HEADER_DOUBLES + 2 + i], -5) << i;

  s.displayOptions = TV_OPT_LEGEND;
  TVDrawLegendElement(list.data(), ref, &s, false, &defStyles, scratch, 64, &host.callbacks, host.user());
  EXPECT_EQ(host.Named("drawText"), (Calls{"drawText \"sin\" align=1 colour=none (271,9)"}));
  // Top right, 1 px inside, the text 8 + 6 from the box's left edge: half width (24 + 12 + 6) / 2 = 21, half height 8.
  const double expected[4] = {278, 9, 21, 8};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[TV_EL_HEADER_DOUBLES + 2 + i], expected[i]) << i;

  // Labels running past the payload: nothing, slots kept.
  host.calls.clear();
  list[TV_EL_HEADER_DOUBLES + 1] = 30;
  list[TV_EL_HEADER_DOUBLES + 2] = -5;
  TVDrawLegendElement(list.data(), ref, &s, false, &defStyles, scratch, 64, &host.callbacks, host.user());
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(list[TV_EL_HEADER_DOUBLES + 2], -5);
}

TEST_F(AnnotationTest, TickFormatsLastOfAnAxisWins) {
  TVTickFormats formats;
  TVClearTickFormats(&formats);
  const struct {
    double axis;
    const char* text;
  } elements[] = {{1, "%g"}, {0, "%.1f"}, {1, "%.2e"}, {3, "%d"}, {-1, "%x"}, {NAN, "%o"}};
  std::vector<std::vector<double>> lists;
  lists.reserve(6);
  for (const auto& e : elements) {
    TVElementRef ref = Element(TV_EL_TICK_FORMAT, {e.axis}, e.text);
    lists.push_back(list);  // the formats point into the element
    ref.p = lists.back().data() + TV_EL_HEADER_DOUBLES;
    TVNoteTickFormat(ref, &formats);
  }
  EXPECT_EQ(std::string(formats.text[0], size_t(formats.length[0])), "%.1f");
  EXPECT_EQ(std::string(formats.text[1], size_t(formats.length[1])), "%.2e");
  EXPECT_EQ(formats.text[2], nullptr);
  EXPECT_EQ(formats.length[2], 0);
}

TEST_F(AnnotationTest, CustomTicksAndTheirGridLines) {
  s.displayOptions = TV_OPT_MARGIN;
  TVStyle_struct frame;
  TVInitStyle(&frame);
  // x axis; ticks 2, 5, 8; no minor ticks; one label for all.
  TVElementRef ref = Element(TV_EL_TICKS, {0, 3, 2, 5, 8, 0}, "a");
  TVDrawCustomTicksElement(ref, &s, &frame, nullptr, nullptr, scratch, 64, &host.callbacks, host.user());
  EXPECT_EQ(host.Named("drawText").size(), 3u);
  EXPECT_EQ(host.Named("drawText").at(1), "drawText \"a\" align=4 colour=none (150,201.8)");
  host.calls.clear();
  s.displayOptions |= 0x4;  // x grid
  TVDrawCustomGridElement(ref, &s, &frame, &host.callbacks, host.user());
  const Calls grid = host.Named("drawLines");
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[0].substr(0, grid[0].find(" [")), "drawLines 2 (60,200) (60,0)");

  // A tick count past the payload: nothing.
  host.calls.clear();
  list[TV_EL_HEADER_DOUBLES + 1] = 9;
  TVDrawCustomTicksElement(ref, &s, &frame, nullptr, nullptr, scratch, 64, &host.callbacks, host.user());
  TVDrawCustomGridElement(ref, &s, &frame, &host.callbacks, host.user());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(AnnotationTest, AltScaleElementSwitchesTheYConversion) {
  const struct {
    double value;
    bool applied;
  } cases[] = {{1, true}, {0, false}, {256, false}, {257, true}, {NAN, false}};
  for (const auto& c : cases) {
    TVApplyAltScaleElement(Element(TV_EL_ALT_SCALE, {c.value}, ""), &s);
    EXPECT_EQ(s.altApplied != 0, c.applied) << c.value;
  }
  // With it on, y goes through the alternate offset and factor.
  double x = 0, y = 50, px, py;
  s.altApplied = 1;
  TVApplyScale(&s, &x, &y, nullptr, 1, &px, &py, nullptr);
  EXPECT_EQ(py, 50);
}

}  // namespace
