// The vectorised elementwise kernels against the scalar C library functions: within one unit in the last
// place on random arguments over each function's range, the same results for the special values, every
// tail length, and the stop before a negative block. The pairwise sums against exact series and a compensated
// reference.
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "builtins/zia_vecmath.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kTiny = std::numeric_limits<double>::denorm_min();

double Reference(ZIAVecFn fn, double x) {
  switch (fn) {
    case ZIAVecFn::exp: return std::exp(x);
    case ZIAVecFn::log: return std::log(std::fabs(x));
    case ZIAVecFn::sin: return std::sin(x);
    case ZIAVecFn::cos: return std::cos(x);
    case ZIAVecFn::sqrt: return std::sqrt(x);
  }
  return kNaN;
}

// Units in the last place between two doubles of the same sign (bit patterns as ordered integers).
int64_t UlpDistance(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
  int64_t ia = 0, ib = 0;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

struct Range {
  ZIAVecFn fn;
  const char* name;
  double lo, hi;
  bool logScale;  // magnitudes spread over the exponents between lo and hi (both > 0)
};

TEST(VecMath, WithinOneUlpOfTheScalarFunctions) {
  const Range ranges[] = {
      {ZIAVecFn::exp, "exp", -745.2, 709.8, false},
      {ZIAVecFn::exp, "exp small", -1e-3, 1e-3, false},
      {ZIAVecFn::exp, "exp near 0", -1, 1, false},
      {ZIAVecFn::exp, "exp edges", -745.2, -700, false},
      {ZIAVecFn::log, "log", 1e-310, 1e308, true},
      {ZIAVecFn::log, "log near 1", 0.9, 1.1, false},
      {ZIAVecFn::log, "log within 2^-7 of 1", 1 - 0x1p-7, 1 + 0x1p-7, false},
      {ZIAVecFn::log, "log 1/2 to 4", 0.5, 4, false},
      {ZIAVecFn::sin, "sin", -10, 10, false},
      {ZIAVecFn::sin, "sin large", 1e-8, 1e22, true},
      {ZIAVecFn::sin, "sin to 10^5", -1e5, 1e5, false},
      {ZIAVecFn::cos, "cos to 10^5", -1e5, 1e5, false},
      {ZIAVecFn::cos, "cos", -10, 10, false},
      {ZIAVecFn::cos, "cos large", 1e-8, 1e22, true},
      {ZIAVecFn::sqrt, "sqrt", 1e-320, 1e308, true},
  };
  std::mt19937_64 rng(1421);
  for (const Range& r : ranges) {
    std::vector<double> x(20000);
    std::uniform_real_distribution<double> u(r.logScale ? std::log(r.lo) : r.lo, r.logScale ? std::log(r.hi) : r.hi);
    for (double& v : x) v = r.logScale ? std::exp(u(rng)) * (r.fn == ZIAVecFn::sin && rng() % 2 ? -1 : 1) : u(rng);
    std::vector<double> y = x;
    ZIAVecMap(r.fn, y.data(), int64_t(y.size()));
    int64_t worst = 0;
    double at = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const int64_t d = UlpDistance(y[i], Reference(r.fn, x[i]));
      if (d > worst) worst = d, at = x[i];
    }
    EXPECT_LE(worst, r.fn == ZIAVecFn::sqrt ? 0 : 1) << r.name << " at " << at;  // the square root is exact
  }
}

TEST(VecMath, SpecialValuesAsTheScalarFunctions) {
  const double specials[] = {kNaN, -kNaN, kInf, -kInf, 0.0, -0.0, kTiny, -kTiny, 1.0, -1.0,
                             709.782712893384, 709.79, 710, -708.4, -745.13321910194111, -746, 1e300, -1e300,
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 3.14159265358979};
  for (ZIAVecFn fn : {ZIAVecFn::exp, ZIAVecFn::log, ZIAVecFn::sin, ZIAVecFn::cos, ZIAVecFn::sqrt}) {
    // Eight copies of each, so every vector width sees it in every lane.
    std::vector<double> x;
    for (double v : specials)
      for (int k = 0; k < 8; ++k) x.push_back(v);
    std::vector<double> y = x;
    ZIAVecMap(fn, y.data(), int64_t(y.size()));
    for (size_t i = 0; i < x.size(); ++i) {
      const double want = Reference(fn, x[i]);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(y[i])) << "fn " << int(fn) << " x " << x[i];
      } else if (want == 0 || std::isinf(want)) {
        EXPECT_EQ(y[i], want) << "fn " << int(fn) << " x " << x[i];
        EXPECT_EQ(std::signbit(y[i]), std::signbit(want)) << "fn " << int(fn) << " x " << x[i];
      } else {
        EXPECT_LE(UlpDistance(y[i], want), 1) << "fn " << int(fn) << " x " << x[i];
      }
    }
  }
}

