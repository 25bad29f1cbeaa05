// The variable heap: a first-fit allocator over the engine's variable memory.
// Blocks are a header word then n data words; a block is named by the index of its first data word. The
// header holds bit 63 in use, 62 keep, 61 value, bits 0-60 the size. Free neighbours merge lazily during
// searches. interp.heapFirstFree names the first free block, so the search starts there and still chooses
// exactly the block a walk from word 0 would (equal heaps stay byte-equal); it is recomputed after create,
// clear, restore and relocation (ZIAHeapResetHint). ZIAAllocVarData tries that block inline, the full search
// is ZIAAllocVarDataSearch.
// A request the first free block cannot take may skip further: the context's skip hint names a block before
// which every free run merges to fewer than heapSkipWords words, so a request of that many words or more
// starts there and still chooses the block a walk from word 0 would. Every block from heapLiveFrom up to the
// hint is in use (the live stretch: the frames of a deep recursion, say), so every walk, whatever its request,
// steps over that stretch at once; a free in it knows the block before it is in use and only lowers the hint;
// a free at or below heapLiveFrom drops the hint's size (the run it joins may start further down), and the
// stretch then starts after it. The stretch holds with or without a size. A search that finds its
// block past the hint moves the hint there, raising its size to the runs it passed, so that the next search
// does not walk the same blocks again. Before its walk, a skipping search steps over the few blocks in use after
// the hint and takes the free block there when it fits, leaving the hint as the walk would: the calls of a
// recursion after a small early hole take their blocks one after the other without a walk.
#pragma once
#include <atomic>
#include <cassert>
#include "engine/zia_context.h"

inline int64_t ZIAHeapBlockSize(int64_t header) { return int64_t(uint64_t(header) & ZIA_HEAP_SIZE_MASK); }
inline bool ZIAHeapBlockInUse(int64_t header) { return (uint64_t(header) & ZIA_HEAP_IN_USE) != 0; }

