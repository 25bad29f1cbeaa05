#include "control/tv_ctl_lsim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "control/tv_ctl_fetch.h"
#include "control/tv_ctl_step.h"
#include "control/zia_discretise.h"
#include "control/zia_lti.h"
#include "engine/zia_args.h"
#include "engine/zia_base.h"
#include "engine/zia_collection.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plot_options.h"
#include "figures/tv_style_args.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"

namespace {

// Instant counts beyond this are refused before any room is computed (no list holds them).
constexpr double kMaxInstants = 1e9;
// An interval end within this many periods beyond an instant counts as that instant (rounding of the times).
constexpr double kInstantSlack = 1e-9;

// ceil((tmax - f)/T + 1) as a count; -1 when it is not finite or too large, 0 when negative.
int64_t InstantCount(double tmax, double f, double T) {
  const double h = std::ceil((tmax - f) / T + 1 - kInstantSlack);
  if (!(h <= kMaxInstants)) return -1;
  return h > 0 ? int64_t(h) : 0;
}

}  // namespace

int AddDLSimTF(const double* b, int64_t m, const double* a, int64_t n, const double* u, int64_t s, double T,
               double tmin, double tmax, double d, bool stairs, double* buffer, int64_t capacity,
               int64_t* index) {
  const int64_t at = *index;
  if (!(T > 0)) {
    if (at + 1 > capacity) return TV_ERR_PLOT_OVERFLOW;
    buffer[at] = 0;
    *index = at + 1;
    return ZIA_OK;
  }
  const double b0 = std::floor((tmin - d) / T) * T;  // first instant shown
  const double f = std::min(0.0, b0);                // first instant simulated
  const int64_t H = InstantCount(tmax - d, f, T);
  if (H < 0 || !(std::fabs(b0 / T) <= kMaxInstants)) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t drop = std::clamp<int64_t>(int64_t(std::floor((b0 - f) / T + 0.5)), 0, H);
  const int64_t shown = H - drop;
  const int64_t P = stairs ? 2 * shown : shown;
  // P, the times, the values, then the values of every instant while they are worked out.
  if (TVRoomAdd(TVRoomAdd(at + 1, TVRoomMul(2, P)), H) > capacity) return TV_ERR_PLOT_OVERFLOW;
  double* t = buffer + at + 1;
  double* v = t + P;
  double* y = v + P;
  // Instants before time 0 and the relative degree give zeros; j counts the instants from there on.
  const int64_t first = std::min(H, int64_t(std::llround(-f / T)) + std::max<int64_t>(0, n - m));
  std::fill(y, y + first, 0.0);
  for (int64_t i = first; i < H; ++i) {
    const int64_t j = i - first;
    double acc = 0;
    for (int64_t k = 0; k <= std::min(j, m); ++k)
      if (j - k < s) acc += b[k] * u[j - k];
    for (int64_t k = 1; k <= std::min(j, n); ++k) acc -= a[k] * y[i - k];
    y[i] = acc / a[0];
  }
  for (int64_t i = drop, q = 0; i < H; ++i, ++q) {
    const double time = f + double(i) * T + d;
    if (stairs) {
      t[2 * q] = time;
      t[2 * q + 1] = time + T;
      v[2 * q] = v[2 * q + 1] = y[i];
    } else {
      t[q] = time;
      v[q] = y[i];
    }
  }
  buffer[at] = double(P);
  *index = at + 1 + 2 * P;
  return ZIA_OK;
}

