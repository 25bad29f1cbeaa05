#include "linalg/zia_poly.h"

#include <cmath>
#include <limits>

#include "linalg/zia_eigen.h"
#include "linalg/zia_finite.h"
#include "linalg/zia_householder.h"
#include "linalg/zia_planes.h"
#include "linalg/zia_schur.h"

using namespace zia_planes;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

inline double Max(double a, double b) { return a > b ? a : b; }

// Laguerre's convergence tolerance on the step at degree m.
double StepTolerance(int64_t m) { return Max(1e-9, 1e-7 * std::exp(-double(m))); }

// The polynomial whose roots remain once the degenerate coefficients are accounted for (see the header):
// its coefficients start at c + lead, its degree is `degree`, and its roots go to slots lead .. lead+degree-1.
struct Finite {
  int64_t lead;
  int64_t degree;
};

// Writes the zero roots of trailing zero coefficients and the infinite roots of leading zero coefficients. A
// coefficient counts as zero when both parts are exactly 0 (im may be null).
Finite StripZeros(const double* re, const double* im, int64_t n, double* rootRe, double* rootIm) {
  const auto isZero = [&](int64_t k) { return At(re, k) == 0 && (!im || At(im, k) == 0); };
  int64_t m = n;
  while (m >= 1 && isZero(m)) {
    Put(rootRe, m - 1, 0);
    Put(rootIm, m - 1, 0);
    --m;
  }
  int64_t lead = 0;
  while (lead < m && isZero(lead)) {
    Put(rootRe, lead, kInf);
    Put(rootIm, lead, 0);
    ++lead;
  }
  return {lead, m - lead};
}

// P, P' and P'' of the degree-m polynomial c at z by Horner's scheme; a null imaginary array stands for a
// real polynomial.
struct Values {
  Cx p, d1, d2;
};
Values Evaluate(const double* cRe, const double* cIm, int64_t m, Cx z) {
  const auto coef = [&](int64_t k) { return Cx{At(cRe, k), cIm ? At(cIm, k) : 0}; };
  Cx p = coef(0), d1{0, 0}, d2{0, 0};
  for (int64_t k = 1; k <= m; ++k) {
    d2 = d2 * z + d1;
    d1 = d1 * z + p;
    p = p * z + coef(k);
  }
  return {p, d1, 2.0 * d2};
}

// The square root of H with a non-negative real part (the imaginary part's sign decides on the axis).
Cx SquareRoot(Cx h) {
  const double mod = Modulus(h.re, h.im);
  if (mod == 0) return {0, 0};
  if (h.re >= 0) {
    const double re = std::sqrt((mod + h.re) / 2);
    return {re, h.im / (2 * re)};
  }
  const double im = std::sqrt((mod - h.re) / 2);
  return {h.im / (2 * im), im};
}

// One complex Laguerre step at degree m: delta = m*P/(P' + s), s = sqrt(H) turned towards P'; a zero
// denominator gives a zero step.
Cx LaguerreStep(const Values& v, int64_t m) {
  const double dm = double(m);
  const Cx h = (dm - 1) * ((dm - 1) * (v.d1 * v.d1) - dm * (v.p * v.d2));
  Cx s = SquareRoot(h);
  if (v.d1.re * s.re + v.d1.im * s.im < 0) s = -1.0 * s;
  const Cx den = v.d1 + s;
  if (IsZero(den)) return {0, 0};
  return Divide(dm * v.p, den);
}

bool StepEnds(Cx delta, double f) {
  return std::isnan(delta.re) || std::isnan(delta.im) || (std::fabs(delta.re) < f && std::fabs(delta.im) < f);
}

// The best of the unaccepted attempts: the finite end point with the smallest |P|.
struct Candidate {
  double x = 0, y = 0, size = kInf;
  bool complexPhase = false, found = false;
  void Offer(double cx, double cy, bool phase, double size2) {
    if (std::isnan(cx) || std::isnan(cy) || std::isnan(size2)) return;
    if (found && !(size2 < size)) return;
    x = cx;
    y = cy;
    size = size2;
    complexPhase = phase;
    found = true;
  }
};

