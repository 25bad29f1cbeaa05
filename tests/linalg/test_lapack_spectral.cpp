// The eigenvalue row on pencils through both generalized eigenvalue paths: the deprecated routines where the
// library has them, and their successors, which stand in where it does not. Both must give the same
// eigenvalues (infinite ones included) and eigenvectors that satisfy A*V = B*V*D.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/zia_errors.h"
#include "engine/zia_value.h"
#include "linalg/zia_lapack_api.h"
#include "linalg/zia_lapack_spectral.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;
using Cd = std::complex<double>;

struct Pencil {
  const char* what;
  int64_t n;
  Doubles aRe, aIm, bRe, bIm;
};

// The matrix on top (row-major) as complex numbers.
std::vector<Cd> Top(ZIAContext* ctx, int64_t depth, int64_t* rows, int64_t* cols) {
  double *re = nullptr, *im = nullptr;
  EXPECT_EQ(ZIA_GetMatrix(ctx, depth, rows, cols, &re, &im), ZIA_OK);
  std::vector<Cd> out(size_t(*rows * *cols));
  for (size_t k = 0; k < out.size(); ++k) out[k] = Cd(re[k], im ? im[k] : 0.0);
  return out;
}

// eig(A, B) with one or two outputs; the values on top afterwards.
int RunEig(ZIAContext* ctx, const Pencil& p, int64_t nOut) {
  ZIA_RemoveObjects(ctx, 0, ctx->descUsed / ZIA_DESC_WORDS);
  if (Mat(p.n, p.n, p.aRe, p.aIm)(ctx) || Mat(p.n, p.n, p.bRe, p.bIm)(ctx)) return -1;
  return XF_L_Eig(ctx, 2, nOut, nullptr);
}

bool SameValue(Cd x, Cd y) {
  const bool fx = std::isfinite(x.real()) && std::isfinite(x.imag());
  const bool fy = std::isfinite(y.real()) && std::isfinite(y.imag());
  if (!fx || !fy) return fx == fy;
  return std::abs(x - y) <= 1e-12 * (1 + std::abs(y));
}

TEST(LapackSpectral, PencilPathsAgree) {
  const std::vector<Pencil> pencils = {
      {"real 3", 3, {4, 1, 0, 2, 3, 1, 0, 1, 5}, {}, {2, 0, 1, 0, 1, 0, 1, 0, 3}, {}},
      {"real pair", 2, {0, -3, 3, 0}, {}, {2, 1, 0, 1}, {}},
      {"singular B", 2, {1, 0, 0, 1}, {}, {1, 0, 0, 0}, {}},
      {"complex", 2, {1, 2, 0, 1}, {1, 0, -1, 2}, {1, 0, 0, 2}, {}},
      {"complex B", 2, {2, 0, 1, 3}, {}, {1, 0, 0, 1}, {0, 1, 0, 0}},
  };
  ZIATestEngine engine(1 << 20);
  ZIAContext* ctx = engine.ctx();
  for (const Pencil& p : pencils) {
    std::vector<Cd> values[2];
    for (int path = 0; path < 2; ++path) {
      ZIALapackForceSuccessors(path == 1);
      ASSERT_EQ(RunEig(ctx, p, 1), ZIA_OK) << p.what;
      int64_t rows = 0, cols = 0;
      values[path] = Top(ctx, 0, &rows, &cols);
      ASSERT_EQ(rows, p.n) << p.what;

      // [V, D] = eig(A, B): A*v = lambda*B*v for every finite eigenvalue, with a vector of non-zero length.
      ASSERT_EQ(RunEig(ctx, p, 2), ZIA_OK) << p.what;
      const std::vector<Cd> v = Top(ctx, 0, &rows, &cols), d = Top(ctx, 1, &rows, &cols);
      for (int64_t k = 0; k < p.n; ++k) {
        const Cd lambda = d[size_t(k * p.n + k)];
        if (!std::isfinite(lambda.real()) || !std::isfinite(lambda.imag())) continue;
        double residual = 0, length = 0;
        for (int64_t i = 0; i < p.n; ++i) {
          Cd av = 0, bv = 0;
          for (int64_t j = 0; j < p.n; ++j) {
            const size_t at = size_t(i * p.n + j);
            const Cd aij(p.aRe[at], p.aIm.empty() ? 0.0 : p.aIm[at]), bij(p.bRe[at], p.bIm.empty() ? 0.0 : p.bIm[at]);
            av += aij * v[size_t(j * p.n + k)];
            bv += bij * v[size_t(j * p.n + k)];
          }
          residual = std::max(residual, std::abs(av - lambda * bv));
          length = std::max(length, std::abs(v[size_t(i * p.n + k)]));
        }
        EXPECT_GT(length, 0.1) << p.what << " path " << path << " vector " << k;
        EXPECT_LT(residual, 1e-12 * (1 + std::abs(lambda))) << p.what << " path " << path << " vector " << k;
      }
    }
    ZIALapackForceSuccessors(false);
    // The same multiset of eigenvalues, each value of one path matched by a distinct one of the other.
    std::vector<Cd> other = values[1];
    for (const Cd& x : values[0]) {
      bool found = false;
      for (size_t k = 0; k < other.size() && !found; ++k) {
        if (SameValue(x, other[k])) {
          other.erase(other.begin() + long(k));
          found = true;
        }
      }
      EXPECT_TRUE(found) << p.what << ": " << x << " of the deprecated path has no partner";
    }
  }
}

}  // namespace
