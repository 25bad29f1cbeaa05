// Base64 and Base32 codecs: the RFC 4648 vectors both ways, line breaks, flags, lenient decoding, group-wise
// decoding and buffers that are too small.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "textio/zia_base64.h"

namespace {

// The pointer is borrowed from the string. A temporary, as in Bytes("Man"), lives until the end of
// the full expression, which covers the call it is passed to.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Enc64(const std::string& in, int32_t flags = 0) {
  // Twice the input covers the 4/3 growth and the line breaks; the 16 extra bytes cover padding of
  // short inputs and the room the encoder demands for each group.
  std::string out(in.size() * 2 + 16, '\0');
  int32_t n = -1;
  EXPECT_TRUE(Base64Encode(Bytes(in), int32_t(in.size()), flags, out.data(), int32_t(out.size()), &n));
  out.resize(size_t(n));
  return out;
}
std::string Enc32(const std::string& in, int32_t flags = 0) {
  // Base32 writes 8 characters for 5 bytes, so doubling is still enough: 40 bytes give 65
  // characters with the line break, in a buffer of 96.
  std::string out(in.size() * 2 + 16, '\0');
  int32_t n = -1;
  EXPECT_TRUE(Base32Encode(Bytes(in), int32_t(in.size()), flags, out.data(), int32_t(out.size()), &n));
  out.resize(size_t(n));
  return out;
}
std::string Dec64(const std::string& in, bool urlSafe = false) {
  std::string out(in.size() + 8, '\0');
  int32_t n = -1;
  EXPECT_TRUE(Base64Decode(in.data(), int32_t(in.size()), urlSafe, reinterpret_cast<uint8_t*>(out.data()),
                           int32_t(out.size()), &n));
  out.resize(size_t(n));
  return out;
}
std::string Dec32(const std::string& in) {
  std::string out(in.size() + 8, '\0');
  int32_t n = -1;
  EXPECT_TRUE(Base32Decode(in.data(), int32_t(in.size()), reinterpret_cast<uint8_t*>(out.data()),
                           int32_t(out.size()), &n));
  out.resize(size_t(n));
  return out;
}

struct Vector {
  const char* plain;
  const char* base64;
  const char* base32;
};
// Lengths 0 to 6 reach every remainder of the 3-byte Base64 group and of the 5-byte Base32 group,
// so each possible amount of padding occurs.
constexpr Vector kRfcVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "MY======"},
    {"fo", "Zm8=", "MZXQ===="},
    {"foo", "Zm9v", "MZXW6==="},
    {"foob", "Zm9vYg==", "MZXW6YQ="},
    {"fooba", "Zm9vYmE=", "MZXW6YTB"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
};

TEST(Base64, RfcVectorsBothWays) {
  for (const Vector& v : kRfcVectors) {
    SCOPED_TRACE(v.plain);
    EXPECT_EQ(Enc64(v.plain), v.base64);
    EXPECT_EQ(Dec64(v.base64), v.plain);
    EXPECT_EQ(Enc32(v.plain), v.base32);
    EXPECT_EQ(Dec32(v.base32), v.plain);
  }
}

TEST(Base64, UrlSafeAlphabetAndNoPad) {
  const std::string fbff("\xfb\xff", 2);
  // The bits of FB FF split into 62, 63 and 60 (the last filled up with two zero bits). The first
  // two are the symbols that differ between the alphabets.
  EXPECT_EQ(Enc64(fbff), "+/8=");
  EXPECT_EQ(Enc64(fbff, kBase64UrlSafe), "-_8=");
  EXPECT_EQ(Dec64("-_8=", true), fbff);
  EXPECT_EQ(Enc64("M", kBase64NoPad), "TQ");
  EXPECT_EQ(Enc32("f", kBase64NoPad), "MY");
  // Standard mode does not take "-" as a symbol.
  EXPECT_EQ(Dec64("TW-Fu"), "Man");
}

