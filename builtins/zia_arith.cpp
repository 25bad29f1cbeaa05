// Element-wise arithmetic: plus, minus, times, the divisions, power, rem, mod, realpow, and the unary
// plus, minus and conjugate. Loops are typed by class, complexity and which operand is a scalar.
#include "builtins/zia_arith.h"
#include "builtins/zia_vecmath.h"
#include <cmath>
#include <numbers>
#include <type_traits>
#include "builtins/zia_elementwise.h"
#include "builtins/zia_elemfun.h"
#include "builtins/zia_reduce_walk.h"
#include "engine/zia_args.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"

namespace {


// True when a complex operand has an imaginary part that is not zero (a NaN part counts): one whose
// imaginary parts are all zero is taken as real.
bool ZIAHasImaginaryPart(ZIAContext* ctx, int64_t depth, const ZIAOperand& op) {
  if (!op.complex) return false;
  const ZIAOperandData data = ZIAOperandDataAt(ctx, depth, op);
  for (int64_t i = 0; i < op.count; ++i) {
    const double v = op.type == ZIA_ELEM_SINGLE ? double(ZIALoadElement<float>(data.im, i))
                                                : ZIALoadElement<double>(data.im, i);
    if (v != 0) return true;
  }
  return false;
}

// --- Floating element operations --------------------------------------------------------------------------

// mod for floating values: the sign of the divisor; a zero divisor gives x. The exact remainder is moved
// into the divisor's sign only when its sign differs, so same-sign operands lose nothing (adding y to
// every remainder and taking fmod again would round 1e-20 mod 3 to 0).
inline double ZIAFloatMod(double x, double y) {
  if (y == 0) return x;
  const double r = std::fmod(x, y);
  if (r == 0) return std::copysign(0.0, y);
  return (r < 0) != (y < 0) ? r + y : r;  // NaN stays NaN
}

// Power with an integer exponent: pow(|x|, e), with the sign bit set when e is odd (or infinite, for
// which fmod gives NaN) and x is not >= 0.
inline double ZIAPowIntExponent(double x, double e) {
  const double p = std::pow(std::fabs(x), e);
  return std::fmod(e, 2) != 0 && !(x >= 0) ? std::copysign(p, -1.0) : p;
}

// z^p for a z with an infinite or NaN part: e^(p·log z) with the special values of log and exp (z^0.5 as √z,
// a real-axis z with a real exponent as the real power where that is real: (-Inf + 0i)^2 is Inf + 0i).
// A zero factor gives a zero term of the product p·log z (so that Inf·0 makes no NaN: (Inf + 0i)^3 is
// Inf + 0i).
void ComplexPowerByLog(double zRe, double zIm, double pRe, double pIm, double* outRe, double* outIm) {
  if (pRe == 0.5 && pIm == 0) return ZIAComplexSqrt(zRe, zIm, outRe, outIm);  // the square root's own values
  if (zIm == 0 && pIm == 0 && (zRe >= 0 || ZIAIsIntegerValued(pRe))) {  // on the real axis a real power
    *outRe = zRe >= 0 ? std::pow(zRe, pRe) : ZIAPowIntExponent(zRe, pRe), *outIm = zRe >= 0 ? zIm : 0.0;
    return;
  }
  const double lr = ZIALogModulus(zRe, zIm), li = std::atan2(zIm, zRe);
  auto times = [](double a, double b) {
    return a == 0 || b == 0 ? std::copysign(0.0, a) * std::copysign(1.0, b) : a * b;
  };
  if (pIm == 0) return ZIAComplexExp(times(pRe, lr), times(pRe, li), outRe, outIm);  // keeps a −0
  ZIAComplexExp(times(pRe, lr) - times(pIm, li), times(pRe, li) + times(pIm, lr), outRe, outIm);
}

// z² for z = x + iy: the real part as (x - y)(x + y), without the cancellation of x² - y² when |x| is near |y|
// (a zero real part is +0, as x² - y² gives it), the imaginary part 2xy. Parts beyond 2^500 are divided by a
// power of two first and the results multiplied back, so a part overflows only when its value does:
// (1e200 + 1e200i)² is 0 + Inf·i, not NaN. Infinite and NaN parts go through e^(2·log z), but beside a zero
// part the product itself is exact: (0 + Inf·i)² is −Inf + 0i.
inline void ZIAComplexSquare(double x, double y, double* outRe, double* outIm) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    if (x != 0 && y != 0) return ComplexPowerByLog(x, y, 2, 0, outRe, outIm);
    *outRe = (x - y) * (x + y), *outIm = std::copysign(0.0, x) * std::copysign(2.0, y);  // a zero part: exact
    return;
  }
  int e = 0;
  const double big = std::fmax(std::fabs(x), std::fabs(y));
  if (std::isfinite(big) && big > 0x1p500) {
    e = std::ilogb(big);
    x = std::scalbn(x, -e), y = std::scalbn(y, -e);
  }
  *outRe = std::scalbn((x - y) * (x + y) + 0.0, 2 * e);
  *outIm = std::scalbn(2 * x * y, 2 * e);
}

