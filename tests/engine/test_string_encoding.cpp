// UTF-8 and UTF-16 decoding, the UTF-8 and double-byte callbacks and the encoding setting.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include "engine/zia_string.h"
#include "support/engine_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Units = std::vector<ZIAUnit>;

// Decodes all of `in` one character at a time; the input is a heap vector of its exact size, so the sanitizer
// build catches any read past it.
Units DecodeUtf8All(const Bytes& in) {
  Units out;
  int64_t pos = 0;
  const int64_t n = int64_t(in.size());
  while (pos < n) {
    ZIAUnit u[2] = {0xAAAA, 0xAAAA};
    const int64_t before = pos;
    const int64_t k = ZIAUtilDecodeUtf8(in.data(), n, &pos, u);
    EXPECT_GT(pos, before);
    EXPECT_LE(pos, n);
    EXPECT_LE(k, 2);
    out.insert(out.end(), u, u + k);
  }
  return out;
}

struct Utf8Case {
  const char* what;
  Bytes in;
  Units units;
};

TEST(ZIAUtilDecodeUtf8, ValidAndInvalidSequences) {
  const Utf8Case cases[] = {
      {"ascii", {0x41, 0x7F}, {0x41, 0x7F}},
      {"nul byte", {0x00}, {0x0000}},
      {"two bytes", {0xC3, 0xA9}, {0x00E9}},
      {"two bytes, lowest", {0xC2, 0x80}, {0x0080}},
      {"two bytes, highest", {0xDF, 0xBF}, {0x07FF}},
      {"three bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
      {"three bytes, lowest", {0xE0, 0xA0, 0x80}, {0x0800}},
      {"byte-order mark", {0xEF, 0xBB, 0xBF}, {0xFEFF}},
      {"four bytes: surrogate pair", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
      {"four bytes, lowest", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
      {"four bytes, highest", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
      {"encoded surrogate is its unit", {0xED, 0xA0, 0x80}, {0xD800}},
      {"stray continuation skipped", {0x41, 0x80, 0x42}, {0x41, 0x42}},
      {"truncated two-byte at the end", {0x41, 0xC3}, {0x41}},
      {"truncated three-byte at the end", {0xE2, 0x82}, {}},
      {"truncated four-byte at the end", {0xF0, 0x9F, 0x98}, {}},
      {"sequence cut by ascii", {0xE2, 0x82, 0x41}, {0x41}},
      {"lead byte then lead byte", {0xC3, 0xC3, 0xA9}, {0x00E9}},
      {"overlong nul", {0xC0, 0x80}, {}},
      {"overlong two-byte", {0xC1, 0xBF}, {}},
      {"overlong slash in three bytes", {0xE0, 0x80, 0xAF, 0x41}, {0x41}},
      {"overlong four-byte", {0xF0, 0x8F, 0xBF, 0xBF}, {}},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {}},
      {"lead F5", {0xF5, 0x80, 0x80, 0x80}, {}},
      {"five-byte lead", {0xF8, 0x88, 0x80, 0x80, 0x80}, {}},
      {"FE and FF", {0xFE, 0xFF, 0x42}, {0x42}},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(DecodeUtf8All(c.in), c.units) << c.what;
}

TEST(ZIAUtilDecodeUtf8, PositionCountOnlyAndEnd) {
  const Bytes in = {0xF0, 0x9F, 0x98, 0x80, 0x80};
  // Null position: decodes at 0 and gives the count; null output counts only.
  EXPECT_EQ(ZIAUtilDecodeUtf8(in.data(), 5, nullptr, nullptr), 2);
  int64_t pos = 0;
  EXPECT_EQ(ZIAUtilDecodeUtf8(in.data(), 5, &pos, nullptr), 2);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(ZIAUtilDecodeUtf8(in.data(), 5, &pos, nullptr), 0);  // the stray continuation: one byte
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ZIAUtilDecodeUtf8(in.data(), 5, &pos, nullptr), 0);  // at the end: nothing consumed
  EXPECT_EQ(pos, 5);
  // A length shorter than the bytes is respected: the sequence counts as truncated.
  pos = 0;
  EXPECT_EQ(ZIAUtilDecodeUtf8(in.data(), 3, &pos, nullptr), 0);
  EXPECT_EQ(pos, 1);
}

struct Utf16Case {
  Units in;
  int32_t codePoint;
};

TEST(ZIAUtilDecodeUtf16, PairsAndLoneSurrogates) {
  const Utf16Case cases[] = {
      {{0x0041}, 0x41},
      {{0xFFFF}, 0xFFFF},
      {{0xD83D, 0xDE00}, 0x1F600},
      {{0xD800, 0xDC00}, 0x10000},
      {{0xDBFF, 0xDFFF}, 0x10FFFF},
      {{0xD83D, 0x0041}, 0xFFFD},  // high surrogate without its low half
      {{0xD83D}, 0xFFFD},          // ... at the end of the text: never read past it
      {{0xDC00, 0xD800}, 0xDC00},  // a lone low surrogate is its own code point
      {{}, -1},
  };
  for (const Utf16Case& c : cases)
    EXPECT_EQ(ZIAUtilDecodeUtf16(c.in.data(), int64_t(c.in.size())), c.codePoint) << std::hex << c.codePoint;
}

// --- Encoders ---------------------------------------------------------------------------------------------

struct EncodeCase {
  Units in;
  bool dropNul;
  int64_t consumed;
  Bytes out;
};

void CheckEncoder(ZIAMultibyteEncodeFn encode, const EncodeCase& c, const char* name) {
  unsigned char buf[16];
  std::memset(buf, 0xCC, sizeof buf);
  int64_t pos = 3;  // writes start at the position
  EXPECT_EQ(encode(c.in.data(), int64_t(c.in.size()), buf, &pos, 16, c.dropNul), c.consumed) << name;
  EXPECT_EQ(Bytes(buf + 3, buf + pos), c.out) << name << " " << std::hex << (c.in.empty() ? 0 : c.in[0]);
  EXPECT_EQ(buf[pos], 0xCC) << name;
}

TEST(ZIAEncoders, Utf8OneCharacterPerCall) {
  const EncodeCase cases[] = {
      {{0x0041, 0x0042}, false, 1, {0x41}},
      {{0x00E9}, false, 1, {0xC3, 0xA9}},
      {{0x07FF}, false, 1, {0xDF, 0xBF}},
      {{0x0800}, false, 1, {0xE0, 0xA0, 0x80}},
      {{0x20AC}, false, 1, {0xE2, 0x82, 0xAC}},
      {{0xFFFF}, false, 1, {0xEF, 0xBF, 0xBF}},
      {{0xD83D, 0xDE00}, false, 2, {0xF0, 0x9F, 0x98, 0x80}},
      {{0xDBFF, 0xDFFF}, false, 2, {0xF4, 0x8F, 0xBF, 0xBF}},
      {{0xD83D, 0x0041}, false, 1, {}},  // a high surrogate without its low half is dropped
      {{0xD83D}, false, 1, {}},
      {{0xDE00, 0x0041}, false, 1, {}},  // a lone low surrogate too
      {{0x0000}, false, 1, {}},          // UTF-8 output never holds a NUL
      {{0x0000}, true, 1, {}},
      {{}, false, 0, {}},
  };
  for (const EncodeCase& c : cases) CheckEncoder(encodeMBUtf8, c, "utf8");
}

TEST(ZIAEncoders, DoubleByteOneUnitPerCall) {
  const EncodeCase cases[] = {
      {{0x0041}, false, 1, {0x41}},
      {{0x889F, 0x0041}, false, 1, {0x88, 0x9F}},
      {{0x0088}, false, 1, {0x88}},  // a byte the decoder kept alone goes back alone
      {{0x0100}, false, 1, {0x01, 0x00}},
      {{0x0000}, false, 1, {0x00}},
      {{0x0000}, true, 1, {}},
      {{}, false, 0, {}},
  };
  for (const EncodeCase& c : cases) CheckEncoder(encodeMBShiftJIS, c, "double-byte");
}

TEST(ZIAEncoders, NoRoomWritesNothingAndConsumesNothing) {
  unsigned char buf[8];
  std::memset(buf, 0xCC, sizeof buf);
  const ZIAUnit a = 0x41, kanji = 0x889F, nul = 0;
  int64_t pos = 5;
  EXPECT_EQ(encodeMBUtf8(&a, 1, buf, &pos, 8, false), 0);  // UTF-8 asks for 4 bytes whatever the character
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(encodeMBUtf8(&nul, 1, buf, &pos, 8, true), 1);  // a dropped NUL needs no room
  pos = 7;
  EXPECT_EQ(encodeMBShiftJIS(&kanji, 1, buf, &pos, 8, false), 0);
  EXPECT_EQ(encodeMBShiftJIS(&a, 1, buf, &pos, 8, false), 1);
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(encodeMBShiftJIS(&a, 1, buf, &pos, 8, false), 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(buf[i], 0xCC);
}

// Every code point except surrogates survives encode then decode.
TEST(ZIAEncoders, Utf8RoundTripsEveryCodePoint) {
  for (uint32_t v = 1; v <= 0x10FFFF; v += (v < 0x20000 ? 1 : 97)) {
    if (v >= 0xD800 && v <= 0xDFFF) continue;
    Units in = v < 0x10000 ? Units{ZIAUnit(v)}
                           : Units{ZIAUnit(0xD800 + ((v - 0x10000) >> 10)), ZIAUnit(0xDC00 + (v & 0x3FF))};
    unsigned char buf[4];
    int64_t pos = 0;
    ASSERT_EQ(encodeMBUtf8(in.data(), int64_t(in.size()), buf, &pos, 4, false), int64_t(in.size())) << v;
    ASSERT_EQ(DecodeUtf8All(Bytes(buf, buf + pos)), in) << v;
    ASSERT_EQ(ZIAUtilDecodeUtf16(in.data(), int64_t(in.size())), int32_t(v));
  }
}

// --- Double-byte decoders ---------------------------------------------------------------------------------

struct DoubleByteCase {
  Bytes in;
  Units units;
};

TEST(ZIADoubleByteDecoders, PairsFromTheLeadByteWithoutTable) {
  const DoubleByteCase cases[] = {
      {{0x41, 0x88, 0x9F}, {0x0041, 0x889F}},
      {{0x88, 0x41}, {0x8841}},        // the second byte is taken whatever it is
      {{0x80, 0x00, 0x7F}, {0x8000, 0x007F}},
      {{0x41, 0x88}, {0x0041, 0x0088}},  // lead byte cut off at the end: one unit of its own value
      {{0xFF}, {0x00FF}},
      {{}, {}},
  };
  for (ZIAMultibyteDecodeFn decode : {decodeMBShiftJIS, decodeMBCNGB}) {
    for (const DoubleByteCase& c : cases) {
      Units out;
      int64_t pos = 0;
      const int64_t n = int64_t(c.in.size());
      while (pos < n) {
        ZIAUnit u[2];
        const int64_t before = pos;
        const int64_t k = decode(c.in.data(), u, &pos, n);
        ASSERT_GT(pos, before);
        ASSERT_LE(pos, n);
        out.insert(out.end(), u, u + k);
      }
      EXPECT_EQ(out, c.units);
      // And back: the encoder gives the same bytes.
      Bytes back(c.in.size() + 1);
      int64_t outPos = 0;
      for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(encodeMBShiftJIS(&out[i], 1, back.data(), &outPos, int64_t(back.size()), false), 1);
      EXPECT_EQ(Bytes(back.begin(), back.begin() + outPos), c.in);
    }
  }
}

// --- Setting ----------------------------------------------------------------------------------------------

TEST(ZIAMultibyteEncoding, LettersSetTheThreeCallbacksTogether) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  EXPECT_EQ(ctx->mbDetectBOM, nullptr);  // a new engine has none
  EXPECT_EQ(ctx->mbDecode, nullptr);
  EXPECT_EQ(ctx->mbEncode, nullptr);
  struct {
    char letter;
    ZIABOMDetectFn bom;
    ZIAMultibyteDecodeFn decode;
    ZIAMultibyteEncodeFn encode;
  } cases[] = {
      {'u', decodeBOMUtf8, decodeMBUtf8, encodeMBUtf8},
      {'s', nullptr, decodeMBShiftJIS, encodeMBShiftJIS},
      {'G', nullptr, decodeMBCNGB, encodeMBShiftJIS},
      {'U', nullptr, nullptr, nullptr},
      {0, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ZIA_SetMultibyteEncoding(ctx, 'u');
    ZIA_SetMultibyteEncoding(ctx, c.letter);
    EXPECT_EQ(ctx->mbDetectBOM, c.bom) << c.letter;
    EXPECT_EQ(ctx->mbDecode, c.decode) << c.letter;
    EXPECT_EQ(ctx->mbEncode, c.encode) << c.letter;
  }
}

TEST(ZIAMultibyteEncoding, OnlyAFullResetClearsIt) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ZIA_SetMultibyteEncoding(ctx, 's');
  ZIA_ClearAll(ctx, false);
  EXPECT_EQ(ctx->mbDecode, decodeMBShiftJIS);
  ZIA_ClearAll(ctx, true);
  EXPECT_EQ(ctx->mbDetectBOM, nullptr);
  EXPECT_EQ(ctx->mbDecode, nullptr);
  EXPECT_EQ(ctx->mbEncode, nullptr);
}

TEST(ZIAMultibyteEncoding, ByteOrderMarkOnlyWithUtf8) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const std::string marked = "\xEF\xBB\xBF"
                             "A";
  struct {
    char letter;
    std::string text;
    int64_t bom;
  } cases[] = {
      {'u', marked, 3},
      {'u', marked.substr(0, 3), 3},  // more than 2 bytes: the mark alone counts
      {'u', marked.substr(0, 2), 0},
      {'u', "\xEF\xBB\xBE", 0},
      {'u', "A\xEF\xBB\xBF", 0},  // only at the start
      {'s', marked, 0},
      {'G', marked, 0},
      {'-', marked, 0},
  };
  for (const auto& c : cases) {
    ZIA_SetMultibyteEncoding(ctx, c.letter);
    EXPECT_EQ(ZIA_DecodeBOMChar(ctx, c.text.data(), int64_t(c.text.size())), c.bom) << c.letter << c.text.size();
  }
}

}  // namespace
