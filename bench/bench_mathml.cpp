// bench_mathml: the MathML rows against the MathML engine that lays their text out. mathml of a 100 x 100
// matrix of random numbers, and latex2mathml of a page of TeX (about 3000 characters of assorted formulas),
// each timed as a row call on the engine's stack (arguments pushed outside the timing), beside the MathML
// engine's first pass (layout) and second pass (drawing into callbacks that do nothing) over the result
// wrapped in a math element. Best of several passes; the layout must succeed.
// Usage: bench_mathml [passes]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "markup/mml_engine.h"
#include "textio/zia_latex2mathml.h"
#include "textio/zia_mathml.h"

namespace {

// Fixed metrics: every byte that starts a character is 10 units wide at level 0, halved per script level.
void Measure(const void* text, int32_t length, int32_t level, uint8_t, uint8_t, MMLBox* box, void*) {
  const auto* bytes = static_cast<const uint8_t*>(text);
  int32_t chars = 0;
  for (int32_t k = 0; k < length; ++k) chars += (bytes[k] & 0xC0) != 0x80;
  const double scale = 1.0 / double(1 << (level < 0 ? 0 : level > 8 ? 8 : level));
  box->width = 10 * scale * chars;
  box->ascent = 7 * scale;
  box->descent = -3 * scale;
}
int32_t DrawText(const void*, int32_t, int32_t, uint8_t, uint8_t, const uint8_t*, double, double, void*) { return 1; }
int32_t DrawLine(const double*, const double*, int32_t, int32_t, const uint8_t*, uint8_t, void*) { return 1; }
void* Alloc(int64_t nBytes, void*) { return std::malloc(size_t(nBytes > 0 ? nBytes : 1)); }
void Free(void* block, void*) { std::free(block); }

struct LayoutTimes {
  double layout = 1e300, draw = 1e300;
  int32_t code = 0;
};

LayoutTimes TimeLayout(const std::string& text, int passes) {
  LayoutTimes t;
  for (int p = 0; p < passes && t.code == 0; ++p) {
    MMLContext ctx;
    MMLInit(&ctx, true);
    MMLSetCB(&ctx, Measure, DrawText, DrawLine, DrawLine, nullptr);
    MMLSetMemCB(&ctx, Alloc, Free, nullptr);
    MMLBox* root = nullptr;
    const double t0 = bench::Now();
    t.code = MMLParse1(&ctx, text.data(), int32_t(text.size()), &root);
    const double t1 = bench::Now();
    if (t.code == 0) t.code = MMLParse2(&ctx, text.data(), int32_t(text.size()));
    const double t2 = bench::Now();
    MMLRelease(&ctx);
    if (t1 - t0 < t.layout) t.layout = t1 - t0;
    if (t2 - t1 < t.draw) t.draw = t2 - t1;
  }
  return t;
}

// Top string as bytes (the rows write ASCII and the TeX page is ASCII), then dropped.
std::string PopText(ZIAContext* ctx) {
  ZIAUnit* units = nullptr;
  int64_t n = 0;
  std::string s;
  if (ZIA_GetWString(ctx, 0, &units, &n) == 0) s.assign(units, units + n);
  ZIA_RemoveObjects(ctx, 0, 1);
  return s;
}

std::string TexPage() {
  static const char* const kPieces[] = {
      "\\frac{a_{k}+b^{2}}{\\sqrt{x_{k}^{2}+1}}", "\\sum_{i=1}^{n} \\alpha_{i} x^{i}",
      "\\int_{0}^{\\infty} e^{-t^2} dt", "\\left( \\frac{p}{q} \\right)^{n}", "\\sqrt[3]{y+\\beta}",
      "\\lim_{n} \\frac{1}{n}", "\\pmatrix{1 & 2 \\cr 3 & 4}", "\\hbox{for all } \\epsilon > 0",
  };
  std::string page;
  for (int k = 0; page.size() < 3000; ++k) page += std::string(k ? " + " : "") + kPieces[k % 8];
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = int(bench::CountArg(argc, argv, 5));
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, int64_t(64) << 20);
  if (!ctx) {
    std::fprintf(stderr, "no engine\n");
    return 1;
  }
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal;
  std::vector<double> values(100 * 100);
  for (double& v : values) v = normal(random) * 1000;

  int code = 0;
  std::string matrixText;
  const double matrixTime = bench::BestOf(
      passes,
      [&] {
        double* re = nullptr;
        code |= ZIA_PushMatrix(ctx, 100, 100, &re, nullptr);
        for (size_t k = 0; k < values.size(); ++k) ZIAStoreDouble(re + k, values[k]);
      },
      [&] { code |= XF_mathml(ctx, 1, 1, nullptr); }, [&] { matrixText = PopText(ctx); });

  const std::string page = TexPage();
  std::string texText;
  const double texTime = bench::BestOf(
      passes, [&] { code |= ZIA_PushString(ctx, int64_t(page.size()), page.data()); },
      [&] { code |= XF_latex2mathml(ctx, 1, 1, nullptr); }, [&] { texText = PopText(ctx); });
  if (code != 0) {
    std::fprintf(stderr, "a row failed: %d\n", code);
    return 1;
  }
  const LayoutTimes matrixLayout = TimeLayout(matrixText, passes);
  const LayoutTimes texLayout = TimeLayout("<math>" + texText + "</math>", passes);
  if (matrixLayout.code != 0 || texLayout.code != 0) {
    std::fprintf(stderr, "layout failed: %d %d\n", matrixLayout.code, texLayout.code);
    return 1;
  }
  std::printf("best of %d passes, ms          %10s %10s %10s %10s\n", passes, "row", "layout", "draw", "bytes");
  std::printf("mathml 100x100 matrix          %10.3f %10.3f %10.3f %10zu\n", matrixTime * 1e3,
              matrixLayout.layout * 1e3, matrixLayout.draw * 1e3, matrixText.size());
  std::printf("latex2mathml %zu-char TeX page %10.3f %10.3f %10.3f %10zu\n", page.size(), texTime * 1e3,
              texLayout.layout * 1e3, texLayout.draw * 1e3, texText.size());
  return 0;
}
