// The Fourier transform kernels against a direct transform computed here in long double, and the rows
// against per-slice transforms of N-d arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <complex>
#include <new>
#include <numbers>
#include <vector>

#include "engine/zia_along_dim.h"
#include "engine/zia_errors.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "linalg/zia_fft.h"
#include "linalg/zia_fft_cache.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;
using Cx = std::complex<long double>;

// X[k] = sum_j x[j] e^(-+2 pi i jk/n), the product jk reduced mod n so the angle stays exact; /n inverse.
// The sums run over separate real and imaginary arrays in plain arithmetic (the same operations as the complex
// product, without its library call per term: the long lengths take n^2 terms in the unoptimised tests).
std::vector<Cx> DirectDft(const std::vector<Cx>& x, bool inverse) {
  const int64_t n = int64_t(x.size());
  std::vector<long double> rootRe(static_cast<size_t>(n)), rootIm(static_cast<size_t>(n)), xRe(static_cast<size_t>(n)),
      xIm(static_cast<size_t>(n));
  std::vector<Cx> y(static_cast<size_t>(n));
  const long double sign = inverse ? 1 : -1;
  for (int64_t m = 0; m < n; ++m) {
    const long double angle = sign * 2 * std::numbers::pi_v<long double> * static_cast<long double>(m) / n;
    rootRe[size_t(m)] = std::cos(angle);
    rootIm[size_t(m)] = std::sin(angle);
    xRe[size_t(m)] = x[size_t(m)].real();
    xIm[size_t(m)] = x[size_t(m)].imag();
  }
  const long double *re = xRe.data(), *im = xIm.data(), *rr = rootRe.data(), *ri = rootIm.data();
  for (int64_t k = 0; k < n; ++k) {
    long double sumRe = 0, sumIm = 0;
    for (int64_t j = 0, m = 0; j < n; ++j, m = m + k >= n ? m + k - n : m + k) {
      sumRe += re[j] * rr[m] - im[j] * ri[m];
      sumIm += re[j] * ri[m] + im[j] * rr[m];
    }
    y[size_t(k)] = inverse ? Cx(sumRe, sumIm) / static_cast<long double>(n) : Cx(sumRe, sumIm);
  }
  return y;
}

