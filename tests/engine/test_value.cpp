/*
 * Checks how values lie on the engine's object stack, which readers accept them and which sizes
 * are refused. Most tests walk a table whose rows push or rearrange objects through a callback,
 * with a new engine for each row. The resulting stack is compared word for word as a list of Obj,
 * or with a snapshot where nothing may change. An expected object is its flags, its payload size
 * in words and its kind word, followed by the payload. Numbers that a row reads back are pushed as
 * private objects, so they appear in the same comparison.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include "engine/zia_keys.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"

namespace {

using Obj = ZIAObjectWords;
using Objs = std::vector<Obj>;

// Comparing bit patterns tells 0 from -0 and lets NaN equal itself, which comparing doubles would
// not.
int64_t Bits(double d) { return ZIADoubleBits(d); }
const int64_t kNaNBits = Bits(std::numeric_limits<double>::quiet_NaN());

// A private object has no payload; its value sits in the kind word.
Obj Private(int64_t word) { return {64, 0, word}; }
// For a matrix the kind word is the number of columns, so a scalar has one payload word and one
// column.
Obj Real(double x) { return {0, 1, 1, Bits(x)}; }

// Pushes reported values as private objects, so that a table row can show them as part of the stack.
int Report(ZIAContext* ctx, std::initializer_list<int64_t> words) {
  // The words end up on the stack in the order given, the first one deepest. The first failing
  // push ends the loop, and its code becomes the result of the row.
  for (int64_t w : words)
    if (int code = ZIA_PushPrivate(ctx, w)) return code;
  return 0;
}

// The four objects the rearranging rows work on, with payloads of 3, 2, 1 and 0 words.
const Obj kA = {0, 3, 3, Bits(1), Bits(2), Bits(3)};  // [1 2 3]
// Flag 1 marks a complex matrix: two payload words, but still one column.
const Obj kB = {1, 2, 1, Bits(2), Bits(3)};           // 2+3i
const Obj kC = Real(4);
// Null shares flag 2 with typed arrays and binary data; the kind word 2 and the empty payload set
// it apart.
const Obj kD = {2, 0, 2};                             // null

// Pushes the first n of the four objects above, with n from 1 to 4; the matrix is pushed in every
// case.
int PushABCD(ZIAContext* ctx, int n) {
  double* re = nullptr;
  int code = ZIA_PushMatrix(ctx, 1, 3, &re, nullptr);
  if (code) return code;
  re[0] = 1, re[1] = 2, re[2] = 3;
  if (n > 1 && (code = ZIA_PushComplex(ctx, 2, 3))) return code;
  if (n > 2 && (code = ZIA_PushReal(ctx, 4))) return code;
  if (n > 3 && (code = ZIA_PushNull(ctx))) return code;
  return 0;
}

// A one-element list holding the real 7, in serialized form.
const int64_t kListOf7[] = {4, 5, 0, 0, /* element */ 0, 1, 1, 0, ZIADoubleBits(7)};

// Both the returned code and the final stack are checked, so a row must list everything its action
// leaves behind, reported numbers included.
struct EdgeCase {
  const char* name;
  std::function<int(ZIAContext*)> act;
  int code;
  Objs stack;  // deepest first, after the action
};

