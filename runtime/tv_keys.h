// Keys typed in a figure view. A key (one UTF-16 code unit) goes to the text field being edited, else to the
// document's keydown handler for it (the first record whose key is that character, else the last record
// without a key), else to the built-in shortcuts. Both entry points take the context through a handle: the
// handlers they run may move the block.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// Undo-frame reason of a keydown handler.
constexpr int64_t TV_UNDO_KEYDOWN = 5;

// 10043 for a nonexistent instance (or one without records). A keydown handler runs in a new undo frame with
// the key as its input _key; it is followed by the rebuild, the watch handlers and update flag 0x100, and the
// result is 0. A failing handler leaves no frame behind and its code is returned (a cancel gives 0). Without
// a handler for the key the result is TV_HandleKeyShortcut's.
int TV_Keydown(TV_struct** handle, int64_t id, uint16_t key);

// The built-in shortcuts of a figure:
//   backspace (8), delete (127)  remove the selected subplots (free layout) or empty them (grid)
//   "+", "-"                     next or previous figure of the document in the single meant subplot; rebuild
//   "9", "z" / "0", "Z"          undo / redo
//   "1" to "5"                   mouse tool 1 to 5
//   "g", "G"                     basic or full grid, no grid when the targets have it already
//   "l", "L", "d"                toggle logarithmic x, logarithmic y, dB y; rebuild
//   "m", "n" / "k", "j"          one grid column / row more (at most 4) or less (at least 1); undo frame, rebuild
//   "o"                          toggle the limit lock; rebuild
// 0 (a rebuild's code is not returned), 10042 for a key without shortcut, 10043 for a nonexistent instance.
int TV_HandleKeyShortcut(TV_struct** handle, int64_t id, uint16_t key);
