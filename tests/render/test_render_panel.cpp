// The control panel inside the subplot renderer: layout pass, rows and columns, tab stops, the geometry slots
// the hit test reads, drawing order, scrolling, vertical-controls mode, and a slider laid out here and then
// pressed and dragged through the hit test.
//
// Hand-worked metrics (recording host: text 6 units a byte by 12, device pixel 1, so the font unit u is 1.2
// and the control divisor 2): with the control artwork a label row is 8 + 8, a slider or check-box row
// 10 + 10, a pop-up row 12 + 12 and a text-field row 10 + 10; the slider's width metric is 18 and its value 0
// lies 9 units after the track start; an empty pop-up button is 28 wide, and its row is 13 + 13 (its
// vertical insets of -16 each grow by 2 to hold the text's 12).
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "render/tv_hittest.h"
#include "render/tv_layout.h"
#include "render/tv_render_panel.h"
#include "render/tv_render_plot.h"
#include "support/recording_plot.h"
#include "support/test_plane.h"

namespace {

using Calls = std::vector<std::string>;

// The x of every "(x,y)" point of a logged call, in order.
std::vector<double> PointXs(const std::string& call) {
  std::vector<double> out;
  for (size_t at = call.find('('); at != std::string::npos; at = call.find('(', at + 1))
    out.push_back(std::stod(call.substr(at + 1)));
  return out;
}

enum class Text { None, Counted, Raw };

// A subplot that shows only controls: a 300 by 200 drawable window with y growing downwards and no limits.
struct PanelTest : ::testing::Test {
  TVScale s;
  TVRecordingPlot host;
  std::vector<double> list;
  std::vector<double> scratch = std::vector<double>(8192);
  int64_t editing[TV_EDIT_WORDS] = {-1, -1, -1, -1};

  void SetUp() override {
    host.callbacks = TVRecordingPlot().callbacks;
    host.calls.clear();
    TVSetTestPlane(&s);
    s.valid = 0;
    s.displayOptions = 0;
    s.windowState = 0;
    s.xOffset = s.yOffset = 0;
    s.upper[0] = s.upper[1] = 0;
    TVSetScaleCharSize(&s, 6, 12, 6, 12, 12);
    s.charSizeStale = 0;
    list.clear();
    Add(TV_EL_SUBPLOT_START, -1, -1, {0});
  }

