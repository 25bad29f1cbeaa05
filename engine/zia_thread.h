// Cooperative engine threads and notifications posted by native code.
#pragma once
#include "engine/zia_context.h"

// Words of a thread record (ZIAThread).
enum ZIAThreadWord : int {
  ZIA_THREAD_DESC_BASE = 0,   // byte offset from the context
  ZIA_THREAD_DESC_CAPACITY = 1,
  ZIA_THREAD_DESC_USED = 2,
  ZIA_THREAD_FRAME = 3,
  ZIA_THREAD_DATA_BASE = 4,   // byte offset from the context
  ZIA_THREAD_DATA_CAPACITY = 5,
  ZIA_THREAD_DATA_USED = 6,
  ZIA_THREAD_RANDOM = 7,      // 3 words
  ZIA_THREAD_PC_KIND = 10,    // area kind (32 bits) and simple flag (byte)
  ZIA_THREAD_PC_OFFSET = 11,
  ZIA_THREAD_ERROR_CODE = 12,
  ZIA_THREAD_ERROR_FUNCTION = 13,
  ZIA_THREAD_ERROR_LINE = 14,
  ZIA_THREAD_SYMBOL = 15,     // symbol flag byte, then 32 bytes of the symbol (5 words)
  ZIA_THREAD_NEXT = 24,
  ZIA_THREAD_ID = 25,
  ZIA_THREAD_SLICE_TIME = 26, // double
  ZIA_THREAD_RUN_TIME = 27,   // double
  ZIA_THREAD_CREDIT = 28,
  ZIA_THREAD_PRIORITY = 29,
  ZIA_THREAD_SLEEP_STAMP = 30,  // byte offset from the context
  ZIA_THREAD_SLEEP = 31,        // double seconds; negative: not sleeping
};

// Address of the current thread's record, or null for the main thread.
int64_t* ZIACurrentThread(ZIAContext* ctx);
// Target: a record index, 0 for the main thread, -1 to schedule by credit.
void ZIASwitchThread(ZIAContext* ctx, int64_t target);
void ZIARemoveThread(ZIAContext* ctx, int64_t index);

// Native notification: called as fn(context, argument).
using ZIANotificationFn = int (*)(ZIAContext* ctx, int64_t argument);
// Runs at most one queued notification; `ip` (may be null) is the interpreter's instruction pointer, which
// the notification may redirect.
int ProcessNotifications(ZIAContext* ctx, const int16_t** ip);
// Appends {function, argument} to the queue: 1 when queued, 0 when the queue is full.
int ZIAPostNotification(ZIAContext* ctx, ZIANotificationFn fn, int64_t argument);
