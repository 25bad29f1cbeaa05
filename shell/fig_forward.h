// The runtime's pointer, key, idle, tool and redraw entry points as the figure views and windows reach them:
// a process-wide table of function pointers and one forwarder per entry. The forwarders run the runtime under
// the bridge's re-entrancy guard and pass the address of the bridge's context pointer to the entries that may
// move the block. An entry the runtime does not offer (null in the bound table) answers ZIA_ERR_UNDEF_FUN and
// changes nothing, so callers never test for null. While the runtime is busy (a runtime call or a modal
// dialog further up the stack) every forwarder answers kTVFigNothingDue at once.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "shell/bridge.h"

// Answers of the pointer and idle entries that ask the host to skip its post-processing.
constexpr int kTVFigNothingDue = 10201;  // nothing was due, or the runtime is busy
constexpr int kTVFigDropped = 10202;     // a drag or move came sooner than the move rate allows

struct TVFigForwarders {
  int (*mouseDown)(TV_struct** handle, int64_t id, int64_t modifier, double x, double y) = nullptr;
  int (*mouseDoubleClick)(TV_struct** handle, int64_t id, int64_t modifier, double x, double y) = nullptr;
  int (*mouseDrag)(TV_struct** handle, int64_t id, int64_t modifier, double x, double y) = nullptr;
  int (*mouseUp)(TV_struct** handle, int64_t id, int64_t modifier) = nullptr;
  int (*mouseOver)(TV_struct** handle, int64_t id, int64_t modifier, double x, double y) = nullptr;
  // dx and dy in lines.
  int (*mouseScroll)(TV_struct** handle, int64_t id, int64_t modifier, double x, double y, double dx,
                     double dy) = nullptr;
  int (*magnify)(TV_struct** handle, int64_t id, double x, double y, double factor) = nullptr;
  // A cursor code 0 to 24.
  int64_t (*whichCursor)(TV_struct* ctx, int64_t id, int64_t modifier, double x, double y) = nullptr;
  int (*keydown)(TV_struct** handle, int64_t id, uint16_t key) = nullptr;
  int (*idle)(TV_struct** handle, int64_t id) = nullptr;
  int (*updateAllFigures)(TV_struct** handle) = nullptr;
  bool (*shouldMakeSubplots)(TV_struct* ctx, int64_t id) = nullptr;
  // The next instance after `previous` (-1: the first) whose figure must be redrawn, or -1.
  int64_t (*nextFigureToRedraw)(TV_struct* ctx, int64_t previous) = nullptr;
  // Tools 1 manipulate, 2 zoom, 3 zoom along x, 4 drag, 5 select.
  void (*setAction)(TV_struct* ctx, int64_t tool) = nullptr;
  int64_t (*getAction)(TV_struct* ctx) = nullptr;
  // The document's menus: the next entry of a list (title valid until the next runtime call), running a menu
  // entry, an entry's state (stamp and text of the host's clipboard), a figure entry's state, the interface
  // features the document allows, and the user's choice of a figure.
  int (*getNextEntry)(TV_struct* ctx, int64_t id, int64_t selector, int64_t* iterator, const char** title,
                      int64_t* titleLength, bool* submenu, bool* menuTitle) = nullptr;
  int (*execMenuCmd)(TV_struct** handle, int64_t id, int64_t entry) = nullptr;
  int (*getMenuEntryFlags)(TV_struct** handle, int64_t id, int64_t entry, int64_t stamp, const char* text,
                           int64_t length) = nullptr;
  int (*getFigureFlags)(TV_struct* ctx, int64_t id, int64_t entry) = nullptr;
  bool (*hasUIFeature)(TV_struct* ctx, int64_t id, int64_t feature) = nullptr;
  int (*setSubPlot)(TV_struct** handle, int64_t id, int64_t figure) = nullptr;
  // Paste and copy through the document's import and export entries.
  int (*importEntry)(TV_struct** handle, int64_t id, int64_t entry, const char* text, int64_t length) = nullptr;
  int (*exportEntry)(TV_struct** handle, int64_t id, int64_t entry, int64_t link, const char** text,
                     int64_t* length) = nullptr;
};

// Replaces the whole table (entries left null answer ZIA_ERR_UNDEF_FUN).
void TVFigBindForwarders(const TVFigForwarders& table);
const TVFigForwarders& TVFigBoundForwarders();
// The entries the runtime offers in this build; the application binds this table at start-up.
TVFigForwarders TVFigRuntimeForwarders();

// The forwarders: 0 or the runtime's code, ZIA_ERR_UNDEF_FUN for an entry not bound.
namespace TVFig {
int mouseDown(TVObjC& tv, int64_t id, double x, double y, int64_t modifier);
int mouseDoubleClick(TVObjC& tv, int64_t id, double x, double y, int64_t modifier);
int mouseDrag(TVObjC& tv, int64_t id, double x, double y, int64_t modifier);
int mouseUp(TVObjC& tv, int64_t id, int64_t modifier);
int mouseOver(TVObjC& tv, int64_t id, double x, double y, int64_t modifier);
int mouseScroll(TVObjC& tv, int64_t id, double x, double y, double dx, double dy, int64_t modifier);
int magnify(TVObjC& tv, int64_t id, double x, double y, double factor);
int whichCursor(TVObjC& tv, int64_t id, double x, double y, int64_t modifier, int64_t* cursor);
// The key as the runtime takes it: 127 (backspace) becomes 8 and 3 (enter) becomes 10.
int keydown(TVObjC& tv, int64_t id, uint16_t key);
int idle(TVObjC& tv, int64_t id);
int updateAllFigures(TVObjC& tv);
int shouldMakeSubplots(TVObjC& tv, int64_t id, bool* should);
int nextFigureToRedraw(TVObjC& tv, int64_t previous, int64_t* next);
int setAction(TVObjC& tv, int64_t tool);
int getAction(TVObjC& tv, int64_t* tool);
// The next entry: 0 with *title the entry's title (empty for a separator or a submenu end, *hasTitle false),
// else the runtime's end code. `submenu` and `menuTitle` may be null (the caller does not take them).
int getNextEntry(TVObjC& tv, int64_t id, int64_t selector, int64_t* iterator, QString* title, bool* hasTitle,
                 bool* submenu, bool* menuTitle);
int execMenuCmd(TVObjC& tv, int64_t id, int64_t entry);
// *flags receives the entry's state bits (enabled 1, checked 2).
int getMenuEntryFlags(TVObjC& tv, int64_t id, int64_t entry, int64_t stamp, const QByteArray& text, int* flags);
int getFigureFlags(TVObjC& tv, int64_t id, int64_t entry, int* flags);
int hasUIFeature(TVObjC& tv, int64_t id, int64_t feature, bool* has);
int setSubPlot(TVObjC& tv, int64_t id, int64_t figure);
// Hands the text to the import entry at `entry`.
int importEntry(TVObjC& tv, int64_t id, int64_t entry, const QByteArray& text);
// The text the export entry at `entry` produces (no link line), copied out of the runtime; empty on error.
int exportEntry(TVObjC& tv, int64_t id, int64_t entry, QByteArray* text);
}  // namespace TVFig
