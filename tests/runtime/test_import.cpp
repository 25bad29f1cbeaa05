// Import and export entries: the alternative that receives a pasted text, its undo frame and link words,
// exported texts and their link line, errors that change nothing.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mouse_fixture.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_import.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"

namespace {

const char* const kDoc =
    "variable x, n\n"
    "init x = 0\n"
    "init n = 0\n"
    "import \"A\" _enable(length(_xdata) > 5) [x, n] = deal(1, length(_xdata))\n"
    "import \"\" [x, n] = deal(2, length(_xdata))\n"
    // An alternative without condition takes every text.
    "import \"B\" x = 3\n"
    "import \"\" _enable(true) x = 4\n"
    // Every condition rejects: the last alternative.
    "import \"C\" _enable(false) x = 5\n"
    "import \"\" _enable(false) x = 6\n"
    // A failing or non-logical condition accepts.
    "import \"D\" _enable(nofunction(1)) x = 7\n"
    "import \"\" x = 8\n"
    "import \"E\" _enable('abc') x = 9\n"
    "import \"\" x = 10\n"
    // Handlers that use _param wait for a selected subplot, unless they are the last.
    "import \"P\" [x, _param] = deal(11, 1)\n"
    "import \"\" x = 12\n"
    "import \"R\" _enable(false) x = 13\n"
    "import \"\" [x, _param] = deal(14, 1)\n"
    "import \"Sum\" n = sum(sum(_xdata))\n"
    "import \"Bad\" x = nofunction(1)\n"
    "import \"Rec\" n = isstruct(_xdata) + 10 * numel(_xdata) + 100 * strcmp(class(_xdata.b), 'list') + "
    "1000 * strcmp(class(_xdata.c), 'cell') + 10000 * isequal(isinf(imag(_xdata.z)), [true false false]) + "
    "100000 * isequal(isnan(_xdata.z), [false true true]) + 1000000 * isequal(real(_xdata.z([1 3])), [1 3])\n"
    "menu \"M\" x = 100\n"
    "export \"S\" _xdata = 'raw text'\n"
    "export \"T\" [_xdatatype, _xdata] = deal('pair', [1 2])\n"
    "export \"Bad\" _xdata = nofunction(2)\n"
    // A record whose fields hold an empty list and an empty cell, and a complex row with infinite and NaN parts.
    "export \"Rec\" [_xdatatype, _xdata] = deal('rec', struct('a', 1, 'b', {}, 'c', cell(0, 3), 'z', "
    "[complex(1, inf), complex(nan, 2), complex(3, nan)]))\n"
    "figure \"F\"\n"
    "draw plot(1:10, 1:10)\n";

struct ImportTest : TVMouseTest {
  void SetUp() override {
    TVMouseTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(kDoc));
  }
  TVVariableMgr* Vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS)); }
  double Value(const char* name) {
    int64_t varId = -1;
    NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)), name, -1, &varId);
    if (!TVV_IsVariableDefined(Vars(), id, 0, varId)) return NAN;
    ZIAContext* e = b.engine();
    EXPECT_EQ(TVPushTVVar(b.tv, id, 0, varId), 0);
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    const double v = ZIA_GetMatrix(e, 0, &rows, &cols, &re, &im) == 0 && rows * cols > 0 ? re[0] : -1;
    ZIA_RemoveObjects(e, 0, 1);
    return v;
  }
  int64_t Entry(const std::string& title, int64_t selector = TV_ENTRIES_IMPORT) {
    int64_t it = -1, n = 0;
    const char* text = nullptr;
    while (TV_GetNextEntry(b.tv, id, selector, &it, &text, &n, nullptr, nullptr) == 0)
      if (text && std::string(text, size_t(n)) == title) return it;
    ADD_FAILURE() << "no entry " << title;
    return -1;
  }
  // Every import record in order, alternatives included.
  std::vector<int64_t> Imports() {
    std::vector<int64_t> all;
    for (int64_t pos = -1; TVGetNextLibElement(b.tv, id, &pos, TV_REC_IMPORT) == 0;) all.push_back(pos);
    return all;
  }
  // The two link words of the import record at `entry`.
  std::pair<int64_t, int64_t> Link(int64_t entry) {
    int64_t header = 0;
    EXPECT_EQ(TVGetLibOffset(b.tv, id, &header), 0);
    const int64_t* w = TVLibWords(b.tv) + header + entry;
    return {w[2], w[3]};
  }
  int Import(int64_t entry, const char* text) { return TV_Import(&b.tv, id, entry, text, -1); }
};

