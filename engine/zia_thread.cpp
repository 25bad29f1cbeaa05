#include "engine/zia_thread.h"
#include "engine/zia_heap.h"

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

}  // namespace

int64_t* ZIACurrentThread(ZIAContext* ctx) {
  return ctx->currentThread == 0 ? nullptr : ZIAVarMem(ctx) + ctx->currentThread;
}

void ZIASwitchThread(ZIAContext* ctx, int64_t target) {
  if (target == ctx->currentThread) return;
  int64_t choice = target;
  if (target < 0) {
    if (ctx->threadList == 0) return;
    choice = 0;
    int64_t best = ctx->mainThread.w[ZIA_THREAD_CREDIT];
    // Guard against a damaged list: a list cannot hold more records than the variable memory has words.
    int64_t guard = ctx->varSize;
    for (int64_t t = ctx->threadList; t > 0 && t <= ctx->varSize && guard-- > 0;) {
      int64_t* r = ZIAVarMem(ctx) + t;
      if (int32_t(uint32_t(uint64_t(r[ZIA_THREAD_PC_KIND]))) != ZIA_AREA_NONE) {
        if (r[ZIA_THREAD_CREDIT] > best && ZIAThreadAwake(ctx, r)) {
          choice = t;
          best = r[ZIA_THREAD_CREDIT];
        }
        r[ZIA_THREAD_CREDIT] += r[ZIA_THREAD_PRIORITY];
      }
      t = r[ZIA_THREAD_NEXT];
    }
    if (choice != 0) ZIAVarMem(ctx)[choice + ZIA_THREAD_SLEEP] = ZIADoubleBits(-1.0);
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
  while (*link > 0 && *link <= ctx->varSize && guard-- > 0) {
    if (*link == index) {
      *link = ZIAVarMem(ctx)[index + ZIA_THREAD_NEXT];
      ZIAFreeVarData(ctx, index);
      return;
    }
    link = &ZIAVarMem(ctx)[*link + ZIA_THREAD_NEXT];
  }
}

int ZIAPostNotification(ZIAContext* ctx, ZIANotificationFn fn, int64_t argument) {
  if (ctx->notifyCount >= ZIA_NOTIFY_QUEUE_LEN) return 0;
  int64_t* q = ctx->notifyQueue + 2 * ctx->notifyCount;
  q[0] = int64_t(reinterpret_cast<uintptr_t>(fn));
  q[1] = argument;
  ++ctx->notifyCount;
  return 1;
}

int ProcessNotifications(ZIAContext* ctx, const int16_t** ip) {
  if (ctx->notifyCount <= 0) return ZIA_OK;
  const int64_t fnWord = ctx->notifyQueue[0], argument = ctx->notifyQueue[1];
  --ctx->notifyCount;
  std::memmove(ctx->notifyQueue, ctx->notifyQueue + 2, size_t(ctx->notifyCount) * 16);
  if (fnWord == 0) {
    // A language-function notification needs feval, which the engine does not have yet.
    return ZIA_ERR_UNDEF_FUN;
  }
  auto fn = reinterpret_cast<ZIANotificationFn>(static_cast<uintptr_t>(fnWord));
  // The interpreter stored its instruction pointer in the program counter before calling; a notification
  // may move it, so the caller reloads from the program counter.
  (void)ip;
  return fn(ctx, argument);
}
