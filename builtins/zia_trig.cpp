// Circular and hyperbolic functions and their inverses, in radians and degrees. Real results of real arguments
// inside the real domain come from the C library; complex ones from closed formulas written so that no square
// overflows and small arguments keep their relative precision.
#include "builtins/zia_trig.h"
#include "builtins/zia_arith.h"
#include <cmath>
#include <cstdint>
#include <numbers>
#include "builtins/zia_elemfun.h"
#include "builtins/zia_vecmath.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_xf_table.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kHuge = 1e150;  // a part beyond this would overflow when squared
constexpr double kSmall = 1e-2;  // below this asin and asinh use their series (the logarithm would cancel)

inline double Ld(const double* p, int64_t i) { return ZIALoadElement<double>(p, i); }
inline void St(double* p, int64_t i, double v) { ZIAStoreElement<double>(p, i, v); }

struct Cx {
  double re, im;
};
inline Cx Mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx Scale(Cx a, double k) { return {a.re * k, a.im * k}; }
inline Cx Add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx Sqrt(double re, double im) {
  Cx w;
  ZIAComplexSqrt(re, im, &w.re, &w.im);
  return w;
}
inline Cx LogOf(Cx u) { return {ZIALogModulus(u.re, u.im), std::atan2(u.im, u.re)}; }

// 1/(a + ib): divided through by the larger part; 1/(0 + 0i) is +Inf + 0i. The reciprocal of an infinite value
// (a NaN beside the infinity included) is a zero, with the signs of conj(a + ib) (+0 for a NaN part).
inline Cx Reciprocal(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) {
    const double re = std::isnan(a) ? 0.0 : std::copysign(0.0, a), im = std::isnan(b) ? 0.0 : std::copysign(0.0, -b);
    return {re, im};
  }
  if (std::fmax(std::fabs(a), std::fabs(b)) > 0x1p1020) {  // a·r + b would overflow: through a/16 + ib/16
    const Cx r = Reciprocal(a * 0x1p-4, b * 0x1p-4);
    return {r.re * 0x1p-4, r.im * 0x1p-4};
  }
  if (std::fabs(a) <= std::fabs(b)) {
    if (b == 0) return {HUGE_VAL, 0};
    const double r = a / b, d = 1 / (a * r + b);
    return {r * d, -d};
  }
  const double r = b / a, d = 1 / (b * r + a);  // also a NaN part
  return {d, -r * d};
}

// (e + if)/(g + ih), through by g (byReal) or by h.
inline Cx Divide(double e, double f, double g, double h, bool byReal) {
  if (byReal) {
    const double r = h / g, k = 1 / (g + h * r);
    return {(e + f * r) * k, (f - e * r) * k};
  }
  const double r = g / h, k = 1 / (g * r + h);
  return {(e * r + f) * k, (f * r - e) * k};
}

// --- Complex kernels --------------------------------------------------------------------------------------
//
// The hyperbolic functions and their inverses carry the special values of the principal functions at infinite,
// NaN and zero parts; the circular ones follow from them: sin z = −i·sinh(iz), cos z = cosh(iz),
// tan z = −i·tanh(iz), asin z = −i·asinh(iz), atan z = −i·atanh(iz). A NaN of which only the presence is
// known is formed as y − y (Inf − Inf or NaN).

// sinh (isCosh false) or cosh of x + iy. A zero y gives the real function and keeps a signed zero imaginary
// part; above |x| = 709, where sinh and cosh overflow before the factor cos y or sin y, the factor goes in
// first (both are e^|x|/2 there).
Cx CSinhCosh(double x, double y, bool isCosh) {
  if (y == 0) {
    if (isCosh) return {std::cosh(x), std::isnan(x) ? y : std::copysign(1.0, x) * y};
    return {std::sinh(x), y};
  }
  if (!std::isfinite(y)) {
    const double nan = y - y;
    if (x == 0) return isCosh ? Cx{nan, x} : Cx{x, nan};
    if (std::isinf(x)) return {isCosh ? std::fabs(x) : x, nan};
    return {nan + x, nan + x};
  }
  const double c = std::cos(y), s = std::sin(y);
  if (std::fabs(x) > 709 && std::isfinite(x)) {
    const double ax = std::fabs(x), sign = std::copysign(1.0, x);
    const double hc = ZIAExpTimes(ax, 0.5 * c), hs = ZIAExpTimes(ax, 0.5 * s);
    return isCosh ? Cx{hc, sign * hs} : Cx{sign * hc, hs};
  }
  const double sh = std::sinh(x), ch = std::cosh(x);
  return isCosh ? Cx{ch * c, sh * s} : Cx{sh * c, ch * s};
}

