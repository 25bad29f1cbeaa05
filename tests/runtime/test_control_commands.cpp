// The in-figure control commands run as a draw handler would run them: an instance's list open on subplot 0,
// commands given as language text, the elements compared double for double with layouts written out here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "figures/tv_control_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "support/value_makers.h"

namespace {

using V = std::vector<double>;

using Element = CommandElement;

// Text packed eight bytes to a double, the last one padded with zero bytes.
V Packed(const std::string& bytes) {
  V out((bytes.size() + 7) / 8, 0.0);
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}
V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A count of bytes followed by the bytes.
V Counted(const std::string& bytes) { return Cat({double(bytes.size())}, Packed(bytes)); }

constexpr double kRed = 0xFF0000FFu, kGreen = 0xFF008000u, kBlue = 0xFFFF0000u;

struct ControlTest : CommandTest {
  // Runs a command on a fresh list and gives its elements.
  std::vector<Element> Fresh(const std::string& text) {
    Reopen();
    EXPECT_EQ(Run(text), 0) << text << "\n" << b.host.err;
    return Elements();
  }
};

void ExpectElement(const Element& e, int64_t kind, int64_t id, int64_t nb, const V& payload, const char* what) {
  EXPECT_EQ(e.kind, kind) << what;
  EXPECT_EQ(e.id, id) << what;
  EXPECT_EQ(e.nb, nb) << what;
  ASSERT_EQ(e.p.size(), payload.size()) << what;
  // Byte for byte: the packed text doubles compare as bit patterns.
  EXPECT_EQ(std::memcmp(e.p.data(), payload.data(), payload.size() * 8), 0) << what;
  for (size_t k = 0; k < payload.size(); ++k)
    if (std::memcmp(&e.p[k], &payload[k], 8) != 0) ADD_FAILURE() << what << ": payload double " << k;
}

// --- slider -------------------------------------------------------------------------------------------------

// minimum, maximum, placement, 4 layout slots, thumbs, values, colours, label.
V SliderPayload(double lo, double hi, double placement, const V& values, const V& colors, const std::string& label) {
  return Cat(Cat(Cat({lo, hi, placement, 0, 0, 0, 0, double(values.size())}, values), colors), Counted(label));
}

TEST_F(ControlTest, SliderRowsShareRowsByTabs) {
  auto els = Fresh("slider('a\\tb\\nc', [1;2;3], [0 10])");
  ASSERT_EQ(els.size(), 3u);
  ExpectElement(els[0], TV_EL_SLIDER, -1, 1, SliderPayload(0, 10, 0, {1}, {1}, "a"), "opens a row of two");
  ExpectElement(els[1], TV_EL_SLIDER, -1, 2, SliderPayload(0, 10, 2, {2}, {1}, "b"), "second of the row");
  ExpectElement(els[2], TV_EL_SLIDER, -1, 3, SliderPayload(0, 10, -1, {3}, {1}, "c"), "alone on its row");
  EXPECT_EQ(els[0].p.size(), 9u + 2 + 1) << "9 + 2n + ceil(L / 8)";
  EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW);
  // Labels used up give empty labels; three tabs in a row place at 0, 2, 4.
  els = Fresh("slider('p\\tq\\tr\\t', [1;2;3;4], [0 1; 0 2; 0 3; 0 4])");
  ASSERT_EQ(els.size(), 4u);
  ExpectElement(els[2], TV_EL_SLIDER, -1, 3, SliderPayload(0, 3, 4, {3}, {1}, "r"), "third of the row");
  ExpectElement(els[3], TV_EL_SLIDER, -1, 4, SliderPayload(0, 4, 6, {4}, {1}, ""), "after the last tab");
  // Labels are stored in the engine's encoding, counted in bytes: low bytes without one, else UTF-8.
  els = Fresh("slider(['g' char(233) 'n'], 1, [0 1])");
  ASSERT_EQ(els.size(), 1u);
  ExpectElement(els[0], TV_EL_SLIDER, -1, 1, SliderPayload(0, 1, -1, {1}, {1}, "g\xE9n"), "low bytes");
  ZIA_SetMultibyteEncoding(b.engine(), 'u');
  els = Fresh("slider(['g' char(233) 'n'], 1, [0 1])");
  ASSERT_EQ(els.size(), 1u);
  ExpectElement(els[0], TV_EL_SLIDER, -1, 1, SliderPayload(0, 1, -1, {1}, {1}, "g\xC3\xA9n"), "UTF-8 label");
  ZIA_SetMultibyteEncoding(b.engine(), 0);
}

