// One loop of additions in the three programs that run a document's code: the language host (`zia` on a file,
// at the documents' optimisation level), tv_writestate running it as an init handler, and the application
// running it as a document menu's handler (the figure window open on an offscreen screen, with the
// application's abort test and progress display), side by side with the ratios; then the loop calling
// `progress` at every pass in tv_writestate (no display) and in the application (the status bar's progress
// bar), whose ratio is the cost of showing the progress. Each figure is the median of RUNS of the CPU time (the program's, or the
// application process's around the menu's handler), less the same program's run of one pass.
// usage: bench_handler_loop BIN_DIR [PASSES] [RUNS]
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_hosts.h"
#include "bench/bench_timing.h"
#include "shell/app_controller.h"
#include "shell/doc_menus.h"
#include "shell/fig_window.h"

namespace {

const char* const kLoop =
    "function s = addloop(n)\n"
    "  s = 0;\n"
    "  for k = 1:n\n"
    "    s = s + k;\n"
    "  end\n"
    "end\n"
    "function s = addloopshown(n)\n"
    "  s = 0;\n"
    "  for k = 1:n\n"
    "    s = s + k;\n"
    "    progress(k / n);\n"
    "  end\n"
    "end\n";

constexpr int kDocumentsLevel = 4;  // the level the document runtime compiles at

std::string Figure(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::max(seconds, 0.0));
  return text;
}

std::string Ratio(double a, double b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", b > 0 ? a / b : 0.0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_handler_loop BIN_DIR [PASSES] [RUNS]\n");
    return 2;
  }
  const std::string bin = argv[1];
  const long passes = argc > 2 ? std::max(1L, std::atol(argv[2])) : 40000000L;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir tmp;
  if (!tmp.isValid()) return 1;
  const std::string dir = tmp.path().toStdString();
  const std::string n = std::to_string(passes);

  // The language host on a file.
  const std::string zia = bin + "/zia --opt " + std::to_string(kDocumentsLevel) + " ";
  bench::WriteFile(dir + "/loop.zia", std::string(kLoop) + "s = addloop(" + n + ");\n");
  bench::WriteFile(dir + "/one.zia", std::string(kLoop) + "s = addloop(1);\n");
  const double ziaLoop = bench::CommandCpu(zia + dir + "/loop.zia", runs);
  const double ziaOne = bench::CommandCpu(zia + dir + "/one.zia", runs);

  // The state writer running the loop as an init handler.
  const auto document = [&](const std::string& handlers) {
    return "title \"Loop\"\nvariable s\nfunctions {@\n" + std::string(kLoop) + "@}\n" + handlers;
  };
  bench::WriteFile(dir + "/loop.tv", document("init s = addloop(" + n + ")\n"));
  bench::WriteFile(dir + "/shown.tv", document("init s = addloopshown(" + n + ")\n"));
  bench::WriteFile(dir + "/one.tv", document("init s = addloop(1)\n"));
  const std::string writer = bin + "/tv_writestate ";
  const double writerLoop = bench::CommandCpu(writer + dir + "/loop.tv " + dir + "/loop.state", runs);
  const double writerShown = bench::CommandCpu(writer + dir + "/shown.tv " + dir + "/shown.state", runs);
  const double writerOne = bench::CommandCpu(writer + dir + "/one.tv " + dir + "/one.state", runs);
  if (ziaLoop < 0 || ziaOne < 0 || writerLoop < 0 || writerShown < 0 || writerOne < 0) {
    std::fprintf(stderr, "bench_handler_loop: zia or tv_writestate failed\n");
    return 1;
  }
  const double ziaCpu = ziaLoop - ziaOne, writerCpu = writerLoop - writerOne, writerShownCpu = writerShown - writerOne;

  // The application on a bundle whose state has the loop in its menus.
  const QString bundleDir = tmp.filePath(QStringLiteral("bundle"));
  const TVBundle bundle{bundleDir};
  QDir().mkpath(bundle.resources());
  bench::WriteFile(dir + "/menus.tv", document("init s = 0\nfigure \"Loop\"\ndraw plot(1:3, [s s s])\nbeginmenu \"Loop\"\n"
                                        "menu \"Run\" s = addloop(" + n + ")\nmenu \"Shown\" s = addloopshown(" + n +
                                        ")\nmenu \"One\" s = addloop(1)\nendmenu\n"));
  if (std::system((writer + dir + "/menus.tv " + bundle.statePath().toStdString() + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "bench_handler_loop: tv_writestate failed on the menus' document\n");
    return 1;
  }
  QApplication app(argc, argv);
  QSettings store(tmp.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
  TVController::setAlertHook([](QMessageBox& box) {
    std::fprintf(stderr, "bench_handler_loop: alert: %s\n", box.text().toUtf8().constData());
  });
  auto controller = std::make_unique<TVController>(TVController::Setup{bundle, QString(), &store});
  if (controller->awakeFromNib() != 0 || !controller->mainWindow()) {
    std::fprintf(stderr, "bench_handler_loop: the application did not start\n");
    return 1;
  }
  TVFigWinObjC* window = controller->mainWindow();
  window->show();
  QApplication::processEvents();
  const double one = bench::MenuCpu(window, "One", runs), run = bench::MenuCpu(window, "Run", runs);
  const double shown = bench::MenuCpu(window, "Shown", runs);
  controller.reset();
  TVController::setAlertHook(nullptr);
  if (one < 0 || run < 0 || shown < 0) {
    std::fprintf(stderr, "bench_handler_loop: the document's menu is not there\n");
    return 1;
  }
  const double appCpu = run - one, shownCpu = shown - one;
  std::printf("a loop of %ld additions (CPU time, median of %d, less a run of one pass; level %d):\n", passes, runs,
              kDocumentsLevel);
  std::printf("  %-34s %10s\n", "zia", Figure(ziaCpu).c_str());
  std::printf("  %-34s %10s   tv_writestate / zia = %s (target 1.3)\n", "tv_writestate (init handler)",
              Figure(writerCpu).c_str(), Ratio(writerCpu, ziaCpu).c_str());
  std::printf("  %-34s %10s   application / tv_writestate = %s (target 1.3)\n", "application (menu handler)",
              Figure(appCpu).c_str(), Ratio(appCpu, writerCpu).c_str());
  std::printf("  %-34s %10s   with progress / without = %s\n", "tv_writestate, progress every pass",
              Figure(writerShownCpu).c_str(), Ratio(writerShownCpu, writerCpu).c_str());
  std::printf("  %-34s %10s   with progress / without = %s; application / tv_writestate = %s (target 1.1)\n",
              "application, progress every pass", Figure(shownCpu).c_str(), Ratio(shownCpu, appCpu).c_str(),
              Ratio(shownCpu, writerShownCpu).c_str());
  const std::string loop = "handler loop of " + bench::CountText(passes) + " additions";
  bench::ReadmeRow(loop + " in tv_writestate", writerCpu / ziaCpu, "zia, the same loop");
  bench::ReadmeRow(loop + " in the application", appCpu / writerCpu, "tv_writestate, the same loop");
  bench::ReadmeRow(loop + ", progress every pass, application", shownCpu / writerShownCpu, "tv_writestate, the same");
  return 0;
}
