#include "linalg/zia_lapack.h"

#include <limits>

#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_services.h"
#include "engine/zia_value.h"
#include "linalg/zia_la_rows.h"
#include "linalg/zia_lapack_api.h"
#include "linalg/zia_lapack_rows.h"
#include "linalg/zia_layout.h"
#include "linalg/zia_planes.h"

using namespace zia_lapack_rows;

int XF_L_MTimes(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn != 2) return ZIA_ERR_BAD_ARG;
  // Two real scalars, the product of scalar code: on the top two values directly.
  if (IsRealScalarValue(ZIADescAt(ctx, 0)) && IsRealScalarValue(ZIADescAt(ctx, 1))) {
    double* pa = reinterpret_cast<double*>(ZIAPayloadAt(ctx, 1));
    ZIAStoreDouble(pa, ZIALoadDouble(pa) * ZIALoadDouble(pa + 1));
    return ZIA_RemoveObjects(ctx, 0, 1);
  }
  // A real scalar times a double array (or the other way round): the array scaled in place.
  int64_t countA = 0, countB = 0;
  double *reA = nullptr, *imA = nullptr, *reB = nullptr, *imB = nullptr;
  const bool doubleA = ZIA_GetDoubleArray(ctx, 1, nullptr, nullptr, &countA, &reA, &imA) == ZIA_OK;
  const bool doubleB = ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &countB, &reB, &imB) == ZIA_OK;
  if (doubleA && doubleB) {
    if (IsRealScalar(countA, imA)) {
      Scale(reB, countB, *reA);
      if (imB) Scale(imB, countB, *reA);
      return ZIA_RemoveObjects(ctx, 1, 1);
    }
    if (IsRealScalar(countB, imB)) {
      Scale(reA, countA, *reB);
      if (imA) Scale(imA, countA, *reB);
      return ZIA_RemoveObjects(ctx, 0, 1);
    }
  }
  int64_t m = 0, k = 0, k2 = 0, n = 0;
  if (ZIA_GetMatrix(ctx, 1, &m, &k, &reA, &imA) != ZIA_OK || ZIA_GetMatrix(ctx, 0, &k2, &n, &reB, &imB) != ZIA_OK) {
    if (ZIA_CheckArgTypes(ctx, 2, nullptr) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
    if (doubleA && doubleB) return PassToElementwise(ctx, "times");
    int64_t count = 0;
    if ((ZIA_GetSingleArray(ctx, 1, nullptr, nullptr, &count, nullptr, nullptr) == ZIA_OK && count == 1) ||
        (ZIA_GetSingleArray(ctx, 0, nullptr, nullptr, &count, nullptr, nullptr) == ZIA_OK && count == 1))
      return PassToElementwise(ctx, "times");
    return PassOn(ctx, "mtimes", &XF_L_MTimes, nIn, nOut);
  }
  // A complex scalar: element-wise.
  if (m * k == 1 || k2 * n == 1) return PassToElementwise(ctx, "times");
  if (m * k == 0 || k2 * n == 0) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return ZIA_PushEmptyArray(ctx);
  }
  if (k != k2) return ZIA_ERR_INCOMP_SIZE;
  ZIALapackInt lm = 0, lk = 0, ln = 0;
  if (!ZIALapackFits(m, &lm) || !ZIALapackFits(k, &lk) || !ZIALapackFits(n, &ln)) return ZIALapackTooLarge(ctx);

  const bool complex = imA || imB;
  // Zero imaginary planes take no part: their products with an infinity would be NaN where the real product has
  // none. The result stays complex, with a zero imaginary part when both are zero.
  if (ZIAImagAllZero(imA, m * k)) imA = nullptr;
  if (ZIAImagAllZero(imB, k * n)) imB = nullptr;
  double *re = nullptr, *im = nullptr;
  if (int code = ZIA_PushMatrix(ctx, m, n, &re, complex ? &im : nullptr)) return code;
  // Real products write straight into the result's planes, which need no conversion (see below).
  const int64_t words = imA && imB ? 2 * (m * k + k * n + m * n) : m * k + k * n;
  void* storage = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, words, &storage)) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  // The product is formed transposed, C' = B' * A': the row-major storage of each matrix is the column-major
  // storage of its transpose, so every copy runs straight through memory, and the column-major C' of a real
  // product is already the row-major C.
  double* a = static_cast<double*>(storage);
  if (imA && imB) {
    double* b = a + 2 * m * k;
    double* c = b + 2 * k * n;
    CopyComplexMatrixTranspZIA2L(reA, imA, a, m, k);
    CopyComplexMatrixTranspZIA2L(reB, imB, b, k, n);
    const double one[2] = {1.0, 0.0}, zero[2] = {0.0, 0.0};
    cblas_zgemm(ZIACblasColMajor, ZIACblasNoTrans, ZIACblasNoTrans, ln, lm, lk, one, b, ln, a, lk, zero, c, ln);
    CopyComplexMatrixTranspL2ZIA(c, re, im, n, m);
  } else {
    // Real by complex: two real products, the complex operand's planes one after the other.
    double* b = a + m * k;
    CopyRealMatrixTranspZIA2L(reA, a, m, k);
    CopyRealMatrixTranspZIA2L(reB, b, k, n);
    cblas_dgemm(ZIACblasColMajor, ZIACblasNoTrans, ZIACblasNoTrans, ln, lm, lk, 1.0, b, ln, a, lk, 0.0, re, ln);
    if (imA || imB) {
      if (imA)
        CopyRealMatrixTranspZIA2L(imA, a, m, k);
      else
        CopyRealMatrixTranspZIA2L(imB, b, k, n);
      cblas_dgemm(ZIACblasColMajor, ZIACblasNoTrans, ZIACblasNoTrans, ln, lm, lk, 1.0, b, ln, a, lk, 0.0, im, ln);
    } else if (complex) {
      for (int64_t i = 0; i < m * n; ++i) im[i] = 0.0;
    }
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int XF_L_Inv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "inv", &XF_L_Inv, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  if (n == 0) return ZIA_OK;
  // A scalar is inverted as an element: its reciprocal keeps the sign of a zero. A complex one whose
  // imaginary part is zero as the real one; its zero plane stays.
  if (n == 1 && ZIAImagAllZero(A.im, 1)) {
    ZIAStoreDouble(A.re, 1 / ZIALoadDouble(A.re));
    return ZIA_OK;
  }
  // A complex A whose imaginary parts are all zero is inverted as the real one; its zero plane stays.
  const bool cx = !ZIAImagAllZero(A.im, n * n);
  const int64_t planes = cx ? 2 : 1;
  double* a = WorkArea(ctx, 2 * planes * n * n + IntWords(n));
  if (!a) return ZIA_ERR_DATA_OVERFLOW;
  double* b = a + planes * n * n;
  auto* pivots = reinterpret_cast<ZIALapackInt*>(b + planes * n * n);
  ZIALapackInt info = 0;
  ZIALapackClearError();
  if (cx) {
    CopyComplexMatrixZIA2L(A.re, A.im, a, n, n);
    CopyComplexEye2L(b, A.ln);
    zgesv_(&A.ln, &A.ln, a, &A.ln, pivots, b, &A.ln, &info);
  } else {
    CopyRealMatrixZIA2L(A.re, a, n, n);
    CopyRealEye2L(b, A.ln);
    dgesv_(&A.ln, &A.ln, a, &A.ln, pivots, b, &A.ln, &info);
  }
  if ((code = ZIALapackCheck(ctx, cx ? "ZGESV" : "DGESV", info))) return code;
  if (info > 0) {
    // Exactly singular: +Inf everywhere, real.
    CopyInf2ZIAMatrix(A.re, n, n);
    return A.im ? ZIA_RealPart(ctx) : ZIA_OK;
  }
  if (cx)
    CopyComplexMatrixL2ZIA(b, A.re, A.im, n, n);
  else
    CopyRealMatrixL2ZIA(b, A.re, n, n);
  return ZIA_OK;
}

