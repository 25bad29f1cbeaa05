// lower and upper of a text of 2^20 units (mixed Latin, Greek, Cyrillic, CJK and ASCII) through their row,
// in place on a string on the stack, and UTF-8 encoding of the same text. Prints the best time of a few
// passes, in processor time. Run on demand.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/zia_charset.h"
#include "engine/zia_context.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kUnits = int64_t(1) << 20;
constexpr int kPasses = 5;

// Processor time of this process: the machine may be shared.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void* Selector(char c) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned char>(c))); }

}  // namespace

int main() {
  const int64_t bytes = int64_t(1) << 26;
  std::vector<int64_t> block(size_t(bytes / 8));
  ZIAContext* ctx = nullptr;
  if (ZIA_New(block.data(), bytes, &ctx)) return 1;
  std::mt19937 rng(7);
  const uint16_t ranges[][2] = {{0x20, 0x7E}, {0xC0, 0x24F}, {0x391, 0x3C9}, {0x400, 0x4FF}, {0x4E00, 0x9FFF}};
  std::vector<uint16_t> text(static_cast<size_t>(kUnits));
  for (uint16_t& u : text) {
    const auto& r = ranges[rng() % 5];
    u = uint16_t(r[0] + rng() % (r[1] - r[0] + 1));
  }
  if (ZIA_PushWString(ctx, kUnits, text.data())) return 1;
  for (char which : {'l', 'u'}) {
    double best = 1e9;
    for (int pass = 0; pass < kPasses; ++pass) {
      const double t0 = CpuSeconds();
      if (XF_UnicodeChangeCase(ctx, 1, 1, Selector(which))) return 1;
      best = std::min(best, CpuSeconds() - t0);
    }
    std::printf("%s of %lld units: %.2f ms\n", which == 'l' ? "lower" : "upper", static_cast<long long>(kUnits),
                best * 1e3);
  }
  double best = 1e9;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (ZIA_PickObjects(ctx, 0, 1)) return 1;
    const double t0 = CpuSeconds();
    if (XF_Utf8Encode(ctx, 1, 1, nullptr)) return 1;
    best = std::min(best, CpuSeconds() - t0);
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  std::printf("utf8encode of %lld units: %.2f ms\n", static_cast<long long>(kUnits), best * 1e3);
  return 0;
}
