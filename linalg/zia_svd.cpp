#include "linalg/zia_svd.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/zia_base.h"
#include "engine/zia_shellsort.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_unit_scale.h"

using namespace zia_planes;

namespace {

inline int64_t AtIndex(const double* p, int64_t i) {
  int64_t v;
  std::memcpy(&v, p + i, 8);
  return v;
}
inline void PutIndex(double* p, int64_t i, int64_t v) { std::memcpy(p + i, &v, 8); }

// |x| when y >= 0 (-0 included), -|x| otherwise.
inline double Sign(double x, double y) { return y >= 0 ? std::fabs(x) : -std::fabs(x); }

// Columns j and i of a rows x cols matrix: x_j = x_j*c + x_i*s, x_i = x_i*c - x_j*s.
void RotateColumns(double* x, int64_t rows, int64_t cols, int64_t j, int64_t i, double c, double s) {
  for (int64_t r = 0; r < rows; ++r) {
    const double y = At(x, r * cols + j), z = At(x, r * cols + i);
    Put(x, r * cols + j, y * c + z * s);
    Put(x, r * cols + i, z * c - y * s);
  }
}

// Element j of each row becomes the row's element index[j]; buf holds one row.
void PermuteColumns(double* x, int64_t rows, int64_t n, const double* index, double* buf) {
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t j = 0; j < n; ++j) Put(buf, j, At(x, r * n + j));
    for (int64_t j = 0; j < n; ++j) Put(x, r * n + j, At(buf, AtIndex(index, j)));
  }
}

void SvdRealUnit(double* a, int64_t m, int64_t n, double* w, double* v, double* work);

}  // namespace

// The singular values scale with A; U and V do not.
void SvdReal(double* a, int64_t m, int64_t n, double* w, double* v, double* work) {
  if (n <= 0) return;
  const int e = ZIAUnitScaleExponent(a, nullptr, m * n);
  ZIAScaleByPowerOfTwo(a, m * n, -e);
  SvdRealUnit(a, m, n, w, v, work);
  ZIAScaleByPowerOfTwo(w, n, e);
}

namespace {

void SvdRealUnit(double* a, int64_t m, int64_t n, double* w, double* v, double* work) {
  double* e = work;  // superdiagonal of the bidiagonal form: e[i] lies above w[i]
  auto A = [a, n](int64_t i, int64_t j) { return At(a, i * n + j); };
  auto SetA = [a, n](int64_t i, int64_t j, double x) { Put(a, i * n + j, x); };
  auto V = [v, n](int64_t i, int64_t j) { return At(v, i * n + j); };
  auto SetV = [v, n](int64_t i, int64_t j, double x) { Put(v, i * n + j, x); };

  // Householder reduction to bidiagonal form, each reflection on a scaled vector. A column or row part below
  // 2^-860 times the largest element (at least 2^-960 on the scaled A) is not reflected: its share is far
  // below rounding, and its reflector's factors would be subnormal, their reciprocals infinite (a graded
  // matrix otherwise ends with Inf*0 in U and V).
  double largest = 0;
  for (int64_t k = 0; k < m * n; ++k) largest = std::max(largest, std::fabs(At(a, k)));
  const double negligiblePart = largest * 0x1p-860;
  double g = 0, scale = 0, norm = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t l = i + 1;
    Put(e, i, scale * g);
    g = scale = 0;
    if (i < m) {
      for (int64_t k = i; k < m; ++k) scale += std::fabs(A(k, i));
      if (scale > negligiblePart) {
        double s = 0;
        for (int64_t k = i; k < m; ++k) {
          SetA(k, i, A(k, i) / scale);
          s += A(k, i) * A(k, i);
        }
        const double f = A(i, i);
        g = -Sign(std::sqrt(s), f);
        const double h = f * g - s;
        SetA(i, i, f - g);
        for (int64_t j = l; j < n; ++j) {
          double t = 0;
          for (int64_t k = i; k < m; ++k) t += A(k, i) * A(k, j);
          const double fj = t / h;
          for (int64_t k = i; k < m; ++k) SetA(k, j, A(k, j) + fj * A(k, i));
        }
        for (int64_t k = i; k < m; ++k) SetA(k, i, A(k, i) * scale);
      }
    }
    Put(w, i, scale * g);
    g = scale = 0;
    if (i < m && i != n - 1) {
      for (int64_t k = l; k < n; ++k) scale += std::fabs(A(i, k));
      if (scale > negligiblePart) {
        double s = 0;
        for (int64_t k = l; k < n; ++k) {
          SetA(i, k, A(i, k) / scale);
          s += A(i, k) * A(i, k);
        }
        const double f = A(i, l);
        g = -Sign(std::sqrt(s), f);
        const double h = f * g - s;
        SetA(i, l, f - g);
        for (int64_t k = l; k < n; ++k) Put(e, k, A(i, k) / h);
        for (int64_t j = l; j < m; ++j) {
          double t = 0;
          for (int64_t k = l; k < n; ++k) t += A(j, k) * A(i, k);
          for (int64_t k = l; k < n; ++k) SetA(j, k, A(j, k) + t * At(e, k));
        }
        for (int64_t k = l; k < n; ++k) SetA(i, k, A(i, k) * scale);
      }
    }
    norm = std::max(norm, std::fabs(At(w, i)) + std::fabs(At(e, i)));
  }

