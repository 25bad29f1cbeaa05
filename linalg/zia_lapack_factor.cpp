/*
 * Implements the engine functions lu, chol, qr, hess, balance, schur and qz on top of LAPACK. Each
 * one checks its arguments, pushes the outputs that cannot reuse an argument's storage, and only
 * then takes one work area that holds the matrix copy, LAPACK's side arrays and its workspace. The
 * engine keeps a matrix by rows with separate real and imaginary planes, while LAPACK wants
 * columns with interleaved pairs, so data is converted on the way in and again on the way out. The
 * xerbla_ record is shared state: it is cleared before the first LAPACK call and examined through
 * Check after each one. Outputs lie on the stack with the first one on top.
 */
#include "linalg/zia_lapack_factor.h"

#include <initializer_list>

#include "linalg/zia_lapack_api.h"
#include "linalg/zia_lapack_rows.h"
#include "linalg/zia_layout.h"

using namespace zia_lapack_rows;

namespace {

// The diagonal of an n x n LAPACK matrix set to 1.
void SetUnitDiagonal(double* a, int64_t n, bool complex) {
  // Diagonal element k is at k * (n + 1) whether the matrix is stored by rows or by columns, so
  // this also serves engine matrices, as in XF_L_Balance. A complex element takes two doubles:
  // with n = 3 and k = 1 the element index is 4 and the doubles are 8 and 9.
  for (int64_t k = 0; k < n; ++k) {
    if (complex) {
      a[2 * k * (n + 1)] = 1.0;
      a[2 * k * (n + 1) + 1] = 0.0;
    } else {
      a[k * (n + 1)] = 1.0;
    }
  }
}

// The choice between real and complex goes by im alone, so a caller that factorised in real
// arithmetic must pass null even if its output has an imaginary plane.
void CopySquareBack(const double* a, double* re, double* im, int64_t n) {
  if (im)
    CopyComplexMatrixL2ZIA(a, re, im, n, n);
  else
    CopyRealMatrixL2ZIA(a, re, n, n);
}

// A null im with complex set reads as zero imaginary parts.
void CopySquareIn(const double* re, const double* im, double* a, int64_t n, bool complex) {
  if (complex)
    CopyComplexMatrixZIA2L(re, im, a, n, n);
  else
    CopyRealMatrixZIA2L(re, a, n, n);
}

// Only a negative info, a bad argument, is passed on. A positive info is a numerical outcome whose
// meaning differs by routine, so each caller handles it or deliberately ignores it. With 0 passed,
// a record left by xerbla_ is still noticed.
int Check(ZIAContext* ctx, bool complex, const char* real, const char* cplx, ZIALapackInt info) {
  return ZIALapackCheck(ctx, complex ? cplx : real, info < 0 ? info : 0);
}

}  // namespace

