/*
 * Turns the renderer's drawing calls into QPainter operations. One TVQtDrawState, reached through
 * the user pointer, carries the painter, view height, fonts and pixel size from call to call.
 * TVQtInitDrawState resets that state, so it belongs before TVQtBeginPaint, which lends it a
 * painter until TVQtEndPaint. Drawing callbacks do nothing without a painter, whereas setting
 * fonts and measuring text also work between paints. Coordinates arrive with y upwards and are
 * flipped on their way to the painter. Measuring and drawing text share one decoder and one font
 * conversion, so on the same device the reported sizes fit the drawn text.
 */
#include "shell/qt_paint.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <cmath>
#include <cstring>

namespace {

// The family that math labels ask for, set in a serif face where it is missing.
constexpr const char* kMathFamily = "Times";
constexpr double kDefaultFontSize = 12.0;
constexpr double kThinWidth = 0.5;
// Centred on the polygon's edge, so the seam stroke reaches half a unit beyond it on each side.
constexpr double kSeamWidth = 1.0;
constexpr double kSelectionWidth = 0.1;
// Device bytes at most in one pixmap.
constexpr int64_t kMaxPixmapBytes = int64_t{1} << 28;

// There is no null check: the user pointer must be the address of a live TVQtDrawState.
TVQtDrawState& State(void* user) { return *static_cast<TVQtDrawState*>(user); }

// A line is stroked when its line-style character is above the blank.
bool HasLine(const TVStyle_struct& style) { return static_cast<uint8_t>(style.lineStyle) > ' '; }

double FlipY(const TVQtDrawState& state, double y) { return state.viewHeight - y; }

// Font metrics depend on the device's resolution, so the painter's own device comes first. Without
// one, a 1 x 1 image is made once and kept in the state; the returned pointer is valid only as
// long as the state or the painter's device.
QPaintDevice* MeasureDevice(TVQtDrawState& state) {
  if (state.painter && state.painter->device()) return state.painter->device();
  if (state.measureDevice.isNull()) state.measureDevice = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
  return &state.measureDevice;
}

// The font as the device must be given it so that its size counts in drawing units.
QFont DeviceFont(TVQtDrawState& state, QFont font) {
  const int dpi = MeasureDevice(state)->logicalDpiY();
  // A point is 1/72 inch, so the device scales sizes by dpi / 72 and this cancels it. At 96 dpi a
  // size of 12 becomes 9 points, which the device renders as 12 units.
  if (dpi > 0) font.setPointSizeF(font.pointSizeF() * 72.0 / dpi);
  font.setUnderline(state.underline);
  return font;
}

// UTF-8 as text; anything that is not valid UTF-8 reads "(illegal char)".
QString DecodeText(const char* text, int64_t length) {
  if (!text || length <= 0) return QString();
  // Stateless makes a sequence cut off at the end of the text an error too, instead of holding it
  // back for a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder.decode(QByteArrayView(text, static_cast<qsizetype>(length)));
  if (decoder.hasError()) return QStringLiteral("(illegal char)");
  return decoded;
}

// Width, line-box height (ascent + descent, no leading), descent (<= 0) and x-height of a text.
struct TextMetrics {
  double width, height, descent, xHeight;
};
TextMetrics Measure(TVQtDrawState& state, const QString& text) {
  QFontMetricsF metrics(DeviceFont(state, state.font), MeasureDevice(state));
  // Qt gives the descent as a positive distance; it is negated here because y grows upwards. An
  // ascent of 9 and a descent of 3 give height 12 and descent -3.
  return {metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent(), -metrics.descent(),
          metrics.xHeight()};
}

// The pen of a style's line: its colour and width, the dash of its line style; joins and caps from its bits.
QPen LinePen(const TVQtDrawState& state, const TVStyle_struct& style) {
  // A style's own width is in millionths of a unit (1500000 is 1.5) and wins over the thick flag.
  // Otherwise the state's default counts, doubled by the flag, so a thick style with thick lines
  // on is 4 wide.
  double width = style.lineWidth > 0 ? static_cast<double>(style.lineWidth) * 1e-6
                                     : state.lineWidth * ((style.flags & TV_STYLE_THICK) ? 2 : 1);
  QList<qreal> dashes;
  switch (style.lineStyle) {
    case '!': dashes = {5, 2, 1, 2}; break;
    case '-': dashes = {5, 3}; break;
    case ':': dashes = {1, 2}; break;
    // Replaces whatever width was worked out above, the style's own included.
    case 'n': width = kThinWidth; break;
    default: break;
  }
  QPen pen(TVQtColor(style.lineColor), width);
  pen.setJoinStyle((style.joinCap & kTVJoinMitre) ? Qt::MiterJoin : Qt::RoundJoin);
  pen.setCapStyle((style.joinCap & kTVCapButt) ? Qt::FlatCap : Qt::RoundCap);
  if (!dashes.isEmpty()) {
    // The painter counts dashes in pen widths, the styles in drawing units.
    for (qreal& d : dashes) d /= width;
    // Must follow the final width: at width 2 the dash {5, 3} is passed as {2.5, 1.5}, which the
    // painter multiplies back to 5 and 3 units.
    pen.setDashPattern(dashes);
  }
  return pen;
}

void Begin(void* user, double x0, double x1, double y0, double y1) {
  TVQtDrawState& state = State(user);
  if (!state.painter) return;
  state.painter->save();
  ++state.openSections;
  // The larger y is the upper edge on screen. With a view height of 100, y from 20 to 60 gives a
  // top of 40 and a height of 40. Intersecting keeps a nested section inside the clip of the one
  // around it.
  const QRectF clip(std::min(x0, x1), FlipY(state, std::max(y0, y1)), std::abs(x1 - x0), std::abs(y1 - y0));
  state.painter->setClipRect(clip, Qt::IntersectClip);
}

void End(void* user) {
  TVQtDrawState& state = State(user);
  // An unmatched end is ignored, so it can't pop a painter state saved by somebody else.
  if (!state.painter || state.openSections == 0) return;
  state.painter->restore();
  --state.openSections;
}

void Lines(const double* x, const double* y, int64_t n, const TVStyle_struct* style, void* user) {
  TVQtDrawState& state = State(user);
  if (!state.painter || !style || !x || !y || n < 2) return;
  const bool stroke = HasLine(*style);
  const bool fill = style->flags & TV_STYLE_FILL;
  if (!stroke && !fill) return;
  QPainterPath path;
  path.moveTo(x[0], FlipY(state, y[0]));
  // Stops before the last point, which decides below whether the line is closed. An exact return
  // to the first point closes the path, giving a join there instead of two line caps.
  for (int64_t i = 1; i < n - 1; ++i) path.lineTo(x[i], FlipY(state, y[i]));
  if (x[n - 1] == x[0] && y[n - 1] == y[0]) {
    path.closeSubpath();
  } else {
    path.lineTo(x[n - 1], FlipY(state, y[n - 1]));
  }
  QPainter& painter = *state.painter;
  if (fill) {
    // The fill, then a thin stroke in the fill colour over the seams between neighbouring polygons.
    const QColor colour = TVQtColor(style->fillColor);
    painter.fillPath(path, colour);
    // This changes the path itself, so a line style stroked afterwards also runs along the closing
    // edge.
    path.closeSubpath();
    QPen seam(colour, kSeamWidth);
    seam.setJoinStyle((style->joinCap & kTVJoinMitre) ? Qt::MiterJoin : Qt::RoundJoin);
    seam.setCapStyle((style->joinCap & kTVCapButt) ? Qt::FlatCap : Qt::RoundCap);
    painter.strokePath(path, seam);
  }
  if (stroke) painter.strokePath(path, LinePen(state, *style));
}

void Ellipse(const TVStyle_struct* style, void* user, double cx, double cy, double rx, double ry) {
  TVQtDrawState& state = State(user);
  if (!state.painter || !style) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  QPainterPath path;
  // The absolute radii keep the rectangle's sides non-negative. Its top is the flipped centre less
  // ry, since the painter's y grows downwards.
  path.addEllipse(QRectF(cx - rx, FlipY(state, cy) - ry, 2 * rx, 2 * ry));
  if (style->flags & TV_STYLE_FILL) state.painter->fillPath(path, TVQtColor(style->fillColor));
  if (HasLine(*style)) state.painter->strokePath(path, LinePen(state, *style));
}

void Text(const char* text, int64_t length, int32_t align, const uint32_t* colour, void* user, double x,
          double y) {
  TVQtDrawState& state = State(user);
  if (!state.painter) return;
  const QString s = DecodeText(text, length);
  const TextMetrics m = Measure(state, s);
  // Centred unless an alignment bit says otherwise; left is tested before right, and top before
  // bottom.
  double left = x - m.width / 2;
  if (align & kTVAlignLeft) {
    left = x;
  } else if (align & kTVAlignRight) {
    left = x - m.width;
  }
  // Still in upward coordinates: the lower edge of the line box. For y = 50, height 12 and descent
  // -3, centring gives bottom 44 and baseline 47, which a view height of 200 turns into 153.
  double bottom = y - m.height / 2;
  if (align & kTVAlignTop) {
    bottom = y - m.height;
  } else if (align & kTVAlignBottom) {
    bottom = y;
  }
  // The call's colour comes first, then the one kept by SetFont, then black.
  QColor pen(Qt::black);
  if (colour) {
    pen = TVQtColor(*colour);
  } else if (state.fontColor) {
    pen = *state.fontColor;
  }
  QPainter& painter = *state.painter;
  // Keeps the font and pen from leaking into later drawing. It is balanced within this call, so
  // openSections doesn't count it.
  painter.save();
  painter.setFont(DeviceFont(state, state.font));
  painter.setPen(pen);
  // The line box's lower edge is the descent below the baseline.
  painter.drawText(QPointF(left, FlipY(state, bottom - m.descent)), s);
  painter.restore();
}

void MeasureText(const char* text, int64_t length, double* width, double* height, double* descent,
                 double* halfXHeight, void* user) {
  TVQtDrawState& state = State(user);
  // Invalid UTF-8 is measured as its replacement text, the same string that Text draws.
  const TextMetrics m = Measure(state, DecodeText(text, length));
  if (width) *width = m.width;
  if (height) *height = m.height;
  if (descent) *descent = m.descent;
  if (halfXHeight) *halfXHeight = m.xHeight / 2;
}

QString ResolveFamily(const TVQtDrawState& state, const char* name) {
  if (!name || !*name) return state.defaultFont.family();
  const QString family = QString::fromUtf8(name);
  // An installed family is used as named. A missing one falls back to the default family, except
  // for an exact, case-sensitive match of the math family, where QFontInfo reports the serif face
  // the system really picks.
  if (QFontDatabase::hasFamily(family)) return family;
  if (std::strcmp(name, kMathFamily) == 0) {
    QFont serif;
    serif.setStyleHint(QFont::Serif);
    serif.setFamilies({QStringLiteral("serif")});
    return QFontInfo(serif).family();
  }
  return state.defaultFont.family();
}

void SetFont(const char* name, int32_t styleBits, const uint32_t* colour, void* user, double size) {
  TVQtDrawState& state = State(user);
  // No name, size 0 and no style bit in the low byte besides the default-colour flag mean a reset.
  // It returns the default font whole, with its own size and weight, which the path below would
  // rebuild from the family alone.
  if (!name && size == 0 && (styleBits & 0xFF & ~TV_FONT_DEFAULT_COLOR) == 0) {
    state.font = state.defaultFont;
    state.fontColor = colour ? std::optional<QColor>(TVQtColor(*colour)) : std::nullopt;
    state.underline = false;
    return;
  }
  QFont font(ResolveFamily(state, name));
  // Zero, negative, NaN and infinite sizes take the default font's size.
  font.setPointSizeF(size > 0 && std::isfinite(size) ? size : state.defaultFont.pointSizeF());
  font.setBold(styleBits & TV_FONT_BOLD);
  font.setItalic(styleBits & TV_FONT_ITALIC);
  state.font = font;
  state.fontColor = colour ? TVQtColor(*colour) : QColor(Qt::black);
  state.underline = styleBits & TV_FONT_UNDERLINE;
}

void SelectionRect(void* user, double x0, double y0, double x1, double y1) {
  TVQtDrawState& state = State(user);
  if (!state.painter || state.printing) return;
  x0 = std::round(x0);
  x1 = std::round(x1);
  // Rounded after the flip, so the edges land on whole painter units even when the view height is
  // fractional.
  y0 = std::round(FlipY(state, y0));
  y1 = std::round(FlipY(state, y1));
  QPainterPath path;
  path.addRect(QRectF(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)));
  state.painter->strokePath(path, QPen(Qt::black, kSelectionWidth));
}

