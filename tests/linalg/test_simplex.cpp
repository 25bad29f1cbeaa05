// The simplex kernels below the linprog built-in: the pivot's basis-inverse update, the step's tie rules and
// results, an artificial driven out of a redundant row, and a problem that cycles without the perturbation.
// Optimal values were worked out by exact vertex enumeration (tools/linprog_vertices.py's method).
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "linalg/zia_simplex.h"

namespace {

using Doubles = std::vector<double>;
using Words = std::vector<int64_t>;

struct Solution {
  bool ok;
  Doubles x;
};

// Maximises c'x subject to A*x <= b and x >= 0.
Solution SolveNonNegative(Doubles a, Doubles b, Doubles c) {
  const int64_t m = int64_t(b.size()), n = int64_t(c.size());
  Doubles lower(size_t(n), 0.0), x(size_t(n), -1.0);
  Words work(size_t(LinProgBoundsWorkWords(m, n)), 0);
  const bool ok = LinProgBounds(a.data(), b.data(), c.data(), m, n, lower.data(), n, nullptr, 0, x.data(),
                                work.data());
  return {ok, x};
}

// A basis inverse, its work vector and lists for r rows, set up as the slack basis.
struct Basis {
  int64_t r, n;
  Doubles binv, w;
  Words codes, basic, nonbasic;
  Basis(int64_t rows, int64_t cols) : r(rows), n(cols), binv(size_t(r * r), 0.0), w(size_t(r), 0.0) {
    for (int64_t i = 0; i < r; ++i) {
      binv[size_t(i * r + i)] = 1.0;
      codes.push_back(i);
      basic.push_back(n + i);
    }
    for (int64_t j = 0; j < n; ++j) nonbasic.push_back(j);
  }
  int Step(const Doubles& a, const Doubles& b, const Doubles& c, const std::vector<uint8_t>* freeFlags = nullptr) {
    return lpstep(a.data(), b.data(), c.data(), freeFlags ? freeFlags->data() : nullptr, codes.data(), r, n, 0,
                  basic.data(), nonbasic.data(), binv.data(), w.data());
  }
};

TEST(Simplex, PivotKeepsTheBasisInverseExact) {
  // After two pivots the basis is (x0, x1) of A = [1 2; 3 1]: binv * B must be the identity.
  const Doubles a = {1, 2, 3, 1};
  Basis s(2, 2);
  permuteVar(a.data(), s.codes.data(), 2, 2, 0, 1, s.basic.data(), s.nonbasic.data(), s.binv.data(), s.w.data());
  permuteVar(a.data(), s.codes.data(), 2, 2, 1, 0, s.basic.data(), s.nonbasic.data(), s.binv.data(), s.w.data());
  EXPECT_EQ(s.basic, (Words{1, 0}));
  EXPECT_EQ(s.nonbasic, (Words{3, 2}));
  // Columns of B in row order of the basic list: x1 = (2, 1), x0 = (1, 3).
  const double b[2][2] = {{2, 1}, {1, 3}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const double e = s.binv[size_t(i * 2)] * b[j][0] + s.binv[size_t(i * 2 + 1)] * b[j][1];
      EXPECT_NEAR(e, i == j ? 1.0 : 0.0, 1e-15) << i << "," << j;
    }
}

TEST(Simplex, StepResultsAndTies) {
  struct Case {
    const char* name;
    Doubles a, b, c;
    std::vector<uint8_t> freeFlags;
    int result;
    Words basic;  // after the step
  };
  const Case cases[] = {
      {"priced ties go to the first column", {1, 1}, {4}, {1, 1}, {}, ZIA_LP_STEP, {0}},
      {"ratio ties go to the first row", {1, 1}, {2, 2}, {1}, {}, ZIA_LP_STEP, {0, 2}},
      {"the largest improvement wins", {1, 1}, {4}, {1, 3}, {}, ZIA_LP_STEP, {1}},
      {"a zero ratio is degenerate", {1, 1}, {0, 2}, {1}, {}, ZIA_LP_DEGENERATE, {0, 2}},
      {"no improving column", {1, 1}, {4}, {-1, 0}, {}, ZIA_LP_OPTIMAL, {2}},
      {"no limiting row", {-1}, {4}, {1}, {}, ZIA_LP_UNBOUNDED, {1}},
      {"a free variable enters downwards", {-1}, {4}, {-1}, {1}, ZIA_LP_STEP, {0}},
      {"a free variable with no limit below", {1}, {4}, {-1}, {1}, ZIA_LP_UNBOUNDED, {1}},
  };
  for (const Case& k : cases) {
    const int64_t r = int64_t(k.b.size()), n = int64_t(k.c.size());
    Basis s(r, n);
    EXPECT_EQ(s.Step(k.a, k.b, k.c, k.freeFlags.empty() ? nullptr : &k.freeFlags), k.result) << k.name;
    EXPECT_EQ(s.basic, k.basic) << k.name;
  }
}

TEST(Simplex, ResultsOfWholeSolves) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char* name;
    Doubles a, b, c, x;
    double tolerance;
  };
  const Case cases[] = {
      // After phase 1 the artificials of the repeated rows are still basic at zero, and the first
      // non-artificial column has a zero in their row: another column must drive them out.
      {"artificial in a redundant row",
       {2, 1, 1, -1, 1, -2, -1, 1, -2, -1, 1, -2},
       {1, -2, -2, -2},
       {-2, 0, 0},
       {0, 0, 1},
       1e-12},
      // Cycles forever under the pricing and ratio rules without the perturbation, which stays in b: the
      // optimum (1, 0, 1, 0) comes out shifted by it.
      {"cycling problem", {0.25, -8, -1, 9, 0.5, -12, -0.5, 3, 0, 0, 1, 0}, {0, 0, 1}, {0.75, -20, 0.5, -6},
       {1, 0, 1, 0}, 1e-6},
      {"infeasible", {1, 1, -1, -1}, {1, -3}, {1, 1}, {nan, nan}, 0},
      {"unbounded", {1, -1}, {1}, {1, 1}, {inf, inf}, 0},
  };
  for (const Case& k : cases) {
    const Solution s = SolveNonNegative(k.a, k.b, k.c);
    ASSERT_TRUE(s.ok) << k.name;
    for (size_t j = 0; j < k.x.size(); ++j) {
      if (std::isnan(k.x[j])) EXPECT_TRUE(std::isnan(s.x[j])) << k.name << " x" << j;
      else if (std::isinf(k.x[j])) EXPECT_EQ(s.x[j], k.x[j]) << k.name << " x" << j;
      else EXPECT_NEAR(s.x[j], k.x[j], k.tolerance) << k.name << " x" << j;
    }
  }
}

TEST(Simplex, BoundTransformMapsBack) {
  // x0 in [1, 3] (a bound row), x1 <= 2 only (negated), x2 free; maximise x0 + x1 - x2 with x2 >= -1.5.
  const Doubles a = {0, 0, -1}, b = {1.5}, c = {1, 1, -1}, lower = {1}, upper = {3, 2};
  Doubles x(3, 0.0);
  Words work(size_t(LinProgBoundsWorkWords(1, 3)), 0);
  ASSERT_TRUE(LinProgBounds(a.data(), b.data(), c.data(), 1, 3, lower.data(), 1, upper.data(), 2, x.data(),
                            work.data()));
  EXPECT_EQ(x, (Doubles{3, 2, -1.5}));
}

}  // namespace
