// Random MathML through both passes of the engine, with a fixed seed (ZIA_MML_FUZZ_SEED and ZIA_MML_FUZZ_RUNS
// for longer runs on demand): trees of every element with random attributes and texts, mostly with the child
// counts the elements want, some cut short or with bytes changed; read as UTF-8 and as 16-bit text, with and
// without a curve callback, with a refusing drawing callback or a failing allocation now and then. The engine
// must answer a known code, release every block, hand the line callback 1 to 106 points and the curve
// callback 1 + 3k, and draw finite coordinates for unchanged texts. The sanitizer build traps the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "markup/mml_engine.h"
#include "markup/mml_internal.h"
#include "markup/mml_recorder.h"

namespace {

using Rng = std::mt19937_64;

uint64_t Seed() {
  const char* s = std::getenv("ZIA_MML_FUZZ_SEED");
  return s ? std::strtoull(s, nullptr, 10) : 20261215;
}
int Runs(int fallback) {
  const char* s = std::getenv("ZIA_MML_FUZZ_RUNS");
  return s ? std::atoi(s) : fallback;
}
int Pick(Rng& rng, int n) { return int(rng() % uint64_t(n)); }
template <size_t N>
const char* From(Rng& rng, const char* const (&list)[N]) {
  return list[Pick(rng, int(N))];
}

const char* const kElements[] = {"math",  "merror", "mfenced", "mfrac",  "mi",     "mn",       "mo",
                                 "mover", "mpadded", "mphantom", "mroot", "mrow",  "ms",       "mspace",
                                 "msqrt", "msub",   "msubsup", "msup",   "mtable", "mtd",      "mtext",
                                 "mtr",   "munder", "munderover", "foo", "m:mrow"};
const char* const kTexts[] = {
    "x",        "sin",     "-",        "'",        "(",        ")",        "[",         "]",       "{",
    "}",        "|",       "/",        "<",        "&gt;",     "\\",       "&int;",     "&Int;",   "&iiint;",
    "&iiiint;", "&oint;",  "&Conint;", "&sum;",    "&prod;",   "&coprod;", "&bigcap;",  "&bigcup;", "&biguplus;",
    "&bigwedge;", "&bigvee;", "&bigoplus;", "&#x2232;", "^",   "~",        "&caron;",   "&breve;", "&OverBar;",
    "&RightArrow;", "&LeftArrow;", "&LeftRightArrow;", "&OverBracket;", "&UnderBracket;", "&OverParenthesis;",
    "&UnderParenthesis;", "&OverBrace;", "&UnderBrace;", "_", "&DoubleDot;", "&dot;", "&TripleDot;",
    "&DotDot;", "&Vert;", "&lceil;", "&rceil;", "&lfloor;", "&rfloor;", "&lang;", "&rang;", "=", "+",
    "&PlusMinus;", ",", "&it;", "&ic;", "&af;", "&prime;", "&alpha;", "12.5", " a b ", "&#x1D400;", "&amp;",
};
const char* const kAttrNames[] = {"mathcolor", "mathvariant", "stretchy", "open", "close", "width", "height",
                                  "depth", "lspace", "voffset", "columnalign", "m:width"};
const char* const kAttrValues[] = {
    "red",   "#f00",  "#abcdef", "#12",   "navy", "bold", "italic", "bold-italic", "normal", "true",
    "false", "",      "(",       "[",     "2em",  "-1em", "+3pt",   "10px",        "50%",    "1in",
    "0.5ex", " 7 mm", ".",       "-",     "1e3",  "left right center left right", "right", "3cm", "+0em",
};

// The child counts each element wants (-1: any).
int WantedChildren(const std::string& name, Rng& rng) {
  if (name == "mfrac" || name == "mroot" || name == "msub" || name == "msup" || name == "mover" ||
      name == "munder") {
    return 2;
  }
  if (name == "msubsup" || name == "munderover") return 3;
  return 1 + Pick(rng, 3);
}

bool IsToken(const std::string& name) { return name == "mi" || name == "mn" || name == "mo" || name == "mtext"; }

void Element(Rng& rng, int depth, std::string& out, const std::string& parent) {
  std::string name = From(rng, kElements);
  // Tables mostly get rows and cells where they belong.
  if (parent == "mtable" && Pick(rng, 4)) name = "mtr";
  if (parent == "mtr" && Pick(rng, 4)) name = "mtd";
  // Misplaced rows and cells, and text in ms, fail at once; keep them rare.
  if ((name == "mtr" && parent != "mtable") || (name == "mtd" && parent != "mtr") || name == "ms") {
    if (Pick(rng, 10)) name = "mrow";
  }
  if (depth >= 6 && Pick(rng, 2)) name = "mi";
  out += "<" + name;
  for (int a = Pick(rng, 3); a > 0; --a) {
    out += " ";
    out += From(rng, kAttrNames);
    out += "='";
    out += From(rng, kAttrValues);
    out += "'";
  }
  if (name == "mspace" && Pick(rng, 2)) {
    out += "/>";
    return;
  }
  out += ">";
  if (IsToken(name) || name == "ms" || Pick(rng, 60) == 0) {
    out += From(rng, kTexts);
  } else if (depth < 8) {
    int n = Pick(rng, 20) ? WantedChildren(name, rng) : Pick(rng, 4);
    while (n-- > 0) Element(rng, depth + 1, out, name);
  }
  out += "</" + name + ">";
}

std::string Document(Rng& rng) {
  std::string out = "<math>";
  for (int n = 1 + Pick(rng, 3); n > 0; --n) Element(rng, 1, out, "math");
  return out + "</math>";
}

void Mutate(Rng& rng, std::string& s) {
  if (s.empty()) return;
  switch (Pick(rng, 3)) {
    case 0:
      s.resize(size_t(Pick(rng, int(s.size()))));
      break;
    case 1:
      for (int k = 1 + Pick(rng, 4); k > 0; --k) s[size_t(Pick(rng, int(s.size())))] = char(Pick(rng, 256));
      break;
    default:
      s.insert(size_t(Pick(rng, int(s.size()))), From(rng, kTexts));
      break;
  }
}

TEST(MMLFuzz, BothPassesOverRandomMathML) {
  Rng rng(Seed());
  const std::set<int32_t> drawCodes = {0, 5, 6, 30};
  int laidOut = 0, drawn = 0;
  const int runs = Runs(3000);
  for (int run = 0; run < runs; ++run) {
    std::string text = Document(rng);
    const bool mutated = Pick(rng, 5) == 0;
    if (mutated) Mutate(rng, text);
    mmltest::Engine e;
    e.curves = Pick(rng, 2) == 0;
    const bool utf8 = Pick(rng, 3) != 0;
    e.Init(utf8);
    e.ctx.debugBoxes = Pick(rng, 8) == 0;
    e.ctx.debugOrigins = Pick(rng, 8) == 0;
    e.ctx.rootMargin = Pick(rng, 4) == 0 ? 0.2 : 0;
    if (Pick(rng, 10) == 0) e.heap.failAt = Pick(rng, 40);
    if (Pick(rng, 10) == 0) e.rec.refuseAt = Pick(rng, 20);
    MMLBox* root = nullptr;
    const int32_t code = e.Layout(text, &root);
    SCOPED_TRACE(text);
    if (code == 0) {
      ++laidOut;
      ASSERT_NE(root, nullptr);
      EXPECT_TRUE(std::isfinite(root->width) && std::isfinite(root->ascent) && std::isfinite(root->descent));
      root->x = 10;
      root->y = 20;
      const int32_t drawCode = e.Draw();
      EXPECT_TRUE(drawCodes.count(drawCode)) << drawCode;
      drawn += drawCode == 0;
      EXPECT_EQ(e.ctx.layout, nullptr);
    } else {
      EXPECT_EQ(root, nullptr);
      if (!mutated) {
        EXPECT_NE(code, 25) << "a text with elements";
      }
      MMLRelease(&e.ctx);
    }
    EXPECT_TRUE(e.heap.live.empty());
    for (const mmltest::DrawCall& c : e.rec.calls) {
      if (c.kind == 'L') {
        EXPECT_GE(c.xs.size(), 1u);
        EXPECT_LE(c.xs.size(), size_t(kMMLMaxFlatPoints));
      } else if (c.kind == 'C') {
        EXPECT_EQ((c.xs.size() - 1) % 3, 0u);
      }
      if (!mutated) {
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
        for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_TRUE(std::isfinite(c.xs[i]) && std::isfinite(c.ys[i]));
      }
    }
    if (HasFailure()) break;
  }
  // The generator must reach the drawing pass often enough to mean something.
  EXPECT_GT(laidOut, runs / 10);
  EXPECT_GT(drawn, runs / 20);
}

}  // namespace
