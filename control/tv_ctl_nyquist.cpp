/*
 * Traces the frequency response of a transfer function as a curve of real and imaginary parts or,
 * in the Nichols form, of phase and magnitude, and either returns its points or adds it to the
 * drawing list. AddCurve evaluates the model directly at given frequencies, or hands it to Tracer,
 * which walks an angle along the unit circle with adaptive steps. Continuous models are first
 * mapped onto that circle by TraceContinuous, so one tracer serves both kinds. All results share
 * one block layout: the point count, then the x values, the y values and optionally the
 * frequencies.
 */
#include "control/tv_ctl_nyquist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "control/tv_ctl_bode.h"
#include "control/zia_control_util.h"
#include "control/zia_discretise.h"
#include "control/zia_tfeval.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"

namespace {

constexpr double kStep = 0.05;                        // angle step on straight stretches
constexpr double kFinestEntryStep = kStep / 256;      // entry search: finest halving of the step
constexpr double kEps = 2.220446049250313e-15;        // relative resolution of the entry refinement
// Level 0 holds a full step and each further level halves it, so the finest traced step is 0.05 /
// 2^7, about 0.0004.
constexpr int64_t kStackDepth = 8;
constexpr int kMaxRefinements = 2000;
// Bounds the evaluations by 64 times the point capacity, both while searching for the window and
// while tracing.
constexpr int64_t kEvaluationsPerPoint = 64;
constexpr int64_t kWorkDoubles = 4 * kStackDepth;
constexpr int64_t kHeader = TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES;  // then the point block

// Numbers the surroundings of the window counterclockwise from 1 on the right to 8 at the lower
// right, with 0 inside. Neighbours therefore differ by 1, apart from the wrap between 8 and 1,
// which is what Adjacent tests. A NaN coordinate never counts as inside.
int NyquistRegion(const TVTraceArgs& a, double x, double y) {
  const bool inX = a.xmin <= x && x <= a.xmax;
  const bool inY = a.ymin <= y && y <= a.ymax;
  if (inX && inY) return 0;
  if (x > a.xmax) return inY ? 1 : y > a.ymax ? 2 : 8;
  if (x < a.xmin) return inY ? 5 : y > a.ymax ? 4 : 6;
  return y > a.ymax ? 3 : 7;
}

// A 3 by 3 grid code, column (0, 3, 6) plus row (0, 1, 2), with 0 for the window itself. Its
// numbers do not go around the window, so Adjacent must not be applied to them. NaN coordinates
// fail every comparison and count as inside.
int NicholsRegion(const TVTraceArgs& a, double x, double y) {
  return (x > a.xmax ? 6 : x < a.xmin ? 3 : 0) + (y > a.ymax ? 2 : y < a.ymin ? 1 : 0);
}

bool Adjacent(int r, int s) { return r - s == 1 || s - r == 1 || (r == 1 && s == 8) || (r == 8 && s == 1); }

struct Tracer {
  const TVTraceArgs& a;
  bool nichols;
  double sign;
  // Points each of X, Y and F has room for; during tracing the three arrays lie cap apart.
  int64_t cap;
  double *X, *Y, *F;
  // The interval stack: Ts and Ls are the right and left angles of each level, SX and SY the point
  // evaluated at Ts.
  double *Ts, *Ls, *SX, *SY;

