// funm, the matrix function of a user function: a resumable row over the Schur steps of the linear-algebra
// library.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Row "funm" (A, f) and its siblings sqrtm and logm (the row parameter is the letter f, s or l; s and l are
// the library's XF_Funm). funm calls f once per diagonal element of A's complex Schur form T, in order, with
// that element (a real scalar when its imaginary part is 0), and is called again with nIn = -2 when f has
// returned. Outputs F = U*f(T)*U', or F then the error estimate. f's result must be one double (22 for another
// size, 46 for another type); 26 for a non-square A; 9 when the Parlett recurrence needs derivatives; 501 on
// an abort request before a call.
int XF_MatrixFunction(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the row's upper row of the engine's table (after ZIABindOwnLinearAlgebraRows).
void ZIABindMatrixFunctionRow();
