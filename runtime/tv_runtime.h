// The runtime's block and context: start-up in a fresh block, growth and relocation, host callbacks and the
// settings forwarded to the engine. Functions that may grow the block take a handle (the address of the host's
// variable holding the context pointer) and reread the context through it after each call that may move it.
#pragma once
#include <atomic>
#include "engine/zia_plugin_loader.h"
#include "runtime/tv_context.h"
#include "runtime/tv_errors.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/zia_stdruntime.h"

// Builds a context in a fresh block: the region split, the engine in region 0, header defaults and an empty
// document side (TV_ClearLibMgr). No extension table is registered here: TV_StartUp does that. 0 or a code;
// *handle is null when the block is too small (10004) or the engine refused its region.
int TV_InitTV(TV_struct** handle, void* block, int64_t sizeBytes, bool internalCopy, bool singleInstance,
              int64_t reserved, int64_t eolMode);
// TV_InitTV for a block laid out in spans (TVSpanRegionOffset) of spanBytes each, TV_SPAN_HEAD_BYTES +
// TV_SPAN_COUNT spans in all and usable at once (ZIAHostBlockOpenSpans): no region ever moves; each grows in
// its span, and what they hold together counts against capBytes. The later regions start as a block of
// startBytes would give them.
int TV_InitTVInSpans(TV_struct** handle, void* block, int64_t spanBytes, int64_t capBytes, int64_t startBytes,
                     bool singleInstance, int64_t eolMode);
// The pieces of the block that hold the runtime's contents, as byte offsets from its start and lengths: the
// whole block up to TVCurrentSize, or, laid out in spans, the header with the engine's context, registry and
// data stack, then the variable memory, the descriptor stack, the code and keys, and each later region. Written
// back at their offsets into the same block, they make the runtime the one they were taken from.
struct TVBlockExtent {
  int64_t offset, bytes;
};
constexpr int TV_MAX_BLOCK_EXTENTS = 9;
int TVBlockExtents(TV_struct* c, TVBlockExtent out[TV_MAX_BLOCK_EXTENTS]);
// Handlers run again after the block grew under them, for all runtimes of the process (only runtimes whose
// block is not laid out in spans restart a handler).
inline std::atomic<int64_t> TVHandlerRestarts{0};

// The one start-up sequence of the system; every host, the state writer and the tests use it, since compiled
// code names extension rows by their global index and a saved state is valid only for one registration order:
// the engine's own table, the host's write-to-file table (one "+write" row in every host; may be null in
// tests), the standard runtime table, the file-I/O table, the figure table, then the "Tarvolin" groups are
// trusted for sandboxed code. The host rows of the standard tables are set from hostRows (null: unfilled) and
// the file table is emptied, unless the context is a scratch one.
struct TVStartUpTables {
  const ZIAXFnStruct* writeToFile = nullptr;
  bool stdRuntime = true;
  bool fileIO = true;
  bool figures = true;
  const TVHostRows* hostRows = nullptr;
  // False for a scratch context beside the host's own (a file checked before the host's context takes it):
  // the process-wide host rows and open-file table are left as they are.
  bool processWide = true;
};
int TVRegisterStandardTables(ZIAContext* engine, const TVStartUpTables& tables);
// A shell's set-up of a context made by TV_InitTV: with checkBinCompatibility 12 and nothing changed;
// otherwise the start-up sequence with the shell's host rows and write-to-file table, then the figure-window
// callbacks. 0 or a registration code.
int TVStdRuntimeInit(TV_struct* ctx, const TVHostRows& rows, const ZIAXFnStruct* writeToFile,
                     TVNewFigureFn newFigure, TVFigWindowFn figWindow, void* figData, bool checkBinCompatibility);
// TV_InitTV, then TVRegisterStandardTables on its engine.
int TV_StartUp(TV_struct** handle, void* block, int64_t sizeBytes, bool singleInstance, int64_t eolMode,
               const TVStartUpTables& tables);
// TV_InitTVInSpans, then TVRegisterStandardTables on its engine.
int TV_StartUpInSpans(TV_struct** handle, void* block, int64_t spanBytes, int64_t capBytes, int64_t startBytes,
                      bool singleInstance, int64_t eolMode, const TVStartUpTables& tables);

// Empties the document side: names (with the standard names), variables, plot blocks, instances, library
// records; with clearFunctions also the engine's user functions. 0, or 10002 / 10005 / a name-table code.
int TV_ClearLibMgr(TV_struct* ctx, bool clearFunctions);