int XF_L_Pinv(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, nIn == 2 ? "C*" : "C") != ZIA_OK) return PassOn(ctx, "pinv", &XF_L_Pinv, nIn, nOut);
  // The tolerance is read now and removed with A, so that a failure for want of room changes nothing.
  double tol = -1.0;
  if (nIn == 2) {
    if (int code = ZIA_GetReal(ctx, 0, &tol)) return code;
  }
  const int64_t depthA = nIn - 1;
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, depthA, &m, &n, &re, &im);
  // A non-finite A goes to the engine's own pseudo-inverse directly: the division operators reach this row
  // from inside their own call, where no call can be passed on.
  if (ZIAHasNonFinite(re, im, m * n)) return XF_Pinv(ctx, nIn, nOut, nullptr);
  if (m * n == 0) return nIn == 2 ? ZIA_RemoveObjects(ctx, 0, 1) : ZIA_OK;
  const int64_t p = m >= n ? m : n, q = m >= n ? n : m;
  ZIALapackInt lp = 0, lq = 0;
  if (!ZIALapackFits(p, &lp) || !ZIALapackFits(q, &lq)) return ZIALapackTooLarge(ctx);

  // The n x m result is reserved first, so that the work area lies beyond it.
  double *outRe = nullptr, *outIm = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n, m, &outRe, im ? &outIm : nullptr)) return code;
  const int64_t planes = im ? 2 : 1;
  const int64_t fixedWords = planes * (p * q + p * p) + q + (im ? 5 * q : 0);
  const int64_t minWork = im ? 2 * (2 * q + p) : 3 * q + (2 * q > p ? 2 * q : p);
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + minWork, &freeWords);
  if (!a) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return ZIA_ERR_DATA_OVERFLOW;
  }
  double* b = a + planes * p * q;
  double* s = b + planes * p * p;
  double* rwork = s + q;
  double* work = rwork + (im ? 5 * q : 0);
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  const double rcond = tol >= 0 ? tol : double(p) * kEps;
  ZIALapackInt rank = 0, info = 0;
  ZIALapackClearError();
  if (im) {
    if (m >= n)
      CopyComplexMatrixZIA2L(re, im, a, m, n);
    else
      CopyComplexMatrixTranspConjZIA2L(re, im, a, m, n);
    CopyComplexEye2L(b, lp);
    zgelss_(&lp, &lq, &lp, a, &lp, b, &lp, s, &rcond, &rank, work, &lwork, rwork, &info);
  } else {
    if (m >= n)
      CopyRealMatrixZIA2L(re, a, m, n);
    else
      CopyRealMatrixTranspZIA2L(re, a, m, n);
    CopyRealEye2L(b, lp);
    dgelss_(&lp, &lq, &lp, a, &lp, b, &lp, s, &rcond, &rank, work, &lwork, &info);
  }
  int code = ZIALapackCheck(ctx, im ? "ZGELSS" : "DGELSS", info);
  if (!code && info > 0) code = ZIA_ERR_NO_CONVERGENCE;
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  // A (and the tolerance) and the reserved result go; the result comes back where A began, below the
  // work area, and receives the solution's first q rows.
  ZIA_RemoveObjects(ctx, 0, nIn + 1);
  if ((code = ZIA_PushMatrix(ctx, n, m, &outRe, im ? &outIm : nullptr))) return code;
  if (im) {
    if (m >= n)
      CopyComplexMatrixLl2ZIA(b, lp, outRe, outIm, q, p);
    else
      CopyComplexMatrixTranspConjLl2ZIA(b, lp, outRe, outIm, q, p);
  } else {
    if (m >= n)
      CopyRealMatrixLl2ZIA(b, lp, outRe, q, p);
    else
      CopyRealMatrixTranspLl2ZIA(b, lp, outRe, q, p);
  }
  return ZIA_OK;
}

