// The elimination kernels: their documented edge cases on small fixtures, and agreement with the reference
// LAPACK routines (dgetrf/zgetrf, dgesv/zgesv) on random real and complex matrices: the same pivot rows, and
// factors, solutions and determinants equal up to rounding.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>
#include "linalg/zia_gauss.h"
#include "tests/linalg/one_blas_thread.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv, int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
            std::complex<double>* b, const int* ldb, int* info);
}

namespace {

using Doubles = std::vector<double>;
using Perm = std::vector<int64_t>;
using Cd = std::complex<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// --- Edge cases ---------------------------------------------------------------------------------------------

TEST(GaussLu, TiesAndNaNKeepTheFirstCandidate) {
  struct Case {
    const char* name;
    int64_t m, n;
    Doubles a;
    Perm perm;
    Doubles lu;
  } cases[] = {
      {"equal magnitudes: no exchange", 2, 2, {1, 2, 1, 3}, {0, 1}, {1, 2, 1, 1}},
      {"larger second row is exchanged", 2, 2, {1, 2, -3, 3}, {1, 0}, {-3, 3, -1.0 / 3, 3}},
      {"NaN on the diagonal keeps its row", 2, 2, {kNaN, 1, 5, 2}, {0, 1}, {kNaN, 1, kNaN, kNaN}},
      {"zero column: no division, next column goes on", 3, 2, {0, 1, 0, 2, 0, 4}, {0, 2, 1}, {0, 1, 0, 4, 0, 0.5}},
      {"one row: unchanged", 1, 3, {4, 5, 6}, {0}, {4, 5, 6}},
      {"no columns: perm still the identity", 3, 0, {}, {0, 1, 2}, {}},
      {"wide: the last row is not searched", 2, 3, {1, 2, 3, 4, 5, 6}, {1, 0}, {4, 5, 6, 0.25, 0.75, 1.5}},
  };
  for (const Case& c : cases) {
    Doubles a = c.a;
    Perm perm(static_cast<size_t>(c.m), -7);
    LuReal(a.data(), c.m, c.n, perm.data());
    EXPECT_EQ(perm, c.perm) << c.name;
    ASSERT_EQ(a.size(), c.lu.size()) << c.name;
    for (size_t k = 0; k < a.size(); ++k)
      EXPECT_TRUE(a[k] == c.lu[k] || (std::isnan(a[k]) && std::isnan(c.lu[k]))) << c.name << " element " << k;
  }
}

// A complex pivot whose parts cannot be squared (past 1e+-154) still divides: the pivot search and the
// multipliers use moduli and scaled quotients. C = s*[0.3+1.1i -1.2+0.2i; 0.8-0.4i 0.5+0.9i] keeps its first
// row as pivot row at every scale, with the multiplier (0.8-0.4i)/(0.3+1.1i) = (-0.2-1i)/1.3 and
// U(2, 2) = s*det(C/s)/(0.3+1.1i), det(C/s) = 0.04+0.18i.
TEST(GaussLu, ComplexPivotsTooSmallOrLargeToSquareStillDivide) {
  const Cd l21 = Cd(-0.2, -1) / 1.3, u22 = Cd(0.04, 0.18) / Cd(0.3, 1.1);
  for (double s : {1e-300, 3.7e-200, 1e-160, 1.0, 1e160, 1e300}) {
    Doubles re = {0.3 * s, -1.2 * s, 0.8 * s, 0.5 * s}, im = {1.1 * s, 0.2 * s, -0.4 * s, 0.9 * s};
    Perm perm(2);
    LuComplex(re.data(), im.data(), 2, 2, perm.data());
    EXPECT_EQ(perm, (Perm{0, 1})) << s;
    EXPECT_LT(std::abs(Cd(re[2], im[2]) - l21), 1e-15) << s;
    EXPECT_LT(std::abs(Cd(re[3], im[3]) / s - u22), 1e-15) << s;
    // Solving C*x = C*[1; 2] gives [1; 2] back.
    Doubles a = {0.3 * s, -1.2 * s, 0.8 * s, 0.5 * s, 1.1 * s, 0.2 * s, -0.4 * s, 0.9 * s};
    const Cd b1 = s * (Cd(0.3, 1.1) + 2.0 * Cd(-1.2, 0.2)), b2 = s * (Cd(0.8, -0.4) + 2.0 * Cd(0.5, 0.9));
    Doubles b = {b1.real(), b2.real(), b1.imag(), b2.imag()};
    BackDivComplexMatrix(a.data(), b.data(), 2, 1, perm.data());
    EXPECT_LT(std::abs(Cd(b[0], b[2]) - 1.0) + std::abs(Cd(b[1], b[3]) - 2.0), 1e-14) << s;
  }
}

TEST(GaussSolve, EmptyOperandsStillFillThePermutation) {
  Perm perm(3, -7);
  Doubles a = {2, 0, 0, 0, 4, 0, 0, 0, 8};
  BackDivRealMatrix(a.data(), nullptr, 3, 0, perm.data(), 0);  // B with no columns
  EXPECT_EQ(perm, (Perm{0, 1, 2}));
  a = {0, 0, 1, 0, 4, 0, 8, 0, 0};
  DivRealMatrix(a.data(), nullptr, 3, 0, perm.data());  // B with no rows: column 2 is the first pivot
  EXPECT_EQ(perm, (Perm{2, 1, 0}));
  Doubles b = {5};
  BackDivRealMatrix(nullptr, b.data(), 0, 1, nullptr, 0);
  DivRealMatrix(nullptr, b.data(), 0, 1, nullptr);
  BackDivComplexMatrix(nullptr, b.data(), 0, 1, nullptr);
  DivComplexMatrix(nullptr, b.data(), 0, 1, nullptr);
  EXPECT_EQ(b, Doubles{5});
}

TEST(GaussSolve, SingularLeftDivisionGivesInfinitiesWithoutComplaint) {
  Doubles a = {1, 2, 2, 4}, b = {1, 1};
  Perm perm(2);
  BackDivRealMatrix(a.data(), b.data(), 2, 1, perm.data(), 0);
  EXPECT_EQ(b, (Doubles{-kInf, kInf}));  // worked by hand: pivot 2, then 1/0
}

TEST(GaussSolve, TheFirstNaNCandidateEndsThePivotSearch) {
  // Column 0 of A is {0, NaN, 3}: the NaN in row 1 is the pivot, ahead of the larger 3 after it.
  Doubles a = {0, 1, 0, kNaN, 0, 1, 3, 0, 0}, b = {0, 0, 0};
  Perm perm(3);
  BackDivRealMatrix(a.data(), b.data(), 3, 1, perm.data(), 0);
  EXPECT_EQ(perm[0], 1);
  a = {0, 1, 0, kNaN, 0, 1, 3, 0, 0};
  LuReal(a.data(), 3, 3, perm.data());
  EXPECT_EQ(perm[0], 1);
  a = {0, 1, kNaN, 2};
  double det = 0;
  DetRealMatrix(a.data(), &det, 2, perm.data());
  EXPECT_EQ(perm[0], 1);
  EXPECT_TRUE(std::isnan(det));
}

TEST(GaussDet, AZeroPivotWithANaNStillToComeGivesNaN) {
  // [0 NaN; 0 1], [0 1; 0 NaN] and [1 1 0; 1 1 NaN; 0 0 1]: a zero pivot ends the elimination while a NaN
  // stands in the rows left; without one the answer stays a signed zero.
  const struct {
    int64_t n;
    Doubles a;
    bool nan;
  } cases[] = {{2, {0, kNaN, 0, 1}, true}, {2, {0, 1, 0, kNaN}, true}, {3, {1, 1, 0, 1, 1, kNaN, 0, 0, 1}, true},
               {2, {0, 1, 0, 1}, false}, {2, {1, 2, 2, 4}, false}};
  for (const auto& c : cases) {
    Doubles a = c.a, im(c.a.size(), 0.0);
    Perm perm(static_cast<size_t>(c.n));
    double det = 1, re = 1, imDet = 1;
    DetRealMatrix(a.data(), &det, c.n, perm.data());
    a = c.a;
    DetComplexMatrix(a.data(), im.data(), &re, &imDet, c.n, perm.data());
    EXPECT_EQ(std::isnan(det), c.nan);
    EXPECT_EQ(std::isnan(re), c.nan);
    if (!c.nan) {
      EXPECT_EQ(det, 0.0);
    }
  }
}

TEST(GaussSolve, RealMatrixAgainstComplexRightSideEqualsTheComplexSolve) {
  const Doubles a0 = {4, -2, 1, 3, 6, -4, 2, 1, 8};
  const Doubles b0 = {1, 2, 3, 4, 5, 6, -1, 0.5, 2, 7, -3, 1};  // 3x2 real plane, then the imaginary plane
  Doubles a = a0, b = b0;
  Perm perm(3);
  BackDivRealMatrix(a.data(), b.data(), 3, 2, perm.data(), 1);
  Doubles ac = a0;
  ac.resize(18, 0.0);
  Doubles bc = b0;
  BackDivComplexMatrix(ac.data(), bc.data(), 3, 2, perm.data());
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], bc[k], 1e-14) << k;
}

