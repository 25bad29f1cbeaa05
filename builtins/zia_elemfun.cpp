// Elementary numeric functions of double arrays: abs, angle, sign, complex, imag, the class tests, the
// roundings, roundn, and the exponentials, logarithms and square roots. Real results of real arguments come
// from the C library's functions (exp, log and sqrt through its vector forms, zia_vecmath.h), so they are as
// accurate as it is.
#include "builtins/zia_elemfun.h"
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include "builtins/zia_elementwise.h"
#include "builtins/zia_vecmath.h"
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_convert.h"

namespace {

constexpr double kTwo52 = 4503599627370496.0;  // from here on every double is an integer
// Imaginary parts of log10 and log2 of a negative number: π·log10(e) and π·log2(e).
constexpr double kPiLog10E = 1.3643763538418412;
constexpr double kPiLog2E = 4.532360141827194;
constexpr double kLog10E = 0.4342944819032518;
constexpr double kLog2E = 1.4426950408889634;

inline double Ld(const double* p, int64_t i) { return ZIALoadElement<double>(p, i); }
inline void St(double* p, int64_t i, double v) { ZIAStoreElement<double>(p, i, v); }

inline int WrongTypeAs47(int code) { return code == ZIA_ERR_WRONG_TYPE ? ZIA_ERR_WRONG_ARG_TYPE : code; }

// The dimensions of the double array on top (ZIA_MAX_SIZE_DIMS entries).
int TopDims(ZIAContext* ctx, int64_t* nDims, int64_t* dims) {
  return WrongTypeAs47(ZIA_GetDoubleArray(ctx, 0, nDims, dims, nullptr, nullptr, nullptr));
}

template <typename F>
inline void MapInPlace(double* p, int64_t n, F f) {
  for (int64_t i = 0; i < n; ++i) St(p, i, f(Ld(p, i)));
}

// x rounded to a multiple of 10^n for an integer n in [-310, 310]. A negative n scales by the exact power
// 10^-n where it is finite (dividing by the inexact 10^n would give 3·0.1 for 0.3); a quotient of 2^52 or
// more is an integer already and leaves x as it is (so nothing overflows).
inline double RoundToPower(double x, double n) {
  if (n < 0 && n >= -308) {
    const double p = std::pow(10.0, -n), q = x * p;
    return std::fabs(q) < kTwo52 ? std::floor(q + 0.5) / p : x;
  }
  const double h = std::pow(10.0, n), q = x / h;
  return std::fabs(q) < kTwo52 ? std::floor(q + 0.5) * h : x;
}

}  // namespace

// --- Shared pieces ----------------------------------------------------------------------------------------

namespace {

// a + b and its rounding error: s + e is exactly a + b.
inline void TwoSum(double a, double b, double* s, double* e) {
  *s = a + b;
  const double bb = *s - a;
  *e = (a - (*s - bb)) + (b - bb);
}

}  // namespace

double ZIACarriedSum(const double* terms, int n) {
  double s = terms[0], err = 0;
  for (int i = 1; i < n; ++i) {
    double e;
    TwoSum(s, terms[i], &s, &e);
    err += e;
  }
  return s + err;
}

double ZIASquaresMinusOne(double x, double y) {
  const double xx = x * x, yy = y * y;
  const double terms[] = {xx, -1.0, yy, std::fma(x, x, -xx), std::fma(y, y, -yy)};
  return ZIACarriedSum(terms, 5);
}

// log|x + iy|: near the unit circle 0.5·log1p(x² + y² − 1) with that difference formed exactly (so log|1 + 1e-10i|
// keeps its 5e-21); elsewhere 0.5·log(x² + y²) while the square neither overflows nor underflows, else from the
// larger part m and the ratio r of the smaller one to it, log(m) + 0.5·log1p(r²).
double ZIALogModulus(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return HUGE_VAL;
  const double s = x * x + y * y;
  if (s > 0.5 && s < 2) return 0.5 * std::log1p(ZIASquaresMinusOne(x, y));
  if (s >= DBL_MIN && s <= DBL_MAX) return 0.5 * std::log(s);
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double fx = std::fabs(x), fy = std::fabs(y);
  const double m = fx > fy ? fx : fy, small = fx > fy ? fy : fx;
  if (m == 0 || std::isinf(m)) return std::log(m);
  const double r = small / m;
  return std::log(m) + 0.5 * std::log1p(r * r);
}


