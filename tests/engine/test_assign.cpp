// Assignment chains through variable references: element replacement, indexed assignment and deletion
// in stored arrays, lists, cell arrays and structures, with the variable's block kept consistent.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "engine/zia_assign.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_xf_table.h"
#include "support/code_builder.h"
#include "support/engine_fixture.h"
#include "support/local_vars.h"

namespace {

using Words = std::vector<int64_t>;  // stack form: descriptor words, then payload

// A scalar is stored like any other matrix, as kind 0, one payload word and one column, so Real(5)
// equals Mat(1, 1, {5}).
Words Real(double v) { return {0, 1, 1, ZIADoubleBits(v)}; }
// The descriptor keeps the payload size and the column count but no row count. A 2-by-3 matrix is
// {0, 6, 3} followed by six words, and its rows are 6 / 3. With no rows the column word is forced
// to 0, giving the same words as kEmpty. The caller must pass rows * cols values in storage order,
// as nothing checks this.
Words Mat(int64_t rows, int64_t cols, std::vector<double> v) {
  Words w = {0, int64_t(v.size()), rows == 0 ? 0 : cols};
  for (double x : v) w.push_back(ZIADoubleBits(x));
  return w;
}
Words Row(std::vector<double> v) { return Mat(1, int64_t(v.size()), v); }
// Besides being a stored value, this is the right-hand side that asks for deletion, and the filler
// expected in cells that growth leaves unassigned.
const Words kEmpty = {0, 0, 0};
// A typed array of 2 dimensions: element type, packed data words.
Words Typed(int64_t tag, int64_t type, int64_t rows, int64_t cols, Words data) {
  // The payload count covers four leading words (element type, number of dimensions, rows,
  // columns) plus the data. The tag is the third descriptor word and is not counted.
  Words w = {ZIA_KIND_BINARY, 4 + int64_t(data.size()), tag, type, 2, rows, cols};
  w.insert(w.end(), data.begin(), data.end());
  return w;
}
// Characters packed four to a word.
Words Chars(const std::string& s) {
  // Rounding up gives a partly used last word: "abcde" takes (5 + 3) / 4 = 2 words. The unused
  // lanes must stay zero because tests compare whole words.
  Words data((s.size() + 3) / 4, 0);
  // The first character goes in the lowest 16 bits, so "hi" becomes 0x690068. Going through
  // uint8_t keeps a negative char from sign-extending over the neighbouring lanes.
  for (size_t i = 0; i < s.size(); ++i) data[i / 4] |= int64_t(uint8_t(s[i])) << (16 * (i % 4));
  // An empty string is 0-by-0, not 1-by-0.
  return Typed(ZIA_TAG_CHAR_ARRAY, ZIA_ELEM_UINT16, s.empty() ? 0 : 1, int64_t(s.size()), data);
}
// Eight elements share a word, the first in the lowest byte. The uint8_t cast keeps just the low
// byte, so -1 is stored as 0xFF without spilling into later elements.
Words Int8Row(std::vector<int> v) {
  Words data((v.size() + 7) / 8, 0);
  for (size_t i = 0; i < v.size(); ++i) data[i / 8] |= int64_t(uint8_t(v[i])) << (8 * (i % 8));
  return Typed(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT8, 1, int64_t(v.size()), data);
}

// Collections: elements are a header (descriptor words and a key) and the payload.
struct Field {
  // Lists, cell arrays and dimension elements use key 0; structure fields carry kKeyA or kKeyB.
  int64_t key;
  // Must be a complete stack form with at least the three descriptor words, because Collection
  // splits it after the third.
  Words value;
};
// The key is inserted between each value's descriptor and its payload, so an element takes four
// header words plus its payload. Nested collections work the same way, since their payload is
// copied whole.
Words Collection(int64_t kind, const std::vector<Field>& elements) {
  Words w = {ZIA_KIND_COLLECTION, 0, kind};
  for (const Field& f : elements) {
    w.insert(w.end(), f.value.begin(), f.value.begin() + 3);
    w.push_back(f.key);
    w.insert(w.end(), f.value.begin() + 3, f.value.end());
  }
  // The size is known only once all elements are appended. List({Real(9)}) has 3 + 4 + 1 = 8
  // words, so this stores 5.
  w[1] = int64_t(w.size()) - 3;
  return w;
}
Words List(const std::vector<Words>& values) {
  std::vector<Field> f;
  for (const Words& v : values) f.push_back({0, v});
  return Collection(ZIA_COLL_LIST, f);
}
// The first element is a 1-by-2 int64 array holding the dimensions, and the values follow row by
// row: in a 2-by-2 cell of 1, 2, 3, 4, deleting column 1 leaves 2 and 4. The number of values must
// equal rows * cols.
Words Cell(int64_t rows, int64_t cols, const std::vector<Words>& values) {
  std::vector<Field> f = {{0, {ZIA_KIND_BINARY, 6, ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT64, 2, 1, 2, rows, cols}}};
  for (const Words& v : values) f.push_back({0, v});
  return Collection(ZIA_COLL_CELL_ARRAY, f);
}
constexpr int64_t kKeyA = -20, kKeyB = -30;
Words Struct(const std::vector<Field>& fields) { return Collection(ZIA_COLL_STRUCT, fields); }
// A 1-by-n structure array with fields a and b: the values in storage order, a then b for each element.
Words StructArray(const std::vector<std::pair<Words, Words>>& elements) {
  // The leading dimension element holds three numbers: rows, columns and fields per element. The
  // field count here is fixed at 2, so the expected value of StructDeletion, which has no fields,
  // is built with Collection directly.
  const int64_t n = int64_t(elements.size());
  std::vector<Field> f = {
      {0, {ZIA_KIND_BINARY, 7, ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT64, 2, 1, 3, n == 0 ? 0 : 1, n, 2}}};
  for (const auto& [a, b] : elements) {
    f.push_back({kKeyA, a});
    f.push_back({kKeyB, b});
  }
  return Collection(ZIA_COLL_STRUCT_ARRAY, f);
}

// These number the locals in the order of the names "x", "y" given to the test code in the
// fixture, so both lists must change together.
enum Local : int64_t { kX, kY };

// Gives each test a fresh engine with one active frame whose locals x and y start undefined, plus
// helpers that lay out the operand stack as the assignment routines expect it.
class AssignTest : public ::testing::Test {
 protected:
  AssignTest() : ctx(engine_.ctx()) {
    // EXPECT is used because googletest's ASSERT macros cannot be used in a constructor.
    EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, true), 0);  // the error table
    ZIA_CreateBaseWorkspace(ctx);
    const int64_t at = ZIAAppendTestCode(ctx, ZIABuildCode({0, 0, {}, {"x", "y"}}));
    const ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 2};
    EXPECT_EQ(ZIANewStackFrame(ctx, &caller, ZIACodeArea(ctx) + at, 0, 0, 0, 0, false, false, false), 0);
    // Recorded after the frame is set up, so a test that finds descUsed back at this value knows
    // its operands are gone and the frame remains.
    base = ctx->descUsed;
  }

  void Push(const Words& w) { ZIAPushObjectWords(ctx, w); }
  void Set(Local v, const Words& w) { ZIASetLocalWords(ctx, v, w); }
  // The value a local stands for, read by getVar; nullopt when undefined.
  std::optional<Words> Get(Local v) { return ZIAGetLocalWords(ctx, v); }
  // value, reference (moved to the element at `position` of the stored value), indices; then the routine.
  int AssignIndexed(Local v, const Words& rhs, const std::vector<Words>& indices, int64_t k, uint32_t colons,
                    int64_t position = 0) {
    Push(rhs);
    // An early return leaves the value on the stack.
    if (int code = MS_pushvarref(ctx, v, 1)) return code;
    // Must come before the indices are pushed, because MoveRef edits whatever object is on top of
    // the stack.
    MoveRef(position);
    for (const Words& i : indices) Push(i);
    return MS_setvaluesubsfromvarref(ctx, k, colons);
  }
  // Replaces the whole element at the given position, with no subscripts; position 0 means the
  // variable itself.
  int AssignElement(Local v, const Words& rhs, int64_t position) {
    Push(rhs);
    if (int code = MS_pushvarref(ctx, v, 1)) return code;
    MoveRef(position);
    return MS_setvaluetovarref(ctx);
  }
  // Redirects the reference on top of the stack by overwriting its payload in place. Position 0
  // keeps the reference as MS_pushvarref made it.
  void MoveRef(int64_t position) {
    if (position == 0) return;
    int64_t* ref = ZIAPayloadAt(ctx, 0);
    // The payload is addressed in 64-bit words, so the byte offsets of the fields are divided by
    // 8.
    ref[offsetof(ZIAVarRef, position) / 8] = position;
    ref[offsetof(ZIAVarRef, placeholder) / 8] = 0;
  }
  int64_t BlockWords(Local v) {
    // The frame slot holds the index of the value's header in variable memory, and the word just
    // before that header describes the heap block. The local must therefore already have a block.
    const int64_t index = ZIAFrameSlots(ZIAFrameAt(ctx, ZIAVariableFramePosition(ctx)))[v];
    return ZIAHeapBlockSize(ZIAVarMem(ctx)[index - 1]);
  }
  // Words of the value the local's block holds: its header and payload.
  int64_t ValueWords(Local v) {
    // When this equals BlockWords, the block has no spare room.
    const int64_t index = ZIAFrameSlots(ZIAFrameAt(ctx, ZIAVariableFramePosition(ctx)))[v];
    return ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(ZIAVarMem(ctx) + index);
  }
  // Must stay declared before ctx: members are initialised in declaration order, and ctx is
  // obtained from the engine.
  ZIATestEngine engine_{1 << 18};
  ZIAContext* ctx;
  int64_t base = 0;
};

