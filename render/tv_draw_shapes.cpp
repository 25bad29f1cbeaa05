// Drawers of the two-dimensional curve and shape elements.
#include "render/tv_draw_shapes.h"
#include <algorithm>
#include <cmath>
#include "figures/tv_plotblocks.h"

namespace {

bool LogX(const TVScale* s) { return (s->kind & (TV_KIND_LOG_X | TV_KIND_DB_X)) != 0; }
bool LogY(const TVScale* s) {
  return s->altApplied ? (s->kind & (TV_KIND_LOG_ALT | TV_KIND_DB_ALT)) != 0
                       : (s->kind & (TV_KIND_LOG_Y | TV_KIND_DB_Y)) != 0;
}

bool Usable(const TVShapeContext& c) { return c.scale && c.callbacks && !c.scale->is3d; }

void UnpackStyle(const TVElementRef& ref, bool shortForm, const TVShapeContext& c, TVStyle_struct* style) {
  TVGetStyleFromPlotData(ref.p - TV_EL_HEADER_DOUBLES, 0, shortForm, c.defaults, style);
}

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// One drawable-window size past the edge the coordinate passed, for either order of the edges.
double ClampBeyond(double v, double e0, double e1) {
  const double lo = e0 < e1 ? e0 : e1;
  const double hi = e0 < e1 ? e1 : e0;
  const double size = hi - lo;
  if (v < lo) return lo - size;
  if (v > hi) return hi + size;
  return v;
}

}  // namespace

void TVBringIntoRange(double* x, double* y, double limit) {
  const double ax = std::fabs(*x);
  if (ax <= limit) {
    if (std::fabs(*y) > limit) *y = std::copysign(limit, *y);
    return;
  }
  const double k = limit / (ax + std::fabs(*y));
  *x *= k;
  *y *= k;
}

namespace {

// Points of a curve in pixels per chunk: the scratch holds one chunk's x and y, then the pieces handed to
// drawLines. A curve of any length needs only this much scratch.
constexpr int64_t kCurveChunk = 4096;
// Fewest points a piece buffer must hold: the point a continued piece starts from and one more.
constexpr int64_t kMinPiecePoints = 2;

// Whether consecutive points in one pixel column may become that column's first, lowest, highest and last
// point: the stroke then covers the same pixels within one. Markers and stems mark every point, and dashes
// run along the path's length, so those curves keep every point.
bool Reducible(const TVStyle_struct& style) {
  const char ls = style.lineStyle;
  return (style.marker == 0 || style.marker == ' ') && !(style.flags & TV_STYLE_STEMS) && ls != '!' && ls != '-' &&
         ls != ':';
}

// The pieces of one curve as they reach drawLines. A finite run longer than the buffer is drawn in pieces
// that share their end points; a filled run must fit whole, else it is not drawn.
struct CurvePieces {
  const TVPlotCallbacks* cb;
  void* user;
  const TVStyle_struct* style;
  double* x;
  double* y;
  int64_t capacity;
  bool whole;
  bool reduce;
  double pixel;  // device-pixel width in drawing units
  int64_t n = 0;
  bool overflowed = false;
  // The open column: its index, its first, lowest, highest and last point, and when each came.
  bool columnOpen = false;
  double column = 0;
  double fx = 0, fy = 0, lx = 0, ly = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
  int64_t count = 0, minAt = 0, maxAt = 0;

  void Put(double px, double py) {
    if (overflowed) return;
    if (n == capacity) {
      if (whole) {
        overflowed = true;
        return;
      }
      TVDrawLineWithMarker(x, y, n, style, cb, user);
      x[0] = x[n - 1];
      y[0] = y[n - 1];
      n = 1;
    }
    x[n] = px;
    y[n] = py;
    ++n;
  }

