/*
 * Checks the calls that change the type or shape of numeric values on the engine's data stack: to
 * integer, floating and logical, unification of several values, real part, complex making and
 * transposition. Tables of cases pair a source maker with an expected return code and result, and
 * most run through ExpectConversion, which builds a fresh engine, applies the call and compares
 * the whole stack. Calls that work on the top value reach it through ExpectTopOp. Separate tests
 * fill the stack almost completely to pin what a call leaves behind when it runs out of room, and
 * the count forms are tested apart because they may stop halfway.
 */
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <limits>
#include "engine/zia_convert.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

using namespace zia_test;

namespace {

constexpr int64_t kEngineBytes = 1 << 17;  // small engines keep whole-stack snapshots cheap
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Serves both as the smallest int64 and as the bit pattern of the unsigned value 2^63, because
// expected 64-bit results are written as int64.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// Tag of the results that carry an element type: singles of any shape and doubles with more than
// two dimensions. Real or complex double matrices are expected through PlainNum instead.
constexpr int64_t kTyped = ZIA_TAG_TYPED_ARRAY;

// Gives n consecutive integers, so IntSeq(8, -4) runs from -4 to 3. Used where the element count
// matters more than the values, such as arrays that outgrow their source.
Ints IntSeq(int64_t n, int64_t first) {
  Ints v;
  for (int64_t k = 0; k < n; ++k) v.push_back(first + k);
  return v;
}
Doubles DoubleSeq(int64_t n, double first) {
  Doubles v;
  for (int64_t k = 0; k < n; ++k) v.push_back(first + double(k));
  return v;
}
// Counterpart of DoubleSeq for single sources. The values used are small whole numbers that a
// float holds exactly, so the expected side can be built with DoubleSeq.
std::vector<float> FloatSeq(int64_t n, float first) {
  std::vector<float> v;
  for (int64_t k = 0; k < n; ++k) v.push_back(first + float(k));
  return v;
}

// Runs a conversion on `source` at depth 1 (a real 99 below it, a string above) and at depth 0. On success
// the neighbours are unchanged and the value reads as `want`; on failure nothing changed at all.
void ExpectConversion(const char* name, const Maker& source, const std::function<int(ZIAContext*, int64_t)>& convert,
                      int code, const Num& want) {
  // Depth 1 shows that a value in the middle of the stack can change its size without harming the
  // one above; depth 0 is the plain case with nothing on top. Each pass needs a new engine, since
  // a successful conversion has altered the stack.
  for (int64_t depth : {1, 0}) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // A failed ASSERT leaves only this helper, not the calling test, so the remaining depth is
    // skipped but the caller's table loop goes on with its next case.
    ASSERT_EQ(PushAll(ctx, {R(99), source}), 0) << name;
    if (depth == 1) {
      ASSERT_EQ(Str("top")(ctx), 0);
    }
    // Both records must be taken after the pushes and before the call. The snapshot proves that a
    // failure changed nothing, while the object list allows each neighbour to be compared after a
    // success, when offsets may have moved.
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    const auto objects = ZIAStackObjects(ctx);
    EXPECT_EQ(convert(ctx, depth), code) << name << " at depth " << depth;
    if (code) {
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << name << " at depth " << depth;
      // Failure cases carry an empty expected value, so the reading below must not run for them.
      continue;
    }
    const auto after = ZIAStackObjects(ctx);
    // The list runs from deepest to top: the front is the real 99 and the back is the string at
    // depth 1. The sizes must agree before front and back can be compared meaningfully.
    ASSERT_EQ(after.size(), objects.size()) << name;
    EXPECT_EQ(after.front(), objects.front()) << name << ": the value below changed";
    // At depth 0 the last object is the converted value itself, which is supposed to differ, so
    // the comparison with the old top holds only at depth 1.
    if (depth == 1) {
      EXPECT_EQ(after.back(), objects.back()) << name << ": the value above changed";
    }
    EXPECT_EQ(ReadNum(ctx, depth), want) << name << " at depth " << depth;
  }
}

// --- Integer conversion -------------------------------------------------------------------------------------

struct IntCase {
  const char* name;
  Maker source;
  // Target width in bytes. 1, 2, 4 and 8 are accepted; the case with width 3 expects the
  // wrong-type error even though its source is a plain number.
  int64_t width;
  bool isUnsigned;
  // With the check on, a value that would wrap, saturate or lose a fraction is reported instead of
  // converted. NaN counts as a non-integer, an infinity as out of range.
  bool check;
  int code;
  // Elements are held as int64, so unsigned 64-bit results appear as their signed bit pattern:
  // 2^64 - 1 is written -1 and 2^63 is written kMin64. Left empty when an error code is expected.
  Num want;
};

