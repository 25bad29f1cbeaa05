// The runtime context `TV_struct`: the header of the runtime's memory block, followed by five regions (engine,
// plot blocks and instances, library records, names, variables). Region r starts right after the header plus
// the sizes of regions 0 .. r-1; nothing in the block holds an address that must survive a move except the
// few pointers rewritten by TV_Unflatten (the user-data record and the engine's client data).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/zia_context.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_styles.h"
#include "render/tv_hittest.h"

constexpr int64_t TV_HEADER_BYTES = 1584;
constexpr int64_t TV_MIN_BLOCK_BYTES = 8192;
// The split: (size - TV_SPLIT_RESERVE_BYTES) rounded down to a multiple of TV_SPLIT_GRAIN_BYTES.
constexpr int64_t TV_SPLIT_RESERVE_BYTES = 1592;
constexpr int64_t TV_SPLIT_GRAIN_BYTES = 2048;
constexpr int TV_REGION_COUNT = 5;
enum TVRegion { TV_REGION_ENGINE, TV_REGION_PLOT, TV_REGION_LIB, TV_REGION_NAMES, TV_REGION_VARS };

struct TV_struct;

// Handed to every extension function of the runtime's tables as its row parameter.
struct TVFnUserData {
  TV_struct* context;
  int64_t instance;  // -1: code outside any instance
  uint8_t topLevel;  // the code runs as the instance's script
  uint8_t pad[7];
  int64_t reserved;
};
static_assert(sizeof(TVFnUserData) == 32);

// Host callbacks and their contracts.
// Grows the block: on success *block and *size describe the new block, which holds the old bytes at their
// old offsets (the size may stay unchanged); false leaves both untouched. requested 0: the host's policy.
using TVExpandMemFn = int (*)(void** block, int64_t* size, int64_t requested, void* data);
// Grows the block where it lies, to at least `requested` bytes (0: the host's policy) and never past the
// host's cap: true with *size the new size; false, nothing changed, when the cap or the block's place forbid
// it. Called while handlers run, so it must never move the block. Takes the expand callback's data.
using TVGrowInPlaceFn = int (*)(void* block, int64_t* size, int64_t requested, void* data);
using TVStatusMessageFn = void (*)(TV_struct* ctx, int64_t instance, const char* utf8FirstLine, void* data);
using TVProgressFn = void (*)(int show, void* data, double elapsedSeconds, double fraction);
// Requests: 'S' set the window size from pair, 's' store it into pair, 'f' front, 't' title from text, 'u' draw.
using TVFigWindowFn = int (*)(TV_struct* ctx, int64_t instance, char request, const char* text, int64_t* pair,
                              void* hostFigure, void* data);
using TVNewFigureFn = int (*)(TV_struct* ctx, int64_t instance, void** hostFigureOut, void* data);
using TVDialogFn = int (*)(const char* title, int64_t titleLength, const char* prompt, int64_t promptLength,
                           char* text, int64_t capacity, int64_t* textLength, int withCancel, int okDefault,
                           void* data);

struct TVPlotCallbacks;

// Mouse-gesture fields (used by the mouse layer; start values set by TV_ClearLibMgr).
struct TVGestureState {
  int64_t gestureMode;          // action of the gesture in progress, 0 none
  int64_t gestureSubplot;       // -1 none
  int64_t pressedSubplot;       // -1 none
  int64_t drawnPressedSubplot;  // -1 none
  int64_t cursorSubplot;        // -1 none
  int64_t selCorner;
  int64_t linkedMask;
  int64_t selMoved;
  double pressX, pressY, curX, curY;
  double moveThreshold;
  uint8_t bandVisible;
  uint8_t moved;
  uint8_t pad[6];
};
static_assert(sizeof(TVGestureState) == 112);

