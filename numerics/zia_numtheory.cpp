#include "numerics/zia_numtheory.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_value.h"
#include "engine/zia_xf_table.h"
#include "numerics/zia_elementwise.h"
#include "numerics/zia_specfun.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPiSquaredOver6 = 1.6449340668482264;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDefaultTolerance = 2.220446049250313e-16;
constexpr double kAgmStop = 1.1102230246251565e-15;
constexpr double kBranchNudge = 1.000000000000222;
constexpr double kOffPositive = 1.2566370614359172;  // 0.4 pi
constexpr double kOffOther = 1.8849555921538759;     // 0.6 pi
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A 64-bit number has at most 64 prime factors.
constexpr int kMaxFactors = 64;

int64_t Selector(void* param) { return int64_t(reinterpret_cast<uintptr_t>(param)); }

// The trial divisors 2, 3, then the numbers prime to 6: from d, d + 2, or d + 4 when d + 2 is a multiple of 3.
uint64_t NextDivisor(uint64_t d) {
  if (d < 5) return d == 2 ? 3 : 5;
  return (d + 2) % 3 == 0 ? d + 4 : d + 2;
}

// The prime factors of n >= 2 in increasing order; their count.
int Factorize(uint64_t n, uint64_t* factors) {
  int k = 0;
  for (uint64_t d = 2; d <= n / d;) {
    if (n % d == 0) {
      factors[k++] = d;
      n /= d;
    } else {
      d = NextDivisor(d);
    }
  }
  if (n >= 2) factors[k++] = n;
  return k;
}

bool IsPrime(int64_t n) {
  if (n < 2) return false;
  const uint64_t u = uint64_t(n);
  for (uint64_t d = 2; d <= u / d; d = NextDivisor(d))
    if (u % d == 0) return false;
  return true;
}

// gcd ('d') or lcm ('m') of two integers below 2^63 in magnitude.
int GcdLcm(double* out, double a, double b, bool lcm) {
  if (a != std::floor(a) || b != std::floor(b) || std::fabs(a) >= kTwo63 || std::fabs(b) >= kTwo63)
    return ZIA_ERR_BAD_ARG;
  uint64_t x = uint64_t(std::fabs(a)), y = uint64_t(std::fabs(b));
  while (y != 0) {
    const uint64_t r = x % y;
    x = y;
    y = r;
  }
  const double g = double(x);  // gcd(0, b) = |b|, gcd(0, 0) = 0
  if (!lcm) *out = g;
  else *out = a == 0 || b == 0 ? 0 : (a / g) * b;
  return ZIA_OK;
}

// F(phi|h) (wantE false) or E(phi|h) (wantE true) for 0 <= h <= 1 by the descending Landen transformation;
// *agm receives the AGM's last a, so that K(h) = pi/(2a). False when the AGM does not settle.
bool LandenFE(double phi, double h, bool wantE, double* out, double* agm) {
  if (h == 1) {
    *agm = 0;
    if (!wantE) {
      *out = std::atanh(std::sin(phi));
    } else {
      // sin(phi) on [-pi/2, pi/2], and E(phi + pi) = E(phi) + 2 beyond.
      const double j = std::floor((phi + kHalfPi) / std::numbers::pi);
      *out = 2 * j + (std::fmod(j, 2) == 0 ? 1 : -1) * std::sin(phi);
    }
    return true;
  }
  const double sigma = phi > 0 ? 1 : -1;
  phi = std::fabs(phi);
  double a = 1, b = std::sqrt(1 - h), c = (1 - b) / 2, r = 1, s = 1 - h / 2, o = 0;
  const int maxFailures = wantE ? 101 : 102;
  int failures = 0;
  while (c != 0) {
    if (!wantE) {
      const double q = (phi + kHalfPi) / std::numbers::pi, fq = std::floor(q);
      if (q == fq) phi *= kBranchNudge;
      phi = fq * std::numbers::pi + std::atan(std::tan(phi) * b / a) + phi;
    } else {
      const double off = std::tan(phi) > 0 ? kOffPositive : kOffOther;
      phi = std::floor((phi + off) / std::numbers::pi) * std::numbers::pi + std::atan(std::tan(phi) * b / a) + phi;
      o += c * std::sin(phi);
      s -= r * c * c;
    }
    r *= 2;
    const double next = a - c;
    if ((std::fabs(a) + std::fabs(next)) * kAgmStop > std::fabs(next - a)) break;
    if (++failures == maxFailures) return false;
    b = std::sqrt(b * a);
    c = (next - b) / 2;
    a = next;
  }
  const double f = sigma * phi / (r * a);
  *out = wantE ? sigma * o + s * f : f;
  *agm = a;
  return true;
}

