// One drag step of an interactive figure: a document's point is pressed and dragged; each step runs the drag
// entry (the idle check, the throttle with the move rate 0, the point's mousedrag handler under the press's
// undo frame), the make resolution of the 10,000-point curve that depends on the point, the rebuild of the
// display list, and the painting of the whole figure through the Qt back end into an 800 x 600 QImage.
// Prints the median and the worst step, in wall and in processor time, against the 16 ms of a 60 Hz frame. Given the
// command that runs bench/drag_agg.py, it also times matplotlib's Agg canvas doing the same step (set_data on the curve
// and the point, then canvas.draw()) and prints the ratio of the medians. usage: bench_drag [STEPS] ["python3
// bench/drag_agg.py"]
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_special.h"
#include "runtime/tv_varstore.h"
#include "tools/tv_figure_image.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kFrameMs = 16;

// The curve is made from p: x = k / 999.9 for k = 0 .. 9999, as in drag_agg.py; the point (element 2) sits
// at (5, p) and follows the pointer's y.
const char* kDocument =
    "variable p\n"
    "functions {@\n"
    "function drawf(c, p)\n"
    "  plot((0:9999) / 999.9, c, 'b', 1);\n"
    "  plot([5 5], [p p], 'r', 2);\n"
    "end\n"
    "@}\n"
    "variable c = p * (sin(3 * (0:9999) / 999.9) .* exp(-(0:9999) / 999.9 / 4) + 0.1 * sin(40 * (0:9999) / "
    "999.9))\n"
    "init p = 1\n"
    "figure \"Drag\"\n"
    "draw drawf(c, p)\n"
    "mousedrag 2 p = _y1\n";

struct Figures {
  double median = 0, worst = 0, p95 = 0;
  int worstStep = -1;
};

Figures Summarise(std::vector<double> ms) {
  Figures f;
  f.worstStep = int(std::max_element(ms.begin(), ms.end()) - ms.begin());
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  f.median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  f.worst = ms.back();
  f.p95 = ms[std::min(n - 1, n * 95 / 100)];
  return f;
}

const char* Verdict(const Figures& f) {
  return f.worst < kFrameMs ? "met" : f.median < kFrameMs ? "median met, worst missed" : "missed";
}

// The peer's median and worst step in ms, wall time and processor time; false when it could not run.
bool AggFigures(const char* peer, int steps, Figures* wall, Figures* cpu) {
  double f[4];
  if (!bench::PeerFigures(std::string(peer) + " " + std::to_string(steps), f, 4)) return false;
  wall->median = f[0];
  wall->worst = f[1];
  cpu->median = f[2];
  cpu->worst = f[3];
  return true;
}

// The state the press on the point leaves: the hit test with its effects, the handlers resolved for the
// element, the gesture's undo frame and the press converted as a drag.
bool PressPoint(TV_struct** handle, int64_t id, double* px, double* py) {
  TV_struct* tv = *handle;
  TVInstance* inst = TVGetInstance(tv, id);
  TVSubplot* sp = TVGetSubplot(inst, 0);
  const double x = 5, y = 1;
  TVApplyScale(&sp->scale, &x, &y, nullptr, 1, px, py, nullptr);
  TVGestureState& g = tv->gesture;
  g.gestureMode = 1;
  g.gestureSubplot = 0;
  g.linkedMask = 0;
  g.pressX = g.curX = *px;
  g.pressY = g.curY = *py;
  if (!TVConvertClick(tv, id, 0, &sp->scale, false, true, *px, *py, 8, nullptr, &tv->click) ||
      tv->click.id != 2)
    return false;
  if (TVGetFigEntries(tv, id, sp->figure, tv->click.id, sp->handlers, nullptr, nullptr)) return false;
  auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(tv, TV_REGION_VARS));
  if (TVV_CreateNewFrame(vars, id, TV_UNDO_HANDLER_GESTURE)) return false;
  TVConvertDrag(tv, id, 0, &sp->scale, false, &tv->click, *px, *py, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = int(bench::CountArg(argc, argv, 200, 3));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  TVFigureImage figure;
  if (int code = figure.load(kDocument, "drag.tv", kWidth, kHeight)) {
    std::fprintf(stderr, "bench_drag: %s\n", figure.message(code).toUtf8().constData());
    return 1;
  }
  TV_struct** handle = figure.handle();
  const int64_t id = figure.id();
  TV_SetMoveTimeRate(*handle, 0);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  figure.paint(&image);  // warms the font caches
  double px = 0, py = 0;
  if (!PressPoint(handle, id, &px, &py)) {
    std::fprintf(stderr, "bench_drag: the press did not hit the point\n");
    return 1;
  }
  // Wall time is what the user sees; the thread's processor time is what the step costs on a machine that is
  // busy with other work.
  std::vector<double> wallMs, cpuMs;
  wallMs.reserve(size_t(steps));
  cpuMs.reserve(size_t(steps));
  for (int i = 0; i < steps; ++i) {
    const double y = py + 150 * std::sin(0.05 * (i + 1));
    const double t0 = bench::Now(), c0 = bench::Now(true);
    const int code = TV_MouseDrag(handle, id, false, px, y);
    figure.paint(&image);
    cpuMs.push_back((bench::Now(true) - c0) * 1e3);
    wallMs.push_back((bench::Now() - t0) * 1e3);
    if (code) {
      std::fprintf(stderr, "bench_drag: step %d: %s\n", i, figure.message(code).toUtf8().constData());
      return 1;
    }
  }
  const Figures wall = Summarise(wallMs), cpu = Summarise(cpuMs);
  std::printf("drag step (handler, make of a 10,000-point curve, rebuild, 800 x 600 Qt paint), %d steps, target "
              "%.0f ms:\n", steps, kFrameMs);
  std::printf("  wall: median %.3f ms, 95th percentile %.3f ms, worst %.3f ms (step %d): %s\n", wall.median, wall.p95,
              wall.worst, wall.worstStep, Verdict(wall));
  std::printf("  processor: median %.3f ms, 95th percentile %.3f ms, worst %.3f ms (step %d): %s\n", cpu.median,
              cpu.p95, cpu.worst, cpu.worstStep, Verdict(cpu));
  if (argc > 2 && argv[2][0]) {
    Figures aggWall, aggCpu;
    if (!AggFigures(argv[2], steps, &aggWall, &aggCpu)) {
      std::printf("matplotlib (Agg): not available\n");
      return 1;
    }
    std::printf("matplotlib (Agg) set_data + canvas.draw: wall median %.3f ms, worst %.3f ms; processor median "
                "%.3f ms, worst %.3f ms\n", aggWall.median, aggWall.worst, aggCpu.median, aggCpu.worst);
    std::printf("Tarvolin / Agg (medians): wall %.3f, processor %.3f\n", wall.median / aggWall.median,
                cpu.median / aggCpu.median);
    bench::ReadmeRow("one drag step: handler, make of 10,000 points, paint", wall.median / aggWall.median,
                     "matplotlib");
  }
  return 0;
}
