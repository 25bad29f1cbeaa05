/*
 * Gaussian elimination with partial pivoting over row-major matrices yields LU factors, solves X*A
 * = B and A*X = B, and computes determinants, each for real and for complex values. Each routine
 * starts perm as the identity, then repeats a pivot search, a swap in perm and an update of what
 * remains. LU moves whole rows as it goes; the solvers and determinants leave the data in place
 * and reach it through perm, and the solvers reorder the solution at the end. The inputs are
 * working storage: b becomes the solution and a is overwritten. No routine returns a status, so a
 * singular matrix shows only in the values.
 */
#include "linalg/zia_gauss.h"
#include <cmath>
#include <limits>
#include <utility>
#include "linalg/zia_planes.h"

using namespace zia_planes;

namespace {

// y[i*step] -= f * x[i*step] for i < count (x and y may be the same array at other offsets).
inline void SubScaled(double* y, const double* x, int64_t count, int64_t step, double f) {
  // A step of 1 runs along a row and a step of n runs down a column, which lets row and column
  // elimination share this loop.
  for (int64_t i = 0; i < count; ++i) Put(y, i * step, At(y, i * step) - f * At(x, i * step));
}
inline void Scale(double* y, int64_t count, int64_t step, double w) {
  for (int64_t i = 0; i < count; ++i) Put(y, i * step, At(y, i * step) * w);
}

void SwapRows(double* a, int64_t r1, int64_t r2, int64_t n) {
  for (int64_t c = 0; c < n; ++c) {
    const double t = At(a, r1 * n + c);
    Put(a, r1 * n + c, At(a, r2 * n + c));
    Put(a, r2 * n + c, t);
  }
}

// --- Complex values ---------------------------------------------------------------------------------------

// Quotients and pivot magnitudes avoid squaring the parts, which overflows or underflows past 1e+-154.
inline Cx Recip(Cx p) { return Divide({1, 0}, p); }
inline double Magnitude(Cx p) { return Modulus(p.re, p.im); }

// y[i*step] -= f * x[i*step] in complex arithmetic.
inline void SubScaled(Planes y, Planes x, int64_t count, int64_t step, Cx f) {
  for (int64_t i = 0; i < count; ++i) {
    const Cx p = x.Get(i * step) * f, v = y.Get(i * step);
    y.Set(i * step, {v.re - p.re, v.im - p.im});
  }
}
inline void Scale(Planes y, int64_t count, int64_t step, Cx w) {
  for (int64_t i = 0; i < count; ++i) y.Set(i * step, y.Get(i * step) * w);
}
inline Planes Offset(Planes p, int64_t i) { return {p.re + i, p.im + i}; }

// --- Shared steps of the solvers ----------------------------------------------------------------------------

inline void SetIdentity(int64_t* perm, int64_t n) {
  for (int64_t i = 0; i < n; ++i) perm[i] = i;
}

// X[i][k] = B[perm[i]][k] for each column of an n x c plane, through an n-element buffer.
void GatherRows(double* b, int64_t n, int64_t c, const int64_t* perm, double* buffer) {
  // A whole column is read into the buffer before any of it is written back, since writing in
  // place would destroy elements still to be read. With perm {2, 0, 1} the column (10, 20, 30)
  // becomes (30, 10, 20). The buffer must not overlap b.
  for (int64_t k = 0; k < c; ++k) {
    for (int64_t i = 0; i < n; ++i) Put(buffer, i, At(b, perm[i] * c + k));
    for (int64_t i = 0; i < n; ++i) Put(b, i * c + k, At(buffer, i));
  }
}

// X[k][j] = B[k][perm[j]] for each row of an r x n plane, through an n-element buffer.
void GatherColumns(double* b, int64_t n, int64_t r, const int64_t* perm, double* buffer) {
  for (int64_t k = 0; k < r; ++k) {
    double* row = b + k * n;
    for (int64_t j = 0; j < n; ++j) Put(buffer, j, At(row, perm[j]));
    for (int64_t j = 0; j < n; ++j) Put(row, j, At(buffer, j));
  }
}

// Position from `from` to n-1 whose candidate has the largest magnitude, the first of equal ones; the first
// NaN ends the search and is chosen, so that it reaches the result instead of being left behind a zero pivot.
template <typename Magnitude>
int64_t PivotPosition(int64_t from, int64_t n, Magnitude magnitude) {
  // Starting below any magnitude makes an all-zero range return `from`, so the callers then see a
  // zero pivot and no swap. Magnitudes 3, 5, 5 give the second position.
  double best = -1;
  int64_t pos = from;
  for (int64_t i = from; i < n; ++i) {
    const double v = magnitude(i);
    if (v != v) return i;
    if (v > best) best = v, pos = i;
  }
  return pos;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether a NaN remains in columns from..n-1 of the rows perm[from..n-1] (both planes when im is given): a
// zero pivot that ends the determinant then leaves NaN, not zero.
bool NaNRemains(const double* re, const double* im, int64_t n, int64_t from, const int64_t* perm) {
  // Rows and columns before `from` are finished and already counted in the product, so the scan
  // covers just the block that elimination has not consumed. Infinities do not count.
  for (int64_t k = from; k < n; ++k)
    for (int64_t c = from; c < n; ++c) {
      const int64_t i = perm[k] * n + c;
      if (std::isnan(At(re, i)) || (im && std::isnan(At(im, i)))) return true;
    }
  return false;
}

}  // namespace

// --- LU factorisation ---------------------------------------------------------------------------------------

void LuReal(double* a, int64_t m, int64_t n, int64_t* perm) {
  // On return row i of the packed result comes from row perm[i] of the input. U lies on and above
  // the diagonal, and the multipliers of L lie below it, with L's unit diagonal left implicit. For
  // {1, 2; 4, 8} the rows swap, the multiplier is 1/4, and the result is {4, 8; 0.25, 0} with perm
  // {1, 0}.
  SetIdentity(perm, m);
  if (m < 2 || n < 1) return;
  // The last row has nothing below it to eliminate, hence m - 2; a matrix with fewer columns than
  // rows runs out of columns first.
  for (int64_t j = 0; j <= m - 2 && j <= n - 1; ++j) {
    const int64_t g = PivotPosition(j, m, [&](int64_t k) { return std::fabs(At(a, k * n + j)); });
    std::swap(perm[j], perm[g]);
    // The swap covers the full row, so multipliers stored in earlier columns travel with the row
    // they belong to.
    if (g != j) SwapRows(a, j, g, n);
    const double p = At(a, j * n + j);
    // A zero pivot was the largest magnitude, so the column is zero from row j down. Those zeros
    // already serve as the multipliers, and going on would divide 0 by 0.
    if (p == 0) continue;
    for (int64_t k = j + 1; k < m; ++k) {
      const double f = At(a, k * n + j) / p;
      Put(a, k * n + j, f);
      SubScaled(a + k * n + j + 1, a + j * n + j + 1, n - j - 1, 1, f);
    }
  }
}

void LuComplex(double* aRe, double* aIm, int64_t m, int64_t n, int64_t* perm) {
  SetIdentity(perm, m);
  if (m < 2 || n < 1) return;
  const Planes a{aRe, aIm};
  for (int64_t j = 0; j <= m - 2 && j <= n - 1; ++j) {
    const int64_t g = PivotPosition(j, m, [&](int64_t k) { return Magnitude(a.Get(k * n + j)); });
    std::swap(perm[j], perm[g]);
    if (g != j) {
      // Both planes must swap together, or the real and imaginary parts of an element would end up
      // in different rows.
      SwapRows(aRe, j, g, n);
      SwapRows(aIm, j, g, n);
    }
    const Cx p = a.Get(j * n + j);
    if (IsZero(p)) continue;
    for (int64_t k = j + 1; k < m; ++k) {
      const Cx f = Divide(a.Get(k * n + j), p);
      a.Set(k * n + j, f);
      SubScaled(Offset(a, k * n + j + 1), Offset(a, j * n + j + 1), n - j - 1, 1, f);
    }
  }
}

// --- Right division: X*A = B, by column operations; nothing moves until the final reordering ---------------

void DivRealMatrix(double* a, double* b, int64_t n, int64_t r, int64_t* perm) {
  // Column operations reduce A to a unit lower triangle, seen through perm, and are repeated on B.
  // For A = {2, 4; 1, 3} and B = (4, 10), the pivot 4 gives perm {1, 0} and B becomes (-1, 2.5).
  // The second pivot, -0.5, makes it (2, 2.5), the back pass (2, 1), and the reordering X = (1,
  // 2).
  SetIdentity(perm, n);
  for (int64_t o = 0; o < n; ++o) {
    const int64_t piv = PivotPosition(o, n, [&](int64_t i) { return std::fabs(At(a, o * n + perm[i])); });
    std::swap(perm[o], perm[piv]);
    const int64_t q = perm[o];
    const double w = 1 / At(a, o * n + q);  // A[o][q] stays and stands for 1
    // Just the rows below o are scaled. Row o is never read again in the remaining columns, so its
    // old values may stay there.
    Scale(a + (o + 1) * n + q, n - o - 1, n, w);
    Scale(b + q, r, n, w);
    for (int64_t j = o + 1; j < n; ++j) {
      const int64_t c = perm[j];
      const double f = At(a, o * n + c);
      // Besides saving work, the skip keeps an infinity or NaN in column q out of column c,
      // because 0 times infinity is NaN. After a zero pivot the rest of row o is zero too, so no
      // other column is updated in this pass.
      if (f == 0) continue;
      SubScaled(a + (o + 1) * n + c, a + (o + 1) * n + q, n - o - 1, n, f);
      SubScaled(b + c, b + q, r, n, f);
    }
  }
  // Going from the last pivot down means column perm[d] of B is final before it is subtracted from
  // the columns of earlier pivots.
  for (int64_t d = n - 1; d >= 1; --d) {
    for (int64_t i = 0; i < d; ++i) {
      const double t = At(a, d * n + perm[i]);
      if (t == 0 || r == 0) continue;
      SubScaled(b + perm[i], b + perm[d], r, n, t);
    }
  }
  // The elimination is over, so the start of a can serve as the n-element buffer; its contents are
  // lost.
  GatherColumns(b, n, r, perm, a);
}

void DivComplexMatrix(double* a, double* b, int64_t n, int64_t r, int64_t* perm) {
  SetIdentity(perm, n);
  // The imaginary plane directly follows the real one, so a spans 2*n*n doubles and b spans 2*r*n.
  const Planes pa{a, a + n * n}, pb{b, b + r * n};
  for (int64_t o = 0; o < n; ++o) {
    const int64_t piv = PivotPosition(o, n, [&](int64_t i) { return Magnitude(pa.Get(o * n + perm[i])); });
    std::swap(perm[o], perm[piv]);
    const int64_t q = perm[o];
    const Cx w = Recip(pa.Get(o * n + q));
    Scale(Offset(pa, (o + 1) * n + q), n - o - 1, n, w);
    Scale(Offset(pb, q), r, n, w);
    for (int64_t j = o + 1; j < n; ++j) {
      const int64_t c = perm[j];
      const Cx f = pa.Get(o * n + c);
      if (IsZero(f)) continue;
      SubScaled(Offset(pa, (o + 1) * n + c), Offset(pa, (o + 1) * n + q), n - o - 1, n, f);
      SubScaled(Offset(pb, c), Offset(pb, q), r, n, f);
    }
  }
  for (int64_t d = n - 1; d >= 1; --d) {
    for (int64_t i = 0; i < d; ++i) {
      const Cx t = pa.Get(d * n + perm[i]);
      if (IsZero(t) || r == 0) continue;
      SubScaled(Offset(pb, perm[i]), Offset(pb, perm[d]), r, n, t);
    }
  }
  // Both planes take the same reordering, one after the other, through the same buffer at the
  // start of a.
  GatherColumns(pb.re, n, r, perm, a);
  GatherColumns(pb.im, n, r, perm, a);
}

// --- Left division: A*X = B, by row operations through perm; rows never move until the end ---------------

void BackDivRealMatrix(double* a, double* b, int64_t n, int64_t c, int64_t* perm, uint8_t hasImag) {
  // Row operations reduce the real A to a unit upper triangle, seen through perm. For A = {1, 3;
  // 2, 4} and B = (7, 10), row 1 is the first pivot and B becomes (2, 5); the back pass makes it
  // (2, 1), and the reordering gives X = (1, 2).
  SetIdentity(perm, n);
  // As A is real, the two parts of B never mix: each plane gets the same real row operations, and
  // the imaginary one follows the real one in b.
  double* bIm = hasImag ? b + n * c : nullptr;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t l = PivotPosition(j, n, [&](int64_t i) { return std::fabs(At(a, perm[i] * n + j)); });
    std::swap(perm[j], perm[l]);
    const int64_t q = perm[j];
    const double w = 1 / At(a, q * n + j);
    // Column j itself is left alone: the pivot stands for 1, and the entries in the rows still to
    // be reduced are read once more as factors and then ignored.
    Scale(a + q * n + j + 1, n - j - 1, 1, w);
    Scale(b + q * c, c, 1, w);
    if (bIm) Scale(bIm + q * c, c, 1, w);
    for (int64_t m = j + 1; m < n; ++m) {
      const int64_t row = perm[m];
      const double f = At(a, row * n + j);
      if (f == 0) continue;
      SubScaled(a + row * n + j + 1, a + q * n + j + 1, n - j - 1, 1, f);
      SubScaled(b + row * c, b + q * c, c, 1, f);
      if (bIm) SubScaled(bIm + row * c, bIm + q * c, c, 1, f);
    }
  }
  // Row perm[d] of B already holds its final values here, so its multiple can be removed from each
  // earlier pivot row.
  for (int64_t d = n - 1; d >= 1; --d) {
    const int64_t q = perm[d];
    for (int64_t i = 0; i < d; ++i) {
      const int64_t row = perm[i];
      const double t = At(a, row * n + d);
      if (t == 0 || c == 0) continue;
      SubScaled(b + row * c, b + q * c, c, 1, t);
      if (bIm) SubScaled(bIm + row * c, bIm + q * c, c, 1, t);
    }
  }
  GatherRows(b, n, c, perm, a);
  if (bIm) GatherRows(bIm, n, c, perm, a);
}

