#include "linalg/zia_schur.h"
#include "linalg/zia_unit_scale.h"
#include <cmath>
#include <complex>
#include "linalg/zia_expm.h"
#include "linalg/zia_householder.h"
#include "linalg/zia_planes.h"

using namespace zia_planes;

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// --- Real and complex 2 x 2 rotations ------------------------------------------------------------------------

// Columns j-1, j over rows [r0, r1): col(j-1) <- cs*col(j-1) + sn*col(j), col(j) <- cs*col(j) - sn*col(j-1).
void RotateColumns(double* a, int64_t n, int64_t j, int64_t r0, int64_t r1, double cs, double sn) {
  for (int64_t r = r0; r < r1; ++r) {
    const double x = At(a, r * n + j - 1), y = At(a, r * n + j);
    Put(a, r * n + j - 1, cs * x + sn * y);
    Put(a, r * n + j, cs * y - sn * x);
  }
}

// Rows i-1, i over columns [c0, n) with the same formulas.
void RotateRows(double* a, int64_t n, int64_t i, int64_t c0, double cs, double sn) {
  for (int64_t c = c0; c < n; ++c) {
    const double x = At(a, (i - 1) * n + c), y = At(a, i * n + c);
    Put(a, (i - 1) * n + c, cs * x + sn * y);
    Put(a, i * n + c, cs * y - sn * x);
  }
}

// The unitary Q = [z1 -z2; conj(z2) conj(z1)] on columns j-1, j over rows [r0, r1) (A <- A*Q) ...
void RotateColumns(Planes a, int64_t n, int64_t j, int64_t r0, int64_t r1, Cx z1, Cx z2) {
  for (int64_t r = r0; r < r1; ++r) {
    const Cx x = a.Get(r * n + j - 1), y = a.Get(r * n + j);
    a.Set(r * n + j - 1, z1 * x + Conj(z2) * y);
    a.Set(r * n + j, Conj(z1) * y - z2 * x);
  }
}

// ... and Q^H on rows i-1, i over columns [c0, n) (A <- Q^H*A).
void RotateRows(Planes a, int64_t n, int64_t i, int64_t c0, Cx z1, Cx z2) {
  for (int64_t c = c0; c < n; ++c) {
    const Cx x = a.Get((i - 1) * n + c), y = a.Get(i * n + c);
    a.Set((i - 1) * n + c, Conj(z1) * x + z2 * y);
    a.Set(i * n + c, z1 * y - Conj(z2) * x);
  }
}

// The principal square root; an imaginary part of -0 counts as positive, so equal eigenvalues get equal roots.
Cx PrincipalSqrt(Cx d) {
  const double mod = Modulus(d.re, d.im);
  if (mod == 0) return {0, 0};
  if (d.re > 0) {
    const double re = std::sqrt((d.re + mod) / 2);
    return {re, d.im / (2 * re)};
  }
  double im = std::sqrt((mod - d.re) / 2);
  if (d.im < 0) im = -im;
  return {d.im / (2 * im), im};
}

// The largest column sum of moduli over the upper triangle (upperOnly) or the whole matrix.
double OneNorm(Planes a, int64_t n, bool upperOnly) {
  double best = 0;
  for (int64_t j = 0; j < n; ++j) {
    double sum = 0;
    const int64_t last = upperOnly ? j : n - 1;
    for (int64_t i = 0; i <= last; ++i) sum += Modulus(At(a.re, i * n + j), At(a.im, i * n + j));
    if (sum > best || std::isnan(sum)) best = sum;
  }
  return best;
}

double ClampEstimate(double e) {
  if (e < kEps) return kEps;
  if (e > 1) return 1;
  return e;
}

bool EmptyResult(uint8_t* complexResult, double* estimate) {
  if (complexResult) *complexResult = 0;
  if (estimate) *estimate = 0;
  return true;
}

