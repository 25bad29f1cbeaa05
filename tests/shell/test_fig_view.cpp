// The figure view: what it forwards to the runtime for pointer, wheel, pinch and key events, mouse-over and
// idle, the cursors it shows, the drawing area it hands over as its size changes, and the key and cursor tables.
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <set>

#include "fig_fixture.h"
#include "runtime/tv_figprops.h"
#include "shell/fig_cursors.h"
#include "shell/fig_keys.h"
#include "shell/fig_view.h"

namespace {

constexpr int kW = 300, kH = 200;
const char* const kDoc = "title \"Point\"\nvariable x\ninit x = 1\nfigure \"P\"\ndraw plot(x, 2, 'o')\n";

// A view of a loaded document, shown and active, with the recording table bound.
struct ViewFixture : ::testing::Test {
  FigDocument doc;
  std::unique_ptr<FigRecording> recording;
  std::unique_ptr<TVFigViewObjC> view;
  FigRecorder* rec = nullptr;

  void SetUp() override {
    ASSERT_EQ(doc.load(kDoc, "point.tv", kW, kH), 0) << doc.output.toStdString();
    recording = std::make_unique<FigRecording>();
    rec = &recording->rec;
    view = Make();
  }
  void TearDown() override {
    view.reset();
    TVFigViewObjC::setPostProcessCommand(nullptr);
    recording.reset();
  }
  virtual std::unique_ptr<TVFigViewObjC> Make() {
    auto v = std::make_unique<TVFigViewObjC>();
    Attach(*v);
    return v;
  }
  void Attach(TVFigViewObjC& v) {
    v.setTv(doc.bridge.get());
    v.setInstanceId(doc.id);
    v.resize(kW, kH);
    v.show();
    QApplication::setActiveWindow(&v);
  }
  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(view.get(), &event);
  }
  void Press(QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, m);
  }
  void Release(QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, m);
  }
  void Move(QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Mouse(QEvent::MouseMove, at, Qt::NoButton, buttons, m);
  }
};

TEST_F(ViewFixture, PressDragAndReleaseReachTheRuntimeWithYUpAndShift) {
  int posts = 0;
  TVFigViewObjC::setPostProcessCommand([&] { ++posts; });
  Press({30, 40});
  EXPECT_TRUE(view->suspendMouseMove());
  EXPECT_FALSE(view->suspendMakeSubPlots());
  Move({35, 50}, Qt::LeftButton, Qt::ShiftModifier);
  Release({35, 50}, Qt::ShiftModifier);
  EXPECT_FALSE(view->suspendMouseMove());
  ASSERT_EQ(rec->kinds(), "down drag up");
  const FigCall down = rec->of("down")[0], drag = rec->of("drag")[0], up = rec->of("up")[0];
  EXPECT_EQ(down.id, doc.id);
  EXPECT_DOUBLE_EQ(down.x, 30);
  EXPECT_DOUBLE_EQ(down.y, kH - 40);
  EXPECT_EQ(down.modifier, 0);
  EXPECT_DOUBLE_EQ(drag.x, 35);
  EXPECT_DOUBLE_EQ(drag.y, kH - 50);
  EXPECT_EQ(drag.modifier, 1);
  EXPECT_EQ(up.modifier, 1);
  // Each event installed this view's drawing record first.
  for (const FigCall* call : {&down, &drag, &up}) {
    EXPECT_EQ(call->user, &view->drawState());
    EXPECT_DOUBLE_EQ(call->pixelSize, 1.0);
  }
  EXPECT_EQ(posts, 3);
  // A move without the button pressed is no drag.
  Move({40, 60}, Qt::NoButton);
  EXPECT_EQ(rec->kinds(), "down drag up");
}

TEST_F(ViewFixture, ADroppedDragIsNotPostProcessed) {
  int posts = 0;
  TVFigViewObjC::setPostProcessCommand([&] { ++posts; });
  Press({10, 10});
  rec->dragAnswer = kTVFigDropped;
  Move({12, 12}, Qt::LeftButton);
  EXPECT_EQ(posts, 1);
  rec->dragAnswer = 0;
  Move({14, 14}, Qt::LeftButton);
  EXPECT_EQ(posts, 2);
  Release({14, 14});
  EXPECT_EQ(posts, 3);
}

