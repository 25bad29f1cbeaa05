// Sylvester and Lyapunov equations on the engine's own storage (real, row-major, in place):
//   A*X + X*B + G = 0 (A m x m, B n x n, G and X m x n), A*X + X*A' + G = 0 and A*X*A' - X + G = 0.
// The Hessenberg-Schur method: A goes to Hessenberg form (or, without B, to its real Schur form), B to real
// Schur form, the reduced equation is solved column by column (a pair of columns for each 2 x 2 block) by
// Gaussian elimination and transformed back. The discrete equation is mapped to a continuous one by the
// Cayley transform Ac = (A + I)^-1*(A - I).
//
// A and B are overwritten, G receives X. Singular equations are not detected: the eliminations then divide
// by zero pivots and X holds infinities or NaNs.
#pragma once
#include <cstdint>

// Words of working memory for LyapReal(m, n) and, with m = n, for DLyapReal.
int64_t LyapRealTempSize(int64_t m, int64_t n);

// B null solves the continuous Lyapunov equation (n must equal m). False when a Schur reduction does not
// converge, which includes every empty size; G is then unusable.
bool LyapReal(double* a, int64_t m, double* b, int64_t n, double* g, double* work);
bool DLyapReal(double* a, int64_t n, double* g, double* work);
