// Built-ins on a stored value in place (see ZIAServices::builtinOnStored): sum, mean, max and min (reductions
// that read their input) and exp, log, sin, cos, sqrt, abs and cumsum (their result built straight into the stack
// or the target block from the element). The routines behind the instructions write into their input
// where they can (the elementwise functions map in place, cumsum and its kin run in place), so they keep
// receiving private copies; these forms read the element and write only their result.
#pragma once
#include "engine/zia_context.h"

bool ZIABuiltinOnStored(ZIAContext* ctx, int64_t op, const int64_t* element, int64_t* into, int* code);
// + - .* ./ of a stored real plain matrix a and b (a real plain matrix of a's size, or null for bScalar).
bool ZIABinaryOnStored(ZIAContext* ctx, int64_t op, const int64_t* a, const int64_t* b, double bScalar,
                       int64_t* into, int* code);
