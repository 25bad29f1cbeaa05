// Bounded byte-string helpers and UTF-8 encoding of 16-bit text.
#include <cstring>
#include "engine/ziu.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

int64_t ZIUStringLength(const char* text) { return int64_t(std::strlen(text)); }

// A negative srcLength means src ends in a NUL and is measured. At most maxBytes are copied, and
// the terminator is written only when a byte is left over: with maxBytes 4, "abc" gets a NUL in
// dst[3], while "abcd" fills the buffer and has none.
void ZIUStringCopy(char* dst, int64_t maxBytes, const char* src, int64_t srcLength) {
  if (srcLength < 0) srcLength = ZIUStringLength(src);
  int64_t n = srcLength < maxBytes ? srcLength : maxBytes;
  if (n > 0) std::memmove(dst, src, size_t(n));  // either direction, as the buffers lie
  if (n >= 0 && n < maxBytes) dst[n] = 0;
}

bool ZIUAreStringsEqual(const char* a, int64_t aLength, const char* b, int64_t bLength, bool ignoreCase) {
  if (aLength >= 0 && bLength >= 0 && aLength != bLength) return false;
  if (aLength < 0) aLength = ZIUStringLength(a);
  if (bLength < 0) bLength = ZIUStringLength(b);
  if (aLength != bLength) return false;
  if (!ignoreCase) return std::memcmp(a, b, size_t(aLength)) == 0;
  for (int64_t i = 0; i < aLength; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Compares only what follows the last dot, so "a.tar.gz" is tested as "gz". suffixList holds
// NUL-terminated items one after another and ends at an empty item. A name ending in a dot has an
// empty suffix and so matches nothing.
bool ZIUHasSuffix(const char* fileName, int64_t nameLength, const char* suffixList, bool ignoreCase) {
  if (nameLength < 0) nameLength = ZIUStringLength(fileName);
  int64_t dot = nameLength - 1;
  while (dot >= 0 && fileName[dot] != '.') --dot;
  if (dot < 0) return false;
  const char* suffix = fileName + dot + 1;
  int64_t suffixLength = nameLength - dot - 1;
  for (const char* item = suffixList; *item != 0; item += ZIUStringLength(item) + 1)
    if (ZIUAreStringsEqual(suffix, suffixLength, item, -1, ignoreCase)) return true;
  return false;
}

// Stops one byte short of capacity and writes no NUL itself: from position 0 with capacity 4, at
// most 3 bytes are stored. Text that does not fit is cut without notice.
void ZIUAppendString(char* buf, int64_t* pos, const char* text, int64_t capacity) {
  int64_t p = *pos;
  for (; *text != 0 && p + 1 < capacity; ++text) buf[p++] = *text;
  *pos = p;
}

void ZIUAppendText(char* buf, int64_t* pos, const char* text, int64_t length, int64_t capacity) {
  if (length < 0) length = ZIUStringLength(text);
  int64_t p = *pos;
  for (int64_t i = 0; i < length && p + 1 < capacity; ++i) buf[p++] = text[i];
  *pos = p;
}

// Unlike the text appenders above, this may use the last byte of the buffer, so a NUL appended
// through it fits in the byte they leave free.
void ZIUAppendChar(char* buf, int64_t* pos, char c, int64_t count, int64_t capacity) {
  int64_t p = *pos;
  for (; count > 0 && p < capacity; --count) buf[p++] = c;
  *pos = p;
}

void ZIUAppendWChar(ZIAUnit* buf, int64_t* pos, ZIAUnit unit, int64_t count, int64_t capacity) {
  int64_t p = *pos;
  for (; count > 0 && p < capacity; --count) buf[p++] = unit;
  *pos = p;
}

// Encodes one character and returns the number of units used up: 2 for a surrogate pair, otherwise
// 1. It returns 0 when there is no input or too little room, so a calling loop must stop on 0.
int ZIUAppendUtf(char* buf, int64_t* pos, const ZIAUnit* units, int64_t nUnits, int64_t capacity, bool dropNul) {
  if (nUnits <= 0) return 0;
  uint32_t u = units[0];
  // Tested before the room check, so a dropped NUL is used up even when the buffer is full.
  if (dropNul && u == 0) return 1;
  int64_t p = *pos;
  if (p + 4 > capacity) return 0;  // room for the longest form is required
  if (u == 0) return 1;            // UTF-8 output never holds a NUL
  int consumed = 1;
  if (u < 0x80) {
    buf[p++] = char(u);
  } else if (u < 0x800) {
    buf[p++] = char(0xC0 | (u >> 6));
    buf[p++] = char(0x80 | (u & 0x3F));
  } else if (u >= 0xDC00 && u <= 0xDFFF) {
    return 1;  // lone low surrogate: dropped
  } else if (u >= 0xD800 && u <= 0xDBFF) {
    if (nUnits < 2 || units[1] < 0xDC00 || units[1] > 0xDFFF) return 1;  // lone high surrogate: dropped
    // Each surrogate carries 10 bits. For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600,
    // written as F0 9F 98 80.
    uint32_t cp = 0x10000 + ((u & 0x3FF) << 10) + (units[1] & 0x3FFu);
    buf[p++] = char(0xF0 | (cp >> 18));
    buf[p++] = char(0x80 | ((cp >> 12) & 0x3F));
    buf[p++] = char(0x80 | ((cp >> 6) & 0x3F));
    buf[p++] = char(0x80 | (cp & 0x3F));
    consumed = 2;
  } else {
    buf[p++] = char(0xE0 | (u >> 12));
    buf[p++] = char(0x80 | ((u >> 6) & 0x3F));
    buf[p++] = char(0x80 | (u & 0x3F));
  }
  *pos = p;
  return consumed;
}
