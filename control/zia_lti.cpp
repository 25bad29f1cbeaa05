#include "control/zia_lti.h"

#include <cmath>

#include "control/zia_control_util.h"
#include "engine/zia_args.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_eigen.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_poly.h"

using namespace zia_planes;
using zia_control::Pushed;

void Tf2Ss(const double* num, int64_t m, int64_t p, const double* den, int64_t n, double* a, double* b, double* c,
           double* d) {
  const double d0 = At(den, 0);
  for (int64_t k = 0; k < n * n; ++k) Put(a, k, 0);
  for (int64_t j = 0; j < n; ++j) Put(a, j, -At(den, j + 1) / d0);
  for (int64_t i = 0; i + 1 < n; ++i) Put(a, (i + 1) * n + i, 1);
  if (b)
    for (int64_t k = 0; k < n; ++k) Put(b, k, k == 0 ? 1 : 0);
  for (int64_t i = 0; i < p; ++i) {
    const double* row = num + i * (m + 1);
    if (c) {
      for (int64_t j = 0; j < n; ++j) {
        double v;
        if (m == n)
          v = At(row, j + 1) / d0 - At(row, 0) * At(den, j + 1) / (d0 * d0);
        else
          v = j < n - 1 - m ? 0 : At(row, j - (n - 1 - m)) / d0;
        Put(c, i * n + j, v);
      }
    }
    if (d) Put(d, i, m == n ? At(row, 0) / d0 : 0);
  }
}

void Tf2SsBalanced(const double* num, int64_t m, const double* den, int64_t n, double* a, double* b, double* c,
                   double* d, double* scale) {
  Tf2Ss(num, m, 1, den, n, a, b, c, d);
  if (n == 0) return;
  BalanceMatrix(a, nullptr, n, scale);
  for (int64_t j = 0; j < n; ++j) {
    Put(b, j, At(b, j) / At(scale, j));
    Put(c, j, At(c, j) * At(scale, j));
  }
}

bool SsToTf(const double* a, const double* b, const double* c, const double* d, int64_t iu, int64_t n, int64_t nu,
            int64_t ny, double* scratch, double* num, double* den) {
  double* s = scratch;
  double* work = scratch + n * n;
  bool ok = true;
  // The characteristic polynomial of S = A - b*c_i for every output: straight into the numerator row when it
  // has room for all n + 1 coefficients, else through den (free until det(sI - A) is formed last).
  const int64_t width = d ? n + 1 : n;
  for (int64_t i = 0; num && i < ny; ++i) {
    for (int64_t r = 0; r < n; ++r)
      for (int64_t q = 0; q < n; ++q)
        Put(s, r * n + q, At(a, r * n + q) - At(b, r * nu + iu) * At(c, i * n + q));
    double* row = num + i * width;
    if (d) {
      ok = CharPolyReal(s, n, row, work, nullptr) && ok;
    } else {
      ok = CharPolyReal(s, n, den, work, nullptr) && ok;
      for (int64_t k = 1; k <= n; ++k) Put(row, k - 1, At(den, k));
    }
  }
  for (int64_t k = 0; k < n * n; ++k) Put(s, k, At(a, k));
  ok = CharPolyReal(s, n, den, work, nullptr) && ok;
  for (int64_t i = 0; num && i < ny; ++i) {
    double* row = num + i * width;
    if (d) {
      const double scale = At(d, i * nu + iu) - 1;
      for (int64_t k = 0; k <= n; ++k) Put(row, k, At(row, k) + scale * At(den, k));
    } else {
      for (int64_t k = 1; k <= n; ++k) Put(row, k - 1, At(row, k - 1) - At(den, k));
    }
  }
  return ok;
}