void Pixmap(int64_t width, int64_t height, int64_t sx, int64_t sy, const uint8_t* plane1, const uint8_t* plane2,
            const uint8_t* plane3, void* user, double x, double y) {
  TVQtDrawState& state = State(user);
  if (!state.painter || !plane1 || width <= 0 || height <= 0 || sx <= 0 || sy <= 0) return;
  // Dividing avoids overflow in width * height. Passing also bounds each side by 2^28, so the
  // casts to int below keep their values.
  if (width > kMaxPixmapBytes / height) return;
  const bool rgb = plane2 != nullptr;
  if (rgb && !plane3) return;
  QImage image(static_cast<int>(width), static_cast<int>(height),
               rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  if (image.isNull()) return;
  for (int64_t r = 0; r < height; ++r) {
    // QImage pads rows to a multiple of 4 bytes while the planes are packed, so each row is
    // addressed by itself: a grey row of width 5 takes 8 bytes in the image.
    uchar* row = image.scanLine(static_cast<int>(r));
    const int64_t at = r * width;
    if (!rgb) {
      std::memcpy(row, plane1 + at, static_cast<size_t>(width));
      continue;
    }
    for (int64_t c = 0; c < width; ++c) {
      row[3 * c] = plane1[at + c];
      row[3 * c + 1] = plane2[at + c];
      row[3 * c + 2] = plane3[at + c];
    }
  }
  const double unit = state.pixelSize;
  // sx and sy are device pixels per sample. 100 samples at sx 2 and a pixel size of 0.5 cover 100
  // units.
  const double w = static_cast<double>(width) * static_cast<double>(sx) * unit;
  const double h = static_cast<double>(height) * static_cast<double>(sy) * unit;
  // (x, y) is the lower left corner on screen, and the planes' first row is at the top.
  state.painter->drawImage(QRectF(x, FlipY(state, y) - h, w, h), image);
}

void GetPixelSize(double* sx, double* sy, void* user) {
  const double size = State(user).pixelSize;
  if (sx) *sx = size;
  if (sy) *sy = size;
}

}  // namespace