// Finds one real root or one conjugate pair of the monic real polynomial c of degree m > 2: the point
// x + iy, and whether the iteration left the real axis.
void LaguerreReal(const double* c, int64_t m, double* outX, double* outY, bool* outComplex) {
  const double f = StepTolerance(m), dm = double(m);
  Candidate best;
  for (int attempt = 0; attempt < 30; ++attempt) {
    double x = attempt == 0 ? 1 : attempt, y = -1;
    bool complexPhase = false, ended = false;
    for (int step = 0; step < 200; ++step) {
      Cx delta{0, 0};
      if (!complexPhase) {
        const Values v = Evaluate(c, nullptr, m, {x, 0});
        const double p = v.p.re, d1 = v.d1.re, h = (dm - 1) * ((dm - 1) * d1 * d1 - dm * p * v.d2.re);
        if (h >= 0) {
          const double s = d1 < 0 ? -std::sqrt(h) : std::sqrt(h);
          const double d = d1 + s == 0 ? 0 : dm * p / (d1 + s);
          if (std::fabs(d) < f) {
            ended = true;
            break;
          }
          x -= d;
          continue;
        }
        // A negative H leads off the real axis: this step is complex, and so is every later one.
        complexPhase = true;
        const Cx den{d1, std::sqrt(-h)};
        delta = IsZero(den) ? Cx{0, 0} : Divide(Cx{dm * p, 0}, den);
      } else {
        delta = LaguerreStep(Evaluate(c, nullptr, m, {x, y}), m);
      }
      if (StepEnds(delta, f)) {
        ended = true;
        break;
      }
      x -= delta.re;
      y -= delta.im;
    }
    if (ended && !std::isnan(x) && (!complexPhase || !std::isnan(y))) {
      *outX = x;
      *outY = y;
      *outComplex = complexPhase;
      return;
    }
    const Cx z{x, complexPhase ? y : 0};
    best.Offer(z.re, z.im, complexPhase, Norm2(Evaluate(c, nullptr, m, z).p));
  }
  // No attempt converged: the end point with the smallest residual stands in (NaN when every attempt broke
  // down).
  *outX = best.found ? best.x : std::numeric_limits<double>::quiet_NaN();
  *outY = best.found ? best.y : 0;
  *outComplex = best.found && best.complexPhase;
}

// The roots of a quadratic c[0]*x^2 + c[1]*x + c[2] with real coefficients and c[0] != 0, root 0 the one
// with +sqrt(D) (and with the positive imaginary part). True for a non-real pair.
bool Quadratic(double c0, double c1, double c2, double* rootRe, double* rootIm) {
  const double d = c1 * c1 - 4 * c0 * c2;
  if (d >= 0) {
    // The root without cancellation first, the other from the product of the roots.
    const double sq = std::sqrt(d);
    const double q = c1 < 0 ? (sq - c1) / 2 : -(c1 + sq) / 2;
    const double big = q / c0, small = q != 0 ? c2 / q : 0;
    Put(rootRe, 0, c1 < 0 ? big : small);
    Put(rootRe, 1, c1 < 0 ? small : big);
    Put(rootIm, 0, 0);
    Put(rootIm, 1, 0);
    return false;
  }
  const double re = c1 / (-2 * c0), sq = std::sqrt(-d);
  Put(rootRe, 0, re);
  Put(rootRe, 1, re);
  if (sq >= 1e-7) {
    Put(rootIm, 0, sq / (2 * c0));
    Put(rootIm, 1, -sq / (2 * c0));
    return true;
  }
  Put(rootIm, 0, 0);
  Put(rootIm, 1, 0);
  return false;
}

