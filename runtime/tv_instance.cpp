// The instance array: creation and deletion of instances, their subplots, update flags and the plot target.
#include "runtime/tv_instance.h"

#include <cstring>

#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

// Keeps the array of instances, which grows downwards from the end of a region it shares with the
// plot blocks. Creating an instance first shrinks the plot-block area, then builds the variable
// group and only then counts the new slot; deletion drops the variables and display list, closes
// the gap and gives the space back. The other functions find a record by its id and read or change
// its grid, update flags and name, or pass the runtime's single plot target on to the plot-block
// code.
TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// Words of the plot-block area when `instances` slots are taken from the end of region 1.
int64_t PlotAreaWords(const TV_struct* c, int64_t instances) {
  // Sizes are in bytes and the result in 8-byte words: each instance of 41088 bytes takes 5136
  // words from the plot blocks.
  return (c->plotAreaSize - TV_INSTANCE_BYTES * instances) / 8;
}

// Hidden variables in the order a new group receives them.
constexpr int64_t kHiddenVariables[] = {TV_VAR_PL,    TV_VAR_SSYNC,   TV_VAR_PPL,  TV_VAR_3D,
                                        TV_VAR_TITLE, TV_VAR_VERSION, TV_VAR_HELP, TV_VAR_TVPATH,
                                        TV_VAR_TVDPATH, TV_VAR_XDATA};

void InitRecord(TV_struct* c, TVInstance* inst, int64_t id) {
  // Clearing the whole record covers padding and host pointers too; below, only fields whose start
  // value is not 0 need setting.
  std::memset(static_cast<void*>(inst), 0, sizeof *inst);
  inst->id = id;
  inst->sandboxed = c->defaultSandbox;
  // The document's switch starts on, but idleState stays 0 from the clearing, so TVIdle does not
  // run a handler until that state is set.
  inst->idleEnabled = 1;
  inst->lastIdleTime = -1;
  const TVMargin_struct& m = c->styles.plotmargin;
  inst->centredLabels = m.centeredLabelWidth > 0 || m.centeredLabelHeight > 0;
  inst->styles = c->styles;
  inst->maxSubplots = TV_MAX_SUBPLOTS;
  inst->rows = inst->cols = 1;
  inst->areaX1 = inst->areaY1 = 1;
  inst->mouseOverElement = -1;
  inst->editingField = -1;
  inst->editingState[0] = -1;
  inst->progress = -1;
  // All subplots are initialised, not just the one the 1 x 1 grid shows.
  for (TVSubplot& sp : inst->subplots) TVInitSubplot(&sp);
  inst->updateFlags = TV_UPDATE_MENU_STATES;
  inst->language = TV_NO_LANGUAGE;
}

}  // namespace

// The pointer is good only until the array changes: deleting an older instance shifts the later
// records by one slot. Keep the id across such calls and look the record up again.
TVInstance* TVGetInstance(TV_struct* c, int64_t id) {
  for (int64_t k = 0; k < c->instanceCount; ++k)
    if (TVInstanceSlot(c, k)->id == id) return TVInstanceSlot(c, k);
  return nullptr;
}

void TVMoveInstanceArray(char* oldEnd, char* newEnd, int64_t count) {
  const int64_t bytes = count * TV_INSTANCE_BYTES;
  // Both ranges are given by their ends because slots count down from there; memmove copes with an
  // overlap.
  std::memmove(newEnd - bytes, oldEnd - bytes, size_t(bytes));
}

void TVForgetHostPointers(TV_struct* c) {
  for (int64_t k = 0; k < c->instanceCount; ++k) {
    TVInstanceSlot(c, k)->hostFigure = nullptr;
    TVInstanceSlot(c, k)->dependenceList = nullptr;
  }
}

// --- Creation and deletion ------------------------------------------------------------------------------------

int TVNewInstance(TV_struct* c, int64_t* outId) {
  TVPlotBlockArea* area = TVPlotArea(c);
  // The space is claimed before anything else changes, so a refusal here needs no undoing.
  if (int code = TVResizePlotBlocks(area, PlotAreaWords(c, c->instanceCount + 1))) return code;
  const int64_t id = c->nextInstanceId;
  TVVariableMgr* vars = Vars(c);
  int code = TVV_CreateNewGroup(vars, id);
  // The loop stops at the first variable that fails and deletes the group with those already
  // added. If the group itself could not be created, the loop is not entered.
  for (size_t i = 0; code == 0 && i < sizeof kHiddenVariables / sizeof kHiddenVariables[0]; ++i) {
    code = TVV_AddVariable(vars, id, kHiddenVariables[i], false);
    if (code) TVV_DeleteGroup(vars, id);
  }
  if (code) {
    // The slot goes back to the plot blocks: growing the area always succeeds.
    TVResizePlotBlocks(area, PlotAreaWords(c, c->instanceCount));
    return code;
  }
  // The id is used up only once the variables exist; a failed attempt leaves it for the next
  // instance.
  c->nextInstanceId = id + 1;
  // The old count is the index of the new slot, and the count must rise together with it so that
  // lookups by id see the record.
  TVInstance* inst = TVInstanceSlot(c, c->instanceCount++);
  InitRecord(c, inst, id);
  if (outId) *outId = id;
  return TVInitSubPlots(c, id, true);
}

