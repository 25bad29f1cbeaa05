// Handler declarations: outputs and inputs of compiled handlers, the errors of malformed declarations, the
// document-variable resolver, make cycles and the names of document libraries.
#include <cstring>
#include <string>
#include <vector>

#include "compiler/zia_library.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"

namespace {

// Fixture with one document instance, its header record, its library and the variables a, b, c and
// x, none of which has a value yet. Tests compile handler text straight into the library region
// through DecodeFunctionDecl, without loading a whole document.
struct HandlerTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1, header = -1, library = 0;

  // Both accessors look their region up again on each call, so the tests hold no region pointer
  // across calls that add names or variables.
  TVVariableMgr* vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS)); }
  TVNameMgr* names() { return reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)); }

  // The order matters: the instance gives the id that every later call takes, and the header must
  // exist before the library number can be stored in it.
  void SetUp() override {
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
    ASSERT_EQ(TVV_ClearVariables(vars(), id), 0);
    ASSERT_EQ(TVWriteFileHeader(b.tv, id, "doc.tv", -1, &header), 0);
    char use[TV_USE_TEXT_BYTES];
    ASSERT_EQ(AddLibForTVFile(b.tv, id, "doc.tv", -1, use, &library), 0);
    TVLibWords(b.tv)[header + 3] = library;
    // The name zz is left undeclared on purpose; the table below needs a name the document does
    // not know.
    for (const char* name : {"a", "b", "c", "x"}) Declare(name);
  }
  // Registers the name first, because the variable is added under the id the name manager returns.
  // The variable is left without a value, which the resolver test relies on for a.
  int64_t Declare(const char* name) {
    int64_t varId = -1;
    EXPECT_EQ(NMgr_AddName(names(), name, -1, &varId), 0);
    EXPECT_EQ(TVV_AddVariable(vars(), id, varId, false), 0);
    return varId;
  }
  // A failed lookup gives "#" and the id, so a wrong id in an item shows up in the comparison
  // instead of a null pointer being turned into a string.
  std::string Name(int64_t varId) {
    const char* name = nullptr;
    return NMgr_GetNameFromID(names(), varId, &name) ? "#" + std::to_string(varId) : std::string(name);
  }

  struct Decl {
    int code = 0;
    std::string outputs, inputs;  // names joined by blanks
    bool uses = false;
    // `line` is the item's first word, `lineAfter` the line counter as the call left it, and `pos`
    // the offset in the text where decoding stopped.
    int64_t line = 0, lineAfter = 0, pos = 0;
  };
  // Declares `text` as a handler of `kind` and reads back its item.
  Decl Declare(const std::string& text, int64_t kind, bool implicit = false, int64_t line = 1) {
    Decl d;
    // The new item begins at the old end of the used words, so this value serves both to find the
    // item and to rewind the region afterwards.
    const int64_t used = b.tv->libUsed;
    d.lineAfter = line;
    d.code = DecodeFunctionDecl(b.tv, id, header, library, text.data(), int64_t(text.size()), &d.pos, &d.lineAfter,
                                implicit, kind, &d.uses);
    if (d.code == 0) {
      // Word 0 of the item is the line, word 1 the number of inputs and word 2 the number of
      // outputs; the id lists are reached through their own accessors.
      int64_t* h = TVLibWords(b.tv) + used;
      d.line = h[0];
      for (int64_t i = 0; i < h[2]; ++i) d.outputs += (i ? " " : "") + Name(TVHandlerOutputs(h)[i]);
      for (int64_t i = 0; i < h[1]; ++i) d.inputs += (i ? " " : "") + Name(TVHandlerInputs(h)[i]);
      // The compiled function fills the rest of the item exactly.
      const int64_t* fn = TVHandlerInlineFunAddress(h);
      // Four leading words and the fn[1] words after them must end exactly at libUsed; a gap or an
      // overrun here means the item's size and its contents disagree.
      EXPECT_EQ(fn + 4 + (fn[1]), TVLibWords(b.tv) + b.tv->libUsed) << text;
    }
    // Rewinds after success and failure alike, so no case sees words left by the one before it.
    b.tv->libUsed = used;
    return d;
  }
};

