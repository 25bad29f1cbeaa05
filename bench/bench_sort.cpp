// sort of 10^7 random doubles through the built-in (with and without the permutation output) against
// std::sort of the same data. sort works in place on its argument, so every pass sorts a fresh copy made
// outside the timing. Prints the best time of a few passes and the ratio to std::sort. Run on demand.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_sort.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kCount = 10000000;
constexpr int kPasses = 3;

}  // namespace

int main() {
  const int64_t bytes = 5 * kCount * 8 + (int64_t(1) << 24);
  std::vector<int64_t> block;
  ZIAContext* ctx = bench::NewEngine(block, bytes);
  if (!ctx) return 1;
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> uniform(-1e6, 1e6);
  std::vector<double> data(static_cast<size_t>(kCount));
  for (double& v : data) v = uniform(rng);
  double* x = nullptr;
  if (ZIA_PushMatrix(ctx, 1, kCount, &x, nullptr)) return 1;
  std::copy(data.begin(), data.end(), x);

  double check = 0;
  std::vector<double> copy(data.size());
  const double reference = bench::BestOf(
      kPasses, [&] { std::copy(data.begin(), data.end(), copy.begin()); },
      [&] { std::sort(copy.begin(), copy.end()); }, [&] { check += copy[size_t(kCount / 2)]; });
  std::printf("%-22s %12s %12s %8s   (best of %d passes over %lld random doubles)\n", "sort", "routine ms",
              "std::sort ms", "ratio", kPasses, static_cast<long long>(kCount));
  for (int nOut : {1, 2}) {
    const double best = bench::BestOf(
        kPasses, [&] { ZIA_PickObjects(ctx, 0, 1); },
        [&] { if (MS_sort(ctx, 1, nOut)) std::printf("sort failed\n"); },
        [&] {
          const double mid = ZIALoadDouble(ZIAPayloadAt(ctx, 0) + kCount / 2);
          if (mid != copy[size_t(kCount / 2)]) std::printf("sort gave a different median\n");
          check += mid;
          ZIA_RemoveObjects(ctx, 0, nOut);
        });
    std::printf("%-22s %12.1f %12.1f %8.2f\n", nOut == 1 ? "values" : "values and positions", 1e3 * best,
                1e3 * reference, best / reference);
  }
  std::printf("(checksum %g)\n", check);
  return 0;
}