// Zeroed doubles from calloc, for the arrays of the long lengths (millions of doubles): std::vector's own zero
// fill is an out-of-line loop that the unoptimised test files share.
template <typename T>
struct CallocAllocator {
  using value_type = T;
  CallocAllocator() = default;
  template <typename U>
  CallocAllocator(const CallocAllocator<U>&) {}
  T* allocate(size_t n) {
    if (void* p = std::calloc(n ? n : 1, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <typename U>
  void construct(U* p) { ::new (static_cast<void*>(p)) U; }  // already zero
  bool operator==(const CallocAllocator&) const = default;
};
using ZeroedDoubles = std::vector<double, CallocAllocator<double>>;

// Deterministic values in [-1, 1).
double Noise(int64_t i, int64_t salt) {
  uint64_t z = uint64_t(i) * 0x9E3779B97F4A7C15ull + uint64_t(salt) * 0xBF58476D1CE4E5B9ull;
  z ^= z >> 31;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 29;
  return double(z >> 11) / double(uint64_t(1) << 52) - 1;
}

// The rounding a transform of length n may show, relative to the largest input magnitude: the twiddles come
// from recurrences whose error grows with the length.
double Tolerance(int64_t n) { return 1e-14 * double(n) * std::sqrt(double(n) + 1) + 1e-13; }

double MaxError(const double* re, const double* im, int64_t stride, const std::vector<Cx>& want) {
  double worst = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    const Cx got(re[int64_t(k) * stride], im[int64_t(k) * stride]);
    worst = std::max(worst, double(std::abs(got - want[k])));
  }
  return worst;
}

// One vector of length n through DftDecim, complex input.
void CheckLength(int64_t n, bool inverse) {
  ZeroedDoubles inRe(static_cast<size_t>(n)), inIm(static_cast<size_t>(n)), outRe(static_cast<size_t>(n)),
      outIm(static_cast<size_t>(n));
  std::vector<Cx> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    inRe[size_t(i)] = Noise(i, n);
    inIm[size_t(i)] = Noise(i, -n);
    x[size_t(i)] = Cx(inRe[size_t(i)], inIm[size_t(i)]);
  }
  ZeroedDoubles work(size_t(DftWorkDoubles(n)));
  ASSERT_EQ(DftDecim(inRe.data(), inIm.data(), n, 1, 1, 1, outRe.data(), outIm.data(), inverse, work.data(),
                     int64_t(work.size()), nullptr),
            ZIA_DFT_DONE);
  const double scale = inverse ? 1.0 / double(n) : 1.0;
  EXPECT_LE(MaxError(outRe.data(), outIm.data(), 1, DirectDft(x, inverse)), Tolerance(n) * scale)
      << "length " << n << (inverse ? " inverse" : " forward");
}

TEST(DftDecim, AgreesWithTheDefinitionForEveryLengthUpTo130) {
  for (int64_t n = 1; n <= 130; ++n) {
    CheckLength(n, false);
    CheckLength(n, true);
  }
}

// Powers of two and three, mixed factors, a large prime (one direct combination), twice and four times a prime
// (the odd part as radix), a product of two primes near the square root and 121 (transformed directly) * 32.
TEST(DftDecim, AgreesWithTheDefinitionForLargeLengths) {
  for (int64_t n : {4096, 2187, 2592, 4099, 2 * 2003, 4 * 1009, 61 * 67, 121 * 32})
    CheckLength(n, false);
  CheckLength(4099, true);
}

// The worst error of a transform of x (the vector at element stride v of outRe/outIm) against the definition
// at the bins `ks` (every bin when empty), measured against the result's norm. The sums run in double over
// roots rounded from long double: their own error stays near n * 1e-16.
double WorstAtBins(const std::vector<std::complex<double>>& x, const double* outRe, const double* outIm, int64_t v,
                   bool inverse, std::vector<int64_t> ks) {
  const int64_t n = int64_t(x.size());
  if (ks.empty())
    for (int64_t k = 0; k < n; ++k) ks.push_back(k);
  // Parseval: the result's norm is sqrt(n) times the input's (over n for the inverse).
  long double norm2 = 0;
  for (const auto& e : x) norm2 += std::norm(e);
  const long double norm = std::sqrt(norm2 * n) / (inverse ? n : 1);
  const long double sign = inverse ? 1 : -1;
  std::vector<double> rootRe(static_cast<size_t>(n)), rootIm(static_cast<size_t>(n));
  for (int64_t m = 0; m < n; ++m) {
    const long double a = sign * 2 * std::numbers::pi_v<long double> * static_cast<long double>(m) / n;
    rootRe[size_t(m)] = double(std::cos(a));
    rootIm[size_t(m)] = double(std::sin(a));
  }
  // Vector 0 of the input, in plain arrays (as in DirectDft).
  std::vector<double> x0Re(static_cast<size_t>(n)), x0Im(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) {
    x0Re[size_t(j)] = x[size_t(j)].real();
    x0Im[size_t(j)] = x[size_t(j)].imag();
  }
  const double *re = x0Re.data(), *im = x0Im.data(), *rr = rootRe.data(), *ri = rootIm.data();
  double worst = 0;
  for (int64_t k : ks) {
    double sumRe = 0, sumIm = 0;
    for (int64_t j = 0, m = 0; j < n; ++j, m = m + k >= n ? m + k - n : m + k) {
      sumRe += re[j] * rr[m] - im[j] * ri[m];
      sumIm += re[j] * ri[m] + im[j] * rr[m];
    }
    std::complex<double> sum(sumRe, sumIm);
    if (inverse) sum /= double(n);
    const std::complex<double> got(outRe[k * v], outIm[k * v]);
    worst = std::max(worst, double(std::abs(got - sum) / norm));
  }
  return worst;
}

// The transform of n noise values (a batch of v interleaved vectors when v > 1) against the definition at
// the bins `ks` of vector 0.
double RelativeErrorAtBins(int64_t n, int64_t v, bool inverse, std::vector<int64_t> ks) {
  ZeroedDoubles inRe(size_t(n * v)), inIm(size_t(n * v)), outRe(size_t(n * v)), outIm(size_t(n * v));
  for (int64_t i = 0; i < n * v; ++i) {
    inRe[size_t(i)] = Noise(i, n + 1);
    inIm[size_t(i)] = Noise(i, -n - 1);
  }
  std::vector<std::complex<double>> x(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) x[size_t(j)] = std::complex<double>(inRe[size_t(j * v)], inIm[size_t(j * v)]);
  ZeroedDoubles work(size_t(DftWorkDoubles(n)));
  EXPECT_EQ(DftDecim(inRe.data(), inIm.data(), n, v, v, 1, outRe.data(), outIm.data(), inverse, work.data(),
                     int64_t(work.size()), nullptr),
            ZIA_DFT_DONE);
  return WorstAtBins(x, outRe.data(), outIm.data(), v, inverse, std::move(ks));
}

// The same for v real vectors through the plan of half the length (vector k at k, elements v apart); every
// vector is checked, and the input must come out unchanged.
double RealRelativeErrorAtBins(int64_t n, int64_t v, bool inverse, const std::vector<int64_t>& ks) {
  std::vector<double> in(size_t(n * v)), outRe(size_t(n * v), 7.0), outIm(size_t(n * v), 7.0);
  for (int64_t i = 0; i < n * v; ++i) in[size_t(i)] = Noise(i, n + 2);
  const std::vector<double> kept = in;
  std::vector<double> work(size_t(DftRealPlanDoubles(n)));
  ZIADftPlan plan;
  EXPECT_TRUE(DftRealPlanMake(&plan, n, work.data(), int64_t(work.size())));
  EXPECT_TRUE(DftPlanRunReal(plan, in.data(), v, v, 1, outRe.data(), outIm.data(), inverse, nullptr));
  EXPECT_EQ(in, kept) << "length " << n;
  double worst = 0;
  for (int64_t k = 0; k < v; ++k) {
    std::vector<std::complex<double>> x(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j) x[size_t(j)] = in[size_t(k + j * v)];
    worst = std::max(worst, WorstAtBins(x, outRe.data() + k, outIm.data() + k, v, inverse, ks));
  }
  return worst;
}

// Every length up to 512 in both directions, and long ones: smooth lengths past the in-cache size (split
// into rows and columns, also strided), large primes and lengths with a large prime factor (chirped), batches
// of each.
TEST(DftDecim, AgreesWithTheDefinitionWithinTheNormForEveryLength) {
  for (int64_t n = 1; n <= 512; ++n)
    for (bool inverse : {false, true}) EXPECT_LE(RelativeErrorAtBins(n, 1, inverse, {}), 1e-12) << "length " << n;
  const std::vector<int64_t> bins = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584};
  struct Case {
    int64_t n, v;
  };
  for (const Case c :
       {Case{32768, 1}, Case{59049, 1}, Case{78125, 1}, Case{1 << 20, 1}, Case{2 * 3 * 5 * 7 * 11 * 13 * 17, 1},
        Case{10007, 1}, Case{65537, 1}, Case{100003, 1}, Case{2 * 40009, 1}, Case{9 * 4099, 1}, Case{20000, 3},
        Case{40000, 2}, Case{4099, 2}, Case{719, 5}, Case{360, 7}, Case{17, 9}}) {
    std::vector<int64_t> ks;
    for (int64_t k : bins) ks.push_back(k % c.n);
    ks.push_back(c.n - 1);
    ks.push_back(c.n / 2);
    for (bool inverse : {false, true})
      EXPECT_LE(RelativeErrorAtBins(c.n, c.v, inverse, ks), 1e-12) << "length " << c.n << " batch " << c.v;
  }
}

