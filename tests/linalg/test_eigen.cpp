// Eigenvalue kernels: small fixtures worked by hand (order of the output, conjugate pairs, early exits),
// eigenvalue multisets of random matrices against LAPACK (dgeev for general, dsyev for symmetric ones), the
// eigenvectors by A*V = V*diag(d) and orthogonality, and balancing as an exact similarity.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "linalg/zia_eigen.h"
#include "linalg/matrix_checks.h"

extern "C" {
// Fortran calling convention: scalars go by pointer too, matrices are column-major, and the two
// trailing size_t are the lengths of the character arguments, passed by value.
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            size_t, size_t);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, size_t, size_t);
}

namespace {

using namespace matrix_checks;

struct Eig {
  bool ok;
  Doubles re, im;
};

// The matrix is taken by value because the kernel gets a writable pointer. The outputs start at
// -7, so an entry the kernel leaves unwritten shows up as a wrong eigenvalue.
Eig ByEigReal(Doubles a, int64_t n) {
  std::vector<int64_t> work(Sz(n) + 1);
  Eig e{false, Doubles(Sz(n), -7), Doubles(Sz(n), -7)};
  e.ok = EigReal(a.data(), n, work.data(), e.re.data(), e.im.data());
  return e;
}

std::vector<Cd> ByDgeev(const Doubles& a, int64_t n) {
  // LAPACK wants column-major storage, hence the conversion; 8n doubles of workspace exceed the 3n
  // that dgeev needs without vectors.
  Doubles la = ColumnMajor<double>(Join(a, {}), n, n), wr(Sz(n)), wi(Sz(n)), work(Sz(8 * n));
  const int ni = int(n), lwork = int(8 * n), one = 1;
  int info = 0;
  // With "N" for both sides the vector arrays are not referenced and may be null, but their
  // leading dimensions must still be at least 1.
  dgeev_("N", "N", &ni, la.data(), &ni, wr.data(), wi.data(), nullptr, &one, nullptr, &one, work.data(), &lwork,
         &info, 1, 1);
  // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_EQ(info, 0);
  std::vector<Cd> w(Sz(n));
  for (size_t k = 0; k < w.size(); ++k) w[k] = Cd(wr[k], wi[k]);
  return w;
}

TEST(EigReal, Fixtures) {
  struct Case {
    const char* name;
    int64_t n;
    Doubles a, re, im;
  } cases[] = {
      {"1 x 1", 1, {-3}, {-3}, {0}},
      {"zero", 3, Doubles(9, 0.0), {0, 0, 0}, {0, 0, 0}},
      {"rotation: positive imaginary part first", 2, {0, 1, -1, 0}, {0, 0}, {1, -1}},
      {"diagonal: in diagonal order", 2, {2, 0, 0, 3}, {2, 3}, {0, 0}},
      {"upper triangular", 3, {1, 5, 7, 0, 2, 4, 0, 0, 3}, {1, 2, 3}, {0, 0, 0}},
      {"real 2 x 2 pair", 2, {1, 2, 2, 1}, {3, -1}, {0, 0}},
  };
  // Values are compared position by position, so the output order is part of what is tested, not
  // just the set of eigenvalues.
  for (const Case& c : cases) {
    const Eig e = ByEigReal(c.a, c.n);
    ASSERT_TRUE(e.ok) << c.name;
    for (size_t k = 0; k < c.re.size(); ++k) {
      EXPECT_NEAR(e.re[k], c.re[k], 1e-14) << c.name << " " << k;
      EXPECT_NEAR(e.im[k], c.im[k], 1e-14) << c.name << " " << k;
    }
  }
  // A NaN entry still returns true, so the return value alone does not tell a caller that the
  // eigenvalues are usable.
  const Eig nan = ByEigReal({1, kNaN, 2, 3}, 2);
  EXPECT_TRUE(nan.ok);
  EXPECT_TRUE(std::isnan(nan.im[0]) && std::isnan(nan.im[1]));  // solved directly, no iteration
  double untouched = 4;
  int64_t w = 0;
  // One variable stands in for the matrix and both outputs, so a stray write through any of the
  // three pointers would disturb the 4.
  EXPECT_TRUE(EigReal(&untouched, 0, &w, &untouched, &untouched));
  EXPECT_EQ(untouched, 4);
}

// Random matrices (complex pairs galore), companion matrices, and a matrix needing the exceptional shifts.
TEST(EigReal, AgreesWithLapack) {
  Random rnd;
  for (int64_t n : {3, 4, 7, 12, 30, 60})
    for (int trial = 0; trial < 3; ++trial) {
      Doubles a = rnd.Values(n * n);
      // The factor is 2^(4(i%5) - 6(j%3)), for example 2^16 at (4,0) and 2^-12 at (0,2). This is
      // no similarity and changes the eigenvalues, so the reference is computed from the scaled
      // matrix.
      if (trial == 2)  // badly scaled rows and columns
        for (int64_t i = 0; i < n; ++i)
          for (int64_t j = 0; j < n; ++j) a[Sz(i * n + j)] *= std::ldexp(1.0, int(i % 5) * 4 - int(j % 3) * 6);
      const Eig e = ByEigReal(a, n);
      ASSERT_TRUE(e.ok) << n;
      std::vector<Cd> ours(Sz(n));
      for (size_t k = 0; k < ours.size(); ++k) ours[k] = Cd(e.re[k], e.im[k]);
      const std::vector<Cd> ref = ByDgeev(a, n);
      double scale = 0;
      for (const Cd& z : ref) scale = std::max(scale, std::abs(z));
      // The two solvers may list eigenvalues in different orders, so they are compared as
      // multisets. The tolerance grows with the largest reference magnitude but never drops below
      // 1e-9.
      EXPECT_LT(MultisetDistance(ours, ref), 1e-9 * std::max(1.0, scale)) << n << " trial " << trial;
      for (size_t k = 0; k + 1 < ours.size(); ++k)
        if (e.im[k] > 0) {  // a pair: equal real parts, opposite imaginary parts, positive first
          EXPECT_EQ(e.re[k], e.re[k + 1]);
          EXPECT_EQ(e.im[k], -e.im[k + 1]);
          // Skips the partner just checked: after a pair at 2 and 3 the loop goes on at 4, not at
          // the negative half.
          ++k;
        }
    }
  // The cyclic shift permutation: eigenvalues the n-th roots of unity, a classic stall of unshifted QR.
  for (int64_t n : {3, 4, 8}) {
    Doubles a(Sz(n * n), 0.0);
    // Row i has its single one in column i+1, wrapping at the end: for n = 3 the ones are at
    // (0,1), (1,2) and (2,0).
    for (int64_t i = 0; i < n; ++i) a[Sz(i * n + (i + 1) % n)] = 1;
    const Eig e = ByEigReal(a, n);
    ASSERT_TRUE(e.ok) << n;
    std::vector<Cd> ours(Sz(n)), roots(Sz(n));
    for (int64_t k = 0; k < n; ++k) {
      ours[Sz(k)] = Cd(e.re[Sz(k)], e.im[Sz(k)]);
      roots[Sz(k)] = std::polar(1.0, 2 * M_PI * double(k) / double(n));
    }
    EXPECT_LT(MultisetDistance(ours, roots), 1e-12) << n;
  }
}

// Column j of the row-major v is the eigenvector for d[j]; v is empty when no vectors were
// requested.
struct JacobiResult {
  Doubles d, v;
};

JacobiResult ByJacobi(Doubles a, int64_t n, bool vectors = true) {
  JacobiResult r{Doubles(Sz(n)), vectors ? Doubles(Sz(n * n), -7) : Doubles{}};
  Doubles work(Sz(2 * n));
  Jacobi(a.data(), n, r.d.data(), vectors ? r.v.data() : nullptr, work.data());
  return r;
}

TEST(Jacobi, Fixtures) {
  const JacobiResult diag = ByJacobi({4, 0, 0, 0, -1, 0, 0, 0, 2}, 3);
  // The values come back in diagonal order, not sorted, and an already diagonal matrix must give
  // exactly the identity as vectors.
  EXPECT_EQ(diag.d, (Doubles{4, -1, 2}));
  EXPECT_EQ(diag.v, (Doubles{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  const double h = 1 / std::sqrt(2.0);
  const JacobiResult two = ByJacobi({2, 1, 1, 2}, 2);
  EXPECT_NEAR(two.d[0], 1, 1e-15);
  EXPECT_NEAR(two.d[1], 3, 1e-15);
  // Read by columns: (h, -h) belongs to eigenvalue 1 and (h, h) to 3. The comparison fixes the
  // signs as well.
  const Doubles v = {h, h, -h, h};
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(two.v[k], v[k], 1e-15) << k;
  // Only the upper triangle counts: garbage below the diagonal changes nothing.
  const JacobiResult upper = ByJacobi({2, 1, 99, 2}, 2);
  EXPECT_EQ(upper.d, two.d);
  EXPECT_EQ(ByJacobi({5}, 1).d, Doubles{5});
}

TEST(Jacobi, AgreesWithLapack) {
  Random rnd;
  for (int64_t n : {2, 3, 6, 15, 40}) {
    Doubles a = rnd.Values(n * n);
    // Mirrors the upper triangle into the lower one. The A*V product below reads the full matrix,
    // and a symmetric buffer means the same in row-major and column-major order.
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < i; ++j) a[Sz(i * n + j)] = a[Sz(j * n + i)];
    const JacobiResult r = ByJacobi(a, n);
    Doubles la = a, w(Sz(n)), work(Sz(4 * n));
    const int ni = int(n), lwork = int(4 * n);
    int info = 0;
    dsyev_("N", "U", &ni, la.data(), &ni, w.data(), work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    // dsyev returns ascending eigenvalues, so a copy is sorted; r.d must keep its own order to
    // stay matched to the columns of V.
    Doubles sorted = r.d;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(sorted[k], w[k], 1e-13 * double(n)) << n;
    const CMatrix ca = Join(a, {}), cv = Join(r.v, {});
    CMatrix vd = cv;
    // Scaling column j by d[j] forms V*diag(d).
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) vd[Sz(i * n + j)] *= r.d[Sz(j)];
    EXPECT_LT(MaxDiff(Mul(ca, cv, n), vd), 1e-13 * double(n)) << n;
    // A*V = V*diag(d) would also hold for zero or wrongly scaled columns, so orthogonality needs
    // its own check.
    EXPECT_LT(OrthogonalityError(cv, n, n), 1e-13 * double(n)) << n;
    EXPECT_EQ(ByJacobi(a, n, false).d, r.d) << "vectors change the values, " << n;
  }
}

struct Balanced {
  Doubles re, im, scale;
};

// An empty im is passed as null, meaning a real matrix. The -7 fill is no power of two, so a
// factor left unset fails the checks on scale.
Balanced Balance(Doubles re, Doubles im, int64_t n) {
  Balanced b{std::move(re), std::move(im), Doubles(Sz(n), -7)};
  BalanceMatrix(b.re.data(), b.im.empty() ? nullptr : b.im.data(), n, b.scale.data());
  return b;
}

TEST(BalanceMatrix, Fixtures) {
  struct Case {
    const char* name;
    int64_t n;
    Doubles a, want, scale;
  } cases[] = {
      {"one step of 32", 2, {1, 1024, 1, 1}, {1, 32, 32, 1}, {32, 1}},
      {"already balanced", 2, {1, 3, 2, 1}, {1, 3, 2, 1}, {1, 1}},
      // Index 0 has a zero row (column): unscaled. Index 1's column (row) sum stays 1 through the diagonal, so
      // its row (column) shrinks by powers of two until its sum is at most 2: 1000/1024.
      {"zero row left alone", 2, {0, 0, 1000, 1}, {0, 0, 1000.0 / 1024, 1}, {1, 1024}},
      {"zero column left alone", 2, {0, 1000, 0, 1}, {0, 1000.0 / 1024, 0, 1}, {1, 1.0 / 1024}},
  };
  for (const Case& c : cases) {
    const Balanced b = Balance(c.a, {}, c.n);
    // Exact comparison works because scaling by powers of two does not round. Entry (i,j) becomes
    // a*scale[j]/scale[i]: in the first case 1024 * 1/32 = 32 at (0,1) and 1 * 32/1 = 32 at (1,0).
    EXPECT_EQ(b.re, c.want) << c.name;
    EXPECT_EQ(b.scale, c.scale) << c.name;
  }
  // The imaginary parts count as entries of their own and are scaled alike.
  const Balanced cx = Balance({1, 0, 1, 1}, {0, 1024, 0, 0}, 2);
  EXPECT_EQ(cx.re, (Doubles{1, 0, 32, 1}));
  EXPECT_EQ(cx.im, (Doubles{0, 32, 0, 0}));
  EXPECT_EQ(cx.scale, (Doubles{32, 1}));
}

// Badly scaled random matrices: powers of two only, the original recovered exactly, the norms brought
// within reach of each other, the eigenvalues kept.
TEST(BalanceMatrix, ExactSimilarity) {
  Random rnd;
  for (int64_t n : {3, 8, 20})
    for (bool complex : {false, true}) {
      Doubles re = rnd.Values(n * n), im = complex ? rnd.Values(n * n) : Doubles{};
      for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j) {
          // For n = 20 the factors run from 2^-38 at (0,19) to 2^57 at (19,0), far from overflow,
          // so the exact recovery below is possible.
          const double f = std::ldexp(1.0, int(3 * i) - int(2 * j));
          re[Sz(i * n + j)] *= f;
          if (complex) im[Sz(i * n + j)] *= f;
        }
      const Balanced b = Balance(re, im, n);
      double spread = 1;
      for (int64_t i = 0; i < n; ++i) {
        int e = 0;
        // frexp returns a fraction in [0.5, 1), which is exactly 0.5 only for a positive power of
        // two: 32 = 0.5 * 2^6.
        EXPECT_EQ(std::frexp(b.scale[Sz(i)], &e), 0.5) << "a power of two";
        double rs = 0, cs = 0;
        for (int64_t j = 0; j < n; ++j) {
          // Undoes the scaling: multiplying by the row's factor and dividing by the column's must
          // restore the original bit for bit.
          EXPECT_EQ(b.re[Sz(i * n + j)] * b.scale[Sz(i)] / b.scale[Sz(j)], re[Sz(i * n + j)]);
          if (complex) {
            EXPECT_EQ(b.im[Sz(i * n + j)] * b.scale[Sz(i)] / b.scale[Sz(j)], im[Sz(i * n + j)]);
          }
          rs += std::fabs(b.re[Sz(i * n + j)]) + (complex ? std::fabs(b.im[Sz(i * n + j)]) : 0);
          cs += std::fabs(b.re[Sz(j * n + i)]) + (complex ? std::fabs(b.im[Sz(j * n + i)]) : 0);
        }
        // Taking both ratios catches an imbalance in either direction; spread keeps the worst one
        // over all indices.
        spread = std::max(spread, std::max(rs / cs, cs / rs));
      }
      EXPECT_LE(spread, 4.0) << n;
      // The eigenvalue comparison goes through dgeev, which takes real matrices only.
      if (complex) continue;
      const std::vector<Cd> before = ByDgeev(re, n);
      double size = 0;
      for (const Cd& z : before) size = std::max(size, std::abs(z));
      EXPECT_LT(MultisetDistance(ByDgeev(b.re, n), before), 1e-8 * size) << n;
    }
}

}  // namespace
