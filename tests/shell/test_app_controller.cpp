// The application controller started on a bundle: the main window and its size, the engine-thread timer, a
// press and release on the view, states that cannot be restored, the preferences it applies, the runtime's
// window requests, and the display format kept from one start to the next.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zia_thread.h"
#include "figures/tv_scale.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_runtime.h"
#include "shell/app_busy.h"
#include "shell/app_controller.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "tools/tv_state_writer.h"

#include "app_fixture.h"
#include "bridge_fixture.h"

namespace {

TEST_F(AppFixture, TheBundlesStateOpensTheMainWindowAndStartsTheTimer) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(tvController, controller.get());
  TVFigWinObjC* window = controller->mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->instanceId(), MainId());
  EXPECT_GE(MainId(), 0);
  EXPECT_EQ(View()->tv(), controller->tv());
  EXPECT_FALSE(View()->suspendMakeSubPlots());
  EXPECT_EQ(window->windowTitle(), QString("Damped oscillation") + TVFigWinObjC::kTitleSuffix);
  void* figure = nullptr;
  TV_GetFigure(tv(), MainId(), &figure);
  EXPECT_EQ(figure, window);
  // The sample asks for no size: the window keeps its own.
  EXPECT_FALSE(TV_GetPreferredFigSize(tv(), MainId(), nullptr, nullptr));
  EXPECT_EQ(window->size(), TVController::kDefaultWindowSize);
  EXPECT_TRUE(controller->ziaThreadTimer().isActive());
  EXPECT_EQ(controller->ziaThreadTimer().interval(), 20);
  EXPECT_EQ(tv()->moveTimeRate, 0.04);
  EXPECT_EQ(tv()->highlightInteractive, 1);
  EXPECT_NE(TVEngine(tv())->mbDecode, nullptr) << "UTF-8 text encoding";
  // The runtime's press entry is bound.
  EXPECT_NE(TVFigBoundForwarders().mouseDown, nullptr);
  // The search path holds the bundle's folders.
  EXPECT_TRUE(controller->tv()->path().contains(BuiltBundle().documentsDir()))
      << controller->tv()->path().toStdString();
}

TEST_F(AppFixture, TheMainWindowTakesTheDocumentsPreferredSize) {
  const std::string source = ReadText(kSamples + "oscillation.tv");
  ASSERT_FALSE(source.empty());
  const QByteArray state = StateOf(source, [](TV_struct* ctx, int64_t id) { TVSetSublotSize(ctx, id, 420.7, 310.2); });
  ASSERT_FALSE(state.isEmpty());
  ASSERT_EQ(Start(Bundle(state)), 0) << (alerts.empty() ? "" : alerts[0].informative.toStdString());
  ASSERT_NE(controller->mainWindow(), nullptr);
  EXPECT_EQ(View()->size(), QSize(420, 310));
}

