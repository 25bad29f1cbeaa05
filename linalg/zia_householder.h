// Householder reflections on the engine's own matrix storage: computing a reflector, applying it to rows or
// columns, the Hessenberg reduction and the QR factorisation (optionally with column pivoting) in compact
// form, and forming Q.
//
// Matrices are row-major (element (i, j) of an r x c matrix at i*c + j); complex matrices are planar, one
// pointer per plane. A reflector is H = I - beta*v*v^T (v^H for complex) with beta >= 0 real and v(0) = 1
// implicit; beta = 0 is the identity. Only v(1 .. n-1) is stored: a `v` pointer points at v(1), and v(k) is
// at v[(k-1)*vStride]. H is symmetric (Hermitian), so the same H is applied from either side.
//
// Compact QR form of an m x n matrix, r = min(m, n): R on and above the diagonal, v_k(1 ..) of reflector k
// below the diagonal in column k, beta_k at factor[k]; Q = H_0*H_1*...*H_(r-1), H_k acting on rows k ...
// A pivoted factorisation gives perm (n entries): perm[j] is the input column now in column j, A*P = Q*R.
//
// The kernels allocate nothing and report nothing; the caller checks shapes and passes all working memory
// (sizes in doubles):
//   HessenbergReal       n - 2              v
//   HessenbergComplex    2n - 2             v's real parts at 0, imaginary parts at n
//   QrRealFact           m - 1, or m + n with pivoting (v at 0, squared column norms at m)
//   QrComplexFact        2m - 1, or 2m + n with pivoting (v's real parts at 0, imaginary at m, norms at 2m)
#pragma once
#include <cstdint>

// The reflector with H*x = -sign(x(0))*|x|*e_0, sign(0) = +1 (complex: -(x(0)/|x(0)|)*|x|*e_0). x is read
// only; a zero vector gives beta = 0 and v = 0, a single non-zero element beta = 2.
void HouseholderReal(const double* x, int64_t n, int64_t xStride, double* v, int64_t vStride, double* beta);
void HouseholderComplex(const double* xRe, const double* xIm, int64_t n, int64_t xStride, double* vRe, double* vIm,
                        int64_t vStride, double* beta);

// A points at the top-left element of the block; rowStride is the distance between the starts of rows.
// MultL: each of `count` columns of the n-row block becomes H*column. MultR: each of `count` rows of the
// n-column block becomes row*H.
void HouseholderRealMultL(double* a, int64_t n, int64_t count, int64_t rowStride, const double* v, int64_t vStride,
                          double beta);
void HouseholderRealMultR(double* a, int64_t count, int64_t n, int64_t rowStride, const double* v, int64_t vStride,
                          double beta);
void HouseholderComplexMultL(double* aRe, double* aIm, int64_t n, int64_t count, int64_t rowStride,
                             const double* vRe, double beta, const double* vIm, int64_t vStride);
void HouseholderComplexMultR(double* aRe, double* aIm, int64_t count, int64_t n, int64_t rowStride,
                             const double* vRe, double beta, const double* vIm, int64_t vStride);

// A (n x n) becomes upper Hessenberg H_A with A_input = U*H_A*U^T (U^H); everything below the first
// subdiagonal is exactly 0. A null U skips the accumulation; otherwise U is overwritten.
void HessenbergReal(double* a, int64_t n, double* u, double* work);
void HessenbergComplex(double* aRe, double* aIm, int64_t n, double* uRe, double* uIm, double* work);

// A (m x n) becomes the compact QR form. factor (min(m, n) doubles) and perm may be null; a null perm
// means no pivoting. Pivoting takes the first column of largest (downdated) squared norm and stops when
// that is exactly 0, leaving identity reflectors (beta = 0) for the remaining columns.
void QrRealFact(double* a, int64_t m, int64_t n, double* factor, int64_t* perm, double* work);
void QrComplexFact(double* aRe, double* aIm, int64_t m, int64_t n, double* factor, int64_t* perm, double* work);

// The first c columns of Q (m x c) from the compact form; c = m gives the full Q, c = min(m, n) the economy Q.
void QrRealQMatrix(const double* a, int64_t m, int64_t n, const double* factor, double* q, int64_t c);
void QrComplexQMatrix(const double* aRe, const double* aIm, int64_t m, int64_t n, const double* factor, double* qRe,
                      double* qIm, int64_t c);

// Zeroes every element of R (m x n) below the diagonal (call it on each plane of a complex R).
void QrMakeRTri(double* r, int64_t m, int64_t n);