  // Right-hand transformations into V.
  if (v) {
    int64_t l = n;
    for (int64_t i = n - 1; i >= 0; --i) {
      if (i < n - 1) {
        if (g != 0) {
          for (int64_t j = l; j < n; ++j) SetV(j, i, (A(i, j) / A(i, l)) / g);
          for (int64_t j = l; j < n; ++j) {
            double t = 0;
            for (int64_t k = l; k < n; ++k) t += A(i, k) * V(k, j);
            for (int64_t k = l; k < n; ++k) SetV(k, j, V(k, j) + t * V(k, i));
          }
        }
        for (int64_t j = l; j < n; ++j) {
          SetV(i, j, 0);
          SetV(j, i, 0);
        }
      }
      SetV(i, i, 1);
      g = At(e, i);
      l = i;
    }
  }

  // Left-hand transformations: A becomes U.
  for (int64_t i = std::min(m, n) - 1; i >= 0; --i) {
    const int64_t l = i + 1;
    g = At(w, i);
    for (int64_t j = l; j < n; ++j) SetA(i, j, 0);
    if (g != 0) {
      g = 1 / g;
      for (int64_t j = l; j < n; ++j) {
        double t = 0;
        for (int64_t k = l; k < m; ++k) t += A(k, i) * A(k, j);
        const double f = (t / A(i, i)) * g;
        for (int64_t k = i; k < m; ++k) SetA(k, j, A(k, j) + f * A(k, i));
      }
      for (int64_t j = i; j < m; ++j) SetA(j, i, A(j, i) * g);
    } else {
      for (int64_t j = i; j < m; ++j) SetA(j, i, 0);
    }
    SetA(i, i, A(i, i) + 1);
  }