TEST_F(AppFixture, AStateThatCannotBeRestoredGivesAnAlertAndNoWindow) {
  const std::string source = ReadText(kSamples + "oscillation.tv");
  const QByteArray good = StateOf(source);
  ASSERT_FALSE(good.isEmpty());
  // The fingerprint of another registration: the same text with other digits.
  const QByteArray foreign = StateOf(source, {}, [](std::vector<ZIAByteVec>& reads) {
    ZIAByteVec& text = reads.back();
    for (size_t k = text.size() > 8 ? text.size() - 8 : 0; k < text.size(); ++k)
      if (std::isxdigit(text[k])) text[k] = text[k] == '0' ? '1' : '0';
  });
  QByteArray truncated = good.left(good.size() / 2);
  truncated.append(good.right(4));  // a stream offset that still points into the file
  QByteArray damaged = good;
  for (qsizetype k = good.size() / 3; k < good.size() / 3 + 64; ++k) damaged[k] = char(~damaged[k]);
  struct Case {
    const char* what;
    QByteArray state;
    int code;  // 300 no file, 306 no state stream, 600 a read failure or another registration
    const char* says;  // in the alert's text, after the file's name
  };
  const Case cases[] = {
      {"missing", QByteArray(), 300, "was not found"},
      {"empty", QByteArray(""), 306, "is not a saved state"},
      {"truncated", truncated, 600, "is damaged ("},
      {"cut in half", good.left(good.size() / 2), 600, "is damaged (the file is cut short, or its end is damaged)."},
      {"its last 100 bytes cut", good.left(good.size() - 100), 600,
       "is damaged (the file is cut short, or its end is damaged)."},
      {"damaged", damaged, 600, "is damaged ("},
      {"foreign", foreign, 600, "was written for other extension functions"},
      {"text", QByteArray("not a state at all\n"), 306, "is not a saved state"},
  };
  for (const Case& c : cases) {
    alerts.clear();
    const int code = Start(Bundle(c.state));
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(controller->mainWindow(), nullptr) << c.what;
    EXPECT_TRUE(TVFigWinObjC::arrayOfWindows().isEmpty()) << c.what;
    EXPECT_TRUE(controller->ziaThreadTimer().isActive()) << c.what;
    ASSERT_EQ(alerts.size(), 1u) << c.what;
    EXPECT_EQ(alerts[0].title, QString(TVController::kRestoreErrorTitle)) << c.what;
    EXPECT_TRUE(alerts[0].text.contains(QDir::toNativeSeparators(Bundle(c.state).statePath()) + " " + c.says))
        << c.what << ": " << alerts[0].text.toStdString();
    EXPECT_FALSE(alerts[0].text.contains("Initialization error")) << c.what;
    EXPECT_EQ(alerts[0].informative, QStringLiteral("No document is open.")) << c.what;
  }
  // The good state in the same place opens its window.
  alerts.clear();
  EXPECT_EQ(Start(Bundle(good)), 0);
  EXPECT_TRUE(alerts.empty());
  EXPECT_NE(controller->mainWindow(), nullptr);
}

// With the Sandbox mode preference on, a state the user opens (--state, File > Open State..., a bundle folder)
// runs sandboxed from its first restore handler: its fopen is refused and nothing is written. The
// application's own state is not forced.
TEST_F(AppFixture, TheSandboxPreferenceHoldsForStatesTheUserOpensFromTheFirstHandler) {
  const QString written = dir.filePath("written");
  const std::string source = "title \"Probe\"\nvariable path\ninit path = '" + written.toStdString() +
                             "'\nfunctions {@\nfunction probe(path)\n  fd = fopen(path, 'w');\n"
                             "  fprintf(fd, 'x');\n  fclose(fd);\nend\n@}\nrestore probe(path)\n"
                             "figure \"F\"\ndraw plot(1)\n";
  const QByteArray state = StateOf(source);
  ASSERT_FALSE(state.isEmpty());
  const QString opened = dir.filePath("opened.state");
  {
    QFile f(opened);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(state);
  }
  const TVBundle own = Bundle(state);
  const TVBundle other{dir.filePath("other")};
  QDir().mkpath(other.resources());
  ASSERT_TRUE(QFile::copy(opened, other.statePath()));
  enum How { kStartOwn, kStartState, kOpenFile, kOpenFolder, kOpenOwn };
  struct Case {
    How how;
    bool preference;
    bool writes;
  } cases[] = {
      {kStartState, false, true}, {kStartState, true, false}, {kStartOwn, true, true},
      {kOpenFile, true, false},   {kOpenFolder, true, false}, {kOpenOwn, true, true},
  };
  for (const Case& c : cases) {
    store->setValue("SandboxMode", c.preference);
    const QString startState = c.how == kStartState ? opened : QString();
    controller.reset();
    QFile::remove(written);
    controller = std::make_unique<TVController>(TVController::Setup{own, startState, store.get()});
    ASSERT_EQ(controller->awakeFromNib(), 0) << c.how;
    if (c.how >= kOpenFile) {
      QFile::remove(written);
      controller->preferences().sandboxMode = c.preference;
      const QString path = c.how == kOpenFile ? opened : c.how == kOpenFolder ? other.root : own.root;
      ASSERT_EQ(controller->openState(path), 0) << c.how;
    }
    EXPECT_EQ(QFile::exists(written), c.writes) << c.how << " " << c.preference;
    EXPECT_EQ(TV_GetInstanceSandboxMode(tv(), MainId()), !c.writes) << c.how << " " << c.preference;
  }
}

