/*
 * Builds Householder reflectors and uses them to reduce matrices to Hessenberg form or factorise
 * them as QR, for real and complex data. In each reduction step a reflector is computed from part
 * of one column into the caller's work area and then applied to the block it affects. QR
 * afterwards stores the reflector in the entries it has just eliminated, while Hessenberg applies
 * it from the other side too and then drops it. Forming Q replays the stored reflectors in
 * reverse, so it has to run before the triangle clean-up erases them. No state is kept between
 * calls: everything passes through the matrix, factor, perm and work arrays.
 */
#include "linalg/zia_householder.h"
#include <cmath>
#include "linalg/zia_planes.h"

using namespace zia_planes;

namespace {

// Also serves non-square targets: a 3 x 2 matrix gets ones at (0, 0) and (1, 1) and a zero last
// row, which is the starting point for an economy Q.
void SetIdentity(double* u, int64_t rows, int64_t cols) {
  for (int64_t k = 0; k < rows * cols; ++k) Put(u, k, 0.0);
  for (int64_t i = 0; i < rows && i < cols; ++i) Put(u, i * cols + i, 1.0);
}

void SwapColumns(double* a, int64_t m, int64_t n, int64_t j1, int64_t j2) {
  for (int64_t i = 0; i < m; ++i) {
    const double t = At(a, i * n + j1);
    Put(a, i * n + j1, At(a, i * n + j2));
    Put(a, i * n + j2, t);
  }
}

// Pivot of step g of a QR factorisation with r reflectors: the first column of largest squared norm, whose
// permutation entry and norm are exchanged with those of column g (the caller exchanges the columns). -1
// when that norm is exactly 0: every remaining column is zero, and the remaining reflectors are the identity.
int64_t ChoosePivot(double* norms, int64_t* perm, int64_t g, int64_t n, int64_t r, double* factor) {
  int64_t q = g;
  double best = At(norms, g);
  // The strict comparison keeps the leftmost of equal norms, which avoids needless exchanges. A
  // NaN norm in a later column is never picked, because comparing with it is false.
  for (int64_t j = g + 1; j < n; ++j)
    if (At(norms, j) > best) best = At(norms, j), q = j;
  if (best == 0) {
    // The factorisation stops here, so the betas it will not reach must be written now; forming Q
    // reads all of them.
    if (factor)
      for (int64_t k = g; k < r; ++k) Put(factor, k, 0.0);
    return -1;
  }
  if (q != g) {
    const int64_t t = perm[g];
    perm[g] = perm[q];
    perm[q] = t;
    // Column g's old norm moves with its column to slot q and is still downdated there. Slot g is
    // not read by later steps, which start their search at g + 1.
    Put(norms, q, At(norms, g));
    Put(norms, g, best);
  }
  return q;
}

// The stored part of a reflector that the compact form keeps below the diagonal in column k: v(1) is at
// element (k+1, k). A length-1 reflector has no stored part and its v is never read.
inline const double* StoredV(const double* a, int64_t m, int64_t n, int64_t k) {
  // For k = m - 1 the computed address would lie past the last row, so the start of the matrix is
  // passed instead as a harmless pointer.
  return k + 1 < m ? a + (k + 1) * n + k : a;
}

}  // namespace

// --- Reflectors -------------------------------------------------------------------------------------------

void HouseholderReal(const double* x, int64_t n, int64_t xStride, double* v, int64_t vStride, double* beta) {
  if (n < 1) {
    *beta = 0;
    return;
  }
  // Scale by the largest magnitude before any square is taken; a NaN never replaces the running maximum.
  double b = std::fabs(At(x, 0));
  for (int64_t k = 1; k < n; ++k) {
    const double t = std::fabs(At(x, k * xStride));
    if (t > b) b = t;
  }
  // Only an all-zero vector gets here; leaving now avoids dividing by zero below. The stored part
  // is still cleared, since callers copy it into the matrix.
  if (b == 0) {
    for (int64_t k = 1; k < n; ++k) Put(v, (k - 1) * vStride, 0.0);
    *beta = 0;
    return;
  }
  const double f = 1 / b;
  const double a = At(x, 0) * f;
  double sum = a * a;
  for (int64_t k = 1; k < n; ++k) {
    const double t = At(x, k * xStride) * f;
    Put(v, (k - 1) * vStride, t);
    sum += t * t;
  }
  const double nu = std::sqrt(sum);
  // h is the first component of the unnormalised reflector. Adding nu with the sign of a avoids
  // cancellation. For x = (3, 4): b = 4, a = 0.75, nu = 1.25, h = 2, so v(1) = 1 / 2 = 0.5 and
  // beta = 4 / (2 * 1.25) = 1.6. Applying it gives w = (3 + 0.5 * 4) * 1.6 = 8 and the result (-5,
  // 0). The scale b cancels out of both v and beta.
  const double h = a >= 0 ? a + nu : a - nu;  // -0 counts as non-negative
  for (int64_t k = 1; k < n; ++k) Put(v, (k - 1) * vStride, At(v, (k - 1) * vStride) / h);
  *beta = h * h * (1 / ((std::fabs(a) + nu) * nu));
}

