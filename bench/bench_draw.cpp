// Painting a figure: a document whose draw handler plots a 10,000-point curve is loaded, rebuilt and painted
// into an 800 x 600 QImage through the Qt back end (antialiased), best of several passes; the display list is
// built once, as a host repaints a figure that did not change. Given the command that runs bench/draw_agg.py
// (its interpreter and path), it also times matplotlib's Agg canvas drawing the same figure and prints the
// ratio. Each figure is the best of 10 x PASSES draws.
// usage: bench_draw [PASSES] ["python3 bench/draw_agg.py"] [OUT.png]
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_timing.h"
#include "tools/tv_figure_image.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// x = k / 999.9 for k = 0 .. 9999, as in draw_agg.py.
const char* kDocument =
    "functions {@\n"
    "function signal()\n"
    "  x = (0:9999) / 999.9;\n"
    "  plot(x, sin(3 * x) .* exp(-x / 4) + 0.1 * sin(40 * x));\n"
    "end\n"
    "@}\n"
    "figure \"Signal\"\n"
    "draw signal()\n";

// The peer's best time in ms, or a negative value when it could not run.
double AggMs(const char* peer, int passes) {
  double ms = -1;
  return bench::PeerFigures(std::string(peer) + " " + std::to_string(passes), &ms, 1) ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = int(bench::CountArg(argc, argv, 5));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  TVFigureImage figure;
  if (int code = figure.load(kDocument, "signal.tv", kWidth, kHeight)) {
    std::fprintf(stderr, "bench_draw: %s\n", figure.message(code).toUtf8().constData());
    return 1;
  }
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  figure.paint(&image);  // warms the font caches
  const double seconds = bench::BestOf(10 * passes, [&] { figure.paint(&image); });
  if (argc > 3) image.save(QString::fromLocal8Bit(argv[3]));
  const double ms = seconds * 1e3;
  std::printf("10,000-point curve with axes, 800 x 600, Qt back end: %.3f ms (best of %d)\n", ms, 10 * passes);
  if (argc > 2 && argv[2][0]) {
    const double agg = AggMs(argv[2], 10 * passes);
    if (agg < 0) {
      std::printf("matplotlib (Agg): not available\n");
      return 1;
    }
    std::printf("matplotlib (Agg) canvas.draw of the same figure: %.3f ms; Tarvolin / Agg = %.4f (Agg %.1f times "
                "as long)\n", agg, ms / agg, agg / ms);
    bench::ReadmeRow("paint a 10,000-point curve with axes, 800 x 600", ms / agg, "matplotlib");
  }
  return 0;
}
