// Matrix operators on plain double matrices: product, right and left division, matrix power, inverse and
// determinant. Each takes its operands from the top of the stack (first operand deepest) and leaves one
// result in their place; 0 or an error code back. A scalar operand, or an operand of another class (single,
// integer, char, logical, N-d double), goes to the element-wise operation where that is defined, else 21.
// None of them tests for singular matrices: a zero pivot gives infinities and NaNs.
#pragma once
#include "engine/zia_context.h"

// A*B. An empty operand gives the empty matrix without a size check; inner sizes must agree (20).
int MS_mult(ZIAContext* ctx);
// A/B = A*inv(B) and A\B = inv(A)*B. A divisor that is not square goes through the first extension row
// named "pinv" (26 when there is none).
int MS_div(ZIAContext* ctx);
int MS_backdiv(ZIAContext* ctx);
// A^B for scalars, and for a square A with an integer B in -1023..1023 (repeated squaring; negative
// powers of inv(A)). Powers that need the matrix exponential or the Schur form (a scalar to a matrix
// power, other exponents) answer 121.
int MS_power(ZIAContext* ctx);
// inv(A) of a square matrix (26 otherwise); det(A) of a square matrix (20 otherwise). Other values: 47.
int MS_inv(ZIAContext* ctx);
int MS_det(ZIAContext* ctx);

// Binds the routines above to their built-in opcodes.
void ZIABindMatrixRoutines();
