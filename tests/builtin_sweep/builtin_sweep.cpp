// builtin_sweep: every built-in of the name table and every plain extension row the standard start-up
// registers, called with arguments drawn from a pool of values at the limits (empty, NaN, ±Inf, ±0, 1e308,
// 2^53, integer extremes, logical, char, long and non-ASCII text, cells, structures, structure arrays
// without fields, lists, function handles, 3-D arrays, huge and negative sizes, option texts).
//
//   builtin_sweep [--seed S] [--calls N] [--mem BYTES] [--only NAME] [--verbose]
//
// For each built-in, each admitted input count up to four beyond its least and each output count up to two
// (a shape), calls are drawn in turn until N calls are made (default 20000; every shape gets its turn before
// any gets a second). Each call runs in a sandboxed frame inside try/catch, so errors are expected answers;
// rows the sandbox does not allow (files, processes, the host) are refused there and counted. A call fails
// the sweep when it ends the process (a signal or a sanitizer report: the call is printed first), takes more
// than 10 s (the abort test asks it to stop then; the process ends after 60 s), or raises the process's peak
// memory by more than 2 GiB (--mem caps the engine as zia's option does, default 6e9: its data stack takes 3/8
// of that, so larger results are refused at once); the sweep fails too when a file appears in the empty folder it runs in (removed at the
// end). ZIA_SWEEP_SEED and ZIA_SWEEP_CALLS override the options, for longer runs by hand. A failure names the
// call (with its seed and number: the same options repeat it); --only NAME sweeps one built-in, --verbose
// prints every call before it runs.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_extmodule.h"
#include "engine/zia_instr.h"
#include "engine/zia_string.h"
#include "host/zia_host_block.h"
#include "runtime/host/zia_host.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The pool: each value is bound once to a workspace variable p<k>. Sizes are either small or far beyond
// memory, so that no call that asks for a result within memory asks for much of it.
const char* const kPool[] = {
    "[]", "zeros(0, 3)", "NaN", "Inf", "-Inf", "0", "-0", "1", "2", "3", "-1", "0.5", "-2.5", "1e308", "-1e308",
    "2^53", "2^53 + 2", "2^63", "-2^63", "2^64", "realmin / 4", "intmax('int64')", "intmin('int64')",
    "intmax('uint64')", "intmin('int32')", "int8(-128)", "uint8(255)", "int16([1 -2 3])", "true", "false",
    "[true false true]", "'a'", "''", "'hello'", "'%d %s\\n'", "repmat('xyz', 1, 2000)",
    "char([104 233 9731 0 105])", "['ab'; 'cd']", "{}", "{1, 'a', [1 2]}", "cell(2, 2)", "{[], {}}",
    "struct('a', 1, 'b', 'x')", "struct()", "repmat(struct(), 2, 3)", "structarray('f', {1, 2})", "@sin",
    "@(x) x + 1", "reshape(1:24, 2, 3, 4)", "magic(4)", "[1 2 3]", "[1; 2; 3]", "1:10", "[1 NaN Inf -Inf]",
    "[1+2i, 3-4i]", "single(NaN)", "single([1.5 -2.5])", "1e9", "2^31", "[1e9 1e9]",
    "[37 100 32 37 115 92 110]", "[-1 3]", "-5", "[2^62 2]", "'rows'", "'stable'", "'descend'", "'linear'",
    "'omitnan'", "'all'", "'int8'", "'double'", "'fro'", "'like'", "'%s'",
};
constexpr int64_t kPoolSize = int64_t(sizeof kPool / sizeof kPool[0]);

constexpr double kSlowSeconds = 10;
constexpr double kHangSeconds = 60;
constexpr int64_t kPeakRiseBytes = int64_t(2) << 30;

struct Builtin {
  std::string name;
  int64_t inMin, inMax, outMin, outMax;  // max already limited for the sweep
};
struct Shape {
  int64_t builtin, nIn, nOut;
};

