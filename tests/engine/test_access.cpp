/*
 * Checks how references into stored variables are built, moved inward and turned into values. A
 * chain starts with MS_pushvarref, is narrowed by MS_extractfield or MS_extractarrayel, and ends
 * with MS_getvaluefromvarref or MS_getvaluesubsfromvarref, which put a value in place of the
 * reference. With 1 as its last argument MS_pushvarref starts an assignment chain, which may
 * create and grow parts of the variable; with 0 it starts a read chain, which must fail instead.
 * The rows of a table share one engine and one frame, so each row has to bring the stack back to
 * its starting height. Expected values are compared word for word in element form, keys included.
 */
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include "collection_words.h"
#include "engine/zia_access.h"
#include "engine/zia_frame.h"
#include "support/code_builder.h"

namespace {

using namespace collection_words;

// Slot numbers follow the order of the names in the test code built by the constructor, so x is 0
// and y is 1.
constexpr int64_t kX = 0, kY = 1;
constexpr int64_t kF = kKeyTol;  // a field name of the tests

// A function frame with locals x and y above the base workspace; keys a, b, c, tol interned.
class AccessTest : public ::testing::Test {
 protected:
  // The base workspace is created first because the function frame has to lie above it. The
  // appended code declares x and y, which gives the new frame the two slots used by the tests.
  AccessTest() : ctx(keyed.ctx) {
    ZIA_CreateBaseWorkspace(ctx);
    const int64_t at = ZIAAppendTestCode(ctx, ZIABuildCode({0, 0, {}, {"x", "y"}}));
    const ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 2};
    EXPECT_EQ(ZIANewStackFrame(ctx, &caller, ZIACodeArea(ctx) + at, 0, 0, 0, 0, false, false, false), 0);
  }

  // MS_setvar takes the value from the stack, so a successful call leaves the stack height as it
  // was. A failed ASSERT returns from this helper only; the calling test goes on.
  void Set(int64_t slot, const Obj& value) {
    ASSERT_EQ(Push(ctx, value), 0);
    ASSERT_EQ(MS_setvar(ctx, slot), 0);
  }
  // The stored value's words (element form) or nullopt when undefined.
  std::optional<Obj> Stored(int64_t slot) {
    // A negative index marks an undefined variable. Otherwise it is the position in variable
    // memory of the value's first header word, and the length to copy is the header plus the
    // payload size read from that header.
    const int64_t index = ZIASlotValueIndex(ctx, ZIAVarSlot(ctx, slot));
    if (index < 0) return std::nullopt;
    const int64_t* block = ZIAVarMem(ctx) + index;
    return Obj(block, block + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block));
  }
  ZIAVarRef TopRef() { return ZIALoadVarRef(ZIAPayloadAt(ctx, 0)); }
  // The designated element's words.
  Obj Designated() {
    // The copy includes the key word, so a field's expected words need its key as well: the value
    // 2 stored under kF is Elem(two, kF), not Elem(two).
    const int64_t* e = ZIAVarRefElement(ctx, TopRef());
    return Obj(e, e + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(e));
  }
  int Indices(std::initializer_list<double> values) {
    for (double v : values)
      if (int code = Push(ctx, Real(v))) return code;
    return 0;
  }

  // Must stay declared before ctx: members are initialized in declaration order, and ctx is read
  // from this one.
  KeyedEngine keyed;
  ZIAContext* ctx;
};

using Step = std::function<int(ZIAContext*)>;
// The key is captured by value because the step runs later, from a table row, when the argument is
// gone.
Step Field(int64_t key) { return [=](ZIAContext* c) { return MS_extractfield(c, key, 0); }; }
// Brace (kind 0) or parenthesis-field (kind 1) step with scalar indices.
Step Index(int64_t kind, std::vector<double> p, int64_t key = 0) {
  // Indices are pushed first to last, so the last one ends on top. Index(0, {2, 3}) pushes 2, then
  // 3, and passes 2 as the number of positions; a failed push returns its own code before the step
  // is tried.
  return [=](ZIAContext* c) {
    for (double v : p)
      if (int code = Push(c, Real(v))) return code;
    return MS_extractarrayel(c, kind, int64_t(p.size()), 0, key);
  };
}

