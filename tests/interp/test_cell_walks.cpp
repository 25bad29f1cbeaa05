// A stored cell read element by element while writes of the same and of other sizes, deletions, appends
// and abandoned writes change it between the reads: every read gives the value a plain model holds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/zia.h"
#include "support/failing_lines.h"

namespace {

using CellModel = std::vector<std::vector<int>>;

// The row vector literal of values ("[]" when empty).
std::string RowLiteral(const std::vector<int>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + std::to_string(values[i]);
  return text + "]";
}

// What the reads of `positions` (one-based) print: each element's values then a bar.
std::string Printed(const CellModel& model, const std::vector<int>& positions) {
  std::string text;
  for (int k : positions) {
    for (int v : model[size_t(k - 1)]) text += std::to_string(v) + " ";
    text += "|";
  }
  return text;
}

class CellWalk {
 public:
  // A cell of 1 ... n, or of n empty elements.
  explicit CellWalk(int n, bool empty = false) {
    for (int k = 1; k <= n; ++k) model.push_back(empty ? std::vector<int>{} : std::vector<int>{k});
    const std::string value = empty ? "cell(1, " + std::to_string(n) + ")" : "num2cell(1:" + std::to_string(n) + ")";
    EXPECT_EQ(lines.Command("c = " + value + ";"), ZIA_OK) << lines.host.err;
  }

  // Reads the elements at `positions` in that order in one command and checks them against the model.
  void Read(const std::vector<int>& positions, const std::string& when) {
    std::string command;
    for (int k : positions) command += "fprintf('%d ', c{" + std::to_string(k) + "}); fprintf('|'); ";
    lines.host.out.clear();
    ASSERT_EQ(lines.Command(command), ZIA_OK) << when << ": " << lines.host.err;
    ASSERT_EQ(lines.host.out, Printed(model, positions)) << when << ": " << command;
  }

  // Runs a write; with `failFirst` it first fails at each of its reservations in turn, and after each
  // failure the cell reads as the model still holds it. Gives the number of failed runs.
  int Write(const std::string& command, bool failFirst, const std::string& when) {
    int failed = 0;
    const int n = int(model.size());
    for (int64_t failAt = failFirst ? 1 : 0;; ++failAt) {
      bool injected = false;
      const int code = lines.Command(command, failAt, &injected);
      if (!injected) {
        EXPECT_EQ(code, ZIA_OK) << when << ": " << command << ": " << lines.host.err;
        return failed;
      }
      ++failed;
      Read({n, 1, (n + 1) / 2}, when + " after a failed " + command);
    }
  }

