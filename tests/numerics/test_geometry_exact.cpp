// Triangulations of degenerate point sets (grids, co-circular and co-spherical points, points one ulp apart,
// extreme magnitudes) in one, two, three and four dimensions, checked with exact integer arithmetic written
// here: every distinct point a vertex, the simplices tiling the hull with Euler's count, and no point strictly
// inside the circumsphere of a neighbouring simplex. Then interpolation on such a grid: exact at the data
// points and defined on the grid's edge; and linear data reproduced on any point set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <random>
#include <set>
#include <vector>

#include "engine/zia_value.h"
#include "numerics/zia_exact_predicates.h"
#include "numerics/zia_geometry.h"
#include "support/engine_fixture.h"
#include "support/row_calls.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// Signed integers of any length: magnitude in 32-bit limbs (little end first, no leading zero limbs).
struct Big {
  bool neg = false;
  std::vector<uint32_t> mag;

  static Big Of(int64_t v) {
    Big b;
    b.neg = v < 0;
    uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    for (; m; m >>= 32) b.mag.push_back(uint32_t(m));
    return b;
  }
  static Big Of128(__int128 v) {
    Big b;
    b.neg = v < 0;
    unsigned __int128 m = v < 0 ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
    for (; m; m >>= 32) b.mag.push_back(uint32_t(m));
    return b;
  }
  int Sign() const { return mag.empty() ? 0 : neg ? -1 : 1; }
};

int CompareMag(const Big& a, const Big& b) {
  if (a.mag.size() != b.mag.size()) return a.mag.size() < b.mag.size() ? -1 : 1;
  for (size_t i = a.mag.size(); i-- > 0;)
    if (a.mag[i] != b.mag[i]) return a.mag[i] < b.mag[i] ? -1 : 1;
  return 0;
}

void Trim(Big& a) {
  while (!a.mag.empty() && a.mag.back() == 0) a.mag.pop_back();
  if (a.mag.empty()) a.neg = false;
}

Big Add(const Big& a, const Big& b) {
  Big r;
  if (a.neg == b.neg) {
    r.neg = a.neg;
    uint64_t carry = 0;
    for (size_t i = 0; i < std::max(a.mag.size(), b.mag.size()) || carry; ++i) {
      const uint64_t s = carry + (i < a.mag.size() ? a.mag[i] : 0) + (i < b.mag.size() ? b.mag[i] : 0);
      r.mag.push_back(uint32_t(s));
      carry = s >> 32;
    }
  } else {
    const bool aBig = CompareMag(a, b) >= 0;
    const Big& x = aBig ? a : b;
    const Big& y = aBig ? b : a;
    r.neg = x.neg;
    int64_t borrow = 0;
    for (size_t i = 0; i < x.mag.size(); ++i) {
      int64_t s = int64_t(x.mag[i]) - borrow - (i < y.mag.size() ? int64_t(y.mag[i]) : 0);
      borrow = s < 0;
      if (s < 0) s += int64_t(1) << 32;
      r.mag.push_back(uint32_t(s));
    }
  }
  Trim(r);
  return r;
}

Big Neg(Big a) {
  if (!a.mag.empty()) a.neg = !a.neg;
  return a;
}

Big Mul(const Big& a, const Big& b) {
  Big r;
  r.mag.assign(a.mag.size() + b.mag.size(), 0);
  for (size_t i = 0; i < a.mag.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.mag.size() || carry; ++j) {
      const uint64_t s = r.mag[i + j] + carry + (j < b.mag.size() ? uint64_t(a.mag[i]) * b.mag[j] : 0);
      r.mag[i + j] = uint32_t(s);
      carry = s >> 32;
    }
  }
  r.neg = a.neg != b.neg;
  Trim(r);
  return r;
}

// Determinant by expansion along the first row (the matrices here are at most 5 x 5).
Big Det(const std::vector<std::vector<Big>>& m) {
  const size_t n = m.size();
  if (n == 1) return m[0][0];
  Big sum;
  for (size_t c = 0; c < n; ++c) {
    std::vector<std::vector<Big>> minor;
    for (size_t r = 1; r < n; ++r) {
      std::vector<Big> row;
      for (size_t k = 0; k < n; ++k)
        if (k != c) row.push_back(m[r][k]);
      minor.push_back(row);
    }
    const Big t = Mul(m[0][c], Det(minor));
    sum = Add(sum, c % 2 ? Neg(t) : t);
  }
  return sum;
}

// The points as integers: every coordinate times one power of two (each a multiple of its ulp).
std::vector<int64_t> AsIntegers(const std::vector<double>& pts) {
  int shift = -1100;
  for (double x : pts)
    if (x != 0) {
      int e = 0;
      std::frexp(x, &e);
      shift = std::max(shift, 53 - e);
    }
  std::vector<int64_t> out;
  for (double x : pts) {
    const double s = std::ldexp(x, shift);
    EXPECT_LT(std::fabs(s), 0x1p62) << "coordinates span too many binary places for the check";
    out.push_back(int64_t(s));
    EXPECT_EQ(double(int64_t(s)), s);
  }
  return out;
}

