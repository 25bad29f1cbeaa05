// A document's own menus: the lists of menu entries, figures, imports and exports (titles, submenus,
// separators, language sections, the "header" record), running a menu entry, the cached entry states, the
// figure-entry states and the interface features of the "userinterface" statement.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mouse_fixture.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figchoice.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_scaleopts.h"
#include "support/headless_host.h"

namespace {

// Listing options: which kinds of item the caller takes.
enum Takes { kPlain = 0, kSubmenus = 1, kTitles = 2, kBoth = 3 };

// The whole list as text: "[T" a menu title, "<T" a submenu title, ">" a submenu end, "-" a separator, else
// the entry's title; items joined by "|". The code that ended the list follows after "#" unless it is 10042.
std::string List(TV_struct* c, int64_t id, int64_t selector, int takes, std::vector<int64_t>* offsets = nullptr) {
  std::string out;
  int items = 0;
  int64_t it = -1;
  for (int guard = 0; guard < 200; ++guard) {
    const char* title = reinterpret_cast<const char*>(1);
    int64_t n = -1;
    bool sub = true, menu = true;
    const int code = TV_GetNextEntry(c, id, selector, &it, &title, &n, (takes & kSubmenus) ? &sub : nullptr,
                                     (takes & kTitles) ? &menu : nullptr);
    if (code) {
      if (code != TV_ERR_UNDEF_ELEMENT) out += "#" + std::to_string(code);
      return out;
    }
    if (items++) out += "|";
    const std::string text = title ? std::string(title, size_t(n)) : "";
    if (!(takes & kSubmenus)) sub = false;
    if (!(takes & kTitles)) menu = false;
    if (menu) out += "[" + text;
    else if (sub && title) out += "<" + text;
    else if (sub) out += ">";
    else if (!title) out += "-";
    else out += text;
    if (!title) {
      EXPECT_EQ(n, 0);
    }
    if (offsets) offsets->push_back(it);
  }
  ADD_FAILURE() << "the list does not end";
  return out;
}

struct MenuTest : TVMouseTest {
  std::string Menu(int takes) { return List(b.tv, id, TV_ENTRIES_MENU, takes); }
  // Offset of the entry with that title in the selected list.
  int64_t Entry(const std::string& title, int64_t selector = TV_ENTRIES_MENU) {
    int64_t it = -1;
    const char* text = nullptr;
    int64_t n = 0;
    while (TV_GetNextEntry(b.tv, id, selector, &it, &text, &n, nullptr, nullptr) == 0)
      if (text && std::string(text, size_t(n)) == title) return it;
    ADD_FAILURE() << "no entry " << title;
    return -1;
  }
  int Flags(int64_t entry, int64_t stamp, const char* text = nullptr) {
    return TV_GetMenuEntryFlags(&b.tv, id, entry, stamp, text, text ? int64_t(std::strlen(text)) : 0);
  }
  // Language record k (-1: no language) becomes the instance's language.
  void Language(int k) {
    int64_t pos = -1;
    for (int i = 0; i <= k; ++i) ASSERT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_BEGINLANGUAGE), 0);
    Inst()->language = k < 0 ? TV_NO_LANGUAGE : pos;
  }
};

const char* kFig = "figure \"F\"\ndraw plot(1:10, 1:10)\n";

// --- Lists ------------------------------------------------------------------------------------------------------

