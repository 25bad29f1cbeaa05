// Labels on the host callbacks: plain runs directly, math through the MathML engine and the TeX converter.
#include "render/tv_text.h"
#include <climits>
#include <cmath>
#include <cstring>
#include "markup/mml_engine.h"
#include "markup/tex_mathml.h"

namespace {

constexpr double kFallbackFontSize = 14;
constexpr double kScriptSizeFactor = 0.75;
constexpr int32_t kFlipPoints = 64;

uint32_t Dimmed(uint32_t colour) { return (colour & 0x00FFFFFFu) | ((colour >> 25) << 24); }

void SetLabelFont(const TVFont_struct* font, bool dimmed, const TVPlotCallbacks* callbacks, void* user) {
  uint32_t colour = dimmed ? Dimmed(font->color) : font->color;
  callbacks->drawSetFont(font->name, font->flags, &colour, user, font->size);
}

void ResetFont(const TVPlotCallbacks* callbacks, void* user) { callbacks->drawSetFont(nullptr, 0, nullptr, user, 0); }

// --- Adapters from the MathML engine's callbacks onto the host's -------------------------------------------

TVMathMLAdapter& Adapter(void* client) { return *static_cast<TVMathMLAdapter*>(client); }

int32_t RunStyle(uint8_t italic, uint8_t bold) { return (italic ? TV_FONT_ITALIC : 0) | (bold ? TV_FONT_BOLD : 0); }

double RunSize(const TVMathMLAdapter& a, int32_t scriptLevel) {
  return scriptLevel > 0 ? a.fontSize * kScriptSizeFactor : a.fontSize;
}

// After every adapter call the host's font goes back to a plain 10-point one.
void RestoreRunFont(const TVMathMLAdapter& a) {
  if (a.callbacks->drawSetFont) a.callbacks->drawSetFont(nullptr, 0, nullptr, a.userData, 10);
}

// Every byte of the run is in the set (an empty run is).
bool AllIn(const char* text, int32_t length, const char* set) {
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    bool found = false;
    for (const char* s = set; *s; ++s) found = found || *s == c;
    if (!found) return false;
  }
  return true;
}

constexpr const char* kNoAscender = " -.:=acegmnopqrsuvwxyz";
constexpr const char* kNoDescender = " !*+-.:=?0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdehiklmnorstuvwxz";

// Extents about the engine's baseline, the math axis half an x-height above the text baseline.
void mathMLMeasureTextCB(const void* text, int32_t length, int32_t scriptLevel, uint8_t italic, uint8_t bold,
                         MMLBox* box, void* client) {
  TVMathMLAdapter& a = Adapter(client);
  const TVPlotCallbacks* cb = a.callbacks;
  const char* run = static_cast<const char*>(text);
  if (!cb->drawMeasureText) {
    box->descent = -5;
    box->ascent = 20;
    box->width = 10.0 * length;
    return;
  }
  if (cb->drawSetFont) cb->drawSetFont("Times", RunStyle(italic, bold), &a.colour, a.userData, RunSize(a, scriptLevel));
  double w = 0, h = 0, descender = 0, halfX = 0;
  cb->drawMeasureText(run, length, &w, &h, &descender, &halfX, a.userData);
  RestoreRunFont(a);
  const double d = descender - halfX;
  box->descent = d;
  box->ascent = (AllIn(run, length, kNoAscender) ? 0.6 : 0.8) * h + d;
  box->width = w;
  if (AllIn(run, length, kNoDescender)) box->descent = d / 2;
}

