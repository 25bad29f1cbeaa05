/*
 * Maps a menu command and its tag to runtime calls in three ways: the GUI command number a
 * document may remove, the change that running it makes, and the state its item shows. All three
 * look tags up in the same style of table, where 0 means that the tag has no entry. Running a
 * command reads the present option word and writes back a value under a mask; the state is read
 * from the same words. Running holds the busy guard for its whole length, while the state query
 * only asks whether the runtime is busy.
 */
#include "shell/fig_options.h"

#include "runtime/tv_exec.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_scaleopts.h"
#include "shell/fig_forward.h"

namespace {

// The bit of tag 1..n in a table; 0 outside it.
template <size_t N>
int64_t BitOf(const int64_t (&bits)[N], int64_t tag) {
  // N comes from the array's type, so adding a table entry widens the valid range by itself.
  return tag >= 1 && tag <= int64_t(N) ? bits[tag - 1] : 0;
}

constexpr int64_t kOptionBits[] = {0x80000, 0x100000, 0x200000, 0x1000000};
constexpr int64_t kGridBits[] = {0x10000, 0x20000, 0x40000, 4, 128, 4096};
constexpr int64_t kScaleBits[] = {1, 2, 4, 8, 16, 32};
// The union of the first three grid bits. Writing one style under this mask clears the other two.
constexpr int64_t kGridStyles = 0x70000;

// GUI commands by tag; 0 where a tag has none.
constexpr int64_t kActionCommands[] = {2, 3, 5, 7, 9};
// Tags 3 and 4 hold 0 and tag 6 lies past the end, so these scale items have no GUI command.
constexpr int64_t kScaleCommands[] = {18, 19, 0, 0, 20};
constexpr int64_t kSyncCommands[] = {21, 22, 23, 24};
// Entries stand in tag order, not number order: tag 4 maps to 31.
constexpr int64_t kOptionCommands[] = {30, 32, 33, 31};
constexpr int64_t kGridCommands[] = {34, 35, 36, 37, 38, 39};

bool ValidLayoutTag(int64_t tag) {
  // Tag 23 splits into 2 rows and 3 columns. Tag 20 fails with 0 columns, tag 51 with 5 rows, and
  // negative tags fail on either part.
  const int64_t rows = tag / 10, cols = tag % 10;
  return rows >= 1 && rows <= 4 && cols >= 1 && cols <= 4;
}

// The camera property of a tag and its mixed flag; false (no property) for other tags. *applies: some target
// is in 3-D mode.
bool CamProperty(TV_struct* ctx, int64_t id, int64_t tag, bool* value, bool* mixed, bool* applies) {
  bool target = false, targetMixed = false, view = false, viewMixed = false, up = false, upMixed = false;
  bool perspective = false, perspectiveMixed = false;
  *applies = TV_GetCamProperties(ctx, id, &target, &targetMixed, &view, &viewMixed, &up, &upMixed, &perspective,
                                 &perspectiveMixed);
  // The tags run in another order than the runtime's arguments: perspective is tag 1 here but
  // comes last in the call above. The setters in TVFigRunCommand follow this tag order.
  switch (tag) {
    case 1: *value = perspective, *mixed = perspectiveMixed; return true;
    case 2: *value = target, *mixed = targetMixed; return true;
    case 3: *value = view, *mixed = viewMixed; return true;
    case 4: *value = up, *mixed = upMixed; return true;
    default: *value = *mixed = false; return false;
  }
}

}  // namespace

int64_t TVFigOptionBit(int64_t tag) { return BitOf(kOptionBits, tag); }
int64_t TVFigGridBit(int64_t tag) { return BitOf(kGridBits, tag); }
int64_t TVFigScaleBit(int64_t tag) { return BitOf(kScaleBits, tag); }