// An assignment chain on x: its starting value (nullopt: undefined), the steps, the code of the last
// step, then x and the reference's designated element and placeholder flag after it.
struct ChainCase {
  // When code is not 0, the designated element and the placeholder flag are not compared, but
  // stored still is: it must then equal the starting value.
  const char* name;
  std::optional<Obj> start;
  std::vector<Step> steps;
  int code;
  Obj stored;
  Obj designated;
  int64_t placeholder;
};

TEST_F(AccessTest, AssignmentChainsCreateAndGrow) {
  const Obj e = Empty(), one = Real(1), two = Real(2), three = Real(3);
  // Differs from a plain empty matrix in the fourth word only: {0, 0, 0, -10} instead of {0, 0, 0,
  // 0}.
  const Obj emptyField = Elem(e, kF);
  // Elements are stored row by row, which decides where old ones go when the shape grows. L{2,3}
  // on a list of two gives a 2x3 cell array whose first row starts with both old values. c{2,3} on
  // a 2x1 column moves the second value from position 1 to position 3, the start of the new second
  // row. New array elements are empty matrices, while a new field of a single structure starts as
  // an empty list.
  const std::vector<ChainCase> cases = {
      {"x{3} on an undefined x", std::nullopt, {Index(0, {3})}, 0, Elem(List({e, e, e})), Elem(e), 1},
      {"x.a.b on an undefined x", std::nullopt, {Field(kKeyA), Field(kKeyB)}, 0,
       Elem(Struct({{kKeyA, Struct({{kKeyB, List({})}})}})), Elem(List({}), kKeyB), 1},
      {"x(2).tol on an undefined x", std::nullopt, {Index(1, {2}, kF)}, 0,
       Elem(StructArray({1, 2}, {kF}, {{e}, {e}})), emptyField, 1},
      {"existing field", Struct({{kKeyA, one}, {kF, two}}), {Field(kF)}, 0,
       Elem(Struct({{kKeyA, one}, {kF, two}})), Elem(two, kF), 0},
      {"new field of a structure", Struct({{kKeyA, one}}), {Field(kF)}, 0,
       Elem(Struct({{kKeyA, one}, {kF, List({})}})), Elem(List({}), kF), 1},
      {"L{2,3} on a list of two", List({one, two}), {Index(0, {2, 3})}, 0,
       Elem(Cell({2, 3}, {one, two, e, e, e, e})), Elem(e), 1},
      {"L{4} on a list of two", List({one, two}), {Index(0, {4})}, 0, Elem(List({one, two, e, e})), Elem(e), 1},
      // A long list grown by one position becomes a row cell array (its size vector counts the elements).
      {"L{1025} on a list of 1,024", List(Objs(ZIA_LIST_GROWTH_LIMIT, one)), {Index(0, {ZIA_LIST_GROWTH_LIMIT + 1})},
       0, Elem(Cell({1, ZIA_LIST_GROWTH_LIMIT + 1}, [&] {
         // The old values keep their places and one empty element follows, so the number of
         // elements agrees with the size vector {1, limit + 1}.
         Objs v(ZIA_LIST_GROWTH_LIMIT, one);
         v.push_back(e);
         return v;
       }())),
       Elem(e), 1},
      {"L{1,2} on a list of three", List({one, two, three}), {Index(0, {1, 2})}, 0,
       Elem(Cell({1, 3}, {one, two, three})), Elem(two), 0},
      {"s(1).a on a structure", Struct({{kKeyA, one}}), {Index(1, {1}, kKeyA)}, 0,
       Elem(StructArray({1, 1}, {kKeyA}, {{one}})), Elem(one, kKeyA), 0},
      {"s(2).tol adds the field to every element", StructArray({1, 2}, {kKeyA}, {{one}, {two}}),
       {Index(1, {2}, kF)}, 0,
       Elem(StructArray({1, 2}, {kKeyA, kF}, {{one, e}, {two, e}})), emptyField, 0},
      {"c{5} on a 2x2 cell array", Cell({2, 2}, {one, two, three, e}), {Index(0, {5})}, ZIA_ERR_INDEX_RANGE,
       Elem(Cell({2, 2}, {one, two, three, e})), Elem(Cell({2, 2}, {one, two, three, e})), 0},
      {"c{5} on a 1x2 cell array", Cell({1, 2}, {one, two}), {Index(0, {5})}, 0,
       Elem(Cell({1, 5}, {one, two, e, e, e})), Elem(e), 1},
      {"c{2,3} on a column", Cell({2, 1}, {one, two}), {Index(0, {2, 3})}, 0,
       Elem(Cell({2, 3}, {one, e, e, two, e, e})), Elem(e), 1},
      {"c{1,2} on a 1x2x2 cell array", Cell({1, 2, 2}, {one, two, three, e}), {Index(0, {1, 2})},
       ZIA_ERR_WRONG_NUM_IND, Elem(Cell({1, 2, 2}, {one, two, three, e})),
       Elem(Cell({1, 2, 2}, {one, two, three, e})), 0},
      // No element names the fields of an emptied structure array: the store makes its field anew.
      {"growing an emptied structure array", StructArray({0, 0}, {kKeyA}, {}), {Index(1, {1}, kKeyB)}, 0,
       Elem(StructArray({1, 1}, {kKeyB}, {{e}})), Elem(e, kKeyB), 1},
      {"growing a 1x0 structure array by s(3).a", StructArray({1, 0}, {}, {}), {Index(1, {3}, kKeyA)}, 0,
       Elem(StructArray({1, 3}, {kKeyA}, {{e}, {e}, {e}})), Elem(e, kKeyA), 1},
      {"brace step on a number", Real(7), {Index(0, {1})}, ZIA_ERR_ELEMENT_OF_NON_LIST, Elem(Real(7)), Elem(Real(7)), 0},
      {"field step on a list", List({one}), {Field(kKeyA)}, ZIA_ERR_FIELD_OF_NON_STRUCT, Elem(List({one})), Elem(List({one})), 0},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a row whose start is nullopt would meet the value left by the row before.
    MS_clear(ctx, kX);
    if (c.start) Set(kX, *c.start);
    // Taken after the start value is stored and before the reference is pushed, so everything
    // above this height belongs to the chain.
    const int64_t descUsed = ctx->descUsed;
    ASSERT_EQ(MS_pushvarref(ctx, kX, 1), 0);
    int code = 0;
    for (const Step& s : c.steps) {
      // Stops after the first failing step and keeps its code; a later step would overwrite it.
      if (code) break;
      code = s(ctx);
    }
    EXPECT_EQ(code, c.code);
    // Runs before the error branch, so failing rows also show that the variable was not changed.
    EXPECT_EQ(Stored(kX), c.stored);
    if (code) {
      // A failed step can leave its indices above the reference, so the number of objects to drop
      // is worked out from the growth of the descriptor stack.
      ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - descUsed) / ZIA_DESC_WORDS);
      continue;
    }
    ASSERT_EQ(ctx->descUsed, descUsed + ZIA_DESC_WORDS) << "only the reference is left";
    EXPECT_EQ(Designated(), c.designated);
    // The placeholder word can also carry the position of a parent, so only zero against non-zero
    // is compared.
    EXPECT_EQ(TopRef().placeholder != 0, c.placeholder != 0);
    // A recorded parent encloses the designated element directly.
    if (const int64_t parent = ZIAPlaceholderParent(TopRef().placeholder); parent >= 0) {
      // Positions count from the root block. The walk goes over the parent's direct children and
      // stops at or past the designated position.
      const int64_t* block = ZIAVarMem(ctx) + TopRef().root;
      const int64_t* child = ZIAElemPayload(block + parent);
      while (child < block + TopRef().position) child = ZIAElemNext(child);
      // Were the designated element nested deeper, the walk would step over the child holding it
      // and end beyond its position.
      EXPECT_EQ(child, block + TopRef().position);
      // The element must also start before the end of the parent's payload; otherwise it would be
      // a later neighbour of the parent.
      EXPECT_LT(TopRef().position, parent + ZIA_ELEMENT_HEADER_WORDS + ZIAObjPayloadWords(block + parent));
    }
    // Growth may store the variable at another index, and the reference has to carry the current
    // one for the next step to work.
    EXPECT_EQ(TopRef().root, ZIASlotValueIndex(ctx, ZIAVarSlot(ctx, kX))) << "the root follows the holder";
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

