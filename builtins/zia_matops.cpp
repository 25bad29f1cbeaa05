// The matrix operators: product, divisions, power, inverse, determinant. The elimination is done by the
// kernels of linalg/zia_gauss.*; the product loops are here, shared by mtimes and the power.
#include "builtins/zia_matops.h"
#include <algorithm>
#include <cmath>
#include <utility>
#include "builtins/zia_arith.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_convert.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "linalg/zia_expm.h"
#include "linalg/zia_finite.h"
#include "linalg/zia_gauss.h"
#include "linalg/zia_schur.h"

namespace {

// A plain double matrix on the stack, read in place: pointers valid until the stacks change below it.
struct Mat {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;  // null when real
  bool Complex() const { return im != nullptr; }
  bool Scalar() const { return rows == 1 && cols == 1; }
  bool Square() const { return rows == cols; }
  int64_t Words() const { return rows * cols * (Complex() ? 2 : 1); }
};

Mat MatAt(ZIAContext* ctx, int64_t depth) {
  Mat m;
  ZIA_GetMatrix(ctx, depth, &m.rows, &m.cols, &m.re, &m.im);
  return m;
}

bool NonFinite(const Mat& m) { return ZIAHasNonFinite(m.re, m.im, m.rows * m.cols); }
// Real, or complex with every imaginary part zero: the elimination runs on the real plane alone (the zero
// imaginary plane stays as it is), so that the answer is the real one.
bool RealInValue(const Mat& m) { return ZIAImagAllZero(m.im, m.rows * m.cols); }

// A square divisor, an inverted or powered matrix with an infinite or NaN element: the elimination and the
// Schur form have no meaningful result, so a real rows x cols matrix of NaN replaces the nIn operands.
int NaNResult(ZIAContext* ctx, int64_t nIn, int64_t rows, int64_t cols) {
  const ZIANaNOutput x[] = {{rows, cols}};
  return ZIAReplaceByNaN(ctx, nIn, x, 1);
}

bool BothPlain(ZIAContext* ctx) {
  return ZIAObjIsPlainMatrix(ZIADescAt(ctx, 0)) && ZIAObjIsPlainMatrix(ZIADescAt(ctx, 1));
}

// Operands of which one is not a plain double matrix: each may be a double, single or integer-class array
// (char and logical count as integers), and non-scalar operands must agree in size; anything else is 47.
// nonScalar[1] tells about the first operand, nonScalar[0] about the second.
int ReadTypedOperands(ZIAContext* ctx, uint8_t nonScalar[2]) {
  double* dblRe[2];
  float* sglRe[2];
  void* intData[2];
  if (ZIA_GetScalarFunArgs(ctx, 2, nullptr, nullptr, nullptr, dblRe, nullptr, sglRe, nullptr, intData, nullptr,
                           nullptr, nonScalar))
    return ZIA_ERR_WRONG_ARG_TYPE;
  return ZIA_OK;
}

// The permutation vector of the elimination kernels: n words of the free descriptor stack above its top,
// valid until the next push.
int PermutationWork(ZIAContext* ctx, int64_t n, int64_t** outPerm) {
  if (n > ctx->descCapacity - ctx->descUsed) return ZIA_ERR_STACK_OVERFLOW;
  *outPerm = ZIADescStack(ctx) + ctx->descUsed;
  return ZIA_OK;
}

// --- Scalars ------------------------------------------------------------------------------------------------

struct Cx {
  double re, im;
};

Cx ScalarOf(const Mat& m) { return {ZIALoadDouble(m.re), m.im ? ZIALoadDouble(m.im) : 0.0}; }

// x/y; a real divisor divides each part, a complex one is scaled as the element-wise division does.
Cx Quotient(Cx x, Cx y, bool yComplex) {
  if (!yComplex) return {x.re / y.re, x.im / y.re};
  Cx q;
  ZIAComplexQuotient<double, true>(x.re, x.im, y.re, y.im, &q.re, &q.im);
  return q;
}

// Two scalar operands a (depth 1) and b (depth 0) are replaced by r without a push: r is written over the
// complex one when only one of them is, else over a.
int ReplaceScalars(ZIAContext* ctx, const Mat& a, const Mat& b, Cx r) {
  if (b.Complex() && !a.Complex()) {
    ZIAStoreDouble(b.re, r.re);
    ZIAStoreDouble(b.im, r.im);
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  ZIAStoreDouble(a.re, r.re);
  if (a.Complex()) ZIAStoreDouble(a.im, r.im);
  return ZIA_RemoveObjects(ctx, 0, 1);
}

// --- Products -----------------------------------------------------------------------------------------------

// C = A*B for A (m x k) and B (k x n) into C (m x n), which overlaps neither. Element (i, j) sums
// A(i,p)*B(p,j) for p = 0 upward starting from 0; the p-outer loop order keeps that order per element. A
// null imaginary plane is a real operand; cIm is needed when an operand is complex (and stays zero when
// both planes are null).
void Product(const double* aRe, const double* aIm, const double* bRe, const double* bIm, int64_t m, int64_t k,
             int64_t n, double* cRe, double* cIm) {
  std::memset(cRe, 0, size_t(ZIAWordsToBytes(m * n)));
  if (cIm) std::memset(cIm, 0, size_t(ZIAWordsToBytes(m * n)));
  for (int64_t i = 0; i < m; ++i) {
    double* cr = cRe + i * n;
    double* ci = cIm ? cIm + i * n : nullptr;
    for (int64_t p = 0; p < k; ++p) {
      const double ar = ZIALoadDouble(aRe + i * k + p), ai = aIm ? ZIALoadDouble(aIm + i * k + p) : 0.0;
      const double* br = bRe + p * n;
      const double* bi = bIm ? bIm + p * n : nullptr;
      if (aIm && bIm) {
        for (int64_t j = 0; j < n; ++j) {
          const double xr = ZIALoadDouble(br + j), xi = ZIALoadDouble(bi + j);
          ZIAStoreDouble(cr + j, ZIALoadDouble(cr + j) + (ar * xr - ai * xi));
          ZIAStoreDouble(ci + j, ZIALoadDouble(ci + j) + (ar * xi + ai * xr));
        }
      } else if (aIm) {
        for (int64_t j = 0; j < n; ++j) {
          const double x = ZIALoadDouble(br + j);
          ZIAStoreDouble(cr + j, ZIALoadDouble(cr + j) + ar * x);
          ZIAStoreDouble(ci + j, ZIALoadDouble(ci + j) + ai * x);
        }
      } else if (bIm) {
        for (int64_t j = 0; j < n; ++j) {
          ZIAStoreDouble(cr + j, ZIALoadDouble(cr + j) + ar * ZIALoadDouble(br + j));
          ZIAStoreDouble(ci + j, ZIALoadDouble(ci + j) + ar * ZIALoadDouble(bi + j));
        }
      } else {
        for (int64_t j = 0; j < n; ++j) ZIAStoreDouble(cr + j, ZIALoadDouble(cr + j) + ar * ZIALoadDouble(br + j));
      }
    }
  }
}

// Square matrices of order n as one block of words each: the real plane, then the imaginary plane when
// complex.
void SquareProduct(const double* a, const double* b, int64_t n, bool complex, double* c) {
  const int64_t nn = n * n;
  Product(a, complex ? a + nn : nullptr, b, complex ? b + nn : nullptr, n, n, n, c, complex ? c + nn : nullptr);
}

// Replaces the matrix on top by its pseudo-inverse through the first extension row named "pinv", checked as a
// call of it would be: sandboxed code may not reach through an operator a row it may not call.
int ApplyPinv(ZIAContext* ctx) {
  int64_t module = 0, row = -1;
  const ZIAXFnStruct* fn = ZIANextRowNamed(ctx, "pinv", &module, &row);
  while (fn && !fn->function) fn = ZIANextRowNamed(ctx, "pinv", &module, &row);
  if (!fn) return ZIA_ERR_NON_SQUARE;
  if (!ZIASandboxAllowsRow(ctx, module, row, 1)) return ZIA_ERR_SANDBOX;
  ctx->currentExtTag = ZIAExtensionTag(module, fn->classId);
  return fn->function(ctx, 1, 1, ZIARowParameter(ctx, *fn));
}

// Gives the value at depth 1 a zero imaginary part (the two top values keep their order).
int MakeComplexBelowTop(ZIAContext* ctx) {
  ZIA_SwapObjects(ctx, 2);
  const int code = ZIA_MakeComplex(ctx, nullptr);
  ZIA_SwapObjects(ctx, 2);
  return code;
}

// A^e for a square non-empty A (depth 1) and the integer e (its value at depth 0): binary exponentiation
// from the most significant bit, the products formed in two scratch matrices beyond the top of the data
// stack and the result copied over A.
int IntegerPower(ZIAContext* ctx, int64_t e) {
  Mat a = MatAt(ctx, 1);
  const int64_t n = a.rows, words = a.Words();
  if (e == 0) {
    if (int code = ZIA_RemoveObjects(ctx, 0, 2)) return code;
    double* re = nullptr;
    ZIAPushZeros(ctx, n, n, false);  // A's words were just freed
    ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &re, nullptr);
    for (int64_t i = 0; i < n; ++i) ZIAStoreDouble(re + i * n + i, 1.0);
    return ZIA_OK;
  }
  // Room once e is popped, checked before anything changes: for the inverse (an identity, whose descriptor
  // takes e's place, and n permutation words) and for the two scratch matrices.
  const int64_t magnitude = e < 0 ? -e : e;
  const int64_t dataWords = std::max(e < 0 ? words : 0, magnitude >= 2 ? 2 * words : 0) - 1;
  if (int code = ZIACheckStackRoom(ctx, e < 0 ? n : 0, dataWords)) return code;
  ZIA_RemoveObjects(ctx, 0, 1);
  if (e < 0) {
    if (int code = MS_inv(ctx)) return code;  // not reached: its room was checked
    e = -e;
  }
  if (e == 1) return ZIA_OK;
  a = MatAt(ctx, 0);
  void* scratch = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, nullptr, &scratch);
  double* cur = static_cast<double*>(scratch);
  double* next = cur + words;
  std::memcpy(cur, a.re, size_t(ZIAWordsToBytes(words)));
  int bit = 62;
  while (!((e >> bit) & 1)) --bit;
  for (--bit; bit >= 0; --bit) {
    SquareProduct(cur, cur, n, a.Complex(), next);
    std::swap(cur, next);
    if ((e >> bit) & 1) {
      SquareProduct(cur, a.re, n, a.Complex(), next);
      std::swap(cur, next);
    }
  }
  std::memcpy(a.re, cur, size_t(ZIAWordsToBytes(words)));
  return ZIA_OK;
}

