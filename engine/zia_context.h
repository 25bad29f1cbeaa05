// The engine context: the record at the start of the engine's memory block, its regions and settings.
//
// One engine lives in one host-allocated, 8-byte aligned block:
//
//   | ZIAContext (2,440 bytes) | data stack | variable memory | descriptor stack | code area |
//
// ZIA_New carves it: with rest = size - 2,440 the two stacks get D = (rest / 64) / 8 * 8 words each, the
// variable memory V = (3 * rest / 8) / 64 * 8 words, the code area the rest in 16-bit units. The function
// table sits at the start of the code area, compiled code grows up after it, interned keys grow down from its
// end (engine/zia_keys.h); the registry area takes its room from the bottom of the data stack
// (engine/zia_registry.h). Nothing in the block holds an absolute pointer into it: region bases, registry
// areas, copied rows and thread stacks are byte offsets from the context, so a plain move needs no fix-up
// (ZIA_Flatten only checks invariants; ZIA_Unflatten gives the growth of a grown block to the region the
// capacity code names). No C++ object is constructed in the block; doubles are read and written with
// ZIALoadDouble / ZIAStoreDouble (engine/zia_base.h).
#pragma once
#include <atomic>
#include "engine/zia_base.h"

// The engine function table handed to plug-ins; the slot order is the plug-in interface.
using ZIAApiFn = void (*)();
struct ZIAStructPr {
  ZIAApiFn slot[132];
};
static_assert(sizeof(ZIAStructPr) == 1056);

// Generator kind and four 32-bit state words.
struct ZIARandomState {
  int64_t kind;
  uint32_t s[4];
};
static_assert(sizeof(ZIARandomState) == 24);

// Where the next instruction is. Area kinds: see ZIAAreaKind.
struct ZIAProgramCounter {
  int32_t areaKind;
  uint8_t simple;   // set while side-effect-free expressions run; frames never save it
  uint8_t pad[3];
  int64_t offset;   // byte offset from the area's base
};
static_assert(sizeof(ZIAProgramCounter) == 16);

enum ZIAAreaKind : int32_t {
  ZIA_AREA_NONE = 0,
  ZIA_AREA_CODE = 1,
  ZIA_AREA_UNUSED = 2,
  ZIA_AREA_DATA_STACK = 3,
  ZIA_AREA_VARIABLES = 4,
  ZIA_AREA_STATIC = 5,
};

// Saved state of one cooperative thread: 32 words.
struct ZIAThread {
  int64_t w[32];
};
static_assert(sizeof(ZIAThread) == 256);

// Breakpoint, trace and profiler state of the interpreter. Reset to -1, counters and bytes to 0.
struct ZIAInterpWords {
  int64_t breakpointFunction;
  int64_t breakpointLine;
  int64_t traceFunction;
  int64_t profilerFunction;
  int64_t profilerLine;
  int64_t stepCount;         // counter
  int64_t profilerCount;     // counter
  uint8_t debuggerAttached;
  uint8_t stopRequested;
  uint8_t abortInterrupt;    // survives ZIA_ClearAll without `full`
  uint8_t pad[5];
  // Header word of the first free heap block (varSize when none): every block below it is in use, so the
  // first-fit search starts there and still chooses the block a search from word 0 would. Kept exact, so
  // that engines with equal heaps are byte-equal; recomputed by ZIAHeapResetHint.
  int64_t heapFirstFree;
  // Callee cache of calls by name (see zia_fntable.h); -1 marks an empty entry.
  int64_t calleeCache[3];
};
static_assert(sizeof(ZIAInterpWords) == 96);
static_assert(offsetof(ZIAInterpWords, heapFirstFree) == 64);

