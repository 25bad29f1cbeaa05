/*
 * Builds an engine context inside a block supplied by the caller and empties it again later. The
 * two creation routes only differ in how they place the data stack, variable memory, descriptor
 * stack and code area, in that address order behind the context; both then go through FinishNew
 * for the start state. ZIA_ClearStack empties the stacks and sweeps the variable memory but leaves
 * functions and keys, while ZIA_ClearAll drops those too and interns the predefined keys anew.
 * ZIA_CreateBaseWorkspace starts from a cleared stack and lays the first frame at its bottom. The
 * remaining functions store host callbacks and settings or hand out variable memory.
 */
#include <algorithm>
#include "engine/zia_context.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_instr.h"
#include "engine/zia_keys.h"
#include "engine/zia_random.h"
#include "engine/zia_thread.h"
#include <cassert>
#include <new>

namespace {

// The written \0 and the literal's own terminator together make the empty suffix that ends the
// list.
constexpr char kLibrarySuffixes[] = "zil\0";  // list ends with an empty suffix
constexpr char kHelpSuffixes[] = "hlp\0";
// A name's position here is its index in ctx->predefinedKeys. A name too few would leave a null
// pointer at the end, which the interning loop would pass on.
constexpr const char* kPredefinedKeyNames[ZIA_PREDEFINED_KEYS] = {"dim",  "fd",   "id",           "tol",
                                                                   "type", "subs", "throwAsCaller"};

// Stops at the first key that cannot be added, leaving the later entries of predefinedKeys unset.
// The key pool must have been reset before.
int ZIAInternPredefinedKeys(ZIAContext* ctx) {
  for (int i = 0; i < ZIA_PREDEFINED_KEYS; ++i) {
    int64_t id = 0;
    int code = ZIA_AddKey(ctx, kPredefinedKeyNames[i], -1, ZIA_NAME_MAX, &id);
    if (code) return code;
    ctx->predefinedKeys[i] = id;
  }
  return ZIA_OK;
}

// With keepAbortInterrupt a pending abort request outlives the reset; both clearing functions ask
// for that, and only a full ZIA_ClearAll drops the request afterwards.
void ZIAResetInterpWords(ZIAContext* ctx, bool keepAbortInterrupt) {
  ZIAInterpWords& w = ctx->interp;
  uint8_t abortInterrupt = w.abortInterrupt;
  w.breakpointFunction = w.breakpointLine = w.traceFunction = -1;
  w.profilerFunction = w.profilerLine = -1;
  w.stepCount = w.profilerCount = 0;
  w.debuggerAttached = w.stopRequested = 0;
  w.abortInterrupt = keepAbortInterrupt ? abortInterrupt : 0;
  for (int64_t& r : w.calleeCache) r = -1;
}

void ZIAResetDisplayFormat(ZIAContext* ctx) {
  ctx->dispDigits = 4;
  ctx->dispLetter = 'g';
  ctx->dispImag = 'j';
  ctx->dispLoose = 0;
  ctx->dispExtra = 24;
  ctx->dispExtraFlag = -1;
}

// The function table's entry 0 and the code counters; the key pool is emptied.
void ZIAResetCodeArea(ZIAContext* ctx) {
  std::memset(ZIACodeArea(ctx), 0, size_t(ZIAWordsToBytes(4)));
  ctx->fnTableUsed = 1;
  // Code is counted in 2-byte units and starts behind the whole table, not behind its used part:
  // an entry is four 8-byte words, so 16 units, and a capacity of 768 puts the first code at unit
  // 12288.
  ctx->codeUsed = 16 * ctx->fnTableCapacity;
  ctx->keyPoolUsed = 0;
  ZIACalleeCacheFlush(ctx);
}

// errorLine is left out because the callers differ: a new context starts with -1, ZIA_ClearAll
// sets 0.
void ZIAResetErrorState(ZIAContext* ctx) {
  ctx->errorCode = 0;
  ctx->errorFunction = -1;
  ctx->symbolFlag = 0;
  ctx->errorSymbol[0] = 0;
  ctx->activeMessage = -1;
  ctx->pendingMessage = -1;
}

// What every layout shares once the regions are placed: empty stacks and heap, the code area's table, the
// settings' start values and the predefined keys.
int FinishNew(ZIAContext* ctx, ZIAContext** out) {
  ctx->descUsed = 0;
  ctx->dataUsed = 0;
  ctx->currentFrame = -1;
  // A block's header word holds its size without the header, so stepping by 1 + size from here
  // lands exactly on varSize, where the heap walks end.
  ZIAVarMem(ctx)[0] = ctx->varSize - 1;  // one free block covering the whole variable memory
  ZIAHeapResetHint(ctx);
  ZIAResetCodeArea(ctx);

  ctx->threadWord = 1;
  ctx->timeSlice = 0.05;
  ctx->threadWords[0] = -1;
  ZIA_SetRandomSeed(ctx, ZIA_RNG_KISS, 0);

  ZIAResetErrorState(ctx);
  ctx->errorLine = -1;
  ctx->optimizationLevel = 1;
  ZIAResetDisplayFormat(ctx);
  ctx->nextFd = ZIA_FIRST_FD_BLOCK;
  ctx->redirectTarget[0] = 1;
  ctx->redirectTarget[1] = 2;
  ctx->librarySuffixes = kLibrarySuffixes;
  ctx->helpSuffixes = kHelpSuffixes;
  ZIAResetInterpWords(ctx, false);

  *out = ctx;
  // ZIA_NewInSpans leaves both stack capacities at zero, so the stacks are fitted here, before
  // anything is interned. *out is already set by now, so the caller holds the context even when
  // interning fails.
  if (ZIAInSpans(ctx)) ZIASpanFitStacks(ctx);
  int code = ZIAInternPredefinedKeys(ctx);
  if (code) return code;
  SetZIACB(ctx);
  return ZIA_OK;
}

}  // namespace

