// bench_delaunay: planar Delaunay triangulation through the delaunayn row, best CPU time of a few passes, of
// 10^4, 10^5 and 10^6 uniform random points and of square grids of about 1.6 x 10^4 and 1.6 x 10^5 points
// (126 x 126 and 400 x 400, co-circular in every square, given column by column), against
// scipy.spatial.Delaunay (Qhull) when python3-scipy is present and Octave's delaunay when octave-cli is
// (scripts/bench installs both), on the same sizes. The growth from one size to the next shows the order of the
// method (10x points: about 10-12x time for n log n, 100x for the quadratic method); every result is checked
// against Euler's count, 2n - 2 - (hull points) triangles, and must use every point. Usage: bench_delaunay [runs]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "engine/zia_value.h"
#include "numerics/zia_geometry.h"

namespace {

// The points of a case: n uniform random points, or a k x k grid of integers given column by column.
struct Case {
  const char* name;
  int64_t n, k;  // k > 0: a grid
};

// Best CPU seconds of scipy's triangulation of a case, or -1 without scipy.
double Scipy(const Case& c, int runs) {
  char points[160];
  if (c.k)
    std::snprintf(points, sizeof points, "g = np.arange(1, %lld); x, y = np.meshgrid(g, g); p = np.c_[x.T.ravel(), y.T.ravel()]",
                  static_cast<long long>(c.k + 1));
  else
    std::snprintf(points, sizeof points, "p = np.random.default_rng(1).random((%lld, 2))", static_cast<long long>(c.n));
  char cmd[768];
  std::snprintf(cmd, sizeof cmd,
                "/usr/bin/python3 -c \"import time, numpy as np; from scipy.spatial import Delaunay; "
                "%s; best = 1e300\n"
                "for r in range(%d):\n"
                " t = time.process_time(); Delaunay(p); best = min(best, time.process_time() - t)\n"
                "print(best)\" 2>/dev/null",
                points, runs);
  double t = -1;
  return bench::PeerFigures(cmd, &t, 1) ? t : -1;
}

// Best CPU seconds of Octave's delaunay on a case, or -1 without octave-cli.
double Octave(const Case& c, int runs) {
  char points[160];
  if (c.k)
    std::snprintf(points, sizeof points, "[X, Y] = meshgrid(1:%lld, 1:%lld); x = X(:); y = Y(:);",
                  static_cast<long long>(c.k), static_cast<long long>(c.k));
  else
    std::snprintf(points, sizeof points, "rand('seed', 1); p = rand(%lld, 2); x = p(:, 1); y = p(:, 2);",
                  static_cast<long long>(c.n));
  char cmd[768];
  std::snprintf(cmd, sizeof cmd,
                "command -v octave-cli >/dev/null && octave-cli --norc --no-history --eval \"%s best = 1e300; "
                "for r = 1:%d, t = cputime; T = delaunay(x, y); best = min(best, cputime - t); end; "
                "printf('%%.6f\\n', best)\" 2>/dev/null",
                points, runs);
  double t = -1;
  return bench::PeerFigures(cmd, &t, 1) ? t : -1;
}

std::string Ratio(double ours, double peer) {
  char text[32] = "-";
  if (peer > 0) std::snprintf(text, sizeof text, "%.2f", ours / peer);
  return text;
}

std::string Seconds(double t) {
  char text[32] = "-";
  if (t > 0) std::snprintf(text, sizeof text, "%.3f", t);
  return text;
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
  std::printf("%-8s %10s %10s %10s %10s %9s %9s %8s\n", "points", "n", "ours (s)", "scipy (s)", "Octave (s)",
              "/scipy", "/Octave", "growth");
  int status = 0;
  const Case cases[] = {{"random", 10000, 0},   {"random", 100000, 0}, {"random", 1000000, 0},
                        {"grid", 126 * 126, 126}, {"grid", 400 * 400, 400}};
  double previous = 0;
  const char* previousName = "";
  for (const Case& c : cases) {
    const int64_t n = c.n;
    double* X = nullptr;
    if (ZIA_PushMatrix(ctx, n, 2, &X, nullptr)) return 1;
    for (int64_t i = 0; i < n; ++i) {
      X[2 * i] = c.k ? double(i / c.k + 1) : u(rng);
      X[2 * i + 1] = c.k ? double(i % c.k + 1) : u(rng);
    }
    int64_t rows = 0, hull = 0, used = 0;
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
          double* T = nullptr;
          double* im = nullptr;
          int64_t r = 0, w = 0;
          ZIA_GetMatrix(ctx, 0, &r, &w, &T, &im);
          std::vector<uint8_t> seen(size_t(n), 0);
          for (int64_t i = 0; i < r * w; ++i) seen[size_t(T[i]) - 1] = 1;
          used = 0;
          for (uint8_t x : seen) used += x;
          ZIA_RemoveObjects(ctx, 0, 2);
        },
        true);
    ZIA_RemoveObjects(ctx, 0, 1);
    if (rows != 2 * n - 2 - hull || used != n) {
      std::printf("%lld points: %lld triangles using %lld points, Euler's count says %lld\n",
                  static_cast<long long>(n), static_cast<long long>(rows), static_cast<long long>(used),
                  static_cast<long long>(2 * n - 2 - hull));
      status = 1;
    }
    const double scipy = Scipy(c, runs), octave = Octave(c, runs);
    char growth[32] = "-";
    if (previous > 0 && std::strcmp(previousName, c.name) == 0) std::snprintf(growth, sizeof growth, "%.1fx", ours / previous);
    std::printf("%-8s %10lld %10.3f %10s %10s %9s %9s %8s\n", c.name, static_cast<long long>(n), ours,
                Seconds(scipy).c_str(), Seconds(octave).c_str(), Ratio(ours, scipy).c_str(), Ratio(ours, octave).c_str(),
                growth);
    previous = ours;
    previousName = c.name;
    const std::string what = c.k ? "Delaunay triangulation of a " + std::to_string(c.k) + " x " + std::to_string(c.k) + " grid"
                                 : "Delaunay triangulation of " + bench::CountText(n) + " points";
    if (c.k == 400 || n == 1000000) {
      if (scipy > 0) bench::ReadmeRow(what, ours / scipy, "scipy (Qhull)");
      if (octave > 0) bench::ReadmeRow(what, ours / octave, "Octave delaunay");
    }
  }
  return status;
}
