// The null callback record and the primitives drawn directly on the callbacks: background, markers, arrows.
#include <cmath>
#include <initializer_list>
#include "render/tv_plot_callbacks.h"

// Draws plot primitives straight through a host's callback record, and wraps such a record so that
// coordinates that are not finite do not reach the host's drawing functions. The drawers check for
// the callbacks they need, then derive marker and head styles from a copy of the caller's style.
// TVGuardPlotCallbacks fills a TVFinitePlot whose callbacks are the Guard functions; these work
// only when that same TVFinitePlot is passed as user, since they find the host's record and user
// pointer in it. The null record stands in for a missing host: its function pointers are null, so
// the drawers return without drawing.
const TVPlotCallbacks nullPlotCB = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    1.0,     1.0,     8.0,     8.0,     20.0,    0,       0,
};

namespace {

constexpr double kDefaultMarkerSize = 8.0;
constexpr double kDefaultArrowSize = 6.0;

// Marker outlines as multiples of the marker size s around the point, for y growing downwards (so that '^'
// points up on such a screen); each line is one drawLines call.
struct MarkerLine {
  // Points used in fx and fy, at most 5, which is also the size of the px and py buffers in
  // TVDrawLineWithMarker; a closed outline repeats its first point, so a square needs all 5.
  int n;
  double fx[5];
  double fy[5];
};
struct MarkerShape {
  char marker;
  int nLines;
  MarkerLine lines[3];
};
constexpr double h = 0.5;
constexpr double t = 1.0 / 3.0;
constexpr MarkerShape kMarkerShapes[] = {
    {'+', 2, {{2, {-h, h}, {0, 0}}, {2, {0, 0}, {-h, h}}}},
    {'x', 2, {{2, {-h, h}, {-h, h}}, {2, {-h, h}, {h, -h}}}},
    {'*', 3, {{2, {-t, t}, {h, -h}}, {2, {t, -t}, {h, -h}}, {2, {-h, h}, {0, 0}}}},
    {'[', 1, {{5, {-h, -h, h, h, -h}, {-h, h, h, -h, -h}}}},
    {'d', 1, {{5, {h, 0, -h, 0, h}, {0, h, 0, -h, 0}}}},
    {'^', 1, {{4, {0, -h, h, 0}, {-h, t, t, -h}}}},
    {'v', 1, {{4, {0, -h, h, 0}, {h, -t, -t, h}}}},
    {'<', 1, {{4, {-h, t, t, -h}, {0, -h, h, 0}}}},
    {'>', 1, {{4, {h, -t, -t, h}, {0, -h, h, 0}}}},
};

const MarkerShape* FindMarkerShape(char marker) {
  for (const MarkerShape& shape : kMarkerShapes) {
    if (shape.marker == marker) return &shape;
  }
  return nullptr;
}

// Style sizes are integers in millionths: 2500000 gives 2.5, while zero or a negative value
// selects the default.
double SizeOrDefault(int64_t millionths, double byDefault) {
  return millionths > 0 ? static_cast<double>(millionths) * 1e-6 : byDefault;
}

}  // namespace

// The rectangle is a closed path of five points in the given style. Begin and end are optional for
// the host, but without drawLines neither is called.
void TVDrawBackground(const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user, double x0,
                      double x1, double y0, double y1) {
  if (!callbacks || !callbacks->drawLines || !style) return;
  if (callbacks->drawBegin) callbacks->drawBegin(user, x0, x1, y0, y1);
  const double x[5] = {x0, x1, x1, x0, x0};
  const double y[5] = {y0, y0, y1, y1, y0};
  callbacks->drawLines(x, y, 5, style, user);
  if (callbacks->drawEnd) callbacks->drawEnd(user);
}

