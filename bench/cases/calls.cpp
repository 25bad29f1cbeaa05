// f(x) = x called 2,000,000 times, never inlined: the twin of calls.zia.
#include <cstdio>

__attribute__((noinline)) static double f(double x) {
  asm volatile("");
  return x;
}

int main() {
  volatile int n = 2000000;
  double s = 0;
  for (int k = 1; k <= n; ++k) s += f(k);
  std::printf("%.0f\n", s);
}
