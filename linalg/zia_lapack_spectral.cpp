#include "linalg/zia_lapack_spectral.h"

#include <cmath>
#include <complex>
#include <limits>

#include "linalg/zia_lapack_api.h"
#include "linalg/zia_lapack_rows.h"
#include "linalg/zia_layout.h"
#include "linalg/zia_schur.h"

using namespace zia_lapack_rows;

namespace {

using Cx = std::complex<double>;

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

int Check(ZIAContext* ctx, bool complex, const char* real, const char* cplx, ZIALapackInt info) {
  return ZIALapackCheck(ctx, complex ? cplx : real, info < 0 ? info : 0);
}

// The workspace the SVD routines need at least (doubles, or complex pairs).
int64_t SvdMinWork(int64_t m, int64_t n, bool complex) {
  const int64_t k = Min(m, n), l = Max(m, n);
  return complex ? 2 * k + l : Max(3 * k + l, 5 * k);
}

// Copies the m x n matrix (re, im) into LAPACK storage at a: interleaved when complex.
void CopyIn(const double* re, const double* im, double* a, int64_t m, int64_t n, bool complex) {
  if (complex)
    CopyComplexMatrixZIA2L(re, im, a, m, n);
  else
    CopyRealMatrixZIA2L(re, a, m, n);
}

// One SVD call on a copy of the m x n matrix at depth `depth`: jobu/jobvt, U (ld m) and V' (ld ldvt) placed
// by the caller inside the work area that starts at a. The singular values land at s.
struct SvdJob {
  const char* jobu;
  const char* jobvt;
  double* u;
  double* vt;
  ZIALapackInt ldvt;
};
int RunSvd(ZIAContext* ctx, const double* re, const double* im, int64_t m, int64_t n, double* a, double* s,
           const SvdJob& job, double* rwork, double* work, ZIALapackInt lwork) {
  ZIALapackInt lm = 0, ln = 0, info = 0;
  ZIALapackFits(m, &lm);
  ZIALapackFits(n, &ln);
  const bool cx = im != nullptr;
  ZIALapackClearError();
  CopyIn(re, im, a, m, n, cx);
  if (cx)
    zgesvd_(job.jobu, job.jobvt, &lm, &ln, a, &lm, s, job.u, &lm, job.vt, &job.ldvt, work, &lwork, rwork, &info, 1,
            1);
  else
    dgesvd_(job.jobu, job.jobvt, &lm, &ln, a, &lm, s, job.u, &lm, job.vt, &job.ldvt, work, &lwork, &info, 1, 1);
  if (int code = Check(ctx, cx, "DGESVD", "ZGESVD", info)) return code;
  return info > 0 ? ZIA_ERR_NO_CONVERGENCE : ZIA_OK;
}

// Sizes of the m x n argument as LAPACK integers; false (with *code set) when they do not fit.
bool SizesFit(ZIAContext* ctx, int64_t m, int64_t n, int* code) {
  ZIALapackInt unused = 0;
  if (ZIALapackFits(m, &unused) && ZIALapackFits(n, &unused) && ZIALapackFits(m * n, &unused)) return true;
  *code = ZIALapackTooLarge(ctx);
  return false;
}

// The numerical rank of orth and null: the leading singular values above max(m, n)*s1*eps; a NaN stops.
int64_t SubspaceRank(const double* s, int64_t k, int64_t m, int64_t n) {
  const double tol = double(Max(m, n)) * s[0] * kEps;
  int64_t r = 0;
  while (r < k && s[r] > tol) ++r;
  return r;
}

// The outputs of eig when the eigenvalues of a real problem came out real: V on top (two outputs) and the
// eigenvalues lose their zero imaginary parts.
int MakeOutputsReal(ZIAContext* ctx, bool two) {
  if (int code = ZIA_RealPart(ctx)) return code;
  if (!two) return ZIA_OK;
  ZIA_SwapObjects(ctx, 2);
  const int code = ZIA_RealPart(ctx);
  ZIA_SwapObjects(ctx, 2);
  return code;
}

// Fills the eigenvalue outputs of a real problem: the column (one output) or D and V (two) from the real and
// imaginary parts wr, wi and the right eigenvectors vr (ld n). *real tells whether every wi is exactly 0.
void FillRealEigen(const double* wr, const double* wi, const double* vr, int64_t n, bool two, double* dRe,
                   double* dIm, double* vRe, double* vIm, bool* real) {
  bool allReal = true;
  for (int64_t k = 0; k < n; ++k) allReal = allReal && wi[k] == 0;
  *real = allReal;
  if (!two) {
    CopyRealMatrixL2ZIA(wr, dRe, n, 1);
    CopyRealMatrixL2ZIA(wi, dIm, n, 1);
    return;
  }
  ExpandRealDiagL2ZIA(wr, dRe, n, n);
  ExpandRealDiagL2ZIA(wi, dIm, n, n);
  if (allReal) {
    CopyRealMatrixL2ZIA(vr, vRe, n, n);
    for (int64_t k = 0; k < n * n; ++k) vIm[k] = 0.0;
  } else {
    CopyEigenVecRealMatrixL2ZIA(vr, wi, vRe, vIm, n);
  }
}

// The outputs of eig, reserved before the work area: the n x 1 column, or D then V (n x n), all complex.
struct EigOutputs {
  double *dRe = nullptr, *dIm = nullptr, *vRe = nullptr, *vIm = nullptr;
};
int ReserveEigOutputs(Reserved* out, int64_t n, bool two, EigOutputs* o) {
  if (int code = out->Push(n, two ? n : 1, true, &o->dRe, &o->dIm)) return code;
  return two ? out->Push(n, n, true, &o->vRe, &o->vIm) : ZIA_OK;
}

int EigOfPencil(ZIAContext* ctx, int64_t nOut) {
  if (ZIA_CheckArgTypes(ctx, 2, "CC") != ZIA_OK) return PassOn(ctx, "eig", &XF_L_Eig, 2, nOut);
  int64_t mA = 0, nA = 0, mB = 0, nB = 0;
  double *reA = nullptr, *imA = nullptr, *reB = nullptr, *imB = nullptr;
  ZIA_GetMatrix(ctx, 1, &mA, &nA, &reA, &imA);
  ZIA_GetMatrix(ctx, 0, &mB, &nB, &reB, &imB);
  if (mA != nA || mB != nB) return ZIA_ERR_BAD_SIZE;
  if (nA != nB) return ZIA_ERR_INCOMP_SIZE;
  const int64_t n = nA;
  const bool two = nOut >= 2;
  if (n == 0) return two ? ZIA_OK : ZIA_RemoveObjects(ctx, 0, 1);
  // A non-finite pair fails as a pencil whose iteration does not converge does.
  if (ZIAHasNonFinite(reA, imA, n * n) || ZIAHasNonFinite(reB, imB, n * n)) return ZIA_ERR_NO_CONVERGENCE;
  ZIALapackInt ln = 0;
  int code = ZIA_OK;
  if (!ZIALapackFits(n, &ln) || !SizesFit(ctx, n, n, &code)) return code ? code : ZIALapackTooLarge(ctx);
  const bool cx = imA || imB;
  Reserved out{ctx};
  EigOutputs o;
  if ((code = ReserveEigOutputs(&out, n, two, &o))) return code;
  ZIA_GetMatrix(ctx, 1 + out.count, nullptr, nullptr, &reA, &imA);
  ZIA_GetMatrix(ctx, out.count, nullptr, nullptr, &reB, &imB);
  const int64_t planes = cx ? 2 : 1, nn = planes * n * n;
  // Copies of A and B, the eigenvalue arrays (ALPHA and BETA, or ALPHAR, ALPHAI and BETA), the right
  // eigenvectors, the complex routine's real workspace, then the workspace.
  const int64_t fixedWords = 2 * nn + (cx ? 4 * n : 3 * n) + (two ? nn : 0) + (cx ? 8 * n : 0);
  const int64_t minWork = cx ? 2 * n : 8 * n;
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + planes * minWork, &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* b = a + nn;
  double* alpha = b + nn;
  double* vr = alpha + (cx ? 4 * n : 3 * n);
  double* rwork = vr + (two ? nn : 0);
  double* work = rwork + (cx ? 8 * n : 0);
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  const char* job = two ? "V" : "N";
  ZIALapackInt info = 0;
  ZIALapackClearError();
  CopyIn(reA, imA, a, n, n, cx);
  CopyIn(reB, imB, b, n, n, cx);
  bool real = false;
  if (cx) {
    double* beta = alpha + 2 * n;
    ZIALapack_zgegv("N", job, &ln, a, &ln, b, &ln, alpha, beta, vr, &ln, vr, &ln, work, &lwork, rwork, &info);
    if ((code = Check(ctx, cx, "DGEGV", "ZGEGV", info))) return out.Drop(code);
    if (info > 0) return out.Drop(ZIA_ERR_NO_CONVERGENCE);
    // lambda = alpha*conj(beta)/|beta|^2: a zero beta gives NaN parts, no error.
    for (int64_t k = 0; k < n; ++k) {
      const double ar = alpha[2 * k], ai = alpha[2 * k + 1], br = beta[2 * k], bi = beta[2 * k + 1];
      const double reciprocal = 1.0 / (br * br + bi * bi);
      alpha[2 * k] = (ar * br + ai * bi) * reciprocal;
      alpha[2 * k + 1] = (ai * br - ar * bi) * reciprocal;
    }
    if (two) {
      ExpandComplexDiagL2ZIA(alpha, o.dRe, o.dIm, n, n);
      CopyComplexMatrixL2ZIA(vr, o.vRe, o.vIm, n, n);
    } else {
      CopyComplexMatrixL2ZIA(alpha, o.dRe, o.dIm, n, 1);
    }
  } else {
    double *alphar = alpha, *alphai = alpha + n, *beta = alpha + 2 * n;
    ZIALapack_dgegv("N", job, &ln, a, &ln, b, &ln, alphar, alphai, beta, vr, &ln, vr, &ln, work, &lwork, &info);
    if ((code = Check(ctx, cx, "DGEGV", "ZGEGV", info))) return out.Drop(code);
    if (info > 0) return out.Drop(ZIA_ERR_NO_CONVERGENCE);
    bool complexPairs = false;
    for (int64_t k = 0; k < n; ++k) complexPairs = complexPairs || !(alphai[k] == 0);
    // A zero beta gives an infinite or NaN eigenvalue, no error.
    for (int64_t k = 0; k < n; ++k) {
      alphar[k] /= beta[k];
      if (complexPairs) alphai[k] /= beta[k];
    }
    FillRealEigen(alphar, alphai, vr, n, two, o.dRe, o.dIm, o.vRe, o.vIm, &real);
  }
  if (real && (code = MakeOutputsReal(ctx, two))) return out.Drop(code);
  return ZIA_RemoveObjects(ctx, out.count, 2);
}

// The principal square root of x + iy.
Cx PrincipalRoot(double x, double y) {
  if (x == 0 && y == 0) return {0, 0};
  const double r = std::fabs(y) <= std::fabs(x) ? std::fabs(x) * std::sqrt(1 + (y / x) * (y / x))
                                                 : std::fabs(y) * std::sqrt(1 + (x / y) * (x / y));
  if (r == 0) return {0, 0};
  if (x > 0) {
    const double a = std::sqrt((r + x) / 2);
    return {a, (y / 2) / a};
  }
  double b = std::sqrt((r - x) / 2);
  if (y < 0) b = -b;
  return {(y / 2) / b, b};
}

// s / d by Smith's method; d is not zero.
Cx SmithQuotient(Cx s, Cx d) {
  if (std::fabs(d.real()) > std::fabs(d.imag())) {
    const double q = d.imag() / d.real(), w = 1 / (d.imag() * q + d.real());
    return {(s.real() + s.imag() * q) * w, (s.imag() - q * s.real()) * w};
  }
  const double q = d.real() / d.imag(), w = 1 / (d.real() * q + d.imag());
  return {(s.real() * q + s.imag()) * w, (q * s.imag() - s.real()) * w};
}

inline double Abs1(Cx z) { return std::fabs(z.real()) + std::fabs(z.imag()); }
inline double Norm2(Cx z) { return z.real() * z.real() + z.imag() * z.imag(); }

// F = f(T) for the upper-triangular T (column-major, interleaved): F's diagonal holds f(T(k, k)) on entry.
// logm of a singular T (-Inf on the diagonal): the Parlett recurrence; sqrtm (root set): the square-root
// recurrence on the roots. False when a pair needs derivatives of f (coupled equal eigenvalues) or, for the
// root, two coupled zero eigenvalues. *delta
// gets the smallest |T(j, j) - T(i, i)|^2, starting from |T(1, 1)|^2. `reach` holds n*n flags.
bool TriangularFunction(const Cx* t, Cx* f, int64_t n, bool root, uint8_t* reach, double* delta) {
  auto T = [&](int64_t i, int64_t j) { return t[i + j * n]; };
  auto F = [&](int64_t i, int64_t j) -> Cx& { return f[i + j * n]; };
  double tNorm = 0;
  for (int64_t j = 0; j < n; ++j) {
    double sum = 0;
    for (int64_t i = 0; i <= j; ++i) sum += Abs1(T(i, j));
    tNorm = sum > tNorm ? sum : tNorm;
  }
  // Elements at or below this size couple nothing: their share is at the level of the Schur form's rounding.
  const double negligible = double(n) * kEps * tNorm;
  auto couples = [&](int64_t i, int64_t j) { return Abs1(T(i, j)) > negligible; };
  *delta = Norm2(T(0, 0));
  for (int64_t p = 1; p < n; ++p)
    for (int64_t i = 0; i + p < n; ++i) {
      const int64_t j = i + p;
      bool reached = couples(i, j);
      Cx s = root ? T(i, j) : (F(j, j) - F(i, i)) * T(i, j);
      for (int64_t k = i + 1; k < j; ++k) {
        if (root)
          s -= F(i, k) * F(k, j);
        else
          s += T(i, k) * F(k, j) - F(i, k) * T(k, j);
        if (!reached && reach[i + k * n] && couples(k, j)) reached = true;
      }
      reach[i + j * n] = reached ? 1 : 0;
      const Cx diff = T(j, j) - T(i, i);
      const Cx d = root ? F(i, i) + F(j, j) : diff;
      if (d == Cx(0, 0)) {
        if (root ? std::abs(s) > negligible : reached) return false;
        F(i, j) = s;
      } else {
        F(i, j) = SmithQuotient(s, d);
      }
      const double d2 = Norm2(diff);
      if (d2 < *delta) *delta = d2;
    }
  return true;
}

}  // namespace

