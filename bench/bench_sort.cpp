// sort of 10^5, 10^6 and 10^7 random doubles through the built-in (values alone, and with the positions)
// against std::sort and numpy (np.sort, and np.argsort with the stable kind for the positions) on data of
// the same kind. sort works in place on its argument, so every pass sorts a fresh copy made outside the
// timing. Prints the best time of a few passes, the time per element (its growth from size to size shows
// the order of the algorithm) and the ratios. Usage: bench_sort [numpy peer command]: the peer
// (bench/kernels_numpy.py) is run as `command sort|argsort N passes` and prints its best time in ms.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_sort.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kMaxCount = 10000000;
constexpr int kPasses = 3;

double PeerMs(const std::string& peer, const char* what, int64_t n) {
  double ms = -1;
  if (peer.empty() ||
      !bench::PeerFigures(peer + " " + what + " " + std::to_string(n) + " " + std::to_string(kPasses), &ms, 1))
    return -1;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string numpy = argc > 1 ? argv[1] : "";
  // The row, the positions and the radix sort's scratch (three words an element).
  const int64_t bytes = 6 * kMaxCount * 8 + (int64_t(1) << 24);
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, bytes);
  if (!ctx) return 1;
  std::printf("%-10s %-22s %10s %8s %10s %10s %8s %8s   (best of %d passes over random doubles)\n", "n", "sort",
              "ms", "ns/elem", "std ms", "numpy ms", "/std", "/numpy", kPasses);
  double check = 0;
  for (int64_t count : {int64_t(100000), int64_t(1000000), kMaxCount}) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    std::vector<double> data(static_cast<size_t>(count));
    for (double& v : data) v = uniform(rng);
    double* x = nullptr;
    if (ZIA_PushMatrix(ctx, 1, count, &x, nullptr)) return 1;
    std::copy(data.begin(), data.end(), x);
    std::vector<double> copy(data.size());
    const double reference = bench::BestOf(
        kPasses, [&] { std::copy(data.begin(), data.end(), copy.begin()); },
        [&] { std::sort(copy.begin(), copy.end()); }, [&] { check += copy[size_t(count / 2)]; });
    for (int nOut : {1, 2}) {
      const double best = bench::BestOf(
          kPasses, [&] { ZIA_PickObjects(ctx, 0, 1); },
          [&] { if (MS_sort(ctx, 1, nOut)) std::printf("sort failed\n"); },
          [&] {
            const double mid = ZIALoadDouble(ZIAPayloadAt(ctx, 0) + count / 2);
            if (mid != copy[size_t(count / 2)]) std::printf("sort gave a different median\n");
            check += mid;
            ZIA_RemoveObjects(ctx, 0, nOut);
          });
      const double np = PeerMs(numpy, nOut == 1 ? "sort" : "argsort", count);
      std::printf("%-10lld %-22s %10.1f %8.1f %10.1f %10.1f %8.2f %8.2f\n", static_cast<long long>(count),
                  nOut == 1 ? "values" : "values and positions", 1e3 * best, 1e9 * best / double(count),
                  1e3 * reference, np, best / reference, np > 0 ? 1e3 * best / np : 0.0);
      if (nOut == 1 && count == kMaxCount && np > 0)
        bench::ReadmeRow("sort of " + bench::CountText(count) + " doubles", 1e3 * best / np, "numpy");
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  std::printf("(checksum %g)\n", check);
  return 0;
}
