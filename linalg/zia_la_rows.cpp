#include "linalg/zia_la_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "engine/zia_shellsort.h"
#include "linalg/zia_chol.h"
#include "linalg/zia_eigen.h"
#include "linalg/zia_expm.h"
#include "linalg/zia_finite.h"
#include "linalg/zia_gauss.h"
#include "linalg/zia_householder.h"
#include "linalg/zia_schur.h"
#include "linalg/zia_svd.h"

namespace {

inline double Ld(const double* p, int64_t i) { return ZIALoadDouble(p + i); }
inline void St(double* p, int64_t i, double v) { ZIAStoreDouble(p + i, v); }

constexpr int kErrNonColumnVector = 23;
constexpr double kEps = 2.220446049250313e-16;  // 2^-52  // "ZIA:nonColumnVector"
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

int Scratch(ZIAContext* ctx, int64_t words, double** out) {
  void* p = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, words, &p)) return code;
  *out = static_cast<double*>(p);
  return ZIA_OK;
}

// The Euclidean length of n real doubles. The squares go into eight running sums (sum j takes elements j,
// j + 8, ...; added as ((0 + 4) + (2 + 6)) + ((1 + 5) + (3 + 7)), then the last n mod 8 in order): the same
// additions on every processor, in chains that do not wait for each other. The largest magnitude is found in
// the same pass; only when its square could overflow or lose its digits (or the sum overflow) are the squares
// summed again of the elements scaled by a power of two near it. A NaN gives NaN, an infinity otherwise Inf.
using Pair = double __attribute__((vector_size(16)));  // two lanes, held in one register
using PairBits = int64_t __attribute__((vector_size(16)));

double SumOfSquares(const double* x, int64_t n, double* largest) {
  // Lanes 2i and 2i + 1 in si; m: the largest magnitudes, by a tree per step (NaN may pass).
  Pair s0 = {0, 0}, s1 = s0, s2 = s0, s3 = s0, m = s0;
  const PairBits magnitude = {INT64_MAX, INT64_MAX};
  const auto larger = [](Pair a, Pair b) { return a > b ? a : b; };
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    Pair t[4];
    std::memcpy(t, x + k, sizeof t);
    s0 += t[0] * t[0], s1 += t[1] * t[1], s2 += t[2] * t[2], s3 += t[3] * t[3];
    const Pair a0 = (Pair)((PairBits)t[0] & magnitude), a1 = (Pair)((PairBits)t[1] & magnitude);
    const Pair a2 = (Pair)((PairBits)t[2] & magnitude), a3 = (Pair)((PairBits)t[3] & magnitude);
    m = larger(m, larger(larger(a0, a1), larger(a2, a3)));
  }
  const Pair h = (s0 + s2) + (s1 + s3);  // lanes j and j + 4, then j and j + 2
  double sum = h[0] + h[1], big = m[0] > m[1] ? m[0] : m[1];
  for (; k < n; ++k) {
    const double t = Ld(x, k);
    sum += t * t;
    big = std::fabs(t) > big ? std::fabs(t) : big;
  }
  *largest = big;
  return sum;
}

// The same sum of the elements scaled by 2^-e (when the plain squares would overflow or underflow).
double ScaledSumOfSquares(const double* x, int64_t n, int e) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  const auto sq = [e](double v) {
    const double t = std::scalbn(v, -e);
    return t * t;
  };
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    s0 += sq(Ld(x, k)), s1 += sq(Ld(x, k + 1)), s2 += sq(Ld(x, k + 2)), s3 += sq(Ld(x, k + 3));
    s4 += sq(Ld(x, k + 4)), s5 += sq(Ld(x, k + 5)), s6 += sq(Ld(x, k + 6)), s7 += sq(Ld(x, k + 7));
  }
  double sum = ((s0 + s4) + (s2 + s6)) + ((s1 + s5) + (s3 + s7));
  for (; k < n; ++k) sum += sq(Ld(x, k));
  return sum;
}

double RealTwoNorm(const double* x, int64_t n) {
  double m = 0;
  const double sum = SumOfSquares(x, n, &m);
  if (m == 0 || std::isinf(m) || m != m ||
      (m >= 0x1p-500 && m <= 0x1p500 && m * m * double(n) < std::numeric_limits<double>::max()))
    return std::sqrt(sum);  // NaN and Inf come through the sum
  const int e = std::ilogb(m);
  return std::scalbn(std::sqrt(ScaledSumOfSquares(x, n, e)), e);
}

// The Euclidean length of count elements with real parts at re and imaginary parts at im (null: real). With
// an infinite or NaN part the squares of the moduli are summed as they come (a NaN part with a finite
// other part is NaN).
double TwoNorm(const double* re, const double* im, int64_t count) {
  if (!im) return RealTwoNorm(re, count);
  if (!ZIAHasNonFinite(re, im, count)) return std::hypot(RealTwoNorm(re, count), RealTwoNorm(im, count));
  double sum = 0;
  for (int64_t i = 0; i < count; ++i) {
    const double a = std::hypot(Ld(re, i), Ld(im, i));
    sum += a * a;
  }
  return std::sqrt(sum);
}

// The p-norm (finite p, not 0) of count elements, computed on the moduli divided by the largest so that no
// power overflows or underflows before the root is taken. With an infinite or NaN part the powers are
// summed as they come.
double PNorm(const double* re, const double* im, int64_t count, double p) {
  const auto power = [&](int64_t i, double scale) {
    const double a = Ld(re, i) / scale, b = im ? Ld(im, i) / scale : 0;
    return im ? std::pow(a * a + b * b, p / 2) : std::pow(std::fabs(a), p);
  };
  double largest = 0;
  if (!ZIAHasNonFinite(re, im, count))
    for (int64_t i = 0; i < count; ++i)
      largest = std::max(largest, im ? std::hypot(Ld(re, i), Ld(im, i)) : std::fabs(Ld(re, i)));
  const double scale = largest > 0 && (p != 1 || im) ? largest : 1;
  double value = 0;
  for (int64_t i = 0; i < count; ++i) value += power(i, scale);
  return scale * std::pow(value, 1 / p);
}

// Pushes an r x c matrix (complex when asked) of zeros and hands out its planes.
int PushZeroMatrix(ZIAContext* ctx, int64_t r, int64_t c, bool complex, double** re, double** im) {
  if (int code = ZIAPushZeros(ctx, r, c, complex)) return code;
  return ZIA_GetMatrix(ctx, 0, nullptr, nullptr, re, im);
}

// The n singular values of the matrix at depth (m x n), non-increasing, at the start of the scratch area; A is
// destroyed when real.
int SingularValuesAt(ZIAContext* ctx, int64_t depth, int64_t* m, int64_t* n, double** values) {
  double* re = nullptr;
  double* im = nullptr;
  ZIA_GetMatrix(ctx, depth, m, n, &re, &im);
  double* s = nullptr;
  if (!im) {
    if (int code = Scratch(ctx, 3 * *n + 1, &s)) return code;
    SvdReal(re, *m, *n, s, nullptr, s + *n);
  } else {
    if (int code = Scratch(ctx, 4 * *m * *n + 7 * *n + 1, &s)) return code;
    SvdComplex(re, im, *m, *n, s, s + *n);
  }
  *values = s;
  return ZIA_OK;
}

