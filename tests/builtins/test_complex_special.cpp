// Every element-wise complex function, and the power by real exponents, at every pairing of the parts 0, −0,
// ±1, ±1e308, ±Inf and NaN, against the C library's complex functions (which carry the special values of the
// principal functions) and the language's own rules built on them: the reciprocal functions as 1/f(z) or
// f(1/z), the degree functions through the scaled argument or result, acosh on the left half-plane as
// log(z + √(z² − 1)), and on a cut a zero part of a finite argument may take either side's value.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include "builtins/complex_routines.h"
#include "builtins/elementwise_run.h"
#include "builtins/zia_arith.h"
#include "builtins/zia_elemfun.h"
#include "builtins/zia_trig.h"

using namespace zia_test;

namespace {

using Cd = std::complex<double>;
using Reference = Cd (*)(Cd);

const double kPi = std::acos(-1.0);
constexpr double kDegToRad = 0.017453292519943295, kRadToDeg = 57.29577951308232;

// The language's reciprocal: 1/(0 + 0i) is +Inf + 0i, an infinite value gives zeros signed as its conjugate,
// a finite one divides through by its larger part (r = a/b, d = 1/(a·r + b): r·d − i·d, or the same with the
// parts' roles swapped), in long double so that nothing overflows.
Cd Recip(Cd z) {
  const double a = z.real(), b = z.imag();
  if (std::isinf(a) || std::isinf(b))
    return {std::isnan(a) ? 0.0 : std::copysign(0.0, a), std::isnan(b) ? 0.0 : std::copysign(0.0, -b)};
  if (std::fabs(a) <= std::fabs(b)) {
    if (b == 0) return {HUGE_VAL, 0};
    const long double r = (long double)a / b, d = 1 / (a * r + b);
    return {double(r * d), double(-d)};
  }
  const long double r = (long double)b / a, d = 1 / (b * r + a);
  return {double(d), double(-r * d)};
}
Cd Scale(Cd z, double k) { return {z.real() * k, z.imag() * k}; }
// Degrees to radians after the exact reduction of the real part modulo 360, into [-180, 180].
Cd DegToRad(Cd z) {
  double r = std::fmod(z.real(), 360);
  r = r > 180 ? r - 360 : r < -180 ? r + 360 : r;
  return Scale({r, z.imag()}, kDegToRad);
}

// sin(πz)/(πz), on the real axis the real sinc + 0i.
Cd Sinc(Cd z) {
  if (z.real() == 0 && z.imag() == 0) return 1;
  const Cd p = Scale(z, kPi);
  if (z.imag() == 0) return {std::sin(p.real()) / p.real(), 0};
  return std::sin(p) / p;
}

struct Fn {
  const char* name;
  Routine routine;
  Reference reference;             // of the argument, or of its reciprocal (reciprocalFirst)
  bool reciprocalFirst = false;    // the inverse reciprocal functions: f(1/z)
  bool evenInverse = false;        // acosh and asech: −w and −conj(w) are inverses of cosh as well
  double exponent = 0;             // the power z.^exponent (the routine takes it as a second operand)
};

const Routine kPower = [](ZIAContext* ctx) { return MS_scalarop(ctx, '^'); };

// z^p for real p: √z for p = 0.5, z·z beside a zero part for p = 2, the real power on the real axis where that
// is real, else e^(p·log z).
Cd Power(Cd z, double p) {
  if (p == 0.5) return std::sqrt(z);
  const double x = z.real();
  if (p == 2 && (x == 0 || z.imag() == 0))  // z·z, exact beside a zero part
    return {(x - z.imag()) * (x + z.imag()), std::copysign(0.0, x) * std::copysign(2.0, z.imag())};
  if (z.imag() == 0 && (x >= 0 || p == std::floor(p)))
    return {x >= 0 ? std::pow(x, p) : std::pow(-x, p) * (std::fmod(p, 2) != 0 ? -1 : 1), x >= 0 ? z.imag() : 0.0};
  return std::exp(p * std::log(z));
}

const std::vector<Fn>& Functions() {
  static const std::vector<Fn> fns = {
      {"exp", MathRoutine('e'), [](Cd z) { return std::exp(z); }},
      {"expm1", MathRoutine('E'), [](Cd z) { return std::exp(z) - 1.0; }},
      {"log", MathRoutine('l'), [](Cd z) { return std::log(z); }},
      {"log10", MathRoutine('1'), [](Cd z) { return Scale(std::log(z), 1 / std::log(10.0)); }},
      {"log2", MathRoutine('2'), [](Cd z) { return Scale(std::log(z), 1 / std::log(2.0)); }},
      {"log1p", MathRoutine('L'), [](Cd z) { return std::log(Cd(1 + z.real(), z.imag())); }},
      {"sqrt", MathRoutine('s'), [](Cd z) { return std::sqrt(z); }},
      {"sin", TrigRoutine('s'), [](Cd z) { return std::sin(z); }},
      {"cos", TrigRoutine('c'), [](Cd z) { return std::cos(z); }},
      {"tan", TrigRoutine('t'), [](Cd z) { return std::tan(z); }},
      {"csc", TrigRoutine('s', 1), [](Cd z) { return Recip(std::sin(z)); }},
      {"sec", TrigRoutine('c', 1), [](Cd z) { return Recip(std::cos(z)); }},
      {"cot", TrigRoutine('t', 1), [](Cd z) { return Recip(std::tan(z)); }},
      {"asin", TrigRoutine('S'), [](Cd z) { return std::asin(z); }},
      {"acos", TrigRoutine('C'), [](Cd z) { return std::acos(z); }},
      {"atan", TrigRoutine('T'), [](Cd z) { return std::atan(z); }},
      {"acsc", TrigRoutine('S', 1), [](Cd z) { return std::asin(z); }, true},
      {"asec", TrigRoutine('C', 1), [](Cd z) { return std::acos(z); }, true},
      {"acot", TrigRoutine('T', 1), [](Cd z) { return std::atan(z); }, true},
      {"sinc", TrigRoutine('n'), Sinc},
      {"sinh", HypRoutine('s'), [](Cd z) { return std::sinh(z); }},
      {"cosh", HypRoutine('c'), [](Cd z) { return std::cosh(z); }},
      {"tanh", HypRoutine('t'), [](Cd z) { return std::tanh(z); }},
      {"csch", HypRoutine('s', 1), [](Cd z) { return Recip(std::sinh(z)); }},
      {"sech", HypRoutine('c', 1), [](Cd z) { return Recip(std::cosh(z)); }},
      {"coth", HypRoutine('t', 1), [](Cd z) { return Recip(std::tanh(z)); }},
      {"asinh", HypRoutine('S'), [](Cd z) { return std::asinh(z); }},
      {"acosh", HypRoutine('C'), [](Cd z) { return std::acosh(z); }, false, true},
      {"atanh", HypRoutine('T'), [](Cd z) { return std::atanh(z); }},
      {"acsch", HypRoutine('S', 1), [](Cd z) { return std::asinh(z); }, true},
      {"asech", HypRoutine('C', 1), [](Cd z) { return std::acosh(z); }, true, true},
      {"acoth", HypRoutine('T', 1), [](Cd z) { return std::atanh(z); }, true},
      {"sind", DegRoutine('s', false), [](Cd z) { return std::sin(DegToRad(z)); }},
      {"cosd", DegRoutine('c', false), [](Cd z) { return std::cos(DegToRad(z)); }},
      {"tand", DegRoutine('t', false), [](Cd z) { return std::tan(DegToRad(z)); }},
      {"cscd", DegRoutine('S', false), [](Cd z) { return Recip(std::sin(DegToRad(z))); }},
      {"secd", DegRoutine('C', false), [](Cd z) { return Recip(std::cos(DegToRad(z))); }},
      {"cotd", DegRoutine('T', false), [](Cd z) { return Recip(std::tan(DegToRad(z))); }},
      {"asind", DegRoutine('s', true), [](Cd z) { return Scale(std::asin(z), kRadToDeg); }},
      {"acosd", DegRoutine('c', true), [](Cd z) { return Scale(std::acos(z), kRadToDeg); }},
      {"atand", DegRoutine('t', true), [](Cd z) { return Scale(std::atan(z), kRadToDeg); }},
      {"acscd", DegRoutine('S', true), [](Cd z) { return Scale(std::asin(z), kRadToDeg); }, true},
      {"asecd", DegRoutine('C', true), [](Cd z) { return Scale(std::acos(z), kRadToDeg); }, true},
      {"acotd", DegRoutine('T', true), [](Cd z) { return Scale(std::atan(z), kRadToDeg); }, true},
      {"power 2", kPower, [](Cd z) { return Power(z, 2.0); }, false, false, 2},
      {"power 3", kPower, [](Cd z) { return Power(z, 3.0); }, false, false, 3},
      {"power 0.5", kPower, [](Cd z) { return Power(z, 0.5); }, false, false, 0.5},
      {"power -1", kPower, [](Cd z) { return Power(z, -1.0); }, false, false, -1},
      {"power -0.5", kPower, [](Cd z) { return Power(z, -0.5); }, false, false, -0.5},
  };
  return fns;
}

bool ScalesItsArgument(const std::string& name) {
  return name == "sinc" || (name.size() == 4 && name[3] == 'd' && name[0] != 'a');
}

// One part against its reference: NaN for NaN, the same infinity, a zero of the same sign where `signs` holds,
// else within `tol` of the larger reference part.
bool PartMatches(double got, double want, double scale, bool signs) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want)) return signs ? got == want : std::isinf(got);
  if (want == 0 && signs) return got == 0 && std::signbit(got) == std::signbit(want);
  return std::fabs(got - want) <= 1e-13 * scale;
}

