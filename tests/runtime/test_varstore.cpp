// The variable store: frames, undo and redo, the heap, the pressure policy, packing and growth, and a long
// randomized run against a plain model of the frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/tv_errors.h"
#include "runtime/tv_varstore.h"

namespace {

struct Store {
  std::vector<int64_t> words;
  TVVariableMgr* s = nullptr;
  explicit Store(int64_t bytes) : words(size_t(bytes / 8)) {
    EXPECT_EQ(TVV_InitVariableMgr(&s, words.data(), bytes), 0);
  }
  // A group of n variables with ids 1..n, cleared (one frame).
  void Group(int64_t id, int64_t n, int64_t nonDumpableVar = -1) {
    ASSERT_EQ(TVV_CreateNewGroup(s, id), 0);
    for (int64_t v = 1; v <= n; ++v) ASSERT_EQ(TVV_AddVariable(s, id, v, v == nonDumpableVar), 0);
    ASSERT_EQ(TVV_ClearVariables(s, id), 0);
  }
  int Set(int64_t id, int64_t back, int64_t var, int64_t nWords, int64_t fill) {
    int64_t* payload = nullptr;
    const int code = TVV_SetVariable(s, id, back, var, nWords, &payload);
    for (int64_t i = 0; code == 0 && i < nWords; ++i) payload[i] = fill + i;
    return code;
  }
  // First payload word, -1 for empty, -2 undefined.
  int64_t Get(int64_t id, int64_t back, int64_t var) {
    int64_t n = 0;
    int64_t* payload = nullptr;
    if (TVV_GetVariable(s, id, back, var, &n, &payload)) return -100;
    if (!TVV_IsVariableDefined(s, id, back, var)) return -2;
    return n == 0 ? -1 : payload[0];
  }
};

TEST(VariableStore, LayoutOfAFreshStore) {
  std::vector<int64_t> words(1024);
  TVVariableMgr* s = nullptr;
  EXPECT_EQ(TVV_InitVariableMgr(&s, words.data(), 8184), 10005);
  ASSERT_EQ(TVV_InitVariableMgr(&s, words.data(), 8192), 0);
  EXPECT_EQ(s->maxFrames, 16);
  EXPECT_EQ(s->groupArea, 126);  // (8192 - 72) / 64
  EXPECT_EQ(s->heapWords, 889);  // (8192 - 8 * 126 - 72) / 8
  EXPECT_EQ(s->heapStart, 135);  // groupArea + 9
  EXPECT_EQ(words[135], 0);
  EXPECT_EQ(words[136], 887) << "one free block of heapWords - 2 words";
}

TEST(VariableStore, SeventeenFramesKeepSixteenAndUndoReachesBackFifteen) {
  Store st(1 << 16);
  st.Group(1, 1);
  ASSERT_EQ(st.Set(1, 0, 1, 1, 100), 0);
  for (int64_t k = 1; k <= 17; ++k) {
    ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, k), 0);
    ASSERT_EQ(st.Set(1, 0, 1, 1, 100 + k), 0);
  }
  int undos = 0;
  while (TVV_Undo(st.s, 1) == 0) ++undos;
  EXPECT_EQ(undos, 15);
  EXPECT_EQ(TVV_Undo(st.s, 1), 10061);
  EXPECT_EQ(st.Get(1, 0, 1), 102) << "the two oldest states were dropped";
  EXPECT_EQ(TVV_UndoReason(st.s, 1), 2);
  EXPECT_FALSE(TVV_CanUndo(st.s, 1));
  EXPECT_TRUE(TVV_CanRedo(st.s, 1));
}

