// Recursive Fibonacci: the twin of fib.zia.
#include <cstdio>

static double fib(double n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main() {
  volatile double n = 27;
  double y = 0;
  for (int r = 1; r <= 5; ++r) y = fib(n);
  std::printf("%10g\n", y);
}
