// A document's own menus in the figure window: the menu bar gets one menu per menu title with the document's
// entries, submenus and separators, and a figure list; the entries' states come from the runtime when a menu
// is about to show; choosing an entry runs its handler (undoable, the figure marked for display) or chooses a
// figure, and nothing runs while the runtime is busy.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <cstring>
#include <string>

#include "fig_fixture.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_layout.h"
#include "shell/doc_menus.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"

namespace {

constexpr int kW = 320, kH = 240;

const char* const kFigures =
    "figure \"F\"\n"
    "draw plot(1:3, [x, x, x])\n"
    "figure \"G\"\n"
    "draw plot(1:3, 1:3)\n";

// A menu as text: entries by title, "-" a separator, "<T:...>" a submenu with its items; joined by "|".
std::string Describe(const QMenu* menu) {
  std::string out;
  for (const QAction* item : menu->actions()) {
    if (!out.empty()) out += "|";
    if (item->isSeparator())
      out += "-";
    else if (item->menu())
      out += "<" + item->text().toStdString() + ":" + Describe(item->menu()) + ">";
    else
      out += item->text().toStdString();
  }
  return out;
}

// The document's menus of the window as "[Title]items" blocks, the figure menu included.
std::string DescribeBar(TVFigWinObjC& window) {
  std::string out;
  for (const QMenu* menu : window.docMenus()->menus())
    out += "[" + menu->title().toStdString() + "]" + Describe(menu);
  if (const QMenu* figures = window.docMenus()->figureMenu())
    out += "{" + figures->title().toStdString() + "}" + Describe(figures);
  return out;
}

// The entry titled `title` anywhere in the menu and its submenus, else null.
QAction* Find(QMenu* menu, const char* title) {
  for (QAction* item : menu->actions()) {
    if (item->menu()) {
      if (QAction* found = Find(item->menu(), title)) return found;
    } else if (item->text() == QString::fromUtf8(title)) {
      return item;
    }
  }
  return nullptr;
}

struct DocMenusTest : ::testing::Test {
  void SetUp() override { TVFigBindForwarders(TVFigRuntimeForwarders()); }
  void TearDown() override { TVFigBindForwarders(TVFigForwarders{}); }
};

TEST_F(DocMenusTest, MenuBarFollowsTheDocumentsMenus) {
  struct Case {
    const char* menus;  // menu records, before the figures
    const char* bar;    // the document's menus in the menu bar
  };
  const Case cases[] = {
      {"beginmenu \"Doc\"\n"
       "menu \"Add\" _enable(x < 2) x = x + 1\n"
       "menu \"Flag\" _checkmark(flag == 1) flag = 1 - flag\n"
       "separator\n"
       "beginsubmenu \"More\"\n"
       "menu \"Reset\" x = 0\n"
       "endsubmenu\n"
       "menu \"Last\" x = 7\n"
       "endmenu\n",
       "[Doc]Add|Flag|-|<More:Reset>|Last{Plots}Remove|-|F|G"},
      // Entries without menu titles go under the implicit one; every title gets a menu of its own.
      {"menu \"A\" x = 1\nseparator\nmenu \"B\" x = 2\n", "[Settings]A|-|B{Plots}Remove|-|F|G"},
      {"beginmenu \"M\"\nmenu \"B\" x = 2\nendmenu\nbeginmenu \"N\"\nmenu \"C\" x = 3\nendmenu\n",
       "[M]B[N]C{Plots}Remove|-|F|G"},
      // A menu without entries is not offered; no menus at all leaves only the figure list.
      {"beginmenu \"Empty\"\nendmenu\nbeginmenu \"M\"\nmenu \"B\" x = 2\nendmenu\n", "[M]B{Plots}Remove|-|F|G"},
      {"", "{Plots}Remove|-|F|G"},
      // A document that withholds the figure choice has no figure list.
      {"userinterface noplotchoice\nmenu \"A\" x = 1\n", "[Settings]A"},
  };
  for (const Case& k : cases) {
    FigDocument doc;
    const std::string source = std::string("variable x, flag\ninit x = 0\n") + k.menus + kFigures;
    ASSERT_EQ(doc.load(source.c_str(), "menus.tv", kW, kH), 0) << doc.output.toStdString() << k.menus;
    TVFigWinObjC window(doc.bridge.get(), doc.id);
    EXPECT_EQ(DescribeBar(window), k.bar) << k.menus;
    // The document's menus come after the window's own, in the menu bar.
    const QList<QAction*> bar = window.menuBar()->actions();
    ASSERT_EQ(bar.size(), window.docMenus()->menus().size() + (window.docMenus()->figureMenu() ? 1 : 0) + 3);
    EXPECT_EQ(bar[0]->text(), QString("File"));
    EXPECT_EQ(bar[1]->text(), QString("Edit"));
    EXPECT_EQ(bar[2]->text(), QString("View"));
    // Building again gives the same menus, not a second set.
    EXPECT_EQ(window.docMenus()->rebuild(), 0);
    EXPECT_EQ(DescribeBar(window), k.bar) << k.menus;
    EXPECT_EQ(window.menuBar()->actions().size(), bar.size());
    // A requested rebuild waits until the current event is done (an entry of the old menus may be running).
    QPointer<QMenu> old = window.docMenus()->figureMenu();
    window.docMenus()->scheduleRebuild();
    window.docMenus()->scheduleRebuild();
    EXPECT_EQ(window.docMenus()->figureMenu(), old.data());
    QCoreApplication::processEvents();
    if (old || window.docMenus()->figureMenu()) {
      EXPECT_TRUE(old.isNull()) << k.menus;
    }
    EXPECT_EQ(DescribeBar(window), k.bar) << k.menus;
    EXPECT_EQ(window.menuBar()->actions().size(), bar.size());
  }
}

const char* const kDoc =
    "variable x, flag\n"
    "init x = 0\n"
    "init flag = 0\n"
    "beginmenu \"Doc\"\n"
    "menu \"Add\" _enable(x < 2) x = x + 1\n"
    "menu \"Flag\" _checkmark(flag == 1) flag = 1 - flag\n"
    "menu \"Never\" _enable(false) x = 100\n"
    "menu \"Paste\" _enable(length(_xdata) > 3) x = 5\n"
    "separator\n"
    "beginsubmenu \"More\"\n"
    "menu \"Reset\" x = 0\n"
    "menu \"Broken\" x = nofunction(1)\n"
    "endsubmenu\n"
    "endmenu\n";

TEST_F(DocMenusTest, EntriesShowTheirStatesAndRunTheirHandlers) {
  FigDocument doc;
  const std::string source = std::string(kDoc) + kFigures;
  ASSERT_EQ(doc.load(source.c_str(), "run.tv", kW, kH), 0) << doc.output.toStdString();
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = window.figView();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  view->repaint();
  QTest::qWait(50);
  ASSERT_EQ(window.docMenus()->menus().size(), 1);
  QMenu* menu = window.docMenus()->menus().first();
  QAction* add = Find(menu, "Add");
  QAction* flag = Find(menu, "Flag");
  QAction* never = Find(menu, "Never");
  QAction* reset = Find(menu, "Reset");
  QAction* broken = Find(menu, "Broken");
  ASSERT_TRUE(add && flag && never && reset && broken);
  // The submenu holds its entries.
  QMenu* more = qobject_cast<QMenu*>(reset->parent());
  ASSERT_NE(more, nullptr);

  // States as the menu is about to show: `got` is "e" enabled, "d" disabled, then "c" when check-marked.
  auto states = [&] {
    emit menu->aboutToShow();
    emit more->aboutToShow();
    std::string got;
    for (QAction* item : {add, flag, never, reset}) {
      got += item->isEnabled() ? "e" : "d";
      if (item->isChecked()) got += "c";
    }
    return got;
  };
  auto choose = [&](QAction* item) {
    QTest::qWait(1);
    view->repaint();
    EXPECT_FALSE(view->needsDisplay());
    item->trigger();
  };

  struct Step {
    const char* choose;  // the entry chosen, or "undo"
    double x, flag;      // the variables afterwards
    const char* states;  // add, flag, never, reset
  };
  const Step steps[] = {
      {"", 0, 0, "eede"},
      {"Add", 1, 0, "eede"},
      {"Add", 2, 0, "dede"},  // the enable condition now fails
      {"Flag", 2, 1, "decde"},
      {"undo", 2, 0, "dede"},
      {"undo", 1, 0, "eede"},
      {"Reset", 0, 0, "eede"},
  };
  for (const Step& s : steps) {
    const std::string what = s.choose;
    if (what == "undo") {
      EXPECT_EQ(view->undoManager()->undo(), 0);
    } else if (!what.empty()) {
      choose(Find(menu, s.choose));
      // The handler rebuilt the figure: the view is marked for display.
      EXPECT_TRUE(view->needsDisplay()) << what;
    }
    EXPECT_EQ(doc.scalar("x"), s.x) << what;
    EXPECT_EQ(doc.scalar("flag"), s.flag) << what;
    EXPECT_EQ(states(), s.states) << what;
  }
  EXPECT_TRUE(window.message()->text().isEmpty()) << window.message()->text().toStdString();

  // A failing handler changes nothing and says why in the status line; it leaves no undo frame behind.
  broken->trigger();
  EXPECT_EQ(doc.scalar("x"), 0);
  EXPECT_FALSE(window.message()->text().isEmpty());
  EXPECT_EQ(view->undoManager()->undo(), 0);  // undoes "Reset", not the failed call
  EXPECT_EQ(doc.scalar("x"), 1);

  // The conditions see the clipboard's text, read again whenever the clipboard changes.
  QAction* paste = Find(menu, "Paste");
  ASSERT_NE(paste, nullptr);
  for (const char* text : {"ab", "abcdef", "", "abcd"}) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    emit menu->aboutToShow();
    EXPECT_EQ(paste->isEnabled(), std::strlen(text) > 3) << text;
  }

