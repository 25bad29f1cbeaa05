// Householder reflections, the Hessenberg reduction and QR: small fixtures worked by hand, then random real
// and complex matrices checked by what the factors must satisfy and against LAPACK (dgeqrf/zgeqrf,
// dgeqp3/zgeqp3, dgehrd/zgehrd). The factors are unique only up to the sign (unit factor) of each reflector,
// and LAPACK takes the identity where a column is already zero below its head, so LAPACK's factors are
// compared by modulus.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>
#include "linalg/zia_householder.h"
#include "linalg/matrix_checks.h"

extern "C" {
// LAPACK's Fortran symbols take each argument by address, so the tests copy their int64_t sizes
// into int variables first. Matrices go in and come back column-major, while the kernels under
// test work row-major.
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void zgeqrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, std::complex<double>* tau,
             std::complex<double>* work, const int* lwork, int* info);
// jpvt is read as well as written: a zero entry on the way in leaves that column free to be
// pivoted, and on return the entries are 1-based column numbers.
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info);
void zgeqp3_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* jpvt,
             std::complex<double>* tau, std::complex<double>* work, const int* lwork, double* rwork, int* info);
void dgehrd_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void zgehrd_(const int* n, const int* ilo, const int* ihi, std::complex<double>* a, const int* lda,
             std::complex<double>* tau, std::complex<double>* work, const int* lwork, int* info);
}

namespace {

using namespace matrix_checks;

// --- Reflectors on hand-worked vectors --------------------------------------------------------------------

TEST(Householder, RealReflectorsWorkedByHand) {
  // The reflector is H = I - beta * v * v^T with v(0) = 1 implied, so only v(1 ..) is stored. For
  // x = (-3, 4), v = (1, -0.5) and beta = 2 / (1 + 0.25) = 1.6; v^T*x = -5, so H*x = x + 8v = (5,
  // 0). The head of H*x takes the sign opposite to x(0), which keeps the sum of x(0) and the
  // signed norm free of cancellation.
  struct Case {
    const char* name;
    Doubles x;
    double beta;
    Doubles v;   // v(1 ..)
    Doubles hx;  // H*x
  } cases[] = {
      {"zero vector: identity", {0, 0, 0}, 0, {0, 0}, {0, 0, 0}},
      {"x(0) = 0: beta 1, v = x/|x|", {0, 3, 4}, 1, {0.6, 0.8}, {-5, 0, 0}},
      {"negative head", {-3, 4}, 1.6, {-0.5}, {5, 0}},
      {"one element: beta 2", {7}, 2, {}, {-7}},
      {"one negative element", {-2}, 2, {}, {2}},
      {"-0 head counts as non-negative", {-0.0, 2}, 1, {1}, {-2, 0}},
      {"already on e_0: sign flip", {3, 0, 0}, 2, {0, 0}, {-3, 0, 0}},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.x.size());
    Doubles v(c.v.size() + 1, 99.0);  // one guard element after the stored entries
    // Starts at a value no case expects, so a kernel that returned early without setting beta, say
    // for the zero vector, would fail the next check.
    double beta = -1;
    HouseholderReal(c.x.data(), n, 1, v.data(), 1, &beta);
    EXPECT_DOUBLE_EQ(beta, c.beta) << c.name;
    for (size_t k = 0; k < c.v.size(); ++k) EXPECT_NEAR(v[k], c.v[k], 1e-15) << c.name;
    EXPECT_EQ(v.back(), 99.0) << c.name;
    Doubles hx = c.x;
    // Treats x as an n x 1 matrix with row stride 1, so the expected H*x checks the pair (v, beta)
    // together with the kernel that applies it.
    HouseholderRealMultL(hx.data(), n, 1, 1, v.data(), 1, beta);
    for (size_t k = 0; k < hx.size(); ++k) EXPECT_NEAR(hx[k], c.hx[k], 1e-15) << c.name << " H*x " << k;
  }
}