// Real input through the transform of half the length: every even length up to 512 in both directions, and
// halves that are split into rows and columns (2^20, 2 * 3^10), chirped (twice the primes 10007 and 40009, 2 *
// 17 * 19 * 23) or odd (2 * 3^7); strided batches of each kind.
TEST(DftReal, AgreesWithTheDefinitionWithinTheNorm) {
  for (int64_t n = 2; n <= 512; n += 2)
    for (bool inverse : {false, true}) EXPECT_LE(RealRelativeErrorAtBins(n, 1, inverse, {}), 1e-12) << "length " << n;
  struct Case {
    int64_t n, v;
  };
  for (const Case c : {Case{1 << 20, 1}, Case{2 * 59049, 1}, Case{2 * 10007, 1}, Case{2 * 40009, 1},
                       Case{2 * 17 * 19 * 23, 3}, Case{2 * 2187, 1}, Case{70000, 3}, Case{2 * 4099, 2}, Case{46, 5},
                       Case{1024, 7}}) {
    std::vector<int64_t> ks = {0, 1, 2, 3, 5, 8, c.n / 4 - 1, c.n / 4, c.n / 4 + 1, c.n / 2 - 1, c.n / 2,
                               c.n / 2 + 1, c.n - 2, c.n - 1};
    for (bool inverse : {false, true})
      EXPECT_LE(RealRelativeErrorAtBins(c.n, c.v, inverse, ks), 1e-12) << "length " << c.n << " batch " << c.v;
  }
}

