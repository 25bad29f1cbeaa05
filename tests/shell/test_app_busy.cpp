// A document handler running inside one runtime call, with user input arriving meanwhile: the cancel key stops
// an endless handler and leaves the document as it was; other input waits and arrives afterwards, in order;
// timers find the runtime busy; the progress bar follows the runtime's reports and is hidden at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "fig_fixture.h"
#include "shell/app_busy.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"

namespace {

constexpr int kW = 320, kH = 240;

const char* const kDoc =
    "variable got\n"
    "functions {@\n"
    "function r = forever(v)\n"
    "  r = v;\n"
    "  while true\n"
    "  end\n"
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
    "figure \"B\"\n"
    "draw plot(1:3, [got, got, got])\n"
    "keydown \"a\" got = forever(5)\n"
    "keydown \"b\" got = got + 1\n"
    "keydown \"p\" got = busyfor(1.2, 0.25, 7)\n"
    "keydown \"n\" got = busyfor(1.2, -1, 8)\n";

// Records the mouse events it receives and whether the runtime was busy then.
class MouseLog : public QWidget {
 public:
  explicit MouseLog(TVObjC* bridge) : bridge_(bridge) { resize(40, 40); }
  std::vector<std::string> events;

 protected:
  void mousePressEvent(QMouseEvent* e) override { note("press", e); }
  void mouseReleaseEvent(QMouseEvent* e) override { note("release", e); }

 private:
  void note(const char* what, QMouseEvent* e) {
    events.push_back(std::string(what) + " " + std::to_string(int(e->position().x())) +
                     (bridge_->runtimeBusy() ? " busy" : ""));
  }
  TVObjC* bridge_;
};

void Post(QObject* to, QEvent::Type type, int x) {
  QCoreApplication::postEvent(to, new QMouseEvent(type, QPointF(x, 5), QPointF(x, 5), QPointF(x, 5), Qt::LeftButton,
                                                   type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                   Qt::NoModifier));
}

struct BusyDocument {
  FigDocument doc;
  std::unique_ptr<TVBusyInput> busy;
  std::unique_ptr<TVFigWinObjC> window;

  void open() {
    ASSERT_EQ(doc.load(kDoc, "busy.tv", kW, kH), 0) << doc.output.toStdString();
    TVFigBindForwarders(TVFigRuntimeForwarders());
    busy = std::make_unique<TVBusyInput>(*doc.bridge);
    TVBridgeHost host;
    host.write = [this](const QString& text, bool) { doc.output += text; };
    busy->attach(host);
    doc.bridge->setHost(host);
    TVObjC::setAbortClock(nullptr);
    window = std::make_unique<TVFigWinObjC>(doc.bridge.get(), doc.id);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
  }
  ~BusyDocument() {
    window.reset();
    busy.reset();
    TVFigBindForwarders(TVFigForwarders{});
  }
};

TEST(BusyInput, CancelKeyStopsAnEndlessHandlerAndHeldInputFollowsInOrder) {
  BusyDocument d;
  ASSERT_NO_FATAL_FAILURE(d.open());
  TVFigViewObjC* view = d.window->figView();
  MouseLog log(d.doc.bridge.get());
  log.show();
  ASSERT_EQ(d.doc.scalar("got"), 0);

  // Input queued before the handler starts: two clicks' worth of mouse events.
  Post(&log, QEvent::MouseButtonPress, 1);
  Post(&log, QEvent::MouseButtonRelease, 2);
  Post(&log, QEvent::MouseButtonPress, 3);
  Post(&log, QEvent::MouseButtonRelease, 4);
  // A timer that would run a command meanwhile finds the runtime busy; on its second turn it types the cancel
  // key.
  std::vector<int> timerCodes;
  QTimer poke;
  poke.setInterval(1);
  QObject::connect(&poke, &QTimer::timeout, [&] {
    timerCodes.push_back(d.doc.bridge->evalCommandLine("x = 1;"));
    if (timerCodes.size() == 2)
      QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  });
  poke.start();

  QElapsedTimer clock;
  clock.start();
  QTest::keyClick(view, Qt::Key_A);
  poke.stop();
  EXPECT_LT(clock.elapsed(), 2000);
  // Stopped: the variable is as before the call, and nothing was delivered while the handler ran.
  EXPECT_EQ(d.doc.scalar("got"), 0);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(d.busy->heldCount(), 4u);
  ASSERT_GE(timerCodes.size(), 2u);
  for (int code : timerCodes) EXPECT_EQ(code, 12);

  // Afterwards the held events arrive in order, the runtime free.
  QTest::qWait(50);
  EXPECT_EQ(log.events, (std::vector<std::string>{"press 1", "release 2", "press 3", "release 4"}));
  EXPECT_EQ(d.busy->heldCount(), 0u);
  // The document goes on.
  QTest::keyClick(view, Qt::Key_B);
  EXPECT_EQ(d.doc.scalar("got"), 1);
}

TEST(BusyInput, CancelKeysAndHeldEventTypes) {
  const struct {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool cancel;
  } keys[] = {
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, true},
      {QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, true},
      {QEvent::KeyPress, Qt::Key_Period, Qt::MetaModifier, true},
      {QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, false},
      {QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, false},
      {QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, false},
  };
  for (const auto& k : keys) {
    QKeyEvent e(k.type, k.key, k.modifiers);
    EXPECT_EQ(TVBusyInput::isCancelKey(&e), k.cancel) << k.key << " " << int(k.modifiers);
    EXPECT_TRUE(TVBusyInput::isUserInput(&e));
  }
  const struct {
    QEvent::Type type;
    bool held;
  } types[] = {
      {QEvent::MouseButtonPress, true}, {QEvent::MouseMove, true}, {QEvent::Wheel, true},
      {QEvent::Close, true},            {QEvent::Gesture, true},   {QEvent::Paint, false},
      {QEvent::Timer, false},           {QEvent::Resize, false},   {QEvent::UpdateRequest, false},
      {QEvent::ShortcutOverride, false},
  };
  for (const auto& t : types) {
    QEvent e(t.type);
    EXPECT_EQ(TVBusyInput::isUserInput(&e), t.held) << int(t.type);
  }
}

