// Menus, entry states and interface features of a document.
#include "runtime/tv_menus.h"

#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_base.h"
#include "engine/zia_value.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_varstore.h"

namespace {

constexpr int64_t kParamId = 33;  // _param
constexpr char kImplicitMenu[] = "Settings";

TVVariableMgr* Vars(TV_struct* c) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(c, TV_REGION_VARS)); }

// Index of the record after the one at `at`, or libUsed when the size word is damaged.
int64_t NextRecord(const TV_struct* c, const int64_t* words, int64_t at) {
  const int64_t size = words[at + 1];
  // Size counts whole words, including the kind and size words, so anything under 2 is damage, and
  // a 0 would keep a walk on the same record forever. Returning libUsed ends the loops here, which
  // all run while the index is below it.
  return size >= 2 && at + size <= c->libUsed ? at + size : c->libUsed;
}

// A position in the instance's records with the visibility of the selected language.
struct Walk {
  // A word index into the library, not an offset: subtract the header index to get the number
  // callers know an entry by.
  int64_t at;
  bool visible;
};

// Language records switch visibility; true when the record at w.at is one.
bool SwitchLanguage(const int64_t* words, int64_t header, int64_t language, Walk* w) {
  // A language is identified by the offset of its "beginlanguage" record. With the header at word
  // 100 and language 40, the record at word 140 turns visibility on and any other "beginlanguage"
  // turns it off. An alias holds such an offset in its third word.
  switch (words[w->at]) {
    case TV_REC_BEGINLANGUAGE: w->visible = w->at - header == language; return true;
    case TV_REC_LANGUAGE_ALIAS: w->visible = words[w->at + 2] == language; return true;
    case TV_REC_ENDLANGUAGE: w->visible = true; return true;
    default: return false;
  }
}

// Word index of the title item of an entry record (imports keep two link words before it).
int64_t TitleItem(int64_t at, int64_t kind) { return at + (kind == TV_REC_IMPORT ? 4 : 2); }

int64_t TitleLength(TV_struct* c, int64_t at, int64_t kind) {
  int64_t n = 0;
  (void)TVLibItemText(c, TitleItem(at, kind), &n);
  return n;
}

// Offset (from the header) of the handler item of the entry record at `at`.
int64_t HandlerOffset(TV_struct* c, int64_t header, int64_t at, int64_t kind) {
  // The handler item directly follows the title item. For a menu record at word 120 with the
  // header at 100 and a title taking 3 words, the result is 122 + 3 - 100 = 25.
  return TitleItem(at, kind) + TVStringItemWords(TitleLength(c, at, kind)) - header;
}

// Whether the handler of the entry record at `at` has _param among its outputs or inputs.
bool UsesParam(TV_struct* c, int64_t header, int64_t at, int64_t kind) {
  // The handler item holds the output count in word 1, the input count in word 2 and the variable
  // ids from word 3, so one loop over h[1] + h[2] ids covers both lists.
  const int64_t* h = TVLibWords(c) + header + HandlerOffset(c, header, at, kind);
  const int64_t* ids = h + 3;  // outputs, then inputs
  for (int64_t i = 0; i < h[1] + h[2]; ++i)
    if (ids[i] == kParamId) return true;
  return false;
}

// The record kind listed for a selector; 0 for none.
int64_t SelectedKind(int64_t selector) {
  switch (selector) {
    case TV_ENTRIES_MENU: return TV_REC_MENU;
    case TV_ENTRIES_FIGURE: return TV_REC_FIGURE;
    case TV_ENTRIES_IMPORT: return TV_REC_IMPORT;
    case TV_ENTRIES_EXPORT: return TV_REC_EXPORT;
    default: return 0;
  }
}

// Looks ahead for TV_GetNextEntry without moving its position: walks are passed by value and only
// read the records. The language and kind must be those of the listing, or the answers would not
// match what it goes on to return.
struct Lister {
  TV_struct* c;
  const int64_t* words;
  int64_t header;
  int64_t language;
  int64_t kind;

