#include "linalg/zia_schur.h"
#include "linalg/zia_unit_scale.h"
#include <cmath>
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
    const Cx shift{sweep % 20 == 19 ? 0.02 * static_cast<double>(sweep) : 0.0, 0};
    const Cx s = A(m - 1, m - 1) + A(m, m) + shift;
    const Cx t = A(m - 1, m - 1) * A(m, m) - A(m - 1, m) * A(m, m - 1) + shift;
    const Cx a11 = A(k, k), a12 = A(k, k + 1), a21 = A(k + 1, k), a22 = A(k + 1, k + 1), a32 = A(k + 2, k + 1);
    const Cx x = (a11 - s) * a11 + a21 * a12 + t, y = (a11 + a22 - s) * a21, z = a32 * a21;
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
    if (Abs1(pc) <= 2000 * kEps * (Abs1(pa) + Abs1(pd))) {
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

bool SchurSqrt(double* tRe, double* tIm, double* uRe, double* uIm, int64_t n, double* fRe, double* fIm,
               uint8_t* complexResult, double* estimate) {
  if (n <= 0) return EmptyResult(complexResult, estimate);
  const Planes t{tRe, tIm}, f{fRe, fIm};
  auto T = [&](int64_t i, int64_t j) { return t.Get(i * n + j); };
  auto R = [&](int64_t i, int64_t j) { return f.Get(i * n + j); };
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) f.Set(i * n + j, i == j ? PrincipalSqrt(T(i, i)) : Cx{0, 0});
  const double tNorm = OneNorm(t, n, true);
  const double negligible = static_cast<double>(n) * kEps * tNorm;
  for (int64_t e = 1; e < n; ++e)
    for (int64_t p = 0; p + e < n; ++p) {
      const int64_t q = p + e;
      Cx s = T(p, q);
      for (int64_t k = p + 1; k < q; ++k) s = s - R(p, k) * R(k, q);
      const Cx d = R(p, p) + R(q, q);
      // d is 0 only for two zero eigenvalues (principal roots have non-negative real parts).
      if (IsZero(d)) {
        if (Modulus(s.re, s.im) > negligible) return false;
      } else {
        f.Set(p * n + q, Divide(s, d));
      }
    }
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
