// The plot-block allocator: scans, merging, compaction, resizing, moves and the open/append/commit protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "tests/figures/plot_area_fixture.h"

namespace {

using Blocks = std::vector<PlotBlock>;

TEST(PlotBlocks, NewAreaIsOneFreeBlock) {
  PlotArea a(1005);
  EXPECT_EQ(a.n(), 1000);
  EXPECT_TRUE(TVPlotAreaCompacted(a.area()));
  EXPECT_EQ(a.Blocks(), Blocks({Free(1000)}));
  double* list;
  int64_t capacity, freeTotal;
  TVGetPlotFreeBlock(a.area(), &list, &capacity, true, &freeTotal);
  EXPECT_EQ(list, a.seq() + 2);
  EXPECT_EQ(capacity, 998);
  EXPECT_EQ(freeTotal, 1000);
  EXPECT_TRUE(TVCheckPlotBlocks(a.area()));
}

// Committing into a free block of 100 words (capacity 98) leaves behind it what the list did not use.
TEST(PlotBlocks, CommitLeavesTheRestFree) {
  struct Case {
    int64_t length;
    Blocks after;
  } cases[] = {
      {98, {Used(100, 7)}},
      {97, {Used(99, 7), Free(1)}},
      {96, {Used(98, 7), Free(2)}},
      {10, {Used(12, 7), Free(88)}},
  };
  for (const Case& c : cases) {
    PlotArea a(105);
    double* list;
    TVGetPlotFreeBlock(a.area(), &list, nullptr, false, nullptr);
    TVUsePlotFreeBlock(a.area(), 7, list, c.length);
    EXPECT_EQ(a.Blocks(), c.after) << c.length;
    int64_t length;
    EXPECT_TRUE(TVGetPlotBlock(a.area(), 7, nullptr, &length));
    EXPECT_EQ(length, c.length);
    EXPECT_TRUE(TVCheckPlotBlocks(a.area()));
  }
}

TEST(PlotBlocks, ScanMergesNeighbouringFreeBlocksAndCountsThemOnce) {
  PlotArea a(105);
  a.Lay({Used(10, 1), Free(20), Free(30), Used(10, 2), Free(15), Free(5), Free(10)});
  double* list;
  int64_t capacity, freeTotal;
  TVGetPlotFreeBlock(a.area(), &list, &capacity, false, &freeTotal);
  EXPECT_EQ(freeTotal, 80);
  EXPECT_EQ(capacity, 48);
  EXPECT_EQ(list, a.seq() + 12);
  EXPECT_EQ(a.Blocks(), Blocks({Used(10, 1), Free(50), Used(10, 2), Free(30)}));
  EXPECT_TRUE(a.ListIntact(1, 8));
  EXPECT_TRUE(a.ListIntact(2, 8));
}

TEST(PlotBlocks, AmongEqualFreeBlocksTheFirstIsLargest) {
  PlotArea a(105);
  a.Lay({Free(30), Used(10, 1), Free(30), Used(30, 2)});
  double* list;
  TVGetPlotFreeBlock(a.area(), &list, nullptr, false, nullptr);
  EXPECT_EQ(list, a.seq() + 2);
}

TEST(PlotBlocks, NoFreeBlockGivesCapacityMinusThree) {
  PlotArea a(105);
  a.Lay({Used(60, 1), Used(40, 2)});
  double* list = a.seq();
  int64_t capacity, freeTotal;
  TVGetPlotFreeBlock(a.area(), &list, &capacity, true, &freeTotal);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(capacity, -3);
  EXPECT_EQ(freeTotal, 0);
  double* memory;
  int64_t bytes;
  TVGetPlotBlockFreeMem(a.area(), nullptr, &memory, &bytes);
  EXPECT_EQ(bytes, 0);
}

TEST(PlotBlocks, ReleaseThenOpenFreshReturnsTheSamePlace) {
  PlotArea a(105);
  a.Lay({Used(60, 1), Free(40)});
  double* before;
  TVGetPlotBlock(a.area(), 1, &before, nullptr);
  TVReleasePlotBlock(a.area(), 1);
  EXPECT_FALSE(TVPlotAreaCompacted(a.area()));
  EXPECT_FALSE(TVGetPlotBlock(a.area(), 1, nullptr, nullptr));
  TVPlotTarget t{};
  TVOpenPlotTarget(a.area(), &t, 1, true);
  EXPECT_EQ(TVPlotTargetList(a.area(), &t), before);
  EXPECT_EQ(t.plotCapacity, 98);
  EXPECT_EQ(t.plotLength, 0);
  EXPECT_EQ(t.plotSubplot, -1);
}

// A renumbered owner takes its block along; other blocks, and an owner without one, are left alone.
TEST(PlotBlocks, ChangingTheOwnerMovesOnlyItsBlock) {
  PlotArea a(105);
  a.Lay({Used(30, 1), Free(40), Used(30, 2)});
  TVChangePlotBlockOwner(a.area(), 2, 9);
  EXPECT_EQ(a.Blocks(), Blocks({Used(30, 1), Free(40), Used(30, 9)}));
  TVChangePlotBlockOwner(a.area(), 5, 6);
  EXPECT_EQ(a.Blocks(), Blocks({Used(30, 1), Free(40), Used(30, 9)}));
  EXPECT_FALSE(TVGetPlotBlock(a.area(), 2, nullptr, nullptr));
  EXPECT_TRUE(TVGetPlotBlock(a.area(), 9, nullptr, nullptr));
}

// Compaction needs a fragmented free space (largest under half of the total), more than an eighth of the
// sequence free, and a block freed since the last compaction.
TEST(PlotBlocks, CompactionConditions) {
  struct Case {
    const char* what;
    Blocks layout;
    bool compactedFlag;
    bool compacts;
  } cases[] = {
      {"two equal halves of 40%", {Used(10, 1), Free(40), Used(10, 2), Free(40)}, false, false},
      {"three thirds", {Free(30), Used(5, 1), Free(30), Used(5, 2), Free(30)}, false, true},
      {"fragmented but flag set", {Free(30), Used(5, 1), Free(30), Used(5, 2), Free(30)}, true, false},
      {"fragmented, free only an eighth", {Free(5), Used(40, 1), Free(4), Used(48, 2), Free(3)}, false, false},
      {"fragmented, free over an eighth", {Free(5), Used(40, 1), Free(5), Used(46, 2), Free(4)}, false, true},
  };
  for (const Case& c : cases) {
    PlotArea a(105);
    a.Lay(c.layout);
    a.SetCompactedFlag(c.compactedFlag);
    double* list;
    int64_t capacity, freeTotal;
    TVGetPlotFreeBlock(a.area(), &list, &capacity, true, &freeTotal);
    int64_t freeWords = 0, usedWords = 0;
    for (const PlotBlock& b : c.layout) (b.length < 0 ? freeWords : usedWords) += std::abs(b.length);
    EXPECT_EQ(freeTotal, freeWords) << c.what;
    if (c.compacts) {
      EXPECT_EQ(capacity, freeWords - 2) << c.what;
      EXPECT_EQ(list, a.seq() + usedWords + 2) << c.what;
      EXPECT_TRUE(TVPlotAreaCompacted(a.area())) << c.what;
      for (const PlotBlock& b : c.layout) {
        if (b.length > 0) {
          EXPECT_TRUE(a.ListIntact(b.owner, b.length - 2)) << c.what;
        }
      }
    } else {
      EXPECT_EQ(TVPlotAreaCompacted(a.area()), c.compactedFlag) << c.what;
    }
    EXPECT_TRUE(TVCheckPlotBlocks(a.area())) << c.what;
  }
}

// A restored area's compacted flag comes from its blocks, whatever was saved: set only when no free block lies in
// front of a used one. A fragmented area so marked then compacts for a list that needs the free space joined,
// and the list lands on no other.
TEST(PlotBlocks, TheCompactedFlagIsSetFromTheBlocks) {
  struct Case {
    const char* what;
    Blocks layout;
    bool compacted;
  } cases[] = {
      {"one free block", {Free(100)}, true},
      {"used, then free", {Used(30, 1), Used(20, 2), Free(50)}, true},
      {"all used", {Used(60, 1), Used(40, 2)}, true},
      {"free in front", {Free(10), Used(90, 1)}, false},
      {"free inside", {Used(10, 1), Free(45), Used(10, 2), Free(35)}, false},
  };
  for (const Case& c : cases)
    for (const bool saved : {false, true}) {
      PlotArea a(105);
      a.Lay(c.layout);
      a.SetCompactedFlag(saved);
      TVSetPlotCompactedFromBlocks(a.area());
      EXPECT_EQ(TVPlotAreaCompacted(a.area()), c.compacted) << c.what << ", saved " << saved;
    }
  PlotArea a(105);
  a.Lay({Used(10, 1), Free(30), Used(10, 2), Free(25), Used(5, 4), Free(20)});
  a.SetCompactedFlag(true);
  TVSetPlotCompactedFromBlocks(a.area());
  double* list;
  int64_t capacity;
  TVGetPlotFreeBlock(a.area(), &list, &capacity, true, nullptr);
  ASSERT_EQ(capacity, 73) << "the 75 free words joined";
  for (int64_t k = 0; k < 60; ++k) list[k] = 3000 + double(k);
  TVUsePlotFreeBlock(a.area(), 3, list, 60);
  EXPECT_TRUE(a.ListIntact(1, 8));
  EXPECT_TRUE(a.ListIntact(2, 8));
  EXPECT_TRUE(a.ListIntact(4, 3));
  EXPECT_TRUE(a.ListIntact(3, 60));
  EXPECT_TRUE(TVCheckPlotBlocks(a.area()));
}

TEST(PlotBlocks, ResizeGrowsShrinksAndRefuses) {
  {
    PlotArea a(55, 100);
    a.Lay({Used(10, 1), Free(40)});
    a.SetCompactedFlag(false);
    EXPECT_EQ(TVResizePlotBlocks(a.area(), 55), 0);
    EXPECT_EQ(TVResizePlotBlocks(a.area(), 85), 0);
    EXPECT_EQ(a.n(), 80);
    EXPECT_EQ(a.Blocks(), Blocks({Used(10, 1), Free(40), Free(30)}));  // merged only by the next scan
    EXPECT_FALSE(TVPlotAreaCompacted(a.area()));                        // a growth keeps the flag
    int64_t capacity;
    TVGetPlotFreeBlock(a.area(), nullptr, &capacity, false, nullptr);
    EXPECT_EQ(capacity, 68);
  }
  {
    PlotArea a(105);
    a.Lay({Free(20), Used(10, 1), Free(30), Used(20, 2), Free(20)});
    EXPECT_EQ(TVResizePlotBlocks(a.area(), 5 + 31), 0);
    EXPECT_EQ(a.n(), 31);
    EXPECT_EQ(a.Blocks(), Blocks({Used(10, 1), Used(20, 2), Free(1)}));
    EXPECT_TRUE(TVPlotAreaCompacted(a.area()));
    EXPECT_TRUE(a.ListIntact(1, 8));
    EXPECT_TRUE(a.ListIntact(2, 18));
  }
  {
    PlotArea a(105);
    a.Lay({Free(20), Used(10, 1), Free(30), Used(20, 2), Free(20)});
    EXPECT_EQ(TVResizePlotBlocks(a.area(), 5 + 30), TV_ERR_EXHAUSTED_RSRC);
    EXPECT_EQ(a.n(), 100);
    EXPECT_EQ(a.Blocks(), Blocks({Used(10, 1), Used(20, 2), Free(70)}));
    EXPECT_TRUE(TVPlotAreaCompacted(a.area()));
  }
}

// The area moves to a place that overlaps the old one, up or down, and grows there.
TEST(PlotBlocks, MoveAndExpandOverlapping) {
  for (int64_t shift : {-7, 7, -1, 1, 0, 200}) {
    int64_t oldAt = shift < 0 ? -shift : 0;
    PlotArea a(45, 400, oldAt);
    a.Lay({Used(10, 1), Free(5), Used(20, 2), Free(5)});
    a.SetCompactedFlag(false);
    auto* newArea = reinterpret_cast<TVPlotBlockArea*>(a.words.data() + oldAt + shift);
    EXPECT_EQ(TVMoveAndExpandPlotBlocks(a.area(), newArea, 65, nullptr), 0) << shift;
    a.at = oldAt + shift;
    EXPECT_EQ(a.n(), 60) << shift;
    EXPECT_FALSE(TVPlotAreaCompacted(a.area())) << shift;
    EXPECT_EQ(a.Blocks(), Blocks({Used(10, 1), Free(5), Used(20, 2), Free(5), Free(20)})) << shift;
    EXPECT_TRUE(a.ListIntact(1, 8)) << shift;
    EXPECT_TRUE(a.ListIntact(2, 18)) << shift;
  }
}

// A move copies what is in use: the used blocks, the written part of the open list and the length word of each
// free block (free runs merged); free payloads stay behind. Up and down, apart and overlapping.
TEST(PlotBlocks, MoveCopiesOnlyWhatIsInUse) {
  struct Case {
    int64_t shift;
    bool open;
  } cases[] = {{200, false}, {200, true}, {-200, true}, {7, true}, {-7, true}, {1, false}};
  constexpr double kOld = -0.5;  // every word of the old place that no block uses
  constexpr double kNew = 0.25;  // every word of the new place beforehand
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shift << (c.open ? " open" : ""));
    const int64_t oldAt = c.shift < 0 ? -c.shift : 0;
    PlotArea a(45, 400, oldAt);
    std::fill(a.words.begin(), a.words.end(), kNew);
    std::fill(a.words.begin() + oldAt, a.words.begin() + oldAt + 45, kOld);
    TVInitPlotBlocks(a.area(), 45);
    a.Lay({Used(10, 1), Free(5), Free(3), Used(12, 2), Free(10)});
    // Instance 3's list is open in the last free block with four doubles written.
    TVPlotTarget t{3, 32, 8, 4, -1};
    for (int64_t k = 0; k < 4; ++k) a.seq()[32 + k] = 3000.0 + double(k);
    auto* newArea = reinterpret_cast<TVPlotBlockArea*>(a.words.data() + oldAt + c.shift);
    ASSERT_EQ(TVMoveAndExpandPlotBlocks(a.area(), newArea, 65, c.open ? &t : nullptr), 0);
    a.at = oldAt + c.shift;
    EXPECT_EQ(a.Blocks(), Blocks({Used(10, 1), Free(8), Used(12, 2), Free(10), Free(20)}));
    EXPECT_TRUE(a.ListIntact(1, 8));
    EXPECT_TRUE(a.ListIntact(2, 10));
    if (c.open) {
      for (int64_t k = 0; k < 4; ++k) EXPECT_EQ(a.seq()[32 + k], 3000.0 + double(k)) << k;
    }
    if (c.shift == 200 || c.shift == -200) {
      // Apart from the old place: what no block uses was not copied.
      for (int64_t i = 11; i < 18; ++i) EXPECT_EQ(a.seq()[i], kNew) << i;
      for (int64_t i = c.open ? 36 : 31; i < 40; ++i) EXPECT_EQ(a.seq()[i], kNew) << i;
    }
  }
}

