// The application's menus driven through their actions: undo and redo, Select All, the figure-option
// toggles and their mixed states, layouts, the right-click menu, the interface features and removed GUI
// commands, About, Preferences, Quit, opening another state and reloading, the host's file panels and URL
// opener, and refused help links.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTest>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>

#include "app_fixture.h"
#include "fig_fixture.h"
#include "figures/tv_plotblocks.h"
#include "bridge_fixture.h"
#include "modal_driver.h"
#include "shell/app_busy.h"
#include "shell/app_start.h"
#include "tools/tv_red_point.h"
#include <QMouseEvent>
#include <QPushButton>
#include "runtime/tv_figchoice.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_scaleopts.h"
#include "shell/app_menus.h"
#include "shell/app_preferences.h"
#include "shell/fig_forward.h"
#include "shell/fig_window.h"

// Records the URLs QDesktopServices hands to it.
class AppMenusUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

namespace {

// Two figures, so that the plot choice and a second subplot have something to show.
const char* const kTwoFigures =
    "title \"Menus\"\n"
    "%s\n"
    "variable x\n"
    "init x = 1\n"
    "figure \"A\"\n"
    "draw plot(1:3, [x 2 3])\n"
    "figure \"B\"\n"
    "draw plot(1:3, [3 2 1])\n";

std::string Doc(const char* interfaceLine = "") {
  std::string text = kTwoFigures;
  text.replace(text.find("%s"), 2, interfaceLine);
  return text;
}

struct MenusFixture : AppFixture {
  TVFigWinObjC* window = nullptr;
  TVAppMenus* menus = nullptr;

  void StartDoc(const std::string& source) {
    const QByteArray state = StateOf(source);
    ASSERT_FALSE(state.isEmpty()) << source;
    ASSERT_EQ(Start(Bundle(state)), 0) << (alerts.empty() ? "" : alerts[0].informative.toStdString());
    window = controller->mainWindow();
    ASSERT_NE(window, nullptr);
    menus = TVController::menusOf(window);
    ASSERT_NE(menus, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A view shown while the runtime was busy hands its drawing area over on a short retry.
    QTest::qWait(100);
  }
  QAction* Fig(TVFigCommand command, int64_t tag = 0) {
    QAction* action = menus->action(command, tag);
    EXPECT_NE(action, nullptr) << int(command) << " " << tag;
    return action;
  }
  int64_t GridWord() {
    int64_t word = 0;
    TV_GetGridOptions(tv(), MainId(), &word, nullptr, nullptr);
    return word;
  }
  int64_t Selection() { return TVGetInstance(tv(), MainId())->selection; }
  // After a failed open: the window `shown` still shows document `id`, the only one, titled `title`, as the
  // main window, with its display list.
  void ExpectStillShown(const QPointer<TVFigWinObjC>& shown, int64_t id, const QString& title) {
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(controller->mainWindow(), shown.data());
    EXPECT_EQ(shown->instanceId(), id);
    EXPECT_EQ(MainId(), id);
    EXPECT_EQ(TV_GetNumberOfInstances(tv()), 1);
    EXPECT_EQ(shown->windowTitle(), title + TVFigWinObjC::kTitleSuffix);
    EXPECT_TRUE(TVGetPlotBlock(TVPlotArea(tv()), id, nullptr, nullptr)) << "no display list";
  }
  // Another bundle, in the folder given, whose state needs the fixture plug-in "full" from its Extensions
  // folder: the document "Plug" with v = fulltwice(21) = 42, and a key "k" that doubles v with the plug-in.
  TVBundle PluginBundle(const QString& folder = QStringLiteral("other")) {
    const QString fixtures = QStringLiteral(ZIA_PLUGIN_FIXTURE_DIR "/good");
    std::unique_ptr<TVObjC> writer = TVObjC::initAndSetupMinSize(16 << 20, int64_t(1) << 30, true);
    EXPECT_NE(writer, nullptr);
    if (!writer) return TVBundle{};
    EXPECT_EQ(writer->stdRuntimeInitWithFigWinNew(nullptr, nullptr, nullptr, false, QString()), 0);
    TVBundleExtensionLoader fixtureLoader(*writer, fixtures);
    int64_t id = -1;
    const std::string source = "extension \"full\"\ntitle \"Plug\"\nvariable v\ninit v = fulltwice(21)\n"
                               "figure \"F\"\ndraw plot(v)\nkeydown \"k\" v = fulltwice(v)\n";
    EXPECT_EQ(TVLoadAndInitDocument(writer->getTVPtr(), "plug.tv", source, &id, &TVObjC::loadExtCB, &fixtureLoader),
              0);
    TVPrepareForSave(*writer->getTVPtr());
    TVSaveOptions options;
    options.extensions = "full";
    const ZIAByteVec file = TVStateFile(TVStateReads(*writer->getTVPtr(), options));
    const TVBundle other{dir.filePath(folder)};
    EXPECT_TRUE(QDir().mkpath(other.extensionsDir()));
    QFile f(other.statePath());
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    const QString plugin = other.extensionsDir() + QStringLiteral("/full.so");
    EXPECT_TRUE(QFile::copy(fixtures + QStringLiteral("/full.so"), plugin));
    EXPECT_EQ(::chmod(QFile::encodeName(plugin).constData(), 0755), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(other.extensionsDir()).constData(), 0700), 0);
    return other;
  }
  // A trigger as the user's choice in the menu: validated first, as when the menu opens.
  void Choose(QAction* action) {
    menus->validate();
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    action->trigger();
    QApplication::processEvents();
  }
};

TEST_F(MenusFixture, UndoAndRedoStepTheDocumentBackAndForth) {
  StartDoc(Doc());
  QAction* undo = Fig(TVFigCommand::Undo);
  QAction* redo = Fig(TVFigCommand::Redo);
  EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
  EXPECT_EQ(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  menus->validate();
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());

  // A grid toggle opens an undo frame.
  const int64_t before = GridWord();
  QAction* xGrid = Fig(TVFigCommand::FigureGrid, 4);
  Choose(xGrid);
  const int64_t after = GridWord();
  ASSERT_NE(after & 4, before & 4);
  EXPECT_EQ(xGrid->isChecked(), (after & 4) != 0) << "checked afterwards";
  EXPECT_TRUE(undo->isEnabled()) << "validated after the choice";

  Choose(undo);
  EXPECT_EQ(GridWord() & 4, before & 4);
  EXPECT_EQ(xGrid->isChecked(), (before & 4) != 0);
  EXPECT_TRUE(redo->isEnabled());
  Choose(redo);
  EXPECT_EQ(GridWord() & 4, after & 4);
  EXPECT_FALSE(redo->isEnabled());
  // The toolbar follows the runtime: the mode shown is the runtime's tool.
  int64_t tool = 0;
  ASSERT_EQ(TVFig::getAction(*controller->tv(), &tool), 0);
  EXPECT_TRUE(window->modeAction(tool)->isChecked());
}

TEST_F(MenusFixture, FigureOptionTogglesChangeTheFigureAndShowTheirState) {
  StartDoc(Doc());
  struct Case {
    TVFigCommand command;
    int64_t tag;
    int64_t bit;  // in the grid word
  };
  const Case cases[] = {
      {TVFigCommand::FigureOptions, 1, 0x80000},  {TVFigCommand::FigureOptions, 2, 0x100000},
      {TVFigCommand::FigureOptions, 3, 0x200000}, {TVFigCommand::FigureGrid, 5, 128},
      {TVFigCommand::FigureGrid, 6, 4096},
  };
  for (const Case& c : cases) {
    QAction* action = Fig(c.command, c.tag);
    menus->validate();
    if (!action->isEnabled()) continue;  // the scale does not offer it
    const bool was = GridWord() & c.bit;
    EXPECT_EQ(action->isChecked(), was) << c.tag;
    Choose(action);
    EXPECT_EQ((GridWord() & c.bit) != 0, !was) << int(c.command) << " " << c.tag;
    EXPECT_EQ(action->isChecked(), !was) << int(c.command) << " " << c.tag;
  }
  // Labels centred and idle processing toggle without an undo frame.
  QAction* centred = Fig(TVFigCommand::CenteredLabels);
  const bool wasCentred = TV_GetCenteredLabels(tv(), MainId());
  Choose(centred);
  EXPECT_EQ(TV_GetCenteredLabels(tv(), MainId()), !wasCentred);
  EXPECT_EQ(centred->isChecked(), !wasCentred);
  menus->validate();
  EXPECT_FALSE(Fig(TVFigCommand::IdleProcessing)->isEnabled()) << "the document has no idle handler";
}

TEST_F(MenusFixture, LayoutsSelectAllAndMixedStates) {
  StartDoc(Doc());
  QAction* oneByTwo = Fig(TVFigCommand::FigureLayout, 12);
  Choose(oneByTwo);
  int64_t rows = 0, cols = 0;
  TV_GetSubPlotArray(tv(), MainId(), &rows, &cols);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 2);
  EXPECT_TRUE(oneByTwo->isChecked());
  EXPECT_FALSE(Fig(TVFigCommand::FigureLayout, 11)->isChecked());

