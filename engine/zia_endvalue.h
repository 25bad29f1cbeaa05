// Values computed from the object being indexed, for the words of an index expression: end (the last
// index of a position), beginning (1), matrixrow and matrixcol (row and column numbers of the elements).
// The object lies at `depth` below the index values already pushed and is not consumed; it is a value, or
// a variable reference whose designated stored element is sized in place.
#pragma once
#include "engine/zia_value.h"

// Dimensions of the indexed object at depth, at least two (missing ones are 1). forRowCol: the rules of
// matrixrow and matrixcol (a stored list, structure or structure array cannot be sized). 35 for an object
// that cannot be sized (naming the variable of a reference), 12 for a stored cell or structure array whose
// size vector is not an int64 row, 21 beyond ZIA_INDEXED_MAX_DIMS dimensions; errors of ZIA_GetArraySize.
constexpr int64_t ZIA_INDEXED_MAX_DIMS = 32;
int ZIAIndexedObjectDims(ZIAContext* ctx, int64_t depth, bool forRowCol, int64_t* outNDims,
                         int64_t dims[ZIA_INDEXED_MAX_DIMS]);

// beginning (flag 1) or end (flag 0) at index position `position` (from 1) of `count`: pushes a real. end
// is the size of that dimension, or at the last position the product of the remaining dimensions.
int MS_objlastindex(ZIAContext* ctx, int64_t depth, int64_t position, int64_t count, int64_t flag);

// matrixrow (flag 1) or matrixcol (flag 0). With count 1 (the only index): an array of the object's size
// holding each element's row (column) number; otherwise the row 1:rows (1:columns).
int MS_matrixrowcol(ZIAContext* ctx, int64_t depth, int64_t unused, int64_t count, int64_t flag);