// Host callbacks stored in the context.
using ZIAAbortFn = int (*)(void* userData);
using ZIAChronoFn = double (*)(void* stamp, int cpuTime, int reset, void* userData);
struct ZIAContext;
// Gives the engine context's current address from the user data installed with it (the block may move).
using ZIAGetContextFn = ZIAContext* (*)(void* userData);
using ZIASwitchTestFn = int (*)(int64_t next);
using ZIAErrorFilterFn = bool (*)(int code);
// Called before the engine displays a value by default; the selector is 0 (the only one so far).
using ZIADisplayHookFn = int (*)(ZIAContext* ctx, int64_t selector, void* userData);
// Host callback told of compile events (an event code, two integers and a text of `length` bytes); a
// nonzero result ends the compilation with that code. Empty after engine creation; the engine installs none.
using ZIACompileListenerFn = int (*)(ZIAContext* ctx, int64_t event, int64_t a, int64_t b, const char* text,
                                     int64_t length, void* userData);
struct ZIACompileListener {
  ZIACompileListenerFn fn;
  void* userData;
};
static_assert(sizeof(ZIACompileListener) == 16);

// The engine's multibyte text encoding: three callbacks set together (ZIA_SetMultibyteEncoding, zia_string.h).
// Positions and capacities are byte counts, unit counts are 16-bit units.
// Gives the number of bytes of a byte-order mark at the start of the text (0: none).
using ZIABOMDetectFn = int64_t (*)(const unsigned char* bytes, int64_t nBytes);
// Decodes the character at *pos (consuming at least one byte when *pos < nBytes), advances *pos, writes 0, 1
// or 2 units and returns their count.
using ZIAMultibyteDecodeFn = int64_t (*)(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos,
                                         int64_t nBytes);
// Encodes the character starting at units[0] (a surrogate pair when nUnits >= 2) at outBytes + *pos, never at
// or past capBytes, advances *pos and returns the units consumed (0: no room, nothing written). With dropNul
// a unit 0 is consumed without writing.
using ZIAMultibyteEncodeFn = int64_t (*)(const ZIAUnit* units, int64_t nUnits, unsigned char* outBytes,
                                         int64_t* pos, int64_t capBytes, bool dropNul);

constexpr int ZIA_NOTIFY_QUEUE_LEN = 16;
constexpr int ZIA_PREDEFINED_KEYS = 7;
enum ZIAPredefinedKey {
  ZIA_KEY_DIM,
  ZIA_KEY_FD,
  ZIA_KEY_ID,
  ZIA_KEY_TOL,
  ZIA_KEY_TYPE,
  ZIA_KEY_SUBS,
  ZIA_KEY_THROW_AS_CALLER
};

