// The byte converter, the "charset=" declaration scan and the Unicode category and case table.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "engine/zia_charset.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Drives the byte converter, the declaration scan built on it and the Unicode table, with expected
// bytes written out by hand or taken from round trips and the installed Unicode database. This
// helper runs the converter twice, first with a null output to measure and then into a separate
// buffer, and requires equal lengths within the size rule. The extra byte keeps the buffer
// non-empty, so its pointer cannot be null and turn the second call into another measurement. Most
// converter tests go through it, and its result is the reference for conversion in place.
Bytes Convert(const Bytes& in, int32_t from, int32_t to, unsigned char replacement = 0) {
  int64_t measured = -1, written = -1;
  CharsetConvert(in.data(), int64_t(in.size()), from, nullptr, &measured, to, replacement);
  Bytes out(size_t(CharsetConvertMaxSize(int64_t(in.size()), from, to, false)) + 1, 0xAA);
  CharsetConvert(in.data(), int64_t(in.size()), from, out.data(), &written, to, replacement);
  EXPECT_EQ(measured, written) << "measuring and converting agree";
  EXPECT_LE(written, int64_t(out.size()) - 1) << "within CharsetConvertMaxSize";
  out.resize(size_t(written));
  return out;
}

// In place, in a buffer of exactly the size the rule gives.
Bytes ConvertInPlace(const Bytes& in, int32_t from, int32_t to) {
  Bytes buf(size_t(CharsetConvertMaxSize(int64_t(in.size()), from, to, true)));
  // Needs the in-place size to be at least the input's length, even where the converted text is
  // shorter.
  std::memcpy(buf.data(), in.data(), in.size());
  int64_t n = -1;
  // Source and destination are the same pointer, so the converter must not overwrite input it has
  // yet to read.
  CharsetConvert(buf.data(), int64_t(in.size()), from, buf.data(), &n, to, 0);
  buf.resize(size_t(n));
  return buf;
}

// The cases fix what the kind numbers mean and how bad input is treated. Replacement 0 drops a
// character the destination lacks, while malformed UTF-8 gives a zero character for each bad byte
// and ignores the replacement: {0xE2, 0x82} with '?' becomes two zeros. The pair 0xD83D 0xDE00 is
// 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, hence F0 9F 98 80.
TEST(CharsetConvert, Cases) {
  struct Case {
    const char* what;
    Bytes in;
    int32_t from, to;
    unsigned char replacement;
    Bytes out;
  } cases[] = {
      {"euro sign from Windows-1252", {0x80}, 8, 3, 0, {0xE2, 0x82, 0xAC}},
      {"euro sign to Windows-1252", {0xE2, 0x82, 0xAC}, 3, 8, 0, {0x80}},
      {"e acute to ASCII, replaced", {0xC3, 0xA9}, 3, 2, '?', {'?'}},
      {"e acute to ASCII, dropped", {0xC3, 0xA9}, 3, 2, 0, {}},
      {"A to UTF-16BE with byte-order mark", {'A'}, 8, 4, 0, {0xFE, 0xFF, 0x00, 0x41}},
      {"A to UTF-16LE", {'A'}, 8, 6, 0, {0x41, 0x00}},
      {"kind 7 is kind 6", {'A'}, 8, 7, 0, {0x41, 0x00}},
      {"ASCII source clears bit 7", {0xC1, 0x42}, 2, 3, 0, {0x41, 0x42}},
      {"Mac OS Roman 0xDB is the euro sign", {0xDB}, 9, 3, 0, {0xE2, 0x82, 0xAC}},
      {"Mac OS Roman 0xF0 is U+F8FF", {0xF0}, 9, 3, 0, {0xEF, 0xA3, 0xBF}},
      {"Windows-1252 gap byte is U+F702", {0x81}, 8, 3, 0, {0xEF, 0x9C, 0x82}},
      {"pair to UTF-8", {0xD8, 0x3D, 0xDE, 0x00}, 5, 3, 0, {0xF0, 0x9F, 0x98, 0x80}},
      {"lone high surrogate is U+FFFD", {0xD8, 0x00, 0x00, 0x41}, 5, 3, 0, {0xEF, 0xBF, 0xBD, 0x41}},
      {"lone low surrogate keeps its three-byte form", {0xDC, 0x00}, 5, 3, 0, {0xED, 0xB0, 0x80}},
      {"high surrogate at the end is U+FFFD", {0x00, 0xD8}, 6, 3, 0, {0xEF, 0xBF, 0xBD}},
      {"U+1FFFF to UTF-16 is U+FFFD", {0xF0, 0x9F, 0xBF, 0xBF}, 3, 5, 0, {0xFF, 0xFD}},
      {"four-byte UTF-8 to UTF-16 pair", {0xF0, 0x9F, 0x98, 0x80}, 3, 6, 0, {0x3D, 0xD8, 0x00, 0xDE}},
      {"bad UTF-8 byte decodes to 0", {0xFF, 0x41}, 3, 8, 0, {0x00, 0x41}},
      {"overlong slash is refused", {0xC0, 0xAF}, 3, 8, 0, {0x00, 0x00}},
      {"encoded surrogate is refused", {0xED, 0xA0, 0x80}, 3, 5, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"truncated sequence", {0xE2, 0x82}, 3, 8, '?', {0x00, 0x00}},
      {"U+2260 is not in Windows-1252", {0xAD}, 9, 8, '?', {'?'}},
      {"U+2260 is in Mac OS Roman", {0xE2, 0x89, 0xA0}, 3, 9, 0, {0xAD}},
      {"unknown destination kind", {'A'}, 8, 1, 0, {}},
      {"unknown source kind", {'A'}, 10, 3, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in, c.from, c.to, c.replacement), c.out) << c.what;
}