// Factorises a copy of A with row pivoting and unpacks it by output count: one output is the
// packed LAPACK result, two are a row-permuted L and U with A = L*U, three are L, U and P with P*A
// = L*U.
int XF_L_Lu(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "lu", &XF_L_Lu, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  // The empty argument itself stays as one of the outputs, so only nOut - 1 more are needed.
  if (n == 0) return PushEmpties(ctx, nOut - 1);
  const bool cx = A.im != nullptr;
  // A real A takes one output in its own storage (Y; U of two outputs; P of three); a complex A gets every
  // output pushed and is removed at the end.
  double *yRe = nullptr, *yIm = nullptr, *uRe = nullptr, *uIm = nullptr, *lRe = nullptr, *lIm = nullptr;
  double *pRe = nullptr, *unused = nullptr;
  Reserved out{ctx};
  if (!cx) {
    if (nOut == 1) {
      yRe = A.re;
    } else if (nOut == 2) {
      uRe = A.re;
      if ((code = out.Push(n, n, false, &lRe, nullptr))) return code;
    } else {
      pRe = A.re;
      if ((code = out.Push(n, n, false, &uRe, nullptr)) || (code = out.Push(n, n, false, &lRe, nullptr)))
        return code;
    }
  } else {
    if (nOut == 1) {
      if ((code = out.Push(n, n, true, &yRe, &yIm))) return code;
    } else {
      // P is real even for a complex A, and it is pushed first because the last output lies
      // deepest.
      if (nOut == 3 && (code = out.Push(n, n, false, &pRe, &unused))) return code;
      if ((code = out.Push(n, n, true, &uRe, &uIm)) || (code = out.Push(n, n, true, &lRe, &lIm))) return code;
    }
  }
  // A complex A whose imaginary parts are all zero is factorised as the real one: its outputs get the real
  // factors and zero imaginary planes.
  const bool cxWork = cx && !ZIAImagAllZero(A.im, n * n);
  const int64_t planes = cxWork ? 2 : 1;
  // One area holds the matrix copy, then the pivots and the permutation, both 32-bit integer
  // arrays whose room IntWords gives in doubles.
  double* a = WorkArea(ctx, planes * n * n + 2 * IntWords(n));
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  auto* pivots = reinterpret_cast<ZIALapackInt*>(a + planes * n * n);
  auto* perm = reinterpret_cast<ZIALapackInt*>(a + planes * n * n + IntWords(n));
  ZIALapackInt info = 0;
  // Without this, a bad argument recorded during an earlier call would be reported as an error of
  // this one.
  ZIALapackClearError();
  CopySquareIn(A.re, A.im, a, n, cxWork);
  if (cxWork)
    zgetrf_(&A.ln, &A.ln, a, &A.ln, pivots, &info);
  else
    dgetrf_(&A.ln, &A.ln, a, &A.ln, pivots, &info);
  // A zero pivot is no failure: U then has a zero on its diagonal.
  if ((code = Check(ctx, cxWork, "DGETRF", "ZGETRF", info))) return out.Drop(code);
  // The single output is the packed form: U on and above the diagonal, the multipliers of L below
  // it. The unit diagonal of L is implied and the row exchanges are not returned.
  if (nOut == 1) {
    CopySquareBack(a, yRe, cxWork ? yIm : nullptr, n);
  } else {
    // LAPACK's pivots are 1-based exchanges to be applied in order, not a permutation. Replaying
    // them on the identity makes perm[i] the original row that ended up in row i. For n = 3 and
    // pivots 3, 3, 3, perm goes from 0 1 2 to 2 1 0, then to 2 0 1, and the last exchange changes
    // nothing.
    for (int64_t i = 0; i < n; ++i) perm[i] = ZIALapackInt(i);
    for (int64_t k = 0; k < n; ++k) {
      const ZIALapackInt t = perm[k];
      perm[k] = perm[pivots[k] - 1];
      perm[pivots[k] - 1] = t;
    }
    if (cxWork)
      CopyComplexMatrixL2ZIAutr(a, uRe, uIm, n, n);
    else
      CopyRealMatrixL2ZIAutr(a, uRe, n, n);
    // L and U share the array, and the diagonal belongs to U until here. U must therefore be
    // copied out before the ones of L overwrite it.
    SetUnitDiagonal(a, n, cxWork);
    if (nOut == 2) {
      // Row i of the unit lower triangle is row perm[i] of L, so that A = L*U.
      if (cxWork)
        CopyComplexMatrixL2ZIAltrix(a, lRe, lIm, n, n, perm);
      else
        CopyRealMatrixL2ZIAltrix(a, lRe, n, n, perm);
    } else {
      if (cxWork)
        CopyComplexMatrixL2ZIAltr(a, lRe, lIm, n, n);
      else
        CopyRealMatrixL2ZIAltr(a, lRe, n, n);
      // For a real A, pRe is A's own storage, which can be overwritten now because the factors are
      // in the work area. With perm = 2 0 1 the ones go to (0,2), (1,0) and (2,1), counted from 0.
      for (int64_t k = 0; k < n * n; ++k) pRe[k] = 0.0;
      for (int64_t i = 0; i < n; ++i) pRe[i * n + perm[i]] = 1.0;
    }
  }
  // The outputs were pushed as complex before the real path was chosen, so their imaginary planes
  // still need values. Planes that this output count does not use are null and are skipped.
  if (cx && !cxWork)
    for (double* im : {yIm, uIm, lIm})
      for (int64_t k = 0; im && k < n * n; ++k) im[k] = 0.0;
  // A complex A lies just beneath the out.count outputs and is removed from there. A real A has
  // become an output and must stay.
  return cx ? ZIA_RemoveObjects(ctx, out.count, 1) : ZIA_OK;
}

