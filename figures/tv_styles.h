// Style records of curves, shapes, texts and controls.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

// Colour words are red, green, blue, alpha bytes read as one little-endian word 0xAABBGGRR.
static_assert(std::endian::native == std::endian::little, "colour words and packed bytes assume little-endian");

// Style flags.
enum : uint8_t {
  TV_STYLE_DEFAULT_COLOR = 0x01,  // the drawing's default colours replace the line and fill colours
  TV_STYLE_THICK = 0x02,
  TV_STYLE_FILL = 0x04,
  TV_STYLE_ARROW_START = 0x08,
  TV_STYLE_ARROW_END = 0x10,
  TV_STYLE_STEMS = 0x20,
  TV_STYLE_STAIRS = 0x40,
  TV_STYLE_OPEN_ARROWS = 0x80,
};

constexpr uint32_t kTVColorBlack = 0xFF000000u;
constexpr uint32_t kTVColorRed = 0xFF0000FFu;
constexpr uint32_t kTVColorGreen = 0xFF008000u;
constexpr uint32_t kTVColorYellow = 0xFF00FFFFu;
constexpr uint32_t kTVColorBlue = 0xFFFF0000u;
constexpr uint32_t kTVColorMagenta = 0xFFFF00FFu;
constexpr uint32_t kTVColorCyan = 0xFFFFFF00u;
constexpr uint32_t kTVColorWhite = 0xFFFFFFFFu;
constexpr uint32_t kTVColorGray = 0xFF636363u;

constexpr uint32_t TVColorWord(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255) {
  return red | green << 8 | blue << 16 | alpha << 24;
}

// Sizes are millionths (line width 1.5 is 1,500,000); 0 means the view's or renderer's default.
struct TVStyle_struct {
  int64_t lineWidth;
  int64_t markerSize;
  char lineStyle;     // '_' solid, '-' dashed, ':' dotted, '!' dash-dot, 'n' thin solid, 0 none
  char marker;        // 0 none, or one of . o x + * ^ v < > d [
  uint8_t flags;      // TV_STYLE_*
  uint8_t joinCap;    // 0x01 mitred corners, 0x02 flat ends
  uint32_t lineColor;
  uint32_t fillColor;
  uint32_t markerColor;
  uint32_t markerFillColor;
  uint32_t padding;
};
static_assert(sizeof(TVStyle_struct) == 40);
static_assert(offsetof(TVStyle_struct, markerSize) == 8);
static_assert(offsetof(TVStyle_struct, lineStyle) == 16);
static_assert(offsetof(TVStyle_struct, marker) == 17);
static_assert(offsetof(TVStyle_struct, flags) == 18);
static_assert(offsetof(TVStyle_struct, joinCap) == 19);
static_assert(offsetof(TVStyle_struct, lineColor) == 20);
static_assert(offsetof(TVStyle_struct, fillColor) == 24);
static_assert(offsetof(TVStyle_struct, markerColor) == 28);
static_assert(offsetof(TVStyle_struct, markerFillColor) == 32);

// Widths 0, solid line, no marker, default colour; black line, fill and marker, white marker face.
void TVInitStyle(TVStyle_struct* record);

// Font flags.
enum : uint8_t {
  TV_FONT_BOLD = 0x01,
  TV_FONT_ITALIC = 0x02,
  TV_FONT_UNDERLINE = 0x04,
  TV_FONT_DEFAULT_COLOR = 0x40,
  TV_FONT_OUTLINE = 0x80,
};

struct TVFont_struct {
  char name[32];  // NUL-terminated, at most 31 characters; empty: the host's default font
  double size;    // 0: the default size
  uint32_t color;
  uint8_t flags;  // TV_FONT_*
  uint8_t padding[3];
};
static_assert(sizeof(TVFont_struct) == 48);
static_assert(offsetof(TVFont_struct, size) == 32 && offsetof(TVFont_struct, color) == 40 &&
              offsetof(TVFont_struct, flags) == 44);