  // While the runtime is busy nothing runs and the states stay as they are.
  {
    TVObjC::Busy busy(*doc.bridge);
    add->trigger();
    EXPECT_EQ(states(), "eede");
  }
  EXPECT_EQ(doc.scalar("x"), 1);
  EXPECT_EQ(window.docMenus()->execMenuEntry(add->data().toLongLong()), 0);
  EXPECT_EQ(doc.scalar("x"), 2);
  // An offset that names no menu entry is refused.
  EXPECT_EQ(window.docMenus()->execMenuEntry(1), TV_ERR_UNDEF_ELEMENT);
}

TEST_F(DocMenusTest, FigureListChoosesTheShownFigure) {
  FigDocument doc;
  ASSERT_EQ(doc.load((std::string("variable x\ninit x = 1\n") + kFigures).c_str(), "figs.tv", kW, kH), 0)
      << doc.output.toStdString();
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  QMenu* figures = window.docMenus()->figureMenu();
  ASSERT_NE(figures, nullptr);
  QAction* f = Find(figures, "F");
  QAction* g = Find(figures, "G");
  ASSERT_TRUE(f && g);
  auto checks = [&] {
    emit figures->aboutToShow();
    return std::string(f->isChecked() ? "F" : "") + (g->isChecked() ? "G" : "");
  };
  // The single subplot is selected and shows the first figure; the mark follows the choice.
  EXPECT_EQ(checks(), "F");
  EXPECT_TRUE(f->isEnabled() && g->isEnabled());
  g->trigger();
  EXPECT_EQ(checks(), "G");
  EXPECT_EQ(TV_GetSubPlot(doc.tv(), doc.id, -1, -1), g->data().toLongLong());
  f->trigger();
  EXPECT_EQ(checks(), "F");
  // "Remove" empties the selected subplot: no figure is marked.
  QAction* remove = Find(figures, TVDocMenus::kRemoveFigureTitle);
  ASSERT_NE(remove, nullptr);
  remove->trigger();
  EXPECT_EQ(checks(), "");
  EXPECT_LT(TV_GetSubPlot(doc.tv(), doc.id, -1, -1), 0);
}

}  // namespace