int XF_L_Svd(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, "C[i") != ZIA_OK) return PassOn(ctx, "svd", &XF_L_Svd, nIn, nOut);
  const int64_t hasFlag = nIn == 2 ? 1 : 0;
  bool economy = false;
  if (int code = ReadEconomyFlag(ctx, hasFlag, &economy)) return code;
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, hasFlag, &m, &n, &re, &im);
  if (int code = ZIA_OK; PassOnNonFinite(ctx, hasFlag, "svd", &XF_L_Svd, nIn, nOut, &code)) return code;
  const int64_t outs = nOut < 1 ? 1 : nOut;
  if (m * n == 0) {
    if (hasFlag) ZIA_RemoveObjects(ctx, 0, 1);
    return PushEmpties(ctx, outs - 1);
  }
  int code = ZIA_OK;
  if (!SizesFit(ctx, m, n, &code)) return code;
  const bool cx = im != nullptr;
  const int64_t k = Min(m, n), uc = economy ? k : m, vc = economy ? k : n;
  const bool wantU = outs >= 2, wantV = outs == 3;
  // Reserved in the order V (three outputs), S, U; one output: the column of singular values.
  Reserved out{ctx};
  double *vRe = nullptr, *vIm = nullptr, *sRe = nullptr, *uRe = nullptr, *uIm = nullptr, *unused = nullptr;
  if (!wantU) {
    if ((code = out.Push(k, 1, false, &sRe, &unused))) return code;
  } else {
    if (wantV && (code = out.Push(n, vc, cx, &vRe, &vIm))) return code;
    if ((code = out.Push(uc, vc, false, &sRe, &unused)) || (code = out.Push(m, uc, cx, &uRe, &uIm))) return code;
  }
  ZIA_GetMatrix(ctx, hasFlag + out.count, nullptr, nullptr, &re, &im);
  const int64_t planes = cx ? 2 : 1;
  const int64_t fixedWords =
      planes * m * n + k + (wantU ? planes * m * uc : 0) + (wantV ? planes * n * n : 0) + (cx ? 5 * k : 0);
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + planes * SvdMinWork(m, n, cx), &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* s = a + planes * m * n;
  double* u = s + k;
  double* vt = u + (wantU ? planes * m * uc : 0);
  double* rwork = vt + (wantV ? planes * n * n : 0);
  double* work = rwork + (cx ? 5 * k : 0);
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  ZIALapackInt ldvt = 0;
  ZIALapackFits(n, &ldvt);
  const SvdJob job{!wantU ? "N" : economy ? "S" : "A", wantV ? "A" : "N", u, vt, ldvt};
  if ((code = RunSvd(ctx, re, im, m, n, a, s, job, rwork, work, lwork))) return out.Drop(code);
  for (int64_t i = 0; i < k; ++i) s[i] = std::fabs(s[i]);  // a singular value is never negative, -0 included
  if (!wantU) {
    CopyRealMatrixL2ZIA(s, sRe, k, 1);
  } else {
    ExpandRealDiagL2ZIA(s, sRe, uc, vc);
    if (cx)
      CopyComplexMatrixL2ZIA(u, uRe, uIm, m, uc);
    else
      CopyRealMatrixL2ZIA(u, uRe, m, uc);
    // V is the (conjugate) transpose of the first vc rows of V'.
    if (wantV && cx) CopyComplexMatrixTranspConjLl2ZIA(vt, ldvt, vRe, vIm, vc, n);
    if (wantV && !cx) CopyRealMatrixTranspLl2ZIA(vt, ldvt, vRe, vc, n);
  }
  return ZIA_RemoveObjects(ctx, out.count, 1 + hasFlag);
}