TEST(Householder, HugeAndTinyVectorsAreScaledBeforeSquaring) {
  // Squaring 3e300 overflows to infinity and squaring 3e-300 underflows to zero, so a plain sum of
  // squares would lose the norm at both ends. Dividing the results by s brings both cases back to
  // x = (3, 4) and its image (-5, 0), and one tolerance serves both.
  for (double s : {1e300, 1e-300}) {
    const Doubles x = {3 * s, 4 * s};
    Doubles v(1);
    double beta;
    HouseholderReal(x.data(), 2, 1, v.data(), 1, &beta);
    Doubles hx = x;
    HouseholderRealMultL(hx.data(), 2, 1, 1, v.data(), 1, beta);
    EXPECT_NEAR(hx[0] / s, -5, 1e-14) << s;
    EXPECT_NEAR(hx[1] / s, 0, 1e-14) << s;
  }
}

TEST(Householder, ComplexReflectorMapsXOntoMinusItsPhaseTimesItsNorm) {
  struct Case {
    const char* name;
    CMatrix x;
    // A negative value marks a case whose beta is not compared. The others follow 1 + |x(0)| /
    // |x|: for the huge case 1 + 3/5 = 1.6, for a zero head 1, for a single element 2. The zero
    // vector is the exception with 0, the identity.
    double beta;
  } cases[] = {
      {"zero vector", {0, 0}, 0},
      {"one element", {Cd(0, 2)}, 2},
      {"zero head", {0, Cd(3, 0), Cd(0, 4)}, 1},
      {"complex head", {Cd(1, 1), Cd(2, -1), Cd(0, 3)}, -1},
      {"huge: squares would overflow", {Cd(3e300, 0), Cd(0, 4e300)}, 1.6},
      {"tiny: squares would vanish", {Cd(0, -3e-300), Cd(4e-300, 0)}, 1.6},
  };
  for (const Case& c : cases) {
    const int64_t n = int64_t(c.x.size());
    Doubles xr(c.x.size()), xi(c.x.size());
    for (size_t k = 0; k < c.x.size(); ++k) xr[k] = c.x[k].real(), xi[k] = c.x[k].imag();
    Doubles vr(c.x.size()), vi(c.x.size());
    double beta = -1;
    // The complex vectors are handed over as separate arrays of real and imaginary parts, hence
    // the split above and the paired pointers here.
    HouseholderComplex(xr.data(), xi.data(), n, 1, vr.data(), vi.data(), 1, &beta);
    if (c.beta >= 0) {
      EXPECT_DOUBLE_EQ(beta, c.beta) << c.name;
    }
    double norm = 0;
    // Accumulating with hypot keeps the reference norm itself from overflowing or vanishing on the
    // huge and tiny cases. It reads c.x, so applying the reflector to xr and xi below cannot
    // disturb it.
    for (const Cd& e : c.x) norm = std::hypot(norm, std::abs(e));
    // A zero head has no phase; taking 1 avoids 0/0 and matches the real rule, where a zero head
    // counts as non-negative and H*x starts with -|x|.
    const Cd phase = c.x[0] == 0.0 ? Cd(1) : c.x[0] / std::abs(c.x[0]);
    HouseholderComplexMultL(xr.data(), xi.data(), n, 1, 1, vr.data(), beta, vi.data(), 1);
    // Errors are measured relative to the norm, since 1e-15 means nothing in absolute terms at
    // 1e300. The zero vector would divide by zero, so it uses 1.
    const double scale = norm == 0 ? 1 : norm;
    EXPECT_NEAR(xr[0] / scale, (-phase * norm).real() / scale, 1e-15) << c.name;
    EXPECT_NEAR(xi[0] / scale, (-phase * norm).imag() / scale, 1e-15) << c.name;
    for (int64_t k = 1; k < n; ++k) EXPECT_NEAR(std::hypot(xr[Sz(k)], xi[Sz(k)]) / scale, 0, 1e-15) << c.name;
  }
}

