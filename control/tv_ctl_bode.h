// Bode magnitude and phase and singular-value plots of a decoded model: one curve per output (Bode of a state
// space), per input (singular values) or per transfer-function row, over an automatic frequency interval or
// the command's vector; with outputs requested the values are pushed instead.
#pragma once
#include "control/tv_ctl_fetch.h"

// The producers of bodemag, dbodemag, bodephase, dbodephase, sigma and dsigma.
int TVPlotAddBodeMag(ZIAContext* ctx, int64_t nOut, double* list, int64_t capacity, int64_t* position,
                     const TVSystem_struct* sys, double T, double id, double nb, bool discrete, int64_t optDepth,
                     const double* freqs, int64_t nFreqs, const TVStyle_struct* styles, TVScale* scale);
int TVPlotAddBodePhase(ZIAContext* ctx, int64_t nOut, double* list, int64_t capacity, int64_t* position,
                       const TVSystem_struct* sys, double T, double id, double nb, bool discrete, int64_t optDepth,
                       const double* freqs, int64_t nFreqs, const TVStyle_struct* styles, TVScale* scale);
int TVPlotAddSigma(ZIAContext* ctx, int64_t nOut, double* list, int64_t capacity, int64_t* position,
                   const TVSystem_struct* sys, double T, double id, double nb, bool discrete, int64_t optDepth,
                   const double* freqs, int64_t nFreqs, const TVStyle_struct* styles, TVScale* scale);

// What all three do; letter 'm' magnitude, 'p' unwrapped phase (radians), 's' singular values.
int AddBode(ZIAContext* ctx, int64_t nOut, double* list, int64_t capacity, int64_t* position,
            const TVSystem_struct* sys, double T, double id, double nb, char letter, bool discrete, int64_t optDepth,
            const double* freqs, int64_t nFreqs, const TVStyle_struct* styles, TVScale* scale);

// A phase brought within pi of ref by at most 20 turns each way; NaN phases and NaN references stay.
double TVUnwrapPhase(double phi, double ref);