inline Cx CSinh(double x, double y) { return CSinhCosh(x, y, false); }
inline Cx CCosh(double x, double y) { return CSinhCosh(x, y, true); }
inline Cx CSin(double x, double y) {
  const Cx r = CSinh(-y, x);
  return {r.im, -r.re};
}
inline Cx CCos(double x, double y) { return CCosh(-y, x); }

// sinh z / cosh z divided by cosh x; beyond the range of cosh, ±1 with the sign of sin 2y in a zero imaginary
// part. A zero y gives the real tanh.
Cx CTanh(double x, double y) {
  if (y == 0) return {std::tanh(x), y};
  if (std::isinf(x)) {
    const double sin2y = std::isfinite(y) ? std::sin(y) * std::cos(y) : y;  // an infinite or NaN y: ±0 as y
    return {std::copysign(1.0, x), std::copysign(0.0, sin2y)};
  }
  if (!std::isfinite(y)) return {x == 0 ? x : y - y, y - y};
  if (std::isinf(std::cosh(x))) return {std::copysign(1.0, x), std::copysign(0.0, std::sin(y) * std::cos(y))};
  const double t = std::tanh(x), s = std::sin(y), c = std::cos(y);
  const double g = c, h = t * s;
  return Divide(t * c, s, g, h, !(std::fabs(g) <= std::fabs(h)));
}

Cx CTan(double x, double y) {
  const Cx r = CTanh(-y, x);
  return {r.im, -r.re};
}

// sin(πz)/(πz); on the real axis the real sinc beside a zero imaginary part.
Cx CSinc(double x, double y) {
  const Cx p = {std::numbers::pi * x, std::numbers::pi * y};
  if (p.re == 0 && p.im == 0) return {1, 0};
  if (y == 0) return {std::sin(p.re) / p.re, 0};
  const Cx s = CSin(p.re, p.im);
  Cx q;
  ZIAComplexQuotient<double, true>(s.re, s.im, p.re, p.im, &q.re, &q.im);
  return q;
}

// asinh z for |z| < kSmall: z − z³/6 + 3z⁵/40 − ..., through z¹¹ (the next term is below 10^-25 relative).
Cx AsinhSeries(Cx z) {
  static constexpr double kCoefficients[] = {-63.0 / 2816, 35.0 / 1152, -5.0 / 112, 3.0 / 40, -1.0 / 6, 1};
  const Cx z2 = Mul(z, z);
  Cx sum = {0, 0};
  for (double c : kCoefficients) sum = Add(Mul(sum, z2), {c, 0});
  return Mul(sum, z);
}

// asinh z = log(z + √(z² + 1)). The left half-plane goes through asinh(−z) = −asinh z, so that z and the root
// never cancel; an x of −0 stays on the right (the cut along the imaginary axis takes the right side's values).
// Infinite and NaN parts: in the first quadrant +Inf with the angle π/2 (y infinite), 0 (x infinite) or π/4
// (both), a NaN where the other part decides nothing; the signs of x and y set the quadrant.
Cx CAsinh(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    const double nan = x - x + (y - y);
    Cx r;
    if (std::isinf(y)) r = {HUGE_VAL, std::isinf(x) ? kHalfPi / 2 : std::isnan(x) ? nan : kHalfPi};
    else if (std::isinf(x)) r = {HUGE_VAL, std::isnan(y) ? nan : 0.0};
    else if (y == 0) r = {nan, 0.0};  // NaN + i0
    else r = {nan, nan};
    return {std::isnan(x) ? r.re : std::copysign(r.re, x), std::copysign(r.im, y)};
  }
  if (x == 0 && y == 0) return {x, y};  // asinh(±0 ± 0i) keeps both zeros
  if (x < 0) {
    const Cx r = CAsinh(-x, -y);
    return {-r.re, -r.im};
  }
  const double m = std::fmax(std::fabs(x), std::fabs(y));
  if (m < kSmall) return AsinhSeries({x, y});
  if (m > kHuge) return {kLn2 + ZIALogModulus(x, y), std::atan2(y, x)};  // z + √(z² + 1) ≈ 2z
  const Cx w = Sqrt((x - y) * (x + y) + 1, (x + x) * y);
  return LogOf({x + w.re, y + w.im});
}