// Both operands real scalars: x^y stays real unless x is negative (or NaN) and y no integer.
bool RealScalarPower(double x, double y, double* out) {
  if (y == 2) *out = x * x;
  else if (x >= 0) *out = std::pow(x, y);
  else if (!ZIAIsIntegerValued(y)) return false;
  else {
    // Odd y flips the sign; an infinite y counts as even.
    const bool odd = std::isfinite(y) && std::fmod(y, 2) != 0;
    *out = odd ? -std::pow(std::fabs(x), y) : std::pow(std::fabs(x), y);
  }
  return true;
}

}  // namespace

// --- Operators ----------------------------------------------------------------------------------------------

int MS_mult(ZIAContext* ctx) {
  if (!BothPlain(ctx)) {
    uint8_t nonScalar[2];
    if (int code = ReadTypedOperands(ctx, nonScalar)) return code;
    if (nonScalar[0] && nonScalar[1]) return ZIA_ERR_BAD_SIZE;
    return MS_scalarop(ctx, '*');
  }
  const Mat a = MatAt(ctx, 1), b = MatAt(ctx, 0);
  if (a.Scalar() && b.Scalar()) {
    const Cx x = ScalarOf(a), y = ScalarOf(b);
    Cx r;
    if (a.Complex() && b.Complex()) r = {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
    else if (a.Complex()) r = {x.re * y.re, x.im * y.re};
    else r = {x.re * y.re, x.re * y.im};
    return ReplaceScalars(ctx, a, b, r);
  }
  if (a.Scalar() || b.Scalar()) return MS_scalarop(ctx, '*');
  if (a.rows == 0 || b.cols == 0) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return ZIA_PushEmptyArray(ctx);
  }
  if (a.cols != b.rows) return ZIA_ERR_INCOMP_SIZE;
  const bool complex = a.Complex() || b.Complex();
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_PushMatrix(ctx, a.rows, b.cols, &re, complex ? &im : nullptr)) return code;
  // A push moves nothing below it. Zero imaginary planes take no part: their products with an infinity would
  // be NaN where the real product has none.
  Product(a.re, RealInValue(a) ? nullptr : a.im, b.re, RealInValue(b) ? nullptr : b.im, a.rows, a.cols, b.cols, re,
          im);
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int MS_div(ZIAContext* ctx) {
  if (!BothPlain(ctx)) {
    uint8_t nonScalar[2];
    if (int code = ReadTypedOperands(ctx, nonScalar)) return code;
    if (nonScalar[0]) return ZIA_ERR_BAD_SIZE;
    return MS_scalarop(ctx, '/');
  }
  Mat a = MatAt(ctx, 1), b = MatAt(ctx, 0);
  if (b.Scalar()) {
    if (a.Scalar()) return ReplaceScalars(ctx, a, b, Quotient(ScalarOf(a), ScalarOf(b), b.Complex()));
    return MS_scalarop(ctx, '/');
  }
  if (!b.Square()) {
    if (int code = ApplyPinv(ctx)) return code;
    return MS_mult(ctx);
  }
  if (a.rows == 0) return ZIA_RemoveObjects(ctx, 0, 1);
  if (a.cols != b.rows) return ZIA_ERR_INCOMP_SIZE;
  if (NonFinite(b)) return NaNResult(ctx, 2, a.rows, b.rows);
  const int64_t n = b.rows;
  int64_t* perm = nullptr;
  if (int code = PermutationWork(ctx, n, &perm)) return code;
  if (b.Complex() && !a.Complex()) {
    if (int code = MakeComplexBelowTop(ctx)) return code;
    a = MatAt(ctx, 1), b = MatAt(ctx, 0);
  }
  if (!RealInValue(b)) DivComplexMatrix(b.re, a.re, n, a.rows, perm);
  else DivRealMatrix(b.re, a.re, n, RealInValue(a) ? a.rows : 2 * a.rows, perm);  // the planes as rows
  return ZIA_RemoveObjects(ctx, 0, 1);
}

