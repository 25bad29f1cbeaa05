#!/usr/bin/env python3
"""Reference values for the root-locus tests, worked out with numpy apart from the tracing code.

For den + K num the locus leaves and meets the real axis where d/ds(den/num) = 0, i.e. at the real roots of
num * den' - den * num' with a positive gain K = -den/num. The script prints those points and, for a few
gains, the closed-loop roots, so that the tests can check traced points against them.
"""
import numpy as np


def axis_points(num, den):
    num, den = np.poly1d(num), np.poly1d(den)
    crit = (num * den.deriv() - den * num.deriv()).roots
    out = []
    for s in crit:
        if abs(s.imag) < 1e-12:
            k = -den(s.real) / num(s.real)
            if k > 0:
                out.append((s.real, k))
    return sorted(out)


def main():
    for num, den in (([1, 3], [1, 3, 2]), ([1, 3, 2], [1, 3]), ([1], [1, 2, 1]), ([1], [1, 3, 3, 1])):
        print("num", num, "den", den)
        for s, k in axis_points(num, den):
            print("  axis point %.12f at K = %.12f" % (s, k))
    # Closed-loop roots of s^2 + 3 s + 2 + K (s + 3) for a few gains.
    for k in (0.5, 1.0, 4.0, 20.0):
        r = np.roots(np.polyadd([1, 3, 2], k * np.array([1, 3])))
        print("  K %.1f roots" % k, np.sort_complex(r))
    # Triple pole at -1 with unit gain: the asymptotes leave at angles pi/3, pi, -pi/3 from -1.
    for k in (1.0, 8.0):
        r = np.roots(np.polyadd([1, 3, 3, 1], [k]))
        print("  triple pole K %.1f roots" % k, np.sort_complex(r))


if __name__ == "__main__":
    main()