// --- Growth and relocation ------------------------------------------------------------------------------
int TV_Flatten(TV_struct* ctx);
// Rebases after a move; when newSizeBytes exceeds the current size, enlarges regions (the one named by the
// overflow code takes all of the growth; other codes re-split in the start-up proportions). True when enlarged.
bool TV_Unflatten(TV_struct* ctx, int64_t newSizeBytes, int code);
// Asks the host for a larger block after an overflow code, sized to what the engine's failed check lacked
// when it said; true when the regions grew (then retry). Writes nothing: a recovered growth is silent.
bool TVExpandMem(TV_struct** handle, int code);
// TVExpandMem for a handler attempt that is run again after an engine stack could not take a value: the block
// grows once, by what the check lacked for each engine stack and for the region the rest of the attempt fills
// from the same data (a drawing's display list, or the store of the outputs), so that the next attempt
// succeeds. Other codes, or a shortfall not known, grow as TVExpandMem does. True when the regions grew.
bool TVExpandMemForRetry(TV_struct** handle, int code, bool drawing);
// Grows the block where it lies for an overflow code met while code runs (TVGrowInPlaceFn), the region the
// code names taking the growth, sized to what the failed check lacked. True when the regions grew; false,
// nothing changed, for other codes, without the host's callback, or when the host refuses (its cap).
bool TVGrowInPlace(TV_struct* ctx, int code);
// Writes "TV memory expanded to" the size in KB or MB on fd 2: said with a memory failure that reaches the
// user after the block grew.
void TVWriteExpandedMessage(TV_struct* ctx, int64_t sizeBytes);
// The smallest block whose split gives regions of these sizes.
int64_t TVBlockBytesForRegions(const int64_t sizes[TV_REGION_COUNT]);
// Makes the block at least sizeBytes; 0, or 10000 when the host refuses.
int TVExpandMemTo(TV_struct** handle, int64_t sizeBytes);
// Makes the block at least sizeBytes and each region at least need[r] bytes in one growth (none shrinks; the
// engine takes what the host gives beyond the needs). 0, or 10000 with the block unchanged when the host
// refuses.
int TVExpandMemToRegions(TV_struct** handle, int64_t sizeBytes, const int64_t need[TV_REGION_COUNT]);
// The engine's callback: the engine context's current address, read through the handle.
ZIAContext* getZIAPtrCB(void* handle);

// --- Host callbacks and settings --------------------------------------------------------------------------
void TV_SetExpandMemCallback(TV_struct* ctx, TVExpandMemFn fn, void* data);
// The in-place growth the engine asks for when an instruction runs short of room; it takes the expand
// callback's data. Without it such a shortfall ends the handler, which the runtime then runs again.
void TV_SetGrowInPlaceCallback(TV_struct* ctx, TVGrowInPlaceFn fn);
void TV_SetAbortCallback(TV_struct* ctx, ZIAAbortFn fn, void* data);
void TV_SetStatusMessageCallback(TV_struct* ctx, TVStatusMessageFn fn, void* data);
void TV_SetDialogCallback(TV_struct* ctx, TVDialogFn fn, void* data);
void TV_SetProgressCallback(TV_struct* ctx, TVProgressFn fn, void* data);
void TV_SetPlotCallbacks(TV_struct* ctx, const TVPlotCallbacks* callbacks);  // null: nullPlotCB
void TV_SetPlotUserData(TV_struct* ctx, void* data);
void TV_SetFigWindowCallback(TV_struct* ctx, TVNewFigureFn newFigure, TVFigWindowFn figWindow, void* data);
void TV_SetFigureData(TV_struct* ctx, int64_t id, void* hostFigure);
// Current instance id (with its host figure in *outFigure), or -1 and null.
int64_t TV_GetFigure(TV_struct* ctx, int64_t id, void** outFigure);
// The level a runtime compiles at from its start (the state writer's documents): jumps optimised, constants
// folded. The application's "Optimization" preference chooses it or 0.
constexpr int64_t TV_OPTIMIZATION_LEVEL = 4;
// The level the engine compiles at from now on: documents loaded later, their handlers and functions included.
void TV_SetOptimizationLevel(TV_struct* ctx, int64_t level, bool secondOption);
void TV_SetIgnorePrivate(TV_struct* ctx, bool flag);
void TV_SetMultibyteEncoding(TV_struct* ctx, char letter);
void TV_SetDispFormat(TV_struct* ctx, char letter, int64_t digits, char imagLetter, bool loose, int64_t extra,
                      uint8_t extraFlag);
void TV_GetDispFormat(TV_struct* ctx, char* letter, int64_t* digits, char* imagLetter, bool* loose,
                      int64_t* extra, bool* extraFlag);
int64_t TV_GetNewFdBlock(TV_struct* ctx, int64_t count);
int TV_SetExtensionFunctions(TV_struct* ctx, const ZIAXFnStruct* table);
// Plug-in libraries loaded into (or unloaded from) the engine of region 0.
int TVLoadExtFunctions(TV_struct* ctx, int64_t installArgument, const char* path, bool singleFile,
                       const char* nameFilter, int64_t filterLength, ZIAPluginLoadedFn callback, void* hostData);
void TVUnloadExtFunctions(TV_struct* ctx);
void TV_SetDefaultSandboxMode(TV_struct* ctx, bool flag);
// Restores that run no restore handler: a runtime that only checks whether states can be restored, or one
// whose host runs them later (TV_RunRestoreHandlers).
void TV_SetTrialRestore(TV_struct* ctx, bool flag);
bool TV_GetDefaultSandboxMode(TV_struct* ctx);
void TV_SetInstanceSandboxMode(TV_struct* ctx, int64_t id, bool flag);
bool TV_GetInstanceSandboxMode(TV_struct* ctx, int64_t id);
void TV_SetInteractivityHilight(TV_struct* ctx, bool flag);
void TV_SetMoveTimeRate(TV_struct* ctx, double seconds);
// The engine uses the first four slots of the storage; the runtime the ones after them (0 idle time, 1 the
// idle handler's processor time, 2 a handler call's progress).
void TV_InstallChronoFunction(TV_struct* ctx, ZIAChronoFn clock, void* storage, int64_t slotSize, void* data);
void TVInitFnUserData(TVFnUserData* record, int64_t instance, TV_struct* ctx, bool topLevel);
void TVUnflattenFnUserData(TVFnUserData* record, TV_struct* ctx);