// Spectra worked out by hand: X[k] = sum_j x[j] e^(-2 pi i jk/n).
TEST(DftReal, SmallCasesByHand) {
  struct Case {
    std::vector<double> x, wantRe, wantIm;
  };
  const Case cases[] = {
      {{3, -1}, {2, 4}, {0, 0}},
      {{1, 2, 3, 4}, {10, -2, -2, -2}, {0, 2, 0, -2}},
      {{1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
      {{0, 1, 0, 0, 0, 0, 0, 0},
       {1, std::sqrt(0.5), 0, -std::sqrt(0.5), -1, -std::sqrt(0.5), 0, std::sqrt(0.5)},
       {0, -std::sqrt(0.5), -1, -std::sqrt(0.5), 0, std::sqrt(0.5), 1, std::sqrt(0.5)}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.x.size());
    std::vector<double> outRe(c.x.size()), outIm(c.x.size()), work(size_t(DftRealPlanDoubles(n)));
    ZIADftPlan plan;
    ASSERT_TRUE(DftRealPlanMake(&plan, n, work.data(), int64_t(work.size())));
    ASSERT_TRUE(DftPlanRunReal(plan, c.x.data(), 1, 1, 1, outRe.data(), outIm.data(), false, nullptr));
    for (int64_t k = 0; k < n; ++k) {
      EXPECT_NEAR(outRe[size_t(k)], c.wantRe[size_t(k)], 1e-15) << "n " << n << " k " << k;
      EXPECT_NEAR(outIm[size_t(k)], c.wantIm[size_t(k)], 1e-15) << "n " << n << " k " << k;
    }
  }
}

// Odd lengths and too little working memory are refused; a long chirped half polls the abort test.
TEST(DftReal, RefusesOddLengthsAndTooLittleRoomAndStopsOnAbort) {
  std::vector<double> work(size_t(DftRealPlanDoubles(40022)));
  ZIADftPlan plan;
  for (int64_t n : {-2, 0, 1, 7, 40021})
    EXPECT_FALSE(DftRealPlanMake(&plan, n, work.data(), int64_t(work.size()))) << n;
  EXPECT_FALSE(DftRealPlanMake(&plan, 40022, work.data(), DftRealPlanDoubles(40022) - 1));
  ASSERT_TRUE(DftRealPlanMake(&plan, 40022, work.data(), int64_t(work.size())));
  ZIATestEngine engine;
  ZIATestHost host;
  ASSERT_EQ(host.Install(engine.ctx()), 0);
  host.abortAfterPolls = 1;
  std::vector<double> in(40022 * 3, 1.0), outRe(in.size()), outIm(in.size());
  EXPECT_FALSE(DftPlanRunReal(plan, in.data(), 1, 3, 40022, outRe.data(), outIm.data(), false, engine.ctx()));
  EXPECT_LE(host.abortPolls, 2);
}

TEST(DftDecim, SmallCasesByHand) {
  struct Case {
    std::vector<double> re, im;
    std::vector<double> wantRe, wantIm;
  };
  const double h = std::sqrt(3.0) / 2;
  const Case cases[] = {
      {{1, 2, 3, 4}, {0, 0, 0, 0}, {10, -2, -2, -2}, {0, 2, 0, -2}},
      {{1, 2, 3}, {0, 0, 0}, {6, -1.5, -1.5}, {0, h, -h}},
      {{0, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, std::cos(0.4 * std::numbers::pi), std::cos(0.8 * std::numbers::pi),
                                           std::cos(1.2 * std::numbers::pi), std::cos(1.6 * std::numbers::pi)},
       {0, -std::sin(0.4 * std::numbers::pi), -std::sin(0.8 * std::numbers::pi), -std::sin(1.2 * std::numbers::pi),
        -std::sin(1.6 * std::numbers::pi)}},
      {{7}, {-3}, {7}, {-3}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.re.size());
    std::vector<double> re = c.re, im = c.im, outRe(c.re.size()), outIm(c.re.size());
    ZeroedDoubles work(size_t(DftWorkDoubles(n)));
    ASSERT_EQ(DftDecim(re.data(), im.data(), n, 1, 1, 1, outRe.data(), outIm.data(), false, work.data(),
                       int64_t(work.size()), nullptr),
              ZIA_DFT_DONE);
    for (int64_t k = 0; k < n; ++k) {
      EXPECT_NEAR(outRe[size_t(k)], c.wantRe[size_t(k)], 1e-14) << "n " << n << " k " << k;
      EXPECT_NEAR(outIm[size_t(k)], c.wantIm[size_t(k)], 1e-14) << "n " << n << " k " << k;
    }
  }
}

// A batch of v interleaved vectors (vector k at k, elements v apart), complex and as real pairs, against
// each vector transformed alone.
TEST(DftDecim, InterleavedBatchesAndRealPairs) {
  for (int64_t n : {1, 2, 3, 6, 10, 12, 16, 25, 28, 31, 45, 64, 97}) {
    for (int64_t v : {1, 2, 3, 4}) {
      for (bool inverse : {false, true}) {
        std::vector<double> re(size_t(n * v)), im(size_t(n * v), 0.0);
        for (int64_t i = 0; i < n * v; ++i) re[size_t(i)] = Noise(i, n * 10 + v);
        std::vector<std::vector<Cx>> want;
        for (int64_t k = 0; k < v; ++k) {
          std::vector<Cx> x(static_cast<size_t>(n));
          for (int64_t j = 0; j < n; ++j) x[size_t(j)] = re[size_t(k + j * v)];
          want.push_back(DirectDft(x, inverse));
        }
        for (bool pairs : {false, true}) {
          if (pairs && v % 2) continue;
          std::vector<double> inRe = re, inIm = im, outRe(re.size()), outIm(re.size());
          ZeroedDoubles work(size_t(DftWorkDoubles(n)));
          ASSERT_EQ(DftDecim(inRe.data(), pairs ? nullptr : inIm.data(), n, v, v, 1, outRe.data(), outIm.data(),
                             inverse, work.data(), int64_t(work.size()), nullptr),
                    ZIA_DFT_DONE);
          for (int64_t k = 0; k < v; ++k)
            EXPECT_LE(MaxError(outRe.data() + k, outIm.data() + k, v, want[size_t(k)]), Tolerance(n))
                << "n " << n << " v " << v << (pairs ? " pairs" : " complex") << (inverse ? " inverse" : "");
        }
      }
    }
  }
}

TEST(DftDecim, InverseOfForwardGivesTheInputBack) {
  for (int64_t n : {1, 9, 60, 121, 242, 1000, 1024, 3001, 19683}) {
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n)), midRe(static_cast<size_t>(n)),
        midIm(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      re[size_t(i)] = Noise(i, 7);
      im[size_t(i)] = Noise(i, 8);
    }
    std::vector<double> xRe = re, xIm = im, backRe(static_cast<size_t>(n)), backIm(static_cast<size_t>(n));
    ZeroedDoubles work(size_t(DftWorkDoubles(n)));
    ASSERT_EQ(DftDecim(xRe.data(), xIm.data(), n, 1, 1, 1, midRe.data(), midIm.data(), false, work.data(),
                       int64_t(work.size()), nullptr),
              ZIA_DFT_DONE);
    ASSERT_EQ(DftDecim(midRe.data(), midIm.data(), n, 1, 1, 1, backRe.data(), backIm.data(), true, work.data(),
                       int64_t(work.size()), nullptr),
              ZIA_DFT_DONE);
    double worst = 0;
    for (int64_t i = 0; i < n; ++i)
      worst =
          std::max({worst, std::fabs(backRe[size_t(i)] - re[size_t(i)]), std::fabs(backIm[size_t(i)] - im[size_t(i)])});
    EXPECT_LE(worst, Tolerance(n)) << "length " << n;
  }
}