// F (upper triangular) <- U*F*U^H through T's storage, then the complex-result flag.
void BackTransform(Planes t, Planes u, Planes f, int64_t n, uint8_t* complexResult) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      Cx s{0, 0};
      for (int64_t k = 0; k <= j; ++k) s = s + u.Get(i * n + k) * f.Get(k * n + j);
      t.Set(i * n + j, s);
    }
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      Cx s{0, 0};
      for (int64_t k = 0; k < n; ++k) s = s + t.Get(i * n + k) * Conj(u.Get(j * n + k));
      f.Set(i * n + j, s);
    }
  if (!complexResult) return;
  double imagNorm = 0;
  for (int64_t j = 0; j < n; ++j) {
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += std::fabs(At(f.im, i * n + j));
    if (sum > imagNorm) imagNorm = sum;
  }
  *complexResult = imagNorm > 10 * kEps * OneNorm(f, n, false) ? 1 : 0;
}

// Whether the complex element counts as non-zero in the convergence test and the window search.
inline bool NonZero(Planes a, int64_t i) { return At(a.re, i) != 0 || At(a.im, i) != 0; }
inline double Abs1(Cx a) { return std::fabs(a.re) + std::fabs(a.im); }

}  // namespace

// --- Real Schur form --------------------------------------------------------------------------------------

static bool SchurRealUnit(double* a, int64_t n, double* u, uint8_t* complexPair, double* work) {
  HessenbergReal(a, n, u, work);
  if (n <= 0) return false;
  auto A = [&](int64_t i, int64_t j) { return At(a, i * n + j); };
  const int64_t limit = 100 * n;
  // As in the complex form below: rounding level of the whole matrix also counts as negligible.
  double norm = 0;
  for (int64_t j = 0; j < n; ++j) {
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += std::fabs(A(i, j));
    norm = sum > norm || std::isnan(sum) ? sum : norm;
  }
  const double floor = kEps * norm;
  for (int64_t sweep = 0;;) {
    for (int64_t k = 1; k < n; ++k)
      if (kEps * (std::fabs(A(k, k)) + std::fabs(A(k - 1, k - 1))) > std::fabs(A(k, k - 1)) ||
          std::fabs(A(k, k - 1)) <= floor)
        Put(a, k * n + k - 1, 0.0);
    // The window ends at the lowest row m whose subdiagonal element and the one above it are both non-zero.
    int64_t j = 0;
    while (j < n - 2 && !(A(n - 1 - j, n - 2 - j) != 0 && A(n - 2 - j, n - 3 - j) != 0)) ++j;
    if (j >= n - 2) break;
    const int64_t m = n - 1 - j;
    int64_t k = m;
    while (k > 0 && A(k, k - 1) != 0) --k;
    const int64_t size = m - k + 1;
    const double shift = sweep % 10 == 9 ? 0.02 * static_cast<double>(sweep) : 0.0;
    const double s = A(m - 1, m - 1) + A(m, m) + shift;
    const double t = A(m - 1, m - 1) * A(m, m) - A(m - 1, m) * A(m, m - 1) + shift;
    const double a11 = A(k, k), a12 = A(k, k + 1), a21 = A(k + 1, k), a22 = A(k + 1, k + 1), a32 = A(k + 2, k + 1);
    const double first[3] = {(a11 - s) * a11 + a21 * a12 + t, (a11 + a22 - s) * a21, a32 * a21};
    for (int64_t J = 0; J <= size - 2; ++J) {
      const int64_t len = J == size - 2 ? 2 : 3, row = k + J;
      double v[2], beta;
      if (J == 0) HouseholderReal(first, len, 1, v, 1, &beta);
      else HouseholderReal(a + row * n + row - 1, len, n, v, 1, &beta);
      HouseholderRealMultL(a + row * n, len, n, n, v, 1, beta);
      if (J > 0 && shift == 0)
        for (int64_t r = row + 1; r < row + len; ++r) Put(a, r * n + row - 1, 0.0);
      HouseholderRealMultR(a + row, n, len, n, v, 1, beta);
      if (u) HouseholderRealMultR(u + row, n, len, n, v, 1, beta);
    }
    if (++sweep == limit) return false;
  }
  // Standardise the 2 x 2 blocks: real pairs are split by a rotation, complex pairs stay.
  if (complexPair) *complexPair = 0;
  for (int64_t k = 1; k < n;) {
    const double pa = A(k - 1, k - 1), pb = A(k - 1, k), pc = A(k, k - 1), pd = A(k, k);
    // A NaN keeps the block (its eigenvalues are NaN), where the split branch would write 0 over it.
    if (!(std::fabs(pc) <= 2 * kEps * (std::fabs(pd) + std::fabs(pa)))) {
      const double p = pa - pd, disc = p * p + 4 * pb * pc;
      if (disc >= 0) {
        const double K = (p + (p >= 0 ? 1 : -1) * std::sqrt(disc)) / 2;
        const double rho = std::sqrt(pc * pc + K * K), cs = K / rho, sn = pc / rho;
        RotateColumns(a, n, k, 0, k + 1, cs, sn);
        RotateRows(a, n, k, k - 1, cs, sn);
        if (u) RotateColumns(u, n, k, 0, n, cs, sn);
        Put(a, k * n + k - 1, 0.0);
      } else if (complexPair) {
        *complexPair = 1;
      }
      if (k + 1 < n) Put(a, (k + 1) * n + k, 0.0);
      k += 2;
    } else {
      Put(a, k * n + k - 1, 0.0);
      k += 1;
    }
  }
  for (int64_t i = 2; i < n; ++i)
    for (int64_t c = 0; c <= i - 2; ++c) Put(a, i * n + c, 0.0);
  return true;
}