// The doubles nearest to multiples of pi/2 (and their neighbours), where the reduction cancels most bits.
TEST(VecMath, SinCosNearMultiplesOfHalfPi) {
  std::vector<double> x;
  for (int64_t k = -70000; k <= 70000; k += 7) {
    const double m = double(k) * 1.5707963267948966;
    x.push_back(m);
    x.push_back(std::nextafter(m, kInf));
    x.push_back(std::nextafter(m, -kInf));
  }
  for (ZIAVecFn fn : {ZIAVecFn::sin, ZIAVecFn::cos}) {
    std::vector<double> y = x;
    ZIAVecMap(fn, y.data(), int64_t(y.size()));
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_LE(UlpDistance(y[i], Reference(fn, x[i])), 1) << (fn == ZIAVecFn::sin ? "sin " : "cos ") << x[i];
  }
}

// log where its reduction changes table entry or folds the upper half of [1, 2) to [1/2, 1): the doubles at
// and beside the points m = 1 + (2j + 1)/256, in the binades around 1 and far out.
TEST(VecMath, LogAtTheEdgesOfItsTable) {
  std::vector<double> x;
  for (int e : {-1022, -1, 0, 1, 700, 1023})
    for (int j = 0; j < 128; ++j) {
      const double m = std::ldexp(1 + (2 * j + 1) / 256.0, e);
      for (double v : {std::nextafter(m, 0.0), m, std::nextafter(m, kInf)}) x.push_back(v);
    }
  for (double v = 1; x.size() < 2000; v = std::nextafter(v, 0.0)) x.push_back(v);
  for (double v = 1; x.size() < 4000; v = std::nextafter(v, kInf)) x.push_back(v);
  std::vector<double> y = x;
  ZIAVecMap(ZIAVecFn::log, y.data(), int64_t(y.size()));
  for (size_t i = 0; i < x.size(); ++i) ASSERT_LE(UlpDistance(y[i], std::log(x[i])), 1) << "log " << x[i];
}

// Every length up to 40 from every start within a vector: the elements before and after stay as they were.
TEST(VecMath, EveryTailAndOffset) {
  std::vector<double> base(64);
  for (size_t i = 0; i < base.size(); ++i) base[i] = 0.37 * double(i) - 3;
  for (int64_t start = 0; start < 8; ++start) {
    for (int64_t n = 0; n <= 40; ++n) {
      std::vector<double> y = base;
      ZIAVecMap(ZIAVecFn::exp, y.data() + start, n);
      for (int64_t i = 0; i < int64_t(y.size()); ++i) {
        const bool inside = i >= start && i < start + n;
        const double want = inside ? std::exp(base[size_t(i)]) : base[size_t(i)];
        EXPECT_LE(UlpDistance(y[size_t(i)], want), inside ? 1 : 0) << "start " << start << " n " << n << " i " << i;
      }
    }
  }
}

TEST(VecMath, NonNegativeMapStopsBeforeTheBlockWithANegative) {
  struct Case {
    int64_t n, negativeAt;  // -1: none
    int64_t wantDone;
  };
  for (const Case c : {Case{0, -1, 0}, Case{5, -1, 5}, Case{2000, -1, 2000}, Case{2000, 0, 0}, Case{2000, 511, 0},
                       Case{2000, 512, 512}, Case{2000, 1999, 1536}}) {
    std::vector<double> x(size_t(c.n), 4.0);
    if (c.n > 3) x[3] = kNaN;  // not below zero
    if (c.negativeAt >= 0) x[size_t(c.negativeAt)] = -4.0;
    EXPECT_EQ(ZIAVecMapNonNegative(ZIAVecFn::sqrt, x.data(), c.n), c.wantDone) << "n " << c.n << " at " << c.negativeAt;
    for (int64_t i = 0; i < c.n; ++i) {
      const double was = i == c.negativeAt ? -4.0 : i == 3 ? kNaN : 4.0;
      const double want = i < c.wantDone ? std::sqrt(was) : was;
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(x[size_t(i)]));
      else EXPECT_EQ(x[size_t(i)], want) << "i " << i;
    }
  }
}