const char* ZIA_GetVersionString() { return "ZIA 1.0"; }

int ZIA_New(void* block, int64_t sizeBytes, ZIAContext** out) {
  // Code is walked by these tables; an engine is never built on tables that disagree.
  if (ZIACheckInstrArray() != ZIA_OK) return ZIA_ERR_INIT;
  if (!block || sizeBytes < ZIA_MIN_BLOCK_BYTES || reinterpret_cast<uintptr_t>(block) % 8 != 0) return ZIA_ERR_INIT;

  // The space behind the context is split about 1/8 for each stack and 3/8 each for variables and
  // code. With rest = 1048576, D is 16384 words (131072 bytes), V is 49152 words (393216 bytes), R
  // is the remaining 393216 bytes and U is 196608 units.
  const int64_t rest = sizeBytes - ZIA_CONTEXT_BYTES;
  const int64_t D = (rest / 64) / 8 * 8;
  const int64_t V = (3 * rest / 8) / 64 * 8;
  const int64_t R = rest - 8 * V - 16 * D;
  const int64_t U = (R / 2) / 8 * 8;
  // Entries take 32 bytes, so the table uses about a sixteenth of the code area, or an eighth when
  // that area is small. R = 393216 gives 768 entries, 24576 bytes.
  const int64_t F = R > 51199 ? R / 512 : R / 256;

  // Only the context itself is zeroed, which leaves the callbacks null; the regions keep their old
  // bytes apart from what FinishNew writes.
  std::memset(block, 0, sizeof(ZIAContext));
  auto* ctx = static_cast<ZIAContext*>(block);

  ctx->dataByteOffset = ZIA_CONTEXT_BYTES;
  ctx->dataCapacity = D;
  ctx->varByteOffset = ctx->dataByteOffset + ZIAWordsToBytes(D);
  ctx->varSize = V;
  ctx->descByteOffset = ctx->varByteOffset + ZIAWordsToBytes(V);
  ctx->descCapacity = D;
  ctx->codeByteOffset = ctx->descByteOffset + ZIAWordsToBytes(D);
  ctx->codeSize = U;
  ctx->fnTableCapacity = F;
  assert(ctx->codeByteOffset + ZIAUnitsToBytes(U) <= sizeBytes);

  return FinishNew(ctx, out);
}

