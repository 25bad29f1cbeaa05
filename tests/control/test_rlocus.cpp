// Root-locus kernels: the matching of root sets and the traced branches. Axis points and closed-loop roots
// are from tools/rlocus_oracle.py (numpy); traced points are checked against the locus condition
// den(s) + K num(s) = 0 for a real K >= 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "control/tv_ctl_rlocus.h"
#include "engine/zia_collection.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using cx = std::complex<double>;

struct MatchCase {
  const char* name;
  std::vector<double> prevRe, prevIm, newRe, newIm;
  std::vector<int64_t> map;
  double total, largest;
};

TEST(MapRootsToLocus, Cases) {
  const MatchCase cases[] = {
      {"swapped reals", {1, 2}, {0, 0}, {2.1, 0.9}, {0, 0}, {1, 0}, 0.2, 0},
      // Greedy takes 0.6 -> 1 first (cost 2.1 in all); the search finds 0.6 -> 0, 1.7 -> 1 (1.3).
      {"search beats greedy", {0, 1}, {0, 0}, {0.6, 1.7}, {0, 0}, {0, 1}, 1.3, 0},
      // A pair leaving the axis: each root goes to the nearer real root, never across the axis.
      {"breakaway", {-1.5, -1.6}, {0, 0}, {-1.55, -1.55}, {0.1, -0.1}, {0, 1}, 0.3, 0.15},
      // A conjugate pair keeps to its half-planes.
      {"half planes", {0, 0}, {0.05, -0.05}, {0, 0}, {-0.2, 0.2}, {1, 0}, 0.3, 0.15},
      // Fewer new roots than branches: the nearest branch receives the root.
      {"one of three", {-3, 0, 5}, {0, 0, 0}, {0.5}, {0}, {1}, 0.5, 0},
      {"none", {1, 2}, {0, 0}, {}, {}, {}, 0, 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t np = int64_t(c.prevRe.size()), nn = int64_t(c.newRe.size());
    std::vector<int64_t> map(nn + 1, -7), work(np);
    std::vector<double> partial(nn + 1);
    double largest = -1;
    const double total = MapRootsToLocus(c.prevRe.data(), c.prevIm.data(), np, c.newRe.data(), c.newIm.data(), nn,
                                         map.data(), work.data(), partial.data(), &largest);
    EXPECT_NEAR(total, c.total, 1e-12);
    EXPECT_NEAR(largest, c.largest, 1e-12);
    for (int64_t j = 0; j < nn; ++j) EXPECT_EQ(map[j], c.map[j]) << j;
  }
}

TEST(MapRootsToLocus, NaNGivesIdentity) {
  const double prevRe[3] = {1, 2, 3}, prevIm[3] = {0, 0, 0};
  const double newRe[3] = {3, NAN, 1}, newIm[3] = {0, 0, 0};
  int64_t map[3], work[3];
  double partial[3];
  EXPECT_TRUE(std::isnan(MapRootsToLocus(prevRe, prevIm, 3, newRe, newIm, 3, map, work, partial, nullptr)));
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 2);
}

// A search that runs out of steps still answers a complete matching no worse than the greedy one.
TEST(MapRootsToLocus, LargeSetsStayComplete) {
  constexpr int64_t n = 12;
  double prevRe[n], prevIm[n], newRe[n], newIm[n], partial[n];
  int64_t map[n], work[n];
  for (int64_t i = 0; i < n; ++i) {
    prevRe[i] = double(i);
    prevIm[i] = 0;
    newRe[i] = double(n - 1 - i) + 0.3;
    newIm[i] = 0;
  }
  const double total = MapRootsToLocus(prevRe, prevIm, n, newRe, newIm, n, map, work, partial, nullptr);
  EXPECT_NEAR(total, 0.3 * n, 1e-9);
  std::vector<int> used(n, 0);
  for (int64_t j = 0; j < n; ++j) {
    ASSERT_GE(map[j], 0);
    ASSERT_LT(map[j], n);
    EXPECT_EQ(used[map[j]]++, 0);
  }
}

// --- Branches ----------------------------------------------------------------------------------------------