// For narrow targets a double is floored if negative, then reduced modulo 2^bits: -300.5 becomes
// -301, and -301 + 512 = 211 as uint8. 1e10 + 3 less twice 2^32 gives 1410065411 as uint32. Width
// 8 truncates instead, so -2.7 gives -2, and too large a value saturates; only negative values for
// uint64 wrap, as with -1e19, which gives 2^64 - 1e19 = 8446744073709551616. For a checked value
// that is both fractional and out of range, such as -1.5 to uint8, the non-integer error comes
// first.
const IntCase kIntCases[] = {
    // Doubles: wrap modulo 2^bits, negative non-integers floored first.
    {"200 to int8 wraps", R(200), 1, false, false, 0, IntNum(ZIA_ELEM_INT8, {1, 1}, {-56})},
    {"200 to int8, checked", R(200), 1, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"300 to uint8 wraps", R(300), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {44})},
    {"300 to uint8, checked", R(300), 1, true, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"255 to uint8, checked", R(255), 1, true, true, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {255})},
    {"-128 to int8, checked", R(-128), 1, false, true, 0, IntNum(ZIA_ELEM_INT8, {1, 1}, {-128})},
    {"-129 to int8, checked", R(-129), 1, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"-1 to uint8, checked", R(-1), 1, true, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"-1.5 to uint8", R(-1.5), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {254})},
    {"-1.5 to int8", R(-1.5), 1, false, false, 0, IntNum(ZIA_ELEM_INT8, {1, 1}, {-2})},
    {"-1.5 to uint8, checked", R(-1.5), 1, true, true, ZIA_ERR_NON_INT_ARG, {}},
    {"2.5 to int32, checked", R(2.5), 4, false, true, ZIA_ERR_NON_INT_ARG, {}},
    {"2.5 to int32 truncates", R(2.5), 4, false, false, 0, IntNum(ZIA_ELEM_INT32, {1, 1}, {2})},
    {"-300.5 to uint8", R(-300.5), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {211})},
    {"-1e-20 to uint8 floors to -1", R(-1e-20), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {255})},
    {"1e10+3 to uint32", R(1e10 + 3), 4, true, false, 0, IntNum(ZIA_ELEM_UINT32, {1, 1}, {1410065411})},
    {"-1e10 to int32", R(-1e10), 4, false, false, 0, IntNum(ZIA_ELEM_INT32, {1, 1}, {-1410065408})},
    {"2^53-1 to int16", R(0x1p53 - 1), 2, false, false, 0, IntNum(ZIA_ELEM_INT16, {1, 1}, {-1})},
    {"NaN to uint8", R(kNaN), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {0})},
    {"NaN to int8, checked", R(kNaN), 1, false, true, ZIA_ERR_NON_INT_ARG, {}},
    {"Inf to int16", R(kInf), 2, false, false, 0, IntNum(ZIA_ELEM_INT16, {1, 1}, {0})},
    {"-Inf to uint32", R(-kInf), 4, true, false, 0, IntNum(ZIA_ELEM_UINT32, {1, 1}, {0})},
    {"Inf to int32, checked", R(kInf), 4, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    // Width 8: truncation; beyond the range the value saturates, except that negative values wrap
    // modulo 2^64 for an unsigned target; NaN gives 0.
    {"-2.7 to int64", R(-2.7), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {-2})},
    {"-2^63 to int64, checked", R(-0x1p63), 8, false, true, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {kMin64})},
    {"2^63 to int64 saturates", R(0x1p63), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {INT64_MAX})},
    {"2^63 - 1024 to int64", R(0x1p63 - 1024), 8, false, false, 0,
     IntNum(ZIA_ELEM_INT64, {1, 1}, {INT64_MAX - 1023})},
    {"2^63 to uint64", R(0x1p63), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {kMin64})},
    {"2^63 to int64, checked", R(0x1p63), 8, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"2^63 to uint64, checked", R(0x1p63), 8, true, true, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {kMin64})},
    {"1e19 to uint64", R(1e19), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {int64_t(10000000000000000000ull)})},
    {"1e19 to int64 saturates", R(1e19), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {INT64_MAX})},
    {"-1e19 to int64 saturates", R(-1e19), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {kMin64})},
    {"2^64 to uint64 saturates", R(0x1p64), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {-1})},
    {"1e30 to uint64 saturates", R(1e30), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {-1})},
    {"Inf to uint64 saturates", R(kInf), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {-1})},
    {"-Inf to uint64", R(-kInf), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {0})},
    {"NaN to uint64", R(kNaN), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {0})},
    {"2^64 to uint64, checked", R(0x1p64), 8, true, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"Inf to int64 saturates", R(kInf), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {INT64_MAX})},
    {"-Inf to int64", R(-kInf), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {kMin64})},
    {"-2^64 - 2^12 to uint64 wraps", R(-0x1p64 - 0x1p12), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {-4096})},
    {"-1e19 to uint64 wraps", R(-1e19), 8, true, false, 0,
     IntNum(ZIA_ELEM_UINT64, {1, 1}, {int64_t(8446744073709551616ull)})},
    {"NaN to int64", R(kNaN), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {0})},
    {"single 2^63 to int64 saturates", Single({1, 1}, {0x1p63f}), 8, false, false, 0,
     IntNum(ZIA_ELEM_INT64, {1, 1}, {INT64_MAX})},
    {"-5 to uint64 wraps", R(-5), 8, true, false, 0, IntNum(ZIA_ELEM_UINT64, {1, 1}, {-5})},
    // Shapes, complex and empty sources.
    {"2x3 matrix to int16", Mat(2, 3, {1, -2, 3, -4, 5, 70000}), 2, false, false, 0,
     IntNum(ZIA_ELEM_INT16, {2, 3}, {1, -2, 3, -4, 5, 70000 - 65536})},
    {"3+4i drops the imaginary part", C(3, 4), 1, false, false, 0, IntNum(ZIA_ELEM_INT8, {1, 1}, {3})},
    {"N-d double keeps its shape", DoubleND({1, 2, 2}, {1, 2, 3, 4}), 4, true, false, 0,
     IntNum(ZIA_ELEM_UINT32, {1, 2, 2}, {1, 2, 3, 4})},
    {"empty to int8", Empty(), 1, false, true, 0, IntNum(ZIA_ELEM_INT8, {0, 0}, {})},
    {"a later element fails the check", Mat(1, 3, {1, 2, 256}), 1, true, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"a non-integer before an out-of-range element", Mat(1, 2, {0.5, 1000}), 1, true, true, ZIA_ERR_NON_INT_ARG, {}},
    // Singles: the remainder is truncated without adjustment.
    {"single -1.5 to uint8", Single({1, 1}, {-1.5f}), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {255})},
    {"single -1.5 to int8", Single({1, 1}, {-1.5f}), 1, false, false, 0, IntNum(ZIA_ELEM_INT8, {1, 1}, {-1})},
    {"single -1.5 to uint8, checked", Single({1, 1}, {-1.5f}), 1, true, true, ZIA_ERR_NON_INT_ARG, {}},
    {"single -300.5 to uint8", Single({1, 1}, {-300.5f}), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {212})},
    {"single 3e9 to int32", Single({1, 1}, {3e9f}), 4, false, false, 0,
     IntNum(ZIA_ELEM_INT32, {1, 1}, {-1294967296})},
    {"single 2^31 to int32, checked", Single({1, 1}, {0x1p31f}), 4, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"single NaN to int16", Single({1, 1}, {NAN}), 2, false, false, 0, IntNum(ZIA_ELEM_INT16, {1, 1}, {0})},
    {"single -Inf to int64", Single({1, 1}, {-INFINITY}), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {kMin64})},
    {"single complex 2x1", Single({2, 1}, {7, 8}, {1, 1}), 2, true, false, 0, IntNum(ZIA_ELEM_UINT16, {2, 1}, {7, 8})},
    // Integer sources.
    {"uint16 200 to uint8, checked", Int(2, true, {1, 1}, {200}), 1, true, true, 0,
     IntNum(ZIA_ELEM_UINT8, {1, 1}, {200})},
    {"uint16 300 to uint8, checked", Int(2, true, {1, 1}, {300}), 1, true, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"uint16 300 to uint8", Int(2, true, {1, 1}, {300}), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {44})},
    {"int16 -1 to uint16, checked", Int(2, false, {1, 1}, {-1}), 2, true, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"int16 -1 to uint16 re-tags", Int(2, false, {1, 1}, {-1}), 2, true, false, 0,
     IntNum(ZIA_ELEM_UINT16, {1, 1}, {65535})},
    {"int16 -200 to int8, checked", Int(2, false, {1, 1}, {-200}), 1, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"int16 -200 to int8", Int(2, false, {1, 1}, {-200}), 1, false, false, 0, IntNum(ZIA_ELEM_INT8, {1, 1}, {56})},
    {"int16 -128 to int8, checked", Int(2, false, {1, 1}, {-128}), 1, false, true, 0,
     IntNum(ZIA_ELEM_INT8, {1, 1}, {-128})},
    {"uint8 200 to int8, checked", Int(1, true, {1, 1}, {200}), 1, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"uint8 200 to int8", Int(1, true, {1, 1}, {200}), 1, false, false, 0, IntNum(ZIA_ELEM_INT8, {1, 1}, {-56})},
    {"int8 -1 to int32 sign-extends", Int(1, false, {1, 2}, {-1, 5}), 4, false, true, 0,
     IntNum(ZIA_ELEM_INT32, {1, 2}, {-1, 5})},
    {"int8 -1 to uint16 wraps", Int(1, false, {1, 1}, {-1}), 2, true, false, 0,
     IntNum(ZIA_ELEM_UINT16, {1, 1}, {65535})},
    {"uint8 255 to int16 zero-extends", Int(1, true, {1, 1}, {255}), 2, false, true, 0,
     IntNum(ZIA_ELEM_INT16, {1, 1}, {255})},
    {"uint64 max to int64, checked", Int(8, true, {1, 1}, {-1}), 8, false, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"uint64 max to int64", Int(8, true, {1, 1}, {-1}), 8, false, false, 0, IntNum(ZIA_ELEM_INT64, {1, 1}, {-1})},
    {"int64 min to uint32, checked", Int(8, false, {1, 1}, {kMin64}), 4, true, true, ZIA_ERR_OUT_OF_RANGE_ARG, {}},
    {"int64 2^32+7 to uint32", Int(8, false, {1, 1}, {(1ll << 32) + 7}), 4, true, false, 0,
     IntNum(ZIA_ELEM_UINT32, {1, 1}, {7})},
    {"int32 2x2x2 to int8 keeps the shape", Int(4, false, {2, 2, 2}, IntSeq(8, -4)), 1, false, false, 0,
     IntNum(ZIA_ELEM_INT8, {2, 2, 2}, IntSeq(8, -4))},
    {"char to uint16 becomes numeric", Str("AB"), 2, true, false, 0, IntNum(ZIA_ELEM_UINT16, {1, 2}, {65, 66})},
    {"char to int8", Str("A\xe9"), 1, false, false, 0, IntNum(ZIA_ELEM_INT8, {1, 2}, {65, -23})},
    {"logical to int32", Logical({2, 1}, {1, 0}), 4, false, true, 0, IntNum(ZIA_ELEM_INT32, {2, 1}, {1, 0})},
    {"logical to uint8 becomes numeric", Logical({1, 1}, {1}), 1, true, false, 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {1})},
    // Other values.
    {"width 3", R(1), 3, false, false, ZIA_ERR_WRONG_TYPE, {}},
    {"a list", Coll(ZIA_COLL_LIST), 1, false, false, ZIA_ERR_WRONG_TYPE, {}},
    {"null", Null(), 1, false, false, ZIA_ERR_WRONG_TYPE, {}},
    {"a function reference", Binary(ZIA_TAG_FUNCTION_REF, 8), 1, false, false, ZIA_ERR_WRONG_TYPE, {}},
};