// Region bases are byte offsets from the context (never absolute pointers), so the block can move
// without fixing them up; read them through the accessors below.
struct ZIAContext {
  // API
  ZIAStructPr api;
  // regions
  int64_t descByteOffset;
  int64_t descCapacity;      // words
  int64_t descUsed;          // words
  int64_t currentFrame;      // word index of the current frame, -1 = none
  int64_t dataByteOffset;
  int64_t dataCapacity;      // words
  int64_t dataUsed;          // words
  int64_t varByteOffset;
  int64_t varSize;           // words
  int64_t codeByteOffset;
  int64_t codeSize;          // 16-bit units
  int64_t fnTableCapacity;   // entries of 4 words (16 units)
  int64_t fnTableUsed;       // entries
  int64_t codeUsed;          // units from the start of the code area
  int64_t keyPoolUsed;       // minus the key bytes at the end of the code area
  // registry
  int64_t moduleByteOffset;  // 0 = none
  int64_t moduleCount;
  int64_t currentExtTag;
  void* defaultClientData;
  uint8_t internalCopy;
  // Span layout: the words the engine may hold in all (ZIASpanBudgetBytes), a 56-bit little-endian count.
  uint8_t budgetWords[7];
  int64_t copiedRowsByteOffset;  // 0 = none
  int64_t copiedRowCount;
  int64_t clientDataByteOffset;  // 0 = none
  int64_t clientDataCount;       // words
  // display
  ZIADisplayHookFn displayHook;
  void* displayHookUserData;
  // clock
  ZIAChronoFn chrono;
  void* stampStorage;
  int64_t profilerStampOffset;   // bytes into stampStorage
  void* chronoUserData;
  // notifications
  ZIAGetContextFn getContext;
  void* getContextUserData;
  int64_t notifyQueue[2 * ZIA_NOTIFY_QUEUE_LEN];  // {function, argument} pairs, first in first out
  int64_t notifyCount;
  // threads
  ZIAThread mainThread;
  int64_t currentThread;     // variable-memory index of the running thread's record; 0 = main
  int64_t threadList;        // index of the first thread record; 0 = none
  int64_t threadWord;
  double mainSliceTime;      // seconds
  double timeSlice;          // seconds
  ZIASwitchTestFn switchTest;
  int64_t switchRequested;
  int64_t threadWords[3];
  // random
  ZIARandomState random;
  // program counter
  ZIAProgramCounter pc;
  uint8_t executing;
  // The span layout's span in words (ZIASpanBytes), a 56-bit little-endian count; 0: the regions lie side by side.
  uint8_t spanWords[7];
  // errors
  int32_t errorCode;
  uint8_t symbolFlag;
  uint8_t pad2[3];
  int64_t errorFunction;     // -1 none, -2 inline function
  int64_t errorLine;         // -1 none
  char errorSymbol[68];      // up to 67 characters, NUL-terminated
  uint8_t pad6[4];
  int64_t activeMessage;     // variable-memory index, -1 = none
  int64_t pendingMessage;    // variable-memory index, -1 = none
  // options
  uint8_t debuggingInfo;
  uint8_t secondOptimization;
  uint8_t ignorePrivate;
  uint8_t pad3[5];
  int64_t optimizationLevel;
  ZIAAbortFn abortFn;
  void* abortUserData;
  // multibyte encoding: all null = none (text bytes are the units' low bytes)
  ZIABOMDetectFn mbDetectBOM;
  ZIAMultibyteDecodeFn mbDecode;
  ZIAMultibyteEncodeFn mbEncode;
  // display format
  int64_t dispDigits;
  uint8_t dispLetter;
  uint8_t dispImag;
  uint8_t dispLoose;
  uint8_t pad4[5];
  int64_t dispExtra;
  int64_t dispExtraFlag;     // 0 = on, -1 = off
  // output routing (stream layer); survives engine resets
  int64_t nextFd;            // first descriptor of the next block handed out
  int64_t redirectTarget[2]; // of fd 1 and fd 2; equal to the fd itself when not redirected
  uint8_t redirectCopy[2];   // deliver to the fd itself first, then to the target
  uint8_t pad5[6];
  // The heap search's skip hint (engine/zia_heap.h): every free run starting before heapSkipPos merges to
  // fewer than heapSkipWords words (0: no hint), and every block from heapLiveFrom up to heapSkipPos is in use.
  int64_t heapSkipPos;
  int64_t heapSkipWords;
  int64_t heapLiveFrom;
  // Codes for which this holds end a run without their message: the host grows the block and runs the call
  // again, or shows the message itself when it cannot grow (null: every error is shown).
  ZIAErrorFilterFn deferredErrors;
  int64_t shortfallBytes;    // bytes the last failed room check lacked (0: unknown); sizes the next growth
  ZIACompileListener compileListener;
  char* stringOutBuffer;     // fd 6: caller-owned buffer, its capacity and its current length
  int64_t stringOutCapacity;
  int64_t* stringOutLength;
  // files
  const char* librarySuffixes;
  const char* helpSuffixes;
  // keys
  int64_t predefinedKeys[ZIA_PREDEFINED_KEYS];
  // interpreter
  ZIAInterpWords interp;
};
static_assert(sizeof(ZIAContext) == 2440, "ZIAContext is a fixed 2,440-byte record");
static_assert(offsetof(ZIAContext, descByteOffset) == 1056);
static_assert(offsetof(ZIAContext, mainThread) == 1576);
static_assert(offsetof(ZIAContext, interp) == 2344);
static_assert(offsetof(ZIAContext, mbDetectBOM) == 2104 && offsetof(ZIAContext, mbEncode) == 2120);
static_assert(offsetof(ZIAContext, heapSkipPos) == 2192 && offsetof(ZIAContext, heapLiveFrom) == 2208);
static_assert(offsetof(ZIAContext, deferredErrors) == 2216 && offsetof(ZIAContext, shortfallBytes) == 2224);
static_assert(offsetof(ZIAContext, compileListener) + sizeof(ZIACompileListener) ==
              offsetof(ZIAContext, stringOutBuffer));