  // The right-click menu selects the subplot under the pointer first: the right half is subplot 1.
  TVFigViewObjC* view = window->figView();
  QMenu* context = menus->contextMenuAt(QPointF(view->width() * 0.75, view->height() * 0.5));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(Selection(), 2);
  bool hasPlots = false;
  for (QAction* a : context->actions()) hasPlots |= a->menu() && a->text() == QStringLiteral("Plots");
  EXPECT_TRUE(hasPlots);
  EXPECT_TRUE(context->actions().contains(menus->menu(QStringLiteral("Figure/Options/Grid"))->menuAction()));
  // Figure "B" into the new subplot through the right-click menu's plot choice.
  QAction* figureB = nullptr;
  for (QAction* a : context->actions())
    if (a->menu() && a->text() == QStringLiteral("Plots"))
      for (QAction* entry : a->menu()->actions())
        if (entry->text() == QStringLiteral("B")) figureB = entry;
  ASSERT_NE(figureB, nullptr);
  figureB->trigger();
  QApplication::processEvents();
  // The x grid on subplot 1 alone; then both selected, the item shows the mixed state.
  QAction* xGrid = Fig(TVFigCommand::FigureGrid, 4);
  const bool was = GridWord() & 4;
  Choose(xGrid);
  ASSERT_NE(bool(GridWord() & 4), was);
  EXPECT_FALSE(xGrid->property(TVAppMenus::kMixedProperty).toBool());
  QAction* selectAll = Fig(TVFigCommand::SelectAll);
  EXPECT_EQ(selectAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
  Choose(selectAll);
  EXPECT_EQ(Selection(), 3);
  EXPECT_TRUE(xGrid->property(TVAppMenus::kMixedProperty).toBool());
  EXPECT_FALSE(xGrid->isChecked());
  EXPECT_FALSE(xGrid->icon().isNull());
  // Chosen while mixed, the grid goes on in both: no longer mixed, checked.
  Choose(xGrid);
  EXPECT_FALSE(xGrid->property(TVAppMenus::kMixedProperty).toBool());
  EXPECT_TRUE(xGrid->isChecked());
  EXPECT_TRUE(xGrid->icon().isNull());
}

TEST_F(MenusFixture, InterfaceFeaturesAndRemovedCommandsHideItems) {
  struct Case {
    const char* line;
    bool toolbar, resize, selectAll, appMenus, options, context, layout;
    std::vector<std::pair<TVFigCommand, int64_t>> removed;
  };
  const Case cases[] = {
      {"", true, true, true, true, true, true, true, {}},
      {"userinterface notoolbar", false, true, true, true, true, true, true, {}},
      {"userinterface noresize", true, false, true, true, true, true, true, {}},
      {"userinterface noselectall", true, true, false, true, true, true, true, {}},
      {"userinterface noappmenus", true, true, true, false, true, true, false, {}},
      {"userinterface nofigoptions", true, true, true, true, false, true, true, {}},
      // Without the plot choice there is no layout either.
      {"userinterface noplotchoice, nofigoptions", true, true, true, true, false, false, false, {}},
      {"userinterface remove:edit/select-all, remove:layout/2x3, remove:grid/x, remove:file/reset",
       true, true, true, true, true, true, true,
       {{TVFigCommand::SelectAll, 0}, {TVFigCommand::FigureLayout, 23}, {TVFigCommand::FigureGrid, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StartDoc(Doc(c.line));
    EXPECT_EQ(window->toolbar()->isVisible(), c.toolbar);
    EXPECT_EQ(window->toolbar()->toggleViewAction()->isVisible(), c.toolbar);
    EXPECT_EQ(window->resizeAllowed(), c.resize);
    if (!c.resize) {
      EXPECT_EQ(window->minimumSize(), window->maximumSize());
    }
    menus->validate();
    EXPECT_EQ(Fig(TVFigCommand::SelectAll)->isVisible(), c.selectAll && c.removed.empty());
    for (const char* title : {"File", "Edit", "Figure", "Window", "Help"})
      EXPECT_EQ(menus->menu(QString::fromUtf8(title))->menuAction()->isVisible(), c.appMenus) << title;
    EXPECT_EQ(menus->menu(QStringLiteral("Layout"))->menuAction()->isVisible(), c.layout);
    EXPECT_EQ(menus->menu(QStringLiteral("Figure/Options"))->menuAction()->isVisible(), c.options);
    EXPECT_EQ(menus->contextMenuAt(QPointF(10, 10)) != nullptr, c.context);
    for (const auto& [command, tag] : c.removed) EXPECT_FALSE(Fig(command, tag)->isVisible()) << tag;
    EXPECT_EQ(menus->action(TVAppCommand::Reset)->isVisible(), c.removed.empty());
    EXPECT_TRUE(Fig(TVFigCommand::FigureLayout, 22)->isVisible());
  }
}

TEST_F(MenusFixture, AboutPreferencesAndQuit) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TVAppMenus* m = TVController::menusOf(controller->mainWindow());
  ASSERT_NE(m, nullptr);
  m->action(TVAppCommand::About)->trigger();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, QStringLiteral("About Damped oscillation"));
  EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("0.1"))) << alerts[0].text.toStdString();
  EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("Copyright the Tarvolin authors")));

  m->action(TVAppCommand::Preferences)->trigger();
  bool shown = false;
  for (QWidget* w : QApplication::topLevelWidgets()) shown |= dynamic_cast<TVPrefsWindow*>(w) && w->isVisible();
  EXPECT_TRUE(shown);

  // The Window menu's Figure Window is enabled while the document's window is open.
  m->validate();
  EXPECT_TRUE(m->action(TVAppCommand::FigureWindow)->isEnabled());
  EXPECT_EQ(m->action(TVAppCommand::Quit)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

  // Quit ends the event loop.
  QTimer::singleShot(0, [m] { m->action(TVAppCommand::Quit)->trigger(); });
  bool ended = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(5000);
  ended = QCoreApplication::exec() == 0;
  EXPECT_TRUE(ended) << "the guard ended the loop";
}