TEST_F(MenuTest, MenuListsInRecordOrder) {
  struct Case {
    const char* body;  // menu records, placed before the figure
    int takes;
    const char* list;
  };
  const Case cases[] = {
      // Entries before any "beginmenu" come under the implicit title.
      {"menu \"A\" x = 1\nmenu \"B\" x = 2\n", kTitles, "[Settings|A|B"},
      {"menu \"A\" x = 1\nmenu \"B\" x = 2\n", kPlain, "A|B"},
      {"menu \"A\" x = 1\nmenu \"B\" x = 2\n", kSubmenus, "A|B"},
      // A separator is never first, never twice in a row, never after the last entry.
      {"separator\nmenu \"A\" x = 1\nseparator\nseparator\nmenu \"B\" x = 2\nseparator\n", kPlain, "A|-|B"},
      {"separator\nmenu \"A\" x = 1\nseparator\nseparator\nmenu \"B\" x = 2\nseparator\n", kTitles,
       "[Settings|A|-|B"},
      // Menus: titles for a caller that takes them, separators for one that does not.
      {"beginmenu \"M\"\nmenu \"A\" x = 1\nendmenu\nbeginmenu \"N\"\nmenu \"B\" x = 2\nendmenu\n", kTitles,
       "[M|A|[N|B"},
      {"beginmenu \"M\"\nmenu \"A\" x = 1\nendmenu\nbeginmenu \"N\"\nmenu \"B\" x = 2\nendmenu\n", kPlain, "A|-|B"},
      // A menu title, then a separator before its first entry (only the implicit title is never followed by one).
      {"beginmenu \"M\"\nseparator\nmenu \"A\" x = 1\nendmenu\n", kTitles, "[M|-|A"},
      // An empty submenu is not listed; for a caller without submenus its records are one separator.
      {"menu \"A\" x = 1\nbeginsubmenu \"E\"\nendsubmenu\nmenu \"B\" x = 2\n", kSubmenus, "A|B"},
      {"menu \"A\" x = 1\nbeginsubmenu \"E\"\nendsubmenu\nmenu \"B\" x = 2\n", kPlain, "A|-|B"},
      // Submenus.
      {"menu \"A\" x = 1\nbeginsubmenu \"S\"\nmenu \"B\" x = 2\nendsubmenu\nmenu \"C\" x = 3\n", kSubmenus,
       "A|<S|B|>|C"},
      {"menu \"A\" x = 1\nbeginsubmenu \"S\"\nmenu \"B\" x = 2\nendsubmenu\nmenu \"C\" x = 3\n", kPlain,
       "A|-|B|-|C"},
      // A submenu first: the implicit title comes before it.
      {"beginsubmenu \"S\"\nmenu \"A\" x = 1\nendsubmenu\n", kBoth, "[Settings|<S|A|>"},
      // A "header" record ends the list; a separator before it is still listed.
      {"menu \"A\" x = 1\nheader \"H\"\nmenu \"B\" x = 2\n", kTitles, "[Settings|A"},
      {"menu \"A\" x = 1\nseparator\nheader \"H\"\nmenu \"B\" x = 2\n", kPlain, "A|-"},
      // No entries at all.
      {"separator\nbeginmenu \"M\"\nendmenu\n", kPlain, ""},
      {"", kTitles, ""},
  };
  int n = 0;
  for (const Case& k : cases) {
    // Each case is a document of its own in the one runtime.
    const std::string name = "d" + std::to_string(n++) + ".tv";
    ASSERT_EQ(b.Load((std::string("variable x\n") + k.body + kFig).c_str(), &id, name.c_str()), 0) << k.body;
    std::vector<int64_t> offsets;
    EXPECT_EQ(List(b.tv, id, TV_ENTRIES_MENU, k.takes, &offsets), k.list) << k.body << "takes " << k.takes;
    // The implicit title is returned with iterator 0.
    if (std::string(k.list).rfind("[Settings", 0) == 0) {
      EXPECT_EQ(offsets.at(0), 0) << k.body;
    }
  }
}

