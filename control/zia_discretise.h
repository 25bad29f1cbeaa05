// Sampling of continuous linear models and the way back: exact zero-order-hold and triangle-hold equivalents,
// matched poles and zeros, and the rational change of variable s = (a z + b)/(c z + d) behind the bilinear
// (Tustin) map and the w-plane. Polynomials hold the highest power first, matrices are row-major; sampled
// polynomials are normalised to a monic denominator. The kernels write into the caller's arrays and scratch
// (sizes in doubles from the ...Scratch functions) and allocate nothing; numerical degeneracy (a zero leading
// denominator coefficient, a root at s = 0 with the matched map) gives infinite or NaN coefficients.
//
// Transfer functions: num has m + 1 coefficients, den n + 1, m <= n (m = -1: an empty numerator).
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// Zero-order hold of num/den with period T, by one matrix exponential of order n + 1: dend (n + 1, monic)
// and, unless numd is null, numd: n + 1 coefficients when m = n, n when m < n. False when an eigenvalue
// iteration did not converge.
constexpr int64_t ContToDiscreteZOHScratch(int64_t n) { return (n + 1) + 4 * (n + 1) * (n + 1); }
bool ContToDiscreteZOH(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                       double T, double* scratch);

// Triangle hold of num/den: realised in controller form, sampled by SSContToDiscreteFOH and turned back;
// numd (n + 1, may be null) and dend (n + 1). False when an eigenvalue iteration did not converge.
constexpr int64_t ContToDiscreteFOHScratch(int64_t n) {
  const int64_t hold = (2 * n + 4) * (2 * n + 4) + n + 2, back = n * n + 4 * n + 1;
  return (hold > back ? hold : back) + 2 * n * n + 3 * n + 2;
}
bool ContToDiscreteFOH(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                       double T, double* scratch);

// Matched poles and zeros: the roots mapped by z = e^(sT), n - m - 1 zeros added at z = -1 for a strictly
// proper function, the gain matched at zero frequency: with l roots at s = 0 (zeros less poles), the gain of
// s^-l G(s) at 0 equals that of ((z - 1)/T)^-l Gd(z) at 1. dend has n + 1 coefficients, numd (may be null) n
// when m < n, else n + 1.
constexpr int64_t ContToDiscreteZPMapScratch(int64_t n) { return n * n + 8 * n + 2; }
void ContToDiscreteZPMap(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                         double T, double* scratch);

// The monic polynomial (c + d + 1 coefficients) whose roots are those of p (degree c) mapped by z = e^(sT)
// and d more at -1. True when the mapped roots paired into real coefficients (the real parts are kept). atOne,
// when given, receives its value at z = 1 from the roots (accurate for roots near 1), each root at s = 0 (a
// trailing zero coefficient of p) counting T instead of 1 - 1: the value of out(z) / ((z - 1)/T)^l.
constexpr int64_t PolyMapZerosScratch(int64_t c, int64_t d) { return c * c + 5 * c + 3 * d + 2; }
bool PolyMapZeros(const double* p, int64_t c, int64_t d, double* out, double* scratch, double T,
                  double* atOne = nullptr);

// Zero-order hold of x' = Ax + Bu: Ad (n x n) and Bd (n x nu) from e^[AT, BT; 0, 0].
constexpr int64_t SSContToDiscreteZOHScratch(int64_t n, int64_t nu) {
  return (n + nu) + 4 * (n + nu) * (n + nu);
}
void SSContToDiscreteZOH(const double* a, const double* b, int64_t n, int64_t nu, double* ad, double* bd, double T,
                         double* scratch);

// Triangle hold: Ad = Phi, Bd = G1 - G2 + Phi*G2, Dd = D + C*G2 (ny x nu; D may be null, Dd may be D) from
// e^[AT, BT, 0; 0, 0, I; 0, 0, 0] = [Phi, G1, G2; ...]; C is unchanged. With x0 and u0 given, x0 becomes
// x0 - G2*u0, the initial state of the sampled model.
constexpr int64_t SSContToDiscreteFOHScratch(int64_t n, int64_t nu) {
  return (n + 2 * nu) + 4 * (n + 2 * nu) * (n + 2 * nu);
}
void SSContToDiscreteFOH(const double* a, const double* b, const double* c, const double* d, int64_t n, int64_t nu,
                         double T, int64_t ny, double* ad, double* bd, double* dd, double* scratch, double* x0,
                         const double* u0);

// s = (a z + b)/(c z + d) in num/den, both multiplied by (c z + d)^n: numd and dend of n + 1 coefficients
// (either may be null). With normalise set and dend produced, both are divided by dend[0]. The scratch (n + 1)
// may be den itself: each coefficient of den is read before its slot is overwritten.
void SubstRat(const double* num, int64_t m, const double* den, int64_t n, bool normalise, double* numd, double a,
              double b, double c, double d, double* dend, double* scratch);

// Rows: c2dm(num, den, T [, method]) and c2dm(A, B, C, D, T [, method]) (methods z, f, t, m by their first
// letter, z the default); d2cm with the same arguments and only the method t.
int XF_C2dm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_D2cm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIABindDiscretisationRows();
