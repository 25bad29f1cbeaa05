// exp, log, sin, cos and sqrt of 10^7 doubles through the built-in routines against a plain C++ loop over
// the C library's functions and numpy on data of the same range. Each routine works in place on its
// argument, so every pass maps a fresh copy made outside the timing. Prints the best time of a few passes
// and the ratios. Usage: bench_elemfun [numpy peer command]: the peer (bench/kernels_numpy.py) is run as
// `command FUNCTION N passes` and prints its best time in ms.
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "builtins/zia_builtins_install.h"
#include "builtins/zia_elemfun.h"
#include "builtins/zia_trig.h"
#include "engine/zia_context.h"
#include "engine/zia_value.h"

namespace {

constexpr int64_t kCount = 10000000;
constexpr int kPasses = 5;

struct Case {
  const char* name;
  double lo, hi;
  std::function<int(ZIAContext*)> routine;
  double (*scalar)(double);
};

}  // namespace

int main(int argc, char** argv) {
  const std::string numpy = argc > 1 ? argv[1] : "";
  const int64_t bytes = 3 * kCount * 8 + (int64_t(1) << 24);
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, bytes);
  if (!ctx) return 1;
  const Case cases[] = {
      {"exp", -100, 100, [](ZIAContext* c) { return MS_mathfn(c, 'e'); }, [](double x) { return std::exp(x); }},
      {"log", 1e-3, 1e3, [](ZIAContext* c) { return MS_mathfn(c, 'l'); }, [](double x) { return std::log(x); }},
      {"sin", -100, 100, [](ZIAContext* c) { return MS_trigfn(c, 's', 0); }, [](double x) { return std::sin(x); }},
      {"cos", -100, 100, [](ZIAContext* c) { return MS_trigfn(c, 'c', 0); }, [](double x) { return std::cos(x); }},
      {"sqrt", 1e-3, 1e3, [](ZIAContext* c) { return MS_mathfn(c, 's'); }, [](double x) { return std::sqrt(x); }},
  };
  std::printf("%-6s %10s %10s %10s %8s %8s   (best of %d passes over %lld doubles)\n", "fn", "routine ms",
              "loop ms", "numpy ms", "/loop", "/numpy", kPasses, static_cast<long long>(kCount));
  double check = 0;
  for (const Case& c : cases) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> uniform(c.lo, c.hi);
    std::vector<double> data(static_cast<size_t>(kCount)), copy(static_cast<size_t>(kCount));
    for (double& v : data) v = uniform(rng);
    double* x = nullptr;
    if (ZIA_PushMatrix(ctx, 1, kCount, &x, nullptr)) return 1;
    std::copy(data.begin(), data.end(), x);
    const double loop = bench::BestOf(
        kPasses, [&] { std::copy(data.begin(), data.end(), copy.begin()); },
        [&] {
          for (double& v : copy) v = c.scalar(v);
        },
        [&] { check += copy[size_t(kCount / 2)]; }, true);
    const double routine = bench::BestOf(
        kPasses, [&] { ZIA_PickObjects(ctx, 0, 1); }, [&] { if (c.routine(ctx)) std::printf("%s failed\n", c.name); },
        [&] {
          check += ZIALoadDouble(ZIAPayloadAt(ctx, 0) + kCount / 2);
          ZIA_RemoveObjects(ctx, 0, 1);
        },
        true);
    ZIA_RemoveObjects(ctx, 0, 1);
    double np = -1;
    if (numpy.empty() ||
        !bench::PeerFigures(numpy + " " + c.name + " " + std::to_string(kCount) + " " + std::to_string(kPasses), &np,
                            1))
      np = -1;
    std::printf("%-6s %10.1f %10.1f %10.1f %8.2f %8.2f\n", c.name, 1e3 * routine, 1e3 * loop, np, routine / loop,
                np > 0 ? 1e3 * routine / np : 0.0);
    if (np > 0) bench::ReadmeRow(std::string(c.name) + " of " + bench::CountText(kCount), 1e3 * routine / np, "numpy");
  }
  std::printf("(checksum %g)\n", check);
  return 0;
}
