// Index arithmetic and indexed reading.
//
// Storage order: the second subscript (the column) varies fastest, then the first (the row), then the
// third, fourth, ... For zero-based subscripts s0, s1, s2, ... and dimensions d0, d1, d2, ... the storage
// position is s1 + d1 * (s0 + d0 * (s2 + d2 * (s3 + ...))); a subscript beyond the last dimension addresses
// a dimension of length 1. A single (linear) index counts positions in this order.
//
// An index expression has K positions (at most 16) and a colon mask (bit i set: position i is ":" and has
// no value on the stack). The values of the m non-colon positions are the top m objects, the first
// non-colon position deepest; the indexed value lies directly below them when reading.
#pragma once
#include <cassert>
#include "engine/zia_along_dim.h"
#include "engine/zia_value.h"

constexpr int64_t ZIA_MAX_INDEX_POSITIONS = 16;

// Number of non-colon positions among the first nPositions.
inline int64_t ZIANonColonCount(int64_t nPositions, uint32_t colonMask) {
  if (nPositions <= 0) return 0;
  const uint32_t inRange = nPositions >= 32 ? ~0u : (uint32_t(1) << nPositions) - 1;
  return nPositions - std::popcount(colonMask & inRange);
}

// Storage position of zero-based subscripts; no subscript gives 0, one subscript is the position itself.
inline int64_t ZIASubscript2Index(int64_t nDims, const int64_t* dims, int64_t nSubs, const int64_t* subs) {
  if (nSubs <= 1) return nSubs == 1 ? subs[0] : 0;
  int64_t p = 0;
  for (int64_t k = nSubs - 1; k >= 2; --k) p = subs[k] + (k < nDims ? dims[k] : 1) * p;
  const int64_t d0 = nDims > 0 ? dims[0] : 1, d1 = nDims > 1 ? dims[1] : 1;
  return subs[1] + d1 * (subs[0] + d0 * p);
}

// Inverse of ZIASubscript2Index over nSubs dimensions (all at least 1): writes nSubs zero-based subscripts;
// the last one is reduced modulo its dimension too.
inline void ZIAIndex2Subscript(int64_t nSubs, const int64_t* dims, int64_t position, int64_t* outSubs) {
  if (nSubs <= 1) {
    if (nSubs == 1) outSubs[0] = position;
    return;
  }
  assert(dims[0] > 0 && dims[1] > 0);
  int64_t p = position;
  outSubs[1] = p % dims[1];
  p /= dims[1];
  outSubs[0] = p % dims[0];
  int64_t below = dims[0];  // the dimension just below k in storage order
  for (int64_t k = 2; k < nSubs; ++k) {
    assert(dims[k] > 0);
    p /= below;
    outSubs[k] = p % dims[k];
    below = dims[k];
  }
}

// Two shapes whose dimensions other than 1 are the same, in the same order, hold an element at the same
// subscripts along them, but not always at the same storage position: a shape whose first two such
// dimensions are its rows and columns stores them column fastest, any other shape the first of them fastest.
// True when a and b have the same such dimensions (at least two) and differ in this; *first and *second
// (optional) then get the positions in a of its first two such dimensions. Moving between the two shapes
// by subscripts exchanges these two dimensions in the walk over the elements, nothing else.
inline bool ZIASingletonsReorder(int64_t nA, const int64_t* a, int64_t nB, const int64_t* b, int64_t* first,
                                 int64_t* second) {
  int64_t at[2] = {-1, -1}, bt[2] = {-1, -1};
  int64_t i = 0, j = 0, n = 0;
  for (;; ++i, ++j, ++n) {
    while (i < nA && a[i] == 1) ++i;
    while (j < nB && b[j] == 1) ++j;
    if (i == nA || j == nB) break;
    if (a[i] != b[j]) return false;
    if (n < 2) at[n] = i, bt[n] = j;
  }
  if (i != nA || j != nB || n < 2) return false;
  const bool aRowsCols = at[0] == 0 && at[1] == 1, bRowsCols = bt[0] == 0 && bt[1] == 1;
  if (aRowsCols == bRowsCols) return false;
  if (first) *first = at[0];
  if (second) *second = at[1];
  return true;
}

// Normalises the index values in place: a logical array stays (a mask), anything else becomes a signed
// 64-bit array of the same values (27 not numeric, 28 not an integer, 29 outside the int64 range). The
// top value is converted first; the conversion stops at the first error, earlier ones staying converted.
// With checkIndexed, a class object, inline function or function reference at depth m (followed through a
// variable reference) leaves the indices as they are (result 0) for the caller's overloaded indexing.
// Capacity failures (1, 3) change nothing. *outCount (optional) gets m.
int ZIAConvertIndicesToInt(ZIAContext* ctx, int64_t nPositions, uint32_t colonMask, int64_t* outCount,
                           bool checkIndexed);

