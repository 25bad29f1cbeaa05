// Polynomials and their roots on the engine's own storage: expanding products of root factors,
// characteristic polynomials, and roots by Laguerre iteration or as companion-matrix eigenvalues.
//
// Coefficient vectors hold the highest power first: c[0]*x^n + c[1]*x^(n-1) + ... + c[n] (n + 1 doubles,
// complex ones as a real and an imaginary array). Roots are n real and n imaginary parts, not sorted.
// Matrices are row-major and destroyed. All working memory comes from the caller; nothing is allocated.
//
// Degenerate coefficient vectors, for every root finder: trailing zero coefficients (exactly 0) give roots
// 0 + 0i in the highest root slots; after them, leading zero coefficients lower the degree and each gives a
// root at infinity (+inf + 0i) in the lowest slots; the finite roots of what remains fill the slots between.
// So the zero polynomial has only zero roots, and the finite roots always come from a true leading term.
#pragma once
#include <cstdint>

// c = prod (x - r_i), n + 1 coefficients; [1] for n <= 0.
void PolyReal(const double* roots, int64_t n, double* c);
// The same in complex arithmetic. True when every root with a non-zero imaginary part has a distinct
// partner that is exactly its conjugate, so the coefficients are real (their imaginary parts are then 0).
bool PolyComplex(const double* rootRe, const double* rootIm, int64_t n, double* cRe, double* cIm);

// Characteristic polynomial of a real n x n A by the leading-block recurrence on a Hessenberg form: A itself
// when it is upper or lower Hessenberg (exact for companion matrices), else A balanced and reduced by
// orthogonal similarity. Coefficient k scales as s^k with A. work: n doubles (balancing, reduction). Always true, and so is
// *realPairs (may be null): the coefficients are real. Both forms give 1, then NaN, for an A with an infinite
// or NaN element.
bool CharPolyReal(double* a, int64_t n, double* c, double* work, bool* realPairs);
// Characteristic polynomial of a complex n x n A by similarity reduction to companion form. Where no pivot
// is left (the remaining part of the column is zero, as for triangular A) the matrix is block triangular:
// each diagonal block is reduced on its own and the result is the product of their polynomials.
// work: n words (a permutation).
void CharPolyComplex(double* aRe, double* aIm, int64_t n, double* cRe, double* cIm, int64_t* work);

// Laguerre iteration with deflation; c (n + 1) is normalised and deflated in place. RootsReal returns true
// when it recorded a non-real conjugate pair (x + i|y| first), false for n < 1.
bool RootsReal(double* c, int64_t n, double* rootRe, double* rootIm);
void RootsComplex(double* cRe, double* cIm, int64_t n, double* rootRe, double* rootIm);

// Eigenvalues of the companion matrix, falling back to the Laguerre kernels (which then overwrite c) when
// the eigenvalue iteration fails. RootsEigReal returns true when some root has a non-zero (or NaN)
// imaginary part. Past leading zeros, an infinite or NaN coefficient makes every root of degree two or
// more NaN. Work, in doubles: n^2 + n for RootsEigReal, 2n^2 + 2n for RootsEigComplex.
bool RootsEigReal(double* c, int64_t n, double* rootRe, double* rootIm, double* work);
void RootsEigComplex(double* cRe, double* cIm, int64_t n, double* rootRe, double* rootIm, double* work);