// Exact predicates on integer points of dimension d: orientation of d + 1 points (det of q_i - q_0), and
// whether p lies strictly inside the circumsphere of the simplex q.
int Orientation(const std::vector<const int64_t*>& q, int d) {
  if (d == 2) {  // |coordinates| < 2^62: the products fit in 127 bits
    const __int128 l = __int128(q[1][0] - q[0][0]) * (q[2][1] - q[0][1]);
    const __int128 r = __int128(q[1][1] - q[0][1]) * (q[2][0] - q[0][0]);
    return l > r ? 1 : l < r ? -1 : 0;
  }
  std::vector<std::vector<Big>> m;
  for (int i = 1; i <= d; ++i) {
    std::vector<Big> row;
    for (int k = 0; k < d; ++k) row.push_back(Big::Of(q[i][k] - q[0][k]));
    m.push_back(row);
  }
  return Det(m).Sign();
}

// Rows (q_i - p, |q_i - p|^2): its determinant is (-1)^(d+1) (orientation) (|p - centre|^2 - r^2) times a
// positive factor, so p is strictly inside when its product with (-1)^d times the orientation is positive.
bool StrictlyInside(const std::vector<const int64_t*>& q, const int64_t* p, int d) {
  if (d == 2) {  // expansion along the lifted column: 2 x 2 minors and lifts in 127 bits, their products not
    __int128 x[3], y[3], lift[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = q[i][0] - p[0], y[i] = q[i][1] - p[1];
      lift[i] = x[i] * x[i] + y[i] * y[i];
    }
    Big det;
    for (int i = 0; i < 3; ++i) {
      const int a = (i + 1) % 3, b = (i + 2) % 3;  // cyclic: the cofactor signs come out positive
      det = Add(det, Mul(Big::Of128(lift[i]), Big::Of128(x[a] * y[b] - x[b] * y[a])));
    }
    return det.Sign() * Orientation(q, d) > 0;
  }
  std::vector<std::vector<Big>> m;
  for (int i = 0; i <= d; ++i) {
    std::vector<Big> row;
    Big lift;
    for (int k = 0; k < d; ++k) {
      const Big t = Big::Of(q[i][k] - p[k]);
      row.push_back(t);
      lift = Add(lift, Mul(t, t));
    }
    row.push_back(lift);
    m.push_back(row);
  }
  const int sign = Det(m).Sign() * Orientation(q, d) * (d % 2 ? -1 : 1);
  return sign > 0;
}

