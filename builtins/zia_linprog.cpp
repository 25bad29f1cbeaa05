#include "builtins/zia_linprog.h"
#include <cstring>
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_simplex.h"

namespace {

struct Mat {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;  // real parts only: an imaginary plane is ignored
};

int ReadMat(ZIAContext* ctx, int64_t depth, int wrongType, Mat* m) {
  if (!ZIA_IsMatrix(ctx, depth)) return wrongType;
  return ZIA_GetMatrix(ctx, depth, &m->rows, &m->cols, &m->re, nullptr) ? wrongType : ZIA_OK;
}

// A bound vector: at most n rows and at most one column.
bool BoundFits(const Mat& v, int64_t n) { return v.rows <= n && v.cols <= 1; }

}  // namespace

int XF_linprog(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (nIn < 3) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nIn > 5) return ZIA_ERR_TOO_MANY_INPUTS;
  // Arguments c, A, b, lb, ub from the deepest.
  Mat c, a, b, lb, ub;
  if (int code = ReadMat(ctx, nIn - 2, ZIA_ERR_WRONG_ARG_TYPE, &a)) return code;
  if (int code = ReadMat(ctx, nIn - 1, ZIA_ERR_WRONG_TYPE, &c)) return code;
  if (int code = ReadMat(ctx, nIn - 3, ZIA_ERR_WRONG_TYPE, &b)) return code;
  if (nIn >= 4)
    if (int code = ReadMat(ctx, nIn - 4, ZIA_ERR_WRONG_TYPE, &lb)) return code;
  if (nIn >= 5)
    if (int code = ReadMat(ctx, nIn - 5, ZIA_ERR_WRONG_TYPE, &ub)) return code;

  const int64_t m = a.rows;
  const int64_t n = m == 0 ? c.cols : a.cols;
  if (c.cols != n || (n >= 1 && c.rows != 1)) return ZIA_ERR_INCOMP_SIZE;
  if (b.rows != m || b.cols > 1) return ZIA_ERR_INCOMP_SIZE;
  if (!BoundFits(lb, n) || !BoundFits(ub, n)) return ZIA_ERR_INCOMP_SIZE;

  int64_t* work = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, LinProgBoundsWorkWords(m, n), reinterpret_cast<void**>(&work)))
    return code;
  // The kernel maximises: negate c in place, then let x overwrite it.
  for (int64_t j = 0; j < n; ++j) c.re[j] = -c.re[j];
  if (!LinProgBounds(a.re, b.re, c.re, m, n, lb.re, lb.rows, ub.re, ub.rows, c.re, work))
    return ZIA_ERR_NO_CONVERGENCE;

  // c is the deepest argument, so its elements stay put while the others are removed.
  if (int code = ZIA_RemoveObjects(ctx, 0, nIn - 1)) return code;
  double* x = nullptr;
  if (int code = ZIA_PushMatrix(ctx, n, 1, &x, nullptr)) return code;
  if (int code = ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &c.re, nullptr)) return code;
  if (n > 0) std::memcpy(x, c.re, size_t(n) * sizeof(double));
  return ZIA_RemoveObjects(ctx, 1, 1);
}

void ZIABindLinProgRoutines() { ZIA_BindUpperRow(ZIA_UR_LINPROG, &XF_linprog); }