TEST(DftDecim, RefusesTooLittleWorkingMemory) {
  const int64_t n = 45;
  std::vector<double> re(n, 1.0), im(n, 0.0), outRe(n), outIm(n);
  ZeroedDoubles work(size_t(DftWorkDoubles(n)));
  EXPECT_EQ(DftDecim(re.data(), im.data(), n, 1, 1, 1, outRe.data(), outIm.data(), false, work.data(), 2 * n, nullptr),
            ZIA_DFT_NO_ROOM);
  EXPECT_EQ(DftDecim(re.data(), im.data(), n, 1, 1, 1, outRe.data(), outIm.data(), false, work.data(),
                     int64_t(work.size()), nullptr),
            ZIA_DFT_DONE);
}

// A large prime length is one long combination: the host's abort request must stop it from inside.
TEST(DftDecim, PollsTheAbortTestInsideALongCombination) {
  ZIATestEngine engine;
  ZIATestHost host;
  ASSERT_EQ(host.Install(engine.ctx()), 0);
  host.abortAfterPolls = 1;
  const int64_t n = 20011;
  std::vector<double> re(n, 1.0), im(n, 0.0), outRe(n), outIm(n);
  ZeroedDoubles work(size_t(DftWorkDoubles(n)));
  EXPECT_EQ(DftDecim(re.data(), im.data(), n, 1, 1, 1, outRe.data(), outIm.data(), false, work.data(),
                     int64_t(work.size()), engine.ctx()),
            ZIA_DFT_ABORTED);
  EXPECT_LE(host.abortPolls, 2);
}

TEST(Radix2, ZeroPadsBeyondTheInputLength) {
  // [1 2 0 0] at stride 2 in the output.
  const double inRe[] = {1, 2, 99}, inIm[] = {0, 0, 99};
  double outRe[8] = {}, outIm[8] = {};
  fft(inRe, inIm, 2, 1, outRe, outIm, 4, 2, false);
  const double wantRe[] = {3, 1, -1, 1}, wantIm[] = {0, -2, 0, 2};
  for (int k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(outRe[2 * k], wantRe[k]);
    EXPECT_DOUBLE_EQ(outIm[2 * k], wantIm[k]);
  }
}

// --- Rows ---------------------------------------------------------------------------------------------------

struct Top {
  std::vector<int64_t> dims;
  std::vector<double> re, im;  // im empty: real
};

Top ReadTop(ZIAContext* ctx) {
  int64_t nDims = 0, count = 0;
  int64_t dims[16];
  double *re = nullptr, *im = nullptr;
  EXPECT_EQ(ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &re, &im), 0);
  Top t;
  t.dims.assign(dims, dims + nDims);
  for (int64_t i = 0; i < count; ++i) t.re.push_back(ZIALoadDouble(re + i));
  if (im)
    for (int64_t i = 0; i < count; ++i) t.im.push_back(ZIALoadDouble(im + i));
  return t;
}

void* Letter(char c) { return reinterpret_cast<void*>(uintptr_t(c)); }