TEST(GeometryExact, TheCheckersOwnPredicatesAgreeWithHandWorkedCases) {
  // The triangle (0,0), (4,0), (0,4) has its circumcentre at (2,2), radius^2 8.
  const int64_t tri[3][2] = {{0, 0}, {4, 0}, {0, 4}};
  const std::vector<const int64_t*> q = {tri[0], tri[1], tri[2]};
  const std::vector<const int64_t*> flipped = {tri[1], tri[0], tri[2]};
  const int64_t in[2] = {1, 1}, on[2] = {4, 4}, out[2] = {5, 4};
  for (const auto& s : {q, flipped}) {
    EXPECT_TRUE(StrictlyInside(s, in, 2));
    EXPECT_FALSE(StrictlyInside(s, on, 2));
    EXPECT_FALSE(StrictlyInside(s, out, 2));
  }
  EXPECT_EQ(Orientation(q, 2), 1);
  EXPECT_EQ(Orientation(flipped, 2), -1);
  // The tetrahedron (0,0,0), (2,0,0), (0,2,0), (0,0,2): centre (1,1,1), radius^2 3.
  const int64_t tet[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  const std::vector<const int64_t*> t = {tet[0], tet[1], tet[2], tet[3]};
  const std::vector<const int64_t*> t2 = {tet[1], tet[0], tet[2], tet[3]};
  const int64_t in3[3] = {1, 1, 2}, on3[3] = {2, 2, 2}, out3[3] = {2, 2, 3};
  for (const auto& s : {t, t2}) {
    EXPECT_TRUE(StrictlyInside(s, in3, 3));
    EXPECT_FALSE(StrictlyInside(s, on3, 3));
    EXPECT_FALSE(StrictlyInside(s, out3, 3));
  }
}

// The predicates themselves on points a few units of 2^-50 from a lattice around 1 (so that ties are
// common and the floating filters cannot decide), in two to four dimensions, against determinants of the
// integer points computed here: det [1 q_i] and det [1 q_i |q_i|^2; 1 p |p|^2].
TEST(GeometryExact, PredicatesAgreeWithIntegerDeterminantsOnNearlyDegeneratePoints) {
  std::mt19937_64 rng(1830);
  for (int d = 2; d <= 4; ++d) {
    std::vector<double> buf(size_t(ZIAExactScratchBytes(d) / 8 + 1));
    ZIAExactScratch scratch;
    ASSERT_TRUE(ZIAExactScratchInit(&scratch, buf.data(), int64_t(buf.size()) * 8, d));
    int ties = 0;
    for (int round = 0; round < (d <= 3 ? 200 : 20); ++round) {
      std::vector<double> pts;
      for (int i = 0; i < (d + 2) * d; ++i) {
        const double base = double(1 + rng() % 2);  // lattice points 1 and 2, moved by -2 .. 2 units of 2^-50
        pts.push_back(base + std::ldexp(double(int(rng() % 5) - 2), -50));
      }
      if (round % 3 == 0)  // a repeated point: an exact zero
        std::copy(pts.begin(), pts.begin() + d, pts.begin() + d * (1 + int(rng() % uint64_t(d + 1))));
      const std::vector<int64_t> z = AsIntegers(pts);
      std::vector<const double*> q;
      for (int i = 0; i <= d; ++i) q.push_back(&pts[size_t(i * d)]);
      const double* p = &pts[size_t((d + 1) * d)];
      std::vector<std::vector<Big>> orient, lift;
      for (int i = 0; i <= d + 1; ++i) {
        std::vector<Big> row = {Big::Of(1)};
        Big sq;
        for (int k = 0; k < d; ++k) {
          row.push_back(Big::Of(z[size_t(i * d + k)]));
          sq = Add(sq, Mul(row.back(), row.back()));
        }
        if (i <= d) orient.push_back(row);
        row.push_back(sq);
        lift.push_back(row);
      }
      const Big det = Det(orient);
      const int wantOrient = det.Sign(), wantLift = Det(lift).Sign();
      EXPECT_EQ(ZIAOrientSign(q.data(), d, &scratch), wantOrient) << d << " dimensions, round " << round;
      // The determinant's value to a few ulps, of the exact sign even when a loose tolerance is allowed. The
      // integer determinant is the true one times 2^(d s), s the points' scaling to integers.
      long double exact = 0;
      for (size_t i = det.mag.size(); i-- > 0;) exact = exact * 4294967296.0L + det.mag[i];
      const size_t k0 = size_t(std::find_if(pts.begin(), pts.end(), [](double x) { return x != 0; }) - pts.begin());
      exact = std::ldexp(det.neg ? -exact : exact, -d * (std::ilogb(double(z[k0])) - std::ilogb(pts[k0])));
      const double value = ZIAOrientDet(q.data(), d, 0, &scratch), loose = ZIAOrientDet(q.data(), d, 1e300, &scratch);
      EXPECT_LE(std::fabs((long double)value - exact), 4 * 0x1p-53 * std::fabs(exact)) << d << " dimensions, round " << round;
      EXPECT_EQ((loose > 0) - (loose < 0), wantOrient) << d << " dimensions, round " << round;
      EXPECT_EQ(ZIALiftSign(q.data(), d, p, &scratch), wantLift) << d << " dimensions, round " << round;
      ties += wantOrient == 0 || wantLift == 0;
    }
    EXPECT_FALSE(scratch.overflow);
    EXPECT_GT(ties, 3) << d << " dimensions: the cases should include exact ties";
  }
}

Num Triangulate(ZIAContext* ctx, const std::vector<double>& pts, int64_t d) {
  const int64_t n = int64_t(pts.size()) / d;
  const int code = CallRowOn(ctx, XF_Delaunayn, nullptr, {Mat(n, d, pts)}, 1);
  EXPECT_EQ(code, 0);
  if (code) return {};
  Num t = ReadNum(ctx, 0);
  ZIA_RemoveObjects(ctx, 0, 1);
  return t;
}

// Exact hull point count of planar integer points (collinear boundary points included, repeats once).
int64_t HullPoints(std::vector<std::pair<int64_t, int64_t>> p) {
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  const auto cross = [](auto o, auto a, auto b) {
    const int64_t oa[2] = {o.first, o.second}, aa[2] = {a.first, a.second}, ba[2] = {b.first, b.second};
    return Orientation({oa, aa, ba}, 2);
  };
  std::vector<std::pair<int64_t, int64_t>> lower, upper;
  for (const auto& x : p) {
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), x) < 0) lower.pop_back();
    lower.push_back(x);
  }
  for (size_t i = p.size(); i-- > 0;) {
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), p[i]) < 0) upper.pop_back();
    upper.push_back(p[i]);
  }
  return int64_t(lower.size() + upper.size()) - 2;
}

