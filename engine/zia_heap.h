// The variable heap: a first-fit allocator over the engine's variable memory.
// Blocks are a header word then n data words; a block is named by the index of its first data word.
#pragma once
#include "engine/zia_context.h"

inline int64_t ZIAHeapBlockSize(int64_t header) { return int64_t(uint64_t(header) & ZIA_HEAP_SIZE_MASK); }
inline bool ZIAHeapBlockInUse(int64_t header) { return (uint64_t(header) & ZIA_HEAP_IN_USE) != 0; }

// n data words; valueFlag marks a block holding a value. n = 0 gives index 0. Code 5 when nothing fits.
int ZIAAllocVarData(ZIAContext* ctx, int64_t nWords, bool valueFlag, int64_t* outIndex);
// Marks the block whose first data word is `index` free; index <= 0 is ignored.
void ZIAFreeVarData(ZIAContext* ctx, int64_t index);
// Gives the block at `index` exactly nWords data words when it has more; the rest becomes a free block.
void ZIAShrinkVarData(ZIAContext* ctx, int64_t index, int64_t nWords);
// Recomputes the first-free hint of the search after the heap was written as a whole (create, clear,
// restore, relocation).
void ZIAHeapResetHint(ZIAContext* ctx);
// Data words of the largest free block (merging free neighbours on the way); optionally the second largest.
int64_t ZIAVarLargestFreeBlock(ZIAContext* ctx, int64_t* secondLargest);
// True when the block headers chain from the start of the variable memory exactly to its end.
bool ZIAHeapChainHolds(const ZIAContext* ctx);
// Words in use, headers included.
int64_t ZIAVarDataUsed(ZIAContext* ctx);
// Copies `usedWords` words to dst (overlap-safe) and appends the new room as one free block.
void ZIAExpandStack(const int64_t* src, int64_t usedWords, int64_t* dst, int64_t newSizeWords);