bool Matches(Cd got, Cd want, bool signs) {
  double scale = 0;  // the larger finite part
  for (double part : {want.real(), want.imag()})
    if (std::isfinite(part)) scale = std::fmax(scale, std::fabs(part));
  return PartMatches(got.real(), want.real(), scale, signs) && PartMatches(got.imag(), want.imag(), scale, signs);
}

std::string Show(Cd z) {
  char text[80];
  std::snprintf(text, sizeof text, "%.17g%+.17gi", z.real(), z.imag());
  return text;
}


TEST(ComplexSpecialValues, EveryElementwiseFunctionAtEveryPairOfSpecialParts) {
  const double parts[] = {0.0, -0.0, 1, -1, 1e308, -1e308, kInf, -kInf, kNaN};
  int checked = 0;
  for (const Fn& fn : Functions()) {
    for (double x : parts) {
      for (double y : parts) {
        const Cd z(x, y);
        Outcome r = fn.exponent != 0 ? RunOp({C(x, y), R(fn.exponent)}, fn.routine) : RunOp({C(x, y)}, fn.routine);
        ASSERT_EQ(r.code, 0) << fn.name << "(" << Show(z) << ")";
        ASSERT_EQ(r.value.re.size(), 1u);
        const Cd got(r.value.re[0], r.value.im.empty() ? 0.0 : r.value.im[0]);
        // e^(p·log z) loses digits at large finite z: the power is checked at infinite and NaN parts only.
        // sinc and the degree functions reduce a finite argument exactly before scaling it, where the
        // references here would scale first (sinc(1e308 + i) is not NaN): test_complex_accuracy.cpp holds them.
        if ((fn.exponent != 0 || ScalesItsArgument(fn.name)) && std::isfinite(x) && std::isfinite(y)) continue;
        const Cd arg = fn.reciprocalFirst ? Recip(z) : z, want = fn.reference(arg);
        const bool finite = std::isfinite(arg.real()) && std::isfinite(arg.imag());
        // Signs of zeros and infinities count at infinite parts; where the principal function leaves them open
        // (a NaN part in or out, both parts infinite) they do not. At finite arguments the language's cuts
        // differ: a zero part of either sign may take either side's value, and acosh is log(z + √(z² − 1)) on
        // both half-planes; there an overflow's infinity keeps its sign but zeros' signs are free.
        const bool open = std::isnan(x) || std::isnan(y) || (std::isinf(x) && std::isinf(y)) ||
                          std::isnan(want.real()) || std::isnan(want.imag());
        auto check = [&](Cd w) {
          if (!finite) return Matches(got, w, !open);
          return Matches(got, w, false) && (!std::isinf(w.real()) || got.real() == w.real()) &&
                 (!std::isinf(w.imag()) || got.imag() == w.imag());
        };
        bool ok = check(want);
        for (int flips = 1; flips < 4 && finite && !ok; ++flips) {
          const Cd flipped(flips & 1 && arg.real() == 0 ? -arg.real() : arg.real(),
                           flips & 2 && arg.imag() == 0 ? -arg.imag() : arg.imag());
          const Cd w = fn.reference(flipped);
          ok = check(w) || (fn.evenInverse && (check(-w) || check(-std::conj(w))));
        }
        if (!ok && finite && fn.evenInverse) ok = check(-want) || check(-std::conj(want));
        EXPECT_TRUE(ok) << fn.name << "(" << Show(z) << ") = " << Show(got) << ", want " << Show(want);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 37 * 81 + (7 + 5) * 45);  // sinc, the six degree functions and the powers: 45 pairs
}

TEST(ComplexSpecialValues, ModulusAndAngleAsHypotAndAtan2) {
  const double parts[] = {0.0, -0.0, 1, -1, 1e308, -1e308, kInf, -kInf, kNaN};
  for (double x : parts)
    for (double y : parts) {
      Outcome a = RunOp({C(x, y)}, MS_abs), t = RunOp({C(x, y)}, MS_angle);
      ASSERT_EQ(a.code, 0);
      ASSERT_EQ(t.code, 0);
      const double h = std::hypot(x, y), g = std::atan2(y, x);
      EXPECT_TRUE(a.value.re[0] == h || (std::isnan(h) && std::isnan(a.value.re[0]))) << "abs " << x << " " << y;
      EXPECT_TRUE(std::fabs(a.value.re[0] - h) <= 1e-15 * h || !std::isfinite(h)) << "abs " << x << " " << y;
      EXPECT_TRUE(t.value.re[0] == g || (std::isnan(g) && std::isnan(t.value.re[0]))) << "angle " << x << " " << y;
    }
}

// Only a part that overflows is infinite: e^(710 + i) is 1.207e308 + Inf·i (its imaginary part, 1.88e308,
// overflows); sinh, cosh, sin and cos beyond 709 likewise, and the power on the real axis.
TEST(ComplexSpecialValues, ExponentialsNearOverflowStayFinite) {
  struct Case {
    const char* name;
    Routine routine;
    double x, y;
    Cd want;
  };
  const long double e710 = std::exp(710.0L);
  const std::vector<Case> cases = {
      {"exp(710 + 1i)", MathRoutine('e'), 710, 1, Cd(double(e710 * std::cos(1.0L)), HUGE_VAL)},
      {"exp(710 + 1.5i)", MathRoutine('e'), 710, 1.5, Cd(double(e710 * std::cos(1.5L)), HUGE_VAL)},
      {"exp(709.5 - 3i)", MathRoutine('e'), 709.5, -3,
       Cd(double(std::exp(709.5L) * std::cos(3.0L)), double(-std::exp(709.5L) * std::sin(3.0L)))},
      {"expm1(710 + 1i)", MathRoutine('E'), 710, 1, Cd(double(e710 * std::cos(1.0L)), HUGE_VAL)},
      {"sinh(710.5 + 1.2i)", HypRoutine('s'), 710.5, 1.2,
       Cd(double(std::exp(710.5L) / 2 * std::cos(1.2L)), double(std::exp(710.5L) / 2 * std::sin(1.2L)))},
      {"cosh(-710.5 + 1.2i)", HypRoutine('c'), -710.5, 1.2,
       Cd(double(std::exp(710.5L) / 2 * std::cos(1.2L)), double(-std::exp(710.5L) / 2 * std::sin(1.2L)))},
      {"sin(1.2 + 710.5i)", TrigRoutine('s'), 1.2, 710.5,
       Cd(double(std::exp(710.5L) / 2 * std::sin(1.2L)), double(std::exp(710.5L) / 2 * std::cos(1.2L)))},
      {"cos(1.2 - 710.5i)", TrigRoutine('c'), 1.2, -710.5,
       Cd(double(std::exp(710.5L) / 2 * std::cos(1.2L)), double(std::exp(710.5L) / 2 * std::sin(1.2L)))},
  };
  for (const Case& c : cases) {
    Outcome r = RunOp({C(c.x, c.y)}, c.routine);
    ASSERT_EQ(r.code, 0) << c.name;
    const Cd got(r.value.re[0], r.value.im[0]);
    EXPECT_TRUE(Matches(got, c.want, true)) << c.name << " = " << Show(got) << ", want " << Show(c.want);
  }
  // A real-axis power whose modulus overflows is Inf + 0i.
  for (double p : {3.0, 2.5}) {
    Outcome r = RunOp({C(1e308, 0), R(p)}, kPower);
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(Matches(Cd(r.value.re[0], r.value.im[0]), Cd(HUGE_VAL, 0), true)) << p;
  }
}

}  // namespace

namespace {

// On the segment [-1, 1] of the real axis acosh is i·acos x exactly: no rounding residue in the real part.
TEST(ComplexSpecialValues, AcoshOnTheUnitSegmentIsPurelyImaginary) {
  for (double x : {0.5, -0.5, 0.3, -0.7, 0.0, 1.0, -1.0})
    for (double y : {0.0, -0.0}) {
      Outcome r = RunOp({C(x, y)}, HypRoutine('C'));
      ASSERT_EQ(r.code, 0);
      EXPECT_EQ(r.value.re[0], 0.0) << x;
      EXPECT_NEAR(r.value.im[0], std::acos(x), 1e-16) << x;
    }
}

}  // namespace

namespace {

// A divisor with a NaN part gives NaN parts whatever the dividend; only a divisor of exactly zero gives the
// zero divisor's Inf.
TEST(ComplexSpecialValues, QuotientByANaNPartIsNaN) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Divisor { double c, d; };
  for (Divisor v : {Divisor{nan, 0}, Divisor{0, nan}, Divisor{nan, nan}, Divisor{nan, 1}, Divisor{1, nan},
                    Divisor{nan, inf}})
    for (double xr : {1.0, 0.0, -2.5}) {
      double re, im;
      ZIAComplexQuotient<double, false>(xr, 0.0, v.c, v.d, &re, &im);
      EXPECT_TRUE(std::isnan(re) && std::isnan(im)) << xr << " / (" << v.c << ", " << v.d << ")";
      ZIAComplexQuotient<double, true>(xr, 1.0, v.c, v.d, &re, &im);
      EXPECT_TRUE(std::isnan(re) && std::isnan(im)) << xr << "+i / (" << v.c << ", " << v.d << ")";
      float fre, fim;
      ZIAComplexQuotient<float, false>(float(xr), 0.0f, float(v.c), float(v.d), &fre, &fim);
      EXPECT_TRUE(std::isnan(fre) && std::isnan(fim)) << xr << " / single(" << v.c << ", " << v.d << ")";
    }
  double re, im;
  ZIAComplexQuotient<double, false>(1.0, 0.0, 0.0, 0.0, &re, &im);
  EXPECT_EQ(re, inf);
  EXPECT_EQ(im, 0.0);
}

}  // namespace