int XF_L_Rank(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const bool cond = char(reinterpret_cast<uintptr_t>(param)) == 'c';
  if (ZIA_CheckArgTypes(ctx, nIn, "C[r") != ZIA_OK) return PassOn(ctx, cond ? "cond" : "rank", &XF_L_Rank, nIn, nOut);
  const int64_t hasTol = nIn == 2 ? 1 : 0;
  double tol = -1;
  if (hasTol) {
    if (int code = ZIA_GetReal(ctx, 0, &tol)) return code;
  }
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, hasTol, &m, &n, &re, &im);
  if (int code = ZIA_OK; PassOnNonFinite(ctx, hasTol, cond ? "cond" : "rank", &XF_L_Rank, nIn, nOut, &code))
    return code;
  double value = cond ? std::numeric_limits<double>::infinity() : 0.0;
  if (m * n > 0) {
    int code = ZIA_OK;
    if (!SizesFit(ctx, m, n, &code)) return code;
    const bool cx = im != nullptr;
    const int64_t k = Min(m, n), planes = cx ? 2 : 1;
    const int64_t fixedWords = planes * m * n + k + (cx ? 5 * k : 0);
    int64_t freeWords = 0;
    double* a = WorkArea(ctx, fixedWords + planes * SvdMinWork(m, n, cx), &freeWords);
    if (!a) return ZIA_ERR_DATA_OVERFLOW;
    double* s = a + planes * m * n;
    double* rwork = s + k;
    double* work = rwork + (cx ? 5 * k : 0);
    // No singular vectors: U and V' are not referenced, their leading dimensions 1.
    const SvdJob job{"N", "N", work, work, 1};
    if ((code = RunSvd(ctx, re, im, m, n, a, s, job, rwork, work,
                       ZIALapackWorkLength((freeWords - fixedWords) / planes))))
      return code;
    if (cond) {
      value = s[k - 1] == 0 ? std::numeric_limits<double>::infinity() : s[0] / s[k - 1];
    } else {
      if (tol < 0) tol = double(Max(m, n)) * s[0] * kEps;
      // The count stops at the first value that is not above tol; a NaN does not stop it.
      int64_t rank = 0;
      for (int64_t i = 0; i < k; ++i) {
        if (s[i] > tol)
          ++rank;
        else if (!std::isnan(s[i]))
          break;
      }
      value = double(rank);
    }
  }
  ZIA_RemoveObjects(ctx, 0, nIn);
  return ZIA_PushReal(ctx, value);
}

