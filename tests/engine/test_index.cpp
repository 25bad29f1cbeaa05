// Index arithmetic, normalisation of index values and the size of an indexed selection.
#include <gtest/gtest.h>
#include <limits>
#include "engine/zia_index.h"
#include "engine/zia_vars.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"

using namespace zia_test;

namespace {

// 1 << 17 is 131072 bytes, the size handed to each ZIATestEngine in these tests. The capacity
// tests do not rest on this figure: they use up the free room themselves before the call under
// test.
constexpr int64_t kEngineBytes = 1 << 17;
// The element type that a converted index is expected to carry, widened to int64_t so that it can
// go straight into IntNum. Logical masks are the exception and keep ZIA_ELEM_UINT8.
constexpr int64_t kI64 = ZIA_ELEM_INT64;
// Used only as an input. NaN differs from itself, so an expected value holding it could not be
// matched with ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity is expected to fail as out of range, while NaN fails as a non-integer, so the two need
// separate rows.
const double kInf = std::numeric_limits<double>::infinity();

// Eight bytes and signed is the normalised form of an index, so values made here can go to
// ZIAIndexedArraySize without a conversion first.
Maker I64(Dims dims, Ints values) { return Int(8, false, dims, values); }
// The column count comes from the values, so an empty list would give 1x0. Rows that need a 0x0
// index call I64({0, 0}, {}) instead.
Maker I64Row(Ints values) { return I64({1, int64_t(values.size())}, values); }

// --- Subscripts and positions ----------------------------------------------------------------------------

TEST(ZIAIndexArithmetic, Subscript2IndexRows) {
  // Subscripts are zero-based and given as row, column, page and so on, but the column varies
  // fastest. For dimensions d and subscripts s the position is s1 + d1 * (s0 + d0 * (s2 + d2 *
  // s3)). In the 3x2x2x5 row that is 1 + 2 * (2 + 3 * (1 + 2 * 4)) = 59.
  struct Row {
    const char* name;
    Dims dims;
    Ints subs;
    int64_t position;
  } rows[] = {
      {"2x3 (1, 0): row 2, column 1", {2, 3}, {1, 0}, 3},
      {"2x3 (0, 1): row 1, column 2", {2, 3}, {0, 1}, 1},
      {"2x3 (1, 2): the last element", {2, 3}, {1, 2}, 5},
      {"2x3x4 (1, 2, 3)", {2, 3, 4}, {1, 2, 3}, 2 + 3 * (1 + 2 * 3)},
      {"2x3x4 (1, 2, 3, 0): a dimension of 1 beyond", {2, 3, 4}, {1, 2, 3, 0}, 23},
      {"2x3 (1, 2, 0, 0, 0)", {2, 3}, {1, 2, 0, 0, 0}, 5},
      {"3x2x2x5 (2, 1, 1, 4)", {3, 2, 2, 5}, {2, 1, 1, 4}, 1 + 2 * (2 + 3 * (1 + 2 * 4))},
      {"one subscript is the position", {2, 3}, {4}, 4},
      {"no subscript is 0", {2, 3}, {}, 0},
  };
  for (const Row& r : rows) {
    // The number of subscripts is passed apart from the number of dimensions because the rows have
    // fewer, as many or more of them. Extra subscripts must be 0 here, as they address dimensions
    // of 1.
    EXPECT_EQ(ZIASubscript2Index(int64_t(r.dims.size()), r.dims.data(), int64_t(r.subs.size()), r.subs.data()),
              r.position)
        << r.name;
  }
}

// Every position of a few shapes, enumerated in storage order (column fastest, then row, then pages), maps
// to its subscripts and back.
TEST(ZIAIndexArithmetic, Index2SubscriptInvertsStorageOrder) {
  // The shapes cover two to four dimensions and put a size of 1 in the row, column and page place,
  // where swapping two strides could otherwise go unseen.
  for (const Dims& dims : {Dims{2, 3}, Dims{3, 1, 4}, Dims{2, 3, 4}, Dims{4, 2, 3, 2}, Dims{1, 5, 1, 3}}) {
    // The copy is padded with ones so that four nested loops serve every shape. The calls below
    // still get dims with its true number of dimensions.
    Dims d = dims;
    while (d.size() < 4) d.push_back(1);
    int64_t position = 0;
    // The nesting fixes the storage order: s1 is innermost, then s0, s2 and s3, and position rises
    // by one per innermost step. For 2x3, (0, 0), (0, 1), (0, 2) and (1, 0) get positions 0, 1, 2
    // and 3.
    for (int64_t s3 = 0; s3 < d[3]; ++s3)
      for (int64_t s2 = 0; s2 < d[2]; ++s2)
        for (int64_t s0 = 0; s0 < d[0]; ++s0)
          for (int64_t s1 = 0; s1 < d[1]; ++s1, ++position) {
            const int64_t n = int64_t(dims.size());
            const Ints want = Ints{s0, s1, s2, s3};
            // No right answer is -1, so a subscript that the call fails to write shows up in the
            // comparison.
            int64_t subs[4] = {-1, -1, -1, -1};
            ZIAIndex2Subscript(n, dims.data(), position, subs);
            EXPECT_EQ(Ints(subs, subs + n), Ints(want.begin(), want.begin() + n)) << "position " << position;
            // All four subscripts go in even when the shape has only two dimensions. The surplus
            // ones are 0, because the padded sizes are 1, and so must not move the position.
            EXPECT_EQ(ZIASubscript2Index(n, dims.data(), 4, want.data()), position);
          }
  }
  int64_t one = -1;
  // With a single dimension the position itself is the subscript. Null dimensions are passed to
  // show that the size is not needed in this case.
  ZIAIndex2Subscript(1, nullptr, 17, &one);
  EXPECT_EQ(one, 17);
  const int64_t dims[2] = {2, 3};
  int64_t subs[2];
  // 10 % 3 gives column 1, and 10 / 3 = 3 is wrapped to row 3 % 2 = 1. These are the same
  // subscripts as for position 4, so the caller has to check the range beforehand.
  ZIAIndex2Subscript(2, dims, 6 + 4, subs);  // beyond the array: the last subscript wraps
  EXPECT_EQ(subs[0], 1);
  EXPECT_EQ(subs[1], 1);
}

TEST(ZIAIndexArithmetic, AlongDim) {
  struct Row {
    const char* name;
    Dims dims;
    // stride is the distance between neighbours along the dimension, and outer * stride * length
    // equals the element count. For 2x3x4 along rows, neighbours are 3 apart, each run has 2
    // elements and there are 4 pages: 4 * 3 * 2 = 24. A dimension beyond the array has length 1,
    // so the stride takes the whole count.
    int64_t dim, wantDim, outer, stride, length;
  } rows[] = {
      {"3x1x4, first non-singleton", {3, 1, 4}, -1, 0, 4, 1, 3},
      {"1x1x4, first non-singleton is the third", {1, 1, 4}, -1, 2, 1, 1, 4},
      {"1x1, none: dimension 0", {1, 1}, -1, 0, 1, 1, 1},
      {"2x3 along rows", {2, 3}, 0, 0, 1, 3, 2},
      {"2x3 along columns", {2, 3}, 1, 1, 2, 1, 3},
      {"2x3x4 along pages", {2, 3, 4}, 2, 2, 1, 6, 4},
      {"2x3x4 along rows", {2, 3, 4}, 0, 0, 4, 3, 2},
      {"2x3 beyond its dimensions", {2, 3}, 5, 5, 1, 6, 1},
  };
  for (const Row& r : rows) {
    // The call writes through this pointer: -1 is replaced by the first dimension that is not 1,
    // or by 0 if there is none. A dimension named by the caller comes back as it was, even 5 for a
    // 2x3 array.
    int64_t dim = r.dim;
    const ZIAAlongDim a = ZIAArrayAlongDim(int64_t(r.dims.size()), r.dims.data(), &dim);
    EXPECT_EQ(dim, r.wantDim) << r.name;
    EXPECT_EQ(a.nOuter, r.outer) << r.name;
    EXPECT_EQ(a.stride, r.stride) << r.name;
    EXPECT_EQ(a.length, r.length) << r.name;
  }
}

// --- Normalisation ---------------------------------------------------------------------------------------

// One index value above a real 99: converted to `want`, or failing with `code` and changing nothing.
TEST(ZIAIndexConvert, EveryClass) {
  // want is compared only when code is 0, so failing rows leave it empty. The uint64 row stores
  // -1, whose bits read as unsigned are 2^64 - 1 and exceed the int64 range, just as 1e19 does.
  struct Row {
    const char* name;
    Maker index;
    int code;
    Num want;
  } rows[] = {
      {"double row", Mat(1, 3, {2, 3, 1}), 0, IntNum(kI64, {1, 3}, {2, 3, 1})},
      {"double 2x2 keeps its shape", Mat(2, 2, {1, 2, 3, 4}), 0, IntNum(kI64, {2, 2}, {1, 2, 3, 4})},
      {"double N-d", DoubleND({1, 2, 2}, {1, 2, 3, 4}), 0, IntNum(kI64, {1, 2, 2}, {1, 2, 3, 4})},
      {"empty", Empty(), 0, IntNum(kI64, {0, 0}, {})},
      {"single", Single({1, 1}, {3}), 0, IntNum(kI64, {1, 1}, {3})},
      {"int8 (negative values are left to the range check)", Int(1, false, {1, 2}, {-1, 5}), 0,
       IntNum(kI64, {1, 2}, {-1, 5})},
      {"uint8", Int(1, true, {1, 1}, {200}), 0, IntNum(kI64, {1, 1}, {200})},
      {"int16", Int(2, false, {1, 1}, {300}), 0, IntNum(kI64, {1, 1}, {300})},
      {"uint16", Int(2, true, {1, 1}, {60000}), 0, IntNum(kI64, {1, 1}, {60000})},
      {"int32", Int(4, false, {1, 1}, {70000}), 0, IntNum(kI64, {1, 1}, {70000})},
      {"uint32", Int(4, true, {1, 1}, {4000000000}), 0, IntNum(kI64, {1, 1}, {4000000000})},
      {"int64 stays", I64Row({7, 8}), 0, IntNum(kI64, {1, 2}, {7, 8})},
      {"uint64 in range", Int(8, true, {1, 1}, {5}), 0, IntNum(kI64, {1, 1}, {5})},
      {"char 'a' is 97", Str("a"), 0, IntNum(kI64, {1, 1}, {97})},
      {"logical stays a mask", Logical({1, 3}, {1, 0, 1}), 0,
       IntNum(ZIA_ELEM_UINT8, {1, 3}, {1, 0, 1}, ZIA_TAG_LOGICAL_ARRAY)},
      {"1.5: non-integer", R(1.5), ZIA_ERR_NON_INT_INDEX, {}},
      {"NaN: non-integer", Mat(1, 2, {1, kNaN}), ZIA_ERR_NON_INT_INDEX, {}},
      {"single 2.5: non-integer", Single({1, 1}, {2.5f}), ZIA_ERR_NON_INT_INDEX, {}},
      {"Inf: out of range", R(kInf), ZIA_ERR_INDEX_RANGE, {}},
      {"1e19: out of range", R(1e19), ZIA_ERR_INDEX_RANGE, {}},
      {"uint64 above int64: out of range", Int(8, true, {1, 1}, {-1}), ZIA_ERR_INDEX_RANGE, {}},
      {"cell array: bad type", Coll(ZIA_COLL_CELL_ARRAY), ZIA_ERR_BAD_INDEX_TYPE, {}},
      {"structure: bad type", Coll(ZIA_COLL_STRUCT), ZIA_ERR_BAD_INDEX_TYPE, {}},
      {"null: bad type", Null(), ZIA_ERR_BAD_INDEX_TYPE, {}},
      {"key: bad type", Key(), ZIA_ERR_BAD_INDEX_TYPE, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // The 99 is the indexed value. Being a plain real it does not make the conversion skip the
    // indices, and reading it back at the end shows that nothing below the index was touched.
    ASSERT_EQ(PushAll(ctx, {R(99), r.index}), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    // Starting from -1 proves that the call sets the count. It is expected to be 1 in failing rows
    // too, since it counts index values and not successful conversions.
    int64_t m = -1;
    EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 1, 0, &m, true), r.code);
    EXPECT_EQ(m, 1);
    if (r.code) {
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
      continue;
    }
    // Two descriptors mean that the converted array has taken the place of its source, with no
    // temporary left on the stack.
    ASSERT_EQ(ctx->descUsed, 2 * ZIA_DESC_WORDS);
    EXPECT_EQ(ReadNum(ctx, 0), r.want);
    EXPECT_EQ(ReadNum(ctx, 1), PlainNum({1, 1}, {99}));
  }
}

// Colons have no value on the stack; the value below the indices is left alone.
TEST(ZIAIndexConvert, ColonsAndOrder) {
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  ASSERT_EQ(PushAll(ctx, {R(99), R(1), Mat(1, 2, {2, 3})}), 0);
  int64_t m = -1;
  // Bit i of the mask marks position i as a colon, so 0b1010 makes the second and fourth positions
  // colons. k counts all 4 positions while m counts the 2 that have a value on the stack. The last
  // position's value is on top, hence [2 3] at depth 0.
  EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 4, 0b1010, &m, true), 0);  // (1, :, [2 3], :)
  EXPECT_EQ(m, 2);
  EXPECT_EQ(ReadNum(ctx, 0), IntNum(kI64, {1, 2}, {2, 3}));
  EXPECT_EQ(ReadNum(ctx, 1), IntNum(kI64, {1, 1}, {1}));
  EXPECT_EQ(ReadNum(ctx, 2), PlainNum({1, 1}, {99}));

  // All colons: nothing to convert.
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  // The stack still holds values, but with every position a colon none of them is an index, so m
  // must be 0 and the stack must stay as it is.
  EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 2, 0b11, &m, true), 0);
  EXPECT_EQ(m, 0);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// The top value converts first; the first error stops the conversion.