int32_t mathMLDrawTextCB(const void* text, int32_t length, int32_t scriptLevel, uint8_t italic, uint8_t bold,
                         const uint8_t* colour, double x, double y, void* client) {
  TVMathMLAdapter& a = Adapter(client);
  const TVPlotCallbacks* cb = a.callbacks;
  if (!cb->drawText) return 1;
  const bool up = cb->yAxisUp != 0;
  double yHost = up ? y : -y;
  uint32_t word = colour ? TVColorWord(colour[0], colour[1], colour[2]) : a.colour;
  if (cb->drawSetFont) cb->drawSetFont("Times", RunStyle(italic, bold), &word, a.userData, RunSize(a, scriptLevel));
  const char* run = static_cast<const char*>(text);
  if (cb->drawMeasureText) {
    double descender = 0, halfX = 0;
    cb->drawMeasureText(run, length, nullptr, nullptr, &descender, &halfX, a.userData);
    yHost += up ? descender - halfX : -(descender - halfX);
    cb->drawText(run, length, kTVAlignLeft | kTVAlignBottom, nullptr, a.userData, x, yHost);
  } else {
    cb->drawText(run, length, kTVAlignLeft, nullptr, a.userData, x, yHost);
  }
  RestoreRunFont(a);
  return 1;
}

int32_t mathMLDrawLineCB(const double* xs, const double* ys, int32_t n, int32_t thickness, const uint8_t* colour,
                         uint8_t fill, void* client) {
  TVMathMLAdapter& a = Adapter(client);
  const TVPlotCallbacks* cb = a.callbacks;
  if (n <= 0) return 1;
  TVStyle_struct style;
  TVInitStyle(&style);
  // The colour is always given here: the host must not replace it with its default.
  style.flags = 0;
  if (thickness == kMMLThinLine) {
    style.lineWidth = 1000000;
  } else {
    style.lineWidth = static_cast<int64_t>(a.fontSize * (thickness > 0 ? 52631 : 62500));
  }
  style.lineColor = colour ? TVColorWord(colour[0], colour[1], colour[2]) : a.colour;
  style.joinCap |= kTVJoinMitre | kTVCapButt;
  const bool up = cb->yAxisUp != 0;
  if (n == 1 && cb->drawEllipse) {
    style.fillColor = style.lineColor;
    style.flags |= TV_STYLE_FILL;
    style.lineStyle = ' ';
    const double r = static_cast<double>(style.lineWidth) / 1e6;
    cb->drawEllipse(&style, a.userData, xs[0], up ? ys[0] : -ys[0], r, r);
    return 1;
  }
  if (!cb->drawLines) return 1;
  if (fill) {
    style.fillColor = style.lineColor;
    style.flags |= TV_STYLE_FILL;
  }
  if (up) {
    cb->drawLines(xs, ys, n, &style, a.userData);
    return 1;
  }
  // The negated copy goes to the flip buffer, or, for a longer outline, to the unused end of the scratch
  // (nothing is allocated while the second pass draws); without room there the outline is cut at 64 points.
  double* flipped = a.flipBuffer;
  int32_t count = n < kFlipPoints ? n : kFlipPoints;
  if (n > kFlipPoints) {
    const int64_t start = (static_cast<int64_t>(a.scratchUsed) + 7) & ~int64_t{7};
    if (a.scratchBase && start + int64_t{n} * 8 <= a.scratchCapacity) {
      flipped = reinterpret_cast<double*>(a.scratchBase + start);
      count = n;
    }
  }
  for (int32_t i = 0; i < count; ++i) flipped[i] = -ys[i];
  cb->drawLines(xs, flipped, count, &style, a.userData);
  return 1;
}

// Blocks are handed out in order, each at an 8-byte boundary, and never released before the call ends.
void* mathMLAllocCB(int64_t size, void* client) {
  TVMathMLAdapter& a = Adapter(client);
  const int64_t start = (static_cast<int64_t>(a.scratchUsed) + 7) & ~int64_t{7};
  if (!a.scratchBase || size < 0 || start + size > a.scratchCapacity) return nullptr;
  a.scratchUsed = static_cast<int32_t>(start + size);
  return a.scratchBase + start;
}

void mathMLFreeCB(void*, void*) {}

double LabelFontSize(double fontSize, const TVPlotCallbacks* cb, void* user) {
  if (fontSize > 0) return fontSize;
  if (!cb->drawMeasureText) return kFallbackFontSize;
  double h = 0;
  cb->drawMeasureText("M", 1, nullptr, &h, nullptr, nullptr, user);
  return h / 1.25;
}

