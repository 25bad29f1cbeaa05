// The matrix exponential and the scalar-to-matrix powers: closed forms of Jordan blocks and diagonal
// matrices worked by hand, the eigenpairs of random matrices from LAPACK's zgeev (e^A*v = e^l*v), and the
// scaling rule's squaring counts.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <vector>
#include "linalg/zia_expm.h"
#include "linalg/matrix_checks.h"

namespace {

using namespace matrix_checks;

// e^A (or x^A with a base) through the kernels; a complex matrix when `complex` or the base is complex.
CMatrix Compute(const CMatrix& a, int64_t n, bool complex, bool power = false, Cd base = 0) {
  Doubles in, r, work;
  const int64_t nn = n * n;
  if (complex) {
    in = RealPart(a);
    const Doubles im = ImagPart(a);
    in.insert(in.end(), im.begin(), im.end());
    r.assign(Sz(2 * nn), -7);
    work.assign(Sz(2 * n + 4 * nn), -7);
    if (power) PowmComplex(in.data(), n, r.data(), work.data(), base.real(), base.imag());
    else ExpmComplex(in.data(), n, r.data(), work.data());
    return Join(Doubles(r.begin(), r.begin() + long(nn)), Doubles(r.begin() + long(nn), r.end()));
  }
  in = RealPart(a);
  r.assign(Sz(nn), -7);
  work.assign(Sz(n + 2 * nn), -7);
  if (power) PowmReal(in.data(), n, r.data(), work.data(), base.real());
  else ExpmReal(in.data(), n, r.data(), work.data());
  return Join(r, {});
}

bool AllFinite(const CMatrix& a) {
  for (const Cd& z : a)
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return false;
  return true;
}

// Defective and diagonal matrices whose exponential has a closed form: e^(lI + N) = e^l * (I + N + N^2/2).
TEST(Expm, ClosedForms) {
  const double e = std::exp(1.0), e2 = std::exp(2.0), em1 = std::exp(-1.0);
  struct Case {
    const char* name;
    int64_t n;
    Doubles a;
    Doubles f;
  } cases[] = {
      {"zero: the identity exactly", 2, {0, 0, 0, 0}, {1, 0, 0, 1}},
      {"1 x 1", 1, {-0.25}, {std::exp(-0.25)}},
      {"nilpotent", 2, {0, 1, 0, 0}, {1, 1, 0, 1}},
      {"Jordan block", 2, {1, 1, 0, 1}, {e, e, 0, e}},
      {"Jordan block of three", 3, {2, 1, 0, 0, 2, 1, 0, 0, 2}, {e2, e2, e2 / 2, 0, e2, e2, 0, 0, e2}},
      {"Jordan block, large coupling (five squarings)", 2, {-1, 10, 0, -1}, {em1, 10 * em1, 0, em1}},
      {"diagonal, norm 3 (three squarings, odd)", 2, {3, 0, 0, -2}, {std::exp(3.0), 0, 0, std::exp(-2.0)}},
      {"rotation generator", 2, {0, 1, -1, 0}, {std::cos(1.0), std::sin(1.0), -std::sin(1.0), std::cos(1.0)}},
  };
  for (const Case& c : cases) {
    const CMatrix want = Join(c.f, {});
    const double tol = 1e-14 * std::max(1.0, MaxAbs(want));
    EXPECT_LT(MaxDiff(Compute(Join(c.a, {}), c.n, false), want), tol) << c.name;
    EXPECT_LT(MaxDiff(Compute(Join(c.a, {}), c.n, true), want), tol) << c.name << " (complex)";
  }
  // Complex Jordan block: e^(i*pi*I + N) = -(I + N).
  const CMatrix j = {Cd(0, M_PI), 1, 0, Cd(0, M_PI)};
  EXPECT_LT(MaxDiff(Compute(j, 2, true), CMatrix{-1, -1, 0, -1}), 1e-14);
}

// e^A*v = e^l*v for the eigenpairs zgeev finds, real and complex random matrices, norms above and below 1/2.
TEST(Expm, MatchesTheEigenpairs) {
  Random rnd;
  for (int64_t n : {2, 3, 6, 9})
    for (int trial = 0; trial < 4; ++trial) {
      const bool complex = trial % 2 == 1;
      const double scale = trial < 2 ? 0.05 : 2.0;
      CMatrix a = Join(rnd.Values(n * n), complex ? rnd.Values(n * n) : Doubles{});
      for (Cd& z : a) z *= scale;
      const CMatrix f = Compute(a, n, complex);
      const Eigenpairs ep = ByZgeev(a, n);
      ASSERT_EQ(ep.info, 0);
      const std::vector<Cd>& w = ep.w;
      const CMatrix& vr = ep.v;
      const double tol = 1e-12 * std::max(1.0, MaxAbs(f));
      for (int64_t k = 0; k < n; ++k)
        for (int64_t i = 0; i < n; ++i) {
          Cd fv = 0;
          for (int64_t c = 0; c < n; ++c) fv += f[Sz(i * n + c)] * vr[Sz(c + k * n)];
          EXPECT_LT(std::abs(fv - std::exp(w[Sz(k)]) * vr[Sz(i + k * n)]), tol) << n << " pair " << k;
        }
    }
}

// The smallest power of two s with |A/s| < 1/2, capped at 2^30; NaN norms scale nothing.
TEST(Expm, SquaringCounts) {
  const struct {
    double nu;
    int m;
  } cases[] = {{0, 0},    {std::nextafter(0.5, 0.0), 0}, {0.5, 1}, {0.99, 1}, {1, 2}, {3, 3}, {4, 4},
               {0x1p28, 30}, {0x1p29, 30},                {kInf, 30}, {kNaN, 0}};
  for (const auto& c : cases) EXPECT_EQ(ExpmSquarings(c.nu), c.m) << c.nu;
}

// Non-finite input yields non-finite output without trouble; n = 0 touches nothing.
TEST(Expm, BadInput) {
  EXPECT_FALSE(AllFinite(Compute(Join({1, kNaN, 0, 1}, {}), 2, false)));
  EXPECT_FALSE(AllFinite(Compute(Join({1, kInf, 0, 1}, {}), 2, true)));
  double a = 5, r = 9, work = 11;
  ExpmReal(&a, 0, &r, &work);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(work, 11);
}

// x^A = e^(A*log x): closed forms for diagonal and Jordan matrices, negative and complex bases.
TEST(Powm, Bases) {
  const double l2 = std::log(2.0);
  struct Case {
    const char* name;
    Cd base;
    bool complex;
    CMatrix a;
    CMatrix f;
  } cases[] = {
      {"base 1: identity", 1, false, {3, 4, -5, 6}, {1, 0, 0, 1}},
      {"positive base, diagonal", 2, false, {1, 0, 0, -2}, {2, 0, 0, 0.25}},
      {"positive base, Jordan block", 2, false, {1, 1, 0, 1}, {2, 2 * l2, 0, 2}},
      {"negative base, diagonal", -2, true, {1, 0, 0, 2}, {-2, 0, 0, 4}},
      {"negative base, half power", -4, true, {0.5, 0, 0, 1}, {Cd(0, 2), 0, 0, -4}},
      {"imaginary base", Cd(0, 1), true, {2, 0, 0, 1}, {-1, 0, 0, Cd(0, 1)}},
      {"complex base, complex matrix", Cd(1, 1), true, CMatrix{Cd(0, 1), 0, 0, 2},
       {std::pow(Cd(1, 1), Cd(0, 1)), 0, 0, Cd(0, 2)}},
  };
  for (const Case& c : cases)
    EXPECT_LT(MaxDiff(Compute(c.a, 2, c.complex, true, c.base), c.f), 1e-14 * std::max(1.0, MaxAbs(c.f))) << c.name;
  const CMatrix m1 = Compute(CMatrix{1}, 1, true, true, -1);
  EXPECT_LT(std::abs(m1[0].real() + 1), 4e-15);
  EXPECT_LT(std::abs(m1[0].imag()), 1e-15);
  EXPECT_FALSE(AllFinite(Compute(CMatrix{1}, 1, false, true, -1)));
  EXPECT_FALSE(AllFinite(Compute(CMatrix{1}, 1, true, true, Cd(2e154, 0))));
}

}  // namespace