// Singles and doubles differ on negative fractions: -300.5 as a single is cut to -300 and gives
// 212 in uint8, where the double gives 211. Integer sources keep their low bits, so 300 becomes 44
// in uint8 and -200 becomes 56 in int8. Widening follows the signedness of the source: int8 -1 is
// extended to 65535 in uint16, while uint8 255 stays 255 in int16. Character and logical sources
// lose their tag and come out as ordinary integers.
TEST(NumToInt, Cases) {
  for (const IntCase& c : kIntCases) {
    ExpectConversion(
        c.name, c.source,
        [&](ZIAContext* ctx, int64_t depth) { return ZIA_NumToInt(ctx, depth, c.width, c.isUnsigned, c.check); },
        c.code, c.want);
  }
}

// --- Floating conversion ------------------------------------------------------------------------------------

struct FloatCase {
  const char* name;
  Maker source;
  // Chooses the target: true for single, false for double.
  bool single;
  int code;
  Num want;
  // Expected value of the flag that the call writes. It is false when the value already has the
  // target type and also when the call fails without converting anything.
  bool changed;
};

// Three kinds of case matter here. Widening rows such as int8 1x40 grow from 9 words to 40, so
// elements must not be overwritten before they are read. Rounding is to nearest with ties to even:
// 2^53 + 1 becomes 2^53 as a double, 16777217 becomes 16777216 as a single, and the uint64 maximum
// becomes 2^64. For doubles near the float limit, 0x1.ffffffp127 lies exactly halfway between
// FLT_MAX and 2^128 and therefore becomes infinity, while 3.4028235e38 still rounds down to
// FLT_MAX.
const FloatCase kFloatCases[] = {
    {"int8 row to double", Int(1, false, {1, 3}, {-1, 2, 127}), false, 0, PlainNum({1, 3}, {-1, 2, 127}), true},
    {"uint8 255 to double", Int(1, true, {1, 1}, {255}), false, 0, PlainNum({1, 1}, {255}), true},
    {"int8 1x40 to double (grows past its source)", Int(1, false, {1, 40}, IntSeq(40, -20)), false, 0,
     PlainNum({1, 40}, DoubleSeq(40, -20)), true},
    {"uint16 5x7 to double", Int(2, true, {5, 7}, IntSeq(35, 65500)), false, 0,
     PlainNum({5, 7}, DoubleSeq(35, 65500)), true},
    {"int32 min to double", Int(4, false, {1, 1}, {-2147483648ll}), false, 0, PlainNum({1, 1}, {-2147483648.0}), true},
    {"int64 2^53+1 rounds to nearest", Int(8, false, {1, 1}, {(1ll << 53) + 1}), false, 0,
     PlainNum({1, 1}, {0x1p53}), true},
    {"uint64 max reads unsigned", Int(8, true, {1, 1}, {-1}), false, 0, PlainNum({1, 1}, {0x1p64}), true},
    {"char to double", Str("AB"), false, 0, PlainNum({1, 2}, {65, 66}), true},
    {"logical to double", Logical({2, 1}, {1, 0}), false, 0, PlainNum({2, 1}, {1, 0}), true},
    {"empty int8 to double", Int(1, false, {0, 0}, {}), false, 0, PlainNum({0, 0}, {}), true},
    {"uint8 3x1x2 to N-d double", Int(1, true, {3, 1, 2}, IntSeq(6, 250)), false, 0,
     TypedNum(kTyped, ZIA_ELEM_DOUBLE, {3, 1, 2}, DoubleSeq(6, 250)), true},
    {"single row to double", Single({1, 3}, {0.5f, -2, 1e30f}), false, 0, PlainNum({1, 3}, {0.5, -2, double(1e30f)}),
     true},
    {"single 1x20 to double", Single({1, 20}, FloatSeq(20, -3)), false, 0, PlainNum({1, 20}, DoubleSeq(20, -3)), true},
    {"complex single 2x2 to double", Single({2, 2}, {1, 2, 3, 4}, {5, 6, 7, 8}), false, 0,
     PlainNum({2, 2}, {1, 2, 3, 4}, {5, 6, 7, 8}), true},
    {"complex single 1x20 to double", Single({1, 20}, FloatSeq(20, 1), FloatSeq(20, -50)), false, 0,
     PlainNum({1, 20}, DoubleSeq(20, 1), DoubleSeq(20, -50)), true},
    {"complex single 2x1x2 to N-d double", Single({2, 1, 2}, {1, 2, 3, 4}, {0, 0, 0, -1}), false, 0,
     TypedNum(kTyped, ZIA_ELEM_COMPLEX_DOUBLE, {2, 1, 2}, {1, 2, 3, 4}, {0, 0, 0, -1}), true},
    {"single NaN to double", Single({1, 1}, {NAN}), false, 0, PlainNum({1, 1}, {kNaN}), true},
    {"empty single to double", Single({0, 0}, {}), false, 0, PlainNum({0, 0}, {}), true},
    {"double stays double", Mat(1, 2, {1, 2}), false, 0, PlainNum({1, 2}, {1, 2}), false},
    {"N-d double stays double", DoubleND({1, 1, 2}, {1, 2}), false, 0,
     TypedNum(kTyped, ZIA_ELEM_DOUBLE, {1, 1, 2}, {1, 2}), false},

    {"int16 row to single", Int(2, false, {1, 3}, {-1, 2, 300}), true, 0,
     TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 3}, {-1, 2, 300}), true},
    {"int16 1x40 to single (grows past its source)", Int(2, false, {1, 40}, IntSeq(40, -20)), true, 0,
     TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 40}, DoubleSeq(40, -20)), true},
    {"int64 row to single (narrows)", Int(8, false, {1, 5}, {1, -2, (1ll << 53) + 1, 16777217, kMin64}), true, 0,
     TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 5}, {1, -2, 0x1p53, 16777216, -0x1p63}), true},
    {"int32 2x2x2 to single", Int(4, false, {2, 2, 2}, IntSeq(8, 1)), true, 0,
     TypedNum(kTyped, ZIA_ELEM_SINGLE, {2, 2, 2}, DoubleSeq(8, 1)), true},
    {"char to single", Str("a"), true, 0, TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {97}), true},
    {"double to single rounds", Mat(1, 3, {0.1, -1.5, 1e-50}), true, 0,
     TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 3}, {double(0.1f), -1.5, 0}), true},
    {"double beyond the float range", Mat(1, 5, {3.4028235e38, 0x1.ffffffp127, 1e39, -1e39, -kInf}), true, 0,
     TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 5}, {FLT_MAX, kInf, kInf, -kInf, -kInf}), true},
    {"double NaN to single", R(kNaN), true, 0, TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {kNaN}), true},
    {"complex double to single", Mat(1, 3, {1, 2, 3}, {4, 5, 6}), true, 0,
     TypedNum(kTyped, ZIA_ELEM_COMPLEX_SINGLE, {1, 3}, {1, 2, 3}, {4, 5, 6}), true},
    {"empty double to single", Empty(), true, 0, TypedNum(kTyped, ZIA_ELEM_SINGLE, {0, 0}, {}), true},
    {"N-d double to single", DoubleND({1, 1, 3}, {1, 2, 3}), true, 0,
     TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1, 3}, {1, 2, 3}), true},
    {"single stays single", Single({1, 1}, {2}), true, 0, TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {2}), false},

    {"a list", Coll(ZIA_COLL_LIST), false, ZIA_ERR_WRONG_TYPE, {}, false},
    {"null", Null(), true, ZIA_ERR_WRONG_TYPE, {}, false},
    {"a key", Key(), false, ZIA_ERR_WRONG_TYPE, {}, false},
};