// asin z = −i·asinh(iz).
Cx CAsin(double x, double y) {
  const Cx r = CAsinh(-y, x);
  return {r.im, -r.re};
}

// acos z = −i·log(z + i√(1 − z²)). The lower half-plane goes through acos(conj z) = conj(acos z), so that y and
// the root never cancel; beyond kHuge as π/2 − asin z. Infinite and NaN parts: −i·Inf with the angle of z's
// direction mapped to [0, π] (π/2 for an infinite y, 0 or π for an infinite x, π/4 or 3π/4 for both), a NaN
// where the other part decides nothing, and π/2 + NaN·i at a zero x beside a NaN y.
Cx CAcos(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    const double nan = x - x + (y - y), down = std::signbit(y) ? HUGE_VAL : -HUGE_VAL;
    if (std::isinf(y)) {
      const double re = x == HUGE_VAL ? kHalfPi / 2 : x == -HUGE_VAL ? 3 * kHalfPi / 2 : std::isnan(x) ? nan : kHalfPi;
      return {re, down};
    }
    if (std::isinf(x)) return std::isnan(y) ? Cx{nan, HUGE_VAL} : Cx{x > 0 ? 0.0 : 2 * kHalfPi, down};
    if (x == 0) return {kHalfPi, nan};
    return {nan, nan};
  }
  if (y < 0) {
    const Cx r = CAcos(x, -y);
    return {r.re, -r.im};
  }
  if (std::fmax(std::fabs(x), std::fabs(y)) > kHuge) {
    const Cx r = CAsin(x, y);
    return {kHalfPi - r.re, -r.im};
  }
  const Cx w = Sqrt(y * y + (1 - x) * (1 + x), -2 * x * y);
  const Cx l = LogOf({x - w.im, y + w.re});
  return {l.im, -l.re};
}

// acosh z = log(z + √(z² − 1)), with that root on both half-planes (so acosh(−2) is log(−2 + √3)). On the
// left, where z and the root would cancel, (z + √(z² − 1))·(−z + √(z² − 1)) = −1 gives ±πi − acosh(−z), the
// sign of π that of the imaginary part of acosh(−z) (+ for a zero of either sign, as on the cut); an x of −0
// stays on the right. Infinite and NaN parts take the principal function's values: +Inf with the angle of z's
// direction in [0, π] (signed as y), a NaN where the other part decides nothing.
Cx CAcosh(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    const double nan = x - x + (y - y);
    Cx r;
    if (std::isinf(y)) {
      r = {HUGE_VAL, x == HUGE_VAL ? kHalfPi / 2 : x == -HUGE_VAL ? 3 * kHalfPi / 2 : std::isnan(x) ? nan : kHalfPi};
    } else if (std::isinf(x)) {
      r = {HUGE_VAL, std::isnan(y) ? nan : x > 0 ? 0.0 : 2 * kHalfPi};
    } else {
      r = {nan, x == 0 ? kHalfPi : nan};  // acosh(±0 + NaN·i) = NaN + iπ/2
    }
    return {r.re, std::isnan(y) ? r.im : std::copysign(r.im, y)};
  }
  if (y == 0 && std::fabs(x) <= 1) return {0, std::acos(x)};  // on the unit segment exactly i·acos x
  if (x < 0) {
    const Cx r = CAcosh(-x, -y);
    return {-r.re, (r.im < 0 ? -std::numbers::pi : std::numbers::pi) - r.im};
  }
  if (std::fmax(std::fabs(x), std::fabs(y)) > kHuge) return {kLn2 + ZIALogModulus(x, y), std::atan2(y, x)};  // ≈ 2z
  const Cx w = Sqrt((x - 1) * (x + 1) - y * y, (x + x) * y);
  return LogOf({x + w.re, y + w.im});
}

