// Option tables: building options structures, collecting named options into them and reading them.
#include <cmath>
#include <limits>
#include "collection_words.h"
#include "engine/zia_api_table.h"
#include "engine/zia_options.h"

namespace {

using namespace collection_words;

// Visible rows a, b, tol (keys interned by KeyedEngine); hidden rows of the other types; "c" is no option.
const ZIAOptionEntry kTable[] = {
    {"a", ZIA_OPT_REAL, false, {1.5, 0, 0, 0}},
    {"b", ZIA_OPT_BOOLEAN, false, {513, 0, 0, 0}},  // low 8 bits 1: true
    {"tol", ZIA_OPT_EMPTY, false, {7, 0, 0, 0}},
    {"r3", ZIA_OPT_REAL3, true, {1, 2, 3, 0}},
    {"f", ZIA_OPT_BOOLEAN, true, {256, 0, 0, 0}},  // low 8 bits 0: false
    {"s", ZIA_OPT_STRING1 + 1, true, {'o', 'k' + 256, 0, 0}},
    {"l", ZIA_OPT_EMPTY_LIST, true, {0, 0, 0, 0}},
    {"e", ZIA_OPT_EMPTY_STRING, true, {0, 0, 0, 0}},
    {"n", ZIA_OPT_NULL, true, {0, 0, 0, 0}},
    {"bad", 14, true, {0, 0, 0, 0}},
    {"", ZIA_OPT_END, false, {0, 0, 0, 0}},
};
// A table with nothing but its end row is valid and gives a structure without fields as its
// defaults.
const ZIAOptionEntry kEmptyTable[] = {{"", ZIA_OPT_END, false, {0, 0, 0, 0}}};

Obj Logical(bool x) { return {2, 5, 7, 129, 2, 1, 1, x}; }
// What a build without arguments yields: the visible rows in table order. The 513 of b is 2 * 256
// + 1, so its low byte makes it true, and tol is a [] row, so the 7 stored in it has no effect.
const Obj kDefaults = Struct({{kKeyA, Real(1.5)}, {kKeyB, Logical(true)}, {kKeyTol, Empty()}});

// The action's code; on success the reported values (doubles as bits, counts as words) are pushed as well.
std::function<int(ZIAContext*)> Build(int64_t n, const ZIAOptionEntry* table = kTable) {
  return [=](ZIAContext* ctx) { return ZIAStructOptions(ctx, n, table); };
}
// A position of 0 or more is the depth at which the options stand or are to be inserted; -1 to -4
// choose how they are found. With -1 only named options are collected, -2 also takes an options
// structure before them, -3 accepts [] there as well, and -4 searches the positional arguments for
// one. The count goes in as n and comes back as the new number of arguments.
std::function<int(ZIAContext*)> Collect(int64_t n, int64_t position, bool keepAbsent) {
  return [=](ZIAContext* ctx) {
    int64_t count = n;
    int code = ZIACollectOptFromNamedArgs(ctx, &count, position, keepAbsent, kTable);
    return code ? code : Report(ctx, {count});
  };
}
// The options object stays where it is and the picked value is pushed on top, so the expected
// stacks hold both.
std::function<int(ZIAContext*)> Pick(int64_t depth, const char* name) {
  return [=](ZIAContext* ctx) { return ZIAPickStructOpt(ctx, depth, name, kTable); };
}
std::function<int(ZIAContext*)> PopReal(double fallback) {
  return [=](ZIAContext* ctx) {
    double x = 0;
    int code = ZIAPopRealOpt(ctx, &x, fallback);
    return code ? code : Report(ctx, {Bits(x)});
  };
}
// Reads without consuming: the options stay on the stack and only the reported number is added.
// The fallback matters only when the picked value is [].
std::function<int(ZIAContext*)> GetReal(int64_t depth, const char* name, double fallback) {
  return [=](ZIAContext* ctx) {
    double x = 0;
    int code = ZIAGetRealOpt(ctx, depth, name, kTable, &x, fallback);
    return code ? code : Report(ctx, {Bits(x)});
  };
}
std::function<int(ZIAContext*)> GetBoolean(int64_t depth, const char* name, int fallback) {
  return [=](ZIAContext* ctx) {
    // Starts at 2, which is neither truth value, so a result that was never written cannot pass
    // for one.
    uint8_t truth = 2;
    int code = ZIAGetBooleanOpt(ctx, depth, name, kTable, fallback, &truth);
    return code ? code : Report(ctx, {truth});
  };
}
// RunCases, but a failure may leave words in the free parts of the stacks: only the used parts, the
// variables and the code area must be as they were (the message of a 109 aside).
void RunOptionCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedEngine e;
    ZIAContext* ctx = e.ctx;
    // A failed ASSERT_EQ returns from this function, so the cases after it are not run either.
    ASSERT_EQ(PushAll(ctx, c.before), 0);
    // Taken after the pushes, so that only changes made by the action count.
    const ZIASnapshot snapshot = ZIATakeSnapshot(ctx);
    EXPECT_EQ(c.act(ctx), c.code);
    EXPECT_EQ(ZIAStackObjects(ctx), c.after.value_or(c.before));
    // Without an expected stack the case is a failure that must leave things as they were, so the
    // snapshots are compared too. A case that gives its stack explicitly is checked by code and
    // stack alone.
    if (!c.after) {
      // An unknown option's message (naming the text) is the one thing a 109 writes: into the error message
      // block of variable memory and the context's message index.
      const ZIASnapshot now = ZIATakeSnapshot(ctx);
      if (c.code == ZIA_ERR_UNKNOWN_OPT) {
        EXPECT_TRUE(snapshot.desc == now.desc && snapshot.data == now.data && snapshot.code == now.code)
            << "a failure must change nothing but the message";
      } else {
        EXPECT_TRUE(snapshot == now) << "a failure must change nothing";
      }
    }
  }
}

