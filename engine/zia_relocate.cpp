// Moving and growing the engine's block. Every reference inside the block is already an offset or an
// index, so a plain move needs no fix-up; growth re-splits the regions and moves their contents.
#include <algorithm>
#include <cassert>
#include <limits>
#include "engine/zia_code_check.h"
#include "engine/zia_fntable.h"
#include "engine/zia_context.h"
#include "engine/zia_extmodule.h"
#include "engine/zia_heap.h"
#include "engine/zia_registry.h"

namespace {

struct ZIARegionSizes {
  int64_t dataWords, varWords, descWords, codeUnits;
};

// floor(3r / 8) for r >= 0 without overflowing 3r.
constexpr int64_t ZIAThreeEighths(int64_t r) { return r / 8 * 3 + r % 8 * 3 / 8; }

// New region sizes for a block of newSizeBytes whose registry area takes registryBytes, or false when a
// region would shrink (the layout is then kept).
bool ZIANewRegionSizes(const ZIARegionSizes& cur, int64_t newSizeBytes, int64_t registryBytes, int kind,
                       ZIARegionSizes* out) {
  // Bytes for the four regions.
  const int64_t room = newSizeBytes - ZIA_CONTEXT_BYTES - registryBytes;
  ZIARegionSizes n = cur;
  int64_t left = 0;  // bytes the other regions leave to the growing one
  switch (kind) {
    case ZIA_ERR_STACK_OVERFLOW:
    case ZIA_ERR_STACK_OVERFLOW_VAR:
      left = room - ZIAWordsToBytes(cur.dataWords + cur.varWords) - ZIAUnitsToBytes(cur.codeUnits);
      if (left < 0) return false;
      n.descWords = ZIABytesToWords(left);
      break;
    case ZIA_ERR_DATA_OVERFLOW:
    case ZIA_ERR_DATA_OVERFLOW_VAR:
      left = room - ZIAWordsToBytes(cur.descWords + cur.varWords) - ZIAUnitsToBytes(cur.codeUnits);
      if (left < 0) return false;
      n.dataWords = ZIABytesToWords(left);
      break;
    case ZIA_ERR_VAR_OVERFLOW:
      left = room - ZIAWordsToBytes(cur.dataWords + cur.descWords) - ZIAUnitsToBytes(cur.codeUnits);
      if (left < 0) return false;
      n.varWords = ZIABytesToWords(left);
      break;
    case ZIA_ERR_CODE_OVERFLOW:
      left = room - ZIAWordsToBytes(cur.dataWords + cur.varWords + cur.descWords);
      if (left < 0) return false;
      n.codeUnits = ZIABytesToUnits(left);
      break;
    default: {
      // The creation proportions: an eighth for each stack, three eighths for variables, the rest for code.
      const int64_t rest = newSizeBytes - ZIA_CONTEXT_BYTES;
      if (rest < 0) return false;
      n.dataWords = n.descWords = ZIABytesToWords(rest) / 8;
      n.varWords = ZIABytesToWords(ZIAThreeEighths(rest));
      left = room - ZIAWordsToBytes(n.varWords + 2 * n.dataWords);
      if (left < 0) return false;
      n.codeUnits = ZIABytesToUnits(left);
      break;
    }
  }
  if (n.dataWords < cur.dataWords || n.varWords < cur.varWords || n.descWords < cur.descWords ||
      n.codeUnits < cur.codeUnits)
    return false;
  *out = n;
  return true;
}

// A piece of the block that keeps its contents: nBytes from byte offset `from` to byte offset `to`.
struct ZIASegment {
  int64_t from, to, nBytes;
};

// Maps a byte offset that lies inside a stack or the variable memory to its place after the move (thread
// stacks and their records refer to their stacks this way); other offsets are left alone.
struct ZIARegionMove {
  int64_t from, nBytes, to;
};
void ZIAMapOffset(const ZIARegionMove* moves, int nMoves, int64_t* byteOffset) {
  for (int i = 0; i < nMoves; ++i) {
    const ZIARegionMove& m = moves[i];
    if (*byteOffset >= m.from && *byteOffset < m.from + m.nBytes) {
      *byteOffset += m.to - m.from;
      return;
    }
  }
}

}  // namespace