// --- Accuracy of every instruction set's kernels against long double ------------------------------------

// f in long double (log of |x|, as the map takes it).
long double Exact(ZIAVecFn fn, double x) {
  const long double v = x;
  switch (fn) {
    case ZIAVecFn::exp: return std::exp(v);
    case ZIAVecFn::log: return std::log(std::fabs(v));
    case ZIAVecFn::sin: return std::sin(v);
    case ZIAVecFn::cos: return std::cos(v);
    case ZIAVecFn::sqrt: return std::sqrt(x);  // correctly rounded in double (rounding twice might not be)
  }
  return kNaN;
}

// |y - exact| in units in the last place of doubles at exact's magnitude (exact is not rounded to a double,
// which might round twice). Below 1, y is a neighbour of the correctly rounded value or that value itself.
double UlpError(double y, long double exact) {
  const int e = std::max(std::ilogb(exact), -1022);
  return double(std::fabs(static_cast<long double>(y) - exact) / std::ldexp(1.0L, e - 52));
}

const char* NameOf(ZIAVecFn fn) {
  switch (fn) {
    case ZIAVecFn::exp: return "exp";
    case ZIAVecFn::log: return "log";
    case ZIAVecFn::sin: return "sin";
    case ZIAVecFn::cos: return "cos";
    case ZIAVecFn::sqrt: return "sqrt";
  }
  return "?";
}

// The arguments where the reductions and tables change: near 1 for log (within a few units and at the table's
// edges), subnormal, huge and negative arguments, the doubles nearest to multiples of pi/2 and their
// neighbours, the edges of the vector ranges (2^-26 and 10^5 for sin and cos, -708 and 709 for exp), and
// arguments far past them; then a seeded sweep over each function's range.
std::vector<double> HardArguments(ZIAVecFn fn) {
  std::vector<double> x;
  auto around = [&x](double v, int count) {
    double up = v, down = v;
    x.push_back(v);
    for (int k = 0; k < count; ++k) {
      x.push_back(up = std::nextafter(up, kInf));
      x.push_back(down = std::nextafter(down, -kInf));
    }
  };
  for (const double v : {kTiny, 3 * kTiny, 0x1p-1030, std::numeric_limits<double>::min(), 1e-300, 1e300,
                         std::numeric_limits<double>::max(), 0.5, 2.0})
    around(v, 2), around(-v, 2);
  switch (fn) {
    case ZIAVecFn::log:
      around(1.0, 200);
      for (int j = 0; j <= 128; ++j) around(1 + (2 * j + 1) / 256.0, 1), around(std::ldexp(1 + j / 128.0, -1), 1);
      for (const double v : {1e-310, 2.5e-320, 1e-200, 1e200, 7.5, 1e5}) around(v, 2), around(-v, 2);
      break;
    case ZIAVecFn::exp:
      for (const double v :
           {-708.0, 709.0, -745.13321910194111, 709.782712893384, 1e-20, 0x1p-54, 0.5 * 0.6931471805599453})
        around(v, 3), around(-v, 3);
      for (int k = -1000; k <= 1000; k += 3) around(k * 0.6931471805599453 / 128, 1);
      break;
    case ZIAVecFn::sin:
    case ZIAVecFn::cos:
      for (int64_t k = -64000; k <= 64000; k += 37) around(double(k) * 1.5707963267948966, 1);
      for (const double v : {1.4901161193847656e-08, 1e5, 9.5367431640625e-07, 1e22})
        around(v, 3), around(-v, 3);
      break;
    case ZIAVecFn::sqrt: break;
  }
  return x;
}

