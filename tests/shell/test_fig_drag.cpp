// The main job end to end inside one process: the sample document in a figure window, its red point found in
// a grab of the view, dragged upwards with pointer events; the amplitude changes, the curve is re-made, the
// point moves in the picture, and one undo brings the amplitude back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <string>

#include "fig_fixture.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_scale.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_figprops.h"
#include "runtime/zia_timeenv.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"
#include "tools/tv_red_point.h"

namespace {

constexpr int kW = 640, kH = 480;

// Loads a sample document with the runtime's entries bound to the figure view; every move event is a drag
// step (the application's MouseDragRateLimit off).
void LoadSample(const char* name, FigDocument* doc) {
  QFile file(QStringLiteral(TV_EXAMPLES_DIR "/") + QString::fromUtf8(name));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  ASSERT_EQ(doc->load(file.readAll(), name, kW, kH), 0) << doc->output.toStdString();
  TVFigBindForwarders(TVFigRuntimeForwarders());
  doc->tv()->moveTimeRate = 0;
}

// Shows the window with its view at kW x kH.
void Show(TVFigWinObjC* window, TVFigViewObjC** view) {
  *view = window->figView();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QApplication::processEvents();
  (*view)->resize(kW, kH);
  QApplication::processEvents();
}

TEST(FigureDrag, DraggingTheRedPointChangesTheAmplitudeAndUndoBringsItBack) {
  FigDocument doc;
  ASSERT_NO_FATAL_FAILURE(LoadSample("oscillation.tv", &doc));
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = nullptr;
  ASSERT_NO_FATAL_FAILURE(Show(&window, &view));

  EXPECT_DOUBLE_EQ(doc.scalar("a"), 1);
  const QPointF before = TVRedPointCentre(view->grab().toImage());
  ASSERT_GE(before.x(), 0) << "the red point is drawn";

  const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  const QPointF to = before - QPointF(0, 60);
  send(QEvent::MouseButtonPress, before, Qt::LeftButton, Qt::LeftButton);
  for (int k = 1; k <= 6; ++k) send(QEvent::MouseMove, before - QPointF(0, 10 * k), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();

  const double a = doc.scalar("a");
  EXPECT_GT(a, 1.05) << "dragging up raises the amplitude";
  const QPointF after = TVRedPointCentre(view->grab().toImage());
  EXPECT_NEAR(after.x(), before.x(), 2);
  EXPECT_LT(after.y(), before.y() - 20) << "the point moved up in the picture";

  ASSERT_TRUE(TV_CanUndo(*doc.bridge->getTVPtr(), doc.id));
  ASSERT_EQ(TV_Undo(doc.bridge->getTVPtr(), doc.id), 0);
  EXPECT_DOUBLE_EQ(doc.scalar("a"), 1);
  TVFigBindForwarders(TVFigForwarders{});
}

// The application's monotonic clock, moved by hand: the drag rate limit sees the moves as far apart as a test
// says. Installed for the life of the guard.
double gClockSeconds = 0;
double HandClock() { return gClockSeconds; }
struct HandClockGuard {
  HandClockGuard() { ZIASetChronoClocks(&HandClock, nullptr); }
  ~HandClockGuard() { ZIASetChronoClocks(nullptr, nullptr); }
};

// The sample's red point pressed and dragged up 59 pixels in 20 moves (3 pixels each, the last 2) `gap` seconds
// apart with the drag rate limit on (a move closer than 0.04 s to the last handled one is dropped), then
// released there. The amplitude once the button is up, and the one the release pixel stands for on the scale
// as the press found it (the limits hold during a gesture).
struct FastDrag {
  double amplitude = 0, releasePoint = 0;
};
FastDrag DragRedPoint(double gap) {
  FastDrag result;
  FigDocument doc;
  LoadSample("oscillation.tv", &doc);
  doc.tv()->moveTimeRate = 0.04;
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = nullptr;
  Show(&window, &view);
  const QPointF centre = TVRedPointCentre(view->grab().toImage());
  EXPECT_GE(centre.x(), 0) << "the red point is drawn";
  const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  const double x = centre.x(), y0 = centre.y(), y1 = y0 - 59;
  send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  double dataX = 0;
  TVReverseScale(&doc.instance()->subplots[0].scale, &dataX, &result.releasePoint, x, view->height() - y1);
  for (int k = 1; k <= 20; ++k) {
    gClockSeconds += gap;
    send(QEvent::MouseMove, QPointF(x, std::max(y0 - 3 * k, y1)), Qt::NoButton, Qt::LeftButton);
  }
  gClockSeconds += gap;
  send(QEvent::MouseButtonRelease, QPointF(x, y1), Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  result.amplitude = doc.scalar("a");
  TVFigBindForwarders(TVFigForwarders{});
  gClockSeconds += 1;  // the next document's first move comes long after this one's last
  return result;
}

// A fast drag (a 125 Hz or a 60 Hz mouse) leaves the document at the release point's values, as a slow one
// (every move handled) does: the release handles the last move the rate limit dropped.
TEST(FigureDrag, AFastDragEndsWhereTheButtonWentUp) {
  const HandClockGuard clock;
  const FastDrag slow = DragRedPoint(0.05);
  EXPECT_GT(slow.amplitude, 1.5) << "dragging up raises the amplitude";
  EXPECT_NEAR(slow.amplitude, slow.releasePoint, 1e-9);
  for (double gap : {0.008, 0.016})
    EXPECT_DOUBLE_EQ(DragRedPoint(gap).amplitude, slow.amplitude) << gap << " s apart";
}

// The slider sample: the amplitude slider's thumb, found through the geometry the renderer wrote into its
// element, is dragged to the right end of its track in the view; the amplitude reaches the range's top.
TEST(FigureDrag, DraggingASliderThumbSetsItsVariable) {
  FigDocument doc;
  ASSERT_NO_FATAL_FAILURE(LoadSample("sliders.tv", &doc));
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = nullptr;
  ASSERT_NO_FATAL_FAILURE(Show(&window, &view));
  (void)view->grab();  // one paint lays the panel out

  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(doc.tv()), doc.id, &list, &length));
  TVElementRef ref;
  bool found = false;
  for (int64_t i = 0; TVElementAt(list, length, i, &ref); i += TV_EL_HEADER_DOUBLES + ref.n)
    if (ref.kind == TV_EL_SLIDER && ref.id == 1) {
      found = true;
      break;
    }
  ASSERT_TRUE(found);
  // Track ends and centre line in drawing units, y up from the view's bottom.
  const double a0 = ref.p[3], a1 = ref.p[4], centre = ref.p[5];
  ASSERT_LT(a0, a1) << "the slider was laid out";
  EXPECT_DOUBLE_EQ(doc.scalar("a"), 1);
  const auto at = [&](double x) { return QPointF(x, view->height() - centre); };
  const QPointF thumb = at(a0 + (a1 - a0) * 0.5);  // a = 1 in [0 2]
  const auto send = [&](QEvent::Type type, QPointF where, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, where, view->mapToGlobal(where), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  send(QEvent::MouseButtonPress, thumb, Qt::LeftButton, Qt::LeftButton);
  for (int k = 1; k <= 4; ++k)
    send(QEvent::MouseMove, at(a0 + (a1 - a0) * (0.5 + 0.15 * k)), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, at(a1 + 40), Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  EXPECT_NEAR(doc.scalar("a"), 2, 1e-9) << "dragged past the track's end, the value stops at the range's top";
  EXPECT_DOUBLE_EQ(doc.scalar("zeta"), 0.2) << "the other slider is untouched";
  TVFigBindForwarders(TVFigForwarders{});
}

}  // namespace
