// Press, release, double click, hover and leave of a figure view; the current tool; the cursor to show; and
// the keyboard editing of in-figure text fields. Positions are view pixels (y up, as the host gives them).
// Entry points that may run handlers take the context through a handle (the block may move) and return 0,
// 10043 (no such instance), 10200 (not handled), 10201 (a text field is being edited), 10202 (too soon after
// the previous move), 402 (a handler was already running) or a handler's error.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// Status help texts.
inline constexpr char msgHelpZoom[] = "Zoom (hold down the Shift key to zoom out)";
inline constexpr char msgHelpZoomX[] = "Zoom along x axis (hold down the Shift key to zoom out)";
inline constexpr char msgHelpDrag[] = "Drag (hold down the Shift key to drag along x axis)";
inline constexpr char msgHelpSelect[] = "Select (hold down the Shift key for multiple selection)";
inline constexpr char msgHelpSelectCorner[] = "Resize";
inline constexpr char msgHelpScaleOverview[] = "Drag or resize the scale overview rectangle";
inline constexpr char msgHelpLegendDrag[] = "Drag legend";
inline constexpr char msgHelp3dOrbit[] = "Orbit around target";
inline constexpr char msgHelp3dDolly[] = "Make camera dolly laterally";
inline constexpr char msgHelp3dDollyFwd[] = "Make camera dolly forward";
inline constexpr char msgHelp3dDollyFwdMod[] = "Make camera dolly forward (fixed target)";

// Cursor codes of TV_WhichCursor.
enum : int {
  TV_CURSOR_ARROW = 0,
  TV_CURSOR_POINTING = 1,
  TV_CURSOR_ZOOM_IN = 2,
  TV_CURSOR_ZOOM_OUT = 3,
  TV_CURSOR_ZOOM_IN_X = 4,
  TV_CURSOR_ZOOM_OUT_X = 5,
  TV_CURSOR_HAND = 6,
  TV_CURSOR_HAND_X = 7,
  TV_CURSOR_HAND_Y = 8,
  TV_CURSOR_SELECT = 9,
  TV_CURSOR_RESIZE_Y1 = 10,
  TV_CURSOR_RESIZE_Y0 = 11,
  TV_CURSOR_RESIZE_X0 = 12,
  TV_CURSOR_RESIZE_X1 = 13,
  TV_CURSOR_RESIZE_00_11 = 14,
  TV_CURSOR_RESIZE_10_01 = 15,
  TV_CURSOR_OVERVIEW_01 = 16,
  TV_CURSOR_OVERVIEW_11 = 17,
  TV_CURSOR_ORBIT = 18,
  TV_CURSOR_ORBIT_SHIFT = 19,
  TV_CURSOR_DOLLY = 22,
  TV_CURSOR_DOLLY_FORWARD = 23,
  TV_CURSOR_UNCHANGED = 24,
};

// Keys of the text-field editor besides the characters.
enum : uint16_t {
  TV_KEY_BACKSPACE = 8,
  TV_KEY_TAB = 9,
  TV_KEY_LINEFEED = 10,
  TV_KEY_RETURN = 13,
  TV_KEY_ESCAPE = 27,
  TV_KEY_LEFT = 0xF702,
  TV_KEY_RIGHT = 0xF703,
};

// The current tool, shared by every figure: 1 to 8 as they are, 9 and 10 stored as 2, 11 to 15 as 4; other
// values are ignored. Every instance gets update flag 0x100 so that the host shows the tool.
void TV_SetAction(TV_struct* ctx, int64_t tool);
int64_t TV_GetAction(TV_struct* ctx);
// The instance's document declares a figure or is a plain script.
bool TV_AreActionsEnabled(TV_struct* ctx, int64_t id);

int TV_MouseDown(TV_struct** handle, int64_t id, bool shift, double x, double y);
// Ends the gesture. A drag event the move throttle dropped last is handled first (TVMouseTrailingDrag), so
// the release acts where the pointer was let go; its error ends the gesture and is the result.
int TV_MouseUp(TV_struct** handle, int64_t id, bool shift);
// Handlers tool only; never opens an undo frame.
int TV_MouseDoubleClick(TV_struct** handle, int64_t id, bool shift, double x, double y);
// Throttled by the move rate; shows the status help text of the tool or runs the mouseover handler.
int TV_MouseOver(TV_struct** handle, int64_t id, bool shift, double x, double y);
// The pointer left the view: the mouse-out step, refused (10200) while a gesture is in progress.
int TV_MouseOut(TV_struct** handle, int64_t id);
// A contextual click: a press and release with the select tool, the tool restored afterwards.
int TV_MouseSelect(TV_struct** handle, int64_t id, double x, double y);
// The cursor code for the pointer (TV_CURSOR_*); 0 without an instance or subplot.
int TV_WhichCursor(TV_struct* ctx, int64_t id, bool shift, double x, double y);

// Applies one key (a UTF-16 code unit) to the text field being edited. 0 without a field; 12 once, with the
// editing ended, when the edited element is gone from the list or no longer a text field.
int TVHandleEditingField(TV_struct** handle, int64_t id, uint16_t key);
// Commits the field being edited through its subplot's mousedrag handler in a new undo frame (dropped when the
// handler fails); with remake the instance is asked to remake. Nothing when no field is edited, the subplot
// has no mousedrag handler or a decimal field holds no number. *committed (optional) tells that the handler ran.
int EnterEditingField(TV_struct** handle, int64_t id, bool remake, bool* committed = nullptr);