// A typed array has flag 2, and its payload starts with an element code, the number of dimensions
// and the dimensions. In these rows an integer's code is its width in bytes, plus 128 if unsigned:
// 4 for int32, 136 for uint64. Two dimensions thus take 4 header words, three take 5.
const EdgeCase kEdgeCases[] = {
    {"matrix 0x5 is the empty matrix; size 2 dims 0 0, count 0",
     [](ZIAContext* ctx) {
       double *re = nullptr, *im = nullptr;
       if (int code = ZIA_PushMatrix(ctx, 0, 5, &re, &im)) return code;
       // Starting from -1 shows an output that was not written, since the right answer here
       // contains zeros.
       int64_t nDims = -1, dims[2] = {-1, -1}, count = -1;
       int code = ZIA_GetArraySize(ctx, 0, &nDims, dims, &count);
       return code ? code : Report(ctx, {nDims, dims[0], dims[1], count});
     },
     0, {{0, 0, 0}, Private(2), Private(0), Private(0), Private(0)}},
    {"complex (3, 0) is the real scalar 3", [](ZIAContext* ctx) { return ZIA_PushComplex(ctx, 3, 0); }, 0,
     {Real(3)}},
    {"complex (3, -0) is the real scalar 3", [](ZIAContext* ctx) { return ZIA_PushComplex(ctx, 3, -0.0); }, 0,
     {Real(3)}},
    {"complex (3, NaN) stays complex",
     [](ZIAContext* ctx) { return ZIA_PushComplex(ctx, 3, std::numeric_limits<double>::quiet_NaN()); }, 0,
     {{1, 2, 1, Bits(3), kNaNBits}}},
    {"int32 (2, 3, 1, 1) is 2-by-3 with 2 dims",
     [](ZIAContext* ctx) {
       // Trailing dimensions of 1 are dropped down to two. Six 4-byte elements fill 3 words, two
       // per word with the first in the low half, and 4 header words bring the size to 7.
       const int64_t dims[] = {2, 3, 1, 1};
       void* data = nullptr;
       if (int code = ZIA_PushIntArray(ctx, 4, dims, 4, false, &data)) return code;
       for (int i = 0; i < 6; ++i) static_cast<int32_t*>(data)[i] = i + 1;
       return 0;
     },
     0, {{2, 7, 5, 4, 2, 2, 3, 1 | 2ll << 32, 3 | 4ll << 32, 5 | 6ll << 32}}},
    {"int8 (4) is 4-by-1, padded with zero bytes",
     [](ZIAContext* ctx) {
       // A single dimension is taken as a column, so a second dimension of 1 is added. The 4 bytes
       // fill the low half of one word, 0x04030201, and the upper half is zero.
       const int64_t dims[] = {4};
       void* data = nullptr;
       if (int code = ZIA_PushIntArray(ctx, 1, dims, 1, false, &data)) return code;
       for (int i = 0; i < 4; ++i) static_cast<int8_t*>(data)[i] = int8_t(i + 1);
       return 0;
     },
     0, {{2, 5, 5, 1, 2, 4, 1, 0x04030201}}},
    {"uint64 with no dimensions is 1-by-1",
     [](ZIAContext* ctx) {
       void* data = nullptr;
       if (int code = ZIA_PushIntArray(ctx, 0, nullptr, 8, true, &data)) return code;
       *static_cast<uint64_t*>(data) = 99;
       return 0;
     },
     0, {{2, 5, 5, 136, 2, 1, 1, 99}}},
    {"int16 (2, 0, 3) is 0x0",
     [](ZIAContext* ctx) {
       // One zero dimension makes the whole array empty, and the header then says 0 by 0 instead
       // of keeping 2, 0, 3. The payload is the 4 header words alone.
       const int64_t dims[] = {2, 0, 3};
       return ZIA_PushIntArray(ctx, 3, dims, 2, false, nullptr);
     },
     0, {{2, 4, 5, 2, 2, 0, 0}}},
    {"int16 with a negative dimension is 0x0",
     [](ZIAContext* ctx) {
       // A negative dimension counts as zero here and is not an error.
       const int64_t dims[] = {5, -2, 3};
       return ZIA_PushIntArray(ctx, 3, dims, 2, false, nullptr);
     },
     0, {{2, 4, 5, 2, 2, 0, 0}}},
    {"double (2, 3, 1) is a plain 2-by-3 matrix",
     [](ZIAContext* ctx) {
       // Once the trailing 1 is dropped, two dimensions remain, and a double array with two
       // dimensions uses the plain matrix form: 6 payload words, 3 columns, no typed header.
       const int64_t dims[] = {2, 3, 1};
       double* re = nullptr;
       if (int code = ZIA_PushDoubleArray(ctx, 3, dims, &re, nullptr)) return code;
       for (int i = 0; i < 6; ++i) re[i] = i + 1;
       return 0;
     },
     0, {{0, 6, 3, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}}},
    {"double (2, 3, 2) is a typed array of 12 doubles after a 5-word header",
     [](ZIAContext* ctx) {
       // A real third dimension forces the typed form: 5 header words and 12 elements make 17, and
       // 64 is the code for real doubles.
       const int64_t dims[] = {2, 3, 2};
       double* re = nullptr;
       if (int code = ZIA_PushDoubleArray(ctx, 3, dims, &re, nullptr)) return code;
       for (int i = 0; i < 12; ++i) re[i] = i;
       return 0;
     },
     0,
     {{2, 17, 5, 64, 3, 2, 3, 2, Bits(0), Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), Bits(7), Bits(8),
       Bits(9), Bits(10), Bits(11)}}},
    {"complex double with a zero dimension is the real empty matrix",
     [](ZIAContext* ctx) {
       // Passing an address for the imaginary part asks for a complex array, but without elements
       // the result is stored as the real empty matrix.
       const int64_t dims[] = {2, 3, 0};
       double *re = nullptr, *im = nullptr;
       return ZIA_PushDoubleArray(ctx, 3, dims, &re, &im);
     },
     0, {{0, 0, 0}}},
    {"empty complex single array is stored real",
     [](ZIAContext* ctx) {
       // Single arrays have no plain matrix form, so the empty one keeps its typed header, with
       // the real code 66.
       const int64_t dims[] = {0, 4};
       float *re = nullptr, *im = nullptr;
       return ZIA_PushSingleArray(ctx, 2, dims, &re, &im);
     },
     0, {{2, 4, 5, 66, 2, 0, 0}}},
    {"logical 1-by-1 takes 5 words", [](ZIAContext* ctx) { return ZIA_PushBoolean(ctx, 1); }, 0,
     {{2, 5, 7, 129, 2, 1, 1, 1}}},
    {"character string of 3 units",
     [](ZIAContext* ctx) {
       // Characters are 16-bit units, so three of them share one word, at bits 0, 16 and 32.
       uint16_t* units = nullptr;
       if (int code = ZIA_PushCharString(ctx, 3, &units)) return code;
       units[0] = 'a', units[1] = 'b', units[2] = 'c';
       return 0;
     },
     0, {{2, 5, 6, 130, 2, 1, 3, 'a' | 'b' << 16 | int64_t('c') << 32}}},
    {"character string of length 0 is 0x0",
     [](ZIAContext* ctx) { return ZIA_PushCharString(ctx, 0, nullptr); }, 0, {{2, 4, 6, 130, 2, 0, 0}}},
    {"binary data of 13 bytes reserves 2 words, zeroes bytes 13 to 15 and reads back as 16 bytes",
     [](ZIAContext* ctx) {
       void* payload = nullptr;
       if (int code = ZIA_PushBinaryData(ctx, 40, 13, &payload)) return code;
       // Fills just the 13 bytes asked for. The second word then holds 5 bytes of 0xff and 3 bytes
       // that the push itself must have zeroed.
       std::memset(payload, 0xff, 13);
       int64_t tag = 0, nBytes = 0;
       // The object records its size in whole words, so the original 13 is lost and the reader
       // answers 2 * 8 = 16.
       int code = ZIA_GetBinaryData(ctx, 0, &tag, &nBytes, nullptr);
       return code ? code : Report(ctx, {tag, nBytes});
     },
     0, {{2, 2, 40, -1, 0x000000ffffffffff}, Private(40), Private(16)}},
    {"simple objects",
     [](ZIAContext* ctx) {
       return ZIA_PushEmptyArray(ctx) | ZIA_PushVoid(ctx) | ZIA_PushKey(ctx, -9) | ZIA_PushPrivate(ctx, 77) |
              ZIA_PushNull(ctx) | ZIA_PushInf(ctx) | ZIA_PushReal(ctx, -2.5);
     },
     0, {{0, 0, 0}, {16, 0, 0}, {32, 0, -9}, Private(77), {2, 0, 2}, Real(INFINITY), Real(-2.5)}},
    {"roll (3, 1) on a b c gives b c a",
     [](ZIAContext* ctx) { return PushABCD(ctx, 3) | ZIA_RollObjectsN(ctx, 3, 1); }, 0, {kB, kC, kA}},
    {"roll (3, 2) on a b c gives c a b",
     [](ZIAContext* ctx) { return PushABCD(ctx, 3) | ZIA_RollObjectsN(ctx, 3, 2); }, 0, {kC, kA, kB}},
    {"roll (3, 0) and (3, 3) change nothing",
     [](ZIAContext* ctx) { return PushABCD(ctx, 3) | ZIA_RollObjectsN(ctx, 3, 0) | ZIA_RollObjectsN(ctx, 3, 3); },
     0, {kA, kB, kC}},
    {"roll (2, 1) under a fourth object",
     [](ZIAContext* ctx) { return PushABCD(ctx, 4) | ZIA_RollObjectsN(ctx, 2, 1); }, 0, {kA, kB, kD, kC}},
    {"swap (3) on a b c gives c b a", [](ZIAContext* ctx) { return PushABCD(ctx, 3) | ZIA_SwapObjects(ctx, 3); },
     0, {kC, kB, kA}},
    {"swap (4) on a b c d gives d c b a",
     [](ZIAContext* ctx) { return PushABCD(ctx, 4) | ZIA_SwapObjects(ctx, 4); }, 0, {kD, kC, kB, kA}},
    {"remove (1, 2) on a b c d leaves a d",
     [](ZIAContext* ctx) { return PushABCD(ctx, 4) | ZIA_RemoveObjects(ctx, 1, 2); }, 0, {kA, kD}},
    {"remove (0, 2) pops the top two",
     [](ZIAContext* ctx) { return PushABCD(ctx, 4) | ZIA_RemoveObjects(ctx, 0, 2); }, 0, {kA, kB}},
    {"remove (2, 0) does nothing",
     [](ZIAContext* ctx) { return PushABCD(ctx, 3) | ZIA_RemoveObjects(ctx, 2, 0); }, 0, {kA, kB, kC}},
    {"pick (1, 2) on a b c gives a b c a b",
     [](ZIAContext* ctx) { return PushABCD(ctx, 3) | ZIA_PickObjects(ctx, 1, 2); }, 0, {kA, kB, kC, kA, kB}},
    {"pick (0, 1) duplicates the top",
     [](ZIAContext* ctx) { return PushABCD(ctx, 2) | ZIA_PickObjects(ctx, 0, 1); }, 0, {kA, kB, kB}},
    {"restore brings back the object just popped",
     [](ZIAContext* ctx) { return PushABCD(ctx, 3) | ZIA_RemoveObjects(ctx, 0, 1) | ZIA_RestoreObject(ctx); }, 0,
     {kA, kB, kC}},
    {"copy and push back give an identical object; the fourth header word is written as 0",
     [](ZIAContext* ctx) {
       if (int code = PushABCD(ctx, 1)) return code;
       // The size includes the 4 header words of the serialized form: 4 + 3 elements = 7.
       int64_t nWords = 0;
       ZIA_GetStackObjectSize(ctx, 0, &nWords);
       // Filled with -1 so that the 0 reported from buffer[3] proves that the copy writes that
       // word.
       std::vector<int64_t> buffer(size_t(nWords), -1);
       ZIA_CopyStackObject(ctx, 0, buffer.data());
       int code = ZIA_PushObject(ctx, buffer.data());
       return code ? code : Report(ctx, {nWords, buffer[3]});
     },
     0, {kA, kA, Private(7), Private(0)}},
    {"a pass count on a collection leaves every kind test as it was",
     [](ZIAContext* ctx) {
       if (int code = ZIA_PushObject(ctx, kListOf7)) return code;
       // The pass count lives in the flags word above the kind bits, in steps of 128, so three
       // passes turn the list's 4 into 4 + 3 * 128.
       ZIADescAt(ctx, 0)[ZIA_OBJ_FLAGS] += 3 * ZIA_PASS_COUNT_STEP;
       int64_t nDims = 0, dims[2] = {}, count = 0;
       // A list reports one dimension, yet two entries of dims are filled, so the array needs room
       // for two.
       int code = ZIA_GetArraySize(ctx, 0, &nDims, dims, &count);
       return code ? code
                   : Report(ctx, {ZIA_IsKey(ctx, 0), ZIA_IsMatrix(ctx, 0), ZIA_IsNull(ctx, 0),
                                  ZIA_IsCharArray(ctx, 0), nDims, dims[0], dims[1], count});
     },
     0,
     {{4 + 3 * 128, 5, 0, 0, 1, 1, 0, Bits(7)}, Private(0), Private(0), Private(0), Private(0), Private(1),
      Private(1), Private(1), Private(1)}},
};