TEST_F(HandlerTest, DeclarationsAsATable) {
  struct Case {
    const char* text;
    int64_t kind;
    bool implicit;
    int code;
    const char* outputs;
    const char* inputs;
  };
  // An output must be a plain variable: an index or a field gives 10037. A name with a leading
  // underscore is accepted just for certain kinds and gives 10012 elsewhere, even with `implicit`
  // set. For zz the refusing row comes first, since the accepting row leaves the name in the name
  // table.
  const Case cases[] = {
      {"[a, b] = size(c)", TV_REC_INIT, false, 0, "a b", "c"},
      {"[a b] = size(c)", TV_REC_INIT, false, 0, "a b", "c"},
      {"(a, b) = size(c)", TV_REC_INIT, false, 0, "a b", "c"},
      {"a = b + c", TV_REC_MAKE, false, 0, "a", "b c"},
      {"a = b + b * c + b", TV_REC_MAKE, false, 0, "a", "b c"},  // inputs listed once
      {"disp(x)", TV_REC_DRAW, false, 0, "", "x"},
      {"x == 2", TV_REC_DRAW, false, 0, "", "x"},
      {"x <= 2", TV_REC_DRAW, false, 0, "", "x"},
      {"disp('a = b')", TV_REC_DRAW, false, 0, "", ""},
      {"a = 1; disp(2)", TV_REC_INIT, false, 0, "a", ""},  // the ";" ends the declaration
      {"a(2) = 3", TV_REC_INIT, false, 10037, "", ""},
      {"a.f = 3", TV_REC_INIT, false, 10037, "", ""},
      {"[a, b(1)] = size(c)", TV_REC_INIT, false, 10037, "", ""},
      {"[a, b", TV_REC_INIT, false, 10028, "", ""},
      {"[a, b = f", TV_REC_INIT, false, 10031, "", ""},
      {"[a, b) = size(c)", TV_REC_INIT, false, 10031, "", ""},
      {"   ", TV_REC_INIT, false, 10026, "", ""},
      {"zz = 1", TV_REC_INIT, false, 10010, "", ""},
      {"zz = 1", TV_REC_INIT, true, 0, "zz", ""},
      {"_param = 2", TV_REC_MENU, false, 0, "_param", ""},
      {"_param = 2", TV_REC_IMPORT, false, 0, "_param", ""},
      {"_param = 2", TV_REC_DRAW, false, 10012, "", ""},
      {"_param = 2", TV_REC_DRAW, true, 10012, "", ""},
      {"[_xdata, _xdatatype] = size(a)", TV_REC_EXPORT, false, 0, "_xdata _xdatatype", "a"},
      {"_xdata = a", TV_REC_PUBLICHANDLER, false, 0, "_xdata", "a"},
      {"_xdata = a", TV_REC_DRAW, false, 10012, "", ""},
      {"[_msg, _cursor] = size(a)", TV_REC_MOUSEDOWN, false, 0, "_msg _cursor", "a"},
      {"_cursor = 1", TV_REC_DRAGOUT, false, 0, "_cursor", ""},
      {"_cursor = 1", TV_REC_MOUSEOUT + 40, false, 10012, "", ""},
      {"_idlerate = 1", TV_REC_IDLE, false, 0, "_idlerate", ""},
      {"_idlerate = 1", TV_REC_MENU, false, 10012, "", ""},
      // The hidden figure-property variables are no handler outputs, whatever the kind.
      {"_pl = 1", TV_REC_INIT, false, 10012, "", ""},
      {"_ppl = 1", TV_REC_MOUSEDOWN, true, 10012, "", ""},
      {"_tvdpath = a", TV_REC_MAKE, false, 10012, "", ""},
      // Conditions have no outputs.
      {"(a > 1)", TV_REC_ENABLE, false, 0, "", "a"},
      {"a = 1", TV_REC_ENABLE, false, 180, "", ""},
      {"a(1) = 1", TV_REC_CHECKMARK, false, 10037, "", ""},
  };
  for (const Case& c : cases) {
    const Decl d = Declare(c.text, c.kind, c.implicit);
    EXPECT_EQ(d.code, c.code) << c.text << " kind " << c.kind;
    // A refused declaration has no item to compare, and a code that differs has already been
    // reported above.
    if (d.code || c.code) continue;
    EXPECT_EQ(d.outputs, c.outputs) << c.text;
    EXPECT_EQ(d.inputs, c.inputs) << c.text;
    EXPECT_EQ(d.uses, !std::string(c.inputs).empty()) << c.text;
  }
  // Neither accepted nor refused declarations may leave a dependence list on the instance.
  EXPECT_EQ(TVGetInstance(b.tv, id)->dependenceList, nullptr);
}

