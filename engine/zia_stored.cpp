// Stored-value growth and in-place views.
#include "engine/zia_stored.h"
#include <algorithm>
#include <cstring>
#include "engine/zia_collection.h"
#include "engine/zia_heap.h"

namespace {

// A heap block for a value of totalWords growing by nWords: with spare room of half its new size after a small
// growth, exactly the new size when that does not fit. The spare room is a preference: under fault injection
// only the exact request counts as a reservation.
int AllocGrownBlock(ZIAContext* ctx, int64_t totalWords, int64_t nWords, int64_t* outIndex) {
  const int64_t newTotal = totalWords + nWords;
  const int64_t spare = 2 * nWords <= totalWords ? newTotal / 2 : 0;
  int code = spare > 0 && ZIAFailCountdown == 0 ? ZIAAllocVarData(ctx, newTotal + spare, true, outIndex)
                                                 : ZIA_ERR_VAR_OVERFLOW;
  if (code) code = ZIAAllocVarData(ctx, newTotal, true, outIndex);
  if (code == ZIA_OK) ctx->shortfallBytes = 0;
  return code;
}

// A gap that served fewer than two stores before it closed was not worth its moves: the next openings are
// skipped, more of them each time it happens again.
thread_local int64_t sGapSkip = 0, sGapSkipNext = 4;
constexpr int64_t kGapSkipMax = 64;

// Grows the value block at index in place to `need` words, with `spare` more when the free words after it allow:
// false when they are too few (nothing changed). Under fault injection the growth takes the allocation that may
// fail instead.
bool GrowInPlace(ZIAContext* ctx, int64_t index, int64_t need, int64_t spare) {
  return ZIAFailCountdown == 0 && ((spare > 0 && ZIAGrowVarDataInPlace(ctx, index, need + spare)) ||
                                   ZIAGrowVarDataInPlace(ctx, index, need));
}
// The same for a value of totalWords growing by nWords, with the spare room AllocGrownBlock gives.
bool GrowBlockInPlace(ZIAContext* ctx, int64_t index, int64_t totalWords, int64_t nWords) {
  const int64_t newTotal = totalWords + nWords;
  return GrowInPlace(ctx, index, newTotal, 2 * nWords <= totalWords ? newTotal / 2 : 0);
}

}  // namespace

namespace {

// The elements set aside live in one arena block: records of the element's ordinal (-1 once stored over) and the
// element, one after the other; entry i of the index is 1 + the offset of element i's record (0: none).
inline int64_t* AsideEntries(int64_t* mem) { return mem + ZIAOpenGap.aside + ZIAOpenGap.asideCount + 1; }
inline int64_t* AsideElement(int64_t* mem, int64_t entry) { return mem + ZIAOpenGap.asideArena + entry; }

// Puts the elements set aside back into the value, in place: the elements kept move by the change of the elements
// before them (those moving up from the last, then those moving down from the first), then the elements set
// aside are copied to their places. Gives the new offset of element `ordinal` (-1: none). With renew the elements
// stay open for more stores: the index takes their new places, the arena empties, the block keeps its spare room.
int64_t FlushAside(int64_t ordinal, bool renew = false) {
  ZIAContext* ctx = ZIAOpenGap.ctx;
  int64_t* mem = ZIAVarMem(ctx);
  int64_t* block = mem + ZIAOpenGap.root;
  const int64_t n = ZIAOpenGap.asideCount, delta = ZIAOpenGap.asideDelta;
  int64_t* offsets = mem + ZIAOpenGap.aside;
  int64_t* entries = AsideEntries(mem);
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block);
  assert(offsets[n] <= total && total + std::max<int64_t>(delta, 0) <= ZIAHeapBlockSize(block[-1]));
  auto change = [&](int64_t i) {
    return ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(AsideElement(mem, entries[i])) - (offsets[i + 1] - offsets[i]);
  };
  // Up: the words after the collection (the fields after it), then from the last element each run of kept ones by
  // the change of the elements before it.
  const int64_t after = total - offsets[n];
  if (delta > 0) std::memmove(block + offsets[n] + delta, block + offsets[n], size_t(ZIAWordsToBytes(after)));
  int64_t d = delta;
  for (int64_t i = n - 1; i >= 0; --i) {
    if (entries[i]) {
      d -= change(i);
    } else if (d > 0) {
      int64_t from = i;
      while (from > 0 && !entries[from - 1]) --from;
      std::memmove(block + offsets[from] + d, block + offsets[from],
                   size_t(ZIAWordsToBytes(offsets[i + 1] - offsets[from])));
      ZIAStoredWork += offsets[i + 1] - offsets[from];
      i = from;
    }
  }
  // Down: from the first.
  d = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (entries[i]) {
      d += change(i);
    } else if (d < 0) {
      int64_t to = i + 1;
      while (to < n && !entries[to]) ++to;
      std::memmove(block + offsets[i] + d, block + offsets[i], size_t(ZIAWordsToBytes(offsets[to] - offsets[i])));
      ZIAStoredWork += offsets[to] - offsets[i];
      i = to - 1;
    }
  }
  if (delta < 0) std::memmove(block + offsets[n] + delta, block + offsets[n], size_t(ZIAWordsToBytes(after)));
  ZIAStoredWork += after;
  // The elements set aside, and the place of the one asked for.
  int64_t found = -1;
  d = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (i == ordinal) found = offsets[i] + d;
    const int64_t moved = d;
    if (entries[i]) {
      const int64_t* e = AsideElement(mem, entries[i]);
      const int64_t words = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(e);
      std::memcpy(block + offsets[i] + d, e, size_t(ZIAWordsToBytes(words)));
      ZIAStoredWork += words;
      d += change(i);
    }
    if (renew) {
      offsets[i] += moved;  // (change(i) has read the old offset of i + 1)
      entries[i] = 0;
    }
  }
  block[ZIA_OBJ_SIZE] += delta;
  if (ZIAOpenGap.coll != 0) block[ZIAOpenGap.coll + ZIA_OBJ_SIZE] += delta;  // a field of the value
  const int64_t root = ZIAOpenGap.root, index = ZIAOpenGap.aside, arena = ZIAOpenGap.asideArena;
  if (renew) {
    offsets[n] += delta;
    ZIAOpenGap.asideDelta = ZIAOpenGap.asideUsed = ZIAOpenGap.asideLive = 0;
    ZIAOpenGap.lastPosition = ZIAOpenGap.lastOrdinal = -1;
  } else {
    ZIAOpenGap.aside = 0;
    ZIAFreeVarData(ctx, arena);
    ZIAFreeVarData(ctx, index);
    ZIAShrinkVarData(ctx, root, total + delta);  // the room held for the elements' return, and what they gave up
  }
  ZIAWalkMemosForget(ctx, root);
  ZIALayoutChanged();
  return found;
}