int ZIAReadDoubleTop(ZIAContext* ctx, ZIADoubleTop* a) {
  a->re = a->im = nullptr;
  return WrongTypeAs47(ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &a->count, &a->re, &a->im));
}

int ZIAGatherDoublePair(ZIAContext* ctx, ZIADoublePair* p) {
  return WrongTypeAs47(ZIA_GetScalarFunArgs(ctx, 2, &p->nDims, p->dims, &p->count, p->re, p->im, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, p->step));
}

int ZIAMakeTopComplex(ZIAContext* ctx, ZIADoubleTop* a) {
  if (a->im) return ZIA_OK;
  void* im = nullptr;
  if (int code = ZIA_MakeComplex(ctx, &im)) return code;
  a->im = static_cast<double*>(im);
  return ZIA_OK;
}

double ZIAScaledModulus(double a, double b) {
  if (a == 0 && b == 0) return 0;
  if (std::isinf(a) || std::isinf(b)) return HUGE_VAL;
  const double fa = std::fabs(a), fb = std::fabs(b);
  if (fa >= fb) {
    const double r = b / a;
    return fa * std::sqrt(r * r + 1);
  }
  const double r = a / b;  // also a NaN part: the result is NaN
  return fb * std::sqrt(r * r + 1);
}

void ZIAComplexSqrt(double a, double b, double* outRe, double* outIm) {
  // Non-finite parts first, as the principal root's limits: an infinite imaginary part wins over everything
  // (a NaN real part included), an infinite real part keeps its meaning beside a NaN imaginary part, and any
  // other NaN makes both parts NaN. Nothing below this block sees an infinite or NaN part.
  if (std::isinf(b)) {
    *outRe = HUGE_VAL, *outIm = b;
    return;
  }
  if (std::isinf(a)) {
    if (std::isnan(b)) {
      *outRe = a > 0 ? a : b, *outIm = a > 0 ? b : std::copysign(HUGE_VAL, b);
      return;
    }
    *outRe = a > 0 ? a : 0, *outIm = a > 0 ? std::copysign(0.0, b) : std::copysign(HUGE_VAL, b);
    return;
  }
  if (std::isnan(a) || std::isnan(b)) {
    *outRe = *outIm = a + b;
    return;
  }
  // Parts near the ends of the range are scaled by an exact power 4^k, once: |z| + |a| overflows above about
  // 7e307, and subnormal parts would lose their digits. After 4^-2 the larger part lies below 2^1020; after
  // 4^300 a nonzero part lies between 2^-474 and 2^-400.
  const double big = std::fmax(std::fabs(a), std::fabs(b));
  const bool negative = b < 0;  // before the scaling, which may round a tiny b to -0
  int k = 0;
  if (big > 0x1p1020)
    k = -2;
  else if (big < 0x1p-1000 && big > 0)
    k = 300;
  if (k != 0) a = std::ldexp(a, 2 * k), b = std::ldexp(b, 2 * k);
  double re = 0, im = 0;
  const double h = (a == 0 && b == 0) ? 0 : ZIAScaledModulus(a, b);
  if (h == 0) {
    re = im = 0;
  } else if (a > 0) {
    re = std::sqrt((h + a) * 0.5);
    im = b * 0.5 / re;
  } else {
    im = std::sqrt((h - a) * 0.5);
    if (negative) im = -im;  // b = -0 keeps the positive root
    re = b * 0.5 / im;
  }
  *outRe = std::ldexp(re, -k), *outIm = std::ldexp(im, -k);
}