struct TV_struct {
  int64_t engineSize, plotAreaSize, libAreaSize, nameAreaSize, varAreaSize;  // bytes of regions 0 to 4
  int64_t libUsed;        // used words of region 2
  uint8_t handlerBusy;    // a top-level handler call runs
  uint8_t pad0[7];
  // The span layout (TV_InitTVInSpans): the engine's spans and each later region's span, in bytes; 0: the
  // regions lie side by side and grow by moving.
  int64_t spanBytes;
  int64_t eolMode;        // 0 CR, 1 LF, 2 CR LF
  uint8_t singleInstance;
  uint8_t pad1[7];
  int64_t instanceCount;
  int64_t nextInstanceId;
  int64_t currentInstance;  // -1 none
  // The plot target: the instance whose display list is open for appending (-1 none), the buffer's word
  // offset from the third word of region 1, its capacity and length in words, the receiving subplot.
  TVPlotTarget plotTarget;
  TVFnUserData fnUserData;
  int64_t currentSubplot;
  ZIAAbortFn abortCB;
  void* abortData;
  const TVPlotCallbacks* plotCB;  // never null: nullPlotCB until the host sets one
  void* plotData;
  TVNewFigureFn newFigureCB;
  TVFigWindowFn figWindowCB;
  void* figWindowData;
  TVStatusMessageFn statusMessageCB;
  void* statusMessageData;
  TVDialogFn dialogCB;
  void* dialogData;
  TVProgressFn progressCB;
  void* progressData;
  double nextProgressTime;  // seconds
  double moveTimeRate;      // seconds
  double minIdlePeriod;     // seconds
  TVExpandMemFn expandMemCB;
  void* expandMemData;
  ZIAChronoFn chronoFn;
  char* timerSlots;  // the runtime's timer slots in the host's storage, after the engine's four
  int64_t timerSlotSize;
  void* chronoData;
  int64_t fdBase;  // first of the runtime's 1,024 descriptors (the data descriptor)
  const char* pendingData;
  int64_t pendingDataLength;
  uint8_t defaultSandbox;
  uint8_t trialRestore;  // the restore runs no restore handlers (a trial, or the host runs them later)
  uint8_t pad2[6];
  int64_t mouseTool;
  TVStyleTable styles;  // the default style table copied into each new instance
  uint8_t highlightInteractive;
  uint8_t pad3[7];
  TVGestureState gesture;
  TVClickState click;
  uint8_t cursorShown;
  uint8_t partialCancel;
  uint8_t selDragOffsetSet;  // below
  uint8_t pendingInRecords;  // below
  uint8_t trailingDrag;      // below
  uint8_t trailingShift;
  uint8_t pad4[2];
  // The key and the descriptor of the handler call in progress (_key, _fd), beside the click state.
  int64_t eventFd;
  uint16_t eventKey;
  uint8_t pad5[6];
  // The selection drag offset (pointer minus press, pixels), with which the selection frames are drawn while
  // selected subplots are moved in a grid layout; valid while selDragOffsetSet is 1.
  double selDragOffset[2];
  // A pending data text in the record region is kept as its byte offset there (the region moves when the block
  // grows) while pendingInRecords is 1; pendingData is then unused.
  int64_t pendingOffset;
  // The last drag event of the gesture that the move throttle dropped (view pixels, with trailingShift): the
  // release handles it first, so that a gesture ends where the pointer was let go. Valid while trailingDrag
  // is 1.
  double trailingX, trailingY;
  TVGrowInPlaceFn growInPlaceCB;  // null: the host cannot grow the block in place
};
static_assert(sizeof(TV_struct) == TV_HEADER_BYTES);
static_assert(offsetof(TV_struct, libUsed) == 40 && offsetof(TV_struct, handlerBusy) == 48);
static_assert(offsetof(TV_struct, instanceCount) == 80 && offsetof(TV_struct, plotTarget) == 104);
static_assert(offsetof(TV_struct, fnUserData) == 144 && offsetof(TV_struct, currentSubplot) == 176);
static_assert(offsetof(TV_struct, expandMemCB) == 312 && offsetof(TV_struct, fdBase) == 360);
static_assert(offsetof(TV_struct, styles) == 400 && offsetof(TV_struct, highlightInteractive) == 1144);
static_assert(offsetof(TV_struct, gesture) == 1152 && offsetof(TV_struct, click) == 1264);
static_assert(offsetof(TV_struct, cursorShown) == 1512 && offsetof(TV_struct, eventFd) == 1520);
static_assert(offsetof(TV_struct, growInPlaceCB) == 1576);