void SchurRealToComplex(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n) {
  for (int64_t k = 0; k < n * n; ++k) Put(tIm, k, 0.0);
  if (uRe)
    for (int64_t k = 0; k < n * n; ++k) Put(uIm, k, 0.0);
  const Planes t{tRe, tIm}, u{uRe, uIm};
  for (int64_t i = 1; i < n;) {
    const double a = At(tRe, (i - 1) * n + i - 1), b = At(tRe, (i - 1) * n + i), c = At(tRe, i * n + i - 1),
                 d = At(tRe, i * n + i);
    if (std::fabs(c) > 2 * kEps * (std::fabs(d) + std::fabs(a))) {
      const double p = a - d, disc = p * p + 4 * b * c;
      Cx z;
      double e;
      if (disc >= 0) {
        const double K = (p + (p >= 0 ? 1 : -1) * std::sqrt(disc)) / 2;
        const double rho = std::sqrt(c * c + K * K);
        z = {K / rho, 0};
        e = c / rho;
      } else {
        // z is the first component of the eigenvector for (a + d)/2 + i*tau, which so ends on top.
        const double tau = std::sqrt(-disc) / 2;
        const double rho = std::sqrt(c * c + tau * tau + p * p / 4);
        z = {p / 2 / rho, tau / rho};
        e = c / rho;
      }
      // Q = [z -e; e conj(z)]: T <- Q^H*T*Q, U <- U*Q.
      const Cx ze{e, 0};
      RotateColumns(t, n, i, 0, i + 1, z, ze);
      RotateRows(t, n, i, i - 1, z, ze);
      if (uRe) RotateColumns(u, n, i, 0, n, z, ze);
      t.Set(i * n + i - 1, {0, 0});
      if (i + 1 < n) Put(tRe, (i + 1) * n + i, 0.0);
      i += 2;
    } else {
      Put(tRe, i * n + i - 1, 0.0);
      i += 1;
    }
  }
}

// --- Complex Schur form -----------------------------------------------------------------------------------