// Real power of one element: pow for x >= 0, the parity rule for an integer y, else the complex power.
inline double ZIARealPowElement(double x, double y, double* outIm) {
  *outIm = 0;
  if (x >= 0) return std::pow(x, y);
  if (ZIAIsIntegerValued(y)) return ZIAPowIntExponent(x, y);
  double re;
  ComplexScalarPower(x, 0, y, 0, &re, outIm);
  return re;
}

// z^p of complex operand elements. A base and an exponent of zero imaginary parts whose real power is real
// answer as the real operands do (2^(-Inf + 0i) is 0, where e^(p·log z) would meet the angle 0·-Inf), beside the
// base's zero imaginary part where the base is >= 0.
inline void ZIAElementPower(double zRe, double zIm, double pRe, double pIm, double* outRe, double* outIm) {
  if (zIm == 0 && pIm == 0 && std::isfinite(zRe) && (zRe >= 0 || ZIAIsIntegerValued(pRe))) {
    *outRe = ZIAIsIntegerValued(pRe) ? ZIAPowIntExponent(zRe, pRe) : std::pow(zRe, pRe);
    *outIm = zRe >= 0 ? zIm : 0.0;
    return;
  }
  ComplexScalarPower(zRe, zIm, pRe, pIm, outRe, outIm);
}

// Operand element i of a strided operand: a scalar has step 0.
template <typename T>
inline T ZIAAt(const void* data, bool step, int64_t i) {
  return ZIALoadElement<T>(data, step ? i : 0);
}

// (a + bi)(c + di) with both operands complex.
template <typename T>
void ZIAComplexTimes(const ZIABinaryOperands& o, void* outRe, void* outIm) {
  for (int64_t i = 0; i < o.count; ++i) {
    const T ar = ZIAAt<T>(o.aRe, o.aStep, i), ai = ZIAAt<T>(o.aIm, o.aStep, i);
    const T br = ZIAAt<T>(o.bRe, o.bStep, i), bi = ZIAAt<T>(o.bIm, o.bStep, i);
    ZIAStoreElement<T>(outRe, i, ar * br - ai * bi);
    ZIAStoreElement<T>(outIm, i, ar * bi + ai * br);
  }
}

template <typename T, bool AComplex>
void ZIAComplexDivide(const ZIABinaryOperands& o, void* outRe, void* outIm) {
  for (int64_t i = 0; i < o.count; ++i) {
    T re, im;
    ZIAComplexQuotient<T, AComplex>(ZIAAt<T>(o.aRe, o.aStep, i), AComplex ? ZIAAt<T>(o.aIm, o.aStep, i) : T(0),
                                    ZIAAt<T>(o.bRe, o.bStep, i), ZIAAt<T>(o.bIm, o.bStep, i), &re, &im);
    ZIAStoreElement<T>(outRe, i, re);
    ZIAStoreElement<T>(outIm, i, im);
  }
}

// Whether a real power needs a complex result: some base not >= 0 with a non-integer exponent. A double
// power by a scalar integer exponent stays real whatever the bases.
template <typename T>
bool ZIARealPowerIsComplex(const ZIABinaryOperands& o, bool isDouble) {
  if (isDouble && !o.bStep && ZIAIsIntegerValued(ZIALoadElement<T>(o.bRe, 0))) return false;
  for (int64_t i = 0; i < o.count; ++i) {
    const double x = ZIAAt<T>(o.aRe, o.aStep, i), y = ZIAAt<T>(o.bRe, o.bStep, i);
    if (!(x >= 0) && !ZIAIsIntegerValued(y)) return true;
  }
  return false;
}