// Laguerre on a real polynomial of degree m >= 1 with c[0] != 0 and c[m] != 0.
bool RootsRealFinite(double* c, int64_t m, double* rootRe, double* rootIm) {
  const double scale = 1 / At(c, 0);
  Put(c, 0, 1);
  for (int64_t k = 1; k <= m; ++k) Put(c, k, At(c, k) * scale);
  bool pairs = false;
  while (m > 2) {
    double x = 0, y = 0;
    bool complexPhase = false;
    LaguerreReal(c, m, &x, &y, &complexPhase);
    if (!complexPhase || std::fabs(y) < StepTolerance(m)) {
      Put(rootRe, m - 1, x);
      Put(rootIm, m - 1, 0);
      for (int64_t k = 1; k <= m; ++k) Put(c, k, At(c, k) + x * At(c, k - 1));
      m -= 1;
      continue;
    }
    const double ay = std::fabs(y), q = x * x + y * y;
    Put(rootRe, m - 1, x);
    Put(rootIm, m - 1, ay);
    Put(rootRe, m - 2, x);
    Put(rootIm, m - 2, -ay);
    for (int64_t k = 1; k <= m; ++k) {
      const double prev2 = k >= 2 ? At(c, k - 2) : 0;
      Put(c, k, At(c, k) + 2 * x * At(c, k - 1) - q * prev2);
    }
    m -= 2;
    pairs = true;
  }
  if (m == 2) return Quadratic(At(c, 0), At(c, 1), At(c, 2), rootRe, rootIm) || pairs;
  Put(rootRe, 0, -At(c, 1) / At(c, 0));
  Put(rootIm, 0, 0);
  return pairs;
}

// Complex Laguerre with deflation on a polynomial of degree m >= 1 with c[0] != 0 and c[m] != 0.
void RootsComplexFinite(Planes c, int64_t m, double* rootRe, double* rootIm) {
  while (m >= 2) {
    const double f = StepTolerance(m);
    Candidate best;
    Cx z{1, -1};
    bool accepted = false;
    for (int restart = 0; restart <= 10 && !accepted; ++restart) {
      z = {restart == 0 ? 1.0 : double(restart), -1};
      bool ended = false;
      for (int step = 0; step < 200; ++step) {
        const Cx delta = LaguerreStep(Evaluate(c.re, c.im, m, z), m);
        if (StepEnds(delta, f)) {
          ended = true;
          break;
        }
        z = z - delta;
      }
      if (ended && !std::isnan(z.re) && !std::isnan(z.im)) {
        accepted = true;
      } else {
        best.Offer(z.re, z.im, true, Norm2(Evaluate(c.re, c.im, m, z).p));
      }
    }
    if (!accepted && best.found) z = {best.x, best.y};
    Put(rootRe, m - 1, z.re);
    Put(rootIm, m - 1, z.im);
    // Synthetic division by (x - z); the remainder c[m] is dropped.
    Cx b = c.Get(0);
    for (int64_t k = 0; k + 1 < m; ++k) {
      b = c.Get(k + 1) + z * b;
      c.Set(k + 1, b);
    }
    m -= 1;
  }
  const Cx r = Divide(c.Get(1), c.Get(0));
  Put(rootRe, 0, -r.re);
  Put(rootIm, 0, -r.im);
}

// The characteristic polynomial of a matrix with an infinite or NaN element: 1, then NaN coefficients.
bool NaNCharPoly(const double* aRe, const double* aIm, int64_t n, double* cRe, double* cIm) {
  if (!ZIAHasNonFinite(aRe, aIm, n * n)) return false;
  Put(cRe, 0, 1);
  ZIAFillNaN(cRe + 1, n);
  if (cIm) {
    for (int64_t k = 0; k <= n; ++k) Put(cIm, k, 0);
  }
  return true;
}

