// The saved-state restore. A state is outside input: sizes are checked before growth and reads, and every
// restored region is checked before the runtime uses it (then host pointers and the click state are cleared).
#include "runtime/tv_restore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/zia_fntable.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_heap.h"
#include "engine/zia_instr.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_stream.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_fingerprint.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_names.h"
#include "runtime/tv_record_check.h"
#include "runtime/tv_runtime.h"

namespace {

// No part of a state a writer makes is this large; larger header words are damage, not a reason to grow.
constexpr int64_t kMaxPartBytes = int64_t(1) << 40;

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }
TVNameMgr* Names(TV_struct* c) { return reinterpret_cast<TVNameMgr*>(TVRegionStart(c, TV_REGION_NAMES)); }

bool InRange(int64_t v, int64_t limit) { return v >= 0 && v <= limit; }

// Header words any writer could have produced: sizes in range, parts that together fit the block the state
// asks for.
bool HeaderPlausible(const TVStateHeader& h) {
  if (!InRange(h.minBlockBytes, kMaxPartBytes) || !InRange(h.textBytes, kMaxPartBytes) ||
      !InRange(h.plotBlockBytes, kMaxPartBytes) || !InRange(h.instanceCount, kMaxPartBytes / TV_INSTANCE_BYTES) ||
      !InRange(h.libWords, kMaxPartBytes / 8) || !InRange(h.nameBytes, kMaxPartBytes) ||
      !InRange(h.varHeaderBytes, kMaxPartBytes) || !InRange(h.varHeapWords, kMaxPartBytes / 8))
    return false;
  if (h.plotBlockBytes % 8 != 0 || h.plotBlockBytes < 8 * (TV_PLOT_AREA_OVERHEAD_WORDS + 1) ||
      h.nameBytes < int64_t(sizeof(TVNameMgr)) || h.varHeaderBytes < int64_t(sizeof(TVVariableMgr)))
    return false;
  const int64_t parts = h.plotBlockBytes + h.instanceCount * TV_INSTANCE_BYTES + 8 * h.libWords + h.nameBytes +
                        h.varHeaderBytes + 8 * h.varHeapWords;
  return parts <= h.minBlockBytes;
}

// Room for the saved parts in the current regions; the overflow code of the first region that is short.
// A short region records what it lacks in the engine, so that the growth asked for is sized to it.
int CheckRoom(TV_struct* c, const TVStateHeader& h) {
  int64_t& shortfall = TVEngine(c)->shortfallBytes;
  const int64_t plotBytes = h.instanceCount * TV_INSTANCE_BYTES + h.plotBlockBytes;
  if (c->plotAreaSize < plotBytes) {
    shortfall = plotBytes - c->plotAreaSize;
    return TV_ERR_PLOT_OVERFLOW;
  }
  if (c->libAreaSize < 8 * h.libWords) {
    shortfall = 8 * h.libWords - c->libAreaSize;
    return TV_ERR_NOT_ENOUGH_MEM_FOR_TV_FILE;
  }
  if (c->nameAreaSize < h.nameBytes) return TV_ERR_TOO_SMALL_NAME_BUF;
  const int code = TVV_Restore(Vars(c), c->varAreaSize, h.varHeaderBytes, h.varHeapWords, nullptr, nullptr);
  if (code) shortfall = h.varHeaderBytes + 8 * h.varHeapWords;
  return code;
}

// The one growth before anything is read: every region to what its part needs, the block to at least
// minBlockBytes (TVStateRegionBytes). A block that has both already is left as it is.
int GrowForState(TV_struct** handle, const TVStateHeader& h) {
  TV_struct* c = *handle;
  int64_t sizes[TV_REGION_COUNT];
  TVStateRegionBytes(h, &c->engineSize, sizes);
  // Laid out in spans, the later regions grow to their parts where they lie and the engine takes its part
  // where it lies (the block size the state asks for is that of the side-by-side layout).
  // A state asks for the floor at least, when it was written from a block that large.
  if (TVInSpans(c))
    return std::min(h.minBlockBytes, TV_STATE_FLOOR_BYTES) > TVSpanCapBytes(c) ? TV_ERR_EXHAUSTED_RSRC
                                                                             : TVExpandMemToRegions(handle, 0, sizes);
  bool fits = TVCurrentSize(c) >= h.minBlockBytes;
  for (int r = 0; r < TV_REGION_COUNT; ++r) fits = fits && TVRegionSize(c, r) >= sizes[r];
  return fits ? 0 : TVExpandMemToRegions(handle, h.minBlockBytes, sizes);
}

