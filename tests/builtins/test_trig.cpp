/*
 * Runs the trigonometric and hyperbolic routines, selected by a letter, and checks accuracy,
 * branch cuts, refused arguments and result shapes. Small factories bind a letter into a Routine
 * closure that needs just a context, so one table row can carry a routine beside its arguments and
 * expected outcome. The sweeps hand such tables to shared checkers with a reference function per
 * row, while the branch-cut and shape tests call RunOp and inspect the returned code and value
 * planes themselves. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include "builtins/elemfun_accuracy.h"
#include "builtins/elementwise_run.h"
#include "builtins/zia_trig.h"

using namespace zia_test;

namespace {

using Routine = std::function<int(ZIAContext*)>;
// The letter's case matters: 's' is the sine and 'S' its inverse, and Hyp follows the same scheme.
// The closure captures by value, so it stays valid after the factory returns and can be stored in
// a table.
Routine Trig(int letter, int reciprocal = 0) {
  return [=](ZIAContext* ctx) { return MS_trigfn(ctx, letter, reciprocal); };
}
Routine Hyp(int letter, int reciprocal = 0) {
  return [=](ZIAContext* ctx) { return MS_hypfn(ctx, letter, reciprocal); };
}
// The character code itself becomes the pointer value, so 's' travels as 115 and there is no
// storage behind it. Going through unsigned char keeps a negative char from being sign-extended
// into a huge value.
void* Letter(char c) { return reinterpret_cast<void*>(uintptr_t(static_cast<unsigned char>(c))); }
Routine Deg(char letter) {
  return [=](ZIAContext* ctx) { return XF_TrigDeg(ctx, 1, 1, Letter(letter)); };
}
Routine InvDeg(char letter) {
  return [=](ZIAContext* ctx) { return XF_TrigInvDeg(ctx, 1, 1, Letter(letter)); };
}

// --- Real arguments against the C library ----------------------------------------------------------------

TEST(TrigAccuracy, RealFunctionsAgreeWithTheCLibraryWithinOneUlp) {
  constexpr size_t kN = 1000000;
  // Takes two seeds, seed and seed + 1, which is why the rows below that use it step their seeds
  // by two. A new row needs a pair that is still free, or it repeats another row's random stream.
  auto mixed = [](double bound, uint32_t seed) {  // half uniform in ±bound, half of every small magnitude
    std::vector<double> a = UniformArgs(kN / 2, -bound, bound, seed),
                        b = LogSpreadArgs(kN / 2, -1074, 0, true, seed + 1);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Ranges follow each function's domain: asin, acos and atanh stay within ±1, and acosh starts at
  // exponent 0, that is at 1. The bound 711 lies just past the point near 710.48 where sinh and
  // cosh overflow a double, so the overflow to infinity is covered too. By 30, tanh has long since
  // rounded to ±1.
  const std::vector<RealSweep> sweeps = {
      {"sin", Trig('s'), [](double x) { return std::sin(x); }, mixed(1e6, 1)},
      {"cos", Trig('c'), [](double x) { return std::cos(x); }, mixed(1e6, 3)},
      {"tan", Trig('t'), [](double x) { return std::tan(x); }, mixed(1e6, 5)},
      {"asin", Trig('S'), [](double x) { return std::asin(x); }, mixed(1, 7)},
      {"acos", Trig('C'), [](double x) { return std::acos(x); }, mixed(1, 9)},
      {"atan", Trig('T'), [](double x) { return std::atan(x); }, LogSpreadArgs(kN, -1074, 1024, true, 11)},
      {"sinh", Hyp('s'), [](double x) { return std::sinh(x); }, mixed(711, 13)},
      {"cosh", Hyp('c'), [](double x) { return std::cosh(x); }, mixed(711, 15)},
      {"tanh", Hyp('t'), [](double x) { return std::tanh(x); }, mixed(30, 17)},
      {"asinh", Hyp('S'), [](double x) { return std::asinh(x); }, LogSpreadArgs(kN, -1074, 1024, true, 19)},
      {"acosh", Hyp('C'), [](double x) { return std::acosh(x); }, LogSpreadArgs(kN, 0, 1024, false, 21)},
      {"atanh", Hyp('T'), [](double x) { return std::atanh(x); }, mixed(1, 23)},
  };
  ExpectRealSweepsWithinOneUlp(sweeps);
}

// --- Complex arguments against an independent computation ------------------------------------------------

// acosh as log(z + √(z² − 1)) on both half-planes (the left one differs from the principal branch); on the
// left, where z and the root cancel, as −log(z − √(z² − 1)), the same off the real axis.
LComplex AcoshOfRoot(LComplex z) {
  const LComplex s = std::sqrt(z * z - 1.0L);
  // Both forms agree because (z + s)(z − s) = z² − s² = 1. At z = −2^60 the root rounds to 2^60,
  // so z + s would be 0 and its logarithm infinite, while z − s = −2^61 keeps all its digits.
  return z.real() < 0 ? -std::log(z - s) : std::log(z + s);
}

// The acosh row uses AcoshOfRoot since std::acosh returns the principal branch, which has a
// different value on the left half-plane.
TEST(TrigAccuracy, ComplexFunctionsAgreeWithAnIndependentComputation) {
  const std::vector<ComplexSweep> sweeps = {
      {"sin", Trig('s'), [](LComplex z) { return std::sin(z); }, -40, 9, 1e-15},
      {"cos", Trig('c'), [](LComplex z) { return std::cos(z); }, -40, 9, 1e-15},
      {"tan", Trig('t'), [](LComplex z) { return std::tan(z); }, -40, 9, 1e-14},
      {"sinh", Hyp('s'), [](LComplex z) { return std::sinh(z); }, -40, 9, 1e-15},
      {"cosh", Hyp('c'), [](LComplex z) { return std::cosh(z); }, -40, 9, 1e-15},
      {"tanh", Hyp('t'), [](LComplex z) { return std::tanh(z); }, -40, 9, 1e-14},
      {"asin", Trig('S'), [](LComplex z) { return std::asin(z); }, -600, 600, 1e-13},
      {"acos", Trig('C'), [](LComplex z) { return std::acos(z); }, -600, 600, 1e-13},
      {"atan", Trig('T'), [](LComplex z) { return std::atan(z); }, -600, 600, 1e-13},
      {"asinh", Hyp('S'), [](LComplex z) { return std::asinh(z); }, -600, 600, 1e-13},
      {"acosh", Hyp('C'), AcoshOfRoot, -60, 60, 1e-13},
      {"atanh", Hyp('T'), [](LComplex z) { return std::atanh(z); }, -600, 600, 1e-13},
      // π·z is rounded before its sine: near the zeros of the sine that costs digits.
      {"sinc", Trig('n'),
       [](LComplex z) { return std::sin(3.14159265358979323846L * z) / (3.14159265358979323846L * z); }, -40, 4, 1e-10},
  };
  ExpectComplexSweeps(sweeps, 100000);
}

// --- Branch cuts ------------------------------------------------------------------------------------------

const double kPi = std::acos(-1.0);
// Also the size of the imaginary part of asin(±2) and acos(±2) and of the real part of asinh(±2i),
// so one constant, about 1.317, serves all those rows.
const double kL = std::log(2 + std::sqrt(3.0));  // acosh 2

struct CutCase {
  const char* name;
  Routine routine;
  double x, y;
  double re, im;  // expected, within 1e-15 relative
};

// On a cut (the imaginary part a signed zero) both zeros take the value of the real formula; just off it, each
// side continues its own half-plane.
TEST(Trig, BranchCutsOnAndBesideEachCut) {
  const double e = 1e-12;  // beside the cut: the values move by about √e at most
  // For asin(2 ± 0i) both zeros expect −kL, the value of the lower side, so +0 is not the limit
  // from above. The atan and atanh rows instead follow the sign of the zero: atanh(2 + 0i) expects
  // +π/2 and atanh(2 − 0i) expects −π/2. Their other part is ½·log|(1 + 2)/(1 − 2)| = ½·log 3.
  const std::vector<CutCase> cases = {
      {"asin(2 + 0i)", Trig('S'), 2, 0.0, kPi / 2, -kL},
      {"asin(2 - 0i)", Trig('S'), 2, -0.0, kPi / 2, -kL},
      {"asin(2 + ei): upper side", Trig('S'), 2, e, kPi / 2, kL},
      {"asin(2 - ei): lower side", Trig('S'), 2, -e, kPi / 2, -kL},
      {"asin(-2 + 0i)", Trig('S'), -2, 0.0, -kPi / 2, kL},
      {"asin(-2 - ei)", Trig('S'), -2, -e, -kPi / 2, -kL},
      {"acos(2 + 0i)", Trig('C'), 2, 0.0, 0, kL},
      {"acos(2 - 0i)", Trig('C'), 2, -0.0, 0, kL},
      {"acos(2 + ei)", Trig('C'), 2, e, 0, -kL},
      {"acos(-2 + 0i)", Trig('C'), -2, 0.0, kPi, -kL},
      {"acos(-2 - ei)", Trig('C'), -2, -e, kPi, kL},
      {"atan(+0 + 2i)", Trig('T'), 0.0, 2, kPi / 2, 0.5 * std::log(3.0)},
      {"atan(-0 + 2i)", Trig('T'), -0.0, 2, -kPi / 2, 0.5 * std::log(3.0)},
      {"atan(e - 2i)", Trig('T'), e, -2, kPi / 2, -0.5 * std::log(3.0)},
      {"asinh(+0 + 2i)", Hyp('S'), 0.0, 2, kL, kPi / 2},
      {"asinh(-0 + 2i)", Hyp('S'), -0.0, 2, kL, kPi / 2},
      {"asinh(-e + 2i): left side", Hyp('S'), -e, 2, -kL, kPi / 2},
      {"asinh(e - 2i): right side", Hyp('S'), e, -2, kL, -kPi / 2},
      {"acosh(0.5 + 0i)", Hyp('C'), 0.5, 0.0, 0, kPi / 3},
      {"acosh(0.5 - 0i)", Hyp('C'), 0.5, -0.0, 0, kPi / 3},
      {"acosh(0.5 - ei): lower side", Hyp('C'), 0.5, -e, 0, -kPi / 3},
      {"acosh(-2 + 0i)", Hyp('C'), -2, 0.0, -kL, kPi},
      {"atanh(2 + 0i)", Hyp('T'), 2, 0.0, 0.5 * std::log(3.0), kPi / 2},
      {"atanh(2 - 0i)", Hyp('T'), 2, -0.0, 0.5 * std::log(3.0), -kPi / 2},
      {"atanh(-2 + ei)", Hyp('T'), -2, e, -0.5 * std::log(3.0), kPi / 2},
  };
  for (const CutCase& c : cases) {
    Outcome r = RunOp({C(c.x, c.y)}, c.routine);
    ASSERT_EQ(r.code, 0) << c.name;
    // A purely real result would have no imaginary element, so this must stop the test before
    // im[0] is read below.
    ASSERT_EQ(r.value.im.size(), 1u) << c.name;
    // Ten times √e = 1e-6, yet far smaller than the jump across a cut, so a value from the wrong
    // side still fails.
    EXPECT_NEAR(r.value.re[0], c.re, 1e-5) << c.name;
    EXPECT_NEAR(r.value.im[0], c.im, 1e-5) << c.name;
    // True for −0.0 as well. The atan and asinh rows have their zero in x and y = ±2, so they get
    // just the 1e-5 check above.
    if (c.y == 0) {  // on the cut: the value of the formula itself
      // The floor of 1 keeps the tolerance from shrinking to nothing where the expected part is 0,
      // as in the real part of acos(2 + 0i).
      EXPECT_NEAR(r.value.re[0], c.re, 1e-15 * std::fmax(1, std::fabs(c.re))) << c.name;
      EXPECT_NEAR(r.value.im[0], c.im, 1e-15 * std::fmax(1, std::fabs(c.im))) << c.name;
    }
  }
}

// --- Types, sizes, errors ---------------------------------------------------------------------------------

TEST(Trig, RefusalsLeaveTheArguments) {
  const Routine atan2 = MS_atan2;
  const Routine atan2d = [](ZIAContext* ctx) { return XF_Atan2d(ctx, 2, 1, nullptr); };
  // The letter rows pass a plain double, a type the routines accept, so only the letter can cause
  // the refusal. The letter n is valid for Trig, where it selects sinc, but not for Hyp or Deg.
  const std::vector<RefusalCase> cases = {
      {"sin of int8", Trig('s'), {I8(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"acosh of single", Hyp('C'), {S(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"sind of a string", Deg('s'), {Str("a")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"asind of logical", InvDeg('s'), {True()}, ZIA_ERR_WRONG_ARG_TYPE},
      {"atan2 of int8", atan2, {I8(1), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"atan2 of sizes 2 and 3", atan2, {Row({1, 2}), Row({1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"atan2d of sizes 2 and 3", atan2d, {Row({1, 2}), Row({1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"trig letter x", Trig('x'), {R(1)}, ZIA_ERR_ILLEGAL},
      {"hyp letter n", Hyp('n'), {R(1)}, ZIA_ERR_ILLEGAL},
      {"degree letter n", Deg('n'), {R(1)}, ZIA_ERR_ILLEGAL},
      {"inverse degree letter x", InvDeg('x'), {R(1)}, ZIA_ERR_ILLEGAL},
  };
  ExpectRefusalsLeaveArguments(cases);
}

// An N-d array keeps its shape; a real array turns complex at its first element outside the domain, the
// elements before keeping the real formula with imaginary part 0.
TEST(Trig, ShapesAndTurningComplex) {
  // The middle element alone is outside [−1, 1], so the test sees an element before the switch to
  // complex, the one causing it, and one back inside the domain after it.
  Outcome r = RunOp({DoubleND({1, 1, 3}, {0.5, 2, -1})}, Trig('S'));
  ASSERT_EQ(r.code, 0);
  // The parentheses are needed: the preprocessor would otherwise split the macro's arguments at
  // the commas inside the braces.
  ASSERT_EQ(r.value.dims, (Dims{1, 1, 3}));
  EXPECT_EQ(r.value.type, ZIA_ELEM_COMPLEX_DOUBLE);
  EXPECT_DOUBLE_EQ(r.value.re[0], std::asin(0.5));
  EXPECT_EQ(r.value.im[0], 0);
  // The same sign as asin(2 + 0i) in the branch-cut table, so real input and complex input on the
  // cut agree.
  EXPECT_NEAR(r.value.im[1], -kL, 1e-15);
  EXPECT_EQ(r.value.re[2], -kPi / 2);
  EXPECT_EQ(r.value.im[2], 0);
  // The scalar is paired with each element of the row, and the result takes the row's size.
  r = RunOp({Row({1, 2}), R(1)}, MS_atan2);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.value, PlainNum({1, 2}, {std::atan2(1.0, 1.0), std::atan2(2.0, 1.0)}));
  // Without room for the imaginary plane: 3.
  ZIATestEngine e(kElementwiseEngineBytes);
  // The 2 is what forces a complex result; with both elements inside [−1, 1] no imaginary plane
  // would be needed and the overflow would not be provoked.
  ASSERT_EQ(PushWithFreeWords(e.ctx(), {Row({0.5, 2})}, 1), 0);
  EXPECT_EQ(MS_trigfn(e.ctx(), 'S', 0), ZIA_ERR_DATA_OVERFLOW);
}

}  // namespace