int64_t ZIABlockBytesHoldingState(const ZIAContext* ctx, int64_t descWords, int64_t dataWords, int64_t varWords,
                                  int64_t largestCodeUnits, int64_t codeAreaBytes) {
  const int64_t registryBytes = ZIARegistryBytes(ctx->moduleCount, ctx->copiedRowCount, ctx->clientDataCount);
  // The check's scratch: the code check's words for the largest function above the descriptors, the map of
  // block starts above the data.
  const int64_t codeScratchWords = (ZIACodeCheckScratch(largestCodeUnits) + 1) / 2;
  const int64_t mapWords = varWords / 64 + 1;
  // Bytes after the context: an eighth for each stack, three eighths for variables, the rest less the registry
  // for code; a word more for each division's rounding.
  const int64_t rest = std::max({ZIAWordsToBytes(8 * (descWords + codeScratchWords + 1)),
                                 ZIAWordsToBytes(8 * (dataWords + mapWords + 1)),
                                 ZIAWordsToBytes(varWords + 1) / 3 * 8 + 8,
                                 (codeAreaBytes + registryBytes + 8) / 3 * 8 + 8});
  return ZIA_CONTEXT_BYTES + (rest + 7) / 8 * 8;
}

int ZIA_Flatten(ZIAContext* ctx) {
  // Nothing to convert: the context holds offsets at all times. The layout invariants are checked here,
  // where a broken block is cheapest to find.
  assert(ctx->dataUsed <= ctx->dataCapacity && ctx->descUsed <= ctx->descCapacity);
  assert(ZIAHeapChainHolds(ctx));
  assert(ZIACodeFreeBytes(ctx) >= 0);
  assert(ctx->codeUsed >= ZIA_FN_ENTRY_UNITS * ctx->fnTableCapacity);
  (void)ctx;
  return ZIA_OK;
}

