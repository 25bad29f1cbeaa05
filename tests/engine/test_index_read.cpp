// Reading by index: sub-arrays of every element class, strings, list elements and cell or structure-array
// selections through element offsets.
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <string>
#include "collection_words.h"
#include "engine/zia_index.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

using namespace zia_test;

namespace {

// In the tables below each row gets a new engine of 131072 bytes, which has to hold the source,
// the index values and the selection at the same time, as the source is removed last.
constexpr int64_t kEngineBytes = 1 << 17;
// With no colon bit set, each of the k positions has its own value on the stack.
constexpr uint32_t kNoColon = 0;

// Makes indices that are already normalised. They are needed where ZIAPushIndexedMatrix is called
// without a conversion, and in the capacity test, where converting must not use up any of the
// counted room.
Maker I64(Dims dims, Ints values) { return Int(8, false, dims, values); }

// What the variable-access instruction does for an indexed read of a numeric, char or logical value: the
// indices are normalised, the value below them is read with the reader of its class and indexed, and the
// value is removed below the selection.
// *afterConversion (optional) is taken once the indices are normalised.
int IndexRead(ZIAContext* ctx, int64_t k, uint32_t colons, std::optional<ZIASnapshot>* afterConversion = nullptr) {
  int64_t m = 0;
  // The conversion comes first because the read accepts only int64 or logical indices. An error
  // here may leave some of several indices converted.
  if (int code = ZIAConvertIndicesToInt(ctx, k, colons, &m, true)) return code;
  if (afterConversion) *afterConversion = ZIATakeSnapshot(ctx, true);
  // The m index values lie above the source, so m is also its depth. The kind word is read now
  // because the depths change once the selection is pushed. Passing it on is what keeps a char or
  // logical source char or logical.
  const int64_t kindWord = ZIAObjKindWord(ZIADescAt(ctx, m));
  int64_t nDims = 0, dims[16];
  int code;
  double *dRe = nullptr, *dIm = nullptr;
  float *sRe = nullptr, *sIm = nullptr;
  void* data = nullptr;
  int64_t width = 0;
  bool isUnsigned = false;
  // Each reader refuses a value of another class with a nonzero code, so trying them in turn finds
  // the class. Char and logical values are taken by the integer reader, the last one.
  if (ZIA_GetDoubleArray(ctx, m, &nDims, dims, nullptr, &dRe, &dIm) == 0) {
    code = ZIAPushIndexedMatrix(ctx, dRe, dIm, nDims, dims, kindWord, ZIA_INDEX_DOUBLE, false, k, colons);
  } else if (ZIA_GetSingleArray(ctx, m, &nDims, dims, nullptr, &sRe, &sIm) == 0) {
    code = ZIAPushIndexedMatrix(ctx, sRe, sIm, nDims, dims, kindWord, ZIA_INDEX_SINGLE, false, k, colons);
  } else if (ZIA_GetIntArray(ctx, m, &nDims, dims, nullptr, &width, &isUnsigned, &data) == 0) {
    // For integers the byte width (1, 2, 4 or 8) stands in the place where floating-point sources
    // pass ZIA_INDEX_DOUBLE or ZIA_INDEX_SINGLE. There is no imaginary part, hence the null
    // pointer.
    code = ZIAPushIndexedMatrix(ctx, data, nullptr, nDims, dims, kindWord, width, isUnsigned, k, colons);
  } else {
    return ZIA_ERR_WRONG_TYPE;
  }
  // On success the selection has already replaced the index values, so the source is now at depth
  // 1. It may go only at this point, since its elements were read through pointers to it. After a
  // failure the source and the indices stay.
  if (code == 0) ZIA_RemoveObjects(ctx, 1, 1);
  return code;
}

// An element class: pushes an array of given dimensions whose elements are derived from the values, and
// builds the expected reading of such an array.
struct Class {
  const char* name;
  // make and expect both take the plain numbers 1, 2, 3 and turn them into elements of the class
  // in the same way. A table row can thus give its result once, and it holds for every class.
  std::function<Maker(Dims, Doubles)> make;
  std::function<Num(Dims, Doubles)> expect;
};

// A nonzero mod takes precedence and add is then ignored. With mod 2 the values 1, 2, 3 become 1,
// 0, 1 for logical arrays. With add 'a' - 1 they become 'a', 'b', 'c'.
Ints AsInts(const Doubles& xs, int64_t add = 0, int64_t mod = 0) {
  Ints v;
  for (double x : xs) v.push_back(mod ? int64_t(x) % mod : int64_t(x) + add);
  return v;
}
// Derives imaginary parts from the real ones. The factors -10 and 0.5 make the two parts differ,
// so a read that swaps them or copies one twice is noticed.
Doubles Times(const Doubles& xs, double f) {
  Doubles v;
  for (double x : xs) v.push_back(x * f);
  return v;
}
// The numbers used are at most 24, and their halves are exact in single precision too, so the
// results can be compared for equality.
std::vector<float> Floats(const Doubles& xs) { return std::vector<float>(xs.begin(), xs.end()); }
bool IsEmpty(const Dims& dims) { return CountOf(dims) == 0; }

// The offsets move 1 to 24 to where a wrong width or sign would show: uint8 gets 201 to 224, which
// are negative as int8, and uint32 gets values above 4000000000. The int64 values near -2^62 would
// lose their low digits if they passed through a double.
Class IntClass(const char* name, int64_t width, bool isUnsigned, int64_t add) {
  // An element type is the byte width with ZIA_ELEM_UNSIGNED added for unsigned classes. The
  // lambdas below capture by value because they outlive this call.
  const int64_t type = width + (isUnsigned ? int64_t(ZIA_ELEM_UNSIGNED) : 0);
  return {name, [=](Dims d, Doubles x) { return Int(width, isUnsigned, d, AsInts(x, add)); },
          [=](Dims d, Doubles x) { return IntNum(type, d, AsInts(x, add)); }};
}

const std::vector<Class>& EveryClass() {
  // Built once and shared by the tests. Plain double has to stay first, because ShapeRules picks
  // it by position.
  static const std::vector<Class> classes = {
      {"double", [](Dims d, Doubles x) { return DoubleND(d, x); },
       [](Dims d, Doubles x) {
         // A two-dimensional double reads back as a plain matrix, one with more dimensions as a
         // typed array that names its element type.
         return d.size() == 2 ? PlainNum(d, x) : TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, d, x);
       }},
      {"complex double", [](Dims d, Doubles x) { return DoubleND(d, x, Times(x, -10)); },
       [](Dims d, Doubles x) {
         // An empty selection has no imaginary part left, so it is expected to be real. The
         // complex single class below follows the same rule.
         if (IsEmpty(d)) return PlainNum(d, x);
         return d.size() == 2 ? PlainNum(d, x, Times(x, -10))
                              : TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_COMPLEX_DOUBLE, d, x, Times(x, -10));
       }},
      {"single", [](Dims d, Doubles x) { return Single(d, Floats(x)); },
       [](Dims d, Doubles x) { return TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, d, x); }},
      {"complex single", [](Dims d, Doubles x) { return Single(d, Floats(x), Floats(Times(x, 0.5))); },
       [](Dims d, Doubles x) {
         if (IsEmpty(d)) return TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_SINGLE, d, x);
         return TypedNum(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_COMPLEX_SINGLE, d, x, Times(x, 0.5));
       }},
      IntClass("int8", 1, false, -100),
      IntClass("uint8", 1, true, 200),
      IntClass("int16", 2, false, -30000),
      IntClass("uint16", 2, true, 60000),
      IntClass("int32", 4, false, -2000000000),
      IntClass("uint32", 4, true, 4000000000),
      IntClass("int64", 8, false, -(int64_t(1) << 62)),
      IntClass("uint64", 8, true, int64_t(1) << 40),
      {"char", [](Dims d, Doubles x) { return Chars(d, [&] {
                  // The lambda is called on the spot to build the string inside the expression, so
                  // capturing by reference is enough. The numbers 1 to 24 become 'a' to 'x'.
                  std::string s;
                  for (int64_t v : AsInts(x, 'a' - 1)) s.push_back(char(v));
                  return s;
                }()); },
       [](Dims d, Doubles x) { return IntNum(ZIA_ELEM_UINT16, d, AsInts(x, 'a' - 1), ZIA_TAG_CHAR_ARRAY); }},
      {"logical", [](Dims d, Doubles x) { return Logical(d, AsInts(x, 0, 2)); },
       [](Dims d, Doubles x) { return IntNum(ZIA_ELEM_UINT8, d, AsInts(x, 0, 2), ZIA_TAG_LOGICAL_ARRAY); }},
  };
  return classes;
}