  int Region(double x, double y) const { return nichols ? NicholsRegion(a, x, y) : NyquistRegion(a, x, y); }
  double Label(double theta) const {
    if (!a.continuous) return sign * theta;
    // tan(pi / 2) in floating point is a large finite number, so the end of the circle is given
    // its infinite frequency explicitly.
    return theta == std::numbers::pi ? sign * INFINITY : sign * std::tan(theta / 2) * a.unitFrequency;
  }
  // The point at theta; prevX is the last stored phase (Nichols), NaN for the first point.
  void Eval(double theta, bool withDelay, double prevX, double* x, double* y) const {
    double re, im;
    // Negative frequencies are reached by conjugating z: only the sine changes sign.
    TFEval(a.num, a.dn, a.den, a.dd, &re, &im, std::cos(theta), sign * std::sin(theta));
    const bool delayed = withDelay && a.continuous && a.delay != 0;
    // The angle theta stands for the frequency unitFrequency * tan(theta / 2), so this is delay
    // times frequency. The rotation below multiplies the value by e^(-j shift).
    const double shift = delayed ? sign * a.delay * a.unitFrequency * std::tan(theta / 2) : 0;
    if (!nichols) {
      if (delayed) {
        const double c = std::cos(shift), s = std::sin(shift);
        const double r = re * c + im * s;
        im = im * c - re * s;
        re = r;
      }
      *x = re, *y = im;
      return;
    }
    *y = std::hypot(re, im);
    // The response is real at theta = 0, and atan2 could return -pi for a negative value with a
    // negative zero imaginary part; the phase is set to 0 or pi directly instead.
    double phase = theta == 0 ? (re >= 0 ? 0 : std::numbers::pi) : std::atan2(im, re);
    if (theta == 0) {
      // With poles or zeros at z = 1 (w = 0) the value there is 0, infinite or 0/0: the phase's limit.
      int64_t r = 0;
      const double limit = TFPhaseLimit(a.num, a.dn, a.den, a.dd, 1, &r);
      if (r != 0 && !std::isnan(limit)) phase = sign * limit;
    }
    phase -= shift;
    if (!std::isnan(prevX)) {
      // Negated so that a NaN magnitude also keeps the previous phase.
      if (!(*y > 0)) {  // no phase at a zero of the loop
        phase = prevX;
      } else {
        phase = TVUnwrapPhase(phase, prevX);
      }
    }
    *x = phase;
  }
  void Store(int64_t index, double x, double y, double theta) {
    X[index] = x, Y[index] = y;
    if (a.wantLabels) F[index] = Label(theta);
  }
  // Magnitude difference as seen on the y axis: on a logarithmic axis equal ratios count as equal
  // distances.
  double D(double u, double v) const { return a.logMagnitude ? std::log(u / v) : u - v; }
  // Whether candidate c is too far from the line of the last stored points (k of them).
  bool Poor(int64_t k, double xc, double yc) const {
    const double xk = X[k - 1], yk = Y[k - 1];
    if (!nichols) {
      double m = std::fabs(xk - xc) + std::fabs(yk - yc);
      if (k >= 2 && m > a.px) {
        const double xp = X[k - 2], yp = Y[k - 2];
        // The cross product over the chord length is the candidate's distance from the line
        // through the last two points, here with the chord's |dx| + |dy| and a factor 3 for
        // strictness. With points (0, 0) and (1, 0) and px = 0.05, a candidate at (2, 0.1) gives
        // 0.3 and is refused, while (2, 0.01) gives 0.03 and passes. Two coincident stored points
        // give 0/0, which compares as not poor.
        m = 3 * std::fabs((xk - xc) * (yp - yc) - (yk - yc) * (xp - xc)) / (std::fabs(xk - xp) + std::fabs(yk - yp));
      }
      return m > a.px;
    }
    double dx = std::fabs(xk - xc), dy = std::fabs(D(yk, yc));
    // Only candidates within ten tolerances on both axes may pass by being in line with the last
    // two points; a longer jump stays poor however straight the curve is.
    if (dx < 10 * a.px && dy < 10 * a.py && k >= 2 && (dx > a.px || dy > a.py)) {
      const double xp = X[k - 2], yp = Y[k - 2];
      // The term py / px brings the phase part of the chord to magnitude units, so the quotient is
      // a phase distance and the single test against px covers both axes.
      dx = 3 * std::fabs((xk - xc) * D(yp, yc) - (xp - xc) * D(yk, yc)) /
           (std::fabs(xk - xp) * a.py / a.px + std::fabs(D(yk, yp)));
      dy = 0;
    }
    return dx > a.px || dy > a.py;
  }