// --- Regions ------------------------------------------------------------------------------------------
inline int64_t TVRegionSize(const TV_struct* c, int region) { return (&c->engineSize)[region]; }
inline bool TVInSpans(const TV_struct* c) { return c->spanBytes > 0; }
// Span layout: the header, the engine's spans (ZIASpanBlockBytes), then a span for each later region.
constexpr int64_t TVSpanRegionOffset(int64_t spanBytes, int region) {
  return region == 0 ? TV_HEADER_BYTES : TV_HEADER_BYTES + ZIASpanBlockBytes(spanBytes) + (region - 1) * spanBytes;
}
// The bytes before the spans and their count, as a host reserves them (ZIAHostBlockOpenSpans).
constexpr int64_t TV_SPAN_HEAD_BYTES = TV_HEADER_BYTES + ZIA_CONTEXT_BYTES;
constexpr int64_t TV_SPAN_COUNT = ZIA_SPAN_REGIONS + TV_REGION_COUNT - 1;
inline char* TVRegionStart(TV_struct* c, int region) {
  if (TVInSpans(c)) return reinterpret_cast<char*>(c) + TVSpanRegionOffset(c->spanBytes, region);
  int64_t offset = TV_HEADER_BYTES;
  for (int r = 0; r < region; ++r) offset += TVRegionSize(c, r);
  return reinterpret_cast<char*>(c) + offset;
}
inline ZIAContext* TVEngine(TV_struct* c) { return reinterpret_cast<ZIAContext*>(TVRegionStart(c, TV_REGION_ENGINE)); }
// The plot-block area at the start of region 1.
inline TVPlotBlockArea* TVPlotArea(TV_struct* c) {
  return reinterpret_cast<TVPlotBlockArea*>(TVRegionStart(c, TV_REGION_PLOT));
}
// The block's size as the runtime counts it: the header and its regions (laid out in spans, what the engine
// holds in place of its region's size).
inline int64_t TVCurrentSize(const TV_struct* c) {
  int64_t size = TV_HEADER_BYTES;
  for (int r = 0; r < TV_REGION_COUNT; ++r) size += TVRegionSize(c, r);
  if (TVInSpans(c))
    size += ZIASpanHeldBytes(reinterpret_cast<const ZIAContext*>(reinterpret_cast<const char*>(c) + TV_HEADER_BYTES)) -
            c->engineSize;
  return size;
}
// Span layout: the cap the block's contents count against (the header, the later regions and the engine's budget).
inline int64_t TVSpanCapBytes(const TV_struct* c) {
  int64_t size = TV_HEADER_BYTES;
  for (int r = 1; r < TV_REGION_COUNT; ++r) size += TVRegionSize(c, r);
  return size + ZIASpanBudgetBytes(reinterpret_cast<const ZIAContext*>(reinterpret_cast<const char*>(c) + TV_HEADER_BYTES));
}
// Bytes of regions given a block of sizeBytes.
inline int64_t TVSplitBytes(int64_t sizeBytes) {
  return (sizeBytes - TV_SPLIT_RESERVE_BYTES) / TV_SPLIT_GRAIN_BYTES * TV_SPLIT_GRAIN_BYTES;
}

// The runtime context behind an extension row's parameter; null for an engine without a runtime (its client
// data is no runtime's fnUserData record).
inline TV_struct* TVRuntimeOf(void* param) {
  auto* user = static_cast<TVFnUserData*>(param);
  return user && user->context && &user->context->fnUserData == user ? user->context : nullptr;
}
