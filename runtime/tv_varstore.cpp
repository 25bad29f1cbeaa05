#include "runtime/tv_varstore.h"

#include <algorithm>
#include <cstring>

#include "engine/zia_base.h"
#include "engine/zia_restore_check.h"
#include "engine/zia_value.h"
#include "runtime/tv_errors.h"

namespace {

constexpr int64_t kHeaderWords = 7;
constexpr int64_t kGroupFixedWords = 5;
constexpr int64_t kBlockHeaderWords = 2;

// Group record words.
enum { G_SIZE, G_ID, G_N, G_FRAME_COUNT, G_CURRENT };

int64_t* Words(TVVariableMgr* s) { return reinterpret_cast<int64_t*>(s); }
int64_t* Heap(TVVariableMgr* s) { return Words(s) + s->heapStart; }
int64_t* GroupArea(TVVariableMgr* s) { return Words(s) + kHeaderWords; }

int64_t GroupAreaFor(int64_t bytes) { return (bytes - 72) / 64; }
int64_t HeapWordsFor(int64_t bytes, int64_t groupArea) { return (bytes - 8 * groupArea - 72) / 8; }

int64_t FrameWords(const int64_t* g) { return g[G_N] + 1; }
int64_t SizeWithFrames(int64_t n) { return kGroupFixedWords + 2 * n + TV_MAX_FRAMES * (n + 1); }
bool HasFrames(const int64_t* g) { return g[G_SIZE] > kGroupFixedWords + 2 * g[G_N]; }
int64_t* Pairs(int64_t* g) { return g + kGroupFixedWords; }
int64_t* Frame(int64_t* g, int64_t f) { return g + kGroupFixedWords + 2 * g[G_N] + f * FrameWords(g); }
int64_t* Slot(int64_t* g, int64_t f, int64_t index) { return Frame(g, f) + 1 + index; }

// Words of the group area in use.
int64_t GroupWordsUsed(TVVariableMgr* s) {
  int64_t* g = GroupArea(s);
  int64_t used = 0;
  for (int64_t i = 0; i < s->groupCount; ++i) {
    used += g[G_SIZE];
    g += g[G_SIZE];
  }
  return used;
}

int64_t* FindGroup(TVVariableMgr* s, int64_t id) {
  int64_t* g = GroupArea(s);
  for (int64_t i = 0; i < s->groupCount; ++i) {
    if (g[G_ID] == id) return g;
    g += g[G_SIZE];
  }
  return nullptr;
}
const int64_t* FindGroup(const TVVariableMgr* s, int64_t id) {
  return FindGroup(const_cast<TVVariableMgr*>(s), id);
}

int64_t VarIndex(const int64_t* g, int64_t varId) {
  for (int64_t i = 0; i < g[G_N]; ++i)
    if (g[kGroupFixedWords + 2 * i] == varId) return i;
  return -1;
}

// Moves the groups after g so that they start newSize words after it (0: g is removed); the caller has
// checked the room and writes the record's size.
void MoveFollowingGroups(TVVariableMgr* s, int64_t* g, int64_t newSize) {
  int64_t* areaEnd = GroupArea(s) + GroupWordsUsed(s);
  int64_t* next = g + g[G_SIZE];
  std::memmove(g + newSize, next, size_t(areaEnd - next) * 8);
}

void Release(TVVariableMgr* s, int64_t* slot) {
  if (*slot >= 0) {
    Heap(s)[*slot] -= 1;
    s->packed = 0;
  }
  *slot = TV_SLOT_UNDEFINED;
}

void ClearFrame(int64_t* g, int64_t f) {
  int64_t* frame = Frame(g, f);
  frame[0] = 0;
  for (int64_t i = 0; i < g[G_N]; ++i) frame[1 + i] = TV_SLOT_UNDEFINED;
}

void ReleaseFrame(TVVariableMgr* s, int64_t* g, int64_t f) {
  for (int64_t i = 0; i < g[G_N]; ++i) Release(s, Slot(g, f, i));
}

// Drops frame 0: releases it, moves the others down and clears the vacated last frame.
void DropOldestFrame(TVVariableMgr* s, int64_t* g) {
  ReleaseFrame(s, g, 0);
  std::memmove(Frame(g, 0), Frame(g, 1), size_t((TV_MAX_FRAMES - 1) * FrameWords(g)) * 8);
  ClearFrame(g, TV_MAX_FRAMES - 1);
  g[G_FRAME_COUNT] -= 1;
  g[G_CURRENT] -= 1;
}

void DropNewestFrame(TVVariableMgr* s, int64_t* g) {
  const int64_t last = g[G_FRAME_COUNT] - 1;
  ReleaseFrame(s, g, last);
  ClearFrame(g, last);
  g[G_FRAME_COUNT] = last;
  if (g[G_CURRENT] > last - 1) g[G_CURRENT] = last - 1;
}

// The group and the absolute frame index addressed by counting back from the current frame.
int ResolveFrame(TVVariableMgr* s, int64_t id, int64_t back, int64_t** outGroup, int64_t* outFrame) {
  int64_t* g = FindGroup(s, id);
  if (!g || g[G_FRAME_COUNT] < 1) return TV_ERR_NONEXISTENT_UNDO_SET;
  if (back > g[G_CURRENT]) return TV_ERR_NONEXISTENT_UNDO_SET;
  *outGroup = g;
  *outFrame = back < 0 ? g[G_CURRENT] : g[G_CURRENT] - back;
  return 0;
}

// Slot value addressed by (id, back, variable), or nullptr.
const int64_t* FindSlot(const TVVariableMgr* s, int64_t id, int64_t back, int64_t varId) {
  auto* store = const_cast<TVVariableMgr*>(s);
  int64_t* g = nullptr;
  int64_t f = 0;
  if (ResolveFrame(store, id, back, &g, &f)) return nullptr;
  const int64_t index = VarIndex(g, varId);
  return index < 0 ? nullptr : Slot(g, f, index);
}

// First fit of `words` payload words; merges free runs while walking. -1 when nothing fits.
int64_t FirstFit(TVVariableMgr* s, int64_t words) {
  int64_t* heap = Heap(s);
  for (int64_t i = 0; i < s->heapWords;) {
    int64_t payload = heap[i + 1];
    if (heap[i] == 0) {
      for (int64_t next = i + kBlockHeaderWords + payload; next < s->heapWords && heap[next] == 0;
           next = i + kBlockHeaderWords + payload) {
        payload += kBlockHeaderWords + heap[next + 1];
      }
      heap[i + 1] = payload;
      if (payload >= words + kBlockHeaderWords) {
        heap[i] = 1;
        heap[i + 1] = words;
        const int64_t rest = i + kBlockHeaderWords + words;
        heap[rest] = 0;
        heap[rest + 1] = payload - words - kBlockHeaderWords;
        return i;
      }
    }
    i += kBlockHeaderWords + payload;
  }
  return -1;
}

int Allocate(TVVariableMgr* s, int64_t words, int64_t* outIndex) {
  int64_t at = FirstFit(s, words);
  if (at < 0 && !s->packed) {
    TVV_Pack(s);
    at = FirstFit(s, words);
  }
  if (at < 0) return TV_ERR_VAR_TOO_LARGE_FOR_UNDO;
  *outIndex = at;
  return 0;
}

void ReplaceSlots(TVVariableMgr* s, int64_t from, int64_t to) {
  int64_t* g = GroupArea(s);
  for (int64_t k = 0; k < s->groupCount; ++k, g += g[G_SIZE]) {
    if (!HasFrames(g)) continue;
    for (int64_t f = 0; f < TV_MAX_FRAMES; ++f)
      for (int64_t i = 0; i < g[G_N]; ++i)
        if (*Slot(g, f, i) == from) *Slot(g, f, i) = to;
  }
}

// The heap occupies heapWords words from heapStart; appends a free block over the words from `used` on.
void AppendFreeTail(TVVariableMgr* s, int64_t used) {
  if (used < s->heapWords) {
    Heap(s)[used] = 0;
    Heap(s)[used + 1] = s->heapWords - used - kBlockHeaderWords;
  }
}

// The layout of a region of regionBytes whose heap keeps its first oldHeapWords words: the header words, then
// the heap at the end of the region.
void SetLayout(TVVariableMgr* s, int64_t regionBytes, int64_t oldHeapWords) {
  s->size = regionBytes;
  s->groupArea = GroupAreaFor(regionBytes);
  int64_t heapWords = HeapWordsFor(regionBytes, s->groupArea);
  // A single spare word cannot form a block: it stays outside the heap.
  if (heapWords - oldHeapWords == 1) heapWords = oldHeapWords;
  s->heapWords = heapWords;
  s->heapStart = regionBytes / 8 - heapWords;
}

// Lays the store out for a region of regionBytes (at least its size): the heap of oldHeapWords words at
// oldHeap moves (last word first) to the new heap start, and a free block covers the rest of the new heap.
void Relayout(TVVariableMgr* s, int64_t regionBytes, const int64_t* oldHeap, int64_t oldHeapWords) {
  SetLayout(s, regionBytes, oldHeapWords);
  std::memmove(Heap(s), oldHeap, size_t(oldHeapWords) * 8);
  AppendFreeTail(s, oldHeapWords);
}

// A region of regionBytes takes a saved store of headerWords (header and group records) and heapWords: the
// region's layout has room for both, the heap's start lying past the saved header words.
bool RegionHolds(int64_t regionBytes, int64_t headerWords, int64_t heapWords) {
  const int64_t groupArea = GroupAreaFor(regionBytes);
  return regionBytes >= TV_VAR_MIN_REGION_BYTES && headerWords <= kHeaderWords + groupArea &&
         heapWords <= HeapWordsFor(regionBytes, groupArea);
}

}  // namespace

