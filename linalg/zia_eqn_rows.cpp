#include "linalg/zia_eqn_rows.h"

#include <cmath>
#include <cstdint>

#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_dense.h"
#include "linalg/zia_finite.h"
#include "linalg/zia_gauss.h"
#include "linalg/zia_lyap.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_schur.h"

using namespace zia_planes;

namespace {

inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

struct Matrix {
  int64_t rows = 0, cols = 0;
  double* re = nullptr;
};

Matrix MatrixAt(ZIAContext* ctx, int64_t depth) {
  Matrix m;
  ZIA_GetMatrix(ctx, depth, &m.rows, &m.cols, &m.re, nullptr);
  return m;
}

bool IsSize(const Matrix& m, int64_t rows, int64_t cols) { return m.rows == rows && m.cols == cols; }

bool NonFinite(const Matrix& m) { return ZIAHasNonFinite(m.re, nullptr, m.rows * m.cols); }

// An operand with an infinite or NaN element: the result (in the place of g, on top) is NaN, the other
// nIn - 1 arguments go.
int NaNOverTop(ZIAContext* ctx, const Matrix& g, int64_t nIn) {
  ZIAFillNaN(g.re, g.rows * g.cols);
  return ZIA_RemoveObjects(ctx, 1, nIn - 1);
}

// --- Dense helpers on row-major real matrices ---------------------------------------------------------------

void Copy(double* dst, const double* src, int64_t count, double scale = 1) {
  for (int64_t k = 0; k < count; ++k) Put(dst, k, scale * At(src, k));
}

void Identity(double* dst, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) Put(dst, i * n + j, i == j ? 1 : 0);
}

// The n x n block (bi, bj) of the 2n x 2n matrix h.
struct Block {
  double* h;
  int64_t n, bi, bj;
  int64_t Index(int64_t i, int64_t j) const { return (bi * n + i) * 2 * n + bj * n + j; }
  double Get(int64_t i, int64_t j) const { return At(h, Index(i, j)); }
  void Set(int64_t i, int64_t j, double v) const { Put(h, Index(i, j), v); }
  // block = scale * src (n x n), or block += scale * src.
  void Assign(const double* src, double scale, bool add = false) const {
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) Set(i, j, (add ? Get(i, j) : 0) + scale * At(src, i * n + j));
  }
};

// --- Riccati equations -----------------------------------------------------------------------------------------

// Working memory of XF_Are, in the temporary storage of the data stack.
struct AreWork {
  double *hRe, *hIm, *uRe, *uIm;  // 2n x 2n: the Hamiltonian or symplectic matrix, then T; the Schur vectors
  double* x;                      // n x n complex, planes adjacent: U21, then the solution
  double* u11;                    // n x n complex, planes adjacent
  double *w, *v, *e, *f;          // n x m, m x m, n x n, n x n
  double *keys, *schur;           // 2n each
  int64_t* perm;                  // max(2n, m) + 1
  static int64_t Words(int64_t n, int64_t m) {
    return 16 * n * n + 6 * n * n + n * m + m * m + 4 * n + Max(2 * n, m) + 1;
  }
  void Carve(double* p, int64_t n, int64_t m) {
    const int64_t n2 = 4 * n * n;
    hRe = p;
    hIm = hRe + n2;
    uRe = hIm + n2;
    uIm = uRe + n2;
    x = uIm + n2;
    u11 = x + 2 * n * n;
    w = u11 + 2 * n * n;
    v = w + n * m;
    e = v + m * m;
    f = e + n * n;
    keys = f + n * n;
    schur = keys + 2 * n;
    perm = reinterpret_cast<int64_t*>(schur + 2 * n);
  }
};

// The arguments of care and dare, read after the results were pushed.
struct AreArgs {
  Matrix a, b, q, r, s;
  bool hasR = false, hasS = false, gForm = false;
  int64_t n = 0, m = 0;
};

// W = W*R^-1, with a copy of R in V as the divisor.
void DivideByR(const AreArgs& args, AreWork& w, int64_t rows) {
  Copy(w.v, args.r.re, args.m * args.m);
  DivRealMatrix(w.v, w.w, args.m, rows, w.perm);
}

