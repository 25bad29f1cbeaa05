// The runtime block: start-up in a fresh block, growth through the host's callback, relocation, and the
// setters of the host callbacks and engine settings.
#include <algorithm>
#include <cstring>

#include "compiler/zia_library.h"
#include "engine/zia_plugin_loader.h"
#include "engine/zia_services.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/ziu.h"
#include "runtime/tv_embedded_files.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_names.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_varstore.h"


namespace {

constexpr int64_t kRuntimeFdCount = 1024;
constexpr int64_t kEngineTimerSlots = 4;
constexpr double kMinIdlePeriod = 0.001;
// Bytes of display list asked for per byte of a drawing's data (elements hold a few copies of it at most).
constexpr int64_t kPlotGrowthPerDataByte = 4;
// Start size of the display lists and of the variable store laid out in spans.
constexpr int64_t kSpanStartGrowingBytes = int64_t(256) << 10;
// Steps of a failed engine stack's shortfall that the stack grows by before a handler runs again.
constexpr int64_t kFailedStackSteps = 3;
// Steps the store of a handler's outputs grows by: the value and the undo frame's copy of the one it replaces.
constexpr int64_t kStoreSteps = 2;
// Region sizes of a block whose regions take t bytes, in the start-up proportions.
void SplitProportionally(int64_t t, int64_t sizes[TV_REGION_COUNT]) {
  sizes[TV_REGION_ENGINE] = sizes[TV_REGION_PLOT] = 3 * (t / 8);
  sizes[TV_REGION_LIB] = sizes[TV_REGION_NAMES] = t / 32;
  sizes[TV_REGION_VARS] = t - 2 * sizes[TV_REGION_ENGINE] - 2 * sizes[TV_REGION_LIB];
}

// The region that takes all of the growth asked for by an overflow code; -1: re-split proportionally.
int GrowingRegion(int code) {
  if (code >= 1 && code < TV_ERR_EXHAUSTED_RSRC) return TV_REGION_ENGINE;
  if (code == TV_ERR_PLOT_OVERFLOW) return TV_REGION_PLOT;
  if (code == TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE) return TV_REGION_LIB;
  if (code == TV_ERR_VAR_TOO_LARGE_FOR_UNDO) return TV_REGION_VARS;
  return -1;
}

// The engine's in-place growth, for an engine that is a runtime's. Not for a full display list: a drawing
// command that stopped for it has committed elements and taken inputs, so it cannot run again (the commands
// make room before they start instead).
bool GrowEngineInPlace(ZIAContext* e, int code) {
  TV_struct* c = TVRuntimeOf(e->defaultClientData);
  return c && TVEngine(c) == e && code != TV_ERR_PLOT_OVERFLOW && TVGrowInPlace(c, code);
}

void RebaseEngine(TV_struct* c, int64_t engineBytes, int code) {
  TVUnflattenFnUserData(&c->fnUserData, c);
  ZIAContext* engine = TVEngine(c);
  ZIA_Unflatten(engine, engineBytes, code);
  ZIA_SetExtensionFunctionClientData(engine, &c->fnUserData);
}

// Words of the plot-block area: region 1 less the instance array.
int64_t PlotBlockWords(const TV_struct* c, int64_t regionBytes) {
  return (regionBytes - c->instanceCount * TV_INSTANCE_BYTES) / 8;
}

// Lays the regions out at `sizes` (none smaller than in `old`) in a block that has grown: contents move from the
// highest region down (every region moves up or stays). The variable store and the plot-block area copy only
// what they use, free space staying behind; the names and records, small, move whole. The engine is rebased
// to engineBytes (0: its size is unchanged), its growth going to the stack the code names.
void MoveRegions(TV_struct* c, const int64_t old[TV_REGION_COUNT], const int64_t sizes[TV_REGION_COUNT],
                 int64_t engineBytes, int code) {
  char* oldStart[TV_REGION_COUNT];
  for (int r = 0; r < TV_REGION_COUNT; ++r) oldStart[r] = TVRegionStart(c, r);
  std::memcpy(&c->engineSize, sizes, sizeof(int64_t) * TV_REGION_COUNT);
  char* newStart[TV_REGION_COUNT];
  for (int r = 0; r < TV_REGION_COUNT; ++r) newStart[r] = TVRegionStart(c, r);

  TVV_MoveVariableMgr(reinterpret_cast<TVVariableMgr*>(oldStart[TV_REGION_VARS]), newStart[TV_REGION_VARS],
                      sizes[TV_REGION_VARS]);
  std::memmove(newStart[TV_REGION_NAMES], oldStart[TV_REGION_NAMES], size_t(old[TV_REGION_NAMES]));
  NMgr_ExpandNameMgr(reinterpret_cast<TVNameMgr*>(newStart[TV_REGION_NAMES]), sizes[TV_REGION_NAMES]);
  std::memmove(newStart[TV_REGION_LIB], oldStart[TV_REGION_LIB], size_t(old[TV_REGION_LIB]));
  TVMoveInstanceArray(oldStart[TV_REGION_PLOT] + old[TV_REGION_PLOT], newStart[TV_REGION_PLOT] + sizes[TV_REGION_PLOT],
                      c->instanceCount);
  // The plot-block area moves to the start of region 1 and extends to the moved instance array.
  TVMoveAndExpandPlotBlocks(reinterpret_cast<TVPlotBlockArea*>(oldStart[TV_REGION_PLOT]), TVPlotArea(c),
                            PlotBlockWords(c, sizes[TV_REGION_PLOT]), &c->plotTarget);
  // A list open for appending takes in the new room, so that the command run again finds it.
  if (c->plotTarget.plotInstance >= 0) TVExtendPlotTarget(TVPlotArea(c), &c->plotTarget);
  RebaseEngine(c, engineBytes, code);
}

// Span layout: grows the region the code names where it lies, by at least lackedBytes (0: a step), within its
// span and the engine's free budget, which the growth then leaves to the engine smaller. The engine grows its own
// regions (ZIA_Unflatten). Nothing moves but the instance array, at the end of the plot region.
bool GrowInSpans(TV_struct* c, int code, int64_t lackedBytes) {
  ZIAContext* engine = TVEngine(c);
  const int region = GrowingRegion(code);
  if (region == TV_REGION_ENGINE) return ZIA_Unflatten(engine, 1, code) == ZIA_OK;
  // The name region keeps its size for a state (a table larger than it is refused).
  if (region < 0 || code == TV_ERR_TOO_SMALL_NAME_BUF) return false;
  const int64_t size = TVRegionSize(c, region);
  const int64_t spare = std::min(c->spanBytes - size, ZIASpanBudgetBytes(engine) - ZIASpanHeldBytes(engine));
  const int64_t lacked = std::max<int64_t>(lackedBytes, 8);
  if (lacked > spare) return false;
  const int64_t grow = std::min(spare, std::max({lacked, size / 2, int64_t(1) << 16})) / 8 * 8;
  int64_t old[TV_REGION_COUNT], sizes[TV_REGION_COUNT];
  std::memcpy(old, &c->engineSize, sizeof old);
  std::memcpy(sizes, old, sizeof sizes);
  sizes[region] += grow;
  MoveRegions(c, old, sizes, 0, code);
  ZIA_SetSpanBudget(engine, ZIASpanBudgetBytes(engine) - grow);
  engine->shortfallBytes = 0;
  return true;
}

}  // namespace