// Replaces the top object (the argument) by a real scalar.
int ReplaceTopByReal(ZIAContext* ctx, double value) {
  ZIA_RemoveObjects(ctx, 0, 1);
  return ZIA_PushReal(ctx, value);
}

// Takes the tolerance among the n arguments: the named argument tol, then (when positional is set) a real
// scalar second input, which wins. Leaves *n positional arguments; checks for other named arguments and for
// more than maxPositional inputs.
int TakeTolerance(ZIAContext* ctx, int64_t* n, int64_t maxPositional, double* tol) {
  *tol = -1;
  const int64_t key = ZIA_FindKey(ctx, "tol", -1);
  if (key != 0 && ZIA_FindNamedArgument(ctx, *n, key) >= 0) {
    if (int code = ZIA_PopRealNamedArgument(ctx, n, key, tol)) return code;
  }
  if (ZIA_CountNamedArguments(ctx, *n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (*n > maxPositional) return ZIA_ERR_TOO_MANY_INPUTS;
  if (*n == 2) return ZIA_PopReal(ctx, tol);
  return ZIA_OK;
}

// Writes the singular values to the diagonal of the zeroed S (rows x cols).
void SpreadDiagonal(double* sRe, int64_t rows, int64_t cols, const double* s) {
  for (int64_t i = 0; i < Min(rows, cols); ++i) St(sRe, i * cols + i, Ld(s, i));
}

// Copies the leading `cols` columns of src (rows x srcCols) into dst (rows x cols).
void CopyLeadingColumns(const double* src, int64_t rows, int64_t srcCols, double* dst, int64_t cols) {
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j) St(dst, i * cols + j, Ld(src, i * srcCols + j));
}

// The decomposition with three outputs of the m x n matrix on top: pushes V, S, U over it, then removes it.
int SvdThree(ZIAContext* ctx, bool full) {
  int64_t m = 0, n = 0;
  double* aRe = nullptr;
  double* aIm = nullptr;
  ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm);
  const int64_t k = Min(m, n);
  const int64_t uCols = full ? m : k, sRows = full ? m : k, sCols = full ? n : k, vCols = full ? n : k;
  const bool complex = aIm != nullptr;
  if (m * n == 0) {
    // No values: the factors are unit columns (the full forms identities), S is all zero.
    double* vRe = nullptr;
    double* uRe = nullptr;
    double* dummy = nullptr;
    if (int code = PushZeroMatrix(ctx, n, vCols, complex, &vRe, &dummy)) return code;
    for (int64_t i = 0; i < vCols; ++i) St(vRe, i * vCols + i, 1);
    if (int code = ZIAPushZeros(ctx, sRows, sCols, false)) return code;
    if (int code = PushZeroMatrix(ctx, m, uCols, complex, &uRe, &dummy)) return code;
    for (int64_t i = 0; i < uCols; ++i) St(uRe, i * uCols + i, 1);
    return ZIA_RemoveObjects(ctx, 3, 1);
  }
  if (complex) {
    double *vRe = nullptr, *vIm = nullptr, *sRe = nullptr, *sIm = nullptr, *uRe = nullptr, *uIm = nullptr;
    if (int code = PushZeroMatrix(ctx, n, vCols, true, &vRe, &vIm)) return code;
    if (int code = PushZeroMatrix(ctx, sRows, sCols, false, &sRe, &sIm)) return code;
    if (int code = PushZeroMatrix(ctx, m, uCols, true, &uRe, &uIm)) return code;
    ZIA_GetMatrix(ctx, 3, nullptr, nullptr, &aRe, &aIm);
    double* s = nullptr;
    if (int code = Scratch(ctx, n + 4 * Max(m, n) + 1, &s)) return code;
    if (!SvdComplex358(aRe, aIm, m, n, s, uRe, uIm, uCols, vRe, vIm, vCols, s + n)) return ZIA_ERR_NO_CONVERGENCE;
    SpreadDiagonal(sRe, sRows, sCols, s);
    return ZIA_RemoveObjects(ctx, 3, 1);
  }
  // The kernel runs on B = A, or on a transposed copy B = A' when A is tall, so that B has no more rows than
  // columns; with the transpose the roles of the factors exchange. A itself changes only once every request
  // has succeeded.
  const bool transposed = m > n;
  const int64_t r = transposed ? n : m, c = transposed ? m : n;
  double *vRe = nullptr, *sRe = nullptr, *uRe = nullptr, *dummy = nullptr;
  if (int code = PushZeroMatrix(ctx, n, vCols, false, &vRe, &dummy)) return code;
  if (int code = PushZeroMatrix(ctx, sRows, sCols, false, &sRe, &dummy)) return code;
  if (int code = PushZeroMatrix(ctx, m, uCols, false, &uRe, &dummy)) return code;
  ZIA_GetMatrix(ctx, 3, nullptr, nullptr, &aRe, nullptr);
  double* s = nullptr;
  if (int code = Scratch(ctx, c + c * c + 2 * c + 1 + (transposed ? r * c : 0), &s)) return code;
  double* right = s + c;
  double* b = aRe;
  if (transposed) {
    b = right + c * c + 2 * c + 1;
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < n; ++j) St(b, j * m + i, Ld(aRe, i * n + j));
  }
  SvdReal(b, r, c, s, right, right + c * c);
  // B = Ub*diag(s)*Vb' with Ub in B's storage (r x c) and Vb in `right` (c x c).
  if (transposed) {
    CopyLeadingColumns(right, m, c, uRe, uCols);
    CopyLeadingColumns(b, n, c, vRe, vCols);
  } else {
    CopyLeadingColumns(b, m, c, uRe, uCols);
    CopyLeadingColumns(right, n, c, vRe, vCols);
  }
  SpreadDiagonal(sRe, sRows, sCols, s);
  return ZIA_RemoveObjects(ctx, 3, 1);
}

