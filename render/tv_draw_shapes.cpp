// Drawers of the two-dimensional curve and shape elements.
#include "render/tv_draw_shapes.h"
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

void TVDrawCurveElement(const TVElementRef& ref, const TVShapeContext& c) {
  if (ref.kind != TV_EL_POLYLINE && ref.kind != TV_EL_POLYLINE_PARAM && ref.kind != TV_EL_AREA &&
      ref.kind != TV_EL_POLYLINE3)
    return;
  TVCurveView view;
  if (!Usable(c) || !TVReadCurve(ref, &view)) return;
  const int64_t m = view.m;
  if (!c.scratch || m > c.scratchLength / 3) return;
  TVStyle_struct style;
  UnpackStyle(ref, false, c, &style);
  double* X = c.scratch;
  double* Y = c.scratch + m;
  TVApplyScale(c.scale, view.x, view.y, nullptr, m, X, Y, nullptr);
  const TVPlotCallbacks* cb = c.callbacks;
  if (!cb->drawLines || m <= 0) return;

  double wx0, wx1, wy0, wy1;
  TVGetDrawableWindow(c.scale, &wx0, &wx1, &wy0, &wy1);
  const double limit = 100 * (std::fabs(wx1 - wx0) + std::fabs(wy1 - wy0));
  double baseX = 0, baseY = 0;
  if (style.flags & TV_STYLE_STEMS) {
    const double bx = LogX(c.scale) ? 1 : 0;
    const double by = LogY(c.scale) ? 1 : 0;
    TVApplyScale(c.scale, &bx, &by, nullptr, 1, &baseX, &baseY, nullptr);
  }
  int64_t i = 0;
  while (i < m) {
    if (!Finite(X[i], Y[i])) {
      ++i;
      continue;
    }
    int64_t k = 0;
    while (i + k < m && Finite(X[i + k], Y[i + k])) {
      TVBringIntoRange(&X[i + k], &Y[i + k], limit);
      ++k;
    }
    if (style.flags & TV_STYLE_STEMS) {
      TVStyle_struct stem = style;
      stem.marker = 0;
      for (int64_t j = i; j < i + k; ++j) {
        const double sx[2] = {c.scale->polar ? baseX : X[j], X[j]};
        const double sy[2] = {baseY, Y[j]};
        cb->drawLines(sx, sy, 2, &stem, c.user);
      }
      // The run shows only its markers, and so do the following ones.
      style.lineStyle = 0;
    }
    TVDrawLineWithMarker(X + i, Y + i, k, &style, cb, c.user);
    i += k;
  }
  if (m < 2) return;
  if ((style.flags & TV_STYLE_ARROW_START) && Finite(X[0], Y[0]) && Finite(X[1], Y[1]))
    TVDrawArrow(&style, cb, c.user, X[0], Y[0], X[1], Y[1]);
  if ((style.flags & TV_STYLE_ARROW_END) && Finite(X[m - 1], Y[m - 1]) && Finite(X[m - 2], Y[m - 2]))
    TVDrawArrow(&style, cb, c.user, X[m - 1], Y[m - 1], X[m - 2], Y[m - 2]);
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