// Counts and truth values are compared as plain words, doubles by their bits; a case must use the
// helper that matches what its action reports.
Obj Priv(int64_t word) { return Private(word); }
Obj PrivReal(double x) { return Private(Bits(x)); }

TEST(ZIAOptions, RowLayoutIsTheFormat) {
  // The default structure skips hidden rows; end rows stop every search.
  EXPECT_EQ(ZIAFindOption(kTable, "tol", 3), &kTable[2]);
  // A prefix is no match: the whole name has to agree.
  EXPECT_EQ(ZIAFindOption(kTable, "to", 2), nullptr);
  // The end row's own name is empty, so the search must stop at that row before comparing names,
  // or an empty name would find it.
  EXPECT_EQ(ZIAFindOption(kTable, "", 0), nullptr);
  EXPECT_EQ(ZIAFindOption(nullptr, "a", 1), nullptr);
  EXPECT_EQ(ZIAFindOption(odeOptTable, "Stats", 5) - odeOptTable, 15);
}

TEST(ZIAOptions, StructOptions) {
  const Obj tol2 = Struct({{kKeyA, Real(1.5)}, {kKeyB, Logical(true)}, {kKeyTol, Real(2)}});
  // The field order differs from the table's on purpose: it shows that fields are replaced where
  // they stand and not sorted into table order.
  const Obj base = Struct({{kKeyC, Real(1)}, {kKeyTol, Real(5)}, {kKeyA, Real(3)}});
  // An odd count means that the deepest argument is the base; an even count starts from the
  // table's defaults. In the case with 7 arguments, c stays, tol changes from 5 to [6 7] in its
  // place, a becomes [] and b is appended. The error code tells what was wrong: an unknown text,
  // an unknown key, a name that is no text, or a base that is neither a single structure nor []. A
  // bad later pair also undoes the earlier ones.
  RunOptionCases({
      {"no argument: the visible defaults in table order", {}, Build(0), 0, Objs{kDefaults}},
      {"a pair over the defaults", {Chars("tol"), Real(2)}, Build(2), 0, Objs{tol2}},
      {"the later pair wins", {Chars("tol"), Real(1), Key(kKeyTol), Real(2)}, Build(4), 0, Objs{tol2}},
      {"[] as the base: only the pairs", {Empty(), Key(kKeyTol), Real(2)}, Build(3), 0,
       Objs{Struct({{kKeyTol, Real(2)}})}},
      {"a base keeps foreign fields and is changed in place",
       {base, Chars("tol"), Matrix(1, 2, {6, 7}), Key(kKeyA), Empty(), Chars("b"), Real(0)}, Build(7), 0,
       Objs{Struct({{kKeyC, Real(1)}, {kKeyTol, Matrix(1, 2, {6, 7})}, {kKeyA, Empty()}, {kKeyB, Real(0)}})}},
      {"no table: nothing is known", {Chars("a"), Real(1)}, Build(2, nullptr), ZIA_ERR_UNKNOWN_OPT, std::nullopt},
      {"empty table: defaults are none", {}, Build(0, kEmptyTable), 0, Objs{Struct({})}},
      {"unknown string", {Chars("A"), Real(1)}, Build(2), ZIA_ERR_UNKNOWN_OPT, std::nullopt},
      {"unknown named argument", {Key(kKeyC), Real(1)}, Build(2), ZIA_ERR_UNKNOWN_NAMED_ARG, std::nullopt},
      {"a name that is no text", {Real(3), Real(1)}, Build(2), ZIA_ERR_WRONG_TYPE, std::nullopt},
      {"a bad second pair leaves everything", {Empty(), Chars("a"), Real(1), Real(3), Real(1)}, Build(5),
       ZIA_ERR_WRONG_TYPE, std::nullopt},
      {"a base that is a number", {Real(3), Chars("a"), Real(1)}, Build(3), ZIA_ERR_WRONG_ARG_TYPE, std::nullopt},
      {"a base that is a structure array", {StructArray({1, 2}, {kKeyA}, {{Real(1)}, {Real(2)}})}, Build(1),
       ZIA_ERR_WRONG_ARG_TYPE, std::nullopt},
      {"a base that is a list", {List({})}, Build(1), ZIA_ERR_WRONG_ARG_TYPE, std::nullopt},
  });
}