  void CloseColumn() {
    if (!columnOpen) return;
    columnOpen = false;
    Put(fx, fy);
    // The extremes between the first and the last point, in the order they came.
    const bool minFirst = minAt <= maxAt;
    const int64_t at[2] = {minFirst ? minAt : maxAt, minFirst ? maxAt : minAt};
    const double ax[2] = {minFirst ? minX : maxX, minFirst ? maxX : minX};
    const double ay[2] = {minFirst ? minY : maxY, minFirst ? maxY : minY};
    for (int k = 0; k < 2; ++k)
      if (at[k] > 0 && at[k] < count - 1 && (k == 0 || at[1] != at[0])) Put(ax[k], ay[k]);
    if (count > 1) Put(lx, ly);
  }

  void Add(double px, double py) {
    if (!reduce) {
      Put(px, py);
      return;
    }
    const double c = std::floor(px / pixel);
    if (columnOpen && c == column) {
      if (py < minY) minX = px, minY = py, minAt = count;
      if (py > maxY) maxX = px, maxY = py, maxAt = count;
      lx = px, ly = py;
      ++count;
      return;
    }
    CloseColumn();
    columnOpen = true;
    column = c;
    fx = lx = minX = maxX = px;
    fy = ly = minY = maxY = py;
    count = 1;
    minAt = maxAt = 0;
  }

  // Ends a finite run: what is left of it is drawn.
  void EndRun() {
    CloseColumn();
    if (n > 0 && !overflowed) TVDrawLineWithMarker(x, y, n, style, cb, user);
    n = 0;
    overflowed = false;
  }
};

// Point i of the curve in pixels, brought into range; false when it is not finite.
bool PixelPoint(const TVCurveView& view, int64_t i, const TVScale* scale, double limit, double* px, double* py) {
  TVApplyScale(scale, view.x + i, view.y + i, nullptr, 1, px, py, nullptr);
  if (!Finite(*px, *py)) return false;
  TVBringIntoRange(px, py, limit);
  return true;
}

}  // namespace

void TVDrawCurveElement(const TVElementRef& ref, const TVShapeContext& c) {
  if (ref.kind != TV_EL_POLYLINE && ref.kind != TV_EL_POLYLINE_PARAM && ref.kind != TV_EL_AREA &&
      ref.kind != TV_EL_POLYLINE3)
    return;
  TVCurveView view;
  if (!Usable(c) || !TVReadCurve(ref, &view)) return;
  const int64_t m = view.m;
  const TVPlotCallbacks* cb = c.callbacks;
  if (!c.scratch || !cb->drawLines || m <= 0) return;
  const int64_t chunk = std::min<int64_t>(kCurveChunk, std::max<int64_t>(1, c.scratchLength / 8));
  const int64_t pieceCapacity = (c.scratchLength - 2 * chunk) / 2;
  if (pieceCapacity < kMinPiecePoints) return;
  TVStyle_struct style;
  UnpackStyle(ref, false, c, &style);

  double wx0, wx1, wy0, wy1;
  TVGetDrawableWindow(c.scale, &wx0, &wx1, &wy0, &wy1);
  const double limit = 100 * (std::fabs(wx1 - wx0) + std::fabs(wy1 - wy0));
  double baseX = 0, baseY = 0;
  const bool stems = style.flags & TV_STYLE_STEMS;
  if (stems) {
    const double bx = LogX(c.scale) ? 1 : 0;
    const double by = LogY(c.scale) ? 1 : 0;
    TVApplyScale(c.scale, &bx, &by, nullptr, 1, &baseX, &baseY, nullptr);
  }
  // A curve of fewer points than two per drawing unit across the window gains nothing from reducing.
  const bool reduce = Reducible(style) && double(m) > 2 * std::fabs(wx1 - wx0);
  double pixel = 1, pixelY = 1;
  if (reduce && cb->drawGetPixelSize) cb->drawGetPixelSize(&pixel, &pixelY, c.user);
  if (!(pixel > 0) || !std::isfinite(pixel)) pixel = 1;

  double* X = c.scratch;
  double* Y = c.scratch + chunk;
  double* piece = c.scratch + 2 * chunk;
  CurvePieces pieces{
      cb,     c.user, &style, piece, piece + pieceCapacity, pieceCapacity, (style.flags & TV_STYLE_FILL) != 0,
      reduce, pixel};
  TVStyle_struct stem = style;
  stem.marker = 0;
  // With stems the curve shows only its markers.
  if (stems) style.lineStyle = 0;
  for (int64_t from = 0; from < m; from += chunk) {
    const int64_t k = std::min(chunk, m - from);
    TVApplyScale(c.scale, view.x + from, view.y + from, nullptr, k, X, Y, nullptr);
    for (int64_t j = 0; j < k; ++j) {
      if (!Finite(X[j], Y[j])) {
        pieces.EndRun();
        continue;
      }
      TVBringIntoRange(&X[j], &Y[j], limit);
      if (stems) {
        const double sx[2] = {c.scale->polar ? baseX : X[j], X[j]};
        const double sy[2] = {baseY, Y[j]};
        cb->drawLines(sx, sy, 2, &stem, c.user);
      }
      pieces.Add(X[j], Y[j]);
    }
  }
  pieces.EndRun();
  if (m < 2) return;
  double x0, y0, x1, y1;
  if ((style.flags & TV_STYLE_ARROW_START) && PixelPoint(view, 0, c.scale, limit, &x0, &y0) &&
      PixelPoint(view, 1, c.scale, limit, &x1, &y1))
    TVDrawArrow(&style, cb, c.user, x0, y0, x1, y1);
  if ((style.flags & TV_STYLE_ARROW_END) && PixelPoint(view, m - 1, c.scale, limit, &x0, &y0) &&
      PixelPoint(view, m - 2, c.scale, limit, &x1, &y1))
    TVDrawArrow(&style, cb, c.user, x0, y0, x1, y1);
}