TEST(PlotBlocks, OpenForAppending) {
  struct Case {
    const char* what;
    Blocks layout;
    int64_t length;    // of instance 1's list
    int64_t offset;    // of the list after the open
    int64_t capacity;
    Blocks after;      // blocks right after the open (the list's block is free until the close)
  } cases[] = {
      {"no block: largest free", {Used(10, 2), Free(30), Used(10, 3), Free(50)}, 0, 52, 48,
       {Used(10, 2), Free(30), Used(10, 3), Free(50)}},
      {"followed by a large free block: in place", {Used(10, 1), Free(60), Used(10, 2), Free(20)}, 8, 2, 68,
       {Free(70), Used(10, 2), Free(20)}},
      {"followed by another block: moved", {Used(10, 1), Used(10, 2), Free(60), Used(10, 3), Free(10)}, 8, 22, 58,
       {Free(10), Used(10, 2), Free(60), Used(10, 3), Free(10)}},
      {"followed by a small free block: moved", {Used(10, 1), Free(10), Used(10, 2), Free(70)}, 8, 32, 68,
       {Free(10), Free(10), Used(10, 2), Free(70)}},
      {"at the end of the sequence: moved", {Free(70), Used(10, 2), Used(20, 1)}, 18, 2, 68,
       {Free(70), Used(10, 2), Free(20)}},
  };
  for (const Case& c : cases) {
    PlotArea a(105);
    a.Lay(c.layout);
    TVPlotTarget t{};
    TVOpenPlotTarget(a.area(), &t, 1, false);
    int64_t length = c.length;
    EXPECT_EQ(t.plotInstance, 1) << c.what;
    EXPECT_EQ(t.plotBufferOffset, c.offset) << c.what;
    EXPECT_EQ(t.plotCapacity, c.capacity) << c.what;
    EXPECT_EQ(t.plotLength, length) << c.what;
    EXPECT_EQ(a.Blocks(), c.after) << c.what;
    double* list = TVPlotTargetList(a.area(), &t);
    for (int64_t k = 0; k < length; ++k) EXPECT_EQ(list[k], double(1000 + k)) << c.what;
    // Append and commit.
    for (int k = 0; k < 5; ++k) list[t.plotLength++] = double(1000 + length + k);
    TVClosePlotTarget(a.area(), &t);
    EXPECT_EQ(t.plotInstance, -1);
    EXPECT_TRUE(a.ListIntact(1, length + 5)) << c.what;
    EXPECT_TRUE(TVCheckPlotBlocks(a.area())) << c.what;
  }
}