double ZIAExpTimes(double x, double f, int log2Scale) {
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 bits: k·kLn2Hi is exact for |k| < 2^20
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kLog2E = 1.4426950408889634;
  if (!std::isfinite(f) || !std::isfinite(x)) return std::ldexp(f * std::exp(x), log2Scale);
  if (f == 0) return f;
  if (x > 3000) return std::copysign(HUGE_VAL, f);  // beyond any f·2^log2Scale the callers pass
  if (x < -3000) return std::copysign(0.0, f);
  int e = 0;
  const double m = std::frexp(f, &e);  // f = m·2^e, 0.5 <= |m| < 1
  const double k = std::nearbyint(x * kLog2E);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= ln2/2
  return std::ldexp(std::exp(r) * m, int(k) + e + log2Scale);
}

void ZIAComplexExp(double x, double y, double* outRe, double* outIm) {
  if (y == 0) {
    *outRe = std::exp(x), *outIm = y;
    return;
  }
  if (!std::isfinite(y)) {
    // e^(+Inf + i·Inf or NaN) is an infinity of unknown direction, e^(-Inf + ...) a zero; else NaN.
    if (x == HUGE_VAL) *outRe = x, *outIm = y - y;
    else if (x == -HUGE_VAL) *outRe = 0, *outIm = 0;
    else *outRe = *outIm = y - y + x;
    return;
  }
  *outRe = ZIAExpTimes(x, std::cos(y)), *outIm = ZIAExpTimes(x, std::sin(y));
}

// --- Magnitude, phase, sign -------------------------------------------------------------------------------

int MS_abs(ZIAContext* ctx) {
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (!a.im) {
    MapInPlace(a.re, a.count, [](double x) { return std::fabs(x); });
    return ZIA_OK;
  }
  for (int64_t i = 0; i < a.count; ++i) St(a.re, i, ZIAScaledModulus(Ld(a.re, i), Ld(a.im, i)));
  return ZIA_RealPart(ctx);
}

int MS_angle(ZIAContext* ctx) {
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (!a.im) {
    MapInPlace(a.re, a.count, [](double x) { return x >= 0 ? 0.0 : std::numbers::pi; });  // NaN gives π
    return ZIA_OK;
  }
  for (int64_t i = 0; i < a.count; ++i) St(a.re, i, std::atan2(Ld(a.im, i), Ld(a.re, i)));
  return ZIA_RealPart(ctx);
}

int MS_sign(ZIAContext* ctx) {
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (!a.im) {
    MapInPlace(a.re, a.count, [](double x) { return x < 0 ? -1.0 : x > 0 ? 1.0 : 0.0; });
    return ZIA_OK;
  }
  for (int64_t i = 0; i < a.count; ++i) {
    double x = Ld(a.re, i), y = Ld(a.im, i);
    if (x == 0 && y == 0) continue;
    if ((std::isinf(x) || std::isinf(y)) && !std::isnan(x) && !std::isnan(y)) {
      // The direction of an infinite value: its infinite parts as ±1, its finite ones as zeros.
      x = std::isinf(x) ? std::copysign(1.0, x) : std::copysign(0.0, x);
      y = std::isinf(y) ? std::copysign(1.0, y) : std::copysign(0.0, y);
    }
    // The plain modulus, unless its square overflows or underflows: then both parts are scaled by the larger
    // one first (else the unit value would come out 0 or NaN).
    const double s = x * x + y * y;
    if (s >= DBL_MIN && s <= DBL_MAX) {
      const double m = std::sqrt(s);
      St(a.re, i, x / m);
      St(a.im, i, y / m);
      continue;
    }
    const double big = std::fmax(std::fabs(x), std::fabs(y)), u = x / big, v = y / big, m = std::sqrt(u * u + v * v);
    St(a.re, i, u / m);
    St(a.im, i, v / m);
  }
  return ZIA_OK;
}

// --- Complex parts ----------------------------------------------------------------------------------------