static bool SchurComplexUnit(double* aRe, double* aIm, int64_t n, double* uRe, double* uIm, double* work) {
  HessenbergComplex(aRe, aIm, n, uRe, uIm, work);
  if (n <= 0) return false;
  const Planes a{aRe, aIm}, u{uRe, uIm};
  auto A = [&](int64_t i, int64_t j) { return a.Get(i * n + j); };
  auto NZ = [&](int64_t i, int64_t j) { return NonZero(a, i * n + j); };
  const int64_t limit = 100 * n;
  // A subdiagonal element at rounding level of the whole matrix is dropped as well as one small beside its
  // neighbours: a cluster of equal eigenvalues leaves its block's subdiagonal at that level, where shifts no
  // longer reduce it.
  const double floor = kEps * OneNorm(a, n, false);
  for (int64_t sweep = 0;;) {
    for (int64_t k = 1; k < n; ++k)
      if (kEps * (Abs1(A(k, k)) + Abs1(A(k - 1, k - 1))) > Abs1(A(k, k - 1)) || Abs1(A(k, k - 1)) <= floor)
        a.Set(k * n + k - 1, {0, 0});
    int64_t j = 0;
    while (j < n - 2 && !(NZ(n - 1 - j, n - 2 - j) && NZ(n - 2 - j, n - 3 - j))) ++j;
    if (j >= n - 2) break;
    const int64_t m = n - 1 - j;
    int64_t k = m;
    while (k > 0 && NZ(k, k - 1)) --k;
    const int64_t size = m - k + 1;
    const Cx a11 = A(k, k), a12 = A(k, k + 1), a21 = A(k + 1, k), a22 = A(k + 1, k + 1), a32 = A(k + 2, k + 1);
    Cx x, y;
    if (sweep % 20 == 19) {
      const Cx shift{0.02 * static_cast<double>(sweep), 0};
      const Cx s = A(m - 1, m - 1) + A(m, m) + shift;
      const Cx t = A(m - 1, m - 1) * A(m, m) - A(m - 1, m) * A(m, m - 1) + shift;
      x = (a11 - s) * a11 + a21 * a12 + t;
      y = (a11 + a22 - s) * a21;
    } else {
      // The shifts are the trailing block's eigenvalues l1, l2, and the first column of (H - l1)(H - l2) is
      // formed from the differences a11 - l: within a cluster of equal eigenvalues they are small and
      // exact, where the expanded a11^2 - (l1 + l2)*a11 + l1*l2 loses them to cancellation and the sweeps
      // stall with the cluster's subdiagonal a few eps*|A| away from deflating.
      const Cx half = 0.5 * (A(m - 1, m - 1) - A(m, m)), mid = 0.5 * (A(m - 1, m - 1) + A(m, m));
      const Cx r = PrincipalSqrt(half * half + A(m - 1, m) * A(m, m - 1));
      const Cx l1 = mid + r, l2 = mid - r;
      x = (a11 - l1) * (a11 - l2) + a21 * a12;
      y = ((a11 - l1) + (a22 - l2)) * a21;
    }
    const Cx z = a32 * a21;
    const double firstRe[3] = {x.re, y.re, z.re}, firstIm[3] = {x.im, y.im, z.im};
    for (int64_t J = 0; J <= size - 2; ++J) {
      const int64_t len = J == size - 2 ? 2 : 3, row = k + J;
      double vRe[2], vIm[2], beta;
      if (J == 0) HouseholderComplex(firstRe, firstIm, len, 1, vRe, vIm, 1, &beta);
      else HouseholderComplex(aRe + row * n + row - 1, aIm + row * n + row - 1, len, n, vRe, vIm, 1, &beta);
      HouseholderComplexMultL(aRe + row * n, aIm + row * n, len, n, n, vRe, beta, vIm, 1);
      if (J > 0)
        for (int64_t r = row + 1; r < row + len; ++r) a.Set(r * n + row - 1, {0, 0});
      HouseholderComplexMultR(aRe + row, aIm + row, n, len, n, vRe, beta, vIm, 1);
      if (uRe) HouseholderComplexMultR(uRe + row, uIm + row, n, len, n, vRe, beta, vIm, 1);
    }
    if (++sweep == limit) return false;
  }
  // Triangularise the remaining 2 x 2 blocks whose subdiagonal element is not negligible.
  for (int64_t l = 1; l < n;) {
    const Cx pa = A(l - 1, l - 1), pb = A(l - 1, l), pc = A(l, l - 1), pd = A(l, l);
    // Only a subdiagonal element that the sweeps' own test would drop stays (as 0): a block left at a few
    // thousand eps, as a cluster's neighbour can be, would otherwise stand as that much backward error.
    if (Abs1(pc) <= kEps * (Abs1(pa) + Abs1(pd))) {
      a.Set(l * n + l - 1, {0, 0});
      l += 1;
      continue;
    }
    // w = conj(c)/c, a unit number; its imaginary part -2*re*im/|c|^2 is formed from ratios of c's parts.
    const double c2 = Norm2(pc);
    const Cx w{(pc.re * pc.re - pc.im * pc.im) / c2,
               pc.re == 0 || pc.im == 0 ? 0.0 : -2 / (pc.im / pc.re + pc.re / pc.im)};
    const Cx p = w * (pa - pd);
    const Cx r = PrincipalSqrt(p * p + 4.0 * (pb * pc * w * w));
    const Cx xh = 0.5 * (p + (p.re >= 0 ? 1.0 : -1.0) * r);
    const double rho = std::sqrt(Norm2(xh) + c2);
    const Cx z1 = (1 / rho) * xh, z2 = (1 / rho) * pc;
    RotateColumns(a, n, l, 0, n, z1, z2);
    RotateRows(a, n, l, 0, z1, z2);
    if (uRe) RotateColumns(u, n, l, 0, n, z1, z2);
    if (l + 1 < n) a.Set((l + 1) * n + l, {0, 0});
    l += 2;
  }
  return true;
}

