/*
 * Runs the element-wise functions on small argument stacks and checks what they leave there. The
 * first half measures accuracy: real and complex sweeps are compared with the C library or with
 * long double arithmetic, and values at the ends of the double range are checked one by one. The
 * second half pins error codes, result classes, shapes and rounding. Routines travel through the
 * tables as callables taking a ZIAContext, which lets the same helpers drive functions with and
 * without a selector. Where a helper returns an Outcome, its code has to be checked before its
 * value is read.
 */
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include "builtins/elemfun_accuracy.h"
#include "builtins/elementwise_run.h"
#include "builtins/zia_elemfun.h"
#include "engine/zia_convert.h"

using namespace zia_test;

namespace {

using Routine = std::function<int(ZIAContext*)>;
// The selector is captured by value, so the callable can be stored in a table after this call has
// returned. A character that MS_mathfn does not know still yields a callable; the refusal,
// ZIA_ERR_ILLEGAL, comes when it runs.
Routine Mathfn(int selector) {
  return [selector](ZIAContext* ctx) { return MS_mathfn(ctx, selector); };
}

// --- Accuracy of real results against the C library ------------------------------------------------------

// A million arguments per function; the largest distance in units in the last place is printed.
TEST(ElemFunAccuracy, RealFunctionsAgreeWithTheCLibraryWithinOneUlp) {
  constexpr size_t kN = 1000000;
  // The first vector is taken by value and extended, so a temporary passed in is reused for the
  // joined result. Two halves of kN / 2 give a function the full kN arguments.
  auto concat = [](std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The ranges follow the functions' limits. e^x overflows just above 709.78 and vanishes just
  // below -745.13, so -745 to 710 reaches both ends; expm1 has settled at -1 in doubles well
  // before -40; log1p starts at -1, where its result runs off to minus infinity.
  const std::vector<RealSweep> sweeps = {
      {"exp", Mathfn('e'), [](double x) { return std::exp(x); },
       concat(UniformArgs(kN / 2, -745, 710, 1), LogSpreadArgs(kN / 2, -60, 3, true, 2))},
      {"expm1", Mathfn('E'), [](double x) { return std::expm1(x); },
       concat(UniformArgs(kN / 2, -40, 710, 3), LogSpreadArgs(kN / 2, -1074, 3, true, 4))},
      {"log", Mathfn('l'), [](double x) { return std::log(x); }, LogSpreadArgs(kN, -1074, 1024, false, 5)},
      {"log10", Mathfn('1'), [](double x) { return std::log10(x); }, LogSpreadArgs(kN, -1074, 1024, false, 6)},
      {"log2", Mathfn('2'), [](double x) { return std::log2(x); }, LogSpreadArgs(kN, -1074, 1024, false, 7)},
      {"log1p", Mathfn('L'), [](double x) { return std::log1p(x); },
       concat(UniformArgs(kN / 2, -1, 4, 8), LogSpreadArgs(kN / 2, -1074, 1024, false, 9))},
      {"sqrt", Mathfn('s'), [](double x) { return std::sqrt(x); }, LogSpreadArgs(kN, -1074, 1024, false, 10)},
  };
  ExpectRealSweepsWithinOneUlp(sweeps);
}

// Exact powers must come out exact (scaling a natural logarithm would give 2.9999999999999996 for log2(8)).
TEST(ElemFunAccuracy, LogarithmsOfExactPowersAreExact) {
  std::vector<double> args, want10, want2;
  // The comma keeps arguments and expectations the same length. 10^k is an exact double just for k
  // from 0 to 22; elsewhere the argument is a rounded power, and its logarithm must still round to
  // the integer k.
  for (int k = -300; k <= 300; ++k) args.push_back(std::pow(10.0, k)), want10.push_back(k);
  std::vector<double> re, im;
  ApplyInChunks(args, nullptr, Mathfn('1'), &re, &im);
  EXPECT_EQ(re, want10);
  // Without clearing, the powers of ten would stay in front and the results would no longer line
  // up with want2.
  args.clear();
  // 2^-1074 is the smallest subnormal and 2^1023 the largest power of two in a double, so ldexp
  // gives these arguments exactly, subnormals included.
  for (int k = -1074; k <= 1023; ++k) args.push_back(std::ldexp(1.0, k)), want2.push_back(k);
  ApplyInChunks(args, nullptr, Mathfn('2'), &re, &im);
  EXPECT_EQ(re, want2);
}

// --- Complex results against an independent computation --------------------------------------------------

// Series near zero, where e^z − 1 and log(1 + z) cancel.
LComplex Expm1Reference(LComplex z) {
  if (std::abs(z) > 1e-3L) return std::exp(z) - 1.0L;
  LComplex term = z, sum = z;
  // The term goes from z^(k-1)/(k-1)! to z^k/k! by one multiplication. The first term left out is
  // z^8/8!; at |z| = 1e-3 it is about 2.5e-26 of the sum, far below the 1e-13 given for expm1.
  for (int k = 2; k < 8; ++k) sum += (term *= z / (long double)k);
  return sum;
}
LComplex Log1pReference(LComplex z) {
  if (std::abs(z) > 1e-3L) return std::log(1.0L + z);
  LComplex power = z, sum = z;
  // The power holds z^k while the sign alternates: -z^2/2 for k = 2, +z^3/3 for k = 3. At |z| =
  // 1e-3 the first term left out, z^8/8, is about 1e-22 of the sum.
  for (int k = 2; k < 8; ++k) sum += (power *= z) * ((k % 2 ? 1.0L : -1.0L) / (long double)k);
  return sum;
}

TEST(ElemFunAccuracy, ComplexFunctionsAgreeWithAnIndependentComputation) {
  // The references for log10 and log2 divide the complex logarithm by a real one, which scales the
  // real part and the angle alike. The two functions that cancel near zero carry 1e-13, the others
  // 1e-15.
  const std::vector<ComplexSweep> sweeps = {
      {"exp", Mathfn('e'), [](LComplex z) { return std::exp(z); }, -30, 9, 1e-15},
      {"log", Mathfn('l'), [](LComplex z) { return std::log(z); }, -1000, 1000, 1e-15},
      {"log10", Mathfn('1'), [](LComplex z) { return std::log(z) / std::log(10.0L); }, -1000, 1000, 1e-15},
      {"log2", Mathfn('2'), [](LComplex z) { return std::log(z) / std::log(2.0L); }, -1000, 1000, 1e-15},
      {"sqrt", Mathfn('s'), [](LComplex z) { return std::sqrt(z); }, -1000, 1000, 1e-15},
      {"expm1", Mathfn('E'), Expm1Reference, -40, 5, 1e-13},
      {"log1p", Mathfn('L'), Log1pReference, -40, 40, 1e-13},
  };
  ExpectComplexSweeps(sweeps, 200000);
}

// |z| for parts near the ends of the double range, where squaring would overflow or underflow.
TEST(ElemFunAccuracy, ModulusAndLogarithmOfExtremeComplexValues) {
  const std::vector<std::pair<double, double>> parts = {
      {1e300, 1e300}, {-3e307, 4e307}, {1e-300, 1e-300}, {3e-320, 4e-320}, {DBL_MAX / 2, DBL_MAX / 4}, {5e-324, 0.0}};
  Outcome huge = RunOp({C(DBL_MAX, DBL_MAX)}, MS_abs);  // beyond the doubles: Inf, not NaN
  EXPECT_EQ(huge.value, PlainNum({1, 1}, {kInf}));
  for (auto [x, y] : parts) {
    const LComplex z(x, y);
    Outcome a = RunOp({C(x, y)}, MS_abs);
    ASSERT_EQ(a.code, 0);
    const double modulus = double(std::abs(z));  // Inf when it lies beyond the doubles
    // The ratio makes this a relative check. A plain difference at 1e-300 would be below 1e-15
    // whatever the function returned.
    EXPECT_NEAR(a.value.re[0] / modulus, 1.0, 1e-15) << x << " " << y;
    Outcome l = RunOp({C(x, y)}, Mathfn('l'));
    ASSERT_EQ(l.code, 0);
    // The real part of log(z) is log|z|. No pair in the table has modulus 1, so the divisor is not
    // zero; for 5e-324 it is about -744.44.
    EXPECT_NEAR(l.value.re[0] / double(std::log(std::abs(z))), 1.0, 1e-15) << x << " " << y;
    // z / |z| has length 1, and just that length is checked here, not the direction.
    Outcome s = RunOp({C(x, y)}, MS_sign);
    ASSERT_EQ(s.code, 0);
    EXPECT_NEAR(std::hypot(s.value.re[0], s.value.im[0]), 1.0, 1e-15) << x << " " << y;
  }
}

// The principal root's special values for infinite and NaN parts (a zero's sign counts), and finite parts at
// the ends of the range against a long double root, the sign of a tiny negative imaginary part included.
TEST(ElemFunAccuracy, SquareRootOfNonFiniteAndExtremeParts) {
  const double nan = std::nan(""), y = 1.5;
  struct Case {
    double a, b, re, im;
  };
  // An infinite imaginary part wins even over a NaN real part. On the negative real axis the sign
  // of a zero imaginary part picks the side of the cut, so (-Inf, -0.0) gives -Inf as imaginary
  // part.
  const Case special[] = {
      {-kInf, kInf, kInf, kInf},  {nan, kInf, kInf, kInf},     {2, -kInf, kInf, -kInf},   {nan, -kInf, kInf, -kInf},
      {-kInf, y, 0, kInf},        {-kInf, -y, 0, -kInf},       {-kInf, -0.0, 0, -kInf},   {kInf, y, kInf, 0},
      {kInf, -y, kInf, -0.0},     {kInf, nan, kInf, nan},      {-kInf, nan, nan, kInf},   {y, nan, nan, nan},
      {nan, y, nan, nan},         {nan, 0, nan, nan},          {nan, nan, nan, nan},
  };
  for (const Case& c : special) {
    double re = 0, im = 0;
    ZIAComplexSqrt(c.a, c.b, &re, &im);
    // NaN compares unequal to itself, and -0.0 == 0.0 holds, so neither can be judged by == alone.
    const auto same = [](double got, double want) {
      return std::isnan(want) ? std::isnan(got) : got == want && std::signbit(got) == std::signbit(want);
    };
    EXPECT_TRUE(same(re, c.re) && same(im, c.im)) << c.a << " " << c.b << ": " << re << " " << im;
  }
  const std::pair<double, double> extreme[] = {
      {-1e308, -5e-324}, {-1e308, 5e-324}, {DBL_MAX, DBL_MAX}, {-DBL_MAX, 1}, {5e-324, 5e-324}, {-5e-324, -5e-324},
      {1e-310, -3}, {DBL_MAX, -5e-324}};
  for (auto [a, b] : extreme) {
    double re = 0, im = 0;
    ZIAComplexSqrt(a, b, &re, &im);
    const LComplex want = std::sqrt(LComplex(a, b));
    // The bound is relative to the whole root, so an error in a part much smaller than the other
    // would go unnoticed. The sign check below covers that: for (DBL_MAX, -5e-324) the imaginary
    // part underflows and must come out as -0.0.
    EXPECT_LE(std::abs(LComplex(re, im) - want), 1e-15L * std::abs(want)) << a << " " << b;
    EXPECT_EQ(std::signbit(im), std::signbit(b)) << a << " " << b;
  }
}

// --- Types, sizes, errors ---------------------------------------------------------------------------------

// Refusals leave the arguments as they were.
TEST(ElemFun, RefusalsLeaveTheArguments) {
  const Routine round = [](ZIAContext* ctx) { return MS_real2int(ctx, 'r'); };
  const Routine isnan = [](ZIAContext* ctx) { return MS_numpredicate(ctx, 'n'); };
  const Routine realsqrt = [](ZIAContext* ctx) { return MS_realmathfn(ctx, 's'); };
  // Arguments have to be checked in full before the first element is written: in roundn by [1 2.5]
  // the first element passes and the second does not. Note that realsqrt answers int8 and single
  // with different codes.
  const std::vector<RefusalCase> cases = {
      {"abs of int8", MS_abs, {I8(-1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"angle of a string", MS_angle, {Str("a")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"sign of logical", MS_sign, {True()}, ZIA_ERR_WRONG_ARG_TYPE},
      {"imag of single", MS_imag, {S(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"round of a null", round, {Null()}, ZIA_ERR_WRONG_ARG_TYPE},
      {"isnan of int8", isnan, {I8(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"sqrt of int8", Mathfn('s'), {I8(4)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"exp of single", Mathfn('e'), {S(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"realsqrt of int8", realsqrt, {I8(4)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"realsqrt of single: 46", realsqrt, {S(4)}, ZIA_ERR_WRONG_TYPE},
      {"complex of int8", MS_complex, {I8(1), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"complex of sizes 2 and 3", MS_complex, {Row({1, 2}), Row({1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"roundn of sizes 2 and 3", MS_roundn, {Row({1, 2}), Row({1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"roundn by 0.5", MS_roundn, {R(1), R(0.5)}, ZIA_ERR_NON_INT_ARG},
      {"roundn by NaN", MS_roundn, {R(1), R(kNaN)}, ZIA_ERR_NON_INT_ARG},
      {"roundn by 1+1i", MS_roundn, {R(1), C(1, 1)}, ZIA_ERR_NON_INT_ARG},
      {"roundn by [1 2.5]: a late element", MS_roundn, {Row({1, 2}), Row({1, 2.5})}, ZIA_ERR_NON_INT_ARG},
      {"unknown mathfn selector", Mathfn('x'), {R(1)}, ZIA_ERR_ILLEGAL},
      {"unknown real2int selector", [](ZIAContext* ctx) { return MS_real2int(ctx, 'x'); }, {R(1)}, ZIA_ERR_ILLEGAL},
  };
  ExpectRefusalsLeaveArguments(cases);
}

// A real result turning complex needs room for the imaginary plane: without it 3, and the memory can grow.
TEST(ElemFun, TurningComplexWithoutRoomIsADataOverflow) {
  ZIATestEngine e(kElementwiseEngineBytes);
  ZIAContext* ctx = e.ctx();
  // The -4 calls for an imaginary plane of three words, one for each element, and two are free.
  ASSERT_EQ(PushWithFreeWords(ctx, {Row({4, -4, 9})}, 2), 0);
  EXPECT_EQ(MS_mathfn(ctx, 's'), ZIA_ERR_DATA_OVERFLOW);
}

// Results keep the argument's shape and the class the function gives; N-d arrays go through the same loops.
TEST(ElemFun, ShapesAndClassesOfResults) {
  const Maker nd = DoubleND({2, 1, 2}, {-1, 4, -9, 16});
  Outcome r = RunOp({nd}, Mathfn('s'));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_COMPLEX_DOUBLE, {2, 1, 2}, {0, 2, 0, 4}, {1, 0, 3, 0}));
  r = RunOp({DoubleND({2, 1, 2}, {3, 0, 0, 1}, {4, 0, 1, 0})}, MS_abs);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {2, 1, 2}, {5, 0, 1, 1}));
  // An element is finite only if both of its parts are: 1 + NaN*i fails on the imaginary part, Inf
  // + 0i on the real one.
  r = RunOp({DoubleND({1, 1, 2}, {1, kInf}, {kNaN, 0})}, [](ZIAContext* ctx) { return MS_numpredicate(ctx, 'f'); });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, Logic({1, 1, 2}, {0, 0}));
  r = RunOp({DoubleND({2, 1, 2}, {1, 2, 3, 4}, {5, 6, 7, 8})}, MS_imag);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {2, 1, 2}, {5, 6, 7, 8}));
  r = RunOp({Empty(), R(1)}, MS_complex);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value.re.size(), 0u);
  r = RunOp({Single({1, 1}, {1}, {2})}, [](ZIAContext* ctx) { return ZIA_RealPart(ctx); });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, {1, 1}, {1}));
}

// Halves go up; an integer-valued double stays itself even beyond 2^52.
TEST(ElemFun, RoundingAtTheEdges) {
  const double big = 4503599627370497.0;  // 2^52 + 1
  // Adding 0.5 to 2^52 + 1 is a tie that rounds to the even 2^52 + 2, so adding and flooring would
  // change big. For 0.49999999999999994 the same sum rounds to 1, which is the value expected
  // here.
  Outcome r = RunOp({Row({-2.5, -0.5, 0.5, 0.49999999999999994, big, -big, kInf, kNaN})},
                    [](ZIAContext* ctx) { return MS_real2int(ctx, 'r'); });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, PlainNum({1, 8}, {-2, 0, 1, 1, big, -big, kInf, kNaN}));
  // The second operand is the power of ten to round to: 1.25 at -1 gives 1.3, 1234 at 2 gives
  // 1200. Scaling 1e300 by 1e20 would overflow, yet the value must survive, and 0.3 must not turn
  // into 3 * 0.1 = 0.30000000000000004.
  r = RunOp({Row({0.3, 1e300, 1.25, 1234}), Row({-1, -20, -1, 2})}, MS_roundn);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, PlainNum({1, 4}, {0.3, 1e300, 1.3, 1200}));
}

}  // namespace
