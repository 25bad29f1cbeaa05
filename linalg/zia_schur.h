// Schur forms and functions of triangular matrices on the engine's own storage (row-major, complex planar).
//
// SchurReal gives the real quasi-triangular form A = U*T*U^T: 2 x 2 diagonal blocks (non-zero T(k, k-1))
// hold complex-conjugate pairs, no two blocks touch, every other element below the diagonal is exactly 0.
// SchurComplex gives the triangular A = U*T*U^H. A null U (its real plane for the complex kernels) skips the
// work on it. Working memory in doubles: n - 2 for SchurReal, 2n - 2 for SchurComplex. Both return false when
// the sweeps do not converge within 100n sweeps (A and U then hold the last sweep's state) and for n <= 0;
// callers handle the empty matrix themselves.
//
// The function kernels take T and U as SchurComplex leaves them and return F = U*f(T)*U^H in F, overwriting T.
// The complex flag becomes 1 when F has an imaginary part beyond rounding; the error estimate lies in
// [2^-52, 1] unless it is NaN (0 for n <= 0); either pointer may be null.
#pragma once
#include <cstdint>

bool SchurReal(double* a, int64_t n, double* u, uint8_t* complexPair, double* work);

// Replaces each 2 x 2 block of the quasi-triangular T by a complex upper-triangular one (the eigenvalue with
// the positive imaginary part on top) and updates U so that A = U*T*U^H still holds. The imaginary planes are
// outputs; uRe may be null.
void SchurRealToComplex(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n);

bool SchurComplex(double* aRe, double* aIm, int64_t n, double* uRe, double* uIm, double* work);

// The Parlett recurrence: the caller sets F's diagonal to f(T(i, i)) and every other element to 0. Where two
// diagonal elements of T are exactly equal the recurrence cannot divide; the entry stays 0, which is exact
// when the two are not coupled through non-negligible elements of T (a diagonal T, or equal eigenvalues of a
// diagonalizable matrix whose coupling is at rounding level). When they are coupled (a defective matrix such
// as [1 1; 0 1]) the value would need derivatives of f: Parlett returns false and F is unusable. Uses the
// strictly lower triangle of T's real plane as scratch.
bool Parlett(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double* fRe, double* fIm,
             uint8_t* complexResult, double* estimate);

// Eigenvalues within rounding of the negative real axis (negative real part, |imaginary part| at most
// n*eps*|T|_1) are put on it, from above: a real matrix's eigenvalue -1 comes out of a complex Schur form as
// -1 +- tiny*i, and the principal logarithm and square root would take opposite sides of their cut for
// equal eigenvalues. The change is within the rounding the Schur form has made.
void SnapToNegativeAxis(double* tRe, double* tIm, int64_t n);

// The principal logarithm of the upper-triangular T (row-major planes, nothing below the diagonal read) by
// inverse scaling and squaring: s square roots until |T^(1/2^s) - I|_1 is small enough for the diagonal
// Pade approximant r_m of log(1 + x) (m <= 7) to be exact to rounding, r_m by its partial fractions, times
// 2^s; the diagonal and the first superdiagonal are then formed directly from T. Unlike the Parlett
// recurrence this divides by no eigenvalue difference, so it holds for defective and far-from-normal T.
// L receives log(T), zero below the diagonal; work holds 2n^2 + 2n doubles. Returns false for a zero
// diagonal element (no logarithm) and when the roots do not reach the approximant's range; *roots gets s.
bool TriangularLog(const double* tRe, const double* tIm, int64_t n, double* lRe, double* lIm, double* work,
                   int* roots);

// logm: SnapToNegativeAxis, TriangularLog, then F = U*log(T)*U^H as for Parlett (T overwritten). The estimate
// is (s + 1)*n*eps for s square roots, clamped to [eps, 1]. False where TriangularLog is; F unusable then.
bool SchurLog(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double* fRe, double* fIm, double* work,
              uint8_t* complexResult, double* estimate);

// A^p = exp(p*log(A)) for the complex scalar p: SnapToNegativeAxis, TriangularLog, the exponential of
// p*log(T) (ExpmComplex on the triangular factor), then F = U*T^p*U^H (T overwritten). F is one complex
// matrix, its imaginary plane directly after the real one; work holds 6n^2 + 2n doubles. False where
// TriangularLog is (a singular T); F unusable then.
bool SchurPowerByLog(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double pRe, double pIm,
                     double* f, double* work, uint8_t* complexResult);

// The principal square root by the recurrence R(i,i)^2 = T(i,i), (R(i,i) + R(j,j))*R(i,j) = T(i,j) -
// sum R(i,k)*R(k,j), which needs no division by eigenvalue differences and so also serves defective
// matrices. F's contents on entry are ignored. Returns false when a zero eigenvalue is coupled to another
// zero eigenvalue (no square root exists, as for [0 1; 0 0]). The estimate is the relative residual
// |R*R - T|_1 / |T|_1 of the triangular root.
bool SchurSqrt(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double* fRe, double* fIm,
               uint8_t* complexResult, double* estimate);
