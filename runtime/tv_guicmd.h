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
