// bench_contour: the level lines of a paraboloid z = x^2 + y^2 on [-1, 1]^2 at 100^2, 300^2 and 1000^2 nodes,
// 20 levels inside the unit circle (one closed line each), through the contour worker on a display list in
// memory; best CPU time of a few passes and the growth from one size to the next (9x and 11x the nodes: about
// as much time for a method linear in the nodes). The line count is checked. Usage: bench_contour [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "engine/zia_value.h"
#include "figures/tv_contour_commands.h"
#include "figures/tv_curve_commands.h"
#include "figures/tv_elements.h"
#include "figures/tv_scale.h"

int main(int argc, char** argv) {
  const int runs = int(bench::CountArg(argc, argv, 3));
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, int64_t(1) << 26);
  if (!ctx) {
    std::printf("no engine\n");
    return 1;
  }
  constexpr int kLevels = 20;
  std::vector<double> list(size_t(1) << 22);
  static TVScale scale;
  TVInitScale(&scale);
  std::printf("%10s %12s %14s %10s\n", "nodes", "ours (s)", "ns/node/level", "growth");
  double previous = 0;
  int status = 0;
  for (int64_t n : {100, 300, 1000}) {
    int64_t position = 0, lines = 0;
    const TVCommandTarget target = {&scale, list.data(), int64_t(list.size()), &position, nullptr};
    auto push = [&] {
      double* z = nullptr;
      double *rect = nullptr, *levels = nullptr;
      ZIA_PushMatrix(ctx, n, n, &z, nullptr);
      for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j) {
          const double x = -1 + 2.0 * double(j) / double(n - 1), y = -1 + 2.0 * double(i) / double(n - 1);
          z[i * n + j] = x * x + y * y;
        }
      ZIA_PushMatrix(ctx, 1, 4, &rect, nullptr);
      rect[0] = rect[2] = -1, rect[1] = rect[3] = 1;
      ZIA_PushMatrix(ctx, 1, kLevels, &levels, nullptr);
      for (int k = 0; k < kLevels; ++k) levels[k] = 0.9 * double(k + 1) / kLevels;
      position = 0;
    };
    const double ours = bench::BestOf(
        runs, push,
        [&] {
          if (TVXF_Contour(ctx, 3, &target, false)) std::printf("contour failed\n");
        },
        [&] {
          lines = 0;
          for (int64_t at = 5; at < position; at += TV_EL_HEADER_DOUBLES + TVListInt(list[size_t(at) + 3])) ++lines;
        },
        true);
    if (lines != kLevels) {
      std::printf("%lld nodes: %lld lines, want %d\n", static_cast<long long>(n * n), static_cast<long long>(lines),
                  kLevels);
      status = 1;
    }
    char growth[32] = "-";
    if (previous > 0) std::snprintf(growth, sizeof growth, "%.1fx", ours / previous);
    std::printf("%10lld %12.4f %14.2f %10s\n", static_cast<long long>(n * n), ours,
                ours * 1e9 / double(n * n) / kLevels, growth);
    previous = ours;
  }
  return status;
}
