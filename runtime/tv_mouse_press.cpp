// Handler calls may grow and move the block: the context, the instance and every subplot are looked up
// again after each call and each remake.
#include "runtime/tv_mouse_press.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/zia_base.h"
#include "engine/zia_charset.h"
#include "engine/ziu.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_zoom.h"
#include "render/tv_plot_callbacks.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_special.h"
#include "runtime/tv_stdparam.h"

namespace {

// The subplot record; the instance is looked up each time, since the block may have moved since the last one.
TVSubplot* Sp(TV_struct* c, int64_t id, int64_t subplot) {
  // The pointer is good only until the next handler call or remake, so the functions below fetch
  // it again instead of keeping it across such calls.
  TVInstance* inst = TVGetInstance(c, id);
  assert(inst && subplot >= 0 && subplot < TV_MAX_SUBPLOTS);
  return &inst->subplots[subplot];
}

// Drops the gesture without touching the undo frame or the rubber band. With a negative subplot,
// later drags and the release answer that there is nothing to handle.
void ResetGesture(TV_struct* c) {
  c->gesture.gestureMode = TV_GESTURE_NONE;
  c->gesture.gestureSubplot = -1;
}

void NewFrame(TV_struct* c, int64_t id, int64_t reason) { (void)TVV_CreateNewFrame(TVMouseVars(c), id, reason); }
void DropFrame(TV_struct* c, int64_t id) { (void)TVV_PopFrame(TVMouseVars(c), id); }

// Clears only the instance's selection. A gesture that still needs the subplots keeps them in
// linkedMask.
void ClearSelection(TVInstance* inst) {
  inst->selection = 0;
  inst->updateFlags |= TV_UPDATE_REDRAW | TV_UPDATE_FIGURE_CHANGED;
}

// Hosts may leave the callback unset, and messages are then dropped. An empty text removes the
// message shown before.
void ShowStatus(TV_struct* c, int64_t id, const char* text) {
  if (c->statusMessageCB) c->statusMessageCB(c, id, text, c->statusMessageData);
}

// Calls the subplot's handler in that slot; 10200 is never returned here (the caller checks the slot).
int CallSlot(TV_struct** handle, int64_t id, int64_t subplot, int slot, int64_t kind, const char* name) {
  // The slot is read from the current block just before the call, so the caller must have made
  // sure, since the last remake, that it holds a handler.
  TVCallArgs a;
  a.instance = id;
  a.handler = Sp(*handle, id, subplot)->handlers[slot];
  a.subplot = subplot;
  a.eventKind = kind;
  a.name = name;
  return TVCallFunction(handle, a);
}

bool HasSlot(TV_struct* c, int64_t id, int64_t subplot, int slot) {
  return Sp(c, id, subplot)->handlers[slot] >= 0;
}

bool ElementHit(const TVClickState& k) { return (k.flags & TV_CLICK_ID) != 0; }

// The hit test into the runtime's click state, with or without effects.
bool HitTest(TV_struct* c, int64_t id, int64_t subplot, bool shift, bool apply, double x, double y,
             uint8_t* changed) {
  // The reset comes first so that nothing from an earlier click is left in values that this hit
  // doesn't set. changed may be null when the caller doesn't need it.
  TVResetClick(&c->click);
  c->click.subplot = subplot;
  return TVConvertClick(c, id, subplot, &Sp(c, id, subplot)->scale, shift, apply, x, y, c->plotCB->clickMaxDist,
                        changed, &c->click);
}

// The press on the handlers path (gesture mode 1).
int PressHandlers(TV_struct** handle, int64_t id, int64_t sp, bool shift, double x, double y) {
  // Runs the hit test, then sorts out panel scrolling, legend drags and text fields, and only then
  // calls mousedown and the first mousedrag. Returning 0 with gestureSubplot set keeps the gesture
  // alive for TV_MouseDrag and TV_MouseUp.
  TV_struct* c = *handle;
  const bool script = TV_IsTVScript(c, id);
  uint8_t changed = 0;
  HitTest(c, id, sp, shift, true, x, y, &changed);
  TVScale* s = &Sp(c, id, sp)->scale;
  if (script) TVConvertDrag(c, id, sp, s, shift, &c->click, x, y, nullptr);
  TVInstance* inst = TVGetInstance(c, id);
  // No valid scale and no element hit leaves only the panel itself to act on; it either scrolls
  // or, without a y state, ends the gesture.
  if (!s->valid && !ElementHit(c->click)) {
    if (s->state[TV_AXIS_Y] != 0) {
      // A scrollable control panel: the click's pixel follows the panel's scroll position.
      c->click.py += s->window[2] < s->window[3] ? s->yOffset : -s->yOffset;
      inst->updateFlags |= TV_UPDATE_REDRAW;
    } else {
      c->gesture.gestureSubplot = -1;
    }
    return 0;
  }
  if (c->click.flags & TV_CLICK_LEGEND) {
    // Saved before the frame is opened, so the frame below holds the figure as it was before the
    // legend moved.
    TVSaveCurrentFigureProps(c, id);
    NewFrame(c, id, TV_FRAME_GESTURE);
    c->gesture.moved = 0;
    return 0;
  }
  TVSubplot* rec = Sp(c, id, sp);
  (void)TVGetFigEntries(c, id, rec->figure, ElementHit(c->click) ? c->click.id : -1, rec->handlers, nullptr,
                        nullptr);
  // TV_MouseDown closed an earlier field, so an open one here comes from this hit test: the press
  // went into a text field and no handler is called.
  if (inst->editingField >= 0) {
    inst->updateFlags |= TV_UPDATE_REDRAW;
    return 0;
  }
  // The scale stays blocked during the whole gesture so that it doesn't change under the pointer.
  // fail and the release both lift it, and a new way out that ends the gesture must do so too.
  TVBlockScale(&rec->scale, true);
  // Looks the subplot up through the handle, because it may be called after a handler or a remake
  // has moved the block.
  auto fail = [&](int code) {
    TVBlockScale(&Sp(*handle, id, sp)->scale, false);
    ResetGesture(*handle);
    return code;
  };
  // mousedown runs before the gesture's frame is opened, so popping that frame after a failed drag
  // doesn't take back what mousedown did.
  if (HasSlot(c, id, sp, TV_SP_MOUSEDOWN)) {
    int code = CallSlot(handle, id, sp, TV_SP_MOUSEDOWN, TV_REC_MOUSEDOWN, "mousedown");
    if (code == 0) code = TV_MakeSubPlots(handle, id);
    if (code) return fail(code);
    c = *handle;
  }
  // Read only now, because the rebuild after mousedown may have changed the slots.
  const bool drag = HasSlot(c, id, sp, TV_SP_MOUSEDRAG), dragCont = HasSlot(c, id, sp, TV_SP_MOUSEDRAGCONT);
  if (!drag && !dragCont) {
    // A subplot with only a mouseup handler still gets a frame, since the release pops one if that
    // handler fails.
    if (HasSlot(c, id, sp, TV_SP_MOUSEUP)) {
      NewFrame(c, id, TV_FRAME_GESTURE);
      TVConvertDrag(c, id, sp, &Sp(c, id, sp)->scale, shift, &c->click, x, y, nullptr);
      return 0;
    }
    // Without a handler the press counts as handled only for a script or if the hit test itself
    // changed something.
    if (script || changed) return 0;
    return fail(TV_MOUSE_NOT_HANDLED);
  }
  NewFrame(c, id, TV_FRAME_GESTURE);
  TVConvertDrag(c, id, sp, &Sp(c, id, sp)->scale, shift, &c->click, x, y, nullptr);
  // In tracking mode mousedrag is not called now but once, at the release.
  if (c->click.flags & TV_CLICK_TRACKING) return 0;
  // Starts as the nested call error so that the tests below treat a missing mousedrag like one
  // that passed the event on to mousedragcont.
  int code = ZIA_ERR_NESTED_CALL;
  if (drag) code = CallSlot(handle, id, sp, TV_SP_MOUSEDRAG, TV_REC_MOUSEDRAG, "mousedrag");
  if ((!drag || code == ZIA_ERR_NESTED_CALL) && dragCont)
    code = CallSlot(handle, id, sp, TV_SP_MOUSEDRAGCONT, TV_REC_MOUSEDRAGCONT, "mousedragcont");
  if (code == 0) {
    if ((code = TV_MakeSubPlots(handle, id))) return fail(code);
    return 0;
  }
  if (code == ZIA_ERR_NESTED_CALL && dragCont) {
    (void)TV_MakeSubPlots(handle, id);
    return fail(code);
  }
  // Drops what the failed handler wrote, then rebuilds the figure from the variables of the frame
  // below.
  DropFrame(*handle, id);
  (void)TV_MakeSubPlots(handle, id);
  return fail(code);
}

// The press of the select tool on subplot sp.
int PressSelect(TV_struct** handle, int64_t id, int64_t sp, bool shift, double x, double y) {
  // Updates the selection and sets up the state that DragSelect works from: the selection in
  // linkedMask, no cell reached yet, and the press position both as start and as current point.
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  TVGestureState& g = c->gesture;
  const int64_t bit = int64_t(1) << sp;
  // Shift toggles the subplot. Without it, a subplot that is already selected leaves the selection
  // alone, so a group can be dragged: selection 0110 stays on a press in subplot 1 and becomes
  // 1000 on a press in subplot 3.
  if (shift)
    inst->selection ^= bit;
  else if (!(inst->selection & bit))
    inst->selection = bit;
  inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
  g.linkedMask = inst->selection;
  g.selMoved = -1;
  g.moved = 0;
  g.pressX = g.curX = x;
  g.pressY = g.curY = y;
  // Saved before the frame is opened, so an undo finds the layout of the press; the grid drag also
  // starts from these properties.
  TVSaveCurrentFigureProps(c, id);
  NewFrame(c, id, TV_FRAME_SELECT);
  int code = 0;
  if (inst->freeLayout) {
    // Bringing subplots to the front renumbers them: the pressed index is updated through its
    // address, and the mask and the saved properties are taken again to match the new order.
    TVBringSelSubPlotsToFront(c, id, &g.gestureSubplot);
    g.linkedMask = inst->selection;
    TVSaveCurrentFigureProps(c, id);
    code = TV_MakeSubPlots(handle, id);
    c = *handle;
  } else {
    inst->updateFlags |= TV_UPDATE_REDRAW;
  }
  // Toggling with shift, and a press in a script, only select. The gesture ends here, so the code
  // says not handled although the selection has changed.
  if (shift || TV_IsTVScript(c, id)) {
    ResetGesture(c);
    return TV_MOUSE_NOT_HANDLED;
  }
  if (code) ResetGesture(c);
  return code;
}

// --- Text fields ---------------------------------------------------------------------------------------------

// The text field at list index `at` of the instance's list: the index must start an element of the current
// list (the index survives remakes, the list may not) and that element must read as a text field.
bool FieldAt(TV_struct* c, int64_t id, int64_t at, double** list, TVElementRef* ref, TVTextFieldView* view) {
  int64_t length = 0;
  if (!TVGetPlotBlock(TVPlotArea(c), id, list, &length) || at < 0 || at >= length) return false;
  int64_t i = 0;
  // Elements have different lengths, so the list is walked from its start, a header and n values
  // at a time. An index that falls inside an element makes i jump past it and is refused below.
  while (i < at) {
    TVElementRef step;
    if (!TVElementAt(*list, length, i, &step)) return false;
    i += TV_EL_HEADER_DOUBLES + step.n;
  }
  if (i != at || !TVElementAt(*list, length, at, ref)) return false;
  if (ref->kind != TV_EL_NUMBER_FIELD && ref->kind != TV_EL_TEXT_FIELD) return false;
  return TVElementPayloadValid(*ref) && TVReadTextField(*ref, view);
}

// editingState holds the field's list index, then the start and end of the selected text in bytes;
// -1 in all of them stands for no field.
void EndEditing(TVInstance* inst) {
  inst->editingField = -1;
  inst->editingState[0] = inst->editingState[1] = inst->editingState[2] = -1;
}

// The value of a numeric field's text; false when a decimal field holds no number.
bool FieldNumber(const TVTextFieldView& v, double* out) {
  double value = 0;
  // Hexadecimal and octal text is read digit by digit, with 1F giving 1 * 16 + 15 = 31. An empty
  // text gives 0, whereas a decimal field without a number is refused.
  if (v.base == 16 || v.base == 8) {
    for (int64_t i = 0; i < v.fieldBytes; ++i) {
      const int ch = static_cast<unsigned char>(v.field[i]);
      int digit = ch - '0';
      if (v.base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
      if (v.base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
      value = value * double(v.base) + digit;
    }
    *out = value;
    return true;
  }
  int64_t pos = 0;
  if (!ZIUDecodeReal(v.field, v.fieldBytes, &pos, &value)) return false;
  *out = value;
  return true;
}

// Checks a single typed character, not the whole text: 1e- can be typed in a decimal field, and
// whether it is a number is settled by FieldNumber at the commit.
bool Accepts(int64_t kind, int64_t base, const unsigned char* bytes, int64_t n) {
  if (kind != TV_EL_NUMBER_FIELD) return true;
  if (n != 1) return false;
  const int ch = bytes[0];
  const bool digit = ch >= '0' && ch <= '9';
  if (base == 16) return digit || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
  if (base == 8) return ch >= '0' && ch <= '7';
  return digit || ch == '-' || ch == '.' || ch == 'E' || ch == 'e';
}

// The next text field after `at` in the segment of `subplot`, wrapping once to the segment's start; -1 when
// the segment holds no other field.
int64_t NextField(const double* list, int64_t length, int64_t subplot, int64_t at) {
  // Finds the marker that opens the subplot's segment and walks on from there, so a Tab doesn't
  // leave the subplot.
  int64_t start = -1;
  TVElementRef ref;
  for (int64_t i = 0; TVElementAt(list, length, i, &ref); i += TV_EL_HEADER_DOUBLES + ref.n)
    if (ref.kind == TV_EL_SUBPLOT_START && ref.n >= 1 && TVListInt(ref.p[0]) == subplot) {
      start = i;
      break;
    }
  if (start < 0) return -1;
  int64_t first = -1;
  TVElementWalk walk;
  TVStartWalk(&walk, list, length, start);
  while (TVNextElement(&walk, &ref)) {
    if (ref.kind != TV_EL_NUMBER_FIELD && ref.kind != TV_EL_TEXT_FIELD) continue;
    // With fields at 40, 90 and 150, a Tab from 90 gives 150, and one from 150 goes back to 40. A
    // field alone in its segment gives -1, which ends the editing.
    if (ref.index > at) return ref.index;
    if (first < 0 && ref.index != at) first = ref.index;
  }
  return first;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the byte that starts the character: for a
// two-byte character at 4 and 5, position 5 gives 4.
int64_t CharStart(const char* text, int64_t pos) {
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}
// The position after the character at pos, so the caret never stops between its bytes. At the end
// of the text it stays there.
int64_t CharEnd(const char* text, int64_t length, int64_t pos) {
  if (pos < length) ++pos;
  while (pos < length && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

// --- Tools ----------------------------------------------------------------------------------------------------

void TV_SetAction(TV_struct* c, int64_t tool) {
  // 9 and 10 are stored as the zoom tool, 11 to 15 as the drag tool.
  if (tool < TV_TOOL_HANDLERS || tool > 15) return;
  // Only the tool for coming presses changes; a drag in progress goes by the gesture mode set at
  // its press.
  c->mouseTool = tool <= TV_TOOL_DRAG_X ? tool : tool <= 10 ? TV_TOOL_ZOOM : TV_TOOL_DRAG;
  TVSetAllUpdatePlotFlags(c, TV_UPDATE_FIGURE_CHANGED, TV_UPDATE_FIGURE_CHANGED);
}

int64_t TV_GetAction(TV_struct* c) { return c->mouseTool; }

bool TV_AreActionsEnabled(TV_struct* c, int64_t id) {
  return TVGetInstance(c, id) && (TVHasFigure(c, id) || TV_IsTVScript(c, id));
}

// --- Press and release ------------------------------------------------------------------------------------------

int TV_MouseDown(TV_struct** handle, int64_t id, bool shift, double x, double y) {
  // Finds the subplot and the action under the pointer, fixes the linked subplots, opens an undo
  // frame and stores the press point that the drag and the release start from. Any result but 0
  // means that no gesture goes on.
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (!TV_AreActionsEnabled(c, id)) return TV_MOUSE_NOT_HANDLED;
  // A press elsewhere commits the open text field first. The field is closed even if its handler
  // fails, but the error then stops the press.
  if (inst->editingField >= 0) {
    const int code = EnterEditingField(handle, id, true);
    EndEditing(TVGetInstance(*handle, id));
    if (code) return code;
  }
  if ((*handle)->mouseTool != TV_TOOL_HANDLERS) (void)CallMouseOut(handle, id, true, nullptr);
  c = *handle;
  inst = TVGetInstance(c, id);
  TVGestureState& g = c->gesture;
  const int64_t tool = c->mouseTool;
  const bool script = TV_IsTVScript(c, id);
  g.gestureSubplot = -1;
  // A drag event left over from an earlier gesture must not be replayed at the release of this
  // one.
  c->trailingDrag = 0;
  g.selCorner = 0;
  int64_t sp = -1;
  if (tool == TV_TOOL_SELECT) {
    // The corner search also gives its subplot, because a handle may lie outside the window that a
    // plain position test would find.
    g.selCorner = FindSelectionCorner(c, id, x, y, &sp);
    if (sp < 0) sp = TVSubplotAt(inst, x, y, true);
  } else {
    sp = TVSubplotAt(inst, x, y, false);
  }
  if (sp < 0) {
    if (tool == TV_TOOL_SELECT) ClearSelection(inst);
    return TV_MOUSE_NOT_HANDLED;
  }
  if (!script && inst->subplots[sp].handlers[TV_SP_DRAW] < 0 && tool != TV_TOOL_SELECT)
    return TV_MOUSE_NOT_HANDLED;
  g.gestureSubplot = sp;
  int64_t action = GetAction(c, id, sp, shift, x, y);
  // A legend drag runs on the handlers path, where the hit test sets the legend flag that
  // PressHandlers and DragHandlers look for.
  if (action == TV_ACTION_LEGEND) action = TV_TOOL_HANDLERS;

  // Subplots that take part in the gesture with the pressed one.
  g.linkedMask = 0;
  if (inst->selection && action == TV_TOOL_HANDLERS) {
    ClearSelection(inst);
  } else if (inst->selection && action != TV_TOOL_SELECT) {
    const bool xOnly = action == TV_TOOL_ZOOM_X || (action == TV_TOOL_DRAG && shift) ||
                       (action == TV_TOOL_DRAG_X && !shift);
    int64_t mask = 0, count = 0;
    // Only selected subplots with a scale comparable to the pressed one take part; when just x
    // changes, the comparison is told so. A selection 1011 in which only 0 and 3 match a press in
    // 0 gives the mask 1001.
    for (int64_t k = 0; k < TVSubplotCount(inst); ++k)
      if (((inst->selection >> k) & 1) &&
          TVCompareScales(&inst->subplots[k].scale, &inst->subplots[sp].scale, xOnly)) {
        mask |= int64_t(1) << k;
        ++count;
      }
    // The pressed subplot is handled on its own account, so a mask with a single member would link
    // nothing.
    g.linkedMask = count >= 2 ? mask : 0;
    // The selection is hidden during the gesture and put back by the release from linkedMask.
    ClearSelection(inst);
  }

  // Paths that make no hit test would otherwise leave old flags, which DragOverview and TV_MouseUp
  // read.
  c->click.flags = 0;
  TVScale* s = &inst->subplots[sp].scale;
  int64_t part = 0;
  if (CheckOverviewAction(c, s, x, y, &part)) {
    // Part 0 is the overview without a grabbed part. The press then goes on only to the handlers
    // of an interactive figure.
    if (part != 0) {
      c->click.flags = TV_CLICK_OVERVIEW;
      c->click.ix = part;
      c->click.px = x;
      c->click.py = y;
      g.pressX = x;
      g.pressY = y;
      TVSaveCurrentFigureProps(c, id);
      NewFrame(c, id, TV_FRAME_GESTURE);
      g.moved = 0;
      g.gestureMode = TV_ACTION_OVERVIEW;
      return 0;
    }
    if (action != TV_TOOL_HANDLERS || !TVIsFigureInteractive(c, id, inst->subplots[sp].figure)) {
      ResetGesture(c);
      return TV_MOUSE_NOT_HANDLED;
    }
  }

  g.gestureMode = action;
  switch (action) {
    case TV_TOOL_HANDLERS:
      return PressHandlers(handle, id, sp, shift, x, y);
    case TV_TOOL_ZOOM: case TV_TOOL_ZOOM_OUT: case TV_TOOL_ZOOM_X: case TV_TOOL_ZOOM_OUT_X:
      // Asked before the frame is opened, so a refused zoom leaves no empty undo step.
      if (!TVZoomActionAllowed(s, action, shift)) {
        ResetGesture(c);
        return TV_MOUSE_NOT_HANDLED;
      }
      NewFrame(c, id, TV_FRAME_ZOOM);
      // Both corners start at the press point, so a release without a drag has a defined, empty
      // rectangle.
      g.pressX = g.curX = x;
      g.pressY = g.curY = y;
      g.bandVisible = 0;
      return 0;
    case TV_TOOL_DRAG: case TV_TOOL_DRAG_X:
      NewFrame(c, id, TV_FRAME_DRAG);
      g.pressX = x;
      g.pressY = y;
      return 0;
    case TV_TOOL_SELECT:
      return PressSelect(handle, id, sp, shift, x, y);
    case TV_ACTION_ORBIT: case TV_ACTION_DOLLY:
      NewFrame(c, id, TV_FRAME_CAMERA);
      g.pressX = x;
      g.pressY = y;
      return 0;
    case TV_ACTION_DOLLY_FORWARD:
      NewFrame(c, id, TV_FRAME_CAMERA);
      // For this mode the two fields hold distances, not a position: the camera's from its target,
      // which scales all later steps, and the pointer's from the window's centre, which DragCamera
      // updates at each event.
      g.pressX = TVCamGetDistToTarget(s);
      g.pressY = std::hypot(x - (s->window[0] + s->window[1]) / 2, y - (s->window[2] + s->window[3]) / 2);
      return 0;
    default:
      ResetGesture(c);
      return TV_MOUSE_NOT_HANDLED;
  }
}

int TV_MouseUp(TV_struct** handle, int64_t id, bool shift) {
  // The last drag event dropped by the throttle is handled first, so the release works at the
  // pointer's final position. After an error there the gesture is over already.
  if (const int code = TVMouseTrailingDrag(handle, id); code) return code;
  TV_struct* c = *handle;
  TVGestureState& g = c->gesture;
  if (g.gestureSubplot < 0) return TV_MOUSE_NOT_HANDLED;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (inst->editingField >= 0) return 0;
  if (inst->idleState == 1) inst->idleState = 2;
  const int64_t sp = g.gestureSubplot;
  // Cleared before any handler runs; the rest of the release uses the local copy.
  g.gestureSubplot = -1;
  const int64_t tool = c->mouseTool, mode = g.gestureMode;
  const bool viewTool = tool == TV_TOOL_ZOOM || tool == TV_TOOL_ZOOM_X || tool == TV_TOOL_DRAG ||
                        tool == TV_TOOL_ZOOM_OUT || tool == TV_TOOL_ZOOM_OUT_X || tool == TV_TOOL_DRAG_X;
  // The drag's handlers may have rebuilt the figure with fewer subplots, so the index is checked
  // before it is used.
  if (sp >= TVSubplotCount(inst)) {
    g.gestureMode = TV_GESTURE_NONE;
    return 0;
  }
  if (viewTool && !inst->subplots[sp].scale.valid && !ElementHit(c->click)) {
    g.gestureMode = TV_GESTURE_NONE;
    return 0;
  }
  switch (mode) {
    case TV_TOOL_HANDLERS: {
      int result = 0;
      // The one mousedrag call of a tracking gesture, with the click state of the last drag event.
      if ((c->click.flags & TV_CLICK_TRACKING) && HasSlot(c, id, sp, TV_SP_MOUSEDRAG)) {
        result = CallSlot(handle, id, sp, TV_SP_MOUSEDRAG, TV_REC_MOUSEDRAG, "mousedrag");
        if (result) DropFrame(*handle, id);
        c = *handle;
      }
      TVScale* s = &Sp(c, id, sp)->scale;
      // Lifts the block that PressHandlers set, before mouseup and the rebuild, which may then
      // choose new limits.
      TVBlockScale(s, false);
      s->legendPosition[0] = s->legendPosition[1] = -1e9;
      if (HasSlot(c, id, sp, TV_SP_MOUSEUP)) {
        const int code = CallSlot(handle, id, sp, TV_SP_MOUSEUP, TV_REC_MOUSEUP, "mouseup");
        if (code) {
          DropFrame(*handle, id);
          result = code;
        }
      }
      // The rebuild runs after a failed handler too, but its code is reported only if no handler
      // error came before it.
      const int remade = TV_MakeSubPlots(handle, id);
      if (result == 0) result = remade;
      TVCallWatchHandlers(handle, id);
      c = *handle;
      TVResetClick(&c->click);
      c->gesture.gestureMode = TV_GESTURE_NONE;
      if ((inst = TVGetInstance(c, id))) inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
      return result;
    }
    case TV_TOOL_ZOOM: case TV_TOOL_ZOOM_OUT: case TV_TOOL_ZOOM_X: case TV_TOOL_ZOOM_OUT_X: {
      const bool alongX = mode == TV_TOOL_ZOOM_X || mode == TV_TOOL_ZOOM_OUT_X;
      g.bandVisible = 0;
      if (alongX && (inst->subplots[sp].scale.kind & (TV_KIND_EQUAL_UNITS | TV_KIND_PIXEL_UNITS))) {
        g.gestureMode = TV_GESTURE_NONE;
        return TV_MOUSE_NOT_HANDLED;
      }
      // The same choice as in DragZoom, with shift as it is at the release: zoom with shift and
      // zoom out without it both zoom out.
      const bool zoomOut = ((mode == TV_TOOL_ZOOM || mode == TV_TOOL_ZOOM_X) && shift) ||
                           ((mode == TV_TOOL_ZOOM_OUT || mode == TV_TOOL_ZOOM_OUT_X) && !shift);
      const TVScale* pressed = &inst->subplots[sp].scale;
      auto zoom = [&](int64_t k) {
        TVScale* s = &inst->subplots[k].scale;
        double x0 = g.pressX, y0 = g.pressY, x1 = g.curX, y1 = g.curY;
        // The press and current points are pixels in the pressed subplot's window and have to be
        // carried over to the other subplot before they can be used there.
        if (k != sp) {
          TVOffsetCoordChangeSc(pressed, s, &x0, &y0);
          TVOffsetCoordChangeSc(pressed, s, &x1, &y1);
        }
        if (alongX)
          zoomOut ? TVZoomXOut(s, x0) : TVZoomX(s, x0, x1);
        else
          zoomOut ? TVZoomOut(s, x0, y0) : TVZoomRect(s, x0, x1, y0, y1);
      };
      // The order counts: the pressed scale first, then its synchronized partners from it, then
      // the linked subplots that are not synchronized, so no scale is zoomed twice.
      zoom(sp);
      SyncScaleOtherSubplots(c, id, sp);
      for (int64_t k = 0; k < TVSubplotCount(inst); ++k)
        if (k != sp && ((g.linkedMask >> k) & 1) && inst->subplots[k].syncKind == TV_SYNC_NONE) zoom(k);
      // Copied before the rebuild, after which g may point into the old block.
      const int64_t linked = g.linkedMask;
      const int code = TV_MakeSubPlots(handle, id);
      c = *handle;
      inst = TVGetInstance(c, id);
      assert(inst);
      inst->selection = linked;
      TVSaveCurrentFigureProps(c, id);
      inst->updateFlags |= alongX ? TV_UPDATE_REDRAW : TV_UPDATE_REDRAW | TV_UPDATE_FIGURE_CHANGED;
      c->gesture.gestureMode = TV_GESTURE_NONE;
      return code;
    }
    // 12 and 13 complete the camera range 11 to 15; no tool gives them.
    case TV_TOOL_DRAG: case TV_TOOL_DRAG_X: case TV_ACTION_ORBIT: case 12: case 13: case TV_ACTION_DOLLY:
    case TV_ACTION_DOLLY_FORWARD:
      // The scales were changed during the drag itself, so the release only puts the selection
      // back and saves the properties.
      inst->selection = g.linkedMask;
      TVSaveCurrentFigureProps(c, id);
      inst->updateFlags |= TV_UPDATE_REDRAW | TV_UPDATE_FIGURE_CHANGED;
      g.gestureMode = TV_GESTURE_NONE;
      return 0;
    case TV_TOOL_SELECT:
      g.moved = 0;
      // In a grid, selMoved is still -1 if no drag event was handled; the frame opened by the
      // press is then dropped, so a mere click leaves no undo step.
      if (inst->freeLayout || g.selMoved >= 0)
        TVSaveCurrentFigureProps(c, id);
      else
        DropFrame(c, id);
      inst->updateFlags |= TV_UPDATE_REDRAW;
      g.gestureMode = TV_GESTURE_NONE;
      return 0;
    default:
      g.gestureMode = TV_GESTURE_NONE;
      return 0;
  }
}

int TV_MouseDoubleClick(TV_struct** handle, int64_t id, bool shift, double x, double y) {
  TV_struct* c = *handle;
  if (c->mouseTool != TV_TOOL_HANDLERS) return 0;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  // Ends a gesture that the clicks before may have left, so that the following release isn't taken
  // for its end.
  c->gesture.gestureSubplot = -1;
  c->gesture.selCorner = 0;
  const int64_t sp = TVSubplotAt(inst, x, y, false);
  if (sp < 0 || !HasSlot(c, id, sp, TV_SP_MOUSEDOUBLECLICK)) return 0;
  if (inst->selection)
    ClearSelection(inst);
  else
    c->gesture.linkedMask = 0;
  HitTest(c, id, sp, shift, false, x, y, nullptr);
  if (int code = CallSlot(handle, id, sp, TV_SP_MOUSEDOUBLECLICK, TV_REC_MOUSEDOUBLECLICK, "mousedoubleclick"))
    return code;
  const int code = TV_MakeSubPlots(handle, id);
  TVCallWatchHandlers(handle, id);
  // The instance is looked up again and tested, since the handlers may have closed it or moved the
  // block.
  if ((inst = TVGetInstance(*handle, id))) inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
  return code;
}

// --- Hover and leave -----------------------------------------------------------------------------------------

int TV_MouseOver(TV_struct** handle, int64_t id, bool shift, double x, double y) {
  if (int code = TVMouseThrottle(*handle)) return code;
  if ((*handle)->mouseTool != TV_TOOL_HANDLERS) (void)CallMouseOut(handle, id, true, nullptr);
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (inst->editingField >= 0) return TV_MOUSE_EDITING;
  const int64_t tool = c->mouseTool;
  // Overwritten further down once a drawn subplot with the handlers tool is found; the early
  // returns leave no subplot behind.
  c->gesture.gestureSubplot = -1;
  const int64_t sp = TVSubplotAt(inst, x, y, false);
  if (sp < 0) return CallMouseOut(handle, id, true, nullptr);
  TVScale* s = &inst->subplots[sp].scale;
  int64_t part = 0;
  // An overview part takes precedence over the handlers. Only part 0 of an interactive figure
  // under the handlers tool lets the event through to mouseover.
  if (CheckOverviewAction(c, s, x, y, &part) &&
      (part != 0 || tool != TV_TOOL_HANDLERS || !TVIsFigureInteractive(c, id, inst->subplots[sp].figure))) {
    ShowStatus(c, id, msgHelpScaleOverview);
    return 0;
  }
  const bool drawn = inst->subplots[sp].handlers[TV_SP_DRAW] >= 0;
  // The other tools call no mouseover handler; they only tell the user what a press would do here.
  if (tool != TV_TOOL_HANDLERS) {
    if (!drawn) return 0;
    const int64_t action = GetAction(c, id, sp, shift, x, y);
    const char* text = nullptr;
    switch (action) {
      case TV_TOOL_ZOOM: case TV_TOOL_ZOOM_OUT:
        if (TVZoomActionAllowed(s, action, shift)) text = msgHelpZoom;
        break;
      case TV_TOOL_ZOOM_X: case TV_TOOL_ZOOM_OUT_X:
        if (TVZoomActionAllowed(s, action, shift)) text = msgHelpZoomX;
        break;
      case TV_TOOL_DRAG: case TV_TOOL_DRAG_X: text = msgHelpDrag; break;
      case TV_TOOL_SELECT: {
        int64_t cornerSubplot = -1;
        text = inst->freeLayout && FindSelectionCorner(c, id, x, y, &cornerSubplot) ? msgHelpSelectCorner
                                                                                      : msgHelpSelect;
        break;
      }
      case TV_ACTION_LEGEND: text = msgHelpLegendDrag; break;
      case TV_ACTION_ORBIT: text = msgHelp3dOrbit; break;
      case TV_ACTION_DOLLY: text = msgHelp3dDolly; break;
      case TV_ACTION_DOLLY_FORWARD: text = shift ? msgHelp3dDollyFwdMod : msgHelp3dDollyFwd; break;
      default: break;
    }
    ShowStatus(c, id, text ? text : "");
    return 0;
  }
  if (!drawn) return CallMouseOut(handle, id, true, nullptr);
  inst->messageShown = 0;
  // Hovering sets the subplot but no mode, and by that TV_MouseOut can tell it from a gesture in
  // progress.
  c->gesture.gestureSubplot = sp;
  bool remakeDue = false;
  // The subplot left behind gets its mouseout before the new one gets mouseover. Its rebuild is
  // only noted in remakeDue.
  if (inst->mouseOverElement >= 0 && inst->mouseOverElement != sp)
    if (int code = CallMouseOut(handle, id, false, &remakeDue)) return code;
  c = *handle;
  HitTest(c, id, sp, shift, false, x, y, nullptr);
  TVSubplot* rec = Sp(c, id, sp);
  bool specific = false, fighandlerOutputs = true;
  (void)TVGetFigEntries(c, id, rec->figure, ElementHit(c->click) ? c->click.id : -1, rec->handlers, &specific,
                        &fighandlerOutputs);
  if (c->click.flags & TV_CLICK_LEGEND) {
    c->cursorShown = 1;
    ShowStatus(c, id, msgHelpLegendDrag);
    TVGetInstance(c, id)->messageShown = 1;
  } else if (rec->handlers[TV_SP_MOUSEOVER] < 0) {
    c->cursorShown = 0;
  } else {
    c->cursorShown = fighandlerOutputs ? 1 : 0;
    if (int code = CallSlot(handle, id, sp, TV_SP_MOUSEOVER, TV_REC_MOUSEOVER, "mouseover")) return code;
    c = *handle;
    // Remembered so that the next move into another subplot calls mouseout for this one.
    TVGetInstance(c, id)->mouseOverElement = sp;
    if (!c->partialCancel) {
      // Outputs other than the special ones end the event with the remake.
      int64_t header = 0;
      // A handler that writes variables of the document ends the event after the rebuild; one that
      // only sets host outputs such as a message goes on to the status text below.
      bool ownOutputs = false;
      if (TVGetLibOffset(c, id, &header) == 0) {
        int64_t* h = TVLibWords(c) + header + Sp(c, id, sp)->handlers[TV_SP_MOUSEOVER];
        const int64_t* outputs = TVHandlerOutputs(h);
        for (int64_t i = 0; i < h[2]; ++i)
          if (!TVIsHostOutput(outputs[i])) ownOutputs = true;
      }
      const int code = TV_MakeSubPlots(handle, id);
      c = *handle;
      if (code) return code;
      TVGetInstance(c, id)->updateFlags |= TV_UPDATE_REDRAW;
      if (ownOutputs) return 0;
    }
  }
  int code = 0;
  // Makes up for the rebuild that mouseout asked for and that was put off until mouseover had run.
  if (remakeDue) {
    code = TV_MakeSubPlots(handle, id);
    c = *handle;
  }
  inst = TVGetInstance(c, id);
  assert(inst);
  // The old message is removed only if nothing has shown a new one during this event.
  if (!inst->messageShown) ShowStatus(c, id, "");
  if (remakeDue) inst->updateFlags |= TV_UPDATE_REDRAW;
  return code;
}

int TV_MouseOut(TV_struct** handle, int64_t id) {
  const TVGestureState& g = (*handle)->gesture;
  // A drag may leave the view and come back, so no mouseout is called while its mode is set.
  if (g.gestureSubplot >= 0 && g.gestureMode != TV_GESTURE_NONE) return TV_MOUSE_NOT_HANDLED;
  return CallMouseOut(handle, id, true, nullptr);
}

int TV_MouseSelect(TV_struct** handle, int64_t id, double x, double y) {
  if ((*handle)->mouseTool != TV_TOOL_HANDLERS) (void)CallMouseOut(handle, id, true, nullptr);
  // The select tool is put in for one press and release and the old tool restored through the
  // handle, since the calls between may have moved the block. The release is left out unless the
  // press began a gesture.
  const int64_t previous = (*handle)->mouseTool;
  (*handle)->mouseTool = TV_TOOL_SELECT;
  int code = TV_MouseDown(handle, id, false, x, y);
  if (code == 0) code = TV_MouseUp(handle, id, false);
  (*handle)->mouseTool = previous;
  return code;
}

// --- Cursor ----------------------------------------------------------------------------------------------------

int TV_WhichCursor(TV_struct* c, int64_t id, bool shift, double x, double y) {
  // Follows the choices of TV_MouseDown without starting anything, so the cursor promises what a
  // press would do. A change to the order of tests there has to be made here too.
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_CURSOR_ARROW;
  const int64_t tool = c->mouseTool;
  int64_t sp = -1, corner = 0;
  if (tool == TV_TOOL_SELECT) {
    if (inst->freeLayout) corner = FindSelectionCorner(c, id, x, y, &sp);
    if (sp < 0) sp = TVSubplotAt(inst, x, y, true);
  } else {
    sp = TVSubplotAt(inst, x, y, false);
  }
  if (sp < 0) return TV_CURSOR_ARROW;
  const bool script = TV_IsTVScript(c, id);
  const TVSubplot* rec = &inst->subplots[sp];
  if (rec->handlers[TV_SP_DRAW] < 0 && !script && tool != TV_TOOL_SELECT) return TV_CURSOR_ARROW;
  TVScale* s = &inst->subplots[sp].scale;
  int64_t part = 0;
  if (CheckOverviewAction(c, s, x, y, &part)) {
    // The part is a sum of bits, 1 and 2 for the x edges, 4 and 8 for the y edges. Thus 3 is both
    // x edges and moves along x, 0xC moves along y, 0xF both ways, and 9 = 1 + 8 is a corner.
    switch (part) {
      case 0:
        if (tool == TV_TOOL_HANDLERS && TVIsFigureInteractive(c, id, rec->figure)) break;
        return TV_CURSOR_ARROW;
      case 1: return TV_CURSOR_RESIZE_X0;
      case 2: return TV_CURSOR_RESIZE_X1;
      case 3: return TV_CURSOR_HAND_X;
      case 4: return TV_CURSOR_RESIZE_Y0;
      case 5: return TV_CURSOR_OVERVIEW_01;
      case 6: return TV_CURSOR_OVERVIEW_11;
      case 8: return TV_CURSOR_RESIZE_Y1;
      case 9: return TV_CURSOR_RESIZE_00_11;
      case 0xA: return TV_CURSOR_RESIZE_10_01;
      case 0xC: return TV_CURSOR_HAND_Y;
      case 0xF: return TV_CURSOR_HAND;
      default: return TV_CURSOR_POINTING;
    }
  }
  const int64_t action = GetAction(c, id, sp, shift, x, y);
  switch (action) {
    case TV_TOOL_HANDLERS: {
      // Hits into a local click state, so asking for the cursor doesn't disturb the click of a
      // gesture in progress.
      auto probe = [&](TVClickState* k) {
        TVResetClick(k);
        return TVConvertClick(c, id, sp, s, shift, false, x, y, c->plotCB->clickMaxDist, nullptr, k);
      };
      TVClickState k{};
      if (script) {
        if (!probe(&k)) return TV_CURSOR_UNCHANGED;
        if (k.flags & TV_CLICK_LEGEND) return TV_CURSOR_HAND;
        return ElementHit(k) ? TV_CURSOR_POINTING : TV_CURSOR_ARROW;
      }
      // Without one of these four handlers a press would do nothing, so the arrow stays.
      if (rec->handlers[TV_SP_MOUSEDOWN] < 0 && rec->handlers[TV_SP_MOUSEDRAG] < 0 &&
          rec->handlers[TV_SP_MOUSEDRAGCONT] < 0 && rec->handlers[TV_SP_MOUSEUP] < 0)
        return TV_CURSOR_ARROW;
      if (s->valid)
        return c->cursorShown || c->gesture.cursorSubplot != sp ? TV_CURSOR_POINTING : TV_CURSOR_ARROW;
      if (!probe(&k)) return TV_CURSOR_UNCHANGED;
      if (ElementHit(k)) {
        c->cursorShown = 1;
        return TV_CURSOR_POINTING;
      }
      return s->state[TV_AXIS_Y] != 0 ? TV_CURSOR_HAND : TV_CURSOR_ARROW;
    }
    case TV_TOOL_ZOOM: case TV_TOOL_ZOOM_OUT:
      if (!TVZoomActionAllowed(s, action, shift)) return TV_CURSOR_ARROW;
      // Shift turns the direction round, as in the zoom itself: the zoom tool with shift shows the
      // zoom-out cursor.
      return (action == TV_TOOL_ZOOM) != shift ? TV_CURSOR_ZOOM_IN : TV_CURSOR_ZOOM_OUT;
    case TV_TOOL_ZOOM_X: case TV_TOOL_ZOOM_OUT_X:
      if (!TVZoomActionAllowed(s, action, shift)) return TV_CURSOR_ARROW;
      return (action == TV_TOOL_ZOOM_X) != shift ? TV_CURSOR_ZOOM_IN_X : TV_CURSOR_ZOOM_OUT_X;
    case TV_TOOL_DRAG: case TV_TOOL_DRAG_X:
      if (!s->valid) return TV_CURSOR_ARROW;
      return (action == TV_TOOL_DRAG) != shift ? TV_CURSOR_HAND : TV_CURSOR_HAND_X;
    case TV_TOOL_SELECT: {
      // Indexed by the selection corner, with 0 for none. The bounds test below sends any other
      // value to entry 0.
      static const int kCorner[5] = {TV_CURSOR_SELECT, TV_CURSOR_RESIZE_00_11, TV_CURSOR_RESIZE_10_01,
                                     TV_CURSOR_OVERVIEW_01, TV_CURSOR_OVERVIEW_11};
      return kCorner[corner >= 0 && corner <= 4 ? corner : 0];
    }
    case TV_ACTION_ORBIT: return shift ? TV_CURSOR_ORBIT_SHIFT : TV_CURSOR_ORBIT;
    case TV_ACTION_DOLLY: return TV_CURSOR_DOLLY;
    case TV_ACTION_DOLLY_FORWARD: return TV_CURSOR_DOLLY_FORWARD;
    case TV_ACTION_LEGEND: return TV_CURSOR_POINTING;
    default: return TV_CURSOR_ARROW;
  }
}

// --- Text fields -------------------------------------------------------------------------------------------------

int EnterEditingField(TV_struct** handle, int64_t id, bool remake, bool* committed) {
  // Commits the text by calling the subplot's mousedrag handler with a click state built from the
  // field. A return of 0 doesn't prove that the handler ran; committed tells that.
  if (committed) *committed = false;
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  const int64_t sp = inst->editingField;
  if (sp < 0 || sp >= TVSubplotCount(inst) || inst->subplots[sp].handlers[TV_SP_MOUSEDRAG] < 0) return 0;
  double* list = nullptr;
  TVElementRef ref;
  TVTextFieldView view;
  if (!FieldAt(c, id, inst->editingState[0], &list, &ref, &view)) return 0;
  const bool numeric = ref.kind == TV_EL_NUMBER_FIELD;
  double value = 0;
  // A text that is no number is not committed, and no error is given: the document keeps its old
  // value.
  if (numeric && !FieldNumber(view, &value)) return 0;
  TVClickState& k = c->click;
  TVResetClick(&k);
  k.subplot = sp;
  k.x1 = value;
  // A byte offset from the start of the list rather than a pointer, so it stays meaningful if the
  // block moves.
  k.str = view.field - reinterpret_cast<const char*>(list);
  k.id = ref.id;
  k.nb = ref.nb;
  k.flags = TV_CLICK_STRING | TV_CLICK_ID | TV_CLICK_NB | (numeric ? uint64_t(TV_CLICK_X1) : uint64_t(0));
  // Each commit has an undo frame of its own, which goes again if the handler fails.
  NewFrame(c, id, TV_FRAME_FIELD);
  if (int code = CallSlot(handle, id, sp, TV_SP_MOUSEDRAG, TV_REC_MOUSEDRAG, "mousedrag")) {
    DropFrame(*handle, id);
    return code;
  }
  if (committed) *committed = true;
  // Asks for the rebuild only by a flag and doesn't run it here, so the list with the field still
  // stands when this returns.
  if (remake) TVGetInstance(*handle, id)->updateFlags |= TV_UPDATE_REBUILD;
  return 0;
}

int TVHandleEditingField(TV_struct** handle, int64_t id, uint16_t key) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return TV_ERR_NONEXISTENT_INSTANCE;
  if (inst->editingField < 0) return 0;
  double* list = nullptr;
  TVElementRef ref;
  TVTextFieldView view;
  // The list may have changed since the last key, so the field is found again each time; if it is
  // gone, the editing ends with an error.
  if (!FieldAt(c, id, inst->editingState[0], &list, &ref, &view)) {
    EndEditing(inst);
    return ZIA_ERR_ILLEGAL;
  }
  switch (key) {
    case TV_KEY_TAB: {
      // Tab commits without asking for a rebuild, so the index of the present field still fits
      // when the next one is searched for.
      if (int code = EnterEditingField(handle, id, false)) return code;
      c = *handle;
      inst = TVGetInstance(c, id);
      int64_t length = 0;
      const int64_t next = TVGetPlotBlock(TVPlotArea(c), id, &list, &length)
                               ? NextField(list, length, inst->editingField, inst->editingState[0])
                               : -1;
      if (next < 0) {
        // No other field to go to: the commit ends the editing.
        EndEditing(inst);
        if (inst->idleState == 1) inst->idleState = 2;
      } else {
        inst->editingState[0] = next;
        inst->editingState[1] = 0;
        // Larger than the text: the end is cut to the field's length at the next key, so the whole
        // text of the new field is selected.
        inst->editingState[2] = 32000;
      }
      inst->updateFlags |= TV_UPDATE_REDRAW;
      return 0;
    }
    case TV_KEY_LINEFEED: case TV_KEY_RETURN: {
      bool committed = false;
      int code = EnterEditingField(handle, id, true, &committed);
      inst = TVGetInstance(*handle, id);
      EndEditing(inst);
      if (inst->idleState == 1) inst->idleState = 2;
      // The rebuild and the watch handlers are needed only if the value reached the document.
      if (committed) {
        const int remade = TV_MakeSubPlots(handle, id);
        if (code == 0) code = remade;
        TVCallWatchHandlers(handle, id);
        if ((inst = TVGetInstance(*handle, id))) inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
      }
      return code;
    }
    case TV_KEY_ESCAPE: {
      // The typed text lives only in the plot list, so rebuilding the list from the document
      // discards it.
      EndEditing(inst);
      const int code = TV_MakeSubPlots(handle, id);
      TVCallWatchHandlers(handle, id);
      if ((inst = TVGetInstance(*handle, id))) inst->updateFlags |= TV_UPDATE_FIGURE_CHANGED;
      return code;
    }
    default: break;
  }

  // The text is edited in place in the plot list; only a commit carries it over to the document.
  char* text = const_cast<char*>(view.field);
  const int64_t length = view.fieldBytes;
  // Brings the stored selection into the text: 0 and 32000 with 5 bytes become 0 and 5. Afterwards
  // 0 <= start <= end <= length holds, which the moves below rely on.
  int64_t end = inst->editingState[2] < length ? inst->editingState[2] : length;
  int64_t start = inst->editingState[1] < end ? inst->editingState[1] : end;
  if (start < 0) start = 0;
  if (end < start) end = start;
  auto erase = [&](int64_t from, int64_t to, int64_t* len) {
    // The extra byte takes the closing NUL along. Erasing 1 to 3 from the 5 bytes 12345 moves 45
    // and its NUL, 3 bytes in all, and leaves 145.
    std::memmove(text + from, text + to, size_t(*len - to + 1));
    *len -= to - from;
  };
  int64_t len = length, caret = start;
  switch (key) {
    // Removes the selection if there is one, else the whole character before the caret, however
    // many bytes it has.
    case TV_KEY_BACKSPACE:
      if (start < end)
        erase(start, end, &len);
      else if (start > 0)
        erase(caret = CharStart(text, start - 1), start, &len);
      break;
    case TV_KEY_LEFT:
      // With a selection the caret goes to its near end without a further step; the right arrow
      // does the same at the other end.
      caret = start < end ? start : start > 0 ? CharStart(text, start - 1) : 0;
      break;
    case TV_KEY_RIGHT:
      caret = start < end ? end : CharEnd(text, len, start);
      break;
    default: {
      // Control characters and the host's function keys are not text.
      if (key < 0x20 || (key >= 0xF700 && key <= 0xF8FF)) return 0;
      unsigned char utf8[8] = {};
      int64_t n = 0;
      const uint16_t unit = key;
      CharsetConvert(reinterpret_cast<const unsigned char*>(&unit), 2, 7, utf8, &n, 3, 0);
      // Refused characters return before the erase, so a wrong key doesn't delete the selected
      // text.
      if (n <= 0 || n > 4 || !Accepts(ref.kind, view.base, utf8, n)) return 0;
      erase(start, end, &len);
      // The field keeps its NUL inside both its capacity and the element's text bytes (the count before the
      // label).
      const int64_t textBytes = TVListInt(*(reinterpret_cast<const double*>(view.label) - 1));
      // The bytes from the field to the end of the element's text. The smaller of this and the
      // capacity is the room, so typing can't run into the next element.
      const int64_t inElement = view.label + textBytes - view.field;
      const int64_t room = view.capacity < inElement ? view.capacity : inElement;
      // The 1 is for the NUL. With room 8, 6 bytes and a one-byte character just fit (6 + 1 + 1);
      // with 7 bytes the character is left out, and the caret stays at start.
      if (len + n + 1 <= room) {
        std::memmove(text + start + n, text + start, size_t(len - start + 1));
        std::memcpy(text + start, utf8, size_t(n));
        len += n;
        caret = start + n;
      }
      break;
    }
  }
  // Start and end meet at the caret, so each key handled here leaves an empty selection.
  inst->editingState[1] = inst->editingState[2] = caret;
  inst->updateFlags |= TV_UPDATE_REDRAW;
  return 0;
}
