// The name table: capacity, ids, duplicates and the 28-character significance of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tv_errors.h"
#include "runtime/tv_names.h"

namespace {

// Checks a table of names and integer ids that lives inside a caller-supplied block of memory. The
// fixture owns that block as 64-bit words, sets the table up over the first `bytes` of it and
// keeps the result in `code`, so a test looks at `code` before it uses `t`. Each test builds its
// own table, and its steps build on the entries added before them, so their order matters.
struct NameTable {
  std::vector<int64_t> words;
  TVNameMgr* t = nullptr;
  // Room beyond the region, for the test that grows it in place.
  explicit NameTable(int64_t bytes) : words(size_t(bytes / 8 + 64)) {
    code = NMgr_InitNameMgr(&t, words.data(), bytes);
  }
  // This initializer runs before the constructor's body, so it does not overwrite the result
  // stored there.
  int code = 0;
};

TEST(NameTable, CapacityFollowsTheRegionSize) {
  NameTable small(255);
  EXPECT_EQ(small.code, 10002);
  NameTable n(256);
  ASSERT_EQ(n.code, 0);
  EXPECT_EQ(n.t->capacity, 6);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(NMgr_AddName(n.t, ("v" + std::to_string(i)).c_str(), 0, nullptr), 0);
  int64_t id = -1;
  EXPECT_EQ(NMgr_AddName(n.t, "full", 0, &id), 10003);
  EXPECT_EQ(NMgr_AddNameWithID(n.t, 50, "full", 0), 10003);
  // Shrinking below the entries in use is refused; growing raises the capacity.
  EXPECT_EQ(NMgr_ExpandNameMgr(n.t, 215), 10002);
  EXPECT_EQ(n.t->capacity, 6);
  // 40 bytes more than 256 buys one more entry. The vector holds 256 / 8 + 64 = 96 words, or 768
  // bytes, so the larger region still fits.
  EXPECT_EQ(NMgr_ExpandNameMgr(n.t, 296), 0);
  EXPECT_EQ(n.t->capacity, 7);
  EXPECT_EQ(NMgr_AddName(n.t, "full", 0, &id), 0);
  // The six fillers took ids 0 to 5; the refused adds used up none.
  EXPECT_EQ(id, 6);
}

TEST(NameTable, IdsAndDuplicates) {
  NameTable n(4096);
  EXPECT_EQ(NMgr_AddName(n.t, "first", 0, nullptr), 0);
  int64_t id = -1;
  EXPECT_EQ(NMgr_GetNameID(n.t, "first", 0, &id), 0);
  EXPECT_EQ(id, 0) << "no entry had an id of 0 or more";
  EXPECT_EQ(NMgr_AddNameWithID(n.t, 108, "_tvdpath", 0), 0);
  EXPECT_EQ(NMgr_AddNameWithID(n.t, -5, "neg", 0), 0);
  EXPECT_EQ(NMgr_AddName(n.t, "next", 0, &id), 0);
  EXPECT_EQ(id, 109) << "one more than the largest id";
  struct Refused { int64_t id; const char* name; };
  const Refused refused[] = {
      {int64_t(1) << 30, "big"},        // above the id range
      {-(int64_t(1) << 30) - 1, "low"},  // below it
      {108, "other"},                    // the id is taken
      {500, "first"},                    // the name is taken
  };
  for (const Refused& r : refused) EXPECT_EQ(NMgr_AddNameWithID(n.t, r.id, r.name, 0), 10011) << r.name;
  // Both ends of the id range are accepted. This comes after the check for 109, because automatic
  // ids follow the largest one present.
  EXPECT_EQ(NMgr_AddNameWithID(n.t, (int64_t(1) << 30) - 1, "top", 0), 0);
  EXPECT_EQ(NMgr_AddNameWithID(n.t, -(int64_t(1) << 30), "bottom", 0), 0);
  // Reset, so that 108 below can only come from the refused call.
  id = -1;
  EXPECT_EQ(NMgr_AddName(n.t, "_tvdpath", 0, &id), 10011);
  EXPECT_EQ(id, 108) << "the existing entry's id";
  const char* name = nullptr;
  EXPECT_EQ(NMgr_GetNameFromID(n.t, 109, &name), 0);
  EXPECT_STREQ(name, "next");
  EXPECT_EQ(NMgr_GetNameFromID(n.t, 77, &name), 10010);
  EXPECT_EQ(NMgr_GetNameID(n.t, "nothing", 0, &id), 10010);
  // Names given with a length end there.
  EXPECT_EQ(NMgr_GetNameID(n.t, "nextday", 4, &id), 0);
  EXPECT_EQ(id, 109);
  EXPECT_EQ(NMgr_GetNameID(n.t, "nex", 0, &id), 10010);
}

TEST(NameTable, NamesAreSignificantUpToTwentyEightCharacters) {
  NameTable n(4096);
  const std::string base = "abcdefghijklmnopqrstuvwxyz01";  // 28 characters
  ASSERT_EQ(base.size(), 28u);
  int64_t id = -1;
  ASSERT_EQ(NMgr_AddName(n.t, (base + "_first").c_str(), 0, &id), 0);
  int64_t again = -1;
  EXPECT_EQ(NMgr_AddName(n.t, (base + "_second").c_str(), 0, &again), 10011);
  EXPECT_EQ(again, id) << "equal in their first 28 characters: one name";
  EXPECT_EQ(NMgr_GetNameID(n.t, base.c_str(), 0, &again), 0);
  EXPECT_EQ(again, id);
  const char* stored = nullptr;
  ASSERT_EQ(NMgr_GetNameFromID(n.t, id, &stored), 0);
  EXPECT_EQ(std::string(stored), base) << "stored cut to 28 characters";
  // 27 characters of it are another name.
  EXPECT_EQ(NMgr_GetNameID(n.t, base.c_str(), 27, &again), 10010);
  // Without its last character the name ends in "z0", so it gets an entry of its own.
  EXPECT_EQ(NMgr_AddName(n.t, base.c_str(), 27, &again), 0);
  EXPECT_NE(again, id);
}

}  // namespace