// H is Hermitian: applied from the right to the rows of A^H it gives (H*A)^H. Both are applied inside a larger
// matrix through a row stride, and nothing outside the block may change.
TEST(Householder, LeftAndRightApplicationAgreeOnStridedBlocks) {
  Random rnd;
  const int64_t n = 3, count = 2, big = 6;  // a 3 x 2 block at (1, 2) of a 6 x 6 matrix, and its adjoint
  const Doubles xr = rnd.Values(n), xi = rnd.Values(n);
  Doubles vr(2), vi(2);
  double beta;
  HouseholderComplex(xr.data(), xi.data(), n, 1, vr.data(), vi.data(), 1, &beta);
  const Doubles ar0 = rnd.Values(big * big), ai0 = rnd.Values(big * big);
  Doubles ar = ar0, ai = ai0;
  // The block starts at offset 1 * 6 + 2 = 8 and its rows lie 6 apart. Passing count as the stride
  // would run into neighbouring columns, which the checks outside the block would catch.
  HouseholderComplexMultL(ar.data() + 1 * big + 2, ai.data() + 1 * big + 2, n, count, big, vr.data(), beta,
                          vi.data(), 1);
  // The adjoint of the whole matrix holds the block's adjoint at (2, 1).
  Doubles br(Sz(big * big)), bi(Sz(big * big));
  for (int64_t i = 0; i < big; ++i)
    for (int64_t j = 0; j < big; ++j)
      br[Sz(j * big + i)] = ar0[Sz(i * big + j)], bi[Sz(j * big + i)] = -ai0[Sz(i * big + j)];
  // The adjoint block is 2 x 3, so count and n trade places and the offset becomes 2 * 6 + 1 = 13.
  // The same v and beta are used unchanged, because H equals its own adjoint.
  HouseholderComplexMultR(br.data() + 2 * big + 1, bi.data() + 2 * big + 1, count, n, big, vr.data(), beta,
                          vi.data(), 1);
  for (int64_t i = 0; i < big; ++i)
    for (int64_t j = 0; j < big; ++j) {
      const size_t k = Sz(i * big + j);
      const bool inside = i >= 1 && i < 1 + n && j >= 2 && j < 2 + count;
      if (!inside) {
        EXPECT_EQ(ar[k], ar0[k]) << i << "," << j;
        EXPECT_EQ(ai[k], ai0[k]) << i << "," << j;
      }
      // Compared over the whole matrix and not just the block: outside it ar was just checked
      // against the original values, so this also shows that the right-hand kernel stayed within
      // its own block.
      EXPECT_NEAR(ar[k], br[Sz(j * big + i)], 1e-15);
      EXPECT_NEAR(ai[k], -bi[Sz(j * big + i)], 1e-15);
    }
  // The real kernels, likewise on a real block.
  const Doubles x = rnd.Values(n);
  Doubles v(2);
  HouseholderReal(x.data(), n, 1, v.data(), 1, &beta);
  Doubles a = ar0, b(Sz(big * big));
  HouseholderRealMultL(a.data() + 1 * big + 2, n, count, big, v.data(), 1, beta);
  for (int64_t i = 0; i < big; ++i)
    for (int64_t j = 0; j < big; ++j) b[Sz(j * big + i)] = ar0[Sz(i * big + j)];
  HouseholderRealMultR(b.data() + 2 * big + 1, count, n, big, v.data(), 1, beta);
  // The real block has no imaginary part to conjugate, so b is the plain transpose of a, inside
  // and outside the block.
  for (int64_t i = 0; i < big; ++i)
    for (int64_t j = 0; j < big; ++j) EXPECT_NEAR(a[Sz(i * big + j)], b[Sz(j * big + i)], 1e-15);
}

