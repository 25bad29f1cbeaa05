// The Cholesky kernels: their documented small cases, the state they leave on failure, and agreement with
// the reference LAPACK routines (dpotrf/zpotrf) on random positive definite and indefinite matrices.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <random>
#include <vector>
#include "linalg/zia_chol.h"
#include "linalg/matrix_checks.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void zpotrf_(const char* uplo, const int* n, std::complex<double>* a, const int* lda, int* info);
}

namespace {

using namespace matrix_checks;

void ExpectNear(const Doubles& got, const Doubles& want, double tol, const char* name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << name << " element " << k;
}

TEST(CholeskyReal, SmallCases) {
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* name;
    int64_t n;
    Doubles a;
    bool ok;
    Doubles after;
  } cases[] = {
      {"identity", 2, {1, 0, 0, 1}, true, {1, 0, 0, 1}},
      {"2x2", 2, {4, 2, 2, 3}, true, {2, 1, 0, r2}},
      {"lower triangle is ignored", 2, {4, 2, 99, 3}, true, {2, 1, 0, r2}},
      {"indefinite", 2, {1, 2, 2, 1}, false, {1, 2, 2, 1}},
      // Row 1 fails: row 0's diagonal is its root, its factor entries lie below, the upper part is kept.
      {"semidefinite: zero pivot fails", 3, {4, 2, 0, 2, 1, 0, 0, 0, 1}, false, {2, 2, 0, 1, 1, 0, 0, 0, 1}},
      {"negative first pivot", 2, {-1, 0, 0, 1}, false, {-1, 0, 0, 1}},
      {"empty", 0, {}, true, {}},
  };
  for (const Case& c : cases) {
    Doubles a = c.a;
    EXPECT_EQ(CholeskyReal(a.data(), c.n), c.ok) << c.name;
    ExpectNear(a, c.after, 4 * kEps, c.name);
  }
  Doubles a = {kNaN, 0, 0, 1};  // a NaN pivot is not reported
  EXPECT_TRUE(CholeskyReal(a.data(), 2));
  EXPECT_TRUE(std::isnan(a[0]));
}

TEST(CholeskyComplex, SmallCases) {
  // [[2, i], [-i, 2]] = R^H R with R = [[sqrt 2, i/sqrt 2], [0, sqrt(3/2)]].
  Doubles re = {2, 0, 0, 2}, im = {0, 1, -1, 0};
  ASSERT_TRUE(CholeskyComplex(re.data(), im.data(), 2));
  ExpectNear(re, {std::sqrt(2.0), 0, 0, std::sqrt(1.5)}, 4 * kEps, "re");
  ExpectNear(im, {0, 1 / std::sqrt(2.0), 0, 0}, 4 * kEps, "im");

  // Imaginary parts on the diagonal are ignored and stay.
  re = {4, 2, 0, 3};
  im = {5, 0, 0, -7};
  ASSERT_TRUE(CholeskyComplex(re.data(), im.data(), 2));
  ExpectNear(re, {2, 1, 0, std::sqrt(2.0)}, 4 * kEps, "diagonal imaginary re");
  EXPECT_EQ(im, (Doubles{5, 0, 0, -7}));

  // [[1, 2i], [-2i, 1]] is indefinite.
  re = {1, 0, 0, 1};
  im = {0, 2, -2, 0};
  EXPECT_FALSE(CholeskyComplex(re.data(), im.data(), 2));
  EXPECT_TRUE(CholeskyComplex(nullptr, nullptr, 0));
}

// A random Hermitian matrix B^H B + shift*I (row-major, planar); real when im is null.
void RandomHermitian(std::mt19937_64& rng, int64_t n, double shift, Doubles& re, Doubles* im) {
  std::uniform_real_distribution<double> u(-1, 1);
  Doubles bRe(static_cast<size_t>(n * n)), bIm(bRe.size(), 0);
  for (double& x : bRe) x = u(rng);
  if (im)
    for (double& x : bIm) x = u(rng);
  re.assign(bRe.size(), 0);
  if (im) im->assign(bRe.size(), 0);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      Cd x = i == j ? shift : 0;
      for (int64_t k = 0; k < n; ++k)
        x += std::conj(Cd(bRe[k * n + i], bIm[k * n + i])) * Cd(bRe[k * n + j], bIm[k * n + j]);
      re[i * n + j] = x.real();
      if (im) (*im)[i * n + j] = i == j ? 0 : x.imag();
    }
}

// Definite matrices of several sizes, and the same with a negative diagonal entry in the middle row, where
// both must fail. LAPACK reads the row-major buffer as the transpose, so its lower factor read back
// row-major is our upper R.
TEST(Cholesky, AgreesWithLapack) {
  std::mt19937_64 rng(4106);
  for (const int n : {1, 2, 5, 16, 40})
    for (const bool spoil : {false, true}) {
      const int64_t bad = spoil ? n / 2 * (n + 1) : -1;
      Doubles a, aIm;
      RandomHermitian(rng, n, 0.1, a, nullptr);
      if (spoil) a[bad] = -1;
      Doubles ref = a;
      int info = 0;
      dpotrf_("L", &n, ref.data(), &n, &info);
      Doubles ours = a;
      const bool ok = CholeskyReal(ours.data(), n);
      EXPECT_EQ(ok, info == 0) << "real n " << n << " spoilt " << spoil << " info " << info;
      if (!ok && info > 0) {  // the same failing row: the diagonal before it rooted, its own untouched
        for (int i = 0; i < info - 1; ++i)
          EXPECT_NEAR(ours[i * n + i], ref[i * n + i], 64 * kEps * n) << "real n " << n << " row " << i;
        EXPECT_EQ(info - 1, n / 2) << "real n " << n;
        EXPECT_EQ(ours[(info - 1) * (n + 1)], -1) << "real n " << n;
      }
      if (ok && info == 0) {
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            const double want = j >= i ? ref[i * n + j] : 0;
            EXPECT_NEAR(ours[i * n + j], want, 64 * kEps * n) << "real n " << n << " at " << i << "," << j;
          }
      }

      RandomHermitian(rng, n, 0.1, a, &aIm);
      if (spoil) a[bad] = -1;
      std::vector<Cd> cref(a.size());
      for (size_t k = 0; k < a.size(); ++k) cref[k] = {a[k], aIm[k]};
      zpotrf_("L", &n, cref.data(), &n, &info);
      Doubles re = a, im = aIm;
      const bool cok = CholeskyComplex(re.data(), im.data(), n);
      EXPECT_EQ(cok, info == 0) << "complex n " << n << " spoilt " << spoil << " info " << info;
      if (cok && info == 0) {
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            const Cd want = j >= i ? cref[i * n + j] : 0;
            EXPECT_LE(std::abs(Cd(re[i * n + j], im[i * n + j]) - want), 64 * kEps * n)
                << "complex n " << n << " at " << i << "," << j;
          }
      }
    }
}

}  // namespace
