#include "numerics/zia_specfun.h"

#include <climits>
#include <complex>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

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
// The series and continued fractions settle within a few times sqrt(a) terms; the uniform expansion takes over
// from a = 50 where x is within 20 % of a, so these bounds are never near.
constexpr int kMaxFractionTerms = 5000;
constexpr double kUniformFrom = 50;
// From this size of one beta parameter (the other below 1) the expansion about the end the mass sits at takes
// over: its terms fall like k/(2 pi p) at the least, below 1e-20 within its 41 terms.
constexpr double kLargeSmallFrom = 8;

#include "numerics/zia_gammainc_uniform.inc"

int64_t Selector(void* param) { return int64_t(reinterpret_cast<uintptr_t>(param)); }

// 1/d, or the guard value when d is too small to invert.
double GuardedReciprocal(double d) { return std::fabs(d) < kTiny ? kHuge : 1 / d; }
double Guarded(double c) { return std::fabs(c) < kTiny ? kTiny : c; }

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

namespace {

// sin(pi x) with x reduced exactly modulo 2 and then to within a quarter of a zero or an extremum, so that it is
// right to its last digits beside every integer (where sin(pi * x) would round pi * x first).
double SinPi(double x) {
  if (!std::isfinite(x)) return kNaN;
  double r = std::fmod(std::fabs(x), 2.0), sign = std::signbit(x) ? -1 : 1;
  if (r >= 1) r -= 1, sign = -sign;
  if (r > 0.5) r = 1 - r;
  return sign * (r <= 0.25 ? std::sin(kPi * r) : std::cos(kPi * (0.5 - r)));
}

// The Stirling correction lnGamma(x) - ((x - 1/2) ln x - x + ln(2 pi)/2) for x >= 10: its asymptotic series in
// the Bernoulli numbers, B_2k / (2k (2k - 1) x^(2k - 1)), through k = 8 (below 1e-17 from x = 10 on).
double StirlingCorrection(double x) {
  static constexpr double kC[8] = {1.0 / 12, -1.0 / 360, 1.0 / 1260, -1.0 / 1680, 1.0 / 1188, -691.0 / 360360,
                                   1.0 / 156, -3617.0 / 122400};
  const double r = 1 / x, r2 = r * r;
  double sum = 0;
  for (int k = 7; k >= 0; --k) sum = sum * r2 + kC[k];
  return sum * r;
}

constexpr double kHalfLogTwoPi = 0.91893853320467274;

// gamma(1 + e) for 0 <= e <= 1 (a rational approximation in e).
double GammaOnePlus(double e) {
  static constexpr double kP[8] = {-1.716185138865495,  24.76565080557592,  -379.80425647094563,
                                   629.3311553128184,   866.9662027904133,  -31451.272968848367,
                                   -36144.413418691176, 66456.14382024054};
  static constexpr double kQ[8] = {-30.840230011973897, 315.35062697960416, -1015.1563674902192,
                                   -3107.771671572311,  22538.11842098015,  4755.846277527881,
                                   -134659.9598649693,  -115132.25967555349};
  double num = 0, den = 1;
  for (int i = 0; i < 8; ++i) {
    num = num * e + kP[i];
    den = den * e + kQ[i];
  }
  return 1 + e * num / den;
}

// gamma(c) = s * h * h for c >= 10, with h = c^((c - 1/2)/2) and s = e^-c sqrt(2 pi) e^(correction): the two
// halves of the power keep it finite wherever gamma is, and pow of an exact exponent keeps every digit.
void GammaStirlingParts(double c, double* h, double* s) {
  *h = std::pow(c, 0.5 * (c - 0.5));
  *s = std::exp(-c) * kSqrtTwoPi * std::exp(StirlingCorrection(c));
}

// gamma(c) for c > 0.
double GammaPositive(double c) {
  if (c < 1) return GammaOnePlus(c) / c;  // from c itself, not from 1 + c rounded
  if (c < 10) {
    const int n = int(c) - 1;
    const double z = c - n;  // in [1, 2), exact
    double g = GammaOnePlus(z - 1);
    for (int i = 0; i < n; ++i) g *= z + i;
    return g;
  }
  if (c > 171.7) return kInf;
  double h, s;
  GammaStirlingParts(c, &h, &s);
  return s * h * h;
}

// lnGamma(1 + e) - e (1 - Euler's gamma) + ln(1 + e) for |e| <= 1/2: the series of sum_k (-1)^k (zeta(k) - 1)/k e^k,
// whose terms fall like (e/2)^k.
double LnGammaSeriesTail(double e) {
  static constexpr double kC[30] = {
      0.32246703342411322,     -0.067352301053198095,   0.020580808427784548,    -0.0073855510286739853,
      0.0028905103307415233,   -0.001192753911703261,   0.00050966952474304242,  -0.00022315475845357938,
      9.9457512781808534e-5,   -4.4926236738133142e-5,  2.0507212775670692e-5,   -9.4394882752683959e-6,
      4.3748667899074878e-6,   -2.0392157538013662e-6,  9.5514121304074198e-7,   -4.492469198764566e-7,
      2.1207184805554666e-7,   -1.00432248239681e-7,    4.7698101693639806e-8,   -2.2711094608943165e-8,
      1.0838659214896954e-8,   -5.1834750419700467e-9,  2.4836745438024783e-9,   -1.1921401405860912e-9,
      5.731367241678862e-10,   -2.7595228851242331e-10, 1.3304764374244489e-10,  -6.4229645638381e-11,
      3.1044247747322273e-11,  -1.5021384080754142e-11};
  double sum = 0;
  for (int k = 29; k >= 0; --k) sum = sum * e + kC[k];
  return sum * e * e;
}

constexpr double kOneMinusEuler = 0.42278433509846714;

// ln(1 + t) - t, without the cancellation of the difference for small t.
double Log1pMinusX(double t) {
  if (std::fabs(t) > 0.25) return std::log1p(t) - t;
  // -t^2/2 + t^3/3 - ...: 30 terms reach 0.25^30.
  double sum = 0;
  for (int k = 32; k >= 2; --k) sum = sum * -t + 1.0 / k;
  return -sum * t * t;
}

// ln(1 + t) - t in long double, for exponents that reach several hundred.
long double Log1pMinusXL(long double t) {
  if (std::fabs(t) > 0.25L) return std::log1p(t) - t;
  long double sum = 0;
  for (int k = 40; k >= 2; --k) sum = sum * -t + 1.0L / k;
  return -sum * t * t;
}

// a ln(x/x0) - a (x - x0)/x0 for x0 = a/s (s = 1 for the gamma functions): from ln(1 + u) - u with
// u = (x s - a)/a near 0, from the logarithm of x s/a far from it (where u would have lost x's digits).
long double ShiftedLogTerm(long double a, long double x, long double s) {
  const long double u = (x * s - a) / a;
  if (std::fabs(u) <= 0.25L) return a * Log1pMinusXL(u);
  return a * std::log(x * s / a) - a * u;
}

// psi(s) closely enough to carry the rounding of a sum s = a + b through gamma(s): ln s - 1/(2s) - 1/(12 s^2).
double DigammaRough(double s) { return std::log(s) - 0.5 / s - 1 / (12 * s * s); }

// Q(a, x) (or P when lower) for a >= 50 and |x - a| <= a/5 from Temme's uniform expansion:
// erfc(eta sqrt(a/2))/2 + exp(-a eta^2/2)/sqrt(2 pi a) sum_k C_k(eta) a^-k, with eta^2/2 = l - 1 - ln l.
double GammaIncUniform(double a, double x, bool upper) {
  const double t = (x - a) / a;
  const double halfEta2 = -Log1pMinusX(t);
  const double eta = std::copysign(std::sqrt(2 * halfEta2), t);
  double sum = 0;
  for (int k = kUniformTerms - 1; k >= 0; --k) {
    double c = 0;
    for (int j = kUniformDegree - 1; j >= 0; --j) c = c * eta + kUniformCoefficients[k][j];
    sum = sum / a + c;
  }
  const double r = std::exp(-a * halfEta2) / std::sqrt(2 * kPi * a) * sum;
  const double z = eta * std::sqrt(a / 2);
  return upper ? 0.5 * sfErf(1, z) + r : 0.5 * sfErf(1, -z) - r;
}

}  // namespace

