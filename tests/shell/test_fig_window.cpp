// The figure window: its title, status line and progress bar, the size rule, the resize policy, the mode
// controls against the runtime's tool and the document's removed commands, the information action, the
// toolbar's visibility in the settings, closing, and the figure it shows.
#include <gtest/gtest.h>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>

#include "fig_fixture.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"
#include "shell/fig_window.h"
#include "tools/tv_figure_image.h"

namespace {

// Runs the window class against real documents, mostly loaded from short source texts, and checks
// both its widgets and the runtime behind it. Each test loads a document, builds one or more
// windows on its bridge and instance id, and drives them by direct calls, triggered actions or
// posted and sent events. The fixture supplies two pieces of shared state that must exist before a
// window is made: a settings store in a temporary folder and a recorder that stands for the
// runtime's tool entry. Pixel and geometry checks first wait until the window is exposed.
const char* const kLine = "title \"Line\"\nfigure \"Line\"\ndraw plot([0 10], [0 10], '_r')\n";

// Members are destroyed in reverse order, so the settings object goes before the temporary folder
// that holds its file. Keep dir declared first.
struct WindowFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<QSettings> store;
  std::unique_ptr<FigRecording> recording;
  FigRecorder* rec = nullptr;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    store = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    // The window class gets a plain pointer and the fixture keeps ownership, so the store has to
    // outlive every window a test makes.
    TVFigWinObjC::setSettingsStore(store.get());
    recording = std::make_unique<FigRecording>();
    // Points into recording and is valid only while that object lives; a test that resets
    // recording must not use rec afterwards.
    rec = &recording->rec;
  }
  void TearDown() override {
    recording.reset();
    // The pointer is set on the class, not on one window, so it would dangle into the next test
    // once this fixture's store is destroyed.
    TVFigWinObjC::setSettingsStore(nullptr);
  }
  // Has to return void because ASSERT_EQ leaves with a plain return; that return ends Load, not
  // the calling test. The runtime's output is printed when the load fails.
  void Load(FigDocument& doc, const char* source, const char* name = "doc.tv") {
    ASSERT_EQ(doc.load(source, name, 320, 240), 0) << doc.output.toStdString();
  }
};

TEST_F(WindowFixture, TitleStatusProgressAndHostFigure) {
  FigDocument doc;
  Load(doc, kLine);
  TVFigWinObjC* holder = nullptr;
  {
    // The third argument is the address of the owner's pointer: the constructor writes the window
    // into it, and it is null again once this block ends.
    TVFigWinObjC window(doc.bridge.get(), doc.id, &holder);
    EXPECT_EQ(holder, &window);
    EXPECT_EQ(window.windowTitle(), QString("Line") + TVFigWinObjC::kTitleSuffix);
    EXPECT_EQ(window.centralWidget(), window.figView());
    EXPECT_EQ(window.figView()->instanceId(), doc.id);
    EXPECT_EQ(window.figView()->tv(), doc.bridge.get());
    void* figure = nullptr;
    TV_GetFigure(doc.tv(), doc.id, &figure);
    EXPECT_EQ(figure, &window);
    window.show();
    // isVisible is false for any child of a window not yet shown, so this and the next check mean
    // something only after show().
    EXPECT_FALSE(window.progress()->isVisible());
    EXPECT_TRUE(window.message()->isVisible());
    // The runtime's status texts go to the window whose view last took a press.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), window.figView()->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the view has taken the press by the time the static
    // displayMessage, which names no window, has to pick one.
    QApplication::sendEvent(window.figView(), &press);
    TVFigViewObjC::displayMessage("Drag the point");
    EXPECT_EQ(window.message()->text(), "Drag the point");
  }
  EXPECT_EQ(holder, nullptr);
  // Without a title the file name stands in.
  FigDocument plain;
  Load(plain, "figure \"F\"\ndraw plot(1, 2)\n", "plain.tv");
  TVFigWinObjC window(plain.bridge.get(), plain.id);
  EXPECT_EQ(window.windowTitle(), QString("plain.tv") + TVFigWinObjC::kTitleSuffix);
}

