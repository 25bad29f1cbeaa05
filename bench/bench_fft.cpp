// bench_fft: the transform against FFTW and numpy on the same lengths: a power of two (2^20), a power of
// three (3^12) and primes up to 999,983 (chirped). Each figure is the best CPU time of several runs, the
// plan made inside ours (tables and the chirp's transform), before the timing for FFTW (FFTW_MEASURE, or
// FFTW_ESTIMATE for the largest prime); then real input against our complex transform, FFTW's
// real-to-complex transform and numpy's rfft, both of which give half the spectrum (ours gives all of it),
// and FFTW's transform followed by the conjugate-symmetric fill of the other half (the same work as ours);
// last the row fft on repeated lengths with and without the plan cache.
// The results are compared with FFTW's, so a wrong transform cannot pass for a fast one. Usage: bench_fft
// [runs [numpy peer command]]: the peer (bench/kernels_numpy.py) is run as `command fft N runs` (`rfft` for
// real input) and prints its best time in ms.
#include <fftw3.h>

#include <string>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_timing.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "linalg/zia_fft.h"
#include "linalg/zia_fft_cache.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double Noise(int64_t i) {
  uint64_t z = uint64_t(i) * 0x9E3779B97F4A7C15ull;
  z ^= z >> 31;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 29;
  return double(z >> 11) / double(uint64_t(1) << 52) - 1;
}

struct Figures {
  double ours, peer, maxRelDiff;
};

Figures Measure(int64_t n, int runs, unsigned fftwFlags) {
  std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n)), inRe(static_cast<size_t>(n)),
      inIm(static_cast<size_t>(n)), outRe(static_cast<size_t>(n)), outIm(static_cast<size_t>(n)),
      work(static_cast<size_t>(DftWorkDoubles(n)));
  for (int64_t i = 0; i < n; ++i) {
    re[size_t(i)] = Noise(2 * i);
    im[size_t(i)] = Noise(2 * i + 1);
  }
  auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(n)));
  auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(n)));
  fftw_plan plan = fftw_plan_dft_1d(int(n), in, out, FFTW_FORWARD, fftwFlags);
  Figures f{1e30, 1e30, 0};
  for (int r = 0; r < runs; ++r) {
    inRe = re;
    inIm = im;
    double t = CpuSeconds();
    const int code = DftDecim(inRe.data(), inIm.data(), n, 1, 1, 1, outRe.data(), outIm.data(), false, work.data(),
                              int64_t(work.size()), nullptr);
    f.ours = std::min(f.ours, CpuSeconds() - t);
    if (code != ZIA_DFT_DONE) {
      std::fprintf(stderr, "length %lld: DftDecim answered %d\n", static_cast<long long>(n), code);
      std::exit(1);
    }
    for (int64_t i = 0; i < n; ++i) {
      in[i][0] = re[size_t(i)];
      in[i][1] = im[size_t(i)];
    }
    t = CpuSeconds();
    fftw_execute(plan);
    f.peer = std::min(f.peer, CpuSeconds() - t);
  }
  double scale = 0, diff = 0;
  for (int64_t i = 0; i < n; ++i) {
    scale = std::max(scale, std::hypot(out[i][0], out[i][1]));
    diff = std::max(diff, std::hypot(out[i][0] - outRe[size_t(i)], out[i][1] - outIm[size_t(i)]));
  }
  f.maxRelDiff = diff / scale;
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return f;
}

// A real vector of length n: ours through the plan of half the length against our complex transform of the
// same vector, FFTW's real-to-complex transform (half the spectrum), the same followed by the fill of the
// other half by conjugate symmetry into planar arrays (the whole spectrum, as ours gives) and numpy's rfft.
struct RealFigures {
  double ours, oursComplex, peer, peerFilled, maxRelDiff;
};

