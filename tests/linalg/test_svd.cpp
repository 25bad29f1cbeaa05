// The singular value kernels: their documented small cases, and agreement with the reference LAPACK
// routines (dgesvd/zgesvd) on random real and complex matrices of every shape, with the singular vectors
// checked by residual and orthogonality (their signs and phases are free).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "linalg/zia_svd.h"
#include "tests/linalg/one_blas_thread.h"

extern "C" {
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
             double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork,
             int* info);
void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, std::complex<double>* a,
             const int* lda, double* s, std::complex<double>* u, const int* ldu, std::complex<double>* vt,
             const int* ldvt, std::complex<double>* work, const int* lwork, double* rwork, int* info);
}

namespace {

using Doubles = std::vector<double>;
using Cd = std::complex<double>;
const double kEps = std::numeric_limits<double>::epsilon();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Shape {
  int64_t m, n, rank;  // rank < min(m, n): the matrix is a product of m x rank and rank x n factors
};
// Wide, tall, square, single row or column, rank deficient and empty.
const Shape kShapes[] = {{0, 0, 0}, {0, 3, 0}, {3, 0, 0}, {1, 1, 1},  {1, 6, 1},  {6, 1, 1},
                         {5, 5, 5}, {7, 4, 4}, {4, 7, 4}, {12, 12, 12}, {20, 9, 9}, {9, 20, 9},
                         {8, 8, 3}, {10, 6, 2}, {6, 10, 2}, {30, 30, 30}};

std::string Name(const Shape& s) {
  return std::to_string(s.m) + "x" + std::to_string(s.n) + " rank " + std::to_string(s.rank);
}

// A random m x n row-major matrix of the given rank.
Doubles RandomMatrix(std::mt19937_64& rng, const Shape& s) {
  std::uniform_real_distribution<double> u(-1, 1);
  Doubles a(static_cast<size_t>(s.m * s.n));
  if (s.rank >= std::min(s.m, s.n)) {
    for (double& x : a) x = u(rng);
    return a;
  }
  Doubles l(static_cast<size_t>(s.m * s.rank)), r(static_cast<size_t>(s.rank * s.n));
  for (double& x : l) x = u(rng);
  for (double& x : r) x = u(rng);
  for (int64_t i = 0; i < s.m; ++i)
    for (int64_t j = 0; j < s.n; ++j)
      for (int64_t k = 0; k < s.rank; ++k) a[i * s.n + j] += l[i * s.rank + k] * r[k * s.n + j];
  return a;
}

// Singular values from LAPACK, min(m, n) of them. The row-major buffer is the transpose to LAPACK, which
// has the same singular values.
Doubles RefValues(Doubles a, int m, int n) {
  Doubles s(static_cast<size_t>(std::min(m, n)));
  if (s.empty()) return s;
  int lda = std::max(1, n), one = 1, lwork = -1, info = 0;
  double query = 0, dummy = 0;
  dgesvd_("N", "N", &n, &m, a.data(), &lda, s.data(), &dummy, &one, &dummy, &one, &query, &lwork, &info);
  lwork = static_cast<int>(query);
  Doubles work(static_cast<size_t>(lwork));
  dgesvd_("N", "N", &n, &m, a.data(), &lda, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return s;
}
Doubles RefValues(const Doubles& re, const Doubles& im, int m, int n) {
  Doubles s(static_cast<size_t>(std::min(m, n)));
  if (s.empty()) return s;
  std::vector<Cd> a(re.size());
  for (size_t k = 0; k < a.size(); ++k) a[k] = {re[k], im[k]};
  int lda = std::max(1, n), one = 1, lwork = -1, info = 0;
  Cd query = 0, dummy = 0;
  Doubles rwork(static_cast<size_t>(5 * std::min(m, n)));
  zgesvd_("N", "N", &n, &m, a.data(), &lda, s.data(), &dummy, &one, &dummy, &one, &query, &lwork, rwork.data(),
          &info);
  lwork = static_cast<int>(query.real());
  std::vector<Cd> work(static_cast<size_t>(lwork));
  zgesvd_("N", "N", &n, &m, a.data(), &lda, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork,
          rwork.data(), &info);
  EXPECT_EQ(info, 0);
  return s;
}

// All n values: the first min(m, n) within a few ulps of the largest from LAPACK's, the rest zero to the
// same tolerance, and in non-increasing order. Rounding grows with the order of the matrix that is
// actually decomposed, so the allowance is 8 ulps plus one per row or column of it.
void ExpectValues(const Doubles& w, const Doubles& ref, int64_t n, int64_t order, const std::string& name) {
  ASSERT_EQ(w.size(), static_cast<size_t>(n)) << name;
  const double tol = static_cast<double>(8 + order) * kEps * (ref.empty() ? 0 : ref[0]);
  for (int64_t j = 0; j < n; ++j) {
    const double expect = j < static_cast<int64_t>(ref.size()) ? ref[j] : 0;
    EXPECT_LE(std::fabs(w[j] - expect), tol) << name << " value " << j;
    if (j > 0) {
      EXPECT_GE(w[j - 1], w[j]) << name << " order at " << j;
    }
  }
}

// --- SvdReal -------------------------------------------------------------------------------------------------

TEST(SvdReal, SmallCases) {
  {  // the sign goes to U through the reflection
    Doubles a = {-3}, w(1), v(1), work(2);
    SvdReal(a.data(), 1, 1, w.data(), v.data(), work.data());
    EXPECT_EQ(w[0], 3);
    EXPECT_EQ(a[0], -1);
    EXPECT_EQ(v[0], 1);
  }
  {  // no rows: all values zero and V the identity
    Doubles w(3, -1), v(9, -1), work(6);
    SvdReal(nullptr, 0, 3, w.data(), v.data(), work.data());
    EXPECT_EQ(w, (Doubles{0, 0, 0}));
    EXPECT_EQ(v, (Doubles{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  }
  {  // no columns: nothing written
    Doubles w = {7};
    SvdReal(nullptr, 3, 0, w.data(), nullptr, nullptr);
    EXPECT_EQ(w[0], 7);
  }
  {  // values come out sorted with their vectors: diag(1, 3, 2)
    Doubles a = {1, 0, 0, 0, 3, 0, 0, 0, 2}, w(3), v(9), work(6);
    SvdReal(a.data(), 3, 3, w.data(), v.data(), work.data());
    EXPECT_EQ(w, (Doubles{3, 2, 1}));
    for (int j = 0; j < 3; ++j) {
      const int col[] = {1, 2, 0};
      EXPECT_EQ(std::fabs(a[col[j] * 3 + j]), 1) << j;
      EXPECT_EQ(std::fabs(v[col[j] * 3 + j]), 1) << j;
    }
  }
}

TEST(SvdReal, NaNInputEndsWithoutReadingOutsideTheArrays) {
  for (const bool withV : {false, true}) {
    Doubles a = {1, 2, 3, kNaN, 5, 6, 7, 8, 10}, w(3), v(9), work(6);
    SvdReal(a.data(), 3, 3, w.data(), withV ? v.data() : nullptr, work.data());
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](double x) { return std::isnan(x); })) << withV;
  }
}

TEST(SvdReal, AgreesWithLapackAndFactorsTheMatrix) {
  std::mt19937_64 rng(106);
  for (const Shape& sh : kShapes) {
    const std::string name = Name(sh);
    const int64_t m = sh.m, n = sh.n;
    const Doubles a0 = RandomMatrix(rng, sh);
    const Doubles ref = RefValues(a0, static_cast<int>(m), static_cast<int>(n));
    const double scale = ref.empty() ? 1 : ref[0];

    Doubles a = a0, w(static_cast<size_t>(n)), work(static_cast<size_t>(2 * n));
    SvdReal(a.data(), m, n, w.data(), nullptr, work.data());
    ExpectValues(w, ref, n, std::max(m, n), name + " without V");

    Doubles u = a0, wv(static_cast<size_t>(n)), v(static_cast<size_t>(n * n));
    SvdReal(u.data(), m, n, wv.data(), v.data(), work.data());
    ExpectValues(wv, ref, n, std::max(m, n), name + " with V");
    // A = U*diag(w)*V' for every shape.
    const double tol = 16 * kEps * std::max<int64_t>(m, n) * scale;
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < n; ++j) {
        double x = 0;
        for (int64_t k = 0; k < n; ++k) x += u[i * n + k] * wv[k] * v[j * n + k];
        EXPECT_NEAR(x, a0[i * n + j], tol) << name << " residual at " << i << "," << j;
      }
    // V orthogonal always, U's columns orthonormal when m >= n.
    for (int64_t p = 0; p < n; ++p)
      for (int64_t q = 0; q < n; ++q) {
        double vv = 0, uu = 0;
        for (int64_t k = 0; k < n; ++k) vv += v[k * n + p] * v[k * n + q];
        EXPECT_NEAR(vv, p == q ? 1 : 0, 16 * kEps * n) << name << " V'V at " << p << "," << q;
        if (m < n) continue;
        for (int64_t k = 0; k < m; ++k) uu += u[k * n + p] * u[k * n + q];
        EXPECT_NEAR(uu, p == q ? 1 : 0, 16 * kEps * m) << name << " U'U at " << p << "," << q;
      }
  }
}

// --- SvdComplex ------------------------------------------------------------------------------------------------

TEST(SvdComplex, AgreesWithLapackAndLeavesTheMatrix) {
  std::mt19937_64 rng(115);
  for (const Shape& sh : kShapes) {
    const std::string name = Name(sh);
    const int64_t m = sh.m, n = sh.n;
    const Doubles re = RandomMatrix(rng, sh), im = RandomMatrix(rng, sh);
    Doubles re1 = re, im1 = im, s(static_cast<size_t>(n), -1), work(static_cast<size_t>(4 * m * n + 6 * n + 1));
    SvdComplex(re1.data(), im1.data(), m, n, s.data(), work.data());
    EXPECT_EQ(re1, re) << name;
    EXPECT_EQ(im1, im) << name;
    // The real embedding is twice the size in both directions.
    ExpectValues(s, RefValues(re, im, static_cast<int>(m), static_cast<int>(n)), n, 2 * std::max(m, n), name);
  }
}

TEST(SvdComplex, RealMatrixGivesTheRealValues) {
  std::mt19937_64 rng(7);
  const Shape sh = {6, 4, 4};
  const Doubles re = RandomMatrix(rng, sh), im(re.size(), 0);
  Doubles s(4), work(4 * 24 + 6 * 4 + 1), a = re, w(4), rwork(8);
  SvdComplex(re.data(), im.data(), 6, 4, s.data(), work.data());
  SvdReal(a.data(), 6, 4, w.data(), nullptr, rwork.data());
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(s[j], w[j], 8 * kEps * w[0]) << j;
}

// --- SvdComplex358 ---------------------------------------------------------------------------------------------

struct Factors {
  Doubles s, uRe, uIm, vRe, vIm;
  bool ok;
};

Factors Decompose(const Doubles& re, const Doubles& im, int64_t m, int64_t n, int64_t nu, int64_t nv) {
  Factors f;
  f.s.assign(static_cast<size_t>(n), -1);
  f.uRe.assign(static_cast<size_t>(m * nu), kNaN);
  f.uIm = f.uRe;
  f.vRe.assign(static_cast<size_t>(n * nv), kNaN);
  f.vIm = f.vRe;
  Doubles work(static_cast<size_t>(4 * n));
  f.ok = SvdComplex358(re.data(), im.data(), m, n, f.s.data(), f.uRe.data(), f.uIm.data(), nu, f.vRe.data(),
                       f.vIm.data(), nv, work.data());
  return f;
}

// Columns of an r x c planar matrix are orthonormal.
void ExpectOrthonormalColumns(const Doubles& re, const Doubles& im, int64_t r, int64_t c, const std::string& what) {
  for (int64_t p = 0; p < c; ++p)
    for (int64_t q = 0; q < c; ++q) {
      Cd x = 0;
      for (int64_t k = 0; k < r; ++k)
        x += std::conj(Cd(re[k * c + p], im[k * c + p])) * Cd(re[k * c + q], im[k * c + q]);
      EXPECT_LE(std::abs(x - Cd(p == q ? 1 : 0)), 32 * kEps * std::max<int64_t>(r, 1))
          << what << " at " << p << "," << q;
    }
}

TEST(SvdComplex358, SmallCases) {
  Factors f = Decompose({3}, {4}, 1, 1, 1, 1);
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.s[0], 5, 4 * kEps);
  EXPECT_NEAR(f.uRe[0], 0.6, 4 * kEps);
  EXPECT_NEAR(f.uIm[0], 0.8, 4 * kEps);
  EXPECT_NEAR(f.vRe[0], 1, 4 * kEps);
  EXPECT_EQ(f.vIm[0], 0);

