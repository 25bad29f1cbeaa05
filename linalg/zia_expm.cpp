// Scaling and squaring: the (6, 6) Pade approximant of e^(A/s) from five powers of A/s and one solve, then
// log2(s) squarings that alternate between R and P. One body serves both element types: a null imaginary
// plane means real.
#include "linalg/zia_expm.h"
#include <cmath>
#include "linalg/zia_gauss.h"
#include "linalg/zia_planes.h"

using zia_planes::At;
using zia_planes::Modulus;
using zia_planes::Put;

namespace {

// Bounds the loop in ExpmSquarings, so an infinite norm ends at 30 squarings instead of looping
// forever.
constexpr int kMaxSquarings = 30;

// Planes of one n x n matrix; im is null for a real one.
struct Sq {
  double* re;
  double* im;
};

// Largest row sum of moduli. Rows with a NaN sum are skipped, so a matrix with NaN in every row
// reports 0 and gets no squarings.
double InfNorm(Sq a, int64_t n) {
  double nu = 0;
  for (int64_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int64_t j = 0; j < n; ++j) {
      const int64_t k = i * n + j;
      sum += a.im ? Modulus(At(a.re, k), At(a.im, k)) : std::fabs(At(a.re, k));
    }
    if (sum > nu) nu = sum;  // a NaN sum never raises the maximum
  }
  return nu;
}

// P <- X*P, column by column through the row buffer (bufIm null when real).
void MulInto(Sq x, Sq p, int64_t n, double* bufRe, double* bufIm) {
  for (int64_t j = 0; j < n; ++j) {
    // Every row of the new column j needs the whole old column j of P, so the results wait in the
    // buffer until the last row is done.
    for (int64_t i = 0; i < n; ++i) {
      double sr = 0, si = 0;
      for (int64_t k = 0; k < n; ++k) {
        const double xr = At(x.re, i * n + k), pr = At(p.re, k * n + j);
        if (x.im) {
          const double xi = At(x.im, i * n + k), pi = At(p.im, k * n + j);
          sr += xr * pr - xi * pi;
          si += xr * pi + xi * pr;
        } else {
          sr += xr * pr;
        }
      }
      Put(bufRe, i, sr);
      if (bufIm) Put(bufIm, i, si);
    }
    for (int64_t i = 0; i < n; ++i) {
      Put(p.re, i * n + j, At(bufRe, i));
      if (p.im) Put(p.im, i * n + j, At(bufIm, i));
    }
  }
}

// Out <- In*In, a plain triple loop.
void Square(Sq in, Sq out, int64_t n) {
  // Out must not share storage with In, whose entries are still read after the first results are
  // written.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double sr = 0, si = 0;
      for (int64_t k = 0; k < n; ++k) {
        const double ar = At(in.re, i * n + k), br = At(in.re, k * n + j);
        if (in.im) {
          const double ai = At(in.im, i * n + k), bi = At(in.im, k * n + j);
          sr += ar * br - ai * bi;
          si += ar * bi + ai * br;
        } else {
          sr += ar * br;
        }
      }
      Put(out.re, i * n + j, sr);
      if (out.im) Put(out.im, i * n + j, si);
    }
}

