#include "builtins/zia_matfun.h"

#include "compiler/zia_feval.h"
#include "engine/zia_args.h"
#include "engine/zia_errors.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_la_rows.h"

namespace {

constexpr int kErrNonVector = 22;  // "ZIA:nonVector"

// Stack while f runs, from the bottom: T, f, U, F, the 1-based index k, then f's input T(k, k) (its result
// when the row is called again).
constexpr int64_t kFunctionDepth = 4;  // f, below U, F, k and the input

// Pushes k and T(k, k) and calls f on the element; the stack holds T, f, U, F.
int CallOnDiagonal(ZIAContext* ctx, int64_t k) {
  int64_t n = 0;
  double *tRe = nullptr, *tIm = nullptr;
  ZIA_GetMatrix(ctx, 3, &n, nullptr, &tRe, &tIm);
  const int64_t at = (k - 1) * n + (k - 1);
  const double re = ZIALoadDouble(tRe + at), im = ZIALoadDouble(tIm + at);
  if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, 3)) return code;
  {
    const ZIARoomChecked checked;
    ZIA_PushReal(ctx, double(k));
    ZIA_PushComplex(ctx, re, im);
  }
  if (int code = ZIA_ExecUFnFromXFn(ctx, kFunctionDepth, 1, 1, true)) {
    ZIA_RemoveObjects(ctx, 0, 2);
    return code;
  }
  return ZIA_OK;
}

// f has returned `nReturned` values over k: stores its result in F(k, k), then calls f on the next element or
// ends with the Parlett step.
int Resume(ZIAContext* ctx, int64_t nReturned, int64_t nOut) {
  if (nReturned != 1) return nReturned == 0 ? ZIA_ERR_WRONG_TYPE : kErrNonVector;
  int64_t rows = 0, cols = 0;
  double *vRe = nullptr, *vIm = nullptr;
  if (ZIA_GetMatrix(ctx, 0, &rows, &cols, &vRe, &vIm)) return ZIA_ERR_WRONG_TYPE;
  if (rows * cols != 1) return kErrNonVector;
  const double re = ZIALoadDouble(vRe), im = vIm ? ZIALoadDouble(vIm) : 0;
  double kValue = 0;
  if (int code = ZIA_GetReal(ctx, 1, &kValue)) return code;
  const int64_t k = int64_t(kValue);
  int64_t n = 0;
  double *fRe = nullptr, *fIm = nullptr;
  ZIA_GetMatrix(ctx, 2, &n, nullptr, &fRe, &fIm);
  // Room for the next call's two inputs before anything changes.
  if (int code = ZIACheckStackRoom(ctx, 2 * ZIA_DESC_WORDS, 3)) return code;
  ZIAStoreDouble(fRe + (k - 1) * n + (k - 1), re);
  ZIAStoreDouble(fIm + (k - 1) * n + (k - 1), im);
  ZIA_RemoveObjects(ctx, 0, 2);
  if (k == n) return ZIAFunmFinish(ctx, 1, nOut);
  const int code = CallOnDiagonal(ctx, k + 1);
  if (code) {
    // The index and the result go back (their room was just freed), so that the step can run again.
    const ZIARoomChecked checked;
    ZIA_PushReal(ctx, kValue);
    ZIA_PushComplex(ctx, re, im);
  }
  return code;
}

}  // namespace

int XF_MatrixFunction(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  if (char(reinterpret_cast<uintptr_t>(param)) != 'f') return XF_Funm(ctx, nIn, nOut, param);
  if (nIn < 0) return Resume(ctx, -1 - nIn, nOut);
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  int64_t n = 0;
  if (int code = ZIA_OK; ZIAFunmOfNonFinite(ctx, 1, nOut, &code)) return code;  // f is not called
  if (int code = ZIAFunmStart(ctx, 1, &n)) return code;
  if (n == 0) {
    // The function is dropped without a call; the estimate of an empty matrix is 0.
    ZIA_RemoveObjects(ctx, 0, 1);
    if (nOut < 2) return ZIA_OK;
    if (int code = ZIA_PushReal(ctx, 0)) return code;
    return ZIA_SwapObjects(ctx, 2);
  }
  return CallOnDiagonal(ctx, 1);
}

void ZIABindMatrixFunctionRow() { ZIA_BindUpperRow(ZIA_UR_FUNM, &XF_MatrixFunction); }
