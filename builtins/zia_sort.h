// The sort built-in and the radix sort's scratch room that unique shares.
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

// sort(x), sort(x, dim), sort(x, mode), sort(x, dim, mode) with mode "a..." or "d..." (empty: ascending):
// the sorted value, then the permutation. Numeric, char and logical arrays sort in their own class along
// a dimension; a list, cell array or structure of strings sorts to a list.
int MS_sort(ZIAContext* ctx, int64_t nIn, int64_t nOut);

// The radix sort's scratch in the free data-stack space, below the reservedWords a caller took from its top
// (ZIA_GetTemporaryStorage): null when n is too small for the radix sort or the space too short for it.
struct ZIARadixRoom {
  void* scratch;
  int64_t words;
};
ZIARadixRoom ZIARadixRoomFree(ZIAContext* ctx, int64_t reservedWords, int64_t n);

void ZIABindSortRoutines();