TEST(VariableStore, UndoThenANewFrameDropsTheRedoSteps) {
  Store st(1 << 16);
  st.Group(1, 2);
  ASSERT_EQ(st.Set(1, 0, 1, 4, 10), 0);
  ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 9), 0);
  ASSERT_EQ(st.Set(1, 0, 1, 4, 20), 0);
  ASSERT_EQ(TVV_Undo(st.s, 1), 0);
  EXPECT_EQ(st.Get(1, 0, 1), 10);
  ASSERT_EQ(TVV_Redo(st.s, 1), 0);
  EXPECT_EQ(st.Get(1, 0, 1), 20);
  EXPECT_EQ(TVV_Redo(st.s, 1), 10062);
  ASSERT_EQ(TVV_Undo(st.s, 1), 0);
  ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 13), 0);
  EXPECT_FALSE(TVV_CanRedo(st.s, 1));
  EXPECT_EQ(TVV_Redo(st.s, 1), 10062);
  EXPECT_EQ(st.Get(1, 0, 1), 10) << "the new frame copies the current one";
  EXPECT_EQ(TVV_UndoReason(st.s, 1), 13);
  EXPECT_EQ(st.Get(1, 1, 1), 10);
  EXPECT_EQ(st.Get(1, 2, 1), -100) << "only two frames remain";
}

TEST(VariableStore, SlotStatesAndLookups) {
  Store st(1 << 16);
  st.Group(1, 3, /*nonDumpableVar=*/2);
  EXPECT_EQ(st.Get(1, 0, 1), -2);
  ASSERT_EQ(st.Set(1, 0, 1, 0, 0), 0);
  int64_t n = 7;
  int64_t* payload = reinterpret_cast<int64_t*>(1);
  ASSERT_EQ(TVV_GetVariable(st.s, 1, 0, 1, &n, &payload), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(payload, nullptr);
  EXPECT_TRUE(TVV_IsVariableDefined(st.s, 1, 0, 1)) << "length 0 is defined, empty";
  ASSERT_EQ(TVV_UndefineVariable(st.s, 1, 0, 1, true), 0);
  EXPECT_FALSE(TVV_IsVariableDefined(st.s, 1, 0, 1));
  EXPECT_TRUE(TVV_IsVariableMarked(st.s, 1, 0, 1));
  ASSERT_EQ(TVV_RemoveMarks(st.s, 1, 0), 0);
  EXPECT_FALSE(TVV_IsVariableMarked(st.s, 1, 0, 1));
  // Errors: unknown group, frame, variable; duplicates.
  EXPECT_EQ(TVV_SetVariable(st.s, 9, 0, 1, 1, &payload), 10047);
  EXPECT_EQ(TVV_SetVariable(st.s, 1, 1, 1, 1, &payload), 10047);
  EXPECT_EQ(TVV_SetVariable(st.s, 1, 0, 99, 1, &payload), 10010);
  EXPECT_EQ(TVV_AddVariable(st.s, 1, 3, false), 10011);
  EXPECT_EQ(TVV_PopFrame(st.s, 1), 10047) << "the only frame";
  EXPECT_EQ(TVV_UndoReason(st.s, 9), 0);
  // Index lookups, with and without the non-dumpable variable.
  int64_t var = 0;
  ASSERT_EQ(TVV_GetVarIdFromIndex(st.s, 1, 1, true, &var), 0);
  EXPECT_EQ(var, 3);
  ASSERT_EQ(TVV_GetVarIdFromIndex(st.s, 1, 1, false, &var), 0);
  EXPECT_EQ(var, 2);
  EXPECT_EQ(TVV_GetVarIdFromIndex(st.s, 1, 2, true, &var), 10010);
  int64_t index = 0;
  EXPECT_EQ(TVV_GetVarIndexFromId(st.s, 1, 7, &index), 10010);
  EXPECT_EQ(index, -1);
  // A variable added after the group has its frames gets an undefined slot in every frame.
  ASSERT_EQ(st.Set(1, 0, 3, 2, 30), 0);
  ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 1), 0);
  ASSERT_EQ(TVV_AddVariable(st.s, 1, 4, false), 0);
  EXPECT_EQ(st.Get(1, 0, 3), 30);
  EXPECT_EQ(st.Get(1, 1, 3), 30);
  EXPECT_EQ(st.Get(1, 0, 4), -2);
  ASSERT_EQ(TVV_GetVarIndexFromId(st.s, 1, 4, &index), 0);
  EXPECT_EQ(index, 3);
}