// Power of double or single operands; outIm is null exactly when the result is real. Single operands
// are raised in double and rounded.
template <typename T>
void ZIAFloatPower(const ZIABinaryOperands& o, void* outRe, void* outIm) {
  constexpr bool kDouble = std::is_same_v<T, double>;
  const int64_t n = o.count;
  if (o.aIm || o.bIm) {
    if (kDouble && !o.bIm && !o.bStep && ZIALoadElement<T>(o.bRe, 0) == 2) {  // complex square
      for (int64_t i = 0; i < n; ++i) {
        double re, im;
        ZIAComplexSquare(ZIAAt<T>(o.aRe, o.aStep, i), ZIAAt<T>(o.aIm, o.aStep, i), &re, &im);
        ZIAStoreElement<T>(outRe, i, T(re));
        ZIAStoreElement<T>(outIm, i, T(im));
      }
      return;
    }
    for (int64_t i = 0; i < n; ++i) {
      double re, im;
      ZIAElementPower(ZIAAt<T>(o.aRe, o.aStep, i), o.aIm ? double(ZIAAt<T>(o.aIm, o.aStep, i)) : 0.0,
                      ZIAAt<T>(o.bRe, o.bStep, i), o.bIm ? double(ZIAAt<T>(o.bIm, o.bStep, i)) : 0.0, &re, &im);
      ZIAStoreElement<T>(outRe, i, T(re));
      ZIAStoreElement<T>(outIm, i, T(im));
    }
    return;
  }
  if constexpr (kDouble) {
    if (!o.bStep) {  // a scalar exponent
      const double e = ZIALoadElement<double>(o.bRe, 0);
      if (e == 2) return ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, false, n, [](T x, T) { return x * x; });
      if (ZIAIsIntegerValued(e))
        return ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, false, n, [](T x, T y) { return ZIAPowIntExponent(x, y); });
    }
  }
  for (int64_t i = 0; i < n; ++i) {
    double im;
    const double re = ZIARealPowElement(ZIAAt<T>(o.aRe, o.aStep, i), ZIAAt<T>(o.bRe, o.bStep, i), &im);
    ZIAStoreElement<T>(outRe, i, T(re));
    if (outIm) ZIAStoreElement<T>(outIm, i, T(im));
  }
}

// Every selector but ldivide (already turned into rdivide) on double or single operands. A missing
// imaginary part counts as 0 in sums and differences; products and quotients by a real operand scale
// each part.
template <typename T>
void ZIAFloatArith(int selector, const ZIABinaryOperands& o, void* outRe, void* outIm) {
  static constexpr T kZero = 0;
  const int64_t n = o.count;
  const void* aIm = o.aIm ? o.aIm : &kZero;
  const void* bIm = o.bIm ? o.bIm : &kZero;
  const bool aImStep = o.aIm && o.aStep, bImStep = o.bIm && o.bStep;
  switch (selector) {
    case '+': {
      auto add = [](T x, T y) { return x + y; };
      ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, o.bStep, n, add);
      if (outIm) ZIAMap2<T, T>(outIm, aIm, aImStep, bIm, bImStep, n, add);
      return;
    }
    case '-': {
      auto sub = [](T x, T y) { return x - y; };
      ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, o.bStep, n, sub);
      if (outIm) ZIAMap2<T, T>(outIm, aIm, aImStep, bIm, bImStep, n, sub);
      return;
    }
    case '*': {
      auto mul = [](T x, T y) { return x * y; };
      if (o.aIm && o.bIm) return ZIAComplexTimes<T>(o, outRe, outIm);
      ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, o.bStep, n, mul);
      if (o.aIm) ZIAMap2<T, T>(outIm, o.aIm, o.aStep, o.bRe, o.bStep, n, mul);
      else if (o.bIm) ZIAMap2<T, T>(outIm, o.aRe, o.aStep, o.bIm, o.bStep, n, mul);
      return;
    }
    case '/': {
      if (o.bIm) {
        if (o.aIm) ZIAComplexDivide<T, true>(o, outRe, outIm);
        else ZIAComplexDivide<T, false>(o, outRe, outIm);
        return;
      }
      auto div = [](T x, T y) { return x / y; };
      ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, o.bStep, n, div);
      if (o.aIm) ZIAMap2<T, T>(outIm, o.aIm, o.aStep, o.bRe, o.bStep, n, div);
      return;
    }
    case '%':
      return ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, o.bStep, n,
                           [](T x, T y) { return T(std::fmod(double(x), double(y))); });
    case 'o':
      return ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, o.bStep, n,
                           [](T x, T y) { return T(ZIAFloatMod(x, y)); });
    case 'r':
      return ZIAMap2<T, T>(outRe, o.aRe, o.aStep, o.bRe, o.bStep, n,
                           [](T x, T y) { return T(std::pow(double(x), double(y))); });
    case '^':
      return ZIAFloatPower<T>(o, outRe, outIm);
  }
}

