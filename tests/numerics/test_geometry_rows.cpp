// Triangulation, point location and scattered interpolation: agreement with an independent reference on
// point sets in general position, the defining properties on degenerate and random sets (every point used,
// no point inside a circumcircle, the triangles tiling the convex hull), and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "engine/zia_value.h"
#include "numerics/zia_geometry.h"
#include "support/engine_fixture.h"
#include "support/row_calls.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;
// Runs the triangulation, point location and interpolation rows on a test engine, reads their
// outputs back from the stack and pops them, so that the next case starts from the same state.
// Cases with a stored reference are compared after row and vertex order have been removed. Sets
// whose triangulation may not be unique are instead judged by properties recomputed here from the
// coordinates. Points lie row by row, the coordinates of one point side by side, and vertex
// numbers in T count from 1, so a number k refers to coordinates starting at (k - 1) * d.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One reference case: n points of d coordinates, m simplices of d + 1 zero-based vertex numbers, n
// values and q planar queries with their expected linear and nearest results. The simplices must
// be stored with each row sorted and the rows in ascending order, since the comparison sorts only
// the computed side. With q = 0 the case takes no part in the interpolation test.
struct GeometryOracleCase {
  const char* name;
  int d, n;
  const double* points;
  int m;
  const int* simplices;
  const double* values;
  int q;
  const double* queries;
  const double* linear;
  const double* nearest;
};
#include "numerics/geometry_oracle.inc"

using Rows = std::vector<std::vector<int64_t>>;

