// Small kernels under every frequency and time plot: the value of a transfer function at a complex point, the
// automatic frequency interval and final time of a model, and the frequency responses of state-space models.
//
// Polynomials hold the highest power first (degree d: d + 1 doubles); matrices are row-major (element (r, c)
// of a matrix with k columns at r*k + c); complex matrices in scratch are planar (every real part, then every
// imaginary part). Nothing is allocated or reported: every caller passes scratch of the size stated (the
// ...Scratch functions give it in doubles) and checks its own room first. Singular systems give infinite or
// NaN values; the range functions fall back to their defaults.
#pragma once
#include <cstdint>

// num(p)/den(p) at p = pRe + j*pIm. A zero denominator gives +-inf + 0j over a real numerator value (NaN when
// that value is 0 too) and NaN + NaN j over a numerator value with an imaginary part.
void TFEval(const double* num, int64_t numDeg, const double* den, int64_t denDeg, double* outRe, double* outIm,
            double pRe, double pIm);
// The quotient (nr + j ni)/(dr + j di) by TFEval's scaled division, zero denominators included.
void TFDivide(double nr, double ni, double dr, double di, double* outRe, double* outIm);

// The frequency interval of a plot of den's poles: one decade below the slowest pole to one above the
// fastest, at most four decades on a logarithmic axis and from 0 on a linear one; [1, 10] without poles.
// Returns the upper frequency.
constexpr int64_t CalcInterestingTFScratch(int64_t n) { return 3 * n + 1; }
double CalcInterestingFreqRange(const double* den, int64_t n, bool logAxis, double* scratch, double* outLower,
                                double* outUpper);
// The same for the eigenvalues of A (n x n); an eigenvalue failure gives [1, 10].
constexpr int64_t CalcInterestingSSScratch(int64_t n) { return n * (n + 3); }
void CalcInterestingFreqSSRange(const double* a, int64_t n, bool logAxis, double* scratch, double* outLower,
                                double* outUpper);

// The phase of c (jw)^r as w -> 0+ on the branch a phase curve starts from: r pi/2, plus a half-turn for a
// negative c taken towards 0 (-1 gives pi, -1/s pi/2, -s -pi/2, 1/s^3 -3 pi/2).
double PhaseLimitOnBranch(int64_t r, bool negative);
// The limit of the phase of num/den at z0 + jw as w -> 0+ (z0 0 for a continuous model, 1 for a sampled one,
// where z - 1 tends to jw along the unit circle) by PhaseLimitOnBranch, with r the count of zeros less the
// count of poles at z0 (written to *order when given): from the lowest non-zero Taylor coefficients at z0,
// exact for poles and zeros at the origin. NaN when num or den is zero.
double TFPhaseLimit(const double* num, int64_t numDeg, const double* den, int64_t denDeg, double z0,
                    int64_t* order = nullptr);

// The final time of a response: ten time constants of every pole, summed, where poles slower than 1e-6 of the
// fastest count as at the origin and the sum is capped at 1e6 time constants of the fastest; 10 without poles
// (or when the eigenvalues fail); 0 when every pole lies at the origin (callers replace it). The sampled forms
// map each pole z to s = ln(z)/T first and take 1/T as the fastest. Scratch as for the frequency ranges.
void CalcInterestingTimeRange(const double* den, int64_t n, double* scratch, double* outTime);
void CalcInterestingDiscreteTimeRange(const double* den, int64_t n, double* scratch, double* outTime, double T);
void CalcInterestingTimeSSRange(const double* a, int64_t n, double* scratch, double* outTime);
void CalcInterestingDTimeSSRange(const double* a, int64_t n, double* scratch, double* outTime, double T);

// y_i = C_i (pI - A)^-1 b + d_i for every output i of a single-input model: b holds n values, C is ny x n, d
// ny values or null (zero).
constexpr int64_t FreqRespSSScratch(int64_t n, int64_t ny) { return 2 * n * n + 2 * n * ny + n; }
void FreqRespSS(const double* a, const double* b, const double* c, const double* d, int64_t n, int64_t ny,
                double pRe, double pIm, double* outRe, double* outIm, double* scratch);

// The nu singular values, non-increasing, of G(p) = C (pI - A)^-1 B + D (D null: zero). Returns false when
// the singular-value iteration left a value unconverged (a negative value).
constexpr int64_t SigmaRespSSRegion(int64_t n, int64_t nu, int64_t ny) {
  return 2 * (n * n > ny * nu ? n * n : ny * nu);
}
constexpr int64_t SigmaRespSSScratch(int64_t n, int64_t nu, int64_t ny) {
  return SigmaRespSSRegion(n, nu, ny) +
         (2 * ny * n + n > 4 * ny * nu + 6 * nu + 1 ? 2 * ny * n + n : 4 * ny * nu + 6 * nu + 1);
}
bool SigmaRespSS(const double* a, const double* b, const double* c, const double* d, int64_t n, int64_t nu,
                 double pRe, double pIm, int64_t ny, double* outSigma, double* scratch);
