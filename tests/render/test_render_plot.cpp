// The subplot renderer: drawing order, content switches, style tables, the alternate scale and the segment walk.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_axes.h"
#include "render/tv_layout.h"
#include "render/tv_render_plot.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Calls = std::vector<std::string>;

// The data point (x, y) is at (30 x, 200 - 20 y) in a 300 by 200 drawable window inside the outer window
// -40..320 by -30..230; the alternate y scale puts y at 100 - y. Character sizes are valid, so nothing is
// measured for them; only frame, label and margin options are on, so that no axis or grid is drawn.
struct RenderTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  std::vector<double> list;
  double scratch[256];

  void SetUp() override {
    TVSetTestPlane(&s);
    const double outer[4] = {-40, 320, -30, 230};
    for (int i = 0; i < 4; ++i) s.outer[i] = outer[i];
    TVSetTestCharSizes(&s);
    s.altOffset = 100;
    s.altFactor = -1;
    s.valid = 1;
    s.windowState = 0;
    s.displayOptions = TV_OPT_FRAME | TV_OPT_LABEL | TV_OPT_MARGIN;
    TVSetScaleTitle(&s, "T", -1);
  }

  void Header(int64_t kind, int64_t n) {
    const size_t at = list.size();
    list.resize(at + 4);
    TVPutElementHeader(list.data(), int64_t(at), kind, -1, -1, n);
  }
  void Start(int64_t subplot) {
    Header(TV_EL_SUBPLOT_START, 1);
    list.push_back(double(subplot));
  }
  // A solid polyline in the style's line colour (no default-colour flag).
  void Curve(const std::vector<double>& x, const std::vector<double>& y, uint32_t colour = kTVColorRed) {
    const int64_t at = int64_t(list.size());
    Header(TV_EL_POLYLINE, TV_LONG_STYLE_DOUBLES + 1 + 2 * int64_t(x.size()));
    list.resize(list.size() + TV_LONG_STYLE_DOUBLES);
    TVStyle_struct style;
    TVInitStyle(&style);
    style.flags = 0;
    style.lineColor = colour;
    TVSetStyleInPlotData(list.data(), at, &style, false);
    list.push_back(double(x.size()));
    list.insert(list.end(), x.begin(), x.end());
    list.insert(list.end(), y.begin(), y.end());
  }
  void AltScale(double on) {
    Header(TV_EL_ALT_SCALE, 1);
    list.push_back(on);
  }
  void Styles(const TVStyleTable& table) {
    Header(TV_EL_STYLE_TABLE, TV_STYLE_TABLE_DOUBLES);
    const size_t at = list.size();
    list.resize(at + TV_STYLE_TABLE_DOUBLES);
    std::memcpy(list.data() + at, &table, sizeof table);
  }
  // Leading numbers x, y, z and the alignment, then the byte count and the bytes.
  void Text(double x, double y, const std::string& text) {
    Header(TV_EL_TEXT, 5 + TVTextDoubles(int64_t(text.size())));
    for (double v : {x, y, 0.0, 0.0, double(text.size())}) list.push_back(v);
    const size_t at = list.size();
    list.resize(at + size_t(TVTextDoubles(int64_t(text.size()))));
    TVPackText(list.data() + at, text.data(), int64_t(text.size()));
  }

  // Custom ticks of an axis at the values, labelled "a", "b", ...; no minor ticks.
  void Ticks(int64_t axis, const std::vector<double>& values) {
    std::string labels;
    for (size_t i = 0; i < values.size(); ++i) labels += std::string(i ? "\n" : "") + char('a' + i);
    Header(TV_EL_TICKS, 4 + int64_t(values.size()) + TVTextDoubles(int64_t(labels.size())));
    list.push_back(double(axis));
    list.push_back(double(values.size()));
    list.insert(list.end(), values.begin(), values.end());
    list.push_back(0);
    list.push_back(double(labels.size()));
    const size_t at = list.size();
    list.resize(at + size_t(TVTextDoubles(int64_t(labels.size()))));
    TVPackText(list.data() + at, labels.data(), int64_t(labels.size()));
  }

  // Renders the segment at *index.
  bool Render(int64_t* index, bool contentOff = false, const TVStyleTable* styles = nullptr, bool highlight = false) {
    return TVRenderPlot(list.data(), int64_t(list.size()), scratch, 256, &s, index, styles, &TVControls, highlight,
                        nullptr, contentOff, &host.callbacks, host.user());
  }

  // The calls without their style fields.
  Calls Geometry() const {
    Calls out;
    for (const std::string& call : host.calls) out.push_back(call.substr(0, call.find(" [")));
    return out;
  }
};