// A restore handler that runs on before any window exists: the busy window shows (its delay shortened), and its
// Cancel button stops the handler; a stopped start opens no document, and its alert says so.
TEST_F(AppFixture, ALongStartUpRestoreShowsTheBusyWindowWhoseCancelStopsIt) {
  const std::string source = "title \"Spin\"\nfunctions {@\nfunction spin()\n  k = 0;\n  while k < 2e8\n"
                             "    k = k + 1;\n  end\n  disp('spun');\nend\n@}\nrestore spin()\n"
                             "figure \"F\"\ndraw plot(1)\n";
  const QByteArray state = StateOf(source);
  ASSERT_FALSE(state.isEmpty());
  TVBusyInput::setBusyWindowDelayMs(0);
  int shown = 0;
  QTimer clicker;
  CancelBusyWindows(clicker, shown);
  StreamCapture out(1), err(2);
  const int code = Start(Bundle(state));
  clicker.stop();
  TVBusyInput::setBusyWindowDelayMs(-1);
  const std::string printed = out.Finish(), errors = err.Finish();
  EXPECT_EQ(code, ZIA_HALTED);
  EXPECT_GE(shown, 1);
  EXPECT_EQ(printed.find("spun"), std::string::npos) << printed;
  EXPECT_NE(errors.find("Execution halted"), std::string::npos) << errors;
  EXPECT_EQ(controller->busyInput()->busyWindow(), nullptr) << "closed after the restore";
  EXPECT_EQ(controller->mainWindow(), nullptr);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].text.contains("was stopped while its restore handlers ran")) << alerts[0].text.toStdString();
  // The command window shows the stop in red.
  const QString text = controller->commandWindow()->textView()->toPlainText();
  EXPECT_TRUE(text.contains("Execution halted")) << text.toStdString();
}

std::vector<int64_t> gNotified;
int Notified(ZIAContext*, int64_t argument) {
  gNotified.push_back(argument);
  return 0;
}

TEST_F(AppFixture, TheTimerRunsEngineThreadsAndRebuildsFlaggedInstances) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  QTest::qWait(60);
  gNotified.clear();
  ZIANotificationRef ref{};
  ZIA_GetNotificationRef(TVEngine(tv()), &ref);
  ASSERT_EQ(ZIAPostNotification(&Notified, 41, ref), 1);
  TV_RequestRedraw(tv(), MainId());
  ASSERT_TRUE(TVGetInstance(tv(), MainId())->updateFlags & TV_UPDATE_REBUILD);
  QTRY_VERIFY_WITH_TIMEOUT(!gNotified.empty(), 2000);
  EXPECT_EQ(gNotified, std::vector<int64_t>{41});
  QTRY_VERIFY_WITH_TIMEOUT(!(TVGetInstance(tv(), MainId())->updateFlags & TV_UPDATE_REBUILD), 2000);
  // The timer pauses while the runtime is busy.
  gNotified.clear();
  ZIA_GetNotificationRef(TVEngine(tv()), &ref);
  ASSERT_EQ(ZIAPostNotification(&Notified, 42, ref), 1);
  {
    TVObjC::Busy busy(*controller->tv());
    QTest::qWait(80);
    EXPECT_TRUE(gNotified.empty());
  }
  QTRY_VERIFY_WITH_TIMEOUT(!gNotified.empty(), 2000);
}

TEST_F(AppFixture, APressAndReleaseOnTheViewReachTheRuntimeAndMarkTheView) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TVFigViewObjC* view = View();
  // The first paint hands the view's area to the runtime, which lays the figure out.
  QTRY_VERIFY_WITH_TIMEOUT(!view->previousBounds().isEmpty() && !TV_ShouldMakeSubplots(tv(), MainId()), 2000);
  QTest::qWait(40);
  const TVInstance* inst = TVGetInstance(tv(), MainId());
  ASSERT_GE(inst->rows * inst->cols, 1);
  // The red point at (0, a) with a = 1, in widget coordinates (rows grow downwards).
  const double x = 0, y = 1;
  double px = 0, py = 0;
  TVApplyScale(&inst->subplots[0].scale, &x, &y, nullptr, 1, &px, &py, nullptr);
  const QPoint at(int(std::lround(px)), int(std::lround(view->height() - py)));
  ASSERT_TRUE(view->rect().contains(at));
  ASSERT_FALSE(view->needsDisplay()) << "painted and nothing flagged since";
  QTest::mousePress(view, Qt::LeftButton, {}, at);
  EXPECT_GE(tv()->gesture.gestureSubplot, 0) << "the press reached the runtime";
  EXPECT_TRUE(view->needsDisplay()) << "post-processing marked the view";
  QTest::qWait(30);
  QTest::mouseRelease(view, Qt::LeftButton, {}, at);
  EXPECT_EQ(tv()->gesture.gestureSubplot, -1) << "the release ended the gesture";
}