TEST(ZIAOptions, StructOptionsHiddenRowAndRoom) {
  KeyedEngine e;
  ZIAContext* ctx = e.ctx;
  ASSERT_EQ(PushAll(ctx, {Empty(), Chars("s"), Real(1)}), 0);
  // Row s is hidden, so it is left out of the defaults, but it can still be set by name.
  ASSERT_EQ(ZIAStructOptions(ctx, 3, kTable), 0);
  // Looked up after the build, since the new field needs its name interned; 0 would mean that
  // there is no such key.
  const int64_t keyS = ZIA_FindKey(ctx, "s", 1);
  ASSERT_NE(keyS, 0);
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0], Struct({{keyS, Real(1)}}));
  // Every reservation of a build over defaults and in-place replacements fails cleanly and is retried.
  ASSERT_EQ(PushAll(ctx, {Chars("tol"), Matrix(1, 3, {1, 2, 3}), Chars("a"), Real(4)}), 0);
  EXPECT_GT(ZIAFailEachReservation(ctx, [](ZIAContext* c) { return ZIAStructOptions(c, 4, kTable); }), 2);
  // Only the top object is compared, because the structure from the first build still lies beneath
  // it.
  EXPECT_EQ(ZIAStackObjects(ctx, 1)[0],
            Struct({{kKeyA, Real(4)}, {kKeyB, Logical(true)}, {kKeyTol, Matrix(1, 3, {1, 2, 3})}}));
}