// The control font is selected and "M" measured for every segment. The title is laid out before anything is
// drawn, measured once in its font (kept within the outer window and sized), and drawn last with the outer window,
// the figure's font set again after it.
const Calls kFontUnit = {"drawSetFont null style=40 colour=none size=0", "drawMeasureText \"M\""};
const Calls kTitleLayout = {
    "drawSetFont \"\" style=41 colour=FF000000 size=0",
    "drawMeasureText \"T\"",
    "drawSetFont null style=40 colour=none size=0",
};
const Calls kTitle = {
    "drawBegin -40 320 -30 230",
    "drawSetFont \"\" style=41 colour=FF000000 size=0",
    "drawText \"T\" align=1 colour=none (0,-15)",
    "drawSetFont null style=00 colour=none size=0",
    "drawSetFont null style=40 colour=none size=0",
    "drawEnd",
};

Calls Join(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(RenderTest, ASegmentOfItsStartAloneDrawsBackgroundAndTitleOnlyWithLimits) {
  struct Case {
    bool valid;
    Calls expected;
  };
  const Case cases[] = {
      {true, Join({kFontUnit, kTitleLayout,
                   {"drawBegin 0 300 0 200", "drawLines 5 (0,0) (300,0) (300,200) (0,200) (0,0)", "drawEnd"},
                   kTitle})},
      // Without mapped limits there is no frame: no plot background, only the title.
      {false, Join({kFontUnit, kTitleLayout, {"drawBegin 0 300 0 200", "drawEnd"}, kTitle})},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    list.clear();
    Start(0);
    s.valid = c.valid;
    int64_t index = 0;
    EXPECT_FALSE(Render(&index));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(Geometry(), c.expected) << "valid " << c.valid;
  }
}

TEST_F(RenderTest, AnEmptyDrawableAreaDrawsOnlyTheTitleAndAdvances) {
  Start(0);
  Curve({1, 2}, {1, 2});
  const int64_t second = int64_t(list.size());
  Start(1);
  struct Case {
    int64_t windowState;
    bool contentOff;
    Calls expected;
  };
  const Case cases[] = {
      {TV_WINDOW_EMPTY, false, Join({kFontUnit, kTitleLayout, kTitle})},
      {TV_WINDOW_EMPTY | TV_WINDOW_MARGINS_DROPPED, false, kFontUnit},  // no room for the title either
      {TV_WINDOW_EMPTY, true, kFontUnit},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    s.windowState = c.windowState;
    int64_t index = 0;
    EXPECT_TRUE(Render(&index, c.contentOff));
    EXPECT_EQ(index, second);
    EXPECT_EQ(host.calls, c.expected) << c.windowState << " " << c.contentOff;
  }
}

TEST_F(RenderTest, ContentOffDrawsNothingYetMeasuresAndAdvances) {
  Start(0);
  Curve({1, 2}, {1, 2});
  Text(1, 1, "label");
  const int64_t second = int64_t(list.size());
  Start(1);
  s.charSizeStale = 1;
  int64_t index = 0;
  EXPECT_TRUE(Render(&index, true));
  EXPECT_EQ(index, second);
  for (const std::string& call : host.calls) {
    EXPECT_TRUE(call.rfind("drawSetFont", 0) == 0 || call.rfind("drawMeasureText", 0) == 0) << call;
  }
  // Character sizes for the title, tick and label fonts, then the font unit.
  EXPECT_EQ(host.Named("drawMeasureText"), (Calls{"drawMeasureText \"0\"", "drawMeasureText \"0\"",
                                             "drawMeasureText \"0\"", "drawMeasureText \"M\""}));
  EXPECT_TRUE(TVIsCharSizeValid(&s));
}

TEST_F(RenderTest, AStyleTableElementRestylesTheWholeSegmentFromItsStart) {
  TVStyleTable table = defStyles;
  table.styles[TV_STYLE_PLOTBG].fillColor = kTVColorGreen;
  TVStyleTable instance = defStyles;
  instance.styles[TV_STYLE_PLOTBG].fillColor = kTVColorBlue;
  struct Case {
    bool element;
    const TVStyleTable* argument;
    const char* fill;
  };
  const Case cases[] = {
      {false, nullptr, "fc=FFFFFFFF"},   // defStyles
      {false, &instance, "fc=FFFF0000"},
      {true, &instance, "fc=FF008000"},  // the element comes after the curve, yet paints the background
  };
  for (const Case& c : cases) {
    list.clear();
    host.calls.clear();
    Start(0);
    Curve({1, 2}, {1, 2});
    if (c.element) Styles(table);
    int64_t index = 0;
    Render(&index, false, c.argument);
    const Calls lines = host.Named("drawLines");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(c.fill), std::string::npos) << lines[0];
    EXPECT_EQ(index, int64_t(list.size()));
  }
}