TEST_F(ImportTest, TextGoesToTheAlternativeThatAcceptsIt) {
  struct Case {
    const char* entry;
    const char* text;
    double x, n;  // n stays as it was when NAN
  };
  const Case cases[] = {
      {"A", "abcdefg", 1, 7},  // the condition accepts
      {"A", "abc", 2, 3},      // it rejects: the alternative without condition
      {"A", "", 2, 0},
      {"B", "abc", 3, NAN},    // no condition: the first takes it
      {"C", "abc", 6, NAN},    // all reject: the last
      {"D", "abc", 7, NAN},    // a failing condition accepts
      {"E", "abc", 9, NAN},    // so does a result that is not logical
      {"P", "abc", 11, NAN},   // a single subplot is selected: _param is available
      {"R", "abc", 14, NAN},
  };
  for (const Case& k : cases) {
    const double before = Value("n");
    b.host.err.clear();
    ASSERT_EQ(Import(Entry(k.entry), k.text), 0) << k.entry << " " << b.host.err;
    EXPECT_EQ(Value("x"), k.x) << k.entry << " " << k.text;
    EXPECT_EQ(Value("n"), std::isnan(k.n) ? before : k.n) << k.entry << " " << k.text;
    EXPECT_EQ(TVV_UndoReason(Vars(), id), TV_UNDO_IMPORT);
    EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED);
  }
}

TEST_F(ImportTest, ParamHandlersAreSkippedWithoutSelectedSubplot) {
  ASSERT_EQ(TV_SetSubPlotArray(&b.tv, id, 2, 2), 0);
  Inst()->selection = 0;
  ASSERT_LT(TV_GetSelectedSubPlot(b.tv, id), 0);
  ASSERT_EQ(Import(Entry("P"), "abc"), 0) << b.host.err;
  EXPECT_EQ(Value("x"), 12);
  // The last alternative is used all the same.
  ASSERT_EQ(Import(Entry("R"), "abc"), 0) << b.host.err;
  EXPECT_EQ(Value("x"), 14);
  Inst()->selection = 2;
  ASSERT_EQ(Import(Entry("P"), "abc"), 0) << b.host.err;
  EXPECT_EQ(Value("x"), 11);
}

TEST_F(ImportTest, UndoFrameOfAnImport) {
  ASSERT_EQ(Import(Entry("B"), "abc"), 0);
  ASSERT_EQ(Value("x"), 3);
  ASSERT_EQ(Import(Entry("D"), "abc"), 0);
  ASSERT_EQ(Value("x"), 7);
  ASSERT_EQ(TVV_Undo(Vars(), id), 0);
  EXPECT_EQ(Value("x"), 3);
  ASSERT_EQ(TVV_Undo(Vars(), id), 0);
  EXPECT_EQ(Value("x"), 0);
}

TEST_F(ImportTest, LinkLineIsStoredInTheChosenRecord) {
  const std::vector<int64_t> all = Imports();
  const int64_t c = Entry("C");
  int64_t alternative = -1;
  for (size_t i = 0; i + 1 < all.size(); ++i)
    if (all[i] == c) alternative = all[i + 1];
  ASSERT_GT(alternative, c);
  for (int64_t entry : all) EXPECT_EQ(Link(entry), std::make_pair(int64_t(0), int64_t(0))) << "after loading";
  struct Case {
    const char* text;
    int64_t one, two;
  };
  const Case cases[] = {
      {"head\n%TV link 03 07\nmore", 3, 7},
      {"1 2 3", -1, -1},                   // a single line
      {"head\r\n%TV link 12 34", 12, 34},
      {"head\n%TV lynx 03 07", 12, 34},    // not a link line: the words stay
      {"head\n%TV link 05", 5, -1},        // ended before the second number
  };
  for (const Case& k : cases) {
    ASSERT_EQ(Import(c, k.text), 0) << k.text;
    EXPECT_EQ(Value("x"), 6);
    EXPECT_EQ(Link(alternative), std::make_pair(k.one, k.two)) << k.text;
    EXPECT_EQ(Link(c), std::make_pair(int64_t(0), int64_t(0))) << "the titled record did not receive it";
  }
}