int TVV_InitVariableMgr(TVVariableMgr** outStore, void* region, int64_t regionBytes) {
  if (regionBytes < TV_VAR_MIN_REGION_BYTES) return TV_ERR_TOO_SMALL_UNDO_BUF;
  auto* s = static_cast<TVVariableMgr*>(region);
  s->size = regionBytes;
  s->maxFrames = TV_MAX_FRAMES;
  s->groupArea = GroupAreaFor(regionBytes);
  s->groupCount = 0;
  s->heapWords = HeapWordsFor(regionBytes, s->groupArea);
  s->heapStart = regionBytes / 8 - s->heapWords;
  s->packed = 1;
  std::memset(s->pad, 0, sizeof s->pad);
  Heap(s)[0] = 0;
  Heap(s)[1] = s->heapWords - kBlockHeaderWords;
  if (outStore) *outStore = s;
  return 0;
}

int TVV_ExpandVariableMgr(TVVariableMgr* s, int64_t regionBytes) {
  if (regionBytes < s->size) return TV_ERR_TOO_SMALL_UNDO_BUF;
  Relayout(s, regionBytes, Heap(s), s->heapWords);
  return 0;
}

int TVV_MoveVariableMgr(TVVariableMgr* old, void* region, int64_t regionBytes) {
  if (regionBytes < old->size) return TV_ERR_TOO_SMALL_UNDO_BUF;
  int64_t groupWords = 0, usedHeapWords = 0;
  TVV_SavedExtent(old, &groupWords, &usedHeapWords);
  TVVariableMgr moved = *old;
  SetLayout(&moved, regionBytes, usedHeapWords);
  auto* s = static_cast<TVVariableMgr*>(region);
  // The heap lies above the header at both places and both move up: the heap goes first.
  std::memmove(Words(s) + moved.heapStart, Heap(old), size_t(usedHeapWords) * 8);
  std::memmove(Words(s) + kHeaderWords, GroupArea(old), size_t(groupWords) * 8);
  *s = moved;
  AppendFreeTail(s, usedHeapWords);
  return 0;
}

