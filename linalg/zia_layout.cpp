/*
 * Reorders matrix elements between row-major planes and column-major LAPACK arrays, so that
 * arguments can be laid out before a LAPACK call and results brought back after it. The general
 * copies walk the matrix in two loops and compute a source and a destination index for each
 * element. The transposed copies without a leading dimension need no reordering and run straight
 * through memory. The triangle functions all go through LowerTriangle or UpperTriangle, which
 * choose a column range per row and leave the copying and zeroing to CopyRowPart. No state is kept
 * between calls and no array size is checked, so the caller must supply buffers that fit the
 * counts.
 */
#include "linalg/zia_layout.h"

#include <cstring>
#include <limits>

namespace {

void Clear(double* p, int64_t count) {
  // The test keeps a negative count from turning into a huge size_t. All bytes zero is the double
  // +0.0.
  if (count > 0) std::memset(p, 0, size_t(count) * sizeof(double));
}

// Imaginary part k of an engine plane that may be missing (+0 then), negated when conj is set. Negation
// flips the sign bit, so a stored +0 becomes -0.
inline double Imag(const double* im, int64_t k, bool conj) {
  if (!im) return 0.0;
  return conj ? -im[k] : im[k];
}

}  // namespace

// --- Engine to LAPACK ------------------------------------------------------------------------------------

void CopyRealMatrixZIA2L(const double* re, double* dst, int64_t m, int64_t n) {
  // For m = 2, n = 3 the element (1, 0) is read from re[3] and written to dst[1]; element (0, 1)
  // goes from re[1] to dst[2].
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) dst[i + j * m] = re[i * n + j];
}

void CopyRealMatrixZIA2Ll(const double* re, double* dst, ZIALapackInt ld, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) dst[i + j * ld] = re[i * n + j];
}

void CopyComplexMatrixZIA2L(const double* re, const double* im, double* dst, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      // k counts doubles in a plane, while p is doubled because each LAPACK element takes two.
      // With m = 2, n = 3, element (1, 2) has k = 5 and p = 2 * (1 + 2 * 2) = 10, so its parts
      // land in dst[10] and dst[11].
      const int64_t k = i * n + j, p = 2 * (i + j * m);
      dst[p] = re[k];
      dst[p + 1] = Imag(im, k, false);
    }
}

void CopyComplexMatrixZIA2Ll(const double* re, const double* im, double* dst, ZIALapackInt ld, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const int64_t k = i * n + j, p = 2 * (i + j * ld);
      dst[p] = re[k];
      dst[p + 1] = Imag(im, k, false);
    }
}

void CopyRealMatrixTranspZIA2L(const double* re, double* dst, int64_t m, int64_t n) {
  // A row-major m x n matrix has the same element order as its column-major n x m transpose, so
  // one block copy is enough. Both counts are tested because two negative ones would have a
  // positive product.
  if (m > 0 && n > 0) std::memcpy(dst, re, size_t(m * n) * sizeof(double));
}

void CopyRealMatrixTranspZIA2Ll(const double* re, double* dst, ZIALapackInt ld, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) dst[j + i * ld] = re[i * n + j];
}

void CopyComplexMatrixTranspZIA2L(const double* re, const double* im, double* dst, int64_t m, int64_t n) {
  // The single loop below runs on the product m * n, which would be positive for two negative
  // counts; the nested loops elsewhere stop by themselves.
  if (m <= 0 || n <= 0) return;
  for (int64_t k = 0, count = m * n; k < count; ++k) {
    dst[2 * k] = re[k];
    dst[2 * k + 1] = Imag(im, k, false);
  }
}

void CopyComplexMatrixTranspConjZIA2L(const double* re, const double* im, double* dst, int64_t m, int64_t n) {
  if (m <= 0 || n <= 0) return;
  for (int64_t k = 0, count = m * n; k < count; ++k) {
    dst[2 * k] = re[k];
    dst[2 * k + 1] = Imag(im, k, true);
  }
}

void CopyComplexMatrixTranspConjZIA2Ll(const double* re, const double* im, double* dst, ZIALapackInt ld, int64_t m,
                                       int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      // Engine row i fills LAPACK column i, which holds n elements, so ld must be at least n here,
      // not m.
      const int64_t k = i * n + j, p = 2 * (j + i * ld);
      dst[p] = re[k];
      dst[p + 1] = Imag(im, k, true);
    }
}

// --- LAPACK to engine -------------------------------------------------------------------------------------

void CopyRealMatrixL2ZIA(const double* src, double* re, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) re[i * n + j] = src[i + j * m];
}

