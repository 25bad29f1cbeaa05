// One VRK conversion for the tests: the buffer is a heap block of exactly the size asked for, so that the
// sanitizer build traps any write beyond it.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "markup/vrk_process.h"

struct VRKResult {
  int32_t code = -1;
  std::string text;       // the output when code is 0
  int32_t utf16 = -1;     // its length in UTF-16 units
  bool terminated = false;  // a NUL after the output
};

inline VRKResult ConvertVRK(const std::string& src, const VRKOutputFormat* format, int32_t options = 0,
                            int32_t bufSize = -1, const char* eol = "\n", int32_t fontSize = 0) {
  if (bufSize < 0) bufSize = int32_t(src.size()) * 20 + 4096;
  std::unique_ptr<char[]> buffer(new char[size_t(bufSize > 0 ? bufSize : 1)]);
  char* out = nullptr;
  int32_t outLen = -7, utf16 = -7;
  VRKResult r;
  r.code = VRKProcess(src.data(), int32_t(src.size()), buffer.get(), bufSize, options, eol, format, fontSize, &out,
                      &outLen, &utf16);
  if (r.code != 0) {
    // Nothing is stored after a failure.
    if (out != nullptr || outLen != -7 || utf16 != -7) r.code = -100;
    return r;
  }
  r.text.assign(out, size_t(outLen));
  r.utf16 = utf16;
  r.terminated = out >= buffer.get() && out + outLen < buffer.get() + bufSize && out[outLen] == 0;
  return r;
}
