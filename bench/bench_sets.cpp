// unique of 10^6 random integers (as doubles and as an int32 array) through the built-in against
// std::sort + std::unique of the same data and numpy's unique of data of the same kind. unique consumes its
// argument, so every pass works on a fresh copy made outside the timing. Prints the best time of a few
// passes and the ratios. Usage: bench_sets [numpy peer command]: the peer (bench/kernels_numpy.py) is run
// as `command unique N passes` and prints its best time in ms.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_sets.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kCount = 1000000;
constexpr int kPasses = 5;

template <typename T>
double Reference(const std::vector<T>& data, int64_t* outDistinct) {
  std::vector<T> copy(data.size());
  return bench::BestOf(
      kPasses, [&] { std::copy(data.begin(), data.end(), copy.begin()); },
      [&] {
        std::sort(copy.begin(), copy.end());
        *outDistinct = std::unique(copy.begin(), copy.end()) - copy.begin();
      },
      [] {});
}

// The array on top: best time of unique on a copy of it, checking the distinct count.
double Routine(ZIAContext* ctx, int64_t distinct) {
  return bench::BestOf(
      kPasses, [&] { ZIA_PickObjects(ctx, 0, 1); }, [&] { if (MS_unique(ctx, 1)) std::printf("unique failed\n"); },
      [&] {
        int64_t nDims = 0, dims[16], count = 0;
        ZIA_GetArraySize(ctx, 0, &nDims, dims, &count);
        if (count != distinct)
          std::printf("unique gave %lld values, not %lld\n", (long long)count, (long long)distinct);
        ZIA_RemoveObjects(ctx, 0, 1);
      });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string numpy = argc > 1 ? argv[1] : "";
  double np = -1;
  if (numpy.empty() ||
      !bench::PeerFigures(numpy + " unique " + std::to_string(kCount) + " " + std::to_string(kPasses), &np, 1))
    np = -1;
  const int64_t bytes = 8 * kCount * 8 + (int64_t(1) << 24);
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, bytes);
  if (!ctx) return 1;
  std::mt19937_64 rng(777);
  std::uniform_int_distribution<int32_t> pick(0, 500000);
  std::vector<int32_t> ints(static_cast<size_t>(kCount));
  for (int32_t& v : ints) v = pick(rng);
  std::vector<double> doubles(ints.begin(), ints.end());

  std::printf("%-22s %12s %12s %8s %10s %8s   (best of %d passes over %lld random integers in 0..500000)\n",
              "unique", "routine ms", "sort+uniq ms", "ratio", "numpy ms", "/numpy", kPasses,
              static_cast<long long>(kCount));
  int64_t distinct = 0;
  double reference = Reference(doubles, &distinct);
  double* x = nullptr;
  if (ZIA_PushMatrix(ctx, 1, kCount, &x, nullptr)) return 1;
  std::copy(doubles.begin(), doubles.end(), x);
  double routine = Routine(ctx, distinct);
  std::printf("%-22s %12.1f %12.1f %8.2f %10.1f %8.2f\n", "double row", 1e3 * routine, 1e3 * reference,
              routine / reference, np, np > 0 ? 1e3 * routine / np : 0.0);
  if (np > 0) bench::ReadmeRow("unique of " + bench::CountText(kCount) + " doubles", 1e3 * routine / np, "numpy");
  ZIA_RemoveObjects(ctx, 0, 1);

  reference = Reference(ints, &distinct);
  void* data = nullptr;
  const int64_t dims[2] = {1, kCount};
  if (ZIA_PushIntArray(ctx, 2, dims, 4, false, &data)) return 1;
  std::copy(ints.begin(), ints.end(), static_cast<int32_t*>(data));
  routine = Routine(ctx, distinct);
  std::printf("%-22s %12.1f %12.1f %8.2f\n", "int32 row", 1e3 * routine, 1e3 * reference, routine / reference);
  return 0;
}