TEST_F(MenusFixture, OpeningAnotherStateReplacesTheWindows) {
  StartDoc(Doc());
  QPointer<TVFigWinObjC> old = window;
  // A bundle folder with the sample's state.
  EXPECT_EQ(controller->openState(BuiltBundle().root), 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_TRUE(old.isNull());
  ASSERT_NE(controller->mainWindow(), nullptr);
  EXPECT_EQ(TVFigWinObjC::arrayOfWindows().size(), 1);
  EXPECT_EQ(controller->mainWindow()->windowTitle(), QString("Damped oscillation") + TVFigWinObjC::kTitleSuffix);
  EXPECT_NE(TVController::menusOf(controller->mainWindow()), nullptr);

  // A file that is no state: an alert, and the window and its document stay.
  QPointer<TVFigWinObjC> current = controller->mainWindow();
  const int64_t id = MainId();
  QFile junk(dir.filePath("junk"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a state\n");
  junk.close();
  EXPECT_NE(controller->openState(junk.fileName()), 0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, QString(TVController::kOpenStateErrorTitle));
  EXPECT_TRUE(alerts[0].text.contains(junk.fileName()));
  EXPECT_FALSE(current.isNull());
  EXPECT_EQ(MainId(), id);

  // The panel: the state chosen in it.
  alerts.clear();
  ModalDriver driver;
  driver.whenModal([this](QWidget* modal) {
    auto* panel = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QString(TVController::kOpenStatePanelTitle));
    EXPECT_EQ(controller->openPanel(), panel);
    // The folders of the bundle the application started on.
    const TVBundle started{dir.filePath("bundle")};
    for (const QString& folder : {started.documentsDir(), started.libDir()}) QDir().mkpath(folder);
    controller->gotoBuiltinLib();
    EXPECT_EQ(panel->directory().absolutePath(), QDir(started.libDir()).absolutePath());
    controller->gotoBuiltinTVFiles();
    EXPECT_EQ(panel->directory().absolutePath(), QDir(started.documentsDir()).absolutePath());
    ChooseInFilePanel(panel, BuiltBundle().resources(), QStringLiteral("state"));
    static_cast<QDialog*>(panel)->accept();
  });
  controller->openStateFromApp();
  EXPECT_EQ(driver.seen, 1);
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(current.isNull());
  EXPECT_NE(controller->mainWindow(), nullptr);
  EXPECT_EQ(controller->openPanel(), nullptr);
}

// Open State chosen while the figure window is the active window, as a window manager makes it: what the panel
// opens closes that window, so the panel must not be one of its children.
TEST_F(MenusFixture, OpenStateFromTheActiveFigureWindow) {
  StartDoc(Doc());
  const QByteArray state = QByteArray::fromStdString(ReadText(BuiltBundle().statePath()));
  ASSERT_GT(state.size(), 1000);
  // A damaged state: its trailer intact, bytes in the middle of its stream overwritten.
  QByteArray damaged = state;
  for (qsizetype k = damaged.size() / 2; k < damaged.size() / 2 + 64; ++k) damaged[k] = char(0xA5);
  const struct {
    const char* name;
    QByteArray bytes;
    const char* title;  // of the new main window; null: an alert and the window as it was
    const char* alert;
  } cases[] = {
      {"damaged", damaged, nullptr, TVController::kOpenStateErrorTitle},
      {"saved", state, "Damped oscillation", nullptr},
      {"menus.tv", QByteArray::fromStdString(Doc()), "Menus", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile file(dir.filePath(QString::fromUtf8(c.name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    QPointer<TVFigWinObjC> active = controller->mainWindow();
    ASSERT_FALSE(active.isNull());
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active));
    alerts.clear();
    ModalDriver driver;
    driver.whenModal([&](QWidget* modal) {
      auto* panel = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(panel, nullptr);
      ChooseInFilePanel(panel, dir.path(), QString::fromUtf8(c.name));
      static_cast<QDialog*>(panel)->accept();
    });
    controller->openStateFromApp();
    EXPECT_EQ(driver.seen, 1);
    ASSERT_NE(controller->mainWindow(), nullptr);
    if (c.alert) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].title, QString::fromUtf8(c.alert));
      EXPECT_TRUE(alerts[0].text.contains(QString::fromUtf8(c.name))) << alerts[0].text.toStdString();
      EXPECT_EQ(controller->mainWindow(), active.data());
    } else {
      EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << " " << alerts[0].informative.toStdString();
      EXPECT_TRUE(active.isNull());
      EXPECT_EQ(controller->mainWindow()->windowTitle(), QString::fromUtf8(c.title) + TVFigWinObjC::kTitleSuffix);
    }
  }
  // The document text's window reloads from its file.
  EXPECT_EQ(controller->mainWindow()->figView()->TVPath(), dir.filePath("menus.tv"));
}

// A document whose keys reach each of the host's services: printed output, the open panel, the progress display
// and the cancel key.
const char* const kHostDoc =
    "title \"Host\"\n"
    "variable got\n"
    "functions {@\n"
    "function r = say(v)\n"
    "  disp('amplitude 3');\n"
    "  r = v;\n"
    "end\n"
    "function r = pick(v)\n"
    "  f = getfile('Pick');\n"
    "  r = v + length(f);\n"
    "end\n"
    "function r = busyfor(seconds, fraction, v)\n"
    "  progress(fraction);\n"
    "  tic;\n"
    "  while toc < seconds\n"
    "  end\n"
    "  r = v;\n"
    "end\n"
    "@}\n"
    "init got = 0\n"
    "figure \"A\"\n"
    "draw plot(1:3, [got got got])\n"
    "keydown \"o\" got = say(1)\n"
    "keydown \"f\" got = pick(2)\n"
    "keydown \"p\" got = busyfor(1.2, 0.25, 3)\n"
    "keydown \"a\" got = busyfor(4, -1, 4)\n";

// Each key of kHostDoc in the main window, with the service it needs checked.
void ExpectHostServices(TVController& controller) {
  TVFigWinObjC* window = controller.mainWindow();
  ASSERT_NE(window, nullptr);
  TVFigViewObjC* view = window->figView();
  TV_struct* tv = *controller.tv()->getTVPtr();
  const int64_t id = window->instanceId();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  testing::internal::CaptureStdout();
  QTest::keyClick(view, Qt::Key_O);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(DocScalar(tv, id, "got"), 1);
  EXPECT_NE(printed.find("amplitude 3"), std::string::npos) << printed;

  ModalDriver driver;
  driver.whenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  QTest::keyClick(view, Qt::Key_F);
  EXPECT_EQ(driver.seen, 1);
  EXPECT_EQ(DocScalar(tv, id, "got"), 2) << "getfile answered with an error";

  QProgressBar* bar = view->progressBar();
  ASSERT_NE(bar, nullptr);
  bool shown = false;
  QTimer look;
  look.setInterval(1);
  QObject::connect(&look, &QTimer::timeout, [&] { shown |= bar->isVisible(); });
  look.start();
  QTest::keyClick(view, Qt::Key_P);
  look.stop();
  EXPECT_EQ(DocScalar(tv, id, "got"), 3);
  EXPECT_TRUE(shown) << "no progress display";

  // The cancel key stops the handler before its loop ends: got keeps its value.
  QTimer::singleShot(300, view, [view] {
    QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  });
  QTest::keyClick(view, Qt::Key_A);
  EXPECT_EQ(DocScalar(tv, id, "got"), 3) << "the cancel key did not stop the handler";
}

// A state or document is checked in a scratch runtime before the application's runtime takes it: the check
// leaves the running document's host services (output, panels, progress, the cancel key) connected.
TEST_F(MenusFixture, HostServicesOutliveOpenStateAndReload) {
  const QString statePath = dir.filePath("host.state"), docPath = dir.filePath("host.tv");
  QFile stateFile(statePath), docFile(docPath), junk(dir.filePath("junk"));
  ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly) && docFile.open(QIODevice::WriteOnly) &&
              junk.open(QIODevice::WriteOnly));
  stateFile.write(StateOf(kHostDoc));
  docFile.write(kHostDoc);
  junk.write("not a state\n");
  stateFile.close();
  docFile.close();
  junk.close();
  StartDoc(kHostDoc);
  TVObjC::setAbortClock(nullptr);

  {
    SCOPED_TRACE("refused");
    EXPECT_NE(controller->openState(junk.fileName()), 0);
    EXPECT_EQ(alerts.size(), 1u);
    ExpectHostServices(*controller);
  }
  {
    SCOPED_TRACE("accepted");
    alerts.clear();
    EXPECT_EQ(controller->openState(statePath), 0);
    EXPECT_TRUE(alerts.empty());
    ExpectHostServices(*controller);
  }
  {
    SCOPED_TRACE("reloaded");
    controller->mainWindow()->figView()->setTVPath(docPath);
    EXPECT_EQ(controller->reload(controller->mainWindow()), 0);
    EXPECT_TRUE(alerts.empty());
    ExpectHostServices(*controller);
  }
}

// Open State tries the state in a scratch runtime before the one that counts: the state's restore handlers run
// once, in the restore that counts (one that appends a line to a file leaves one line).
TEST_F(MenusFixture, OpenStateRunsTheRestoreHandlersOnce) {
  StartDoc(Doc());
  const QString marks = dir.filePath("marks"), statePath = dir.filePath("marks.state");
  const std::string source = "title \"Marks\"\nvariable path\ninit path = '" + marks.toStdString() +
                             "'\nfunctions {@\nfunction mark(p)\n  fid = fopen(p, 'a'); fprintf(fid, 'restored\\n'); "
                             "fclose(fid);\nend\n@}\nrestore mark(path)\nfigure \"F\"\ndraw plot(1:3)\n";
  QFile stateFile(statePath);
  ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly));
  const QByteArray state = StateOf(source);
  ASSERT_FALSE(state.isEmpty());
  stateFile.write(state);
  stateFile.close();
  ASSERT_EQ(controller->openState(statePath), 0);
  EXPECT_TRUE(alerts.empty());
  QFile written(marks);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("restored\n"));
}

