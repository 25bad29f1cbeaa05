// Labels drawn and measured through the host callbacks. A label is a run of UTF-8 bytes with its length.
// With math off every label is plain text in its own font. The math path (MathML, TeX and plain runs set
// through the typesetter) is not built yet: with math on nothing is drawn, drawing answers
// kTVTextUndefined and measuring gives 0.
#pragma once
#include <cstdint>
#include "figures/tv_scale.h"
#include "render/tv_plot_callbacks.h"

constexpr int kTVTextUndefined = 121;

// One label anchored at (x, y) by the drawText alignment bits. With a font record and drawSetFont the font
// is set first (its colour's alpha halved when dimmed) and reset afterwards. Returns 0.
int TVDrawTextOrMath(const char* text, int64_t length, int32_t align, const TVFont_struct* font, bool mathEnabled,
                     bool dimmed, double x, double y, void* scratch, int64_t scratchSize,
                     const TVPlotCallbacks* callbacks, void* user);

// The label's width (horizontal) or height. Math is on when the scale's math display option is. Plain
// widths include the scale's character width; without drawMeasureText the sizes come from the scale's
// margins: the left margin in pixels plus the character width, or the bottom margin in pixels.
double TVMeasureTextOrMath(const char* text, int64_t length, const TVScale* scale, const TVFont_struct* font,
                           bool horizontal, void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks,
                           void* user);