int AddDLSimSS(const double* Ad, const double* Bd, const double* C, const double* D, int64_t n, int64_t nu,
               double T, double tmin, double tmax, double d, int64_t ny, const double* u, int64_t count,
               const double* x0, bool stairs, double* block, int64_t free, int64_t* points, bool restBefore) {
  *points = 0;
  if (!(T > 0)) return ZIA_OK;
  const bool rest = restBefore || !x0;
  // An initial state of its own holds at time 0, so nothing is drawn before it.
  const double tminShown = !rest && tmin < 0 ? 0 : tmin;
  const double f = std::floor((tminShown - d) / T) * T;
  const int64_t J = InstantCount(tmax - d, f, T);
  if (J < 0 || !(std::fabs(f / T) <= kMaxInstants)) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t P = stairs ? 2 * J : J;
  if (TVRoomAdd(TVRoomMul(ny + 1, P), 2 * n) > free) return TV_ERR_PLOT_OVERFLOW;
  double* x = block + free - 2 * n;
  double* next = x + n;
  if (x0) {
    std::memcpy(x, x0, sizeof(double) * size_t(n));
  } else {
    std::fill(x, x + n, 0.0);
  }
  double* times = block;
  int64_t k = 0;  // input row
  const auto put = [&](int64_t q, double time, int64_t r, double value) {
    double* v = block + (r + 1) * P;
    if (stairs) {
      times[2 * q] = time;
      times[2 * q + 1] = time + T;
      v[2 * q] = v[2 * q + 1] = value;
    } else {
      times[q] = time;
      v[q] = value;
    }
  };
  const auto advance = [&] {
    const double* uk = k < count ? u + k * nu : nullptr;
    for (int64_t i = 0; i < n; ++i) {
      double acc = 0;
      for (int64_t j = 0; j < n; ++j) acc += Ad[i * n + j] * x[j];
      if (uk)
        for (int64_t j = 0; j < nu; ++j) acc += Bd[i * nu + j] * uk[j];
      next[i] = acc;
    }
    std::memcpy(x, next, sizeof(double) * size_t(n));
    ++k;
  };
  int64_t q = 0;
  double start = f;  // time of the first simulated point
  if (f > 0) {
    // The state runs from time 0 to the first shown instant without drawing.
    for (int64_t steps = std::llround(f / T); k < steps;) advance();
  } else if (rest) {
    for (; q < J && f + double(q) * T < -T / 2; ++q)
      for (int64_t r = 0; r < ny; ++r) put(q, f + double(q) * T + d, r, 0);
    start = f + double(q) * T;
  } else {
    start = 0;
  }
  for (int64_t i = 0; q < J; ++q, ++i) {
    const double time = start + double(i) * T + d;
    const double* uk = D && k < count ? u + k * nu : nullptr;
    for (int64_t r = 0; r < ny; ++r) {
      double y = 0;
      for (int64_t j = 0; j < n; ++j) y += C[r * n + j] * x[j];
      if (uk)
        for (int64_t j = 0; j < nu; ++j) y += D[r * nu + j] * uk[j];
      put(q, time, r, y);
    }
    advance();
  }
  *points = P;
  return ZIA_OK;
}

int Interpolate(double* block, int64_t ny, int64_t J, int64_t free, const double* targets, int64_t s) {
  if (TVRoomMul(ny + 1, TVRoomAdd(s, std::max(J, s))) > free) return TV_ERR_PLOT_OVERFLOW;
  const double* tau = block;
  double* out = block + (ny + 1) * J;
  int64_t i = 0;  // tau[i] <= target < tau[i + 1] for the last target, when there was one
  for (int64_t k = 0; k < s; ++k) {
    const double tk = targets[k];
    out[k] = tk;
    for (int64_t r = 0; r < ny; ++r) {
      const double* y = block + (r + 1) * J;
      double value;
      if (J == 0 || tk < tau[0]) {
        value = 0;
      } else if (tk >= tau[J - 1]) {
        value = y[J - 1];
      } else if (tk != tk) {
        value = tk;
      } else {
        if (tk < tau[i]) i = 0;
        while (i + 1 < J && tau[i + 1] <= tk) ++i;
        value = ((tk - tau[i]) * y[i + 1] + (tau[i + 1] - tk) * y[i]) / (tau[i + 1] - tau[i]);
      }
      out[(r + 1) * s + k] = value;
    }
  }
  std::memmove(block, out, sizeof(double) * size_t((ny + 1) * s));
  return ZIA_OK;
}