// Replaces A by its upper triangular Cholesky factor U, where A = U'*U. LAPACK is told to use the
// upper triangle and never reads the strict lower one, so an A that is not symmetric or Hermitian
// is not detected. The factor is copied over A only after info has been checked, so a matrix that
// is not positive definite fails with A unchanged by the factorization.
int XF_L_Chol(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "chol", &XF_L_Chol, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  if (n == 0) return ZIA_OK;
  const bool cx = A.im != nullptr;
  double* a = WorkArea(ctx, (cx ? 2 : 1) * n * n);
  if (!a) return ZIA_ERR_DATA_OVERFLOW;
  ZIALapackInt info = 0;
  ZIALapackClearError();
  CopySquareIn(A.re, A.im, a, n, cx);
  if (cx)
    zpotrf_("U", &A.ln, a, &A.ln, &info, 1);
  else
    dpotrf_("U", &A.ln, a, &A.ln, &info, 1);
  if ((code = Check(ctx, cx, "DPOTRF", "ZPOTRF", info))) return code;
  if (info > 0) return ZIA_ERR_BAD_ARG;  // not positive definite
  if (cx)
    CopyComplexMatrixL2ZIAutr(a, A.re, A.im, n, n);
  else
    CopyRealMatrixL2ZIAutr(a, A.re, n, n);
  return ZIA_OK;
}