  f = Decompose({}, {}, 0, 2, 0, 2);  // no rows: zero values, V the identity
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.s, (Doubles{0, 0}));
  EXPECT_EQ(f.vRe, (Doubles{1, 0, 0, 1}));
  EXPECT_EQ(f.vIm, (Doubles{0, 0, 0, 0}));
  f = Decompose({}, {}, 2, 0, 2, 0);  // no columns: U the identity
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.uRe, (Doubles{1, 0, 0, 1}));

  // A real matrix gives real factors.
  const Doubles re = {1, 2, 3, 4, 5, 6}, im(6, 0);
  for (const auto& [m, n] : {std::pair<int64_t, int64_t>{2, 3}, {3, 2}}) {
    f = Decompose(re, im, m, n, m, n);
    ASSERT_TRUE(f.ok);
    for (double x : f.uIm) EXPECT_EQ(x, 0) << m << "x" << n;
    for (double x : f.vIm) EXPECT_EQ(x, 0) << m << "x" << n;
  }
}

TEST(SvdComplex358, NaNIsReportedAsNonConvergence) {
  Doubles re = {1, 2, 3, kNaN, 5, 6, 7, 8, 10}, im(9, 1);
  EXPECT_FALSE(Decompose(re, im, 3, 3, 3, 3).ok);
}

