// Gaussian elimination with partial pivoting on the engine's own matrix storage: LU factorisation, right
// and left division and the determinant, real and complex.
//
// Matrices are row-major (element (i, j) of an r x c matrix at i*c + j). Complex matrices are planar; where
// a kernel takes one pointer for a complex matrix, its imaginary plane follows the real one directly (at
// P + r*c), which is how a complex plain matrix lies on the value stack.
//
// The kernels work in place, allocate nothing, call nothing and report nothing: the caller checks the
// shapes (A square, sizes matching) and supplies the permutation vector `perm` (n or m int64 entries, its
// contents on entry ignored). Pivots are chosen by largest magnitude (the modulus for complex values),
// the first of equal candidates winning; the first NaN candidate ends the search and becomes the pivot, so
// that it reaches every result. A zero pivot is not an error: the solvers then produce infinities and NaNs,
// the LU leaves a zero on U's diagonal, and the determinant becomes (signed) zero, or NaN when a NaN remains
// in the rows not yet eliminated. Counts below 1 make the loops run zero times.
#pragma once
#include <cstdint>

// A (m x n) becomes L (unit lower trapezoidal, multipliers below the diagonal) and U (upper) in place, rows
// physically exchanged; perm[k] is the input row that now stands in row k, so input row perm[k] equals row
// k of L*U. Both planes are exchanged and updated by LuComplex.
void LuReal(double* a, int64_t m, int64_t n, int64_t* perm);
void LuComplex(double* aRe, double* aIm, int64_t m, int64_t n, int64_t* perm);

// X*A = B: A (n x n) is destroyed, B (r x n) becomes X. perm[k] is the column chosen as pivot in step k.
void DivRealMatrix(double* a, double* b, int64_t n, int64_t r, int64_t* perm);
void DivComplexMatrix(double* a, double* b, int64_t n, int64_t r, int64_t* perm);

// A*X = B: A (n x n) is destroyed, B (n x c) becomes X. perm[k] is the row chosen as pivot in step k. With
// hasImag set, BackDivRealMatrix also applies every row operation to an n x c imaginary plane after B's
// real plane (a real A solved against a complex B).
void BackDivRealMatrix(double* a, double* b, int64_t n, int64_t c, int64_t* perm, uint8_t hasImag);
void BackDivComplexMatrix(double* a, double* b, int64_t n, int64_t c, int64_t* perm);

// det A for A (n x n), which is destroyed; 1 for n = 0. perm[k] is the row chosen as pivot in step k.
void DetRealMatrix(double* a, double* det, int64_t n, int64_t* perm);
void DetComplexMatrix(double* aRe, double* aIm, double* detRe, double* detIm, int64_t n, int64_t* perm);