// Every line of an array along dimension d, transformed alone, against the row's result.
void ExpectLinesTransformed(const std::vector<int64_t>& dims, const std::vector<double>& xRe,
                            const std::vector<double>& xIm, int64_t d, const Top& got, bool inverse) {
  int64_t along = d;
  const ZIAAlongDim w = ZIAArrayAlongDim(int64_t(dims.size()), dims.data(), &along);
  for (int64_t g = 0; g < w.nOuter; ++g) {
    for (int64_t k = 0; k < w.stride; ++k) {
      const int64_t start = g * w.stride * w.length + k;
      std::vector<Cx> x(size_t(w.length));
      for (int64_t j = 0; j < w.length; ++j)
        x[size_t(j)] = Cx(xRe[size_t(start + j * w.stride)], xIm.empty() ? 0 : xIm[size_t(start + j * w.stride)]);
      const std::vector<Cx> want = DirectDft(x, inverse);
      ASSERT_EQ(got.im.size(), got.re.size());
      EXPECT_LE(MaxError(got.re.data() + start, got.im.data() + start, w.stride, want), 1e-12)
          << "dimension " << d << " block " << g << " line " << k;
    }
  }
}

TEST(FourierRows, TransformEachDimensionOfAThreeDimensionalArray) {
  const std::vector<int64_t> dims = {3, 4, 5};
  std::vector<double> re(60), im(60);
  for (int i = 0; i < 60; ++i) {
    re[size_t(i)] = Noise(i, 1);
    im[size_t(i)] = Noise(i, 2);
  }
  for (bool complexInput : {false, true}) {
    for (int64_t d = 0; d < 3; ++d) {
      for (bool inverse : {false, true}) {
        ZIATestEngine engine;
        ZIAContext* ctx = engine.ctx();
        ASSERT_EQ(DoubleND(dims, re, complexInput ? im : Doubles{})(ctx), 0);
        ASSERT_EQ(ZIA_PushMatrix(ctx, 0, 0, nullptr, nullptr), 0);
        ASSERT_EQ(R(double(d + 1))(ctx), 0);
        ASSERT_EQ(XF_Fft(ctx, 3, 1, Letter(inverse ? 'i' : 'f')), 0);
        ASSERT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
        const Top got = ReadTop(ctx);
        EXPECT_EQ(got.dims, dims);
        ExpectLinesTransformed(dims, re, complexInput ? im : Doubles{}, d, got, inverse);
      }
    }
  }
}

// fftn is the transforms along every dimension in turn; fft2 along the first two only.
TEST(FourierRows, MultidimensionalTransformsAreSuccessiveLineTransforms) {
  const std::vector<int64_t> dims = {4, 3, 2};
  std::vector<double> re(24);
  for (int i = 0; i < 24; ++i) re[size_t(i)] = Noise(i, 3);
  for (char letter : {'f', '2'}) {
    ZIATestEngine engine;
    ZIAContext* ctx = engine.ctx();
    // The expectation: fft along dimensions 1, 2 (and 3), each row applied to the last result.
    ASSERT_EQ(DoubleND(dims, re)(ctx), 0);
    const int64_t passes = letter == 'f' ? 3 : 2;
    for (int64_t d = 0; d < passes; ++d) {
      ASSERT_EQ(ZIA_PushMatrix(ctx, 0, 0, nullptr, nullptr), 0);
      ASSERT_EQ(R(double(d + 1))(ctx), 0);
      ASSERT_EQ(XF_Fft(ctx, 3, 1, Letter('f')), 0);
    }
    const Top want = ReadTop(ctx);
    ASSERT_EQ(DoubleND(dims, re)(ctx), 0);
    ASSERT_EQ(XF_Fftn(ctx, 1, 1, Letter(letter)), 0);
    const Top got = ReadTop(ctx);
    ASSERT_EQ(got.dims, want.dims);
    for (size_t i = 0; i < want.re.size(); ++i) {
      EXPECT_NEAR(got.re[i], want.re[i], 1e-12) << letter << " " << i;
      EXPECT_NEAR(got.im[i], want.im[i], 1e-12) << letter << " " << i;
    }
  }
}

// Each failing room check leaves the stacks as they were, so the host can grow the block and call again.
TEST(FourierRows, MemoryErrorsChangeNothing) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  std::vector<double> re(30);
  for (int i = 0; i < 30; ++i) re[size_t(i)] = Noise(i, 4);
  struct Case {
    const char* what;
    std::function<int(ZIAContext*)> op;
  } cases[] = {
      {"fft of a real row at half the length", [&](ZIAContext* c) {
         if (int code = DoubleND({1, 30}, re)(c)) return code;
         const int code = XF_Fft(c, 1, 1, Letter('f'));
         ZIA_RemoveObjects(c, 0, 1);
         return code;
       }},
      {"fft with padding", [&](ZIAContext* c) {
         if (int code = DoubleND({2, 3, 5}, re)(c)) return code;
         if (int code = R(7)(c)) return ZIA_RemoveObjects(c, 0, 1), code;
         const int code = XF_Fft(c, 2, 1, Letter('f'));
         ZIA_RemoveObjects(c, 0, code == 0 ? 1 : 2);
         return code;
       }},
      {"fftn with sizes", [&](ZIAContext* c) {
         if (int code = DoubleND({2, 3, 5}, re)(c)) return code;
         if (int code = Mat(1, 3, {4, 1, 6})(c)) return ZIA_RemoveObjects(c, 0, 1), code;
         const int code = XF_Fftn(c, 2, 1, Letter('i'));
         ZIA_RemoveObjects(c, 0, code == 0 ? 1 : 2);
         return code;
       }},
  };
  for (const Case& c : cases) EXPECT_GT(ZIAFailEachReservation(ctx, c.op), 0) << c.what;
}

