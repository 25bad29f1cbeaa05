/*
 * Drives element-wise arithmetic, power and the unary operators through tables of cases, each
 * naming operands, an operator and the exact outcome wanted. Operands are described by Makers;
 * RunOp puts them before the operator and hands back an Outcome with the return code, the number
 * of objects left and the value read. The failure tests set up an engine by hand instead, because
 * they have to control how much stack room is free and compare the stacks before and after. The
 * last test reaches the same operators through their opcodes, which must be bound before the first
 * call.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "builtins/zia_arith.h"
#include "builtins/zia_matops.h"
#include "builtins/elementwise_run.h"
#include "engine/zia_builtin_dispatch.h"

using namespace zia_test;

namespace {

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
// acos(-1) yields pi without M_PI, which standard C++ does not promise. std::acos is not a
// portable constant expression, hence const rather than constexpr.
const double kPi = std::acos(-1.0);

// The operand order matters: a is the left operand and b the right one, so '\\' with 2 and 7
// computes 7 / 2. The selector is captured by value and passed on as the operator's character
// code.
Outcome Arith(int selector, Maker a, Maker b) {
  return RunOp({a, b}, [selector](ZIAContext* ctx) { return MS_scalarop(ctx, selector); });
}

struct ArithCase {
  const char* name;
  int selector;
  Maker a, b;
  // The expected value carries class and size as well as numbers, so a result that is numerically
  // right but of another class is a failure.
  Num expected;
};

// A nonzero code ends the whole table, since the value of a failed operation means nothing; a
// wrong value or object count is reported and the next case still runs. The assertion returns from
// this helper alone, so the calling test carries on after it.
void ExpectCases(const std::vector<ArithCase>& cases) {
  for (const ArithCase& c : cases) {
    Outcome r = Arith(c.selector, c.a, c.b);
    ASSERT_EQ(r.code, 0) << c.name;
    // One object left means that the result has replaced both operands; a leftover operand would
    // show up as 2.
    EXPECT_EQ(r.objects, 1) << c.name;
    EXPECT_EQ(r.value, c.expected) << c.name;
  }
}

Num D(double x) { return PlainNum({1, 1}, {x}); }
// Giving an imaginary part makes the expected value complex even when that part is 0: DC(2, 0) and
// D(2) are different expectations.
Num DC(double re, double im) { return PlainNum({1, 1}, {re}, {im}); }
// The argument is a double, so a value that single cannot hold exactly has to be rounded by the
// caller first, as in Sg(double(1.0f / 3.0f)).
Num Sg(double x) { return TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, {1, 1}, {x}); }
Num SgC(double re, double im) { return TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_COMPLEX_SINGLE, {1, 1}, {re}, {im}); }
// Values travel as int64_t. For the narrower unsigned types write the value itself, such as 255
// for uint8; uint64 values above the int64 maximum are given by their bit pattern, so -1 stands
// for 2^64 - 1.
Num In(int64_t type, int64_t v) { return IntNum(type, {1, 1}, {v}); }

// --- Classes ----------------------------------------------------------------------------------------------

TEST(ScalarOp, ResultClassOfEachPairOfClasses) {
  // A double operand decides first, then a single one. Among the rest char counts as uint16 and
  // logical as uint8, the wider type wins, and at equal width the unsigned one does. So int8 -5 +
  // true is -4 taken as uint8, which is 252, while uint8 200 + int16 100 fits int16 and gives 300.
  // 'a' is 97 throughout.
  ExpectCases({
      {"char + double", '+', Str("a"), R(1), D(98)},
      {"char + char", '+', Str("a"), Str("b"), In(ZIA_ELEM_UINT16, 195)},
      {"logical + logical", '+', True(), True(), In(ZIA_ELEM_UINT8, 2)},
      {"int8 + logical: uint8", '+', I8(-5), True(), In(ZIA_ELEM_UINT8, 252)},
      {"int8 + double", '+', I8(1), R(2.5), D(3.5)},
      {"single + int8", '+', S(1), I8(1), Sg(2)},
      {"int8 + uint8: unsigned at equal width", '+', I8(-1), U8(0), In(ZIA_ELEM_UINT8, 255)},
      {"int16 + uint8: the wider wins", '+', I16(-1), U8(1), In(ZIA_ELEM_INT16, 0)},
      {"uint8 + int16", '+', U8(200), I16(100), In(ZIA_ELEM_INT16, 300)},
      {"int16 + char: uint16", '+', I16(1), Str("a"), In(ZIA_ELEM_UINT16, 98)},
      {"int32 + char: int32", '+', I32(-1), Str("a"), In(ZIA_ELEM_INT32, 96)},
      {"int64 + uint32", '+', I64(-1), U32(1), In(ZIA_ELEM_INT64, 0)},
      {"int64 + uint64", '+', I64(-1), U64(0), In(ZIA_ELEM_UINT64, -1)},
      {"logical + char", '+', True(), Str("a"), In(ZIA_ELEM_UINT16, 98)},
      {"single + char", '+', S(1.5), Str("a"), Sg(98.5)},
      {"single + logical", '+', S(1.5), True(), Sg(2.5)},
      {"single + double: double", '+', S(0.5), R(1), D(1.5)},
      {"double + single complex", '+', R(1), SC(1, 2), DC(2, 2)},
      {"single complex + int8", '+', SC(1, 2), I8(3), SgC(4, 2)},
      {"int8 array + double", '+', Int(1, false, {1, 2}, {1, -1}), R(0.5), PlainNum({1, 2}, {1.5, -0.5})},
      {"N-d double + int8", '+', DoubleND({1, 2, 2}, {1, 2, 3, 4}), I8(1),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {1, 2, 2}, {2, 3, 4, 5})},
  });
}

// --- Integer arithmetic -----------------------------------------------------------------------------------

TEST(ScalarOp, IntegerArithmeticWrapsAtEveryWidth) {
  // Results keep the low bits and never saturate: int8 100 + 100 is 200, less 256 gives -56. The
  // uint16 product needs care in C++, where both factors are promoted to int and 65535 * 65535
  // exceeds its 32-bit range. 3037000500 squared is 9223372037000250000, just above the int64
  // maximum, so 2^64 comes off.
  ExpectCases({
      {"int8 100 + 100", '+', I8(100), I8(100), In(ZIA_ELEM_INT8, -56)},
      {"uint8 3 - 5", '-', U8(3), U8(5), In(ZIA_ELEM_UINT8, 254)},
      {"uint8 200 * 2", '*', U8(200), U8(2), In(ZIA_ELEM_UINT8, 144)},
      {"int16 30000 + 30000", '+', I16(30000), I16(30000), In(ZIA_ELEM_INT16, -5536)},
      {"int16 -32768 * -1", '*', I16(-32768), I16(-1), In(ZIA_ELEM_INT16, -32768)},
      {"uint16 65535 * 65535", '*', U16(65535), U16(65535), In(ZIA_ELEM_UINT16, 1)},
      {"int32 max + 1", '+', I32(2147483647), I32(1), In(ZIA_ELEM_INT32, -2147483648LL)},
      {"uint32 65536 * 65536", '*', U32(65536), U32(65536), In(ZIA_ELEM_UINT32, 0)},
      {"int64 max + 1", '+', I64(kI64Max), I64(1), In(ZIA_ELEM_INT64, kI64Min)},
      {"int64 min - 1", '-', I64(kI64Min), I64(1), In(ZIA_ELEM_INT64, kI64Max)},
      {"int64 3037000500^2", '*', I64(3037000500), I64(3037000500), In(ZIA_ELEM_INT64, -9223372036709301616LL)},
      {"uint64 0 - 1", '-', U64(0), U64(1), In(ZIA_ELEM_UINT64, -1)},
  });
}

TEST(ScalarOp, IntegerDivisionTruncatesAndZeroDivisorGivesZero) {
  // Quotients are cut toward zero, so -7 / 2 is -3 and not -4. A zero divisor and the minimum
  // divided by -1 must be caught before the machine division, since both are undefined in C++ for
  // int and int64_t; the second wraps back to the minimum. U64(-1) is 2^64 - 1, and its half
  // equals kI64Max only if the division is done unsigned.
  ExpectCases({
      {"int8 -7 / 2", '/', I8(-7), I8(2), In(ZIA_ELEM_INT8, -3)},
      {"int8 7 / -2", '/', I8(7), I8(-2), In(ZIA_ELEM_INT8, -3)},
      {"int16 5 / 0", '/', I16(5), I16(0), In(ZIA_ELEM_INT16, 0)},
      {"int8 -128 / -1", '/', I8(-128), I8(-1), In(ZIA_ELEM_INT8, -128)},
      {"int32 min / -1", '/', I32(-2147483648LL), I32(-1), In(ZIA_ELEM_INT32, -2147483648LL)},
      {"int64 min / -1", '/', I64(kI64Min), I64(-1), In(ZIA_ELEM_INT64, kI64Min)},
      {"int64 min / 2", '/', I64(kI64Min), I64(2), In(ZIA_ELEM_INT64, kI64Min / 2)},
      {"uint8 7 / 2", '/', U8(7), U8(2), In(ZIA_ELEM_UINT8, 3)},
      {"uint8 5 / 0", '/', U8(5), U8(0), In(ZIA_ELEM_UINT8, 0)},
      {"uint64 max / 2", '/', U64(-1), U64(2), In(ZIA_ELEM_UINT64, kI64Max)},
      {"int8 2 .\\ 7", '\\', I8(2), I8(7), In(ZIA_ELEM_INT8, 3)},
  });
}

TEST(ScalarOp, IntegerRemAndMod) {
  // rem takes the sign of the dividend, mod that of the divisor: for -7 and 3 the remainder is -1,
  // and mod adds 3 to get 2. A zero remainder must stay as it is, or mod(6, -3) would become -3.
  // For the int64 minimum and maximum the remainder is -1, so mod gives the maximum less 1. With a
  // zero divisor rem gives 0, while mod gives x for signed types and 0 for unsigned ones,
  // including char.
  ExpectCases({
      {"rem int8 -7, 3", '%', I8(-7), I8(3), In(ZIA_ELEM_INT8, -1)},
      {"rem int8 7, -3", '%', I8(7), I8(-3), In(ZIA_ELEM_INT8, 1)},
      {"rem int8 5, 0", '%', I8(5), I8(0), In(ZIA_ELEM_INT8, 0)},
      {"rem int8 -128, -1", '%', I8(-128), I8(-1), In(ZIA_ELEM_INT8, 0)},
      {"rem int64 min, -1", '%', I64(kI64Min), I64(-1), In(ZIA_ELEM_INT64, 0)},
      {"rem uint8 7, 3", '%', U8(7), U8(3), In(ZIA_ELEM_UINT8, 1)},
      {"mod int8 -7, 3", 'o', I8(-7), I8(3), In(ZIA_ELEM_INT8, 2)},
      {"mod int8 7, -3", 'o', I8(7), I8(-3), In(ZIA_ELEM_INT8, -2)},
      {"mod int8 -7, -3", 'o', I8(-7), I8(-3), In(ZIA_ELEM_INT8, -1)},
      {"mod int8 6, -3", 'o', I8(6), I8(-3), In(ZIA_ELEM_INT8, 0)},
      {"mod int8 5, 0: signed gives x", 'o', I8(5), I8(0), In(ZIA_ELEM_INT8, 5)},
      {"mod int8 -128, -1", 'o', I8(-128), I8(-1), In(ZIA_ELEM_INT8, 0)},
      {"mod int32 min, -1", 'o', I32(-2147483648LL), I32(-1), In(ZIA_ELEM_INT32, 0)},
      {"mod int64 min, 3", 'o', I64(kI64Min), I64(3), In(ZIA_ELEM_INT64, 1)},
      {"mod int64 min, max", 'o', I64(kI64Min), I64(kI64Max), In(ZIA_ELEM_INT64, kI64Max - 1)},
      {"mod uint8 5, 0: unsigned gives 0", 'o', U8(5), U8(0), In(ZIA_ELEM_UINT8, 0)},
      {"mod uint16 7, 3", 'o', U16(7), U16(3), In(ZIA_ELEM_UINT16, 1)},
      {"mod char, logical", 'o', Str("a"), False(), In(ZIA_ELEM_UINT16, 0)},
  });
}

TEST(ScalarOp, IntegerPowerIsRefused) {
  // Both power selectors refuse every pair tried here without a floating operand. Logical and char
  // count as integers too, so true .^ true fails although its value would be representable.
  for (int selector : {'^', 'r'}) {
    EXPECT_EQ(Arith(selector, I8(5), I8(2)).code, ZIA_ERR_BAD_ARG);
    EXPECT_EQ(Arith(selector, True(), True()).code, ZIA_ERR_BAD_ARG);
    EXPECT_EQ(Arith(selector, Str("a"), U64(2)).code, ZIA_ERR_BAD_ARG);
  }
  // A double operand makes the whole operation double.
  ExpectCases({{"'a' .^ 2", '^', Str("a"), R(2), D(9409)}, {"int8 5 .^ 2", '^', I8(5), R(2), D(25)}});
}

// --- Floating arithmetic ----------------------------------------------------------------------------------

// Two real double scalars take the in-place path; the same values as 1x2 rows take the general one.
TEST(ScalarOp, DoubleScalarsAgreeWithTheGeneralPath) {
  struct Case {
    int selector;
    double x, y, expected;
  };
  // The values pick out where a simple mod formula goes wrong. With an infinite divisor, x -
  // floor(x / y) * y becomes 5 - 0 * Inf, which is NaN, yet mod(5, Inf) must be 5. Small dividends
  // such as 1e-20 must come back without rounding. A zero divisor gives NaN for rem but x for mod,
  // and '\\' with 0 and 3 is 3 / 0, hence Inf.
  const Case cases[] = {
      {'+', 1, 2, 3},         {'-', 3, 5, -2},          {'*', -4, 2.5, -10},     {'/', 1, 0, kInf},
      {'/', -1, 0, -kInf},    {'/', 0, 0, kNaN},        {'\\', 7, 14, 2},        {'\\', 0, 3, kInf},
      {'%', 5, 0, kNaN},      {'%', -7, 3, -1},         {'%', 7, -3, 1},         {'%', 5.5, 2, 1.5},
      {'o', 5, 0, 5},         {'o', -1, 3, 2},          {'o', 5.5, -2, -0.5},    {'o', -7, -3, -1},
      {'o', kNaN, 0, kNaN},   {'o', 3, kNaN, kNaN},     {'o', 1e-20, 3, 1e-20},  {'o', 0.1, 3, 0.1},
      {'o', 5, kInf, 5},      {'o', -6, 3, 0},          {'o', kInf, 3, kNaN},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(1, char(c.selector)) + " " + std::to_string(c.x) + " " + std::to_string(c.y);
    Outcome scalar = Arith(c.selector, R(c.x), R(c.y));
    ASSERT_EQ(scalar.code, 0) << name;
    EXPECT_EQ(scalar.value, D(c.expected)) << name;
    EXPECT_EQ(scalar.objects, 1) << name;
    // Each value is doubled so that neither operand is a scalar, and both elements must match the
    // scalar answer.
    Outcome rows = Arith(c.selector, Row({c.x, c.x}), Row({c.y, c.y}));
    ASSERT_EQ(rows.code, 0) << name;
    EXPECT_EQ(rows.value, PlainNum({1, 2}, {c.expected, c.expected})) << name;
  }
}

TEST(ScalarOp, SingleArithmetic) {
  // The expected values are computed in float and then widened, so arithmetic carried out in
  // double and left unrounded would not match. 3e38 * 10 shows the range as well: it is finite in
  // double but beyond the largest single, so the answer is Inf.
  ExpectCases({
      {"single 1 / 3 in single", '/', S(1), S(3), Sg(double(1.0f / 3.0f))},
      {"single 0.1 + 0.2 in single", '+', S(0.1f), S(0.2f), Sg(double(0.1f + 0.2f))},
      {"rem single", '%', S(5.5f), S(2), Sg(1.5)},
      {"mod single", 'o', S(-1), S(3), Sg(2)},
      {"mod single by 0", 'o', S(-1.5f), S(0), Sg(-1.5)},
      {"single [1 2] .\\ [4 6]", '\\', Single({1, 2}, {1, 2}), Single({1, 2}, {4, 6}),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, {1, 2}, {4, 3})},
      {"single overflow to Inf", '*', S(3e38f), S(10), Sg(kInf)},
  });
}

TEST(ScalarOp, ComplexArithmetic) {
  // Division by zero depends on how the operands are stored. A real divisor divides each part, so
  // (1+2i) / 0 is Inf in both. A complex zero divisor gives NaN in both parts, unless the dividend
  // has no imaginary value: then the answer is that of the real division, 3 / 0 = Inf, with
  // imaginary part 0. Complex results are not reduced to real ones, even when the imaginary part
  // cancels.
  ExpectCases({
      {"(1+2i) * (3+4i)", '*', C(1, 2), C(3, 4), DC(-5, 10)},
      {"2 * (3+4i)", '*', R(2), C(3, 4), DC(6, 8)},
      {"(3+4i) * 2", '*', C(3, 4), R(2), DC(6, 8)},
      {"(1+2i) + 3", '+', C(1, 2), R(3), DC(4, 2)},
      {"3 - (1+2i)", '-', R(3), C(1, 2), DC(2, -2)},
      {"(1+2i) - (1+2i) stays complex", '-', C(1, 2), C(1, 2), DC(0, 0)},
      {"6 / (1+i)", '/', R(6), C(1, 1), DC(3, -3)},
      {"(4+2i) / 2", '/', C(4, 2), R(2), DC(2, 1)},
      {"(8+4i) / (2+0i): |c| > |d|", '/', C(8, 4), C(2, 0), DC(4, 2)},
      {"(1+2i) / complex 0", '/', C(1, 2), C(0, 0), DC(kNaN, kNaN)},
      {"(3+0i) / complex 0", '/', C(3, 0), C(0, 0), DC(kInf, 0)},
      {"(1+2i) / 0", '/', C(1, 2), R(0), DC(kInf, kInf)},
      {"3 / complex 0", '/', R(3), C(0, 0), DC(kInf, 0)},
      {"(1+i) .\\ 6", '\\', C(1, 1), R(6), DC(3, -3)},
      {"single (1+2i) * (3+4i)", '*', SC(1, 2), SC(3, 4), SgC(-5, 10)},
      {"complex + real row", '+', C(1, 1), Row({1, 2}), PlainNum({1, 2}, {2, 3}, {1, 1})},
  });
  Outcome r = Arith('/', C(1, 2), C(3, 4));  // (11 + 2i) / 25
  ASSERT_EQ(r.code, 0);
  // The size is asserted first because a real result would have no im[0] to read.
  ASSERT_EQ(r.value.im.size(), 1u);
  EXPECT_NEAR(r.value.re[0], 0.44, 1e-15);
  EXPECT_NEAR(r.value.im[0], 0.08, 1e-15);
}

TEST(ScalarOp, RemAndModRefuseComplexOperands) {
  // The refusal holds for a complex operand on either side, but the codes differ: rem and mod
  // report a wrong type, realpow a complex argument. A NaN imaginary part is not zero, so it is
  // refused as well.
  EXPECT_EQ(Arith('%', C(0, 1), R(2)).code, ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(Arith('o', R(2), C(0, 1)).code, ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(Arith('o', SC(1, 1), S(2)).code, ZIA_ERR_WRONG_TYPE);
  EXPECT_EQ(Arith('r', C(3, 2), R(2)).code, ZIA_ERR_COMPLEX_ARG);  // realpow refuses rather than drop a part
  EXPECT_EQ(Arith('r', R(2), C(3, kNaN)).code, ZIA_ERR_COMPLEX_ARG);
}

// A complex operand whose imaginary parts are all zero is real to rem, mod and realpow: a real result.
TEST(ScalarOp, RemModRealpowTakeZeroImaginaryPartsAsReal) {
  ExpectCases({
      {"rem(complex(7, 0), 3)", '%', C(7, 0), R(3), D(1)},
      {"mod(-7, complex(3, 0))", 'o', R(-7), C(3, 0), D(2)},
      {"mod(single complex(-7, 0), 3)", 'o', SC(-7, 0), S(3), Sg(2)},
      {"realpow(complex(2, 0), 3)", 'r', C(2, 0), R(3), D(8)},
      {"realpow(2, complex(-1, 0))", 'r', R(2), C(-1, 0), D(0.5)},
  });
}

// --- Power ------------------------------------------------------------------------------------------------

TEST(ScalarOp, PowerStaysRealWherePossible) {
  // A negative base stays real as long as its own exponent is an integer. In the row -2, 4 with
  // exponents 2, 0.5 the fraction belongs to the positive base, so looking at the two arrays
  // separately would wrongly turn the result complex. C's pow gives +Inf for -2 to the Inf, so the
  // -Inf wanted here comes from a separate sign rule. Squaring 1+i must be exact: going through
  // the angle would leave a rounding residue in the real part.
  ExpectCases({
      {"(-2) .^ 3", '^', R(-2), R(3), D(-8)},
      {"(-2) .^ -1", '^', R(-2), R(-1), D(-0.5)},
      {"(-2) .^ 2", '^', R(-2), R(2), D(4)},
      {"0 .^ 0", '^', R(0), R(0), D(1)},
      {"NaN .^ 0", '^', R(kNaN), R(0), D(1)},
      {"[1 -2 3] .^ 2", '^', Row({1, -2, 3}), R(2), PlainNum({1, 3}, {1, 4, 9})},
      {"[-2 -3] .^ 3", '^', Row({-2, -3}), R(3), PlainNum({1, 2}, {-8, -27})},
      {"[-2 3] .^ [2 0.5]", '^', Row({-2, 4}), Row({2, 0.5}), PlainNum({1, 2}, {4, 2})},
      {"2 .^ [1 2 3]", '^', R(2), Row({1, 2, 3}), PlainNum({1, 3}, {2, 4, 8})},
      {"(-2) .^ Inf: odd by the parity rule", '^', R(-2), R(kInf), D(-kInf)},
      {"realpow(-8, 1/3)", 'r', R(-8), R(1.0 / 3), D(kNaN)},
      {"single 2 .^ 3", '^', S(2), S(3), Sg(8)},
      {"single (-2) .^ 3", '^', S(-2), S(3), Sg(-8)},
      {"complex zero .^ -1: infinite as for real zero", '^', C(0, 0), R(-1), DC(kInf, 0)},
      {"complex zero .^ 0.5", '^', C(0, 0), R(0.5), DC(0, 0)},
      {"(1+i) .^ 2: squared", '^', C(1, 1), R(2), DC(0, 2)},
      {"(1+2i) .^ 0", '^', C(1, 2), R(0), DC(1, 0)},
  });
}

TEST(ScalarOp, PowerTurnsComplex) {
  struct Case {
    const char* name;
    Maker a, b;
    bool single;
    Doubles re, im;
  };
  // The square root of -4 by modulus and angle is 2 at pi/2, whose cosine in floating point is
  // about 6e-17 rather than 0.
  const double c = 2 * std::cos(kPi / 2);
  // One element that needs it makes the whole array complex: 4 .^ 0.5 next to -4 .^ 0.5 gets an
  // imaginary part of 0. For -8 to the 1/3 the modulus is 2 and the angle pi/3, giving 1 + 1.732i.
  // 2 to the i has modulus 1 and angle ln 2.
  const Case cases[] = {
      {"(-8) .^ (1/3)", R(-8), R(1.0 / 3), false, {1}, {1.7320508075688772}},
      {"[4 -4] .^ 0.5", Row({4, -4}), R(0.5), false, {2, c}, {0, 2}},
      {"[-8 -2] .^ [1/3 3]", Row({-8, -2}), Row({1.0 / 3, 3}), false, {1, -8}, {1.7320508075688772, 0}},
      {"2 .^ i", R(2), C(0, 1), false, {0.7692389013639721}, {0.6389612763136348}},
      {"(1+i) .^ [3 3]", C(1, 1), Row({3, 3}), false, {-2, -2}, {2, 2}},
      {"single (-8) .^ (1/3)", S(-8), S(1.0f / 3), true, {1}, {1.7320508}},
  };
  for (const Case& k : cases) {
    Outcome r = Arith('^', k.a, k.b);
    ASSERT_EQ(r.code, 0) << k.name;
    EXPECT_EQ(r.value.type, k.single ? ZIA_ELEM_COMPLEX_SINGLE : ZIA_ELEM_COMPLEX_DOUBLE) << k.name;
    ASSERT_EQ(r.value.re.size(), k.re.size()) << k.name;
    // Both sizes are asserted before the loop, which indexes the two planes by the expected
    // length.
    ASSERT_EQ(r.value.im.size(), k.im.size()) << k.name;
    // These results pass through logarithms and trigonometric functions, so they are compared
    // within a few roundings of their own precision instead of exactly.
    const double tol = k.single ? 1e-6 : 1e-14;
    for (size_t i = 0; i < k.re.size(); ++i) {
      EXPECT_NEAR(r.value.re[i], k.re[i], tol) << k.name << " element " << i;
      EXPECT_NEAR(r.value.im[i], k.im[i], tol) << k.name << " element " << i;
    }
  }
}

// A complex operand whose imaginary parts are zero answers as the real one, in .^ (power) and in ^ (mpower) of
// scalars, whichever operand is complex: 2 .^ complex(-Inf, 0) is 0, not NaN from the angle 0·-Inf. Where the
// real power is complex (a negative base, a non-integer exponent) both go through the complex power alike.
TEST(ScalarOp, ComplexFormsOfRealOperandsPowerAsTheRealOnes) {
  // With 13 bases and 12 exponents under two operators there are 312 real results, each compared
  // with three complex forms. The lists include both zeros, the smallest denormal, values near
  // overflow, infinities and NaN, where a detour through logarithm and angle is likely to part
  // from the real power.
  const double bases[] = {0.0, -0.0, 2, -2, 0.5, -0.5, 1, -1, 1e308, 5e-324, kInf, -kInf, kNaN};
  const double exponents[] = {0.0, 2, 3, -1, -2, 0.5, -0.5, 2.5, 1e300, kInf, -kInf, kNaN};
  const std::function<int(ZIAContext*)> ops[] = {[](ZIAContext* ctx) { return MS_scalarop(ctx, '^'); }, MS_power};
  // NaN has to match NaN here, which == denies. The two zeros count as equal, so the sign of a
  // zero result is not checked.
  auto same = [](double a, double b) { return a == b || (a != a && b != b); };
  for (int op = 0; op < 2; ++op)
    for (double b : bases)
      for (double e : exponents) {
        Outcome real = RunOp({R(b), R(e)}, ops[op]);
        ASSERT_EQ(real.code, 0);
        // A result without an imaginary plane is read as having imaginary part 0. The comparison
        // is therefore of values, and a complex form may answer with a stored zero plane where the
        // real one has none.
        const double wantIm = real.value.im.empty() ? 0.0 : real.value.im[0];
        // The form is a bit mask: 1 makes the base complex, 2 the exponent, 3 both. Form 0 would
        // be the real pair that serves as the reference.
        for (int form = 1; form < 4; ++form) {
          Outcome r = RunOp({form & 1 ? C(b, 0) : R(b), form & 2 ? C(e, 0) : R(e)}, ops[op]);
          ASSERT_EQ(r.code, 0);
          const double im = r.value.im.empty() ? 0.0 : r.value.im[0];
          EXPECT_TRUE(same(r.value.re[0], real.value.re[0]) && same(im, wantIm))
              << (op ? "mpower " : "power ") << b << " ^ " << e << " form " << form << ": " << r.value.re[0] << " "
              << im << ", want " << real.value.re[0] << " " << wantIm;
        }
      }
}

TEST(ComplexScalarPower, SpecialValues) {
  // The start value -1 differs from both parts of the first expected answer, so an output left
  // unwritten is noticed.
  double re = -1, im = -1;
  // The arguments are base and exponent, each as real and imaginary part. A zero base has no
  // logarithm, so its result is chosen by the real part of the exponent: negative gives infinity,
  // positive gives 0. The imaginary parts 2 and -2 in these calls do not alter that.
  ComplexScalarPower(0, 0, -1, 2, &re, &im);  // zero base, negative real part: infinite
  EXPECT_EQ(re, HUGE_VAL);
  EXPECT_EQ(im, 0);
  ComplexScalarPower(0, 0, 1, -2, &re, &im);  // zero base, positive real part
  EXPECT_EQ(re, 0);
  EXPECT_EQ(im, 0);
  // A zero exponent is settled apart from the other two cases: zero to the zero is 1.
  ComplexScalarPower(0, 0, 0, 0, &re, &im);
  EXPECT_EQ(re, 1);
  EXPECT_EQ(im, 0);
  // From here on the result comes from modulus and angle, so it is compared with a tolerance: i
  // has the angle pi/2, doubled to pi, whose sine is not exactly 0 in floating point.
  ComplexScalarPower(0, 1, 2, 0, &re, &im);  // i^2
  EXPECT_NEAR(re, -1, 1e-15);
  EXPECT_NEAR(im, 0, 1e-15);
  ComplexScalarPower(-1, 0, 0.5, 0, &re, &im);  // sqrt(-1)
  EXPECT_NEAR(re, 0, 1e-15);
  EXPECT_NEAR(im, 1, 1e-15);
}

// --- Sizes ------------------------------------------------------------------------------------------------

TEST(ScalarOp, ScalarExpansionAndEqualSizes) {
  // An empty result keeps the class of the operation: int8 [] + int8 is an empty int8, not an
  // empty double.
  const Num int8Empty = IntNum(ZIA_ELEM_INT8, {0, 0}, {});
  // A scalar takes the size of the other operand, even when that is 0x0, so [] + 5 is empty.
  // Subtraction and division are tried with the scalar on each side, because an exchange of
  // operands would go unseen with + and *: 10 - [1 2 3] is [9 8 7]. An empty result has no
  // imaginary plane, even with a complex scalar.
  ExpectCases({
      {"row - scalar", '-', Row({1, 2, 3}), R(1), PlainNum({1, 3}, {0, 1, 2})},
      {"scalar - row", '-', R(10), Row({1, 2, 3}), PlainNum({1, 3}, {9, 8, 7})},
      {"scalar ./ row", '/', R(10), Row({2, 4}), PlainNum({1, 2}, {5, 2.5})},
      {"scalar * matrix", '*', R(2), Mat(2, 2, {1, 2, 3, 4}), PlainNum({2, 2}, {2, 4, 6, 8})},
      {"matrix + matrix", '+', Mat(2, 2, {1, 2, 3, 4}), Mat(2, 2, {10, 20, 30, 40}),
       PlainNum({2, 2}, {11, 22, 33, 44})},
      {"[1 2] .\\ [4 6] double", '\\', Row({1, 2}), Row({4, 6}), PlainNum({1, 2}, {4, 3})},
      {"[1 2] .\\ [4 6] int8", '\\', Int(1, false, {1, 2}, {1, 2}), Int(1, false, {1, 2}, {4, 6}),
       IntNum(ZIA_ELEM_INT8, {1, 2}, {4, 3})},
      {"int16 scalar - row", '-', I16(1), Int(2, false, {1, 3}, {1, 2, 3}),
       IntNum(ZIA_ELEM_INT16, {1, 3}, {0, -1, -2})},
      {"uint8 row mod scalar", 'o', Int(1, true, {1, 3}, {5, 6, 7}), U8(3), IntNum(ZIA_ELEM_UINT8, {1, 3}, {2, 0, 1})},
      {"[] + 5", '+', Empty(), R(5), PlainNum({0, 0}, {})},
      {"5 - []", '-', R(5), Empty(), PlainNum({0, 0}, {})},
      {"[] .* []", '*', Empty(), Empty(), PlainNum({0, 0}, {})},
      {"int8 [] + int8", '+', Int(1, false, {0, 0}, {}), I8(1), int8Empty},
      {"[] + complex scalar: empty stays real", '+', Empty(), C(1, 1), PlainNum({0, 0}, {})},
      {"N-d + N-d", '*', DoubleND({2, 1, 2}, {1, 2, 3, 4}), DoubleND({2, 1, 2}, {2, 2, 2, 2}),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, {2, 1, 2}, {2, 4, 6, 8})},
      {"single row + scalar", '+', Single({1, 3}, {1, 2, 3}), S(1),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, {1, 3}, {2, 3, 4})},
  });
}

TEST(ScalarOp, SizeAndTypeErrors) {
  struct Case {
    const char* name;
    int selector;
    Maker a, b;
    int code;
  };
  // The last two rows fix the order of the checks: operand type first, then size, then whether the
  // integer types allow the operator. Only a 1x1 operand expands, so [] against [1 2] is a
  // mismatch, and so is a row against a column.
  const Case cases[] = {
      {"[1 2] + [1 2 3]", '+', Row({1, 2}), Row({1, 2, 3}), ZIA_ERR_INCOMP_SIZE},
      {"2x3 + 3x2", '+', Mat(2, 3, Doubles(6, 1)), Mat(3, 2, Doubles(6, 1)), ZIA_ERR_INCOMP_SIZE},
      {"1x2 + 2x1: no broadcasting", '+', Row({1, 2}), Mat(2, 1, {1, 2}), ZIA_ERR_INCOMP_SIZE},
      {"[] + [1 2]", '-', Empty(), Row({1, 2}), ZIA_ERR_INCOMP_SIZE},
      {"N-d + 2x2", '+', DoubleND({2, 2, 2}, Doubles(8, 1)), Mat(2, 2, Doubles(4, 1)), ZIA_ERR_INCOMP_SIZE},
      {"list + 1", '+', Coll(ZIA_COLL_LIST), R(1), ZIA_ERR_WRONG_ARG_TYPE},
      {"1 + cell", '+', R(1), Coll(ZIA_COLL_CELL_ARRAY), ZIA_ERR_WRONG_ARG_TYPE},
      {"struct .* 1", '*', Coll(ZIA_COLL_STRUCT), R(1), ZIA_ERR_WRONG_ARG_TYPE},
      {"object - 1", '-', Coll(-17), R(1), ZIA_ERR_WRONG_ARG_TYPE},
      {"null + 1", '+', Null(), R(1), ZIA_ERR_WRONG_ARG_TYPE},
      {"1 + function reference", '+', R(1), Binary(ZIA_TAG_FUNCTION_REF, 8), ZIA_ERR_WRONG_ARG_TYPE},
      {"key ./ 1", '/', Key(), R(1), ZIA_ERR_WRONG_ARG_TYPE},
      {"wrong type before wrong size", '+', Coll(ZIA_COLL_LIST), Row({1, 2}), ZIA_ERR_WRONG_ARG_TYPE},
      {"wrong size before integer power", '^', Int(1, false, {1, 2}, {1, 2}), Int(1, false, {1, 3}, {1, 2, 3}),
       ZIA_ERR_INCOMP_SIZE},
  };
  for (const Case& c : cases) EXPECT_EQ(Arith(c.selector, c.a, c.b).code, c.code) << c.name;
}

// --- Unary operators --------------------------------------------------------------------------------------

TEST(UnaryOps, NegationPlusAndConjugate) {
  struct Case {
    const char* name;
    int (*op)(ZIAContext*);
    Maker operand;
    Num expected;
  };
  // Negation wraps in the integer type that the operand becomes: -'a' is 65536 - 97 = 65439, and
  // -true is 255. Minus and plus turn char and logical into plain uint16 and uint8, whereas conj
  // leaves the class alone. That is why the conj rows name the char and logical tags explicitly.
  const Case cases[] = {
      {"-'a'", MS_neg, Str("a"), In(ZIA_ELEM_UINT16, 65439)},
      {"+'a'", MS_uplus, Str("a"), In(ZIA_ELEM_UINT16, 97)},
      {"-true", MS_neg, True(), In(ZIA_ELEM_UINT8, 255)},
      {"+true", MS_uplus, True(), In(ZIA_ELEM_UINT8, 1)},
      {"conj('a') stays char", MS_conj, Str("a"), IntNum(ZIA_ELEM_UINT16, {1, 1}, {97}, ZIA_TAG_CHAR_ARRAY)},
      {"-int8(-128)", MS_neg, I8(-128), In(ZIA_ELEM_INT8, -128)},
      {"-uint8(5)", MS_neg, U8(5), In(ZIA_ELEM_UINT8, 251)},
      {"-int64 min", MS_neg, I64(kI64Min), In(ZIA_ELEM_INT64, kI64Min)},
      {"-int32 row", MS_neg, Int(4, false, {1, 2}, {1, -2}), IntNum(ZIA_ELEM_INT32, {1, 2}, {-1, 2})},
      {"-uint16 row", MS_neg, Int(2, true, {1, 2}, {0, 1}), IntNum(ZIA_ELEM_UINT16, {1, 2}, {0, 65535})},
      {"-[1 -2]", MS_neg, Row({1, -2}), PlainNum({1, 2}, {-1, 2})},
      {"-(1+2i)", MS_neg, C(1, 2), DC(-1, -2)},
      {"-N-d complex", MS_neg, DoubleND({1, 1, 2}, {1, -2}, {3, 0}),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_COMPLEX_DOUBLE, {1, 1, 2}, {-1, 2}, {-3, -0.0})},
      {"-single row of 3", MS_neg, Single({1, 3}, {1, -2, 0.5f}),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, {1, 3}, {-1, 2, -0.5})},
      {"-single complex", MS_neg, SC(1, -2), SgC(-1, 2)},
      {"+double unchanged", MS_uplus, Row({1, -2}), PlainNum({1, 2}, {1, -2})},
      {"+int8 unchanged", MS_uplus, I8(-3), In(ZIA_ELEM_INT8, -3)},
      {"conj(1+2i)", MS_conj, C(1, 2), DC(1, -2)},
      {"conj of a real matrix", MS_conj, Row({1, 2}), PlainNum({1, 2}, {1, 2})},
      {"conj single complex", MS_conj, SC(1, 2), SgC(1, -2)},
      {"conj N-d complex", MS_conj, DoubleND({1, 1, 2}, {1, 2}, {3, -4}),
       TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_COMPLEX_DOUBLE, {1, 1, 2}, {1, 2}, {-3, 4})},
      {"conj int8", MS_conj, I8(-3), In(ZIA_ELEM_INT8, -3)},
      {"conj logical stays logical", MS_conj, True(), IntNum(ZIA_ELEM_UINT8, {1, 1}, {1}, ZIA_TAG_LOGICAL_ARRAY)},
  };
  for (const Case& c : cases) {
    Outcome r = RunOp({c.operand}, c.op);
    ASSERT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.objects, 1) << c.name;
    EXPECT_EQ(r.value, c.expected) << c.name;
  }
  // Negating 0 by computing 0 - x would give +0. As == takes -0 and 0 for equal, the sign bit has
  // to be looked at directly.
  Outcome zero = RunOp({R(0)}, MS_neg);
  ASSERT_EQ(zero.code, 0);
  EXPECT_TRUE(std::signbit(zero.value.re[0]));  // -0
}

TEST(UnaryOps, RefuseNonArrays) {
  // Plus and conj hand many arrays back unchanged, but they still have to check the operand's
  // type; returning early would let a list or a null through.
  for (int (*op)(ZIAContext*) : {MS_neg, MS_uplus, MS_conj})
    for (const Maker& m : {Coll(ZIA_COLL_LIST), Coll(-17), Null(), Binary(ZIA_TAG_INLINE, 8), Key()})
      EXPECT_EQ(RunOp({m}, op).code, ZIA_ERR_WRONG_ARG_TYPE);
}

// --- Failures for lack of room ----------------------------------------------------------------------------

// With one word fewer than the operation asks for, the data stack overflows and nothing changes; with
// exactly what it asks for, it succeeds.
TEST(ScalarOp, LackOfRoomChangesNothing) {
  struct Case {
    const char* name;
    std::function<int(ZIAContext*)> op;
    std::vector<Maker> operands;
    // The number of free data stack words that the operation demands before it starts. It is a
    // bound fixed in advance, so it can exceed what the result finally occupies.
    int64_t wordsAsked;
  };
  // The inner function keeps its own copy of s, because it runs long after the outer call has
  // returned.
  auto scalarop = [](int s) { return [s](ZIAContext* ctx) { return MS_scalarop(ctx, s); }; };
  // For plain doubles the figure is one word per stored number: a complex result of three elements
  // needs 3 real and 3 imaginary words, hence 6. The power row asks for 2 + 2 words although [4 9]
  // .^ 0.5 turns out real, since that is not known when the room is checked.
  const Case cases[] = {
      {"complex and real rows", scalarop('+'), {Mat(1, 3, {1, 2, 3}, {1, 1, 1}), Row({4, 5, 6})}, 6},
      {"complex row * real scalar", scalarop('*'), {Mat(1, 2, {1, 2}, {3, 4}), R(2)}, 4},
      // The int8 row (5 words) is rewritten in place as doubles; the bound asks for its double form too.
      {"int8 row + 0.5", scalarop('+'), {Int(1, false, {1, 4}, {1, 2, 3, 4}), R(0.5)}, 8},
      // The int16 scalar becomes a single (bound 5 words), then the single result (6 words) is pushed.
      {"single row - int16", scalarop('-'), {Single({1, 4}, {1, 2, 3, 4}), I16(1)}, 11},
      {"single row * double", scalarop('*'), {Single({1, 4}, {1, 2, 3, 4}), R(2)}, 8},
      {"complex double + single complex", scalarop('+'), {C(1, 1), Single({1, 3}, {1, 2, 3}, {1, 1, 1})}, 12},
      {"uint8 + int16 row", scalarop('+'), {U8(1), Int(2, false, {1, 4}, {1, 2, 3, 4})}, 10},
      {"power may need an imaginary plane", scalarop('^'), {Row({4, 9}), R(0.5)}, 4},
      {"relop double rows", [](ZIAContext* ctx) { return MS_relop(ctx, '<'); }, {Row({1, 2}), Row({2, 1})}, 5},
      {"boolop converts both", [](ZIAContext* ctx) { return MS_boolop(ctx, '&'); }, {Row({1, 0}), Row({2, 2})}, 15},
      {"same", [](ZIAContext* ctx) { return MS_same(ctx, 0); }, {R(1), R(1)}, 5},
      {"relop with null", [](ZIAContext* ctx) { return MS_relop(ctx, '='); }, {Null(), R(1)}, 5},
      {"logical of a double row", [](ZIAContext* ctx) { return MS_logical(ctx, 1); }, {Row({1, 0})}, 5},
  };
  // Each case runs twice, one word short and then with the exact amount. The first run catches a
  // demand that is too small, the second one that is too large, so a change to an operator's room
  // check must be matched in the table.
  for (const Case& c : cases) {
    {
      ZIATestEngine e(kElementwiseEngineBytes);
      ZIAContext* ctx = e.ctx();
      ASSERT_EQ(PushWithFreeWords(ctx, c.operands, c.wordsAsked - 1), 0) << c.name;
      // Taken after the operands are pushed, so the comparison covers them too: an operand
      // converted in place before the failure would be noticed.
      const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
      EXPECT_EQ(c.op(ctx), ZIA_ERR_DATA_OVERFLOW) << c.name;
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.name;
    }
    // A fresh engine keeps the refused attempt from having any influence on the one that must
    // succeed.
    ZIATestEngine e(kElementwiseEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushWithFreeWords(ctx, c.operands, c.wordsAsked), 0) << c.name;
    EXPECT_EQ(c.op(ctx), 0) << c.name;
  }
}

TEST(ScalarOp, FullDescriptorStack) {
  ZIATestEngine e(kElementwiseEngineBytes);
  ZIAContext* ctx = e.ctx();
  while (ctx->descCapacity - ctx->descUsed >= 3 * ZIA_DESC_WORDS) ASSERT_EQ(ZIA_PushVoid(ctx), 0);
  // The loop stops with room for at least two descriptors but fewer than three. These two operands
  // then leave less than one, so the next push must fail. One operand is complex and the other
  // real, which keeps the addition off the path that writes over an operand.
  ASSERT_EQ(PushAll(ctx, {Mat(1, 2, {1, 2}, {1, 1}), Row({3, 4})}), 0);
  ASSERT_LT(ctx->descCapacity - ctx->descUsed, ZIA_DESC_WORDS);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_scalarop(ctx, '+'), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_EQ(MS_relop(ctx, '<'), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  // Two double scalars, and real double arrays of one size or with a scalar, need no room at all: the result
  // is written over an operand.
  struct Case {
    const char* name;
    int selector;
    std::vector<Maker> operands;
    Num expected;
  };
  // With the scalar on the left the result still has to go over the row, the operand that is large
  // enough, without exchanging the two: 1 - [3 4] is [-2 -3].
  const Case cases[] = {
      {"scalars", '-', {R(1), R(2)}, D(-1)},
      {"rows", '*', {Row({1, 2}), Row({3, 4})}, PlainNum({1, 2}, {3, 8})},
      {"row and scalar", '/', {Row({1, 2}), R(4)}, PlainNum({1, 2}, {0.25, 0.5})},
      {"scalar and row", '-', {R(1), Row({3, 4})}, PlainNum({1, 2}, {-2, -3})},
      {"scalar .\\ row", '\\', {R(2), Row({3, 4})}, PlainNum({1, 2}, {1.5, 2})},
  };
  for (const Case& c : cases) {
    // On the first pass this removes the two operands that the refused calls left behind, later
    // the previous result and the void pushed after it. Either way two descriptors come free and
    // the next operands fill them, so each case runs with the descriptor stack full.
    ZIA_RemoveObjects(ctx, 0, 2);
    ASSERT_EQ(PushAll(ctx, c.operands), 0) << c.name;
    EXPECT_EQ(MS_scalarop(ctx, c.selector), 0) << c.name;
    EXPECT_EQ(ReadNum(ctx, 0), c.expected) << c.name;
    ZIA_PushVoid(ctx);  // two objects to remove again
  }
}

// --- Dispatch ---------------------------------------------------------------------------------------------

TEST(ArithmeticRoutines, BoundToTheirOpcodes) {
  // Binding comes first because the calls below find their routines by opcode.
  ZIABindArithmeticRoutines();
  struct Case {
    const char* name;
    int64_t opcode;
    std::vector<Maker> operands;
    Num expected;
  };
  // Several operands are chosen to tell neighbouring opcodes apart: ldivide of 2 and 8 is 4 where
  // the other division gives 0.25, mod of -1 and 3 is 2 where rem gives -1, and ge of equal values
  // is true where a strict comparison is false.
  const Case cases[] = {
      {"minus", ZIA_OP_minus, {R(7), R(2)}, D(5)},
      {"ldivide", ZIA_OP_ldivide, {R(2), R(8)}, D(4)},
      {"mod", ZIA_OP_mod, {R(-1), R(3)}, D(2)},
      {"realpow", ZIA_OP_realpow, {R(2), R(10)}, D(1024)},
      {"uminus", ZIA_OP_uminus, {R(3)}, D(-3)},
      {"uplus", ZIA_OP_uplus, {True()}, In(ZIA_ELEM_UINT8, 1)},
      {"conj", ZIA_OP_conj, {C(1, 1)}, DC(1, -1)},
      {"ge", ZIA_OP_ge, {R(2), R(2)}, Logic1(true)},
      {"ne", ZIA_OP_ne, {R(2), R(2)}, Logic1(false)},
      {"xor", ZIA_OP_xor, {R(1), R(0)}, Logic1(true)},
      {"not", ZIA_OP_not, {Row({2, 0})}, Logic({1, 2}, {0, 1})},
      {"logical", ZIA_OP_logical, {Row({2, 0})}, Logic({1, 2}, {1, 0})},
      {"same", ZIA_OP_same, {R(1), R(1)}, Logic1(true)},
      {"unsame", ZIA_OP_unsame, {R(1), R(1)}, Logic1(false)},
  };
  for (const Case& c : cases) {
    Outcome r = RunOp(c.operands, [&](ZIAContext* ctx) {
      // The routine is told how many operands lie on the stack and that one result is wanted, so
      // the same call serves unary and binary opcodes.
      return ZIACallBuiltinRoutine(ctx, c.opcode, int64_t(c.operands.size()), 1);
    });
    ASSERT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.objects, 1) << c.name;
    EXPECT_EQ(r.value, c.expected) << c.name;
  }
}

}  // namespace
