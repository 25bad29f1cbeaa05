// Reshaping, permutation, index conversion, transposition, flips, rotations, triangles, diagonals and tiling:
// the exact form of results (class, plain or typed, padding), the codes the language folds together, and
// failures for lack of room at every point where room runs out.
#include "builtins/zia_reshape.h"
#include "builtins/zia_transpose.h"
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// The tag expected of results that do not come back as plain matrices: doubles with pages, and
// singles, real or complex, even when they have only two dimensions.
constexpr int64_t kTyped = ZIA_TAG_TYPED_ARRAY;

class RearrangeTest : public BuiltinTest {
 protected:
  // gtest constructs a new fixture object for each test, so the routines are bound again before
  // each test body runs.
  RearrangeTest() { ZIABindRearrangementRoutines(); }
};

// A cell array of those dimensions holding the items in storage order.
Maker CellOf(Dims dims, std::vector<Maker> items) {
  // The list maker is built once, and the returned maker captures it and the dimensions by value.
  // It can therefore be run repeatedly, as the loop over free words does.
  const Maker list = List(std::move(items));
  return [=](ZIAContext* ctx) {
    // A list that could not be pushed ends the maker with its own code, because the reshape below
    // needs that list on the stack.
    if (int code = list(ctx)) return code;
    return ZIA_ReshapeCellArray(ctx, int64_t(dims.size()), dims.data());
  };
}

// A selector of -1 squeezes the array. The other values used here count the arguments: 2 for an
// array and a size vector, 3 or more for an array and its dimensions one by one.
Routine Reshape(int64_t selector) {
  return [=](ZIAContext* c) { return MS_reshape(c, selector); };
}
// The one case below that passes 1 permutes by [2 1]. That order is its own inverse, so both
// directions give the same arrangement.
Routine Permute(int inverse) {
  return [=](ZIAContext* c) { return MS_permute(c, inverse); };
}
// nIn counts the size vector as well as the subscripts. Positions run along the rows: with size [2
// 3], row 1 and column 3 give 3, while row 2 and column 3 give (2 - 1) * 3 + 3 = 6.
Routine Sub2Ind(int64_t nIn) {
  return [=](ZIAContext* c) { return MS_sub2ind(c, nIn); };
}
Routine Ind2Sub(int64_t nOut) {
  return [=](ZIAContext* c) { return MS_ind2sub(c, nOut); };
}
// With 0 the dimension is the last argument on the stack. With 1 there is no such argument, and
// the order of the rows is reversed.
Routine FlipDim(int selector) {
  return [=](ZIAContext* c) { return MS_flipdim(c, selector); };
}
// nIn is 2 when the diagonal offset k is pushed after the matrix and 1 when it is left out.
Routine Tri(int selector, int64_t nIn) {
  return [=](ZIAContext* c) { return MS_tri(c, selector, nIn); };
}
// With nIn of 1 the turn is a single quarter counterclockwise, so the row 'abc' becomes the column
// c, b, a.
Routine Rot90(int64_t nIn) {
  return [=](ZIAContext* c) { return MS_rot90(c, nIn); };
}
Routine Diag(int64_t nIn) {
  return [=](ZIAContext* c) { return MS_diag(c, nIn); };
}
// nIn is 2 when the counts come as one vector and 3 when they are two numbers. Tiling a 1x1 array
// 0 by 1 times is expected to give 0 by 0, not 0 by 1.
Routine Repmat(int64_t nIn) {
  return [=](ZIAContext* c) { return MS_repmat(c, nIn); };
}

struct FormCase {
  const char* what;
  std::vector<Maker> args;
  Routine routine;
  Num expected;
};