TEST_F(ImportTest, ErrorsChangeNothing) {
  ASSERT_EQ(Import(Entry("B"), "abc"), 0);
  const int64_t bad = Entry("Bad");
  const int64_t menu = Entry("M", TV_ENTRIES_MENU), exported = Entry("S", TV_ENTRIES_EXPORT);
  struct Case {
    int64_t id;  // -1: the document
    int64_t entry;
    int code;    // -1: any handler error
  };
  const Case cases[] = {
      {99, bad, TV_ERR_NONEXISTENT_INSTANCE},
      {-1, 0, TV_ERR_UNDEF_ELEMENT},
      {-1, -7, TV_ERR_UNDEF_ELEMENT},
      {-1, menu, TV_ERR_UNDEF_ELEMENT},
      {-1, exported, TV_ERR_UNDEF_ELEMENT},
      {-1, bad + 1, TV_ERR_UNDEF_ELEMENT},
      {-1, int64_t(1) << 40, TV_ERR_UNDEF_ELEMENT},
      {-1, INT64_MAX, TV_ERR_UNDEF_ELEMENT},
      {-1, bad, -1},
  };
  for (const Case& k : cases) {
    b.host.err.clear();
    Inst()->updateFlags &= ~TV_UPDATE_FIGURE_CHANGED;
    const int code = TV_Import(&b.tv, k.id < 0 ? id : k.id, k.entry, "1 2", -1);
    if (k.code < 0) {
      EXPECT_NE(code, 0) << k.entry;
      EXPECT_NE(b.host.err.find("in import handler"), std::string::npos) << b.host.err;
    } else {
      EXPECT_EQ(code, k.code) << k.entry;
    }
    EXPECT_EQ(Value("x"), 3) << k.entry;
    EXPECT_FALSE(Inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED) << k.entry;
    EXPECT_EQ(Link(bad), std::make_pair(int64_t(0), int64_t(0)));
  }
  // The failed import left no frame: one undo goes back before the successful one.
  ASSERT_EQ(TVV_Undo(Vars(), id), 0);
  EXPECT_EQ(Value("x"), 0);
}

TEST_F(ImportTest, OddTextsAreHandled) {
  const int64_t a = Entry("A");
  // A null text is empty whatever its length; an explicit length cuts the text.
  ASSERT_EQ(TV_Import(&b.tv, id, a, nullptr, 40), 0);
  EXPECT_EQ(Value("n"), 0);
  ASSERT_EQ(TV_Import(&b.tv, id, a, "abcdefghij", 8), 0);
  EXPECT_EQ(Value("n"), 8);
  const char bytes[] = {'a', 0, 'b', '\n', '\r', char(0xff), 'c'};
  ASSERT_EQ(TV_Import(&b.tv, id, a, bytes, int64_t(sizeof bytes)), 0);
  EXPECT_EQ(Value("n"), double(sizeof bytes));
  // A data header with a malformed expression fails in the handler and changes nothing.
  b.host.err.clear();
  EXPECT_NE(Import(Entry("Sum"), "%TV xdata \"t\"\n[1 2 +\n"), 0);
  EXPECT_EQ(Value("n"), double(sizeof bytes));
}

TEST_F(ImportTest, ExportedTexts) {
  struct Case {
    const char* entry;
    int64_t link;
    std::string text;
  };
  char linkLine[40];
  std::snprintf(linkLine, sizeof linkLine, "%%TV link %02lld 05\n", static_cast<long long>(id));
  const Case cases[] = {
      {"S", -1, "raw text"},
      {"S", 4, "raw text"},  // a plain text carries no link line
      {"T", -1, "%TV xdata \"pair\"\n[1,2]\n"},
      {"T", 5, std::string("%TV xdata \"pair\"\n") + linkLine + "[1,2]\n"},
  };
  for (const Case& k : cases) {
    const char* text = nullptr;
    int64_t length = -1;
    ASSERT_EQ(TV_Export(&b.tv, id, Entry(k.entry, TV_ENTRIES_EXPORT), k.link, &text, &length), 0) << b.host.err;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size_t(length)), k.text) << k.entry << " " << k.link;
  }
}

