// Named arguments: counting, finding, popping with scalar reading, and bringing the pairs to the top.
#include <cmath>
#include <limits>
#include "collection_words.h"

namespace {

using namespace collection_words;

const Obj kR1 = Real(1), kR2 = Real(2), kR5 = Real(5);
const Obj kTol = Key(kKeyTol), kA = Key(kKeyA), kB = Key(kKeyB);

// 1-by-1 typed arrays: element type and the element's bits.
Obj Scalar(int64_t tag, int64_t elementType, int64_t bits) { return {2, 5, tag, elementType, 2, 1, 1, bits}; }
Obj Uint8(uint8_t x) { return Scalar(5, 129, x); }
// The cast to uint8_t keeps the sign out of the upper bytes of the word: -3 is stored as 253, not
// as a word of set bits.
Obj Int8(int8_t x) { return Scalar(5, 1, uint8_t(x)); }
Obj Uint64(uint64_t x) { return Scalar(5, 136, int64_t(x)); }
Obj Single(float x) { return Scalar(5, 66, std::bit_cast<uint32_t>(x)); }
Obj ComplexSingle(float re, float im) {
  // The real part fills the low 32 bits and the imaginary part the high 32. Both go through
  // uint32_t, so a negative real part cannot spread its sign bit into the imaginary half.
  return Scalar(5, 67, std::bit_cast<uint32_t>(re) | int64_t(std::bit_cast<uint32_t>(im)) << 32);
}
Obj Logical(bool x) { return Scalar(7, 129, x); }

TEST(ZIANamedArgs, CountAndFind) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  // Depths: 6 key tol (below the arguments), 5 (1), 4 key a, 3 (2), 2 key tol, 1 (5), 0 key b.
  ASSERT_EQ(PushAll(ctx, {kTol, kR1, kA, kR2, kTol, kR5, kB}), 0);
  // A key counts when its depth lies from 1 to n - 1, since its value sits one place above it.
  // With n = 6 the keys at depths 4 and 2 count, which gives 2; n = 7 also takes in the one at
  // depth 6. A depth of -1 means not found.
  struct Row {
    int64_t n, key, depth, count;
  } rows[] = {
      {6, kKeyTol, 1, 2},   // neither the key below the arguments nor the one on top counts
      {7, kKeyTol, 5, 3},   // now the deeper one does, and it is found first
      {6, kKeyA, 3, 2},     //
      {6, kKeyB, -1, 2},    // a key on top has no value
      {6, kKeyC, -1, 2},    //
      {6, 0, -1, 2},        // key 0 never matches
      {2, kKeyTol, -1, 0},  // the argument at depth 2 lies outside n
      {1, kKeyB, -1, 0},
      {0, kKeyB, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "n " << r.n << " key " << r.key);
    EXPECT_EQ(ZIA_FindNamedArgument(ctx, r.n, r.key), r.depth);
    EXPECT_EQ(ZIA_CountNamedArguments(ctx, r.n), r.count);
  }
  // A pass count on an object makes it no key.
  ZIADescAt(ctx, 2)[ZIA_OBJ_FLAGS] += ZIA_PASS_COUNT_STEP;
  // The key at depth 2 was the only match among the top six objects; the other tol lies at depth
  // 6, outside n.
  EXPECT_EQ(ZIA_FindNamedArgument(ctx, 6, kKeyTol), -1);
}

// Pops and reports (value, n) as private objects; a failure must leave n as it was.
std::function<int(ZIAContext*)> PopReal(int64_t n, int64_t key) {
  return [=](ZIAContext* ctx) {
    int64_t count = n;
    // No case expects -99, so a call that succeeds without writing its result shows up in the
    // comparison.
    double value = -99;
    int code = ZIA_PopRealNamedArgument(ctx, &count, key, &value);
    // No case expects the code -1, so a failure that has changed the count is reported as a wrong
    // code.
    if (code) return count == n ? code : -1;
    return Report(ctx, {Bits(value), count});
  };
}
std::function<int(ZIAContext*)> PopInt(int64_t n, int64_t key, bool nonNegative) {
  return [=](ZIAContext* ctx) {
    int64_t count = n, value = -99;
    int code = ZIA_PopIntNamedArgument(ctx, &count, key, nonNegative, &value);
    if (code) return count == n ? code : -1;
    return Report(ctx, {value, count});
  };
}
std::function<int(ZIAContext*)> PopBool(int64_t n, int64_t key) {
  return [=](ZIAContext* ctx) {
    int64_t count = n;
    uint8_t truth = 99;
    int code = ZIA_PopBooleanNamedArgument(ctx, &count, key, &truth);
    if (code) return count == n ? code : -1;
    return Report(ctx, {truth, count});
  };
}

