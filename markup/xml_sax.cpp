// The incremental SAX parser: set-up, readers, the construct scanners and the attribute-list helpers.
#include "markup/xml_sax.h"

#include <cstring>

const XMLSAXEntity stdEntities[6] = {
    {"&lt;", "<"}, {"&amp;", "&"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {nullptr, nullptr},
};

namespace {

// Character classes of ASCII units.
enum : uint8_t { kSpace = 1, kLetter = 2, kDigit = 4, kNamePunct = 8, kHex = 16 };
struct ClassTable {
  uint8_t bits[128] = {};
};
constexpr ClassTable MakeClassTable() {
  ClassTable t;
  t.bits[9] = t.bits[10] = t.bits[13] = t.bits[32] = kSpace;
  for (int c = 'a'; c <= 'z'; ++c) t.bits[c] = t.bits[c - 32] = kLetter;
  for (int c = '0'; c <= '9'; ++c) t.bits[c] = kDigit | kHex;
  for (int c = 'a'; c <= 'f'; ++c) t.bits[c] |= kHex, t.bits[c - 32] |= kHex;
  t.bits['-'] = t.bits['.'] = t.bits['_'] = kNamePunct;
  return t;
}
constexpr ClassTable kClass = MakeClassTable();

inline bool Has(uint16_t c, uint8_t bits) { return c < 128 && (kClass.bits[c] & bits) != 0; }
inline bool IsSpace(uint16_t c) { return Has(c, kSpace); }
inline bool IsLetter(uint16_t c) { return Has(c, kLetter); }
// Reference names (and the unit that makes "<!" a declaration) are ASCII.
inline bool IsNameChar(uint16_t c) { return Has(c, kLetter | kDigit | kNamePunct); }
// Element and attribute names: ASCII letters and "_", and the letters beyond ASCII that XML allows in names
// (surrogates pass, as halves of supplementary characters); then also digits, "-", "." and a few marks.
inline bool IsNameStart(uint16_t c) {
  if (c < 0x80) return c == '_' || IsLetter(c);
  return (c >= 0xC0 && c <= 0x2FF && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x1FFF && c != 0x37E) ||
         c == 0x200C || c == 0x200D || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xDFFF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}
inline bool IsTagNameChar(uint16_t c) {
  if (c < 0x80) return IsNameChar(c);
  return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040 || IsNameStart(c);
}
// A unit after "<" that makes it the start of markup.
inline bool IsMarkupStart(uint16_t c) { return c == '!' || c == '/' || c == '?' || IsNameStart(c); }
inline uint16_t Lower(uint16_t c) { return c >= 'A' && c <= 'Z' ? uint16_t(c + 32) : c; }
inline bool IsHighSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline int32_t UTF8Width(uint16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

// UTF-8 length of a stretch of units: a surrogate pair inside it counts 4, any other unit its own width.
int32_t UTF8Length(const uint16_t* s, int32_t n) {
  int32_t bytes = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += UTF8Width(s[i]);
    }
  }
  return bytes;
}

// Line breaks in a stretch: CR, LF, and CR LF counted once. A LF at the start counts: stretches are cut so
// that a CR LF pair is never split between two of them.
int32_t CountLines(const uint16_t* s, int32_t n) {
  int32_t lines = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (s[i] == '\r') ++lines;
    else if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) ++lines;
  }
  return lines;
}

// What one call knows about its input.
struct Call {
  bool newInput = false;
  bool endOfInput = false;
};

// Waiting for more input: the buffer stays as it is and the next call retries the construct.
int32_t Wait(const Call& call) { return call.newInput ? 0 : 26; }

// Counters wrap past 2^31 rather than overflow (a reader may stream more than that).
inline void Advance(int32_t* counter, int32_t by) { *counter = int32_t(uint32_t(*counter) + uint32_t(by)); }

// Removes n units of markup from the buffer head, advancing the counters over them.
void Consume(XMLSAXParser* p, int32_t n) {
  uint16_t* buf = p->buffer;
  Advance(&p->offset, n);
  Advance(&p->utf8Offset, UTF8Length(buf, n));
  Advance(&p->line, CountLines(buf, n));
  p->filled -= n;
  if (p->filled > 0) std::memmove(buf, buf + n, size_t(p->filled) * 2);
  p->decodedLength = 0;
  p->heldRawUnits = 0;
  p->heldRawUTF8 = 0;
}

int32_t EndDocument(XMLSAXParser* p) {
  if (p->endDocument && !p->endDocument(p->client)) return 3;
  p->state = 3;
  return 0;
}

