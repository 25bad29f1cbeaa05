// Exchanging data with other programs: a document's import entries take a text from the host (pasted) inside
// one undo step, its export entries produce one (copied). The entries are listed by TV_GetNextEntry.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// Undo-frame reason of an import.
constexpr int64_t TV_UNDO_IMPORT = 7;

// Hands the text (`length` bytes; a negative length: NUL-terminated; null: empty) to the import entry at
// `entry` (the first import, or a titled one) or to one of its untitled alternatives: the first alternative,
// not skipped, whose enable condition accepts the text (a failing or non-logical condition accepts it) or that
// has no condition; else the last one. An alternative whose handler uses _param is skipped while no single
// subplot is selected. The handler runs with the selected subplot and the text as _xdata in a new undo frame
// (reason 7); then the link line of the text («%TV link I L» on its second line) is stored in the chosen
// record's two link words, the figure is rebuilt, the watch handlers run and the figure is marked changed.
// 10043 for an instance without records, 10042 when the offset names no import; a failing handler's code is
// returned with its frame removed, nothing changed. The text must not lie inside the runtime's block.
int TV_Import(TV_struct** handle, int64_t id, int64_t entry, const char* text, int64_t length);

// Runs the handler of the export entry at `entry` with the selected subplot and the link number (negative:
// none; 0 or more adds the link line): its _xdata (and _xdatatype) outputs are written as text into the
// largest free plot block. *text and *length receive that text, valid until the next change of a display
// list; null and 0 on error. No undo frame, no watch handlers. 10043 for an instance without records, 10042
// when the offset names no export, 10000 when the text does not fit, 12 for a null out-parameter, or the
// handler's code.
int TV_Export(TV_struct** handle, int64_t id, int64_t entry, int64_t link, const char** text, int64_t* length);