TEST(CharsetConvert, SixteenBitLengthOneIsOneUnit) {
  const uint16_t unit = 0x00E9;  // as the text field hands it, in memory order (little-endian here)
  unsigned char out[8] = {};
  int64_t n = 0;
  // The length passed is 1, yet the whole two-byte unit must be read. 0xE9 splits into 0xE9 >> 6 =
  // 3 and 0xE9 & 0x3F = 0x29, which gives 0xC3 and 0xA9.
  CharsetConvert(reinterpret_cast<const unsigned char*>(&unit), 1, 7, out, &n, 3, 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(out[0], 0xC3);
  EXPECT_EQ(out[1], 0xA9);
}

// Every byte of the one-to-one single-byte encodings goes to UTF-8 and UTF-16 and comes back unchanged.
TEST(CharsetConvert, ByteRangesRoundTrip) {
  for (int32_t kind : {8, 9}) {
    Bytes all;
    for (int b = 0; b < 256; ++b)
      if (kind != 8 || (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)) all.push_back(b);
    // Kind 4 writes a byte-order mark and its output is read back as kind 5. Equality with the
    // input therefore also requires that the mark leaves no byte behind.
    for (int32_t via : {3, 4, 5, 6}) EXPECT_EQ(Convert(Convert(all, kind, via), via == 4 ? 5 : via, kind), all)
        << "kind " << kind << " via " << via;
  }
  Bytes ascii;
  for (int b = 0; b < 128; ++b) ascii.push_back(b);
  EXPECT_EQ(Convert(Convert(ascii, 2, 3), 3, 2), ascii);
  // The Windows-1252 gap bytes all decode to U+F702, which goes back to the first of them.
  EXPECT_EQ(Convert(Convert({0x9D}, 8, 3), 3, 8), Bytes{0x81});
}

// Every 16-bit unit outside the surrogates, and every pair, goes through UTF-8 and back.
TEST(CharsetConvert, SixteenBitRangeRoundTrips) {
  Bytes units;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    // Surrogates on their own cannot round-trip: a lone high one becomes U+FFFD, and the
    // three-byte form of a surrogate is refused when UTF-8 is read.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    units.push_back(uint8_t(u >> 8));
    units.push_back(uint8_t(u));
  }
  // Steps through 17 high surrogates, 0xD800 to 0xDBF0, with three low ones each. The last low one
  // is 0xDFFD rather than 0xDFFF because 0xD83F 0xDFFF is U+1FFFF, which comes back from UTF-8 as
  // U+FFFD.
  for (uint32_t hi = 0xD800; hi <= 0xDBFF; hi += 0x3F)
    for (uint32_t lo : {0xDC00u, 0xDC01u, 0xDFFDu})
      for (uint32_t u : {hi, lo}) {
        units.push_back(uint8_t(u >> 8));
        units.push_back(uint8_t(u));
      }
  const Bytes utf8 = Convert(units, 5, 3);
  EXPECT_EQ(Convert(utf8, 3, 5), units);
  // Both directions can grow: a unit from 0x800 up goes from two bytes to three in UTF-8, and an
  // ASCII byte becomes two in UTF-16. Output could thus overtake unread input in the shared
  // buffer.
  EXPECT_EQ(ConvertInPlace(units, 5, 3), utf8);
  EXPECT_EQ(ConvertInPlace(utf8, 3, 5), units);
  Bytes little(units.size());
  // Swaps the two bytes of each unit to get the little-endian text without using the converter.
  for (size_t i = 0; i < units.size(); i += 2) little[i] = units[i + 1], little[i + 1] = units[i];
  EXPECT_EQ(Convert(utf8, 3, 6), little);
  EXPECT_EQ(Convert(little, 6, 5), units);
}

