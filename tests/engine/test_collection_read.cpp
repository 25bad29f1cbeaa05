// Reading collections: decoding, element and field copies, field keys and names, kind tests; binary tag
// names of extension data.
#include <cstring>
#include "collection_words.h"
#include "engine/zia_registry.h"

namespace {

using namespace collection_words;

const Obj kR1 = Real(1), kR2 = Real(2), kR3 = Real(3);
const Obj kRow = Matrix(1, 3, {4, 5, 6});
// Built from the constants above, which must stay in front of it: within one source file they are
// initialised in the order written.
const Obj kList3 = List({kR1, kR2, kR3});
// Its size vector for two dimensions takes 10 payload words, so the first cell starts at word 10.
// The tests on offsets and on element 1 rely on this.
const Obj kCell23 = Cell({2, 3}, {kR1, kR2, kR3, kRow, Empty(), Null()});
const Obj kStructAB = Struct({{kKeyA, kR1}, {kKeyB, kR2}});
// The size vector holds 1, 3 and the field count 2, which makes it 11 words long, one more than
// that of a cell array with two dimensions.
const Obj kStructs13 = StructArray({1, 3}, {kKeyA, kKeyB}, {{kR1, kR2}, {kR3, kRow}, {Empty(), Null()}});
// A collection that is neither list, structure nor object: the decoder, the size reader and the
// element copy refuse it with 46, and each kind test answers no.
const Obj kSequence = Coll(ZIA_COLL_SEQUENCE, {Elem(kR1), Elem(kR2)});
// Objects appear with a negative and a positive collection type, here -40 and 7 below. Both must
// pass ZIA_IsObject and both are refused by the size reader.
const Obj kObject = Coll(-40, {Elem(kR1, kKeyA)});
const Obj kBuiltinObject = Coll(7, {Elem(kR1, kKeyA)});

// --- Decoding --------------------------------------------------------------------------------------------------

struct DecodeRow {
  const char* name;
  Obj object;
  // 'c' admits lists and cell arrays, 's' structures and structure arrays, and 0 both groups.
  char filter;
  // With a code other than 0 the remaining members are not looked at, so the rows for refusals
  // stop here and leave the defaults.
  int code;
  int64_t nDims = 0;
  std::vector<int64_t> dims = {};  // as many words as written
  // The field count is -1 for lists and cell arrays, which have no fields, and 0 for a structure
  // that could have some but is empty.
  int64_t count = 0, fieldCount = 0;
  int64_t firstOffsetWords = 0;  // of the first element after the size vector, from the payload start
};

TEST(ZIACollectionRead, Decode) {
  // A list reports one dimension yet writes two size words, 1 and its length, or 0 and 0 if empty.
  // A structure counts as one element, with its fields counted apart. Without fields, a structure
  // array has no values to count, so 2 * 2 = 4 comes from its dimensions.
  const DecodeRow rows[] = {
      {"list", kList3, 'c', 0, 1, {1, 3}, 3, -1, 0},
      {"empty list", List({}), 0, 0, 1, {0, 0}, 0, -1, 0},
      {"structure", kStructAB, 's', 0, 1, {1, 1}, 1, 2, 0},
      {"empty structure", Struct({}), 's', 0, 1, {1, 1}, 1, 0, 0},
      {"cell array", kCell23, 'c', 0, 2, {2, 3}, 6, -1, 10},
      {"structure array", kStructs13, 's', 0, 2, {1, 3}, 3, 2, 11},
      {"structure array without fields counts by its dimensions", StructArray({2, 2}, {}, {}), 0, 0, 2, {2, 2}, 4, 0,
       11},
      // A structure array without elements whose size vector still counts fields (a state saved before
      // deletions dropped the count): no element names them, so it reads as field-less.
      {"emptied structure array names no field", Coll(ZIA_COLL_STRUCT_ARRAY, {SizeVector({1, 0, 2})}), 's', 0, 2,
       {1, 0}, 0, 0, 11},
      {"negative field count", Coll(ZIA_COLL_STRUCT_ARRAY, {SizeVector({0, 0, -1})}), 's', 46},
      {"filter c refuses a structure", kStructAB, 'c', 46},
      // More dimensions than a reader's buffer holds: refused, nothing written.
      {"cell array of 17 dimensions", Cell(std::vector<int64_t>(17, 1), {kR1}), 0, 46},
      {"structure array of 17 dimensions", StructArray(std::vector<int64_t>(17, 1), {kKeyA}, {{kR1}}), 0, 46},
      {"filter s refuses a cell array", kCell23, 's', 46},
      {"value sequence", kSequence, 0, 46},
      {"object", kObject, 0, 46},
      {"matrix", kRow, 0, 46},
  };
  for (const DecodeRow& r : rows) {
    SCOPED_TRACE(r.name);
    KeyedEngine e;
    ASSERT_EQ(Push(e.ctx, r.object), 0);
    // The value -7 marks what the call has not written. The buffer has room for four sizes only,
    // so the rows with 17 dimensions also depend on the refusal coming before any size is stored.
    int64_t nDims = -7, dims[4] = {-7, -7, -7, -7}, count = -7, fieldCount = -7;
    int64_t* first = nullptr;
    ASSERT_EQ(ZIAGetCellArrayOrStruct(e.ctx, 0, r.filter, &nDims, dims, &count, &fieldCount, &first), r.code);
    if (r.code) continue;
    EXPECT_EQ(nDims, r.nDims);
    EXPECT_EQ(std::vector<int64_t>(dims, dims + r.dims.size()), r.dims);
    // The rows that succeed write two sizes, so the third word must still hold the mark.
    EXPECT_EQ(dims[r.dims.size()], -7) << "no more dimension words than reported";
    EXPECT_EQ(count, r.count);
    EXPECT_EQ(fieldCount, r.fieldCount);
    // Both pointers count 64-bit words, so the difference is the length of the size vector: 0
    // without one, 10 for the cell array, 11 for the structure arrays.
    EXPECT_EQ(first - ZIAPayloadAt(e.ctx, 0), r.firstOffsetWords);

    // The array size reader reports the same through the shared decoder.
    int64_t sizeNDims = 0, sizeDims[4] = {}, sizeCount = 0;
    ASSERT_EQ(ZIA_GetArraySize(e.ctx, 0, &sizeNDims, sizeDims, &sizeCount), 0);
    EXPECT_EQ(sizeNDims, r.nDims);
    EXPECT_EQ(std::vector<int64_t>(sizeDims, sizeDims + r.dims.size()), r.dims);
    EXPECT_EQ(sizeCount, r.count);
    // Each output may be null, which makes the call a mere test of whether the object has an array
    // size.
    EXPECT_EQ(ZIA_GetArraySize(e.ctx, 0, nullptr, nullptr, nullptr), 0);
  }
}

TEST(ZIACollectionRead, GetListAndCellArray) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  // The last object pushed has depth 0, so the cell array is at depth 2, the row at 1 and the
  // structure array at 0.
  ASSERT_EQ(PushAll(ctx, {kCell23, kRow, kStructs13}), 0);
  int64_t count = 0;
  int64_t* first = nullptr;
  ASSERT_EQ(ZIA_GetList(ctx, 2, &count, &first), 0);
  // ZIA_GetList sees the raw elements: 1 size vector + 6 cells = 7. For the structure array it is
  // again 7, from 1 + 3 * 2 field values.
  EXPECT_EQ(count, 7) << "the size vector counts";
  EXPECT_EQ(first, ZIAPayloadAt(ctx, 2));
  ASSERT_EQ(ZIA_GetList(ctx, 0, &count, &first), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(ZIA_GetList(ctx, 1, &count, &first), 46);

  int64_t nDims = 0, dims[2] = {}, cells = 0;
  ASSERT_EQ(ZIA_GetCellArray(ctx, 2, &nDims, dims, &cells, &first), 0);
  EXPECT_EQ(cells, 6);
  // Here the size vector is skipped, so the same object gives 6 cells and a pointer 10 words
  // further on than ZIA_GetList did.
  EXPECT_EQ(first, ZIAPayloadAt(ctx, 2) + 10);
  EXPECT_EQ(ZIA_GetCellArray(ctx, 0, &nDims, dims, &cells, &first), 46);
  // The structure array that was just refused as a cell array still has an array size.
  EXPECT_EQ(ZIA_GetArraySize(ctx, 0, &nDims, dims, &cells), 0);
}

TEST(ZIACollectionRead, SequencesAndObjectsHaveNoArraySize) {
  KeyedEngine e;
  ASSERT_EQ(PushAll(e.ctx, {kSequence, kObject, kBuiltinObject}), 0);
  for (int64_t depth = 0; depth < 3; ++depth) EXPECT_EQ(ZIA_GetArraySize(e.ctx, depth, nullptr, nullptr, nullptr), 46);
}

// --- Copies of elements and fields ----------------------------------------------------------------------------

std::function<int(ZIAContext*)> El(int64_t depth, int64_t i) {
  // i counts from 1, and depth is taken before the copy is pushed. The capture is by value because
  // the call is made after El has returned.
  return [=](ZIAContext* ctx) { return ZIA_PushElFromList(ctx, depth, i); };
}
std::function<int(ZIAContext*)> Field(int64_t depth, int64_t key) {
  // Looks a field up by key and takes the first match. A key of 0 finds nothing, even where a
  // field is stored with key 0.
  return [=](ZIAContext* ctx) { return ZIA_PushFieldFromStruct(ctx, depth, key); };
}
std::function<int(ZIAContext*)> ArrayField(int64_t depth, int64_t i, int64_t key) {
  // Takes a plain structure as well, which then acts as an array with the single index 1.
  return [=](ZIAContext* ctx) { return ZIA_PushFieldFromStructArray(ctx, depth, i, key); };
}

TEST(ZIACollectionRead, ElementsAndFields) {
  // The collection stays and the copy goes on top. For a structure array, element i is gathered
  // into a new structure: element 2 has a = 3 in 4 + 1 words and b = the row in 4 + 3 words, 12 in
  // all, so 11 free words give code 3. An index out of range gives 29, an absent key 39 and the
  // wrong kind 46, each without changing the stack.
  RunCases({
      {"list element 2", {kList3}, El(0, 2), 0, Objs{kList3, kR2}},
      {"list element from depth 1", {kList3, kRow}, El(1, 3), 0, Objs{kList3, kRow, kR3}},
      {"cell element 1 is the first cell, not the size vector", {kCell23}, El(0, 1), 0, Objs{kCell23, kR1}},
      {"cell element 6", {kCell23}, El(0, 6), 0, Objs{kCell23, Null()}},
      {"a structure is its own element 1", {kStructAB}, El(0, 1), 0, Objs{kStructAB, kStructAB}},
      {"element 2 of a 1-by-3 structure array is a structure of its fields", {kStructs13}, El(0, 2), 0,
       Objs{kStructs13, Struct({{kKeyA, kR3}, {kKeyB, kRow}})}},
      {"element 3 of the structure array", {kStructs13}, El(0, 3), 0,
       Objs{kStructs13, Struct({{kKeyA, Empty()}, {kKeyB, Null()}})}},
      {"index 0: 29", {kList3}, El(0, 0), 29, std::nullopt},
      {"past the end of a list: 29", {kList3}, El(0, 4), 29, std::nullopt},
      {"past the end of a cell array: 29", {kCell23}, El(0, 7), 29, std::nullopt},
      {"structure element 2: 29", {kStructAB}, El(0, 2), 29, std::nullopt},
      {"past the end of a structure array: 29", {kStructs13}, El(0, 4), 29, std::nullopt},
      {"value sequence: 46", {kSequence}, El(0, 1), 46, std::nullopt},
      {"matrix: 46", {kRow}, El(0, 1), 46, std::nullopt},
      {"no data room for the copy: 3", {kList3}, El(0, 1), 3, std::nullopt, {0, -1}},
      {"no descriptor room for the copy: 1", {kList3}, El(0, 1), 1, std::nullopt, {-1, 0}},
      {"structure array copy without room: 3", {kStructs13}, El(0, 2), 3, std::nullopt, {11, -1}},
      {"structure array copy with exactly its room", {kStructs13}, El(0, 2), 0,
       Objs{kStructs13, Struct({{kKeyA, kR3}, {kKeyB, kRow}})}, {12, -1}},

      {"field b of a structure", {kStructAB}, Field(0, kKeyB), 0, Objs{kStructAB, kR2}},
      {"the first field of a repeated key", {Struct({{kKeyA, kR1}, {kKeyA, kR2}})}, Field(0, kKeyA), 0,
       Objs{Struct({{kKeyA, kR1}, {kKeyA, kR2}}), kR1}},
      {"an absent field: 39", {kStructAB}, Field(0, kKeyC), 39, std::nullopt},
      {"key 0 matches no field, not even an unnamed one: 39", {Struct({{0, kR1}})}, Field(0, 0), 39, std::nullopt},
      {"a structure array is no structure: 46", {kStructs13}, Field(0, kKeyA), 46, std::nullopt},
      {"a list: 46", {kList3}, Field(0, kKeyA), 46, std::nullopt},

      {"structure, index 1", {kStructAB}, ArrayField(0, 1, kKeyA), 0, Objs{kStructAB, kR1}},
      {"structure, index 2: 29", {kStructAB}, ArrayField(0, 2, kKeyA), 29, std::nullopt},
      {"structure array, element 2, field b", {kStructs13}, ArrayField(0, 2, kKeyB), 0, Objs{kStructs13, kRow}},
      {"structure array, element 3, field a", {kStructs13}, ArrayField(0, 3, kKeyA), 0, Objs{kStructs13, Empty()}},
      {"structure array, element 4: 29", {kStructs13}, ArrayField(0, 4, kKeyA), 29, std::nullopt},
      {"structure array, element 0: 29", {kStructs13}, ArrayField(0, 0, kKeyA), 29, std::nullopt},
      {"structure array, absent key: 39", {kStructs13}, ArrayField(0, 1, kKeyC), 39, std::nullopt},
      {"structure array, key 0: 39", {kStructs13}, ArrayField(0, 1, 0), 39, std::nullopt},
      {"cell array: 46", {kCell23}, ArrayField(0, 1, kKeyA), 46, std::nullopt},
  });
}

// --- Field keys and names, kind tests ------------------------------------------------------------------------

TEST(ZIACollectionRead, FieldKeysAndNames) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  // Depths: 5 structure, 4 structure array, 3 list, 2 cell array, 1 object, 0 structure with an unnamed field.
  ASSERT_EQ(PushAll(ctx, {kStructAB, kStructs13, kList3, kCell23, kObject, Struct({{0, kR1}})}), 0);
  // Taken before the reads so that the end of the test can show that none of them, refused ones
  // included, altered the engine.
  const ZIASnapshot before = ZIATakeSnapshot(ctx, true);
  // Field numbers count from 1. A structure array is bounded by its 2 fields and not by its 6
  // values, so field 3 gives 29. An object has field keys like a structure, while lists and cell
  // arrays give 46.
  struct Row {
    int64_t depth, i;
    int code;
    int64_t key;
    const char* name;
  } rows[] = {
      {5, 1, 0, kKeyA, "a"}, {5, 2, 0, kKeyB, "b"}, {5, 3, 29, 0, nullptr}, {5, 0, 29, 0, nullptr},
      {4, 2, 0, kKeyB, "b"}, {4, 3, 29, 0, nullptr},  // the field count bounds a structure array
      {3, 1, 46, 0, nullptr}, {2, 1, 46, 0, nullptr}, {1, 1, 0, kKeyA, "a"}, {0, 1, 0, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "depth " << r.depth << " field " << r.i);
    // 99 differs from the keys expected below for the same reason that the name starts as "unset":
    // a successful call that writes nothing must fail the comparison.
    int64_t key = 99;
    EXPECT_EQ(ZIA_GetFieldKey(ctx, r.depth, r.i, &key), r.code);
    const char* chars = "unset";
    int64_t length = -1;
    EXPECT_EQ(ZIA_GetFieldName(ctx, r.depth, r.i, &chars, &length), r.code);
    if (r.code) continue;
    EXPECT_EQ(key, r.key);
    // An unnamed field is no error: the code is 0, and the name comes back as a null pointer with
    // length 0. The empty name in the row is not compared.
    if (r.key == 0) {
      EXPECT_EQ(chars, nullptr);
      EXPECT_EQ(length, 0);
    } else {
      // Uses the returned length, so the test does not depend on a NUL behind the characters.
      EXPECT_EQ(std::string(chars, size_t(length)), r.name);
    }
  }
  EXPECT_TRUE(before == ZIATakeSnapshot(ctx, true));
}

