// The radix sorts against std::stable_sort with the Shell sorts' key order (NaN last both ways, -0 equal to
// +0), on values whose bit patterns must come back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "engine/zia_radixsort.h"
#include "engine/zia_value.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

uint64_t Bits(double x) {
  uint64_t u = 0;
  std::memcpy(&u, &x, 8);
  return u;
}

double FromBits(uint64_t u) {
  double x = 0;
  std::memcpy(&x, &u, 8);
  return x;
}

template <typename T>
std::vector<int64_t> StableOrder(const std::vector<T>& v, bool descending) {
  std::vector<int64_t> p(v.size());
  std::iota(p.begin(), p.end(), 0);
  std::stable_sort(p.begin(), p.end(), [&](int64_t a, int64_t b) {
    const T x = v[size_t(a)], y = v[size_t(b)];
    if (x != x || y != y) return x == x && y != y;
    return descending ? y < x : x < y;
  });
  return p;
}

// Sorts v (laid out at the given stride), with the 1-based positions and without them (a sort that moves keys
// alone), and checks values bit for bit and the positions.
void CheckDoubles(const std::vector<double>& v, bool descending, int64_t stride) {
  const int64_t n = int64_t(v.size());
  const std::vector<int64_t> want = StableOrder(v, descending);
  for (bool withPositions : {true, false}) {
    std::vector<double> values(size_t(n * stride), 7.0), positions(size_t(n * stride), -1.0);
    for (int64_t k = 0; k < n; ++k) values[size_t(k * stride)] = v[size_t(k)];
    std::vector<int64_t> scratch(size_t(ZIARadixScratchWords(n)));
    ASSERT_TRUE(ZIARadixSortDoubles(values.data(), withPositions ? positions.data() : nullptr, n, stride, descending,
                                    scratch.data(), int64_t(scratch.size())));
    for (int64_t k = 0; k < n; ++k) {
      ASSERT_EQ(Bits(values[size_t(k * stride)]), Bits(v[size_t(want[size_t(k)])]))
          << "n " << n << " k " << k << (descending ? " descending" : "") << (withPositions ? "" : " values only");
      if (withPositions) {
        ASSERT_EQ(positions[size_t(k * stride)], double(want[size_t(k)] + 1)) << "n " << n << " k " << k;
      }
      for (int64_t g = 1; g < stride; ++g) ASSERT_EQ(values[size_t(k * stride + g)], 7.0) << "gap written";
    }
    if (!withPositions) {
      ASSERT_TRUE(std::all_of(positions.begin(), positions.end(), [](double p) { return p == -1.0; }));
    }
  }
}

TEST(RadixSortDoubles, OrderTiesAndSpecialValues) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<std::vector<double>> cases = {
      {},
      {3},
      {2, 1, 2, 1, 2},
      {0.0, -0.0, 0.0, -0.0, -1, 1},              // zeros tie and keep their input order and signs
      {kNaN, 1, -kNaN, -kInf, kInf, kNaN, -1},    // NaN last both ways, both signs of NaN kept
      {FromBits(0x7FF8000000000123ull), 5, FromBits(0xFFF4000000000001ull), 5},  // payloads kept
      {tiny, -tiny, 0.0, -0.0, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()},
  };
  for (const auto& v : cases)
    for (bool descending : {false, true})
      for (int64_t stride : {1, 3}) CheckDoubles(v, descending, stride);
}

// A fixed-seed fuzz over raw bit patterns (every class of double) and over heavily tied values.
TEST(RadixSortDoubles, RandomBitPatternsAndTies) {
  std::mt19937_64 rng(142);
  for (int round = 0; round < 40; ++round) {
    const int64_t n = int64_t(rng() % 3000);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) {
      const uint64_t r = rng();
      x = round % 2 ? FromBits(r) : double(int64_t(r % 9) - 4) * (r & 16 ? 1.0 : 0.0) + (r % 97 == 0 ? kNaN : 0);
    }
    CheckDoubles(v, round % 4 >= 2, 1 + round % 3);
  }
}

// Long inputs, split by their leading varying digits before the in-cache passes: bit patterns (every digit
// varies), ties and zeros of both signs with NaN, uniform numbers (a few exponents: parts larger than the
// cache split again), and three values over 100,000 times each (parts whose keys are all equal).
TEST(RadixSortDoubles, LongInputs) {
  std::mt19937_64 rng(1420);
  const int64_t n = 300000;
  std::vector<double> bits(static_cast<size_t>(n)), tied(static_cast<size_t>(n)), uniform(static_cast<size_t>(n)),
      three(static_cast<size_t>(n));
  std::uniform_real_distribution<double> u(-1e6, 1e6);
  for (int64_t k = 0; k < n; ++k) {
    const uint64_t r = rng();
    bits[size_t(k)] = FromBits(r);
    tied[size_t(k)] = r % 5 == 0 ? (r & 8 ? -0.0 : 0.0) : r % 11 == 0 ? kNaN : double(int64_t(r % 1000) - 500);
    uniform[size_t(k)] = u(rng);
    three[size_t(k)] = r % 1000 == 0 ? u(rng) : double(r % 3) * 0.1;
  }
  for (bool descending : {false, true}) {
    CheckDoubles(bits, descending, 1);
    CheckDoubles(tied, descending, 2);
    CheckDoubles(uniform, descending, 1);
    CheckDoubles(three, descending, 1);
  }
}

