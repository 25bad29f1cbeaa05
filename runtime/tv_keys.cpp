// Keys: text fields, keydown handlers and the built-in shortcuts.
#include "runtime/tv_keys.h"

#include "engine/zia_string.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_scaleopts.h"
#include "runtime/tv_varstore.h"

namespace {

constexpr uint16_t kDelete = 127;
// Grid size the row and column keys stay within.
constexpr int64_t kMaxGridStep = 4;

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// The code point that a key string starts with; -1 when it does not start with a valid character.
int32_t FirstCodePoint(const char* text, int64_t n) {
  ZIAUnit units[2] = {};
  int64_t pos = 0;
  const int64_t count = ZIAUtilDecodeUtf8(reinterpret_cast<const unsigned char*>(text), n, &pos, units);
  return count > 0 ? ZIAUtilDecodeUtf16(units, count) : -1;
}

// The handler offset of the keydown record for the key (the first whose key is it, else the last one without
// a key); -1 when there is none.
int64_t KeydownHandler(TV_struct* c, int64_t id, int64_t header, uint16_t key) {
  int64_t fallback = -1;
  for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_KEYDOWN) == 0;) {
    int64_t n = 0;
    const char* text = TVLibItemText(c, header + pos + 2, &n);
    const int64_t handler = pos + 2 + TVStringItemWords(n);
    if (n == 0) {
      fallback = handler;
    } else if (FirstCodePoint(text, n) == int32_t(key)) {
      return handler;
    }
  }
  return fallback;
}

// The figure that "+" (forward) or "-" shows after `current` in the document's list of named figures (kind-31
// records up to the first "header" record): the next one, wrapping to the first, or the previous one, from the
// first (or from no figure) the last. -1 when the document has no named figure or `current` is a figure
// offset that is not in the list.
int64_t NeighbourFigure(TV_struct* c, int64_t id, int64_t header, int64_t current, bool forward) {
  int64_t end = -1;
  if (TVGetNextLibElement(c, id, &end, TV_REC_HEADER) != 0) end = -1;
  int64_t first = -1, last = -1, previous = -1, next = -1;
  bool listed = current < 0;
  for (int64_t pos = -1; TVGetNextLibElement(c, id, &pos, TV_REC_FIGURE) == 0;) {
    if (end >= 0 && pos > end) break;
    if (pos == current) {
      listed = true;
      previous = last;
    }
    int64_t n = 0;
    (void)TVLibItemText(c, header + pos + 2, &n);
    if (n == 0) continue;
    if (first < 0) first = pos;
    if (listed && current >= 0 && pos != current && next < 0) next = pos;
    last = pos;
  }
  if (first < 0 || !listed) return -1;
  if (current < 0) return forward ? first : last;
  if (forward) return next >= 0 ? next : first;
  return previous >= 0 ? previous : last;
}

// "+" and "-": only when exactly one subplot is meant.
int StepFigure(TV_struct** handle, int64_t id, bool forward) {
  TV_struct* c = *handle;
  const int64_t sp = TV_GetSelectedSubPlot(c, id);
  int64_t header = 0;
  if (sp < 0 || TVGetLibOffset(c, id, &header)) return 0;
  const int64_t figure =
      NeighbourFigure(c, id, header, TVGetInstance(c, id)->subplots[sp].figure, forward);
  if (figure < 0) return 0;
  if (int code = TVSetSubPlot(c, id, -1, -1, figure, false)) return code;
  (void)TV_MakeSubPlots(handle, id);
  return 0;
}

// Grid steps: the new size within 1 .. 4 (a size already beyond 4 is not grown).
int StepGrid(TV_struct** handle, int64_t id, int64_t dRows, int64_t dCols) {
  const TVInstance* inst = TVGetInstance(*handle, id);
  auto step = [](int64_t n, int64_t d) {
    if (d > 0) return n < kMaxGridStep ? n + 1 : n;
    return n > 1 ? n - 1 : int64_t(1);
  };
  const int64_t rows = dRows ? step(inst->rows, dRows) : inst->rows;
  const int64_t cols = dCols ? step(inst->cols, dCols) : inst->cols;
  (void)TV_SetSubPlotArray(handle, id, rows, cols);
  return 0;
}