void TVDeleteInstance(TV_struct* c, int64_t id) {
  int64_t k = 0;
  while (k < c->instanceCount && TVInstanceSlot(c, k)->id != id) ++k;
  if (k == c->instanceCount) return;
  TVV_DeleteGroup(Vars(c), id);
  // A list still open for the instance would be committed for an owner that no longer exists.
  if (c->plotTarget.plotInstance == id) c->plotTarget = TVPlotTarget{-1, 0, 0, 0, -1};
  TVReleasePlotBlock(TVPlotArea(c), id);
  // Slots k + 1 .. count - 1 lie below slot k: they move one slot towards the region's end.
  const int64_t later = c->instanceCount - 1 - k;
  if (later > 0)
    std::memmove(static_cast<void*>(TVInstanceSlot(c, c->instanceCount - 2)),
                 static_cast<void*>(TVInstanceSlot(c, c->instanceCount - 1)), size_t(later * TV_INSTANCE_BYTES));
  c->instanceCount -= 1;
  // The count is already lowered, so the area grows over the slot that the move has freed.
  TVResizePlotBlocks(TVPlotArea(c), PlotAreaWords(c, c->instanceCount));
  if (c->currentInstance == id) c->currentInstance = -1;
}

int64_t TV_GetNumberOfInstances(TV_struct* c) { return c->instanceCount; }

void TV_GetInstanceIDs(TV_struct* c, int64_t* ids) {
  for (int64_t k = 0; k < c->instanceCount; ++k) ids[k] = TVInstanceSlot(c, k)->id;
}

bool TV_IsInteractive(TV_struct* c, int64_t id) { return TVGetLibOffset(c, id, nullptr) == 0; }

int64_t TV_GetMainInteractiveFigureId(TV_struct* c) {
  for (int64_t k = 0; k < c->instanceCount; ++k)
    if (TV_IsInteractive(c, TVInstanceSlot(c, k)->id)) return TVInstanceSlot(c, k)->id;
  return -1;
}

int64_t TVGetInstanceIdByName(TV_struct* c, const char* name) {
  const size_t length = std::strlen(name);
  if (length > size_t(TV_FILE_NAME_BYTES)) return -1;
  for (int64_t k = 0; k < c->instanceCount; ++k) {
    const int64_t id = TVInstanceSlot(c, k)->id;
    int64_t header = 0;
    if (TVGetLibOffset(c, id, &header)) continue;
    const char* field = reinterpret_cast<const char*>(TVLibWords(c) + header + 4);
    if (std::memcmp(field, name, length) != 0) continue;
    // The byte after the match must end the name or start an extension: "demo" finds "demo" and
    // "demo.x" but not "demo2". A name that fills the whole field has no such byte, so the length
    // is tested first.
    if (length == size_t(TV_FILE_NAME_BYTES) || field[length] == 0 || field[length] == '.') return id;
  }
  return -1;
}

void TV_GetSubPlotArray(TV_struct* c, int64_t id, int64_t* rows, int64_t* cols) {
  const TVInstance* inst = TVGetInstance(c, id);
  if (rows) *rows = inst ? inst->rows : 0;
  if (cols) *cols = inst ? inst->cols : 0;
}

int TV_IgnoreNextSetWindowSize(TV_struct* c, int64_t id, bool flag) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  inst->ignoreNextWindowSize = flag;
  return 0;
}

int TVInitSubPlots(TV_struct* c, int64_t id, bool resetArea) {
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  inst->rows = inst->cols = 1;
  inst->freeLayout = 0;
  inst->selection = 0;
  // Without resetArea the drawing area survives while grid, selection and editing state start
  // over.
  if (resetArea) {
    inst->areaX0 = inst->areaY0 = 0;
    inst->areaX1 = inst->areaY1 = 1;
  }
  inst->mouseOverElement = -1;
  inst->editingField = -1;
  c->currentSubplot = 0;
  TVInitSubplot(&inst->subplots[0]);
  inst->subplots[0].figure = TV_FIGURE_NOT_FOUND;
  // Forced, so the assignment is carried out whatever the subplot shows. Its code is returned only
  // after the styles are reset, which therefore happens on failure too.
  const int code = TVSetSubPlot(c, id, 0, 0, TV_FIGURE_NONE, true);
  inst->styles = c->styles;
  return code;
}

// --- Update flags ----------------------------------------------------------------------------------------------

int32_t TVAllUpdatePlotFlags(TV_struct* c) {
  int32_t flags = 0;
  // A bit is set in the result when at least one instance has it; without instances the result is
  // 0.
  for (int64_t k = 0; k < c->instanceCount; ++k) flags |= TVInstanceSlot(c, k)->updateFlags;
  return flags;
}

void TVSetAllUpdatePlotFlags(TV_struct* c, int32_t mask, int32_t value) {
  for (int64_t k = 0; k < c->instanceCount; ++k) {
    int32_t& flags = TVInstanceSlot(c, k)->updateFlags;
    // Only bits in the mask change. With mask 0x9 and value 0x1, flags 0x108 become 0x101: 0x1 is
    // set, 0x8 cleared and 0x100 kept.
    flags = (mask & value) | (~mask & flags);
  }
}

int32_t* TVUpdatePlotFlagsPtr(TV_struct* c, int64_t id) {
  TVInstance* inst = TVGetInstance(c, id);
  // Points into the instance's slot, so it must be used before the array or the block moves.
  return inst ? &inst->updateFlags : nullptr;
}

// --- The plot target -------------------------------------------------------------------------------------------

void TVOpenPlotInstance(TV_struct* c, int64_t id, bool fresh) {
  TVOpenPlotTarget(TVPlotArea(c), &c->plotTarget, id, fresh);
}

// Must follow the opening of the target, which starts with no subplot attached.
void TVAttachSubplotToPlotInstance(TV_struct* c, int64_t subplot) { c->plotTarget.plotSubplot = subplot; }

void TVClosePlotInstance(TV_struct* c) { TVClosePlotTarget(TVPlotArea(c), &c->plotTarget); }
