// Graphics commands run as a draw handler runs them: an instance's list open on subplot 0, commands given as
// language text, the appended elements read back through the element walk. Test files derive their fixture
// from CommandTest and add their own readers.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_gfx_commands.h"
#include "runtime/tv_instance.h"
#include "support/row_calls.h"

struct CommandElement {
  int64_t index, kind, id, nb;
  std::vector<double> p;  // payload
  // The payload after a style block of n doubles (curve points, the stored numbers of lines and circles).
  std::vector<double> After(int64_t n) const { return std::vector<double>(p.begin() + n, p.end()); }
};

struct CommandTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
    TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
    Reopen();
  }
  // A fresh list: the instance's list opened again with subplot 0 attached.
  void Reopen() {
    TVOpenPlotInstance(b.tv, id, true);
    TVAttachSubplotToPlotInstance(b.tv, 0);
  }

  int Run(const std::string& text) { return b.Command(text); }
  // The numbers the commands print with fprintf('%.17g ', expr), after running them.
  std::vector<double> PrintNumbers(const std::string& commands, const std::string& expr) {
    b.host.out.clear();
    EXPECT_EQ(Run(commands + " fprintf('%.17g ', " + expr + ");"), 0) << commands << " " << b.host.err;
    std::istringstream in(b.host.out);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  }
  TVInstance* Inst() { return TVGetInstance(b.tv, id); }
  TVScale* Scale(int64_t i = 0) { return &TVGetSubplot(Inst(), i)->scale; }
  int64_t Length() const { return b.tv->plotTarget.plotLength; }
  int64_t& Capacity() { return b.tv->plotTarget.plotCapacity; }
  double* List() { return TVPlotTargetList(TVPlotArea(b.tv), &b.tv->plotTarget); }
  int32_t& Flags() { return *TVUpdatePlotFlagsPtr(b.tv, id); }

  // Runs text with only room doubles left in the list when room >= 0; the list must stay within its
  // capacity. The command's code in *code (fatal failures stop the caller under ASSERT_NO_FATAL_FAILURE).
  void RunInRoom(const std::string& text, int64_t room, int* code) {
    const int64_t capacity = Capacity();
    if (room >= 0) Capacity() = std::min(capacity, Length() + room);
    *code = Run(text);
    ASSERT_LE(Length(), Capacity()) << text;
    Capacity() = capacity;
  }

  // Every reservation of each row call failing in turn leaves the list as it was; each call passes at least
  // one reservation point and, once it succeeds, has appended to the list.
  template <class Calls>
  void ExpectFailedReservationsLeaveTheList(const Calls& calls) {
    for (const zia_test::RowCall& c : calls) {
      const int64_t before = Length();
      const auto op = [&](ZIAContext* x) {
        const int code = zia_test::CallRowOn(x, c.fn, c.param, c.args, c.nOut);
        if (code != 0) {
          EXPECT_EQ(Length(), before) << c.what;
        }
        return code;
      };
      EXPECT_GT(ZIAFailEachReservation(b.engine(), op), 0) << c.what;
      EXPECT_GT(Length(), before) << c.what;
    }
  }

  // Calls visit(ref) for every element after the subplot start, which must come first; each element must
  // pass its payload check and the walk must end at the write position.
  template <class Visit>
  void Walk(Visit visit) {
    if (Length() == 0) return;
    EXPECT_EQ(List()[0], double(TV_EL_SUBPLOT_START));
    TVElementWalk walk;
    TVStartWalk(&walk, List(), Length(), 0);
    TVElementRef ref;
    int64_t end = 0;
    while (TVNextElement(&walk, &ref)) {
      end = ref.index + TV_EL_HEADER_DOUBLES + ref.n;
      if (ref.kind == TV_EL_SUBPLOT_START) continue;
      EXPECT_TRUE(TVElementPayloadValid(ref)) << "kind " << ref.kind;
      visit(ref);
    }
    EXPECT_EQ(end, Length()) << "the walk reaches the write position";
  }
  // With one double less than `least` of room the command fails with 10001 and writes nothing; with `least` it
  // appends exactly `need` doubles. The list is cut back to where it was afterwards.
  void ExpectLeastRoom(const std::string& text, int64_t need, int64_t least) {
    const int64_t before = Length();
    int code = 0;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, least - 1, &code));
    EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW) << text;
    EXPECT_EQ(Length(), before) << text;
    ASSERT_NO_FATAL_FAILURE(RunInRoom(text, least, &code));
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(Length(), before + need) << text;
    b.tv->plotTarget.plotLength = before;
  }
  // Every element after the subplot start, read raw: kinds the catalogue's walk passes over included.
  std::vector<CommandElement> RawElements() {
    std::vector<CommandElement> out;
    const double* list = List();
    for (int64_t at = 0; at + TV_EL_HEADER_DOUBLES <= Length();) {
      const int64_t n = int64_t(list[at + TV_EL_N_AT]);
      if (int64_t(list[at]) != TV_EL_SUBPLOT_START)
        out.push_back({at, int64_t(list[at]), int64_t(list[at + 1]), int64_t(list[at + 2]),
                       std::vector<double>(list + at + TV_EL_HEADER_DOUBLES, list + at + TV_EL_HEADER_DOUBLES + n)});
      at += TV_EL_HEADER_DOUBLES + n;
    }
    return out;
  }
  std::vector<CommandElement> Elements() {
    std::vector<CommandElement> out;
    Walk([&](const TVElementRef& ref) {
      out.push_back({ref.index, ref.kind, ref.id, ref.nb, std::vector<double>(ref.p, ref.p + ref.n)});
    });
    return out;
  }
};

// Random argument texts for the commands' fuzz tests, from a fixed seed.
struct CommandFuzz {
  std::mt19937 rng;
  explicit CommandFuzz(uint32_t seed) : rng(seed) {}
  int Pick(int n) { return int(rng() % unsigned(n)); }
  std::string PickOf(std::initializer_list<const char*> items) {
    return std::string(items.begin()[Pick(int(items.size()))]);
  }
  // A matrix literal of 0 .. maxRows - 1 rows and 0 .. maxCols - 1 columns of the given entries.
  std::string Matrix(int maxRows, int maxCols, std::initializer_list<const char*> entries) {
    const int rows = Pick(maxRows), cols = Pick(maxCols);
    std::string s = "[";
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) s += PickOf(entries) + (c + 1 < cols ? " " : "");
      s += r + 1 < rows ? "; " : "";
    }
    return s + "]";
  }
};
