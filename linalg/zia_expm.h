// The matrix exponential by scaling and squaring with the diagonal (6, 6) Pade approximant, and the
// scalar-to-matrix power x^A = e^(A*log x) on top of it.
//
// Matrices are row-major; a complex matrix is one pointer whose imaginary plane follows the real one (at
// P + n*n). A is overwritten (scaled, and multiplied by log x for the powers); R receives the result and
// must not overlap A or the work area. Work in doubles: n + 2n^2 real, 2n + 4n^2 complex. Nothing is
// allocated or reported: NaN and infinite input give non-finite results. The scaling factor is the
// smallest power of two s with |A/s|_inf < 1/2, capped at 2^30.
#pragma once
#include <cstdint>

void ExpmReal(double* a, int64_t n, double* r, double* work);
void ExpmComplex(double* a, int64_t n, double* r, double* work);
// Meaningful for x > 0 only: x = 0 and x < 0 give infinities and NaNs (use PowmComplex for x < 0).
void PowmReal(double* a, int64_t n, double* r, double* work, double x);
void PowmComplex(double* a, int64_t n, double* r, double* work, double xRe, double xIm);
// The number of squarings the scaling of a matrix with infinity norm nu asks for (0 .. 30).
int ExpmSquarings(double nu);