TEST(ZIAOptions, PickDefaultsOfEveryType) {
  const Obj opts = Struct({{kKeyTol, Real(5)}, {kKeyA, Empty()}, {kKeyC, Chars("x")}});
  // A field that is set and not [] wins, even if the table does not know its name, as c shows.
  // Otherwise the row's default is built, and a name found in neither place is an undefined field.
  // Row s keeps only the low byte of each character: 'k' + 256 is 363, which gives 107, 'k' again.
  // Row "bad" is found but has a type code for which no default can be built.
  RunOptionCases({
      {"a set field", {opts}, Pick(0, "tol"), 0, Objs{opts, Real(5)}},
      {"a field set to [] reads the default", {opts}, Pick(0, "a"), 0, Objs{opts, Real(1.5)}},
      {"a foreign field is read as it is", {opts}, Pick(0, "c"), 0, Objs{opts, Chars("x")}},
      {"options one deeper", {opts, Real(0)}, Pick(1, "tol"), 0, Objs{opts, Real(0), Real(5)}},
      {"[]: real", {Empty()}, Pick(0, "a"), 0, Objs{Empty(), Real(1.5)}},
      {"[]: boolean from the low byte", {Empty()}, Pick(0, "b"), 0, Objs{Empty(), Logical(true)}},
      {"[]: boolean, low byte 0", {Empty()}, Pick(0, "f"), 0, Objs{Empty(), Logical(false)}},
      {"[]: [] row", {Empty()}, Pick(0, "tol"), 0, Objs{Empty(), Empty()}},
      {"[]: row of three", {Empty()}, Pick(0, "r3"), 0, Objs{Empty(), Matrix(1, 3, {1, 2, 3})}},
      {"[]: two characters", {Empty()}, Pick(0, "s"), 0, Objs{Empty(), Chars("ok")}},
      {"[]: empty list", {Empty()}, Pick(0, "l"), 0, Objs{Empty(), List({})}},
      {"[]: null", {Empty()}, Pick(0, "n"), 0, Objs{Empty(), Null()}},
      {"unknown name", {Empty()}, Pick(0, "zz"), ZIA_ERR_UNDEF_FIELD, std::nullopt},
      {"unknown name, field absent", {opts}, Pick(0, "b2"), ZIA_ERR_UNDEF_FIELD, std::nullopt},
      {"type code above 12", {Empty()}, Pick(0, "bad"), ZIA_ERR_ILLEGAL, std::nullopt},
      {"options that are a number", {Real(1)}, Pick(0, "a"), ZIA_ERR_WRONG_TYPE, std::nullopt},
      {"options that are a list", {List({Real(1)})}, Pick(0, "a"), ZIA_ERR_WRONG_TYPE, std::nullopt},
  });
  // The empty string: a char array without units.
  KeyedEngine e;
  ASSERT_EQ(Push(e.ctx, Empty()), 0);
  ASSERT_EQ(ZIAPickStructOpt(e.ctx, 0, "e", kTable), 0);
  // Checked through its properties, type and element count, instead of by comparing words.
  EXPECT_TRUE(ZIA_IsCharArray(e.ctx, 0));
  int64_t count = -1;
  ZIA_GetArraySize(e.ctx, 0, nullptr, nullptr, &count);
  EXPECT_EQ(count, 0);
}