TEST_F(RenderTest, TheAlternateScaleFollowsItsElementsAndIsOffOnReturn) {
  Start(0);
  Curve({1, 2}, {1, 2});
  AltScale(1);
  Curve({1, 2}, {1, 2});
  AltScale(0);
  Curve({1, 2}, {1, 2});
  AltScale(1);
  int64_t index = 0;
  Render(&index);
  EXPECT_EQ(s.altApplied, 0);
  const Calls lines = host.Named("drawLines");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, lines[1].find(" [")), "drawLines 2 (30,180) (60,160)");
  EXPECT_EQ(lines[2].substr(0, lines[2].find(" [")), "drawLines 2 (30,99) (60,98)");  // 100 - y
  EXPECT_EQ(lines[3].substr(0, lines[3].find(" [")), "drawLines 2 (30,180) (60,160)");
}

// Elements are drawn in list order inside the drawable-window section, a text anchored in the window in a section of
// the outer window, so that it is drawn whole past the frame; the walk ends at the next subplot start and reports
// whether the list goes on.
TEST_F(RenderTest, TheWalkDrawsOneSegmentInListOrder) {
  Start(0);
  Text(2, 3, "first");
  Curve({1, 2}, {1, 2});
  const int64_t second = int64_t(list.size());
  Start(1);
  Curve({3, 4}, {3, 4}, kTVColorBlue);
  s.valid = 0;  // no frame: only elements and title
  int64_t index = 0;
  EXPECT_TRUE(Render(&index));
  EXPECT_EQ(index, second);
  // The text is measured, in the figure's font, while the layout is taken, and drawn in that font where the
  // layout put it.
  EXPECT_EQ(Geometry(), Join({kFontUnit, kTitleLayout,
                              {"drawSetFont null style=40 colour=none size=0", "drawMeasureText \"first\"",
                               "drawBegin 0 300 0 200", "drawSetFont null style=40 colour=none size=0", "drawEnd",
                               "drawBegin -40 320 -30 230", "drawText \"first\" align=0 colour=none (60,140)",
                               "drawEnd", "drawBegin 0 300 0 200", "drawLines 2 (30,180) (60,160)", "drawEnd"},
                              kTitle}));
  host.calls.clear();
  EXPECT_FALSE(Render(&index));
  EXPECT_EQ(index, int64_t(list.size()));
  EXPECT_EQ(host.Named("drawLines"), (Calls{"drawLines 2 (90,140) (120,120) " + TVStyleText([] {
                                         TVStyle_struct st;
                                         TVInitStyle(&st);
                                         st.flags = 0;
                                         st.lineColor = kTVColorBlue;
                                         return st;
                                       }())}));
}

