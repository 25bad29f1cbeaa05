// Elementary numeric functions of double arrays: magnitude, phase, sign, complex parts, class tests, rounding,
// exponentials, logarithms and square roots. Each routine takes its arguments from the top of the stack (first
// argument deepest), removes them and leaves its one result in their place; 0 or an error code back. Only
// double arrays are accepted (47 otherwise; `real` also takes single arrays). The one-argument functions work
// in place on the argument's payload.
#pragma once
#include "builtins/zia_elementwise.h"
#include "engine/zia_args.h"
#include "engine/zia_context.h"

// The double array on top, read for an in-place element-wise function; im is null while it is real.
struct ZIADoubleTop {
  int64_t count;
  double* re;
  double* im;
};

// The two operands of a two-argument function, [1] the first argument (one deeper), [0] the second; im null
// for a real operand, step false for a one-element operand; the common shape under the size rule.
struct ZIADoublePair {
  double* re[2];
  double* im[2];
  uint8_t step[2];
  int64_t nDims;
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  int64_t count;
};
// Reads the top two values as double arrays: 47 for any other value, 20 for sizes that do not go together.
int ZIAGatherDoublePair(ZIAContext* ctx, ZIADoublePair* p);
inline double ZIAPairAt(const ZIADoublePair& p, int k, int64_t i) {
  return ZIALoadElement<double>(p.re[k], p.step[k] ? i : 0);
}

// Reads the top value as a double array; any other value is 47.
int ZIAReadDoubleTop(ZIAContext* ctx, ZIADoubleTop* a);
// Gives the array on top an imaginary plane of zeros unless it has one (3 when there is no room).
int ZIAMakeTopComplex(ZIAContext* ctx, ZIADoubleTop* a);

// Real elements in place: f(x) gives the real part; where outside(x) holds the element lies outside the real
// domain, and imOf(x) gives its imaginary part. The array turns complex once, at the first such element
// (3 when there is no room; the elements before it are done already). Elements before `from` are left alone.
template <typename Outside, typename F, typename Im>
int ZIAMapRealMaybeComplex(ZIAContext* ctx, ZIADoubleTop* a, Outside outside, F f, Im imOf, int64_t from = 0) {
  for (int64_t i = from; i < a->count; ++i) {
    const double x = ZIALoadElement<double>(a->re, i);
    if (outside(x)) {
      if (int code = ZIAMakeTopComplex(ctx, a)) return code;
      ZIAStoreElement<double>(a->im, i, imOf(x));
    }
    ZIAStoreElement<double>(a->re, i, f(x));
  }
  return ZIA_OK;
}

// log|x + iy| without overflow or underflow; +Inf when a part is infinite (a NaN beside it included).
double ZIALogModulus(double x, double y);

// |a + ib| without overflow or underflow: |a|·√((b/a)² + 1) or |b|·√((a/b)² + 1), the larger part outside;
// 0 for 0 + 0i, +Inf when a part is infinite (a NaN beside it included), else NaN when a part is NaN.
double ZIAScaledModulus(double a, double b);
// f·e^x·2^log2Scale with one rounding at the end: finite wherever the value is, and not flushed to zero where it is
// subnormal or where f is (e^x is split into 2^k·e^r, and f into its binary exponent and a fraction).
double ZIAExpTimes(double x, double f, int log2Scale = 0);
// The sum of n terms with each addition's rounding error carried along: as accurate as if the sum were formed in
// twice the precision and rounded once, however far the terms cancel (terms split exactly, e.g. by fma).
double ZIACarriedSum(const double* terms, int n);
// x² + y² − 1 as if formed exactly and rounded once (the squares split by fma), however far the terms cancel.
double ZIASquaresMinusOne(double x, double y);
// e^(x + iy) with the special values of infinite, NaN and zero parts of the principal function (a zero
// imaginary part gives a real exponential and keeps its sign; -Inf gives signed zeros).
void ZIAComplexExp(double x, double y, double* outRe, double* outIm);
// The principal square root of a + ib (the cut along the negative real axis, -0 in b taken as +0).
void ZIAComplexSqrt(double a, double b, double* outRe, double* outIm);

int MS_abs(ZIAContext* ctx);
int MS_angle(ZIAContext* ctx);
int MS_sign(ZIAContext* ctx);
int MS_complex(ZIAContext* ctx);
int MS_imag(ZIAContext* ctx);
// 'f' isfinite, 'i' isinf, 'n' isnan: a new logical array.
int MS_numpredicate(ZIAContext* ctx, int selector);
// 't' fix, 'f' floor, 'c' ceil, 'r' round (halves toward +Inf), on both parts of complex elements.
int MS_real2int(ZIAContext* ctx, int selector);
// Rounds x to a multiple of 10^n; n must be integer-valued (102).
int MS_roundn(ZIAContext* ctx);
// 'e' exp, 'E' expm1, 'l' log, '1' log10, '2' log2, 'L' log1p, 's' sqrt; real arguments outside the real
// domain make the whole array complex.
int MS_mathfn(ZIAContext* ctx, int selector);
// 'l' reallog, 's' realsqrt of the real part: never complex (NaN for negative elements).
int MS_realmathfn(ZIAContext* ctx, int selector);

// Binds the routines above (and `real`) to their built-in opcodes.
void ZIABindElementaryRoutines();