TEST(NumToFloat, Cases) {
  for (const FloatCase& c : kFloatCases) {
    // 7 is neither of the expected flag values, so the test notices if the call leaves the flag
    // unwritten. That includes failing calls, which must write 0 here.
    uint8_t changed = 7;
    ExpectConversion(
        c.name, c.source,
        [&](ZIAContext* ctx, int64_t depth) { return ZIA_NumToFloat(ctx, depth, c.single, &changed); }, c.code,
        c.want);
    // The helper has run the conversion at both depths by now, so this sees the flag from the last
    // run, the one at depth 0.
    EXPECT_EQ(changed, c.changed ? 1 : 0) << c.name;
  }
}

// A negative depth -n stands for the top n values. They are converted one by one from the deepest
// up, with no check of all types beforehand, so a failure in the middle leaves a mixed stack.
TEST(NumToFloat, CountFormConvertsDeepestFirstAndKeepsThemOnFailure) {
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  const std::vector<Maker> values = {Str("below"), Int(1, false, {1, 2}, {1, 2}), Coll(ZIA_COLL_LIST),
                                     Int(2, false, {1, 1}, {3})};
  ASSERT_EQ(PushAll(ctx, values), 0);
  const auto objects = ZIAStackObjects(ctx);
  uint8_t changed = 0;
  // The three values are the int8 row, the list and the int16 scalar. The row becomes double, the
  // list stops the call, and the scalar above it is never reached.
  EXPECT_EQ(ZIA_NumToFloat(ctx, -3, false, &changed), ZIA_ERR_WRONG_TYPE);
  // The flag reports the conversion already done even though the call itself returns an error.
  EXPECT_EQ(changed, 1);
  const auto after = ZIAStackObjects(ctx);
  EXPECT_EQ(after[0], objects[0]);
  EXPECT_EQ(ReadNum(ctx, 2), PlainNum({1, 2}, {1, 2}));
  EXPECT_EQ(after[2], objects[2]);
  EXPECT_EQ(after[3], objects[3]);  // after the failure: not converted

  ASSERT_EQ(ZIA_RemoveObjects(ctx, 1, 1), 0);  // drop the list
  // With the list gone, the two remaining values start from different types: the row is a double
  // since the call above and the scalar is still int16. Both must end as singles.
  EXPECT_EQ(ZIA_NumToFloat(ctx, -2, true, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ReadNum(ctx, 1), TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 2}, {1, 2}));
  EXPECT_EQ(ReadNum(ctx, 0), TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {3}));
}