namespace {

constexpr int kErrNotColumn = 23;  // "ZIA:nonColumnVector"
// Grid points of a continuous simulation beyond this are refused.
constexpr double kMaxGrid = 1000000;

// A model or signal argument: a plain double matrix (its real part).
int GetArg(ZIAContext* ctx, int64_t n, int64_t k, TVMatrixArg* m) { return TVGetMatrixArg(ctx, TVArgDepth(n, k), m); }

// The input at time v from samples u at times t (s of them), the column of u at `col` of `stride` columns:
// 0 before the first sample and after the last, linear in between. The last sample holds at its own time,
// which a grid instant may miss by rounding (within 1e-9 of the span).
double InputAt(const double* t, const double* u, int64_t s, int64_t stride, int64_t col, int64_t* i, double v) {
  if (s == 0 || !(v >= t[0])) return 0;
  if (!(v < t[s - 1])) return v - t[s - 1] <= 1e-9 * (t[s - 1] - t[0]) ? u[(s - 1) * stride + col] : 0;
  if (v < t[*i]) *i = 0;
  while (*i + 1 < s && t[*i + 1] <= v) ++*i;
  const int64_t a = *i, b = a + 1;
  return ((v - t[a]) * u[b * stride + col] + (t[b] - v) * u[a * stride + col]) / (t[b] - t[a]);
}

// Moves the simulation block at list[at] (P times, then P values of each of ny outputs) into ny curve
// elements laid out from `at`, the last output first so that nothing is overwritten before it is read.
void BlockToCurves(double* list, int64_t at, int64_t ny, int64_t P) {
  double* base = list + at;
  const int64_t stride = TVCurveDoubles(P);
  for (int64_t r = ny - 1; r >= 0; --r) {
    double* curve = base + r * stride;
    std::memmove(curve + TV_CURVE_HEAD + P, base + (r + 1) * P, sizeof(double) * size_t(P));
    std::memmove(curve + TV_CURVE_HEAD, base, sizeof(double) * size_t(P));
    curve[TV_CURVE_HEAD - 1] = double(P);
  }
}

}  // namespace