// Checks T against the points exactly: every distinct point a vertex, no flat simplex, every interior
// facet between two simplices on opposite sides, no vertex strictly inside the circumsphere of the simplex
// across a facet (locally Delaunay, hence Delaunay), the volumes summing to `volume6` (d! times the hull's
// volume, as integers after scaling; skipped when empty), and in the plane Euler's count 2n - h - 2.
void ExpectExactDelaunay(const std::vector<double>& pts, int d, const Num& t, const char* what, const Big& volume6) {
  const int64_t n = int64_t(pts.size()) / d, W = d + 1;
  const std::vector<int64_t> z = AsIntegers(pts);
  std::set<std::vector<int64_t>> distinct, used;
  std::vector<uint8_t> isVertex(size_t(n), 0);
  for (int64_t i = 0; i < n; ++i) distinct.insert(std::vector<int64_t>(z.begin() + i * d, z.begin() + (i + 1) * d));
  ASSERT_EQ(t.dims.size(), 2u) << what;
  const int64_t m = t.dims[0];
  ASSERT_LT(n, 1 << 16) << what;
  ASSERT_LE(d, 4) << what;
  // A facet as its sorted vertex numbers, 16 bits each -> (simplex, apex) of each side.
  std::unordered_map<uint64_t, std::vector<std::pair<int64_t, int64_t>>> facets;
  Big volume;
  for (int64_t s = 0; s < m; ++s) {
    std::vector<const int64_t*> q;
    std::vector<int64_t> v;
    for (int64_t j = 0; j < W; ++j) {
      const int64_t k = int64_t(t.re[s * W + j]) - 1;
      ASSERT_TRUE(k >= 0 && k < n) << what;
      v.push_back(k);
      q.push_back(&z[k * d]);
      isVertex[size_t(k)] = 1;
    }
    const int o = Orientation(q, d);
    ASSERT_NE(o, 0) << what << ": flat simplex " << s;
    std::vector<std::vector<Big>> rows;
    for (int i = 1; i <= d; ++i) {
      std::vector<Big> row;
      for (int k = 0; k < d; ++k) row.push_back(Big::Of(q[i][k] - q[0][k]));
      rows.push_back(row);
    }
    const Big det = Det(rows);
    volume = Add(volume, o < 0 ? Neg(det) : det);
    for (int64_t j = 0; j < W; ++j) {
      std::vector<int64_t> f;
      for (int64_t k = 0; k < W; ++k)
        if (k != j) f.push_back(v[k]);
      std::sort(f.begin(), f.end());
      uint64_t key = 0;
      for (int64_t k : f) key = key << 16 | uint64_t(k);
      facets[key].push_back({s, v[j]});
    }
  }
  int64_t boundary = 0;
  for (const auto& [f, sides] : facets) {
    ASSERT_LE(sides.size(), 2u) << what << ": a facet of more than two simplices";
    if (sides.size() == 1) {
      ++boundary;
      continue;
    }
    std::vector<const int64_t*> q;
    for (int64_t j = d - 1; j >= 0; --j) q.push_back(&z[int64_t((f >> (16 * j)) & 0xffff) * d]);
    q.push_back(&z[sides[0].second * d]);
    const int a = Orientation(q, d);
    q.back() = &z[sides[1].second * d];
    const int b = Orientation(q, d);
    EXPECT_EQ(a, -b) << what << ": simplices " << sides[0].first << " and " << sides[1].first << " overlap";
    q.back() = &z[sides[0].second * d];
    EXPECT_FALSE(StrictlyInside(q, &z[sides[1].second * d], d))
        << what << ": point " << sides[1].second << " inside the circumsphere of simplex " << sides[0].first;
  }
  for (int64_t i = 0; i < n; ++i)
    if (isVertex[size_t(i)]) used.insert(std::vector<int64_t>(z.begin() + i * d, z.begin() + (i + 1) * d));
  EXPECT_EQ(used.size(), distinct.size()) << what << ": a point is in no simplex";
  if (!volume6.mag.empty()) {
    EXPECT_EQ(CompareMag(volume, volume6), 0) << what << ": the simplices do not fill the hull";
  }
  if (d == 2) {
    std::vector<std::pair<int64_t, int64_t>> p;
    for (int64_t i = 0; i < n; ++i) p.push_back({z[2 * i], z[2 * i + 1]});
    const int64_t h = HullPoints(p);
    EXPECT_EQ(boundary, h) << what;
    EXPECT_EQ(m, 2 * int64_t(distinct.size()) - h - 2) << what << ": Euler's count";
  }
}

// Twice the area (d! times the volume) of the box of a grid, in the integers of AsIntegers.
Big BoxVolume(const std::vector<double>& pts, int d, int64_t factorial) {
  const std::vector<int64_t> z = AsIntegers(pts);
  Big v = Big::Of(factorial);
  for (int k = 0; k < d; ++k) {
    int64_t lo = z[k], hi = z[k];
    for (size_t i = k; i < z.size(); i += d) lo = std::min(lo, z[i]), hi = std::max(hi, z[i]);
    v = Mul(v, Big::Of(hi - lo));
  }
  return v;
}

// x-fastest grid of nx x ny points from (x0, y0) with steps hx, hy.
std::vector<double> Grid(int nx, int ny, double x0, double y0, double hx, double hy, bool yFirst = false) {
  std::vector<double> p;
  for (int a = 0; a < (yFirst ? nx : ny); ++a)
    for (int b = 0; b < (yFirst ? ny : nx); ++b) {
      const int i = yFirst ? a : b, j = yFirst ? b : a;
      p.insert(p.end(), {x0 + i * hx, y0 + j * hy});
    }
  return p;
}