TEST_F(ImportTest, ExportedDataRoundTripsThroughAnImport) {
  const char* text = nullptr;
  int64_t length = 0;
  const int64_t reason = TVV_UndoReason(Vars(), id);
  ASSERT_EQ(TV_Export(&b.tv, id, Entry("T", TV_ENTRIES_EXPORT), 9, &text, &length), 0) << b.host.err;
  EXPECT_EQ(TVV_UndoReason(Vars(), id), reason) << "an export opens no frame";
  const std::string copy(text, size_t(length));  // the host's pasteboard holds its own copy
  const int64_t sum = Entry("Sum");
  ASSERT_EQ(Import(sum, copy.c_str()), 0) << b.host.err;
  EXPECT_EQ(Value("n"), 3);
  EXPECT_EQ(Link(sum), std::make_pair(id, int64_t(9)));
}

// A record read back from its export is one record whose fields hold what they held.
TEST_F(ImportTest, ExportedRecordRoundTripsThroughAnImport) {
  const char* text = nullptr;
  int64_t length = 0;
  ASSERT_EQ(TV_Export(&b.tv, id, Entry("Rec", TV_ENTRIES_EXPORT), -1, &text, &length), 0) << b.host.err;
  const std::string copy(text, size_t(length));
  ASSERT_EQ(Import(Entry("Rec"), copy.c_str()), 0) << b.host.err << copy;
  EXPECT_EQ(Value("n"), 1111111) << copy;
}

TEST_F(ImportTest, ExportErrors) {
  const int64_t s = Entry("S", TV_ENTRIES_EXPORT), bad = Entry("Bad", TV_ENTRIES_EXPORT);
  struct Case {
    int64_t id;
    int64_t entry;
    bool outs;
    int code;  // -1: any handler error
  };
  const Case cases[] = {
      {99, s, true, TV_ERR_NONEXISTENT_INSTANCE},
      {-1, Entry("A"), true, TV_ERR_UNDEF_ELEMENT},
      {-1, Entry("M", TV_ENTRIES_MENU), true, TV_ERR_UNDEF_ELEMENT},
      {-1, 0, true, TV_ERR_UNDEF_ELEMENT},
      {-1, -3, true, TV_ERR_UNDEF_ELEMENT},
      {-1, s + 1, true, TV_ERR_UNDEF_ELEMENT},
      {-1, INT64_MAX, true, TV_ERR_UNDEF_ELEMENT},
      {-1, s, false, ZIA_ERR_ILLEGAL},
      {-1, bad, true, -1},
  };
  for (const Case& k : cases) {
    const char* text = "x";
    int64_t length = 5;
    b.host.err.clear();
    const int code = TV_Export(&b.tv, k.id < 0 ? id : k.id, k.entry, -1, k.outs ? &text : nullptr,
                               k.outs ? &length : nullptr);
    if (k.code < 0) {
      EXPECT_NE(code, 0);
      EXPECT_NE(b.host.err.find("in export handler"), std::string::npos) << b.host.err;
    } else {
      EXPECT_EQ(code, k.code) << k.entry;
    }
    if (k.outs) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(length, 0);
    }
  }
}

// The export text is written into the block, which grows when the handler runs out of memory: the buffer is
// taken again after the growth.
TEST(ExportGrowth, BufferIsTakenAfterTheBlockGrew) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  int64_t id = -1;
  ASSERT_EQ(b.Load("export \"Rows\" _xdata = size(ones(400), 1)\n", &id), 0) << b.host.err;
  int64_t entry = -1, n = 0;
  const char* title = nullptr;
  ASSERT_EQ(TV_GetNextEntry(b.tv, id, TV_ENTRIES_EXPORT, &entry, &title, &n, nullptr, nullptr), 0);
  b.growCalls = 0;
  const char* text = nullptr;
  int64_t length = 0;
  ASSERT_EQ(TV_Export(&b.tv, id, entry, -1, &text, &length), 0) << b.host.err;
  EXPECT_GT(b.growCalls, 0);
  void* scratch = nullptr;
  int64_t bytes = 0;
  TV_GetTmpMemPlot(b.tv, &scratch, &bytes);
  EXPECT_EQ(text, scratch) << "the free plot memory of the grown block";
  EXPECT_EQ(std::string(text, size_t(length)), "400\n");
}

}  // namespace
