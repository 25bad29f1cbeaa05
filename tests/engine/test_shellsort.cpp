/*
 * Sorts generated keys and compares the result with the order std::stable_sort gives. Keys come
 * from small sets of values so that ties are common, and several tests start the companion array
 * as input positions, so a tie settled in the wrong order shows up. The value kernels are run over
 * strides and directions, while the index sort works through comparators that receive their data
 * by a void pointer. Each randomised test seeds its own generator, so a failure repeats. The
 * string comparator is called directly, on values pushed to an engine stack.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "engine/zia_shellsort.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values with many ties and some NaN.
std::vector<double> TiedValues(std::mt19937& rng, int64_t n, int distinct, bool withNaN) {
  // With NaN allowed, the highest draw, k equal to distinct, stands for it. For distinct = 4 the
  // keys are -2 to 1 and about one in five is NaN.
  std::uniform_int_distribution<int> pick(0, distinct + (withNaN ? 1 : 0) - 1);
  std::vector<double> v(static_cast<size_t>(n));
  for (double& x : v) {
    const int k = pick(rng);
    x = k == distinct ? kNaN : double(k) - distinct / 2;
  }
  return v;
}

// Key order with NaN last in both directions, then input position: what a stable sort must give.
std::vector<int64_t> StableOrder(const std::vector<double>& v, bool descending) {
  std::vector<int64_t> p(v.size());
  std::iota(p.begin(), p.end(), 0);
  std::stable_sort(p.begin(), p.end(), [&](int64_t a, int64_t b) {
    const double x = v[size_t(a)], y = v[size_t(b)];
    // NaN ranks after every number and equal to another NaN, in both directions. Plain < or > on
    // NaN would break the strict weak ordering std::stable_sort needs.
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return descending ? x > y : x < y;
  });
  return p;
}

bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Which gaps the passes use: with the identity order every insertion makes exactly one comparison, of
// element i with element i - gap.
std::vector<int64_t> GapsSeen(int64_t n) {
  std::vector<int64_t> diffs;
  auto record = [](int64_t i, int64_t j, void* u) -> int64_t {
    static_cast<std::vector<int64_t>*>(u)->push_back(i - j);
    return i < j ? -1 : i > j ? 1 : 0;
  };
  // ShellSortFn fills in the starting order itself. One slot is kept even for n = 0.
  std::vector<int64_t> index(size_t(std::max<int64_t>(n, 1)));
  ShellSortFn(n, record, index.data(), &diffs, false);
  std::vector<int64_t> gaps;
  for (size_t k = 0; k < diffs.size(); ++k)
    if (k == 0 || diffs[k] != diffs[k - 1]) gaps.push_back(diffs[k]);
  // Each pass with gap g makes n - g comparisons.
  size_t at = 0;
  // For n = 5 the recorded differences are 4, 1, 1, 1, 1: one comparison at gap 4 and four at gap
  // 1.
  for (int64_t g : gaps) {
    for (int64_t c = 0; c < n - g; ++c, ++at) EXPECT_EQ(diffs[at], g) << "n " << n;
  }
  EXPECT_EQ(at, diffs.size());
  return gaps;
}

// The gaps follow 3g + 1, that is 1, 4, 13, 40, 121, starting from the largest strictly below n.
// At n = 13 a gap of 13 would have nothing to compare, so 4 comes first; n = 14 adds 13.
TEST(ShellSort, GapSequenceStartsBelowTheCount) {
  struct Case {
    int64_t n;
    std::vector<int64_t> gaps;
  } cases[] = {
      {0, {}}, {1, {}}, {2, {1}}, {4, {1}}, {5, {4, 1}}, {13, {4, 1}}, {14, {13, 4, 1}},
      {40, {13, 4, 1}}, {41, {40, 13, 4, 1}}, {122, {121, 40, 13, 4, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(GapsSeen(c.n), c.gaps) << "n " << c.n;
}

TEST(ShellSort, Sort1MatchesStdSortWithNaNLastAndAnyStride) {
  std::mt19937 rng(1);
  for (int64_t stride : {1, 3, -1, -2}) {
    for (bool descending : {false, true}) {
      for (int64_t n : {0, 1, 2, 7, 100, 1000}) {
        const std::vector<double> v = TiedValues(rng, n, 50, true);
        const int64_t span = std::abs(stride);
        // Keys are whole numbers or NaN, so -7.5 can mark the slots that hold no key. The extra
        // slot guards the far end.
        std::vector<double> buf(size_t(n * span + 1), -7.5);
        // Element 0 lies at the high end for a negative stride: with n = 7 and stride -2, base is
        // slot 12 and element k sits at 12 - 2k.
        double* base = stride > 0 ? buf.data() : buf.data() + (n > 0 ? (n - 1) * span : 0);
        for (int64_t k = 0; k < n; ++k) base[k * stride] = v[size_t(k)];
        ShellSort1(base, n, stride, descending);
        const std::vector<int64_t> order = StableOrder(v, descending);
        for (int64_t k = 0; k < n; ++k)
          ASSERT_TRUE(SameDouble(base[k * stride], v[size_t(order[size_t(k)])]))
              << "stride " << stride << " n " << n << " k " << k;
        for (int64_t w = 0; w < int64_t(buf.size()); ++w) {  // nothing between or beyond the elements changes
          const bool element = w % span == 0 && w < n * span;
          if (!element) {
            ASSERT_EQ(buf[size_t(w)], -7.5);
          }
        }
      }
    }
  }
}

// Insertion over a gap above 1 can carry equal keys past each other, so comparing keys alone would
// not keep ties in order. The companion holds input positions and after the sort spells out the
// permutation, NaN keys included.
TEST(ShellSort, Sort2IsStableWithPositionsIncludingNaN) {
  std::mt19937 rng(2);
  for (int64_t stride : {1, 2, -3}) {
    for (bool descending : {false, true}) {
      for (int64_t n : {1, 3, 50, 2000}) {
        const std::vector<double> v = TiedValues(rng, n, 4, true);
        const int64_t span = std::abs(stride);
        std::vector<double> vals(size_t(n * span)), comp(size_t(n * span));
        const int64_t first = stride > 0 ? 0 : (n - 1) * span;
        for (int64_t k = 0; k < n; ++k) {
          vals[size_t(first + k * stride)] = v[size_t(k)];
          comp[size_t(first + k * stride)] = double(k);
        }
        ShellSort2(vals.data() + first, comp.data() + first, n, stride, descending);
        const std::vector<int64_t> order = StableOrder(v, descending);
        for (int64_t k = 0; k < n; ++k)
          ASSERT_EQ(comp[size_t(first + k * stride)], double(order[size_t(k)]))
              << "stride " << stride << " n " << n << " desc " << descending << " k " << k;
      }
    }
  }
}

struct Cplx {
  double re, im;
};

TEST(ShellSort, CplxOrdersByModulusThenAbsRealThenImagStably) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> part(-2, 2);
  for (bool descending : {false, true}) {
    const int64_t n = 500, stride = 2;
    std::vector<Cplx> z(static_cast<size_t>(n));
    for (Cplx& c : z) c = {double(part(rng)), double(part(rng))};
    std::vector<double> re(size_t(n * stride)), im(size_t(n * stride)), comp(size_t(n * stride));
    for (int64_t k = 0; k < n; ++k) re[size_t(k * stride)] = z[size_t(k)].re, im[size_t(k * stride)] = z[size_t(k)].im,
                                    comp[size_t(k * stride)] = double(k);
    ShellSortCplx(re.data(), im.data(), comp.data(), n, stride, descending);
    std::vector<int64_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
      const Cplx x = z[size_t(a)], y = z[size_t(b)];
      // 2 and 2i tie on squared modulus 4, and 2i comes first with absolute real part 0. 2 and -2
      // tie on all three parts and keep their input order.
      const double kx[3] = {x.re * x.re + x.im * x.im, std::fabs(x.re), x.im};
      const double ky[3] = {y.re * y.re + y.im * y.im, std::fabs(y.re), y.im};
      // Descending swaps the operands instead of negating the result, so equal keys stay
      // equivalent and keep their positions.
      return descending ? std::lexicographical_compare(ky, ky + 3, kx, kx + 3)
                        : std::lexicographical_compare(kx, kx + 3, ky, ky + 3);
    });
    for (int64_t k = 0; k < n; ++k) {
      ASSERT_EQ(comp[size_t(k * stride)], double(order[size_t(k)])) << "desc " << descending << " k " << k;
      ASSERT_EQ(re[size_t(k * stride)], z[size_t(order[size_t(k)])].re);
    }
  }
}

// The NaN at element 1 splits the input: 3 stays in front although it is the largest number, while
// 1 and 0 behind it are sorted. The companion pointer may be null.
TEST(ShellSort, CplxNaNIsABarrierAndBadStridesChangeNothing) {
  double re[] = {3, kNaN, 1, 0}, im[] = {0, 1, 0, 0};
  ShellSortCplx(re, im, nullptr, 4, 1, false);
  EXPECT_EQ(re[0], 3);
  EXPECT_TRUE(std::isnan(re[1]));
  EXPECT_EQ(re[2], 0);
  EXPECT_EQ(re[3], 1);
  double r2[] = {2, 1}, i2[] = {0, 0};
  for (int64_t stride : {0, -1}) {
    ShellSortCplx(r2 + 1, i2 + 1, nullptr, 2, stride, false);
    EXPECT_EQ(r2[0], 2);
    EXPECT_EQ(r2[1], 1);
  }
}

TEST(ShellSort, Sort2iCarriesCompanionAndStopsAtNaN) {
  double v[] = {3, kNaN, 1, 0};
  int64_t c[] = {10, 11, 12, 13};
  ShellSort2i(v, c, 4, 1);
  EXPECT_EQ(v[0], 3);
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(c[2], 13);
  EXPECT_EQ(c[3], 12);
  std::mt19937 rng(4);
  std::vector<double> w = TiedValues(rng, 300, 40, false), ws(w.size() * 2);
  std::vector<int64_t> cs(w.size() * 2);
  const int64_t n = int64_t(w.size());
  // Element k sits at 2n - 1 - 2k, so with n = 300 the elements run from slot 599 down to slot 1,
  // and slot at + 2 below holds element k - 1.
  for (int64_t k = 0; k < n; ++k) ws[size_t(2 * n - 1 - 2 * k)] = w[size_t(k)], cs[size_t(2 * n - 1 - 2 * k)] = k;
  ShellSort2i(ws.data() + 2 * n - 1, cs.data() + 2 * n - 1, n, -2);
  for (int64_t k = 0; k < n; ++k) {
    const size_t at = size_t(2 * n - 1 - 2 * k);
    if (k > 0) {
      ASSERT_LE(ws[at + 2], ws[at]);
    }
    ASSERT_EQ(w[size_t(cs[at])], ws[at]);
  }
}

TEST(ShellSort, IntegerKernelsSortAndCarry) {
  std::mt19937_64 rng(5);
  for (int64_t n : {0, 1, 2, 5, 1000}) {
    std::vector<int64_t> keys(size_t(n) + 1), comp(size_t(n) + 1);
    // Every third key is shifted by -2^62, whose low 32 bits are zero, so a comparison through a
    // 32-bit difference would misplace it.
    for (int64_t k = 0; k < n; ++k) keys[size_t(k)] = int64_t(rng() % 64) - 32 + (k % 3 == 0 ? INT64_MIN / 2 : 0);
    // A companion computed from its key lets the pairing be checked however ties fall.
    for (int64_t k = 0; k < n; ++k) comp[size_t(k)] = keys[size_t(k)] ^ 0x5555;
    std::vector<int64_t> want(keys.begin(), keys.begin() + n), only(want);
    std::sort(want.begin(), want.end());
    ShellSortInt1(only.data(), n);
    EXPECT_EQ(only, want);
    ShellSortInt2(keys.data(), comp.data(), n);
    for (int64_t k = 0; k < n; ++k) {
      ASSERT_EQ(keys[size_t(k)], want[size_t(k)]);
      ASSERT_EQ(comp[size_t(k)], keys[size_t(k)] ^ 0x5555);
    }
  }
}

// Index sort through a typed comparator, checked against a stable sort of the same elements.
template <typename T>
void CheckTypedIndexSort(ZIACompareFn compare, std::vector<T> v, int64_t stride, bool descending) {
  const int64_t n = int64_t(v.size());
  std::vector<T> strided(size_t(n * stride));
  for (int64_t k = 0; k < n; ++k) strided[size_t(k * stride)] = v[size_t(k)];
  // The third field is 1 for ascending and is set from the same variable as the flag given to
  // ShellSortFn, so the two agree.
  CompareFnData d{strided.data(), nullptr, uint8_t(!descending), stride};
  std::vector<int64_t> index(static_cast<size_t>(n));
  ShellSortFn(n, compare, index.data(), &d, descending);
  std::vector<int64_t> want(static_cast<size_t>(n));
  std::iota(want.begin(), want.end(), 0);
  std::stable_sort(want.begin(), want.end(), [&](int64_t a, int64_t b) {
    return descending ? v[size_t(a)] > v[size_t(b)] : v[size_t(a)] < v[size_t(b)];
  });
  EXPECT_EQ(index, want) << "width " << sizeof(T) << " desc " << descending;
}

TEST(ShellSort, TypedComparatorsSortStablyByTheirClass) {
  std::mt19937_64 rng(6);
  auto values = [&](auto zero) {
    using T = decltype(zero);
    std::vector<T> v(300);
    // The extremes expose a comparator that reads the wrong signedness, since the largest unsigned
    // value read as signed is -1. The last entry is -1 for signed types and wraps to the maximum
    // for unsigned ones.
    const T pool[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(T(0) - T(1))};
    for (T& x : v) x = pool[rng() % 5];
    return v;
  };
  for (bool desc : {false, true}) {
    CheckTypedIndexSort(CompareInt8Fn, values(int8_t()), 3, desc);
    CheckTypedIndexSort(CompareUInt8Fn, values(uint8_t()), 1, desc);
    CheckTypedIndexSort(CompareInt16Fn, values(int16_t()), 2, desc);
    CheckTypedIndexSort(CompareUInt16Fn, values(uint16_t()), 1, desc);
    CheckTypedIndexSort(CompareInt32Fn, values(int32_t()), 1, desc);
    CheckTypedIndexSort(CompareUInt32Fn, values(uint32_t()), 2, desc);
    CheckTypedIndexSort(CompareInt64Fn, values(int64_t()), 1, desc);
    CheckTypedIndexSort(CompareUInt64Fn, values(uint64_t()), 1, desc);
  }
  EXPECT_EQ(ZIAIntegerCompareFn(ZIA_ELEM_UINT16), CompareUInt16Fn);
  EXPECT_EQ(ZIAIntegerCompareFn(ZIA_ELEM_INT64), CompareInt64Fn);
}

// NaN elements keep their input order in both directions: descending, 3, NaN, 1, NaN, 2 gives
// indices 0, 4, 2, then 1, 3. In the last case just the imaginary part is NaN, and that is enough
// to put the element last.
TEST(ShellSort, SingleComparatorPutsNaNLastBothWays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> re, im;
    bool descending;
    std::vector<int64_t> order;
  } cases[] = {
      {{3, nan, 1, nan, 2}, {}, false, {2, 4, 0, 1, 3}},
      {{3, nan, 1, nan, 2}, {}, true, {0, 4, 2, 1, 3}},
      {{2, 2, 1}, {}, true, {0, 1, 2}},
      // 2 and 2i: equal modulus, smaller squared real part first; 1+i and 1-i by imaginary part.
      {{2, 0, 1, 1, nan}, {0, 2, 1, -1, 0}, false, {3, 2, 1, 0, 4}},
      {{2, 0, 1, 1, 0}, {0, 2, 1, -1, nan}, true, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    CompareFnData d{c.re.data(), c.im.empty() ? nullptr : c.im.data(), uint8_t(!c.descending), 1};
    std::vector<int64_t> index(c.re.size());
    ShellSortFn(int64_t(c.re.size()), CompareSingleFn, index.data(), &d, c.descending);
    EXPECT_EQ(index, c.order);
  }
}

TEST(ShellSort, StringComparatorReadsTheStackWithReversedSign) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  // U+012C has the low byte 0x2C, below 'a', so comparing little-endian bytes would put it before
  // the letters; by whole 16-bit units it comes after them.
  const std::vector<std::u16string> strings = {u"b", u"ab", u"", u"a", u"b", u"\u012c"};
  for (const std::u16string& s : strings) {
    uint16_t* units = nullptr;
    ASSERT_EQ(ZIA_PushCharString(ctx, int64_t(s.size()), &units), 0);
    if (!s.empty()) std::memcpy(units, s.data(), s.size() * 2);
  }
  ASSERT_EQ(ZIA_PushReal(ctx, 0), 0);  // stands where the index workspace goes
  // Index k is the string at depth k + 1: the last pushed is index 0.
  const int64_t n = int64_t(strings.size());
  auto at = [&](int64_t k) { return strings[size_t(n - 1 - k)]; };
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      // The result is 1 when string i is the smaller: "a" against "b" gives 1, where a usual
      // comparison gives -1.
      const int64_t want = at(i) == at(j) ? 0 : at(i) < at(j) ? 1 : -1;
      EXPECT_EQ(CompareStrFn(i, j, ctx), want) << i << " " << j;
    }
}

}  // namespace