int XF_L_Orth(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (ZIA_CheckArgTypes(ctx, nIn, "C") != ZIA_OK) return PassOn(ctx, "orth", &XF_L_Orth, nIn, nOut);
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, 0, &m, &n, &re, &im);
  if (m * n == 0) return ZIA_OK;
  int code = ZIA_OK;
  if (PassOnNonFinite(ctx, 0, "orth", &XF_L_Orth, nIn, nOut, &code)) return code;
  if (!SizesFit(ctx, m, n, &code)) return code;
  const bool cx = im != nullptr;
  const int64_t k = Min(m, n), planes = cx ? 2 : 1;
  const int64_t fixedWords = planes * m * n + k + planes * m * k + (cx ? 5 * k : 0);
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + planes * SvdMinWork(m, n, cx), &freeWords);
  if (!a) return ZIA_ERR_DATA_OVERFLOW;
  double* s = a + planes * m * n;
  double* u = s + k;
  double* rwork = u + planes * m * k;
  double* work = rwork + (cx ? 5 * k : 0);
  ZIALapackInt ldvt = 0;
  ZIALapackFits(k, &ldvt);
  const SvdJob job{"S", "N", u, work, ldvt};
  if ((code = RunSvd(ctx, re, im, m, n, a, s, job, rwork, work,
                     ZIALapackWorkLength((freeWords - fixedWords) / planes))))
    return code;
  const int64_t r = SubspaceRank(s, k, m, n);
  // The m x r result takes A's place, below the work area (r <= n).
  ZIA_RemoveObjects(ctx, 0, 1);
  if (r == 0) return ZIA_PushEmptyArray(ctx);
  double *xRe = nullptr, *xIm = nullptr;
  if ((code = ZIA_PushMatrix(ctx, m, r, &xRe, cx ? &xIm : nullptr))) return code;
  if (cx)
    CopyComplexMatrixL2ZIA(u, xRe, xIm, m, r);
  else
    CopyRealMatrixL2ZIA(u, xRe, m, r);
  return ZIA_OK;
}