// White space after markup ending at `end`, when trimming: the index after it. A CR that ends the buffered
// input stays, so that a LF read next is seen as part of the same line break.
int32_t TrimAfter(const XMLSAXParser* p, const Call& call, int32_t end) {
  if (!p->trimWhiteSpace) return end;
  const uint16_t* buf = p->buffer;
  const int32_t n = p->filled;
  while (end < n && IsSpace(buf[end])) ++end;
  if (end == n && !call.endOfInput && buf[end - 1] == '\r') --end;
  return end;
}

// ---------------------------------------------------------------------------------------------------------
// References

// A parsed reference: its code (0, or 21 unknown, 22 bad number, 23 bad unit, 24 cut), the index after its
// ";", and what it stands for: nUnits units in `units`, or the UTF-8 text `replacement`.
struct Reference {
  int32_t code = 0;
  int32_t end = 0;
  int32_t nUnits = 0;
  uint16_t units[2] = {0, 0};
  const char* replacement = nullptr;
};

// Units of a NUL-terminated UTF-8 replacement (invalid bytes make none).
int32_t ReplacementUnits(const char* text) {
  int32_t n = 0, pos = 0;
  uint16_t out[2];
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  while (bytes[pos] != 0) n += XMLSAXDecodeUTF8(bytes, -1, &pos, out);
  return n;
}

bool NameMatches(const char* name, const uint16_t* s, int32_t n) {
  int32_t k = 0;
  for (; k < n; ++k) {
    if (name[k] == 0 || uint8_t(name[k]) != s[k]) return false;
  }
  return name[k] == 0;
}

const char* FindEntity(const XMLSAXEntity* rows, const uint16_t* s, int32_t n) {
  for (; rows && rows->name; ++rows) {
    if (NameMatches(rows->name, s, n)) return rows->replacement ? rows->replacement : "";
  }
  return nullptr;
}

// Parses the reference at s[i] == '&' among n buffered units.
Reference ParseReference(const XMLSAXParser* p, const uint16_t* s, int32_t n, int32_t i) {
  Reference r;
  if (n - i < 2) {
    r.code = 24;
    return r;
  }
  const bool numeric = s[i + 1] == '#';
  int32_t j = i + (numeric ? 2 : 1);
  const int32_t start = j;
  while (j < n && s[j] != ';') {
    if (!IsNameChar(s[j])) {
      r.code = 23;
      return r;
    }
    ++j;
  }
  if (j >= n) {
    r.code = 24;
    return r;
  }
  r.end = j + 1;
  if (!numeric) {
    r.replacement = FindEntity(p->entityTable, s + i, r.end - i);
    if (!r.replacement) r.replacement = FindEntity(stdEntities, s + i, r.end - i);
    if (!r.replacement) {
      r.code = 21;
      return r;
    }
    r.nUnits = ReplacementUnits(r.replacement);
    return r;
  }
  // Digits, decimal or after "x" hexadecimal. Values are refused when 0 (a NUL would cut an attribute value
  // short and let the rest pose as further attributes) or beyond U+10FFFF, overflow included.
  int32_t k = start;
  const bool hex = k < j && s[k] == 'x';
  if (hex) ++k;
  uint32_t v = 0;
  bool tooBig = false;
  for (; k < j; ++k) {
    const uint16_t c = s[k];
    uint32_t digit;
    if (hex && Has(c, kHex)) digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    else if (!hex && Has(c, kDigit)) digit = c - '0';
    else {
      r.code = 22;
      return r;
    }
    if (!tooBig) {
      v = v * (hex ? 16 : 10) + digit;
      tooBig = v > 0x10FFFF;
    }
  }
  if (v == 0 || tooBig) {
    r.code = 22;
    return r;
  }
  if (v <= 0xFFFF) {
    if (v < 0xD800 || v > 0xDFFF) r.units[r.nUnits++] = uint16_t(v);
  } else if ((v & 0xFFFF) < 0xFFFE) {
    r.units[0] = uint16_t(0xD800 | ((v >> 10) - 0x40));
    r.units[1] = uint16_t(0xDC00 | (v & 0x3FF));
    r.nUnits = 2;
  }
  return r;
}