// atanh z = ¼·log(((1 + x)² + y²)/((1 − x)² + y²)) + ½·i·atan2(2y, 1 − x² − y²), the quotient taken as
// 1 + 4x/((1 − x)² + y²) through log1p so that small z keeps its precision.
// Beyond kHuge the squares would overflow: the quotient and both arguments of atan2 are formed from parts
// divided by the larger of |1 - x| and |y| (atan2 takes its two arguments divided by the same positive value).
// Infinite and NaN parts: an infinite part gives a zero real part (signed as x) and ±π/2 (signed as y), a NaN
// beside it leaves the imaginary part NaN when y is the NaN; ±0 + NaN·i keeps its zero.
Cx CAtanh(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    const double nan = x - x + (y - y);
    if (std::isinf(y)) return {std::isnan(x) ? 0.0 : std::copysign(0.0, x), std::copysign(kHalfPi, y)};
    if (std::isinf(x)) return {std::copysign(0.0, x), std::isnan(y) ? nan : std::copysign(kHalfPi, y)};
    if (x == 0) return {x, nan};
    return {nan, nan};
  }
  if (x == 0 && y == 0) return {x, y};  // atanh(±0 ± 0i) keeps both zeros
  if (std::fmax(std::fabs(x), std::fabs(y)) > kHuge) {
    const double s = std::fmax(std::fabs(1 - x), std::fabs(y)), u = (1 - x) / s, v = y / s;
    const double t = 4 * (x / s) / s / (u * u + v * v);
    return {0.25 * std::log1p(t), 0.5 * std::atan2(2 * (y / s) / s, u * ((1 + x) / s) - v * v)};
  }
  const double q = (1 - x) * (1 - x) + y * y;
  return {0.25 * std::log1p(4 * x / q), 0.5 * std::atan2(2 * y, (1 - x) * (1 + x) - y * y)};
}

// atan z = −i·atanh(iz).
Cx CAtan(double x, double y) {
  const Cx r = CAtanh(-y, x);
  return {r.im, -r.re};
}

// --- Array walks ------------------------------------------------------------------------------------------

void ReciprocalInPlace(ZIADoubleTop* a) {
  if (!a->im) {
    for (int64_t i = 0; i < a->count; ++i) St(a->re, i, 1 / Ld(a->re, i));
    return;
  }
  for (int64_t i = 0; i < a->count; ++i) {
    const Cx r = Reciprocal(Ld(a->re, i), Ld(a->im, i));
    St(a->re, i, r.re);
    St(a->im, i, r.im);
  }
}

template <typename F>
void MapReal(ZIADoubleTop* a, F f) {
  for (int64_t i = 0; i < a->count; ++i) St(a->re, i, f(Ld(a->re, i)));
}

// Complex elements through kernel, both parts of the result multiplied by `scale` (1, or 180/π for degrees).
void MapComplex(ZIADoubleTop* a, Cx (*kernel)(double, double), double scale = 1) {
  for (int64_t i = 0; i < a->count; ++i) {
    const Cx r = kernel(Ld(a->re, i), Ld(a->im, i));
    St(a->re, i, r.re * scale);
    St(a->im, i, r.im * scale);
  }
}

// asin and acos of real elements, scaled (1 or 180/π); outside [-1, 1] complex, with the imaginary part
// ∓acosh|x| (asin) or ±acosh|x| (acos), the sign following x.
int RealAsin(ZIAContext* ctx, ZIADoubleTop* a, double scale, bool isAcos) {
  auto outside = [](double x) { return x > 1 || x < -1; };
  auto im = [scale, isAcos](double x) {
    const double h = std::copysign(std::acosh(std::fabs(x)), x) * scale;
    return isAcos ? h : -h;
  };
  if (isAcos)
    return ZIAMapRealMaybeComplex(ctx, a, outside,
                                  [scale](double x) {
                                    return (x > 1 || x < -1 ? (x >= 0 ? 0 : std::numbers::pi) : std::acos(x)) * scale;
                                  },
                                  im);
  return ZIAMapRealMaybeComplex(
      ctx, a, outside,
      [scale](double x) { return (x > 1 || x < -1 ? (x > 0 ? kHalfPi : -kHalfPi) : std::asin(x)) * scale; }, im);
}

int TrigReal(ZIAContext* ctx, ZIADoubleTop* a, int letter) {
  switch (letter) {
    case 's': ZIAVecMap(ZIAVecFn::sin, a->re, a->count); return ZIA_OK;
    case 'c': ZIAVecMap(ZIAVecFn::cos, a->re, a->count); return ZIA_OK;
    case 't': MapReal(a, [](double x) { return std::tan(x); }); return ZIA_OK;
    case 'T': MapReal(a, [](double x) { return std::atan(x); }); return ZIA_OK;
    case 'n':
      MapReal(a, [](double x) {
        const double p = std::numbers::pi * x;
        return x == 0 ? 1.0 : std::sin(p) / p;
      });
      return ZIA_OK;
    case 'S': return RealAsin(ctx, a, 1, false);
    case 'C': return RealAsin(ctx, a, 1, true);
  }
  return ZIA_ERR_ILLEGAL;
}