void TVWriteExpandedMessage(TV_struct* c, int64_t sizeBytes) {
  char text[64];
  int64_t pos = 0;
  ZIUAppendString(text, &pos, "TV memory expanded to ", sizeof text);
  if (sizeBytes < 1048576) {
    ZIUAppendDecimal64(text, &pos, sizeBytes / 1024, false, 0, false, false, false, 0, sizeof text);
    ZIUAppendString(text, &pos, " KB", sizeof text);
  } else {
    ZIUAppendReal(text, &pos, 1, 'f', 0, false, double(sizeBytes) / 1048576.0, false, false, false, false, false,
                  sizeof text);
    ZIUAppendString(text, &pos, " MB", sizeof text);
  }
  ZIAContext* engine = TVEngine(c);
  ZIA_Write(engine, 2, text, pos);
  ZIA_WriteEol(engine, 2);
}

void TVInitFnUserData(TVFnUserData* record, int64_t instance, TV_struct* ctx, bool topLevel) {
  std::memset(record, 0, sizeof *record);
  record->context = ctx;
  record->instance = instance;
  record->topLevel = topLevel;
}

void TVUnflattenFnUserData(TVFnUserData* record, TV_struct* ctx) { record->context = ctx; }

ZIAContext* getZIAPtrCB(void* handle) {
  return reinterpret_cast<ZIAContext*>(reinterpret_cast<char*>(*static_cast<TV_struct**>(handle)) +
                                       TV_HEADER_BYTES);
}