TEST(ZIANamedArgs, PopReal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // On success the two topmost expected objects are the value read and the new n, which is 2 lower
  // because key and value both leave the stack. In the second case n = 5 and key a lies at depth
  // 3: its value 5 is read, the pair is taken out from under tol and 2, and n becomes 3.
  RunCases({
      {"1, 2, tol, 0.5: yields 0.5 and leaves 1, 2", {kR1, kR2, kTol, Real(0.5)}, PopReal(4, kKeyTol), 0,
       Objs{kR1, kR2, Private(Bits(0.5)), Private(2)}},
      {"arguments above the pair keep their order", {kR1, kA, kR5, kTol, kR2}, PopReal(5, kKeyA), 0,
       Objs{kR1, kTol, kR2, Private(Bits(5)), Private(3)}},
      {"the deepest of two pairs with the key", {kA, kR1, kA, kR2}, PopReal(4, kKeyA), 0,
       Objs{kA, kR2, Private(Bits(1)), Private(2)}},
      {"an object below the arguments stays", {kR5, kTol, kR2}, PopReal(2, kKeyTol), 0,
       Objs{kR5, Private(Bits(2)), Private(0)}},
      {"a complex value with imaginary part 0 counts as real", {kTol, Complex(3, 0)}, PopReal(2, kKeyTol), 0,
       Objs{Private(Bits(3)), Private(0)}},
      {"absent: 130", {kR1, kA, kR2}, PopReal(3, kKeyTol), 130, std::nullopt},
      {"a complex value: 46", {kTol, Complex(3, 1)}, PopReal(2, kKeyTol), 46, std::nullopt},
      {"a NaN imaginary part: 46", {kTol, Complex(3, nan)}, PopReal(2, kKeyTol), 46, std::nullopt},
      {"a 1-by-2 value: 105", {kTol, Matrix(1, 2, {1, 2})}, PopReal(2, kKeyTol), 105, std::nullopt},
      {"an empty value: 105", {kTol, Empty()}, PopReal(2, kKeyTol), 105, std::nullopt},
      {"a string: 46", {kTol, Chars("x")}, PopReal(2, kKeyTol), 46, std::nullopt},
      {"a single: 46", {kTol, Single(1)}, PopReal(2, kKeyTol), 46, std::nullopt},
  });
}

TEST(ZIANamedArgs, PopInt) {
  // Each row puts the pair above one positional argument with n = 3, so a success leaves that
  // argument and n = 1. The expected value is not used when the code is not 0.
  auto row = [](const char* name, Obj value, bool nonNegative, int code, int64_t expected) {
    Case c{name, {kR1, kA, value}, PopInt(3, kKeyA, nonNegative), code, std::nullopt};
    if (code == 0) c.after = Objs{kR1, Private(expected), Private(1)};
    return c;
  };
  // A value that is no whole number or does not fit gives 102, but with nonNegative set both -4
  // and 2.5 give 103. The range is that of int64_t: the double -2^63 is its lowest value and
  // passes, while 2^63 is one past the highest. An unsigned 64-bit value that is too large has its
  // own code, 104, even with nonNegative set.
  RunCases({
      row("double 3", Real(3), false, 0, 3),
      row("double -4", Real(-4), false, 0, -4),
      row("double -4, non-negative: 103", Real(-4), true, 103, 0),
      row("double 2.5: 102", Real(2.5), false, 102, 0),
      row("double 2.5, non-negative: 103", Real(2.5), true, 103, 0),
      row("double 2^63: 102", Real(9223372036854775808.0), false, 102, 0),
      row("double -2^63", Real(-9223372036854775808.0), false, 0, std::numeric_limits<int64_t>::min()),
      row("double NaN: 102", Real(std::numeric_limits<double>::quiet_NaN()), false, 102, 0),
      row("double complex: 46", Complex(1, 1), false, 46, 0),
      row("double 1-by-2: 105", Matrix(1, 2, {1, 2}), false, 105, 0),
      row("single 4", Single(4), true, 0, 4),
      row("single 0.5: 102", Single(0.5f), false, 102, 0),
      row("single complex with imaginary 0", ComplexSingle(6, 0), false, 0, 6),
      row("single complex: 46", ComplexSingle(6, 1), false, 46, 0),
      row("uint8 255", Uint8(255), false, 0, 255),
      row("int8 -3", Int8(-3), false, 0, -3),
      row("int8 -3, non-negative: 103", Int8(-3), true, 103, 0),
      row("uint64 2^63 + 1: 104, as ZIA_GetInt", Uint64((uint64_t(1) << 63) + 1), true, 104, 0),
      row("character", Chars("A"), false, 0, 65),
      row("two characters: 105", Chars("AB"), false, 105, 0),
      row("logical", Logical(true), false, 0, 1),
      row("list: 46", List({kR1}), false, 46, 0),
      row("null: 46", Null(), false, 46, 0),
  });
}