  // An element of numbers then, as asked, a byte count and the packed text, or the packed text alone.
  int64_t Add(int64_t kind, int64_t id, int64_t nb, const std::vector<double>& numbers, const std::string& text = "",
              Text mode = Text::None) {
    const int64_t at = int64_t(list.size());
    const int64_t words = mode == Text::None ? 0 : TVTextDoubles(int64_t(text.size()));
    const int64_t n = int64_t(numbers.size()) + (mode == Text::Counted ? 1 : 0) + words;
    list.resize(list.size() + 4);
    TVPutElementHeader(list.data(), at, kind, id, nb, n);
    list.insert(list.end(), numbers.begin(), numbers.end());
    if (mode == Text::Counted) list.push_back(double(text.size()));
    if (mode != Text::None) {
      const size_t from = list.size();
      list.resize(from + size_t(words));
      TVPackText(list.data() + from, text.data(), int64_t(text.size()));
    }
    return at;
  }
  int64_t PanelText(const std::string& text) { return Add(TV_EL_PANEL_TEXT, -1, -1, {}, text, Text::Counted); }
  int64_t Slider(int64_t c, const std::string& label, double value, double minimum = 0, double maximum = 10,
                 int64_t kind = TV_EL_SLIDER, int64_t id = 1, int64_t nb = 1) {
    return Add(kind, id, nb, {minimum, maximum, double(c), 0, 0, 0, 0, 1, value, 1}, label, Text::Counted);
  }
  int64_t Buttons(int64_t kind, double value, double pressed, const std::string& labels, int64_t id = 2) {
    return Add(kind, id, 1, {value, pressed, 0, 0, 0, 0}, labels, Text::Counted);
  }
  // Title and items; highlighted -1 while closed.
  int64_t Popup(double selected, double highlighted, const std::string& title, const std::vector<std::string>& items) {
    std::string text = title, itemText;
    for (const std::string& item : items) itemText += item + '\0';
    text += itemText;
    std::vector<double> p = {selected, highlighted, double(items.size()), double(title.size()),
                             double(itemText.size())};
    p.resize(13, 0.0);
    p.push_back(1);  // default colour
    return Add(TV_EL_POPUP_MENU, 3, 0, p, text, Text::Raw);
  }
  int64_t Field(int64_t c, const std::string& label, const std::string& field, int64_t kind = TV_EL_TEXT_FIELD) {
    const int64_t capacity = 16;
    std::string text = label + '\0' + field;
    text.resize(label.size() + 1 + size_t(capacity), '\0');
    return Add(kind, 4, 1, {0, 0, 0, 0, double(c), 0, 1, 0, double(capacity)}, text, Text::Counted);
  }
  int64_t TabStops(int64_t t, const std::string& fields) {
    std::vector<double> p(size_t(t) + 1, 0.0);
    p[0] = double(t);
    return Add(TV_EL_TAB_STOPS, -1, -1, p, fields, Text::Counted);
  }
  void Vertical(bool on) { Add(TV_EL_VERT_CONTROLS, -1, -1, {on ? 1.0 : 0.0}); }
  void Curve(std::vector<double> x, std::vector<double> y) {
    std::vector<double> p(TV_LONG_STYLE_DOUBLES, 0.0);
    p.push_back(double(x.size()));
    p.insert(p.end(), x.begin(), x.end());
    p.insert(p.end(), y.begin(), y.end());
    const int64_t at = Add(TV_EL_POLYLINE, -1, -1, p);
    TVStyle_struct style;
    TVInitStyle(&style);
    TVSetStyleInPlotData(list.data(), at, &style, false);
  }

  double Slot(int64_t at, int64_t k) const { return list[size_t(at + TV_EL_HEADER_DOUBLES + k)]; }
  std::vector<double> Slots(int64_t at, int64_t from, int64_t to) const {
    std::vector<double> out;
    for (int64_t k = from; k <= to; ++k) out.push_back(Slot(at, k));
    return out;
  }

  bool Render(bool contentOff = false, const TVStyleTable* styles = nullptr) {
    int64_t index = 0;
    return TVRenderPlot(list.data(), int64_t(list.size()), scratch.data(), int64_t(scratch.size()), &s, &index,
                        styles, &TVControls, false, editing, contentOff, &host.callbacks, host.user());
  }
  // The calls between the drawable window's section start and its end.
  Calls InWindow() const {
    Calls out;
    bool open = false;
    for (const std::string& c : host.calls) {
      if (c == "drawBegin 0 300 0 200") open = true;
      else if (c == "drawEnd") open = false;
      else if (open) out.push_back(c);
    }
    return out;
  }
};

// One panel of every row kind: N = 4 columns do not fit 300 units at 80 each, so columns are 80 apart; the
// rows' heights sum to 102, centred from y = 49.
TEST_F(PanelTest, RowsColumnsAndGeometrySlots) {
  PanelText("x\ty");                                      // row 49..65
  const int64_t first = Slider(0, "a", 5);                 // row 65..85, track columns 1..2
  const int64_t second = Slider(1, "b", 5);                // the same row, one column to the right
  const int64_t boxes = Buttons(TV_EL_CHECK_BOXES, 5, 0, "Opts\ta\tb\tc");  // row 85..105, 4 columns
  const int64_t menu = Popup(1, -1, "Pick", {"one", "three"});             // row 105..131
  const int64_t field = Field(0, "f", "12");                                // row 131..151
  const int64_t shared = Field(2, "g", "34");                               // the same row, columns 3..4
  Render();

  EXPECT_EQ(Slots(first, 3, 6), (std::vector<double>{89, 151, 75, 10}));   // 80 + 9, 160 - 18 + 9
  EXPECT_EQ(Slots(second, 3, 6), (std::vector<double>{169, 231, 75, 10}));
  EXPECT_EQ(Slots(boxes, 2, 4), (std::vector<double>{4, 85, 105}));
  EXPECT_EQ(Slots(menu, 5, 8), (std::vector<double>{80, 80 + 30 + 28, 105, 131}));  // widest item "three"
  EXPECT_EQ(Slots(menu, 9, 12), (std::vector<double>{0, 0, 0, 0}));       // closed: no list
  EXPECT_EQ(Slots(field, 0, 3), (std::vector<double>{80, 160, 131, 151}));
  EXPECT_EQ(Slots(shared, 0, 3), (std::vector<double>{240, 320, 131, 151}));
  EXPECT_EQ(s.state[TV_AXIS_Y], TV_LIMITS_EMPTY);  // the panel fits

  // The panel text's fields on the first row's centre line, at columns 0 and 1 (label margin 1).
  const Calls texts = host.Named("drawText");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "drawText \"x\" align=1 colour=FF000000 (1,57)");
  EXPECT_EQ(texts[1], "drawText \"y\" align=1 colour=FF000000 (81,57)");
}