// Read chains (refVar) never change the variable: steps past the end fail.
TEST_F(AccessTest, ReadChainsFailWithoutChanging) {
  struct ReadCase {
    const char* name;
    Obj start;
    Step step;
    int code;
  };
  const Obj one = Real(1);
  const std::vector<ReadCase> cases = {
      {"missing field", Struct({{kKeyA, one}}), Field(kKeyB), ZIA_ERR_UNDEF_FIELD},
      {"element past a list", List({one, one}), Index(0, {3}), ZIA_ERR_INDEX_RANGE},
      {"structure indexed by 2", Struct({{kKeyA, one}}), Index(1, {2}, kKeyA), ZIA_ERR_INDEX_RANGE},
      {"L{2,2} of a list", List({one, one, one, one}), Index(0, {2, 2}), ZIA_ERR_INDEX_RANGE},
      {"element past a cell array", Cell({1, 2}, {one, one}), Index(0, {1, 3}), ZIA_ERR_INDEX_RANGE},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(kX, c.start);
    const int64_t descUsed = ctx->descUsed;
    // The final 0 asks for a read chain. The same kinds of step that create a field or grow a list
    // in the assignment test must end here with an error.
    ASSERT_EQ(MS_pushvarref(ctx, kX, 0), 0);
    EXPECT_EQ(c.step(ctx), c.code);
    EXPECT_EQ(Stored(kX), Elem(c.start));
    ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - descUsed) / ZIA_DESC_WORDS);
  }
  // y is never set in this test. An assignment chain may start on an undefined variable, but a
  // read chain already fails at its first call.
  EXPECT_EQ(MS_pushvarref(ctx, kY, 0), ZIA_ERR_UNDEF_VAR);
  Set(kX, List({one}));
  ASSERT_EQ(MS_pushvarref(ctx, kX, 0), 0);
  // One index more than the 16 allowed. They can stay on the stack afterwards, since each test
  // gets a new fixture.
  for (int i = 0; i < 17; ++i) ASSERT_EQ(Push(ctx, one), 0);
  EXPECT_EQ(MS_extractarrayel(ctx, 0, 17, 0, 0), ZIA_ERR_BAD_DIM) << "more than 16 positions";
}