void HouseholderComplex(const double* xRe, const double* xIm, int64_t n, int64_t xStride, double* vRe, double* vIm,
                        int64_t vStride, double* beta) {
  if (n < 1) {
    *beta = 0;
    return;
  }
  // Scaled by the largest absolute part, not the largest squared modulus: squares of parts beyond 1e154
  // overflow and those below 1e-154 vanish, which would turn a finite vector into NaNs or the identity.
  double big = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double t = std::fmax(std::fabs(At(xRe, k * xStride)), std::fabs(At(xIm, k * xStride)));
    if (t > big) big = t;
  }
  if (big == 0) {
    for (int64_t k = 1; k < n; ++k) {
      Put(vRe, (k - 1) * vStride, 0.0);
      Put(vIm, (k - 1) * vStride, 0.0);
    }
    *beta = 0;
    return;
  }
  const double l = 1 / big;
  const Cx x0 = l * Cx{At(xRe, 0), At(xIm, 0)};
  const double mu = std::sqrt(Norm2(x0));
  double sum = Norm2(x0);
  for (int64_t k = 1; k < n; ++k) sum += Norm2(l * Cx{At(xRe, k * xStride), At(xIm, k * xStride)});
  const double nu = std::sqrt(sum);
  // alpha is x0 lengthened by nu along its own direction, the complex counterpart of adding with
  // equal signs. A zero x0 has no direction and mu would be a zero divisor, so the positive real
  // axis is used. For x = (3i, 4): x0 = 0.75i, mu = 0.75, nu = 1.25, alpha = 2i, v(1) = -0.5i and
  // beta = 1.6.
  const Cx alpha = IsZero(x0) ? Cx{nu, 0} : (1 + nu / mu) * x0;
  const double alpha2 = Norm2(alpha);
  // This is 1 / alpha, formed once so that each element below needs only a multiplication.
  const Cx inv = (1 / alpha2) * Conj(alpha);
  const Planes vp{vRe, vIm};
  for (int64_t k = 1; k < n; ++k)
    vp.Set((k - 1) * vStride, (l * Cx{At(xRe, k * xStride), At(xIm, k * xStride)}) * inv);
  *beta = alpha2 * (1 / ((nu + mu) * nu));
}

// --- Applying a reflector ---------------------------------------------------------------------------------
// beta = 0 is the identity: skipping it keeps infinities in A from turning into NaNs through 0*Inf.

void HouseholderRealMultL(double* a, int64_t n, int64_t count, int64_t rowStride, const double* v, int64_t vStride,
                          double beta) {
  if (beta == 0) return;
  for (int64_t c = 0; c < count; ++c) {
    // The sum starts with the column's first element because v(0) = 1 is not stored. The whole
    // product has to be finished before any element of the column is overwritten.
    double w = At(a, c);
    for (int64_t k = 1; k < n; ++k) w += At(v, (k - 1) * vStride) * At(a, k * rowStride + c);
    w *= beta;
    Put(a, c, At(a, c) - w);
    for (int64_t k = 1; k < n; ++k) Put(a, k * rowStride + c, At(a, k * rowStride + c) - At(v, (k - 1) * vStride) * w);
  }
}

void HouseholderRealMultR(double* a, int64_t count, int64_t n, int64_t rowStride, const double* v, int64_t vStride,
                          double beta) {
  if (beta == 0) return;
  for (int64_t r = 0; r < count; ++r) {
    double* row = a + r * rowStride;
    double w = At(row, 0);
    for (int64_t k = 1; k < n; ++k) w += At(v, (k - 1) * vStride) * At(row, k);
    w *= beta;
    Put(row, 0, At(row, 0) - w);
    for (int64_t k = 1; k < n; ++k) Put(row, k, At(row, k) - At(v, (k - 1) * vStride) * w);
  }
}

// Note the argument order: beta stands between the two planes of v here and in the right-hand
// version, unlike in HouseholderComplex.
void HouseholderComplexMultL(double* aRe, double* aIm, int64_t n, int64_t count, int64_t rowStride,
                             const double* vRe, double beta, const double* vIm, int64_t vStride) {
  if (beta == 0) return;
  const Planes ap{aRe, aIm};
  auto vk = [&](int64_t k) { return Cx{At(vRe, (k - 1) * vStride), At(vIm, (k - 1) * vStride)}; };
  for (int64_t c = 0; c < count; ++c) {
    Cx w = ap.Get(c);
    // From the left, v is conjugated in the inner product and plain in the update; the right-hand
    // version does the reverse. Exchanging them would apply a different matrix.
    for (int64_t k = 1; k < n; ++k) w = w + Conj(vk(k)) * ap.Get(k * rowStride + c);
    w = beta * w;
    ap.Set(c, ap.Get(c) - w);
    for (int64_t k = 1; k < n; ++k) ap.Set(k * rowStride + c, ap.Get(k * rowStride + c) - vk(k) * w);
  }
}

