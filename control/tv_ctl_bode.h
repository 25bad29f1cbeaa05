// Bode magnitude and phase and singular-value plots of a decoded model: one curve per output (Bode of a state
// space), per input (singular values) or per transfer-function row, over an automatic frequency interval or
// the command's vector; with outputs requested the values are pushed instead.
#pragma once
#include "control/tv_ctl_fetch.h"

// The producers of bodemag, dbodemag, bodephase, dbodephase, sigma and dsigma (TVPlotAddFn); the row's
// vector is the frequency vector.
int TVPlotAddBodeMag(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);
int TVPlotAddBodePhase(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);
int TVPlotAddSigma(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);

// What AddBode plots.
enum class TVBodeKind : char {
  magnitude = 'm',
  phase = 'p',  // unwrapped, in radians
  sigma = 's',  // singular values
};
// What all three do.
int AddBode(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row, TVBodeKind kind);

// A phase brought within pi of ref by at most 20 turns each way; NaN phases and NaN references stay.
double TVUnwrapPhase(double phi, double ref);
