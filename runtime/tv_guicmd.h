// Names and numbers of the figure commands the host offers (documents name them in "userinterface remove:").
#pragma once
#include <cstdint>

constexpr int64_t TV_GUI_COMMAND_COUNT = 128;  // numbers 0 .. 127 fit the removed-command mask

// Number of a command name (ASCII case ignored, except the "x" of the layout names); 0 when none.
int64_t TV_GUITextToCommand(const char* name, int64_t length);

struct TV_struct;
// Whether the instance's document removed GUI command `command` (its bit in the removed-command mask); false
// for an id that names no instance and for numbers outside 0 .. 127.
bool TV_IsGUICommandRemoved(TV_struct* ctx, int64_t id, int64_t command);

// Runs command `command` on the instance when it is enabled (update flag 8 first). 0; 1000 for a number
// without command; 10043 without the instance; a layout change's own code.
int TV_GUICommand(TV_struct* ctx, int64_t id, int64_t command);
// Whether the command may run now; true for numbers without command.
bool TV_GUIIsCommandEnabled(TV_struct* ctx, int64_t id, int64_t command);
// Whether the command shows a check mark; *mixed (may be null) when the targets disagree on it.
bool TV_GUIIsCommandChecked(TV_struct* ctx, int64_t id, int64_t command, bool* mixed);
