/*
 * Computes step and impulse responses of linear models and turns them into polyline elements of a
 * plot list or into matrices on the stack. AddTimeResp chooses the time interval, has the response
 * computed and hands the curves to TVCommitCurves, while the hstep command decodes its arguments
 * and draws row by row through TVPlotAddHStep. Curves and scratch share the list's free room after
 * the current position: the curves come first, the scratch behind them, and the position moves
 * only once the curves are complete. A curve's point count has to be stored in front of its x
 * values before TVFinishCurve runs, because that is where it is read.
 */
#include "control/tv_ctl_step.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "control/tv_ctl_fetch.h"
#include "control/zia_discretise.h"
#include "control/zia_lti.h"
#include "control/zia_tfeval.h"
#include "engine/zia_base.h"
#include "engine/zia_value.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_row_args.h"
#include "figures/tv_style_args.h"

// Runs the difference equation of num/den (degrees m and n, highest power first) from rest. The
// callers here refuse m > n first, since such a model would need future inputs. Example: num {1},
// den {1, -0.5} gives the step response 0, 1, 1.5, 1.75 and the impulse response 0, 1, 0.5, 0.25.
void TVSampledTFResponse(const double* num, int64_t m, const double* den, int64_t n, bool impulse,
                         int64_t count, double* y) {
  // The output stays zero for n - m samples, the delay of the model; the cap at count keeps the
  // fill inside y when the delay is longer than the response.
  const int64_t r = std::min(count, std::max<int64_t>(0, n - m));
  std::fill(y, y + r, 0.0);
  double sum = 0;  // num[0] + ... + num[k - r]
  for (int64_t k = r; k < count; ++k) {
    const int64_t j = k - r;
    if (j <= m) sum += num[j];
    // A step input has been 1 since sample 0, so its numerator terms add up to the running sum; an
    // impulse meets one coefficient at a time and nothing after num[m].
    double acc = impulse ? (j <= m ? num[j] : 0) : sum;
    // Only outputs from sample 0 on exist, so the feedback sum stops at k while fewer than n past
    // values are there.
    for (int64_t i = 1; i <= std::min(k, n); ++i) acc -= den[i] * y[k - i];
    y[k] = acc / den[0];
  }
}

// Simulates a single-input model with row-major matrices from the zero state. The recursion has to
// start at sample 0 even when first > 0; the earlier samples are computed but not stored, so each
// output receives count - first values. D may be null, and x needs 2n doubles.
void TVSampledSSResponse(const double* A, const double* B, const double* C, const double* D, int64_t n,
                         int64_t ny, bool impulse, int64_t first, int64_t count, double offset, double* out,
                         int64_t stride, double* x) {
  // Each new state component reads the whole old state, so the update is built beside x and copied
  // back afterwards.
  double* next = x + n;
  std::fill(x, x + n, 0.0);
  for (int64_t k = 0; k < count; ++k) {
    const double u = impulse && k > 0 ? 0 : 1;
    if (k >= first) {
      for (int64_t r = 0; r < ny; ++r) {
        double y = D ? D[r] * u : 0;
        for (int64_t j = 0; j < n; ++j) y += C[r * n + j] * x[j];
        out[r * stride + k - first] = y + offset;
      }
    }
    for (int64_t i = 0; i < n; ++i) {
      double acc = B[i] * u;
      for (int64_t j = 0; j < n; ++j) acc += A[i * n + j] * x[j];
      next[i] = acc;
    }
    std::memcpy(x, next, sizeof(double) * size_t(n));
  }
}

