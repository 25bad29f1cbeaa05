#include "control/tv_ctl_bode.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

#include "control/tv_ctl_step.h"
#include "control/zia_tfeval.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "linalg/zia_eigen.h"

namespace {

constexpr int64_t kDefaultPoints = 200;

bool Finite(double x) { return std::isfinite(x); }

// True where rounding has made w useless as an angle: the two forms of the same point on the unit circle no
// longer agree (from about 2.1e9 upward).
bool BeyondAngleRange(double w) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  return std::fabs(std::cos(w) - std::cos(kTwoPi - w)) + std::fabs(std::sin(w) + std::sin(kTwoPi - w)) > 1e-7;
}

// A frequency (an angle for a sampled model) at which a state-space model shows how it behaves as w -> 0+
// around p0 (s = 0, or z = 1 when sampled): 1e-3 of the distance from p0 to its nearest eigenvalue off it (off
// by more than 1e-9 of the farthest); 1e-3 when every eigenvalue lies at p0. Near enough that the lowest power
// of w dominates each output, far enough that an output with a few zeros at p0 stays well above the rounding
// of the response (its terms cancel to w^r of their size). Scratch: n(n + 3) doubles.
double NearZeroFrequency(const double* a, int64_t n, double p0, double* scratch) {
  double* copy = scratch + 3 * n;
  for (int64_t k = 0; k < n * n; ++k) copy[k] = a[k];
  if (n < 1 || !EigReal(copy, n, reinterpret_cast<int64_t*>(scratch), scratch + n, scratch + 2 * n)) return 1e-3;
  const auto distance = [&](int64_t i) { return std::hypot(scratch[n + i] - p0, scratch[2 * n + i]); };
  double top = 0;
  for (int64_t i = 0; i < n; ++i) top = std::fmax(top, distance(i));
  double slow = top;
  for (int64_t i = 0; i < n; ++i)
    if (distance(i) > 1e-9 * top) slow = std::fmin(slow, distance(i));
  return slow > 0 && std::isfinite(slow) ? 1e-3 * slow : 1e-3;
}

// The phase limits as w -> 0+ of the outputs of a single-input state-space model at jw (at e^(jw) for a
// sampled model): near there output c behaves as g (jw)^r, so r comes from the ratio of its magnitudes at w0
// and 2 w0 (NearZeroFrequency) and the sign of g from its phase at w0, both rounded to whole numbers far from
// their rounding. order[c] receives r; an output that is zero there has the limit NaN. Scratch: 4 ny doubles,
// then the larger of FreqRespSS's and n(n + 3).
void SSPhaseLimits(const TVSystem_struct* sys, bool discrete, double* limit, double* order, double* scratch) {
  const int64_t n = sys->ss.n, ny = sys->ss.no;
  double* re1 = scratch;
  double* im1 = re1 + ny;
  double* re2 = im1 + ny;
  double* im2 = re2 + ny;
  double* work = im2 + ny;
  const double w0 = NearZeroFrequency(sys->ss.a, n, discrete ? 1 : 0, work);
  const auto at = [&](double w, double* re, double* im) {
    FreqRespSS(sys->ss.a, sys->ss.b, sys->ss.c, sys->ss.d, n, ny, discrete ? std::cos(w) : 0,
               discrete ? std::sin(w) : w, re, im, work);
  };
  at(w0, re1, im1);
  at(2 * w0, re2, im2);
  for (int64_t c = 0; c < ny; ++c) {
    const double m1 = std::hypot(re1[c], im1[c]), m2 = std::hypot(re2[c], im2[c]);
    if (!(m1 > 0 && m2 > 0) || !Finite(m1) || !Finite(m2)) {
      limit[c] = std::nan("");
      order[c] = 0;
      continue;
    }
    const int64_t r = std::llround(std::log2(m2 / m1));
    const int64_t quarters = std::llround(std::atan2(im1[c], re1[c]) / (std::numbers::pi / 2));
    order[c] = double(r);
    limit[c] = PhaseLimitOnBranch(r, ((quarters - r) % 4 + 4) % 4 == 2);
  }
}

}  // namespace

double TVUnwrapPhase(double phi, double ref) {
  if (std::isnan(phi) || std::isnan(ref)) return phi;
  for (int k = 0; k < 20 && phi > ref + std::numbers::pi; ++k) phi -= 2 * std::numbers::pi;
  for (int k = 0; k < 20 && phi < ref - std::numbers::pi; ++k) phi += 2 * std::numbers::pi;
  return phi;
}

