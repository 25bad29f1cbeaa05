// Random markup with a fixed seed (ZIA_VRK_FUZZ_SEED and ZIA_VRK_FUZZ_RUNS for longer runs on demand): soup of
// the parser's marks, broken pieces of them, text, line ends and stray bytes, in every built-in format (and two
// with hooks, plugins, math and a source rewriter), with random options and buffer sizes. A conversion must
// answer 0 or 1 (or the rewriter's 2 for lack of room); a success must be NUL-terminated, count no more UTF-16
// units than bytes, and give the same text as in a large buffer. Buffers are heap blocks of exactly their size,
// so the sanitizer build traps overruns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "markup/vrk_convert.h"
#include "markup/vrk_inline.h"

namespace {

using Rng = std::mt19937_64;

uint64_t Seed() {
  const char* s = std::getenv("ZIA_VRK_FUZZ_SEED");
  return s ? std::strtoull(s, nullptr, 10) : 20261215;
}
int Runs(int fallback) {
  const char* s = std::getenv("ZIA_VRK_FUZZ_RUNS");
  return s ? std::atoi(s) : fallback;
}
int Pick(Rng& rng, int n) { return int(rng() % uint64_t(n)); }

const char* const kPieces[] = {
    "a",   "word", " ",    "  ",   "\t",   "\n",  "\n\n", "\r\n", "\r",   "=",   "==",   "== ", "===",  "*",
    "**",  "#",    "##",   ";",    ":",    "::",  "-",    "----", "/",    "//",  "_",    "__",  "^^",   ",,",
    "[[",  "]]",   "{{",   "}}",   "{{{",  "}}}", "}}}}", "|",    "|=",   "| ",  "\\",   "\\\\", "~",   "~~",
    "<",   "<<",   "<<<",  ">>",   ">>>",  "$$",  "$",    "abc://d", "[[t|", "{{p|", "<<toc ", "<<md ", "<<blk ",
    "x\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xFF", "%", "%{", "%%{", "%L", "&", "\"",
    "javascript:", "\n* ", "\n# ", "\n; ", "\n: ", "\n|", "\n{{{\n", "\n}}}\n", "\n= ", "\n----\n", "\n<<\n",
    "\n>>\n", "TODO",
};

int32_t Plugin(const char*, int32_t, const char* data, int32_t dataLength, VRKContext* ctx, void*) {
  return VRKAddString(data, dataLength, 0, ctx) ? 0 : 1;
}
int32_t Math(const char* math, int32_t length, int32_t, VRKContext* ctx, void*) {
  return VRKAddString(math, length, 0, ctx) ? 0 : 1;
}
int32_t Rewrite(const char* src, int32_t srcLen, int32_t* index, VRKContext* ctx, void*) {
  if (srcLen - *index < 4 || std::memcmp(src + *index, "TODO", 4) != 0) return 0;
  if (!VRKAddString("**[[todo]]**", -1, 0, ctx)) return 2;  // no room: the conversion stops with 2
  *index += 4;
  return 1;
}
int32_t Hook(int32_t, int32_t, int32_t, const char*, int32_t, int32_t line, VRKContext*, void*) {
  return line > 0 ? 0 : 77;  // line numbers are positive
}

TEST(VRKProcessFuzz, RandomMarkup) {
  static const VRKPluginEntry plugins[] = {
      {"toc", 0, Plugin, nullptr}, {"md", 2, Plugin, nullptr}, {"blk", 4, Plugin, nullptr},
      {"t", 9, Plugin, nullptr},   {"h", 17, Plugin, nullptr}, {nullptr, 0, nullptr, nullptr},
  };
  static const VRKSourceRewriter rewriters[] = {{Rewrite, nullptr}, {nullptr, nullptr}};
  static std::vector<uint32_t> words(1 << 14);
  static VRKMathWork work{words.data(), int32_t(words.size())};
  VRKOutputFormat hooked = VRKOutputFormatHTML;
  hooked.pluginTable = plugins;
  hooked.mathFun = Math;
  hooked.sourceRewriters = rewriters;
  hooked.containerHookFun = Hook;
  hooked.blockHookFun = Hook;
  hooked.inlineHookFun = Hook;
  VRKOutputFormat mathml = VRKOutputFormatRTF;
  mathml.mathFun = VRKMathFunMathML;
  mathml.mathData = &work;
  mathml.pluginTable = plugins;
  const VRKOutputFormat* formats[] = {&VRKOutputFormatText, &VRKOutputFormatTextCompact, &VRKOutputFormatDebug,
                                      &VRKOutputFormatVRK,  &VRKOutputFormatHTML,        &VRKOutputFormatRTF,
                                      &VRKOutputFormatLaTeX, VRKFormatForChar('D'),      &hooked,
                                      &mathml};
  Rng rng(Seed());
  const int runs = Runs(3000);
  for (int run = 0; run < runs; ++run) {
    std::string doc;
    for (int k = 0, n = Pick(rng, 60); k < n; ++k) doc += kPieces[Pick(rng, int(std::size(kPieces)))];
    const VRKOutputFormat* f = formats[Pick(rng, int(std::size(formats)))];
    int32_t options = int32_t(rng() & 0x7FFFFF);
    if (Pick(rng, 2)) options &= VRKOptMath | VRKOptVerbatimAsCode | VRKOptNumberLevel1 | VRKOptHeadingIds;
    SCOPED_TRACE(testing::Message() << "run " << run << " options " << options << " doc [" << doc << "]");
    const VRKResult full = ConvertVRK(doc, f, options);
    ASSERT_EQ(full.code, 0);
    ASSERT_TRUE(full.terminated);
    ASSERT_LE(full.utf16, int32_t(full.text.size()));
    // A random smaller buffer fails cleanly or gives the same text.
    const int32_t size = Pick(rng, 2 * int32_t(doc.size() + full.text.size()) + 16);
    const VRKResult small = ConvertVRK(doc, f, options, size);
    ASSERT_TRUE(small.code == 0 || small.code == 1 || (small.code == 2 && f == &hooked)) << small.code;
    if (small.code == 0) {
      ASSERT_EQ(small.text, full.text);
    }
  }
}

}  // namespace