  // Whether a visible entry of the kind lies inside the submenu opened at w.at, before its matching end
  // (nested submenus counted). *after receives the walk past that end, or at the record that ends the
  // records (a file header, a "header" record, or the end).
  bool SubmenuHasEntry(Walk w, Walk* after) const {
    // Starts at 1 for the submenu opened at w.at itself. A nested begin raises it to 2 and its end
    // brings it back to 1, so the walk goes on to the outer end.
    int64_t depth = 1;
    for (w.at = NextRecord(c, words, w.at); w.at < c->libUsed; w.at = NextRecord(c, words, w.at)) {
      const int64_t k = words[w.at];
      if (k == TV_REC_FILE_HEADER) break;
      // Hidden records are skipped before the "header" test, so a "header" record of another
      // language does not stop the walk. A file header is tested earlier because it ends the
      // instance's records whatever the language.
      if (SwitchLanguage(words, header, language, &w) || !w.visible) continue;
      if (k == TV_REC_HEADER) break;
      if (k == kind) {
        *after = w;
        return true;
      }
      if (k == TV_REC_BEGINSUBMENU) ++depth;
      if (k == TV_REC_ENDSUBMENU && --depth == 0) {
        // Steps over the matching end, so a caller that resumes at *after never meets the end of a
        // submenu it left out.
        w.at = NextRecord(c, words, w.at);
        break;
      }
    }
    *after = w;
    return false;
  }

  enum class Ahead { Entry, Header, End };
  // What comes first after the record at w.at: a visible entry of the kind, a "header" record, or the end.
  Ahead LookAhead(Walk w) const {
    for (w.at = NextRecord(c, words, w.at); w.at < c->libUsed; w.at = NextRecord(c, words, w.at)) {
      const int64_t k = words[w.at];
      if (k == TV_REC_FILE_HEADER) break;
      if (SwitchLanguage(words, header, language, &w) || !w.visible) continue;
      if (k == TV_REC_HEADER) return Ahead::Header;
      if (k == kind) return Ahead::Entry;
    }
    return Ahead::End;
  }
};

// The record at header + offset among the instance's records, with the visibility there; false when the
// offset names none.
bool FindRecord(TV_struct* c, const int64_t* words, int64_t header, int64_t language, int64_t offset, Walk* out) {
  // The walk starts behind the file header, so offset 0 is never found. That leaves 0 free as the
  // iterator value of the implicit menu title.
  Walk w{NextRecord(c, words, header), true};
  for (; w.at < c->libUsed && words[w.at] != TV_REC_FILE_HEADER; w.at = NextRecord(c, words, w.at)) {
    (void)SwitchLanguage(words, header, language, &w);
    if (w.at - header == offset) {
      *out = w;
      return true;
    }
    // Offsets only grow along the walk. With records at offsets 10 and 18, a request for 14 stops
    // at 18: it points inside a record and names none.
    if (w.at - header > offset) break;
  }
  return false;
}

// --- Entry slots ------------------------------------------------------------------------------------------------

// Every menu entry, import and export of the instance in record order (all language sections), with its slot.
struct SlotWalk {
  // Counters of the slots handed out so far. They are not capped at TV_ENTRY_SLOTS, so callers
  // must compare the slot before using it as an index.
  int64_t menus = 0, exports = 0, imports = 0;
  bool anyImport = false;

  // The cache array and slot of the entry record of `kind` (titleLength for imports); *alternative for an
  // untitled import after the first.
  void Note(int64_t kind, int64_t titleLength, int64_t* array, int64_t* slot, bool* alternative) {
    *alternative = false;
    if (kind == TV_REC_MENU) {
      *array = TV_CACHE_MENUS;
      *slot = menus++;
    } else if (kind == TV_REC_EXPORT) {
      *array = TV_CACHE_EXPORTS;
      *slot = exports++;
    } else {
      *array = TV_CACHE_IMPORTS;
      // Three imports with title lengths 0, 5 and 0 get slots 0, 1 and 1: the first has its own
      // slot even when untitled, and the last is an alternative of the second.
      if (!anyImport) {
        anyImport = true;
        *slot = imports++;
      } else if (titleLength > 0) {
        *slot = imports++;
      } else {
        *slot = imports - 1;
        *alternative = true;
      }
    }
  }
};

// Figures are left out because their state is not cached; TV_GetFigureFlags works it out on each
// call.
bool IsEntryKind(int64_t k) { return k == TV_REC_MENU || k == TV_REC_IMPORT || k == TV_REC_EXPORT; }