int ZIA_NewInSpans(void* block, int64_t spanBytes, int64_t budgetBytes, ZIAContext** out) {
  if (ZIACheckInstrArray() != ZIA_OK) return ZIA_ERR_INIT;
  // The upper limits are tested before any arithmetic, so the offsets of up to three spans below
  // cannot overflow.
  if (!block || spanBytes < ZIA_MIN_SPAN_BYTES || spanBytes % 8 != 0 || spanBytes > (int64_t(1) << 50) || budgetBytes > (int64_t(1) << 58) ||
      budgetBytes < ZIA_MIN_BLOCK_BYTES || reinterpret_cast<uintptr_t>(block) % 8 != 0)
    return ZIA_ERR_INIT;
  std::memset(block, 0, sizeof(ZIAContext));
  auto* ctx = static_cast<ZIAContext*>(block);
  ZIAStore56(ctx->spanWords, spanBytes / 8);
  ZIAStore56(ctx->budgetWords, budgetBytes / 8);
  ctx->dataByteOffset = ZIA_CONTEXT_BYTES;
  ctx->varByteOffset = ZIA_CONTEXT_BYTES + spanBytes;
  ctx->descByteOffset = ZIA_CONTEXT_BYTES + 2 * spanBytes;
  ctx->codeByteOffset = ZIA_CONTEXT_BYTES + 3 * spanBytes;
  // The variable memory starts at a sixty-fourth of the budget and grows at its end; the code area is its span.
  ctx->varSize = std::min(ZIABytesToWords(spanBytes), std::max<int64_t>(1024, budgetBytes / 64 / 8));
  ctx->codeSize = ZIABytesToUnits(spanBytes);
  // The table grows (doubling) between runs when it fills.
  ctx->fnTableCapacity = std::min<int64_t>(2048, ctx->codeSize / 256);
  return FinishNew(ctx, out);
}

// While another thread runs, the context's stack fields are that thread's; the saved stacks are the main
// thread's, so its stacks become current again.
void ZIASwitchToMainStacks(ZIAContext* ctx) {
  // Thread 0 is the main thread, whose values are already in the context. Otherwise the running
  // thread's fields are overwritten without being saved, and descUsed, dataUsed and currentFrame
  // still hold that thread's values until the caller sets them.
  if (ctx->currentThread == 0) return;
  const int64_t* m = ctx->mainThread.w;
  ctx->descByteOffset = m[0];
  ctx->descCapacity = m[1];
  ctx->dataByteOffset = m[4];
  ctx->dataCapacity = m[5];
  // The four 32-bit state words are packed two to a saved word, low half first.
  ctx->random = ZIARandomState{m[7], {uint32_t(m[8]), uint32_t(uint64_t(m[8]) >> 32), uint32_t(m[9]),
                                      uint32_t(uint64_t(m[9]) >> 32)}};
  ctx->currentThread = 0;
}

void ZIA_ClearStack(ZIAContext* ctx) {
  // Thread records are heap blocks freed below: the main thread runs alone from here on.
  ZIADropThreads(ctx);
  ctx->descUsed = 0;
  ctx->dataUsed = 0;
  ctx->currentFrame = -1;
  ctx->activeMessage = -1;
  ctx->pendingMessage = -1;
  ZIAResetInterpWords(ctx, true);

  // Keep the blocks of global and persistent variables (function-table entries of kind 1), free the rest.
  int64_t* mem = ZIAVarMem(ctx);
  // Mark and sweep: marks left on kept blocks by an earlier call are removed first, otherwise a
  // block no longer referenced would stay forever.
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos]))
    mem[pos] = int64_t(uint64_t(mem[pos]) & ~ZIA_HEAP_KEEP);
  const int64_t* table = reinterpret_cast<const int64_t*>(ZIACodeArea(ctx));
  for (int64_t e = 0; e < ctx->fnTableUsed; ++e) {
    const int64_t* entry = table + 4 * e;
    int64_t index = entry[2];
    // The entry holds the index of the block's first payload word, with the header one word before
    // it. The range test skips 0 and keeps index - 1 inside the variable memory.
    if (entry[0] == 1 && index > 0 && index <= ctx->varSize)
      mem[index - 1] = int64_t(uint64_t(mem[index - 1]) | ZIA_HEAP_KEEP);
  }
  // Has to run between the clearing of the marks and the sweep, since a mark set later would come
  // too late.
  ZIAKeepNotificationBuffers(ctx);
  // Writing back the bare size removes the flags and so frees the block. Sizes do not change, so
  // the walk stays in step.
  for (int64_t pos = 0; pos < ctx->varSize; pos += 1 + ZIAHeapBlockSize(mem[pos]))
    if (!(uint64_t(mem[pos]) & ZIA_HEAP_KEEP)) mem[pos] = ZIAHeapBlockSize(mem[pos]);
  ZIAHeapResetHint(ctx);
}