// Computes R, or Q and R, or Q, R and the column permutation E. The optional flag lies above A on
// the stack, so hasFlag is also A's index. R reuses A's storage unless the economy size needs a
// smaller matrix, and the reflectors are expanded into Q inside the same work array.
int XF_L_Qr(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, nIn == 2 ? "C*" : "C") != ZIA_OK) return PassOn(ctx, "qr", &XF_L_Qr, nIn, nOut);
  const int64_t hasFlag = nIn == 2 ? 1 : 0;
  bool economy = false;
  if (int code = ReadEconomyFlag(ctx, hasFlag, &economy)) return code;
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, hasFlag, &m, &n, &re, &im);
  int code = ZIA_OK;
  if (PassOnNonFinite(ctx, hasFlag, "qr", &XF_L_Qr, nIn, nOut, &code)) return code;
  if (m * n == 0) {
    if (hasFlag) ZIA_RemoveObjects(ctx, 0, 1);
    return PushEmpties(ctx, nOut - 1);
  }
  const bool cx = im != nullptr;
  const int64_t k = m < n ? m : n;
  const int64_t qc = economy ? k : m;  // columns of Q
  // The work array first holds the m x n factorization and later the m x qc matrix Q, so it is as
  // wide as the wider one. For m = 5 and n = 3, the full form has qc = 5 and cols = 5, the economy
  // form 3 and 3. For m = 3 and n = 5, qc is 3 and cols is 5.
  const int64_t cols = qc > n ? qc : n;
  ZIALapackInt lm = 0, ln = 0, lqc = 0, lk = 0;
  if (!ZIALapackFits(m, &lm) || !ZIALapackFits(n, &ln) || !ZIALapackFits(qc, &lqc) || !ZIALapackFits(k, &lk))
    return ZIALapackTooLarge(ctx);
  const bool pivoting = nOut == 3;

  Reserved out{ctx};
  double *qRe = nullptr, *qIm = nullptr, *eRe = nullptr, *unused = nullptr;
  if (nOut >= 2 && (code = out.Push(m, qc, cx, &qRe, &qIm))) return code;
  if (pivoting && (code = economy ? out.Push(1, n, false, &eRe, &unused) : out.Push(n, n, false, &eRe, &unused)))
    return code;
  const int64_t planes = cx ? 2 : 1;
  const int64_t fixedWords =
      planes * (m * cols + k) + (pivoting ? IntWords(n) : 0) + (pivoting && cx ? 2 * n : 0);
  // Counted in LAPACK elements, so a complex one is two doubles. Generating Q needs qc elements,
  // which can exceed the need of the factorization: for a real 5 x 3 matrix in full form without
  // pivoting, 5 rather than 3.
  int64_t minWork = pivoting ? (cx ? n + 1 : 3 * n + 1) : n;
  if (nOut >= 2 && qc > minWork) minWork = qc;
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + planes * minWork, &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* tau = a + planes * m * cols;
  auto* jpvt = reinterpret_cast<ZIALapackInt*>(tau + planes * k);
  double* rwork = tau + planes * k + (pivoting ? IntWords(n) : 0);
  double* work = rwork + (pivoting && cx ? 2 * n : 0);
  // All the room left after the fixed arrays is offered as workspace, since the blocked routines
  // run faster with more than the minimum. The division turns doubles into complex elements.
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  ZIALapackInt info = 0;
  ZIALapackClearError();
  if (cx)
    CopyComplexMatrixZIA2L(re, im, a, m, n);
  else
    CopyRealMatrixZIA2L(re, a, m, n);
  if (pivoting) {
    for (int64_t j = 0; j < n; ++j) jpvt[j] = 0;  // every column free to move
    if (cx)
      ZIALapack_zgeqpf(&lm, &ln, a, &lm, jpvt, tau, work, rwork, &info);
    else
      ZIALapack_dgeqpf(&lm, &ln, a, &lm, jpvt, tau, work, &info);
  } else if (cx) {
    zgeqrf_(&lm, &ln, a, &lm, tau, work, &lwork, &info);
  } else {
    dgeqrf_(&lm, &ln, a, &lm, tau, work, &lwork, &info);
  }
  if ((code = Check(ctx, cx, pivoting ? "DGEQPF" : "DGEQRF", pivoting ? "ZGEQPF" : "ZGEQRF", info)))
    return out.Drop(code);
  if (nOut == 1) {
    if (cx)
      CopyComplexMatrixL2ZIAutr(a, re, im, m, n);
    else
      CopyRealMatrixL2ZIAutr(a, re, m, n);
    return hasFlag ? ZIA_RemoveObjects(ctx, 0, 1) : ZIA_OK;
  }
  // R: the first k (economy) or m rows of the factored matrix, upper triangle.
  double *rRe = re, *rIm = im;
  // The economy R is k x n and may not fit A's shape, so all objects are removed and new ones
  // pushed while the factorization waits in the work area. R has at most A's m x n elements, and Q
  // and E get the sizes reserved earlier, so the new matrices hold no more elements than those
  // removed. From here on the arguments are gone, even on failure.
  if (economy) {
    ZIA_RemoveObjects(ctx, 0, 1 + hasFlag + out.count);
    if ((code = ZIA_PushMatrix(ctx, k, n, &rRe, cx ? &rIm : nullptr))) return code;
    if ((code = ZIA_PushMatrix(ctx, m, qc, &qRe, cx ? &qIm : nullptr))) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
  }
  // R must leave the work array before Q is generated, because that step overwrites the array. The
  // leading dimension remains m even when only k rows are copied.
  const int64_t rRows = economy ? k : m;
  if (cx)
    CopyComplexMatrixLl2ZIAutr(a, lm, rRe, rIm, rRows, n);
  else
    CopyRealMatrixLl2ZIAutr(a, lm, rRe, rRows, n);
  // Expands the k reflectors into qc orthonormal columns. When qc exceeds k, the further columns
  // complete the basis. The complex routine is the unblocked one, which takes no workspace length
  // and relies on the qc elements provided for in minWork.
  if (cx)
    zung2r_(&lm, &lqc, &lk, a, &lm, tau, work, &info);
  else
    dorgqr_(&lm, &lqc, &lk, a, &lm, tau, work, &lwork, &info);
  if ((code = Check(ctx, cx, "DORGQR", "ZUNG2R", info))) {
    ZIA_RemoveObjects(ctx, 0, economy ? 2 : out.count);
    return code;
  }
  if (cx)
    CopyComplexMatrixL2ZIA(a, qRe, qIm, m, qc);
  else
    CopyRealMatrixL2ZIA(a, qRe, m, qc);
  // A flag that did not ask for the economy size is still on the stack, between A and the outputs.
  // The economy branch has already removed it.
  if (hasFlag && !economy && (code = ZIA_RemoveObjects(ctx, out.count, 1))) return code;
  if (!pivoting) return ZIA_OK;
  if (economy) {
    if ((code = ZIA_PushMatrix(ctx, 1, n, &eRe, nullptr))) {
      ZIA_RemoveObjects(ctx, 0, 2);
      return code;
    }
    // The economy E is a row of 1-based column numbers, so column j of Q*R is column E(j) of A.
    for (int64_t j = 0; j < n; ++j) eRe[j] = double(jpvt[j]);
  } else {
    for (int64_t t = 0; t < n * n; ++t) eRe[t] = 0.0;
    // The full E is a matrix with A*E = Q*R. For jpvt = 3 1 2 the ones go to (2,0), (0,1) and
    // (1,2), counted from 0.
    for (int64_t j = 0; j < n; ++j) eRe[(jpvt[j] - 1) * n + j] = 1.0;
  }
  // R, Q, E from the bottom up become E, R, Q: Q on top.
  return ZIA_RollObjectsN(ctx, 3, 2);
}

