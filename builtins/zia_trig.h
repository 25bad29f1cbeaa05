// Circular and hyperbolic functions and their inverses, in radians and in degrees, of double arrays (47 for
// anything else). One-argument functions work in place; real arguments outside an inverse function's real
// domain make the whole array complex.
#pragma once
#include "engine/zia_context.h"

// Letters: 's' sin, 'c' cos, 't' tan, 'n' sinc, 'S' asin, 'C' acos, 'T' atan; reciprocal 1 gives csc, sec,
// cot (the reciprocal of the result) and acsc, asec, acot (the function of the reciprocal).
int MS_trigfn(ZIAContext* ctx, int letter, int reciprocal);
// The same for sinh, cosh, tanh, asinh, acosh, atanh and their reciprocal forms (no 'n').
int MS_hypfn(ZIAContext* ctx, int letter, int reciprocal);
// atan2(y, x) of the real parts of two operands (y first) under the size rule: a new real array.
int MS_atan2(ZIAContext* ctx);

// Extension rows in degrees; the row parameter is the letter ('s', 'c', 't'; upper case: the reciprocal).
int XF_TrigDeg(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_TrigInvDeg(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Atan2d(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the routines and rows above.
void ZIABindTrigRoutines();