namespace {

const char* const kExchangeDoc =
    "variable x\n"
    "init x = 0\n"
    "import \"\" _enable(length(_xdata) > 3) x = length(_xdata)\n"
    "import \"\" x = -1\n"
    "import \"Sum\" x = sum(sum(_xdata))\n"
    "import \"Broken\" x = nofunction(1)\n"
    "export \"Raw\" _xdata = 'raw text'\n"
    "export \"Pair\" [_xdatatype, _xdata] = deal('pair', [1 2])\n"
    "export \"Broken\" _xdata = nofunction(2)\n";

// "Paste As" hands the clipboard's text to an import (one undo step); "Copy As" puts an export's text on the
// clipboard; failures change neither the document nor the clipboard.
TEST_F(DocMenusTest, PasteAndCopyThroughImportsAndExports) {
  FigDocument doc;
  const std::string source = std::string(kExchangeDoc) + kFigures;
  ASSERT_EQ(doc.load(source.c_str(), "exchange.tv", kW, kH), 0) << doc.output.toStdString();
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = window.figView();
  QMenu* paste = window.docMenus()->pasteMenu();
  QMenu* copy = window.docMenus()->copyMenu();
  ASSERT_TRUE(paste && copy);
  EXPECT_EQ(Describe(paste), std::string(TVDocMenus::kUntitledImportTitle) + "|Sum|Broken");
  EXPECT_EQ(Describe(copy), "Raw|Pair|Broken");
  // Both stand in the menu bar before the figure list.
  const QList<QAction*> bar = window.menuBar()->actions();
  const qsizetype at = bar.indexOf(paste->menuAction());
  ASSERT_GE(at, 0);
  EXPECT_EQ(bar.indexOf(copy->menuAction()), at + 1);
  EXPECT_EQ(bar.indexOf(window.docMenus()->figureMenu()->menuAction()), at + 2);

  QClipboard* clipboard = QGuiApplication::clipboard();
  struct Step {
    const char* menu;     // "paste", "copy" or "undo"
    const char* entry;
    const char* before;   // the clipboard's text set first (null: as it is)
    bool ok;
    double x;
    const char* after;    // the clipboard afterwards
  };
  const Step steps[] = {
      {"paste", TVDocMenus::kUntitledImportTitle, "abcdef", true, 6, "abcdef"},
      {"paste", TVDocMenus::kUntitledImportTitle, "ab", true, -1, "ab"},  // the alternative
      {"undo", "", nullptr, true, 6, "ab"},
      {"copy", "Pair", nullptr, true, 6, "%TV xdata \"pair\"\n[1,2]\n"},
      {"paste", "Sum", nullptr, true, 3, "%TV xdata \"pair\"\n[1,2]\n"},
      {"copy", "Raw", nullptr, true, 3, "raw text"},
      {"copy", "Broken", nullptr, false, 3, "raw text"},
      {"paste", "Broken", nullptr, false, 3, "raw text"},
      {"undo", "", nullptr, true, 6, "raw text"},  // the failed paste left no undo step
  };
  for (const Step& s : steps) {
    const std::string what = std::string(s.menu) + " " + s.entry;
    if (s.before) clipboard->setText(QString::fromUtf8(s.before));
    window.message()->clear();
    if (std::strcmp(s.menu, "undo") == 0) {
      EXPECT_EQ(view->undoManager()->undo(), 0);
    } else {
      QAction* item = Find(std::strcmp(s.menu, "paste") == 0 ? paste : copy, s.entry);
      ASSERT_NE(item, nullptr) << what;
      item->trigger();
      EXPECT_EQ(window.message()->text().isEmpty(), s.ok) << what;
    }
    EXPECT_EQ(doc.scalar("x"), s.x) << what;
    EXPECT_EQ(clipboard->text().toStdString(), s.after) << what;
  }

  QAction* untitled = Find(paste, TVDocMenus::kUntitledImportTitle);
  ASSERT_NE(untitled, nullptr);
  // While the runtime is busy nothing is pasted or copied.
  clipboard->setText(QStringLiteral("abcdefgh"));
  {
    TVObjC::Busy busy(*doc.bridge);
    untitled->trigger();
    Find(copy, "Raw")->trigger();
  }
  EXPECT_EQ(doc.scalar("x"), 6);
  EXPECT_EQ(clipboard->text().toStdString(), "abcdefgh");
  EXPECT_EQ(window.docMenus()->pasteEntry(untitled->data().toLongLong()), 0);
  EXPECT_EQ(doc.scalar("x"), 8);
  EXPECT_EQ(window.docMenus()->copyEntry(1), TV_ERR_UNDEF_ELEMENT);
  EXPECT_EQ(window.docMenus()->pasteEntry(1), TV_ERR_UNDEF_ELEMENT);
}

// A document without imports or exports gets neither menu.
// The document's languages in a menu of their own (a second section of a language is no second entry); the
// current one is checked, and choosing another shows the menus of its sections.
TEST_F(DocMenusTest, LanguageMenuSelectsTheLanguage) {
  FigDocument doc;
  const std::string source = std::string("variable x\ninit x = 0\nmenu \"A\" x = 1\n") +
                             "beginlanguage \"English;en\"\nmenu \"E\" x = 2\nendlanguage\n"
                             "beginlanguage \"Deutsch;de\"\nmenu \"D\" x = 3\nendlanguage\n"
                             "beginlanguage \"Anglais;en\"\nmenu \"E2\" x = 5\nendlanguage\n" +
                             kFigures;
  ASSERT_EQ(doc.load(source.c_str(), "lang.tv", kW, kH), 0) << doc.output.toStdString();
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  QMenu* languages = window.docMenus()->languageMenu();
  ASSERT_TRUE(languages);
  EXPECT_EQ(languages->title(), QString(TVDocMenus::kLanguageMenuTitle));
  EXPECT_EQ(Describe(languages), "English|Deutsch");
  // At the end of the window's Edit menu, after a separator; not in the menu bar.
  const QList<QAction*> edit = window.editMenu()->actions();
  ASSERT_EQ(edit.size(), 3);
  EXPECT_EQ(edit[0], window.copyAction());
  EXPECT_TRUE(edit[1]->isSeparator());
  EXPECT_EQ(edit[2], languages->menuAction());
  EXPECT_FALSE(window.menuBar()->actions().contains(languages->menuAction()));
  EXPECT_EQ(DescribeBar(window), "[Settings]A|E|E2{Plots}Remove|-|F|G");
  // The first language is current.
  window.docMenus()->validate(languages);
  EXPECT_TRUE(Find(languages, "English")->isChecked());
  EXPECT_FALSE(Find(languages, "Deutsch")->isChecked());

  Find(languages, "Deutsch")->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(DescribeBar(window), "[Settings]A|D{Plots}Remove|-|F|G");
  languages = window.docMenus()->languageMenu();
  ASSERT_TRUE(languages);
  // Rebuilt once: still one separator and one language menu in the Edit menu.
  ASSERT_EQ(window.editMenu()->actions().size(), 3);
  EXPECT_EQ(window.editMenu()->actions()[2], languages->menuAction());
  window.docMenus()->validate(languages);
  EXPECT_FALSE(Find(languages, "English")->isChecked());
  EXPECT_TRUE(Find(languages, "Deutsch")->isChecked());
  // The entry of the new language's menu runs.
  EXPECT_EQ(window.docMenus()->execMenuEntry(Find(window.docMenus()->menus().first(), "D")->data().toLongLong()), 0);
  EXPECT_EQ(doc.scalar("x"), 3);

  // Nothing runs while the runtime is busy.
  {
    TVObjC::Busy busy(*doc.bridge);
    EXPECT_EQ(window.docMenus()->selectLanguage(Find(languages, "English")->data().toLongLong()), kTVFigNothingDue);
  }
  EXPECT_EQ(DescribeBar(window), "[Settings]A|D{Plots}Remove|-|F|G");

  // A document without languages has no such menu.
  FigDocument plain;
  ASSERT_EQ(plain.load((std::string("variable x, flag\n") + kFigures).c_str(), "plain.tv", kW, kH), 0);
  TVFigWinObjC other(plain.bridge.get(), plain.id);
  EXPECT_EQ(other.docMenus()->languageMenu(), nullptr);
  EXPECT_EQ(other.editMenu()->actions().size(), 1);
  // Without an Edit menu the languages stand in the menu bar.
  QMenuBar bar;
  TVDocMenus menus(doc.bridge.get(), doc.id, &bar);
  EXPECT_EQ(menus.rebuild(), 0);
  ASSERT_TRUE(menus.languageMenu());
  EXPECT_TRUE(bar.actions().contains(menus.languageMenu()->menuAction()));
}

TEST_F(DocMenusTest, NoExchangeMenusWithoutEntries) {
  FigDocument doc;
  ASSERT_EQ(doc.load((std::string("variable x\ninit x = 1\n") + kFigures).c_str(), "plain.tv", kW, kH), 0);
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  EXPECT_EQ(window.docMenus()->pasteMenu(), nullptr);
  EXPECT_EQ(window.docMenus()->copyMenu(), nullptr);
}

}  // namespace
