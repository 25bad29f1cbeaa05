// Names and numbers of the figure commands; running them and their menu states.
#include "runtime/tv_guicmd.h"

#include "engine/zia_base.h"
#include "engine/ziu.h"
#include "figures/tv_scale.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_scaleopts.h"

namespace {

// Maps command names to numbers, and for a number and an instance tells whether the command may
// run and whether it is checked, or runs it. Numbers fall into ranges, and the functions that
// query and run a command test those ranges alike, subtracting the first number of a range to
// index a table. TV_GUICommand asks TV_GUIIsCommandEnabled before it acts, then calls setters that
// pair with the getters read by TV_GUIIsCommandChecked. A change to a range or its table therefore
// affects the three together.
struct Named {
  int64_t number;
  const char* name;
};

// The numbers leave gaps: 4, 6 and 8 run as tools through kTools but have no name here, and the
// RxK layouts are computed in TV_GUITextToCommand instead of being listed.
const Named kCommands[] = {
    {1, "file/reset"},
    {2, "action/manipulate"},
    {3, "action/zoom"},
    {5, "action/zoom-x"},
    {7, "action/drag"},
    {9, "action/select"},
    {10, "edit/select-all"},
    {11, "edit/unselect-all"},
    {12, "scale/locked"},
    {13, "scale/overview-locked"},
    {14, "scale/zoom-in"},
    {15, "scale/zoom-out"},
    {16, "scale/zoom-x-in"},
    {17, "scale/zoom-x-out"},
    {18, "scale/log-x"},
    {19, "scale/log-y"},
    {20, "scale/db-y"},
    {21, "scale-sync/no"},
    {22, "scale-sync/x"},
    {23, "scale-sync/y"},
    {24, "scale-sync/xy"},
    {25, "scale-sync/select"},
    {26, "3d/perspective"},
    {27, "3d/auto-target"},
    {28, "3d/auto-view-point"},
    {29, "3d/auto-up-vector"},
    {30, "figure/frame"},
    {31, "figure/margin"},
    {32, "figure/label"},
    {33, "figure/legend"},
    {34, "grid/no"},
    {35, "grid/basic"},
    {36, "grid/full"},
    {37, "grid/x"},
    {38, "grid/y"},
    {39, "grid/z"},
    {40, "figure-style/centered-labels"},
    {41, "tv/idle-processing"},
    {42, "tv/sandbox"},
    {69, "layout/free"},
    {70, "layout/fixed"},
};

constexpr char kLayoutPrefix[] = "layout/";
constexpr int64_t kLayoutPrefixLength = 7;
constexpr int64_t kLayoutNameLength = 10;  // "layout/" R "x" K
// Base of the layout numbers, 43 + 5 * rows + columns. Rows and columns start at 1, so the lowest
// layout, 1x1, is 49.
constexpr int64_t kFirstLayoutCommand = 43;

// The limit of 4 keeps columns below the factor 5, so two layouts cannot share a number.
bool IsGridDigit(char c) { return c >= '1' && c <= '4'; }

// The first name of a range is also the base for table indexes, so the numbers inside a range must
// keep the order of kTools, kZooms, kScaleBits, the option tables and kCamSetters.
enum : int64_t {
  kReset = 1,
  kFirstTool = 2,
  kLastTool = 9,
  kSelectAll = 10,
  kUnselectAll = 11,
  kLocked = 12,
  kOverviewLocked = 13,
  kZoomIn = 14,
  kZoomXOut = 17,
  kLogX = 18,
  kDbY = 20,
  kSyncNo = 21,
  kSyncXY = 24,
  kSyncSelect = 25,
  kPerspective = 26,
  kAutoTarget = 27,
  kAutoView = 28,
  kAutoUp = 29,
  kFrame = 30,
  kLegend = 33,
  kGridNo = 34,
  kGridFull = 36,
  kGridX = 37,
  kGridZ = 39,
  kCentredLabels = 40,
  kIdle = 41,
  kSandbox = 42,
  kLastLayoutCommand = 67,
  kLayoutFree = 69,
  kLayoutFixed = 70,
};

// Tools of commands 2 to 9.
constexpr int64_t kTools[] = {TV_TOOL_HANDLERS, TV_TOOL_ZOOM, TV_TOOL_ZOOM_OUT, TV_TOOL_ZOOM_X,
                               TV_TOOL_ZOOM_OUT_X, TV_TOOL_DRAG, TV_TOOL_DRAG_X, TV_TOOL_SELECT};
// Factor and selector of the zoom commands 14 to 17.
constexpr double kZooms[][2] = {{2, 2}, {0.5, 0.5}, {2, 1}, {0.5, 1}};
// Kind bits of the scale-option toggles 18 to 20.
constexpr int64_t kScaleBits[] = {0x1, 0x2, 0x10};
// Option bits of the figure toggles 30 to 33 and the grid toggles 37 to 39.
constexpr int64_t kFigureBits[] = {0x80000, 0x1000000, 0x100000, 0x200000};
constexpr int64_t kGridAxisBits[] = {0x4, 0x80, 0x1000};
// Grid levels of commands 34 to 36: the level asked for, and the one taken when it is already set.
constexpr int64_t kGridLevels[][2] = {{0x10000, 0x20000}, {0x20000, 0x10000}, {0x40000, 0x20000}};
// The three level bits together; used as the mask, they let one level replace another in a single
// call.
constexpr int64_t kGridLevelMask = 0x70000;

// The option bit of a figure or grid toggle, 0 for other commands.
int64_t OptionBit(int64_t command) {
  if (command >= kFrame && command <= kLegend) return kFigureBits[command - kFrame];
  if (command >= kGridX && command <= kGridZ) return kGridAxisBits[command - kGridX];
  // The level bit is enough for the enabled and checked tests. TV_GUICommand handles levels before
  // it asks for this bit, because changing one needs the whole mask.
  if (command >= kGridNo && command <= kGridFull) return kGridLevels[command - kGridNo][0];
  return 0;
}

// Rows and columns of a layout command; false for other numbers.
bool LayoutOf(int64_t command, int64_t* rows, int64_t* cols) {
  if (command <= kFirstLayoutCommand || command > kLastLayoutCommand) return false;
  // Undoes the sum built in TV_GUITextToCommand: 56 - 43 = 13 gives 2 rows and 3 columns.
  const int64_t r = (command - kFirstLayoutCommand) / 5, k = (command - kFirstLayoutCommand) % 5;
  // Numbers between the layouts end here: 44 to 47 give no rows, 48 and 53 no columns.
  if (r == 0 || k == 0) return false;
  *rows = r;
  *cols = k;
  return true;
}

bool HasCommand(int64_t command) {
  int64_t r = 0, k = 0;
  return (command >= kReset && command <= kSandbox) || LayoutOf(command, &r, &k) || command == kLayoutFree ||
         command == kLayoutFixed;
}

// The camera flags of the targets: values and differ flags in the order of commands 26 to 29 (perspective,
// auto target, auto view point, auto up vector); true when a target is in 3-D mode.
bool CamState(TV_struct* c, int64_t id, bool values[4], bool differs[4]) {
  // The getter takes perspective last while the commands put it first, hence index 0 at the end of
  // the arguments.
  return TV_GetCamProperties(c, id, &values[1], &differs[1], &values[2], &differs[2], &values[3], &differs[3],
                             &values[0], &differs[0]);
}

using CamSet = void (*)(TV_struct*, int64_t, bool);
constexpr CamSet kCamSetters[] = {TV_SetCamPerspective, TV_SetCamAutoTarget, TV_SetCamAutoView,
                                  TV_SetCamAutoUpVector};

}  // namespace

