// conv of two 10^5-element rows and filter over 10^7 samples through the built-in routines against plain
// C++ loops doing the same arithmetic. Prints the best time of a few passes and the ratio to the loop. Run
// on demand (not a test).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_signal.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kConvLength = 100000;
constexpr int64_t kSamples = 10000000;
constexpr int kPasses = 3;
constexpr int kConvPasses = 1;  // 10^10 multiply-adds each

// The product needs 64 bits: k near 10^7 gives about 7.9 * 10^10. The remainder plus 1 runs from 1
// to 1000003, so values stay strictly between -0.5 and 0.5 and repeat exactly from run to run.
double Fill(int64_t k) { return double((k * 7919) % 1000003 + 1) / 1000004.0 - 0.5; }

int PushRow(ZIAContext* ctx, const std::vector<double>& v) {
  double* re = nullptr;
  if (int code = ZIA_PushMatrix(ctx, 1, int64_t(v.size()), &re, nullptr)) return code;
  std::copy(v.begin(), v.end(), re);
  return 0;
}

// Both times come in seconds and are printed in ms; a ratio above 1 means the routine is slower
// than the loop.
void Report(const char* name, double routine, double loop) {
  std::printf("%-22s %12.2f %12.2f %8.2f\n", name, 1e3 * routine, 1e3 * loop, routine / loop);
}

}  // namespace

int main() {
  // Room for four rows of 10^7 doubles (320 MB) plus 16 MiB.
  const int64_t bytes = 4 * kSamples * 8 + (int64_t(1) << 24);
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, bytes);
  if (!ctx) return 1;
  std::printf("%-22s %12s %12s %8s   (best of %d passes; conv one)\n", "operation", "routine ms", "loop ms", "ratio",
              kPasses);
  // Takes one element of each result and is printed at the end, so the compiler cannot drop the
  // plain loops as unused work.
  double check = 0;

  // conv: two rows of 10^5.
  std::vector<double> a(kConvLength), b(kConvLength), c(2 * kConvLength - 1);
  for (int64_t k = 0; k < kConvLength; ++k) a[size_t(k)] = Fill(k), b[size_t(k)] = Fill(k + 17);
  double routine = bench::BestOf(
      kConvPasses, [&] { if (PushRow(ctx, a) || PushRow(ctx, b)) std::exit(1); },
      [&] { if (MS_conv(ctx, 2)) std::printf("conv failed\n"); },
      [&] {
        // Zero-based element 100000 of 199999, the same one the loop below adds from c.
        check += ZIALoadDouble(ZIAPayloadAt(ctx, 0) + kConvLength);
        ZIA_RemoveObjects(ctx, 0, 1);
      });
  double loop = bench::BestOf(
      kConvPasses, [] {},
      [&] {
        // The loop accumulates into c, so clearing it is part of the timed work.
        std::fill(c.begin(), c.end(), 0.0);
        for (int64_t i = 0; i < kConvLength; ++i)
          for (int64_t j = 0; j < kConvLength; ++j) c[size_t(i + j)] += a[size_t(i)] * b[size_t(j)];
      },
      [&] { check += c[size_t(kConvLength)]; });
  Report("conv 1e5 x 1e5", routine, loop);

  // filter: a second-order section over 10^7 samples.
  const std::vector<double> fb = {0.2, 0.3, 0.2}, fa = {1.0, -0.5, 0.25};
  std::vector<double> x(kSamples), y(kSamples);
  for (int64_t k = 0; k < kSamples; ++k) x[size_t(k)] = Fill(k);
  if (PushRow(ctx, x)) return 1;
  // x stays on the stack across passes. With fb and fa pushed above it, x is at index 2, and
  // picking it gives the argument order fb, fa, x.
  routine = bench::BestOf(
      kPasses, [&] { if (PushRow(ctx, fb) || PushRow(ctx, fa) || ZIA_PickObjects(ctx, 2, 1)) std::exit(1); },
      [&] { if (MS_filter(ctx, 3, 1)) std::printf("filter failed\n"); },
      [&] {
        check += ZIALoadDouble(ZIAPayloadAt(ctx, 0) + kSamples - 1);
        ZIA_RemoveObjects(ctx, 0, 1);
      });
  loop = bench::BestOf(
      kPasses, [] {},
      [&] {
        double z0 = 0, z1 = 0;
        for (int64_t i = 0; i < kSamples; ++i) {
          const double xi = x[size_t(i)];
          const double yi = fb[0] * xi + z0;
          // z0 must be updated before z1 because it needs the previous z1. No division by fa[0] is
          // needed, as it is 1. A first sample of 1 gives yi = 0.2, z0 = 0.3 + 0.1 = 0.4 and z1 =
          // 0.2 - 0.05 = 0.15.
          z0 = (fb[1] * xi + z1) - fa[1] * yi;
          z1 = fb[2] * xi - fa[2] * yi;
          y[size_t(i)] = yi;
        }
      },
      [&] { check += y[size_t(kSamples - 1)]; });
  Report("filter 1e7, order 2", routine, loop);
  std::printf("(checksum %.6g)\n", check);
  return 0;
}