bool TVFigGridChange(int64_t tag, int64_t v, int64_t* mask, int64_t* value) {
  switch (tag) {
    // The three styles toggle against each other: the style in force goes back to none, or to basic.
    case 1: *mask = kGridStyles, *value = (v & 0x10000) ? 0x20000 : 0x10000; return true;
    // For example, tag 2 on a word with 0x20000 gives 0x10000, and choosing it again gives 0x20000
    // back.
    case 2: *mask = kGridStyles, *value = (v & 0x20000) ? 0x10000 : 0x20000; return true;
    case 3: *mask = kGridStyles, *value = (v & 0x40000) ? 0x20000 : 0x40000; return true;
    case 4: case 5: case 6: {
      // These bits toggle on their own. With tag 5 and word 0x20080 the mask is 128 and the value
      // 0, so the style bit stays outside the change.
      const int64_t bit = TVFigGridBit(tag);
      *mask = bit, *value = (v & bit) ? 0 : bit;
      return true;
    }
    default: return false;
  }
}

int64_t TVFigScaleSyncKind(int64_t tag) { return tag >= 1 && tag <= 4 ? int64_t(1) << (tag - 1) : 1; }

int64_t TVFigGUICommandFor(TVFigCommand command, int64_t tag) {
  switch (command) {
    case TVFigCommand::ResetTVFile: return 1;
    case TVFigCommand::SetAction: return BitOf(kActionCommands, tag);
    case TVFigCommand::SelectAll: return 10;
    case TVFigCommand::LockedScale: return 12;
    case TVFigCommand::ScaleOptions: return BitOf(kScaleCommands, tag);
    case TVFigCommand::ScaleSync: return BitOf(kSyncCommands, tag);
    case TVFigCommand::SelectScaleSyncGroup: return 25;
    case TVFigCommand::FigureOptions: return BitOf(kOptionCommands, tag);
    case TVFigCommand::FigureGrid: return BitOf(kGridCommands, tag);
    case TVFigCommand::CenteredLabels: return 40;
    case TVFigCommand::IdleProcessing: return 41;
    case TVFigCommand::FigureLayout:
      if (tag == 100) return 70;
      if (tag == 101) return 69;
      // Each row takes a step of 5 for its four columns: tag 11 gives 49, 14 gives 52, 21 gives 54
      // and 44 gives 67, which stays below the two free-layout numbers.
      return ValidLayoutTag(tag) ? 5 * (tag / 10) + tag % 10 + 43 : 0;
    default: return 0;
  }
}

bool TVFigIsCommandRemoved(TVObjC& tv, int64_t id, TVFigCommand command, int64_t tag) {
  const int64_t gui = TVFigGUICommandFor(command, tag);
  // A command without a number is never looked up and counts as not removed.
  return gui != 0 && TV_IsGUICommandRemoved(*tv.getTVPtr(), id, gui);
}

bool TVFigCommandIsToggle(TVFigCommand command) {
  switch (command) {
    case TVFigCommand::SelectScaleSyncGroup:
    case TVFigCommand::SelectAll:
    case TVFigCommand::Undo:
    case TVFigCommand::Redo:
    case TVFigCommand::ResetTVFile:
    case TVFigCommand::Reload: return false;
    // Layout and mouse-tool items count as toggles too, since their check mark shows the current
    // choice.
    default: return true;
  }
}

