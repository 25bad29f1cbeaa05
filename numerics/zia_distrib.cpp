#include "numerics/zia_distrib.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_random.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "numerics/zia_elementwise.h"
#include "numerics/zia_specfun.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kOneOverSqrtPi = 0.5641895835477563;
constexpr double kNewtonTolerance = 5.684341886080802e-14;  // 2^-44
constexpr int kMaxPasses = 100;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double LnBeta(double a, double b) { return sfBetaLn(a, b); }
bool IsCount(double v) { return v > 0 && std::floor(v) == v; }

// sigma sqrt(2) erfinv(2p - 1), the standard normal quantile scaled by sigma; below the median from
// erfcinv(2p), which keeps small p that 2p - 1 would round away.
double NormalQuantile(double p, double sigma) {
  return p < 0.5 ? -sigma * kSqrt2 * sfErfcInv(2 * p) : sigma * kSqrt2 * sfErfInv(2 * p - 1);
}

// The standard normal distribution function, 0.5 (1 + erf(z/sqrt 2)) written as 0.5 erfc(-z/sqrt 2), which
// keeps its relative accuracy far into the lower tail instead of cancelling to 0.
double NormalCDF(double z) { return 0.5 * sfErf(1, -z / kSqrt2); }

// P(a, x) with 0 at and below zero (the support of every family built on it).
bool GammaCDF(double* out, double a, double x) {
  if (x <= 0) {
    *out = 0;
    return true;
  }
  return sfGammaInc(out, a, x);
}

// --- Densities, distribution functions and inverses -----------------------------------------------------------

bool sfnNormPDF(double* out, double x, double mu, double sigma) {
  *out = sigma < 0 ? kNaN : std::exp(-(x - mu) * (x - mu) / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi);
  return true;
}
bool sfnNormCDF(double* out, double x, double mu, double sigma) {
  *out = sigma < 0 ? kNaN : NormalCDF((x - mu) / sigma);
  return true;
}
bool sfnNormICDF(double* out, double p, double mu, double sigma) {
  *out = sigma < 0 ? kNaN : mu + NormalQuantile(p, sigma);
  return true;
}

// Every uniform kernel refuses b < a and NaN bounds.
bool UniformBounds(double a, double b) { return a <= b; }
bool sfnUnifPDF(double* out, double x, double a, double b) {
  if (!UniformBounds(a, b)) return false;
  *out = a <= x && x < b ? 1 / (b - a) : 0;
  return true;
}
bool sfnUnifCDF(double* out, double x, double a, double b) {
  if (!UniformBounds(a, b)) return false;
  *out = x < a ? 0 : x < b ? (x - a) / (b - a) : 1;
  return true;
}
bool sfnUnifICDF(double* out, double p, double a, double b) {
  if (!UniformBounds(a, b)) return false;
  *out = p < 0 || p > 1 ? kNaN : p == 0 ? a : p == 1 ? b : a + p * (b - a);
  return true;
}

bool sfnChi2PDF(double* out, double x, double nu) {
  *out = x > 0 ? std::exp((nu * std::log(x / 2) - x) / 2) / (sfGamma(0, nu / 2) * x) : 0;
  return true;
}
bool sfnChi2CDF(double* out, double x, double nu) { return GammaCDF(out, nu / 2, x / 2); }
bool sfnChi2ICDF(double* out, double p, double nu) {
  if (!sfnGammaICDF(out, p, nu / 2, 1)) return false;
  *out *= 2;
  return true;
}