  // Traces from thetaMin to thetaMax and returns the doubles used by the block, 1 + q n, or 0
  // without room even for the count. Too little room for a curve gives a block with count 0.
  int64_t Run() {
    double* out = a.out;
    if (a.available < 1) return 0;
    const int64_t q = a.wantLabels ? 3 : 2;
    cap = a.available < kWorkDoubles ? 0 : std::min(a.budget, (a.available - kWorkDoubles) / q);
    // Angles that are not finite give no curve.
    if (cap < 5 || !std::isfinite(a.thetaMin) || !std::isfinite(a.thetaMax)) {
      out[0] = 0;
      return 1;
    }
    X = out + 1, Y = X + cap, F = Y + cap;
    Ts = out + a.available - kWorkDoubles, Ls = Ts + kStackDepth, SX = Ls + kStackDepth, SY = SX + kStackDepth;

    // The first point.
    double x, y;
    Eval(a.thetaMin, true, NAN, &x, &y);
    Store(0, x, y, a.thetaMin);
    int r0 = Region(x, y);
    double L = a.thetaMin;
    // Limited to the Nyquist form because EnterWindow relies on the numbering of NyquistRegion.
    if (!nichols && r0 != 0) EnterWindow(r0, &L);

    // Main tracing: an explicit stack of halved intervals.
    int64_t k = 1, e = 0;
    Ls[0] = L;
    Ts[0] = std::min(L + kStep, a.thetaMax);
    int prev = Region(X[0], Y[0]), prevPrev = prev;
    bool evaluate = true;
    // Points far outside the window replace each other instead of adding up, so the evaluations are counted
    // as well: a long stretch outside cannot keep the tracer going over a huge angle interval.
    for (int64_t evaluations = 0; k < cap - 3 && evaluations < kEvaluationsPerPoint * cap; ++evaluations) {
      // The phase is unwrapped against the last stored point, so points must be stored in order of
      // angle; the stack guarantees this by finishing the left half first.
      if (evaluate) Eval(Ts[e], true, X[k - 1], &SX[e], &SY[e]);
      evaluate = true;
      // Refinement stops when 64 + e points are left before the loop's limit: e for the pending
      // levels and 64 full steps, which span 3.2 and so still reach from 0 to pi. A short budget
      // thus coarsens the end of the curve instead of cutting it off.
      const bool measured = !(e == kStackDepth - 1 || k >= cap - 67 - e);
      const bool poor = measured && Poor(k, SX[e], SY[e]);
      const int r = Region(SX[e], SY[e]);
      // A poor step that stays in one outside region is accepted, as its shape is not seen. One
      // that changes region is halved, since the curve may cross the window in between.
      if (poor && (r == 0 || r != prev)) {
        Ls[e + 1] = Ls[e];
        Ts[e + 1] = (Ls[e] + Ts[e]) / 2;
        ++e;
        continue;
      }
      // With the last two points and the candidate in the same outside region, the candidate
      // overwrites the last point. Such a stretch keeps the point where it began and the latest
      // one, so the line leaves and re-enters the window in the right places.
      const bool collapse = prevPrev == prev && prev == r && r != 0;
      if (!collapse) ++k;
      Store(k - 1, SX[e], SY[e], Ts[e]);
      if (!collapse) prevPrev = prev;
      prev = r;
      if (e > 0) {
        // The left half is done: its end becomes the parent's left end. The parent's own point is
        // still in SX and SY and only has to be measured again against the newer points.
        Ls[e - 1] = Ts[e];
        --e;
        evaluate = false;
        continue;
      }
      Ls[0] = Ts[0];
      if (Ts[0] >= a.thetaMax) break;
      Ts[0] = std::min(Ts[0] + kStep, a.thetaMax);
    }

    // The last point, at the end of the interval and without the delay.
    Eval(a.thetaMax, false, X[k - 1], &x, &y);
    // The phase without the delay would jump away from the one accumulated along the curve, so the
    // last phase is kept. A delay does not change the magnitude.
    if (nichols && a.continuous && a.delay != 0) x = X[k - 1];
    Store(k, x, y, a.thetaMax);
    const int64_t n = k + 1;
    // Closes the gaps between the arrays from cap to n. Y must move before F, whose new place can
    // overlap the old Y, and source and target can overlap too, hence memmove.
    std::memmove(X + n, Y, size_t(n) * sizeof(double));
    if (a.wantLabels) std::memmove(X + 2 * n, F, size_t(n) * sizeof(double));
    out[0] = double(n);
    return 1 + q * n;
  }