// The full document of the host's menus: every kind of item, walked with each caller.
TEST_F(MenuTest, FullMenuWalk) {
  Load("variable x\n"
       "init x = 1\n"
       "beginmenu \"Main\"\n"
       "menu \"Alpha\" x = 1\n"
       "menu \"Beta\" _enable(x > 0) _checkmark(x > 5) x = 2\n"
       "separator\nseparator\n"
       "endmenu\n"
       "beginmenu \"Tools\"\n"
       "separator\n"
       "menu \"Gamma\" x = 3\n"
       "beginsubmenu \"Empty\"\nendsubmenu\n"
       "beginsubmenu \"More\"\nmenu \"Delta\" x = 4\nendsubmenu\n"
       "separator\n"
       "menu \"Eps\" x = 5\n"
       "separator\n"
       "endmenu\n"
       "figure \"F1\"\ndraw plot(1:10, 1:10)\n"
       "figure \"F2\"\ndraw plot(1:10, 2:11)\n"
       "header \"Other\"\n"
       "beginmenu \"Later\"\nmenu \"Hidden\" x = 9\nendmenu\n"
       "figure \"F3\"\ndraw plot(1:10, 3:12)\n");
  EXPECT_EQ(Menu(kBoth), "[Main|Alpha|Beta|-|[Tools|-|Gamma|<More|Delta|>|-|Eps|-");
  EXPECT_EQ(Menu(kPlain), "Alpha|Beta|-|Gamma|-|Delta|-|Eps|-");
  EXPECT_EQ(Menu(kSubmenus), "Alpha|Beta|-|Gamma|<More|Delta|>|-|Eps|-");
  EXPECT_EQ(List(b.tv, id, TV_ENTRIES_FIGURE, kPlain), "F1|F2");
  EXPECT_EQ(List(b.tv, id, TV_ENTRIES_IMPORT, kPlain), "");
  // The offsets returned are the records', in order.
  std::vector<int64_t> offsets;
  (void)List(b.tv, id, TV_ENTRIES_MENU, kTitles, &offsets);
  ASSERT_GE(offsets.size(), 3u);
  EXPECT_EQ(offsets[1], Entry("Alpha"));
  for (size_t i = 2; i < offsets.size(); ++i) EXPECT_GT(offsets[i], offsets[i - 1]);
  int64_t header = 0;
  ASSERT_EQ(TVGetLibOffset(b.tv, id, &header), 0);
  EXPECT_EQ(TVLibWords(b.tv)[header + offsets[1]], TV_REC_MENU);
}

TEST_F(MenuTest, ListsFollowTheSelectedLanguage) {
  Load("variable x\n"
       "menu \"A\" x = 1\n"
       "beginlanguage \"English;en\"\n"
       "menu \"E\" x = 2\nfigure \"FE\"\ndraw plot(1:10, 1:10)\n"
       "endlanguage\n"
       "beginlanguage \"Deutsch;de\"\n"
       "menu \"D\" x = 3\nseparator\nmenu \"D2\" x = 4\n"
       "endlanguage\n"
       "beginlanguage \"Anglais;en\"\n"
       "menu \"E2\" x = 5\n"
       "endlanguage\n"
       "menu \"Z\" x = 6\n"
       "figure \"F\"\ndraw plot(1:10, 1:10)\n");
  struct Case {
    int language;
    const char* menus;
    const char* figures;
  };
  const Case cases[] = {
      {-1, "A|Z", "F"},
      {0, "A|E|E2|Z", "FE|F"},  // the alias section belongs to the same language
      {1, "A|D|-|D2|Z", "F"},
  };
  for (const Case& k : cases) {
    Language(k.language);
    EXPECT_EQ(Menu(kPlain), k.menus) << k.language;
    EXPECT_EQ(List(b.tv, id, TV_ENTRIES_FIGURE, kPlain), k.figures) << k.language;
  }
}

