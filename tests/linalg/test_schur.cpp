// Schur forms and functions of matrices: small fixtures worked by hand, then random real and complex matrices
// checked by what the forms must satisfy (structure, a unitary factor, A = U*T*U^H) and by their eigenvalues
// against LAPACK (dgees, zgees). Matrix functions are checked against eigenpairs from zgeev (f(A)*v = f(l)*v)
// and against products (f(z) = z^2 gives A*A, the square root squares back to A).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>
#include "linalg/zia_expm.h"
#include "linalg/zia_schur.h"
#include "linalg/matrix_checks.h"

extern "C" {
void dgees_(const char* jobvs, const char* sort, int (*select)(const double*, const double*), const int* n,
            double* a, const int* lda, int* sdim, double* wr, double* wi, double* vs, const int* ldvs, double* work,
            const int* lwork, int* bwork, int* info, size_t, size_t);
void zgees_(const char* jobvs, const char* sort, int (*select)(const std::complex<double>*), const int* n,
            std::complex<double>* a, const int* lda, int* sdim, std::complex<double>* w, std::complex<double>* vs,
            const int* ldvs, std::complex<double>* work, const int* lwork, double* rwork, int* bwork, int* info,
            size_t, size_t);
}

namespace {

using namespace matrix_checks;

std::vector<Cd> EigenvaluesByDgees(const Doubles& a, int64_t n) {
  Doubles la = ColumnMajor<double>(Join(a, {}), n, n), wr(Sz(n)), wi(Sz(n)), work(Sz(8 * n));
  const int ni = int(n), lwork = int(8 * n);
  int sdim = 0, info = 0, bwork = 0;
  dgees_("N", "N", nullptr, &ni, la.data(), &ni, &sdim, wr.data(), wi.data(), nullptr, &ni, work.data(), &lwork,
         &bwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  std::vector<Cd> w(Sz(n));
  for (size_t k = 0; k < w.size(); ++k) w[k] = Cd(wr[k], wi[k]);
  return w;
}

std::vector<Cd> EigenvaluesByZgees(const CMatrix& a, int64_t n) {
  CMatrix la = ColumnMajor<Cd>(a, n, n), w(Sz(n)), work(Sz(8 * n));
  Doubles rwork(Sz(n));
  const int ni = int(n), lwork = int(8 * n);
  int sdim = 0, info = 0, bwork = 0;
  zgees_("N", "N", nullptr, &ni, la.data(), &ni, &sdim, w.data(), nullptr, &ni, work.data(), &lwork, rwork.data(),
         &bwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

std::vector<Cd> Diagonal(const CMatrix& t, int64_t n) {
  std::vector<Cd> d(Sz(n));
  for (int64_t i = 0; i < n; ++i) d[Sz(i)] = t[Sz(i * n + i)];
  return d;
}

// The complex Schur form of A as planes, ready for the function kernels.
struct Schur {
  int64_t n;
  Doubles tr, ti, ur, ui;
  bool ok;
  Schur(const CMatrix& a, int64_t order) : n(order), tr(RealPart(a)), ti(ImagPart(a)), ur(a.size()), ui(a.size()) {
    Doubles work(Sz(std::max<int64_t>(2 * n - 2, 0)), kNaN);
    ok = SchurComplex(tr.data(), ti.data(), n, ur.data(), ui.data(), work.data());
  }
  CMatrix T() const { return Join(tr, ti); }
  CMatrix U() const { return Join(ur, ui); }
};

// F = f(A) through the complex Schur form and Parlett.
struct Function {
  bool ok;
  CMatrix f;
  uint8_t complexResult = 7;
  double estimate = -1;
};
template <typename Fn>
Function ByParlett(const CMatrix& a, int64_t n, Fn fn) {
  Schur s(a, n);
  EXPECT_TRUE(s.ok);
  CMatrix f(Sz(n * n));
  for (int64_t i = 0; i < n; ++i) f[Sz(i * n + i)] = fn(Cd(s.tr[Sz(i * n + i)], s.ti[Sz(i * n + i)]));
  Doubles fr = RealPart(f), fi = ImagPart(f);
  Function out;
  out.ok = Parlett(s.tr.data(), s.ti.data(), s.ur.data(), s.ui.data(), n, fr.data(), fi.data(), &out.complexResult,
                   &out.estimate);
  out.f = Join(fr, fi);
  return out;
}
// log(A) through the complex Schur form and inverse scaling and squaring.
Function ByLog(const CMatrix& a, int64_t n) {
  Schur s(a, n);
  EXPECT_TRUE(s.ok);
  Doubles fr(Sz(n * n), kNaN), fi(Sz(n * n), kNaN), work(Sz(2 * n * n + 2 * n), kNaN);
  Function out;
  out.ok = SchurLog(s.tr.data(), s.ti.data(), s.ur.data(), s.ui.data(), n, fr.data(), fi.data(), work.data(),
                    &out.complexResult, &out.estimate);
  out.f = Join(fr, fi);
  return out;
}
// log(T) of an upper-triangular T straight from the kernel.
CMatrix TriangularLogOf(const CMatrix& t, int64_t n, bool* ok) {
  Doubles tr = RealPart(t), ti = ImagPart(t), lr(Sz(n * n), kNaN), li(Sz(n * n), kNaN);
  Doubles work(Sz(2 * n * n + 2 * n), kNaN);
  int roots = -1;
  *ok = TriangularLog(tr.data(), ti.data(), n, lr.data(), li.data(), work.data(), &roots);
  return Join(lr, li);
}
CMatrix Exp(const CMatrix& a, int64_t n) {
  Doubles in = RealPart(a), im = ImagPart(a), r(Sz(2 * n * n)), work(Sz(2 * n + 4 * n * n));
  in.insert(in.end(), im.begin(), im.end());
  ExpmComplex(in.data(), n, r.data(), work.data());
  return Join(Doubles(r.begin(), r.begin() + n * n), Doubles(r.begin() + n * n, r.end()));
}

Function BySqrt(const CMatrix& a, int64_t n) {
  Schur s(a, n);
  EXPECT_TRUE(s.ok);
  Doubles fr(Sz(n * n), kNaN), fi(Sz(n * n), kNaN);
  Function out;
  out.ok = SchurSqrt(s.tr.data(), s.ti.data(), s.ur.data(), s.ui.data(), n, fr.data(), fi.data(), &out.complexResult,
                     &out.estimate);
  out.f = Join(fr, fi);
  return out;
}

// --- Real Schur form ----------------------------------------------------------------------------------------

TEST(SchurReal, SmallFixturesWorkedByHand) {
  const double h = std::sqrt(0.5);
  struct Case {
    const char* name;
    int64_t n;
    Doubles a, t, u;
    uint8_t pair;
  } cases[] = {
      {"real pair split by a rotation", 2, {4, 1, 2, 3}, {5, -1, 0, 2}, {h, -h, h, h}, 0},
      {"complex pair kept as a block", 2, {0, 1, -1, 0}, {0, 1, -1, 0}, {1, 0, 0, 1}, 1},
      {"1 x 1", 1, {-3}, {-3}, {1}, 0},
      {"upper triangular: nothing to do", 3, {1, 2, 3, 0, 4, 5, 0, 0, 6}, {1, 2, 3, 0, 4, 5, 0, 0, 6},
       {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    Doubles a = c.a, u(c.a.size(), kNaN), work(Sz(std::max<int64_t>(c.n - 2, 1)), kNaN);
    uint8_t pair = 7;
    ASSERT_TRUE(SchurReal(a.data(), c.n, u.data(), &pair, work.data())) << c.name;
    EXPECT_EQ(pair, c.pair) << c.name;
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_NEAR(a[k], c.t[k], 1e-15) << c.name << " T " << k;
      EXPECT_NEAR(u[k], c.u[k], 1e-15) << c.name << " U " << k;
    }
  }
  uint8_t pair = 7;
  EXPECT_FALSE(SchurReal(nullptr, 0, nullptr, &pair, nullptr));
  EXPECT_EQ(pair, 7);
}

TEST(SchurReal, RealToComplexSplitsTheRotationBlock) {
  Doubles tr = {0, 1, -1, 0}, ti(4, kNaN), ur = {1, 0, 0, 1}, ui(4, kNaN);
  SchurRealToComplex(tr.data(), ti.data(), ur.data(), ui.data(), 2);
  const CMatrix t = Join(tr, ti), u = Join(ur, ui);
  EXPECT_NEAR(std::abs(t[0] - Cd(0, 1)), 0, 1e-15);  // the positive imaginary part on top
  EXPECT_NEAR(std::abs(t[3] - Cd(0, -1)), 0, 1e-15);
  EXPECT_EQ(t[2], Cd(0, 0));
  EXPECT_NEAR(std::abs(t[1]), 0, 1e-15);
  EXPECT_LT(OrthogonalityError(u, 2, 2), 1e-15);
  EXPECT_LT(MaxDiff(Reconstruct(u, t, 2), Join({0, 1, -1, 0}, {})), 1e-15);
}

// NaN or infinite elements never meet the convergence test: the kernels give up after their sweep limit.
TEST(SchurReal, MatricesThatCannotConvergeReturnFalse) {
  for (double bad : {kNaN, kInf}) {
    Doubles a = {1, 2, 3, 4, bad, 6, 7, 8, 9}, u(9), work(1);
    uint8_t pair = 7;
    EXPECT_FALSE(SchurReal(a.data(), 3, u.data(), &pair, work.data())) << bad;
    EXPECT_EQ(pair, 7);
    Doubles re = {1, 2, 3, 4, bad, 6, 7, 8, 9}, im(9, 0.0), ui(9), cwork(4);
    EXPECT_FALSE(SchurComplex(re.data(), im.data(), 3, u.data(), ui.data(), cwork.data())) << bad;
  }
}

// A 2 x 2 matrix needs no iteration: a NaN below the diagonal stays in the block (whose eigenvalues are then
// NaN) instead of being overwritten by the zero of a split block.
TEST(SchurReal, NaNBelowTheDiagonalOfATwoByTwoBlockStays) {
  Doubles a = {4, 1, kNaN, 3}, u(4), work(4);
  uint8_t pair = 0;
  ASSERT_TRUE(SchurReal(a.data(), 2, u.data(), &pair, work.data()));
  EXPECT_TRUE(std::isnan(a[2]));
  EXPECT_EQ(pair, 1);
}

// Real matrices: random ones, and ones built to stall the plain double-shift iteration (cyclic permutations,
// whose eigenvalues all have modulus 1) or with repeated eigenvalues.
std::vector<std::pair<int64_t, Doubles>> RealFixtures() {
  std::vector<std::pair<int64_t, Doubles>> out;
  Random rnd;
  for (int64_t n : {1, 2, 3, 4, 5, 8, 13, 24})
    for (int trial = 0; trial < 6; ++trial) out.push_back({n, rnd.Values(n * n)});
  for (int64_t n : {3, 4, 5, 6}) {
    Doubles p(Sz(n * n), 0.0);
    for (int64_t i = 0; i < n; ++i) p[Sz(((i + 1) % n) * n + i)] = 1;
    out.push_back({n, p});
  }
  out.push_back({3, {2, 1, 1, 1, 2, 1, 1, 1, 2}});     // eigenvalues 1, 1, 4
  out.push_back({3, {0, 0, 0, 1, 0, 0, 0, 1, 0}});     // nilpotent
  out.push_back({3, {1, 0, 0, 1, 1, 0, 0, 1, 1}});     // Jordan block below the diagonal
  out.push_back({3, {0, 0, 2, 1, 0, -5, 0, 1, 4}});    // companion of (x - 1)^2 (x - 2)
  out.push_back({4, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0}});  // +-i twice
  return out;
}

TEST(SchurReal, QuasiTriangularFormAgreesWithDgees) {
  for (const auto& [n, a0] : RealFixtures()) {
    Doubles a = a0, u(a0.size(), kNaN), work(Sz(std::max<int64_t>(n - 2, 1)), kNaN);
    uint8_t pair = 7;
    ASSERT_TRUE(SchurReal(a.data(), n, u.data(), &pair, work.data())) << n;
    const CMatrix t = Join(a, {}), uc = Join(u, {}), ac = Join(a0, {});
    const double scale = std::max(1.0, MaxAbs(ac));
    EXPECT_LT(OrthogonalityError(uc, n, n), 1e-13) << n;
    EXPECT_LT(MaxDiff(Reconstruct(uc, t, n), ac), 1e-12 * scale) << n;
    // Structure: exact zeros below the subdiagonal, blocks that do not touch, each with a complex pair.
    std::vector<Cd> eig;
    bool anyBlock = false;
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j + 1 < i; ++j) EXPECT_EQ(a[Sz(i * n + j)], 0.0);
    for (int64_t k = 0; k < n;) {
      if (k + 1 < n && a[Sz((k + 1) * n + k)] != 0) {
        if (k + 2 < n) {
          EXPECT_EQ(a[Sz((k + 2) * n + k + 1)], 0.0);
        }
        const double pa = a[Sz(k * n + k)], pb = a[Sz(k * n + k + 1)], pc = a[Sz((k + 1) * n + k)],
                     pd = a[Sz((k + 1) * n + k + 1)];
        const double disc = (pa - pd) * (pa - pd) + 4 * pb * pc;
        EXPECT_LT(disc, 0) << n << " block at " << k;
        const Cd root = std::sqrt(Cd(disc, 0)) / 2.0;
        eig.push_back((pa + pd) / 2 + root);
        eig.push_back((pa + pd) / 2 - root);
        anyBlock = true;
        k += 2;
      } else {
        eig.push_back(a[Sz(k * n + k)]);
        k += 1;
      }
    }
    EXPECT_EQ(pair, anyBlock ? 1 : 0);
    // Repeated eigenvalues are sensitive to rounding in proportion to its square root.
    EXPECT_LT(MultisetDistance(eig, EigenvaluesByDgees(a0, n)), 1e-7 * scale) << n;

    // The complex triangular form from the real one.
    Doubles ti(a.size(), kNaN), ui(a.size(), kNaN);
    SchurRealToComplex(a.data(), ti.data(), u.data(), ui.data(), n);
    const CMatrix tc = Join(a, ti), uc2 = Join(u, ui);
    for (int64_t i = 1; i < n; ++i)
      for (int64_t j = 0; j < i; ++j) EXPECT_EQ(tc[Sz(i * n + j)], Cd(0, 0)) << n << " " << i << "," << j;
    EXPECT_LT(OrthogonalityError(uc2, n, n), 1e-13) << n;
    EXPECT_LT(MaxDiff(Reconstruct(uc2, tc, n), ac), 1e-12 * scale) << n;
    EXPECT_LT(MultisetDistance(Diagonal(tc, n), eig), 1e-12 * scale) << n;
  }
}

// The factor is accumulated on the side: leaving it out must not change the form.
TEST(SchurReal, WithoutAFactorTheFormIsTheSame) {
  Random rnd;
  const int64_t n = 7;
  const Doubles a0 = rnd.Values(n * n), ai0 = rnd.Values(n * n);
  Doubles a = a0, b = a0, u(Sz(n * n)), ui(Sz(n * n)), work(Sz(2 * n - 2));
  ASSERT_TRUE(SchurReal(a.data(), n, u.data(), nullptr, work.data()));
  ASSERT_TRUE(SchurReal(b.data(), n, nullptr, nullptr, work.data()));
  EXPECT_EQ(a, b);
  Doubles ar = a0, ai = ai0, br = a0, bi = ai0;
  ASSERT_TRUE(SchurComplex(ar.data(), ai.data(), n, u.data(), ui.data(), work.data()));
  ASSERT_TRUE(SchurComplex(br.data(), bi.data(), n, nullptr, nullptr, work.data()));
  EXPECT_EQ(ar, br);
  EXPECT_EQ(ai, bi);
}

// --- Complex Schur form -------------------------------------------------------------------------------------

TEST(SchurComplex, TriangularFormAgreesWithZgees) {
  Random rnd;
  std::vector<std::pair<int64_t, CMatrix>> fixtures;
  for (int64_t n : {1, 2, 3, 4, 5, 8, 13, 24})
    for (int trial = 0; trial < 6; ++trial) fixtures.push_back({n, Join(rnd.Values(n * n), rnd.Values(n * n))});
  for (const auto& [n, a] : RealFixtures()) fixtures.push_back({n, Join(a, {})});
  fixtures.push_back({3, Join({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0})});  // cyclic, one entry i
  for (const auto& [n, a0] : fixtures) {
    Schur s(a0, n);
    ASSERT_TRUE(s.ok) << n;
    const CMatrix t = s.T(), u = s.U();
    const double scale = std::max(1.0, MaxAbs(a0));
    EXPECT_LT(OrthogonalityError(u, n, n), 1e-13) << n;
    EXPECT_LT(MaxDiff(Reconstruct(u, t, n), a0), 1e-12 * scale) << n;
    for (int64_t i = 1; i < n; ++i) {
      for (int64_t j = 0; j + 1 < i; ++j) EXPECT_EQ(t[Sz(i * n + j)], Cd(0, 0));
      EXPECT_LT(std::abs(t[Sz(i * n + i - 1)]), 5e-12 * scale) << n << " subdiagonal " << i;
    }
    EXPECT_LT(MultisetDistance(Diagonal(t, n), EigenvaluesByZgees(a0, n)), 1e-7 * scale) << n;
  }
  EXPECT_FALSE(SchurComplex(nullptr, nullptr, 0, nullptr, nullptr, nullptr));
}

TEST(SchurComplex, OneByOneAndTwoByTwoBlocks) {
  // [0 1; -1 0]: eigenvalues +-i, triangularised by one rotation; [1 1; 0 1] is already triangular.
  for (const auto& [a0, eig] : std::vector<std::pair<CMatrix, std::vector<Cd>>>{
           {Join({0, 1, -1, 0}, {}), {Cd(0, 1), Cd(0, -1)}},
           {Join({1, 1, 0, 1}, {}), {1, 1}},
           {Join({2, 0, 0, 3}, {1, 0, 0, -1}), {Cd(2, 1), Cd(3, -1)}}}) {
    Schur s(a0, 2);
    ASSERT_TRUE(s.ok);
    EXPECT_LT(MultisetDistance(Diagonal(s.T(), 2), eig), 1e-15);
    EXPECT_LT(std::abs(s.T()[2]), 1e-15);
    EXPECT_LT(MaxDiff(Reconstruct(s.U(), s.T(), 2), a0), 1e-15);
  }
  Schur one(Join({5}, {-2}), 1);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.T()[0], Cd(5, -2));
  EXPECT_EQ(one.U()[0], Cd(1, 0));
}

// --- Functions through the Parlett recurrence ----------------------------------------------------------------

TEST(Parlett, PolynomialsAgreeWithProducts) {
  Random rnd;
  for (int64_t n : {1, 2, 3, 5, 9}) {
    for (bool complex : {false, true}) {
      const CMatrix a = Join(rnd.Values(n * n), complex ? rnd.Values(n * n) : Doubles{});
      const Function sq = ByParlett(a, n, [](Cd z) { return z * z; });
      ASSERT_TRUE(sq.ok);
      const CMatrix a2 = Mul(a, a, n);
      // Close eigenvalues divide the rounding errors by their distance: the estimate says how far.
      EXPECT_LT(MaxDiff(sq.f, a2), 1e-10 + 10 * sq.estimate) << n;
      EXPECT_EQ(sq.complexResult, complex ? 1 : 0) << n;
      EXPECT_GE(sq.estimate, kEps);
      EXPECT_LE(sq.estimate, 1);
    }
  }
}

// f(A)*v = f(l)*v for every eigenpair (l, v) that zgeev finds, for f = exp on random matrices.
TEST(Parlett, ExponentialMatchesTheEigenpairs) {
  Random rnd;
  for (int64_t n : {2, 4, 7}) {
    for (int trial = 0; trial < 4; ++trial) {
      const CMatrix a = Join(rnd.Values(n * n), trial % 2 ? rnd.Values(n * n) : Doubles{});
      const Function e = ByParlett(a, n, [](Cd z) { return std::exp(z); });
      ASSERT_TRUE(e.ok);
      const Eigenpairs ep = ByZgeev(a, n);
      ASSERT_EQ(ep.info, 0);
      const std::vector<Cd>& w = ep.w;
      const CMatrix& vr = ep.v;
      for (int64_t k = 0; k < n; ++k)
        for (int64_t i = 0; i < n; ++i) {
          Cd fv = 0;
          for (int64_t j = 0; j < n; ++j) fv += e.f[Sz(i * n + j)] * vr[Sz(j + k * n)];
          EXPECT_LT(std::abs(fv - std::exp(w[Sz(k)]) * vr[Sz(i + k * n)]), 1e-11) << n << " pair " << k;
        }
    }
  }
}

// Equal diagonal elements: exact where nothing couples them, refused where the matrix is defective.
TEST(Parlett, EqualEigenvalues) {
  const auto exp = [](Cd z) { return std::exp(z); };
  const double e = std::exp(1.0), e2 = std::exp(2.0);
  struct Case {
    const char* name;
    int64_t n;
    Doubles a;
    bool ok;
    Doubles f;  // exp(A) where ok
  } cases[] = {
      {"identity", 2, {1, 0, 0, 1}, true, {e, 0, 0, e}},
      {"coupling at rounding level", 2, {2, 1e-20, 0, 2}, true, {e2, 0, 0, e2}},
      {"equal pair not reached through the other", 3, {1, 5, 0, 0, 2, 0, 0, 0, 1}, true,
       {e, 5 * (e2 - e), 0, 0, e2, 0, 0, 0, e}},
      {"Jordan block", 2, {1, 1, 0, 1}, false, {}},
      {"equal pair coupled through the middle", 3, {1, 1, 0, 0, 2, 1, 0, 0, 1}, false, {}},
      {"diagonalizable, but coupled through the middle", 3, {1, 1, 1, 0, 2, 1, 0, 0, 1}, false, {}},
      {"Jordan block below the diagonal: defective after the reduction too", 3, {1, 0, 0, 1, 1, 0, 0, 1, 1}, false,
       {}},
  };
  for (const Case& c : cases) {
    const Function r = ByParlett(Join(c.a, {}), c.n, exp);
    ASSERT_EQ(r.ok, c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_LT(MaxDiff(r.f, Join(c.f, {})), 1e-13) << c.name;
    EXPECT_EQ(r.complexResult, 0) << c.name;
  }
  // log of the identity is exactly zero.
  const Function l = ByParlett(Join({1, 0, 0, 1}, {}), 2, [](Cd z) { return std::log(z); });
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.f, CMatrix(4, Cd(0, 0)));
}

TEST(Parlett, EstimateBoundsAndEmptyMatrix) {
  Doubles tr = {3}, ti = {0}, ur = {1}, ui = {0}, fr = {9}, fi = {0};
  uint8_t flag = 7;
  double est = -1;
  ASSERT_TRUE(Parlett(tr.data(), ti.data(), ur.data(), ui.data(), 1, fr.data(), fi.data(), &flag, &est));
  EXPECT_EQ(est, kEps);  // n = 1
  EXPECT_EQ(fr[0], 9);
  EXPECT_EQ(flag, 0);
  // Eigenvalues 1e-20 apart with a large coupling: the estimate is capped at 1.
  tr = {0, 100, 0, 1e-20}, ti = {0, 0, 0, 0}, ur = {1, 0, 0, 1}, ui = {0, 0, 0, 0}, fr = {1, 0, 0, 1},
  fi = {0, 0, 0, 0};
  ASSERT_TRUE(Parlett(tr.data(), ti.data(), ur.data(), ui.data(), 2, fr.data(), fi.data(), nullptr, &est));
  EXPECT_EQ(est, 1);
  flag = 7, est = -1;
  ASSERT_TRUE(Parlett(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &flag, &est));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(est, 0);
}

// --- Square root ----------------------------------------------------------------------------------------------

TEST(SchurSqrt, RandomMatricesSquareBackToThemselves) {
  Random rnd;
  for (int64_t n : {1, 2, 3, 5, 9, 16}) {
    for (bool complex : {false, true}) {
      // Real symmetric positive definite (a real root), or complex.
      CMatrix a;
      if (complex) {
        a = Join(rnd.Values(n * n), rnd.Values(n * n));
      } else {
        const CMatrix b = Join(rnd.Values(n * n), {});
        a = Mul(b, Adjoint(b, n), n);
        for (int64_t i = 0; i < n; ++i) a[Sz(i * n + i)] += 1;
      }
      const Function r = BySqrt(a, n);
      ASSERT_TRUE(r.ok) << n;
      EXPECT_LT(MaxDiff(Mul(r.f, r.f, n), a), 1e-11 * std::max(1.0, MaxAbs(a))) << n;
      EXPECT_EQ(r.complexResult, complex ? 1 : 0) << n;
      EXPECT_GE(r.estimate, kEps);
      EXPECT_LT(r.estimate, 1e-12);
      if (!complex) {  // the root of a positive definite matrix is positive definite
        for (int64_t i = 0; i < n; ++i) EXPECT_GT(r.f[Sz(i * n + i)].real(), 0);
      }
    }
  }
}

TEST(SchurSqrt, FixturesWorkedByHand) {
  struct Case {
    const char* name;
    int64_t n;
    CMatrix a;
    bool ok;
    CMatrix root;
  } cases[] = {
      {"diagonal", 2, {4, 0, 0, 9}, true, {2, 0, 0, 3}},
      {"Jordan block", 2, {1, 1, 0, 1}, true, {1, 0.5, 0, 1}},
      {"Jordan block of 4", 2, {4, 1, 0, 4}, true, {2, 0.25, 0, 2}},
      {"singular, diagonalizable", 2, {0, 0, 0, 1}, true, {0, 0, 0, 1}},
      {"zero matrix", 2, {0, 0, 0, 0}, true, {0, 0, 0, 0}},
      {"negative identity: both roots on the same branch", 2, {-4, 0, 0, -4}, true, {Cd(0, 2), 0, 0, Cd(0, 2)}},
      {"imaginary parts -0 and +0: still one branch", 2, {Cd(-4, -0.0), 0, 0, Cd(-4, 0)}, true,
       {Cd(0, 2), 0, 0, Cd(0, 2)}},
      {"nilpotent: no square root", 2, {0, 1, 0, 0}, false, {}},
      {"3 x 3 Jordan block", 3, {1, 1, 0, 0, 1, 1, 0, 0, 1}, true, {1, 0.5, -0.125, 0, 1, 0.5, 0, 0, 1}},
      {"Jordan block below the diagonal", 3, {1, 0, 0, 1, 1, 0, 0, 1, 1}, true, {1, 0, 0, 0.5, 1, 0, -0.125, 0.5, 1}},
  };
  for (const Case& c : cases) {
    const Function r = BySqrt(c.a, c.n);
    ASSERT_EQ(r.ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_LT(MaxDiff(r.f, c.root), 1e-15) << c.name;
    }
  }
}

// --- Logarithm by inverse scaling and squaring -------------------------------------------------------------

// log(lambda*I + N) for the nilpotent shift N is log(lambda)*I + sum (-1)^(k+1)/(k*lambda^k)*N^k: one term per
// superdiagonal, so the reference has no cancellation.
TEST(TriangularLog, JordanBlocksAgainstTheirSeries) {
  for (Cd lambda : {Cd(2), Cd(-1), Cd(1e-3), Cd(3, 4), Cd(-1e5), Cd(0, -0.5)}) {
    for (int64_t n = 1; n <= 7; ++n) {
      CMatrix t(Sz(n * n)), ref(Sz(n * n));
      for (int64_t i = 0; i < n; ++i) {
        t[Sz(i * n + i)] = lambda;
        if (i + 1 < n) t[Sz(i * n + i + 1)] = 1;
        ref[Sz(i * n + i)] = std::log(lambda);
        for (int64_t k = 1; i + k < n; ++k)
          ref[Sz(i * n + i + k)] = (k % 2 ? 1.0 : -1.0) / (double(k) * std::pow(lambda, double(k)));
      }
      bool ok = false;
      const CMatrix l = TriangularLogOf(t, n, &ok);
      ASSERT_TRUE(ok) << lambda << " " << n;
      EXPECT_LT(MaxDiff(l, ref), 32 * kEps * MaxAbs(ref)) << lambda << " " << n;
    }
  }
}

// The (1, 2) element of log([a t; 0 b]) is t*(log b - log a)/(b - a): close eigenvalues (formed without the
// cancellation of log b - log a), a pair straddling the cut of log (the unwinding number), equal ones (t/a).
TEST(TriangularLog, TwoByTwoSuperdiagonal) {
  const double pi = 3.14159265358979323846;
  struct Case {
    const char* name;
    Cd a, b, expected;
  } cases[] = {
      {"close on the real axis", 1, 1 + 1e-10, std::log1p(1e-10) / 1e-10},
      {"close complex", Cd(0, 2), Cd(1e-9, 2), Cd(0, -0.5) * (1.0 - Cd(0, -0.25e-9))},
      {"equal", Cd(3, 4), Cd(3, 4), 1.0 / Cd(3, 4)},
      {"straddling the negative axis", Cd(-1, 1e-3), Cd(-1, -1e-3),
       Cd(0, -2) * (pi - std::atan(1e-3)) / Cd(0, -2e-3)},
      {"far apart", 1, 100, std::log(100.0) / 99},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const CMatrix l = TriangularLogOf({c.a, 1, 0, c.b}, 2, &ok);
    ASSERT_TRUE(ok) << c.name;
    EXPECT_LT(std::abs(l[1] - c.expected), 4 * kEps * std::abs(c.expected)) << c.name;
    EXPECT_EQ(l[2], Cd(0)) << c.name;
  }
}

TEST(TriangularLog, ASingularMatrixHasNone) {
  bool ok = true;
  TriangularLogOf({1, 1, 0, 0}, 2, &ok);
  EXPECT_FALSE(ok);
}

// Far from normal: the Grcar matrix, whose Parlett recurrence divides by close eigenvalues that its large
// off-diagonal part couples; and a real symmetric matrix with a repeated negative eigenvalue. exp(log(A)) is A
// to rounding (the kernel's exponential is checked on its own).
TEST(SchurLog, ExponentialGivesTheMatrixBack) {
  for (int64_t n : {8, 30, 60}) {
    CMatrix g(Sz(n * n));
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) g[Sz(i * n + j)] = i == j ? 1 : j == i - 1 ? -1 : j > i && j <= i + 3 ? 1 : 0;
    const Function r = ByLog(g, n);
    ASSERT_TRUE(r.ok) << n;
    EXPECT_EQ(r.complexResult, 0) << n;  // complex pairs, none on the negative axis: a real logarithm
    EXPECT_LT(MaxDiff(Exp(r.f, n), g), 20 * double(n) * kEps) << n;
    EXPECT_GE(r.estimate, kEps);
    EXPECT_LT(r.estimate, 1e-12);
  }
  Random rnd;
  for (int64_t n : {2, 5, 12}) {
    // Q*diag(-2, -2, ..., 3)*Q' with Q from the unitary factor of a random complex Schur form.
    const Schur q(Join(rnd.Values(n * n), {}), n);
    CMatrix d(Sz(n * n));
    for (int64_t i = 0; i < n; ++i) d[Sz(i * n + i)] = i < n - 1 ? -2 : 3;
    const CMatrix a = Mul(Mul(q.U(), d, n), Adjoint(q.U(), n), n);
    const Function r = ByLog(a, n);
    ASSERT_TRUE(r.ok) << n;
    for (int64_t i = 0; i < n; ++i) d[Sz(i * n + i)] = std::log(d[Sz(i * n + i)]);  // log(-2) = log 2 + i*pi
    EXPECT_LT(MaxDiff(r.f, Mul(Mul(q.U(), d, n), Adjoint(q.U(), n), n)), 1e-13) << n;
  }
}

}  // namespace
