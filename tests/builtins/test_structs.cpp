// struct, the collection tests, isfield, getfield, setfield and fieldnames: results, refusals and failures for
// lack of room that change nothing.
#include "builtins/zia_structs.h"
#include "engine/zia_frame.h"
#include "engine/zia_object.h"
#include "engine/zia_string.h"
#include "tests/builtins/builtin_fixture.h"

using namespace zia_test;

namespace {

// n counts stack arguments, not fields: two name and value pairs need StructOf(4). It has to match
// the number of makers that are pushed.
Routine StructOf(int64_t n) {
  return [=](ZIAContext* c) { return MS_Struct(c, n); };
}
// Selector 0 accepts a list but not a cell array, and selector 1 accepts both, as the cases of
// CollectionTests show.
Routine IsList(int selector) {
  return [=](ZIAContext* c) { return MS_IsList(c, selector); };
}
// Pushes the name as a key object instead of a string, the form in which struct gets the name of a
// name=value argument.
Maker KeyNamed(const char* name) {
  return [=](ZIAContext* c) { return ZIA_PushKey(c, KeyOf(c, name)); };
}
// A 1x2 structure array whose elements have the fields x and y.
Maker StructPair() {
  return [](ZIAContext* c) {
    if (int code = PushAll(c, {Struct({{"x", R(1)}, {"y", R(2)}}), Struct({{"x", R(3)}, {"y", R(4)}})})) return code;
    return MS_cat(c, 2, 2);
  };
}

struct Field {
  std::string name;
  double value;
};

class StructsTest : public BuiltinTest {
 protected:
  // The test framework constructs a new fixture for each test, so the routines are bound before
  // any test body runs.
  StructsTest() { ZIABindStructRoutines(); }
  // The fields of the structure on top, in order, each holding a real scalar.
  std::vector<Field> Fields() {
    std::vector<Field> fields;
    int64_t count = 0;
    int64_t* h = nullptr;
    EXPECT_EQ(ZIA_GetList(ctx, 0, &count, &h), 0);
    // Two positions advance together: i, from 1, for the name lookup, and h, the element's header,
    // for the value. ZIAElemNext finds the next header from the current one, so h must stay on a
    // header. A structure without fields has count 0 and skips the loop.
    for (int64_t i = 1; i <= count; ++i, h = const_cast<int64_t*>(ZIAElemNext(h))) {
      const char* chars = nullptr;
      int64_t n = 0;
      EXPECT_EQ(ZIA_GetFieldName(ctx, 0, i, &chars, &n), 0);
      // A field that is not a single real number is reported here, but the loop goes on and loads
      // the first payload word. Fields of other shapes have to be read with MS_GetField, as the
      // resizing test does.
      EXPECT_TRUE(ZIAObjIsPlainMatrix(h) && ZIAObjPayloadWords(h) == 1);
      // chars is still null when the lookup gave no name, and a std::string must not be built from
      // a null pointer.
      fields.push_back({std::string(chars ? chars : "", size_t(n)), ZIALoadDouble(ZIAElemPayload(h))});
    }
    return fields;
  }
  // The structure on top has exactly these fields, in order.
  void ExpectFields(const std::vector<Field>& expected, const std::string& what) {
    const std::vector<Field> got = Fields();
    // The sizes must agree before the loop indexes both vectors with the same i. This assertion
    // leaves only the helper, so the calling test goes on to its next statement.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, expected[i].name) << what;
      EXPECT_EQ(got[i].value, expected[i].value) << what;
    }
  }
  // at() throws when the result holds no integers, so a result of another type fails the test
  // instead of being read past its end.
  bool TopTruth() { return Top().ints.at(0) != 0; }
  // The elements of the list on top as strings.
  std::vector<std::string> Strings() {
    // Works on copies: each element is pushed, turned into characters and removed, which brings
    // the list back to position 0 before the next element is asked for. The null argument skips
    // the header pointer, since only the count is needed here.
    std::vector<std::string> out;
    int64_t count = 0;
    EXPECT_EQ(ZIA_GetList(ctx, 0, &count, nullptr), 0);
    for (int64_t i = 1; i <= count; ++i) {
      EXPECT_EQ(ZIA_PushElFromList(ctx, 0, i), 0);
      char buf[64];
      int64_t n = 0;
      EXPECT_EQ(ZIA_GetString(ctx, 0, buf, sizeof buf, &n), 0);
      out.emplace_back(buf, size_t(n));
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    return out;
  }
};

TEST_F(StructsTest, StructBuildsFieldsInArgumentOrder) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    std::vector<Field> fields;
  };
  // The argument order decides the field order, so b stays ahead of a, and a repeated name gives
  // two fields instead of overwriting the first. 32 characters is the longest name accepted; the
  // refusal cases try 33.
  const std::vector<Case> cases = {
      {"no argument", {}, {}},
      {"char names", {Str("b"), R(1), Str("a"), R(2)}, {{"b", 1}, {"a", 2}}},
      {"name=value keys", {KeyNamed("k"), R(3), Str("m"), R(4)}, {{"k", 3}, {"m", 4}}},
      {"repeated names are kept", {Str("a"), R(1), Str("a"), R(2)}, {{"a", 1}, {"a", 2}}},
      {"a name of 32 characters", {Str(std::string(32, 'n')), R(5)}, {{std::string(32, 'n'), 5}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.args, StructOf(int64_t(c.args.size()))), 0) << c.what;
    EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT) << c.what;
    ExpectFields(c.fields, c.what);
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

