// The bar, text and math commands run as a draw handler runs them: an instance's list open on subplot 0,
// commands given as language text, the appended elements read back through the element walk and its
// checked payload views. One document draws bars and a text through the renderer into the recording host.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_text_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_styles.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_gfx_commands.h"
#include "support/recording_plot.h"
#include "support/row_calls.h"

namespace {

using V = std::vector<double>;

using Element = CommandElement;

// Elements are also read through their checked payload views.
struct TextCommandTest : CommandTest {
  // Looks the element up again in the current list from its index, so call it after the command
  // that appended the element.
  TVElementRef Ref(const Element& e) {
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(List(), Length(), e.index, &ref));
    return ref;
  }
  TVBarsView Bars(const Element& e) {
    // Zeroed first, so that a failed read leaves null pointers and zero counts instead of stray
    // values.
    TVBarsView v{};
    EXPECT_TRUE(TVReadBars(Ref(e), &v));
    return v;
  }
  TVStyle_struct Style(const Element& e) {
    TVStyle_struct s;
    TVGetStyleFromPlotData(List(), e.index, true, nullptr, &s);
    return s;
  }
  std::string Text(const Element& e) {
    const char* bytes = nullptr;
    int64_t n = 0;
    EXPECT_TRUE(TVReadElementText(Ref(e), &bytes, &n));
    return bytes ? std::string(bytes, size_t(n)) : std::string();
  }
  // The z bounds are fetched because the call requires them, and then dropped.
  void Bounds(double* x0, double* x1, double* y0, double* y1) {
    double z0, z1;
    TVXYZBounds(Scale(), x0, x1, y0, y1, &z0, &z1);
  }
};

void ExpectNear(const double* got, int64_t n, const V& want, const char* what) {
  // The count is checked before got is read. A negative count turns into a huge unsigned number
  // and fails here too.
  ASSERT_EQ(size_t(n), want.size()) << what;
  for (int64_t k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[size_t(k)], 1e-12) << what << " at " << k;
}

// --- Bars ---------------------------------------------------------------------------------------------------

TEST_F(TextCommandTest, OneRowIsOneFilledSeriesInTheFirstColour) {
  // Without x the positions are 1, 2, 3, and the width is 0.8 of their spacing of 1.
  ASSERT_EQ(Run("bar([1, 2, 3])"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_BARS);
  EXPECT_EQ(els[0].id, -1);
  EXPECT_EQ(els[0].nb, 1);
  const TVBarsView v = Bars(els[0]);
  EXPECT_EQ(v.flags, 0);
  EXPECT_EQ(v.width, 0.8);
  EXPECT_EQ(v.bases, nullptr);
  ExpectNear(v.positions, v.m, {1, 2, 3}, "positions");
  ExpectNear(v.values, v.m, {1, 2, 3}, "values");
  const TVStyle_struct s = Style(els[0]);
  EXPECT_EQ(s.lineStyle, 0);
  // Masks out the other flags: the fill must be on and the default-colour mark off, since the
  // series has been given a definite colour.
  EXPECT_EQ(s.flags & (TV_STYLE_FILL | TV_STYLE_DEFAULT_COLOR), TV_STYLE_FILL);
  EXPECT_EQ(s.fillColor, kTVColorBlue);
  EXPECT_EQ(s.lineColor, kTVColorBlue);
  // Values from 0 up; positions with half a bar on either side.
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_NEAR(x0, 0.6, 1e-12);
  EXPECT_NEAR(x1, 3.4, 1e-12);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 3);
  EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW);
}