TEST(ZIAValue, EdgeCases) {
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    ZIATestEngine e;
    // Each row has an engine of its own, so a row that fails cannot disturb the next.
    ASSERT_EQ(e.newCode(), 0);
    EXPECT_EQ(c.act(e.ctx()), c.code);
    EXPECT_EQ(ZIAStackObjects(e.ctx()), c.stack);
  }
}

TEST(ZIAValue, NanIsTheOneZeroOverZeroGives) {
  ZIATestEngine e;
  ASSERT_EQ(ZIA_PushNan(e.ctx()), 0);
  // volatile keeps the division for run time, so the processor produces the NaN. A constant worked
  // out by the compiler might differ in its sign bit, which the bit comparison would notice.
  volatile double zero = 0;
  const double expected = zero / zero;
  EXPECT_EQ(ZIAPayloadAt(e.ctx(), 0)[0], Bits(expected));
  EXPECT_TRUE(std::isnan(ZIALoadDouble(ZIAPayloadAt(e.ctx(), 0))));
}

// --- Storage order --------------------------------------------------------------------------------------

struct MatrixShape {
  // The payload is written out by hand and not computed, so the test does not repeat the index
  // formula it checks.
  int64_t rows, cols;
  std::vector<double> payload;  // expected payload for element (r, c) = 10r + c + 1 and imaginary part negated
};