bool sfnStudentPDF(double* out, double x, double nu) {
  if (!IsCount(nu)) {
    *out = kNaN;
    return true;
  }
  // The ratio of gamma functions overflows beyond nu = 340; its logarithm does not.
  double ratio = sfGamma(0, (nu + 1) / 2) / sfGamma(0, nu / 2);
  if (!std::isfinite(ratio)) ratio = std::exp(sfLnGamma((nu + 1) / 2) - sfLnGamma(nu / 2));
  *out = ratio / (std::sqrt(std::numbers::pi * nu) * std::pow(1 + x * x / nu, (nu + 1) / 2));
  return true;
}
bool sfnStudentCDF(double* out, double x, double nu) {
  if (!IsCount(nu)) {
    *out = kNaN;
  } else if (nu == 1) {
    *out = 0.5 + std::atan(x) / std::numbers::pi;
  } else if (x == 0) {
    *out = 0.5;
  } else {
    double ib = 0;
    if (!sfnBetaInc(&ib, nu / (nu + x * x), nu / 2, 0.5)) return false;
    *out = 0.5 + (x > 0 ? 0.5 : -0.5) * (1 - ib);
  }
  return true;
}
bool sfnStudentICDF(double* out, double p, double nu) {
  const double q = 2 * (p < 0.5 ? 1 - p : p) - 1;
  double y = 0;
  if (!sfnBetaICDF(&y, q, 0.5, nu / 2)) return false;
  const double t = std::sqrt(nu * y / (1 - y));
  *out = p < 0.5 ? -t : t;
  return true;
}

bool sfnFPDF(double* out, double x, double d1, double d2) {
  if (x < 0) {
    *out = 0;
  } else if (x == 0) {  // the limit of the density at the origin
    *out = d1 < 2 ? kInf : d1 == 2 ? 1 : 0;
  } else {
    const double s = d1 * x + d2;
    *out = std::pow(d1 * x / s, d1 / 2) * std::pow(d2 / s, d2 / 2) / (std::exp(LnBeta(d1 / 2, d2 / 2)) * x);
  }
  return true;
}
bool sfnFCDF(double* out, double x, double d1, double d2) {
  if (x < 0) {
    *out = 0;
    return true;
  }
  double ib = 0;
  if (!sfnBetaInc(&ib, d2 / (d1 * x + d2), d2 / 2, d1 / 2)) return false;
  *out = 1 - ib;
  return true;
}
bool sfnFICDF(double* out, double p, double d1, double d2) {
  double y = 0;
  if (!sfnBetaICDF(&y, p, d1 / 2, d2 / 2)) return false;
  *out = d2 * y / ((1 - y) * d1);
  return true;
}

// mu is the mean.
bool sfnExpPDF(double* out, double x, double mu) {
  *out = x >= 0 ? std::exp(-x / mu) / mu : 0;
  return true;
}
bool sfnExpCDF(double* out, double x, double mu) {
  *out = x > 0 ? -std::expm1(-x / mu) : 0;  // to the last digits for small x too
  return true;
}

bool sfnBetaPDF(double* out, double x, double a, double b) {
  if (x <= 0 || x >= 1) *out = 0;
  else if (a < 0 || b < 0) *out = kNaN;
  else *out = std::pow(x, a - 1) * std::pow(1 - x, b - 1) / std::exp(LnBeta(a, b));
  return true;
}
bool sfnBetaCDF(double* out, double x, double a, double b) {
  if (x > 0 && x < 1) return sfnBetaInc(out, x, a, b);
  *out = x <= 0 ? 0 : 1;
  return true;
}

bool sfnRaylPDF(double* out, double x, double b) {
  *out = x > 0 ? x / (b * b) * std::exp(-x * x / (2 * b * b)) : 0;
  return true;
}
bool sfnRaylCDF(double* out, double x, double b) {
  *out = x > 0 ? -std::expm1(-x * x / (2 * b * b)) : 0;
  return true;
}

bool sfnCauchyPDF(double* out, double x, double x0, double g) {
  const double z = (x - x0) / g;
  *out = 1 / (std::numbers::pi * g * (1 + z * z));
  return true;
}
bool sfnCauchyCDF(double* out, double x, double x0, double g) {
  *out = std::atan((x - x0) / g) / std::numbers::pi + 0.5;
  return true;
}

bool sfnChiPDF(double* out, double x, double k) {
  *out = x < 0 ? 0 : std::pow(x, k - 1) * std::exp(-x * x / 2) / (std::pow(2, k / 2 - 1) * sfGamma(0, k / 2));
  return true;
}
bool sfnChiCDF(double* out, double x, double k) { return GammaCDF(out, k / 2, x < 0 ? 0 : x * x / 2); }