bool TV_GUIIsCommandEnabled(TV_struct* c, int64_t id, int64_t command) {
  if (!HasCommand(command)) return true;
  // Tested after the number, so an unknown number counts as enabled even without an instance.
  if (!TVGetInstance(c, id)) return false;
  int64_t rows = 0, cols = 0;
  if (LayoutOf(command, &rows, &cols) || command == kLayoutFree || command == kLayoutFixed)
    return TV_AreSubPlotLayoutCmdEnabled(c, id);
  if (command >= kFirstTool && command <= kLastTool) return true;
  // kLocked + 2 is 14, the first zoom command; 12 and 13 are left to the switch below.
  if (command >= kLocked + 2 && command <= kZoomXOut) return TV_IsLockedScaleEnabled(c, id);
  if (command >= kLogX && command <= kDbY) {
    int64_t enabled = 0;
    TV_GetScaleOptions(c, id, nullptr, &enabled, nullptr);
    return enabled & kScaleBits[command - kLogX];
  }
  if (command >= kSyncNo && command <= kSyncXY) {
    int64_t state = 0;
    TV_GetScaleSyncForSelection(c, id, &state, nullptr);
    // Commands 21 to 24 map to bits 0 to 3, so 23 tests 1 << 2 = 4. Checking and running use the
    // same mapping.
    return state & (int64_t(1) << (command - kSyncNo));
  }
  if (command >= kPerspective && command <= kAutoUp) {
    bool values[4], differs[4];
    return CamState(c, id, values, differs);
  }
  if (const int64_t bit = OptionBit(command)) {
    int64_t enabled = 0;
    TV_GetGridOptions(c, id, nullptr, &enabled, nullptr);
    return enabled & bit;
  }
  switch (command) {
    case kReset:
    case kSandbox: return TV_IsInteractive(c, id);
    case kLocked: return TV_IsLockedScaleEnabled(c, id);
    case kOverviewLocked: return TV_IsLockedOverviewEnabled(c, id);
    case kSyncSelect: return TV_CanSelectScaleSyncGroup(c, id);
    case kIdle: return TV_DoesIdleHandlerExist(c, id);
    default: return true;  // select all, unselect all, centred labels
  }
}

