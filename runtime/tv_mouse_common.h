// Pieces shared by the mouse entry points (press, release, hover, drag, scroll): the subplot under the
// pointer, the action a tool takes on a subplot, the overview-rectangle grab, the corner grab of a selected
// free-layout subplot, the mouse-out step, the scale synchronisation after a gesture and the move throttle.
// Every function that may call a handler takes the context through a handle, since the block may move.
#pragma once
#include <cstdint>

#include "figures/tv_scale.h"
#include "runtime/tv_context.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_varstore.h"

// Tools (TV_SetAction) and the actions a press turns them into; the gesture mode holds one of them, or
// TV_GESTURE_NONE.
enum : int64_t {
  TV_GESTURE_NONE = 0,
  TV_TOOL_HANDLERS = 1,
  TV_TOOL_ZOOM = 2,
  TV_TOOL_ZOOM_X = 3,
  TV_TOOL_DRAG = 4,
  TV_TOOL_SELECT = 5,
  TV_TOOL_ZOOM_OUT = 6,
  TV_TOOL_ZOOM_OUT_X = 7,
  TV_TOOL_DRAG_X = 8,
  TV_ACTION_ORBIT = 11,
  TV_ACTION_DOLLY = 14,
  TV_ACTION_DOLLY_FORWARD = 15,
  TV_ACTION_LEGEND = 16,
  TV_ACTION_OVERVIEW = 17,
};

// Return codes of the mouse entry points.
constexpr int TV_MOUSE_NOT_HANDLED = 10200;
constexpr int TV_MOUSE_EDITING = 10201;
constexpr int TV_MOUSE_TOO_SOON = 10202;

// Undo-frame reasons opened by the mouse layer.
enum : int64_t {
  TV_FRAME_SELECT = 1,
  TV_FRAME_FIELD = 8,
  TV_FRAME_GESTURE = 9,
  TV_FRAME_ZOOM = 10,
  TV_FRAME_DRAG = 11,
  TV_FRAME_CAMERA = 12,
  TV_FRAME_MAGNIFY = 13,
};

// The runtime timer slot of the move throttle (after idle, idle processor time and progress).
constexpr int64_t TV_MOUSE_TIMER_SLOT = 3;

// Number of subplots of the instance's grid (at most TV_MAX_SUBPLOTS).
int64_t TVSubplotCount(const TVInstance* inst);
// The subplot containing the pixel, searched from the last one (drawn on top) to the first, in its drawable
// window or, with outer, its outer window; -1 none. Windows may run either way on each axis.
int64_t TVSubplotAt(const TVInstance* inst, double x, double y, bool outer);

// The action of the current tool for a press on the subplot: 5 (select tool) or 1 on a scale with nothing
// plotted; 16 on the legend; the 3-D forms of the zoom-along-x and drag tools; else the tool.
int64_t GetAction(TV_struct* ctx, int64_t instance, int64_t subplot, bool shift, double x, double y);

// Whether a zoom of that action is allowed on the scale: equal-unit and pixel scales refuse every zoom along
// x, pixel scales every zoom; otherwise the zoom limits decide (zoom in for 2 or 3 without Shift and 6 or 7
// with Shift).
bool TVZoomActionAllowed(TVScale* scale, int64_t action, bool shift);

// The part of the scale's overview rectangle under the pointer, or false when the scale shows no overview or
// the tool is select. *out: bits 1 x0 edge, 2 x1 edge, 4 y0 edge, 8 y1 edge (3 and 0xC inside along an
// axis; 0xF moves the rectangle), 0 outside.
bool CheckOverviewAction(TV_struct* ctx, const TVScale* scale, double x, double y, int64_t* out);

// The corner of a selected subplot's outer window within 3 pixels of the pointer: 1 (x0, y0), 2 (x1, y0),
// 3 (x0, y1), 4 (x1, y1), 0 none; the last selected subplot with a corner wins (*outSubplot, -1 none).
int64_t FindSelectionCorner(TV_struct* ctx, int64_t instance, double x, double y, int64_t* outSubplot);

// The mouse-out step: the mouseout handler of the hovered subplot, then a remake (with remake) or
// *remakeDue (when given) set. The hovered subplot is forgotten in every case. 0, 10043, or the handler's
// code.
int CallMouseOut(TV_struct** handle, int64_t instance, bool remake, bool* remakeDue);

// Synchronised subplots (kind not 1) of the same group and kind follow the subplot's visible range.
void SyncScaleOtherSubplots(TV_struct* ctx, int64_t instance, int64_t subplot);

// The move throttle: 10202 when the mouse timer has not yet run moveThreshold seconds; otherwise 0, the
// timer restarted and the threshold set to the move rate. Always 0 without a time source.
int TVMouseThrottle(TV_struct* ctx);

// The variable store of region 4.
TVVariableMgr* TVMouseVars(TV_struct* ctx);
