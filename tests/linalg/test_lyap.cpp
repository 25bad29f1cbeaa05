// Sylvester, Lyapunov and Riccati equations: the kernels against the Kronecker-product form of the same
// equation solved by plain elimination in long double, and the rows of care, dare, lyap and dlyap under every
// shortage of memory (each one a memory error that leaves the stacks as they were) with their results checked.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "engine/zia_errors.h"
#include "engine/zia_value.h"
#include "linalg/matrix_checks.h"
#include "linalg/zia_eqn_rows.h"
#include "linalg/zia_lyap.h"
#include "support/engine_fixture.h"
#include "support/row_calls.h"
#include "support/value_makers.h"

namespace {

using matrix_checks::Doubles;
using matrix_checks::Random;
using matrix_checks::Sz;

// Solves M*x = rhs (size k) by elimination with partial pivoting in long double.
Doubles SolveDense(std::vector<long double> m, std::vector<long double> rhs) {
  const size_t k = rhs.size();
  for (size_t c = 0; c < k; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < k; ++r)
      if (std::fabs(m[r * k + c]) > std::fabs(m[p * k + c])) p = r;
    for (size_t j = 0; j < k; ++j) std::swap(m[c * k + j], m[p * k + j]);
    std::swap(rhs[c], rhs[p]);
    for (size_t r = c + 1; r < k; ++r) {
      const long double f = m[r * k + c] / m[c * k + c];
      for (size_t j = c; j < k; ++j) m[r * k + j] -= f * m[c * k + j];
      rhs[r] -= f * rhs[c];
    }
  }
  Doubles x(k);
  for (size_t c = k; c-- > 0;) {
    long double s = rhs[c];
    for (size_t j = c + 1; j < k; ++j) s -= m[c * k + j] * x[j];
    x[c] = double(s / m[c * k + c]);
  }
  return x;
}

// X (m x n, row-major) from the equation's action on each unknown: column u of the system is the left-hand
// side for X = e_u.
Doubles SolveByUnknowns(int64_t m, int64_t n, const Doubles& g, const std::function<Doubles(const Doubles&)>& lhs) {
  const size_t k = Sz(m * n);
  std::vector<long double> sys(k * k), rhs(k);
  for (size_t u = 0; u < k; ++u) {
    Doubles e(k, 0.0);
    e[u] = 1;
    const Doubles col = lhs(e);
    for (size_t r = 0; r < k; ++r) sys[r * k + u] = col[r];
    rhs[u] = -g[u];
  }
  return SolveDense(sys, rhs);
}

// op(a) * b for square a (n x n) and b (n x c); a transposed when aT.
Doubles Mul(const Doubles& a, bool aT, const Doubles& b, int64_t n, int64_t c) {
  Doubles out(Sz(n * c), 0.0);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < c; ++j)
      for (int64_t l = 0; l < n; ++l) out[Sz(i * c + j)] += a[Sz(aT ? l * n + i : i * n + l)] * b[Sz(l * c + j)];
  return out;
}
// b * op(a) for b (r x n) and square a (n x n).
Doubles MulRight(const Doubles& b, const Doubles& a, bool aT, int64_t r, int64_t n) {
  Doubles out(Sz(r * n), 0.0);
  for (int64_t i = 0; i < r; ++i)
    for (int64_t j = 0; j < n; ++j)
      for (int64_t l = 0; l < n; ++l) out[Sz(i * n + j)] += b[Sz(i * n + l)] * a[Sz(aT ? j * n + l : l * n + j)];
  return out;
}

double MaxAbs(const Doubles& v) {
  double s = 0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

void ExpectClose(const Doubles& got, const Doubles& want, double tol, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  const double scale = std::max(1.0, MaxAbs(want));
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], tol * scale) << what << " [" << k << "]";
}