// Two grouped series of three: spacing v = 0.8 / 1.8 = 4/9, bar width 0.8 v = 16/45, first offset
// 0.4 v - 0.4 = -2/9; the group then spans exactly 0.8 around each position.
TEST_F(TextCommandTest, GroupedSeriesShareTheGroupWidth) {
  ASSERT_EQ(Run("bar([1 2 3; 4 5 6])"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 2u);
  const double v = 4.0 / 9, first = -2.0 / 9;
  const uint32_t colours[2] = {kTVColorBlue, kTVColorRed};
  for (int64_t r = 0; r < 2; ++r) {
    EXPECT_EQ(els[r].nb, r + 1);
    const TVBarsView bars = Bars(els[r]);
    EXPECT_NEAR(bars.width, 16.0 / 45, 1e-15);
    // Centre of series r relative to its position. At position 1 the first bar starts at 1 - 2/9 -
    // 8/45 = 0.6 and the second ends at 1 + 2/9 + 8/45 = 1.4, the same span a single bar of width
    // 0.8 has.
    const double o = first + double(r) * v;
    ExpectNear(bars.positions, bars.m, {1 + o, 2 + o, 3 + o}, "positions");
    ExpectNear(bars.values, bars.m, {1.0 + 3 * double(r), 2.0 + 3 * double(r), 3.0 + 3 * double(r)}, "values");
    EXPECT_EQ(Style(els[r]).fillColor, colours[r]);
  }
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_NEAR(x0, 0.6, 1e-12);
  EXPECT_NEAR(x1, 3.4, 1e-12);
  EXPECT_EQ(y1, 6);
}

// Each row is stored as its running total from the base, not as a segment. The largest total comes
// first in the list, so going through it in order paints the shorter bars over the taller ones and
// leaves the steps visible.
TEST_F(TextCommandTest, StackedRowsAccumulateTallestFirst) {
  ASSERT_EQ(Run("bar([1 2 3 4; 10 20 30 40; 100 200 300 400], 'stacked')"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 3u);
  const V sums[3] = {{1, 2, 3, 4}, {11, 22, 33, 44}, {111, 222, 333, 444}};
  for (int64_t k = 0; k < 3; ++k) {
    // Element 0 belongs to the last row: nb is 3 and its first total 1 + 10 + 100 = 111. Number
    // and colour follow the row of the data, not the place in the list.
    const int64_t row = 2 - k;
    EXPECT_EQ(els[k].nb, row + 1);
    const TVBarsView bars = Bars(els[k]);
    EXPECT_EQ(bars.width, 0.8);
    ExpectNear(bars.positions, bars.m, {1, 2, 3, 4}, "positions");
    ExpectNear(bars.values, bars.m, sums[row], "values");
    EXPECT_EQ(Style(els[k]).fillColor, colorList[row]);
  }
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 444);
  EXPECT_NEAR(x0, 0.6, 1e-12);
  EXPECT_NEAR(x1, 4.4, 1e-12);
}

// Rows are taken in pairs: the second row of a pair becomes the values and the first the bases. nb
// is the number of the pair's first row, so it runs 1, 3. The y range starts at the lowest base,
// 1, because these bars do not stand on zero. The kind is matched without regard to case and may
// be shortened to 'i'; three rows cannot be paired and are refused.
TEST_F(TextCommandTest, IntervalPairsStoreUpperThenLowerAndLeaveZeroOut) {
  ASSERT_EQ(Run("bar([1 2; 3 4; 2 2; 5 6], 'Interval')"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 2u);
  const V upper[2] = {{3, 4}, {5, 6}}, lower[2] = {{1, 2}, {2, 2}};
  for (int64_t r = 0; r < 2; ++r) {
    EXPECT_EQ(els[r].nb, 2 * r + 1);
    const TVBarsView bars = Bars(els[r]);
    EXPECT_EQ(bars.flags, 2);
    ASSERT_NE(bars.bases, nullptr);
    ExpectNear(bars.values, bars.m, upper[r], "upper");
    ExpectNear(bars.bases, bars.m, lower[r], "lower");
  }
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_EQ(y0, 1);
  EXPECT_EQ(y1, 6);
  EXPECT_EQ(Run("bar([1 2; 3 4; 5 6], 'i')"), ZIA_ERR_BAD_SIZE);
}

// Bit 1 of the flags marks horizontal bars and bit 2 interval bars, so both together give 3.
// Values now set the x range from 0, and positions with half a bar on either side set the y range:
// 1 - 0.4 to 2 + 0.4.
TEST_F(TextCommandTest, HorizontalBarsSwapTheAxes) {
  ASSERT_EQ(Run("barh([2 5], 'g', 'b')"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(Bars(els[0]).flags, 1);
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 5);
  EXPECT_NEAR(y0, 0.6, 1e-12);
  EXPECT_NEAR(y1, 2.4, 1e-12);
  ASSERT_EQ(Run("barh([1 2; 3 4], 'interval')"), 0);
  EXPECT_EQ(Bars(Elements().back()).flags, 3);
}

// Positions, widths and spacing from x and w.
TEST_F(TextCommandTest, PositionsAndWidths) {
  struct Case {
    const char* text;
    int64_t element;  // which appended element is checked
    double width;
    V positions;
  };
  // A width argument is a fraction of the spacing: 0.5 with positions 10 apart gives 5. For two
  // grouped series at 10 the second centre is 10 + 0.4 v - 4 + v = 12.22 with v = 4.44, and its
  // right edge 12.22 + 0.4 v = 14 lies 0.4 of the spacing away. A lone position has no neighbour
  // to measure against and counts as spacing 1.
  const double v = 10 * 0.8 / 1.8, u = 0.8 / 1.8;  // spacing of two series 10 and 1 apart
  const Case cases[] = {
      {"bar([10 20 30], [1 2 3])", 0, 8, {10, 20, 30}},
      {"bar([10 20 30], [1 2 3], 0.5)", 0, 5, {10, 20, 30}},
      {"bar([], [1 2 3], [0.5, 0.6])", 0, 0.5, {1, 2, 3}},
      {"bar([10 20], [1 2; 3 4])", 1, 0.8 * v, {10 + 0.4 * v - 4 + v, 20 + 0.4 * v - 4 + v}},
      {"bar([1 2; 5 7], [1 2; 3 4])", 1, 0.8 * u, {5 + 0.4 * u - 0.4 + u, 7 + 0.4 * u - 0.4 + u}},
      // Stacked bars take the width of the positions' spacing as a single series does.
      {"bar([10 20], [1 2; 3 4], 's')", 0, 8, {10, 20}},
      {"bar(5, [1; 2; 3], 'stacked')", 0, 0.8, {5}},
  };
  for (const Case& c : cases) {
    // A fresh list per case, so that the element index counts from this command's first series.
    Reopen();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    auto els = Elements();
    ASSERT_GT(els.size(), size_t(c.element)) << c.text;
    const TVBarsView bars = Bars(els[size_t(c.element)]);
    EXPECT_NEAR(bars.width, c.width, 1e-12) << c.text;
    ExpectNear(bars.positions, bars.m, c.positions, c.text);
  }
}

// A colour without a line style becomes a filled bar with no outline, whereas a line style or a
// line width switches the fill off. Elements pile up over the cases, so the checks look at the
// last one.
TEST_F(TextCommandTest, BarStyles) {
  struct Case {
    const char* text;
    char lineStyle;
    uint8_t flags;  // fill and default-colour flags
    uint32_t line, fill;
  };
  const Case cases[] = {
      {"bar([1 2], 'grouped', 'r')", 0, TV_STYLE_FILL, kTVColorRed, kTVColorRed},
      {"bar([1 2], '', 'g')", 0, TV_STYLE_FILL, kTVColorGreen, kTVColorGreen},
      {"bar([1 2], Color='green')", 0, TV_STYLE_FILL, kTVColorGreen, kTVColorGreen},
      {"bar([1 2], 'stacked', struct('Color', 'magenta'))", 0, TV_STYLE_FILL, kTVColorMagenta, kTVColorMagenta},
      // An outline keeps its colour and no fill is added.
      {"bar([1 2], 'g', 'r-')", '-', 0, kTVColorRed, kTVColorBlack},
      // A line width gives an outline in the colour cycle; a style without colour or line still fills.
      {"bar([1 2], LineWidth=2)", '_', 0, kTVColorBlue, 0},
      {"bar([1 2], 'g', '')", 0, TV_STYLE_FILL, kTVColorBlue, kTVColorBlue},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.text), 0) << c.text;
    const TVStyle_struct s = Style(Elements().back());
    EXPECT_EQ(s.lineStyle, c.lineStyle) << c.text;
    EXPECT_EQ(s.flags & (TV_STYLE_FILL | TV_STYLE_DEFAULT_COLOR), c.flags) << c.text;
    EXPECT_EQ(s.lineColor, c.line) << c.text;
    // The fill colour of an outlined bar is not compared; the fill column of those rows has no
    // effect.
    if (c.flags & TV_STYLE_FILL) {
      EXPECT_EQ(s.fillColor, c.fill) << c.text;
    }
  }
  // Several styles go round the series and keep their colours.
  ASSERT_EQ(Run("bar([1 2; 3 4; 5 6], 'g', 'r,b')"), 0);
  auto els = Elements();
  const uint32_t want[3] = {kTVColorRed, kTVColorBlue, kTVColorRed};
  // Two styles for three series repeat by position: red, blue, then red again. The index counts
  // back from the end because earlier cases are still in the list.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Style(els[els.size() - 3 + size_t(k)]).fillColor, want[k]);
}

// An id may come as the last positional argument or by name. For rows with an error code the id
// column is not read; what counts there is that the list has kept its length.
TEST_F(TextCommandTest, BarIdsAndArgumentErrors) {
  struct Case {
    const char* text;
    int code;
    int64_t id;
  };
  const Case cases[] = {
      {"bar([1 2], 'g', 'r', 5)", 0, 5},
      {"bar(1:2, [3 4], 0.5, 7)", 0, 7},
      {"bar([1 2], id=4)", 0, 4},
      {"bar([1 2], 'g', 'r', id=6)", 0, 6},
      {"bar(1:2, [3 4], 0.5, [1 2])", ZIA_ERR_WRONG_TYPE, 0},
      {"bar('r')", ZIA_ERR_BAD_ARG, 0},
      {"bar(1, 2, 3, 4, 'r')", ZIA_ERR_BAD_ARG, 0},
      {"bar([1 2], 'g', 'r', 'b')", ZIA_ERR_BAD_ARG, 0},
      {"bar([1 2], struct('Color', 'red'), 'x')", ZIA_ERR_BAD_ARG, 0},
      {"bar([1 2], 'z')", ZIA_ERR_UNKNOWN_OPT, 0},
      {"bar([1 2], 'r')", ZIA_ERR_UNKNOWN_OPT, 0},  // a string in that place is a bar kind
      {"bar([1 2], Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG, 0},
      {"bar(1:3, [1 2 3], [0.5 0.5 0.5])", ZIA_ERR_BAD_SIZE, 0},
      {"bar(1:2, [1 2 3])", ZIA_ERR_INCOMP_SIZE, 0},
      {"bar([1 2 3; 4 5 6; 7 8 9], [1 2 3; 4 5 6])", ZIA_ERR_INCOMP_SIZE, 0},
      {"bar(quaternion(1, 2, 3, 4))", 47, 0},
  };
  for (const Case& c : cases) {
    const int64_t before = Length();
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(Length(), before) << c.text;
      continue;
    }
    EXPECT_EQ(Elements().back().id, c.id) << c.text;
  }
  // Empty data opens the list and appends nothing.
  Reopen();
  EXPECT_EQ(Run("bar([])"), 0);
  // These 5 doubles are the subplot start that opening the list writes. The command succeeds
  // without adding an element.
  EXPECT_EQ(Length(), 5);
}

TEST_F(TextCommandTest, WithoutASubplotNothingIsDrawn) {
  // Detaches the drawing target. The length must then stay 0, not 5, so the commands give up
  // before they open the list, and they ask for no redraw.
  TVAttachSubplotToPlotInstance(b.tv, -1);
  for (const char* text : {"bar(1:3)", "barh(1:3)", "text('a')", "math(0, 0, 'a')"}) {
    EXPECT_EQ(Run(text), ZIA_ERR_BAD_CONTEXT) << text;
  }
  EXPECT_EQ(Length(), 0);
  EXPECT_FALSE(Flags() & TV_UPDATE_REDRAW);
}

// --- Text and math ------------------------------------------------------------------------------------------

TEST_F(TextCommandTest, TextForms) {
  // The last lead number is the alignment, a sum of l = 1, r = 2, t = 4 and b = 8 with c adding
  // nothing: 'lt' gives 5 and 'RB' gives 10, in either case of letter. The number before it is z,
  // or 0 for text placed by x and y. Text without a position has no lead numbers.
  struct Case {
    const char* text;
    int64_t kind;
    V lead;  // the numbers before the byte count
    const char* stored;
  };
  const Case cases[] = {
      {"text('title')", TV_EL_PANEL_TEXT, {}, "title"},
      {"text(1, 2, 'a')", TV_EL_TEXT, {1, 2, 0, 0}, "a"},
      {"text(1, 2, 'twelve bytes', 'lt')", TV_EL_TEXT, {1, 2, 0, 5}, "twelve bytes"},
      {"text(1, 2, 'a', 'RB')", TV_EL_TEXT, {1, 2, 0, 10}, "a"},
      {"text(1, 2, 'a', 'c')", TV_EL_TEXT, {1, 2, 0, 0}, "a"},
      {"text(1, 2, 'a', 'cl')", TV_EL_TEXT, {1, 2, 0, 1}, "a"},
      {"text(1, 2, 'a', '')", TV_EL_TEXT, {1, 2, 0, 0}, "a"},
      {"text(1, 2, 3, 'eight by')", TV_EL_TEXT3, {1, 2, 3, 0}, "eight by"},
      {"text(1, 2, 3, 'a', 'b')", TV_EL_TEXT3, {1, 2, 3, 8}, "a"},
      {"text(-1, 0.5, '', id=9)", TV_EL_TEXT, {-1, 0.5, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    const size_t before = Elements().size();
    ASSERT_EQ(Run(c.text), 0) << c.text;
    auto els = Elements();
    ASSERT_EQ(els.size(), before + 1) << c.text;
    const Element& e = els.back();
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.nb, -1) << c.text;
    EXPECT_EQ(e.id, std::strstr(c.text, "id=9") ? 9 : -1) << c.text;
    ExpectNear(e.p.data(), int64_t(c.lead.size()), c.lead, c.text);
    // Byte count, then the bytes packed eight to a double with zero padding.
    const size_t n = std::strlen(c.stored);
    // (n + 7) / 8 rounds up to whole doubles: 12 bytes take 2 with four zero bytes, 8 bytes take 1
    // with none. A text that fills its last double has no terminator, so the stored count alone
    // marks its end.
    ASSERT_EQ(e.p.size(), c.lead.size() + 1 + (n + 7) / 8) << c.text;
    EXPECT_EQ(e.p[c.lead.size()], double(n)) << c.text;
    std::string packed(reinterpret_cast<const char*>(e.p.data() + c.lead.size() + 1), (n + 7) / 8 * 8);
    EXPECT_EQ(packed, std::string(c.stored) + std::string((n + 7) / 8 * 8 - n, '\0')) << c.text;
  }
  // One text with a z is enough to make the whole subplot three-dimensional.
  EXPECT_EQ(Scale()->is3d, 1);
  double x0, x1, y0, y1;
  Bounds(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, -1);
  EXPECT_EQ(y0, 0.5);
  EXPECT_EQ(y1, 2);
}

// A text with font settings becomes three elements: 79 sets the font, 61 or 60 is the text with or
// without a position, and 80 has an empty payload. The setting thus stays limited to that text.
TEST_F(TextCommandTest, FontsWrapTheText) {
  ASSERT_EQ(Run("text(1, 2, 'a', fontset(Bold=true))"), 0);
  ASSERT_EQ(Run("text(3, 4, 'b', 'r', Font='Helvetica', Size=14, Color='red', Italic=true)"), 0);
  ASSERT_EQ(Run("text('panel', Size=9)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 9u);
  const int64_t kinds[9] = {79, 61, 80, 79, 61, 80, 79, 60, 80};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(els[size_t(k)].kind, kinds[k]) << k;
  struct Font {
    double size;
    int64_t style;
    uint32_t colour;
    const char* name;
  };
  // A font without a colour stores black together with the default-colour flag; a given colour
  // clears the flag. A size of 0 and an empty name mean that none was given.
  const Font fonts[3] = {{0, TV_FONT_BOLD | TV_FONT_DEFAULT_COLOR, kTVColorBlack, ""},
                         {14, TV_FONT_ITALIC, kTVColorRed, "Helvetica"},
                         {9, TV_FONT_DEFAULT_COLOR, kTVColorBlack, ""}};
  for (int k = 0; k < 3; ++k) {
    TVSetFontView v;
    ASSERT_TRUE(TVReadSetFont(Ref(els[size_t(3 * k)]), &v));
    EXPECT_EQ(v.size, fonts[k].size);
    EXPECT_EQ(v.style, fonts[k].style);
    EXPECT_EQ(TVColorFromDouble(v.color), fonts[k].colour);
    EXPECT_STREQ(v.name, fonts[k].name);
    EXPECT_EQ(els[size_t(3 * k + 2)].p.size(), 0u);
  }
  EXPECT_EQ(els[3].p.size(), 3u + 2);  // "Helvetica" and its NUL take two doubles
  // Alignment 'r' is still stored as 2 although font arguments follow it.
  EXPECT_EQ(els[4].p[3], 2);
  EXPECT_EQ(Text(els[7]), "panel");
}

TEST_F(TextCommandTest, TextErrorsLeaveTheListAlone) {
  // A first text opens the list, so the error cases can be checked against real contents and not
  // just against an empty list.
  ASSERT_EQ(Run("text(0, 0, 'x')"), 0);
  const int64_t before = Length();
  const V image(List(), List() + before);
  *TVUpdatePlotFlagsPtr(b.tv, id) = 0;
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"text(1, 2, 'a', 'x')", ZIA_ERR_WRONG_TYPE},
      {"text(1, 2, 'a', 'ltr')", ZIA_ERR_WRONG_TYPE},
      {"text(1, 2, 'a', 5)", ZIA_ERR_WRONG_TYPE},
      {"text(1, 2, 3)", ZIA_ERR_WRONG_TYPE},
      {"text(1, 'a')", ZIA_ERR_WRONG_TYPE},
      {"text('a', 'b')", ZIA_ERR_TOO_MANY_INPUTS},
      {"text(1, 2, 'a', 'l', 't')", ZIA_ERR_TOO_MANY_INPUTS},
      {"text(1, 2, 3, 'a', 'l', 'x')", ZIA_ERR_TOO_MANY_INPUTS},
      {"text([1 2], 2, 'a')", ZIA_ERR_NON_SCALAR_ARG},
      {"text(1, 2, 'a', Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"text(1, 2, 'a', debug=true)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"text(1, 2, 'a', Color='nosuchcolour')", -1},  // the colour's own error
      {"text(id=3)", ZIA_ERR_TOO_FEW_INPUTS},
      {"math('$x$', Size=3)", ZIA_ERR_TOO_FEW_INPUTS},
      {"math(1, '$x$', Size=3)", ZIA_ERR_WRONG_TYPE},
      {"math(1, 2, '$x$', 'q')", ZIA_ERR_WRONG_TYPE},
      {"math(1, 2, '$x$', debug=[1 2])", ZIA_ERR_WRONG_TYPE},
  };
  for (const Case& c : cases) {
    const int code = Run(c.text);
    // A code of -1 in the table stands for an error whose number is not fixed here; any non-zero
    // result will do.
    if (c.code < 0) {
      EXPECT_NE(code, 0) << c.text;
    } else {
      EXPECT_EQ(code, c.code) << c.text;
    }
    EXPECT_EQ(Length(), before) << c.text;
  }
  // The length alone would not show an element that was overwritten in place, so the contents are
  // compared too. The redraw flags were cleared before the loop and have to stay clear.
  EXPECT_EQ(V(List(), List() + before), image);
  EXPECT_EQ(Flags(), 0);
}

TEST_F(TextCommandTest, MathStoresMathML) {
  ASSERT_EQ(Run("math(0, 0, '$x^2$')"), 0);
  ASSERT_EQ(Run("math(0, 0, ' <math><mi>y</mi></math>')"), 0);
  ASSERT_EQ(Run("math(1, 2, 3, sprintf('\\n\\t $a$'), 'r', debug=true, Size=12, Color='blue', id=4)"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 3u);
  EXPECT_EQ(els[0].kind, TV_EL_MATH);
  // The seven lead numbers are x, y, z, alignment, size, colour and debug. The last formula fills
  // them with 1, 2, 3, then 2 for 'r', 12, blue and 1.
  ExpectNear(els[0].p.data(), 7, {0, 0, 0, 0, 0, double(kTVColorBlack), 0}, "plain math");
  const std::string converted = Text(els[0]);
  EXPECT_EQ(converted, "<msup><mi>x</mi><mn>2</mn></msup>");
  // Text that starts with a tag after blanks is stored as it is, leading blank included. The third
  // formula shows that a line break and a tab before the dollar sign do not stop it from being
  // converted.
  EXPECT_EQ(Text(els[1]), " <math><mi>y</mi></math>");
  EXPECT_EQ(els[2].kind, TV_EL_MATH3);
  EXPECT_EQ(els[2].id, 4);
  ExpectNear(els[2].p.data(), 7, {1, 2, 3, 2, 12, double(kTVColorBlue), 1}, "3-D math");
  EXPECT_NE(Text(els[2]).find("<mi>a</mi>"), std::string::npos);
  EXPECT_EQ(Scale()->is3d, 1);
}

// The conversion error can be caught in the language itself. The length stays 0, so the failing
// command did not even open the list.
TEST_F(TextCommandTest, BadTeXRaisesTheConversionError) {
  ASSERT_EQ(Run("try, math(0, 0, '$x^$'), catch err, disp(err.identifier), disp(err.message), end"), 0);
  EXPECT_EQ(b.host.out, "tex:mathml\nCannot convert from TeX to MathML\n");
  EXPECT_EQ(Length(), 0);
  // The code is the identifier's.
  const int code = Run("math(0, 0, '$\\frac{1}$')");
  EXPECT_EQ(code, ZIA_FindKey(b.engine(), "tex:mathml", -1));
}

// The converter works in the free part of the data stack; too little of it is a lack of memory the host can
// mend by growing the block, not a bad formula. The worker runs on the list directly, arguments pushed.
TEST_F(TextCommandTest, TeXWithoutWorkRoomAsksForMemory) {
  ZIAContext* e = b.engine();
  // Points the worker at the subplot's scale, list, capacity and write position. It is called past
  // the command layer, so its own return code is seen.
  TVCommandTarget t = {Scale(), const_cast<double*>(List()), b.tv->plotTarget.plotCapacity,
                       &b.tv->plotTarget.plotLength, nullptr};
  auto pushArgs = [&] {
    ASSERT_EQ(ZIA_PushReal(e, 1), 0);
    ASSERT_EQ(ZIA_PushReal(e, 2), 0);
    ASSERT_EQ(ZIA_PushString(e, 5, "$x^2$"), 0);
  };
  int64_t freeBytes = 0;
  void* area = nullptr;
  ZIA_GetAllTemporaryStorage(e, &freeBytes, &area);
  double* re = nullptr;
  // A filler matrix takes the free stack down to about 900 bytes: with 100900 free it would have
  // 12500 doubles. The three arguments pushed next use up some more, and the assertion below
  // confirms what is left.
  ASSERT_EQ(ZIA_PushMatrix(e, 1, (freeBytes - 900) / 8, &re, nullptr), 0);
  pushArgs();
  ZIA_GetAllTemporaryStorage(e, &freeBytes, &area);
  ASSERT_LT(freeBytes, 1024);
  EXPECT_EQ(TVXF_Text(e, 3, &t, true), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(Length(), 0);
  // Four objects are the three arguments and the filler beneath them, so the failed call has left
  // its arguments in place. Once the filler is gone the same call succeeds, which shows that the
  // formula was not at fault.
  ASSERT_EQ(ZIA_RemoveObjects(e, 0, 4), 0);
  pushArgs();
  ASSERT_EQ(TVXF_Text(e, 3, &t, true), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(Text(els[0]), "<msup><mi>x</mi><mn>2</mn></msup>");
}

// Every room check and heap allocation of a command failing in turn: a code the host cures by growing the
// block, the engine's stacks and heap as they were (checked by the sweep), and nothing appended.
TEST_F(TextCommandTest, EveryFailingReservationAppendsNothing) {
  using namespace zia_test;
  ZIAContext* e = b.engine();
  int64_t bold = 0, debug = 0;
  // Named arguments reach these functions as a key followed by its value, so the keys must exist
  // before the table of calls is built.
  ASSERT_EQ(ZIA_AddKey(e, "Bold", -1, 64, &bold), 0);
  ASSERT_EQ(ZIA_AddKey(e, "debug", -1, 64, &debug), 0);
  void* param = &b.tv->fnUserData;
  // The rows are chosen to reach different reservations: two series with a style list, both widths
  // and an id, a text wrapped in font elements, and a formula that needs the converter's work
  // space.
  const RowCall calls[] = {
      {"stacked bars", XF_TVBar, param, {Mat(2, 3, {1, 2, 3, 4, 5, 6}), Str("stacked"), Str("r,b")}, 0},
      {"horizontal bars", XF_TVBarH, param, {Mat(1, 2, {1, 2}), Mat(1, 2, {3, 4}), R(0.5), R(7)}, 0},
      {"text with a font", XF_TVText, param, {R(1), R(2), Str("abc"), Str("lt"), Key(bold), R(1)}, 0},
      {"math from TeX", XF_TVMath, param, {R(1), R(2), R(3), Str("$x^2$"), Key(debug), R(1)}, 0},
  };
  ExpectFailedReservationsLeaveTheList(calls);
}

// --- Room -----------------------------------------------------------------------------------------------------

// Worked by hand: a bars element is 4 + 4 + 3 doubles and K positions and K values (2K for intervals); the
// bar test also wants n (3 K + 7) below the room left. A text element keeps 80 bytes beyond its bytes after
// the byte-count slot: with l doubles up to that slot and L bytes, (room - l) x 8 > 80 + L.
TEST_F(TextCommandTest, RoomIsTestedBeforeAnythingIsWritten) {
  // Opens the list first, so that the counts below hold the command's own elements and not the
  // subplot start.
  ASSERT_EQ(Run("plot(1)"), 0);
  struct Case {
    const char* text;
    int64_t need;   // doubles appended
    int64_t least;  // the smallest room that succeeds
  };
  // Ten bars take 11 + 20 = 31 doubles, but the test wants 3 * 10 + 7 = 37 to be below the room,
  // so 38 is the least. For 'abc' at a point l is 8 and (room - 8) * 8 must exceed 83, which needs
  // 11 more, or 19. The panel text has 40 bytes: 15 doubles give exactly 120, which is not above
  // 80 + 40, so it takes 16.
  const Case cases[] = {
      {"bar([1 2 3])", 17, 17},
      {"bar([1 2; 3 4], 'interval')", 17, 17},
      {"bar([1 2; 3 4])", 30, 30},
      {"bar(1:10)", 31, 38},
      {"text(1, 2, 'abc')", 10, 8 + 11},
      {"text(1, 2, 'abc', Font='Times')", 8 + 10 + 4, 8 + 8 + 11},
      {"math(1, 2, 'abc')", 13, 11 + 11},
      {"text('forty bytes of text in the control panel')", 4 + 1 + 5, 4 + 16},
  };
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(ExpectLeastRoom(c.text, c.need, c.least));
}

// --- Through the renderer -------------------------------------------------------------------------------------

using Point = TVRecordedPoint;

// Follows one handler from its commands to the recorded drawing calls. The expected coordinates
// are computed with the subplot's own scale, so the test does not depend on the layout chosen for
// the figure.
TEST(TextCommandDocument, BarsAndTextAreDrawnWhereTheHandlerPutThem) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8 << 20), 0);
  const char* doc =
      "functions {@\n"
      "function chart\n"
      "  bar([1 3], 'g', 'r');\n"
      "  text(2, 2.5, 'top', 'lb');\n"
      "  math(1, 2, '$x^2$');\n"
      "end\n"
      "@}\n"
      "figure \"Chart\"\n"
      "draw chart\n";
  int64_t id = -1;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure(doc, &id));

  // The handler's list: subplot start, one red bars element, the text.
  EXPECT_EQ(b.ListKinds(id), (std::vector<int64_t>{TV_EL_SUBPLOT_START, TV_EL_BARS, TV_EL_TEXT, TV_EL_MATH}));

  TVRecordingPlot host;
  b.DrawInto(&host, id);

  // Data to drawing units through the subplot's linear map.
  const TVScale& s = TVGetSubplot(TVGetInstance(b.tv, id), 0)->scale;
  auto X = [&](double x) { return s.xOffset + s.xFactor * x; };
  auto Y = [&](double y) { return s.yOffset + s.yFactor * y; };
  std::vector<std::string> bars;
  // A bar is drawn as a closed outline of five points. Filtering on the opaque red fill leaves out
  // other five-point lines.
  for (const std::string& call : host.Named("drawLines 5 "))
    if (call.find("fc=FF0000FF") != std::string::npos) bars.push_back(call);
  ASSERT_EQ(bars.size(), 2u);
  const double heights[2] = {1, 3};
  for (int k = 0; k < 2; ++k) {
    // Bars stand at 1 and 2 with a width of 0.8, so the first runs from 0.6 to 1.4 in data units
    // before the mapping.
    const double left = X(k + 1 - 0.4), right = X(k + 1 + 0.4), base = Y(0), top = Y(heights[k]);
    const Point want[5] = {{left, base}, {right, base}, {right, top}, {left, top}, {left, base}};
    const std::vector<Point> got = TVRecordedPoints(bars[size_t(k)]);
    ASSERT_EQ(got.size(), 5u) << bars[size_t(k)];
    for (int j = 0; j < 5; ++j) {
      EXPECT_NEAR(got[size_t(j)].x, want[j].x, 1e-3) << bars[size_t(k)];
      EXPECT_NEAR(got[size_t(j)].y, want[j].y, 1e-3) << bars[size_t(k)];
    }
  }
  const std::vector<std::string> texts = host.Named("drawText \"top\"");
  ASSERT_EQ(texts.size(), 1u);
  // 'lb' arrives at the host as the same sum used in the list, 1 + 8 = 9.
  EXPECT_NE(texts[0].find("align=9"), std::string::npos) << texts[0];
  const std::vector<Point> at = TVRecordedPoints(texts[0]);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_NEAR(at[0].x, X(2), 1e-3);
  EXPECT_NEAR(at[0].y, Y(2.5), 1e-3);
  // The converted label draws its base (its exponent is a "2" among the tick labels).
  EXPECT_EQ(host.Named("drawText \"x\"").size(), 1u);
}

// --- Random argument lists --------------------------------------------------------------------------------------

// Nothing may crash, and the list stays a sequence of valid elements ending at the write position.
TEST_F(TextCommandTest, FuzzArgumentLists) {
  // A fixed seed, so a failing round can be repeated.
  CommandFuzz fuzz(7120);
  auto pick = [&](int n) { return fuzz.Pick(n); };
  auto pickOf = [&](std::initializer_list<const char*> items) { return fuzz.PickOf(items); };
  auto matrix = [&] { return fuzz.Matrix(4, 4, {"1", "-2.5", "NaN", "Inf", "0", "3e300", "7", "2"}); };
  // Five times in six a plain number, including NaN and Inf; otherwise a matrix, which is the
  // wrong shape for a coordinate.
  auto scalar = [&]() { return pick(6) ? pickOf({"1", "-2.5", "0", "7", "NaN", "Inf"}) : matrix(); };
  // Mostly well-formed argument lists, with a wrong argument now and then, so that the writing paths are
  // reached as well as the checks.
  auto barArgs = [&]() {
    std::vector<std::string> args;
    // Four lists in five have one or two data arguments; the rest have up to four, which goes
    // beyond the accepted forms.
    const int data = 1 + pick(pick(5) ? 2 : 4);
    for (int k = 0; k < data; ++k) args.push_back(k == 2 && pick(2) ? pickOf({"0.5", "[0.5 0.9]", "[]"}) : matrix());
    if (pick(2)) args.push_back(pickOf({"'stacked'", "'i'", "'g'", "''", "'x'", "'Grouped'"}));
    if (pick(2)) args.push_back(pickOf({"'r'", "'r,b'", "'b-'", "struct('Color', 'green')", "{'r'}", "3"}));
    if (pick(4) == 0) args.push_back(pickOf({"5", "[1 2]", "'r'"}));
    return args;
  };
  auto textArgs = [&]() {
    std::vector<std::string> args;
    // Turns the picked digit into a count of coordinates. Three is listed twice to favour the 3-D
    // form, and one coordinate is a form the commands refuse.
    const int position = pickOf({"0", "2", "3", "3", "1"})[0] - '0';
    for (int k = 0; k < position; ++k) args.push_back(scalar());
    args.push_back(pickOf({"'abc'", "''", "'$x^2$'", "' $\\frac{1}{2}$'", "'$\\frac{'", "'<math/>'",
                           "'a long text of more than eight bytes'", "5"}));
    if (pick(2)) args.push_back(pickOf({"'lt'", "'C'", "''", "'ltr'", "'q'", "7"}));
    if (pick(3) == 0) args.push_back(pickOf({"fontset(Bold=true)", "struct('Size', 14)", "[]", "{1}"}));
    return args;
  };
  static const char* named[] = {"", "", "", "id=3", "Color='blue'", "Size=12", "Foo=1", "debug=true", "Bold=1",
                                "LineWidth=2"};
  static const char* commands[] = {"bar", "barh", "text", "math"};
  int succeeded = 0;
  for (int round = 0; round < 800; ++round) {
    const int command = pick(4);
    const std::vector<std::string> args = command < 2 ? barArgs() : textArgs();
    std::string text = std::string(commands[command]) + "(";
    for (size_t k = 0; k < args.size(); ++k) text += (k ? ", " : "") + args[k];
    const std::string option = named[pick(10)];
    if (!option.empty()) text += std::string(args.empty() ? "" : ", ") + option;
    text += ")";
    int code = 0;
    // One round in eight runs with a room of 0 to 59 doubles, so that commands also stop for lack
    // of room; -1 asks for no such limit.
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, pick(8) == 0 ? pick(60) : -1, &code));
    if (code == 0) ++succeeded;
    // Called for the checks made while walking the list; the returned elements are not needed.
    Elements();
    // Starts a new list after every 50 rounds, so that a full list does not turn the later rounds
    // into mere refusals.
    if (round % 50 == 49) Reopen();
  }
  // Guards the test itself: if nearly all of the 800 calls were refused, the code that writes
  // elements would hardly have been tried.
  EXPECT_GT(succeeded, 60) << succeeded;
}

}  // namespace