TEST(GaussDet, SignsAndZeroPivots) {
  struct Case {
    const char* name;
    int64_t n;
    Doubles a;
    double det;
    bool negative;  // sign bit, which tells -0 from +0
  } cases[] = {
      {"empty", 0, {}, 1, false},
      {"one exchange", 2, {0, 1, 1, 0}, -1, true},
      {"one exchange, then a zero pivot: -0", 2, {1, 2, 2, 4}, 0, true},
      {"no exchange, then a zero pivot", 2, {2, 4, 1, 2}, 0, false},
      {"first column zero: +0 at the first pivot", 3, {0, 1, 2, 0, 3, 4, 0, 5, 7}, 0, false},
      {"3x3 by hand", 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}, 6, false},
  };
  for (const Case& c : cases) {
    Doubles a = c.a;
    Perm perm(static_cast<size_t>(c.n));
    double det = 42;
    DetRealMatrix(a.data(), &det, c.n, perm.data());
    EXPECT_DOUBLE_EQ(det, c.det) << c.name;
    EXPECT_EQ(std::signbit(det), c.negative) << c.name;
  }
  double re = 42, im = 42;
  DetComplexMatrix(nullptr, nullptr, &re, &im, 0, nullptr);
  EXPECT_EQ(re, 1);
  EXPECT_EQ(im, 0);
  // [i 0; 0 i] has det -1; [0 1; 1+i 0] one exchange: -(1+i).
  Doubles dr = {0, 0, 0, 0}, di = {1, 0, 0, 1};
  Perm perm(2);
  DetComplexMatrix(dr.data(), di.data(), &re, &im, 2, perm.data());
  EXPECT_DOUBLE_EQ(re, -1);
  EXPECT_DOUBLE_EQ(im, 0);
  dr = {0, 1, 1, 0}, di = {0, 0, 1, 0};
  DetComplexMatrix(dr.data(), di.data(), &re, &im, 2, perm.data());
  EXPECT_DOUBLE_EQ(re, -1);
  EXPECT_DOUBLE_EQ(im, -1);
}