// --- Unification --------------------------------------------------------------------------------------------

struct UnifyCase {
  const char* name;
  std::vector<Maker> values;  // first deepest
  int code;
  // Same order as the values, deepest first, and empty when an error is expected.
  std::vector<Num> want;
};

// Double wins over single and single over the integers. Among integers the wider one wins,
// whatever its sign: uint8 with int16 gives int16, and int64 beats uint32. In the case of equal
// width, logical as uint8 with int8, the unsigned type wins. Values go to the common type
// unchecked, so an int8 -1 meeting a uint16 turns into 65535 instead of raising an error.
const UnifyCase kUnifyCases[] = {
    {"uint8 200 with int16 1", {Int(1, true, {1, 1}, {200}), Int(2, false, {1, 1}, {1})}, 0,
     {IntNum(ZIA_ELEM_INT16, {1, 1}, {200}), IntNum(ZIA_ELEM_INT16, {1, 1}, {1})}},
    {"int8 -1 with uint16 5", {Int(1, false, {1, 1}, {-1}), Int(2, true, {1, 1}, {5})}, 0,
     {IntNum(ZIA_ELEM_UINT16, {1, 1}, {65535}), IntNum(ZIA_ELEM_UINT16, {1, 1}, {5})}},
    {"int32 with single", {Int(4, false, {1, 2}, {-7, 8}), Single({1, 1}, {0.5f})}, 0,
     {TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 2}, {-7, 8}), TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {0.5})}},
    {"single with double", {Single({1, 1}, {0.5f}), R(2)}, 0, {PlainNum({1, 1}, {0.5}), PlainNum({1, 1}, {2})}},
    {"double with int8 and char", {R(2), Int(1, false, {1, 1}, {-3}), Str("a")}, 0,
     {PlainNum({1, 1}, {2}), PlainNum({1, 1}, {-3}), PlainNum({1, 1}, {97})}},
    {"char counts as uint16", {Str("a"), Int(1, false, {1, 1}, {-1})}, 0,
     {IntNum(ZIA_ELEM_UINT16, {1, 1}, {97}), IntNum(ZIA_ELEM_UINT16, {1, 1}, {65535})}},
    {"logical counts as uint8", {Logical({1, 1}, {1}), Int(1, false, {1, 1}, {-1})}, 0,
     {IntNum(ZIA_ELEM_UINT8, {1, 1}, {1}), IntNum(ZIA_ELEM_UINT8, {1, 1}, {255})}},
    {"int64 wins over uint32", {Int(4, true, {1, 1}, {4000000000ll}), Int(8, false, {1, 1}, {-1})}, 0,
     {IntNum(ZIA_ELEM_INT64, {1, 1}, {4000000000ll}), IntNum(ZIA_ELEM_INT64, {1, 1}, {-1})}},
    {"same class stays", {Int(2, false, {1, 1}, {1}), Int(2, false, {1, 1}, {2})}, 0,
     {IntNum(ZIA_ELEM_INT16, {1, 1}, {1}), IntNum(ZIA_ELEM_INT16, {1, 1}, {2})}},
    {"a list with anything", {Int(1, false, {1, 1}, {1}), Coll(ZIA_COLL_LIST), R(2)}, ZIA_ERR_WRONG_TYPE, {}},
    {"a string is fine, null is not", {Str("ab"), Null()}, ZIA_ERR_WRONG_TYPE, {}},
};

