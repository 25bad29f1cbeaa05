// Stability of a unit negative feedback loop around G = num/den (den + num has its roots in the open left
// half-plane, or strictly inside the unit circle when sampled) and its gain and phase margins. Gain margins
// are gain factors k at which k*G passes through -1 (lower: the largest at most 1, or -inf; upper: the
// smallest at least 1, or +inf); the phase margin is the angle in radians between -1 and G at a gain
// crossover. Polynomials hold the highest power first, num m + 1 coefficients, den n + 1, m <= n; scratch is
// in doubles and nothing is allocated.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// Room for a crossover list of a denominator of degree n, and the scratch of the crossover kernels.
constexpr int64_t CrossoverCapacity(int64_t n) { return 8 * n + 4; }
constexpr int64_t CrossoverScratch(int64_t n) { return n * n + 14 * n + 8; }
constexpr int64_t DCrossoverScratch(int64_t n) { return CrossoverScratch(n) + 2 * n + 2; }
// Scratch that serves every kernel below for a denominator of degree n: continuous, and sampled.
constexpr int64_t MarginScratch(int64_t n) { return CrossoverCapacity(n) + CrossoverScratch(n); }
constexpr int64_t DMarginScratch(int64_t n) { return CrossoverCapacity(n) + DCrossoverScratch(n); }

// Routh-Hurwitz and Schur-Cohn tests on den + num; the scratch (n + 1) receives that sum and is destroyed.
bool IsClosedLoopStable(const double* num, int64_t m, const double* den, int64_t n, double* scratch);
bool IsDClosedLoopStable(const double* num, int64_t m, const double* den, int64_t n, double* scratch);

// G(jw): TFEval at p = jw.
void tfevalfr(const double* num, int64_t m, const double* den, int64_t n, double* outRe, double* outIm, double w);

// Every crossover, ascending, into w (CrossoverCapacity(n)); the count. Gain: each w >= 0 where |G(jw)| = 1;
// phase: each w where G(jw) is real (infinite or 0 included), 0 first. The crossover polynomials' roots only
// place the search: the response's own sign (|D| - |N|, Im N conj(D)) is followed between them and each
// change bisected to adjacent doubles, so no crossover is listed where G does not cross, and crossovers
// closer than the root finder resolves are all found. The sampled forms work on the w-plane image
// (z = (1 + w)/(1 - w)) but evaluate G on the unit circle; frequencies are 2*atan(nu)/T, and the phase list
// ends with the Nyquist frequency pi/T, where G(-1) is real.
int64_t GainCrossovers(const double* num, int64_t m, const double* den, int64_t n, double* w, double* scratch);
int64_t PhaseCrossovers(const double* num, int64_t m, const double* den, int64_t n, double* w, double* scratch);
int64_t DGainCrossovers(const double* num, int64_t m, const double* den, int64_t n, double T, double* w,
                        double* scratch);
int64_t DPhaseCrossovers(const double* num, int64_t m, const double* den, int64_t n, double T, double* w,
                         double* scratch);

// margins = [lower, upper] with their frequencies (0 and +inf for infinite margins); always true.
bool GainMargin(const double* num, int64_t m, const double* den, int64_t n, double* margins, double* freqs,
                double* scratch);
// The smallest phase distance from -1 over the gain crossovers; false (both outputs 0) without a crossover.
bool PhaseMargin(const double* num, int64_t m, const double* den, int64_t n, double* margin, double* freq,
                 double* scratch);
// The same over the sampled loop's crossovers (G at z = e^(jwT)); an infinite upper margin has frequency pi/T.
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