// Geometry is written whether or not content is drawn; without content nothing but fonts and measuring reaches
// the host.
TEST_F(PanelTest, ContentOffLaysOutTheSameSlotsAndDrawsNothing) {
  const int64_t slider = Slider(-1, "a", 5);
  const int64_t boxes = Buttons(TV_EL_RADIO_BUTTONS, 1, 0, "\ta\tb");
  const int64_t field = Field(0, "f", "12");
  const int64_t stops = TabStops(2, "Name\tValue");
  Render();
  const std::vector<double> drawn = list;
  struct Range {
    int64_t at, from, to;
  };
  for (const Range& r : {Range{slider, 3, 6}, Range{boxes, 2, 4}, Range{field, 0, 3}, Range{stops, 1, 2}})
    for (int64_t k = r.from; k <= r.to; ++k) list[size_t(r.at + TV_EL_HEADER_DOUBLES + k)] = 0;
  host.calls.clear();
  Render(true);
  EXPECT_EQ(list, drawn);
  for (const std::string& call : host.calls) {
    EXPECT_TRUE(call.rfind("drawSetFont", 0) == 0 || call.rfind("drawMeasureText", 0) == 0 ||
                call.rfind("drawGetPixelSize", 0) == 0)
        << call;
  }
}

// Toggle states through the vector look (no drawPixmap): a checked box gets its two diagonals, a selected radio
// button its inner dot. Boxes sit at columns 1, 2, 3 (x = 80, 160, 240); the vector square starts 5 u = 6 right.
TEST_F(PanelTest, ToggleStatesFollowTheValueBits) {
  struct Case {
    int64_t kind;
    double value;
    std::vector<double> marked;  // x of the boxes drawn as on
  };
  const Case cases[] = {
      {TV_EL_CHECK_BOXES, 5, {80, 240}},  // bits 0 and 2
      {TV_EL_CHECK_BOXES, 0, {}},
      {TV_EL_RADIO_BUTTONS, 2, {160}},
  };
  for (const Case& c : cases) {
    SetUp();
    host.callbacks.drawPixmap = nullptr;
    Buttons(c.kind, c.value, 0, "Opts\ta\tb\tc");
    Render();
    std::vector<double> marked;
    if (c.kind == TV_EL_CHECK_BOXES) {
      // Each diagonal is a two-point line across the box, whose left side is at x + 6.
      for (const std::string& call : host.Named("drawLines 2 ")) {
        const std::vector<double> xs = PointXs(call);
        const double x = std::fmin(xs[0], xs[1]) - 6;
        if (marked.empty() || std::fabs(marked.back() - x) > 1e-9) marked.push_back(x);
      }
    } else {
      // The dot is a second circle about the box's centre, x + 11 u.
      std::vector<double> centres;
      for (const std::string& call : host.Named("drawEllipse")) centres.push_back(PointXs(call)[0]);
      for (size_t i = 1; i < centres.size(); ++i)
        if (centres[i] == centres[i - 1]) marked.push_back(centres[i] - 13.2);
    }
    for (double& x : marked) x = std::round(x * 1000) / 1000;
    EXPECT_EQ(marked, c.marked) << c.kind << " " << c.value;
  }
}