// fftn and ifftn check the room for the whole resized result before padding the first dimension: a size
// beyond memory asks for all of it at once (so a host refuses it at once, as for zeros), or is too large for
// the word; either way nothing changes.
TEST(FourierRows, SizesBeyondMemoryAreRefusedBeforeAnyPadding) {
  struct Case {
    const char* what;
    std::vector<double> sizes;
    int code;
    double shortfallBytes;  // at least: the complex result alone
  } cases[] = {
      {"five trillion elements", {37, 100, 32, 37, 115, 92, 110}, ZIA_ERR_DATA_OVERFLOW, 37e2 * 32 * 37 * 115 * 92 * 110 * 16},
      {"a product beyond the word", {0x1p40, 0x1p40}, ZIA_ERR_OBJ_TOO_LARGE, 0},
      {"a size beyond the word", {1, 1e300}, ZIA_ERR_OBJ_TOO_LARGE, 0},
  };
  for (const Case& c : cases) {
    for (char letter : {'f', 'i'}) {
      ZIATestEngine engine;
      ZIAContext* ctx = engine.ctx();
      ASSERT_EQ(R(1)(ctx), 0);
      ASSERT_EQ(Mat(1, int64_t(c.sizes.size()), c.sizes)(ctx), 0);
      const ZIASnapshot before = ZIATakeSnapshot(ctx);
      ctx->shortfallBytes = 0;
      EXPECT_EQ(XF_Fftn(ctx, 2, 1, Letter(letter)), c.code) << c.what;
      EXPECT_GE(double(ctx->shortfallBytes), c.shortfallBytes) << c.what;
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what;
    }
  }
}

}  // namespace

namespace {

// A host abort during a long prime-length transform (complex, or the half of a real one) ends the row with
// 501 and nothing pushed left behind.
TEST(FourierRows, AbortLeavesTheArgumentsAsTheyWere) {
  for (int64_t n : {20011, 2 * 10007}) {
    ZIATestEngine engine(1 << 25);
    ZIAContext* ctx = engine.ctx();
    ZIATestHost host;
    ASSERT_EQ(host.Install(ctx), 0);
    ASSERT_EQ(Mat(1, n, Doubles(static_cast<size_t>(n), 1.0))(ctx), 0);
    ASSERT_EQ(R(double(n))(ctx), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    host.abortAfterPolls = 1;
    EXPECT_EQ(XF_Fft(ctx, 2, 1, Letter('f')), ZIA_HALTED) << n;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << n;
  }
}

}  // namespace

namespace {

// fft of a 1 x n row through the row: real or complex noise; the result read back.
Top RowFft(ZIAContext* ctx, int64_t n, bool real, int64_t salt) {
  Doubles re(static_cast<size_t>(n)), im;
  for (int64_t i = 0; i < n; ++i) re[size_t(i)] = Noise(i, salt);
  if (!real)
    for (int64_t i = 0; i < n; ++i) im.push_back(Noise(i, -salt));
  EXPECT_EQ(Mat(1, n, re, im)(ctx), 0);
  EXPECT_EQ(XF_Fft(ctx, 1, 1, Letter('f')), 0);
  Top got = ReadTop(ctx);
  ZIA_RemoveObjects(ctx, 0, 1);
  return got;
}

double RowFftError(const Top& got, int64_t n, bool real, int64_t salt) {
  std::vector<std::complex<double>> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = {Noise(i, salt), real ? 0.0 : Noise(i, -salt)};
  std::vector<int64_t> ks;
  for (int64_t k : {int64_t(0), int64_t(1), int64_t(2), n / 3, n / 2, n - 1})
    if (k < n) ks.push_back(k);
  return WorstAtBins(x, got.re.data(), got.im.data(), 1, false, ks);
}

// The first transform makes the cache's record; the next of a length stores its tables, and later ones use
// them: same values every time, right ones. Tables larger than the cache are made in the working memory.
TEST(DftPlanCache, RepeatedLengthsReuseTheirTables) {
  ZIATestEngine engine(1 << 27);
  ZIAContext* ctx = engine.ctx();
  EXPECT_EQ(ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, nullptr), nullptr);
  struct Case {
    int64_t n;
    bool real, fits;
  } cases[] = {{1000, false, true}, {2 * 1009, true, true}, {1009, false, true}, {4099, false, true},
               {1 << 16, true, false}, {1 << 17, true, true}, {2 * 3 * 5 * 7 * 11, true, true}};
  for (const Case& c : cases) {
    const Top first = RowFft(ctx, c.n, c.real, c.n);
    ASSERT_NE(ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, nullptr), nullptr);
    const int64_t capacity = ctx->dataCapacity;
    const Top second = RowFft(ctx, c.n, c.real, c.n);
    const Top third = RowFft(ctx, c.n, c.real, c.n);
    const ZIADftPlanSize size = DftPlanSize(c.n, c.real);
    EXPECT_EQ(ZIADftCacheFind(ctx, c.n, c.real, size.tableDoubles) != nullptr, c.fits) << c.n;
    EXPECT_EQ(second.re, first.re) << c.n;
    EXPECT_EQ(third.im, first.im) << c.n;
    EXPECT_LE(RowFftError(third, c.n, c.real, c.n), 1e-12) << c.n;
    EXPECT_EQ(ctx->dataCapacity, capacity) << "the record is made once";
  }
}

