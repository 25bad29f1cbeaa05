#include "numerics/zia_specfun.h"

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "numerics/zia_elementwise.h"

namespace {

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrt2 = std::numbers::sqrt2;
constexpr double kSqrtTwoOverPi = 0.7978845608028654;
constexpr double kPi = std::numbers::pi;
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kEps = 2.220446049250313e-16;
// The continued fractions' guard against a zero denominator, and its reciprocal (both as stored).
constexpr double kTiny = 2.2251e-308;
constexpr double kHuge = 4.494180036852276e+307;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int64_t Selector(void* param) { return int64_t(reinterpret_cast<uintptr_t>(param)); }

// 1/d, or the guard value when d is too small to invert.
double GuardedReciprocal(double d) { return std::fabs(d) < kTiny ? kHuge : 1 / d; }
double Guarded(double c) { return std::fabs(c) < kTiny ? kTiny : c; }

// The continued fraction of the incomplete beta function at (p, q, y); false when it does not settle.
bool BetaFraction(double p, double q, double y, double* out) {
  double c = 1;
  double d = GuardedReciprocal(1 - (p + q) * y / (p + 1));
  double h = d;
  for (int m = 1; m <= 99; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (q - m) * y / ((p - 1 + m2) * (p + m2));
    d = GuardedReciprocal(1 + aa * d);
    c = Guarded(1 + aa / c);
    h *= d * c;
    aa = -(p + m) * (p + q + m) * y / ((p + m2) * (p + 1 + m2));
    d = GuardedReciprocal(1 + aa * d);
    c = Guarded(1 + aa / c);
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < kEps) {
      *out = h;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// exp(-x^2) with the rounding of x^2 carried (x^2 = hi + lo exactly), so that it stays within a few ulps for
// large x.
double ExpMinusSquare(double x) {
  const double hi = x * x, lo = std::fma(x, x, -hi);
  if (!(hi <= 746)) return 0;  // beyond the smallest double (an infinite x too)
  return std::exp(-hi) * (1 - lo);
}

// erf(x) for |x| < 1 from its Taylor series (the terms fall at least as fast as 1/n!).
double ErfSeries(double x) {
  const double x2 = x * x;
  double term = x, sum = x;
  for (int k = 1; k < 40; ++k) {
    term *= -x2 / k;
    const double add = term / (2 * k + 1);
    sum += add;
    if (std::fabs(add) <= 1e-17 * std::fabs(sum)) break;
  }
  return kTwoOverSqrtPi * sum;
}

// erfc(x) for 1/2 <= x < 1, where 1 - erf(x) would lose the bits erfc has below erf's: the Taylor series
// about 3/4, whose derivatives are (-1)^n 2/sqrt(pi) e^(-x^2) H_(n-1)(x) with the Hermite polynomials H.
double ErfcNearOne(double x) {
  constexpr double kCentre = 0.75;
  constexpr double kErfcCentre = 0.28884436634648486;     // erfc(3/4)
  constexpr double kSlopeCentre = 0.6429310691952074;     // 2/sqrt(pi) e^(-9/16)
  const double h = x - kCentre;                           // exact
  double hPrev = 1, hCur = 2 * kCentre;                   // H_0, H_1 at the centre
  double power = -h, sum = power * hPrev;                 // n = 1: -h H_0
  for (int n = 2; n < 40; ++n) {
    power *= -h / n;                                      // (-h)^n / n!
    const double add = power * hCur;
    sum += add;
    const double next = 2 * kCentre * hCur - 2 * (n - 1) * hPrev;
    hPrev = hCur, hCur = next;
    if (std::fabs(add) <= 1e-18) break;
  }
  return kErfcCentre + kSlopeCentre * sum;
}

// erfcx(a) = exp(a^2) erfc(a) for a >= 1: the continued fraction of the Mills ratio, evaluated from a depth
// that settles it to the last bit (250/a^2 + 20 terms).
double ErfcxFraction(double a) {
  const double t = kSqrt2 * a;
  const int n = a < 1e8 ? int(250 / (a * a)) + 20 : 20;
  double r = 0;
  for (int k = n - 1; k >= 1; --k) r = 1 / (t + k * r);
  return kSqrtTwoOverPi * r;
}

}  // namespace

double sfErf(int kind, double x) {
  if (std::isnan(x)) return x;
  const double a = std::fabs(x);
  if (a < 1) {
    const double s = ErfSeries(x);
    if (kind == 0) return s;
    const double e = x >= 0.5 ? ErfcNearOne(x) : 1 - s;
    return kind == 1 ? e : e * std::exp(x * x);
  }
  const double cx = ErfcxFraction(a);       // erfcx(a)
  const double e = cx * ExpMinusSquare(a);  // erfc(a)
  if (kind == 2) {
    if (x > 0) return cx;
    const double hi = x * x, lo = std::fma(x, x, -hi);  // exp(x^2) with the rounding of x^2 carried
    if (std::isinf(hi)) return kInf;
    return 2 * (std::exp(hi) * (1 + lo)) - cx;
  }
  if (kind == 1) return x > 0 ? e : 2 - e;
  return x > 0 ? 1 - e : e - 1;
}

namespace {

// erfcinv(z) for 0 < z <= 0.5 (x >= 0.47): a tail approximation, then Newton steps on
// log erfc(r) = log erfcx(r) - r^2, which stay well scaled however far out r is.
double ErfcInvTail(double z) {
  const double logZ = std::log(z);
  const double t = std::sqrt(-(logZ - std::log(2.0)));
  const double num = ((1.641345311 * t + 3.429567803) * t - 1.624906493) * t - 1.970840454;
  const double den = 1 + t * (1.6370678 * t + 3.5438892);
  double r = num / den;
  for (int step = 0; step < 12; ++step) {
    const double cx = sfErf(2, r);
    const double hi = r * r, lo = std::fma(r, r, -hi);
    const double dr = ((std::log(cx) - logZ) - hi - lo) * cx / kTwoOverSqrtPi;
    r += dr;
    if (std::fabs(dr) <= 1e-17 * std::fabs(r)) break;
  }
  return r;
}

}  // namespace

double sfErfInv(double x) {
  if (x == 1) return kInf;
  if (x == -1) return -kInf;
  if (x > 1 || x < -1) return kNaN;
  if (!(std::fabs(x) <= 0.5)) return x > 0 ? ErfcInvTail(1 - x) : -ErfcInvTail(1 + x);  // 1 -/+ x exact
  const double z = x * x;
  const double num = x * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899);
  const double den = 1 + z * (((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725);
  double r = num / den;
  for (int step = 0; step < 3; ++step) r -= (sfErf(0, r) - x) / (kTwoOverSqrtPi * std::exp(-r * r));
  return r;
}

double sfErfcInv(double y) {
  // From y itself near 0 and 2, not through 1 - y (which rounds to 1 below about 1e-16).
  if (y > 0 && y <= 0.5) return ErfcInvTail(y);
  if (y >= 1.5 && y < 2) return -ErfcInvTail(2 - y);  // exact
  return sfErfInv(1 - y);
}

double sfGamma(int factorialFlag, double x) {
  if (std::isnan(x) || std::isinf(x)) {
    if (!factorialFlag) return x;
    return x > 0 ? x : kNaN;
  }
  double y = x;
  if (factorialFlag) {
    if (x < 0 || std::floor(x + 0.5) != x) return kNaN;
    // Every k! up to 22! is a double exactly (its odd part has fewer than 53 bits), so the product is exact
    // where the rational approximation below is not (17! would be off by one).
    if (x <= 22) {
      double f = 1;
      for (int k = 2; k <= int(x); ++k) f *= k;
      return f;
    }
    y = x + 1;
  } else if (x == 0) {
    return std::copysign(kInf, x);  // the limit from the side of the zero's sign
  }
  double reflection = 0, c = y;
  const bool reflected = y <= 0;
  if (reflected) {
    const double t = -y, f = std::floor(t);
    reflection = kPi / std::sin(kPi * (t - f));
    if (std::fmod(f, 2) == 0) reflection = -reflection;
    c = 1 - y;
  }
  const double d = c + 1 < 2 ? c + 1 : c;
  double g;
  if (d < 12) {
    static constexpr double kP[8] = {-1.716185138865495,  24.76565080557592,  -379.80425647094563,
                                     629.3311553128184,   866.9662027904133,  -31451.272968848367,
                                     -36144.413418691176, 66456.14382024054};
    static constexpr double kQ[8] = {-30.840230011973897, 315.35062697960416, -1015.1563674902192,
                                     -3107.771671572311,  22538.11842098015,  4755.846277527881,
                                     -134659.9598649693,  -115132.25967555349};
    const int n = int(std::trunc(std::floor(d) - 1));
    const double z = d - n, e = z - 1;
    double num = 0, den = 1;
    for (int i = 0; i < 8; ++i) {
      num = num * e + kP[i];
      den = den * e + kQ[i];
    }
    g = 1 + e * num / den;
    if (c + 1 < 2) g /= e;
    for (int i = 0; i < n; ++i) g *= z + i;
  } else {
    const double f = d * d;
    g = std::exp(((((((0.0057083835261 / f - 0.001910444077728) / f + 0.00084171387781295) / f -
                     0.0005952379913043012) / f + 0.0007936507935003503) / f - 0.0027777777777776816) / f +
                  0.08333333333333333) / d - d + 0.9189385332046728 + (d - 0.5) * std::log(d));
  }
  if (factorialFlag) return std::floor(g + 0.5);
  return reflected ? reflection / g : g;
}

double sfLnGamma(double x) {
  const double ser = 1.000000000190015 + 76.18009172947146 / (x + 1) - 86.5053203291677 / (x + 2) +
                     24.01409824083091 / (x + 3) - 1.231739572450155 / (x + 4) + 0.0012086509738661 / (x + 5) -
                     5.395239384953e-06 / (x + 6);
  return (x + 0.5) * std::log(x + 5.5) - (x + 5.5) + std::log(kSqrtTwoPi * ser / x);
}

bool sfGammaInc(double* out, double a, double x) {
  const double prefix = std::exp(a * std::log(x) - x - sfLnGamma(a));
  if (x < a + 1) {
    double ap = a, del = 1 / a, sum = del;
    for (int n = 0; n < 100; ++n) {
      ap += 1;
      del *= x / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * kEps) {
        *out = prefix * sum;
        return true;
      }
    }
    return false;
  }
  double b = x + 1 - a, c = kHuge, d = 1 / b, h = d;
  for (int i = 1; i <= 99; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = GuardedReciprocal(an * d + b);
    c = Guarded(b + an / c);
    h *= d * c;
    if (std::fabs(d * c - 1) < kEps) {
      *out = 1 - prefix * h;
      return true;
    }
  }
  return false;
}

bool sfnBetaInc(double* out, double x, double a, double b) {
  if (x < 0 || x > 1) {
    *out = kNaN;
    return true;
  }
  const double bt = (x == 0 || x == 1) ? 0
                                        : std::exp(sfLnGamma(a + b) - sfLnGamma(a) - sfLnGamma(b) + a * std::log(x) +
                                                   b * std::log(1 - x));
  double f = 0;
  if (x < (a + 1) / (a + b + 2)) {
    if (!BetaFraction(a, b, x, &f)) return false;
    *out = bt * f / a;
  } else {
    if (!BetaFraction(b, a, 1 - x, &f)) return false;
    *out = 1 - bt * f / b;
  }
  return true;
}

// --- Rows ------------------------------------------------------------------------------------------------------

int XF_Erf(ZIAContext* ctx, int64_t, int64_t, void* param) {
  switch (Selector(param)) {
    case 1: return MapInPlace(ctx, [](double x) { return sfErf(0, x); });
    case 2: return MapInPlace(ctx, [](double x) { return sfErf(1, x); });
    case 3: return MapInPlace(ctx, [](double x) { return sfErf(2, x); });
    case 11: return MapInPlace(ctx, sfErfInv);
    case 12: return MapInPlace(ctx, sfErfcInv);
    default: return ZIA_ERR_ILLEGAL;
  }
}

int XF_Gamma(ZIAContext* ctx, int64_t, int64_t, void* param) {
  switch (Selector(param)) {
    case 1: return MapInPlace(ctx, [](double x) { return sfGamma(0, x); });
    case 2: return MapInPlace(ctx, [](double x) { return x < 0 ? kNaN : sfLnGamma(x); });
    case 3: return MapInPlace(ctx, [](double x) { return sfGamma(1, x); });
    default: return ZIA_ERR_ILLEGAL;
  }
}

int XF_GammaInc(ZIAContext* ctx, int64_t, int64_t, void*) {
  // gammainc(x, a) = P(a, x).
  return MapIntoArgument(ctx, 2, [](double* out, const double* v) { return sfGammaInc(out, v[1], v[0]); });
}

int XF_Beta(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const bool logarithm = Selector(param) == 2;
  return MapIntoArgument(ctx, 2, [logarithm](double* out, const double* v) {
    const double a = v[0], b = v[1];
    if (a < 0 || b < 0) {
      *out = kNaN;
    } else {
      const double l = sfLnGamma(a) + sfLnGamma(b) - sfLnGamma(a + b);
      *out = logarithm ? l : std::exp(l);
    }
    return true;
  });
}

int XF_SpecFn3(ZIAContext* ctx, int64_t, int64_t, void*) {
  return MapIntoArgument(ctx, 3, [](double* out, const double* v) { return sfnBetaInc(out, v[0], v[1], v[2]); });
}

int XF_nthroot(ZIAContext* ctx, int64_t, int64_t, void*) {
  return MapIntoArgument(ctx, 2, [](double* out, const double* v) {
    const double x = v[0], n = v[1], t = std::trunc(n);
    const bool oddInteger = n == t && std::fmod(t, 2) != 0;
    *out = x < 0 && oddInteger ? -std::pow(-x, 1 / n) : std::pow(x, 1 / n);
    return true;
  });
}

int XF_hypot(ZIAContext* ctx, int64_t, int64_t, void*) {
  Operands o;
  if (int code = ReadOperands(ctx, 2, &o)) return code;
  double* out = nullptr;
  if (int code = PushResults(ctx, o, 1, &out)) return code;
  for (int64_t i = 0; i < o.count; ++i) {
    // The components in order: re y, re x, im y, im x, as magnitudes.
    double c[4];
    int nc = 0;
    c[nc++] = std::fabs(o.Re(1, i));
    c[nc++] = std::fabs(o.Re(0, i));
    if (o.im[1]) c[nc++] = std::fabs(o.im[1][o.nonScalar[1] ? i : 0]);
    if (o.im[0]) c[nc++] = std::fabs(o.im[0][o.nonScalar[0] ? i : 0]);
    bool infinite = false;
    for (int k = 0; k < nc; ++k) infinite = infinite || std::isinf(c[k]);
    if (infinite) {  // whatever the other components, NaN included
      out[i] = kInf;
      continue;
    }
    double m = c[0];
    for (int k = 1; k < nc; ++k)
      if (c[k] > m || std::isnan(c[k])) m = c[k];  // a NaN component wins over every finite one
    if (std::isnan(m) || m == 0) {
      out[i] = m;
      continue;
    }
    double sum = 0;
    for (int k = 0; k < nc; ++k) sum += (c[k] / m) * (c[k] / m);
    out[i] = m * std::sqrt(sum);
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int XF_Coord(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const int64_t kind = Selector(param);
  const bool planar = kind == 'p' || kind == 'P';
  if (nIn != 3 && !(planar && nIn == 2)) return ZIA_ERR_BAD_ARG;
  Operands o;
  if (int code = ReadOperands(ctx, nIn, &o)) return code;
  const int64_t nResults = nOut < 1 ? 1 : nOut > 3 ? 3 : nOut;
  double* r[3] = {};
  if (int code = PushResults(ctx, o, nResults, r)) return code;
  for (int64_t i = 0; i < o.count; ++i) {
    const double a = o.Re(0, i), b = o.Re(1, i), z = nIn == 3 ? o.Re(2, i) : 0;
    double v[3];
    switch (kind) {
      case 'p':  // (x, y[, z]) -> theta, rho, z
        v[0] = std::atan2(b, a);
        v[1] = std::sqrt(b * b + a * a);
        v[2] = z;
        break;
      case 's': {  // (x, y, z) -> azimuth, elevation, r
        v[0] = std::atan2(b, a);
        const double el = std::atan(z / std::sqrt(b * b + a * a));
        v[1] = std::isnan(el) ? 0 : el;
        v[2] = std::sqrt(z * z + b * b + a * a);
        break;
      }
      case 'P':  // (theta, rho[, z]) -> x, y, z
        v[0] = std::cos(a) * b;
        v[1] = std::sin(a) * b;
        v[2] = z;
        break;
      default:  // 'S': (azimuth, elevation, r) -> x, y, z
        v[0] = std::cos(b) * std::cos(a) * z;
        v[1] = std::cos(b) * std::sin(a) * z;
        v[2] = std::sin(b) * z;
        break;
    }
    for (int64_t k = 0; k < nResults; ++k) r[k][i] = v[k];
  }
  return ZIA_RemoveObjects(ctx, nResults, nIn);
}

void ZIABindSpecialFunctionRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_ERF, XF_Erf},         {ZIA_UR_GAMMA, XF_Gamma},       {ZIA_UR_GAMMAINC, XF_GammaInc},
      {ZIA_UR_BETA, XF_Beta},       {ZIA_UR_SPECFN3, XF_SpecFn3},   {ZIA_UR_HYPOT, XF_hypot},
      {ZIA_UR_NTHROOT, XF_nthroot}, {ZIA_UR_COORD, XF_Coord},
  };
  ZIA_BindUpperRows(kRows);
}