// T as sorted zero-based rows, the rows sorted.
Rows SortedRows(const Num& t) {
  // Neither the order of the simplices nor that of the vertices within one carries meaning, so
  // both are normalised. For example the rows 3 1 2 and 4 3 1 become 0 1 2 and 0 2 3.
  Rows rows;
  const int64_t w = t.dims[1];
  for (int64_t r = 0; r < t.dims[0]; ++r) {
    std::vector<int64_t> row;
    for (int64_t j = 0; j < w; ++j) row.push_back(int64_t(t.re[r * w + j]) - 1);
    std::sort(row.begin(), row.end());
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Asks delaunayn for T alone and pops it once it is copied into the result. On an error nothing is
// read or popped and the result is an empty Num; the row's code is written to code in both cases
// when a pointer is given.
Num Triangulate(ZIAContext* ctx, const std::vector<double>& pts, int64_t d, int* code = nullptr) {
  const int64_t n = int64_t(pts.size()) / d;
  const int c = CallRowOn(ctx, XF_Delaunayn, nullptr, {Mat(n, d, pts)}, 1);
  if (code) *code = c;
  if (c) return {};
  Num t = ReadNum(ctx, 0);
  ZIA_RemoveObjects(ctx, 0, 1);
  return t;
}

TEST(GeometryRows, TriangulationsAgreeWithTheReference) {
  ZIATestEngine engine(8 << 20);
  for (const GeometryOracleCase& c : kGeometryOracle) {
    const std::vector<double> pts(c.points, c.points + c.n * c.d);
    const Num t = Triangulate(engine.ctx(), pts, c.d);
    Rows want;
    // The pointer pair copies one row of d + 1 numbers: for d = 2, row 1 is entries 3 to 5.
    for (int s = 0; s < c.m; ++s) want.emplace_back(c.simplices + s * (c.d + 1), c.simplices + (s + 1) * (c.d + 1));
    EXPECT_EQ(SortedRows(t), want) << c.name;
  }
}

TEST(GeometryRows, InterpolationAgreesWithTheReference) {
  ZIATestEngine engine(8 << 20);
  ZIAContext* ctx = engine.ctx();
  for (const GeometryOracleCase& c : kGeometryOracle) {
    // The queries are passed as two columns, and so are the points, so a case with queries has to
    // be planar.
    if (!c.q) continue;
    const std::vector<double> pts(c.points, c.points + c.n * c.d);
    const std::vector<double> v(c.values, c.values + c.n);
    const std::vector<double> xi(c.queries, c.queries + c.q * 2);
    for (const char* method : {"linear", "nearest"}) {
      // A failure has to end the test here, because the lines below read and pop an output that
      // exists only after success.
      ASSERT_EQ(
          CallRowOn(ctx, XF_Griddatan, nullptr, {Mat(c.n, 2, pts), Mat(c.n, 1, v), Mat(c.q, 2, xi), Str(method)}, 1),
          0);
      const Num vi = ReadNum(ctx, 0);
      ZIA_RemoveObjects(ctx, 0, 1);
      const double* want = method[0] == 'l' ? c.linear : c.nearest;
      for (int k = 0; k < c.q; ++k) {
        // NaN differs from itself and would fail any tolerance check, so a query for which the
        // reference has no value is tested separately.
        if (std::isnan(want[k])) {
          EXPECT_TRUE(std::isnan(vi.re[k])) << c.name << ' ' << method << ' ' << k;
        } else {
          // The tolerance is absolute near zero and relative for large values: 1e-9 for an
          // expected 0, about 1e-6 for an expected 1000.
          EXPECT_NEAR(vi.re[k], want[k], 1e-9 * (1 + std::fabs(want[k]))) << c.name << ' ' << method << ' ' << k;
        }
      }
    }
  }
}

// Twice the signed area of the triangle a, b, c, positive when they run counterclockwise: (0, 0),
// (1, 0), (0, 1) gives 1, and collinear points give 0.
double Cross(const double* a, const double* b, const double* c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Area of the convex hull (monotone chain).
double HullArea(std::vector<std::pair<double, double>> p) {
  // The chain needs the points ordered by x, then y, and without repeats. The size test also keeps
  // p.size() - 1 below from wrapping round for an empty set.
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return 0;
  // Each point is pushed at most once by each of the two passes, so twice the point count is
  // enough room.
  std::vector<std::pair<double, double>> h(2 * p.size());
  size_t k = 0;
  const auto cross = [](auto o, auto a, auto b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
  };
  // The lower chain, from left to right. A last point that does not make a left turn is dropped,
  // which removes collinear points as well.
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // The upper chain, from the second last point back to the first. The bound t = k + 1 keeps this
  // pass from popping the end of the lower chain. It finishes by pushing the first point again, so
  // the outline in h is closed.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  double area = 0;  // relative to the first vertex: no digits lost to a large common offset
  // A fan of triangles from h[0], each term twice a signed area. For the unit square the terms are
  // 0, 1, 1 and 0, which makes the area 1.
  for (size_t i = 0; i + 1 < k; ++i)
    area += (h[i].first - h[0].first) * (h[i + 1].second - h[0].second) -
            (h[i + 1].first - h[0].first) * (h[i].second - h[0].second);
  return std::fabs(area) / 2;
}

// The defining properties of a planar Delaunay triangulation of pts.
void ExpectDelaunay(const std::vector<double>& pts, const Num& t, const char* what) {
  const int64_t n = int64_t(pts.size()) / 2;
  // Points are collected by coordinates rather than by number, because of several copies of one
  // point only one needs to be a vertex.
  std::set<std::pair<double, double>> distinct;
  for (int64_t i = 0; i < n; ++i) distinct.insert({pts[2 * i], pts[2 * i + 1]});
  std::set<std::pair<double, double>> used;
  double area = 0, scale = 0;
  for (double x : pts) scale = std::max(scale, std::fabs(x));
  for (int64_t r = 0; r < t.dims[0]; ++r) {
    const double* v[3];
    for (int j = 0; j < 3; ++j) {
      const int64_t k = int64_t(t.re[r * 3 + j]) - 1;
      // The range is checked before the number is used as an index. The assertion leaves only this
      // function, so the caller goes on with its next set.
      ASSERT_TRUE(k >= 0 && k < n) << what;
      v[j] = &pts[2 * k];
      used.insert({v[j][0], v[j][1]});
    }
    const double a2 = Cross(v[0], v[1], v[2]);
    // dd below is twice a2, so a flat triangle would also leave the circumcentre undefined.
    EXPECT_NE(a2, 0) << what << ": flat triangle " << r;
    area += std::fabs(a2) / 2;
    // No point strictly inside the circumcircle (relative tolerance for rounding).
    const double bx = v[1][0] - v[0][0], by = v[1][1] - v[0][1], cx = v[2][0] - v[0][0], cy = v[2][1] - v[0][1];
    // The circumcentre is computed as an offset (ux, uy) from the first vertex. For (0, 0), (1,
    // 0), (0, 1) dd is 2, the offset is (0.5, 0.5) and r2 is 0.5.
    const double dd = 2 * (bx * cy - by * cx);
    const double ux = (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / dd;
    const double uy = (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / dd;
    const double r2 = ux * ux + uy * uy;
    // The triangle's own vertices, their copies and co-circular points all lie on the circle and
    // must pass, so the bound is slightly below r2. The second term grows with the square of the
    // largest coordinate, as rounding errors in the products do.
    for (int64_t i = 0; i < n; ++i) {
      const double px = pts[2 * i] - v[0][0] - ux, py = pts[2 * i + 1] - v[0][1] - uy;
      EXPECT_GE(px * px + py * py, r2 * (1 - 1e-9) - 1e-12 * scale * scale)
          << what << ": point " << i << " in circle " << r;
    }
  }
  std::vector<std::pair<double, double>> all(distinct.begin(), distinct.end());
  const double hull = HullArea(all);
  // Overlapping triangles make the sum of areas too large and gaps make it too small. For hulls of
  // area below 1 the tolerance becomes absolute.
  EXPECT_NEAR(area, hull, 1e-9 * std::max(hull, 1.0)) << what << ": triangles do not tile the hull";
  // Every used vertex was taken from pts, so used is a subset of distinct and equal sizes mean
  // equal sets.
  EXPECT_EQ(used.size(), distinct.size()) << what << ": a point is in no triangle";
}

TEST(GeometryRows, DegenerateAndRandomSetsKeepTheDelaunayProperties) {
  ZIATestEngine engine(16 << 20);
  // The fixed seed gives the same sets on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937_64 rng(108);
  std::uniform_real_distribution<double> u(0, 1);
  struct Set {
    const char* what;
    std::vector<double> pts;
  };
  std::vector<Set> sets;
  std::vector<double> grid, dup, circle, mixed, tiny;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 9; ++j) grid.insert(grid.end(), {double(i), double(j)});  // all co-circular quadruples
  sets.push_back({"grid", grid});
  // The coordinates are whole numbers from 0 to 5, which allows 36 places for 100 points, so at
  // least 64 of them are repeats.
  for (int i = 0; i < 100; ++i) {
    const double x = std::floor(u(rng) * 6), y = std::floor(u(rng) * 6);
    dup.insert(dup.end(), {x, y});
  }
  sets.push_back({"repeated grid points", dup});
  // The step is a fortieth of a full turn, so the 40 points go round the unit circle once. The
  // centre added afterwards lies inside the circle of any three of them, which rules out triangles
  // made of rim points alone.
  for (int i = 0; i < 40; ++i)
    circle.insert(circle.end(), {std::cos(i * 0.15707963267948966), std::sin(i * 0.15707963267948966)});
  circle.insert(circle.end(), {0, 0});
  sets.push_back({"circle with centre", circle});
  // x takes ten values, six points each, and y is 0 about half the time, so many points share the
  // line y = 0 and some may coincide.
  for (int i = 0; i < 60; ++i) mixed.insert(mixed.end(), {double(i % 10) * 0.1, u(rng) < 0.5 ? 0.0 : u(rng)});
  sets.push_back({"collinear rows and random points", mixed});
  // Near 1e6 neighbouring doubles are about 1e-10 apart, so a cloud 1e-3 wide keeps only about
  // seven digits of its shape.
  for (int i = 0; i < 80; ++i) tiny.insert(tiny.end(), {1e6 + u(rng) * 1e-3, -3e5 + u(rng) * 1e-3});
  sets.push_back({"small cloud far from the origin", tiny});
  for (int r = 0; r < 5; ++r) {
    std::vector<double> p;
    // 400 numbers make 200 points.
    for (int i = 0; i < 400; ++i) p.push_back(u(rng));
    sets.push_back({"uniform", p});
  }
  for (const Set& s : sets) {
    int code = -1;
    const Num t = Triangulate(engine.ctx(), s.pts, 2, &code);
    ASSERT_EQ(code, 0) << s.what;
    ExpectDelaunay(s.pts, t, s.what);
  }
}

// Sets that span fewer than d dimensions make no simplex and are answered without a predicate, whose cost
// grows as 2^d: one point in 22 dimensions, five points in 20 (voronoin too), 40 points of a 19-dimensional
// subspace of 20 dimensions. Each took from seconds to minutes; the bound is far above the milliseconds they
// take now, for a loaded machine.
TEST(GeometryRows, FlatSetsInManyDimensionsAnswerAtOnce) {
  ZIATestEngine engine(16 << 20);
  std::mt19937_64 rng(22);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> five(5 * 20), flat(40 * 20);
  for (double& x : five) x = u(rng);
  for (int i = 0; i < 40; ++i) {
    double sum = 0;
    // The summands are whole numbers up to 99, so the sum is at most 1881 and has no rounding
    // error. Rounded sums would move points off the hyperplane and the set would no longer be
    // flat.
    for (int k = 0; k < 19; ++k) sum += flat[i * 20 + k] = std::floor(u(rng) * 100);
    flat[i * 20 + 19] = sum;  // on the hyperplane x20 = x1 + ... + x19, exactly
  }
  const struct {
    const char* what;
    ZIAXFn row;
    int64_t n, d;
    const std::vector<double>* pts;
  } cases[] = {{"one point, 22 dimensions", XF_Delaunayn, 1, 22, nullptr},
               {"five points, 20 dimensions", XF_Delaunayn, 5, 20, &five},
               {"voronoin, five points, 20 dimensions", XF_Voronoin, 5, 20, &five},
               {"40 points on a hyperplane of 20 dimensions", XF_Delaunayn, 40, 20, &flat}};
  for (const auto& c : cases) {
    // A null pts stands for coordinates that are all 1, which is enough for the single point.
    const std::vector<double> pts = c.pts ? *c.pts : std::vector<double>(size_t(c.n * c.d), 1.0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(CallRowOn(engine.ctx(), c.row, nullptr, {Mat(c.n, c.d, pts)}, 2), 0) << c.what;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0) << c.what;
    // delaunayn: T (no rows) on top, then hull, every point on it; voronoin: V (the vertex at infinity alone).
    const Num top = ReadNum(engine.ctx(), 0);
    EXPECT_EQ(top.dims[0], c.row == XF_Voronoin ? 1 : 0) << c.what;
    ZIA_RemoveObjects(engine.ctx(), 0, 2);
  }
}

TEST(GeometryRows, LocationFindsTheFirstHoldingSimplex) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  // Two triangles of the unit square sharing the diagonal from (0, 0) to (1, 1).
  const auto X = Mat(4, 2, {0, 0, 1, 0, 1, 1, 0, 1});
  const auto T = Mat(2, 3, {1, 2, 3, 1, 3, 4});
  // The four queries lie on the shared diagonal, below it, above it and outside the square. The
  // last one gets index 0.
  ASSERT_EQ(CallRowOn(ctx, XF_Tsearchn, nullptr, {X, T, Mat(4, 2, {0.5, 0.5, 0.9, 0.1, 0.1, 0.9, 2, 2})}, 2), 0);
  const Num idx = ReadNum(ctx, 0), P = ReadNum(ctx, 1);
  EXPECT_EQ(idx.ints, (Ints{1, 1, 2, 0}));  // the diagonal point goes to the first triangle
  // P holds three weights for each query, row by row, so elements 9 to 11 belong to the point
  // outside. Elements 0 to 2 are the weights of the first query and sum to 1.
  EXPECT_TRUE(std::isnan(P.re[9]) && std::isnan(P.re[11]));
  EXPECT_DOUBLE_EQ(P.re[0] + P.re[1] + P.re[2], 1);
  ZIA_RemoveObjects(ctx, 0, 2);
  // Each entry spoils one argument of a valid call: X has four points, so vertex 5 does not exist,
  // and planar points need three columns in T and two in XI.
  const struct {
    const char* what;
    std::vector<Maker> args;
    int code;
  } errors[] = {
      {"vertex number out of range", {X, Mat(1, 3, {1, 2, 5}), Mat(1, 2, {0, 0})}, 29},
      {"T with two columns", {X, Mat(1, 2, {1, 2}), Mat(1, 2, {0, 0})}, 20},
      {"XI with three columns", {X, T, Mat(1, 3, {0, 0, 0})}, 20},
      {"text", {X, T, Str("ab")}, 47},
  };
  for (const auto& e : errors) EXPECT_EQ(CallRowOn(ctx, XF_Tsearchn, nullptr, e.args, 1), e.code) << e.what;
}

TEST(GeometryRows, FailedReservationsChangeNothing) {
  ZIATestEngine engine;
  const auto x = Mat(1, 5, {0, 1, 1, 0, 0.4});
  const auto y = Mat(1, 5, {0, 0, 1, 1, 0.6});
  // The points are the corners of the unit square and one inside it. The last two entries call the
  // same row, the letter choosing between locating the query and interpolating at it.
  ExpectEveryReservationFailureChangesNothing(
      engine.ctx(), {
                        {"delaunay, two outputs", XF_Delaunay, nullptr, {x, y}, 2},
                        {"voronoi, two outputs", XF_Voronoi, nullptr, {x, y}, 2},
                        {"voronoin", XF_Voronoin, nullptr, {Mat(4, 2, {0, 0, 1, 0, 1, 1, 0, 1})}, 1},
                        {"tsearch", XF_Tsearch, Letter('t'), {x, y, Mat(1, 3, {1, 2, 3}), R(0.5), R(0.2)}, 1},
                        {"griddata", XF_Tsearch, Letter('g'), {x, y, Mat(5, 1, {1, 2, 3, 4, 5}), R(0.5), R(0.2)}, 1},
                    });
}

// Hostile input: few distinct coordinates (duplicates, collinear and co-circular points), NaN and huge
// values, every row with random arguments. Nothing may crash; results stay in range.
TEST(GeometryRows, FuzzedPointSets) {
  ZIATestEngine engine(4 << 20);
  ZIAContext* ctx = engine.ctx();
  std::mt19937_64 rng(20261214);
  // The square of 1e300 overflows to infinity and that of 1e-300 underflows to 0, so products of
  // differences can lose all meaning.
  const double pool[] = {0, 1, -1, 0.5, 2, 1e-300, 1e300, kNaN, 3, 1e-9};
  for (int round = 0; round < 300; ++round) {
    // n runs from 0 to 23, so empty sets and sets too small for a simplex occur too.
    const int64_t d = 1 + int64_t(rng() % 3), n = int64_t(rng() % 24);
    std::vector<double> pts(size_t(n * d));
    for (double& x : pts) x = rng() % 4 == 0 ? pool[rng() % 10] : double(rng() % 5);
    const int64_t before = ctx->descUsed;
    int code = CallRowOn(ctx, XF_Delaunayn, nullptr, {Mat(n, d, pts)}, 2);
    // An error is an accepted answer to such points. The round then checks only that the
    // descriptor count is unchanged.
    if (code == 0) {
      const Num t = ReadNum(ctx, 0);
      // The condition is written so that a NaN fails it as well.
      for (double v : t.re) EXPECT_TRUE(v >= 1 && v <= double(n)) << round;
      // Locate the points themselves and interpolate over the triangulation.
      std::vector<double> tv = t.re;
      ZIA_RemoveObjects(ctx, 0, 2);
      // T goes back in as rows of d + 1 numbers. It may have no rows when the set is flat, and
      // then code 20 is accepted too.
      code = CallRowOn(ctx, XF_Tsearchn, nullptr,
                       {Mat(n, d, pts), Mat(int64_t(tv.size()) / (d + 1), d + 1, tv), Mat(n, d, pts)}, 2);
      EXPECT_TRUE(code == 0 || (tv.empty() && code == 20)) << round << " code " << code;
      if (code == 0) ZIA_RemoveObjects(ctx, 0, 2);
      std::vector<double> v(size_t(n), 1.0);
      code = CallRowOn(ctx, XF_Griddatan, nullptr, {Mat(n, d, pts), Mat(n, 1, v), Mat(n, d, pts)}, 1);
      EXPECT_TRUE(code == 0 || (n == 0 && code == 21)) << round << " code " << code;
      if (code == 0) ZIA_RemoveObjects(ctx, 0, 1);
      code = CallRowOn(ctx, XF_Voronoin, nullptr, {Mat(n, d, pts)}, 2);
      EXPECT_TRUE(code == 0) << round << " code " << code;
      if (code == 0) ZIA_RemoveObjects(ctx, 0, 2);
    }
    // Each successful call has had its outputs removed, so a difference here means that a call
    // left something behind or took too much.
    EXPECT_EQ(ctx->descUsed, before) << round;
  }
}

}  // namespace