// Merges the free block at `pos` with the free blocks that follow it; gives its data size.
inline int64_t ZIAHeapMergeFree(int64_t* mem, int64_t nWords, int64_t pos) {
  int64_t n = ZIAHeapBlockSize(mem[pos]);
  for (;;) {
    int64_t next = pos + 1 + n;
    if (next >= nWords || ZIAHeapBlockInUse(mem[next])) break;
    int64_t merged = n + ZIAHeapBlockSize(mem[next]) + 1;
    if (pos + 1 + merged > nWords) break;
    n = merged;
    mem[pos] = n;
  }
  return n;
}
// Header word of the first block not in use at or after `pos` (size when none).
inline int64_t ZIAHeapFirstFreeFrom(const int64_t* mem, int64_t size, int64_t pos) {
  while (pos < size && ZIAHeapBlockInUse(mem[pos])) pos += 1 + ZIAHeapBlockSize(mem[pos]);
  return pos;
}
// The start of the stretch of blocks in use that ends at the skip hint, or -1 when there is none: a walk that
// reaches it goes on at the hint.
inline int64_t ZIAHeapLiveStretch(const ZIAContext* ctx) {
  return ctx->heapLiveFrom < ctx->heapSkipPos ? ctx->heapLiveFrom : -1;
}
// As ZIAHeapFirstFreeFrom, stepping over the live stretch in one step.
inline int64_t ZIAHeapNextFree(const ZIAContext* ctx, const int64_t* mem, int64_t pos) {
  const int64_t size = ctx->varSize, stretch = ZIAHeapLiveStretch(ctx);
  while (pos < size && ZIAHeapBlockInUse(mem[pos])) {
    if (pos == stretch) {
      pos = ctx->heapSkipPos;
      continue;
    }
    pos += 1 + ZIAHeapBlockSize(mem[pos]);
  }
  return pos;
}
// For assertions: no block below `first` is free. Walks at most kHeapHintCheckBlocks blocks from word 0, so
// that a debug build's allocations stay linear in a large heap; a hint beyond that walk passes unchecked.
constexpr int64_t kHeapHintCheckBlocks = 256;
inline bool ZIAHeapHintHolds(const int64_t* mem, int64_t size, int64_t first) {
  int64_t pos = 0;
  for (int64_t steps = 0; pos < size && pos < first; ++steps) {
    if (steps == kHeapHintCheckBlocks) return true;
    if (!ZIAHeapBlockInUse(mem[pos])) return false;
    pos += 1 + ZIAHeapBlockSize(mem[pos]);
  }
  return pos == first && (first >= size || !ZIAHeapBlockInUse(mem[first]));
}
// Moves on at every change that may move elements inside stored collections it does not follow one by one:
// each reset and trim of the heap, each undo of abandoned chains, and a thread taking up an engine another
// thread used last. A memo of where an element lies inside a stored value (the walks of
// engine/zia_access.cpp) holds while the stamp it was made at is current. One for the process, so that an
// engine a host moves to another thread, or engines running side by side, never see it come back to an old
// value. The steps of assignment chains carry the memos of their value over or drop them, a value written
// over another drops those of its block, and a free drops those of the freed block (ZIAWalkMemosForget).
inline std::atomic<int64_t> ZIALayoutStamp{1};
inline void ZIALayoutChanged() { ZIALayoutStamp.fetch_add(1, std::memory_order_relaxed); }
// Drops the walk memos of the value block at index, which is freed (its words may hold another value next).
void ZIAWalkMemosForget(const ZIAContext* ctx, int64_t index);
// An open gap in a stored cell or structure array (engine/zia_stored.h): words [at, at + words) of the value
// block at root stand between two of its elements; none when words is 0. holderAt: the descriptor-stack word
// of the variable's slot (the return of a frame below it closes the gap); coll: the word offset of the collection
// whose elements it lies between (0, the value itself, or a field of a structure value). Or, with aside > 0 (and
// words 0), the elements of that collection set aside: aside is the heap index of their index. One per thread.
struct ZIAStoreGap {
  ZIAContext* ctx;
  int64_t root, at, words, served, holderAt, coll;
  int64_t aside, asideCount, asideDelta, lastPosition, lastOrdinal, asideArena, asideUsed, asideLive;
};
inline thread_local ZIAStoreGap ZIAOpenGap{};
inline bool ZIAStoreGapOpen() { return (ZIAOpenGap.words | ZIAOpenGap.aside) != 0; }
// The block at root is freed or written over: a gap in it goes, and elements set aside for it are freed.
void ZIAStoreGapDrop(const ZIAContext* ctx, int64_t root);
// A memo names a collection of two elements at least: blocks of fewer data words than two element headers
// (a real scalar's, say) hold none.
constexpr int64_t ZIA_MEMO_MIN_BLOCK_WORDS = 2 * 4;  // two headers of four words
// Blocks the searches of ZIAAllocVarDataSearch visited, for all engines of the process: what tests count
// to see that the search skips what the hint lets it skip.
inline std::atomic<int64_t> ZIAHeapSearchSteps{0};
// The whole first-fit search of ZIAAllocVarData.
int ZIAAllocVarDataSearch(ZIAContext* ctx, int64_t nWords, bool valueFlag, int64_t* outIndex);
// n data words; valueFlag marks a block holding a value. n = 0 gives index 0. Code 5 when nothing fits.
// The first free block (merged with the free blocks after it) is tried here; the search goes on elsewhere.
inline int ZIAAllocVarData(ZIAContext* ctx, int64_t nWords, bool valueFlag, int64_t* outIndex) {
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t size = ctx->varSize;
  const int64_t pos = ctx->interp.heapFirstFree;
  if (nWords > 0 && pos < size && ZIAFailCountdown == 0) {
    assert(ZIAHeapHintHolds(mem, size, pos) && "heap hint is not the first free block");
    const int64_t n = ZIAHeapMergeFree(mem, size, pos);
    if (n >= nWords) {
      const int64_t after = pos + 1 + nWords;
      mem[pos] = int64_t(uint64_t(nWords) | ZIA_HEAP_IN_USE | (valueFlag ? ZIA_HEAP_VALUE : 0));
      if (n > nWords) {
        mem[after] = n - nWords - 1;
        ctx->interp.heapFirstFree = after;
      } else {
        ctx->interp.heapFirstFree = ZIAHeapNextFree(ctx, mem, after);
      }
      *outIndex = pos + 1;
      return ZIA_OK;
    }
  }
  return ZIAAllocVarDataSearch(ctx, nWords, valueFlag, outIndex);
}
// The first free block was just freed below the live stretch: the hint keeps its size when the block's run
// (merged) is smaller and a block in use ends it before the stretch, else the size goes.
void ZIAHeapFreedFirst(ZIAContext* ctx);
// Marks the block whose first data word is `index` free; index <= 0 is ignored.
inline void ZIAFreeVarData(ZIAContext* ctx, int64_t index) {
  if (index <= 0) return;
  assert(index <= ctx->varSize);
  int64_t* header = ZIAVarMem(ctx) + index - 1;
  if (ZIAHeapBlockSize(*header) >= ZIA_MEMO_MIN_BLOCK_WORDS) {
    ZIAWalkMemosForget(ctx, index);
    if (ZIAStoreGapOpen() && ZIAOpenGap.root == index && ZIAOpenGap.ctx == ctx) ZIAStoreGapDrop(ctx, index);
  }
  assert(ZIAHeapBlockInUse(*header) && index + ZIAHeapBlockSize(*header) <= ctx->varSize && "freeing a free block");
  *header = int64_t(uint64_t(*header) & ~ZIA_HEAP_IN_USE);
  if (index - 1 < ctx->interp.heapFirstFree) ctx->interp.heapFirstFree = index - 1;
  // Below the skip hint the freed block starts a run of its own when the block before it is in use. Inside the
  // live stretch it is that run alone when the block after it is in use too: smaller than the hint's size, it
  // leaves the hint where it is and the stretch starts after it (a deep frame giving back a block it took for a
  // moment); otherwise it becomes the hint. Below the live stretch it may join a longer run: the hint's size
  // goes, the stretch stays, unless the freed block is the first free one and its run, which ends before the
  // stretch, stays smaller than the size (ZIAHeapFreedFirst: a block taken and given back at a small early hole).
  if (index - 1 < ctx->heapSkipPos) {
    if (index - 1 > ctx->heapLiveFrom) {
      const int64_t after = index + ZIAHeapBlockSize(*header);
      if (ZIAHeapBlockSize(*header) < ctx->heapSkipWords && after < ctx->heapSkipPos)
        ctx->heapLiveFrom = after;
      else
        ctx->heapSkipPos = index - 1;
    } else if (index - 1 < ctx->heapLiveFrom && index - 1 == ctx->interp.heapFirstFree) {
      ZIAHeapFreedFirst(ctx);
    } else {
      ctx->heapSkipWords = 0;
      if (index - 1 == ctx->heapLiveFrom) ctx->heapLiveFrom = index + ZIAHeapBlockSize(*header);
    }
  }
}
// Word of a value block (element form) counting its holders beyond the first: the header's fourth word, which
// a stored value otherwise leaves 0. Several slots (or a slot and a shared variable's entry) may hold one
// block; whoever writes it takes a copy of its own first.
constexpr int64_t ZIA_SHARE_COUNT_WORD = 3;

