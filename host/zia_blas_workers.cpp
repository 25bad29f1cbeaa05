#include "host/zia_blas_workers.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace {

constexpr char kPolicy[] = "OMP_WAIT_POLICY";
constexpr char kSpinCount[] = "GOMP_SPINCOUNT";
// Set beside the policy for the restarted process: the policy is ours, not the caller's.
constexpr char kAdded[] = "ZIA_OMP_WAIT_POLICY_ADDED";

void RemoveAdded() {
  unsetenv(kPolicy);
  unsetenv(kAdded);
}

// No worker threads start: a single processor to run on, or one thread asked for.
bool SingleThreaded() {
  for (const char* name : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"}) {
    const char* value = std::getenv(name);
    if (value && value[0] == '1' && value[1] == '\0') return true;
  }
#ifdef __linux__
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) == 1) return true;
#endif
  return false;
}

}  // namespace

void ZIAQuietBlasWorkers(char** argv) {
  if (std::getenv(kAdded)) return RemoveAdded();
  if (std::getenv(kPolicy) || std::getenv(kSpinCount) || SingleThreaded()) return;
#ifdef __linux__
  if (setenv(kPolicy, "passive", 1) == 0 && setenv(kAdded, "1", 1) == 0) execv("/proc/self/exe", argv);
#endif
  RemoveAdded();
}