// One indexed read of a source array holding 1, 2, 3, ... in storage order.
struct ReadRow {
  const char* name;
  int64_t k;
  uint32_t colons;
  std::vector<Maker> indices;
  int code;
  Dims dims;  // of the result
  // Since the source holds 1, 2, 3 and so on, these numbers are also the one-based storage
  // positions that the index must pick, in result order.
  Doubles values;
};

// For a count of 0 this is empty, which suits the 0x0 source in ShapeRules.
Doubles Seq(int64_t n) {
  Doubles v;
  for (int64_t i = 1; i <= n; ++i) v.push_back(double(i));
  return v;
}

// Runs each row against each class on a new engine, so a failure in one cannot disturb the next,
// and the trace names both class and row.
void RunReadRows(const Dims& sourceDims, const std::vector<ReadRow>& rows, const std::vector<Class>& classes) {
  for (const Class& cls : classes) {
    for (const ReadRow& r : rows) {
      SCOPED_TRACE(std::string(cls.name) + ": " + r.name);
      ZIATestEngine e(kEngineBytes);
      ZIAContext* ctx = e.ctx();
      ASSERT_EQ(R(99)(ctx), 0);  // stays below everything
      ASSERT_EQ(cls.make(sourceDims, Seq(CountOf(sourceDims)))(ctx), 0);
      ASSERT_EQ(PushAll(ctx, r.indices), 0);
      // Taken before the conversion, unlike afterConversion. Which of the two applies after an
      // error depends on how far the read got.
      const ZIASnapshot atStart = ZIATakeSnapshot(ctx, true);
      std::optional<ZIASnapshot> afterConversion;
      EXPECT_EQ(IndexRead(ctx, r.k, r.colons, &afterConversion), r.code);
      if (r.code) {
        // A failed conversion of one index changes nothing; a failed read changes nothing after the conversion.
        if (afterConversion) {
          // Turning a double index into int64 is an expected change, so the comparison starts from
          // the state after it. A value here means that the conversion succeeded and the read
          // itself failed.
          EXPECT_TRUE(ZIATakeSnapshot(ctx, true) == *afterConversion) << "the read changed";
        } else if (r.indices.size() == 1) {
          // With several indices, those above the bad one may already be converted. Only with a
          // single index must the stack equal the one at the start.
          EXPECT_TRUE(ZIAUnchangedSince(ctx, atStart));
        }
        continue;
      }
      ASSERT_EQ(ctx->descUsed, 2 * ZIA_DESC_WORDS) << "the index values and the source must be gone";
      EXPECT_EQ(ReadNum(ctx, 0), cls.expect(r.dims, r.values));
      // The 99 at the bottom must have survived, which shows that removing the source did not take
      // one object too many.
      EXPECT_EQ(ReadNum(ctx, 1), PlainNum({1, 1}, {99}));
    }
  }
}