// orth and null: U's leading columns or V's trailing ones past the numerical rank.
int Subspace(ZIAContext* ctx, int64_t nIn, bool nullSpace) {
  // The matrix is checked before the tolerance is taken off: a refusal leaves every argument in place.
  if (nIn > 2 * ZIA_CountNamedArguments(ctx, nIn)) {
    if (int code = ZIA_CheckArgTypes(ctx, nIn, "$C")) return code;
    // With an infinite or NaN element the rank, and so the width of the basis, is unknown.
    if (ZIAMatrixHasNonFinite(ctx, nIn - 1)) return ZIA_ERR_NO_CONVERGENCE;
  }
  int64_t n = nIn;
  double tol = -1;
  if (int code = TakeTolerance(ctx, &n, 1, &tol)) return code;
  if (n == 0) return nullSpace ? ZIA_PushNull(ctx) : ZIA_ERR_TOO_FEW_INPUTS;
  if (int code = XF_Svd(ctx, 1, 3, nullptr)) return code;
  int64_t m = 0, cols = 0, sRows = 0, sCols = 0;
  double *uRe = nullptr, *uIm = nullptr, *sRe = nullptr, *vRe = nullptr, *vIm = nullptr;
  ZIA_GetMatrix(ctx, 0, &m, nullptr, &uRe, &uIm);
  ZIA_GetMatrix(ctx, 1, &sRows, &sCols, &sRe, nullptr);
  ZIA_GetMatrix(ctx, 2, &cols, nullptr, &vRe, &vIm);
  const int64_t k = Min(sRows, sCols);
  if (tol == -1) tol = double(Max(sRows, sCols)) * (k > 0 ? Ld(sRe, 0) : 0) * 1e-12;
  int64_t rank = 0;
  while (rank < k && Ld(sRe, rank * sCols + rank) > tol) ++rank;
  // The result is pushed on top, filled from the factor below it, then the three factors go.
  const int64_t rows = nullSpace ? cols : m, width = nullSpace ? cols - rank : rank;
  const int64_t first = nullSpace ? rank : 0, srcCols = nullSpace ? cols : m;
  const bool complex = (nullSpace ? vIm : uIm) != nullptr;
  double *xRe = nullptr, *xIm = nullptr;
  if (int code = PushZeroMatrix(ctx, rows, width, complex, &xRe, &xIm)) return code;
  const int64_t srcDepth = nullSpace ? 3 : 1;
  double *fRe = nullptr, *fIm = nullptr;
  ZIA_GetMatrix(ctx, srcDepth, nullptr, nullptr, &fRe, &fIm);
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < width; ++j) {
      St(xRe, i * width + j, Ld(fRe, i * srcCols + first + j));
      if (complex) St(xIm, i * width + j, Ld(fIm, i * srcCols + first + j));
    }
  return ZIA_RemoveObjects(ctx, 1, 3);
}

}  // namespace

int XF_Svd(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (!(nOut == 3 || (nOut <= 1 && nIn == 1))) return ZIA_ERR_TOO_FEW_ARGOUT;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "C*")) return code;
  bool full = true;
  if (nIn == 2) {
    uint8_t truth = 1;
    if (int code = ZIA_PopBoolean(ctx, &truth)) return code;
    full = truth != 0;
  }
  int64_t m = 0, n = 0;
  ZIA_GetMatrix(ctx, 0, &m, &n, nullptr, nullptr);
  const int64_t k = Min(m, n);
  if (ZIAMatrixHasNonFinite(ctx, 0)) {
    // NaN singular values (S NaN on its diagonal), U and V NaN.
    const ZIANaNOutput three[] = {{m, full ? m : k}, {full ? m : k, full ? n : k, true}, {n, full ? n : k}};
    const ZIANaNOutput values[] = {{k, 1}};
    return nOut == 3 ? ZIAReplaceByNaN(ctx, 1, three, 3) : ZIAReplaceByNaN(ctx, 1, values, 1);
  }
  if (nOut == 3) return SvdThree(ctx, full);
  double* col = nullptr;
  if (int code = ZIA_PushMatrix(ctx, k, k > 0 ? 1 : 0, &col, nullptr)) return code;
  double* s = nullptr;
  if (int code = SingularValuesAt(ctx, 1, &m, &n, &s)) return code;
  for (int64_t i = 0; i < k; ++i) St(col, i, Ld(s, i));
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Chol(ZIAContext* ctx, int64_t, int64_t, void*) {
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &m, &n, &re, &im)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (m != n) return ZIA_ERR_NON_SQUARE;
  // Positive definiteness cannot be decided with an infinite or NaN element.
  if (ZIAHasNonFinite(re, im, m * n)) return ZIA_ERR_BAD_ARG;
  const bool ok = im ? CholeskyComplex(re, im, n) : CholeskyReal(re, n);
  return ok ? ZIA_OK : ZIA_ERR_BAD_ARG;
}

int XF_Rank(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "$C[r")) return code;
  int64_t n = nIn;
  double tol = -1;
  if (int code = TakeTolerance(ctx, &n, 2, &tol)) return code;
  if (ZIAMatrixHasNonFinite(ctx, 0)) return ReplaceTopByReal(ctx, kNaN);
  int64_t rows = 0, cols = 0;
  double* s = nullptr;
  if (int code = SingularValuesAt(ctx, 0, &rows, &cols, &s)) return code;
  if (tol < 0) tol = double(Max(rows, cols)) * (cols > 0 ? Ld(s, 0) : 0) * 1e-12;
  int64_t rank = 0;
  for (int64_t i = 0; i < cols; ++i) rank += Ld(s, i) > tol;
  return ReplaceTopByReal(ctx, double(rank));
}

int XF_Cond(ZIAContext* ctx, int64_t, int64_t, void*) {
  int64_t m = 0, n = 0;
  if (ZIA_GetMatrix(ctx, 0, &m, &n, nullptr, nullptr)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (m * n == 0) return ReplaceTopByReal(ctx, 0);
  if (ZIAMatrixHasNonFinite(ctx, 0)) return ReplaceTopByReal(ctx, kNaN);
  double* s = nullptr;
  if (int code = SingularValuesAt(ctx, 0, &m, &n, &s)) return code;
  // The smallest of the min(m, n) values that belong to A: past them a wide matrix has only rounding noise.
  const double largest = Ld(s, 0), smallest = Ld(s, Min(m, n) - 1);
  return ReplaceTopByReal(ctx, smallest == 0 ? std::numeric_limits<double>::infinity() : largest / smallest);
}

int XF_Pinv(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "$C[r")) return code;
  int64_t nArgs = nIn;
  double tol = -1;
  if (int code = TakeTolerance(ctx, &nArgs, 2, &tol)) return code;
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm);
  if (ZIAHasNonFinite(aRe, aIm, m * n)) {
    const ZIANaNOutput x[] = {{n, m}};
    return ZIAReplaceByNaN(ctx, 1, x, 1);
  }
  const bool complex = aIm != nullptr;
  double *xRe = nullptr, *xIm = nullptr;
  if (int code = PushZeroMatrix(ctx, n, m, complex, &xRe, &xIm)) return code;
  if (m * n == 0) return ZIA_RemoveObjects(ctx, 1, 1);
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
  const int64_t k = Min(m, n);
  double* s = nullptr;
  double *uRe = nullptr, *uIm = nullptr, *vRe = nullptr, *vIm = nullptr;
  int64_t uCols = 0, vCols = 0;
  if (!complex) {
    // A's storage receives U (m x n); V is n x n.
    if (int code = Scratch(ctx, n + n * n + 2 * n + 1, &s)) return code;
    vRe = s + n;
    SvdReal(aRe, m, n, s, vRe, vRe + n * n);
    uRe = aRe;
    uCols = vCols = n;
  } else {
    if (int code = Scratch(ctx, n + 2 * k * (m + n) + 4 * Max(m, n) + 1, &s)) return code;
    uRe = s + n;
    uIm = uRe + m * k;
    vRe = uIm + m * k;
    vIm = vRe + n * k;
    uCols = vCols = k;
    if (!SvdComplex358(aRe, aIm, m, n, s, uRe, uIm, k, vRe, vIm, k, vIm + n * k)) return ZIA_ERR_NO_CONVERGENCE;
  }
  if (tol < 0) tol = double(Max(m, n)) * Ld(s, 0) * 1.1102230246251565e-12;
  // Only the min(m, n) values that belong to A are inverted, also for a wide real A, whose kernel gives n.
  int64_t r = 0;
  while (r < k && Ld(s, r) > tol) ++r;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < m; ++j) {
      double re = 0, im = 0;
      for (int64_t l = 0; l < r; ++l) {
        const double w = 1 / Ld(s, l);
        const double vr = Ld(vRe, i * vCols + l), ur = Ld(uRe, j * uCols + l);
        if (!complex) {
          re += vr * w * ur;
          continue;
        }
        // V(i, l) * w * conj(U(j, l))
        const double vi = Ld(vIm, i * vCols + l), ui = Ld(uIm, j * uCols + l);
        re += w * (vr * ur + vi * ui);
        im += w * (vi * ur - vr * ui);
      }
      St(xRe, i * m + j, re);
      if (complex) St(xIm, i * m + j, im);
    }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Orth(ZIAContext* ctx, int64_t nIn, int64_t, void*) { return Subspace(ctx, nIn, false); }
