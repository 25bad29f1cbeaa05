// Nyquist and Nichols plots of a transfer function: at the command's frequencies, or traced adaptively around
// the unit circle (continuous models mapped there by s = (z - 1)/(z + 1)), densely where the curve bends and
// sparsely where it is straight or far outside the visible window, up to a point budget.
#pragma once
#include "control/tv_ctl_fetch.h"

// The producers of nyquist, dnyquist, nichols and dnichols.
int TVPlotAddNyquist(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);
int TVPlotAddNichols(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row);

// What a tracer is given. The point block [n][x n][y n][labels n] is written from out; the last 32 of the
// `available` doubles there hold its interval stacks.
struct TVTraceArgs {
  const double* den;
  int64_t dd;
  const double* num;
  int64_t dn;
  bool wantLabels;         // store each point's frequency
  bool negFreq;            // trace the negative frequencies
  double px, py;           // precision (Nyquist: px only)
  double xmin, xmax, ymin, ymax;  // the window
  double thetaMin, thetaMax;      // angles on the unit circle
  double delay;
  bool continuous;         // a mapped continuous model: the frequency of angle theta is tan(theta / 2) times
                           // unitFrequency
  bool logMagnitude;       // Nichols: magnitudes compared as ratios
  double* out;
  int64_t available;       // doubles at out
  int64_t budget;          // most points
  double unitFrequency = 1;  // a mapped continuous model: the frequency of angle pi/2
};

// The tracers: the length of the point block (1 + 3n, or 1 + 2n without labels).
int64_t TVDNyquistLL(const TVTraceArgs* args);
int64_t TVDNicholsLL(const TVTraceArgs* args);
// A sampled model traced without delay.
int64_t TVDNyquist(TVTraceArgs* args);
int64_t TVDNichols(TVTraceArgs* args);
// A continuous model over the frequencies lo to hi (hi 0: to infinity), brought to unit frequency by a power
// of two and mapped to the unit circle; the mapped model takes 4 max(dn, dd) + 4 doubles at the end of the
// available space.
int64_t TVNyquist(TVTraceArgs* args, double lo, double hi);
int64_t TVNichols(TVTraceArgs* args, double lo, double hi);