int TVV_CreateNewGroup(TVVariableMgr* s, int64_t id) {
  if (GroupWordsUsed(s) + kGroupFixedWords + TV_GROUP_ROOM_WORDS > s->groupArea)
    return TV_ERR_TOO_MANY_VAR_IN_UNDO_BUF;
  int64_t* g = GroupArea(s) + GroupWordsUsed(s);
  g[G_SIZE] = kGroupFixedWords;
  g[G_ID] = id;
  g[G_N] = 0;
  g[G_FRAME_COUNT] = 0;
  g[G_CURRENT] = 0;
  s->groupCount += 1;
  return 0;
}

int TVV_DeleteGroup(TVVariableMgr* s, int64_t id) {
  int64_t* g = FindGroup(s, id);
  if (!g) return TV_ERR_NONEXISTENT_UNDO_SET;
  if (HasFrames(g))
    for (int64_t f = 0; f < TV_MAX_FRAMES; ++f) ReleaseFrame(s, g, f);
  MoveFollowingGroups(s, g, 0);
  s->groupCount -= 1;
  return 0;
}

int TVV_ClearVariables(TVVariableMgr* s, int64_t id) {
  int64_t* g = FindGroup(s, id);
  if (!g) return TV_ERR_NONEXISTENT_UNDO_SET;
  if (HasFrames(g)) {
    for (int64_t f = 0; f < TV_MAX_FRAMES; ++f) {
      ReleaseFrame(s, g, f);
      ClearFrame(g, f);
    }
  } else {
    const int64_t grown = SizeWithFrames(g[G_N]);
    if (GroupWordsUsed(s) - g[G_SIZE] + grown > s->groupArea) return TV_ERR_TOO_MANY_VAR_IN_UNDO_BUF;
    MoveFollowingGroups(s, g, grown);
    g[G_SIZE] = grown;
    for (int64_t f = 0; f < TV_MAX_FRAMES; ++f) ClearFrame(g, f);
  }
  g[G_FRAME_COUNT] = 1;
  g[G_CURRENT] = 0;
  return 0;
}