// Room in the arena for a record of `words` more: stored-over records go first when they are most of it, else the
// arena moves to a block half as large again. 5 when the heap has no room (nothing changed).
int AsideArenaRoom(ZIAContext* ctx, int64_t words) {
  ZIAStoreGap& g = ZIAOpenGap;
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t capacity = ZIAHeapBlockSize(mem[g.asideArena - 1]);
  if (g.asideUsed + words <= capacity) return ZIA_OK;
  // The live records, in order, to the start of the arena itself or of a new one.
  const bool compact = 2 * g.asideLive <= g.asideUsed && g.asideLive + words <= capacity;
  int64_t grown = g.asideArena;
  if (!compact) {
    if (int code = ZIAAllocVarData(ctx, std::max(capacity + capacity / 2, g.asideLive + words), false, &grown))
      return code;
    mem = ZIAVarMem(ctx);
  }
  int64_t* entries = AsideEntries(mem);
  int64_t to = 0;
  for (int64_t at = 0; at < g.asideUsed;) {
    const int64_t* from = mem + g.asideArena + at;
    const int64_t size = 1 + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(from + 1);
    if (from[0] >= 0) {
      entries[from[0]] = 1 + to;
      std::memmove(mem + grown + to, from, size_t(ZIAWordsToBytes(size)));
      to += size;
    }
    at += size;
  }
  ZIAStoredWork += g.asideUsed;
  if (!compact) ZIAReleaseMovedValueBlock(ctx, g.asideArena);
  g.asideArena = grown;
  g.asideUsed = to;
  return ZIA_OK;
}

}  // namespace

void ZIAStoreGapDrop(const ZIAContext* ctx, int64_t root) {
  if (!ZIAStoreGapOpen() || ZIAOpenGap.ctx != ctx || ZIAOpenGap.root != root) return;
  ZIAOpenGap.words = 0;
  if (!ZIAOpenGap.aside) return;
  const int64_t index = ZIAOpenGap.aside, arena = ZIAOpenGap.asideArena;
  ZIAOpenGap.aside = 0;
  ZIAFreeVarData(ZIAOpenGap.ctx, arena);
  ZIAFreeVarData(ZIAOpenGap.ctx, index);
}

