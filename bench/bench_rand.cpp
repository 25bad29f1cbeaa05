// rand(1, 10^7) through the built-in routine against a plain C++ loop of the same generator (kiss, the
// default) writing the same doubles. Prints the best time of ten passes and the ratio to the loop. Run on
// demand (not a test).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_rand.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kCount = 10000000;
constexpr int kPasses = 10;

struct Kiss {
  uint32_t s0 = 362436069u, s1 = 521288629u, s2 = 380116160u, s3 = 123456789u;
  uint32_t Next() {
    s0 = 36969u * (s0 & 65535u) + (s0 >> 16);
    s1 = 18000u * (s1 & 65535u) + (s1 >> 16);
    const uint32_t m = (s0 << 16) + s1;
    s2 = 69069u * s2 + 1234567u;
    uint32_t x = s3;
    x ^= x << 17;
    x ^= x >> 13;
    x ^= x << 5;
    s3 = x;
    return (m ^ s2) + s3;
  }
};

}  // namespace

int main() {
  const int64_t bytes = 2 * kCount * 8 + (int64_t(1) << 24);
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, bytes);
  if (!ctx) return 1;

  // The routine's arguments are pushed, and its result read and dropped, outside the timing.
  double check = 0;
  const double routineBest = bench::BestOf(
      kPasses, [&] { if (ZIA_PushReal(ctx, 1) || ZIA_PushReal(ctx, double(kCount))) std::exit(1); },
      [&] { if (MS_rand(ctx, 0, 2)) std::printf("routine failed\n"); },
      [&] {
        check += ZIALoadDouble(ZIAPayloadAt(ctx, 0) + kCount - 1);
        ZIA_RemoveObjects(ctx, 0, 1);
      });
  std::vector<double> out(static_cast<size_t>(kCount));
  Kiss kiss;
  const double loopBest = bench::BestOf(
      kPasses, [] {},
      [&] {
        for (int64_t k = 0; k < kCount; ++k) out[size_t(k)] = kiss.Next() / 4294967296.0;
      },
      [&] { check += out[size_t(kCount - 1)]; });
  std::printf("%-14s %12s %12s %8s   (best of %d passes over %lld doubles)\n", "generator", "routine ms", "loop ms",
              "ratio", kPasses, static_cast<long long>(kCount));
  std::printf("%-14s %12.2f %12.2f %8.2f\n", "rand (kiss)", 1e3 * routineBest, 1e3 * loopBest,
              routineBest / loopBest);
  std::printf("(checksum %.6g)\n", check);
  return 0;
}