  // Diagonalisation of the bidiagonal form. A value is negligible when adding it to the norm estimate
  // changes nothing.
  auto Negligible = [norm](double x) { return norm + std::fabs(x) == norm; };
  for (int64_t k = n - 1; k >= 0; --k) {
    for (int sweeps = 0; sweeps < 30; ++sweeps) {
      // Split test. l = 0 always ends it (e[0] is 0), even when the norm estimate is not finite.
      int64_t l = k;
      bool cancel = false;
      for (; l > 0; --l) {
        if (Negligible(At(e, l))) break;
        if (Negligible(At(w, l - 1))) {
          cancel = true;
          break;
        }
      }
      if (cancel) {  // w[l-1] is negligible: chase e[l] out by rotations from the left
        double c = 0, s = 1;
        for (int64_t i = l; i <= k; ++i) {
          const double f = s * At(e, i);
          Put(e, i, c * At(e, i));
          if (Negligible(f)) break;
          const double gi = At(w, i), h = Modulus(f, gi);
          Put(w, i, h);
          const double r = 1 / h;
          c = gi * r;
          s = -(f * r);
          RotateColumns(a, m, n, l - 1, i, c, s);
        }
      }
      double z = At(w, k);
      if (l == k) {  // converged
        if (std::signbit(z)) {  // -0 too: a singular value is never negative
          Put(w, k, -z);
          if (v)
            for (int64_t j = 0; j < n; ++j) SetV(j, k, -V(j, k));
        }
        break;
      }
      // Shift from the trailing 2 x 2 minor.
      double x = At(w, l), y = At(w, k - 1);
      g = At(e, k - 1);
      double h = At(e, k);
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
      g = Modulus(f, 1);
      f = ((x - z) * (x + z) + h * (y / (f + Sign(g, f)) - h)) / x;
      // QR sweep.
      double c = 1, s = 1;
      for (int64_t j = l; j < k; ++j) {
        const int64_t i = j + 1;
        g = At(e, i);
        y = At(w, i);
        h = s * g;
        g = c * g;
        z = Modulus(f, h);
        Put(e, j, z);
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        if (v) RotateColumns(v, n, n, j, i, c, s);
        z = Modulus(f, h);
        Put(w, j, z);
        if (z != 0) {
          const double r = 1 / z;
          c = f * r;
          s = h * r;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        RotateColumns(a, m, n, j, i, c, s);
      }
      Put(e, l, 0);
      Put(e, k, f);
      Put(w, k, x);
    }
  }

  // Non-increasing order; with V, the columns of U and V follow their values.
  if (!v) {
    ShellSort1(w, n, 1, true);
    return;
  }
  double* index = work + n;
  for (int64_t j = 0; j < n; ++j) PutIndex(index, j, j);
  // Ascending from the last element backwards: an element moves only past strictly greater ones.
  ShellSort2i(w + n - 1, reinterpret_cast<int64_t*>(index) + n - 1, n, -1);
  PermuteColumns(a, m, n, index, work);
  PermuteColumns(v, n, n, index, work);
}

}  // namespace

void SvdComplex(const double* aRe, const double* aIm, int64_t m, int64_t n, double* s, double* work) {
  if (n <= 0) return;
  // [Re -Im; Im Re] has the singular values of A, each twice.
  const int64_t n2 = 2 * n;
  double* mat = work + 4 * n + 1;
  double* sv = mat + 4 * m * n;
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const double re = At(aRe, i * n + j), im = At(aIm, i * n + j);
      Put(mat, i * n2 + j, re);
      Put(mat, i * n2 + n + j, -im);
      Put(mat, (m + i) * n2 + j, im);
      Put(mat, (m + i) * n2 + n + j, re);
    }
  SvdReal(mat, 2 * m, n2, sv, nullptr, work);
  for (int64_t j = 0; j < n; ++j) Put(s, j, At(sv, 2 * j));
}

// --- Complex decomposition with unitary factors ----------------------------------------------------------