const int64_t* ZIAStoreAsideCurrent(int64_t ordinal) {
  int64_t* mem = ZIAVarMem(ZIAOpenGap.ctx);
  const int64_t entry = AsideEntries(mem)[ordinal];
  return entry ? AsideElement(mem, entry) : mem + ZIAOpenGap.root + mem[ZIAOpenGap.aside + ordinal];
}

int64_t ZIAStoreAsideFlushFor(int64_t ordinal) { return ZIAOpenGap.aside ? FlushAside(ordinal) : -1; }

bool ZIAStoreAsideOpen(ZIAContext* ctx, int64_t root, int64_t holderAt, int64_t coll, int64_t first,
                       int64_t count) {
  ZIACloseStoreGap();
  constexpr int64_t kArenaWords = 1024;
  int64_t index = 0, arena = 0;
  if (count < 1 || ZIAAllocVarData(ctx, 2 * count + 1, false, &index) != ZIA_OK) return false;
  if (ZIAAllocVarData(ctx, kArenaWords, false, &arena) != ZIA_OK) {
    ZIAFreeVarData(ctx, index);
    return false;
  }
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t* block = mem + root;
  int64_t* offsets = mem + index;
  int64_t at = first;
  for (int64_t i = 0; i < count; ++i) {
    offsets[i] = at;
    at = ZIAElemNext(block + at) - block;
  }
  offsets[count] = at;
  ZIAStoredWork += count;
  assert(at == ZIAElemNext(block + coll) - block && "aside index short of the collection's end");
  std::memset(offsets + count + 1, 0, size_t(ZIAWordsToBytes(count)));
  ZIAOpenGap = {ctx, root, 0, 0, 0, holderAt, coll, index, count, 0, -1, -1, arena, 0, 0};
  return true;
}

bool ZIAStoreAsideRenewDue(const ZIAContext* ctx) {
  const ZIAStoreGap& g = ZIAOpenGap;
  if (!g.aside || g.ctx != ctx || g.asideLive <= kAsideRenewMinWords) return false;
  return g.asideLive * kAsideRenewShare > ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(ZIAVarMem(g.ctx) + g.root);
}

void ZIAStoreAsideRenew(ZIAContext* ctx) {
  if (ZIAStoreAsideRenewDue(ctx)) FlushAside(-1, true);
}

int ZIAStoreAsideElement(ZIAContext* ctx, int64_t* holder, int64_t ordinal, const int64_t* desc,
                         const int64_t* payload) {
  ZIAStoreGap& g = ZIAOpenGap;
  assert(g.aside && *holder == g.root && ordinal >= 0 && ordinal < g.asideCount);
  const int64_t nWords = ZIAObjPayloadWords(desc);
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t oldWords = mem[g.aside + ordinal + 1] - mem[g.aside + ordinal];
  const int64_t was = AsideEntries(mem)[ordinal];
  const int64_t wasWords = was ? ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(AsideElement(mem, was)) : 0;
  const int64_t delta = g.asideDelta - (was ? wasWords - oldWords : 0) + ZIA_ELEMENT_HEADER_WORDS + nWords - oldWords;
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(mem + g.root);
  // Room in the value's block for the elements to come back, and in the arena for this one.
  const int64_t need = total + delta;
  if (need > ZIAHeapBlockSize(mem[g.root - 1]) && !GrowInPlace(ctx, g.root, need, need / 8)) {
    // An eighth as much again, so that the moves of the block stay a fixed share of what is stored; the spare
    // room goes when the elements come back.
    int64_t grown = 0;
    int code = ZIAFailCountdown == 0 ? ZIAAllocVarData(ctx, need + need / 8, true, &grown) : ZIA_ERR_VAR_OVERFLOW;
    if (code) code = ZIAAllocVarData(ctx, need, true, &grown);
    if (code) return code;
    mem = ZIAVarMem(ctx);
    std::memcpy(mem + grown, mem + g.root, size_t(ZIAWordsToBytes(total)));
    mem[grown + ZIA_SHARE_COUNT_WORD] = 0;
    const int64_t old = g.root;
    g.root = grown;  // before the free, which would drop what is set aside (the free drops the block's memos)
    ZIAReleaseMovedValueBlock(ctx, old);
    *holder = grown;
  }
  const int64_t words = 1 + ZIA_ELEMENT_HEADER_WORDS + nWords;
  if (int code = AsideArenaRoom(ctx, words)) return code;
  mem = ZIAVarMem(ctx);
  const int64_t key = ZIAElemKeyId(mem + g.root + mem[g.aside + ordinal]);
  int64_t* record = mem + g.asideArena + g.asideUsed;
  record[0] = ordinal;
  int64_t* e = record + 1;
  ZIASetObj(e, ZIAObjFlags(desc), nWords, ZIAObjKindWord(desc));
  ZIASetElemKeyId(e, key);
  if (nWords > 0) std::memcpy(ZIAElemPayload(e), payload, size_t(ZIAWordsToBytes(nWords)));
  ZIAStoredWork += nWords;
  int64_t* entries = AsideEntries(mem);
  if (entries[ordinal]) {
    AsideElement(mem, entries[ordinal])[-1] = -1;  // stored over
    g.asideLive -= 1 + wasWords;
  }
  entries[ordinal] = 1 + g.asideUsed;
  g.asideUsed += words;
  g.asideLive += words;
  g.asideDelta = delta;
  ++g.served;
  return ZIA_OK;
}