TEST_F(HandlerTest, LinesAndPositions) {
  const std::string text = "  \n% comment\n  a = b + ...\n  c\nnext";
  const Decl d = Declare(text, TV_REC_MAKE, false, 1);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.line, 3);
  EXPECT_EQ(d.lineAfter, 4);
  EXPECT_EQ(text.substr(size_t(d.pos)), "\nnext");
  EXPECT_EQ(d.inputs, "b c");
  // Without a line counter the line word stays -1.
  int64_t pos = 0;
  const int64_t used = b.tv->libUsed;
  ASSERT_EQ(DecodeFunctionDecl(b.tv, id, header, library, "a = 1", 5, &pos, nullptr, false, TV_REC_INIT, nullptr), 0);
  EXPECT_EQ(TVLibWords(b.tv)[used], -1);
}

TEST_F(HandlerTest, AFullRegionAsksForGrowth) {
  // Only a few words left: the ids or the compiled function do not fit.
  const int64_t capacity = TVLibCapacityWords(b.tv);
  for (int64_t room : {int64_t(2), int64_t(5), int64_t(12)}) {
    const int64_t saved = b.tv->libUsed;
    // Moving the end mark makes the region look full without writing to it. With room for 2 words,
    // not even the three leading words of the item fit.
    b.tv->libUsed = capacity - room;
    int64_t pos = 0, line = 1;
    EXPECT_EQ(DecodeFunctionDecl(b.tv, id, header, library, "a = b + c", 9, &pos, &line, false, TV_REC_MAKE, nullptr),
              10006)
        << room;
    b.tv->libUsed = saved;
  }
  EXPECT_EQ(TVGetInstance(b.tv, id)->dependenceList, nullptr);
}

// The callback works in two ways: with a null name it takes the name from the stack and pushes the
// variable's value, and with a name given it answers for compile time.
TEST_F(HandlerTest, TheResolverReadsVariablesAtRunTime) {
  ZIAContext* e = b.engine();
  int64_t bId = -1;
  ASSERT_EQ(NMgr_GetNameID(names(), "b", -1, &bId), 0);
  ZIA_PushReal(e, 5);
  ASSERT_EQ(TVSetTVVar(b.tv, id, -1, bId, 0), 0);
  ZIA_RemoveObjects(e, 0, 1);
  // Setting a variable must also mark the menu states for updating.
  EXPECT_TRUE(*TVUpdatePlotFlagsPtr(b.tv, id) & TV_UPDATE_MENU_STATES);
  TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
  struct Case {
    const char* name;
    int code;
    double value;
  };
  const Case cases[] = {{"b", 0, 5}, {"a", 0, -1}, {"nothing", 10010, 0}, {"_pl", 10010, 0}, {"_x", 10010, 0}};
  for (const Case& c : cases) {
    // Measured before the name is pushed, so the removal at the end of the loop clears whatever
    // the callback left, be it a name, a result or nothing.
    const int64_t depth = e->descUsed;
    ASSERT_EQ(ZIA_PushString(e, int64_t(std::strlen(c.name)), c.name), 0);
    EXPECT_EQ(XF_TVVarGenericFunctionCB(e, nullptr, 0, 0, 1, 1, 1, &b.tv->fnUserData), c.code) << c.name;
    if (c.code == 0) {
      double* re = nullptr;
      int64_t rows = 0, cols = 0;
      ASSERT_EQ(ZIA_GetMatrix(e, 0, &rows, &cols, &re, nullptr), 0);
      // The size is checked first because an empty matrix has no element to read.
      EXPECT_EQ(rows * cols == 0 ? -1 : re[0], c.value) << c.name;  // -1: empty, a has no value
    }
    ZIA_RemoveObjects(e, 0, int64_t(e->descUsed - depth) / ZIA_DESC_WORDS);
  }
  // Compile time outside a declaration, in another library, or without an instance: not claimed.
  EXPECT_EQ(XF_TVVarGenericFunctionCB(e, "b", 1, library, 0, 0, 0, &b.tv->fnUserData), 10010);
  EXPECT_EQ(XF_TVVarGenericFunctionCB(e, "b", 1, library + 1000, 0, 0, 0, &b.tv->fnUserData), 10010);
  // With no instance in the user data the answer is error 400, not the 10010 of an unclaimed name.
  TVInitFnUserData(&b.tv->fnUserData, -1, b.tv, false);
  EXPECT_EQ(XF_TVVarGenericFunctionCB(e, "b", 1, library, 0, 0, 0, &b.tv->fnUserData), 400);
}