int XF_L_Null(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn == 0) return ZIA_PushNull(ctx);
  if (ZIA_CheckArgTypes(ctx, nIn, "C") != ZIA_OK) return PassOn(ctx, "null", &XF_L_Null, nIn, nOut);
  int64_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  ZIA_GetMatrix(ctx, 0, &m, &n, &re, &im);
  if (m * n == 0) return ZIA_OK;
  int code = ZIA_OK;
  if (PassOnNonFinite(ctx, 0, "null", &XF_L_Null, nIn, nOut, &code)) return code;
  if (!SizesFit(ctx, m, n, &code) || !SizesFit(ctx, n, n, &code)) return code;
  const bool cx = im != nullptr;
  // The result has at most n x n elements: room for that many is reserved, so that it can take the place of A
  // and the reservation below the work area.
  Reserved out{ctx};
  double *xRe = nullptr, *xIm = nullptr;
  if ((code = out.Push(n, n, cx, &xRe, &xIm))) return code;
  ZIA_GetMatrix(ctx, 1, nullptr, nullptr, &re, &im);
  const int64_t k = Min(m, n), planes = cx ? 2 : 1;
  const int64_t fixedWords = planes * m * n + k + planes * n * n + (cx ? 5 * k : 0);
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + planes * SvdMinWork(m, n, cx), &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* s = a + planes * m * n;
  double* vt = s + k;
  double* rwork = vt + planes * n * n;
  double* work = rwork + (cx ? 5 * k : 0);
  ZIALapackInt ldvt = 0;
  ZIALapackFits(n, &ldvt);
  const SvdJob job{"N", "A", work, vt, ldvt};
  if ((code = RunSvd(ctx, re, im, m, n, a, s, job, rwork, work,
                     ZIALapackWorkLength((freeWords - fixedWords) / planes))))
    return out.Drop(code);
  const int64_t r = SubspaceRank(s, k, m, n);
  ZIA_RemoveObjects(ctx, 0, 2);
  if (r == n) return ZIA_PushEmptyArray(ctx);
  if ((code = ZIA_PushMatrix(ctx, n, n - r, &xRe, cx ? &xIm : nullptr))) return code;
  // Rows r+1 .. n of V', (conjugate) transposed: the right singular vectors past the rank.
  if (cx)
    CopyComplexMatrixTranspConjLl2ZIA(vt + 2 * r, ldvt, xRe, xIm, n - r, n);
  else
    CopyRealMatrixTranspLl2ZIA(vt + r, ldvt, xRe, n - r, n);
  return ZIA_OK;
}

