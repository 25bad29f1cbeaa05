// Restoring the engine part of a saved state through the host's reader (framing and compression are the
// host's). Stream: header (21 words), descriptor stack, data stack, variable memory, function table, code,
// key pool, one ignored 4-byte word.
#include <algorithm>
#include "engine/zia_fntable.h"
#include "engine/zia_heap.h"
#include "engine/zia_context.h"
#include "engine/zia_frame.h"
#include "engine/zia_keys.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_thread.h"

namespace {

// True when a table of `capacity` entries, `codeUnits` units of code and `keyBytes` key bytes fit the code
// area together, i.e. code used never passes the lowest key. Written so that no sum can overflow.
bool ZIAStateCodeFits(int64_t codeSizeUnits, int64_t capacity, int64_t codeUnits, int64_t keyBytes) {
  if (capacity > codeSizeUnits / ZIA_FN_ENTRY_UNITS) return false;
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * capacity;
  if (codeUnits > codeSizeUnits - tableUnits) return false;
  return ZIAUnitsToBytes(tableUnits + codeUnits) + keyBytes <= ZIAUnitsToBytes(codeSizeUnits);
}

void ZIAStoreHeader(ZIAContext* ctx, const int64_t* h) {
  ctx->descUsed = h[ZIA_STATE_DESC_USED];
  ctx->dataUsed = h[ZIA_STATE_DATA_USED];
  ctx->fnTableUsed = h[ZIA_STATE_FN_ENTRIES];
  ZIACalleeCacheFlush(ctx);
  ctx->keyPoolUsed = -h[ZIA_STATE_KEY_BYTES];
  ctx->currentFrame = h[ZIA_STATE_CURRENT_FRAME];
  ctx->pc.areaKind = int32_t(h[ZIA_STATE_PC_KIND]);
  ctx->pc.simple = uint8_t(h[ZIA_STATE_PC_SIMPLE]);
  ctx->pc.offset = h[ZIA_STATE_PC_OFFSET];
  ctx->threadList = h[ZIA_STATE_THREAD_LIST];
  ctx->threadWord = h[ZIA_STATE_THREAD_WORD];
  for (int i = 0; i < 3; ++i) ctx->threadWords[i] = h[ZIA_STATE_THREAD_WORDS + i];
  ctx->dispDigits = h[ZIA_STATE_DISP_DIGITS];
  ctx->dispLetter = uint8_t(h[ZIA_STATE_DISP_LETTER]);
  ctx->dispImag = uint8_t(h[ZIA_STATE_DISP_IMAG]);
  ctx->dispLoose = uint8_t(h[ZIA_STATE_DISP_LOOSE]);
  ctx->dispExtra = h[ZIA_STATE_DISP_EXTRA];
  ctx->dispExtraFlag = h[ZIA_STATE_DISP_EXTRA_FLAG] ? 0 : -1;
}

}  // namespace

int ZIA_RestoreAll(ZIAContext* ctx, ZIAReadFn read, void* userData) {
  const char* refusal = nullptr;
  return ZIARestoreAllNamingRefusal(ctx, read, userData, &refusal);
}