QColor TVQtColor(uint32_t word) {
  // Red is the lowest byte and alpha the highest: 0x800000FF is red at alpha 128.
  return QColor(static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                static_cast<int>((word >> 16) & 0xFF), static_cast<int>(word >> 24));
}

QFont TVQtDefaultFont() {
  QFont font = QGuiApplication::font();
  font.setPointSizeF(kDefaultFontSize);
  return font;
}

void TVQtInitDrawState(TVQtDrawState& state) {
  // Drops the painter and the count of open sections as well, so it must not run between
  // TVQtBeginPaint and TVQtEndPaint.
  state = TVQtDrawState{};
  state.defaultFont = TVQtDefaultFont();
  state.font = state.defaultFont;
}

void TVQtSetThickLines(TVQtDrawState& state, bool on) {
  state.thickLines = on;
  // Reaches only styles without a width of their own; see LinePen.
  state.lineWidth = on ? 2.0 : 1.0;
}

// The font must be sized in points, because pointSizeF() is -1 for one sized in pixels. The
// current colour and underline stay as they are.
void TVQtSetDefaultFont(TVQtDrawState& state, const QFont& font) {
  state.defaultFont = font;
  state.font = font;
}

void TVQtBeginPaint(TVQtDrawState& state, QPainter* painter, double viewHeight) {
  state.painter = painter;
  state.viewHeight = viewHeight;
  state.openSections = 0;
  TVQtSetPixelRatio(state, painter && painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
  if (painter) painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
}

void TVQtEndPaint(TVQtDrawState& state) {
  // Restores the painter to its state before the first open section, and has to come before the
  // pointer is cleared. The painter itself is not ended.
  while (state.painter && state.openSections > 0) {
    state.painter->restore();
    --state.openSections;
  }
  state.painter = nullptr;
}

void TVQtSetPixelRatio(TVQtDrawState& state, double devicePixelRatio) {
  // Written as a negated comparison so that NaN is caught too. A ratio of 2 gives a pixel size of
  // 0.5.
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1.0;
  state.pixelSize = 1.0 / devicePixelRatio;
}

void TVQtSetDrawCallbacks(TVPlotCallbacks* record, double gridX, double gridY) {
  *record = TVPlotCallbacks{Begin, End,          Lines, Ellipse, nullptr, Text,  MeasureText, SetFont,
                            SelectionRect, Pixmap, GetPixelSize, 1.0, 1.0,     gridX, gridY, 20.0,
                            1,     0};
}