// a is the shape, b the scale.
bool sfnGammaPDF(double* out, double x, double a, double b) {
  *out = x < 0 ? 0 : std::pow(x, a - 1) * std::exp(-x / b) / (sfGamma(0, a) * std::pow(b, a));
  return true;
}
bool sfnGammaCDF(double* out, double x, double a, double b) { return GammaCDF(out, a, x / b); }

// theta scales the argument: the standard deviation is sqrt(pi/2)/theta.
bool sfnHalfNormalPDF(double* out, double x, double theta) {
  *out = x < 0 ? 0 : 2 * theta / std::numbers::pi * std::exp(-theta * theta * x * x / std::numbers::pi);
  return true;
}
bool sfnHalfNormalCDF(double* out, double x, double theta) {
  *out = x < 0 ? 0 : sfErf(0, kOneOverSqrtPi * theta * x);
  return true;
}

bool sfnLaplacePDF(double* out, double x, double mu, double b) {
  *out = std::exp(-std::fabs(x - mu) / b) / (2 * b);
  return true;
}
bool sfnLaplaceCDF(double* out, double x, double mu, double b) {
  const double s = x > mu ? 1 : -1;
  const double e = std::exp((mu - x) * s / b);
  *out = ((1 - e) * s + 1) / 2;
  return true;
}

bool sfnLognPDF(double* out, double x, double mu, double sigma) {
  if (sigma < 0) *out = kNaN;
  else if (x <= 0) *out = 0;
  else *out = std::exp(-(std::log(x) - mu) * (std::log(x) - mu) / (2 * sigma * sigma)) / (sigma * kSqrtTwoPi * x);
  return true;
}
bool sfnLognCDF(double* out, double x, double mu, double sigma) {
  if (sigma < 0) *out = kNaN;
  else if (x <= 0) *out = 0;
  else *out = NormalCDF((std::log(x) - mu) / sigma);
  return true;
}
bool sfnLognICDF(double* out, double p, double mu, double sigma) {
  if (sigma < 0 || p > 1 || p < 0) *out = kNaN;
  else if (p == 1) *out = kInf;
  else *out = std::exp(mu + NormalQuantile(p, sigma));
  return true;
}

bool sfnNakagamiPDF(double* out, double x, double m, double omega) {
  *out = x < 0 ? 0
               : 2 * std::pow(m, m) * std::pow(x, 2 * m - 1) * std::exp(-m * x * x / omega) /
                     (sfGamma(0, m) * std::pow(omega, m));
  return true;
}
bool sfnNakagamiCDF(double* out, double x, double m, double omega) {
  return GammaCDF(out, m, x < 0 ? 0 : m * x * x / omega);
}

// a is the shape, b the scale.
bool sfnWeibPDF(double* out, double x, double a, double b) {
  if (!(a > 0 && b > 0)) *out = kNaN;
  else *out = x < 0 ? 0 : a * std::pow(x, a - 1) * std::exp(-std::pow(x / b, a)) / std::pow(b, a);
  return true;
}
bool sfnWeibCDF(double* out, double x, double a, double b) {
  if (!(a > 0 && b > 0)) *out = kNaN;
  else *out = x < 0 ? 0 : -std::expm1(-std::pow(x / b, a));
  return true;
}

// --- Random draws ---------------------------------------------------------------------------------------------

double Uniform(ZIAContext* ctx) { return ZIA_NewRandom(ctx, 0); }
double Normal(ZIAContext* ctx) { return ZIA_NewRandom(ctx, 1); }