TEST_F(MenuTest, ImportAlternativesAndExports) {
  Load("variable x\n"
       "import \"\" x = 0\n"
       "import \"P\" x = 1\n"
       "import \"\" x = 2\n"
       "import \"\" x = 3\n"
       "import \"Q\" x = 4\n"
       "export \"E1\" _xdata = \"a\"\n"
       "export \"E2\" _xdata = \"b\"\n"
       "header \"H\"\n"
       "export \"E3\" _xdata = \"c\"\n"
       "figure \"F\"\ndraw plot(1:10, 1:10)\n");
  // The first import is listed even without a title; later untitled ones are alternatives.
  EXPECT_EQ(List(b.tv, id, TV_ENTRIES_IMPORT, kPlain), "|P|Q");
  EXPECT_EQ(List(b.tv, id, TV_ENTRIES_EXPORT, kPlain), "E1|E2");
  // The title of an import lies behind its two link words.
  int64_t it = -1, n = 0;
  const char* title = nullptr;
  ASSERT_EQ(TV_GetNextEntry(b.tv, id, TV_ENTRIES_IMPORT, &it, &title, &n, nullptr, nullptr), 0);
  ASSERT_EQ(TV_GetNextEntry(b.tv, id, TV_ENTRIES_IMPORT, &it, &title, &n, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(title, size_t(n)), "P");
  int64_t header = 0;
  ASSERT_EQ(TVGetLibOffset(b.tv, id, &header), 0);
  EXPECT_EQ(title, reinterpret_cast<const char*>(TVLibWords(b.tv) + header + it + 5));
}

TEST_F(MenuTest, BadListRequests) {
  Load((std::string("variable x\nmenu \"A\" x = 1\nmenu \"B\" x = 2\n") + kFig).c_str());
  const int64_t a = Entry("A");
  struct Case {
    int64_t id;  // -1: the document
    int64_t selector;
    int64_t iterator;
    bool nullIterator;
    int code;
  };
  const Case cases[] = {
      {-1, TV_ENTRIES_NONE, -1, false, TV_ERR_UNDEF_ELEMENT},
      {-1, 6, -1, false, ZIA_ERR_ILLEGAL},
      {-1, 3, -1, false, ZIA_ERR_ILLEGAL},
      {-1, -1, -1, false, ZIA_ERR_ILLEGAL},
      {-1, TV_ENTRIES_MENU, -1, true, ZIA_ERR_ILLEGAL},
      {99, TV_ENTRIES_MENU, -1, false, TV_ERR_NONEXISTENT_INSTANCE},
      {-1, TV_ENTRIES_MENU, a + 1, false, TV_ERR_UNDEF_ELEMENT},       // inside a record
      {-1, TV_ENTRIES_MENU, 1 << 30, false, TV_ERR_UNDEF_ELEMENT},     // beyond the records
      {-1, TV_ENTRIES_MENU, INT64_MAX, false, TV_ERR_UNDEF_ELEMENT},
  };
  for (const Case& k : cases) {
    int64_t it = k.iterator, n = 0;
    const char* title = nullptr;
    EXPECT_EQ(TV_GetNextEntry(b.tv, k.id < 0 ? id : k.id, k.selector, k.nullIterator ? nullptr : &it, &title, &n,
                              nullptr, nullptr),
              k.code)
        << k.selector << " " << k.iterator;
  }
  // Null title outputs are allowed.
  int64_t it = -1;
  EXPECT_EQ(TV_GetNextEntry(b.tv, id, TV_ENTRIES_MENU, &it, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(it, a);
  // A plain instance without records has no list.
  int64_t plain = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &plain), 0);
  it = -1;
  EXPECT_EQ(TV_GetNextEntry(b.tv, plain, TV_ENTRIES_MENU, &it, nullptr, nullptr, nullptr, nullptr),
            TV_ERR_NONEXISTENT_INSTANCE);
}

// --- Running an entry -------------------------------------------------------------------------------------------

const char* kRun =
    "variable got y w\n"
    "init got = 0\n"
    "make y = 2 * got\n"
    "menu \"Set\" got = 7\n"
    "menu \"Fail\" got = nofunction(1)\n"
    "menu \"Cancel\" cancel\n"
    "menu \"Partial\" got = partial(5)\n"
    "menu \"SetP\" _param = 5\n"
    "menu \"GetP\" got = _param\n"
    "figure \"F\"\n"
    "draw plot(1:10, y * ones(1, 10), 'r', 7)\n"
    "watch {got} w = got\n"
    "functions {@\n"
    "function r = partial(v)\n  r = v;\n  cancel(false);\nend\n"
    "@}\n";

TEST_F(MenuTest, EntryHandlerRunsInAnUndoFrame) {
  Load(kRun);
  TVHeadlessHost host(&b.tv);
  host.views.push_back({id, {}});
  const int64_t frames = d->Frames();
  Inst()->updateFlags = 0;
  ASSERT_EQ(host.Finish(TV_ExecMenuCmd(&b.tv, id, Entry("Set"))), 0) << b.host.err;
  EXPECT_EQ(d->Var("got"), 7);
  EXPECT_EQ(d->Var("y"), 14) << "made again for the rebuild";
  EXPECT_EQ(d->Var("w"), 7) << "the watch handler ran";
  EXPECT_EQ(d->Frames(), frames + 1);
  EXPECT_EQ(d->FrameReason(), TV_UNDO_MENU);
  EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED);
  EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_MENU_STATES) << "the variables changed";
  ASSERT_FALSE(host.log.empty());
  EXPECT_EQ(host.log[0], "show " + std::to_string(id));
  ASSERT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(d->Var("got"), 0) << "undo steps back over the entry";
}