// The adapter over the lent scratch, its base rounded up to 8 bytes and its size capped to 32 bits.
void FillAdapter(TVMathMLAdapter* a, void* scratch, int64_t scratchSize, double fontSize, uint32_t colour,
                 const TVPlotCallbacks* cb, void* user) {
  uint8_t* base = static_cast<uint8_t*>(scratch);
  int64_t size = scratch && scratchSize > 0 ? scratchSize : 0;
  const int64_t skip = base ? static_cast<int64_t>((8 - reinterpret_cast<uintptr_t>(base) % 8) % 8) : 0;
  size = size > skip ? size - skip : 0;
  a->scratchBase = size > 0 ? base + skip : nullptr;
  a->scratchCapacity = static_cast<int32_t>(size < INT32_MAX ? size : INT32_MAX);
  a->scratchUsed = 0;
  a->fontSize = LabelFontSize(fontSize, cb, user);
  a->colour = colour;
  a->callbacks = cb;
  a->userData = user;
}

// Initialises the engine on the adapter and runs the first pass; the caller releases the context.
int32_t FirstPass(MMLContext* ctx, TVMathMLAdapter* a, const char* text, int64_t length, bool plainMode,
                  double rootMargin, uint8_t debug, MMLBox** root) {
  *root = nullptr;
  MMLInit(ctx, true);
  MMLSetParsingMode(ctx, plainMode);
  MMLSetCB(ctx, mathMLMeasureTextCB, mathMLDrawTextCB, mathMLDrawLineCB, nullptr, a);
  MMLSetMemCB(ctx, mathMLAllocCB, mathMLFreeCB, a);
  ctx->rootMargin = rootMargin;
  ctx->debugBoxes = debug;
  ctx->debugOrigins = debug;
  if (!text || length < 0 || length > INT32_MAX) return 1;
  const int32_t code = MMLParse1(ctx, text, static_cast<int32_t>(length), root);
  return code == 0 && !*root ? 25 : code;
}

// --- Label kinds ------------------------------------------------------------------------------------------

// The label as the engine takes it: TeX converted to MathML in the front of the scratch, whose rest is then
// what the engine may use; TeX the converter refuses (or has no room for) stays the text as written, drawn plain.
// Returns 0 or, for text the engine cannot take, 1.
struct MathLabel {
  const char* text;
  int64_t length;
  bool plain;
  void* scratch;
  int64_t scratchSize;
  bool asWritten;  // TeX the converter refused: drawn as a label with math off
};

int32_t PrepareMathLabel(const char* text, int64_t length, void* scratch, int64_t scratchSize, MathLabel* out) {
  *out = {text, length, true, scratch, scratchSize, false};
  if (!text || length <= 0) return 0;
  if (text[0] == '<') {
    out->plain = false;
    return 0;
  }
  if (text[0] != '$') return 0;
  if (length > INT32_MAX) return 1;
  const int64_t words64 = scratch && scratchSize > 0 ? scratchSize / 4 : 0;
  const int32_t words = static_cast<int32_t>(words64 < INT32_MAX ? words64 : INT32_MAX);
  auto* work = static_cast<uint32_t*>(scratch);
  int32_t code = STPParse(text, static_cast<int32_t>(length), STPGetSourceCharUtf8, STPWriteMathML, nullptr,
                          STP_DISPLAY, work, words);
  const char* mathml = nullptr;
  int32_t n = 0;
  if (code == 0) code = STPGetUtf8(work, &mathml, &n);
  if (code != 0) {
    out->asWritten = true;
    return 0;
  }
  const int64_t used = (mathml + n + 1) - static_cast<const char*>(scratch);
  *out = {mathml, n, false, const_cast<char*>(mathml) + n + 1, scratchSize - used, false};
  return 0;
}

}  // namespace

