#include "engine/zia_thread.h"

#include <algorithm>
#include <cstring>

#include "engine/zia_frames_left.h"
#include "engine/zia_frame.h"
#include "engine/zia_heap.h"
#include "engine/zia_services.h"
#include "engine/zia_stored.h"
#include "engine/zia_value.h"

namespace {

int64_t* ZIAThreadRecord(ZIAContext* ctx, int64_t index) {
  return index == 0 ? ctx->mainThread.w : ZIAVarMem(ctx) + index;
}

void ZIASaveThread(ZIAContext* ctx, int64_t* r) {
  r[ZIA_THREAD_DESC_BASE] = ctx->descByteOffset;
  r[ZIA_THREAD_DESC_CAPACITY] = ctx->descCapacity;
  r[ZIA_THREAD_DESC_USED] = ctx->descUsed;
  r[ZIA_THREAD_FRAME] = ctx->currentFrame;
  r[ZIA_THREAD_DATA_BASE] = ctx->dataByteOffset;
  r[ZIA_THREAD_DATA_CAPACITY] = ctx->dataCapacity;
  r[ZIA_THREAD_DATA_USED] = ctx->dataUsed;
  std::memcpy(r + ZIA_THREAD_RANDOM, &ctx->random, sizeof ctx->random);
  r[ZIA_THREAD_PC_KIND] = int64_t(uint32_t(ctx->pc.areaKind)) | (int64_t(ctx->pc.simple) << 32);
  r[ZIA_THREAD_PC_OFFSET] = ctx->pc.offset;
  r[ZIA_THREAD_ERROR_CODE] = ctx->errorCode;
  r[ZIA_THREAD_ERROR_FUNCTION] = ctx->errorFunction;
  r[ZIA_THREAD_ERROR_LINE] = ctx->errorLine;
  auto* symbol = reinterpret_cast<char*>(r + ZIA_THREAD_SYMBOL);
  symbol[0] = char(ctx->symbolFlag);
  std::memcpy(symbol + 1, ctx->errorSymbol, 32);
}

void ZIALoadThread(ZIAContext* ctx, const int64_t* r) {
  ctx->descByteOffset = r[ZIA_THREAD_DESC_BASE];
  ctx->descCapacity = r[ZIA_THREAD_DESC_CAPACITY];
  ctx->descUsed = r[ZIA_THREAD_DESC_USED];
  ctx->currentFrame = r[ZIA_THREAD_FRAME];
  ++ZIAFramesLeft;
  ctx->dataByteOffset = r[ZIA_THREAD_DATA_BASE];
  ctx->dataCapacity = r[ZIA_THREAD_DATA_CAPACITY];
  ctx->dataUsed = r[ZIA_THREAD_DATA_USED];
  std::memcpy(&ctx->random, r + ZIA_THREAD_RANDOM, sizeof ctx->random);
  ctx->pc.areaKind = int32_t(uint32_t(uint64_t(r[ZIA_THREAD_PC_KIND])));
  ctx->pc.simple = uint8_t(uint64_t(r[ZIA_THREAD_PC_KIND]) >> 32);
  ctx->pc.offset = r[ZIA_THREAD_PC_OFFSET];
  ctx->errorCode = int32_t(r[ZIA_THREAD_ERROR_CODE]);
  ctx->errorFunction = r[ZIA_THREAD_ERROR_FUNCTION];
  ctx->errorLine = r[ZIA_THREAD_ERROR_LINE];
  const auto* symbol = reinterpret_cast<const char*>(r + ZIA_THREAD_SYMBOL);
  ctx->symbolFlag = uint8_t(symbol[0]);
  std::memcpy(ctx->errorSymbol, symbol + 1, 32);
  ctx->errorSymbol[32] = 0;
}

// A sleeping thread may run once its sleep time has passed (or when no clock can tell).
bool ZIAThreadAwake(ZIAContext* ctx, const int64_t* r) {
  const double sleep = ZIABitsDouble(r[ZIA_THREAD_SLEEP]);
  if (sleep < 0 || !ctx->chrono) return true;
  void* stamp = ZIABytes(ctx) + r[ZIA_THREAD_SLEEP_STAMP];
  return ctx->chrono(stamp, 0, 0, ctx->chronoUserData) >= sleep;
}

// `index` when it names a variable-memory block in use of at least `words` words; 0 otherwise.
int64_t ZIALiveBlock(ZIAContext* ctx, int64_t index, int64_t words) {
  if (index <= 0 || index > ctx->varSize) return 0;
  const int64_t header = ZIAVarMem(ctx)[index - 1];
  return ZIAHeapBlockInUse(header) && ZIAHeapBlockSize(header) >= words ? index : 0;
}

// The block of a thread's stack at byte offset `base` of the context, or 0.
int64_t ZIAThreadStackBlock(ZIAContext* ctx, int64_t base, int64_t words) {
  const int64_t from = base - ctx->varByteOffset;
  return from > 0 && from % 8 == 0 ? ZIALiveBlock(ctx, ZIABytesToWords(from), words) : 0;
}

// Frees what a thread record that is no longer listed owns: every value its frames' slots hold (through
// ZIAReleaseValueBlock: a value shared with another variable loses one holder and stays), its two stack
// blocks and the record. The thread must not be current. The sleep stamp may lie inside another block and
// stays.
void ZIAFreeThread(ZIAContext* ctx, int64_t index) {
  if (!ZIALiveBlock(ctx, index, ZIA_THREAD_WORDS)) return;
  const int64_t* r = ZIAVarMem(ctx) + index;
  const int64_t descBlock = ZIAThreadStackBlock(ctx, r[ZIA_THREAD_DESC_BASE], r[ZIA_THREAD_DESC_CAPACITY]);
  const int64_t dataBlock = ZIAThreadStackBlock(ctx, r[ZIA_THREAD_DATA_BASE], r[ZIA_THREAD_DATA_CAPACITY]);
  if (descBlock > 0) {
    // Frames from the innermost down; each lies inside the used stack, strictly below the one after it.
    int64_t* desc = ZIAVarMem(ctx) + descBlock;
    const int64_t used = std::min(r[ZIA_THREAD_DESC_USED], r[ZIA_THREAD_DESC_CAPACITY]);
    int64_t top = used;
    for (int64_t f = r[ZIA_THREAD_FRAME]; f >= 0 && f + ZIA_FRAME_FIXED_WORDS <= top;) {
      int64_t* frame = desc + f;
      if (ZIAFrameFixedWords(frame) > top - f) break;
      ZIAFreeFrameVars(ctx, frame);
      top = f;
      f = ZIAPreviousFrame(frame, f);
    }
  }
  ZIAFreeVarData(ctx, descBlock);
  if (dataBlock != descBlock) ZIAFreeVarData(ctx, dataBlock);
  ZIAFreeVarData(ctx, index);
}

}  // namespace