void TVDrawLineWithMarker(const double* x, const double* y, int64_t count, const TVStyle_struct* style,
                          const TVPlotCallbacks* callbacks, void* user) {
  if (!callbacks || !callbacks->drawLines || !style) return;
  // Null coordinates are accepted only with no points to read.
  if (count > 0 && (!x || !y)) return;
  // The line goes out before its markers, so that they lie over it.
  callbacks->drawLines(x, y, count, style, user);
  if (callbacks->drawLinesHandleMarkers) return;

  char marker = static_cast<char>(style->marker);
  double s = SizeOrDefault(style->markerSize, kDefaultMarkerSize);
  TVStyle_struct markerStyle = *style;
  // Marker outlines keep this one line style whatever the curve's own is, so a curve's dash
  // pattern does not carry over to them.
  markerStyle.lineStyle = '_';
  markerStyle.lineColor = style->markerColor;
  markerStyle.fillColor = style->markerFillColor;
  markerStyle.flags |= TV_STYLE_FILL;
  markerStyle.joinCap |= kTVJoinMitre | kTVCapButt;
  // A dot is a circle a fifth of the size, filled in its outline colour: size 8 becomes 1.6,
  // radius 0.8. This must precede the ellipse test below, so that a dot too falls back to a small
  // diamond.
  if (marker == '.') {
    marker = 'o';
    s /= 5;
    markerStyle.fillColor = style->markerColor;
  }
  if (marker == 'o' && !callbacks->drawEllipse) marker = 'd';
  // The table assumes y growing downwards; with y upwards the two vertical triangles trade places
  // to keep pointing the right way.
  if (callbacks->yAxisUp && (marker == '^' || marker == 'v')) marker = marker == '^' ? 'v' : '^';

  const MarkerShape* shape = FindMarkerShape(marker);
  // From here on a null shape means a circle, and drawEllipse is known to exist; marker 0 and
  // unknown characters end here.
  if (!shape && marker != 'o') return;
  for (int64_t i = 0; i < count; ++i) {
    // A marker at a missing point has no place.
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    if (!shape) {
      callbacks->drawEllipse(&markerStyle, user, x[i], y[i], s / 2, s / 2);
      continue;
    }
    for (int k = 0; k < shape->nLines; ++k) {
      const MarkerLine& line = shape->lines[k];
      double px[5];
      double py[5];
      for (int j = 0; j < line.n; ++j) {
        px[j] = x[i] + line.fx[j] * s;
        py[j] = y[i] + line.fy[j] * s;
      }
      callbacks->drawLines(px, py, line.n, &markerStyle, user);
    }
  }
}

// Draws only the head, not the shaft. The corners lie 2s behind the tip and s to either side,
// because k scales the shaft vector to length s. With size 6 and a shaft from (0, 0) to (100, 0),
// k is 0.06 and the corners are (88, 6) and (88, -6).
void TVDrawArrow(const TVStyle_struct* style, const TVPlotCallbacks* callbacks, void* user, double xTip,
                 double yTip, double xFrom, double yFrom) {
  if (!callbacks || !callbacks->drawLines || !style) return;
  const double s = SizeOrDefault(style->markerSize, kDefaultArrowSize);
  const double dx = xTip - xFrom;
  const double dy = yTip - yFrom;
  const double length = std::hypot(dx, dy);
  // A shaft without a direction has no head.
  if (!(length > 0) || !std::isfinite(length)) return;
  const double k = s / length;
  const double xLeft = xTip + k * (-2 * dx - dy);
  const double yLeft = yTip + k * (dx - 2 * dy);
  const double xRight = xTip + k * (-2 * dx + dy);
  const double yRight = yTip + k * (-dx - 2 * dy);

  TVStyle_struct head = *style;
  head.lineStyle = '_';
  // Cleared so that a host drawing markers within drawLines puts none on the head's corners.
  head.marker = 0;
  head.lineColor = style->markerColor;
  head.joinCap |= kTVJoinMitre | kTVCapButt;
  if (style->flags & TV_STYLE_OPEN_ARROWS) {
    // An open head is a bare V: a fill would close it.
    head.flags &= static_cast<uint8_t>(~TV_STYLE_FILL);
    const double x[3] = {xLeft, xTip, xRight};
    const double y[3] = {yLeft, yTip, yRight};
    callbacks->drawLines(x, y, 3, &head, user);
    return;
  }
  head.fillColor = style->markerFillColor;
  head.flags |= TV_STYLE_FILL;
  const double x[4] = {xLeft, xTip, xRight, xLeft};
  const double y[4] = {yLeft, yTip, yRight, yLeft};
  callbacks->drawLines(x, y, 4, &head, user);
}

