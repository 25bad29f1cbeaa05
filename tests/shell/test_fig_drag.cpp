// The main job end to end inside one process: the sample document in a figure window, its red point found in
// a grab of the view, dragged upwards with pointer events; the amplitude changes, the curve is re-made, the
// point moves in the picture, and one undo brings the amplitude back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <string>

#include "fig_fixture.h"
#include "engine/zia_value.h"
#include "runtime/tv_exec.h"
#include "runtime/tv_figprops.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"
#include "tools/tv_red_point.h"

namespace {

constexpr int kW = 640, kH = 480;

TEST(FigureDrag, DraggingTheRedPointChangesTheAmplitudeAndUndoBringsItBack) {
  QFile file(QStringLiteral(TV_EXAMPLES_DIR "/oscillation.tv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  FigDocument doc;
  ASSERT_EQ(doc.load(file.readAll(), "oscillation.tv", kW, kH), 0) << doc.output.toStdString();
  TVFigBindForwarders(TVFigRuntimeForwarders());
  doc.tv()->moveTimeRate = 0;  // every move event is a drag step (the application's MouseDragRateLimit off)
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = window.figView();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  view->resize(kW, kH);
  QApplication::processEvents();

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

}  // namespace