// GoogleTest finds this function by argument type and uses it to show a failing parameter as, say,
// 2x3.
void PrintTo(const MatrixShape& m, std::ostream* os) { *os << m.rows << "x" << m.cols; }

class ZIAMatrixLayout : public ::testing::TestWithParam<MatrixShape> {};

TEST_P(ZIAMatrixLayout, RowMajorThenPlanar) {
  const MatrixShape& m = GetParam();
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(ZIA_PushMatrix(ctx, m.rows, m.cols, &re, &im), 0);
  for (int64_t r = 0; r < m.rows; ++r) {
    for (int64_t c = 0; c < m.cols; ++c) {
      // Rows lie one after another: in a 2-by-3 matrix element (1, 0) is at index 3 and has the
      // value 11. The tens digit gives the row, so a transposed layout cannot pass.
      re[r * m.cols + c] = double(10 * r + c + 1);
      im[r * m.cols + c] = -double(10 * r + c + 1);
    }
  }
  // Both planes count toward the size: a 2-by-3 complex matrix has 12 payload words, and its kind
  // word is 3.
  Obj expected = {1, 2 * m.rows * m.cols, m.cols};
  for (double x : m.payload) expected.push_back(Bits(x));
  EXPECT_EQ(ZIAStackObjects(ctx), Objs{expected});

  int64_t rows = 0, cols = 0;
  double *readRe = nullptr, *readIm = nullptr;
  ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &readRe, &readIm), 0);
  EXPECT_EQ(rows, m.rows);
  EXPECT_EQ(cols, m.cols);
  // The reader hands out pointers into the stack itself and makes no copy. The imaginary plane
  // follows directly after the real one.
  EXPECT_EQ(readRe, re);
  EXPECT_EQ(readIm, re + m.rows * m.cols);
  int64_t nDims = 0, dims[2] = {}, count = 0;
  ASSERT_EQ(ZIA_GetArraySize(ctx, 0, &nDims, dims, &count), 0);
  EXPECT_EQ(nDims, 2);
  EXPECT_EQ(dims[0], m.rows);
  EXPECT_EQ(dims[1], m.cols);
  EXPECT_EQ(count, m.rows * m.cols);
}

// Rows and columns differ in each shape, so swapping them changes the expected words or the
// reported sizes.
INSTANTIATE_TEST_SUITE_P(
    NonSquare, ZIAMatrixLayout,
    ::testing::Values(MatrixShape{2, 3, {1, 2, 3, 11, 12, 13, -1, -2, -3, -11, -12, -13}},
                      MatrixShape{3, 2, {1, 2, 11, 12, 21, 22, -1, -2, -11, -12, -21, -22}},
                      MatrixShape{1, 4, {1, 2, 3, 4, -1, -2, -3, -4}},
                      MatrixShape{4, 1, {1, 11, 21, 31, -1, -11, -21, -31}}));

TEST(ZIAValue, TypedDoubleArrayIsRowMajorPerPageAndPlanar) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const int64_t dims[] = {2, 3, 2};
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(ZIA_PushDoubleArray(ctx, 3, dims, &re, &im), 0);
  // Element (s0, s1, s2), valued 100 s2 + 10 s0 + s1 + 1, lies at s1 + 3 (s0 + 2 s2).
  for (int s2 = 0; s2 < 2; ++s2)
    for (int s0 = 0; s0 < 2; ++s0)
      for (int s1 = 0; s1 < 3; ++s1) {
        // For example, element (1, 2, 1) lies at 2 + 3 * (1 + 2 * 1) = 11, the last place, and has
        // the value 100 + 10 + 2 + 1 = 113.
        re[s1 + 3 * (s0 + 2 * s2)] = 100 * s2 + 10 * s0 + s1 + 1;
        im[s1 + 3 * (s0 + 2 * s2)] = -(100 * s2 + 10 * s0 + s1 + 1);
      }
  EXPECT_EQ(im, re + 12);
  // Two planes of 12 doubles follow the 5 header words, and 65 is the complex counterpart of code
  // 64.
  Obj expected = {2, 5 + 24, 5, 65, 3, 2, 3, 2};
  const double inOrder[] = {1, 2, 3, 11, 12, 13, 101, 102, 103, 111, 112, 113};
  for (double x : inOrder) expected.push_back(Bits(x));
  // The second pass over the same list gives the imaginary plane, which holds the negated values
  // in the same order.
  for (double x : inOrder) expected.push_back(Bits(-x));
  EXPECT_EQ(ZIAStackObjects(ctx), Objs{expected});

  int64_t nDims = 0, readDims[3] = {}, count = 0;
  double *readRe = nullptr, *readIm = nullptr;
  ASSERT_EQ(ZIA_GetDoubleArray(ctx, 0, &nDims, readDims, &count, &readRe, &readIm), 0);
  EXPECT_EQ(nDims, 3);
  EXPECT_EQ(readDims[2], 2);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(readRe, re);
  EXPECT_EQ(readIm, im);
}

