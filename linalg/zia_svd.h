// Singular value decompositions on the engine's own matrix storage: row-major (element (i, j) of an r x c
// matrix at i*c + j), complex matrices as two planes (real parts, imaginary parts). The kernels allocate
// nothing and keep no state; the caller passes every array, scratch included.
#pragma once
#include <cstdint>

// A = U*diag(w)*V' for a real m x n matrix (Householder bidiagonalisation, implicitly shifted QR sweeps).
// A (m x n) is overwritten: with v given it holds U on return (orthonormal columns when m >= n; when m < n
// the product still reproduces A). w receives the n singular values, non-increasing. v (n x n) may be null:
// then no right-hand transformation is accumulated and A's content on return is of no use.
// work: n doubles without v, 2n words with v. A value that has not converged after 30 sweeps is left as the
// last sweep made it (possibly negative); nothing is reported.
void SvdReal(double* a, int64_t m, int64_t n, double* w, double* v, double* work);

// The n singular values of a complex m x n matrix, non-increasing, through SvdReal on the real 2m x 2n
// matrix [Re -Im; Im Re]. A is not changed. work: 4*m*n + 6*n + 1 doubles.
void SvdComplex(const double* aRe, const double* aIm, int64_t m, int64_t n, double* s, double* work);

// A = U*diag(s)*V^H for a complex m x n matrix, with unitary factors. A is read only. s receives the n
// singular values, non-increasing (the last n - min(m, n) are zero). U is m x nu with min(m, n) <= nu <= m;
// V is n x nv with nv = n or nv = min(m, n); each receives its leading columns. work: 3*min(m, n) doubles
// (a caller that sizes it as 4n is safe). Returns false when a singular value still needs a 71st QR sweep;
// s, U and V are then unusable.
bool SvdComplex358(const double* aRe, const double* aIm, int64_t m, int64_t n, double* s, double* uRe,
                   double* uIm, int64_t nu, double* vRe, double* vIm, int64_t nv, double* work);