namespace {

inline double Abs(Cx a) { return Modulus(a.re, a.im); }

// A complex matrix as two planes with a row stride.
struct Mat {
  double* re;
  double* im;
  int64_t stride;
  Cx Get(int64_t i, int64_t j) const { return {At(re, i * stride + j), At(im, i * stride + j)}; }
  void Set(int64_t i, int64_t j, Cx v) const {
    Put(re, i * stride + j, v.re);
    Put(im, i * stride + j, v.im);
  }
};

// Columns j and i of the first `rows` rows: x_j = x_j*c + x_i*s, x_i = x_i*c - x_j*s (real c and s).
void RotateColumns(Mat x, int64_t rows, int64_t j, int64_t i, double c, double s) {
  for (int64_t r = 0; r < rows; ++r) {
    const Cx y = x.Get(r, j), z = x.Get(r, i);
    x.Set(r, j, c * y + s * z);
    x.Set(r, i, c * z - s * y);
  }
}
void SwapColumns(Mat x, int64_t rows, int64_t j, int64_t i) {
  for (int64_t r = 0; r < rows; ++r) {
    const Cx t = x.Get(r, j);
    x.Set(r, j, x.Get(r, i));
    x.Set(r, i, t);
  }
}

// A column or row whose squared norm is at most this is not reflected.
constexpr double kReflectTol = 1.0020959530862092e-292;
constexpr double kEta = 2.220446049250313e-16;  // 2^-52
constexpr int kMaxSweeps = 70;

// The decomposition of an M x N matrix with M >= N held in x's first N columns: x (M rows, at least N
// columns) becomes U's leading columns (all its columns orthonormal), y (N x N) becomes V. s, b, c, t: N
// doubles each (values, diagonal, superdiagonal, superdiagonal under iteration).
bool SvdTall(Mat x, int64_t rows, int64_t n, int64_t xCols, Mat y, double* s, double* b, double* c, double* t) {
  // Reduction to a real bidiagonal form B = L*A*R: each column reflection H (I - v v^H / (b |v0|)) maps the
  // column to a multiple of e_k, and a phase on row k makes the diagonal real and non-negative; each row
  // reflection and a phase on the column make the superdiagonal so. The vectors stay in x: v in column k
  // from the diagonal down, u in row k right of the diagonal.
  for (int64_t k = 0; k < n; ++k) {
    double z = 0;
    for (int64_t i = k; i < rows; ++i) z += Norm2(x.Get(i, k));
    Put(b, k, 0);
    if (!(z <= kReflectTol)) {  // a NaN is reflected, so that it spreads and is not lost
      const double alpha = std::sqrt(z);
      const Cx x0 = x.Get(k, k);
      const double w = Abs(x0);
      const Cx q = w == 0 ? Cx{1, 0} : (1 / w) * x0;
      x.Set(k, k, (alpha + w) * q);
      const double denom = alpha * (alpha + w);
      for (int64_t j = k + 1; j < n; ++j) {
        Cx p{0, 0};
        for (int64_t i = k; i < rows; ++i) p = p + Conj(x.Get(i, k)) * x.Get(i, j);
        p = (1 / denom) * p;
        for (int64_t i = k; i < rows; ++i) x.Set(i, j, x.Get(i, j) - p * x.Get(i, k));
      }
      Put(b, k, alpha);
      const Cx phase = -1.0 * Conj(q);
      for (int64_t j = k + 1; j < n; ++j) x.Set(k, j, x.Get(k, j) * phase);
    }
    if (k == n - 1) break;
    z = 0;
    for (int64_t j = k + 1; j < n; ++j) z += Norm2(x.Get(k, j));
    Put(c, k + 1, 0);
    if (!(z <= kReflectTol)) {  // a NaN is reflected, so that it spreads and is not lost
      const double beta = std::sqrt(z);
      const Cx y0 = x.Get(k, k + 1);
      const double w = Abs(y0);
      const Cx q = w == 0 ? Cx{1, 0} : (1 / w) * Conj(y0);
      // u = conj(row) + q*beta*e_0, stored in the row.
      for (int64_t j = k + 2; j < n; ++j) x.Set(k, j, Conj(x.Get(k, j)));
      x.Set(k, k + 1, (beta + w) * q);
      const double denom = beta * (beta + w);
      for (int64_t i = k + 1; i < rows; ++i) {
        Cx p{0, 0};
        for (int64_t j = k + 1; j < n; ++j) p = p + x.Get(i, j) * x.Get(k, j);
        p = (1 / denom) * p;
        for (int64_t j = k + 1; j < n; ++j) x.Set(i, j, x.Get(i, j) - p * Conj(x.Get(k, j)));
      }
      Put(c, k + 1, beta);
      const Cx phase = -1.0 * q;
      for (int64_t i = k + 1; i < rows; ++i) x.Set(i, k + 1, x.Get(i, k + 1) * phase);
    }
  }
  if (n > 0) Put(c, 0, 0);
  double eps = 0;
  for (int64_t k = 0; k < n; ++k) eps = std::max(eps, At(b, k) + At(c, k));
  eps *= kEta;
  for (int64_t k = 0; k < n; ++k) {
    Put(s, k, At(b, k));
    Put(t, k, At(c, k));
  }

  // V = R, accumulated backwards from the identity: row k+1 is still e_{k+1} when step k scales it.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) y.Set(i, j, {i == j ? 1.0 : 0.0, 0});
  for (int64_t k = n - 2; k >= 0; --k) {
    const double beta = At(c, k + 1);
    if (beta == 0) continue;
    const Cx u0 = x.Get(k, k + 1);
    const double au0 = Abs(u0), denom = beta * au0;
    y.Set(k + 1, k + 1, (-1 / au0) * u0);
    for (int64_t j = k + 1; j < n; ++j) {
      Cx p{0, 0};
      for (int64_t i = k + 1; i < n; ++i) p = p + Conj(x.Get(k, i)) * y.Get(i, j);
      p = (1 / denom) * p;
      for (int64_t i = k + 1; i < n; ++i) y.Set(i, j, y.Get(i, j) - p * x.Get(k, i));
    }
  }

  // U = L^H in place over the column vectors, backwards: columns right of k are zero in rows <= k.
  for (int64_t j = n; j < xCols; ++j)
    for (int64_t i = 0; i < rows; ++i) x.Set(i, j, {i == j ? 1.0 : 0.0, 0});
  for (int64_t k = n - 1; k >= 0; --k) {
    const double alpha = At(b, k);
    if (alpha == 0) {
      for (int64_t i = k; i < rows; ++i) x.Set(i, k, {i == k ? 1.0 : 0.0, 0});
    } else {
      const Cx v0 = x.Get(k, k);
      const double av0 = Abs(v0), denom = alpha * av0;
      for (int64_t j = k + 1; j < xCols; ++j) {
        Cx p{0, 0};
        for (int64_t i = k; i < rows; ++i) p = p + Conj(x.Get(i, k)) * x.Get(i, j);
        p = (1 / denom) * p;
        for (int64_t i = k; i < rows; ++i) x.Set(i, j, x.Get(i, j) - p * x.Get(i, k));
      }
      // Column k = H * (-q e_k) with q = v0/|v0|.
      const Cx mq = (-1 / av0) * v0, f = (1 / denom) * Conj(v0);
      for (int64_t i = k; i < rows; ++i) {
        const Cx h = Cx{i == k ? 1.0 : 0.0, 0} - x.Get(i, k) * f;
        x.Set(i, k, mq * h);
      }
    }
    for (int64_t i = 0; i < k; ++i) x.Set(i, k, {0, 0});
  }

  // QR iteration with shifts on the real bidiagonal matrix; t[i] lies above s[i].
  for (int64_t k = n - 1; k >= 0; --k) {
    for (int sweeps = 0;; ++sweeps) {
      int64_t l = k;
      bool cancel = false;
      for (; l > 0; --l) {  // l = 0 ends the search: t[0] is 0
        if (std::fabs(At(t, l)) <= eps) break;
        if (std::fabs(At(s, l - 1)) <= eps) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        double cs = 0, sn = 1;
        for (int64_t i = l; i <= k; ++i) {
          const double f = sn * At(t, i);
          Put(t, i, cs * At(t, i));
          if (std::fabs(f) <= eps) break;
          const double h = At(s, i), w = Modulus(f, h);
          Put(s, i, w);
          cs = h / w;
          sn = -f / w;
          RotateColumns(x, rows, l - 1, i, cs, sn);
        }
      }
      double w = At(s, k);
      if (l == k) {
        if (std::signbit(w)) {  // -0 too: a singular value is never negative
          Put(s, k, -w);
          for (int64_t i = 0; i < n; ++i) y.Set(i, k, -1.0 * y.Get(i, k));
        }
        break;
      }
      if (sweeps == kMaxSweeps) return false;
      double xx = At(s, l), yy = At(s, k - 1), g = At(t, k - 1), h = At(t, k);
      double f = ((yy - w) * (yy + w) + (g - h) * (g + h)) / (2 * h * yy);
      g = Modulus(f, 1);
      if (f < 0) g = -g;
      f = ((xx - w) * (xx + w) + (yy / (f + g) - h) * h) / xx;
      double cs = 1, sn = 1;
      for (int64_t i = l + 1; i <= k; ++i) {
        g = At(t, i);
        yy = At(s, i);
        h = sn * g;
        g = cs * g;
        w = Modulus(h, f);
        Put(t, i - 1, w);
        cs = f / w;
        sn = h / w;
        f = xx * cs + g * sn;
        g = g * cs - xx * sn;
        h = yy * sn;
        yy = yy * cs;
        RotateColumns(y, n, i - 1, i, cs, sn);
        w = Modulus(h, f);
        Put(s, i - 1, w);
        if (w == 0) {
          cs = 1;
          sn = 0;
        } else {
          cs = f / w;
          sn = h / w;
        }
        f = cs * g + sn * yy;
        xx = cs * yy - sn * g;
        RotateColumns(x, rows, i - 1, i, cs, sn);
      }
      Put(t, l, 0);
      Put(t, k, f);
      Put(s, k, xx);
    }
  }

  // Non-increasing order by selection, the first of equal values winning.
  for (int64_t i = 0; i + 1 < n; ++i) {
    int64_t j = i;
    for (int64_t k = i + 1; k < n; ++k)
      if (At(s, k) > At(s, j)) j = k;
    if (j == i) continue;
    const double tmp = At(s, i);
    Put(s, i, At(s, j));
    Put(s, j, tmp);
    SwapColumns(y, n, i, j);
    SwapColumns(x, rows, i, j);
  }
  return true;
}

}  // namespace