// --- Functions of a triangular matrix ---------------------------------------------------------------------

bool Parlett(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double* fRe, double* fIm,
             uint8_t* complexResult, double* estimate) {
  if (n <= 0) return EmptyResult(complexResult, estimate);
  const Planes t{tRe, tIm}, f{fRe, fIm};
  auto T = [&](int64_t i, int64_t j) { return t.Get(i * n + j); };
  auto F = [&](int64_t i, int64_t j) { return f.Get(i * n + j); };
  const double tNorm = OneNorm(t, n, true);
  // Elements at or below this size couple nothing: their share of f(T) is at the level of the rounding
  // errors the Schur reduction has already made. |re| + |im| is within a factor sqrt(2) of the modulus and
  // needs no square root in the innermost loop.
  const double negligible = static_cast<double>(n) * kEps * tNorm;
  auto Couples = [&](int64_t i, int64_t j) { return Abs1(T(i, j)) > negligible; };
  // reached(p, q), kept in T's strictly lower triangle: q is reached from p through coupling elements.
  auto Reached = [&](int64_t p, int64_t q) { return At(tRe, q * n + p) != 0; };
  double delta = Norm2(T(0, 0));
  for (int64_t e = 1; e < n; ++e)
    for (int64_t p = 0; p + e < n; ++p) {
      const int64_t q = p + e;
      bool reached = Couples(p, q);
      Cx s = T(p, q) * (F(q, q) - F(p, p));
      for (int64_t k = p + 1; k < q; ++k) {
        s = s + (T(p, k) * F(k, q) - F(p, k) * T(k, q));
        if (!reached && Reached(p, k) && Couples(k, q)) reached = true;
      }
      Put(tRe, q * n + p, reached ? 1.0 : 0.0);
      const Cx d = T(q, q) - T(p, p);
      if (IsZero(d)) {
        if (reached) return false;  // a defective pair: f(T)(p, q) needs derivatives of f
      } else {
        f.Set(p * n + q, Divide(s, d));
      }
      const double d2 = Norm2(d);
      if (d2 < delta) delta = d2;
    }
  if (estimate) {
    const double root = std::sqrt(delta);
    *estimate = ClampEstimate(root > kEps ? tNorm * kEps / root : tNorm);
  }
  BackTransform(t, {uRe, uIm}, f, n, complexResult);
  return true;
}

namespace {

// R = the principal square root of the upper-triangular T (R may be T's storage: each element of T is read
// only to form the same element of R, and after the elements R needs for it). Below the diagonal R gets 0.
// False when a zero eigenvalue is coupled to another zero eigenvalue (beyond `negligible`).
bool TriangularRoot(Planes t, Planes r, int64_t n, double negligible) {
  auto T = [&](int64_t i, int64_t j) { return t.Get(i * n + j); };
  auto R = [&](int64_t i, int64_t j) { return r.Get(i * n + j); };
  for (int64_t i = 0; i < n; ++i) {
    r.Set(i * n + i, PrincipalSqrt(T(i, i)));
    for (int64_t j = 0; j < i; ++j) r.Set(i * n + j, {0, 0});
  }
  for (int64_t e = 1; e < n; ++e)
    for (int64_t p = 0; p + e < n; ++p) {
      const int64_t q = p + e;
      Cx s = T(p, q);
      for (int64_t k = p + 1; k < q; ++k) s = s - R(p, k) * R(k, q);
      const Cx d = R(p, p) + R(q, q);
      // d is 0 only for two zero eigenvalues (principal roots have non-negative real parts).
      if (IsZero(d)) {
        if (Modulus(s.re, s.im) > negligible) return false;
        r.Set(p * n + q, {0, 0});
      } else {
        r.Set(p * n + q, Divide(s, d));
      }
    }
  return true;
}

}  // namespace