TEST_F(AccessTest, DerefCopiesTheDesignatedElementOnly) {
  // Three payload words, the figure on which the room limits below are based.
  const Obj inner = Matrix(1, 3, {4, 5, 6});
  Set(kX, Struct({{kKeyA, Real(1)}, {kKeyB, inner}}));
  ASSERT_EQ(MS_pushvarref(ctx, kX, 0), 0);
  ASSERT_EQ(MS_extractfield(ctx, kKeyB, 0), 0);
  // No room for the copy: 3 and the reference stays.
  const int64_t capacity = ctx->dataCapacity;
  // The copy may use the words of the reference it replaces, so those are subtracted first. What
  // remains is room for 2 words, one fewer than the matrix needs.
  ctx->dataCapacity = ctx->dataUsed - ZIA_VARREF_WORDS + 2;
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_getvaluefromvarref(ctx), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  ctx->dataCapacity = ctx->dataUsed - ZIA_VARREF_WORDS + 3;  // exactly enough
  ASSERT_EQ(MS_getvaluefromvarref(ctx), 0);
  // The real capacity must be back before the later pushes, which need more room than the 3 words
  // left here.
  ctx->dataCapacity = capacity;
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], inner);
  ZIA_RemoveObjects(ctx, 0, 1);

  // Indexed reading in place: x.b(2:3) of the stored matrix, and a list read by a column index.
  ASSERT_EQ(MS_pushvarref(ctx, kX, 0), 0);
  ASSERT_EQ(MS_extractfield(ctx, kKeyB, 0), 0);
  // Positions 2 and 3 of {4, 5, 6} select 5 and 6.
  ASSERT_EQ(Push(ctx, Matrix(1, 2, {2, 3})), 0);
  ASSERT_EQ(MS_getvaluesubsfromvarref(ctx, 0, 1, 0, 1), 0);
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], Matrix(1, 2, {5, 6}));
  ZIA_RemoveObjects(ctx, 0, 1);
  Set(kY, List({Real(1), Real(2), Real(3)}));
  ASSERT_EQ(MS_pushvarref(ctx, kY, 0), 0);
  // The result takes the shape of the index: a 2x1 index {3, 1} gives a 2x1 cell array with the
  // third and then the first value.
  ASSERT_EQ(Push(ctx, Matrix(2, 1, {3, 1})), 0);
  ASSERT_EQ(MS_getvaluesubsfromvarref(ctx, 0, 1, 0, 1), 0);
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], Cell({2, 1}, {Real(3), Real(1)}));
}