// A move that would leave the largest free block under half of the free space compacts first.
TEST(PlotBlocks, OpenForAppendingCompactsBeforeMoving) {
  PlotArea a(105);
  a.Lay({Free(20), Used(10, 1), Used(10, 2), Free(20), Used(10, 3), Free(30)});
  a.SetCompactedFlag(false);
  TVPlotTarget t{};
  TVOpenPlotTarget(a.area(), &t, 1, false);
  // Compacted to [1 2 3 free 70], then list 1 copied into the free block.
  EXPECT_EQ(t.plotBufferOffset, 32);
  EXPECT_EQ(t.plotCapacity, 68);
  EXPECT_EQ(a.Blocks(), Blocks({Free(10), Used(10, 2), Used(10, 3), Free(70)}));
  TVClosePlotTarget(a.area(), &t);
  EXPECT_TRUE(a.ListIntact(1, 8));
  EXPECT_TRUE(a.ListIntact(2, 8));
  EXPECT_TRUE(a.ListIntact(3, 8));
}

// A list longer than any free block stays where it is, full: the next append overflows, and after the area
// grows the open list reaches the new room.
TEST(PlotBlocks, OpenListTooLongToMoveWaitsForGrowth) {
  PlotArea a(105, 200);
  a.Lay({Used(60, 1), Used(20, 2), Free(20)});
  TVPlotTarget t{};
  TVOpenPlotTarget(a.area(), &t, 1, false);
  EXPECT_EQ(t.plotBufferOffset, 2);
  EXPECT_EQ(t.plotLength, 58);
  EXPECT_EQ(t.plotCapacity, 58);
  EXPECT_EQ(a.Blocks(), Blocks({Free(60), Used(20, 2), Free(20)}));
  // The area grows by 100 words behind the other instance's block.
  EXPECT_EQ(TVResizePlotBlocks(a.area(), 205), 0);
  TVExtendPlotTarget(a.area(), &t);
  EXPECT_EQ(t.plotBufferOffset, 82);
  EXPECT_EQ(t.plotCapacity, 118);
  double* list = TVPlotTargetList(a.area(), &t);
  for (int64_t k = 0; k < 58; ++k) ASSERT_EQ(list[k], double(1000 + k));
  for (int k = 0; k < 60; ++k) list[t.plotLength++] = double(1058 + k);
  TVClosePlotTarget(a.area(), &t);
  EXPECT_TRUE(a.ListIntact(1, 118));
  EXPECT_TRUE(a.ListIntact(2, 18));
  EXPECT_TRUE(TVCheckPlotBlocks(a.area()));
}