// The view's progress display by itself: determinate, indeterminate, clamped, hidden.
TEST(BusyInput, ProgressDisplayStates) {
  FigDocument doc;
  ASSERT_EQ(doc.load(kDoc, "progress.tv", kW, kH), 0) << doc.output.toStdString();
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  window.show();
  TVFigViewObjC* view = window.figView();
  QProgressBar* bar = view->progressBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isHidden());
  const struct {
    bool show;
    double fraction;
    bool visible;
    int maximum, value;
  } steps[] = {
      {true, 0.5, true, 1000, 500},  {true, -1, true, 0, -1},   {true, 0.25, true, 1000, 250},
      {true, 3, true, 1000, 1000},   {false, -1, false, -1, -1}, {false, 0.5, false, -1, -1},
      {true, -0.5, true, 0, -1},
  };
  for (const auto& s : steps) {
    view->animateProgress(s.show, s.fraction);
    EXPECT_EQ(bar->isVisible(), s.visible) << s.show << " " << s.fraction;
    if (s.maximum >= 0) {
      EXPECT_EQ(bar->maximum(), s.maximum) << s.fraction;
    }
    if (s.value >= 0) {
      EXPECT_EQ(bar->value(), s.value) << s.fraction;
    }
  }
}

// A handler that runs longer than half a second shows the bar (determinate at the fraction it set, or busy for
// a negative one) while it runs; it is hidden at the end.
TEST(BusyInput, LongHandlerShowsProgressThenHidesIt) {
  BusyDocument d;
  ASSERT_NO_FATAL_FAILURE(d.open());
  TV_SetProgressCallback(d.doc.tv(), &TVBusyInput::cbProgress, nullptr);
  TVFigViewObjC* view = d.window->figView();
  QProgressBar* bar = view->progressBar();
  ASSERT_NE(bar, nullptr);
  const struct {
    Qt::Key key;
    int maximum, value;
    double got;
  } cases[] = {
      {Qt::Key_P, 1000, 250, 7},
      {Qt::Key_N, 0, 0, 8},
  };
  for (const auto& c : cases) {
    struct Sample {
      bool visible;
      int maximum, value;
    };
    std::vector<Sample> samples;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&] {
      samples.push_back({bar->isVisible(), bar->maximum(), bar->value()});
    });
    look.start();
    QTest::keyClick(view, c.key);
    look.stop();
    EXPECT_EQ(d.doc.scalar("got"), c.got);
    EXPECT_FALSE(bar->isVisible()) << c.key;
    bool shown = false;
    for (const Sample& s : samples)
      if (s.visible) {
        shown = true;
        EXPECT_EQ(s.maximum, c.maximum) << c.key;
        if (c.maximum > 0) {
          EXPECT_EQ(s.value, c.value) << c.key;
        }
      }
    EXPECT_TRUE(shown) << c.key << ": " << samples.size() << " samples";
  }
}

}  // namespace