TEST_F(ViewFixture, TheRuntimesRedrawFlagMarksTheViewForDisplay) {
  // The default post-processing marks the views whose figure the runtime asked to redraw.
  QTest::qWait(30);  // the first paint
  ASSERT_FALSE(view->needsDisplay());
  rec->markRedraw = false;
  Press({20, 20});
  EXPECT_FALSE(view->needsDisplay());
  Release({20, 20});
  rec->markRedraw = true;
  Press({20, 20});
  EXPECT_TRUE(view->needsDisplay());
  Release({20, 20});
  // Painting clears both the view's mark and the runtime's flag.
  view->repaint();
  EXPECT_FALSE(view->needsDisplay());
  EXPECT_FALSE(doc.instance()->updateFlags & TV_UPDATE_REDRAW);
}

TEST_F(ViewFixture, ClickCountsADoubleClickIsItsOwnCallATripleClickAPlainPress) {
  // A run of three clicks arrives as press, release, double click, release, press, release.
  Press({50, 60});
  Release({50, 60});
  Mouse(QEvent::MouseButtonDblClick, {50, 60}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  Release({50, 60});
  Press({50, 60});
  Release({50, 60});
  EXPECT_EQ(rec->kinds(), "down up double up down up");
  EXPECT_EQ(rec->of("double")[0].modifier, 1);
  EXPECT_DOUBLE_EQ(rec->of("double")[0].y, kH - 60);
  // Other buttons are not the document's.
  Mouse(QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(rec->kinds(), "down up double up down up");
}

TEST_F(ViewFixture, ScrollDeltasBecomeLinesWithTheHorizontalNegated) {
  struct Case {
    QPoint pixels, angle;
    Qt::KeyboardModifiers modifiers;
    double dx, dy;
    int64_t shift;
  };
  const double line = QFontMetricsF(view->font()).lineSpacing();
  const int twoLines = static_cast<int>(std::lround(2 * line));
  const Case cases[] = {
      {{}, {240, 360}, Qt::NoModifier, -2, 3, 0},
      {{}, {0, -120}, Qt::ShiftModifier, 0, -1, 1},
      {{}, {60, 0}, Qt::NoModifier, -0.5, 0, 0},
      {{0, twoLines}, {0, 240}, Qt::NoModifier, 0, twoLines / line, 0},
  };
  for (const Case& k : cases) {
    rec->calls.clear();
    QWheelEvent event({70, 80}, view->mapToGlobal(QPointF(70, 80)), k.pixels, k.angle, Qt::NoButton, k.modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &event);
    ASSERT_EQ(rec->kinds(), "scroll");
    const FigCall s = rec->calls[0];
    EXPECT_DOUBLE_EQ(s.a, k.dx) << k.angle.x() << "," << k.angle.y();
    EXPECT_NEAR(s.b, k.dy, 1e-12);
    EXPECT_EQ(s.modifier, k.shift);
    EXPECT_DOUBLE_EQ(s.x, 70);
    EXPECT_DOUBLE_EQ(s.y, kH - 80);
  }
}

TEST_F(ViewFixture, APinchGivesOnePlusItsValueAsTheFactor) {
  for (double value : {0.1, -0.25}) {
    rec->calls.clear();
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(40, 30),
                              QPointF(40, 30), view->mapToGlobal(QPointF(40, 30)), value, QPointF());
    QApplication::sendEvent(view.get(), &event);
    ASSERT_EQ(rec->kinds(), "magnify");
    EXPECT_NEAR(rec->calls[0].a, 1 + value, 1e-12);
    EXPECT_DOUBLE_EQ(rec->calls[0].y, kH - 30);
  }
  // Other gestures are not forwarded.
  rec->calls.clear();
  QNativeGestureEvent rotate(Qt::RotateNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(40, 30),
                             QPointF(40, 30), QPointF(40, 30), 5, QPointF());
  QApplication::sendEvent(view.get(), &rotate);
  EXPECT_EQ(rec->kinds(), "");
}

TEST_F(ViewFixture, KeysGoThroughTheTableAndTheBridgesMapping) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int code;  // what the runtime receives; -1: nothing
    const char* text = nullptr;  // the event's text, when not the test library's own
  };
  const Case cases[] = {
      {Qt::Key_Up, Qt::NoModifier, 0xF700},       {Qt::Key_Down, Qt::NoModifier, 0xF701},
      {Qt::Key_Left, Qt::NoModifier, 0xF702},     {Qt::Key_Right, Qt::ShiftModifier, 0xF703},
      {Qt::Key_F1, Qt::NoModifier, 0xF704},       {Qt::Key_F12, Qt::NoModifier, 0xF70F},
      {Qt::Key_Home, Qt::NoModifier, 0xF729},     {Qt::Key_End, Qt::NoModifier, 0xF72B},
      {Qt::Key_PageUp, Qt::NoModifier, 0xF72C},   {Qt::Key_PageDown, Qt::NoModifier, 0xF72D},
      {Qt::Key_Delete, Qt::NoModifier, 0xF728},   {Qt::Key_Backspace, Qt::NoModifier, 8},
      {Qt::Key_Enter, Qt::KeypadModifier, 10},    {Qt::Key_Return, Qt::NoModifier, 13},
      {Qt::Key_Tab, Qt::NoModifier, 9},           {Qt::Key_Escape, Qt::NoModifier, 27},
      {Qt::Key_A, Qt::NoModifier, 'a'},           {Qt::Key_A, Qt::ShiftModifier, 'A', "A"},
      {Qt::Key_A, Qt::ControlModifier, -1},       {Qt::Key_Up, Qt::MetaModifier, -1},
      {Qt::Key_Shift, Qt::ShiftModifier, -1},
  };
  for (const Case& k : cases) {
    rec->calls.clear();
    if (k.text) {
      QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, QString::fromUtf8(k.text));
      QApplication::sendEvent(view.get(), &press);
    } else {
      QTest::keyClick(view.get(), k.key, k.modifiers);
    }
    if (k.code < 0) {
      EXPECT_EQ(rec->kinds(), "") << k.key;
      continue;
    }
    ASSERT_EQ(rec->kinds(), "key") << k.key;
    EXPECT_EQ(rec->calls[0].a, k.code) << k.key;
  }
  EXPECT_TRUE(view->hasFocus());
}

