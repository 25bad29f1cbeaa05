// The byte-to-byte converter between the seven encodings and the "charset=" declaration of source texts.
#include "engine/zia_charset.h"
#include <cstring>
#include "engine/zia_errors.h"

// Decodes each source character to a code point and encodes that for the destination, so all pairs
// of encodings share one loop, and the same loop measures when there is no output buffer. For
// source texts, the declared name is found first, then turned into an encoding code, which decides
// whether and from what the buffer is converted to UTF-8 in place. In-place work relies on the
// size bound: the buffer must hold the bound, not just the result. The only data shared between
// calls are constant tables.
const int32_t CharsetTable_Windows_1252[128] = {
    0x20AC, 0xF702, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xF702, 0x017D, 0xF702,  // 88
    0xF702, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xF702, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

const int32_t CharsetTable_MacOSRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

namespace {

constexpr bool Is16Bit(int32_t kind) { return kind >= 4 && kind <= 7; }
constexpr bool IsKnown(int32_t kind) { return kind >= 2 && kind <= 9; }
constexpr bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Every kind except 8 gets the Mac Roman table, so callers must have narrowed the kind to 8 or 9.
const int32_t* TableOf(int32_t kind) { return kind == 8 ? CharsetTable_Windows_1252 : CharsetTable_MacOSRoman; }

// One UTF-8 character at src[p]; *len gets the bytes used. Overlong forms, encoded surrogates, values above
// U+10FFFF and every other bad byte give 0 and one byte.
uint32_t DecodeUtf8(const unsigned char* src, int64_t n, int64_t p, int64_t* len) {
  const unsigned char b = src[p];
  *len = 1;
  if (b < 0x80) return b;
  int64_t need = 0;
  uint32_t v = 0, min = 0;
  if ((b & 0xE0) == 0xC0) need = 1, v = b & 0x1F, min = 0x80;
  else if ((b & 0xF0) == 0xE0) need = 2, v = b & 0x0F, min = 0x800;
  else if ((b & 0xF8) == 0xF0) need = 3, v = b & 0x07, min = 0x10000;
  else return 0;
  // The lead byte and its need followers must all lie before n. For E2 with one byte left after
  // it, n - p and need are both 2, so the sequence is cut off and nothing past the end is read.
  if (n - p <= need) return 0;
  for (int64_t k = 1; k <= need; ++k) {
    if (!IsCont(src[p + k])) return 0;
    v = (v << 6) | (src[p + k] & 0x3F);
  }
  // min is the smallest value that needs this length: C0 80 gives 0, below 0x80, and is refused,
  // while E2 82 AC gives 0x20AC, above 0x800, and passes.
  if (v < min || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  *len = need + 1;
  return v;
}

uint32_t Unit16(const unsigned char* s, bool little) { return little ? s[0] | (s[1] << 8) : (s[0] << 8) | s[1]; }

// pos advances with or without a buffer, so measuring and writing cannot disagree. Capacity is not
// checked here; the caller must size dest beforehand.
struct Writer {
  unsigned char* dest;
  int64_t pos;
  void Byte(uint32_t b) {
    if (dest) dest[pos] = static_cast<unsigned char>(b);
    ++pos;
  }
  void Unit(uint32_t u, bool little) {
    Byte(little ? u & 0xFF : u >> 8);
    Byte(little ? u >> 8 : u & 0xFF);
  }
};

void Encode(Writer& w, uint32_t c, int32_t kind, unsigned char replacement) {
  switch (kind) {
    case 2:
      if (c < 0x80) w.Byte(c);
      else if (replacement) w.Byte(replacement);
      return;
    case 3:
      if (c < 0x80) {
        w.Byte(c);
      } else if (c < 0x800) {
        w.Byte(0xC0 | (c >> 6));
        w.Byte(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        w.Byte(0xE0 | (c >> 12));
        w.Byte(0x80 | ((c >> 6) & 0x3F));
        w.Byte(0x80 | (c & 0x3F));
      } else {
        w.Byte(0xF0 | ((c >> 18) & 7));
        w.Byte(0x80 | ((c >> 12) & 0x3F));
        w.Byte(0x80 | ((c >> 6) & 0x3F));
        w.Byte(0x80 | (c & 0x3F));
      }
      return;
    case 4:
    case 5:
    case 6: {
      const bool little = kind == 6;
      if (c < 0x10000) {
        // A surrogate value on its own is not a character and would break the pairing of the
        // output, so U+FFFD takes its place.
        w.Unit(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c, little);
      } else if ((c & 0xFFFE) == 0xFFFE || c > 0x10FFFF) {
        w.Unit(0xFFFD, little);
      } else {
        // U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D; the low ten bits, 0x200,
        // give DE00. The second line can skip the subtraction because 0x10000 has no low ten bits.
        w.Unit(0xD800 + ((c - 0x10000) >> 10), little);
        w.Unit(0xDC00 + (c & 0x3FF), little);
      }
      return;
    }
    default: {  // 8, 9
      if (c < 0x80) {
        w.Byte(c);
        return;
      }
      const int32_t* table = TableOf(kind);
      // The first match wins. U+F702 stands five times in the Windows-1252 table, so it is written
      // as 0x81 whichever of the five bytes it was read from.
      for (int k = 0; k < 128; ++k) {
        if (uint32_t(table[k]) == c) {
          w.Byte(0x80 + k);
          return;
        }
      }
      if (replacement) w.Byte(replacement);
    }
  }
}

}  // namespace

int64_t CharsetConvertMaxSize(int64_t n, int32_t sourceKind, int32_t destKind, bool inPlace) {
  const int64_t bom = destKind == 4 ? 2 : 0;
  if (Is16Bit(destKind)) {
    if (Is16Bit(sourceKind)) return n + bom;
    if (sourceKind == 3) return (inPlace ? 3 * n : 2 * n) + bom;
    return 2 * n + bom;
  }
  if (destKind == 3) {
    // One unit can become three UTF-8 bytes. The in-place bound is larger because it must also
    // leave room for the source, parked at the buffer's end while output grows from the front.
    if (Is16Bit(sourceKind)) return inPlace ? 6 * (n / 2) + 6 : 4 * (n / 2) + 4;
    // Re-encoding never grows: a valid sequence keeps its length and a bad byte becomes a single
    // zero byte.
    if (sourceKind == 3) return n;
    return 4 * n;
  }
  if (Is16Bit(sourceKind)) return destKind == 2 ? (n + 1) / 2 : n / 2 + 1;
  return n;
}

void CharsetConvert(const unsigned char* source, int64_t nSource, int32_t sourceKind, unsigned char* dest,
                    int64_t* outLength, int32_t destKind, unsigned char replacement) {
  // Neither switch below has a case for 7; left as it is, it would be read as big-endian and
  // written through the Mac Roman table.
  if (sourceKind == 7) sourceKind = 6;
  if (destKind == 7) destKind = 6;
  Writer w{dest, 0};
  if (!IsKnown(sourceKind) || !IsKnown(destKind) || nSource < 0 || !source) {
    if (outLength) *outLength = 0;
    return;
  }
  // A 16-bit source reads whole units; a length of 1 stands for one unit (the text field's call) and an odd
  // final byte of a longer source is not read.
  int64_t n = nSource;
  if (Is16Bit(sourceKind)) n = nSource == 1 ? 2 : nSource & ~int64_t(1);
  if (dest && dest == source) {
    const int64_t e = CharsetConvertMaxSize(nSource, sourceKind, destKind, true);
    // Output may grow faster than input is read, so the source moves to the end of the bound
    // first. Two Windows-1252 bytes 80 80 have a bound of 8 and move to offsets 6 and 7; their six
    // UTF-8 bytes then fill offsets 0 to 5 without touching unread input.
    if (e > n && n > 0) {
      std::memmove(dest + e - n, dest, size_t(n));
      source = dest + e - n;
    }
  }
  // This must follow the move above, or the mark would overwrite the first source bytes. An empty
  // source still yields these two bytes.
  if (destKind == 4) {
    w.Byte(0xFE);
    w.Byte(0xFF);
  }
  int64_t p = 0;
  while (p < n) {
    uint32_t c = 0;
    int64_t len = 1;
    switch (sourceKind) {
      case 2: c = source[p] & 0x7F; break;
      // A malformed byte arrives as 0 and is written as a zero character, not as the replacement.
      case 3: c = DecodeUtf8(source, n, p, &len); break;
      case 8:
      case 9: c = source[p] < 0x80 ? source[p] : uint32_t(TableOf(sourceKind)[source[p] - 0x80]); break;
      default: {  // 4, 5, 6
        const bool little = sourceKind == 6;
        c = Unit16(source + p, little);
        len = 2;
        if (IsHigh(c)) {
          // Without a low surrogate next, len stays 2, so the following unit is decoded on its own
          // instead of being swallowed.
          if (p + 2 < n && IsLow(Unit16(source + p + 2, little))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (Unit16(source + p + 2, little) - 0xDC00);
            len = 4;
          } else {
            c = 0xFFFD;
          }
        }
      }
    }
    Encode(w, c, destKind, replacement);
    p += len;
  }
  if (outLength) *outLength = w.pos;
}

bool ZIAFindCharsetName(const char* text, int64_t length, const char** outName, int64_t* outNameLength) {
  if (!text || length <= 0) return false;
  int64_t p = 0;
  if (length > 2 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    p = 3;
  for (int line = 0; line < 2 && p < length; ++line) {
    int64_t q = -1;
    if (text[p] == '%') q = p + 1;
    else if (p + 1 < length && text[p] == '/' && text[p + 1] == '/') q = p + 2;
    if (q >= 0) {
      while (q < length && (text[q] == ' ' || text[q] == '\t')) ++q;
      // Nine bytes means at least one after the equals sign: a text ending right after "charset="
      // has no declaration, while one with a line break there declares an empty name.
      if (length - q >= 9 && std::memcmp(text + q, "charset=", 8) == 0) {
        const int64_t start = q + 8;
        int64_t end = start;
        while (end < length) {
          const char c = text[end];
          if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '-'))
            break;
          ++end;
        }
        if (outName) *outName = text + start;
        if (outNameLength) *outNameLength = end - start;
        return true;
      }
    }
    while (p < length && text[p] != '\r' && text[p] != '\n') ++p;
    // CR, LF and CR LF each end one line, so a CR LF pair does not use up both permitted lines.
    if (p < length && text[p] == '\r') ++p;
    if (p < length && text[p] == '\n') ++p;
  }
  return false;
}

int32_t FindCharset(const char* text, int64_t length) {
  const char* name = nullptr;
  int64_t n = 0;
  if (!ZIAFindCharsetName(text, length, &name, &n)) return ZIA_CHARSET_NONE;
  // ASCII names map to UTF-8 because ASCII text is already valid UTF-8 and needs no conversion.
  static constexpr struct {
    const char* name;
    int32_t kind;
  } kNames[] = {{"ascii", 3},      {"usascii", 3},     {"utf-8", 3},     {"utf8", 3},
                {"iso-8859-1", 8}, {"iso-latin-1", 8}, {"macintosh", 9}, {"macosroman", 9}};
  for (const auto& entry : kNames) {
    if (int64_t(std::strlen(entry.name)) != n) continue;
    // Setting bit 0x20 lowers letters and leaves digits and "-" alone, but turns "_" into 0x7F,
    // which no entry contains; "utf_8" is therefore unknown.
    int64_t k = 0;
    while (k < n && (name[k] | 0x20) == entry.name[k]) ++k;  // names hold only letters, digits, "_" and "-"
    if (k == n) return entry.kind;
  }
  return ZIA_CHARSET_UNKNOWN;
}

// Depends on the order of the codes: 0 and 3 need nothing, while 8, 9 and the unknown code lie
// above. An unknown name thus counts as requiring conversion, and ZIAConvertCharset then reports
// it.
bool ZIAConversionRequired(const char* text, int64_t length) { return FindCharset(text, length) > 3; }

int64_t ZIAConversionMaxSize(const char* text, int64_t length) {
  return CharsetConvertMaxSize(length, FindCharset(text, length), 3, true);
}

// The declaration itself stays in the text, so a converted buffer must not be passed in again: its
// UTF-8 bytes would be decoded as the old encoding a second time.
int ZIAConvertCharset(ZIAContext*, char* buffer, int64_t capacity, int64_t* ioLength, void*) {
  const int64_t length = *ioLength;
  const int32_t kind = FindCharset(buffer, length);
  if (kind == ZIA_CHARSET_UNKNOWN) return ZIA_CHARSET_UNKNOWN;
  if (kind == ZIA_CHARSET_NONE || kind == ZIA_CHARSET_UTF8) return 0;
  // Tested against the bound, not the real result, because the conversion uses the whole bound as
  // working room: 100 Windows-1252 bytes need a capacity of 400 even if all are ASCII.
  if (CharsetConvertMaxSize(length, kind, 3, true) > capacity) return ZIA_ERR_DATA_OVERFLOW;
  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  CharsetConvert(bytes, length, kind, bytes, ioLength, 3, 0);
  return 0;
}