void TVFinishCurve(double* buffer, int64_t index, double id, double number, const TVStyle_struct* style,
                   TVScale* scale) {
  // The point count is taken from the slot just before the x values, and the x and y arrays must
  // already be in place for the limits to be read from them.
  double* e = buffer + index;
  const int64_t P = int64_t(e[TV_CURVE_HEAD - 1]);
  TVPutElementHeader(buffer, index, TV_EL_POLYLINE, TVElementId(id), TVElementId(number),
                     TVCurveDoubles(P) - TV_EL_HEADER_DOUBLES);
  TVSetStyleInPlotData(buffer, index, style, false);
  if (!scale) return;
  const double* xs = e + TV_CURVE_HEAD;
  const double* ys = xs + P;
  // An infinite first value must not reach the y limits. All x values still count, while y starts
  // from the second point.
  if (P > 0 && std::isinf(ys[0])) {
    TVExpandLimits(scale, xs, nullptr, nullptr, P);
    TVExpandLimits(scale, nullptr, ys + 1, nullptr, P - 1);
  } else {
    TVExpandLimits(scale, xs, ys, nullptr, P);
  }
  if (style->flags & TV_STYLE_STEMS) TVExpandLimitsToOrigin(scale, false, true, false);
}

// The result may point into the caller's styles or into scratch, so both must outlive its use.
// Given styles repeat cyclically: with 3 styles, curve 4 (counted from 0) takes styles[1].
const TVStyle_struct* TVPickStyle(const TVStyle_struct* styles, int64_t count, int64_t i,
                                  const TVStyle_struct* defaultStyle, TVStyle_struct* scratch) {
  if (styles && count > 0) return &styles[i % count];
  if (defaultStyle) return defaultStyle;
  TVInitStyle(scratch);
  return scratch;
}

// Stairs win over stems when both flags are set. A line style at or below the blank draws no
// connecting line, so only the sample points themselves matter.
TVSampledMode TVSampledModeOf(const TVStyle_struct* style) {
  if (style->flags & TV_STYLE_STAIRS) return TVSampledMode::stairs;
  if ((style->flags & TV_STYLE_STEMS) || uint8_t(style->lineStyle) <= ' ') return TVSampledMode::samples;
  return TVSampledMode::line;
}

namespace {

// Leading samples before time 0 in the samples mode.
int64_t LeadingSamples(double tmin, double T) {
  // The negated test also sends a NaN tmin to 0 leading samples.
  if (!(tmin <= 0)) return 0;
  // Rounding down makes the samples reach tmin or pass it: tmin = -0.25 with T = 0.1 gives -3, so
  // 3 samples from -0.3. The result -1 marks a count that is NaN or beyond 1e9, tested before the
  // conversion to an integer.
  const double k0 = std::floor(tmin / T);
  return k0 < -1e9 || k0 != k0 ? -1 : int64_t(-k0);
}

}  // namespace

// Must agree exactly with the number of points TVSampledPoints writes, because the curve's arrays
// are sized by it; change the two together. Example: N = 3, T = 0.5, tmin = -1 gives 6 points as a
// line, 6 as samples and 9 as stairs. -1 means too many points.
int64_t TVSampledPointCount(TVSampledMode mode, int64_t N, double tmin, double T) {
  switch (mode) {
    case TVSampledMode::line:
      return N + 1 + (tmin <= 0) + (tmin < -T);
    case TVSampledMode::samples: {
      const int64_t lead = LeadingSamples(tmin, T);
      return lead < 0 ? -1 : N + 1 + lead;
    }
    case TVSampledMode::stairs:
      return 2 * N + 1 + (tmin <= 0 ? 2 : 0);
  }
  return -1;
}

// Expands samples y[0..N] into curve points, preceded by the resting value c where the interval
// reaches back to time 0 or earlier. t and v need the room given by TVSampledPointCount, whose -1
// must have been refused before.
void TVSampledPoints(TVSampledMode mode, const double* y, int64_t N, double tmin, double T, double c,
                     double* t, double* v) {
  int64_t q = 0;
  const auto put = [&](double time, double value) {
    t[q] = time;
    v[q] = value;
    ++q;
  };
  switch (mode) {
    case TVSampledMode::line:
      if (tmin <= 0) put(tmin, c);
      // The resting level is held up to the last sample before 0, so the line rises to y[0] only
      // during the final period and not all the way from tmin.
      if (tmin < -T) put(-T, c);
      for (int64_t k = 0; k <= N; ++k) put(double(k) * T, y[k]);
      break;
    case TVSampledMode::samples:
      for (int64_t k = -LeadingSamples(tmin, T); k < 0; ++k) put(double(k) * T, c);
      for (int64_t k = 0; k <= N; ++k) put(double(k) * T, y[k]);
      break;
    case TVSampledMode::stairs:
      if (tmin <= 0) {
        put(tmin, c);
        put(0, c);
      }
      // Each sample is held for a full period; two points at the same time then form the vertical
      // edge to the next value.
      for (int64_t k = 0; k < N; ++k) {
        put(double(k) * T, y[k]);
        put(double(k + 1) * T, y[k]);
      }
      put(double(N) * T, y[N]);
      break;
  }
}

