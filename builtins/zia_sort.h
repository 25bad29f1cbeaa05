// The sort built-in and the sorting of a list of strings that the set operations share.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// sort(x), sort(x, dim), sort(x, mode), sort(x, dim, mode) with mode "a..." or "d..." (empty: ascending):
// the sorted value, then the permutation. Numeric, char and logical arrays sort in their own class along
// a dimension; a list, cell array or structure of strings sorts to a list.
int MS_sort(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// Replaces the collection on top by its strings sorted by unsigned code units (a proper prefix first,
// equal strings in input order) as a list on top, with the 1-by-n row of their input positions below it
// (a 0x0 matrix for no strings). 46 when an element is no char array; memory errors change nothing.
// Through the index of builtins/zia_string_order.h: O(n log n) comparisons, one gather.
int ZIASortStringList(ZIAContext* ctx, bool descending);

// Data-stack words ZIASortStringList takes for n strings of stringWords payload words (result and index).
int64_t ZIAStringSortWords(int64_t n, int64_t stringWords);

// The radix sort's scratch in the free data-stack space, below the reservedWords a caller took from its top
// (ZIA_GetTemporaryStorage): null when n is too small for the radix sort or the space too short for it.
struct ZIARadixRoom {
  void* scratch;
  int64_t words;
};
ZIARadixRoom ZIARadixRoomFree(ZIAContext* ctx, int64_t reservedWords, int64_t n);

void ZIABindSortRoutines();