void TVDrawLineElement(const TVElementRef& ref, const TVShapeContext& c) {
  if (ref.kind != TV_EL_LINE || !Usable(c) || ref.n < TV_SHORT_STYLE_DOUBLES + 3 || !c.callbacks->drawLines)
    return;
  TVStyle_struct style;
  UnpackStyle(ref, true, c, &style);
  style.marker = 0;
  const double a = ref.p[4], b = ref.p[5], cc = ref.p[6];
  double x[4], y[4];
  const bool yComputed = std::fabs(b) > std::fabs(a);
  if (yComputed) {
    TVXRange(c.scale, &x[0], &x[1]);
    y[0] = (cc - a * x[0]) / b;
    y[1] = (cc - a * x[1]) / b;
  } else {
    TVYRange(c.scale, &y[0], &y[1]);
    x[0] = (cc - b * y[0]) / a;
    x[1] = (cc - b * y[1]) / a;
  }
  if (LogX(c.scale) && !(x[0] > 0 && x[1] > 0)) return;
  if (LogY(c.scale) && !(y[0] > 0 && y[1] > 0)) return;
  double X[4], Y[4];
  TVApplyScale(c.scale, x, y, nullptr, 2, X, Y, nullptr);
  int64_t n = 2;
  if (style.flags & TV_STYLE_FILL) {
    double wx0, wx1, wy0, wy1;
    TVGetDrawableWindow(c.scale, &wx0, &wx1, &wy0, &wy1);
    if (yComputed) {
      const double e = b > 0 ? wy1 : wy0;
      X[2] = X[1], Y[2] = e, X[3] = X[0], Y[3] = e;
    } else {
      const double e = a > 0 ? wx0 : wx1;
      X[2] = e, Y[2] = Y[1], X[3] = e, Y[3] = Y[0];
    }
    n = 4;
  }
  c.callbacks->drawLines(X, Y, n, &style, c.user);
}

void TVDrawCirclesElement(const TVElementRef& ref, const TVShapeContext& c) {
  TVCirclesView view;
  if (ref.kind != TV_EL_CIRCLES || !Usable(c) || !c.callbacks->drawEllipse) return;
  if (c.scale->kind & (TV_KIND_LOG_X | TV_KIND_LOG_Y)) return;
  if (!TVReadCircles(ref, &view) || !c.scratch || view.m > c.scratchLength / 4) return;
  TVStyle_struct style;
  UnpackStyle(ref, true, c, &style);
  const int64_t m = view.m;
  double* X = c.scratch;
  double* Y = X + m;
  double* RX = Y + m;
  double* RY = RX + m;
  TVApplyScale(c.scale, view.x, view.y, nullptr, m, X, Y, nullptr);
  TVApplyDiffScale(c.scale, view.r, view.r, nullptr, m, RX, RY);
  for (int64_t i = 0; i < m; ++i)
    c.callbacks->drawEllipse(&style, c.user, X[i], Y[i], std::fabs(RX[i]), std::fabs(RY[i]));
}

