#include "linalg/zia_lapack_solve.h"

#include "linalg/zia_lapack_api.h"
#include "linalg/zia_lapack_rows.h"
#include "linalg/zia_layout.h"

using namespace zia_lapack_rows;

namespace {

// A divisor and a dividend, both plain double matrices, neither empty nor the divisor a scalar.
struct Division {
  bool left;  // A\B; else B/A
  int64_t m, n;  // A
  double *reA, *imA;
  int64_t mB, nB;
  double *reB, *imB;
  bool complexOut;  // a complex result also for a real computation (an operand complex with zero imaginary parts)
};

// The right-hand sides of one plane of a real divisor (B's real or imaginary parts), in LAPACK storage.
void CopyRealRhs(const Division& d, const double* plane, double* dst, ZIALapackInt ldb) {
  if (d.left)
    CopyRealMatrixZIA2Ll(plane, dst, ldb, d.mB, d.nB);
  else
    CopyRealMatrixTranspZIA2Ll(plane, dst, ldb, d.mB, d.nB);
}

void CopyRealSolution(const Division& d, const double* src, ZIALapackInt ldb, double* plane) {
  if (d.left)
    CopyRealMatrixLl2ZIA(src, ldb, plane, d.n, d.nB);
  else
    CopyRealMatrixTranspLl2ZIA(src, ldb, plane, d.m, d.mB);
}

// Solves the division on the two operands at depths 0 and 1 and replaces them by the result.
//
// Left: A (m x n) X = B. Right: the transposed system A^T X^T = B^T (A^H and B^H when A is complex and not
// square, which gives the same least-squares solution conjugated). Square systems go to ?gesv, others to
// ?gelss. The result is pushed before the work area is taken, so that the work area lies beyond it; the
// operands and the reserved result are then removed together and the result pushed again, at or below where
// it was, before the copy back.
int Solve(ZIAContext* ctx, const Division& d) {
  const int64_t lr = d.left ? d.m : d.n;   // rows of the LAPACK matrix
  const int64_t lc = d.left ? d.n : d.m;   // its columns
  const int64_t nr = d.left ? d.nB : d.mB;  // right-hand sides per plane
  const int64_t ldb = lr > lc ? lr : lc;
  const int64_t q = lr < lc ? lr : lc;
  const bool square = d.m == d.n;
  const bool complexA = d.imA != nullptr;
  const bool complexOut = complexA || d.imB || d.complexOut;
  // A real divisor takes a complex dividend as two blocks of right-hand sides.
  const int64_t rhs = !complexA && d.imB ? 2 * nr : nr;
  ZIALapackInt llr = 0, llc = 0, lldb = 0, lrhs = 0;
  if (!ZIALapackFits(lr, &llr) || !ZIALapackFits(lc, &llc) || !ZIALapackFits(ldb, &lldb) ||
      !ZIALapackFits(rhs, &lrhs))
    return ZIALapackTooLarge(ctx);
  const int64_t resRows = d.left ? d.n : d.mB, resCols = d.left ? d.nB : d.m;

  double *outRe = nullptr, *outIm = nullptr;
  if (int code = ZIA_PushMatrix(ctx, resRows, resCols, &outRe, complexOut ? &outIm : nullptr)) return code;
  const int64_t planes = complexA ? 2 : 1;
  int64_t fixedWords = planes * (lr * lc + ldb * rhs);
  int64_t minWork = 0;
  if (square) {
    fixedWords += IntWords(lr);
  } else {
    const int64_t big = ldb > rhs ? ldb : rhs;
    fixedWords += q + (complexA ? 5 * q : 0);
    minWork = complexA ? 2 * (2 * q + big) : 3 * q + (2 * q > big ? 2 * q : big);
  }
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + minWork, &freeWords);
  if (!a) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return ZIA_ERR_DATA_OVERFLOW;
  }
  double* b = a + planes * lr * lc;
  double* tail = b + planes * ldb * rhs;
  ZIALapackInt info = 0;
  ZIALapackClearError();
  const char* routine = nullptr;
  if (complexA) {
    if (d.left) {
      CopyComplexMatrixZIA2L(d.reA, d.imA, a, d.m, d.n);
      CopyComplexMatrixZIA2Ll(d.reB, d.imB, b, lldb, d.mB, d.nB);
    } else if (square) {
      CopyComplexMatrixTranspZIA2L(d.reA, d.imA, a, d.m, d.n);
      CopyComplexMatrixTranspZIA2L(d.reB, d.imB, b, d.mB, d.nB);
    } else {
      CopyComplexMatrixTranspConjZIA2L(d.reA, d.imA, a, d.m, d.n);
      CopyComplexMatrixTranspConjZIA2Ll(d.reB, d.imB, b, lldb, d.mB, d.nB);
    }
  } else {
    if (d.left)
      CopyRealMatrixZIA2L(d.reA, a, d.m, d.n);
    else
      CopyRealMatrixTranspZIA2L(d.reA, a, d.m, d.n);
    CopyRealRhs(d, d.reB, b, lldb);
    if (d.imB) CopyRealRhs(d, d.imB, b + ldb * nr, lldb);
  }
  if (square) {
    auto* pivots = reinterpret_cast<ZIALapackInt*>(tail);
    routine = complexA ? "ZGESV" : "DGESV";
    if (complexA)
      zgesv_(&llr, &lrhs, a, &llr, pivots, b, &lldb, &info);
    else
      dgesv_(&llr, &lrhs, a, &llr, pivots, b, &lldb, &info);
  } else {
    double* s = tail;
    double* rwork = s + q;
    double* work = rwork + (complexA ? 5 * q : 0);
    const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
    const double rcond = double(ldb) * kEps;
    ZIALapackInt rank = 0;
    routine = complexA ? "ZGELSS" : "DGELSS";
    if (complexA)
      zgelss_(&llr, &llc, &lrhs, a, &llr, b, &lldb, s, &rcond, &rank, work, &lwork, rwork, &info);
    else
      dgelss_(&llr, &llc, &lrhs, a, &llr, b, &lldb, s, &rcond, &rank, work, &lwork, &info);
  }
  int code = ZIALapackCheck(ctx, routine, info < 0 ? info : 0);
  if (!code && !square && info > 0) code = ZIA_ERR_NO_CONVERGENCE;
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  ZIA_RemoveObjects(ctx, 0, 3);
  if (info > 0) {
    // An exactly zero pivot: +Inf everywhere, real.
    if ((code = ZIA_PushMatrix(ctx, resRows, resCols, &outRe, nullptr))) return code;
    CopyInf2ZIAMatrix(outRe, resRows, resCols);
    return ZIA_OK;
  }
  if ((code = ZIA_PushMatrix(ctx, resRows, resCols, &outRe, complexOut ? &outIm : nullptr))) return code;
  if (complexA) {
    if (d.left)
      CopyComplexMatrixLl2ZIA(b, lldb, outRe, outIm, d.n, d.nB);
    else if (square)
      CopyComplexMatrixTranspL2ZIA(b, outRe, outIm, d.m, d.mB);
    else
      CopyComplexMatrixTranspConjLl2ZIA(b, lldb, outRe, outIm, d.m, d.mB);
  } else {
    CopyRealSolution(d, b, lldb, outRe);
    if (d.imB) CopyRealSolution(d, b + ldb * nr, lldb, outIm);
    for (int64_t k = 0; !d.imB && outIm && k < resRows * resCols; ++k) outIm[k] = 0.0;
  }
  return ZIA_OK;
}