int XF_L_Det(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "det", &XF_L_Det, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  if (n == 0) return ReplaceByScalar(ctx, 1.0, 0.0);
  // A complex A whose imaginary parts are all zero has the real A's determinant.
  const bool cx = !ZIAImagAllZero(A.im, n * n);
  const int64_t planes = cx ? 2 : 1;
  double* a = WorkArea(ctx, planes * n * n + IntWords(n));
  if (!a) return ZIA_ERR_DATA_OVERFLOW;
  auto* pivots = reinterpret_cast<ZIALapackInt*>(a + planes * n * n);
  ZIALapackInt info = 0;
  ZIALapackClearError();
  if (cx) {
    CopyComplexMatrixZIA2L(A.re, A.im, a, n, n);
    zgetrf_(&A.ln, &A.ln, a, &A.ln, pivots, &info);
  } else {
    CopyRealMatrixZIA2L(A.re, a, n, n);
    dgetrf_(&A.ln, &A.ln, a, &A.ln, pivots, &info);
  }
  // A positive info (a zero pivot) is no error: the product is then 0.
  if ((code = ZIALapackCheck(ctx, cx ? "ZGETRF" : "DGETRF", info < 0 ? info : 0))) return code;
  // The pivots' product as mantissa and exponent: a graded matrix has a representable determinant whose
  // partial products are not.
  zia_planes::ScaledProduct product;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t d = k * (n + 1);
    if (cx)
      product.Times(zia_planes::Cx{a[2 * d], a[2 * d + 1]});
    else
      product.Times(a[d]);
    if (pivots[k] != k + 1) product.Negate();
  }
  const zia_planes::Cx det = product.Value();
  return ReplaceByScalar(ctx, det.re, cx ? det.im : 0.0);
}