namespace {

// Zp2Ss keeps the indices of the roots still to be placed in the unbuilt tails of its outputs: the poles'
// in C (exactly as many slots as poles remain), the zeros' at the end of B (never more zeros than poles
// remain). Indices are stored as doubles, in list order.
struct RootList {
  double* slots;  // the list occupies slots[end - count .. end - 1]
  int64_t end;
  int64_t count;
  const double* re;
  const double* im;
  int64_t Index(int64_t k) const { return int64_t(At(slots, end - count + k)); }
  double Re(int64_t k) const { return At(re, Index(k)); }
  double Im(int64_t k) const { return im ? At(im, Index(k)) : 0; }
  // The first entry with a non-zero (or NaN) imaginary part and its partner, the first later entry that is
  // exactly its conjugate: 1 found (positions in *first, *second), 0 none complex, -1 without a partner.
  int ComplexPair(int64_t* first, int64_t* second) const {
    for (int64_t i = 0; i < count; ++i) {
      if (Im(i) == 0) continue;
      for (int64_t j = i + 1; j < count; ++j)
        if (Re(j) == Re(i) && Im(j) == -Im(i)) {
          *first = i;
          *second = j;
          return 1;
        }
      return -1;
    }
    return 0;
  }
  // Drops the entries at positions x and y (either may be -1), keeping the order, packed at the end.
  void Remove(int64_t x, int64_t y) {
    const int64_t start = end - count;
    int64_t write = end;
    for (int64_t k = count - 1; k >= 0; --k) {
      if (k == x || k == y) continue;
      Put(slots, --write, At(slots, start + k));
    }
    count = end - write;
  }
};

// [1, -(u+v), u*v] for two real roots, [1, -2 re, re^2 + im^2] for a conjugate pair.
void RealPair(double u, double v, double* q) {
  q[0] = 1;
  q[1] = -(u + v);
  q[2] = u * v;
}
void ConjugatePair(double re, double im, double* q) {
  q[0] = 1;
  q[1] = -2 * re;
  q[2] = re * re + im * im;
}

}  // namespace

bool Zp2Ss(const double* zRe, const double* zIm, int64_t nz, const double* pRe, const double* pIm, int64_t np,
           double k, double* a, double* b, double* c, double* d) {
  double gain = k;  // D1, the feedthrough of the cascade so far
  if (np <= 0) {
    Put(d, 0, gain);
    return true;
  }
  for (int64_t q = 0; q < np * np; ++q) Put(a, q, 0);
  RootList poles{c, np, np, pRe, pIm}, zeros{b, np, nz, zRe, zIm};
  for (int64_t q = 0; q < np; ++q) Put(c, q, double(q));
  for (int64_t q = 0; q < nz; ++q) Put(b, np - nz + q, double(q));
  int64_t built = 0;  // n1, the states placed so far
  while (poles.count > 0) {
    double num[3], den[3];
    int64_t numDeg = 0, denDeg = 0;
    int64_t p1 = -1, p2 = -1, z1 = -1, z2 = -1;
    const int polePair = poles.ComplexPair(&p1, &p2);
    if (polePair < 0) return false;
    if (polePair > 0) {
      ConjugatePair(poles.Re(p1), poles.Im(p1), den);
      denDeg = 2;
    }
    const int zeroPair = zeros.ComplexPair(&z1, &z2);
    if (zeroPair < 0) return false;
    if (zeroPair > 0) {
      ConjugatePair(zeros.Re(z1), zeros.Im(z1), num);
      numDeg = 2;
    } else if (polePair > 0 && zeros.count >= 2) {
      z1 = zeros.count - 2;
      z2 = zeros.count - 1;
      RealPair(zeros.Re(z1), zeros.Re(z2), num);
      numDeg = 2;
    } else if (zeros.count >= 1) {
      z1 = zeros.count - 1;
      num[0] = 1;
      num[1] = -zeros.Re(z1);
      numDeg = 1;
    } else {
      num[0] = 1;
    }
    if (polePair == 0) {
      if (numDeg == 2) {
        p1 = poles.count - 2;
        p2 = poles.count - 1;
        RealPair(poles.Re(p1), poles.Re(p2), den);
        denDeg = 2;
      } else {
        p1 = poles.count - 1;
        den[0] = 1;
        den[1] = -poles.Re(p1);
        denDeg = 1;
      }
    }
    double as[4], bs[2], cs[2], ds;
    Tf2Ss(num, numDeg, 1, den, denDeg, as, bs, cs, &ds);
    // The lists move to the tails beyond this section's states before the section is written there.
    poles.Remove(p1, p2);
    zeros.Remove(z1, z2);
    // In series at the input side: A = [A1, B1*Cs; 0, As], B = [B1*Ds; Bs], C = [C1, D1*Cs], D = D1*Ds.
    const int64_t ord = denDeg;
    for (int64_t r = 0; r < built; ++r) {
      for (int64_t q = 0; q < ord; ++q) Put(a, r * np + built + q, At(b, r) * cs[q]);
      Put(b, r, At(b, r) * ds);
    }
    for (int64_t r = 0; r < ord; ++r) {
      for (int64_t q = 0; q < ord; ++q) Put(a, (built + r) * np + built + q, as[r * ord + q]);
      Put(b, built + r, bs[r]);
      Put(c, built + r, gain * cs[r]);
    }
    gain *= ds;
    built += ord;
  }
  Put(d, 0, gain);
  return true;
}

