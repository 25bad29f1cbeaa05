// Function application: built-ins that hand values on to their caller or to a function value.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// deal(x1, ..., xn) with k outputs (-1 unspecified): one input gives k copies of it; otherwise the first k
// inputs become the outputs, the first on top, and the rest are dropped. With no input and k unspecified the
// void value. 126 when k > n > 1; 1, 3 no room for the copies (the stack unchanged).
int MS_deal(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// Binds the routines of this file to their built-in opcodes.
void ZIABindFunctionApplicationRoutines();
