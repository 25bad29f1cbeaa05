// Singular values, eigenvalues and matrix functions through LAPACK (rows of the runtime's standard table,
// conventions of linalg/zia_lapack.h). The first output ends on top of the stack; outputs are reserved before
// the work area is taken, so that a failure for want of room drops them and leaves the arguments unchanged.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// s = svd(A), [U, S] = svd(A), [U, S, V] = svd(A) with A = U*S*V'; svd(A, 0) the economy size (U m x k, S and
// V k x k with k = min(m, n)). Singular values in decreasing order; 9 when the routine does not converge.
int XF_L_Svd(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// rank(A [, tol]) (parameter 'r'): the leading singular values above tol, by default max(m, n)*s1*eps;
// cond(A) ('c'): s1 / s_min(m, n), +Inf when that is 0 or A is empty.
int XF_L_Rank(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// orth(A): an orthonormal basis of the range; null(A): of the null space (null() is the null value). The
// numerical rank counts the leading singular values above max(m, n)*s1*eps.
int XF_L_Orth(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_L_Null(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// lambda = eig(A), [V, D] = eig(A) with A*V = V*D, in LAPACK's order; eig(A, B), [V, D] = eig(A, B) for the
// pencil A - lambda*B, where a zero beta gives an infinite or NaN eigenvalue without error. Real results where
// the eigenvalues of a real problem are real. A, B square (21) of one order (20).
int XF_L_Eig(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// logm(A) ('l'), sqrtm(A) ('s'): X, or X then an error estimate in [eps, 1] (or NaN), through the complex
// Schur form, whose eigenvalues within rounding of the negative axis are put on it. logm by inverse scaling
// and squaring (TriangularLog, linalg/zia_schur.h), a singular A by the Parlett recurrence (-Inf on the
// diagonal); sqrtm by the square-root recurrence, 9 when two zero eigenvalues are coupled (no root exists).
// X is real when its imaginary parts are below 10*n*eps relative to its real parts (1-norms).
int XF_L_Funm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
