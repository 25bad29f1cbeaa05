// Sum of 1/k^2 for k = 1..20,000,000 in one loop: the twin of scalar.zia.
#include <cstdio>

int main() {
  volatile int n = 20000000;
  double s = 0;
  for (int k = 1; k <= n; ++k) s += 1.0 / (double(k) * k);
  std::printf("%.15f\n", s);
}