// Step 4 of the restore: grows the block until the parts fit; the name region is not grown.
int MakeRoom(TV_struct** handle, const TVStateHeader& h) {
  for (;;) {
    const int code = CheckRoom(*handle, h);
    if (code == 0 || code == TV_ERR_TOO_SMALL_NAME_BUF || !TVIsMemoryError(code)) return code;
    if (!TVExpandMem(handle, code)) return code;
  }
}

// Reads the extension list into a binary object on the engine stack and hands each name to the loader; the
// object is dropped afterwards. *badName tells a name that is none (the list is damaged) from the loader's
// refusal, which has said why itself.
int LoadExtensions(TV_struct** handle, int64_t length, TVReadFn read, void* data, TVExtensionFn loader,
                   void* loaderData, bool* badName) {
  *badName = false;
  ZIAContext* e = TVEngine(*handle);
  void* list = nullptr;
  if (int code = ZIA_PushBinaryData(e, ZIA_TAG_NULL, length, &list)) return code;
  int code = read(list, length, data) ? 0 : ZIA_ERR_EOF;
  if (code == 0 && !loader) code = ZIA_ERR_ILLEGAL;
  for (int64_t start = 0; code == 0 && start <= length;) {
    const char* bytes = static_cast<const char*>(list);
    int64_t end = start;
    while (end < length && bytes[end] != TV_EXTENSION_LIST_SEPARATOR) ++end;
    const int64_t n = end - start;
    if (!TVIsBareName(bytes + start, n) || n > TV_EXTENSION_NAME_BYTES) {
      code = ZIA_ERR_INIT;
      *badName = true;
      break;
    }
    code = loader(*handle, bytes + start, n, loaderData);
    // The loader may have moved the block.
    e = TVEngine(*handle);
    ZIA_GetBinaryData(e, 0, nullptr, nullptr, &list);
    start = end + 1;
  }
  ZIA_RemoveObjects(TVEngine(*handle), 0, 1);
  return code;
}

// The engine part's reads, with its header words kept as the engine reads them (its first read), so that a
// room code can be weighed against the block the state was saved from.
struct EngineReads {
  TVReadFn read;
  void* data;
  bool headerNext = true;
  int64_t header[ZIA_STATE_HEADER_WORDS] = {};

  static int Read(void* dst, int64_t nBytes, void* self) {
    auto* r = static_cast<EngineReads*>(self);
    const int ok = r->read(dst, nBytes, r->data);
    if (ok && r->headerNext && nBytes == int64_t(sizeof r->header)) std::memcpy(r->header, dst, sizeof r->header);
    r->headerNext = false;
    return ok;
  }

  // The saved engine lay inside the saved block: its stacks, variables, table, code and keys together are no
  // larger than the block the runtime header asks for. Larger counts are damage, not a reason to grow.
  bool FitsBlock(int64_t blockBytes) const {
    const int64_t entries = header[ZIA_STATE_FN_ENTRIES];
    if (!InRange(entries, blockBytes / (8 * ZIA_FN_ENTRY_WORDS))) return false;
    const int64_t words[] = {header[ZIA_STATE_DESC_USED], header[ZIA_STATE_DATA_USED], header[ZIA_STATE_VAR_WORDS],
                             entries * ZIA_FN_ENTRY_WORDS};
    int64_t bytes = 0;
    for (int64_t w : words)
      if (!InRange(w, blockBytes / 8) || (bytes += 8 * w) > blockBytes) return false;
    const int64_t code = header[ZIA_STATE_CODE_UNITS], keys = header[ZIA_STATE_KEY_BYTES];
    return InRange(code, blockBytes / 2) && InRange(keys, blockBytes) && 2 * code + keys <= blockBytes - bytes;
  }
};

// --- Checks of the restored regions ------------------------------------------------------------------------

TVInstance* FindInstance(TV_struct* c, int64_t count, int64_t id) {
  for (int64_t k = 0; k < count; ++k)
    if (TVInstanceSlot(c, k)->id == id) return TVInstanceSlot(c, k);
  return nullptr;
}