void CopyRealMatrixLl2ZIA(const double* src, ZIALapackInt ld, double* re, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) re[i * n + j] = src[i + j * ld];
}

void CopyComplexMatrixL2ZIA(const double* src, double* re, double* im, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const int64_t k = i * n + j, p = 2 * (i + j * m);
      re[k] = src[p];
      if (im) im[k] = src[p + 1];
    }
}

void CopyComplexMatrixLl2ZIA(const double* src, ZIALapackInt ld, double* re, double* im, int64_t m, int64_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const int64_t k = i * n + j, p = 2 * (i + j * ld);
      re[k] = src[p];
      // Unlike CopyComplexMatrixL2ZIA, this form writes the imaginary plane unconditionally, so im
      // must not be null.
      im[k] = src[p + 1];
    }
}

void CopyRealMatrixTranspL2ZIA(const double* src, double* re, int64_t m, int64_t n) {
  if (m > 0 && n > 0) std::memcpy(re, src, size_t(m * n) * sizeof(double));
}

void CopyRealMatrixTranspLl2ZIA(const double* src, ZIALapackInt ld, double* re, int64_t m, int64_t n) {
  // Each LAPACK column becomes one contiguous engine row of m elements. The gap of ld - m elements
  // between columns rules out a single block copy.
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) re[j * m + i] = src[i + j * ld];
}

void CopyComplexMatrixTranspL2ZIA(const double* src, double* re, double* im, int64_t m, int64_t n) {
  if (m <= 0 || n <= 0) return;
  for (int64_t k = 0, count = m * n; k < count; ++k) {
    re[k] = src[2 * k];
    im[k] = src[2 * k + 1];
  }
}

void CopyComplexMatrixTranspConjL2ZIA(const double* src, double* re, double* im, int64_t m, int64_t n) {
  if (m <= 0 || n <= 0) return;
  for (int64_t k = 0, count = m * n; k < count; ++k) {
    re[k] = src[2 * k];
    im[k] = -src[2 * k + 1];
  }
}

void CopyComplexMatrixTranspConjLl2ZIA(const double* src, ZIALapackInt ld, double* re, double* im, int64_t m,
                                       int64_t n) {
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      const int64_t p = 2 * (i + j * ld);
      re[j * m + i] = src[p];
      im[j * m + i] = -src[p + 1];
    }
}

// --- Triangles --------------------------------------------------------------------------------------------

namespace {

// Engine row `row` of an n-column matrix from LAPACK row i (leading dimension ld): columns [from, to) copied,
// the others 0. `complex` selects interleaved pairs (im null: real parts only).
void CopyRowPart(const double* src, int64_t ld, bool complex, double* re, double* im, int64_t i, int64_t row,
                 int64_t n, int64_t from, int64_t to) {
  // The loop bounds j by n, so the range may reach past the last column: to = i + 1 exceeds n in
  // the lower rows of a tall matrix, and from = i at or beyond n gives a row of zeros.
  for (int64_t j = 0; j < n; ++j) {
    const int64_t k = row * n + j;
    if (j < from || j >= to) {
      re[k] = 0.0;
      if (im) im[k] = 0.0;
    } else if (complex) {
      re[k] = src[2 * (i + j * ld)];
      if (im) im[k] = src[2 * (i + j * ld) + 1];
    } else {
      re[k] = src[i + j * ld];
    }
  }
}

void LowerTriangle(const double* src, bool complex, double* re, double* im, int64_t m, int64_t n,
                   const ZIALapackInt* perm) {
  // Row i keeps columns 0 to i. With perm = {2, 0, 1}, LAPACK row 0 lands in engine row 2 as its
  // first element followed by zeros. perm must hold each of 0 to m - 1 once, or some engine rows
  // stay unwritten; LAPACK's 1-based list of row interchanges does not have this form.
  for (int64_t i = 0; i < m; ++i) CopyRowPart(src, m, complex, re, im, i, perm ? perm[i] : i, n, 0, i + 1);
}

void UpperTriangle(const double* src, int64_t ld, bool complex, double* re, double* im, int64_t m, int64_t n) {
  // Row i keeps columns i to n - 1. A separate ld lets the top m rows be taken out of a taller
  // array.
  for (int64_t i = 0; i < m; ++i) CopyRowPart(src, ld, complex, re, im, i, i, n, i, n);
}

}  // namespace