int TVPlotAddLSim(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row, int64_t s,
                  const double* t, const double* u, const double* x0) {
  const TVSystem_struct* const sys = row.sys;
  double d = 0, range[2] = {0, 0};
  uint8_t tOnly = 0;
  if (int code = GetOptions(ctx, row.optDepth, row.discrete, &d, nullptr, nullptr, &tOnly, range)) return code;
  if (row.discrete) d = 0;
  double tmin = 0, tmax = 0;
  if (range[0] < range[1]) {
    tmin = range[0], tmax = range[1];
  } else if (TVLimitsFixed(target->scale, TV_AXIS_X)) {
    TVXRange(target->scale, &tmin, &tmax);
  } else if (row.discrete) {
    tmax = double(s - 1) * row.T;
  } else if (s > 0) {
    tmin = t[0], tmax = t[s - 1];
  }
  // A continuous simulation starts at the first sample when that lies after 0; times are taken from there on.
  const double origin = !row.discrete && s > 0 && t[0] > 0 ? t[0] : 0;
  tmin -= origin, tmax -= origin;
  const bool stairs = (row.styles[0].flags & TV_STYLE_STAIRS) != 0;
  const bool isTF = sys->kind == TV_SYSTEM_TF;
  const int64_t ny = isTF ? 1 : sys->ss.no;
  const int64_t at = *target->position;
  if (at > target->capacity) return TV_ERR_PLOT_OVERFLOW;
  int64_t end = target->capacity;  // working arrays are carved from the far end
  const auto takeEnd = [&](int64_t count, double** p) {
    if (TVRoomAdd(at, count) > end) return false;
    end -= count;
    *p = target->list + end;
    return true;
  };
  int64_t P = 0, J = 0;
  double* block = target->list + at;  // times, then the values of each output
  if (isTF) {
    const double* num = sys->tf.num;
    const double* den = sys->tf.den;
    const int64_t m = sys->tf.dn, n = sys->tf.dd;
    if (m > n) return ZIA_ERR_INCOMP_SIZE;
    int64_t index = at + TV_CURVE_HEAD - 1;
    if (row.discrete) {
      if (int code = AddDLSimTF(num, m, den, n, u, s, row.T, tmin, tmax, 0, stairs, target->list, end, &index))
        return code;
    } else {
      double h = (tmax - tmin) / 200;
      double countD = std::floor((tmax - std::min(0.0, tmin)) / h + 0.5) + 1;
      if (!(tmax > tmin)) h = 1, countD = 1;
      const double step = s >= 2 ? t[1] - t[0] : 0;
      bool uniform = s >= 200 && step > 0 && std::fabs(t[0] - origin) <= 1e-5 * step;
      for (int64_t k = 2; uniform && k < s; ++k) uniform = std::fabs(t[k] - t[k - 1] - step) <= 1e-5 * step;
      if (!(countD <= kMaxGrid)) return ZIA_ERR_OBJ_TOO_LARGE;
      int64_t count = int64_t(countD);
      const double* input = u;
      if (uniform) {
        h = step, count = s;
      } else {
        double* resampled = nullptr;
        if (!takeEnd(count, &resampled)) return TV_ERR_PLOT_OVERFLOW;
        int64_t i = 0;
        for (int64_t j = 0; j < count; ++j) resampled[j] = InputAt(t, u, s, 1, 0, &i, origin + double(j) * h);
        input = resampled;
      }
      // Through the balanced realisation, sampled with a triangle hold. The model rests until time 0 and the
      // input starts there at its first sample: the hold's state at time 0 is the equivalent of rest under
      // that sample, so that the response starts at D u0 (the hold would otherwise ramp the input up from 0
      // over the step before time 0 and show every value half a step late).
      double *a = nullptr, *b = nullptr, *c = nullptr, *dm = nullptr, *scale = nullptr;
      double *Ad = nullptr, *Bd = nullptr, *Dd = nullptr, *xe = nullptr, *hold = nullptr;
      if (!takeEnd(n * n, &a) || !takeEnd(n, &b) || !takeEnd(n, &c) || !takeEnd(1, &dm) || !takeEnd(n, &scale) ||
          !takeEnd(n * n, &Ad) || !takeEnd(n, &Bd) || !takeEnd(1, &Dd) || !takeEnd(n, &xe) ||
          !takeEnd(SSContToDiscreteFOHScratch(n, 1), &hold))
        return TV_ERR_PLOT_OVERFLOW;
      Tf2SsBalanced(num, m, den, n, a, b, c, dm, scale);
      std::fill(xe, xe + n, 0.0);
      SSContToDiscreteFOH(a, b, c, dm, n, 1, h, 1, Ad, Bd, Dd, hold, xe, input);
      if (int code = AddDLSimSS(Ad, Bd, c, Dd, n, 1, h, tmin, tmax, d, 1, input, count, xe, stairs, block,
                                end - at, &J, true))
        return code;
      P = J;
    }
    if (row.discrete) {
      P = J = int64_t(target->list[at + TV_CURVE_HEAD - 1]);
      block = target->list + at + TV_CURVE_HEAD;
    }
  } else {
    const int64_t n = sys->ss.n, nu = sys->ss.ni;
    const double* A = sys->ss.a;
    const double* B = sys->ss.b;
    const double* C = sys->ss.c;
    const double* D = sys->ss.d;
    if (row.discrete) {
      if (int code = AddDLSimSS(A, B, C, D, n, nu, row.T, tmin, tmax, 0, ny, u, s, x0, stairs, block, end - at, &J))
        return code;
    } else {
      double h = (tmax - tmin) / 200;
      if (!(tmax > tmin)) h = 1;
      if (TVRoomAdd(at, 3015) < target->capacity && s >= 2) {
        double smallest = h;
        for (int64_t k = 1; k < s; ++k)
          if (t[k] - t[k - 1] > 0) smallest = std::min(smallest, t[k] - t[k - 1]);
        if (smallest < h) h = (tmax - tmin) / smallest + 1 >= 1000 ? (tmax - tmin) / 999 : smallest;
      }
      // The grid runs from time 0 (the model's time origin) to the last instant shown.
      const double countD = std::max(1.0, std::ceil((tmax - d) / h) + 1);
      if (!(countD <= kMaxGrid)) return ZIA_ERR_OBJ_TOO_LARGE;
      const int64_t count = int64_t(countD);
      double *rows = nullptr, *Ad = nullptr, *Bd = nullptr, *Dd = nullptr, *xe = nullptr, *hold = nullptr;
      if (!takeEnd(TVRoomMul(count, nu), &rows) || !takeEnd(n * n, &Ad) || !takeEnd(n * nu, &Bd) ||
          !takeEnd(ny * nu, &Dd) || !takeEnd(n, &xe) || !takeEnd(SSContToDiscreteFOHScratch(n, nu), &hold))
        return TV_ERR_PLOT_OVERFLOW;
      for (int64_t c = 0; c < nu; ++c) {
        int64_t i = 0;
        for (int64_t j = 0; j < count; ++j)
          rows[j * nu + c] = InputAt(t, u, s, nu, c, &i, origin + double(j) * h);
      }
      // The hold's state at time 0 is the equivalent of x0 (rest without one) under the first input row.
      if (x0) {
        std::memcpy(xe, x0, sizeof(double) * size_t(n));
      } else {
        std::fill(xe, xe + n, 0.0);
      }
      SSContToDiscreteFOH(A, B, C, D, n, nu, h, ny, Ad, Bd, Dd, hold, xe, rows);
      if (int code = AddDLSimSS(Ad, Bd, C, Dd, n, nu, h, tmin, tmax, d, ny, rows, count, xe, stairs, block,
                                end - at, &J, !x0))
        return code;
    }
    P = J;
  }
  if (origin != 0)
    for (int64_t i = 0; i < J; ++i) block[i] += origin;
  if (tOnly && !row.discrete) {
    if (int code = Interpolate(block, ny, J, target->list + target->capacity - block, t, s)) return code;
    P = s;
  }
  // The curves, built in place from the block.
  if (TVRoomAdd(at, TVRoomMul(ny, TVCurveDoubles(P))) > target->capacity) return TV_ERR_PLOT_OVERFLOW;
  if (isTF && row.discrete) {
    target->list[at + TV_CURVE_HEAD - 1] = double(P);  // the block already lies after the point count
  } else {
    BlockToCurves(target->list, at, ny, P);
  }
  return TVCommitCurves(ctx, nOut, target->list, target->position, ny, row.id, row.nb, isTF ? 0 : 1, row.styles,
                        target->scale);
}