namespace {

// What both layouts share once the engine stands in region 0: its settings, the header's defaults and an empty
// document side.
int FinishInit(TV_struct** handle, ZIAContext* engine, bool internalCopy, bool singleInstance, int64_t eolMode) {
  TV_struct* c = *handle;
  ZIA_ExtensionFunctionInternalCopy(engine, internalCopy);
  TVInitFnUserData(&c->fnUserData, -1, c, false);
  ZIA_SetExtensionFunctionClientData(engine, &c->fnUserData);
  ZIA_SetGetZIAPtrCB(engine, &getZIAPtrCB, handle);
  ZIA_DebuggingInfo(engine, true);
  ZIA_SetOptimizationLevel(engine, TV_OPTIMIZATION_LEVEL, false);
  ZIA_CreateBaseWorkspace(engine);

  c->plotCB = &nullPlotCB;
  TVInitializeStyles(&c->styles);
  c->eolMode = eolMode;
  c->fdBase = ZIA_GetNewFdBlock(engine, kRuntimeFdCount);
  TVInitEmbeddeFileIO();
  c->mouseTool = TV_TOOL_HANDLERS;
  c->highlightInteractive = 1;
  c->singleInstance = singleInstance;
  c->minIdlePeriod = kMinIdlePeriod;
  return TV_ClearLibMgr(c, true);
}

void BindGrowth() {
  static constexpr ZIAServices kGrowth = {.growInPlace = &GrowEngineInPlace};
  ZIA_BindServices(kGrowth);
}

}  // namespace

int TV_InitTV(TV_struct** handle, void* block, int64_t sizeBytes, bool internalCopy, bool singleInstance,
              int64_t /*reserved*/, int64_t eolMode) {
  *handle = nullptr;
  if (!block || sizeBytes < TV_MIN_BLOCK_BYTES) return TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
  auto* c = static_cast<TV_struct*>(block);
  std::memset(c, 0, sizeof *c);
  *handle = c;
  SplitProportionally(TVSplitBytes(sizeBytes), &c->engineSize);
  BindGrowth();
  ZIAContext* engine = nullptr;
  if (int code = ZIA_New(TVRegionStart(c, TV_REGION_ENGINE), c->engineSize, &engine)) {
    *handle = nullptr;
    return code;
  }
  return FinishInit(handle, engine, internalCopy, singleInstance, eolMode);
}