// The handler runs on the selected subplot: its _param is that subplot's.
TEST_F(MenuTest, EntryHandlerGetsTheSelectedSubplot) {
  Load(kRun);
  ASSERT_EQ(TV_ExecMenuCmd(&b.tv, id, Entry("SetP")), 0) << b.host.err;
  ASSERT_EQ(TV_ExecMenuCmd(&b.tv, id, Entry("GetP")), 0) << b.host.err;
  EXPECT_EQ(d->Var("got"), 5);
}

TEST_F(MenuTest, FailingEntriesLeaveNoFrame) {
  Load(kRun);
  struct Case {
    const char* entry;
    int code;
    int64_t addedFrames;
    double got;
  };
  const Case cases[] = {
      {"Cancel", 0, 0, 0},
      {"Fail", ZIA_ERR_UNDEF_FUN, 0, 0},
      {"Partial", 0, 1, 0},  // a partial cancel succeeds, its output unassigned
  };
  b.host.err.clear();
  for (const Case& k : cases) {
    const int64_t frames = d->Frames();
    EXPECT_EQ(TV_ExecMenuCmd(&b.tv, id, Entry(k.entry)), k.code) << k.entry;
    EXPECT_EQ(d->Frames(), frames + k.addedFrames) << k.entry;
    EXPECT_EQ(d->Var("got"), k.got) << k.entry;
  }
  EXPECT_EQ(b.host.err, "Undefined function 'nofunction'\nin menu handler (5)\n");
}

// What the handler left in the update flags is carried out after it: recompiling (which asks for the reset),
// the reset (init handlers again), or else the language change (the section's init handlers).
TEST_F(MenuTest, UpdateFlagsAfterTheHandler) {
  Load("variable got lang\n"
       "init got = 0\n"
       "init lang = 0\n"
       "beginlanguage \"English;en\"\n"
       "init lang = 1\n"
       "endlanguage\n"
       "menu \"Set\" got = 7\n"
       "menu \"Clear\" lang = 0\n"
       "figure \"F\"\ndraw plot(1:10, 1:10)\n");
  Language(0);
  struct Case {
    int32_t preset;
    double got;     // 0 after a reset
    double lang;    // 1 after the language's init handlers
    int32_t still;  // flags left for the next update
  };
  const Case cases[] = {
      {0, 7, 0, 0},
      {TV_UPDATE_RESET, 0, 1, 0},  // the reset runs every visible init handler
      {TV_UPDATE_RECOMPILE, 0, 1, 0},
      {TV_UPDATE_LANGUAGE, 7, 1, 0},
      {TV_UPDATE_RESET | TV_UPDATE_LANGUAGE, 0, 1, TV_UPDATE_LANGUAGE},  // a reset instead of the change
  };
  const int32_t handled = TV_UPDATE_RESET | TV_UPDATE_RECOMPILE | TV_UPDATE_LANGUAGE;
  for (const Case& k : cases) {
    ASSERT_EQ(TV_ExecMenuCmd(&b.tv, id, Entry("Clear")), 0);
    Inst()->updateFlags = k.preset;
    ASSERT_EQ(TV_ExecMenuCmd(&b.tv, id, Entry("Set")), 0) << k.preset << b.host.err;
    EXPECT_EQ(d->Var("got"), k.got) << k.preset;
    EXPECT_EQ(d->Var("lang"), k.lang) << k.preset;
    EXPECT_EQ(Inst()->updateFlags & handled, k.still) << k.preset;
    EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED) << k.preset;
  }
}

TEST_F(MenuTest, EntryOffsetsThatNameNoMenuEntry) {
  Load(kRun);
  const int64_t figure = Entry("F", TV_ENTRIES_FIGURE);
  const int64_t set = Entry("Set");
  const int64_t frames = d->Frames();
  for (int64_t entry : {int64_t(-1), int64_t(0), set + 1, set + 2, figure, int64_t(1) << 40, INT64_MIN})
    EXPECT_EQ(TV_ExecMenuCmd(&b.tv, id, entry), TV_ERR_UNDEF_ELEMENT) << entry;
  EXPECT_EQ(TV_ExecMenuCmd(&b.tv, 99, set), TV_ERR_NONEXISTENT_INSTANCE);
  EXPECT_EQ(d->Frames(), frames);
  EXPECT_EQ(d->Var("got"), 0);
}