// Picks a getter by range and reads the shared value and, where the getter offers it, whether the
// targets differ. Commands that match no branch, such as the zooms, come out unchecked and not
// mixed.
bool TV_GUIIsCommandChecked(TV_struct* c, int64_t id, int64_t command, bool* mixed) {
  // Written before the instance test, so the caller finds a defined value after the early return
  // too.
  if (mixed) *mixed = false;
  bool differ = false, checked = false;
  int64_t rows = 0, cols = 0;
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return false;
  if (LayoutOf(command, &rows, &cols)) {
    // Matching rows and columns are not enough: while the layout is free, no RxK entry is checked.
    checked = inst->rows == rows && inst->cols == cols && !inst->freeLayout;
  } else if (command == kLayoutFree || command == kLayoutFixed) {
    bool fixed = false, proportional = false;
    // Both commands need free sub-plots; the flags then tell them apart, fixed for 70 and
    // proportional for 69.
    checked = TV_AreSubPlotsFree(c, id, &fixed, &proportional) && (command == kLayoutFixed ? fixed : proportional);
  } else if (command >= kFirstTool && command <= kLastTool) {
    // The tool is read from the context without an instance id, so the answer does not depend on
    // the instance chosen.
    checked = TV_GetAction(c) == kTools[command - kFirstTool];
  } else if (command >= kLogX && command <= kDbY) {
    int64_t common = 0, diff = 0;
    TV_GetScaleOptions(c, id, &common, nullptr, &diff);
    const int64_t bit = kScaleBits[command - kLogX];
    checked = common & bit;
    differ = diff & bit;
  } else if (command >= kSyncNo && command <= kSyncXY) {
    int64_t diff = 0;
    const int64_t bit = int64_t(1) << (command - kSyncNo);
    checked = TV_GetScaleSyncForSelection(c, id, nullptr, &diff) & bit;
    differ = diff & bit;
  } else if (command >= kPerspective && command <= kAutoUp) {
    // Zeroed so that the reads below are defined whatever CamState fills in; its result is not
    // used here.
    bool values[4] = {}, differs[4] = {};
    CamState(c, id, values, differs);
    checked = values[command - kPerspective];
    differ = differs[command - kPerspective];
  } else if (const int64_t bit = OptionBit(command)) {
    int64_t common = 0, diff = 0;
    TV_GetGridOptions(c, id, &common, nullptr, &diff);
    checked = common & bit;
    differ = diff & bit;
  } else if (command == kLocked) {
    checked = TV_AreScalesLocked(c, id, &differ);
  } else if (command == kOverviewLocked) {
    checked = TV_AreScaleOverviewsLocked(c, id, &differ);
  } else if (command == kIdle) {
    checked = TV_IsIdleEnabled(c, id);
  } else if (command == kSandbox) {
    checked = TV_GetInstanceSandboxMode(c, id);
  }
  if (mixed) *mixed = differ;
  return checked;
}