int TVXF_LSim(bool discrete, ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target) {
  // Where the producer writes: the command's list, or the scratch list carved off it.
  TVCommandTarget out = *target;
  const TVStyle_struct* const defaultStyle = TVCtlDefaultStyle(target, TV_STYLE_DRAW);
  int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  double id = -1;
  bool namedId = false;
  if (int code = TVPopIdArgument(ctx, &n, &id, &namedId)) return code;
  const bool isSS = n > 5 && ZIA_IsMatrix(ctx, TVArgDepth(n, 4)) && ZIA_IsMatrix(ctx, TVArgDepth(n, 5));
  const bool hasX0 = isSS && n > 6 && ZIA_IsMatrix(ctx, TVArgDepth(n, 6));
  const int64_t fixed = isSS ? (hasX0 ? 7 : 6) : 4;
  if (n < fixed) return ZIA_ERR_TOO_FEW_INPUTS;
  // Trailing arguments: the id, the response options, named plot options and one style.
  TVStyle_struct fallback = TVStyleOrInitial(defaultStyle);
  TVStyle_struct* decoded = nullptr;
  int64_t decodedCount = 0;
  int64_t optDepth = -1;
  if (n > fixed) {
    if (!namedId)
      if (int code = TVPopPositionalId(ctx, &n, fixed, &id)) return code;
    if (int code = TVPlotCollectResponseOptFromNamedArgs(ctx, &n)) return code;
    optDepth = 0;
    if (int code = TVCollectPlotSetFromNamedArgs(ctx, &n)) return code;
    for (int64_t depth = 0; depth <= TVArgDepth(n, fixed); ++depth) {
      if (!TVIsStyleArg(ctx, depth)) continue;
      if (int code = TVDecodeStyleArg(ctx, depth, &fallback, &decoded, &decodedCount)) return code;
      if (depth == 0) optDepth = 1;
      break;
    }
    if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
    if (n > fixed + 1 + (decoded ? 1 : 0)) return ZIA_ERR_BAD_ARG;
  }

  TVCtlScratch scratch;
  int64_t ownPosition = 0;
  if (int code = TVStartCtlScratch(ctx, &scratch, &out.list, &out.capacity, &out.position, &ownPosition)) return code;
  const int64_t start = *out.position;
  if (nOut <= 0)
    if (int code = TVStartListIfEmpty(out.list, out.capacity, out.position, out.scale)) return code;

  TVMatrixArg uArg, tArg;
  if (int code = GetArg(ctx, n, fixed - (hasX0 ? 3 : 2), &uArg)) return code;
  if (int code = GetArg(ctx, n, fixed - (hasX0 ? 2 : 1), &tArg)) return code;
  double T = 1;
  if (discrete && tArg.Count() != 1) return ZIA_ERR_NON_SCALAR_ARG;
  if (discrete) T = tArg.re[0];
  const double* t = discrete ? nullptr : tArg.re;
  TVStyle_struct* styles = nullptr;
  TVCtlRow row;
  row.T = T;
  row.id = id;
  row.discrete = discrete;
  row.optDepth = optDepth;
  int code = 0;
  bool produced = true;
  if (!isSS) {
    TVMatrixArg num, den;
    if ((code = GetArg(ctx, n, 0, &num)) || (code = GetArg(ctx, n, 1, &den))) return code;
    const int64_t s = uArg.Count();
    if (!discrete && tArg.Count() != s) return ZIA_ERR_INCOMP_SIZE;
    if (num.rows != den.rows && num.rows != 1 && den.rows != 1) return ZIA_ERR_INCOMP_SIZE;
    if (den.cols < num.cols) return ZIA_ERR_INCOMP_SIZE;
    const int64_t rows = std::max(num.rows, den.rows);
    if (nOut > 0 && rows > 1) return ZIA_ERR_BAD_SIZE;
    produced = num.cols > 0 && rows > 0;
    if (produced) {
      if ((code = TVPlaceStyles(&scratch, decoded, decodedCount, &fallback, rows, &styles))) return code;
      for (int64_t r = 0; r < rows; ++r) {
        const double* nr = num.re + (num.rows == 1 ? 0 : r) * num.cols;
        const double* dr = den.re + (den.rows == 1 ? 0 : r) * den.cols;
        const int64_t kn = TVFirstNonZero(nr, num.cols), kd = TVFirstNonZero(dr, den.cols);
        if (dr[kd] == 0) {  // an all-zero denominator
          code = ZIA_ERR_BAD_ARG;
          break;
        }
        TVSystem_struct sys{};
        sys.kind = TV_SYSTEM_TF;
        sys.tf = {nr + kn, dr + kd, num.cols - 1 - kn, den.cols - 1 - kd};
        row.sys = &sys;
        row.styles = &styles[r];
        if ((code = TVPlotAddLSim(ctx, nOut, &out, row, s, t, uArg.re, nullptr))) break;
      }
    }
  } else {
    TVMatrixArg A, B, C, D, x0;
    if ((code = GetArg(ctx, n, 0, &A)) || (code = GetArg(ctx, n, 1, &B)) || (code = GetArg(ctx, n, 2, &C)) ||
        (code = GetArg(ctx, n, 3, &D)))
      return code;
    if (hasX0 && (code = GetArg(ctx, n, 6, &x0))) return code;
    const int64_t ns = A.rows;
    // A single-row input of a one-input model is a column of samples.
    const int64_t nuModel = D.Count() > 0 ? D.cols : B.cols;
    int64_t nu = uArg.cols, s = uArg.rows;
    if (uArg.rows == 1 && nuModel == 1) nu = 1, s = uArg.cols;
    const int64_t ny = D.Count() > 0 ? D.rows : C.rows;
    // Without states, C and B may be empty.
    if (A.cols != ns || (hasX0 && x0.Count() != ns) || (D.Count() > 0 && D.cols != nu) ||
        (ns > 0 && (C.rows != ny || B.cols != nu)) || C.cols != ns || B.rows != ns ||
        (!discrete && tArg.Count() != s))
      return ZIA_ERR_INCOMP_SIZE;
    if ((code = TVPlaceStyles(&scratch, decoded, decodedCount, &fallback, ny, &styles))) return code;
    TVSystem_struct sys{};
    sys.kind = TV_SYSTEM_SS;
    sys.ss = {const_cast<double*>(A.re), const_cast<double*>(B.re), const_cast<double*>(C.re),
              D.Count() > 0 ? const_cast<double*>(D.re) : nullptr, ns, nu, ny};
    row.sys = &sys;
    row.styles = styles;
    code = TVPlotAddLSim(ctx, nOut, &out, row, s, t, uArg.re, hasX0 ? x0.re : nullptr);
  }
  if (code) {
    *out.position = start;
    return TVCtlScratchCode(ctx, code, !target->list);
  }
  int64_t pushed = nOut > 0 ? std::min<int64_t>(nOut, 2) : 0;
  if (!produced) {
    // Without a transfer function there is no response: empty results.
    for (int64_t k = 0; k < pushed; ++k)
      if ((code = ZIA_PushEmptyArray(ctx))) return ZIA_RemoveObjects(ctx, 0, k), code;
  }
  return TVFinishRow(ctx, n, nOut, pushed);
}

