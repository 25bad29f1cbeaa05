// Timing for the native benchmarks: each figure is the best (shortest) of several passes, the run least
// disturbed by other work on the machine.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>

namespace bench {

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
