#!/usr/bin/env python3
"""Reference measures for the extended root locus tests, by a route apart from the closed form.

The measure at s is the smallest d' m^-1 d over real perturbations d of the lower coefficients that make s a
root. With m = L L' and d = L e this is the least-norm e solving (A L) e = -p, A the real (and imaginary) rows
of the powers of s; numpy's pseudo-inverse gives it directly.
"""
import numpy as np


def measure(c, m, s):
    n = len(c) - 1
    v = np.array([s ** (n - 1 - k) for k in range(n)], dtype=complex)
    p = np.polyval(c, s)
    L = np.linalg.cholesky(np.array(m, dtype=float))
    if s.imag == 0:
        A = np.array([v.real])
        rhs = np.array([-p.real])
    else:
        A = np.array([v.real, v.imag])
        rhs = np.array([-p.real, -p.imag])
    e = np.linalg.pinv(A @ L) @ rhs
    return float(e @ e)


def main():
    cases = [
        ([1, 2, 1], [[1, 0], [0, 1]], [0, -1, 1, 0.5 + 0j, -1 + 0.5j, -2 + 1j, 0.3 + 2j]),
        ([1, 3, 2], [[2, 0.5], [0.5, 1]], [0, -1.5, -1 + 1j, 2 - 0.7j]),
        ([1, 0, 0, 1], [[1, 0, 0], [0, 2, 0.3], [0, 0.3, 0.5]], [0.5, 0.5 + 0.5j, -1 + 1e-3j]),
    ]
    for c, m, pts in cases:
        print("c", c, "m", m)
        for s in pts:
            s = complex(s)
            print("  {%r, %r, %.15g}," % (s.real, s.imag, measure(c, m, s)))


if __name__ == "__main__":
    main()