int ZIA_Unflatten(ZIAContext* ctx, int64_t newSizeBytes, int kind) {
  if (ZIAInSpans(ctx)) return newSizeBytes <= 0 ? ZIA_OK : ZIASpanUnflatten(ctx, kind);
  if (newSizeBytes <= 0) return ZIA_OK;  // moved without growing: offsets are still right

  const ZIAMainStacks mainStacks = ZIAGetMainStacks(ctx);
  const ZIARegionSizes cur{*mainStacks.dataCapacity, ctx->varSize, *mainStacks.descCapacity, ctx->codeSize};
  const int64_t registryBytes = ZIARegistryBytes(ctx->moduleCount, ctx->copiedRowCount, ctx->clientDataCount);
  ZIARegionSizes n;
  if (!ZIANewRegionSizes(cur, newSizeBytes, registryBytes, kind, &n)) return ZIA_OK;

  // New placement after the context: registry area, data stack, variables, descriptor stack, code area.
  int64_t pos = ZIA_CONTEXT_BYTES;
  const int64_t moduleOff = ctx->moduleCount > 0 ? pos : 0;
  pos += ZIAWordsToBytes(ZIA_EXT_MODULE_WORDS * ctx->moduleCount + 1);
  const int64_t rowsOff = ctx->copiedRowCount > 0 ? pos : 0;
  if (ctx->copiedRowCount > 0) pos += ZIAWordsToBytes(ZIA_EXT_ROW_WORDS * ctx->copiedRowCount + 1);
  const int64_t clientOff = ctx->clientDataCount > 0 ? pos : 0;
  pos += ZIAWordsToBytes(ctx->clientDataCount);
  const int64_t dataOff = pos;
  const int64_t varOff = dataOff + ZIAWordsToBytes(n.dataWords);
  const int64_t descOff = varOff + ZIAWordsToBytes(n.varWords);
  const int64_t codeOff = descOff + ZIAWordsToBytes(n.descWords);
  assert(codeOff + ZIAUnitsToBytes(n.codeUnits) <= newSizeBytes);

  // The table takes its share of a larger code area, but never while code runs (running code and frames
  // hold code offsets) and never more than the free room (the code and keys must still fit).
  const int64_t oldCap = ctx->fnTableCapacity;
  int64_t growth = 0;
  if (ctx->pc.areaKind == ZIA_AREA_NONE && n.codeUnits / 256 > oldCap) {
    const int64_t freeBytes = ZIAUnitsToBytes(n.codeUnits) + ctx->keyPoolUsed - ZIAUnitsToBytes(ctx->codeUsed);
    growth = std::min(n.codeUnits / 256 - oldCap, freeBytes / ZIAUnitsToBytes(ZIA_FN_ENTRY_UNITS));
  }
  const int64_t newCap = oldCap + growth;
  const int64_t keyBytes = -ctx->keyPoolUsed;

  // Contents to move, in address order (old and new layouts keep the same order). The variable memory's
  // free end is not copied: the new room and it become one free block.
  const int64_t varLive = ZIAHeapLiveWords(ZIAVarMem(ctx), cur.varWords);
  const ZIASegment segs[] = {
      {ctx->moduleByteOffset, moduleOff, ZIAWordsToBytes(ZIA_EXT_MODULE_WORDS * ctx->moduleCount)},
      {ctx->copiedRowsByteOffset, rowsOff, ZIAWordsToBytes(ZIA_EXT_ROW_WORDS * ctx->copiedRowCount)},
      {ctx->clientDataByteOffset, clientOff, ZIAWordsToBytes(ctx->clientDataCount)},
      {*mainStacks.dataByteOffset, dataOff, ZIAWordsToBytes(*mainStacks.dataUsed)},
      {ctx->varByteOffset, varOff, ZIAWordsToBytes(varLive)},
      {*mainStacks.descByteOffset, descOff, ZIAWordsToBytes(*mainStacks.descUsed)},
      {ctx->codeByteOffset, codeOff, ZIAWordsToBytes(ZIA_FN_ENTRY_WORDS * ctx->fnTableUsed)},
      {ctx->codeByteOffset + ZIAUnitsToBytes(ZIA_FN_ENTRY_UNITS * oldCap),
       codeOff + ZIAUnitsToBytes(ZIA_FN_ENTRY_UNITS * newCap),
       ZIAUnitsToBytes(ctx->codeUsed - ZIA_FN_ENTRY_UNITS * oldCap)},
      {ctx->codeByteOffset + ZIAUnitsToBytes(cur.codeUnits) - keyBytes,
       codeOff + ZIAUnitsToBytes(n.codeUnits) - keyBytes, keyBytes},
  };
  constexpr int kVarSeg = 4;
  constexpr int kSegs = int(sizeof segs / sizeof segs[0]);

  // Pieces that move down go first, lowest first; then those that move up (or stay), highest first. In
  // either pass no piece lands on contents that have not moved yet. The variable memory's move also
  // writes the free header of its new room, which lies inside its new place.
  char* base = ZIABytes(ctx);
  auto moveSegment = [&](int i) {
    const ZIASegment& s = segs[i];
    if (i == kVarSeg) {
      ZIAExpandStack(reinterpret_cast<int64_t*>(base + s.from), varLive, reinterpret_cast<int64_t*>(base + s.to),
                     n.varWords);
    } else if (s.nBytes > 0 && s.from != s.to) {
      std::memmove(base + s.to, base + s.from, size_t(s.nBytes));
    }
  };
  for (int i = 0; i < kSegs; ++i)
    if (segs[i].to < segs[i].from) moveSegment(i);
  for (int i = kSegs - 1; i >= 0; --i)
    if (segs[i].to >= segs[i].from) moveSegment(i);

  // Internally copied modules follow their rows.
  const int64_t rowsShift = rowsOff - ctx->copiedRowsByteOffset;
  ZIAExtModule* modules = reinterpret_cast<ZIAExtModule*>(base + moduleOff);
  for (int64_t m = 0; m < ctx->moduleCount; ++m)
    if (modules[m].internalCopy) modules[m].rowsRef += rowsShift;

  // Offsets into the stacks and the variable memory held outside the main thread's geometry: the running
  // thread's stacks, and in every thread record its stack bases and sleep stamp.
  const ZIARegionMove regions[] = {
      {*mainStacks.dataByteOffset, ZIAWordsToBytes(cur.dataWords), dataOff},
      {ctx->varByteOffset, ZIAWordsToBytes(cur.varWords), varOff},
      {*mainStacks.descByteOffset, ZIAWordsToBytes(cur.descWords), descOff},
  };
  constexpr int kRegions = int(sizeof regions / sizeof regions[0]);
  if (ctx->currentThread != 0) {
    ZIAMapOffset(regions, kRegions, &ctx->descByteOffset);
    ZIAMapOffset(regions, kRegions, &ctx->dataByteOffset);
  }

  ctx->moduleByteOffset = moduleOff;
  ctx->copiedRowsByteOffset = rowsOff;
  ctx->clientDataByteOffset = clientOff;
  *mainStacks.dataByteOffset = dataOff;
  *mainStacks.dataCapacity = n.dataWords;
  ctx->varByteOffset = varOff;
  ctx->varSize = n.varWords;
  ZIAHeapResetHint(ctx);
  ZIACalleeCacheFlush(ctx);
  *mainStacks.descByteOffset = descOff;
  *mainStacks.descCapacity = n.descWords;
  ctx->codeByteOffset = codeOff;
  ctx->codeSize = n.codeUnits;

  // Thread records are blocks of the (moved) variable memory; a corrupt list stops at the memory's size.
  int64_t* mem = ZIAVarMem(ctx);
  int64_t steps = 0;
  for (int64_t idx = ctx->threadList; idx > 0 && idx <= ctx->varSize - 32 && steps * 32 < ctx->varSize; ++steps) {
    int64_t* rec = mem + idx;
    ZIAMapOffset(regions, kRegions, &rec[0]);
    ZIAMapOffset(regions, kRegions, &rec[4]);
    ZIAMapOffset(regions, kRegions, &rec[30]);
    idx = rec[24];
  }

  if (growth > 0) {
    const int64_t shiftUnits = ZIA_FN_ENTRY_UNITS * growth;
    int64_t* table = ZIAFunctionTable(ctx);
    for (int64_t e = 0; e < ctx->fnTableUsed; ++e) {
      int64_t* entry = table + ZIA_FN_ENTRY_WORDS * e;
      if (ZIAFnEntryHasCode(entry)) entry[2] += shiftUnits;
    }
    ctx->codeUsed += shiftUnits;
    ctx->fnTableCapacity = newCap;
  }
  assert(ZIACodeFreeBytes(ctx) >= 0);
  ctx->shortfallBytes = 0;
  return ZIA_OK;
}