// With beta = 0 the full formula would compute infinity * 0 = NaN and spoil the matrix, so both
// kernels have to skip the arithmetic altogether. NaN compares unequal to everything, so the final
// comparison would expose it.
TEST(Householder, IdentityReflectorLeavesInfinitiesAlone) {
  Doubles a = {INFINITY, 1, 2, 3}, v = {0};
  HouseholderRealMultL(a.data(), 2, 2, 2, v.data(), 1, 0.0);
  HouseholderRealMultR(a.data(), 2, 2, 2, v.data(), 1, 0.0);
  EXPECT_EQ(a, (Doubles{INFINITY, 1, 2, 3}));
}

// --- Hessenberg reduction ---------------------------------------------------------------------------------

TEST(Hessenberg, OrdersBelowThreeAreLeftAloneAndUIsTheIdentity) {
  for (int64_t n : {1, 2}) {
    Doubles a = {5, 6, 7, 8};
    a.resize(Sz(n * n));
    const Doubles a0 = a;
    // The fill of 42 shows that U is written in full, zeros included, and not merely assumed to
    // arrive cleared.
    Doubles u(Sz(n * n), 42), ui(Sz(n * n), 42);
    // No workspace is passed: with n below 3 there is nothing under the subdiagonal to eliminate,
    // so no reflector is applied.
    HessenbergReal(a.data(), n, u.data(), nullptr);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(u, n == 1 ? Doubles{1} : (Doubles{1, 0, 0, 1}));
    Doubles im(a.size(), 1);
    // The real call has just left an identity in u; refilling it makes the complex call prove that
    // it writes its own.
    u.assign(u.size(), 42);
    HessenbergComplex(a.data(), im.data(), n, u.data(), ui.data(), nullptr);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(u, n == 1 ? Doubles{1} : (Doubles{1, 0, 0, 1}));
    EXPECT_EQ(ui, Doubles(Sz(n * n), 0.0));
  }
}

// dgehrd's and zgehrd's Hessenberg forms differ from the kernels' by a diagonal similarity of unit factors
// (both keep the first basis vector), so the moduli agree.
TEST(Hessenberg, RandomMatricesAgreeWithLapackUpToUnitFactors) {
  Random rnd;
  for (int64_t n : {3, 4, 5, 8, 13}) {
    const int ni = int(n), one = 1, lwork = 64 * ni;
    for (int trial = 0; trial < 8; ++trial)
      for (bool complex : {false, true}) {
        const Doubles re0 = rnd.Values(n * n), im0 = complex ? rnd.Values(n * n) : Doubles(Sz(n * n), 0.0);
        const CMatrix a0 = Join(re0, im0);
        // NaN in the workspace carries any read before a write into H or U, where the comparisons
        // below fail. The length 2n - 2 gives n = 3 four entries.
        Doubles re = re0, im = im0, ur(Sz(n * n)), ui(Sz(n * n)), work(Sz(2 * n - 2), NAN);
        CMatrix ref;
        int info = 0;
        if (complex) {
          HessenbergComplex(re.data(), im.data(), n, ur.data(), ui.data(), work.data());
          std::vector<Cd> la = ColumnMajor<Cd>(a0, n, n), tau(Sz(n)), w(Sz(lwork));
          // ilo = 1 and ihi = n, both 1-based, ask LAPACK to reduce the whole matrix.
          zgehrd_(&ni, &one, &ni, la.data(), &ni, tau.data(), w.data(), &lwork, &info);
          ref.resize(la.size());
          // Turns LAPACK's column-major result back to row-major so that one index k serves both.
          // Entries below the subdiagonal still hold LAPACK's reflectors; the comparison leaves
          // them out.
          for (int64_t i = 0; i < n; ++i)
            for (int64_t j = 0; j < n; ++j) ref[Sz(i * n + j)] = la[Sz(i + j * n)];
        } else {
          HessenbergReal(re.data(), n, ur.data(), work.data());
          std::vector<double> la = ColumnMajor<double>(a0, n, n), tau(Sz(n)), w(Sz(lwork));
          dgehrd_(&ni, &one, &ni, la.data(), &ni, tau.data(), w.data(), &lwork, &info);
          ref.resize(la.size());
          for (int64_t i = 0; i < n; ++i)
            for (int64_t j = 0; j < n; ++j) ref[Sz(i * n + j)] = la[Sz(i + j * n)];
        }
        ASSERT_EQ(info, 0);
        const CMatrix h = Join(re, im), u = Join(ur, ui);
        for (int64_t i = 0; i < n; ++i)
          for (int64_t j = 0; j < n; ++j) {
            const size_t k = Sz(i * n + j);
            if (i > j + 1) {
              EXPECT_EQ(re[k], 0.0);  // exactly
              EXPECT_EQ(im[k], 0.0);
            } else {
              EXPECT_NEAR(std::abs(h[k]), std::abs(ref[k]), 1e-12) << n << " " << i << "," << j;
            }
          }
        EXPECT_LT(OrthogonalityError(u, n, n), 1e-14);
        EXPECT_LT(MaxDiff(Reconstruct(u, h, n), a0), 1e-13);
      }
  }
}