TEST_F(AccessTest, StructureArrayFieldIsAValueSequence) {
  Set(kX, StructArray({1, 3}, {kKeyA, kKeyB}, {{Real(1), Real(2)}, {Real(3), Real(4)}, {Real(5), Real(6)}}));
  ASSERT_EQ(MS_getvar(ctx, kX), 0);
  ASSERT_EQ(MS_extractfield(ctx, kKeyB, 0), 0);
  // A sequence has the same layout as a list, so the expected object is built as a list and only
  // its kind word is replaced.
  Obj sequence = List({Real(2), Real(4), Real(6)});
  sequence[2] = ZIA_COLL_SEQUENCE;
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], sequence);
  ZIA_RemoveObjects(ctx, 0, 1);
  // No element: 39.
  Set(kX, StructArray({0, 0}, {kKeyA}, {}));
  ASSERT_EQ(MS_getvar(ctx, kX), 0);
  // Field names are kept with the elements, so a 0x0 array has none to find, even though it was
  // built with key a.
  EXPECT_EQ(MS_extractfield(ctx, kKeyA, 0), ZIA_ERR_UNDEF_FIELD);
}

}  // namespace

namespace {

TEST_F(AccessTest, ClassAndTagQueriesLookThroughReferences) {
  // A negative kind word is a class key, unlike the constants for the plain collection kinds.
  constexpr int64_t kClass = -40;  // a class key
  Set(kX, Struct({{kKeyA, Coll(kClass, {})}, {kKeyB, Chars("hi")}, {kKeyC, List({})}}));
  struct QueryCase {
    const char* name;
    int64_t field;  // 0: the whole variable
    int64_t objectClass, tag;
  };
  for (const QueryCase& c : {QueryCase{"object", kKeyA, kClass, 0}, QueryCase{"char array", kKeyB, 0, ZIA_TAG_CHAR_ARRAY},
                             QueryCase{"list", kKeyC, ZIA_COLL_LIST, 0}, QueryCase{"structure", 0, ZIA_COLL_STRUCT, 0}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MS_pushvarref(ctx, kX, 0), 0);
    // With field 0 no step is taken and the reference keeps designating the whole structure.
    if (c.field) {
      ASSERT_EQ(MS_extractfield(ctx, c.field, 0), 0);
    }
    // Through a reference, lists and structures report their kind. Once the value itself is on the
    // stack they report 0, while the class key -40 is reported both ways.
    EXPECT_EQ(ZIAGetObjectClass(ctx, 0), c.objectClass);
    EXPECT_EQ(ZIAGetBinaryTag(ctx, 0), c.tag);
    ASSERT_EQ(MS_getvaluefromvarref(ctx), 0);
    EXPECT_EQ(ZIAGetObjectClass(ctx, 0), c.objectClass == ZIA_COLL_LIST || c.objectClass == ZIA_COLL_STRUCT ? 0 : c.objectClass)
        << "plain collections are no objects";
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

}  // namespace