double sfSinPi(double x) { return SinPi(x); }

double sfGamma(int factorialFlag, double x) {
  if (std::isnan(x) || std::isinf(x)) {
    if (!factorialFlag) return x;
    return x > 0 ? x : kNaN;
  }
  if (factorialFlag) {
    if (x < 0 || std::floor(x + 0.5) != x) return kNaN;
    // Every k! up to 22! is a double exactly (its odd part has fewer than 53 bits), so the product is exact.
    if (x <= 22) {
      double f = 1;
      for (int k = 2; k <= int(x); ++k) f *= k;
      return f;
    }
    return std::floor(GammaPositive(x + 1) + 0.5);
  }
  if (x == 0) return std::copysign(kInf, x);  // the limit from the side of the zero's sign
  if (x > 0) return GammaPositive(x);
  // Reflection: gamma(x) = pi / (sin(pi x) gamma(1 - x)); at a pole sin(pi x) is a signed zero.
  const double s = SinPi(x), c = 1 - x;
  if (s == 0) return kPi / s;
  if (c > 200) return std::copysign(0.0, s);  // below the smallest double
  if (c < 10) return kPi / (s * GammaPositive(c));
  double h, rest;
  GammaStirlingParts(c, &h, &rest);
  return kPi / s / (rest * h) / h;
}