// The pivots' product is kept as mantissa and exponent: partial products past the double range do not
// matter when the determinant lies inside it. Powers of two make every expected value exact.
TEST(GaussDet, GradedPivotsMeetOnlyTheFinalRounding) {
  const double big = std::ldexp(1, 1000), small = std::ldexp(1, -1000);
  struct Case {
    const char* name;
    Doubles diagonal;
    double det;
  } cases[] = {
      {"overflow on the way", {big, big, small, small, 3}, 3},
      {"underflow on the way", {small, small, big, 5 * big}, 5},
      {"overflowing result", {std::ldexp(1, 600), std::ldexp(1, 600)}, kInf},
      {"underflowing result", {std::ldexp(1, -600), std::ldexp(1, -600)}, 0},
      {"subnormal result", {std::ldexp(1, -1000), std::ldexp(1, -60)}, std::ldexp(1, -1060)},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.diagonal.size());
    Doubles a(size_t(n * n), 0.0), im(size_t(n * n), 0.0);
    for (int64_t i = 0; i < n; ++i) a[size_t(i * n + i)] = c.diagonal[size_t(i)];
    Doubles ac = a;
    Perm perm(size_t(n), 0);
    double det = 42, re = 42, imDet = 42;
    DetRealMatrix(a.data(), &det, n, perm.data());
    DetComplexMatrix(ac.data(), im.data(), &re, &imDet, n, perm.data());
    EXPECT_EQ(det, c.det) << c.name;
    EXPECT_EQ(re, c.det) << c.name;
    EXPECT_EQ(imDet, 0) << c.name;
  }
  // Complex: (1+i)*2^600 * (1-i)*2^600 * 2^-1000 * 2^-201 = 1, and one exchange: -1.
  Doubles re = {std::ldexp(1, 600), 0, 0, 0, 0, std::ldexp(1, 600), 0, 0, 0, 0, small, 0, 0, 0, 0, std::ldexp(1, -201)};
  Doubles im(16, 0.0);
  im[0] = std::ldexp(1, 600);
  im[5] = -std::ldexp(1, 600);
  Perm perm(4);
  double dr = 0, di = 0;
  DetComplexMatrix(re.data(), im.data(), &dr, &di, 4, perm.data());
  EXPECT_EQ(dr, 1);
  EXPECT_EQ(di, 0);
  Doubles swapped = {0, big, big, 0};
  double det = 0;
  DetRealMatrix(swapped.data(), &det, 2, perm.data());
  EXPECT_EQ(det, -kInf);
}

