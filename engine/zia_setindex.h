// Element assignment and deletion by index on numeric, char and logical arrays.
//
// Stack at entry of both operations, from the top down: the m non-colon index values (the first deepest),
// then the value that designates the target (normally a variable reference), then the right-hand side at
// depth m + 1. The target itself is passed as pointers to its elements and dimensions, so it may live in
// variable memory (the normal case) or anywhere below the right-hand side.
#pragma once
#include "engine/zia_index.h"
#include "engine/zia_selection_walk.h"

// Assigns the right-hand side to the selected elements of the target (re null: there is no target yet).
// elementKind is ZIA_INDEX_DOUBLE, ZIA_INDEX_SINGLE or an integer width; isChar and isLogical tell char
// and logical targets apart from other unsigned integers. The right-hand side is converted to the target's
// class first: floating targets take its value, integer and char targets its low bits (values wrap),
// logical targets its truth (nonzero or NaN is true). Its element count must be 1 or the selection's
// (ZIA_ERR_INCOMP_ASGN_SIZE). The target is written in place unless it must grow, there is none, or a complex value
// meets a real floating target: then *outGrown is 1 and a rebuilt array (zeros, the old elements at their subscripts,
// then the writes) is left on top. A single colon over an empty or absent target takes the right-hand
// side's shape. Where a position is selected twice, the later write wins.
// On success in place the index values, the designating value and the right-hand side are removed; with a
// rebuild they stay below the rebuilt array (the right-hand side converted to the target's class), so that
// a caller who cannot store the result can drop it and report a capacity error. On failure the stacks are
// as at entry, except that a non-capacity error after the conversion leaves the right-hand side converted. Errors: 46 a
// right-hand side that is not numeric, 43, those of ZIAIndexedArraySize (27, 29, 32, 33, 104, 110) and of the pushes
// (1, 3).
int ZIASetIndexedVar(ZIAContext* ctx, void* re, void* im, int64_t nDims, const int64_t* dims, int64_t elementKind,
                     bool isUnsigned, bool isChar, bool isLogical, int64_t nPositions, uint32_t colonMask,
                     uint8_t* outGrown);

// What a deletion removes. Element position p (along the deleted dimension) of outer block b at inner
// offset i is the element b * length * inner + p * inner + i.
struct ZIADeletion {
  int64_t outer;   // number of blocks
  int64_t count;   // distinct positions deleted
  int64_t length;  // of the dimension deleted from
  int64_t inner;   // elements per position within a block
};
static_assert(sizeof(ZIADeletion) == 32 && offsetof(ZIADeletion, inner) == 24);

// Recognises a deletion (a right-hand side with no element) and describes it. Not a deletion, or an index
// that selects nothing: result 0, *outPositions and *outMask null, nothing changed. A deletion: the index
// values and the right-hand side are removed (the designating value stays on top), *nDims/dims (null: no
// target) receive the new shape, and either
//  - *outPositions points at outRecord itself (ZIADeletionRemovesAll): no element is left;
//  - *outPositions gets the sorted distinct zero-based positions along the deleted dimension, or *outMask
//    a logical mask over it, with outRecord filled. Both point into the payload of the removed index
//    values: they stay readable until the next push, so the caller compacts before pushing anything.
// Errors (stacks unchanged): ZIA_ERR_DEL_MULTIPLE_DIM more than one non-colon position, ZIA_ERR_INDEX_RANGE
// an index beyond its dimension, the size reader's (ZIA_ERR_WRONG_TYPE) and those of ZIAIndexedArraySize.
// A deletion that leaves no element gives 0x0, or with keepEmptyShape the shape it leaves: 1x0 from a row or
// a matrix by one index, 0x1 from a column, a zero in the dimension deleted from (the first for colons alone,
// 0x0 for a single colon; 0x0 for a dimension beyond the array's).
int ZIADelIndexedVar(ZIAContext* ctx, int64_t* nDims, int64_t* dims, int64_t nPositions, uint32_t colonMask,
                     ZIADeletion* outRecord, const int64_t** outPositions, const uint8_t** outMask,
                     bool keepEmptyShape = false);

inline bool ZIADeletionRemovesAll(const ZIADeletion* record, const int64_t* positions) {
  return positions == reinterpret_cast<const int64_t*>(record);
}

// Removes the deleted elements of planar data in place (nPlanes 1, or 2 for complex data whose second
// plane follows the first), keeping the others in order; the kept imaginary plane follows the kept real
// one directly. Returns the elements left per plane.
int64_t ZIACompactDeleted(void* data, int64_t widthBytes, int64_t nPlanes, const ZIADeletion& record,
                          const int64_t* positions, const uint8_t* mask);

// --- Walking a selection in storage order ----------------------------------------------------------------