// Coefficients c[0..m] (c[0] and c[m] non-zero; im may be null) whose ratios to c[0] span more than the
// double range are rewritten for the variable y = x / 2^e with the e that brings |c[m]| near |c[0]| (c[k]
// times 2^-ek, exact but for underflow): the normalised polynomial then holds no overflowed coefficient.
// Returns e (0: unchanged); the roots found are multiplied by 2^e.
int BalanceVariable(double* re, double* im, int64_t m) {
  const auto exponent = [&](int64_t k) {
    const double a = std::fabs(At(re, k)), b = im ? std::fabs(At(im, k)) : 0;
    return std::ilogb(a > b ? a : b);
  };
  const int first = exponent(0);
  bool extreme = false;
  for (int64_t k = 1; k <= m && !extreme; ++k) {
    const double a = At(re, k), b = im ? At(im, k) : 0;
    extreme = (a != 0 || b != 0) && std::abs(exponent(k) - first) > 900;
  }
  if (!extreme) return 0;
  const int e = int(std::lround(double(exponent(m) - first) / double(m)));
  for (int64_t k = 1; k <= m; ++k) {
    Put(re, k, std::scalbn(At(re, k), int(-e * k)));
    if (im) Put(im, k, std::scalbn(At(im, k), int(-e * k)));
  }
  return e;
}

bool RootsEigRealFinite(double* p, int64_t m, double* re, double* im, double* work);
void RootsEigComplexFinite(Planes p, int64_t m, double* re, double* im, double* work);

// Newton steps on the roots the companion matrix gave (a few each, kept only while |P| falls): the
// eigenvalues are accurate relative to the largest root, so a root far smaller than it may come out as 0
// or with few digits; one step from there recovers it from the polynomial's own coefficients.
void PolishRoots(const double* cRe, const double* cIm, int64_t m, double* re, double* im) {
  // Only roots far below the largest: elsewhere the eigenvalues are as good as Newton makes them, and a
  // cluster of equal roots would only drift apart.
  double largest = 0;
  for (int64_t i = 0; i < m; ++i) largest = std::max(largest, std::fabs(At(re, i)) + std::fabs(At(im, i)));
  for (int64_t i = 0; i < m; ++i) {
    Cx z{At(re, i), At(im, i)};
    if (!(std::fabs(z.re) + std::fabs(z.im) <= 1e-8 * largest)) continue;
    Values v = Evaluate(cRe, cIm, m, z);
    // Sizes as |re| + |im|: squares of the tiny values met here would underflow.
    const auto size = [](Cx a) { return std::fabs(a.re) + std::fabs(a.im); };
    for (int step = 0; step < 3; ++step) {
      const double residual = size(v.p);
      if (!(residual > 0) || !std::isfinite(residual) || size(v.d1) == 0) break;
      const Cx next = z - Divide(v.p, v.d1);
      if (!std::isfinite(next.re) || !std::isfinite(next.im)) break;
      const Values w = Evaluate(cRe, cIm, m, next);
      if (!(size(w.p) < residual)) break;
      z = next;
      v = w;
    }
    // A real polynomial's real root stays real.
    Put(re, i, z.re);
    Put(im, i, cIm == nullptr && At(im, i) == 0 ? 0.0 : z.im);
  }
}

// Multiplies the n roots by 2^e.
void ScaleRoots(double* re, double* im, int64_t n, int e) {
  for (int64_t i = 0; e != 0 && i < n; ++i) {
    Put(re, i, std::scalbn(At(re, i), e));
    Put(im, i, std::scalbn(At(im, i), e));
  }
}

}  // namespace

void PolyReal(const double* roots, int64_t n, double* c) {
  Put(c, 0, 1);
  for (int64_t i = 0; i < n; ++i) {
    const double r = At(roots, i);
    Put(c, i + 1, 0);
    for (int64_t k = i + 1; k >= 1; --k) Put(c, k, At(c, k) - r * At(c, k - 1));
  }
}