bool sfnNormRand(ZIAContext* ctx, double* out, double mu, double sigma) {
  *out = sigma < 0 ? kNaN : mu + sigma * Normal(ctx);
  return true;
}
bool sfnUnifRand(ZIAContext* ctx, double* out, double a, double b) {
  *out = a > b ? kNaN : a + (b - a) * Uniform(ctx);
  return true;
}
// G(nu/2, 2), NaN without a draw unless nu is a positive integer.
bool ChiSquareDraw(ZIAContext* ctx, double* out, double nu) {
  if (!IsCount(nu)) {
    *out = kNaN;
    return true;
  }
  return sfnGammaRand(ctx, out, nu / 2, 2);
}
bool sfnChi2Rand(ZIAContext* ctx, double* out, double nu) { return ChiSquareDraw(ctx, out, nu); }
bool sfnStudentRand(ZIAContext* ctx, double* out, double nu) {
  double q = 0;
  if (!ChiSquareDraw(ctx, &q, nu)) return false;
  *out = std::isnan(q) ? q : Normal(ctx) * std::sqrt(nu / q);
  return true;
}
bool sfnFRand(ZIAContext* ctx, double* out, double d1, double d2) {
  double x1 = 0, x2 = 0;
  if (!ChiSquareDraw(ctx, &x1, d1) || !ChiSquareDraw(ctx, &x2, d2)) return false;
  *out = d2 * x1 / (x2 * d1);
  return true;
}
// p is a rate (the mean is 1/p).
bool sfnExpRand(ZIAContext* ctx, double* out, double p) {
  *out = -std::log(Uniform(ctx)) / p;
  return true;
}
bool sfnBetaRand(ZIAContext* ctx, double* out, double a, double b) {
  double g1 = 0, g2 = 0;
  if (!sfnGammaRand(ctx, &g1, a, 1) || !sfnGammaRand(ctx, &g2, b, 1)) return false;
  *out = g1 / (g1 + g2);
  return true;
}
bool sfnRaylRand(ZIAContext* ctx, double* out, double b) {
  *out = b * std::sqrt(-2 * std::log(Uniform(ctx)));
  return true;
}
bool sfnCauchyRand(ZIAContext* ctx, double* out, double x0, double g) {
  *out = x0 + g * std::tan(std::numbers::pi * (Uniform(ctx) - 0.5));
  return true;
}
bool sfnChiRand(ZIAContext* ctx, double* out, double k) {
  double g = 0;
  if (!sfnGammaRand(ctx, &g, k / 2, 2 / k)) return false;
  *out = std::sqrt(k) * std::sqrt(g);
  return true;
}
bool sfnGammaRand2(ZIAContext* ctx, double* out, double a, double b) { return sfnGammaRand(ctx, out, a, b); }
// theta is the standard deviation of the underlying normal here.
bool sfnHalfNormalRand(ZIAContext* ctx, double* out, double theta) {
  *out = theta * std::fabs(Normal(ctx));
  return true;
}
bool sfnLaplaceRand(ZIAContext* ctx, double* out, double mu, double b) {
  const double u = Uniform(ctx);
  const double s = u - 0.5 >= 0 ? 1 : -1;
  *out = mu - b * s * std::log(1 - 2 * std::fabs(u - 0.5));
  return true;
}
bool sfnLognRand(ZIAContext* ctx, double* out, double mu, double sigma) {
  *out = sigma < 0 ? kNaN : std::exp(mu + sigma * Normal(ctx));
  return true;
}
bool sfnNakagamiRand(ZIAContext* ctx, double* out, double m, double omega) {
  double g = 0;
  if (!sfnGammaRand(ctx, &g, m, omega / m)) return false;
  *out = std::sqrt(g);
  return true;
}
bool sfnWeibRand(ZIAContext* ctx, double* out, double a, double b) {
  *out = !(a > 0 && b > 0) ? kNaN : b * std::pow(-std::log(Uniform(ctx)), 1 / a);
  return true;
}

// The size of a Newton step at x that ends the iteration: relative to x, so that small quantiles (gamma
// shapes below 1 put them near 1e-14) are found to full precision and not merely to within 2^-44 of 0.
double Settled(double x) { return x * kNewtonTolerance; }