// Opening a document text and reloading it load the text once each: its init handlers run once per load (one
// that appends a line to a file leaves one line per load), and a text that does not load runs none of them.
TEST_F(MenusFixture, OpenAndReloadRunTheInitHandlersOnce) {
  StartDoc(Doc());
  const QString marks = dir.filePath("marks"), docPath = dir.filePath("marks.tv");
  const auto document = [&](const char* extra) {
    return "title \"Marks\"\nvariable path\ninit path = '" + marks.toStdString() +
           "'\nfunctions {@\nfunction mark(p)\n  fid = fopen(p, 'a'); fprintf(fid, 'loaded\\n'); "
           "fclose(fid);\nend\n@}\ninit mark(path)\n" + extra + "figure \"F\"\ndraw plot(1:3)\n";
  };
  const auto write = [&](const std::string& text) {
    QFile file(docPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.c_str());
  };
  const auto lines = [&] { return QByteArray::fromStdString(ReadText(marks)).count('\n'); };
  write(document(""));

  ASSERT_EQ(controller->openState(docPath), 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_EQ(lines(), 1) << "open";
  TVFigWinObjC* opened = controller->mainWindow();
  ASSERT_NE(opened, nullptr);
  const int64_t id = opened->instanceId();

  ASSERT_EQ(controller->reload(opened), 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_EQ(lines(), 2) << "reload";
  EXPECT_EQ(controller->mainWindow(), opened);
  EXPECT_EQ(opened->instanceId(), id);

  // A text whose later statement does not compile runs no init handler and leaves the document as it was.
  write(document("variable y\ninit y = (\n"));
  EXPECT_NE(controller->reload(opened), 0);
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(lines(), 2) << "refused reload";
  EXPECT_EQ(MainId(), id);
  alerts.clear();
  EXPECT_NE(controller->openState(docPath), 0);
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(lines(), 2) << "refused open";
  EXPECT_EQ(MainId(), id);
}

// A reload rebuilds the figure once, at its window's size, as the first build of the text read again: a draw
// handler (or a script's body) that appends the width it draws at to a file leaves one line per reload, with the
// width the window's last build had.
TEST_F(MenusFixture, ReloadRebuildsOnceAtTheWindowsSize) {
  StartDoc(Doc());
  const QString marks = dir.filePath("marks"), docPath = dir.filePath("marks.tv");
  const std::string mark = "fid = fopen('" + marks.toStdString() + "', 'a'); fprintf(fid, '%g\\n', w); fclose(fid);";
  const std::string document = "title \"Marks\"\nfunctions {@\nfunction mark(w)\n  " + mark +
                               "\n  plot(1:3);\nend\n@}\nfigure \"F\"\ndraw mark(_width)\n";
  const std::string script = "w = _width; " + mark + " plot(1:3);\n";
  QFile file(docPath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(document.c_str());
  file.close();
  const auto widths = [&] {
    QList<QByteArray> lines = QByteArray::fromStdString(ReadText(marks)).split('\n');
    lines.removeLast();
    return lines;
  };
  // What is left to do once the events are handled and the next command ran.
  const auto settle = [&] {
    QTest::qWait(200);
    ASSERT_EQ(controller->tv()->evalCommandLine("1;"), 0);
  };

  ASSERT_EQ(controller->openState(docPath), 0);
  TVFigWinObjC* opened = controller->mainWindow();
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(opened));
  settle();
  const QList<QByteArray> built = widths();
  ASSERT_FALSE(built.isEmpty());
  EXPECT_GT(built.last().toDouble(), 100) << "the window's width";
  for (int reload = 1; reload <= 2; ++reload) {
    ASSERT_EQ(controller->reload(opened), 0);
    EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
    settle();
    const QList<QByteArray> now = widths();
    ASSERT_EQ(now.size(), built.size() + reload) << "draws per reload";
    EXPECT_EQ(now.last(), built.last());
  }

  // A script loaded into a window of its own and reloaded there.
  QFile::remove(marks);
  int32_t figId = -1;
  ASSERT_EQ(controller->loadSrc(QString::fromStdString(script), QStringLiteral("marks.zia"), &figId), 0);
  ASSERT_NE(controller->mainWindow(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->mainWindow()));  // a busy machine shows it late
  settle();
  const QList<QByteArray> ran = widths();
  ASSERT_FALSE(ran.isEmpty());
  ASSERT_TRUE(controller->reloadSrc(QString::fromStdString(script), QStringLiteral("marks.zia"), figId));
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  settle();
  const QList<QByteArray> now = widths();
  ASSERT_EQ(now.size(), ran.size() + 1) << "runs per reload";
  EXPECT_EQ(now.last(), ran.last());
}

// A document whose init handler fails does not load: opened or reloaded into the shown document's window, it
// leaves that document as it was (its window, instance, values and display list) with an alert saying why,
// and the document still answers its menus. A good text reloads into the window afterwards.
TEST_F(MenusFixture, ADocumentWhoseInitFailsLeavesTheShownOneAsItWas) {
  StartDoc(Doc());
  QPointer<TVFigWinObjC> shown = window;
  const int64_t id = MainId();
  const QString failing = dir.filePath("fails.tv"), good = dir.filePath("menus.tv");
  for (const auto& [path, text] : {std::pair{failing, std::string("title \"Fails\"\nvariable y\ninit y = 2\n"
                                                                   "init error('no start here')\nfigure \"F\"\n"
                                                                   "draw plot(1:3, [y y y])\n")},
                                   std::pair{good, Doc()}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.c_str());
  }
  const auto expectAsItWas = [&](const char* title) {
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QString::fromUtf8(title));
    EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("fails.tv"))) << alerts[0].text.toStdString();
    EXPECT_TRUE(alerts[0].informative.contains(QStringLiteral("no start here")))
        << alerts[0].informative.toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectStillShown(shown, id, QStringLiteral("Menus")));
    EXPECT_EQ(DocScalar(tv(), id, "x"), 1);
    // It answers: the x grid toggles.
    const int64_t before = GridWord();
    Choose(Fig(TVFigCommand::FigureGrid, 4));
    EXPECT_NE(GridWord() & 4, before & 4);
    alerts.clear();
  };

  EXPECT_NE(controller->openState(failing), 0);
  ASSERT_NO_FATAL_FAILURE(expectAsItWas(TVController::kLoadErrorTitle));
  shown->figView()->setTVPath(failing);
  EXPECT_NE(controller->reload(shown), 0);
  ASSERT_NO_FATAL_FAILURE(expectAsItWas(TVController::kReloadErrorTitle));

  shown->figView()->setTVPath(good);
  ASSERT_EQ(controller->reload(shown), 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_EQ(controller->mainWindow(), shown.data());
  EXPECT_EQ(MainId(), id);
  EXPECT_EQ(TV_GetNumberOfInstances(tv()), 1);
}