TEST(ZIAValue, ComplexSingleArrayIsPlanarAndPadded) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  const int64_t dims[] = {3, 1};  // 3 floats per plane: the imaginary plane starts mid-word
  float *re = nullptr, *im = nullptr;
  ASSERT_EQ(ZIA_PushSingleArray(ctx, 2, dims, &re, &im), 0);
  for (int i = 0; i < 3; ++i) re[i] = float(i + 1), im[i] = -float(i + 1);
  // The imaginary plane starts right after the third float, with no padding between the planes;
  // only the end of the payload is rounded up to a word.
  EXPECT_EQ(im, re + 3);
  const int64_t* payload = ZIAPayloadAt(ctx, 0);
  // Six floats take 24 bytes, which is exactly 3 words.
  EXPECT_EQ(ZIAObjPayloadWords(ZIADescAt(ctx, 0)), 4 + 3) << "header 4 words, 24 bytes of elements";
  float stored[6];
  // Copied out because the payload is addressed as 64-bit words, and reading it through a float
  // pointer would break the aliasing rules.
  std::memcpy(stored, payload + 4, sizeof stored);
  EXPECT_EQ(std::vector<float>(stored, stored + 6), (std::vector<float>{1, 2, 3, -1, -2, -3}));

  int64_t nDims = 0, readDims[2] = {}, count = 0;
  float *readRe = nullptr, *readIm = nullptr;
  ASSERT_EQ(ZIA_GetSingleArray(ctx, 0, &nDims, readDims, &count, &readRe, &readIm), 0);
  EXPECT_EQ(readDims[0], 3);
  EXPECT_EQ(readDims[1], 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(readIm, im);
}

TEST(ZIAValue, IntArrayPaddingIsZeroed) {
  ZIATestEngine e;  // the block starts filled with 0x5a, so stale padding would show
  ZIAContext* ctx = e.ctx();
  const int64_t dims[] = {3, 5};
  void* data = nullptr;
  ASSERT_EQ(ZIA_PushIntArray(ctx, 2, dims, 2, false, &data), 0);
  // 15 elements of 2 bytes take 30 bytes, while the object reserves 4 words, or 32. The last two
  // bytes are left alone here, so they show what the push put there.
  std::memset(data, 0xee, 30);
  const int64_t* payload = ZIAPayloadAt(ctx, 0);
  EXPECT_EQ(ZIAObjPayloadWords(ZIADescAt(ctx, 0)), 4 + 4);
  // Word 7 is the last one, after 4 header words and 3 full data words. Its top two bytes must be
  // zero.
  EXPECT_EQ(uint64_t(payload[7]), 0x0000eeeeeeeeeeeeull);

  int64_t nDims = 0, readDims[2] = {}, count = 0, width = 0;
  // Starts out true, so the false expected below must come from the reader.
  bool isUnsigned = true;
  void* readData = nullptr;
  ASSERT_EQ(ZIA_GetIntArray(ctx, 0, &nDims, readDims, &count, &width, &isUnsigned, &readData), 0);
  EXPECT_EQ(count, 15);
  EXPECT_EQ(width, 2);
  EXPECT_FALSE(isUnsigned);
  EXPECT_EQ(readData, data);
}

// --- Readers and kind tests -----------------------------------------------------------------------------

// One object of each kind; each row says which readers accept it.
struct KindRow {
  // accepts has 13 characters, one for each reader in the order given below. A dot means refused;
  // whatever letter stands there means accepted and merely helps the eye.
  const char* name;
  std::function<int(ZIAContext*)> push;
  // Accepting readers, in the order: GetMatrix, GetDoubleArray, GetSingleArray, GetIntArray, GetArraySize,
  // GetBinaryData, GetMyBinaryData, GetPrivate, IsMatrix, IsCharArray, IsLogicalArray, IsNull, IsKey.
  const char* accepts;
};

// The test makes this the current extension tag, so GetMyBinaryData takes data with this tag and
// refuses the next one up.
constexpr int64_t kMyTag = 9 + 128 + 3;

const KindRow kKindRows[] = {
    {"empty", ZIA_PushEmptyArray, "MD..A...m...."},
    {"real", [](ZIAContext* ctx) { return ZIA_PushReal(ctx, 1); }, "MD..A...m...."},
    {"complex", [](ZIAContext* ctx) { return ZIA_PushComplex(ctx, 1, 2); }, "MD..A...m...."},
    {"double 3-D",
     [](ZIAContext* ctx) {
       // The third dimension is 2, so the array stays in typed form: GetMatrix refuses it, while
       // GetBinaryData accepts it like the other typed arrays.
       const int64_t dims[] = {1, 1, 2};
       return ZIA_PushDoubleArray(ctx, 3, dims, nullptr, nullptr);
     },
     ".D..AB......."},
    {"single",
     [](ZIAContext* ctx) {
       const int64_t dims[] = {2, 2};
       return ZIA_PushSingleArray(ctx, 2, dims, nullptr, nullptr);
     },
     "..S.AB......."},
    {"int32", [](ZIAContext* ctx) { return ZIA_PushIntArray(ctx, 0, nullptr, 4, false, nullptr); }, "...IAB......."},
    {"char", [](ZIAContext* ctx) { return ZIA_PushCharString(ctx, 2, nullptr); }, "...IAB...c..."},
    {"logical", [](ZIAContext* ctx) { return ZIA_PushBoolean(ctx, 0); }, "...IAB....l.."},
    {"null", ZIA_PushNull, ".....B.....n."},
    {"extension data", [](ZIAContext* ctx) { return ZIA_PushBinaryData(ctx, kMyTag, 8, nullptr); }, ".....BY......"},
    {"other extension data", [](ZIAContext* ctx) { return ZIA_PushBinaryData(ctx, kMyTag + 1, 8, nullptr); },
     ".....B......."},
    {"void", ZIA_PushVoid, "............."},
    {"key", [](ZIAContext* ctx) { return ZIA_PushKey(ctx, -4); }, "............k"},
    {"private", [](ZIAContext* ctx) { return ZIA_PushPrivate(ctx, 5); }, ".......P....."},
    {"list", [](ZIAContext* ctx) { return ZIA_PushObject(ctx, kListOf7); }, "....A........"},
    {"value sequence",
     [](ZIAContext* ctx) {
       // Takes the words of the list and changes just the collection type, which is enough for
       // every reader to refuse it, GetArraySize included.
       int64_t seq[std::size(kListOf7)];
       std::memcpy(seq, kListOf7, sizeof seq);
       seq[2] = ZIA_COLL_SEQUENCE;
       return ZIA_PushObject(ctx, seq);
     },
     "............."},
    {"variable reference",
     [](ZIAContext* ctx) {
       // Flag 8 without a payload: no reader looks through the reference to a variable.
       const int64_t ref[] = {8, 0, 0, 0};
       return ZIA_PushObject(ctx, ref);
     },
     "............."},
};

