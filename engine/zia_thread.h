// Cooperative engine threads and notifications posted by native code.
// Thread records (ZIAThread, 32 words) are variable-memory blocks linked from threadList; their stacks are
// blocks of their own addressed by byte offsets from the context, so a state with threads restores only into
// an engine of the same layout. After each instruction the interpreter's common tail switches to the thread
// with the most credit when the 0.05 s slice runs out or a switch was asked for. Nothing creates threads
// but a restored state. Notifications: native code posts through a ZIANotificationRef; the queue holds 16 and
// one runs before each instruction; a language function's buffer is copied into variable memory when posted.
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
  ZIA_THREAD_WORDS = 32,
};
static_assert(sizeof(ZIAThread) == 8 * ZIA_THREAD_WORDS);

// Address of the current thread's record, or null for the main thread.
int64_t* ZIACurrentThread(ZIAContext* ctx);
// Target: a record index, 0 for the main thread, -1 to schedule by credit.
void ZIASwitchThread(ZIAContext* ctx, int64_t target);
// Switches to the main thread when the record is current, unlinks it and frees it with what it owns: its
// stack blocks and the values its frames hold (shared values lose one holder). 0 and records that are not in
// the list are left alone.
void ZIARemoveThread(ZIAContext* ctx, int64_t index);
// Switches to the main thread and removes every other thread as ZIARemoveThread does.
void ZIADropThreads(ZIAContext* ctx);
// True when the current frame holds a saved program counter (execution suspended for debugging).
bool ZIA_IsSuspended(ZIAContext* ctx);

// --- Notifications ------------------------------------------------------------------------------------------
// Native code asks the engine to make a call at its next instruction. The queue holds 16 entries
// {function, argument}, first in first out; a language-function entry has a null function and, as argument,
// the variable-memory index of its buffer's copy.

// Native notification: called as fn(context, argument).
using ZIANotificationFn = int (*)(ZIAContext* ctx, int64_t argument);

// Handed to native code and passed back by value; stays valid for the life of the engine. Without a
// get-context callback `data` is the context itself, so a reference kept while the block moves needs one.
struct ZIANotificationRef {
  ZIAGetContextFn getContext;  // null when none is installed
  int (*post)(ZIANotificationFn fn, int64_t argument, ZIANotificationRef ref);
  int (*postFunction)(const int64_t* buffer, ZIANotificationRef ref);
  void* data;                  // the callback's user data, or the context
};
static_assert(sizeof(ZIANotificationRef) == 32);

// Appends {fn, argument}: 1 when queued, 0 when the queue is full.
int ZIAPostNotification(ZIANotificationFn fn, int64_t argument, ZIANotificationRef ref);
// Queues a call of the function value in a buffer built by ZIA_GetNotificationFun. The buffer is copied into
// the variable memory now, so the caller may reuse it at once. 1 when queued, 0 when the queue is full or
// the variable memory has no room for the copy.
int ZIAPostZIAFunNotification(const int64_t* buffer, ZIANotificationRef ref);

void ZIA_GetNotificationRef(ZIAContext* ctx, ZIANotificationRef* out);
// Bytes of the buffer ZIA_GetNotificationFun writes for the function value at `depth` and the n topmost
// values (its arguments). 125 when the stack holds fewer values than that.
int ZIA_GetNotificationSize(ZIAContext* ctx, int64_t depth, int64_t n, int64_t* outBytes);
// Fills the reference and writes the buffer: word 0 the argument count n, then the function value and the n
// arguments (first argument first) in serialized form. The values stay on the stack.
int ZIA_GetNotificationFun(ZIAContext* ctx, int64_t depth, int64_t n, ZIANotificationRef* outRef,
                           int64_t* buffer);

// Runs at most one queued notification and gives its code. With `ip` (the interpreter's instruction pointer)
// the program counter points at it during the call, and it is read back afterwards: a language function
// gets a frame that returns to that instruction. A language function is called through feval by name.
int ProcessNotifications(ZIAContext* ctx, const int16_t** ip);
// Forgets queued language-function notifications (their buffers' variable memory is being emptied);
// native ones keep their order.
void ZIADropFunctionNotifications(ZIAContext* ctx);
// Marks the buffers of queued language-function notifications to be kept by ZIA_ClearStack.
void ZIAKeepNotificationBuffers(ZIAContext* ctx);