// Without full, the random state, display format, multibyte callbacks and optimization settings
// survive. The abort function, display hook and chrono function are not reset here in either case.
void ZIA_ClearAll(ZIAContext* ctx, bool full) {
  // Other threads and queued function notifications live in the variable memory emptied here; the main
  // thread runs alone from here on.
  ZIADropThreads(ctx);
  ZIADropFunctionNotifications(ctx);
  ctx->descUsed = 0;
  ctx->dataUsed = 0;
  ZIAVarMem(ctx)[0] = ctx->varSize - 1;
  ZIAHeapResetHint(ctx);

  ZIAResetCodeArea(ctx);
  ctx->pc = ZIAProgramCounter{};
  ctx->executing = 0;
  ctx->currentFrame = -1;
  ZIAResetErrorState(ctx);
  ctx->errorLine = 0;
  ZIAResetInterpWords(ctx, true);

  ZIAInternPredefinedKeys(ctx);  // cannot fail: the pool is empty and the code area holds only the table

  if (full) {
    ZIA_SetRandomSeed(ctx, ZIA_RNG_KISS, 0);
    ctx->mbDetectBOM = nullptr;
    ctx->mbDecode = nullptr;
    ctx->mbEncode = nullptr;
    ZIAResetDisplayFormat(ctx);
    ctx->debuggingInfo = 0;
    ctx->secondOptimization = 0;
    ctx->ignorePrivate = 0;
    ctx->optimizationLevel = 1;
    ctx->interp.abortInterrupt = 0;
  }
}

void ZIA_CreateBaseWorkspace(ZIAContext* ctx) {
  ZIA_ClearStack(ctx);
  int64_t* frame = ZIADescStack(ctx);
  // The frame is written straight to the stack without a request for room, so the capacity must
  // already suffice.
  assert(ctx->descCapacity >= ZIA_BASE_WORKSPACE_WORDS);
  std::memset(frame, 0, size_t(ZIAWordsToBytes(ZIA_BASE_WORKSPACE_WORDS)));
  frame[ZIA_FR_RETURN_KIND] = ZIA_FRAME_BASE_WORKSPACE;
  frame[ZIA_FR_BACK_LINK] = frame[ZIA_FR_LIBRARY] = frame[ZIA_FR_LINE] = frame[ZIA_FR_FUNCTION] = -1;
  frame[ZIA_FR_NVARS] = 1;  // ans
  // Slots are reserved for later variables although only one is in use; -1 marks a slot without a
  // value. The names follow the slots, and the memset leaves the unused name space zero.
  frame[ZIA_FR_NAMED_SLOTS] = ZIA_BASE_WORKSPACE_VARS;
  int64_t* slots = ZIAFrameSlots(frame);
  for (int64_t i = 0; i < ZIA_BASE_WORKSPACE_VARS; ++i) slots[i] = -1;
  std::memcpy(slots + ZIA_BASE_WORKSPACE_VARS, "ans", 4);  // the first slot name
  assert(ZIAFrameFixedWords(frame) == ZIA_BASE_WORKSPACE_WORDS);
  ctx->descUsed = ZIA_BASE_WORKSPACE_WORDS;
  ctx->currentFrame = 0;
}