TEST(ZIAIndexConvert, StopsAtTheFirstError) {
  {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // The 2 on top is converted before the 1.5 below it fails. A bad value can therefore leave
    // some indices converted, and a caller must not expect the old stack after such an error. The
    // null count pointer shows that the count is optional.
    ASSERT_EQ(PushAll(ctx, {R(99), R(1.5), R(2)}), 0);
    EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 2, 0, nullptr, true), ZIA_ERR_NON_INT_INDEX);
    EXPECT_EQ(ReadNum(ctx, 0), IntNum(kI64, {1, 1}, {2}));  // already converted, same value
    EXPECT_EQ(ReadNum(ctx, 1), PlainNum({1, 1}, {1.5}));
  }
  {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // Here the bad value is on top, so the conversion stops before it reaches the 2 and the stack
    // is unchanged.
    ASSERT_EQ(PushAll(ctx, {R(99), R(2), Coll(ZIA_COLL_LIST)}), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 2, 0, nullptr, true), ZIA_ERR_BAD_INDEX_TYPE);
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  }
}

// Values indexed by a call or an overloaded method keep their indices as they are.
TEST(ZIAIndexConvert, IndexedByCallKeepsIndices) {
  struct Row {
    const char* name;
    Maker indexed;
    // The last argument of the conversion. When it is false the indexed value's class is not
    // considered, so even the indices of a class object are converted.
    bool check;
    bool kept;
  } rows[] = {
      {"class object (negative kind word)", Coll(-8), true, true},
      {"built-in class (kind word 5)", Coll(ZIA_COLL_FIRST_BUILTIN_CLASS), true, true},
      {"inline function", Binary(ZIA_TAG_INLINE, 8), true, true},
      {"function reference", Binary(ZIA_TAG_FUNCTION_REF, 8), true, true},
      {"structure", Coll(ZIA_COLL_STRUCT), true, false},
      {"value sequence", Coll(ZIA_COLL_SEQUENCE), true, false},
      {"matrix", Mat(2, 2, {1, 2, 3, 4}), true, false},
      {"class object without the check", Coll(-8), false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushAll(ctx, {r.indexed, R(2), R(1)}), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    int64_t m = -1;
    EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 2, 0, &m, r.check), 0);
    // The count is 2 whether or not the indices were kept, so a caller can still use it as the
    // depth of the indexed value.
    EXPECT_EQ(m, 2);
    if (r.kept) {
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    } else {
      EXPECT_EQ(ReadNum(ctx, 0), IntNum(kI64, {1, 1}, {1}));
      EXPECT_EQ(ReadNum(ctx, 1), IntNum(kI64, {1, 1}, {2}));
    }
  }
}

