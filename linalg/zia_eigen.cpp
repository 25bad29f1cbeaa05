// Eigenvalue kernels: stabilised elementary reduction to Hessenberg form and the double-shift QR iteration
// with a budget for the whole matrix; cyclic Jacobi with a threshold in the early sweeps; power-of-two
// balancing.
#include "linalg/zia_eigen.h"
#include <cmath>
#include "linalg/zia_planes.h"
#include "linalg/zia_unit_scale.h"

using zia_planes::At;
using zia_planes::Put;

namespace {

// Spacing of doubles at 1, the relative size below which a subdiagonal element counts as zero.
constexpr double kUlp = 0x1p-52;

// An n x n row-major view that does not own its storage: copies share the elements, and the const
// methods still write to them.
struct Square {
  double* p;
  int64_t n;
  double Get(int64_t i, int64_t j) const { return At(p, i * n + j); }
  void Set(int64_t i, int64_t j, double v) const { Put(p, i * n + j, v); }
  void Swap(int64_t i1, int64_t j1, int64_t i2, int64_t j2) const {
    const double t = Get(i1, j1);
    Set(i1, j1, Get(i2, j2));
    Set(i2, j2, t);
  }
};

// Elimination with the largest element of each column below the subdiagonal as pivot (zero and NaN never
// pivot); the multipliers stay below the subdiagonal.
void ReduceToHessenberg(const Square& a, int64_t* work) {
  const int64_t n = a.n;
  for (int64_t j = 1; j + 1 < n; ++j) {
    double t = a.Get(j, j - 1);
    // A NaN here would win every comparison below, so it is replaced by zero and any ordinary
    // element can take over as pivot.
    if (t == 0 || std::isnan(t)) t = 0;
    int64_t b = j;
    for (int64_t i = j + 1; i < n; ++i)
      if (std::fabs(a.Get(i, j - 1)) > std::fabs(t)) {
        t = a.Get(i, j - 1);
        b = i;
      }
    work[j] = b;
    if (b != j) {
      // Swapping the rows and then the same columns is a similarity, which keeps the eigenvalues.
      // The row swap starts at column j - 1, leaving the multipliers of earlier columns where they
      // are.
      for (int64_t c = j - 1; c < n; ++c) a.Swap(b, c, j, c);
      for (int64_t r = 0; r < n; ++r) a.Swap(r, b, r, j);
    }
    // No usable pivot: there is nothing to eliminate with, and dividing by t would fail.
    if (t == 0) continue;
    for (int64_t i = j + 1; i < n; ++i) {
      double m = a.Get(i, j - 1);
      if (m == 0) continue;
      m /= t;
      a.Set(i, j - 1, m);
      for (int64_t c = j; c < n; ++c) a.Set(i, c, a.Get(i, c) - m * a.Get(j, c));
      // Adding m times column i to column j undoes on the right what the row step did on the left,
      // so the eigenvalues stay.
      for (int64_t r = 0; r < n; ++r) a.Set(r, j, a.Get(r, j) + m * a.Get(r, i));
    }
  }
}

double Sign(double magnitude, double s) { return s >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

// Finds eigenvalues from the bottom row up. Rows l to nn form the active block; when it shrinks to
// one or two rows its eigenvalues are stored and nn moves up. t sums the shifts already taken off
// the diagonal and is added back to each result. False means the sweeps ran out, and then only
// entries past nn have been written.
bool HessenbergQr(const Square& a, double* re, double* im) {
  const int64_t n = a.n;
  double anorm = 0;
  // Starts at the subdiagonal, because the places below it still hold multipliers from the
  // reduction.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t c = i > 0 ? i - 1 : 0; c < n; ++c) anorm += std::fabs(a.Get(i, c));
  if (anorm == 0) {
    for (int64_t i = 0; i < n; ++i) {
      Put(re, i, 0);
      Put(im, i, 0);
    }
    return true;
  }
  int64_t budget = 30 * n;
  double t = 0;
  int64_t nn = n - 1;
  while (nn >= 0) {
    int its = 0;
    for (;;) {
      int64_t l = nn;
      for (; l >= 1; --l) {
        double s = std::fabs(a.Get(l - 1, l - 1)) + std::fabs(a.Get(l, l));
        // With both diagonal neighbours zero there is no local scale, so roughly the mean element
        // size stands in.
        if (s == 0) s = anorm / (0.5 * double(nn + 1) * double(nn + 1));
        if (std::fabs(a.Get(l, l - 1)) <= kUlp * s) break;
      }
      double x = a.Get(nn, nn);
      if (l == nn) {
        Put(re, nn, x + t);
        Put(im, nn, 0);
        nn -= 1;
        break;
      }
      double y = a.Get(nn - 1, nn - 1);
      double w = a.Get(nn, nn - 1) * a.Get(nn - 1, nn);
      if (l == nn - 1) {
        // Roots of the last 2 x 2 block, relative to x. For rows (2, 1) and (1, 2), p = 0, w = 1
        // and z = 1, giving 3 and 1. The second root comes from the product of the two, -w / zz,
        // which avoids the cancellation of p - z.
        const double p = 0.5 * (y - x), q = p * p + w, z = std::sqrt(std::fabs(q));
        if (q > 0) {
          const double zz = p >= 0 ? p + z : p - z;
          Put(re, nn - 1, x + t + zz);
          Put(re, nn, x + t - w / zz);
          Put(im, nn - 1, 0);
          Put(im, nn, 0);
        } else {
          Put(re, nn - 1, x + t + p);
          Put(re, nn, x + t + p);
          Put(im, nn - 1, z);
          Put(im, nn, -z);
        }
        nn -= 2;
        break;
      }
      // Tested only when a sweep is needed, so eigenvalues that split off cost nothing from the
      // budget.
      if (budget < 1) return false;
      // After 10 or 20 sweeps without a split, the usual shifts may be cycling. The diagonal is
      // moved by x, recorded in t, and other shifts are made up from the subdiagonal sizes.
      if (its == 10 || its == 20) {
        t += x;
        for (int64_t i = 0; i <= nn; ++i) a.Set(i, i, a.Get(i, i) - x);
        const double s = std::fabs(a.Get(nn, nn - 1)) + std::fabs(a.Get(nn - 1, nn - 2));
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      // Start row of the sweep: where the subdiagonal is small enough for the bulge to begin.
      int64_t m = nn - 2;
      double p = 0, q = 0, r = 0;
      for (;; --m) {
        const double z = a.Get(m, m);
        r = x - z;
        double s = y - z;
        p = (r * s - w) / a.Get(m + 1, m) + a.Get(m, m + 1);
        q = a.Get(m + 1, m + 1) - z - r - s;
        r = a.Get(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        const double u = std::fabs(a.Get(m, m - 1)) * (std::fabs(q) + std::fabs(r));
        const double v =
            std::fabs(p) * (std::fabs(a.Get(m - 1, m - 1)) + std::fabs(z) + std::fabs(a.Get(m + 1, m + 1)));
        if (u <= kUlp * v) break;
      }
      // Clears the places the bulge will pass through, which may hold multipliers or leftovers of
      // an earlier sweep; the loop below reads them.
      for (int64_t i = m + 2; i <= nn; ++i) {
        a.Set(i, i - 2, 0);
        if (i != m + 2) a.Set(i, i - 3, 0);
      }
      budget -= 1;
      its += 1;
      for (int64_t k = m; k <= nn - 1; ++k) {
        double scale = 0;
        if (k != m) {
          p = a.Get(k, k - 1);
          q = a.Get(k + 1, k - 1);
          // The last step has only two rows left, so its reflection has no third component.
          r = k != nn - 1 ? a.Get(k + 2, k - 1) : 0;
          scale = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (scale == 0) continue;
          p /= scale;
          q /= scale;
          r /= scale;
        }
        const double s = Sign(std::sqrt(p * p + q * q + r * r), p);
        if (s == 0) continue;
        if (k == m) {
          // A sweep starting inside the block changes only the sign of the element to its left,
          // the rest of that column being negligible.
          if (l != m) a.Set(k, k - 1, -a.Get(k, k - 1));
        } else {
          a.Set(k, k - 1, -s * scale);
        }
        // s has the sign of p, so the sum cannot cancel. For a column (3, 4, 0), s = 5 and the
        // factors are hx = 1.6, hy = 0.8 and q = 0.5; then pp = 5 and the column becomes (-5, 0,
        // 0).
        p += s;
        const double hx = p / s, hy = q / s, hz = r / s;
        q /= p;
        r /= p;
        for (int64_t j = k; j <= nn; ++j) {
          double pp = a.Get(k, j) + q * a.Get(k + 1, j);
          if (k != nn - 1) {
            pp += r * a.Get(k + 2, j);
            a.Set(k + 2, j, a.Get(k + 2, j) - pp * hz);
          }
          a.Set(k + 1, j, a.Get(k + 1, j) - pp * hy);
          a.Set(k, j, a.Get(k, j) - pp * hx);
        }
        // Below row k + 3 these columns are zero. Rows above l are left alone too, since only
        // eigenvalues are wanted.
        const int64_t last = nn < k + 3 ? nn : k + 3;
        for (int64_t i = l; i <= last; ++i) {
          double pp = hx * a.Get(i, k) + hy * a.Get(i, k + 1);
          if (k != nn - 1) {
            pp += hz * a.Get(i, k + 2);
            a.Set(i, k + 2, a.Get(i, k + 2) - pp * r);
          }
          a.Set(i, k + 1, a.Get(i, k + 1) - pp * q);
          a.Set(i, k, a.Get(i, k) - pp);
        }
      }
    }
  }
  return true;
}

void JacobiUnit(double* a, int64_t n, double* d, double* v, double* work);

}  // namespace

// Destroys A, which is not scaled back. The work array is indexed up to n - 2, and only for n >=
// 3; smaller matrices are already in Hessenberg form.
bool EigReal(double* a, int64_t n, int64_t* work, double* re, double* im) {
  if (n <= 0) return true;
  const Square m{a, n};
  // The eigenvalues scale with A: the iteration runs on A scaled towards unit size.
  const int e = ZIAUnitScaleExponent(a, nullptr, n * n);
  ZIAScaleByPowerOfTwo(a, n * n, -e);
  if (n >= 3) ReduceToHessenberg(m, work);
  const bool ok = HessenbergQr(m, re, im);
  ZIAScaleByPowerOfTwo(re, n, e);
  ZIAScaleByPowerOfTwo(im, n, e);
  return ok;
}

// Uses up the strict upper triangle of A. v may be null; its vectors need no scaling back, as
// scaling A does not change them. work holds 2 * n values, and d comes out unsorted.
void Jacobi(double* a, int64_t n, double* d, double* v, double* work) {
  const int e = ZIAUnitScaleExponent(a, nullptr, n * n);
  ZIAScaleByPowerOfTwo(a, n * n, -e);
  JacobiUnit(a, n, d, v, work);
  ZIAScaleByPowerOfTwo(a, n * n, e);  // its lower triangle is the caller's A again
  ZIAScaleByPowerOfTwo(d, n, e);
}

namespace {

// Within a sweep d holds the running diagonal, b its values at the sweep's start and z the sum of
// the changes since. It stops after 50 sweeps at the latest, without reporting whether the
// off-diagonal part reached zero.
void JacobiUnit(double* a, int64_t n, double* d, double* v, double* work) {
  const Square m{a, n};
  double* b = work;
  double* z = work + n;
  if (v)
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) Put(v, i * n + j, i == j ? 1.0 : 0.0);
  for (int64_t i = 0; i < n; ++i) {
    Put(d, i, m.Get(i, i));
    Put(b, i, m.Get(i, i));
    Put(z, i, 0);
  }
  if (n < 2) return;
  // Equals c * g - s * h and s * g + c * h, because s * tau = 1 - c; written as small corrections
  // it loses less to rounding.
  const auto rotate = [](double* pg, double* ph, double s, double tau) {
    const double g = At(pg, 0), h = At(ph, 0);
    Put(pg, 0, g - s * (h + g * tau));
    Put(ph, 0, h + s * (g - h * tau));
  };
  for (int sweep = 0; sweep < 50; ++sweep) {
    double sm = 0;
    for (int64_t k = 0; k + 1 < n; ++k)
      for (int64_t l = k + 1; l < n; ++l) sm += std::fabs(m.Get(k, l));
    if (sm == 0) return;
    // The first four sweeps rotate only the larger elements; later ones take any that is not zero.
    const double threshold = sweep < 4 ? 0.2 * sm / double(n * n) : 0;
    for (int64_t k = 0; k + 1 < n; ++k)
      for (int64_t l = k + 1; l < n; ++l) {
        const double akl = m.Get(k, l), g = 100 * std::fabs(akl);
        const double dk = At(d, k), dl = At(d, l);
        // Once 100 times the element no longer changes either diagonal value, it is dropped
        // without a rotation.
        if (sweep >= 5 && std::fabs(dk) + g == std::fabs(dk) && std::fabs(dl) + g == std::fabs(dl)) {
          m.Set(k, l, 0);
          continue;
        }
        // Written negated so that NaN is skipped as well; a zero never gets past it to the
        // division by akl.
        if (!(std::fabs(akl) > threshold)) continue;
        double h = dl - dk, t;
        // Here theta would be huge and its square could overflow, so t takes the limit 1 / (2 *
        // theta).
        if (std::fabs(h) + g == std::fabs(h)) {
          t = akl / h;
        } else {
          const double theta = 0.5 * h / akl;
          // The smaller root keeps the angle within 45 degrees. With dk = 1, dl = 3 and akl = 1,
          // theta = 1 and t = 0.414, so the diagonal becomes 0.586 and 3.414.
          t = 1 / (std::fabs(theta) + std::sqrt(theta * theta + 1));
          if (theta < 0) t = -t;
        }
        const double c = 1 / std::sqrt(t * t + 1), s = t * c, tau = s / (1 + c);
        h = t * akl;
        Put(z, k, At(z, k) - h);
        Put(z, l, At(z, l) + h);
        Put(d, k, dk - h);
        Put(d, l, dl + h);
        m.Set(k, l, 0);
        // Three loops, so that each pair is taken from the upper triangle alone: above row k,
        // between k and l, and right of l.
        for (int64_t j = 0; j < k; ++j) rotate(a + j * n + k, a + j * n + l, s, tau);
        for (int64_t j = k + 1; j < l; ++j) rotate(a + k * n + j, a + j * n + l, s, tau);
        for (int64_t j = l + 1; j < n; ++j) rotate(a + k * n + j, a + l * n + j, s, tau);
        if (v)
          for (int64_t j = 0; j < n; ++j) rotate(v + j * n + k, v + j * n + l, s, tau);
      }
    for (int64_t i = 0; i < n; ++i) {
      // Rebuilding the diagonal from the sweep's total keeps rounding errors of single rotations
      // from piling up.
      Put(b, i, At(b, i) + At(z, i));
      Put(d, i, At(b, i));
      Put(z, i, 0);
    }
  }
}

}  // namespace

// Multiplies column i by a power of two and divides row i by it until a whole pass changes
// nothing. An eigenvector of the original is the balanced one with element i multiplied by
// scale[i]. im is null for a real matrix.
void BalanceMatrix(double* re, double* im, int64_t n, double* scale) {
  for (int64_t i = 0; i < n; ++i) Put(scale, i, 1);
  if (n < 1) return;
  constexpr double kBig = 0x1p49, kSmall = 0x1p-49;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int64_t i = 0; i < n; ++i) {
      double csum = 0, cmax = 0, rsum = 0, rmax = 0;
      for (int64_t j = 0; j < n; ++j) {
        for (int plane = 0; plane < (im ? 2 : 1); ++plane) {
          const double* p = plane ? im : re;
          const double c = std::fabs(At(p, j * n + i)), r = std::fabs(At(p, i * n + j));
          csum += c;
          rsum += r;
          if (c > cmax) cmax = c;
          if (r > rmax) rmax = r;
        }
      }
      // No factor can balance a zero row or column.
      if (csum == 0 || rsum == 0) continue;
      double f = 1;
      if (rsum > csum) {
        if (rmax > kSmall && csum < kBig && rsum > 2 * csum) {
          // With csum = 1 and rsum = 16, s and t go from 2 and 16 to 4 and 8, then 8 and 4,
          // stopping at f = 4: both sums are then about 4.
          double s = 2 * csum, t = rsum;
          for (;;) {
            f *= 2;
            rmax /= 2;
            if (rmax <= kSmall || s >= kBig) break;
            t /= 2;
            s *= 2;
            if (t <= s || f >= kBig) break;
          }
        }
      } else if (rsum < kBig && cmax > kSmall && csum > 2 * rsum) {
        // The mirror case: csum = 16 and rsum = 1 end at f = 0.25.
        double t = 2 * rsum;
        for (;;) {
          f /= 2;
          if (t >= kBig) break;
          cmax /= 2;
          if (cmax <= kSmall) break;
          csum /= 2;
          t *= 2;
          if (csum <= t || f <= kSmall) break;
        }
      }
      const double g = At(scale, i) * f;
      // The accumulated factor must stay within the limits; a rejected step does not count as a
      // change, so it cannot keep the loop going.
      if (!(g < kBig && g > kSmall && f != 1)) continue;
      Put(scale, i, g);
      const double inv = 1 / f;
      for (int plane = 0; plane < (im ? 2 : 1); ++plane) {
        double* p = plane ? im : re;
        for (int64_t j = 0; j < n; ++j) {
          // At j == i both lines hit the diagonal element, which thus ends up unchanged.
          Put(p, j * n + i, At(p, j * n + i) * f);
          Put(p, i * n + j, At(p, i * n + j) * inv);
        }
      }
      changed = true;
    }
  }
}