bool FontsTerminated(const TVStyleTable& styles) {
  for (const TVFont_struct& f : styles.fonts)
    if (!std::memchr(f.name, 0, sizeof f.name)) return false;
  return true;
}

// The record kind of a subplot's handler slot: draw, then the mouse kinds in record order.
int64_t SlotKind(int64_t slot) { return slot == TV_SP_DRAW ? TV_REC_DRAW : TV_REC_MOUSEDOWN - 1 + slot; }
static_assert(TV_REC_MOUSEDOWN - 1 + TV_SP_MOUSEOUT == TV_REC_MOUSEOUT &&
              TV_REC_MOUSEDOWN - 1 + TV_SP_DRAGOUT == TV_REC_DRAGOUT);

bool AllFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A synchronisation as documents make it: none, x, y or both, in a group within +-TV_MAX_SYNC_GROUP.
bool SyncSound(const TVSubplot& sp) {
  const int64_t kind = sp.syncKind;
  return (kind == TV_SYNC_NONE || kind == 2 || kind == 4 || kind == 8) && sp.syncGroup >= -TV_MAX_SYNC_GROUP &&
         sp.syncGroup <= TV_MAX_SYNC_GROUP;
}

// The layout words beside the grid, as the runtime keeps them: a capacity of 1 to 30 subplots, a selection
// of their bits, a hovered subplot or -1, a finite drawing area and size (the size 0 until a document sets
// it), springs within [0, 1]. Null, or what is not sound.
const char* LayoutUnsound(const TVInstance* inst) {
  if (inst->maxSubplots < 1 || inst->maxSubplots > TV_MAX_SUBPLOTS) return "an instance's subplot capacity";
  if (inst->selection < 0 || inst->selection >= int64_t(1) << TV_MAX_SUBPLOTS) return "an instance's selection";
  if (inst->mouseOverElement < -1 || inst->mouseOverElement >= TV_MAX_SUBPLOTS) return "an instance's hovered subplot";
  if (!AllFinite({inst->areaX0, inst->areaX1, inst->areaY0, inst->areaY1, inst->preferredWidth,
                  inst->preferredHeight}) ||
      inst->preferredWidth < 0 || inst->preferredHeight < 0)
    return "an instance's drawing area";
  for (const auto& springs : inst->springs)
    for (double v : springs)
      if (!(v >= 0 && v <= 1)) return "an instance's springs";
  return nullptr;
}

// One instance record: an id below nextInstanceId and not repeated, a known kind, a usable grid and layout,
// offsets that name records of its own document (a handler slot the handler item of a record of the slot's
// kind), synchronisations a document makes; scales that are not usable are reset. Null, or what is not sound.
const char* InstanceUnsound(TV_struct* c, int64_t k) {
  TVInstance* inst = TVInstanceSlot(c, k);
  if (inst->id < 0 || inst->id >= c->nextInstanceId || FindInstance(c, k, inst->id)) return "an instance's id";
  if (inst->kind < TV_INSTANCE_OTHER || inst->kind > TV_INSTANCE_SCRIPT || TVCheckRestoredLayout(inst) != 0 ||
      !FontsTerminated(inst->styles))
    return "an instance record";
  if (!TVStyleTableSound(inst->styles)) return "an instance's style table";
  if (const char* layout = LayoutUnsound(inst)) return layout;
  int64_t first = 0, end = 0;
  TVRecordSpan(c, inst->id, &first, &end);
  if (inst->language != TV_NO_LANGUAGE && !TVNamesRecord(c, first, end, inst->language, TV_REC_BEGINLANGUAGE))
    return "an instance's language";
  for (TVSubplot& sp : inst->subplots) {
    const int64_t f = sp.figure;
    if (f != TV_FIGURE_NONE && f != TV_FIGURE_NOT_FOUND && f != TV_FIGURE_EMPTIED &&
        !TVNamesRecord(c, first, end, f, TV_REC_FIGURE))
      return "a subplot's figure";
    for (int64_t slot = 0; slot < TV_SUBPLOT_HANDLERS; ++slot) {
      const int64_t h = sp.handlers[slot];
      if (h >= 0 && !TVNamesHandlerItem(c, first, end, h, SlotKind(slot))) return "a subplot's handler offset";
    }
    if (!SyncSound(sp)) return "a subplot's scale synchronisation";
    TVCheckRestoredScale(&sp.scale);
  }
  return nullptr;
}