std::vector<double> SweepArguments(ZIAVecFn fn, std::mt19937_64& rng) {
  struct Part {
    double lo, hi;
    bool logScale;  // magnitudes spread over the exponents between lo and hi (both > 0), either sign
  };
  std::vector<Part> parts;
  switch (fn) {
    case ZIAVecFn::exp: parts = {{-745.2, 709.8, false}, {-1, 1, false}, {1e-12, 1, true}}; break;
    case ZIAVecFn::log: parts = {{1e-320, 1e308, true}, {0.9, 1.1, false}, {1 - 0x1p-7, 1 + 0x1p-7, false}}; break;
    case ZIAVecFn::sin:
    case ZIAVecFn::cos: parts = {{-10, 10, false}, {-1e5, 1e5, false}, {1e-10, 1e25, true}}; break;
    case ZIAVecFn::sqrt: parts = {{1e-320, 1e308, true}}; break;
  }
  std::vector<double> x;
  for (const Part& p : parts) {
    std::uniform_real_distribution<double> u(p.logScale ? std::log(p.lo) : p.lo, p.logScale ? std::log(p.hi) : p.hi);
    for (int k = 0; k < 30000; ++k) x.push_back(p.logScale ? std::exp(u(rng)) * (rng() % 2 ? -1 : 1) : u(rng));
  }
  return x;
}

// Each instruction set's kernels (those the processor has; the baseline everywhere) are within one unit in
// the last place of the exact value (the kernels reach 0.75; a sine that dropped the low part of its reduced
// argument would reach 1.4), take zeros, infinities and NaNs as the C library does, and give the same in place
// as into another array; AVX2 and AVX-512 give the same bits.
TEST(VecMath, EveryInstructionSetWithinOneUlpOfTheExactValue) {
  std::mt19937_64 rng(2718);
  for (ZIAVecFn fn : {ZIAVecFn::exp, ZIAVecFn::log, ZIAVecFn::sin, ZIAVecFn::cos, ZIAVecFn::sqrt}) {
    std::vector<double> x = HardArguments(fn), sweep = SweepArguments(fn, rng);
    x.insert(x.end(), sweep.begin(), sweep.end());
    for (const double v : {kNaN, -kNaN, kInf, -kInf, 0.0, -0.0}) x.push_back(v);
    int levels = 0;
    std::vector<double> fused;  // level 1's results
    for (int level = 0; level <= 2; ++level) {
      std::vector<double> y(x.size());
      if (!ZIAVecMapFromAt(level, fn, x.data(), y.data(), int64_t(x.size()))) continue;
      ++levels;
      // Both levels with fused multiply-adds make the same operations, whatever their width or lookups.
      if (level == 1) fused = y;
      if (level == 2 && !fused.empty()) {
        for (size_t i = 0; i < x.size(); ++i)
          ASSERT_EQ(std::bit_cast<uint64_t>(y[i]), std::bit_cast<uint64_t>(fused[i])) << NameOf(fn) << " x " << x[i];
      }
      double worst = 0, at = 0;
      for (size_t i = 0; i < x.size(); ++i) {
        const double library = Reference(fn, x[i]);
        if (std::isnan(library) || std::isinf(library) || library == 0) {
          EXPECT_EQ(std::bit_cast<uint64_t>(y[i]), std::bit_cast<uint64_t>(library))
              << NameOf(fn) << " level " << level << " x " << x[i];
          continue;
        }
        const double e = UlpError(y[i], Exact(fn, x[i]));
        if (e > worst) worst = e, at = x[i];
      }
      EXPECT_LT(worst, fn == ZIAVecFn::sqrt ? 0.5 : 1.0)
          << NameOf(fn) << " level " << level << ": " << worst << " ulp at " << std::hexfloat << at;
    }
    EXPECT_GE(levels, 1);
    std::vector<double> y(x.size()), inPlace = x;
    ZIAVecMapFrom(fn, x.data(), y.data(), int64_t(x.size()));
    ZIAVecMap(fn, inPlace.data(), int64_t(inPlace.size()));
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint64_t>(inPlace[i]), std::bit_cast<uint64_t>(y[i])) << NameOf(fn) << " x " << x[i];
  }
}

