// Linear time-invariant models moved between their forms: transfer function (numerator rows over one
// denominator row, highest power first), state space (A n x n, B n x nu, C ny x n, D ny x nu, row-major) and
// zeros, poles and gain. The kernels work on the caller's arrays and scratch and allocate nothing; the rows
// ss2tf, tf2ss and zp2ss of the engine's table are thin argument layers over them.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// Controller companion form of p numerator rows (m + 1 coefficients each, m <= n) over den (n + 1): A (n x n)
// with first row -den[1..n]/den[0] and ones on the subdiagonal, B = e_0, C (p x n), D (p). B, C and D may be
// null. den[0] is not checked: zero gives infinite or NaN entries.
void Tf2Ss(const double* num, int64_t m, int64_t p, const double* den, int64_t n, double* a, double* b, double* c,
           double* d);

// A well-scaled realisation of one numerator over den (den[0] not zero): the controller form of Tf2Ss, then
// the diagonal similarity of powers of two that balances A (B's rows divided by the factors, C's columns
// multiplied), so that the entries stay of the size of the poles however far apart they lie. scale: n doubles.
void Tf2SsBalanced(const double* num, int64_t m, const double* den, int64_t n, double* a, double* b, double* c,
                   double* d, double* scale);

// The transfer functions from input iu (0-based) to every output: den = det(sI - A) (n + 1 coefficients,
// monic) and, unless num is null, numerator rows of n + 1 coefficients (n when D is null: the leading one,
// always 0, is dropped), by C(sI-A)^-1 b + d = (det(sI-A+b c) - det(sI-A))/det(sI-A) + d. Returns false when
// an eigenvalue iteration did not converge (the outputs are then unusable).
constexpr int64_t SsToTfScratch(int64_t n) { return n * (n + 4) + 1; }
bool SsToTf(const double* a, const double* b, const double* c, const double* d, int64_t iu, int64_t n, int64_t nu,
            int64_t ny, double* scratch, double* num, double* den);

// A cascade of first- and second-order sections realising k * prod(s - z_i) / prod(s - p_i), np >= nz: A
// (np x np), B (np), C (np), D (1). Imaginary parts may be null (real). Returns false when a complex zero or
// pole has no exact conjugate partner later in its list.
bool Zp2Ss(const double* zRe, const double* zIm, int64_t nz, const double* pRe, const double* pIm, int64_t np,
           double k, double* a, double* b, double* c, double* d);

// Rows: [num, den] = ss2tf(A, B, C, D [, iu]) (den alone with one output), [A, B, C, D] = tf2ss(num, den),
// [A, B, C, D] = zp2ss(z, p, k).
int XF_Ss2Tf(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Tf2Ss(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Zp2Ss(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIABindLtiRows();