int ZIA_ExpandMemHelper(int64_t currentBytes, int64_t requestedBytes, int64_t maximumBytes, int64_t* outNewBytes) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  if (requestedBytes > 0 && requestedBytes <= currentBytes) {
    *outNewBytes = currentBytes;
    return 1;
  }
  if (maximumBytes == 0) maximumBytes = kLargest;
  if (currentBytes >= maximumBytes - maximumBytes / 16) return 0;
  if (requestedBytes <= 0)
    requestedBytes = currentBytes > (int64_t(1) << 62) ? kLargest : currentBytes + currentBytes / 2;
  *outNewBytes = std::min(requestedBytes, maximumBytes);
  return 1;
}

int64_t ZIA_GrowthRequest(ZIAContext* ctx, int64_t currentBytes) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  constexpr int64_t kSlackBytes = int64_t(1) << 16;
  const int64_t shortfall = ctx->shortfallBytes;
  ctx->shortfallBytes = 0;
  if (shortfall <= 0) return 0;
  const int64_t slack = shortfall / 16 + kSlackBytes;
  if (shortfall > kLargest - currentBytes - slack - 7) return kLargest;
  return (currentBytes + shortfall + slack + 7) / 8 * 8;
}

void ZIA_SetDeferredErrors(ZIAContext* ctx, ZIAErrorFilterFn filter) { ctx->deferredErrors = filter; }