// The runtime grows the region while a list is open at the end of the sequence: the capacity takes in the
// new free block so that the handler, run again, does not overflow again.
TEST(PlotBlocks, GrowthDuringAnOpenListRaisesItsCapacity) {
  PlotArea a(55, 300, 0);
  a.Lay({Used(20, 2), Free(30)});
  TVPlotTarget t{};
  TVOpenPlotTarget(a.area(), &t, 1, true);
  EXPECT_EQ(t.plotCapacity, 28);
  double* list = TVPlotTargetList(a.area(), &t);
  ASSERT_TRUE(TVNewPlot(list, t.plotCapacity, &t.plotLength, 0));
  int64_t handlerStart = t.plotLength;
  // A command needs 40 doubles: 10001; the memory grows and moves up by 3 words.
  EXPECT_GT(t.plotLength + 40, t.plotCapacity);
  auto* moved = reinterpret_cast<TVPlotBlockArea*>(a.words.data() + 3);
  EXPECT_EQ(TVMoveAndExpandPlotBlocks(a.area(), moved, 155, &t), 0);
  a.at = 3;
  TVExtendPlotTarget(a.area(), &t);
  t.plotLength = handlerStart;
  EXPECT_EQ(t.plotBufferOffset, 22);
  EXPECT_EQ(t.plotCapacity, 128);
  list = TVPlotTargetList(a.area(), &t);
  EXPECT_EQ(list[0], 82.0);
  ASSERT_LE(t.plotLength + 40, t.plotCapacity);
  for (int k = 0; k < 40; ++k) list[t.plotLength++] = k;
  TVClosePlotTarget(a.area(), &t);
  EXPECT_EQ(a.Blocks(), Blocks({Used(20, 2), Used(47, 1), Free(83)}));
  EXPECT_TRUE(a.ListIntact(2, 18));
}