double sfLnGamma(double x) {
  if (std::isnan(x) || x < 0) return kNaN;
  if (x == 0 || std::isinf(x)) return kInf;
  if (x < 0.5) return -std::log(x) - std::log1p(x) + x * kOneMinusEuler + LnGammaSeriesTail(x);
  if (x < 1.5) {
    const double e = x - 1;  // exact
    return -std::log1p(e) + e * kOneMinusEuler + LnGammaSeriesTail(e);
  }
  if (x < 2.5) {
    const double e = x - 2;  // exact; lnGamma(2 + e) = lnGamma(1 + e) + ln(1 + e)
    return e * kOneMinusEuler + LnGammaSeriesTail(e);
  }
  if (x < 10) return std::log(GammaPositive(x));
  return (x - 0.5) * std::log(x) - x + kHalfLogTwoPi + StirlingCorrection(x);
}

double sfBetaLn(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || a < 0 || b < 0) return kNaN;
  if (a > b) std::swap(a, b);
  if (a == 0 || std::isinf(b)) return a == 0 ? kInf : -kInf;
  if (b < 10) return sfLnGamma(a) + sfLnGamma(b) - sfLnGamma(a + b);
  const double s = a + b;
  // lnGamma(b) - lnGamma(a + b) from Stirling's form, the terms in x and the constants cancelled exactly.
  const double tail = StirlingCorrection(b) - StirlingCorrection(s);
  if (a < 10) return sfLnGamma(a) + (a - (b - 0.5) * std::log1p(a / b)) - a * std::log(s) + tail;
  return -(a - 0.5) * std::log1p(b / a) - (b - 0.5) * std::log1p(a / b) - 0.5 * std::log(s) + kHalfLogTwoPi +
         StirlingCorrection(a) + tail;
}

double sfBeta(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || a < 0 || b < 0) return kNaN;
  if (a > b) std::swap(a, b);
  const double s = a + b;
  if (a == 0) return kInf;
  if (s < 170) {
    // gamma(a + b) at the rounded sum, carried to the exact one: gamma(s + t) = gamma(s) (1 + psi(s) t).
    const double bb = s - a, t = (a - (s - bb)) + (b - bb);
    const double carry = s < 2 ? 1 : 1 - DigammaRough(s) * t;
    return GammaPositive(a) / GammaPositive(s) * GammaPositive(b) * carry;
  }
  // Stirling's form in long double: the exponent reaches 700, whose rounding in doubles would cost 1e-13.
  using LD = long double;
  const LD al = a, bl = b, sl = LD(a) + LD(b);
  const LD tail = LD(StirlingCorrection(b)) - LD(StirlingCorrection(double(sl)));
  if (a < 10) {
    const LD e = al - (bl - 0.5L) * std::log1p(al / bl) - al * std::log(sl) + tail;
    return double(LD(GammaPositive(a)) * std::exp(e));
  }
  const LD e = -(al - 0.5L) * std::log1p(bl / al) - (bl - 0.5L) * std::log1p(al / bl) - 0.5L * std::log(sl) +
               LD(kHalfLogTwoPi) + LD(StirlingCorrection(a)) + tail;
  return double(std::exp(e));
}