// Reduces A to Hessenberg form H by a unitary similarity, A = P*H*P'. H replaces A, and P is built
// from the reflectors only when a second output is wanted.
int XF_L_Hess(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "hess", &XF_L_Hess, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  if (n == 0) return PushEmpties(ctx, nOut - 1);
  const bool cx = A.im != nullptr;
  Reserved out{ctx};
  double *pRe = nullptr, *pIm = nullptr;
  if (nOut == 2 && (code = out.Push(n, n, cx, &pRe, &pIm))) return code;
  const int64_t planes = cx ? 2 : 1;
  const int64_t fixedWords = planes * (n * n + n);
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + planes * n, &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* tau = a + planes * n * n;
  double* work = tau + planes * n;
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  // With ilo = 1 and ihi = n the whole matrix is reduced; no earlier balancing is assumed.
  const ZIALapackInt one = 1;
  ZIALapackInt info = 0;
  ZIALapackClearError();
  CopySquareIn(A.re, A.im, a, n, cx);
  if (cx)
    zgehrd_(&A.ln, &one, &A.ln, a, &A.ln, tau, work, &lwork, &info);
  else
    dgehrd_(&A.ln, &one, &A.ln, a, &A.ln, tau, work, &lwork, &info);
  if ((code = Check(ctx, cx, "DGEHRD", "ZGEHRD", info))) return out.Drop(code);
  CopySquareBack(a, A.re, A.im, n);
  // Below the first subdiagonal the work area holds the reflectors.
  for (int64_t i = 2; i < n; ++i) {
    // For n = 4 this clears (2,0), (3,0) and (3,1), counted from 0. Only A is cleaned: the work
    // copy must keep the reflectors, from which P is generated below.
    for (int64_t j = 0; j + 1 < i; ++j) {
      A.re[i * n + j] = 0.0;
      if (A.im) A.im[i * n + j] = 0.0;
    }
  }
  if (nOut < 2) return ZIA_OK;
  if (cx)
    zunghr_(&A.ln, &one, &A.ln, a, &A.ln, tau, work, &lwork, &info);
  else
    dorghr_(&A.ln, &one, &A.ln, a, &A.ln, tau, work, &lwork, &info);
  if ((code = Check(ctx, cx, "DORGHR", "ZUNGHR", info))) return out.Drop(code);
  CopySquareBack(a, pRe, pIm, n);
  return ZIA_OK;
}

// Scales A by a diagonal similarity so that its rows and columns have comparable norms. The second
// output T is the diagonal matrix of the scales, with T*B = A*T for the balanced B. T is real even
// for a complex A.
int XF_L_Balance(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "balance", &XF_L_Balance, nIn, nOut, &A, &code, true)) return code;
  const int64_t n = A.n;
  if (n == 0) return PushEmpties(ctx, nOut - 1);
  const bool cx = A.im != nullptr;
  Reserved out{ctx};
  double *tRe = nullptr, *unused = nullptr;
  if (nOut == 2 && (code = out.Push(n, n, false, &tRe, &unused))) return code;
  // A matrix with an infinite or NaN element stays as it is, with unit scales.
  ZIA_GetMatrix(ctx, out.count, nullptr, nullptr, &A.re, &A.im);
  if (ZIAHasNonFinite(A.re, A.im, n * n)) {
    if (tRe) {
      for (int64_t k = 0; k < n * n; ++k) tRe[k] = 0.0;
      SetUnitDiagonal(tRe, n, false);
    }
    return ZIA_OK;
  }
  const int64_t planes = cx ? 2 : 1;
  double* a = WorkArea(ctx, planes * n * n + n);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* scale = a + planes * n * n;
  ZIALapackInt ilo = 0, ihi = 0, info = 0;
  ZIALapackClearError();
  CopySquareIn(A.re, A.im, a, n, cx);
  // Job "S" scales without permuting, so every entry of scale is a factor and none is a row
  // number. This is what allows scale to be expanded directly into the diagonal of T.
  if (cx)
    zgebal_("S", &A.ln, a, &A.ln, &ilo, &ihi, scale, &info, 1);
  else
    dgebal_("S", &A.ln, a, &A.ln, &ilo, &ihi, scale, &info, 1);
  if ((code = Check(ctx, cx, "DGEBAL", "ZGEBAL", info))) return out.Drop(code);
  CopySquareBack(a, A.re, A.im, n);
  if (tRe) ExpandRealDiagL2ZIA(scale, tRe, n, n);
  return ZIA_OK;
}

