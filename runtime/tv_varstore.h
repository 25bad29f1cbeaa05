// The variable store: values of document variables per instance (a group per instance), each group keeping up
// to TV_MAX_FRAMES undo frames that share values through reference counts in a value heap. It fills region 4
// and is stored in saved states; all quantities are 64-bit words, offsets in words from the region start.
//
//   word 0 size (bytes), 1 maxFrames, 2 groupArea (words), 3 groupCount, 4 heapWords, 5 heapStart, 6 packed,
//   7.. group records one after the other, heapStart.. the value heap.
//
// Group record (words): size, instance id, n variables, frameCount, current, n pairs (variable id, flags),
// then - once the group has been cleared - TV_MAX_FRAMES frames of n + 1 words: reason, one slot per
// variable. A slot holds a block index (>= 0), or one of the TV_SLOT_ values. Heap block: reference count
// (0 free), payload words, payload; a slot names a block by its word index from heapStart.
//
// Frame arguments count back from the current frame (0 the current frame, 1 the one before; negative: the
// current frame).
#pragma once
#include <cstdint>

struct ZIAContext;

constexpr int64_t TV_MAX_FRAMES = 16;
constexpr int64_t TV_VAR_MIN_REGION_BYTES = 8192;
constexpr int64_t TV_GROUP_ROOM_WORDS = 128;  // kept free in the group area after a group is added or grows
constexpr int64_t TV_VAR_NONDUMPABLE = 1;     // variable flag

constexpr int64_t TV_SLOT_EMPTY = -1;            // defined, empty value
constexpr int64_t TV_SLOT_UNDEFINED = -2;
constexpr int64_t TV_SLOT_UNDEFINED_MARKED = -3;

struct TVVariableMgr {
  int64_t size;
  int64_t maxFrames;
  int64_t groupArea;
  int64_t groupCount;
  int64_t heapWords;
  int64_t heapStart;
  uint8_t packed;  // no block was released since the heap was last compacted
  uint8_t pad[7];
};
static_assert(sizeof(TVVariableMgr) == 56);

int TVV_InitVariableMgr(TVVariableMgr** outStore, void* region, int64_t regionBytes);
// After the region moved to its new place with its contents: lays the store out for the new size. 10005 when
// the size is smaller than the store's.
int TVV_ExpandVariableMgr(TVVariableMgr* store, int64_t regionBytes);
// The store at `old` moved to `region` (the same place or higher) and laid out for regionBytes (at least its
// size): only the header, the group records in use and the heap up to its last used block are copied.
// 10005 when the size is smaller than the store's, nothing moved.
int TVV_MoveVariableMgr(TVVariableMgr* old, void* region, int64_t regionBytes);
int TVV_CreateNewGroup(TVVariableMgr* store, int64_t id);
int TVV_DeleteGroup(TVVariableMgr* store, int64_t id);
int TVV_ClearVariables(TVVariableMgr* store, int64_t id);
int TVV_ChangeGroupId(TVVariableMgr* store, int64_t id, int64_t newId);
int TVV_AddVariable(TVVariableMgr* store, int64_t id, int64_t varId, bool nonDumpable);
bool TVV_IsVariable(const TVVariableMgr* store, int64_t id, int64_t varId);
int TVV_GetVarIdFromIndex(const TVVariableMgr* store, int64_t id, int64_t index, bool skipNonDumpable,
                          int64_t* outVarId);
int TVV_GetVarIndexFromId(const TVVariableMgr* store, int64_t id, int64_t varId, int64_t* outIndex);
int TVV_CreateNewFrame(TVVariableMgr* store, int64_t id, int64_t reason);
int TVV_PopFrame(TVVariableMgr* store, int64_t id);
int64_t TVV_UndoReason(const TVVariableMgr* store, int64_t id);
// Length in words and payload of the value; 0 and null when the slot holds no block.
int TVV_GetVariable(TVVariableMgr* store, int64_t id, int64_t framesBack, int64_t varId, int64_t* outWords,
                    int64_t** outPayload);
// Makes room for a value of `words` words in the slot (words <= 0: defined, empty) and gives the payload for
// the caller to fill. May drop undo history (never the target frame, the one before it or the current frame).
int TVV_SetVariable(TVVariableMgr* store, int64_t id, int64_t framesBack, int64_t varId, int64_t words,
                    int64_t** outPayload);
int TVV_UndefineVariable(TVVariableMgr* store, int64_t id, int64_t framesBack, int64_t varId, bool mark);
bool TVV_IsVariableDefined(const TVVariableMgr* store, int64_t id, int64_t framesBack, int64_t varId);
bool TVV_IsVariableMarked(const TVVariableMgr* store, int64_t id, int64_t framesBack, int64_t varId);
int TVV_RemoveMarks(TVVariableMgr* store, int64_t id, int64_t framesBack);
int TVV_Undo(TVVariableMgr* store, int64_t id);
int TVV_Redo(TVVariableMgr* store, int64_t id);
bool TVV_CanUndo(const TVVariableMgr* store, int64_t id);
bool TVV_CanRedo(const TVVariableMgr* store, int64_t id);
// Slides every used block down, rewriting the slots that name it; one free block remains at the end.
void TVV_Pack(TVVariableMgr* store);

// Reads a saved store: headerBytes of header and group area, then heapWords words of heap, and lays it out
// for the region whatever size it was saved at. Without a reader only checks the room (10009 when the region
// is too small). 600 when a read fails.
using TVReadFn = int (*)(void* dst, int64_t nBytes, void* data);
int TVV_Restore(TVVariableMgr* store, int64_t regionBytes, int64_t headerBytes, int64_t heapWords, TVReadFn read,
                void* data);
// A restored store is sound: the header matches the region and the live layout, heap blocks tile the heap and
// each used one holds a stored value, group records fit the group area with unique ids, sizes matching their
// counts and at most TV_MAX_FRAMES frames, every slot names a used block and every reference count is exact.
// Stored values are weighed as the engine's serialized values (shape, keys, no variable references).
bool TVV_CheckRestored(TVVariableMgr* store, int64_t regionBytes, ZIAContext* engine);
// The smallest region that takes a saved store of headerBytes and heapWords (TVV_Restore's room check).
int64_t TVV_RegionBytesFor(int64_t headerBytes, int64_t heapWords);
// What of the store a saved state needs: the group words in use, and the heap up to the end of its last used
// block (0 when no block is used).
void TVV_SavedExtent(TVVariableMgr* store, int64_t* groupWords, int64_t* heapWords);