// The interval known to hold the root of a Newton iteration on a distribution function. The incomplete gamma
// and beta functions switch between two expansions whose values differ by up to about 1e-10 where they meet;
// a root there makes Newton's steps hop across the seam for ever, so a step (other than a final one) that
// does not land inside the interval is replaced by its midpoint, and the iteration also ends when the interval
// has closed.
struct Bracket {
  double lo, hi;
  void Narrow(double x, bool below) { (below ? lo : hi) = x; }
  double Keep(double x, double next) const {
    if ((next > lo && next < hi) || std::fabs(next - x) <= Settled(x)) return next;
    return std::isinf(hi) ? 2 * lo : (lo + hi) / 2;
  }
  bool Closed(double x) const { return hi - lo <= Settled(x); }
};

}  // namespace

bool sfnBetaICDF(double* out, double p, double a, double b) {
  if (p > 1 || p < 0 || a < 0 || b < 0 || std::isnan(p)) {
    *out = kNaN;
    return true;
  }
  // The ends exactly: Newton's steps toward them shrink with the density and would run out of passes.
  if (p == 0 || p == 1) {
    *out = p;
    return true;
  }
  const double lnB = LnBeta(a, b);
  double x = a / (a + b);
  if (x < 1.4901e-08) x = 1.4901e-08;
  if (x > 0.999999985099) x = 0.999999985099;
  Bracket bracket{0, 1};
  double step = 1;
  for (int pass = 0; std::fabs(step) > Settled(x); ++pass) {
    if (pass == kMaxPasses || bracket.Closed(x)) break;
    double ix = 0;
    if (!sfnBetaInc(&ix, x, a, b)) return false;
    bracket.Narrow(x, ix < p);
    step = (ix - p) * std::exp(lnB) / (std::pow(x, a - 1) * std::pow(1 - x, b - 1));
    double next;
    if (step > x) {
      next = x / 8;
    } else {
      next = x - step;
      if (next >= 1) next = 1 - (1 - x) / 8;
    }
    x = bracket.Keep(x, next);
  }
  if (std::fabs(step) > Settled(x) && !bracket.Closed(x)) return false;
  *out = x;
  return true;
}

bool sfnGammaICDF(double* out, double p, double a, double b) {
  if (p > 1 || p < 0 || a < 0 || b < 0 || std::isnan(p)) {
    *out = kNaN;
    return true;
  }
  if (p == 0 || p == 1) {
    *out = p == 0 ? 0 : kInf;
    return true;
  }
  const double gammaA = sfGamma(0, a), scale = std::pow(b, a);
  double x = a > 1.1 ? a - 1 : 0.1;
  Bracket bracket{0, kInf};
  double step = 1;
  for (int pass = 0; std::fabs(step) > Settled(x); ++pass) {
    if (pass == kMaxPasses || bracket.Closed(x)) break;
    double cdf = 0;
    if (!sfGammaInc(&cdf, a, x / b)) return false;
    bracket.Narrow(x, cdf < p);
    step = (cdf - p) / (std::pow(x, a - 1) * std::exp(-x / b) / (gammaA * scale));
    double next = x - step;
    // Below the support: halve x, or go further along P ~ x^a, which holds near 0 and reaches quantiles far
    // below x in one step where halving would need a hundred.
    if (next < 0) next = std::fmin(x / 2, x * std::pow(p / cdf, 1 / a));
    x = bracket.Keep(x, next);
  }
  if (std::fabs(step) > Settled(x) && !bracket.Closed(x)) return false;
  *out = x;
  return true;
}

bool sfnGammaRand(ZIAContext* ctx, double* out, double a, double b) {
  if (a < 0 || b < 0 || std::isnan(a) || std::isnan(b)) {
    *out = kNaN;
    return true;
  }
  double g = 0;
  if (a < 1) {  // Johnk's method
    int trial = 0;
    for (; trial < kMaxPasses; ++trial) {
      const double x = std::pow(Uniform(ctx), 1 / a);
      const double y = std::pow(Uniform(ctx), 1 / (1 - a));
      if (x + y <= 1) {
        g = -x * std::log(Uniform(ctx)) / (x + y);
        break;
      }
    }
    if (trial == kMaxPasses) return false;
  } else if (a == 1) {
    g = -std::log(Uniform(ctx));
  } else {  // rejection from a t-like envelope
    const double d = a - 1, c = 3 * a - 0.75;
    int trial = 0;
    for (; trial < kMaxPasses; ++trial) {
      const double u = Uniform(ctx), v = Uniform(ctx);
      const double w = u * (1 - u), y = std::sqrt(c / w) * (u - 0.5), x = d + y;
      if (x < 0) continue;
      const double z = 64 * w * w * w * v * v;
      if (1 - 2 * y * y / x >= z || std::log(z) <= 2 * (d * std::log(x / d) - y)) {
        g = x;
        break;
      }
    }
    if (trial == kMaxPasses) return false;
  }
  *out = g * b;
  return true;
}

