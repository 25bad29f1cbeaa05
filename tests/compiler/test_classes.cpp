#include <gtest/gtest.h>

#include <string>

#include "compiler/zia_classes.h"
#include "engine/collection_words.h"
#include "engine/zia_args.h"
#include "engine/zia_method_fallback.h"
#include "engine/zia_object.h"
#include "engine/zia_opcodes.h"
#include "engine/zia_string.h"
#include "engine/zia_frame.h"
#include "engine/zia_vars.h"
#include "support/code_builder.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace collection_words;

// Class keys of the tests: the names "a", "b", "c" and "tol" are interned in every engine.
constexpr int64_t kPoint = kKeyA, kBase = kKeyB, kTop = kKeyC, kField = kKeyTol;

// An object of class classKey from elements already in element form.
Obj Object(int64_t classKey, const Objs& elements) { return Coll(classKey, elements); }

TEST(FindObjectParent, SearchesEmbeddedParentsDepthFirst) {
  // top: [base: [point: [tol: 1]], tol: 2], [point': [] (a second point, after base)], tol: 3
  const Obj point = Object(kPoint, {Elem(Real(1), kField)});
  const Obj base = Object(kBase, {Elem(point, kPoint), Elem(Real(2), kField)});
  const Obj top = Object(kTop, {Elem(base, kBase), Elem(Real(3), kField)});
  const int64_t* payload = top.data() + 3;
  const int64_t nWords = top[1];
  struct Row {
    const char* name;
    int64_t objectClass, sought;
    int code;
    int64_t offset, words;
  };
  const Row rows[] = {
      {"own class is the whole payload", kTop, kTop, 0, 0, nWords},
      {"direct parent", kTop, kBase, 0, 4, base[1]},
      {"parent of a parent", kTop, kPoint, 0, 8, point[1]},
      {"a field key is no parent", kTop, kField, 39, -1, -1},
      {"unknown class", kTop, -99, 39, -1, -1},
      {"class 0", 0, kPoint, 46, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int64_t offset = -1, words = -1;
    EXPECT_EQ(ZIAFindObjectParent(nullptr, payload, nWords, r.objectClass, r.sought, &offset, &words), r.code);
    EXPECT_EQ(offset, r.offset);
    EXPECT_EQ(words, r.words);
  }
}

TEST(FindObjectParent, KeylessAndLateElementsEndTheSearch) {
  const Obj point = Object(kPoint, {});
  const Obj keylessFirst = Object(kTop, {Elem(List({}), 0), Elem(point, kPoint)});
  const Obj parentAfterField = Object(kTop, {Elem(Real(1), kField), Elem(point, kPoint)});
  const Obj listKeyedLikeClass = Object(kTop, {Elem(List({}), kPoint)});
  for (const Obj* o : {&keylessFirst, &parentAfterField, &listKeyedLikeClass}) {
    int64_t offset = -1, words = -1;
    EXPECT_EQ(ZIAFindObjectParent(nullptr, o->data() + 3, (*o)[1], kTop, kPoint, &offset, &words), 39);
  }
}

TEST(FindObjectParent, TooDeepATreeIsACapacityError) {
  Obj o = Object(kPoint, {});
  // Each level embeds the one below as its parent (element key = the inner kind word); point is 40 levels down.
  for (int i = 0; i < 40; ++i) o = Object(i % 2 ? kBase : kTop, {Elem(o, o[2])});
  int64_t offset = 0, words = 0;
  EXPECT_EQ(ZIAFindObjectParent(nullptr, o.data() + 3, o[1], o[2], kPoint, &offset, &words), 3);
}

int Class(ZIAContext* ctx, int64_t nIn) { return MS_class(ctx, nIn); }

TEST(ClassBuiltin, MakesObjectsAndRefusesBadArguments) {
  const Obj s = Struct({{kField, Real(1)}});
  const Obj p = Object(kPoint, {Elem(Real(2), kField)});
  const Obj b = Object(kBase, {});
  const Obj sameAsPoint = Struct({{kPoint, Real(1)}});
  const auto class2 = [](ZIAContext* c) { return Class(c, 2); };
  const auto class3 = [](ZIAContext* c) { return Class(c, 3); };
  const auto class4 = [](ZIAContext* c) { return Class(c, 4); };
  const int64_t twoParentWords = 4 + p[1] + 4 + b[1];
  RunCases({
      {"structure becomes an object", {s, Chars("c")}, class2, 0, Objs{Object(kTop, {Elem(Real(1), kField)})}},
      {"an empty name changes nothing", {s, Chars("")}, class2, 0, Objs{s}},
      {"parents in argument order, then the fields",
       {s, Chars("c"), p, b},
       class4,
       0,
       Objs{Object(kTop, {Elem(p, kPoint), Elem(b, kBase), Elem(Real(1), kField)})}},
      {"an object is re-classed", {p, Chars("b")}, class2, 0, Objs{Object(kBase, {Elem(Real(2), kField)})}},
      {"a list becomes an object with keyless elements", {List({Real(1)}), Chars("c")}, class2, 0,
       Objs{Object(kTop, {Elem(Real(1), 0)})}},
      {"a number is refused", {Real(1), Chars("c")}, class2, 47, std::nullopt},
      {"a parent that is no object", {s, Chars("c"), s}, class3, 106, std::nullopt},
      {"the same parent class twice", {s, Chars("c"), p, p}, class4, 39, std::nullopt},
      {"a field named like the parent's class", {sameAsPoint, Chars("c"), p}, class3, 39, std::nullopt},
      {"no room for the object", {s, Chars("c"), p, b}, class4, 3, std::nullopt,
       Room{s[1] + twoParentWords - 1, -1}},
  });
}

// Class name of a value as class(x) gives it.
std::string ClassName(const Obj& value) {
  KeyedEngine e;
  EXPECT_EQ(Push(e.ctx, value), 0);
  EXPECT_EQ(MS_class(e.ctx, 1), 0);
  char name[40] = {};
  int64_t length = 0;
  EXPECT_EQ(ZIA_GetString(e.ctx, 0, name, sizeof name, &length), 0);
  return std::string(name, size_t(length));
}

TEST(ClassBuiltin, NamesOfValues) {
  EXPECT_EQ(ClassName(Real(3)), "double");
  EXPECT_EQ(ClassName(Complex(1, 2)), "double");
  EXPECT_EQ(ClassName(Chars("a")), "char");
  EXPECT_EQ(ClassName(List({})), "list");
  EXPECT_EQ(ClassName(Struct({})), "struct");
  EXPECT_EQ(ClassName(Cell({1, 1}, {Real(1)})), "cell");
  EXPECT_EQ(ClassName(Null()), "null");
  EXPECT_EQ(ClassName(Key(kKeyA)), "binary");
  EXPECT_EQ(ClassName(Private(5)), "binary");
  EXPECT_EQ(ClassName(Obj{16, 0, 0}), "binary");  // void
  // A variable reference {8, 7, 0}: named by its kind alone, its payload is never read.
  EXPECT_EQ(ClassName(Obj{8, 7, 0, 0, 0, 0, 0, 0, 0, 0}), "binary");
  EXPECT_EQ(ClassName(Object(kTop, {})), "c");
  EXPECT_EQ(ClassName(Coll(14, {})), "struct");  // a built-in class code
  EXPECT_EQ(ClassName(Coll(12, {})), "???");     // a code without a name
}

TEST(ClassBuiltin, IsaSearchesParentsAndPseudoClasses) {
  const Obj inner = Object(kPoint, {});
  const Obj obj = Object(kTop, {Elem(Object(kBase, {Elem(inner, kPoint)}), kBase)});
  struct Row {
    Obj x;
    const char* name;
    bool truth;
  };
  const Row rows[] = {
      {obj, "a", true},         {obj, "b", true},          {obj, "c", true},        {obj, "tol", false},
      {obj, "zzz", false},      {obj, "", false},          {Real(1), "numeric", true}, {Chars("x"), "numeric", false},
      {Chars("x"), "integer", true}, {Real(1), "integer", false}, {Real(1), "float", true}, {List({}), "cell", true},
      {Struct({}), "struct", true},  {Struct({}), "cell", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    KeyedEngine e;
    ASSERT_EQ(Push(e.ctx, r.x), 0);
    ASSERT_EQ(Push(e.ctx, Chars(r.name)), 0);
    ASSERT_EQ(MS_isa(e.ctx), 0);
    uint8_t truth = 2;
    ASSERT_EQ(ZIA_GetBoolean(e.ctx, 0, &truth), 0);
    EXPECT_EQ(truth != 0, r.truth);
  }
}

TEST(OverloadedIndexing, SubsrefArgumentsOfAnIndexWithAColon) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  const Obj obj = Object(kTop, {});
  ASSERT_EQ(PushAll(ctx, {obj, Real(2)}), 0);
  // x(2, :): two positions, the second a colon, one value pushed.
  const ZIAUnit instr[] = {ZIAUnit(ZIA_OP_indexParen), 2, 2, 1};
  ASSERT_EQ(MakeSubsrefArgs(ctx, instr), 0);
  const int64_t subs = ZIA_FindKey(ctx, "subs", 4), type = ZIA_FindKey(ctx, "type", 4);
  ASSERT_NE(subs, 0);
  ASSERT_NE(type, 0);
  const Obj s = Struct({{subs, List({Real(2), Chars(":")})}, {type, Chars("()")}});
  EXPECT_EQ(ZIAStackObjects(ctx, 2), (Objs{obj, s}));
}

TEST(OverloadedIndexing, SubsasgnArgumentsOfAFieldAssignment) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  const Obj obj = Object(kTop, {});
  ASSERT_EQ(PushAll(ctx, {Real(7), obj}), 0);
  const ZIAUnit instr[] = {ZIAUnit(ZIA_OP_getField), ZIAUnit(kKeyB)};
  ASSERT_EQ(MakeSubsasgnArgs(ctx, instr), 0);
  const int64_t subs = ZIA_FindKey(ctx, "subs", 4), type = ZIA_FindKey(ctx, "type", 4);
  const Obj s = Struct({{type, Chars(".")}, {subs, Chars("b")}});
  EXPECT_EQ(ZIAStackObjects(ctx, 3), (Objs{obj, s, Real(7)}));
  const ZIAUnit other[] = {ZIAUnit(ZIA_OP_plus)};
  EXPECT_EQ(MakeSubsasgnArgs(ctx, other), 42);
}