int TV_InitTVInSpans(TV_struct** handle, void* block, int64_t spanBytes, int64_t capBytes, int64_t startBytes,
                     bool singleInstance, int64_t eolMode) {
  *handle = nullptr;
  if (!block || spanBytes < ZIA_MIN_SPAN_BYTES || spanBytes % 8 != 0 || capBytes < TV_MIN_BLOCK_BYTES)
    return TV_ERR_NOT_ENOUGH_MEM_FOR_TV;
  auto* c = static_cast<TV_struct*>(block);
  std::memset(c, 0, sizeof *c);
  *handle = c;
  c->spanBytes = spanBytes;
  // The later regions as a block of startBytes would give them, each within its span, but the display lists and
  // the variable store start small and grow where they lie (the records and names keep their start sizes: a
  // state's name table never grows its region); the engine the rest.
  SplitProportionally(TVSplitBytes(std::max(TV_MIN_BLOCK_BYTES, std::min(startBytes, capBytes))), &c->engineSize);
  c->plotAreaSize = std::min(c->plotAreaSize, kSpanStartGrowingBytes);
  c->varAreaSize = std::min(c->varAreaSize, kSpanStartGrowingBytes);
  int64_t others = TV_HEADER_BYTES;
  for (int r = 1; r < TV_REGION_COUNT; ++r) others += (&c->engineSize)[r] = std::min(TVRegionSize(c, r), spanBytes);
  c->engineSize = ZIASpanBlockBytes(spanBytes);
  BindGrowth();
  ZIAContext* engine = nullptr;
  if (int code = ZIA_NewInSpans(TVRegionStart(c, TV_REGION_ENGINE), spanBytes, capBytes - others, &engine)) {
    *handle = nullptr;
    return code;
  }
  return FinishInit(handle, engine, false, singleInstance, eolMode);
}

int TV_Flatten(TV_struct* ctx) { return ZIA_Flatten(TVEngine(ctx)); }

bool TV_Unflatten(TV_struct* c, int64_t newSizeBytes, int code) {
  if (TVInSpans(c)) return newSizeBytes > 0 && GrowInSpans(c, code, TVEngine(c)->shortfallBytes);
  int64_t old[TV_REGION_COUNT];
  std::memcpy(old, &c->engineSize, sizeof old);
  const int64_t t = TVSplitBytes(newSizeBytes);
  int64_t sizes[TV_REGION_COUNT];
  bool fits = newSizeBytes > TVCurrentSize(c) && t > 0;
  if (fits) {
    const int growing = GrowingRegion(code);
    if (growing < 0) {
      SplitProportionally(t, sizes);
    } else {
      std::memcpy(sizes, old, sizeof sizes);
      sizes[growing] = t;
      for (int r = 0; r < TV_REGION_COUNT; ++r)
        if (r != growing) sizes[growing] -= old[r];
    }
    for (int r = 0; r < TV_REGION_COUNT; ++r) fits = fits && sizes[r] >= old[r];
  }
  if (!fits) {
    RebaseEngine(c, 0, code);
    return false;
  }

  MoveRegions(c, old, sizes, sizes[TV_REGION_ENGINE] != old[TV_REGION_ENGINE] ? sizes[TV_REGION_ENGINE] : 0, code);
  return true;
}

bool TVExpandMem(TV_struct** handle, int code) {
  TV_struct* c = *handle;
  if (TVInSpans(c)) return GrowInSpans(c, code, TVEngine(c)->shortfallBytes);
  if (!c->expandMemCB) return false;
  void* block = c;
  int64_t size = TVCurrentSize(c);
  // Sized to what the engine's failed check lacked, when it said; the host's default step otherwise.
  const int64_t requested = ZIA_GrowthRequest(TVEngine(c), size);
  TV_Flatten(c);
  const bool grown = c->expandMemCB(&block, &size, requested, c->expandMemData);
  *handle = c = static_cast<TV_struct*>(block);
  return TV_Unflatten(c, grown ? size : 0, code);
}

bool TVGrowInPlace(TV_struct* c, int code) {
  if (TVInSpans(c)) return code != TV_ERR_EXHAUSTED_RSRC && TVIsMemoryError(code) &&
                           GrowInSpans(c, code, TVEngine(c)->shortfallBytes);
  // A full export buffer or a refused resource is no shortfall growth cures.
  if (!c->growInPlaceCB || code == TV_ERR_EXHAUSTED_RSRC || !TVIsMemoryError(code)) return false;
  ZIAContext* engine = TVEngine(c);
  const int64_t lacked = engine->shortfallBytes;
  int64_t size = TVCurrentSize(c);
  const int64_t requested = ZIA_GrowthRequest(engine, size);
  TV_Flatten(c);
  bool grown = c->growInPlaceCB(c, &size, requested, c->expandMemData);
  // Refused with the request's slack (near the cap), the bare shortfall may still fit.
  const int64_t bare =
      lacked > 0 && lacked < (int64_t(1) << 52) ? (size + lacked + 2 * TV_SPLIT_GRAIN_BYTES + 7) / 8 * 8 : 0;
  if (!grown && bare > size && bare < requested) grown = c->growInPlaceCB(c, &size, bare, c->expandMemData);
  if (!grown) {
    TV_Unflatten(c, 0, code);
    TVEngine(c)->shortfallBytes = lacked;  // for the caller's own growth
    return false;
  }
  return TV_Unflatten(c, size, code);
}