void ZIA_SetAbortFunction(ZIAContext* ctx, ZIAAbortFn fn, void* userData) {
  ctx->abortFn = fn;
  ctx->abortUserData = userData;
}

void ZIA_SetDisplayHook(ZIAContext* ctx, ZIADisplayHookFn fn, void* userData) {
  ctx->displayHook = fn;
  ctx->displayHookUserData = userData;
}

// Only the pointers are stored, so stampStorage and userData must stay valid as long as the
// context may use them.
void ZIA_InstallChronoFunction(ZIAContext* ctx, ZIAChronoFn fn, void* stampStorage, int64_t profilerStampOffset,
                               void* userData) {
  ctx->chrono = fn;
  ctx->stampStorage = stampStorage;
  ctx->profilerStampOffset = profilerStampOffset;
  ctx->chronoUserData = userData;
}

void ZIA_SetGetZIAPtrCB(ZIAContext* ctx, ZIAGetContextFn fn, void* userData) {
  ctx->getContext = fn;
  ctx->getContextUserData = userData;
}

void ZIA_DebuggingInfo(ZIAContext* ctx, bool flag) { ctx->debuggingInfo = flag; }

void ZIA_SetOptimizationLevel(ZIAContext* ctx, int64_t level, bool secondOption) {
  ctx->optimizationLevel = level;
  ctx->secondOptimization = secondOption;
}

void ZIA_SetIgnorePrivate(ZIAContext* ctx, bool flag) { ctx->ignorePrivate = flag; }

void ZIA_SetDispFormat(ZIAContext* ctx, char letter, int64_t digits, char imagLetter, bool loose, int64_t extra,
                       uint8_t extraFlag) {
  ctx->dispLetter = uint8_t(letter);
  ctx->dispDigits = digits;
  ctx->dispImag = uint8_t(imagLetter);
  ctx->dispLoose = loose;
  ctx->dispExtra = extra;
  // Stored inverted, 0 for true and -1 for false; ZIA_GetDispFormat compares with 0 to turn it
  // back.
  ctx->dispExtraFlag = extraFlag ? 0 : -1;
}

void ZIA_GetDispFormat(ZIAContext* ctx, char* letter, int64_t* digits, char* imagLetter, bool* loose, int64_t* extra,
                       bool* extraFlag) {
  if (letter) *letter = char(ctx->dispLetter);
  if (digits) *digits = ctx->dispDigits;
  if (imagLetter) *imagLetter = char(ctx->dispImag);
  if (loose) *loose = ctx->dispLoose != 0;
  if (extra) *extra = ctx->dispExtra;
  if (extraFlag) *extraFlag = ctx->dispExtraFlag == 0;
}

// Each list is a run of NUL-terminated suffixes closed by an empty one; an unknown letter gives
// null.
const char* ZIA_GetSuffixList(ZIAContext* ctx, char letter) {
  if (letter == 'l') return ctx->librarySuffixes;
  if (letter == 'h') return ctx->helpSuffixes;
  return nullptr;
}

// A negative size asks for the largest free block, -2 for half of it, and the bytes chosen are
// written back even if the allocation then fails. With 1000 words free, -1 becomes 8000 and -2
// becomes 4000. Other sizes are rounded up to words, 20 bytes taking 3, while *sizeBytes stays 20.
int ZIA_AllocVariableMem(ZIAContext* ctx, int64_t* sizeBytes, int64_t* outIndex) {
  if (*sizeBytes < 0) {
    int64_t largest = ZIAWordsToBytes(ZIAVarLargestFreeBlock(ctx, nullptr));
    *sizeBytes = *sizeBytes == -2 ? largest / 2 : largest;
  }
  return ZIAAllocVarData(ctx, ZIABytesToWordsUp(*sizeBytes), false, outIndex);
}

// The index is not checked and designates the first payload word, so the block's header lies just
// below the returned address.
void* ZIA_VariableMemPtr(ZIAContext* ctx, int64_t index) { return ZIAVarMem(ctx) + index; }

void ZIA_FreeVariableMem(ZIAContext* ctx, int64_t index) { ZIAFreeVarData(ctx, index); }