constexpr int64_t ZIA_CONTEXT_BYTES = sizeof(ZIAContext);
constexpr int64_t ZIA_MIN_BLOCK_BYTES = 8584;
constexpr int64_t ZIA_FIRST_FD_BLOCK = 1024;

// Heap block header bits.
constexpr uint64_t ZIA_HEAP_IN_USE = 1ull << 63;
constexpr uint64_t ZIA_HEAP_KEEP = 1ull << 62;
constexpr uint64_t ZIA_HEAP_VALUE = 1ull << 61;
constexpr uint64_t ZIA_HEAP_SIZE_MASK = (1ull << 61) - 1;

// --- Region accessors ---------------------------------------------------------
inline char* ZIABytes(ZIAContext* c) { return reinterpret_cast<char*>(c); }
inline int64_t* ZIADescStack(ZIAContext* c) { return reinterpret_cast<int64_t*>(ZIABytes(c) + c->descByteOffset); }
inline int64_t* ZIADataStack(ZIAContext* c) { return reinterpret_cast<int64_t*>(ZIABytes(c) + c->dataByteOffset); }
inline int64_t* ZIAVarMem(ZIAContext* c) { return reinterpret_cast<int64_t*>(ZIABytes(c) + c->varByteOffset); }
inline ZIAUnit* ZIACodeArea(ZIAContext* c) { return reinterpret_cast<ZIAUnit*>(ZIABytes(c) + c->codeByteOffset); }
// One past the last byte of the code area: key ids count back from here.
inline unsigned char* ZIACodeEnd(ZIAContext* c) {
  return reinterpret_cast<unsigned char*>(ZIABytes(c) + c->codeByteOffset + ZIAUnitsToBytes(c->codeSize));
}
// Free bytes between the compiled code and the lowest key.
inline int64_t ZIACodeFreeBytes(const ZIAContext* c) {
  return ZIAUnitsToBytes(c->codeSize) + c->keyPoolUsed - ZIAUnitsToBytes(c->codeUsed);
}

// --- Public interface ----------------------------------------------------------
int ZIA_New(void* block, int64_t sizeBytes, ZIAContext** out);
// The main thread's stacks: the context's own fields, or the main thread's saved record while another
// thread runs (the context's stack fields then describe that thread's stacks).
struct ZIAMainStacks {
  int64_t* descByteOffset;
  int64_t* descCapacity;
  int64_t* descUsed;
  int64_t* dataByteOffset;
  int64_t* dataCapacity;
  int64_t* dataUsed;
};
inline ZIAMainStacks ZIAGetMainStacks(ZIAContext* ctx) {
  if (ctx->currentThread == 0)
    return {&ctx->descByteOffset, &ctx->descCapacity, &ctx->descUsed,
            &ctx->dataByteOffset, &ctx->dataCapacity, &ctx->dataUsed};
  int64_t* m = ctx->mainThread.w;
  return {m + 0, m + 1, m + 2, m + 4, m + 5, m + 6};
}