int64_t* ZIACurrentThread(ZIAContext* ctx) {
  return ctx->currentThread == 0 ? nullptr : ZIAVarMem(ctx) + ctx->currentThread;
}

void ZIASwitchThread(ZIAContext* ctx, int64_t target) {
  ZIACloseStoreGap();
  if (target == ctx->currentThread) return;
  int64_t choice = target;
  if (target < 0) {
    if (ctx->threadList == 0) return;
    choice = 0;
    int64_t best = ctx->mainThread.w[ZIA_THREAD_CREDIT];
    // Guard against a damaged list: a list cannot hold more records than the variable memory has words.
    int64_t guard = ctx->varSize;
    for (int64_t t = ctx->threadList; t > 0 && t <= ctx->varSize - ZIA_THREAD_WORDS && guard-- > 0;) {
      int64_t* r = ZIAVarMem(ctx) + t;
      if (int32_t(uint32_t(uint64_t(r[ZIA_THREAD_PC_KIND]))) != ZIA_AREA_NONE) {
        if (r[ZIA_THREAD_CREDIT] > best && ZIAThreadAwake(ctx, r)) {
          choice = t;
          best = r[ZIA_THREAD_CREDIT];
        }
        // Saturating: a thread passed over for long keeps the most credit rather than wrapping.
        if (__builtin_add_overflow(r[ZIA_THREAD_CREDIT], r[ZIA_THREAD_PRIORITY], &r[ZIA_THREAD_CREDIT]))
          r[ZIA_THREAD_CREDIT] = r[ZIA_THREAD_PRIORITY] > 0 ? INT64_MAX : INT64_MIN;
      }
      t = r[ZIA_THREAD_NEXT];
    }
    ZIAThreadRecord(ctx, choice)[ZIA_THREAD_SLEEP] = ZIADoubleBits(-1.0);
  }
  if (choice == ctx->currentThread) return;
  ZIASaveThread(ctx, ZIAThreadRecord(ctx, ctx->currentThread));
  int64_t* next = ZIAThreadRecord(ctx, choice);
  ZIALoadThread(ctx, next);
  ctx->currentThread = choice;
  if (choice == 0) ctx->mainSliceTime = 0;
  else next[ZIA_THREAD_SLICE_TIME] = ZIADoubleBits(0.0);
  next[ZIA_THREAD_CREDIT] = 0;
}

