// tv_render_png DOC OUT.png [WxH] [--mem BYTES] [--timeout SECONDS] [--texts FILE]: loads a document from its
// source, resets and rebuilds it in a W by H drawing area (640 x 480 by default) and writes its figure as a PNG.
// The document's output goes to stdout. --mem starts the runtime's block at BYTES (it grows as needed either way).
// --texts writes the texts of each subplot's layout record, one a line: subplot (from 1), role, the box's left,
// top, right and bottom in the figure's pixels (y down) and the text (tabs and line ends as spaces); after each
// record a line of four fields: subplot, "measured", the texts its layout measured and the sizes it asked for (a
// subplot with more text elements than its record holds at once comes in parts, the line after the first).
// The document's code stops through the runtime's abort test on SIGINT or after SECONDS; SECONDS bound the
// whole run, laying out and drawing too: a watchdog ends the process with 124 where the drawing outlasts them,
// and with 130 on SIGINT while the figure is drawn.
// Exit status: 0 written, 1 the document failed, 2 bad arguments or unreadable file, 3 the PNG was not written,
// 124 timed out, 130 interrupted (both with "Execution halted" and no PNG).
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "render/tv_layout.h"
#include "runtime/tv_errors.h"
#include "tools/tv_figure_image.h"

namespace {

bool ParseSize(const char* text, int* width, int* height) {
  int w = 0, h = 0;
  char end = 0;
  if (std::sscanf(text, "%dx%d%c", &w, &h, &end) != 2 || w < 16 || h < 16 || w > 16384 || h > 16384) return false;
  *width = w;
  *height = h;
  return true;
}

// A byte count from 1 to 2^50, in any notation strtod reads ("4e9").
bool ParseBytes(const char* text, int64_t* bytes) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end || !(v >= 1 && v <= 1125899906842624.0)) return false;
  *bytes = int64_t(v);
  return true;
}

bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end || !(v > 0 && v < 1e9)) return false;
  *seconds = v;
  return true;
}

// The --texts report: subplots numbered by their outer windows in the order they are drawn.
struct TextReport {
  std::FILE* file;
  double height;  // the figure's height: drawing units have y up
  int subplots = 0;
  double lastOuter[4] = {0, 0, 0, 0};
};