void BuildHamiltonian(const AreArgs& args, AreWork& w) {
  const int64_t n = args.n, m = args.m;
  const Block h11{w.hRe, n, 0, 0}, h12{w.hRe, n, 0, 1}, h21{w.hRe, n, 1, 0}, h22{w.hRe, n, 1, 1};
  h11.Assign(args.a.re, 1);
  if (args.gForm) {
    h12.Assign(args.b.re, -1);
  } else {
    Copy(w.w, args.b.re, n * m, -1);
    if (args.hasR) DivideByR(args, w, n);
    if (args.hasS) {
      DenseProduct(w.e, w.w, false, args.s.re, true, n, m, n);  // -B*R^-1*S'
      h11.Assign(w.e, 1, true);
    }
    DenseProduct(w.e, w.w, false, args.b.re, true, n, m, n);  // -B*R^-1*B'
    h12.Assign(w.e, 1);
  }
  h21.Assign(args.q.re, -1);
  if (args.hasS) {
    Copy(w.w, args.s.re, n * m);
    if (args.hasR) DivideByR(args, w, n);
    DenseProduct(w.e, w.w, false, args.s.re, true, n, m, n);  // S*R^-1*S'
    h21.Assign(w.e, 1, true);
  }
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) h22.Set(i, j, -h11.Get(j, i));
}

// f = A' (scaled).
void TransposeA(const AreArgs& args, double* f, double scale) {
  const int64_t n = args.n;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) Put(f, i * n + j, scale * At(args.a.re, j * n + i));
}

// H = [A + G*A^-T*Q, -G*A^-T; -A^-T*Q, A^-T] with G = B*R^-1*B'.
void BuildSymplectic(const AreArgs& args, AreWork& w) {
  const int64_t n = args.n, m = args.m;
  const Block h11{w.hRe, n, 0, 0}, h12{w.hRe, n, 0, 1}, h21{w.hRe, n, 1, 0}, h22{w.hRe, n, 1, 1};
  Copy(w.w, args.b.re, n * m);
  if (args.hasR) DivideByR(args, w, n);
  DenseProduct(w.e, w.w, false, args.b.re, true, n, m, n);
  h12.Assign(w.e, 1);  // G
  Copy(w.e, args.q.re, n * n);
  TransposeA(args, w.f, -1);
  BackDivRealMatrix(w.f, w.e, n, n, w.perm, 0);  // E = -A^-T*Q
  h21.Assign(w.e, 1);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double s = 0;
      for (int64_t l = 0; l < n; ++l) s += h12.Get(i, l) * At(w.e, l * n + j);
      h11.Set(i, j, At(args.a.re, i * n + j) - s);
    }
  Identity(w.e, n);
  TransposeA(args, w.f, 1);
  DivRealMatrix(w.f, w.e, n, n, w.perm);  // A^-T
  h22.Assign(w.e, 1);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) Put(w.e, i * n + j, h12.Get(i, j));
  TransposeA(args, w.f, 1);
  DivRealMatrix(w.f, w.e, n, n, w.perm);  // G*A^-T
  h12.Assign(w.e, -1);
}

// Brings the off-diagonal blocks of the 2n x 2n matrix to one size: H12 times s and H21 over s, s a power of two.
// That similarity solves the equation with Q, R and S over s (exactly), so X is s times the solution it gives;
// answers s. Weights scaled together by any c then meet the same matrix up to a power of two.
double BalanceWeights(const AreWork& w, int64_t n) {
  const Block h12{w.hRe, n, 0, 1}, h21{w.hRe, n, 1, 0};
  double g = 0, q = 0;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      g = std::fmax(g, std::fabs(h12.Get(i, j)));
      q = std::fmax(q, std::fabs(h21.Get(i, j)));
    }
  if (!(g > 0 && q > 0 && std::isfinite(g) && std::isfinite(q))) return 1;
  const int e = int(std::round((std::log2(q) - std::log2(g)) / 2));
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      h12.Set(i, j, std::ldexp(h12.Get(i, j), e));
      h21.Set(i, j, std::ldexp(h21.Get(i, j), -e));
    }
  return std::ldexp(1.0, e);
}

