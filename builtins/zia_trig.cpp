// Circular and hyperbolic functions and their inverses, in radians and degrees. Real results of real arguments
// inside the real domain come from the C library; complex ones from kernels that give each part to a few ulps
// at every finite argument (the cuts, the branch points, subnormal and huge parts) and the special values of
// the principal functions at infinite and NaN parts.
#include "builtins/zia_trig.h"
#include "builtins/zia_arith.h"
#include <cfloat>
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
  const double big = std::fmax(std::fabs(a), std::fabs(b));
  if (big < 0x1p-1000 && big > 0 && a == a && b == b) {  // 1/(a·r + b) would overflow
    const Cx r = Reciprocal(a * 0x1p600, b * 0x1p600);
    return {r.re * 0x1p600, r.im * 0x1p600};
  }
  if (std::fabs(a) <= std::fabs(b)) {
    if (b == 0) return {HUGE_VAL, 0};
    const double r = a / b, d = 1 / (a * r + b);
    return {r * d, -d};
  }
  const double r = b / a, d = 1 / (b * r + a);  // also a NaN part
  return {d, -r * d};
}

// --- Complex kernels --------------------------------------------------------------------------------------
//
// The hyperbolic functions and their inverses carry the special values of the principal functions at infinite,
// NaN and zero parts; the circular ones follow from them: sin z = −i·sinh(iz), cos z = cosh(iz),
// tan z = −i·tanh(iz), asin z = −i·asinh(iz), atan z = −i·atanh(iz). A NaN of which only the presence is
// known is formed as y − y (Inf − Inf or NaN). Finite arguments are answered to a few ulps in each part over
// the whole finite plane: no formula below subtracts nearly equal rounded values, squares that could overflow
// or underflow are scaled or avoided, and exponentials past overflow carry their factor inside (ZIAExpTimes).

constexpr double kExpOnly = 22;  // beyond this |x|, e^−|x| is below 2^-63 of e^|x|: cosh and sinh are ±e^|x|/2
constexpr double kTiny = 1e-150;  // a reciprocal 1/z of parts below this takes the asymptotic forms

// {f·cosh x, g·sinh x} for a finite x; beyond kExpOnly as e^|x|/2 with the factor inside, so that a part
// overflows only when its value does and a subnormal factor keeps its digits.
Cx CoshSinhTimes(double x, double f, double g) {
  if (std::fabs(x) > kExpOnly) {
    const double ax = std::fabs(x);
    return {ZIAExpTimes(ax, f, -1), std::copysign(1.0, x) * ZIAExpTimes(ax, g, -1)};
  }
  return {f * std::cosh(x), g * std::sinh(x)};
}

// sinh (isCosh false) or cosh of x + iy: sinh x·cos y + i·cosh x·sin y, cosh x·cos y + i·sinh x·sin y. A zero y
// gives the real function and keeps a signed zero imaginary part.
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
  if (!std::isfinite(x)) {  // Inf times the factors' signs, or NaN
    const double sh = std::sinh(x), ch = std::cosh(x);
    return isCosh ? Cx{ch * c, sh * s} : Cx{sh * c, ch * s};
  }
  if (isCosh) return CoshSinhTimes(x, c, s);
  const Cx r = CoshSinhTimes(x, s, c);
  return {r.im, r.re};
}

inline Cx CSinh(double x, double y) { return CSinhCosh(x, y, false); }
inline Cx CCosh(double x, double y) { return CSinhCosh(x, y, true); }
inline Cx CSin(double x, double y) {
  const Cx r = CSinh(-y, x);
  return {r.im, -r.re};
}
inline Cx CCos(double x, double y) { return CCosh(-y, x); }

// 1/sinh z (isSech false) or 1/cosh z. Beyond kExpOnly, 2e^−|x|·(cos y ∓ i·sin y) without forming the
// overflowing sinh or cosh; elsewhere the reciprocal of the function. A zero y keeps the real function's
// reciprocal.
Cx CCschSech(double x, double y, bool isSech) {
  if (y != 0 && std::isfinite(y) && std::isfinite(x) && std::fabs(x) > kExpOnly) {
    const double ax = std::fabs(x), sign = std::copysign(1.0, x);
    const double a = ZIAExpTimes(-ax, std::cos(y), 1), b = ZIAExpTimes(-ax, std::sin(y), 1);
    return isSech ? Cx{a, -sign * b} : Cx{sign * a, -b};
  }
  const Cx r = CSinhCosh(x, y, isSech);
  return Reciprocal(r.re, r.im);
}