int TVV_ChangeGroupId(TVVariableMgr* s, int64_t id, int64_t newId) {
  int64_t* g = FindGroup(s, id);
  if (!g) return TV_ERR_NONEXISTENT_UNDO_SET;
  g[G_ID] = newId;
  return 0;
}

int TVV_AddVariable(TVVariableMgr* s, int64_t id, int64_t varId, bool nonDumpable) {
  int64_t* g = FindGroup(s, id);
  if (!g) return TV_ERR_NONEXISTENT_UNDO_SET;
  if (VarIndex(g, varId) >= 0) return TV_ERR_VAR_DUPLICATE;
  const int64_t n = g[G_N];
  const bool framed = HasFrames(g);
  // Room for the group with its frames (present or to come) and the reserve after it.
  if (GroupWordsUsed(s) - g[G_SIZE] + SizeWithFrames(n + 1) + TV_GROUP_ROOM_WORDS > s->groupArea)
    return TV_ERR_TOO_MANY_VAR_IN_UNDO_BUF;
  const int64_t newSize = framed ? SizeWithFrames(n + 1) : g[G_SIZE] + 2;
  MoveFollowingGroups(s, g, newSize);
  g[G_SIZE] = newSize;
  if (framed) {
    // Frames of n + 1 words become n + 2 words behind two more pair words; the last frame moves first.
    int64_t* oldFrames = g + kGroupFixedWords + 2 * n;
    int64_t* newFrames = oldFrames + 2;
    for (int64_t f = TV_MAX_FRAMES - 1; f >= 0; --f) {
      std::memmove(newFrames + f * (n + 2), oldFrames + f * (n + 1), size_t(n + 1) * 8);
      newFrames[f * (n + 2) + n + 1] = TV_SLOT_UNDEFINED;
    }
  }
  Pairs(g)[2 * n] = varId;
  Pairs(g)[2 * n + 1] = nonDumpable ? TV_VAR_NONDUMPABLE : 0;
  g[G_N] = n + 1;
  return 0;
}

