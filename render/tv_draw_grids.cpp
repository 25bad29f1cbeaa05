// Reference grids and lines of control-design plots.
#include "render/tv_draw_grids.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "figures/tv_plotblocks.h"
#include "render/tv_draw_shapes.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kCurvePoints = 16;
constexpr int kArcPoints = 33;      // a circle too large for the host, near the window
constexpr int64_t kMaxCurves = 1000;  // bound of a grid's damping and frequency counts
constexpr int kMaxSpiralSteps = 1000;  // a spiral turns 0.05 radians a step and ends within 63

// Grid levels of the display options.
constexpr int64_t kGridLevelGrid = 0x20000;
constexpr int64_t kGridLevelFull = 0x40000;

// Closed-loop magnitudes (dB) of the Nyquist-plane circles, those inside the 0-dB line first.
constexpr double kHallBelowDb[5] = {-20, -10, -6, -4, -2};
constexpr double kHallAboveDb[5] = {2, 4, 6, 10, 20};
// Closed-loop phases (degrees) of the phase circle pairs.
constexpr double kHallPhaseDeg[6] = {75, 60, 45, 30, 20, 10};
// Closed-loop magnitudes of the Nichols chart's contours.
constexpr double kNicholsMagnitudes[7] = {4, 2, 1.4142135623731, 1, 0.70710678118655, 0.5, 0.25};

// What every drawing step needs: the scale, the style, the host and how far a pixel point may lie.
struct Pen {
  const TVScale* s;
  const TVStyle_struct* style;
  const TVPlotCallbacks* cb;
  void* user;
  double limit;
};

Pen MakePen(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user) {
  double wx0, wx1, wy0, wy1;
  TVGetDrawableWindow(s, &wx0, &wx1, &wy0, &wy1);
  return Pen{s, style, cb, user, 100 * (std::fabs(wx1 - wx0) + std::fabs(wy1 - wy0))};
}

bool Ready(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb) {
  return s && style && cb && !s->is3d;
}

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Pixel points (changed in place): each run of finite points is brought within range and drawn.
void DrawPixels(const Pen& p, double* X, double* Y, int n) {
  int i = 0;
  while (i < n) {
    if (!Finite(X[i], Y[i])) {
      ++i;
      continue;
    }
    int k = 0;
    while (i + k < n && Finite(X[i + k], Y[i + k])) {
      TVBringIntoRange(&X[i + k], &Y[i + k], p.limit);
      ++k;
    }
    if (k >= 2) p.cb->drawLines(X + i, Y + i, k, p.style, p.user);
    i += k;
  }
}

// Data points (at most kArcPoints), and with mirror their image across the real axis after them.
void DrawData(const Pen& p, const double* x, const double* y, int n, bool mirror) {
  double X[kArcPoints], Y[kArcPoints];
  TVApplyScale(p.s, x, y, nullptr, n, X, Y, nullptr);
  DrawPixels(p, X, Y, n);
  if (!mirror) return;
  double flipped[kArcPoints];
  for (int i = 0; i < n; ++i) flipped[i] = -y[i];
  TVApplyScale(p.s, x, flipped, nullptr, n, X, Y, nullptr);
  DrawPixels(p, X, Y, n);
}

double PixelX(const TVScale* s, double x) {
  double X = NAN;
  TVApplyScale(s, &x, nullptr, nullptr, 1, &X, nullptr, nullptr);
  return X;
}

double PixelY(const TVScale* s, double y) {
  double Y = NAN;
  TVApplyScale(s, nullptr, &y, nullptr, 1, nullptr, &Y, nullptr);
  return Y;
}

// The line x = const across the drawable window's height.
void VerticalLine(const Pen& p, double x) {
  double X[2], Y[2];
  X[0] = X[1] = PixelX(p.s, x);
  Y[0] = p.s->window[3];
  Y[1] = p.s->window[2];
  DrawPixels(p, X, Y, 2);
}

// The line y = const across the drawable window's width.
void HorizontalLine(const Pen& p, double y) {
  double X[2], Y[2];
  X[0] = p.s->window[0];
  X[1] = p.s->window[1];
  Y[0] = Y[1] = PixelY(p.s, y);
  DrawPixels(p, X, Y, 2);
}