// A text anchored outside the drawable window (a view moved away from it) stays clipped at the frame; one on the
// frame's edge is drawn whole past it.
TEST_F(RenderTest, TextAnchoredOutsideTheWindowIsClippedAtTheFrame) {
  Start(0);
  Text(20, 3, "away");
  Text(10, 0, "corner");
  s.valid = 0;
  int64_t index = 0;
  Render(&index);
  Calls drawn;
  std::string section;
  for (const std::string& c : Geometry()) {
    if (c.rfind("drawBegin", 0) == 0) section = c;
    if (c.rfind("drawText", 0) == 0 && c.find("\"T\"") == std::string::npos) drawn.push_back(section + ": " + c);
  }
  EXPECT_EQ(drawn, (Calls{"drawBegin 0 300 0 200: drawText \"away\" align=0 colour=none (600,140)",
                          "drawBegin -40 320 -30 230: drawText \"corner\" align=0 colour=none (300,200)"}));
}

// A math label is typeset in list order among the elements, with the scratch the renderer lends; a scratch too
// small for its layout leaves it out and draws the rest.
TEST_F(RenderTest, MathLabelsAreDrawnInTheWalk) {
  Start(0);
  Text(2, 3, "first");
  const std::string mathml = "<mi>x</mi>";
  Header(TV_EL_MATH, 8 + TVTextDoubles(int64_t(mathml.size())));
  for (double v : {2.0, 3.0, 0.0, 1.0, 12.0, double(kTVColorBlue), 0.0, double(mathml.size())}) list.push_back(v);
  const size_t at = list.size();
  list.resize(at + size_t(TVTextDoubles(int64_t(mathml.size()))));
  TVPackText(list.data() + at, mathml.data(), int64_t(mathml.size()));
  Curve({1, 2}, {1, 2});
  s.valid = 0;
  std::vector<double> room(8192);
  int64_t index = 0;
  TVRenderPlot(list.data(), int64_t(list.size()), room.data(), int64_t(room.size()), &s, &index, nullptr,
               &TVControls, false, nullptr, false, &host.callbacks, host.user());
  // Each text in a section of the outer window, the curve in the drawable window's, in list order.
  Calls drawn;
  std::string section;
  for (const std::string& c : Geometry()) {
    if (c.rfind("drawBegin", 0) == 0) section = c;
    if (c.rfind("drawText", 0) == 0 || c.rfind("drawLines", 0) == 0) drawn.push_back(section + ": " + c);
  }
  const Calls expected = {"drawBegin -40 320 -30 230: drawText \"first\" align=0 colour=none (60,140)",
                          "drawBegin -40 320 -30 230: drawText \"x\" align=9 colour=none (60,145.5)",
                          "drawBegin 0 300 0 200: drawLines 2 (30,180) (60,160)",
                          "drawBegin -40 320 -30 230: drawText \"T\" align=1 colour=none (0,-15)"};
  EXPECT_EQ(drawn, expected);
  bool blue = false;
  for (const std::string& c : host.calls) blue |= c == "drawSetFont \"Times\" style=02 colour=FFFF0000 size=12";
  EXPECT_TRUE(blue);
  host.calls.clear();
  index = 0;
  Render(&index);  // 256 doubles
  EXPECT_EQ(host.Named("drawText").size(), 2u);  // "first" and the title
  EXPECT_EQ(host.Named("drawLines").size(), 1u);
}