// --- Rows ------------------------------------------------------------------------------------------------------

namespace {

using Kernel1 = bool (*)(double* out, double x, double p1);
using Kernel2 = bool (*)(double* out, double x, double p1, double p2);
using Rand1 = bool (*)(ZIAContext* ctx, double* out, double p1);
using Rand2 = bool (*)(ZIAContext* ctx, double* out, double p1, double p2);

enum { kPDF, kCDF, kICDF };

struct DistFamily {
  const char* name;
  const char* alias;    // null when the family has one name
  int nParams;          // 1 or 2
  bool defaults;        // the parameters of pdf, cdf and icdf default to 0 and 1
  Kernel1 one[3];       // pdf, cdf, icdf of a one-parameter family (null where missing)
  Kernel2 two[3];       // the same for two parameters
  Rand1 rand1;
  Rand2 rand2;
};

// In lookup order; names compare exactly.
constexpr DistFamily kFamilies[] = {
    {"norm", "normal", 2, true, {}, {sfnNormPDF, sfnNormCDF, sfnNormICDF}, nullptr, sfnNormRand},
    {"unif", "uniform", 2, true, {}, {sfnUnifPDF, sfnUnifCDF, sfnUnifICDF}, nullptr, sfnUnifRand},
    {"chi2", "chisquare", 1, false, {sfnChi2PDF, sfnChi2CDF, sfnChi2ICDF}, {}, sfnChi2Rand, nullptr},
    {"student", "t", 1, false, {sfnStudentPDF, sfnStudentCDF, sfnStudentICDF}, {}, sfnStudentRand, nullptr},
    {"f", nullptr, 2, false, {}, {sfnFPDF, sfnFCDF, sfnFICDF}, nullptr, sfnFRand},
    {"exp", "exponential", 1, false, {sfnExpPDF, sfnExpCDF, nullptr}, {}, sfnExpRand, nullptr},
    {"beta", nullptr, 2, false, {}, {sfnBetaPDF, sfnBetaCDF, sfnBetaICDF}, nullptr, sfnBetaRand},
    {"rayl", "rayleigh", 1, false, {sfnRaylPDF, sfnRaylCDF, nullptr}, {}, sfnRaylRand, nullptr},
    {"cauchy", nullptr, 2, false, {}, {sfnCauchyPDF, sfnCauchyCDF, nullptr}, nullptr, sfnCauchyRand},
    {"chi", nullptr, 1, false, {sfnChiPDF, sfnChiCDF, nullptr}, {}, sfnChiRand, nullptr},
    {"gamma", nullptr, 2, false, {}, {sfnGammaPDF, sfnGammaCDF, sfnGammaICDF}, nullptr, sfnGammaRand2},
    {"half-normal", nullptr, 1, false, {sfnHalfNormalPDF, sfnHalfNormalCDF, nullptr}, {}, sfnHalfNormalRand,
     nullptr},
    {"laplace", nullptr, 2, false, {}, {sfnLaplacePDF, sfnLaplaceCDF, nullptr}, nullptr, sfnLaplaceRand},
    {"logn", "lognormal", 2, true, {}, {sfnLognPDF, sfnLognCDF, sfnLognICDF}, nullptr, sfnLognRand},
    {"nakagami", nullptr, 2, false, {}, {sfnNakagamiPDF, sfnNakagamiCDF, nullptr}, nullptr, sfnNakagamiRand},
    {"weib", "weibull", 2, false, {}, {sfnWeibPDF, sfnWeibCDF, nullptr}, nullptr, sfnWeibRand},
};

bool SameName(const char* a, const char* text, int64_t length) {
  return a && int64_t(std::strlen(a)) == length && std::memcmp(a, text, size_t(length)) == 0;
}

// The family named by text, or null.
const DistFamily* FindFamily(const char* text, int64_t length) {
  for (const DistFamily& f : kFamilies)
    if (SameName(f.name, text, length) || SameName(f.alias, text, length)) return &f;
  return nullptr;
}

// Room for the longest name; longer texts name no family.
constexpr int64_t kNameRoom = 16;

// The name argument at depth as text; 47 when it is not a char array. *outLength is -1 for a text too long to
// name a family.
int ReadName(ZIAContext* ctx, int64_t depth, char* buffer, int64_t* outLength) {
  if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_ARG_TYPE;
  const int code = ZIA_GetString(ctx, depth, buffer, kNameRoom, outLength);
  if (code == ZIA_ERR_OBJ_TOO_LARGE) *outLength = -1;
  else if (code) return code;
  return ZIA_OK;
}

// The numeric operands of a row: their common shape and each one's values, a scalar read at every element.
struct DistOperands {
  int64_t nDims = 0;
  int64_t dims[ZIA_MAX_SIZE_DIMS] = {};
  int64_t count = 0;
  double* re[3] = {};
  uint8_t nonScalar[3] = {};
  double At(int64_t k, int64_t i) const { return re[k][nonScalar[k] ? i : 0]; }
};

// n numeric operands in argument order, the last at depth0 (operand k at depth depth0 + n - 1 - k); scalars
// expand and the others must agree in size. An operand of another numeric class is converted to double in
// place first; `refused` is the code for one that cannot be. A complex operand is refused in the function's name.
int GatherOperands(ZIAContext* ctx, const char* function, int64_t depth0, int64_t n, int refused, DistOperands* o) {
  o->nDims = 2;
  o->dims[0] = o->dims[1] = 1;
  o->count = 1;
  bool haveShape = false;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t depth = depth0 + n - 1 - k;
    int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0;
    double* im = nullptr;
    if (ZIA_GetDoubleArray(ctx, depth, &nDims, dims, &count, &o->re[k], &im) != ZIA_OK) {
      uint8_t changed = 0;
      const int code = ZIA_NumToFloat(ctx, depth, false, &changed);
      if (code == ZIA_ERR_WRONG_TYPE || code == ZIA_ERR_WRONG_ARG_TYPE || (code == ZIA_OK && !changed)) return refused;
      if (code) return code;  // no room for the converted value
      if (ZIA_GetDoubleArray(ctx, depth, &nDims, dims, &count, &o->re[k], &im) != ZIA_OK) return refused;
    }
    if (im && AnyNonzero(im, count)) return RefuseComplex(ctx, function);
    o->nonScalar[k] = count != 1;
    if (!o->nonScalar[k]) continue;
    if (!haveShape) {
      haveShape = true;
      o->nDims = nDims;
      for (int64_t d = 0; d < nDims; ++d) o->dims[d] = dims[d];
      o->count = count;
    } else {
      bool same = nDims == o->nDims;
      for (int64_t d = 0; same && d < nDims; ++d) same = dims[d] == o->dims[d];
      if (!same) return ZIA_ERR_INCOMP_SIZE;
    }
  }
  return ZIA_OK;
}