// The 2x3 matrix [1 2 3; 4 5 6] in every class.
TEST(ZIAIndexRead, MatrixInEveryClass) {
  // Rows of the result follow the first position and columns the second: A([2 1], [3 2]) takes 6
  // and 5 from row 2, then 3 and 2 from row 1. Empty selections come out as 0x0 here, even A(2,
  // []), for which ZIAIndexedArraySize reports 1x0. Seventeen positions give ZIA_ERR_BAD_DIM.
  RunReadRows({2, 3},
              {
                  {"A(2) is row 1, column 2", 1, kNoColon, {R(2)}, 0, {1, 1}, {2}},
                  {"A(4) is row 2, column 1", 1, kNoColon, {R(4)}, 0, {1, 1}, {4}},
                  {"A(:) is a column in storage order", 1, 1, {}, 0, {6, 1}, {1, 2, 3, 4, 5, 6}},
                  {"A(2, :)", 2, 0b10, {R(2)}, 0, {1, 3}, {4, 5, 6}},
                  {"A(:, [3 1])", 2, 0b01, {Mat(1, 2, {3, 1})}, 0, {2, 2}, {3, 1, 6, 4}},
                  {"A([2 1], [3 2])", 2, kNoColon, {Mat(1, 2, {2, 1}), Mat(1, 2, {3, 2})}, 0, {2, 2}, {6, 5, 3, 2}},
                  {"A([2 2], 1) repeats", 2, kNoColon, {Mat(1, 2, {2, 2}), R(1)}, 0, {2, 1}, {4, 4}},
                  {"A(2x2 index) has the index's shape", 1, kNoColon, {I64({2, 2}, {6, 1, 2, 5})}, 0, {2, 2},
                   {6, 1, 2, 5}},
                  {"A(row of indices) is a row", 1, kNoColon, {Mat(1, 3, {5, 3, 1})}, 0, {1, 3}, {5, 3, 1}},
                  {"A(column of indices) is a column", 1, kNoColon, {Mat(2, 1, {6, 2})}, 0, {2, 1}, {6, 2}},
                  {"A(2x3 mask) selects in storage order", 1, kNoColon,
                   {Logical({2, 3}, {1, 0, 1, 0, 1, 0})}, 0, {3, 1}, {1, 3, 5}},
                  {"A(1x6 mask)", 1, kNoColon, {Logical({1, 6}, {0, 1, 0, 0, 0, 1})}, 0, {2, 1}, {2, 6}},
                  {"A(:, [1 0 1] mask)", 2, 0b01, {Logical({1, 3}, {1, 0, 1})}, 0, {2, 2}, {1, 3, 4, 6}},
                  {"A([0 1] mask, :)", 2, 0b10, {Logical({1, 2}, {0, 1})}, 0, {1, 3}, {4, 5, 6}},
                  {"A(mask, [3 2])", 2, kNoColon, {Logical({2, 1}, {1, 1}), Mat(1, 2, {3, 2})}, 0, {2, 2},
                   {3, 2, 6, 5}},
                  {"A(all-zero mask) is empty", 1, kNoColon, {Logical({2, 3}, {0, 0, 0, 0, 0, 0})}, 0, {0, 0}, {}},
                  {"A([]) is empty", 1, kNoColon, {Empty()}, 0, {0, 0}, {}},
                  {"A(2, []) is empty", 2, kNoColon, {R(2), Empty()}, 0, {0, 0}, {}},
                  {"A(1, 2, 1, 1)", 4, kNoColon, {R(1), R(2), R(1), R(1)}, 0, {1, 1}, {2}},
                  {"A(2, :, 1, :) keeps every position", 4, 0b1010, {R(2), R(1)}, 0, {1, 3}, {4, 5, 6}},
                  {"A(:, 3, 1, :)", 4, 0b1001, {R(3), R(1)}, 0, {2, 1}, {3, 6}},
                  {"A(:, :, :)", 3, 0b111, {}, 0, {2, 3}, {1, 2, 3, 4, 5, 6}},
                  {"int8 and uint16 indices", 2, kNoColon,
                   {Int(1, false, {1, 2}, {1, 2}), Int(2, true, {1, 1}, {3})}, 0, {2, 1}, {3, 6}},
                  {"A(0)", 1, kNoColon, {R(0)}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A(7)", 1, kNoColon, {R(7)}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A([1 7])", 1, kNoColon, {Mat(1, 2, {1, 7})}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A(3, 1)", 2, kNoColon, {R(3), R(1)}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A(1, 4)", 2, kNoColon, {R(1), R(4)}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A(1, 1, 2)", 3, kNoColon, {R(1), R(1), R(2)}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A(2, :, 2, :)", 4, 0b1010, {R(2), R(2)}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A(1.5)", 1, kNoColon, {R(1.5)}, ZIA_ERR_NON_INT_INDEX, {}, {}},
                  {"A('a') is position 97", 1, kNoColon, {Str("a")}, ZIA_ERR_INDEX_RANGE, {}, {}},
                  {"A(cell)", 1, kNoColon, {Coll(ZIA_COLL_CELL_ARRAY)}, ZIA_ERR_BAD_INDEX_TYPE, {}, {}},
                  {"A(1x5 mask)", 1, kNoColon, {Logical({1, 5}, {1, 1, 1, 1, 1})}, ZIA_ERR_INCOMP_SIZE_SEL, {}, {}},
                  {"A(:, mask of 2)", 2, 0b01, {Logical({1, 2}, {1, 1})}, ZIA_ERR_INCOMP_SIZE_SEL, {}, {}},
                  {"17 positions", 17, 0x1ffff, {}, ZIA_ERR_BAD_DIM, {}, {}},
              },
              EveryClass());
}

// The 2x3x4 array of 1 to 24: element (r, c, p) holds 1 + c + 3 r + 6 p (zero-based).
TEST(ZIAIndexRead, PagesInEveryClass) {
  // By the formula above, A(2, :, [4 1]) reads 1 + c + 3 + 18, that is 22, 23, 24 from page 4, and
  // then 4, 5, 6 from page 1. Trailing dimensions of 1 are dropped after the second, so A(1, :, :,
  // :) is 1x3x4.
  RunReadRows({2, 3, 4},
              {
                  {"A(1, :) covers the pages", 2, 0b10, {R(1)}, 0, {1, 3, 4},
                   {1, 2, 3, 7, 8, 9, 13, 14, 15, 19, 20, 21}},
                  {"A(1, 2) has too few positions", 2, kNoColon, {R(1), R(2)}, ZIA_ERR_WRONG_NUM_IND, {}, {}},
                  {"A(1, 2, 3, 1)", 4, kNoColon, {R(1), R(2), R(3), R(1)}, 0, {1, 1}, {14}},
                  {"A(2, 3, 4)", 3, kNoColon, {R(2), R(3), R(4)}, 0, {1, 1}, {24}},
                  {"A(:, 2, 3)", 3, 0b001, {R(2), R(3)}, 0, {2, 1}, {14, 17}},
                  {"A(:, :, 2)", 3, 0b011, {R(2)}, 0, {2, 3}, {7, 8, 9, 10, 11, 12}},
                  {"A(2, :, [4 1])", 3, 0b010, {R(2), Mat(1, 2, {4, 1})}, 0, {1, 3, 2}, {22, 23, 24, 4, 5, 6}},
                  {"A([2 1], 3, :)", 3, 0b100, {Mat(1, 2, {2, 1}), R(3)}, 0, {2, 1, 4},
                   {6, 3, 12, 9, 18, 15, 24, 21}},
                  {"A(1, :, :, :)", 4, 0b1110, {R(1)}, 0, {1, 3, 4}, {1, 2, 3, 7, 8, 9, 13, 14, 15, 19, 20, 21}},
                  {"A(5) counts in storage order", 1, kNoColon, {R(5)}, 0, {1, 1}, {5}},
                  {"A(row) on pages is a row", 1, kNoColon, {Mat(1, 3, {24, 1, 7})}, 0, {1, 3}, {24, 1, 7}},
                  {"A(2x1x2 index) has its shape", 1, kNoColon, {I64({2, 1, 2}, {3, 5, 7, 9})}, 0, {2, 1, 2},
                   {3, 5, 7, 9}},
                  {"A(:, [0 1 1] mask, [1 0 0 1] mask)", 3, 0b001,
                   {Logical({1, 3}, {0, 1, 1}), Logical({1, 4}, {1, 0, 0, 1})}, 0, {2, 2, 2},
                   {2, 3, 5, 6, 20, 21, 23, 24}},
                  {"A(2x3x4 mask)", 1, kNoColon,
                   {Logical({2, 3, 4}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0})}, 0,
                   {3, 1}, {1, 12, 23}},
                  {"A(2x12 mask)", 1, kNoColon, {Logical({2, 12}, Ints(24, 1))}, ZIA_ERR_INCOMP_SIZE_SEL, {}, {}},
                  {"A(1, 1, 5)", 3, kNoColon, {R(1), R(1), R(5)}, ZIA_ERR_INDEX_RANGE, {}, {}},
              },
              EveryClass());
}