// A button row without a tab is a caption alone: no button drawn, no geometry, the row still taken.
TEST_F(PanelTest, AButtonListWithoutATabDrawsOnlyItsCaption) {
  const int64_t row = Buttons(TV_EL_PUSH_BUTTONS, 0, 0, "Caption");
  const int64_t after = Field(0, "f", "");
  Render();
  EXPECT_EQ(Slots(row, 2, 4), (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(host.Named("drawPixmap").size() == 1u) << "only the text field";
  const Calls texts = host.Named("drawText \"Caption\"");
  ASSERT_EQ(texts.size(), 1u);
  // Push-button row 14 + 13 over the label's 8 + 8, then the text-field row 20: 47 tall, from y = 76.5.
  EXPECT_EQ(texts[0], "drawText \"Caption\" align=1 colour=FF000000 (1,90.5)");
  EXPECT_EQ(Slots(after, 2, 3), (std::vector<double>{103.5, 123.5}));
}

// An open menu is drawn after every element of the segment, so that its list covers them, and its list
// geometry is written back.
TEST_F(PanelTest, AnOpenMenuIsDrawnAfterEveryElement) {
  const int64_t menu = Popup(2, 2, "Pick", {"one", "two", "three"});
  Slider(-1, "a", 5);
  Curve({1, 2}, {1, 2});  // at (30, -20) (60, -40): no limits are mapped
  Render();
  const Calls drawn = InWindow();
  ASSERT_FALSE(drawn.empty());
  // The list's items come last; the curve (drawn after the menu's row) comes before them.
  size_t curve = 0, firstItem = drawn.size();
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i].rfind("drawLines 2 (30,-20)", 0) == 0) curve = i;
    if (drawn[i].rfind("drawText \"one\"", 0) == 0 && firstItem == drawn.size()) firstItem = i;
  }
  EXPECT_LT(curve, firstItem);
  EXPECT_EQ(drawn.back().rfind("drawText \"three\"", 0), 0u) << drawn.back();
  EXPECT_GT(curve, 0u);
  // The list spans three item rows about the selected item, which sits on the button's row centre: rows of
  // 26 and 20 centred from y = 77, so y = 90.
  const double top = Slot(menu, 11), bottom = Slot(menu, 12);
  EXPECT_LT(top, 90);
  EXPECT_GT(bottom, 90);
  EXPECT_NEAR((top + bottom) / 2, 90, 1);
  EXPECT_GT(Slot(menu, 10), Slot(menu, 9));

  // Closed, it is not drawn again and its list slots are left alone.
  list[size_t(menu + TV_EL_HEADER_DOUBLES + 1)] = -1;
  host.calls.clear();
  Render();
  EXPECT_TRUE(host.Named("drawText \"three\"").empty());
}

