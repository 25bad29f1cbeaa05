#include "control/zia_discretise.h"

#include <cmath>

#include "control/zia_lti.h"
#include "linalg/zia_expm.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_poly.h"

using namespace zia_planes;

namespace {

void Clear(double* p, int64_t count) {
  for (int64_t k = 0; k < count; ++k) Put(p, k, 0);
}

// p (j coefficients) := p * (u z + v), j + 1 coefficients, in place.
void MultiplyLinear(double* p, int64_t j, double u, double v) {
  if (j == 0) return;
  Put(p, j, v * At(p, j - 1));
  for (int64_t i = j - 1; i >= 1; --i) Put(p, i, u * At(p, i) + v * At(p, i - 1));
  Put(p, 0, u * At(p, 0));
}

// The sum of the coefficients: the polynomial's value at 1.
double ValueAtOne(const double* p, int64_t count) {
  double s = 0;
  for (int64_t k = 0; k < count; ++k) s += At(p, k);
  return s;
}

}  // namespace

bool ContToDiscreteZOH(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                       double T, double* scratch) {
  const double d0 = At(den, 0);
  if (n <= 0) {
    Put(dend, 0, 1);
    if (numd && m >= 0) Put(numd, 0, At(num, 0) / d0);
    return true;
  }
  // M = T * [observer companion form of den, 0; output row e_0, 0], of order g = n + 1: its exponential holds
  // Phi = e^(AT) top left and c = e_0 integrated over one period in row n.
  const int64_t g = n + 1;
  double* mat = scratch;
  double* e = scratch + g * g;
  double* work = scratch + 2 * g * g;
  Clear(mat, g * g);
  for (int64_t i = 0; i < n; ++i) Put(mat, i * g, -At(den, i + 1) * T / d0);
  for (int64_t i = 0; i + 1 < n; ++i) Put(mat, i * g + i + 1, T);
  Put(mat, n * g, T);
  ExpmReal(mat, g, e, work);
  // dend = det(zI - Phi), Phi copied to the start (the exponential's input is spent).
  for (int64_t r = 0; r < n; ++r)
    for (int64_t q = 0; q < n; ++q) Put(mat, r * n + q, At(e, r * g + q));
  bool ok = CharPolyReal(mat, n, dend, work, nullptr);
  if (!numd) return ok;
  // The numerator by the rank-one identity with the input vector b of the observer form (times den[0]):
  // det(zI - Phi + b c) - det(zI - Phi) = c adj(zI - Phi) b.
  double* b = work + 4 * n + 1;
  double* cs = b + n;
  if (m == n) {
    for (int64_t i = 0; i < n; ++i) Put(b, i, At(num, i + 1) - At(num, 0) * At(den, i + 1) / d0);
  } else {
    Clear(b, n);
    for (int64_t i = 0; i <= m; ++i) Put(b, n - 1 - m + i, At(num, i));
  }
  for (int64_t r = 0; r < n; ++r)
    for (int64_t q = 0; q < n; ++q) Put(mat, r * n + q, At(e, r * g + q) - At(b, r) * At(e, n * g + q));
  ok = CharPolyReal(mat, n, cs, work, nullptr) && ok;
  if (m == n) {
    for (int64_t k = 0; k <= n; ++k) Put(numd, k, (At(cs, k) + (At(num, 0) - 1) * At(dend, k)) / d0);
  } else {
    for (int64_t k = 1; k <= n; ++k) Put(numd, k - 1, (At(cs, k) - At(dend, k)) / d0);
  }
  return ok;
}

void SSContToDiscreteZOH(const double* a, const double* b, int64_t n, int64_t nu, double* ad, double* bd, double T,
                         double* scratch) {
  const int64_t g = n + nu;
  double* mat = scratch;
  double* e = scratch + g * g;
  Clear(mat, g * g);
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t q = 0; q < n; ++q) Put(mat, r * g + q, At(a, r * n + q) * T);
    for (int64_t q = 0; q < nu; ++q) Put(mat, r * g + n + q, At(b, r * nu + q) * T);
  }
  ExpmReal(mat, g, e, scratch + 2 * g * g);
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t q = 0; q < n; ++q) Put(ad, r * n + q, At(e, r * g + q));
    for (int64_t q = 0; q < nu; ++q) Put(bd, r * nu + q, At(e, r * g + n + q));
  }
}