bool TVExpandMemForRetry(TV_struct** handle, int code, bool drawing) {
  TV_struct* c = *handle;
  if (TVInSpans(c)) return false;  // nothing is run again: every region grew where it ran short
  ZIAContext* e = TVEngine(c);
  const int64_t lacked = e->shortfallBytes;
  const bool dataStack = code == ZIA_ERR_DATA_OVERFLOW || code == ZIA_ERR_DATA_OVERFLOW_VAR;
  const int64_t step = (lacked + lacked / 16 + (int64_t(1) << 16) + 7) / 8 * 8;
  if (!c->expandMemCB || lacked <= 0 || lacked > (int64_t(1) << 52) || (!dataStack && code != ZIA_ERR_VAR_OVERFLOW))
    return TVExpandMem(handle, code);
  int64_t old[TV_REGION_COUNT];
  std::memcpy(old, &c->engineSize, sizeof old);
  int64_t regions = 0;
  for (int64_t x : old) regions += x;
  // First the stack that failed gets room for the value and as much again twice over (the operands and results
  // made beside it), the other stack room for it, and the drawing's list or the store of the handler's
  // outputs room for what they keep of it; refused (near the cap), each stack room for the value alone;
  // refused again, the failed check's need alone (TVExpandMem).
  const int64_t plans[2][3] = {{kFailedStackSteps, 1, drawing ? kPlotGrowthPerDataByte : kStoreSteps}, {1, 1, 0}};
  for (const int64_t* plan : plans) {
    int64_t extra[TV_REGION_COUNT] = {};
    extra[TV_REGION_ENGINE] = (plan[0] + plan[1]) * step;
    extra[drawing ? TV_REGION_PLOT : TV_REGION_VARS] = plan[2] * step;
    int64_t total = 0;
    for (int64_t x : extra) total += x;
    const int64_t before = TVCurrentSize(c);
    void* block = c;
    int64_t size = before;
    TV_Flatten(c);
    const bool grown = c->expandMemCB(&block, &size, before + total + 2 * TV_SPLIT_GRAIN_BYTES, c->expandMemData);
    *handle = c = static_cast<TV_struct*>(block);
    const int64_t t = TVSplitBytes(size);
    if (!grown) {
      TV_Unflatten(c, 0, code);
      continue;
    }
    // Less than asked for: what there is goes to the region that failed.
    if (t < regions + total) return TV_Unflatten(c, size, code);
    int64_t sizes[TV_REGION_COUNT];
    for (int r = 0; r < TV_REGION_COUNT; ++r) sizes[r] = old[r] + extra[r];
    sizes[TV_REGION_ENGINE] += t - regions - total;
    // The stack that failed takes its steps and what the host gave beyond the request, then the other its own.
    MoveRegions(c, old, sizes, sizes[TV_REGION_ENGINE] - plan[1] * step, code);
    ZIAContext* engine = TVEngine(c);
    ZIA_Flatten(engine);
    ZIA_Unflatten(engine, sizes[TV_REGION_ENGINE], dataStack ? ZIA_ERR_VAR_OVERFLOW : ZIA_ERR_DATA_OVERFLOW);
    engine->shortfallBytes = 0;
    return true;
  }
  TVEngine(c)->shortfallBytes = lacked;
  return TVExpandMem(handle, code);
}