// Forms numd(z^g) bG(z) over dend(z^g) aG(z), the controller and plant in series at the fast rate
// T/g. A step through the spread controller equals its slow output held for g sub-steps, so an
// ordinary step response of the product gives the plant output between the samples too.
void TVHStepPolys(const double* numd, int64_t md, const double* dend, int64_t nd, int64_t g, const double* bG,
                  int64_t mb, const double* aG, int64_t na, double* num, double* den) {
  const auto spreadTimes = [g](const double* p, int64_t dp, const double* q, int64_t dq, double* out) {
    std::fill(out, out + dp * g + dq + 1, 0.0);
    // Coefficients of p move g places apart. With p = {1, -0.5}, g = 2 and q = {1, 1} the product
    // is {1, 1, -0.5, -0.5}, of degree dp*g + dq = 3.
    for (int64_t i = 0; i <= dp; ++i)
      for (int64_t j = 0; j <= dq; ++j) out[i * g + j] += p[i] * q[j];
  };
  spreadTimes(numd, md, bG, mb, num);
  spreadTimes(dend, nd, aG, na, den);
}

// Expects ny curves one after the other from *position, all with the same point count. Drawing
// completes their headers and advances the position, and needs ny styles. With outputs wanted the
// position stays, so the curves in the list serve only as a source for the copied matrices.
int TVCommitCurves(ZIAContext* ctx, int64_t nOut, double* list, int64_t* position, int64_t ny, double id,
                   double nb, double numberStep, const TVStyle_struct* styles, TVScale* scale) {
  double* base = list + *position;
  const int64_t P = ny > 0 ? int64_t(base[TV_CURVE_HEAD - 1]) : 0;
  const int64_t stride = TVCurveDoubles(P);
  if (nOut <= 0) {
    for (int64_t r = 0; r < ny; ++r)
      TVFinishCurve(list, *position + r * stride, id, nb + double(r) * numberStep, &styles[r], scale);
    *position += ny * stride;
    return ZIA_OK;
  }
  double* out = nullptr;
  // The time column is pushed first and so lies below the values. It comes from the first curve,
  // which is enough because the curves share their times.
  if (nOut >= 2) {
    if (int code = ZIA_PushMatrix(ctx, P, 1, &out, nullptr)) return code;
    std::memcpy(out, base + TV_CURVE_HEAD, sizeof(double) * size_t(P));
  }
  if (int code = ZIA_PushMatrix(ctx, P, ny, &out, nullptr)) {
    // Takes the time column off again so that a failed second push leaves no half result on the
    // stack.
    if (nOut >= 2) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  for (int64_t r = 0; r < ny; ++r) {
    const double* v = base + r * stride + TV_CURVE_HEAD + P;
    // Row i of the matrix is one instant and column r one output, whereas the list holds each
    // output contiguously.
    for (int64_t i = 0; i < P; ++i) out[i * ny + r] = v[i];
  }
  return ZIA_OK;
}

namespace {

// Sub-steps of hstep beyond this are refused.
constexpr double kMaxSubSteps = 100000;

// A final time that is not positive (every pole at the origin) becomes 10, as for a model without poles.
double UsableFinalTime(double t) { return t > 0 ? t : 10; }

}  // namespace

// Step response of a discrete controller driving a continuous plant through a hold, drawn as one
// curve. Errors return before *position moves, although the free room behind it may already have
// been used as scratch.
int TVPlotAddHStep(double* buffer, int64_t capacity, int64_t* position, const double* numd, int64_t md,
                   const double* dend, int64_t nd, double T, double id, double number, const double* numc,
                   int64_t mc, const double* denc, int64_t nc, const TVStyle_struct* style, TVScale* scale) {
  if (md > nd || mc > nc) return ZIA_ERR_INCOMP_SIZE;
  const int64_t at = *position;
  double* free = buffer + at;
  const int64_t room = capacity - at;
  double tmin = 0, tmax = 0;
  if (TVLimitsFixed(scale, TV_AXIS_X)) {
    TVXRange(scale, &tmin, &tmax);
  } else {
    // The free room serves here as scratch for the time range; the curve is written over it later.
    if (!TVPlotRoom(at, capacity, CalcInterestingTFScratch(std::max(nd, nc)))) return TV_ERR_PLOT_OVERFLOW;
    double td = 0, tc = 0;
    CalcInterestingDiscreteTimeRange(dend, nd, free, &td, T);
    CalcInterestingTimeRange(denc, nc, free, &tc);
    // The two models act in series, so their settling times are added.
    tmax = UsableFinalTime(td + tc);
  }
  // Sub-steps j0..M of T/g each; a period that is not positive gives no sub-steps.
  int64_t g = 0, j0 = 0, M = -1;
  if (T > 0) {
    const double span = std::ceil(tmax / T) - std::floor(tmin / T);
    // Aims at about 200 sub-steps over the interval, but at least 6 per period so that the plant's
    // motion between samples stays visible. With tmax = 10, T = 1 gives g = 20 and 200 sub-steps;
    // T = 0.125 gives g = 6 and 480.
    g = span >= 1 ? std::max<int64_t>(6, int64_t(std::min(200.0, std::floor(200 / span)))) : 200;
    // The negated comparison refuses NaN as well, and it must come before the conversion of the
    // product to an integer.
    if (!(std::fabs(tmax * double(g) / T) <= kMaxSubSteps)) return ZIA_ERR_OBJ_TOO_LARGE;
    M = int64_t(std::ceil(tmax * double(g) / T));
    j0 = int64_t(std::clamp(std::floor(tmin * double(g) / T), 0.0, double(M + 1)));
  }
  const int64_t lead = tmin <= 0 ? 2 : 0;
  const int64_t shown = M >= j0 ? M - j0 + 1 : 0;
  const int64_t P = lead + shown;
  // Scratch after the curve: the plant's equivalent, the hold's work, the combined model, the response.
  const int64_t mb = mc < nc ? nc - 1 : nc;
  const int64_t numDeg = md * g + mb, denDeg = nd * g + nc;
  const int64_t curve = TVCurveDoubles(P);
  // Sums exactly the blocks carved below; a block added or enlarged there has to be added here
  // too.
  const int64_t need = TVRoomAdd(TVRoomAdd(curve, 2 * (nc + 1) + ContToDiscreteZOHScratch(nc)),
                                 TVRoomAdd(numDeg + denDeg + 2, M + 1));
  if (need > room) return TV_ERR_PLOT_OVERFLOW;
  double* t = free + TV_CURVE_HEAD;
  double* v = t + P;
  if (shown > 0) {
    double* bG = free + curve;
    double* aG = bG + nc + 1;
    double* num = aG + nc + 1;
    double* den = num + numDeg + 1;
    double* y = den + denDeg + 1;
    double* work = y + M + 1;
    if (!ContToDiscreteZOH(numc, mc, denc, nc, bG, aG, T / double(g), work)) return ZIA_ERR_NO_CONVERGENCE;
    TVHStepPolys(numd, md, dend, nd, g, bG, mb, aG, nc, num, den);
    // The recursion needs all earlier outputs, so it runs from sub-step 0 even when the visible
    // part begins at j0.
    TVSampledTFResponse(num, numDeg, den, denDeg, false, M + 1, y);
    for (int64_t j = j0; j <= M; ++j) {
      t[lead + j - j0] = double(j) * T / double(g);
      v[lead + j - j0] = y[j];
    }
  }
  if (lead) {
    t[0] = tmin, t[1] = 0;
    v[0] = v[1] = 0;
  }
  free[TV_CURVE_HEAD - 1] = double(P);
  TVFinishCurve(buffer, at, id, number, style, scale);
  *position = at + curve;
  return ZIA_OK;
}

namespace {

// A polynomial argument of hstep: a real matrix, one polynomial per row.
int GetPolyArg(ZIAContext* ctx, int64_t depth, TVMatrixArg* m) {
  double* re = nullptr;
  double* im = nullptr;
  if (!ZIA_IsMatrix(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  if (int code = ZIA_GetMatrix(ctx, depth, &m->rows, &m->cols, &re, &im)) return code;
  if (im) return ZIA_ERR_WRONG_TYPE;
  m->re = re;
  return ZIA_OK;
}

// The id as a positional number: a real scalar (46 for another type, 105 for another size).
int GetIdArg(ZIAContext* ctx, int64_t depth, double* id) {
  TVMatrixArg m;
  if (int code = GetPolyArg(ctx, depth, &m)) return code;
  if (m.Count() != 1) return ZIA_ERR_NON_SCALAR_ARG;
  *id = m.re[0];
  return ZIA_OK;
}

}  // namespace

// Reads numd, dend, T, numc, denc, then optional styles and an id. The polynomial arguments hold
// one model per row, and each row becomes one curve.
int TVXF_HStep(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target) {
  const TVStyle_struct* const defaultStyle = TVCtlDefaultStyle(target, TV_STYLE_DRAW);
  int64_t n = nIn;
  double id = -1;
  if (int code = TVCommandPrologue(ctx, &n, &id)) return code;
  // Trailing arguments, from the last: a style, else (while no id is known) the id. They stay on the stack
  // above the fixed five until the end, so the decoded styles stay valid.
  TVStyle_struct* styles = nullptr;
  int64_t nStyles = 0;
  TVStyle_struct initial;
  TVInitStyle(&initial);
  const TVStyle_struct* base = defaultStyle ? defaultStyle : &initial;
  int64_t extra = 0;
  for (; n - extra > 5; ++extra) {
    TVStyle_struct* decoded = nullptr;
    int64_t count = 0;
    const int code = TVDecodeStyleArg(ctx, extra, base, &decoded, &count);
    if (code == 0) {
      styles = decoded, nStyles = count;
    } else if (id == -1 && !ZIAIsMemoryError(code)) {
      if (int idCode = GetIdArg(ctx, extra, &id)) return idCode;
    } else {
      return code;
    }
  }
  if (n < 5) return ZIA_ERR_TOO_FEW_INPUTS;
  // Depth counts from the top of the stack, so argument k of the fixed five lies below the extras:
  // with extra = 1, denc (k = 4) is at depth 1 and numd at depth 5.
  const auto depth = [&](int64_t k) { return extra + 4 - k; };
  TVMatrixArg numd, dend, numc, denc;
  double T = 0;
  if (int code = GetPolyArg(ctx, depth(4), &denc)) return code;
  if (int code = GetPolyArg(ctx, depth(3), &numc)) return code;
  if (numc.rows != denc.rows) return ZIA_ERR_INCOMP_SIZE;
  if (int code = GetIdArg(ctx, depth(2), &T)) return code;
  if (int code = GetPolyArg(ctx, depth(1), &dend)) return code;
  if (int code = GetPolyArg(ctx, depth(0), &numd)) return code;
  if (numd.rows != dend.rows) return ZIA_ERR_INCOMP_SIZE;
  const int64_t rc = denc.rows, rd = dend.rows;
  // Row counts must match unless one side has a single row, which is then paired with every row of
  // the other.
  if (rc != rd && rc > 1 && rd > 1) return ZIA_ERR_INCOMP_SIZE;
  // Nothing to draw without rows, or with a polynomial of no coefficient.
  if (rc > 0 && rd > 0 && numd.cols > 0 && dend.cols > 0 && numc.cols > 0 && denc.cols > 0) {
    if (int code = TVStartListIfEmpty(target->list, target->capacity, target->position, target->scale)) return code;
    // Row i of a polynomial matrix without its leading zero coefficients (at least the last one kept).
    struct Poly {
      const double* p;
      int64_t degree;
    };
    const auto row = [](const TVMatrixArg& m, int64_t i) {
      const double* p = m.re + (m.rows == 1 ? 0 : i) * m.cols;
      // Row {0, 0, 2, 1} becomes {2, 1} with degree 1. An all-zero row keeps its last zero as
      // degree 0, which is how the denominator test below recognises it.
      const int64_t k = TVFirstNonZero(p, m.cols);
      return Poly{p + k, m.cols - 1 - k};
    };
    for (int64_t i = 0; i < std::max(rc, rd); ++i) {
      TVStyle_struct fallback;
      const TVStyle_struct* style = TVPickStyle(styles, nStyles, i, defaultStyle, &fallback);
      const Poly nd = row(numd, i), dd = row(dend, i), nc = row(numc, i), dc = row(denc, i);
      if (dd.p[0] == 0 || dc.p[0] == 0) return ZIA_ERR_BAD_ARG;  // an all-zero denominator
      if (int code = TVPlotAddHStep(target->list, target->capacity, target->position, nd.p, nd.degree, dd.p,
                                    dd.degree, T, id, double(i + 1), nc.p, nc.degree, dc.p, dc.degree, style,
                                    target->scale))
        return code;
      // A given id numbers the curves consecutively; a negative one is handed on unchanged for
      // every row.
      if (id >= 0) id += 1;
    }
  }
  return ZIA_RemoveObjects(ctx, 0, n);
}

namespace {

// Sampled responses beyond this many samples are refused, and so are continuous ones whose grid would start
// beyond it.
constexpr double kMaxSamples = 1000000;

// Working room after the curves, carved in order.
// Carves blocks off a scratch one after the other; the caller compares `used` with its room before it writes
// into any of them.
struct Carver {
  double* next;
  int64_t used = 0;
  double* Take(int64_t count) {
    assert(count >= 0 && used >= 0);
    double* p = next + used;
    used = TVRoomAdd(used, count);
    return p;
  }
};

// The interval of a time response: Range, else the scale's fixed x range, else [0, automatic final time].
int TimeInterval(const TVSystem_struct* sys, double T, bool discrete, const double* range, TVScale* scale,
                 double* scratch, int64_t room, double* tmin, double* tmax) {
  // The default range {0, 0} fails this test and so means that no range was given.
  if (range[0] < range[1]) {
    *tmin = range[0], *tmax = range[1];
    return ZIA_OK;
  }
  if (TVLimitsFixed(scale, TV_AXIS_X)) {
    TVXRange(scale, tmin, tmax);
    return ZIA_OK;
  }
  *tmin = 0;
  double t = 0;
  if (sys->kind == TV_SYSTEM_TF) {
    if (CalcInterestingTFScratch(sys->tf.dd) > room) return TV_ERR_PLOT_OVERFLOW;
    if (discrete) {
      CalcInterestingDiscreteTimeRange(sys->tf.den, sys->tf.dd, scratch, &t, T);
    } else {
      CalcInterestingTimeRange(sys->tf.den, sys->tf.dd, scratch, &t);
    }
  } else {
    const int64_t n = sys->ss.n;
    if (CalcInterestingSSScratch(n) > room) return TV_ERR_PLOT_OVERFLOW;
    if (discrete) {
      CalcInterestingDTimeSSRange(sys->ss.a, n, scratch, &t, T);
    } else {
      CalcInterestingTimeSSRange(sys->ss.a, n, scratch, &t);
    }
  }
  *tmax = UsableFinalTime(t);
  return ZIA_OK;
}

// The continuous response at the instants Z*h .. (Z+200)*h into the value arrays of the curves (stride
// apart). A transfer function goes through its balanced realisation, so that poles decades apart cost no
// accuracy; either model is then sampled exactly (zero-order hold of a step input).
int ContinuousResponse(const TVSystem_struct* sys, bool impulse, double h, int64_t Z, double c, double* values,
                       int64_t stride, Carver* work, int64_t room) {
  const int64_t count = Z + 201;
  const double *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
  int64_t n = 0, ny = 1;
  if (sys->kind == TV_SYSTEM_TF) {
    const int64_t m = sys->tf.dn;
    n = sys->tf.dd;
    // With equal degrees the impulse response contains an impulse at time 0 that no curve value
    // can represent.
    if (m > n || (impulse && m == n)) return ZIA_ERR_INCOMP_SIZE;
    double* a = work->Take(n * n);
    double* b = work->Take(n);
    double* cr = work->Take(n);
    double* d = work->Take(1);
    double* scale = work->Take(n);
    if (work->used > room) return TV_ERR_PLOT_OVERFLOW;
    Tf2SsBalanced(sys->tf.num, m, sys->tf.den, n, a, b, cr, d, scale);
    A = a, B = b, C = cr, D = d;
  } else {
    n = sys->ss.n, ny = sys->ss.no;
    A = sys->ss.a, B = sys->ss.b, C = sys->ss.c, D = sys->ss.d;
  }
  double* Ad = work->Take(n * n);
  double* Bd = work->Take(n);
  double* hold = work->Take(SSContToDiscreteZOHScratch(n, 1));
  double* Cx = work->Take(ny * n);
  double* Dx = work->Take(ny);
  double* x = work->Take(2 * n);
  if (work->used > room) return TV_ERR_PLOT_OVERFLOW;
  SSContToDiscreteZOH(A, B, n, 1, Ad, Bd, h, hold);
  for (int64_t r = 0; r < ny; ++r) {
    // The step response of the changed model is C A times the integral of e^(As) B, plus C B,
    // which equals C e^(At) B. Example: A = -2, B = 1, C = 3 gives Cx = -6, Dx = 3 and -3 (1 -
    // e^(-2t)) + 3 = 3 e^(-2t).
    if (impulse) {
      // C e^(At) B is the step response of (A, B, C A, C B).
      double cb = 0;
      for (int64_t j = 0; j < n; ++j) {
        double ca = 0;
        for (int64_t i = 0; i < n; ++i) ca += C[r * n + i] * A[i * n + j];
        Cx[r * n + j] = ca;
        cb += C[r * n + j] * B[j];
      }
      Dx[r] = cb;
    } else {
      std::memcpy(Cx + r * n, C + r * n, sizeof(double) * size_t(n));
      Dx[r] = D ? D[r] : 0;
    }
  }
  TVSampledSSResponse(Ad, Bd, Cx, Dx, n, ny, false, Z, count, c, values, stride, x);
  return ZIA_OK;
}

// The sampled response at samples 0..N, offset added, into y (output r at y + r*(N+1)).
int SampledResponse(const TVSystem_struct* sys, bool impulse, int64_t N, double c, double* y, Carver* work,
                    int64_t room) {
  if (sys->kind == TV_SYSTEM_TF) {
    if (sys->tf.dn > sys->tf.dd) return ZIA_ERR_INCOMP_SIZE;
    TVSampledTFResponse(sys->tf.num, sys->tf.dn, sys->tf.den, sys->tf.dd, impulse, N + 1, y);
    for (int64_t k = 0; k <= N; ++k) y[k] += c;
    return ZIA_OK;
  }
  const int64_t n = sys->ss.n;
  double* x = work->Take(2 * n);
  if (work->used > room) return TV_ERR_PLOT_OVERFLOW;
  TVSampledSSResponse(sys->ss.a, sys->ss.b, sys->ss.c, sys->ss.d, n, sys->ss.no, impulse, 0, N + 1, c, y, N + 1,
                      x);
  return ZIA_OK;
}

}  // namespace

// Shared body of step and impulse. The option d shifts the curve in time in the continuous branch
// only, and c is added to the values in both.
int AddTimeResp(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row, bool impulse) {
  const TVSystem_struct* const sys = row.sys;
  double d = 0, c = 0, range[2] = {0, 0};
  if (int code = GetOptions(ctx, row.optDepth, row.discrete, &d, &c, nullptr, nullptr, range)) return code;
  const int64_t at = *target->position;
  const int64_t room = target->capacity - at;
  if (room < 0) return TV_ERR_PLOT_OVERFLOW;
  double* base = target->list + at;
  double tmin = 0, tmax = 0;
  // The interval search borrows the start of the free room as scratch, so it has to finish before
  // any curve is written there.
  if (int code = TimeInterval(sys, row.T, row.discrete, range, target->scale, base, room, &tmin, &tmax)) return code;
  const int64_t ny = sys->kind == TV_SYSTEM_TF ? 1 : sys->ss.no;

  int64_t P = 0;
  if (!row.discrete) {
    // From here on time is the model's own, starting at 0; d is added back when the points are
    // stored. A range 0 .. 10 with d = 2 becomes -2 .. 8, and the response starts at the drawn
    // time 2.
    tmin -= d, tmax -= d;
    double h = (tmax - tmin) / 200;
    const double zd = std::trunc(tmin / h);
    if (!(h > 0) || !(std::fabs(zd) <= kMaxSamples)) return ZIA_ERR_OBJ_TOO_LARGE;
    int64_t Z = int64_t(zd);
    if (Z < 1) {
      Z = 0;
    } else {
      // Stretches the step so that grid point Z falls exactly on tmin. For 3 .. 10, h = 0.035
      // gives Z = 85 and h = 3/85, about 0.0353; the last point, 285 h, is about 10.06 and still
      // covers tmax.
      h = tmin / double(Z);
    }
    const int64_t lead = tmin <= 0 ? 2 : 0;
    P = 201 + lead;
    const int64_t stride = TVCurveDoubles(P);
    Carver work{base + TVRoomMul(ny, stride)};
    if (TVRoomMul(ny, stride) > room) return TV_ERR_PLOT_OVERFLOW;
    // The values go straight to their final place, behind the two resting points where there are
    // any; only the model matrices use the scratch.
    if (int code = ContinuousResponse(sys, impulse, h, Z, c, base + TV_CURVE_HEAD + P + lead, stride, &work,
                                      room - TVRoomMul(ny, stride)))
      return code;
    for (int64_t r = 0; r < ny; ++r) {
      double* t = base + r * stride + TV_CURVE_HEAD;
      double* v = t + P;
      if (lead) {
        t[0] = tmin + d, t[1] = d;
        v[0] = v[1] = c;
      }
      for (int64_t k = 0; k <= 200; ++k) t[lead + k] = double(Z + k) * h + d;
      t[-1] = double(P);
    }
  } else {
    const double nd = std::ceil(tmax / row.T);
    if (!(nd <= kMaxSamples)) return ZIA_ERR_OBJ_TOO_LARGE;
    // Rounding up carries the curve to tmax or past it: tmax = 1 with T = 0.3 gives N = 4 and a
    // last sample at 1.2.
    const int64_t N = nd > 0 ? int64_t(nd) : 0;
    // The first style decides for all outputs, because TVCommitCurves needs curves of equal point
    // count.
    const TVSampledMode mode = TVSampledModeOf(&row.styles[0]);
    P = TVSampledPointCount(mode, N, tmin, row.T);
    if (P < 0 || P > kMaxSamples * 3) return ZIA_ERR_OBJ_TOO_LARGE;
    const int64_t stride = TVCurveDoubles(P);
    if (TVRoomMul(ny, stride) > room) return TV_ERR_PLOT_OVERFLOW;
    Carver work{base + ny * stride};
    // The samples are kept apart from the curves, since one sample can become two points and
    // leading points may shift the rest.
    double* y = work.Take(TVRoomMul(ny, N + 1));
    if (work.used > room - ny * stride) return TV_ERR_PLOT_OVERFLOW;
    if (int code = SampledResponse(sys, impulse, N, c, y, &work, room - ny * stride)) return code;
    for (int64_t r = 0; r < ny; ++r) {
      double* t = base + r * stride + TV_CURVE_HEAD;
      TVSampledPoints(mode, y + r * (N + 1), N, tmin, row.T, c, t, t + P);
      t[-1] = double(P);
    }
  }
  // A number step of 0 gives all outputs of the system the same number.
  return TVCommitCurves(ctx, nOut, target->list, target->position, ny, row.id, row.nb, 0, row.styles, target->scale);
}

int TVPlotAddStep(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  return AddTimeResp(ctx, nOut, target, row, false);
}

int TVPlotAddImpulse(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  return AddTimeResp(ctx, nOut, target, row, true);
}