int ZIARestoreAllNamingRefusal(ZIAContext* ctx, ZIAReadFn read, void* userData, const char** refusal) {
  *refusal = nullptr;
  int64_t h[ZIA_STATE_HEADER_WORDS];
  if (!read(h, int64_t(sizeof h), userData)) return ZIA_ERR_EOF;
  const int64_t descWords = h[ZIA_STATE_DESC_USED];
  const int64_t dataWords = h[ZIA_STATE_DATA_USED];
  const int64_t varWords = h[ZIA_STATE_VAR_WORDS];
  const int64_t nEntries = h[ZIA_STATE_FN_ENTRIES];
  const int64_t codeUnits = h[ZIA_STATE_CODE_UNITS];
  const int64_t keyBytes = h[ZIA_STATE_KEY_BYTES];

  // Counts no engine can have saved: growing the block would not help.
  if (descWords < 0 || dataWords < 0 || varWords < 0 || nEntries < 1 || codeUnits < 0 || keyBytes < 0 ||
      keyBytes > ZIA_KEY_POOL_MAX_BYTES) {
    *refusal = "the engine header's counts";
    return ZIA_ERR_INIT;
  }

  // Room, checked against the main thread's stacks before anything changes.
  // A short region records what it lacks, so that the host grows it once. Counts beyond any block (2^56
  // words) are bounded first, so that no product or sum below overflows.
  const bool threadRuns = ctx->currentThread != 0;
  const int64_t descCapacity = threadRuns ? ctx->mainThread.w[1] : ctx->descCapacity;
  const int64_t dataCapacity = threadRuns ? ctx->mainThread.w[5] : ctx->dataCapacity;
  const auto shortBy = [ctx](int64_t words, int64_t capacityWords, int code) {
    ctx->shortfallBytes = ZIAShortfallBytes(std::min(words, ZIA_MAX_BLOCK_WORDS) - capacityWords);
    return code;
  };
  const int64_t capacity = std::max(ctx->fnTableCapacity, nEntries);
  if (ZIAInSpans(ctx)) {
    // Laid out in spans the state's regions replace the engine's: each must fit its span, and all of them
    // together the budget, whatever the engine holds now.
    const int64_t spanWords = ZIABytesToWords(ZIASpanBytes(ctx));
    const int64_t dataBase = *ZIAGetMainStacks(ctx).dataByteOffset;
    const int64_t dataLimit = spanWords - ZIABytesToWords(dataBase - ZIA_CONTEXT_BYTES);
    if (descWords > spanWords || dataWords > dataLimit || varWords >= spanWords || codeUnits > 4 * spanWords)
      return shortBy(std::max({descWords, dataWords, varWords}), spanWords, ZIA_ERR_VAR_OVERFLOW);
    const int64_t codeBytes = ZIAUnitsToBytes(ZIA_FN_ENTRY_UNITS * std::min(capacity, spanWords) + codeUnits);
    const int64_t need = dataBase + ZIAWordsToBytes(descWords + dataWords + varWords) + codeBytes + keyBytes;
    if (need > ZIASpanBudgetBytes(ctx)) {
      ctx->shortfallBytes = need - ZIASpanBudgetBytes(ctx);
      return ZIA_ERR_VAR_OVERFLOW;
    }
  } else {
    if (descWords > descCapacity) return shortBy(descWords, descCapacity, ZIA_ERR_STACK_OVERFLOW);
    if (dataWords > dataCapacity) return shortBy(dataWords, dataCapacity, ZIA_ERR_DATA_OVERFLOW);
    if (varWords > ctx->varSize) return shortBy(varWords, ctx->varSize, ZIA_ERR_VAR_OVERFLOW);
  }
  if (!ZIAStateCodeFits(ctx->codeSize, capacity, codeUnits, keyBytes)) {
    const int64_t units =
        ZIA_FN_ENTRY_UNITS * std::min(capacity, ZIA_MAX_BLOCK_WORDS) + std::min(codeUnits, ZIA_MAX_BLOCK_WORDS);
    ctx->shortfallBytes = std::max<int64_t>(ZIAUnitsToBytes(units - ctx->codeSize) + keyBytes, 0);
    return ZIA_ERR_CODE_OVERFLOW;
  }

  ZIASwitchToMainStacks(ctx);
  ZIADropFunctionNotifications(ctx);  // their buffers are in the variable memory read below
  ctx->activeMessage = ctx->pendingMessage = -1;  // so are the error messages' blocks
  ZIAStoreHeader(ctx, h);
  if (ZIAInSpans(ctx)) {
    // The variable memory takes the state's words and a sixteenth more, the stacks what that leaves.
    ctx->varSize = std::min(ZIABytesToWords(ZIASpanBytes(ctx)), varWords + std::max<int64_t>(1024, varWords / 16));
    ZIASpanFitStacks(ctx);
  }
  // From here a failure leaves the refused state's words in place: the thread list, which clearing the engine
  // would follow, is dropped.
  const auto refuse = [ctx, refusal](const char* what) {
    ctx->threadList = 0;
    *refusal = what;
    return ZIA_ERR_INIT;
  };

  if (!read(ZIADescStack(ctx), ZIAWordsToBytes(descWords), userData) ||
      !read(ZIADataStack(ctx), ZIAWordsToBytes(dataWords), userData))
    return refuse("a short read");
  int64_t* mem = ZIAVarMem(ctx);
  if (!read(mem, ZIAWordsToBytes(varWords), userData)) return refuse("a short read");
  // Saved words short of the memory hold whole blocks: a block running past them would be completed from
  // words the state never held.
  if (varWords < ctx->varSize && !ZIAHeapTilesExactly(mem, varWords)) return refuse(ZIA_REFUSAL_ENGINE_MEMORY);
  if (varWords < ctx->varSize) mem[varWords] = ctx->varSize - varWords - 1;  // the rest is one free block
  ZIAHeapResetHint(ctx);

  int64_t* table = ZIAFunctionTable(ctx);
  if (!read(table, ZIAWordsToBytes(ZIA_FN_ENTRY_WORDS * nEntries), userData)) return refuse("a short read");
  ctx->fnTableCapacity = capacity;
  // Saved code offsets count from the first unit after the table, plus one; an offset past the saved code
  // would send the interpreter outside it.
  const int64_t tableUnits = ZIA_FN_ENTRY_UNITS * capacity;
  for (int64_t e = 0; e < nEntries; ++e) {
    int64_t* entry = table + ZIA_FN_ENTRY_WORDS * e;
    if (!ZIAFnEntryHasCode(entry)) continue;
    if (entry[2] - 1 >= codeUnits) return refuse("a function past the saved code");
    entry[2] += tableUnits - 1;
  }

  ctx->codeUsed = tableUnits + codeUnits;
  uint32_t trailer = 0;
  if (!read(ZIACodeArea(ctx) + tableUnits, ZIAUnitsToBytes(codeUnits), userData) ||
      !read(ZIACodeEnd(ctx) - keyBytes, keyBytes, userData) || !read(&trailer, int64_t(sizeof trailer), userData))
    return refuse("a short read");
  const char* failed = nullptr;
  int64_t shortWords = 0;
  if (ZIARestoredStateHolds(ctx, varWords, &failed, &shortWords)) {
    ZIASpanFitStacks(ctx);
    return ZIA_OK;
  }
  if (shortWords <= 0) return refuse(failed);
  refuse(failed);
  ctx->shortfallBytes = ZIAShortfallBytes(shortWords);
  return ZIA_ERR_DATA_OVERFLOW;
}
