// Accuracy checks of element-wise functions: distance in units in the last place, random arguments spread
// over a function's domain, and a runner that applies a routine to many arguments in chunks.
#pragma once
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <random>
#include <vector>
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
  ZIATestEngine e(int64_t(1) << 26);
  ZIAContext* ctx = e.ctx();
  const int64_t chunk = std::min<int64_t>(1 << 15, (ctx->dataCapacity - ctx->dataUsed) / 4);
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

}  // namespace zia_test