struct Branches {
  std::vector<std::vector<cx>> b;
  int64_t length = 0;
};

// Reads the branch list and checks its frame: counts, the end mark, the length answered.
Branches Read(const std::vector<double>& out, int64_t length) {
  Branches r;
  r.length = length;
  int64_t at = 0;
  while (at < length && out[at] >= 0) {
    const int64_t c = int64_t(out[at]);
    EXPECT_EQ(double(c), out[at]);
    EXPECT_LE(at + 1 + 2 * c, length);
    if (at + 1 + 2 * c > length) break;
    std::vector<cx> pts;
    for (int64_t i = 0; i < c; ++i) pts.emplace_back(out[at + 1 + i], out[at + 1 + c + i]);
    r.b.push_back(pts);
    at += 1 + 2 * c;
  }
  EXPECT_EQ(at, length - 1);
  if (at < length) {
    EXPECT_EQ(out[at], -1);
  }
  return r;
}

struct View {
  double xmin, xmax, ymin, ymax;
  bool Inside(cx s) const { return xmin < s.real() && s.real() < xmax && ymin < s.imag() && s.imag() < ymax; }
};

Branches Trace(const std::vector<double>& num, const std::vector<double>& den, const View& v, double tol,
               int64_t cap = 20000, double budget = 100000) {
  std::vector<double> out(size_t(cap) + 1, 12345.0);
  const int64_t len = TVRootLocus(den.data(), int64_t(den.size()) - 1, num.data(), int64_t(num.size()) - 1,
                                  out.data(), cap, tol, v.xmin, v.xmax, v.ymin, v.ymax, budget);
  EXPECT_EQ(out[size_t(cap)], 12345.0);  // nothing written past the capacity
  EXPECT_GE(len, 1);
  EXPECT_LE(len, cap);
  return Read(out, len);
}

cx Poly(const std::vector<double>& c, cx s) {
  cx v = 0;
  for (double a : c) v = v * s + a;
  return v;
}

// Off the axis a traced point is a closed-loop root for a real positive gain.
void ExpectOnLocus(const Branches& r, const std::vector<double>& num, const std::vector<double>& den) {
  for (const auto& br : r.b)
    for (cx s : br) {
      if (s.imag() == 0 || !std::isfinite(s.real()) || !std::isfinite(s.imag())) continue;
      const cx k = -Poly(den, s) / Poly(num, s);
      EXPECT_GT(k.real(), 0) << s;
      EXPECT_LE(std::fabs(k.imag()), 1e-6 * std::abs(k)) << s;
    }
}

// Points beyond one side of the view are not accumulated: never three in a row.
void ExpectNoRunsOutside(const Branches& r, const View& v) {
  for (const auto& br : r.b)
    for (size_t i = 2; i < br.size(); ++i) {
      auto beyond = [&](auto side) { return side(br[i - 2]) && side(br[i - 1]) && side(br[i]); };
      EXPECT_FALSE(beyond([&](cx s) { return s.real() < v.xmin; }) ||
                   beyond([&](cx s) { return s.real() > v.xmax; }) ||
                   beyond([&](cx s) { return s.imag() < v.ymin; }) ||
                   beyond([&](cx s) { return s.imag() > v.ymax; }))
          << i;
    }
}

struct FirstOrderCase {
  const char* name;
  std::vector<double> num, den, expected;
};