TEST(VariableStore, ANonDumpableWriteDropsTheOlderFrames) {
  Store st(1 << 16);
  st.Group(1, 2, /*nonDumpableVar=*/2);
  for (int k = 0; k < 5; ++k) ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 1), 0);
  ASSERT_TRUE(TVV_CanUndo(st.s, 1));
  ASSERT_EQ(st.Set(1, 0, 1, 1, 5), 0);
  ASSERT_TRUE(TVV_CanUndo(st.s, 1)) << "an ordinary variable keeps the history";
  ASSERT_EQ(st.Set(1, 0, 2, 1, 6), 0);
  EXPECT_FALSE(TVV_CanUndo(st.s, 1));
  EXPECT_EQ(st.Get(1, 0, 1), 5);
  EXPECT_EQ(st.Get(1, 0, 2), 6);
}

// Heap blocks: a free block of exactly L or L + 1 payload words is passed over; L + 2 or more is taken and
// split.
TEST(VariableStore, FirstFitSkipsExactAndOneWordLargerBlocks) {
  for (int64_t asked : {10, 9, 8}) {
    SCOPED_TRACE(asked);
    Store st(16384);
    st.Group(1, 3);
    ASSERT_EQ(st.Set(1, 0, 1, 10, 100), 0);  // block at index 0, payload 10
    ASSERT_EQ(st.Set(1, 0, 2, 5, 200), 0);   // block at index 12
    ASSERT_EQ(st.Set(1, 0, 1, 0, 0), 0);     // frees the first block
    ASSERT_EQ(st.Set(1, 0, 3, asked, 300), 0);
    int64_t n = 0;
    int64_t* payload = nullptr;
    ASSERT_EQ(TVV_GetVariable(st.s, 1, 0, 3, &n, &payload), 0);
    const int64_t index = payload - (st.words.data() + st.s->heapStart) - 2;
    EXPECT_EQ(index == 0, asked == 8) << index;
    EXPECT_EQ(st.Get(1, 0, 2), 200);
  }
}

TEST(VariableStore, PackingSlidesValuesDownAndRewritesEverySlot) {
  Store st(32768);
  st.Group(1, 3);
  st.Group(2, 1);
  ASSERT_EQ(st.Set(1, 0, 1, 50, 100), 0);
  ASSERT_EQ(st.Set(2, 0, 1, 20, 500), 0);
  ASSERT_EQ(st.Set(1, 0, 2, 30, 200), 0);
  ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 1), 0);  // frame 1 shares variable 2's block
  ASSERT_EQ(st.Set(1, 0, 1, 0, 0), 0);            // still held by frame 0
  ASSERT_EQ(TVV_UndefineVariable(st.s, 1, 1, 1, false), 0);  // now free
  EXPECT_EQ(st.s->packed, 0);
  TVV_Pack(st.s);
  EXPECT_EQ(st.s->packed, 1);
  EXPECT_EQ(st.Get(2, 0, 1), 500);
  EXPECT_EQ(st.Get(1, 0, 2), 200);
  EXPECT_EQ(st.Get(1, 1, 2), 200);
  int64_t n = 0;
  int64_t* payload = nullptr;
  ASSERT_EQ(TVV_GetVariable(st.s, 2, 0, 1, &n, &payload), 0);
  EXPECT_EQ(payload, st.words.data() + st.s->heapStart + 2) << "moved to the start";
  EXPECT_EQ(payload[19], 519);
}