TEST(ZIAOptions, ReadingRealAndBooleanOptions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Obj opts = Struct({{kKeyA, Logical(true)}, {kKeyB, Real(nan)}, {kKeyTol, Matrix(1, 2, {1, 2})},
                           {kKeyC, Complex(2, 3)}});
  // The fallback 9 differs from the stored values and the row defaults, so each result shows its
  // source: a gives its row's 1.5, while tol has a [] row and gives 9. Reading a number takes the
  // real part of a complex value, 2 for 2+3i, and turns true into 1. A stored 0 is a set value, so
  // it beats the fallback 1.
  RunOptionCases({
      {"pop a real", {Real(2)}, PopReal(9), 0, Objs{PrivReal(2)}},
      {"pop []: the fallback", {Empty()}, PopReal(9), 0, Objs{PrivReal(9)}},
      {"pop a logical", {Logical(true)}, PopReal(9), 0, Objs{PrivReal(1)}},
      {"pop a character", {Chars("A")}, PopReal(9), 0, Objs{PrivReal(65)}},
      {"pop a complex scalar: its real part", {Complex(2, 3)}, PopReal(9), 0, Objs{PrivReal(2)}},
      {"pop a row", {Matrix(1, 2, {1, 2})}, PopReal(9), ZIA_ERR_BAD_SIZE, std::nullopt},
      {"pop a list", {List({})}, PopReal(9), ZIA_ERR_WRONG_TYPE, std::nullopt},
      {"real row: its default beats the fallback", {Empty()}, GetReal(0, "a", 9), 0, Objs{Empty(), PrivReal(1.5)}},
      {"[] row: the caller's fallback", {Empty()}, GetReal(0, "tol", 9), 0, Objs{Empty(), PrivReal(9)}},
      {"boolean row: its default", {Empty()}, GetReal(0, "b", 0), 0, Objs{Empty(), PrivReal(1)}},
      {"true gives 1", {opts}, GetReal(0, "a", 9), 0, Objs{opts, PrivReal(1)}},
      {"complex field: real part", {opts}, GetReal(0, "c", 9), 0, Objs{opts, PrivReal(2)}},
      {"a 1-by-2 value", {opts}, GetReal(0, "tol", 9), ZIA_ERR_BAD_SIZE, std::nullopt},
      {"an unknown name", {opts}, GetReal(0, "zz", 9), ZIA_ERR_UNDEF_FIELD, std::nullopt},
      {"boolean: NaN is true", {opts}, GetBoolean(0, "b", 0), 0, Objs{opts, Priv(1)}},
      {"boolean: the row default", {Empty()}, GetBoolean(0, "b", 0), 0, Objs{Empty(), Priv(1)}},
      {"boolean: the caller's fallback", {Empty()}, GetBoolean(0, "tol", 1), 0, Objs{Empty(), Priv(1)}},
      {"boolean: 0 is false", {Struct({{kKeyTol, Real(0)}})}, GetBoolean(0, "tol", 1), 0,
       Objs{Struct({{kKeyTol, Real(0)}}), Priv(0)}},
  });
}