void TVMeasureMathML(const char* text, int64_t length, bool plainMode, double* width, double* height,
                     void* scratch, double fontSize, int64_t scratchSize, const TVPlotCallbacks* callbacks,
                     void* user) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!callbacks) return;
  if (!text && length == 0) text = "";
  TVMathMLAdapter a;
  FillAdapter(&a, scratch, scratchSize, fontSize, kTVColorBlack, callbacks, user);
  if (plainMode) {
    // One plain run is the engine's one measurement of it: no parse, no em measured.
    if (!text || length < 0 || length > INT32_MAX) return;
    MMLBox box{};
    mathMLMeasureTextCB(text, static_cast<int32_t>(length), 0, 0, 0, &box, &a);
    if (width) *width = box.width;
    if (height) *height = 2 * std::fmax(box.ascent, -box.descent);
    return;
  }
  MMLContext ctx;
  MMLBox* root = nullptr;
  if (FirstPass(&ctx, &a, text, length, plainMode, 0, 0, &root) == 0) {
    if (width) *width = root->width;
    if (height) *height = 2 * std::fmax(root->ascent, -root->descent);
  }
  MMLRelease(&ctx);
}

void TVDrawMathML(int32_t align, const char* text, int64_t length, bool plainMode, const uint32_t* colour,
                  bool dimmed, double x, double y, double fontSize, uint8_t debugFrames, void* scratch,
                  int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user) {
  if (!callbacks) return;
  if (!text && length == 0) text = "";
  uint32_t word = colour ? *colour : kTVColorBlack;
  if (dimmed) word = Dimmed(word);
  TVMathMLAdapter a;
  FillAdapter(&a, scratch, scratchSize, fontSize, word, callbacks, user);
  MMLContext ctx;
  MMLBox* root = nullptr;
  if (FirstPass(&ctx, &a, text, length, plainMode, 0.1, debugFrames, &root) == 0) {
    root->x = align & kTVAlignLeft ? x : align & kTVAlignRight ? x - root->width : x - root->width / 2;
    root->y = callbacks->yAxisUp ? y : -y;
    if (align & kTVAlignTop) {
      root->y -= root->ascent;
    } else if (align & kTVAlignBottom) {
      root->y -= root->descent;
    }
    MMLParse2(&ctx, text, static_cast<int32_t>(length));
  }
  MMLRelease(&ctx);
}

namespace {

// Markup the engine cannot lay out (MathML it refuses) is taken as written, as refused TeX is.
void RefuseUnlaidMarkup(MathLabel* label, const TVFont_struct* font, const TVPlotCallbacks* callbacks, void* user) {
  if (label->asWritten || label->plain || !label->text || label->length <= 0) return;
  double w = 0, h = 0;
  TVMeasureMathML(label->text, label->length, false, &w, &h, label->scratch, font ? font->size : -1,
                  label->scratchSize, callbacks, user);
  if (!(w > 0) && !(h > 0)) label->asWritten = true;
}

}  // namespace

int TVDrawTextOrMath(const char* text, int64_t length, int32_t align, const TVFont_struct* font, bool mathEnabled,
                     bool dimmed, double x, double y, void* scratch, int64_t scratchSize,
                     const TVPlotCallbacks* callbacks, void* user) {
  if (!callbacks) return 0;
  const bool withFont = font && callbacks->drawSetFont;
  MathLabel label;
  const int32_t code = mathEnabled ? PrepareMathLabel(text, length, scratch, scratchSize, &label) : 0;
  if (code != 0) return code;
  if (mathEnabled) RefuseUnlaidMarkup(&label, font, callbacks, user);
  if (!mathEnabled || label.asWritten) {
    if (!callbacks->drawText) return 0;
    if (withFont) SetLabelFont(font, dimmed, callbacks, user);
    callbacks->drawText(text, length, align, nullptr, user, x, y);
    if (withFont) ResetFont(callbacks, user);
    return 0;
  }
  TVDrawMathML(align, label.text, label.length, label.plain, nullptr, dimmed, x, y, font ? font->size : -1, 0,
               label.scratch, label.scratchSize, callbacks, user);
  if (withFont) ResetFont(callbacks, user);
  return 0;
}

