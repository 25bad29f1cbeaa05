// Labels drawn and measured through the host callbacks. A label is a run of UTF-8 bytes with its length.
// With math off every label is plain text in its own font. With math on a label beginning with "$" is TeX,
// converted to MathML first, one beginning with "<" is MathML, and any other is one plain run; all three are
// typeset by the MathML engine in Times through adapters onto the host callbacks, with every allocation
// carved from a scratch area the caller lends for the one call.
#pragma once
#include <cstddef>
#include <cstdint>
#include "figures/tv_scale.h"
#include "render/tv_plot_callbacks.h"

// The client record of the MathML engine's drawing and memory callbacks; it lives on the stack of one call.
struct TVMathMLAdapter {
  uint8_t* scratchBase;
  int32_t scratchCapacity;  // bytes
  int32_t scratchUsed;      // bytes handed out so far
  double fontSize;          // points
  uint32_t colour;          // default colour word of the label
  const TVPlotCallbacks* callbacks;
  double flipBuffer[64];    // negated y values for hosts whose y axis points down
  void* userData;
};
static_assert(offsetof(TVMathMLAdapter, scratchCapacity) == 8 && offsetof(TVMathMLAdapter, scratchUsed) == 12);
static_assert(offsetof(TVMathMLAdapter, fontSize) == 16 && offsetof(TVMathMLAdapter, colour) == 24);
static_assert(offsetof(TVMathMLAdapter, callbacks) == 32 && offsetof(TVMathMLAdapter, flipBuffer) == 40);
static_assert(offsetof(TVMathMLAdapter, userData) == 552 && sizeof(TVMathMLAdapter) == 560);

// One label anchored at (x, y) by the drawText alignment bits (for MathML, neither vertical bit puts the
// baseline on y). With math off and a font record with drawSetFont the font is set first (its colour's alpha
// halved when dimmed). A font record given is reset afterwards. A TeX label the converter refuses (or has no room
// for), or MathML the engine cannot lay out, is drawn as written, in plain text. Returns 0, or 1 for a label longer than the converter takes (nothing is
// drawn then).
int TVDrawTextOrMath(const char* text, int64_t length, int32_t align, const TVFont_struct* font, bool mathEnabled,
                     bool dimmed, double x, double y, void* scratch, int64_t scratchSize,
                     const TVPlotCallbacks* callbacks, void* user);

// The label's width (horizontal) or height. Math is on when the scale's math display option is. Plain
// widths include the scale's character width; without drawMeasureText the sizes come from the scale's
// margins: the left margin in pixels plus the character width, or the bottom margin in pixels. Math labels
// measure their box's width, or its symmetric height plus half the height of "0".
double TVMeasureTextOrMath(const char* text, int64_t length, const TVScale* scale, const TVFont_struct* font,
                           bool horizontal, void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks,
                           void* user);

// While a measure cache is open on this thread (for callbacks and user), each distinct text is measured once
// per font, math setting and purpose: a layout's cost follows the texts it can show, not how often it asks.
// Texts without a font of their own are measured each time. Opening starts afresh; closing returns the counts
// since opening: texts measured through the host and sizes asked of the open cache.
struct TVMeasureCounts {
  int64_t measured;
  int64_t asked;
};
void TVOpenMeasureCache(const TVPlotCallbacks* callbacks, void* user);
TVMeasureCounts TVCloseMeasureCache();
// The counts so far.
TVMeasureCounts TVMeasureCacheCounts();

// A label's width as drawn (plain text without the scale's extra character) and height, in one measurement of
// plain text.
void TVMeasureTextBox(const char* text, int64_t length, const TVScale* scale, const TVFont_struct* font,
                      void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user, double* width,
                      double* height);

// Lays out and draws MathML (or, in plain mode, one plain run) with its box aligned at (x, y). colour null is
// opaque black; dimmed halves its alpha. fontSize 0 or less is inferred from the host's "M" (14 without
// drawMeasureText). debugFrames outlines every element box and marks every text-run origin. scratch must be
// 8-byte aligned. Nothing is drawn when the layout fails.
void TVDrawMathML(int32_t align, const char* text, int64_t length, bool plainMode, const uint32_t* colour,
                  bool dimmed, double x, double y, double fontSize, uint8_t debugFrames, void* scratch,
                  int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user);

// Lays out without drawing: the box's width and twice the larger of its ascent and depth. Outputs given are
// zeroed first and stay 0 on any failure.
void TVMeasureMathML(const char* text, int64_t length, bool plainMode, double* width, double* height,
                     void* scratch, double fontSize, int64_t scratchSize, const TVPlotCallbacks* callbacks,
                     void* user);

// Text that must not reach past an edge. The label itself when it is drawn within room drawing units (or when
// width is null: a host that cannot measure); else, when it may be shortened, its longest beginning of whole
// UTF-8 characters (blanks before the cut dropped) followed by an ellipsis that still fits, written into buf
// of kTVFitTextCapacity bytes; else nothing. width(text, length, context) is the text's width as drawn.
// Sets *out to what to draw and returns its length, 0 when nothing fits (not even one character before the
// ellipsis).
constexpr int64_t kTVFitTextCapacity = 264;
int64_t TVFitText(const char* text, int64_t length, double room, bool shortenable,
                  double (*width)(const char* text, int64_t length, const void* context), const void* context,
                  char* buf, const char** out);
// A label the math option typesets as markup (TeX or MathML): it cannot be shortened. Markup the converter or
// the engine refuses is drawn as written in plain text, so it is not markup (and may be shortened); the test
// converts it in scratch (callbacks null: MathML is taken as laid out).
bool TVIsMarkupLabel(const char* text, int64_t length, bool mathEnabled, void* scratch, int64_t scratchSize,
                     const TVPlotCallbacks* callbacks, void* user);
