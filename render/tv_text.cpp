// Plain-text labels on the host callbacks.
#include "render/tv_text.h"
#include <cmath>

namespace {

void SetLabelFont(const TVFont_struct* font, bool dimmed, const TVPlotCallbacks* callbacks, void* user) {
  uint32_t colour = font->color;
  if (dimmed) colour = (colour & 0x00FFFFFFu) | ((colour >> 25) << 24);
  callbacks->drawSetFont(font->name, font->flags, &colour, user, font->size);
}

void ResetFont(const TVPlotCallbacks* callbacks, void* user) { callbacks->drawSetFont(nullptr, 0, nullptr, user, 0); }

}  // namespace

int TVDrawTextOrMath(const char* text, int64_t length, int32_t align, const TVFont_struct* font, bool mathEnabled,
                     bool dimmed, double x, double y, void* /*scratch*/, int64_t /*scratchSize*/,
                     const TVPlotCallbacks* callbacks, void* user) {
  if (mathEnabled) return kTVTextUndefined;
  if (!callbacks || !callbacks->drawText) return 0;
  const bool withFont = font && callbacks->drawSetFont;
  if (withFont) SetLabelFont(font, dimmed, callbacks, user);
  callbacks->drawText(text, length, align, nullptr, user, x, y);
  if (withFont) ResetFont(callbacks, user);
  return 0;
}

double TVMeasureTextOrMath(const char* text, int64_t length, const TVScale* scale, const TVFont_struct* font,
                           bool horizontal, void* /*scratch*/, int64_t /*scratchSize*/,
                           const TVPlotCallbacks* callbacks, void* user) {
  if (!text || length <= 0 || !scale) return 0;
  if (scale->displayOptions & TV_OPT_MATH) return 0;
  if (!callbacks || !callbacks->drawMeasureText) {
    if (horizontal) return scale->window[0] - scale->outer[0] + scale->charWidth;
    return std::fabs(scale->window[3] - scale->outer[3]);
  }
  const bool withFont = font && callbacks->drawSetFont;
  if (withFont) SetLabelFont(font, false, callbacks, user);
  double w = 0, h = 0;
  callbacks->drawMeasureText(text, length, &w, &h, nullptr, nullptr, user);
  if (withFont) ResetFont(callbacks, user);
  return horizontal ? w + scale->charWidth : h;
}