namespace {

// Region sizes for a block whose regions take t bytes: each region at least its need and its old size, the
// engine taking the rest. False when t does not cover them.
bool SplitByNeed(int64_t t, const int64_t old[TV_REGION_COUNT], const int64_t need[TV_REGION_COUNT],
                 int64_t sizes[TV_REGION_COUNT]) {
  int64_t others = 0;
  for (int r = 0; r < TV_REGION_COUNT; ++r) {
    sizes[r] = (std::max(old[r], need[r]) + 7) / 8 * 8;
    if (r != TV_REGION_ENGINE) others += sizes[r];
  }
  if (t - others < sizes[TV_REGION_ENGINE]) return false;
  sizes[TV_REGION_ENGINE] = t - others;
  return true;
}

// Grows the block to sizeBytes through the host's callback, asking again while it grows short of that. With
// `need` the regions are laid out by it (SplitByNeed), otherwise re-split in the start-up proportions.
int GrowTo(TV_struct** handle, int64_t sizeBytes, const int64_t* need) {
  TV_struct* c = *handle;
  if (TVInSpans(c)) {
    // Each later region to its need where it lies; the engine grows its own regions as it fills them. Refused
    // when the block asked for or the needs pass the cap.
    ZIAContext* engine = TVEngine(c);
    if (sizeBytes > TVSpanCapBytes(c)) return TV_ERR_EXHAUSTED_RSRC;
    if (!need) return 0;
    int64_t grow = 0;
    for (int r = 1; r < TV_REGION_COUNT; ++r) {
      if (need[r] > c->spanBytes) return TV_ERR_EXHAUSTED_RSRC;
      grow += std::max<int64_t>(0, (need[r] + 7) / 8 * 8 - TVRegionSize(c, r));
    }
    if (grow > ZIASpanBudgetBytes(engine) - ZIASpanHeldBytes(engine)) return TV_ERR_EXHAUSTED_RSRC;
    if (grow == 0) return 0;
    int64_t old[TV_REGION_COUNT], sizes[TV_REGION_COUNT];
    std::memcpy(old, &c->engineSize, sizeof old);
    std::memcpy(sizes, old, sizeof sizes);
    for (int r = 1; r < TV_REGION_COUNT; ++r) sizes[r] = std::max(old[r], (need[r] + 7) / 8 * 8);
    MoveRegions(c, old, sizes, 0, 0);
    ZIA_SetSpanBudget(engine, ZIASpanBudgetBytes(engine) - grow);
    return 0;
  }
  int64_t size = TVCurrentSize(c);
  if (size >= sizeBytes) return 0;
  if (!c->expandMemCB) return TV_ERR_EXHAUSTED_RSRC;
  TV_Flatten(c);
  void* block = c;
  for (;;) {
    const int64_t before = size;
    const bool grown = c->expandMemCB(&block, &size, sizeBytes, c->expandMemData);
    *handle = c = static_cast<TV_struct*>(block);
    // A callback that answers true without growing would be asked for ever: it counts as a refusal.
    if (!grown || size <= before) break;
    if (size < sizeBytes) continue;
    int64_t old[TV_REGION_COUNT], sizes[TV_REGION_COUNT];
    std::memcpy(old, &c->engineSize, sizeof old);
    if (need && SplitByNeed(TVSplitBytes(size), old, need, sizes)) {
      MoveRegions(c, old, sizes, sizes[TV_REGION_ENGINE] != old[TV_REGION_ENGINE] ? sizes[TV_REGION_ENGINE] : 0, 0);
    } else {
      TV_Unflatten(c, size, 0);
    }
    return 0;
  }
  TV_Unflatten(c, 0, 0);
  return TV_ERR_EXHAUSTED_RSRC;
}

}  // namespace

int TVExpandMemTo(TV_struct** handle, int64_t sizeBytes) { return GrowTo(handle, sizeBytes, nullptr); }

int64_t TVBlockBytesForRegions(const int64_t sizes[TV_REGION_COUNT]) {
  int64_t total = 0;
  for (int r = 0; r < TV_REGION_COUNT; ++r) total += (sizes[r] + 7) / 8 * 8;
  return TV_SPLIT_RESERVE_BYTES + (total + TV_SPLIT_GRAIN_BYTES - 1) / TV_SPLIT_GRAIN_BYTES * TV_SPLIT_GRAIN_BYTES;
}