// --- Make cycles -------------------------------------------------------------------------------------------------

TEST_F(HandlerTest, MakeCyclesAreReportedWithTheirVariables) {
  struct Case {
    std::vector<const char*> makes;
    int code;
    const char* message;
  };
  // A chain that ends in a variable no make sets, such as a from b, b from c, c from x, is no
  // cycle.
  const Case cases[] = {
      {{"a = b + 1", "b = a"}, 10007, "a\nb\n"},
      {{"a = a + 1"}, 10007, "a\n"},
      {{"a = b + 1", "b = c", "c = x"}, 0, ""},
      {{"x = a", "a = b + 1", "b = c", "c = a"}, 10007, "a\nb\nc\n"},  // x depends on the cycle, is not on it
      {{}, 0, ""},
  };
  const int64_t start = b.tv->libUsed;
  for (const Case& c : cases) {
    // Rewinding drops the make records of the previous case, which would otherwise join this
    // case's dependences.
    b.tv->libUsed = start;
    b.host.err.clear();
    for (const char* text : c.makes) {
      int64_t rec = 0, pos = 0, line = 1;
      // The record is opened first, as the declaration is written at the current end of the region
      // and has to fall inside it.
      ASSERT_EQ(TVLibBeginRecord(b.tv, TV_REC_MAKE, &rec), 0);
      ASSERT_EQ(DecodeFunctionDecl(b.tv, id, header, library, text, int64_t(std::strlen(text)), &pos, &line, false,
                                   TV_REC_MAKE, nullptr),
                0)
          << text;
      TVLibEndRecord(b.tv, rec);
    }
    EXPECT_EQ(TVCheckMakeDependences(b.tv, id), c.code);
    const std::string expected =
        c.code ? std::string("Circular make dependence for the following variable(s):\n") + c.message : "";
    EXPECT_EQ(b.host.err, expected);
  }
}

// --- Document libraries --------------------------------------------------------------------------------------------

TEST_F(HandlerTest, LibraryNamesFromFileNames) {
  struct Case {
    const char* file;
    int64_t instance;
    const char* use;
  };
  // The name is cut at the first dot, and each byte that does not fit a name becomes an
  // underscore, so the two bytes of é give two. An empty base name falls back to the instance
  // number. The long name keeps 28 characters, 32 with the "_TV_" prefix.
  const Case cases[] = {
      {"My Doc.final.tv", 0, "use _TV_My_Doc"},
      {"", 3, "use _TV_3"},
      {".tv", 4, "use _TV_4"},
      {"plain", 0, "use _TV_plain"},
      {"a-b\xc3\xa9.tv", 0, "use _TV_a_b__"},
      {"0123456789012345678901234567890123456789.tv", 0, "use _TV_0123456789012345678901234567"},
  };
  for (const Case& c : cases) {
    char use[TV_USE_TEXT_BYTES];
    // The different starting values keep an output that was never written from passing as equal.
    int64_t lib = -1, again = -2;
    ASSERT_EQ(AddLibForTVFile(b.tv, c.instance, c.file, -1, use, &lib), 0) << c.file;
    EXPECT_STREQ(use, c.use);
    // Created once, found afterwards.
    ASSERT_EQ(AddLibForTVFile(b.tv, c.instance, c.file, -1, use, &again), 0);
    EXPECT_EQ(lib, again);
    int64_t byName = -3;
    // Skipping the 4 characters of "use " leaves the bare library name, which must lead to the
    // same library.
    ASSERT_EQ(ZIA_AddLibrary(b.engine(), use + 4, -1, true, &byName), 0);
    EXPECT_EQ(byName, lib);
  }
  EXPECT_EQ(TVGetTVFileLibrary(b.tv, id), library);
  // Ids without an instance, negative or too large, give library 0.
  EXPECT_EQ(TVGetTVFileLibrary(b.tv, -1), 0);
  EXPECT_EQ(TVGetTVFileLibrary(b.tv, 99), 0);
}

}  // namespace