// What a death callback or signal handler prints: the call running.
char gCurrentCall[8192];
std::atomic<bool> gAbort{false};
std::atomic<int64_t> gCallStartNs{0};  // 0: no call running

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WriteCurrentCall() {
  const char head[] = "builtin_sweep: the process ends in the call\n  ";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, gCurrentCall, std::strlen(gCurrentCall));
  (void)!write(2, "\n", 1);
}

void OnFatalSignal(int sig) {
  WriteCurrentCall();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

int AbortRequested(void*) { return gAbort.load(std::memory_order_relaxed) ? 1 : 0; }

// Output of the calls is counted, not shown.
int64_t gWrittenBytes = 0;
int DiscardWrite(ZIAContext*, int64_t fd, const char*, int64_t length, void*) {
  if (fd != 1 && fd != 2) return ZIA_ERR_NO_FD;
  gWrittenBytes += length;
  return ZIA_OK;
}

int64_t PeakRssBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t(u.ru_maxrss) * 1024;
}

class Engine {
 public:
  ~Engine() { ZIAHostBlockClose(&block_); }

  bool Start(int64_t cap) {
    if (!ZIAHostBlockOpen(&block_, int64_t(64) << 20, cap)) return false;
    if (ZIA_New(block_.base, block_.size, &ctx_)) return false;
    ZIAHostBlockWidenStacks(&block_, &ctx_, 3.0 / 8);
    ZIA_Install();
    rows_[0].function = ZIAHookFn(&DiscardWrite);
    std::strcpy(rows_[0].name, "+write");
    rows_[0].flags[0] = 1;
    rows_[1].function = ZIAHookFn(&ZIAHostBlockReleasePages);
    rows_[1].parameter = &block_;
    std::strcpy(rows_[1].name, ZIA_RELEASE_PAGES_HOOK);
    if (ZIAHostRegisterTables(ctx_, rows_, true, nullptr)) return false;
    ZIA_SetAbortFunction(ctx_, &AbortRequested, nullptr);
    ZIAHostInstallClock(ctx_, &clock_);
    ZIA_SetMultibyteEncoding(ctx_, 'u');
    ZIA_CreateBaseWorkspace(ctx_);
    return true;
  }

  // Runs one command line; the sandboxed flag marks its frame before it runs. The code it ended with.
  int Run(const std::string& text, bool sandboxed) {
    int code = ZIAHostBlockEvalCmdLine(&block_, &ctx_, text.data(), int64_t(text.size()));
    if (code != ZIA_COME_BACK) return code;
    if (sandboxed) ZIA_EnableSandbox(ctx_);
    while ((code = ZIA_Execute(ctx_, 0)) == ZIA_COME_BACK) {}
    if (code != ZIA_OK) ZIA_CleanStack(ctx_, 0);
    return code;
  }

  void ReleaseFreeRoom() { ZIA_ReleaseFreeRoom(ctx_); }
  ZIAContext* ctx() const { return ctx_; }

 private:
  ZIAHostBlock block_;
  ZIAContext* ctx_ = nullptr;
  ZIAXFnStruct rows_[3] = {};
  ZIAHostClock clock_;
};

bool IsCallableName(const char* name) {
  if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) return false;
  for (const char* p = name; *p; ++p)
    if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
  return true;
}