void CopyRealMatrixL2ZIAltr(const double* src, double* re, int64_t m, int64_t n) {
  LowerTriangle(src, false, re, nullptr, m, n, nullptr);
}
void CopyComplexMatrixL2ZIAltr(const double* src, double* re, double* im, int64_t m, int64_t n) {
  LowerTriangle(src, true, re, im, m, n, nullptr);
}
void CopyRealMatrixL2ZIAltrix(const double* src, double* re, int64_t m, int64_t n, const ZIALapackInt* perm) {
  LowerTriangle(src, false, re, nullptr, m, n, perm);
}
void CopyComplexMatrixL2ZIAltrix(const double* src, double* re, double* im, int64_t m, int64_t n,
                                 const ZIALapackInt* perm) {
  LowerTriangle(src, true, re, im, m, n, perm);
}
void CopyRealMatrixL2ZIAutr(const double* src, double* re, int64_t m, int64_t n) {
  UpperTriangle(src, m, false, re, nullptr, m, n);
}
void CopyRealMatrixLl2ZIAutr(const double* src, ZIALapackInt ld, double* re, int64_t m, int64_t n) {
  UpperTriangle(src, ld, false, re, nullptr, m, n);
}
void CopyComplexMatrixL2ZIAutr(const double* src, double* re, double* im, int64_t m, int64_t n) {
  UpperTriangle(src, m, true, re, im, m, n);
}
void CopyComplexMatrixLl2ZIAutr(const double* src, ZIALapackInt ld, double* re, double* im, int64_t m, int64_t n) {
  UpperTriangle(src, ld, true, re, im, m, n);
}

// --- Fillers and special conversions -----------------------------------------------------------------------

void CopyRealEye2L(double* dst, ZIALapackInt n) {
  if (n <= 0) return;
  // Widening before the multiplication matters: n = 50000 gives 2.5e9 elements, beyond a 32-bit
  // integer.
  Clear(dst, int64_t(n) * n);
  for (int64_t k = 0; k < n; ++k) dst[k * (n + 1)] = 1.0;
}

void CopyComplexEye2L(double* dst, ZIALapackInt n) {
  if (n <= 0) return;
  Clear(dst, 2 * int64_t(n) * n);
  // Diagonal pairs are n + 1 pairs apart: for n = 3 the ones go to doubles 0, 8 and 16. The
  // imaginary parts keep the zero from Clear.
  for (int64_t k = 0; k < n; ++k) dst[2 * k * (n + 1)] = 1.0;
}

void ExpandRealDiagL2ZIA(const double* d, double* re, int64_t m, int64_t n) {
  if (m <= 0 || n <= 0) return;
  Clear(re, m * n);
  // Engine element (k, k) is at k * n + k, so the step depends on the column count even when m
  // differs. A 2 x 3 matrix gets d[0] at 0 and d[1] at 4; d needs just min(m, n) entries.
  for (int64_t k = 0, q = m < n ? m : n; k < q; ++k) re[k * (n + 1)] = d[k];
}

void ExpandComplexDiagL2ZIA(const double* d, double* re, double* im, int64_t m, int64_t n) {
  if (m <= 0 || n <= 0) return;
  Clear(re, m * n);
  Clear(im, m * n);
  for (int64_t k = 0, q = m < n ? m : n; k < q; ++k) {
    re[k * (n + 1)] = d[2 * k];
    im[k * (n + 1)] = d[2 * k + 1];
  }
}

void CopyInf2ZIAMatrix(double* re, int64_t m, int64_t n) {
  if (m <= 0 || n <= 0) return;
  for (int64_t k = 0, count = m * n; k < count; ++k) re[k] = std::numeric_limits<double>::infinity();
}

void CopyEigenVecRealMatrixL2ZIA(const double* vr, const double* wi, double* re, double* im, int64_t n) {
  // j moves by one for a real column and by two for a pair. With n = 3 and wi = {0, 2, -2}, column
  // 0 is copied with a zero imaginary part, then columns 1 and 2 of vr, a and b, become a + ib and
  // a - ib.
  for (int64_t j = 0; j < n;) {
    // A pair needs a partner column; without one (j = n - 1) the column is taken as real.
    if (wi[j] == 0.0 || j + 1 >= n) {
      for (int64_t k = 0; k < n; ++k) {
        re[k * n + j] = vr[k + j * n];
        im[k * n + j] = 0.0;
      }
      j += 1;
      continue;
    }
    for (int64_t k = 0; k < n; ++k) {
      // LAPACK puts the eigenvalue with positive imaginary part first in a pair, so a + ib in
      // column j matches it and the conjugate in column j + 1 matches its partner.
      const double a = vr[k + j * n], b = vr[k + (j + 1) * n];
      re[k * n + j] = a;
      re[k * n + j + 1] = a;
      im[k * n + j] = b;
      im[k * n + j + 1] = -b;
    }
    // The partner's wi is nonzero too, so stepping by one would take it for the start of another
    // pair.
    j += 2;
  }
}