void ZIARemoveThread(ZIAContext* ctx, int64_t index) {
  if (index <= 0) return;
  if (index == ctx->currentThread) ZIASwitchThread(ctx, 0);
  int64_t* link = &ctx->threadList;
  int64_t guard = ctx->varSize;
  while (*link > 0 && *link <= ctx->varSize - ZIA_THREAD_WORDS && guard-- > 0) {
    if (*link == index) {
      *link = ZIAVarMem(ctx)[index + ZIA_THREAD_NEXT];
      ZIAFreeThread(ctx, index);
      return;
    }
    link = &ZIAVarMem(ctx)[*link + ZIA_THREAD_NEXT];
  }
}

void ZIADropThreads(ZIAContext* ctx) {
  ZIASwitchThread(ctx, 0);
  int64_t guard = ctx->varSize;
  while (ctx->threadList > 0 && ctx->threadList <= ctx->varSize - ZIA_THREAD_WORDS && guard-- > 0) {
    const int64_t index = ctx->threadList;
    ctx->threadList = ZIAVarMem(ctx)[index + ZIA_THREAD_NEXT];
    ZIAFreeThread(ctx, index);
  }
  ctx->threadList = 0;
}

bool ZIA_IsSuspended(ZIAContext* ctx) {
  return ctx->currentFrame >= 0 && ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_SUSPEND_KIND] != 0;
}

// --- Notifications ------------------------------------------------------------------------------------------

namespace {

ZIAContext* ZIANotifiedContext(const ZIANotificationRef& ref) {
  return ref.getContext ? ref.getContext(ref.data) : static_cast<ZIAContext*>(ref.data);
}

int ZIAQueueNotification(ZIAContext* ctx, ZIANotificationFn fn, int64_t argument) {
  if (ctx->notifyCount >= ZIA_NOTIFY_QUEUE_LEN) return 0;
  int64_t* q = ctx->notifyQueue + 2 * ctx->notifyCount;
  q[0] = int64_t(reinterpret_cast<uintptr_t>(fn));
  q[1] = argument;
  ++ctx->notifyCount;
  return 1;
}

// Words of a function-notification buffer: the count word and n + 1 serialized values.
int64_t ZIANotificationBufferWords(const int64_t* buffer) {
  const int64_t n = buffer[0];
  int64_t words = 1;
  for (int64_t i = 0; i <= n; ++i) {
    const int64_t payload = ZIAObjPayloadWords(buffer + words);
    if (payload < 0) return -1;
    words += ZIA_ELEMENT_HEADER_WORDS + payload;
  }
  return words;
}

// Values above the current frame.
int64_t ZIAValuesAboveFrame(ZIAContext* ctx) {
  int64_t base = 0;
  if (ctx->currentFrame >= 0) base = ctx->currentFrame + ZIAFrameFixedWords(ZIAFrameAt(ctx, ctx->currentFrame));
  return (ctx->descUsed - base) / ZIA_DESC_WORDS;
}

// Pushes the function value and its arguments from the buffer copy at `index` and calls feval with them and
// no output; the copy is freed. On failure the stack is cut back to where it was; when the values found no
// room, the copy is kept (*kept) and the caller puts the notification back for the retry after the block
// grows.
int ZIARunFunctionNotification(ZIAContext* ctx, int64_t index, bool* kept) {
  const int64_t descMark = ZIA_GetContext(ctx, nullptr), dataMark = ctx->dataUsed;
  const int64_t* buffer = ZIAVarMem(ctx) + index;
  const int64_t n = buffer[0];
  int code = ZIA_OK;
  const int64_t* value = buffer + 1;
  for (int64_t i = 0; i <= n && !code; ++i) {
    code = ZIA_PushObject(ctx, value);
    value += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(value);
  }
  *kept = ZIAIsMemoryError(code);
  if (code) {
    ctx->descUsed = descMark;
    ctx->dataUsed = dataMark;
    if (!*kept) ZIAFreeVarData(ctx, index);
    return code;
  }
  ZIAFreeVarData(ctx, index);  // the values are on the stack now
  // feval takes the function value and its arguments; names resolve from the running frame's library.
  const int64_t library = ctx->currentFrame >= 0 ? ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_LIBRARY] : 0;
  code = ZIAServicesBound.callByName(ctx, "feval", library, n + 1, 0);
  if (code) {
    if (descMark > 0) ZIA_CleanStack(ctx, descMark);
    if (ctx->descUsed > descMark) {
      ctx->descUsed = descMark;
      ctx->dataUsed = dataMark;
    }
  }
  return code;
}

}  // namespace

int ZIAPostNotification(ZIANotificationFn fn, int64_t argument, ZIANotificationRef ref) {
  ZIAContext* ctx = ZIANotifiedContext(ref);
  return ctx && fn ? ZIAQueueNotification(ctx, fn, argument) : 0;
}