bool TVV_IsVariable(const TVVariableMgr* s, int64_t id, int64_t varId) {
  const int64_t* g = FindGroup(s, id);
  return g && VarIndex(g, varId) >= 0;
}

int TVV_GetVarIdFromIndex(const TVVariableMgr* s, int64_t id, int64_t index, bool skipNonDumpable,
                          int64_t* outVarId) {
  const int64_t* g = FindGroup(s, id);
  if (!g) return TV_ERR_NONEXISTENT_UNDO_SET;
  const int64_t* pairs = g + kGroupFixedWords;
  for (int64_t i = 0, k = 0; i < g[G_N] && index >= 0; ++i) {
    if (skipNonDumpable && (pairs[2 * i + 1] & TV_VAR_NONDUMPABLE)) continue;
    if (k++ == index) {
      if (outVarId) *outVarId = pairs[2 * i];
      return 0;
    }
  }
  return TV_ERR_VAR_NOT_FOUND;
}

int TVV_GetVarIndexFromId(const TVVariableMgr* s, int64_t id, int64_t varId, int64_t* outIndex) {
  if (outIndex) *outIndex = -1;
  const int64_t* g = FindGroup(s, id);
  if (!g) return TV_ERR_NONEXISTENT_UNDO_SET;
  const int64_t index = VarIndex(g, varId);
  if (index < 0) return TV_ERR_VAR_NOT_FOUND;
  if (outIndex) *outIndex = index;
  return 0;
}

int TVV_CreateNewFrame(TVVariableMgr* s, int64_t id, int64_t reason) {
  int64_t* g = FindGroup(s, id);
  if (!g || g[G_FRAME_COUNT] < 1) return TV_ERR_NONEXISTENT_UNDO_SET;
  // Redo steps are dropped.
  for (int64_t f = g[G_CURRENT] + 1; f < g[G_FRAME_COUNT]; ++f) {
    ReleaseFrame(s, g, f);
    ClearFrame(g, f);
  }
  g[G_FRAME_COUNT] = g[G_CURRENT] + 1;
  if (g[G_FRAME_COUNT] == TV_MAX_FRAMES) DropOldestFrame(s, g);
  const int64_t from = g[G_CURRENT];
  const int64_t to = g[G_FRAME_COUNT];
  int64_t* heap = Heap(s);
  for (int64_t i = 0; i < g[G_N]; ++i) {
    const int64_t slot = *Slot(g, from, i);
    if (slot >= 0) heap[slot] += 1;
    *Slot(g, to, i) = slot;
  }
  Frame(g, to)[0] = reason;
  g[G_CURRENT] = to;
  g[G_FRAME_COUNT] = to + 1;
  return 0;
}

int TVV_PopFrame(TVVariableMgr* s, int64_t id) {
  int64_t* g = FindGroup(s, id);
  if (!g || g[G_FRAME_COUNT] <= 1) return TV_ERR_NONEXISTENT_UNDO_SET;
  DropNewestFrame(s, g);
  return 0;
}

int64_t TVV_UndoReason(const TVVariableMgr* s, int64_t id) {
  const int64_t* g = FindGroup(s, id);
  if (!g || g[G_FRAME_COUNT] < 1) return 0;
  return Frame(const_cast<int64_t*>(g), g[G_CURRENT])[0];
}

int TVV_GetVariable(TVVariableMgr* s, int64_t id, int64_t back, int64_t varId, int64_t* outWords,
                    int64_t** outPayload) {
  if (outWords) *outWords = 0;
  if (outPayload) *outPayload = nullptr;
  int64_t* g = nullptr;
  int64_t f = 0;
  if (int code = ResolveFrame(s, id, back, &g, &f)) return code;
  const int64_t index = VarIndex(g, varId);
  if (index < 0) return TV_ERR_VAR_NOT_FOUND;
  const int64_t slot = *Slot(g, f, index);
  if (slot >= 0) {
    if (outWords) *outWords = Heap(s)[slot + 1];
    if (outPayload) *outPayload = Heap(s) + slot + kBlockHeaderWords;
  }
  return 0;
}