void ZIACloseStoreGapNow() {
  if (ZIAOpenGap.aside) {
    FlushAside(-1);
    return;
  }
  const ZIAStoreGap g = ZIAOpenGap;
  ZIAOpenGap.words = 0;
  if (g.served < 2) {
    sGapSkip = sGapSkipNext;
    sGapSkipNext = std::min(2 * sGapSkipNext, kGapSkipMax);
  } else {
    sGapSkipNext = 4;
  }
  int64_t* block = ZIAVarMem(g.ctx) + g.root;
  const int64_t total = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block);
  assert(g.at <= total && total + g.words <= ZIAHeapBlockSize(block[-1]) && "gap outside its block");
  std::memmove(block + g.at, block + g.at + g.words, size_t(ZIAWordsToBytes(total - g.at)));
  ZIAStoredWork += total - g.at;
  ZIAWalkMemosShift(g.ctx, g.root, g.at + g.words, INT64_MAX, -g.words);
}

bool ZIAStoreGapMayOpen() {
  if (sGapSkip == 0) return true;
  --sGapSkip;
  return false;
}

void ZIAStoreGapMove(int64_t* block, int64_t to) {
  ZIAStoreGap& g = ZIAOpenGap;
  if (to <= g.at) {
    std::memmove(block + to + g.words, block + to, size_t(ZIAWordsToBytes(g.at - to)));
    ZIAStoredWork += g.at - to;
    ZIAWalkMemosShift(g.ctx, g.root, to, g.at, g.words);
    g.at = to;
  } else {
    assert(to >= g.at + g.words && "gap moved into itself");
    std::memmove(block + g.at, block + g.at + g.words, size_t(ZIAWordsToBytes(to - g.at - g.words)));
    ZIAStoredWork += to - g.at - g.words;
    ZIAWalkMemosShift(g.ctx, g.root, g.at + g.words, to, -g.words);
    g.at = to - g.words;
  }
}

int ZIAOwnReferencedBlock(ZIAContext* ctx, int64_t depth) {
  int64_t* payload = ZIAPayloadAt(ctx, depth);
  ZIAVarRef r = ZIALoadVarRef(payload);
  if (!r.assign || r.root <= 0 || !ZIABlockShared(ZIAVarMem(ctx) + r.root)) return ZIA_OK;
  int64_t* holder = ZIAVarRefHolder(ctx, r);
  if (*holder != r.root) return ZIA_OK;  // the variable holds another block now: the chain's own concern
  if (int code = ZIAUnshareHolder(ctx, holder)) return code;
  r.root = *holder;
  ZIAStoreVarRef(payload, r);
  return ZIA_OK;
}

int ZIAReserveValueBlockWords(ZIAContext* ctx, int64_t* holder, int64_t totalWords, int64_t nWords) {
  // Elements set aside change the value's size when they come back: the caller brings them back first.
  assert(!ZIAStoreAsideIn(ctx, *holder) && "a value with elements set aside");
  ZIACloseStoreGapOf(ctx, *holder);
  return ZIAReserveBesideStoreGap(ctx, holder, totalWords, nWords);
}