// A reference to an undefined variable (an assignment's target, root -1) is no object argument: nothing is
// read through it. The word before the variable memory, the one such a reference would name, looks like a
// class object's flags, and under the address sanitizer cannot be read at all.
TEST(MethodForArgs, AReferenceToAnUndefinedVariableIsNoObject) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  const Obj undefinedRef = {ZIA_KIND_VARREF, ZIA_VARREF_WORDS, 0, 1, ZIA_REF_KIND_VAR, 0, -1, 0, 0, 0};
  ASSERT_EQ(PushAll(ctx, {undefinedRef, Object(kTop, {})}), 0);
  int64_t* before = ZIAVarMem(ctx) - 1;
  const int64_t saved = *before;
  *before = ZIA_KIND_COLLECTION;
#ifdef __SANITIZE_ADDRESS__
  ASAN_POISON_MEMORY_REGION(before, 8);
#endif
  int64_t classKey = 7;
  EXPECT_EQ(ZIAFindMethodForArgs(ctx, "disp", 4, 0, 2, &classKey), -1);
  EXPECT_EQ(classKey, 0);
#ifdef __SANITIZE_ADDRESS__
  ASAN_UNPOISON_MEMORY_REGION(before, 8);
#endif
  *before = saved;
}

// A failing instruction whose count says more inputs than its frame holds (damaged code) gets no method
// fallback: the words below the running frame, its own fixed words and the caller's class object, are no
// inputs of it. Its error stands and the stacks are as they were.
TEST(MethodFallback, TakesNoInputsBelowTheRunningFrame) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  ZIA_CreateBaseWorkspace(ctx);
  ASSERT_EQ(Push(ctx, Object(kTop, {})), 0);
  const int64_t at = ZIAAppendTestCode(ctx, ZIABuildCode({0, 0, {}, {"x"}}));
  const ZIAProgramCounter caller{ZIA_AREA_CODE, 0, {}, 2};
  ASSERT_EQ(ZIANewStackFrame(ctx, &caller, ZIACodeArea(ctx) + at, 0, 0, 0, 0, false, false, false), 0);
  ASSERT_EQ(Push(ctx, Real(1)), 0);
  const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed;
  for (int16_t nIn : {2, 3, 8, 9, 10, 11, 12}) {
    const ZIAUnit instr[] = {ZIAUnit(ZIA_OP_feval), ZIAUnit(nIn), 1, ZIAUnit(ZIA_OP_endCode)};
    bool retry = true;
    EXPECT_EQ(ZIAMethodFallback(ctx, instr, ZIA_ERR_WRONG_TYPE, -1, &retry), ZIA_ERR_WRONG_TYPE) << nIn;
    EXPECT_FALSE(retry) << nIn;
    EXPECT_EQ(ctx->descUsed, descUsed) << nIn;
    EXPECT_EQ(ctx->dataUsed, dataUsed) << nIn;
  }
}

}  // namespace
