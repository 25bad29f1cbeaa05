// The span layout's budget: what the engine holds, the stacks' capacities that follow it, and the in-place
// growth of the variable memory and the function table. Nothing here moves a region.
#include <algorithm>
#include <cstring>
#include "engine/zia_context.h"
#include "engine/zia_fntable.h"
#include "engine/zia_heap.h"

namespace {

// Bytes held beside the stacks' words: context, registry, variable memory and the code area's table, code and keys.
int64_t SpanFixedBytes(const ZIAContext* ctx) {
  const ZIAMainStacks s = ZIAGetMainStacks(const_cast<ZIAContext*>(ctx));
  return *s.dataByteOffset + ZIAWordsToBytes(ctx->varSize) + ZIAUnitsToBytes(ctx->codeUsed) - ctx->keyPoolUsed;
}

}  // namespace

int64_t ZIASpanHeldBytes(const ZIAContext* ctx) {
  const ZIAMainStacks s = ZIAGetMainStacks(const_cast<ZIAContext*>(ctx));
  return SpanFixedBytes(ctx) + ZIAWordsToBytes(*s.dataUsed + *s.descUsed);
}

void ZIASpanFitStacks(ZIAContext* ctx) {
  if (!ZIAInSpans(ctx)) return;
  const ZIAMainStacks s = ZIAGetMainStacks(ctx);
  const int64_t spanWords = ZIABytesToWords(ZIASpanBytes(ctx));
  // The room the budget leaves beside everything held; either stack may take all of it.
  const int64_t pool = ZIABytesToWords(std::max<int64_t>(0, ZIASpanBudgetBytes(ctx) - ZIASpanHeldBytes(ctx)));
  // The registry area takes the bottom of the data stack's span.
  const int64_t dataLimit = spanWords - ZIABytesToWords(*s.dataByteOffset - ZIA_CONTEXT_BYTES);
  *s.descCapacity = std::min(spanWords, *s.descUsed + pool);
  *s.dataCapacity = std::min(dataLimit, *s.dataUsed + pool);
}

void ZIA_SpanRefit(ZIAContext* ctx) {
  if (!ZIAInSpans(ctx)) return;
  // The free end is found by a walk over the heap's blocks: only while the stacks' room is short.
  if (ZIASpanBudgetBytes(ctx) - ZIASpanHeldBytes(ctx) >= ZIASpanBudgetBytes(ctx) / 4) {
    ZIASpanFitStacks(ctx);
    return;
  }
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t live = ZIAHeapLiveWords(mem, ctx->varSize);
  const int64_t keep = std::min(ctx->varSize, live + std::max<int64_t>(1024, live / 16));
  if (keep < ctx->varSize) {
    mem[live] = keep - live - 1;  // the free end that stays, one block
    ctx->varSize = keep;
    ZIAHeapResetHint(ctx);
  }
  ZIASpanFitStacks(ctx);
}

void ZIA_SetSpanBudget(ZIAContext* ctx, int64_t budgetBytes) {
  if (!ZIAInSpans(ctx)) return;
  ZIAStore56(ctx->budgetWords, std::clamp<int64_t>(budgetBytes, 0, int64_t(1) << 58) / 8);
  ZIASpanFitStacks(ctx);
}

bool ZIASpanGrowVar(ZIAContext* ctx, int64_t nWords) {
  if (!ZIAInSpans(ctx) || nWords <= 0) return false;
  const int64_t room = ZIABytesToWords(ZIASpanBytes(ctx)) - ctx->varSize;
  const int64_t freeWords = ZIABytesToWords(ZIASpanBudgetBytes(ctx) - ZIASpanHeldBytes(ctx));
  if (nWords > room || nWords > freeWords) return false;
  // A step beyond the request keeps growths few (a sixteenth of the memory again), but takes at most a
  // sixty-fourth of the free budget: committed room the variables do not use is room the stacks lack.
  const int64_t step = std::min({room, freeWords, std::max(nWords, std::min(ctx->varSize / 16, freeWords / 64))});
  int64_t* mem = ZIAVarMem(ctx);
  const int64_t old = ctx->varSize;
  // The new room is a free block of its own; a free block before it merges with it in later searches.
  mem[old] = step - 1;
  ctx->varSize = old + step;
  if (ctx->interp.heapFirstFree >= old) ctx->interp.heapFirstFree = old;
  // A free run at the old end may now merge further than the skip hint's size says.
  ctx->heapSkipWords = 0;
  ZIASpanGrowths.fetch_add(1, std::memory_order_relaxed);
  ZIASpanFitStacks(ctx);
  return true;
}

// Span layout: the growth a host asks for after a memory error. The variable memory grows at its end; the
// function table doubles between runs, the code after it moving up inside the code area's span. ZIA_OK when
// something grew, else the code.
int ZIASpanUnflatten(ZIAContext* ctx, int kind) {
  bool grown = false;
  if (kind == ZIA_ERR_VAR_OVERFLOW) {
    const int64_t lacked = ctx->shortfallBytes > 0 ? ZIABytesToWords(ctx->shortfallBytes + 7) : 1;
    grown = ZIASpanGrowVar(ctx, lacked);
  } else if ((kind == ZIA_ERR_TOO_MANY_FUNCTIONS || kind == ZIA_ERR_CODE_OVERFLOW ||
              kind == ZIA_ERR_COMPILE_OVERFLOW) &&
             ctx->pc.areaKind == ZIA_AREA_NONE) {
    const int64_t oldCap = ctx->fnTableCapacity;
    const int64_t freeBytes = std::min(ZIACodeFreeBytes(ctx), ZIASpanBudgetBytes(ctx) - ZIASpanHeldBytes(ctx));
    const int64_t growth = std::min(oldCap, freeBytes / ZIAUnitsToBytes(ZIA_FN_ENTRY_UNITS));
    if (growth > 0) {
      const int64_t shiftUnits = ZIA_FN_ENTRY_UNITS * growth;
      ZIAUnit* code = ZIACodeArea(ctx);
      const int64_t from = ZIA_FN_ENTRY_UNITS * oldCap;
      std::memmove(code + from + shiftUnits, code + from, size_t(ZIAUnitsToBytes(ctx->codeUsed - from)));
      int64_t* table = ZIAFunctionTable(ctx);
      for (int64_t e = 0; e < ctx->fnTableUsed; ++e) {
        int64_t* entry = table + ZIA_FN_ENTRY_WORDS * e;
        if (ZIAFnEntryHasCode(entry)) entry[2] += shiftUnits;
      }
      ctx->codeUsed += shiftUnits;
      ctx->fnTableCapacity = oldCap + growth;
      ZIACalleeCacheFlush(ctx);
      ZIASpanGrowths.fetch_add(1, std::memory_order_relaxed);
      grown = true;
    }
  }
  ZIASpanFitStacks(ctx);
  if (grown) ctx->shortfallBytes = 0;
  return grown ? ZIA_OK : kind;
}
