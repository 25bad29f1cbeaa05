#!/usr/bin/python3
"""Reference values of the control-design scale test (tests/lang/control_time_scales.zia): sampled models by
scipy.signal.cont2discrete (zoh, foh, bilinear) and Riccati solutions by scipy.linalg.solve_continuous_are and
solve_discrete_are, for fixed models. Writes tests/lang/lib/ctldesign.zil; run from the repository root:
python3 tools/ctl_design_reference.py"""
import numpy as np
import scipy.linalg as sl
import scipy.signal as ss

# Transfer functions (numerator, denominator, period): real, repeated and complex poles, zeros on both sides.
MODELS = [
    ([5.0, 8.5063738510013226], [1.0, 8.7777194693198452, 25.493917083138163, 24.516894345267483], 0.1),
    ([1.0], [1.0, 3.0, 3.0, 1.0], 0.5),
    ([2.0, -1.0, 3.0], [1.0, 0.4, 4.04, 0.8, 0.1], 0.25),
    ([-0.5, 1.0], [1.0, 12.1, 2.2, 0.1], 0.05),
    ([1.0, 2.0, 2.0], [1.0, 2.0, 2.0], 1.0),
]
METHODS = [('zoh', 'zoh'), ('foh', 'foh'), ('tustin', 'bilinear')]

# Riccati problems: A, B, Q, R.
RNG = np.random.default_rng(209)
PROBLEMS = []
for n, m in [(2, 1), (3, 2), (4, 1), (5, 2)]:
    A = RNG.standard_normal((n, n)) / np.sqrt(n)
    B = RNG.standard_normal((n, m))
    M = RNG.standard_normal((n, n))
    PROBLEMS.append((A, B, M.T @ M + np.eye(n), np.eye(m) + np.diag(RNG.random(m))))


def mat(x):
    x = np.atleast_2d(np.asarray(x, dtype=float))
    return '[' + '; '.join(' '.join(repr(float(v)) for v in row) for row in x) + ']'


def main():
    lines = ['% Written by tools/ctl_design_reference.py (scipy): do not edit.',
             '% Rows of c2dm cases: num, den, T, method, sampled num, sampled den.',
             'function rows = ctldesign_c2dm()', '  rows = {};']
    for num, den, T in MODELS:
        for name, method in METHODS:
            nd, dd, _ = ss.cont2discrete((num, den), T, method=method)
            nd = np.atleast_2d(nd)[0]
            lines.append(f"  rows(end + 1, :) = {{{mat(num)}, {mat(den)}, {T!r}, '{name}', {mat(nd)}, {mat(dd)}}};")
    lines += ['% Rows of Riccati cases: A, B, Q, R, the continuous solution, the discrete solution of A/(1.5 rho(A) + 0.1).',
              'function rows = ctldesign_are()', '  rows = {};']
    for A, B, Q, R in PROBLEMS:
        Ad = A / (1.5 * max(abs(np.linalg.eigvals(A))) + 0.1)
        X = sl.solve_continuous_are(A, B, Q, R)
        Y = sl.solve_discrete_are(Ad, B, Q, R)
        lines.append(f'  rows(end + 1, :) = {{{mat(A)}, {mat(B)}, {mat(Q)}, {mat(R)}, {mat(X)}, {mat(Y)}}};')
    with open('tests/lang/lib/ctldesign.zil', 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