TEST_F(RenderTest, ABrokenHeaderEndsTheSegmentAtTheListEnd) {
  Start(0);
  Curve({1, 2}, {1, 2});
  const size_t broken = list.size();
  Curve({1, 2}, {1, 2});
  Start(1);
  list[broken + TV_EL_N_AT] = 1e9;  // a payload longer than the list
  int64_t index = 0;
  EXPECT_FALSE(Render(&index));
  EXPECT_EQ(index, int64_t(list.size()));
  EXPECT_EQ(host.Named("drawLines").size(), 2u);  // background and the first curve
}

// Custom grid lines go under the elements, the frame and the custom ticks over them, both in the frame style
// or, highlighted, in the hilight style.
TEST_F(RenderTest, GridsUnderElementsAxesAndCustomTicksOver) {
  s.displayOptions |= 0x1 | 0x20 | 0x4 | 0x10;  // frame edges, x grid with custom ticks
  Start(0);
  Ticks(0, {2, 4, 20});  // 20 lies outside the limits: no grid line
  Curve({1, 2}, {1, 2});
  // The labels are measured once (kept within the subplot and sized) while the layout is taken; the lines are
  // drawn first, then the labels and the title.
  Calls measured;
  for (const char* label : {"a", "b"}) {
    measured.push_back("drawSetFont \"\" style=40 colour=FF000000 size=0");
    measured.push_back(std::string("drawMeasureText \"") + label + "\"");
    measured.push_back("drawSetFont null style=00 colour=none size=0");
  }
  const Calls expected = Join({
      kFontUnit, measured, kTitleLayout,
      {"drawBegin 0 300 0 200", "drawLines 5 (0,0) (300,0) (300,200) (0,200) (0,0)", "drawLines 2 (60,200) (60,0)",
       "drawLines 2 (120,200) (120,0)", "drawLines 2 (30,180) (60,160)", "drawEnd", "drawBegin -40 320 -30 230",
       "drawLines 5 (0,200) (300,200) (300,0) (0,0) (0,200)", "drawLines 2 (60,200) (60,196)",
       "drawLines 2 (60,0) (60,4)", "drawLines 2 (120,200) (120,196)", "drawLines 2 (120,0) (120,4)",
       "drawSetFont \"\" style=40 colour=FF000000 size=0", "drawText \"a\" align=4 colour=none (60,201.8)",
       "drawSetFont null style=00 colour=none size=0", "drawSetFont \"\" style=40 colour=FF000000 size=0",
       "drawText \"b\" align=4 colour=none (120,201.8)", "drawSetFont null style=00 colour=none size=0"},
      Calls(kTitle.begin() + 1, kTitle.end()),
  });
  for (bool highlight : {false, true}) {
    host.calls.clear();
    int64_t index = 0;
    Render(&index, false, nullptr, highlight);
    EXPECT_EQ(Geometry(), expected) << highlight;
    const std::string frameColour = highlight ? "lc=FF0000FF" : "lc=FF000000";
    const Calls lines = host.Named("drawLines");
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_NE(lines[1].find("ls=n"), std::string::npos) << lines[1];  // xygrid
    for (size_t i = 4; i < lines.size(); ++i) EXPECT_NE(lines[i].find(frameColour), std::string::npos) << lines[i];
  }
}

// Measures in the font last selected: width half its size, height its size.
struct FontMeter {
  double size = 0;
  Calls calls;
  static void SetFont(const char*, int32_t, const uint32_t*, void* user, double size) {
    static_cast<FontMeter*>(user)->size = size;
  }
  static void Measure(const char* text, int64_t length, double* width, double* height, double*, double*,
                      void* user) {
    auto* self = static_cast<FontMeter*>(user);
    self->calls.push_back(std::string(text, size_t(length)));
    if (width) *width = self->size / 2;
    if (height) *height = self->size;
  }
};