// A variable reference is followed to the value it designates.
TEST(ZIAIndexConvert, IndexedByCallBehindVariableReference) {
  for (int64_t kindWord : {int64_t(-8), int64_t(ZIA_COLL_STRUCT)}) {
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    // Four descriptor words come first, with the payload length 5 in the second and the
    // class-deciding kind word in the third. The five payload words start at block + 4, which is
    // why both pointers are passed.
    const int64_t block[] = {ZIA_KIND_COLLECTION, 5, kindWord, 0, 0, 1, 1, 0, ZIADoubleBits(7)};
    int64_t root = -1;
    ASSERT_EQ(ZIAStoreValueBlock(ctx, block, block + 4, &root), 0);
    // The reference carries only the root of the stored block, so the kind word has to be looked
    // up in variable memory and not on the stack.
    ZIAVarRef ref{0, ZIA_REF_KIND_VAR, 0, root, 0, 0, 0};
    int64_t* payload = nullptr;
    ASSERT_EQ(ZIAReserveObject(ctx, ZIA_KIND_VARREF, ZIA_VARREF_WORDS, 0, &payload), 0);
    std::memcpy(payload, &ref, sizeof ref);
    ASSERT_EQ(R(3)(ctx), 0);
    EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 1, 0, nullptr, true), 0);
    // A kept real reads back with tag 0, a converted one as a typed array. Only the negative kind
    // word behind the reference keeps the index.
    EXPECT_EQ(ReadNum(ctx, 0).tag, kindWord < 0 ? int64_t(0) : int64_t(ZIA_TAG_TYPED_ARRAY)) << kindWord;
  }
}

