// Recursions 10^4 and 10^5 deep after assorted assignments that leave small holes in the variable memory, in
// the three programs that run a document's code: the language host (`zia` on a file), tv_writestate as an init
// handler and the application as a document menu's handler (offscreen). One recursion keeps scalars in its
// frames, the other stores a cell element into a new variable in every call. Each figure is the median of RUNS
// of the CPU time of REPS recursions of each kind, less the same program's run at depth 1; the growth from 10^4
// to 10^5 is about 10 when a call costs the same at any depth. Then the cost of one small early hole: recursions
// 10^4 deep with 19 locals a frame in zia after `x = []; y = 1; x = 5` over the same without it (each less its run
// at depth 1; 1 when the hole costs nothing).
// usage: bench_deep_calls BIN_DIR [REPS] [RUNS]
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

namespace {

// The assignments, in the frame below the recursions, leave small holes in the variable memory.
const char* const kFunctions =
    "function s = deep(n, reps)\n"
    "  e = zeros(1, 2); f = {1, 2}; f = 'abc'; e = []; a = {1, 'x'}; b = zeros(1, 3); a = 1; c = {b}; b = [];\n"
    "  s = 0;\n"
    "  for k = 1:reps\n"
    "    s = s + rdn(n) + rcell(n);\n"
    "  end\n"
    "end\n"
    "function y = rdn(n)\n"
    "  if n <= 0, y = 0; else, y = 1 + rdn(n - 1); end\n"
    "end\n"
    "function y = rcell(n)\n"
    "  v{1} = n;\n"
    "  if n <= 0, y = 0; else, y = 1 + rcell(n - 1); end\n"
    "end\n";

// A recursion with 19 scalar locals a frame, whose calls take many blocks each: what one small early hole before
// it may cost.
const char* const kLocals =
    "function s = locals(n, reps)\n"
    "  s = 0;\n"
    "  for k = 1:reps, s = s + deep19(n); end\n"
    "end\n"
    "function r = deep19(n)\n"
    "  a1 = n; a2 = a1 + 1; a3 = a2 + 1; a4 = a3 + 1; a5 = a4 + 1; a6 = a5 + 1; a7 = a6 + 1; a8 = a7 + 1;\n"
    "  a9 = a8 + 1; a10 = a9 + 1; a11 = a10 + 1; a12 = a11 + 1; a13 = a12 + 1; a14 = a13 + 1; a15 = a14 + 1;\n"
    "  a16 = a15 + 1; a17 = a16 + 1; a18 = a17 + 1;\n"
    "  if n > 0, r = deep19(n - 1); else r = a18; end\n"
    "end\n";
const char* const kEarlyHole = "x = []; y = 1; x = 5;\n";

constexpr long kDepths[] = {1, 10000, 100000};

std::string Figure(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::max(seconds, 0.0));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_deep_calls BIN_DIR [REPS] [RUNS]\n");
    return 2;
  }
  const std::string bin = argv[1];
  const long reps = argc > 2 ? std::max(1L, std::atol(argv[2])) : 10L;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir tmp;
  if (!tmp.isValid()) return 1;
  const std::string dir = tmp.path().toStdString();
  const auto call = [&](long depth) { return "deep(" + std::to_string(depth) + ", " + std::to_string(reps) + ")"; };

  // seconds[host][depth]: zia, tv_writestate, the application; depths as kDepths.
  double seconds[3][3] = {};
  for (int d = 0; d < 3; ++d) {
    const std::string name = dir + "/d" + std::to_string(d);
    bench::WriteFile(name + ".zia", "s = " + call(kDepths[d]) + ";\n" + kFunctions);
    seconds[0][d] = bench::CommandCpu(bin + "/zia " + name + ".zia", runs);
    bench::WriteFile(name + ".tv", "title \"Deep\"\nvariable s\nfunctions {@\n" + std::string(kFunctions) +
                                       "@}\ninit s = " + call(kDepths[d]) + "\n");
    seconds[1][d] = bench::CommandCpu(bin + "/tv_writestate " + name + ".tv " + name + ".state", runs);
    if (seconds[0][d] < 0 || seconds[1][d] < 0) {
      std::fprintf(stderr, "bench_deep_calls: zia or tv_writestate failed at depth %ld\n", kDepths[d]);
      return 1;
    }
  }

  // without[depth], after[depth]: zia at depths 1 and 10^4, 10 * REPS recursions with 19 locals a frame, without
  // the early hole and after it.
  double without[2] = {}, after[2] = {};
  for (int h = 0; h < 2; ++h) {
    for (int d = 0; d < 2; ++d) {
      const std::string name = dir + "/hole" + std::to_string(h) + std::to_string(d);
      bench::WriteFile(name + ".zia", std::string(h ? kEarlyHole : "") + "s = locals(" + (d ? "10000" : "1") + ", " +
                                          std::to_string(10 * reps) + ");\n" + kLocals);
      double& seconds = h ? after[d] : without[d];
      seconds = bench::CommandCpu(bin + "/zia " + name + ".zia", runs);
      if (seconds < 0) {
        std::fprintf(stderr, "bench_deep_calls: zia failed %s the early hole\n", h ? "after" : "without");
        return 1;
      }
    }
  }

  // The application on a bundle whose document has the recursions in its menu.
  const QString bundleDir = tmp.filePath(QStringLiteral("bundle"));
  const TVBundle bundle{bundleDir};
  QDir().mkpath(bundle.resources());
  std::string menus = "title \"Deep\"\nvariable s\nfunctions {@\n" + std::string(kFunctions) + "@}\ninit s = 0\nfigure \"Deep\"\ndraw plot(1:3, [s s s])\nbeginmenu \"Deep\"\n";
  for (int d = 0; d < 3; ++d) menus += "menu \"Depth " + std::to_string(d) + "\" s = " + call(kDepths[d]) + "\n";
  bench::WriteFile(dir + "/menus.tv", menus + "endmenu\n");
  if (std::system((bin + "/tv_writestate " + dir + "/menus.tv " + bundle.statePath().toStdString() + " >/dev/null")
                      .c_str()) != 0) {
    std::fprintf(stderr, "bench_deep_calls: tv_writestate failed on the menus' document\n");
    return 1;
  }
  QApplication app(argc, argv);
  QSettings store(tmp.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
  TVController::setAlertHook([](QMessageBox& box) {
    std::fprintf(stderr, "bench_deep_calls: alert: %s\n", box.text().toUtf8().constData());
  });
  auto controller = std::make_unique<TVController>(TVController::Setup{bundle, QString(), &store});
  if (controller->awakeFromNib() != 0 || !controller->mainWindow()) {
    std::fprintf(stderr, "bench_deep_calls: the application did not start\n");
    return 1;
  }
  TVFigWinObjC* window = controller->mainWindow();
  window->show();
  QApplication::processEvents();
  for (int d = 0; d < 3; ++d) {
    seconds[2][d] = bench::MenuCpu(window, ("Depth " + std::to_string(d)).c_str(), runs);
    if (seconds[2][d] < 0) {
      std::fprintf(stderr, "bench_deep_calls: the document's menu is not there\n");
      return 1;
    }
  }
  controller.reset();
  TVController::setAlertHook(nullptr);

  const char* hosts[] = {"zia", "tv_writestate (init handler)", "application (menu handler)"};
  const char* rowHosts[] = {"zia", "tv_writestate", "the application"};
  std::printf("%ld recursions of each kind after assorted assignments (CPU time, median of %d, less depth 1):\n",
              reps, runs);
  std::printf("  %-30s %12s %12s %16s\n", "", "10^4 deep", "10^5 deep", "10^5 / 10^4");
  for (int h = 0; h < 3; ++h) {
    const double small = seconds[h][1] - seconds[h][0], large = seconds[h][2] - seconds[h][0];
    const double growth = small > 0 ? large / small : 0;
    std::printf("  %-30s %12s %12s %16.1f\n", hosts[h], Figure(small).c_str(), Figure(large).c_str(), growth);
    bench::ReadmeRow(std::string("recursion 10^5 deep after assorted assignments in ") + rowHosts[h], growth,
                     "the same 10^4 deep (10: linear)");
  }
  const double plain = without[1] - without[0], holed = after[1] - after[0];
  const double holeCost = plain > 0 ? holed / plain : 0;
  std::printf("%ld recursions 10^4 deep with 19 locals a frame in zia (CPU time, median of %d, less depth 1):\n",
              10 * reps, runs);
  std::printf("  %-30s %12s %12s %16s\n", "", "without", "after a hole", "after / without");
  std::printf("  %-30s %12s %12s %16.2f\n", "x = []; y = 1; x = 5 before", Figure(plain).c_str(),
              Figure(holed).c_str(), holeCost);
  bench::ReadmeRow("recursion 10^4 deep, 19 locals, after one small early hole in zia", holeCost,
                   "the same without (1: no cost)");
  return 0;
}
