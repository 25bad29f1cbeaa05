/*
 * Checks bounded string helpers on small literal inputs: copying, comparing, suffix matching,
 * appending and UTF-16 to UTF-8 encoding. The append helpers move a position owned by the caller,
 * so in that test the order of calls matters. A source length of -1 means reading up to the NUL.
 * Guard values outside the permitted range show whether a call wrote too far.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/ziu.h"

namespace {

TEST(ZIUStrings, CopyCutsAndHandlesOverlap) {
  char dst[16];
  std::memset(dst, '#', sizeof dst);
  ZIUStringCopy(dst, 4, "0123456789", 10);
  // The fifth byte compared is the '#' at index 4, which must survive a maximum of 4.
  EXPECT_EQ(std::string(dst, 5), "0123#");  // maximum reached: no NUL
  ZIUStringCopy(dst, 10, "abc", -1);
  EXPECT_STREQ(dst, "abc");
  ZIUStringCopy(dst, 0, "abc", -1);
  EXPECT_STREQ(dst, "abc");

  char up[] = "abcdefgh";
  // A plain forward byte loop would reread what it had just written and give "abababa" here.
  ZIUStringCopy(up + 2, 6, up, 5);  // destination above the source
  EXPECT_EQ(std::string(up, 8), std::string("ababcde\0", 8));
  char down[] = "abcdefgh";
  ZIUStringCopy(down, 8, down + 2, 6);  // destination below the source
  EXPECT_STREQ(down, "cdefgh");
}

TEST(ZIUStrings, EqualityAndSuffixes) {
  EXPECT_TRUE(ZIUAreStringsEqual("abc", -1, "ABC", -1, true));
  EXPECT_FALSE(ZIUAreStringsEqual("abc", -1, "ABC", -1, false));
  EXPECT_FALSE(ZIUAreStringsEqual("abc", 3, "abcd", 4, false));
  EXPECT_FALSE(ZIUAreStringsEqual("ab", 2, "abc", -1, false));
  EXPECT_TRUE(ZIUAreStringsEqual("abX", 2, "ab", -1, false));
  EXPECT_TRUE(ZIUAreStringsEqual("", 0, "", -1, false));
  // The two codes differ by 0x20, as a letter's two cases do, so folding that bit alone would
  // match them.
  EXPECT_FALSE(ZIUAreStringsEqual("[", -1, "{", -1, true));  // only A-Z fold

  const char zil[] = "zil\0";  // "zil", then the empty end
  EXPECT_TRUE(ZIUHasSuffix("lib/Tools.ZIL", -1, zil, true));
  EXPECT_FALSE(ZIUHasSuffix("lib/Tools.ZIL", -1, zil, false));
  EXPECT_TRUE(ZIUHasSuffix("a.b.txt", -1, "zil\0txt\0", false));
  EXPECT_FALSE(ZIUHasSuffix("a.tar", -1, "zil\0txt\0", false));
  // The suffix must follow a dot; the bare name is not enough.
  EXPECT_FALSE(ZIUHasSuffix("zil", -1, zil, false));
  EXPECT_FALSE(ZIUHasSuffix("a.zilx", -1, zil, false));
  EXPECT_TRUE(ZIUHasSuffix("a.zilx", 5, zil, false));
  EXPECT_FALSE(ZIUHasSuffix("a.zil", -1, "", false));
}

TEST(ZIUStrings, AppendsStopAtTheCapacity) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  int64_t pos = 0;
  ZIUAppendString(buf, &pos, "hello", 4);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(std::string(buf, 4), "hel#");
  pos = 0;
  ZIUAppendText(buf, &pos, "hello", 2, 8);
  EXPECT_EQ(std::string(buf, size_t(pos)), "he");
  ZIUAppendText(buf, &pos, "xyz", -1, 8);
  EXPECT_EQ(std::string(buf, size_t(pos)), "hexyz");
  ZIUAppendChar(buf, &pos, '-', 5, 8);  // fills to the capacity
  EXPECT_EQ(std::string(buf, size_t(pos)), "hexyz---");
  ZIUAppendChar(buf, &pos, '-', -1, 8);
  EXPECT_EQ(pos, 8);

  ZIAUnit units[4] = {9, 9, 9, 9};
  pos = 1;
  // The capacity 3 is an end index, not a count of free units: from position 1 only units 1 and 2
  // are filled.
  ZIUAppendWChar(units, &pos, 0x263A, 5, 3);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(units[0], 9);
  EXPECT_EQ(units[2], 0x263A);
  EXPECT_EQ(units[3], 9);
}

struct UtfCase {
  std::vector<ZIAUnit> units;
  bool dropNul;
  // Room for four bytes is required before encoding, so "A" with capacity 3 yields 0 although it
  // needs one byte.
  int64_t capacity;
  // Counts input units, not bytes: 0xD83D 0xDE00 joins to U+1F600 and counts 2, a lone surrogate
  // counts 1 and writes nothing.
  int consumed;
  std::string bytes;
};

TEST(ZIUAppendUtf, EncodesOneCharacter) {
  const UtfCase cases[] = {
      {{0xD83D, 0xDE00}, false, 16, 2, "\xF0\x9F\x98\x80"},
      {{0xDC00}, false, 16, 1, ""},          // lone low surrogate
      {{0xD800, 0x41}, false, 16, 1, ""},    // high surrogate without its pair
      {{0xD800}, false, 16, 1, ""},
      {{0xDBFF, 0xDFFF}, false, 16, 2, "\xF4\x8F\xBF\xBF"},
      {{0x41}, false, 16, 1, "A"},
      {{0x7F}, false, 16, 1, "\x7F"},
      {{0xE9}, false, 16, 1, "\xC3\xA9"},
      {{0x7FF}, false, 16, 1, "\xDF\xBF"},
      {{0x20AC}, false, 16, 1, "\xE2\x82\xAC"},
      {{0xFFFF}, false, 16, 1, "\xEF\xBF\xBF"},
      {{0}, false, 16, 1, ""},
      {{0}, true, 2, 1, ""},   // dropped NUL is consumed even when full
      {{0x41}, false, 3, 0, ""},  // fewer than 4 bytes left
      {{}, false, 16, 0, ""},
  };
  for (const UtfCase& c : cases) {
    char buf[16];
    int64_t pos = 0;
    int n = ZIUAppendUtf(buf, &pos, c.units.data(), int64_t(c.units.size()), c.capacity, c.dropNul);
    EXPECT_EQ(n, c.consumed) << (c.units.empty() ? -1 : c.units[0]);
    // Only the first pos bytes of buf are defined, so the length must bound the comparison.
    EXPECT_EQ(std::string(buf, size_t(pos)), c.bytes) << (c.units.empty() ? -1 : c.units[0]);
  }
}

}  // namespace