int TVV_SetVariable(TVVariableMgr* s, int64_t id, int64_t back, int64_t varId, int64_t words,
                    int64_t** outPayload) {
  if (outPayload) *outPayload = nullptr;
  int64_t* g = nullptr;
  int64_t t = 0;
  if (int code = ResolveFrame(s, id, back, &g, &t)) return code;
  const int64_t index = VarIndex(g, varId);
  if (index < 0) return TV_ERR_VAR_NOT_FOUND;
  Release(s, Slot(g, t, index));
  if (words <= 0) {
    *Slot(g, t, index) = TV_SLOT_EMPTY;
    return 0;
  }
  // A non-dumpable value cannot be undone: the frames before the target go.
  if (Pairs(g)[2 * index + 1] & TV_VAR_NONDUMPABLE) {
    for (; t > 0; --t) DropOldestFrame(s, g);
  }
  int64_t at = 0;
  for (;;) {
    const int code = Allocate(s, words, &at);
    if (code == 0) break;
    if (t >= 2) {
      DropOldestFrame(s, g);
      --t;
    } else if (g[G_FRAME_COUNT] - 1 > g[G_CURRENT]) {
      DropNewestFrame(s, g);
    } else {
      return code;
    }
  }
  *Slot(g, t, index) = at;
  if (outPayload) *outPayload = Heap(s) + at + kBlockHeaderWords;
  return 0;
}

int TVV_UndefineVariable(TVVariableMgr* s, int64_t id, int64_t back, int64_t varId, bool mark) {
  int64_t* g = nullptr;
  int64_t f = 0;
  if (int code = ResolveFrame(s, id, back, &g, &f)) return code;
  const int64_t index = VarIndex(g, varId);
  if (index < 0) return TV_ERR_VAR_NOT_FOUND;
  Release(s, Slot(g, f, index));
  *Slot(g, f, index) = mark ? TV_SLOT_UNDEFINED_MARKED : TV_SLOT_UNDEFINED;
  return 0;
}

bool TVV_IsVariableDefined(const TVVariableMgr* s, int64_t id, int64_t back, int64_t varId) {
  const int64_t* slot = FindSlot(s, id, back, varId);
  return slot && *slot >= TV_SLOT_EMPTY;
}

bool TVV_IsVariableMarked(const TVVariableMgr* s, int64_t id, int64_t back, int64_t varId) {
  const int64_t* slot = FindSlot(s, id, back, varId);
  return slot && *slot == TV_SLOT_UNDEFINED_MARKED;
}

int TVV_RemoveMarks(TVVariableMgr* s, int64_t id, int64_t back) {
  int64_t* g = nullptr;
  int64_t f = 0;
  if (int code = ResolveFrame(s, id, back, &g, &f)) return code;
  for (int64_t i = 0; i < g[G_N]; ++i)
    if (*Slot(g, f, i) == TV_SLOT_UNDEFINED_MARKED) *Slot(g, f, i) = TV_SLOT_UNDEFINED;
  return 0;
}

int TVV_Undo(TVVariableMgr* s, int64_t id) {
  int64_t* g = FindGroup(s, id);
  if (!g || g[G_FRAME_COUNT] < 1) return TV_ERR_NONEXISTENT_UNDO_SET;
  if (g[G_CURRENT] == 0) return TV_ERR_CANNOT_UNDO;
  g[G_CURRENT] -= 1;
  return 0;
}

int TVV_Redo(TVVariableMgr* s, int64_t id) {
  int64_t* g = FindGroup(s, id);
  if (!g || g[G_FRAME_COUNT] < 1) return TV_ERR_NONEXISTENT_UNDO_SET;
  if (g[G_CURRENT] >= g[G_FRAME_COUNT] - 1) return TV_ERR_CANNOT_REDO;
  g[G_CURRENT] += 1;
  return 0;
}