int ZIAPostZIAFunNotification(const int64_t* buffer, ZIANotificationRef ref) {
  ZIAContext* ctx = ZIANotifiedContext(ref);
  if (!ctx || !buffer || buffer[0] < 0 || ctx->notifyCount >= ZIA_NOTIFY_QUEUE_LEN) return 0;
  const int64_t nWords = ZIANotificationBufferWords(buffer);
  int64_t index = 0;
  if (nWords <= 0 || ZIAAllocVarData(ctx, nWords, false, &index)) return 0;
  std::memcpy(ZIAVarMem(ctx) + index, buffer, size_t(ZIAWordsToBytes(nWords)));
  return ZIAQueueNotification(ctx, nullptr, index);
}

void ZIA_GetNotificationRef(ZIAContext* ctx, ZIANotificationRef* out) {
  out->getContext = ctx->getContext;
  out->post = &ZIAPostNotification;
  out->postFunction = &ZIAPostZIAFunNotification;
  out->data = ctx->getContext ? ctx->getContextUserData : static_cast<void*>(ctx);
}

int ZIA_GetNotificationSize(ZIAContext* ctx, int64_t depth, int64_t n, int64_t* outBytes) {
  const int64_t count = ZIAValuesAboveFrame(ctx);
  if (depth < 0 || n < 0 || depth >= count || n > count) return ZIA_ERR_TOO_FEW_INPUTS;
  int64_t words = 1, objectWords = 0;
  int code = ZIA_GetStackObjectSize(ctx, depth, &objectWords);
  words += objectWords;
  for (int64_t d = 0; d < n && !code; ++d) {
    code = ZIA_GetStackObjectSize(ctx, d, &objectWords);
    words += objectWords;
  }
  if (code) return code;
  *outBytes = ZIAWordsToBytes(words);
  return ZIA_OK;
}

int ZIA_GetNotificationFun(ZIAContext* ctx, int64_t depth, int64_t n, ZIANotificationRef* outRef,
                           int64_t* buffer) {
  int64_t nBytes = 0;
  int code = ZIA_GetNotificationSize(ctx, depth, n, &nBytes);
  if (code) return code;
  ZIA_GetNotificationRef(ctx, outRef);
  buffer[0] = n;
  int64_t* value = buffer + 1;
  for (int64_t i = -1; i < n && !code; ++i) {
    code = ZIA_CopyStackObject(ctx, i < 0 ? depth : n - 1 - i, value);  // the function, then first to last
    value += ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(value);
  }
  return code;
}

int ProcessNotifications(ZIAContext* ctx, const int16_t** ip) {
  if (ctx->notifyCount <= 0) return ZIA_OK;
  const int64_t fnWord = ctx->notifyQueue[0], argument = ctx->notifyQueue[1];
  --ctx->notifyCount;
  std::memmove(ctx->notifyQueue, ctx->notifyQueue + 2, size_t(ZIAWordsToBytes(2 * ctx->notifyCount)));
  if (ip) ZIAChangeProgramCounterOffset(ctx, *ip);
  int code = ZIA_OK;
  bool kept = false;
  if (fnWord) {
    code = reinterpret_cast<ZIANotificationFn>(static_cast<uintptr_t>(fnWord))(ctx, argument);
  } else if ((code = ZIARunFunctionNotification(ctx, argument, &kept)) && kept) {
    // Nothing was pushed: first in the queue again, for when the block has grown.
    std::memmove(ctx->notifyQueue + 2, ctx->notifyQueue, size_t(ZIAWordsToBytes(2 * ctx->notifyCount)));
    ctx->notifyQueue[0] = 0;
    ctx->notifyQueue[1] = argument;
    ++ctx->notifyCount;
  }
  if (ip) *ip = reinterpret_cast<const int16_t*>(ZIAGetProgramCounter(ctx));
  return code;
}

void ZIADropFunctionNotifications(ZIAContext* ctx) {
  int64_t kept = 0;
  for (int64_t i = 0; i < ctx->notifyCount; ++i) {
    if (ctx->notifyQueue[2 * i] == 0) continue;
    ctx->notifyQueue[2 * kept] = ctx->notifyQueue[2 * i];
    ctx->notifyQueue[2 * kept + 1] = ctx->notifyQueue[2 * i + 1];
    ++kept;
  }
  ctx->notifyCount = kept;
}

void ZIAKeepNotificationBuffers(ZIAContext* ctx) {
  int64_t* mem = ZIAVarMem(ctx);
  for (int64_t i = 0; i < ctx->notifyCount; ++i) {
    const int64_t index = ctx->notifyQueue[2 * i + 1];
    if (ctx->notifyQueue[2 * i] == 0 && index > 0 && index <= ctx->varSize)
      mem[index - 1] = int64_t(uint64_t(mem[index - 1]) | ZIA_HEAP_KEEP);
  }
}