TEST(UnifyTypes, Cases) {
  for (const UnifyCase& c : kUnifyCases) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // The 99 lies just below the n values that are unified and must come through untouched.
    ASSERT_EQ(PushAll(ctx, {R(99)}), 0);
    ASSERT_EQ(PushAll(ctx, c.values), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    const int64_t n = int64_t(c.values.size());
    EXPECT_EQ(ZIA_UnifyTypes(ctx, n), c.code) << c.name;
    if (c.code) {
      // A wrong type is an all-or-nothing failure, even when convertible values lie below it as in
      // the list case. NumToFloat's count form, by contrast, keeps what it converted before the
      // bad value.
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.name;
      continue;
    }
    EXPECT_EQ(ReadNum(ctx, n), PlainNum({1, 1}, {99})) << c.name;
    // The values are stored deepest first but read by depth, so with n = 3, value 0 is at depth 2
    // and value 2 at depth 0.
    for (int64_t k = 0; k < n; ++k) EXPECT_EQ(ReadNum(ctx, n - 1 - k), c.want[size_t(k)]) << c.name << " value " << k;
  }
}

// Running out of room is found only during the conversions, so unlike a wrong type it can leave
// some values converted and others not.
TEST(UnifyTypes, CapacityFailureKeepsEarlierConversions) {
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  // The deepest (int8 1x3) shrinks by 2 words as a double; the top (int8 1x40, 9 words) then needs 31 more
  // words and finds 30.
  ASSERT_EQ(PushWithFreeWords(ctx, {Int(1, false, {1, 3}, {1, 2, 3}), R(5), Int(1, false, {1, 40}, IntSeq(40, 0))}, 28),
            0);
  // Only the top object is recorded, because the value at the bottom is expected to change before
  // the failure.
  const auto top = ZIAStackObjects(ctx, 1);
  // The 28 free words plus the 2 released by the deepest value make the 30 that the top finds, one
  // short of its need. The 5 in the middle is already a double and takes no room.
  EXPECT_EQ(ZIA_UnifyTypes(ctx, 3), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(ReadNum(ctx, 2), PlainNum({1, 3}, {1, 2, 3}));
  EXPECT_EQ(ZIAStackObjects(ctx, 1), top);
}

// --- Capacity failures change nothing -----------------------------------------------------------------------

TEST(Conversions, CapacityFailuresChangeNothing) {
  struct Case {
    const char* name;
    Maker value;
    // Free data words left after the value is pushed. Each case gives one word less than its
    // operation needs, so a change in the space a conversion takes can turn the expected failure
    // into a success.
    int64_t freeWords;
    std::function<int(ZIAContext*)> act;
    int code;
  };
  // Conversions that build a new array need room for the entire result beside the source, even if
  // that result is smaller. With two dimensions it has a 4-word header: double 1x4 to single needs
  // 4 + 2 = 6 words and finds 5, and to int8 or logical it needs 4 + 1 = 5 and finds 4. Integers
  // widened to double grow where they are, so int8 1x40 needs only 40 - 9 = 31. Making a value
  // complex adds just the second plane: 4 words for four doubles, 2 for four singles.
  const Case cases[] = {
      {"int8 1x40 to double needs 31 words", Int(1, false, {1, 40}, IntSeq(40, 0)), 30,
       [](ZIAContext* ctx) { return ZIA_NumToFloat(ctx, 0, false, nullptr); }, ZIA_ERR_DATA_OVERFLOW},
      {"int8 1x40 to double at depth 1", Int(1, false, {1, 40}, IntSeq(40, 0)), 30,
       [](ZIAContext* ctx) {
         // Puts something above the value, so the conversion has to make room in the middle of the
         // stack.
         if (int code = ZIA_PushEmptyArray(ctx)) return code;
         return ZIA_NumToFloat(ctx, 1, false, nullptr);
       },
       ZIA_ERR_DATA_OVERFLOW},
      {"double 1x4 to single needs a new array", Mat(1, 4, {1, 2, 3, 4}), 5,
       [](ZIAContext* ctx) { return ZIA_NumToFloat(ctx, 0, true, nullptr); }, ZIA_ERR_DATA_OVERFLOW},
      {"double to int8 needs a new array", Mat(1, 4, {1, 2, 3, 4}), 4,
       [](ZIAContext* ctx) { return ZIA_NumToInt(ctx, 0, 1, false, false); }, ZIA_ERR_DATA_OVERFLOW},
      {"double to logical needs a new array", Mat(1, 4, {1, 2, 3, 4}), 4,
       [](ZIAContext* ctx) { return ZIA_NumToBoolean(ctx, 0); }, ZIA_ERR_DATA_OVERFLOW},
      {"make complex needs a plane", Mat(1, 4, {1, 2, 3, 4}), 3,
       [](ZIAContext* ctx) { return ZIA_MakeComplex(ctx, nullptr); }, ZIA_ERR_DATA_OVERFLOW},
      {"make complex of a single 1x4 needs 2 words", Single({1, 4}, {1, 2, 3, 4}), 1,
       [](ZIAContext* ctx) { return ZIA_MakeComplex(ctx, nullptr); }, ZIA_ERR_DATA_OVERFLOW},
      {"transposing a 2x2 needs a copy", Mat(2, 2, {1, 2, 3, 4}), 3,
       [](ZIAContext* ctx) { return ZIA_Transpose(ctx); }, ZIA_ERR_DATA_OVERFLOW},
  };
  for (const Case& c : cases) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushWithFreeWords(ctx, {c.value}, c.freeWords), 0) << c.name;
    // The branch is picked by the text "depth 1" in the case name, so renaming that case also
    // changes how it is checked.
    if (std::string(c.name).find("depth 1") != std::string::npos) {
      // The empty array pushed by the action takes no data words.
      const ZIASnapshot before = ZIATakeSnapshot(ctx);
      EXPECT_EQ(c.act(ctx), c.code) << c.name;
      // The empty array came from the action itself and must be taken off again before the stack
      // can match the snapshot made ahead of it.
      EXPECT_EQ(ZIA_RemoveObjects(ctx, 0, 1), 0);
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.name;
      continue;
    }
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    EXPECT_EQ(c.act(ctx), c.code) << c.name;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.name;
  }
}

// --- Logical conversion -------------------------------------------------------------------------------------

