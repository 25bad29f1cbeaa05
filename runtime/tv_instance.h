// The instance record and the instance array at the end of region 1: instance k occupies the k-th slot of
// TV_INSTANCE_BYTES counted down from the region's end; the plot-block area covers the rest of the region.
// The record is stored raw in saved states, so its offsets are a format.
#pragma once
#include "runtime/tv_context.h"

constexpr int64_t TV_INSTANCE_BYTES = 41088;
constexpr int64_t TV_MAX_SUBPLOTS = 30;
constexpr int64_t TV_SUBPLOT_BYTES = 1280;

struct TVInstance {
  int64_t id;
  int64_t kind;  // 0 other text, 1 document, 2 script
  uint8_t initialised;
  uint8_t figureHandlerBusy;
  uint8_t ignoreNextWindowSize;
  uint8_t pad0[5];
  void* dependenceList;  // handler under compilation, null otherwise
  uint8_t readPreviousFrame;
  uint8_t madeByFigure;
  uint8_t sandboxed;
  uint8_t pad1[5];
  int64_t idleState;
  uint8_t idleEnabled;
  uint8_t pad2[7];
  int64_t idleMode;
  double idleValue;
  double lastIdleTime;
  int64_t uiOptions;
  int64_t removedCommands[4];
  uint8_t centredLabels;
  uint8_t pad3[7];
  TVStyleTable styles;
  int64_t maxSubplots, rows, cols, selection;
  uint8_t freeLayout;
  uint8_t pad4[7];
  double areaX0, areaX1, areaY0, areaY1;
  double preferredWidth, preferredHeight;
  uint8_t messageShown;
  uint8_t pad5[7];
  int64_t mouseOverElement;
  int64_t editingField;
  int64_t editingState[3];
  double progress;
  uint8_t subplots[TV_MAX_SUBPLOTS][TV_SUBPLOT_BYTES];
  double springs[TV_MAX_SUBPLOTS][6];
  int32_t updateFlags;
  uint8_t initFailed;
  uint8_t pad6[3];
  uint8_t menuEntryCache[200];
  int64_t language;
  void* hostFigure;
  uint8_t firstRun;
  uint8_t scriptRunning;
  uint8_t dragPending;
  uint8_t pad7[5];
};
static_assert(sizeof(TVInstance) == TV_INSTANCE_BYTES);
static_assert(offsetof(TVInstance, sandboxed) == 34 && offsetof(TVInstance, uiOptions) == 80);
static_assert(offsetof(TVInstance, styles) == 128 && offsetof(TVInstance, maxSubplots) == 872);
static_assert(offsetof(TVInstance, areaX0) == 912 && offsetof(TVInstance, messageShown) == 960);
static_assert(offsetof(TVInstance, progress) == 1008 && offsetof(TVInstance, subplots) == 1016);
static_assert(offsetof(TVInstance, springs) == 39416 && offsetof(TVInstance, updateFlags) == 40856);
static_assert(offsetof(TVInstance, menuEntryCache) == 40864 && offsetof(TVInstance, language) == 41064);
static_assert(offsetof(TVInstance, hostFigure) == 41072 && offsetof(TVInstance, firstRun) == 41080);

// Update flag: the menu-entry state cache is stale.
constexpr int32_t TV_UPDATE_MENU_STATES = 0x8;

// Slot k of the instance array (k < instanceCount).
inline TVInstance* TVInstanceSlot(TV_struct* c, int64_t k) {
  char* regionEnd = TVRegionStart(c, TV_REGION_PLOT) + c->plotAreaSize;
  return reinterpret_cast<TVInstance*>(regionEnd - (k + 1) * TV_INSTANCE_BYTES);
}
// The instance with that id, or null.
TVInstance* TVGetInstance(TV_struct* c, int64_t id);
// Copies `count` records ending at oldEnd so that they end at newEnd, keeping their order (the two ranges may
// overlap).
void TVMoveInstanceArray(char* oldEnd, char* newEnd, int64_t count);