// --- Agreement with LAPACK on random matrices ---------------------------------------------------------------

// LAPACK's pivots (1-based row exchanges applied in order) as the row order the kernels report.
Perm RowOrder(const std::vector<int>& ipiv, int64_t m) {
  Perm perm(static_cast<size_t>(m));
  for (int64_t i = 0; i < m; ++i) perm[size_t(i)] = i;
  for (size_t i = 0; i < ipiv.size(); ++i) std::swap(perm[i], perm[size_t(ipiv[i] - 1)]);
  return perm;
}

struct Random {
  std::mt19937_64 gen{20261214};
  std::uniform_real_distribution<double> u{-1, 1};
  Doubles Values(int64_t count) {
    Doubles v(static_cast<size_t>(count));
    for (double& x : v) x = u(gen);
    return v;
  }
};

// Row-major m x n (one plane per pointer) to LAPACK's column-major storage, and back.
template <typename T>
std::vector<T> ColumnMajor(int64_t m, int64_t n, const double* re, const double* im) {
  std::vector<T> out(static_cast<size_t>(m * n));
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      if constexpr (std::is_same_v<T, double>) out[size_t(i + j * m)] = re[i * n + j];
      else out[size_t(i + j * m)] = T(re[i * n + j], im[i * n + j]);
    }
  return out;
}

const int64_t kShapes[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {8, 8}, {13, 13}, {6, 3}, {3, 6}, {9, 4}};
constexpr double kTol = 1e-11;

TEST(GaussVsLapack, LuRealAgreesWithDgetrf) {
  Random rnd;
  for (const auto& shape : kShapes) {
    const int64_t m = shape[0], n = shape[1];
    for (int trial = 0; trial < 20; ++trial) {
      Doubles a = rnd.Values(m * n);
      std::vector<double> ref = ColumnMajor<double>(m, n, a.data(), nullptr);
      const int mi = int(m), ni = int(n);
      int info = 0;
      std::vector<int> ipiv(static_cast<size_t>(std::min(m, n)));
      dgetrf_(&mi, &ni, ref.data(), &mi, ipiv.data(), &info);
      Perm perm(static_cast<size_t>(m));
      LuReal(a.data(), m, n, perm.data());
      ASSERT_EQ(perm, RowOrder(ipiv, m)) << m << "x" << n << " trial " << trial;
      for (int64_t i = 0; i < m; ++i)
        for (int64_t j = 0; j < n; ++j) EXPECT_NEAR(a[size_t(i * n + j)], ref[size_t(i + j * m)], kTol);
    }
  }
}