// Size of the selection that the normalised index values on top of the stack make in an array of nDims
// dimensions (null dims: 0x0). The selection has one dimension per position (outDims: 16 entries).
// A trailing colon stands for every remaining dimension; a position beyond the dimensions selects from a
// dimension of length 1 (more positions than dimensions are kept, never cut).
//  - indexLists/masks (16 entries each, optional): per position the int64 index list (rewritten in place
//    as zero-based positions) or the logical mask; null for a colon.
//  - sort (deletion): lists are sorted in place and a position counts its distinct values; with indexLists
//    the distinct values are compacted, zero-based, at the start of the list.
//  - growth mode (outGrownDims given, 16 entries, assignment): indices beyond the array grow it instead of
//    failing; nRhsDims/rhsDims are the right-hand side's size (null: none), which a colon over an empty
//    array takes. *outGrown is 1 when the grown array has more dimensions or a longer one.
// Errors: 27 a non-integer index array, 29 out of range, 32 too few positions, 33 a mask of the wrong
// size, 104 more than 16 positions, 110 a selection too large to count. Index values change only on
// success.
int ZIAIndexedArraySize(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t nRhsDims,
                        const int64_t* rhsDims, int64_t nPositions, uint32_t colonMask, int64_t* outNDims,
                        int64_t* outDims, int64_t* outCount, int64_t* outNonColon, bool sort,
                        int64_t** indexLists, uint8_t** masks, int64_t* outGrownNDims, int64_t* outGrownDims,
                        uint8_t* outGrown);

// A selection as ZIAIndexedArraySize measures it, for the readers and writers built on it.
struct ZIASelection {
  int64_t nPositions;  // after a trailing colon has been spread over the remaining dimensions
  int64_t nonColon;
  int64_t nDims;       // of the selection: nPositions, or 2 for the empty selection of an empty array
  int64_t dims[ZIA_MAX_INDEX_POSITIONS];
  int64_t count;
  int64_t* lists[ZIA_MAX_INDEX_POSITIONS];   // int64 index values of a position; null for a mask or colon
  uint8_t* masks[ZIA_MAX_INDEX_POSITIONS];   // logical mask of a position
};
// ZIAIndexedArraySize into a ZIASelection; the index lists are rewritten as zero-based positions (and
// compacted when sorting) only with zeroBase, else they keep their one-based values.
int ZIAMeasureSelection(ZIAContext* ctx, int64_t nDims, const int64_t* dims, int64_t nRhsDims,
                        const int64_t* rhsDims, int64_t nPositions, uint32_t colonMask, bool sort, bool zeroBase,
                        ZIASelection* out, int64_t* outGrownNDims, int64_t* outGrownDims, uint8_t* outGrown);

// Element kinds of ZIAPushIndexedMatrix: negative for floating point, else the integer width in bytes.
constexpr int64_t ZIA_INDEX_DOUBLE = -8;
constexpr int64_t ZIA_INDEX_SINGLE = -4;

// Pushes the selection of a numeric, char or logical array whose elements are at re (and im for complex
// data; null when real): doubles and singles keep their class, integers of elementKind bytes get kindWord
// as their binary tag (char and logical results). The source is read through the pointers only, so it may
// live below the index values or in variable memory. On success the index values are removed from under
// the result; on failure the stacks are as they were. 34 for more than 16 positions, and the errors of
// ZIAIndexedArraySize and of the push (1, 3, 110).
int ZIAPushIndexedMatrix(ZIAContext* ctx, const void* re, const void* im, int64_t nDims, const int64_t* dims,
                         int64_t kindWord, int64_t elementKind, bool isUnsigned, int64_t nPositions,
                         uint32_t colonMask);

// Pushes a list of copies of the elements of a list or cell array payload (first: the first element after
// any size vector; nElements of them): all of them for a colon (bit 0 of the mask), else those the int64
// index on top designates (one-based, repeats copied again), the index being removed. 12 when the index is
// not an int64 array, 29 out of range, 1 and 3 without room; on failure the stacks are as they were.
int ZIAPushIndexedList(ZIAContext* ctx, const int64_t* first, int64_t nElements, uint32_t colonMask);
// Elements ZIAPushIndexedList walked past on this thread: what tests count to see that an index in any order
// walks the list about once.
inline thread_local int64_t ZIAIndexedListSteps = 0;
