// Rows of the runtime's standard table that compute in LAPACK and CBLAS: matrix product, inverse,
// pseudo-inverse, determinant, reciprocal condition number.
//
// Conventions of every such row:
// - Operands are plain double matrices ('C'); a row that does not admit its operands' classes hands the call
//   to the next definition of its name (the engine's own row or built-in), so typed operands give what they
//   give without this table; class and extension objects get 47, which the interpreter takes to their methods.
// - Operands are copied into a work area in LAPACK storage: the free data space above the stack top (the
//   product takes its exact need from the far end instead). Real operands go to the d-routines, complex ones
//   (even with every imaginary part 0) to the z-routines. Whatever follows the fixed arrays is the routine's
//   workspace, its length clamped to the largest LAPACK integer; a size that does not fit a LAPACK integer
//   is 110, a work area that does not fit the free space 3 (nothing changed).
// - Outputs other than an argument overwritten in place are pushed before the work area is taken; a bad
//   argument reported by LAPACK is 108. No row prints a warning.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// A*B (2 inputs, 1 output). A real scalar scales the other operand in place; a complex scalar, an
// N-dimensional operand or a single-precision scalar goes to "times"; an empty operand gives [] whatever the
// other's size; otherwise the columns of A must equal the rows of B (20).
int XF_L_MTimes(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// inv(A): A square (21); a singular A gives a real matrix of +Inf.
int XF_L_Inv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// pinv(A) and pinv(A, tol): singular values up to tol times the largest (default max(m, n) * eps) count as 0.
int XF_L_Pinv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// det(A): A square (21); det([]) is 1.
int XF_L_Det(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// rcond(A): the LAPACK estimate of the reciprocal 1-norm condition number; A square (21); rcond([]) is 1.
int XF_L_RCond(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
