// The matrix-equation rows of the engine's table: lyap and dlyap (Sylvester and Lyapunov equations) and care
// and dare (algebraic Riccati equations by the Schur-vector method). Real plain double matrices only; working
// memory from the data stack's temporary storage (3 when it does not fit); results in place of the arguments.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

// lyap (A, G): X with A*X + X*A' + G = 0; lyap (A, B, G): A*X + X*B + G = 0. 20 for mismatched sizes, 9 when a
// Schur reduction does not converge (so for empty matrices).
int XF_Lyap(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// dlyap (A, G): X with A*X*A' - X + G = 0. 21 for mismatched sizes, 9 as above.
int XF_DLyap(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// care (A, B, Q [, R [, S]]) and dare (A, B, Q [, R]) (the row parameter is the letter c or d): X, then the
// closed-loop eigenvalues L (complex when the Schur form had complex pairs), then the gain K. care (A, G, Q,
// true) takes the second input as G in A'*X + X*A - X*G*X + Q = 0 (two outputs at most); care (A, B, Q, false)
// is care (A, B, Q).
int XF_Are(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows above to the engine's table.
void ZIABindMatrixEquationRows();