// Stops are the cumulative widths of the fields in the control font (6 a byte, or 10 a byte without
// drawMeasureText); a backspace-prefixed field is measured without it and indented by 30 font units. The
// columns follow them: column i at stop i - 1, and beyond the last stop by its last step; one stop alone is a
// column width.
TEST_F(PanelTest, TabStopsMeasureTheirFieldsAndPlaceTheColumns) {
  struct Case {
    int64_t t;
    std::string fields;
    bool measure;
    std::vector<double> stops;
    std::vector<double> span;  // the field of a text field with c = 2: columns 3 to 4
  };
  const Case cases[] = {
      {2, "Name\t\bValue", true, {24, 24 + 30 + 36}, {156, 222}},      // u = 1.2
      {2, "Name\t\bValue", false, {40, 40 + 50 + 30}, {200, 280}},     // u = 1
      {1, "abc", true, {18}, {54, 72}},
      {2, "a\tb\tc", true, {6, 12}, {18, 24}},                         // no more than t stops
  };
  for (const Case& c : cases) {
    SetUp();
    host.calls.clear();
    if (!c.measure) host.callbacks.drawMeasureText = nullptr;
    const int64_t stops = TabStops(c.t, c.fields);
    Field(0, "f", "");
    const int64_t field = Field(2, "g", "");
    Render();
    EXPECT_EQ(Slots(stops, 1, c.t), c.stops) << c.fields;
    EXPECT_EQ(Slots(field, 0, 1), c.span) << c.fields;
  }
}

// Panel text: lines at newlines, fields at tabs; a final newline adds no line. Two label rows of 16 and a
// text-field row of 20 are centred from y = 74; two columns are 150 apart.
TEST_F(PanelTest, PanelTextLinesAndFields) {
  for (const std::string text : {"a\tb\nc", "a\tb\nc\n"}) {
    SetUp();
    host.calls.clear();
    PanelText(text);
    const int64_t after = Field(0, "f", "");
    Render();
    const Calls expected = {"drawText \"a\" align=1 colour=FF000000 (1,82)",
                            "drawText \"b\" align=1 colour=FF000000 (151,82)",
                            "drawText \"c\" align=1 colour=FF000000 (1,98)"};
    Calls texts = host.Named("drawText");
    texts.resize(std::min<size_t>(texts.size(), 3));
    EXPECT_EQ(texts, expected) << text.size();
    EXPECT_EQ(Slot(after, 2), 74 + 32) << text.size();  // the field's row follows the two text rows
  }
}

// Font elements change the panel text's style bits and colour; the restore element returns to black.
TEST_F(PanelTest, FontElementsSetTheLabelColour) {
  const std::string name = "Mono";
  std::string text = name;
  text.push_back('\0');
  Add(TV_EL_SET_FONT, -1, -1, {14, 1, double(kTVColorRed)}, text, Text::Raw);
  PanelText("r");
  Add(TV_EL_RESTORE_FONT, -1, -1, {});
  PanelText("k");
  Render();
  const Calls fonts = host.Named("drawSetFont \"Mono\"");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0], "drawSetFont \"Mono\" style=01 colour=FF0000FF size=14");
  bool red = false, black = false;
  for (const std::string& call : host.Named("drawText")) {
    red |= call.rfind("drawText \"r\" align=1 colour=FF0000FF", 0) == 0;
    black |= call.rfind("drawText \"k\" align=1 colour=FF000000", 0) == 0;
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(black);
}

