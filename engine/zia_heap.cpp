#include "engine/zia_heap.h"
#include <cassert>
#include "engine/zia_value.h"

int64_t ZIAFailCountdown = 0;
int64_t ZIAFailPaused = 0;

void ZIAHeapResetHint(ZIAContext* ctx) {
  ZIALayoutChanged();
  ctx->interp.heapFirstFree = ZIAHeapFirstFreeFrom(ZIAVarMem(ctx), ctx->varSize, 0);
  ctx->heapSkipPos = 0;
  ctx->heapSkipWords = 0;
  ctx->heapLiveFrom = 0;
}

namespace {

// Blocks past a run it does not cover that a skipping search may walk and still leave the hint before that run;
// a search that walks further moves the hint past it, its size raised.
constexpr int64_t kHeapHintReach = 32;

// Blocks in use after the skip hint that ZIAAllocVarDataSearch steps over before its walk.
constexpr int kHintStepsBeforeWalk = 8;

// The first steps of a skipping search, made without its walk's setup: over the blocks in use from the skip hint
// (the one the last search took, those taken since at the first free block) to the first free block, when that
// takes the request. The hint and the stretch end as the walk leaves them when it passes no free run: the hint at
// the block taken, the stretch reaching it. So the calls of a recursion after a small early hole take their
// blocks one after the other at about the cost of taking them at the first free block. False, nothing changed,
// otherwise.
bool TakeAtSkipHint(ZIAContext* ctx, int64_t* mem, int64_t size, int64_t nWords, bool valueFlag, int64_t* outIndex) {
  int64_t pos = ctx->heapSkipPos;
  for (int steps = 0; pos < size && ZIAHeapBlockInUse(mem[pos]); ++steps) {
    if (steps == kHintStepsBeforeWalk) return false;
    pos += 1 + ZIAHeapBlockSize(mem[pos]);
  }
  if (pos >= size) return false;
  const int64_t n = ZIAHeapMergeFree(mem, size, pos);
  if (n < nWords) return false;
  if (n > nWords) mem[pos + 1 + nWords] = n - nWords - 1;
  mem[pos] = int64_t(uint64_t(nWords) | ZIA_HEAP_IN_USE | (valueFlag ? ZIA_HEAP_VALUE : 0));
  ctx->heapSkipPos = pos;
  *outIndex = pos + 1;
  return true;
}

// The walk of ZIAAllocVarDataSearch.
[[gnu::noinline]] int SearchWalk(ZIAContext* ctx, int64_t nWords, bool valueFlag, int64_t* outIndex) {
  if (nWords <= 0) {
    *outIndex = 0;
    return ZIA_OK;
  }
  if (ZIAFailNow()) [[unlikely]] {
    ctx->shortfallBytes = 0;  // an injected failure lacks nothing: the default step
    return ZIA_ERR_VAR_OVERFLOW;
  }
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t size = ctx->varSize;
  const int64_t first = ctx->interp.heapFirstFree;
  assert(ZIAHeapHintHolds(mem, size, first) && "heap hint is not the first free block");
  // Every free run before the start is smaller than the request: the hint's, or none before the first free.
  const bool skips = ctx->heapSkipWords > 0 && nWords >= ctx->heapSkipWords && ctx->heapSkipPos > first;
  const int64_t start = skips ? ctx->heapSkipPos : first;
  int64_t largestPassed = -1;  // data words of the largest free run passed
  int64_t livePast = -1;       // the block after the last free run passed
  // A skipping search: the first run passed that the hint's size does not cover, the block after the last run
  // passed before it, and the steps taken up to it.
  int64_t uncovered = -1, liveBeforeUncovered = -1, stepsToUncovered = 0;
  int64_t steps = 0;
  int64_t pos = start;
  const int64_t stretch = ZIAHeapLiveStretch(ctx);
  while (pos < size) {
    if (pos == stretch) pos = ctx->heapSkipPos;
    ++steps;
    int64_t n = ZIAHeapBlockSize(mem[pos]);
    assert(pos + 1 + n <= size && "heap chain runs past the variable memory");
    if (!ZIAHeapBlockInUse(mem[pos])) {
      n = ZIAHeapMergeFree(mem, size, pos);
      if (n >= nWords) {
        if (n > nWords) mem[pos + 1 + nWords] = n - nWords - 1;
        mem[pos] = int64_t(uint64_t(nWords) | ZIA_HEAP_IN_USE | (valueFlag ? ZIA_HEAP_VALUE : 0));
        if (pos == first) ctx->interp.heapFirstFree = ZIAHeapNextFree(ctx, mem, pos + 1 + nWords);
        ZIAHeapSearchSteps.fetch_add(steps, std::memory_order_relaxed);
        // The block taken becomes the hint when it lies further on: the runs passed are smaller than the
        // request, the block before a free run found is in use, and every block from the end of the last run
        // passed up to it is in use. A request smaller than the hint names still skips that stretch.
        if (skips && uncovered >= 0 && steps - stepsToUncovered <= kHeapHintReach) {
          // A run the hint's size does not cover lies a few blocks before the block taken: the hint moves up
          // to that run and keeps its size, so that the smaller requests that may fill the run still skip
          // (a deep frame freeing a block that a smaller one then takes in part leaves such a run).
          ctx->heapSkipPos = uncovered;
          if (liveBeforeUncovered >= 0) ctx->heapLiveFrom = liveBeforeUncovered;
        } else if (skips) {
          ctx->heapSkipPos = pos;
          if (largestPassed >= ctx->heapSkipWords) ctx->heapSkipWords = largestPassed + 1;
          if (livePast >= 0) ctx->heapLiveFrom = livePast;
        } else if (const int64_t liveFrom = livePast >= 0 ? livePast : pos;
                   pos >= ctx->heapSkipPos ||
                   (ctx->heapSkipWords == 0 && pos - liveFrom >= ctx->heapSkipPos - ctx->heapLiveFrom)) {
          // Further on, or a hint without a size whose stretch is shorter than the one just walked (a
          // recursion returning frees its frames from the top): the block taken becomes the hint.
          ctx->heapSkipPos = pos;
          ctx->heapSkipWords = largestPassed + 1 > 0 ? largestPassed + 1 : 1;
          ctx->heapLiveFrom = liveFrom;
        }
        *outIndex = pos + 1;
        return ZIA_OK;
      }
      if (skips && uncovered < 0 && n >= ctx->heapSkipWords) {
        uncovered = pos;
        liveBeforeUncovered = livePast;
        stepsToUncovered = steps;
      }
      largestPassed = n > largestPassed ? n : largestPassed;
      livePast = pos + 1 + n;
    }
    pos += 1 + n;
  }
  ZIAHeapSearchSteps.fetch_add(steps, std::memory_order_relaxed);
  assert(pos == size && "heap chain runs past the variable memory");
  // Laid out in spans, the memory grows at its end where it lies and the search runs again; otherwise the
  // host's new room joins the last free block, when there is one at the end, or starts a block of its own.
  if (ZIASpanGrowVar(ctx, nWords + 1)) return ZIAAllocVarDataSearch(ctx, nWords, valueFlag, outIndex);
  ctx->shortfallBytes = ZIAShortfallBytes(nWords + 1);
  return ZIA_ERR_VAR_OVERFLOW;
}

}  // namespace