// Exchanges the neighbouring eigenvalues j and j + 1 of the triangular T (N x N) by a rotation whose first
// column is the eigenvector of the lower one, updating U.
void SwapEigenvalues(const Planes& t, const Planes& u, int64_t big, int64_t j, bool complex) {
  const auto at = [big](int64_t r, int64_t c) { return r * big + c; };
  double c = 0;
  Cx s{1, 0};
  if (complex) {
    const Cx a = t.Get(at(j, j)), b = t.Get(at(j, j + 1)), d = t.Get(at(j + 1, j + 1));
    if (!IsZero(b)) {
      const Cx z = Divide(d - a, b);
      c = 1 / std::sqrt(Norm2(z) + 1);
      s = c * z;
    }
  } else {
    const double a = At(t.re, at(j, j)), b = At(t.re, at(j, j + 1)), d = At(t.re, at(j + 1, j + 1));
    if (!((std::fabs(a) + std::fabs(d)) * 2.220446049250313e-15 > std::fabs(b))) {
      const double r = (d - a) / b;
      c = 1 / std::sqrt(r * r + 1);
      s = {r * c, 0};
    }
  }
  const auto get = [complex](const Planes& p, int64_t k) { return complex ? p.Get(k) : Cx{At(p.re, k), 0}; };
  const auto set = [complex](const Planes& p, int64_t k, Cx v) {
    if (complex) p.Set(k, v);
    else Put(p.re, k, v.re);
  };
  const auto columns = [&](const Planes& p, int64_t rows) {
    for (int64_t r = 0; r < rows; ++r) {
      const Cx x = get(p, at(r, j)), y = get(p, at(r, j + 1));
      set(p, at(r, j), c * x + s * y);
      set(p, at(r, j + 1), c * y - Conj(s) * x);
    }
  };
  columns(u, big);
  columns(t, j + 2);
  for (int64_t col = j; col < big; ++col) {
    const Cx x = get(t, at(j, col)), y = get(t, at(j + 1, col));
    set(t, at(j, col), c * x + Conj(s) * y);
    set(t, at(j + 1, col), c * y - s * x);
  }
}

// Moves the stable-side eigenvalues of T to the leading positions, each side keeping its order.
void ReorderStableFirst(AreWork& w, int64_t big, bool discrete, bool complex) {
  const Planes t{w.hRe, w.hIm}, u{w.uRe, w.uIm};
  for (int64_t i = 0; i < big; ++i) {
    const double re = At(w.hRe, i * big + i), im = complex ? At(w.hIm, i * big + i) : 0;
    Put(w.keys, i, discrete ? re * re + im * im - 1 : re);
  }
  for (int64_t j = 0; j + 1 < big;) {
    const double k0 = At(w.keys, j), k1 = At(w.keys, j + 1);
    if (!(k0 > 0 && k1 <= 0)) {
      ++j;
      continue;
    }
    SwapEigenvalues(t, u, big, j, complex);
    Put(w.keys, j, k1);
    Put(w.keys, j + 1, k0);
    // Only the pairs next to j changed: the first out-of-order pair is at j - 1 or later.
    j = j > 0 ? j - 1 : 0;
  }
}

// Reads and checks the arguments of care and dare (the first argument at depth base + nIn - 1).
int ReadAreArgs(ZIAContext* ctx, int64_t nIn, int64_t nOut, bool discrete, AreArgs* args, int64_t* nMatrices) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "R+")) {
    if (nIn != 4 || ZIA_CheckArgTypes(ctx, nIn, "RRRL") != ZIA_OK) return code;
    // A logical fourth input: dare takes only matrices; care reads it as the choice of the G form.
    if (discrete) return ZIA_ERR_WRONG_TYPE;
    uint8_t truth = 0;
    if (int err = ZIA_GetBoolean(ctx, 0, &truth)) return err;
    args->gForm = truth != 0;
    *nMatrices = 3;
  } else {
    *nMatrices = nIn;
  }
  const int64_t top = nIn - 1;  // depth of the first argument
  args->a = MatrixAt(ctx, top);
  args->b = MatrixAt(ctx, top - 1);
  args->q = MatrixAt(ctx, top - 2);
  args->hasR = *nMatrices >= 4;
  args->hasS = *nMatrices >= 5;
  if (args->hasR) args->r = MatrixAt(ctx, top - 3);
  if (args->hasS) args->s = MatrixAt(ctx, top - 4);
  args->n = args->b.rows;
  args->m = args->b.cols;
  if (args->gForm) {
    if (nOut >= 3) return ZIA_ERR_TOO_MANY_OUTPUTS;
    if (args->b.rows != args->b.cols) return ZIA_ERR_NON_SQUARE;
  }
  const int64_t n = args->n, m = args->m;
  if (!IsSize(args->a, n, n) || !IsSize(args->q, n, n)) return ZIA_ERR_INCOMP_SIZE;
  if (args->hasR && !IsSize(args->r, m, m)) return ZIA_ERR_INCOMP_SIZE;
  if (args->hasS && !IsSize(args->s, n, m)) return ZIA_ERR_INCOMP_SIZE;
  return ZIA_OK;
}