TEST(ZIANamedArgs, PopBoolean) {
  auto row = [](const char* name, Obj value, int code, int64_t expected) {
    Case c{name, {kTol, value}, PopBool(2, kKeyTol), code, std::nullopt};
    if (code == 0) c.after = Objs{Private(expected), Private(0)};
    return c;
  };
  // A value is false only if it is zero in both parts, so NaN and 0+1i are true and -0 is false. A
  // value that is not 1-by-1 gives 46 here, where the real and integer readers give 105.
  RunCases({
      row("0", Real(0), 0, 0),
      row("-0", Real(-0.0), 0, 0),
      row("2", Real(2), 0, 1),
      row("NaN", Real(std::numeric_limits<double>::quiet_NaN()), 0, 1),
      row("0+1i", Complex(0, 1), 0, 1),
      row("single 0", Single(0), 0, 0),
      row("single 0+1i", ComplexSingle(0, 1), 0, 1),
      row("uint8 0", Uint8(0), 0, 0),
      row("int8 -1", Int8(-1), 0, 1),
      row("logical true", Logical(true), 0, 1),
      row("character", Chars("x"), 0, 1),
      row("1-by-2: 46", Matrix(1, 2, {1, 1}), 46, 0),
      row("empty: 46", Empty(), 46, 0),
      row("list: 46", List({kR1}), 46, 0),
  });
}

// --- Bringing pairs to the top ----------------------------------------------------------------------------------

std::function<int(ZIAContext*)> Bring(int64_t n) {
  // The call's result is the number of pairs, not an error code, so it is reported as an object
  // above the rearranged arguments.
  return [=](ZIAContext* ctx) { return Report(ctx, {ZIA_BringNamedArgumentsToTop(ctx, n)}); };
}

TEST(ZIANamedArgs, BringToTop) {
  const Obj p = Real(7), q = Real(8);
  // Positional arguments sink below the pairs, and both groups keep their own order. In the second
  // case the pairs start at depths 5 and 2, so 7 and 8 from depths 3 and 0 end up deepest. A key
  // directly after another key is that key's value: in the last case b belongs to a, so 8 is
  // positional and the count is 1.
  RunCases({
      {"k1, 1, 5, k2, 2 gives 5, k1, 1, k2, 2", {kA, kR1, kR5, kB, kR2}, Bring(5), 0,
       Objs{kR5, kA, kR1, kB, kR2, Private(2)}},
      {"pairs between positional arguments", {kA, kR1, p, kB, kR2, q}, Bring(6), 0,
       Objs{p, q, kA, kR1, kB, kR2, Private(2)}},
      {"a run of two pairs moves as one", {kA, kR1, kB, kR2, p, q}, Bring(6), 0,
       Objs{p, q, kA, kR1, kB, kR2, Private(2)}},
      {"pairs already on top stay", {p, q, kA, kR1, kTol, kR2}, Bring(6), 0,
       Objs{p, q, kA, kR1, kTol, kR2, Private(2)}},
      {"only pairs", {kA, kR1, kB, kR2}, Bring(4), 0, Objs{kA, kR1, kB, kR2, Private(2)}},
      {"no pairs", {p, q, kR1}, Bring(3), 0, Objs{p, q, kR1, Private(0)}},
      {"no arguments", {p}, Bring(0), 0, Objs{p, Private(0)}},
      {"objects below the arguments stay", {kA, p, kB, kR1, q}, Bring(3), 0, Objs{kA, p, q, kB, kR1, Private(1)}},
      {"a key on top has no value and stays positional", {kA, kR1, kB}, Bring(3), 0,
       Objs{kB, kA, kR1, Private(1)}},
      {"a key whose value is a key", {p, kA, kB, q}, Bring(4), 0, Objs{p, q, kA, kB, Private(1)}},
  });
}

}  // namespace