// The pressure policy: frames before the target frame's predecessor go first, then redo frames; the target,
// its predecessor and the current frame never.
TEST(VariableStore, PressureDropsHistoryButNeverTheProtectedFrames) {
  Store st(16384);  // 1,785 heap words
  st.Group(1, 2);
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(st.Set(1, 0, 1, 240, 1000 * k), 0);
    ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 1), 0);
  }
  // Frames 0..6, each of frames 0..5 with its own 242-word block; frame 6 shares frame 5's. 331 words left.
  ASSERT_EQ(TVV_Undo(st.s, 1), 0);
  ASSERT_EQ(TVV_Undo(st.s, 1), 0);  // current 4, redo frames 5 and 6
  // 600 words: the blocks of frames 0 and 1 go (the target is 4, its predecessor 3).
  ASSERT_EQ(st.Set(1, 0, 2, 600, 7), 0);
  EXPECT_EQ(st.Get(1, 0, 1), 4000);
  EXPECT_EQ(st.Get(1, 1, 1), 3000) << "the predecessor stays";
  EXPECT_EQ(st.Get(1, 2, 1), 2000);
  EXPECT_EQ(st.Get(1, 3, 1), -100) << "frames 0 and 1 were dropped";
  EXPECT_EQ(st.Get(1, 0, 2), 7);
  EXPECT_TRUE(TVV_CanRedo(st.s, 1)) << "old frames go first";
  // 1,200 words: frame 2 (now the oldest) goes, then the redo frames.
  ASSERT_EQ(st.Set(1, 0, 2, 1200, 8), 0);
  EXPECT_FALSE(TVV_CanRedo(st.s, 1));
  EXPECT_EQ(st.Get(1, 1, 1), 3000);
  EXPECT_EQ(st.Get(1, 0, 2), 8);
  // Nothing more may go: 10009, the target, its predecessor and the current frame intact.
  EXPECT_EQ(st.Set(1, 0, 2, 1400, 9), 10009);
  EXPECT_EQ(st.Get(1, 0, 1), 4000);
  EXPECT_EQ(st.Get(1, 1, 1), 3000);
  EXPECT_EQ(st.Get(1, 0, 2), -2) << "the target slot was released";
  // Writing into the previous frame protects it and the one before it; here the frame before does not exist.
  EXPECT_EQ(st.Set(1, 1, 1, 1600, 10), 10009);
  EXPECT_EQ(st.Get(1, 0, 1), 4000);
}

TEST(VariableStore, GroupsAreAddedDeletedAndRenamed) {
  Store st(32768);
  st.Group(1, 2);
  st.Group(2, 2);
  st.Group(3, 1);
  ASSERT_EQ(st.Set(2, 0, 1, 3, 20), 0);
  ASSERT_EQ(st.Set(3, 0, 1, 3, 30), 0);
  ASSERT_EQ(TVV_DeleteGroup(st.s, 2), 0);
  EXPECT_EQ(TVV_DeleteGroup(st.s, 2), 10047);
  EXPECT_EQ(st.s->groupCount, 2);
  EXPECT_EQ(st.Get(3, 0, 1), 30) << "the following group moved down";
  ASSERT_EQ(TVV_ChangeGroupId(st.s, 3, 8), 0);
  EXPECT_EQ(st.Get(8, 0, 1), 30);
  EXPECT_FALSE(TVV_IsVariable(st.s, 3, 1));
  // The group area keeps 128 words free: groups fail with 10008 before that.
  int code = 0;
  for (int64_t id = 100; code == 0; ++id) code = TVV_CreateNewGroup(st.s, id);
  EXPECT_EQ(code, 10008);
  ASSERT_EQ(TVV_CreateNewGroup(st.s, 3), 10008);
}

// Growth after the region moved with its contents.
TEST(VariableStore, GrowthKeepsAllData) {
  Store st(16384);
  st.Group(1, 3);
  ASSERT_EQ(st.Set(1, 0, 1, 200, 10), 0);
  ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 4), 0);
  ASSERT_EQ(st.Set(1, 0, 2, 300, 20), 0);
  std::vector<int64_t> bigger(8192);
  std::memcpy(bigger.data(), st.words.data(), 16384);
  auto* s = reinterpret_cast<TVVariableMgr*>(bigger.data());
  EXPECT_EQ(TVV_ExpandVariableMgr(s, 8192), 10005);
  ASSERT_EQ(TVV_ExpandVariableMgr(s, 65536), 0);
  EXPECT_EQ(s->groupArea, (65536 - 72) / 64);
  EXPECT_EQ(s->heapStart + s->heapWords, 8192);
  int64_t n = 0;
  int64_t* payload = nullptr;
  ASSERT_EQ(TVV_GetVariable(s, 1, 0, 2, &n, &payload), 0);
  EXPECT_EQ(n, 300);
  EXPECT_EQ(payload[299], 319);
  ASSERT_EQ(TVV_GetVariable(s, 1, 1, 1, &n, &payload), 0);
  EXPECT_EQ(payload[199], 209);
  EXPECT_EQ(TVV_UndoReason(s, 1), 4);
  // The new room is usable.
  ASSERT_EQ(TVV_SetVariable(s, 1, 0, 3, 2000, &payload), 0);
}