void HouseholderComplexMultR(double* aRe, double* aIm, int64_t count, int64_t n, int64_t rowStride,
                             const double* vRe, double beta, const double* vIm, int64_t vStride) {
  if (beta == 0) return;
  auto vk = [&](int64_t k) { return Cx{At(vRe, (k - 1) * vStride), At(vIm, (k - 1) * vStride)}; };
  for (int64_t r = 0; r < count; ++r) {
    const Planes row{aRe + r * rowStride, aIm + r * rowStride};
    Cx w = row.Get(0);
    for (int64_t k = 1; k < n; ++k) w = w + row.Get(k) * vk(k);
    w = beta * w;
    row.Set(0, row.Get(0) - w);
    for (int64_t k = 1; k < n; ++k) row.Set(k, row.Get(k) - w * Conj(vk(k)));
  }
}

// --- Hessenberg reduction ---------------------------------------------------------------------------------

void HessenbergReal(double* a, int64_t n, double* u, double* work) {
  // Done before the size test, so that matrices of order below 3, which need no reduction, still
  // get a valid U.
  if (u) SetIdentity(u, n, n);
  if (n < 3) return;
  for (int64_t i = 0; i <= n - 3; ++i) {
    const int64_t len = n - 1 - i;
    double beta;
    // The reflector is built from column i below the diagonal and kept in work, because the next
    // call overwrites that column. For n = 4 the lengths are 3 and then 2.
    HouseholderReal(a + (i + 1) * n + i, len, n, work, 1, &beta);
    // All n columns are passed, though those before i already hold zeros in these rows and stay
    // zero.
    HouseholderRealMultL(a + (i + 1) * n, len, n, n, work, 1, beta);
    // Replaces the rounding residue of the reflection by exact zeros.
    for (int64_t k = i + 2; k < n; ++k) Put(a, k * n + i, 0.0);
    // The second side makes the step a similarity transformation. It changes only columns i + 1
    // onwards, so the zeros just written in column i survive.
    HouseholderRealMultR(a + i + 1, n, len, n, work, 1, beta);
    if (u) HouseholderRealMultR(u + i + 1, n, len, n, work, 1, beta);
  }
}

void HessenbergComplex(double* aRe, double* aIm, int64_t n, double* uRe, double* uIm, double* work) {
  if (uRe) {
    SetIdentity(uRe, n, n);
    // SetIdentity fills one plane only. Testing uRe alone means that uIm must be supplied whenever
    // uRe is.
    for (int64_t k = 0; k < n * n; ++k) Put(uIm, k, 0.0);
  }
  if (n < 3) return;
  double* vRe = work;
  double* vIm = work + n;
  for (int64_t i = 0; i <= n - 3; ++i) {
    const int64_t len = n - 1 - i, at = (i + 1) * n + i;
    double beta;
    HouseholderComplex(aRe + at, aIm + at, len, n, vRe, vIm, 1, &beta);
    HouseholderComplexMultL(aRe + (i + 1) * n, aIm + (i + 1) * n, len, n, n, vRe, beta, vIm, 1);
    for (int64_t k = i + 2; k < n; ++k) {
      Put(aRe, k * n + i, 0.0);
      Put(aIm, k * n + i, 0.0);
    }
    HouseholderComplexMultR(aRe + i + 1, aIm + i + 1, n, len, n, vRe, beta, vIm, 1);
    if (uRe) HouseholderComplexMultR(uRe + i + 1, uIm + i + 1, n, len, n, vRe, beta, vIm, 1);
  }
}

// --- QR factorisation -------------------------------------------------------------------------------------