// sn, cn and dn of u at 0 <= m < 1 to their last digits, also beside their zeros and for m near 1. The
// descending Landen transformation takes m to mu_1 = ((1 - k')/(1 + k'))^2 and on until the parameter is below
// 1e-18, where sn and cn are sin and cos to the last digit; the way back, with r = sqrt(mu) and
// 1 - r s^2 = (1 - r) + r c^2, adds only positive terms. The argument is first reduced to |v| <= K/2 by the
// quarter periods (K = pi/2 times the product of the 1 + r), so that cos at the bottom is at least cos(pi/4).
void JacobiSnCnDn(double u, double m, double* sn, double* cn, double* dn) {
  constexpr int kMaxLevels = 40;
  double r[kMaxLevels], oneMinusR[kMaxLevels];
  double kc = std::sqrt(1 - m), quarter = kHalfPi;
  int levels = 0;
  while (levels < kMaxLevels) {
    const double root = (1 - kc) / (1 + kc);
    r[levels] = root;
    oneMinusR[levels] = 2 * kc / (1 + kc);
    quarter *= 1 + root;
    ++levels;
    if (root < 1e-9) break;  // the next parameter, root^2, is below 1e-18
    kc = 2 * std::sqrt(kc) / (1 + kc);
  }
  const double j = std::nearbyint(u / quarter);
  const bool shift = std::fabs(j) < kTwo53;
  double v = shift ? u - j * quarter : u;
  for (int i = 0; i < levels; ++i) v /= 1 + r[i];
  double s = std::sin(v), c = std::cos(v), d = 1;
  for (int i = levels - 1; i >= 0; --i) {
    const double den = 1 + r[i] * s * s;
    const double s1 = (1 + r[i]) * s / den, c1 = c * d / den, d1 = (oneMinusR[i] + r[i] * c * c) / den;
    s = s1, c = c1, d = d1;
  }
  // sn(v + K) = cn/dn, cn(v + K) = -k' sn/dn, dn(v + K) = k'/dn; adding 2K changes the signs of sn and cn.
  const double k1 = std::sqrt(1 - m);
  switch (shift ? int(int64_t(std::fmod(j, 4)) & 3) : 0) {
    case 0: *sn = s, *cn = c, *dn = d; break;
    case 1: *sn = c / d, *cn = -k1 * s / d, *dn = k1 / d; break;
    case 2: *sn = -s, *cn = -c, *dn = d; break;
    default: *sn = -c / d, *cn = k1 * s / d, *dn = k1 / d; break;
  }
}

}  // namespace

int sfBinomial(double* out, double n, double k) {
  if (n != std::floor(n) || k != std::floor(k)) return ZIA_ERR_NON_INT_ARG;
  if (k > n || n < 0 || k < 0) return ZIA_ERR_BAD_ARG;
  const double kk = std::fmin(k, n - k);
  if (n < kTwo63) {
    // C(n - kk + i, i) for i = 1..kk is an integer at every step and grows with i.
    const uint64_t base = uint64_t(n) - uint64_t(kk);
    unsigned __int128 c = 1;
    bool exact = true;
    for (uint64_t i = 1; i <= uint64_t(kk); ++i) {
      c = c * (base + i) / i;
      if (c >= (unsigned __int128)(kTwo53)) {
        exact = false;
        break;
      }
    }
    if (exact) {
      *out = double(uint64_t(c));
      return ZIA_OK;
    }
  }
  if (kk <= 1100) {
    // The product in long double: kk roundings of 2^-64 each. Beyond kk = 1100 the coefficient overflows.
    long double c = 1;
    for (long double i = 1; i <= kk; ++i) c = c * ((n - kk + i) / i);
    *out = double(std::floor(c + 0.5L));
    return ZIA_OK;
  }
  *out = kInf;
  return ZIA_OK;
}