// Tests the number, the instance and the enabled state in that order and changes nothing until
// they pass. The RxK layouts and the two select-all commands hand on the code of their call; the
// other branches return 0.
int TV_GUICommand(TV_struct* c, int64_t id, int64_t command) {
  // Has to come first, because TV_GUIIsCommandEnabled answers true for an unknown number.
  if (!HasCommand(command)) return ZIA_ERR_NOT_SUPPORTED;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  // A disabled command is no error: it returns 0 and leaves the update flags alone.
  if (!TV_GUIIsCommandEnabled(c, id, command)) return 0;
  // Set ahead of the dispatch because the branches below return on their own.
  inst->updateFlags |= TV_UPDATE_MENU_STATES;
  int64_t rows = 0, cols = 0;
  if (LayoutOf(command, &rows, &cols)) return TVSetSubPlotArray(c, id, rows, cols);
  if (command == kLayoutFree || command == kLayoutFixed) {
    TV_MakeSubPlotsFree(c, id, command == kLayoutFixed);
    return 0;
  }
  if (command >= kFirstTool && command <= kLastTool) {
    TV_SetAction(c, kTools[command - kFirstTool]);
    return 0;
  }
  if (command >= kZoomIn && command <= kZoomXOut) {
    TV_ScaleZoom(c, id, kZooms[command - kZoomIn][0], kZooms[command - kZoomIn][1]);
    return 0;
  }
  if (command >= kLogX && command <= kDbY) {
    int64_t common = 0;
    TV_GetScaleOptions(c, id, &common, nullptr, nullptr);
    // The mask covers the three bits, so the two not asked for are written back as read. With
    // common at 0x1, command 19 sends 0x1 ^ 0x2 = 0x3.
    TV_SetScaleOptions(c, id, kScaleBits[0] | kScaleBits[1] | kScaleBits[2], common ^ kScaleBits[command - kLogX]);
    return 0;
  }
  if (command >= kSyncNo && command <= kSyncXY) {
    // Sends one bit rather than toggling, so choosing the current mode again asks for the same
    // mode.
    TV_SetScaleSyncForSelection(c, id, int64_t(1) << (command - kSyncNo));
    return 0;
  }
  if (command >= kPerspective && command <= kAutoUp) {
    bool values[4] = {}, differs[4] = {};
    CamState(c, id, values, differs);
    kCamSetters[command - kPerspective](c, id, !values[command - kPerspective]);
    return 0;
  }
  if (command >= kGridNo && command <= kGridFull) {
    int64_t common = 0;
    TV_GetGridOptions(c, id, &common, nullptr, nullptr);
    const int64_t* level = kGridLevels[command - kGridNo];
    // Choosing the level already set moves to its alternative: 36 sends 0x40000, and 0x20000 if
    // that bit is set. This block must stay before the OptionBit test, which also matches 34 to 36
    // and would toggle a single bit.
    TV_SetGridOptions(c, id, kGridLevelMask, common & level[0] ? level[1] : level[0]);
    return 0;
  }
  if (const int64_t bit = OptionBit(command)) {
    int64_t common = 0;
    TV_GetGridOptions(c, id, &common, nullptr, nullptr);
    // ~common inverts the other options as well; the mask argument confines the change to this
    // bit.
    TV_SetGridOptions(c, id, bit, ~common);
    return 0;
  }
  switch (command) {
    // Raises a flag and returns; no reset happens within this call.
    case kReset: inst->updateFlags |= TV_UPDATE_RESET; return 0;
    case kSelectAll:
    case kUnselectAll: return TV_SelectAllSubPlots(c, id, command == kSelectAll);
    case kLocked: TV_LockedScale(c, id); return 0;
    case kOverviewLocked: TV_LockedOverview(c, id); return 0;
    case kSyncSelect: TV_SelectScaleSyncGroup(c, id); return 0;
    case kCentredLabels: TV_SetCenteredLabels(c, id, !TV_GetCenteredLabels(c, id)); return 0;
    case kIdle: TV_SetIdleState(c, id, !TV_IsIdleEnabled(c, id)); return 0;
    case kSandbox: TV_SetInstanceSandboxMode(c, id, !TV_GetInstanceSandboxMode(c, id)); return 0;
    default: return 0;
  }
}


// Tries the fixed names first, then the layout pattern. 0 can mean no match because the command
// numbers start at 1.
int64_t TV_GUITextToCommand(const char* name, int64_t length) {
  if (length < 0) length = ZIUStringLength(name);
  for (const Named& c : kCommands)
    if (ZIUAreStringsEqual(name, length, c.name, -1, true)) return c.number;
  // The length test comes first and keeps the reads of name[7] to name[9] inside the text.
  if (length == kLayoutNameLength && ZIUAreStringsEqual(name, kLayoutPrefixLength, kLayoutPrefix, -1, true) &&
      IsGridDigit(name[7]) && name[8] == 'x' && IsGridDigit(name[9])) {
    // "layout/2x3" gives 43 + 5 * 2 + 3 = 56, which LayoutOf splits again.
    return kFirstLayoutCommand + 5 * (name[7] - '0') + (name[9] - '0');
  }
  return 0;
}

bool TV_IsGUICommandRemoved(TV_struct* ctx, int64_t id, int64_t command) {
  const TVInstance* inst = TVGetInstance(ctx, id);
  // The range test must precede the mask access: a negative number or one from 128 up has no bit
  // there.
  if (!inst || command < 0 || command >= TV_GUI_COMMAND_COUNT) return false;
  // A mask word holds 32 commands, so command 56 is bit 24 of word 1.
  return (inst->removedCommands[command / 32] >> (command % 32)) & 1;
}