// Vectors keep their orientation under a vector index; a mask on a row gives a row.
TEST(ZIAIndexRead, ShapeRules) {
  // The shape is worked out from the dimensions, so one class is enough here. The tests above
  // cover the elements of the others.
  const std::vector<Class> doubles = {EveryClass()[0]};
  struct Group {
    // On a vector source the source's orientation wins over that of a vector index, while a 2x2
    // index passes on its own shape. A scalar source is the odd case: ones(1, 3) gives a 3x1
    // column and ones(3, 1) a 1x3 row.
    Dims source;
    std::vector<ReadRow> rows;
  } groups[] = {
      {{3, 1},
       {{"column by a row of indices is a column", 1, kNoColon, {Mat(1, 2, {3, 1})}, 0, {2, 1}, {3, 1}},
        {"column by a column", 1, kNoColon, {Mat(2, 1, {2, 2})}, 0, {2, 1}, {2, 2}},
        {"column by a 2x2 index", 1, kNoColon, {Mat(2, 2, {1, 2, 3, 1})}, 0, {2, 2}, {1, 2, 3, 1}},
        {"column by a mask", 1, kNoColon, {Logical({3, 1}, {1, 0, 1})}, 0, {2, 1}, {1, 3}},
        {"column by a row mask", 1, kNoColon, {Logical({1, 3}, {1, 0, 1})}, 0, {2, 1}, {1, 3}}}},
      {{1, 4},
       {{"row by a column of indices is a row", 1, kNoColon, {Mat(3, 1, {4, 1, 2})}, 0, {1, 3}, {4, 1, 2}},
        {"row by a row", 1, kNoColon, {Mat(1, 2, {2, 3})}, 0, {1, 2}, {2, 3}},
        {"row by a 2x2 index", 1, kNoColon, {Mat(2, 2, {4, 3, 2, 1})}, 0, {2, 2}, {4, 3, 2, 1}},
        {"row by a mask is a row", 1, kNoColon, {Logical({1, 4}, {0, 1, 1, 0})}, 0, {1, 2}, {2, 3}},
        {"row by a column mask is a row", 1, kNoColon, {Logical({4, 1}, {1, 0, 0, 1})}, 0, {1, 2}, {1, 4}},
        {"row ([1 1], mask) keeps both rows", 2, kNoColon, {Mat(1, 2, {1, 1}), Logical({1, 4}, {1, 0, 0, 1})},
         0, {2, 2}, {1, 4, 1, 4}},
        {"row (:)", 1, 1, {}, 0, {4, 1}, {1, 2, 3, 4}}}},
      {{1, 1},
       {{"scalar by ones(1, 3) is a column", 1, kNoColon, {Mat(1, 3, {1, 1, 1})}, 0, {3, 1}, {1, 1, 1}},
        {"scalar by ones(3, 1) is a row", 1, kNoColon, {Mat(3, 1, {1, 1, 1})}, 0, {1, 3}, {1, 1, 1}},
        {"scalar by ones(2, 2)", 1, kNoColon, {Mat(2, 2, {1, 1, 1, 1})}, 0, {2, 2}, {1, 1, 1, 1}},
        {"scalar (1, 1, 1)", 3, kNoColon, {R(1), R(1), R(1)}, 0, {1, 1}, {1}},
        {"scalar (1, :, :)", 3, 0b110, {R(1)}, 0, {1, 1}, {1}},
        {"scalar by a false mask", 1, kNoColon, {Logical({1, 1}, {0})}, 0, {0, 0}, {}}}},
      {{0, 0},
       {{"[](:, 2) is empty without checking the 2", 2, 0b01, {R(2)}, 0, {0, 0}, {}},
        {"[](:)", 1, 1, {}, 0, {0, 0}, {}},
        {"[]([])", 1, kNoColon, {Empty()}, 0, {0, 0}, {}},
        {"[](1)", 1, kNoColon, {R(1)}, ZIA_ERR_INDEX_RANGE, {}, {}}}},
  };
  for (const Group& g : groups) RunReadRows(g.source, g.rows, doubles);
}