// A saved store: its header and group area, then its heap, read into a region of another size.
TEST(VariableStore, RestoresASavedStore) {
  Store st(16384);
  st.Group(1, 2);
  ASSERT_EQ(st.Set(1, 0, 1, 40, 100), 0);
  ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, 6), 0);
  ASSERT_EQ(st.Set(1, 0, 2, 30, 200), 0);
  const int64_t headerBytes = st.s->heapStart * 8;
  const int64_t heapWords = st.s->heapWords;
  std::vector<char> stream(reinterpret_cast<char*>(st.words.data()),
                           reinterpret_cast<char*>(st.words.data()) + headerBytes + heapWords * 8);
  struct Reader {
    const std::vector<char>* bytes;
    size_t at = 0;
    int64_t failAfter = -1;  // reads before one fails
    static int Read(void* dst, int64_t n, void* data) {
      auto* r = static_cast<Reader*>(data);
      if (r->failAfter-- == 0 || r->at + size_t(n) > r->bytes->size()) return 0;
      std::memcpy(dst, r->bytes->data() + r->at, size_t(n));
      r->at += size_t(n);
      return 1;
    }
  };
  std::vector<int64_t> small(1024), region(4096);
  auto* tooSmall = reinterpret_cast<TVVariableMgr*>(small.data());
  EXPECT_EQ(TVV_Restore(tooSmall, 8192, headerBytes, heapWords, nullptr, nullptr), 10009);
  auto* s = reinterpret_cast<TVVariableMgr*>(region.data());
  EXPECT_EQ(TVV_Restore(s, 32768, headerBytes, heapWords, nullptr, nullptr), 0) << "room only";
  Reader failing{&stream, 0, 1};
  EXPECT_EQ(TVV_Restore(s, 32768, headerBytes, heapWords, &Reader::Read, &failing), 600);
  Reader reader{&stream};
  ASSERT_EQ(TVV_Restore(s, 32768, headerBytes, heapWords, &Reader::Read, &reader), 0);
  EXPECT_EQ(s->size, 32768);
  EXPECT_EQ(s->heapStart + s->heapWords, 4096);
  EXPECT_EQ(s->packed, 1);
  int64_t n = 0;
  int64_t* payload = nullptr;
  ASSERT_EQ(TVV_GetVariable(s, 1, 0, 2, &n, &payload), 0);
  ASSERT_EQ(n, 30);
  EXPECT_EQ(payload[29], 229);
  ASSERT_EQ(TVV_GetVariable(s, 1, 1, 1, &n, &payload), 0);
  EXPECT_EQ(payload[39], 139);
  EXPECT_EQ(TVV_UndoReason(s, 1), 6);
  ASSERT_EQ(TVV_SetVariable(s, 1, 0, 1, 2500, &payload), 0) << "the region's new room is usable";
}