int AddBode(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row, TVBodeKind kind) {
  const TVSystem_struct* const sys = row.sys;
  double tau = 0, range[2] = {0, 0};
  if (int code = GetOptions(ctx, row.optDepth, row.discrete, &tau, nullptr, nullptr, nullptr, range)) return code;
  if (row.discrete) tau = 0;
  const bool isSS = sys->kind == TV_SYSTEM_SS;
  const bool logX = target->scale && TVIsLogX(target->scale);
  const int64_t at0 = *target->position;

  // The frequency interval.
  double wmin = 0, wmax = 0;
  if (!row.vector) {
    if (range[0] < range[1]) {
      wmin = range[0], wmax = range[1];
    } else if (TVLimitsFixed(target->scale, TV_AXIS_X)) {
      TVXRange(target->scale, &wmin, &wmax);
      if (wmin < 0 && wmax > -10 * wmin) wmin = 0;
    } else if (row.discrete) {
      wmin = logX ? std::numbers::pi / (1000 * row.T) : 0;
      wmax = std::numbers::pi / row.T;
    } else if (!isSS) {
      const int64_t dd = sys->tf.dd;
      if (TVRoomAdd(at0, CalcInterestingTFScratch(dd)) >= target->capacity) return TV_ERR_PLOT_OVERFLOW;
      CalcInterestingFreqRange(sys->tf.den, dd, logX, target->list + at0, &wmin, &wmax);
    } else {
      const int64_t n = sys->ss.n;
      if (TVRoomAdd(at0, CalcInterestingSSScratch(n)) >= target->capacity) return TV_ERR_PLOT_OVERFLOW;
      CalcInterestingFreqSSRange(sys->ss.a, n, logX, target->list + at0, &wmin, &wmax);
    }
  }

  // Room: the curves, then for a state space the per-curve results and the kernels' work.
  const int64_t k = !isSS ? 1 : kind == TVBodeKind::sigma ? sys->ss.ni : sys->ss.no;
  const int64_t N = row.vector ? row.vectorLength : kDefaultPoints;
  const int64_t each = TVRoomAdd(TV_CURVE_HEAD, TVRoomMul(2, N));
  const int64_t curves = TVRoomMul(k, each);
  const bool phase = kind == TVBodeKind::phase;
  int64_t perCurve = 1, workDoubles = 0;
  if (isSS) {
    const int64_t n = sys->ss.n, ni = sys->ss.ni, no = sys->ss.no;
    perCurve = std::max({no, ni, int64_t(1)});
    // The phase's limits at w -> 0+ take two more responses of every output.
    const int64_t limits = phase ? 4 * no : 0;
    workDoubles = std::max({n, FreqRespSSScratch(n, no) + limits, SigmaRespSSScratch(n, ni, no),
                            CalcInterestingSSScratch(n) + limits});
  }
  // Two result rows, then for the phase its limits at w -> 0+ and their orders.
  const int64_t need = TVRoomAdd(curves, TVRoomAdd(TVRoomMul(phase ? 4 : 2, perCurve), workDoubles));
  if (!TVPlotRoom(at0, target->capacity, need)) return TV_ERR_PLOT_OVERFLOW;
  // The curves, then two result rows and the work area, all within the list.
  assert(at0 >= 0 && need >= curves && at0 + need <= target->capacity);
  double* resRe = target->list + at0 + curves;
  double* resIm = resRe + perCurve;
  double* limit = resIm + perCurve;
  double* order = limit + perCurve;
  double* work = phase ? order + perCurve : limit;

  // Balancing: B's rows divided and C's columns multiplied by the factors, the transfer matrix unchanged.
  if (isSS && sys->ss.n > 0) {
    const int64_t n = sys->ss.n;
    BalanceMatrix(sys->ss.a, nullptr, n, work);
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t c = 0; c < sys->ss.ni; ++c) sys->ss.b[j * sys->ss.ni + c] /= work[j];
      for (int64_t r = 0; r < sys->ss.no; ++r) sys->ss.c[r * n + j] *= work[j];
    }
  }

  // The frequencies, in curve 0.
  double* w = target->list + at0 + TV_CURVE_HEAD;
  const bool linearGrid = !row.vector && !logX;
  const double h = N > 1 ? (wmax - wmin) / double(N - 1) : 0;
  // Evaluation at one frequency (theta = w T on the unit circle for a sampled model).
  const auto point = [&](double ev, double* pRe, double* pIm) {
    if (row.discrete) {
      *pRe = std::cos(ev * row.T), *pIm = std::sin(ev * row.T);
    } else {
      *pRe = 0, *pIm = ev;
    }
  };
  bool refined = false;
  if (row.vector) {
    std::memcpy(w, row.vector, size_t(N) * sizeof(double));
  } else if (logX) {
    const double r = N > 1 ? std::pow(wmax / wmin, 1.0 / double(N - 1)) : 1;
    w[0] = wmin;
    for (int64_t i = 1; i < N; ++i) w[i] = w[i - 1] * r;
    w[N - 1] = wmax;
  } else {
    if (wmin == 0) {
      // An infinite response at frequency 0 makes the grid dense near 0.
      double pRe, pIm;
      point(0, &pRe, &pIm);
      if (!isSS) {
        double re, im;
        TFEval(sys->tf.num, sys->tf.dn, sys->tf.den, sys->tf.dd, &re, &im, pRe, pIm);
        refined = !Finite(re) || !Finite(im);
      } else {
        SigmaRespSS(sys->ss.a, sys->ss.b, sys->ss.c, sys->ss.d, sys->ss.n, sys->ss.ni, pRe, pIm, sys->ss.no, resRe,
                    work);
        for (int64_t j = 0; j < sys->ss.ni; ++j) refined = refined || !Finite(resRe[j]);
      }
    }
    w[0] = wmin;
    for (int64_t i = 1; i < N; ++i) {
      const double inc = !refined ? h : i <= 10 ? h / 10 : i < N - 10 ? h : 2 * h;
      w[i] = w[i - 1] + inc;
    }
    w[N - 1] = wmax;
  }

  // The phase as w -> 0+: the value at w = 0, and where poles or zeros lie at the origin, the branch the curve
  // starts from (elsewhere the first value is taken within half a turn of -pi/2).
  if (phase) {
    if (!isSS) {
      int64_t r = 0;
      limit[0] = TFPhaseLimit(sys->tf.num, sys->tf.dn, sys->tf.den, sys->tf.dd, row.discrete ? 1 : 0, &r);
      order[0] = double(r);
    } else {
      SSPhaseLimits(sys, row.discrete, limit, order, work);
    }
  }

  // The values, curve by curve. Only a sampled model uses the frequency as an angle (w T): a continuous one has
  // no frequency too high to evaluate, whatever its time scale.
  const bool guarded = row.discrete && (linearGrid || (row.vector && isSS));
  bool reset = false;
  double ev = 0;
  for (int64_t i = 0; i < N; ++i) {
    if (!reset) {
      ev = w[i];
    } else if (row.vector) {
      ev = w[i];
    } else {
      ev += w[i] - w[i - 1];
    }
    if (guarded && BeyondAngleRange(row.discrete ? ev * row.T : ev)) {
      ev = 0;
      reset = true;
    }
    double pRe, pIm;
    point(ev, &pRe, &pIm);
    if (!isSS) {
      double re, im;
      TFEval(sys->tf.num, sys->tf.dn, sys->tf.den, sys->tf.dd, &re, &im, pRe, pIm);
      resRe[0] = re, resIm[0] = im;
    } else if (kind == TVBodeKind::sigma) {
      SigmaRespSS(sys->ss.a, sys->ss.b, sys->ss.c, sys->ss.d, sys->ss.n, sys->ss.ni, pRe, pIm, sys->ss.no, resRe,
                  work);
    } else {
      FreqRespSS(sys->ss.a, sys->ss.b, sys->ss.c, sys->ss.d, sys->ss.n, sys->ss.no, pRe, pIm, resRe, resIm, work);
    }
    for (int64_t c = 0; c < k; ++c) {
      double* values = target->list + at0 + c * each + TV_CURVE_HEAD + N;
      double v;
      if (kind == TVBodeKind::magnitude) {
        v = std::hypot(resRe[c], resIm[c]);
      } else if (kind == TVBodeKind::sigma) {
        v = resRe[c];
      } else {
        const bool startBranch = order[c] != 0 && !std::isnan(limit[c]);
        const double ref = i > 0 ? values[i - 1] : startBranch ? limit[c] : -std::numbers::pi / 2;
        if (ev == 0 && !std::isnan(limit[c]) && !(row.vector == nullptr && logX)) {
          // At w = 0 itself the response is 0, infinite or 0/0 with a pole or zero there: its limit.
          v = TVUnwrapPhase(limit[c], ref);
        } else {
          v = TVUnwrapPhase(std::atan2(resIm[c], resRe[c]) - tau * w[i], ref);
        }
      }
      values[i] = v;
    }
  }

  for (int64_t c = 0; c < k; ++c) {
    double* e = target->list + at0 + c * each;
    e[TV_CURVE_HEAD - 1] = double(N);
    if (c > 0) std::memcpy(e + TV_CURVE_HEAD, w, size_t(N) * sizeof(double));
  }
  return TVCommitCurves(ctx, nOut, target->list, target->position, k, row.id, row.nb, 0, row.styles, target->scale);
}

int TVPlotAddBodeMag(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  return AddBode(ctx, nOut, target, row, TVBodeKind::magnitude);
}

int TVPlotAddBodePhase(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  return AddBode(ctx, nOut, target, row, TVBodeKind::phase);
}

int TVPlotAddSigma(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  return AddBode(ctx, nOut, target, row, TVBodeKind::sigma);
}