TEST_F(WindowFixture, SizeRequestsKeepTheTopLeftCornerAndAWidthOfAtLeast160) {
  FigDocument doc;
  Load(doc, kLine);
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.move(40, 30);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Read back after exposure, since a window manager may place the window elsewhere than the
  // requested 40, 30.
  const QPoint topLeft = window.pos();
  struct Case {
    int w, h, viewW, viewH;
  };
  // Raises a narrow width (100 to 160) but leaves the height of 50, then grows the view, then
  // shrinks it, so a minimum left over from the larger size would show.
  for (const Case& k : {Case{100, 50, 160, 50}, Case{420, 300, 420, 300}, Case{200, 120, 200, 120}}) {
    window.setWidth(k.w, k.h);
    EXPECT_EQ(window.figView()->size(), QSize(k.viewW, k.viewH)) << k.w << "x" << k.h;
    EXPECT_EQ(window.pos(), topLeft);
    // The runtime has the new area at once.
    EXPECT_EQ(doc.instance()->areaX1, k.viewW);
    EXPECT_EQ(doc.instance()->areaY0, k.viewH);
    EXPECT_TRUE(window.figView()->needsDisplay());
  }
  // A window not shown yet takes the request the same way.
  TVFigWinObjC hidden(doc.bridge.get(), doc.id);
  hidden.setWidth(100, 70);
  EXPECT_EQ(hidden.figView()->size(), QSize(160, 70));
  hidden.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden));
  EXPECT_EQ(hidden.figView()->size(), QSize(160, 70));
}

// Sizes a document or a saved state can ask for: beyond int, negative, not a number.
TEST_F(WindowFixture, SizeRequestsOutOfRangeAreHeldToTheViewsBounds) {
  constexpr int kMax = TVFigWinObjC::kMaxExtent;
  struct Case {
    // A double, so that values no int can hold reach the conversion unchanged.
    double requested;
    int least, extent;
  };
  // 4294967396 is 2^32 + 100, which a 32-bit wrap would turn into 100; kMax is expected.
  // Not-a-number falls to the least value, -5 is raised to it, and fractions are cut off: 300.7
  // gives 300.
  for (const Case& k : {Case{2147483647.0, 160, kMax}, Case{4294967396.0, 0, kMax}, Case{1e300, 0, kMax},
                        Case{HUGE_VAL, 0, kMax}, Case{-5, 160, 160}, Case{-5, 0, 0}, Case{-HUGE_VAL, 0, 0},
                        Case{std::nan(""), 160, 160}, Case{300.7, 0, 300}, Case{kMax + 0.5, 0, kMax}})
    EXPECT_EQ(TVFigWinObjC::ViewExtent(k.requested, k.least), k.extent) << k.requested << " least " << k.least;
  FigDocument doc;
  Load(doc, kLine);
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // A request that gives nothing sensible (a view of no height once broke the next request's sizes) leaves the
  // window able to take the next one.
  window.setWidth(std::nan(""), -1e300);
  // Lets any pending layout work for the odd size happen before the next request.
  QCoreApplication::processEvents();
  window.setWidth(300, 200);
  EXPECT_EQ(window.figView()->size(), QSize(300, 200));
}

TEST_F(WindowFixture, WithResizingOffTheSizeIsFixed) {
  FigDocument doc;
  Load(doc, kLine);
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.setWidth(300, 200);
  window.setResize(false);
  EXPECT_FALSE(window.resizeAllowed());
  // Qt hides a widget when its window flags change, so the window must be shown again after the
  // maximize button is taken away.
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  const QSize fixed = window.size();
  window.resize(fixed + QSize(80, 60));
  EXPECT_EQ(window.size(), fixed);
  window.showMaximized();
  // A window system may answer a maximize request later, so the check waits a moment before
  // trusting the size.
  QTest::qWait(20);
  EXPECT_EQ(window.size(), fixed);
  EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);
  // The document's own requests still apply.
  window.setWidth(250, 150);
  EXPECT_EQ(window.figView()->size(), QSize(250, 150));
  window.resize(window.size() + QSize(30, 30));
  EXPECT_EQ(window.figView()->size(), QSize(250, 150));
  window.setResize(true);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  window.resize(window.size() + QSize(30, 30));
  // What surrounds the view keeps its size, so the whole 30 x 30 goes to the view: 250 + 30 by 150
  // + 30.
  EXPECT_EQ(window.figView()->size(), QSize(280, 180));
}

TEST_F(WindowFixture, ModeTagsMapToGUICommands) {
  // Indexed by tag. Tags 1 to 5 are the modes, for example tag 3 gives command 5; 0 and 6 lie just
  // outside and give command 0.
  const int64_t commands[] = {0, 2, 3, 5, 7, 9, 0};
  for (int64_t tag = 0; tag <= 6; ++tag) EXPECT_EQ(TVFigWinObjC::commandForToolbarItemTag(tag), commands[tag]);
  EXPECT_EQ(TVFigWinObjC::commandForToolbarItemTag(-1), 0);
}

