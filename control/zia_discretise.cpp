#include "control/zia_discretise.h"

#include <cmath>
#include <cstring>

#include "control/zia_control_util.h"
#include "control/zia_lti.h"
#include "engine/zia_args.h"
#include "engine/zia_string.h"
#include "engine/zia_xf_table.h"
#include "linalg/zia_dense.h"
#include "linalg/zia_expm.h"
#include "linalg/zia_gauss.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_poly.h"

using namespace zia_planes;

namespace {

void Clear(double* p, int64_t count) {
  for (int64_t k = 0; k < count; ++k) Put(p, k, 0);
}

// The g x g matrix [A T, B T 2^e, 0; 0 ...] whose exponential holds the sampled A and the sampled B times 2^e
// (zeros elsewhere); answers e. The power of two brings B T near 1: the exponential of a matrix whose input
// block is far larger or smaller than A T (a slow model sampled seldom) loses digits in every squaring, and
// the sampled B is linear in that block.
int AugmentedAB(const double* a, const double* b, int64_t n, int64_t nu, double T, int64_t g, double* mat) {
  double size = 0;
  for (int64_t k = 0; k < n * nu; ++k) size = std::fmax(size, std::fabs(At(b, k) * T));
  const int e = size > 0 && std::isfinite(size) ? -int(std::round(std::log2(size))) : 0;
  Clear(mat, g * g);
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t q = 0; q < n; ++q) Put(mat, r * g + q, At(a, r * n + q) * T);
    for (int64_t q = 0; q < nu; ++q) Put(mat, r * g + n + q, std::ldexp(At(b, r * nu + q) * T, e));
  }
  return e;
}

}  // namespace

bool ContToDiscreteZOH(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                       double T, double* scratch) {
  const double d0 = At(den, 0);
  if (n <= 0) {
    Put(dend, 0, 1);
    if (numd && m >= 0) Put(numd, 0, At(num, 0) / d0);
    return true;
  }
  // M = T * [observer companion form of den, 0; output row e_0, 0], of order g = n + 1: its exponential holds
  // Phi = e^(AT) top left and c = e_0 integrated over one period in row n.
  const int64_t g = n + 1;
  double* mat = scratch;
  double* e = scratch + g * g;
  double* work = scratch + 2 * g * g;
  Clear(mat, g * g);
  for (int64_t i = 0; i < n; ++i) Put(mat, i * g, -At(den, i + 1) * T / d0);
  for (int64_t i = 0; i + 1 < n; ++i) Put(mat, i * g + i + 1, T);
  Put(mat, n * g, T);
  ExpmReal(mat, g, e, work);
  // dend = det(zI - Phi), Phi copied to the start (the exponential's input is spent).
  for (int64_t r = 0; r < n; ++r)
    for (int64_t q = 0; q < n; ++q) Put(mat, r * n + q, At(e, r * g + q));
  bool ok = CharPolyReal(mat, n, dend, work, nullptr);
  if (!numd) return ok;
  // The numerator by the rank-one identity with the input vector b of the observer form (times den[0]):
  // det(zI - Phi + b c) - det(zI - Phi) = c adj(zI - Phi) b.
  double* b = work + 4 * n + 1;
  double* cs = b + n;
  if (m == n) {
    for (int64_t i = 0; i < n; ++i) Put(b, i, At(num, i + 1) - At(num, 0) * At(den, i + 1) / d0);
  } else {
    Clear(b, n);
    for (int64_t i = 0; i <= m; ++i) Put(b, n - 1 - m + i, At(num, i));
  }
  for (int64_t r = 0; r < n; ++r)
    for (int64_t q = 0; q < n; ++q) Put(mat, r * n + q, At(e, r * g + q) - At(b, r) * At(e, n * g + q));
  ok = CharPolyReal(mat, n, cs, work, nullptr) && ok;
  if (m == n) {
    for (int64_t k = 0; k <= n; ++k) Put(numd, k, (At(cs, k) + (At(num, 0) - 1) * At(dend, k)) / d0);
  } else {
    for (int64_t k = 1; k <= n; ++k) Put(numd, k - 1, (At(cs, k) - At(dend, k)) / d0);
  }
  return ok;
}