// A text loaded into a window of its own replaces the shown document as an opened one does: a text whose init
// handler fails leaves that document and its window as they were, with an alert; one that starts ends it and
// closes its window, and no window is left showing a document that is gone.
TEST_F(MenusFixture, ALoadedTextLeavesNoWindowOnAGoneDocument) {
  StartDoc(Doc());
  QPointer<TVFigWinObjC> shown = window;
  const int64_t id = MainId();
  const std::string fails = "title \"Fails\"\ninit error('no start here')\nfigure \"F\"\ndraw plot(1:3)\n";
  int32_t figId = -1;
  EXPECT_NE(controller->loadSrc(QString::fromStdString(fails), QStringLiteral("fails.tv"), &figId), 0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, QString(TVController::kLoadErrorTitle));
  EXPECT_TRUE(alerts[0].informative.contains(QStringLiteral("no start here"))) << alerts[0].informative.toStdString();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(controller->mainWindow(), shown.data());
  EXPECT_EQ(TVFigWinObjC::arrayOfWindows().size(), 1);
  EXPECT_EQ(MainId(), id);
  EXPECT_EQ(TV_GetNumberOfInstances(tv()), 1);
  EXPECT_EQ(DocScalar(tv(), id, "x"), 1);
  EXPECT_TRUE(TVGetPlotBlock(TVPlotArea(tv()), id, nullptr, nullptr)) << "no display list";
  alerts.clear();

  std::string other = Doc();
  other.replace(other.find("Menus"), 5, "Other");
  ASSERT_EQ(controller->loadSrc(QString::fromStdString(other), QStringLiteral("other.tv"), &figId), 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_TRUE(shown.isNull());
  EXPECT_EQ(TV_GetNumberOfInstances(tv()), 1);
  ASSERT_EQ(TVFigWinObjC::arrayOfWindows().size(), 1);
  TVFigWinObjC* loaded = TVFigWinObjC::arrayOfWindows().first();
  EXPECT_EQ(controller->mainWindow(), loaded);
  EXPECT_EQ(loaded->figView()->figId(), figId);
  EXPECT_NE(TVGetInstance(tv(), loaded->instanceId()), nullptr);
  EXPECT_EQ(loaded->windowTitle(), QString("Other") + TVFigWinObjC::kTitleSuffix);
}

// A document's functions belong to its file's name: a text of that name whose init handler fails leaves the
// shown document calling its own functions, and one that starts brings its own.
TEST_F(MenusFixture, AFailedReloadLeavesTheDocumentItsOwnFunctions) {
  const auto document = [](int value, bool fails) {
    return "title \"Fn\"\nvariable v\nfunctions {@\nfunction r = f()\n  r = " + std::to_string(value) +
           ";\nend\n@}\ninit v = f()\n" + (fails ? "init error('no start here')\n" : "") +
           "figure \"F\"\ndraw plot(1:3)\nkeydown \"k\" v = f() + 100\n";
  };
  const QString path = dir.filePath("fn.tv");
  const auto write = [&](const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.c_str());
  };
  StartDoc(Doc());
  write(document(1, false));
  ASSERT_EQ(controller->openState(path), 0);
  TVFigWinObjC* opened = controller->mainWindow();
  ASSERT_NE(opened, nullptr);
  const int64_t id = opened->instanceId();
  EXPECT_EQ(DocScalar(tv(), id, "v"), 1);
  const struct {
    int value;
    bool fails;
    double init, key;  // v after the reload and after the key
  } cases[] = {{2, false, 2, 102}, {3, true, 102, 102}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    write(document(c.value, c.fails));
    EXPECT_EQ(controller->reload(opened) != 0, c.fails);
    EXPECT_EQ(alerts.size(), c.fails ? 1u : 0u);
    EXPECT_EQ(opened->instanceId(), id);
    EXPECT_EQ(TV_GetNumberOfInstances(tv()), 1);
    EXPECT_EQ(DocScalar(tv(), id, "v"), c.init);
    QTest::keyClick(opened->figView(), Qt::Key_K);
    EXPECT_EQ(DocScalar(tv(), id, "v"), c.key);
    alerts.clear();
  }
  // Opened rather than reloaded, the failing text leaves the functions as they were too.
  EXPECT_NE(controller->openState(path), 0);
  EXPECT_EQ(controller->mainWindow(), opened);
  QTest::keyClick(opened->figView(), Qt::Key_K);
  EXPECT_EQ(DocScalar(tv(), id, "v"), 102);
}

// A reload ends the document it replaces once the text read again has started: the old document's terminate
// handler runs once then, and not at all when the text fails to start (nor does the failed text's).
TEST_F(MenusFixture, ReloadEndsTheOldDocumentOnceTheNewOneStarted) {
  StartDoc(Doc());
  const QString marks = dir.filePath("marks"), docPath = dir.filePath("marks.tv");
  const auto write = [&](bool fails) {
    QFile file(docPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("title \"Marks\"\nvariable path\ninit path = '" + marks.toStdString() +
                "'\nfunctions {@\nfunction mark(p)\n  fid = fopen(p, 'a'); fprintf(fid, 'ended\\n'); "
                "fclose(fid);\nend\n@}\nterminate mark(path)\n" + (fails ? "init error('no start here')\n" : "") +
                "figure \"F\"\ndraw plot(1:3)\n")
                   .c_str());
  };
  const auto lines = [&] { return QByteArray::fromStdString(ReadText(marks)).count('\n'); };
  write(false);
  ASSERT_EQ(controller->openState(docPath), 0);
  TVFigWinObjC* opened = controller->mainWindow();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(lines(), 0);
  write(true);
  EXPECT_NE(controller->reload(opened), 0);
  EXPECT_EQ(lines(), 0) << "failed reload";
  write(false);
  ASSERT_EQ(controller->reload(opened), 0);
  EXPECT_EQ(lines(), 1) << "reload";
}

// Another bundle's folder opened from the menu is a document: its plug-ins load only once the user agrees in
// a dialog that names each file; refused, the state is not opened and nothing of the folder is loaded. The
// load is logged once, on standard error and in the command window, though the trial loaded it too.
TEST_F(MenusFixture, AnotherBundlesPluginsLoadOnlyWithTheUsersConsent) {
  // The files first: a runtime made for writing a state takes the process's host rows while it lives.
  const TVBundle other = PluginBundle();
  StartDoc(Doc());
  const QString plugin = other.extensionsDir() + QStringLiteral("/full.so");

  for (const bool agree : {false, true}) {
    alerts.clear();
    ModalDriver driver;
    QString asked;
    driver.whenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), QString(TVController::kPluginConsentTitle));
      asked = box->text();
      box->button(agree ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    const QString window = controller->commandWindow()->textView()->toPlainText();
    StreamCapture err(2);
    const int code = controller->openState(other.root);
    const std::string errors = err.Finish();
    EXPECT_EQ(driver.seen, 1) << "asked once for the trial and the restore";
    EXPECT_TRUE(asked.contains(QDir::toNativeSeparators(plugin))) << asked.toStdString();
    EXPECT_EQ(code, agree ? 0 : 600) << agree;
    const QString logged = QStringLiteral("Loaded plug-in ") + QFileInfo(plugin).canonicalFilePath();
    EXPECT_EQ(QString::fromStdString(errors).count(logged), agree ? 1 : 0) << errors;
    const QString shown = controller->commandWindow()->textView()->toPlainText().mid(window.size());
    EXPECT_EQ(shown.count(logged), agree ? 1 : 0) << shown.toStdString();
    EXPECT_EQ(controller->tv()->extTable().size(), agree ? 1 : 0) << agree;
    EXPECT_EQ(alerts.size(), agree ? 0u : 1u) << agree;
  }
  EXPECT_EQ(controller->mainWindow()->windowTitle(), QString("Plug") + TVFigWinObjC::kTitleSuffix);
}

// A state the scratch runtime restores but the application's runtime refuses leaves the shown document as it
// was, with an alert. Here the application's runtime holds the rows of a plug-in an earlier state brought, and
// the state's registration differs: written without the plug-in, or bringing a second copy of it (loaded for
// the restore, unloaded with it). The refusal comes after the state's regions were read, when the runtime had
// already been emptied.
TEST_F(MenusFixture, AStateTheRuntimeRefusesLeavesTheShownDocumentAsItWas) {
  StartDoc(Doc());
  const TVBundle other = PluginBundle();
  const auto agree = [] {
    auto driver = std::make_unique<ModalDriver>();
    driver->whenModal([](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Yes)->click();
    });
    return driver;
  };
  {
    const auto driver = agree();
    ASSERT_EQ(controller->openState(other.root), 0);
  }
  QPointer<TVFigWinObjC> shown = controller->mainWindow();
  ASSERT_FALSE(shown.isNull());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  const int64_t id = MainId();
  const QString plain = dir.filePath("plain.state");
  {
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(StateOf(Doc()));
  }
  const QString copy = PluginBundle(QStringLiteral("copy")).root;

  double v = 42;
  for (const QString& path : {plain, copy}) {
    SCOPED_TRACE(path.toStdString());
    QTest::keyClick(shown->figView(), Qt::Key_K);
    v *= 2;
    ASSERT_EQ(DocScalar(tv(), id, "v"), v);
    alerts.clear();
    const auto driver = agree();
    EXPECT_NE(controller->openState(path), 0);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QString(TVController::kOpenStateErrorTitle));
    EXPECT_TRUE(alerts[0].text.contains(QFileInfo(path).fileName())) << alerts[0].text.toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectStillShown(shown, id, QStringLiteral("Plug")));
    EXPECT_EQ(DocScalar(tv(), id, "v"), v);
    EXPECT_EQ(controller->tv()->extTable().size(), 1);
  }
  // It answers, through its plug-in, and the state it came from opens again.
  QTest::keyClick(shown->figView(), Qt::Key_K);
  EXPECT_EQ(DocScalar(tv(), id, "v"), 2 * v);
  alerts.clear();
  const auto driver = agree();
  EXPECT_EQ(controller->openState(other.root), 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_TRUE(shown.isNull());
  EXPECT_EQ(DocScalar(tv(), MainId(), "v"), 42);
}