void ReportLayout(const TVSubplotLayout* layout, void* context) {
  TextReport& r = *static_cast<TextReport*>(context);
  if (r.subplots == 0 || std::memcmp(r.lastOuter, layout->outer, sizeof r.lastOuter) != 0) {
    ++r.subplots;
    std::memcpy(r.lastOuter, layout->outer, sizeof r.lastOuter);
  }
  for (int64_t i = layout->fresh; i < layout->count; ++i) {
    const TVLaidText& t = layout->texts[i];
    std::string text(t.text, size_t(t.length));
    for (char& ch : text)
      if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    // A text element longer than its subplot is cut at the subplot's edge: its box is what is drawn.
    double box[4] = {t.box[0], t.box[1], t.box[2], t.box[3]};
    if (t.role == TVTextRole::kText) {
      const double* o = layout->outer;
      box[0] = std::fmax(box[0], std::fmin(o[0], o[1]));
      box[2] = std::fmin(box[2], std::fmax(o[0], o[1]));
      box[1] = std::fmax(box[1], std::fmin(o[2], o[3]));
      box[3] = std::fmin(box[3], std::fmax(o[2], o[3]));
    }
    const double top = layout->yAxisUp ? r.height - box[3] : box[1];
    const double bottom = layout->yAxisUp ? r.height - box[1] : box[3];
    std::fprintf(r.file, "%d\t%s\t%.2f\t%.2f\t%.2f\t%.2f\t%s\n", r.subplots, TVTextRoleName(t.role), box[0], top,
                 box[2], bottom, text.c_str());
  }
  if (layout->fresh > 0) return;  // a later batch of text elements
  std::fprintf(r.file, "%d\tmeasured\t%lld\t%lld\n", r.subplots, static_cast<long long>(layout->measured),
               static_cast<long long>(layout->asked));
}

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// Ends the process with 124 at the deadline (none: no deadline) unless the run finished before, and with 130 on
// SIGINT once drawing has begun (before, the runtime's abort test stops the document's code); a PNG being written
// is finished first (the writer holds the lock). The drawing has no abort test of its own: the interrupt flag is
// looked at every kInterruptPoll.
class Watchdog {
 public:
  template <typename TimePoint>
  Watchdog(TimePoint deadline, bool timed) {
    thread_ = std::thread([this, deadline, timed] {
      constexpr auto kInterruptPoll = std::chrono::milliseconds(20);
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        const auto next = std::chrono::steady_clock::now() + kInterruptPoll;
        const bool last = timed && deadline <= next;
        if (cv_.wait_until(lock, last ? deadline : next, [this] { return finished_; })) return;
        if (drawing_ && gInterrupted) break;
        if (last) {
          std::fflush(stdout);
          std::fputs("tv_render_png: Execution halted (timed out)\n", stderr);
          std::fflush(stderr);
          std::_Exit(124);
        }
      }
      std::fflush(stdout);
      std::fputs("tv_render_png: Execution halted\n", stderr);
      std::fflush(stderr);
      std::_Exit(130);
    });
  }
  // From now on SIGINT ends the process here.
  void Drawing() { drawing_ = true; }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Ends the watch for good: the lock held, neither the deadline nor an interrupt ends the process any more.
  std::unique_lock<std::mutex> Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ = true;
    return lock;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::atomic<bool> drawing_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int width = 640, height = 480;
  int64_t blockBytes = 0;
  double timeoutSeconds = 0;
  const char* textsPath = nullptr;
  bool ok = argc >= 3, sized = false;
  for (int i = 3; ok && i < argc; ++i) {
    if (std::strcmp(argv[i], "--mem") == 0) ok = i + 1 < argc && ParseBytes(argv[++i], &blockBytes);
    else if (std::strcmp(argv[i], "--texts") == 0) ok = i + 1 < argc && (textsPath = argv[++i]) != nullptr;
    else if (std::strcmp(argv[i], "--timeout") == 0) ok = i + 1 < argc && ParseSeconds(argv[++i], &timeoutSeconds);
    else ok = !sized && (sized = ParseSize(argv[i], &width, &height));
  }
  if (!ok) {
    std::fprintf(stderr, "usage: tv_render_png DOC OUT.png [WxH] [--mem BYTES] [--timeout SECONDS] [--texts FILE]"
                         "   (W and H from 16 to 16384)\n");
    return 2;
  }
  // Fonts need a GUI application; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "tv_render_png: cannot read %s\n", argv[1]);
    return 2;
  }
  const QByteArray source = file.readAll();
  TVFigureImage figure;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  Watchdog watchdog(deadline, timeoutSeconds > 0);
  std::unique_lock<std::mutex> held;  // the watchdog kept waiting while the run ends (one message, a whole PNG)
  bool timedOut = false;
  figure.setCancelTest([&] {
    if (timeoutSeconds > 0 && Clock::now() >= deadline) timedOut = true;
    return gInterrupted || timedOut;
  });
  std::signal(SIGINT, &OnInterrupt);
  const int code = figure.load(source, QFileInfo(file).fileName(), width, height, blockBytes);
  std::fputs(figure.output().toUtf8().constData(), stdout);
  std::fflush(stdout);  // shown before a long drawing
  // A stopped handler has only been reported: nothing is drawn.
  if (gInterrupted || timedOut) {
    held = watchdog.Finish();
    std::fflush(stdout);
    std::fprintf(stderr, "tv_render_png: %s%s\n", TV_GetErrorMsg(figure.runtime(), ZIA_HALTED),
                 timedOut ? " (timed out)" : "");
    return timedOut ? 124 : 130;
  }
  if (code) {
    std::fprintf(stderr, "tv_render_png: %s\n", figure.message(code).toUtf8().constData());
    return 1;
  }
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  TextReport report = {nullptr, double(height)};
  if (textsPath) {
    report.file = std::fopen(textsPath, "w");
    if (!report.file) {
      std::fprintf(stderr, "tv_render_png: cannot write %s\n", textsPath);
      return 3;
    }
    TVSetLayoutObserver(ReportLayout, &report);
  }
  watchdog.Drawing();
  if (gInterrupted) {  // between the document's end and the drawing
    held = watchdog.Finish();
    std::fprintf(stderr, "tv_render_png: %s\n", TV_GetErrorMsg(figure.runtime(), ZIA_HALTED));
    return 130;
  }
  figure.paint(&image);
  if (report.file) {
    TVSetLayoutObserver(nullptr, nullptr);
    if (std::fclose(report.file) != 0) {
      std::fprintf(stderr, "tv_render_png: cannot write %s\n", textsPath);
      return 3;
    }
  }
  held = watchdog.Finish();
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "tv_render_png: cannot write %s\n", argv[2]);
    return 3;
  }
  return 0;
}