// The circle of centre (cx, cy) and radius r in data units. One too large or too far for the host is drawn
// as the polyline of its part facing the window's centre.
void Circle(const Pen& p, double cx, double cy, double r) {
  if (!p.cb->drawEllipse) return;
  double X, Y, RX, RY;
  TVApplyScale(p.s, &cx, &cy, nullptr, 1, &X, &Y, nullptr);
  TVApplyDiffScale(p.s, &r, &r, nullptr, 1, &RX, &RY);
  RX = std::fabs(RX);
  RY = std::fabs(RY);
  if (!Finite(X, Y) || !Finite(RX, RY)) return;
  const double l = p.limit;
  if (RX <= l && RY <= l && std::fabs(X) <= l && std::fabs(Y) <= l) {
    p.cb->drawEllipse(p.style, p.user, X, Y, RX, RY);
    return;
  }
  if (!p.cb->drawLines) return;
  const double* w = p.s->window;
  const double t0 = std::atan2(RY > 0 ? ((w[2] + w[3]) / 2 - Y) / RY : 0, RX > 0 ? ((w[0] + w[1]) / 2 - X) / RX : 0);
  const double smaller = std::min(RX, RY);
  const double diagonal = std::hypot(w[1] - w[0], w[3] - w[2]);
  const double span = smaller > 0 ? std::min(std::numbers::pi, 2 * diagonal / smaller) : std::numbers::pi;
  double AX[kArcPoints], AY[kArcPoints];
  for (int i = 0; i < kArcPoints; ++i) {
    const double t = t0 - span + 2 * span * i / (kArcPoints - 1);
    AX[i] = X + RX * std::cos(t);
    AY[i] = Y + RY * std::sin(t);
  }
  DrawPixels(p, AX, AY, kArcPoints);
}

// A count of curves as the loops may take it.
int64_t CurveCount(int64_t n) { return n <= 0 ? 0 : std::min(n, kMaxCurves); }

// Nichols polylines: phases and magnitudes drawn at the copies -k 2 pi (k from kmin, copies times), then
// their mirror image about the phase -pi, the same way.
struct NicholsCopies {
  double kmin;
  int copies;
  double period;  // pixel width of 2 pi
};

void DrawNicholsCurve(const Pen& p, const NicholsCopies& c, const double* phase, const double* mag) {
  double mirrored[kCurvePoints];
  for (int i = 0; i < kCurvePoints; ++i) mirrored[i] = -kTwoPi - phase[i];
  for (const double* ph : {phase, static_cast<const double*>(mirrored)}) {
    double X0[kCurvePoints], Y0[kCurvePoints];
    TVApplyScale(p.s, ph, mag, nullptr, kCurvePoints, X0, Y0, nullptr);
    for (int k = 0; k < c.copies; ++k) {
      const double shift = -(c.kmin + k) * c.period;
      double X[kCurvePoints], Y[kCurvePoints];
      for (int i = 0; i < kCurvePoints; ++i) X[i] = X0[i] + shift, Y[i] = Y0[i];
      DrawPixels(p, X, Y, kCurvePoints);
    }
  }
}

}  // namespace

void TVDrawUnitCircle(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user) {
  if (!Ready(s, style, cb) || !cb->drawEllipse || TVIsLogX(s) || TVIsLogY(s)) return;
  Circle(MakePen(s, style, cb, user), 0, 0, 1);
}

void TVDrawZFreq(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user, double w) {
  if (!Ready(s, style, cb) || !cb->drawLines || !std::isfinite(w)) return;
  double x[kCurvePoints], y[kCurvePoints];
  x[0] = std::cos(w);
  y[0] = std::sin(w);
  // The damping sin t runs from 0 to 1 in steps of pi / 30 of t; z = exp(w (-sin t + j cos t)).
  double t = 0;
  for (int i = 1; i < kCurvePoints - 1; ++i) {
    t += std::numbers::pi / 30;
    const double r = std::exp(-w * std::sin(t));
    x[i] = r * std::cos(w * std::cos(t));
    y[i] = r * std::sin(w * std::cos(t));
  }
  x[kCurvePoints - 1] = std::exp(-w);
  y[kCurvePoints - 1] = 0;
  DrawData(MakePen(s, style, cb, user), x, y, kCurvePoints, true);
}