bool PolyComplex(const double* rootRe, const double* rootIm, int64_t n, double* cRe, double* cIm) {
  // Every non-real value must occur exactly as often as its conjugate (a NaN value matches nothing, not
  // even itself); this is what pairing each root with a later unpaired conjugate achieves.
  bool paired = true;
  for (int64_t i = 0; i < n && paired; ++i) {
    const double re = At(rootRe, i), im = At(rootIm, i);
    if (im == 0) continue;
    int64_t same = 0, conjugate = 0;
    for (int64_t j = 0; j < n; ++j) {
      const double r = At(rootRe, j), s = At(rootIm, j);
      if (r == re && s == im) ++same;
      if (r == re && s == -im) ++conjugate;
    }
    paired = same > 0 && same == conjugate;
  }
  const Planes c{cRe, cIm};
  c.Set(0, {1, 0});
  for (int64_t i = 0; i < n; ++i) {
    const Cx z{At(rootRe, i), At(rootIm, i)};
    c.Set(i + 1, {0, 0});
    for (int64_t k = i + 1; k >= 1; --k) c.Set(k, c.Get(k) - z * c.Get(k - 1));
  }
  if (paired)
    for (int64_t k = 0; k <= n; ++k) Put(cIm, k, 0);
  return paired;
}

namespace {

// Whether every element of the n x n a below its subdiagonal is zero (upper Hessenberg), or with lower, every
// element above its superdiagonal.
bool IsHessenberg(const double* a, int64_t n, bool lower) {
  for (int64_t i = 2; i < n; ++i)
    for (int64_t j = 0; j + 1 < i; ++j)
      if (At(a, lower ? j * n + i : i * n + j) != 0) return false;
  return true;
}

// The exponent e of the power of two 2^e that sizes the leading-block recurrence below: the largest
// geometric mean |h_im h_(i+1,i) ... h_(m,m-1)|^(1/(m-i+1)) over its terms (i = m: the diagonal), in powers of
// two. The coefficient of x^(k-j) is a sum of products of such terms covering j indices, so in units of 2^e
// no term exceeds about 1, however graded H is (a companion matrix of a polynomial in s/k has entries
// from 1 to k^n and roots of size k).
int RecurrenceExponent(const double* l, int64_t n) {
  const auto h = [&](int64_t i, int64_t m) { return At(l, m * n + i); };
  int e = std::numeric_limits<int>::min();
  for (int64_t m = 0; m < n; ++m) {
    int64_t chain = 0;  // the sum of the subdiagonal exponents h_(i+1,i) .. h_(m,m-1)
    for (int64_t i = m; i >= 0; --i) {
      if (i < m) {
        const double sub = h(i + 1, i);
        if (sub == 0) break;
        chain += std::ilogb(sub);
      }
      const double v = h(i, m);
      if (v == 0) continue;
      const int64_t length = m - i + 1, total = chain + std::ilogb(v);
      // The ceiling of total / length.
      const int64_t mean = total >= 0 ? (total + length - 1) / length : -((-total) / length);
      if (mean > e) e = int(mean);
    }
  }
  return e == std::numeric_limits<int>::min() ? 0 : e;
}

// det(xI - H) of an upper Hessenberg H given as its transpose L (row m of L is column m of H), by the
// recurrence over the leading blocks H_k (k x k):
//   p_k = (x - h_mm) p_(k-1) - sum over i < m of h_im (h_(i+1,i) ... h_(m,m-1)) p_i,   m = k - 1, p_0 = 1,
// run for 2^-e H (RecurrenceExponent) with each term's power of two applied once, so no partial product of
// a graded H overflows or underflows; coefficient j is then scaled by 2^(ej). Row m of L is spent once p_k
// is formed, so p_k (k + 1 coefficients) is kept there, over the subdiagonal element h_(m+1,m): the
// subdiagonal is copied to work (n doubles) first. p_n goes to c.
void HessenbergCharPoly(double* l, int64_t n, double* c, double* work) {
  const auto h = [&](int64_t i, int64_t m) { return At(l, m * n + i); };
  const auto p = [&](int64_t i, int64_t t) { return i == 0 ? 1.0 : At(l, (i - 1) * n + t); };
  const int e = RecurrenceExponent(l, n);
  for (int64_t j = 1; j < n; ++j) Put(work, j, h(j, j - 1));
  Put(c, 0, 1);
  for (int64_t k = 1; k <= n; ++k) {
    const int64_t m = k - 1;
    const double diagonal = std::scalbn(h(m, m), -e);
    for (int64_t t = 0; t <= k; ++t) Put(c, t, (t < k ? p(m, t) : 0) - (t >= 1 ? diagonal * p(m, t - 1) : 0));
    double chain = 1;  // h_(i+1,i) ... h_(m,m-1) = chain * 2^chainExp, chain in [0.5, 1)
    int chainExp = 0;
    for (int64_t i = m - 1; i >= 0; --i) {
      int ex = 0;
      chain = std::frexp(chain * At(work, i + 1), &ex);
      chainExp += ex;
      if (chain == 0) break;
      const double g = std::scalbn(h(i, m) * chain, chainExp - int(e * (m - i + 1)));
      if (g == 0) continue;
      for (int64_t t = 0; t <= i; ++t) Put(c, t + k - i, At(c, t + k - i) - g * p(i, t));
    }
    if (k < n)
      for (int64_t t = 0; t <= k; ++t) Put(l, m * n + t, At(c, t));
  }
  for (int64_t j = 1; e != 0 && j <= n; ++j) Put(c, j, std::scalbn(At(c, j), int(e * j)));
}

}  // namespace

