// Names and numbers of the figure commands the host offers (documents name them in "userinterface remove:").
#pragma once
#include <cstdint>

constexpr int64_t TV_GUI_COMMAND_COUNT = 128;  // numbers 0 .. 127 fit the removed-command mask

// Number of a command name (ASCII case ignored, except the "x" of the layout names); 0 when none.
int64_t TV_GUITextToCommand(const char* name, int64_t length);