// --- Indexed assignment and deletion through a reference on the whole variable ----------------------------

struct IndexCase {
  const char* name;
  std::optional<Words> x;  // before; nullopt: undefined
  Words rhs;
  std::vector<Words> indices;
  // The number of subscripts, colons included, so it can exceed the number of entries in indices.
  int64_t k;
  // A bit mask in which bit 0 stands for the first subscript. A colon has no entry in indices: k =
  // 3, colons = 3 and the single index 1 mean x(:, :, 1).
  uint32_t colons;
  int code;
  // Checked for refused assignments too. Those leave a defined x as it was, while an undefined x
  // ends up empty in NewOutOfRangeLeavesEmpty.
  std::optional<Words> after;  // x afterwards
};
// googletest finds this by name and prints the case name in failure messages instead of the raw
// bytes of the struct.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IndexTable : public AssignTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexTable, AssignsDeletesOrRefuses) {
  const IndexCase& c = GetParam();
  if (c.x) Set(kX, *c.x);
  const int code = AssignIndexed(kX, c.rhs, c.indices, c.k, c.colons);
  ASSERT_EQ(code, c.code);
  // The stack height is checked only on success; a refused assignment may leave its operands
  // behind.
  if (code == 0) {
    EXPECT_EQ(ctx->descUsed, base) << "value, reference and indices consumed";
  }
  EXPECT_EQ(Get(kX), c.after);
}