// --- Entry states -------------------------------------------------------------------------------------------------

const char* kStates =
    "variable x p\n"
    "init x = 0\n"
    "menu \"A\" _enable(x > 0) _checkmark(x > 5) x = x + 1\n"
    "menu \"B\" x = 0\n"
    "menu \"P\" _enable(true) _param = x\n"
    "menu \"Q\" _param = x\n"
    "menu \"Err\" _enable(nofunction(1)) _checkmark(nofunction(2)) x = 1\n"
    "menu \"Text\" _enable(\"abc\") _checkmark(\"abc\") x = 1\n"
    "beginlanguage \"English;en\"\n"
    "import \"I1\" _enable(false) x = 1\n"
    "import \"\" _enable(length(_xdata) > 3) x = 2\n"
    "import \"I2\" x = 3\n"
    "endlanguage\n"
    "beginlanguage \"Deutsch;de\"\n"
    "export \"E\" _enable(x > 1) _xdata = \"t\"\n"
    "endlanguage\n"
    "figure \"F\"\n"
    "draw plot(1:10, 1:10)\n";

TEST_F(MenuTest, StatesFromConditionsAreCachedUntilStaleOrNewStamp) {
  Load(kStates);
  const int64_t a = Entry("A"), bEntry = Entry("B"), e = Entry("Err"), t = Entry("Text");
  Language(0);
  const int64_t i1 = Entry("I1", TV_ENTRIES_IMPORT), i2 = Entry("I2", TV_ENTRIES_IMPORT);
  Language(1);
  const int64_t ex = Entry("E", TV_ENTRIES_EXPORT);
  Language(-1);
  b.host.err.clear();

  // x = 0.
  EXPECT_EQ(Flags(a, 1), 0);
  EXPECT_FALSE(Inst()->updateFlags & TV_UPDATE_MENU_STATES);
  EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED);
  int64_t stamp = 0;
  std::memcpy(&stamp, Inst()->menuEntryCache + TV_CACHE_STAMP, sizeof stamp);
  EXPECT_EQ(stamp, 1);
  EXPECT_EQ(b.tv->fnUserData.instance, -1);
  struct Case {
    int64_t entry;
    int state;
  };
  // Every section counts (the language does not matter); a failing condition or a result that is not a
  // logical scalar enables and does not check-mark.
  const Case atZero[] = {{a, 0}, {bEntry, 1}, {e, 1}, {t, 1}, {i1, 0}, {i2, 1}, {ex, 0}};
  for (const Case& k : atZero) EXPECT_EQ(Flags(k.entry, 1), k.state) << k.entry;
  EXPECT_NE(b.host.err.find("in _enable handler"), std::string::npos);
  EXPECT_NE(b.host.err.find("in _checkmark handler"), std::string::npos);

  // The alternative's condition reads the host's text: its bit is ORed into the titled import's slot.
  EXPECT_EQ(Flags(i1, 2, "abcd"), 1);
  EXPECT_EQ(Flags(i1, 3, "ab"), 0);

  // Running entries changes x and marks the cache stale.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(TV_ExecMenuCmd(&b.tv, id, a), 0);
  ASSERT_TRUE(Inst()->updateFlags & TV_UPDATE_MENU_STATES);
  const Case atSix[] = {{a, 3}, {ex, 1}, {i1, 0}};
  for (const Case& k : atSix) EXPECT_EQ(Flags(k.entry, 3, "ab"), k.state) << k.entry;

  // Back to 0 behind the cache's back: the same stamp keeps the old states, a new one refreshes them.
  ASSERT_EQ(TV_ExecMenuCmd(&b.tv, id, bEntry), 0);
  Inst()->updateFlags &= ~TV_UPDATE_MENU_STATES;
  EXPECT_EQ(Flags(a, 3, "ab"), 3);
  EXPECT_EQ(Flags(a, 4, "ab"), 0);
}