TEST_F(AppFixture, PostProcessingShowsMarksAndUpdatesFlaggedInstances) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TVFigWinObjC* window = controller->mainWindow();
  QTRY_VERIFY_WITH_TIMEOUT(!View()->needsDisplay() && !View()->previousBounds().isEmpty(), 2000);
  window->hide();
  window->setWindowTitle("stale");
  int32_t& flags = TVGetInstance(tv(), MainId())->updateFlags;
  // Nothing flagged: nothing happens.
  flags &= ~(TV_UPDATE_REDRAW | TV_UPDATE_HOST_MENUS);
  controller->postProcessCommand();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(View()->needsDisplay());
  EXPECT_EQ(window->windowTitle(), QString("stale"));
  // A redraw shows the window and marks the view; a GUI update sets the title and is done.
  flags |= TV_UPDATE_REDRAW | TV_UPDATE_HOST_MENUS;
  controller->postProcessCommand();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(View()->needsDisplay());
  EXPECT_EQ(window->windowTitle(), QString("Damped oscillation") + TVFigWinObjC::kTitleSuffix);
  EXPECT_FALSE(TV_ShouldUpdateGUI(tv(), MainId()));
  // The document's menus are built again once the event is done: the figure list is a new menu.
  QPointer<QMenu> figures = window->docMenus()->figureMenu();
  ASSERT_FALSE(figures.isNull());
  QTRY_VERIFY_WITH_TIMEOUT(figures.isNull(), 2000);
  ASSERT_NE(window->docMenus()->figureMenu(), nullptr);
  EXPECT_TRUE(window->docMenus()->figureMenu()->actions().last()->text() == QString("Damped oscillation"));
  // The views' own post-processing is the controller's.
  window->setWindowTitle("stale");
  flags |= TV_UPDATE_REDRAW | TV_UPDATE_HOST_MENUS;
  TVFigViewObjC::postProcessCommand();
  EXPECT_EQ(window->windowTitle(), QString("Damped oscillation") + TVFigWinObjC::kTitleSuffix);
}

TEST_F(AppFixture, PreferencesAppliedAtStartUpAndOnApply) {
  // Optimised code is compiled at the level the state writer compiles documents at, so that a document
  // reloaded in the application runs as fast as its saved state.
  struct Case {
    bool rateLimit, sandbox, optimization;
    double rate;
    int64_t level;
  };
  for (const Case& c : {Case{true, false, true, 0.04, TV_OPTIMIZATION_LEVEL}, Case{false, true, false, 0.0, 0}}) {
    store->setValue("MouseDragRateLimit", c.rateLimit);
    store->setValue("SandboxMode", c.sandbox);
    store->setValue("Optimization", c.optimization);
    ASSERT_EQ(Start(BuiltBundle()), 0);
    EXPECT_EQ(tv()->moveTimeRate, c.rate) << c.rateLimit;
    EXPECT_EQ(TV_GetDefaultSandboxMode(tv()), c.sandbox);
    EXPECT_EQ(TVEngine(tv())->optimizationLevel, c.level) << c.optimization;
    TVUserSettings& prefs = controller->preferences();
    prefs.mouseDragRateLimit = !c.rateLimit;
    prefs.sandboxMode = !c.sandbox;
    prefs.optimization = !c.optimization;
    controller->applyAdvancedPrefs();
    EXPECT_EQ(tv()->moveTimeRate, c.rateLimit ? 0.0 : 0.04);
    EXPECT_EQ(TV_GetDefaultSandboxMode(tv()), !c.sandbox);
    EXPECT_EQ(TVEngine(tv())->optimizationLevel, c.optimization ? 0 : TV_OPTIMIZATION_LEVEL);
  }
  // Figure preferences reach the runtime and every view.
  TVUserSettings& prefs = controller->preferences();
  prefs.thickLines = !View()->thickLines();
  prefs.figHilight = false;
  prefs.figFont = TVFontSetting{QString(), 17};
  controller->applyFigurePrefs();
  EXPECT_EQ(View()->thickLines(), prefs.thickLines);
  EXPECT_EQ(tv()->highlightInteractive, 0);
  EXPECT_EQ(View()->defaultFont().pointSizeF(), 17);
  // Sizes beyond 32 bits pass whole; the search path reaches the bridge.
  controller->setMaxMemSize(int64_t(5) << 30);
  EXPECT_EQ(controller->tv()->maxSize(), int64_t(5) << 30);
  controller->setPath(dir.path());
  EXPECT_EQ(controller->tv()->path(), dir.path());
}