// Margins in characters.
struct TVMargin_struct {
  double left, right, top, bottom;
  double centeredLabelWidth, centeredLabelHeight;
  uint8_t fixedControlVPos;  // truth value
  uint8_t padding[7];
};
static_assert(sizeof(TVMargin_struct) == 56);
static_assert(offsetof(TVMargin_struct, centeredLabelHeight) == 40 &&
              offsetof(TVMargin_struct, fixedControlVPos) == 48);

constexpr int TV_STYLE_COUNT = 10;
constexpr int TV_FONT_COUNT = 6;

// Stored byte for byte in saved states and in subplot style-table elements.
struct TVStyleTable {
  TVStyle_struct styles[TV_STYLE_COUNT];  // by TVStyleIndex
  TVFont_struct fonts[TV_FONT_COUNT];     // by TVFontIndex
  TVMargin_struct plotmargin;
};
static_assert(sizeof(TVStyleTable) == 744);
static_assert(offsetof(TVStyleTable, fonts) == 400 && offsetof(TVStyleTable, plotmargin) == 688);

enum TVStyleIndex : int {
  TV_STYLE_DRAW, TV_STYLE_WINBG, TV_STYLE_PLOTBG, TV_STYLE_CONTROLBG, TV_STYLE_GRID, TV_STYLE_XYGRID,
  TV_STYLE_FRAME, TV_STYLE_HILIGHT, TV_STYLE_LEGEND, TV_STYLE_SCALEOVERVIEW,
};
enum TVFontIndex : int { TV_FONT_TITLE, TV_FONT_TICK, TV_FONT_LABEL, TV_FONT_LEGEND, TV_FONT_FIG, TV_FONT_CONTROL };

// The keys by which the style commands name the entries: ten styles, six fonts, then "plotmargin".
extern const char* const kTVStyleTableKeys[TV_STYLE_COUNT + TV_FONT_COUNT + 1];
// The built-in default table.
extern const TVStyleTable defStyles;
void TVInitializeStyles(TVStyleTable* table);

// The ranges a style table's numbers keep to: margins in characters, font sizes in points (0: the host's
// default), line widths and marker sizes in drawing units (stored as millionths).
constexpr double kTVMaxStyleMargin = 1000;
constexpr double kTVMaxFontSize = 1000;
constexpr double kTVMaxStyleSize = 1000;
// True when every number of the table lies in its range (NaN and infinities never do). Otherwise false, and
// *entry and *field (when given) name the first that does not ("plotmargin" and "Right", "tickfont" and
// "Size", "draw" and "LineWidth"), *low and *high its range.
bool TVStyleTableSound(const TVStyleTable& table, const char** entry = nullptr, const char** field = nullptr,
                       double* low = nullptr, double* high = nullptr);

// Dictionaries: colour names (23 rows, first match wins in the reverse lookup), Marker and LineStyle field
// values.
struct TVColorName {
  const char* name;
  uint32_t color;
};
extern const TVColorName colorDict[23];
struct TVStyleChar {
  const char* value;
  char c;
};
extern const TVStyleChar markerDict[14];
extern const TVStyleChar lineStyleDict[6];
// The colour cycle of area and bar plots.
extern const uint32_t colorList[7];

// Style strings: element index of the string (index -1: only count them) onto the record; 0 or 109.
int FindStyleElement(const char* text, int64_t length, int64_t index, int64_t* count, TVStyle_struct* record);
int TVCountStyles(const char* text, int64_t length, int64_t* count);
// Element index modulo the count over the defaults (the initial record when null); the empty string leaves
// the defaults.
int TVDecodeStyle(const char* text, int64_t length, int64_t index, const TVStyle_struct* defaults,
                  TVStyle_struct* record);
// A colour name of colorDict (any case) or '#' with 3, 4, 6 or 8 hexadecimal digits.
bool TVDecodeColor(const char* text, int64_t length, uint32_t* color);
// The colorDict name of an opaque colour, or null.
const char* TVColorNameOf(uint32_t color);
// A colour component in 0..1 as a byte: clamped, NaN as 0, times 255.9 truncated.
uint8_t TVColorComponentByte(double component);