namespace {

// A label's size as measured through the host: typeset (math on and not refused) its box's width and its height
// with half that of "0"; else the plain run's width and height in the font. code 1: a label longer than the
// converter takes (no size).
struct TextSize {
  double width = 0, height = 0;
  bool typeset = false;
  bool markup = false;  // TeX or MathML the engine lays out
  int32_t code = 0;
};

TextSize MeasureSize(const char* text, int64_t length, bool math, const TVFont_struct* font, void* scratch,
                     int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user) {
  TextSize out;
  const bool withFont = font && callbacks->drawSetFont;
  if (math) {
    MathLabel label;
    if ((out.code = PrepareMathLabel(text, length, scratch, scratchSize, &label)) != 0) return out;
    RefuseUnlaidMarkup(&label, font, callbacks, user);
    if (!label.asWritten) {
      const double size = font ? font->size : -1;
      double h0 = 0;
      TVMeasureMathML(label.text, label.length, label.plain, &out.width, &out.height, label.scratch, size,
                      label.scratchSize, callbacks, user);
      TVMeasureMathML("0", 1, true, nullptr, &h0, label.scratch, size, label.scratchSize, callbacks, user);
      if (withFont) ResetFont(callbacks, user);
      out.height += h0 / 2;
      out.typeset = true;
      out.markup = !label.plain;
      return out;
    }
  }
  if (withFont) SetLabelFont(font, false, callbacks, user);
  callbacks->drawMeasureText(text, length, &out.width, &out.height, nullptr, nullptr, user);
  if (withFont) ResetFont(callbacks, user);
  return out;
}

// Measurements while a layout is open on this thread: each distinct text is measured once per font, math
// setting and purpose; the slots keep the texts' bytes in an arena and their fonts in a short table. A full
// arena, font table or run of slots measures anew.
constexpr int kCacheSlots = 1024;
constexpr int kCacheProbes = 8;
constexpr int kCacheArena = 32768;
constexpr int kCacheFonts = 8;
constexpr int64_t kCacheMaxText = 512;

// The font as measuring sees it: its name, size and style (a record may be a copy, or gone, by the next ask).
struct FontKey {
  char name[sizeof TVFont_struct::name];
  double size;
  uint8_t flags;
  bool operator==(const FontKey& o) const {
    return size == o.size && flags == o.flags && std::strncmp(name, o.name, sizeof name) == 0;
  }
};

struct CacheSlot {
  uint64_t hash;
  uint32_t generation;
  uint32_t offset;  // of the text in the arena
  int32_t length;
  uint8_t font;     // its index in the font table
  uint8_t key;      // bit 0 math, bit 1 the markup test alone
  TextSize size;
};

struct MeasureCache {
  const TVPlotCallbacks* callbacks;
  void* user;
  bool open;
  uint32_t generation;  // of the open layout's slots
  uint32_t arenaUsed;
  int32_t fontCount;
  TVMeasureCounts counts;
  FontKey fonts[kCacheFonts];
  CacheSlot slots[kCacheSlots];
  char arena[kCacheArena];
};

thread_local MeasureCache gCache = {};

// The font's index in the open layout's table (added when new), or -1 when the table is full; a text without a
// font of its own (the markup test) is index 0 of a table that always begins with no font.
int FontIndex(MeasureCache& c, const TVFont_struct* font) {
  FontKey k = {};
  if (font) {
    for (size_t i = 0; i + 1 < sizeof k.name && font->name[i]; ++i) k.name[i] = font->name[i];
    k.size = font->size;
    k.flags = font->flags;
  }
  for (int i = 0; i < c.fontCount; ++i)
    if (c.fonts[i] == k) return i;
  if (c.fontCount == kCacheFonts) return -1;
  c.fonts[c.fontCount] = k;
  return c.fontCount++;
}

uint64_t HashText(const char* text, int64_t length, int font, uint8_t key) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(font) << 8) ^ key;
  for (int64_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
  return h * 0x9E3779B97F4A7C15ull;
}