TEST(TVRootLocus, FirstOrderAndEmpty) {
  const FirstOrderCase cases[] = {
      {"to the left", {1}, {1, 1}, {2, -1, -2, 0, 0, -1}},
      {"negative gain to the right", {-1}, {1, 1}, {2, -1, 2, 0, 0, -1}},
      {"to the zero", {1, 2}, {1, 1}, {2, -1, -2, 0, 0, -1}},
      {"around the view", {-1, 2}, {1, 1}, {6, -1, -6, -6, 6, 6, 2, 0, 0, 6, 6, 0, 0, -1}},
      {"from the zero", {1, 1}, {1}, {2, -1, -2, 0, 0, -1}},
      {"no root", {1}, {1}, {-1}},
      {"zero numerator", {0}, {1, 1}, {1, -1, 0, -1}},
  };
  const View v{-2, 2, -2, 2};
  for (const FirstOrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> out(40, 99);
    const int64_t len = TVRootLocus(c.den.data(), int64_t(c.den.size()) - 1, c.num.data(),
                                    int64_t(c.num.size()) - 1, out.data(), 40, 0.02, v.xmin, v.xmax, v.ymin, v.ymax,
                                    100);
    ASSERT_EQ(len, int64_t(c.expected.size()));
    for (int64_t i = 0; i < len; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
  }
  // Too little room for the branch: the end mark alone.
  const double den[2] = {1, 1}, num[1] = {1};
  double out[5];
  EXPECT_EQ(TVRootLocus(den, 1, num, 0, out, 5, 0.02, -2, 2, -2, 2, 100), 1);
  EXPECT_EQ(out[0], -1);
}

TEST(TVRootLocus, DoublePoleLeavesVertically) {
  const View v{-2, 2, -2, 2};
  const double tol = 0.02;
  const Branches r = Trace({1}, {1, 2, 1}, v, tol);
  ASSERT_EQ(r.b.size(), 2u);
  for (const auto& br : r.b) {
    ASSERT_GE(br.size(), 3u);
    EXPECT_NEAR(br.front().real(), -1, 1e-12);
    EXPECT_EQ(br.front().imag(), 0);
    for (cx s : br) EXPECT_NEAR(s.real(), -1, 1e-9);  // roots -1 +- j sqrt(K)
    EXPECT_GT(std::fabs(br.back().imag()), 2);       // followed out of the view
    // Inside the view the steps were refined down to the tolerance.
    for (size_t i = 1; i < br.size(); ++i)
      if (v.Inside(br[i]) && v.Inside(br[i - 1])) {
        EXPECT_LE(std::abs(br[i] - br[i - 1]), tol * 1.0001) << i;
      }
  }
  EXPECT_LT(r.b[0][1].imag() * r.b[1][1].imag(), 0);  // a conjugate pair
  ExpectNoRunsOutside(r, v);
}

// Poles -1, -2 and zero -3: the pair leaves the axis at -3 + sqrt 2, runs on the circle |s + 3| = sqrt 2 and
// comes back at -3 - sqrt 2; one root then ends at the zero and the other leaves to the left.
void ExpectCircleLocus(const Branches& r, const View& v) {
  const double breakaway = -1.585786437627, breakIn = -4.414213562373;
  ASSERT_EQ(r.b.size(), 2u);
  int toZero = 0, toLeft = 0, away = 0, in = 0;
  for (const auto& br : r.b) {
    for (cx s : br)
      if (s.imag() != 0) {
        EXPECT_NEAR(std::abs(s + 3.0), std::sqrt(2.0), 1e-9) << s;
      }
    if (std::fabs(br.back().real() + 3) < 1e-9 && br.back().imag() == 0) ++toZero;
    if (br.back().real() < v.xmin) ++toLeft;
    // The axis points inserted where the pair leaves and comes back.
    for (size_t i = 1; i + 1 < br.size(); ++i) {
      if (br[i].imag() != 0) continue;
      if (br[i + 1].imag() != 0 && std::fabs(br[i].real() - breakaway) < 0.05) ++away;
      if (br[i - 1].imag() != 0 && std::fabs(br[i].real() - breakIn) < 0.05) ++in;
    }
  }
  // Along the axis only the ends of a straight stretch are kept (with the point inserted where it leaves).
  for (const auto& br : r.b) {
    size_t run = 0;
    for (cx s : br) {
      run = s.imag() == 0 ? run + 1 : 0;
      EXPECT_LE(run, 3u);
    }
  }
  EXPECT_EQ(toZero, 1);
  EXPECT_EQ(toLeft, 1);
  EXPECT_EQ(away, 2);
  EXPECT_EQ(in, 2);
}

TEST(TVRootLocus, BreakawayAndBreakIn) {
  const View v{-6, 1, -3, 3};
  const Branches r = Trace({1, 3}, {1, 3, 2}, v, 0.02);
  ExpectCircleLocus(r, v);
  ExpectOnLocus(r, {1, 3}, {1, 3, 2});
  ExpectNoRunsOutside(r, v);
  // Branches start at the poles, in the root finder's order.
  std::vector<double> starts = {r.b[0].front().real(), r.b[1].front().real()};
  std::sort(starts.begin(), starts.end());
  EXPECT_NEAR(starts[0], -2, 1e-12);
  EXPECT_NEAR(starts[1], -1, 1e-12);
}

// With the numerator of higher degree the same paths run from the zeros to the poles.
TEST(TVRootLocus, NumeratorOfHigherDegree) {
  const View v{-6, 1, -3, 3};
  const Branches r = Trace({1, 3, 2}, {1, 3}, v, 0.02);
  ExpectCircleLocus(r, v);
  ExpectOnLocus(r, {1, 3, 2}, {1, 3});
}

// Triple pole at -1 without zeros: the branches leave along the asymptotes at pi/3, pi and -pi/3; at K = 8 they
// pass through -3 and +-j sqrt 3 (numpy).
TEST(TVRootLocus, TriplePole) {
  const View v{-4, 2, -3, 3};
  const Branches r = Trace({1}, {1, 3, 3, 1}, v, 0.02);
  ASSERT_EQ(r.b.size(), 3u);
  ExpectOnLocus(r, {1}, {1, 3, 3, 1});
  ExpectNoRunsOutside(r, v);
  for (const auto& br : r.b) {
    EXPECT_NEAR(br.front().real(), -1, 1e-4);
    EXPECT_FALSE(v.Inside(br.back())) << br.back();
    // Off the axis the points lie on the rays arg(s + 1) = +-pi/3.
    for (cx s : br)
      if (s.imag() != 0) {
        EXPECT_NEAR(std::fabs(std::arg(s + 1.0)), M_PI / 3, 1e-6) << s;
      }
  }
  // The point of the upper branch nearest j sqrt 3 is within a step of it.
  double best = 1e9;
  for (const auto& br : r.b)
    for (cx s : br) best = std::min(best, std::abs(s - cx(0, std::sqrt(3.0))));
  EXPECT_LT(best, 0.02);
}

// However little room or budget there is, the list is well formed and stays in its space.
TEST(TVRootLocus, TruncatedNeverRefused) {
  const View v{-6, 1, -3, 3};
  for (int64_t cap : {1, 2, 20, 60, 94, 100, 140, 300, 1000}) {
    SCOPED_TRACE(cap);
    const Branches r = Trace({1, 3}, {1, 3, 2}, v, 0.02, cap);
    if (r.length > 1) {
      EXPECT_EQ(r.b.size(), 2u);
    }
  }
  for (double budget : {0.0, 10.0, 40.0, 200.0}) {
    SCOPED_TRACE(budget);
    const Branches r = Trace({1}, {1, 3, 3, 1}, v, 0.02, 20000, budget);
    ASSERT_EQ(r.b.size(), 3u);
    size_t points = 0;
    for (const auto& br : r.b) points += br.size();
    EXPECT_LE(double(points - 3) * 2, std::max(0.0, budget - 19) + 6 * 4);
  }
}

}  // namespace