// Opening a state ends the shown document before the state's restore handlers run: the document's terminate
// handler writes its line first.
TEST_F(MenusFixture, OpenStateEndsTheShownDocumentBeforeTheRestoreHandlersRun) {
  const QString marks = dir.filePath("marks"), statePath = dir.filePath("marks.state");
  const auto document = [&](const char* kind, const char* word) {
    return "title \"Marks\"\nvariable path\ninit path = '" + marks.toStdString() +
           "'\nfunctions {@\nfunction mark(p, w)\n  fid = fopen(p, 'a'); fprintf(fid, '%s\\n', w); "
           "fclose(fid);\nend\n@}\n" + kind + " mark(path, '" + word + "')\nfigure \"F\"\ndraw plot(1:3)\n";
  };
  StartDoc(document("terminate", "ended"));
  QFile stateFile(statePath);
  ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly));
  stateFile.write(StateOf(document("restore", "restored")));
  stateFile.close();
  ASSERT_EQ(controller->openState(statePath), 0);
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_EQ(QByteArray::fromStdString(ReadText(marks)), QByteArray("ended\nrestored\n"));
}

TEST_F(MenusFixture, AStateWithoutAnInteractiveDocumentIsAnAlert) {
  // A typo in the first line makes the document a plain script.
  const QByteArray state = StateOf("tilte \"Typo\"\nx = 1;\n");
  ASSERT_FALSE(state.isEmpty());
  const TVBundle bundle = Bundle(state);
  EXPECT_EQ(Start(bundle), 0);
  EXPECT_EQ(controller->mainWindow(), nullptr);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, QString(TVController::kNoDocumentTitle));
  EXPECT_TRUE(alerts[0].text.contains(QDir::toNativeSeparators(bundle.statePath()))) << alerts[0].text.toStdString();
}

TEST_F(MenusFixture, ReloadKeepsTheWindowAndTheInstanceId) {
  StartDoc(Doc());
  const int64_t id = MainId();
  // The document's file, with the first figure's curve changed.
  const QString path = dir.filePath("menus.tv");
  std::string changed = Doc();
  changed.replace(changed.find("init x = 1"), 10, "init x = 7");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(changed.c_str());
  file.close();
  window->figView()->setTVPath(path);
  TV_SetInstanceSandboxMode(tv(), id, true);

  menus->validate();
  ASSERT_TRUE(menus->action(TVAppCommand::Reload)->isEnabled());
  menus->action(TVAppCommand::Reload)->trigger();
  EXPECT_TRUE(alerts.empty()) << alerts[0].informative.toStdString();
  EXPECT_EQ(controller->mainWindow(), window);
  EXPECT_EQ(window->instanceId(), id);
  EXPECT_EQ(MainId(), id);
  EXPECT_TRUE(TV_GetInstanceSandboxMode(tv(), id));
  void* figure = nullptr;
  TV_GetFigure(tv(), id, &figure);
  EXPECT_EQ(figure, window);
  EXPECT_EQ(DocScalar(tv(), id, "x"), 7);

  // A file that cannot be read: an alert naming it, the document as it was.
  window->figView()->setTVPath(dir.filePath("gone.tv"));
  EXPECT_NE(controller->reload(window), 0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("gone.tv")));
  EXPECT_EQ(MainId(), id);

  // A file that does not load: an alert, the document as it was.
  alerts.clear();
  QFile broken(dir.filePath("broken.tv"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("variable x\ninit x = (\nfigure \"A\"\ndraw plot(1:3, [x 2 3])\n");
  broken.close();
  window->figView()->setTVPath(broken.fileName());
  EXPECT_NE(controller->reload(window), 0);
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(MainId(), id);
  EXPECT_EQ(DocScalar(tv(), id, "x"), 7);

  // Without a path, Reload resets the document.
  alerts.clear();
  window->figView()->setTVPath(QString());
  EXPECT_EQ(controller->reload(window), 0);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(MainId(), id);
}

TEST_F(MenusFixture, LaunchUrlOpensWebAndMailAddressesOnly) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  AppMenusUrlRecorder recorder;
  const char* const schemes[] = {"http", "https", "mailto", "file", "javascript", "ftp"};
  for (const char* scheme : schemes) QDesktopServices::setUrlHandler(QString::fromUtf8(scheme), &recorder, "open");
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"http://example.com/a?b=1", true},
      {"https://example.com/caf\xc3\xa9", true},
      {"mailto:someone@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"no url at all", false},
  };
  int opened = 0;
  for (const auto& c : cases) {
    const QString command = QStringLiteral("t = launchurl('%1'); fprintf(1, '%d', t);").arg(QString::fromUtf8(c.url));
    EXPECT_EQ(controller->tv()->evalCommandLine(command.toUtf8()), 0) << c.url;
    opened += c.opened;
    ASSERT_EQ(recorder.urls.size(), opened) << c.url;
  }
  // The characters as UTF-8, percent-encoded.
  EXPECT_EQ(recorder.urls[0].toEncoded(), QByteArray("http://example.com/a?b=1"));
  EXPECT_EQ(recorder.urls[1].toEncoded(), QByteArray("https://example.com/caf%C3%A9"));
  for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(QString::fromUtf8(scheme));
}

TEST_F(MenusFixture, FilePanelsAnswerTheBuiltIns) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  const QString chosen = QFileInfo(dir.filePath("chosen.txt")).absoluteFilePath();
  QFile file(chosen);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  struct Case {
    const char* command;
    const char* title;  // the panel's
    const char* choose;  // the file chosen in the panel's folder; null: cancelled
  };
  const Case cases[] = {
      {"f = getfile('Pick one');", "Pick one", "chosen.txt"},
      {"f = getfile('Pick one');", "Pick one", nullptr},
      {"f = putfile('Save it', 'n.txt');", "Save it", "new.txt"},
      {"f = putfile('', 'n.txt');", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ModalDriver driver;
    driver.whenModal([&](QWidget* modal) {
      auto* panel = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(panel->windowTitle(), QString::fromUtf8(c.title));
      if (!c.choose) {
        panel->reject();
        return;
      }
      ChooseInFilePanel(panel, dir.path(), QString::fromUtf8(c.choose));
      static_cast<QDialog*>(panel)->accept();
    });
    ASSERT_EQ(controller->tv()->evalCommandLine(c.command), 0);
    EXPECT_EQ(driver.seen, 1);
    const QString expected = c.choose ? QDir(dir.path()).absoluteFilePath(QString::fromUtf8(c.choose)) : QString("");
    EXPECT_EQ(controller->tv()->evalCommandLine(
                  QStringLiteral("if ~isequal(f, '%1'), error('other'); end").arg(expected).toUtf8()),
              0)
        << controller->tv()->evalExpr(QStringLiteral("f")).toStdString();
  }
}

TEST(FigureOptions, GridStylesToggleAgainstEachOther) {
  const struct {
    int64_t tag, word, mask, value;
  } cases[] = {
      {1, 0, 0x70000, 0x10000},        {1, 0x10000, 0x70000, 0x20000}, {2, 0x10000, 0x70000, 0x20000},
      {2, 0x20000, 0x70000, 0x10000},  {3, 0x20000, 0x70000, 0x40000}, {3, 0x40000, 0x70000, 0x20000},
      {4, 0, 4, 4},                    {4, 4 | 128, 4, 0},            {5, 4, 128, 128},
      {6, 4096, 4096, 0},
  };
  for (const auto& c : cases) {
    int64_t mask = 0, value = 0;
    ASSERT_TRUE(TVFigGridChange(c.tag, c.word, &mask, &value)) << c.tag;
    EXPECT_EQ(mask, c.mask) << c.tag << " " << c.word;
    EXPECT_EQ(value, c.value) << c.tag << " " << c.word;
  }
  int64_t mask = 0, value = 0;
  EXPECT_FALSE(TVFigGridChange(7, 0, &mask, &value));
  // Scale-sync kinds and the GUI commands of layouts.
  const int64_t kinds[] = {1, 1, 2, 4, 8, 1};  // tags 0 .. 5
  for (int64_t tag = 0; tag <= 5; ++tag) EXPECT_EQ(TVFigScaleSyncKind(tag), kinds[tag]) << tag;
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::FigureLayout, 11), 49);
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::FigureLayout, 23), 56);
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::FigureLayout, 44), 67);
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::FigureLayout, 100), 70);
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::FigureLayout, 101), 69);
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::FigureLayout, 15), 0);
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::ScaleOptions, 5), 20);
  EXPECT_EQ(TVFigGUICommandFor(TVFigCommand::ScaleOptions, 3), 0);
}