// A panel taller than its window scrolls: the first layout marks the y limit state 2 with offset 0 and range
// H - 200, a stored offset moves the panel up and is kept within the range, and the "..." marks show where
// content is hidden. A panel that fits clears the state. Twelve slider rows are 240 tall.
TEST_F(PanelTest, ATallPanelScrolls) {
  struct Case {
    int rows;
    int64_t state;
    double offset;
    double expectedOffset;
    double firstCentre;
    bool markAbove, markBelow;
  };
  const Case cases[] = {
      {12, 0, 25, 0, 10, false, true},   // first time: the stored offset is dropped
      {12, 2, 25, 25, -15, true, true},
      {12, 2, 90, 40, -30, true, false},  // beyond the range
      {5, 2, 25, 25, 60, false, false},   // fits: centred, state cleared
  };
  for (const Case& c : cases) {
    SetUp();
    host.calls.clear();
    int64_t first = -1;
    for (int i = 0; i < c.rows; ++i) {
      const int64_t at = Slider(-1, "s", 5);
      if (first < 0) first = at;
    }
    s.state[TV_AXIS_Y] = c.state;
    s.yOffset = c.offset;
    int64_t laidMarks = 0;
    TVSetLayoutObserver(
        [](const TVSubplotLayout* l, void* n) {
          for (int64_t i = 0; i < l->count; ++i) *static_cast<int64_t*>(n) += l->texts[i].role == TVTextRole::kOther;
        },
        &laidMarks);
    Render();
    TVSetLayoutObserver(nullptr, nullptr);
    const bool scrolls = c.rows * 20 > 200;
    EXPECT_EQ(s.state[TV_AXIS_Y], scrolls ? TV_LIMITS_SET : TV_LIMITS_EMPTY) << c.rows << " " << c.offset;
    if (scrolls) {
      EXPECT_EQ(s.upper[TV_AXIS_Y], 40);
      EXPECT_EQ(s.yOffset, c.expectedOffset);
    }
    EXPECT_EQ(Slot(first, 5), c.firstCentre) << c.rows << " " << c.offset;
    const Calls marks = host.Named("drawText \"...\"");
    EXPECT_EQ(int64_t(marks.size()), laidMarks) << c.rows << " " << c.offset;  // each laid out first (role other)
    Calls expected;
    if (c.markAbove) expected.push_back("drawText \"...\" align=2 colour=none (300,0)");
    if (c.markBelow) expected.push_back("drawText \"...\" align=6 colour=none (300,200)");
    EXPECT_EQ(marks, expected) << c.rows << " " << c.offset;
  }
}

// A panel pinned to the window's start; a subplot with plotted data keeps its limits and offsets, so that its
// panel never scrolls.
TEST_F(PanelTest, PanelPlacementAtTheStartAndBesidePlottedData) {
  TVStyleTable pinned = defStyles;
  pinned.plotmargin.fixedControlVPos = 1;
  const int64_t slider = Slider(-1, "s", 5);
  Render(false, &pinned);
  EXPECT_EQ(Slot(slider, 5), 10);

  for (int i = 0; i < 11; ++i) Slider(-1, "s", 5);  // 240 tall
  TVSetTestPlane(&s);  // limits 0..10 mapped: y offset 200, y upper limit 10
  s.valid = 1;
  s.state[TV_AXIS_Y] = TV_LIMITS_SET;
  s.displayOptions = 0;
  TVSetScaleCharSize(&s, 6, 12, 6, 12, 12);
  s.charSizeStale = 0;
  Render();
  EXPECT_EQ(s.state[TV_AXIS_Y], TV_LIMITS_SET);
  EXPECT_EQ(s.yOffset, 200);
  EXPECT_EQ(s.upper[TV_AXIS_Y], 10);
  EXPECT_EQ(Slot(slider, 5), -20 + 10);  // centred: 100 - 120, then half a row
}

// The band behind a panel drawn without a plot background: along the layout direction, the panel's extent
// centred, or from the start when pinned, or the whole window when the panel does not fit; across it, the
// whole window.
TEST_F(PanelTest, TheControlBackgroundBand) {
  struct Case {
    int rows;
    bool pinned, vertical;
    std::string band;
  };
  const Case cases[] = {
      {2, false, false, "drawLines 5 (0,80) (300,80) (300,120) (0,120) (0,80)"},
      {2, true, false, "drawLines 5 (0,0) (300,0) (300,40) (0,40) (0,0)"},
      {11, false, false, "drawLines 5 (0,0) (300,0) (300,200) (0,200) (0,0)"},
      {2, false, true, "drawLines 5 (130,0) (170,0) (170,200) (130,200) (130,0)"},  // sliders side by side
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.vertical) Vertical(true);
    for (int i = 0; i < c.rows; ++i) Slider(-1, "s", 5);
    TVStyleTable styles = defStyles;
    styles.plotmargin.fixedControlVPos = c.pinned;
    Render(false, &styles);
    const Calls drawn = InWindow();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0], c.band + " " + TVStyleText(defStyles.styles[TV_STYLE_CONTROLBG]));
  }
}