// Pushes the results (K, X, L from the bottom; L complex for now), so that the scratch taken after them cannot
// overlap them.
int PushAreResults(ZIAContext* ctx, int64_t n, int64_t m, int64_t nOut, int64_t* pushed) {
  *pushed = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (nOut >= 3) {
    if (int code = ZIA_PushMatrix(ctx, m, n, &re, nullptr)) return code;
    ++*pushed;
  }
  if (int code = ZIA_PushMatrix(ctx, n, n, &re, nullptr)) return code;
  ++*pushed;
  if (nOut >= 2) {
    if (int code = ZIA_PushMatrix(ctx, n, 1, &re, &im)) return code;
    ++*pushed;
  }
  return ZIA_OK;
}

int SolveAre(ZIAContext* ctx, int64_t nIn, int64_t nOut, bool discrete, int64_t* pushed) {
  AreArgs args;
  int64_t nMatrices = 0;
  if (int code = ReadAreArgs(ctx, nIn, nOut, discrete, &args, &nMatrices)) return code;
  const int64_t n = args.n, m = args.m, big = 2 * n;
  if (n == 0) return ZIA_ERR_NO_CONVERGENCE;  // no Schur form of an empty matrix
  if (int code = PushAreResults(ctx, n, m, nOut, pushed)) return code;
  if (NonFinite(args.a) || NonFinite(args.b) || NonFinite(args.q) || (args.hasR && NonFinite(args.r)) ||
      (args.hasS && NonFinite(args.s))) {
    // X, L and K NaN; L real.
    for (int64_t k = 0; k < *pushed; ++k) {
      int64_t rows = 0, cols = 0;
      double *re = nullptr, *im = nullptr;
      ZIA_GetMatrix(ctx, k, &rows, &cols, &re, &im);
      ZIAFillNaN(re, rows * cols);
    }
    if (nOut >= 2) {
      ZIA_RealPart(ctx);
      ZIA_SwapObjects(ctx, 2);
    }
    return ZIA_RemoveObjects(ctx, *pushed, nIn);
  }
  void* space = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, AreWork::Words(n, m), &space)) return code;
  AreWork w;
  w.Carve(static_cast<double*>(space), n, m);
  // The arguments lie below the results.
  const int64_t base = *pushed;
  {
    const int64_t top = base + nIn - 1;
    args.a = MatrixAt(ctx, top);
    args.b = MatrixAt(ctx, top - 1);
    args.q = MatrixAt(ctx, top - 2);
    if (args.hasR) args.r = MatrixAt(ctx, top - 3);
    if (args.hasS) args.s = MatrixAt(ctx, top - 4);
  }
  if (discrete) BuildSymplectic(args, w);
  else BuildHamiltonian(args, w);
  const double weightScale = BalanceWeights(w, n);

  uint8_t pairs = 0;
  if (!SchurReal(w.hRe, big, w.uRe, &pairs, w.schur)) return ZIA_ERR_NO_CONVERGENCE;
  const bool complex = pairs != 0;
  if (complex) SchurRealToComplex(w.hRe, w.hIm, w.uRe, w.uIm, big);
  ReorderStableFirst(w, big, discrete, complex);

  // X = U21*U11^-1.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      Put(w.x, i * n + j, At(w.uRe, (n + i) * big + j));
      Put(w.u11, i * n + j, At(w.uRe, i * big + j));
      Put(w.x, n * n + i * n + j, complex ? At(w.uIm, (n + i) * big + j) : 0);
      Put(w.u11, n * n + i * n + j, complex ? At(w.uIm, i * big + j) : 0);
    }
  if (complex) DivComplexMatrix(w.u11, w.x, n, n, w.perm);
  else DivRealMatrix(w.u11, w.x, n, n, w.perm);

  const int64_t xDepth = nOut >= 2 ? 1 : 0;
  double* x = MatrixAt(ctx, xDepth).re;
  Copy(x, w.x, n * n, weightScale);
  if (nOut >= 2) {
    double* lRe = nullptr;
    double* lIm = nullptr;
    ZIA_GetMatrix(ctx, 0, nullptr, nullptr, &lRe, &lIm);
    for (int64_t i = 0; i < n; ++i) {
      Put(lRe, i, At(w.hRe, i * big + i));
      Put(lIm, i, complex ? At(w.hIm, i * big + i) : 0);
    }
  }
  if (nOut >= 3) {
    double* k = MatrixAt(ctx, 2).re;
    DenseProduct(w.w, x, false, args.b.re, false, n, n, m);  // W = X*B
    if (!discrete) {
      if (args.hasS)
        for (int64_t i = 0; i < n * m; ++i) Put(w.w, i, At(w.w, i) + At(args.s.re, i));
      if (args.hasR) DivideByR(args, w, n);
      for (int64_t i = 0; i < m; ++i)
        for (int64_t j = 0; j < n; ++j) Put(k, i * n + j, At(w.w, j * m + i));
    } else {
      // K = (R + B'*X*B)^-1 * B'*X*A.
      DenseProduct(w.v, args.b.re, true, w.w, false, m, n, m);
      for (int64_t i = 0; i < m; ++i)
        for (int64_t j = 0; j < m; ++j)
          Put(w.v, i * m + j, At(w.v, i * m + j) + (args.hasR ? At(args.r.re, i * m + j) : (i == j ? 1 : 0)));
      DenseProduct(k, w.w, true, args.a.re, false, m, n, n);
      BackDivRealMatrix(w.v, k, m, n, w.perm, 0);
    }
  }
  if (nOut >= 2) {
    if (!complex) ZIA_RealPart(ctx);  // releases L's imaginary plane; never fails on a matrix
    ZIA_SwapObjects(ctx, 2);         // X on top, then L
  }
  return ZIA_RemoveObjects(ctx, *pushed, nIn);
}

}  // namespace

