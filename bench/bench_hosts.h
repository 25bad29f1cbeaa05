// Timing the three programs that run a document's code from a benchmark: commands (zia, tv_writestate) by the
// CPU time of the child processes, and a document menu's handler in the application by the CPU time of this
// process around it. Each figure is the median of several runs.
#pragma once
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "shell/doc_menus.h"
#include "shell/fig_window.h"

namespace bench {

inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

// CPU seconds of the children that ended since the last call.
inline double ChildrenCpu() {
  static thread_local double last = 0;
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  const double total = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                       1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  const double d = total - last;
  last = total;
  return d;
}

inline double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median CPU seconds of `runs` runs of a command; negative when one failed.
inline double CommandCpu(const std::string& command, int runs) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    ChildrenCpu();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return -1;
    times.push_back(ChildrenCpu());
  }
  return Median(times);
}

inline QAction* FindEntry(QMenu* menu, const QString& title) {
  for (QAction* item : menu->actions()) {
    if (item->menu()) {
      if (QAction* found = FindEntry(item->menu(), title)) return found;
    } else if (item->text() == title) {
      return item;
    }
  }
  return nullptr;
}

// The median CPU seconds of the application process while the menu entry's handler runs.
inline double MenuCpu(TVFigWinObjC* window, const char* title, int runs) {
  QAction* entry = nullptr;
  for (QMenu* menu : window->docMenus()->menus())
    if (!entry) entry = FindEntry(menu, QString::fromUtf8(title));
  if (!entry) return -1;
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    QApplication::processEvents();
    const double t0 = ProcessCpu();
    entry->trigger();
    times.push_back(ProcessCpu() - t0);
  }
  return Median(times);
}

}  // namespace bench
