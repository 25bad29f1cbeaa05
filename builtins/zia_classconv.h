// Class and shape tests and conversions between classes: the opcode built-ins that ask what a value is
// (ischar ... ismatrix) and those that turn it into another class (double, single, int8 ... uint64, char,
// cast, typecast, swapbytes). Each takes its arguments from the top of the stack (first argument deepest)
// and leaves its result in their place; a capacity failure (1, 3) leaves the stacks as they were.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Class tests: never fail, any value; a logical scalar replaces the value.
int MS_ischar(ZIAContext* ctx);
int MS_islogical(ZIAContext* ctx);
int MS_isnumeric(ZIAContext* ctx);
int MS_isfloat(ZIAContext* ctx);
int MS_isinteger(ZIAContext* ctx);  // char and logical arrays count as integers
// Shape tests of a double, single, integer, char or logical array (else 47). Selector 'v' vector,
// 'r' row, 'c' column, 'm' two dimensions.
int MS_isscalar(ZIAContext* ctx);
int MS_isvector(ZIAContext* ctx, int selector);

// In-place conversions of a numeric, char or logical array (else 47), keeping size and complexity.
int MS_double(ZIAContext* ctx);
int MS_single(ZIAContext* ctx);
// (The integer classes are ZIA_NumToInt without range check, bound directly.)
// n inputs: none gives '', one becomes a char array of its size, several are stacked as rows padded with
// spaces to the widest.
int MS_char(ZIAContext* ctx, int64_t nIn);
// (value, class name): selector 0 converts the values, 1 reinterprets the bytes.
int MS_cast(ZIAContext* ctx, int selector);
// Reverses the bytes of every element; double and single lose their imaginary part.
int MS_swapbytes(ZIAContext* ctx);

// Binds the routines above to their built-in opcodes.
void ZIABindClassConversionRoutines();