inline Cx CCsch(double x, double y) { return CCschSech(x, y, false); }
inline Cx CSech(double x, double y) { return CCschSech(x, y, true); }
// csc z and sec z beyond |y| = kExpOnly, 2e^−|y|·(sin x − i·sign(y)·cos x) and 2e^−|y|·(cos x + i·sign(y)·sin x);
// elsewhere the reciprocal of sin z and cos z.
Cx CCscSec(double x, double y, bool isSec) {
  if (std::isfinite(x) && std::isfinite(y) && std::fabs(y) > kExpOnly) {
    const double ay = std::fabs(y), sign = std::copysign(1.0, y);
    const double s = ZIAExpTimes(-ay, std::sin(x), 1), c = ZIAExpTimes(-ay, std::cos(x), 1);
    return isSec ? Cx{c, sign * s} : Cx{s, -sign * c};
  }
  const Cx r = isSec ? CCos(x, y) : CSin(x, y);
  return Reciprocal(r.re, r.im);
}
inline Cx CCsc(double x, double y) { return CCscSec(x, y, false); }
inline Cx CSec(double x, double y) { return CCscSec(x, y, true); }

// tanh(x + iy) for finite parts from sin y, cos y and tan y, in Kahan's form: with t = tan y, β = 1 + t² and
// s = sinh x, (β·√(1 + s²)·s + i·t)/(1 + β·s²), where every sum adds terms of one sign. Beyond kExpOnly,
// ±1 + i·4·sin y·cos y·e^(−2|x|).
Cx TanhFromParts(double x, double sinY, double cosY, double tanY) {
  if (std::fabs(x) > kExpOnly) return {std::copysign(1.0, x), ZIAExpTimes(-2 * std::fabs(x), sinY * cosY, 2)};
  const double beta = 1 + tanY * tanY, s = std::sinh(x), rho = std::sqrt(1 + s * s), d = 1 + beta * s * s;
  return {beta * rho * s / d, tanY / d};
}

// A zero y gives the real tanh.
Cx CTanh(double x, double y) {
  if (y == 0) return {std::tanh(x), y};
  if (std::isinf(x)) {
    const double sin2y = std::isfinite(y) ? std::sin(y) * std::cos(y) : y;  // an infinite or NaN y: ±0 as y
    return {std::copysign(1.0, x), std::copysign(0.0, sin2y)};
  }
  if (!std::isfinite(y)) return {x == 0 ? x : y - y, y - y};
  if (std::isnan(x)) return {x, x};
  return TanhFromParts(x, std::sin(y), std::cos(y), std::tan(y));
}

Cx CTan(double x, double y) {
  const Cx r = CTanh(-y, x);
  return {r.im, -r.re};
}

inline Cx CCoth(double x, double y) {
  const Cx r = CTanh(x, y);
  return Reciprocal(r.re, r.im);
}
inline Cx CCot(double x, double y) {
  const Cx r = CTan(x, y);
  return Reciprocal(r.re, r.im);
}

// An argument w of the inverse functions, with w − 1 and w + 1 in each part and 1 − |w|² formed to full
// precision: near the branch points ±1 and ±i the functions read those differences rather than w itself, and
// for w = 1/z the rounding of 1/z would be magnified there (acsc(1 − 2^-53) has the imaginary part −1.49e-8,
// through the rounded reciprocal −2.11e-8). A reciprocal of a tiny z (parts below kTiny, where 1/z would
// overflow) is carried as its direction (x, −y), any positive multiple of 1/z, with logModulus = log|1/z|: only
// the asymptotic forms read it.
struct InvArg {
  double x, y;
  double xm1, xp1, ym1, yp1;  // x − 1, x + 1, y − 1, y + 1
  double oneMinusSquare;      // 1 − x² − y²
  bool rounded;               // x and y are the rounded parts of 1/z: read the differences near ±1
  bool scaled;
  double logModulus;
};

InvArg Plain(double x, double y) {
  return {x, y, x - 1, x + 1, y - 1, y + 1, 0.0 - ZIASquaresMinusOne(x, y), false, false, 0};
}

// 1/z for finite z: the parts from Reciprocal, the differences over |z|² from exactly summed numerators
// (x/|z|² − 1 = (x − x² − y²)/|z|², ...). Beyond 1e150, where 1/z is tiny, its plain rounded parts; below kTiny
// the scaled direction.
InvArg ReciprocalArg(double x, double y) {
  const double big = std::fmax(std::fabs(x), std::fabs(y));
  if (big < kTiny) return {x, -y, 0, 0, 0, 0, 0, true, true, -ZIALogModulus(x, y)};
  Cx w = Reciprocal(x, y);
  // A part that underflowed stays on its side of the axis: where the choice of branch reads its sign.
  if (w.re == 0 && x != 0) w.re = std::copysign(DBL_TRUE_MIN, x);
  if (w.im == 0 && y != 0) w.im = std::copysign(DBL_TRUE_MIN, -y);
  if (big > 1e150) return Plain(w.re, w.im);
  const double xx = x * x, yy = y * y, xl = std::fma(x, x, -xx), yl = std::fma(y, y, -yy), m2 = xx + yy;
  auto over = [&](double a, double sign) {
    const double terms[] = {a, sign * xx, sign * yy, sign * xl, sign * yl};
    return ZIACarriedSum(terms, 5) / m2;
  };
  return {w.re, w.im, over(x, -1), over(x, 1), over(-y, -1), over(-y, 1), ZIASquaresMinusOne(x, y) / m2,
          true, false, 0};
}