// --- QR ---------------------------------------------------------------------------------------------------

TEST(Qr, OneRowMatrixNegatesTheRow) {
  // A single row leaves each column one element long, so the reflector is 1 - 2 = -1 and the whole
  // row changes sign. Q is then [-1], and Q*R gives back (2, 1, 1).
  Doubles a = {2, 1, 1}, factor(1), q(1), work(1);
  QrRealFact(a.data(), 1, 3, factor.data(), nullptr, work.data());
  EXPECT_EQ(a, (Doubles{-2, -1, -1}));
  EXPECT_EQ(factor[0], 2);
  QrRealQMatrix(a.data(), 1, 3, factor.data(), q.data(), 1);
  EXPECT_EQ(q[0], -1);
}

TEST(Qr, PivotingTakesTheFirstOfEqualNormsAndStopsAtZeroColumns) {
  // Columns 1 and 2 have the largest norm (25); column 1 wins. Afterwards the remaining columns are zero.
  Doubles a = {1, 3, 0, 0, 0, 4, 0, 0, 0, 0, 5, 0};  // 3 x 4
  // A pivoted call gets m + n entries of workspace here, while the unpivoted real calls in this
  // group get by with m - 1.
  Doubles factor(3, 42), work(3 + 4);
  std::vector<int64_t> perm(4, -1);
  QrRealFact(a.data(), 3, 4, factor.data(), perm.data(), work.data());
  // perm[j] is the original column now at position j. The first swap gives the order 1, 0, 2, 3.
  // Column 0 then keeps a squared norm of 1 - (3/5)^2 = 0.64 against 25 for column 2, so the
  // second swap gives 1, 2, 0, 3.
  EXPECT_EQ(perm[0], 1);
  EXPECT_EQ(perm[1], 2);  // then column 2 (norm 25) before column 0 (norm 1)
  EXPECT_EQ(perm[2], 0);
  EXPECT_EQ(perm[3], 3);
  // |R| by hand: the norms 5 and 5, then the distance 0.8 of column 0 from the span of columns 1 and 2.
  EXPECT_NEAR(std::fabs(a[0]), 5, 1e-15);
  // In a row of width 4 the diagonal lies at indices 0, 5 and 10.
  EXPECT_NEAR(std::fabs(a[5]), 5, 1e-15);
  EXPECT_NEAR(std::fabs(a[10]), 0.8, 1e-15);

  // [1 0 0; 1 0 0]: after the first reflector the other columns are exactly zero, so their reflectors are the
  // identity and the columns are left as they are.
  Doubles b = {1, 0, 0, 1, 0, 0};
  // The 42 must be overwritten: the second factor has to come back as exactly 0, the identity's
  // beta, and not be left unset when the remaining columns are zero.
  Doubles f2(2, 42), w2(2 + 3);
  std::vector<int64_t> p2(3, -1);
  QrRealFact(b.data(), 2, 3, f2.data(), p2.data(), w2.data());
  EXPECT_EQ(p2, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(f2[1], 0);
  EXPECT_NEAR(b[0], -std::sqrt(2.0), 1e-15);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b[5], 0);
  Doubles q(4);
  // Building Q has to accept a zero factor and pass over that reflector, leaving Q orthogonal.
  QrRealQMatrix(b.data(), 2, 3, f2.data(), q.data(), 2);
  EXPECT_LT(OrthogonalityError(Join(q, {}), 2, 2), 1e-15);
}