double sfDiln(double x) {
  if (std::isnan(x)) return x;
  double s = 1, sum = 0;
  if (x > 1) {
    sum = -0.5 * std::log(x) * std::log(x);
    s = -1;
    x = 1 / x;
  }
  if (x < 0.5) {
    sum += s * (kPiSquaredOver6 - std::log(x) * std::log(1 - x));
    s = -s;
    x = 1 - x;
  }
  double t = 0;
  const double terms = std::floor(4 / (x * x));
  const int n = std::isfinite(terms) ? int(terms) + 2 : 2;
  for (int k = n; k >= 1; --k) t = (t + 1.0 / (double(k) * k)) * (1 - x);
  return -sum - s * t;
}

bool sfEllipj(double u, double m, double tol, double* levels, int64_t capacity, double* am, double* sn, double* cn,
              double* dn) {
  if (std::isnan(u) || std::isnan(m)) {
    *am = *sn = *cn = *dn = kNaN;
    return true;
  }
  if (m == 1) {
    *am = 2 * std::atan(std::exp(u)) - kHalfPi;
    *sn = std::tanh(u);
    *cn = *dn = 1 / std::cosh(u);
    return true;
  }
  // A negative tolerance is never met; the mean converges quadratically, so a few dozen passes meet any other:
  // the passes are bounded rather than running on through all the free room.
  constexpr int64_t kMaxPasses = 1024;
  if (m > 1 || m < 0 || !(tol >= 0) || capacity < 1) return false;
  if (capacity > kMaxPasses) capacity = kMaxPasses;
  double* a = levels;
  double* b = levels + capacity;
  double* c = levels + 2 * capacity;
  double* phi = levels + 3 * capacity;
  a[0] = 1;
  b[0] = std::sqrt(1 - m);
  c[0] = std::sqrt(m);
  int64_t n = 0;
  while (std::fabs(c[n]) > tol) {
    if (n + 1 >= capacity) return false;
    a[n + 1] = (a[n] + b[n]) / 2;
    b[n + 1] = std::sqrt(a[n] * b[n]);
    c[n + 1] = (a[n] - b[n]) / 2;
    ++n;
  }
  phi[n] = std::ldexp(a[n], int(n)) * u;
  for (int64_t i = n; i >= 1; --i)
    phi[i - 1] = (std::asin(c[i] * std::sin(std::fmod(phi[i], kTwoPi)) / a[i]) + phi[i]) / 2;
  *am = phi[0];  // unreduced, as ellipam gives it
  JacobiSnCnDn(u, m, sn, cn, dn);
  return true;
}

bool sfEllipke(double m, double tol, double* kOut, double* eOut) {
  double k = kInf, e = 1;
  bool ok = !(m > 1 || m < 0 || std::isnan(m) || !(tol >= 0));
  if (ok && m != 1) {
    double a = 1, b = std::sqrt(1 - m), sum = m, p = 1;
    // The terms shrink quadratically; a tolerance of 0 may never be met, so the passes are bounded.
    int pass = 0;
    for (;; ++pass) {
      if (pass == 100) {
        ok = false;
        break;
      }
      const double c = (a - b) / 2;
      p *= 2;
      sum += p * c * c;
      const double next = (a + b) / 2, nextB = std::sqrt(a * b);
      const bool settled = next == a && nextB == b;  // what a tolerance of 0 waits for
      b = nextB;
      a = next;
      if (tol >= p * c * c || settled) break;
    }
    k = std::numbers::pi / (2 * a);
    e = k * (1 - sum / 2);
  }
  *kOut = k;
  *eOut = e;
  return ok;
}

int XF_NChooseK(ZIAContext* ctx, int64_t, int64_t, void*) {
  return MapIntoArgument(ctx, "nchoosek", 2,
                         [](double* out, const double* v) { return sfBinomial(out, v[0], v[1]); });
}

int XF_GCD(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const bool lcm = Selector(param) == 'm';
  return MapIntoArgument(ctx, lcm ? "lcm" : "gcd", 2,
                         [lcm](double* out, const double* v) { return GcdLcm(out, v[0], v[1], lcm); });
}