// Every region read after the engine part, checked before anything uses it; null, or what is not sound.
const char* RegionsUnsound(TV_struct* c) {
  // The variable store before the records, whose handlers name its variables; the records before the
  // instances, whose checks walk them.
  if (NMgr_ExpandNameMgr(Names(c), c->nameAreaSize) || !NMgr_CheckTable(Names(c))) return "the name table";
  if (!TVV_CheckRestored(Vars(c), c->varAreaSize, TVEngine(c))) return "the variable store";
  if (const char* records = TVRecordsUnsound(c)) return records;
  for (int64_t k = 0; k < c->instanceCount; ++k)
    if (const char* instance = InstanceUnsound(c, k)) return instance;
  return nullptr;
}

// Step 6: the regions after the engine part, read and checked. 0 or 600 (*refusal saying why).
int ReadRegions(TV_struct* c, const TVStateHeader& h, TVReadFn read, void* data, const char** refusal) {
  *refusal = "a short read";
  TVPlotBlockArea* area = TVPlotArea(c);
  if (!read(area, h.plotBlockBytes, data)) return ZIA_ERR_INIT;
  *refusal = "the plot blocks";
  if (TVPlotSequenceLength(area) != h.plotBlockBytes / 8 - TV_PLOT_AREA_OVERHEAD_WORDS || !TVCheckPlotBlocks(area))
    return ZIA_ERR_INIT;
  *refusal = "a plot list's style table";
  if (!TVPlotListStylesSound(area)) return ZIA_ERR_INIT;
  TVSetPlotCompactedFromBlocks(area);
  // Room for one more instance when the plot blocks leave it, else for the saved ones.
  const int64_t spare = (c->plotAreaSize - (h.instanceCount + 1) * TV_INSTANCE_BYTES) / 8;
  if (spare <= TV_PLOT_AREA_OVERHEAD_WORDS || TVResizePlotBlocks(area, spare) != 0) {
    if (TVResizePlotBlocks(area, (c->plotAreaSize - h.instanceCount * TV_INSTANCE_BYTES) / 8)) return ZIA_ERR_INIT;
  }
  // The array's memory image, slot 0 last.
  c->instanceCount = h.instanceCount;
  char* array = TVRegionStart(c, TV_REGION_PLOT) + c->plotAreaSize - h.instanceCount * TV_INSTANCE_BYTES;
  *refusal = "a short read";
  if (!read(array, h.instanceCount * TV_INSTANCE_BYTES, data)) return ZIA_ERR_INIT;
  c->libUsed = h.libWords;
  if (!read(TVLibWords(c), 8 * h.libWords, data)) return ZIA_ERR_INIT;
  TVNameMgr* names = Names(c);
  if (!read(names, h.nameBytes, data)) return ZIA_ERR_INIT;
  // The saved entries are all that was read.
  if (names->count < 0 || names->count > (h.nameBytes - int64_t(sizeof(TVNameMgr))) / int64_t(sizeof(TVNameEntry))) {
    *refusal = "the name count";
    return ZIA_ERR_INIT;
  }
  if (TVV_Restore(Vars(c), c->varAreaSize, h.varHeaderBytes, h.varHeapWords, read, data)) {
    *refusal = "the variable store's header or a short read";
    return ZIA_ERR_INIT;
  }
  *refusal = RegionsUnsound(c);
  return *refusal ? ZIA_ERR_INIT : 0;
}

// The runtime's engine always runs over its base workspace: the main stacks' frame chain (already found
// sound) ends in it, at the bottom of the stack.
bool OverBaseWorkspace(ZIAContext* e) {
  int64_t position = e->currentFrame;
  if (position < 0) return false;
  for (int64_t previous; (previous = ZIAPreviousFrame(ZIAFrameAt(e, position), position)) >= 0;) position = previous;
  return position == 0 && ZIAFrameIsBase(ZIAFrameAt(e, 0));
}