void TVDrawZDamp(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user, double d) {
  if (!Ready(s, style, cb) || !cb->drawLines || !(d >= 0 && d <= 1)) return;
  const Pen p = MakePen(s, style, cb, user);
  if (d == 1) {
    const double x[2] = {0, 1}, y[2] = {0, 0};
    DrawData(p, x, y, 2, false);
    return;
  }
  // Each step turns z by 0.05 radians and shrinks it by a.
  const double a = std::exp(-0.05 * d / std::sqrt(1 - d * d));
  const double ca = a * std::cos(0.05);
  const double sa = a * std::sin(0.05);
  double x[kCurvePoints] = {1}, y[kCurvePoints] = {0};
  int n = 1;
  for (int step = 0; step < kMaxSpiralSteps; ++step) {
    const double px = x[n - 1], py = y[n - 1];
    double nx = ca * px - sa * py;
    double ny = sa * px + ca * py;
    if (ny < 0) {  // past the real axis: its crossing instead
      nx = (nx * py - px * ny) / (py - ny);
      ny = 0;
    }
    x[n] = nx;
    y[n] = ny;
    ++n;
    const bool more = ny > 0 || nx > 0;
    if (n == kCurvePoints || ny == 0 || !more || step == kMaxSpiralSteps - 1) {
      DrawData(p, x, y, n, true);
      x[0] = x[n - 1];
      y[0] = y[n - 1];
      n = 1;
    }
    if (!more) break;
  }
}

void TVDrawZGrid(const TVScale* s, int64_t dampings, int64_t frequencies, const TVStyle_struct* style, bool full,
                 const TVPlotCallbacks* cb, void* user) {
  if (!Ready(s, style, cb) || !cb->drawLines) return;
  TVDrawUnitCircle(s, style, cb, user);
  if (!full) return;
  const int64_t nd = CurveCount(dampings);
  for (int64_t i = 1; i <= nd; ++i) {
    const double d = double(i) / double(nd);
    if (!(d < 0.9999)) break;
    TVDrawZDamp(s, style, cb, user, d);
  }
  const int64_t nf = CurveCount(frequencies);
  for (int64_t i = 1; i <= nf; ++i)
    TVDrawZFreq(s, style, cb, user, i == nf ? std::numbers::pi : std::numbers::pi * double(i) / double(nf));
}

void TVDrawSFreq(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user, double wn) {
  if (!Ready(s, style, cb) || !cb->drawEllipse) return;
  Circle(MakePen(s, style, cb, user), 0, 0, wn);
}

void TVDrawSDamp(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user, double d) {
  if (!Ready(s, style, cb) || !cb->drawLines || !(std::fabs(d) <= 1)) return;
  const Pen p = MakePen(s, style, cb, user);
  if (d == 0) {
    VerticalLine(p, 0);
    return;
  }
  double x0, x1;
  TVXRange(s, &x0, &x1);
  const double left = std::min(x0, x1);
  if (!(left < 0)) return;  // the rays lie in the left half-plane
  const double h = left * std::sqrt(1 - d * d) / d;
  const double x[3] = {left, 0, left}, y[3] = {-h, 0, h};
  DrawData(p, x, y, 3, false);
}

void TVDrawSGrid(const TVScale* s, int64_t dampings, int64_t frequencies, const TVStyle_struct* style, bool full,
                 const TVPlotCallbacks* cb, void* user) {
  if (!Ready(s, style, cb) || !cb->drawLines) return;
  VerticalLine(MakePen(s, style, cb, user), 0);
  if (!full) return;
  const int64_t nd = CurveCount(dampings);
  for (int64_t i = 1; i <= nd; ++i) {
    const double d = double(i) / double(nd);
    if (!(d < 0.9999)) break;
    TVDrawSDamp(s, style, cb, user, d);
  }
  double x0, x1;
  TVXRange(s, &x0, &x1);
  const double a = std::fabs(std::min(x0, x1));
  double e = std::numbers::pi;
  while (e > a) e /= 10;
  while (e < a) e *= 10;
  const int64_t nf = CurveCount(frequencies);
  for (int64_t i = 1; i <= nf; ++i) TVDrawSFreq(s, style, cb, user, double(i) * e / double(nf));
}