int XF_Null(ZIAContext* ctx, int64_t nIn, int64_t, void*) { return Subspace(ctx, nIn, true); }

int XF_Norm(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  enum Kind { kTwo, kFro, kInf, kNegInf, kOne, kGeneral } kind = kTwo;
  double p = 2;
  if (nIn == 2) {
    if (ZIA_IsCharArray(ctx, 0)) {
      char text[4] = {};
      int64_t length = 0;
      const int code = ZIA_GetString(ctx, 0, text, sizeof text, &length);
      const bool fro = code == ZIA_OK && length == 3 && std::memcmp(text, "fro", 3) == 0;
      const bool inf = code == ZIA_OK && length == 3 && std::memcmp(text, "inf", 3) == 0;
      if (!fro && !inf) return ZIA_ERR_UNKNOWN_OPT;
      kind = fro ? kFro : kInf;
      ZIA_RemoveObjects(ctx, 0, 1);
    } else {
      if (int code = ZIA_PopReal(ctx, &p)) return code;
      kind = p == 1 ? kOne : p == 2 ? kTwo : p > 1e30 ? kInf : p < -1e30 ? kNegInf : kGeneral;
    }
  }
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 0, &m, &n, &re, &im)) return code;
  if (m * n == 0) return ReplaceTopByReal(ctx, std::numeric_limits<double>::quiet_NaN());
  const int64_t count = m * n;
  // The larger of a and b, NaN when either is: a NaN element makes every norm NaN.
  const auto larger = [](double a, double b) { return a > b || std::isnan(a) ? a : b; };
  auto abs = [&](int64_t i) { return im ? std::hypot(Ld(re, i), Ld(im, i)) : std::fabs(Ld(re, i)); };
  if (m == 1 || n == 1) {
    double value = 0;
    switch (kind) {
      case kTwo:
      case kFro:
        value = TwoNorm(re, im, count);
        break;
      case kInf:
        for (int64_t i = 0; i < count; ++i) value = larger(abs(i), value);
        break;
      case kNegInf:
        value = std::numeric_limits<double>::infinity();
        for (int64_t i = 0; i < count; ++i) value = abs(i) < value || std::isnan(abs(i)) ? abs(i) : value;
        break;
      case kOne:
      case kGeneral:
        value = PNorm(re, im, count, p);
        break;
    }
    return ReplaceTopByReal(ctx, value);
  }
  double value = 0;
  switch (kind) {
    case kOne:
      for (int64_t j = 0; j < n; ++j) {
        double sum = 0;
        for (int64_t i = 0; i < m; ++i) sum += abs(i * n + j);
        value = larger(sum, value);
      }
      break;
    case kInf:
      for (int64_t i = 0; i < m; ++i) {
        double sum = 0;
        for (int64_t j = 0; j < n; ++j) sum += abs(i * n + j);
        value = larger(sum, value);
      }
      break;
    case kFro:
      value = TwoNorm(re, im, count);
      break;
    case kTwo: {
      // The largest singular value is at least the largest modulus: Inf, unless a NaN makes it unknown.
      if (ZIAHasNonFinite(re, im, count)) {
        for (int64_t i = 0; i < count; ++i) value = larger(abs(i), value);
        break;
      }
      double* s = nullptr;
      if (int code = SingularValuesAt(ctx, 0, &m, &n, &s)) return code;
      value = Ld(s, 0);
      break;
    }
    case kNegInf:
    case kGeneral:
      return ZIA_ERR_UNKNOWN_OPT;
  }
  return ReplaceTopByReal(ctx, value);
}

bool ZIAFunmOfNonFinite(ZIAContext* ctx, int64_t depth, int64_t nOut, int* outCode) {
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  if (ZIA_GetMatrix(ctx, depth, &m, &n, &re, &im) != ZIA_OK || !ZIAHasNonFinite(re, im, m * n)) return false;
  const ZIANaNOutput outputs[] = {{n, n}, {1, 1}};  // F and the estimate
  *outCode = m != n ? ZIA_ERR_NON_SQUARE : ZIAReplaceByNaN(ctx, depth + 1, outputs, nOut >= 2 ? 2 : 1);
  return true;
}

int ZIAFunmStart(ZIAContext* ctx, int64_t depth, int64_t* outN) {
  int64_t m = 0, n = 0;
  if (int code = ZIA_GetMatrix(ctx, depth, &m, &n, nullptr, nullptr)) return code;
  if (m != n) return ZIA_ERR_NON_SQUARE;
  *outN = n;
  if (n == 0) return ZIA_OK;
  if (depth > 0) ZIA_RollObjectsN(ctx, depth + 1, depth);
  const int makeComplex = ZIA_MakeComplex(ctx, nullptr);
  if (depth > 0) ZIA_RollObjectsN(ctx, depth + 1, 1);
  if (makeComplex) return makeComplex;
  // Everything is pushed and reserved before A changes, so that a memory error leaves it as it was.
  double *uRe = nullptr, *uIm = nullptr, *tRe = nullptr, *tIm = nullptr, *fRe = nullptr, *fIm = nullptr;
  if (int code = PushZeroMatrix(ctx, n, n, true, &uRe, &uIm)) return code;
  if (int code = PushZeroMatrix(ctx, n, n, true, &fRe, &fIm)) return code;
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &uRe, &uIm);
  ZIA_GetMatrix(ctx, depth + 2, nullptr, nullptr, &tRe, &tIm);
  double* work = nullptr;
  if (int code = Scratch(ctx, 2 * n, &work)) return code;
  return SchurComplex(tRe, tIm, n, uRe, uIm, work) ? ZIA_OK : ZIA_ERR_NO_CONVERGENCE;
}