void DivideBy(double* p, int64_t count, double divisor) {
  for (int64_t k = 0; k < count; ++k) p[k] /= divisor;
}

// Both division rows: the divisor A at depth depthA, the dividend B at the other. False passes are
// described with each step.
int Divide(ZIAContext* ctx, bool left, int64_t nIn, int64_t nOut, ZIAXFn self) {
  if (nIn != 2) return ZIA_ERR_BAD_ARG;
  const int64_t depthA = left ? 1 : 0, depthB = 1 - depthA;
  const char* elementwise = left ? "ldivide" : "rdivide";
  int64_t countA = 0, countB = 0;
  double *reA = nullptr, *imA = nullptr, *reB = nullptr, *imB = nullptr;
  const bool doubleA = ZIA_GetDoubleArray(ctx, depthA, nullptr, nullptr, &countA, &reA, &imA) == ZIA_OK;
  const bool doubleB = ZIA_GetDoubleArray(ctx, depthB, nullptr, nullptr, &countB, &reB, &imB) == ZIA_OK;
  // A real scalar divisor: the dividend, of any shape, divided in place (each quotient correctly rounded, which
  // a product with the reciprocal is not).
  if (doubleA && doubleB && IsRealScalar(countA, imA)) {
    DivideBy(reB, countB, *reA);
    if (imB) DivideBy(imB, countB, *reA);
    return ZIA_RemoveObjects(ctx, depthA, 1);
  }
  Division d{};
  d.left = left;
  if (ZIA_GetMatrix(ctx, depthA, &d.m, &d.n, &d.reA, &d.imA) != ZIA_OK ||
      ZIA_GetMatrix(ctx, depthB, &d.mB, &d.nB, &d.reB, &d.imB) != ZIA_OK) {
    if (ZIA_CheckArgTypes(ctx, 2, nullptr) != ZIA_OK) return ZIA_ERR_WRONG_ARG_TYPE;
    // A complex scalar divisor of an N-dimensional array, or a single-precision scalar divisor.
    if (doubleA && doubleB && countA == 1) return PassToElementwise(ctx, elementwise);
    int64_t count = 0;
    if (ZIA_GetSingleArray(ctx, depthA, nullptr, nullptr, &count, nullptr, nullptr) == ZIA_OK && count == 1)
      return PassToElementwise(ctx, elementwise);
    return PassOn(ctx, left ? "mldivide" : "mrdivide", self, nIn, nOut);
  }
  // A complex scalar divisor divides element-wise; an infinite or NaN one goes to the engine's division, as
  // every non-finite operand does, so that both answer alike.
  const char* name = left ? "mldivide" : "mrdivide";
  if (d.m * d.n == 1 && ZIAHasNonFinite(d.reA, d.imA, 1)) return PassOn(ctx, name, self, nIn, nOut);
  if (d.m * d.n == 1) return PassToElementwise(ctx, elementwise);
  // The dividend's rows (left) or columns (right) must match the divisor's, unless it is empty.
  if (d.mB * d.nB != 0 && (left ? d.mB != d.m : d.nB != d.n)) return ZIA_ERR_INCOMP_SIZE;
  if (d.m * d.n == 0 || d.mB * d.nB == 0) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return ZIA_PushEmptyArray(ctx);
  }
  if (ZIAHasNonFinite(d.reA, d.imA, d.m * d.n) || ZIAHasNonFinite(d.reB, d.imB, d.mB * d.nB))
    return PassOn(ctx, name, self, nIn, nOut);
  // A complex divisor whose imaginary parts are all zero divides as the real one, into a complex result.
  if (d.imA && ZIAImagAllZero(d.imA, d.m * d.n)) d.imA = nullptr, d.complexOut = true;
  return Solve(ctx, d);
}

}  // namespace

int XF_L_MLDivide(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return Divide(ctx, true, nIn, nOut, &XF_L_MLDivide);
}

int XF_L_MRDivide(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  return Divide(ctx, false, nIn, nOut, &XF_L_MRDivide);
}