TEST(GeometryExact, PlanarGridsUseEveryPoint) {
  ZIATestEngine engine(64 << 20);
  std::mt19937_64 rng(183);
  std::uniform_real_distribution<double> u(-1, 1);
  struct Case {
    const char* what;
    std::vector<double> pts;
    bool box;  // the hull is the grid's bounding box
  };
  std::vector<Case> cases = {
      {"2 x 2", Grid(2, 2, 0, 0, 1, 1), true},
      {"3 x 3", Grid(3, 3, 0, 0, 1, 1), true},
      {"5 x 7, columns first", Grid(5, 7, 0, 0, 1, 1, true), true},
      {"150 x 150", Grid(150, 150, 1, 1, 1, 1, true), true},
      {"91 x 130, step 0.1", Grid(91, 130, 0, 0, 0.1, 0.1, true), true},
      {"40 x 30, steps 0.1 and 0.3, far from the origin", Grid(40, 30, 1e6, -2e5, 0.1, 0.3), true},
      {"60 x 60 times 1e300", Grid(60, 60, 0, 0, 1e300, 1e300), true},
      {"60 x 60 times 1e-300", Grid(60, 60, 0, 0, 1e-300, 1e-300), true},
      {"60 x 60 times 1e-320 (subnormal)", Grid(60, 60, 0, 0, 1e-320, 1e-320), true},
  };
  std::vector<double> jitter = Grid(150, 150, 1, 1, 1, 1, true);
  for (double& x : jitter) x += 1e-6 * u(rng);
  cases.push_back({"150 x 150 jittered by 1e-6", jitter, false});
  // Points of a square's circle, one ulp apart, and a grid with every point given twice.
  std::vector<double> ulp = Grid(4, 4, 0, 0, 1, 1);
  ulp.insert(ulp.end(), {std::nextafter(1.0, 2.0), 1.0, 2.0, std::nextafter(2.0, 3.0), 1.5, 1.5});
  cases.push_back({"points one ulp from grid points", ulp, true});
  std::vector<double> twice = Grid(20, 20, 0, 0, 1, 1);
  for (size_t i = twice.size(); i > 0; i -= 2) twice.insert(twice.end(), {twice[i - 2], twice[i - 1]});
  cases.push_back({"20 x 20, every point twice", twice, true});
  for (const Case& c : cases) {
    const Num t = Triangulate(engine.ctx(), c.pts, 2);
    ExpectExactDelaunay(c.pts, 2, t, c.what, c.box ? BoxVolume(c.pts, 2, 2) : Big{});
  }
}

TEST(GeometryExact, OneThreeAndFourDimensionalGridsUseEveryPoint) {
  ZIATestEngine engine(64 << 20);
  // One dimension: the segments join neighbouring distinct values, whatever the order and repeats.
  const std::vector<std::vector<double>> lines = {
      {3, 1, 2},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
      {5, 5, 1, 9, 1, 3, 7, 3, 5},
      {1, std::nextafter(1.0, 2.0), 2, std::nextafter(2.0, 1.0)},
      {1e300, -1e300, 0, 1e-300},
  };
  for (const auto& x : lines) {
    const Num t = Triangulate(engine.ctx(), x, 1);
    std::set<double> distinct(x.begin(), x.end());
    std::set<std::pair<double, double>> want, got;
    for (auto it = distinct.begin(); std::next(it) != distinct.end(); ++it) want.insert({*it, *std::next(it)});
    ASSERT_EQ(t.dims.size(), 2u);
    for (int64_t s = 0; s < t.dims[0]; ++s) {
      const double a = x[size_t(t.re[2 * s]) - 1], b = x[size_t(t.re[2 * s + 1]) - 1];
      got.insert({std::min(a, b), std::max(a, b)});
    }
    EXPECT_EQ(got, want) << x.size() << " values";
    EXPECT_EQ(t.dims[0], int64_t(want.size()));
  }
  // Three dimensions: cubes of grids (eight co-spherical points each), one of them at another scale.
  struct Case {
    const char* what;
    int d, k;
    double step;
  };
  for (const Case& c : {Case{"3 x 3 x 3", 3, 3, 1}, Case{"5 x 5 x 5 step 0.1", 3, 5, 0.1},
                        Case{"4 x 4 x 4 step 1e-200", 3, 4, 1e-200}, Case{"3 x 3 x 3 x 3", 4, 3, 1}}) {
    std::vector<double> p;
    int64_t count = 1;
    for (int k = 0; k < c.d; ++k) count *= c.k;
    for (int64_t i = 0; i < count; ++i)
      for (int64_t k = 0, r = i; k < c.d; ++k, r /= c.k) p.push_back(double(r % c.k) * c.step);
    const Num t = Triangulate(engine.ctx(), p, c.d);
    ExpectExactDelaunay(p, c.d, t, c.what, BoxVolume(p, c.d, c.d == 3 ? 6 : 24));
  }
}

