/*
 * Turns the raw bytes of a document into UTF-8 text. ZIAHostDocumentText drops a byte-order mark,
 * tries the declared conversion on a copy, and then lets ZIAHostIsUtf8 decide whether the result
 * stands or goes through Latin1ToUtf8. The result is well-formed UTF-8 either way, since Latin-1
 * gives a valid sequence for every byte value.
 */
#include "host/zia_host_text.h"

#include <algorithm>
#include <cstdint>

#include "engine/zia_charset.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // Each byte from 0x80 up becomes two, so this reserves exactly the final length.
  out.reserve(bytes.size() + size_t(std::count_if(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; })));
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
      out.push_back(char(0xC0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

bool ZIAHostIsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length and the range of the second byte (which excludes overlong forms,
    // surrogates and code points above U+10FFFF); the others are plain continuation bytes.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b == 0xE0) length = 3, low = 0xA0;
    else if (b == 0xED) length = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) length = 3;
    else if (b == 0xF0) length = 4, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) length = 4;
    else if (b == 0xF4) length = 4, high = 0x8F;
    else return false;
    // The length is tested first, so a sequence cut short is refused before its second byte is
    // read. E0 80 80 fails here because 0x80 is below 0xA0.
    if (n - i < length || p[i + 1] < low || p[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

std::string ZIAHostDocumentText(std::string_view bytes) {
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());
  std::string text(bytes);
  if (ZIAConversionRequired(text.data(), int64_t(text.size()))) {
    std::string converted = text;
    // Never smaller than the text itself, so the resize cuts off no input.
    converted.resize(size_t(std::max<int64_t>(ZIAConversionMaxSize(text.data(), int64_t(text.size())),
                                              int64_t(text.size()))));
    int64_t length = int64_t(text.size());
    // On failure the copy is dropped and the text keeps its original bytes.
    if (ZIAConvertCharset(nullptr, converted.data(), int64_t(converted.size()), &length, nullptr) == 0) {
      converted.resize(size_t(length));
      text = std::move(converted);
    }
  }
  return ZIAHostIsUtf8(text) ? text : Latin1ToUtf8(text);
}