// --- The producer's work ---------------------------------------------------------------------------------------

namespace {

struct RLocusPlotTest : ::testing::Test {
  ZIATestEngine engine;
  TVScale scale;
  std::vector<double> list = std::vector<double>(4000, 7.0);
  int64_t position = 5;  // after a subplot start

  void SetUp() override { TVInitScale(&scale); }
  // The producer on num / den (degrees dn, dd) into the list up to `capacity`, from *at (the fixture's position
  // by default).
  int Plot(int64_t nOut, const double* num, int64_t dn, const double* den, int64_t dd, double id,
           const TVStyle_struct* style, TVScale* s, int64_t capacity = -1, int64_t* at = nullptr) {
    TVSystem_struct sys{};
    sys.kind = TV_SYSTEM_TF;
    sys.tf.num = num;
    sys.tf.den = den;
    sys.tf.dn = dn;
    sys.tf.dd = dd;
    const TVCommandTarget target{s, list.data(), capacity >= 0 ? capacity : int64_t(list.size()),
                                 at ? at : &position, nullptr};
    TVCtlRow row;
    row.sys = &sys;
    row.id = id;
    row.styles = style;
    return TVPlotAddRLocus(engine.ctx(), nOut, &target, row);
  }
};

// With an output and no subplot: the list of branches, one complex row per branch, region -2 .. 2.
TEST_F(RLocusPlotTest, ResultsWithoutScale) {
  struct Case {
    std::vector<double> num, den;
    std::vector<std::vector<double>> re;
  };
  const Case cases[] = {
      {{1}, {1, 1}, {{-1, -2}}},
      {{-1}, {1, 1}, {{-1, 2}}},
      {{1}, {1}, {}},
  };
  for (const Case& c : cases) {
    ZIAContext* e = engine.ctx();
    ASSERT_EQ(Plot(1, c.num.data(), int64_t(c.num.size()) - 1, c.den.data(), int64_t(c.den.size()) - 1, -1, nullptr,
                   nullptr),
              0);
    EXPECT_EQ(position, 5);  // nothing appended
    int64_t count = -1, *first = nullptr;
    ASSERT_EQ(ZIA_GetList(e, 0, &count, &first), 0);
    ASSERT_EQ(count, int64_t(c.re.size()));
    for (int64_t i = 0; i < count; ++i) {
      ASSERT_EQ(ZIA_PushElFromList(e, 0, i + 1), 0);
      const zia_test::Num v = zia_test::ReadNum(e, 0);
      EXPECT_EQ(v.dims, (zia_test::Dims{1, int64_t(c.re[i].size())}));
      EXPECT_EQ(v.re, c.re[i]);
      ASSERT_EQ(ZIA_RemoveObjects(e, 0, 1), 0);
    }
    ASSERT_EQ(ZIA_RemoveObjects(e, 0, 1), 0);
  }
}
}  // namespace