// Index in the cache of the state of the entry at `entry`; -1 when it names no entry or one without a slot.
int64_t CacheIndex(TV_struct* c, int64_t header, int64_t entry) {
  const int64_t* words = TVLibWords(c);
  // Slots are not stored in the records, so they are counted again from the first one. This must
  // visit the same records in the same order as RefillCache, or a state would be read from another
  // entry's byte.
  SlotWalk slots;
  for (int64_t at = NextRecord(c, words, header); at < c->libUsed && words[at] != TV_REC_FILE_HEADER;
       at = NextRecord(c, words, at)) {
    const int64_t k = words[at];
    if (!IsEntryKind(k)) continue;
    int64_t array = 0, slot = 0;
    bool alternative = false;
    slots.Note(k, TitleLength(c, at, k), &array, &slot, &alternative);
    // The limit keeps the arrays apart: slot 64 of the menus would be the first import byte, and
    // slot 64 of the exports, index 192, would be the first byte of the stamp.
    if (at - header == entry) return slot < TV_ENTRY_SLOTS ? array + slot : -1;
  }
  return -1;
}

}  // namespace

bool TVCallEntryCondition(TV_struct** handle, int64_t id, int64_t handler, int64_t kind, int64_t subplot,
                          const char* text, int64_t length) {
  // A condition that cannot be evaluated leaves its entry usable and without a check mark.
  const bool fallback = kind == TV_REC_ENABLE;
  TVCallArgs a;
  a.instance = id;
  a.handler = handler;
  a.eventKind = kind;
  a.name = kind == TV_REC_ENABLE ? "_enable" : "_checkmark";
  a.subplot = subplot;
  a.text = text;
  a.length = text ? length : 0;
  a.nOut = 1;
  if (TVCallFunction(handle, a) != 0) return fallback;
  // Read through the handle after the call, since running the condition may have moved the
  // context.
  ZIAContext* e = TVEngine(*handle);
  uint8_t truth = 0;
  if (ZIA_PopBoolean(e, &truth) != 0) {
    (void)ZIA_RemoveObjects(e, 0, 1);
    return fallback;
  }
  return truth != 0;
}

namespace {

// Fills the cache: every slot enabled, then each condition's bit.
void RefillCache(TV_struct** handle, int64_t id, int64_t stamp, const char* text, int64_t length) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  // Sets 192 bytes, three arrays of 64, and leaves the stamp behind them alone. An entry without
  // conditions keeps this state: enabled and not checked.
  std::memset(inst->menuEntryCache, TV_ENTRY_ENABLED, 3 * TV_ENTRY_SLOTS);
  const int64_t subplot = TV_GetSelectedSubPlot(c, id);
  int64_t header = 0;
  (void)TVGetLibOffset(c, id, &header);
  SlotWalk slots;
  // The entry the next condition belongs to.
  int64_t index = -1;
  // Both describe the entry read last and hold for the condition records that follow it, until the
  // next entry record replaces them.
  bool alternative = false, paramOff = false;
  for (int64_t at = NextRecord(c, TVLibWords(c), header);
       at < c->libUsed && TVLibWords(c)[at] != TV_REC_FILE_HEADER; at = NextRecord(c, TVLibWords(c), at)) {
    const int64_t k = TVLibWords(c)[at];
    if (IsEntryKind(k)) {
      int64_t array = 0, slot = 0;
      slots.Note(k, TitleLength(c, at, k), &array, &slot, &alternative);
      // Conditions of an entry beyond the 64th slot are passed over without a call, because the
      // index is then negative.
      index = slot < TV_ENTRY_SLOTS ? array + slot : -1;
      // Without a selected subplot, the conditions of an entry whose handler uses _param count as
      // false and are not called. Such an entry with no enable condition still stays enabled.
      paramOff = subplot < 0 && UsesParam(c, header, at, k);
      continue;
    }
    if ((k != TV_REC_ENABLE && k != TV_REC_CHECKMARK) || index < 0) continue;
    // A condition may grow the block: the records keep their offsets, the header is found again.
    const int64_t offset = at - header;
    // A condition record has no title, so its handler item comes right after the kind and size
    // words, at offset + 2.
    const bool value = !paramOff && TVCallEntryCondition(handle, id, offset + 2, k, subplot, text, length);
    c = *handle;
    inst = TVGetInstance(c, id);
    // The condition may have removed the instance. Leaving here writes no stamp, so the cache is
    // not marked as filled.
    if (!inst || TVGetLibOffset(c, id, &header)) return;
    at = header + offset;
    const uint8_t bit = k == TV_REC_ENABLE ? TV_ENTRY_ENABLED : TV_ENTRY_CHECKED;
    uint8_t& state = inst->menuEntryCache[index];
    // An alternative import can only add bits to the slot it shares. If the first import's enable
    // condition gave false and the alternative's gives true, the state goes from 0 to 1; a false
    // one leaves it as it was.
    if (alternative)
      state = uint8_t(state | (value ? bit : 0));
    else
      state = uint8_t(value ? (state | bit) : (state & ~bit));
  }
  inst->updateFlags = (inst->updateFlags & ~TV_UPDATE_MENU_STATES) | TV_UPDATE_FIGURE_CHANGED;
  // Written once every condition has run. The cache is a byte array, so the 8-byte stamp is copied
  // in and out rather than accessed through an integer pointer.
  std::memcpy(inst->menuEntryCache + TV_CACHE_STAMP, &stamp, sizeof stamp);
  TVInitFnUserData(&c->fnUserData, -1, c, false);
}

}  // namespace