TEST(ZIACollectionRead, KindTests) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  const Objs objects = {kList3, kCell23, kStructAB, kStructs13, kSequence, kObject, kBuiltinObject, kRow, Key(kKeyA)};
  ASSERT_EQ(PushAll(ctx, objects), 0);
  // Depth 8 is the first of the nine objects, kList3. Its kind test has to ignore the pass count
  // bits added here, or the expected "L.." would fail.
  ZIADescAt(ctx, 8)[ZIA_OBJ_FLAGS] += 5 * ZIA_PASS_COUNT_STEP;  // a list a for-loop iterates over
  const char* expected[] = {"L..", "L..", ".S.", ".S.", "...", "..O", "..O", "...", "..."};
  for (size_t k = 0; k < objects.size(); ++k) {
    // The objects were pushed in order, so the first lies deepest: k = 0 has depth 8 and k = 8 has
    // depth 0.
    const int64_t depth = int64_t(objects.size() - 1 - k);
    // One letter for each test in a fixed place, so a kind that passes two tests or none shows in
    // a single comparison.
    std::string got = {ZIA_IsListOrCellArray(ctx, depth) ? 'L' : '.', ZIA_IsStruct(ctx, depth) ? 'S' : '.',
                       ZIA_IsObject(ctx, depth) ? 'O' : '.'};
    EXPECT_EQ(got, expected[k]) << "object " << k;
  }
}

