/*
 * Checks how numbers, quoted strings and inline Base64 data in source text become values that
 * compiled code can hold. Each scanner gets the text, its length and a position, which it moves
 * past the literal or, for the errors checked here, onto the offending character. A scanned number
 * goes on to ZIANumberPushFor, which chooses a push form and its 16-bit operand units. Strings and
 * inline data are written to a buffer of the caller with a stated capacity. The tests are tables
 * of rows, and each row starts with its own position, literal and buffer, so rows do not depend on
 * each other.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "compiler/zia_literals.h"

namespace {

using Form = ZIAPushForm;
using Cls = ZIANumClass;

// One row: the text, the fields expected in the scanned literal, where the scan stops, and the
// push form chosen from it. An endPos short of the text length means the rest belongs to the next
// token, as in "08", which gives 0 and stops at 1.
struct FloatCase {
  const char* text;
  double value;
  // In these rows a decimal point that belongs to the number or a negative exponent makes it
  // fractional, so "1e-3" is and "1e3" is not. The dot of "2./x" belongs to the operator, so that
  // 2 is not fractional.
  bool imaginary, fractional;
  Cls cls;
  int64_t endPos;
  Form form;
  int smallOperand;  // the SmallInt/SmallImag operand
};

// The form depends on more than the value. 2 is pushed as SmallInt but "2.0" as Double, while
// "0.0" and "1.0" still get the short Zero and One forms. SmallInt ends at 32767, the largest
// signed 16-bit operand, so 32768 needs a full Double.
TEST(ZIAScanNumber, FloatingLiterals) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {"017", 15, false, false, Cls::Double, 3, Form::SmallInt, 15},
      {"00", 0, false, false, Cls::Double, 2, Form::Zero, 0},
      {"08", 0, false, false, Cls::Double, 1, Form::Zero, 0},
      {"09+1", 0, false, false, Cls::Double, 1, Form::Zero, 0},
      {"0x7fff", 32767, false, false, Cls::Double, 6, Form::SmallInt, 32767},
      {"0x8000", 32768, false, false, Cls::Double, 6, Form::Double, 0},
      {"0XFF", 0, false, false, Cls::Double, 1, Form::Zero, 0},  // only a lower-case x: "0" then a name
      {"0x", 0, false, false, Cls::Double, 1, Form::Zero, 0},
      {"0b101", 5, false, false, Cls::Double, 5, Form::SmallInt, 5},
      {"0xFFFFFFFFFFFFFFFF", 18446744073709551615.0, false, false, Cls::Double, 18, Form::Double, 0},
      {"0x10000000000000001", 18446744073709551616.0, false, false, Cls::Double, 19, Form::Double, 0},
      {"1e3", 1000, false, false, Cls::Double, 3, Form::SmallInt, 1000},
      {"1E2", 100, false, false, Cls::Double, 3, Form::SmallInt, 100},
      {"1e-3", 0.001, false, true, Cls::Double, 4, Form::Double, 0},
      {"1.5e-3", 0.0015, false, true, Cls::Double, 6, Form::Double, 0},
      {"1e+2", 100, false, false, Cls::Double, 4, Form::SmallInt, 100},
      {"1e", 1, false, false, Cls::Double, 2, Form::One, 0},  // no exponent digits: exponent 0
      {"2.0", 2, false, true, Cls::Double, 3, Form::Double, 0},
      {"0.0", 0, false, true, Cls::Double, 3, Form::Zero, 0},
      {"1.0", 1, false, true, Cls::Double, 3, Form::One, 0},
      {"0.3", 0.3, false, true, Cls::Double, 3, Form::Double, 0},
      {"0.1", 0.1, false, true, Cls::Double, 3, Form::Double, 0},
      {".5", 0.5, false, true, Cls::Double, 2, Form::Double, 0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0, false, false, Cls::Double, 30,
       Form::Double, 0},
      {"1e400", inf, false, false, Cls::Double, 5, Form::Double, 0},
      {"1e-400", 0, false, true, Cls::Double, 6, Form::Zero, 0},
      {"32767", 32767, false, false, Cls::Double, 5, Form::SmallInt, 32767},
      {"32768", 32768, false, false, Cls::Double, 5, Form::Double, 0},
      // Dots of element-wise operators and of the transpose.
      {"2./x", 2, false, false, Cls::Double, 1, Form::SmallInt, 2},
      {"2.^x", 2, false, false, Cls::Double, 1, Form::SmallInt, 2},
      {"2.*x", 2, false, false, Cls::Double, 1, Form::SmallInt, 2},
      {"2.\\x", 2, false, false, Cls::Double, 1, Form::SmallInt, 2},
      {"2.'", 2, false, true, Cls::Double, 2, Form::Double, 0},
      {"2.", 2, false, true, Cls::Double, 2, Form::Double, 0},
      // Imaginary and single.
      {"1i", 1, true, false, Cls::Double, 2, Form::ImagUnit, 0},
      {"1j", 1, true, false, Cls::Double, 2, Form::ImagUnit, 0},
      {"3j", 3, true, false, Cls::Double, 2, Form::SmallImag, 3},
      {"2.5i", 2.5, true, true, Cls::Double, 4, Form::ImagDouble, 0},
      {"5single", 5, false, false, Cls::Single, 7, Form::Single, 0},
      {"2isingle", 2, true, false, Cls::Single, 8, Form::ImagSingle, 0},
      {"0x10i", 16, true, false, Cls::Double, 5, Form::SmallImag, 16},
  };
  for (const FloatCase& c : cases) {
    int64_t pos = 0;
    ZIANumberLiteral lit;
    ASSERT_EQ(ZIAScanNumber(c.text, int64_t(std::strlen(c.text)), &pos, &lit), 0) << c.text;
    // The comparison is exact, so the scanner must round as the C++ compiler does for the same
    // constant. 0x10000000000000001 is 2^64 + 1, which a double cannot hold, and it must come out
    // as 2^64.
    EXPECT_EQ(lit.value, c.value) << c.text;
    EXPECT_EQ(lit.imaginary, c.imaginary) << c.text;
    EXPECT_EQ(lit.fractional, c.fractional) << c.text;
    EXPECT_EQ(lit.numClass, c.cls) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
    // The push is derived from the scanned literal alone, so a wrong field above usually shows up
    // here a second time as a wrong form.
    ZIANumberPush push = ZIANumberPushFor(lit);
    EXPECT_EQ(push.form, c.form) << c.text;
    if (c.form == Form::SmallInt || c.form == Form::SmallImag) {
      EXPECT_EQ(push.nOperandUnits, 1) << c.text;
      // Operand units are unsigned, so the cast reads the unit as the signed 16-bit number that
      // smallOperand holds.
      EXPECT_EQ(int16_t(push.operand[0]), c.smallOperand) << c.text;
    }
    // Single forms are expected to take four units just like Double ones. The four units are only
    // counted here; the number itself is checked through push.value.
    if (c.form == Form::Double || c.form == Form::ImagDouble || c.form == Form::Single ||
        c.form == Form::ImagSingle) {
      EXPECT_EQ(push.nOperandUnits, 4) << c.text;
      EXPECT_EQ(push.value, c.value) << c.text;
    }
  }
}

TEST(ZIAScanNumber, ScansFromThePosition) {
  const char* text = "x+42)";
  // The scan starts at the '4' and must stop at index 4, on the ')', without looking back at "x+".
  int64_t pos = 2;
  ZIANumberLiteral lit;
  ASSERT_EQ(ZIAScanNumber(text, 5, &pos, &lit), 0);
  EXPECT_EQ(lit.value, 42);
  EXPECT_EQ(pos, 4);
  // The end bounds the scan: "12" of "123" is 12.
  pos = 0;
  ASSERT_EQ(ZIAScanNumber("123", 2, &pos, &lit), 0);
  EXPECT_EQ(lit.value, 12);
}

// One row for an integer with a type suffix. The value is kept as 64 raw bits, so that ~0ull and
// values above the range of a signed type can be written the same way.
struct IntCase {
  const char* text;
  Cls cls;
  uint64_t value;
  Form form;
  // Units are listed lowest first: 70000 is 1 * 65536 + 4464 and so becomes {4464, 1}.
  std::vector<ZIAUnit> operand;
};

// A wide form is expected only where one unit cannot carry the value. 32767int32 fits in one unit,
// 70000int32 takes two and 100000int64 takes four, with the upper units filled with zeros.
TEST(ZIAScanNumber, TypedIntegers) {
  const IntCase cases[] = {
      {"300int8", Cls::Int8, 300, Form::Int8, {300}},  // not range-checked; the instruction takes the low byte
      {"0xffint8", Cls::Int8, 255, Form::Int8, {255}},
      {"0b11uint8", Cls::Uint8, 3, Form::Uint8, {3}},
      {"017int16", Cls::Int16, 15, Form::Int16, {15}},
      {"65535uint16", Cls::Uint16, 65535, Form::Uint16, {65535}},
      {"32767int32", Cls::Int32, 32767, Form::Int32, {32767}},
      {"70000int32", Cls::Int32, 70000, Form::Int32Wide, {4464, 1}},
      {"0xffffffffuint32", Cls::Uint32, 0xffffffffu, Form::Uint32Wide, {0xffff, 0xffff}},
      {"100000int64", Cls::Int64, 100000, Form::Int64Wide, {0x86a0, 1, 0, 0}},
      {"9uint64", Cls::Uint64, 9, Form::Uint64, {9}},
      // All ones: one unit that the instruction sign-extends to 64 bits.
      {"0xffffffffffffffffuint64", Cls::Uint64, ~0ull, Form::Uint64, {0xffff}},
      {"0x123456789abcdef0int64", Cls::Int64, 0x123456789abcdef0ull, Form::Int64Wide,
       {0xdef0, 0x9abc, 0x5678, 0x1234}},
      {"18446744073709551617int64", Cls::Int64, 1, Form::Int64, {1}},  // wraps modulo 2^64
      {"0int8", Cls::Int8, 0, Form::Int8, {0}},
  };
  for (const IntCase& c : cases) {
    int64_t pos = 0;
    ZIANumberLiteral lit;
    const int64_t len = int64_t(std::strlen(c.text));
    ASSERT_EQ(ZIAScanNumber(c.text, len, &pos, &lit), 0) << c.text;
    // The suffix is part of the literal, so the scan must use up the whole text.
    EXPECT_EQ(pos, len) << c.text;
    EXPECT_EQ(lit.numClass, c.cls) << c.text;
    EXPECT_EQ(lit.intValue, c.value) << c.text;
    ZIANumberPush push = ZIANumberPushFor(lit);
    EXPECT_EQ(push.form, c.form) << c.text;
    // Stops the test on a wrong count, because the loop below indexes push.operand by the expected
    // size and would otherwise compare units that the push does not count.
    ASSERT_EQ(push.nOperandUnits, int(c.operand.size())) << c.text;
    for (size_t i = 0; i < c.operand.size(); ++i) EXPECT_EQ(push.operand[i], c.operand[i]) << c.text << " " << i;
  }
}

// Two kinds of failure are told apart. A suffix that begins as int or uint but has no valid size
// gives the size error at the first character after the word: index 4 in "5int12", 5 in "5uintx".
// Other stray characters after the number give the token error at that character, so "0xint8"
// fails at 2, where a hex digit should be.
TEST(ZIAScanNumber, TypedIntegerErrors) {
  struct Case {
    const char* text;
    int rc;
    int64_t errorPos;  // the character the message names
  } cases[] = {
      {"5int12", ZIA_ERR_UNSUPPORTED_INT_SIZE, 4},
      {"5int", ZIA_ERR_UNSUPPORTED_INT_SIZE, 4},
      {"5uintx", ZIA_ERR_UNSUPPORTED_INT_SIZE, 5},
      {"5int08", ZIA_ERR_UNSUPPORTED_INT_SIZE, 4},
      {"5xint8", ZIA_ERR_UNRECOGNIZED_TOKEN, 1},
      {"5_int8", ZIA_ERR_UNRECOGNIZED_TOKEN, 1},
      {"08int8", ZIA_ERR_UNRECOGNIZED_TOKEN, 1},
      {"0xint8", ZIA_ERR_UNRECOGNIZED_TOKEN, 2},
      {"5int8x", ZIA_ERR_UNRECOGNIZED_TOKEN, 5},
  };
  for (const Case& c : cases) {
    int64_t pos = 0;
    ZIANumberLiteral lit;
    EXPECT_EQ(ZIAScanNumber(c.text, int64_t(std::strlen(c.text)), &pos, &lit), c.rc) << c.text;
    // The position is checked after a failure too, since it is what tells the caller where to
    // point the message.
    EXPECT_EQ(pos, c.errorPos) << c.text;
  }
}

// --- Strings ---------------------------------------------------------------------------------------------

// A UTF-8 decoder for the tests: two- and four-byte sequences only.
int64_t TestUtf8Decoder(const unsigned char* bytes, ZIAUnit* out, int64_t* pos, int64_t nBytes) {
  int64_t p = *pos;
  unsigned char b = bytes[p];
  // The length check keeps the three reads after the lead byte inside the text. A sequence cut off
  // by the end falls through to the stray-byte case instead.
  if (b >= 0xF0 && b < 0xF8 && p + 3 < nBytes) {
    // The lead byte gives 3 bits and each following byte 6. F0 9F 98 80 becomes 0x1F000 | 0x600 =
    // 0x1F600.
    uint32_t cp = ((b & 7u) << 18) | ((bytes[p + 1] & 63u) << 12) | ((bytes[p + 2] & 63u) << 6) | (bytes[p + 3] & 63u);
    *pos = p + 4;
    // Code points above 0xFFFF need a surrogate pair. For 0x1F600 the difference is 0xF600, whose
    // upper bits 0x3D give 0xD83D.
    out[0] = ZIAUnit(0xD800 + ((cp - 0x10000) >> 10));
    // The low ten bits are the same with or without subtracting 0x10000, so cp is used directly:
    // 0x1F600 gives 0x200 and thus 0xDE00.
    out[1] = ZIAUnit(0xDC00 + (cp & 0x3FF));
    return 2;
  }
  if (b >= 0xC0 && b < 0xE0 && p + 1 < nBytes) {
    *pos = p + 2;
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    out[0] = ZIAUnit(((b & 31u) << 6) | (bytes[p + 1] & 63u));
    return 1;
  }
  *pos = p + 1;  // a stray byte gives nothing
  // The result is the number of units written. Even with none written the position has moved by
  // one byte, so a caller that loops over the text still gets on.
  return 0;
}

// The text is a std::string and the result a vector, so both carry their length and a zero unit,
// as from '\0', can be compared like any other.
struct StringCase {
  std::string text;
  std::vector<ZIAUnit> units;
  int64_t endPos;  // -1: the end of the text
};

// Covers doubled quotes, escapes and the end of the literal with no decoder. Hex escapes take a
// limited number of digits, so '\x414' is 0x41 followed by the character '4', and octal ones take
// at most three, so '\1234' is 0123 and then '4'.
TEST(ZIAScanString, Decoding) {
  const StringCase cases[] = {
      {"'it''s'", {'i', 't', '\'', 's'}, -1},
      {"'a'+1", {'a'}, 3},
      {"''", {}, -1},
      {"'''x'", {'\'', 'x'}, -1},
      {"'\\x41'", {'A'}, -1},
      {"'\\x'", {0}, -1},
      {"'\\x4g'", {4, 'g'}, -1},
      {"'\\x414'", {'A', '4'}, -1},
      {"'\\u20ac'", {0x20ac}, -1},
      {"'\\u20AC5'", {0x20ac, '5'}, -1},
      {"'\\U0001F600'", {0xd83d, 0xde00}, -1},
      {"'\\U0010FFFD'", {0xdbff, 0xdffd}, -1},
      {"'\\U41'", {'A'}, -1},
      {"'\\U0000FFFF'", {0xffff}, -1},
      {"'\\U0001FFFE'", {}, -1},   // noncharacters of the supplementary planes add nothing
      {"'\\U0010FFFF'", {}, -1},
      {"'\\UD800x'", {'x'}, -1},   // so do surrogate code points
      {"'\\101\\0\\1234'", {'A', 0, 0123, '4'}, -1},
      {"'\\a\\b\\f\\n\\r\\t\\v'", {7, 8, 12, 10, 13, 9, 11}, -1},
      {"'\\\"\\'\\\\'", {'"', '\'', '\\'}, -1},
      {"'\n'", {10}, -1},          // text blocks arrive with raw line feeds
      {"'\xC3\xA9'", {0xC3, 0xA9}, -1},  // without a decoder each byte is a unit
      // Double-quoted strings: the same literal; a doubled double quote stands for one.
      {"\"say \"\"hi\"\"\"", {'s', 'a', 'y', ' ', '"', 'h', 'i', '"'}, -1},
      {"\"it's\"", {'i', 't', '\'', 's'}, -1},
      {"\"\\u20ac\\\"\"", {0x20ac, '"'}, -1},
  };
  for (const StringCase& c : cases) {
    ZIAUnit buf[16];
    int64_t pos = 0;
    ZIAStringLiteral lit;
    const int64_t len = int64_t(c.text.size());
    ASSERT_EQ(ZIAScanString(c.text.data(), len, &pos, nullptr, buf, 16, &lit), 0) << c.text;
    EXPECT_EQ(pos, c.endPos < 0 ? len : c.endPos) << c.text;
    EXPECT_EQ(std::vector<ZIAUnit>(buf, buf + lit.nUnits), c.units) << c.text;
    // The expected maximum is worked out from the expected units, so an empty literal must report
    // 0.
    ZIAUnit maxUnit = 0;
    for (ZIAUnit u : c.units) maxUnit = std::max(maxUnit, u);
    EXPECT_EQ(lit.maxUnit, maxUnit) << c.text;
  }
}

// The same bytes C3 A9 that give two units without a decoder give the single unit 0xE9 here. The
// stray FF before the closing quote adds nothing, so the last unit is the blank in front of it.
TEST(ZIAScanString, MultibyteDecoder) {
  const std::string text = "'\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xFF'";
  ZIAUnit buf[16];
  int64_t pos = 0;
  ZIAStringLiteral lit;
  ASSERT_EQ(ZIAScanString(text.data(), int64_t(text.size()), &pos, TestUtf8Decoder, buf, 16, &lit), 0);
  EXPECT_EQ(std::vector<ZIAUnit>(buf, buf + lit.nUnits),
            (std::vector<ZIAUnit>{0xe9, 't', 0xe9, ' ', 0xd83d, 0xde00, ' '}));
  EXPECT_EQ(pos, int64_t(text.size()));
  EXPECT_GT(lit.maxUnit, 255);
}

// An escaped quote does not close a string, which leaves 'a\' unterminated. For a bad escape the
// position is that of the backslash, not of the character after it.
TEST(ZIAScanString, Errors) {
  struct Case {
    std::string text;
    int rc;
    // The capacity counts units, not characters: '\U0001F600' is one character but needs two
    // units, so a capacity of 1 overflows.
    int64_t cap;
    int64_t errorPos;  // -1: not checked
  } cases[] = {
      {"'abc", ZIA_ERR_UNTERMINATED_STRING, 16, -1},
      {"'ab\\", ZIA_ERR_UNTERMINATED_STRING, 16, -1},
      {"'a\\'", ZIA_ERR_UNTERMINATED_STRING, 16, -1},
      {"\"a'", ZIA_ERR_UNTERMINATED_STRING, 16, -1},
      {"'\\q'", ZIA_ERR_UNKNOWN_ESCAPE, 16, 1},
      {"'ab\\8'", ZIA_ERR_UNKNOWN_ESCAPE, 16, 3},
      {"'\\U00110000'", ZIA_ERR_UNKNOWN_ESCAPE, 16, 1},
      {"'\\UFFFFFFFF'", ZIA_ERR_UNKNOWN_ESCAPE, 16, 1},
      {"'abcd'", ZIA_ERR_CODE_OVERFLOW, 3, -1},
      {"'\\U0001F600'", ZIA_ERR_CODE_OVERFLOW, 1, -1},
  };
  for (const Case& c : cases) {
    ZIAUnit buf[16];
    int64_t pos = 0;
    ZIAStringLiteral lit;
    EXPECT_EQ(ZIAScanString(c.text.data(), int64_t(c.text.size()), &pos, nullptr, buf, c.cap, &lit), c.rc) << c.text;
    if (c.errorPos >= 0) {
      EXPECT_EQ(pos, c.errorPos) << c.text;
    }
  }
}

// Packing happens in place and returns the number of units then in use, which is half the count
// rounded up. 'a' and 'b' become 0x61 + (0x62 << 8) = 0x6261, and an odd last byte gets a zero
// high byte.
TEST(ZIAPackUnitsToBytes, TwoPerUnitLowByteFirst) {
  ZIAUnit units[] = {'a', 'b', 'c'};
  ASSERT_EQ(ZIAPackUnitsToBytes(units, 3), 2);
  EXPECT_EQ(units[0], 0x6261);
  EXPECT_EQ(units[1], 0x0063);
  ZIAUnit four[] = {1, 2, 3, 4};
  ASSERT_EQ(ZIAPackUnitsToBytes(four, 4), 2);
  EXPECT_EQ(four[0], 0x0201);
  EXPECT_EQ(four[1], 0x0403);
  EXPECT_EQ(ZIAPackUnitsToBytes(four, 0), 0);
}

// --- Inline data -----------------------------------------------------------------------------------------

TEST(ZIAScanInlineData, Base64) {
  struct Case {
    std::string text;
    // Held as a std::string with its length, because decoded data may contain zero bytes.
    std::string bytes;
    int64_t endPos;  // -1: the end of the text
  } cases[] = {
      {"@/base64TWFu", "Man", -1},
      {"@/base64SGVsbG8sIHdvcmxkIQ==", "Hello, world!", -1},
      {"@/base64 QU JD\r\n RA==", "ABCD", -1},
      {"@/ base64QUJD", "ABC", -1},
      {"@/base64QQ==+1", "A", 12},      // padding ends the data, even before a Base64 character
      {"@/base64QUI=)", "AB", 12},
      {"@/base64QUJD)", "ABC", 12},     // a character that cannot start a group ends the data
      {"@/base64QUJD =", "ABC", 12},
      {"@/base64)", "", 8},
      {"@/base64=QUJD", "", 8},
      {"@/base64+/+/", std::string("\xfb\xff\xbf", 3), -1},
      {"@/base64AAAA", std::string(3, '\0'), -1},
  };
  for (const Case& c : cases) {
    unsigned char buf[32];
    // n starts at -1 so that a count left unset cannot pass for the valid empty result of
    // "@/base64)".
    int64_t pos = 0, n = -1;
    const int64_t len = int64_t(c.text.size());
    ASSERT_EQ(ZIAScanInlineData(c.text.data(), len, &pos, buf, 32, &n), 0) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(n)), c.bytes) << c.text;
    // The prefix "@/base64" is 8 characters and each group 4, so data of one group ends at 12.
    // Blanks after the last group are not used up when the scan stops at another character.
    EXPECT_EQ(pos, c.endPos < 0 ? len : c.endPos) << c.text;
  }
}

// Every group must be complete, padding included. The last row decodes to four bytes, one more
// than its capacity of 3.
TEST(ZIAScanInlineData, Errors) {
  struct Case {
    std::string text;
    int rc;
    int64_t cap;
  } cases[] = {
      {"@/base64QUJ", ZIA_ERR_BAD_BASE64_DATA, 32},    // the text ends inside a group
      {"@/base64QUJDQ", ZIA_ERR_BAD_BASE64_DATA, 32},
      {"@/base64QU)", ZIA_ERR_BAD_BASE64_DATA, 32},    // a group cut short
      {"@/base64QU=)", ZIA_ERR_BAD_BASE64_DATA, 32},   // missing padding
      {"@/base64QU=A", ZIA_ERR_BAD_BASE64_DATA, 32},
      {"@/base64Q===", ZIA_ERR_BAD_BASE64_DATA, 32},
      {"@/text E", ZIA_ERR_BAD_INLINE_DATA_TYPE, 32},
      {"@/hex00", ZIA_ERR_BAD_INLINE_DATA_TYPE, 32},
      {"@/", ZIA_ERR_BAD_INLINE_DATA_TYPE, 32},
      {"@/base64QUJDRA==", ZIA_ERR_CODE_OVERFLOW, 3},
  };
  for (const Case& c : cases) {
    unsigned char buf[32];
    int64_t pos = 0, n = 0;
    EXPECT_EQ(ZIAScanInlineData(c.text.data(), int64_t(c.text.size()), &pos, buf, c.cap, &n), c.rc) << c.text;
  }
}

}  // namespace