namespace {

// Hands nBytes at p (inside the block) to every "+releasepages" row.
void ZIAReleasePages(ZIAContext* ctx, const void* p, int64_t nBytes) {
  if (nBytes <= 0) return;
  const int64_t offset = static_cast<const char*>(p) - ZIABytes(ctx);
  int64_t module = 0, row = -1;
  while (ZIAXFnStruct* r = ZIANextRowNamed(ctx, ZIA_RELEASE_PAGES_HOOK, &module, &row))
    if (r->function) ZIAHookAs<ZIAReleasePagesFn>(*r)(ctx, offset, nBytes, ZIARowParameter(ctx, *r));
}

bool ZIAHasReleaseRow(ZIAContext* ctx) {
  int64_t module = 0, row = -1;
  return ZIANextRowNamed(ctx, ZIA_RELEASE_PAGES_HOOK, &module, &row) != nullptr;
}

}  // namespace

void ZIAMoveLargeOffDataStack(ZIAContext* ctx, void* dst, const void* src, int64_t nBytes) {
  if (!ZIAHasReleaseRow(ctx)) {
    std::memmove(dst, src, size_t(nBytes));
    return;
  }
  // A host hands back only the whole pages of each range, so a page that straddles two steps would stay
  // resident: each step goes back with the last bytes of the step before (already dead), up to a page.
  constexpr int64_t kLargestPageBytes = int64_t(64) << 10;
  auto* to = static_cast<char*>(dst);
  const auto* from = static_cast<const char*>(src);
  for (int64_t done = 0; done < nBytes;) {
    const int64_t step = std::min(ZIA_RELEASE_STEP_BYTES, nBytes - done);
    std::memcpy(to + done, from + done, size_t(step));
    const int64_t back = std::min(done, kLargestPageBytes);
    ZIAReleasePages(ctx, from + done - back, step + back);
    done += step;
  }
}

void ZIAReleaseMovedValueBlock(ZIAContext* ctx, int64_t index) {
  const int64_t* block = ZIAVarMem(ctx) + index;
  const int64_t bytes = ZIAWordsToBytes(ZIAHeapBlockSize(block[-1]));
  if (ZIAReleaseValueBlock(ctx, index) && bytes >= ZIA_RELEASE_MOVED_BYTES) ZIAReleasePages(ctx, block, bytes);
}

void ZIA_ReleaseFreeRoom(ZIAContext* ctx) {
  if (ctx->currentThread != 0 || !ZIAHasReleaseRow(ctx)) return;
  ZIAReleasePages(ctx, ZIADataStack(ctx) + ctx->dataUsed, ZIAWordsToBytes(ctx->dataCapacity - ctx->dataUsed));
  ZIAReleasePages(ctx, ZIADescStack(ctx) + ctx->descUsed, ZIAWordsToBytes(ctx->descCapacity - ctx->descUsed));
  // The free end of the variable memory, merged into one block whose header stays.
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t live = ZIAHeapLiveWords(mem, ctx->varSize);
  if (live >= ctx->varSize) return;
  const int64_t words = ZIAHeapMergeFree(mem, ctx->varSize, live);
  ZIAReleasePages(ctx, mem + live + 1, ZIAWordsToBytes(words));
}