int ZIAFunmFinish(ZIAContext* ctx, int64_t between, int64_t nOut) {
  int64_t n = 0;
  double *tRe = nullptr, *tIm = nullptr, *uRe = nullptr, *uIm = nullptr, *fRe = nullptr, *fIm = nullptr;
  ZIA_GetMatrix(ctx, 0, &n, nullptr, &fRe, &fIm);
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &uRe, &uIm);
  ZIA_GetMatrix(ctx, 2 + between, nullptr, nullptr, &tRe, &tIm);
  uint8_t complexResult = 0;
  double estimate = 0;
  if (!Parlett(tRe, tIm, uRe, uIm, n, fRe, fIm, &complexResult, &estimate)) return ZIA_ERR_NO_CONVERGENCE;
  if (!complexResult) {
    if (int code = ZIA_RealPart(ctx)) return code;
  }
  if (int code = ZIA_RemoveObjects(ctx, 1, 2 + between)) return code;
  if (nOut < 2) return ZIA_OK;
  if (int code = ZIA_PushReal(ctx, estimate)) return code;
  return ZIA_SwapObjects(ctx, 2);
}

namespace {

// After SchurSqrt or SchurLog, with T, U and F from the bottom: F (real when no imaginary part remains)
// replaces the three, with nOut >= 2 the estimate below it.
int FinishKernelFunction(ZIAContext* ctx, uint8_t complexResult, double estimate, int64_t nOut) {
  if (!complexResult) {
    if (int code = ZIA_RealPart(ctx)) return code;
  }
  if (int code = ZIA_RemoveObjects(ctx, 1, 2)) return code;
  if (nOut < 2) return ZIA_OK;
  if (int code = ZIA_PushReal(ctx, estimate)) return code;
  return ZIA_SwapObjects(ctx, 2);
}

bool HasZeroDiagonal(const double* re, const double* im, int64_t n) {
  for (int64_t k = 0; k < n; ++k)
    if (Ld(re, k * n + k) == 0 && Ld(im, k * n + k) == 0) return true;
  return false;
}

}  // namespace

int XF_Funm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const char letter = char(reinterpret_cast<uintptr_t>(param));
  if (letter != 's' && letter != 'l') return ZIA_ERR_UNDEF_FUN;
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t n = 0;
  if (int code = ZIA_OK; ZIAFunmOfNonFinite(ctx, 0, nOut, &code)) return code;
  if (int code = ZIAFunmStart(ctx, 0, &n)) return code;
  if (n == 0) {
    if (nOut < 2) return ZIA_OK;
    if (int code = ZIA_PushReal(ctx, 0)) return code;
    return ZIA_SwapObjects(ctx, 2);
  }
  // From the bottom: T, U, F.
  double *uRe = nullptr, *uIm = nullptr, *fRe = nullptr, *fIm = nullptr, *tRe = nullptr, *tIm = nullptr;
  ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &fRe, &fIm);
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &uRe, &uIm);
  ZIA_GetMatrix(ctx, 2, nullptr, nullptr, &tRe, &tIm);
  uint8_t complexResult = 0;
  double estimate = 0;
  if (letter == 'l' && HasZeroDiagonal(tRe, tIm, n)) {
    // No logarithm exists: the Parlett recurrence puts -Inf on the diagonal where T has its zeros.
    for (int64_t k = 0; k < n; ++k) {
      const double a = Ld(tRe, k * n + k), b = Ld(tIm, k * n + k);
      St(fRe, k * n + k, std::log(std::hypot(a, b)));
      St(fIm, k * n + k, std::atan2(b, a));
    }
    return ZIAFunmFinish(ctx, 0, nOut);
  }
  if (letter == 'l') {
    // Inverse scaling and squaring: no division by eigenvalue differences, so defective and far-from-normal
    // matrices keep a small backward error.
    double* work = nullptr;
    if (int code = Scratch(ctx, 2 * n * n + 2 * n, &work)) return code;
    if (!SchurLog(tRe, tIm, uRe, uIm, n, fRe, fIm, work, &complexResult, &estimate)) return ZIA_ERR_NO_CONVERGENCE;
    return FinishKernelFunction(ctx, complexResult, estimate, nOut);
  }
  // The triangular recurrence needs no eigenvalue differences, so defective matrices work too.
  if (!SchurSqrt(tRe, tIm, uRe, uIm, n, fRe, fIm, &complexResult, &estimate)) return ZIA_ERR_NO_CONVERGENCE;
  return FinishKernelFunction(ctx, complexResult, estimate, nOut);
}

int XF_Householder(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  int64_t m = 0, cols = 0;
  double *xRe = nullptr, *xIm = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &m, &cols, &xRe, &xIm)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (m * cols == 0) return ZIA_ERR_BAD_SIZE;
  if (cols != 1) return kErrNonColumnVector;
  if (ZIAHasNonFinite(xRe, xIm, m)) {
    // No reflection is defined: u is 1 then NaN, beta NaN.
    const ZIANaNOutput ub[] = {{m, 1}, {1, 1}};
    if (int code = ZIAReplaceByNaN(ctx, 1, ub, nOut >= 2 ? 2 : 1)) return code;
    double* u = nullptr;
    ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &u, nullptr);
    St(u, 0, 1);
    return ZIA_OK;
  }
  double *uRe = nullptr, *uIm = nullptr;
  if (int code = PushZeroMatrix(ctx, m, 1, xIm != nullptr, &uRe, &uIm)) return code;
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &xRe, &xIm);
  St(uRe, 0, 1);
  double beta = 0;
  if (xIm) HouseholderComplex(xRe, xIm, m, 1, uRe + 1, uIm + 1, 1, &beta);
  else HouseholderReal(xRe, m, 1, uRe + 1, 1, &beta);
  if (int code = ZIA_RemoveObjects(ctx, 1, 1)) return code;
  if (nOut < 2) return ZIA_OK;
  if (int code = ZIA_PushReal(ctx, beta)) return code;
  return ZIA_SwapObjects(ctx, 2);
}