// More lengths than slots and tables than room: the cache empties itself and every result stays right. An
// entry whose size disagrees with its length is dropped, not used.
TEST(DftPlanCache, FillsEmptiesAndDropsDamagedEntries) {
  ZIATestEngine engine(1 << 26);
  ZIAContext* ctx = engine.ctx();
  for (int pass = 0; pass < 2; ++pass)
    for (int64_t n = 2; n < 60; n += 3)
      for (bool real : {false, true}) EXPECT_LE(RowFftError(RowFft(ctx, n, real, n), n, real, n), 1e-12) << n;
  for (int64_t n : {8192, 6000, 8192, 7000, 8192}) EXPECT_LE(RowFftError(RowFft(ctx, n, false, 1), n, false, 1), 1e-12);
  int64_t words = 0;
  int64_t* w = ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, &words);
  ASSERT_NE(w, nullptr);
  EXPECT_LE(w[1], w[0]) << "doubles used within the capacity";
  EXPECT_EQ(words, ZIA_DFT_CACHE_HEADER_WORDS + w[0]);
  const ZIADftPlanSize size = DftPlanSize(8192, false);
  ASSERT_NE(ZIADftCacheFind(ctx, 8192, false, size.tableDoubles), nullptr);
  for (int64_t i = 0; i < ZIA_DFT_CACHE_SLOTS; ++i)
    if (w[2 + 4 * i] == 8192) w[2 + 4 * i + 2] = w[0];  // its offset past the end
  EXPECT_EQ(ZIADftCacheFind(ctx, 8192, false, size.tableDoubles), nullptr);
  EXPECT_LE(RowFftError(RowFft(ctx, 8192, false, 2), 8192, false, 2), 1e-12);
  EXPECT_NE(ZIADftCacheFind(ctx, 8192, false, size.tableDoubles), nullptr) << "made again";
}

// A damaged record (fixed seed: header words and slots set to values near and past their limits) is never
// read or written outside itself: every transform still runs, and only sound entries stay in use.
TEST(DftPlanCache, FuzzedRecordsStayInsideThemselves) {
  ZIATestEngine engine(1 << 26);
  ZIAContext* ctx = engine.ctx();
  RowFft(ctx, 64, false, 1);
  int64_t words = 0;
  int64_t* w = ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, &words);
  ASSERT_NE(w, nullptr);
  const int64_t cap = w[0];
  uint64_t state = 0x5EED;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  const int64_t lengths[] = {64, 100, 2 * 1009, 4099};
  for (int round = 0; round < 300; ++round) {
    for (int k = 0; k < 3; ++k) {
      const int64_t i = int64_t(next() % uint64_t(ZIA_DFT_CACHE_HEADER_WORDS));
      const int64_t picks[] = {-1, 0, 1, cap, cap + 1, words, int64_t(next() % uint64_t(cap + 2)), lengths[next() % 4],
                               2};
      w[i] = picks[next() % 9];
    }
    const int64_t n = lengths[next() % 4];
    const Top got = RowFft(ctx, n, n % 2 == 0 && next() % 2, 3);
    ASSERT_EQ(int64_t(got.re.size()), n);
    ASSERT_EQ(ZIAFindClientData(ctx, ZIA_DFT_CACHE_NAME, nullptr), w) << "the record stays where it is";
  }
  // Sound again: a header of zeros is an empty cache.
  for (int64_t i = 1; i < ZIA_DFT_CACHE_HEADER_WORDS; ++i) w[i] = 0;
  w[0] = cap;
  EXPECT_LE(RowFftError(RowFft(ctx, 4099, false, 5), 4099, false, 5), 1e-12);
  EXPECT_LE(RowFftError(RowFft(ctx, 4099, false, 5), 4099, false, 5), 1e-12);
}

}  // namespace