  // A curve that starts outside the window: point 1 moves along the outside to just before the curve enters;
  // *L becomes its angle.
  void EnterWindow(int r0, double* Lout) {
    double L = a.thetaMin, d = kStep, T = L + d;
    int prev = r0;
    bool inside = false;
    double x, y;
    for (int64_t evaluations = 0; T < a.thetaMax && evaluations < kEvaluationsPerPoint * cap; ++evaluations) {
      Eval(T, true, NAN, &x, &y);
      const int r = Region(x, y);
      if (r == 0) {
        inside = true;
        break;
      }
      // Moving within a region or to a neighbouring one cannot have skipped the window unnoticed
      // at this resolution, so the start advances.
      if (r == prev || Adjacent(r, prev)) {
        Store(0, x, y, T);
        L = T, prev = r, T = L + d;
        continue;
      }
      // A jump such as from region 1 to 3 may have passed through the window: the step is retried
      // at half length. Below the finest step the jump is taken as real and the search goes on
      // beyond it with full steps.
      T -= d;
      d /= 2;
      if (d >= kFinestEntryStep) {
        T += d;
      } else {
        T += d + kStep;
        d = kStep;
        prev = r;
      }
    }
    // The resolution is taken relative to |T|, and the halvings are counted, so that angles at or below 0
    // cannot keep the refinement going once T - L no longer shrinks.
    for (int round = 0; inside && round < kMaxRefinements && T - L > kEps * std::fabs(T); ++round) {
      // L is outside and T inside throughout. Each round that finds an outside point at 30 % of
      // the way shrinks the bracket to 0.7 of its length.
      const double m = 0.7 * L + 0.3 * T;
      Eval(m, true, NAN, &x, &y);
      if (Region(x, y) != 0) {
        Store(0, x, y, m);
        L = m;
        continue;
      }
      // The point at 30 % is already inside, so ever smaller fractions of the bracket are tried
      // until one lies outside; that point is the final start. If none does, L stays where it was.
      for (double f = 0.5; f * (T - L) > kEps * std::fabs(T); f /= 2) {
        const double t = L + f * (T - L);
        Eval(t, true, NAN, &x, &y);
        if (Region(x, y) != 0) {
          Store(0, x, y, t);
          L = t;
          break;
        }
      }
      break;
    }
    *Lout = L;
  }
};

int64_t Trace(const TVTraceArgs* args, bool nichols) {
  Tracer t{*args, nichols, args->negFreq ? -1.0 : 1.0, 0, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr, nullptr};
  return t.Run();
}

// Maps the continuous model to the unit circle at the end of the available space and traces it.
int64_t TraceContinuous(TVTraceArgs* args, double lo, double hi, bool nichols) {
  const int64_t dd = args->dd, dn = args->dn;
  const int64_t D = std::max(dd, dn);
  // Four polynomials of D + 1 coefficients each. They sit at the end of the space, and the tracer
  // is given only what lies before them, so its points and its stack cannot overwrite the model.
  const int64_t mapped = 4 * D + 4;
  if (args->available < mapped + 1) {
    args->out[0] = 0;
    return args->available >= 1 ? 1 : 0;
  }
  double* den = args->out + args->available - (D + 1);
  double* num = den - (D + 1);
  double* scratch = num - (D + 1);
  double* unitNum = scratch - (D + 1);
  // At unit frequency (s = 2^e s') the angles spread over the model's own frequencies, whatever its time scale.
  // A numerator of higher degree than the denominator: the denominator is read with leading zeros.
  const int e = zia_control::FrequencyExponent(args->den, dd);
  std::fill(scratch, scratch + (D - dd), 0.0);
  zia_control::ScaleFrequency(args->den, dd, e, D, scratch + (D - dd));
  zia_control::ScaleFrequency(args->num, dn, e, D, unitNum);
  SubstRat(unitNum, dn, scratch, D, true, num, 1, -1, 1, 1, den, scratch);
  TVTraceArgs m = *args;
  m.num = num, m.dn = D, m.den = den, m.dd = D;
  m.available = args->available - mapped;
  m.continuous = true;
  m.unitFrequency = std::ldexp(1.0, e);
  // The inverse of Label: with e = 2, lo = 4 scales to 1 and gives the angle pi / 2, which Label
  // turns back into tan(pi / 4) * 4 = 4. An upper limit of 0 means up to infinite frequency, the
  // angle pi.
  m.thetaMin = 2 * std::atan(std::ldexp(lo, -e));
  m.thetaMax = hi != 0 ? 2 * std::atan(std::ldexp(hi, -e)) : std::numbers::pi;
  return Trace(&m, nichols);
}

// The common producer: at the given frequencies or traced.
int AddCurve(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row, bool nichols) {
  const TVSystem_struct* const sys = row.sys;
  double tau = 0, range[2] = {0, 0};
  uint8_t negFreq = 0;
  if (int code = GetOptions(ctx, row.optDepth, row.discrete, &tau, nullptr, &negFreq, nullptr, range)) return code;
  if (row.discrete) tau = 0;
  const double* num = sys->tf.num;
  const double* den = sys->tf.den;
  const int64_t dn = sys->tf.dn, dd = sys->tf.dd;
  const int64_t at = *target->position;
  const bool wantLabels = nOut != 2;
  // The points are built in the free part of the list even when they are only returned as outputs;
  // the position then stays put and the space is reused.
  double* block = target->list + at + kHeader;
  int64_t blockLength = 0;

  if (row.vector) {
    const int64_t N = row.vectorLength;
    if (TVRoomAdd(at, TVRoomAdd(kHeader + 1, TVRoomMul(wantLabels ? 3 : 2, N))) >= target->capacity)
      return TV_ERR_PLOT_OVERFLOW;
    double* xs = block + 1;
    double* ys = xs + N;
    int64_t r0 = 0;
    const double limit0 = nichols ? TFPhaseLimit(num, dn, den, dd, row.discrete ? 1 : 0, &r0) : 0;
    for (int64_t i = 0; i < N; ++i) {
      const double w = row.vector[i];
      double re, im;
      if (row.discrete) {
        TFEval(num, dn, den, dd, &re, &im, std::cos(w), std::sin(w));
      } else {
        TFEval(num, dn, den, dd, &re, &im, 0, w);
      }
      const double shift = row.discrete ? 0 : tau * w;
      if (!nichols) {
        if (shift != 0) {
          const double c = std::cos(shift), s = std::sin(shift);
          const double r = re * c + im * s;
          im = im * c - re * s;
          re = r;
        }
        xs[i] = re, ys[i] = im;
      } else {
        ys[i] = std::hypot(re, im);
        double phase = std::atan2(im, re) - shift;
        // The first phase is unwrapped against -pi / 2 and each later one against its predecessor,
        // so the given frequencies should be in order for a continuous curve.
        double ref = i == 0 ? -std::numbers::pi / 2 : xs[i - 1];
        if (w == 0 && r0 != 0 && !std::isnan(limit0)) {
          // Poles or zeros at w = 0: the phase's limit there, and the branch a curve from there starts on.
          phase = limit0;
          if (i == 0) ref = limit0;
        }
        xs[i] = TVUnwrapPhase(phase, ref);
      }
      if (wantLabels) ys[N + i] = w;
    }
    block[0] = double(N);
    blockLength = 1 + (wantLabels ? 3 : 2) * N;
  } else {
    TVTraceArgs t{};
    t.den = den, t.dd = dd, t.num = num, t.dn = dn;
    t.wantLabels = wantLabels;
    t.negFreq = negFreq != 0;
    t.out = block;
    t.available = target->capacity - at - kHeader;
    const bool fixedX = TVLimitsFixed(target->scale, TV_AXIS_X), fixedY = TVLimitsFixed(target->scale, TV_AXIS_Y);
    // Without fixed limits the Nyquist window is 50 each way, which keeps curves that run to
    // infinity from using up the points; the Nichols window is practically unbounded.
    const double wide = nichols ? 1e18 : 50;
    t.xmin = -wide, t.xmax = wide, t.ymin = -wide, t.ymax = wide;
    if (fixedX) TVXRange(target->scale, &t.xmin, &t.xmax);
    if (fixedY) TVYRange(target->scale, &t.ymin, &t.ymax);
    if (!nichols) {
      t.px = fixedX ? std::fabs(target->scale->upper[0] - target->scale->lower[0]) / 500 : 0.05;
      // Room for the x and y values of the full budget. With labels a point takes three doubles,
      // so in a nearly full list the tracer lowers its capacity below 400 dd instead of failing.
      if (t.available < TVRoomAdd(TVRoomMul(800, dd), 10)) return TV_ERR_PLOT_OVERFLOW;
      t.budget = 400 * dd;
    } else {
      t.px = fixedX ? 2 / std::fabs(target->scale->xFactor) : 0.05;
      t.py = fixedY ? 2 / std::fabs(target->scale->yFactor) : 0.05;
      t.logMagnitude = target->scale && TVIsLogY(target->scale);
      t.budget = 100 * dd;
      if (t.available < 1) return TV_ERR_PLOT_OVERFLOW;
    }
    if (row.discrete) {
      t.thetaMin = range[0];
      // An empty or reversed range, including the default 0 to 0, runs to pi, the highest
      // frequency of a sampled model.
      t.thetaMax = range[0] < range[1] ? range[1] : std::numbers::pi;
      blockLength = nichols ? TVDNichols(&t) : TVDNyquist(&t);
    } else {
      t.delay = tau;
      blockLength = nichols ? TVNichols(&t, range[0], range[1]) : TVNyquist(&t, range[0], range[1]);
    }
  }
  const int64_t n = int64_t(block[0]);
  const double* xs = block + 1;
  const double* ys = xs + n;

  if (nOut > 0) {
    double* out = nullptr;
    if (nOut != 2) {
      if (int code = ZIA_PushMatrix(ctx, n, 1, &out, nullptr)) return code;
      std::memcpy(out, ys + n, size_t(n) * sizeof(double));
    }
    if (nOut >= 2) {
      // Nyquist: imaginary then real parts; Nichols: phases then magnitudes, the first output on top.
      const double* second = nichols ? xs : ys;
      const double* first = nichols ? ys : xs;
      if (int code = ZIA_PushMatrix(ctx, n, 1, &out, nullptr)) return code;
      std::memcpy(out, second, size_t(n) * sizeof(double));
      if (int code = ZIA_PushMatrix(ctx, n, 1, &out, nullptr)) return code;
      std::memcpy(out, first, size_t(n) * sizeof(double));
    }
    return 0;
  }

  const TVStyle_struct& style = row.styles[0];
  TVPutElementHeader(target->list, at, TV_EL_POLYLINE_PARAM, TVElementId(row.id), TVElementId(row.nb), blockLength + 8);
  TVSetStyleInPlotData(target->list, at, &style, false);
  if (!nichols) {
    // Fixed suggested limits: a curve passing near a pole would otherwise blow up the scale and
    // hide the region around the origin.
    const double x[2] = {-5, 5}, y[2] = {-5, 5};
    TVExpandLimits(target->scale, x, y, nullptr, 2);
  } else if (n > 0) {
    double sum = 0;
    for (int64_t i = 0; i <= dd; ++i) sum += den[i];
    double size = 0;
    for (int64_t i = 0; i <= dd; ++i) size += std::fabs(den[i]);
    // A pole at zero frequency: z = 1 makes the coefficient sum vanish, tested relative to their
    // size because of rounding, and s = 0 makes the constant coefficient exactly 0. For z^2 - 1.5
    // z + 0.5 the sum is 0 against a size of 3.
    const bool integrator = row.discrete ? std::fabs(sum) < 1e-9 * size : den[dd] == 0;
    if (integrator) {
      // The magnitude is unbounded towards zero frequency, so the top is set to 5 and only the
      // lower end follows the curve. fmin and fmax pass over NaN points.
      double x[2] = {xs[0], xs[0]}, y[2] = {ys[0], 5};
      for (int64_t i = 0; i < n; ++i) {
        x[0] = std::fmin(x[0], xs[i]), x[1] = std::fmax(x[1], xs[i]);
        y[0] = std::fmin(y[0], ys[i]);
      }
      TVExpandLimits(target->scale, x, y, nullptr, 2);
    } else {
      TVExpandLimits(target->scale, xs, ys, nullptr, n);
    }
  }
  if (style.flags & TV_STYLE_STEMS) TVExpandLimitsToOrigin(target->scale, false, true, false);
  *target->position = at + kHeader + blockLength;
  return 0;
}

}  // namespace

// The LL forms trace the model as given, with the caller's delay, continuous flag and angles; the
// discrete forms below overwrite the first two in the caller's structure.
int64_t TVDNyquistLL(const TVTraceArgs* args) { return Trace(args, false); }
int64_t TVDNicholsLL(const TVTraceArgs* args) { return Trace(args, true); }

int64_t TVDNyquist(TVTraceArgs* args) {
  args->delay = 0;
  args->continuous = false;
  return TVDNyquistLL(args);
}
int64_t TVDNichols(TVTraceArgs* args) {
  args->delay = 0;
  args->continuous = false;
  return TVDNicholsLL(args);
}
int64_t TVNyquist(TVTraceArgs* args, double lo, double hi) { return TraceContinuous(args, lo, hi, false); }
int64_t TVNichols(TVTraceArgs* args, double lo, double hi) { return TraceContinuous(args, lo, hi, true); }

int TVPlotAddNyquist(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  return AddCurve(ctx, nOut, target, row, false);
}

int TVPlotAddNichols(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  return AddCurve(ctx, nOut, target, row, true);
}