TEST(HelpLinks, HostileTopicsAreRefused) {
  const struct {
    const char* href;
    const char* command;  // null: refused
  } cases[] = {
      {"help:x;quit", nullptr},
      {"help:x%3Bquit", nullptr},
      {"help:a%20b", nullptr},
      {"help:x%27%29%3B%20quit", nullptr},
      {"help:%0Aquit", nullptr},
      {"help:caf%C3%A9", nullptr},
      {"help:%27", "help ''''"},
      {"help:a.b", "help a.b"},
      {"help:==", "help '=='"},
  };
  for (const auto& c : cases) {
    const QString command = TVCommandWindow::helpCommandForLink(QString::fromUtf8(c.href));
    if (c.command) EXPECT_EQ(command, QString::fromUtf8(c.command)) << c.href;
    else EXPECT_TRUE(command.isNull()) << c.href;
  }
  // A refused link is taken (nothing else opens it) and runs nothing.
  TVCommandWindow window;
  int ran = 0;
  window.setCommandRunner([&](const QString&) { ++ran; });
  EXPECT_TRUE(window.followLink(QStringLiteral("help:x;quit")));
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(window.followLink(QStringLiteral("help:sin")));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(window.followLink(QStringLiteral("http://example.com")));
}

// --- What documents print, in the command window ------------------------------------------------------------

// A document that prints from its restore, init and key handlers, and one key whose handler prints, then fails.
const char* const kPrintDoc =
    "title \"Prints\"\n"
    "variable got\n"
    "functions {@\n"
    "function r = say(w)\n"
    "  disp(w);\n"
    "  r = 1;\n"
    "end\n"
    "function r = fail(w)\n"
    "  disp(w);\n"
    "  error('the key handler failed');\n"
    "  r = 2;\n"
    "end\n"
    "@}\n"
    "init got = say('init ran')\n"
    "restore got = say('restore ran')\n"
    "figure \"A\"\n"
    "draw plot(1:3)\n"
    "keydown \"o\" got = say('key ran')\n"
    "keydown \"e\" got = fail('before the error')\n";

struct OutputFixture : MenusFixture {
  QString Text() const { return controller->commandWindow()->textView()->toPlainText(); }
  int Count(const QString& what) const { return int(Text().count(what)); }
  // The colour of the text view's character at the first place of `what`.
  QColor ColourOf(const QString& what) const {
    const int at = int(Text().indexOf(what));
    EXPECT_GE(at, 0) << what.toStdString();
    QTextCursor cursor(controller->commandWindow()->textView()->document());
    cursor.setPosition(at + 1);
    return cursor.charFormat().foreground().color();
  }
  void Key(Qt::Key key) {
    TVFigWinObjC* shown = controller->mainWindow();
    ASSERT_NE(shown, nullptr);
    QTest::keyClick(shown->figView(), key);
    QApplication::processEvents();
  }
};

// From the first handler of the start-up restore on, what a document prints shows in the command window, and
// still reaches standard output once; a handler's error shows in red with its message and place, after the
// text printed before it, and brings the hidden window forward without taking the keyboard from the figure.
// The same after Open State (a state and a document text) and after Reload.
TEST_F(OutputFixture, TheCommandWindowShowsWhatDocumentsPrintAndTheirErrors) {
  // The files first: a runtime made for writing a state takes the process's host rows while it lives.
  const QString statePath = dir.filePath("prints.state"), docPath = dir.filePath("prints.tv");
  {
    QFile state(statePath), doc(docPath);
    ASSERT_TRUE(state.open(QIODevice::WriteOnly) && doc.open(QIODevice::WriteOnly));
    state.write(StateOf(kPrintDoc));
    doc.write(kPrintDoc);
  }
  StreamCapture out(1), err(2);
  StartDoc(kPrintDoc);
  TVCommandWindow* command = controller->commandWindow();
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(Count("restore ran"), 1) << Text().toStdString();
  EXPECT_FALSE(command->isVisible());

  controller->mainWindow()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(controller->mainWindow()));
  ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_O));
  EXPECT_EQ(Count("key ran"), 1) << Text().toStdString();
  EXPECT_FALSE(command->isVisible()) << "printed text alone leaves the window where it is";
  ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_E));
  const QString text = Text();
  const qsizetype printed = text.indexOf("before the error"), failed = text.indexOf("the key handler failed");
  EXPECT_GE(printed, 0) << text.toStdString();
  EXPECT_GT(failed, printed) << text.toStdString();
  EXPECT_NE(ColourOf("before the error"), QColor(Qt::red));
  EXPECT_EQ(ColourOf("the key handler failed"), QColor(Qt::red));
  EXPECT_TRUE(text.mid(failed).contains("fail")) << "the error's place: " << text.mid(failed).toStdString();
  EXPECT_TRUE(command->isVisible()) << "an error brings the window forward";
  EXPECT_EQ(QApplication::activeWindow(), controller->mainWindow()) << "the figure keeps the keyboard";

  ASSERT_EQ(controller->openState(statePath), 0);
  EXPECT_EQ(Count("restore ran"), 2) << Text().toStdString();
  ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_O));
  EXPECT_EQ(Count("key ran"), 2) << "after Open State";
  ASSERT_EQ(controller->openState(docPath), 0);
  EXPECT_EQ(Count("init ran"), 1) << Text().toStdString();
  ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_O));
  EXPECT_EQ(Count("key ran"), 3) << "after opening a document text";
  ASSERT_EQ(controller->reload(controller->mainWindow()), 0);
  EXPECT_EQ(Count("init ran"), 2) << Text().toStdString();
  ASSERT_NO_FATAL_FAILURE(Key(Qt::Key_O));
  EXPECT_EQ(Count("key ran"), 4) << "after Reload";

  // Standard output got each line once, standard error the error.
  const std::string stdoutText = out.Finish(), stderrText = err.Finish();
  const auto count = [](const std::string& in, const std::string& what) {
    int n = 0;
    for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(stdoutText, "key ran"), 4) << stdoutText;
  EXPECT_EQ(count(stdoutText, "restore ran"), 2) << stdoutText;
  EXPECT_EQ(count(stdoutText, "before the error"), 1) << stdoutText;
  EXPECT_EQ(count(stderrText, "the key handler failed"), 1) << stderrText;
}

// The sample dragged in the application's window: the line it prints shows in the command window.
TEST_F(OutputFixture, TheSamplesDragLineShowsInTheCommandWindow) {
  store->setValue("MouseDragRateLimit", false);
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TVFigWinObjC* shown = controller->mainWindow();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  QTest::qWait(100);
  TVFigViewObjC* view = shown->figView();
  const QPointF from = TVRedPointCentre(view->grab().toImage());
  ASSERT_GE(from.x(), 0) << "the red point is drawn";
  const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  StreamCapture out(1);
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int k = 1; k <= 6; ++k) send(QEvent::MouseMove, from - QPointF(0, 10 * k), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, from - QPointF(0, 60), Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  const std::string printed = out.Finish();
  EXPECT_NE(printed.find("amplitude"), std::string::npos) << printed;
  EXPECT_TRUE(Text().contains("amplitude ")) << Text().toStdString();
}

// --- Alerts that name the cause -------------------------------------------------------------------------------