int64_t Selector(void* param) { return int64_t(reinterpret_cast<uintptr_t>(param)); }

}  // namespace

int XF_df(ZIAContext* ctx, int64_t nIn, int64_t, void* param) {
  const int which = Selector(param) == 'p' ? kPDF : Selector(param) == 'c' ? kCDF : kICDF;
  if (nIn < 2 || nIn > 4) return ZIA_ERR_BAD_ARG;
  char name[kNameRoom];
  int64_t nameLength = 0;
  if (int code = ReadName(ctx, nIn - 1, name, &nameLength)) return code;
  const int64_t n = nIn - 1;
  DistOperands o;
  const char* function = which == kPDF ? "pdf" : which == kCDF ? "cdf" : "icdf";
  if (int code = GatherOperands(ctx, function, 0, n, ZIA_ERR_WRONG_ARG_TYPE, &o)) return code;
  const DistFamily* family = FindFamily(name, nameLength);
  if (!family) return ZIA_ERR_UNKNOWN_OPT;
  if (!family->defaults && nIn < 2 + family->nParams) return ZIA_ERR_TOO_FEW_INPUTS;
  const Kernel1 k1 = family->one[which];
  const Kernel2 k2 = family->two[which];
  if (!k1 && !k2) return ZIA_ERR_NOT_SUPPORTED;
  if (nIn > 2 + family->nParams) return ZIA_ERR_TOO_MANY_INPUTS;
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, o.nDims, o.dims, &out, nullptr)) return code;
  for (int64_t i = 0; i < o.count; ++i) {
    const double x = o.At(0, i);
    const double p1 = n > 1 ? o.At(1, i) : 0;
    const double p2 = n > 2 ? o.At(2, i) : 1;
    if (!(k1 ? k1(&out[i], x, p1) : k2(&out[i], x, p1, p2))) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return ZIA_ERR_NO_CONVERGENCE;
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

int XF_random(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  if (nIn < 1) return ZIA_ERR_BAD_ARG;
  char name[kNameRoom];
  int64_t nameLength = 0;
  if (int code = ReadName(ctx, nIn - 1, name, &nameLength)) return code;
  const DistFamily* family = FindFamily(name, nameLength);
  if (!family) return ZIA_ERR_UNKNOWN_OPT;
  const int64_t nParams = family->nParams;
  if (nIn <= nParams) return ZIA_ERR_TOO_FEW_INPUTS;
  // The size arguments lie on top of the parameters.
  const int64_t nSize = nIn - 1 - nParams;
  int64_t nDims = 2, dims[ZIA_MAX_SIZE_DIMS] = {1, 1}, count = 1;
  if (nSize > 0) {
    const int code = ZIA_GetSizeArgs(ctx, nSize - 1, nSize, &nDims, dims, &count);
    if (code == ZIA_ERR_WRONG_TYPE) return ZIA_ERR_WRONG_ARG_TYPE;
    if (code) return code;
  }
  const bool sizeOfParameters = nSize > 0 && nDims == 0;  // an empty size vector
  // The size arguments stay until the end, so that a call refused for want of room can be made again.
  DistOperands o;
  if (int code = GatherOperands(ctx, "random", nSize, nParams, ZIA_ERR_WRONG_TYPE, &o)) return code;
  bool arrayParameter = false;
  for (int64_t k = 0; k < nParams; ++k) arrayParameter = arrayParameter || o.nonScalar[k];
  if (sizeOfParameters) {
    nDims = o.nDims;
    for (int64_t d = 0; d < nDims; ++d) dims[d] = o.dims[d];
    count = o.count;
  } else if (arrayParameter) {
    // Trailing singleton dimensions beyond the second do not count.
    while (nDims > 2 && dims[nDims - 1] == 1) --nDims;
    bool same = nDims == o.nDims;
    for (int64_t d = 0; same && d < nDims; ++d) same = dims[d] == o.dims[d];
    if (!same) return ZIA_ERR_INCOMP_SIZE;
  }
  double* out = nullptr;
  if (int code = ZIA_PushDoubleArray(ctx, nDims, dims, &out, nullptr)) return code;
  for (int64_t i = 0; i < count; ++i) {
    const bool ok = nParams == 1 ? family->rand1(ctx, &out[i], o.At(0, i))
                                 : family->rand2(ctx, &out[i], o.At(0, i), o.At(1, i));
    if (!ok) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return ZIA_ERR_NO_CONVERGENCE;
    }
  }
  return ZIA_RemoveObjects(ctx, 1, nIn);
}

void ZIABindDistributionRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_DF, XF_df},
      {ZIA_UR_RANDOM, XF_random},
  };
  ZIA_BindUpperRows(kRows);
}