// A store saved with a freed block inside comes back unpacked: an allocation that fits only once the heap is
// packed succeeds, and every value keeps its words.
TEST(VariableStore, ARestoredStoreWithAFreedBlockInsidePacksForAnAllocation) {
  Store src(16384);
  src.Group(1, 4);
  ASSERT_EQ(src.Set(1, 0, 1, 40, 100), 0);
  ASSERT_EQ(src.Set(1, 0, 2, 800, 200), 0);
  ASSERT_EQ(src.Set(1, 0, 3, 40, 300), 0);
  ASSERT_EQ(src.Set(1, 0, 2, 10, 400), 0);  // frees the 800 words in front of variable 3
  ASSERT_EQ(src.s->packed, 0);
  // Saved as a state keeps it: the header and the groups in use, then the heap up to its last used block.
  int64_t groupWords = 0, heapWords = 0;
  TVV_SavedExtent(src.s, &groupWords, &heapWords);
  const int64_t headerWords = int64_t(sizeof(TVVariableMgr)) / 8 + groupWords;
  std::vector<int64_t> saved(src.words.begin(), src.words.begin() + headerWords);
  const auto heap = src.words.begin() + src.s->heapStart;
  saved.insert(saved.end(), heap, heap + heapWords);
  struct Reader {
    const int64_t* at;
    static int Read(void* dst, int64_t n, void* data) {
      auto* r = static_cast<Reader*>(data);
      std::memcpy(dst, r->at, size_t(n));
      r->at += n / 8;
      return 1;
    }
  };
  for (const bool markedPacked : {false, true}) {
    SCOPED_TRACE(markedPacked ? "saved flag says packed" : "saved flag says unpacked");
    std::vector<int64_t> stream = saved;
    reinterpret_cast<TVVariableMgr*>(stream.data())->packed = markedPacked ? 1 : 0;
    Store dst(16384);
    Reader reader{stream.data()};
    ASSERT_EQ(TVV_Restore(dst.s, 16384, headerWords * 8, heapWords, &Reader::Read, &reader), 0);
    EXPECT_EQ(dst.s->packed, 0);
    // Neither the free tail nor the freed block holds 1,200 words; the two together do.
    ASSERT_EQ(dst.Set(1, 0, 4, 1200, 500), 0);
    const int64_t firsts[] = {100, 400, 300, 500}, lengths[] = {40, 10, 40, 1200};
    for (int64_t v = 1; v <= 4; ++v) {
      int64_t n = 0;
      int64_t* payload = nullptr;
      ASSERT_EQ(TVV_GetVariable(dst.s, 1, 0, v, &n, &payload), 0);
      ASSERT_EQ(n, lengths[v - 1]) << v;
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(payload[i], firsts[v - 1] + i) << v;
    }
  }
}

// --- Randomized run against a model -------------------------------------------------------------------

struct ModelSlot {
  int64_t kind = TV_SLOT_UNDEFINED;  // TV_SLOT_ value, or 0 for a value
  std::vector<int64_t> data;
};
struct ModelFrame {
  int64_t reason = 0;
  std::vector<ModelSlot> slots;
};

struct Model {
  std::vector<ModelFrame> frames;
  int64_t current = 0;
};

void CheckFrame(Store& st, const ModelFrame& frame, int64_t back, int64_t nVars, int step) {
  for (int64_t v = 0; v < nVars; ++v) {
    const ModelSlot& slot = frame.slots[size_t(v)];
    int64_t n = -1;
    int64_t* payload = nullptr;
    ASSERT_EQ(TVV_GetVariable(st.s, 1, back, v + 1, &n, &payload), 0) << step;
    ASSERT_EQ(TVV_IsVariableDefined(st.s, 1, back, v + 1), slot.kind >= TV_SLOT_EMPTY) << step;
    ASSERT_EQ(TVV_IsVariableMarked(st.s, 1, back, v + 1), slot.kind == TV_SLOT_UNDEFINED_MARKED) << step;
    ASSERT_EQ(n, int64_t(slot.data.size())) << step << " back " << back << " var " << v;
    for (size_t i = 0; i < slot.data.size(); ++i) ASSERT_EQ(payload[i], slot.data[i]) << step;
  }
}