int TVFigRunCommand(TVObjC& tv, int64_t id, TVFigCommand command, int64_t tag, bool* postProcess) {
  *postProcess = false;
  // The test comes before the guard, which lasts until the function returns and so covers each
  // runtime call in the switch. The flag was cleared above, so this early return leaves it
  // defined.
  if (tv.runtimeBusy()) return kTVFigNothingDue;
  TVObjC::Busy busy(tv);
  TV_struct** handle = tv.getTVPtr();
  // The pointer is read once. No case uses it after a call that takes the handle, since such a
  // call is able to replace what the handle points to.
  TV_struct* ctx = *handle;
  *postProcess = true;
  switch (command) {
    case TVFigCommand::LockedScale:
      TV_LockedScale(ctx, id);
      return TV_MakeSubPlots(handle, id);
    case TVFigCommand::ScaleOptions: {
      int64_t word = 0;
      TV_GetScaleOptions(ctx, id, &word, nullptr, nullptr);
      // Each axis's linear, logarithmic and decibel forms share one mask.
      static constexpr int64_t kMasks[] = {9, 18, 36, 9, 18, 36};
      const int64_t bit = TVFigScaleBit(tag);
      // The exclusive or flips the tag's own bit, and the mask confines the change to one axis:
      // tag 5 has bit 16 and mask 18, that is 2 + 16. A tag without a bit changes no option, but
      // the subplots are still made.
      if (bit) TV_SetScaleOptions(ctx, id, BitOf(kMasks, tag), word ^ bit);
      return TV_MakeSubPlots(handle, id);
    }
    case TVFigCommand::FigureOptions: {
      const int64_t bit = TVFigOptionBit(tag);
      if (!bit) return 0;
      int64_t word = 0;
      TV_GetGridOptions(ctx, id, &word, nullptr, nullptr);
      // The whole word is inverted, but the mask names a single bit, so that bit alone is toggled.
      TV_SetGridOptions(ctx, id, bit, ~word);
      return 0;
    }
    case TVFigCommand::FigureGrid: {
      int64_t word = 0, mask = 0, value = 0;
      TV_GetGridOptions(ctx, id, &word, nullptr, nullptr);
      if (TVFigGridChange(tag, word, &mask, &value)) TV_SetGridOptions(ctx, id, mask, value);
      return 0;
    }
    case TVFigCommand::ScaleSync: TV_SetScaleSyncForSelection(ctx, id, TVFigScaleSyncKind(tag)); return 0;
    case TVFigCommand::SelectScaleSyncGroup: TV_SelectScaleSyncGroup(ctx, id); return 0;
    case TVFigCommand::CenteredLabels:
      *postProcess = false;
      TV_SetCenteredLabels(ctx, id, !TV_GetCenteredLabels(ctx, id));
      return 0;
    case TVFigCommand::IdleProcessing:
      *postProcess = false;
      TV_SetIdleState(ctx, id, !TV_IsIdleEnabled(ctx, id));
      return 0;
    case TVFigCommand::FigureLayout:
      // The free layouts must be caught before the division below, which would read 100 as 10 rows
      // and 0 columns.
      if (tag == 100 || tag == 101) {
        TV_MakeSubPlotsFree(ctx, id, tag == 100);
        return 0;
      }
      return TV_SetSubPlotArray(handle, id, tag / 10, tag % 10);
    case TVFigCommand::View3d: {
      bool value = false, mixed = false, applies = false;
      if (CamProperty(ctx, id, tag, &value, &mixed, &applies)) {
        void (*const setters[])(TV_struct*, int64_t, bool) = {&TV_SetCamPerspective, &TV_SetCamAutoTarget,
                                                               &TV_SetCamAutoView, &TV_SetCamAutoUpVector};
        // The index stays within the four setters because CamProperty answers true only for tags 1
        // to 4.
        setters[tag - 1](ctx, id, !value);
      }
      return TV_MakeSubPlots(handle, id);
    }
    case TVFigCommand::SelectAll: return TV_SelectAllSubPlots(ctx, id, true);
    case TVFigCommand::Undo: return TV_Undo(handle, id);
    case TVFigCommand::Redo: return TV_Redo(handle, id);
    default: *postProcess = false; return ZIA_ERR_NOT_SUPPORTED;
  }
}