// --- Integer element operations ---------------------------------------------------------------------------

// Sums, differences and products are taken in an unsigned type at least as wide as int, so they wrap
// modulo 2^bits without undefined behaviour; the result keeps the low bits.
template <typename T>
void ZIAIntArith(int selector, const ZIABinaryOperands& o, void* out) {
  using W = std::conditional_t<sizeof(T) <= 4, uint32_t, uint64_t>;
  constexpr bool kSigned = std::is_signed_v<T>;
  const int64_t n = o.count;
  auto map = [&](auto f) { ZIAMap2<T, T>(out, o.aRe, o.aStep, o.bRe, o.bStep, n, f); };
  switch (selector) {
    case '+': return map([](T x, T y) { return T(W(x) + W(y)); });
    case '-': return map([](T x, T y) { return T(W(x) - W(y)); });
    case '*': return map([](T x, T y) { return T(W(x) * W(y)); });
    case '/':  // truncated toward zero; the most negative value over -1 wraps to itself
      return map([](T x, T y) -> T {
        if (y == 0) return 0;
        if (kSigned && y == T(-1)) return T(W(0) - W(x));
        return T(x / y);
      });
    case '%':
      return map([](T x, T y) -> T {
        if (y == 0 || (kSigned && y == T(-1))) return 0;
        return T(x % y);
      });
    case 'o':
      if constexpr (!kSigned) {  // the same as rem
        return map([](T x, T y) -> T { return y == 0 ? T(0) : T(x % y); });
      } else {
        return map([](T x, T y) -> T {
          if (y == 0) return x;
          if (y == T(-1)) return 0;
          T r = T(x % y);
          if (r != 0 && ((r < 0) != (y < 0))) r = T(r + y);  // opposite signs: no overflow
          return r;
        });
      }
  }
}

void ZIAIntArithOfType(int64_t type, int selector, const ZIABinaryOperands& o, void* out) {
  switch (type) {
    case ZIA_ELEM_INT8: return ZIAIntArith<int8_t>(selector, o, out);
    case ZIA_ELEM_INT16: return ZIAIntArith<int16_t>(selector, o, out);
    case ZIA_ELEM_INT32: return ZIAIntArith<int32_t>(selector, o, out);
    case ZIA_ELEM_INT64: return ZIAIntArith<int64_t>(selector, o, out);
    case ZIA_ELEM_UINT8: return ZIAIntArith<uint8_t>(selector, o, out);
    case ZIA_ELEM_UINT16: return ZIAIntArith<uint16_t>(selector, o, out);
    case ZIA_ELEM_UINT32: return ZIAIntArith<uint32_t>(selector, o, out);
    default: return ZIAIntArith<uint64_t>(selector, o, out);
  }
}

inline bool ZIAIsArithSelector(int selector) {
  switch (selector) {
    case '+': case '-': case '*': case '/': case '\\': case '^': case '%': case 'o': case 'r': return true;
    default: return false;
  }
}

