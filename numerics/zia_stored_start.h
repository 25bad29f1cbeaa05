// Starting a stored function (numerics/zia_stored_code.h) from an extension row.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Gives the nIn top values to stored function fn (a ZIAStoredFunction) in a new frame that returns nOut values
// to the calling code, and points the program counter at its first instruction; the row then returns 0 and
// the interpreter runs the function. On failure nothing has changed; 121 when the stored code is not bound.
int ZIAStartStoredFunction(ZIAContext* ctx, int fn, int64_t nIn, int64_t nOut);