// −w and −i·w, their differences carried along.
InvArg Negated(const InvArg& a) {
  return {-a.x, -a.y, -a.xp1, -a.xm1, -a.yp1, -a.ym1, a.oneMinusSquare, a.rounded, a.scaled, a.logModulus};
}
InvArg TimesMinusI(const InvArg& a) {
  return {a.y, -a.x, a.ym1, a.yp1, -a.xp1, -a.xm1, a.oneMinusSquare, a.rounded, a.scaled, a.logModulus};
}

// |x| − 1 and |x| + 1.
inline double AbsXm1(const InvArg& a) { return std::signbit(a.x) ? -a.xp1 : a.xm1; }
inline double AbsXp1(const InvArg& a) { return std::signbit(a.x) ? -a.xm1 : a.xp1; }
// Whether a point of the real axis lies beyond ±1 (on the cuts of asin and acos).
inline bool BeyondOne(const InvArg& a) { return a.scaled || AbsXm1(a) > 0; }

// asin x and acos x for |x| <= 1: the library's functions of an exact x, else from 1 − x² through the
// differences.
inline double AsinOnSegment(const InvArg& a, double x) {
  return a.rounded ? std::atan2(x, std::sqrt(-AbsXm1(a) * AbsXp1(a))) : std::asin(x);
}
inline double AcosOnSegment(const InvArg& a, double x) {
  return a.rounded ? std::atan2(std::sqrt(-AbsXm1(a) * AbsXp1(a)), x) : std::acos(x);
}

// The real parts of asin and acos and their common imaginary part (in magnitude) at |x| + i|y|, after Hull,
// Fairgrieve and Tang: with r = |z + 1|, s = |z − 1|, A = (r + s)/2 and B = x/A, the real parts are asin B and
// acos B unless B is near 1, where they come from the differences A − x and A − 1 written without cancellation;
// the imaginary part is acosh A, near A = 1 as log1p((A − 1) + √((A − 1)(A + 1))) with A − 1 formed from
// y²/(r + x + 1) and s ± (1 − x). A y negligible beside 1 − x gives y/√(1 − x²); beyond 1e150, where
// z + √(z² − 1) is 2z to the last bit, log 2|z| and the angles of z.
struct AsinAcos {
  double asinRe, acosRe, im;
};
AsinAcos AsinAcosFirstQuadrant(const InvArg& a) {
  constexpr double kACross = 1.5, kBCross = 0.6417, kBig = 1e150;
  const double x = std::fabs(a.x), y = std::fabs(a.y), xm1 = AbsXm1(a), xp1 = AbsXp1(a);
  if (a.scaled || x > kBig || y > kBig) {
    const double logModulus = a.scaled ? a.logModulus : ZIALogModulus(x, y);
    return {std::atan2(x, y), std::atan2(y, x), kLn2 + logModulus};
  }
  if (xm1 < 0 && y < 1e-9 * -xm1) {  // the next term is (y/(1 − x))² smaller
    return {AsinOnSegment(a, x), AcosOnSegment(a, x), y / std::sqrt(-xm1 * xp1)};
  }
  const double r = std::hypot(xp1, y), s = std::hypot(xm1, y);
  const double A = 0.5 * (r + s), B = x / A, apx = A + x;
  AsinAcos v;
  if (B <= kBCross) {
    v.asinRe = std::asin(B), v.acosRe = std::acos(B);
  } else {
    const double d = xm1 <= 0 ? std::sqrt(0.5 * apx * (y * y / (r + xp1) + (s - xm1)))
                              : y * std::sqrt(0.5 * (apx / (r + xp1) + apx / (s + xm1)));
    v.asinRe = std::atan(x / d), v.acosRe = std::atan(d / x);
  }
  if (A <= kACross) {
    // A − 1 = t/2; √((A − 1)(A + 1)) as √t·√((A + 1)/2), so that a subnormal A − 1 keeps its digits.
    const double t = xm1 < 0 ? y * y / (r + xp1) + y * y / (s - xm1) : y * y / (r + xp1) + (s + xm1);
    v.im = std::log1p(0.5 * t + std::sqrt(t) * std::sqrt(0.5 * (A + 1)));
  } else {
    v.im = std::log(A + std::sqrt(A * A - 1));
  }
  return v;
}