TEST(FigKeys, TheTableAndTheTextFallBack) {
  EXPECT_EQ(TVFigKeyCode(Qt::Key_F35, QString()), 0xF726);
  EXPECT_EQ(TVFigKeyCode(Qt::Key_Insert, QString()), 0xF727);
  EXPECT_EQ(TVFigKeyCode(Qt::Key_Help, QString()), 0xF746);
  EXPECT_EQ(TVFigKeyCode(Qt::Key_Backspace, QStringLiteral("\b")), 127);
  EXPECT_EQ(TVFigKeyCode(Qt::Key_Enter, QStringLiteral("\r")), 3);
  EXPECT_EQ(TVFigKeyCode(Qt::Key_Eacute, QStringLiteral("\u00e9")), 0xE9);
  EXPECT_EQ(TVFigKeyCode(Qt::Key_unknown, QStringLiteral("\u20ac")), 0x20AC);
  EXPECT_EQ(TVFigKeyCode(Qt::Key_Control, QString()), 0);
  EXPECT_TRUE(TVFigIsCommandKey(Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_TRUE(TVFigIsCommandKey(Qt::MetaModifier));
  EXPECT_FALSE(TVFigIsCommandKey(Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier));
}

TEST_F(ViewFixture, MouseOverUsesTheLastModifierChangeAndStopsWhilePressed) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  Move({25, 35}, Qt::NoButton, Qt::ShiftModifier);  // the move's own modifiers do not count
  rec->calls.clear();
  view->fireIdle();
  ASSERT_EQ(rec->kinds(), "over cursor");
  EXPECT_EQ(rec->of("over")[0].modifier, 0);
  EXPECT_DOUBLE_EQ(rec->of("over")[0].x, 25);
  EXPECT_DOUBLE_EQ(rec->of("over")[0].y, kH - 35);
  EXPECT_EQ(rec->of("idle").size(), 1u);

  QTest::keyPress(view.get(), Qt::Key_Shift, Qt::ShiftModifier);
  rec->calls.clear();
  view->fireIdle();
  ASSERT_EQ(rec->kinds(), "over cursor");
  EXPECT_EQ(rec->of("over")[0].modifier, 1);
  EXPECT_EQ(rec->of("cursor")[0].modifier, 1);
  QTest::keyRelease(view.get(), Qt::Key_Shift, Qt::NoModifier);
  rec->calls.clear();
  view->fireIdle();
  EXPECT_EQ(rec->of("over")[0].modifier, 0);

  // From the press to the release no mouse-over; idle goes on.
  Press({25, 35});
  rec->calls.clear();
  view->fireIdle();
  EXPECT_EQ(rec->kinds(), "");
  EXPECT_EQ(rec->of("idle").size(), 1u);
  Release({25, 35});
  rec->calls.clear();
  view->fireIdle();
  EXPECT_EQ(rec->kinds(), "over cursor");

  // After the pointer left, the runtime hears of a point outside the view.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view.get(), &leave);
  rec->calls.clear();
  view->fireIdle();
  ASSERT_EQ(rec->of("over").size(), 1u);
  EXPECT_LT(rec->of("over")[0].x, 0);
  EXPECT_GT(rec->of("over")[0].y, kH);
}

TEST_F(ViewFixture, TheIdleTimerReturnsAtOnceWhileTheRuntimeIsBusy) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  Move({25, 35}, Qt::NoButton);
  {
    TVObjC::Busy busy(*doc.bridge);
    rec->calls.clear();
    view->fireIdle();
    QTest::qWait(60);  // the timer's own ticks too
    Press({10, 10});
    Release({10, 10});
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_TRUE(rec->calls.empty()) << rec->kinds();
    // The forwarders refuse by themselves as well.
    EXPECT_EQ(TVFig::idle(*doc.bridge, doc.id), kTVFigNothingDue);
  }
  // Afterwards the timer's ticks reach the runtime again.
  for (int waited = 0; waited < 2000 && rec->of("over").empty(); waited += 20) QTest::qWait(20);
  EXPECT_FALSE(rec->of("idle").empty());
  EXPECT_FALSE(rec->of("over").empty());
}

