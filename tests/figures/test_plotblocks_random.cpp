// Random sequences of plot-block operations against a plain model of each instance's list.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/figures/plot_area_fixture.h"

namespace {

// Words behind the area, header included: the test starts with 600 in use and 3400 spare, and no
// resize may ask for more than the total.
constexpr int64_t kMaxWords = 4000;

struct Model {
  // An instance has an entry only while it has a committed block, so an empty list is never left
  // here between steps.
  std::map<int64_t, std::vector<double>> lists;
};

// Blocks tile the sequence, every instance has exactly its list, and the free words are what the used
// blocks leave.
void CheckAgainstModel(PlotArea& a, const Model& m, int step) {
  ASSERT_TRUE(TVCheckPlotBlocks(a.area())) << "step " << step;
  int64_t usedWords = 0;
  std::map<int64_t, int> owners;
  for (const PlotBlock& b : a.Blocks()) {
    if (b.length > 0) {
      usedWords += b.length;
      ++owners[b.owner];
    }
  }
  // Equal counts, with each modelled id found once below, rule out blocks of unknown owners and
  // second blocks of one owner.
  ASSERT_EQ(owners.size(), m.lists.size()) << "step " << step;
  for (const auto& [id, contents] : m.lists) {
    ASSERT_EQ(owners[id], 1) << "step " << step << " id " << id;
    double* list;
    int64_t length;
    ASSERT_TRUE(TVGetPlotBlock(a.area(), id, &list, &length));
    ASSERT_EQ(length, int64_t(contents.size())) << "step " << step << " id " << id;
    for (int64_t k = 0; k < length; ++k) ASSERT_EQ(list[k], contents[size_t(k)]) << "step " << step;
  }
  int64_t freeTotal;
  // This scan may merge neighbouring free blocks but, with compaction off, leaves the used ones in
  // place.
  TVGetPlotFreeBlock(a.area(), nullptr, nullptr, false, &freeTotal);
  ASSERT_EQ(freeTotal, a.n() - usedWords) << "step " << step;
}

// Half of the steps open a list; the rest release, borrow scratch, resize or scan. The model is
// checked after each step, so a failure points to the operation that caused it.
TEST(PlotBlocksRandom, SequencesKeepTheInvariants) {
  std::mt19937_64 rng(77);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  PlotArea a(600, kMaxWords - 600);
  Model m;
  // Each appended value is new, so a word copied from the wrong place or list cannot match by
  // chance.
  double next = 1;
  int grownWhileOpen = 0, movedByGrowth = 0, refusedShrinks = 0, compactions = 0;
  for (int step = 0; step < 20000; ++step) {
    int64_t id = pick(1, 6);
    int op = int(pick(0, 9));
    if (op <= 4) {
      // Open (fresh or for appending), append what fits, sometimes grow the area in between, close.
      bool fresh = op <= 1;
      TVPlotTarget t{};
      TVOpenPlotTarget(a.area(), &t, id, fresh);
      std::vector<double> contents = fresh ? std::vector<double>{} : m.lists[id];
      ASSERT_EQ(t.plotLength, int64_t(contents.size()));
      int appends = int(pick(0, 4));
      for (int k = 0; k < appends; ++k) {
        int64_t count = pick(1, 120);
        // Also catches an open that found no free block: capacity is then -3, and nothing is
        // written. Breaking out still commits what was appended before.
        if (t.plotLength + count > t.plotCapacity) {
          if (a.n() + 5 + 200 > kMaxWords || pick(0, 1) == 0) break;
          // 10001: the runtime grows the area and the command runs again.
          ASSERT_EQ(TVResizePlotBlocks(a.area(), a.n() + 5 + pick(1, 200)), 0);
          int64_t offset = t.plotBufferOffset;
          TVExtendPlotTarget(a.area(), &t);
          ++grownWhileOpen;
          movedByGrowth += t.plotBufferOffset != offset;
          ASSERT_EQ(t.plotLength, int64_t(contents.size()));
          // Growth can be as small as one word, so the command may still not fit.
          if (t.plotLength + count > t.plotCapacity) break;
        }
        double* list = TVPlotTargetList(a.area(), &t);
        for (int64_t j = 0; j < count; ++j) {
          list[t.plotLength++] = next;
          contents.push_back(next++);
        }
      }
      // Fetched again because extending may have moved the list.
      double* list = TVPlotTargetList(a.area(), &t);
      for (int64_t k = 0; k < t.plotLength; ++k) ASSERT_EQ(list[k], contents[size_t(k)]) << "step " << step;
      TVClosePlotTarget(a.area(), &t);
      if (contents.empty()) {
        m.lists.erase(id);
      } else {
        m.lists[id] = contents;
      }
    } else if (op == 5) {
      TVReleasePlotBlock(a.area(), id);
      m.lists.erase(id);
    } else if (op == 6) {
      // Scratch memory: its contents are the borrower's.
      double* memory;
      int64_t bytes;
      // No list is open here, so the scan may compact first. Overwriting all lent bytes makes any
      // overlap with a list or length word show up in the check.
      TVGetPlotBlockFreeMem(a.area(), nullptr, &memory, &bytes);
      if (bytes > 0) std::memset(memory, 0xA5, size_t(bytes));
    } else if (op == 7) {
      // S includes five header words: S = 100 leaves a sequence of 95.
      int64_t S = pick(100, kMaxWords);
      int64_t before = a.n();
      int code = TVResizePlotBlocks(a.area(), S);
      if (code != 0) {
        ASSERT_EQ(code, TV_ERR_EXHAUSTED_RSRC);
        ++refusedShrinks;
        ASSERT_EQ(a.n(), before);
        ASSERT_TRUE(TVPlotAreaCompacted(a.area()));
      } else {
        ASSERT_EQ(a.n(), S - 5);
      }
    } else {
      bool flag = TVPlotAreaCompacted(a.area());
      TVGetPlotFreeBlock(a.area(), nullptr, nullptr, true, nullptr);
      compactions += !flag && TVPlotAreaCompacted(a.area());
    }
    CheckAgainstModel(a, m, step);
    // A fatal assertion in the helper returns only from the helper, so the test must stop itself.
    if (HasFatalFailure()) return;
  }
  // Every path was taken.
  EXPECT_GT(grownWhileOpen, 100);
  // These counts depend on the seed, step count and mix of operations; changing any may need new
  // bounds.
  EXPECT_GT(movedByGrowth, 10);
  EXPECT_GT(refusedShrinks, 100);
  EXPECT_GT(compactions, 10);
}

}  // namespace