TEST(ZIAValue, ReadersAcceptTheirKindsOnly) {
  for (const KindRow& row : kKindRows) {
    SCOPED_TRACE(row.name);
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    // GetMyBinaryData compares the object's tag with this one, so it must be set before the
    // readers run.
    ctx->currentExtTag = kMyTag;
    ASSERT_EQ(row.push(ctx), 0);
    ASSERT_EQ(ZIA_PushReal(ctx, 0), 0);  // readers look one object down
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    // The outputs share these variables because just the return codes matter. dims has room for
    // the three dimensions of the largest row.
    int64_t dims[4], w = 0;
    bool u = false;
    void* p = nullptr;
    double* d = nullptr;
    float* f = nullptr;
    // Readers that return a truth value are turned into 0 or ZIA_ERR_WRONG_TYPE, so one comparison
    // serves the whole row.
    const int results[] = {
        ZIA_GetMatrix(ctx, 1, &w, &w, &d, &d),
        ZIA_GetDoubleArray(ctx, 1, &w, dims, &w, &d, &d),
        ZIA_GetSingleArray(ctx, 1, &w, dims, &w, &f, &f),
        ZIA_GetIntArray(ctx, 1, &w, dims, &w, &w, &u, &p),
        ZIA_GetArraySize(ctx, 1, &w, dims, &w),
        ZIA_GetBinaryData(ctx, 1, &w, &w, &p),
        ZIA_GetMyBinaryData(ctx, 1, &w, &p),
        ZIA_GetPrivate(ctx, 1, &w) ? 0 : ZIA_ERR_WRONG_TYPE,
        ZIA_IsMatrix(ctx, 1) ? 0 : ZIA_ERR_WRONG_TYPE,
        ZIA_IsCharArray(ctx, 1) ? 0 : ZIA_ERR_WRONG_TYPE,
        ZIA_IsLogicalArray(ctx, 1) ? 0 : ZIA_ERR_WRONG_TYPE,
        ZIA_IsNull(ctx, 1) ? 0 : ZIA_ERR_WRONG_TYPE,
        ZIA_IsKey(ctx, 1) ? 0 : ZIA_ERR_WRONG_TYPE,
    };
    for (size_t i = 0; i < std::size(results); ++i)
      EXPECT_EQ(results[i], row.accepts[i] == '.' ? ZIA_ERR_WRONG_TYPE : 0) << "reader " << i;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << "readers change nothing";
  }
}