void BackDivComplexMatrix(double* a, double* b, int64_t n, int64_t c, int64_t* perm) {
  SetIdentity(perm, n);
  // Each plane of a holds n*n doubles and each plane of b holds n*c, the imaginary part right
  // after the real part.
  const Planes pa{a, a + n * n}, pb{b, b + n * c};
  for (int64_t j = 0; j < n; ++j) {
    const int64_t l = PivotPosition(j, n, [&](int64_t i) { return Magnitude(pa.Get(perm[i] * n + j)); });
    std::swap(perm[j], perm[l]);
    const int64_t q = perm[j];
    const Cx w = Recip(pa.Get(q * n + j));
    Scale(Offset(pa, q * n + j + 1), n - j - 1, 1, w);
    Scale(Offset(pb, q * c), c, 1, w);
    for (int64_t m = j + 1; m < n; ++m) {
      const int64_t row = perm[m];
      const Cx f = pa.Get(row * n + j);
      if (IsZero(f)) continue;
      SubScaled(Offset(pa, row * n + j + 1), Offset(pa, q * n + j + 1), n - j - 1, 1, f);
      SubScaled(Offset(pb, row * c), Offset(pb, q * c), c, 1, f);
    }
  }
  for (int64_t d = n - 1; d >= 1; --d) {
    const int64_t q = perm[d];
    for (int64_t i = 0; i < d; ++i) {
      const int64_t row = perm[i];
      const Cx t = pa.Get(row * n + d);
      if (IsZero(t) || c == 0) continue;
      SubScaled(Offset(pb, row * c), Offset(pb, q * c), c, 1, t);
    }
  }
  // The real plane of a is overwritten as the buffer, which is possible because the back pass has
  // finished reading it.
  GatherRows(pb.re, n, c, perm, a);
  GatherRows(pb.im, n, c, perm, a);
}