int TV_GetNextEntry(TV_struct* c, int64_t id, int64_t selector, int64_t* iterator, const char** title,
                    int64_t* titleLength, bool* submenu, bool* menuTitle) {
  const TVInstance* inst = TVGetInstance(c, id);
  int64_t header = 0;
  if (!inst || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  if (selector == TV_ENTRIES_NONE) return TV_ERR_UNDEF_ELEMENT;
  const int64_t kind = SelectedKind(selector);
  if (kind == 0 || !iterator) return ZIA_ERR_ILLEGAL;
  if (title) *title = nullptr;
  if (titleLength) *titleLength = 0;
  if (submenu) *submenu = false;
  if (menuTitle) *menuTitle = false;
  // Passing a pointer also chooses the form of the list: without `submenu` or `menuTitle`, the
  // matching begin and end records act as separators instead.
  const bool takesSubmenus = submenu != nullptr, takesTitles = menuTitle != nullptr;
  const int64_t* words = TVLibWords(c);
  const Lister list{c, words, header, inst->language, kind};

  // A negative iterator starts the list and 0 continues after the implicit title; both begin at
  // the first record. A positive one is the offset of the item returned last.
  const bool first = *iterator < 0;
  const bool afterImplicit = *iterator == 0;
  bool lastSeparator = false;
  Walk w{NextRecord(c, words, header), true};
  if (!first && !afterImplicit) {
    // No state is kept between calls, so the walk is repeated from the first record up to the last
    // item. This also restores the language visibility at that point.
    if (!FindRecord(c, words, header, inst->language, *iterator, &w)) return TV_ERR_UNDEF_ELEMENT;
    const int64_t k = words[w.at];
    // Uses the same test as the separator check in the loop below, applied to the item returned
    // last, so that two separators in a row give one.
    lastSeparator = k == TV_REC_SEPARATOR || (k == TV_REC_BEGINMENU && !takesTitles) ||
                    ((k == TV_REC_BEGINSUBMENU || k == TV_REC_ENDSUBMENU) && !takesSubmenus);
    w.at = NextRecord(c, words, w.at);
  }
  // Only the first call can return the implicit title. It does so when an entry or a filled
  // submenu comes before any "beginmenu"; the next call, with iterator 0, finds that same record
  // again and returns it.
  const bool implicitFirst = first && kind == TV_REC_MENU && takesTitles;
  auto give = [&](int64_t at, int64_t item) {
    *iterator = at - header;
    // A negative item marks a record listed without a title; title and length then keep the null
    // and 0 set above.
    if (item >= 0) {
      int64_t n = 0;
      const char* text = TVLibItemText(c, item, &n);
      if (title) *title = text;
      if (titleLength) *titleLength = n;
    }
    return 0;
  };
  auto implicitMenu = [&] {
    *iterator = 0;
    if (title) *title = kImplicitMenu;
    if (titleLength) *titleLength = int64_t(sizeof kImplicitMenu) - 1;
    *menuTitle = true;
    return 0;
  };

  while (w.at < c->libUsed) {
    const int64_t k = words[w.at];
    if (k == TV_REC_FILE_HEADER) break;
    if (SwitchLanguage(words, header, inst->language, &w) || !w.visible) {
      w.at = NextRecord(c, words, w.at);
      continue;
    }
    if (k == TV_REC_HEADER) break;
    if (k == kind) {
      // Untitled imports are alternatives of the import before them and are not listed. The first
      // call is exempt, so the first import appears even without a title.
      if (kind == TV_REC_IMPORT && !first && TitleLength(c, w.at, k) == 0) {
        w.at = NextRecord(c, words, w.at);
        continue;
      }
      if (implicitFirst) return implicitMenu();
      return give(w.at, TitleItem(w.at, k));
    }
    if (k == TV_REC_BEGINMENU && takesTitles) {
      *menuTitle = true;
      return give(w.at, w.at + 2);
    }
    if (takesSubmenus && k == TV_REC_BEGINSUBMENU) {
      Walk after{};
      // A submenu with no visible entry of the kind is left out as a whole, its end included. The
      // walk resumes at `after`, which also carries the visibility reached there.
      if (list.SubmenuHasEntry(w, &after)) {
        if (implicitFirst) return implicitMenu();
        *submenu = true;
        return give(w.at, w.at + 2);
      }
      w = after;
      continue;
    }
    if (takesSubmenus && k == TV_REC_ENDSUBMENU) {
      *submenu = true;
      return give(w.at, -1);
    }
    const bool separator = k == TV_REC_SEPARATOR || (k == TV_REC_BEGINMENU && !takesTitles) ||
                           ((k == TV_REC_BEGINSUBMENU || k == TV_REC_ENDSUBMENU) && !takesSubmenus);
    if (separator && !first && !afterImplicit && !lastSeparator) {
      // A separator is held back only when nothing follows it. For entry, separator, separator,
      // entry the list gives entry, separator, entry.
      if (list.LookAhead(w) == Lister::Ahead::End) break;
      return give(w.at, -1);
    }
    w.at = NextRecord(c, words, w.at);
  }
  return TV_ERR_UNDEF_ELEMENT;
}

int TV_ExecMenuCmd(TV_struct** handle, int64_t id, int64_t entry) {
  TV_struct* c = *handle;
  int64_t header = 0;
  if (!TVGetInstance(c, id) || TVGetLibOffset(c, id, &header)) return TV_ERR_NONEXISTENT_INSTANCE;
  const int64_t* words = TVLibWords(c);
  Walk w{};
  // The visibility found with the record is not consulted, so the offset alone decides which menu
  // entry runs.
  if (entry <= 0 || !FindRecord(c, words, header, TV_NO_LANGUAGE, entry, &w) || words[w.at] != TV_REC_MENU)
    return TV_ERR_UNDEF_ELEMENT;

  (void)TVV_CreateNewFrame(Vars(c), id, TV_UNDO_MENU);
  TVCallArgs a;
  a.instance = id;
  a.handler = HandlerOffset(c, header, w.at, TV_REC_MENU);
  a.eventKind = TV_REC_MENU;
  a.subplot = TV_GetSelectedSubPlot(c, id);
  a.name = "menu";
  // The call may move the block, so from here on everything is reached through *handle; c and
  // words must not be used again. On failure the frame opened above is taken off.
  if (int code = TVCallFunction(handle, a)) {
    (void)TVV_PopFrame(Vars(*handle), id);
    return code == ZIA_ERR_NESTED_CALL ? 0 : code;
  }
  int32_t* flags = TVUpdatePlotFlagsPtr(*handle, id);
  // Each step clears its own flag (recompiling asks for the reset).
  if (flags && (*flags & TV_UPDATE_RECOMPILE)) {
    (void)TVCompileTVFileFunctions(handle, id);
    // Compiling may move the block, and the flags with it, so the pointer is fetched again before
    // the next test.
    flags = TVUpdatePlotFlagsPtr(*handle, id);
  }
  if (flags && (*flags & TV_UPDATE_RESET)) {
    (void)TVResetTVFile1(handle, id);
  } else if (flags && (*flags & TV_UPDATE_LANGUAGE)) {
    (void)TVUpdateLanguage(handle, id);
  }
  (void)TV_MakeSubPlots(handle, id);
  // Runs after the rebuild, and since handlers may move the block, the flags pointer is fetched
  // once more before the figure is marked changed.
  TVCallWatchHandlers(handle, id);
  if ((flags = TVUpdatePlotFlagsPtr(*handle, id))) *flags |= TV_UPDATE_FIGURE_CHANGED;
  return 0;
}

int TV_GetMenuEntryFlags(TV_struct** handle, int64_t id, int64_t entry, int64_t stamp, const char* text,
                         int64_t length) {
  TV_struct* c = *handle;
  TVInstance* inst = TVGetInstance(c, id);
  int64_t header = 0;
  if (!inst || TVGetLibOffset(c, id, &header)) return 0;
  // Language records are answered first and directly from the instance, so asking for one neither
  // reads nor refills the cache.
  Walk w{};
  if (entry > 0 && FindRecord(c, TVLibWords(c), header, TV_NO_LANGUAGE, entry, &w) &&
      TVLibWords(c)[w.at] == TV_REC_BEGINLANGUAGE)
    return inst->language == entry ? int(TV_ENTRY_ENABLED | TV_ENTRY_CHECKED) : int(TV_ENTRY_ENABLED);
  int64_t cached = 0;
  std::memcpy(&cached, inst->menuEntryCache + TV_CACHE_STAMP, sizeof cached);
  // One stale query refills the states of all entries. Further queries with the same stamp then
  // read the cache without calling a condition, until the update flag is set again.
  if ((inst->updateFlags & TV_UPDATE_MENU_STATES) || cached != stamp) {
    RefillCache(handle, id, stamp, length > 0 ? text : nullptr, length > 0 ? length : 0);
    c = *handle;
    if (!(inst = TVGetInstance(c, id)) || TVGetLibOffset(c, id, &header)) return 0;
  }
  const int64_t index = CacheIndex(c, header, entry);
  // An index of -1, for an unknown offset or an entry past the 64th slot, reads as enabled.
  return index >= 0 ? int(inst->menuEntryCache[index]) : int(TV_ENTRY_ENABLED);
}

bool TV_HasUIFeature(TV_struct* c, int64_t id, int64_t feature) {
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return false;
  const int64_t options = inst->uiOptions;
  switch (feature) {
    case 1: case 2: case 3: case 5: case 6: return !(options & TV_UI_NO_APP_MENUS);
    case 4: return !(options & TV_UI_NO_LAYOUT_COMMANDS);
    case 7: return !(options & TV_UI_NO_FIGURE_CHOICE);
    case 8: return !(options & TV_UI_NO_FIG_OPTIONS);
    // Withheld only when both options are set; with just one of them the feature is still offered.
    case 9: {
      constexpr int64_t both = TV_UI_NO_FIGURE_CHOICE | TV_UI_NO_FIG_OPTIONS;
      return (options & both) != both;
    }
    case 10: return !(options & TV_UI_NO_SELECT_ALL);
    case 11: return !(options & TV_UI_NO_TOOLBAR);
    case 12: return !(options & TV_UI_NO_RESIZE);
    default: return false;
  }
}

int TV_GetFigureFlags(TV_struct* c, int64_t id, int64_t entry) {
  const TVInstance* inst = TVGetInstance(c, id);
  if (!inst) return 0;
  int flags = 0;
  // A figure can be chosen when a subplot is selected, when the grid has a single cell, or when a
  // free layout has room for another: 3 subplots of at most 4 pass, 4 of 4 do not.
  if (inst->selection != 0 || (inst->rows == 1 && inst->cols == 1) ||
      (inst->freeLayout && entry != TV_FIGURE_NOT_FOUND && inst->rows * inst->cols < inst->maxSubplots))
    flags |= 1;
  if (inst->freeLayout && inst->selection == 0) return flags;
  if (TV_GetSelectedSubPlot(c, id) >= 0 && TV_GetSubPlot(c, id, -1, -1) == entry) flags |= 2;
  return flags;
}

bool DoesEntryUseParam(TV_struct* c, int64_t id, int64_t selector, int64_t entry) {
  int64_t header = 0;
  if (!TVGetInstance(c, id) || TVGetLibOffset(c, id, &header)) return false;
  int64_t* words = TVLibWords(c);
  Walk w{};
  if (entry <= 0 || !FindRecord(c, words, header, TV_NO_LANGUAGE, entry, &w)) return false;
  const int64_t k = words[w.at];
  // The kind is checked before UsesParam, which reads title and handler at the places these
  // records keep them; in another kind of record those words mean something else.
  if (selector == TV_ENTRIES_IMPORT ? k != TV_REC_IMPORT : (k != TV_REC_MENU && k != TV_REC_EXPORT)) return false;
  return UsesParam(c, header, w.at, k);
}

bool TVFindEntryRecord(TV_struct* c, int64_t header, int64_t entry, int64_t* at) {
  Walk w{};
  if (entry <= 0 || !FindRecord(c, TVLibWords(c), header, TV_NO_LANGUAGE, entry, &w)) return false;
  *at = w.at;
  return true;
}

int64_t TVNextEntryRecord(TV_struct* c, int64_t at) { return NextRecord(c, TVLibWords(c), at); }

// The kind is read from the record itself, because it decides where the title item starts: at word
// 4 of an import, at word 2 otherwise.
int64_t TVEntryTitleLength(TV_struct* c, int64_t at) { return TitleLength(c, at, TVLibWords(c)[at]); }

int64_t TVEntryHandlerOffset(TV_struct* c, int64_t header, int64_t at) {
  return HandlerOffset(c, header, at, TVLibWords(c)[at]);
}
