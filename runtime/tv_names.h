// The name table: document variable names and their ids, one flat array at the start of region 3 (stored raw
// in saved states). Names are significant up to TV_NAME_CHARS characters: longer names are stored cut, and
// two names that agree on their first TV_NAME_CHARS characters are the same name.
#pragma once
#include <cstdint>

constexpr int64_t TV_NAME_CHARS = 28;
constexpr int64_t TV_NAME_MIN_REGION_BYTES = 256;
constexpr int64_t TV_NAME_ID_MIN = -(int64_t(1) << 30);
constexpr int64_t TV_NAME_ID_MAX = (int64_t(1) << 30) - 1;

struct TVNameEntry {
  int64_t id;
  char name[32];  // NUL-terminated when shorter than TV_NAME_CHARS; the bytes after the name are zero
};
static_assert(sizeof(TVNameEntry) == 40);

struct TVNameMgr {
  int64_t capacity;  // entries that fit the region
  int64_t count;
};
static_assert(sizeof(TVNameMgr) == 16);
// The `count` entries that follow the table's two words.
inline TVNameEntry* TVNameEntries(TVNameMgr* t) { return reinterpret_cast<TVNameEntry*>(t + 1); }
inline const TVNameEntry* TVNameEntries(const TVNameMgr* t) { return reinterpret_cast<const TVNameEntry*>(t + 1); }

// Names are pointer and length; a length of 0 or less means NUL-terminated.
// Empty table over the region; 10002 when the region is below 256 bytes.
int NMgr_InitNameMgr(TVNameMgr** outTable, void* region, int64_t regionBytes);
// Capacity for a region of the new size (the table has moved with its region); 10002, nothing changed, when
// the entries in use would not fit.
int NMgr_ExpandNameMgr(TVNameMgr* table, int64_t regionBytes);
// 10003 full; 10011 id outside -2^30 .. 2^30-1, or an entry with this id or this name exists.
int NMgr_AddNameWithID(TVNameMgr* table, int64_t id, const char* name, int64_t length);
// New id: one more than the largest, or 0 when no id is 0 or more. 10011 (with the existing id in *outId when
// given) when the name exists; 10003 full.
int NMgr_AddName(TVNameMgr* table, const char* name, int64_t length, int64_t* outId);
// 10010 when absent.
int NMgr_GetNameID(const TVNameMgr* table, const char* name, int64_t length, int64_t* outId);
// *outName: the entry's 32-byte name field. 10010 when absent.
int NMgr_GetNameFromID(const TVNameMgr* table, int64_t id, const char** outName);
// A table read from outside is sound: count within capacity, ids in range and unique, names NUL-terminated.
bool NMgr_CheckTable(const TVNameMgr* table);
