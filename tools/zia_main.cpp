// zia: the language host. Runs source files and command lines in one engine, so that the base workspace
// persists from one to the next. Output of fds 1 and 2 goes to standard output and standard error.
#include <algorithm>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_errors.h"
#include "engine/zia_fntable.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "runtime/host/zia_host.h"
#include "runtime/tv_runtime.h"
#include "host/zia_blas_workers.h"
#include "host/zia_host_block.h"

namespace {

int WriteRow(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void*) {
  std::FILE* f = fd == 1 ? stdout : fd == 2 ? stderr : nullptr;
  if (!f) return ZIA_ERR_NO_FD;
  if (fd == 2) std::fflush(stdout);  // keep the two streams in order on a shared terminal
  std::fwrite(bytes, 1, size_t(length), f);
  return ZIA_OK;
}

// Ctrl+C: the engine polls the flag as its abort request and stops the running program.
volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }
int InterruptRequested(void*) { return interrupted ? 1 : 0; }

// Where the code an error names came from, for "FILE:LINE: message": the source running now ("-e" for a command
// line), and for each source the first function-table index its definitions took, so that an error inside a
// function names the file that defined it. Functions of libraries loaded with `use` keep the engine's
// "(library/function;line)" form.
struct Sources {
  std::string running;
  std::vector<std::pair<int64_t, std::string>> firstFunction;  // ascending indices

  void Start(ZIAContext* ctx, const std::string& name) {
    running = name;
    firstFunction.emplace_back(ctx->fnTableUsed, name);
  }
};

bool IsCommandLineLibrary(ZIAContext* ctx, int64_t lib) {
  if (!ZIAFnIndexValid(ctx, lib)) return false;
  const char* chars;
  int64_t n;
  return ZIA_GetKeyName(ctx, ZIAFnLibraryNameKey(*ZIAFnEntry(ctx, lib)), &chars, &n) == ZIA_OK && n == 4 &&
         std::memcmp(chars, "_cli", 4) == 0;
}

const char* SourceName(ZIAContext* ctx, int64_t fn, void* param) {
  const auto* sources = static_cast<const Sources*>(param);
  if (!ZIAFnIndexValid(ctx, fn) || !ZIAFnIsUserFunction(*ZIAFnEntry(ctx, fn))) return sources->running.c_str();
  if (!IsCommandLineLibrary(ctx, ZIAFnLibrary(*ZIAFnEntry(ctx, fn)))) return nullptr;
  const std::string* name = &sources->running;
  for (const auto& [first, source] : sources->firstFunction)
    if (first <= fn) name = &source;
  return name->c_str();
}

// One engine laid out in spans (ZIA_NewInSpans): each region has address space of its own as large as the cap
// (the machine's physical memory, or --mem) and grows where it lies, what it holds counted against the cap;
// pages the engine never touches cost nothing, and large values and lists of millions of values fit at once.
// Where such a reservation cannot be had, the block grows by moving between command lines. A runaway recursion ends at the
// engine's call depth. Between command lines the free room of the stacks and the variable memory goes back to
// the system.
class Host {
 public:
  ~Host() { ZIAHostBlockClose(&block_); }

  bool Start(int64_t cap, const char* path, int64_t optimizationLevel, bool lineMarkers, bool stdRuntime) {
    const int64_t capBytes = cap > 0 ? cap : ZIAPhysicalMemoryBytes();
    const int64_t startBytes = std::max(ZIA_MIN_BLOCK_BYTES, std::min(kStartBytes, capBytes / 4));
    int64_t span = 0;
    if (ZIAHostBlockOpenSpans(&block_, ZIA_CONTEXT_BYTES, ZIA_SPAN_REGIONS, cap, &span)) {
      if (ZIA_NewInSpans(block_.base, span, capBytes, &ctx_)) return false;
    } else {
      if (!ZIAHostBlockOpen(&block_, startBytes, cap)) return false;
      if (ZIA_New(block_.base, block_.size, &ctx_)) return false;
      ZIAHostBlockWidenStacks(&block_, &ctx_, 3.0 / 8);  // refused near the cap: the block then grows on demand
    }
    static const bool installed = (ZIA_Install(), true);  // once per process, for every session's engine
    (void)installed;
    writeRows_[0].function = ZIAHookFn(&WriteRow);
    std::strcpy(writeRows_[0].name, "+write");
    writeRows_[0].flags[0] = 1;  // LF line ends
    writeRows_[1].function = ZIAHookFn(&ZIAHostBlockReleasePages);
    writeRows_[1].parameter = &block_;
    std::strcpy(writeRows_[1].name, ZIA_RELEASE_PAGES_HOOK);
    writeRows_[2].function = ZIAHookFn(&SourceName);
    writeRows_[2].parameter = &sources_;
    std::strcpy(writeRows_[2].name, ZIA_SOURCE_NAME_HOOK);
    if (ZIAHostRegisterTables(ctx_, writeRows_, stdRuntime, path)) return false;
    if (optimizationLevel >= 0) ZIA_SetOptimizationLevel(ctx_, optimizationLevel, ctx_->secondOptimization);
    ZIA_DebuggingInfo(ctx_, lineMarkers);
    ZIA_SetAbortFunction(ctx_, &InterruptRequested, nullptr);
    ZIAHostInstallClock(ctx_, &clock_);
    // Text is UTF-8, as in the application: source, standard input and output, file names.
    ZIA_SetMultibyteEncoding(ctx_, 'u');
    ZIA_CreateBaseWorkspace(ctx_);
    return true;
  }