// ---- Rows -------------------------------------------------------------------------------------------------

int XF_Tf2Ss(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  int64_t denRows = 0, denCols = 0, p = 0, numCols = 0;
  double *den = nullptr, *num = nullptr;
  if (int code = ZIA_GetMatrix(ctx, 0, &denRows, &denCols, &den, nullptr)) return code;
  if (denRows != 1) return 24;  // "ZIA:nonRowVector"
  if (int code = ZIA_GetMatrix(ctx, 1, &p, &numCols, &num, nullptr)) return code;
  zia_control::TrimmedTF t;
  if (!zia_control::TrimLeadingZeros(num, p, numCols, den, denRows, denCols, &t)) return ZIA_ERR_BAD_ARG;
  const int64_t n = t.n, m = t.m;
  if (nOut < 1) nOut = 1;
  Pushed out{ctx};
  if (p == 0) {
    for (int64_t k = 0; k < nOut; ++k)
      if (int code = out.Matrix(0, 0, nullptr)) return out.Fail(code);
    return out.Finish(nOut, 2);
  }
  if (m > n) return zia_control::ThrowNoncausal(ctx);
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *rows = nullptr;
  if (nOut >= 4)
    if (int code = out.Matrix(p, 1, &d)) return out.Fail(code);
  if (nOut >= 3)
    if (int code = out.Matrix(p, n, &c)) return out.Fail(code);
  if (nOut >= 2)
    if (int code = out.Matrix(n, 1, &b)) return out.Fail(code);
  if (int code = out.Matrix(n, n, &a)) return out.Fail(code);
  // The numerator rows without their dropped columns, side by side.
  if (int code = zia_control::Scratch(ctx, p * (m + 1), &rows)) return out.Fail(code);
  zia_control::CopyColumns(num + t.numSkip, numCols, p, m + 1, rows);
  Tf2Ss(rows, m, p, den + t.denSkip, n, a, b, c, d);
  return out.Finish(out.count, 2);
}

