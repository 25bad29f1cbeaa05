// The hash index of a variable-name table: every name is found at its slot whatever the index's state (not
// built yet, rebuilt larger, out of room), and a name not in the table is not found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/zia_normalize.h"

namespace {

struct Table {
  std::vector<char> names;
  int64_t count = 0;
  explicit Table(int64_t capacity) : names(size_t(capacity * ZIA_VAR_NAME_BYTES), 0) {}
  // Adds through ParseVar, as the compiler does; gives the slot.
  int64_t Add(const std::string& name, ZIANameIndex* index) {
    int64_t pos = 0, slot = -1;
    EXPECT_EQ(ParseVar(name.data(), int64_t(name.size()), &pos, names.data(), &count, int64_t(names.size()) /
                                                                                          ZIA_VAR_NAME_BYTES,
                       false, false, &slot, nullptr, nullptr, index),
              ZIA_OK)
        << name;
    return slot;
  }
  int64_t Find(const std::string& name, const ZIANameIndex* index) const {
    return ZIAFindVarName(names.data(), count, index, name.data(), int64_t(name.size()));
  }
};

std::string NameOf(int64_t i) {
  // Names that share long prefixes and lengths, and one of the full 32 bytes.
  if (i == 7) return std::string(ZIA_VAR_NAME_BYTES, 'q');
  return "var_" + std::to_string(i * 7919 % 100003) + "_" + std::to_string(i);
}

TEST(NameIndex, FindsEveryNameAtItsSlot) {
  const struct {
    const char* what;
    int64_t roomBuckets;
    int64_t nNames;
  } cases[] = {
      {"no room: plain search", 0, 300},
      {"few names: index never built", 1 << 12, 10},
      {"rebuilt several times", 1 << 12, 1500},
      {"runs out of room and falls back", 256, 1000},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> room(size_t(c.roomBuckets) + 1);
    ZIANameIndex index{room.data(), 0, c.roomBuckets, 0};
    Table t(c.nNames);
    for (int64_t i = 0; i < c.nNames; ++i) ASSERT_EQ(t.Add(NameOf(i), &index), i) << c.what;
    for (int64_t i = 0; i < c.nNames; ++i) {
      EXPECT_EQ(t.Find(NameOf(i), &index), i) << c.what << ": " << NameOf(i);
      EXPECT_EQ(t.Add(NameOf(i), &index), i) << c.what << ": a second add finds the slot";
    }
    EXPECT_EQ(t.count, c.nNames) << c.what;
    EXPECT_EQ(t.Find("var_", &index), -1) << c.what;
    EXPECT_EQ(t.Find("var_0_00", &index), -1) << c.what;
    EXPECT_EQ(t.Find(std::string(ZIA_VAR_NAME_BYTES - 1, 'q'), &index), -1) << c.what;
    EXPECT_EQ(room.back(), 0u) << c.what << ": nothing written past the room";
  }
}

TEST(NameIndex, ATableHoldsAtMost32767Names) {
  Table t(ZIA_MAX_VAR_NAMES + 2);
  std::vector<uint32_t> room(1 << 16);
  ZIANameIndex index{room.data(), 0, int64_t(room.size()), 0};
  for (int64_t i = 0; i < ZIA_MAX_VAR_NAMES; ++i) ASSERT_EQ(t.Add("v" + std::to_string(i), &index), i);
  int64_t pos = 0;
  const std::string extra = "one_more";
  EXPECT_EQ(ParseVar(extra.data(), int64_t(extra.size()), &pos, t.names.data(), &t.count, ZIA_MAX_VAR_NAMES + 2,
                     false, false, nullptr, nullptr, nullptr, &index),
            ZIA_ERR_VAR_TABLE_OVERFLOW);
  EXPECT_EQ(t.Find("v32766", &index), 32766);
}

}  // namespace