int XF_Householderapply(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  bool right = false;
  if (nIn == 4) {
    if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_TYPE;
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    ZIA_GetWString(ctx, 0, &units, &length);
    if (length > 0) {
      const ZIAUnit first = units[0];
      if (first != 'r' && first != 'l') return ZIA_ERR_UNKNOWN_OPT;
      right = first == 'r';
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  double beta = 0;
  if (int code = ZIA_PopReal(ctx, &beta)) return code;
  int64_t len = 0, uCols = 0, rows = 0, cols = 0;
  double *uRe = nullptr, *uIm = nullptr, *aRe = nullptr, *aIm = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 0, &len, &uCols, &uRe, &uIm)) return code;
  if (len * uCols != 0 && uCols != 1) return kErrNonColumnVector;
  if (len * uCols == 0 || Ld(uRe, 0) != 1 || (uIm && Ld(uIm, 0) != 0)) return ZIA_ERR_BAD_ARG;
  if (int code = ZIA_GetMatrix(ctx, 1, &rows, &cols, &aRe, &aIm)) return code;
  if ((right ? cols : rows) != len) return ZIA_ERR_INCOMP_SIZE;
  if (!uIm) {
    for (double* plane : {aRe, aIm}) {
      if (!plane) continue;
      if (right) HouseholderRealMultR(plane, rows, cols, cols, uRe + 1, 1, beta);
      else HouseholderRealMultL(plane, rows, cols, cols, uRe + 1, 1, beta);
    }
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  if (!aIm) {
    ZIA_SwapObjects(ctx, 2);
    if (int code = ZIA_MakeComplex(ctx, nullptr)) return code;
    ZIA_SwapObjects(ctx, 2);
    ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &uRe, &uIm);
    ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
  }
  if (right) HouseholderComplexMultR(aRe, aIm, rows, cols, cols, uRe + 1, beta, uIm + 1, 1);
  else HouseholderComplexMultL(aRe, aIm, rows, cols, cols, uRe + 1, beta, uIm + 1, 1);
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int XF_Lu(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm)) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t k = Min(m, n);
  const bool complex = aIm != nullptr;
  double *lRe = nullptr, *lIm = nullptr, *pRe = nullptr, *dummy = nullptr;
  if (nOut >= 2) {
    if (int code = PushZeroMatrix(ctx, m, k, complex, &lRe, &lIm)) return code;
  }
  if (nOut >= 3) {
    if (int code = PushZeroMatrix(ctx, m, m, false, &pRe, &dummy)) return code;
  }
  const int64_t pushed = nOut >= 3 ? 2 : nOut == 2 ? 1 : 0;
  ZIA_GetMatrix(ctx, pushed, nullptr, nullptr, &aRe, &aIm);
  if (m * n == 0) return ZIA_OK;
  void* space = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, m, &space)) return code;
  int64_t* perm = static_cast<int64_t*>(space);
  // A complex A whose imaginary parts are all zero is factorised as the real one (its zero plane stays).
  if (!ZIAImagAllZero(aIm, m * n)) LuComplex(aRe, aIm, m, n, perm);
  else LuReal(aRe, m, n, perm);
  if (nOut < 2) return ZIA_OK;
  // Move the multipliers out of A into L (rows permuted back with two outputs), leaving U.
  for (int64_t i = 0; i < m; ++i) {
    const int64_t target = nOut == 2 ? perm[i] : i;
    for (int64_t j = 0; j < Min(i, n); ++j) {
      St(lRe, target * k + j, Ld(aRe, i * n + j));
      St(aRe, i * n + j, 0);
      if (complex) {
        St(lIm, target * k + j, Ld(aIm, i * n + j));
        St(aIm, i * n + j, 0);
      }
    }
    if (i < k) St(lRe, target * k + i, 1);
    if (pRe) St(pRe, i * m + perm[i], 1);
  }
  if (m > n) {
    // U keeps only its first n rows.
    double *uRe = nullptr, *uIm = nullptr;
    if (int code = ZIA_PushMatrix(ctx, n, n, &uRe, complex ? &uIm : nullptr)) return code;
    ZIA_GetMatrix(ctx, pushed + 1, nullptr, nullptr, &aRe, &aIm);
    CopyLeadingColumns(aRe, n, n, uRe, n);
    if (complex) CopyLeadingColumns(aIm, n, n, uIm, n);
    ZIA_RemoveObjects(ctx, pushed + 1, 1);
    ZIA_RollObjectsN(ctx, pushed + 1, pushed);
  }
  // From the bottom: U, L[, P]; the outputs are L, U[, P] with L on top.
  if (nOut >= 3) return ZIA_RollObjectsN(ctx, 3, 2);
  return ZIA_OK;
}

int XF_Hess(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (m != n) return ZIA_ERR_NON_SQUARE;
  if (ZIAHasNonFinite(aRe, aIm, n * n)) {
    // Each reflection mixes a whole column, so one Inf or NaN spoils every element it reaches: P and H NaN.
    const ZIANaNOutput ph[] = {{n, n}, {n, n}};
    return nOut >= 2 ? ZIAReplaceByNaN(ctx, 1, ph, 2) : ZIAReplaceByNaN(ctx, 1, ph + 1, 1);
  }
  double *pRe = nullptr, *pIm = nullptr;
  if (nOut >= 2) {
    if (int code = PushZeroMatrix(ctx, n, n, aIm != nullptr, &pRe, &pIm)) return code;
    ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
  }
  if (n == 0) return ZIA_OK;
  double* work = nullptr;
  if (int code = Scratch(ctx, 2 * n, &work)) return code;
  if (aIm) HessenbergComplex(aRe, aIm, n, pRe, pIm, work);
  else HessenbergReal(aRe, n, pRe, work);
  return ZIA_OK;
}

int XF_Qr(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  bool full = true;
  if (nIn == 2) {
    uint8_t truth = 1;
    if (int code = ZIA_PopBoolean(ctx, &truth)) return code;
    full = truth != 0;
  }
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm)) return code;
  const bool complex = aIm != nullptr;
  const int64_t r = Min(m, n), k = full ? m : r;
  if (ZIAHasNonFinite(aRe, aIm, m * n)) {
    // As for hess: Q and R NaN; E exchanges no column.
    const ZIANaNOutput qre[] = {{m, k}, {m, n}, {full ? n : 1, n}};
    if (nOut < 2) return ZIAReplaceByNaN(ctx, 1, qre + 1, 1);
    if (int code = ZIAReplaceByNaN(ctx, 1, qre, nOut >= 3 ? 3 : 2)) return code;
    if (nOut < 3) return ZIA_OK;
    double* e = nullptr;
    ZIA_GetMatrix(ctx, 2, nullptr, nullptr, &e, nullptr);
    for (int64_t i = 0; i < (full ? n * n : n); ++i) St(e, i, full ? (i % (n + 1) == 0 ? 1 : 0) : double(i + 1));
    return ZIA_OK;
  }
  double *qRe = nullptr, *qIm = nullptr, *eRe = nullptr, *dummy = nullptr;
  if (nOut >= 2) {
    if (int code = PushZeroMatrix(ctx, m, k, complex, &qRe, &qIm)) return code;
  }
  if (nOut >= 3) {
    if (int code = PushZeroMatrix(ctx, full ? n : (n > 0 ? 1 : 0), n, false, &eRe, &dummy)) return code;
  }
  const int64_t pushed = nOut >= 3 ? 2 : nOut == 2 ? 1 : 0;
  ZIA_GetMatrix(ctx, pushed, nullptr, nullptr, &aRe, &aIm);
  if (m * n == 0) {
    for (int64_t i = 0; i < Min(m, k); ++i) St(qRe, i * k + i, 1);
    return pushed == 2 ? ZIA_RollObjectsN(ctx, 3, 2) : ZIA_OK;
  }
  double* factor = nullptr;
  if (int code = Scratch(ctx, r + 2 * m + 2 * n + 1, &factor)) return code;
  double* work = factor + r;
  int64_t* perm = nOut >= 3 ? reinterpret_cast<int64_t*>(work + 2 * m + n) : nullptr;
  if (complex) QrComplexFact(aRe, aIm, m, n, factor, perm, work);
  else QrRealFact(aRe, m, n, factor, perm, work);
  if (qRe) {
    if (complex) QrComplexQMatrix(aRe, aIm, m, n, factor, qRe, qIm, k);
    else QrRealQMatrix(aRe, m, n, factor, qRe, k);
  }
  QrMakeRTri(aRe, m, n);
  if (complex) QrMakeRTri(aIm, m, n);
  if (!eRe) return ZIA_OK;
  for (int64_t j = 0; j < n; ++j) {
    if (full) St(eRe, perm[j] * n + j, 1);
    else St(eRe, j, double(perm[j] + 1));
  }
  // From the bottom: R, Q, E; the outputs are Q, R, E with Q on top.
  return ZIA_RollObjectsN(ctx, 3, 2);
}

