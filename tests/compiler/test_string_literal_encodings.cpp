// String literals decoded through the engine's multibyte decoders.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "compiler/zia_literals.h"
#include "engine/zia_string.h"

namespace {

// Scans quoted literals with each multibyte decoder in turn and compares the resulting units. The
// text includes both quotes, so a correct scan must also leave the position just past the closing
// one.
struct Case {
  const char* what;
  ZIAMultibyteDecodeFn decoder;
  std::string text;
  std::vector<ZIAUnit> units;
};

TEST(ZIAScanString, EngineDecoders) {
  // The emoji becomes a surrogate pair, while a two-byte Shift JIS character is one unit, lead
  // byte high: 0x95 and the backslash 0x5C give 0x955C.
  const Case cases[] = {
      {"utf8", decodeMBUtf8, "'\xC3\xA9\xF0\x9F\x98\x80'", {0x00E9, 0xD83D, 0xDE00}},
      {"utf8 overlong skipped", decodeMBUtf8, "'\xC0\x80x'", {'x'}},
      {"shift jis", decodeMBShiftJIS, "'A\x88\x9F'", {'A', 0x889F}},
      {"shift jis trail byte is a backslash", decodeMBShiftJIS, "'\x95\\'", {0x955C}},
      {"gb", decodeMBCNGB, "'\xC4\xE3'", {0xC4E3}},
  };
  for (const Case& c : cases) {
    ZIAUnit buf[8];
    int64_t pos = 0;
    ZIAStringLiteral lit;
    ASSERT_EQ(ZIAScanString(c.text.data(), int64_t(c.text.size()), &pos, c.decoder, buf, 8, &lit), 0) << c.what;
    EXPECT_EQ(std::vector<ZIAUnit>(buf, buf + lit.nUnits), c.units) << c.what;
    EXPECT_EQ(pos, int64_t(c.text.size())) << c.what;
  }
}

}  // namespace
