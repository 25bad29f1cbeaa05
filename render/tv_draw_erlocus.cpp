// The extended root locus image, computed row by row at the host's pixel resolution.
#include "render/tv_draw_erlocus.h"

#include <algorithm>
#include <cmath>

namespace {

// More image rows than any window has: a scale this degenerate draws nothing.
constexpr double kMostRows = 1e6;

// v' m w, summed row by row.
double Form(const double* m, int64_t n, const double* v, const double* w) {
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    double row = 0;
    for (int64_t j = 0; j < n; ++j) row += m[i * n + j] * w[j];
    sum += v[i] * row;
  }
  return sum;
}

}  // namespace

// c holds n + 1 coefficients, highest power first; m is an n by n matrix stored by rows; vr and vi
// are work space for n doubles each. Example with real set: n = 1, c = {1, 2}, m = {4}, x = y = 0
// gives p = 2 and v = 1, hence 2 * 2 / 4 = 1.
double TVERLocusMeasure(const double* c, const double* m, int64_t n, double x, double y, bool real, double* vr,
                        double* vi) {
  // p(s) by Horner's rule, v(s) = [s^(n-1) .. s 1] by repeated multiplication from 1.
  double pr = 0, pi = 0;
  for (int64_t k = 0; k <= n; ++k) {
    const double t = pr * x - pi * y + c[k];
    pi = pr * y + pi * x;
    pr = t;
  }
  double ar = 1, ai = 0;
  for (int64_t k = n - 1; k >= 0; --k) {
    vr[k] = ar;
    vi[k] = ai;
    const double t = ar * x - ai * y;
    ai = ar * y + ai * x;
    ar = t;
  }
  // At y = 0 all of vi is zero, so b and g vanish and the general formula below would divide 0 by
  // 0.
  if (real) return pr * pr / Form(m, n, vr, vr);
  const double a = Form(m, n, vr, vr), b = Form(m, n, vi, vi), g = Form(m, n, vr, vi);
  // This is the row [pr pi] times the inverse of the matrix with rows (a, g) and (g, b) times the
  // same vector, with the inverse written out.
  return (b * pr * pr - 2 * g * pr * pi + a * pi * pi) / (a * b - g * g);
}

void TVERLocusColor(double measure, int64_t levelCount, const double* squaredLevels, const unsigned char* colorBytes,
                    unsigned char rgb[3]) {
  auto set = [rgb](unsigned char r, unsigned char g, unsigned char b) { rgb[0] = r, rgb[1] = g, rgb[2] = b; };
  if (levelCount <= 0) {
    if (measure > 4) set(255, 255, 255);
    else if (measure > 1) set(204, 204, 204);
    else if (measure > 0.25) set(102, 102, 255);
    else if (measure > 0.01) set(0, 0, 255);
    else set(0, 0, 0);  // NaN too
    return;
  }
  // The first level above the measure picks the colour, so levels must ascend for each to be
  // reachable. With levels 1 and 4, a measure of 1 takes colour 1 and a measure of 4 is white; NaN
  // keeps j at 0, the first colour.
  int64_t j = 0;
  if (!std::isnan(measure))
    while (j < levelCount && !(measure < squaredLevels[j])) ++j;
  if (j == levelCount) {
    set(255, 255, 255);
    return;
  }
  set(colorBytes[3 * j], colorBytes[3 * j + 1], colorBytes[3 * j + 2]);
}