// A holder (a slot or a shared variable's entry) lets go of the value block at `index`: one holder fewer when
// others share it, else the block is freed (true). index <= 0 is ignored.
inline bool ZIAReleaseValueBlock(ZIAContext* ctx, int64_t index) {
  if (index <= 0) return false;
  int64_t* header = ZIAVarMem(ctx) + index - 1;
  // The size's test shifts the flag bits out rather than masking them: no mask constant to hold in a register.
  if ((uint64_t(*header) & ZIA_HEAP_VALUE) && uint64_t(*header) << 3 > uint64_t(ZIA_SHARE_COUNT_WORD) << 3 &&
      header[1 + ZIA_SHARE_COUNT_WORD] > 0) {
    --header[1 + ZIA_SHARE_COUNT_WORD];
    return false;
  }
  ZIAFreeVarData(ctx, index);
  return true;
}
// Gives the block at `index` exactly nWords data words when it has more; the rest becomes a free block. The
// caller sees to the walk memos of the block.
void ZIAShrinkVarData(ZIAContext* ctx, int64_t index, int64_t nWords);
// Gives the block at `index` nWords data words (at least its own) by taking the free words right after it: false
// when they are too few (nothing changed). No block moves.
bool ZIAGrowVarDataInPlace(ZIAContext* ctx, int64_t index, int64_t nWords);
// Gives every value block exactly its value's words, the spare room left by growth by steps becoming free
// blocks: saved states carry no spare room.
void ZIAHeapTrimSpareRoom(ZIAContext* ctx);
// Recomputes the first-free hint of the search after the heap was written as a whole (create, clear,
// restore, relocation).
void ZIAHeapResetHint(ZIAContext* ctx);
// Data words of the largest free block (merging free neighbours on the way); optionally the second largest.
int64_t ZIAVarLargestFreeBlock(ZIAContext* ctx, int64_t* secondLargest);
// True when the block headers chain from the start of the variable memory exactly to its end.
bool ZIAHeapChainHolds(const ZIAContext* ctx);
// True when the block headers of the nWords words at mem chain from the first word exactly to the last.
bool ZIAHeapTilesExactly(const int64_t* mem, int64_t nWords);
// Words in use, headers included.
int64_t ZIAVarDataUsed(ZIAContext* ctx);
// Words before the run of free blocks that ends the variable memory (all of it when the last block is in use):
// the part a move must copy.
int64_t ZIAHeapLiveWords(const int64_t* mem, int64_t size);
// Copies `usedWords` words to dst (overlap-safe) and appends the new room as one free block.
void ZIAExpandStack(const int64_t* src, int64_t usedWords, int64_t* dst, int64_t newSizeWords);