TEST_F(WindowFixture, RemovedCommandsHideTheirModeActionsAndMenuItems) {
  FigDocument doc;
  Load(doc, "userinterface remove:action/zoom, remove:action/select\nfigure \"F\"\ndraw plot(1, 2)\n");
  TV_struct* tv = doc.tv();
  for (int64_t command = 0; command < 128; ++command)
    EXPECT_EQ(TV_IsGUICommandRemoved(tv, doc.id, command), command == 3 || command == 9) << command;
  // 131 would land on the removed command 3 if the number were reduced modulo 64 or 128, so it has
  // to be rejected by range.
  EXPECT_FALSE(TV_IsGUICommandRemoved(tv, doc.id, 128 + 3));
  EXPECT_FALSE(TV_IsGUICommandRemoved(tv, doc.id, -1));
  EXPECT_FALSE(TV_IsGUICommandRemoved(tv, doc.id + 100, 3));

  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  window.updateActionState(1);
  for (int64_t tag = 1; tag <= 5; ++tag) {
    // Tags 2 and 5 map to commands 3 and 9, the two this document removes.
    const bool shown = tag != 2 && tag != 5;
    EXPECT_EQ(window.modeAction(tag)->isVisible(), shown) << tag;
    EXPECT_EQ(window.modeMenuItem(tag)->isVisible(), shown) << tag;
    EXPECT_EQ(window.modeAction(tag)->isChecked(), tag == 1) << tag;
    EXPECT_EQ(window.modeMenuItem(tag)->isChecked(), tag == 1) << tag;
  }
  EXPECT_EQ(window.modeAction(0), nullptr);
  EXPECT_EQ(window.modeMenuItem(6), nullptr);
}

TEST_F(WindowFixture, ChoosingAModeSetsTheRuntimesToolAndEveryWindowFollows) {
  FigDocument doc;
  Load(doc, kLine);
  TVFigWinObjC first(doc.bridge.get(), doc.id);
  // Shares the document's instance with the first window and is not shown, so its controls must
  // follow without being visible.
  TVFigWinObjC second(doc.bridge.get(), doc.id);
  first.show();
  first.modeAction(3)->trigger();
  // Exactly one call: checking the matching controls in both windows must not trigger the choice
  // again.
  ASSERT_EQ(rec->of("setAction").size(), 1u);
  EXPECT_EQ(rec->of("setAction")[0].a, 3);
  for (TVFigWinObjC* w : {&first, &second}) {
    for (int64_t tag = 1; tag <= 5; ++tag) {
      EXPECT_EQ(w->modeAction(tag)->isChecked(), tag == 3);
      EXPECT_EQ(w->modeMenuItem(tag)->isChecked(), tag == 3);
    }
  }
  // The menu form chooses the same way; a key lets the windows show the runtime's tool.
  second.modeMenuItem(4)->trigger();
  EXPECT_EQ(rec->tool, 4);
  EXPECT_TRUE(first.modeAction(4)->isChecked());
  // Changes the tool behind the windows' backs; the key press below makes them read it.
  rec->tool = 5;
  QTest::keyClick(first.figView(), Qt::Key_Z);
  EXPECT_TRUE(first.modeAction(5)->isChecked());
  EXPECT_TRUE(second.modeMenuItem(5)->isChecked());
  // Without the runtime's entry the choice is refused and said so.
  recording.reset();
  first.modeAction(1)->trigger();
  EXPECT_FALSE(first.message()->text().isEmpty());
}

TEST_F(WindowFixture, WithTheToolbarHiddenTheMenuFormStillFollowsAndTheSettingsKeepIt) {
  FigDocument doc;
  Load(doc, kLine);
  {
    TVFigWinObjC window(doc.bridge.get(), doc.id);
    window.show();
    EXPECT_TRUE(window.toolbar()->isVisible());
    window.updateActionState(1);
    window.toolbar()->toggleViewAction()->trigger();  // the user hides it
    EXPECT_FALSE(window.toolbar()->isVisible());
    EXPECT_FALSE(store->value(TVFigWinObjC::kToolbarShownKey).toBool());
    window.updateActionState(4);
    EXPECT_TRUE(window.modeMenuItem(4)->isChecked());
    EXPECT_FALSE(window.modeMenuItem(1)->isChecked());
    // With the toolbar hidden, updateActionState(4) moves the check in the menu and leaves the
    // toolbar's old one at 1.
    EXPECT_TRUE(window.modeAction(1)->isChecked());  // not in the toolbar now
    // Shown again, the toolbar reads the runtime's tool.
    rec->tool = 2;
    window.setToolbarShown(true);
    EXPECT_TRUE(window.modeAction(2)->isChecked());
    window.setToolbarShown(false);
  }
  TVFigWinObjC again(doc.bridge.get(), doc.id);
  again.show();
  EXPECT_FALSE(again.toolbar()->isVisible());
  again.setToolbarShown(true);
  EXPECT_TRUE(store->value(TVFigWinObjC::kToolbarShownKey).toBool());
}