bool CharPolyReal(double* a, int64_t n, double* c, double* work, bool* realPairs) {
  if (n < 0) n = 0;
  if (realPairs) *realPairs = true;
  if (NaNCharPoly(a, nullptr, n, c, nullptr)) return true;
  // Hessenberg matrices, companion forms among them, go to the recurrence as they are: it forms each
  // coefficient of a companion matrix from one element, exactly. Others are scaled towards unit size and
  // balanced (exact similarities: the polynomial of 2^-e A has coefficient k times 2^-ek) and reduced by
  // orthogonal similarity first.
  int e = 0;
  if (!IsHessenberg(a, n, true)) {
    if (!IsHessenberg(a, n, false)) {
      double largest = 0;
      for (int64_t k = 0; k < n * n; ++k) largest = Max(largest, std::fabs(At(a, k)));
      e = largest > 0 ? std::ilogb(largest) : 0;
      for (int64_t k = 0; e != 0 && k < n * n; ++k) Put(a, k, std::scalbn(At(a, k), -e));
      BalanceMatrix(a, nullptr, n, work);
      HessenbergReal(a, n, nullptr, work);
    }
    TransposeSquare(a, n);
  }
  HessenbergCharPoly(a, n, c, work);
  for (int64_t k = 1; e != 0 && k <= n; ++k) Put(c, k, std::scalbn(At(c, k), int(e * k)));
  return true;
}

