// Function application: built-ins that hand values on to their caller or to a function value.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// deal(x1, ..., xn) with k outputs (-1 unspecified): one input gives k copies of it; otherwise the first k
// inputs become the outputs, the first on top, and the rest are dropped. With no input and k unspecified the
// void value. 126 when k > n > 1; 1, 3 no room for the copies (the stack unchanged).
int MS_deal(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// fun2str(f): the source text of an inline function (46 without one) or the name of a function reference;
// 47 for anything else.
int MS_fun2str(ZIAContext* ctx);
// isfun(x): true for an inline function or a function reference.
int MS_isfun(ZIAContext* ctx);

// Row "apply" (fun, inputs[, count][, named]): calls fun with the elements of the list or cell array inputs
// and the fields of the structure named as name=value arguments; its outputs (count, else as many as fun
// declares, at most 256) come back as one list, first output first. A count fun refuses (193, 194) is tried
// again one less, down to 0. 47 for inputs that are no list or cell array or a fourth argument that is no
// structure; 104 for a count outside 0 to 65536. Called again with nIn = -(r + 1) when fun has returned.
int XF_Apply(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Rows "map" (parameter 'm') and "cellfun" ('c'), fun, c1, ..., cm. map calls fun on the elements of the
// collections in turn (a collection of one element, or a structure, gives it every time; other counts must
// agree, else 20) and collects each output in a list, shaped like a cell array argument of as many
// elements; with an open output count a void result switches to counting and map gives void. cellfun
// calls fun on each element of c1 with c2 .. cm whole and collects its scalar results in an array shaped
// like c1 of the first result's class (46 for a result that does not fit it, 21 for more than one element,
// 126 for none). 46 for an argument that is no collection.
int XF_Map(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the routines of this file to their built-in opcodes.
void ZIABindFunctionApplicationRoutines();