int XF_Lyap(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "RR[R")) return code;
  const Matrix g = MatrixAt(ctx, 0), a = MatrixAt(ctx, nIn - 1);
  const int64_t m = g.rows, n = g.cols;
  Matrix b;
  if (nIn == 3) {
    b = MatrixAt(ctx, 1);
    if (!IsSize(b, n, n)) return ZIA_ERR_INCOMP_SIZE;
  } else if (n != m) {
    return ZIA_ERR_INCOMP_SIZE;
  }
  if (!IsSize(a, m, m)) return ZIA_ERR_INCOMP_SIZE;
  if (NonFinite(a) || (nIn == 3 && NonFinite(b)) || NonFinite(g)) return NaNOverTop(ctx, g, nIn);
  void* work = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, LyapRealTempSize(m, n), &work)) return code;
  if (!LyapReal(a.re, m, nIn == 3 ? b.re : nullptr, n, g.re, static_cast<double*>(work)))
    return ZIA_ERR_NO_CONVERGENCE;
  return ZIA_RemoveObjects(ctx, 1, nIn - 1);
}

int XF_DLyap(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, "RR")) return code;
  const Matrix g = MatrixAt(ctx, 0), a = MatrixAt(ctx, 1);
  const int64_t n = g.rows;
  if (g.cols != n || !IsSize(a, n, n)) return ZIA_ERR_BAD_SIZE;
  if (NonFinite(a) || NonFinite(g)) return NaNOverTop(ctx, g, nIn);
  void* work = nullptr;
  if (int code = ZIA_GetTemporaryStorage(ctx, LyapRealTempSize(n, n), &work)) return code;
  if (!DLyapReal(a.re, n, g.re, static_cast<double*>(work))) return ZIA_ERR_NO_CONVERGENCE;
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Are(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const bool discrete = reinterpret_cast<uintptr_t>(param) == 'd';
  if (nOut < 1) nOut = 1;
  int64_t pushed = 0;
  const int code = SolveAre(ctx, nIn, nOut, discrete, &pushed);
  if (code) ZIA_RemoveObjects(ctx, 0, pushed);  // the arguments stay as they were
  return code;
}

void ZIABindMatrixEquationRows() {
  static const ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_LYAP, &XF_Lyap},
      {ZIA_UR_DLYAP, &XF_DLyap},
      {ZIA_UR_ARE, &XF_Are},
  };
  ZIA_BindUpperRows(kRows);
}