// Two real double scalars: the result is written over the first operand. False when the selector has
// no fast form.
inline bool ZIAScalarFastPath(ZIAContext* ctx, int selector) {
  const int64_t* db = ZIADescAt(ctx, 0);
  const int64_t* da = ZIADescAt(ctx, 1);
  if (ZIAObjKind(da) != 0 || ZIAObjKind(db) != 0 || ZIAObjPayloadWords(da) != 1 || ZIAObjPayloadWords(db) != 1)
    return false;
  int64_t* pb = ZIAPayloadAt(ctx, 0);
  int64_t* pa = pb - 1;
  const double x = ZIALoadDouble(pa), y = ZIALoadDouble(pb);
  double r;
  switch (selector) {
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    case '*': r = x * y; break;
    case '/': r = x / y; break;
    case '\\': r = y / x; break;
    case '%': r = std::fmod(x, y); break;
    case 'o': r = ZIAFloatMod(x, y); break;
    default: return false;
  }
  ZIAStoreDouble(pa, r);
  ZIA_RemoveObjects(ctx, 0, 1);
  return true;
}

// Real plain matrices of one size, or one of them a scalar, under + - .* ./ .\: the result is written over
// the array operand where it lies on the stack (nothing to push, nothing that can fail), and the other
// operand is dropped.
inline bool ZIARealArrayFastPath(ZIAContext* ctx, int selector) {
  if (selector != '+' && selector != '-' && selector != '*' && selector != '/' && selector != '\\') return false;
  const int64_t* db = ZIADescAt(ctx, 0);
  const int64_t* da = ZIADescAt(ctx, 1);
  if (ZIAObjKind(da) != 0 || ZIAObjKind(db) != 0) return false;
  const int64_t na = ZIAMatrixCount(da), nb = ZIAMatrixCount(db);
  const bool sameSize = na == nb && ZIAMatrixCols(da) == ZIAMatrixCols(db);
  if (na == 0 || nb == 0 || !(sameSize || na == 1 || nb == 1)) return false;
  auto* pa = reinterpret_cast<double*>(ZIAPayloadAt(ctx, 1));
  auto* pb = reinterpret_cast<double*>(ZIAPayloadAt(ctx, 0));
  const double *x = pa, *y = pb;
  if (selector == '\\') {  // x .\ y is y ./ x
    std::swap(x, y);
    selector = '/';
  }
  const bool intoA = sameSize || nb == 1;
  const int64_t n = intoA ? na : nb;
  ZIAVecArith(selector, x, x == pa ? na > 1 : nb > 1, y, y == pa ? na > 1 : nb > 1, intoA ? pa : pb, n);
  return ZIA_RemoveObjects(ctx, intoA ? 0 : 1, 1) == ZIA_OK;
}

}  // namespace

// --- Complex power ----------------------------------------------------------------------------------------

void ComplexScalarPower(double zRe, double zIm, double pRe, double pIm, double* outRe, double* outIm) {
  if (pRe == 0 && pIm == 0) {
    *outRe = 1, *outIm = 0;
    return;
  }
  if (!std::isfinite(zRe) || !std::isfinite(zIm)) return ComplexPowerByLog(zRe, zIm, pRe, pIm, outRe, outIm);
  if (zRe == 0 && zIm == 0) {  // as for real zero: a negative power is infinite
    *outRe = pRe < 0 ? HUGE_VAL : 0, *outIm = 0;
    return;
  }
  if (pRe == 2 && pIm == 0) return ZIAComplexSquare(zRe, zIm, outRe, outIm);
  double logMod, arg;
  if (zIm != 0) {
    logMod = ZIALogModulus(zRe, zIm);
    arg = std::atan2(zIm, zRe);
  } else {
    logMod = std::log(std::fabs(zRe));
    arg = zRe >= 0 ? 0 : std::numbers::pi;
  }
  // A real exponent raises the modulus itself (pow keeps the digits exp(p·log|z|) loses for a large |z|); a
  // modulus beyond the range is taken as 4·|z/4|.
  double m = 0;
  if (pIm == 0 && zIm != 0 && std::isfinite(zRe) && std::isfinite(zIm)) {
    const double h = ZIAScaledModulus(zRe, zIm);
    m = std::isinf(h) ? std::pow(ZIAScaledModulus(zRe * 0.25, zIm * 0.25), pRe) * std::pow(4.0, pRe)
                      : std::pow(h, pRe);
  } else {
    m = std::exp(logMod * pRe - arg * pIm);
  }
  const double phi = arg * pRe + logMod * pIm;
  *outRe = m * std::cos(phi);
  *outIm = phi == 0 ? phi : m * std::sin(phi);  // an overflowed modulus on the real axis: Inf + 0i
}