RealFigures MeasureReal(int64_t n, int runs) {
  const size_t un = size_t(n);
  std::vector<double> x(un), zero(un), re(un), im(un), outRe(un), outIm(un),
      work(size_t(std::max(DftRealPlanDoubles(n), DftWorkDoubles(n))));
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = Noise(3 * i);
  double* in = fftw_alloc_real(un);
  auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (un / 2 + 1)));
  fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in, out, FFTW_MEASURE);
  RealFigures f{1e30, 1e30, 1e30, 1e30, 0};
  std::vector<double> fillRe(un), fillIm(un);
  for (int r = 0; r < runs; ++r) {
    double t = CpuSeconds();
    ZIADftPlan ours;
    if (!DftRealPlanMake(&ours, n, work.data(), int64_t(work.size())) ||
        !DftPlanRunReal(ours, x.data(), 1, 1, 1, outRe.data(), outIm.data(), false, nullptr)) {
      std::fprintf(stderr, "real length %lld: no room\n", static_cast<long long>(n));
      std::exit(1);
    }
    f.ours = std::min(f.ours, CpuSeconds() - t);
    re = x;
    im = zero;
    std::vector<double> cRe(un), cIm(un);
    t = CpuSeconds();
    DftDecim(re.data(), im.data(), n, 1, 1, 1, cRe.data(), cIm.data(), false, work.data(), int64_t(work.size()),
             nullptr);
    f.oursComplex = std::min(f.oursComplex, CpuSeconds() - t);
    for (size_t i = 0; i < un; ++i) in[i] = x[i];
    t = CpuSeconds();
    fftw_execute(plan);
    f.peer = std::min(f.peer, CpuSeconds() - t);
    for (size_t i = 0; i < un; ++i) in[i] = x[i];
    t = CpuSeconds();
    fftw_execute(plan);
    for (size_t i = 0; i <= un / 2; ++i) {
      fillRe[i] = out[i][0];
      fillIm[i] = out[i][1];
    }
    for (size_t i = un / 2 + 1; i < un; ++i) {
      fillRe[i] = out[un - i][0];
      fillIm[i] = -out[un - i][1];
    }
    f.peerFilled = std::min(f.peerFilled, CpuSeconds() - t);
  }
  double scale = 0, diff = 0;
  for (size_t i = 0; i < un; ++i) {
    scale = std::max(scale, std::hypot(fillRe[i], fillIm[i]));
    diff = std::max(diff, std::hypot(fillRe[i] - outRe[i], fillIm[i] - outIm[i]));
  }
  f.maxRelDiff = diff / scale;
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return f;
}