// asin w: odd in each part. On the cuts beyond ±1 the zero imaginary part takes the side of the real function,
// −acosh x for x > 1 and +acosh|x| for x < −1, whatever its sign; elsewhere it keeps y's sign.
Cx AsinOf(const InvArg& a) {
  const AsinAcos v = AsinAcosFirstQuadrant(a);
  const double ySign = a.y == 0 && BeyondOne(a) ? -a.x : a.y;
  return {std::copysign(v.asinRe, a.x), std::copysign(v.im, ySign)};
}

// acos w: acos(−w) = π − acos w, acos(conj w) = conj(acos w); on the cuts the real function's side
// (+acosh x for x > 1, π − i·acosh|x| for x < −1).
Cx AcosOf(const InvArg& a) {
  const AsinAcos v = AsinAcosFirstQuadrant(a);
  const double ySign = a.y == 0 && BeyondOne(a) ? -a.x : a.y;
  return {std::signbit(a.x) ? std::numbers::pi - v.acosRe : v.acosRe, -std::copysign(v.im, ySign)};
}

// asinh w = i·asin(−i·w): on the cut of the imaginary axis beyond ±i, +acosh y + iπ/2 above and
// −acosh|y| − iπ/2 below, whatever the sign of a zero x.
Cx AsinhOf(const InvArg& a) {
  const Cx r = AsinOf(TimesMinusI(a));
  return {-r.im, r.re};
}

// acosh w = log(w + √(w² − 1)) with the principal root: i·acos x on the segment [−1, 1] of the real axis. On
// the right half-plane that is the principal acosh, i·acos w or −i·acos w, whichever has a real part >= 0; on
// the imaginary axis (x of either sign), where w² − 1 is negative, asinh y + iπ/2. On the left, where w and the root would cancel, (w + √(w² − 1))·(−w + √(w² − 1)) = −1 gives
// ±πi − acosh(−w), the sign of π that of the imaginary part of acosh(−w), −y (+ for a zero y of either sign;
// read from y, as the imaginary part itself may have underflowed to a zero).
Cx AcoshOf(const InvArg& a) {
  if (a.y == 0 && !BeyondOne(a)) {
    const double acosX = std::signbit(a.x) ? std::numbers::pi - AcosOnSegment(a, -a.x) : AcosOnSegment(a, a.x);
    return {0, a.rounded ? acosX : std::acos(a.x)};
  }
  if (a.x < 0) {
    const Cx r = AcoshOf(Negated(a));
    return {-r.re, (a.y > 0 ? -std::numbers::pi : std::numbers::pi) - r.im};
  }
  const Cx w = AcosOf(a);
  if (a.x == 0 && a.y < 0) return {-std::fabs(w.im), w.re};  // on the axis the root is +i·√(y² + 1): asinh y + iπ/2
  return {std::fabs(w.im), std::copysign(w.re, a.y)};
}

// atanh w = ¼·log(|1 + w|²/|1 − w|²) + ½·i·atan2(2y, 1 − x² − y²), odd, worked out for x >= 0. The real part
// is ¼·log1p(4x/|1 − w|²), or near the branch point 1 (|1 − w|² < 1/2) ½·(log|1 + w| − log|1 − w|), both
// terms of one sign and no square underflowing (atanh(1 + 1e-300i) is 345.7...); 1 − x² − y² is exact to the
// last bit, so the angle keeps its digits near the unit circle (+0 at w = 1). Beyond 1e150 the squares would
// overflow: the quotient and both arguments of atan2 are formed from parts divided by the larger of |1 − x| and
// |y| (atan2 takes its two arguments divided by the same positive value).
Cx AtanhOf(const InvArg& a) {
  if (std::signbit(a.x)) {
    const Cx r = AtanhOf(Negated(a));
    return {-r.re, -r.im};
  }
  const double x = a.x, y = a.y, omx = -a.xm1;
  if (std::fmax(x, std::fabs(y)) > 1e150) {
    const double s = std::fmax(std::fabs(omx), std::fabs(y)), u = omx / s, v = y / s;
    const double t = 4 * (x / s) / s / (u * u + v * v);
    return {0.25 * std::log1p(t), 0.5 * std::atan2(2 * (y / s) / s, u * (a.xp1 / s) - v * v)};
  }
  const double q = omx * omx + y * y;
  const double re =
      q < 0.5 ? 0.5 * (ZIALogModulus(a.xp1, y) - ZIALogModulus(omx, y)) : 0.25 * std::log1p(4 * x / q);
  return {re, 0.5 * std::atan2(2 * y, a.oneMinusSquare)};
}

// The special values of asinh at infinite and NaN parts: in the first quadrant +Inf with the angle π/2
// (y infinite), 0 (x infinite) or π/4 (both), a NaN where the other part decides nothing; the signs of x and
// y set the quadrant.
Cx AsinhSpecial(double x, double y) {
  const double nan = x - x + (y - y);
  Cx r;
  if (std::isinf(y)) r = {HUGE_VAL, std::isinf(x) ? kHalfPi / 2 : std::isnan(x) ? nan : kHalfPi};
  else if (std::isinf(x)) r = {HUGE_VAL, std::isnan(y) ? nan : 0.0};
  else if (y == 0) r = {nan, 0.0};  // NaN + i0
  else r = {nan, nan};
  return {std::isnan(x) ? r.re : std::copysign(r.re, x), std::copysign(r.im, y)};
}