// --- Determinant ----------------------------------------------------------------------------------------------

void DetRealMatrix(double* a, double* det, int64_t n, int64_t* perm) {
  ScaledProduct d;
  SetIdentity(perm, n);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t l = PivotPosition(i, n, [&](int64_t k) { return std::fabs(At(a, perm[k] * n + i)); });
    std::swap(perm[i], perm[l]);
    // Swapping two different entries of perm is one row exchange, and each exchange flips the
    // determinant's sign.
    if (l != i) d.Negate();
    const int64_t q = perm[i];
    const double p = At(a, q * n + i);
    d.Times(p);
    // An all-zero column ends the loop before a NaN in a later column could ever become a pivot,
    // so it is brought into the product here.
    if (p == 0 && NaNRemains(a, nullptr, n, i, perm)) d.Times(kNaN);
    if (p == 0 || i == n - 1) break;  // a zero pivot leaves a zero with the sign so far
    // With the pivot row divided by p, each lower row's own entry in column i is its factor. For
    // {1, 2; 3, 4} the pivot is 3 with one sign change, the scaled entry is 4/3, the next pivot is
    // 2 - 4/3 = 2/3, and the determinant is -2.
    for (int64_t c = i + 1; c < n; ++c) Put(a, q * n + c, At(a, q * n + c) / p);
    for (int64_t k = i + 1; k < n; ++k) {
      const int64_t row = perm[k];
      SubScaled(a + row * n + i + 1, a + q * n + i + 1, n - i - 1, 1, At(a, row * n + i));
    }
  }
  ZIAStoreDouble(det, d.Value().re);
}