int XF_L_Eig(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  if (nIn == 2) return EigOfPencil(ctx, nOut);
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, "eig", &XF_L_Eig, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  const bool two = nOut >= 2;
  if (n == 0) return two ? ZIA_PushEmptyArray(ctx) : ZIA_OK;
  const bool cx = A.im != nullptr;
  Reserved out{ctx};
  EigOutputs o;
  if ((code = ReserveEigOutputs(&out, n, two, &o))) return code;
  ZIA_GetMatrix(ctx, out.count, nullptr, nullptr, &A.re, &A.im);
  const int64_t planes = cx ? 2 : 1, nn = planes * n * n;
  // The copy of A, the eigenvalues (WR and WI, or W), the right eigenvectors, the complex routine's real
  // workspace, then the workspace.
  const int64_t fixedWords = nn + 2 * n + (two ? nn : 0) + (cx ? 2 * n : 0);
  const int64_t minWork = cx ? 2 * n : (two ? 4 * n : 3 * n);
  int64_t freeWords = 0;
  double* a = WorkArea(ctx, fixedWords + planes * minWork, &freeWords);
  if (!a) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* w = a + nn;
  double* vr = w + 2 * n;
  double* rwork = vr + (two ? nn : 0);
  double* work = rwork + (cx ? 2 * n : 0);
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / planes);
  const char* job = two ? "V" : "N";
  ZIALapackInt info = 0;
  ZIALapackClearError();
  CopyIn(A.re, A.im, a, n, n, cx);
  // The right-eigenvector array stands in for the left one too, which job "N" leaves alone.
  if (cx)
    zgeev_("N", job, &A.ln, a, &A.ln, w, vr, &A.ln, vr, &A.ln, work, &lwork, rwork, &info, 1, 1);
  else
    dgeev_("N", job, &A.ln, a, &A.ln, w, w + n, vr, &A.ln, vr, &A.ln, work, &lwork, &info, 1, 1);
  if ((code = Check(ctx, cx, "DGEEV", "ZGEEV", info))) return out.Drop(code);
  if (info > 0) return out.Drop(ZIA_ERR_NO_CONVERGENCE);
  bool real = false;
  if (!cx) {
    FillRealEigen(w, w + n, vr, n, two, o.dRe, o.dIm, o.vRe, o.vIm, &real);
  } else if (two) {
    ExpandComplexDiagL2ZIA(w, o.dRe, o.dIm, n, n);
    CopyComplexMatrixL2ZIA(vr, o.vRe, o.vIm, n, n);
  } else {
    // The column of a complex matrix stays complex even when every imaginary part is 0.
    CopyComplexMatrixL2ZIA(w, o.dRe, o.dIm, n, 1);
  }
  if (real && (code = MakeOutputsReal(ctx, two))) return out.Drop(code);
  return ZIA_RemoveObjects(ctx, out.count, 1);
}

