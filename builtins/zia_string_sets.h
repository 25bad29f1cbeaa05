// Sorts and set operations of collections of strings: sort, unique, intersect, setdiff, ismember and union. Each
// collection is indexed and ordered once (builtins/zia_string_order.h), the sorted orders are walked side by
// side and every result is gathered in one pass. The collections lie on the stack (the built-ins' calls: the
// results take their place) or in stored variables, read where they lie (ZIAStringsOnStored: the results go on
// top, the first one into the block the caller offers when it assigns it next).
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;
struct ZIAOutputBlock;

enum class ZIAStringSetOp { sort, unique, intersect, setdiff, ismember, unite };

// The collection on top (sort, unique) or the two on top ([a, b]) -> the first max(nOut, 1) outputs of
// the operation, the first on top:
//   sort [positions, sorted]        unique [j, i, u]         intersect [ib, ia, c]
//   setdiff [ia, d]                 ismember [loc, tf]       union [ib, ia, u]
// Strings come out as lists, positions as 1-based rows (0x0 for no strings in sort and unique). 46 when a
// collection holds anything but strings; memory errors change nothing.
int ZIAStringSetOnTop(ZIAContext* ctx, ZIAStringSetOp op, bool descending, int64_t nOut);

// Calls ZIAStringsOnStored answered on this thread with results: what tests count to see that a form reads its values in place.
inline thread_local int64_t ZIAStringsReadInPlace = 0;

// The same for stored values (ZIAServices::stringsOnStored): the built-in of opcode `op` on lists or cell arrays of
// strings, with the mode text of sort ('a...' or 'd...'). False, nothing changed, for any other values or mode.
bool ZIAStringsOnStored(ZIAContext* ctx, int64_t op, const int64_t* const* inputs, int64_t nIn,
                        const unsigned char* mode, int64_t modeLength, int64_t nOut, ZIAOutputBlock* first,
                        int* code);
