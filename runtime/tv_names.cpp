/*
 * Keeps names and ids in one unsorted array that directly follows the table's two words in the
 * caller's region. Lookups by name or id scan it linearly, and both add functions run those scans
 * before appending at the end. Nothing is allocated, removed or reordered here, so an entry's
 * index stays fixed while its address moves with the region.
 */
#include "runtime/tv_names.h"

#include <cstring>

#include "runtime/tv_errors.h"

namespace {

constexpr int64_t kHeaderBytes = 16;

// Whole entries that fit after the 16-byte header: the 256-byte minimum gives (256 - 16 - 40) / 40
// + 1 = 6.
int64_t CapacityFor(int64_t regionBytes) {
  return (regionBytes - kHeaderBytes - int64_t(sizeof(TVNameEntry))) / int64_t(sizeof(TVNameEntry)) + 1;
}

// Significant characters of a name given by pointer and length.
int64_t SignificantLength(const char* name, int64_t length) {
  if (length <= 0) length = int64_t(std::strlen(name));
  return length < TV_NAME_CHARS ? length : TV_NAME_CHARS;
}

// The bound matters for a name of all 28 characters, which is compared without relying on a NUL.
int64_t StoredLength(const TVNameEntry& e) {
  int64_t n = 0;
  while (n < TV_NAME_CHARS && e.name[n] != 0) ++n;
  return n;
}

const TVNameEntry* FindName(const TVNameMgr* t, const char* name, int64_t significant) {
  for (int64_t i = 0; i < t->count; ++i) {
    const TVNameEntry& e = TVNameEntries(t)[i];
    if (StoredLength(e) == significant && std::memcmp(e.name, name, size_t(significant)) == 0) return &e;
  }
  return nullptr;
}

const TVNameEntry* FindId(const TVNameMgr* t, int64_t id) {
  for (int64_t i = 0; i < t->count; ++i)
    if (TVNameEntries(t)[i].id == id) return &TVNameEntries(t)[i];
  return nullptr;
}

void Append(TVNameMgr* t, int64_t id, const char* name, int64_t significant) {
  TVNameEntry& e = TVNameEntries(t)[t->count++];
  e.id = id;
  // Clearing all 32 bytes first leaves at least four zeros after the longest name, so the field
  // can be read as a C string.
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, name, size_t(significant));
}

}  // namespace

int NMgr_InitNameMgr(TVNameMgr** outTable, void* region, int64_t regionBytes) {
  if (regionBytes < TV_NAME_MIN_REGION_BYTES) return TV_ERR_TOO_SMALL_NAME_BUF;
  auto* t = static_cast<TVNameMgr*>(region);
  t->capacity = CapacityFor(regionBytes);
  t->count = 0;
  if (outTable) *outTable = t;
  return 0;
}

// The restore calls this before NMgr_CheckTable, since the capacity word read from a state
// describes the region it was saved from.
int NMgr_ExpandNameMgr(TVNameMgr* table, int64_t regionBytes) {
  const int64_t capacity = CapacityFor(regionBytes);
  if (capacity < table->count) return TV_ERR_TOO_SMALL_NAME_BUF;
  table->capacity = capacity;
  return 0;
}

int NMgr_AddNameWithID(TVNameMgr* table, int64_t id, const char* name, int64_t length) {
  const int64_t significant = SignificantLength(name, length);
  if (id < TV_NAME_ID_MIN || id > TV_NAME_ID_MAX) return TV_ERR_VAR_DUPLICATE;
  // Tested before the capacity, so a duplicate is reported as such even when the table is full.
  if (FindId(table, id) || FindName(table, name, significant)) return TV_ERR_VAR_DUPLICATE;
  if (table->count >= table->capacity) return TV_ERR_NO_MORE_NAME_SLOT;
  Append(table, id, name, significant);
  return 0;
}

int NMgr_AddName(TVNameMgr* table, const char* name, int64_t length, int64_t* outId) {
  const int64_t significant = SignificantLength(name, length);
  if (const TVNameEntry* e = FindName(table, name, significant)) {
    if (outId) *outId = e->id;
    return TV_ERR_VAR_DUPLICATE;
  }
  if (table->count >= table->capacity) return TV_ERR_NO_MORE_NAME_SLOT;
  // Starting at 0 skips negative ids: ids -5 and 3 give 4, and -5 alone gives 0. Gaps are not
  // reused.
  int64_t id = 0;
  for (int64_t i = 0; i < table->count; ++i)
    if (TVNameEntries(table)[i].id >= id) id = TVNameEntries(table)[i].id + 1;
  if (id > TV_NAME_ID_MAX) return TV_ERR_VAR_DUPLICATE;
  Append(table, id, name, significant);
  if (outId) *outId = id;
  return 0;
}

int NMgr_GetNameID(const TVNameMgr* table, const char* name, int64_t length, int64_t* outId) {
  const TVNameEntry* e = FindName(table, name, SignificantLength(name, length));
  if (!e) return TV_ERR_VAR_NOT_FOUND;
  if (outId) *outId = e->id;
  return 0;
}

int NMgr_GetNameFromID(const TVNameMgr* table, int64_t id, const char** outName) {
  const TVNameEntry* e = FindId(table, id);
  if (!e) return TV_ERR_VAR_NOT_FOUND;
  // Points into the table, so it goes stale when the region moves.
  if (outName) *outName = e->name;
  return 0;
}

bool NMgr_CheckTable(const TVNameMgr* t) {
  // Must come first, because the loops below trust count as their bound.
  if (t->count < 0 || t->count > t->capacity) return false;
  const TVNameEntry* e = TVNameEntries(t);
  for (int64_t i = 0; i < t->count; ++i) {
    if (e[i].id < TV_NAME_ID_MIN || e[i].id > TV_NAME_ID_MAX || std::memchr(e[i].name, 0, sizeof e[i].name) == nullptr)
      return false;
    for (int64_t j = 0; j < i; ++j)
      if (e[j].id == e[i].id) return false;
  }
  return true;
}