bool SchurSqrt(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double* fRe, double* fIm,
               uint8_t* complexResult, double* estimate) {
  if (n <= 0) return EmptyResult(complexResult, estimate);
  const Planes t{tRe, tIm}, f{fRe, fIm};
  auto T = [&](int64_t i, int64_t j) { return t.Get(i * n + j); };
  auto R = [&](int64_t i, int64_t j) { return f.Get(i * n + j); };
  SnapToNegativeAxis(tRe, tIm, n);
  const double tNorm = OneNorm(t, n, true);
  if (!TriangularRoot(t, f, n, static_cast<double>(n) * kEps * tNorm)) return false;
  if (estimate) {
    // |R*R - T|_1 / |T|_1 over the upper triangle.
    double worst = 0;
    for (int64_t j = 0; j < n; ++j) {
      double sum = 0;
      for (int64_t i = 0; i <= j; ++i) {
        Cx r2{0, 0};
        for (int64_t k = i; k <= j; ++k) r2 = r2 + R(i, k) * R(k, j);
        const Cx diff = r2 - T(i, j);
        sum += Modulus(diff.re, diff.im);
      }
      if (sum > worst || std::isnan(sum)) worst = sum;
    }
    *estimate = tNorm == 0 ? kEps : ClampEstimate(worst / tNorm);
  }
  BackTransform(t, {uRe, uIm}, f, n, complexResult);
  return true;
}

void SnapToNegativeAxis(double* tRe, double* tIm, int64_t n) {
  const Planes t{tRe, tIm};
  const double negligible = static_cast<double>(n) * kEps * OneNorm(t, n, true);
  for (int64_t k = 0; k < n; ++k) {
    const Cx z = t.Get(k * n + k);
    if (z.re < 0 && std::fabs(z.im) <= negligible) t.Set(k * n + k, {z.re, 0.0});
  }
}