TEST_F(AppFixture, SetActionTakesOnlyTheFiveModeTags) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  controller->setAction(3);
  EXPECT_EQ(TV_GetAction(tv()), 3);
  TVFigWinObjC* window = controller->mainWindow();
  EXPECT_TRUE(window->modeMenuItem(3)->isChecked());
  for (int64_t tag : {0, 6, -1}) {
    controller->setAction(tag);
    EXPECT_EQ(TV_GetAction(tv()), 3) << tag;
    EXPECT_TRUE(window->modeMenuItem(3)->isChecked()) << tag;
  }
  controller->setAction(5);
  EXPECT_EQ(TV_GetAction(tv()), 5);
  EXPECT_TRUE(window->modeMenuItem(5)->isChecked());
  EXPECT_FALSE(window->modeMenuItem(3)->isChecked());
}

// The runtime's window requests, made as the runtime makes them: through its stored callback and data.
TEST_F(AppFixture, WindowRequestsOfTheDocument) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TVFigWinObjC* window = controller->mainWindow();
  ASSERT_NE(tv()->figWindowCB, nullptr);
  auto request = [&](char code, const char* text, int64_t* pair, void* figure) {
    return tv()->figWindowCB(tv(), MainId(), code, text, pair, figure, tv()->figWindowData);
  };
  int64_t size[2] = {500, 333};
  EXPECT_EQ(request('S', nullptr, size, window), 1);
  EXPECT_EQ(View()->size(), QSize(500, 333));
  int64_t got[2] = {-1, -1};
  EXPECT_EQ(request('s', nullptr, got, window), 1);
  EXPECT_EQ(got[0], 500);
  EXPECT_EQ(got[1], 333);
  // A size beyond int is held to the largest side, not cut to its low bits.
  int64_t wide[2] = {(int64_t(1) << 32) + 450, 300};
  EXPECT_EQ(request('S', nullptr, wide, window), 1);
  EXPECT_EQ(View()->size(), QSize(TVFigWinObjC::kMaxExtent, 300));
  int64_t back[2] = {450, 300};
  EXPECT_EQ(request('S', nullptr, back, window), 1);
  EXPECT_EQ(View()->size(), QSize(450, 300));
  EXPECT_EQ(request('S', nullptr, nullptr, window), 1);
  EXPECT_EQ(View()->size(), QSize(450, 300));
  EXPECT_EQ(request('s', nullptr, nullptr, window), 1);
  EXPECT_EQ(request('t', "Other title", nullptr, window), 1);
  EXPECT_EQ(window->windowTitle(), QString("Other title"));
  EXPECT_EQ(request('t', nullptr, nullptr, window), 1);
  EXPECT_EQ(window->windowTitle(), QString("Other title"));
  EXPECT_EQ(request('f', nullptr, nullptr, window), 1);
  EXPECT_EQ(request('u', nullptr, nullptr, window), 0);
  EXPECT_EQ(request('x', nullptr, nullptr, window), 0);
  // Without a host figure.
  got[0] = got[1] = -1;
  for (char code : {'S', 'f', 's'}) EXPECT_EQ(request(code, nullptr, got, nullptr), 0) << code;
  EXPECT_EQ(got[0], -1);
  EXPECT_EQ(request('t', "T", nullptr, nullptr), 1);
  EXPECT_EQ(request('u', nullptr, nullptr, nullptr), 0);
  // A window whose view is gone answers a size of 0 by 0.
  View()->prepareDiscard();
  EXPECT_EQ(request('s', nullptr, got, window), 1);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 0);
}

