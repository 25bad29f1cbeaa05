// Mouse events between a press and its release, and the two gestures that come without a press: the drag
// (TV_MouseDrag) continues the gesture the press started (rubber band, scale shifts, subplot moves and
// resizes, camera moves, overview and legend drags, control-panel scrolling, the document's drag handlers and
// the hand-over of a drag from one subplot to another); the scroll wheel (TV_MouseScroll) and trackpad
// magnification (TV_Magnify). Positions are view pixels; every entry takes the address of the context
// pointer since handler calls may move the block.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"
#include "runtime/tv_mouse_common.h"  // the codes of the mouse entry points

// Undo-frame reasons opened by the mouse layer.
constexpr int64_t TV_UNDO_SELECT = 1;
constexpr int64_t TV_UNDO_HANDLER_GESTURE = 9;
constexpr int64_t TV_UNDO_MAGNIFY = 13;

// One drag event of the gesture in progress: 0, 10200 (no gesture, or a mode that cannot drag), 10202 (sooner
// than the move rate allows after the previous handled move; nothing changes but the position kept for the
// release, below), 10043, or the error of the idle handler or of a document handler (the gesture then ends).
int TV_MouseDrag(TV_struct** handle, int64_t id, bool shift, double x, double y);
// The trailing drag of a release: when the throttle dropped the gesture's last drag event, that event is
// handled now, once, so that the gesture ends at the pointer's last position. 0 when there was none or it went
// through; else the error of TV_MouseDrag, the gesture then ended.
int TVMouseTrailingDrag(TV_struct** handle, int64_t id);
// A scroll of dx, dy lines at the pointer: scrolls a control panel, calls the mousescroll handler or shifts
// the scale. 0, 10043 or an idle-handler error.
int TV_MouseScroll(TV_struct** handle, int64_t id, bool shift, double x, double y, double dx, double dy);
// Zooms the subplot under the pointer by factor (above 1 zooms in); a run of magnification events shares one
// undo frame. 0, 10202, 10043 or an idle-handler error.
int TV_Magnify(TV_struct** handle, int64_t id, double x, double y, double factor);