namespace {

// Gauss-Legendre nodes x_j and weights w_j on [0, 1]: the diagonal Pade approximant of log(1 + x) of degree
// m is sum_j w_j*x/(1 + x_j*x) over the m-point rule (rows m = 1 .. 7, computed to 50 digits).
struct PadeTerm {
  double node, weight;
};
constexpr PadeTerm kPadeTerms[7][7] = {
    {{0.5, 1}},
    {{0.21132486540518711, 0.5}, {0.78867513459481287, 0.5}},
    {{0.11270166537925831, 0.27777777777777779}, {0.5, 0.44444444444444442},
     {0.8872983346207417, 0.27777777777777779}},
    {{0.069431844202973714, 0.17392742256872692}, {0.33000947820757187, 0.32607257743127305},
     {0.66999052179242813, 0.32607257743127305}, {0.93056815579702634, 0.17392742256872692}},
    {{0.046910077030668004, 0.11846344252809454}, {0.23076534494715845, 0.23931433524968324},
     {0.5, 0.28444444444444444}, {0.7692346550528415, 0.23931433524968324},
     {0.95308992296933204, 0.11846344252809454}},
    {{0.033765242898423989, 0.085662246189585178}, {0.16939530676686773, 0.1803807865240693},
     {0.38069040695840156, 0.23395696728634552}, {0.61930959304159849, 0.23395696728634552},
     {0.83060469323313224, 0.1803807865240693}, {0.96623475710157603, 0.085662246189585178}},
    {{0.025446043828620736, 0.064742483084434851}, {0.12923440720030277, 0.13985269574463832},
     {0.29707742431130141, 0.19091502525255946}, {0.5, 0.2089795918367347},
     {0.70292257568869854, 0.19091502525255946}, {0.87076559279969723, 0.13985269574463832},
     {0.9745539561713793, 0.064742483084434851}},
};
// theta_m: the largest |X|_1 with |r_m(-|X|_1) - log(1 - |X|_1)| <= 2^-53, which bounds |r_m(X) - log(I + X)|
// (rounded down from 50-digit values).
constexpr double kPadeTheta[7] = {1.10e-5, 1.81e-3, 1.62e-2, 5.38e-2, 1.13e-1, 1.86e-1, 2.64e-1};
// Enough roots for any logarithm below the overflow threshold (2^s times theta_7 reaches |log T|).
constexpr int kMaxLogRoots = 1100;

std::complex<double> Std(Cx z) { return {z.re, z.im}; }
Cx FromStd(std::complex<double> z) { return {z.real(), z.imag()}; }

// The principal logarithm of a non-zero z.
Cx PrincipalLog(Cx z) { return {std::log(Modulus(z.re, z.im)), std::atan2(z.im, z.re)}; }

// log([a t; 0 b])(1, 2) without the cancellation of log b - log a for close a and b: through
// log(b/a) = 2*atanh((b - a)/(b + a)) and the unwinding number of log b - log a.
Cx LogSuperdiagonal(Cx a, Cx b, Cx t) {
  const Cx diff = b - a, sum = a + b;
  if (IsZero(diff)) return Divide(t, a);
  const Cx logDiff = PrincipalLog(b) - PrincipalLog(a);
  if (Modulus(diff.re, diff.im) > 0.5 * Modulus(sum.re, sum.im)) return Divide(t * logDiff, diff);
  const double pi = 3.14159265358979323846;
  const double unwinding = std::ceil((logDiff.im - pi) / (2 * pi));
  const Cx ratioLog = 2.0 * FromStd(std::atanh(Std(Divide(diff, sum))));
  return Divide(t * (ratioLog + Cx{0, 2 * pi * unwinding}), diff);
}

// |W - I|_1 over the upper triangle of W.
double DistanceFromIdentity(Planes w, int64_t n) {
  double best = 0;
  for (int64_t j = 0; j < n; ++j) {
    double sum = 0;
    for (int64_t i = 0; i <= j; ++i) {
      const Cx x = w.Get(i * n + j) - Cx{i == j ? 1.0 : 0.0, 0};
      sum += Modulus(x.re, x.im);
    }
    if (sum > best || std::isnan(sum)) best = sum;
  }
  return best;
}

}  // namespace

bool TriangularLog(const double* tRe, const double* tIm, int64_t n, double* lRe, double* lIm, double* work,
                   int* roots) {
  const Planes t{const_cast<double*>(tRe), const_cast<double*>(tIm)}, l{lRe, lIm};
  const Planes w{work, work + n * n}, y{work + 2 * n * n, work + 2 * n * n + n};
  auto T = [&](int64_t i, int64_t j) { return t.Get(i * n + j); };
  auto W = [&](int64_t i, int64_t j) { return w.Get(i * n + j); };
  for (int64_t k = 0; k < n; ++k)
    if (IsZero(T(k, k))) return false;
  const double negligible = static_cast<double>(n) * kEps * OneNorm(t, n, true);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) w.Set(i * n + j, i <= j ? T(i, j) : Cx{0, 0});
  // Square roots until |W - I| is within theta_7; one more when it lowers the degree by more than one (the
  // root costs about a third of a degree's solves), at most one such extra root.
  int s = 0, m = 7;
  for (int extra = 0;;) {
    const double tau = DistanceFromIdentity(w, n);
    if (tau <= kPadeTheta[6]) {
      ++extra;
      int j1 = 3, j2 = 3;
      while (tau > kPadeTheta[j1 - 1]) ++j1;
      while (tau / 2 > kPadeTheta[j2 - 1]) ++j2;
      if (j1 - j2 <= 1 || extra == 2) {
        m = j1;
        break;
      }
    }
    if (s == kMaxLogRoots || !(tau == tau)) return false;
    if (!TriangularRoot(w, w, n, negligible)) return false;
    ++s;
  }
  *roots = s;
  // X = W - I, its diagonal as (a - 1)/((1 + a^(1/2))(1 + a^(1/4)) ... (1 + a^(1/2^s))), free of the
  // cancellation of a^(1/2^s) - 1.
  for (int64_t k = 0; k < n; ++k) {
    const Cx a = T(k, k);
    Cx root = a, denominator{1, 0};
    for (int r = 0; r < s; ++r) {
      root = PrincipalSqrt(root);
      denominator = denominator * (root + Cx{1, 0});
    }
    w.Set(k * n + k, Divide(a - Cx{1, 0}, denominator));
  }
  // L = 2^s * sum_j w_j*(I + x_j*X)^-1*X, column by column through back substitution into y.
  for (int64_t k = 0; k < n * n; ++k) l.Set(k, {0, 0});
  const double scale = std::ldexp(1.0, s);
  for (int j = 0; j < m; ++j) {
    const double x = kPadeTerms[m - 1][j].node, weight = scale * kPadeTerms[m - 1][j].weight;
    for (int64_t c = 0; c < n; ++c) {
      for (int64_t i = c; i >= 0; --i) {
        Cx sum = W(i, c);
        for (int64_t k = i + 1; k <= c; ++k) sum = sum - x * (W(i, k) * y.Get(k));
        const Cx v = Divide(sum, Cx{1, 0} + x * W(i, i));
        y.Set(i, v);
        l.Set(i * n + c, l.Get(i * n + c) + weight * v);
      }
    }
  }
  for (int64_t k = 0; k < n; ++k) l.Set(k * n + k, PrincipalLog(T(k, k)));
  for (int64_t k = 0; k + 1 < n; ++k) l.Set(k * n + k + 1, LogSuperdiagonal(T(k, k), T(k + 1, k + 1), T(k, k + 1)));
  return true;
}

