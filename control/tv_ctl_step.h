// Step and impulse responses (step, impulse, dstep, dimpulse, hstep) and what the time-response producers
// share: the difference equations that run sampled models, and the curve elements they write (polyline kind
// 1: header, 8-double style block, P, P times, P values).
#pragma once
#include <cstdint>

#include "control/tv_ctl_fetch.h"
#include "engine/zia_context.h"
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"

// Doubles before the times of a curve element: header, style block and the point count.
constexpr int64_t TV_CURVE_HEAD = TV_EL_HEADER_DOUBLES + TV_LONG_STYLE_DOUBLES + 1;
// Doubles of a curve element of p points.
constexpr int64_t TVCurveDoubles(int64_t p) { return 2 * p + TV_CURVE_HEAD; }

// Response of the sampled transfer function num/den (degrees m <= n, den[0] not 0) to the unit step, or the
// unit impulse, at samples 0..count-1 into y: the first n - m samples are 0 (the relative degree), then
// y_k = (numerator term - den[1] y_(k-1) - ... - den[n] y_(k-n)) / den[0], the numerator term being the
// running sum num[0] + ... + num[k-r] for the step and num[k-r] for the impulse.
void TVSampledTFResponse(const double* num, int64_t m, const double* den, int64_t n, bool impulse,
                         int64_t count, double* y);

// Runs x_(k+1) = A x_k + B u_k from x_0 = 0 with one input, the unit step (or the unit impulse), for
// k = 0..count-1; at k >= first, output r gets y = D_r u_k + C_r x_k + offset, stored at
// out[r * stride + k - first]. D may be null (0). x is scratch of 2n doubles.
void TVSampledSSResponse(const double* A, const double* B, const double* C, const double* D, int64_t n,
                         int64_t ny, bool impulse, int64_t first, int64_t count, double offset, double* out,
                         int64_t stride, double* x);

// Writes the header and the style block in front of the points that already lie at
// buffer[index + 12 ..] (P, then P times and P values). When scale is given, its automatic limits are
// widened with the points (a leading infinite value, a pole at the first abscissa, left out of y), and to 0 on
// y when the style has stems.
void TVFinishCurve(double* buffer, int64_t index, double id, double number, const TVStyle_struct* style,
                   TVScale* scale);

// The style of curve i among count decoded styles: styles[i mod count], else the default, else the initial
// record (written to *scratch).
const TVStyle_struct* TVPickStyle(const TVStyle_struct* styles, int64_t count, int64_t i,
                                  const TVStyle_struct* defaultStyle, TVStyle_struct* scratch);

// Sampled response points, for a drawing mode chosen by the first curve's style.
enum class TVSampledMode { line, samples, stairs };
TVSampledMode TVSampledModeOf(const TVStyle_struct* style);
// Points of a sampled response of samples 0..N with the interval start tmin: line N+1, plus one when
// tmin <= 0 and one more when tmin < -T; samples N - k0 + 1 (k0 = floor(tmin/T) when tmin <= 0, else 0);
// stairs 2N+1, plus 2 when tmin <= 0. -1 when the count is too large to hold.
int64_t TVSampledPointCount(TVSampledMode mode, int64_t N, double tmin, double T);
// Lays out the points of samples y[0..N] (offset c already added) as times t[P] and values v[P], leading
// points at rest taking the value c.
void TVSampledPoints(TVSampledMode mode, const double* y, int64_t N, double tmin, double T, double c,
                     double* t, double* v);

// Polynomials of hstep in the sub-step variable w (z = w^g): num = numd(w^g) bG(w) of degree md*g + mb and
// den = dend(w^g) aG(w) of degree nd*g + na.
void TVHStepPolys(const double* numd, int64_t md, const double* dend, int64_t nd, int64_t g, const double* bG,
                  int64_t mb, const double* aG, int64_t na, double* num, double* den);

// The step response of the sampled controller numd/dend (period T) followed by the continuous plant
// numc/denc, the controller output held between samples, shown at g sub-steps per period: appends one curve
// element at *position (id, number, style) and widens the scale's automatic limits. The interval is the
// scale's fixed x range, else [0, the final times of both models added]. 10001 when the scratch or the curve
// does not fit, 110 beyond 100000 sub-steps, 20 for an improper controller or plant.
int TVPlotAddHStep(double* buffer, int64_t capacity, int64_t* position, const double* numd, int64_t md,
                   const double* dend, int64_t nd, double T, double id, double number, const double* numc,
                   int64_t mc, const double* denc, int64_t nc, const TVStyle_struct* style, TVScale* scale);
// hstep(numd, dend, T, numc, denc [, style] [, id]) on the given list: one curve per row pair.
int TVXF_HStep(ZIAContext* ctx, int64_t nIn, const TVCommandTarget* target);

// Finishes ny curve elements of P points each that lie one after the other at list[*position] (their point
// counts, times and values written): when drawing (nOut <= 0) writes their headers and styles (curve r gets
// number nb + r*numberStep and styles[r]), widens the scale's limits and moves *position past them; with
// outputs pushes the times (P by 1, only when nOut >= 2) and then the values (P by ny, one row per point),
// leaving *position where it was.
int TVCommitCurves(ZIAContext* ctx, int64_t nOut, double* list, int64_t* position, int64_t ny, double id,
                   double nb, double numberStep, const TVStyle_struct* styles, TVScale* scale);

// The producers of step, dstep, impulse and dimpulse (TVPlotAddFn): AddTimeResp with the impulse flag clear or
// set. The row's vector is not used.
int TVPlotAddStep(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);
int TVPlotAddImpulse(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);
// The step (or impulse) response of one system: continuous models run exactly at 201 equally spaced instants
// through their zero-order-hold equivalent (plus two points at rest when the interval starts at or before 0);
// sampled ones at every sample, laid out by the first style (line, samples or stairs). One curve per output,
// drawn or returned (see TVCommitCurves). Options Delay (continuous only), Offset and Range. 10001 when the
// scratch or the curves do not fit, 110 beyond 1,000,000 samples, 20 for an improper transfer function.
int AddTimeResp(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row, bool impulse);