TEST_F(ControlTest, SliderThumbsScalesAndColours) {
  // Two thumbs; the style's line colours in turn, whatever the default-colour flag says.
  auto els = Fresh("slider('x', [1 2], [0 10], 'L', 'r,b', 4)");
  ASSERT_EQ(els.size(), 1u);
  ExpectElement(els[0], TV_EL_LOG_SLIDER, 4, 1, SliderPayload(0, 10, -1, {1, 2}, {kRed, kBlue}, "x"), "range");
  // The scale string cycles: '-l' makes every second slider logarithmic; values are not clamped.
  els = Fresh("slider('', [1 5 -3; 2 6 7; 3 4 20], [0 10], '-l', 'g')");
  ASSERT_EQ(els.size(), 3u);
  const int64_t kinds[] = {TV_EL_SLIDER, TV_EL_LOG_SLIDER, TV_EL_SLIDER};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(els[size_t(k)].kind, kinds[k]);
  ExpectElement(els[2], TV_EL_SLIDER, -1, 3, SliderPayload(0, 10, -1, {3, 4, 20}, {kGreen, kGreen, kGreen}, ""),
                "three thumbs");
  struct Case {
    const char* text;
    int64_t kind, id;
    double color;
  };
  const Case cases[] = {
      {"slider('x', 1, [0 1])", TV_EL_SLIDER, -1, 1},
      {"slider('x', 1, [0 1], '')", TV_EL_SLIDER, -1, 1},
      {"slider('x', 1, [0 1], 'l')", TV_EL_LOG_SLIDER, -1, 1},
      {"slider('x', 1, [0 1], 'l', 'r')", TV_EL_LOG_SLIDER, -1, kRed},
      {"slider('x', 1, [0 1], struct('Color', 'blue'))", TV_EL_SLIDER, -1, kBlue},
      {"slider('x', 1, [0 1], Color='green', id=3)", TV_EL_SLIDER, 3, kGreen},
      {"slider('x', 1, [0 1], 'l', Color='green')", TV_EL_LOG_SLIDER, -1, kGreen},
      {"slider('x', 1, [0 1], '', 'r', 7)", TV_EL_SLIDER, 7, kRed},
      {"slider('x', 1, [0 1], '', 'r', 7, id=9)", TV_EL_SLIDER, 7, kRed},  // the positional id wins
      {"slider('x', 1, [0 1], id=2.9)", TV_EL_SLIDER, 2, 1},
      {"slider('x', 1, [0 1], id=-3e300)", TV_EL_SLIDER, -1, 1},
      {"slider('x', 1, [0 1], id=NaN)", TV_EL_SLIDER, -1, 1},
  };
  for (const Case& c : cases) {
    els = Fresh(c.text);
    ASSERT_EQ(els.size(), 1u) << c.text;
    EXPECT_EQ(els[0].kind, c.kind) << c.text;
    EXPECT_EQ(els[0].id, c.id) << c.text;
    EXPECT_EQ(els[0].p[9], c.color) << c.text;
  }
}

TEST_F(ControlTest, SliderRanges) {
  // One row of minmax serves every slider; otherwise row k is slider k's.
  auto els = Fresh("slider('a\\nb', [1; 2], [0 1; 5 6])");
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[1].p[0], 5);
  EXPECT_EQ(els[1].p[1], 6);
  // Nothing at all for an empty range or value, not even the subplot start.
  for (const char* text : {"slider('x', 1, [])", "slider('x', [], [0 1])", "slider('x', 1, zeros(0, 2))"}) {
    Reopen();
    EXPECT_EQ(Run(text), 0) << text;
    EXPECT_EQ(Length(), 0) << text;
  }
}

// --- button, pushbutton ---------------------------------------------------------------------------------------

// value, pressed, 3 layout slots, colours, line.
V ButtonsPayload(double value, const V& colors, const std::string& line) {
  return Cat(Cat({value, 0, 0, 0, 0, double(colors.size())}, colors), Counted(line));
}