void SSContToDiscreteZOH(const double* a, const double* b, int64_t n, int64_t nu, double* ad, double* bd, double T,
                         double* scratch) {
  const int64_t g = n + nu;
  double* mat = scratch;
  double* e = scratch + g * g;
  const int shift = AugmentedAB(a, b, n, nu, T, g, mat);
  ExpmReal(mat, g, e, scratch + 2 * g * g);
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t q = 0; q < n; ++q) Put(ad, r * n + q, At(e, r * g + q));
    for (int64_t q = 0; q < nu; ++q) Put(bd, r * nu + q, std::ldexp(At(e, r * g + n + q), -shift));
  }
}

void SSContToDiscreteFOH(const double* a, const double* b, const double* c, const double* d, int64_t n, int64_t nu,
                         double T, int64_t ny, double* ad, double* bd, double* dd, double* scratch, double* x0,
                         const double* u0) {
  const int64_t g = n + 2 * nu;
  double* mat = scratch;
  double* e = scratch + g * g;
  const int shift = AugmentedAB(a, b, n, nu, T, g, mat);
  for (int64_t r = 0; r < nu; ++r) Put(mat, (n + r) * g + n + nu + r, 1);
  ExpmReal(mat, g, e, scratch + 2 * g * g);
  // Both input integrals are linear in the scaled B block.
  const auto phi = [&](int64_t r, int64_t q) { return At(e, r * g + q); };
  const auto g1 = [&](int64_t r, int64_t q) { return std::ldexp(At(e, r * g + n + q), -shift); };
  const auto g2 = [&](int64_t r, int64_t q) { return std::ldexp(At(e, r * g + n + nu + q), -shift); };
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t q = 0; q < n; ++q) Put(ad, r * n + q, phi(r, q));
    for (int64_t q = 0; q < nu; ++q) {
      double v = g1(r, q) - g2(r, q);
      for (int64_t k = 0; k < n; ++k) v += phi(r, k) * g2(k, q);
      Put(bd, r * nu + q, v);
    }
  }
  for (int64_t i = 0; i < ny; ++i)
    for (int64_t q = 0; q < nu; ++q) {
      double v = d ? At(d, i * nu + q) : 0;
      for (int64_t k = 0; k < n; ++k) v += At(c, i * n + k) * g2(k, q);
      Put(dd, i * nu + q, v);
    }
  if (x0 && u0)
    for (int64_t r = 0; r < n; ++r) {
      double v = At(x0, r);
      for (int64_t q = 0; q < nu; ++q) v -= g2(r, q) * At(u0, q);
      Put(x0, r, v);
    }
}

bool ContToDiscreteFOH(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                       double T, double* scratch) {
  double* a = scratch;
  double* b = a + n * n;
  double* c = b + n;
  double* d = c + n;
  double* ad = d + 1;
  double* bd = ad + n * n;
  double* dd = bd + n;
  double* rest = dd + 1;
  Tf2Ss(num, m, 1, den, n, a, b, c, d);
  SSContToDiscreteFOH(a, b, c, d, n, 1, T, 1, ad, bd, dd, rest, nullptr, nullptr);
  return SsToTf(ad, bd, c, dd, 0, n, 1, 1, rest, numd, dend);
}