// Each way an open fails, from Open State: the alert names the file and what is wrong with it, and says what
// stays open; a missing plug-in is not also called damage. What the command window shows of it, where the
// runtime or the bridge writes a line.
TEST_F(OutputFixture, OpenAlertsNameTheCause) {
  // The files first: a runtime made for writing a state takes the process's host rows while it lives.
  const QByteArray good = StateOf(Doc());
  QByteArray truncated = good.left(good.size() / 2);
  truncated.append(good.right(4));  // a stream offset that still points into the file
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromUtf8(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const QString bad = write("bad.tv", "title \"Bad\"\nvariable x\ninit x = 1\nfunctions {@\nfunction y = f(a)\n"
                                      "  y = (a + ;\nend\n@}\nfigure \"A\"\ndraw plot(1:3)\n");
  const QString half = write("half.state", good.left(good.size() / 2));
  const QString short100 = write("short100.state", good.left(good.size() - 100));
  const QString typo = write("typo.tv", "titel \"A typo\"\nvariable x\ninit x = 1\n");
  // Bytes of a fixed generator, none of them a line end: whatever they fail at is on line 1.
  QByteArray noise;
  for (uint32_t k = 0, x = 12345; k < 300; ++k) {
    x = x * 1103515245u + 12345u;
    const char byte = char(x >> 23);
    noise.append(byte == '\n' || byte == '\r' ? ' ' : byte);
  }
  const QString random = write("random.tv", noise);
  const QString initError = write("init.tv", "title \"Init\"\nvariable x\ninit x = nosuch(1)\nfigure \"A\"\n"
                                             "draw plot(1:3)\n");
  const TVBundle plugin = PluginBundle(QStringLiteral("plug"));
  // Without its plug-in.
  const TVBundle bare{dir.filePath("bare")};
  ASSERT_TRUE(QDir().mkpath(bare.resources()));
  ASSERT_TRUE(QFile::copy(plugin.statePath(), bare.statePath()));
  const QString damagedPath = dir.filePath("truncated.state");
  {
    QFile f(damagedPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(truncated);
  }
  enum Answer { kNone, kYes, kNo };
  const struct {
    const char* what;
    QString path;
    Answer consent;
    const char* title;
    QString says;    // in the alert's text
    QString window;  // in the command window (empty: not checked)
  } cases[] = {
      {"damaged", damagedPath, kNone, TVController::kOpenStateErrorTitle,
       QDir::toNativeSeparators(damagedPath) + " is damaged (", {}},
      {"cut in half", half, kNone, TVController::kOpenStateErrorTitle,
       QDir::toNativeSeparators(half) + " is damaged (the file is cut short, or its end is damaged)",
       "The saved state is damaged: the file is cut short, or its end is damaged"},
      {"its last 100 bytes cut", short100, kNone, TVController::kOpenStateErrorTitle,
       QDir::toNativeSeparators(short100) + " is damaged (the file is cut short, or its end is damaged)",
       "The saved state is damaged: the file is cut short, or its end is damaged"},
      {"missing plug-in", bare.root, kNone, TVController::kOpenStateErrorTitle, "needs plug-in full",
       "The saved state needs the plug-in full, which is not loaded"},
      {"declined", plugin.root, kNo, TVController::kOpenStateErrorTitle, "you declined its plug-ins (full)", {}},
      {"not found", dir.filePath("gone.state"), kNone, TVController::kOpenStateErrorTitle,
       QDir::toNativeSeparators(dir.filePath("gone.state")) + " was not found", {}},
      {"document not found", dir.filePath("gone.tv"), kNone, TVController::kLoadErrorTitle,
       QDir::toNativeSeparators(dir.filePath("gone.tv")) + " was not found", {}},
      {"syntax error", bad, kNone, TVController::kLoadErrorTitle, "bad.tv:6: ", {}},
      {"an unknown name on the first line", typo, kNone, TVController::kLoadErrorTitle,
       "typo.tv:1: Unknown variable or function 'titel'", "Unknown variable or function 'titel'"},
      {"random bytes", random, kNone, TVController::kLoadErrorTitle, "random.tv:1: ", {}},
      {"an init handler's error", initError, kNone, TVController::kLoadErrorTitle,
       "init.tv:3: Undefined function 'nosuch'", "in init handler (3)"},
  };
  StartDoc(Doc());
  const QPointer<TVFigWinObjC> shown = controller->mainWindow();
  const int64_t id = MainId();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    ModalDriver driver;
    if (c.consent != kNone)
      driver.whenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
          box->button(c.consent == kYes ? QMessageBox::Yes : QMessageBox::No)->click();
      });
    const int before = Count(c.window);
    EXPECT_NE(controller->openState(c.path), 0);
    const std::string errors = controller->tv()->errorText().toStdString();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QString::fromUtf8(c.title));
    const QString said = alerts[0].text + "\n" + alerts[0].informative;
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString() << "\n" << errors;
    EXPECT_FALSE(said.contains("Initialization error")) << said.toStdString();
    EXPECT_TRUE(alerts[0].informative.endsWith("The shown document stays open as it was."))
        << alerts[0].informative.toStdString();
    EXPECT_EQ(errors.find("a name in the extension list"), std::string::npos) << errors;
    if (!c.window.isEmpty()) {
      EXPECT_EQ(Count(c.window) - before, 1) << Text().toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStillShown(shown, id, QStringLiteral("Menus")));
  }
}

// --- A stop for every restore ---------------------------------------------------------------------------------

// A state whose restore handler never ends, opened with Open State: the busy window shows, its Cancel stops the
// handler, and the shown document stays as it was; the handler ran once (not in the trial as well). Opened as
// the command line's file, the start ends with status 1. A reload whose init handler never ends is stopped
// the same way and keeps the document.
TEST_F(OutputFixture, EveryRestoreCanBeStopped) {
  const QString marks = dir.filePath("marks");
  const std::string spin = "title \"Spin\"\nvariable path\ninit path = '" + marks.toStdString() +
                           "'\nfunctions {@\nfunction spin(p)\n  fid = fopen(p, 'a'); fprintf(fid, 'ran\\n'); "
                           "fclose(fid);\n  if isempty(getenv('SPIN_NOW')), return; end\n  while true\n  end\nend\n"
                           "@}\nrestore spin(path)\nfigure \"F\"\ndraw plot(1:3)\n";
  const QString statePath = dir.filePath("spin.state");
  {
    QFile f(statePath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(StateOf(spin));
  }
  QFile::remove(marks);
  StartDoc(Doc());
  const QPointer<TVFigWinObjC> shown = controller->mainWindow();
  const int64_t id = MainId();
  TVBusyInput::setBusyWindowDelayMs(0);
  int clicked = 0;
  QTimer clicker;
  CancelBusyWindows(clicker, clicked);
  qputenv("SPIN_NOW", "1");
  const int code = controller->openState(statePath);
  EXPECT_NE(code, 0);
  EXPECT_GE(clicked, 1);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].text.contains("was stopped")) << alerts[0].text.toStdString();
  ASSERT_NO_FATAL_FAILURE(ExpectStillShown(shown, id, QStringLiteral("Menus")));
  EXPECT_EQ(QByteArray::fromStdString(ReadText(marks)), QByteArray("ran\n")) << "the handler ran once";
  // The shown document still answers.
  const int64_t grid = GridWord();
  Choose(Fig(TVFigCommand::FigureGrid, 4));
  EXPECT_NE(GridWord() & 4, grid & 4);

  // A reload whose init handler never ends.
  const QString docPath = dir.filePath("spin.tv");
  {
    QFile f(docPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    std::string text = spin;
    text.replace(text.find("restore spin(path)"), 18, "init spin(path)");
    f.write(text.c_str());
  }
  alerts.clear();
  clicked = 0;
  shown->figView()->setTVPath(docPath);
  EXPECT_NE(controller->reload(shown), 0);
  EXPECT_GE(clicked, 1);
  EXPECT_EQ(alerts.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ExpectStillShown(shown, id, QStringLiteral("Menus")));

  // The command line's file.
  alerts.clear();
  clicked = 0;
  controller.reset();
  const TVStartOutcome start = TVStartApplication(
      {QStringLiteral("tarvolin"), QStringLiteral("--bundle"), BuiltBundle().root, statePath}, dir.filePath("bin"),
      controller, store.get());
  clicker.stop();
  qunsetenv("SPIN_NOW");
  TVBusyInput::setBusyWindowDelayMs(-1);
  EXPECT_EQ(start.exitStatus, 1);
  EXPECT_GE(clicked, 1);
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(TVFigWinObjC::arrayOfWindows().isEmpty());
}

// --- A bundle folder from the menu ------------------------------------------------------------------------------

// File > Open Bundle... chooses a folder in a folder panel; the folder's plug-ins load once the user agrees.
TEST_F(OutputFixture, OpenBundleChoosesABundleFolder) {
  StartDoc(Doc());
  const TVBundle other = PluginBundle();
  QAction* item = menus->action(TVAppCommand::OpenBundle);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QStringLiteral("Open Bundle..."));
  ModalDriver driver;
  driver.whenModal([&](QWidget* modal) {
    auto* panel = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QString(TVController::kOpenBundlePanelTitle));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    ChooseInFilePanel(panel, dir.path(), QFileInfo(other.root).fileName());
    // The consent dialog follows.
    driver.whenModal([](QWidget* next) {
      if (auto* box = qobject_cast<QMessageBox*>(next)) box->button(QMessageBox::Yes)->click();
    });
    static_cast<QDialog*>(panel)->accept();
  });
  Choose(item);
  const auto opened = [&] {
    return controller->mainWindow() && controller->mainWindow()->windowTitle().startsWith(QStringLiteral("Plug"));
  };
  for (int k = 0; k < 300 && !opened(); ++k) QTest::qWait(10);
  EXPECT_TRUE(opened());
  EXPECT_EQ(driver.seen, 2);
  EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString();
  EXPECT_EQ(controller->tv()->extTable().size(), 1);
}

}  // namespace

#include "test_app_menus.moc"