Cx (*TrigKernel(int letter))(double, double) {
  switch (letter) {
    case 's': return CSin;
    case 'c': return CCos;
    case 't': return CTan;
    case 'n': return CSinc;
    case 'S': return CAsin;
    case 'C': return CAcos;
    case 'T': return CAtan;
  }
  return nullptr;
}

int HypReal(ZIAContext* ctx, ZIADoubleTop* a, int letter) {
  switch (letter) {
    case 's': MapReal(a, [](double x) { return std::sinh(x); }); return ZIA_OK;
    case 'c': MapReal(a, [](double x) { return std::cosh(x); }); return ZIA_OK;
    case 't': MapReal(a, [](double x) { return std::tanh(x); }); return ZIA_OK;
    case 'S': MapReal(a, [](double x) { return std::asinh(x); }); return ZIA_OK;
    case 'C':
      // Below 1 (and NaN) complex: on [-1, 1) the point i·acos x of the unit circle, below -1 the logarithm of
      // the negative x + √(x² − 1), that is −acosh(−x) + πi.
      return ZIAMapRealMaybeComplex(
          ctx, a, [](double x) { return !(x >= 1); },
          [](double x) { return x >= 1 ? std::acosh(x) : x < -1 ? -std::acosh(-x) : x == x ? 0.0 : x; },
          [](double x) { return x < -1 ? std::numbers::pi : std::acos(x); });
    case 'T':
      // Beyond ±1: ½·log((x + 1)/(x − 1)) + πi/2, the quotient as 1 + 2/(x − 1).
      return ZIAMapRealMaybeComplex(
          ctx, a, [](double x) { return x > 1 || x < -1; },
          [](double x) { return x > 1 || x < -1 ? 0.5 * std::log1p(2 / (x - 1)) : std::atanh(x); },
          [](double) { return kHalfPi; });
  }
  return ZIA_ERR_ILLEGAL;
}

Cx (*HypKernel(int letter))(double, double) {
  switch (letter) {
    case 's': return CSinh;
    case 'c': return CCosh;
    case 't': return CTanh;
    case 'S': return CAsinh;
    case 'C': return CAcosh;
    case 'T': return CAtanh;
  }
  return nullptr;
}

inline bool IsInverseLetter(int letter) { return letter >= 'A' && letter <= 'Z'; }

// The common steps of the radian routines: reciprocal of the argument (inverse functions) or of the result.
int RadianFn(ZIAContext* ctx, int letter, int reciprocal, Cx (*kernel)(double, double),
             int (*real)(ZIAContext*, ZIADoubleTop*, int)) {
  if (!kernel) return ZIA_ERR_ILLEGAL;
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  const bool inverse = IsInverseLetter(letter);
  if (reciprocal && inverse) ReciprocalInPlace(&a);
  if (a.im) MapComplex(&a, kernel);
  else if (int code = real(ctx, &a, letter)) return code;
  if (reciprocal && !inverse) ReciprocalInPlace(&a);
  return ZIA_OK;
}

inline int LetterOf(void* param) { return int(reinterpret_cast<uintptr_t>(param)); }

// Both operands' real parts, y first: a new real array of atan2(y, x)·scale.
int Atan2Scaled(ZIAContext* ctx, double scale) {
  ZIADoublePair p;
  int code = ZIAGatherDoublePair(ctx, &p);
  if (code) return code;
  double* out = nullptr;
  if ((code = ZIA_PushDoubleArray(ctx, p.nDims, p.dims, &out, nullptr))) return code;
  for (int64_t i = 0; i < p.count; ++i) St(out, i, std::atan2(ZIAPairAt(p, 1, i), ZIAPairAt(p, 0, i)) * scale);
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// An angle in degrees reduced exactly modulo 360 into [-180, 180] (fmod and the one subtraction are exact), so
// that a large angle keeps every digit of its remainder before the conversion to radians.
double ReduceDegrees(double x) {
  const double r = std::fmod(x, 360);
  return r > 180 ? r - 360 : r < -180 ? r + 360 : r;
}

// Degrees to radians as the complex kernels take them.
Cx CSinDeg(double x, double y) { return CSin(ReduceDegrees(x) * kDegToRad, y * kDegToRad); }
Cx CCosDeg(double x, double y) { return CCos(ReduceDegrees(x) * kDegToRad, y * kDegToRad); }
Cx CTanDeg(double x, double y) { return CTan(ReduceDegrees(x) * kDegToRad, y * kDegToRad); }

}  // namespace

