// Reductions of a 10^7-element double row through the built-in routines against plain C++ loops over the
// same data: sum, mean, max with its position, all, cumsum. Each routine consumes its argument, so every
// pass works on a fresh copy, made outside the timing. Prints the best time of ten passes and the ratio to
// the loop. Run on demand (not a test).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_reduce.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kCount = 10000000;
constexpr int kPasses = 10;

// The shortest of kPasses runs of `op` on a fresh copy of the row at the top (the copy is not timed): the
// run least disturbed by other work on the machine.
double RoutinePass(ZIAContext* ctx, const std::function<int()>& op, int nResults, double* check) {
  return bench::BestOf(
      kPasses, [&] { ZIA_PickObjects(ctx, 0, 1); }, [&] { if (op()) std::printf("routine failed\n"); },
      [&] {
        *check += ZIALoadDouble(ZIAPayloadAt(ctx, 0));
        ZIA_RemoveObjects(ctx, 0, nResults);
      });
}

double LoopPass(const std::function<double()>& loop, double* check) {
  return bench::BestOf(kPasses, [&] { *check += loop(); });
}

}  // namespace

int main() {
  // Room for the row, its copy and a result of the same size.
  const int64_t bytes = 4 * kCount * 8 + (int64_t(1) << 24);
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, bytes);
  if (!ctx) return 1;
  double* x = nullptr;
  if (ZIA_PushMatrix(ctx, 1, kCount, &x, nullptr)) return 1;
  for (int64_t k = 0; k < kCount; ++k) x[k] = double((k * 7919) % 1000003 + 1) / 1000004.0;
  // Copies are made by the routines' callers on the stack, so the loops read the copy a routine would read.
  if (ZIA_PickObjects(ctx, 0, 1)) return 1;
  const double* data = reinterpret_cast<const double*>(ZIAPayloadAt(ctx, 0));

  struct Case {
    const char* name;
    std::function<int()> routine;
    int nResults;
    std::function<double()> loop;
  };
  const Case cases[] = {
      {"sum", [&] { return MS_sumprod(ctx, 's', 1); }, 1,
       [&] {
         double s = 0;
         for (int64_t k = 0; k < kCount; ++k) s += data[k];
         return s;
       }},
      {"mean", [&] { return MS_sumprod(ctx, 'm', 1); }, 1,
       [&] {
         double s = 0;
         for (int64_t k = 0; k < kCount; ++k) s += data[k];
         return s / double(kCount);
       }},
      {"max, position", [&] { return MS_minmax(ctx, 1, 1, 2); }, 2,
       [&] {
         double best = data[0];
         int64_t at = 0;
         for (int64_t k = 1; k < kCount; ++k)
           if (data[k] > best) best = data[k], at = k;
         return best + double(at);
       }},
      // No element is zero, so all reads every one (any would stop at the first).
      {"all", [&] { return MS_allany(ctx, 1, 1); }, 1,
       [&] {
         bool all = true;
         for (int64_t k = 0; k < kCount; ++k) all &= data[k] != 0;
         return double(all);
       }},
  };
  double check = 0;
  std::printf("%-14s %12s %12s %8s   (best of %d passes over %lld doubles)\n", "reduction", "routine ms", "loop ms",
              "ratio", kPasses, static_cast<long long>(kCount));
  for (const Case& c : cases) {
    const double r = RoutinePass(ctx, c.routine, c.nResults, &check);
    const double l = LoopPass(c.loop, &check);
    std::printf("%-14s %12.2f %12.2f %8.2f\n", c.name, 1e3 * r, 1e3 * l, r / l);
  }
  // cumsum works in place on its copy; the loop on a copy of its own, made outside the timing.
  std::vector<double> copy(data, data + kCount);
  const double r = RoutinePass(ctx, [&] { return MS_cumsumprod(ctx, 0, 1); }, 1, &check);
  const double l = bench::BestOf(
      kPasses, [&] { std::copy(data, data + kCount, copy.begin()); },
      [&] {
        for (int64_t k = 1; k < kCount; ++k) copy[k] += copy[k - 1];
      },
      [&] { check += copy[kCount - 1]; });
  std::printf("%-14s %12.2f %12.2f %8.2f\n", "cumsum", 1e3 * r, 1e3 * l, r / l);
  std::printf("(checksum %.6g)\n", check);
  return 0;
}