// acos at infinite and NaN parts: −i·Inf with the angle of z's direction mapped to [0, π] (π/2 for an
// infinite y, 0 or π for an infinite x, π/4 or 3π/4 for both), a NaN where the other part decides nothing,
// and π/2 + NaN·i at a zero x beside a NaN y.
Cx AcosSpecial(double x, double y) {
  const double nan = x - x + (y - y), down = std::signbit(y) ? HUGE_VAL : -HUGE_VAL;
  if (std::isinf(y)) {
    const double re = x == HUGE_VAL ? kHalfPi / 2 : x == -HUGE_VAL ? 3 * kHalfPi / 2 : std::isnan(x) ? nan : kHalfPi;
    return {re, down};
  }
  if (std::isinf(x)) return std::isnan(y) ? Cx{nan, HUGE_VAL} : Cx{x > 0 ? 0.0 : 2 * kHalfPi, down};
  if (x == 0) return {kHalfPi, nan};
  return {nan, nan};
}

// acosh at infinite and NaN parts: +Inf with the angle of z's direction in [0, π] (signed as y), a NaN where
// the other part decides nothing.
Cx AcoshSpecial(double x, double y) {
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

// atanh at infinite and NaN parts: an infinite part gives a zero real part (signed as x) and ±π/2 (signed as
// y), a NaN beside it leaves the imaginary part NaN when y is the NaN; ±0 + NaN·i keeps its zero.
Cx AtanhSpecial(double x, double y) {
  const double nan = x - x + (y - y);
  if (std::isinf(y)) return {std::isnan(x) ? 0.0 : std::copysign(0.0, x), std::copysign(kHalfPi, y)};
  if (std::isinf(x)) return {std::copysign(0.0, x), std::isnan(y) ? nan : std::copysign(kHalfPi, y)};
  if (x == 0) return {x, nan};
  return {nan, nan};
}

inline bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

Cx CAsinh(double x, double y) {
  if (!Finite(x, y)) return AsinhSpecial(x, y);
  if (x == 0 && y == 0) return {x, y};  // asinh(±0 ± 0i) keeps both zeros
  return AsinhOf(Plain(x, y));
}

// asin z = −i·asinh(iz) at infinite and NaN parts.
Cx CAsin(double x, double y) {
  if (!Finite(x, y)) {
    const Cx r = AsinhSpecial(-y, x);
    return {r.im, -r.re};
  }
  if (x == 0 && y == 0) return {x, y};
  return AsinOf(Plain(x, y));
}

Cx CAcos(double x, double y) { return Finite(x, y) ? AcosOf(Plain(x, y)) : AcosSpecial(x, y); }
Cx CAcosh(double x, double y) { return Finite(x, y) ? AcoshOf(Plain(x, y)) : AcoshSpecial(x, y); }

Cx CAtanh(double x, double y) {
  if (!Finite(x, y)) return AtanhSpecial(x, y);
  if (x == 0 && y == 0) return {x, y};  // atanh(±0 ± 0i) keeps both zeros
  return AtanhOf(Plain(x, y));
}

// atan z = −i·atanh(iz).
Cx CAtan(double x, double y) {
  const Cx r = CAtanh(-y, x);
  return {r.im, -r.re};
}

// The inverse of the reciprocal: f(1/z) with 1/z as ReciprocalArg gives it. The zero and infinite and NaN parts
// take the reciprocal's special values (1/0 is +Inf + 0i, 1/Inf a signed zero).
Cx OfReciprocal(double x, double y, Cx (*f)(double, double), Cx (*of)(const InvArg&)) {
  if (!Finite(x, y) || (x == 0 && y == 0)) {
    const Cx w = Reciprocal(x, y);
    return f(w.re, w.im);
  }
  return of(ReciprocalArg(x, y));
}

Cx CAcsc(double x, double y) { return OfReciprocal(x, y, CAsin, AsinOf); }
Cx CAsec(double x, double y) { return OfReciprocal(x, y, CAcos, AcosOf); }
Cx CAcsch(double x, double y) { return OfReciprocal(x, y, CAsinh, AsinhOf); }
Cx CAsech(double x, double y) { return OfReciprocal(x, y, CAcosh, AcoshOf); }

// acoth z = atanh(1/z). Inside the unit circle through atanh z itself, which has the same real part and an
// imaginary part π/2 away (atanh z lies within π/4 of the real axis there, so nothing cancels): 1/z, which
// would overflow for a tiny z, is never formed.
Cx AcothOf(double x, double y) {
  if (x * x + y * y < 1) {
    const Cx r = AtanhOf(Plain(x, y));
    return {r.re, r.im - std::copysign(kHalfPi, y)};
  }
  return AtanhOf(ReciprocalArg(x, y));
}
Cx CAcoth(double x, double y) {
  if (!Finite(x, y) || (x == 0 && y == 0)) {
    const Cx w = Reciprocal(x, y);
    return CAtanh(w.re, w.im);
  }
  return AcothOf(x, y);
}

// acot z = atan(1/z) = −i·acoth(−iz).
Cx CAcot(double x, double y) {
  if (!Finite(x, y) || (x == 0 && y == 0)) {
    const Cx w = Reciprocal(x, y);
    return CAtan(w.re, w.im);
  }
  const Cx r = AcothOf(y, -x);
  return {r.im, -r.re};
}

// --- Scaled angles: sinc and the degree functions -----------------------------------------------------------
//
// These scale the argument (by π, by π/180) before the circular functions see it. They work in long double,
// whose wider exponent and longer fraction keep a subnormal or tiny angle and the rounding of the scaled
// imaginary part b out of the result; the real part is first reduced exactly in its own units (sin(π·1e10) is 0,
// sind(1e10) has all its digits). Beyond kExpOnly the growth e^|b|/2 goes in last through ZIAExpTimes, with the
// part of b below its double as a factor.

using LD = long double;
constexpr LD kPiL = 3.141592653589793238462643383279502884L;
constexpr LD kDegToRadL = kPiL / 180;

struct CxL {
  LD re, im;
};

// 1/(a + ib) and (e + if)/(c + id) by Smith's scaling.
CxL QuotientL(CxL u, LD c, LD d) {
  if (std::fabs(c) >= std::fabs(d)) {
    const LD r = d / c, t = 1 / (c + d * r);
    return {(u.re + u.im * r) * t, (u.im - u.re * r) * t};
  }
  const LD r = c / d, t = 1 / (c * r + d);
  return {(u.re * r + u.im) * t, (u.im * r - u.re) * t};
}
inline CxL ReciprocalL(CxL v) { return QuotientL({1, 0}, v.re, v.im); }
inline Cx ToDouble(CxL v) { return {double(v.re), double(v.im)}; }

// f·e^|b|/2 (grow) or f·2e^−|b| (shrink) as a double: the fraction of f and the part of b below double b go in
// before ZIAExpTimes, the binary exponent of f as its scale.
double ExpScaled(LD b, LD f, bool grow) {
  const LD ab = std::fabs(b);
  if (ab > 3000) return grow ? (f == 0 ? double(f) : std::copysign(HUGE_VAL, double(f))) : double(f * 0);
  const double bh = double(ab);
  const LD bl = ab - bh;
  int e = 0;
  const LD m = std::frexp(f * (grow ? 1 + bl : 1 - bl), &e);
  return grow ? ZIAExpTimes(bh, double(m), e - 1) : ZIAExpTimes(-bh, double(m), e + 1);
}

// sin and cos of x units of which `half` make a half turn (1 for sin(πx), 180 for degrees), one unit being
// `unit` radians: x reduced exactly modulo a turn, then to within an eighth of a turn of a multiple of a quarter
// (each step exact).
void SinCosUnits(double x, double half, LD unit, LD* s, LD* c) {
  const double a = std::fmod(std::fabs(x), 2 * half);
  const double n = std::nearbyint(a / (0.5 * half)), d = a - 0.5 * half * n;
  const LD sd = std::sin(d * unit), cd = std::cos(d * unit);
  LD sa = 0, ca = 0;
  switch (int(n) & 3) {
    case 0: sa = sd, ca = cd; break;
    case 1: sa = cd, ca = 0 - sd; break;
    case 2: sa = 0 - sd, ca = -cd; break;
    default: sa = -cd, ca = sd; break;
  }
  *s = std::signbit(x) ? -sa : sa, *c = ca;
}

// sin(πz)/(πz); on the real axis the real sinc beside a zero imaginary part. Near 0 its series in w = (πz)²,
// 1 − w/3! + w²/5! − ... (through w⁷, which is below 10^-17 of the term before it when |z| < 0.03); farther out
// sin(πz) from sin(πx) and cos(πx), divided by z and then by π (π·z may overflow).
Cx CSinc(double x, double y) {
  if (x == 0 && y == 0) return {1, 0};
  if (y == 0) {  // the real sinc
    if (!std::isfinite(x)) return {std::sin(x) / x, 0};
    LD sr, cr;
    SinCosUnits(x, 1, kPiL, &sr, &cr);  // exact zeros at the integers, pi x never rounded or overflowing
    return {double(sr / (kPiL * x)), 0};
  }
  if (!std::isfinite(x) || !std::isfinite(y)) {
    const Cx p = {std::numbers::pi * x, std::numbers::pi * y}, s = CSin(p.re, p.im);
    Cx q;
    ZIAComplexQuotient<double, true>(s.re, s.im, p.re, p.im, &q.re, &q.im);
    return q;
  }
  if (std::fmax(std::fabs(x), std::fabs(y)) < 0.03) {
    static constexpr double kInverseFactorials[] = {1.0 / 1307674368000, 1.0 / 6227020800, 1.0 / 39916800,
                                                    1.0 / 362880,        1.0 / 5040,       1.0 / 120,
                                                    1.0 / 6,             1};
    const Cx p = {std::numbers::pi * x, std::numbers::pi * y};
    const Cx minusW = {(p.im - p.re) * (p.im + p.re), -2 * p.re * p.im};
    Cx sum = {0, 0};
    for (double c : kInverseFactorials) sum = Add(Mul(sum, minusW), {c, 0});
    return sum;
  }
  LD s, c;
  SinCosUnits(x, 1, kPiL, &s, &c);
  const LD b = kPiL * y;
  const bool big = std::fabs(b) > kExpOnly;
  const CxL u = big ? CxL{s, b < 0 ? -c : c} : CxL{s * std::cosh(b), c * std::sinh(b)};  // without the growth
  CxL q = QuotientL(u, x, y);
  q = {q.re / kPiL, q.im / kPiL};
  if (big) return {ExpScaled(b, q.re, true), ExpScaled(b, q.im, true)};
  return ToDouble(q);
}

// --- Degrees ----------------------------------------------------------------------------------------------

// An angle in degrees reduced exactly modulo 360 into [-180, 180] (fmod and the one subtraction are exact), so
// that a large angle keeps every digit of its remainder before the conversion to radians.
double ReduceDegrees(double x) {
  const double r = std::fmod(x, 360);
  return r > 180 ? r - 360 : r < -180 ? r + 360 : r;
}

// The real rules: sine and tangent are exactly 0 at multiples of 180 degrees and cosine at odd multiples of 90,
// where tangent is infinite; other angles are reduced exactly to within 45 degrees of a multiple of 90 and
// converted to radians in long double, so that an angle beside a zero keeps its digits.
double SinDegReal(double x) {
  if (!std::isfinite(x)) return std::sin(x);
  if (std::fmod(x, 180) == 0) return 0.0;
  LD s, c;
  SinCosUnits(x, 180, kDegToRadL, &s, &c);
  return double(s);
}
double CosDegReal(double x) {
  if (!std::isfinite(x)) return std::cos(x);
  if (std::fmod(std::fabs(x), 180) == 90) return 0.0;
  LD s, c;
  SinCosUnits(x, 180, kDegToRadL, &s, &c);
  return double(c);
}
double TanDegReal(double x) {
  if (!std::isfinite(x)) return std::tan(x);
  if (std::fmod(x, 180) == 0) return 0.0;
  LD s, c;
  SinCosUnits(x, 180, kDegToRadL, &s, &c);
  return double(s / c);
}

// The family's value at x + iy degrees ('s', 'c', 't'), reciprocal or not, with a = x° and b = y·π/180:
// sin = sin a·cosh b + i·cos a·sinh b, cos = cos a·cosh b − i·sin a·sinh b,
// tan = (sin a·cos a + i·sinh b·cosh b)/(cos² a + sinh² b). Beyond kExpOnly the growth e^|b|/2 comes
// last (tan z is ±i there with a real part 4·sin a·cos a·e^−2|b|), and the reciprocals of sin and cos are
// 2e^−|b|·(s ∓ i·c) and 2e^−|b|·(c ± i·s). A zero y keeps the real rule; infinite and NaN parts go to the radian
// kernels.
Cx TrigDeg(double x, double y, int family, bool reciprocal) {
  if (!Finite(x, y)) {
    const double a = (std::isfinite(x) ? ReduceDegrees(x) : x) * kDegToRad, b = y * kDegToRad;
    const Cx r = family == 's' ? CSin(a, b) : family == 'c' ? CCos(a, b) : CTan(a, b);
    return reciprocal ? Reciprocal(r.re, r.im) : r;
  }
  LD s, c;
  SinCosUnits(x, 180, kDegToRadL, &s, &c);
  const LD b = kDegToRadL * y, sign = b < 0 ? -1 : 1;
  const bool big = std::fabs(b) > kExpOnly;
  CxL v;
  if (family != 't') {
    const LD f = family == 's' ? s : c, g = family == 's' ? c : -s;  // the factors of cosh b and sinh b
    if (big && reciprocal) return {ExpScaled(b, f, false), ExpScaled(b, -sign * g, false)};
    if (big) return {ExpScaled(b, f, true), ExpScaled(b, sign * g, true)};
    v = {f * std::cosh(b), g * std::sinh(b)};
    if (y == 0) v.re = family == 's' ? SinDegReal(x) : CosDegReal(x);
  } else if (big) {
    const double re = ExpScaled(2 * b, 2 * s * c, false);
    return reciprocal ? Cx{re, double(-sign)} : Cx{re, double(sign)};
  } else {
    // tan(a + ib) = (sin 2a + i sinh 2b)/(cos 2a + cosh 2b) = (s c + i sh ch)/(c^2 + sh^2): finite at the odd
    // multiples of 90 degrees, where it is i coth b.
    const LD sh = std::sinh(b), d = c * c + sh * sh;
    v = {s * c / d, sh * std::cosh(b) / d};
    if (y == 0) v.re = TanDegReal(x);
  }
  if (!reciprocal) return ToDouble(v);
  if (y == 0) return Reciprocal(double(v.re), double(v.im));  // as the real rule's reciprocal
  return ToDouble(ReciprocalL(v));
}

Cx CSinDeg(double x, double y) { return TrigDeg(x, y, 's', false); }
Cx CCosDeg(double x, double y) { return TrigDeg(x, y, 'c', false); }
Cx CTanDeg(double x, double y) { return TrigDeg(x, y, 't', false); }
Cx CCscDeg(double x, double y) { return TrigDeg(x, y, 's', true); }
Cx CSecDeg(double x, double y) { return TrigDeg(x, y, 'c', true); }
Cx CCotDeg(double x, double y) { return TrigDeg(x, y, 't', true); }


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
      MapReal(a, [](double x) { return CSinc(x, 0).re; });
      return ZIA_OK;
    case 'S': return RealAsin(ctx, a, 1, false);
    case 'C': return RealAsin(ctx, a, 1, true);
  }
  return ZIA_ERR_ILLEGAL;
}