// griddata over a grid: the data values at the data points, on the grid's edge and corners too, and the
// plane x + 2y reproduced between them.
TEST(GeometryExact, GriddataOnAGridIsExactAtTheDataPoints) {
  ZIATestEngine engine(64 << 20);
  ZIAContext* ctx = engine.ctx();
  for (int size : {40, 150}) {
    std::vector<double> x, y, v, plane;
    for (int j = 1; j <= size; ++j)
      for (int i = 1; i <= size; ++i) {
        x.push_back(i);
        y.push_back(j);
        v.push_back(double(i) * i);
        plane.push_back(i + 2.0 * j);
      }
    const int64_t n = int64_t(x.size());
    std::vector<double> xi, yi;
    if (size == 40) {
      xi = x, yi = y;  // every data point
    } else {
      xi = {107, 1, 150, 150, 1, 75, 150, 1};
      yi = {2, 1, 150, 1, 150, 150, 17, 99};
    }
    for (double shift : {0.0, 0.5}) {
      std::vector<double> qx = xi, qy = yi;
      for (size_t k = 0; k < qx.size(); ++k) {
        qx[k] = std::min(qx[k] + shift, double(size));
        qy[k] = std::min(qy[k] + shift, double(size));
      }
      const int64_t q = int64_t(qx.size());
      const auto& data = shift == 0 ? v : plane;
      ASSERT_EQ(CallRowOn(ctx, XF_Tsearch, Letter('g'), {Mat(1, n, x), Mat(1, n, y), Mat(n, 1, data), Mat(q, 1, qx),
                                                           Mat(q, 1, qy)},
                          1),
                0);
      const Num vi = ReadNum(ctx, 0);
      ZIA_RemoveObjects(ctx, 0, 1);
      for (int64_t k = 0; k < q; ++k) {
        if (shift == 0) {
          EXPECT_EQ(vi.re[k], qx[k] * qx[k]) << size << ": at (" << qx[k] << ", " << qy[k] << ")";
        } else {
          EXPECT_NEAR(vi.re[k], qx[k] + 2 * qy[k], 1e-9 * size) << size << ": at (" << qx[k] << ", " << qy[k] << ")";
        }
      }
    }
  }
}

// Linear data on any point set: every triangulation reproduces a linear function, so griddatan and griddata
// must give it to a few ulps of the values' scale at every point inside or on the hull and NaN outside;
// tsearchn's weights lie in [0, 1], sum to 1 and reproduce the point, and 'nearest' gives each data point its
// own value. The point sets: grids turned by several angles, scaled from 1e-8 to 1e8 and moved far from the
// origin, points one ulp apart, random points and turned grids in two to four dimensions. Whether a query
// lies inside the hull is decided by exact signs against the hull's faces.
struct LinearCase {
  std::string what;
  int d;
  std::vector<double> pts;
};

std::vector<double> RotatedGrid(int k, double angle, double scale, double offset) {
  const double c = std::cos(angle), s = std::sin(angle);
  std::vector<double> p;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) p.insert(p.end(), {offset + scale * (c * i - s * j), offset + scale * (s * i + c * j)});
  return p;
}