TEST(Qr, EconomyAndNarrowerQAreTheLeadingColumnsOfTheFullQ) {
  Random rnd;
  const int64_t m = 6, n = 4;
  Doubles a = rnd.Values(m * n), factor(4), work(m - 1);
  QrRealFact(a.data(), m, n, factor.data(), nullptr, work.data());
  Doubles full(Sz(m * m));
  QrRealQMatrix(a.data(), m, n, factor.data(), full.data(), m);
  for (int64_t c : {1, 2, 4}) {
    Doubles q(Sz(m * c));
    // The requested number of columns is also the row stride of the output, so q is indexed with c
    // and full with m. Widths 1 and 2 are narrower than the number of reflectors, and 4 is the
    // economy size.
    QrRealQMatrix(a.data(), m, n, factor.data(), q.data(), c);
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < c; ++j) EXPECT_NEAR(q[Sz(i * c + j)], full[Sz(i * m + j)], 1e-15) << c;
  }
}

TEST(Qr, EmptyShapesTouchNothingButThePermutation) {
  std::vector<int64_t> perm(3, -1);
  Doubles factor = {42}, work(4, 0.0);
  // With no rows there is no reflector to make, so factor keeps its 42, but the permutation must
  // still be set to the identity for callers that index with it. Null matrix pointers are allowed
  // because an empty shape gives nothing to read.
  QrRealFact(nullptr, 0, 3, factor.data(), perm.data(), work.data());
  EXPECT_EQ(perm, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(factor[0], 42);
  QrComplexFact(nullptr, nullptr, 3, 0, nullptr, nullptr, work.data());
  QrRealQMatrix(nullptr, 0, 0, nullptr, nullptr, 0);
  QrMakeRTri(nullptr, 0, 5);
}

// The tall case has a last row entirely below the diagonal, which must be cleared as a whole. The
// wide case has a column right of the square part, which must survive.
TEST(Qr, MakeRTriClearsExactlyBelowTheDiagonal) {
  Doubles r = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 3
  QrMakeRTri(r.data(), 4, 3);
  EXPECT_EQ(r, (Doubles{1, 2, 3, 0, 5, 6, 0, 0, 9, 0, 0, 0}));
  Doubles w = {1, 2, 3, 4, 5, 6};  // 2 x 3
  QrMakeRTri(w.data(), 2, 3);
  EXPECT_EQ(w, (Doubles{1, 2, 3, 0, 5, 6}));
}

// Rows by columns: square, tall and wide shapes, down to a single row and a single column, where
// the number of reflectors is limited by a different dimension.
const int64_t kShapes[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {8, 8}, {13, 13}, {6, 3}, {3, 6}, {9, 4}, {1, 4}, {4, 1}};

// Random real and complex matrices, with and without pivoting: Q unitary, A*P = Q*R, and |R| and the
// permutation as LAPACK's.
TEST(Qr, RandomMatricesAgreeWithLapack) {
  Random rnd;
  for (const auto& shape : kShapes) {
    const int64_t m = shape[0], n = shape[1], r = std::min(m, n);
    const int mi = int(m), ni = int(n), lwork = 64 * (mi + ni);
    for (int trial = 0; trial < 6; ++trial)
      for (bool complex : {false, true})
        for (bool pivot : {false, true}) {
          const Doubles re0 = rnd.Values(m * n), im0 = complex ? rnd.Values(m * n) : Doubles(Sz(m * n), 0.0);
          const CMatrix a0 = Join(re0, im0);
          Doubles re = re0, im = im0, factor(Sz(r)), qr(Sz(m * m)), qi(Sz(m * m), 0.0);
          // One size for all four variants, 2m + n, again filled with NaN so that a read before a
          // write shows up in the factors.
          Doubles work(Sz(2 * m + n), NAN);
          std::vector<int64_t> perm(Sz(n));
          int64_t* p = pivot ? perm.data() : nullptr;
          // The zeros leave all columns free; a nonzero entry would pin its column to the front
          // and LAPACK's pivot order would no longer be comparable.
          std::vector<int> jpvt(Sz(n), 0);
          std::vector<Cd> la = ColumnMajor<Cd>(a0, m, n);
          int info = 0;
          if (complex) {
            QrComplexFact(re.data(), im.data(), m, n, factor.data(), p, work.data());
            QrComplexQMatrix(re.data(), im.data(), m, n, factor.data(), qr.data(), qi.data(), m);
            // The reflectors are stored below the diagonal of both parts, so clearing must wait
            // until Q has been built from them. The real part is cleared after the branches, for
            // both kinds.
            QrMakeRTri(im.data(), m, n);
            std::vector<Cd> tau(Sz(r)), w(Sz(lwork));
            Doubles rwork(Sz(2 * n));
            if (pivot)
              zgeqp3_(&mi, &ni, la.data(), &mi, jpvt.data(), tau.data(), w.data(), &lwork, rwork.data(), &info);
            else zgeqrf_(&mi, &ni, la.data(), &mi, tau.data(), w.data(), &lwork, &info);
          } else {
            QrRealFact(re.data(), m, n, factor.data(), p, work.data());
            QrRealQMatrix(re.data(), m, n, factor.data(), qr.data(), m);
            std::vector<double> ld = ColumnMajor<double>(a0, m, n), tau(Sz(r)), w(Sz(lwork));
            if (pivot) dgeqp3_(&mi, &ni, ld.data(), &mi, jpvt.data(), tau.data(), w.data(), &lwork, &info);
            else dgeqrf_(&mi, &ni, ld.data(), &mi, tau.data(), w.data(), &lwork, &info);
            // Copied into the complex array so that the comparison of |R| below is the same for
            // real and complex input.
            for (size_t k = 0; k < ld.size(); ++k) la[k] = ld[k];
          }
          ASSERT_EQ(info, 0);
          QrMakeRTri(re.data(), m, n);
          const CMatrix q = Join(qr, qi), rr = Join(re, im);
          CMatrix ap(Sz(m * n));
          // Column j of A*P is column perm[j] of A; without pivoting the columns stay in place.
          for (int64_t i = 0; i < m; ++i)
            for (int64_t j = 0; j < n; ++j) ap[Sz(i * n + j)] = a0[Sz(i * n + (pivot ? perm[Sz(j)] : j))];
          // A lambda, because the streamed message is evaluated only when an expectation fails, so
          // passing checks build no strings.
          const auto where = [&] {
            return std::to_string(m) + "x" + std::to_string(n) + (complex ? " complex" : " real") +
                   (pivot ? " pivoted" : "") + " trial " + std::to_string(trial);
          };
          EXPECT_LT(OrthogonalityError(q, m, m), 1e-14) << where();
          EXPECT_LT(MaxDiff(Mul(q, rr, m, m, n), ap), 1e-13) << where();
          if (pivot) {
            // jpvt counts from 1 and perm from 0: an entry 3 from LAPACK must match a 2 here.
            for (int64_t j = 0; j < n; ++j) EXPECT_EQ(perm[Sz(j)], jpvt[Sz(j)] - 1) << where();
          }
          // Only the upper triangle is compared, as la still holds LAPACK's own reflectors below
          // the diagonal. la is column-major with m rows, hence i + j * m against i * n + j.
          for (int64_t i = 0; i < r; ++i)
            for (int64_t j = i; j < n; ++j)
              EXPECT_NEAR(std::abs(rr[Sz(i * n + j)]), std::abs(la[Sz(i + j * m)]), 1e-12) << where();
        }
  }
}

}  // namespace