// The built-in names, then the plain rows of every registered table (first row of a name), with the counts
// the sweep tries: inputs from the least up to four more, outputs up to two.
std::vector<Builtin> CollectBuiltins(ZIAContext* ctx) {
  std::vector<Builtin> out;
  std::set<std::string> seen;
  auto add = [&](const char* name, int64_t inMin, int64_t inMax, int64_t outMin, int64_t outMax) {
    if (!IsCallableName(name) || !seen.insert(name).second) return;
    out.push_back({name, inMin, std::min(inMax, inMin + 4), outMin, std::min<int64_t>(std::max(outMax, outMin), 2)});
  };
  for (int i = 0; i < ZIA_BUILTIN_COUNT; ++i) {
    const ZIABuiltinEntry& e = ziabf[i];
    char name[ZIA_BUILTIN_NAME_BYTES + 1] = {};
    std::memcpy(name, e.name, ZIA_BUILTIN_NAME_BYTES);
    add(name, ZIASpecMin(e.inSpec), ZIASpecIsUnbounded(e.inSpec) ? 127 : ZIASpecMax(e.inSpec), ZIASpecMin(e.outSpec),
        ZIASpecIsUnbounded(e.outSpec) ? 127 : ZIASpecMax(e.outSpec));
  }
  for (int64_t index = 0;; ++index) {
    const ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(ctx, index);
    if (!row) break;
    if (row->classId != 0) continue;  // methods and constructors of classes
    const int64_t inMax = row->flags[1] >= ZIA_XF_ANY_INPUTS ? 127 : row->flags[1];
    const int64_t outMax = row->flags[3] > ZIA_XF_ANY_OUTPUTS ? 127 : row->flags[3];
    add(row->name, row->flags[0], inMax, row->flags[2], outMax);
  }
  return out;
}

std::string CallText(const Builtin& b, int64_t nIn, int64_t nOut, std::mt19937_64& rng) {
  std::string text = "try, ";
  if (nOut > 0) {
    text += "[";
    for (int64_t k = 0; k < nOut; ++k) text += (k ? ", o" : "o") + std::to_string(k + 1);
    text += "] = ";
  }
  text += b.name + "(";
  for (int64_t k = 0; k < nIn; ++k) text += (k ? ", p" : "p") + std::to_string(rng() % uint64_t(kPoolSize));
  text += "); catch, end";
  return text;
}

// The watchdog: asks the engine to stop a call after kSlowSeconds and ends the process after kHangSeconds.
void Watchdog(std::atomic<bool>* done) {
  while (!done->load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t start = gCallStartNs.load();
    if (start == 0) continue;
    const double seconds = double(NowNs() - start) / 1e9;
    if (seconds > kSlowSeconds) gAbort.store(true);
    if (seconds > kHangSeconds) {
      const char msg[] = "builtin_sweep: a call runs for more than 60 s\n";
      (void)!write(2, msg, sizeof msg - 1);
      WriteCurrentCall();
      _exit(3);
    }
  }
}