int XF_Ss2Tf(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  const int64_t base = nIn == 5 ? 1 : 0;  // the depth of D
  int64_t iu = -1;
  if (nIn == 5) {
    int64_t r = 0, q = 0;
    double* v = nullptr;
    if (int code = ZIA_GetMatrix(ctx, 0, &r, &q, &v, nullptr)) return code;
    if (r * q != 1) return ZIA_ERR_NON_SCALAR_ARG;
    const double x = At(v, 0);  // truncated towards zero; NaN and huge values are out of range
    iu = std::fabs(x) < 1e15 ? int64_t(std::trunc(x)) - 1 : -1;
  }
  int64_t dr = 0, dc = 0, cr = 0, cc = 0, br = 0, bc = 0, ar = 0, ac = 0;
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  if (int code = ZIA_GetMatrix(ctx, base, &dr, &dc, &d, nullptr)) return code;
  bool hasD = dr > 0 && dc > 0;
  if (int code = ZIA_GetMatrix(ctx, base + 3, &ar, &ac, &a, nullptr)) return code;
  if (ar != ac) return ZIA_ERR_INCOMP_SIZE;
  const int64_t n = ar;
  if (int code = ZIA_GetMatrix(ctx, base + 2, &br, &bc, &b, nullptr)) return code;
  if (int code = ZIA_GetMatrix(ctx, base + 1, &cr, &cc, &c, nullptr)) return code;
  if (n > 0 && (br != n || cc != n)) return ZIA_ERR_INCOMP_SIZE;
  if (hasD) {
    const bool bSized = br > 0 && bc > 0, cSized = cr > 0 && cc > 0;
    if ((bSized && dc != bc) || (cSized && dr != cr)) return ZIA_ERR_INCOMP_SIZE;
  }
  const int64_t nu = hasD ? dc : bc, ny = hasD ? dr : cr;
  if (hasD) {
    bool allZero = true;
    for (int64_t k = 0; k < dr * dc && allZero; ++k) allZero = At(d, k) == 0;
    if (allZero) hasD = false;
  }
  if (iu < 0 && nIn != 5) {
    if (nu > 1) return ZIA_ERR_TOO_FEW_INPUTS;
    iu = 0;
  }
  if (iu < 0 || iu >= nu) return ZIA_ERR_INDEX_RANGE;
  Pushed out{ctx};
  double *den = nullptr, *num = nullptr, *scratch = nullptr;
  if (int code = out.Matrix(1, n + 1, &den)) return out.Fail(code);
  const int64_t width = hasD ? n + 1 : n;
  if (nOut >= 2)
    if (int code = out.Matrix(ny, width, &num)) return out.Fail(code);
  if (int code = zia_control::Scratch(ctx, SsToTfScratch(n), &scratch)) return out.Fail(code);
  if (!SsToTf(a, b, c, hasD ? d : nullptr, iu, n, nu, ny, scratch, num, den))
    return out.Fail(ZIA_ERR_NO_CONVERGENCE);
  if (num && ny > 0 && width > 1) {
    // Leading columns that are exactly 0 in every row go (a NaN is not 0); one column always stays.
    int64_t drop = 0;
    for (; drop + 1 < width; ++drop) {
      bool zero = true;
      for (int64_t i = 0; i < ny && zero; ++i) zero = At(num, i * width + drop) == 0;
      if (!zero) break;
    }
    if (drop > 0) {
      const int64_t w = width - drop;
      for (int64_t i = 0; i < ny; ++i)
        for (int64_t k = 0; k < w; ++k) Put(num, i * w + k, At(num, i * width + drop + k));
      // The narrower matrix pushed right after the pop takes the popped one's place, compacted rows and all.
      int64_t r = 0, q = 0;
      double *old = nullptr, *narrow = nullptr;
      ZIA_PopMatrix(ctx, &r, &q, &old, nullptr);
      --out.count;
      if (int code = out.Matrix(ny, w, &narrow)) return out.Fail(code);
      if (narrow != old)
        for (int64_t k = 0; k < ny * w; ++k) Put(narrow, k, At(old, k));
    }
  }
  return out.Finish(out.count, nIn);
}

int XF_Zp2Ss(ZIAContext* ctx, int64_t, int64_t nOut, void*) {
  if (int code = ZIA_CheckArgTypes(ctx, 3, "CCr")) return code;
  int64_t zr = 0, zc = 0, pr = 0, pc = 0;
  double *zRe = nullptr, *zIm = nullptr, *pRe = nullptr, *pIm = nullptr, k = 0;
  ZIA_GetMatrix(ctx, 2, &zr, &zc, &zRe, &zIm);
  ZIA_GetMatrix(ctx, 1, &pr, &pc, &pRe, &pIm);
  if (int code = ZIA_GetReal(ctx, 0, &k)) return code;
  const int64_t nz = zr * zc, np = pr * pc;
  if (np < nz) return zia_control::ThrowNoncausal(ctx);
  if (nOut < 1) nOut = 1;
  Pushed out{ctx};
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  if (int code = out.Matrix(1, 1, &d)) return out.Fail(code);
  if (int code = out.Matrix(1, np, &c)) return out.Fail(code);
  if (int code = out.Matrix(np, 1, &b)) return out.Fail(code);
  if (int code = out.Matrix(np, np, &a)) return out.Fail(code);
  if (!Zp2Ss(zRe, zIm, nz, pRe, pIm, np, k, a, b, c, d)) {
    out.Fail(0);
    static constexpr char kId[] = "ZIA:badArg",
                          kMessage[] = "Zeros or poles don't make polynomials with real coefficients";
    return ZIA_ThrowError(ctx, kId, sizeof kId - 1, kMessage, sizeof kMessage - 1);
  }
  return out.Finish(nOut < 4 ? nOut : 4, 3);
}

void ZIABindLtiRows() {
  ZIA_BindUpperRows({
      {ZIA_UR_SS2TF, XF_Ss2Tf},
      {ZIA_UR_TF2SS, XF_Tf2Ss},
      {ZIA_UR_ZP2SS, XF_Zp2Ss},
  });
}
