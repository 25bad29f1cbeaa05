/*
 * Measures and draws labels, check boxes, radio buttons, push buttons, edit fields, pop-up
 * buttons, pop-up menus and sliders. A call with metrics and a drawPixmap callback takes the
 * bitmap path; otherwise vector shapes scaled by u are drawn. On the bitmap path PixelScale picks
 * a divisor, reduced plates are composited into an image carved from the caller's scratch area,
 * and the image is sent before text goes over it. The code keeps no state of its own, so a
 * measured size fits a drawn control only when both calls get the same metrics, callbacks, font
 * and u.
 */
#include "render/tv_controls.h"
#include <cmath>
#include <cstring>

namespace {

#include "render/tv_control_plates.inc"

// Points all three colour channels at one grey array, so renderBM handles grey and coloured plates
// alike. The alpha pointer may be null, which renderBM reads as fully opaque.
constexpr TVControlPlate Gray(int64_t width, int64_t height, const uint8_t* gray, const uint8_t* alpha) {
  return TVControlPlate{width, height, gray, gray, gray, alpha};
}

// The name is pasted onto the suffixes RedH, GreenH, BlueH and AlphaH, so the included plate data
// must define arrays with exactly these names, with at least w times h entries.
#define TV_RGBA_PLATE(w, h, name) TVControlPlate{w, h, name##RedH, name##GreenH, name##BlueH, name##AlphaH}
// The initialisers are positional, so the order left, right, top, bottom, then the four corners
// has to follow the plate fields of TVControlFrame. The side plates are one pixel long in the
// direction in which frameDraw repeats them: lw by 1 for the left side, 1 by th for the top.
#define TV_GRAY_ALPHA_FRAME(name, lw, rw, th, bh)                                                        \
  Gray(lw, 1, name##LGrayH, name##LAlphaH), Gray(rw, 1, name##RGrayH, name##RAlphaH),                     \
      Gray(1, th, name##TGrayH, name##TAlphaH), Gray(1, bh, name##BGrayH, name##BAlphaH),                 \
      Gray(lw, th, name##TLGrayH, name##TLAlphaH), Gray(lw, bh, name##BLGrayH, name##BLAlphaH),           \
      Gray(rw, th, name##TRGrayH, name##TRAlphaH), Gray(rw, bh, name##BRGrayH, name##BRAlphaH)
// Same plate order as the frame with alpha, but with null alpha pointers, so these frames cover
// the background completely where their plates lie.
#define TV_GRAY_FRAME(name, lw, rw, th, bh)                                                               \
  Gray(lw, 1, name##LGrayH, nullptr), Gray(rw, 1, name##RGrayH, nullptr), Gray(1, th, name##TGrayH, nullptr), \
      Gray(1, bh, name##BGrayH, nullptr), Gray(lw, th, name##TLGrayH, nullptr),                           \
      Gray(lw, bh, name##BLGrayH, nullptr), Gray(rw, th, name##TRGrayH, nullptr),                         \
      Gray(rw, bh, name##BRGrayH, nullptr)

// A size of 0 counts as unset in setFont, so a section with this font leaves the size to the host
// unless the control's own font gives one.
constexpr TVFont_struct kPlainFont{{}, 0.0, kTVColorBlack, 0, {}};

// Both slider sets share the same plates; only thumbDim differs. A nonzero value makes the slider
// drawing halve the thumb's brightness, while the rule keeps its own.
constexpr TVControlSliderPlates SliderPlates(uint8_t thumbDim) {
  return TVControlSliderPlates{Gray(8, 12, sliderRuleLGrayH, sliderRuleLAlphaH),
                               Gray(1, 12, sliderRuleMGrayH, sliderRuleMAlphaH),
                               Gray(8, 12, sliderRuleRGrayH, sliderRuleRAlphaH),
                               TV_RGBA_PLATE(32, 32, radioButtonPressed),
                               TV_RGBA_PLATE(12, 32, thinThumb),
                               thumbDim,
                               {}};
}

}  // namespace

// The values are positional and must stay in the field order of TVControlMetrics. The two push
// button frames are built from the same plates and differ in a single number, so a changed push
// button plate shows in both states.
const TVControlMetrics TVControls{
    2,
    4,
    {2, 2, 4, 4},
    kPlainFont,
    {32, 32, {2, 6, 4, 4}, Gray(32, 32, checkButtonOffGrayH, checkButtonOffAlphaH),
     TV_RGBA_PLATE(32, 32, checkButtonOn), TV_RGBA_PLATE(32, 32, checkButtonPressed)},
    {32, 32, {2, 6, 4, 4}, Gray(32, 32, radioButtonOffGrayH, radioButtonOffAlphaH),
     TV_RGBA_PLATE(32, 32, radioButtonOn), TV_RGBA_PLATE(32, 32, radioButtonPressed)},
    {{4, 4, -2, 0}, {12, 12, 12, 12}, {2, 2, 6, 2}},
    kPlainFont,
    {TV_GRAY_ALPHA_FRAME(pushButton, 12, 12, 12, 12), 0xFFF1F1F1u, 0xFFFFFFFFu, 0xFF000000u, 0, {}},
    {TV_GRAY_ALPHA_FRAME(pushButton, 12, 12, 12, 12), 0xFFF1F1F1u, 0xFFFFFFFFu, 0xFF000000u, 1, {}},
    {{2, 2, -4, -4}, {8, 8, 8, 8}, {2, 2, 4, 4}},
    kPlainFont,
    {TV_GRAY_FRAME(editField, 8, 8, 8, 8), 0xFFFFFFFFu, 0xFFFF9900u, 0xFF000000u, 0, {}},
    {{8, 8, -16, -16}, {8, 24, 24, 24}, {4, 4, 4, 4}},
    {TV_GRAY_ALPHA_FRAME(popupButton, 8, 24, 24, 24), 0xFFEFEFEFu, 0xFFFFFFFFu, 0xFF000000u, 0, {}},
    12,
    {4, 4, 4, 4},
    {4, 4, 0, 0},
    {4, 4, 2, 2},
    {TV_GRAY_FRAME(popupMenu, 4, 4, 4, 4), 0xFFFFFFFFu, 0xFFDD1122u, 0xFF000000u, 0, {}},
    kPlainFont,
    0xFFFFFFFFu,
    0,
    {16, 16, 16, 16},
    {2, 2, 4, 4},
    {SliderPlates(0), SliderPlates(1)},
};

#undef TV_RGBA_PLATE
#undef TV_GRAY_ALPHA_FRAME
#undef TV_GRAY_FRAME

namespace {

// The word 1 has a zero alpha byte, so it can't collide with an opaque colour. A tint of 0 is not
// special: HasTint takes it as a real colour.
constexpr uint32_t kNoTint = 1;  // a colour word that means "no tint"
// The pop-up menu passes this to frameDraw because it has already added its own shift to x; a real
// margin there would move the frame twice.
constexpr TVControlMargins nullMargin{};

// Truncation toward zero that stays defined for any double: NaN is 0, magnitudes are capped.
int64_t Int(double v) {
  // NaN is the one value that differs from itself. It has to go first, since both comparisons
  // below are false for it and it would reach the cast.
  if (!(v == v)) return 0;
  // Converting a double outside the int64_t range is undefined. 1e15 is exactly representable and
  // leaves ample room for adding margins and borders without overflow.
  constexpr double kCap = 1e15;
  return static_cast<int64_t>(v > kCap ? kCap : v < -kCap ? -kCap : v);
}

// A null pointer and the kNoTint word both mean untinted, so slider thumbs can pass the address of
// a colour word without testing it first.
bool HasTint(const uint32_t* tint) { return tint && *tint != kNoTint; }

// The one test that chooses between the two paths. Size and draw functions both rely on it, so
// they agree on the path; when it is false, metrics may be null and must not be read.
bool UseBitmaps(const TVControlMetrics* m, const TVPlotCallbacks* cb) { return m && cb->drawPixmap; }

// Host pixel size and the divisor d by which plates are reduced.
struct Scale {
  // px and py are the host units covered by one device pixel. The divisor d is a whole number, so
  // plates shrink by averaging whole blocks.
  double px = 1;
  double py = 1;
  int64_t d = 2;
  // n bitmap pixels in host units.
  double X(int64_t n) const { return static_cast<double>(n) * px / static_cast<double>(d); }
  // Example: 32 plate pixels at d 2 make 16 device pixels, and with py 0.5 they take 8 host units.
  double Y(int64_t n) const { return static_cast<double>(n) * py / static_cast<double>(d); }
};

// Chooses the divisor so that a plate comes out near the wanted size u. The result is nativeScale
// itself or a divisor of divisorBase, and is at least 1, so callers may divide by it.
Scale PixelScale(const TVControlMetrics* m, const TVPlotCallbacks* cb, void* user, double u) {
  Scale s;
  if (cb->drawGetPixelSize) cb->drawGetPixelSize(&s.px, &s.py, user);
  // The callback may leave or write an unusable size. Zero, negative, NaN and infinite values
  // become 1 because the sizes are divided by from here on.
  if (!(s.px > 0) || !std::isfinite(s.px)) s.px = 1;
  if (!(s.py > 0) || !std::isfinite(s.py)) s.py = 1;
  // e is the number of device pixels per unit u. The smaller pixel side gives the larger e and so
  // the finer plates when pixels are not square.
  const double e = u / std::fmin(s.px, s.py);
  const int64_t n = m->nativeScale > 0 ? m->nativeScale : 1;
  const int64_t base = m->divisorBase > 0 ? m->divisorBase : n;
  s.d = n;
  // With nativeScale 2 and divisorBase 4, e = 0.5 tries 3, which does not divide 4, then 4, where
  // 4 * 0.5 <= 2 holds, so d becomes 4. At e = 1 neither branch changes anything and d stays 2.
  if (e < 1) {
    // No divisor above the base can divide it.
    for (int64_t b = n + 1; b <= base && static_cast<double>(b) * e <= static_cast<double>(n); ++b)
      if (base % b == 0) s.d = b;
  } else {
    // Going down, the last divisor that still passes wins. With nativeScale 2 and e = 2, b = 1
    // gives 1 * 2 >= 2 and the plates are used unreduced; at e = 1.5 the test fails and d stays 2.
    // A NaN e also ends here with d unchanged.
    for (int64_t b = n - 1; b >= 1 && static_cast<double>(b) * e >= static_cast<double>(n); --b)
      if (base % b == 0) s.d = b;
  }
  return s;
}

// An RGB image of three planes carved from the scratch area.
struct Image {
  // The planes are borrowed from the caller's scratch area; the image owns and frees nothing.
  uint8_t* plane[3] = {};
  int64_t columns = 0;
  int64_t rows = 0;
};

// False (nothing to draw) unless columns x rows pixels fit three times into the scratch area.
bool MakeImage(int64_t columns, int64_t rows, uint8_t* scratch, int64_t scratchLength, Image* image) {
  if (columns <= 0 || rows <= 0 || !scratch || scratchLength <= 0) return false;
  // Dividing instead of multiplying keeps huge sizes from overflowing. A 32 x 32 image needs 3072
  // bytes: 3072 / 3 / 32 = 32 columns just fits, while 3071 bytes give 31 and the image is
  // refused.
  if (columns > scratchLength / 3 / rows) return false;
  const int64_t n = columns * rows;
  // The three planes lie back to back, each columns * rows bytes long, with rows packed without
  // padding. The other helpers index a pixel as row * columns + column on that basis.
  image->plane[0] = scratch;
  image->plane[1] = scratch + n;
  image->plane[2] = scratch + 2 * n;
  image->columns = columns;
  image->rows = rows;
  return true;
}

void FillBackground(const Image& image, const uint8_t* background) {
  // With no background the planes keep the bytes the scratch area held, and pixels with partial
  // coverage blend with those.
  if (!background) return;
  const size_t n = static_cast<size_t>(image.columns * image.rows);
  for (int k = 0; k < 3; ++k) std::memset(image.plane[k], background[k], n);
}

// The limits are applied before the cast because converting a double outside 0..255 to uint8_t is
// undefined. The fraction is dropped.
uint8_t Clamp255(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Keeps the luminance of rgb and takes the chrominance of the tint (BT.601 analogue YUV).
void ApplyTint(uint32_t tint, int rgb[3]) {
  // Only this brightness survives from the source pixel. Grey 100 with the tint 0x0000FF (pure
  // red) has y = 100, cu about -37.5 and cv about 156.8, which gives red 278, capped to 255, and
  // green and blue 23. A grey tint has almost no chrominance and turns the pixel grey.
  const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  const double r = tint & 0xFF, g = tint >> 8 & 0xFF, b = tint >> 16 & 0xFF;
  const double cu = -0.14713 * r - 0.28886 * g + 0.436 * b;
  const double cv = 0.615 * r - 0.51499 * g - 0.10001 * b;
  rgb[0] = Clamp255(y + 1.13983 * cv);
  rgb[1] = Clamp255(y - 0.39465 * cu - 0.5806 * cv);
  rgb[2] = Clamp255(y + 2.03211 * cu);
}

// Blends one source pixel of coverage a (0..255) into the image.
void Blend(const Image& image, int64_t at, const int rgb[3], int a) {
  if (a <= 0) return;
  for (int k = 0; k < 3; ++k) {
    uint8_t& t = image.plane[k][at];
    // Full coverage stores the colour directly; otherwise the two are mixed in integers and
    // rounded down. A stored 200 and a colour of 100 at coverage 51 give (200 * 204 + 100 * 51) /
    // 255 = 180.
    t = a >= 255 ? static_cast<uint8_t>(rgb[k])
                 : static_cast<uint8_t>((t * (255 - a) + rgb[k] * a) / 255);
  }
}

// Composites a plate reduced by d (not along a one-pixel side) at (column, row), clipped to the image.
void renderBM(const TVControlPlate& plate, int64_t d, const uint32_t* tint, bool dim, bool fade,
              const Image& image, int64_t column, int64_t row) {
  // Plates without colour arrays or with an empty size are skipped quietly, so a frame may lack
  // some of its pieces.
  if (!plate.red || !plate.green || !plate.blue || plate.width <= 0 || plate.height <= 0 || d <= 0) return;
  // A side of one pixel is a strip the caller repeats. Dividing it by d would give zero pixels and
  // the strip would vanish, so it is left whole.
  const int64_t dx = plate.width == 1 ? 1 : d, dy = plate.height == 1 ? 1 : d;
  // Whole blocks only: pixels left over when d does not divide the side are ignored. At d 2 a 32 x
  // 32 plate becomes 16 x 16 and a 1 x 12 strip becomes 1 x 6.
  const int64_t width = plate.width / dx, height = plate.height / dy;
  const bool tinted = HasTint(tint);
  for (int64_t j = 0; j < height; ++j) {
    const int64_t r = row + j;
    // Plates may start at a negative position or run past the far edge, as corners do in a very
    // small frame. Each row and column is tested on its own, so the visible part is still drawn.
    if (r < 0 || r >= image.rows) continue;
    for (int64_t i = 0; i < width; ++i) {
      const int64_t c = column + i;
      if (c < 0 || c >= image.columns) continue;
      // Colours are summed weighted by alpha, so transparent pixels do not bleed their colour into
      // the edge. One opaque pixel of 200 among three transparent ones gives colour 200 with
      // coverage 255 / 4 = 63, not a darkened 50.
      int64_t sum[3] = {}, alphaSum = 0;
      for (int64_t y = j * dy; y < (j + 1) * dy; ++y) {
        for (int64_t x = i * dx; x < (i + 1) * dx; ++x) {
          const int64_t at = y * plate.width + x;
          const int64_t a = plate.alpha ? plate.alpha[at] : 255;
          sum[0] += plate.red[at] * a;
          sum[1] += plate.green[at] * a;
          sum[2] += plate.blue[at] * a;
          alphaSum += a;
        }
      }
      // A fully transparent block draws nothing and would otherwise divide by zero below.
      if (alphaSum == 0) continue;
      int a = static_cast<int>(alphaSum / (dx * dy));
      // Fading halves the coverage and so lets the background through. A coverage of 1 drops to 0
      // here, which the next test catches.
      if (fade) a >>= 1;
      if (a == 0) continue;
      int rgb[3];
      for (int k = 0; k < 3; ++k) rgb[k] = static_cast<int>(sum[k] / alphaSum);
      // Dimming comes before tinting because ApplyTint keeps the brightness it is given; that way
      // a dimmed plate stays darker in its tint.
      if (dim)
        for (int& v : rgb) v >>= 1;
      if (tinted) ApplyTint(*tint, rgb);
      Blend(image, r * image.columns + c, rgb, a);
    }
  }
}

void FillRect(const Image& image, int64_t c0, int64_t c1, int64_t r0, int64_t r1, const int rgb[3]) {
  // The ranges are half open: c1 and r1 are not painted. After clipping, an empty or reversed
  // range runs no loop. The colour replaces what is there without blending.
  if (c0 < 0) c0 = 0;
  if (r0 < 0) r0 = 0;
  if (c1 > image.columns) c1 = image.columns;
  if (r1 > image.rows) r1 = image.rows;
  for (int64_t r = r0; r < r1; ++r)
    for (int64_t c = c0; c < c1; ++c)
      for (int k = 0; k < 3; ++k) image.plane[k][r * image.columns + c] = static_cast<uint8_t>(rgb[k]);
}

void ColourChannels(uint32_t colour, int rgb[3]) {
  // Red sits in the lowest byte, then green, then blue. The top byte, the alpha, is dropped.
  rgb[0] = static_cast<int>(colour & 0xFF);
  rgb[1] = static_cast<int>(colour >> 8 & 0xFF);
  rgb[2] = static_cast<int>(colour >> 16 & 0xFF);
}

void SendImage(const Image& image, const TVPlotCallbacks* cb, void* user, double x, double y) {
  // The planes point into the scratch area, so they hold this image only until that area is used
  // again.
  cb->drawPixmap(image.columns, image.rows, 1, 1, image.plane[0], image.plane[1], image.plane[2], user, x, y);
}

// The shift binds tighter than the OR, so the halved alpha goes back into the top byte and the
// colour bytes stay. 0xFF becomes 0x7F, which goes with the halved plate coverage of a faded
// control.
uint32_t HalfAlpha(uint32_t colour) { return (colour & 0x00FFFFFFu) | ((colour >> 24) >> 1) << 24; }

// Fonts: the control font's fields where it sets them, else the section font's.
void setFont(const TVFont_struct* control, const TVFont_struct* section, const TVPlotCallbacks* cb, void* user) {
  // Name, size, style and colour are resolved separately, so a control font that sets just a size
  // still takes its name from the section. Either font may be null; the vector path passes no
  // section at all. What neither sets is passed as a null name, size 0, style 0 or a null colour.
  if (!cb->drawSetFont) return;
  const char* name = nullptr;
  if (control && control->name[0])
    name = control->name;
  else if (section && section->name[0])
    name = section->name;
  // One byte longer than the field and zeroed, so a name that fills the whole field still ends in
  // a zero byte. The copy lives only for the duration of this call.
  char nameCopy[sizeof(TVFont_struct::name) + 1] = {};
  if (name) std::memcpy(nameCopy, name, sizeof(TVFont_struct::name));
  double size = 0;
  if (control && control->size > 0)
    size = control->size;
  else if (section && section->size > 0)
    size = section->size;
  int32_t style = 0;
  // kTVControlFontNoStyle marks the flags as carrying no style. Otherwise the complete flags word
  // is handed on, including when it is 0, and hides the section's style.
  if (control && !(control->flags & kTVControlFontNoStyle))
    style = control->flags;
  else if (section && !(section->flags & kTVControlFontNoStyle))
    style = section->flags;
  const uint32_t* colour = nullptr;
  if (control && !(control->flags & TV_FONT_DEFAULT_COLOR))
    colour = &control->color;
  else if (section && !(section->flags & TV_FONT_DEFAULT_COLOR))
    colour = &section->color;
  cb->drawSetFont(name ? nameCopy : nullptr, style, colour, user, size);
}

// Width and height of a text; 8 per byte by 10 without the callback.
void Measure(const char* text, int64_t length, const TVPlotCallbacks* cb, void* user, double* width,
             double* height) {
  double w = 8.0 * static_cast<double>(length), h = 10;
  if (cb->drawMeasureText) {
    // The fallback is cleared first, so a callback that writes nothing yields 0 rather than the
    // estimate.
    w = 0;
    h = 0;
    cb->drawMeasureText(text, length, &w, &h, nullptr, nullptr, user);
  }
  if (width) *width = w;
  if (height) *height = h;
}

double MeasureWidth(const char* text, int64_t length, const TVPlotCallbacks* cb, void* user) {
  // An empty text has width 0 without asking the host, which lets callers measure empty prefixes
  // and tails of a text freely.
  if (length <= 0) return 0;
  double w;
  Measure(text, length, cb, user, &w, nullptr);
  return w;
}

// The height of a text line; "M" stands for an absent or empty text.
double TextHeight(const char* text, int64_t length, const TVPlotCallbacks* cb, void* user) {
  double h;
  // An empty control gets the height of a filled one, so a field does not collapse when its text
  // is deleted.
  if (!text || length <= 0) Measure("M", 1, cb, user, nullptr, &h);
  else Measure(text, length, cb, user, nullptr, &h);
  return h;
}

void SetSizes(double* width, double* ascent, double* descent, double w, double a, double d) {
  // Null outputs are skipped, so callers of the size functions may ask for just the values they
  // need.
  if (width) *width = w;
  if (ascent) *ascent = a;
  if (descent) *descent = d;
}

TVStyle_struct PlainStyle() {
  TVStyle_struct style;
  TVInitStyle(&style);
  return style;
}

void Lines2(const TVPlotCallbacks* cb, void* user, const TVStyle_struct& style, double x0, double y0, double x1,
            double y1) {
  const double x[2] = {x0, x1}, y[2] = {y0, y1};
  cb->drawLines(x, y, 2, &style, user);
}

void Rectangle(const TVPlotCallbacks* cb, void* user, const TVStyle_struct& style, double x0, double y0,
               double x1, double y1) {
  // The first corner is repeated as a fifth point to close the outline.
  const double x[5] = {x0, x1, x1, x0, x0}, y[5] = {y0, y0, y1, y1, y0};
  cb->drawLines(x, y, 5, &style, user);
}

// ---- Toggles ----

void ToggleSize(const TVControlMetrics* m, const TVControlToggleMetrics* t, const TVPlotCallbacks* cb,
                void* user, double u, double* width, double* ascent, double* descent) {
  // Without bitmaps t is not touched and may be null; that is what the public functions pass when
  // there are no metrics.
  if (!UseBitmaps(m, cb)) {
    // These match the vector shapes: the box spans x + 5u to x + 17u and 6u either side of y, with
    // 5u left free all round.
    SetSizes(width, ascent, descent, 22 * u, 11 * u, 11 * u);
    return;
  }
  const Scale s = PixelScale(m, cb, user, u);
  // Half the plate lies above the base position and the rest below. Subtracting the half instead
  // of halving again gives the odd pixel of an odd height to the descent, so both add up to the
  // full height.
  SetSizes(width, ascent, descent, s.X(t->plateWidth + t->margins.left + t->margins.right),
           s.Y(t->plateHeight / 2 + t->margins.top), s.Y(t->plateHeight - t->plateHeight / 2 + t->margins.bottom));
}

TVStyle_struct ToggleStyle(const uint32_t* tint, int32_t state) {
  TVStyle_struct style = PlainStyle();
  style.fillColor = kTVColorWhite;
  style.flags |= TV_STYLE_FILL;
  if (HasTint(tint)) style.lineColor = *tint;
  style.joinCap |= kTVJoinMitre;
  // A state that is neither off nor on, such as one held down, is shown by a thick outline in
  // place of a mark.
  if (state != kTVControlOff && state != kTVControlOn) style.flags |= TV_STYLE_THICK;
  return style;
}

void nonBMCheckButtonDraw(const uint32_t* tint, int32_t state, const TVPlotCallbacks* cb, double u, double x,
                          double y, void* user) {
  if (!cb->drawLines) return;
  TVStyle_struct style = ToggleStyle(tint, state);
  const double x0 = x + 5 * u, x1 = x + 17 * u, y0 = y + 6 * u, y1 = y - 6 * u;
  Rectangle(cb, user, style, x0, y0, x1, y1);
  if (state != kTVControlOn) return;
  // The two diagonals are open lines, so the fill is switched off first while the colour and width
  // of the outline stay.
  style.flags &= static_cast<uint8_t>(~TV_STYLE_FILL);
  Lines2(cb, user, style, x0, y0, x1, y1);
  Lines2(cb, user, style, x0, y1, x1, y0);
}

void nonBMRadioButtonDraw(const uint32_t* tint, int32_t state, const TVPlotCallbacks* cb, double u, double x,
                          double y, void* user) {
  // A host without ellipses gets the square button for radio buttons too; both shapes cover the
  // same area, so sizes remain right.
  if (!cb->drawEllipse) {
    nonBMCheckButtonDraw(tint, state, cb, u, x, y, user);
    return;
  }
  TVStyle_struct style = ToggleStyle(tint, state);
  // The mitre join is meant for box corners and is cleared, as an ellipse has none.
  style.joinCap = 0;
  const double r = 6 * u, cx = x + 11 * u;
  cb->drawEllipse(&style, user, cx, y, r, r);
  if (state != kTVControlOn) return;
  style.fillColor = HasTint(tint) ? *tint : kTVColorBlack;
  // The gap between dot and ring grows with the size: radius 6 gives a dot of 4, radius 9 one of 6
  // and radius 12 one of 8.4.
  const double dot = r > 10 ? 0.7 * r : r > 8 ? r - 3 : r - 2;
  cb->drawEllipse(&style, user, cx, y, dot, dot);
}

void checkButtonDraw(const TVControlMetrics* m, const TVControlToggleMetrics* t, bool radio,
                     const uint32_t* tint, const uint8_t* background, int32_t state, bool fade,
                     const TVPlotCallbacks* cb, double u, double x, double y, void* user, uint8_t* scratch,
                     int64_t scratchLength) {
  // The vector shapes ignore background, fade and scratch; these apply to the bitmap path.
  if (!UseBitmaps(m, cb)) {
    if (radio) nonBMRadioButtonDraw(tint, state, cb, u, x, y, user);
    else nonBMCheckButtonDraw(tint, state, cb, u, x, y, user);
    return;
  }
  const Scale s = PixelScale(m, cb, user, u);
  Image image;
  // When the reduced plate does not fit into the scratch area, the button is not drawn at all.
  if (!MakeImage(t->plateWidth / s.d, t->plateHeight / s.d, scratch, scratchLength, &image)) return;
  FillBackground(image, background);
  // As in ToggleStyle, any state other than off and on selects the pressed look.
  const TVControlPlate& plate = state == kTVControlOff ? t->off : state == kTVControlOn ? t->on : t->pressed;
  renderBM(plate, s.d, tint, false, fade, image, 0, 0);
  // Centres the image on y: a 32-pixel plate at d 2 with py 1 is 16 high and starts at y - 8.
  SendImage(image, cb, user, x + s.X(t->margins.left),
            y - static_cast<double>(t->plateHeight) * s.py / static_cast<double>(2 * s.d));
}

// ---- Framed text controls ----

struct FramedSection {
  // The pointers refer into the metrics and stay null without them. They are followed just on the
  // bitmap path, where metrics exist.
  const TVControlFramedMetrics* layout;
  const TVFont_struct* font;
  const TVControlFrame* frame;
};

// Negative insets that would make the content box negative grow back (the same rule on both axes).
TVControlMargins CorrectInsets(const TVControlMargins& insets, double contentWidth, double textHeight,
                               const Scale& s) {
  TVControlMargins out = insets;
  const int64_t w = Int(contentWidth), h = Int(textHeight);
  const double horizontal = static_cast<double>(w) + s.X(insets.left + insets.right);
  if (horizontal < 0) {
    // The shortfall is split between both sides, and the 1 rounds an odd shortfall up. At d 1 with
    // one host unit per pixel, content 2 with insets of -8 on both sides is short by 14; each
    // inset grows by 7 to -1, and the box is 2 - 2 = 0 wide.
    const int64_t grow = Int((-static_cast<double>(w) - s.X(insets.left + insets.right) + 1) * 0.5);
    out.left += grow;
    out.right += grow;
  }
  const double vertical = static_cast<double>(h) + s.Y(insets.top + insets.bottom);
  if (vertical < 0) {
    const int64_t grow = Int((-static_cast<double>(h) - s.Y(insets.top + insets.bottom) + 1) * 0.5);
    out.top += grow;
    out.bottom += grow;
  }
  return out;
}

void frameTextSize(const FramedSection& section, const TVFont_struct* font, const char* text, int64_t length,
                   const TVPlotCallbacks* cb, void* user, const Scale& s, double contentWidth, double* width,
                   double* ascent, double* descent) {
  // The font must be set before measuring, and it stays current for the host after the call.
  setFont(font, section.font, cb, user);
  const double h = TextHeight(text, length, cb, user);
  const TVControlMargins in = CorrectInsets(section.layout->insets, contentWidth, h, s);
  const TVControlMargins& b = section.layout->borders;
  const TVControlMargins& mg = section.layout->margins;
  // The text counts through its height alone; the width comes from contentWidth. Half the height
  // is truncated to whole units, so a height of 13 adds 6 above and 6 below.
  const double half = static_cast<double>(Int(h / 2));
  SetSizes(width, ascent, descent,
           static_cast<double>(Int(contentWidth)) + s.X(in.left + in.right + mg.left + b.left + b.right + mg.right),
           s.Y(in.top + mg.top + b.top) + half, s.Y(in.bottom + b.bottom + mg.bottom) + half);
}

void nonBMFramedTextSize(const TVFont_struct* font, const char* text, int64_t length, const TVPlotCallbacks* cb,
                         void* user, double u, double contentWidth, double* width, double* ascent,
                         double* descent) {
  setFont(font, nullptr, cb, user);
  const double h = TextHeight(text, length, cb, user);
  // The 10u are the 5u gap outside the box and the 5u between box and text that nonBMFrameDraw
  // leaves on the same side.
  const double half = 10 * u + static_cast<double>(Int(h / 2));
  SetSizes(width, ascent, descent, 20 * u + static_cast<double>(Int(contentWidth)), half, half);
}

// The selection or highlight inside a frame: offset and extent across, top and height down from the top of
// the content, all in host units; nothing when extent is not positive.
struct Selection {
  // With extent left at 0 nothing is painted, so a default Selection means none.
  double offset = 0;
  double top = 0;
  double extent = 0;
  double height = 0;
};

// The nine-slice image of a frame around a content box of W x H host units, sent with drawPixmap; false when
// the scratch area cannot hold it.
bool frameDraw(const TVControlFrame& frame, const TVControlMargins& insets, const TVControlMargins& borders,
               const TVControlMargins& margins, const Scale& s, const uint8_t* background, double x, double y,
               double contentWidth, double contentHeight, const Selection& selection, const uint32_t* tint,
               bool fade, const TVPlotCallbacks* cb, void* user, uint8_t* scratch, int64_t scratchLength) {
  const int64_t d = s.d;
  // Content and decoration are reduced to whole pixels separately, and the inner offsets below are
  // reduced in the same way. Margins are not part of the image; they just move it.
  const int64_t columns = Int(contentWidth / s.px) + (insets.left + borders.left + insets.right + borders.right) / d;
  const int64_t rows = Int(contentHeight / s.py) + (insets.top + borders.top + insets.bottom + borders.bottom) / d;
  Image image;
  if (!MakeImage(columns, rows, scratch, scratchLength, &image)) return false;
  FillBackground(image, background);
  int fill[3];
  ColourChannels(frame.fill, fill);
  if (frame.dim)
    for (int& v : fill) v >>= 1;
  if (HasTint(tint)) ApplyTint(*tint, fill);
  // The fill goes down first, inside the borders, so that the partly transparent plates blend over
  // it and the pixels beyond the borders keep the background.
  FillRect(image, borders.left / d, columns - borders.right / d, borders.top / d, rows - borders.bottom / d, fill);

  const bool dim = frame.dim != 0;
  // The one-pixel strip is repeated between the corners. With corners 12 wide, d 2 and 40 columns
  // it covers columns 6 to 33. In a frame narrower than its two corners the loop does not run and
  // the corners overlap.
  for (int64_t c = frame.topLeft.width / d; c < columns - frame.topRight.width / d; ++c)
    renderBM(frame.top, d, tint, dim, fade, image, c, 0);
  for (int64_t c = frame.bottomLeft.width / d; c < columns - frame.bottomRight.width / d; ++c)
    renderBM(frame.bottom, d, tint, dim, fade, image, c, rows - frame.bottom.height / d);
  for (int64_t r = frame.topLeft.height / d; r < rows - frame.bottomLeft.height / d; ++r)
    renderBM(frame.left, d, tint, dim, fade, image, 0, r);
  for (int64_t r = frame.topRight.height / d; r < rows - frame.bottomRight.height / d; ++r)
    renderBM(frame.right, d, tint, dim, fade, image, columns - frame.right.width / d, r);
  renderBM(frame.topLeft, d, tint, dim, fade, image, 0, 0);
  renderBM(frame.bottomLeft, d, tint, dim, fade, image, 0, rows - frame.bottomLeft.height / d);
  renderBM(frame.topRight, d, tint, dim, fade, image, columns - frame.topRight.width / d, 0);
  renderBM(frame.bottomRight, d, tint, dim, fade, image, columns - frame.bottomRight.width / d,
           rows - frame.bottomRight.height / d);

  // Painted after the plates, so a highlight wider than the content covers whatever lies beneath
  // it.
  if (selection.extent > 0) {
    const int64_t selectionRows = Int(std::floor(selection.height / s.py + 0.5));
    if (selectionRows >= 1) {
      // Adding 0.5 and taking the floor rounds to the nearest pixel for negative offsets as well,
      // which the pop-up menu uses; plain truncation would pull those towards zero. Row 0 is the
      // top of the image whichever way y grows.
      const int64_t c0 = Int(std::floor(selection.offset / s.px + 0.5)) + (insets.left + borders.left) / d;
      const int64_t r0 = Int(std::floor(selection.top / s.py + 0.5)) + (insets.top + borders.top) / d;
      int colour[3];
      ColourChannels(frame.selection, colour);
      FillRect(image, c0, c0 + Int(std::floor(selection.extent / s.px + 0.5)), r0, r0 + selectionRows, colour);
    }
  }
  // The image is placed by its edge with the smallest y. That is the bottom edge when y grows
  // upwards and the top edge otherwise, so the decoration on that side is the one to subtract.
  const int64_t lower = cb->yAxisUp ? borders.bottom + insets.bottom : borders.top + insets.top;
  SendImage(image, cb, user, x + s.X(margins.left), y - contentHeight / 2 - s.Y(lower));
  return true;
}

// The vector frame: a white box around the content with the selection inside and an outline in the tint.
void nonBMFrameDraw(double x, double y, double contentWidth, double contentHeight, const Selection& selection,
                    const uint32_t* tint, bool pressed, double u, const TVPlotCallbacks* cb, void* user) {
  if (!cb->drawLines) return;
  // The content starts at x + 10u: 5u outside the box and 5u of padding inside it. framedTextDraw
  // places its text by the same 10u.
  const double x0 = x + 5 * u, x1 = x + 15 * u + contentWidth;
  const double y0 = y - contentHeight / 2 - 5 * u, y1 = y + contentHeight / 2 + 5 * u;
  TVStyle_struct box = PlainStyle();
  box.lineStyle = 0;
  box.flags |= TV_STYLE_FILL;
  box.fillColor = kTVColorWhite;
  Rectangle(cb, user, box, x0, y0, x1, y1);
  if (selection.extent > 0) {
    const double down = cb->yAxisUp ? -1 : 1;
    // Selection measures downwards from the top of the content. With y 100 and height 20 the top
    // is 110 when y grows upwards and 90 when it grows downwards, and selection.top moves down the
    // screen in both cases.
    const double top = y - down * contentHeight / 2 + down * selection.top;
    box.fillColor = 0xFF00FFFFu;
    const double left = x + 10 * u + selection.offset;
    Rectangle(cb, user, box, left, top, left + selection.extent, top + down * selection.height);
  }
  TVStyle_struct outline = PlainStyle();
  outline.lineColor = HasTint(tint) ? *tint : kTVColorBlack;
  outline.joinCap |= kTVJoinMitre;
  if (pressed) outline.flags |= TV_STYLE_THICK;
  // The outline is drawn last so that neither the white box nor the selection paints over it.
  Rectangle(cb, user, outline, x0, y0, x1, y1);
}

struct FramedText {
  // Text and selection are counted in bytes. The struct is passed by value, so trimming moves the
  // pointer of a copy and leaves the caller's text alone. A selectionStart of -1 means neither
  // selection nor caret.
  const char* text;
  int64_t length;
  double contentWidth;  // negative: fit the text
  char alignment;
  int64_t selectionStart;
  int64_t selectionEnd;
};

void framedTextDraw(const TVControlMetrics* m, const FramedSection& section, const TVFont_struct* font,
                    const uint32_t* tint, const uint8_t* background, const uint32_t* textColour, bool pressed,
                    bool fade, FramedText t, double u, double x, double y, const TVPlotCallbacks* cb, void* user,
                    uint8_t* scratch, int64_t scratchLength) {
  const bool bitmaps = UseBitmaps(m, cb);
  const Scale s = bitmaps ? PixelScale(m, cb, user, u) : Scale{};
  setFont(font, bitmaps ? section.font : nullptr, cb, user);
  // A missing text becomes an empty one, so nothing below reads through the null pointer.
  if (!t.text || t.length < 0) t.length = 0;
  double width, h;
  Measure(t.text, t.length, cb, user, &width, &h);
  // Replaces whatever the host reported for no text, so an empty field has width 0 and the height
  // of one line.
  if (t.length == 0) {
    width = 0;
    h = TextHeight(nullptr, 0, cb, user);
  }
  int64_t start = t.selectionStart, end = t.selectionEnd;
  // Offsets past the end are pulled back to it, but a start beyond the text drops the selection
  // and the caret altogether.
  if (end > t.length) end = t.length;
  if (start > t.length) start = end = -1;
  const bool right = t.alignment == 'r';
  if (t.contentWidth < 0) {
    t.contentWidth = width;
  } else {
    // Drops one byte at a time and measures again until the text fits: from the front when right
    // aligned, else from the end. The visible part is thus the one at the anchored edge, and a
    // width of 0 can leave no text.
    while (width > t.contentWidth && t.length > 0) {
      if (right) {
        ++t.text;
        --t.length;
        // Losing a byte at the front moves the offsets back by one, but not below 0. A selection
        // from 4 to 6 becomes 0 to 1 after five bytes are dropped.
        if (start >= 0) {
          start = start > 0 ? start - 1 : 0;
          end = end > 0 ? end - 1 : 0;
        }
      } else {
        --t.length;
        if (end > t.length) end = t.length;
        if (start > t.length) start = end = -1;
      }
      width = MeasureWidth(t.text, t.length, cb, user);
    }
  }
  const double W = t.contentWidth;
  Selection selection;
  if (start >= 0 && start < end && t.alignment != 'c') {
    if (t.alignment == 'l') {
      // Both edges are widths of a prefix of the text, so they fall where the host would place
      // those bytes when it draws the whole line from the left.
      selection.offset = MeasureWidth(t.text, start, cb, user);
      selection.extent = MeasureWidth(t.text, end, cb, user) - selection.offset;
    } else {
      // Right-aligned text is anchored at its end, so it is measured from there. With W 100, 40
      // from start to the end and 15 from the selection's end on, the offset is 60 and the extent
      // 25.
      const double tail = MeasureWidth(t.text + start, t.length - start, cb, user);
      selection.offset = W - tail;
      selection.extent = tail - MeasureWidth(t.text + end, t.length - end, cb, user);
    }
    selection.height = h;
  }

  double contentLeft;
  uint32_t colour;
  const uint32_t* colourPointer = &colour;
  if (bitmaps) {
    const TVControlMargins insets = CorrectInsets(section.layout->insets, W, h, s);
    const TVControlMargins& b = section.layout->borders;
    const TVControlMargins& mg = section.layout->margins;
    // When the frame can't be built, the text and caret are left out too, so no text stands
    // without its frame.
    if (!frameDraw(*section.frame, insets, b, mg, s, background, x, y, W, h, selection, tint, fade, cb, user,
                   scratch, scratchLength))
      return;
    contentLeft = x + s.X(mg.left + b.left + insets.left);
    // The caller's text colour beats the frame's, and fading halves its alpha. In the vector
    // branch below the text takes the tint instead, or a null colour that leaves the choice to the
    // host.
    colour = textColour ? *textColour : section.frame->text;
    if (fade) colour = HalfAlpha(colour);
  } else {
    nonBMFrameDraw(x, y, W, h, selection, tint, pressed, u, cb, user);
    contentLeft = x + 10 * u;
    if (HasTint(tint)) colour = *tint;
    else colourPointer = nullptr;
  }

  if (cb->drawText && t.length > 0) {
    if (t.alignment == 'c')
      cb->drawText(t.text, t.length, 0, colourPointer, user, contentLeft + W / 2, y);
    else if (t.alignment == 'r')
      cb->drawText(t.text, t.length, kTVAlignRight, colourPointer, user, contentLeft + W, y);
    else if (t.alignment == 'l')
      cb->drawText(t.text, t.length, kTVAlignLeft, colourPointer, user, contentLeft, y);
  }

  // An empty selection is a caret. It is drawn last, at the same measured positions as the text,
  // and is left out for centred and faded controls. In an empty left-aligned field it stands at
  // the left edge of the content.
  if (start >= 0 && start == end && t.alignment != 'c' && !fade && cb->drawLines) {
    const double cx = t.alignment == 'l' ? contentLeft + MeasureWidth(t.text, start, cb, user)
                                         : contentLeft + W - MeasureWidth(t.text + start, t.length - start, cb, user);
    TVStyle_struct style = PlainStyle();
    style.lineColor = bitmaps ? section.frame->text : kTVColorBlack;
    Lines2(cb, user, style, cx, y - h / 2, cx, y + h / 2);
  }
}

FramedSection PushButtonSection(const TVControlMetrics* m, bool pressed) {
  // Without metrics the section is empty. That is harmless because UseBitmaps is then false and
  // the vector code does not read it.
  if (!m) return {};
  return {&m->pushButton, &m->pushButtonFont, pressed ? &m->pushButtonPressedFrame : &m->pushButtonFrame};
}
FramedSection EditFieldSection(const TVControlMetrics* m) {
  if (!m) return {};
  return {&m->editField, &m->editFieldFont, &m->editFieldFrame};
}
FramedSection PopupButtonSection(const TVControlMetrics* m) {
  if (!m) return {};
  return {&m->popupButton, &m->popupButtonFont, &m->popupButtonFrame};
}

void FramedSize(const TVControlMetrics* m, const FramedSection& section, const TVFont_struct* font,
                const char* text, int64_t length, const TVPlotCallbacks* cb, void* user, double u,
                double contentWidth, double* width, double* ascent, double* descent) {
  if (!text || length < 0) length = 0;
  if (UseBitmaps(m, cb))
    frameTextSize(section, font, text, length, cb, user, PixelScale(m, cb, user, u), contentWidth, width, ascent,
                  descent);
  else
    nonBMFramedTextSize(font, text, length, cb, user, u, contentWidth, width, ascent, descent);
}

// ---- Pop-up menu ----

// Calls visit(index, text, length) for each item; returns the count. A final empty piece is no item.
template <typename Visit>
int64_t ForEachItem(const char* items, int64_t length, char separator, Visit visit) {
  // Splits without copying: visit gets pointers into items, and the pieces are not zero
  // terminated, so the length must be used.
  if (!items || length <= 0) return 0;
  int64_t count = 0, start = 0;
  // The loop runs one past the end so that the end of the text closes the last item like a
  // separator would.
  for (int64_t i = 0; i <= length; ++i) {
    if (i < length && items[i] != separator) continue;
    // With the separator ';', "A;B;" has two items, "A;;B" has three with an empty one in the
    // middle, and ";" has one empty item.
    if (i == length && start == length) break;
    visit(count++, items + start, i - start);
    start = i + 1;
  }
  return count;
}

// above and below are measured from the middle of the centred item, so they are unequal unless
// that item sits in the middle of the menu.
struct MenuSize {
  double width = 0;
  double above = 0;
  double below = 0;
  int64_t count = 0;
};

MenuSize MenuContentSize(const TVControlMetrics* m, const char* items, int64_t length, char separator,
                         int64_t centred, const TVPlotCallbacks* cb, double u, void* user) {
  // The items are counted in a pass of their own because centred has to be brought into range
  // before the second pass can split the heights around it.
  MenuSize size;
  size.count = ForEachItem(items, length, separator, [](int64_t, const char*, int64_t) {});
  if (size.count == 0) return size;
  if (centred < 0) centred = 0;
  if (centred >= size.count) centred = size.count - 1;
  const bool bitmaps = UseBitmaps(m, cb);
  double padAcross = 10 * u, padTop = 5 * u, padBottom = 5 * u, padRow = 10 * u;
  if (bitmaps) {
    const Scale s = PixelScale(m, cb, user, u);
    const TVControlMargins& p = m->popupMenuItemPadding;
    padAcross = static_cast<double>((p.left + p.right) / s.d);
    padTop = static_cast<double>(p.top / s.d);
    padBottom = static_cast<double>(p.bottom / s.d);
    padRow = static_cast<double>((p.top + p.bottom) / s.d);
  }
  double widest = 0;
  // No font is set here; the host's current font is measured, so it must be the one the menu is
  // drawn with. Three items 10 high with the vector padding at u 1 take 20 each: centred 1 gives
  // 30 above and 30 below, centred 0 gives 10 and 50.
  ForEachItem(items, length, separator, [&](int64_t i, const char* text, int64_t n) {
    double w, h;
    Measure(text, n, cb, user, &w, &h);
    if (w > widest) widest = w;
    if (i < centred) size.above += h + padRow;
    else if (i > centred) size.below += h + padRow;
    else {
      size.above += padTop + h / 2;
      size.below += h / 2 + padBottom;
    }
  });
  size.width = widest + padAcross;
  return size;
}

// ---- Slider ----

void nonBMSliderDraw(const uint32_t* thumbColours, double u, double x, double y, double trackWidth,
                     const double* positions, int64_t count, const TVPlotCallbacks* cb, void* user) {
  if (!cb->drawLines) return;
  TVStyle_struct style = PlainStyle();
  style.joinCap = kTVJoinMitre | kTVCapButt;
  const double x0 = x + 5 * u;
  Rectangle(cb, user, style, x0, y - 3 * u, x0 + trackWidth, y + 3 * u);
  TVStyle_struct thumb = PlainStyle();
  thumb.lineWidth = Int(3000000 * u);
  // A tiny or unusable u truncates to 0 above, and this keeps the thumb from getting a zero or
  // negative width.
  if (thumb.lineWidth <= 0) thumb.lineWidth = 1000000;
  for (int64_t i = 0; positions && i < count; ++i) {
    const double v = positions[i];
    // Written so that NaN fails it as well. Positions outside 0..1 are left out rather than moved
    // to an end of the track.
    if (!(v >= 0 && v <= 1)) continue;
    const uint32_t word = thumbColours ? thumbColours[i] : kNoTint;
    thumb.lineColor = word == kNoTint ? kTVColorBlack : word;
    // 0 is the left end of the track and 1 the right end, the same span that
    // TVControlHSliderDisplayRange reports.
    const double tx = x0 + v * trackWidth;
    Lines2(cb, user, thumb, tx, y - 6 * u, tx, y + 6 * u);
  }
}

}  // namespace

void TVControlLabelSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                        int64_t length, const TVPlotCallbacks* callbacks, void* user, double u, double* width,
                        double* ascent, double* descent) {
  const bool bitmaps = UseBitmaps(metrics, callbacks);
  setFont(font, bitmaps ? &metrics->labelFont : nullptr, callbacks, user);
  double w = 0, h;
  if (text && length > 0) Measure(text, length, callbacks, user, &w, &h);
  else h = TextHeight(nullptr, 0, callbacks, user);
  if (!bitmaps) {
    // Truncated after adding the padding: at u 1 a text 40 wide and 13 high gives width 50 and 11
    // both above and below.
    const double half = static_cast<double>(Int(5 * u + h / 2));
    SetSizes(width, ascent, descent, static_cast<double>(Int(10 * u + w)), half, half);
    return;
  }
  const int64_t d = PixelScale(metrics, callbacks, user, u).d;
  const TVControlMargins& mg = metrics->labelMargins;
  const int64_t half = Int(h / 2);
  SetSizes(width, ascent, descent, static_cast<double>(Int(w) + (mg.left + mg.right) / d),
           static_cast<double>(half + mg.top / d), static_cast<double>(half + mg.bottom / d));
}

void TVControlLabelDraw(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                        int64_t length, uint8_t styleBits, const uint32_t* colour, double u, double x, double y,
                        bool dim, const TVPlotCallbacks* callbacks, void* user) {
  if (!text || length <= 0 || !callbacks->drawText) return;
  const bool bitmaps = UseBitmaps(metrics, callbacks);
  uint32_t word = kTVColorBlack;
  const uint32_t* use = colour;
  // Either bit makes the given colour irrelevant: the label font's colour is used with bitmaps,
  // black without. In the other case a null colour is passed through to the host.
  if (styleBits & (kTVControlFontNoStyle | TV_FONT_DEFAULT_COLOR)) use = bitmaps ? &metrics->labelFont.color : &word;
  if (dim) {
    // use may already point at word. That works because the old value is read before the
    // assignment, and the halved copy leaves the caller's colour and the metrics untouched.
    word = HalfAlpha(use ? *use : kTVColorBlack);
    use = &word;
  }
  setFont(font, bitmaps ? &metrics->labelFont : nullptr, callbacks, user);
  const double left = bitmaps ? static_cast<double>(metrics->labelMargins.left /
                                                    PixelScale(metrics, callbacks, user, u).d)
                              : 5;
  callbacks->drawText(text, length, kTVAlignLeft, use, user, x + left, y);
}

void TVControlCacheSizes(const TVControlMetrics* metrics, const TVFont_struct* font,
                         const TVPlotCallbacks* callbacks, void* user, double sizes[kTVControlSizeCount],
                         double u) {
  // Each control fills three consecutive entries: width, ascent, descent. The label's start at 0
  // and the others at their kTVControlSize index, so the array needs kTVControlSizeCount entries.
  // Texts are empty, so text heights are those of "M" in the given font.
  double* s = sizes;
  TVControlLabelSize(metrics, font, nullptr, 0, callbacks, user, u, s, s + 1, s + 2);
  s = sizes + kTVControlSizeCheckBox;
  TVControlCheckButtonSize(metrics, callbacks, user, s, s + 1, s + 2, u);
  s = sizes + kTVControlSizeRadioButton;
  TVControlRadioButtonSize(metrics, callbacks, user, s, s + 1, s + 2, u);
  s = sizes + kTVControlSizePushButton;
  TVControlPushButtonSize(metrics, font, nullptr, 0, callbacks, user, u, s, s + 1, s + 2);
  s = sizes + kTVControlSizeEditField;
  TVControlEditFieldSize(metrics, font, nullptr, 0, callbacks, user, u, 0, s, s + 1, s + 2);
  s = sizes + kTVControlSizePopupButton;
  TVControlPopupButtonSize(metrics, font, nullptr, 0, callbacks, user, u, 0, s, s + 1, s + 2);
  s = sizes + kTVControlSizeSlider;
  TVControlHSliderSize(metrics, callbacks, user, s, s + 1, s + 2, u);
}

void TVControlCheckButtonSize(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                              double* width, double* ascent, double* descent, double u) {
  ToggleSize(metrics, metrics ? &metrics->checkBox : nullptr, callbacks, user, u, width, ascent, descent);
}

void TVControlRadioButtonSize(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                              double* width, double* ascent, double* descent, double u) {
  ToggleSize(metrics, metrics ? &metrics->radioButton : nullptr, callbacks, user, u, width, ascent, descent);
}

void TVControlPushButtonSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                             int64_t length, const TVPlotCallbacks* callbacks, void* user, double u,
                             double* width, double* ascent, double* descent) {
  FramedSize(metrics, PushButtonSection(metrics, false), font, text, length, callbacks, user, u, -1, width,
             ascent, descent);
}

void TVControlEditFieldSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                            int64_t length, const TVPlotCallbacks* callbacks, void* user, double u,
                            double contentWidth, double* width, double* ascent, double* descent) {
  FramedSize(metrics, EditFieldSection(metrics), font, text, length, callbacks, user, u, contentWidth, width,
             ascent, descent);
}

void TVControlPopupButtonSize(const TVControlMetrics* metrics, const TVFont_struct* font, const char* text,
                              int64_t length, const TVPlotCallbacks* callbacks, void* user, double u,
                              double contentWidth, double* width, double* ascent, double* descent) {
  FramedSize(metrics, PopupButtonSection(metrics), font, text, length, callbacks, user, u, contentWidth, width,
             ascent, descent);
}

void TVControlHSliderSize(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                          double* width, double* ascent, double* descent, double u) {
  if (!UseBitmaps(metrics, callbacks)) {
    // The width covers just the ends on both sides of the track; the caller adds the track itself.
    // The height is the 6u of a thumb plus 5u of space.
    SetSizes(width, ascent, descent, 10 * u, 11 * u, 11 * u);
    return;
  }
  const Scale s = PixelScale(metrics, callbacks, user, u);
  const TVControlMargins& e = metrics->sliderExtents;
  const TVControlMargins& mg = metrics->sliderMargins;
  SetSizes(width, ascent, descent, s.X(e.left + mg.left + e.right + mg.right), s.Y(e.top + mg.top),
           s.Y(e.bottom + mg.bottom));
}

void TVControlHSliderDisplayRange(const TVControlMetrics* metrics, const TVPlotCallbacks* callbacks, void* user,
                                  double* x0, double* x1, double u, double x, double trackWidth) {
  double start = x + 5 * u;
  if (UseBitmaps(metrics, callbacks))
    start = x + PixelScale(metrics, callbacks, user, u).X(metrics->sliderExtents.right + metrics->sliderMargins.left);
  // Either output may be null. A thumb at position v stands at x0 + v * (x1 - x0), so a caller can
  // turn a pointer position back into a value with these two.
  if (x0) *x0 = start;
  if (x1) *x1 = start + trackWidth;
}

void TVControlCheckButtonDraw(const TVControlMetrics* metrics, const uint32_t* tint, const uint8_t* background,
                              int32_t state, bool fade, const TVPlotCallbacks* callbacks, double u, double x,
                              double y, void* user, uint8_t* scratch, int64_t scratchLength) {
  checkButtonDraw(metrics, metrics ? &metrics->checkBox : nullptr, false, tint, background, state, fade,
                  callbacks, u, x, y, user, scratch, scratchLength);
}

void TVControlRadioButtonDraw(const TVControlMetrics* metrics, const uint32_t* tint, const uint8_t* background,
                              int32_t state, bool fade, const TVPlotCallbacks* callbacks, double u, double x,
                              double y, void* user, uint8_t* scratch, int64_t scratchLength) {
  checkButtonDraw(metrics, metrics ? &metrics->radioButton : nullptr, true, tint, background, state, fade,
                  callbacks, u, x, y, user, scratch, scratchLength);
}

void TVControlPushButtonDraw(const TVControlMetrics* metrics, const TVFont_struct* font, const uint32_t* tint,
                             const uint8_t* background, bool pressed, bool fade, double u, double x, double y,
                             const char* text, int64_t length, const TVPlotCallbacks* callbacks, void* user,
                             uint8_t* scratch, int64_t scratchLength) {
  framedTextDraw(metrics, PushButtonSection(metrics, pressed), font, tint, background, nullptr, pressed, fade,
                 FramedText{text, length, -1, 'c', -1, -1}, u, x, y, callbacks, user, scratch, scratchLength);
}

void TVControlEditFieldDraw(const TVEditFieldLook& f, const TVPlotCallbacks* callbacks, void* user,
                            uint8_t* scratch, int64_t scratchLength) {
  framedTextDraw(f.metrics, EditFieldSection(f.metrics), f.font, f.tint, f.background, f.textColour, false, f.fade,
                 FramedText{f.text, f.length, f.contentWidth, f.alignment, f.selectionStart, f.selectionEnd}, f.u,
                 f.x, f.y, callbacks, user, scratch, scratchLength);
}

void TVControlPopupButtonDraw(const TVControlMetrics* metrics, const TVFont_struct* font, const uint32_t* tint,
                              const uint8_t* background, bool fade, const char* text, double u, double x,
                              double y, double contentWidth, int64_t length, const TVPlotCallbacks* callbacks,
                              void* user, uint8_t* scratch, int64_t scratchLength) {
  framedTextDraw(metrics, PopupButtonSection(metrics), font, tint, background, nullptr, false, fade,
                 FramedText{text, length, contentWidth, 'l', -1, -1}, u, x, y, callbacks, user, scratch,
                 scratchLength);
}

void TVControlPopupMenuContentSize(const TVControlMetrics* metrics, const char* items, int64_t length,
                                   char separator, int64_t centred, const TVPlotCallbacks* callbacks, double u,
                                   void* user, double* width, double* above, double* below, int64_t* count) {
  const MenuSize size = MenuContentSize(metrics, items, length, separator, centred, callbacks, u, user);
  SetSizes(width, above, below, size.width, size.above, size.below);
  if (count) *count = size.count;
}

void TVControlPopupMenuDraw(const TVControlMetrics* metrics, const char* items, int64_t length, char separator,
                            int64_t centred, int64_t highlighted, double u, double x, double y,
                            const TVPlotCallbacks* callbacks, void* user, double* textLeft, double* textRight,
                            double* top, double* bottom, uint8_t* scratch, int64_t scratchLength) {
  const MenuSize size = MenuContentSize(metrics, items, length, separator, centred, callbacks, u, user);
  // The outputs are set even for an empty menu, so a caller that tests a pointer against them
  // finds an area without extent.
  if (size.count == 0) {  // nothing drawn; an empty geometry at (x, y)
    if (textLeft) *textLeft = x;
    if (textRight) *textRight = x;
    if (top) *top = y;
    if (bottom) *bottom = y;
    return;
  }
  if (centred < 0) centred = 0;
  if (centred >= size.count) centred = size.count - 1;
  const double height = size.above + size.below;
  // Rows share the average height, so an item taller than the others does not get a taller row,
  // and a row can be found by dividing by this height.
  const double rowHeight = height / static_cast<double>(size.count);
  // Rows run down the screen from the first item; down is +1 when y grows downwards.
  const double down = callbacks->yAxisUp ? -1 : 1;
  // Puts the centred item's row on y. For three rows of 20 with centred 0 and y growing downwards
  // the middle is y + 20, the top y + 20 - 30 = y - 10, and the first row's centre lands on y
  // again.
  const double middle = y + down * ((static_cast<double>(size.count) - 1) / 2 - static_cast<double>(centred)) *
                                rowHeight;
  const double contentTop = middle - down * height / 2;
  Selection selection;
  const bool bitmaps = UseBitmaps(metrics, callbacks);
  // A highlighted index outside the items, such as -1, paints no band and matches no text below.
  const bool highlight = highlighted >= 0 && highlighted < size.count;
  double left;
  uint32_t textColour = kTVColorBlack;
  bool drawn = true;
  if (bitmaps) {
    const Scale s = PixelScale(metrics, callbacks, user, u);
    const TVControlMargins insets = CorrectInsets(metrics->popupMenuInsets, size.width, height, s);
    if (highlight) {
      selection.offset = -static_cast<double>(insets.left);
      selection.top = static_cast<double>(highlighted) * rowHeight;
      selection.extent = static_cast<double>(insets.right) + size.width + static_cast<double>(insets.left);
      selection.height = rowHeight;
    }
    const int64_t shift = metrics->popupMenuShift / s.d;
    left = x + static_cast<double>((metrics->popupMenuBorders.left + metrics->popupMenuShift + insets.left) / s.d);
    textColour = metrics->popupMenuFrame.text;
    drawn = frameDraw(metrics->popupMenuFrame, insets, metrics->popupMenuBorders, nullMargin, s, nullptr,
                      x + static_cast<double>(shift), middle, size.width, height, selection, nullptr, false,
                      callbacks, user, scratch, scratchLength);
  } else {
    if (highlight) {
      selection.offset = -5;
      selection.top = static_cast<double>(highlighted) * rowHeight;
      selection.extent = size.width + 10;
      selection.height = rowHeight;
    }
    nonBMFrameDraw(x, middle, size.width, height, selection, nullptr, false, u, callbacks, user);
    left = x + 5 * u;
  }
  // The reported left and right differ between the paths: with bitmaps they enclose the text
  // itself, without them they are the edges of the box, 5u outside the text.
  const double textX = bitmaps ? left : x + 10 * u;
  if (textLeft) *textLeft = left;
  if (textRight) *textRight = bitmaps ? left + size.width : x + 15 * u + size.width;
  if (top) *top = contentTop;
  // When y grows upwards bottom is smaller than top, so callers must not assume an order of the
  // two.
  if (bottom) *bottom = contentTop + down * height;
  // The geometry has been handed out by now, so a caller gets it even if the frame did not fit
  // into the scratch area or the host draws no text.
  if (!drawn || !callbacks->drawText) return;
  const uint32_t highlightColour = bitmaps ? metrics->popupMenuHighlightText : kTVColorBlack;
  ForEachItem(items, length, separator, [&](int64_t i, const char* text, int64_t n) {
    // An empty item draws no text but keeps its row, so the indices of the items after it still
    // match their places.
    if (n == 0) return;
    const double centre = contentTop + down * (static_cast<double>(i) + 0.5) * rowHeight;
    callbacks->drawText(text, n, kTVAlignLeft, i == highlighted ? &highlightColour : &textColour, user, textX,
                        centre);
  });
}

void TVControlHSliderDraw(const TVControlMetrics* metrics, const uint32_t* thumbColours,
                          const uint8_t* background, bool secondSet, bool fade, bool thin, double u, double x,
                          double y, double trackWidth, const double* positions, int64_t count,
                          const TVPlotCallbacks* callbacks, void* user, uint8_t* scratch, int64_t scratchLength) {
  // Negated so that a NaN width is refused along with a negative one.
  if (!(trackWidth >= 0)) return;
  if (!UseBitmaps(metrics, callbacks)) {
    nonBMSliderDraw(thumbColours, u, x, y, trackWidth, positions, count, callbacks, user);
    return;
  }
  const Scale s = PixelScale(metrics, callbacks, user, u);
  const int64_t d = s.d;
  const TVControlMargins& e = metrics->sliderExtents;
  const int64_t track = Int(trackWidth / s.px);
  Image image;
  // The extents leave room for thumbs at both ends. With a track of 100, extents of 16 and d 2 the
  // image has 116 columns, and a 32-pixel thumb covers columns 0 to 15 at position 0 and 100 to
  // 115 at position 1.
  if (!MakeImage(track + (e.left + e.right) / d, (e.top + e.bottom) / d, scratch, scratchLength, &image)) return;
  FillBackground(image, background);
  const TVControlSliderPlates& set = metrics->sliderPlates[secondSet ? 1 : 0];
  // Plates of different heights share one middle line: in 16 rows a 12-pixel plate at d 2 is 6
  // high and starts at row 5.
  const auto centredRow = [&](const TVControlPlate& plate) { return (image.rows - plate.height / d) / 2; };
  const int64_t ruleRow = centredRow(set.ruleMiddle);
  // The rule is built from one-column strips over the whole track, then gets an end piece on each
  // side. The thumbs come after it so that they cover it.
  for (int64_t c = 0; c < track; ++c) renderBM(set.ruleMiddle, d, nullptr, false, fade, image, e.left / d + c, ruleRow);
  renderBM(set.ruleLeft, d, nullptr, false, fade, image, e.left / d - set.ruleLeft.width / d,
           centredRow(set.ruleLeft));
  renderBM(set.ruleRight, d, nullptr, false, fade, image, image.columns - e.right / d, centredRow(set.ruleRight));
  const TVControlPlate& thumb = thin ? set.thinThumb : set.roundThumb;
  // Later thumbs lie over earlier ones where they meet. A null positions array draws just the
  // rule.
  for (int64_t i = 0; positions && i < count; ++i) {
    const double v = positions[i];
    if (!(v >= 0 && v <= 1)) continue;
    const uint32_t word = thumbColours ? thumbColours[i] : kNoTint;
    const int64_t centre = e.right / d + Int(v * static_cast<double>(track));
    // A thumb colour equal to kNoTint is recognised inside renderBM and leaves the plate's own
    // colours.
    renderBM(thumb, d, &word, set.thumbDim != 0, fade, image, centre - thumb.width / d / 2, centredRow(thumb));
  }
  SendImage(image, callbacks, user, x + s.X(metrics->sliderMargins.left),
            y - s.Y(callbacks->yAxisUp ? e.bottom : e.top));
}
