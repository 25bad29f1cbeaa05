// A document's own menus: iterating its menu entries, figures, imports and exports (records of the instance,
// addressed by their offset from the file header), the state of each entry (enabled, check-marked) cached in
// the instance, running a menu entry's handler, and the host features the "userinterface" statement withholds.
#pragma once
#include <cstdint>

#include "runtime/tv_context.h"

// Selectors of TV_GetNextEntry.
enum TVEntrySelector : int64_t {
  TV_ENTRIES_MENU = 0,
  TV_ENTRIES_FIGURE = 1,
  TV_ENTRIES_IMPORT = 2,
  TV_ENTRIES_EXPORT = 4,
  TV_ENTRIES_NONE = 5,  // no entries: 10042 at once
};

// Undo-frame reason of a menu entry's handler.
constexpr int64_t TV_UNDO_MENU = 6;

// The entry-state cache in the instance's menuEntryCache: one state byte per entry for the first 64 menu
// entries, imports and exports, then the stamp the host passed when the cache was filled.
constexpr int64_t TV_ENTRY_SLOTS = 64;
constexpr int64_t TV_CACHE_MENUS = 0;
constexpr int64_t TV_CACHE_IMPORTS = TV_ENTRY_SLOTS;
constexpr int64_t TV_CACHE_EXPORTS = 2 * TV_ENTRY_SLOTS;
constexpr int64_t TV_CACHE_STAMP = 3 * TV_ENTRY_SLOTS;
// State bits.
enum : int { TV_ENTRY_ENABLED = 1, TV_ENTRY_CHECKED = 2 };

// The next item of the selected list. *iterator is the offset of the item returned last, negative to start.
// The title (may be null) points into the record (null for a separator or the end of a submenu); it is valid
// until the next engine operation. A caller that passes `submenu` takes submenu titles and ends (flag 1), one
// that passes `menuTitle` takes menu titles (flag 1; entries before any "beginmenu" come under an implicit
// "Settings" title, returned with iterator 0). Separators are never first and never two in a row; a "header"
// record ends the list. 0; 10042 at the end; 10043 for an instance without records; 12 for an unknown
// selector or a null iterator.
int TV_GetNextEntry(TV_struct* ctx, int64_t id, int64_t selector, int64_t* iterator, const char** title,
                    int64_t* titleLength, bool* submenu, bool* menuTitle);

// Runs the handler of the menu entry at `entry` in a new undo frame (reason 6) with the selected subplot, then
// recompiles, resets or changes the language as the handler asked, rebuilds, runs the watch handlers and marks
// the figure changed. A failing handler leaves no frame and its code is returned (402, a busy runtime or a
// cancel, gives 0). 10043 for an instance without records, 10042 for an offset that names no menu entry.
int TV_ExecMenuCmd(TV_struct** handle, int64_t id, int64_t entry);

// The state byte of the entry at `entry` (TV_ENTRY_*): a language record gives 3 when it is the current
// language, else 1. The cache is refilled when update flag 8 is set or `stamp` differs from the stamp it was
// filled with: every condition is called with the host's text (`text`, `length` bytes) as _xdata. 0 for an
// instance without records; 1 for an offset that names no entry, or an entry beyond the 64th of its kind.
int TV_GetMenuEntryFlags(TV_struct** handle, int64_t id, int64_t entry, int64_t stamp, const char* text,
                         int64_t length);

// Host features the "userinterface" statement can withhold.
enum TVUIFeature : int64_t {
  TV_FEATURE_SELECT_ALL = 10,
  TV_FEATURE_FIGURE_OPTIONS = 8,
};
// Whether the host may offer the feature (codes 1 .. 12); false for other codes and a nonexistent instance.
bool TV_HasUIFeature(TV_struct* ctx, int64_t id, int64_t feature);

// The state of a figure entry: bit 0 the figure can be chosen, bit 1 the single selected subplot shows it.
// 0 for a nonexistent instance.
int TV_GetFigureFlags(TV_struct* ctx, int64_t id, int64_t entry);

// Whether the handler of the entry at `entry` (an import record for selector 2, a menu entry or export record
// otherwise) has _param among its inputs or outputs; false when the offset names no such record.
bool DoesEntryUseParam(TV_struct* ctx, int64_t id, int64_t selector, int64_t entry);

// --- Entry records, shared with imports and exports ---------------------------------------------------------
// Word index of the record at `entry` (offset from the file header at word `header`) among the instance's
// records; false when the offset names none.
bool TVFindEntryRecord(TV_struct* ctx, int64_t header, int64_t entry, int64_t* at);
// Word index of the record after the one at `at` (libUsed when its size word is damaged).
int64_t TVNextEntryRecord(TV_struct* ctx, int64_t at);
// Title length of the menu, import or export record at word `at`.
int64_t TVEntryTitleLength(TV_struct* ctx, int64_t at);
// Offset from the file header of the handler item of the menu, import or export record at word `at`.
int64_t TVEntryHandlerOffset(TV_struct* ctx, int64_t header, int64_t at);
// Calls the enable or checkmark condition (record kind `kind`) whose handler is at offset `handler`, with the
// subplot and the text as _xdata: its logical result; true for an enable and false for a checkmark condition
// whose call fails or gives no logical value.
bool TVCallEntryCondition(TV_struct** handle, int64_t id, int64_t handler, int64_t kind, int64_t subplot,
                          const char* text, int64_t length);
