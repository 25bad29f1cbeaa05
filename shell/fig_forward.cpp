/*
 * Sends calls from the shell into the runtime through one process-wide table of function pointers.
 * Each forwarder in TVFig hands its table entry and a lambda to Forward, which tests the entry,
 * then the busy state, and holds the bridge's guard while the lambda runs. The table starts out
 * empty, so a forwarder answers ZIA_ERR_UNDEF_FUN until TVFigBindForwarders has stored a table
 * with its entry, such as the one TVFigRuntimeForwarders builds.
 */
#include "shell/fig_forward.h"

#include "runtime/tv_exec.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_import.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_mouse_press.h"

namespace {

TVFigForwarders gBound;

// Runs fn under the bridge's guard: kTVFigNothingDue while the runtime is busy, ZIA_ERR_UNDEF_FUN when the
// entry is not bound.
template <typename Entry, typename Call>
int Forward(TVObjC& tv, Entry entry, Call call) {
  // Tested before the busy state, so an entry that is not bound gives ZIA_ERR_UNDEF_FUN even
  // during a runtime call. Neither early return runs `call`, so out parameters written there keep
  // their old values: callers have to check the code before reading them.
  if (!entry) return ZIA_ERR_UNDEF_FUN;
  if (tv.runtimeBusy()) return kTVFigNothingDue;
  // Held until `call` has returned, which covers the copying of titles and texts as well as the
  // runtime's own work.
  TVObjC::Busy busy(tv);
  return call(entry);
}

}  // namespace

void TVFigBindForwarders(const TVFigForwarders& table) { gBound = table; }

// Refers to the live table: after a later bind it shows the new entries. Keep a copy to put the
// old table back.
const TVFigForwarders& TVFigBoundForwarders() { return gBound; }

// Only builds a table; nothing changes until it is passed to TVFigBindForwarders.
TVFigForwarders TVFigRuntimeForwarders() {
  // The modifier is Shift (1) or nothing (0).
  TVFigForwarders t;
  // The table carries the modifier as an integer, and the adapter turns any nonzero value into
  // true. These lambdas capture nothing, which lets them convert to plain function pointers.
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
  t.getNextEntry = &TV_GetNextEntry;
  t.execMenuCmd = &TV_ExecMenuCmd;
  t.getMenuEntryFlags = &TV_GetMenuEntryFlags;
  t.getFigureFlags = &TV_GetFigureFlags;
  t.hasUIFeature = &TV_HasUIFeature;
  t.setSubPlot = &TV_SetSubPlot;
  t.importEntry = &TV_Import;
  t.exportEntry = &TV_Export;
  return t;
}

namespace TVFig {

int mouseDown(TVObjC& tv, int64_t id, double x, double y, int64_t modifier) {
  // The entry takes the modifier before the coordinates, the forwarder after them. Mixed up, the
  // arguments would still compile, since double and int64_t convert to each other.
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
  // The entry's result is a cursor code, not a status, so it goes to *cursor and the forwarder
  // answers 0.
  return Forward(tv, gBound.whichCursor, [&](auto fn) {
    *cursor = fn(*tv.getTVPtr(), id, modifier, x, y);
    return 0;
  });
}

int keydown(TVObjC& tv, int64_t id, uint16_t key) {
  // 8 and 10 themselves pass unchanged, so the runtime cannot tell 127 from 8 or 3 from 10.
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
  // To walk the instances, start with -1 and pass each answer back as `previous` until -1 comes.
  // Stop on a nonzero code too: *next is then unwritten, and the loop would see its old value
  // again.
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

int getNextEntry(TVObjC& tv, int64_t id, int64_t selector, int64_t* iterator, QString* title, bool* hasTitle,
                 bool* submenu, bool* menuTitle) {
  return Forward(tv, gBound.getNextEntry, [&](auto fn) {
    // Preset so that an entry that sets no text reads as having no title.
    const char* text = nullptr;
    int64_t length = 0;
    const int code = fn(*tv.getTVPtr(), id, selector, iterator, &text, &length, submenu, menuTitle);
    // The title lives in the block: copied before anything else runs.
    *hasTitle = code == 0 && text != nullptr;
    *title = *hasTitle ? QString::fromUtf8(text, static_cast<qsizetype>(length)) : QString();
    return code;
  });
}

int execMenuCmd(TVObjC& tv, int64_t id, int64_t entry) {
  return Forward(tv, gBound.execMenuCmd, [&](auto fn) { return fn(tv.getTVPtr(), id, entry); });
}

int getMenuEntryFlags(TVObjC& tv, int64_t id, int64_t entry, int64_t stamp, const QByteArray& text, int* flags) {
  // State bits and status stay apart: an enabled, checked entry gives *flags 3 while the forwarder
  // answers 0.
  return Forward(tv, gBound.getMenuEntryFlags, [&](auto fn) {
    *flags = fn(tv.getTVPtr(), id, entry, stamp, text.constData(), text.size());
    return 0;
  });
}

int getFigureFlags(TVObjC& tv, int64_t id, int64_t entry, int* flags) {
  return Forward(tv, gBound.getFigureFlags, [&](auto fn) {
    *flags = fn(*tv.getTVPtr(), id, entry);
    return 0;
  });
}

int hasUIFeature(TVObjC& tv, int64_t id, int64_t feature, bool* has) {
  return Forward(tv, gBound.hasUIFeature, [&](auto fn) {
    *has = fn(*tv.getTVPtr(), id, feature);
    return 0;
  });
}

int setSubPlot(TVObjC& tv, int64_t id, int64_t figure) {
  return Forward(tv, gBound.setSubPlot, [&](auto fn) { return fn(tv.getTVPtr(), id, figure); });
}

int importEntry(TVObjC& tv, int64_t id, int64_t entry, const QByteArray& text) {
  // The runtime gets a pointer into the caller's array, not a copy, with its length in bytes, so
  // the array has to stay unchanged during the call.
  return Forward(tv, gBound.importEntry,
                 [&](auto fn) { return fn(tv.getTVPtr(), id, entry, text.constData(), int64_t(text.size())); });
}

int exportEntry(TVObjC& tv, int64_t id, int64_t entry, QByteArray* text) {
  // Cleared before Forward, so the text is also empty when the entry is not bound or the runtime
  // is busy.
  text->clear();
  return Forward(tv, gBound.exportEntry, [&](auto fn) {
    const char* bytes = nullptr;
    int64_t length = 0;
    const int code = fn(tv.getTVPtr(), id, entry, -1, &bytes, &length);
    // The text lives in the block: copied before anything else runs.
    if (code == 0 && bytes) *text = QByteArray(bytes, static_cast<qsizetype>(length));
    return code;
  });
}

}  // namespace TVFig