int MS_backdiv(ZIAContext* ctx) {
  if (!BothPlain(ctx)) {
    uint8_t nonScalar[2];
    if (int code = ReadTypedOperands(ctx, nonScalar)) return code;
    if (nonScalar[1]) return ZIA_ERR_BAD_SIZE;
    return MS_scalarop(ctx, '\\');
  }
  Mat a = MatAt(ctx, 1), b = MatAt(ctx, 0);
  if (a.Scalar()) {
    if (b.Scalar()) return ReplaceScalars(ctx, a, b, Quotient(ScalarOf(b), ScalarOf(a), a.Complex()));
    return MS_scalarop(ctx, '\\');
  }
  if (!a.Square()) {
    ZIA_SwapObjects(ctx, 2);
    const int code = ApplyPinv(ctx);
    ZIA_SwapObjects(ctx, 2);
    return code ? code : MS_mult(ctx);
  }
  const int64_t n = a.rows;
  if (b.cols == 0) return ZIA_RemoveObjects(ctx, 1, 1);
  if (b.rows != n) return ZIA_ERR_INCOMP_SIZE;
  if (NonFinite(a)) return NaNResult(ctx, 2, n, b.cols);
  int64_t* perm = nullptr;
  if (int code = PermutationWork(ctx, n, &perm)) return code;
  if (a.Complex() && !b.Complex()) {
    if (int code = ZIA_MakeComplex(ctx, nullptr)) return code;
    b = MatAt(ctx, 0);
  }
  if (!RealInValue(a)) BackDivComplexMatrix(a.re, b.re, n, b.cols, perm);
  else BackDivRealMatrix(a.re, b.re, n, b.cols, perm, !RealInValue(b));
  return ZIA_RemoveObjects(ctx, 1, 1);
}