void DrawERLocus(const double* c, const double* m, int64_t n, int64_t levelCount, const double* squaredLevels,
                 const unsigned char* colorBytes, double* scratch, int64_t scratchLength, const TVScale* scale,
                 const TVPlotCallbacks* callbacks, void* user) {
  const TVPlotCallbacks* cb = callbacks;
  if (!cb || !cb->drawPixmap || !scale || !scratch || n < 1) return;
  double sx = 1, sy = 1;
  if (cb->drawGetPixelSize) cb->drawGetPixelSize(&sx, &sy, user);
  if (!(sx > 0 && std::isfinite(sx))) sx = 1;
  if (!(sy > 0 && std::isfinite(sy))) sy = 1;

  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, dx = 0, dy = 0;
  TVXRange(scale, &x0, &x1);
  TVYRange(scale, &y0, &y1);
  if (TVReverseDiffScale(scale, &dx, &dy, sx, sy) != (TV_CONVERTED_X | TV_CONVERTED_Y)) return;
  dy = std::fabs(dy);
  if (!(dx > 0 && dy > 0 && std::isfinite(dx) && std::isfinite(dy))) return;
  if (!(x1 > x0) || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;

  // Columns: x0, x0 + dx, ... below x1; the scratch holds the powers of s and three colour planes.
  const double span = (x1 - x0) / dx;
  const int64_t room = scratchLength - 2 * n;
  // Three bytes per column must fit in the room left. The negated test also stops NaN and a
  // negative room, and it comes before the cast so that span fits an int64_t.
  if (!(span < double(room) * 8 / 3)) return;
  int64_t f = int64_t(std::ceil(span));
  while (f > 0 && x0 + double(f - 1) * dx >= x1) --f;
  while (x0 + double(f) * dx < x1) ++f;
  // The loops may have raised f, so the room is checked again: f = 5 needs 15 bytes, and (15 + 8)
  // / 8 = 2 doubles.
  if (f < 1 || (3 * f + 8) / 8 > room) return;
  double* vr = scratch;
  double* vi = scratch + n;
  auto* red = reinterpret_cast<unsigned char*>(scratch + 2 * n);
  unsigned char* green = red + f;
  unsigned char* blue = green + f;

  // Only |y| is computed: the rows from the lowest visible distance to the axis up to the highest.
  const double ytop = std::max(std::fabs(y0), std::fabs(y1));
  // A range of -2 to 5 gives distances 0 to 5, while -6 to -2 gives 2 to 6. One half suffices
  // because c and m are real, so conjugate points have the same measure.
  const double ybottom = y0 * y1 <= 0 ? 0 : std::min(std::fabs(y0), std::fabs(y1));
  if (!(ybottom < ytop) || (ytop - ybottom) / dy > kMostRows) return;

  const double zero = 0;
  double axisX = 0, axisY = 0, dpx = 0, dpy = 0;
  TVApplyScale(scale, &zero, &zero, nullptr, 1, &axisX, &axisY, nullptr);
  // Rounding the axis to a whole pixel row keeps the mirrored rows on the pixel grid: 100.3 with
  // sy = 0.5 becomes 100.5.
  axisY = std::round(axisY / sy) * sy;
  TVApplyDiffScale(scale, &zero, &ybottom, nullptr, 1, &dpx, &dpy);
  // Pixel rows between the axis and the first computed row: a distance of 30.2 with sy = 0.5 gives
  // 60.
  const int64_t r0 = int64_t(std::floor(std::fabs(dpy) / sy));
  double wx0 = 0, wx1 = 0, wy0 = 0, wy1 = 0;
  TVGetDrawableWindow(scale, &wx0, &wx1, &wy0, &wy1);
  const double left = std::min(wx0, wx1), ylo = std::min(wy0, wy1), yhi = std::max(wy0, wy1);
  if (!std::isfinite(axisY) || !std::isfinite(left)) return;

  int64_t r = r0;
  for (int64_t row = 0;; ++row, ++r) {
    const double y = ybottom + double(row) * dy;
    if (!(y < ytop)) break;
    const bool onAxis = y >= 0 && y < dy;
    for (int64_t i = 0; i < f; ++i) {
      const double I = TVERLocusMeasure(c, m, n, x0 + double(i) * dx, y, onAxis, vr, vi);
      unsigned char rgb[3];
      TVERLocusColor(I, levelCount, squaredLevels, colorBytes, rgb);
      red[i] = rgb[0], green[i] = rgb[1], blue[i] = rgb[2];
    }
    const double up = axisY + double(r) * sy;
    if (up > ylo && up < yhi) cb->drawPixmap(f, 1, 1, 1, red, green, blue, user, left, up);
    const double down = axisY - double(r) * sy;
    // At r = 0 both positions are the axis row itself, which the call above has already handled.
    if (r > 0 && down > ylo && down < yhi) cb->drawPixmap(f, 1, 1, 1, red, green, blue, user, left, down);
  }
}

void TVDrawERLocusElement(const TVElementRef& ref, double* scratch, int64_t scratchLength, const TVScale* scale,
                          const TVPlotCallbacks* callbacks, void* user) {
  TVERLocusView v;
  if (!scale || scale->is3d || !TVReadERLocus(ref, &v)) return;
  // k serves as n, so k + 1 coefficients and k * k matrix entries are read; j is the level count,
  // and 0 selects the built-in colour bands.
  DrawERLocus(v.coefficients, v.matrix, v.k, v.j, v.values, v.colorBytes, scratch, scratchLength, scale, callbacks,
              user);
}
