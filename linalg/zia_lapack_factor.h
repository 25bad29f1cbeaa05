// Factorizations through LAPACK (rows of the runtime's standard table, conventions of linalg/zia_lapack.h).
// An empty argument is returned as it is, with one more empty matrix for each further output. Results the
// size and class of an argument are written into its storage; the first output ends on top of the stack.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// Y = lu(A), [L, U] = lu(A) (L a row permutation of a unit lower triangle), [L, U, P] = lu(A) with P*A = L*U.
// A square (21); a singular A gives a zero on U's diagonal, no error.
int XF_L_Lu(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// R = chol(A): upper triangular with A = R'*R, read from A's upper triangle only; 108 when A is not positive
// definite; A square (21).
int XF_L_Chol(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// R = qr(A), [Q, R] = qr(A), [Q, R, E] = qr(A) with A*E = Q*R (column pivoting); qr(A, 0) economy size (Q
// m x min(m, n), E a row of column numbers).
int XF_L_Qr(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// H = hess(A), [P, H] = hess(A) with A = P*H*P'; A square (21).
int XF_L_Hess(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// B = balance(A), [T, B] = balance(A) with B = T\A*T, T diagonal (scaling only, no permutation).
int XF_L_Balance(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// T = schur(A), [U, T] = schur(A) with A = U*T*U'; real A gives a quasi-triangular T; 9 without convergence.
int XF_L_Schur(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// [AA, BB, Q, Z] = qz(A, B) with A = Q*AA*Z and B = Q*BB*Z; both square (21) of one order (20); complex when
// either is; 108 when the routine fails.
int XF_L_Qz(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