int XF_L_RCond(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "rcond", &XF_L_RCond, nIn, nOut, &A, &code, true)) return code;
  const int64_t n = A.n;
  if (n == 0) return ReplaceByScalar(ctx, 1.0, 0.0);
  // Non-finite elements: NaN. An infinite one does not fix the estimate either (rcond(Inf) would be 1 as a
  // limit, rcond([Inf 0; 0 1]) 0).
  if (ZIAHasNonFinite(A.re, A.im, n * n)) {
    return ReplaceByScalar(ctx, std::numeric_limits<double>::quiet_NaN(), 0.0);
  }
  // Real: copy, 4n doubles of workspace, n integers (the pivots, then the estimator's integer workspace).
  // Complex: copy, 2n complex pairs, 2n doubles, n pivots.
  const int64_t planes = A.im ? 2 : 1;
  double* a = WorkArea(ctx, planes * n * n + 4 * n + (A.im ? 2 * n : 0) + IntWords(n));
  if (!a) return ZIA_ERR_DATA_OVERFLOW;
  double* work = a + planes * n * n;
  double* rwork = work + 4 * n;
  auto* pivots = reinterpret_cast<ZIALapackInt*>(rwork + (A.im ? 2 * n : 0));
  ZIALapackInt info = 0;
  double anorm = 0.0, rcond = 0.0;
  ZIALapackClearError();
  if (A.im) {
    CopyComplexMatrixZIA2L(A.re, A.im, a, n, n);
    anorm = zlange_("1", &A.ln, &A.ln, a, &A.ln, rwork, 1);
    zgetrf_(&A.ln, &A.ln, a, &A.ln, pivots, &info);
    if (!(code = ZIALapackCheck(ctx, "ZGETRF", info < 0 ? info : 0)))
      zgecon_("1", &A.ln, a, &A.ln, &anorm, &rcond, work, rwork, &info, 1);
  } else {
    CopyRealMatrixZIA2L(A.re, a, n, n);
    anorm = dlange_("1", &A.ln, &A.ln, a, &A.ln, work, 1);
    dgetrf_(&A.ln, &A.ln, a, &A.ln, pivots, &info);
    if (!(code = ZIALapackCheck(ctx, "DGETRF", info < 0 ? info : 0)))
      dgecon_("1", &A.ln, a, &A.ln, &anorm, &rcond, work, pivots, &info, 1);
  }
  if (code || (code = ZIALapackCheck(ctx, A.im ? "ZGECON" : "DGECON", info < 0 ? info : 0))) return code;
  return ReplaceByScalar(ctx, rcond, 0.0);
}