int64_t EnvOr(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t seed = 1, calls = 20000;
  double mem = 6e9;
  std::string only;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--seed" && hasValue) seed = std::strtoll(argv[++i], nullptr, 10);
    else if (a == "--calls" && hasValue) calls = std::strtoll(argv[++i], nullptr, 10);
    else if (a == "--mem" && hasValue) mem = std::strtod(argv[++i], nullptr);
    else if (a == "--only" && hasValue) only = argv[++i];
    else if (a == "--verbose") verbose = true;
    else {
      std::fprintf(stderr, "usage: builtin_sweep [--seed S] [--calls N] [--mem BYTES] [--only NAME] [--verbose]\n");
      return 2;
    }
  }
  seed = EnvOr("ZIA_SWEEP_SEED", seed);
  calls = EnvOr("ZIA_SWEEP_CALLS", calls);
  if (!std::freopen("/dev/null", "r", stdin)) return 2;  // a built-in that reads input reads its end
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, OnFatalSignal);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(&WriteCurrentCall);
#endif

  char folder[] = "/tmp/builtin_sweep.XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    std::fprintf(stderr, "builtin_sweep: cannot make a folder to run in\n");
    return 2;
  }
  Engine engine;
  if (!engine.Start(int64_t(mem))) {
    std::fprintf(stderr, "builtin_sweep: cannot start the engine\n");
    return 2;
  }
  std::string pool;
  for (int64_t k = 0; k < kPoolSize; ++k) pool += "p" + std::to_string(k) + " = " + kPool[k] + ";\n";
  if (int code = engine.Run(pool, false)) {
    std::fprintf(stderr, "builtin_sweep: the pool does not build (%d)\n", code);
    return 2;
  }
  std::vector<Builtin> builtins = CollectBuiltins(engine.ctx());
  if (!only.empty())
    builtins.erase(std::remove_if(builtins.begin(), builtins.end(), [&](const Builtin& b) { return b.name != only; }),
                   builtins.end());
  std::vector<Shape> shapes;
  for (int64_t i = 0; i < int64_t(builtins.size()); ++i)
    for (int64_t nIn = builtins[size_t(i)].inMin; nIn <= builtins[size_t(i)].inMax; ++nIn)
      for (int64_t nOut = builtins[size_t(i)].outMin; nOut <= builtins[size_t(i)].outMax; ++nOut)
        shapes.push_back({i, nIn, nOut});
  if (shapes.empty()) {
    std::fprintf(stderr, "builtin_sweep: no built-in named %s\n", only.c_str());
    return 2;
  }

  std::atomic<bool> done{false};
  std::thread watchdog(Watchdog, &done);
  int64_t findings = 0, slowest = 0, refused = 0;
  std::string slowestCall;
  std::set<std::string> reached;
  int64_t peakBefore = PeakRssBytes();
  const int64_t startNs = NowNs();
  for (int64_t c = 0; c < calls; ++c) {
    const Shape& s = shapes[size_t(c % int64_t(shapes.size()))];
    const Builtin& b = builtins[size_t(s.builtin)];
    std::mt19937_64 rng(uint64_t(seed) * 0x9E3779B97F4A7C15u + uint64_t(c));
    const std::string text = CallText(b, s.nIn, s.nOut, rng);
    std::snprintf(gCurrentCall, sizeof gCurrentCall, "%s  (seed %lld, call %lld)", text.c_str(), (long long)seed,
                  (long long)c);
    if (verbose) std::fprintf(stderr, "%s\n", gCurrentCall);
    gAbort.store(false);
    const int64_t t0 = NowNs();
    gCallStartNs.store(t0);
    const int code = engine.Run(text, true);
    const int64_t ns = NowNs() - t0;
    gCallStartNs.store(0);
    if (code == ZIA_ERR_SANDBOX) ++refused;
    else reached.insert(b.name);
    if (ns > slowest) slowest = ns, slowestCall = text;
    if (double(ns) / 1e9 > kSlowSeconds) {
      std::fprintf(stderr, "builtin_sweep: %.1f s in %s\n", double(ns) / 1e9, gCurrentCall);
      ++findings;
    }
    const int64_t peak = PeakRssBytes();
    if (peak - peakBefore > kPeakRiseBytes) {
      std::fprintf(stderr, "builtin_sweep: peak memory rose by %.2f GB in %s\n", double(peak - peakBefore) / 1e9,
                   gCurrentCall);
      ++findings;
      peakBefore = peak;
    }
    if (c % 256 == 255) engine.ReleaseFreeRoom();
  }
  done.store(true);
  watchdog.join();
  if (DIR* dir = opendir(".")) {
    while (const dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::fprintf(stderr, "builtin_sweep: a call made the file %s\n", e->d_name);
      ++findings;
      unlink(e->d_name);
    }
    closedir(dir);
  }
  if (chdir("/") == 0) rmdir(folder);
  std::printf("builtin_sweep: seed %lld, %lld calls of %zu built-ins (%zu shapes) in %.1f s; %lld calls refused by "
              "the sandbox, %zu built-ins reached; slowest call %.3f s: %s\n",
              (long long)seed, (long long)calls, builtins.size(), shapes.size(), double(NowNs() - startNs) / 1e9,
              (long long)refused, reached.size(), double(slowest) / 1e9, slowestCall.c_str());
  if (verbose) {
    std::fprintf(stderr, "builtin_sweep: %lld bytes written; refused by the sandbox every time:", (long long)gWrittenBytes);
    for (const Builtin& b : builtins)
      if (!reached.count(b.name)) std::fprintf(stderr, " %s", b.name.c_str());
    std::fprintf(stderr, "\n");
  }
  std::printf("builtin_sweep: %lld passed, %lld failed\n", (long long)(calls - findings), (long long)findings);
  return findings ? 1 : 0;
}