void SSContToDiscreteFOH(const double* a, const double* b, const double* c, const double* d, int64_t n, int64_t nu,
                         double T, int64_t ny, double* ad, double* bd, double* dd, double* scratch, double* x0,
                         const double* u0) {
  const int64_t g = n + 2 * nu;
  double* mat = scratch;
  double* e = scratch + g * g;
  Clear(mat, g * g);
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t q = 0; q < n; ++q) Put(mat, r * g + q, At(a, r * n + q) * T);
    for (int64_t q = 0; q < nu; ++q) Put(mat, r * g + n + q, At(b, r * nu + q) * T);
  }
  for (int64_t r = 0; r < nu; ++r) Put(mat, (n + r) * g + n + nu + r, 1);
  ExpmReal(mat, g, e, scratch + 2 * g * g);
  const auto phi = [&](int64_t r, int64_t q) { return At(e, r * g + q); };
  const auto g1 = [&](int64_t r, int64_t q) { return At(e, r * g + n + q); };
  const auto g2 = [&](int64_t r, int64_t q) { return At(e, r * g + n + nu + q); };
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t q = 0; q < n; ++q) Put(ad, r * n + q, phi(r, q));
    for (int64_t q = 0; q < nu; ++q) {
      double v = g1(r, q) - g2(r, q);
      for (int64_t k = 0; k < n; ++k) v += phi(r, k) * g2(k, q);
      Put(bd, r * nu + q, v);
    }
  }
  for (int64_t i = 0; i < ny; ++i)
    for (int64_t q = 0; q < nu; ++q) {
      double v = d ? At(d, i * nu + q) : 0;
      for (int64_t k = 0; k < n; ++k) v += At(c, i * n + k) * g2(k, q);
      Put(dd, i * nu + q, v);
    }
  if (x0 && u0)
    for (int64_t r = 0; r < n; ++r) {
      double v = At(x0, r);
      for (int64_t q = 0; q < nu; ++q) v -= g2(r, q) * At(u0, q);
      Put(x0, r, v);
    }
}

bool ContToDiscreteFOH(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                       double T, double* scratch) {
  double* a = scratch;
  double* b = a + n * n;
  double* c = b + n;
  double* d = c + n;
  double* ad = d + 1;
  double* bd = ad + n * n;
  double* dd = bd + n;
  double* rest = dd + 1;
  Tf2Ss(num, m, 1, den, n, a, b, c, d);
  SSContToDiscreteFOH(a, b, c, d, n, 1, T, 1, ad, bd, dd, rest, nullptr, nullptr);
  return SsToTf(ad, bd, c, dd, 0, n, 1, 1, rest, numd, dend);
}

bool PolyMapZeros(const double* p, int64_t c, int64_t d, double* out, double* scratch, double T) {
  const int64_t total = c + d;
  double* copy = scratch;
  double* re = copy + c + 1;
  double* im = re + total;
  double* outIm = im + total;
  double* work = outIm + total + 1;
  if (c > 0) {
    for (int64_t k = 0; k <= c; ++k) Put(copy, k, At(p, k));
    RootsEigReal(copy, c, re, im, work);
  }
  for (int64_t k = 0; k < c; ++k) {
    const double radius = std::exp(At(re, k) * T), angle = At(im, k) * T;
    Put(re, k, radius * std::cos(angle));
    Put(im, k, radius * std::sin(angle));
  }
  for (int64_t k = c; k < total; ++k) {
    Put(re, k, -1);
    Put(im, k, 0);
  }
  return PolyComplex(re, im, total, out, outIm);
}

void ContToDiscreteZPMap(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                         double T, double* scratch) {
  PolyMapZeros(den, n, 0, dend, scratch, T);
  if (!numd) return;
  const int64_t extra = m < n ? n - m - 1 : 0, width = m + extra + 1;
  if (m < 0) {
    Clear(numd, width);
    return;
  }
  PolyMapZeros(num, m, extra, numd, scratch, T);
  const double k = ValueAtOne(dend, n + 1) * At(num, m) / (ValueAtOne(numd, width) * At(den, n));
  for (int64_t i = 0; i < width; ++i) Put(numd, i, At(numd, i) * k);
}

void SubstRat(const double* num, int64_t m, const double* den, int64_t n, bool normalise, double* numd, double a,
              double b, double c, double d, double* dend, double* scratch) {
  // Horner in the two factors: after step j, q = (c z + d)^j and
  // P_j = sum over k <= j of den[k] (a z + b)^(j-k) (c z + d)^k = P_(j-1) (a z + b) + den[j] q.
  double* q = scratch;
  for (int64_t j = 0; j <= n; ++j) {
    const double dj = dend ? At(den, j) : 0;  // read before q takes this slot (q may be den)
    const double nj = numd && j >= n - m ? At(num, j - (n - m)) : 0;
    if (j == 0)
      Put(q, 0, 1);
    else
      MultiplyLinear(q, j, c, d);
    if (dend) {
      if (j == 0) Put(dend, 0, 0);
      MultiplyLinear(dend, j, a, b);
      for (int64_t i = 0; i <= j; ++i) Put(dend, i, At(dend, i) + dj * At(q, i));
    }
    if (numd) {
      if (j == 0) Put(numd, 0, 0);
      MultiplyLinear(numd, j, a, b);
      for (int64_t i = 0; i <= j; ++i) Put(numd, i, At(numd, i) + nj * At(q, i));
    }
  }
  if (normalise && dend) {
    const double s = At(dend, 0);
    for (int64_t k = 0; k <= n; ++k) {
      if (numd) Put(numd, k, At(numd, k) / s);
      if (k > 0) Put(dend, k, At(dend, k) / s);
    }
    Put(dend, 0, 1);
  }
}