bool TVV_CanUndo(const TVVariableMgr* s, int64_t id) {
  const int64_t* g = FindGroup(s, id);
  return g && g[G_FRAME_COUNT] > 0 && g[G_CURRENT] > 0;
}

bool TVV_CanRedo(const TVVariableMgr* s, int64_t id) {
  const int64_t* g = FindGroup(s, id);
  return g && g[G_CURRENT] < g[G_FRAME_COUNT] - 1;
}

void TVV_Pack(TVVariableMgr* s) {
  int64_t* heap = Heap(s);
  int64_t to = 0;
  for (int64_t i = 0; i < s->heapWords;) {
    const int64_t blockWords = kBlockHeaderWords + heap[i + 1];
    if (heap[i] != 0) {
      if (to != i) {
        std::memmove(heap + to, heap + i, size_t(blockWords) * 8);
        ReplaceSlots(s, i, to);
      }
      to += blockWords;
    }
    i += blockWords;
  }
  AppendFreeTail(s, to);
  s->packed = 1;
}

int TVV_Restore(TVVariableMgr* s, int64_t regionBytes, int64_t headerBytes, int64_t heapWords, TVReadFn read,
                void* data) {
  const int64_t headerWords = ZIABytesToWordsUp(headerBytes);
  if (headerBytes < int64_t(sizeof(TVVariableMgr)) || heapWords < 0 ||
      !RegionHolds(regionBytes, headerWords, heapWords))
    return TV_ERR_VAR_TOO_LARGE_FOR_UNDO;
  if (!read) return 0;
  if (!read(s, headerBytes, data)) return ZIA_ERR_INIT;
  // The store is laid out for the region whatever size it was saved at; the heap is read straight to its place
  // there, which lies past the header words read (RegionHolds).
  SetLayout(s, regionBytes, heapWords);
  if (!read(Heap(s), heapWords * 8, data)) return ZIA_ERR_INIT;
  // The saved blocks tile exactly the words read: a heap cut short must not borrow the free tail's words.
  // The store is packed when no free block lies in front of a used one, whatever the saved flag says.
  const int64_t* heap = Heap(s);
  int64_t i = 0;
  bool freeSeen = false, packed = true;
  while (heapWords - i >= kBlockHeaderWords && heap[i + 1] >= 0 && heap[i + 1] <= heapWords - i - kBlockHeaderWords) {
    packed = packed && !(freeSeen && heap[i] != 0);
    freeSeen = freeSeen || heap[i] == 0;
    i += kBlockHeaderWords + heap[i + 1];
  }
  if (i != heapWords) return ZIA_ERR_INIT;
  s->packed = packed ? 1 : 0;
  AppendFreeTail(s, heapWords);
  return 0;
}

int64_t TVV_RegionBytesFor(int64_t headerBytes, int64_t heapWords) {
  const int64_t headerWords = ZIABytesToWordsUp(headerBytes);
  // The group area takes an eighth of the region beyond its first 72 bytes and the heap the rest: the larger
  // of the two bounds, rounded up to whole words; the loop settles any rounding left.
  const int64_t forGroups = 72 + 64 * std::max<int64_t>(headerWords - kHeaderWords, 0);
  const int64_t forHeap = 72 + heapWords * 64 / 7 + 8;
  int64_t bytes = (std::max({TV_VAR_MIN_REGION_BYTES, forGroups, forHeap}) + 7) / 8 * 8;
  while (!RegionHolds(bytes, headerWords, heapWords)) bytes += 8;
  return bytes;
}

void TVV_SavedExtent(TVVariableMgr* s, int64_t* groupWords, int64_t* heapWords) {
  *groupWords = GroupWordsUsed(s);
  const int64_t* heap = Heap(s);
  int64_t end = 0;
  for (int64_t i = 0; i < s->heapWords; i += kBlockHeaderWords + heap[i + 1])
    if (heap[i] != 0) end = i + kBlockHeaderWords + heap[i + 1];
  *heapWords = end;
}