namespace {

// x^B = e^(B*log x) for a scalar x (depth 1) and a non-empty square B (depth 0). A negative x takes the
// complex path, so (-2)^B is finite.
int ScalarToMatrixPower(ZIAContext* ctx) {
  const Cx x = ScalarOf(MatAt(ctx, 1));
  Mat b = MatAt(ctx, 0);
  if (NonFinite(b)) return NaNResult(ctx, 2, b.rows, b.rows);
  const bool complex = MatAt(ctx, 1).Complex() || b.Complex() || x.re < 0;
  const int64_t n = b.rows;
  // Room for B's imaginary part, the result and the work area, checked before anything changes.
  const int64_t words =
      (complex && !b.Complex() ? n * n : 0) + (complex ? 2 : 1) * n * n + (complex ? 4 * n + 2 : 2 * n + 1) * n;
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, words)) return code;
  if (complex && !b.Complex())
    if (int code = ZIA_MakeComplex(ctx, nullptr)) return code;
  if (int code = ZIAPushZeros(ctx, n, n, complex)) return code;
  void* work = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, (complex ? 4 * n + 2 : 2 * n + 1) * n, &work)) return code;
  b = MatAt(ctx, 1);
  const Mat r = MatAt(ctx, 0);
  if (complex) PowmComplex(b.re, n, r.re, static_cast<double*>(work), x.re, x.im);
  else PowmReal(b.re, n, r.re, static_cast<double*>(work), x.re);
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// A^p for a non-empty square A (depth 1) and any scalar p (depth 0) through A = U*T*U^H: exp(p*log(T)) by
// inverse scaling and squaring, which divides by no eigenvalue difference (defective and far-from-normal A);
// a singular A and integer p by the Parlett recurrence on T(i,i)^p. The result is real when no imaginary part remains.
int SchurPower(ZIAContext* ctx) {
  // Room for A's imaginary part, U and F (whose place holds the Schur work area first), and above them the
  // power's work area (6n^2 + 2n), less p's words.
  const Mat a = MatAt(ctx, 1);
  const int64_t n = a.rows;
  if (NonFinite(a)) return NaNResult(ctx, 2, n, n);
  const int64_t words =
      (a.Complex() ? 0 : n * n) + 4 * n * n + 6 * n * n + 2 * n - (MatAt(ctx, 0).Complex() ? 2 : 1);
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS, words)) return code;
  Cx p;
  if (int code = ZIA_PopComplex(ctx, &p.re, &p.im)) return code;
  if (int code = ZIA_MakeComplex(ctx, nullptr)) return code;
  if (int code = ZIAPushZeros(ctx, n, n, true)) return code;
  void* work = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, 2 * n - 2, &work)) return code;
  Mat t = MatAt(ctx, 1), u = MatAt(ctx, 0);
  if (!SchurComplex(t.re, t.im, n, u.re, u.im, static_cast<double*>(work))) return ZIA_ERR_NO_CONVERGENCE;
  if (int code = ZIAPushZeros(ctx, n, n, true)) return code;
  t = MatAt(ctx, 2);
  u = MatAt(ctx, 1);
  const Mat f = MatAt(ctx, 0);
  // Integer exponents (here past 1023) have no branch to choose, and their results overflow or underflow,
  // which the exponential would turn into NaN: they keep the Parlett form of T(i,i)^p.
  bool parlett = p.im == 0 && ZIAIsIntegerValued(p.re);
  for (int64_t i = 0; i < n; ++i)
    parlett = parlett || (ZIALoadDouble(t.re + i * n + i) == 0 && ZIALoadDouble(t.im + i * n + i) == 0);
  if (!parlett) {
    if (int code = ZIA_GetTemporaryStorage(ctx, 6 * n * n + 2 * n, &work)) return code;
    uint8_t complexResult = 0;
    if (!SchurPowerByLog(t.re, t.im, u.re, u.im, n, p.re, p.im, f.re, static_cast<double*>(work), &complexResult))
      return ZIA_ERR_NO_CONVERGENCE;
    if (int code = ZIA_RemoveObjects(ctx, 1, 2)) return code;
    return complexResult ? ZIA_OK : ZIA_RealPart(ctx);
  }
  for (int64_t i = 0; i < n; ++i) {
    Cx z;
    ComplexScalarPower(ZIALoadDouble(t.re + i * n + i), ZIALoadDouble(t.im + i * n + i), p.re, p.im, &z.re,
                       &z.im);
    ZIAStoreDouble(f.re + i * n + i, z.re);
    ZIAStoreDouble(f.im + i * n + i, z.im);
  }
  uint8_t complexResult = 0;
  if (!Parlett(t.re, t.im, u.re, u.im, n, f.re, f.im, &complexResult, nullptr)) return ZIA_ERR_NO_CONVERGENCE;
  if (int code = ZIA_RemoveObjects(ctx, 1, 2)) return code;
  return complexResult ? ZIA_OK : ZIA_RealPart(ctx);
}

}  // namespace

