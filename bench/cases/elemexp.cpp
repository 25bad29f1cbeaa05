// exp of every element of a 10^7-element array, ten times over: the twin of elemexp.zia, a plain loop
// calling the C library's exp.
#include <cmath>
#include <cstdio>
#include <vector>

int main() {
  const int n = 10000000;
  volatile int reps = 10;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) x[i] = double(i + 1) / n;
  for (int k = 0; k < reps; ++k)
    for (int i = 0; i < n; ++i) y[i] = std::exp(x[i]);
  std::printf("%.12f %.12f %.12f\n", y[0], y[4999999], y[9999999]);
}