// "l", "L", "d": the targets' common scale bits with this one inverted.
int ToggleScaleOption(TV_struct** handle, int64_t id, int64_t bit) {
  constexpr int64_t kLogMask = 0x13;
  int64_t common = 0;
  TV_GetScaleOptions(*handle, id, &common, nullptr, nullptr);
  TV_SetScaleOptions(*handle, id, kLogMask, (common & kLogMask) ^ bit);
  (void)TV_MakeSubPlots(handle, id);
  return 0;
}

// "g", "G": the grid level, or no grid when every target has that level already.
int ToggleGridLevel(TV_struct* c, int64_t id, int64_t level) {
  constexpr int64_t kNoGrid = 0x10000;
  int64_t common = 0;
  TV_GetGridOptions(c, id, &common, nullptr, nullptr);
  TV_SetGridOptions(c, id, TV_OPT_GRID_LEVEL, (common & level) ? kNoGrid : level);
  return 0;
}

}  // namespace

int TV_HandleKeyShortcut(TV_struct** handle, int64_t id, uint16_t key) {
  TV_struct* c = *handle;
  if (!TVGetInstance(c, id)) return TV_ERR_NONEXISTENT_INSTANCE;
  switch (key) {
    case TV_KEY_BACKSPACE: case kDelete: (void)TV_SetSubPlot(handle, id, -1); return 0;
    case '+': return StepFigure(handle, id, true);
    case '-': return StepFigure(handle, id, false);
    case '0': case 'Z': return TV_Redo(handle, id);
    case '9': case 'z': return TV_Undo(handle, id);
    case '1': case '2': case '3': case '4': case '5': TV_SetAction(c, key - '0'); return 0;
    case 'g': return ToggleGridLevel(c, id, 0x20000);
    case 'G': return ToggleGridLevel(c, id, 0x40000);
    case 'l': return ToggleScaleOption(handle, id, TV_KIND_LOG_X);
    case 'L': return ToggleScaleOption(handle, id, TV_KIND_LOG_Y);
    case 'd': return ToggleScaleOption(handle, id, TV_KIND_DB_Y);
    case 'm': return StepGrid(handle, id, 0, 1);
    case 'n': return StepGrid(handle, id, 0, -1);
    case 'k': return StepGrid(handle, id, 1, 0);
    case 'j': return StepGrid(handle, id, -1, 0);
    case 'o':
      TV_LockedScale(c, id);
      (void)TV_MakeSubPlots(handle, id);
      return 0;
    default: return TV_ERR_UNDEF_ELEMENT;
  }
}

int TV_Keydown(TV_struct** handle, int64_t id, uint16_t key) {
  TV_struct* c = *handle;
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  int64_t header = 0;
  if (int code = TVGetLibOffset(c, id, &header)) return code;
  if (inst->editingField >= 0) return TVHandleEditingField(handle, id, key);
  const int64_t handler = KeydownHandler(c, id, header, key);
  if (handler < 0) return TV_HandleKeyShortcut(handle, id, key);

  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_KEYDOWN);
  TVCallArgs a;
  a.instance = id;
  a.handler = handler;
  a.eventKind = TV_REC_KEYDOWN;
  a.key = key;
  a.name = "keydown";
  if (int code = TVCallFunction(handle, a)) {
    (void)TVV_PopFrame(Vars(*handle), id);
    return code == ZIA_ERR_NESTED_CALL ? 0 : code;
  }
  (void)TV_MakeSubPlots(handle, id);
  TVCallWatchHandlers(handle, id);
  if (int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id)) *flags |= TV_UPDATE_FIGURE_CHANGED;
  return 0;
}