TEST_F(AppFixture, TheDisplayFormatIsKeptFromOneStartToTheNext) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  char letter0 = 0, imag0 = 0;
  int64_t digits0 = 0;
  bool loose0 = false;
  TV_GetDispFormat(tv(), &letter0, &digits0, &imag0, &loose0, nullptr, nullptr);

  // Two characters are no format letter: the engine's own stays; the other keys are taken.
  store->setValue("FormatType", "le");
  store->setValue("FormatNDigits", 9);
  store->setValue("FormatImagSymbol", "j");
  store->setValue("FormatLoose", !loose0);
  ASSERT_EQ(Start(BuiltBundle()), 0);
  char letter = 0, imag = 0;
  int64_t digits = 0;
  bool loose = false;
  TV_GetDispFormat(tv(), &letter, &digits, &imag, &loose, nullptr, nullptr);
  EXPECT_EQ(letter, letter0);
  EXPECT_EQ(digits, 9);
  EXPECT_EQ(imag, 'j');
  EXPECT_EQ(loose, !loose0);

  // Quitting stores the engine's format; the next start reads it back.
  TV_SetDispFormat(tv(), 'e', 12, 'i', loose0, 0, 0);
  controller->applicationWillTerminate();
  EXPECT_EQ(store->value("FormatType").toString(), QString("e"));
  EXPECT_EQ(store->value("FormatNDigits").toLongLong(), 12);
  EXPECT_EQ(store->value("FormatImagSymbol").toString(), QString("i"));
  EXPECT_EQ(store->value("FormatLoose").toBool(), loose0);
  QSettings reread(store->fileName(), QSettings::IniFormat);
  EXPECT_EQ(reread.value("FormatType").toString(), QString("e")) << "written to the file";
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TV_GetDispFormat(tv(), &letter, &digits, &imag, &loose, nullptr, nullptr);
  EXPECT_EQ(letter, 'e');
  EXPECT_EQ(digits, 12);
  EXPECT_EQ(imag, 'i');
  EXPECT_EQ(loose, loose0);
}

}  // namespace

namespace {

TEST_F(AppFixture, TheCommandWindowShowsTheBannerAndRunsHelpLinks) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TVCommandWindow* window = controller->commandWindow();
  ASSERT_NE(window, nullptr);
  const int bannerEnd = window->cliCommandStart();
  EXPECT_GT(bannerEnd, 0);
  // A help link's command is echoed in gray and run by the runtime (its output goes to the process's output).
  EXPECT_TRUE(window->followLink(QStringLiteral("help:disp")));
  EXPECT_FALSE(window->followLink(QStringLiteral("file:///x")));
  const QString text = window->textView()->toPlainText();
  EXPECT_TRUE(text.mid(bannerEnd).startsWith(QStringLiteral("help disp\n"))) << text.toStdString();
  QTextCursor cursor(window->textView()->document());
  cursor.setPosition(bannerEnd);
  cursor.setPosition(bannerEnd + 1, QTextCursor::KeepAnchor);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::gray));
  // String output is on from the start.
  EXPECT_TRUE(controller->tv()->stringOutput());
  (void)controller->tv()->evalCommandLine("disp(42)");
  EXPECT_TRUE(window->textView()->toPlainText().contains(QStringLiteral("42")));
  // Without ExtDisplayMsg there is no command window.
  store->setValue("ExtDisplayMsg", false);
  ASSERT_EQ(Start(BuiltBundle()), 0);
  EXPECT_EQ(controller->commandWindow(), nullptr);
}

TEST_F(AppFixture, ThePreferencesWindowAppliesToTheRunningApplication) {
  ASSERT_EQ(Start(BuiltBundle()), 0);
  TVPrefsWindow* prefs = controller->showPreferencePanel();
  ASSERT_NE(prefs, nullptr);
  prefs->advancedCheck(2)->setChecked(false);
  prefs->memMaxField()->setValue(3 * 1024);
  prefs->addPaths({dir.path()});
  prefs->pathAppCheck()->setChecked(false);
  prefs->apply();
  EXPECT_EQ(tv()->moveTimeRate, 0.0);
  EXPECT_EQ(controller->tv()->maxSize(), int64_t(3) << 30);
  EXPECT_EQ(controller->tv()->path(), dir.path());
  EXPECT_FALSE(store->contains("MouseDragRateLimit")) << "only OK writes the settings";
}

}  // namespace
