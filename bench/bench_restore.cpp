// Start-up of the application's document: a fresh bridge with the settings' memory sizes, started like the
// application's (the start-up sequence, no figure windows), the bundle's saved state restored into it, the
// figure laid out in a 640 x 480 drawing area, its display list built, and painted through the Qt back end
// into an image of that size. Prints the best and the median of the passes against the 50 ms target. Given the
// command that runs bench/restore_agg.py, it also times matplotlib's Agg canvas building the same figure and
// drawing it once, and prints the ratio.
// usage: bench_restore BUNDLE [PASSES] ["python3 bench/restore_agg.py"]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_bundle.h"
#include "bench/bench_timing.h"
#include "runtime/tv_drawsubplots.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_runtime.h"
#include "shell/qt_paint.h"
#include "tools/tv_red_point.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kTargetMs = 50;

// One start: 0 or the failing code; the painted image is left in `image`.
int StartAndDraw(const QString& bundle, QImage* image) {
  std::unique_ptr<TVObjC> tv;
  int64_t id = -1;
  if (int code = bench::StartBundle(bundle, tv, id)) return code;
  TV_struct** handle = tv->getTVPtr();
  TV_SetDrawingArea(handle, id, 0, kWidth, kHeight, 0);
  if (int code = TV_MakeSubPlots(handle, id)) return code;
  image->fill(Qt::white);
  TVQtDrawState state;
  TVQtInitDrawState(state);
  TVPlotCallbacks callbacks;
  TVQtSetDrawCallbacks(&callbacks, 8, 8);
  QPainter painter(image);
  TVQtBeginPaint(state, &painter, kHeight);
  TV_SetPlotCallbacks(*handle, &callbacks);
  TV_SetPlotUserData(*handle, &state);
  TV_DrawSubPlots(*handle, id, true);
  TV_SetPlotCallbacks(*handle, nullptr);
  TV_SetPlotUserData(*handle, nullptr);
  TVQtEndPaint(state);
  return 0;
}

// The peer's best time in ms, or a negative value when it could not run.
double AggMs(const char* peer, int passes) {
  double ms = -1;
  return bench::PeerFigures(std::string(peer) + " " + std::to_string(passes), &ms, 1) ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_restore BUNDLE [PASSES] [\"python3 bench/restore_agg.py\"]\n");
    return 2;
  }
  const QString bundle = QString::fromLocal8Bit(argv[1]);
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  if (int code = StartAndDraw(bundle, &image)) {  // also warms the font caches
    std::fprintf(stderr, "bench_restore: the start failed with code %d\n", code);
    return 1;
  }
  std::vector<double> ms;
  for (int p = 0; p < passes; ++p) {
    const double t0 = bench::Now();
    if (StartAndDraw(bundle, &image)) return 1;
    ms.push_back((bench::Now() - t0) * 1e3);
  }
  // The last start drew the figure: its red point is in the image.
  if (TVRedPointCentre(image).x() < 0) {
    std::fprintf(stderr, "bench_restore: the figure's red point is not in the image\n");
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("restore of the bundle's state into a fresh block + first draw, %d x %d, Qt back end: best %.2f ms, "
              "median %.2f ms (%d passes); target %.0f ms: %s\n", kWidth, kHeight, ms.front(), median, passes,
              kTargetMs, median < kTargetMs ? "met" : "missed");
  if (argc > 3 && argv[3][0]) {
    const double agg = AggMs(argv[3], passes);
    if (agg < 0) {
      std::printf("matplotlib (Agg): not available\n");
      return 1;
    }
    std::printf("matplotlib (Agg) building the same figure and drawing it once: %.2f ms; Tarvolin / Agg = %.3f\n",
                agg, median / agg);
    bench::ReadmeRow("restore the sample's state + first draw, 640 x 480", median / agg, "matplotlib");
  }
  return 0;
}
