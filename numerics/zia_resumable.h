// Rows that call a function value of the language and are called again when it has returned (the function's
// results on top, the input count -(r + 1)); all their state lies on the stack above their arguments.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// Row "arrayfun" (fun, A1, ..., An): calls fun on the elements of the arrays in turn (numeric, char and
// logical arrays give one-element arrays of their class, lists, cell arrays and structure arrays their
// elements) and collects each of its nOut results in an array of the arrays' size and the class of the
// first result; double and single outputs lose an imaginary part that is zero throughout. 20 for arrays of
// different sizes, 105 for a result of more than one element, 46 for a result of another class than the
// first. At most 64 outputs (126 beyond).
int XF_ArrayFun(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Row "fevalx" (fun, A1, ..., Ak): calls fun once with the arguments expanded to their common size (a
// dimension of 1 is repeated to the others' extent); its results are fevalx's. 47 for a fun that is no
// name, inline function or function reference; 104 beyond 16 dimensions; 20 for sizes that do not expand to
// a common one; 46 for an argument that needs expanding and is no double, integer, char or logical array.
int XF_FEvalX(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows of this file to the engine table.
void ZIABindResumableRows();
