// The host's conversions: a buffer from the heap, doubled while the output does not fit.
#include <cstdint>
#include <cstdlib>

#include "markup/vrk_process.h"

// Turns markup into a byte vector by running VRKProcess over a heap buffer and trying again with
// twice the size while it fails. A format letter picks the output record, and a letter without a
// case of its own gives plain text. The shorter entry points lead into the same loop, and a false
// answer leaves the vector empty.
const VRKOutputFormat* VRKFormatForChar(char format) {
  // Built once, on the first call, and kept afterwards, so the pointer handed out stays valid.
  static const VRKOutputFormat debugNested = [] {
    VRKOutputFormat f = VRKOutputFormatDebug;
    f.nestListsInItems = 1;
    return f;
  }();
  switch (format) {
    case 'd': return &VRKOutputFormatDebug;
    case 'D': return &debugNested;
    case 'h': return &VRKOutputFormatHTML;
    case 'l': return &VRKOutputFormatLaTeX;
    case 'n': return &VRKOutputFormatVRK;
    case 'r': return &VRKOutputFormatRTF;
    default: return &VRKOutputFormatText;
  }
}

bool VRKDataWithVRK(const char* markup, int32_t length, int32_t fontSize, char format, std::vector<char>* data) {
  data->clear();
  if (length < 0 || (!markup && length > 0)) return false;
  const VRKOutputFormat* f = VRKFormatForChar(format);
  // A length of 1000 starts at 3024 bytes, then 6048 and so on, with the last try cut to 75536.
  // The sums are 64-bit so that they cannot overflow before the INT32_MAX test.
  const int64_t limit = 10 * int64_t(length) + 65536;
  for (int64_t size = 2 * int64_t(length) + 1024;; size *= 2) {
    if (size > limit) size = limit;
    if (size > INT32_MAX) return false;
    char* buffer = static_cast<char*>(std::malloc(size_t(size)));
    if (!buffer) return false;
    char* out = nullptr;
    int32_t outLen = 0;
    const int32_t rc = VRKProcess(markup, length, buffer, int32_t(size), 0, "\n", f, fontSize, &out, &outLen, nullptr);
    if (rc == 0) data->assign(out, out + outLen);
    std::free(buffer);
    if (rc == 0) return true;
    // The built-in formats install no hooks, so any failure is a buffer too small.
    if (size >= limit) return false;
  }
}

bool VRKDataWithVRK(const char* markup, int32_t length, int32_t fontSize, std::vector<char>* data) {
  return VRKDataWithVRK(markup, length, fontSize, 'r', data);
}

bool VRKDataWithVRKString(std::string_view text, int32_t fontSize, char format, std::vector<char>* data) {
  // Tested before the cast, which would otherwise cut the length.
  if (text.size() > size_t(INT32_MAX)) {
    data->clear();
    return false;
  }
  return VRKDataWithVRK(text.data(), int32_t(text.size()), fontSize, format, data);
}