namespace {

// x^a e^-x / gamma(a + 1), the factor of the incomplete gamma function's series and fraction. For large a its
// exponent is -a (l - 1 - ln l) with l = x/a, taken from ln(1 + t) - t so that nothing cancels.
double GammaIncFactor(double a, double x) {
  if (a >= 10) {
    const long double e = ShiftedLogTerm(a, x, 1) - StirlingCorrection(a);
    return double(std::exp(e)) / std::sqrt(2 * kPi * a);
  }
  // In long double, whose range holds x^a e^-x for every double x and a < 10: no underflow on the way, and no
  // exponent a ln x - x rounded to doubles (which would cost |a ln x - x| units in the last place).
  const long double p = std::pow((long double)x, (long double)a) * std::exp(-(long double)x);
  return double(p / GammaPositive(a + 1));
}

// x^a (1 - x)^b / B(a, b), the factor of the incomplete beta function's fraction, from x itself (1 - x rounded
// would cost b units in the last place). For large a and b, around the mean x0 = a/(a + b):
// (x/x0)^a (y/y0)^b sqrt(a b / (2 pi (a + b))) with the Stirling corrections, where the terms linear in x - x0
// cancel (a (x - x0)/x0 + b (y - y0)/y0 = 0).
double BetaIncFactor(double x, double a, double b) {
  using LD = long double;
  if (a >= 10 && b >= 10) {
    const LD s = (LD)a + b;
    const LD ua = ((LD)x * s - a) / a, ub = -(ua * a) / b;  // x s/a - 1 and y s/b - 1
    const LD ta = std::fabs(ua) <= 0.25L ? a * Log1pMinusXL(ua) : a * std::log((LD)x * s / a) - a * ua;
    const LD tb = std::fabs(ub) <= 0.25L ? b * Log1pMinusXL(ub) : b * (std::log1p(-(LD)x) + std::log(s / b)) - b * ub;
    const LD e = ta + tb + StirlingCorrection(double(s)) - StirlingCorrection(a) - StirlingCorrection(b);
    return double(std::exp(e)) * std::sqrt(a / (2 * kPi) * (b / double(s)));
  }
  // In long double, whose range holds the power for every double x, a and b.
  const LD e = a * std::log((LD)x) + b * std::log1p(-(LD)x);
  const double beta = sfBeta(a, b);
  if (std::isfinite(beta) && beta > 1e-300) return double(std::exp(e) / beta);
  return double(std::exp(e - sfBetaLn(a, b)));
}

// The continued fraction of the incomplete beta function at (p, q, x), y = 1 - x given apart, in its even
// part: 1/(D0 - n1/(D1 - n2/(D2 - ...))) with D_m = 1 + d_2m + d_2m+1 and n_m = d_2m-1 d_2m of the fraction
// 1/(1 + d1/(1 + d2/(1 + ...))). Written D_m = y + x (2m (p + m) + (p - 1)(1 - q))/((p + 2m - 1)(p + 2m + 1)),
// the denominators are sums of positive terms whenever one parameter is below 1 and the other above: nothing
// cancels there however near x is to 1. False when it does not settle.
bool BetaFraction(double p, double q, double x, double y, double* out) {
  double f = Guarded(y + x * (1 - q) / (p + 1));
  double c = f, d = 0;
  for (int m = 1; m <= kMaxFractionTerms; ++m) {
    // p + j for the small integers j, each rounded once (p + 2m - 2 is p itself at m = 1, however small).
    const double k0 = p + 2.0 * (m - 1), k1 = p + (2.0 * m - 1), k2 = p + 2.0 * m, k3 = p + (2.0 * m + 1);
    const double n = (-(p + (m - 1)) * ((p + q) + (m - 1)) * x / (k0 * k1)) * (m * (q - m) * x / (k1 * k2));
    const double den = y + x * ((2 * m * (p + m) + (p - 1) * (1 - q)) / (k1 * k3));
    d = GuardedReciprocal(den - n * d);
    c = Guarded(den - n / c);
    const double del = c * d;
    f *= del;
    if (std::fabs(del - 1) < kEps) {
      *out = 1 / f;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// lnGamma(1 + e) for -1/2 <= e < 1, up to 1/2 from e itself (1 + e rounded would lose e's low digits).
double LnGammaOnePlus(double e) {
  return e <= 0.5 ? -std::log1p(e) + e * kOneMinusEuler + LnGammaSeriesTail(e) : sfLnGamma(1 + e);
}

// Q(a, x) for 0 < a < 1 and 0 < x <= 1.5, where 1 - P would cancel (Q is about a E1(x) for small a):
// with t = a ln x - lnGamma(1 + a), Q = -expm1(t) + e^t a sum_(n >= 1) (-1)^(n+1) x^n / (n! (a + n)).
double GammaIncUpperSmallA(double a, double x) {
  const double t = a * std::log(x) - LnGammaOnePlus(a);
  double term = 1, sum = 0;
  for (int n = 1; n < 60; ++n) {
    term *= -x / n;
    const double add = term / (a + n);
    sum -= add;
    if (std::fabs(add) <= 1e-17 * std::fabs(sum)) break;
  }
  return -std::expm1(t) + std::exp(t) * a * sum;
}

// P(a, x) and Q(a, x) = 1 - P, each to its own relative accuracy (the smaller from its own formula); false when
// a fraction does not settle.
bool GammaIncBoth(double a, double x, double* p, double* q) {
  if (x == 0) {
    *p = 0, *q = 1;
    return true;
  }
  if (a == 1) {  // 1 - e^-x, to the last bit for small x
    *p = -std::expm1(-x), *q = std::exp(-x);
    return true;
  }
  if (a >= kUniformFrom && std::fabs(x - a) <= 0.2 * a) {
    *p = GammaIncUniform(a, x, false), *q = GammaIncUniform(a, x, true);
    return true;
  }
  const double factor = GammaIncFactor(a, x);
  if (x < a + 1) {
    // P = factor (1 + x/(a+1) + x^2/((a+1)(a+2)) + ...)
    double ap = a, del = 1, sum = 1;
    for (int n = 0; n < kMaxFractionTerms; ++n) {
      ap += 1;
      del *= x / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * kEps) {
        *p = factor * sum;
        *q = a < 1 && x <= 1.5 ? GammaIncUpperSmallA(a, x) : 1 - *p;
        return true;
      }
    }
    return false;
  }
  // Q = a factor h, h the continued fraction 1/(x + 1 - a - 1 (1 - a)/(x + 3 - a - ...)).
  double b = x + 1 - a, c = kHuge, d = 1 / b, h = d;
  for (int i = 1; i <= kMaxFractionTerms; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = GuardedReciprocal(an * d + b);
    c = Guarded(b + an / c);
    h *= d * c;
    if (std::fabs(d * c - 1) < kEps) {
      *q = a * factor * h;
      *p = 1 - *q;
      return true;
    }
  }
  return false;
}

}  // namespace

bool sfGammaInc(double* out, double a, double x) {
  if (std::isnan(a) || std::isnan(x) || std::isinf(x)) return false;
  if (x < 0) {
    *out = kNaN;
    return true;
  }
  double q = 0;
  return GammaIncBoth(a, x, out, &q);
}

namespace {

// The coefficients g_j of ln((1 - e^-s)/s) = -s/2 + sum_n B_2n s^2n / (2n (2n)!), through s^40.
constexpr int kLogSeriesTerms = 41;
constexpr double kLogSeries[kLogSeriesTerms] = {
    0, -0.5, 0.041666666666666664, 0, -0.00034722222222222224, 0, 5.5114638447971785e-06, 0,
    -1.033399470899471e-07, 0, 2.08767569878681e-09, 0, -4.403491782239578e-11, 0, 9.55895466477477e-13, 0,
    -2.1185501852016142e-14, 0, 4.770034475709914e-16, 0, -1.087434349279031e-17, 0, 2.5040921947091955e-19, 0,
    -5.814360285755218e-21, 0, 1.3595027075497952e-22, 0, -3.1976847953705525e-24, 0, 7.559841507792277e-26, 0,
    -1.7952470840225633e-27, 0, 4.279919045926073e-29, 0, -1.0238874835181417e-30, 0, 2.4570353308144855e-32, 0,
    -5.912556039251575e-34};

// I_x(p, q) (or 1 - I_x(p, q) when upper) for a large p, q < 1 and x = 1 - t near 1 (t exact), where the
// mass sits within a few 1/p of 1 and the fractions either cancel or crawl. Integrating over s = -ln(variable),
// I_x = 1/B(p, q) int_u^inf e^(-p s) (1 - e^-s)^(q-1) ds, u = -ln x; expanding ((1 - e^-s)/s)^(q-1) = sum c_k s^k
// gives I_x = sum_k c_k (q)_k Q(q + k, p u) / (p^k R) and 1 - I_x the same with P, R = Gamma(p) p^q/Gamma(p + q)
// (the sum of the same terms at u = 0). The terms fall like max(k/p, u/(2 pi))^k.
bool BetaIncLargeSmall(double t, double p, double q, bool upper, double* out) {
  const double z = double(-(long double)p * std::log1p(-(long double)t));
  const long double lnR = (long double)q - ((long double)p + q - 0.5L) * std::log1p((long double)q / p) +
                          StirlingCorrection(p) - StirlingCorrection(p + q);
  double c[kLogSeriesTerms] = {1};
  double sum = 0, weight = 1;  // weight = (q)_k / p^k
  for (int k = 0; k < kLogSeriesTerms; ++k) {
    if (k > 0) {  // the coefficients of exp((q - 1) ln((1 - e^-s)/s))
      double ck = 0;
      for (int j = 1; j <= k; ++j) ck += j * kLogSeries[j] * c[k - j];
      c[k] = (q - 1) * ck / k;
      weight *= (q + (k - 1)) / p;
    }
    double lower = 0, upperPart = 0;
    if (!GammaIncBoth(q + k, z, &lower, &upperPart)) return false;
    const double add = c[k] * weight * (upper ? lower : upperPart);
    sum += add;
    if (k > 2 && std::fabs(add) <= 1e-18 * std::fabs(sum) && std::fabs(c[k] * weight) <= 1e-18) break;
  }
  *out = double(sum / std::exp(lnR));
  return true;
}

}  // namespace

bool sfnBetaInc(double* out, double x, double a, double b) {
  if (x < 0 || x > 1) {
    *out = kNaN;
    return true;
  }
  if (x == 0 || x == 1) {
    *out = x;
    return true;
  }
  const double y = 1 - x;  // exact from x = 1/2 on; beside 0 the fractions read x itself
  // One parameter large and the other below 1 with the mass near an end: the expansion about that end.
  if (a >= kLargeSmallFrom && b >= 0 && b < 1 && x >= 0.5) return BetaIncLargeSmall(y, a, b, false, out);
  if (b >= kLargeSmallFrom && a >= 0 && a < 1 && x <= 0.5) return BetaIncLargeSmall(x, b, a, true, out);
  const double factor = BetaIncFactor(x, a, b);
  // From the side of the switch point (a + 1)/(a + b + 2), where the fraction settles fastest; if the answer
  // then comes out as 1 minus most of 1 (a small parameter moves the mass to one end), from the other side.
  bool lower = x < (a + 1) / (a + b + 2);
  for (int attempt = 0; attempt < 2; ++attempt, lower = !lower) {
    double f = 0;
    if (!(lower ? BetaFraction(a, b, x, y, &f) : BetaFraction(b, a, y, x, &f))) {
      if (attempt == 0) return false;
      break;  // the first answer stands
    }
    const double v = lower ? factor * f / a : 1 - factor * f / b;
    *out = v;
    if (lower ? v <= 0.5 : v >= 0.5) break;
  }
  return true;
}

double sfNthRoot(double x, double n) {
  const double t = std::trunc(n);
  const bool oddInteger = n == t && std::fmod(t, 2) != 0;
  double r = x < 0 && oddInteger ? -std::pow(-x, 1 / n) : std::pow(x, 1 / n);
  // One Newton step on r^n = x carries the rounding of 1/n, which pow magnifies by ln|x| (up to 700 units).
  if (std::isfinite(r) && r != 0 && std::fabs(x) > 1e-290 && std::isfinite(n)) {
    const double ratio = std::pow(r, n) / x;
    if (std::isfinite(ratio) && ratio > 0) r -= r * (ratio - 1) / (n * ratio);
  }
  return r;
}

namespace {

using Complex = std::complex<double>;

// erf(z), erfc(z) and e^(z^2) erfc(z) for Re z >= 0, Im z >= 0. Near the imaginary axis (Re z <= 1.5,
// Im z <= 6) erf's Taylor series, whose terms cancel at most by e^(2 Re(z)^2); elsewhere the continued fraction
// e^(z^2) erfc(z) = 1/sqrt(pi) 1/(z + (1/2)/(z + 1/(z + (3/2)/(z + ...)))), 600/|z|^2 + 40 deep.
struct ComplexErfValues {
  Complex erf, erfc, scaled;
};

// e^(z^2) with x^2 - y^2 = (x - y)(x + y), so that nothing cancels on the diagonal.
Complex ExpSquare(double x, double y) { return std::exp(Complex((x - y) * (x + y), 2 * x * y)); }

// v e^rho for rho >= 0, in steps of e^700 past the largest double's exponent: infinite only where the product
// is, and a zero v stays zero (e^rho alone would give inf * 0 = NaN).
double ScaleByExp(double v, double rho) {
  constexpr double kStep = 700, kExpStep = 1.0142320547350045e+304;  // e^700
  if (v == 0 || !std::isfinite(v)) return v;
  while (rho > kStep && std::isfinite(v)) v *= kExpStep, rho -= kStep;
  return v * std::exp(rho);
}

// w e^(rho + i theta), each part scaled apart.
Complex ScaledExp(double rho, double theta, Complex w) {
  const Complex inner = Complex(std::cos(theta), std::sin(theta)) * w;
  if (rho <= 700) return inner * std::exp(rho);
  return Complex(ScaleByExp(inner.real(), rho), ScaleByExp(inner.imag(), rho));
}

// int_0^x e^-t^2 cos(2 y t) dt for 2 x y <= 1: the series sum_(n even) (-1)^(n/2) u_n x/(n + 1) with
// u_n = H_n x^n/n!, H_n the Hermite polynomials at iy divided by i^n (H_n = 2 y H_(n-1) + 2 (n-1) H_(n-2)), so
// u_n = (2 x y u_(n-1) + 2 x^2 u_(n-2))/n: bounded, and falling like (2 x y)^n / n!.
double CosineGaussIntegral(double x, double y) {
  const double xy2 = 2 * x * y, xx2 = 2 * x * x;
  double uPrev = 1, u = xy2, sum = x;  // u_0, u_1
  for (int n = 2; n < 80; n += 2) {
    const double even = (xy2 * u + xx2 * uPrev) / n;
    const double odd = (xy2 * even + xx2 * u) / (n + 1);
    const double add = (n % 4 == 0 ? 1 : -1) * even * x / (n + 1);
    uPrev = even, u = odd;
    sum += add;
    if (std::fabs(add) <= 1e-17 * sum) break;
  }
  return sum;
}

// erf's real part 2/sqrt(pi) e^(y^2) int_0^x e^-t^2 cos(2 y t) dt (the integral from iy to x + iy), for
// 2 x y <= 1 and y >= 1: beside the imaginary axis, where it lies far below the imaginary part.
double ErfRealBesideAxis(double x, double y) {
  if (x == 0) return 0;
  const double hi = y * y, lo = std::fma(y, y, -hi);
  return kTwoOverSqrtPi * ScaleByExp(CosineGaussIntegral(x, y), hi) * (1 + lo);
}

ComplexErfValues ComplexErfQuadrant(double x, double y) {
  const Complex z(x, y);
  ComplexErfValues v;
  if (x <= 1.5 && y <= 6) {
    const Complex z2 = z * z;
    Complex term = z, sum = z;
    for (int k = 1; k < 400; ++k) {
      term *= -z2 / double(k);
      const Complex add = term / double(2 * k + 1);
      sum += add;
      if (std::abs(add) <= 1e-17 * std::abs(sum)) break;
    }
    v.erf = kTwoOverSqrtPi * sum;
    if (y >= 1 && 2 * x * y <= 1) v.erf = Complex(ErfRealBesideAxis(x, y), v.erf.imag());  // to its own last digits
    v.erfc = 1.0 - v.erf;
    v.scaled = ExpSquare(x, y) * v.erfc;
    return v;
  }
  if (x == 0 && std::isinf(y)) {
    v.erf = Complex(0, kInf), v.erfc = Complex(1, -kInf), v.scaled = Complex(0, -0.0);
    return v;
  }
  const double modulus = std::abs(z);
  const int depth = modulus > 1e4 ? 40 : int(600 / (modulus * modulus)) + 40;
  Complex r = 0;
  for (int k = depth; k >= 1; --k) r = (0.5 * k) / (z + r);
  v.scaled = (kTwoOverSqrtPi / 2) / (z + r);
  v.erfc = ScaledExp((y - x) * (x + y), -2 * x * y, v.scaled);  // e^(-z^2)
  v.erf = 1.0 - v.erfc;
  if (y > 6 && 2 * x * y <= 1) {
    // Beside the imaginary axis the fraction holds erfcx less a part about e^(z^2), whose loss would leave erf's
    // real part wrong by about 1 (on the axis the fraction is purely imaginary, erfcx(iy) = e^-y^2 - i 2/sqrt(pi)
    // D(y)): that real part from its own integral.
    const double re = ErfRealBesideAxis(x, y);
    v.erf = Complex(re, -v.erfc.imag());
    v.erfc = Complex(1 - re, v.erfc.imag());
    if (x == 0) v.scaled = Complex(ExpMinusSquare(y), v.scaled.imag());
  }
  return v;
}

// erf (kind 0), erfc (1) or erfcx (2) of z from the first quadrant: f(conj z) = conj f(z), erf(-z) = -erf(z),
// erfc(-z) = 2 - erfc(z), erfcx(-z) = 2 e^(z^2) - erfcx(z).
Complex ComplexErf(int kind, Complex z) {
  const bool lower = std::signbit(z.imag()), left = std::signbit(z.real());
  const double x = std::fabs(z.real()), y = std::fabs(z.imag());
  if (std::isinf(x) && std::isfinite(y)) {  // the limits along the real axis
    const double erf = left ? -1 : 1, erfc = left ? 2 : 0, erfcx = left ? kInf : 0;
    return Complex(kind == 0 ? erf : kind == 1 ? erfc : erfcx, 0);
  }
  // Values at w = x + iy; z is w, conj(w), -conj(w) or -w.
  const ComplexErfValues w = ComplexErfQuadrant(x, y);
  Complex v;
  if (!left) {
    v = kind == 0 ? w.erf : kind == 1 ? w.erfc : w.scaled;
  } else {
    // At -conj(w) = -x + iy: erf = -conj(erf(w)), erfc = 2 - conj(erfc(w)),
    // erfcx = 2 e^((-x + iy)^2) - conj(erfcx(w)).
    v = kind == 0   ? -std::conj(w.erf)
        : kind == 1 ? 2.0 - std::conj(w.erfc)
                    : 2.0 * ScaledExp((x - y) * (x + y), -2 * x * y, 1.0) - std::conj(w.scaled);
  }
  return lower ? std::conj(v) : v;
}

}  // namespace

// --- Rows ------------------------------------------------------------------------------------------------------

int XF_Erf(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const int64_t selector = Selector(param);
  if (selector >= 1 && selector <= 3) {
    // A complex argument with an imaginary part is computed in the complex plane, in place.
    int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0;
    double *re = nullptr, *im = nullptr;
    if (ZIA_GetDoubleArray(ctx, 0, &nDims, dims, &count, &re, &im) == ZIA_OK && im && AnyNonzero(im, count)) {
      for (int64_t i = 0; i < count; ++i) {
        const Complex v = ComplexErf(int(selector - 1), Complex(re[i], im[i]));
        re[i] = v.real();
        im[i] = v.imag();
      }
      return ZIA_OK;
    }
  }
  switch (selector) {
    case 1: return MapInPlace(ctx, "erf", [](double x) { return sfErf(0, x); });
    case 2: return MapInPlace(ctx, "erfc", [](double x) { return sfErf(1, x); });
    case 3: return MapInPlace(ctx, "erfcx", [](double x) { return sfErf(2, x); });
    case 11: return MapInPlace(ctx, "erfinv", sfErfInv);
    case 12: return MapInPlace(ctx, "erfcinv", sfErfcInv);
    default: return ZIA_ERR_ILLEGAL;
  }
}

int XF_Gamma(ZIAContext* ctx, int64_t, int64_t, void* param) {
  switch (Selector(param)) {
    case 1: return MapInPlace(ctx, "gamma", [](double x) { return sfGamma(0, x); });
    case 2: return MapInPlace(ctx, "gammaln", sfLnGamma);
    case 3: return MapInPlace(ctx, "factorial", [](double x) { return sfGamma(1, x); });
    default: return ZIA_ERR_ILLEGAL;
  }
}

int XF_GammaInc(ZIAContext* ctx, int64_t, int64_t, void*) {
  // gammainc(x, a) = P(a, x).
  return MapIntoArgument(ctx, "gammainc", 2,
                         [](double* out, const double* v) { return sfGammaInc(out, v[1], v[0]); });
}

int XF_Beta(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const bool logarithm = Selector(param) == 2;
  return MapIntoArgument(ctx, logarithm ? "betaln" : "beta", 2, [logarithm](double* out, const double* v) {
    *out = logarithm ? sfBetaLn(v[0], v[1]) : sfBeta(v[0], v[1]);
    return true;
  });
}

int XF_SpecFn3(ZIAContext* ctx, int64_t, int64_t, void*) {
  return MapIntoArgument(ctx, "betainc", 3,
                         [](double* out, const double* v) { return sfnBetaInc(out, v[0], v[1], v[2]); });
}

int XF_nthroot(ZIAContext* ctx, int64_t, int64_t, void*) {
  return MapIntoArgument(ctx, "nthroot", 2, [](double* out, const double* v) {
    *out = sfNthRoot(v[0], v[1]);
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
  if (HasImaginaryPart(o))
    return RefuseComplex(ctx, kind == 'p'   ? "cart2pol"
                              : kind == 's' ? "cart2sph"
                              : kind == 'P' ? "pol2cart"
                                            : "sph2cart");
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