int ZIAAllocVarDataSearch(ZIAContext* ctx, int64_t nWords, bool valueFlag, int64_t* outIndex) {
  // A request the skip hint lets skip (injected failures aside, which the walk counts down) tries the hint first,
  // apart from the walk, so that it costs a few loads and stores and no walk's setup.
  if (nWords > 0 && nWords >= ctx->heapSkipWords && ctx->heapSkipWords > 0 &&
      ctx->heapSkipPos > ctx->interp.heapFirstFree && ZIAFailCountdown == 0 &&
      TakeAtSkipHint(ctx, ZIAVarMem(ctx), ctx->varSize, nWords, valueFlag, outIndex))
    return ZIA_OK;
  return SearchWalk(ctx, nWords, valueFlag, outIndex);
}

void ZIAHeapFreedFirst(ZIAContext* ctx) {
  // No free block lies before the first, so its run starts there; the stretch's first block is in use, so the
  // run ends at it at the latest.
  const int64_t pos = ctx->interp.heapFirstFree;
  if (ctx->heapLiveFrom >= ctx->heapSkipPos ||
      ZIAHeapMergeFree(ZIAVarMem(ctx), ctx->varSize, pos) >= ctx->heapSkipWords)
    ctx->heapSkipWords = 0;
}

void ZIAShrinkVarData(ZIAContext* ctx, int64_t index, int64_t nWords) {
  // No other block moves: the walk memos of this one are its caller's to carry over or drop.
  int64_t* mem = ZIAVarMem(ctx);
  const uint64_t header = uint64_t(mem[index - 1]);
  const int64_t capacity = ZIAHeapBlockSize(int64_t(header));
  if (nWords >= capacity) return;
  mem[index - 1] = int64_t((header & ~ZIA_HEAP_SIZE_MASK) | uint64_t(nWords));
  mem[index + nWords] = capacity - nWords - 1;  // free, merged with free neighbours by later searches
  if (index + nWords < ctx->interp.heapFirstFree) ctx->interp.heapFirstFree = index + nWords;
  // The new free block follows a block in use: it starts a run of its own. Inside the live stretch it becomes
  // the hint; below the stretch it may join a longer run: the hint's size goes, the stretch stays.
  if (index + nWords < ctx->heapSkipPos) {
    if (index + nWords > ctx->heapLiveFrom)
      ctx->heapSkipPos = index + nWords;
    else
      ctx->heapSkipWords = 0;
  }
}