TEST(CharsetConvert, InPlaceMatchesSeparateBuffers) {
  Bytes high;
  // 37 is odd, so the products modulo 128 do not repeat within 100 steps: 0x80, 0xA5, 0xCA and so
  // on, all distinct and all outside ASCII.
  for (int i = 0; i < 100; ++i) high.push_back(uint8_t(0x80 + (i * 37) % 128));
  EXPECT_EQ(CharsetConvertMaxSize(100, 8, 3, true), 400);
  for (int32_t from : {8, 9})
    for (int32_t to : {3, 4, 5, 6}) EXPECT_EQ(ConvertInPlace(high, from, to), Convert(high, from, to)) << from << to;
  const Bytes text = Convert(high, 9, 3);
  // Kind 2 is the extreme case of shrinking: none of these characters is ASCII, so the result is
  // empty.
  for (int32_t to : {2, 4, 6, 8, 9}) EXPECT_EQ(ConvertInPlace(text, 3, to), Convert(text, 3, to)) << to;
}

// Sizes are upper bounds in bytes. Ten single bytes need 20 in UTF-16 and 22 with the mark, and 40
// in UTF-8 at four per byte. Eleven bytes of UTF-16 count as six units, the odd byte rounding up.
// Growing in place can need more than separate buffers do: 30 against 20 for UTF-8 to UTF-16.
TEST(CharsetConvertMaxSize, Rules) {
  struct Case {
    int64_t n;
    int32_t from, to;
    bool inPlace;
    int64_t size;
  } cases[] = {
      {10, 5, 6, false, 10}, {10, 6, 4, false, 12}, {10, 3, 5, true, 30}, {10, 3, 5, false, 20},
      {10, 3, 4, false, 22}, {10, 8, 6, false, 20}, {10, 8, 4, true, 22}, {10, 5, 3, true, 36},
      {10, 5, 3, false, 24}, {10, 3, 3, false, 10}, {10, 9, 3, false, 40}, {11, 5, 2, false, 6},
      {11, 5, 8, false, 6},  {10, 3, 2, false, 10}, {10, 8, 9, false, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CharsetConvertMaxSize(c.n, c.from, c.to, c.inPlace), c.size) << c.n << " " << c.from << "->" << c.to;
}

// A declaration counts on the first two lines, after an optional UTF-8 mark, when the comment sign
// is the line's first character; the keyword is case-sensitive. Kind 0 means no declaration,
// whereas a name that is found but not known gives ZIA_CHARSET_UNKNOWN, even when it is empty
// because a blank follows the equals sign.
TEST(CharsetDeclaration, Scan) {
  struct Case {
    const char* text;
    int32_t kind;
    const char* name;
  } cases[] = {
      {"x = 1;\n% charset=macintosh\n", 9, "macintosh"},
      {"x = 1;\r\n% charset=macintosh\r\n", 9, "macintosh"},
      {"x = 1;\r% charset=MacOSRoman\r", 9, "MacOSRoman"},
      {"a\nb\n% charset=macintosh\n", 0, nullptr},
      {" % charset=macintosh\n", 0, nullptr},
      {"% CHARSET=macintosh\n", 0, nullptr},
      {"// charset=UTF-8\n", 3, "UTF-8"},
      {"%\t  charset=iso-latin-1 rest\n", 8, "iso-latin-1"},
      {"\xEF\xBB\xBF% charset=ISO-8859-1\n", 8, "ISO-8859-1"},
      {"% charset=latin9\n", ZIA_CHARSET_UNKNOWN, "latin9"},
      {"% charset= utf8\n", ZIA_CHARSET_UNKNOWN, ""},
      {"% charset=utf8x\n", ZIA_CHARSET_UNKNOWN, "utf8x"},
      {"% charset=", 0, nullptr},  // fewer than nine bytes from the keyword on
      {"% charset=a", ZIA_CHARSET_UNKNOWN, "a"},
      {"/ charset=utf8\n", 0, nullptr},
      {"/", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(std::strlen(c.text));
    const char* name = nullptr;
    int64_t nameLength = -1;
    const bool found = ZIAFindCharsetName(c.text, n, &name, &nameLength);
    EXPECT_EQ(found, c.name != nullptr) << c.text;
    // Keeps a wrong answer from the scan from building a string out of a null pointer; the
    // mismatch has already been reported above.
    if (found && c.name) {
      EXPECT_EQ(std::string(name, size_t(nameLength)), c.name) << c.text;
    }
    EXPECT_EQ(FindCharset(c.text, n), c.kind) << c.text;
    // Kinds 8 and 9 need converting; UTF-8 (3) and no declaration (0) do not.
    EXPECT_EQ(ZIAConversionRequired(c.text, n), c.kind > 3) << c.text;
  }
}

TEST(CharsetDeclaration, ConvertWholeText) {
  {
    std::string text = "x = '\x8E';\n% charset=macintosh\n";
    const int64_t n = int64_t(text.size());
    EXPECT_EQ(ZIAConversionMaxSize(text.data(), n), 4 * n);
    // The text is converted in place, so the string must first be grown to the maximum size.
    // Growing may move it, which is why data() is fetched again for the call.
    text.resize(size_t(4 * n));
    // Goes in as the bytes in use and comes out as the converted length, here one more since 0x8E
    // becomes 0xC3 0xA9.
    int64_t length = n;
    EXPECT_EQ(ZIAConvertCharset(nullptr, text.data(), 4 * n, &length, nullptr), 0);
    EXPECT_EQ(text.substr(0, size_t(length)), "x = '\xC3\xA9';\n% charset=macintosh\n");
  }
  {
    std::string text = "% charset=iso-8859-1\n'\x80'";
    const std::string before = text;
    int64_t length = int64_t(text.size());
    // The capacity is just the text's own length, but 0x80 in this encoding becomes three bytes.
    // The refusal must leave both text and length as they were.
    EXPECT_EQ(ZIAConvertCharset(nullptr, text.data(), length, &length, nullptr), 3) << "buffer too small";
    EXPECT_EQ(length, int64_t(before.size()));
    EXPECT_EQ(text, before);
  }
  {
    std::string text = "% charset=latin9\n\xA4";
    const std::string before = text;
    int64_t length = int64_t(text.size());
    EXPECT_EQ(ZIAConversionMaxSize(text.data(), length), 4 * length);
    // Room enough for any conversion, so that the error can come from the unknown name alone and
    // not from the size.
    text.resize(size_t(4 * length));
    EXPECT_EQ(ZIAConvertCharset(nullptr, text.data(), 4 * length, &length, nullptr), ZIA_CHARSET_UNKNOWN);
    EXPECT_EQ(length, int64_t(before.size()));
    // Compares the prefix only, as resizing padded the string with zeros.
    EXPECT_EQ(text.substr(0, before.size()), before);
  }
  // Neither text needs converting, so a buffer with no spare room is enough and the stray 0xFF
  // stays: text declared as UTF-8 is not validated here.
  for (const char* untouched : {"% charset=utf8\n\xFF", "no declaration \xFF"}) {
    std::string text = untouched;
    int64_t length = int64_t(text.size());
    EXPECT_EQ(ZIAConvertCharset(nullptr, text.data(), length, &length, nullptr), 0);
    EXPECT_EQ(text, untouched);
    EXPECT_EQ(length, int64_t(text.size()));
  }
}

TEST(UnicodeTable, Cases) {
  struct Case {
    uint16_t unit;
    const char* category;
    uint16_t lower, upper;
  } cases[] = {
      {'A', "Lu", 'a', 'A'},           {'z', "Ll", 'z', 'Z'},           {'1', "Nd", '1', '1'},
      {0x0378, "Lu", 0x0379, 0x0378},  // unassigned: the alternating run before it goes on
      {0xFFFF, "So", 0xFFFF, 0xFFFF},  {0xFFFE, "So", 0xFFFE, 0xFFFE}, {0xD800, "Cs", 0xD800, 0xD800},
      {0xDFFF, "Cs", 0xDFFF, 0xDFFF},  {0xE000, "Co", 0xE000, 0xE000}, {0x00DF, "Ll", 0x00DF, 0x00DF},
      {0x01C5, "Lt", 0x01C5, 0x01C5},  {0x1EA0, "Lu", 0x1EA1, 0x1EA0}, {0x1EA1, "Ll", 0x1EA1, 0x1EA0},
      {0x0130, "Lu", 'i', 0x0130},     {0x0131, "Ll", 0x0131, 'I'},     {0x00FF, "Ll", 0x00FF, 0x0178},
      {0x0000, "Cc", 0x0000, 0x0000},  {0x4E00, "Lo", 0x4E00, 0x4E00},  {0x2C65, "Ll", 0x2C65, 0x023A},
      {0x00C0, "Lu", 0x00E0, 0x00C0},  {0x03A3, "Lu", 0x03C3, 0x03A3},  {0x03C2, "Ll", 0x03C2, 0x03A3},
      {0x2028, "Zl", 0x2028, 0x2028},  {0xFF21, "Lu", 0xFF41, 0xFF21},  {0x24D0, "So", 0x24D0, 0x24D0},
      {0x13A0, "Lo", 0x13A0, 0x13A0},  {0x10D0, "Lo", 0x10D0, 0x10D0},  {0x180E, "Zs", 0x180E, 0x180E},
      {0xFD3E, "Ps", 0xFD3E, 0xFD3E},  // categories as 6.1 gave them, changed later
  };
  // Case changes follow the category: an Lu unit can change to lower and an Ll unit to upper,
  // while others, such as the titlecase 0x01C5, map to themselves. The mappings need not be
  // inverses: 0x03C2 goes up to 0x03A3, which comes down to 0x03C3.
  for (const Case& c : cases) {
    EXPECT_STREQ(ZIAUnicodeCategoryName(ZIAUnicodeCategory(c.unit)), c.category) << std::hex << c.unit;
    EXPECT_EQ(ZIAUnicodeChangeCase(c.unit, false), c.lower) << std::hex << c.unit;
    EXPECT_EQ(ZIAUnicodeChangeCase(c.unit, true), c.upper) << std::hex << c.unit;
  }
}

// The category 6.1 gave where a later version changed it: the Mongolian vowel separator (Cf from 6.3), the
// Cherokee letters (Lu from 8.0), the Georgian Mkhedruli letters (Ll from 11.0), the ornate parentheses
// (swapped in 14.0).
std::string CategoryIn61(unsigned u, const std::string& now) {
  if (u == 0x180E) return "Zs";
  if (u == 0xFD3E) return "Ps";
  if (u == 0xFD3F) return "Pe";
  // The Georgian range leaves out 0x10FB and 0x10FC, a punctuation mark and a modifier letter,
  // which keep the category passed in.
  if ((u >= 0x13A0 && u <= 0x13F4) || (u >= 0x10D0 && u <= 0x10FA) || (u >= 0x10FD && u <= 0x10FF)) return "Lo";
  return now;
}

// Every unit the database assigned by version 6.1 has its category, and an Lu (Ll) unit its simple lowercase
// (uppercase) mapping, dropped when it names a later code point. Read independently of the table's generator.
TEST(UnicodeTable, MatchesDatabase) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt"), ages("/usr/share/unicode/DerivedAge.txt");
  if (!data || !ages) GTEST_SKIP() << "the unicode-data package is not installed";
  std::vector<bool> known(0x10000, false);
  for (std::string line; std::getline(ages, line);) {
    unsigned lo = 0, hi = 0, major = 0, minor = 0;
    // A range line fills four fields. A single code point stops the first pattern at the dots, so
    // the second is tried and the comma expression sets hi to lo. Comment lines match neither.
    if (std::sscanf(line.c_str(), "%x..%x ; %u.%u", &lo, &hi, &major, &minor) == 4 ||
        (std::sscanf(line.c_str(), "%x ; %u.%u", &lo, &major, &minor) == 3 && (hi = lo, true))) {
      // Version 6.1 becomes 601 and 6.3 becomes 603, so anything newer stays unknown.
      if (major * 100 + minor > 601) continue;
      for (unsigned u = lo; u <= hi && u < 0x10000; ++u) known[u] = true;
    }
  }
  // The order matters: the number ZIAUnicodeCategory returns is used as the index into this list.
  const char* const names[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                               "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                               "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  int64_t checked = 0, rangeFirst = -1;
  for (std::string line; std::getline(data, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, ';');) f.push_back(field);
    // getline yields no field after a final semicolon, so a record with an empty last field comes
    // out one short. Padding to 15 keeps the reads of f[12] and f[13] in bounds.
    f.resize(15);
    const unsigned cp = unsigned(std::stoul(f[0], nullptr, 16));
    // Stopping here relies on the database being sorted by code point.
    if (cp > 0xFFFF) break;
    if (f[1].find(", First>") != std::string::npos) {
      // Large blocks are given as a First and a Last line; the start is kept and the whole block
      // is checked when the Last line arrives.
      rangeFirst = cp;
      continue;
    }
    const unsigned first = f[1].find(", Last>") != std::string::npos ? unsigned(rangeFirst) : cp;
    for (unsigned u = first; u <= cp; ++u) {
      // Unassigned units are skipped because the table may give them a neighbour's category, as
      // with 0x0378. This also drops the part of a block that was added after 6.1.
      if (!known[u]) continue;
      const std::string category = CategoryIn61(u, f[2]);
      // The uppercase mapping is field 12 and the lowercase one field 13. The conditional yields a
      // temporary string, which the reference keeps alive for the rest of the loop body.
      const std::string& mapping = category == "Lu" ? f[13] : category == "Ll" ? f[12] : std::string();
      unsigned target = u;
      if (!mapping.empty()) {
        const unsigned t = unsigned(std::stoul(mapping, nullptr, 16));
        // A mapping beyond 16 bits or to a unit newer than 6.1 is dropped, and the unit is then
        // expected to map to itself.
        if (t < 0x10000 && known[t]) target = t;
      }
      // Assertions end the test at the first mismatch instead of reporting thousands.
      ASSERT_EQ(names[ZIAUnicodeCategory(uint16_t(u))], category) << std::hex << u;
      ASSERT_EQ(ZIAUnicodeChangeCase(uint16_t(u), false), category == "Lu" ? target : u) << std::hex << u;
      ASSERT_EQ(ZIAUnicodeChangeCase(uint16_t(u), true), category == "Ll" ? target : u) << std::hex << u;
      ++checked;
    }
  }
  // Guards against an empty pass: if the files were misread and few units reached the checks, the
  // loop alone would report success.
  EXPECT_GT(checked, 50000);
}

}  // namespace