  // Compiles and runs one source or command line; 0, or the error code (its message has been written to
  // stderr as "NAME:LINE: message").
  int Run(const std::string& text, const std::string& name) {
    sources_.Start(ctx_, name);
    // The compiler works in the free parts of the stacks: make room for the text before starting.
    Reserve(ZIA_ERR_STACK_OVERFLOW, int64_t(text.size()) * 4 + (1 << 14));
    Reserve(ZIA_ERR_DATA_OVERFLOW, int64_t(text.size()) * 8 + (1 << 16));
    // A compile that runs out of room grows the block and compiles again; a byte-order mark is skipped, as
    // documents do.
    const int64_t bom = ZIA_DecodeBOMChar(ctx_, text.data(), int64_t(text.size()));
    int code = ZIAHostBlockEvalCmdLine(&block_, &ctx_, text.data() + bom, int64_t(text.size()) - bom);
    if (code != ZIA_COME_BACK) return code;
    while ((code = ZIA_Execute(ctx_, 0)) == ZIA_COME_BACK) {}
    // An uncaught error leaves its frames for a traceback; the next command line starts from the workspace.
    if (code != ZIA_OK && code != ZIA_WAIT_INPUT && code != ZIA_SUSPENDED) ZIA_CleanStack(ctx_, 0);
    ZIA_ReleaseFreeRoom(ctx_);
    ZIA_SpanRefit(ctx_);
    std::fflush(stdout);
    return code;
  }

 private:
  // Grows the block until the region of `kind` has `words` free words.
  void Reserve(int kind, int64_t words) {
    for (;;) {
      const int64_t free = kind == ZIA_ERR_STACK_OVERFLOW ? ctx_->descCapacity - ctx_->descUsed
                                                          : ctx_->dataCapacity - ctx_->dataUsed;
      if (free >= words) return;
      if (!ZIAHostBlockGrowEngine(&block_, &ctx_, kind, block_.size + (words - free) * 8 * 2)) return;
    }
  }

  ZIAHostBlock block_;
  ZIAContext* ctx_ = nullptr;
  static constexpr int64_t kStartBytes = int64_t(256) << 20;
  ZIAXFnStruct writeRows_[4] = {};  // "+write", "+releasepages", "+sourcename", the end mark
  Sources sources_;
  ZIAHostClock clock_;
};

bool ReadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

void Usage() {
  std::printf("%s\n", ZIA_GetVersionString());
  std::printf("usage: zia [--mem BYTES] [--path P] [--opt N] FILE...   run source files\n"
              "       zia [--mem BYTES] [--path P] [--opt N] -e TEXT   run a command line\n"
              "       --mem BYTES: the most memory the engine may take (default: the machine's memory)\n"
              "       --opt N: compiler optimisation level, 0 (none) to 4 (all)\n"
              "       --no-debug: compile without line markers (by default run-time errors name their line,\n"
              "                   as in documents)\n"
              "       --no-lapack: leave out the runtime's standard table (matrix product, inv, det, ... in\n"
              "                    LAPACK); the engine's own definitions answer instead\n"
              "       --session OUT ERR: the options and files that follow, up to the next --session, run in\n"
              "                    a fresh engine writing to descriptors OUT and ERR; options before the first\n"
              "                    --session apply to every session\n"
              "       --status-fd FD: after each session, its exit status as a line on descriptor FD\n");
}

// What one engine runs, and how: the options, the files and command lines in order, where its output goes.
struct Session {
  int64_t memBytes = 0;  // the cap; 0: the machine's physical memory
  const char* path = nullptr;
  int64_t optimizationLevel = -1;  // the engine's default
  bool lineMarkers = true;
  bool stdRuntime = true;
  struct Job { bool isFile; const char* text; };
  std::vector<Job> jobs;
  int outFd = -1, errFd = -1;  // -1: the process's standard output and error
};