// Replaces A by its Schur form T and, with two outputs, pushes the unitary U with A = U*T*U'. A
// real A gives a real T that may have 2 x 2 diagonal blocks, one for each pair of complex
// conjugate eigenvalues. The eigenvalues LAPACK also returns are not used.
int XF_L_Schur(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "schur", &XF_L_Schur, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  if (n == 0) return PushEmpties(ctx, nOut - 1);
  const bool cx = A.im != nullptr;
  const bool vectors = nOut == 2;
  Reserved out{ctx};
  double *uRe = nullptr, *uIm = nullptr;
  if (vectors && (code = out.Push(n, n, cx, &uRe, &uIm))) return code;
  // Copy, eigenvalues (2n doubles either way), Schur vectors, the real workspace of the complex routine, an
  // unused logical workspace, then the workspace.
  const int64_t planes = cx ? 2 : 1;
  const int64_t fixedWords = planes * n * n + 2 * n + (vectors ? planes * n * n : 0) + (cx ? n : 0) + IntWords(n);
  int64_t freeWords = 0;
  // The minimum workspace is 3n doubles for the real routine and 2n complex elements, hence 4n
  // doubles, for the complex one.
  double* a = WorkArea(ctx, fixedWords + (cx ? 4 * n : 3 * n), &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* w = a + planes * n * n;
  // Without vectors this region has no length and vs coincides with rwork; job "N" keeps LAPACK
  // from touching it.
  double* vs = w + 2 * n;
  double* rwork = vs + (vectors ? planes * n * n : 0);
  auto* bwork = reinterpret_cast<ZIALapackInt*>(rwork + (cx ? n : 0));
  double* work = rwork + (cx ? n : 0) + IntWords(n);
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  const char* job = vectors ? "V" : "N";
  ZIALapackInt sdim = 0, info = 0;
  ZIALapackClearError();
  CopySquareIn(A.re, A.im, a, n, cx);
  if (cx)
    zgees_(job, "N", nullptr, &A.ln, a, &A.ln, &sdim, w, vs, &A.ln, work, &lwork, rwork, bwork, &info, 1, 1);
  else
    dgees_(job, "N", nullptr, &A.ln, a, &A.ln, &sdim, w, w + n, vs, &A.ln, work, &lwork, bwork, &info, 1, 1);
  if ((code = Check(ctx, cx, "DGEES", "ZGEES", info))) return out.Drop(code);
  // A has not been written yet, so a failed iteration leaves it as it was.
  if (info > 0) return out.Drop(ZIA_ERR_NO_CONVERGENCE);
  CopySquareBack(a, A.re, A.im, n);
  if (vectors) CopySquareBack(vs, uRe, uIm, n);
  return ZIA_OK;
}

// Computes the generalized Schur form of the pair A, B, with B on top of the stack and A below it.
// Up to four outputs are returned: AA, BB, Q and Z, held at indices 0 to 3 of re and im.
int XF_L_Qz(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, "CC") != ZIA_OK) return PassOn(ctx, "qz", &XF_L_Qz, nIn, nOut);
  int64_t mA = 0, nA = 0, mB = 0, nB = 0;
  double *reA = nullptr, *imA = nullptr, *reB = nullptr, *imB = nullptr;
  ZIA_GetMatrix(ctx, 1, &mA, &nA, &reA, &imA);
  ZIA_GetMatrix(ctx, 0, &mB, &nB, &reB, &imB);
  if (mA != nA || mB != nB) return ZIA_ERR_BAD_SIZE;
  if (nA != nB) return ZIA_ERR_INCOMP_SIZE;
  const int64_t n = nA;
  if (n == 0) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return PushEmpties(ctx, nOut);
  }
  // A non-finite pair fails as a pair without a generalized Schur form does.
  if (ZIAHasNonFinite(reA, imA, n * n) || ZIAHasNonFinite(reB, imB, n * n)) return ZIA_ERR_BAD_ARG;
  ZIALapackInt ln = 0;
  if (!ZIALapackFits(n, &ln)) return ZIALapackTooLarge(ctx);
  // One complex argument makes the whole computation and all outputs complex.
  const bool cx = imA || imB;
  // Every output is pushed as a new matrix, the last one first, so that AA ends on top; the arguments go
  // at the end. A real argument of a complex pair is read with zero imaginary parts and never changed, so
  // a failure leaves both as they were.
  Reserved out{ctx};
  double *re[4] = {}, *im[4] = {};
  int code = ZIA_OK;
  for (int64_t k = nOut - 1; k >= 0; --k) {
    if ((code = out.Push(n, n, cx, &re[k], &im[k]))) return code;
  }
  const int64_t planes = cx ? 2 : 1;
  const int64_t nn = planes * n * n;
  const int64_t fixedWords = 2 * nn + (cx ? 4 * n : 3 * n) + (nOut >= 3 ? nn : 0) + (nOut == 4 ? nn : 0) +
                             (cx ? 8 * n : 0);
  // Counted in doubles. The real routine needs the larger of 8n and 6n + 16: 28 for n = 2, 80 for
  // n = 10, with both equal to 64 at n = 8. The complex one needs 2n pairs.
  const int64_t minWork = cx ? 4 * n : (8 * n > 6 * n + 16 ? 8 * n : 6 * n + 16);
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + minWork, &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* b = a + nn;
  double* alpha = b + nn;  // real: ALPHAR, ALPHAI, BETA; complex: ALPHA, BETA
  double* vsl = alpha + (cx ? 4 * n : 3 * n);
  double* vsr = vsl + (nOut >= 3 ? nn : 0);
  double* rwork = vsr + (nOut == 4 ? nn : 0);
  double* work = rwork + (cx ? 8 * n : 0);
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  const char* jobl = nOut >= 3 ? "V" : "N";
  const char* jobr = nOut == 4 ? "V" : "N";
  ZIALapackInt sdim = 0, info = 0;
  ZIALapackClearError();
  CopySquareIn(reA, imA, a, n, cx);
  CopySquareIn(reB, imB, b, n, cx);
  // Sorting is off ("N"), so LAPACK uses neither the selection function nor the logical workspace,
  // and both may be null.
  if (cx)
    zgges_(jobl, jobr, "N", nullptr, &ln, a, &ln, b, &ln, &sdim, alpha, alpha + 2 * n, vsl, &ln, vsr, &ln, work,
           &lwork, rwork, nullptr, &info, 1, 1, 1);
  else
    dgges_(jobl, jobr, "N", nullptr, &ln, a, &ln, b, &ln, &sdim, alpha, alpha + n, alpha + 2 * n, vsl, &ln, vsr,
           &ln, work, &lwork, nullptr, &info, 1, 1, 1);
  if ((code = Check(ctx, cx, "DGGES", "ZGGES", info))) return out.Drop(code);
  if (info > 0) return out.Drop(ZIA_ERR_BAD_ARG);
  CopySquareBack(a, re[0], im[0], n);
  if (nOut >= 2) CopySquareBack(b, re[1], im[1], n);
  if (nOut >= 3) CopySquareBack(vsl, re[2], im[2], n);
  // LAPACK's factors satisfy A = VSL*S*VSR^H. Q is VSL as it stands, but Z is the conjugate
  // transpose of VSR (the plain transpose if real), so that A = Q*AA*Z and B = Q*BB*Z.
  if (nOut == 4) {
    if (cx)
      CopyComplexMatrixTranspConjL2ZIA(vsr, re[3], im[3], n, n);
    else
      CopyRealMatrixTranspL2ZIA(vsr, re[3], n, n);
  }
  // The two arguments lie directly beneath the nOut outputs and are removed only now that nothing
  // can fail before it.
  return ZIA_RemoveObjects(ctx, nOut, 2);
}