TVFigCommandState TVFigStateOf(TVObjC& tv, int64_t id, TVFigCommand command, int64_t tag) {
  TVFigCommandState s;
  if (tv.runtimeBusy()) {
    s.enabled = false;
    return s;
  }
  TV_struct* ctx = *tv.getTVPtr();
  // A word's bit: checked, or mixed when the targets disagree on it.
  auto fromWords = [&s](int64_t bit, int64_t word, int64_t enabled, int64_t differ) {
    // A bit of 0, from a tag outside the table, gives a disabled and unchecked item. With word 6
    // and differ 2, bit 4 is checked, while bit 2 is mixed and therefore unchecked.
    s.enabled = (enabled & bit) != 0;
    s.mixed = (differ & bit) != 0;
    s.checked = !s.mixed && (word & bit) != 0;
  };
  switch (command) {
    case TVFigCommand::LockedScale: {
      bool differ = false;
      const bool locked = TV_AreScalesLocked(ctx, id, &differ);
      s.enabled = TV_IsLockedScaleEnabled(ctx, id);
      s.mixed = differ;
      s.checked = !differ && locked;
      break;
    }
    case TVFigCommand::ScaleOptions:
    case TVFigCommand::FigureOptions:
    case TVFigCommand::FigureGrid: {
      int64_t word = 0, enabled = 0, differ = 0;
      if (command == TVFigCommand::ScaleOptions) TV_GetScaleOptions(ctx, id, &word, &enabled, &differ);
      else TV_GetGridOptions(ctx, id, &word, &enabled, &differ);
      const int64_t bit = command == TVFigCommand::ScaleOptions  ? TVFigScaleBit(tag)
                          : command == TVFigCommand::FigureOptions ? TVFigOptionBit(tag)
                                                                   : TVFigGridBit(tag);
      fromWords(bit, word, enabled, differ);
      break;
    }
    case TVFigCommand::ScaleSync: {
      // TVFigScaleSyncKind turns foreign tags into kind 1, so without this test tag 5 would show
      // the state of tag 1.
      if (tag < 1 || tag > 4) break;
      int64_t enabled = 0, differ = 0;
      const int64_t kinds = TV_GetScaleSyncForSelection(ctx, id, &enabled, &differ);
      fromWords(TVFigScaleSyncKind(tag), kinds, enabled, differ);
      break;
    }
    case TVFigCommand::SelectScaleSyncGroup: s.enabled = TV_CanSelectScaleSyncGroup(ctx, id); break;
    case TVFigCommand::CenteredLabels: s.checked = TV_GetCenteredLabels(ctx, id); break;
    case TVFigCommand::IdleProcessing:
      s.checked = TV_IsIdleEnabled(ctx, id);
      s.enabled = TV_DoesIdleHandlerExist(ctx, id);
      break;
    case TVFigCommand::FigureLayout: {
      s.enabled = TV_AreSubPlotLayoutCmdEnabled(ctx, id);
      bool fixed = false, proportional = false;
      const bool free = TV_AreSubPlotsFree(ctx, id, &fixed, &proportional);
      if (tag == 100) {
        s.checked = free && fixed;
      } else if (tag == 101) {
        s.checked = free && proportional;
      } else {
        int64_t rows = 0, cols = 0;
        TV_GetSubPlotArray(ctx, id, &rows, &cols);
        // The array size counts only while the subplots are not free, so a free layout never
        // checks a rows-and-columns item as well. Tag 23 is checked for 2 rows and 3 columns.
        s.checked = !free && rows == tag / 10 && cols == tag % 10;
      }
      break;
    }
    case TVFigCommand::View3d: {
      bool value = false, mixed = false, applies = false;
      const bool known = CamProperty(ctx, id, tag, &value, &mixed, &applies);
      // The item is disabled when no target is in 3-D mode, even though the property has a value.
      s.enabled = applies && known;
      s.mixed = mixed;
      s.checked = !mixed && value;
      break;
    }
    case TVFigCommand::SelectAll: s.enabled = TV_CanSelectAllSubPlots(ctx, id); break;
    case TVFigCommand::Undo: s.enabled = TV_CanUndo(ctx, id); break;
    case TVFigCommand::Redo: s.enabled = TV_CanRedo(ctx, id); break;
    case TVFigCommand::ResetTVFile:
    case TVFigCommand::Reload: s.enabled = TV_IsInteractive(ctx, id); break;
    case TVFigCommand::SetAction: {
      int64_t tool = 0;
      // A failed query leaves tool at 0, so the result code has to be tested before the
      // comparison.
      s.checked = TVFig::getAction(tv, &tool) == 0 && tool == tag;
      break;
    }
  }
  return s;
}