bool PolyMapZeros(const double* p, int64_t c, int64_t d, double* out, double* scratch, double T, double* atOne) {
  const int64_t total = c + d;
  double* copy = scratch;
  double* re = copy + c + 1;
  double* im = re + total;
  double* outIm = im + total;
  double* work = outIm + total + 1;
  if (c > 0) {
    for (int64_t k = 0; k <= c; ++k) Put(copy, k, At(p, k));
    RootsEigReal(copy, c, re, im, work);
  }
  // The product of 1 - z over the mapped roots, 1 - e^(x + jy) = -(expm1(x) cos y - 2 sin^2(y/2)) - j e^x sin y:
  // no cancellation for roots near z = 1, where the sum of the coefficients would lose every digit. A root at
  // s = 0 (one per trailing zero coefficient, in the last slots) counts T: the factor (z - 1)/T of s.
  int64_t zeroRoots = 0;
  while (zeroRoots < c && At(p, c - zeroRoots) == 0) ++zeroRoots;
  double oneRe = std::ldexp(1.0, int(d)), oneIm = 0;
  for (int64_t k = 0; k < c; ++k) {
    const double x = At(re, k) * T, y = At(im, k) * T, half = std::sin(y / 2);
    const bool origin = k >= c - zeroRoots;
    const double fRe = origin ? T : -(std::expm1(x) * std::cos(y) - 2 * half * half);
    const double fIm = origin ? 0 : -std::exp(x) * std::sin(y);
    const double r = oneRe * fRe - oneIm * fIm;
    oneIm = oneRe * fIm + oneIm * fRe;
    oneRe = r;
    const double radius = std::exp(x);
    Put(re, k, radius * std::cos(y));
    Put(im, k, radius * std::sin(y));
  }
  if (atOne) *atOne = oneRe;
  for (int64_t k = c; k < total; ++k) {
    Put(re, k, -1);
    Put(im, k, 0);
  }
  return PolyComplex(re, im, total, out, outIm);
}

void ContToDiscreteZPMap(const double* num, int64_t m, const double* den, int64_t n, double* numd, double* dend,
                         double T, double* scratch) {
  double denAtOne = 0, numAtOne = 0;
  PolyMapZeros(den, n, 0, dend, scratch, T, &denAtOne);
  if (!numd) return;
  const int64_t extra = m < n ? n - m - 1 : 0, width = m + extra + 1;
  if (m < 0) {
    Clear(numd, width);
    return;
  }
  PolyMapZeros(num, m, extra, numd, scratch, T, &numAtOne);
  // The gain of s^-l G(s) at s = 0 (l the roots at the origin, numerator's less denominator's) is the ratio
  // of the lowest non-zero coefficients; it is matched to that of ((z - 1)/T)^-l Gd(z) at z = 1, so an
  // integrator or differentiator keeps its low-frequency asymptote instead of making the gain 0/0.
  const auto lowest = [](const double* p, int64_t deg) {
    while (deg > 0 && At(p, deg) == 0) --deg;
    return At(p, deg);
  };
  const double k = denAtOne * lowest(num, m) / (numAtOne * lowest(den, n));
  for (int64_t i = 0; i < width; ++i) Put(numd, i, At(numd, i) * k);
}

void SubstRat(const double* num, int64_t m, const double* den, int64_t n, bool normalise, double* numd, double a,
              double b, double c, double d, double* dend, double* scratch) {
  // Horner in the two factors: after step j, q = (c z + d)^j and
  // P_j = sum over k <= j of den[k] (a z + b)^(j-k) (c z + d)^k = P_(j-1) (a z + b) + den[j] q.
  double* q = scratch;
  for (int64_t j = 0; j <= n; ++j) {
    const double dj = dend ? At(den, j) : 0;  // read before q takes this slot (q may be den)
    const double nj = numd && j >= n - m ? At(num, j - (n - m)) : 0;
    if (j == 0)
      Put(q, 0, 1);
    else
      zia_control::MultiplyLinear(q, j, c, d);
    if (dend) {
      if (j == 0) Put(dend, 0, 0);
      zia_control::MultiplyLinear(dend, j, a, b);
      for (int64_t i = 0; i <= j; ++i) Put(dend, i, At(dend, i) + dj * At(q, i));
    }
    if (numd) {
      if (j == 0) Put(numd, 0, 0);
      zia_control::MultiplyLinear(numd, j, a, b);
      for (int64_t i = 0; i <= j; ++i) Put(numd, i, At(numd, i) + nj * At(q, i));
    }
  }
  if (normalise && dend) {
    const double s = At(dend, 0);
    for (int64_t k = 0; k <= n; ++k) {
      if (numd) Put(numd, k, At(numd, k) / s);
      if (k > 0) Put(dend, k, At(dend, k) / s);
    }
    Put(dend, 0, 1);
  }
}