// y tick labels are 6 units a byte, right-aligned 3.5 units left of the drawable window (left-aligned right of
// it on the alternate axis). In a 400 by 300 figure with the table's margins (left 5 of 7-unit labels: 35
// units) "1000" (24 + 3.5) fits; "1000.5" (36 + 3.5) and "-499999.5" (54 + 3.5) do not, and the margin is
// widened to the label plus two half label widths. A y axis title stands 3 units (half a character) off the
// axis: "temperature (C)" (90 + 3) does not fit and the margin widens to 3 + 90 + 3.5, as does the right one
// for the alternate axis' "speed (m/s)" (66 + 3 + 3.5). A title that would leave less than half the width is
// left out of the fit. Every label and title then lies wholly inside the figure.
TEST(FitYTickLabels, EveryAutomaticYLabelLiesInsideTheFigure) {
  struct Case {
    const char* what;
    double lo, hi;
    bool alternate;
    const char* yTitle;
    const char* altTitle;
    double left;  // the drawable window's left edge after drawing
  };
  const Case cases[] = {
      {"labels that fit keep the window", 0, 1000, false, "", "", 35},
      {"a flat line at 1000", 999, 1001, false, "", "", 43},
      {"-5e5 .. -5e5 + 2", -5e5, -5e5 + 2, false, "", "", 61},
      {"the alternate axis on the right", -5e5, -5e5 + 2, true, "", "", 61},
      {"a y title wider than the labels", 0, 1000, false, "temperature (C)", "", 96.5},
      {"a title on the alternate axis", 0, 1000, true, "", "speed (m/s)", 72.5},
      {"a title too wide for half the figure", -5e5, -5e5 + 2, false, "a title of forty characters, far too long",
       "", 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVRecordingPlot host;
    TVScale s;
    TVInitScale(&s);
    TVSetTestCharSizes(&s);
    s.displayOptions = TV_OPT_FRAME | TV_OPT_MARGIN | TV_OPT_Y_TICKS | TV_OPT_Y_LABELS;
    TVSetScaleLabels(&s, "", 0, c.yTitle, int64_t(std::strlen(c.yTitle)), c.altTitle,
                     int64_t(std::strlen(c.altTitle)));
    TVSetWindowMargins(&s, 5, 3, 1.5, 1.5, 0, 0);
    TVSetWindow(&s, 0, 400, 0, 300);
    TVSetLimits(&s, 0, 10, c.alternate ? 0 : c.lo, c.alternate ? 10 : c.hi, 0, 0);
    if (c.alternate) {
      TVSetAltScaleDisplay(&s, true);
      s.charSizeStale = 0;
      TVSetWindow(&s, 0, 400, 0, 300);
      s.altSelected = 1;
      TVSetLimits(&s, 0, 10, c.lo, c.hi, 0, 0);
      s.altSelected = 0;
    }
    std::vector<double> list(4 + 1);
    TVPutElementHeader(list.data(), 0, TV_EL_SUBPLOT_START, -1, -1, 1);
    double scratch[256];
    int64_t index = 0;
    TVRenderPlot(list.data(), int64_t(list.size()), scratch, 256, &s, &index, nullptr, &TVControls, false, nullptr,
                 false, &host.callbacks, host.user());
    EXPECT_NEAR(s.window[0], c.left, 1e-9);
    EXPECT_NEAR(s.window[1], c.alternate ? 400 - c.left : 400 - 3 * 6, 1e-9);
    int64_t labels = 0, titles = 0;
    for (const std::string& call : host.Named("drawText")) {
      const size_t open = call.find('"'), close = call.find('"', open + 1);
      const double width = 6.0 * double(close - open - 1);
      const double x = std::strtod(call.c_str() + call.rfind(" (") + 2, nullptr);
      const int align = std::atoi(call.c_str() + call.find(" align=", close) + 7) & (kTVAlignLeft | kTVAlignRight);
      const bool title = call.find(" align=" + std::to_string(kTVAlignTop | align) + " ") != std::string::npos;
      if (align == 0) continue;
      SCOPED_TRACE(call);
      ++(title ? titles : labels);
      const bool right = align == kTVAlignLeft;
      const bool wide = title && width > 200;  // the title left out of the fit
      if (!wide) {
        EXPECT_GE(right ? 400 - (x + width) : x - width, title ? 3.5 - 1e-9 : 0);
      }
    }
    EXPECT_GE(labels, c.alternate ? 8 : 4);
    EXPECT_EQ(titles, int64_t(std::strlen(c.yTitle) > 0) + int64_t(std::strlen(c.altTitle) > 0));
  }
}

TEST(TVChangeCharSizeWithPlotCB, SizesFromTheFontsAndMarginsFromTheTable) {
  TVStyleTable table = defStyles;
  table.fonts[TV_FONT_TITLE].size = 20;
  table.fonts[TV_FONT_TICK].size = 10;
  table.fonts[TV_FONT_LABEL].size = 14;
  table.plotmargin.left = 2;
  struct Case {
    const char* what;
    bool measure, setFont, styles;
    double sizes[5];    // char width, char height, label width, label height, title height
    double margins[4];  // left, right, top, bottom
  };
  const Case cases[] = {
      {"fonts measured", true, true, true, {5, 10, 7, 14, 20}, {2, 3, 1.5, 1.5}},
      {"current font", true, false, true, {8, 16, 8, 16, 16}, {2, 3, 1.5, 1.5}},
      {"no table", true, true, false, {8, 16, 8, 16, 16}, {4, 1, 1.5, 1.5}},
      {"nothing to measure with", false, true, true, {10, 12, 10, 12, 12}, {2, 3, 1.5, 1.5}},
  };
  for (const Case& c : cases) {
    FontMeter meter;
    meter.size = 16;  // the current font before any selection
    TVPlotCallbacks cb = nullPlotCB;
    if (c.measure) cb.drawMeasureText = &FontMeter::Measure;
    if (c.setFont) cb.drawSetFont = &FontMeter::SetFont;
    TVScale s;
    TVInitScale(&s);
    TVSetWindow(&s, 0, 400, 0, 300);
    TVChangeCharSizeWithPlotCB(&s, c.styles ? &table : nullptr, &cb, &meter);
    const double got[5] = {s.charWidth, s.charHeight, s.labelWidth, s.labelHeight, s.titleHeight};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], c.sizes[i]) << c.what << " size " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.margins[i], c.margins[i]) << c.what << " margin " << i;
    EXPECT_TRUE(TVIsCharSizeValid(&s)) << c.what;
    EXPECT_EQ(meter.calls.size(), c.measure ? (c.setFont && c.styles ? 3u : 1u) : 0u) << c.what;
  }
}

