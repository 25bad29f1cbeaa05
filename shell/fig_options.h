// The figure commands of the application's menus, run on one instance: scale, figure-option, grid, scale-sync,
// layout, 3-D camera and idle toggles, Select All, Undo and Redo. Each command is a verb with a tag (the kind
// of option it toggles); the same pair answers the state its menu item shows (enabled, checked, mixed when
// the selected subplots disagree) and the GUI command a document may remove.
#pragma once
#include <cstdint>

#include "shell/bridge.h"

enum class TVFigCommand : int {
  LockedScale,           // toggles the limit lock of the targets
  ScaleOptions,          // tags 1-6: log x, log y, ..., dB y (5)
  FigureOptions,         // tags 1-4: frame, label, legend, margin
  FigureGrid,            // tags 1-6: no grid, basic, full, x, y, z
  ScaleSync,             // tags 1-4: none, x, y, x and y
  SelectScaleSyncGroup,  //
  CenteredLabels,        //
  FigureLayout,          // tag 10 * rows + columns; 100 fixed, 101 proportional free layout
  View3d,                // tags 1-4: perspective, auto target, auto view point, auto up vector
  IdleProcessing,        //
  SelectAll,             //
  Undo,                  //
  Redo,                  //
  SetAction,             // tags 1-5: the mouse tools
  ResetTVFile,           //
  Reload,                //
};

struct TVFigCommandState {
  bool enabled = true;
  bool checked = false;
  bool mixed = false;  // the targets disagree; `checked` is then false
};

// The GUI command that removes the item of the command and tag; 0 when none.
int64_t TVFigGUICommandFor(TVFigCommand command, int64_t tag);
// Whether the instance's document removed that GUI command.
bool TVFigIsCommandRemoved(TVObjC& tv, int64_t id, TVFigCommand command, int64_t tag);
// Whether the command's item shows a check mark at all.
bool TVFigCommandIsToggle(TVFigCommand command);

// The option bit of a figure-option, grid or scale-option tag; 0 for other tags.
int64_t TVFigOptionBit(int64_t tag);
int64_t TVFigGridBit(int64_t tag);
int64_t TVFigScaleBit(int64_t tag);
// The grid word's (mask, value) that choosing grid tag `tag` sets on a word `current`; false for other tags.
bool TVFigGridChange(int64_t tag, int64_t current, int64_t* mask, int64_t* value);
// The scale-sync kind a tag asks for: 1, 2, 4, 8 for tags 1-4, else 1.
int64_t TVFigScaleSyncKind(int64_t tag);

// Runs the command under the re-entrancy guard. *postProcess tells whether the caller post-processes (every
// command but the label and idle toggles); kTVFigNothingDue while the runtime is busy; else 0 or the runtime's
// code. Reset, Reload and SetAction belong to the application and answer 1000 here.
int TVFigRunCommand(TVObjC& tv, int64_t id, TVFigCommand command, int64_t tag, bool* postProcess);
// The state of the command's item; everything disabled while the runtime is busy.
TVFigCommandState TVFigStateOf(TVObjC& tv, int64_t id, TVFigCommand command, int64_t tag);