void EmitReference(const Reference& r, uint16_t* dest) {
  if (!r.replacement) {
    for (int32_t k = 0; k < r.nUnits; ++k) dest[k] = r.units[k];
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(r.replacement);
  int32_t pos = 0;
  uint16_t* out = dest;
  while (bytes[pos] != 0) out += XMLSAXDecodeUTF8(bytes, -1, &pos, out);
}

constexpr int32_t kNoRoom = -1;

// Copies the unit at *pos, or decodes the reference starting there, to dest at *destLength; the result must
// end at or before destCapacity (kNoRoom otherwise, nothing written). Answers 0 or a reference code.
int32_t decodeEntity(const XMLSAXParser* p, const uint16_t* units, int32_t count, int32_t* pos, uint16_t* dest,
                     int32_t* destLength, int32_t destCapacity) {
  const int32_t i = *pos;
  if (i >= count) return 24;
  if (units[i] != '&') {
    if (*destLength + 1 > destCapacity) return kNoRoom;
    dest[(*destLength)++] = units[i];
    *pos = i + 1;
    return 0;
  }
  const Reference r = ParseReference(p, units, count, i);
  if (r.code) return r.code;
  if (*destLength + r.nUnits > destCapacity) return kNoRoom;
  EmitReference(r, dest + *destLength);
  *destLength += r.nUnits;
  *pos = r.end;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Markup

constexpr int32_t kCharData = -2;    // the head is character data after all (HTML mode, "<!" not markup)
constexpr int32_t kIncomplete = -3;  // the buffered input ends inside the tag

// Storage writer for the attribute list of one start tag.
struct AttrWriter {
  uint16_t* s;
  int32_t used;
  int32_t size;
};

// Skips white space from i; answers the index after it.
inline int32_t SkipSpace(const uint16_t* buf, int32_t i, int32_t n) {
  while (i < n && IsSpace(buf[i])) ++i;
  return i;
}

// Index of the first unit c at or after i, or n.
inline int32_t Find(const uint16_t* buf, int32_t i, int32_t n, uint16_t c) {
  while (i < n && buf[i] != c) ++i;
  return i;
}

// An attribute value from buf[i] (after "=" and white space). Answers the index after the value (and after
// its closing quote), kIncomplete, or a code (negative codes as above are never mixed up with indices, which
// are positive here).
int32_t ReadValue(const XMLSAXParser* p, uint16_t* buf, int32_t i, int32_t n, AttrWriter& out, int32_t* code) {
  const bool html = p->htmlMode;
  const uint16_t quote = buf[i];
  const bool quoted = quote == '"' || quote == '\'';
  if (!quoted && !html) {
    *code = 17;
    return 0;
  }
  if (quoted) ++i;
  // A unit needs the storage used + 3 not above its size: room for it, the value's 0 and the list's end.
  const int32_t cap = out.size - 2;
  for (;;) {
    if (i >= n) return kIncomplete;
    const uint16_t c = buf[i];
    if (c == 0) {  // a 0 inside a value would end it early in the 0-separated list and misalign the rest
      *code = 15;
      return 0;
    }
    if (quoted ? c == quote
               : (IsSpace(c) || c == '"' || c == '\'' || c == '<' || c == '=' || c == '>' || c == '`')) {
      break;
    }
    const int32_t r = decodeEntity(p, buf, n, &i, out.s, &out.used, cap);
    if (r == 0) continue;
    if (r == kNoRoom) {
      *code = 10;
      return 0;
    }
    if (r == 24) return kIncomplete;
    if (!html) {
      *code = r;
      return 0;
    }
    if (out.used + 1 > cap) {  // the "&" of a bad reference is text in HTML mode
      *code = 10;
      return 0;
    }
    out.s[out.used++] = '&';
    ++i;
  }
  if (out.used >= out.size) {
    *code = 10;
    return 0;
  }
  out.s[out.used++] = 0;
  return quoted ? i + 1 : i;
}

// A start or end tag at the buffer head. Answers 0 (delivered and consumed), a code, kCharData or kIncomplete.
int32_t Tag(XMLSAXParser* p, const Call& call) {
  uint16_t* buf = p->buffer;
  const int32_t n = p->filled;
  const bool html = p->htmlMode;
  int32_t i = 1;
  const bool isEnd = buf[1] == '/';
  if (isEnd) ++i;
  if (i >= n) return kIncomplete;
  if (!IsNameStart(buf[i])) return html ? kCharData : 15;
  int32_t nameStart = i;
  while (i < n && IsTagNameChar(buf[i])) ++i;
  if (i >= n) return kIncomplete;
  if (buf[i] == ':') {
    nameStart = ++i;
    while (i < n && IsTagNameChar(buf[i])) ++i;
    if (i >= n) return kIncomplete;
    if (i == nameStart) return 15;
  }
  const int32_t nameLength = i - nameStart;
  if (html) {
    for (int32_t k = nameStart; k < i; ++k) buf[k] = Lower(buf[k]);
  }
  i = SkipSpace(buf, i, n);
  if (i >= n) return kIncomplete;

  bool selfClosing = false;
  AttrWriter out{p->attrStorage, 0, p->attrStorageSize};
  if (isEnd) {
    if (html) {
      i = Find(buf, i, n, '>');
      if (i >= n) return kIncomplete;
    } else if (buf[i] != '>') {
      return 15;
    }
  } else {
    while (buf[i] != '/' && buf[i] != '>') {
      if (!IsNameStart(buf[i]) && buf[i] != ':') {
        if (!html) return 16;
        while (i < n && (buf[i] <= 0x20 || buf[i] == 0xA0)) ++i;
        if (i >= n) return kIncomplete;
        if (!IsNameStart(buf[i])) {
          i = Find(buf, i, n, '>');
          if (i >= n) return kIncomplete;
          break;
        }
      }
      const int32_t attrStart = i;
      while (i < n && (IsTagNameChar(buf[i]) || buf[i] == ':')) ++i;
      if (i >= n) return kIncomplete;
      const int32_t attrLength = i - attrStart;
      if (out.used + attrLength >= out.size) return 10;
      for (int32_t k = attrStart; k < i; ++k) out.s[out.used++] = html ? Lower(buf[k]) : buf[k];
      out.s[out.used++] = 0;
      i = SkipSpace(buf, i, n);
      if (i >= n) return kIncomplete;
      if (buf[i] != '=') {
        if (!html) return 17;
        // A bare HTML attribute: its name is its value.
        if (out.used + attrLength >= out.size) return 10;
        std::memcpy(out.s + out.used, out.s + out.used - attrLength - 1, size_t(attrLength + 1) * 2);
        out.used += attrLength + 1;
        continue;
      }
      i = SkipSpace(buf, i + 1, n);
      if (i >= n) return kIncomplete;
      int32_t code = 0;
      i = ReadValue(p, buf, i, n, out, &code);
      if (code) return code;
      if (i == kIncomplete) return kIncomplete;
      i = SkipSpace(buf, i, n);
      if (i >= n) return kIncomplete;
    }
    if (out.used >= out.size) return 10;
    out.s[out.used++] = 0;
    if (buf[i] == '/') {
      selfClosing = true;
      i = SkipSpace(buf, i + 1, n);
      if (i >= n) return kIncomplete;
      if (buf[i] != '>') return 15;
    }
  }
  // buf[i] is the closing ">".
  const int32_t end = TrimAfter(p, call, i + 1);
  const uint16_t* name = buf + nameStart;
  if (isEnd) {
    --p->depth;
    if (p->endElement && !p->endElement(name, nameLength, 0, p->client)) {
      ++p->depth;  // the tag is delivered again by a later call
      return 5;
    }
  } else {
    if (p->startElement && !p->startElement(name, nameLength, p->attrStorage, selfClosing, p->client)) return 4;
    if (selfClosing) {
      if (p->endElement && !p->endElement(name, nameLength, 1, p->client)) return 5;
    } else {
      ++p->depth;
      if (html && nameLength == 6) {
        static const char kScript[] = "script";
        int32_t k = 0;
        while (k < 6 && name[k] == kScript[k]) ++k;
        p->inScript = k == 6;
      }
    }
  }
  Consume(p, end);
  return 0;
}

// The head is "<" with no decoded text before it.
int32_t Markup(XMLSAXParser* p, const Call& call) {
  uint16_t* buf = p->buffer;
  const int32_t n = p->filled;
  if (n < 2) return Wait(call);
  int32_t end = 0;
  if (buf[1] == '?') {  // processing instruction
    for (int32_t i = 2; i + 1 < n; ++i) {
      if (buf[i] == '?' && buf[i + 1] == '>') {
        end = i + 2;
        break;
      }
    }
  } else if (buf[1] == '!') {
    if (n < 3) return Wait(call);
    if (buf[2] == '-') {
      if (n < 4) return Wait(call);
    }
    if (buf[2] == '-' && buf[3] == '-') {  // comment
      for (int32_t i = 4; i + 1 < n; ++i) {
        if (buf[i] != '-' || buf[i + 1] != '-') continue;
        if (i + 2 >= n) break;
        if (buf[i + 2] == '>') {
          end = i + 3;
          break;
        }
        if (!p->htmlMode) return 19;
      }
    } else if (IsNameChar(buf[2])) {  // declaration, skipped to the first ">"
      const int32_t gt = Find(buf, 2, n, '>');
      if (gt < n) end = gt + 1;
    } else {
      return kCharData;
    }
  } else {
    const int32_t r = Tag(p, call);
    if (r == kIncomplete) return call.endOfInput ? 13 : Wait(call);
    return r;
  }
  if (end == 0) return Wait(call);
  Consume(p, TrimAfter(p, call, end));
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Character data

// Keeps what this call decoded: the raw rest [i, filled) moves behind the decoded text [0, w), and the raw
// input used for the decoded text is remembered for the offsets.
void Keep(XMLSAXParser* p, int32_t i, int32_t w, int32_t rawUnits, int32_t rawUTF8) {
  if (i != w) std::memmove(p->buffer + w, p->buffer + i, size_t(p->filled - i) * 2);
  p->filled -= i - w;
  p->decodedLength = w;
  Advance(&p->heldRawUnits, rawUnits);
  Advance(&p->heldRawUTF8, rawUTF8);
}

// Delivers the decoded run [0, decodedLength) and removes it from the buffer head.
int32_t Deliver(XMLSAXParser* p) {
  const int32_t w = p->decodedLength;
  if (w > 0) {
    if (p->characters && !p->characters(p->buffer, w, p->client)) return 6;
    Advance(&p->line, CountLines(p->buffer, w));
    p->filled -= w;
    if (p->filled > 0) std::memmove(p->buffer, p->buffer + w, size_t(p->filled) * 2);
  }
  // A run that decoded to nothing (a reference to a surrogate, say) is consumed without an event.
  Advance(&p->offset, p->heldRawUnits);
  Advance(&p->utf8Offset, p->heldRawUTF8);
  p->decodedLength = 0;
  p->heldRawUnits = 0;
  p->heldRawUTF8 = 0;
  return 0;
}

// "</script" (any case), optional white space and ">" at buf[i]: the index after the ">" when all of it is
// buffered, else 0.
int32_t ScriptEnd(const uint16_t* buf, int32_t i, int32_t n) {
  static const char kEnd[] = "</script";
  for (int32_t k = 0; k < 8; ++k) {
    if (i + k >= n || Lower(buf[i + k]) != kEnd[k]) return 0;
  }
  const int32_t j = SkipSpace(buf, i + 8, n);
  return j < n && buf[j] == '>' ? j + 1 : 0;
}

constexpr char kCDataOpen[] = "<![CDATA[";

// How many of the 9 units of "<![CDATA[" agree with buf[i...] before the buffered input ends or they differ.
int32_t CDataAgreement(const uint16_t* buf, int32_t i, int32_t n) {
  int32_t k = 0;
  while (k < 9 && i + k < n && buf[i + k] == uint16_t(kCDataOpen[k])) ++k;
  return k;
}

int32_t CharData(XMLSAXParser* p, const Call& call) {
  uint16_t* buf = p->buffer;
  int32_t n = p->filled;
  const int32_t d = p->decodedLength;
  const bool html = p->htmlMode;

  // White space at the head follows markup (a run ends only before "<"), unless this is the document start:
  // with trimming it goes with that markup. This also covers white space that a read boundary cut off.
  if (p->trimWhiteSpace && d == 0 && (p->offset != 0 || p->utf8Offset != 0) && IsSpace(buf[0])) {
    const int32_t end = TrimAfter(p, call, 0);
    if (end == 0) return Wait(call);  // a lone CR: its LF may follow
    Consume(p, end);
    return 0;
  }

  if (html && p->inScript) {
    for (int32_t i = d; i < n; ++i) {
      if (buf[i] != '<') continue;
      if (ScriptEnd(buf, i, n) > 0) {  // the script's text is delivered as it is
        p->inScript = 0;
        Keep(p, i, i, i - d, UTF8Length(buf + d, i - d));
        return Deliver(p);
      }
    }
    // Until its end tag is buffered the script is held, whatever the read boundaries; a script longer than
    // the text half falls to the ordinary rules below.
    if (!call.endOfInput && p->capacity - p->filled >= 1) return Wait(call);
  }

  // Decode in place from d: w is the write index, i the read index; raw counts what this call decoded.
  int32_t i = d, w = d, rawUnits = 0, rawUTF8 = 0;
  enum { kRunEnd, kAtMarkup, kHold } stop = kRunEnd;
  int32_t code = 0;
  while (i < n) {
    const uint16_t c = buf[i];
    if (c == '&') {
      Reference r = ParseReference(p, buf, n, i);
      if (r.code == 24 && !call.endOfInput) {
        stop = kHold;
        break;
      }
      if (r.code) {
        if (!html) {
          code = r.code;
          break;
        }
        buf[w++] = '&';  // HTML: a bad reference is text
        ++i, ++rawUnits, ++rawUTF8;
        continue;
      }
      if (w + r.nUnits > r.end) {  // a replacement longer than its reference: make room behind it
        const int32_t shift = w + r.nUnits - r.end;
        if (n + shift > p->capacity) {
          code = 9;
          break;
        }
        std::memmove(buf + r.end + shift, buf + r.end, size_t(n - r.end) * 2);
        n += shift;
        p->filled = n;
        rawUnits -= shift, rawUTF8 -= shift;  // the inserted units are not input
        r.end += shift;
      }
      EmitReference(r, buf + w);
      w += r.nUnits;
      rawUnits += r.end - i, rawUTF8 += r.end - i;
      i = r.end;
    } else if (c == '<') {
      const int32_t agree = CDataAgreement(buf, i, n);
      if (agree == 9) {
        int32_t e = i + 9;
        while (e + 2 < n && !(buf[e] == ']' && buf[e + 1] == ']' && buf[e + 2] == '>')) ++e;
        if (e + 2 >= n) {
          if (call.endOfInput) code = 14;
          else stop = kHold;
          break;
        }
        const int32_t len = e - (i + 9);
        std::memmove(buf + w, buf + i + 9, size_t(len) * 2);
        w += len;
        rawUnits += len + 12, rawUTF8 += UTF8Length(buf + i + 9, len) + 12;
        i = e + 3;
        continue;
      }
      if (agree >= 2 && i + agree == n && !call.endOfInput) {  // the marker is cut by the end of the input
        stop = kHold;
        break;
      }
      const bool nextBuffered = i + 1 < n;
      if (!nextBuffered && !call.endOfInput) {  // what follows decides whether this "<" is text
        stop = kHold;
        break;
      }
      bool text;
      if (i == d && (d == 0 || (nextBuffered && !IsMarkupStart(buf[i + 1])))) {
        text = true;  // an earlier call stopped here and found no markup, or markup passed it on
      } else if (html) {
        text = nextBuffered && !IsMarkupStart(buf[i + 1]);
      } else {
        text = false;
      }
      if (!text) {
        stop = kAtMarkup;
        break;
      }
      buf[w++] = c;
      ++i, ++rawUnits, ++rawUTF8;
    } else if (IsHighSurrogate(c) && i + 1 >= n && !call.endOfInput) {
      stop = kHold;  // the low half may follow; a pair counts 4 UTF-8 bytes, not 6
      break;
    } else {
      // Plain units up to the next "&" or "<".
      int32_t j = i;
      while (j < n && buf[j] != '&' && buf[j] != '<') ++j;
      if (j == n && IsHighSurrogate(buf[j - 1]) && !call.endOfInput) --j;
      const int32_t len = j - i;
      if (w != i) std::memmove(buf + w, buf + i, size_t(len) * 2);
      rawUTF8 += UTF8Length(buf + w, len);
      w += len;
      rawUnits += len;
      i = j;
    }
  }
  const bool progress = call.newInput || i > d;
  Keep(p, i, w, rawUnits, rawUTF8);
  if (code) return code;
  bool deliver;
  if (stop == kAtMarkup) deliver = w + 1 >= p->filled || IsMarkupStart(buf[w + 1]);
  else deliver = stop == kRunEnd && call.endOfInput;
  if (deliver) return Deliver(p);
  if (progress) return 0;
  return p->capacity - p->filled < 2 ? 9 : 26;  // a run must fit in the text half
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------
// Set-up and position

void XMLSAXInit(XMLSAXParser* p) {
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->trimWhiteSpace = 1;
  p->line = 1;
}
void XMLSAXTrimWhiteSpace(XMLSAXParser* p, bool flag) { p->trimWhiteSpace = flag; }
void XMLSAXSetHTMLMode(XMLSAXParser* p, bool flag) { p->htmlMode = flag; }
void XMLSAXSetEntityTable(XMLSAXParser* p, const XMLSAXEntity* rows) { p->entityTable = rows; }
void XMLSAXSetReadCB(XMLSAXParser* p, XMLSAXReadFn fn) { p->read = fn; }
void XMLSAXSetReadClient(XMLSAXParser* p, void* client) { p->readClient = client; }

void XMLSAXSetBuffer(XMLSAXParser* p, uint16_t* buffer, int32_t nUnits) {
  if (nUnits < 0) nUnits = 0;
  p->buffer = buffer;
  p->capacity = nUnits / 2;
  p->attrStorage = buffer ? buffer + p->capacity : nullptr;
  p->attrStorageSize = nUnits - nUnits / 2;
  p->filled = 0;
  p->decodedLength = 0;
  p->heldRawUnits = 0;
  p->heldRawUTF8 = 0;
}

void XMLSAXUpdateBufferAddress(XMLSAXParser* p, uint16_t* buffer) {
  p->buffer = buffer;
  p->attrStorage = buffer ? buffer + p->capacity : nullptr;
}

void XMLSAXSetStartDocumentCB(XMLSAXParser* p, XMLSAXDocumentFn fn) { p->startDocument = fn; }
void XMLSAXSetEndDocumentCB(XMLSAXParser* p, XMLSAXDocumentFn fn) { p->endDocument = fn; }
void XMLSAXSetStartElementCB(XMLSAXParser* p, XMLSAXStartElementFn fn) { p->startElement = fn; }
void XMLSAXSetEndElementCB(XMLSAXParser* p, XMLSAXEndElementFn fn) { p->endElement = fn; }
void XMLSAXSetCharacatersCB(XMLSAXParser* p, XMLSAXCharactersFn fn) { p->characters = fn; }
void XMLSAXSetParserClient(XMLSAXParser* p, void* client) { p->client = client; }

void XMLSAXResetParser(XMLSAXParser* p) { XMLSAXSetParserState(p, 0, 0, 0, 1); }

void XMLSAXSetParserState(XMLSAXParser* p, int32_t offset, int32_t utf8Offset, int32_t depth, int32_t line) {
  p->filled = 0;
  p->decodedLength = 0;
  p->heldRawUnits = 0;
  p->heldRawUTF8 = 0;
  p->state = 0;
  p->inScript = 0;
  p->offset = offset;
  p->utf8Offset = utf8Offset;
  p->depth = depth;
  p->line = line;
}

int32_t XMLSAXCurrentOffset(const XMLSAXParser* p) { return p->offset; }
int32_t XMLSAXCurrentUTF8Offset(const XMLSAXParser* p) { return p->utf8Offset; }
int32_t XMLSAXCurrentDepth(const XMLSAXParser* p) { return p->depth; }
int32_t XMLSAXCurrentLineNumber(const XMLSAXParser* p) { return p->line; }

// -------------------------------------------------------------------------------------------------------------
// Parsing

int32_t XMLSAXParseNext(XMLSAXParser* p, int32_t* budget) {
  if (!p->read) return 7;
  if (!p->buffer) return 8;
  if (p->state == 0) {
    if (p->startDocument && !p->startDocument(p->client)) return 2;
    p->state = 1;
    return 0;
  }
  if (p->state == 3) return 27;
  if (p->state == 2) return EndDocument(p);

  Call call;
  if (budget && *budget <= 0) {
    call.endOfInput = true;
  } else {
    const int32_t room = p->capacity - p->filled;
    int32_t count = 0;
    const int32_t code = p->read(p->buffer + p->filled, room, &count, budget, p->readClient);
    if (code == 0) {
      if (count < 0 || count > room) return 11;  // a reader that claims more than it had room for
      p->filled += count;
      call.newInput = count > 0;
      if (p->filled == 0) return 26;  // nothing held and nothing read: no progress is possible
    } else if (code == 24) {
      call.endOfInput = true;
    } else {
      return code;
    }
  }
  if (call.endOfInput && p->filled == 0) return EndDocument(p);
  if (p->decodedLength == 0 && p->buffer[0] == '<' && !p->inScript) {
    const int32_t r = Markup(p, call);
    if (r != kCharData) return r;
  }
  return CharData(p, call);
}

int32_t XMLSAXParse(XMLSAXParser* p, int32_t* budget) {
  while (p->state <= 2) {
    const int32_t code = XMLSAXParseNext(p, budget);
    if (code) return code;
  }
  return 0;
}

// -------------------------------------------------------------------------------------------------------------
// Readers

int32_t XMLSAXDecodeUTF8(const uint8_t* bytes, int32_t nBytes, int32_t* position, uint16_t out[2]) {
  const int32_t i = *position;
  const bool terminated = nBytes < 0;
  auto at = [&](int32_t k) -> int32_t {  // the byte at k, or -1 past the end
    if (terminated) return bytes[k];     // a NUL is no continuation byte, so reading stops at it
    return k < nBytes ? bytes[k] : -1;
  };
  const int32_t lead = (terminated || i < nBytes) ? bytes[i] : -1;
  if (lead < 0 || (terminated && lead == 0)) {
    out[0] = 0;
    return 0;
  }
  if (lead < 0x80) {
    out[0] = uint16_t(lead);
    *position = i + 1;
    return 1;
  }
  int32_t extra, min;
  uint32_t v;
  if ((lead & 0xE0) == 0xC0) extra = 1, min = 0x80, v = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) extra = 2, min = 0x800, v = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) extra = 3, min = 0x10000, v = lead & 0x07;
  else extra = 0, min = 0, v = 0;
  bool valid = extra > 0;
  for (int32_t k = 1; valid && k <= extra; ++k) {
    const int32_t c = at(i + k);
    if (c < 0 || (c & 0xC0) != 0x80) valid = false;
    else v = (v << 6) | uint32_t(c & 0x3F);
  }
  // Overlong forms are invalid too, so that no other spelling of "<" or "&" gets past the markup scanner.
  if (!valid || v < uint32_t(min) || v > 0x10FFFF) {
    out[0] = 0;
    *position = i + 1;
    return 0;
  }
  *position = i + 1 + extra;
  if (v <= 0xFFFF) {
    out[0] = uint16_t(v);
    return 1;
  }
  out[0] = uint16_t(0xD800 | ((v >> 10) - 0x40));
  out[1] = uint16_t(0xDC00 | (v & 0x3FF));
  return 2;
}

int32_t XMLSAXReadFromUTF8(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* source) {
  auto* src = static_cast<XMLSAXUTF8Source*>(source);
  if (budget && *budget < room) room = *budget;
  const uint8_t* bytes = src->bytes;
  const int32_t nBytes = src->nBytes;
  int32_t pos = src->position, n = 0;
  while (n < room && pos < nBytes) {
    // ASCII runs need no decoder.
    const int32_t take = nBytes - pos < room - n ? nBytes - pos : room - n;
    const int32_t stop = pos + take;
    while (pos < stop && bytes[pos] < 0x80) dest[n++] = bytes[pos++];
    if (pos >= nBytes || n >= room) break;
    if (bytes[pos] < 0x80) continue;
    uint16_t two[2];
    int32_t next = pos;
    const int32_t made = XMLSAXDecodeUTF8(bytes, nBytes, &next, two);
    if (made > room - n) break;  // a surrogate pair waits for room for both halves
    for (int32_t k = 0; k < made; ++k) dest[n++] = two[k];
    pos = next;
  }
  src->position = pos;
  *count = n;
  if (budget) *budget -= n;
  // The end is reported only when every byte has been read; a full buffer is not the end of the input.
  return n == 0 && pos >= nBytes ? 24 : 0;
}

int32_t XMLSAXReadFromWString(uint16_t* dest, int32_t room, int32_t* count, int32_t* budget, void* source) {
  auto* src = static_cast<XMLSAXWStringSource*>(source);
  if (src->position >= src->nUnits) return 24;
  int32_t n = src->nUnits - src->position;
  if (room < n) n = room;
  if (budget && *budget < n) n = *budget;
  if (n < 0) n = 0;
  std::memmove(dest, src->units + src->position, size_t(n) * 2);
  src->position += n;
  *count = n;
  if (budget) *budget -= n;
  return 0;
}

// -------------------------------------------------------------------------------------------------------------
// Errors

const char* XMLSAXErrorStr(const XMLSAXParser* p, int32_t code, int32_t* line) {
  static const char* const kTexts[33] = {
      "",
      "Parsing interrupted",
      "SAX start document interrupted",
      "SAX end document interrupted",
      "SAX start element interrupted",
      "SAX end element interrupted",
      "SAX characters interrupted",
      "No read callback",
      "No buffer",
      "Not enough memory for text",
      "Not enough memory for attribute",
      "Read error",
      "Timeout",
      "Incomplete XML tag",
      "Incomplete CDATA",
      "Bad XML tag",
      "Bad XML attribute name",
      "XML attribute without value",
      "Incomplete XML attribute",
      "Malformed XML comment",
      "Incomplete XML entity",
      "Unknown XML entity",
      "Invalid literal XML entity",
      "Bad XML entity",
      "End of file",
      "No data",
      "Read stall",
      "End of XML document",
      "HTTP error",
      "Not found",
      "Memory allocation error",
      "",
      "Unsupported XML feature",
  };
  if (line && p) *line = p->line;
  if (p && p->errorText) return p->errorText;
  return code >= 1 && code <= 32 ? kTexts[code] : "";
}

// -------------------------------------------------------------------------------------------------------------
// Attribute lists

bool XMLSAXAttrEq(const uint16_t* name, const char* bytes, bool ignorePrefix) {
  if (ignorePrefix) {
    for (const uint16_t* s = name; *s; ++s) {
      if (*s == ':') {
        name = s + 1;
        break;
      }
    }
  }
  for (; *name && *bytes; ++name, ++bytes) {
    if (int32_t(*name) != int32_t(static_cast<signed char>(*bytes))) return false;
  }
  return *name == 0 && *bytes == 0;
}

void XMLSAXSkipAttr(const uint16_t** s) {
  while (**s) ++*s;
  ++*s;
}

int32_t XMLSAXAttrLength(const uint16_t* s) {
  int32_t n = 0;
  if (s) {
    while (s[n]) ++n;
  }
  return n;
}

int32_t XMLSAXGetAttrCount(const uint16_t* list) {
  int32_t n = 0;
  if (!list) return 0;
  while (*list) {
    XMLSAXSkipAttr(&list);
    XMLSAXSkipAttr(&list);
    ++n;
  }
  return n;
}

const uint16_t* XMLSAXGetAttr(const uint16_t* list, const char* name, bool ignorePrefix) {
  if (!list) return nullptr;
  while (*list) {
    const uint16_t* attr = list;
    XMLSAXSkipAttr(&list);
    if (XMLSAXAttrEq(attr, name, ignorePrefix)) return list;
    XMLSAXSkipAttr(&list);
  }
  return nullptr;
}

const uint16_t* XMLSAXGetAttrW(const uint16_t* list, const uint16_t* name, int32_t nameLength, bool ignorePrefix) {
  if (!list) return nullptr;
  while (*list) {
    const uint16_t* attr = list;
    XMLSAXSkipAttr(&list);
    if (ignorePrefix) {
      for (const uint16_t* s = attr; *s; ++s) {
        if (*s == ':') {
          attr = s + 1;
          break;
        }
      }
    }
    int32_t k = 0;
    while (k < nameLength && attr[k] == name[k] && attr[k] != 0) ++k;
    if (k == nameLength && attr[k] == 0) return list;
    XMLSAXSkipAttr(&list);
  }
  return nullptr;
}
