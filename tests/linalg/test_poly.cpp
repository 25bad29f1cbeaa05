// Polynomial kernels: the worked small cases (order of the roots, pairing flags, early exits), the round trip
// coefficients -> roots -> coefficients for a table of polynomials through all four root finders, and
// characteristic polynomials against the Faddeev-LeVerrier recurrence (exact on integer matrices).
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <string>
#include <vector>
#include "linalg/matrix_checks.h"
#include "linalg/zia_poly.h"

namespace {

using namespace matrix_checks;

// Checks polynomial kernels by wrapping their raw-pointer interface in small helpers that size the
// output and work buffers and return vectors. Root tests push one coefficient list through several
// finders, compare the roots directly or expand them again, and compare coefficients.
// Characteristic polynomial tests compare the kernels with known coefficients or with a slow
// recurrence in long double. Coefficients run from the highest power down, and matrices are stored
// row by row. Many outputs start at -7, so that a slot the kernel leaves unwritten shows up as a
// wrong value.
struct Roots {
  Doubles re, im;
  // Holds the return value of the real finders. The worked cases expect true when the roots
  // include a complex pair. The two complex helpers leave it at false, so it says nothing about
  // their roots.
  bool flag = false;
};

// The degree is one less than the number of coefficients, so c needs at least one element. {1, -3,
// 2} gives n = 2 and two slots in each output plane.
Roots ByRootsReal(Doubles c) {
  const int64_t n = int64_t(c.size()) - 1;
  Roots r{Doubles(Sz(n), -7), Doubles(Sz(n), -7)};
  r.flag = RootsReal(c.data(), n, r.re.data(), r.im.data());
  return r;
}
Roots ByRootsEigReal(Doubles c) {
  const int64_t n = int64_t(c.size()) - 1;
  Roots r{Doubles(Sz(n), -7), Doubles(Sz(n), -7)};
  // The eigenvalue finder needs n * n + n doubles of scratch space, which is 12 for degree 3.
  Doubles work(Sz(n * n + n));
  r.flag = RootsEigReal(c.data(), n, r.re.data(), r.im.data(), work.data());
  return r;
}
Roots ByRootsComplex(Doubles re, Doubles im) {
  const int64_t n = int64_t(re.size()) - 1;
  Roots r{Doubles(Sz(n), -7), Doubles(Sz(n), -7)};
  RootsComplex(re.data(), im.data(), n, r.re.data(), r.im.data());
  return r;
}
// Takes the coefficients as separate real and imaginary planes of equal length; the degree is read
// from the real plane alone.
Roots ByRootsEigComplex(Doubles re, Doubles im) {
  const int64_t n = int64_t(re.size()) - 1;
  Roots r{Doubles(Sz(n), -7), Doubles(Sz(n), -7)};
  // Twice the scratch space of the real variant: 2 * n * n + 2 * n doubles, 24 for degree 3.
  Doubles work(Sz(2 * n * n + 2 * n));
  RootsEigComplex(re.data(), im.data(), n, r.re.data(), r.im.data(), work.data());
  return r;
}

void ExpectValues(const Doubles& got, const Doubles& want, double tol, const std::string& what) {
  // The size check guards the indexing below. A failed ASSERT leaves this helper but not the
  // calling test, which goes on with its next statement.
  ASSERT_EQ(got.size(), want.size()) << what;
  // A tolerance of 0 demands equal values, and a NaN in got fails at any tolerance.
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

TEST(PolyKernels, ExpandRoots) {
  Doubles c(3);
  // (x - 1)(x - 2) = x^2 - 3x + 2. The temporary vector lives until the end of the full
  // expression, so its pointer stays valid during the call.
  PolyReal(Doubles{1, 2}.data(), 2, c.data());
  ExpectValues(c, {1, -3, 2}, 0, "PolyReal [1 2]");
  // With no roots the product is the constant 1. The -7 proves that the kernel writes this element
  // even when the root pointer is null.
  Doubles one(1, -7);
  PolyReal(nullptr, 0, one.data());
  ExpectValues(one, {1}, 0, "PolyReal []");

  // The flag compares multisets: each non-real root needs its own conjugate. 1+i, 1-i, 1+i leaves
  // one over and gives false. Roots 1+2i and 3-2i have sum 4 and product 7+4i, hence {1, -4, 7}
  // with an imaginary part of 4 in the constant term.
  struct Case {
    const char* name;
    Doubles re, im, cRe, cIm;
    bool paired;
  } cases[] = {
      {"conjugate pair", {1, 1}, {2, -2}, {1, -2, 5}, {0, 0, 0}, true},
      {"opposite imaginary parts, different real parts", {1, 3}, {2, -2}, {1, -4, 7}, {0, 0, 4}, false},
      {"lone imaginary root", {0}, {2}, {1, 0}, {0, -2}, false},
      {"pairs in any order, repeated", {1, 5, 1, 1, 1}, {-1, 0, 1, 1, -1}, {}, {}, true},
      {"three of one value, one conjugate", {1, 1, 1}, {1, -1, 1}, {}, {}, false},
      {"no roots", {}, {}, {1}, {0}, true},
  };
  for (const Case& t : cases) {
    const int64_t n = int64_t(t.re.size());
    Doubles cRe(Sz(n + 1), -7), cIm(Sz(n + 1), -7);
    EXPECT_EQ(PolyComplex(t.re.data(), t.im.data(), n, cRe.data(), cIm.data()), t.paired) << t.name;
    // An empty expected list means that just the flag, and for paired roots the zero imaginary
    // parts, are checked. The case without roots does list its single coefficient 1.
    if (!t.cRe.empty()) {
      ExpectValues(cRe, t.cRe, 1e-15, t.name);
      ExpectValues(cIm, t.cIm, 1e-15, t.name);
    }
    if (t.paired) {
      // Compared with 0 exactly, not within a tolerance: rounding must not leave a small imaginary
      // residue when the roots pair up.
      for (double v : cIm) EXPECT_EQ(v, 0) << t.name << ": paired roots give exactly real coefficients";
    }
  }
  // A NaN root pairs with nothing, not even an equal-looking NaN.
  const Doubles nanRe{kNaN, kNaN}, nanIm{1, -1};
  Doubles cRe(3), cIm(3);
  EXPECT_FALSE(PolyComplex(nanRe.data(), nanIm.data(), 2, cRe.data(), cIm.data()));
}

TEST(PolyKernels, WorkedRootCases) {
  // The expected roots are in the order the kernel must return them, so a change of order fails
  // here even if the values are right. For the nearly double case D = 4 - 4(1 + 2^-50) = -2^-48,
  // and sqrt(-D) = 2^-24, about 6e-8, is under the 1e-7 limit, so two real roots are expected.
  struct Case {
    const char* name;
    Doubles c, re, im;
    bool flag;
  } cases[] = {
      {"normalised quadratic", {2, -6, 4}, {2, 1}, {0, 0}, false},
      {"imaginary pair", {1, 0, 1}, {0, 0}, {1, -1}, true},
      {"double root", {1, -2, 1}, {1, 1}, {0, 0}, false},
      {"nearly double: sqrt(-D) below 1e-7 stays real", {1, -2, 1 + std::ldexp(1.0, -50)}, {1, 1}, {0, 0}, false},
      {"zero roots without iterating", {1, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false},
      {"cubic: Laguerre from 1, then the quadratic", {1, -6, 11, -6}, {3, 2, 1}, {0, 0, 0}, false},
      {"degree 1", {4, 2}, {-0.5}, {0}, false},
      {"large linear term: no cancellation", {1, 1e8, 1}, {-1e-8, -1e8}, {0, 0}, false},
      {"leading zero: a root at infinity first", {0, 1, -3, 2}, {kInf, 2, 1}, {0, 0, 0}, false},
      {"zero polynomial: only zero roots", {0, 0, 0}, {0, 0}, {0, 0}, false},
  };
  for (const Case& t : cases) {
    const Roots r = ByRootsReal(t.c);
    EXPECT_EQ(r.flag, t.flag) << t.name;
    for (size_t k = 0; k < t.re.size(); ++k) {
      // Relative for large roots, absolute for small ones: -1e8 may be off by 0.1, -1e-8 by 1e-9.
      // That still catches cancellation: (-1e8 + sqrt(1e16 - 4)) / 2 in doubles gives about
      // -7.5e-9, which is 2.5e-9 away.
      const double tol = std::isinf(t.re[k]) ? 0 : 1e-9 * std::max(1.0, std::fabs(t.re[k]));
      // Infinite roots need plain equality, because the difference of two infinities is NaN and
      // would fail any tolerance check.
      if (std::isinf(t.re[k]))
        EXPECT_EQ(r.re[k], t.re[k]) << t.name << " [" << k << "]";
      else
        EXPECT_NEAR(r.re[k], t.re[k], tol) << t.name << " [" << k << "]";
      EXPECT_NEAR(r.im[k], t.im[k], 1e-9) << t.name << " [" << k << "]";
    }
    // The complex kernel on the same coefficients with zero imaginary parts gives exactly the same answer.
    const Roots rc = ByRootsComplex(t.c, Doubles(t.c.size(), 0.0));
    // Exact equality ties the two kernels together: changing the order of operations in one of
    // them can break this even when both stay accurate.
    for (size_t k = 0; k < t.re.size(); ++k) {
      EXPECT_EQ(rc.re[k], r.re[k]) << t.name << " complex kernel [" << k << "]";
      EXPECT_EQ(rc.im[k], r.im[k]) << t.name << " complex kernel [" << k << "]";
    }
  }
  EXPECT_FALSE(ByRootsReal({3}).flag);  // degree 0: nothing to write
  // The polynomial x has its root at exactly 0, so no tolerance is given.
  const Roots zero = ByRootsEigReal({1, 0});
  EXPECT_FALSE(zero.flag);
  EXPECT_EQ(zero.re[0], 0);
  EXPECT_EQ(zero.im[0], 0);
  EXPECT_TRUE(ByRootsEigReal({1, 0, 1}).flag);
  EXPECT_FALSE(ByRootsEigReal({1, -3, 2}).flag);
}

// c normalised: leading zeros dropped, divided by the leading coefficient.
CMatrix Normalised(const CMatrix& c) {
  // The loop stops at the last element, so at least one coefficient is kept. {0, 0, 2, -6, 4}
  // gives lead = 2 and then {1, -3, 2}. The coefficient it stops at must not be zero, since it
  // becomes the divisor.
  size_t lead = 0;
  while (lead + 1 < c.size() && c[lead] == Cd(0)) ++lead;
  CMatrix out(c.begin() + long(lead), c.end());
  // A copy, not a reference: the loop divides out[0] first, and a reference would then divide the
  // rest by 1.
  const Cd a = out[0];
  for (Cd& v : out) v /= a;
  return out;
}

// Coefficients back from the finite roots (infinite ones stand for leading zeros).
CMatrix Expand(const Roots& r) {
  // Roots {inf, 2, 1} become {2, 1} and expand to {1, -3, 2}, the same form that Normalised gives
  // for {0, 1, -3, 2}. Both sides of the round trip therefore have equal length.
  Doubles re, im;
  for (size_t k = 0; k < r.re.size(); ++k)
    if (!std::isinf(r.re[k])) {
      re.push_back(r.re[k]);
      im.push_back(r.im[k]);
    }
  const int64_t n = int64_t(re.size());
  Doubles cRe(Sz(n + 1)), cIm(Sz(n + 1));
  PolyComplex(re.data(), im.data(), n, cRe.data(), cIm.data());
  return Join(cRe, cIm);
}

TEST(PolyKernels, RoundTrip) {
  struct Case {
    const char* name;
    CMatrix c;
    double tol;  // on coefficients normalised to a leading 1
  } cases[] = {
      {"degree 0", {Cd(4)}, 0},
      {"degree 1", {Cd(2), Cd(-3)}, 1e-15},
      {"distinct real roots", {Cd(1), Cd(-10), Cd(35), Cd(-50), Cd(24)}, 1e-12},
      {"complex pairs", {Cd(1), Cd(2), Cd(3), Cd(4), Cd(5), Cd(6)}, 1e-12},
      {"repeated root (x-1)^4", {Cd(1), Cd(-4), Cd(6), Cd(-4), Cd(1)}, 1e-9},
      {"repeated pair (x^2+1)^2", {Cd(1), Cd(0), Cd(2), Cd(0), Cd(1)}, 1e-9},
      {"trailing zeros", {Cd(3), Cd(-1), Cd(2), Cd(0), Cd(0)}, 1e-13},
      {"leading zeros", {Cd(0), Cd(0), Cd(2), Cd(-6), Cd(4)}, 1e-13},
      {"leading and trailing zeros", {Cd(0), Cd(1), Cd(1), Cd(1), Cd(0)}, 1e-13},
      {"wide range of sizes", {Cd(1), Cd(-111), Cd(1110), Cd(-1000)}, 1e-10},
      {"degree 10", {Cd(1), Cd(-1), Cd(2), Cd(-3), Cd(5), Cd(-8), Cd(13), Cd(-21), Cd(34), Cd(-55), Cd(89)}, 1e-9},
      {"complex coefficients", {Cd(1), Cd(0, 2), Cd(-3, 1), Cd(4)}, 1e-12},
      {"complex, repeated root (x-i)^3", {Cd(1), Cd(0, -3), Cd(-3), Cd(0, 1)}, 1e-8},
      {"complex, leading and trailing zeros", {Cd(0), Cd(2, 1), Cd(1, -1), Cd(0)}, 1e-14},
  };
  for (const Case& t : cases) {
    const CMatrix want = Normalised(t.c);
    const Doubles re = RealPart(t.c), im = ImagPart(t.c);
    // The real finders take no imaginary plane, so they join in just when all imaginary parts are
    // zero. A real polynomial is run through four finders, a complex one through two.
    bool real = true;
    for (double v : im) real = real && v == 0;
    struct Finder {
      const char* name;
      Roots roots;
    };
    // The finders run while this list is being built; the loop below merely examines stored roots.
    std::vector<Finder> finders{{"RootsEigComplex", ByRootsEigComplex(re, im)},
                                {"RootsComplex", ByRootsComplex(re, im)}};
    if (real) {
      finders.push_back({"RootsEigReal", ByRootsEigReal(re)});
      finders.push_back({"RootsReal", ByRootsReal(re)});
    }
    for (const Finder& f : finders) {
      size_t infinite = 0;
      for (double v : f.roots.re) infinite += std::isinf(v) ? 1 : 0;
      // Normalised removes one element per leading zero, so the size difference is the expected
      // count: {0, 0, 2, -6, 4} shrinks from 5 to 3 and needs two infinite roots.
      EXPECT_EQ(infinite, t.c.size() - want.size())
          << t.name << " " << f.name << ": one infinite root per leading zero";
      const CMatrix got = Expand(f.roots);
      // Stops the test before the loop below would index past the end of got.
      ASSERT_EQ(got.size(), want.size()) << t.name << " " << f.name;
      // Laguerre stops once its step is below 1e-9, so its roots are good to about that.
      const double tol = std::string(f.name).find("Eig") == std::string::npos ? std::max(t.tol, 1e-7) : t.tol;
      // The error is relative for coefficients above 1 in size and absolute below that, so a
      // coefficient of zero can be checked too.
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_LE(std::abs(got[k] - want[k]), tol * std::max(1.0, std::abs(want[k])))
            << t.name << " " << f.name << " [" << k << "]";
    }
  }
}

// Characteristic polynomial by the Faddeev-LeVerrier recurrence: M_1 = I, c_k = -tr(A*M_k)/k,
// M_(k+1) = A*M_k + c_k*I. Exact in long double for small integer matrices.
using LCd = std::complex<long double>;
// For [1 2; 3 4]: A*M_1 = A has trace 5, so c_1 = -5. M_2 = A - 5I = [-4 2; 3 -1], and A*M_2 = 2I
// has trace 4, so c_2 = -4/2 = -2. The result is {1, -5, -2}. For n = 0 it is just {1}.
std::vector<LCd> FaddeevLeVerrier(const CMatrix& a, int64_t n) {
  const size_t sn = Sz(n);
  std::vector<LCd> c(sn + 1), m(sn * sn), am(sn * sn);
  c[0] = 1;
  for (size_t i = 0; i < sn; ++i) m[i * sn + i] = 1;
  for (size_t k = 1; k <= sn; ++k) {
    LCd trace = 0;
    for (size_t i = 0; i < sn; ++i)
      for (size_t j = 0; j < sn; ++j) {
        LCd s = 0;
        for (size_t l = 0; l < sn; ++l) s += LCd(a[i * sn + l]) * m[l * sn + j];
        // The product goes to a separate matrix because m is still being read for the remaining
        // elements.
        am[i * sn + j] = s;
      }
    for (size_t i = 0; i < sn; ++i) trace += am[i * sn + i];
    // For an integer matrix this division leaves no remainder, since the coefficients are integers
    // themselves. That is why the reference stays exact while the values fit a long double.
    c[k] = -trace / (long double)k;
    m = am;
    // Turns A*M_k into M_(k+1) for the next pass; after the last pass it is no longer used.
    for (size_t i = 0; i < sn; ++i) m[i * sn + i] += c[k];
  }
  return c;
}

// Runs the complex kernel on copies of the two planes, so the caller's matrix is untouched and can
// be used again. The real coefficients are returned, the imaginary ones go to *cIm.
Doubles CharComplex(const CMatrix& a, int64_t n, Doubles* cIm) {
  Doubles re = RealPart(a), im = ImagPart(a), cRe(Sz(n + 1), -7);
  // Replaces whatever an earlier call left, so tests can pass the same vector again for another
  // order.
  cIm->assign(Sz(n + 1), -7);
  // One element more than n, so the vector is not empty for the 0 x 0 matrix.
  std::vector<int64_t> perm(Sz(n) + 1);
  CharPolyComplex(re.data(), im.data(), n, cRe.data(), cIm->data(), perm.data());
  return cRe;
}

TEST(PolyKernels, CharPolyComplexWorkedCases) {
  Doubles cIm;
  ExpectValues(CharComplex(Join({1, 2, 3, 4}, {}), 2, &cIm), {1, -5, -2}, 1e-14, "[1 2; 3 4]");
  // Trace 16, sum of the principal 2 x 2 minors -3 - 11 + 2 = -12, determinant -3. With the
  // alternating signs this gives {1, -16, -12, 3}.
  ExpectValues(CharComplex(Join({1, 2, 3, 4, 5, 6, 7, 8, 10}, {}), 3, &cIm), {1, -16, -12, 3}, 1e-12, "3 x 3");
  ExpectValues(CharComplex({}, 0, &cIm), {1}, 0, "empty");
}

// Integer matrices, general and with structure that leaves no pivot (diagonal, triangular, block
// triangular, zero), complex and real, against the exact recurrence.
TEST(PolyKernels, CharPolyAgainstRecurrence) {
  // The fixed seed makes failures repeatable. All random fixtures draw from this one generator, so
  // adding a draw before others changes the matrices that follow.
  std::mt19937_64 gen(66);
  std::uniform_int_distribution<int> small(-4, 4);
  const auto randomInts = [&](int64_t n, bool complex) {
    CMatrix a(Sz(n * n));
    for (Cd& v : a) v = Cd(small(gen), complex ? small(gen) : 0);
    return a;
  };
  struct Case {
    std::string name;
    int64_t n;
    CMatrix a;
  };
  std::vector<Case> cases;
  for (int64_t n = 1; n <= 7; ++n) cases.push_back({"general " + std::to_string(n), n, randomInts(n, true)});
  cases.push_back({"complex diagonal", 3, {Cd(1, 2), 0, 0, 0, Cd(-3, 1), 0, 0, 0, Cd(0, -1)}});
  cases.push_back(
      {"complex upper triangular", 3, {Cd(1, 1), Cd(2, -1), Cd(0, 3), 0, Cd(4), Cd(1, 1), 0, 0, Cd(-2, 5)}});
  cases.push_back(
      {"complex lower triangular", 3, {Cd(1, 1), 0, 0, Cd(2, -1), Cd(4), 0, Cd(0, 3), Cd(1, 1), Cd(-2, 5)}});
  cases.push_back({"zero matrix", 3, CMatrix(9, Cd(0))});
  cases.push_back({"real triangular as complex", 2, {Cd(2), Cd(7), 0, Cd(-3)}});
  // [A11 A12; 0 A22]: the pivot runs out after the first 2 x 2 block.
  cases.push_back({"block upper triangular", 5,
                   {Cd(1, 1), Cd(2), Cd(3), Cd(0, 1), Cd(1),  //
                    Cd(3), Cd(-1, 2), Cd(1), Cd(2), Cd(0),    //
                    0, 0, Cd(2), Cd(1, -1), Cd(4),            //
                    0, 0, Cd(1), Cd(0, 2), Cd(-1),            //
                    0, 0, Cd(3), Cd(1), Cd(1, 1)}});
  // Even k gives complex matrices, odd k real ones, so both kernels see random triangular input.
  // The zeros below the diagonal leave nothing to pivot on.
  for (int k = 0; k < 5; ++k) {
    CMatrix a = randomInts(6, k % 2 == 0);
    for (int64_t i = 0; i < 6; ++i)
      for (int64_t j = 0; j < i; ++j) a[Sz(i * 6 + j)] = 0;
    cases.push_back({"random upper triangular " + std::to_string(k), 6, a});
  }
  for (const Case& t : cases) {
    const std::vector<LCd> want = FaddeevLeVerrier(t.a, t.n);
    Doubles cIm;
    const Doubles cRe = CharComplex(t.a, t.n, &cIm);
    for (size_t k = 0; k < want.size(); ++k) {
      // The coefficients grow quickly with the order, so the tolerance scales with their size but
      // never drops below 1e-10.
      const double tol = 1e-10 * std::max(1.0L, std::abs(want[k]));
      EXPECT_NEAR(cRe[k], double(want[k].real()), tol) << t.name << " re [" << k << "]";
      EXPECT_NEAR(cIm[k], double(want[k].imag()), tol) << t.name << " im [" << k << "]";
    }
    bool real = true;
    for (const Cd& v : t.a) real = real && v.imag() == 0;
    // The complex kernel has been checked by now; matrices with an imaginary part stop here
    // because the real kernel takes one plane.
    if (!real) continue;
    // With the pairs pointer given, 4n + 1 doubles of work are passed. The tests that pass null
    // for it supply n.
    Doubles a = RealPart(t.a), c(Sz(t.n + 1), -7), work(Sz(4 * t.n + 1));
    bool pairs = false;
    ASSERT_TRUE(CharPolyReal(a.data(), t.n, c.data(), work.data(), &pairs)) << t.name;
    // The flag starts as false, so this also shows that the kernel sets it. A real matrix has its
    // complex eigenvalues in conjugate pairs.
    EXPECT_TRUE(pairs) << t.name;
    for (size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR(c[k], double(want[k].real()), 1e-9 * std::max(1.0L, std::abs(want[k])))
          << t.name << " real [" << k << "]";
  }
}

TEST(PolyKernels, CharPolyRealRandom) {
  Random rnd;
  for (int64_t n : {2, 5, 10, 16}) {
    const Doubles a = rnd.Values(n * n);
    const std::vector<LCd> want = FaddeevLeVerrier(Join(a, {}), n);
    // The kernel takes its matrix through a mutable pointer, so it gets its own copy while a stays
    // as drawn.
    Doubles copy = a, c(Sz(n + 1)), work(Sz(4 * n + 1));
    bool pairs = false;
    ASSERT_TRUE(CharPolyReal(copy.data(), n, c.data(), work.data(), &pairs)) << n;
    EXPECT_TRUE(pairs) << n;
    for (size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR(c[k], double(want[k].real()), 1e-10 * std::max(1.0L, std::abs(want[k]))) << n << " [" << k << "]";
  }
}

// The characteristic polynomial of a companion matrix is read off its coefficient row or column: exactly, in
// all four companion forms, however far the coefficients spread (a polynomial in s/k for small and large k,
// where eigenvalues relative to the matrix's unit subdiagonal would keep few digits).
TEST(PolyKernels, CharPolyRealOfCompanionFormsIsExact) {
  // Coefficient j is a factor between 1.7 and 2.9 times k^j, as in a polynomial in s/k. For k =
  // 4.1e5 and order 12 they run from 8.2e5 up to about 5.2e67.
  const auto graded = [](double k, int64_t n) {
    Doubles a;
    for (int64_t j = 1; j <= n; ++j) a.push_back((1.7 + 0.3 * double(j % 5)) * std::pow(k, double(j)));
    return a;
  };
  struct Case {
    std::string name;
    Doubles a;  // the polynomial x^n + a[0] x^(n-1) + ... + a[n-1]
  };
  const Case cases[] = {
      {"roots near 3e-8", {6.0006e-8, 9.0036e-16, 5.4e-23}},
      {"roots near 7e8", {1400140000, 4.90196e17, 6.86e26}},
      {"zero and negative coefficients", {0, -2.5, 0, 7}},
      {"order 12 in s/4.1e5", graded(4.1e5, 12)},
      {"order 12 in s/3e-8", graded(3e-8, 12)},
      {"order 9 in s/0.037", graded(0.037, 9)},
  };
  for (const Case& t : cases) {
    const int64_t n = int64_t(t.a.size());
    Doubles want{1};
    want.insert(want.end(), t.a.begin(), t.a.end());
    // For a = {p, q, r}, form 0 has -p, -q, -r along the first row, and form 1 has -r, -q, -p down
    // the last column. Both have ones on the subdiagonal.
    for (int form = 0; form < 4; ++form) {
      // 0: coefficients in the first row, 1: in the last column, 2 and 3: their transposes.
      Doubles m(Sz(n * n), 0);
      for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j) {
          // Forms 2 and 3 swap row and column when storing, which transposes the matrix without a
          // second set of formulas.
          const int64_t r = form < 2 ? i : j, c = form < 2 ? j : i;
          double v = 0;
          if (form % 2 == 0) v = i == 0 ? -t.a[Sz(j)] : (j == i - 1 ? 1 : 0);
          else v = j == n - 1 ? -t.a[Sz(n - 1 - i)] : (j == i - 1 ? 1 : 0);
          m[Sz(r * n + c)] = v;
        }
      Doubles c(Sz(n + 1), -7), work(Sz(n));
      ASSERT_TRUE(CharPolyReal(m.data(), n, c.data(), work.data(), nullptr));
      // Equality without a tolerance: the coefficients must be copied out with their sign changed.
      // Going through eigenvalues would round them.
      for (int64_t k = 0; k <= n; ++k) EXPECT_EQ(c[Sz(k)], want[Sz(k)]) << t.name << " form " << form << " [" << k << "]";
    }
  }
}

// poly(s*A) for scalings that are not powers of two, against the recurrence on the rounded s*A: general,
// symmetric, and a graded Hessenberg matrix (a companion matrix under a similarity by powers of ten, whose
// polynomial is the companion's).
TEST(PolyKernels, CharPolyRealScalesWithTheMatrix) {
  const Doubles general{2, -1, 3, 0, 1, 4, 1, 5, -2, 2, 0, 1, 0, 3, 1, -4, 2, 2,
                        5, 1, 0, 2, -3, 1, -2, 4, 1, 1, 2, 0, 3, 0, -1, 2, 1, -5};
  const Doubles symmetric{4, 1, 0.5, 0.2, 1, 3, 0.7, 0.1, 0.5, 0.7, 2, 0.3, 0.2, 0.1, 0.3, 1};
  const Doubles coefficients{3.1, 4.6, 2.2, 0.7, 0.05};
  Doubles similar(25, 0);
  for (int64_t i = 0; i < 5; ++i)
    for (int64_t j = 0; j < 5; ++j) {
      const double v = i == 0 ? -coefficients[Sz(j)] : (j == i - 1 ? 1 : 0);
      // Entry (i, j) is multiplied by 1e3^(j - i): the first row grows from -3.1 to -5e10, while
      // the subdiagonal ones shrink to 1e-3. A similarity keeps the polynomial, so the
      // coefficients above remain the answer.
      similar[Sz(i * 5 + j)] = v * std::pow(10.0, double(j - i) * 3);  // D^-1 C D, D = diag(1e3^i)
    }
  struct Case {
    const char* name;
    const Doubles* a;
    int64_t n;
    const Doubles* exact;  // the polynomial without its leading 1, or null: the recurrence's
  };
  const Case cases[] = {{"general 6 x 6", &general, 6, nullptr},
                        {"symmetric 4 x 4", &symmetric, 4, nullptr},
                        {"graded Hessenberg 5 x 5", &similar, 5, &coefficients}};
  for (const Case& t : cases)
    for (double s : {3.7e-6, 0.37, 1.0, 7.3e5, 1.9e11}) {
      Doubles a(t.a->size());
      // The product is rounded here, and the recurrence below works on these rounded elements. The
      // rounding of s*A is thus not counted as an error of the kernel.
      for (size_t k = 0; k < a.size(); ++k) a[k] = s * (*t.a)[k];
      std::vector<long double> want(Sz(t.n + 1), 1);
      if (t.exact) {
        // Scaling a matrix by s multiplies coefficient k by s^k. With s = 7.3e5 the last one,
        // 0.05, becomes about 1e28.
        for (int64_t k = 1; k <= t.n; ++k) want[Sz(k)] = (*t.exact)[Sz(k - 1)] * std::pow((long double)s, (long double)k);
      } else {
        const std::vector<LCd> w = FaddeevLeVerrier(Join(a, {}), t.n);
        for (size_t k = 0; k < w.size(); ++k) want[k] = w[k].real();
      }
      Doubles c(Sz(t.n + 1)), work(Sz(t.n));
      ASSERT_TRUE(CharPolyReal(a.data(), t.n, c.data(), work.data(), nullptr));
      // The ratio makes this a relative check for every coefficient, however small: 2.4e-14 for
      // order 6. It needs expected values that are not zero, so a new fixture must not have a
      // vanishing coefficient.
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(c[k] / double(want[k]), 1.0, 4e-15 * double(t.n)) << t.name << " s = " << s << " [" << k << "]";
    }
}

// A matrix with an infinite or NaN element has unknown eigenvalues: 1, then NaN coefficients, in both forms
// (the real eigenvalue iteration would not converge on it).
TEST(PolyKernels, CharPolyOfNonFiniteMatrixIsNaN) {
  for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    // The output starts as four fives, so neither the leading 1 nor the NaNs can be left over from
    // the setup. The 13 doubles of work are 4n + 1 for n = 3.
    Doubles a{1, 2, 3, 4, bad, 6, 7, 8, 9}, c(4, 5), work(13);
    bool pairs = false;
    // A non-finite matrix counts as success: the return value stays true, and the NaN coefficients
    // carry the message.
    EXPECT_TRUE(CharPolyReal(a.data(), 3, c.data(), work.data(), &pairs));
    EXPECT_EQ(c[0], 1);
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(std::isnan(c[Sz(k)])) << k;
    // Fresh input for the complex kernel, because the real one was given a through a mutable
    // pointer.
    Doubles re{1, 2, 3, 4, bad, 6, 7, 8, 9}, im(9, 0), cRe(4, 5), cIm(4, 5);
    std::vector<int64_t> perm(3);
    CharPolyComplex(re.data(), im.data(), 3, cRe.data(), cIm.data(), perm.data());
    EXPECT_EQ(cRe[0], 1);
    // The unknown value is reported in the real plane alone; the imaginary parts of these
    // coefficients must be exactly zero.
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(std::isnan(cRe[Sz(k)]) && cIm[Sz(k)] == 0) << k;
  }
  // An empty matrix has the polynomial 1. The -7 shows that this element is written even though
  // there is nothing to compute.
  Doubles empty, one(1, -7), none(1);
  EXPECT_TRUE(CharPolyReal(empty.data(), 0, one.data(), none.data(), nullptr));
  EXPECT_EQ(one[0], 1);
}

}  // namespace