int TVXF_Initial(bool discrete, ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target) {
  // Where the producer writes: the command's list, or the scratch list carved off it.
  TVCommandTarget out = *target;
  const TVStyle_struct* const defaultStyle = TVCtlDefaultStyle(target, TV_STYLE_DRAW);
  int64_t n = nIn;
  if (int code = ZIA_CheckArgTypes(ctx, n, nullptr)) return code;
  double id = -1;
  bool namedId = false;
  if (int code = TVPopIdArgument(ctx, &n, &id, &namedId)) return code;
  const int64_t dt = discrete ? 1 : 0;
  const bool longForm = n >= 5 + dt && ZIA_IsMatrix(ctx, TVArgDepth(n, 3 + dt));
  const int64_t fixed = (longForm ? 5 : 3) + dt;
  if (n < fixed) return ZIA_ERR_TOO_FEW_INPUTS;
  TVStyle_struct fallback = TVStyleOrInitial(defaultStyle);
  TVStyle_struct* decoded = nullptr;
  int64_t decodedCount = 0;
  int64_t optDepth = -1;
  if (n > fixed) {
    // The options structure goes right after the fixed arguments; then an id and a style from the end.
    if (int code = TVPlotCollectResponseOptFromNamedArgs(ctx, &n)) return code;
    if (int code = TVCollectPlotSetFromNamedArgs(ctx, &n)) return code;
    if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
    const int64_t place = TVArgDepth(n, fixed);
    for (int64_t depth = 0; depth <= place; ++depth) {
      if (!ZIA_IsStruct(ctx, depth) || TVIsStyleArg(ctx, depth)) continue;
      ZIA_RollObjectsN(ctx, depth + 1, 1);
      ZIA_RollObjectsN(ctx, place + 1, place);
      break;
    }
    if (n == fixed + 3 && !namedId) {
      if (int code = ZIA_GetReal(ctx, 0, &id)) return code;
      ZIA_RemoveObjects(ctx, 0, 1);
      --n;
    }
    if (n == fixed + 2) {
      if (int code = TVDecodeStyleArg(ctx, 0, &fallback, &decoded, &decodedCount)) return code;
    }
    if (n > fixed + 1 + (decoded ? 1 : 0)) return ZIA_ERR_BAD_ARG;
    optDepth = TVArgDepth(n, fixed);
  }

  TVMatrixArg A, B, C, D, x0, Targ;
  int code = 0;
  if ((code = GetArg(ctx, n, fixed - 1, &x0))) return code;
  if (x0.cols > 1) return kErrNotColumn;
  const int64_t ns = x0.rows;
  if (discrete && (code = GetArg(ctx, n, fixed - 2, &Targ))) return code;
  if (discrete && Targ.Count() != 1) return ZIA_ERR_NON_SCALAR_ARG;
  if ((code = GetArg(ctx, n, 0, &A))) return code;
  if ((code = GetArg(ctx, n, longForm ? 2 : 1, &C))) return code;
  if (longForm && ((code = GetArg(ctx, n, 1, &B)) || (code = GetArg(ctx, n, 3, &D)))) return code;
  if (C.cols != ns || (longForm && C.rows != D.rows)) return ZIA_ERR_INCOMP_SIZE;
  if (longForm && (B.rows != ns || B.cols != D.cols)) return ZIA_ERR_INCOMP_SIZE;
  if (A.rows != ns || A.cols != ns) return ZIA_ERR_INCOMP_SIZE;
  const int64_t ny = longForm ? D.rows : C.rows;
  const double T = discrete ? Targ.re[0] : 0;

  TVCtlScratch scratch;
  int64_t ownPosition = 0;
  if ((code = TVStartCtlScratch(ctx, &scratch, &out.list, &out.capacity, &out.position, &ownPosition))) return code;
  const int64_t start = *out.position;
  if (nOut <= 0) {
    if ((code = TVStartListIfEmpty(out.list, out.capacity, out.position, out.scale))) return code;
    // The model element: [T], n, ny, A, C, x0.
    const int64_t payload = dt + 2 + ns * ns + ny * ns + ns;
    if (TVRoomAdd(*out.position, TVRoomAdd(TVRoomMul(ns, ns + ny + 1), 9)) > out.capacity) return TV_ERR_PLOT_OVERFLOW;
    double* e = out.list + *out.position;
    TVPutElementHeader(out.list, *out.position, discrete ? TV_EL_DINITIAL : TV_EL_INITIAL, TVElementId(id), 1, payload);
    double* p = e + TV_EL_HEADER_DOUBLES;
    if (discrete) *p++ = T;
    *p++ = double(ns);
    *p++ = double(ny);
    std::memcpy(p, A.re, sizeof(double) * size_t(ns * ns));
    std::memcpy(p + ns * ns, C.re, sizeof(double) * size_t(ny * ns));
    std::memcpy(p + ns * ns + ny * ns, x0.re, sizeof(double) * size_t(ns));
    *out.position += TV_EL_HEADER_DOUBLES + payload;
  }
  TVStyle_struct* styles = nullptr;
  if ((code = TVPlaceStyles(&scratch, decoded, decodedCount, &fallback, ny, &styles)))
    return *out.position = start, code;
  // The free response is an impulse response: (A, x0, C) continuous, (A, A x0, C, C x0) sampled.
  TVSystem_struct sys{};
  sys.kind = TV_SYSTEM_SS;
  sys.ss = {const_cast<double*>(A.re), const_cast<double*>(x0.re), const_cast<double*>(C.re), nullptr, ns, 1, ny};
  if (discrete) {
    if (TVRoomAdd(ns, 2 * ny) > scratch.room) return *out.position = start, TV_ERR_PLOT_OVERFLOW;
    double* Bx = scratch.next;
    double* Dx = Bx + ns;
    for (int64_t i = 0; i < ns; ++i) {
      double acc = 0;
      for (int64_t j = 0; j < ns; ++j) acc += A.re[i * ns + j] * x0.re[j];
      Bx[i] = acc;
    }
    for (int64_t r = 0; r < ny; ++r) {
      double acc = 0;
      for (int64_t j = 0; j < ns; ++j) acc += C.re[r * ns + j] * x0.re[j];
      Dx[r] = acc;
    }
    sys.ss.b = Bx;
    sys.ss.d = Dx;
  }
  TVCtlRow row;
  row.sys = &sys;
  row.T = T;
  row.id = id;
  row.discrete = discrete;
  row.optDepth = optDepth;
  row.styles = styles;
  if ((code = TVPlotAddImpulse(ctx, nOut, &out, row)))
    return *out.position = start, TVCtlScratchCode(ctx, code, !target->list);
  return TVFinishRow(ctx, n, nOut, nOut > 0 ? std::min<int64_t>(nOut, 2) : 0);
}
