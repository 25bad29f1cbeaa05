// Timing for the native benchmarks: each figure is the best (shortest) of several passes, the run least
// disturbed by other work on the machine.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// The count given as argv[1] (passes, steps, megabytes), else `fallback`; at least `minimum`. Anything but a
// whole number there ends the program with a usage line.
inline long long CountArg(int argc, char** argv, long long fallback, long long minimum = 1) {
  if (argc < 2) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || n < 0) {
    std::fprintf(stderr, "usage: %s [count]: the count must be a whole number, got \"%s\"\n", argv[0], argv[1]);
    std::exit(2);
  }
  return n < minimum ? minimum : n;
}

// Seconds: monotonic wall time, or the CPU time of the calling thread.
inline double Now(bool cpu = false) {
  timespec ts{};
  clock_gettime(cpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The shortest of `passes` runs of `timed`, in seconds. `before` and `after` run around each pass outside
// the timing (a fresh copy of the input; reading and dropping the result).
template <class Before, class Timed, class After>
double BestOf(int passes, Before&& before, Timed&& timed, After&& after, bool cpu = false) {
  double best = 1e300;
  for (int p = 0; p < passes; ++p) {
    before();
    const double t0 = Now(cpu);
    timed();
    const double t = Now(cpu) - t0;
    if (t < best) best = t;
    after();
  }
  return best;
}

template <class Timed>
double BestOf(int passes, Timed&& timed, bool cpu = false) {
  return BestOf(passes, [] {}, timed, [] {}, cpu);
}

// One row of the table of ratios against the peers (docs/performance.md): what was timed, our time over the
// peer's, the peer.
// scripts/bench --readme-rows gathers these lines and adds the command that reproduces them. Nothing is
// printed when the peer did not run (a ratio of 0 or less, or not a number).
inline void ReadmeRow(const std::string& what, double ratio, const char* peer) {
  if (ratio > 0 && ratio < 1e300) std::printf("readme-row: %s | %.2f | %s\n", what.c_str(), ratio, peer);
}

// A count as that table writes it: a power of ten as 10^k, any other count in digits.
inline std::string CountText(long long n) {
  int k = 0;
  long long m = n;
  while (m >= 10 && m % 10 == 0) m /= 10, ++k;
  return m == 1 && k > 1 ? "10^" + std::to_string(k) : std::to_string(n);
}

// CPU seconds (user + system) of one run of a peer program given as an argument vector (searched on PATH,
// standard output discarded), or a negative number when it cannot run or fails.
inline double PeerCpuSeconds(const char* const argv[]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Runs a peer program (a shell command line) and reads the n numbers it prints: false when it could not run,
// printed fewer, or did not exit with 0 (the peer is not installed, say).
inline bool PeerFigures(const std::string& command, double* out, int n) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  int read = 0;
  while (read < n && std::fscanf(pipe, "%lf", &out[read]) == 1) ++read;
  return pclose(pipe) == 0 && read == n;
}

}  // namespace bench
