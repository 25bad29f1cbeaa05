// The display-format built-in and rational approximation by continued fractions.
#pragma once
#include "engine/zia_context.h"

// format([word [, word]]): sets the display digits and style letter, the loose flag or the imaginary-unit
// letter from exact lower-case words. 46 for an argument that is not a char array, 109 for any other
// form; the settings are unchanged on error.
int MS_format(ZIAContext* ctx, int64_t nIn);
// rat(x [, tol], tol=t): with one output n./d element by element, with two (nOut >= 2) the numerators on
// top and the denominators below. x is read as a double array (real parts); an absent or negative
// tolerance is 1e-6 times the sum of |x|.
int MS_rat(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// Binds sprintf, fprintf, format and rat to their built-in opcodes.
void ZIABindFormatRoutines();