// --- Binary operators -------------------------------------------------------------------------------------

int MS_scalarop(ZIAContext* ctx, int selector) {
  if (!ZIAIsArithSelector(selector)) return ZIA_ERR_ILLEGAL;
  if (ZIAScalarFastPath(ctx, selector) || ZIARealArrayFastPath(ctx, selector)) return ZIA_OK;

  // Everything that can fail is decided before the first conversion, so that a failure for lack of
  // room leaves both operands as they were.
  ZIAOperand a, b;
  if (!ZIAReadOperand(ctx, 1, &a) || !ZIAReadOperand(ctx, 0, &b)) return ZIA_ERR_WRONG_ARG_TYPE;
  const ZIAOperand* shape = nullptr;
  if (int code = ZIACommonShape(a, b, &shape)) return code;
  const int64_t type = ZIAUnifiedType(a, b);
  const bool floating = type == ZIA_ELEM_DOUBLE || type == ZIA_ELEM_SINGLE;
  const bool anyComplex = a.complex || b.complex;
  if (!floating && (selector == '^' || selector == 'r')) return ZIA_ERR_BAD_ARG;
  // rem, mod and realpow take a complex operand whose imaginary parts are all zero as real.
  const bool realOnly = selector == '%' || selector == 'o' || selector == 'r';
  const bool imaginary = realOnly && (ZIAHasImaginaryPart(ctx, 1, a) || ZIAHasImaginaryPart(ctx, 0, b));
  if ((selector == '%' || selector == 'o') && (imaginary || (anyComplex && !floating))) return ZIA_ERR_WRONG_TYPE;
  if (selector == 'r' && imaginary) {
    // refused rather than answered for the real parts
    static constexpr char kMessage[] = "realpow: unsupported complex argument";
    ZIA_SetErrorMessage(ctx, ZIA_ERR_COMPLEX_ARG, kMessage, int64_t(sizeof kMessage - 1), false);
    return ZIA_ERR_COMPLEX_ARG;
  }
  // A real power may turn complex; room for an imaginary plane is asked for in any case.
  const bool roomComplex = floating && selector != 'r' && (anyComplex || selector == '^');
  int code = ZIACheckElementwiseRoom(ctx, a, b, type,
                                     ZIANewArrayWords(type, roomComplex, shape->nDims, shape->count));
  if (code) return code;
  const ZIARoomChecked roomChecked;  // the conversions and the result fit now
  ZIABinaryOperands o;
  int64_t nDims = 0, dims[ZIA_MAX_SIZE_DIMS];
  code = ZIAUnifyAndGather(ctx, a, b, type, &o, &nDims, dims);
  if (code) return code;
  if (selector == '\\') {  // x .\ y is y ./ x
    ZIASwapOperands(&o);
    selector = '/';
  }
  if ((selector == '+' || selector == '*') && !o.aStep && o.bStep) ZIASwapOperands(&o);  // scalar second
  if (realOnly) o.aIm = o.bIm = nullptr;

  bool outComplex = o.aIm || o.bIm;
  if (selector == '^' && !outComplex && floating)
    outComplex =
        type == ZIA_ELEM_DOUBLE ? ZIARealPowerIsComplex<double>(o, true) : ZIARealPowerIsComplex<float>(o, false);
  void *outRe = nullptr, *outIm = nullptr;
  if (type == ZIA_ELEM_DOUBLE) {
    code = ZIA_PushDoubleArray(ctx, nDims, dims, reinterpret_cast<double**>(&outRe),
                               outComplex ? reinterpret_cast<double**>(&outIm) : nullptr);
  } else if (type == ZIA_ELEM_SINGLE) {
    code = ZIA_PushSingleArray(ctx, nDims, dims, reinterpret_cast<float**>(&outRe),
                               outComplex ? reinterpret_cast<float**>(&outIm) : nullptr);
  } else {
    code = ZIA_PushIntArray(ctx, nDims, dims, ZIAElementWidth(type), (type & ZIA_ELEM_UNSIGNED) != 0, &outRe);
  }
  if (code) return code;
  if (o.count == 0) outIm = nullptr;  // empty results are stored real

  if (type == ZIA_ELEM_DOUBLE) ZIAFloatArith<double>(selector, o, outRe, outIm);
  else if (type == ZIA_ELEM_SINGLE) ZIAFloatArith<float>(selector, o, outRe, outIm);
  else ZIAIntArithOfType(type, selector, o, outRe);
  return ZIA_RemoveObjects(ctx, 1, 2);
}

