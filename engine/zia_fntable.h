// The function table: entries of four words at the start of the code area. Entry 0 is the base entry
// (all words 0). Only these accessors know the entry layout.
#pragma once
#include "engine/zia_context.h"

// One entry. What the words mean depends on the kind, told by `kindOrName`:
//   user function:     name key (< 0) | library index and attribute bits | code offset (units) | class key or 0
//   library:           0              | library name key                 | use-list offset     | 0
//   shared variable:   1              | variable name key                | heap index or -1    | -1 or declaring entry
//   class precedence:  2              | declaring class key              | class-list offset   | 1 superior, 0 inferior
struct ZIAFunctionEntry {
  int64_t kindOrName;
  int64_t attributes;
  int64_t position;
  int64_t qualifier;
};
static_assert(sizeof(ZIAFunctionEntry) == 32);
static_assert(offsetof(ZIAFunctionEntry, attributes) == 8);
static_assert(offsetof(ZIAFunctionEntry, position) == 16);
static_assert(offsetof(ZIAFunctionEntry, qualifier) == 24);

constexpr int64_t ZIA_FN_ENTRY_WORDS = 4;
constexpr int64_t ZIA_FN_ENTRY_UNITS = 16;
static_assert(ZIAWordsToUnits(ZIA_FN_ENTRY_WORDS) == ZIA_FN_ENTRY_UNITS);
static_assert(ZIAWordsToBytes(ZIA_FN_ENTRY_WORDS) == sizeof(ZIAFunctionEntry));

// `kindOrName` of the entries that are not user functions.
enum ZIAFnEntryKind : int64_t { ZIA_FN_KIND_LIBRARY = 0, ZIA_FN_KIND_SHARED_VAR = 1, ZIA_FN_KIND_PRECEDENCE = 2 };

// `attributes` of a user function.
constexpr int64_t ZIA_FN_LIBRARY_MASK = 0x1FFFFFFF;
constexpr int64_t ZIA_FN_HIDE_IMPL = 0x20000000;
constexpr int64_t ZIA_FN_SANDBOXED = 0x40000000;
constexpr int64_t ZIA_FN_PRIVATE = 0x80000000;

// Frames store -1 for code that is no function and -2 for an inline function.
constexpr int64_t ZIA_FN_NONE = -1;
constexpr int64_t ZIA_FN_INLINE = -2;

// Entry `index`, which the caller has checked against the used count. The code area starts on a word boundary.
inline ZIAFunctionEntry* ZIAFnEntry(ZIAContext* c, int64_t index) {
  return reinterpret_cast<ZIAFunctionEntry*>(ZIACodeArea(c)) + index;
}
inline int64_t* ZIAFunctionTable(ZIAContext* c) { return reinterpret_cast<int64_t*>(ZIACodeArea(c)); }
// True when word 2 of the entry is a code offset that moves with the code.
inline bool ZIAFnEntryHasCode(const int64_t* entry) { return entry[0] != ZIA_FN_KIND_SHARED_VAR && entry[2] > 0; }
inline bool ZIAFnIndexValid(const ZIAContext* c, int64_t index) { return index >= 0 && index < c->fnTableUsed; }

inline bool ZIAFnIsUserFunction(const ZIAFunctionEntry& e) { return e.kindOrName < 0; }
inline bool ZIAFnIsLibrary(const ZIAFunctionEntry& e) { return e.kindOrName == ZIA_FN_KIND_LIBRARY; }
inline int64_t ZIAFnNameKey(const ZIAFunctionEntry& e) { return e.kindOrName < 0 ? e.kindOrName : 0; }
inline int64_t ZIAFnLibrary(const ZIAFunctionEntry& e) { return e.attributes & ZIA_FN_LIBRARY_MASK; }
inline bool ZIAFnIsHidden(const ZIAFunctionEntry& e) { return (e.attributes & ZIA_FN_HIDE_IMPL) != 0; }
inline bool ZIAFnIsSandboxed(const ZIAFunctionEntry& e) { return (e.attributes & ZIA_FN_SANDBOXED) != 0; }
inline bool ZIAFnIsPrivate(const ZIAFunctionEntry& e) { return (e.attributes & ZIA_FN_PRIVATE) != 0; }
// Class key of a method, 0 for a plain function.
inline int64_t ZIAFnClassKey(const ZIAFunctionEntry& e) { return e.qualifier; }
// Key of a library entry's name.
inline int64_t ZIAFnLibraryNameKey(const ZIAFunctionEntry& e) { return e.attributes; }