TEST_F(MenuTest, ParamEntriesWithoutSelectedSubplot) {
  Load(kStates);
  const int64_t p = Entry("P"), q = Entry("Q"), a = Entry("A");
  EXPECT_TRUE(DoesEntryUseParam(b.tv, id, TV_ENTRIES_MENU, p));
  EXPECT_FALSE(DoesEntryUseParam(b.tv, id, TV_ENTRIES_MENU, a));
  EXPECT_FALSE(DoesEntryUseParam(b.tv, id, TV_ENTRIES_IMPORT, p)) << "not an import record";
  EXPECT_FALSE(DoesEntryUseParam(b.tv, 99, TV_ENTRIES_MENU, p));
  EXPECT_FALSE(DoesEntryUseParam(b.tv, id, TV_ENTRIES_MENU, p + 1));
  // One subplot: the condition decides.
  EXPECT_EQ(Flags(p, 1), 1);
  EXPECT_EQ(Flags(q, 1), 1);
  // A 2 x 2 grid with nothing selected: the condition is false without being called; an entry without
  // condition keeps its state.
  ASSERT_EQ(TV_SetSubPlotArray(&b.tv, id, 2, 2), 0);
  Inst()->selection = 0;
  Inst()->updateFlags |= TV_UPDATE_MENU_STATES;
  EXPECT_EQ(Flags(p, 1), 0);
  EXPECT_EQ(Flags(q, 1), 1);
  Inst()->selection = 2;
  EXPECT_EQ(Flags(p, 2), 1);
}

TEST_F(MenuTest, StatesOfLanguagesAndOtherOffsets) {
  Load(kStates);
  int64_t en = -1, de = -1;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &en, TV_REC_BEGINLANGUAGE), 0);
  de = en;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &de, TV_REC_BEGINLANGUAGE), 0);
  Language(1);
  EXPECT_EQ(Flags(de, 1), 3);
  EXPECT_EQ(Flags(en, 1), 1);
  const int64_t a = Entry("A");
  for (int64_t entry : {int64_t(-5), int64_t(0), a + 1, Entry("F", TV_ENTRIES_FIGURE), int64_t(1) << 40, INT64_MAX})
    EXPECT_EQ(Flags(entry, 1), 1) << entry;
  EXPECT_EQ(TV_GetMenuEntryFlags(&b.tv, 99, a, 1, nullptr, 0), 0);
  EXPECT_EQ(TV_GetMenuEntryFlags(&b.tv, id, a, 1, "abc", -4), 0) << "a negative length is no text";
}

// Entries beyond the 64th of a kind have no slot and report enabled; the first 64 keep their own.
TEST_F(MenuTest, SixtyFourSlotsPerKind) {
  std::string doc = "variable x\ninit x = 0\n";
  for (int i = 0; i < 66; ++i) doc += "menu \"M" + std::to_string(i) + "\" _enable(x > 0) x = 1\n";
  Load((doc + kFig).c_str());
  EXPECT_EQ(Flags(Entry("M0"), 1), 0);
  EXPECT_EQ(Flags(Entry("M63"), 1), 0);
  EXPECT_EQ(Flags(Entry("M64"), 1), 1);
  EXPECT_EQ(Flags(Entry("M65"), 1), 1);
}

// --- Figure entries ---------------------------------------------------------------------------------------------

TEST_F(MenuTest, FigureEntryStates) {
  Load("figure \"F1\"\ndraw plot(1:10, 1:10)\nfigure \"F2\"\ndraw plot(1:10, 2:11)\n");
  const int64_t f1 = Entry("F1", TV_ENTRIES_FIGURE), f2 = Entry("F2", TV_ENTRIES_FIGURE);
  ASSERT_EQ(Inst()->subplots[0].figure, f1);
  struct Case {
    int64_t rows, cols, selection;
    bool free;
    int64_t maxSubplots;
    int64_t entry;
    int flags;
  };
  const Case cases[] = {
      {1, 1, 0, false, 30, f1, 3},   // 1 x 1: choosable; the one subplot shows F1
      {1, 1, 0, false, 30, f2, 1},
      {2, 2, 0, false, 30, f1, 0},   // nothing selected in a grid
      {2, 2, 1, false, 30, f1, 3},   // subplot 0 selected, showing F1
      {2, 2, 1, false, 30, f2, 1},
      {2, 2, 3, false, 30, f1, 1},   // two selected: no single one
      {2, 1, 0, true, 30, f1, 1},    // free layout with room: choosing adds a subplot
      {2, 1, 0, true, 30, TV_FIGURE_NOT_FOUND, 0},
      {2, 1, 0, true, 2, f1, 0},     // no room left
      {2, 1, 1, true, 2, f1, 3},     // free layout with a selection
  };
  for (const Case& k : cases) {
    TVInstance* inst = Inst();
    inst->rows = k.rows;
    inst->cols = k.cols;
    inst->selection = k.selection;
    inst->freeLayout = k.free;
    inst->maxSubplots = k.maxSubplots;
    EXPECT_EQ(TV_GetFigureFlags(b.tv, id, k.entry), k.flags)
        << k.rows << "x" << k.cols << " sel " << k.selection << " free " << k.free << " entry " << k.entry;
  }
  EXPECT_EQ(TV_GetFigureFlags(b.tv, 99, f1), 0);
}