void CharPolyComplex(double* aRe, double* aIm, int64_t n, double* cRe, double* cIm, int64_t* perm) {
  if (NaNCharPoly(aRe, aIm, n, cRe, cIm)) return;
  const Planes a{aRe, aIm}, c{cRe, cIm};
  const auto at = [n](int64_t i, int64_t j) { return i * n + j; };
  c.Set(0, {1, 0});
  for (int64_t i = 0; i < n; ++i) perm[i] = i;
  int64_t degree = 0;  // of the product so far, held in c
  for (int64_t s = 0; s < n;) {
    // Reduce the block starting at position s to Hessenberg form with a unit subdiagonal, until no pivot
    // is left: then positions s .. t-1 form a diagonal block that nothing below it couples back to.
    int64_t t = s + 1;
    for (; t < n; ++t) {
      const int64_t e0 = perm[t - 1];
      int64_t best = t;
      double bestSize = -1;
      for (int64_t l = t; l < n; ++l) {
        const Cx v = a.Get(at(perm[l], e0));
        const double size = std::fabs(v.re) + std::fabs(v.im);
        if (size > bestSize) {
          bestSize = size;
          best = l;
        }
      }
      if (bestSize == 0) break;  // no pivot left (NaN candidates go on and spread)
      const int64_t swap = perm[t];
      perm[t] = perm[best];
      perm[best] = swap;
      const int64_t e = perm[t];
      const Cx p = a.Get(at(e, e0));
      const double p2 = Norm2(p);
      const Cx inv{p.re / p2, -p.im / p2};
      for (int64_t i = 0; i < n; ++i) a.Set(at(i, e), a.Get(at(i, e)) * p);
      for (int64_t j = 0; j < n; ++j) a.Set(at(e, j), a.Get(at(e, j)) * inv);
      for (int64_t l = t + 1; l < n; ++l) {
        const int64_t v = perm[l];
        const Cx mult = a.Get(at(v, e0));
        if (IsZero(mult)) continue;
        for (int64_t j = 0; j < n; ++j) a.Set(at(v, j), a.Get(at(v, j)) - mult * a.Get(at(e, j)));
        for (int64_t i = 0; i < n; ++i) a.Set(at(i, e), a.Get(at(i, e)) + mult * a.Get(at(i, v)));
      }
    }
    // Reduce the block to companion form: its first row then holds minus its polynomial's coefficients.
    for (int64_t i = t - 2; i >= s; --i) {
      const int64_t u = perm[i + 1], left = perm[i];
      for (int64_t j = i + 1; j < t; ++j) {
        const int64_t w = perm[j];
        const Cx mult = a.Get(at(u, w));
        if (IsZero(mult)) continue;
        for (int64_t r = 0; r < n; ++r) a.Set(at(r, w), a.Get(at(r, w)) - mult * a.Get(at(r, left)));
        for (int64_t k = 0; k < n; ++k) a.Set(at(left, k), a.Get(at(left, k)) + mult * a.Get(at(w, k)));
      }
    }
    // c <- c * q with q = x^b - A(first, block columns) . powers; in place from the highest power down.
    const int64_t b = t - s, first = perm[s];
    for (int64_t i = degree + b; i >= 0; --i) {
      Cx sum = i <= degree ? c.Get(i) : Cx{0, 0};
      for (int64_t j = 1; j <= b && j <= i; ++j) {
        if (i - j > degree) continue;
        sum = sum - a.Get(at(first, perm[s + j - 1])) * c.Get(i - j);
      }
      c.Set(i, sum);
    }
    degree += b;
    s = t;
  }
}

bool RootsReal(double* c, int64_t n, double* rootRe, double* rootIm) {
  if (n < 1) return false;
  const Finite f = StripZeros(c, nullptr, n, rootRe, rootIm);
  if (f.degree < 1) return false;
  return RootsRealFinite(c + f.lead, f.degree, rootRe + f.lead, rootIm + f.lead);
}

void RootsComplex(double* cRe, double* cIm, int64_t n, double* rootRe, double* rootIm) {
  bool real = true;
  for (int64_t k = 0; k <= n && real; ++k) real = At(cRe, k) + At(cIm, k) == At(cRe, k);
  if (real) {
    RootsReal(cRe, n, rootRe, rootIm);
    return;
  }
  if (n < 1) return;
  const Finite f = StripZeros(cRe, cIm, n, rootRe, rootIm);
  if (f.degree < 1) return;
  RootsComplexFinite(Planes{cRe + f.lead, cIm + f.lead}, f.degree, rootRe + f.lead, rootIm + f.lead);
}