// After a failure past the engine part: the engine back to its base workspace, an empty document side.
void ClearRuntime(TV_struct* c) {
  ZIAContext* e = TVEngine(c);
  ZIA_ClearAll(e, false);
  ZIA_CreateBaseWorkspace(e);
  (void)TV_ClearLibMgr(c, false);
}

const char* lastRefusal = nullptr;

// A refused state: one line on fd 2 naming the check that refused it, which is kept for the host; 600.
int Refused(TV_struct* c, const char* what) {
  lastRefusal = what;
  ZIAContext* e = TVEngine(c);
  constexpr char kLead[] = "The saved state is damaged: ";
  ZIA_Write(e, 2, kLead, int64_t(sizeof kLead - 1));
  ZIA_Write(e, 2, what, int64_t(std::strlen(what)));
  ZIA_WriteEol(e, 2);
  return ZIA_ERR_INIT;
}

// Host addresses and interaction state that no saved state carries.
void ForgetHostState(TV_struct* c) {
  TVForgetHostPointers(c);
  for (int64_t k = 0; k < c->instanceCount; ++k) {
    TVInstance* inst = TVInstanceSlot(c, k);
    inst->editingField = -1;
    std::memset(inst->editingState, 0, sizeof inst->editingState);
  }
  std::memset(&c->click, 0, sizeof c->click);
  c->click.subplot = -1;
  c->plotTarget = TVPlotTarget{-1, 0, 0, 0, -1};
  TVInitFnUserData(&c->fnUserData, -1, c, false);
  c->handlerBusy = 0;
  c->partialCancel = 0;
  c->pendingData = nullptr;
  c->pendingDataLength = 0;
  c->pendingInRecords = 0;
  c->pendingOffset = 0;
}

// The runtime's default sandbox mode before the restore is a floor: the state's may raise it, never lower it.
void CopyHeaderFields(TV_struct* c, const TVStateHeader& h, bool sandboxFloor) {
  c->currentInstance = h.currentInstance;
  c->nextInstanceId = h.nextInstanceId;
  c->defaultSandbox = sandboxFloor || h.defaultSandbox != 0;
  c->mouseTool = h.mouseTool;
  c->styles = h.styles;
  c->highlightInteractive = h.highlightInteractive != 0;
  c->gesture.moved = h.gestureMoved != 0;
}

// A state's code cannot bring its own trust: no restored function keeps the mark that runs it unsandboxed when
// sandboxed code calls it.
void DropTrustMarks(ZIAContext* e) {
  for (int64_t k = 0; k < e->fnTableUsed; ++k) {
    const ZIAFunctionEntry& entry = *ZIAFnEntry(e, k);
    if (!ZIAFnIsUserFunction(entry) || !ZIAFnHasCodeOffset(entry)) continue;
    ZIAUnit* header = ZIACodeArea(e) + entry.position;
    header[0] = ZIAUnit(header[0] & ~ZIA_CODE_TRUSTED);
  }
}

}  // namespace

void TV_RunRestoreHandlers(TV_struct** handle) {
  for (int64_t k = 0; k < (*handle)->instanceCount; ++k) {
    const int64_t id = TVInstanceSlot(*handle, k)->id;
    for (int64_t pos = -1; TVGetNextLibElement(*handle, id, &pos, TV_REC_RESTORE) == 0;) {
      TVCallArgs a;
      a.instance = id;
      a.handler = pos + 2;
      a.eventKind = TV_REC_RESTORE;
      a.fd = 1;
      a.name = "restore";
      if (TVCallFunction(handle, a)) break;
    }
  }
}

namespace {

// What each part of a state needs of its region, the engine's left 0.
void PartNeeds(const TVStateHeader& h, int64_t need[TV_REGION_COUNT]) {
  need[TV_REGION_ENGINE] = 0;
  need[TV_REGION_PLOT] = h.plotBlockBytes + h.instanceCount * TV_INSTANCE_BYTES;
  need[TV_REGION_LIB] = 8 * h.libWords;
  need[TV_REGION_NAMES] = h.nameBytes;
  need[TV_REGION_VARS] = TVV_RegionBytesFor(h.varHeaderBytes, h.varHeapWords);
}

int64_t RoundedSum(const int64_t bytes[TV_REGION_COUNT]) {
  int64_t sum = 0;
  for (int r = 0; r < TV_REGION_COUNT; ++r) sum += (bytes[r] + 7) / 8 * 8;
  return sum;
}

}  // namespace