// Opened when no block was free at all: after the growth the list starts in the new free block.
TEST(PlotBlocks, GrowthAfterOpeningWithoutAnyFreeBlock) {
  PlotArea a(105, 100);
  a.Lay({Used(60, 2), Used(40, 3)});
  TVPlotTarget t{};
  TVOpenPlotTarget(a.area(), &t, 1, true);
  EXPECT_EQ(t.plotCapacity, -3);
  ASSERT_EQ(TVResizePlotBlocks(a.area(), 155), 0);
  TVExtendPlotTarget(a.area(), &t);
  EXPECT_EQ(t.plotBufferOffset, 102);
  EXPECT_EQ(t.plotCapacity, 48);
  double* list = TVPlotTargetList(a.area(), &t);
  ASSERT_TRUE(TVNewPlot(list, t.plotCapacity, &t.plotLength, 0));
  TVClosePlotTarget(a.area(), &t);
  EXPECT_EQ(a.Blocks(), Blocks({Used(60, 2), Used(40, 3), Used(7, 1), Free(43)}));
}

// While a list is open, scratch never comes from its block (nor from a merge of the free block in front of it
// with it) and the area is not compacted, however fragmented; the free blocks behind it may be lent.
TEST(PlotBlocks, ScratchWhileAListIsOpenLeavesItAlone) {
  struct Case {
    const char* what;
    Blocks layout;
    int64_t openAt;       // block index of the open list
    int64_t scratchAt;    // sequence index of the lent block
    int64_t scratchBytes;
  } cases[] = {
      // Without the rule the first two would merge into the largest block (40) and the area would compact.
      {"free block in front", {Free(10), Free(30), Used(10, 2), Free(25), Used(5, 3), Free(20)}, 10, 50, 23 * 8},
      {"free blocks behind", {Used(10, 2), Free(30), Free(15), Free(25), Used(20, 3)}, 10, 40, 38 * 8},
      {"nothing else free", {Used(10, 2), Free(70), Used(20, 3)}, 10, -1, 0},
  };
  for (const Case& c : cases) {
    PlotArea a(105);
    a.Lay(c.layout);
    a.SetCompactedFlag(false);
    TVPlotTarget t = {1, c.openAt + 2, -int64_t(a.seq()[c.openAt]) - 2, 6, 0};
    double* list = TVPlotTargetList(a.area(), &t);
    for (int64_t k = 0; k < t.plotLength; ++k) list[k] = double(1000 + k);
    double* memory;
    int64_t bytes;
    TVGetPlotBlockFreeMem(a.area(), &t, &memory, &bytes);
    EXPECT_EQ(bytes, c.scratchBytes) << c.what;
    EXPECT_EQ(memory, c.scratchAt < 0 ? nullptr : a.seq() + c.scratchAt + 2) << c.what;
    for (int64_t k = 0; k < bytes / 8; ++k) memory[k] = -7;
    EXPECT_FALSE(TVPlotAreaCompacted(a.area())) << c.what;
    TVClosePlotTarget(a.area(), &t);
    EXPECT_TRUE(TVCheckPlotBlocks(a.area())) << c.what;
    EXPECT_TRUE(a.ListIntact(2, 8)) << c.what;
    double* committed;
    int64_t length;
    ASSERT_TRUE(TVGetPlotBlock(a.area(), 1, &committed, &length)) << c.what;
    EXPECT_EQ(committed, list) << c.what;
    EXPECT_EQ(length, 6) << c.what;
    for (int64_t k = 0; k < 6; ++k) EXPECT_EQ(committed[k], 1000 + k) << c.what;
  }
  // With no list open the same fragmented area is compacted first.
  PlotArea a(105);
  a.Lay(cases[0].layout);
  a.SetCompactedFlag(false);
  double* memory;
  int64_t bytes;
  TVGetPlotBlockFreeMem(a.area(), nullptr, &memory, &bytes);
  EXPECT_TRUE(TVPlotAreaCompacted(a.area()));
  EXPECT_EQ(bytes, (85 - 2) * 8);
}