void TVDrawHallGrid(const TVScale* s, const TVStyle_struct* style, bool full, const TVPlotCallbacks* cb,
                    void* user) {
  if (!Ready(s, style, cb) || !cb->drawLines) return;
  const Pen p = MakePen(s, style, cb, user);
  TVDrawUnitCircle(s, style, cb, user);
  HorizontalLine(p, 0);
  if (!full) return;
  const int yAxis = TVSelectedYAxis(s);
  const double b = ((s->upper[0] - s->lower[0]) + (s->upper[yAxis] - s->lower[yAxis])) / 10;
  // |L / (1 + L)| = M on the circle of centre M^2 / (1 - M^2) and radius |M / (1 - M^2)|.
  auto magnitudeCircle = [&](double dB) {
    const double m = std::pow(10.0, dB / 20);
    const double q = 1 - m * m;
    Circle(p, m * m / q, 0, std::fabs(m / q));
  };
  for (double dB : kHallBelowDb) magnitudeCircle(dB);
  VerticalLine(p, -0.5);
  for (double dB : kHallAboveDb) magnitudeCircle(dB);
  Circle(p, -0.5, 0, 0.5);
  // arg(L / (1 + L)) = +-phase on the circles of centre (-1/2, +-1 / (2 tan phase)), radius 1 / (2 sin phase).
  for (double degrees : kHallPhaseDeg) {
    const double phase = degrees * std::numbers::pi / 180;
    const double r = 1 / (2 * std::sin(phase));
    if (!(b < r && r < 25 * b)) continue;
    const double yc = 1 / (2 * std::tan(phase));
    Circle(p, -0.5, yc, r);
    Circle(p, -0.5, -yc, r);
  }
}

void TVDrawNicholsMagnitude(const TVScale* s, const TVStyle_struct* style, const TVPlotCallbacks* cb, void* user,
                            double M) {
  if (!Ready(s, style, cb) || !cb->drawLines || !std::isfinite(M) || !(M > 0)) return;
  double xa, xb, ya, yb;
  TVXRange(s, &xa, &xb);
  TVYRange(s, &ya, &yb);
  const double xlo = std::min(xa, xb), xhi = std::max(xa, xb);
  const double ylo = std::min(ya, yb), yhi = std::max(ya, yb);
  if (!(yhi > 0) || !(xlo < xhi) || !(ylo < yhi)) return;
  const double kmin = std::floor(-xhi / kTwoPi);
  const double kmax = std::min(std::ceil(-xlo / kTwoPi), kmin + 4);
  if (!std::isfinite(kmin) || !std::isfinite(kmax) || kmax < kmin) return;
  NicholsCopies copies{kmin, int(kmax - kmin) + 1, 0};
  const double turn = kTwoPi;
  TVApplyDiffScale(s, &turn, nullptr, nullptr, 1, &copies.period, nullptr);
  const Pen p = MakePen(s, style, cb, user);
  double phase[kCurvePoints], mag[kCurvePoints];

  if (M == 1) {  // the line Re L = -1/2, up to the top magnitude
    if (yhi < 0.5) return;
    const double g = std::sqrt(yhi * yhi - 0.25);
    for (int i = 0; i < kCurvePoints; ++i) {
      const double G = g <= 10 || i == kCurvePoints - 1 ? g : 10;
      const double yi = G * i * i / 225;
      phase[i] = std::atan2(yi, -0.5) - kTwoPi;
      mag[i] = std::sqrt(yi * yi + 0.25);
    }
    DrawNicholsCurve(p, copies, phase, mag);
    return;
  }

  // The circle L = c + r e^(jt), from its point farthest from the origin and from its nearest one.
  const double r = M / (1 - M * M);
  const double c = r * M;
  const double q = M < 1 ? kTwoPi : 0;
  phase[0] = M < 1 ? -kTwoPi : -std::numbers::pi;
  mag[0] = std::fabs(c + r);
  for (int i = 1; i < kCurvePoints; ++i) {
    const double t = i * std::numbers::pi / 30;
    const double re = c + r * std::cos(t), im = r * std::sin(t);
    phase[i] = std::atan2(im, re) - q;
    mag[i] = std::hypot(re, im);
  }
  DrawNicholsCurve(p, copies, phase, mag);

  // The second arc is shortened while its middle lies above the top magnitude.
  double f = 1.4;
  for (;;) {
    f /= 1.4;
    const double a = f * std::numbers::pi / 4;
    const double rs = r * std::sin(a), rc = c - r * std::cos(a);
    if (f <= 0.001 || !(rs * rs + rc * rc > yhi)) break;
  }
  phase[0] = -std::numbers::pi;
  mag[0] = std::fabs(c - r);
  for (int i = 1; i < kCurvePoints; ++i) {
    const double t = i * f * std::numbers::pi / 30;
    const double re = c - r * std::cos(t), im = r * std::sin(t);
    phase[i] = std::atan2(im, re) - q;
    mag[i] = std::hypot(re, im);
  }
  DrawNicholsCurve(p, copies, phase, mag);
}