namespace {

// Element header words in front of a stored value's payload.
constexpr int64_t kValueHeaderWords = 4;

// The used block that starts at heap word `at` (walking from word 0), or false.
bool IsUsedBlockStart(TVVariableMgr* s, int64_t at) {
  const int64_t* heap = Heap(s);
  for (int64_t i = 0; i < s->heapWords && i <= at; i += kBlockHeaderWords + heap[i + 1])
    if (i == at) return heap[i] > 0;
  return false;
}

// Slots of every group and frame that name the block at heap word `at`.
int64_t References(TVVariableMgr* s, int64_t at) {
  int64_t count = 0;
  int64_t* g = GroupArea(s);
  for (int64_t k = 0; k < s->groupCount; ++k, g += g[G_SIZE]) {
    if (!HasFrames(g)) continue;
    for (int64_t f = 0; f < TV_MAX_FRAMES; ++f)
      for (int64_t i = 0; i < g[G_N]; ++i) count += *Slot(g, f, i) == at;
  }
  return count;
}

}  // namespace

bool TVV_CheckRestored(TVVariableMgr* s, int64_t regionBytes, ZIAContext* engine) {
  if (s->size != regionBytes || s->maxFrames != TV_MAX_FRAMES || s->groupArea < 0 || s->groupCount < 0 ||
      s->heapWords < kBlockHeaderWords || kHeaderWords + s->groupArea > s->heapStart ||
      s->heapStart > regionBytes / 8 - s->heapWords)
    return false;
  // The heap: blocks tile it exactly; a used block holds one stored value.
  const int64_t* heap = Heap(s);
  for (int64_t i = 0; i < s->heapWords;) {
    if (s->heapWords - i < kBlockHeaderWords) return false;
    const int64_t count = heap[i], payload = heap[i + 1];
    if (count < 0 || payload < 0 || payload > s->heapWords - i - kBlockHeaderWords) return false;
    if (count > 0) {
      const int64_t* value = heap + i + kBlockHeaderWords;
      if (payload < kValueHeaderWords || ZIAObjPayloadWords(value) < 0 ||
          ZIAObjPayloadWords(value) > payload - kValueHeaderWords || !ZIASerializedValueSound(engine, value))
        return false;
    }
    i += kBlockHeaderWords + payload;
  }
  // The groups: one record per id inside the group area, sizes that match their variable counts, at most
  // TV_MAX_FRAMES frames, and slots that name used blocks.
  int64_t* g = GroupArea(s);
  int64_t used = 0;
  for (int64_t k = 0; k < s->groupCount; ++k) {
    if (s->groupArea - used < kGroupFixedWords) return false;
    const int64_t size = g[G_SIZE], n = g[G_N];
    if (n < 0 || n > (s->groupArea - used) / 2 || size > s->groupArea - used) return false;
    const bool framed = n <= (s->groupArea - used) / (TV_MAX_FRAMES + 2) && size == SizeWithFrames(n);
    if (!framed && size != kGroupFixedWords + 2 * n) return false;
    if (framed ? g[G_FRAME_COUNT] < 1 || g[G_FRAME_COUNT] > TV_MAX_FRAMES || g[G_CURRENT] < 0 ||
                     g[G_CURRENT] >= g[G_FRAME_COUNT]
               : g[G_FRAME_COUNT] != 0 || g[G_CURRENT] != 0)
      return false;
    for (const int64_t* other = GroupArea(s); other < g; other += other[G_SIZE])
      if (other[G_ID] == g[G_ID]) return false;
    if (framed) {
      for (int64_t f = 0; f < TV_MAX_FRAMES; ++f) {
        for (int64_t i = 0; i < n; ++i) {
          const int64_t slot = *Slot(g, f, i);
          if (slot < TV_SLOT_UNDEFINED_MARKED || (slot >= 0 && !IsUsedBlockStart(s, slot))) return false;
        }
      }
    }
    used += size;
    g += size;
  }
  // Reference counts are exact: a count too low would free a value still in use.
  for (int64_t i = 0; i < s->heapWords; i += kBlockHeaderWords + heap[i + 1])
    if (heap[i] != References(s, i)) return false;
  return true;
}
