/*
 * Tests the routines that check and read a function's arguments on the stack: type strings, scalar
 * readers, size arguments, operands of element-wise functions, and the conversion of doubles to
 * integers. Most tests walk a table, and a row that needs the stack gets a small engine of its
 * own. Makers push the arguments first to last, the call is made, and its code and results are
 * compared. Snapshots show that checks, reads at a depth and failed pops change nothing; only a
 * successful pop may remove its value. Several tests put an extra object below or above the
 * arguments, so that a wrong depth or count shows up.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include "engine/zia_args.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

using namespace zia_test;

namespace {

constexpr int64_t kEngineBytes = 1 << 17;  // small engines keep whole-stack snapshots cheap
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// --- Argument checker: each letter against every kind of value ----------------------------------------------

const std::map<std::string, Maker>& Kinds() {
  // The names link this table to the accepted sets of the letter table. A name there that is not a
  // key here is never looked up, so the spelling must match. Built once, on first use. The pair
  // big and minInt marks the two ends of the signed range: 2^63 is just outside it, -2^63 just
  // inside.
  static const std::map<std::string, Maker> kinds = {
      {"int3", R(3)},
      {"frac", R(2.5)},
      {"nan", R(kNaN)},
      {"inf", R(kInf)},
      {"big", R(0x1p63)},        // outside the signed 64-bit range
      {"minInt", R(-0x1p63)},    // inside it
      {"cplx", C(1, 2)},
      {"cplx0", C(3, 0)},        // stored complex, zero imaginary part
      {"matInt", Mat(2, 2, {1, 2, 3, 4})},
      {"matFrac", Mat(1, 2, {1, 2.5})},
      {"matCplx", Mat(1, 2, {1, 2}, {3, 4})},
      {"empty", Empty()},
      {"nd", DoubleND({2, 2, 2}, Doubles(8, 1))},
      {"ndCplx", DoubleND({2, 2, 2}, Doubles(8, 1), Doubles(8, 2))},
      {"single", Single({1, 1}, {2})},
      {"singleCplx", Single({1, 2}, {2, 3}, {1, 1})},
      {"int8", Int(1, false, {1, 1}, {-3})},
      {"uint64", Int(8, true, {1, 2}, {1, 2})},
      {"char", Str("x")},
      {"string", Str("abc")},
      {"logical", Logical({1, 1}, {1})},
      {"null", Null()},
      {"list", Coll(ZIA_COLL_LIST)},
      {"struct", Coll(ZIA_COLL_STRUCT)},
      {"cell", Coll(ZIA_COLL_CELL_ARRAY)},
      {"structArray", Coll(ZIA_COLL_STRUCT_ARRAY)},
      {"sequence", Coll(ZIA_COLL_SEQUENCE)},
      {"builtinObject", Coll(ZIA_COLL_FIRST_BUILTIN_CLASS)},
      {"userObject", Coll(-17)},
      {"inline", Binary(ZIA_TAG_INLINE, 8)},
      {"funRef", Binary(ZIA_TAG_FUNCTION_REF, 8)},
      {"methodRef", Binary(ZIA_TAG_METHOD_REF, 8)},
      {"extension", Binary(ZIA_TAG_FIRST_EXTENSION + 130, 8)},
      {"key", Key()},
      {"private", Private()},
      {"void", Void()},
  };
  return kinds;
}

struct LetterCase {
  const char* letter;
  // Kinds not listed must be refused with ZIA_ERR_WRONG_ARG_TYPE, so a kind added to Kinds() is at
  // once tested against each letter here.
  std::set<std::string> accepted;
};

const LetterCase kLetterCases[] = {
    {"a", {"int3", "frac", "nan", "inf", "big", "minInt", "matInt", "matFrac", "empty", "nd"}},
    {"A", {"int3", "frac", "nan", "inf", "big", "minInt", "cplx", "cplx0", "matInt", "matFrac", "matCplx", "empty",
           "nd", "ndCplx"}},
    {"b", {"single"}},
    {"B", {"single", "singleCplx"}},
    {"c", {"int3", "frac", "nan", "inf", "big", "minInt", "cplx", "cplx0"}},
    {"C", {"int3", "frac", "nan", "inf", "big", "minInt", "cplx", "cplx0", "matInt", "matFrac", "matCplx", "empty"}},
    {"r", {"int3", "frac", "nan", "inf", "big", "minInt"}},
    {"R", {"int3", "frac", "nan", "inf", "big", "minInt", "matInt", "matFrac", "empty"}},
    {"i", {"int3", "minInt"}},
    {"I", {"int3", "minInt", "matInt", "empty"}},
    {"j", {"int8", "uint64", "char", "string", "logical"}},
    {"L", {"logical"}},
    {"S", {"char", "string"}},
    {"s", {"char"}},
    {"l", {"list"}},
    {"t", {"struct"}},
    {"T", {"struct", "structArray"}},
    {"e", {"cell"}},
    {"E", {"list", "cell"}},
    {"f", {"inline", "funRef"}},
    {"z", {}},   // not a letter
    {"$$", {}},  // '$' after the first character is not a letter either
};

// One engine serves all letters for a kind. That works only because the check must leave the stack
// as it is, which the snapshot confirms after the last letter.
TEST(CheckArgTypes, EachLetterAcceptsItsKindsOnly) {
  for (const auto& [name, make] : Kinds()) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(make(ctx), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    for (const LetterCase& c : kLetterCases) {
      // The set lookup gives 1 or 0, so each pair of kind and letter has a definite expected code
      // and none is skipped.
      const int want = c.accepted.count(name) ? 0 : ZIA_ERR_WRONG_ARG_TYPE;
      EXPECT_EQ(ZIA_CheckArgTypes(ctx, 1, c.letter), want) << "letter " << c.letter << " on " << name;
    }
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << name;
  }
}

// The question mark also takes what no other letter in the table accepts, such as keys, private
// objects, void and null.
TEST(CheckArgTypes, AnyLetterAcceptsEverything) {
  for (const auto& [name, make] : Kinds()) {
    ZIATestEngine e(kEngineBytes);
    ASSERT_EQ(make(e.ctx()), 0);
    EXPECT_EQ(ZIA_CheckArgTypes(e.ctx(), 1, "?"), 0) << name;
  }
}

TEST(CheckArgTypes, WithoutStringOnlyClassAndExtensionObjectsFail) {
  // With a null type string nearly everything passes, class objects and extension data being the
  // exceptions.
  const std::set<std::string> refused = {"builtinObject", "userObject", "extension"};
  for (const auto& [name, make] : Kinds()) {
    ZIATestEngine e(kEngineBytes);
    // The tested kind lies between two plain numbers, so a check that looked only at the first or
    // the last argument would miss it.
    ASSERT_EQ(PushAll(e.ctx(), {R(1), make, R(2)}), 0);
    EXPECT_EQ(ZIA_CheckArgTypes(e.ctx(), 3, nullptr), refused.count(name) ? ZIA_ERR_WRONG_ARG_TYPE : 0) << name;
  }
}

TEST(CheckArgTypes, PassCountBitsDoNotChangeTheKind) {
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(PushAll(ctx, {R(4), Coll(ZIA_COLL_LIST)}), 0);
  // The pass count is kept in the flags word, in multiples of ZIA_PASS_COUNT_STEP, next to the
  // bits that tell the kind. The type test has to ignore it.
  ZIADescAt(ctx, 0)[ZIA_OBJ_FLAGS] += 3 * ZIA_PASS_COUNT_STEP;
  // Depth 1 is the number, the first argument, so it is matched by i; the list on top is matched
  // by l.
  ZIADescAt(ctx, 1)[ZIA_OBJ_FLAGS] += ZIA_PASS_COUNT_STEP;
  EXPECT_EQ(ZIA_CheckArgTypes(ctx, 2, "il"), 0);
}

struct GrammarCase {
  const char* name;
  // Pushed in this order, so the first letter of the type string belongs to the deepest argument.
  std::vector<Maker> args;  // first argument first
  const char* types;
  int code;
};

// A leading $ makes the checker skip each key together with the value after it. For 3, key, 5, "x"
// the string $rS therefore compares r with 3 and S with "x"; without the $, S meets the key and
// fails. A [ makes the rest optional, though arguments that are present are still checked. A +
// repeats the letter before it, and a * accepts whatever follows. Arguments left over when the
// string ends pass, while missing required ones give the same code as a wrong type.
const GrammarCase kGrammarCases[] = {
    {"rR fails on a complex first argument", {C(1, 2), Mat(3, 3, Doubles(9, 1))}, "rR", ZIA_ERR_WRONG_ARG_TYPE},
    {"cC accepts complex scalar and real matrix", {C(1, 2), Mat(3, 3, Doubles(9, 1))}, "cC", 0},
    {"the string ends first: extra arguments pass", {R(1), Str("x")}, "r", 0},
    {"rr: too few arguments", {R(1)}, "rr", ZIA_ERR_WRONG_ARG_TYPE},
    {"rr+: too few arguments", {R(1)}, "rr+", ZIA_ERR_WRONG_ARG_TYPE},
    {"r[r: the rest is optional", {R(1)}, "r[r", 0},
    {"r[r: an optional argument is still checked", {R(1), Str("x")}, "r[r", ZIA_ERR_WRONG_ARG_TYPE},
    {"r*: nothing after the star", {R(1)}, "r*", 0},
    {"r* accepts anything after", {R(1), Null(), Coll(-3)}, "r*", 0},
    {"r+ with one argument", {R(1)}, "r+", 0},
    {"r+ with three reals", {R(1), R(2), R(3)}, "r+", 0},
    {"r+ refuses a third char", {R(1), R(2), Str("c")}, "r+", ZIA_ERR_WRONG_ARG_TYPE},
    {"rS+ repeats S", {R(1), Str("a"), Str("bc"), Str("d")}, "rS+", 0},
    {"$rS skips a key and its value", {R(3), Key(), R(5), Str("x")}, "$rS", 0},
    {"rS without $ sees the key", {R(3), Key(), R(5), Str("x")}, "rS", ZIA_ERR_WRONG_ARG_TYPE},
    {"$r+ skips keys between repeats", {R(1), Key(), Str("v"), R(2)}, "$r+", 0},
    {"$r: only a named pair is too few", {Key(), R(5)}, "$r", ZIA_ERR_WRONG_ARG_TYPE},
    {"$?: a lone trailing key is skipped", {Key()}, "$?", ZIA_ERR_WRONG_ARG_TYPE},
    {"empty string accepts anything", {Coll(-3), Null()}, "", 0},
    {"$ alone accepts anything", {Coll(-3), Null()}, "$", 0},
    {"no arguments: r", {}, "r", ZIA_ERR_WRONG_ARG_TYPE},
    {"no arguments: [r", {}, "[r", 0},
    {"no arguments: *", {}, "*", 0},
    {"r[ with one argument", {R(1)}, "r[", 0},
    {"unknown letter fails its argument", {R(1), R(2)}, "rq", ZIA_ERR_WRONG_ARG_TYPE},
    {"unknown letter past the arguments is never reached", {R(1)}, "r[q", 0},
    {"a '$' inside the string is not a letter", {R(1), R(2)}, "r$", ZIA_ERR_WRONG_ARG_TYPE},
};

TEST(CheckArgTypes, Grammar) {
  for (const GrammarCase& c : kGrammarCases) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // Lies just under the arguments. In the rows without arguments the stack is thus not empty,
    // and the result has to come from the count passed in.
    ASSERT_EQ(PushAll(ctx, {Str("below")}), 0);  // not an argument
    ASSERT_EQ(PushAll(ctx, c.args), 0);
    EXPECT_EQ(ZIA_CheckArgTypes(ctx, int64_t(c.args.size()), c.types), c.code) << c.name;
  }
}

// --- Scalar readers -----------------------------------------------------------------------------------------

enum Reader { kReal, kComplex, kInt, kIntNonNeg, kBoolean, kPredicate };

// One value and the reader to try on it. The expected results count only when code is 0, and which
// of them is compared depends on the reader.
struct ReaderCase {
  const char* name;
  Maker value;
  Reader reader;
  int code;
  double re = 0;  // expected value (truth as 0/1), when code is 0
  double im = 0;
  int64_t integer = 0;
};

// Integer rows separate three failures. A fraction, NaN or infinity is ZIA_ERR_NON_INT_ARG; when a
// non-negative value is asked for, these and negative numbers give ZIA_ERR_NON_POS_INT_ARG. A
// value too large for a signed word gives ZIA_ERR_OUT_OF_RANGE_ARG for uint64, but for the double
// 2^63 only in the non-negative form; the plain form says it is no integer. The uint64 maximum is
// written as -1, which has the same bits. Shape is tested before value, so a 1x2 matrix is
// reported as non-scalar.
const ReaderCase kReaderCases[] = {
    {"real 3", R(3), kReal, 0, 3},
    {"real NaN", R(kNaN), kReal, 0, kNaN},
    {"complex 3+0i stored complex", C(3, 0), kReal, 0, 3},
    {"complex 1+2i", C(1, 2), kReal, ZIA_ERR_WRONG_TYPE},
    {"complex 3+NaN i", C(3, kNaN), kReal, ZIA_ERR_WRONG_TYPE},
    {"1x2 matrix", Mat(1, 2, {1, 2}), kReal, ZIA_ERR_NON_SCALAR_ARG},
    {"empty", Empty(), kReal, ZIA_ERR_NON_SCALAR_ARG},
    {"single scalar", Single({1, 1}, {2}), kReal, ZIA_ERR_WRONG_TYPE},
    {"char", Str("a"), kReal, ZIA_ERR_WRONG_TYPE},
    {"list", Coll(ZIA_COLL_LIST), kReal, ZIA_ERR_WRONG_TYPE},

    {"complex of a real", R(-4), kComplex, 0, -4, 0},
    {"complex 1+2i", C(1, 2), kComplex, 0, 1, 2},
    {"complex of a 2x1", Mat(2, 1, {1, 2}), kComplex, ZIA_ERR_NON_SCALAR_ARG},
    {"complex of a logical", Logical({1, 1}, {1}), kComplex, ZIA_ERR_WRONG_TYPE},

    {"int of 3", R(3), kInt, 0, 0, 0, 3},
    {"int of -3", R(-3), kInt, 0, 0, 0, -3},
    {"int of -3, non-negative", R(-3), kIntNonNeg, ZIA_ERR_NON_POS_INT_ARG},
    {"int of 2.5", R(2.5), kInt, ZIA_ERR_NON_INT_ARG},
    {"int of 2.5, non-negative", R(2.5), kIntNonNeg, ZIA_ERR_NON_POS_INT_ARG},
    {"int of NaN", R(kNaN), kInt, ZIA_ERR_NON_INT_ARG},
    {"int of NaN, non-negative", R(kNaN), kIntNonNeg, ZIA_ERR_NON_POS_INT_ARG},
    {"int of Inf", R(kInf), kInt, ZIA_ERR_NON_INT_ARG},
    {"int of -Inf, non-negative", R(-kInf), kIntNonNeg, ZIA_ERR_NON_POS_INT_ARG},
    {"int of -0", R(-0.0), kIntNonNeg, 0, 0, 0, 0},
    {"int of -2^63", R(-0x1p63), kInt, 0, 0, 0, std::numeric_limits<int64_t>::min()},
    {"int of 2^63", R(0x1p63), kInt, ZIA_ERR_NON_INT_ARG},
    {"int of 2^63, non-negative: no signed result", R(0x1p63), kIntNonNeg, ZIA_ERR_OUT_OF_RANGE_ARG},
    {"int of 1x2 double", Mat(1, 2, {1, 2}), kInt, ZIA_ERR_NON_SCALAR_ARG},
    {"int of empty", Empty(), kInt, ZIA_ERR_NON_SCALAR_ARG},
    {"int of 4+1i", C(4, 1), kInt, ZIA_ERR_WRONG_TYPE},
    {"int of 4+0i stored complex", C(4, 0), kInt, 0, 0, 0, 4},
    {"int of single 7", Single({1, 1}, {7}), kInt, 0, 0, 0, 7},
    {"int of single -1.5", Single({1, 1}, {-1.5f}), kInt, ZIA_ERR_NON_INT_ARG},
    {"int of single -1, non-negative", Single({1, 1}, {-1}), kIntNonNeg, ZIA_ERR_NON_POS_INT_ARG},
    {"int of single 2+1i", Single({1, 1}, {2}, {1}), kInt, ZIA_ERR_WRONG_TYPE},
    {"int of single 2+0i", Single({1, 1}, {2}, {0}), kInt, 0, 0, 0, 2},
    {"int of single 1x2", Single({1, 2}, {1, 2}), kInt, ZIA_ERR_NON_SCALAR_ARG},
    {"int of uint8 255", Int(1, true, {1, 1}, {255}), kInt, 0, 0, 0, 255},
    {"int of int8 -3", Int(1, false, {1, 1}, {-3}), kInt, 0, 0, 0, -3},
    {"int of int8 -3, non-negative", Int(1, false, {1, 1}, {-3}), kIntNonNeg, ZIA_ERR_NON_POS_INT_ARG},
    {"int of uint16 65535", Int(2, true, {1, 1}, {65535}), kIntNonNeg, 0, 0, 0, 65535},
    {"int of int32 min", Int(4, false, {1, 1}, {-2147483648ll}), kInt, 0, 0, 0, -2147483648ll},
    {"int of uint32 max", Int(4, true, {1, 1}, {4294967295ll}), kInt, 0, 0, 0, 4294967295ll},
    {"int of int64 min", Int(8, false, {1, 1}, {std::numeric_limits<int64_t>::min()}), kInt, 0, 0, 0,
     std::numeric_limits<int64_t>::min()},
    {"int of uint64 max: no signed result", Int(8, true, {1, 1}, {-1}), kInt, ZIA_ERR_OUT_OF_RANGE_ARG},
    {"int of char 'A'", Str("A"), kInt, 0, 0, 0, 65},
    {"int of logical 1", Logical({1, 1}, {1}), kInt, 0, 0, 0, 1},
    {"int of int16 1x3", Int(2, false, {1, 3}, {1, 2, 3}), kInt, ZIA_ERR_NON_SCALAR_ARG},
    {"int of a string", Str("ab"), kInt, ZIA_ERR_NON_SCALAR_ARG},
    {"int of null", Null(), kInt, ZIA_ERR_WRONG_TYPE},
    {"int of N-d double", DoubleND({1, 1, 2}, {1, 2}), kInt, ZIA_ERR_WRONG_TYPE},

    {"boolean of 0", R(0), kBoolean, 0, 0},
    {"boolean of -0.5", R(-0.5), kBoolean, 0, 1},
    {"boolean of NaN", R(kNaN), kBoolean, 0, 1},
    {"boolean of 0+1i", C(0, 1), kBoolean, 0, 1},
    {"boolean of 0+0i stored complex", C(0, 0), kBoolean, 0, 0},
    {"boolean of 1x2", Mat(1, 2, {1, 1}), kBoolean, ZIA_ERR_WRONG_TYPE},
    {"boolean of empty", Empty(), kBoolean, ZIA_ERR_WRONG_TYPE},
    {"boolean of single 0", Single({1, 1}, {0}), kBoolean, 0, 0},
    {"boolean of single 0+2i", Single({1, 1}, {0}, {2}), kBoolean, 0, 1},
    {"boolean of single 1x2", Single({1, 2}, {1, 1}), kBoolean, ZIA_ERR_WRONG_TYPE},
    {"boolean of int16 256", Int(2, false, {1, 1}, {256}), kBoolean, 0, 1},
    {"boolean of uint64 2^63", Int(8, true, {1, 1}, {std::numeric_limits<int64_t>::min()}), kBoolean, 0, 1},
    {"boolean of logical 0", Logical({1, 1}, {0}), kBoolean, 0, 0},
    {"boolean of char", Str("a"), kBoolean, 0, 1},
    {"boolean of null", Null(), kBoolean, ZIA_ERR_WRONG_TYPE},
    {"boolean of a list", Coll(ZIA_COLL_LIST), kBoolean, ZIA_ERR_WRONG_TYPE},

    {"predicate of null", Null(), kPredicate, 0, 0},
    {"predicate of []", Empty(), kPredicate, 0, 0},
    {"predicate of [1 NaN]", Mat(1, 2, {1, kNaN}), kPredicate, 0, 1},
    {"predicate of [1 0]", Mat(1, 2, {1, 0}), kPredicate, 0, 0},
    {"predicate of [1 0+1i]", Mat(1, 2, {1, 0}, {0, 1}), kPredicate, 0, 1},
    {"predicate of [0+0i 1]", Mat(1, 2, {0, 1}, {0, 0}), kPredicate, 0, 0},
    {"predicate of N-d double", DoubleND({1, 2, 2}, {1, 2, 3, 0}), kPredicate, 0, 0},
    {"predicate of N-d complex", DoubleND({1, 1, 2}, {0, 1}, {1, 0}), kPredicate, 0, 1},
    {"predicate of single [1 2]", Single({1, 2}, {1, 2}), kPredicate, 0, 1},
    {"predicate of single [0+1i 1]", Single({1, 2}, {0, 1}, {1, 0}), kPredicate, 0, 1},
    {"predicate of single [1 0]", Single({2, 1}, {1, 0}), kPredicate, 0, 0},
    {"predicate of empty single", Single({0, 0}, {}), kPredicate, 0, 0},
    {"predicate of int16 [1 0]", Int(2, false, {1, 2}, {1, 0}), kPredicate, 0, 0},
    {"predicate of int64 [1 -1]", Int(8, false, {1, 2}, {1, -1}), kPredicate, 0, 1},
    {"predicate of logical [1 1 1]", Logical({1, 3}, {1, 1, 1}), kPredicate, 0, 1},
    {"predicate of empty char", Str(""), kPredicate, 0, 0},
    {"predicate of a cell array", Coll(ZIA_COLL_CELL_ARRAY), kPredicate, ZIA_ERR_WRONG_BOOL_TYPE},
    {"predicate of a function reference", Binary(ZIA_TAG_FUNCTION_REF, 8), kPredicate, ZIA_ERR_WRONG_BOOL_TYPE},
    {"predicate of void", Void(), kPredicate, ZIA_ERR_WRONG_BOOL_TYPE},
};

// Runs a reader at depth (pop forms at the top): its code and what it read.
int RunReader(ZIAContext* ctx, Reader reader, bool pop, int64_t depth, double* re, double* im, int64_t* integer) {
  // Starts at 2, which is no truth value, so a reader that returns 0 without writing its result is
  // caught below.
  uint8_t truth = 2;
  int code = 0;
  switch (reader) {
    // The pop forms have no depth argument and work on the top value; the depth is used by the get
    // forms alone.
    case kReal: code = pop ? ZIA_PopReal(ctx, re) : ZIA_GetReal(ctx, depth, re); break;
    case kComplex: code = pop ? ZIA_PopComplex(ctx, re, im) : ZIA_GetComplex(ctx, depth, re, im); break;
    case kInt:
    case kIntNonNeg: {
      const bool nonNeg = reader == kIntNonNeg;
      // The flag for non-negative values is the only difference between the two integer readers;
      // both share this call.
      code = pop ? ZIA_PopInt(ctx, nonNeg, integer) : ZIA_GetInt(ctx, depth, nonNeg, integer);
      break;
    }
    // Takes scalars only: a 1x2 matrix or an empty one is a type error. A complex value is true
    // when either part is non-zero, and NaN is true. The int16 value 256 has a zero low byte, so
    // the whole element must be tested.
    case kBoolean: code = pop ? ZIA_PopBoolean(ctx, &truth) : ZIA_GetBoolean(ctx, depth, &truth); break;
    // Takes arrays as well and is true only if there is at least one element and none is zero: [1
    // NaN] is true, [1 0] is false. Null and empty arrays are false here, whereas the boolean
    // reader refuses them.
    case kPredicate: code = pop ? ZIA_PopPredicate(ctx, &truth) : ZIA_GetPredicate(ctx, depth, &truth); break;
  }
  // Truth values are passed on through re, so that rows for truth and for real numbers can share
  // one expected field.
  if (code == 0 && (reader == kBoolean || reader == kPredicate)) {
    EXPECT_LE(truth, 1);
    *re = truth;
  }
  return code;
}

TEST(ScalarReaders, GetAtDepthAndPopAtTop) {
  for (const ReaderCase& c : kReaderCases) {
    // Both forms have to give the same code and value for a row; they differ only in what is left
    // on the stack.
    for (bool pop : {false, true}) {
      ZIATestEngine e(kEngineBytes);
      ZIAContext* ctx = e.ctx();
      // The 99 below the value shows whether a pop removes exactly one object.
      ASSERT_EQ(PushAll(ctx, {R(99), c.value}), 0);
      // For the get form another object goes on top, which puts the tested value at depth 1. For
      // the pop form the value itself is the top and the depth passed later has no effect.
      if (!pop) {
        ASSERT_EQ(Str("on top")(ctx), 0);
      }
      const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
      // Holds the objects deepest first. In the pop case these are 99 and the value, so leaving
      // out the last entry gives the stack expected after the pop.
      const auto belowPop = ZIAStackObjects(ctx, 1 + (pop ? 1 : 2));
      // No row expects -7, so a result that was never written cannot match by chance.
      double re = -7, im = -7;
      int64_t integer = -7;
      const int code = RunReader(ctx, c.reader, pop, 1, &re, &im, &integer);
      EXPECT_EQ(code, c.code) << c.name << (pop ? " (pop)" : " (get)");
      if (code == 0) {
        if (c.reader == kInt || c.reader == kIntNonNeg) {
          EXPECT_EQ(integer, c.integer) << c.name;
        } else {
          // NaN is not equal to itself, so rows that expect NaN need the second test.
          EXPECT_TRUE(re == c.re || (std::isnan(re) && std::isnan(c.re))) << c.name << ": " << re;
          if (c.reader == kComplex) {
            EXPECT_EQ(im, c.im) << c.name;
          }
        }
      }
      if (pop && code == 0) {
        EXPECT_EQ(ZIAStackObjects(ctx), std::vector<ZIAObjectWords>(belowPop.begin(), belowPop.end() - 1)) << c.name;
      } else {
        // Covers each get and the failed pops: a value of the wrong type must stay on the stack.
        EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.name;
      }
    }
  }
}

TEST(ScalarReaders, PopMatrixGivesShapeAndPlanes) {
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  // Two planes of six elements. Only the last imaginary part is non-zero, so a wrong offset of the
  // second plane shows at index 5.
  ASSERT_EQ(Mat(2, 3, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, -1})(ctx), 0);
  int64_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(ZIA_PopMatrix(ctx, &rows, &cols, &re, &im), 0);
  EXPECT_EQ(ctx->descUsed, 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  // The pointers are read before anything else is pushed, since the popped object's words are no
  // longer in use and a new object may overwrite them.
  EXPECT_EQ(ZIALoadDouble(re + 5), 6);
  EXPECT_EQ(ZIALoadDouble(im + 5), -1);

  ASSERT_EQ(Empty()(ctx), 0);
  ASSERT_EQ(ZIA_PopMatrix(ctx, &rows, &cols, &re, &im), 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(cols, 0);
  // The pointer was set by the complex matrix before, so this shows that a real matrix clears it
  // rather than leaving it alone.
  EXPECT_EQ(im, nullptr);

  // A single-precision value is refused even as a 1x1: the caller gets pointers to doubles, and
  // these elements are not stored as such.
  ASSERT_EQ(Single({1, 1}, {1})(ctx), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIA_PopMatrix(ctx, &rows, &cols, &re, &im), ZIA_ERR_WRONG_TYPE);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// --- Size arguments -----------------------------------------------------------------------------------------

struct SizeCase {
  // The arguments of one size call with the size they stand for. Rows with an error leave the
  // dimensions empty and the count 0, and neither is compared.
  const char* name;
  std::vector<Maker> args;
  int code;
  Dims dims;  // the reported dimensions (their number is the size)
  int64_t count;
};

std::vector<Maker> Scalars(int n) {
  std::vector<Maker> v;
  // All ones, so the product stays 1 and only the number of dimensions can make the call fail.
  for (int i = 0; i < n; ++i) v.push_back(R(1));
  return v;
}

// A single argument and a vector are truncated, so 2.7 gives 2x2 and [2; 3.9] gives 2x3, but in a
// list of scalars 3.5 is an error. A dimension that comes out below 1 makes the whole size 0x0,
// and it is found before the product is formed: [1e300 0] is empty, [1e300 2] too large. A single
// number may be at most 2^30 - 1, while longer forms are bounded by the element count: 2^31 by
// 2^31 is 2^62 and fits, 2^62 by 2 is 2^63 and does not.
const SizeCase kSizeCases[] = {
    {"no arguments: 1x1", {}, 0, {1, 1}, 1},
    {"(3): 3x3", {R(3)}, 0, {3, 3}, 9},
    {"(2.7): truncated", {R(2.7)}, 0, {2, 2}, 4},
    {"(-1): 0x0", {R(-1)}, 0, {0, 0}, 0},
    {"(0.5): 0x0", {R(0.5)}, 0, {0, 0}, 0},
    {"(-Inf): 0x0", {R(-kInf)}, 0, {0, 0}, 0},
    {"(3+4i): the real part", {C(3, 4)}, 0, {3, 3}, 9},
    {"(2^30-1) is the largest", {R(1073741823)}, 0, {1073741823, 1073741823}, 1073741823ll * 1073741823ll},
    {"(2^30 - 0.5) is too large", {R(1073741823.5)}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"(2e9): too large", {R(2e9)}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"(NaN): too large", {R(kNaN)}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"(Inf): too large", {R(kInf)}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"([2 3 4])", {Mat(1, 3, {2, 3, 4})}, 0, {2, 3, 4}, 24},
    {"([2; 3.9]) column, truncated", {Mat(2, 1, {2, 3.9})}, 0, {2, 3}, 6},
    {"([2 0 4]): 0x0", {Mat(1, 3, {2, 0, 4})}, 0, {0, 0}, 0},
    {"([2 NaN]): 0x0", {Mat(1, 2, {2, kNaN})}, 0, {0, 0}, 0},
    {"([1e300 0]): empty before the product", {Mat(1, 2, {1e300, 0})}, 0, {0, 0}, 0},
    {"([1e300 2]): too large", {Mat(1, 2, {1e300, 2})}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"([2^62 2]): 2^63 elements do not fit", {Mat(1, 2, {0x1p62, 2})}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"([2^31 2^31])", {Mat(1, 2, {0x1p31, 0x1p31})}, 0, {1ll << 31, 1ll << 31}, 1ll << 62},
    {"([]): no dimensions, count 1", {Empty()}, 0, {}, 1},
    {"17-element vector", {Mat(1, 17, Doubles(17, 1))}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"16-element vector", {Mat(1, 16, Doubles(16, 1))}, 0, Dims(16, 1), 1},
    {"(2, 3)", {R(2), R(3)}, 0, {2, 3}, 6},
    {"(2, 3, 4)", {R(2), R(3), R(4)}, 0, {2, 3, 4}, 24},
    {"(2, 3.5)", {R(2), R(3.5)}, ZIA_ERR_NON_INT_ARG, {}, 0},
    {"(2, -1): 0x0", {R(2), R(-1)}, 0, {0, 0}, 0},
    {"(0, 3.5): empty before the bad argument", {R(0), R(3.5)}, 0, {0, 0}, 0},
    {"(2, [1 2])", {R(2), Mat(1, 2, {1, 2})}, ZIA_ERR_NON_SCALAR_ARG, {}, 0},
    {"(2, 'a')", {R(2), Str("a")}, ZIA_ERR_WRONG_TYPE, {}, 0},
    {"(int8 3)", {Int(1, false, {1, 1}, {3})}, ZIA_ERR_WRONG_TYPE, {}, 0},
    {"(2^31, 2^31, 2^31): too large", {R(0x1p31), R(0x1p31), R(0x1p31)}, ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
    {"16 scalars", Scalars(16), 0, Dims(16, 1), 1},
    {"17 scalars", Scalars(17), ZIA_ERR_OBJ_TOO_LARGE, {}, 0},
};

// The one conversion of doubles to integers: the range test is exact at both ends of the signed word.
TEST(DoubleToInt, TruncatesInsideTheWordAndRefusesOrSaturatesOutside) {
  // The rows stand at the edges of the signed range. Doubles just below 2^63 are 1024 apart, so
  // the largest is 2^63 - 1024, which equals INT64_MAX - 1023. Beyond -2^63 the step is 2048,
  // which makes -2^63 - 2048 the first value that is too small.
  struct Case {
    double x;
    bool fits;
    int64_t truncated;   // when it fits
    int64_t saturated;
  } cases[] = {
      {2.9, true, 2, 2},
      {-2.9, true, -2, -2},
      {-0.0, true, 0, 0},
      {0x1p63 - 1024, true, INT64_MAX - 1023, INT64_MAX - 1023},  // the last double below 2^63
      {-0x1p63, true, INT64_MIN, INT64_MIN},
      {0x1p63, false, 0, INT64_MAX},
      {-0x1p63 - 2048, false, 0, INT64_MIN},
      {1e308, false, 0, INT64_MAX},
      {kInf, false, 0, INT64_MAX},
      {-kInf, false, 0, INT64_MIN},
      {kNaN, false, 0, 0},
  };
  for (const Case& c : cases) {
    // A preset that no row produces, used to show that a refused conversion leaves the output
    // alone.
    int64_t v = 77;
    EXPECT_EQ(ZIATruncToInt(c.x, &v), c.fits) << c.x;
    EXPECT_EQ(v, c.fits ? c.truncated : 77) << c.x;
    // The saturating form has no way to report failure: it gives the nearer end of the range, and
    // 0 for NaN.
    EXPECT_EQ(ZIATruncToIntSaturated(c.x), c.saturated) << c.x;
  }
}

TEST(SizeArgs, Cases) {
  for (const SizeCase& c : kSizeCases) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushAll(ctx, c.args), 0);
    ASSERT_EQ(Str("on top")(ctx), 0);  // the arguments need not be the top values
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    // Passed twice, as depth and as number. With the string on top, three arguments lie at depths
    // 3, 2 and 1, so the first one's depth equals their count.
    const int64_t n = int64_t(c.args.size());
    int64_t nDims = -1, count = -1;
    int64_t dims[ZIA_MAX_SIZE_DIMS];
    // No expected dimension is -1, so an entry counted in nDims but never written shows up in the
    // comparison.
    std::fill(std::begin(dims), std::end(dims), -1);
    EXPECT_EQ(ZIA_GetSizeArgs(ctx, n, n, &nDims, dims, &count), c.code) << c.name;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.name;
    // The outputs have no expected value after an error, so the rest is for successful rows only.
    if (c.code) continue;
    // Zero is allowed: an empty matrix as the only argument gives no dimensions and a count of 1.
    // The test also keeps the range in the next comparison valid.
    ASSERT_GE(nDims, 0) << c.name;
    EXPECT_EQ(Dims(dims, dims + nDims), c.dims) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
}

// --- Element-wise operands ----------------------------------------------------------------------------------

struct Gathered {
  // The vectors below are indexed by depth, not by the order of pushing: for operands {a, b, c},
  // entry 0 describes c.
  int code;
  int64_t nDims = 0, count = 0;
  Dims dims;
  std::vector<double*> dblRe, dblIm;
  std::vector<float*> sglRe, sglIm;
  std::vector<void*> intData;
  Ints width;
  std::vector<uint8_t> isUnsigned, nonScalar;
};

// Operands first to last (the last on top); which per-operand arrays to pass.
Gathered Gather(ZIAContext* ctx, const std::vector<Maker>& operands, bool dbl, bool sgl, bool ints) {
  EXPECT_EQ(PushAll(ctx, operands), 0);
  const size_t n = operands.size();
  Gathered g;
  // Filled with a non-null pattern, so that a slot expected to be null proves that the call wrote
  // it. These pointers must not be followed unless the call has replaced them.
  g.dblRe.assign(n, reinterpret_cast<double*>(1));
  g.dblIm = g.dblRe;
  g.sglRe.assign(n, reinterpret_cast<float*>(1));
  g.sglIm = g.sglRe;
  g.intData.assign(n, reinterpret_cast<void*>(1));
  // Here -1 and the 9 used for the flags below play the same part: neither is a valid result, so
  // an unwritten entry cannot pass.
  g.width.assign(n, -1);
  g.isUnsigned.assign(n, 9);
  g.nonScalar.assign(n, 9);
  int64_t dims[ZIA_MAX_SIZE_DIMS];
  // Passing null for a group of arrays means that the caller does not handle that class of
  // numbers, and an operand of that class then fails with ZIA_ERR_WRONG_TYPE.
  g.code = ZIA_GetScalarFunArgs(ctx, int64_t(n), &g.nDims, dims, &g.count, dbl ? g.dblRe.data() : nullptr,
                                dbl ? g.dblIm.data() : nullptr, sgl ? g.sglRe.data() : nullptr,
                                sgl ? g.sglIm.data() : nullptr, ints ? g.intData.data() : nullptr,
                                ints ? g.width.data() : nullptr, ints ? g.isUnsigned.data() : nullptr,
                                g.nonScalar.data());
  // The local array starts uninitialized, so it is read only after success and only up to the
  // reported number of dimensions.
  if (g.code == 0) g.dims.assign(dims, dims + g.nDims);
  return g;
}

TEST(ScalarFunArgs, CommonSizeFromTheNonScalars) {
  struct Case {
    const char* name;
    std::vector<Maker> operands;
    int code;
    Dims dims;
    int64_t count;
  };
  // Scalars adapt to the other operands, and non-scalars must agree in each dimension: 2x3 and 1x6
  // both have six elements and still fail. An empty matrix counts as a non-scalar, so with a
  // scalar it gives 0x0 and with a 1x2 matrix an error. If all operands are scalars the size is
  // 1x1.
  const Case cases[] = {
      {"scalar and 2x3", {R(1), Mat(2, 3, Doubles(6, 2))}, 0, {2, 3}, 6},
      {"2x3 and scalar", {Mat(2, 3, Doubles(6, 2)), C(1, 1)}, 0, {2, 3}, 6},
      {"all scalars", {R(1), R(2), R(3)}, 0, {1, 1}, 1},
      {"2x3 and 3x2", {Mat(2, 3, Doubles(6, 2)), Mat(3, 2, Doubles(6, 2))}, ZIA_ERR_INCOMP_SIZE, {}, 0},
      {"2x3 and 1x6: same count", {Mat(2, 3, Doubles(6, 2)), Mat(1, 6, Doubles(6, 2))}, ZIA_ERR_INCOMP_SIZE, {}, 0},
      {"empty and scalar", {Empty(), R(1)}, 0, {0, 0}, 0},
      {"empty and 1x2", {Empty(), Mat(1, 2, {1, 2})}, ZIA_ERR_INCOMP_SIZE, {}, 0},
      {"N-d and scalar", {DoubleND({2, 1, 2}, Doubles(4, 1)), R(2)}, 0, {2, 1, 2}, 4},
      {"N-d and 2x1", {DoubleND({2, 1, 2}, Doubles(4, 1)), Mat(2, 1, {1, 2})}, ZIA_ERR_INCOMP_SIZE, {}, 0},
      {"single without single arrays", {Single({1, 1}, {1}), R(2)}, ZIA_ERR_WRONG_TYPE, {}, 0},
      {"a list", {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_TYPE, {}, 0},
  };
  for (const Case& c : cases) {
    ZIATestEngine e(kEngineBytes);
    // Only the arrays for doubles are passed, which is why the row with a single-precision operand
    // ends in a type error.
    Gathered g = Gather(e.ctx(), c.operands, true, false, false);
    EXPECT_EQ(g.code, c.code) << c.name;
    if (c.code) continue;
    EXPECT_EQ(g.dims, c.dims) << c.name;
    EXPECT_EQ(g.count, c.count) << c.name;
  }
}

TEST(ScalarFunArgs, PerOperandSlots) {
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  // operand 0 is the top: int8 1x2; operand 1 single complex 1x2; operand 2 double scalar.
  Gathered g = Gather(ctx, {R(5), Single({1, 2}, {1, 2}, {3, 4}), Int(1, false, {1, 2}, {-1, 7})}, true, true, true);
  // The slots below hold meaningful values only after success, so the test stops here on failure.
  ASSERT_EQ(g.code, 0);
  EXPECT_EQ(g.dims, (Dims{1, 2}));
  EXPECT_EQ(g.count, 2);
  // The int8 operand: only integer slots.
  EXPECT_EQ(g.dblRe[0], nullptr);
  EXPECT_EQ(g.sglRe[0], nullptr);
  ASSERT_NE(g.intData[0], nullptr);
  // Read as a signed byte, the first element is -1; width 1 and the cleared unsigned flag tell a
  // caller to choose that type.
  EXPECT_EQ(static_cast<int8_t*>(g.intData[0])[0], -1);
  EXPECT_EQ(g.width[0], 1);
  EXPECT_EQ(g.isUnsigned[0], 0);
  EXPECT_EQ(g.nonScalar[0], 1);
  // The single operand: both planes.
  EXPECT_EQ(g.dblRe[1], nullptr);
  ASSERT_NE(g.sglIm[1], nullptr);
  // The planes are separate arrays, so index 1 of the real plane is 2 and index 0 of the imaginary
  // plane is 3.
  EXPECT_EQ(g.sglRe[1][1], 2.0f);
  EXPECT_EQ(g.sglIm[1][0], 3.0f);
  EXPECT_EQ(g.intData[1], nullptr);
  // Width 0 says that the operand is not of an integer class; its data is found through the
  // single-precision slots.
  EXPECT_EQ(g.width[1], 0);
  // The double scalar.
  ASSERT_NE(g.dblRe[2], nullptr);
  EXPECT_EQ(ZIALoadDouble(g.dblRe[2]), 5);
  // A real operand has no imaginary plane, and its slot is set to null even though the array was
  // passed.
  EXPECT_EQ(g.dblIm[2], nullptr);
  EXPECT_EQ(g.sglRe[2], nullptr);
  // The scalar takes no part in fixing the common size, which here comes from the two 1x2 operands
  // alone.
  EXPECT_EQ(g.nonScalar[2], 0);
}

// Logical and character arrays count as integer classes here, so they are read through the integer
// slots alone, while a double needs its own arrays.
TEST(ScalarFunArgs, DoubleOperandsNeedTheDoubleSlotWhenIntegersAreAsked) {
  ZIATestEngine e(kEngineBytes);
  Gathered g = Gather(e.ctx(), {R(5), Str("ab")}, false, false, true);
  EXPECT_EQ(g.code, ZIA_ERR_WRONG_TYPE);  // the double operand is not read
  ZIATestEngine e2(kEngineBytes);
  g = Gather(e2.ctx(), {Logical({2, 1}, {1, 0}), Str("ab")}, false, false, true);
  // The types are accepted now, but a 2x1 logical does not match the 1x2 string.
  EXPECT_EQ(g.code, ZIA_ERR_INCOMP_SIZE);
  ZIATestEngine e3(kEngineBytes);
  g = Gather(e3.ctx(), {Logical({1, 2}, {1, 0}), Str("ab")}, false, false, true);
  ASSERT_EQ(g.code, 0);
  // Entry 0 is the string on top, with 2 bytes per character; entry 1 is the logical array, with 1
  // byte per element. Both are reported as unsigned.
  EXPECT_EQ(g.width, (Ints{2, 1}));
  EXPECT_EQ(g.isUnsigned, (std::vector<uint8_t>{1, 1}));
}

}  // namespace