int MS_power(ZIAContext* ctx) {
  if (!BothPlain(ctx)) {
    uint8_t nonScalar[2];
    if (int code = ReadTypedOperands(ctx, nonScalar)) return code;
    if (nonScalar[0] || nonScalar[1]) return ZIA_ERR_BAD_SIZE;
    return MS_scalarop(ctx, '^');
  }
  const Mat a = MatAt(ctx, 1), b = MatAt(ctx, 0);
  if (a.Scalar() && b.Scalar()) {
    const Cx x = ScalarOf(a), y = ScalarOf(b);
    double r = 0;
    if (!a.Complex() && !b.Complex() && RealScalarPower(x.re, y.re, &r)) {
      ZIAStoreDouble(a.re, r);
      return ZIA_RemoveObjects(ctx, 0, 1);
    }
    Cx z;
    if (x.im == 0 && y.im == 0 && RealScalarPower(x.re, y.re, &r)) z = {r, 0.0};  // complex forms of real values
    else ComplexScalarPower(x.re, x.im, y.re, y.im, &z.re, &z.im);
    ZIA_RemoveObjects(ctx, 0, 2);
    return ZIA_PushComplex(ctx, z.re, z.im);  // real when the imaginary part is 0
  }
  if (a.Scalar()) {
    if (!b.Square()) return ZIA_ERR_NON_SQUARE;
    if (b.rows == 0) return ZIA_RemoveObjects(ctx, 1, 1);
    return ScalarToMatrixPower(ctx);
  }
  if (!b.Scalar()) return ZIA_ERR_INCOMP_SIZE;
  if (!a.Square()) return ZIA_ERR_NON_SQUARE;
  if (a.rows == 0) return ZIA_RemoveObjects(ctx, 0, 1);
  const double e = ZIALoadDouble(b.re);
  if (!b.Complex() && ZIAIsIntegerValued(e) && e >= -1023 && e <= 1023) return IntegerPower(ctx, int64_t(e));
  return SchurPower(ctx);
}