void QrRealFact(double* a, int64_t m, int64_t n, double* factor, int64_t* perm, double* work) {
  double* norms = perm ? work + m : nullptr;
  if (perm) {
    for (int64_t j = 0; j < n; ++j) {
      perm[j] = j;
      double s = 0;
      for (int64_t i = 0; i < m; ++i) s += At(a, i * n + j) * At(a, i * n + j);
      Put(norms, j, s);
    }
  }
  // Placed after the setup of perm, so that a matrix without rows still returns the identity
  // permutation.
  if (n < 1 || m < 1) return;
  const int64_t r = m < n ? m : n;
  for (int64_t g = 0; g < r; ++g) {
    if (perm) {
      const int64_t q = ChoosePivot(norms, perm, g, n, r, factor);
      if (q < 0) return;
      // Whole columns are exchanged, including the finished rows of R above g, so that R stays
      // consistent with perm.
      if (q != g) SwapColumns(a, m, n, g, q);
    }
    const int64_t len = m - g;
    double beta;
    HouseholderReal(a + g * n + g, len, n, work, 1, &beta);
    // Column g is included, which puts R's diagonal element in place. When one row is left the
    // reflector is just a sign change: a 1 x 1 matrix [5] becomes [-5] with beta 2.
    HouseholderRealMultL(a + g * n + g, len, n - g, n, work, 1, beta);
    for (int64_t k = 1; k < len; ++k) Put(a, (g + k) * n + g, At(work, k - 1));
    // A reflection preserves column length, so removing the square of the new R element leaves the
    // squared norm of the rows below. A column with squared norm 25 and new element 3 goes on with
    // 16.
    if (perm)  // downdated once, never recomputed
      for (int64_t j = g + 1; j < n; ++j) Put(norms, j, At(norms, j) - At(a, g * n + j) * At(a, g * n + j));
    if (factor) Put(factor, g, beta);
  }
}

void QrComplexFact(double* aRe, double* aIm, int64_t m, int64_t n, double* factor, int64_t* perm, double* work) {
  double* vRe = work;
  double* vIm = work + m;
  double* norms = perm ? work + 2 * m : nullptr;
  const Planes ap{aRe, aIm};
  if (perm) {
    for (int64_t j = 0; j < n; ++j) {
      perm[j] = j;
      double s = 0;
      for (int64_t i = 0; i < m; ++i) s += Norm2(ap.Get(i * n + j));
      Put(norms, j, s);
    }
  }
  if (n < 1 || m < 1) return;
  const int64_t r = m < n ? m : n;
  for (int64_t g = 0; g < r; ++g) {
    if (perm) {
      const int64_t q = ChoosePivot(norms, perm, g, n, r, factor);
      if (q < 0) return;
      if (q != g) {
        SwapColumns(aRe, m, n, g, q);
        SwapColumns(aIm, m, n, g, q);
      }
    }
    const int64_t len = m - g, at = g * n + g;
    double beta;
    HouseholderComplex(aRe + at, aIm + at, len, n, vRe, vIm, 1, &beta);
    HouseholderComplexMultL(aRe + at, aIm + at, len, n - g, n, vRe, beta, vIm, 1);
    // Must follow the application above, which still needed column g's original entries and left
    // only residue below the diagonal.
    for (int64_t k = 1; k < len; ++k) ap.Set((g + k) * n + g, {At(vRe, k - 1), At(vIm, k - 1)});
    if (perm)
      for (int64_t j = g + 1; j < n; ++j) Put(norms, j, At(norms, j) - Norm2(ap.Get(g * n + j)));
    if (factor) Put(factor, g, beta);
  }
}

// --- Forming Q --------------------------------------------------------------------------------------------
// Backward accumulation: when H_k is applied, columns before k of Q are still unit vectors with zeros in rows
// k .., so only columns k .. c-1 change.

void QrRealQMatrix(const double* a, int64_t m, int64_t n, const double* factor, double* q, int64_t c) {
  SetIdentity(q, m, c);
  int64_t d = m < n ? m : n;
  // Reflectors from c onwards act only on rows where the first c unit columns are zero, so they
  // would change nothing and are skipped.
  if (c < d) d = c;
  // Two strides are in play: Q's rows are c apart, while v runs down a column of the compact form
  // and so steps by n.
  for (int64_t k = d - 1; k >= 0; --k)
    HouseholderRealMultL(q + k * c + k, m - k, c - k, c, StoredV(a, m, n, k), n, At(factor, k));
}

void QrComplexQMatrix(const double* aRe, const double* aIm, int64_t m, int64_t n, const double* factor, double* qRe,
                      double* qIm, int64_t c) {
  SetIdentity(qRe, m, c);
  for (int64_t k = 0; k < m * c; ++k) Put(qIm, k, 0.0);
  int64_t d = m < n ? m : n;
  if (c < d) d = c;
  for (int64_t k = d - 1; k >= 0; --k)
    HouseholderComplexMultL(qRe + k * c + k, qIm + k * c + k, m - k, c - k, c, StoredV(aRe, m, n, k), At(factor, k),
                            StoredV(aIm, m, n, k), n);
}

// Erases the stored reflectors, so Q has to be formed first. When m > n, the rows from n onwards
// are cleared completely.
void QrMakeRTri(double* r, int64_t m, int64_t n) {
  for (int64_t i = 1; i < m; ++i)
    for (int64_t j = 0; j < i && j < n; ++j) Put(r, i * n + j, 0.0);
}