// Work is carved as the column buffer (n per plane), then the power P, then the denominator D (n*n
// per plane each). The numerator is built directly in R, and A is scaled in place.
void Expm(double* a, int64_t n, double* r, double* work, bool complex) {
  if (n < 1) return;
  const int64_t nn = n * n;
  const Sq x{a, complex ? a + nn : nullptr};
  const Sq res{r, complex ? r + nn : nullptr};
  double* bufRe = work;
  double* bufIm = complex ? work + n : nullptr;
  double* base = work + (complex ? 2 * n : n);
  const Sq p{base, complex ? base + nn : nullptr};
  double* dBase = base + (complex ? 2 * nn : nn);
  const Sq d{dBase, complex ? dBase + nn : nullptr};

  const int m = ExpmSquarings(InfNorm(x, n));
  // Dividing by a power of two changes only the exponents, so the scaling adds no rounding error
  // short of underflow.
  const double s = std::ldexp(1.0, m);
  for (int64_t k = 0; k < nn; ++k) {
    Put(x.re, k, At(x.re, k) / s);
    if (x.im) Put(x.im, k, At(x.im, k) / s);
  }
  double c = 0.5;
  for (int64_t k = 0; k < nn; ++k) {
    // Row-major diagonal elements lie n + 1 apart: for n = 3 they are k = 0, 4 and 8.
    const double id = (k % (n + 1) == 0) ? 1.0 : 0.0;
    const double xr = At(x.re, k);
    Put(p.re, k, xr);
    Put(res.re, k, id + c * xr);
    Put(d.re, k, id - c * xr);
    if (complex) {
      const double xi = At(x.im, k);
      Put(p.im, k, xi);
      Put(res.im, k, c * xi);
      Put(d.im, k, -c * xi);
    }
  }
  for (int k = 2; k <= 6; ++k) {
    MulInto(x, p, n, bufRe, bufIm);
    // Each Pade coefficient comes from the one before: 1/2, then 1/2 * 5 / (2 * 11) = 5/44, then
    // 5/44 * 4 / (3 * 10) = 1/66.
    c = c * (7 - k) / (k * (13 - k));
    // The denominator is the numerator polynomial at -A/s, so only its odd powers change sign.
    const double sign = (k % 2 == 0) ? 1.0 : -1.0;
    for (int64_t e = 0; e < nn; ++e) {
      const double pr = c * At(p.re, e);
      Put(res.re, e, At(res.re, e) + pr);
      Put(d.re, e, At(d.re, e) + sign * pr);
      if (complex) {
        const double pi = c * At(p.im, e);
        Put(res.im, e, At(res.im, e) + pi);
        Put(d.im, e, At(d.im, e) + sign * pi);
      }
    }
  }
  // The pivots reuse the start of the column buffer, which is free once the last MulInto has
  // returned.
  int64_t* perm = reinterpret_cast<int64_t*>(work);
  if (complex) BackDivComplexMatrix(d.re, res.re, n, n, perm);
  else BackDivRealMatrix(d.re, res.re, n, n, perm, 0);

  for (int q = 0; q < m; ++q) {
    if (q % 2 == 0) Square(res, p, n);
    else Square(p, res, n);
  }
  // With m = 3 the squarings go R to P, P to R, R to P, so an odd count leaves the result in P.
  if (m % 2 == 1)
    for (int64_t e = 0; e < nn; ++e) {
      Put(res.re, e, At(p.re, e));
      if (complex) Put(res.im, e, At(p.im, e));
    }
}

}  // namespace

int ExpmSquarings(double nu) {
  double s = 1;
  int m = 0;
  // For nu = 3, s grows to 8 and m to 3, as 3/8 is below 1/2; nu = 0.5 exactly still takes one
  // squaring. A NaN nu fails the comparison and gives 0.
  while (nu >= s / 2 && m < kMaxSquarings) {
    s *= 2;
    ++m;
  }
  return m;
}

void ExpmReal(double* a, int64_t n, double* r, double* work) { Expm(a, n, r, work, false); }

void ExpmComplex(double* a, int64_t n, double* r, double* work) { Expm(a, n, r, work, true); }

void PowmReal(double* a, int64_t n, double* r, double* work, double x) {
  const double l = std::log(x);
  for (int64_t k = 0; k < n * n; ++k) Put(a, k, At(a, k) * l);
  ExpmReal(a, n, r, work);
}

void PowmComplex(double* a, int64_t n, double* r, double* work, double xRe, double xIm) {
  // rho + i*theta is the principal logarithm of x, theta between -pi and pi. For x = -1 it is
  // i*pi, so a real element re becomes i*pi*re.
  const double rho = 0.5 * std::log(xRe * xRe + xIm * xIm);
  const double theta = std::atan2(xIm, xRe);
  const int64_t nn = n * n;
  for (int64_t k = 0; k < nn; ++k) {
    const double re = At(a, k), im = At(a, nn + k);
    Put(a, k, rho * re - theta * im);
    Put(a, nn + k, rho * im + theta * re);
  }
  ExpmComplex(a, n, r, work);
}