int MS_complex(ZIAContext* ctx) {
  ZIADoublePair p;
  int code = ZIAGatherDoublePair(ctx, &p);
  if (code) return code;
  double *outRe = nullptr, *outIm = nullptr;
  if ((code = ZIA_PushDoubleArray(ctx, p.nDims, p.dims, &outRe, &outIm))) return code;
  // The first argument gives the real parts; imaginary parts of the operands are not read.
  for (int64_t i = 0; i < p.count; ++i) {
    St(outRe, i, ZIAPairAt(p, 1, i));
    St(outIm, i, ZIAPairAt(p, 0, i));
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

int MS_imag(ZIAContext* ctx) {
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (!a.im) {
    std::memset(static_cast<void*>(a.re), 0, size_t(a.count) * sizeof(double));
    return ZIA_OK;
  }
  std::memmove(static_cast<void*>(a.re), a.im, size_t(a.count) * sizeof(double));
  return ZIA_RealPart(ctx);
}

// --- Class tests and roundings ----------------------------------------------------------------------------

int MS_numpredicate(ZIAContext* ctx, int selector) {
  if (selector != 'f' && selector != 'i' && selector != 'n') return ZIA_ERR_ILLEGAL;
  ZIADoubleTop a;
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS];
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  if (int code = TopDims(ctx, &nDims, dims)) return code;
  uint8_t* out = nullptr;
  if (int code = ZIA_PushLogicalArray(ctx, nDims, dims, &out)) return code;
  for (int64_t i = 0; i < a.count; ++i) {
    const double x = Ld(a.re, i), y = a.im ? Ld(a.im, i) : 0.0;
    bool truth;
    switch (selector) {
      case 'f': truth = std::isfinite(x) && std::isfinite(y); break;
      case 'i': truth = std::isinf(x) || std::isinf(y); break;
      default: truth = std::isnan(x) || std::isnan(y); break;
    }
    out[i] = truth;
  }
  return ZIA_RemoveObjects(ctx, 1, 1);
}

int MS_real2int(ZIAContext* ctx, int selector) {
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  // The imaginary plane follows the real one: both are rounded alike.
  // round takes halves toward +Inf as floor(x + 0.5); numbers of 2^52 or more are integers already and kept.
  const int64_t n = a.im ? 2 * a.count : a.count;
  if (selector != 'f' && selector != 'c' && selector != 't' && selector != 'r') return ZIA_ERR_ILLEGAL;
  ZIAVecRound(selector, a.re, n);
  return ZIA_OK;
}

int MS_roundn(ZIAContext* ctx) {
  ZIADoublePair p;
  int code = ZIAGatherDoublePair(ctx, &p);
  if (code) return code;
  // Every power is checked before anything is pushed. x is operand 1, n operand 0.
  const int64_t nCount = p.step[0] ? p.count : 1;
  for (int64_t i = 0; i < nCount; ++i) {
    const double n = Ld(p.re[0], i);
    if (std::floor(n + 0.5) != n || (p.im[0] && Ld(p.im[0], i) != 0)) return ZIA_ERR_NON_INT_ARG;
  }
  const bool xComplex = p.im[1] != nullptr;
  if (!p.step[0]) {
    const double n = Ld(p.re[0], 0);
    if (n < -310) return ZIA_RemoveObjects(ctx, 0, 1);  // x itself
    if (n > 310) {
      double* out = nullptr;
      if ((code = ZIA_PushDoubleArray(ctx, p.nDims, p.dims, &out, nullptr))) return code;
      std::memset(static_cast<void*>(out), 0, size_t(p.count) * sizeof(double));
      return ZIA_RemoveObjects(ctx, 1, 2);
    }
  }
  double *outRe = nullptr, *outIm = nullptr;
  if ((code = ZIA_PushDoubleArray(ctx, p.nDims, p.dims, &outRe, xComplex && p.count > 0 ? &outIm : nullptr)))
    return code;
  for (int64_t i = 0; i < p.count; ++i) {
    const double n = ZIAPairAt(p, 0, i);
    const double x = ZIAPairAt(p, 1, i), y = xComplex ? Ld(p.im[1], p.step[1] ? i : 0) : 0.0;
    double r = x, s = y;
    if (n > 310) {
      r = s = 0;
    } else if (n >= -310) {
      r = RoundToPower(x, n);
      s = RoundToPower(y, n);
    }
    St(outRe, i, r);
    if (outIm) St(outIm, i, s);
  }
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// --- Exponentials, logarithms, square roots ---------------------------------------------------------------

namespace {

// expm1 of x + iy: e^x·cos y − 1 formed as expm1(x)·cos y − 2·sin²(y/2), so that small z keeps its
// relative precision (dividing by log(e^z) instead would be wrong once |y| > π, where log(e^z) is not z).
void ComplexExpm1(double x, double y, double* outRe, double* outIm) {
  if (y == 0) {
    *outRe = std::expm1(x), *outIm = y;
    return;
  }
  if (!std::isfinite(x) || !std::isfinite(y) || x > 709) {  // e^z − 1 with e^z's special values and scaling
    ZIAComplexExp(x, y, outRe, outIm);
    *outRe -= 1;
    return;
  }
  const double h = std::sin(0.5 * y);
  *outRe = std::expm1(x) * std::cos(y) - 2 * h * h;
  *outIm = std::exp(x) * std::sin(y);
}

// log1p of x + iy: the real part log|1 + z| as 0.5·log1p(t), t = 2x + x² + y² = |1 + z|² − 1 summed from exact
// terms, while |t| < 0.5, so that small terms are not lost in 1 + z and no cancellation in t costs digits;
// farther out as log|1 + z| (then 1 + x is exact or the logarithm far from 0). The imaginary part is arg(1 + z).
void ComplexLog1p(double x, double y, double* outRe, double* outIm) {
  const double X = x + 1;
  *outIm = std::atan2(y, X);
  if (!(std::fmax(std::fabs(x), std::fabs(y)) < 1e150)) {  // also an infinite or NaN part
    *outRe = ZIALogModulus(X, y);
    return;
  }
  const double xx = x * x, yy = y * y;
  const double terms[] = {2 * x, xx, yy, std::fma(x, x, -xx), std::fma(y, y, -yy)};
  const double t = ZIACarriedSum(terms, 5);
  *outRe = std::fabs(t) < 0.5 ? 0.5 * std::log1p(t) : ZIALogModulus(X, y);
}

int RealMathFn(ZIAContext* ctx, ZIADoubleTop* a, int selector) {
  auto below0 = [](double x) { return x < 0; };
  switch (selector) {
    case 'e': ZIAVecMap(ZIAVecFn::exp, a->re, a->count); return ZIA_OK;
    case 'E': MapInPlace(a->re, a->count, [](double x) { return std::expm1(x); }); return ZIA_OK;
    case 'l':
      return ZIAMapRealMaybeComplex(ctx, a, below0, [](double x) { return std::log(std::fabs(x)); },
                                    [](double) { return std::numbers::pi; },
                                    ZIAVecMapNonNegative(ZIAVecFn::log, a->re, a->count));
    case '1':
      return ZIAMapRealMaybeComplex(ctx, a, below0, [](double x) { return std::log10(std::fabs(x)); },
                                [](double) { return kPiLog10E; });
    case '2':
      return ZIAMapRealMaybeComplex(ctx, a, below0, [](double x) { return std::log2(std::fabs(x)); },
                                [](double) { return kPiLog2E; });
    case 's':
      return ZIAMapRealMaybeComplex(ctx, a, below0, [](double x) { return x < 0 ? 0.0 : std::sqrt(x); },
                                    [](double x) { return std::sqrt(-x); },
                                    ZIAVecMapNonNegative(ZIAVecFn::sqrt, a->re, a->count));
    case 'L': {
      // Below -1, log(1 + x) = log(-(1 + x)) + πi; q corrects for the rounding of x + 1 (-Inf needs none).
      auto q = [](double x) { return std::isinf(x) ? 1.0 : x / ((x + 1) - 1); };
      return ZIAMapRealMaybeComplex(
          ctx, a, [](double x) { return x < -1; },
          [q](double x) { return x < -1 ? std::log(-(x + 1)) * q(x) : std::log1p(x); },
          [q](double x) { return std::numbers::pi * q(x); });
    }
  }
  return ZIA_ERR_ILLEGAL;
}

int ComplexMathFn(ZIADoubleTop* a, int selector) {
  for (int64_t i = 0; i < a->count; ++i) {
    const double x = Ld(a->re, i), y = Ld(a->im, i);
    double r, s;
    switch (selector) {
      case 'e': ZIAComplexExp(x, y, &r, &s); break;
      case 'E': ComplexExpm1(x, y, &r, &s); break;
      case 'l': r = ZIALogModulus(x, y), s = std::atan2(y, x); break;
      case '1': r = ZIALogModulus(x, y) * kLog10E, s = std::atan2(y, x) * kLog10E; break;
      case '2': r = ZIALogModulus(x, y) * kLog2E, s = std::atan2(y, x) * kLog2E; break;
      case 'L': ComplexLog1p(x, y, &r, &s); break;
      case 's': ZIAComplexSqrt(x, y, &r, &s); break;
      default: return ZIA_ERR_ILLEGAL;
    }
    St(a->re, i, r);
    St(a->im, i, s);
  }
  return ZIA_OK;
}

}  // namespace

int MS_mathfn(ZIAContext* ctx, int selector) {
  ZIADoubleTop a;
  if (int code = ZIAReadDoubleTop(ctx, &a)) return code;
  return a.im ? ComplexMathFn(&a, selector) : RealMathFn(ctx, &a, selector);
}

int MS_realmathfn(ZIAContext* ctx, int selector) {
  if (selector != 'l' && selector != 's') return ZIA_ERR_ILLEGAL;
  if (int code = ZIA_RealPart(ctx)) return WrongTypeAs47(code);
  ZIADoubleTop a;
  a.re = nullptr;
  if (int code = ZIA_GetDoubleArray(ctx, 0, nullptr, nullptr, &a.count, &a.re, nullptr)) return code;  // single: 46
  if (selector == 'l') MapInPlace(a.re, a.count, [](double x) { return std::log(x); });
  else MapInPlace(a.re, a.count, [](double x) { return std::sqrt(x); });
  return ZIA_OK;
}

// --- Binding ----------------------------------------------------------------------------------------------

namespace {

int RoutineAbs(ZIAContext* ctx, const int64_t*) { return MS_abs(ctx); }
int RoutineAngle(ZIAContext* ctx, const int64_t*) { return MS_angle(ctx); }
int RoutineSign(ZIAContext* ctx, const int64_t*) { return MS_sign(ctx); }
int RoutineComplex(ZIAContext* ctx, const int64_t*) { return MS_complex(ctx); }
int RoutineImag(ZIAContext* ctx, const int64_t*) { return MS_imag(ctx); }
int RoutineRealPart(ZIAContext* ctx, const int64_t*) { return WrongTypeAs47(ZIA_RealPart(ctx)); }
int RoutineNumpredicate(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_numpredicate(ctx, int(args[0]));
}
int RoutineReal2int(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_real2int(ctx, int(args[0]));
}
int RoutineRoundn(ZIAContext* ctx, const int64_t*) { return MS_roundn(ctx); }
int RoutineMathfn(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) { return MS_mathfn(ctx, int(args[0])); }
int RoutineRealmathfn(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_realmathfn(ctx, int(args[0]));
}

}  // namespace

void ZIABindElementaryRoutines() {
  static constexpr ZIABuiltinBinding kRoutines[] = {
      {ZIA_RT_MS_abs, RoutineAbs},
      {ZIA_RT_MS_angle, RoutineAngle},
      {ZIA_RT_MS_sign, RoutineSign},
      {ZIA_RT_MS_complex, RoutineComplex},
      {ZIA_RT_MS_imag, RoutineImag},
      {ZIA_RT_ZIA_RealPart, RoutineRealPart},
      {ZIA_RT_MS_numpredicate, RoutineNumpredicate},
      {ZIA_RT_MS_real2int, RoutineReal2int},
      {ZIA_RT_MS_roundn, RoutineRoundn},
      {ZIA_RT_MS_mathfn, RoutineMathfn},
      {ZIA_RT_MS_realmathfn, RoutineRealmathfn},
  };
  ZIA_BindBuiltinRoutines(kRoutines);
}
