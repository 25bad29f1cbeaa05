// The twin of arrayfun_loop.zia: a function called through a pointer on each of 100,000 numbers, ten times over.
#include <cstdio>
#include <vector>

namespace {
double Twice(double x) { return 2 * x + 1; }
}  // namespace

int main() {
  const int n = 100000;
  double (*volatile f)(double) = &Twice;
  std::vector<double> c(n), r(n);
  for (int i = 0; i < n; ++i) c[i] = i + 1;
  for (int rep = 0; rep < 10; ++rep)
    for (int i = 0; i < n; ++i) r[i] = f(c[i]);
  double sum = 0;
  for (double v : r) sum += v;
  std::printf("%.0f %.0f %.0f\n", r[0], r[49999], sum);
}