void CheckAgainstModel(Store& st, const Model& m, int64_t nVars, int step) {
  ASSERT_EQ(TVV_CanUndo(st.s, 1), m.current > 0) << step;
  ASSERT_EQ(TVV_CanRedo(st.s, 1), m.current < int64_t(m.frames.size()) - 1) << step;
  ASSERT_EQ(TVV_UndoReason(st.s, 1), m.frames[size_t(m.current)].reason) << step;
  for (int64_t f = 0; f <= m.current; ++f)
    ASSERT_NO_FATAL_FAILURE(CheckFrame(st, m.frames[size_t(f)], m.current - f, nVars, step));
  // Redo frames, reached by redoing and undone again.
  const int64_t redo = int64_t(m.frames.size()) - 1 - m.current;
  for (int64_t k = 1; k <= redo; ++k) {
    ASSERT_EQ(TVV_Redo(st.s, 1), 0) << step;
    ASSERT_EQ(TVV_UndoReason(st.s, 1), m.frames[size_t(m.current + k)].reason) << step;
    ASSERT_NO_FATAL_FAILURE(CheckFrame(st, m.frames[size_t(m.current + k)], 0, nVars, step));
  }
  for (int64_t k = 0; k < redo; ++k) ASSERT_EQ(TVV_Undo(st.s, 1), 0) << step;
  // The heap: blocks tile it, and every reference count equals the number of slots naming the block.
  const int64_t* heap = st.words.data() + st.s->heapStart;
  std::vector<int64_t> refs(size_t(st.s->heapWords), 0);
  const int64_t* g = st.words.data() + 7;
  for (int64_t k = 0; k < st.s->groupCount; g += g[0], ++k) {
    if (g[0] == 5 + 2 * g[2]) continue;
    const int64_t* frames = g + 5 + 2 * g[2];
    for (int64_t f = 0; f < 16; ++f)
      for (int64_t i = 0; i < g[2]; ++i) {
        const int64_t slot = frames[f * (g[2] + 1) + 1 + i];
        if (slot >= 0) ++refs[size_t(slot)];
      }
  }
  int64_t i = 0;
  while (i < st.s->heapWords) {
    ASSERT_EQ(heap[i], refs[size_t(i)]) << step << " block " << i;
    i += 2 + heap[i + 1];
  }
  ASSERT_EQ(i, st.s->heapWords) << step;
}

