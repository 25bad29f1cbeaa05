#include "shell/fig_forward.h"

#include "runtime/tv_exec.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_mouse_press.h"

namespace {

TVFigForwarders gBound;

// Runs fn under the bridge's guard: kTVFigNothingDue while the runtime is busy, ZIA_ERR_UNDEF_FUN when the
// entry is not bound.
template <typename Entry, typename Call>
int Forward(TVObjC& tv, Entry entry, Call call) {
  if (!entry) return ZIA_ERR_UNDEF_FUN;
  if (tv.runtimeBusy()) return kTVFigNothingDue;
  TVObjC::Busy busy(tv);
  return call(entry);
}

}  // namespace

void TVFigBindForwarders(const TVFigForwarders& table) { gBound = table; }

const TVFigForwarders& TVFigBoundForwarders() { return gBound; }

TVFigForwarders TVFigRuntimeForwarders() {
  // The modifier is Shift (1) or nothing (0).
  TVFigForwarders t;
  t.mouseDrag = [](TV_struct** h, int64_t id, int64_t modifier, double x, double y) {
    return TV_MouseDrag(h, id, modifier != 0, x, y);
  };
  t.mouseScroll = [](TV_struct** h, int64_t id, int64_t modifier, double x, double y, double dx, double dy) {
    return TV_MouseScroll(h, id, modifier != 0, x, y, dx, dy);
  };
  t.magnify = &TV_Magnify;
  t.mouseDown = [](TV_struct** h, int64_t id, int64_t modifier, double x, double y) {
    return TV_MouseDown(h, id, modifier != 0, x, y);
  };
  t.mouseDoubleClick = [](TV_struct** h, int64_t id, int64_t modifier, double x, double y) {
    return TV_MouseDoubleClick(h, id, modifier != 0, x, y);
  };
  t.mouseUp = [](TV_struct** h, int64_t id, int64_t modifier) { return TV_MouseUp(h, id, modifier != 0); };
  t.mouseOver = [](TV_struct** h, int64_t id, int64_t modifier, double x, double y) {
    return TV_MouseOver(h, id, modifier != 0, x, y);
  };
  t.whichCursor = [](TV_struct* c, int64_t id, int64_t modifier, double x, double y) {
    return int64_t(TV_WhichCursor(c, id, modifier != 0, x, y));
  };
  t.setAction = &TV_SetAction;
  t.getAction = &TV_GetAction;
  t.keydown = &TV_Keydown;
  t.idle = &TV_Idle;
  t.updateAllFigures = &TV_UpdateAllFigures;
  t.shouldMakeSubplots = &TV_ShouldMakeSubplots;
  t.nextFigureToRedraw = &TV_NextFigureToRedraw;
  return t;
}

namespace TVFig {

int mouseDown(TVObjC& tv, int64_t id, double x, double y, int64_t modifier) {
  return Forward(tv, gBound.mouseDown, [&](auto fn) { return fn(tv.getTVPtr(), id, modifier, x, y); });
}

int mouseDoubleClick(TVObjC& tv, int64_t id, double x, double y, int64_t modifier) {
  return Forward(tv, gBound.mouseDoubleClick, [&](auto fn) { return fn(tv.getTVPtr(), id, modifier, x, y); });
}

int mouseDrag(TVObjC& tv, int64_t id, double x, double y, int64_t modifier) {
  return Forward(tv, gBound.mouseDrag, [&](auto fn) { return fn(tv.getTVPtr(), id, modifier, x, y); });
}

int mouseUp(TVObjC& tv, int64_t id, int64_t modifier) {
  return Forward(tv, gBound.mouseUp, [&](auto fn) { return fn(tv.getTVPtr(), id, modifier); });
}

int mouseOver(TVObjC& tv, int64_t id, double x, double y, int64_t modifier) {
  return Forward(tv, gBound.mouseOver, [&](auto fn) { return fn(tv.getTVPtr(), id, modifier, x, y); });
}

int mouseScroll(TVObjC& tv, int64_t id, double x, double y, double dx, double dy, int64_t modifier) {
  return Forward(tv, gBound.mouseScroll,
                 [&](auto fn) { return fn(tv.getTVPtr(), id, modifier, x, y, dx, dy); });
}

int magnify(TVObjC& tv, int64_t id, double x, double y, double factor) {
  return Forward(tv, gBound.magnify, [&](auto fn) { return fn(tv.getTVPtr(), id, x, y, factor); });
}

int whichCursor(TVObjC& tv, int64_t id, double x, double y, int64_t modifier, int64_t* cursor) {
  return Forward(tv, gBound.whichCursor, [&](auto fn) {
    *cursor = fn(*tv.getTVPtr(), id, modifier, x, y);
    return 0;
  });
}

int keydown(TVObjC& tv, int64_t id, uint16_t key) {
  if (key == 127) {
    key = 8;
  } else if (key == 3) {
    key = 10;
  }
  return Forward(tv, gBound.keydown, [&](auto fn) { return fn(tv.getTVPtr(), id, key); });
}

int idle(TVObjC& tv, int64_t id) {
  return Forward(tv, gBound.idle, [&](auto fn) { return fn(tv.getTVPtr(), id); });
}

int updateAllFigures(TVObjC& tv) {
  return Forward(tv, gBound.updateAllFigures, [&](auto fn) { return fn(tv.getTVPtr()); });
}

int shouldMakeSubplots(TVObjC& tv, int64_t id, bool* should) {
  return Forward(tv, gBound.shouldMakeSubplots, [&](auto fn) {
    *should = fn(*tv.getTVPtr(), id);
    return 0;
  });
}

int nextFigureToRedraw(TVObjC& tv, int64_t previous, int64_t* next) {
  return Forward(tv, gBound.nextFigureToRedraw, [&](auto fn) {
    *next = fn(*tv.getTVPtr(), previous);
    return 0;
  });
}

int setAction(TVObjC& tv, int64_t tool) {
  return Forward(tv, gBound.setAction, [&](auto fn) {
    fn(*tv.getTVPtr(), tool);
    return 0;
  });
}

int getAction(TVObjC& tv, int64_t* tool) {
  return Forward(tv, gBound.getAction, [&](auto fn) {
    *tool = fn(*tv.getTVPtr());
    return 0;
  });
}

}  // namespace TVFig