// A descriptor number given on the command line; false when it is not one.
bool ParseFd(const char* text, int* fd) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 0 || n > 1 << 20) return false;
  *fd = int(n);
  return true;
}

// Runs the jobs of one session in a fresh engine: 0, 1 when a job failed, 2 when the engine could not run
// them, 130 when interrupted. Every job runs, even after an error; the exit status tells whether one failed.
int RunSession(const Session& session) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (session.outFd >= 0 && (dup2(session.outFd, 1) < 0 || dup2(session.errFd, 2) < 0)) {
    std::fprintf(stderr, "zia: cannot write to descriptors %d and %d\n", session.outFd, session.errFd);
    return 2;
  }
  int64_t memBytes = session.memBytes;
  if (memBytes > 0 && memBytes < ZIA_MIN_BLOCK_BYTES) memBytes = ZIA_MIN_BLOCK_BYTES;
  Host host;
  if (!host.Start(memBytes, session.path, session.optimizationLevel, session.lineMarkers, session.stdRuntime)) {
    std::fprintf(stderr, "zia: cannot start the engine\n");
    return 2;
  }
  int status = 0;
  for (const Session::Job& job : session.jobs) {
    std::string text;
    if (job.isFile) {
      if (!ReadFile(job.text, &text)) {
        std::fflush(stdout);
        std::fprintf(stderr, "zia: cannot read %s\n", job.text);
        status = 2;
        continue;
      }
    } else {
      text = job.text;
    }
    if (host.Run(text, job.isFile ? job.text : "-e") != 0 && status == 0) status = 1;
    if (interrupted) {
      std::fflush(stdout);
      std::fprintf(stderr, "Interrupted\n");
      return 130;
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  ZIAQuietBlasWorkers(argv);
  // sessions[0] holds the options given before the first --session (copied into each) and the files given
  // there; it runs on the standard descriptors, when it has files or no session follows.
  std::vector<Session> sessions(1);
  int statusFd = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    Session& s = sessions.back();
    if ((a == "--mem" || a == "--path" || a == "--opt" || a == "-e" || a == "--status-fd") && i + 1 >= argc) {
      std::fprintf(stderr, "zia: %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--mem") {
      // A count of bytes, in any notation strtod reads (8e9 as well as 8000000000).
      char* end = nullptr;
      const double bytes = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(bytes >= 1 && bytes < 9.2e18)) {
        std::fprintf(stderr, "zia: --mem takes a number of bytes\n");
        return 2;
      }
      s.memBytes = int64_t(bytes);
    }
    else if (a == "--path") s.path = argv[++i];
    else if (a == "--opt") {
      const std::string level = argv[++i];
      if (level.size() != 1 || level[0] < '0' || level[0] > '4') {
        std::fprintf(stderr, "zia: --opt takes a level from 0 to 4\n");
        return 2;
      }
      s.optimizationLevel = level[0] - '0';
    }
    else if (a == "-e") s.jobs.push_back({false, argv[++i]});
    else if (a == "--debug") s.lineMarkers = true;
    else if (a == "--no-debug") s.lineMarkers = false;
    else if (a == "--no-lapack") s.stdRuntime = false;
    else if (a == "--session") {
      Session next = sessions.front();
      next.jobs.clear();
      if (i + 2 >= argc || !ParseFd(argv[i + 1], &next.outFd) || !ParseFd(argv[i + 2], &next.errFd)) {
        std::fprintf(stderr, "zia: --session takes two descriptors\n");
        return 2;
      }
      i += 2;
      sessions.push_back(next);
    }
    else if (a == "--status-fd") {
      if (!ParseFd(argv[++i], &statusFd)) {
        std::fprintf(stderr, "zia: --status-fd takes a descriptor\n");
        return 2;
      }
    }
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else s.jobs.push_back({true, argv[i]});
  }
  if (sessions.size() == 1 && sessions[0].jobs.empty()) {
    Usage();
    return 0;
  }
  std::signal(SIGINT, &OnInterrupt);
  int status = 0;
  for (size_t k = 0; k < sessions.size(); ++k) {
    if (k == 0 && sessions.size() > 1 && sessions[0].jobs.empty()) continue;
    const int code = RunSession(sessions[k]);
    if (code == 130) return 130;  // an interrupt ends them all
    if (statusFd >= 0) dprintf(statusFd, "%d\n", code);
    if (code != 0 && status == 0) status = code;
  }
  return status;
}