// ---- Rows -------------------------------------------------------------------------------------------------

namespace {

using zia_control::Pushed;

// The method letter of the string at depth ('\0' for an empty string); 46 when it is no character array.
int MethodLetter(ZIAContext* ctx, int64_t depth, char* out) {
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  int64_t count = 0, width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (int code = ZIA_GetIntArray(ctx, depth, nullptr, nullptr, &count, &width, &isUnsigned, &data)) return code;
  uint16_t unit = 0;
  if (count > 0) std::memcpy(&unit, data, sizeof unit);
  *out = count > 0 ? char(unit < 128 ? unit : 0x7f) : '\0';
  return ZIA_OK;
}

// One row pair num/den sampled by the method's kernel (inverse: d2cm's bilinear map).
bool ConvertPair(char method, bool inverse, const double* num, int64_t m, const double* den, int64_t n, double* numd,
                 double* dend, double T, double* scratch) {
  if (inverse) {
    SubstRat(num, m, den, n, true, numd, T, 2, -T, 2, dend, scratch);
    return true;
  }
  switch (method) {
    case 'f': return ContToDiscreteFOH(num, m, den, n, numd, dend, T, scratch);
    case 't': SubstRat(num, m, den, n, true, numd, 2 / T, -2 / T, 1, 1, dend, scratch); return true;
    case 'm': ContToDiscreteZPMap(num, m, den, n, numd, dend, T, scratch); return true;
    default: return ContToDiscreteZOH(num, m, den, n, numd, dend, T, scratch);
  }
}

int64_t PairScratch(int64_t n) {
  int64_t s = ContToDiscreteZOHScratch(n);
  if (ContToDiscreteFOHScratch(n) > s) s = ContToDiscreteFOHScratch(n);
  if (ContToDiscreteZPMapScratch(n) > s) s = ContToDiscreteZPMapScratch(n);
  return s;
}

int TransferFunctionForm(ZIAContext* ctx, int64_t nIn, int64_t nOut, int64_t denDepth, char method, bool inverse,
                         double T) {
  if (nOut > 2) return ZIA_ERR_TOO_MANY_OUTPUTS;
  int64_t r = 0, denCols = 0, numRows = 0, numCols = 0;
  double *den = nullptr, *num = nullptr;
  if (int code = ZIA_GetMatrix(ctx, denDepth, &r, &denCols, &den, nullptr)) return code;
  if (int code = ZIA_GetMatrix(ctx, denDepth + 1, &numRows, &numCols, &num, nullptr)) return code;
  if (numRows != r) return ZIA_ERR_INCOMP_SIZE;
  zia_control::TrimmedTF trim;
  if (!zia_control::TrimLeadingZeros(num, r, numCols, den, r, denCols, &trim)) return ZIA_ERR_BAD_ARG;
  const int64_t n = trim.n, m = trim.m;
  if (r > 0 && m > n) return zia_control::ThrowNoncausal(ctx);
  int64_t width = n + 1;  // of the numerator
  if (!inverse && method == 'z' && m < n) width = n;
  if (!inverse && method == 'm') width = m < n ? n : m + 1;
  Pushed out{ctx};
  double *dend = nullptr, *numd = nullptr, *scratch = nullptr;
  if (int code = out.Matrix(r, n + 1, &dend)) return out.Fail(code);
  if (nOut >= 2)
    if (int code = out.Matrix(r, width, &numd)) return out.Fail(code);
  // Scratch: the kernel's, then the rows without their dropped columns.
  if (r > 0)
    if (int code = zia_control::Scratch(ctx, PairScratch(n) + r * (m + n + 2), &scratch)) return out.Fail(code);
  double* numRowsAt = scratch + PairScratch(n);
  double* denRowsAt = numRowsAt + r * (m + 1);
  zia_control::CopyColumns(num + trim.numSkip, numCols, r, m + 1, numRowsAt);
  zia_control::CopyColumns(den + trim.denSkip, denCols, r, n + 1, denRowsAt);
  // Sampling G(s) every T is sampling G(2^e s') every 2^e T, and the continuous model of a sampled one at 2^e T
  // is G(2^e s'): the work is done with a period near 1, at unit frequency, whatever the model's time scale.
  const int e = T > 0 && std::isfinite(T) ? -int(std::round(std::log2(T))) : 0;
  if (!inverse)
    for (int64_t i = 0; i < r; ++i) {
      zia_control::ScaleFrequency(numRowsAt + i * (m + 1), m, e, n, numRowsAt + i * (m + 1));
      zia_control::ScaleFrequency(denRowsAt + i * (n + 1), n, e, n, denRowsAt + i * (n + 1));
    }
  for (int64_t i = 0; i < r; ++i) {
    double* numdRow = numd ? numd + i * width : nullptr;
    double* dendRow = dend + i * (n + 1);
    if (!ConvertPair(method, inverse, numRowsAt + i * (m + 1), m, denRowsAt + i * (n + 1), n, numdRow, dendRow,
                     std::ldexp(T, e), scratch))
      return out.Fail(ZIA_ERR_NO_CONVERGENCE);
    if (inverse) {
      if (numdRow) zia_control::ScaleFrequency(numdRow, n, -e, n, numdRow);
      zia_control::ScaleFrequency(dendRow, n, -e, n, dendRow);
    }
  }
  return out.Finish(out.count, nIn);
}

void Identity(double* x, int64_t n) {
  for (int64_t k = 0; k < n * n; ++k) Put(x, k, k % (n + 1) == 0 ? 1 : 0);
}

// Bilinear map of a state-space model with scratch of n + 2n^2 doubles. Forward, M = (I - A T/2)^-1:
// Ad = (I + A T/2) M, Bd = M B, Cd = T C M, Dd = D + Cd B/2. Inverse, M = (I + Ad)^-1: A = (2/T)(Ad - I) M,
// B = 2 M Bd, C = (2/T) Cd M, D = Dd - Cd B/2 with the B just computed.
void BilinearSS(bool inverse, const double* a, const double* b, const double* c, const double* d, int64_t n,
                int64_t nu, int64_t ny, double T, double* ao, double* bo, double* co, double* dout, double* scratch) {
  double* f = scratch;
  double* mInv = scratch + n * n;
  int64_t* perm = reinterpret_cast<int64_t*>(scratch + 2 * n * n);
  const double s = inverse ? 1 : -T / 2;  // f = I + s*A
  for (int64_t k = 0; k < n * n; ++k) Put(f, k, (k % (n + 1) == 0 ? 1 : 0) + s * At(a, k));
  Identity(mInv, n);
  BackDivRealMatrix(f, mInv, n, n, perm, 0);
  // f := I + A T/2 (forward) or Ad - I (inverse), then the four products.
  for (int64_t k = 0; k < n * n; ++k) {
    const double diag = k % (n + 1) == 0 ? 1 : 0;
    Put(f, k, inverse ? At(a, k) - diag : diag + At(a, k) * T / 2);
  }
  DenseProduct(ao, f, false, mInv, false, n, n, n, inverse ? 2 / T : 1);
  DenseProduct(bo, mInv, false, b, false, n, n, nu, inverse ? 2 : 1);
  DenseProduct(co, c, false, mInv, false, ny, n, n, inverse ? 2 / T : T);
  // Dd = D +- (C B)/2 with the discrete C and the continuous B: forward co and b, inverse c and bo.
  const double* cc = inverse ? c : co;
  const double* bc = inverse ? bo : b;
  const double sign = inverse ? -0.5 : 0.5;
  for (int64_t i = 0; i < ny; ++i)
    for (int64_t j = 0; j < nu; ++j) {
      double v = 0;
      for (int64_t k = 0; k < n; ++k) v += At(cc, i * n + k) * At(bc, k * nu + j);
      Put(dout, i * nu + j, At(d, i * nu + j) + sign * v);
    }
}

int StateSpaceForm(ZIAContext* ctx, int64_t nIn, int64_t nOut, int64_t dDepth, char method, bool inverse,
                   double T) {
  if (method == 'm') return 1000;  // "ZIA:notSupported"
  int64_t ar = 0, ac = 0, br = 0, bc = 0, cr = 0, cc = 0, ny = 0, nu = 0;
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  if (int code = ZIA_GetMatrix(ctx, dDepth, &ny, &nu, &d, nullptr)) return code;
  if (int code = ZIA_GetMatrix(ctx, dDepth + 1, &cr, &cc, &c, nullptr)) return code;
  if (int code = ZIA_GetMatrix(ctx, dDepth + 2, &br, &bc, &b, nullptr)) return code;
  if (int code = ZIA_GetMatrix(ctx, dDepth + 3, &ar, &ac, &a, nullptr)) return code;
  const int64_t n = ar;
  if (ac != n || br != n || bc != nu || cr != ny || cc != n) return ZIA_ERR_INCOMP_SIZE;
  Pushed out{ctx};
  double *ao = nullptr, *bo = nullptr, *co = nullptr, *dout = nullptr, *scratch = nullptr;
  if (int code = out.Matrix(ny, nu, &dout)) return out.Fail(code);
  if (int code = out.Matrix(ny, n, &co)) return out.Fail(code);
  if (int code = out.Matrix(n, nu, &bo)) return out.Fail(code);
  if (int code = out.Matrix(n, n, &ao)) return out.Fail(code);
  int64_t words = n + 2 * n * n;
  if (!inverse && method == 'z') words = SSContToDiscreteZOHScratch(n, nu);
  if (!inverse && method == 'f') words = SSContToDiscreteFOHScratch(n, nu);
  if (int code = zia_control::Scratch(ctx, words, &scratch)) return out.Fail(code);
  if (inverse || method == 't') {
    BilinearSS(inverse, a, b, c, d, n, nu, ny, T, ao, bo, co, dout, scratch);
  } else {
    for (int64_t k = 0; k < ny * n; ++k) Put(co, k, At(c, k));
    if (method == 'f') {
      SSContToDiscreteFOH(a, b, c, d, n, nu, T, ny, ao, bo, dout, scratch, nullptr, nullptr);
    } else {
      for (int64_t k = 0; k < ny * nu; ++k) Put(dout, k, At(d, k));
      SSContToDiscreteZOH(a, b, n, nu, ao, bo, T, scratch);
    }
  }
  const int64_t keep = nOut < 1 ? 1 : nOut;
  return out.Finish(keep, nIn);
}

// c2dm (inverse false) and d2cm (true).
int Discretise(ZIAContext* ctx, int64_t nIn, int64_t nOut, bool inverse) {
  const bool hasMethod = nIn == 4 || nIn == 6;
  char method = inverse ? 't' : 'z';
  if (hasMethod) {
    char letter = 0;
    if (int code = MethodLetter(ctx, 0, &letter)) return code;
    if (letter != '\0') method = letter;
    const bool known = inverse ? method == 't' : (method == 'z' || method == 'f' || method == 't' || method == 'm');
    if (!known) return ZIA_ERR_UNKNOWN_OPT;
  }
  const int64_t tDepth = hasMethod ? 1 : 0;
  double T = 0;
  if (int code = ZIA_GetReal(ctx, tDepth, &T)) return code;
  if (nIn >= 5) return StateSpaceForm(ctx, nIn, nOut, tDepth + 1, method, inverse, T);
  return TransferFunctionForm(ctx, nIn, nOut, tDepth + 1, method, inverse, T);
}

}  // namespace

int XF_C2dm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return Discretise(ctx, nIn, nOut, false); }

int XF_D2cm(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return Discretise(ctx, nIn, nOut, true); }

void ZIABindDiscretisationRows() {
  ZIA_BindUpperRows({
      {ZIA_UR_C2DM, XF_C2dm},
      {ZIA_UR_D2CM, XF_D2cm},
  });
}