void TVBarOutline(const TVScale* scale, const TVBarsView& view, int64_t i, double X[5], double Y[5]) {
  const double w = view.width;
  const double t = view.positions[i] - w / 2;
  const double v = view.values[i];
  const double b = view.bases ? view.bases[i] : 0;
  const double along[5] = {t, t + w, t + w, t, t};
  const double across[5] = {b, b, v, v, b};
  const bool horizontal = (view.flags & 1) != 0;
  TVApplyScale(scale, horizontal ? across : along, horizontal ? along : across, nullptr, 5, X, Y, nullptr);
}

void TVDrawBarsElement(const TVElementRef& ref, const TVShapeContext& c) {
  TVBarsView view;
  if (ref.kind != TV_EL_BARS || !Usable(c) || !TVReadBars(ref, &view) || view.m <= 0) return;
  if (!c.callbacks->drawLines) return;
  TVStyle_struct style;
  UnpackStyle(ref, true, c, &style);
  double wx0, wx1, wy0, wy1;
  TVGetDrawableWindow(c.scale, &wx0, &wx1, &wy0, &wy1);
  for (int64_t i = 0; i < view.m; ++i) {
    double X[5], Y[5];
    TVBarOutline(c.scale, view, i, X, Y);
    // A bar with a missing corner is not drawn.
    if (std::isnan(X[0]) || std::isnan(Y[0]) || std::isnan(X[2]) || std::isnan(Y[2])) continue;
    for (int j = 0; j < 5; ++j) {
      X[j] = ClampBeyond(X[j], wx0, wx1);
      Y[j] = ClampBeyond(Y[j], wy0, wy1);
    }
    TVDrawLineWithMarker(X, Y, 5, &style, c.callbacks, c.user);
  }
}

void TVDrawPolygonListElement(const TVElementRef& ref, const TVShapeContext& c) {
  if (ref.kind != TV_EL_POLYGON_LIST || !Usable(c) || !c.callbacks->drawLines || !c.scratch) return;
  if (ref.n < TV_SHORT_STYLE_DOUBLES) return;
  TVStyle_struct style;
  UnpackStyle(ref, true, c, &style);
  int64_t offset = 0, k;
  const double *x, *y;
  // Every count must fit before anything is drawn: the records end at a negative count or the payload's end.
  while (TVNextPolygon(ref, &offset, &k, &x, &y)) {}
  if (offset < TV_SHORT_STYLE_DOUBLES) offset = TV_SHORT_STYLE_DOUBLES;
  if (offset < ref.n && !(ref.p[offset] < 0)) return;
  offset = 0;
  while (TVNextPolygon(ref, &offset, &k, &x, &y)) {
    if (k > c.scratchLength / 2) return;
    TVApplyScale(c.scale, x, y, nullptr, k, c.scratch, c.scratch + k, nullptr);
    c.callbacks->drawLines(c.scratch, c.scratch + k, k, &style, c.user);
  }
}

bool TVDrawShapeElement(const TVElementRef& ref, const TVShapeContext& c) {
  switch (ref.kind) {
    case TV_EL_POLYLINE: case TV_EL_POLYLINE_PARAM: case TV_EL_AREA: case TV_EL_POLYLINE3:
      TVDrawCurveElement(ref, c);
      return true;
    case TV_EL_LINE: TVDrawLineElement(ref, c); return true;
    case TV_EL_CIRCLES: TVDrawCirclesElement(ref, c); return true;
    case TV_EL_BARS: TVDrawBarsElement(ref, c); return true;
    case TV_EL_POLYGON_LIST: TVDrawPolygonListElement(ref, c); return true;
    default: return false;
  }
}