// Sums of 1..n and of their squares are exact at every length around the runs' edges, from any start.
TEST(VecSum, KnownSeriesAtEveryRunEdge) {
  std::vector<double> x(100003 + 3);
  for (const int64_t n : {0, 1, 15, 16, 17, 31, 255, 256, 257, 271, 512, 513, 1000, 4099, 100003}) {
    for (int64_t start = 0; start < 3; ++start) {
      for (int64_t i = 0; i < n; ++i) x[size_t(start + i)] = double(i + 1);
      const double m = double(n);
      EXPECT_EQ(ZIAVecSum(x.data() + start, n), m * (m + 1) / 2) << "n " << n << " start " << start;
      EXPECT_EQ(ZIAVecDot(x.data() + start, x.data() + start, n), m * (m + 1) * (2 * m + 1) / 6) << "n " << n;
    }
  }
}

// Against a compensated long double sum: within (log2 n + 20) units of rounding of the sum of magnitudes,
// which a single running sum misses by far at these lengths.
TEST(VecSum, ErrorGrowsWithTheLogOfTheLength) {
  std::mt19937_64 rng(141);
  for (const int64_t n : {1000, 100000, 1000000}) {
    for (const double lo : {0.0, -1.0}) {
      std::uniform_real_distribution<double> pick(lo, 1.0);
      std::vector<double> x(static_cast<size_t>(n));
      for (double& v : x) v = pick(rng);
      long double sum = 0, carry = 0, magnitude = 0;
      for (const double v : x) {  // Neumaier's compensation
        const long double t = sum + v;
        carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
        magnitude += std::fabs(v);
      }
      const long double exact = sum + carry;
      const long double bound = (std::log2(double(n)) + 20) * 0x1p-53L * magnitude;
      EXPECT_LE(std::fabs(ZIAVecSum(x.data(), n) - exact), bound) << "n " << n << " lo " << lo;
      std::vector<double> ones(size_t(n), 1.0);
      EXPECT_LE(std::fabs(ZIAVecDot(x.data(), ones.data(), n) - exact), bound) << "n " << n << " lo " << lo;
    }
  }
}

TEST(VecSum, NaNAndInfinitiesAtEveryPosition) {
  constexpr int64_t n = 300;
  for (int64_t at = 0; at < n; ++at) {
    std::vector<double> x(n, 1.0), ones(n, 1.0);
    x[size_t(at)] = kNaN;
    EXPECT_TRUE(std::isnan(ZIAVecSum(x.data(), n))) << "NaN at " << at;
    EXPECT_TRUE(std::isnan(ZIAVecDot(ones.data(), x.data(), n))) << "NaN at " << at;
    x[size_t(at)] = -kInf;
    EXPECT_EQ(ZIAVecSum(x.data(), n), -kInf) << "-Inf at " << at;
    x[size_t((at + 150) % n)] = kInf;
    EXPECT_TRUE(std::isnan(ZIAVecSum(x.data(), n))) << "Inf and -Inf from " << at;
  }
}

// Each product is rounded before it is added: fused, the second product would leave 2^-60 behind.
TEST(VecSum, DotRoundsEachProduct) {
  std::vector<double> x(32, 0.0), y(32, 0.0);
  x[0] = 1, y[0] = -(1 + 0x1p-29);  // exact
  x[16] = y[16] = 1 + 0x1p-30;       // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60, rounded to 1 + 2^-29
  EXPECT_EQ(ZIAVecDot(x.data(), y.data(), 32), 0.0);
}

}  // namespace

// --- Roundings, differences, compares, counts, arithmetic -------------------------------------------------

namespace {

uint64_t Bits(double x) {
  uint64_t b = 0;
  std::memcpy(&b, &x, 8);
  return b;
}

// Random doubles of every magnitude and sign (random bit patterns, NaNs among them), then halves, near-integers
// and the ends of the exact-integer range, which the roundings must get right bit for bit.
std::vector<double> MixedDoubles(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> v;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t r = rng();
    double x = 0;
    switch (r % 4) {
      case 0: std::memcpy(&x, &r, 8); break;                                    // any bit pattern
      case 1: x = double(int64_t(r >> 40) - (int64_t(1) << 23)) / 4; break;  // quarters
      case 2: x = std::ldexp(double(r >> 11), -int(r % 64)); break;             // up to 2^53, fractions
      default: x = std::uniform_real_distribution<double>(-3, 3)(rng); break;
    }
    v.push_back(x);
  }
  const double two52 = 4503599627370496.0;
  for (double x : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                   two52, -two52, two52 - 0.5, -(two52 - 0.5), two52 + 1, 2 * two52, kTiny, -kTiny, kInf, -kInf,
                   kNaN, 1e308, -1e308})
    v.push_back(x);
  return v;
}