int XF_L_Funm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const bool root = char(reinterpret_cast<uintptr_t>(param)) == 's';
  SquareArg A{};
  int code = ZIA_OK;
  if (!ReadSquare(ctx, root ? "sqrtm" : "logm", &XF_L_Funm, nIn, nOut, &A, &code)) return code;
  const int64_t n = A.n;
  const bool two = nOut >= 2;
  if (n == 0) return two ? ZIA_PushEmptyArray(ctx) : ZIA_OK;
  if (!SizesFit(ctx, n, n, &code)) return code;
  // The estimate below X; X complex until the realness test.
  Reserved out{ctx};
  double *eRe = nullptr, *xRe = nullptr, *xIm = nullptr, *unused = nullptr;
  if (two && (code = out.Push(1, 1, false, &eRe, &unused))) return code;
  if ((code = out.Push(n, n, true, &xRe, &xIm))) return code;
  ZIA_GetMatrix(ctx, out.count, nullptr, nullptr, &A.re, &A.im);
  // T (the complex copy of A), its eigenvalues, U, F, the real workspace, n*n coupling flags, for logm the
  // logarithm kernel's planes (T's, L's and its own work), the workspace.
  const int64_t nn = 2 * n * n, flagWords = (n * n + 7) / 8;
  const int64_t logWords = 3 * nn + 2 * n;
  const int64_t fixedWords = 3 * nn + 2 * n + n + flagWords + logWords;
  int64_t freeWords = 0;
  double* t = WorkArea(ctx, fixedWords + 2 * 2 * n, &freeWords);
  if (!t) return out.Drop(ZIA_ERR_DATA_OVERFLOW);
  double* w = t + nn;
  double* u = w + 2 * n;
  double* f = u + nn;
  double* rwork = f + nn;
  auto* reach = reinterpret_cast<uint8_t*>(rwork + n);
  double* logPlanes = rwork + n + flagWords;
  double* work = logPlanes + logWords;
  const ZIALapackInt lwork = ZIALapackWorkLength((freeWords - fixedWords) / 2);
  ZIALapackInt sdim = 0, info = 0;
  ZIALapackClearError();
  CopyComplexMatrixZIA2L(A.re, A.im, t, n, n);
  zgees_("V", "N", nullptr, &A.ln, t, &A.ln, &sdim, w, u, &A.ln, work, &lwork, rwork, nullptr, &info, 1, 1);
  if ((code = ZIALapackCheck(ctx, "ZGEES", info < 0 ? info : 0))) return out.Drop(code);
  if (info > 0) return out.Drop(ZIA_ERR_NO_CONVERGENCE);

  // A = U*T*U' with T upper triangular; F = f(T), then X = U*F*U'.
  auto* tc = reinterpret_cast<Cx*>(t);
  auto* fc = reinterpret_cast<Cx*>(f);
  // T as the engine's kernels take it (row-major planes). Eigenvalues within rounding of the negative axis
  // are put on it, so that equal ones meet the cut of log and sqrt on one side.
  double* tRe = logPlanes;
  double* tIm = logPlanes + n * n;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      tRe[i * n + j] = tc[i + j * n].real();
      tIm[i * n + j] = tc[i + j * n].imag();
    }
  SnapToNegativeAxis(tRe, tIm, n);
  for (int64_t k = 0; k < n; ++k) tc[k + k * n] = Cx(tRe[k * n + k], tIm[k * n + k]);
  int roots = 0;
  double delta = 0;
  for (int64_t k = 0; k < n * n; ++k) fc[k] = Cx(0, 0);
  bool singular = false;
  for (int64_t k = 0; k < n; ++k) singular = singular || tc[k + k * n] == Cx(0, 0);
  if (!root && !singular) {
    // logm by inverse scaling and squaring: no division by eigenvalue differences, so defective and
    // far-from-normal matrices keep a small backward error.
    double* lRe = tIm + n * n;
    double* lIm = lRe + n * n;
    if (!TriangularLog(tRe, tIm, n, lRe, lIm, lIm + n * n, &roots)) return out.Drop(ZIA_ERR_NO_CONVERGENCE);
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) fc[i + j * n] = Cx(lRe[i * n + j], lIm[i * n + j]);
  } else {
    // sqrtm, and logm of a singular matrix (-Inf on the diagonal), by the recurrences.
    for (int64_t k = 0; k < n; ++k) {
      const Cx z = tc[k + k * n];
      fc[k + k * n] = root
                          ? PrincipalRoot(z.real(), z.imag())
                          : Cx(std::log(std::hypot(z.real(), z.imag())), std::atan2(z.imag(), z.real()));
    }
    if (!TriangularFunction(tc, fc, n, root, reach, &delta)) return out.Drop(ZIA_ERR_NO_CONVERGENCE);
  }
  const double one[2] = {1, 0}, zero[2] = {0, 0};
  cblas_zgemm(ZIACblasColMajor, ZIACblasNoTrans, ZIACblasNoTrans, A.ln, A.ln, A.ln, one, u, A.ln, f, A.ln, zero, t,
              A.ln);
  cblas_zgemm(ZIACblasColMajor, ZIACblasNoTrans, ZIACblasConjTrans, A.ln, A.ln, A.ln, one, t, A.ln, u, A.ln, zero, f,
              A.ln);
  if (two && !root && !singular) {
    // The logarithm's rounding: n*eps for each square root and for the approximant.
    const double e = double(roots + 1) * double(n) * kEps;
    eRe[0] = e > 1 ? 1 : e;
  } else if (two) {
    // (eps / sqrt(delta)) times the largest column sum of |U*F| above the diagonal, clamped to [eps, 1].
    double v = 0;
    for (int64_t j = 1; j < n; ++j) {
      double sum = 0;
      for (int64_t i = 0; i < j; ++i) sum += std::abs(tc[i + j * n]);
      v = sum > v ? sum : v;
    }
    double e = kEps / std::sqrt(delta) * v;
    if (e < kEps)
      e = kEps;
    else if (e > 1)
      e = 1;
    eRe[0] = e;
  }
  CopyComplexMatrixL2ZIA(f, xRe, xIm, n, n);
  // Real when the largest column sum of |imaginary parts| is below 10*n*eps times that of |real parts|.
  double reNorm = 0, imNorm = 0;
  for (int64_t j = 0; j < n; ++j) {
    double reSum = 0, imSum = 0;
    for (int64_t i = 0; i < n; ++i) {
      reSum += std::fabs(fc[i + j * n].real());
      imSum += std::fabs(fc[i + j * n].imag());
    }
    reNorm = reSum > reNorm ? reSum : reNorm;
    imNorm = imSum > imNorm ? imSum : imNorm;
  }
  if (imNorm < 10.0 * double(n) * kEps * reNorm && (code = ZIA_RealPart(ctx))) return out.Drop(code);
  return ZIA_RemoveObjects(ctx, out.count, 1);
}