// --- Span layout ---------------------------------------------------------------------------------------
// An engine whose regions never move: after the context, the data stack (registry area at its bottom), the
// variable memory, the descriptor stack and the code area each start a span of spanBytes of their own, all of
// which the host has made usable (reserved address space whose pages cost nothing until touched). The
// variable memory grows at its end where an allocation finds no room; the stacks' capacities follow the
// budget (ZIASpanFitStacks), the code area is its whole span. What the engine holds counts against
// budgetBytes, so an allocation either succeeds where it is or fails for the cap: no instruction is run again.
constexpr int64_t ZIA_SPAN_REGIONS = 4;
constexpr int64_t ZIA_MIN_SPAN_BYTES = int64_t(1) << 16;
// The two counts live in padding bytes of the context, whose size and field offsets are fixed.
inline int64_t ZIALoad56(const uint8_t* b) {
  uint64_t v = 0;
  for (int i = 6; i >= 0; --i) v = v << 8 | b[i];
  return int64_t(v);
}
inline void ZIAStore56(uint8_t* b, int64_t v) {
  for (int i = 0; i < 7; ++i, v >>= 8) b[i] = uint8_t(v);
}
// Every region lies at the start of a span of this many bytes of its own and grows there; 0: side by side.
inline int64_t ZIASpanBytes(const ZIAContext* c) { return 8 * ZIALoad56(c->spanWords); }
// The bytes the engine may hold in all (context, registry, stacks in use, variable memory, code area in use):
// the host's cap less what the host's other regions hold.
inline int64_t ZIASpanBudgetBytes(const ZIAContext* c) { return 8 * ZIALoad56(c->budgetWords); }
inline bool ZIAInSpans(const ZIAContext* c) { return ZIASpanBytes(c) > 0; }
// Bytes of a block holding an engine laid out in spans of spanBytes.
constexpr int64_t ZIASpanBlockBytes(int64_t spanBytes) { return ZIA_CONTEXT_BYTES + ZIA_SPAN_REGIONS * spanBytes; }
// Lays an engine out in ZIASpanBlockBytes(spanBytes) bytes at block (spanBytes a multiple of 8, at least
// ZIA_MIN_SPAN_BYTES), holding at most budgetBytes.
int ZIA_NewInSpans(void* block, int64_t spanBytes, int64_t budgetBytes, ZIAContext** out);
// Bytes the engine holds now: context, registry, the stacks' words in use, the variable memory, the code area's
// table, code and keys.
int64_t ZIASpanHeldBytes(const ZIAContext* ctx);
// Between handlers or command lines: the variable memory's free end beyond a sixteenth of what it holds goes
// back to the budget, and the stacks are fitted to it. Nothing may hold an index into that free end.
void ZIA_SpanRefit(ZIAContext* ctx);
// Sets the budget (the host's other regions grew or gave back room) and fits the stacks to it.
void ZIA_SetSpanBudget(ZIAContext* ctx, int64_t budgetBytes);
// Gives each of the main thread's stacks what it holds and the room the budget leaves beside everything held
// (the variable memory, the code, both stacks' words): either may take that room. Called where what is held
// changes in bulk (the variable memory grows, the budget changes, a state is restored, a frame is pushed), so
// that the two stacks never pass the budget together by more than one of them grew since.
void ZIASpanFitStacks(ZIAContext* ctx);
// Grows the variable memory at its end by at least nWords words (a step more where the budget allows): true
// when it grew. Nothing moves.
bool ZIASpanGrowVar(ZIAContext* ctx, int64_t nWords);
// Span layout: what ZIA_Unflatten does for a memory error `kind` (the variable memory grows at its end, the
// function table between runs): ZIA_OK when something grew, else kind.
int ZIASpanUnflatten(ZIAContext* ctx, int kind);
// In-place growths of the span layout's variable memory and function table, for all engines of the process.
inline std::atomic<int64_t> ZIASpanGrowths{0};
// Instructions run again after the block grew under them (only hosts whose block is not laid out in spans).
inline std::atomic<int64_t> ZIAInstructionRetries{0};
// Fills the plug-in API table at the start of the context (engine/zia_api_table.cpp); the loader calls it
// again so that entries bound after creation reach plug-ins.
void SetZIACB(ZIAContext* ctx);
const char* ZIA_GetVersionString();