double RoundReference(int kind, double x) {
  switch (kind) {
    case 'f': return std::floor(x);
    case 'c': return std::ceil(x);
    case 't': return std::trunc(x);
    default: return std::fabs(x) >= 4503599627370496.0 ? x : std::floor(x + 0.5);
  }
}

}  // namespace

// Fixed seed: each rounding of every element equals the C library's, bit for bit (signed zeros and NaN
// included), at every offset of the vector loop.
TEST(VecRound, EqualsTheLibraryBitForBit) {
  const std::vector<double> input = MixedDoubles(20000, 141);
  for (int kind : {'f', 'c', 't', 'r'}) {
    for (size_t offset : {0, 1, 3}) {
      std::vector<double> v(input.begin() + long(offset), input.end());
      ZIAVecRound(kind, v.data(), int64_t(v.size()));
      for (size_t i = 0; i < v.size(); ++i) {
        const double want = RoundReference(kind, input[i + offset]);
        ASSERT_TRUE(Bits(v[i]) == Bits(want) || (std::isnan(v[i]) && std::isnan(want)))
            << char(kind) << " of " << input[i + offset] << ": " << v[i] << ", want " << want;
      }
    }
  }
  double untouched[2] = {1.5, -2.5};
  ZIAVecRound('x', untouched, 2);  // an unknown kind leaves the data alone
  EXPECT_EQ(untouched[0], 1.5);
  EXPECT_EQ(untouched[1], -2.5);
}

TEST(VecLoops, DiffEqualCountAndArithAgainstScalarLoops) {
  const std::vector<double> x = MixedDoubles(5001, 7);
  const int64_t n = int64_t(x.size());
  // Differences, into another array and in place (blocks through a buffer).
  std::vector<double> out(x.size()), inPlace = x;
  ZIAVecDiff(x.data(), out.data(), n - 1);
  ZIAVecDiff(inPlace.data(), inPlace.data(), n - 1);
  for (int64_t i = 0; i + 1 < n; ++i) {
    const double want = x[size_t(i) + 1] - x[size_t(i)];
    ASSERT_TRUE(Bits(out[size_t(i)]) == Bits(want) || (std::isnan(want) && std::isnan(out[size_t(i)]))) << i;
    ASSERT_EQ(Bits(inPlace[size_t(i)]), Bits(out[size_t(i)])) << i;
  }
  // Equality: a copy is equal unless it holds a NaN; -0 equals 0; a difference anywhere is seen.
  std::vector<double> finite;
  for (double v : x)
    if (!std::isnan(v)) finite.push_back(v);
  std::vector<double> copy = finite;
  const int64_t m = int64_t(finite.size());
  EXPECT_TRUE(ZIAVecEqual(finite.data(), copy.data(), m));
  EXPECT_FALSE(ZIAVecEqual(x.data(), x.data(), n));
  for (int64_t at : {int64_t(0), int64_t(4095), int64_t(4096), m - 1}) {
    copy[size_t(at)] = copy[size_t(at)] == 0 ? 1 : -copy[size_t(at)];
    EXPECT_FALSE(ZIAVecEqual(finite.data(), copy.data(), m)) << at;
    copy[size_t(at)] = finite[size_t(at)];
  }
  const double zeros[3] = {0.0, -0.0, 0.0}, negZeros[3] = {-0.0, 0.0, -0.0};
  EXPECT_TRUE(ZIAVecEqual(zeros, negZeros, 3));
  // Counts of nonzero doubles and bytes.
  int64_t nonzero = 0;
  std::vector<unsigned char> bytes;
  for (double v : x) {
    nonzero += v != 0;
    bytes.push_back(static_cast<unsigned char>(Bits(v) >> 61));
  }
  int64_t nonzeroBytes = 0;
  for (unsigned char b : bytes) nonzeroBytes += b != 0;
  EXPECT_EQ(ZIAVecCountNonzero(x.data(), n), nonzero);
  EXPECT_EQ(ZIAVecCountNonzeroBytes(bytes.data(), n), nonzeroBytes);
  EXPECT_EQ(ZIAVecCountNonzero(zeros, 3), 0);
  // + - * / elementwise and with either operand a scalar, also written over an operand.
  const std::vector<double> y = MixedDoubles(5001, 8);
  for (int op : {'+', '-', '*', '/'}) {
    auto apply = [op](double a, double b) {
      return op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
    };
    for (int form = 0; form < 3; ++form) {  // both arrays, scalar second, scalar first
      const bool aStep = form != 2, bStep = form != 1;
      std::vector<double> r = x;
      ZIAVecArith(op, x.data(), aStep, y.data(), bStep, r.data(), n);
      for (int64_t i = 0; i < n; ++i) {
        const double want = apply(x[aStep ? size_t(i) : 0], y[bStep ? size_t(i) : 0]);
        ASSERT_TRUE(Bits(r[size_t(i)]) == Bits(want) || (std::isnan(want) && std::isnan(r[size_t(i)])))
            << char(op) << " form " << form << " at " << i;
      }
    }
  }
}