TEST_F(ControlTest, ButtonRows) {
  auto els = Fresh("button('Size\\tS\\tM\\tL', 2, 'r')");
  ASSERT_EQ(els.size(), 1u);
  ExpectElement(els[0], TV_EL_RADIO_BUTTONS, -1, 1, ButtonsPayload(2, {}, "Size\tS\tM\tL"), "radio row");
  EXPECT_EQ(els[0].p.size(), 7u + 0 + 2) << "7 + c + ceil(L / 8)";
  // Check boxes from truth values: one row per value, lines beyond ignored; colours from the style, the
  // default colour (1) for an element without one.
  els = Fresh("button('a\\tx\\ny\\nextra', [true; false], 'C', '-,r', 5)");
  ASSERT_EQ(els.size(), 2u);
  ExpectElement(els[0], TV_EL_CHECK_BOXES, 5, 1, ButtonsPayload(1, {1, kRed}, "a\tx"), "first row");
  ExpectElement(els[1], TV_EL_CHECK_BOXES, 5, 2, ButtonsPayload(0, {1, kRed}, "y"), "second row");
  // Missing lines give empty labels; integer values become doubles.
  els = Fresh("button('only', int8([3; 6]), 'r', id=4)");
  ASSERT_EQ(els.size(), 2u);
  ExpectElement(els[1], TV_EL_RADIO_BUTTONS, 4, 2, ButtonsPayload(6, {}, ""), "no line left");
  // Push buttons: a row per value or per line, the more, with value 0.
  els = Fresh("button('one\\ntwo\\nthree', [], 'b')");
  ASSERT_EQ(els.size(), 3u);
  ExpectElement(els[2], TV_EL_PUSH_BUTTONS, -1, 3, ButtonsPayload(0, {}, "three"), "third line");
  els = Fresh("button('a', [7; 8], '')");
  ASSERT_EQ(els.size(), 2u);
  ExpectElement(els[0], TV_EL_PUSH_BUTTONS, -1, 1, ButtonsPayload(0, {}, "a"), "value not kept");
  ExpectElement(els[1], TV_EL_PUSH_BUTTONS, -1, 2, ButtonsPayload(0, {}, ""), "more values than lines");
  els = Fresh("button('one\\ntwo\\nthree', [], 'c')");
  EXPECT_TRUE(els.empty()) << "check boxes need values";
  EXPECT_EQ(Length(), 5) << "the subplot start is written all the same";
}

TEST_F(ControlTest, PushButtonIsButtonWithoutValues) {
  for (const char* label : {"a\\tb\\nc", "x", "\\n\\nz", "caption\\t\\t\\n", "two\\nlines\\n"}) {
    const std::string l = label;
    auto push = Fresh("pushbutton('" + l + "', 'r,g', 6)");
    auto button = Fresh("button('" + l + "', [], 'b', 'r,g', 6)");
    ASSERT_EQ(push.size(), button.size()) << label;
    ASSERT_FALSE(push.empty()) << label;
    for (size_t k = 0; k < push.size(); ++k)
      ExpectElement(push[k], button[k].kind, button[k].id, button[k].nb, button[k].p, label);
    EXPECT_EQ(push[0].p[6], kRed);
    EXPECT_EQ(push[0].p[7], kGreen);
  }
  EXPECT_EQ(Fresh("pushbutton('a\\n\\nb')").size(), 3u) << "an empty line is a row";
  EXPECT_EQ(Fresh("pushbutton('a\\n')").size(), 1u) << "a final newline opens no row";
  EXPECT_TRUE(Fresh("pushbutton('')").empty());
}

// --- popupmenu -----------------------------------------------------------------------------------------------

