#include "textio/zia_base64.h"

namespace {

constexpr char kEnc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kEnc32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int32_t kLine64 = 60;
constexpr int32_t kLine32 = 56;

// A Base64 symbol: "0".."z", "+", "/" (standard) or "-" (URL-safe). The characters in that range that are not
// letters, digits, "_" or "=" are symbols of value 0.
bool IsSymbol64(unsigned char c, bool urlSafe) {
  return (c >= '0' && c <= 'z') || c == (urlSafe ? '-' : '+') || c == '/';
}

int32_t Value64(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return 0;
}

bool IsSymbol32(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'); }
int32_t Value32(unsigned char c) { return c >= 'A' ? c - 'A' : c - '2' + 26; }

// The position of the next symbol at or after pos, or -1 at the end of the text.
template <typename IsSymbol>
int32_t NextSymbol(const char* text, const char* textEnd, int32_t pos, IsSymbol isSymbol) {
  const int32_t end = int32_t(textEnd - text);
  while (pos < end && !isSymbol(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos < end ? pos : -1;
}

}  // namespace

bool Base64Encode(const uint8_t* data, int32_t length, int32_t flags, char* out, int32_t capacity,
                  int32_t* outLength) {
  const bool breaks = !(flags & kBase64NoBreaks), pad = !(flags & kBase64NoPad);
  int64_t p = 0;
  for (int32_t i = 0; i < length; i += 3) {
    if (p + 5 > capacity) return false;
    if (breaks && p % (kLine64 + 1) == kLine64) out[p++] = '\n';
    const int32_t n = length - i < 3 ? length - i : 3;
    const uint32_t v = uint32_t(data[i]) << 16 | (n > 1 ? uint32_t(data[i + 1]) << 8 : 0) | (n > 2 ? data[i + 2] : 0);
    out[p++] = kEnc[v >> 18 & 63];
    out[p++] = kEnc[v >> 12 & 63];
    if (n > 1) out[p++] = kEnc[v >> 6 & 63];
    else if (pad) out[p++] = '=';
    if (n > 2) out[p++] = kEnc[v & 63];
    else if (pad) out[p++] = '=';
  }
  if (flags & kBase64UrlSafe)
    for (int64_t k = 0; k < p; ++k) out[k] = out[k] == '+' ? '-' : out[k] == '/' ? '_' : out[k];
  if (outLength) *outLength = int32_t(p);
  return true;
}

bool Base32Encode(const uint8_t* data, int32_t length, int32_t flags, char* out, int32_t capacity,
                  int32_t* outLength) {
  static constexpr int32_t kSymbols[] = {0, 2, 4, 5, 7, 8};  // by the bytes in the group
  static constexpr int32_t kPads[] = {0, 6, 4, 3, 1, 0};
  const bool breaks = !(flags & kBase64NoBreaks), pad = !(flags & kBase64NoPad);
  int64_t p = 0;
  for (int32_t i = 0; i < length; i += 5) {
    const int32_t n = length - i < 5 ? length - i : 5;
    const bool lineFeed = breaks && p % (kLine32 + 1) == kLine32;
    const int32_t pads = pad ? kPads[n] : 0;
    if (p + lineFeed + kSymbols[n] + pads > capacity) return false;
    if (lineFeed) out[p++] = '\n';
    uint64_t v = 0;
    for (int32_t k = 0; k < 5; ++k) v = v << 8 | (k < n ? data[i + k] : 0);
    for (int32_t k = 0; k < kSymbols[n]; ++k) out[p++] = kEnc32[v >> (35 - 5 * k) & 31];
    for (int32_t k = 0; k < pads; ++k) out[p++] = '=';
  }
  if (outLength) *outLength = int32_t(p);
  return true;
}

void Base64DecodeThreeBytes(const char* text, const char* textEnd, int32_t* pos, bool urlSafe, uint8_t* out,
                            int32_t* produced) {
  const auto isSymbol = [urlSafe](unsigned char c) { return IsSymbol64(c, urlSafe); };
  *produced = 0;
  int32_t at[4] = {-1, -1, -1, -1};
  at[0] = NextSymbol(text, textEnd, *pos, isSymbol);
  if (at[0] >= 0) at[1] = NextSymbol(text, textEnd, at[0] + 1, isSymbol);
  if (at[0] < 0 || at[1] < 0 || text[at[0]] == '=' || text[at[1]] == '=') {
    // No byte: a group of fewer than two symbols, or one opening with a pad character.
    const int32_t last = at[1] >= 0 ? at[1] : at[0];
    *pos = last >= 0 ? last + 1 : int32_t(textEnd - text);
    return;
  }
  at[2] = NextSymbol(text, textEnd, at[1] + 1, isSymbol);
  int32_t n = 1;
  if (at[2] >= 0 && text[at[2]] != '=') {
    at[3] = NextSymbol(text, textEnd, at[2] + 1, isSymbol);
    n = at[3] >= 0 && text[at[3]] != '=' ? 3 : 2;
  } else if (at[2] >= 0) {
    // "x=" : a second pad character belongs to the group, anything else starts the next one.
    const int32_t next = NextSymbol(text, textEnd, at[2] + 1, isSymbol);
    if (next >= 0 && text[next] == '=') at[3] = next;
  }
  uint32_t v = 0;
  int32_t last = at[1];
  for (int k = 0; k < 4; ++k) {
    if (at[k] < 0) continue;
    last = at[k];
    if (text[at[k]] != '=') v |= uint32_t(Value64(static_cast<unsigned char>(text[at[k]]))) << (18 - 6 * k);
  }
  for (int32_t k = 0; k < n; ++k) out[k] = uint8_t(v >> (16 - 8 * k));
  *produced = n;
  *pos = last + 1;
}

void Base32DecodeFiveBytes(const char* text, const char* textEnd, int32_t* pos, uint8_t* out, int32_t* produced) {
  static constexpr int32_t kBytesAfter[] = {0, 0, 1, 1, 2, 3, 3, 4, 5};  // bytes complete after k symbols
  const auto isSymbol = [](unsigned char c) { return IsSymbol32(c); };
  uint64_t v = 0;
  int32_t k = 0, p = *pos;
  for (; k < 8; ++k) {
    const int32_t at = NextSymbol(text, textEnd, p, isSymbol);
    if (at < 0) break;
    v |= uint64_t(Value32(static_cast<unsigned char>(text[at]))) << (35 - 5 * k);
    p = at + 1;
  }
  *produced = kBytesAfter[k];
  for (int32_t b = 0; b < *produced; ++b) out[b] = uint8_t(v >> (32 - 8 * b));
  *pos = k < 8 ? int32_t(textEnd - text) : p;
}

bool Base64Decode(const char* text, int32_t length, bool urlSafe, uint8_t* out, int32_t capacity,
                  int32_t* outLength) {
  int32_t pos = 0, total = 0;
  while (pos < length) {
    if (capacity - total < 3) return false;
    int32_t n = 0;
    Base64DecodeThreeBytes(text, text + length, &pos, urlSafe, out + total, &n);
    total += n;
    if (n < 3) break;
    const int32_t next =
        NextSymbol(text, text + length, pos, [urlSafe](unsigned char c) { return IsSymbol64(c, urlSafe); });
    pos = next < 0 ? length : next;
  }
  if (outLength) *outLength = total;
  return true;
}

bool Base32Decode(const char* text, int32_t length, uint8_t* out, int32_t capacity, int32_t* outLength) {
  int32_t pos = 0, total = 0;
  while (pos < length) {
    if (capacity - total < 5) return false;
    int32_t n = 0;
    Base32DecodeFiveBytes(text, text + length, &pos, out + total, &n);
    total += n;
    if (n < 5) break;
    const int32_t next = NextSymbol(text, text + length, pos, [](unsigned char c) { return IsSymbol32(c); });
    pos = next < 0 ? length : next;
  }
  if (outLength) *outLength = total;
  return true;
}