int ZIAReserveBesideStoreGap(ZIAContext* ctx, int64_t* holder, int64_t usedWords, int64_t nWords) {
  assert(nWords >= 0 && *holder > 0);
  const int64_t oldIndex = *holder;
  const int64_t* mem = ZIAVarMem(ctx);
  if (!ZIABlockShared(mem + oldIndex) && (usedWords + nWords <= ZIAHeapBlockSize(mem[oldIndex - 1]) ||
                                           GrowBlockInPlace(ctx, oldIndex, usedWords, nWords)))
    return ZIA_OK;
  int64_t newIndex = 0;
  if (int code = AllocGrownBlock(ctx, usedWords, nWords, &newIndex)) return code;
  const int64_t stampBefore = ZIALayoutStamp.load(std::memory_order_relaxed);
  int64_t* to = ZIAVarMem(ctx) + newIndex;
  std::memcpy(to, mem + oldIndex, size_t(ZIAWordsToBytes(usedWords)));
  ZIAStoredWork += usedWords;
  to[ZIA_SHARE_COUNT_WORD] = 0;  // the copy is this holder's alone
  // The gap, or what is set aside, and the walk memos go with the words: the free of the old block would drop them.
  if (ZIAStoreGapOpen() && ZIAOpenGap.root == oldIndex && ZIAOpenGap.ctx == ctx) ZIAOpenGap.root = newIndex;
  ZIAWalkMemosCarry(ctx, stampBefore, oldIndex, newIndex, INT64_MAX);
  ZIAReleaseMovedValueBlock(ctx, oldIndex);
  *holder = newIndex;
  return ZIA_OK;
}

int ZIAOpenValueBlockWords(ZIAContext* ctx, int64_t* holder, int64_t totalWords, int64_t split, int64_t nWords,
                           int64_t** outBlock, const ZIAEmptyRun* zeros) {
  assert(split <= totalWords && nWords >= 0 && *holder > 0);
  // Elements set aside change the value's size when they come back: the caller brings them back first.
  assert(!ZIAStoreAsideIn(ctx, *holder) && "a value with elements set aside");
  ZIACloseStoreGapOf(ctx, *holder);
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t oldIndex = *holder;
  const int64_t newTotal = totalWords + nWords;
  if (!ZIABlockShared(mem + oldIndex) &&
      (newTotal <= ZIAHeapBlockSize(mem[oldIndex - 1]) || GrowBlockInPlace(ctx, oldIndex, totalWords, nWords))) {
    int64_t* block = mem + oldIndex;
    // Zero words [a, b) moved up are zero words again: the words before and after them move, and only the
    // words of [a + nWords, b + nWords) that held others are cleared.
    const int64_t a = zeros ? std::clamp(zeros->from, split, totalWords) : totalWords;
    const int64_t b = zeros ? std::clamp(zeros->to, a, totalWords) : a;
    std::memmove(block + b + nWords, block + b, size_t(ZIAWordsToBytes(totalWords - b)));
    std::memmove(block + split + nWords, block + split, size_t(ZIAWordsToBytes(a - split)));
    ZIAStoredWork += totalWords - b + a - split;
    std::memset(block + split, 0, size_t(ZIAWordsToBytes(nWords)));
    const int64_t cleared = std::max(a + nWords, b);
    std::memset(block + cleared, 0, size_t(ZIAWordsToBytes(b + nWords - cleared)));
    *outBlock = block;
    return ZIA_OK;
  }
  int64_t newIndex = 0;
  if (int code = AllocGrownBlock(ctx, totalWords, nWords, &newIndex)) return code;
  mem = ZIAVarMem(ctx);
  const int64_t* from = mem + oldIndex;
  int64_t* to = mem + newIndex;
  std::memcpy(to, from, size_t(ZIAWordsToBytes(split)));
  std::memset(to + split, 0, size_t(ZIAWordsToBytes(nWords)));
  std::memcpy(to + split + nWords, from + split, size_t(ZIAWordsToBytes(totalWords - split)));
  ZIAStoredWork += totalWords;
  to[ZIA_SHARE_COUNT_WORD] = 0;  // the copy is this holder's alone
  ZIAReleaseMovedValueBlock(ctx, oldIndex);
  *holder = newIndex;
  *outBlock = to;
  return ZIA_OK;
}

int ResizeElement(ZIAContext* ctx, int64_t* holder, int64_t position, int64_t nWords, int64_t** outInserted) {
  ZIACloseStoreGapOf(ctx, *holder);
  ZIAWalkMemosForget(ctx, *holder);  // elements of the value move
  assert(nWords >= 0 && *holder > 0);
  const int64_t* from = ZIAVarMem(ctx) + *holder;
  const int64_t totalWords = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(from);
  const int64_t split = position + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(from + position);
  int64_t* to = nullptr;
  if (int code = ZIAOpenValueBlockWords(ctx, holder, totalWords, split, nWords, &to)) return code;

  // Every element from the root down to the designated one grows; siblings that end before it are passed.
  int64_t at = 0;
  while (at != position) {
    to[at + ZIA_OBJ_SIZE] += nWords;
    int64_t child = at + ZIA_ELEMENT_HEADER_WORDS;
    while (child + ZIA_ELEMENT_HEADER_WORDS + to[child + ZIA_OBJ_SIZE] <= position)
      child += ZIA_ELEMENT_HEADER_WORDS + to[child + ZIA_OBJ_SIZE];
    at = child;
  }
  to[at + ZIA_OBJ_SIZE] += nWords;
  if (outInserted) *outInserted = to + split;
  return ZIA_OK;
}