void ExpectLinearDataReproduced(ZIAContext* ctx, const LinearCase& c, std::mt19937_64& rng) {
  const int d = c.d, W = d + 1;
  const int64_t n = int64_t(c.pts.size()) / d;
  std::uniform_real_distribution<double> u(-3, 3);
  std::vector<double> coef(static_cast<size_t>(W));
  for (double& x : coef) x = u(rng);
  double scaleX = 0;
  for (double x : c.pts) scaleX = std::max(scaleX, std::fabs(x));
  // The function in long double, of values rounded from it: c0 + sum c_k x_k scaled to the coordinates.
  const auto f = [&](const double* x) {
    long double v = coef[0] * (long double)scaleX;
    for (int k = 0; k < d; ++k) v += (long double)coef[size_t(k) + 1] * x[k];
    return v;
  };
  std::vector<double> values(static_cast<size_t>(n));
  double scaleV = 0;
  for (int64_t i = 0; i < n; ++i) {
    values[size_t(i)] = double(f(&c.pts[size_t(i * d)]));
    scaleV = std::max(scaleV, std::fabs(values[size_t(i)]));
  }
  const Num t = Triangulate(ctx, c.pts, d);
  ASSERT_EQ(t.dims.size(), 2u) << c.what;
  const int64_t m = t.dims[0];
  ASSERT_GT(m, 0) << c.what;
  // Queries: the data points, the centroids of every simplex and of each of its faces (rounded, so that those
  // of thin simplices and hull faces may fall outside), a point beyond each hull vertex seen from the mean of
  // the points, one far away and one with a NaN coordinate.
  std::vector<double> q(c.pts);
  std::vector<double> buf(size_t(ZIAExactScratchBytes(d) / 8 + 1));
  ZIAExactScratch scratch;
  ASSERT_TRUE(ZIAExactScratchInit(&scratch, buf.data(), int64_t(buf.size()) * 8, d));
  // Faces met once are the hull's, kept with their simplex and opposite vertex.
  std::map<std::vector<int64_t>, std::pair<int64_t, int>> faces;
  std::map<std::vector<int64_t>, int> faceCount;
  for (int64_t s = 0; s < m; ++s)
    for (int j = 0; j < W; ++j) {
      std::vector<int64_t> face;
      for (int k = 0; k < W; ++k)
        if (k != j) face.push_back(int64_t(t.re[size_t(s * W + k)]) - 1);
      std::sort(face.begin(), face.end());
      faces[face] = {s, j};
      ++faceCount[face];
    }
  std::vector<double> centroid(static_cast<size_t>(d)), mean(static_cast<size_t>(d), 0);
  for (int64_t i = 0; i < n; ++i)
    for (int k = 0; k < d; ++k) mean[size_t(k)] += c.pts[size_t(i * d + k)] / double(n);
  const auto vertex = [&](int64_t s, int j) { return &c.pts[size_t((int64_t(t.re[size_t(s * W + j)]) - 1) * d)]; };
  for (int64_t s = 0; s < m; ++s)
    for (int skip = -1; skip < W; ++skip) {  // the simplex, then each face
      for (int k = 0; k < d; ++k) {
        long double sum = 0;
        for (int j = 0; j < W; ++j)
          if (j != skip) sum += vertex(s, j)[k];
        centroid[size_t(k)] = double(sum / (skip < 0 ? W : d));
      }
      q.insert(q.end(), centroid.begin(), centroid.end());
    }
  std::set<int64_t> hullVertices;
  for (const auto& [face, count] : faceCount)
    if (count == 1) hullVertices.insert(face.begin(), face.end());
  for (int64_t i : hullVertices)
    for (int k = 0; k < d; ++k) {
      const double x = c.pts[size_t(i * d + k)];
      q.push_back(x + (x - mean[size_t(k)]) * 0.25);
    }
  for (int k = 0; k < d; ++k) q.push_back(mean[size_t(k)] + 4 * scaleX + 1);
  for (int k = 0; k < d; ++k) q.push_back(k == 0 ? std::numeric_limits<double>::quiet_NaN() : mean[size_t(k)]);
  // want: 1 inside or on the hull (on the inner side of every hull face or on its plane), 0 outside.
  std::vector<std::pair<int64_t, int>> hullFaces;
  std::vector<int> hullSign;
  for (const auto& [face, count] : faceCount)
    if (count == 1) {
      const auto [s, j] = faces[face];
      const double* w[8];
      for (int k = 0; k < W; ++k) w[k] = vertex(s, k);
      hullFaces.push_back({s, j});
      hullSign.push_back(ZIAOrientSign(w, d, &scratch));
    }
  std::vector<int> want;
  for (size_t i = 0; i < q.size() / size_t(d); ++i) {
    const double* p = &q[i * size_t(d)];
    bool inside = !std::isnan(p[0]);
    for (size_t f = 0; f < hullFaces.size() && inside; ++f) {
      const auto [s, j] = hullFaces[f];
      const double* w[8];
      for (int k = 0; k < W; ++k) w[k] = vertex(s, k);
      w[j] = p;
      const int side = ZIAOrientSign(w, d, &scratch);
      inside = side == 0 || side == hullSign[f];
    }
    want.push_back(inside ? 1 : 0);
  }
  for (int64_t i = 0; i < n; ++i) EXPECT_EQ(want[size_t(i)], 1) << c.what << ": data point " << i;
  for (size_t i = want.size() - hullVertices.size() - 2; i < want.size(); ++i)
    EXPECT_EQ(want[i], 0) << c.what << ": beyond the hull, query " << i;
  const int64_t nq = int64_t(want.size());

  const double tolV = 2 * W * 2.220446049250313e-16 * scaleV, tolX = 2 * W * 2.220446049250313e-16 * scaleX;
  // 'nearest' gives each data point its own value (its weight is 1, the others 0).
  ASSERT_EQ(CallRowOn(ctx, XF_Griddatan, nullptr, {Mat(n, d, c.pts), Mat(n, 1, values), Mat(n, d, c.pts), Str("nearest")},
                      1),
            0);
  const Num nearest = ReadNum(ctx, 0);
  ZIA_RemoveObjects(ctx, 0, 1);
  for (int64_t i = 0, bad = 0; i < n; ++i)
    if (nearest.re[size_t(i)] != values[size_t(i)] && bad++ < 3)
      ADD_FAILURE() << c.what << ": nearest at data point " << i << " gives " << nearest.re[size_t(i)] << ", not "
                    << values[size_t(i)];
  // griddatan, and griddata in two dimensions.
  std::vector<Num> results;
  ASSERT_EQ(CallRowOn(ctx, XF_Griddatan, nullptr, {Mat(n, d, c.pts), Mat(n, 1, values), Mat(nq, d, q)}, 1), 0);
  results.push_back(ReadNum(ctx, 0));
  ZIA_RemoveObjects(ctx, 0, 1);
  if (d == 2) {
    std::vector<double> x(static_cast<size_t>(n)), y(x), qx(static_cast<size_t>(nq)), qy(qx);
    for (int64_t i = 0; i < n; ++i) x[size_t(i)] = c.pts[size_t(2 * i)], y[size_t(i)] = c.pts[size_t(2 * i + 1)];
    for (int64_t i = 0; i < nq; ++i) qx[size_t(i)] = q[size_t(2 * i)], qy[size_t(i)] = q[size_t(2 * i + 1)];
    ASSERT_EQ(CallRowOn(ctx, XF_Tsearch, Letter('g'),
                        {Mat(1, n, x), Mat(1, n, y), Mat(n, 1, values), Mat(nq, 1, qx), Mat(nq, 1, qy)}, 1),
              0);
    results.push_back(ReadNum(ctx, 0));
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  for (const Num& vi : results) {
    int64_t bad = 0;
    for (int64_t i = 0; i < nq; ++i) {
      const double got = vi.re[size_t(i)];
      const bool ok = want[size_t(i)] ? std::fabs(got - double(f(&q[size_t(i * d)]))) <= tolV : std::isnan(got);
      if (!ok && bad++ < 3)
        ADD_FAILURE() << c.what << ": query " << i << (want[size_t(i)] ? " inside" : " outside") << " gives "
                      << got << ", the function is " << double(f(&q[size_t(i * d)])) << " (tolerance " << tolV << ")";
    }
  }
  // tsearchn: a simplex of T, weights in [0, 1] summing to 1 that reproduce the point.
  ASSERT_EQ(CallRowOn(ctx, XF_Tsearchn, nullptr, {Mat(n, d, c.pts), Mat(m, W, t.re), Mat(nq, d, q)}, 2), 0);
  const Num idx = ReadNum(ctx, 0), P = ReadNum(ctx, 1);
  ZIA_RemoveObjects(ctx, 0, 2);
  int64_t bad = 0;
  for (int64_t i = 0; i < nq; ++i) {
    const int64_t s = idx.ints[size_t(i)];
    bool ok = want[size_t(i)] ? s >= 1 && s <= m : s == 0;
    if (ok && s >= 1) {
      long double sum = 0;
      std::vector<long double> x(static_cast<size_t>(d), 0);
      for (int j = 0; j < W; ++j) {
        const double l = P.re[size_t(i * W + j)];
        ok = ok && l >= 0 && l <= 1;
        sum += l;
        const int64_t v = int64_t(t.re[size_t((s - 1) * W + j)]) - 1;
        for (int k = 0; k < d; ++k) x[size_t(k)] += (long double)l * c.pts[size_t(v * d + k)];
      }
      ok = ok && std::fabs(double(sum - 1)) <= 2 * W * 2.220446049250313e-16;
      for (int k = 0; k < d; ++k) ok = ok && std::fabs(double(x[size_t(k)] - q[size_t(i * d + k)])) <= tolX;
    }
    if (!ok && bad++ < 3) {
      std::string weights;
      for (int j = 0; j < W && s >= 1; ++j) weights += " " + std::to_string(P.re[size_t(i * W + j)]);
      ADD_FAILURE() << c.what << ": tsearchn of query " << i << (want[size_t(i)] ? " inside" : " outside")
                    << " gives simplex " << s << ", weights" << weights;
    }
  }
}

TEST(GeometryExact, LinearDataIsReproducedOnEveryPointSet) {
  ZIATestEngine engine(64 << 20);
  std::mt19937_64 rng(189);
  std::uniform_real_distribution<double> u(0, 1);
  const double pi = 3.141592653589793;
  std::vector<LinearCase> cases;
  for (double angle : {0.0, pi / 6, pi / 4, 1.0, 1e-9})
    for (double scale : {1e-8, 1.0, 1e8})
      for (double offset : {0.0, 1e8 * scale})
        cases.push_back({"10 x 10 grid turned by " + std::to_string(angle) + ", step " + std::to_string(scale) +
                             ", from " + std::to_string(offset),
                         2, RotatedGrid(10, angle, scale, offset)});
  const double e = 2.220446049250313e-16;
  cases.push_back({"points one ulp apart", 2, {1, 1, 1 + e, 1, 1, 1 + e, 1 + e, 1 + e, 2, 2, 0, 2, 2, 0, 0, 0}});
  cases.push_back({"points one ulp apart near 1e8", 2, {1e8, 1e8, std::nextafter(1e8, 2e8), 1e8, 1e8,
                                                        std::nextafter(1e8, 2e8), 1e8 + 5, 1e8 + 5, 1e8 - 3, 1e8 + 2}});
  for (int d : {2, 3, 4}) {
    for (double scale : {1e-8, 1.0, 1e8}) {
      std::vector<double> p;
      for (int i = 0; i < (d == 2 ? 80 : d == 3 ? 40 : 25) * d; ++i) p.push_back(scale * (5 + u(rng)));
      cases.push_back({std::to_string(d) + "-D random points at " + std::to_string(scale), d, p});
    }
  }
  for (int d : {3, 4}) {  // turned grids: 3 or 4 points a side, two planes turned
    for (double offset : {0.0, 1e6}) {
      std::vector<double> p;
      const int k = d == 3 ? 4 : 3;
      int64_t count = 1;
      for (int i = 0; i < d; ++i) count *= k;
      const double c1 = std::cos(0.5), s1 = std::sin(0.5), c2 = std::cos(pi / 6), s2 = std::sin(pi / 6);
      for (int64_t i = 0; i < count; ++i) {
        std::vector<double> x;
        for (int64_t j = 0, r = i; j < d; ++j, r /= k) x.push_back(double(r % k));
        const double a = c1 * x[0] - s1 * x[1], b = s1 * x[0] + c1 * x[1];
        const double g = c2 * x[2] - s2 * x[d - 1], h = s2 * x[2] + c2 * x[d - 1];
        x[0] = a, x[1] = b;
        if (d == 4) x[2] = g, x[3] = h;
        for (double& xi : x) xi += offset;
        p.insert(p.end(), x.begin(), x.end());
      }
      cases.push_back({std::to_string(d) + "-D turned grid from " + std::to_string(offset), d, p});
    }
  }
  for (const LinearCase& c : cases) ExpectLinearDataReproduced(engine.ctx(), c, rng);
}

}  // namespace