// Vertical-controls mode: only sliders, side by side along x, their tracks along the window's height from
// the bottom up; other controls keep no geometry. One slider row of 20 is centred at x = 140..160; two
// columns of 100 run up from y = 200.
TEST_F(PanelTest, VerticalControlsLaySlidersSideBySide) {
  Vertical(true);
  const int64_t boxes = Buttons(TV_EL_CHECK_BOXES, 1, 0, "c\ta");
  const int64_t slider = Slider(-1, "v", 5);
  PanelText("hidden");
  Render();
  // Track from column 1 (y = 100) to the area's end (y = 0): laid out over 0..100 (values at 9..91), then
  // mirrored so that value 0 is at the bottom.
  EXPECT_EQ(Slots(slider, 3, 6), (std::vector<double>{91, 9, 150, 10}));
  EXPECT_EQ(Slots(boxes, 2, 4), (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(host.Named("drawText \"hidden\"").empty());
}

// Slots written by the renderer are what the hit test reads: a slider is hit at its thumb and dragged to a
// value, in a row of its own, beside another slider, logarithmic, and in vertical-controls mode.
TEST_F(PanelTest, ASliderLaidOutHereIsPressedAndDraggedByTheHitTest) {
  struct Case {
    const char* what;
    bool vertical;
    int64_t kind;
    double minimum, maximum, value;
    double pressX, pressY;  // the thumb
    double dragX, dragY;
    double expected;
  };
  const Case cases[] = {
      // Alone: N = 2, track 150..300, values 0..1 at 159..291, row centre 100.
      {"linear", false, TV_EL_SLIDER, 0, 10, 5, 225, 100, 192, 140, 2.5},
      {"clamped", false, TV_EL_SLIDER, 0, 10, 5, 225, 103, 400, 100, 10},
      {"logarithmic", false, TV_EL_LOG_SLIDER, 1, 100, 10, 225, 100, 192, 100, std::sqrt(10.0)},
      // Upright: values 0..1 at y = 91..9, the row's centre line at x = 150.
      {"vertical", true, TV_EL_SLIDER, 0, 10, 5, 150, 50, 0, 70.5, 2.5},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.vertical) Vertical(true);
    Slider(-1, "s", c.value, c.minimum, c.maximum, c.kind, 7, 2);
    TVHitList in{list.data(), int64_t(list.size()), scratch.data(), int64_t(scratch.size())};
    TVClickState click{};
    TVClickEffects effects{};
    // Never drawn: not laid out, so the press is not converted.
    EXPECT_FALSE(TVConvertClickInList(in, 0, &s, false, true, c.pressX, c.pressY, 20, &click, &effects)) << c.what;
    Render();
    ASSERT_TRUE(TVConvertClickInList(in, 0, &s, false, true, c.pressX, c.pressY, 20, &click, &effects)) << c.what;
    EXPECT_EQ(click.id, 7) << c.what;
    EXPECT_EQ(click.nb, 2) << c.what;
    TVConvertDragInList(in, 0, &s, false, &click, c.dragX, c.dragY, nullptr, &effects);
    EXPECT_TRUE(click.flags & TV_CLICK_X1) << c.what;
    EXPECT_NEAR(click.x1, c.expected, 1e-12) << c.what;
  }
}

// While a slider is dragged (the gesture bit in the layout axis's limit state) its thumb is placed in the range
// captured at the press, even when the rebuilt element states another one. Vector look: the thumb is a line
// at 150 + 6 + f * (150 - 12).
TEST_F(PanelTest, ADraggedSliderKeepsThePressedRange) {
  struct Case {
    bool gesture;
    int64_t pressedNb;
    double thumbX;
  };
  const Case cases[] = {
      {true, 2, 156 + 0.5 * 138},    // pressed range 0..10
      {false, 2, 156 + 0.25 * 138},  // the element's 0..20
      {true, 3, 156 + 0.25 * 138},   // another slider was pressed
  };
  for (const Case& c : cases) {
    SetUp();
    host.callbacks.drawPixmap = nullptr;
    Slider(-1, "s", 5, 0, 20, TV_EL_SLIDER, 7, 2);
    s.pressedId = 7;
    s.pressedNb = c.pressedNb;
    s.pressedMin = 0;
    s.pressedMax = 10;
    if (c.gesture) TVBlockScale(&s, true);
    Render();
    const Calls thumbs = host.Named("drawLines 2 ");
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0].substr(0, thumbs[0].find(" [")),
              "drawLines 2 (" + TVRoundedText(c.thumbX) + ",92.8) (" + TVRoundedText(c.thumbX) + ",107.2)");
  }
}