TEST(LyapKernels, AgreeWithTheKroneckerForm) {
  Random rnd;
  const int64_t sizes[][2] = {{1, 1}, {2, 2}, {3, 2}, {2, 4}, {5, 5}, {4, 7}, {8, 3}};
  for (const auto& s : sizes) {
    const int64_t m = s[0], n = s[1];
    const std::string what = std::to_string(m) + " x " + std::to_string(n);
    const Doubles a = rnd.Values(m * m), b = rnd.Values(n * n), g = rnd.Values(m * n);
    // Sylvester: A*X + X*B.
    const Doubles want = SolveByUnknowns(m, n, g, [&](const Doubles& x) {
      Doubles l = Mul(a, false, x, m, n), r = MulRight(x, b, false, m, n);
      for (size_t k = 0; k < l.size(); ++k) l[k] += r[k];
      return l;
    });
    Doubles a1 = a, b1 = b, x = g, work(Sz(LyapRealTempSize(m, n)));
    ASSERT_TRUE(LyapReal(a1.data(), m, b1.data(), n, x.data(), work.data())) << what;
    ExpectClose(x, want, 1e-10, "Sylvester " + what);
    if (m != n) continue;
    const Doubles gs = rnd.Values(n * n);
    // Continuous Lyapunov: A*X + X*A'.
    const Doubles wantC = SolveByUnknowns(n, n, gs, [&](const Doubles& y) {
      Doubles l = Mul(a, false, y, n, n), r = MulRight(y, a, true, n, n);
      for (size_t k = 0; k < l.size(); ++k) l[k] += r[k];
      return l;
    });
    Doubles a2 = a, xc = gs;
    ASSERT_TRUE(LyapReal(a2.data(), n, nullptr, n, xc.data(), work.data())) << what;
    ExpectClose(xc, wantC, 1e-10, "Lyapunov " + what);
    // Discrete Lyapunov: A*X*A' - X, with A scaled into the unit disc.
    Doubles ad = a;
    for (double& v : ad) v *= 0.9 / double(n);
    const Doubles wantD = SolveByUnknowns(n, n, gs, [&](const Doubles& y) {
      Doubles l = MulRight(Mul(ad, false, y, n, n), ad, true, n, n);
      for (size_t k = 0; k < l.size(); ++k) l[k] -= y[k];
      return l;
    });
    Doubles a3 = ad, xd = gs;
    ASSERT_TRUE(DLyapReal(a3.data(), n, xd.data(), work.data())) << what;
    ExpectClose(xd, wantD, 1e-10, "discrete Lyapunov " + what);
  }
}

TEST(LyapKernels, EmptyAndWorkSize) {
  EXPECT_EQ(LyapRealTempSize(3, 3), 7 * 9 + 4 * 3);
  EXPECT_EQ(LyapRealTempSize(1, 4), 1 + 16 + 4 + 8);
  double none = 0;
  EXPECT_FALSE(LyapReal(&none, 0, nullptr, 0, &none, &none));
  EXPECT_FALSE(DLyapReal(&none, 0, &none, &none));
}

using namespace zia_test;


struct RowCase {
  const char* what;
  ZIAXFn row;
  void* param;
  std::vector<Maker> args;
  int64_t nOut;
  std::vector<Doubles> want;  // each output from the top, row-major real parts
};

TEST(MatrixEquationRows, ShortagesChangeNothingAndResultsAreRight) {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0), r5 = std::sqrt(5.0);
  const std::vector<RowCase> cases = {
      {"lyap Sylvester", XF_Lyap, nullptr, {R(1), R(2), R(3)}, 1, {{-1}}},
      {"lyap", XF_Lyap, nullptr, {R(-1), R(2)}, 1, {{1}}},
      {"dlyap", XF_DLyap, nullptr, {R(0.5), R(3)}, 1, {{4}}},
      {"care", XF_Are, Letter('c'), {R(-1), R(1), R(1)}, 3, {{r2 - 1}, {-r2}, {r2 - 1}}},
      {"care with R and S", XF_Are, Letter('c'), {R(-1), R(1), R(1), R(1), R(0)}, 2, {{r2 - 1}, {-r2}}},
      // -2X - G*X^2 + 1 = 0 with G = 2 (read as B = 2 it would be -2X - 4X^2 + 1 = 0).
      {"care with G", XF_Are, Letter('c'), {R(-1), R(2), R(1), [](ZIAContext* c) { return ZIA_PushBoolean(c, 1); }},
       1, {{(r3 - 1) / 2}}},
      {"care double integrator", XF_Are, Letter('c'),
       {Mat(2, 2, {0, 1, 0, 0}), Mat(2, 1, {0, 1}), Mat(2, 2, {1, 0, 0, 1})},
       3, {{r3, 1, 1, r3}, {}, {1, r3}}},
      {"dare", XF_Are, Letter('d'), {R(2), R(1), R(1)}, 3, {{2 + r5}, {(3 - r5) / 2}, {(1 + r5) / 2}}},
      {"dare with R", XF_Are, Letter('d'), {R(2), R(1), R(1), R(1)}, 1, {{2 + r5}}},
  };
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  for (const RowCase& c : cases) {
    const auto op = [&](ZIAContext* x) {
      if (int code = CallRowOn(x, c.row, c.param, c.args, c.nOut)) return code;
      for (size_t k = 0; k < c.want.size(); ++k) {
        if (c.want[k].empty()) continue;
        const Num got = ReadNum(x, int64_t(k));
        EXPECT_EQ(got.re.size(), c.want[k].size()) << c.what << " output " << k;
        for (size_t i = 0; i < got.re.size() && i < c.want[k].size(); ++i)
          EXPECT_NEAR(got.re[i], c.want[k][i], 1e-14) << c.what << " output " << k << " [" << i << "]";
      }
      return ZIA_RemoveObjects(x, 0, c.nOut);
    };
    EXPECT_GT(ZIAFailEachReservation(ctx, op), 0) << c.what;
    EXPECT_EQ(ctx->descUsed, 0) << c.what;
  }
}