bool SvdComplex358(const double* aRe, const double* aIm, int64_t m, int64_t n, double* s, double* uRe,
                   double* uIm, int64_t nu, double* vRe, double* vIm, int64_t nv, double* work) {
  // A wide matrix is decomposed as its conjugate transpose A^H = X*S*Y^H, so that A = Y*S*X^H: X lives in
  // the caller's V (n x nv, nv >= m) and Y in the caller's U (m x m). The factors stay unitary even when A
  // is rank deficient.
  const bool wide = m < n;
  const int64_t rows = wide ? n : m, cols = wide ? m : n;
  const Mat x = wide ? Mat{vRe, vIm, nv} : Mat{uRe, uIm, nu};
  const Mat y = wide ? Mat{uRe, uIm, nu} : Mat{vRe, vIm, nv};
  const int64_t xCols = wide ? nv : nu;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j) {
      const int64_t src = wide ? j * n + i : i * n + j;
      const Cx v{At(aRe, src), At(aIm, src)};
      x.Set(i, j, wide ? Conj(v) : v);
    }
  // The values scale with A, the factors do not: the kernel runs on A scaled towards unit size.
  const int e = ZIAUnitScaleExponent(aRe, aIm, m * n);
  for (int64_t i = 0; i < rows && e != 0; ++i) {
    ZIAScaleByPowerOfTwo(x.re + i * x.stride, cols, -e);
    ZIAScaleByPowerOfTwo(x.im + i * x.stride, cols, -e);
  }
  if (!SvdTall(x, rows, cols, xCols, y, s, work, work + cols, work + 2 * cols)) return false;
  ZIAScaleByPowerOfTwo(s, cols, e);
  for (int64_t j = cols; j < n; ++j) Put(s, j, 0);
  return true;
}