void ZIA_ClearAll(ZIAContext* ctx, bool full);
// Makes the main thread's saved stacks and random state current again (nothing when it runs already).
void ZIASwitchToMainStacks(ZIAContext* ctx);
void ZIA_ClearStack(ZIAContext* ctx);
void ZIA_CreateBaseWorkspace(ZIAContext* ctx);

void ZIA_SetAbortFunction(ZIAContext* ctx, ZIAAbortFn fn, void* userData);
// Installs the display hook (null removes it); while one is installed default displays go to fd 7.
void ZIA_SetDisplayHook(ZIAContext* ctx, ZIADisplayHookFn fn, void* userData);
// The stamp storage holds four slots of profilerStampOffset bytes for the engine: 0 thread switching, 2 the
// wall-clock tic/toc timer, 3 the CPU-time one.
void ZIA_InstallChronoFunction(ZIAContext* ctx, ZIAChronoFn fn, void* stampStorage, int64_t profilerStampOffset,
                               void* userData);
void ZIA_SetGetZIAPtrCB(ZIAContext* ctx, ZIAGetContextFn fn, void* userData);
void ZIA_DebuggingInfo(ZIAContext* ctx, bool flag);
void ZIA_SetOptimizationLevel(ZIAContext* ctx, int64_t level, bool secondOption);
void ZIA_SetIgnorePrivate(ZIAContext* ctx, bool flag);
void ZIA_SetDispFormat(ZIAContext* ctx, char letter, int64_t digits, char imagLetter, bool loose, int64_t extra,
                       uint8_t extraFlag);
void ZIA_GetDispFormat(ZIAContext* ctx, char* letter, int64_t* digits, char* imagLetter, bool* loose, int64_t* extra,
                       bool* extraFlag);
const char* ZIA_GetSuffixList(ZIAContext* ctx, char letter);

int ZIA_AllocVariableMem(ZIAContext* ctx, int64_t* sizeBytes, int64_t* outIndex);
void* ZIA_VariableMemPtr(ZIAContext* ctx, int64_t index);
void ZIA_FreeVariableMem(ZIAContext* ctx, int64_t index);

// Base workspace frame: 22 fixed words, 16 slots, 16 names of 32 bytes.
constexpr int64_t ZIA_BASE_WORKSPACE_VARS = 16;
constexpr int64_t ZIA_BASE_WORKSPACE_WORDS = 22 + ZIA_BASE_WORKSPACE_VARS + ZIA_BASE_WORKSPACE_VARS * 4;

// --- Relocation, growth and saved-state restore -----------------------------------
// Around every move of the block the host calls ZIA_Flatten, moves it, then ZIA_Unflatten with the new size
// (<= 0: moved without growing) and the capacity code that asked for room; the growing region takes it all.
// An engine laid out in spans never moves: ZIA_Unflatten grows it in place (ZIASpanUnflatten) and gives ZIA_OK
// only when it grew.
int ZIA_Flatten(ZIAContext* ctx);
int ZIA_Unflatten(ZIAContext* ctx, int64_t newSizeBytes, int kind);
// The smallest block in which ZIA_Unflatten's creation proportions (no region growing in particular) give this
// engine's layout room for a saved state of the given counts: descriptor and data words and the restore
// check's scratch beside them (for varWords variables and a function of largestCodeUnits units), variable
// words, and the code area's bytes (table, code and key pool).
int64_t ZIABlockBytesHoldingState(const ZIAContext* ctx, int64_t descWords, int64_t dataWords, int64_t varWords,
                                  int64_t largestCodeUnits, int64_t codeAreaBytes);