// The field being edited shows its selection, the end limited to its text.
TEST_F(PanelTest, TheEditedFieldShowsItsSelection) {
  host.callbacks.drawPixmap = nullptr;
  const int64_t field = Field(0, "f", "abcd");
  const int64_t other = Field(0, "g", "wxyz");
  struct Case {
    int64_t subplot, element, start, end;
    size_t selections;
  };
  const Case cases[] = {
      {0, field, 1, 32000, 1},
      {-1, field, 1, 3, 0},
      {0, other, 1, 3, 1},
      {1, field, 1, 3, 0},  // another subplot's field
  };
  for (const Case& c : cases) {
    host.calls.clear();
    editing[TV_EDIT_SUBPLOT] = c.subplot;
    editing[TV_EDIT_ELEMENT] = c.element;
    editing[TV_EDIT_START] = c.start;
    editing[TV_EDIT_END] = c.end;
    Render();
    // The vector selection is a rectangle filled in 0xFF00FFFF.
    size_t selections = 0;
    for (const std::string& call : host.Named("drawLines"))
      selections += call.find("fc=FF00FFFF") != std::string::npos;
    EXPECT_EQ(selections, c.selections) << c.subplot << " " << c.element;
  }
}

}  // namespace

namespace {

// With the scale's math display option, panel text is typeset (plain runs in Times) instead of drawn as a
// control label.
TEST_F(PanelTest, WithMathLabelsPanelTextIsTypeset) {
  PanelText("a\tb");
  s.displayOptions |= TV_OPT_MATH;
  Render();
  bool typeset = false;
  for (const std::string& call : host.Named("drawSetFont \"Times\"")) typeset |= !call.empty();
  EXPECT_TRUE(typeset);
  const Calls texts = host.Named("drawText");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("drawText \"a\"", 0), 0u);
  EXPECT_EQ(texts[1].rfind("drawText \"b\"", 0), 0u);
}

// Controls whose stored numbers make no sense are skipped or clamped, never read beyond their element.
TEST_F(PanelTest, BadControlNumbers) {
  struct Case {
    const char* what;
    int64_t slot;   // payload index changed after the element is built
    double value;
    bool laidOut;   // the track slots were written
  };
  const Case cases[] = {
      {"thumb count beyond the payload", 7, 1e6, false},
      {"negative thumb count", 7, -1, false},
      {"placement NaN: the element is refused", 2, NAN, false},
      {"placement far right: clamped", 2, 1e15, true},
      {"range NaN", 1, NAN, true},
  };
  for (const Case& c : cases) {
    SetUp();
    const int64_t slider = Slider(-1, "s", 5);
    Buttons(TV_EL_CHECK_BOXES, 1, 0, "c\ta");
    list[size_t(slider + TV_EL_HEADER_DOUBLES + c.slot)] = c.value;
    Render();
    EXPECT_EQ(Slot(slider, 3) != Slot(slider, 4), c.laidOut) << c.what;
    EXPECT_EQ(host.Named("drawPixmap").size(), c.laidOut ? 2u : 1u) << c.what;  // the check box is drawn
  }
}

}  // namespace
