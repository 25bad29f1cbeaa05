// Style strings, colour names and values, and the default style table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "figures/tv_styles.h"

namespace {

// These tests pin how style strings, colour texts and default tables decode. A style string goes
// first through TVCountStyles and then through TVDecodeStyle, which lays one chosen element over a
// default record; the result is compared field by field with a hand-written row. The colour tests
// cover parsing, the reverse lookup to a name and the rounding of components to bytes. The last
// test holds a freshly initialised table against the global defStyles, bytes and key order
// included. Colours are packed with alpha in the top byte and red in the lowest, so opaque red is
// 0xFF0000FF.
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kGreen = 0xFF008000u, kBlack = 0xFF000000u;

// In these rows '_' is the line style when a colour stands alone, and 0 means no line or no
// marker. With a marker but no line, as in "ro", the colour lands in markerColor and lineColor
// stays black.
struct Expect {
  char lineStyle;
  char marker;
  uint8_t flags;
  uint32_t lineColor;
  uint32_t markerColor;
  uint32_t fillColor;
};

// Decoding element `index` of each string over the initial record.
TEST(StyleStrings, ElementsDecode) {
  // `count` belongs to the whole string, `index` to the element decoded. "ro-b:" splits into "ro",
  // "-b" and ":", so index 1 gives '-' in blue.
  struct Case {
    const char* text;
    int64_t count;
    int64_t index;
    Expect e;
  } cases[] = {
      {"r-", 1, 0, {'-', 0, 0x00, kRed, kBlack, kBlack}},
      {"-r", 1, 0, {'-', 0, 0x00, kRed, kBlack, kBlack}},
      {"r-o", 2, 1, {0, 'o', 0x01, kBlack, kBlack, kBlack}},
      {"rb", 2, 1, {'_', 0, 0x00, kBlue, kBlack, kBlack}},
      {"ro-b:", 3, 0, {0, 'o', 0x00, kBlack, kRed, kBlack}},
      {"ro-b:", 3, 1, {'-', 0, 0x00, kBlue, kBlack, kBlack}},
      {"ro-b:", 3, 2, {':', 0, 0x01, kBlack, kBlack, kBlack}},
      {"r,-", 2, 1, {'-', 0, 0x01, kBlack, kBlack, kBlack}},
      {"r,b", 2, 1, {'_', 0, 0x00, kBlue, kBlack, kBlack}},
      {"R:", 1, 0, {':', 0, 0x02, kRed, kBlack, kBlack}},
      {"Rn", 1, 0, {'_', 0, 0x02, kRed, kBlack, kBlack}},
      {"rn", 1, 0, {'n', 0, 0x00, kRed, kBlack, kBlack}},
      {"<", 1, 0, {0, 'd', 0x01, kBlack, kBlack, kBlack}},
      {"b o", 2, 0, {0, 0, 0x00, kBlack, kBlack, kBlack}},
      {"b o", 2, 1, {0, 'o', 0x01, kBlack, kBlack, kBlack}},
      {"h(f00)", 1, 0, {'_', 0, 0x00, kRed, kBlack, kBlack}},
      {"h(ff000080)", 1, 0, {'_', 0, 0x00, 0x800000FFu, kBlack, kBlack}},
      {"h(ff00)", 1, 0, {'_', 0, 0x00, 0x0000FFFFu, kBlack, kBlack}},
      {"H(00ff00)x", 1, 0, {0, 'x', 0x02, kBlack, 0xFF00FF00u, kBlack}},
      {"rA", 1, 0, {'_', 0, 0x18, kRed, kBlack, kBlack}},
      {"Ra", 1, 0, {'_', 0, 0x12, kRed, kBlack, kBlack}},
      {"s", 1, 0, {'_', 0, 0x40, kBlack, kBlack, kBlack}},
      {"gt", 1, 0, {'_', 'o', 0x20, kGreen, kGreen, kBlack}},
      {"f", 1, 0, {0, 0, 0x05, kBlack, kBlack, kBlack}},
      {"Rf", 1, 0, {0, 0, 0x04, kRed, kBlack, kRed}},
      {"K-", 1, 0, {'-', 0, 0x02, kBlack, kBlack, kBlack}},
      {"rb", 2, 3, {'_', 0, 0x00, kBlue, kBlack, kBlack}},  // element 3 modulo 2
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a call that returns 0 without writing the count still
    // fails.
    int64_t count = -1;
    ASSERT_EQ(TVCountStyles(c.text, int64_t(std::strlen(c.text)), &count), 0) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    TVStyle_struct r;
    // ASSERT, because `r` is uninitialised and must not be read after a failed decode. The null
    // defaults select the initial record.
    ASSERT_EQ(TVDecodeStyle(c.text, int64_t(std::strlen(c.text)), c.index, nullptr, &r), 0) << c.text;
    EXPECT_EQ(r.lineStyle, c.e.lineStyle) << c.text;
    EXPECT_EQ(r.marker, c.e.marker) << c.text;
    EXPECT_EQ(r.flags, c.e.flags) << c.text;
    EXPECT_EQ(r.lineColor, c.e.lineColor) << c.text;
    EXPECT_EQ(r.markerColor, c.e.markerColor) << c.text;
    EXPECT_EQ(r.fillColor, c.e.fillColor) << c.text;
  }
}

TEST(StyleStrings, ColourLetters) {
  const char* letters = "kbcgmrwy";
  // Paired with `letters` by position, so both lists must keep the same order.
  const uint32_t colors[] = {0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u, 0xFF008000u,
                             0xFFFF00FFu, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF00FFFFu};
  for (int k = 0; k < 8; ++k) {
    // Subtracting 32 gives the ASCII capital: 'r' is 114, 'R' is 82. Both cases must give the same
    // colour.
    for (char c : {letters[k], char(letters[k] - 32)}) {
      TVStyle_struct r;
      // `c` is a single char with no terminator, so the decoder has to rely on the length of 1.
      ASSERT_EQ(TVDecodeStyle(&c, 1, 0, nullptr, &r), 0);
      EXPECT_EQ(r.lineColor, colors[k]) << c;
      // Capitals sort before 'a' in ASCII, so the thick flag must be set for exactly those.
      EXPECT_EQ((r.flags & TV_STYLE_THICK) != 0, c < 'a') << c;
    }
  }
}

// A colour alone follows the defaults: the marker colour when there is a marker, the fill colour when filled.
TEST(StyleStrings, ColourAloneOverDefaults) {
  TVStyle_struct defaults;
  TVInitStyle(&defaults);
  defaults.marker = 'x';
  defaults.flags |= TV_STYLE_FILL;
  defaults.lineStyle = 'n';
  TVStyle_struct r;
  ASSERT_EQ(TVDecodeStyle("G", 1, 0, &defaults, &r), 0);
  EXPECT_EQ(r.lineColor, kGreen);
  EXPECT_EQ(r.markerColor, kGreen);
  EXPECT_EQ(r.fillColor, kGreen);
  // Compares the whole flag byte, so any further bit left over from the defaults fails.
  EXPECT_EQ(r.flags, TV_STYLE_FILL | TV_STYLE_THICK);
  EXPECT_EQ(r.lineStyle, '_');  // thick turns a thin line solid
  EXPECT_EQ(r.marker, 'x');
  // The empty string leaves the defaults.
  int64_t count = -1;
  ASSERT_EQ(TVCountStyles("", 0, &count), 0);
  EXPECT_EQ(count, 0);
  // With no elements there is nothing to take index 5 modulo of; the call must still succeed. `r`
  // still holds the green result, so the decoder has to overwrite it.
  ASSERT_EQ(TVDecodeStyle("", 0, 5, &defaults, &r), 0);
  EXPECT_EQ(std::memcmp(&r, &defaults, sizeof r), 0);
}

TEST(StyleStrings, Errors) {
  // `countFails` marks strings that already break while being split. The others count normally and
  // fail only when the element with the bad character is decoded.
  struct Case {
    const char* text;
    bool countFails;
  } cases[] = {
      {",r", true}, {"h(ff000)", true}, {"h(f00", true}, {"h", true}, {"hx", true}, {"h(fg0)", true},
      {"h()", true}, {"rq", false}, {"r-?", false},
  };
  for (const Case& c : cases) {
    int64_t length = int64_t(std::strlen(c.text));
    int64_t count;
    EXPECT_EQ(TVCountStyles(c.text, length, &count), c.countFails ? 109 : 0) << c.text;
    TVStyle_struct r;
    // `count` is used only when counting should succeed; the last element is then the one holding
    // the bad character.
    int64_t last = c.countFails ? 0 : count - 1;
    EXPECT_EQ(TVDecodeStyle(c.text, length, last, nullptr, &r), 109) << c.text;
  }
  // Only the decoded element's character is checked: element 0 of "r-?" is fine.
  TVStyle_struct r;
  EXPECT_EQ(TVDecodeStyle("r-?", 3, 0, nullptr, &r), 0);
}

TEST(Colours, NamesAndHex) {
  // Names ignore case and must match in full, so "re" and "redd" both fail. Short hex digits are
  // doubled with alpha last: "#f008" is red ff, alpha 88, hence 0x880000FF.
  struct Case {
    const char* text;
    bool ok;
    uint32_t color;
  } cases[] = {
      {"Red", true, kRed},          {"DARKGREEN", true, 0xFF004000u}, {"orange", true, 0xFF00A5FFu},
      {"#f00", true, kRed},         {"#f008", true, 0x880000FFu},     {"#00ff00", true, 0xFF00FF00u},
      {"#0000ff80", true, 0x80FF0000u}, {"#12", false, 0},            {"#ggg", false, 0},
      {"#12345", false, 0},         {"nope", false, 0},               {"re", false, 0},
      {"redd", false, 0},           {"", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t color = 0;
    EXPECT_EQ(TVDecodeColor(c.text, int64_t(std::strlen(c.text)), &color), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(color, c.color) << c.text;
    }
  }
  EXPECT_STREQ(TVColorNameOf(0xFF808080u), "gray");
  EXPECT_STREQ(TVColorNameOf(0xFFFFFF00u), "cyan");   // never "aqua"
  EXPECT_STREQ(TVColorNameOf(0xFFA9A9A9u), "darkgray");
  // The grey named above, but with alpha 80: the lookup compares alpha too and returns null when
  // nothing matches.
  EXPECT_EQ(TVColorNameOf(0x80808080u), nullptr);
  EXPECT_EQ(TVColorNameOf(0xFF123456u), nullptr);
}

// Components times 255.9, clamped to 0..1 rather than wrapped; NaN is 0.
TEST(Colours, ComponentBytes) {
  // The product is truncated, not rounded: 0.5 gives 127.95 and so 127, while 1 gives 255.9 and so
  // 255.
  const std::pair<double, int> cases[] = {{0, 0},     {1, 255},  {0.5, 127}, {0.25, 63},  {1.2, 255},
                                          {-0.3, 0},  {NAN, 0},  {INFINITY, 255}, {1e-9, 0}};
  for (auto [value, byte] : cases) EXPECT_EQ(TVColorComponentByte(value), byte) << value;
}

TEST(StyleTable, DefaultsAndKeys) {
  TVStyleTable table;
  // Fills the table with a non-zero pattern so that any byte TVInitializeStyles leaves unwritten,
  // padding included, shows up in the memcmp.
  std::memset(&table, 0x5A, sizeof table);
  TVInitializeStyles(&table);
  EXPECT_EQ(std::memcmp(&table, &defStyles, sizeof table), 0);
  EXPECT_EQ(defStyles.styles[TV_STYLE_HILIGHT].lineColor, kRed);
  EXPECT_EQ(defStyles.styles[TV_STYLE_LEGEND].flags, 0x05);
  EXPECT_EQ(defStyles.styles[TV_STYLE_LEGEND].joinCap, 3);
  EXPECT_EQ(defStyles.styles[TV_STYLE_WINBG].lineStyle, 0);
  EXPECT_EQ(defStyles.styles[TV_STYLE_WINBG].markerFillColor, 0xFFEEEEEEu);
  EXPECT_EQ(defStyles.styles[TV_STYLE_GRID].lineStyle, 'n');
  EXPECT_EQ(defStyles.fonts[TV_FONT_TITLE].flags, 0x41);
  EXPECT_EQ(defStyles.fonts[TV_FONT_CONTROL].flags, 0x40);
  EXPECT_EQ(defStyles.plotmargin.left, 5.0);
  EXPECT_EQ(defStyles.plotmargin.right, 3.0);
  // Spot checks of the key order: inserting or moving a key before these positions shifts them and
  // fails here.
  EXPECT_STREQ(kTVStyleTableKeys[9], "scaleoverview");
  EXPECT_STREQ(kTVStyleTableKeys[15], "controlfont");
  EXPECT_STREQ(kTVStyleTableKeys[16], "plotmargin");
  // The table's bytes, padding included, are a stored format: the record padding is zero.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&defStyles);
  // Relies on the style records standing first in the table at 40 bytes each; for record 2 the
  // byte checked is 40 * 2 + 36 = 116.
  for (int k = 0; k < TV_STYLE_COUNT; ++k) EXPECT_EQ(bytes[40 * k + 36], 0);
  EXPECT_EQ(colorList[0], kTVColorBlue);
  EXPECT_EQ(colorList[6], kTVColorMagenta);
}

}  // namespace