TEST(NumToBoolean, Cases) {
  constexpr int64_t kLogical = ZIA_TAG_LOGICAL_ARRAY;
  const struct {
    const char* name;
    Maker source;
    int code;
    // The result has uint8 elements under the logical tag; it is the tag that tells it from an
    // ordinary uint8 array.
    Num want;
  } cases[] = {
      {"double [0 2 NaN -0]", Mat(1, 4, {0, 2, kNaN, -0.0}), 0, IntNum(ZIA_ELEM_UINT8, {1, 4}, {0, 1, 1, 0}, kLogical)},
      {"complex [0+1i 0]", Mat(2, 1, {0, 0}, {1, 0}), 0, IntNum(ZIA_ELEM_UINT8, {2, 1}, {1, 0}, kLogical)},
      {"N-d double", DoubleND({1, 1, 2}, {0, 5}), 0, IntNum(ZIA_ELEM_UINT8, {1, 1, 2}, {0, 1}, kLogical)},
      {"empty double", Empty(), 0, IntNum(ZIA_ELEM_UINT8, {0, 0}, {}, kLogical)},
      {"int8 in place", Int(1, false, {1, 3}, {0, -3, 1}), 0, IntNum(ZIA_ELEM_UINT8, {1, 3}, {0, 1, 1}, kLogical)},
      {"uint8 in place", Int(1, true, {1, 2}, {255, 0}), 0, IntNum(ZIA_ELEM_UINT8, {1, 2}, {1, 0}, kLogical)},
      {"uint16 [0 256]", Int(2, true, {1, 2}, {0, 256}), 0, IntNum(ZIA_ELEM_UINT8, {1, 2}, {0, 1}, kLogical)},
      {"int64 min", Int(8, false, {1, 1}, {kMin64}), 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {1}, kLogical)},
      {"char", Str("a"), 0, IntNum(ZIA_ELEM_UINT8, {1, 1}, {1}, kLogical)},
      {"logical stays", Logical({1, 2}, {1, 0}), 0, IntNum(ZIA_ELEM_UINT8, {1, 2}, {1, 0}, kLogical)},
      {"single", Single({1, 1}, {1}), ZIA_ERR_WRONG_TYPE, {}},
      {"a list", Coll(ZIA_COLL_LIST), ZIA_ERR_WRONG_TYPE, {}},
  };
  for (const auto& c : cases)
    ExpectConversion(c.name, c.source, [](ZIAContext* ctx, int64_t depth) { return ZIA_NumToBoolean(ctx, depth); },
                     c.code, c.want);
}

// --- Real part and complex making (top value) ---------------------------------------------------------------

void ExpectTopOp(const char* name, const Maker& source, const std::function<int(ZIAContext*)>& op, int code,
                 const Num& want) {
  ExpectConversion(
      name, source,
      [&](ZIAContext* ctx, int64_t depth) {
        // Rolling two objects by one place swaps them, which brings the tested value from depth 1
        // to the top.
        if (depth != 0) ZIA_RollObjectsN(ctx, 2, 1);  // these work on the top only
        int result = op(ctx);
        // A second swap restores the order, also after an error. Without it the neighbour checks
        // and the unchanged-stack check in ExpectConversion would compare the wrong objects.
        if (depth != 0) ZIA_RollObjectsN(ctx, 2, 1);
        return result;
      },
      code, want);
}

// A complex source keeps its real plane and its shape, while a real or empty one passes through
// with success. The single cases use both odd and even counts because of how planes meet 8-byte
// words: three floats end in the middle of a word that the imaginary plane shares, and four end on
// a word boundary. Only double and single sources are accepted; integers and characters give the
// wrong-type error.
TEST(RealPart, Cases) {
  const struct {
    const char* name;
    Maker source;
    int code;
    Num want;
  } cases[] = {
      {"complex 1x2", Mat(1, 2, {1, 2}, {3, 4}), 0, PlainNum({1, 2}, {1, 2})},
      {"real stays", Mat(1, 2, {1, 2}), 0, PlainNum({1, 2}, {1, 2})},
      {"empty stays", Empty(), 0, PlainNum({0, 0}, {})},
      {"complex N-d", DoubleND({1, 1, 2}, {1, 2}, {3, 4}), 0, TypedNum(kTyped, ZIA_ELEM_DOUBLE, {1, 1, 2}, {1, 2})},
      {"complex single, odd count", Single({1, 3}, {1, 2, 3}, {4, 5, 6}), 0,
       TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 3}, {1, 2, 3})},
      {"complex single, even count", Single({2, 2}, {1, 2, 3, 4}, {4, 5, 6, 7}), 0,
       TypedNum(kTyped, ZIA_ELEM_SINGLE, {2, 2}, {1, 2, 3, 4})},
      {"real single stays", Single({1, 1}, {2}), 0, TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 1}, {2})},
      {"int8", Int(1, false, {1, 1}, {1}), ZIA_ERR_WRONG_TYPE, {}},
      {"char", Str("a"), ZIA_ERR_WRONG_TYPE, {}},
      {"a list", Coll(ZIA_COLL_LIST), ZIA_ERR_WRONG_TYPE, {}},
  };
  for (const auto& c : cases)
    ExpectTopOp(c.name, c.source, [](ZIAContext* ctx) { return ZIA_RealPart(ctx); }, c.code, c.want);
}

