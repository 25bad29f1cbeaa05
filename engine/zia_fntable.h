// The function table: entries of four words at the start of the code area. Entry 0 is the base entry
// (all words 0). Only these accessors know the entry layout.
//
// The callee cache (ZIACalleeCacheFind / Store / Flush, kept in interp.calleeCache) maps (name key, library)
// to a user function for calls by name, used only when no input is an object or a reference. Every writer of
// the function table, the use lists and the precedence lists flushes it, as do create, clear, restore and
// relocation.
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

// `position` of a user function that has no code: wanted (compile before the code that calls it runs) or
// registered (compile on first call). Library entries use the same two values: -1 named by "use" and not read
// yet, 0 no use list.
constexpr int64_t ZIA_FN_POS_WANTED = -1;
constexpr int64_t ZIA_FN_POS_REGISTERED = 0;

// Compiled functions start on a multiple of this many units and their lengths are rounded up to it.
constexpr int64_t ZIA_CODE_ALIGN_UNITS = 4;
constexpr int64_t ZIAAlignCodeUnits(int64_t nUnits) {
  return (nUnits + ZIA_CODE_ALIGN_UNITS - 1) & ~(ZIA_CODE_ALIGN_UNITS - 1);
}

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
inline bool ZIAFnIsSharedVar(const ZIAFunctionEntry& e) { return e.kindOrName == ZIA_FN_KIND_SHARED_VAR; }
// True when `position` is a code-area offset (in units) that moves with the code.
inline bool ZIAFnHasCodeOffset(const ZIAFunctionEntry& e) { return !ZIAFnIsSharedVar(e) && e.position > 0; }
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

// --- Callee cache ----------------------------------------------------------------------------------------------
// Calls by name with plain (non-object) inputs resolve through a few entries of (name key, library) -> user
// function index, most recent first. Each entry is one word: the name key's low 32 bits, the library in bits
// 32..47, the function index in bits 48..63; -1 is empty and matches nothing. Whatever changes what a name
// resolves to (function-table entries, use lists, precedence lists, the key pool) flushes the cache.
constexpr int64_t ZIA_CALLEE_CACHE_ENTRIES = 3;
constexpr int64_t ZIA_CALLEE_CACHE_LIMIT = 0x7FFF;  // libraries and function indices below it are cached

inline void ZIACalleeCacheFlush(ZIAContext* c) {
  for (int64_t& w : c->interp.calleeCache) w = -1;
}
inline uint64_t ZIACalleeCacheTag(int64_t nameKey, int64_t library) {
  return uint64_t(uint32_t(nameKey)) | (uint64_t(library) << 32);
}
// The cached function index, or -1.
inline int64_t ZIACalleeCacheFind(const ZIAContext* c, int64_t nameKey, int64_t library) {
  if (nameKey < INT32_MIN || library < 0 || library >= ZIA_CALLEE_CACHE_LIMIT) return -1;
  const uint64_t tag = ZIACalleeCacheTag(nameKey, library);
  for (const int64_t w : c->interp.calleeCache)
    if ((uint64_t(w) & 0xFFFFFFFFFFFFull) == tag) return int64_t(uint64_t(w) >> 48);
  return -1;
}
inline void ZIACalleeCacheStore(ZIAContext* c, int64_t nameKey, int64_t library, int64_t fnIndex) {
  if (nameKey >= 0 || nameKey < INT32_MIN || library < 0 || library >= ZIA_CALLEE_CACHE_LIMIT || fnIndex <= 0 ||
      fnIndex >= ZIA_CALLEE_CACHE_LIMIT)
    return;
  int64_t* w = c->interp.calleeCache;
  for (int64_t i = ZIA_CALLEE_CACHE_ENTRIES - 1; i > 0; --i) w[i] = w[i - 1];
  w[0] = int64_t(ZIACalleeCacheTag(nameKey, library) | (uint64_t(fnIndex) << 48));
}

// Free units between the used code and the lowest key.
inline int64_t ZIACodeFreeUnits(const ZIAContext* c) { return ZIABytesToUnits(ZIACodeFreeBytes(c)); }

// --- Use lists -----------------------------------------------------------------------------------------------
// A library's `position` points at its use list, a block of 16-bit units in the code area:
//   unit 0  offset from the block start to the first item, (P >> 1) + 3 for P path bytes
//   unit 1  capacity: number of item slots
//   then    P path bytes (directory of the text that first used the library), a NUL, zero padding
//   then    capacity items: indices of the used libraries, most recent last; -1 marks an empty slot
constexpr int64_t ZIA_USE_LIST_FIRST_ITEM = 0;
constexpr int64_t ZIA_USE_LIST_CAPACITY = 1;
constexpr int64_t ZIA_USE_LIST_HEADER_UNITS = 2;
constexpr int64_t ZIA_USE_LIST_INITIAL_CAPACITY = 16;
constexpr int16_t ZIA_USE_LIST_EMPTY = -1;
constexpr int64_t ZIAUseListItemOffset(int64_t pathBytes) { return (pathBytes >> 1) + 3; }

inline int16_t* ZIAUseListAt(ZIAContext* c, int64_t unitOffset) {
  return reinterpret_cast<int16_t*>(ZIACodeArea(c) + unitOffset);
}
inline int64_t ZIAUseListCapacity(const int16_t* list) { return list[ZIA_USE_LIST_CAPACITY]; }
inline int16_t* ZIAUseListItems(int16_t* list) { return list + list[ZIA_USE_LIST_FIRST_ITEM]; }
// The kept path, NUL-terminated inside the block.
inline const char* ZIAUseListPath(const int16_t* list) {
  return reinterpret_cast<const char*>(list + ZIA_USE_LIST_HEADER_UNITS);
}
inline int64_t ZIAUseListUnits(const int16_t* list) {
  return list[ZIA_USE_LIST_FIRST_ITEM] + list[ZIA_USE_LIST_CAPACITY];
}