// The size of a label (markupOnly: whether it is markup alone), from the open cache or measured into it.
TextSize CachedSize(const char* text, int64_t length, bool math, bool markupOnly, const TVFont_struct* font,
                    void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user) {
  MeasureCache& c = gCache;
  auto measure = [&] {
    ++c.counts.measured;
    if (!markupOnly) return MeasureSize(text, length, math, font, scratch, scratchSize, callbacks, user);
    TextSize out;
    MathLabel label;
    if ((out.code = PrepareMathLabel(text, length, scratch, scratchSize, &label)) == 0) {
      RefuseUnlaidMarkup(&label, nullptr, callbacks, user);
      out.markup = !label.asWritten;
    }
    return out;
  };
  // Without a font of its own a text is measured in the host's current one, which the cache cannot tell.
  if (!c.open || c.callbacks != callbacks || c.user != user || length > kCacheMaxText || (!font && !markupOnly)) {
    return measure();
  }
  ++c.counts.asked;
  const int fontIndex = FontIndex(c, markupOnly ? nullptr : font);
  if (fontIndex < 0) return measure();
  const uint8_t key = static_cast<uint8_t>((math ? 1 : 0) | (markupOnly ? 2 : 0));
  const uint64_t hash = HashText(text, length, fontIndex, key);
  CacheSlot* free = nullptr;
  for (int probe = 0; probe < kCacheProbes; ++probe) {
    CacheSlot& slot = c.slots[(hash + uint64_t(probe)) % kCacheSlots];
    if (slot.generation != c.generation) {
      if (!free) free = &slot;
      continue;
    }
    if (slot.hash == hash && slot.length == length && slot.font == fontIndex && slot.key == key &&
        std::memcmp(c.arena + slot.offset, text, size_t(length)) == 0) {
      return slot.size;
    }
  }
  const TextSize size = measure();
  if (free && c.arenaUsed + uint64_t(length) <= uint64_t(kCacheArena)) {
    std::memcpy(c.arena + c.arenaUsed, text, size_t(length));
    *free = CacheSlot{hash, c.generation, c.arenaUsed, int32_t(length), uint8_t(fontIndex), key, size};
    c.arenaUsed += static_cast<uint32_t>(length);
  }
  return size;
}

}  // namespace

void TVOpenMeasureCache(const TVPlotCallbacks* callbacks, void* user) {
  MeasureCache& c = gCache;
  c.open = true;
  c.callbacks = callbacks;
  c.user = user;
  c.generation = c.generation + 1 == 0 ? 1 : c.generation + 1;
  if (c.generation == 1) {
    for (CacheSlot& slot : c.slots) slot.generation = 0;
  }
  c.arenaUsed = 0;
  c.fontCount = 0;
  FontIndex(c, nullptr);
  c.counts = TVMeasureCounts{};
}

TVMeasureCounts TVCloseMeasureCache() {
  MeasureCache& c = gCache;
  c.open = false;
  const TVMeasureCounts counts = c.counts;
  c.callbacks = nullptr;
  c.user = nullptr;
  return counts;
}

TVMeasureCounts TVMeasureCacheCounts() { return gCache.counts; }

double TVMeasureTextOrMath(const char* text, int64_t length, const TVScale* scale, const TVFont_struct* font,
                           bool horizontal, void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks,
                           void* user) {
  if (!text || length <= 0 || !scale || !callbacks) return 0;
  const bool math = (scale->displayOptions & TV_OPT_MATH) != 0;
  if (!callbacks->drawMeasureText && !math) {
    if (horizontal) return scale->window[0] - scale->outer[0] + scale->charWidth;
    return std::fabs(scale->window[3] - scale->outer[3]);
  }
  if (!callbacks->drawMeasureText) {
    // Math measures without the host's text metrics; refused markup falls back on the margins.
    const TextSize size = MeasureSize(text, length, true, font, scratch, scratchSize, callbacks, user);
    if (size.code != 0) return 0;
    if (size.typeset) return horizontal ? size.width : size.height;
    if (horizontal) return scale->window[0] - scale->outer[0] + scale->charWidth;
    return std::fabs(scale->window[3] - scale->outer[3]);
  }
  const TextSize size = CachedSize(text, length, math, false, font, scratch, scratchSize, callbacks, user);
  if (size.code != 0) return 0;
  if (size.typeset) return horizontal ? size.width : size.height;
  return horizontal ? size.width + scale->charWidth : size.height;
}