TEST(ZIAOptions, CollectFromNamedArguments) {
  const Obj none = Struct({});
  const Obj tol5 = Struct({{kKeyTol, Real(5)}});
  // The last object is the new argument count: in the first case 3 arguments become 2, as key and
  // value give way to one structure. If an option is repeated the first one wins here, unlike in
  // ZIAStructOptions, where the later pair does. With keepAbsent nothing is appended when no
  // options were given, so the count stays 1 instead of 2. In the -4 case the structure at depth 3
  // is lifted over 7, takes in a = 3 and ends up last, so 4 becomes 2. A depth must be below the
  // count, so 1 is refused for a single argument.
  RunOptionCases({
      {"-1: trailing named options", {Real(1), Key(kKeyTol), Real(2)}, Collect(3, -1, false), 0,
       Objs{Real(1), Struct({{kKeyTol, Real(2)}}), Priv(2)}},
      {"-1: none given, an empty structure appended", {Real(1)}, Collect(1, -1, false), 0,
       Objs{Real(1), none, Priv(2)}},
      {"-1: none given, keep absent", {Real(1)}, Collect(1, -1, true), 0, Objs{Real(1), Priv(1)}},
      {"-1: the first of a repeated option wins", {Real(1), Key(kKeyTol), Real(1), Key(kKeyTol), Real(2)},
       Collect(5, -1, false), 0, Objs{Real(1), Struct({{kKeyTol, Real(1)}}), Priv(2)}},
      {"-1: a foreign named argument stays an argument",
       {Real(1), Key(kKeyC), Real(2), Key(kKeyA), Real(3)}, Collect(5, -1, false), 0,
       Objs{Real(1), Struct({{kKeyA, Real(3)}}), Key(kKeyC), Real(2), Priv(4)}},
      {"-2: a structure before the named options",
       {Real(1), Struct({{kKeyTol, Real(5)}, {kKeyA, Real(1)}}), Key(kKeyA), Real(3)}, Collect(4, -2, false), 0,
       Objs{Real(1), Struct({{kKeyTol, Real(5)}, {kKeyA, Real(3)}}), Priv(2)}},
      {"-2: a structure with a foreign field is an argument",
       {Real(1), Struct({{kKeyC, Real(1)}}), Key(kKeyA), Real(3)}, Collect(4, -2, false), 0,
       Objs{Real(1), Struct({{kKeyA, Real(3)}}), Struct({{kKeyC, Real(1)}}), Priv(3)}},
      {"-2: [] is no options", {Real(1), Empty()}, Collect(2, -2, false), 0, Objs{Real(1), Empty(), none, Priv(3)}},
      {"-3: [] is the options", {Real(1), Empty()}, Collect(2, -3, false), 0, Objs{Real(1), none, Priv(2)}},
      {"-2: structure, keep absent", {tol5}, Collect(1, -2, true), 0, Objs{tol5, Priv(1)}},
      {"-4: the options structure found and placed",
       {tol5, Real(7), Key(kKeyA), Real(3)}, Collect(4, -4, false), 0,
       Objs{Real(7), Struct({{kKeyTol, Real(5)}, {kKeyA, Real(3)}}), Priv(2)}},
      {"-4: a structure without fields is not searched for", {none, Real(7)}, Collect(2, -4, false), 0,
       Objs{none, Real(7), none, Priv(3)}},
      {"-4: a named argument's value is not searched", {Real(7), Key(kKeyA), tol5}, Collect(3, -4, false), 0,
       Objs{Real(7), Struct({{kKeyA, tol5}}), Priv(2)}},
      {"depth at a string: a structure inserted before it", {Real(1), Chars("x"), Real(2)}, Collect(3, 1, false),
       0, Objs{Real(1), none, Chars("x"), Real(2), Priv(4)}},
      {"depth at options followed by arguments and a named option",
       {Real(1), tol5, Real(2), Key(kKeyA), Real(3)}, Collect(5, 3, false), 0,
       Objs{Real(1), Struct({{kKeyTol, Real(5)}, {kKeyA, Real(3)}}), Real(2), Priv(3)}},
      {"depth at a non-empty array", {Real(1), Matrix(1, 2, {1, 2})}, Collect(2, 0, false),
       ZIA_ERR_WRONG_ARG_TYPE, Objs{Real(1), Matrix(1, 2, {1, 2})}},
      {"depth out of range", {Real(1)}, Collect(1, 1, false), ZIA_ERR_BAD_ARG, std::nullopt},
      {"position code out of range", {Real(1)}, Collect(1, -5, false), ZIA_ERR_BAD_ARG, std::nullopt},
  });
}

TEST(ZIAOptions, ApiSlotsHoldTheRoutines) {
  ZIATestEngine engine;
  // The routines have different signatures, so they are cast to the slot type just to compare
  // addresses; they are not called through it here.
  const ZIAApiFn expected[] = {
      reinterpret_cast<ZIAApiFn>(&ZIAStructOptions),  reinterpret_cast<ZIAApiFn>(&ZIACollectOptFromNamedArgs),
      reinterpret_cast<ZIAApiFn>(&ZIAPickStructOpt),  reinterpret_cast<ZIAApiFn>(&ZIAPopRealOpt),
      reinterpret_cast<ZIAApiFn>(&ZIAGetRealOpt),     reinterpret_cast<ZIAApiFn>(&ZIAGetBooleanOpt),
  };
  // The order of the list matters: entry k must sit in slot 111 + k, so the six routines fill
  // slots 111 to 116.
  for (int64_t k = 0; k < 6; ++k) EXPECT_EQ(engine.ctx()->api.slot[111 + k], expected[k]) << 111 + k;
}

}  // namespace