TEST_F(ViewFixture, CursorCodes) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  Move({25, 35}, Qt::NoButton);
  rec->cursor = 2;
  view->fireIdle();
  const QCursor zoom = TVCursor(TVCursorKind::cursorZoomin, view->devicePixelRatioF());
  EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(view->cursor().pixmap().toImage(), zoom.pixmap().toImage());
  // 24 leaves the cursor as it is.
  rec->cursor = 24;
  view->fireIdle();
  EXPECT_EQ(view->cursor().pixmap().toImage(), zoom.pixmap().toImage());
  rec->cursor = 9;
  view->fireIdle();
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
  rec->cursor = 16;
  view->fireIdle();
  EXPECT_EQ(view->cursor().pixmap().toImage(),
            TVCursor(TVCursorKind::cursorResizeDiag, view->devicePixelRatioF()).pixmap().toImage());
  rec->cursor = 0;
  view->fireIdle();
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

TEST(FigCursors, CodesImagesAndHotSpotsScaledByTheRatio) {
  // Code -> cursor, by the runtime's table.
  const int kinds[24] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, -1, 9, 9, 8, 8, 11, 10, 10, 11, 12, 13, 14, 15, 16, 17};
  for (int code = 0; code < 24; ++code) {
    QCursor c;
    ASSERT_TRUE(TVCursorForCode(code, 1.0, &c)) << code;
    if (kinds[code] < 0) {
      EXPECT_EQ(c.shape(), Qt::ArrowCursor) << code;
    } else {
      EXPECT_EQ(c.pixmap().toImage(), TVCursor(TVCursorKind(kinds[code]), 1.0).pixmap().toImage()) << code;
    }
  }
  QCursor untouched(Qt::CrossCursor);
  for (int64_t code : {24, 25, -1, 1000}) EXPECT_FALSE(TVCursorForCode(code, 1.0, &untouched));
  EXPECT_EQ(untouched.shape(), Qt::CrossCursor);

  // Eighteen different images, each with ink, at 16 device pixels per side and ratio 1; the hot spots in
  // device pixels follow the ratio.
  std::set<qint64> distinct;
  for (double ratio : {1.0, 1.5, 2.0}) {
    const int side = static_cast<int>(std::lround(16 * ratio));
    for (int k = 0; k < kTVCursorCount; ++k) {
      const QCursor& c = TVCursor(TVCursorKind(k), ratio);
      const QImage image = c.pixmap().toImage();
      EXPECT_EQ(image.size(), QSize(side, side));
      const QPoint hot = TVCursorHotSpot(TVCursorKind(k));
      EXPECT_EQ(c.hotSpot(), QPoint(int(std::lround(hot.x() * ratio)), int(std::lround(hot.y() * ratio))));
      int ink = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 80;
      EXPECT_GT(ink, 4 * ratio * ratio) << k;
      if (ratio == 1.0) {
        QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        distinct.insert(qHash(bytes));
      }
    }
  }
  EXPECT_EQ(distinct.size(), size_t(kTVCursorCount));
  EXPECT_EQ(TVCursorHotSpot(TVCursorKind::cursorIndex), QPoint(6, 0));
  EXPECT_EQ(TVCursorHotSpot(TVCursorKind::cursorPanTilt), QPoint(9, 9));
  EXPECT_EQ(TVCursorHotSpot(TVCursorKind::cursorDollyFwd), QPoint(8, 9));
}

