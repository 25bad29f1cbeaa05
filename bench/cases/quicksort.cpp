// Recursive quicksort of the numbers of quicksort.zia, the same algorithm.
#include <cmath>
#include <cstdio>
#include <vector>

// Sorts a[lo..hi] in place around a middle pivot value, recursing into the left part and looping
// on the right; main regenerates the same unsorted numbers before each sort.
static void qsort(std::vector<double>& a, int lo, int hi) {
  int i = lo, j = hi;
  while (i < hi) {
    double pivot = a[(lo + hi) / 2];
    while (i <= j) {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      // Equal elements are swapped too, so duplicates cannot stall the scan.
      if (i <= j) {
        double t = a[i]; a[i] = a[j]; a[j] = t;
        ++i; --j;
      }
    }
    if (lo < j) qsort(a, lo, j);
    lo = i; j = hi;
  }
}

int main() {
  volatile int reps = 10;
  const int n = 5000;
  std::vector<double> a(n + 1);  // a[1..n], as the language indexes
  for (int rep = 1; rep <= reps; ++rep) {
    double x = 42;
    for (int k = 1; k <= n; ++k) {
      // The product stays below 2^46, exact in a double.
      x = std::fmod(16807 * x, 2147483647.0);
      a[k] = x / 2147483647;
    }
    qsort(a, 1, n);
  }
  int ok = 1;
  for (int k = 1; k < n; ++k)
    if (a[k] > a[k + 1]) ok = 0;
  std::printf("%d %.12f %.12f\n", ok, a[1], a[n]);
}