// Rows folded into a row of results (sums and products along columns) and running extrema row by row, against
// the scalar loops they replace, bit for bit: every row count around the four-row step, every length around
// the vector widths, rows that do not start on a vector boundary, and NaN, infinities and zeros of both signs.
TEST(VecLoops, RowFoldsAndRunningExtremaAgainstScalarLoops) {
  std::vector<double> x = MixedDoubles(4000, 11);
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 0.0, -0.0, 1.0};
  for (size_t i = 0; i < x.size(); i += 3) x[i] = specials[(i / 3) % 8];
  auto same = [](double a, double b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); };
  for (int64_t length : {1, 2, 3, 4, 5, 7, 8, 9, 16, 37}) {
    for (int64_t nRows = 1; nRows <= 9; ++nRows) {
      const double* rows = x.data() + 1 + nRows;  // off a vector boundary
      for (int op : {'+', '*'}) {
        std::vector<double> got(size_t(length), op == '+' ? 0.0 : 1.0), want = got;
        ZIAVecFoldRows(op, rows, nRows, length, got.data());
        for (int64_t k = 0; k < nRows; ++k) {
          for (int64_t s = 0; s < length; ++s) {
            const double r = rows[k * length + s];
            want[size_t(s)] = op == '+' ? want[size_t(s)] + r : want[size_t(s)] * r;
          }
        }
        for (int64_t s = 0; s < length; ++s)
          ASSERT_TRUE(same(got[size_t(s)], want[size_t(s)])) << char(op) << " " << nRows << " x " << length << " " << s;
      }
      for (bool max : {false, true}) {
        std::vector<double> best(rows, rows + length), pos(size_t(length), 1.0), bestOnly = best;
        std::vector<double> wantBest = best, wantPos = pos;
        for (int64_t k = 1; k < nRows; ++k) {
          ZIAVecTakeBetter(max, rows + k * length, best.data(), pos.data(), double(k + 1), length);
          ZIAVecTakeBetter(max, rows + k * length, bestOnly.data(), nullptr, double(k + 1), length);
          for (int64_t s = 0; s < length; ++s) {
            const double c = rows[k * length + s], b = wantBest[size_t(s)];
            if (std::isnan(c) || (max ? b >= c : b <= c)) continue;
            wantBest[size_t(s)] = c;
            wantPos[size_t(s)] = double(k + 1);
          }
        }
        for (int64_t s = 0; s < length; ++s) {
          ASSERT_TRUE(same(best[size_t(s)], wantBest[size_t(s)])) << max << " " << nRows << " x " << length << " " << s;
          ASSERT_TRUE(same(bestOnly[size_t(s)], wantBest[size_t(s)])) << s;
          ASSERT_EQ(pos[size_t(s)], wantPos[size_t(s)]) << s;
        }
      }
    }
  }
}
