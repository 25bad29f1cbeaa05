// Cholesky factorisation of a real symmetric or complex Hermitian positive definite matrix, in place, on the
// engine's own matrix storage (row-major, complex matrices as two planes).
//
// Only the diagonal and the strict upper triangle of A (n x n) are read; the strict lower triangle is
// scratch. On success A holds the upper-triangular factor R (positive real diagonal, zeros below it) with
// A = R'*R (transpose, or conjugate transpose for the complex kernel). The kernels return false at the first
// pivot that is not positive; A is then partly transformed and of no use. The imaginary parts of the
// diagonal are neither read nor written. n <= 0 succeeds and touches nothing. No allocation.
#pragma once
#include <cstdint>

bool CholeskyReal(double* a, int64_t n);
bool CholeskyComplex(double* aRe, double* aIm, int64_t n);