// Gives 1 with the size to grow the block to, or 0 to refuse. maximumBytes 0 = no maximum.
int ZIA_ExpandMemHelper(int64_t currentBytes, int64_t requestedBytes, int64_t maximumBytes, int64_t* outNewBytes);
// The size to ask the host for after a memory error in a block of currentBytes: room for what the failed
// check lacked with some slack, or 0 when that is not known (the host's default step). The host grows by at
// least its default step either way. Clears the shortfall.
int64_t ZIA_GrowthRequest(ZIAContext* ctx, int64_t currentBytes);
// "+releasepages" hook rows: the host may hand back to the system the pages lying wholly inside nBytes from
// byteOffset of the block (they read as zero afterwards). The engine names only room whose contents are dead.
using ZIAReleasePagesFn = void (*)(ZIAContext* ctx, int64_t byteOffset, int64_t nBytes, void* param);
constexpr char ZIA_RELEASE_PAGES_HOOK[] = "+releasepages";
// Copies nBytes of the payload of a data-stack value that is about to be popped (src) to dst outside the data
// stack. A large one is copied in steps, each copied step of the source handed back through the hook rows,
// so that the value is not resident twice.
constexpr int64_t ZIA_RELEASE_STEP_BYTES = int64_t(16) << 20;
void ZIAMoveLargeOffDataStack(ZIAContext* ctx, void* dst, const void* src, int64_t nBytes);
inline void ZIAMoveOffDataStack(ZIAContext* ctx, void* dst, const void* src, int64_t nBytes) {
  if (nBytes >= 2 * ZIA_RELEASE_STEP_BYTES) ZIAMoveLargeOffDataStack(ctx, dst, src, nBytes);
  else if (nBytes > 0) std::memmove(dst, src, size_t(nBytes));
}
// A value block the value has moved out of (to a larger one) is let go as ZIAReleaseValueBlock does; when that
// frees a block of ZIA_RELEASE_MOVED_BYTES or more, its pages go back through the hook rows, so that a value
// growing by moves is resident about once, not once per size it passed.
constexpr int64_t ZIA_RELEASE_MOVED_BYTES = int64_t(1) << 20;
void ZIAReleaseMovedValueBlock(ZIAContext* ctx, int64_t index);
// Hands the free room of the main thread's stacks and the free end of the variable memory back through the
// hook rows (a host calls it between command lines). Nothing while another thread runs.
void ZIA_ReleaseFreeRoom(ZIAContext* ctx);
// Codes for which `filter` holds end a run without their message (ZIAContext::deferredErrors); null shows
// every error again.
void ZIA_SetDeferredErrors(ZIAContext* ctx, ZIAErrorFilterFn filter);

// The host's reader of a saved state: gives nonzero when it delivered exactly nBytes into dst.
using ZIAReadFn = int (*)(void* dst, int64_t nBytes, void* userData);
// Restores the engine part of a saved state: 306 short header, 1/3/5/6 too little room (grow and retry; 3 also
// after everything was read, when the check of the state's code wants more room), 600 a failed later read or
// an inconsistent state. After a failure the contents are undefined.
int ZIA_RestoreAll(ZIAContext* ctx, ZIAReadFn read, void* userData);

// Saved-state header: 21 words.
constexpr int ZIA_STATE_HEADER_WORDS = 21;
enum ZIAStateHeaderWord {
  ZIA_STATE_DESC_USED, ZIA_STATE_DATA_USED, ZIA_STATE_VAR_WORDS, ZIA_STATE_FN_ENTRIES, ZIA_STATE_CODE_UNITS,
  ZIA_STATE_KEY_BYTES, ZIA_STATE_CURRENT_FRAME, ZIA_STATE_PC_KIND, ZIA_STATE_PC_SIMPLE, ZIA_STATE_PC_OFFSET,
  ZIA_STATE_THREAD_LIST, ZIA_STATE_THREAD_WORD, ZIA_STATE_THREAD_WORDS, /* 12..14 */
  ZIA_STATE_DISP_DIGITS = 15, ZIA_STATE_DISP_LETTER, ZIA_STATE_DISP_IMAG, ZIA_STATE_DISP_LOOSE,
  ZIA_STATE_DISP_EXTRA, ZIA_STATE_DISP_EXTRA_FLAG,
};
static_assert(ZIA_STATE_DISP_EXTRA_FLAG == ZIA_STATE_HEADER_WORDS - 1);