bool SchurLog(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double* fRe, double* fIm, double* work,
              uint8_t* complexResult, double* estimate) {
  if (n <= 0) return EmptyResult(complexResult, estimate);
  SnapToNegativeAxis(tRe, tIm, n);
  int roots = 0;
  if (!TriangularLog(tRe, tIm, n, fRe, fIm, work, &roots)) return false;
  if (estimate) *estimate = ClampEstimate(static_cast<double>(roots + 1) * static_cast<double>(n) * kEps);
  BackTransform({tRe, tIm}, {uRe, uIm}, {fRe, fIm}, n, complexResult);
  return true;
}

bool SchurPowerByLog(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double pRe, double pIm,
                     double* f, double* work, uint8_t* complexResult) {
  if (n <= 0) return EmptyResult(complexResult, nullptr);
  SnapToNegativeAxis(tRe, tIm, n);
  // p*log(T) in `work` (as one complex matrix), the logarithm's own work after it; then exp(p*log(T)) in F,
  // the exponential's work after p*log(T).
  const int64_t nn = n * n;
  int roots = 0;
  if (!TriangularLog(tRe, tIm, n, work, work + nn, work + 2 * nn, &roots)) return false;
  const Planes l{work, work + nn};
  for (int64_t k = 0; k < nn; ++k) l.Set(k, Cx{pRe, pIm} * l.Get(k));
  ExpmComplex(work, n, f, work + 2 * nn);
  BackTransform({tRe, tIm}, {uRe, uIm}, {f, f + nn}, n, complexResult);
  return true;
}

// T scales with A, U does not: the sweeps run on A scaled towards unit size, and T is scaled back.
bool SchurReal(double* a, int64_t n, double* u, uint8_t* complexPair, double* work) {
  const int e = n > 0 ? ZIAUnitScaleExponent(a, nullptr, n * n) : 0;
  ZIAScaleByPowerOfTwo(a, n * n, -e);
  const bool ok = SchurRealUnit(a, n, u, complexPair, work);
  ZIAScaleByPowerOfTwo(a, n * n, e);
  return ok;
}

bool SchurComplex(double* aRe, double* aIm, int64_t n, double* uRe, double* uIm, double* work) {
  const int e = n > 0 ? ZIAUnitScaleExponent(aRe, aIm, n * n) : 0;
  ZIAScaleByPowerOfTwo(aRe, n * n, -e);
  ZIAScaleByPowerOfTwo(aIm, n * n, -e);
  const bool ok = SchurComplexUnit(aRe, aIm, n, uRe, uIm, work);
  ZIAScaleByPowerOfTwo(aRe, n * n, e);
  ZIAScaleByPowerOfTwo(aIm, n * n, e);
  return ok;
}