TEST_F(ControlTest, PopupMenu) {
  auto els = Fresh("popupmenu('Mode', {'a', 'b'}, 2)");
  ASSERT_EQ(els.size(), 1u);
  const V head = {2, -1, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ExpectElement(els[0], TV_EL_POPUP_MENU, -1, 0, Cat(head, Packed(std::string("Modea\0b\0", 8))), "two items");
  EXPECT_EQ(els[0].p.size(), 14u + 1) << "14 + ceil(B / 8)";
  // The style's first element gives the colour; the selection is kept as given.
  els = Fresh("popupmenu('', {'one', '', 'three'}, 3, 'b,r', id=3)");
  ASSERT_EQ(els.size(), 1u);
  const V styled = {3, -1, 3, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, kBlue};
  ExpectElement(els[0], TV_EL_POPUP_MENU, 3, 0, Cat(styled, Packed(std::string("one\0\0three\0", 11))), "styled");
  TVElementRef ref;
  ASSERT_TRUE(TVElementAt(List(), Length(), 5, &ref));
  TVPopupView view;
  ASSERT_TRUE(TVReadPopup(ref, &view));
  const char* text = nullptr;
  int64_t n = 0;
  ASSERT_TRUE(TVPopupItem(view, 3, &text, &n));
  EXPECT_EQ(std::string(text, size_t(n)), "three");
}

// --- textfield -----------------------------------------------------------------------------------------------

// 4 layout slots, placement, value, colour, base, capacity; then label, NUL, field text, NULs to the count.
V FieldPayload(double placement, double value, double color, double base, int64_t capacity,
               const std::string& label, const std::string& field) {
  std::string bytes = label + '\0' + field;
  const size_t count = label.size() + 1 + size_t(capacity) + 1;
  bytes.resize(count, '\0');
  return Cat({0, 0, 0, 0, placement, value, color, base, double(capacity)}, Counted(bytes));
}

TEST_F(ControlTest, NumericFields) {
  // The capacity without a width is the label part's bytes + 1 + 15.
  auto els = Fresh("textfield('n', '%x', 255)");
  ASSERT_EQ(els.size(), 1u);
  ExpectElement(els[0], TV_EL_NUMBER_FIELD, -1, 1, FieldPayload(0, 255, 1, 16, 17, "n", "ff"), "hexadecimal");
  EXPECT_EQ(els[0].p.size(), 10u + 3) << "10 + ceil(p[9] / 8)";
  // The format's conversions serve the fields in turn; tabs share a row.
  els = Fresh("textfield('a\\tb', '%d%.1f', [1 2], 'r', 8)");
  ASSERT_EQ(els.size(), 2u);
  ExpectElement(els[0], TV_EL_NUMBER_FIELD, 8, 1, FieldPayload(0, 1, kRed, 10, 17, "a", "1"), "d");
  ExpectElement(els[1], TV_EL_NUMBER_FIELD, 8, 2, FieldPayload(2, 2, kRed, 10, 17, "b", "2.0"), "f");
  struct Case {
    const char* text;
    double base;
    int64_t capacity;
    const char* field;
  };
  const Case cases[] = {
      {"textfield('v', '', pi)", 10, 17, "3.1416"},          // g with 4 fraction digits
      {"textfield('v', '%o', 8)", 8, 17, "10"},
      {"textfield('v', '%X', 255)", 16, 17, "FF"},
      {"textfield('v', '%6.2f', 2)", 10, 6, "2.00"},          // the width is a capacity, not padding
      {"textfield('v', '%2.3f', -1.5)", 10, 6, "-1.500"},     // never below the text
      {"textfield('v', '%.f', 2.7)", 10, 17, "3"},            // precision 0 after a bare '.'
      {"textfield('v', '%e', 12345)", 10, 17, "1.2345e4"},
      {"textfield('v', '%d', NaN)", 10, 17, "nan"},           // as with g
  };
  for (const Case& c : cases) {
    els = Fresh(c.text);
    ASSERT_EQ(els.size(), 1u) << c.text;
    TVElementRef ref;
    ASSERT_TRUE(TVElementAt(List(), Length(), 5, &ref));
    TVTextFieldView view;
    ASSERT_TRUE(TVReadTextField(ref, &view)) << c.text;
    EXPECT_EQ(view.base, c.base) << c.text;
    EXPECT_EQ(view.capacity, c.capacity) << c.text;
    EXPECT_EQ(std::string(view.field, size_t(view.fieldBytes)), c.field) << c.text;
  }
  // A number is formatted within o + 15 bytes: a long fraction is cut, never the field overrun.
  els = Fresh("textfield('v', '%.20f', 1/3)");
  ASSERT_EQ(els.size(), 1u);
  {
    TVElementRef ref;
    ASSERT_TRUE(TVElementAt(List(), Length(), 5, &ref));
    TVTextFieldView view;
    ASSERT_TRUE(TVReadTextField(ref, &view));
    EXPECT_EQ(view.capacity, 17);
    const std::string field(view.field, size_t(view.fieldBytes));
    EXPECT_GE(field.size(), 10u);
    EXPECT_LE(field.size(), 15u);
    EXPECT_EQ(field, std::string("0.33333333333333333333").substr(0, field.size()));
  }
  // More values than label parts: empty labels, every field on a row of its own.
  els = Fresh("textfield('a', '%g', [1 2 3])");
  ASSERT_EQ(els.size(), 3u);
  ExpectElement(els[2], TV_EL_NUMBER_FIELD, -1, 3, FieldPayload(0, 3, 1, 10, 16, "", "3"), "third field");
  EXPECT_TRUE(Fresh("textfield('a', '%g', [])").empty());
  EXPECT_EQ(Length(), 5);
}

TEST_F(ControlTest, TextFields) {
  struct Case {
    const char* text;
    int64_t capacity;
    const char* field;
  };
  const Case cases[] = {
      {"textfield('', '%20s', 'abc')", 20, "abc"}, {"textfield('', '%s', 'abc')", 32, "abc"},
      {"textfield('', '', 'abc')", 32, "abc"},     {"textfield('', '%0s', 'abc')", 13, "abc"},
      {"textfield('', '%2c', 'abc')", 3, "abc"},   {"textfield('', '%0s', '')", 10, ""},
  };
  for (const Case& c : cases) {
    auto els = Fresh(c.text);
    ASSERT_EQ(els.size(), 1u) << c.text;
    ExpectElement(els[0], TV_EL_TEXT_FIELD, -1, 1, FieldPayload(0, 0, 1, 0, c.capacity, "", c.field), c.text);
  }
  auto els = Fresh("textfield('Name:', '%s', 'x y', 'g', id=2)");
  ASSERT_EQ(els.size(), 1u);
  ExpectElement(els[0], TV_EL_TEXT_FIELD, 2, 1, FieldPayload(0, 0, kGreen, 0, 32, "Name:", "x y"), "styled");
}

// --- settabs, vertcontrols -----------------------------------------------------------------------------------

TEST_F(ControlTest, TabStops) {
  struct Case {
    const char* text;
    double stops;
    std::string sample;
  };
  const Case cases[] = {
      {"settabs('Name\\tValue\\t')", 2, "Name\tValue\t"},
      {"settabs('Name\\tValue')", 2, "Name\tValue"},
      {"settabs('')", 0, ""},
      {"settabs([3 -2])", 2, "xxx\t\t"},
      {"settabs([2.9; NaN; 1])", 3, "xx\t\tx\t"},
      {"settabs([])", 0, ""},
  };
  for (const Case& c : cases) {
    auto els = Fresh(c.text);
    ASSERT_EQ(els.size(), 1u) << c.text;
    V payload = {c.stops};
    payload.resize(size_t(c.stops) + 1, 0.0);
    ExpectElement(els[0], TV_EL_TAB_STOPS, -1, -1, Cat(payload, Counted(c.sample)), c.text);
  }
}

TEST_F(ControlTest, VerticalControls) {
  struct Case {
    const char* text;
    int code;
    double flag;
  };
  const Case cases[] = {
      {"vertcontrols(true)", 0, 1}, {"vertcontrols(0)", 0, 0},           {"vertcontrols(int8(-3))", 0, 1},
      {"vertcontrols(single(0))", 0, 0}, {"vertcontrols(NaN)", 0, 1},     {"vertcontrols([1 2])", 47, 0},
      {"vertcontrols({1})", 47, 0},
  };
  for (const Case& c : cases) {
    Reopen();
    Flags() = 0;
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    if (c.code != 0) continue;
    auto els = Elements();
    ASSERT_EQ(els.size(), 1u) << c.text;
    ExpectElement(els[0], TV_EL_VERT_CONTROLS, -1, -1, {c.flag}, c.text);
    EXPECT_TRUE(Flags() & TV_UPDATE_REDRAW) << c.text;
  }
}

// --- errors ---------------------------------------------------------------------------------------------------

TEST_F(ControlTest, ArgumentErrors) {
  ASSERT_EQ(Run("vertcontrols(0)"), 0);
  const int64_t before = Length();
  const V image(List(), List() + before);
  Flags() = 0;
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"slider('x', [1;2], [0 10; 0 5; 1 2])", ZIA_ERR_INCOMP_SIZE},
      {"slider('x', 1, [0 1 2])", ZIA_ERR_BAD_SIZE},
      {"slider(1, 1, [0 1])", ZIA_ERR_WRONG_TYPE},
      {"slider('x', 1i, [0 1])", ZIA_ERR_WRONG_TYPE},
      {"slider('x', 1, {0, 1})", ZIA_ERR_WRONG_TYPE},
      {"slider('x', 1, [0 1], 5)", ZIA_ERR_WRONG_TYPE},
      {"slider('x', 1, [0 1], 'l', 'r', 'q')", ZIA_ERR_WRONG_TYPE},
      {"slider('x', 1, [0 1], 'l', 'zz')", ZIA_ERR_UNKNOWN_OPT},
      {"slider('x', 1, [0 1], 'l', 'r', 3, 4)", ZIA_ERR_TOO_MANY_INPUTS},
      {"slider('x', 1, [0 1], Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"slider('x', 1, id=2)", ZIA_ERR_TOO_FEW_INPUTS},
      {"slider('x', quaternion(1, 2, 3, 4), [0 1])", ZIA_ERR_WRONG_ARG_TYPE},
      {"button('A', [1 2], 'c')", ZIA_ERR_BAD_SIZE},
      {"button('A', 1, 'z')", ZIA_ERR_UNKNOWN_OPT},
      {"button('A', 1, 3)", ZIA_ERR_WRONG_TYPE},
      {"button('A', {1}, 'c')", ZIA_ERR_WRONG_TYPE},
      {"button('A', 1, 'c', 'r', 2, 3)", ZIA_ERR_TOO_MANY_INPUTS},
      {"button('A', 1, 'c', 'r', 2, id=3)", ZIA_ERR_TOO_MANY_INPUTS},
      {"button('A', 1, 'c', 'qq')", ZIA_ERR_UNKNOWN_OPT},
      {"button('A', 1, 'c', Color='r')", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"button(['A'; 'B'], 1, 'c', 'r', 'x')", ZIA_ERR_WRONG_TYPE},
      {"pushbutton('A', 'r', 2, 3)", ZIA_ERR_TOO_MANY_INPUTS},
      {"pushbutton(5)", ZIA_ERR_WRONG_TYPE},
      {"pushbutton('A', 7)", ZIA_ERR_WRONG_TYPE},
      {"popupmenu('Mode', {'a', 'b'}, 3)", ZIA_ERR_INDEX_RANGE},
      {"popupmenu('Mode', {'a', 'b'}, 0)", ZIA_ERR_INDEX_RANGE},
      {"popupmenu('Mode', {}, 1)", ZIA_ERR_INDEX_RANGE},
      {"popupmenu('Mode', {'a', 2}, 1)", ZIA_ERR_WRONG_TYPE},
      {"popupmenu('Mode', 'a', 1)", ZIA_ERR_WRONG_ARG_TYPE},
      {"popupmenu('Mode', {'a'}, 1, 5)", ZIA_ERR_WRONG_ARG_TYPE},
      {"popupmenu('Mode', {'a'}, [1 1])", ZIA_ERR_WRONG_ARG_TYPE},
      {"popupmenu('Mode', {'a'}, 1, 'r', 2, 3)", ZIA_ERR_TOO_MANY_INPUTS},
      {"popupmenu('Mode', {'a'}, 1, 'qq')", ZIA_ERR_UNKNOWN_OPT},
      {"popupmenu('Mode', {'a'}, 1, Foo=2)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"textfield('n', 'd', 1)", ZIA_ERR_UNKNOWN_OPT},
      {"textfield('n', '%s', 1)", ZIA_ERR_UNKNOWN_OPT},
      {"textfield('n', '%d', 'x')", ZIA_ERR_UNKNOWN_OPT},
      {"textfield('n', '%', 1)", ZIA_ERR_UNKNOWN_OPT},
      {"textfield('n', '%5.', 1)", ZIA_ERR_UNKNOWN_OPT},
      {"textfield('n', 1, 2)", ZIA_ERR_WRONG_ARG_TYPE},
      {"textfield('n', '%d', {1})", ZIA_ERR_WRONG_ARG_TYPE},
      {"textfield('n', '%d', 1, 3)", ZIA_ERR_WRONG_ARG_TYPE},
      {"textfield('n', '%d', 1, 'r', 2, 3)", ZIA_ERR_TOO_MANY_INPUTS},
      {"textfield('n', '%d', 1, 'qq')", ZIA_ERR_UNKNOWN_OPT},
      {"textfield('n', '%9999999999s', 'x')", ZIA_ERR_OBJ_TOO_LARGE},
      {"popupmenu('Mode', {'a'}, 1.5)", ZIA_ERR_WRONG_ARG_TYPE},
      {"settabs({1})", ZIA_ERR_WRONG_TYPE},
      {"settabs(true)", ZIA_ERR_WRONG_TYPE},
      {"settabs([1 Inf])", ZIA_ERR_OBJ_TOO_LARGE},
      {"settabs(quaternion(1, 2, 3, 4))", ZIA_ERR_WRONG_ARG_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(Length(), before) << c.text;
  }
  EXPECT_EQ(V(List(), List() + before), image);
  EXPECT_EQ(Flags(), 0);
}

// Code 47 reaches the worker's caller, which may run a refused call again on doubles ('x' is then 120 and
// true); the workers themselves answer it.
TEST_F(ControlTest, WorkersRefuseTextAsTruth) {
  ASSERT_EQ(Run("vertcontrols(0)"), 0);
  const int64_t before = Length();
  ZIAContext* e = b.engine();
  TVCommandTarget t = {&TVGetSubplot(TVGetInstance(b.tv, id), 0)->scale, const_cast<double*>(List()), Capacity(),
                       &b.tv->plotTarget.plotLength, nullptr};
  ASSERT_EQ(zia_test::Str("x")(e), 0);
  EXPECT_EQ(TVXF_VertControls(e, 1, &t), ZIA_ERR_WRONG_ARG_TYPE);
  ZIA_RemoveObjects(e, 0, 1);
  EXPECT_EQ(Length(), before);
  EXPECT_EQ(Run("vertcontrols('x')"), 0);
  EXPECT_EQ(List()[Length() - 1], 1);
}

TEST_F(ControlTest, NoSubplotIsBadContext) {
  TVAttachSubplotToPlotInstance(b.tv, -1);
  for (const char* text : {"slider('x', 1, [0 1])", "button('a', 1)", "pushbutton('a')",
                           "popupmenu('a', {'b'}, 1)", "textfield('a', '%d', 1)", "settabs('a')",
                           "vertcontrols(1)"})
    EXPECT_EQ(Run(text), ZIA_ERR_BAD_CONTEXT) << text;
  EXPECT_EQ(Length(), 0);
}

// Too little room: 10001, and only the elements finished before stay.
TEST_F(ControlTest, RoomTests) {
  struct Case {
    const char* text;
    int64_t room;     // doubles free after the current position
    int code;
    int64_t written;  // doubles committed
  };
  const Case cases[] = {
      // A slider of one thumb and a short label takes 16 doubles; all rows or none.
      {"slider('a', 1, [0 1])", 16, 0, 16},
      {"slider('a', 1, [0 1])", 15, TV_ERR_PLOT_OVERFLOW, 0},
      {"slider('a\\nb', [1; 2], [0 1])", 31, TV_ERR_PLOT_OVERFLOW, 0},
      // Button rows: the estimate E (c + 15) + floor(L / 8) must stay below the room.
      {"button('a', 1, 'c')", 16, 0, 12},
      {"button('a', 1, 'c')", 15, TV_ERR_PLOT_OVERFLOW, 0},
      {"button('a\\nb', [1; 2], 'c')", 31, 0, 24},
      {"button('a\\nb', [1; 2], 'c')", 30, TV_ERR_PLOT_OVERFLOW, 0},
      // Push buttons row by row: the first row stays.
      {"pushbutton('a\\nb')", 27, TV_ERR_PLOT_OVERFLOW, 12},
      {"pushbutton('a\\nb')", 28, 0, 24},
      // A pop-up menu: 15 + floor(T / 8), then 23 + floor(B / 8) per item.
      {"popupmenu('T', {'a'}, 1)", 23, TV_ERR_PLOT_OVERFLOW, 0},
      {"popupmenu('T', {'a'}, 1)", 24, 0, 19},
      // Fields one by one: 16 + floor(R / 8), then 16 + floor((o + capacity) / 8).
      {"textfield('a', '%g', [1 2])", 20, TV_ERR_PLOT_OVERFLOW, 17},
      {"textfield('a', '%g', [1 2])", 36, 0, 34},
      {"textfield('', '%s', 'x')", 20, TV_ERR_PLOT_OVERFLOW, 0},
      {"textfield('', '%s', 'x')", 21, 0, 19},
      // Tab stops: t + 6 + ceil(L / 8) below the room; vertical controls: exactly 5.
      {"settabs('ab\\tc')", 9, TV_ERR_PLOT_OVERFLOW, 0},
      {"settabs('ab\\tc')", 10, 0, 9},
      {"vertcontrols(1)", 4, TV_ERR_PLOT_OVERFLOW, 0},
      {"vertcontrols(1)", 5, 0, 5},
  };
  const int64_t capacity = Capacity();
  for (const Case& c : cases) {
    Reopen();
    ASSERT_EQ(Run("vertcontrols(0)"), 0);
    const int64_t before = Length();
    Flags() = 0;
    Capacity() = before + c.room;
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    EXPECT_EQ(Length(), before + c.written) << c.text;
    EXPECT_EQ(Flags() != 0, c.written > 0) << c.text << ": committed elements are drawn";
    Capacity() = capacity;
    Elements();
  }
  // The subplot start alone does not fit.
  Reopen();
  Capacity() = 4;
  EXPECT_EQ(Run("settabs('a')"), TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Run("button('a', 1)"), TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Length(), 0);
  Capacity() = capacity;
}

// Random argument lists for every command: nothing may crash, and the list stays a sequence of valid
// elements ending at the write position, however little room is left.
TEST_F(ControlTest, FuzzArgumentLists) {
  std::mt19937 rng(7112);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  static const char* anything[] = {
      "'a\\tb\\nc'", "''", "'l'", "'-L'", "'r,g'", "'%d%5.2f'", "'%s'", "'%x'", "'%0s'", "'zz'", "'%'",
      "1", "-2.5", "NaN", "Inf", "[]", "[1 2]", "[1; 2]", "[0 10]", "[0 1; 2 3]", "[1 2; 3 4; 5 6]",
      "{'a', 'b'}", "{}", "{1}", "true", "int8([1; 2])", "1i", "struct('Color', 'red')", "single(3)",
      "zeros(1, 0)", "'\\n\\n'", "'x\\t'", "3", "2", "'%12.3e%o'", "[NaN 1e300]", "-1", "3e300"};
  // Typical arguments by position, '|' between the choices, so that the writing paths are reached too.
  struct Command {
    const char* name;
    int least, most;
    std::vector<const char*> typical;
  };
  static const Command commands[] = {
      {"slider", 3, 7, {"'a\\tb\\nc'|'x'", "[1; 2; 3]|[1 2]|2|[]", "[0 10]|[0 1; 2 3; 4 5]", "'l'|'-L'|''",
                        "'r,g'|struct('Color', 'red')", "3"}},
      {"button", 2, 6, {"'a\\tb\\nc'|'x\\n\\ny'", "[1; 2]|3|[]", "'c'|'r'|'b'|''", "'r,g'|''", "4"}},
      {"pushbutton", 1, 4, {"'a\\nb'|''|'\\n'", "'r'|'-,b'", "5"}},
      {"popupmenu", 3, 6, {"'T'|''", "{'a', 'b'}|{'x'}", "1|2", "'g'|''", "6"}},
      {"textfield", 3, 6, {"'a\\tb'|''", "'%d%5.2f'|'%s'|''|'%8c'", "[1 2]|'text'|7", "'r'|''", "7"}},
      {"settabs", 1, 2, {"'a\\tb'|[3 4]|''"}},
      {"vertcontrols", 1, 2, {"1|false"}},
  };
  auto choose = [&](const char* choices) {
    std::vector<std::string> parts;
    std::string all = choices;
    for (size_t at = 0;;) {
      const size_t bar = all.find('|', at);
      parts.push_back(all.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    return parts[size_t(pick(int(parts.size())))];
  };
  static const char* named[] = {"", "", "", "", "id=3", "Color='blue'", "Foo=1", "id='x'"};
  int succeeded = 0;
  for (int round = 0; round < 2000; ++round) {
    const Command& command = commands[pick(7)];
    std::string text = std::string(command.name) + "(";
    const int n = command.least + pick(command.most - command.least + 1);
    for (int k = 0; k < n; ++k) {
      const bool typical = size_t(k) < command.typical.size() && pick(5) != 0;
      text += (k ? ", " : "") +
              (typical ? choose(command.typical[size_t(k)]) : std::string(anything[pick(int(std::size(anything)))]));
    }
    const std::string option = named[pick(int(std::size(named)))];
    if (!option.empty()) text += std::string(n ? ", " : "") + option;
    text += ")";
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, pick(6) == 0 ? pick(60) : -1, &code));
    if (code == 0) ++succeeded;
    Elements();
    if (round % 50 == 49) Reopen();
  }
  // The lists reach the writing paths, not only the checks.
  EXPECT_GT(succeeded, 400) << succeeded;
}

}  // namespace