// Best CPU seconds of the row fft on a 1 x n row (complex or real noise) in an engine; with `fresh` the plan
// cache is emptied before each call, so every call makes its plan.
double RowSeconds(ZIAContext* ctx, int64_t n, bool real, bool fresh, int runs) {
  double best = 1e30;
  for (int r = 0; r < runs + 1; ++r) {
    double* re = nullptr;
    double* im = nullptr;
    if (ZIA_PushMatrix(ctx, 1, n, &re, real ? nullptr : &im)) return -1;
    for (int64_t i = 0; i < n; ++i) {
      ZIAStoreDouble(re + i, Noise(2 * i));
      if (im) ZIAStoreDouble(im + i, Noise(2 * i + 1));
    }
    if (int64_t* w = ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, nullptr); w && fresh)
      for (int64_t i = 1; i < ZIA_DFT_CACHE_HEADER_WORDS; ++i) w[i] = 0;
    const double t = CpuSeconds();
    if (XF_Fft(ctx, 1, 1, reinterpret_cast<void*>(uintptr_t('f')))) return -1;
    if (r > 0) best = std::min(best, CpuSeconds() - t);  // the first call may make the cache's record
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = int(bench::CountArg(argc, argv, 5));
  const std::string numpy = argc > 2 ? argv[2] : "";
  struct Case {
    const char* what;
    int64_t n;
    int runs;
    unsigned fftwFlags;
  } cases[] = {
      {"2^20", int64_t(1) << 20, runs, FFTW_MEASURE},
      {"3^12", 531441, runs, FFTW_MEASURE},
      {"prime 10007", 10007, runs, FFTW_MEASURE},
      {"prime 40009", 40009, runs, FFTW_MEASURE},
      {"prime 999983", 999983, std::min(runs, 3), FFTW_ESTIMATE},
  };
  std::printf("%-12s %10s %10s %10s %10s %8s %8s %10s\n", "length", "n", "ours ms", "FFTW ms", "numpy ms",
              "/FFTW", "/numpy", "max diff");
  int status = 0;
  for (const Case& c : cases) {
    const Figures f = Measure(c.n, c.runs, c.fftwFlags);
    double np = -1;
    if (!numpy.empty() &&
        !bench::PeerFigures(numpy + " fft " + std::to_string(c.n) + " " + std::to_string(c.runs), &np, 1))
      np = -1;
    const bool agree = f.maxRelDiff < 1e-9;
    std::printf("%-12s %10lld %10.3f %10.3f %10.3f %8.2f %8.2f %10.1e%s\n", c.what, static_cast<long long>(c.n),
                1e3 * f.ours, 1e3 * f.peer, np, f.ours / f.peer, np > 0 ? 1e3 * f.ours / np : 0.0, f.maxRelDiff,
                agree ? "" : "  results differ");
    if (!agree) status = 1;
    if (c.n == int64_t(1) << 20 || c.n == 10007)
      bench::ReadmeRow(std::string("FFT of length ") + c.what, f.ours / f.peer, "FFTW");
  }
  std::printf("\n%-12s %10s %10s %10s %10s %10s %10s %8s %8s %8s %8s %10s\n", "real input", "n", "ours ms",
              "complex", "FFTW r2c", "r2c+fill", "numpy", "/complex", "/r2c", "/filled", "/numpy", "max diff");
  for (int64_t n : {int64_t(1) << 20, int64_t(2) * 531441, int64_t(2) * 40009}) {
    const RealFigures f = MeasureReal(n, runs);
    double np = -1;
    if (!numpy.empty() &&
        !bench::PeerFigures(numpy + " rfft " + std::to_string(n) + " " + std::to_string(runs), &np, 1))
      np = -1;
    const bool agree = f.maxRelDiff < 1e-9;
    std::printf("%-12s %10lld %10.3f %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f %8.2f %8.2f %10.1e%s\n", "",
                static_cast<long long>(n), 1e3 * f.ours, 1e3 * f.oursComplex, 1e3 * f.peer, 1e3 * f.peerFilled, np,
                f.ours / f.oursComplex, f.ours / f.peer, f.ours / f.peerFilled, np > 0 ? 1e3 * f.ours / np : 0.0,
                f.maxRelDiff, agree ? "" : "  results differ");
    if (!agree) status = 1;
  }
  // The plan cache: repeated transforms of one length through the row, the plan made for every call against
  // its tables kept from the call before (FFTW's figure from the first table, plan made beforehand).
  bench::Block block;
  ZIAContext* ctx = bench::NewEngine(block, int64_t(256) << 20);
  std::printf("\n%-22s %10s %12s %12s %8s\n", "through the row", "n", "plan each ms", "cached ms", "ratio");
  struct RowCase {
    const char* what;
    int64_t n;
    bool real;
  } rowCases[] = {{"complex 1024", 1024, false}, {"real 4096", 4096, true}, {"complex prime 10007", 10007, false},
                  {"real 2 x 10007", 20014, true}};
  for (const RowCase& c : rowCases) {
    const int reps = c.n < 5000 ? 20 * runs : runs;
    const double each = ctx ? RowSeconds(ctx, c.n, c.real, true, reps) : -1;
    const double cached = ctx ? RowSeconds(ctx, c.n, c.real, false, reps) : -1;
    std::printf("%-22s %10lld %12.4f %12.4f %8.2f\n", c.what, static_cast<long long>(c.n), 1e3 * each, 1e3 * cached,
                cached / each);
  }
  return status;
}