int TVExpandMemToRegions(TV_struct** handle, int64_t sizeBytes, const int64_t need[TV_REGION_COUNT]) {
  TV_struct* c = *handle;
  int64_t sizes[TV_REGION_COUNT];
  for (int r = 0; r < TV_REGION_COUNT; ++r) {
    if (need[r] < 0 || need[r] > (int64_t(1) << 50)) return TV_ERR_EXHAUSTED_RSRC;
    sizes[r] = std::max(TVRegionSize(c, r), need[r]);
  }
  if (TVInSpans(c)) return GrowTo(handle, sizeBytes, need);
  return GrowTo(handle, std::max(TVBlockBytesForRegions(sizes), sizeBytes), need);
}

int TVBlockExtents(TV_struct* c, TVBlockExtent out[TV_MAX_BLOCK_EXTENTS]) {
  if (!TVInSpans(c)) {
    out[0] = {0, TVCurrentSize(c)};
    return 1;
  }
  ZIAContext* e = TVEngine(c);
  // Another thread's stacks are blocks of the variable memory; the main thread's lie in their spans.
  const ZIAMainStacks m = ZIAGetMainStacks(e);
  const int64_t at = TV_HEADER_BYTES;
  const int64_t keyBytes = -e->keyPoolUsed;
  int n = 0;
  out[n++] = {0, at + *m.dataByteOffset + ZIAWordsToBytes(*m.dataUsed)};
  out[n++] = {at + e->varByteOffset, ZIAWordsToBytes(e->varSize)};
  out[n++] = {at + *m.descByteOffset, ZIAWordsToBytes(*m.descUsed)};
  out[n++] = {at + e->codeByteOffset, ZIAUnitsToBytes(e->codeUsed)};
  out[n++] = {at + e->codeByteOffset + ZIAUnitsToBytes(e->codeSize) - keyBytes, keyBytes};
  for (int r = 1; r < TV_REGION_COUNT; ++r) out[n++] = {TVSpanRegionOffset(c->spanBytes, r), TVRegionSize(c, r)};
  return n;
}

void TV_SetExpandMemCallback(TV_struct* c, TVExpandMemFn fn, void* data) {
  c->expandMemCB = fn;
  c->expandMemData = data;
}

void TV_SetGrowInPlaceCallback(TV_struct* c, TVGrowInPlaceFn fn) { c->growInPlaceCB = fn; }

void TV_SetAbortCallback(TV_struct* c, ZIAAbortFn fn, void* data) {
  c->abortCB = fn;
  c->abortData = data;
  ZIA_SetAbortFunction(TVEngine(c), fn, data);
}

void TV_SetStatusMessageCallback(TV_struct* c, TVStatusMessageFn fn, void* data) {
  c->statusMessageCB = fn;
  c->statusMessageData = data;
}

void TV_SetDialogCallback(TV_struct* c, TVDialogFn fn, void* data) {
  c->dialogCB = fn;
  c->dialogData = data;
}

void TV_SetProgressCallback(TV_struct* c, TVProgressFn fn, void* data) {
  c->progressCB = fn;
  c->progressData = data;
}

void TV_SetPlotCallbacks(TV_struct* c, const TVPlotCallbacks* callbacks) {
  c->plotCB = callbacks ? callbacks : &nullPlotCB;
}

void TV_SetPlotUserData(TV_struct* c, void* data) { c->plotData = data; }

// The figure table is registered by the start-up sequence, not here: registering it later would change the
// global row indices that compiled code and saved states rely on.
void TV_SetFigWindowCallback(TV_struct* c, TVNewFigureFn newFigure, TVFigWindowFn figWindow, void* data) {
  c->newFigureCB = newFigure;
  c->figWindowCB = figWindow;
  c->figWindowData = data;
}

void TV_SetFigureData(TV_struct* c, int64_t id, void* hostFigure) {
  if (TVInstance* inst = TVGetInstance(c, id)) inst->hostFigure = hostFigure;
}