TEST(ZIAValue, ArraySizeOfCollections) {
  // Serialized cell array 2-by-3 (size vector then six empty cells) and a 1-by-2 structure array of one field.
  std::vector<int64_t> cell = {4, 0, ZIA_COLL_CELL_ARRAY, 0, 2, 6, 5, 0, 8, 2, 1, 2, 2, 3};
  for (int i = 0; i < 6; ++i) cell.insert(cell.end(), {0, 0, 0, 0});
  // The size is filled in once all elements are there and leaves out the object's own 4 header
  // words: 14 + 6 * 4 - 4 = 34.
  cell[1] = int64_t(cell.size()) - 4;
  // This size vector has three entries, 1, 2 and 1; the reader reports just the first two as
  // dimensions.
  std::vector<int64_t> structs = {4, 0, ZIA_COLL_STRUCT_ARRAY, 0, 2, 7, 5, 0, 8, 2, 1, 3, 1, 2, 1};
  // Two elements with one real field each. The fourth header word, unused in plain values, is -5
  // here and marks the field. The size becomes 15 + 2 * 5 - 4 = 21.
  for (int i = 0; i < 2; ++i) structs.insert(structs.end(), {0, 1, 1, -5, ZIADoubleBits(i)});
  structs[1] = int64_t(structs.size()) - 4;
  // Two empty field values, told apart by -5 and -6 in their fourth word. Whatever the number of
  // fields, a single structure counts as one element.
  const int64_t structOfTwo[] = {4, 8, ZIA_COLL_STRUCT, 0, 0, 0, 0, -5, 0, 0, 0, -6};
  // With no elements, the expected count and both dimensions are 0.
  const int64_t emptyList[] = {4, 0, ZIA_COLL_LIST, 0};

  struct Row {
    const char* name;
    const int64_t* serialized;
    int64_t nDims;
    // Two entries even where nDims is 1, because the reader writes both.
    std::vector<int64_t> dims;
    int64_t count;
  };
  const Row rows[] = {
      {"cell 2-by-3", cell.data(), 2, {2, 3}, 6},
      {"structure array 1-by-2", structs.data(), 2, {1, 2}, 2},
      {"structure with two fields", structOfTwo, 1, {1, 1}, 1},
      {"one-element list", kListOf7, 1, {1, 1}, 1},
      {"empty list", emptyList, 1, {0, 0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ZIATestEngine e;
    ASSERT_EQ(ZIA_PushObject(e.ctx(), r.serialized), 0);
    int64_t nDims = 0, count = 0;
    std::vector<int64_t> dims(r.dims.size(), -1);
    ASSERT_EQ(ZIA_GetArraySize(e.ctx(), 0, &nDims, dims.data(), &count), 0);
    EXPECT_EQ(nDims, r.nDims);
    EXPECT_EQ(dims, r.dims);
    EXPECT_EQ(count, r.count);
  }
}

TEST(ZIAValue, KindTestsIgnoreThePassCount) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(ZIA_PushReal(ctx, 1), 0);
  ASSERT_EQ(ZIA_PushKey(ctx, -4), 0);
  // Raises the pass count of the real below the key. The matrix tests ignore these upper bits,
  // while the key test at the end compares the whole flags word.
  ZIADescAt(ctx, 1)[ZIA_OBJ_FLAGS] += ZIA_PASS_COUNT_STEP;
  EXPECT_TRUE(ZIA_IsMatrix(ctx, 1));
  EXPECT_EQ(ZIA_GetMatrix(ctx, 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(ZIA_IsKey(ctx, 0));
  ZIADescAt(ctx, 0)[ZIA_OBJ_FLAGS] += ZIA_PASS_COUNT_STEP;
  EXPECT_FALSE(ZIA_IsKey(ctx, 0)) << "a key is only the whole word 32";
}

TEST(ZIAValue, InlineFunctionParts) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  // 3 code units, 5 source bytes: 2 + 6 + 2 + 5 = 15 bytes, padded to 2 words; then a serialized real.
  void* p = nullptr;
  // 16 bytes hold the code and source part, 40 bytes the 5 words of the serialized parameter.
  ASSERT_EQ(ZIA_PushBinaryData(ctx, ZIA_TAG_INLINE, 16 + 40, &p), 0);
  auto* bytes = static_cast<unsigned char*>(p);
  const int16_t nUnits = 3, nSource = 5;
  const uint16_t code[3] = {7, 8, 9};
  // The parts follow each other without gaps: unit count at byte 0, units at 2, source length at
  // 8, source at 10. memcpy avoids assuming any alignment.
  std::memcpy(bytes, &nUnits, 2);
  std::memcpy(bytes + 2, code, 6);
  std::memcpy(bytes + 8, &nSource, 2);
  std::memcpy(bytes + 10, "x+y*2", 5);
  // The padding byte that takes the first part from 15 to 16 bytes, so the parameter starts on a
  // word.
  bytes[15] = 0;
  const int64_t param[] = {0, 1, 1, 0, ZIADoubleBits(2)};
  std::memcpy(bytes + 16, param, sizeof param);

  const ZIAUnit* readCode = nullptr;
  const char* source = nullptr;
  int64_t sourceBytes = 0;
  const int64_t* readParam = nullptr;
  ASSERT_EQ(ZIAGetInline(ctx, 0, &readCode, &source, &sourceBytes, &readParam), 0);
  EXPECT_EQ(readCode[2], 9);
  EXPECT_EQ(std::string(source, size_t(sourceBytes)), "x+y*2");
  // Checked first, because the next line reads five words through this pointer.
  ASSERT_NE(readParam, nullptr);
  EXPECT_EQ(std::vector<int64_t>(readParam, readParam + 5), std::vector<int64_t>(param, param + 5));

  // The same without the parameter, then with a source running past the payload.
  ZIADescAt(ctx, 0)[ZIA_OBJ_SIZE] = 2;
  ctx->dataUsed -= 5;
  ASSERT_EQ(ZIAGetInline(ctx, 0, nullptr, nullptr, nullptr, &readParam), 0);
  // A missing parameter is reported as null and is not an error.
  EXPECT_EQ(readParam, nullptr);
  // One word is 8 bytes and ends after the code units. The source length at byte 8 and the source
  // itself now lie outside the object, which must be refused.
  ZIADescAt(ctx, 0)[ZIA_OBJ_SIZE] = 1;
  ctx->dataUsed -= 1;
  EXPECT_EQ(ZIAGetInline(ctx, 0, nullptr, nullptr, nullptr, &readParam), ZIA_ERR_WRONG_TYPE);
}

TEST(ZIAValue, KeyObjectsCarryPoolIds) {
  ZIATestEngine e;
  ZIAContext* ctx = e.ctx();
  int64_t id = 0;
  ASSERT_EQ(ZIA_AddKey(ctx, "tol", -1, ZIA_NAME_MAX, &id), 0);
  ASSERT_EQ(ZIA_PushKey(ctx, id), 0);
  ASSERT_TRUE(ZIA_IsKey(ctx, 0));
  const char* chars = nullptr;
  int64_t length = 0;
  // The id is stored in the descriptor's kind word, so the name can be looked up from the object
  // alone.
  ASSERT_EQ(ZIA_GetKeyName(ctx, ZIAObjKindWord(ZIADescAt(ctx, 0)), &chars, &length), 0);
  EXPECT_EQ(std::string(chars, size_t(length)), "tol");
}

// --- Sizes that cannot fit ------------------------------------------------------------------------------

constexpr int64_t k2p30 = int64_t(1) << 30, k2p31 = int64_t(1) << 31, kMax = std::numeric_limits<int64_t>::max();
// 2^62 - 1 = 3 * 715827883 * 2147483647
const int64_t kDims2p62m1[] = {3, 715827883, 2147483647};
// 2^31 * 2^30 * 2 = 2^62 still fits a signed 64-bit word; doubling it for a complex array does
// not.
const int64_t kDims2p62[] = {k2p31, k2p30, 2};

struct OversizeCase {
  const char* name;
  std::function<int(ZIAContext*)> act;
  int code;
};

// The expected codes differ by kind of request. Double and single arrays whose size cannot be
// expressed give ZIA_ERR_OBJ_TOO_LARGE; the other requests that are too big give
// ZIA_ERR_DATA_OVERFLOW, and negative sizes give ZIA_ERR_BAD_SIZE.
const OversizeCase kOversize[] = {
    {"complex double array of 2^62 elements",
     [](ZIAContext* ctx) {
       double *re, *im;
       return ZIA_PushDoubleArray(ctx, 3, kDims2p62, &re, &im);
     },
     ZIA_ERR_OBJ_TOO_LARGE},
    {"complex double array of 2^62-1 elements needs more than 2^63 words",
     [](ZIAContext* ctx) {
       // Twice 2^62 - 1 is 2^63 - 2, which still fits, but the 5 header words push it past the
       // largest value. The header therefore has to be part of the overflow check.
       double *re, *im;
       return ZIA_PushDoubleArray(ctx, 3, kDims2p62m1, &re, &im);
     },
     ZIA_ERR_OBJ_TOO_LARGE},
    {"real double array of 2^62-1 elements fits a word but not the stack",
     [](ZIAContext* ctx) { return ZIA_PushDoubleArray(ctx, 3, kDims2p62m1, nullptr, nullptr); },
     ZIA_ERR_DATA_OVERFLOW},
    {"double dimensions whose product overflows",
     [](ZIAContext* ctx) {
       // The product is 2^81, whose low 64 bits are all zero. A wrapped multiplication would make
       // this look like an empty array.
       const int64_t dims[] = {int64_t(1) << 40, int64_t(1) << 40, 2};
       return ZIA_PushDoubleArray(ctx, 3, dims, nullptr, nullptr);
     },
     ZIA_ERR_OBJ_TOO_LARGE},
    {"complex matrix of 2^62 elements needs 2^63 words",
     [](ZIAContext* ctx) {
       // 2^62 elements in two planes need 2^63 words, one more than the largest signed value.
       double *re, *im;
       return ZIA_PushMatrix(ctx, k2p31, k2p31, &re, &im);
     },
     ZIA_ERR_DATA_OVERFLOW},
    {"matrix whose element count overflows",
     [](ZIAContext* ctx) { return ZIA_PushMatrix(ctx, kMax, 3, nullptr, nullptr); }, ZIA_ERR_DATA_OVERFLOW},
    {"complex zeros too large", [](ZIAContext* ctx) { return ZIAPushZeros(ctx, k2p31, k2p31, true); },
     ZIA_ERR_DATA_OVERFLOW},
    {"complex single array of 2^62 elements",
     [](ZIAContext* ctx) {
       // Two planes of 2^62 floats make 2^63 elements, so the count itself overflows before it is
       // turned into words.
       float *re, *im;
       return ZIA_PushSingleArray(ctx, 3, kDims2p62, &re, &im);
     },
     ZIA_ERR_OBJ_TOO_LARGE},
    {"real single array of 2^62-1 elements fits a word but not the stack",
     [](ZIAContext* ctx) { return ZIA_PushSingleArray(ctx, 3, kDims2p62m1, nullptr, nullptr); },
     ZIA_ERR_DATA_OVERFLOW},
    {"int64 array of 2^60 elements",
     [](ZIAContext* ctx) {
       // The element count 2^60 is harmless, but at 8 bytes each the byte count reaches 2^63.
       const int64_t dims[] = {k2p30, k2p30};
       return ZIA_PushIntArray(ctx, 2, dims, 8, false, nullptr);
     },
     ZIA_ERR_DATA_OVERFLOW},
    {"int array whose element count overflows",
     [](ZIAContext* ctx) {
       // The square of 2^63 - 1 wraps to 1 in 64 bits, so an unchecked product would pass as an
       // array with one element.
       const int64_t dims[] = {kMax, kMax};
       return ZIA_PushIntArray(ctx, 2, dims, 1, true, nullptr);
     },
     ZIA_ERR_DATA_OVERFLOW},
    {"int array of width 3", [](ZIAContext* ctx) { return ZIA_PushIntArray(ctx, 0, nullptr, 3, false, nullptr); },
     ZIA_ERR_WRONG_TYPE},
    {"char array too large",
     [](ZIAContext* ctx) {
       // Twice the largest value wraps to -2, which could be mistaken for an empty array, since
       // negative dimensions count as zero.
       const int64_t dims[] = {kMax, 2};
       return ZIA_PushCharArray(ctx, 2, dims, nullptr);
     },
     ZIA_ERR_DATA_OVERFLOW},
    {"binary data of the largest byte count",
     [](ZIAContext* ctx) { return ZIA_PushBinaryData(ctx, 20, kMax, nullptr); }, ZIA_ERR_DATA_OVERFLOW},
    {"binary data of a negative byte count",
     [](ZIAContext* ctx) { return ZIA_PushBinaryData(ctx, 20, -1, nullptr); }, ZIA_ERR_BAD_SIZE},
    {"serialized value of the largest size",
     [](ZIAContext* ctx) {
       // The declared size alone must lead to refusal, as only the 4 header words exist and there
       // is no payload to copy.
       const int64_t header[] = {0, kMax, 1, 0};
       return ZIA_PushObject(ctx, header);
     },
     ZIA_ERR_DATA_OVERFLOW},
    {"serialized value of a negative size",
     [](ZIAContext* ctx) {
       const int64_t header[] = {0, -2, 1, 0};
       return ZIA_PushObject(ctx, header);
     },
     ZIA_ERR_BAD_SIZE},
    {"temporary storage of the largest size",
     [](ZIAContext* ctx) { return ZIA_GetTemporaryStorage(ctx, kMax, nullptr); }, ZIA_ERR_DATA_OVERFLOW},
    {"temporary storage of a negative size",
     [](ZIAContext* ctx) { return ZIA_GetTemporaryStorage(ctx, -1, nullptr); }, ZIA_ERR_BAD_SIZE},
};

TEST(ZIAValue, OversizedRequestsAreRefusedWithoutWrapping) {
  for (const OversizeCase& c : kOversize) {
    SCOPED_TRACE(c.name);
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    // Two objects are on the stack beforehand, so the snapshot also shows whether a refused
    // request damages existing values.
    ASSERT_EQ(PushABCD(ctx, 2), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    EXPECT_EQ(c.act(ctx), c.code);
    // A refusal must leave the state as it was, with no half-made object on the stack.
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  }
}

}  // namespace