namespace {

int64_t Product(int64_t nDims, const int64_t* dims) {
  int64_t n = 1;
  for (int64_t i = 0; i < nDims; ++i) n *= dims[i];
  return n;
}

int64_t DimOr1(int64_t nDims, const int64_t* dims, int64_t i) { return i < nDims ? dims[i] : 1; }

// True when a cell or structure array with elements, which has its size vector, grows only at the end of its
// storage order (the second subscript runs fastest): rows added, or columns added to a single row.
bool AppendsInStorageOrder(const int64_t* element, const int64_t* first, bool structs, int64_t oldNDims,
                           const int64_t* oldDims, int64_t newNDims, const int64_t* newDims) {
  const int64_t* payload = ZIAElemPayload(element);
  if (first == payload || oldNDims != 2 || newNDims != 2 || oldDims[0] * oldDims[1] == 0) return false;
  if (ZIAObjKindWord(element) != (structs ? ZIA_COLL_STRUCT_ARRAY : ZIA_COLL_CELL_ARRAY)) return false;
  const int64_t entries = 2 + (structs ? 1 : 0);
  if (!ZIAObjIsBinaryTag(payload, ZIA_TAG_TYPED_ARRAY) ||
      ZIAObjPayloadWords(payload) != ZIA_ARRAY_HEADER_WORDS + 2 + entries ||
      ZIAArrElementType(ZIAElemPayload(payload)) != ZIA_ELEM_INT64 || ZIAArrCount(ZIAElemPayload(payload)) != entries)
    return false;
  return newDims[1] == oldDims[1] || (oldDims[0] == 1 && newDims[0] == 1);
}

// Appends nAdded empty elements after the last one of the stored cell or structure array (first element at
// firstOffset words from its header; a structure array's new fields take the first element's keys) and writes
// the new dimensions into its size vector. 5 when the heap is full (nothing changed).
int AppendEmptyElements(ZIAContext* ctx, ZIAVarRef* ref, int64_t firstOffset, int64_t nAdded, int64_t perElement,
                        const int64_t* newDims) {
  int64_t* inserted = nullptr;
  if (int code = ResizeElement(ctx, ZIAVarRefHolder(ctx, *ref), ref->position, nAdded * ZIA_ELEMENT_HEADER_WORDS,
                               &inserted))
    return code;
  ref->root = *ZIAVarRefHolder(ctx, *ref);
  int64_t* element = ZIAVarRefElement(ctx, *ref);
  const int64_t* keyFrom = element + firstOffset;
  for (int64_t k = 0; k < nAdded; ++k) {
    int64_t* w = inserted + k * ZIA_ELEMENT_HEADER_WORDS;
    ZIASetObj(w, 0, 0, 0);
    ZIASetElemKeyId(w, perElement > 1 || ZIAObjKindWord(element) == ZIA_COLL_STRUCT_ARRAY ? ZIAElemKeyId(keyFrom) : 0);
    keyFrom = (k + 1) % perElement == 0 ? element + firstOffset : ZIAElemNext(keyFrom);
  }
  int64_t* entries = ZIAElemPayload(ZIAElemPayload(element)) + ZIA_ARRAY_HEADER_WORDS + 2;
  // The walk to the first new element (where the stores after a growth go) starts there.
  const int64_t* block = element - ref->position;
  ZIAWalkMemoRemember(ctx, ref->root, ref->position, entries[0] * entries[1] * perElement, inserted - block);
  entries[0] = newDims[0];
  entries[1] = newDims[1];
  return ZIA_OK;
}

}  // namespace

bool ZIACellGrowthAppends(const int64_t* element, bool structs, int64_t oldNDims, const int64_t* oldDims,
                          int64_t newNDims, const int64_t* newDims) {
  const int64_t* payload = ZIAElemPayload(element);
  const int64_t kind = ZIAObjKindWord(element);
  const bool sized = ZIAObjIsCollection(element) && (kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_STRUCT_ARRAY) &&
                     ZIAObjPayloadWords(element) > 0;
  const int64_t* first = sized ? ZIAElemNext(payload) : payload;
  return AppendsInStorageOrder(element, first, structs, oldNDims, oldDims, newNDims, newDims);
}

