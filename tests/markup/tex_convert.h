// Helpers of the TeX converter tests: one conversion into a heap work area of exactly the given size (so the
// sanitizer build traps any overrun), and a well-formedness check of MathML outputs through xmllint.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "markup/tex_mathml.h"

struct TexResult {
  int32_t code = 0;
  std::string text;  // the MathML text when code is 0
};

inline TexResult ConvertTex(const std::string& tex, uint32_t flags = STP_DISPLAY, int32_t words = 1 << 16,
                            STPWriterFn writer = STPWriteMathML) {
  // Exactly `words` words (the allocator aligns them for the work area's pointers).
  std::unique_ptr<uint32_t[]> block(new uint32_t[size_t(words)]);
  uint32_t* ws = block.get();
  TexResult r;
  r.code = STPParse(tex.data(), int32_t(tex.size()), STPGetSourceCharUtf8, writer, nullptr, flags, ws, words);
  if (r.code != 0 || writer == nullptr) return r;
  const char* text = nullptr;
  int32_t length = 0;
  r.code = STPGetUtf8(ws, &text, &length);
  if (r.code == 0) r.text.assign(text, size_t(length));
  return r;
}

// The entities the writer's templates use; xmllint needs them declared (their values do not matter here).
inline const char* kMathEntities[] = {
    "it", "af", "prime", "Prime", "tprime", "qprime", "lang", "rang", "prod", "coprod", "sum", "int", "Int",
    "iiint", "iiiint", "oint", "Conint", "bigwedge", "bigvee", "bigcap", "bigcup", "bigodot", "bigoplus",
    "bigotimes", "biguplus", "bigsqcup", "OverBar", "breve", "caron", "TripleDot", "DoubleDot", "dot",
    "UnderBar", "RightArrow", "Vert", "CenterDot", "ImaginaryI"};

// Runs xmllint once over all fragments, each wrapped in a math element, and returns its diagnostics ("" when
// all are well-formed). Without xmllint, returns "" at once.
inline std::string XmllintFragments(const std::vector<std::string>& fragments) {
#ifdef ZIA_XMLLINT
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE all [\n";
  for (const char* e : kMathEntities) doc += std::string("<!ENTITY ") + e + " \"&#x2062;\">\n";
  doc += "]>\n<all>\n";
  for (const std::string& f : fragments) doc += "<math>" + f + "</math>\n";
  doc += "</all>\n";
  char path[] = "/tmp/tex_mathml_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "cannot create a temporary file";
  FILE* f = fdopen(fd, "wb");
  std::fwrite(doc.data(), 1, doc.size(), f);
  std::fclose(f);
  const std::string command = std::string(ZIA_XMLLINT) + " --noout " + path + " 2>&1";
  std::string diagnostics;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) diagnostics.append(buffer, n);
    if (pclose(p) != 0 && diagnostics.empty()) diagnostics = "xmllint failed";
  }
  std::remove(path);
  return diagnostics;
#else
  (void)fragments;
  return "";
#endif
}