namespace {

// A 400 by 300 window: the poles -1, -2 and the zero -3 set the automatic limits, and the locus is traced for
// the visible region widened by 5% on each side.
TEST_F(RLocusPlotTest, DrawsOneElementAndWidensWithPolesAndZeros) {
  const double window[4] = {0, 400, 0, 300};
  for (int i = 0; i < 4; ++i) scale.window[i] = scale.outer[i] = window[i];
  TVResetLimits(&scale, false);
  const double num[2] = {1, 3}, den[3] = {1, 3, 2};
  TVStyle_struct style;
  TVInitStyle(&style);
  style.lineColor = kTVColorRed;
  style.flags &= uint8_t(~TV_STYLE_DEFAULT_COLOR);
  ASSERT_EQ(Plot(0, num, 1, den, 2, 7, &style, &scale), 0);
  EXPECT_EQ(scale.lower[0], -3);
  EXPECT_EQ(scale.upper[0], -1);
  EXPECT_EQ(scale.lower[1], 0);
  EXPECT_EQ(scale.upper[1], 0);
  TVElementRef ref;
  ASSERT_TRUE(TVElementAt(list.data(), position, 5, &ref));
  EXPECT_EQ(ref.kind, TV_EL_POLYGON_LIST);
  EXPECT_EQ(ref.id, 7);
  EXPECT_EQ(ref.nb, 1);
  EXPECT_EQ(position, 5 + 4 + ref.n);
  TVStyle_struct back;
  TVGetStyleFromPlotData(list.data(), 5, true, nullptr, &back);
  EXPECT_EQ(back.lineColor, kTVColorRed);
  std::vector<double> branches(ref.p + 4, ref.p + ref.n);
  const Branches r = Read(branches, int64_t(branches.size()));
  ASSERT_EQ(r.b.size(), 2u);
  ExpectOnLocus(r, {1, 3}, {1, 3, 2});
  for (const auto& br : r.b)
    for (cx s : br) {
      if (s.imag() != 0) {
        EXPECT_NEAR(std::abs(s + 3.0), std::sqrt(2.0), 1e-9);
      }
    }
  // One branch ends at the zero.
  EXPECT_TRUE(r.b[0].back() == cx(-3, 0) || r.b[1].back() == cx(-3, 0));
}

// Both axes fixed: the limits stay, the region follows them; the list cannot hold the root scratch: 10001.
TEST_F(RLocusPlotTest, FixedAxesAndRoom) {
  const double window[4] = {0, 400, 0, 300};
  for (int i = 0; i < 4; ++i) scale.window[i] = scale.outer[i] = window[i];
  TVSetLimits(&scale, -1, 1, -1, 1, 0, 0);
  TVCalcScale(&scale, false, 0);
  const double num[1] = {1}, den[3] = {1, 2, 1};
  ASSERT_EQ(Plot(0, num, 0, den, 2, -1, nullptr, &scale), 0);
  EXPECT_EQ(scale.lower[0], -1);
  EXPECT_EQ(scale.upper[1], 1);
  TVElementRef ref;
  ASSERT_TRUE(TVElementAt(list.data(), position, 5, &ref));
  std::vector<double> branches(ref.p + 4, ref.p + ref.n);
  const Branches r = Read(branches, int64_t(branches.size()));
  ASSERT_EQ(r.b.size(), 2u);
  // Followed until beyond the widened view (y 1.1 and more).
  for (const auto& br : r.b) EXPECT_GT(std::fabs(br.back().imag()), 1.1);
  // The root scratch of degree 2 needs 4 * 2 + 12 doubles after the position.
  int64_t at = 5;
  EXPECT_EQ(Plot(0, num, 0, den, 2, -1, nullptr, &scale, 5 + 19, &at), 10001);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(Plot(0, num, 0, den, 2, -1, nullptr, &scale, 5 + 20, &at), 0);
  EXPECT_LE(at, 5 + 20);
}

}  // namespace