int MS_inv(ZIAContext* ctx) {
  if (!ZIAObjIsPlainMatrix(ZIADescAt(ctx, 0))) return ZIA_ERR_WRONG_ARG_TYPE;
  Mat a = MatAt(ctx, 0);
  if (!a.Square()) return ZIA_ERR_NON_SQUARE;
  const int64_t n = a.rows;
  if (n == 0) return ZIA_OK;
  if (n == 1) {
    const Cx x = ScalarOf(a);
    if (RealInValue(a)) {
      ZIAStoreDouble(a.re, 1 / x.re);
    } else {
      // A complex dividend: a NaN divisor gives NaN, not the infinity of a zero one.
      Cx q;
      ZIAComplexQuotient<double, true>(1.0, 0.0, x.re, x.im, &q.re, &q.im);
      ZIAStoreDouble(a.re, q.re);
      ZIAStoreDouble(a.im, q.im);
    }
    return ZIA_OK;
  }
  if (NonFinite(a)) return NaNResult(ctx, 1, n, n);
  // The identity's descriptor and the permutation above it.
  if (int code = ZIACheckStackRoom(ctx, ZIA_DESC_WORDS + n, 0)) return code;
  if (int code = ZIAPushZeros(ctx, n, n, a.Complex())) return code;
  const Mat x = MatAt(ctx, 0);
  for (int64_t i = 0; i < n; ++i) ZIAStoreDouble(x.re + i * n + i, 1.0);
  a = MatAt(ctx, 1);
  int64_t* perm = nullptr;
  PermutationWork(ctx, n, &perm);
  if (!RealInValue(a)) BackDivComplexMatrix(a.re, x.re, n, n, perm);
  else BackDivRealMatrix(a.re, x.re, n, n, perm, 0);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_det(ZIAContext* ctx) {
  if (!ZIAObjIsPlainMatrix(ZIADescAt(ctx, 0))) return ZIA_ERR_WRONG_ARG_TYPE;
  const Mat a = MatAt(ctx, 0);
  if (!a.Square()) return ZIA_ERR_INCOMP_SIZE;
  if (a.Scalar()) return ZIA_OK;
  int64_t* perm = nullptr;
  if (int code = PermutationWork(ctx, a.rows, &perm)) return code;
  Cx d{1, 0};
  if (!RealInValue(a)) DetComplexMatrix(a.re, a.im, &d.re, &d.im, a.rows, perm);
  else DetRealMatrix(a.re, &d.re, a.rows, perm);
  ZIA_RemoveObjects(ctx, 0, 1);
  return a.Complex() ? ZIA_PushComplex(ctx, d.re, d.im) : ZIA_PushReal(ctx, d.re);
}

// --- Binding --------------------------------------------------------------------------------------------------

namespace {

int RoutineMult(ZIAContext* ctx, const int64_t*) { return MS_mult(ctx); }
int RoutineDiv(ZIAContext* ctx, const int64_t*) { return MS_div(ctx); }
int RoutineBackdiv(ZIAContext* ctx, const int64_t*) { return MS_backdiv(ctx); }
int RoutinePower(ZIAContext* ctx, const int64_t*) { return MS_power(ctx); }
int RoutineInv(ZIAContext* ctx, const int64_t*) { return MS_inv(ctx); }
int RoutineDet(ZIAContext* ctx, const int64_t*) { return MS_det(ctx); }

}  // namespace

void ZIABindMatrixRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_mult, RoutineMult},
      {ZIA_RT_MS_div, RoutineDiv},
      {ZIA_RT_MS_backdiv, RoutineBackdiv},
      {ZIA_RT_MS_power, RoutinePower},
      {ZIA_RT_MS_inv, RoutineInv},
      {ZIA_RT_MS_det, RoutineDet},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