int ExpandCellArrayVar(ZIAContext* ctx, ZIAVarRef* ref, int64_t oldNDims, const int64_t* oldDims,
                       int64_t fieldCount, int64_t newNDims, const int64_t* newDims) {
  ZIACloseStoreGapOf(ctx, ref->root);
  const bool structs = fieldCount >= 0;
  const int64_t perElement = structs ? fieldCount : 1;
  if (newNDims < 2 || newNDims > ZIA_MAX_DIMS || oldNDims > ZIA_MAX_DIMS) return ZIA_ERR_ILLEGAL;
  const int64_t oldCount = Product(oldNDims, oldDims);
  // A structure array without elements keeps nothing of its shape; anything else grows in every dimension.
  for (int64_t i = 0; i < std::max(oldNDims, newNDims) && !(structs && oldCount == 0); ++i)
    if (DimOr1(newNDims, newDims, i) < DimOr1(oldNDims, oldDims, i)) return ZIA_ERR_ILLEGAL;
  int64_t newCount = 0;
  if (int code = ZIADimsProduct(newNDims, newDims, &newCount)) return code;
  if (fieldCount > 0 && oldCount == 0) return ZIA_ERR_ILLEGAL;  // no element names the fields
  int64_t newWords = 0;  // of the new elements' headers
  if (__builtin_mul_overflow(newCount - oldCount, perElement * ZIA_ELEMENT_HEADER_WORDS, &newWords))
    return ZIA_ERR_OBJ_TOO_LARGE;

  // The old elements: after the size vector of a cell or structure array, else the whole payload.
  int64_t* element = ZIAVarRefElement(ctx, *ref);
  const int64_t* payload = ZIAElemPayload(element);
  const int64_t* end = payload + ZIAObjPayloadWords(element);
  const int64_t kind = ZIAObjKindWord(element);
  const int64_t* first = payload;
  if (ZIAObjIsCollection(element) && (kind == ZIA_COLL_CELL_ARRAY || kind == ZIA_COLL_STRUCT_ARRAY) && payload < end)
    first = ZIAElemNext(payload);
  // Growth at the end of the storage order takes the old elements as the size vector counts them: no walk.
  if (AppendsInStorageOrder(element, first, structs, oldNDims, oldDims, newNDims, newDims))
    return AppendEmptyElements(ctx, ref, first - element, (newCount - oldCount) * perElement, perElement, newDims);
  int64_t nOld = 0;
  for (const int64_t* e = first; e < end; e = ZIAElemNext(e)) ++nOld;
  if (nOld != oldCount * perElement) return ZIA_ERR_ILLEGAL;

  const int64_t nEntries = newNDims + (structs ? 1 : 0);
  const int64_t sizeVectorWords = 2 * ZIA_ELEMENT_HEADER_WORDS + nEntries;  // element header, {8, 2, 1, L}, L
  int64_t total = 0;
  if (__builtin_add_overflow(newWords, sizeVectorWords + (end - first), &total)) return ZIA_ERR_OBJ_TOO_LARGE;
  const int64_t growth = total - ZIAObjPayloadWords(element);
  if (growth < 0) return ZIA_ERR_ILLEGAL;
  // Room is checked before anything changes; the heap block is taken next, so that building the payload
  // on the data stack can no longer fail. E's old content stays at its place in the grown block.
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, total)) return code;
  const int64_t firstOffset = first - element;
  int64_t* holder = ZIAVarRefHolder(ctx, *ref);
  if (int code = ResizeElement(ctx, holder, ref->position, growth, nullptr)) return code;
  ref->root = *holder;
  element = ZIAVarRefElement(ctx, *ref);
  first = element + firstOffset;
  int64_t* out = nullptr;
  {
    const ZIARoomChecked checked;  // room checked above: the reservation cannot fail
    ZIAReserveObject(ctx, ZIA_KIND_COLLECTION, total, structs ? ZIA_COLL_STRUCT_ARRAY : ZIA_COLL_CELL_ARRAY, &out);
  }

  ZIASetObj(out, ZIA_KIND_BINARY, nEntries + ZIA_ELEMENT_HEADER_WORDS, ZIA_TAG_TYPED_ARRAY);
  ZIASetElemKeyId(out, 0);
  const int64_t rowDims[2] = {1, nEntries};
  ZIASetArrHeader(ZIAElemPayload(out), ZIA_ELEM_INT64, 2, rowDims);
  int64_t* w = ZIAElemPayload(out) + ZIA_ARRAY_HEADER_WORDS + 2;
  for (int64_t i = 0; i < newNDims; ++i) *w++ = newDims[i];
  if (structs) *w++ = fieldCount;

  // Positions in storage order: the second subscript fastest, then the first, then the third and up.
  int64_t subs[ZIA_MAX_DIMS] = {};
  int64_t order[ZIA_MAX_DIMS];
  for (int64_t i = 0; i < newNDims; ++i) order[i] = i;
  order[0] = 1;
  order[1] = 0;
  const int64_t* from = first;
  for (int64_t k = 0; k < newCount; ++k) {
    bool inside = true;
    for (int64_t i = 0; i < newNDims && inside; ++i) inside = subs[i] < DimOr1(oldNDims, oldDims, i);
    if (inside) {
      for (int64_t f = 0; f < perElement; ++f) {
        const int64_t n = ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(from);
        std::memcpy(w, from, size_t(ZIAWordsToBytes(n)));
        w += n;
        from += n;
      }
    } else {
      const int64_t* keyFrom = first;
      for (int64_t f = 0; f < perElement; ++f) {
        ZIASetObj(w, 0, 0, 0);
        ZIASetElemKeyId(w, structs ? ZIAElemKeyId(keyFrom) : 0);
        if (structs) keyFrom = ZIAElemNext(keyFrom);
        w += ZIA_ELEMENT_HEADER_WORDS;
      }
    }
    for (int64_t r = 0; r < newNDims; ++r) {
      const int64_t d = order[r];
      if (++subs[d] < newDims[d]) break;
      subs[d] = 0;
    }
  }
  assert(w == out + total);
  ZIAStoredWork += total;  // every element is copied to its new place

  ZIASetObj(element, ZIA_KIND_COLLECTION, total, structs ? ZIA_COLL_STRUCT_ARRAY : ZIA_COLL_CELL_ARRAY);
  std::memcpy(ZIAElemPayload(element), ZIAPayloadAt(ctx, 0), size_t(ZIAWordsToBytes(total)));
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int GetArrayEl(int64_t* element, int64_t* outNDims, int64_t* outDims, double** outRe, double** outIm) {
  int64_t* payload = ZIAElemPayload(element);
  if (ZIAObjIsBinaryTag(element, ZIA_TAG_TYPED_ARRAY) &&
      (ZIAArrElementType(payload) == ZIA_ELEM_DOUBLE || ZIAArrElementType(payload) == ZIA_ELEM_COMPLEX_DOUBLE)) {
    const int64_t nDims = ZIAArrNDims(payload);
    auto* re = static_cast<double*>(ZIAArrData(payload));
    if (outNDims) *outNDims = nDims;
    if (outDims) std::memcpy(outDims, ZIAArrDims(payload), size_t(ZIAWordsToBytes(nDims)));
    if (outRe) *outRe = re;
    if (outIm) *outIm = ZIAArrElementType(payload) == ZIA_ELEM_COMPLEX_DOUBLE ? re + ZIAArrCount(payload) : nullptr;
    return ZIA_OK;
  }
  if (!ZIAObjIsPlainMatrix(element)) return ZIA_ERR_WRONG_VAR_TYPE;
  const int64_t rows = ZIAMatrixRows(element), cols = ZIAMatrixCols(element);
  if (outNDims) *outNDims = 2;
  if (outDims) {
    outDims[0] = rows;
    outDims[1] = cols;
  }
  auto* re = reinterpret_cast<double*>(payload);
  if (outRe) *outRe = re;
  if (outIm) *outIm = ZIAObjIsComplex(element) ? re + rows * cols : nullptr;
  return ZIA_OK;
}