namespace {

// Zooming in (fixed limits) makes the tolerance smaller: more points where both views overlap.
TEST_F(RLocusPlotTest, ZoomedInGivesMorePoints) {
  const double window[4] = {0, 400, 0, 300};
  const double num[1] = {1}, den[3] = {1, 2, 1};
  auto pointsNearPole = [&](double half) {
    TVInitScale(&scale);
    for (int i = 0; i < 4; ++i) scale.window[i] = scale.outer[i] = window[i];
    TVSetLimits(&scale, -1 - half, -1 + half, -half, half, 0, 0);
    TVCalcScale(&scale, false, 0);
    position = 5;
    EXPECT_EQ(Plot(0, num, 0, den, 2, -1, nullptr, &scale), 0);
    TVElementRef ref;
    EXPECT_TRUE(TVElementAt(list.data(), position, 5, &ref));
    std::vector<double> branches(ref.p + 4, ref.p + ref.n);
    int count = 0;
    for (const auto& br : Read(branches, int64_t(branches.size())).b)
      for (cx s : br) count += std::fabs(s.imag()) < 0.25;
    return count;
  };
  const int wide = pointsNearPole(2), zoomed = pointsNearPole(0.25);
  EXPECT_GT(zoomed, 2 * wide) << wide << " " << zoomed;
}

}  // namespace

namespace {

// Random models, spaces and views: the list is always well formed and within its space.
TEST(TVRootLocus, RandomModelsStayInTheirSpace) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-3, 3);
  std::uniform_int_distribution<int> degree(0, 6), pick(0, 9);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<double> num(size_t(degree(rng)) + 1), den(size_t(degree(rng)) + 1);
    for (double& c : num) c = pick(rng) == 0 ? 0 : u(rng);
    for (double& c : den) c = pick(rng) == 0 ? 0 : u(rng);
    if (num[0] == 0) num[0] = 1;
    if (den[0] == 0) den[0] = -1;
    const double x0 = u(rng), y0 = u(rng);
    const View v{x0, x0 + 0.1 + std::fabs(u(rng)), y0, y0 + 0.1 + std::fabs(u(rng))};
    const int64_t cap = 1 + int64_t(std::fabs(u(rng)) * 1000);
    SCOPED_TRACE(trial);
    Trace(num, den, v, 0.01 + std::fabs(u(rng)) / 30, cap, std::fabs(u(rng)) * 300);
  }
}

}  // namespace