bool ZIAGrowVarDataInPlace(ZIAContext* ctx, int64_t index, int64_t nWords) {
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t size = ctx->varSize;
  const int64_t h = index - 1;
  const uint64_t header = uint64_t(mem[h]);
  const int64_t capacity = ZIAHeapBlockSize(int64_t(header));
  if (nWords <= capacity) return true;
  const int64_t f = index + capacity;  // the block after it
  // Laid out in spans, a block at the end of the memory (or before its free end) grows with the memory.
  if (f >= size) return ZIASpanGrowVar(ctx, index + nWords - size + 1) && ZIAGrowVarDataInPlace(ctx, index, nWords);
  if (ZIAHeapBlockInUse(mem[f])) return false;
  const int64_t run = ZIAHeapMergeFree(mem, size, f);
  const int64_t runEnd = f + 1 + run;
  if (index + nWords > runEnd)
    return runEnd == size && ZIASpanGrowVar(ctx, index + nWords - runEnd) && ZIAGrowVarDataInPlace(ctx, index, nWords);
  mem[h] = int64_t((header & ~ZIA_HEAP_SIZE_MASK) | uint64_t(nWords));
  const int64_t after = index + nWords;
  if (after < runEnd) mem[after] = runEnd - after - 1;  // what is left of the run stays free
  // The hints name block boundaries: one inside the words taken moves to the end of them (the free run the
  // block took started after a block in use, so the runs before the skip hint stay as small as they were).
  if (ctx->heapSkipPos > h && ctx->heapSkipPos < runEnd) {
    ctx->heapSkipPos = after;
    if (ctx->heapLiveFrom > h) ctx->heapLiveFrom = after;
  }
  if (ctx->interp.heapFirstFree == f) ctx->interp.heapFirstFree = ZIAHeapNextFree(ctx, mem, after);
  return true;
}

bool ZIAHeapTilesExactly(const int64_t* mem, int64_t nWords) {
  int64_t pos = 0;
  while (pos < nWords) pos += 1 + ZIAHeapBlockSize(mem[pos]);
  return pos == nWords;
}

bool ZIAHeapChainHolds(const ZIAContext* ctx) {
  return ZIAHeapTilesExactly(ZIAVarMem(const_cast<ZIAContext*>(ctx)), ctx->varSize);
}

int64_t ZIAVarLargestFreeBlock(ZIAContext* ctx, int64_t* secondLargest) {
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t size = ctx->varSize;
  int64_t largest = 0, second = 0;
  int64_t pos = 0;
  while (pos < size) {
    int64_t n = ZIAHeapBlockSize(mem[pos]);
    if (!ZIAHeapBlockInUse(mem[pos])) {
      n = ZIAHeapMergeFree(mem, size, pos);
      if (n >= largest) {
        second = largest;
        largest = n;
      } else if (n > second) {
        second = n;
      }
    }
    pos += 1 + n;
  }
  if (secondLargest) *secondLargest = second;
  return largest;
}

void ZIAHeapTrimSpareRoom(ZIAContext* ctx) {
  ZIALayoutChanged();
  int64_t* mem = ZIAVarMem(ctx);
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos])) {
    const uint64_t header = uint64_t(mem[pos]);
    if ((header & (ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE)) != (ZIA_HEAP_IN_USE | ZIA_HEAP_VALUE)) continue;
    const int64_t need = ZIA_ELEMENT_HEADER_WORDS + mem[pos + 1 + 1];  // the value's header and payload
    if (need >= ZIA_ELEMENT_HEADER_WORDS && need < ZIAHeapBlockSize(int64_t(header)))
      ZIAShrinkVarData(ctx, pos + 1, need);
  }
}

int64_t ZIAVarDataUsed(ZIAContext* ctx) {
  const int64_t* mem = ZIAVarMem(ctx);
  int64_t used = 0;
  for (int64_t pos = 0; pos < ctx->varSize;) {
    int64_t n = ZIAHeapBlockSize(mem[pos]);
    if (ZIAHeapBlockInUse(mem[pos])) used += n + 1;
    pos += 1 + n;
  }
  return used;
}

int64_t ZIAHeapLiveWords(const int64_t* mem, int64_t size) {
  int64_t live = 0;
  for (int64_t pos = 0; pos < size;) {
    const int64_t next = pos + 1 + ZIAHeapBlockSize(mem[pos]);
    if (next > size) return size;  // a broken chain: keep everything
    if (ZIAHeapBlockInUse(mem[pos])) live = next;
    pos = next;
  }
  return live;
}

void ZIAExpandStack(const int64_t* src, int64_t usedWords, int64_t* dst, int64_t newSizeWords) {
  if (usedWords > 0 && src != dst) std::memmove(dst, src, size_t(ZIAWordsToBytes(usedWords)));
  if (newSizeWords > usedWords) dst[usedWords] = newSizeWords - usedWords - 1;
}