// zgetrf chooses complex pivots by |re| + |im|, the kernels by the modulus, so their pivots may differ: the
// complex factors are checked by what they must satisfy, and the complex solvers by their solutions.
TEST(GaussVsLapack, LuComplexReproducesTheRowsWithMultipliersOfModulusAtMostOne) {
  Random rnd;
  for (const auto& shape : kShapes) {
    const int64_t m = shape[0], n = shape[1], r = std::min(m, n);
    for (int trial = 0; trial < 20; ++trial) {
      const Doubles re0 = rnd.Values(m * n), im0 = rnd.Values(m * n);
      Doubles re = re0, im = im0;
      Perm perm(static_cast<size_t>(m));
      LuComplex(re.data(), im.data(), m, n, perm.data());
      auto at = [&](int64_t i, int64_t j) { return Cd(re[size_t(i * n + j)], im[size_t(i * n + j)]); };
      for (int64_t k = 0; k < m; ++k) {
        for (int64_t j = 0; j < n; ++j) {
          Cd sum = 0;  // row k of L*U: L unit lower (m x r), U upper (r x n)
          for (int64_t p = 0; p <= std::min(k, j) && p < r; ++p) sum += (p == k ? Cd(1) : at(k, p)) * at(p, j);
          const size_t in = size_t(perm[size_t(k)] * n + j);
          EXPECT_NEAR(sum.real(), re0[in], kTol) << m << "x" << n << " trial " << trial;
          EXPECT_NEAR(sum.imag(), im0[in], kTol);
        }
        for (int64_t j = 0; j < std::min(k, r); ++j) EXPECT_LE(std::norm(at(k, j)), 1 + 1e-15);
      }
    }
  }
}

// Square orders and right-hand-side counts for the solvers.
const int64_t kSystems[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {7, 3}, {12, 5}};

TEST(GaussVsLapack, RealSolversAndDeterminantAgreeWithDgesvAndDgetrf) {
  Random rnd;
  for (const auto& sys : kSystems) {
    const int64_t n = sys[0], c = sys[1];
    const int ni = int(n), ci = int(c);
    for (int trial = 0; trial < 20; ++trial) {
      const Doubles a0 = rnd.Values(n * n), b0 = rnd.Values(n * c);
      int info = 0;
      std::vector<int> ipiv(static_cast<size_t>(n));

      // A*X = B: LAPACK takes A column-major and B (n x c) column-major.
      std::vector<double> la = ColumnMajor<double>(n, n, a0.data(), nullptr);
      std::vector<double> lb = ColumnMajor<double>(n, c, b0.data(), nullptr);
      dgesv_(&ni, &ci, la.data(), &ni, ipiv.data(), lb.data(), &ni, &info);
      const Perm lapackRows = RowOrder(ipiv, n);
      Doubles a = a0, b = b0;
      Perm perm(static_cast<size_t>(n));
      BackDivRealMatrix(a.data(), b.data(), n, c, perm.data(), 0);
      EXPECT_EQ(perm, lapackRows) << n << " trial " << trial;
      for (int64_t i = 0; i < n; ++i)
        for (int64_t k = 0; k < c; ++k) EXPECT_NEAR(b[size_t(i * c + k)], lb[size_t(i + k * n)], kTol);

      // det A from the diagonal of dgetrf's U, negated per exchange.
      double ref = 1;
      for (int64_t i = 0; i < n; ++i) ref *= la[size_t(i + i * n)] * (ipiv[size_t(i)] != i + 1 ? -1 : 1);
      a = a0;
      double det = 0;
      DetRealMatrix(a.data(), &det, n, perm.data());
      EXPECT_EQ(perm, lapackRows);
      EXPECT_NEAR(det, ref, kTol * (1 + std::fabs(ref)));

      // X*A = B with B (c x n) is A'*X' = B': the row-major arrays are already A' and B' column-major.
      la = a0;
      Doubles bt = rnd.Values(c * n);
      lb = bt;
      dgesv_(&ni, &ci, la.data(), &ni, ipiv.data(), lb.data(), &ni, &info);
      a = a0;
      DivRealMatrix(a.data(), bt.data(), n, c, perm.data());
      EXPECT_EQ(perm, RowOrder(ipiv, n));
      for (size_t k = 0; k < bt.size(); ++k) EXPECT_NEAR(bt[k], lb[k], kTol);
    }
  }
}