// The complex kernels of each letter, direct and reciprocal.
using Kernel = Cx (*)(double, double);
struct KernelRow {
  int letter;
  Kernel direct, reciprocal;
};
constexpr KernelRow kTrigKernels[] = {{'s', CSin, CCsc},   {'c', CCos, CSec},   {'t', CTan, CCot},
                                      {'n', CSinc, nullptr}, {'S', CAsin, CAcsc}, {'C', CAcos, CAsec},
                                      {'T', CAtan, CAcot}};
constexpr KernelRow kHypKernels[] = {{'s', CSinh, CCsch},   {'c', CCosh, CSech},   {'t', CTanh, CCoth},
                                     {'S', CAsinh, CAcsch}, {'C', CAcosh, CAsech}, {'T', CAtanh, CAcoth}};

template <size_t N>
Kernel KernelOf(const KernelRow (&rows)[N], int letter, int reciprocal) {
  for (const KernelRow& r : rows)
    if (r.letter == letter) return reciprocal ? r.reciprocal : r.direct;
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

inline bool IsInverseLetter(int letter) { return letter >= 'A' && letter <= 'Z'; }

// The common steps of the radian routines. Complex elements go through the kernel, which carries the reciprocal
// itself (so that no 1/z or 1/f(z) overflows on the way); real ones take the reciprocal of the argument (inverse
// functions) or of the result.
int RadianFn(ZIAContext* ctx, int letter, int reciprocal, Cx (*kernel)(double, double),
             int (*real)(ZIAContext*, ZIADoubleTop*, int)) {
  if (!kernel) return ZIA_ERR_ILLEGAL;
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (a.im) {
    MapComplex(&a, kernel);
    return ZIA_OK;
  }
  const bool inverse = IsInverseLetter(letter);
  if (reciprocal && inverse) ReciprocalInPlace(&a);
  if (int code = real(ctx, &a, letter)) return code;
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

}  // namespace

int MS_trigfn(ZIAContext* ctx, int letter, int reciprocal) {
  return RadianFn(ctx, letter, reciprocal, KernelOf(kTrigKernels, letter, reciprocal), TrigReal);
}

int MS_hypfn(ZIAContext* ctx, int letter, int reciprocal) {
  return RadianFn(ctx, letter, reciprocal, KernelOf(kHypKernels, letter, reciprocal), HypReal);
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
    if (family == 's') MapComplex(&a, reciprocal ? CCscDeg : CSinDeg);
    else if (family == 'c') MapComplex(&a, reciprocal ? CSecDeg : CCosDeg);
    else MapComplex(&a, reciprocal ? CCotDeg : CTanDeg);
    return ZIA_OK;
  }
  MapReal(&a, family == 's' ? SinDegReal : family == 'c' ? CosDegReal : TanDegReal);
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
  if (a.im) {
    MapComplex(&a, KernelOf(kTrigKernels, family - 'a' + 'A', reciprocal), kRadToDeg);
    return ZIA_OK;
  }
  if (reciprocal) ReciprocalInPlace(&a);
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
