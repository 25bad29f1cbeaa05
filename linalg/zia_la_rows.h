// The engine's own linear-algebra rows: factorisations, norms, rank and subspaces on the kernels of this
// folder (no external library). Each reads its arguments from the value stack, takes working memory from the
// data stack's temporary storage (3 when it does not fit) and leaves its results in place of the arguments,
// the first output on top.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// svd (A [, full]): s, or U, S, V (economy form when full is false). One output only with one input (127).
int XF_Svd(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// chol (A): the upper-triangular R with A = R'*R; 108 when A is not positive definite.
int XF_Chol(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// rank (A [, tol]), pinv (A [, tol]), orth (A), null (A): tol also as the named argument tol.
int XF_Rank(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Pinv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Orth(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Null(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// cond (A): the ratio of the largest to the smallest of the min(m, n) singular values; 0 for an empty A.
int XF_Cond(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// norm (x [, p]): p a number, "fro" or "inf".
int XF_Norm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// sqrtm (A), logm (A) through the complex Schur form (the row parameter is the letter s or l): F, or F then
// an error estimate; 9 when the form does not converge or sqrtm meets coupled zero eigenvalues (SchurSqrt,
// SchurLog of linalg/zia_schur.h).
// funm (letter f) calls a user function and is the resumable row of the array library (ZIABindFunmRow).
int XF_Funm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// The steps shared with funm. ZIAFunmStart: the square matrix at `depth` (0, or 1 below funm's function)
// becomes its complex Schur form T in place, then U (n x n complex) and F (n x n complex zeros) are pushed;
// *n its order, nothing pushed for an empty matrix. ZIAFunmFinish: with T, `between` objects, U and F from
// the bottom and F's diagonal set to f(T(k, k)), F = U*f(T)*U' (real when no imaginary part remains)
// replaces the four; with nOut >= 2 the error estimate then goes below it.
int ZIAFunmStart(ZIAContext* ctx, int64_t depth, int64_t* n);
// Before ZIAFunmStart: when the matrix at `depth` has an infinite or NaN element, replaces the depth + 1
// arguments by a NaN F (and a NaN estimate with two outputs) and returns true with the code in *outCode.
bool ZIAFunmOfNonFinite(ZIAContext* ctx, int64_t depth, int64_t nOut, int* outCode);
int ZIAFunmFinish(ZIAContext* ctx, int64_t between, int64_t nOut);
// expm (A): the matrix exponential (scaling and squaring). balance (A): B, or T then B with B = T\A*T.
int XF_Expm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Balance(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// eig (A): the eigenvalues (Jacobi's order for a real symmetric A, unsorted), or V then D with A*V = V*D
// (for other matrices sorted by modulus, V from the right singular vectors of A - lambda*I).
int XF_Eig(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// householder (x): the reflector u (u(1) = 1), or u then beta, with (I - beta*u*u')*x along the first axis.
int XF_Householder(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// householderapply (A, u, beta [, side]): (I - beta*u*u')*A, or A*(I - beta*u*u') for a side starting with r.
int XF_Householderapply(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// lu (A): the packed factors, or L, U (L*U = A), or L, U, P (L*U = P*A); U is min(m, n) x n.
int XF_Lu(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// hess (A): H, or P then H, with A = P*H*P'.
int XF_Hess(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// qr (A [, full]): R, or Q, R, or Q, R, E (column pivoting: A*E = Q*R; E a 1-based index row in the economy
// form). R keeps A's size; Q has min(m, n) columns in the economy form.
int XF_Qr(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// schur (A [, form]): T, or U then T, with A = U*T*U'; the form "c" splits the real 2 x 2 blocks.
int XF_Schur(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIABindOwnLinearAlgebraRows();
