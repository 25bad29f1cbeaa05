/*
 * Checks comparisons, boolean operators, conversion to logical, negation and bit identity by
 * running the routines directly on small operands. Most tests are tables handed to one of two
 * helpers, which run each row with its selector and compare either the logical result or the error
 * code. The identity test has its own loop, because it runs each pair under both selectors. The
 * tables also fix how operands of different classes are brought together before they are compared,
 * and which classes are refused with which code.
 */
#include <gtest/gtest.h>
#include "builtins/zia_arith.h"
#include "builtins/elementwise_run.h"

using namespace zia_test;

namespace {

// The selector is an operator character for comparisons and boolean operators, where 'L' is <=,
// 'G' is >=, '~' is not equal and '^' is exclusive or. For MS_logical it is 0 or 1.
struct LogicCase {
  const char* name;
  int selector;
  std::vector<Maker> operands;
  Num expected;
};

// MS_relop, MS_boolop and MS_logical share this signature, so one helper serves them all. The
// number of operands is up to the row: two for the first two routines, one for MS_logical.
void ExpectLogic(int (*op)(ZIAContext*, int), const std::vector<LogicCase>& cases) {
  for (const LogicCase& c : cases) {
    Outcome r = RunOp(c.operands, [&](ZIAContext* ctx) { return op(ctx, c.selector); });
    // A fatal failure returns from this helper only. The remaining rows of the table are skipped,
    // but the calling test goes on with its next statement.
    ASSERT_EQ(r.code, 0) << c.name;
    // Exactly one object may remain, which shows that the operands were replaced by the result.
    EXPECT_EQ(r.objects, 1) << c.name;
    EXPECT_EQ(r.value, c.expected) << c.name;
  }
}

struct ErrorCase {
  const char* name;
  int selector;
  std::vector<Maker> operands;
  int code;
};

// Only the code is compared here, so these tables say nothing about the state of the stack after a
// failure.
void ExpectErrors(int (*op)(ZIAContext*, int), const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    Outcome r = RunOp(c.operands, [&](ZIAContext* ctx) { return op(ctx, c.selector); });
    EXPECT_EQ(r.code, c.code) << c.name;
  }
}

// --- Comparisons ------------------------------------------------------------------------------------------

TEST(RelOp, ComparesAfterUnification) {
  // With equal widths the unsigned class wins, so int8(-1) becomes 255 and is not below 1. With
  // unequal widths the wider class wins, so uint8(1) becomes int16 and -1 < 1 holds. The largest
  // uint64, 2^64 - 1, has no exact double and rounds to 2^64, hence the equality. Single 0.1
  // widened to double differs from double 0.1, while 0.5 is exact in both.
  ExpectLogic(MS_relop, {
      {"'abc' == 'abd'", '=', {Str("abc"), Str("abd")}, Logic({1, 3}, {1, 1, 0})},
      {"'a' == 97", '=', {Str("a"), R(97)}, Logic1(true)},
      {"int8(-1) < uint8(1): -1 wraps to 255", '<', {I8(-1), U8(1)}, Logic1(false)},
      {"int16(-1) == uint16(65535)", '=', {I16(-1), U16(65535)}, Logic1(true)},
      {"int16(-1) < uint8(1): int16 wins", '<', {I16(-1), U8(1)}, Logic1(true)},
      {"int64 min < int64 max", '<', {I64(std::numeric_limits<int64_t>::min()), I64(1)}, Logic1(true)},
      {"uint64 max > 0", '>', {U64(-1), U64(0)}, Logic1(true)},
      {"uint64 max == double 2^64", '=', {U64(-1), R(0x1p64)}, Logic1(true)},
      {"true == 1", '=', {True(), R(1)}, Logic1(true)},
      {"single 0.1 ~= double 0.1", '~', {S(0.1f), R(0.1)}, Logic1(true)},
      {"single 0.5 == double 0.5", '=', {S(0.5f), R(0.5)}, Logic1(true)},
      {"char <= char", 'L', {Str("abc"), Str("bbb")}, Logic({1, 3}, {1, 1, 0})},
  });
}

TEST(RelOp, EachSelectorWithScalarExpansion) {
  // The scalar appears on both sides because swapping the operands must also mirror the operator:
  // 2 >= [1 2 3] is 1 1 0, whereas [1 2 3] >= 2 is 0 1 1. An empty operand with a scalar gives an
  // empty logical, not an error.
  ExpectLogic(MS_relop, {
      {"[1 2 3] < 2", '<', {Row({1, 2, 3}), R(2)}, Logic({1, 3}, {1, 0, 0})},
      {"[1 2 3] > 2", '>', {Row({1, 2, 3}), R(2)}, Logic({1, 3}, {0, 0, 1})},
      {"[1 2 3] <= 2", 'L', {Row({1, 2, 3}), R(2)}, Logic({1, 3}, {1, 1, 0})},
      {"[1 2 3] >= 2", 'G', {Row({1, 2, 3}), R(2)}, Logic({1, 3}, {0, 1, 1})},
      {"2 >= [1 2 3]", 'G', {R(2), Row({1, 2, 3})}, Logic({1, 3}, {1, 1, 0})},
      {"2 > [1 2 3]", '>', {R(2), Row({1, 2, 3})}, Logic({1, 3}, {1, 0, 0})},
      {"[1 2 3] == 2", '=', {Row({1, 2, 3}), R(2)}, Logic({1, 3}, {0, 1, 0})},
      {"[1 2 3] ~= 2", '~', {Row({1, 2, 3}), R(2)}, Logic({1, 3}, {1, 0, 1})},
      {"int8 rows >", '>', {Int(1, false, {1, 3}, {-1, 0, 1}), Int(1, false, {1, 3}, {0, 0, 0})},
       Logic({1, 3}, {0, 0, 1})},
      {"matrix == matrix", '=', {Mat(2, 2, {1, 2, 3, 4}), Mat(2, 2, {1, 0, 3, 0})}, Logic({2, 2}, {1, 0, 1, 0})},
      {"N-d < scalar", '<', {DoubleND({1, 1, 2}, {1, 3}), R(2)}, Logic({1, 1, 2}, {1, 0})},
      {"[] == 1", '=', {Empty(), R(1)}, Logic({0, 0}, {})},
      {"2 < 3 scalars", '<', {R(2), R(3)}, Logic1(true)},
      {"3 <= 2 scalars", 'L', {R(3), R(2)}, Logic1(false)},
      {"3 > 2 scalars", '>', {R(3), R(2)}, Logic1(true)},
      {"2 >= 2 scalars", 'G', {R(2), R(2)}, Logic1(true)},
  });
}

TEST(RelOp, NaNAndComplex) {
  // With NaN only ~= is true, so >= cannot be computed as the negation of <: both are false for
  // NaN and 1. Equality looks at both parts of a complex number, with a missing imaginary part
  // counting as 0. Ordering uses the real parts alone: 1+5i < 2 holds although its magnitude is
  // above 5.
  ExpectLogic(MS_relop, {
      {"NaN == NaN", '=', {R(kNaN), R(kNaN)}, Logic1(false)},
      {"NaN ~= NaN", '~', {R(kNaN), R(kNaN)}, Logic1(true)},
      {"NaN < 1", '<', {R(kNaN), R(1)}, Logic1(false)},
      {"NaN >= 1", 'G', {R(kNaN), R(1)}, Logic1(false)},
      {"[NaN 1] ~= [NaN 1]", '~', {Row({kNaN, 1}), Row({kNaN, 1})}, Logic({1, 2}, {1, 0})},
      {"[NaN 1] >= 1", 'G', {Row({kNaN, 1}), R(1)}, Logic({1, 2}, {0, 1})},
      {"(1+2i) == 1", '=', {C(1, 2), R(1)}, Logic1(false)},
      {"(1+0i) == 1", '=', {C(1, 0), R(1)}, Logic1(true)},
      {"1 ~= (1+0i)", '~', {R(1), C(1, 0)}, Logic1(false)},
      {"(1+2i) ~= 1", '~', {C(1, 2), R(1)}, Logic1(true)},
      {"(1+5i) < 2: real parts", '<', {C(1, 5), R(2)}, Logic1(true)},
      {"(3+0i) > 2", '>', {C(3, 0), R(2)}, Logic1(true)},
      {"complex rows ==", '=', {Mat(1, 2, {1, 1}, {2, 3}), Mat(1, 2, {1, 1}, {2, 2})}, Logic({1, 2}, {1, 0})},
      {"complex scalar == real row", '=', {C(1, 0), Row({1, 2})}, Logic({1, 2}, {1, 0})},
      {"single complex == single", '=', {SC(1, 2), S(1)}, Logic1(false)},
  });
}