TEST(SvdComplex358, AgreesWithLapackAndFactorsTheMatrix) {
  std::mt19937_64 rng(358);
  for (const Shape& sh : kShapes) {
    const int64_t m = sh.m, n = sh.n, k = std::min(m, n);
    // The imaginary part is a real multiple of the real part, so the rank is kept.
    const Doubles re = RandomMatrix(rng, sh);
    Doubles im = re;
    for (double& x : im) x *= -0.75;
    Doubles re2 = RandomMatrix(rng, sh), im2 = RandomMatrix(rng, sh);  // full complex
    for (const bool rankKept : {true, false}) {
      const Doubles& ar = rankKept ? re : re2;
      const Doubles& ai = rankKept ? im : im2;
      const Doubles ref = RefValues(ar, ai, static_cast<int>(m), static_cast<int>(n));
      const double scale = ref.empty() ? 1 : ref[0];
      // Full factors (nu = m, nv = n), economy ones (both min(m, n)) and a U of a width between.
      const struct {
        const char* name;
        int64_t nu, nv;
      } widths[] = {{" full", m, n}, {" economy", k, k}, {" U between", (m + k) / 2, k}};
      for (const auto& width : widths) {
        const int64_t nu = width.nu, nv = width.nv;
        const std::string name = Name(sh) + (rankKept ? "" : " full complex") + width.name;
        const Factors f = Decompose(ar, ai, m, n, nu, nv);
        ASSERT_TRUE(f.ok) << name;
        ExpectValues(f.s, ref, n, std::max(m, n), name);
        ExpectOrthonormalColumns(f.uRe, f.uIm, m, nu, name + " U");
        ExpectOrthonormalColumns(f.vRe, f.vIm, n, nv, name + " V");
        const double tol = 16 * kEps * std::max<int64_t>(m, n) * scale;
        for (int64_t i = 0; i < m; ++i)
          for (int64_t j = 0; j < n; ++j) {
            Cd x = 0;
            for (int64_t p = 0; p < k; ++p)
              x += Cd(f.uRe[i * nu + p], f.uIm[i * nu + p]) * f.s[p] *
                   std::conj(Cd(f.vRe[j * nv + p], f.vIm[j * nv + p]));
            EXPECT_LE(std::abs(x - Cd(ar[i * n + j], ai[i * n + j])), tol) << name << " residual at " << i << "," << j;
          }
      }
    }
  }
}

}  // namespace