int MS_trigfn(ZIAContext* ctx, int letter, int reciprocal) {
  return RadianFn(ctx, letter, reciprocal, TrigKernel(letter), TrigReal);
}

int MS_hypfn(ZIAContext* ctx, int letter, int reciprocal) {
  return RadianFn(ctx, letter, reciprocal, HypKernel(letter), HypReal);
}

int MS_atan2(ZIAContext* ctx) { return Atan2Scaled(ctx, 1); }

int XF_Atan2d(ZIAContext* ctx, int64_t, int64_t, void*) { return Atan2Scaled(ctx, kRadToDeg); }

// Sine and tangent are exactly 0 at multiples of 180 degrees and cosine at odd multiples of 90; other angles
// are reduced modulo 360 and converted to radians.
int XF_TrigDeg(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const int letter = LetterOf(param);
  const bool reciprocal = letter == 'S' || letter == 'C' || letter == 'T';
  const int family = reciprocal ? letter - 'A' + 'a' : letter;
  if (family != 's' && family != 'c' && family != 't') return ZIA_ERR_ILLEGAL;
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (a.im) {
    MapComplex(&a, family == 's' ? CSinDeg : family == 'c' ? CCosDeg : CTanDeg);
  } else if (family == 's') {
    MapReal(&a, [](double x) { return std::fmod(x, 180) == 0 ? 0.0 : std::sin(ReduceDegrees(x) * kDegToRad); });
  } else if (family == 'c') {
    MapReal(&a, [](double x) {
      return std::fmod(std::fabs(x), 180) == 90 ? 0.0 : std::cos(ReduceDegrees(x) * kDegToRad);
    });
  } else {
    MapReal(&a, [](double x) { return std::fmod(x, 180) == 0 ? 0.0 : std::tan(ReduceDegrees(x) * kDegToRad); });
  }
  if (reciprocal) ReciprocalInPlace(&a);
  return ZIA_OK;
}

int XF_TrigInvDeg(ZIAContext* ctx, int64_t, int64_t, void* param) {
  const int letter = LetterOf(param);
  const bool reciprocal = letter == 'S' || letter == 'C' || letter == 'T';
  const int family = reciprocal ? letter - 'A' + 'a' : letter;
  if (family != 's' && family != 'c' && family != 't') return ZIA_ERR_ILLEGAL;
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (reciprocal) ReciprocalInPlace(&a);
  if (a.im) {
    MapComplex(&a, family == 's' ? CAsin : family == 'c' ? CAcos : CAtan, kRadToDeg);
    return ZIA_OK;
  }
  if (family == 't') {
    MapReal(&a, [](double x) { return std::atan(x) * kRadToDeg; });
    return ZIA_OK;
  }
  return RealAsin(ctx, &a, kRadToDeg, family == 'c');
}

// --- Binding ----------------------------------------------------------------------------------------------

namespace {

int RoutineTrigfn(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_trigfn(ctx, int(args[0]), int(args[1]));
}
int RoutineHypfn(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_hypfn(ctx, int(args[0]), int(args[1]));
}
int RoutineAtan2(ZIAContext* ctx, const int64_t*) { return MS_atan2(ctx); }

}  // namespace

void ZIABindTrigRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_trigfn, RoutineTrigfn},
      {ZIA_RT_MS_hypfn, RoutineHypfn},
      {ZIA_RT_MS_atan2, RoutineAtan2},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
  static constexpr ZIAUpperRowBinding kRows[] = {
      {ZIA_UR_TRIG_DEG, &XF_TrigDeg},
      {ZIA_UR_TRIG_INV_DEG, &XF_TrigInvDeg},
      {ZIA_UR_ATAN2D, &XF_Atan2d},
  };
  ZIA_BindUpperRows(kRows);
}
