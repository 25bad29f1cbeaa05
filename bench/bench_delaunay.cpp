// bench_delaunay: planar Delaunay triangulation of 10^4, 10^5 and 10^6 uniform random points through the
// delaunayn row, best CPU time of a few passes, against scipy.spatial.Delaunay (Qhull) on the same sizes when
// python3-scipy is present (scripts/bench installs it). The growth from one size to the next shows the
// order of the method (10x points: about 10-12x time for n log n, 100x for the quadratic method); every
// result is checked against Euler's count, 2n - 2 - (hull points) triangles. Usage: bench_delaunay [runs]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "engine/zia_value.h"
#include "numerics/zia_geometry.h"

namespace {

// Best CPU seconds of scipy's triangulation of n uniform points, or -1 without scipy.
double Peer(int64_t n, int runs) {
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "/usr/bin/python3 -c \"import time, numpy as np; from scipy.spatial import Delaunay; "
                "p = np.random.default_rng(1).random((%lld, 2)); best = 1e300\n"
                "for r in range(%d):\n"
                " t = time.process_time(); Delaunay(p); best = min(best, time.process_time() - t)\n"
                "print(best)\" 2>/dev/null",
                static_cast<long long>(n), runs);
  double t = -1;
  return bench::PeerFigures(cmd, &t, 1) ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = int(bench::CountArg(argc, argv, 3));
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, int64_t(1) << 30);
  if (!ctx) {
    std::printf("no engine\n");
    return 1;
  }
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(0, 1);
  std::printf("%10s %12s %12s %8s %10s\n", "points", "ours (s)", "scipy (s)", "ratio", "growth");
  double previous = 0;
  int status = 0;
  for (int64_t n : {10000, 100000, 1000000}) {
    double* X = nullptr;
    if (ZIA_PushMatrix(ctx, n, 2, &X, nullptr)) return 1;
    for (int64_t i = 0; i < 2 * n; ++i) X[i] = u(rng);
    int64_t rows = 0, hull = 0;
    const double ours = bench::BestOf(
        runs, [&] { ZIA_PickObjects(ctx, 0, 1); },
        [&] {
          if (XF_Delaunayn(ctx, 1, 2, nullptr)) std::printf("delaunayn failed\n");
        },
        [&] {
          int64_t nd = 0, dims[16], count = 0;
          ZIA_GetArraySize(ctx, 0, &nd, dims, &count);
          rows = dims[0];
          int64_t* payload = ZIAPayloadAt(ctx, 1);
          const auto* marks = static_cast<const uint8_t*>(ZIAArrData(payload));
          hull = 0;
          for (int64_t i = 0; i < ZIAArrCount(payload); ++i) hull += marks[i];
          ZIA_RemoveObjects(ctx, 0, 2);
        },
        true);
    ZIA_RemoveObjects(ctx, 0, 1);
    if (rows != 2 * n - 2 - hull) {
      std::printf("%lld points: %lld triangles, Euler's count says %lld\n", static_cast<long long>(n),
                  static_cast<long long>(rows), static_cast<long long>(2 * n - 2 - hull));
      status = 1;
    }
    const double peer = Peer(n, runs);
    char peerText[32] = "-", ratioText[32] = "-", growthText[32] = "-";
    if (peer > 0) std::snprintf(peerText, sizeof peerText, "%.3f", peer);
    if (peer > 0) std::snprintf(ratioText, sizeof ratioText, "%.2f", ours / peer);
    if (previous > 0) std::snprintf(growthText, sizeof growthText, "%.1fx", ours / previous);
    std::printf("%10lld %12.3f %12s %8s %10s\n", static_cast<long long>(n), ours, peerText, ratioText, growthText);
    previous = ours;
    if (peer > 0 && n == 1000000)
      bench::ReadmeRow("Delaunay triangulation of " + bench::CountText(n) + " points", ours / peer, "scipy (Qhull)");
  }
  return status;
}
