// Simulated responses: lsim and dlsim (a model driven by input samples) and initial and dinitial (the free
// response from an initial state), with the sampled simulators they share.
//
// A continuous model is run as its first-order-hold equivalent on a regular grid, the input resampled there
// by linear interpolation, so the samples are those of the continuous response to the interpolated input.
// The simulation's time origin is the first sample time when that is after 0, else 0: the initial state (the
// rest state when none is given) holds there, with the input at its first sample, so the response starts at
// C x0 + D u0. The model is at rest before it.
#pragma once
#include <cstdint>

#include "control/tv_ctl_fetch.h"
#include "engine/zia_context.h"
#include "figures/tv_scale.h"
#include "figures/tv_styles.h"

// Response of the sampled transfer function b/a (degrees m <= n, a[0] not 0) to the input samples
// u[0..s-1] at times 0, T, 2T, ... (0 afterwards), from rest, over the instants that cover [tmin, tmax] on
// the delayed axis (time + d): writes P, the P times and the P values at buffer[*index] and moves *index past
// them. With stairs every instant gives (time, y) and (time + T, y). T <= 0 gives P = 0. 10001 when the
// points and the working values do not fit below capacity, 110 for more instants than any list holds.
int AddDLSimTF(const double* b, int64_t m, const double* a, int64_t n, const double* u, int64_t s, double T,
               double tmin, double tmax, double d, bool stairs, double* buffer, int64_t capacity,
               int64_t* index);

// Response of the sampled model (Ad, Bd, C, D) with nu inputs and ny outputs to the input rows u (count rows
// of nu values at times 0, T, ...; 0 afterwards) from the state x0 at time 0 (null: at rest), nothing drawn
// before time 0. With restBefore the model rests before time 0 (zeros drawn there) and x0, when given, is its
// state at time 0: the hold's equivalent of rest under the first input row. Writes the simulation block at
// block: P times, then P values of each output; *points = P. free: doubles usable from block.
int AddDLSimSS(const double* Ad, const double* Bd, const double* C, const double* D, int64_t n, int64_t nu,
               double T, double tmin, double tmax, double d, int64_t ny, const double* u, int64_t count,
               const double* x0, bool stairs, double* block, int64_t free, int64_t* points,
               bool restBefore = false);

// Replaces the simulation block of J points (times, then the values of ny outputs) by one at the s target
// times: 0 before the first simulated time, linear between two, the last value from the last time on.
// 10001 when (ny + 1)(s + max(J, s)) doubles do not fit in free.
int Interpolate(double* block, int64_t ny, int64_t J, int64_t free, const double* targets, int64_t s);

// Model-element kinds of initial and dinitial: [T], n, ny, A, C, x0.
enum : int64_t { TV_EL_INITIAL = 43, TV_EL_DINITIAL = 44 };

// One system driven by s input samples u (a transfer function: one sequence; a state-space model: s rows of
// nu values) at the instants t (lsim) or every T (dlsim), from x0 (state space only; null: at rest). A
// transfer function gives one curve (number nb), a state-space model one per output (numbers 1, 2, ...).
// Options Delay (continuous only), Range and tOnly (values at the instants of t). Drawn or returned as by
// TVCommitCurves.
// The row's vector is not used.
int TVPlotAddLSim(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row, int64_t s,
                  const double* t, const double* u, const double* x0);

// lsim(num, den, u, t) / lsim(A, B, C, D, u, t [, x0]) and dlsim with T for t, then an id, a style and
// response options. list is null (capacity 0) for a call with outputs and no current subplot.
int TVXF_LSim(bool discrete, ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
// initial(A, C, x0) / initial(A, B, C, D, x0) and dinitial with T before x0: writes the model element and
// draws the free response C e^(At) x0 (C A^k x0) through the impulse producer.
int TVXF_Initial(bool discrete, ZIAContext* ctx, int64_t nIn, int64_t nOut, const TVCommandTarget* target);