int XF_Schur(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  bool complexForm = false;
  if (nIn == 2) {
    if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_TYPE;
    ZIAUnit* units = nullptr;
    int64_t length = 0;
    ZIA_GetWString(ctx, 0, &units, &length);
    if (length > 0) {
      if (units[0] != 'c' && units[0] != 'r') return ZIA_ERR_UNKNOWN_OPT;
      complexForm = units[0] == 'c';
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm)) return code;
  if (m != n) return ZIA_ERR_NON_SQUARE;
  const bool two = nOut >= 2;
  if (ZIAHasNonFinite(aRe, aIm, n * n)) {
    const ZIANaNOutput ut[] = {{n, n}, {n, n}};  // [U, T]
    return ZIAReplaceByNaN(ctx, 1, ut, two ? 2 : 1);
  }
  double *uRe = nullptr, *uIm = nullptr;
  if (two) {
    if (int code = PushZeroMatrix(ctx, n, n, aIm != nullptr, &uRe, &uIm)) return code;
    ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
  }
  if (n == 0) return ZIA_OK;
  double* work = nullptr;
  if (int code = Scratch(ctx, 2 * n, &work)) return code;
  if (aIm) return SchurComplex(aRe, aIm, n, uRe, uIm, work) ? ZIA_OK : ZIA_ERR_NO_CONVERGENCE;
  uint8_t pair = 0;
  if (!SchurReal(aRe, n, uRe, &pair, work)) return ZIA_ERR_NO_CONVERGENCE;
  if (!complexForm || !pair) return ZIA_OK;
  // T (and U) become complex; the 2 x 2 blocks are split into triangular ones.
  if (two) ZIA_SwapObjects(ctx, 2);
  if (int code = ZIA_MakeComplex(ctx, nullptr)) return code;
  if (two) {
    ZIA_SwapObjects(ctx, 2);
    if (int code = ZIA_MakeComplex(ctx, nullptr)) return code;
    ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &uRe, &uIm);
  }
  ZIA_GetMatrix(ctx, two ? 1 : 0, nullptr, nullptr, &aRe, &aIm);
  SchurRealToComplex(aRe, aIm, uRe, uIm, n);
  return ZIA_OK;
}

int XF_Expm(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, "C")) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (m != n) return ZIA_ERR_NON_SQUARE;
  if (n == 0) return ZIA_OK;
  if (ZIAHasNonFinite(aRe, aIm, n * n)) {
    const ZIANaNOutput r[] = {{n, n}};
    return ZIAReplaceByNaN(ctx, 1, r, 1);
  }
  const bool complex = aIm != nullptr;
  double *rRe = nullptr, *rIm = nullptr;
  if (int code = PushZeroMatrix(ctx, n, n, complex, &rRe, &rIm)) return code;
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
  double* work = nullptr;
  if (int code = Scratch(ctx, complex ? 2 * n + 4 * n * n : n + 2 * n * n, &work)) return code;
  // The kernels take a complex matrix as one pointer with the imaginary plane after the real one.
  if (complex) ExpmComplex(aRe, n, rRe, work);
  else ExpmReal(aRe, n, rRe, work);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Balance(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, "C")) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (m != n) return ZIA_ERR_NON_SQUARE;
  double *tRe = nullptr, *dummy = nullptr;
  if (nOut >= 2) {
    if (int code = PushZeroMatrix(ctx, n, n, false, &tRe, &dummy)) return code;
    ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
  }
  if (n == 0) return ZIA_OK;
  if (ZIAHasNonFinite(aRe, aIm, n * n)) {
    // No scaling can be chosen: A unchanged, T the identity.
    for (int64_t k = 0; tRe && k < n; ++k) St(tRe, k * n + k, 1);
    return ZIA_OK;
  }
  double* scale = nullptr;
  if (int code = Scratch(ctx, n, &scale)) return code;
  BalanceMatrix(aRe, aIm, n, scale);
  if (tRe) {
    for (int64_t k = 0; k < n; ++k) St(tRe, k * n + k, Ld(scale, k));
  }
  return ZIA_OK;
}

namespace {

// Moves the n values at the start of the n x n plane to its diagonal, zeros elsewhere; from the last row up,
// so that no value is overwritten before it is read.
void SpreadToDiagonal(double* plane, int64_t n) {
  for (int64_t i = n - 1; i >= 0; --i) {
    const double v = Ld(plane, i);
    for (int64_t j = 0; j < n; ++j) St(plane, i * n + j, 0);
    St(plane, i * n + i, v);
  }
}

// The eigenvectors of A (depth 1) for the n eigenvalues at the start of the n x n holder on top: sorts them,
// pushes V, fills it from the right singular vectors of A - lambda*I, one decomposition per run of
// eigenvalues closer than the run tolerance, and makes the holder the diagonal D. Leaves A, D, V.
int EigenvectorsByRuns(ZIAContext* ctx, int64_t n) {
  double *eRe = nullptr, *eIm = nullptr, *aRe = nullptr, *aIm = nullptr;
  ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &eRe, &eIm);
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
  if (eIm) ShellSortCplx(eRe, eIm, nullptr, n, 1, false);
  else ShellSort1(eRe, n, 1, false);
  const bool complex = aIm != nullptr || eIm != nullptr;
  double *vRe = nullptr, *vIm = nullptr;
  // Runs are told apart relative to the eigenvalues' size (never coarser than at unit size), so that s*A
  // has A's runs at every scale s.
  double largest = 0;
  for (int64_t k = 0; k < n; ++k)
    largest = std::max(largest, std::fabs(Ld(eRe, k)) + (eIm ? std::fabs(Ld(eIm, k)) : 0));
  const double unit = largest > 0 && largest < 1 ? largest : 1;
  if (int code = PushZeroMatrix(ctx, n, n, complex, &vRe, &vIm)) return code;
  for (int64_t j = 0; j < n;) {
    ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &eRe, &eIm);
    const double lRe = Ld(eRe, j), lIm = eIm ? Ld(eIm, j) : 0;
    const double tolerance = double(n) * kEps * (std::fabs(lRe) + std::fabs(lIm) + 10 * unit);
    int64_t k = 1;
    while (j + k < n &&
           std::fabs(Ld(eRe, j + k) - lRe) + std::fabs((eIm ? Ld(eIm, j + k) : 0) - lIm) < tolerance)
      ++k;
    // M = A - lambda*I from the unchanged A, then its decomposition: U, S and the right factor above V.
    double *mRe = nullptr, *mIm = nullptr;
    if (int code = PushZeroMatrix(ctx, n, n, complex, &mRe, &mIm)) return code;
    ZIA_GetMatrix(ctx, 3, nullptr, nullptr, &aRe, &aIm);
    for (int64_t i = 0; i < n * n; ++i) {
      St(mRe, i, Ld(aRe, i));
      if (complex) St(mIm, i, aIm ? Ld(aIm, i) : 0);
    }
    for (int64_t i = 0; i < n; ++i) {
      St(mRe, i * n + i, Ld(mRe, i * n + i) - lRe);
      if (complex) St(mIm, i * n + i, Ld(mIm, i * n + i) - lIm);
    }
    if (int code = XF_Svd(ctx, 1, 3, nullptr)) return code;
    double *rRe = nullptr, *rIm = nullptr, *sRe = nullptr;
    ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &sRe, nullptr);
    ZIA_GetMatrix(ctx, 2, nullptr, nullptr, &rRe, &rIm);
    ZIA_GetMatrix(ctx, 3, nullptr, nullptr, &vRe, &vIm);
    // Only the right singular vectors of negligible singular values are eigenvectors: a defective run has
    // fewer of them than members (A - 2*I for [2 1; 0 2] has one), and its other columns repeat them, so
    // that A*V = V*D holds with a singular V. The last vector always counts (lambda is itself rounded).
    const double nullTolerance = double(n) * kEps * (Ld(sRe, 0) + std::fabs(lRe) + std::fabs(lIm));
    int64_t nullity = 1;
    while (nullity < k && Ld(sRe, (n - 1 - nullity) * n + n - 1 - nullity) <= nullTolerance) ++nullity;
    for (int64_t c = 0; c < k; ++c) {
      const int64_t from = n - nullity + c % nullity;
      for (int64_t i = 0; i < n; ++i) {
        St(vRe, i * n + j + c, Ld(rRe, i * n + from));
        if (complex) St(vIm, i * n + j + c, rIm ? Ld(rIm, i * n + from) : 0);
      }
    }
    ZIA_RemoveObjects(ctx, 0, 3);
    j += k;
  }
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &eRe, &eIm);
  SpreadToDiagonal(eRe, n);
  if (eIm) SpreadToDiagonal(eIm, n);
  return ZIA_OK;
}