// Key distributions that steer the splits: keys differing only in their lowest bits, in scattered single
// bits, two clusters far apart, one exponent per element, nearly all keys in one part, presorted and
// reversed runs, and a group that each split only peels one key off (the last parts go by digit passes).
TEST(RadixSortDoubles, AdversarialKeyDistributions) {
  std::mt19937_64 rng(1421);
  const int64_t n = 70000;
  struct Case {
    const char* name;
    double (*make)(int64_t k, uint64_t r);
  };
  const Case cases[] = {
      {"low bits", [](int64_t k, uint64_t r) { return FromBits(0x3FF0000000000000ull + (r % 131072)); }},
      {"scattered bits",
       [](int64_t k, uint64_t r) { return FromBits(0x4000000000000000ull | (uint64_t(1) << (r % 52)) | (r >> 63)); }},
      {"two clusters",
       [](int64_t k, uint64_t r) { return (r & 1 ? 1e300 : -1e-300) * (1 + double(r % 1000) * 0x1p-52); }},
      {"one exponent each", [](int64_t k, uint64_t r) { return std::ldexp(r & 1 ? 1.0 : -1.0, int(k % 2000) - 1000); }},
      {"one part",
       [](int64_t k, uint64_t r) { return r % 5000 == 0 ? double(r % 7) : 1 + double(r % 4096) * 0x1p-40; }},
      {"presorted runs", [](int64_t k, uint64_t r) { return double(k % 1000) + (r % 3) * 0.25; }},
      {"reversed", [](int64_t k, uint64_t r) { return double(n - k) * 0.5; }},
      {"peeled one at a time",
       [](int64_t k, uint64_t r) {
         const int peel[] = {60, 50, 40, 30, 20, 10};
         return FromBits(0x0010000000000000ull | (k % 40 < 6 ? uint64_t(1) << peel[k % 40] : r % 32));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int64_t len : {int64_t(40), int64_t(3000), n}) {
      std::vector<double> v(static_cast<size_t>(len));
      for (int64_t k = 0; k < len; ++k) v[size_t(k)] = c.make(k, rng());
      for (bool descending : {false, true}) CheckDoubles(v, descending, 1);
    }
  }
}

TEST(RadixSortDoubles, RefusesShortScratchAndLeavesTheValues) {
  std::vector<double> v = {3, 1, 2};
  std::vector<int64_t> scratch(size_t(ZIARadixScratchWords(3)));
  EXPECT_FALSE(ZIARadixSortDoubles(v.data(), nullptr, 3, 1, false, scratch.data(), int64_t(scratch.size()) - 1));
  EXPECT_EQ(v, (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(ZIARadixScratchWords(int64_t(1) << 33), -1);
}

template <typename T>
void CheckOrder(int64_t type, std::mt19937_64& rng, int64_t n, bool descending) {
  std::vector<T> v(static_cast<size_t>(n));
  for (T& x : v) {
    const uint64_t r = rng();
    if constexpr (std::is_floating_point_v<T>) {
      x = r % 50 == 0 ? std::numeric_limits<T>::quiet_NaN() : T(int64_t(r % 41) - 20) / 4;
      if (r % 7 == 0) x = -T(0);
    } else if (r % 3 == 0) {
      x = r & 8 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    } else {
      std::memcpy(&x, &r, sizeof(T));
    }
  }
  std::vector<int64_t> index(static_cast<size_t>(n), -1), scratch(size_t(ZIARadixScratchWords(n)));
  ASSERT_TRUE(ZIARadixOrder(v.data(), type, n, 1, descending, index.data(), scratch.data(), int64_t(scratch.size())));
  EXPECT_EQ(index, StableOrder(v, descending)) << "type " << type << (descending ? " descending" : "");
}

TEST(RadixOrder, EveryIntegerTypeAndSingles) {
  std::mt19937_64 rng(7);
  for (bool descending : {false, true}) {
    for (int64_t n : {0, 1, 700}) {
      CheckOrder<int8_t>(ZIA_ELEM_INT8, rng, n, descending);
      CheckOrder<uint8_t>(ZIA_ELEM_UINT8, rng, n, descending);
      CheckOrder<int16_t>(ZIA_ELEM_INT16, rng, n, descending);
      CheckOrder<uint16_t>(ZIA_ELEM_UINT16, rng, n, descending);
      CheckOrder<int32_t>(ZIA_ELEM_INT32, rng, n, descending);
      CheckOrder<uint32_t>(ZIA_ELEM_UINT32, rng, n, descending);
      CheckOrder<int64_t>(ZIA_ELEM_INT64, rng, n, descending);
      CheckOrder<uint64_t>(ZIA_ELEM_UINT64, rng, n, descending);
      CheckOrder<float>(ZIA_ELEM_SINGLE, rng, n, descending);
    }
  }
}

TEST(RadixOrder, TypesWithoutKeysAreRefused) {
  const float v[4] = {1, 2, 3, 4};
  int64_t index[2] = {-1, -1};
  std::vector<int64_t> scratch(size_t(ZIARadixScratchWords(2)));
  EXPECT_FALSE(ZIARadixOrder(v, ZIA_ELEM_COMPLEX_SINGLE, 2, 1, false, index, scratch.data(), int64_t(scratch.size())));
  EXPECT_EQ(index[0], -1);
}

}  // namespace
