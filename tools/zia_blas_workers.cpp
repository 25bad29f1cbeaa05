#include "tools/zia_blas_workers.h"

#include <unistd.h>

#include <cstdlib>

namespace {

constexpr char kPolicy[] = "OMP_WAIT_POLICY";
constexpr char kSpinCount[] = "GOMP_SPINCOUNT";
// Set beside the policy for the restarted process: the policy is ours, not the caller's.
constexpr char kAdded[] = "ZIA_OMP_WAIT_POLICY_ADDED";

void RemoveAdded() {
  unsetenv(kPolicy);
  unsetenv(kAdded);
}

}  // namespace

void ZIAQuietBlasWorkers(char** argv) {
  if (std::getenv(kAdded)) return RemoveAdded();
  if (std::getenv(kPolicy) || std::getenv(kSpinCount)) return;
#ifdef __linux__
  if (setenv(kPolicy, "passive", 1) == 0 && setenv(kAdded, "1", 1) == 0) execv("/proc/self/exe", argv);
#endif
  RemoveAdded();
}