bool ExactlySymmetric(const double* re, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j)
      if (!(Ld(re, i * n + j) == Ld(re, j * n + i))) return false;
  return true;
}

}  // namespace

int XF_Eig(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, "C")) return ZIA_ERR_WRONG_ARG_TYPE;
  int64_t m = 0, n = 0;
  double *aRe = nullptr, *aIm = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &m, &n, &aRe, &aIm)) return ZIA_ERR_WRONG_ARG_TYPE;
  if (m != n) return ZIA_ERR_NON_SQUARE;
  const bool two = nOut >= 2;
  if (n == 0) return two ? ZIA_PushEmptyArray(ctx) : ZIA_OK;
  if (ZIAHasNonFinite(aRe, aIm, n * n)) {
    const ZIANaNOutput vd[] = {{n, n}, {n, n, true}}, values[] = {{n, 1}};
    return two ? ZIAReplaceByNaN(ctx, 1, vd, 2) : ZIAReplaceByNaN(ctx, 1, values, 1);
  }
  if (!aIm && ExactlySymmetric(aRe, n)) {
    double *dRe = nullptr, *vRe = nullptr, *dummy = nullptr;
    if (int code = PushZeroMatrix(ctx, n, two ? n : 1, false, &dRe, &dummy)) return code;
    if (two) {
      if (int code = PushZeroMatrix(ctx, n, n, false, &vRe, &dummy)) return code;
    }
    ZIA_GetMatrix(ctx, two ? 2 : 1, nullptr, nullptr, &aRe, nullptr);
    double* work = nullptr;
    if (int code = Scratch(ctx, 2 * n, &work)) return code;
    Jacobi(aRe, n, dRe, vRe, work);
    if (two) SpreadToDiagonal(dRe, n);
    return ZIA_RemoveObjects(ctx, two ? 2 : 1, 1);
  }
  // The kernels destroy their matrix: the eigenvectors need A unchanged, so they work on a copy.
  if (two) {
    if (int code = ZIA_PickObjects(ctx, 0, 1)) return code;
  }
  double *wRe = nullptr, *wIm = nullptr;
  if (!aIm) {
    if (int code = PushZeroMatrix(ctx, n, two ? n : 1, true, &wRe, &wIm)) return code;
    ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, nullptr);
    double* work = nullptr;
    if (int code = Scratch(ctx, n, &work)) return code;
    if (!EigReal(aRe, n, reinterpret_cast<int64_t*>(work), wRe, wIm)) return ZIA_ERR_NO_CONVERGENCE;
    if (int code = ZIA_RemoveObjects(ctx, 1, 1)) return code;
    bool real = true;
    for (int64_t k = 0; k < n && real; ++k) real = Ld(wIm, k) == 0;
    if (real) {
      if (int code = ZIA_RealPart(ctx)) return code;
    }
  } else {
    ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &aRe, &aIm);  // the copy with two outputs
    double* work = nullptr;
    if (int code = Scratch(ctx, 2 * n, &work)) return code;
    if (!SchurComplex(aRe, aIm, n, nullptr, nullptr, work)) return ZIA_ERR_NO_CONVERGENCE;
    if (!two) {
      if (int code = PushZeroMatrix(ctx, n, 1, true, &wRe, &wIm)) return code;
      ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
      for (int64_t k = 0; k < n; ++k) {
        St(wRe, k, Ld(aRe, k * n + k));
        St(wIm, k, Ld(aIm, k * n + k));
      }
      return ZIA_RemoveObjects(ctx, 1, 1);
    }
    // The copy holds the eigenvalues in its first n elements (k*n + k >= k, so none is overwritten early).
    for (int64_t k = 0; k < n; ++k) {
      St(aRe, k, Ld(aRe, k * n + k));
      St(aIm, k, Ld(aIm, k * n + k));
    }
  }
  if (!two) return ZIA_OK;
  if (int code = EigenvectorsByRuns(ctx, n)) return code;
  return ZIA_RemoveObjects(ctx, 2, 1);
}

void ZIABindOwnLinearAlgebraRows() {
  static const ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_SVD, &XF_Svd},   {ZIA_UR_RANK, &XF_Rank}, {ZIA_UR_COND, &XF_Cond}, {ZIA_UR_PINV, &XF_Pinv},
      {ZIA_UR_ORTH, &XF_Orth}, {ZIA_UR_NULL, &XF_Null}, {ZIA_UR_NORM, &XF_Norm}, {ZIA_UR_CHOL, &XF_Chol},
      {ZIA_UR_FUNM, &XF_Funm}, {ZIA_UR_HOUSEHOLDER, &XF_Householder},
      {ZIA_UR_HOUSEHOLDERAPPLY, &XF_Householderapply},
      {ZIA_UR_LU, &XF_Lu}, {ZIA_UR_HESS, &XF_Hess}, {ZIA_UR_QR, &XF_Qr},
      {ZIA_UR_SCHUR, &XF_Schur}, {ZIA_UR_EXPM, &XF_Expm}, {ZIA_UR_EIG, &XF_Eig},
      {ZIA_UR_BALANCE, &XF_Balance},
  };
  ZIA_BindUpperRows(kRows);
}