int64_t TVStateMinBlockBytes(const TVStateHeader& h, int64_t engineBytes, int64_t writtenFromBytes) {
  int64_t need[TV_REGION_COUNT];
  PartNeeds(h, need);
  need[TV_REGION_ENGINE] = engineBytes;
  const int64_t tight = TVBlockBytesForRegions(need);
  return std::max(tight, std::min(writtenFromBytes, TV_STATE_FLOOR_BYTES));
}

void TVStateRegionBytes(const TVStateHeader& h, const int64_t current[TV_REGION_COUNT],
                        int64_t sizes[TV_REGION_COUNT]) {
  int64_t need[TV_REGION_COUNT];
  PartNeeds(h, need);
  // A block at the floor may hold more than the parts need: the engine's share of it is no need of the state's.
  if (h.minBlockBytes > TV_STATE_FLOOR_BYTES)
    need[TV_REGION_ENGINE] = std::max<int64_t>(0, TVSplitBytes(h.minBlockBytes) - RoundedSum(need));
  // The name region is not grown for a state: a table larger than it is refused (10002).
  need[TV_REGION_NAMES] = 0;
  for (int r = 0; r < TV_REGION_COUNT; ++r) sizes[r] = (std::max(current[r], need[r]) + 7) / 8 * 8;
}

int64_t TVStateBlockBytes(const TVStateHeader& h, const int64_t current[TV_REGION_COUNT]) {
  int64_t sizes[TV_REGION_COUNT];
  TVStateRegionBytes(h, current, sizes);
  return std::max(h.minBlockBytes, TVBlockBytesForRegions(sizes));
}

const char* TVLastRestoreRefusal() { return lastRefusal; }