// Strings are char arrays: selections stay char.
TEST(ZIAIndexRead, Strings) {
  struct Row {
    const char* name;
    Maker source;
    int64_t k;
    uint32_t colons;
    // Positions are one-based, so [5 1] on "hello" gives "oh". The rules for row vectors hold as
    // well: a column of indices and a mask both give a row.
    std::vector<Maker> indices;
    Dims dims;
    std::string chars;
  } rows[] = {
      {"s(2:4)", Str("hello"), 1, kNoColon, {Mat(1, 3, {2, 3, 4})}, {1, 3}, "ell"},
      {"s([5 1])", Str("hello"), 1, kNoColon, {Mat(1, 2, {5, 1})}, {1, 2}, "oh"},
      {"s by a column of indices is a row", Str("hello"), 1, kNoColon, {Mat(2, 1, {1, 1})}, {1, 2}, "hh"},
      {"s(:) is a column", Str("abc"), 1, 1, {}, {3, 1}, "abc"},
      {"s(mask) is a row", Str("hello"), 1, kNoColon, {Logical({1, 5}, {1, 0, 0, 1, 1})}, {1, 3}, "hlo"},
      {"s(1, end:-1:1)", Str("abc"), 2, kNoColon, {R(1), Mat(1, 3, {3, 2, 1})}, {1, 3}, "cba"},
      {"2x3 chars (2, :)", Chars({2, 3}, "abcdef"), 2, 0b10, {R(2)}, {1, 3}, "def"},
      {"s([])", Str("abc"), 1, kNoColon, {Empty()}, {0, 0}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(r.source(ctx), 0);
    ASSERT_EQ(PushAll(ctx, r.indices), 0);
    ASSERT_EQ(IndexRead(ctx, r.k, r.colons), 0);
    // Char arrays are read back as 16-bit units, so the expected string is widened character by
    // character before the comparison. The tag in the expected value checks that the selection is
    // still a char array.
    Ints units;
    for (char c : r.chars) units.push_back(c);
    EXPECT_EQ(ReadNum(ctx, 0), IntNum(ZIA_ELEM_UINT16, r.dims, units, ZIA_TAG_CHAR_ARRAY));
  }
}

// Without room for the selection nothing changes.
TEST(ZIAIndexRead, Capacity) {
  // A 2x2 double selection is 3 descriptor words and 4 data words.
  for (int64_t freeWords : {3, 4}) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // Both indices are int64 already, so normalising them takes no room and the free words are
    // left for the selection alone.
    ASSERT_EQ(PushWithFreeWords(ctx, {Mat(2, 3, {1, 2, 3, 4, 5, 6}), I64({1, 2}, {2, 1}), I64({1, 2}, {3, 1})},
                                freeWords),
              0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    const int code = IndexRead(ctx, 2, kNoColon);
    // Three words are one short of the four doubles. The source and index values would be dropped
    // afterwards, but their room does not count while the selection is being built.
    if (freeWords == 3) {
      EXPECT_EQ(code, ZIA_ERR_DATA_OVERFLOW);
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    } else {
      EXPECT_EQ(code, 0);
      // Rows [2 1] and columns [3 1] pick 6 and 4 from the second row, then 3 and 1 from the
      // first.
      EXPECT_EQ(ReadNum(ctx, 0), PlainNum({2, 2}, {6, 4, 3, 1}));
    }
  }
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  while (ctx->descCapacity - ctx->descUsed >= 3 * ZIA_DESC_WORDS) ASSERT_EQ(ZIA_PushVoid(ctx), 0);
  // The loop leaves fewer than three descriptors free and these two values use them. The selection
  // needs one of its own before the index can give its up, so the read fails although only one
  // object would be added in the end.
  ASSERT_EQ(PushAll(ctx, {Mat(2, 3, {1, 2, 3, 4, 5, 6}), I64({1, 1}, {2})}), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(IndexRead(ctx, 1, kNoColon), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// The source may lie anywhere (variable memory, a view); only the pointers are read. An unknown element
// kind is refused.
TEST(ZIAIndexRead, SourceThroughPointers) {
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  // A plain C++ array, not an engine value. ZIAPushIndexedMatrix gets its class, width and
  // dimensions as arguments, so no descriptor for it has to exist.
  const int16_t outside[6] = {10, 20, 30, 40, 50, 60};
  const int64_t dims[2] = {2, 3};
  ASSERT_EQ(I64({1, 2}, {3, 4})(ctx), 0);
  // No element is 3 bytes wide. The refusal must leave the index on the stack, because the next
  // call uses the same one.
  EXPECT_EQ(ZIAPushIndexedMatrix(ctx, outside, nullptr, 2, dims, ZIA_TAG_TYPED_ARRAY, 3, false, 1, kNoColon),
            ZIA_ERR_WRONG_TYPE);
  ASSERT_EQ(ZIAPushIndexedMatrix(ctx, outside, nullptr, 2, dims, ZIA_TAG_TYPED_ARRAY, 2, false, 1, kNoColon), 0);
  // One descriptor means that the selection took the place of the index. No source lies on the
  // stack here, so nothing has to be removed afterwards.
  ASSERT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
  EXPECT_EQ(ReadNum(ctx, 0), IntNum(ZIA_ELEM_INT16, {1, 2}, {30, 40}));
}

// --- Lists and cell arrays ------------------------------------------------------------------------------------

namespace cw = collection_words;

cw::Obj I64Obj(int64_t rows, int64_t cols, std::vector<int64_t> values) {
  // The second word counts what follows the tag: element type, number of dimensions, two sizes and
  // the values. A 1x2 index has 4 + 2 = 6 such words and, with the three in front, 9 in all.
  cw::Obj o = {2, 4 + int64_t(values.size()), ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT64, 2, rows, cols};
  o.insert(o.end(), values.begin(), values.end());
  return o;
}

// Reads the list or cell array at depth (the first element after any size vector) and indexes it.
int IndexList(ZIAContext* ctx, int64_t depth, uint32_t colons) {
  int64_t count = 0;
  int64_t* first = nullptr;
  // Reads the element count and a pointer to the first element, which for a cell array lies past
  // its size vector. A list and a cell array can then be indexed by the same call.
  if (int code = ZIAGetCellArrayOrStruct(ctx, depth, ZIA_FILTER_CELL, nullptr, nullptr, &count, nullptr, &first))
    return code;
  // With a colon no index value is on the stack and the list is at depth 0. Without one the int64
  // index is on top and the list at depth 1, so depth and colons have to agree.
  return ZIAPushIndexedList(ctx, first, count, colons);
}

TEST(ZIAIndexRead, ListElements) {
  const cw::Obj a = cw::Real(1), b = cw::Matrix(1, 3, {4, 5, 6}), c = cw::Chars("ab");
  const cw::Obj list = cw::List({a, b, c});
  const cw::Obj cell = cw::Cell({2, 2}, {a, b, c, cw::Real(7)});
  // The index is taken as it stands, without ZIAConvertIndicesToInt. That is why a double and a
  // logical mask are illegal here, though they are accepted for arrays.
  auto byIndex = [](ZIAContext* ctx) { return IndexList(ctx, 1, 0); };
  // After success the source stays below and the new list replaces the index. Elements are copied
  // in index order, repeats included. The numbers at the end of a case limit the free room: two
  // copies of the 1x3 matrix fit in 14 data words but not in 13, and the last case leaves no free
  // descriptor.
  cw::RunCases({
      {"colon copies every element", {list}, [](ZIAContext* ctx) { return IndexList(ctx, 0, 1); }, 0,
       cw::Objs{list, list}},
      {"[2 2] gives two copies", {list, I64Obj(1, 2, {2, 2})}, byIndex, 0, cw::Objs{list, cw::List({b, b})}},
      {"[3 1 2] in that order", {list, I64Obj(1, 3, {3, 1, 2})}, byIndex, 0, cw::Objs{list, cw::List({c, a, b})}},
      {"[] gives an empty list", {list, I64Obj(0, 0, {})}, byIndex, 0, cw::Objs{list, cw::List({})}},
      {"an empty list with a colon", {cw::List({})}, [](ZIAContext* ctx) { return IndexList(ctx, 0, 1); }, 0,
       cw::Objs{cw::List({}), cw::List({})}},
      {"cell array elements, size vector skipped", {cell, I64Obj(2, 1, {4, 1})}, byIndex, 0,
       cw::Objs{cell, cw::List({cw::Real(7), a})}},
      {"0: out of range", {list, I64Obj(1, 1, {0})}, byIndex, ZIA_ERR_INDEX_RANGE, std::nullopt},
      {"4: out of range", {list, I64Obj(1, 2, {1, 4})}, byIndex, ZIA_ERR_INDEX_RANGE, std::nullopt},
      {"a logical mask: illegal", {list, {2, 5, 7, 129, 2, 1, 3, 0x010001}}, byIndex, ZIA_ERR_ILLEGAL,
       std::nullopt},
      {"a double index: illegal", {list, cw::Real(1)}, byIndex, ZIA_ERR_ILLEGAL, std::nullopt},
      {"copies need room: 3", {list, I64Obj(1, 2, {2, 2})}, byIndex, ZIA_ERR_DATA_OVERFLOW, std::nullopt,
       {13, -1}},
      {"copies with exactly enough room", {list, I64Obj(1, 2, {2, 2})}, byIndex, 0,
       cw::Objs{list, cw::List({b, b})}, {14, -1}},
      {"colon without a free descriptor: 1", {list}, [](ZIAContext* ctx) { return IndexList(ctx, 0, 1); },
       ZIA_ERR_STACK_OVERFLOW, std::nullopt, {-1, 0}},
  });
}

// Cell and structure-array selections: the element offsets are indexed like an int64 array and the
// collection is rebuilt from the selected offsets.
int IndexCells(ZIAContext* ctx, int64_t k, uint32_t colons) {
  int64_t m = 0;
  if (int code = ZIAConvertIndicesToInt(ctx, k, colons, &m, true)) return code;
  // Pushes an int64 array shaped like the collection that says where each element lies. Selecting
  // from it moves single words and leaves the elements, which differ in length, where they are.
  if (int code = ZIAMakeCellOffsetArray(ctx, m, false)) return code;
  // The read needs the indices on top. With two of them the stack goes from source, i1, i2,
  // offsets to source, offsets, i1, i2, and m is from then on the depth of the offsets. With
  // colons only, m is 0 and nothing moves.
  ZIA_RollObjectsN(ctx, m + 1, m);  // the offsets below the indices
  int64_t nDims = 0, dims[16];
  void* data = nullptr;
  if (int code = ZIA_GetIntArray(ctx, m, &nDims, dims, nullptr, nullptr, nullptr, &data)) return code;
  // The offsets are always read as signed 8-byte integers, so width and sign are fixed here and
  // were not asked for above.
  if (int code = ZIAPushIndexedMatrix(ctx, data, nullptr, nDims, dims, ZIA_TAG_TYPED_ARRAY, 8, false, k, colons))
    return code;
  // The stack now holds the selected offsets at depth 0, all offsets at 1 and the source at 2. The
  // source has to be present still, because the elements are copied from it.
  if (int code = ZIANewCellArrayFromOffsets(ctx, 2, 0, -1)) return code;
  ZIA_RemoveObjects(ctx, 1, 3);  // source, offsets, selected offsets
  return 0;
}

TEST(ZIAIndexRead, CellAndStructureArrays) {
  // Each element is a different real, so one that is taken from the wrong place shows in the
  // comparison.
  const cw::Obj r1 = cw::Real(1), r2 = cw::Real(2), r3 = cw::Real(3), r4 = cw::Real(4), r5 = cw::Real(5),
                r6 = cw::Real(6);
  const cw::Obj cell = cw::Cell({2, 3}, {r1, r2, r3, r4, r5, r6});
  const cw::Obj people =
      cw::StructArray({1, 3}, {cw::kKeyA, cw::kKeyB}, {{r1, r4}, {r2, r5}, {r3, r6}});
  // Returns the operation for one case. It captures k and colons by value, since it runs only
  // after this call has returned.
  const auto cells = [](int64_t k, uint32_t colons) {
    return [=](ZIAContext* ctx) { return IndexCells(ctx, k, colons); };
  };
  // Results are again collections: C(5) is a 1x1 cell array and not the bare element, while C([])
  // becomes an empty list. Selecting one element of a structure array gives a single structure. In
  // the failing case the offsets 0, 5, 10 and so on are 5 apart, the length of each stored real.
  cw::RunCases({
      {"C(2, [1 3])", {cell, cw::Real(2), cw::Matrix(1, 2, {1, 3})}, cells(2, 0), 0,
       cw::Objs{cw::Cell({1, 2}, {r4, r6})}},
      {"C(:) in storage order", {cell}, cells(1, 1), 0, cw::Objs{cw::Cell({6, 1}, {r1, r2, r3, r4, r5, r6})}},
      {"C(5)", {cell, cw::Real(5)}, cells(1, 0), 0, cw::Objs{cw::Cell({1, 1}, {r5})}},
      {"C(:, 2)", {cell, cw::Real(2)}, cells(2, 0b01), 0, cw::Objs{cw::Cell({2, 1}, {r2, r5})}},
      {"C(2, 2, 1, :)", {cell, cw::Real(2), cw::Real(2), cw::Real(1)}, cells(4, 0b1000), 0,
       cw::Objs{cw::Cell({1, 1}, {r5})}},
      {"C([])", {cell, cw::Empty()}, cells(1, 0), 0, cw::Objs{cw::List({})}},
      // A failed selection leaves the offsets below the indices, which are normalised but still one-based.
      {"C(3, 1)", {cell, cw::Real(3), cw::Real(1)}, cells(2, 0), ZIA_ERR_INDEX_RANGE,
       cw::Objs{cell, I64Obj(2, 3, {0, 5, 10, 15, 20, 25}), I64Obj(1, 1, {3}), I64Obj(1, 1, {1})}},
      {"S([3 1]) of a structure array", {people, cw::Matrix(1, 2, {3, 1})}, cells(1, 0), 0,
       cw::Objs{cw::StructArray({1, 2}, {cw::kKeyA, cw::kKeyB}, {{r3, r6}, {r1, r4}})}},
      {"S(2) is one structure", {people, cw::Real(2)}, cells(1, 0), 0,
       cw::Objs{cw::Struct({{cw::kKeyA, r2}, {cw::kKeyB, r5}})}},
  });
}

}  // namespace