// A real source gains an imaginary plane of zeros and a complex one keeps its own. Empty arrays
// succeed but stay real, since they have no elements to give a second plane. Integers and logicals
// are refused instead of being converted first.
TEST(MakeComplex, Cases) {
  const struct {
    const char* name;
    Maker source;
    int code;
    Num want;
    // Equals the header plus the real plane. Plain matrices have no header in the payload, so two
    // doubles give 16. Typed arrays have 16 bytes plus 8 per dimension: a single 1x3 gives 32 + 12
    // = 44, and a double 1x1x2 gives 40 + 16 = 56.
    int64_t imOffsetBytes;  // from the payload start
  } cases[] = {
      {"real 1x2", Mat(1, 2, {1, 2}), 0, PlainNum({1, 2}, {1, 2}, {0, 0}), 16},
      {"complex stays", Mat(1, 2, {1, 2}, {3, 4}), 0, PlainNum({1, 2}, {1, 2}, {3, 4}), 16},
      {"empty stays real", Empty(), 0, PlainNum({0, 0}, {}), 0},
      {"N-d real", DoubleND({1, 1, 2}, {1, 2}), 0, TypedNum(kTyped, ZIA_ELEM_COMPLEX_DOUBLE, {1, 1, 2}, {1, 2}, {0, 0}),
       56},
      {"single 1x3", Single({1, 3}, {1, 2, 3}), 0,
       TypedNum(kTyped, ZIA_ELEM_COMPLEX_SINGLE, {1, 3}, {1, 2, 3}, {0, 0, 0}), 44},
      {"complex single stays", Single({1, 1}, {1}, {2}), 0, TypedNum(kTyped, ZIA_ELEM_COMPLEX_SINGLE, {1, 1}, {1}, {2}),
       36},
      {"empty single stays real", Single({0, 0}, {}), 0, TypedNum(kTyped, ZIA_ELEM_SINGLE, {0, 0}, {}), 32},
      {"int16", Int(2, false, {1, 1}, {1}), ZIA_ERR_WRONG_TYPE, {}, 0},
      {"logical", Logical({1, 1}, {1}), ZIA_ERR_WRONG_TYPE, {}, 0},
  };
  for (const auto& c : cases) {
    ExpectTopOp(c.name, c.source, [](ZIAContext* ctx) { return ZIA_MakeComplex(ctx, nullptr); }, c.code, c.want);
    // After an error there is no imaginary plane whose address could be checked.
    if (c.code) continue;
    // The helper above passes null for the output pointer, which the call accepts. A second engine
    // with only this value on it is used to check the returned address.
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(c.source(ctx), 0);
    void* im = nullptr;
    ASSERT_EQ(ZIA_MakeComplex(ctx, &im), 0);
    // The address is compared as a distance in bytes from the payload start, because the imaginary
    // plane of a single array may begin in the middle of an 8-byte word.
    EXPECT_EQ(static_cast<unsigned char*>(im) - reinterpret_cast<unsigned char*>(ZIAPayloadAt(ctx, 0)),
              c.imOffsetBytes)
        << c.name;
  }
}

// --- Transposition ------------------------------------------------------------------------------------------

TEST(Transpose, Cases) {
  const struct {
    const char* name;
    Maker source;
    int code;
    // Type and tag must survive the operation: characters stay characters and logicals stay
    // logical. Numeric or not, the element width decides the copying, which is why widths from 1
    // to 8 bytes appear among the cases.
    Num want;
  } cases[] = {
      {"1x5 row", Mat(1, 5, {1, 2, 3, 4, 5}), 0, PlainNum({5, 1}, {1, 2, 3, 4, 5})},
      {"3x1 column", Mat(3, 1, {1, 2, 3}, {4, 5, 6}), 0, PlainNum({1, 3}, {1, 2, 3}, {4, 5, 6})},
      {"2x3 matrix", Mat(2, 3, {1, 2, 3, 4, 5, 6}), 0, PlainNum({3, 2}, {1, 4, 2, 5, 3, 6})},
      {"complex 2x2", Mat(2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}), 0, PlainNum({2, 2}, {1, 3, 2, 4}, {5, 7, 6, 8})},
      {"empty", Empty(), 0, PlainNum({0, 0}, {})},
      {"2x3 char stays char", Chars({2, 3}, "abcdef"), 0,
       IntNum(ZIA_ELEM_UINT16, {3, 2}, {'a', 'd', 'b', 'e', 'c', 'f'}, ZIA_TAG_CHAR_ARRAY)},
      {"1x3 char: dimensions only", Str("abc"), 0,
     IntNum(ZIA_ELEM_UINT16, {3, 1}, {'a', 'b', 'c'}, ZIA_TAG_CHAR_ARRAY)},
      {"3x1 char: dimensions only", Chars({3, 1}, "abc"), 0,
       IntNum(ZIA_ELEM_UINT16, {1, 3}, {'a', 'b', 'c'}, ZIA_TAG_CHAR_ARRAY)},
      {"2x2 logical", Logical({2, 2}, {1, 0, 0, 1}), 0,
       IntNum(ZIA_ELEM_UINT8, {2, 2}, {1, 0, 0, 1}, ZIA_TAG_LOGICAL_ARRAY)},
      {"3x2 int16", Int(2, false, {3, 2}, {1, -2, 3, -4, 5, -6}), 0,
       IntNum(ZIA_ELEM_INT16, {2, 3}, {1, 3, 5, -2, -4, -6})},
      {"2x2 uint64", Int(8, true, {2, 2}, {1, 2, 3, -1}), 0, IntNum(ZIA_ELEM_UINT64, {2, 2}, {1, 3, 2, -1})},
      {"3x3 int8 (padding kept zero)", Int(1, false, {3, 3}, IntSeq(9, 1)), 0,
       IntNum(ZIA_ELEM_INT8, {3, 3}, {1, 4, 7, 2, 5, 8, 3, 6, 9})},
      {"complex single 2x3", Single({2, 3}, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}), 0,
       TypedNum(kTyped, ZIA_ELEM_COMPLEX_SINGLE, {3, 2}, {1, 4, 2, 5, 3, 6}, {7, 10, 8, 11, 9, 12})},
      {"empty single", Single({0, 0}, {}), 0, TypedNum(kTyped, ZIA_ELEM_SINGLE, {0, 0}, {})},
      {"2x2x2 int8", Int(1, false, {2, 2, 2}, IntSeq(8, 0)), ZIA_ERR_NON_MATRIX, {}},
      {"N-d double", DoubleND({1, 2, 2}, {1, 2, 3, 4}), ZIA_ERR_NON_MATRIX, {}},
      {"a cell array", Coll(ZIA_COLL_CELL_ARRAY), ZIA_ERR_WRONG_TYPE, {}},
      {"null", Null(), ZIA_ERR_WRONG_TYPE, {}},
  };
  // The two refusals are distinct: a numeric array with three dimensions gives the non-matrix
  // error, while a cell array or null gives the wrong-type error. In both cases the helper also
  // requires the stack to be unchanged.
  for (const auto& c : cases)
    ExpectTopOp(c.name, c.source, [](ZIAContext* ctx) { return ZIA_Transpose(ctx); }, c.code, c.want);
}

}  // namespace