void DetComplexMatrix(double* aRe, double* aIm, double* detRe, double* detIm, int64_t n, int64_t* perm) {
  ScaledProduct product;
  SetIdentity(perm, n);
  const Planes a{aRe, aIm};
  for (int64_t i = 0; i < n; ++i) {
    const int64_t l = PivotPosition(i, n, [&](int64_t k) { return Magnitude(a.Get(perm[k] * n + i)); });
    std::swap(perm[i], perm[l]);
    if (l != i) product.Negate();
    const int64_t q = perm[i];
    const Cx p = a.Get(q * n + i);
    product.Times(p);
    // The mantissa is replaced outright, so both the real and the imaginary part carry the NaN.
    if (IsZero(p) && NaNRemains(aRe, aIm, n, i, perm)) product.mantissa = {kNaN, kNaN};
    if (IsZero(p) || i == n - 1) break;
    // The reciprocal is formed after the zero test, so it is never taken of a zero pivot, and the
    // last pivot skips it altogether.
    Scale(Offset(a, q * n + i + 1), n - i - 1, 1, Recip(p));
    for (int64_t k = i + 1; k < n; ++k) {
      const int64_t row = perm[k];
      SubScaled(Offset(a, row * n + i + 1), Offset(a, q * n + i + 1), n - i - 1, 1, a.Get(row * n + i));
    }
  }
  const Cx d = product.Value();
  ZIAStoreDouble(detRe, d.re);
  ZIAStoreDouble(detIm, d.im);
}