bool RootsEigReal(double* c, int64_t n, double* rootRe, double* rootIm, double* work) {
  if (n < 1) return false;
  const Finite f = StripZeros(c, nullptr, n, rootRe, rootIm);
  const int64_t m = f.degree;
  if (m < 1) return false;
  double* re = rootRe + f.lead;
  double* im = rootIm + f.lead;
  const int e = ZIAHasNonFinite(c + f.lead, nullptr, m + 1) ? 0 : BalanceVariable(c + f.lead, nullptr, m);
  const bool pairs = RootsEigRealFinite(c + f.lead, m, re, im, work);
  if (m >= 2) PolishRoots(c + f.lead, nullptr, m, re, im);
  ScaleRoots(re, im, m, e);
  return pairs;
}

namespace {

// RootsEigReal past the zero coefficients: p[0] and p[m] are non-zero.
bool RootsEigRealFinite(double* p, int64_t m, double* re, double* im, double* work) {
  if (m == 1) {
    Put(re, 0, -At(p, 1) / At(p, 0));
    Put(im, 0, 0);
    return false;
  }
  if (ZIAHasNonFinite(p, nullptr, m + 1)) {
    // The companion matrix would hold Inf or NaN: the roots are unknown.
    ZIAFillNaN(re, m);
    for (int64_t i = 0; i < m; ++i) Put(im, i, 0);
    return false;
  }
  double* companion = work;
  const double lead = At(p, 0);
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < m; ++j) Put(companion, i * m + j, i == 0 ? -At(p, j + 1) / lead : (j == i - 1 ? 1 : 0));
  if (!EigReal(companion, m, reinterpret_cast<int64_t*>(work + m * m), re, im))
    return RootsRealFinite(p, m, re, im);
  for (int64_t i = 0; i < m; ++i)
    if (!(At(im, i) == 0)) return true;
  return false;
}

}  // namespace

void RootsEigComplex(double* cRe, double* cIm, int64_t n, double* rootRe, double* rootIm, double* work) {
  if (n < 1) return;
  const Finite f = StripZeros(cRe, cIm, n, rootRe, rootIm);
  const int64_t m = f.degree;
  if (m < 1) return;
  double* re = rootRe + f.lead;
  double* im = rootIm + f.lead;
  const bool finite = !ZIAHasNonFinite(cRe + f.lead, cIm + f.lead, m + 1);
  const int e = finite ? BalanceVariable(cRe + f.lead, cIm + f.lead, m) : 0;
  RootsEigComplexFinite(Planes{cRe + f.lead, cIm + f.lead}, m, re, im, work);
  if (m >= 2) PolishRoots(cRe + f.lead, cIm + f.lead, m, re, im);
  ScaleRoots(re, im, m, e);
}

namespace {

// RootsEigComplex past the zero coefficients.
void RootsEigComplexFinite(Planes p, int64_t m, double* re, double* im, double* work) {
  const Cx lead = p.Get(0);
  if (m == 1) {
    const Cx r = Divide(p.Get(1), lead);
    Put(re, 0, -r.re);
    Put(im, 0, -r.im);
    return;
  }
  if (ZIAHasNonFinite(p.re, p.im, m + 1)) {
    ZIAFillNaN(re, m);
    for (int64_t i = 0; i < m; ++i) Put(im, i, 0);
    return;
  }
  const Planes companion{work, work + m * m};
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < m; ++j) {
      if (i == 0) {
        const Cx r = Divide(p.Get(j + 1), lead);
        companion.Set(j, {-r.re, -r.im});
      } else {
        companion.Set(i * m + j, {j == i - 1 ? 1.0 : 0.0, 0});
      }
    }
  if (!SchurComplex(companion.re, companion.im, m, nullptr, nullptr, work + 2 * m * m)) {
    RootsComplexFinite(p, m, re, im);
    return;
  }
  for (int64_t i = 0; i < m; ++i) {
    Put(re, i, At(companion.re, i * m + i));
    Put(im, i, At(companion.im, i * m + i));
  }
}

}  // namespace
