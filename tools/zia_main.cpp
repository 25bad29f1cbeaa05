// zia: the language host. Runs source files and command lines in one engine, so that the base workspace
// persists from one to the next. Output of fds 1 and 2 goes to standard output and standard error.
#include <algorithm>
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
#include "engine/zia_string.h"
#include "runtime/host/zia_host.h"
#include "runtime/tv_runtime.h"
#include "runtime/zia_timeenv.h"
#include "tools/zia_host_block.h"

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

// One engine in a block of memory whose address space is reserved up to the cap (the machine's physical
// memory, or --mem) and committed as it grows, in place. At start the data stack and the variable memory
// each take three eighths of the cap: pages the engine never touches cost nothing, and large values fit at
// once. The descriptor stack keeps its modest size, so that runaway recursion fails fast. Between command
// lines the free room of the stacks and the variable memory goes back to the system.
class Host {
 public:
  ~Host() { ZIAHostBlockClose(&block_); }

  bool Start(int64_t cap, const char* path, int64_t optimizationLevel, bool lineMarkers, bool stdRuntime) {
    const int64_t capBytes = cap > 0 ? cap : ZIAPhysicalMemoryBytes();
    const int64_t startBytes = std::max(ZIA_MIN_BLOCK_BYTES, std::min(kStartBytes, capBytes / 4));
    if (!ZIAHostBlockOpen(&block_, startBytes, cap)) return false;
    if (ZIA_New(block_.base, block_.size, &ctx_)) return false;
    ZIAHostBlockWidenStacks(&block_, &ctx_, 3.0 / 8);  // refused near the cap: the block then grows on demand
    ZIA_Install();
    writeRows_[0].function = ZIAHookFn(&WriteRow);
    std::strcpy(writeRows_[0].name, "+write");
    writeRows_[0].flags[0] = 1;  // LF line ends
    writeRows_[1].function = ZIAHookFn(&ZIAHostBlockReleasePages);
    writeRows_[1].parameter = &block_;
    std::strcpy(writeRows_[1].name, ZIA_RELEASE_PAGES_HOOK);
    if (ZIAHostRegisterTables(ctx_, writeRows_, stdRuntime, path)) return false;
    if (optimizationLevel >= 0) ZIA_SetOptimizationLevel(ctx_, optimizationLevel, ctx_->secondOptimization);
    ZIA_DebuggingInfo(ctx_, lineMarkers);
    ZIA_SetAbortFunction(ctx_, &InterruptRequested, nullptr);
    // tic and toc: the timer starts with the host.
    ZIA_InstallChronoFunction(ctx_, &ZIAChronoGetTime, stamps_, sizeof(double), nullptr);
    ZIAChronoGetTime(&stamps_[2], 0, 1, nullptr);
    ZIAChronoGetTime(&stamps_[3], 1, 1, nullptr);
    // Text is UTF-8, as in the application: source, standard input and output, file names.
    ZIA_SetMultibyteEncoding(ctx_, 'u');
    ZIA_CreateBaseWorkspace(ctx_);
    return true;
  }

  // Compiles and runs one command line; 0, or the error code (its message has been written to stderr).
  int Run(const std::string& text) {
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
  ZIAXFnStruct writeRows_[3] = {};  // "+write", "+releasepages", the end mark
  double stamps_[4] = {};  // the clock function's slots; tic and toc use the third (wall) and fourth (CPU)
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
              "                    LAPACK); the engine's own definitions answer instead\n");
}

}  // namespace

int main(int argc, char** argv) {
  int64_t memBytes = 0;  // the cap; 0: the machine's physical memory
  const char* path = nullptr;
  int64_t optimizationLevel = -1;  // the engine's default
  bool lineMarkers = true;
  bool stdRuntime = true;
  struct Job { bool isFile; const char* text; };
  std::vector<Job> jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--mem" || a == "--path" || a == "--opt" || a == "-e") && i + 1 >= argc) {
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
      memBytes = int64_t(bytes);
    }
    else if (a == "--path") path = argv[++i];
    else if (a == "--opt") {
      const std::string level = argv[++i];
      if (level.size() != 1 || level[0] < '0' || level[0] > '4') {
        std::fprintf(stderr, "zia: --opt takes a level from 0 to 4\n");
        return 2;
      }
      optimizationLevel = level[0] - '0';
    }
    else if (a == "-e") jobs.push_back({false, argv[++i]});
    else if (a == "--debug") lineMarkers = true;
    else if (a == "--no-debug") lineMarkers = false;
    else if (a == "--no-lapack") stdRuntime = false;
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else jobs.push_back({true, argv[i]});
  }
  if (jobs.empty()) {
    Usage();
    return 0;
  }
  if (memBytes > 0 && memBytes < ZIA_MIN_BLOCK_BYTES) memBytes = ZIA_MIN_BLOCK_BYTES;
  Host host;
  if (!host.Start(memBytes, path, optimizationLevel, lineMarkers, stdRuntime)) {
    std::fprintf(stderr, "zia: cannot start the engine\n");
    return 2;
  }
  std::signal(SIGINT, &OnInterrupt);
  // Every job runs, even after an error, in the same engine; the exit status tells whether one failed.
  // An interrupt ends them all.
  int status = 0;
  for (const Job& job : jobs) {
    std::string text;
    if (job.isFile) {
      if (!ReadFile(job.text, &text)) {
        std::fprintf(stderr, "zia: cannot read %s\n", job.text);
        status = 2;
        continue;
      }
    } else {
      text = job.text;
    }
    if (host.Run(text) != 0 && status == 0) status = 1;
    if (interrupted) {
      std::fprintf(stderr, "Interrupted\n");
      return 130;
    }
  }
  return status;
}