const Words k123 = Row({1, 2, 3});
const Words kL123 = List({Real(1), Real(2), Real(3)});
const Words kC123 = Cell(1, 3, {Real(1), Real(2), Real(3)});

// Some results worth knowing: int8 storage wraps, so 300 becomes 300 - 256 = 44. A list assigned
// beyond its end turns into a cell array, with kEmpty in the gap at position 4. A 2-by-2 cell
// refuses linear index 5 instead of growing. Storing a complex value doubles the payload from 3 to
// 6 words, real parts first. An empty matrix, string or list on the right deletes from a numeric
// array.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexTable,
    ::testing::Values(
        IndexCase{"NewRow", std::nullopt, Real(5), {Real(3)}, 1, 0, 0, Row({0, 0, 5})},
        IndexCase{"NewCell", std::nullopt, List({Real(7)}), {Real(2)}, 1, 0, 0, Cell(1, 2, {kEmpty, Real(7)})},
        IndexCase{"NewDeletesNothing", std::nullopt, kEmpty, {}, 1, 1, 0, kEmpty},
        IndexCase{"NewOutOfRangeLeavesEmpty", std::nullopt, Row({1, 2}), {Real(3)}, 1, 0, ZIA_ERR_INCOMP_ASGN_SIZE,
                  kEmpty},
        IndexCase{"Grows", k123, Real(1), {Real(5)}, 1, 0, 0, Row({1, 2, 3, 0, 1})},
        IndexCase{"InPlace", k123, Real(9), {Real(2)}, 1, 0, 0, Row({1, 9, 3})},
        IndexCase{"ComplexRebuilds", k123, {ZIA_KIND_COMPLEX, 2, 1, ZIADoubleBits(0), ZIADoubleBits(1)}, {Real(1)}, 1,
                  0, 0,
                  Words{ZIA_KIND_COMPLEX, 6, 3, ZIADoubleBits(0), ZIADoubleBits(2), ZIADoubleBits(3), ZIADoubleBits(1),
                        0, 0}},
        IndexCase{"Deletes", k123, kEmpty, {Real(2)}, 1, 0, 0, Row({1, 3})},
        IndexCase{"EmptyStringDeletes", k123, Chars(""), {Real(2)}, 1, 0, 0, Row({1, 3})},
        IndexCase{"EmptyListDeletes", k123, List({}), {Real(2)}, 1, 0, 0, Row({1, 3})},
        IndexCase{"DeletesFromMatrixToRow", Mat(2, 2, {1, 2, 3, 4}), kEmpty, {Real(2)}, 1, 0, 0, Row({1, 3, 4})},
        IndexCase{"DeletesEverything", k123, kEmpty, {}, 1, 1, 0, kEmpty},
        IndexCase{"DeletesFromComplex",
                  Words{ZIA_KIND_COMPLEX, 6, 3, ZIADoubleBits(1), ZIADoubleBits(2), ZIADoubleBits(3), ZIADoubleBits(4),
                        ZIADoubleBits(5), ZIADoubleBits(6)},
                  kEmpty, {Real(1)}, 1, 0, 0,
                  Words{ZIA_KIND_COMPLEX, 4, 2, ZIADoubleBits(2), ZIADoubleBits(3), ZIADoubleBits(5), ZIADoubleBits(6)}},
        IndexCase{"DeletesPageToPlain",
                  Words{ZIA_KIND_BINARY, 13, ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_DOUBLE, 3, 2, 2, 2, ZIADoubleBits(1),
                        ZIADoubleBits(2), ZIADoubleBits(3), ZIADoubleBits(4), ZIADoubleBits(5), ZIADoubleBits(6),
                        ZIADoubleBits(7), ZIADoubleBits(8)},
                  kEmpty, {Real(1)}, 3, 3, 0, Mat(2, 2, {5, 6, 7, 8})},
        IndexCase{"DeletesFromChars", Chars("abcde"), kEmpty, {Real(2)}, 1, 0, 0, Chars("acde")},
        IndexCase{"Int8Wraps", Int8Row({1, 2}), Real(300), {Real(2)}, 1, 0, 0, Int8Row({1, 44})},
        IndexCase{"WrongCount", k123, k123, {Row({1, 2})}, 1, 0, ZIA_ERR_INCOMP_ASGN_SIZE, k123},
        IndexCase{"TwoDimensionDeletion", Mat(2, 3, {1, 2, 3, 4, 5, 6}), kEmpty, {Real(1), Real(2)}, 2, 0,
                  ZIA_ERR_DEL_MULTIPLE_DIM, Mat(2, 3, {1, 2, 3, 4, 5, 6})},
        IndexCase{"DeletionOutOfRange", k123, kEmpty, {Real(5)}, 1, 0, ZIA_ERR_INDEX_RANGE, k123},
        IndexCase{"NotAnArray", Words{ZIA_KIND_BINARY, 0, ZIA_TAG_NULL}, Real(1), {Real(1)}, 1, 0,
                  ZIA_ERR_WRONG_VAR_TYPE, Words{ZIA_KIND_BINARY, 0, ZIA_TAG_NULL}},
        // Lists and cell arrays.
        IndexCase{"ListElement", kL123, List({Real(9)}), {Real(2)}, 1, 0, 0, List({Real(1), Real(9), Real(3)})},
        IndexCase{"ListGrowsToCell", kL123, List({Real(9)}), {Real(5)}, 1, 0, 0,
                  Cell(1, 5, {Real(1), Real(2), Real(3), kEmpty, Real(9)})},
        IndexCase{"ListDeletion", kL123, List({}), {Real(2)}, 1, 0, 0, List({Real(1), Real(3)})},
        IndexCase{"ListWithArray", kL123, Real(5), {Real(2)}, 1, 0, ZIA_ERR_WRONG_ARG_TYPE, kL123},
        IndexCase{"CellTwo", kC123, List({Real(8), Row({9, 9})}), {Row({2, 3})}, 1, 0, 0,
                  Cell(1, 3, {Real(1), Real(8), Row({9, 9})})},
        IndexCase{"CellTooMany", kC123, List({Real(1), Real(2), Real(3)}), {Row({2, 3})}, 1, 0,
                  ZIA_ERR_INCOMP_ASGN_SIZE, kC123},
        IndexCase{"CellRepeatedFirstWins", kC123, List({Real(7), Real(8)}), {Row({2, 2})}, 1, 0, 0,
                  Cell(1, 3, {Real(1), Real(7), Real(3)})},
        IndexCase{"CellScalarToAll", kC123, List({Real(0)}), {}, 1, 1, 0, Cell(1, 3, {Real(0), Real(0), Real(0)})},
        IndexCase{"CellDeletion", kC123, kEmpty, {Real(2)}, 1, 0, 0, Cell(1, 2, {Real(1), Real(3)})},
        IndexCase{"CellColumnDeletion", Cell(2, 2, {Real(1), Real(2), Real(3), Real(4)}), kEmpty, {Real(1)}, 2, 1, 0,
                  Cell(2, 1, {Real(2), Real(4)})},
        IndexCase{"CellMatrixLinearBeyond", Cell(2, 2, {Real(1), Real(2), Real(3), Real(4)}), List({Real(0)}),
                  {Real(5)}, 1, 0, ZIA_ERR_INDEX_RANGE, Cell(2, 2, {Real(1), Real(2), Real(3), Real(4)})},
        IndexCase{"StructArrayDeletion", StructArray({{Real(1), Real(2)}, {Real(3), Real(4)}, {Real(5), Real(6)}}),
                  kEmpty, {Real(2)}, 1, 0, 0, StructArray({{Real(1), Real(2)}, {Real(5), Real(6)}})},
        IndexCase{"StructArrayValue", StructArray({{Real(1), Real(2)}}), List({Real(2)}), {Real(1)}, 1, 0,
                  ZIA_ERR_WRONG_ARG_TYPE, StructArray({{Real(1), Real(2)}})},
        // A plain structure deleted by index leaves a 1x0 structure array, which no element names fields of;
        // it refuses array values.
        IndexCase{"StructDeletion", Struct({{kKeyA, Real(1)}}), kEmpty, {Real(1)}, 1, 0, 0,
                  Collection(ZIA_COLL_STRUCT_ARRAY,
                             {{0, {ZIA_KIND_BINARY, 7, ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT64, 2, 1, 3, 1, 0, 0}}})},
        IndexCase{"StructDeletionOutOfRange", Struct({{kKeyA, Real(1)}}), kEmpty, {Real(2)}, 1, 0,
                  ZIA_ERR_INDEX_RANGE, Struct({{kKeyA, Real(1)}})},
        IndexCase{"StructValue", Struct({{kKeyA, Real(1)}}), List({Real(2)}), {Real(1)}, 1, 0, ZIA_ERR_WRONG_ARG_TYPE,
                  Struct({{kKeyA, Real(1)}})}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Inside a structure: enclosing sizes follow ------------------------------------------------------------

// x = struct(a = [1 2 3], b = 'hi'): a's header is at word 4, b's after a.
TEST_F(AssignTest, FieldGrowsAndShrinksInsideStructure) {
  Set(kX, Struct({{kKeyA, k123}, {kKeyB, Chars("hi")}}));
  // Positions count words from the variable's own header, which takes four words (descriptor and
  // key), so the first field's header is at 4.
  const int64_t a = 4;
  ASSERT_EQ(AssignIndexed(kX, Real(9), {Real(5)}, 1, 0, a), 0);
  EXPECT_EQ(Get(kX), Struct({{kKeyA, Row({1, 2, 3, 0, 9})}, {kKeyB, Chars("hi")}}));
  const int64_t grownBlock = BlockWords(kX);
  // Deleting two of the five elements brings a back to three payload words, which is why the block
  // must shrink by at least two.
  ASSERT_EQ(AssignIndexed(kX, kEmpty, {Row({1, 2})}, 1, 0, a), 0);
  EXPECT_EQ(Get(kX), Struct({{kKeyA, Row({3, 0, 9})}, {kKeyB, Chars("hi")}}));
  // Growth may leave spare room; shrinking gives back the freed tail and the spare room.
  EXPECT_LE(BlockWords(kX), grownBlock - 2) << "the freed tail went back to the heap";
  EXPECT_EQ(BlockWords(kX), ValueWords(kX));
  // b's header follows a's payload of 3 words.
  ASSERT_EQ(AssignElement(kX, Row({1, 2, 3, 4, 5, 6}), a + 4 + 3), 0);
  // The position used was 4 + 4 + 3 = 11. The new value needs six payload words where "hi" had
  // five, so the last field grows as well.
  EXPECT_EQ(Get(kX), Struct({{kKeyA, Row({3, 0, 9})}, {kKeyB, Row({1, 2, 3, 4, 5, 6})}}));
  // Here a shrinks from three payload words to one, so b has to move down by two words and still
  // read back intact.
  ASSERT_EQ(AssignElement(kX, Real(7), 4), 0);
  EXPECT_EQ(Get(kX), Struct({{kKeyA, Real(7)}, {kKeyB, Row({1, 2, 3, 4, 5, 6})}}));
  EXPECT_EQ(ctx->descUsed, base);
}

TEST_F(AssignTest, NestedListInsideStructure) {
  // x.a = {1, 2, 3}; x.a(5) = {9} turns the field into a cell array; x.b is still there.
  Set(kX, Struct({{kKeyA, kL123}, {kKeyB, Real(4)}}));
  // The payload of a grows from 15 words (three 5-word elements) to 34: 10 for the dimensions, 20
  // for four numbers and 4 for the empty cell. The enclosing structure's size must grow by the
  // same 19 words, or b would not be found.
  ASSERT_EQ(AssignIndexed(kX, List({Real(9)}), {Real(5)}, 1, 0, 4), 0);
  EXPECT_EQ(Get(kX), Struct({{kKeyA, Cell(1, 5, {Real(1), Real(2), Real(3), kEmpty, Real(9)})}, {kKeyB, Real(4)}}));
}

TEST_F(AssignTest, AssignChainRefusesNonReferences) {
  // The first number stands where the value belongs and the second where the reference belongs, so
  // the routine meets a plain value in place of a reference.
  Push(Real(1));
  Push(Real(2));
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_setvaluetovarref(ctx), ZIA_ERR_BAD_ASGN_VAR);
  ZIA_RemoveObjects(ctx, 0, 1);
  // A sequence in the reference's place is refused with an error code of its own.
  Push(Collection(ZIA_COLL_SEQUENCE, {{0, Real(1)}}));
  EXPECT_EQ(MS_setvaluetovarref(ctx), ZIA_ERR_VALUE_SEQ_ASGN);
  ZIA_RemoveObjects(ctx, 0, 1);
  // Putting the same number back restores the stack the snapshot was taken with, so the final
  // check covers both refusals.
  Push(Real(2));
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

// A growth the heap cannot take changes nothing: the variable, the stacks and the heap are as before.
TEST_F(AssignTest, GrowthWithoutHeapRoomChangesNothing) {
  Set(kX, k123);
  int64_t filler = 0;
  // Takes all but 20 of the largest free block. Growing x to 100 elements needs 100 payload words,
  // which no longer fit.
  ASSERT_EQ(ZIAAllocVarData(ctx, ZIAVarLargestFreeBlock(ctx, nullptr) - 20, false, &filler), 0);
  Push(Real(1));
  // The operands are pushed by hand rather than through AssignIndexed, because the snapshot has to
  // be taken between the last push and the call.
  ASSERT_EQ(MS_pushvarref(ctx, kX, 1), 0);
  Push(Typed(ZIA_TAG_TYPED_ARRAY, ZIA_ELEM_INT64, 1, 1, {100}));  // indices are normalised first
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(MS_setvaluesubsfromvarref(ctx, 1, 0), ZIA_ERR_VAR_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
}

}  // namespace