int GetIntArrayEl(int64_t* element, int64_t* outNDims, int64_t* outDims, int64_t* outWidthBytes,
                  bool* outUnsigned, void** outData) {
  if (!ZIAObjIsTypedArray(element)) return ZIA_ERR_WRONG_VAR_TYPE;
  int64_t* payload = ZIAElemPayload(element);
  const int64_t type = ZIAArrElementType(payload);
  if (!ZIAElementIsInteger(type)) return ZIA_ERR_WRONG_VAR_TYPE;
  const int64_t nDims = ZIAArrNDims(payload);
  if (outNDims) *outNDims = nDims;
  if (outDims) std::memcpy(outDims, ZIAArrDims(payload), size_t(ZIAWordsToBytes(nDims)));
  if (outWidthBytes) *outWidthBytes = ZIAElementWidth(type);
  if (outUnsigned) *outUnsigned = (type & ZIA_ELEM_UNSIGNED) != 0;
  if (outData) *outData = ZIAArrData(payload);
  return ZIA_OK;
}

int64_t ZIAGetListElLength(const int64_t* element) {
  const int64_t* e = ZIAElemPayload(element);
  const int64_t* end = e + ZIAObjPayloadWords(element);
  int64_t n = 0;
  for (; e < end; e = ZIAElemNext(e)) ++n;
  return n;
}