int TV_RestoreAll(TV_struct** handle, int64_t* outSize, const char** outText, int64_t* outTextLength,
                  TVReadFn read, TVSeekFn seek, void* data, TVExtensionFn loader, void* loaderData) {
  lastRefusal = nullptr;
  if (outText) *outText = nullptr;
  if (outTextLength) *outTextLength = 0;
  if (!read) return ZIA_ERR_ILLEGAL;
  const bool sandboxFloor = (*handle)->defaultSandbox != 0;
  TVStateHeader h;
  if (!read(&h, int64_t(sizeof h), data)) return ZIA_ERR_EOF;
  if (outSize) *outSize = h.hostMaxBytes;
  // The header is checked before the block grows for it: a damaged size asks for no memory.
  if (!HeaderPlausible(h) || h.nextInstanceId < 0 || h.currentInstance < -1 || !FontsTerminated(h.styles))
    return Refused(*handle, "the runtime header");
  if (!TVStyleTableSound(h.styles)) return Refused(*handle, "the style table");
  if (int code = GrowForState(handle, h)) return code;

  int64_t listBytes = 0;
  if (!read(&listBytes, int64_t(sizeof listBytes), data)) return ZIA_ERR_EOF;
  if (!InRange(listBytes, kMaxPartBytes)) return Refused(*handle, "the extension list's length");
  if (listBytes > 0) {
    bool badName = false;
    if (int code = LoadExtensions(handle, listBytes, read, data, loader, loaderData, &badName))
      return badName ? Refused(*handle, "a name in the extension list") : code;
  }

  int32_t enginePart = 0;
  if (seek && !seek(0, &enginePart, data)) return Refused(*handle, "the stream's position");
  for (;;) {
    if (int code = MakeRoom(handle, h)) return code;
    EngineReads engine{read, data};
    const char* refusal = nullptr;
    const int code = ZIARestoreAllNamingRefusal(TVEngine(*handle), &EngineReads::Read, &engine, &refusal);
    if (code == 0) break;
    // Overflow codes come from the engine header alone, before anything changed.
    if (!ZIAIsMemoryError(code)) {
      if (code == ZIA_ERR_EOF) return code;
      ClearRuntime(*handle);
      return refusal ? Refused(*handle, refusal) : code;
    }
    if (!engine.FitsBlock(h.minBlockBytes)) return Refused(*handle, "the engine header's counts");
    // A check that wanted room leaves an unchecked state's words: cleared before the block grows. Room the
    // block cannot grow to is the memory's refusal, not the state's damage.
    if (refusal) ClearRuntime(*handle);
    if (!seek || !TVExpandMem(handle, code)) return code;
    if (!seek(1, &enginePart, data)) return Refused(*handle, "the stream's position");
  }

  TV_struct* c = *handle;
  if (!ZIAHeapChainHolds(TVEngine(c)) || !OverBaseWorkspace(TVEngine(c))) {
    ClearRuntime(c);
    return Refused(c, "the engine's frames do not end in the base workspace");
  }
  c->nextInstanceId = h.nextInstanceId;  // the instance check compares ids with it
  const char* refusal = nullptr;
  if (ReadRegions(c, h, read, data, &refusal)) {
    ClearRuntime(c);
    return Refused(c, refusal);
  }
  if (h.currentInstance != -1 && !FindInstance(c, c->instanceCount, h.currentInstance)) {
    ClearRuntime(c);
    return Refused(c, "the current instance");
  }
  CopyHeaderFields(c, h, sandboxFloor);
  ForgetHostState(c);
  // With the floor on, every restored instance is sandboxed before any of its code runs. The state's engine
  // threads go: their code runs in frames of their own, or in none, outside any handler's sandbox.
  if (sandboxFloor) {
    for (int64_t k = 0; k < c->instanceCount; ++k) TV_SetInstanceSandboxMode(c, TVInstanceSlot(c, k)->id, true);
    DropTrustMarks(TVEngine(c));
    if (TVEngine(c)->threadList != 0) {
      ZIADropThreads(TVEngine(c));
      constexpr char kThreads[] = "The saved state's engine threads do not run in sandbox mode";
      ZIA_Write(TVEngine(c), 2, kThreads, int64_t(sizeof kThreads - 1));
      ZIA_WriteEol(TVEngine(c), 2);
    }
  }

  // The trailing text, in a binary object on the engine stack: the registration fingerprint, checked before
  // any restored code runs (restore handlers, threads).
  if (outTextLength) *outTextLength = h.textBytes;
  const int64_t textDepthFromBottom = TVEngine(c)->descUsed;
  if (h.textBytes >= TV_FINGERPRINT_CAPACITY) {
    (void)TVCheckRegistrationFingerprint(TVEngine(c), nullptr, 0);  // its own line says why
    ClearRuntime(c);
    return ZIA_ERR_INIT;
  }
  {
    void* text = nullptr;
    int code = 0;
    while (TVIsMemoryError(code = ZIA_PushBinaryData(TVEngine(*handle), ZIA_TAG_NULL, h.textBytes + 1, &text)) &&
           TVExpandMem(handle, code)) {
    }
    c = *handle;
    const bool shortText = code == 0 && !read(text, h.textBytes, data);
    if (code == 0 && !shortText) {
      static_cast<char*>(text)[h.textBytes] = 0;
      code = TVCheckRegistrationFingerprint(TVEngine(c), static_cast<const char*>(text), h.textBytes);
    }
    if (code || shortText) {
      ClearRuntime(c);
      return shortText ? Refused(c, "a short read") : code;
    }
    if (!outText) ZIA_RemoveObjects(TVEngine(c), 0, 1);
  }

  if (!c->trialRestore) TV_RunRestoreHandlers(handle);
  c = *handle;
  for (int64_t k = 0; k < c->instanceCount; ++k) {
    TVInstance* inst = TVInstanceSlot(c, k);
    inst->idleState = TV_DoesIdleHandlerExist(c, inst->id) ? 2 : 0;
    inst->idleMode = 0;
    inst->idleValue = -1;
    inst->lastIdleTime = -1;
  }
  // The text's address is taken last: the handlers may have moved the block.
  if (outText) {
    ZIAContext* e = TVEngine(c);
    const int64_t depth = (e->descUsed - textDepthFromBottom) / ZIA_DESC_WORDS - 1;
    void* text = nullptr;
    int64_t bytes = 0;
    if (depth >= 0 && ZIA_GetBinaryData(e, depth, nullptr, &bytes, &text) == 0 && 
        bytes == ZIAWordsToBytes(ZIABytesToWordsUp(h.textBytes + 1)))
      *outText = static_cast<const char*>(text);
  }
  return 0;
}