// The double integrator's closed-loop poles are (-sqrt(3) +- i)/2: L is complex because the Schur form of the
// Hamiltonian has 2 x 2 blocks; care(-1, 1, 1) has a real L.
TEST(MatrixEquationRows, ClosedLoopEigenvaluesComplexOnlyWithPairs) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  ASSERT_EQ(Mat(2, 2, {0, 1, 0, 0})(ctx), 0);
  ASSERT_EQ(Mat(2, 1, {0, 1})(ctx), 0);
  ASSERT_EQ(Mat(2, 2, {1, 0, 0, 1})(ctx), 0);
  ASSERT_EQ(XF_Are(ctx, 3, 2, Letter('c')), 0);
  const Num l = ReadNum(ctx, 1);
  ASSERT_EQ(l.im.size(), 2u);
  EXPECT_NEAR(l.re[0], -std::sqrt(3.0) / 2, 1e-14);
  EXPECT_NEAR(l.re[1], -std::sqrt(3.0) / 2, 1e-14);
  EXPECT_NEAR(std::fabs(l.im[0]), 0.5, 1e-14);
  EXPECT_NEAR(l.im[0] + l.im[1], 0, 1e-14);
  ZIA_RemoveObjects(ctx, 0, 2);
  ASSERT_EQ(R(-1)(ctx), 0);
  ASSERT_EQ(R(1)(ctx), 0);
  ASSERT_EQ(R(1)(ctx), 0);
  ASSERT_EQ(XF_Are(ctx, 3, 2, Letter('c')), 0);
  EXPECT_TRUE(ReadNum(ctx, 1).im.empty());
  ZIA_RemoveObjects(ctx, 0, 2);
}

// Errors leave the arguments as they were, a logical fourth input included.
TEST(MatrixEquationRows, ErrorsKeepTheArguments) {
  const auto logical = [](int truth) { return [truth](ZIAContext* c) { return ZIA_PushBoolean(c, truth); }; };
  const std::vector<Maker> m2{Mat(2, 2, {1, 2, 3, 4})};
  struct Case {
    const char* what;
    ZIAXFn row;
    void* param;
    std::vector<Maker> args;
    int64_t nOut;
    int code;
  } cases[] = {
      {"care G form, three outputs", XF_Are, Letter('c'), {R(1), R(1), R(1), logical(1)}, 3, ZIA_ERR_TOO_MANY_OUTPUTS},
      {"care G not square", XF_Are, Letter('c'), {R(1), Mat(1, 2, {1, 1}), R(1), logical(1)}, 1, ZIA_ERR_NON_SQUARE},
      {"dare logical", XF_Are, Letter('d'), {R(1), R(1), R(1), logical(1)}, 1, ZIA_ERR_WRONG_TYPE},
      {"care Q size", XF_Are, Letter('c'), {R(1), R(1), Mat(1, 2, {1, 1})}, 1, ZIA_ERR_INCOMP_SIZE},
      {"care S size", XF_Are, Letter('c'), {R(1), R(1), R(1), R(1), Mat(1, 2, {1, 1})}, 1, ZIA_ERR_INCOMP_SIZE},
      {"care complex", XF_Are, Letter('c'), {R(1), C(1, 1), R(1)}, 1, ZIA_ERR_WRONG_ARG_TYPE},
      {"care empty", XF_Are, Letter('c'), {Empty(), Empty(), Empty()}, 3, ZIA_ERR_NO_CONVERGENCE},
      {"dare empty", XF_Are, Letter('d'), {Empty(), Empty(), Empty()}, 1, ZIA_ERR_NO_CONVERGENCE},
      {"lyap G size", XF_Lyap, nullptr, {m2[0], Mat(1, 2, {1, 1})}, 1, ZIA_ERR_INCOMP_SIZE},
      {"lyap B not square", XF_Lyap, nullptr, {R(1), Mat(1, 2, {1, 1}), Mat(1, 2, {1, 1})}, 1, ZIA_ERR_INCOMP_SIZE},
      {"dlyap sizes", XF_DLyap, nullptr, {R(1), m2[0]}, 1, ZIA_ERR_BAD_SIZE},
      {"dlyap complex", XF_DLyap, nullptr, {R(1), C(1, 1)}, 1, ZIA_ERR_WRONG_ARG_TYPE},
  };
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  for (const Case& c : cases) {
    for (const Maker& m : c.args) ASSERT_EQ(m(ctx), 0) << c.what;
    const int64_t nIn = int64_t(c.args.size());
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(c.row(ctx, nIn, c.nOut, c.param), c.code) << c.what;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what;
    ZIA_RemoveObjects(ctx, 0, nIn);
  }
}

}  // namespace