// --- Interface features ---------------------------------------------------------------------------------------

TEST(MenuFeatures, UserInterfaceOptionsWithholdFeatures) {
  struct Case {
    const char* options;
    std::vector<int64_t> withheld;  // of the codes 1 .. 12
  };
  const Case cases[] = {
      {"", {}},
      {"userinterface noappmenus\n", {1, 2, 3, 4, 5, 6}},
      {"userinterface noappmenus appmenus\n", {4}},  // the plot-choice bit stays
      {"userinterface noplotchoice\n", {4, 7}},
      {"userinterface nofigoptions\n", {8}},
      {"userinterface noplotchoice, nofigoptions\n", {4, 7, 8, 9}},
      {"userinterface noselectall\n", {10}},
      {"userinterface notoolbar\n", {11}},
      {"userinterface noresize\n", {12}},
  };
  for (const Case& k : cases) {
    TVTestBlock b;
    ASSERT_EQ(b.Start(4 << 20), 0);
    int64_t id = -1;
    ASSERT_EQ(b.Load((std::string(k.options) + kFig).c_str(), &id), 0) << k.options << b.host.err;
    ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
    std::string expected, allowed;
    for (int64_t f = 0; f < 14; ++f) {
      bool withheld = f < 1 || f > 12;  // unknown codes are never allowed
      for (int64_t w : k.withheld) withheld |= w == f;
      expected += withheld ? '0' : '1';
      allowed += TV_HasUIFeature(b.tv, id, f) ? '1' : '0';
    }
    EXPECT_EQ(allowed, expected) << k.options;
    EXPECT_FALSE(TV_HasUIFeature(b.tv, id, -1));
    EXPECT_FALSE(TV_HasUIFeature(b.tv, id, INT64_MAX));
    EXPECT_FALSE(TV_HasUIFeature(b.tv, id + 1, 1)) << "no such instance";
    // The figure options the scale offers are withheld with feature 8.
    constexpr int64_t kFigureOptions = 0x1F80000, kOther = 0x3;
    TVGetInstance(b.tv, id)->subplots[0].scale.userKindMask = kFigureOptions | kOther;
    int64_t enabled = 0;
    TV_GetScaleOptions(b.tv, id, nullptr, &enabled, nullptr);
    const bool withheld = std::find(k.withheld.begin(), k.withheld.end(), 8) != k.withheld.end();
    EXPECT_EQ(enabled, withheld ? kOther : kFigureOptions | kOther) << k.options;
  }
}

TEST(MenuFeatures, RemovedCommandSetsExactlyItsBit) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(4 << 20), 0);
  int64_t id = -1;
  ASSERT_EQ(b.Load((std::string("userinterface remove:edit/select-all, remove:layout/2x3\n") + kFig).c_str(), &id),
            0)
      << b.host.err;
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0);
  std::string removed;
  for (int64_t n = -1; n <= 130; ++n)
    if (TV_IsGUICommandRemoved(b.tv, id, n)) removed += std::to_string(n) + " ";
  EXPECT_EQ(removed, "10 56 ");
  EXPECT_FALSE(TV_IsGUICommandRemoved(b.tv, id + 1, 10));
  EXPECT_TRUE(TV_HasUIFeature(b.tv, id, TV_FEATURE_SELECT_ALL)) << "removing a command is not an option bit";
}

}  // namespace