TEST_F(ViewFixture, UnboundEntriesRefuseWithUndefinedFunction) {
  recording.reset();
  int posts = 0;
  TVFigViewObjC::setPostProcessCommand([&] { ++posts; });
  QLabel message;
  view->setMessageField(&message);
  Press({10, 10});
  // The user is told, in the runtime's words.
  EXPECT_EQ(message.text(), doc.bridge->getErrorMsg(ZIA_ERR_UNDEF_FUN));
  EXPECT_FALSE(message.text().isEmpty());
  Move({12, 12}, Qt::LeftButton);
  Release({12, 12});
  QTest::keyClick(view.get(), Qt::Key_Up);
  view->fireIdle();
  EXPECT_EQ(posts, 0);
  TVObjC& tv = *doc.bridge;
  int64_t out = -7;
  bool should = true;
  EXPECT_EQ(TVFig::mouseDown(tv, doc.id, 1, 2, 0), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(TVFig::mouseUp(tv, doc.id, 0), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(TVFig::magnify(tv, doc.id, 1, 2, 1.1), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(TVFig::keydown(tv, doc.id, 'a'), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(TVFig::updateAllFigures(tv), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(TVFig::whichCursor(tv, doc.id, 1, 2, 0, &out), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(TVFig::getAction(tv, &out), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(TVFig::shouldMakeSubplots(tv, doc.id, &should), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(out, -7);
  EXPECT_TRUE(should);
  EXPECT_FALSE(tv.runtimeBusy());
}

TEST_F(ViewFixture, AResizeHandsOverTheAreaAndUpdatesOnTheNextLoopTurn) {
  QTest::qWait(30);
  view->repaint();
  EXPECT_EQ(view->previousBounds(), QRectF(0, 0, kW, kH));
  QApplication::processEvents();
  const int updates = rec->updates;
  EXPECT_GE(updates, 1);
  view->resize(kW + 60, kH - 40);
  view->repaint();
  const TVInstance* inst = doc.instance();
  EXPECT_EQ(inst->areaX0, 0);
  EXPECT_EQ(inst->areaX1, kW + 60);
  EXPECT_EQ(inst->areaY0, kH - 40);
  EXPECT_EQ(inst->areaY1, 0);
  EXPECT_TRUE(inst->updateFlags & TV_UPDATE_RESIZE);
  EXPECT_EQ(rec->updates, updates);  // not yet
  QApplication::processEvents();
  EXPECT_EQ(rec->updates, updates + 1);
  // The same size again changes nothing.
  view->repaint();
  QApplication::processEvents();
  EXPECT_EQ(rec->updates, updates + 1);
  // While a press is handled the area stays.
  view->setSuspendMakeSubPlots(true);
  view->resize(kW, kH);
  view->repaint();
  EXPECT_EQ(doc.instance()->areaX1, kW + 60);
  view->setSuspendMakeSubPlots(false);
}

// The area goes over as the size changes, without waiting for a paint: on a resize of a visible view, when a
// hidden view is shown and when the instance is set. A press in progress holds it back until the press ends.
TEST_F(ViewFixture, TheAreaFollowsResizesShowAndTheInstanceWithoutAPaint) {
  auto areaWidth = [&] { return doc.instance()->areaX1 - doc.instance()->areaX0; };
  auto areaHeight = [&] { return doc.instance()->areaY0 - doc.instance()->areaY1; };
  EXPECT_EQ(view->previousBounds(), QRectF(0, 0, kW, kH));
  EXPECT_EQ(areaWidth(), kW);
  EXPECT_EQ(areaHeight(), kH);
  view->resize(kW + 60, kH - 40);
  EXPECT_EQ(areaWidth(), kW + 60);
  EXPECT_EQ(areaHeight(), kH - 40);
  // Hidden, the view keeps its size to itself until it is shown again.
  view->hide();
  view->resize(kW + 20, kH);
  EXPECT_EQ(areaWidth(), kW + 60);
  view->show();
  EXPECT_EQ(areaWidth(), kW + 20);
  // Without an instance nothing goes over; setting it hands over the size it has now.
  view->setInstanceId(-1);
  view->resize(kW - 30, kH);
  view->setInstanceId(doc.id);
  EXPECT_EQ(areaWidth(), kW - 30);
  EXPECT_EQ(view->previousBounds(), QRectF(0, 0, kW - 30, kH));
  // Held back while a press is handled, then tried again.
  view->setSuspendMakeSubPlots(true);
  view->resize(kW, kH - 10);
  EXPECT_EQ(areaWidth(), kW - 30);
  view->setSuspendMakeSubPlots(false);
  for (int i = 0; i < 50 && areaWidth() != kW; ++i) QTest::qWait(10);
  EXPECT_EQ(areaWidth(), kW);
  EXPECT_EQ(areaHeight(), kH - 10);
}

TEST_F(ViewFixture, RegistryAndDiscard) {
  EXPECT_EQ(TVFigViewObjC::getViewByInstanceId(doc.id), view.get());
  EXPECT_TRUE(TVFigViewObjC::arrayOfViews().contains(view.get()));
  TVFigViewObjC other;
  EXPECT_EQ(other.figId(), view->figId() + 1);
  EXPECT_EQ(TVFigViewObjC::getViewByInstanceId(doc.id), view.get());
  EXPECT_EQ(view->title(), "Point");
  view->setDefaultDrawCallbacks();
  ASSERT_EQ(doc.tv()->plotCB, &view->plotCallbacks());
  view->prepareDiscard();
  EXPECT_EQ(TVFigViewObjC::getViewByInstanceId(doc.id), nullptr);
  // The runtime no longer points into the view, and the instance is closed.
  EXPECT_NE(doc.tv()->plotCB, &view->plotCallbacks());
  EXPECT_EQ(doc.tv()->plotData, nullptr);
  EXPECT_EQ(doc.instance(), nullptr);
}

// The bridge's regions grown eightfold in place, near the cap: the runtime's pointers into the view (callbacks, drawing
// record) and the view's into the runtime stay good, and the figure still paints.
struct SmallBlockFixture : ViewFixture {
  void SetUp() override {
    doc.startBytes = 4 << 20;
    ViewFixture::SetUp();
  }
};

TEST_F(SmallBlockFixture, AnEightfoldGrowthInPlaceLeavesNoStalePointer) {
  view->setDefaultDrawCallbacks();
  TV_struct** handle = doc.bridge->getTVPtr();
  TV_struct* const tv = *handle;
  ZIAContext* const engine = doc.bridge->getZIAPtr();
  void* const plotData = tv->plotData;
  ASSERT_NE(plotData, nullptr);
  const int64_t start = doc.bridge->size();
  // Laid out in spans the stacks already have all the room the cap leaves: the regions that grow are the
  // variable memory and the runtime's own.
  const int codes[] = {5, 10001, 10006, 10009};
  for (int step = 0; doc.bridge->size() < 8 * start; ++step)
    ASSERT_TRUE(TVExpandMem(handle, codes[step % 4])) << step;
  EXPECT_EQ(*handle, tv);
  EXPECT_EQ(doc.bridge->getZIAPtr(), engine);
  EXPECT_EQ(tv->plotCB, &view->plotCallbacks());
  EXPECT_EQ(tv->plotData, plotData);
  EXPECT_EQ(TVFigViewObjC::getViewByInstanceId(doc.id), view.get());
  EXPECT_EQ(doc.scalar("x"), 1.0);
  // Events still reach the document, and painting draws through the view's callbacks.
  Press({30, 40});
  Release({30, 40});
  EXPECT_EQ(rec->of("down").size(), 1u);
  const QPixmap shot = view->grab();
  EXPECT_EQ(shot.size(), QSize(kW, kH));
  EXPECT_EQ(tv->plotCB, &view->plotCallbacks());
}

// A view on a device of 1.5 device pixels per unit.
class FractionalView : public TVFigViewObjC {
 protected:
  int metric(PaintDeviceMetric m) const override {
    if (m == PdmDevicePixelRatio) return 2;
    if (m == PdmDevicePixelRatioScaled) return static_cast<int>(1.5 * devicePixelRatioFScale());
    return TVFigViewObjC::metric(m);
  }
};

struct FractionalFixture : ViewFixture {
  std::unique_ptr<TVFigViewObjC> Make() override {
    auto v = std::make_unique<FractionalView>();
    Attach(*v);
    return v;
  }
};

TEST_F(FractionalFixture, ThePixelSizeIsOneOverTheRatio) {
  ASSERT_DOUBLE_EQ(view->devicePixelRatioF(), 1.5);
  EXPECT_FALSE(view->isHiDPI());
  Press({30, 40});
  Release({30, 40});
  ASSERT_EQ(rec->of("down").size(), 1u);
  EXPECT_DOUBLE_EQ(rec->of("down")[0].pixelSize, 1 / 1.5);
  // Coordinates stay in units.
  EXPECT_DOUBLE_EQ(rec->of("down")[0].y, kH - 40);
  // Painted on a device of the same ratio, the callbacks report the same pixel size.
  const QPixmap shot = view->grab();
  EXPECT_EQ(shot.size(), QSize(kW * 3 / 2, kH * 3 / 2));
  EXPECT_DOUBLE_EQ(view->drawState().pixelSize, 1 / 1.5);
  EXPECT_EQ(view->previousBounds(), QRectF(0, 0, kW, kH));
}

TEST_F(ViewFixture, RedrawIfNeededRemakesWhenTheRuntimeAsks) {
  int posts = 0;
  TVFigViewObjC::setPostProcessCommand([&] { ++posts; });
  TVInstance* inst = doc.instance();
  // A remake marks the figure for redrawing and leaves the area.
  const double area = inst->areaX1;
  rec->makeSubplots = false;
  view->redrawIfNeeded();
  EXPECT_EQ(rec->kinds(), "shouldMake");
  EXPECT_EQ(posts, 0);
  rec->makeSubplots = true;
  inst->updateFlags &= ~TV_UPDATE_REDRAW;
  view->redrawIfNeeded();
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(doc.instance()->updateFlags & TV_UPDATE_REDRAW);
  EXPECT_EQ(doc.instance()->areaX1, area);
}

TEST_F(ViewFixture, DrawingStateAndUndo) {
  EXPECT_EQ(view->lineWidth(), 1.0);
  view->setThickLines(true);
  EXPECT_TRUE(view->thickLines());
  EXPECT_EQ(view->lineWidth(), 2.0);
  view->setThickLines(false);
  EXPECT_EQ(view->lineWidth(), 1.0);
  QFont font = view->defaultFont();
  font.setPointSizeF(20);
  view->setDefaultFont(font);
  EXPECT_EQ(view->drawState().font.pointSizeF(), 20);
  view->drawState().underline = true;
  view->resetFont();
  EXPECT_FALSE(view->drawState().underline);
  EXPECT_EQ(view->drawState().font, font);
  EXPECT_FALSE(view->printing());
  // A fresh instance has no undo frames; the manager answers as the runtime does, and refuses while busy.
  TVFigViewUndoManager* undo = view->undoManager();
  EXPECT_FALSE(undo->canUndo());
  EXPECT_FALSE(undo->canRedo());
  EXPECT_EQ(undo->undo(), TV_Undo(doc.bridge->getTVPtr(), doc.id));
  TVObjC::Busy busy(*doc.bridge);
  EXPECT_EQ(undo->redo(), kTVFigNothingDue);
}

}  // namespace