// Converting several values needs room for each new array in turn; without it nothing changes.
TEST(ZIAIndexConvert, CapacityChangesNothing) {
  // Each real scalar becomes a 5-word int64 array (net 4 more words once the source is gone).
  struct Row {
    const char* name;
    std::vector<Maker> indices;
    // The source stays until its replacement is written, so each step needs 5 free words and gives
    // 1 back. With 9 words the first index leaves 9 - 5 + 1 = 5, just enough for the second. With
    // 8 it leaves 4, and then the first index must not be converted either.
    int64_t freeWords;
    int code;
  } rows[] = {
      {"one index, 4 free words", {R(1)}, 4, ZIA_ERR_DATA_OVERFLOW},
      {"one index, 5 free words", {R(1)}, 5, 0},
      {"two indices, 8 free words", {R(1), R(2)}, 8, ZIA_ERR_DATA_OVERFLOW},
      {"two indices, 9 free words", {R(1), R(2)}, 9, 0},
      {"int64 and logical need no room", {I64Row({1}), Logical({1, 1}, {1})}, 0, 0},
      {"logical deeper, double on top", {Logical({1, 1}, {1}), R(1)}, 4, ZIA_ERR_DATA_OVERFLOW},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    std::vector<Maker> all = {R(99)};
    all.insert(all.end(), r.indices.begin(), r.indices.end());
    ASSERT_EQ(PushWithFreeWords(ctx, all, r.freeWords), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    EXPECT_EQ(ZIAConvertIndicesToInt(ctx, int64_t(r.indices.size()), 0, nullptr, true), r.code);
    if (r.code) {
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
    }
  }
  // No descriptor left for a converted array.
  ZIATestEngine e(kEngineBytes);
  ZIAContext* ctx = e.ctx();
  while (ctx->descCapacity - ctx->descUsed >= 4 * ZIA_DESC_WORDS) ASSERT_EQ(ZIA_PushVoid(ctx), 0);
  // The loop above stops once fewer than four descriptors are free. These three values take what
  // is left, so the first converted array has nowhere to go even though data words are plentiful.
  ASSERT_EQ(PushAll(ctx, {R(99), R(1), R(2)}), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(ZIAConvertIndicesToInt(ctx, 2, 0, nullptr, true), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// --- Selection size --------------------------------------------------------------------------------------

struct SizeRow {
  const char* name;
  Dims dims;  // of the indexed array; {} stands for null dimensions
  // Counts every position, colons included, while indices holds only the values of the other
  // positions, first position first. The last one is therefore on top of the stack.
  int64_t k;
  uint32_t colons;
  std::vector<Maker> indices;  // normalised: int64 or logical
  int code;
  Dims selection = {};  // the rest stays unset in rows that expect an error
  int64_t count = 0;
  int64_t nonColon = 0;
  std::vector<Ints> lists = {};  // per position after the call: the zero-based list, {} for a mask or colon
};

void RunSizeRows(const std::vector<SizeRow>& rows) {
  for (const SizeRow& r : rows) {
    SCOPED_TRACE(r.name);
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushAll(ctx, r.indices), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    // Sixteen entries match the largest number of positions the call accepts. The row with 17 must
    // be refused before anything is written here.
    int64_t nDims = -1, dims[16], count = -1, nonColon = -1;
    int64_t* lists[16];
    uint8_t* masks[16];
    // The zero and null after the dimensions say that there is no right-hand side, and the three
    // null pointers at the end that no growth is wanted. An index past the end is then an error.
    const int code = ZIAIndexedArraySize(ctx, int64_t(r.dims.size()), r.dims.empty() ? nullptr : r.dims.data(), 0,
                                         nullptr, r.k, r.colons, &nDims, dims, &count, &nonColon, false, lists,
                                         masks, nullptr, nullptr, nullptr);
    EXPECT_EQ(code, r.code);
    if (code) {
      // A successful call makes the index lists zero-based in place. When a later position fails,
      // as in (1, 4) on 2x3, the earlier list must still be one-based, or a second attempt would
      // be off by one.
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << "index values changed by a failure";
      continue;
    }
    EXPECT_EQ(Dims(dims, dims + nDims), r.selection);
    EXPECT_EQ(count, r.count);
    EXPECT_EQ(nonColon, r.nonColon);
    for (size_t i = 0; i < r.lists.size(); ++i) {
      // A null list marks a position that is a colon or a mask, and the row must then expect no
      // list for it.
      if (!lists[i]) {
        EXPECT_TRUE(r.lists[i].empty()) << "position " << i;
        continue;
      }
      EXPECT_EQ(masks[i], nullptr);
      EXPECT_EQ(Ints(lists[i], lists[i] + r.lists[i].size()), r.lists[i]) << "position " << i;
    }
  }
}

// A single position counts through the whole array. With more, there must be one for each
// dimension unless the last is a colon, which then covers the remaining ones: (1, :) on 2x3x4
// selects 1x3x4 = 12 elements and reports three positions.
TEST(ZIAIndexedArraySize, PositionsAndDimensions) {
  RunSizeRows({
      {"2x3 (2, [3 1])", {2, 3}, 2, 0, {I64Row({2}), I64Row({3, 1})}, 0, {1, 2}, 2, 2, {{1}, {2, 0}}},
      {"2x3 linear [6 1 2]", {2, 3}, 1, 0, {I64Row({6, 1, 2})}, 0, {3}, 3, 1, {{5, 0, 1}}},
      {"2x3 (:)", {2, 3}, 1, 1, {}, 0, {6}, 6, 0, {{}}},
      {"2x3x4 (1, :): the colon covers the pages", {2, 3, 4}, 2, 0b10, {I64Row({1})}, 0, {1, 3, 4}, 12, 1,
       {{0}, {}, {}}},
      {"2x3x4 (1, 2): too few positions", {2, 3, 4}, 2, 0, {I64Row({1}), I64Row({2})}, ZIA_ERR_WRONG_NUM_IND},
      {"2x3x4 (1, 2, 3, 1): a fourth dimension of 1", {2, 3, 4}, 4, 0,
       {I64Row({1}), I64Row({2}), I64Row({3}), I64Row({1})}, 0, {1, 1, 1, 1}, 1, 4, {{0}, {1}, {2}, {0}}},
      {"2x3x4 (1, 2, 3, 2): beyond a dimension of 1", {2, 3, 4}, 4, 0,
       {I64Row({1}), I64Row({2}), I64Row({3}), I64Row({2})}, ZIA_ERR_INDEX_RANGE},
      // Positions beyond the dimensions are kept with a trailing colon; each value is read from its own depth.
      {"2x3 (2, :, 1, :)", {2, 3}, 4, 0b1010, {I64Row({2}), I64Row({1})}, 0, {1, 3, 1, 1}, 3, 2,
       {{1}, {}, {0}, {}}},
      {"2x3 (:, 3, 1, :)", {2, 3}, 4, 0b1001, {I64Row({3}), I64Row({1})}, 0, {2, 1, 1, 1}, 2, 2,
       {{}, {2}, {0}, {}}},
      {"2x3 (2, :, 2, :): 2 beyond a dimension of 1", {2, 3}, 4, 0b1010, {I64Row({2}), I64Row({2})},
       ZIA_ERR_INDEX_RANGE},
      {"2x3 (:, :, :)", {2, 3}, 3, 0b111, {}, 0, {2, 3, 1}, 6, 0, {}},
      {"2x3 (0)", {2, 3}, 1, 0, {I64Row({0})}, ZIA_ERR_INDEX_RANGE},
      {"2x3 (7)", {2, 3}, 1, 0, {I64Row({7})}, ZIA_ERR_INDEX_RANGE},
      {"2x3 (-1)", {2, 3}, 1, 0, {I64Row({-1})}, ZIA_ERR_INDEX_RANGE},
      {"2x3 (3, 1)", {2, 3}, 2, 0, {I64Row({3}), I64Row({1})}, ZIA_ERR_INDEX_RANGE},
      {"2x3 (1, 4) after a good first position", {2, 3}, 2, 0, {I64Row({1}), I64Row({4})}, ZIA_ERR_INDEX_RANGE},
      {"a double index: bad type", {2, 3}, 1, 0, {R(1)}, ZIA_ERR_BAD_INDEX_TYPE},
      {"2x3 ([]): nothing", {2, 3}, 1, 0, {I64({0, 0}, {})}, 0, {0}, 0, 1, {{}}},
      {"2x3 (2, []): nothing", {2, 3}, 2, 0, {I64Row({2}), I64({0, 0}, {})}, 0, {1, 0}, 0, 2, {{1}, {}}},
      {"17 positions", {2, 3}, 17, 0x1ffff, {}, ZIA_ERR_OUT_OF_RANGE_ARG},
      {"no position", {2, 3}, 0, 0, {}, ZIA_ERR_WRONG_NUM_IND},
  });
}

// A lone mask must have the array's shape or be a vector with as many elements. A 3x2 mask on a
// 2x3 array has the right count and is still refused. Beside other positions, a mask must be as
// long as its own dimension.
TEST(ZIAIndexedArraySize, LogicalMasks) {
  RunSizeRows({
      {"2x3 by a 2x3 mask", {2, 3}, 1, 0, {Logical({2, 3}, {1, 0, 1, 0, 1, 1})}, 0, {4}, 4, 1, {{}}},
      {"2x3 by a 1x6 mask", {2, 3}, 1, 0, {Logical({1, 6}, {1, 0, 0, 0, 0, 1})}, 0, {2}, 2, 1, {{}}},
      {"2x3 by a 6x1 mask", {2, 3}, 1, 0, {Logical({6, 1}, {0, 0, 0, 0, 0, 1})}, 0, {1}, 1, 1, {{}}},
      {"2x3 by a 3x2 mask", {2, 3}, 1, 0, {Logical({3, 2}, {1, 1, 1, 1, 1, 1})}, ZIA_ERR_INCOMP_SIZE_SEL},
      {"2x3 by a 1x5 mask", {2, 3}, 1, 0, {Logical({1, 5}, {1, 1, 1, 1, 1})}, ZIA_ERR_INCOMP_SIZE_SEL},
      {"2x3x4 by a 2x3x4 mask", {2, 3, 4}, 1, 0, {Logical({2, 3, 4}, Ints(24, 1))}, 0, {24}, 24, 1, {{}}},
      {"2x3x4 by a 2x12 mask", {2, 3, 4}, 1, 0, {Logical({2, 12}, Ints(24, 1))}, ZIA_ERR_INCOMP_SIZE_SEL},
      {"2x3x4 by a 1x24 mask", {2, 3, 4}, 1, 0, {Logical({1, 24}, Ints(24, 0))}, 0, {0}, 0, 1, {{}}},
      {"2x3 (:, mask of 3)", {2, 3}, 2, 0b01, {Logical({1, 3}, {1, 0, 1})}, 0, {2, 2}, 4, 1, {{}, {}}},
      {"2x3 (:, mask of 2)", {2, 3}, 2, 0b01, {Logical({1, 2}, {1, 0})}, ZIA_ERR_INCOMP_SIZE_SEL},
  });
}

// The colon rows return 0x0 before the other positions are examined, which is why even a cell
// array passes as an index. Without a colon the usual range check applies, and 1 is already too
// large.
TEST(ZIAIndexedArraySize, EmptyArrays) {
  RunSizeRows({
      // A colon on an empty array selects nothing without looking at the other index values.
      {"[](:, 2)", {0, 0}, 2, 0b01, {I64Row({2})}, 0, {0, 0}, 0, 1, {{}, {}}},
      {"null (:, cell)", {}, 2, 0b01, {Coll(ZIA_COLL_CELL_ARRAY)}, 0, {0, 0}, 0, 1, {{}, {}}},
      {"[](:)", {0, 0}, 1, 1, {}, 0, {0, 0}, 0, 0, {{}}},
      {"[](1)", {0, 0}, 1, 0, {I64Row({1})}, ZIA_ERR_INDEX_RANGE},
      {"null (1, 1)", {}, 2, 0, {I64Row({1}), I64Row({1})}, ZIA_ERR_INDEX_RANGE},
      {"[]([])", {0, 0}, 1, 0, {I64({0, 0}, {})}, 0, {0}, 0, 1, {{}}},
  });
}

// A selection whose element count does not fit a word is refused before anything is copied.
TEST(ZIAIndexedArraySize, CountOverflow) {
  // Index 1 is in range for every dimension of a scalar, so only the product can fail. In 64 bits
  // 2^64 wraps to 0 and would pass for an empty selection.
  std::vector<Maker> indices(16, I64Row(Ints(16, 1)));  // 16^16 = 2^64 elements
  RunSizeRows({{"16 positions of 16 ones", {1, 1}, 16, 0, indices, ZIA_ERR_OBJ_TOO_LARGE}});
}

// Deletion sorts the lists in place and counts distinct positions.
TEST(ZIAIndexedArraySize, SortForDeletion) {
  for (bool withLists : {true, false}) {
    SCOPED_TRACE(withLists ? "with lists" : "without lists");
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushAll(ctx, {I64Row({3, 1, 3, 2, 1})}), 0);
    int64_t nDims = 0, dims[16], count = 0;
    int64_t* lists[16] = {};
    uint8_t* masks[16] = {};
    const int64_t arrayDims[2] = {2, 3};
    // The index is (:, [3 1 3 2 1]) on 2x3. Its distinct columns are 1, 2 and 3, so the selection
    // is 2x3 and the count 6, not the 10 that repeated columns would give.
    ASSERT_EQ(ZIAIndexedArraySize(ctx, 2, arrayDims, 0, nullptr, 2, 0b01, &nDims, dims, &count, nullptr, true,
                                  withLists ? lists : nullptr, withLists ? masks : nullptr, nullptr, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(Dims(dims, dims + nDims), (Dims{2, 3}));
    EXPECT_EQ(count, 6);
    const Num stored = ReadNum(ctx, 0);
    if (withLists) {
      // The list points into the index value on the stack and is no copy, so it is of use only
      // while that value stays there.
      EXPECT_EQ(lists[1], static_cast<int64_t*>(ZIAArrData(ZIAPayloadAt(ctx, 0))));
      EXPECT_EQ(Ints(stored.ints.begin(), stored.ints.begin() + 3), (Ints{0, 1, 2}));
    } else {
      // Without list pointers the values are sorted but stay one-based and keep their duplicates.
      // Only the reported count leaves the duplicates out.
      EXPECT_EQ(stored.ints, (Ints{1, 1, 2, 3, 3}));
    }
  }
}

// Assignment asks for the grown dimensions.
TEST(ZIAIndexedArraySize, Growth) {
  struct Row {
    const char* name;
    Dims dims;  // {} for null
    Dims rhs;   // {} for none
    int64_t k;
    uint32_t colons;
    std::vector<Maker> indices;
    int code;
    Dims selection;
    // Each size becomes the larger of the old one and the highest index: (4, [1 5]) on 2x3 gives
    // 4x5. A single position can extend a vector, scalar or empty array but not a matrix. For an
    // empty array, a colon takes its length from the right-hand side, so (:, 1:2) = 3x2 gives 3x2.
    Dims grown;
    bool grew;
  } rows[] = {
      {"row (5) grows to 1x5", {1, 3}, {}, 1, 0, {I64Row({5})}, 0, {1}, {1, 5}, true},
      {"column (5) grows to 5x1", {3, 1}, {}, 1, 0, {I64Row({2, 5})}, 0, {2}, {5, 1}, true},
      {"scalar (3) grows to a row", {1, 1}, {}, 1, 0, {I64Row({3})}, 0, {1}, {1, 3}, true},
      {"empty (4) grows to a row", {0, 0}, {}, 1, 0, {I64Row({4})}, 0, {1}, {1, 4}, true},
      {"matrix (7) cannot grow linearly", {2, 3}, {}, 1, 0, {I64Row({7})}, ZIA_ERR_INDEX_RANGE, {}, {}, false},
      {"matrix (6) in range", {2, 3}, {}, 1, 0, {I64Row({6})}, 0, {1}, {2, 3}, false},
      {"2x3 (2, 4)", {2, 3}, {}, 2, 0, {I64Row({2}), I64Row({4})}, 0, {1, 1}, {2, 4}, true},
      {"2x3 (4, [1 5])", {2, 3}, {}, 2, 0, {I64Row({4}), I64Row({1, 5})}, 0, {1, 2}, {4, 5}, true},
      {"2x3 (1, 1, 2): a new page", {2, 3}, {}, 3, 0, {I64Row({1}), I64Row({1}), I64Row({2})}, 0, {1, 1, 1},
       {2, 3, 2}, true},
      {"2x3 (1, 1, 1): one more dimension of 1", {2, 3}, {}, 3, 0, {I64Row({1}), I64Row({1}), I64Row({1})}, 0,
       {1, 1, 1}, {2, 3, 1}, true},
      {"2x3 (0, 1)", {2, 3}, {}, 2, 0, {I64Row({0}), I64Row({1})}, ZIA_ERR_INDEX_RANGE, {}, {}, false},
      {"empty (:, 1:2) = 3x2", {0, 0}, {3, 2}, 2, 0b01, {I64Row({1, 2})}, 0, {3, 2}, {3, 2}, true},
      {"null (:) = 2x2", {}, {2, 2}, 1, 1, {}, 0, {4}, {0, 0}, false},
      {"null (2, 3)", {}, {}, 2, 0, {I64Row({2}), I64Row({3})}, 0, {1, 1}, {2, 3}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ZIATestEngine e(kEngineBytes);
    ZIAContext* ctx = e.ctx();
    ASSERT_EQ(PushAll(ctx, r.indices), 0);
    const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
    int64_t nDims = 0, dims[16], grownN = 0, grown[16];
    // 9 is neither of the two flag values, so a call that leaves the flag unset fails the check
    // below.
    uint8_t grew = 9;
    // Passing grown, grownN and grew is what permits indices past the end. Index 0 is still
    // refused.
    const int code = ZIAIndexedArraySize(ctx, int64_t(r.dims.size()), r.dims.empty() ? nullptr : r.dims.data(),
                                         int64_t(r.rhs.size()), r.rhs.empty() ? nullptr : r.rhs.data(), r.k,
                                         r.colons, &nDims, dims, nullptr, nullptr, false, nullptr, nullptr,
                                         &grownN, grown, &grew);
    EXPECT_EQ(code, r.code);
    if (code) {
      EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
      continue;
    }
    EXPECT_EQ(Dims(dims, dims + nDims), r.selection);
    EXPECT_EQ(Dims(grown, grown + grownN), r.grown);
    EXPECT_EQ(grew, r.grew ? 1 : 0);
  }
}

}  // namespace