// A lone argument is accepted when it is an object, although names and values otherwise come in
// pairs. A lone string is refused with 47 in RefusalsChangeNothing.
TEST_F(StructsTest, StructOfAnObjectDropsTheClass) {
  ASSERT_EQ(Run({Coll(ZIA_COLL_FIRST_BUILTIN_CLASS)}, StructOf(1)), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_STRUCT);
}

TEST_F(StructsTest, CollectionTests) {
  struct Case {
    const char* what;
    Maker value;
    Routine routine;
    bool truth;
  };
  const Maker list = Coll(ZIA_COLL_LIST), cell = Coll(ZIA_COLL_CELL_ARRAY), object = Coll(ZIA_COLL_FIRST_BUILTIN_CLASS);
  // The tests are not symmetric: iscell is true for a list, while islist is false for a cell
  // array. isstruct takes structures and structure arrays but not objects, even though objects
  // hold fields too.
  const std::vector<Case> cases = {
      {"islist of a list", list, IsList(0), true},
      {"islist of a cell array", cell, IsList(0), false},
      {"iscell of a list", list, IsList(1), true},
      {"iscell of a cell array", cell, IsList(1), true},
      {"iscell of a structure", Struct({}), IsList(1), false},
      {"islist of a number", R(1), IsList(0), false},
      {"isstruct of a structure", Struct({{"a", R(1)}}), MS_IsStruct, true},
      {"isstruct of a structure array", StructPair(), MS_IsStruct, true},
      {"isstruct of an object", object, MS_IsStruct, false},
      {"isstruct of a list", list, MS_IsStruct, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({c.value}, c.routine), 0) << c.what;
    EXPECT_EQ(TopTruth(), c.truth) << c.what;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(StructsTest, IsFieldComparesNames) {
  const Maker s = Struct({{"alpha", R(1)}, {"b", R(2)}});
  // The false cases are near misses: a prefix of alpha, alpha with one more letter, and b in the
  // other case. An empty name and one of 40 characters, longer than struct accepts, also answer
  // false instead of raising an error.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"alpha", true}, {"b", true}, {"alph", false}, {"alphab", false}, {"B", false}, {"", false},
      {std::string(40, 'a'), false},
  };
  for (const auto& [name, truth] : cases) {
    ASSERT_EQ(Run({s, Str(name)}, MS_IsField), 0) << name;
    EXPECT_EQ(TopTruth(), truth) << name;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(StructsTest, GetFieldCopiesTheFirstFieldOfTheName) {
  // The name a occurs twice, with 1 and 3, and reading it must give 1.
  // SetFieldReplacesInPlaceOrAppends expects the same choice, so that a written field is the one
  // read back.
  const Maker s = Struct({{"a", R(1)}, {"b", R(2)}, {"a", R(3)}});
  const std::vector<std::pair<std::string, double>> cases = {{"a", 1}, {"b", 2}};
  for (const auto& [name, value] : cases) {
    ASSERT_EQ(Run({s, Str(name)}, MS_GetField), 0) << name;
    EXPECT_EQ(Top(), PlainNum({1, 1}, {value})) << name;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(StructsTest, SetFieldReplacesInPlaceOrAppends) {
  struct Case {
    const char* what;
    Maker s;
    const char* name;
    std::vector<Field> fields;
  };
  // The value written is 9 throughout, a number none of the structures holds at the start, so it
  // shows exactly which field changed. With a repeated name the second a keeps its 3.
  const std::vector<Case> cases = {
      {"a middle field", Struct({{"a", R(1)}, {"b", R(2)}, {"c", R(3)}}), "b", {{"a", 1}, {"b", 9}, {"c", 3}}},
      {"the first of a repeated name", Struct({{"a", R(1)}, {"b", R(2)}, {"a", R(3)}}), "a",
       {{"a", 9}, {"b", 2}, {"a", 3}}},
      {"a new name goes last", Struct({{"a", R(1)}}), "fresh", {{"a", 1}, {"fresh", 9}}},
      {"a structure without fields", Struct({}), "a", {{"a", 9}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({c.s, Str(c.name), R(9)}, MS_SetField), 0) << c.what;
    ExpectFields(c.fields, c.what);
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(StructsTest, SetFieldOfAnotherSizeMovesTheFieldsAfterIt) {
  // A scalar replaced by a row and a row by a scalar; the fields after it keep their values.
  const Maker s = Struct({{"a", R(1)}, {"m", Mat(1, 3, {4, 5, 6})}, {"z", R(7)}});
  struct Case {
    const char* name;
    Maker value;
    Num expected;
  };
  // Writing a grows its data from one word to two and pushes m and z back. Writing m shrinks it
  // from three words to one and pulls z forward. Since z lies behind both, a wrong move shows up
  // in its value.
  const std::vector<Case> cases = {
      {"a", Mat(1, 2, {8, 9}), PlainNum({1, 2}, {8, 9})},
      {"m", R(2), PlainNum({1, 1}, {2})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({s, Str(c.name), c.value}, MS_SetField), 0) << c.name;
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "m", "z"})) << c.name;
    for (const auto& [field, value] : std::vector<std::pair<const char*, Num>>{
             {c.name, c.expected}, {"z", PlainNum({1, 1}, {7})}}) {
      // Puts a second copy of the structure on top, because MS_GetField replaces its arguments by
      // the field. The structure underneath is then ready for the second read.
      ASSERT_EQ(ZIA_PickObjects(ctx, 0, 1), 0);
      ASSERT_EQ(PushAll(ctx, {Str(field)}), 0);
      ASSERT_EQ(MS_GetField(ctx), 0);
      EXPECT_EQ(Top(), value) << c.name << " then " << field;
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(StructsTest, SetFieldNeedsNoFreeRoom) {
  // Rebuilt where the three arguments lie: neither a replacement nor a new field needs a free word.
  for (const char* name : {"a", "new"}) {
    // With 0 free words, writing the two-word row either enlarges a or adds a field. Both have to
    // fit in the space the name and the value give up.
    ASSERT_EQ(PushWithFreeWords(ctx, {Struct({{"a", R(1)}}), Str(name), Mat(1, 2, {3, 4})}, 0), 0);
    EXPECT_EQ(MS_SetField(ctx), 0) << name;
    // Two objects go: the result and, below it, the filler that PushWithFreeWords used to take up
    // the room.
    ZIA_RemoveObjects(ctx, 0, 2);
  }
}

TEST_F(StructsTest, FieldNamesOfStructuresAndStructureArrays) {
  ASSERT_EQ(Run({Struct({{"b", R(1)}, {"a", R(2)}})}, MS_FieldNames), 0);
  EXPECT_EQ(KindOfTop(), ZIA_COLL_LIST);
  EXPECT_EQ(Strings(), (std::vector<std::string>{"b", "a"}));
  ZIA_RemoveObjects(ctx, 0, 1);
  // The names of a structure array come once for the whole array: two elements with x and y give
  // two strings, not four.
  ASSERT_EQ(Run({StructPair()}, MS_FieldNames), 0);
  EXPECT_EQ(Strings(), (std::vector<std::string>{"x", "y"}));
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(Run({Struct({})}, MS_FieldNames), 0);
  EXPECT_EQ(Strings(), std::vector<std::string>{});
}

TEST_F(StructsTest, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    int code;
  };
  // The codes separate the reasons: 47 a wrong type, 125 an odd count, 213 an empty name, 214 a
  // name over 32 characters, 39 an absent field. An empty name is merely absent for getfield but
  // an error of its own for setfield, which could otherwise add it as a field. The bad second name
  // checks that a valid first pair leaves nothing behind.
  const std::vector<Case> cases = {
      {"struct of one name", {Str("a")}, StructOf(1), 47},
      {"struct of an odd count", {Str("a"), R(1), Str("b")}, StructOf(3), 125},
      {"struct with an empty name", {Str(""), R(1)}, StructOf(2), 213},
      {"struct with a name of 33 characters", {Str(std::string(33, 'n')), R(1)}, StructOf(2), 214},
      {"struct with a name of 80 characters", {Str(std::string(80, 'n')), R(1)}, StructOf(2), 214},
      {"struct with a numeric name", {R(1), R(2)}, StructOf(2), 47},
      {"struct with a bad second name", {Str("a"), R(1), Str(""), R(2)}, StructOf(4), 213},
      {"isfield of a list", {Coll(ZIA_COLL_LIST), Str("a")}, MS_IsField, 47},
      {"isfield with a numeric name", {Struct({{"a", R(1)}}), R(1)}, MS_IsField, 47},
      {"fieldnames of a list", {Coll(ZIA_COLL_LIST)}, MS_FieldNames, 47},
      {"getfield of an absent field", {Struct({{"a", R(1)}}), Str("b")}, MS_GetField, 39},
      {"getfield of a name never interned", {Struct({{"a", R(1)}}), Str("neverSeenBefore")}, MS_GetField, 39},
      {"getfield with an empty name", {Struct({{"a", R(1)}}), Str("")}, MS_GetField, 39},
      {"getfield of a structure array", {StructPair(), Str("x")}, MS_GetField, 47},
      {"setfield of a list", {Coll(ZIA_COLL_LIST), Str("a"), R(1)}, MS_SetField, 47},
      {"setfield of a structure array", {StructPair(), Str("x"), R(1)}, MS_SetField, 47},
      {"setfield with a numeric name", {Struct({{"a", R(1)}}), R(1), R(2)}, MS_SetField, 47},
      {"setfield with an empty name", {Struct({{"a", R(1)}}), Str(""), R(2)}, MS_SetField, 213},
      {"setfield with a name too long", {Struct({{"a", R(1)}}), Str(std::string(33, 'n')), R(2)}, MS_SetField, 214},
  };
  for (const Case& c : cases) ExpectFailsUnchanged(c.what, c.args, c.routine, c.code);
}

TEST_F(StructsTest, LackOfRoomChangesNothing) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    Routine routine;
    std::vector<int64_t> nFreeWords;  // too few each, the larger ones failing after a first step
  };
  // The counts are chosen to stop at different steps, so they depend on the sizes of the
  // arguments. For getfield the 1x4 field has four words of data, and 3 free words are one too
  // few. Changing an argument means choosing its counts again.
  const std::vector<Case> cases = {
      {"struct of two fields", {Str("a"), Mat(1, 4, Zeros(4)), Str("b"), R(1)}, StructOf(4), {0, 6}},
      {"fieldnames", {Struct({{"first", R(1)}, {"second", R(2)}})}, MS_FieldNames, {0, 6, 13}},
      {"isfield", {Struct({{"a", R(1)}}), Str("a")}, MS_IsField, {0}},
      {"getfield", {Struct({{"a", Mat(1, 4, Zeros(4))}}), Str("a")}, MS_GetField, {0, 3}},
  };
  for (const Case& c : cases) ExpectOverflowsUnchanged(c.what, c.args, c.routine, c.nFreeWords);
}

// --- Objects: fields as the running method's class sees them --------------------------------------------------

// An object of class cls: its parents (each an object, keyed by its class), then its fields.
Maker Object(const char* cls, std::vector<std::pair<const char*, Maker>> parents,
             std::vector<std::pair<std::string, Maker>> fields) {
  // Builds a plain structure first and adds each value by pushing it and then calling ZIA_AddField
  // with its key. Parents go in before fields, which gives the element order the tests expect,
  // such as animal before breed.
  return [=](ZIAContext* c) {
    if (int code = ZIA_PushEmptyStruct(c)) return code;
    for (const auto& [parentClass, parent] : parents) {
      if (int code = parent(c)) return code;
      if (int code = ZIA_AddField(c, KeyOf(c, parentClass))) return code;
    }
    for (const auto& [name, value] : fields) {
      if (int code = value(c)) return code;
      if (int code = ZIA_AddField(c, KeyOf(c, name.c_str()))) return code;
    }
    // Overwriting the kind word with the class's key is what turns the finished structure into an
    // object of cls. No words are added or moved by it.
    ZIADescAt(c, 0)[ZIA_OBJ_KIND] = KeyOf(c, cls);
    return 0;
  };
}
// animal {name, legs}; dog {animal, breed}; puppy {dog, toy}.
Maker Animal() { return Object("animal", {}, {{"name", Mat(1, 3, {1, 2, 3})}, {"legs", R(4)}}); }
Maker Dog() { return Object("dog", {{"animal", Animal()}}, {{"breed", R(7)}}); }
// The nesting is by value: a puppy contains a whole dog, which contains a whole animal. Changing
// the size of legs therefore affects three enclosing sizes: animal, dog and the puppy itself.
Maker Puppy() { return Object("puppy", {{"dog", Dog()}}, {{"toy", R(9)}}); }

// Every element of a payload ends where the next begins, parents included, and the last at the end.
bool SizesAgree(const int64_t* first, const int64_t* end) {
  // The next header is computed from the size stored in the current one, so a stale size sends the
  // walk to the wrong place. It then stops beyond end, or meets a negative size on the way.
  const int64_t* e = first;
  for (; e < end; e = ZIAElemNext(e)) {
    // A negative size could move the walk backwards and keep it from ending.
    if (ZIAObjPayloadWords(e) < 0) return false;
    // The data of a parent element is itself a row of elements, so it is checked in the same way,
    // with the start of the following element as its end.
    if (ZIAIsParentElement(e) && !SizesAgree(ZIAElemPayload(e), ZIAElemNext(e))) return false;
  }
  return e == end;
}

// The routines run in a frame whose class each case sets: "" is a plain function, outside any method.
class ObjectFieldsTest : public StructsTest {
 protected:
  ObjectFieldsTest() {
    // The class that decides which fields are visible is read from the current frame, so a frame
    // has to exist before InMethodOf can write to it.
    EXPECT_EQ(ZIANewStackFrame(ctx, nullptr, nullptr, 0, 0, 1, 0, false, false, false), 0);
  }
  void InMethodOf(const std::string& cls) {
    // The setting stays until the next call, so a test has to set the class again after a Read
    // made for another class. Key 0 stands for no class.
    ZIAFrameAt(ctx, ctx->currentFrame)[ZIA_FR_CLASS_KEY] = cls.empty() ? 0 : KeyOf(ctx, cls.c_str());
  }
  Routine In(const std::string& cls, Routine routine) {
    // The class is set when the routine runs, not when the case table is built. Otherwise the last
    // case built, or a Read in between, would decide the class for the others.
    return [=, this](ZIAContext* c) {
      InMethodOf(cls);
      return routine(c);
    };
  }
  // Field `name` of the object on top as a method of cls sees it; the object stays.
  Num Read(const std::string& cls, const char* name) {
    // Reads from a copy, which getfield uses up, so several reads can follow one another on the
    // same object.
    EXPECT_EQ(ZIA_PickObjects(ctx, 0, 1), 0);
    EXPECT_EQ(PushAll(ctx, {Str(name)}), 0);
    InMethodOf(cls);
    // An ASSERT cannot be used in a function that returns a value, so a failed read is reported
    // here and the function goes on to return what is on top.
    EXPECT_EQ(MS_GetField(ctx), 0) << cls << " reading " << name;
    Num value = Top();
    ZIA_RemoveObjects(ctx, 0, 1);
    return value;
  }
};

TEST_F(ObjectFieldsTest, GetFieldReadsThePartOfTheMethodsClass) {
  struct Case {
    const char* method;
    Maker object;
    const char* name;
    Num expected;
  };
  // The method's class picks the part of the object, at any depth used here: an animal method
  // reads legs from an animal, from the animal inside a dog, and from the one two levels down in a
  // puppy. For a plain structure the class has no effect, so even vet reads legs.
  const std::vector<Case> cases = {
      {"dog", Dog(), "breed", PlainNum({1, 1}, {7})},
      {"animal", Dog(), "legs", PlainNum({1, 1}, {4})},
      {"animal", Dog(), "name", PlainNum({1, 3}, {1, 2, 3})},
      {"puppy", Puppy(), "toy", PlainNum({1, 1}, {9})},
      {"dog", Puppy(), "breed", PlainNum({1, 1}, {7})},
      {"animal", Puppy(), "legs", PlainNum({1, 1}, {4})},
      {"animal", Animal(), "legs", PlainNum({1, 1}, {4})},
      {"vet", Struct({{"legs", R(2)}}), "legs", PlainNum({1, 1}, {2})},  // structures have no privacy
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.method) + " reads " + c.name;
    ASSERT_EQ(Run({c.object, Str(c.name)}, In(c.method, MS_GetField)), 0) << what;
    EXPECT_EQ(Top(), c.expected) << what;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(ObjectFieldsTest, SetFieldChangesThePartOfTheMethodsClass) {
  struct Seen {
    const char* method;
    const char* name;
    Num value;
  };
  struct Case {
    const char* what;
    const char* method;
    Maker object;
    const char* name;
    Maker value;
    std::vector<std::string> ownNames;  // the object's elements afterwards
    std::vector<Seen> reads;            // fields of every part afterwards
  };
  const Num four = PlainNum({1, 1}, {4}), seven = PlainNum({1, 1}, {7}), nine = PlainNum({1, 1}, {9});
  const Num name = PlainNum({1, 3}, {1, 2, 3});
  // Take the puppy whose animal name grows from 3 to 5 numbers. The sizes of name, animal, dog and
  // the puppy each grow by two words, while legs, breed and toy move by two words and keep their
  // values. The reads cover every one of those fields.
  const std::vector<Case> cases = {
      {"own field replaced", "dog", Dog(), "breed", Mat(1, 2, {8, 9}), {"animal", "breed"},
       {{"dog", "breed", PlainNum({1, 2}, {8, 9})}, {"animal", "name", name}, {"animal", "legs", four}}},
      {"own field appended after the parents", "dog", Dog(), "owner", R(5), {"animal", "breed", "owner"},
       {{"dog", "owner", PlainNum({1, 1}, {5})}, {"dog", "breed", seven}, {"animal", "legs", four}}},
      {"parent's field grows", "animal", Dog(), "legs", Mat(1, 4, {1, 2, 3, 4}), {"animal", "breed"},
       {{"animal", "legs", PlainNum({1, 4}, {1, 2, 3, 4})}, {"animal", "name", name}, {"dog", "breed", seven}}},
      {"parent's field shrinks", "animal", Dog(), "name", R(0), {"animal", "breed"},
       {{"animal", "name", PlainNum({1, 1}, {0})}, {"animal", "legs", four}, {"dog", "breed", seven}}},
      {"grandparent's field grows inside the parent", "animal", Puppy(), "name", Mat(1, 5, {5, 4, 3, 2, 1}),
       {"dog", "toy"},
       {{"animal", "name", PlainNum({1, 5}, {5, 4, 3, 2, 1})}, {"animal", "legs", four}, {"dog", "breed", seven},
        {"puppy", "toy", nine}}},
      {"parent's field of a grandchild shrinks", "dog", Puppy(), "breed", Empty(), {"dog", "toy"},
       {{"dog", "breed", PlainNum({0, 0}, {})}, {"animal", "legs", four}, {"puppy", "toy", nine}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run({c.object, Str(c.name), c.value}, In(c.method, MS_SetField)), 0) << c.what;
    const int64_t* d = ZIADescAt(ctx, 0);
    EXPECT_TRUE(ZIAObjIsClassObject(d)) << c.what;
    // Checked before the reads, because they walk the same sizes and would go astray on a wrong
    // one.
    ASSERT_TRUE(SizesAgree(ZIAPayloadAt(ctx, 0), ZIAPayloadAt(ctx, 0) + ZIAObjPayloadWords(d))) << c.what;
    EXPECT_EQ(FieldNames(), c.ownNames) << c.what;
    for (const Seen& r : c.reads)
      EXPECT_EQ(Read(r.method, r.name), r.value) << c.what << ": " << r.method << " " << r.name;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(ObjectFieldsTest, SetFieldKeepsTheClass) {
  // breed takes the path that replaces a field and owner the one that appends it; the kind must
  // still be dog's key after both.
  for (const char* name : {"breed", "owner"}) {
    ASSERT_EQ(Run({Dog(), Str(name), R(1)}, In("dog", MS_SetField)), 0) << name;
    EXPECT_EQ(KindOfTop(), KeyOf(ctx, "dog")) << name;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(ObjectFieldsTest, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    const char* method;
    std::vector<Maker> args;
    Routine routine;
    int code;
  };
  // 42 means that no part of the object belongs to the method's class, and 39 that the part exists
  // but lacks the field. A child's method does not see its parent's fields, nor the reverse.
  // Setting an unknown field appends it in the object's own part, as owner shows above, but is
  // refused with 39 in a parent's part, as color shows.
  const std::vector<Case> cases = {
      {"getfield outside methods", "", {Dog(), Str("breed")}, MS_GetField, 42},
      {"getfield in a method of an unrelated class", "vet", {Dog(), Str("breed")}, MS_GetField, 42},
      {"getfield in a child's method on the parent", "dog", {Animal(), Str("legs")}, MS_GetField, 42},
      {"getfield of a parent's field in the child's method", "dog", {Dog(), Str("legs")}, MS_GetField, 39},
      {"getfield of a child's field in the parent's method", "animal", {Dog(), Str("breed")}, MS_GetField, 39},
      {"getfield of a name never interned", "dog", {Dog(), Str("neverSeenBefore")}, MS_GetField, 39},
      {"getfield with a numeric name", "dog", {Dog(), R(1)}, MS_GetField, 47},
      {"setfield outside methods", "", {Dog(), Str("breed"), R(1)}, MS_SetField, 42},
      {"setfield in a method of an unrelated class", "vet", {Dog(), Str("breed"), R(1)}, MS_SetField, 42},
      {"setfield of a field the parent's part lacks", "animal", {Dog(), Str("color"), R(1)}, MS_SetField, 39},
      {"setfield of a child's field in the parent's method", "animal", {Dog(), Str("breed"), R(1)}, MS_SetField, 39},
      {"setfield with a numeric name", "dog", {Dog(), R(1), R(2)}, MS_SetField, 47},
      {"setfield with an empty name", "dog", {Dog(), Str(""), R(2)}, MS_SetField, 213},
  };
  for (const Case& c : cases) {
    // The routine is handed over bare instead of through In, so the class is set beforehand. It
    // has to be in place before the helper runs the routine.
    InMethodOf(c.method);
    ExpectFailsUnchanged(c.what, c.args, c.routine, c.code);
  }
}

TEST_F(ObjectFieldsTest, LackOfRoomChangesNothing) {
  InMethodOf("animal");
  ExpectOverflowsUnchanged("getfield", {Dog(), Str("name")}, MS_GetField, {0, 2});  // the name takes 3 words
}

TEST_F(ObjectFieldsTest, SetFieldNeedsNoFreeRoom) {
  // Replaced in place, in the object's own part or in a parent's.
  for (const char* method : {"dog", "animal"}) {
    InMethodOf(method);
    // Each method writes a field of its own part: breed lies directly in the dog, legs inside the
    // animal it contains. Both grow from one number to two with no free word.
    const char* name = std::string(method) == "dog" ? "breed" : "legs";
    ASSERT_EQ(PushWithFreeWords(ctx, {Dog(), Str(name), Mat(1, 2, {3, 4})}, 0), 0);
    EXPECT_EQ(MS_SetField(ctx), 0) << method;
    ZIA_RemoveObjects(ctx, 1, 1);  // the filler, so that the field can be read back
    EXPECT_EQ(Read(method, name), PlainNum({1, 2}, {3, 4})) << method;
    ZIA_RemoveObjects(ctx, 0, 1);
  }
}

}  // namespace