void TVDrawNicholsGrid(const TVScale* s, const TVStyle_struct* style, bool full, const TVPlotCallbacks* cb,
                       void* user) {
  if (!Ready(s, style, cb) || !cb->drawLines) return;
  const Pen p = MakePen(s, style, cb, user);
  for (int k = 0; k < 5; ++k) VerticalLine(p, -(2 * k + 1) * std::numbers::pi);
  HorizontalLine(p, 1);
  if (!full) return;
  for (double M : kNicholsMagnitudes) TVDrawNicholsMagnitude(s, style, cb, user, M);
}

bool TVDrawControlGridElement(const TVElementRef& ref, const TVScale* s, const TVStyle_struct* gridStyle,
                              const TVPlotCallbacks* cb, void* user) {
  switch (ref.kind) {
    case TV_EL_ZGRID: case TV_EL_SGRID: case TV_EL_HGRID: case TV_EL_NGRID:
    case TV_EL_ZGRID_FREQ: case TV_EL_ZGRID_DAMP: case TV_EL_SGRID_FREQ: case TV_EL_SGRID_DAMP:
    case TV_EL_NGRID_MAG:
      break;
    default:
      return false;
  }
  if (!s || !cb || s->is3d || ref.n < TV_SHORT_STYLE_DOUBLES) return true;
  TVStyle_struct style;
  TVGetStyleFromPlotData(ref.p - TV_EL_HEADER_DOUBLES, 0, true, gridStyle, &style);
  style.marker = 0;
  const int64_t level = s->displayOptions & TV_OPT_GRID_LEVEL;
  const bool grid = (level & (kGridLevelGrid | kGridLevelFull)) != 0;
  const bool full = (level & kGridLevelFull) != 0;
  const bool single = ref.n > TV_SHORT_STYLE_DOUBLES;
  const double value = single ? ref.p[TV_SHORT_STYLE_DOUBLES] : NAN;
  switch (ref.kind) {
    case TV_EL_ZGRID: if (grid) TVDrawZGrid(s, 10, 10, &style, full, cb, user); break;
    case TV_EL_SGRID: if (grid) TVDrawSGrid(s, 10, 10, &style, full, cb, user); break;
    case TV_EL_HGRID: if (grid) TVDrawHallGrid(s, &style, full, cb, user); break;
    case TV_EL_NGRID: if (grid) TVDrawNicholsGrid(s, &style, full, cb, user); break;
    case TV_EL_ZGRID_FREQ: if (single) TVDrawZFreq(s, &style, cb, user, value); break;
    case TV_EL_ZGRID_DAMP: if (single) TVDrawZDamp(s, &style, cb, user, value); break;
    case TV_EL_SGRID_FREQ: if (single) TVDrawSFreq(s, &style, cb, user, value); break;
    case TV_EL_SGRID_DAMP: if (single) TVDrawSDamp(s, &style, cb, user, value); break;
    case TV_EL_NGRID_MAG: if (single) TVDrawNicholsMagnitude(s, &style, cb, user, value); break;
    default: break;
  }
  return true;
}
