// The style record every curve, shape, text and control is drawn with, as the drawing callbacks receive it,
// with its flag bits and the font style bits. The record is a stored format (display lists pack it, saved
// states hold tables of it).
#pragma once
#include <cstddef>
#include <cstdint>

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

// Sizes are millionths (line width 1.5 is 1,500,000); 0 means the view's or renderer's default. Colour
// words are 0xAABBGGRR (red in the low byte, 255 opaque).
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

// Font flags.
enum : uint8_t {
  TV_FONT_BOLD = 0x01,
  TV_FONT_ITALIC = 0x02,
  TV_FONT_UNDERLINE = 0x04,
  TV_FONT_DEFAULT_COLOR = 0x40,
  TV_FONT_OUTLINE = 0x80,
};
