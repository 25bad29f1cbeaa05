// One drag step of the application's document as the figure window handles it: the bundle's state restored as
// at start-up, the figure window open on an offscreen screen, the red point pressed, and each step a pointer
// move sent to the view: the bridge's drag forwarder (the point's mousedrag handler, the make of the
// 10,000-point curve), the rebuild of the display list the view asks for, and a synchronous repaint of the
// 640 x 480 view through the Qt back end. Prints the median and the worst step against the 16 ms of a 60 Hz
// frame. Given the command that runs bench/fig_drag_agg.py, it also times matplotlib's Agg canvas doing the
// same step on the same figure (set_data on the curve and the point, then canvas.draw()) and prints the ratio.
// usage: bench_fig_drag BUNDLE [STEPS] ["python3 bench/fig_drag_agg.py"]
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_bundle.h"
#include "bench/bench_timing.h"
#include "runtime/tv_runtime.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"
#include "tools/tv_red_point.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFrameMs = 16;
constexpr int kSweep = 80;  // pixels: the point goes up and down between its start and this far above it

// The peer's median and worst step in ms; false when it could not run.
bool AggMs(const char* peer, int steps, double* median, double* worst) {
  double figures[2];
  if (!bench::PeerFigures(std::string(peer) + " " + std::to_string(steps), figures, 2)) return false;
  *median = figures[0];
  *worst = figures[1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_fig_drag BUNDLE [STEPS] [\"python3 bench/fig_drag_agg.py\"]\n");
    return 2;
  }
  const QString bundle = QString::fromLocal8Bit(argv[1]);
  const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::unique_ptr<TVObjC> tv;
  int64_t id = -1;
  if (int code = bench::StartBundle(bundle, tv, id)) {
    std::fprintf(stderr, "bench_fig_drag: the start failed with code %d\n", code);
    return 1;
  }
  TVFigBindForwarders(TVFigRuntimeForwarders());
  TV_SetMoveTimeRate(*tv->getTVPtr(), 0);  // every move is a drag step (MouseDragRateLimit off)
  TVFigWinObjC window(tv.get(), id);
  TVFigViewObjC* view = window.figView();
  window.show();
  window.setWidth(kWidth, kHeight);
  QApplication::processEvents();
  if (view->width() != kWidth || view->height() != kHeight) {
    std::fprintf(stderr, "bench_fig_drag: the view is %d x %d\n", view->width(), view->height());
    return 1;
  }
  view->redrawIfNeeded();
  view->repaint();
  const QPointF start = TVRedPointCentre(view->grab().toImage());
  if (start.x() < 0) {
    std::fprintf(stderr, "bench_fig_drag: the red point is not drawn\n");
    return 1;
  }
  const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  std::vector<double> ms;
  QPointF at = start;
  for (int k = 1; k <= steps; ++k) {
    const int phase = k % (2 * kSweep);
    at = start - QPointF(0, phase < kSweep ? phase : 2 * kSweep - phase);
    const double t0 = bench::Now();
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    view->redrawIfNeeded();
    view->repaint();
    ms.push_back((bench::Now() - t0) * 1e3);
    if (k == kSweep && std::abs(TVRedPointCentre(view->grab().toImage()).y() - at.y()) > 3) {
      std::fprintf(stderr, "bench_fig_drag: the point does not follow the pointer during the drag\n");
      return 1;
    }
  }
  send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  // The point follows the pointer in the picture.
  const QPointF end = TVRedPointCentre(view->grab().toImage());
  if (end.x() < 0 || std::abs(end.y() - at.y()) > 3) {
    std::fprintf(stderr, "bench_fig_drag: the point is at y %.1f, the pointer at %.1f\n", end.y(), at.y());
    return 1;
  }
  TVFigBindForwarders(TVFigForwarders{});
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("drag step on the sample through the figure view (handler, make of the 10,000-point curve, rebuild, "
              "paint %d x %d): median %.2f ms, worst %.2f ms (%d steps); target %.0f ms: %s\n", kWidth, kHeight,
              median, ms.back(), steps, kFrameMs, median < kFrameMs ? "met" : "missed");
  if (argc > 3 && argv[3][0]) {
    double aggMedian = 0, aggWorst = 0;
    if (!AggMs(argv[3], steps, &aggMedian, &aggWorst)) {
      std::printf("matplotlib (Agg): not available\n");
      return 1;
    }
    std::printf("matplotlib (Agg) set_data + canvas.draw of the same figure: median %.2f ms, worst %.2f ms; "
                "Tarvolin / Agg = %.3f\n", aggMedian, aggWorst, median / aggMedian);
    bench::ReadmeRow("one drag step in the application's figure view", median / aggMedian, "matplotlib");
  }
  return 0;
}