int64_t TV_GetFigure(TV_struct* c, int64_t id, void** outFigure) {
  if (c->singleInstance && c->instanceCount == 1) id = TVInstanceSlot(c, 0)->id;
  if (id == -1) id = c->currentInstance;
  TVInstance* inst = TVGetInstance(c, id);
  if (outFigure) *outFigure = inst ? inst->hostFigure : nullptr;
  return inst ? c->currentInstance : -1;
}

void TV_SetOptimizationLevel(TV_struct* c, int64_t level, bool secondOption) {
  ZIA_SetOptimizationLevel(TVEngine(c), level, secondOption);
}
void TV_SetIgnorePrivate(TV_struct* c, bool flag) { ZIA_SetIgnorePrivate(TVEngine(c), flag); }
void TV_SetMultibyteEncoding(TV_struct* c, char letter) { ZIA_SetMultibyteEncoding(TVEngine(c), letter); }
void TV_SetDispFormat(TV_struct* c, char letter, int64_t digits, char imagLetter, bool loose, int64_t extra,
                      uint8_t extraFlag) {
  ZIA_SetDispFormat(TVEngine(c), letter, digits, imagLetter, loose, extra, extraFlag);
}
void TV_GetDispFormat(TV_struct* c, char* letter, int64_t* digits, char* imagLetter, bool* loose,
                      int64_t* extra, bool* extraFlag) {
  ZIA_GetDispFormat(TVEngine(c), letter, digits, imagLetter, loose, extra, extraFlag);
}
int64_t TV_GetNewFdBlock(TV_struct* c, int64_t count) { return ZIA_GetNewFdBlock(TVEngine(c), count); }

int TV_SetExtensionFunctions(TV_struct* c, const ZIAXFnStruct* table) {
  return ZIA_AddExtensionFunctions(TVEngine(c), table, true);
}

int TVLoadExtFunctions(TV_struct* c, int64_t installArgument, const char* path, bool singleFile,
                       const char* nameFilter, int64_t filterLength, ZIAPluginLoadedFn callback, void* hostData) {
  return ZIALoadExtFunctions(TVEngine(c), installArgument, path, singleFile, nameFilter, filterLength, callback,
                             hostData);
}

void TVUnloadExtFunctions(TV_struct* c) { ZIAUnloadExtFunctions(TVEngine(c)); }

void TV_SetDefaultSandboxMode(TV_struct* c, bool flag) { c->defaultSandbox = flag; }
void TV_SetTrialRestore(TV_struct* c, bool flag) { c->trialRestore = flag; }
bool TV_GetDefaultSandboxMode(TV_struct* c) { return c->defaultSandbox; }

void TV_SetInstanceSandboxMode(TV_struct* c, int64_t id, bool flag) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst || inst->sandboxed == uint8_t(flag)) return;
  inst->sandboxed = flag;
  inst->updateFlags |= TV_UPDATE_MENU_STATES;
}

bool TV_GetInstanceSandboxMode(TV_struct* c, int64_t id) {
  const TVInstance* inst = TVGetInstance(c, id);
  return inst && inst->sandboxed;
}

void TV_SetInteractivityHilight(TV_struct* c, bool flag) { c->highlightInteractive = flag; }
void TV_SetMoveTimeRate(TV_struct* c, double seconds) { c->moveTimeRate = seconds; }

void TV_InstallChronoFunction(TV_struct* c, ZIAChronoFn clock, void* storage, int64_t slotSize, void* data) {
  ZIA_InstallChronoFunction(TVEngine(c), clock, storage, slotSize, data);
  c->chronoFn = clock;
  c->timerSlots = static_cast<char*>(storage) + kEngineTimerSlots * slotSize;
  c->timerSlotSize = slotSize;
  c->chronoData = data;
  if (!clock) return;
  const int64_t resetSlots[] = {0, 2, 3};
  for (int64_t slot : resetSlots) clock(c->timerSlots + slot * slotSize, 0, 1, data);
}
