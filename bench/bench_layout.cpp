// Laying out a subplot at every size: a 2x2 grid whose axes need long labels (a ramp about 1e9 in steps of 1e-3,
// a huge and a tiny scale, both y axes, an x title wider than its axis) is painted through the Qt back end at
// sizes from 60x40 to 1600x1200, math mode off and on. Each line gives the best paint time per subplot (layout
// and drawing) and the texts the layout measured per subplot, which stay bounded by the texts a subplot can show
// however many label sets the layout tries. The figure is built once per size and mode.
// usage: bench_layout [PASSES]
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <string>

#include "bench/bench_timing.h"
#include "render/tv_layout.h"
#include "tools/tv_figure_image.h"

namespace {

std::string Document(bool math) {
  const std::string option = math ? "plotoption('math'); " : "";
  return "init subplots(['A' char(9) 'B' char(10) 'C' char(9) 'D'])\n"
         "figure \"A\"\ndraw a()\nfigure \"B\"\ndraw b()\nfigure \"C\"\ndraw c()\nfigure \"D\"\ndraw d()\n"
         "functions {@\n"
         "function a()\n  " + option + "plot(1e9 + (0:10) * 1e-3, (0:10).^2, 'b'); label('x', 'yy');\nend\n"
         "function b()\n  " + option + "plot(1:10, (1:10).^2); label(repmat('W', 1, 40));\nend\n"
         "function c()\n  " + option + "scalefactor(5e-300); t = linspace(0, 1, 30); plot(t, sin(7 * t));\nend\n"
         "function d()\n  " + option + "x = 0:0.1:10; plot(x, -6.6e-146 + 1e-160 * x, 'b'); altscale(true); "
         "plot(x, -1.4e14 * x, 'r'); title('$\\\\alpha_1 + \\\\beta^2$');\nend\n"
         "@}\n";
}

struct Work {
  long long subplots = 0, measured = 0, asked = 0;
};

void Count(const TVSubplotLayout* layout, void* context) {
  Work& w = *static_cast<Work*>(context);
  ++w.subplots;
  w.measured += layout->measured;
  w.asked += layout->asked;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = int(bench::CountArg(argc, argv, 5));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  static const int kSizes[][2] = {{60, 40}, {66, 55}, {80, 60}, {123, 77}, {200, 150}, {320, 240},
                                  {640, 480}, {1000, 750}, {1600, 1200}};
  std::printf("%-10s %-5s %14s %14s %12s\n", "size", "math", "ms / subplot", "measured", "asked");
  for (const bool math : {false, true}) {
    const std::string source = Document(math);
    for (const auto& size : kSizes) {
      TVFigureImage figure;
      if (int code = figure.load(QByteArray::fromStdString(source), "layout.tv", size[0], size[1])) {
        std::fprintf(stderr, "bench_layout: %s\n", figure.message(code).toUtf8().constData());
        return 1;
      }
      QImage image(size[0], size[1], QImage::Format_ARGB32_Premultiplied);
      Work work;
      TVSetLayoutObserver(Count, &work);
      figure.paint(&image);  // warms the font caches; counts one pass's work
      TVSetLayoutObserver(nullptr, nullptr);
      const double seconds = bench::BestOf(passes, [&] { figure.paint(&image); });
      const double n = work.subplots > 0 ? double(work.subplots) : 1;
      std::printf("%4dx%-5d %-5s %14.3f %14.1f %12.1f\n", size[0], size[1], math ? "on" : "off", seconds * 1e3 / n,
                  double(work.measured) / n, double(work.asked) / n);
    }
  }
  return 0;
}