// --- Binary tag names ------------------------------------------------------------------------------------------

ZIAXFnStruct Row(const char* name, int64_t classId) {
  ZIAXFnStruct r{};
  r.classId = classId;
  // Copies one character less than the field holds. As r was cleared first, a longer name is cut
  // and still ends in NUL.
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

TEST(ZIACollectionRead, BinaryTagNames) {
  // The tables are passed without a length, so the row with the empty name marks their end. They
  // are declared outside the loop and thus outlive each engine, which matters when the engine
  // works on the rows of the host.
  const ZIAXFnStruct first[] = {Row("plain", 0), Row("^Thing", 3), Row("thingMethod", 3), Row("", 0)};
  const ZIAXFnStruct second[] = {Row("Other", -2), Row("^Other", 2), Row("", 0)};
  // Both ways of holding the rows must give the same names. The mode is set on a new engine before
  // the first table is added.
  for (bool internalCopy : {false, true}) {
    SCOPED_TRACE(internalCopy ? "copied rows" : "host rows");
    ZIATestEngine e;
    ZIAContext* ctx = e.ctx();
    ZIA_ExtensionFunctionInternalCopy(ctx, internalCopy);
    // The order of these two calls fixes the module numbers used below: first becomes module 0 and
    // second module 1.
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, first, false), 0);
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, second, false), 0);
    // A tag is 9 + 128 * module + class id. So 9 + 128 + 2 = 139 is class 2 of module 1, and 12 is
    // class 3 of module 0. The sign of a row's class id is ignored in the search, and a leading
    // '^' is not part of the name returned.
    struct {
      int64_t tag;
      const char* name;
    } rows[] = {
        {9 + 3, "Thing"},        // module 0, class 3: its '^' row comes first
        {9, "plain"},            // class id 0: the first plain row
        {9 + 128 + 2, "Other"},  // module 1: a constructor (class id -2) is the first row of |2|
        {9 + 5, nullptr},        // no row of class 5
        {9 + 2 * 128, nullptr},  // no module 2
        {8, nullptr},            // not an extension tag
        {0, nullptr},
        {-130, nullptr},
    };
    for (const auto& r : rows) {
      const char* name = ZIAGetBinaryTagName(ctx, r.tag);
      // A null name in the row means that the tag belongs to no registered class, and the lookup
      // must then return null and not an empty string.
      if (!r.name) {
        EXPECT_EQ(name, nullptr) << r.tag;
      } else {
        ASSERT_NE(name, nullptr) << r.tag;
        EXPECT_STREQ(name, r.name) << r.tag;
      }
    }
  }
}

}  // namespace