TEST(RelOp, NullOperands) {
  // Equality with null is settled before classes are checked, so null == list is false, although
  // list == 1 is an error. Null differs from the empty matrix and equals only null.
  ExpectLogic(MS_relop, {
      {"null == null", '=', {Null(), Null()}, Logic1(true)},
      {"null == 0", '=', {Null(), R(0)}, Logic1(false)},
      {"0 == null", '=', {R(0), Null()}, Logic1(false)},
      {"null ~= []", '~', {Null(), Empty()}, Logic1(true)},
      {"null ~= null", '~', {Null(), Null()}, Logic1(false)},
      {"null == list: nothing else is checked", '=', {Null(), Coll(ZIA_COLL_LIST)}, Logic1(false)},
  });
}

TEST(RelOp, Errors) {
  // Only scalars expand: a row and a column of two elements each do not combine, and texts of
  // different lengths give a size error instead of false. Null is refused for ordering.
  ExpectErrors(MS_relop, {
      {"'abc' == 'ab'", '=', {Str("abc"), Str("ab")}, ZIA_ERR_INCOMP_SIZE},
      {"[1 2] < [1; 2]", '<', {Row({1, 2}), Mat(2, 1, {1, 2})}, ZIA_ERR_INCOMP_SIZE},
      {"null < 1", '<', {Null(), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"1 >= null", 'G', {R(1), Null()}, ZIA_ERR_WRONG_ARG_TYPE},
      {"list == 1", '=', {Coll(ZIA_COLL_LIST), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"1 < struct", '<', {R(1), Coll(ZIA_COLL_STRUCT)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"function reference == 1", '=', {Binary(ZIA_TAG_FUNCTION_REF, 8), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
  });
}

// --- Boolean operators ------------------------------------------------------------------------------------

TEST(BoolOp, CombinesTruthValues) {
  // An element counts as true if any of its bits of value are set, so a test of the low part alone
  // would fail: 256 has a zero low byte and 2^40 a zero low half. NaN is true, and so is 0+1i
  // through its imaginary part.
  ExpectLogic(MS_boolop, {
      {"[1 0 2] & 1", '&', {Row({1, 0, 2}), R(1)}, Logic({1, 3}, {1, 0, 1})},
      {"xor([1 1], [0 1])", '^', {Row({1, 1}), Row({0, 1})}, Logic({1, 2}, {1, 0})},
      {"[0 0 1] | [0 1 1]", '|', {Row({0, 0, 1}), Row({0, 1, 1})}, Logic({1, 3}, {0, 1, 1})},
      {"0 | [0 3]", '|', {R(0), Row({0, 3})}, Logic({1, 2}, {0, 1})},
      {"NaN & 1", '&', {R(kNaN), R(1)}, Logic1(true)},
      {"complex (0+1i) & 1", '&', {C(0, 1), R(1)}, Logic1(true)},
      {"int8 & uint16", '&', {Int(1, false, {1, 3}, {-1, 0, 4}), Int(2, true, {1, 3}, {256, 256, 0})},
       Logic({1, 3}, {1, 0, 0})},
      {"char | logical", '|', {Str("a"), False()}, Logic1(true)},
      {"int64 xor int64", '^', {Int(8, false, {1, 2}, {1LL << 40, 0}), I64(1LL << 62)}, Logic({1, 2}, {0, 1})},
      {"[] & 1", '&', {Empty(), R(1)}, Logic({0, 0}, {})},
  });
}

TEST(BoolOp, Errors) {
  // Null is refused here, unlike in == and ~=, and single is refused on either side. Class and
  // extension objects need a different code from lists, cells, singles and null.
  ExpectErrors(MS_boolop, {
      {"[1 2] | [1 2 3]", '|', {Row({1, 2}), Row({1, 2, 3})}, ZIA_ERR_INCOMP_SIZE},
      {"{1} & 1", '&', {Coll(ZIA_COLL_CELL_ARRAY), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"list & 1", '&', {Coll(ZIA_COLL_LIST), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"single(1) & 1", '&', {S(1), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"1 | single(1)", '|', {R(1), S(1)}, ZIA_ERR_WRONG_TYPE},
      {"null & 1", '&', {Null(), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"class object & 1", '&', {Coll(-17), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"1 | extension object", '|', {R(1), Binary(ZIA_TAG_FIRST_EXTENSION + 130, 8)}, ZIA_ERR_WRONG_ARG_TYPE},
  });
}

// --- Logical conversion and not ---------------------------------------------------------------------------

TEST(Logical, ConversionAndNegation) {
  // Selector 0 converts and 1 negates. A space is true because its character code is 32, and 65536
  // is true although its low 16 bits are zero.
  ExpectLogic(MS_logical, {
      {"logical([2 0 NaN])", 0, {Row({2, 0, kNaN})}, Logic({1, 3}, {1, 0, 1})},
      {"~[2 0]", 1, {Row({2, 0})}, Logic({1, 2}, {0, 1})},
      {"logical(int8([-1 0]))", 0, {Int(1, false, {1, 2}, {-1, 0})}, Logic({1, 2}, {1, 0})},
      {"~int8([-1 0])", 1, {Int(1, false, {1, 2}, {-1, 0})}, Logic({1, 2}, {0, 1})},
      {"logical(uint32 row)", 0, {Int(4, true, {1, 2}, {65536, 0})}, Logic({1, 2}, {1, 0})},
      {"logical('a ')", 0, {Str("a ")}, Logic({1, 2}, {1, 1})},
      {"logical of logical", 0, {Logical({1, 2}, {1, 0})}, Logic({1, 2}, {1, 0})},
      {"~true", 1, {True()}, Logic1(false)},
      {"logical(0+1i)", 0, {C(0, 1)}, Logic1(true)},
      {"~ of a 2x1x2 array", 1, {DoubleND({2, 1, 2}, {0, 1, 0, 2})}, Logic({2, 1, 2}, {1, 0, 1, 0})},
      {"~[]", 1, {Empty()}, Logic({0, 0}, {})},
  });
  // Single and null are refused as in the boolean operators, but with ZIA_ERR_WRONG_ARG_TYPE
  // instead of ZIA_ERR_WRONG_TYPE.
  ExpectErrors(MS_logical, {
      {"logical(single(1))", 0, {S(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"~list", 1, {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"~null", 1, {Null()}, ZIA_ERR_WRONG_ARG_TYPE},
  });
}

// --- Identity ---------------------------------------------------------------------------------------------

TEST(Same, BitIdentity) {
  auto list = [](double x) {
    return [x](ZIAContext* ctx) {
      // The number goes in as its bit pattern, since a plain conversion would store the integer 3
      // for 3.0. Lists made from 3 and 4 differ in this last word alone.
      const int64_t words[] = {ZIA_KIND_COLLECTION, 5, ZIA_COLL_LIST, 0, 0, 1, 1, 0, ZIADoubleBits(x)};
      return ZIA_PushObject(ctx, words);
    };
  };
  struct Case {
    const char* name;
    Maker a, b;
    bool same;
  };
  // Identity and == part ways in both directions: 0 and -0 are equal but differ in the sign bit,
  // while NaN is identical to itself when the bits match. Class, shape and the presence of an
  // imaginary part count too.
  const Case cases[] = {
      {"[1 2] === [1 2]", Row({1, 2}), Row({1, 2}), true},
      {"[1 2] === [1; 2]", Row({1, 2}), Mat(2, 1, {1, 2}), false},
      {"1 === int8(1)", R(1), I8(1), false},
      {"0 === -0", R(0), R(-0.0), false},
      {"NaN === NaN, same bits", R(kNaN), R(kNaN), true},
      {"1 === (1+0i)", R(1), C(1, 0), false},
      {"'a' === uint16 97", Str("a"), U16(97), false},
      {"identical lists", list(3), list(3), true},
      {"different lists", list(3), list(4), false},
      {"[] === []", Empty(), Empty(), true},
      {"null === null", Null(), Null(), true},
      {"null === []", Null(), Empty(), false},
  };
  for (const Case& c : cases) {
    for (int selector : {0, 1}) {
      Outcome r = RunOp({c.a, c.b}, [selector](ZIAContext* ctx) { return MS_same(ctx, selector); });
      ASSERT_EQ(r.code, 0) << c.name;
      EXPECT_EQ(r.objects, 1) << c.name;
      // Selector 1 asks for the opposite answer: for an identical pair, selector 0 expects true
      // and selector 1 expects false.
      EXPECT_EQ(r.value, Logic1(c.same != (selector == 1))) << c.name << " selector " << selector;
    }
  }
}

}  // namespace