// A list closed with nothing written is not committed.
TEST(PlotBlocks, CloseAtPositionZeroCommitsNothing) {
  PlotArea a(105);
  a.Lay({Used(20, 1), Free(80)});
  TVPlotTarget t{};
  TVOpenPlotTarget(a.area(), &t, 1, true);
  TVClosePlotTarget(a.area(), &t);
  EXPECT_FALSE(TVGetPlotBlock(a.area(), 1, nullptr, nullptr));
  EXPECT_EQ(t.plotInstance, -1);
  TVClosePlotTarget(a.area(), &t);  // nothing open: nothing happens
  EXPECT_EQ(a.Blocks(), Blocks({Free(100)}));  // merged by the open's scan
}

TEST(PlotBlocks, NewPlotNeedsFiveDoubles) {
  double list[8] = {};
  int64_t position = 0;
  EXPECT_FALSE(TVNewPlot(list, 4, &position, 3));
  EXPECT_EQ(position, 0);
  EXPECT_EQ(list[0], 0.0);
  EXPECT_TRUE(TVNewPlot(list, 5, &position, 3));
  EXPECT_EQ(position, 5);
  const double expected[5] = {82, -1, -1, 1, 3};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(list[k], expected[k]);
}

// A command finding the list empty starts subplot 0's segment and its automatic limits afresh.
TEST(PlotBlocks, StartListIfEmpty) {
  TVScale scale;
  TVInitScale(&scale);
  double x[2] = {3, 4};
  TVExpandLimits(&scale, x, nullptr, nullptr, 2);
  TVSetLimits(&scale, 0, 0, 1, 2, 0, 0);
  double list[8] = {};
  int64_t position = 0;
  EXPECT_EQ(TVStartListIfEmpty(list, 4, &position, &scale), TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(scale.lower[0], 3);  // untouched when the start does not fit
  EXPECT_EQ(TVStartListIfEmpty(list, 8, &position, &scale), 0);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(list[0], 82);
  EXPECT_EQ(list[4], 0);
  EXPECT_EQ(scale.lower[0], 1e30);
  EXPECT_EQ(scale.state[TV_AXIS_Y], TV_LIMITS_AUTO);  // a set axis is automatic again
  EXPECT_EQ(TVStartListIfEmpty(list, 8, &position, &scale), 0);
  EXPECT_EQ(position, 5);
}

TEST(PlotBlocks, CheckFindsBrokenTilings) {
  struct Case {
    std::vector<double> seq;
    bool valid;
  } cases[] = {
      {{-4, 0, 0, 0}, true},
      {{3, 1, 0, -1}, true},
      {{-2, 0, 2, 1}, false},       // used block shorter than three words
      {{-3, 0, 0, 0}, false},       // does not reach the end
      {{-5, 0, 0, 0}, false},       // reaches past it
      {{0, 0, 0, 0}, false},        // zero length
      {{-1.5, 0, 0, 0}, false},     // not integral
      {{-1, -1e300, 0, 0}, false},  // far past the end
  };
  for (const Case& c : cases) {
    PlotArea a(9);
    std::copy(c.seq.begin(), c.seq.end(), a.seq());
    EXPECT_EQ(TVCheckPlotBlocks(a.area()), c.valid) << c.seq[0] << " " << c.seq[1];
    // Scans of a broken area stop instead of reading past it.
    TVGetPlotFreeBlock(a.area(), nullptr, nullptr, true, nullptr);
    TVGetPlotBlock(a.area(), 1, nullptr, nullptr);
  }
}

TEST(PlotStyleBlock, RoundTripsLongAndShortForms) {
  TVStyle_struct s{};
  s.lineWidth = 1500000;
  s.markerSize = 4000000;
  s.lineStyle = ':';
  s.marker = 'o';
  s.flags = TV_STYLE_FILL | TV_STYLE_ARROW_END;
  s.joinCap = 3;
  s.lineColor = 0x80FF0000u;
  s.fillColor = 0xFF00FF00u;
  s.markerColor = 0x12345678u;
  s.markerFillColor = 0x9ABCDEF0u;
  double list[12];
  std::fill(list, list + 12, -7.0);
  TVSetStyleInPlotData(list, 0, &s, false);
  TVStyle_struct out;
  TVGetStyleFromPlotData(list, 0, false, nullptr, &out);
  TVStyle_struct expected = s;
  expected.joinCap = 0;  // not stored
  EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
  // Bytes of the style slots: line style and flags at bytes 0 and 1 of p[1], colours at bytes 0-3.
  const unsigned char* p1 = reinterpret_cast<const unsigned char*>(&list[5]);
  EXPECT_EQ(p1[0], ':');
  EXPECT_EQ(p1[1], TV_STYLE_FILL | TV_STYLE_ARROW_END);
  const unsigned char* p2 = reinterpret_cast<const unsigned char*>(&list[6]);
  EXPECT_EQ(p2[0], 0x00);
  EXPECT_EQ(p2[2], 0xFF);
  EXPECT_EQ(p2[3], 0x80);
  EXPECT_EQ(list[4], 1500000.0);
  EXPECT_EQ(list[8], 4000000.0);

  // Short form: four doubles; marker fields come from the defaults.
  double shortList[12];
  std::fill(shortList, shortList + 12, -7.0);
  TVSetStyleInPlotData(shortList, 0, &s, true);
  EXPECT_EQ(shortList[3], -7.0);
  for (int k = 8; k < 12; ++k) EXPECT_EQ(shortList[k], -7.0);
  TVStyle_struct defaults;
  TVInitStyle(&defaults);
  defaults.joinCap = 2;
  defaults.marker = 'x';
  TVGetStyleFromPlotData(shortList, 0, true, &defaults, &out);
  EXPECT_EQ(out.lineWidth, 1500000);
  EXPECT_EQ(out.markerSize, 0);
  EXPECT_EQ(out.marker, 'x');
  EXPECT_EQ(out.joinCap, 2);
  EXPECT_EQ(out.lineColor, 0x80FF0000u);
  EXPECT_EQ(out.markerColor, kTVColorBlack);
}

// With the default-colour flag the block's colours are ignored; a marker is black on white whatever the
// defaults say, no marker keeps the defaults' marker colours.
TEST(PlotStyleBlock, DefaultColourFlag) {
  TVStyle_struct defaults;
  TVInitStyle(&defaults);
  defaults.lineColor = 0xFF111111u;
  defaults.fillColor = 0xFF222222u;
  defaults.markerColor = 0xFF333333u;
  defaults.markerFillColor = 0xFF444444u;
  for (char marker : {'o', '\0'}) {
    TVStyle_struct s{};
    s.flags = TV_STYLE_DEFAULT_COLOR;
    s.marker = marker;
    s.lineStyle = '-';
    s.lineColor = s.fillColor = s.markerColor = s.markerFillColor = 0xFF0000FFu;
    double list[12] = {};
    TVSetStyleInPlotData(list, 0, &s, false);
    TVStyle_struct out;
    TVGetStyleFromPlotData(list, 0, false, &defaults, &out);
    EXPECT_EQ(out.lineColor, 0xFF111111u);
    EXPECT_EQ(out.fillColor, 0xFF222222u);
    EXPECT_EQ(out.lineStyle, '-');
    EXPECT_EQ(out.markerColor, marker ? kTVColorBlack : 0xFF333333u);
    EXPECT_EQ(out.markerFillColor, marker ? kTVColorWhite : 0xFF444444u);
  }
}

}  // namespace

