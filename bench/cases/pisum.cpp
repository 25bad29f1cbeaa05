// Sum of 1/k^2 for k = 1..10000, repeated 500 times: the twin of pisum.zia.
#include <cstdio>

int main() {
  volatile int reps = 500;
  double s = 0;
  for (int j = 1; j <= reps; ++j) {
    s = 0;
    for (int k = 1; k <= 10000; ++k) s += 1.0 / (double(k) * k);
  }
  std::printf("%.15f\n", s);
}