// Results keep the class exactly; two-dimensional doubles are plain matrices; padding stays zero.
TEST_F(RearrangeTest, ResultForms) {
  // Page one holds 1 2 and page two holds 3 4. Reshaping to 2x2 keeps the storage order 1 2 3 4,
  // but squeezing keeps each element's subscripts: element (1,1,2), which is 3, moves to row 1 and
  // column 2, so storage becomes 1 3 2 4.
  const Maker pages = DoubleND({1, 2, 2}, {1, 2, 3, 4});
  const Maker i8Pages = Int(1, false, {1, 3, 2}, {1, -2, 3, -4, 5, -6});
  const std::vector<FormCase> cases = {
      {"pages reshaped to a matrix are plain", {pages, R(2), R(2)}, Reshape(3), PlainNum({2, 2}, {1, 2, 3, 4})},
      {"a matrix reshaped to pages is typed", {Mat(1, 4, {1, 2, 3, 4}), Mat(1, 3, {1, 2, 2})}, Reshape(2),
       TypedNum(kTyped, ZIA_ELEM_DOUBLE, {1, 2, 2}, {1, 2, 3, 4})},
      {"int8 pages squeezed keep their subscripts", {i8Pages}, Reshape(-1),
       IntNum(ZIA_ELEM_INT8, {3, 2}, {1, -4, -2, 5, 3, -6})},
      {"pages squeezed to a matrix are plain", {pages}, Reshape(-1), PlainNum({2, 2}, {1, 3, 2, 4})},
      {"pages permuted to a matrix are plain", {pages, Mat(1, 3, {2, 3, 1})}, Permute(0),
       PlainNum({2, 2}, {1, 3, 2, 4})},
      {"int8 pages permuted", {i8Pages, Mat(1, 3, {3, 1, 2})}, Permute(0),
       IntNum(ZIA_ELEM_INT8, {2, 1, 3}, {1, -4, -2, 5, 3, -6})},
      {"uint16 pages transposed", {Int(2, true, {1, 2, 2}, {1, 2, 3, 4})}, MS_transpose,
       IntNum(ZIA_ELEM_UINT16, {2, 1, 2}, {1, 2, 3, 4})},
      {"complex single of three elements, conjugated", {Single({1, 3}, {1, 2, 3}, {4, 5, 6})}, MS_transpconj,
       TypedNum(kTyped, ZIA_ELEM_COMPLEX_SINGLE, {3, 1}, {1, 2, 3}, {-4, -5, -6})},
      {"complex pages conjugated", {DoubleND({1, 2, 2}, {1, 2, 3, 4}, {5, 6, 7, 8})}, MS_transpconj,
       TypedNum(kTyped, ZIA_ELEM_COMPLEX_DOUBLE, {2, 1, 2}, {1, 2, 3, 4}, {-5, -6, -7, -8})},
      {"logical flipped in place", {Logical({1, 3}, {1, 0, 0})}, MS_fliplr,
       IntNum(ZIA_ELEM_UINT8, {1, 3}, {0, 0, 1}, ZIA_TAG_LOGICAL_ARRAY)},
      {"char rotated", {Str("abc")}, Rot90(1), IntNum(ZIA_ELEM_UINT16, {3, 1}, {'c', 'b', 'a'}, ZIA_TAG_CHAR_ARRAY)},
      {"int64 diagonal of a vector", {Int(8, false, {1, 2}, {-1, 2})}, Diag(1),
       IntNum(ZIA_ELEM_INT64, {2, 2}, {-1, 0, 0, 2})},
      {"uint8 triangle", {Int(1, true, {2, 2}, {1, 2, 3, 4}), R(0)}, Tri('u', 2),
       IntNum(ZIA_ELEM_UINT8, {2, 2}, {1, 2, 0, 4})},
      {"single tiled", {Single({1, 1}, {2}), Mat(1, 2, {1, 3})}, Repmat(2),
       TypedNum(kTyped, ZIA_ELEM_SINGLE, {1, 3}, {2, 2, 2})},
      {"int16 tiled zero times", {Int(2, false, {1, 1}, {5}), R(0), R(1)}, Repmat(3),
       IntNum(ZIA_ELEM_INT16, {0, 0}, {})},
      {"sub2ind gives doubles of the subscripts' shape", {Mat(1, 2, {2, 3}), Mat(2, 1, {1, 2}), R(3)}, Sub2Ind(3),
       PlainNum({2, 1}, {3, 6})},
  };
  for (const FormCase& c : cases) {
    // A failed run leaves no result to compare or remove, so the whole test stops here instead of
    // reading some other object.
    ASSERT_EQ(Run(c.args, c.routine), 0) << c.what;
    EXPECT_EQ(Top(), c.expected) << c.what;
    // The cases share one context, so each result is taken off before the next arguments are
    // pushed.
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(RearrangeTest, Ind2SubPushesTheFirstOutputLast) {
  // With size [2 3 4] a page holds 6 elements. Index 16 is offset 15: two full pages, then 3 more,
  // which is one full row, so it is row 2, column 1, page 3. Index 5 is offset 4, so it is row 2,
  // column 2, page 1.
  ASSERT_EQ(Run({Mat(1, 3, {2, 3, 4}), Mat(1, 2, {16, 5})}, Ind2Sub(3), 3), 0);
  EXPECT_EQ(Top(0), PlainNum({1, 2}, {2, 2}));  // rows
  EXPECT_EQ(Top(1), PlainNum({1, 2}, {1, 2}));  // columns
  EXPECT_EQ(Top(2), PlainNum({1, 2}, {3, 1}));  // pages
}

struct ErrorCase {
  const char* what;
  std::vector<Maker> args;
  Routine routine;
  int code;
};

// Codes that share a message in the language, and limits it cannot reach; every refusal changes nothing.
TEST_F(RearrangeTest, RefusalsChangeNothing) {
  const Maker object = Coll(ZIA_COLL_FIRST_BUILTIN_CLASS);
  const Maker x = Mat(2, 2, {1, 2, 3, 4});
  // The counts go just past a limit of sixteen: eighteen arguments to sub2ind are a size vector
  // and seventeen subscripts. Similar inputs can need different codes: triu refuses double pages
  // with 47 but single pages with 34, and fliplr answers 46 for null but 47 for an object.
  const std::vector<ErrorCase> cases = {
      {"reshape of null", {Null(), R(1), R(1)}, Reshape(3), 47},
      {"reshape of an object", {object, R(1), R(1)}, Reshape(3), 47},
      {"squeeze of an object", {object}, Reshape(-1), 47},
      {"reshape with an int8 size vector", {x, Int(1, false, {1, 2}, {4, 1})}, Reshape(2), 47},
      {"permute of an object", {object, Mat(1, 2, {2, 1})}, Permute(0), 47},
      {"permute by seventeen", {x, Mat(1, 17, Zeros(17))}, Permute(0), 104},
      {"sub2ind with eighteen arguments", {R(2), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(1),
                                            R(1), R(1), R(1), R(1), R(1)}, Sub2Ind(18), 124},
      {"sub2ind with an int8 subscript", {Mat(1, 2, {2, 3}), Int(1, false, {1, 1}, {1}), R(1)}, Sub2Ind(3), 46},
      {"ind2sub with seventeen outputs", {Mat(1, 2, {2, 3}), R(4)}, Ind2Sub(17), 126},
      {"ind2sub with an int8 index", {Mat(1, 2, {2, 3}), Int(1, false, {1, 1}, {4})}, Ind2Sub(2), 46},
      {"transpose of null", {Null()}, MS_transpose, 47},
      {"ctranspose of an object", {object}, MS_transpconj, 47},
      {"kron of single", {Single({1, 1}, {1}), R(2)}, MS_kron, 47},
      {"fliplr of null", {Null()}, MS_fliplr, 46},
      {"fliplr of an object", {object}, MS_fliplr, 47},
      {"flipdim below 1", {x, R(0)}, FlipDim(0), 34},
      {"triu of double pages", {DoubleND({2, 2, 2}, Zeros(8))}, Tri('u', 1), 47},
      {"triu of single pages", {Single({2, 2, 2}, std::vector<float>(8, 1))}, Tri('u', 1), 34},
      {"tril with k of 1.5", {x, R(1.5)}, Tri('l', 2), 102},
      {"rot90 of null", {Null()}, Rot90(1), 47},
      {"diag of int8 pages", {Int(1, false, {1, 2, 2}, {1, 2, 3, 4})}, Diag(1), 34},
      {"repmat with an int8 count", {x, Int(1, false, {1, 1}, {2}), R(1)}, Repmat(3), 47},
      {"repmat without counts", {x, Empty()}, Repmat(2), 104},
  };
  for (const ErrorCase& c : cases) ExpectFailsUnchanged(c.what, c.args, c.routine, c.code);
}

// nResults is the number of objects a success leaves on the stack, which the loop needs to clean
// up after it. It is 3 for ind2sub with three outputs and 1 for the other cases.
struct RoomCase {
  const char* what;
  std::vector<Maker> args;
  Routine routine;
  int64_t nResults;
};

// With 0, 1, 2, ... free words the operation fails for lack of room, changing nothing, until it succeeds.
TEST_F(RearrangeTest, EveryLackOfRoomChangesNothing) {
  const Maker list = List({R(1), Str("ab"), R(3)});
  const Maker cells = CellOf({2, 2}, {R(1), Str("a"), R(3), Str("b")});
  const Maker structure = Struct({{"a", R(1)}, {"b", Str("x")}});
  const Maker pages = DoubleND({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const std::vector<RoomCase> cases = {
      {"reshape of a matrix to pages", {Mat(2, 3, Zeros(6)), R(1), R(2), R(3)}, Reshape(4), 1},
      {"reshape of a list to a cell array", {list, Mat(1, 2, {3, 1})}, Reshape(2), 1},
      {"permute of pages", {pages, Mat(1, 3, {3, 1, 2})}, Permute(0), 1},
      {"permute of a cell array", {cells, Mat(1, 2, {2, 1})}, Permute(1), 1},
      {"ind2sub", {Mat(1, 3, {2, 3, 2}), Mat(1, 4, {1, 5, 9, 12})}, Ind2Sub(3), 3},
      {"sub2ind", {Mat(1, 2, {2, 3}), Mat(1, 3, {1, 2, 1}), Mat(1, 3, {3, 3, 1})}, Sub2Ind(3), 1},
      {"transpose of pages", {pages}, MS_transpose, 1},
      {"ctranspose of a complex matrix", {Mat(2, 2, {1, 2, 3, 4}, {1, 1, 1, 1})}, MS_transpconj, 1},
      {"transpose of a structure", {structure}, MS_transpose, 1},
      {"kron", {Mat(2, 2, {1, 2, 3, 4}), Mat(1, 2, {1, 1}, {0, 1})}, MS_kron, 1},
      {"fliplr of a list", {list}, MS_fliplr, 1},
      {"flipud of a cell array", {cells}, FlipDim(1), 1},
      {"rot90 of pages", {pages, R(3)}, Rot90(2), 1},
      {"rot90 of a list", {list}, Rot90(1), 1},
      {"diag of a vector", {Mat(1, 3, {1, 2, 3}), R(-1)}, Diag(2), 1},
      {"diag of a matrix", {Mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})}, Diag(1), 1},
      {"repmat of pages", {pages, Mat(1, 3, {2, 1, 2})}, Repmat(2), 1},
      {"repmat of a structure", {structure, R(2), R(2)}, Repmat(3), 1},
  };
  ZIASnapshot before;  // reused: the filler makes the stacks large, a fresh copy per attempt costs more
  for (const RoomCase& c : cases) {
    // Starting from the overflow code lets the loop make its first attempt. Success or a different
    // error ends it, and the bound of 200 stops an operation that would never fit.
    int code = ZIA_ERR_DATA_OVERFLOW;
    int64_t nFree = 0;
    for (; code == ZIA_ERR_DATA_OVERFLOW && nFree < 200; ++nFree) {
      ASSERT_EQ(PushWithFreeWords(ctx, c.args, nFree), 0) << c.what;
      ZIAFillSnapshot(ctx, false, &before);
      code = c.routine(ctx);
      // A failure must leave the arguments in place, while a success replaces them with its
      // results. For ind2sub that means 2 objects after a failure and 3 after the success.
      const int64_t left = code == 0 ? c.nResults : int64_t(c.args.size());
      if (code != 0) {
        EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what << " with " << nFree << " free words";
      }
      // The extra object is the filler that lies below the arguments and takes up the room.
      ZIA_RemoveObjects(ctx, 0, left + 1);
    }
    EXPECT_EQ(code, 0) << c.what;
    // The increment runs once more after the successful attempt, so nFree is one above the words
    // that sufficed. Success with no free words gives 1 and fails here, since the case would never
    // have met a shortage.
    EXPECT_GT(nFree, 1) << c.what << ": never short of room";
  }
}

}  // namespace