int XF_Diln(ZIAContext* ctx, int64_t, int64_t, void*) { return MapInPlace(ctx, "diln", sfDiln); }

int XF_Factor(ZIAContext* ctx, int64_t, int64_t, void*) {
  int64_t n = 0;
  if (int code = ZIA_GetInt(ctx, 0, true, &n)) return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  if (n == 0) return ZIA_ERR_BAD_ARG;
  uint64_t factors[kMaxFactors];
  const int k = n == 1 ? 0 : Factorize(uint64_t(n), factors);
  double* out = nullptr;
  if (int code = k == 0 ? ZIA_PushMatrix(ctx, 0, 0, &out, nullptr) : ZIA_PushMatrix(ctx, 1, k, &out, nullptr))
    return code;
  for (int i = 0; i < k; ++i) out[i] = double(factors[i]);
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_IsPrime(ZIAContext* ctx, int64_t, int64_t, void*) {
  // A refused push leaves the argument converted to int64, which a second call reads the same way.
  if (int code = ZIA_NumToInt(ctx, 0, 8, false, true))
    return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code;
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS], count = 0, width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (int code = ZIA_GetIntArray(ctx, 0, &nDims, dims, &count, &width, &isUnsigned, &data)) return code;
  uint8_t* out = nullptr;
  if (int code = ZIA_PushLogicalArray(ctx, nDims, dims, &out)) return code;
  for (int64_t i = 0; i < count; ++i) {
    int64_t v;
    std::memcpy(&v, static_cast<const char*>(data) + 8 * i, 8);
    out[i] = IsPrime(v) ? 1 : 0;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int XF_Ellipj(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param) {
  const bool amplitude = Selector(param) == 'a';
  Operands o;
  if (int code = ReadOperands(ctx, nIn, &o)) return code;
  // A complex u takes Jacobi's imaginary transformation (sn, cn, dn only); a complex parameter or tolerance, or
  // a complex amplitude, is refused rather than read by its real part. Imaginary parts that are all zero are
  // read as real.
  const auto imaginary = [&o](int64_t k) { return o.im[k] && AnyNonzero(o.im[k], o.nonScalar[k] ? o.count : 1); };
  const bool complexU = imaginary(0);
  if ((complexU && amplitude) || imaginary(1) || (nIn > 2 && imaginary(2)))
    return RefuseComplex(ctx, amplitude ? "ellipam" : "ellipj");
  const int64_t nResults = amplitude ? 1 : nOut < 1 ? 1 : nOut > 3 ? 3 : nOut;
  double* r[3] = {};
  double* ri[3] = {};
  for (int64_t k = nResults - 1; k >= 0; --k) {
    if (int code = ZIA_PushDoubleArray(ctx, o.nDims, o.dims, &r[k], complexU ? &ri[k] : nullptr)) {
      if (nResults - 1 - k > 0) ZIA_RemoveObjects(ctx, 0, nResults - 1 - k);
      return code;
    }
  }
  int64_t freeBytes = 0;
  void* room = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &room);
  const int64_t capacity = room ? freeBytes / int64_t(4 * sizeof(double)) : 0;
  for (int64_t i = 0; i < o.count; ++i) {
    const double tol = nIn > 2 ? o.Re(2, i) : kDefaultTolerance;
    const double m = o.Re(1, i);
    double v[4], w[4] = {0, 0, 1, 1};
    const double y = complexU ? o.im[0][o.nonScalar[0] ? i : 0] : 0;
    if (!sfEllipj(o.Re(0, i), m, tol, static_cast<double*>(room), capacity, &v[0], &v[1], &v[2], &v[3]) ||
        (y != 0 && !sfEllipj(y, 1 - m, tol, static_cast<double*>(room), capacity, &w[0], &w[1], &w[2], &w[3]))) {
      ZIA_RemoveObjects(ctx, 0, nResults);
      return ZIA_ERR_NO_CONVERGENCE;
    }
    if (!complexU) {
      for (int64_t k = 0; k < nResults; ++k) r[k][i] = amplitude ? v[0] : v[k + 1];
      continue;
    }
    // u = x + iy: the functions of x at m and of y at 1 - m combine by the addition theorems.
    const double s = v[1], c = v[2], d = v[3], s1 = w[1], c1 = w[2], d1 = w[3];
    const double q = c1 * c1 + m * s * s * s1 * s1;
    const double parts[3][2] = {{s * d1 / q, c * d * s1 * c1 / q},
                                {c * c1 / q, -s * d * s1 * d1 / q},
                                {d * c1 * d1 / q, -m * s * c * s1 / q}};
    for (int64_t k = 0; k < nResults; ++k) {
      r[k][i] = parts[k][0];
      ri[k][i] = parts[k][1];
    }
  }
  return ZIA_RemoveObjects(ctx, nResults, nIn);
}

int XF_Ellipfe(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const bool second = Selector(param) == 'e';
  return MapIntoArgument(ctx, second ? "ellipe" : "ellipf", 2, [second](double* out, const double* v) {
    double phi = v[0];
    const double m = v[1];
    if (std::isnan(m)) {
      *out = kNaN;
      return true;
    }
    double f = 0, e = 0, a = 0;
    if (m > 1) {
      // Reciprocal parameter: sin(beta) = sqrt(m) sin(phi), h = 1/m.
      const double s = std::sqrt(m), beta = std::asin(std::sin(phi) * s), h = 1 / m;
      if (!LandenFE(beta, h, false, &f, &a)) return false;
      if (!second) {
        *out = f / s;
        return true;
      }
      if (!LandenFE(beta, h, true, &e, &a)) return false;
      *out = s * e - (m - 1) / s * f;
      return true;
    }
    if (m < 0) {
      // Negative parameter: h = m/(m - 1) = -m/(1 - m).
      const double s = std::sqrt(1 - m), h = m / (m - 1);
      if (!second) {
        if (!LandenFE(kHalfPi - phi, h, false, &f, &a)) return false;
        *out = (std::numbers::pi / (2 * a) - f) / s;
        return true;
      }
      // tan(theta) = s tan(phi), theta on phi's branch.
      const double turns = std::floor(phi / std::numbers::pi + 0.5);
      const double theta = std::atan(s * std::tan(phi)) + turns * std::numbers::pi;
      if (!LandenFE(theta, h, true, &e, &a)) return false;
      const double st = std::sin(theta), ct = std::cos(theta);
      *out = s * (e - h * st * ct / std::sqrt(1 - h * st * st));
      return true;
    }
    if (!LandenFE(phi, m, second, &f, &a)) return false;
    *out = f;
    return true;
  });
}

int XF_Ellipke(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) {
  Operands o;
  if (int code = ReadOperands(ctx, nIn, &o)) return code;
  if (HasImaginaryPart(o)) return RefuseComplex(ctx, "ellipke");
  const int64_t nResults = nOut >= 2 ? 2 : 1;
  double* r[2] = {};
  if (int code = PushResults(ctx, o, nResults, r)) return code;
  for (int64_t i = 0; i < o.count; ++i) {
    const double m = o.Re(0, i);
    const double tol = nIn > 1 ? o.Re(1, i) : kDefaultTolerance;
    double k = kInf, e = 1;
    const bool ok = sfEllipke(m, tol, &k, &e);
    if (!ok) {
      ZIA_RemoveObjects(ctx, 0, nResults);
      return ZIA_ERR_NO_CONVERGENCE;
    }
    r[0][i] = k;
    if (nResults > 1) r[1][i] = e;
  }
  return ZIA_RemoveObjects(ctx, nResults, nIn);
}

void ZIABindNumberTheoryRows() {
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_NCHOOSEK, XF_NChooseK}, {ZIA_UR_FACTOR, XF_Factor}, {ZIA_UR_ISPRIME, XF_IsPrime},
      {ZIA_UR_GCD, XF_GCD},           {ZIA_UR_DILN, XF_Diln},     {ZIA_UR_ELLIPJ, XF_Ellipj},
      {ZIA_UR_ELLIPFE, XF_Ellipfe},   {ZIA_UR_ELLIPKE, XF_Ellipke},
  };
  ZIA_BindUpperRows(kRows);
}
