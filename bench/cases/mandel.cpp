// Escape counts over the grid of mandel.zia, computed the same way.
#include <cstdio>

// Adds up, over a 26 by 21 grid, how many steps each point stays within modulus 2, capped at 80;
// every repetition recomputes the same total.
int main() {
  volatile int reps = 200;
  double total = 0;
  for (int rep = 1; rep <= reps; ++rep) {
    total = 0;
    for (int b = 0; b <= 20; ++b) {
      double ci = -1 + b / 10.0;
      for (int a = 0; a <= 25; ++a) {
        double cr = -2 + a / 10.0;
        double zr = cr, zi = ci;
        int n = 80;
        for (int m = 1; m <= 80; ++m) {
          if (zr * zr + zi * zi > 4) { n = m - 1; break; }
          double t = zr * zr - zi * zi + cr;
          // Needs the old zr, hence t.
          zi = 2 * zr * zi + ci;
          zr = t;
        }
        total += n;
      }
    }
  }
  std::printf("%10g\n", total);
}
