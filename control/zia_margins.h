// Stability of a unit negative feedback loop around G = num/den (den + num has its roots in the open left
// half-plane, or strictly inside the unit circle when sampled) and its gain and phase margins. Gain margins
// are gain factors k at which k*G passes through -1 (lower: the largest at most 1, or -inf; upper: the
// smallest at least 1, or +inf); the phase margin is the angle in radians between -1 and G at a gain
// crossover. Polynomials hold the highest power first, num m + 1 coefficients, den n + 1, m <= n; scratch is
// in doubles and nothing is allocated.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// Scratch that serves every kernel below for a denominator of degree n: continuous, and sampled.
constexpr int64_t MarginScratch(int64_t n) { return n * n + 11 * n + 5; }
constexpr int64_t DMarginScratch(int64_t n) { return (n + 13) * n + 7; }

// Routh-Hurwitz and Schur-Cohn tests on den + num; the scratch (n + 1) receives that sum and is destroyed.
bool IsClosedLoopStable(const double* num, int64_t m, const double* den, int64_t n, double* scratch);
bool IsDClosedLoopStable(const double* num, int64_t m, const double* den, int64_t n, double* scratch);

// G(jw): TFEval at p = jw.
void tfevalfr(const double* num, int64_t m, const double* den, int64_t n, double* outRe, double* outIm, double w);

// margins = [lower, upper] with their frequencies (0 and +inf for infinite margins); always true.
bool GainMargin(const double* num, int64_t m, const double* den, int64_t n, double* margins, double* freqs,
                double* scratch);
// The smallest phase distance from -1 over the gain crossovers; false (both outputs 0) without a crossover.
bool PhaseMargin(const double* num, int64_t m, const double* den, int64_t n, double* margin, double* freq,
                 double* scratch);
// The sampled loop mapped to the w-plane (z = (1 + w)/(1 - w)), the continuous kernel run there, and every
// frequency mapped back by 2*atan(nu)/T (+inf becoming pi/T).
bool GainDMargin(const double* num, int64_t m, const double* den, int64_t n, double* margins, double* freqs, double T,
                 double* scratch);
bool PhaseDMargin(const double* num, int64_t m, const double* den, int64_t n, double* margin, double* freq, double T,
                  double* scratch);

// Rows: [gm, pm, wgm, wpm] = margin(num, den) and dmargin(num, den [, T]); every output empty when the
// closed loop is unstable, pm and wpm empty without a gain crossover.
int XF_Margin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_DMargin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIABindMarginRows();