TEST(GaussVsLapack, ComplexSolutionsAndDeterminantAgreeWithZgesvAndZgetrf) {
  Random rnd;
  for (const auto& sys : kSystems) {
    const int64_t n = sys[0], c = sys[1];
    const int ni = int(n), ci = int(c);
    for (int trial = 0; trial < 20; ++trial) {
      Doubles a0 = rnd.Values(n * n), ai0 = rnd.Values(n * n), b0 = rnd.Values(n * c), bi0 = rnd.Values(n * c);
      int info = 0;
      std::vector<int> ipiv(static_cast<size_t>(n));
      std::vector<Cd> la = ColumnMajor<Cd>(n, n, a0.data(), ai0.data());
      std::vector<Cd> lb = ColumnMajor<Cd>(n, c, b0.data(), bi0.data());
      zgesv_(&ni, &ci, la.data(), &ni, ipiv.data(), lb.data(), &ni, &info);

      // The one-pointer kernels take the planes one after the other.
      Doubles a = a0, b = b0;
      a.insert(a.end(), ai0.begin(), ai0.end());
      b.insert(b.end(), bi0.begin(), bi0.end());
      const Doubles aPlanes = a;
      Perm perm(static_cast<size_t>(n));
      BackDivComplexMatrix(a.data(), b.data(), n, c, perm.data());
      for (int64_t i = 0; i < n; ++i)
        for (int64_t k = 0; k < c; ++k) {
          EXPECT_NEAR(b[size_t(i * c + k)], lb[size_t(i + k * n)].real(), kTol);
          EXPECT_NEAR(b[size_t(n * c + i * c + k)], lb[size_t(i + k * n)].imag(), kTol);
        }

      Cd ref = 1;
      for (int64_t i = 0; i < n; ++i) ref *= la[size_t(i + i * n)] * (ipiv[size_t(i)] != i + 1 ? -1.0 : 1.0);
      Doubles dr = a0, di = ai0;
      double detRe = 0, detIm = 0;
      DetComplexMatrix(dr.data(), di.data(), &detRe, &detIm, n, perm.data());
      EXPECT_NEAR(detRe, ref.real(), kTol * (1 + std::abs(ref)));
      EXPECT_NEAR(detIm, ref.imag(), kTol * (1 + std::abs(ref)));

      // X*A = B as A.'*X.' = B.' (transpose, not conjugate).
      Doubles bt = rnd.Values(c * n), bti = rnd.Values(c * n);
      std::vector<Cd> lat(static_cast<size_t>(n * n)), lbt(size_t(c * n));
      for (size_t k = 0; k < lat.size(); ++k) lat[k] = Cd(a0[k], ai0[k]);
      for (size_t k = 0; k < lbt.size(); ++k) lbt[k] = Cd(bt[k], bti[k]);
      zgesv_(&ni, &ci, lat.data(), &ni, ipiv.data(), lbt.data(), &ni, &info);
      a = aPlanes;
      Doubles x = bt;
      x.insert(x.end(), bti.begin(), bti.end());
      DivComplexMatrix(a.data(), x.data(), n, c, perm.data());
      for (size_t k = 0; k < lbt.size(); ++k) {
        EXPECT_NEAR(x[k], lbt[k].real(), kTol);
        EXPECT_NEAR(x[lbt.size() + k], lbt[k].imag(), kTol);
      }
    }
  }
}

}  // namespace