// --- Unary operators --------------------------------------------------------------------------------------

namespace {

// Flips the sign bit of n consecutive elements of width 4 or 8.
void ZIAFlipSigns(void* data, int64_t n, int64_t width) {
  if (width == 8) {
    for (int64_t i = 0; i < n; ++i)
      ZIAStoreElement<uint64_t>(data, i, ZIALoadElement<uint64_t>(data, i) ^ (uint64_t(1) << 63));
  } else {
    for (int64_t i = 0; i < n; ++i)
      ZIAStoreElement<uint32_t>(data, i, ZIALoadElement<uint32_t>(data, i) ^ (uint32_t(1) << 31));
  }
}

template <typename U>
void ZIANegateInts(void* data, int64_t n) {
  using W = std::conditional_t<sizeof(U) <= 4, uint32_t, uint64_t>;
  for (int64_t i = 0; i < n; ++i) ZIAStoreElement<U>(data, i, U(W(0) - W(ZIALoadElement<U>(data, i))));
}

// Char and logical arrays become uint16 and uint8 arrays with the same elements.
inline void ZIARetagAsInteger(int64_t* desc, int64_t* payload) {
  const int64_t tag = ZIAObjKindWord(desc);
  if (tag != ZIA_TAG_CHAR_ARRAY && tag != ZIA_TAG_LOGICAL_ARRAY) return;
  payload[ZIA_ARR_TYPE] = tag == ZIA_TAG_CHAR_ARRAY ? ZIA_ELEM_UINT16 : ZIA_ELEM_UINT8;
  ZIASetObj(desc, ZIAObjFlags(desc), ZIAObjPayloadWords(desc), ZIA_TAG_TYPED_ARRAY);
}

}  // namespace

int MS_neg(ZIAContext* ctx) {
  int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(desc)) {  // every stored word, imaginary parts included
    ZIAFlipSigns(payload, ZIAObjPayloadWords(desc), 8);
    return ZIA_OK;
  }
  if (!ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIARetagAsInteger(desc, payload);
  const int64_t type = ZIAArrElementType(payload), count = ZIAArrCount(payload);
  void* data = ZIAArrData(payload);
  if (!ZIAElementIsInteger(type)) {
    ZIAFlipSigns(data, count * (ZIAElementIsComplex(type) ? 2 : 1), ZIAElementWidth(type));
    return ZIA_OK;
  }
  switch (ZIAElementWidth(type)) {
    case 1: ZIANegateInts<uint8_t>(data, count); break;
    case 2: ZIANegateInts<uint16_t>(data, count); break;
    case 4: ZIANegateInts<uint32_t>(data, count); break;
    default: ZIANegateInts<uint64_t>(data, count); break;
  }
  return ZIA_OK;
}

int MS_uplus(ZIAContext* ctx) {
  int64_t* desc = ZIADescAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(desc)) return ZIA_OK;
  if (!ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_ARG_TYPE;
  ZIARetagAsInteger(desc, ZIAPayloadAt(ctx, 0));
  return ZIA_OK;
}

int MS_conj(ZIAContext* ctx) {
  const int64_t* desc = ZIADescAt(ctx, 0);
  int64_t* payload = ZIAPayloadAt(ctx, 0);
  if (ZIAObjIsPlainMatrix(desc)) {
    if (ZIAObjIsComplex(desc)) ZIAFlipSigns(payload + ZIAMatrixCount(desc), ZIAMatrixCount(desc), 8);
    return ZIA_OK;
  }
  if (!ZIAObjIsTypedArray(desc)) return ZIA_ERR_WRONG_ARG_TYPE;
  const int64_t type = ZIAArrElementType(payload);
  if (ZIAObjIsBinaryTag(desc, ZIA_TAG_TYPED_ARRAY) && ZIAElementIsComplex(type)) {
    const int64_t count = ZIAArrCount(payload), width = ZIAElementWidth(type);
    ZIAFlipSigns(static_cast<unsigned char*>(ZIAArrData(payload)) + count * width, count, width);
  }
  return ZIA_OK;
}