namespace {

const TVFinitePlot& Guard(void* user) { return *static_cast<const TVFinitePlot*>(user); }

bool Finite(std::initializer_list<double> values) {
  for (const double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

void GuardBegin(void* user, double x0, double x1, double y0, double y1) {
  const TVFinitePlot& g = Guard(user);
  // Bad bounds are replaced by zeros instead of dropping the call, so that the host still gets a
  // begin for the end that follows.
  if (Finite({x0, x1, y0, y1})) return g.host->drawBegin(g.hostUser, x0, x1, y0, y1);
  g.host->drawBegin(g.hostUser, 0, 0, 0, 0);
}

void GuardEnd(void* user) { Guard(user).host->drawEnd(Guard(user).hostUser); }

// Splits the polyline at points that are not finite and passes each finite run of two or more on
// as its own call. With 5 points and point 2 bad, the host gets points 0 to 1 and 3 to 4. A lone
// point between gaps is dropped, but an input that is finite throughout goes through unchanged,
// even with one point or none.
void GuardLines(const double* x, const double* y, int64_t n, const TVStyle_struct* style, void* user) {
  const TVFinitePlot& g = Guard(user);
  int64_t from = 0;
  // The extra step at i == n closes the last run; the i < n test keeps it from reading past the
  // arrays.
  for (int64_t i = 0; i <= n; ++i) {
    if (i < n && Finite({x[i], y[i]})) continue;
    if (i - from >= 2 || (from == 0 && i == n)) g.host->drawLines(x + from, y + from, i - from, style, g.hostUser);
    from = i + 1;
  }
}

void GuardEllipse(const TVStyle_struct* style, void* user, double cx, double cy, double rx, double ry) {
  const TVFinitePlot& g = Guard(user);
  if (Finite({cx, cy, rx, ry})) g.host->drawEllipse(style, g.hostUser, cx, cy, rx, ry);
}

void GuardSetDrawAttr(void* user) { Guard(user).host->drawSetDrawAttr(Guard(user).hostUser); }

void GuardText(const char* text, int64_t length, int32_t align, const uint32_t* colour, void* user, double x,
               double y) {
  const TVFinitePlot& g = Guard(user);
  if (Finite({x, y})) g.host->drawText(text, length, align, colour, g.hostUser, x, y);
}

void GuardMeasureText(const char* text, int64_t length, double* width, double* height, double* descent,
                      double* halfXHeight, void* user) {
  Guard(user).host->drawMeasureText(text, length, width, height, descent, halfXHeight, Guard(user).hostUser);
}

void GuardSetFont(const char* name, int32_t styleBits, const uint32_t* colour, void* user, double size) {
  const TVFinitePlot& g = Guard(user);
  // A bad size becomes 0 so that the name, style bits and colour still reach the host.
  g.host->drawSetFont(name, styleBits, colour, g.hostUser, std::isfinite(size) ? size : 0);
}

void GuardSelectionRect(void* user, double x0, double y0, double x1, double y1) {
  const TVFinitePlot& g = Guard(user);
  if (Finite({x0, y0, x1, y1})) g.host->drawSelectionRect(g.hostUser, x0, y0, x1, y1);
}

void GuardPixmap(int64_t width, int64_t height, int64_t sx, int64_t sy, const uint8_t* plane1, const uint8_t* plane2,
                 const uint8_t* plane3, void* user, double x, double y) {
  const TVFinitePlot& g = Guard(user);
  if (Finite({x, y})) g.host->drawPixmap(width, height, sx, sy, plane1, plane2, plane3, g.hostUser, x, y);
}

void GuardGetPixelSize(double* sx, double* sy, void* user) {
  Guard(user).host->drawGetPixelSize(sx, sy, Guard(user).hostUser);
}

}  // namespace

void TVGuardPlotCallbacks(const TVPlotCallbacks* host, void* hostUser, TVFinitePlot* guard) {
  // The host record is kept by pointer and read at each guarded call, so it must outlive the
  // guard, and its functions must not be cleared meanwhile.
  guard->host = host ? host : &nullPlotCB;
  guard->hostUser = hostUser;
  const TVPlotCallbacks& h = *guard->host;
  TVPlotCallbacks& c = guard->callbacks;
  // Copies the plain settings too, such as yAxisUp and drawLinesHandleMarkers, which drawers read
  // from the guarded record.
  c = h;
  // A function the host lacks stays null here as well: drawers test for null to choose a fallback,
  // such as a diamond without drawEllipse, and a wrapper would call through a null pointer.
  c.drawBegin = h.drawBegin ? GuardBegin : nullptr;
  c.drawEnd = h.drawEnd ? GuardEnd : nullptr;
  c.drawLines = h.drawLines ? GuardLines : nullptr;
  c.drawEllipse = h.drawEllipse ? GuardEllipse : nullptr;
  c.drawSetDrawAttr = h.drawSetDrawAttr ? GuardSetDrawAttr : nullptr;
  c.drawText = h.drawText ? GuardText : nullptr;
  c.drawMeasureText = h.drawMeasureText ? GuardMeasureText : nullptr;
  c.drawSetFont = h.drawSetFont ? GuardSetFont : nullptr;
  c.drawSelectionRect = h.drawSelectionRect ? GuardSelectionRect : nullptr;
  c.drawPixmap = h.drawPixmap ? GuardPixmap : nullptr;
  c.drawGetPixelSize = h.drawGetPixelSize ? GuardGetPixelSize : nullptr;
}