TEST_F(WindowFixture, TheInfoActionNeedsATitleAVersionOrAHelpText) {
  struct Case {
    const char* source;
    bool enabled;
  };
  // A bare figure has none of the three texts; each other case adds exactly one, so each is shown
  // to be enough alone.
  const Case cases[] = {
      {"figure \"F\"\ndraw plot(1, 2)\n", false},
      {"title \"T\"\nfigure \"F\"\ndraw plot(1, 2)\n", true},
      {"version {@ 1.0\n@}\nfigure \"F\"\ndraw plot(1, 2)\n", true},
      {"help {@ Drag it.\n@}\nfigure \"F\"\ndraw plot(1, 2)\n", true},
  };
  for (const Case& k : cases) {
    FigDocument doc;
    Load(doc, k.source);
    TVFigWinObjC window(doc.bridge.get(), doc.id);
    EXPECT_EQ(window.hasTVFileInfo(), k.enabled) << k.source;
    EXPECT_EQ(window.infoAction()->isEnabled(), k.enabled) << k.source;
    EXPECT_EQ(window.infoAction()->text(), "Info");
    EXPECT_EQ(window.infoAction()->toolTip(), "Show copyright and help panel");
  }
}

TEST_F(WindowFixture, ActivationValidatesTheInfoActionAgain) {
  FigDocument doc;
  Load(doc, "figure \"F\"\ndraw plot(1, 2)\n");
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(window.infoAction()->isEnabled());
  // Set directly in the runtime, after the window has already worked out its action's state; 5 is
  // the byte length of the text.
  ASSERT_EQ(TV_SetTVTitle(doc.tv(), doc.id, "Later", 5), 0);
  QWidget other;
  other.show();
  // Another window takes the activation first, so that giving it back is a real change.
  QApplication::setActiveWindow(&other);
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(window.infoAction()->isEnabled());
}

TEST_F(WindowFixture, ClosingTheWindowQuitsTheEventLoop) {
  FigDocument doc;
  Load(doc, kLine);
  TVFigWinObjC* holder = nullptr;
  auto window = std::make_unique<TVFigWinObjC>(doc.bridge.get(), doc.id, &holder);
  window->show();
  bool timedOut = false;
  // A zero timer fires once the loop runs; closing before exec() would ask a loop to quit that has
  // not started.
  QTimer::singleShot(0, window.get(), [&] { window->close(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timedOut = true;
    // Ends a loop that the close did not end, after five seconds, with a result other than 0
    // instead of a hang.
    QCoreApplication::exit(1);
  });
  watchdog.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(timedOut);
  // The window object still exists here, held by the unique_ptr, so closing itself cleared the
  // pointer, not the destructor.
  EXPECT_EQ(holder, nullptr);
  // The view let its instance go and left the registry.
  EXPECT_EQ(doc.instance(), nullptr);
  EXPECT_FALSE(TVFigViewObjC::arrayOfViews().contains(window->figView()));
}

TEST_F(WindowFixture, AWindowShowsTheFigureOfItsDocument) {
  constexpr int kW = 360, kH = 260;
  FigDocument doc;
  ASSERT_EQ(doc.load(kLine, "line.tv", kW, kH), 0);
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.setWidth(kW, kH);
  ASSERT_EQ(window.figView()->size(), QSize(kW, kH));
  const QImage shown = window.figView()->grab().toImage().convertToFormat(QImage::Format_RGB32);

  // Loads the same text into a separate runtime and paints it without a window, giving the picture
  // to compare with.
  TVFigureImage figure;
  ASSERT_EQ(figure.load(kLine, "line.tv", kW, kH), 0);
  QImage expected(kW, kH, QImage::Format_ARGB32_Premultiplied);
  figure.paint(&expected);
  expected = expected.convertToFormat(QImage::Format_RGB32);
  // With a device pixel ratio of 2 the grab would be 720 x 520, so this stops the test before the
  // loops compare unlike pixels.
  ASSERT_EQ(shown.size(), expected.size());
  int differing = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) differing += shown.pixel(x, y) != expected.pixel(x, y);
  EXPECT_EQ(differing, 0);
  // And it is a figure: a red curve on a white plot.
  int red = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const QColor c = shown.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 90 && c.blue() < 90;
    }
  EXPECT_GT(red, 100);
}

}  // namespace