// Every text the renderer draws is one of the subplot's record, drawn as it stands: the title, two legends (an
// empty entry has no text; each entry is tagged with its legend's element, one line step below the one before) and a
// text element over the first legend. The legends' boxes, where the hit test looks, are LegendRect's.
TEST_F(RenderTest, LegendTextsAreLaidOutAndDrawnFromTheRecord) {
  s.displayOptions |= TV_OPT_LEGEND;
  Start(1);
  Curve({0, 10}, {0, 10});
  auto legend = [&](const std::string& text, int64_t entries) {
    const int64_t at = int64_t(list.size());
    Header(TV_EL_LEGEND, 6 + TV_LONG_STYLE_DOUBLES * entries + TVTextDoubles(int64_t(text.size())));
    for (double v : {double(entries), double(text.size()), 0.0, 0.0, 0.0, 0.0}) list.push_back(v);
    TVStyle_struct style;
    TVInitStyle(&style);
    for (int64_t e = 0; e < entries; ++e) {
      list.resize(list.size() + TV_LONG_STYLE_DOUBLES);
      TVSetStyleInPlotData(list.data(), int64_t(list.size()) - TV_LONG_STYLE_DOUBLES - 4, &style, false);
    }
    const size_t bytes = list.size();
    list.resize(bytes + size_t(TVTextDoubles(int64_t(text.size()))));
    TVPackText(list.data() + bytes, text.data(), int64_t(text.size()));
    return at;
  };
  const int64_t first = legend("sine\n\nGr\xC3\xB6\xC3\x9F" "e", 3);
  Text(8, 9.5, "over the legend");
  const int64_t second = legend("cosine", 1);
  std::vector<TVSubplotLayout> records;
  TVSetLayoutObserver(
      [](const TVSubplotLayout* l, void* c) { static_cast<std::vector<TVSubplotLayout>*>(c)->push_back(*l); },
      &records);
  int64_t index = 0;
  Render(&index);
  TVSetLayoutObserver(nullptr, nullptr);
  ASSERT_EQ(records.size(), 1u);
  const TVSubplotLayout& r = records[0];

  std::vector<std::string> laid, drawn;
  std::vector<std::string> entries[2];
  std::vector<double> lines[2];
  for (int64_t i = 0; i < r.count; ++i) {
    const TVLaidText& t = r.texts[i];
    const std::string text(t.text, size_t(t.length));
    laid.push_back(text + " " + std::to_string(t.align) + " " + TVRoundedText(t.x) + " " + TVRoundedText(t.y));
    if (t.role != TVTextRole::kLegend) continue;
    ASSERT_TRUE(t.element == first || t.element == second) << text;
    entries[t.element == second].push_back(text);
    lines[t.element == second].push_back(t.y);
    EXPECT_NEAR(t.box[2] - t.box[0], 6.0 * double(t.length), 1e-9) << text;
  }
  for (const TVRecordedText& t : TVRecordedTexts(host))
    drawn.push_back(t.text + " " + std::to_string(t.align) + " " + TVRoundedText(t.x) + " " + TVRoundedText(t.y));
  std::sort(laid.begin(), laid.end());
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, laid);
  EXPECT_EQ(entries[0], (std::vector<std::string>{"sine", "Gr\xC3\xB6\xC3\x9F" "e"}));
  EXPECT_EQ(entries[1], (std::vector<std::string>{"cosine"}));
  EXPECT_TRUE(host.Named("drawText \"\"").empty());

  // The boxes the hit test reads, as LegendRect places them (y down the window: the first legend's lines 0 and 2).
  const struct {
    int64_t at, n;
    const char* text;
  } legends[2] = {{first, 3, "sine\n\nGr\xC3\xB6\xC3\x9F" "e"}, {second, 1, "cosine"}};
  for (int k = 0; k < 2; ++k) {
    TVLegendText l;
    l.n = legends[k].n;
    l.text = legends[k].text;
    l.textLength = int64_t(std::strlen(legends[k].text));
    l.frame = true;
    l.font = &defStyles.fonts[TV_FONT_LEGEND];
    TVLegendGeometry g;
    ASSERT_TRUE(LegendRect(&s, l, scratch, 256 * 8, &host.callbacks, host.user(), &g));
    const double* box = list.data() + legends[k].at + TV_EL_HEADER_DOUBLES + 2;
    EXPECT_DOUBLE_EQ(box[0], g.centreX);
    EXPECT_DOUBLE_EQ(box[1], g.centreY);
    EXPECT_DOUBLE_EQ(box[2], g.halfWidth);
    EXPECT_DOUBLE_EQ(box[3], g.halfHeight);
    EXPECT_DOUBLE_EQ(lines[k][0], g.firstLineY);
    if (k == 0) {
      EXPECT_DOUBLE_EQ(lines[k][1], g.firstLineY + 2 * g.lineStep);
    }
  }
}

}  // namespace