void TVMeasureTextBox(const char* text, int64_t length, const TVScale* scale, const TVFont_struct* font,
                      void* scratch, int64_t scratchSize, const TVPlotCallbacks* callbacks, void* user, double* width,
                      double* height) {
  *width = *height = 0;
  if (!text || length <= 0 || !scale || !callbacks) return;
  const bool math = (scale->displayOptions & TV_OPT_MATH) != 0;
  if (math || !callbacks->drawMeasureText) {
    const double plain = math ? 0 : scale->charWidth;
    *width = TVMeasureTextOrMath(text, length, scale, font, true, scratch, scratchSize, callbacks, user) - plain;
    *height = TVMeasureTextOrMath(text, length, scale, font, false, scratch, scratchSize, callbacks, user);
    return;
  }
  const TextSize size = CachedSize(text, length, false, false, font, scratch, scratchSize, callbacks, user);
  *width = size.width;
  *height = size.height;
}

bool TVIsMarkupLabel(const char* text, int64_t length, bool mathEnabled, void* scratch, int64_t scratchSize,
                     const TVPlotCallbacks* callbacks, void* user) {
  if (!mathEnabled || !text || length <= 0 || (text[0] != '$' && text[0] != '<')) return false;
  if (!callbacks) {
    MathLabel label;
    return PrepareMathLabel(text, length, scratch, scratchSize, &label) != 0 || !label.asWritten;
  }
  const TextSize size = CachedSize(text, length, true, true, nullptr, scratch, scratchSize, callbacks, user);
  return size.code != 0 || size.markup;
}

int64_t TVFitText(const char* text, int64_t length, double room, bool shortenable,
                  double (*width)(const char* text, int64_t length, const void* context), const void* context,
                  char* buf, const char** out) {
  *out = text;
  if (!text || length <= 0) return 0;
  if (!width || width(text, length, context) <= room) return length;
  if (!shortenable) return 0;
  static constexpr char kEllipsis[] = "\xE2\x80\xA6";
  constexpr int64_t kEllipsisBytes = 3;
  auto boundary = [&](int64_t n) { return n >= length || (static_cast<unsigned char>(text[n]) & 0xC0) != 0x80; };
  // The beginning of n bytes (n a character boundary) with the ellipsis, in buf; its length, 0 for none.
  auto shortened = [&](int64_t n) -> int64_t {
    while (n > 0 && text[n - 1] == ' ') --n;
    if (n == 0) return 0;
    for (int64_t i = 0; i < n; ++i) buf[i] = text[i];
    for (int64_t i = 0; i < kEllipsisBytes; ++i) buf[n + i] = kEllipsis[i];
    return n + kEllipsisBytes;
  };
  // Widths grow with the bytes kept: the longest beginning that fits, by bisection over character boundaries.
  int64_t lo = 0, hi = length - 1;
  if (hi > kTVFitTextCapacity - kEllipsisBytes) hi = kTVFitTextCapacity - kEllipsisBytes;
  while (hi > 0 && !boundary(hi)) --hi;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo + 1) / 2;
    while (mid > lo && !boundary(mid)) --mid;
    if (mid == lo) {
      mid = lo + 1;
      while (mid < hi && !boundary(mid)) ++mid;
    }
    const int64_t n = shortened(mid);
    if (n == 0 || width(buf, n, context) <= room) lo = mid;  // blanks alone: nothing drawn, look further
    else hi = mid - 1;
    while (hi > lo && !boundary(hi)) --hi;
  }
  const int64_t n = shortened(lo);
  if (n == 0 || width(buf, n, context) > room) return 0;
  *out = buf;
  return n;
}