TEST(VariableStore, RandomOperationsAgreeWithAModel) {
  constexpr int64_t kVars = 4;
  constexpr int64_t kNonDumpable = 4;
  std::mt19937_64 rng(20261214);
  Store st(32768);
  st.Group(1, kVars, kNonDumpable);
  // A second group whose value must survive everything, packing included.
  st.Group(2, 1);
  ASSERT_EQ(st.Set(2, 0, 1, 7, 9000), 0);
  Model m;
  m.frames.resize(1);
  m.frames[0].slots.resize(kVars);
  int64_t fill = 1;
  int drops = 0, refusals = 0;
  for (int step = 0; step < 6000; ++step) {
    const int op = int(rng() % 100);
    const int64_t frameCount = int64_t(m.frames.size());
    if (op < 40) {
      const int64_t var = int64_t(rng() % kVars);
      const int64_t back = int64_t(rng() % 4) - 1;  // -1: the current frame
      const int64_t size = rng() % 10;
      const int64_t nWords = size == 0 ? 0 : int64_t(rng() % (size < 7 ? 300 : 1500)) + 1;
      const int64_t oldCurrent = m.current;
      const int code = st.Set(1, back, var + 1, nWords, fill);
      if (back > m.current) {
        ASSERT_EQ(code, 10047) << step;
        continue;
      }
      int64_t t = back < 0 ? m.current : m.current - back;
      // Learn the frames the store dropped from its counts: oldest ones lower `current`, newest ones the
      // number of frames after it.
      int64_t newCurrent = 0;
      while (TVV_Undo(st.s, 1) == 0) ++newCurrent;
      int64_t redo = 0;
      while (TVV_Redo(st.s, 1) == 0) ++redo;
      for (int64_t k = 0; k < redo - newCurrent; ++k) ASSERT_EQ(TVV_Undo(st.s, 1), 0);
      const int64_t newCount = redo + 1;
      const int64_t droppedOld = oldCurrent - newCurrent;
      const int64_t droppedNew = (frameCount - droppedOld) - newCount;
      ASSERT_GE(droppedOld, 0) << step;
      ASSERT_GE(droppedNew, 0) << step;
      if (var + 1 == kNonDumpable && nWords > 0) {
        ASSERT_EQ(droppedOld, t) << step;
      } else {
        ASSERT_LE(droppedOld, t >= 2 ? t - 1 : 0) << step << ": the target's predecessor stays";
      }
      drops += int(droppedOld + droppedNew);
      m.frames.erase(m.frames.begin(), m.frames.begin() + droppedOld);
      m.frames.resize(size_t(newCount));
      m.current = newCurrent;
      t -= droppedOld;
      ModelSlot& slot = m.frames[size_t(t)].slots[size_t(var)];
      if (code == 10009) {
        ++refusals;
        ASSERT_LT(t, 2) << step;
        ASSERT_EQ(m.current, int64_t(m.frames.size()) - 1) << step << ": no redo frame was left";
        slot = ModelSlot{};
      } else {
        ASSERT_EQ(code, 0) << step;
        slot.kind = nWords > 0 ? 0 : TV_SLOT_EMPTY;
        slot.data.clear();
        for (int64_t i = 0; i < nWords; ++i) slot.data.push_back(fill + i);
      }
      fill += 1000;
    } else if (op < 55) {
      const int64_t reason = int64_t(rng() % 14);
      ASSERT_EQ(TVV_CreateNewFrame(st.s, 1, reason), 0);
      m.frames.resize(size_t(m.current + 1));
      if (m.frames.size() == 16) {
        m.frames.erase(m.frames.begin());
        --m.current;
      }
      ModelFrame copy = m.frames[size_t(m.current)];
      copy.reason = reason;
      m.frames.push_back(copy);
      m.current = int64_t(m.frames.size()) - 1;
      ASSERT_EQ(TVV_UndoReason(st.s, 1), reason) << step;
    } else if (op < 67) {
      const int code = TVV_Undo(st.s, 1);
      ASSERT_EQ(code, m.current > 0 ? 0 : 10061) << step;
      if (code == 0) --m.current;
    } else if (op < 77) {
      const int code = TVV_Redo(st.s, 1);
      ASSERT_EQ(code, m.current < frameCount - 1 ? 0 : 10062) << step;
      if (code == 0) ++m.current;
    } else if (op < 85) {
      const int64_t var = int64_t(rng() % kVars);
      const int64_t back = int64_t(rng() % 3);
      const bool mark = rng() % 2;
      const int code = TVV_UndefineVariable(st.s, 1, back, var + 1, mark);
      if (back > m.current) {
        ASSERT_EQ(code, 10047) << step;
      } else {
        ASSERT_EQ(code, 0) << step;
        m.frames[size_t(m.current - back)].slots[size_t(var)] =
            ModelSlot{mark ? TV_SLOT_UNDEFINED_MARKED : TV_SLOT_UNDEFINED, {}};
      }
    } else if (op < 89) {
      ASSERT_EQ(TVV_RemoveMarks(st.s, 1, 0), 0);
      for (ModelSlot& slot : m.frames[size_t(m.current)].slots)
        if (slot.kind == TV_SLOT_UNDEFINED_MARKED) slot.kind = TV_SLOT_UNDEFINED;
    } else if (op < 94) {
      const int code = TVV_PopFrame(st.s, 1);
      ASSERT_EQ(code, frameCount > 1 ? 0 : 10047) << step;
      if (code == 0) {
        m.frames.pop_back();
        if (m.current > int64_t(m.frames.size()) - 1) m.current = int64_t(m.frames.size()) - 1;
      }
    } else {
      TVV_Pack(st.s);
    }
    ASSERT_NO_FATAL_FAILURE(CheckAgainstModel(st, m, kVars, step));
    ASSERT_EQ(st.Get(2, 0, 1), 9000) << step;
  }
  EXPECT_GT(drops, 0) << "the run met memory pressure";
  EXPECT_GT(refusals, 0);
}

}  // namespace