  ZIAFailingLines lines;
  CellModel model;
};

// Runs of reads, writes of every size, deletions, appends and a second page, in a fixed random order, on a
// cell of n elements; long cells are read from the places of every step-th element a long walk recorded.
void RandomWalk(int n, int steps) {
  CellWalk walk(n);
  CellModel& model = walk.model;
  std::mt19937 rng(20261216);
  auto below = [&rng](int n) { return int(rng() % uint32_t(n)); };
  auto values = [&](int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(below(1000) - 500);
    return v;
  };
  int failedWrites = 0, deletions = 0;
  for (int step = 0; step < steps; ++step) {
    const int n = int(model.size());
    const int k = 1 + below(n);
    const std::string at = "c{" + std::to_string(k) + "}";
    const std::string when = "step " + std::to_string(step);
    const int what = below(20);
    if (what < 8) {
      // A run forward from k, a run backward from k, or a few scattered positions.
      std::vector<int> positions;
      const int length = 1 + below(6);
      for (int i = 0; i < length; ++i) {
        const int p = what < 3 ? k + i : what < 5 ? k - i : 1 + below(n);
        if (p >= 1 && p <= n) positions.push_back(p);
      }
      walk.Read(positions, when);
    } else if (what < 16) {
      // Same size (what < 10) or a new size.
      const std::vector<int> v = values(what < 10 ? int(model[size_t(k - 1)].size()) : below(5));
      failedWrites += walk.Write(at + " = " + RowLiteral(v) + ";", what % 3 == 0, when);
      model[size_t(k - 1)] = v;
      walk.Read({k, std::min(k + 1, n)}, when + " after a write");
    } else if (what < 18 && n > 8) {
      ASSERT_EQ(walk.lines.Command("c(" + std::to_string(k) + ") = [];"), ZIA_OK) << when;
      model.erase(model.begin() + (k - 1));
      ++deletions;
    } else if (what < 19) {
      const std::vector<int> v = values(below(4));
      failedWrites += walk.Write("c{end+1} = " + RowLiteral(v) + ";", true, when);
      model.push_back(v);
      walk.Read({n + 1, k}, when + " after an append");
    } else {
      // A second page moves every element by the longer size vector; it is read, then dropped again.
      const std::vector<int> v = values(1 + below(3));
      failedWrites += walk.Write("c{1, " + std::to_string(n) + ", 2} = " + RowLiteral(v) + ";", true, when);
      CellModel paged = model;
      paged.resize(size_t(2 * n));
      paged.back() = v;
      std::swap(model, paged);
      walk.Read({2 * n, k, n + k, 1}, when + " on two pages");
      std::swap(model, paged);
      ASSERT_EQ(walk.lines.Command("c = c(1, :, 1);"), ZIA_OK) << when << ": " << walk.lines.host.err;
      walk.Read({k, n}, when + " back on one page");
    }
    if (step % 100 == 99) {
      std::vector<int> all;
      for (int p = int(model.size()); p >= 1; --p) all.push_back(p);
      walk.Read(all, when + " backward over all");
    }
  }
  EXPECT_GT(failedWrites, steps / 30);  // the walk reached the abandoned writes
  EXPECT_GT(deletions, steps / 75);
}

TEST(CellWalks, RandomReadsBetweenWritesOfEverySizeMatchAModel) {
  SCOPED_TRACE("48 elements");
  RandomWalk(48, 1500);
}

TEST(CellWalks, RandomReadsOfALongCellMatchAModel) {
  SCOPED_TRACE("700 elements");
  RandomWalk(700, 600);
}

// A preallocated cell filled in runs from a moving place, with values of every size, writes into stored
// elements in place, reads, and calls that make and free structures and cells of their own between them.
TEST(CellWalks, FillingAPreallocatedCellMatchesAModel) {
  constexpr int n = 400;
  CellWalk walk(n, true);
  CellModel& model = walk.model;
  ZIAFailingLines& lines = walk.lines;
  ASSERT_EQ(lines.Command("function r = boxed(k)\n  s.a = k; s.b = {k, 'x'}; t = s.b; r = t{1};\nend\n"), ZIA_OK)
      << lines.host.err;
  std::mt19937 rng(157);
  auto below = [&rng](int m) { return int(rng() % uint32_t(m)); };
  int cursor = 1, failedWrites = 0;
  for (int step = 0; step < 1200; ++step) {
    const std::string when = "step " + std::to_string(step);
    const int what = below(10);
    if (what < 6) {
      // The next element of the run, or now and then a place elsewhere that the run goes on from.
      if (below(25) == 0) cursor = 1 + below(n);
      const int k = cursor;
      cursor = cursor % n + 1;
      std::vector<int> v;
      for (int i = below(7); i > 0; --i) v.push_back(below(100));
      const std::string store = "c{" + std::to_string(k) + "} = " + RowLiteral(v) + ";";
      failedWrites += walk.Write(store + (what == 0 ? " x = boxed(3);" : ""), what == 1, when);
      model[size_t(k - 1)] = v;
      walk.Read({k, k % n + 1}, when + " after " + store);
    } else if (what < 8) {
      const int k = 1 + below(n);
      std::vector<int>& e = model[size_t(k - 1)];
      if (e.empty()) continue;
      const int j = 1 + below(int(e.size()));
      e[size_t(j - 1)] = -1 - below(9);
      ASSERT_EQ(lines.Command("c{" + std::to_string(k) + "}(" + std::to_string(j) + ") = " +
                              std::to_string(e[size_t(j - 1)]) + ";"),
                ZIA_OK)
          << when << ": " << lines.host.err;
    } else {
      std::vector<int> positions;
      for (int i = 0; i < 4; ++i) positions.push_back(1 + below(n));
      walk.Read(positions, when);
    }
  }
  std::vector<int> all;
  for (int p = 1; p <= n; ++p) all.push_back(p);
  walk.Read(all, "at the end");
  EXPECT_GT(failedWrites, 20);  // abandoned stores were reached
}

// An element inside an element: the inner cell changes size while the outer one is read around it.
TEST(CellWalks, NestedCellsChangingInsideStayInStep) {
  CellWalk walk(12);
  CellModel& model = walk.model;
  ZIAFailingLines& lines = walk.lines;
  ASSERT_EQ(lines.Command("c{6} = num2cell(1:5);"), ZIA_OK);
  for (int round = 0; round < 6; ++round) {
    const std::string inner = "c{6}{" + std::to_string(1 + round % 5) + "}";
    ASSERT_EQ(lines.Command(inner + " = ones(1, " + std::to_string(round * 3) + ");"), ZIA_OK) << lines.host.err;
    lines.host.out.clear();
    ASSERT_EQ(lines.Command("fprintf('%d ', numel(" + inner + "), c{7}, c{12}, numel(c{6}{5}));"), ZIA_OK);
    const int fifth = round < 4 ? 1 : 12;  // written once, in round 4
    EXPECT_EQ(lines.host.out, std::to_string(round * 3) + " " + std::to_string(model[6][0]) + " 12 " + std::to_string(fifth) + " ") << round;
    model[6] = {7 + round};
    ASSERT_EQ(lines.Command("c{7} = " + std::to_string(7 + round) + ";"), ZIA_OK);
    walk.Read({5, 7, 8, 12}, "round " + std::to_string(round));
  }
}

}  // namespace