namespace {

// A packed style fills its slots whole: bytes past a colour or the line-style pair are zero, never what the
// list held before, so a list (and a saved state) carries no stale memory.
TEST(PlotBlocks, PackedStyleLeavesNoStaleBytes) {
  TVStyle_struct style;
  TVInitStyle(&style);
  style.lineColor = 0x11223344u;
  style.markerFillColor = 0x55667788u;
  style.flags = 0;  // colours of its own, not the defaults
  for (bool shortForm : {true, false}) {
    std::vector<double> list(12);
    std::memset(list.data(), 0xFF, list.size() * sizeof(double));
    TVSetStyleInPlotData(list.data(), 0, &style, shortForm);
    const int slots = shortForm ? 4 : 8;
    // Slot: (first unused byte); the stored counts are 2 for the style pair, 4 for colours, 1 for the marker.
    const int used[8] = {8, 2, 4, 4, 8, 1, 4, 4};
    for (int k = 0; k < slots; ++k) {
      unsigned char bytes[8];
      std::memcpy(bytes, &list[size_t(4 + k)], 8);
      for (int at = used[k]; at < 8; ++at) EXPECT_EQ(bytes[at], 0) << "slot " << k << " byte " << at;
    }
    TVStyle_struct back;
    TVGetStyleFromPlotData(list.data(), 0, shortForm, nullptr, &back);
    EXPECT_EQ(back.lineColor, style.lineColor);
    if (!shortForm) {
      EXPECT_EQ(back.markerFillColor, style.markerFillColor);
    }
  }
}

}  // namespace