TEST(Base64, LineBreaks) {
  // 45 bytes are 15 groups, exactly one line of 60 characters. The break is written before the
  // next group, not after a full line, so none appears until byte 46.
  EXPECT_EQ(Enc64(std::string(45, 'x')).find('\n'), std::string::npos);
  EXPECT_EQ(Enc64(std::string(45, 'x')).size(), 60u);
  EXPECT_EQ(Enc64(std::string(46, '\0')), std::string(60, 'A') + "\nAA==");
  EXPECT_EQ(Enc64(std::string(46, '\0'), kBase64NoBreaks), std::string(60, 'A') + "AA==");
  // Base32: lines of 56 characters (35 bytes), then a LF before the next group.
  const std::string b32 = Enc32(std::string(40, '\0'));
  EXPECT_EQ(b32, std::string(56, 'A') + "\n" + std::string(8, 'A'));
  // A long text survives the round trip through its line breaks.
  std::string all;
  // 37 is odd, so the low byte runs through all 256 values before it repeats.
  for (int i = 0; i < 1000; ++i) all.push_back(char(i * 37 + 11));
  EXPECT_EQ(Dec64(Enc64(all)), all);
  EXPECT_EQ(Dec32(Enc32(all)), all);
}

TEST(Base64, LenientDecoding) {
  struct Case {
    const char* text;
    std::string plain;
  };
  // The first padding character ends decoding, even at the start of the text. A lone "T" carries 6
  // bits, too few for a byte, and so yields nothing.
  const Case cases64[] = {
      {"TW\nFu", "Man"},     {"TQ==garbage", "M"}, {"TQ", "M"}, {"TWE", "Ma"},
      {" T W F u \r\n", "Man"}, {"T", ""},          {"==TWFu", ""}, {"\x80TWFu\xff", "Man"},
  };
  for (const Case& c : cases64) EXPECT_EQ(Dec64(c.text), c.plain) << c.text;
  // Lower-case letters are not symbols here and are skipped. "2" stands for 26 (11010), so sixteen
  // of them make 80 bits, the ten bytes D6 B5 AD 6B 5A twice.
  const Case cases32[] = {
      {"MZXW6YTB", "fooba"}, {"mzxw6ytb", ""}, {"MZXW6===", "foo"}, {"MZ XW\n6YTB", "fooba"},
      {"2222222222222222", std::string("\xd6\xb5\xad\x6b\x5a\xd6\xb5\xad\x6b\x5a", 10)},
  };
  for (const Case& c : cases32) EXPECT_EQ(Dec32(c.text), c.plain) << c.text;
}

TEST(Base64, GroupByGroupAdvancesPastEachGroup) {
  const char text[] = "TWFu\nTWE=TQ==";
  const char* end = text + std::strlen(text);
  int32_t pos = 0, n = -1;
  uint8_t out[3];
  // Unlike a whole-text decode, the group decoder goes on after padding: pos carries over, so
  // "TWE=" and then "TQ==" are each read as a group of their own.
  const int32_t expected[] = {3, 2, 1};
  for (int32_t want : expected) {
    Base64DecodeThreeBytes(text, end, &pos, false, out, &n);
    EXPECT_EQ(n, want);
  }
  // The last group, "TQ==", has overwritten the start of the buffer.
  EXPECT_EQ(out[0], 'M');
  EXPECT_EQ(pos, int32_t(std::strlen(text)));
  Base64DecodeThreeBytes(text, end, &pos, false, out, &n);
  EXPECT_EQ(n, 0);
}

TEST(Base64, TooSmallBuffersFailWithoutWritingPastThem) {
  char out[16];
  std::memset(out, '#', sizeof out);
  int32_t n = 0;
  // Every encoder group needs room for five characters (a LF and four symbols).
  EXPECT_FALSE(Base64Encode(Bytes("Man"), 3, 0, out, 4, &n));
  EXPECT_TRUE(Base64Encode(Bytes("Man"), 3, 0, out, 5, &n));
  EXPECT_EQ(n, 4);
  // Earlier calls were given at most 5 characters of room, so out[7] still holds the fill
  // character unless this call writes past its limit of 7.
  EXPECT_FALSE(Base32Encode(Bytes("f"), 1, 0, out, 7, &n));
  EXPECT_EQ(out[7], '#');
  EXPECT_TRUE(Base32Encode(Bytes("f"), 1, 0, out, 8, &n));
  uint8_t bytes[8];
  std::memset(bytes, 0xee, sizeof bytes);
  // The text decodes to 6 bytes and the room is 5, so the byte just after the limit shows whether
  // the decoder overran it.
  EXPECT_FALSE(Base64Decode("TWFuTWFu", 8, false, bytes, 5, &n));
  EXPECT_EQ(bytes[5], 0xee);
  EXPECT_FALSE(Base32Decode("MZXW6YTB", 8, bytes, 4, &n));
  // Trailing characters that are not symbols need no room.
  EXPECT_TRUE(Base64Decode("TWFu\n", 5, false, bytes, 3, &n));
  EXPECT_EQ(n, 3);
}

}  // namespace
