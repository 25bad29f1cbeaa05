// Random TeX with a fixed seed (ZIA_TEX_FUZZ_SEED and ZIA_TEX_FUZZ_RUNS for longer runs on demand): token soup
// built from the converter's constructs, broken pieces of them and stray bytes, in every flag combination and
// in work areas from the minimum up. Every conversion must end with a known code; a success must give valid
// UTF-8 that xmllint accepts and the MathML engine lays out and draws, the same text through the 16-bit reader, and the
// same text in any smaller work area that still suffices (smaller ones answer 7 or 32). The work area is a heap block
// of exactly its size, so the sanitizer build traps any overrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "markup/tex_convert.h"
#include "markup/tex_layout.h"
#include "markup/tex_mathml.h"

namespace {

using Rng = std::mt19937_64;

uint64_t Seed() {
  const char* s = std::getenv("ZIA_TEX_FUZZ_SEED");
  return s ? std::strtoull(s, nullptr, 10) : 20261214;
}
int Runs(int fallback) {
  const char* s = std::getenv("ZIA_TEX_FUZZ_RUNS");
  return s ? std::atoi(s) : fallback;
}
int Pick(Rng& rng, int n) { return int(rng() % uint64_t(n)); }

const char* const kPieces[] = {
    "x", "y", "2", "3.5", ".", "+", "-", "*", "/", "|", "=", "<", ">", ":", ",", ";", "!", "?", "'", "''", "^",
    "_", "{", "}", "(", ")", "[", "]", "&", "#", "#1", "$", "$$", " ", "\n", "\\frac", "\\frac12", "\\over",
    "\\atop", "\\root", "\\of", "\\sqrt", "\\hat", "\\vec", "\\underline", "\\phantom", "\\left", "\\right",
    "\\left(", "\\right)", "\\left.", "\\right.", "\\left\\{", "\\right|", "\\not", "\\not=", "\\not<", "\\sum",
    "\\int", "\\prod", "\\limits", "\\nolimits", "\\lim", "\\sin", "\\liminf", "\\operatorname{f}",
    "\\operatorname{", "\\hbox{a<b}", "\\hbox{\"&\"}", "\\hbox{", "\\color{red}", "\\color{orange}",
    "\\color{", "\\color{pink}", "\\bf", "\\rm", "\\mit", "\\pmatrix", "\\pmatrix{", "\\Vmatrix", "\\matrix{",
    "\\cr", "\\\\", "\\begin{array}{lrc}", "\\begin{array}{", "\\begin{", "\\end{array}", "\\end{", "\\,",
    "\\quad", "\\!", "\\alpha", "\\Omega", "\\leq", "\\to", "\\cdots", "\\{", "\\}", "\\backslash", "\\|",
    "\\overset", "\\underset", "\\", "\\foo", "\xC3\xA9", "\xF0\x9D\x90\x80", "\xE2\x82\xAC", "\xFF", "\x01",
    "\xEE\x80\x80",
};
constexpr int kPieceCount = int(sizeof(kPieces) / sizeof(kPieces[0]));

std::string RandomTex(Rng& rng) {
  std::string tex;
  const int n = 1 + Pick(rng, 30);
  for (int i = 0; i < n; ++i) {
    if (Pick(rng, 40) == 0) {
      tex += char(Pick(rng, 256));
    } else {
      tex += kPieces[Pick(rng, kPieceCount)];
    }
  }
  return tex;
}

// A formula built from the grammar the converter accepts, so that most reach the writer.
std::string Expr(Rng& rng, int depth);
std::string Term(Rng& rng, int depth) {
  static const char* const kAtoms[] = {"x", "y", "12", "3.5", "\\alpha", "\\infty", "\xC3\xA9", "\xF0\x9D\x90\x80"};
  if (depth <= 0 || Pick(rng, 3) == 0) return kAtoms[Pick(rng, 8)];
  const std::string a = Expr(rng, depth - 1), b = Expr(rng, depth - 1);
  switch (Pick(rng, 22)) {
    case 0: return "{" + a + "}";
    case 1: return "\\frac{" + a + "}{" + b + "}";
    case 2: return "\\sqrt{" + a + "}";
    case 3: return "x^{" + a + "}";
    case 4: return "x_{" + a + "}^{" + b + "}";
    case 5: return "\\left(" + a + "\\right)";
    case 6: return "(" + a + ")";
    case 7: return "f(" + a + ")";
    case 8: return "\\sum_{" + a + "}^{" + b + "}";
    case 9: return "\\pmatrix{" + a + "&" + b + "\\cr " + b + "&" + a + "}";
    case 10: return "\\begin{array}{lc}" + a + "&" + b + "\\\\" + b + "\\end{array}";
    case 11: return "\\hbox{a<b & c}";
    case 12: return "{\\color{orange}" + a + "}";
    case 13: return "\\root " + a + " \\of {" + b + "}";
    case 14: return "\\overset{" + a + "}{" + b + "}";
    case 15: return "\\lim_{" + a + "} " + b;
    case 16: return "\\hat{" + a + "}";
    case 17: return "{" + a + " \\over " + b + "}";
    case 18: return "y'";
    case 19: return "{\\bf " + a + "}";
    case 20: return "\\int\\limits_0^1 " + a;
    default: return "\\sin " + a;
  }
}
std::string Expr(Rng& rng, int depth) {
  static const char* const kOps[] = {"+", "-", "=", "\\leq ", ",", "*", "/", "", " ", "\\,", "\\not="};
  std::string e = Term(rng, depth);
  for (int n = Pick(rng, 4); n > 0; --n) e += std::string(kOps[Pick(rng, 11)]) + Term(rng, depth);
  return e;
}

// A grammatical formula, sometimes damaged: a range cut out or a piece put in.
std::string MutatedTex(Rng& rng) {
  std::string tex = Expr(rng, 1 + Pick(rng, 3));
  for (int n = Pick(rng, 3) == 0 ? 1 + Pick(rng, 2) : 0; n > 0 && !tex.empty(); --n) {
    const size_t at = size_t(Pick(rng, int(tex.size())));
    if (Pick(rng, 2)) {
      tex.erase(at, size_t(1 + Pick(rng, 4)));
    } else {
      tex.insert(at, kPieces[Pick(rng, kPieceCount)]);
    }
  }
  return tex;
}

// Decodes strict UTF-8; false when the text is not.
bool DecodeUtf8(const std::string& s, std::u16string* units) {
  units->clear();
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    uint32_t v = more == 0 ? b : more == 1 ? (b & 0x1Fu) : more == 2 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k <= more; ++k) {
      if (i + size_t(k) >= s.size() || (uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
      v = (v << 6) | (uint8_t(s[i + size_t(k)]) & 0x3Fu);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (v < kMin[more] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    if (v >= 0x10000) {
      units->push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
      units->push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
    } else {
      units->push_back(char16_t(v));
    }
    i += size_t(more) + 1;
  }
  return true;
}

TEST(TexMathmlFuzz, TokenSoup) {
  Rng rng(Seed());
  const int runs = Runs(10000);
  std::vector<std::string> outputs;
  int successes = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string tex = run % 2 ? RandomTex(rng) : MutatedTex(rng);
    const uint32_t flags = uint32_t(Pick(rng, 16));
    SCOPED_TRACE("TeX: " + tex + " flags " + std::to_string(flags));
    const TexResult r = ConvertTex(tex, flags, 1 << 14);
    ASSERT_TRUE(r.code >= 0 && r.code <= 34 && r.code != 30) << r.code;
    if (r.code != 0) continue;
    ++successes;
    std::u16string units;
    ASSERT_TRUE(DecodeUtf8(r.text, &units)) << r.text;
    EXPECT_EQ(LayOutConverted(r.text), 0) << r.text;
    if (outputs.size() < 4000) outputs.push_back(r.text);

    // The 16-bit reader gives the same text.
    std::u16string source;
    if (DecodeUtf8(tex, &source)) {
      std::unique_ptr<uint32_t[]> ws(new uint32_t[1 << 14]);
      ASSERT_EQ(STPParse(source.data(), int32_t(source.size()), STPGetSourceCharUTF16, STPWriteMathML, nullptr,
                         flags, ws.get(), 1 << 14),
                0);
      const char* text = nullptr;
      int32_t length = 0;
      ASSERT_EQ(STPGetUtf8(ws.get(), &text, &length), 0);
      EXPECT_EQ(std::string(text, size_t(length)), r.text);
    }

    // A random smaller work area either suffices with the same text or says it is too small.
    const int32_t words = 256 + Pick(rng, 1200);
    const TexResult small = ConvertTex(tex, flags, words);
    if (small.code == 0) {
      EXPECT_EQ(small.text, r.text);
    } else {
      EXPECT_TRUE(small.code == 7 || small.code == 32) << words << ": " << small.code;
    }
  }
  EXPECT_GT(successes, runs / 5);  // the soup must reach the writer often enough to test it
  EXPECT_EQ(XmllintFragments(outputs), "");
}

}  // namespace
