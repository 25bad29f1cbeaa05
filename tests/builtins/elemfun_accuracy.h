// Checks of element-wise functions: distance in units in the last place, random arguments spread over a
// function's domain, a runner that applies a routine to many arguments in chunks, and one for refusals.
#pragma once
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>
#include "builtins/elementwise_run.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace zia_test {

// Distance of a and b in doubles between them: 0 when equal (both NaN, or +0 and -0, count as equal).
inline double UlpDistance(double a, double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return 0;
  if (std::isnan(a) || std::isnan(b)) return INFINITY;
  auto ordered = [](double x) {
    int64_t i;
    std::memcpy(&i, &x, 8);
    return i < 0 ? INT64_MIN - i : i;  // monotonic in x
  };
  const long double d = (long double)ordered(a) - (long double)ordered(b);
  return double(d < 0 ? -d : d);
}

// n arguments: magnitudes spread evenly in log scale between 2^minExp and 2^maxExp, positive, or of either
// sign when `bothSigns`; the seed is fixed so that every run sees the same arguments.
inline std::vector<double> LogSpreadArgs(size_t n, int minExp, int maxExp, bool bothSigns, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> e(minExp, maxExp), m(1.0, 2.0);
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    double x = std::ldexp(m(gen), int(std::floor(e(gen))));
    if (bothSigns && (gen() & 1)) x = -x;
    v[i] = x;
  }
  return v;
}

inline std::vector<double> UniformArgs(size_t n, double lo, double hi, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

// Applies `routine` (which works on the array on top) to re (+ i·im when im is given) in chunks and gives the
// result planes; the routine must leave a double array of the same count. im of the result is empty when
// the result is real.
inline void ApplyInChunks(const std::vector<double>& re, const std::vector<double>* im,
                          const std::function<int(ZIAContext*)>& routine, std::vector<double>* outRe,
                          std::vector<double>* outIm) {
  // Room for a chunk, its result and the routine's work on the data stack, and no more: the block is filled
  // afresh for every sweep.
  ZIATestEngine e(int64_t(1) << 24);
  ZIAContext* ctx = e.ctx();
  const int64_t chunk = std::min<int64_t>(1 << 15, (ctx->dataCapacity - ctx->dataUsed) / 4);
  ASSERT_EQ(chunk, 1 << 15);
  outRe->clear();
  outIm->clear();
  for (size_t start = 0; start < re.size(); start += size_t(chunk)) {
    const size_t n = std::min(re.size() - start, size_t(chunk));
    Doubles r(re.begin() + start, re.begin() + start + n), i;
    if (im) i.assign(im->begin() + start, im->begin() + start + n);
    ASSERT_EQ(Mat(1, int64_t(n), r, i)(ctx), 0);
    ASSERT_EQ(routine(ctx), 0);
    const Num out = ReadNum(ctx, 0);
    ASSERT_EQ(out.re.size(), n);
    outRe->insert(outRe->end(), out.re.begin(), out.re.end());
    if (!out.im.empty()) outIm->insert(outIm->end(), out.im.begin(), out.im.end());
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

using LComplex = std::complex<long double>;

// A real function over arguments inside its real domain, against the C library's function.
struct RealSweep {
  const char* name;
  std::function<int(ZIAContext*)> routine;
  double (*reference)(double);
  std::vector<double> args;
};

// A complex function over arguments with both parts of magnitudes 2^minExp to 2^maxExp, either sign, against an
// independent computation in long double; the normwise relative error must stay within the tolerance.
struct ComplexSweep {
  const char* name;
  std::function<int(ZIAContext*)> routine;
  LComplex (*reference)(LComplex);
  int minExp, maxExp;
  double tolerance;
};

// The largest normwise relative error |got − ref| / |ref| over complex results, both planes given.
inline double MaxRelativeError(const std::vector<double>& re, const std::vector<double>& im,
                               const std::vector<std::complex<long double>>& ref, size_t* worst) {
  double maxErr = 0;
  for (size_t k = 0; k < ref.size(); ++k) {
    const std::complex<long double> got(re[k], im[k]);
    const long double scale = std::abs(ref[k]);
    const double err = scale == 0 ? double(std::abs(got)) : double(std::abs(got - ref[k]) / scale);
    if (!(err <= maxErr)) {
      maxErr = err;
      *worst = k;
    }
  }
  return maxErr;
}

// Each sweep prints its largest distance in units in the last place, which must be at most 1.
inline void ExpectRealSweepsWithinOneUlp(const std::vector<RealSweep>& sweeps) {
  for (const RealSweep& s : sweeps) {
    std::vector<double> re, im;
    ApplyInChunks(s.args, nullptr, s.routine, &re, &im);
    ASSERT_EQ(re.size(), s.args.size()) << s.name;
    EXPECT_TRUE(im.empty()) << s.name << ": arguments inside the real domain gave a complex result";
    double maxUlp = 0;
    size_t worst = 0;
    for (size_t k = 0; k < re.size(); ++k) {
      const double d = UlpDistance(re[k], s.reference(s.args[k]));
      if (d > maxUlp) maxUlp = d, worst = k;
    }
    std::printf("  %-6s %zu arguments: max error %.0f ulp\n", s.name, s.args.size(), maxUlp);
    EXPECT_LE(maxUlp, 1) << s.name << " at " << s.args[worst];
  }
}

// n arguments per sweep; each prints its largest relative error.
inline void ExpectComplexSweeps(const std::vector<ComplexSweep>& sweeps, size_t n) {
  for (const ComplexSweep& s : sweeps) {
    const std::vector<double> re = LogSpreadArgs(n, s.minExp, s.maxExp, true, 31);
    const std::vector<double> im = LogSpreadArgs(n, s.minExp, s.maxExp, true, 32);
    std::vector<double> outRe, outIm;
    ApplyInChunks(re, &im, s.routine, &outRe, &outIm);
    ASSERT_EQ(outIm.size(), n) << s.name;
    std::vector<LComplex> ref(n);
    for (size_t k = 0; k < n; ++k) ref[k] = s.reference(LComplex(re[k], im[k]));
    size_t worst = 0;
    const double err = MaxRelativeError(outRe, outIm, ref, &worst);
    std::printf("  %-6s %zu complex arguments: max relative error %.2g\n", s.name, n, err);
    EXPECT_LE(err, s.tolerance) << s.name << " at " << re[worst] << " + " << im[worst] << "i";
  }
}

// A routine that must refuse its arguments with `code` and leave every stack and region as it was.
struct RefusalCase {
  const char* name;
  std::function<int(ZIAContext*)> routine;
  std::vector<Maker> args;
  int code;
};

inline void ExpectRefusalsLeaveArguments(const std::vector<RefusalCase>& cases) {
  for (const RefusalCase& c : cases) {
    ZIATestEngine e(kElementwiseEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushAll(ctx, c.args), 0) << c.name;
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(c.routine(ctx), c.code) << c.name;
    EXPECT_TRUE(ZIATakeSnapshot(ctx) == before) << c.name;
  }
}

}  // namespace zia_test
