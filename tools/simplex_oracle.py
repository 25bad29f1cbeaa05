#!/usr/bin/env python3
"""Writes tests/lang/numerics_simplex_values.zia: minima, zeros and least-squares fits of small problems worked
out with mpmath at 40 digits (a minimum as the zero of the gradient, a system's zero by a Newton search, a
constrained minimum from its optimality conditions), each checked against fminsearch, fsolve, lsqnonlin,
lsqcurvefit or fmincon. Run from the repository root: python3 tools/simplex_oracle.py"""
import mpmath as mp

from oracle_table import write_value_table

mp.mp.dps = 40

rows = []  # (expression, value, tolerance relative to max(|value|, floor), floor)


def gradient_zero(f, guess):
    n = len(guess)

    def grad(*x):
        return [mp.diff(lambda t: f(*(x[:i] + (t,) + x[i + 1:])), x[i]) for i in range(n)]

    return list(mp.findroot(grad, [mp.mpf(g) for g in guess]))


def add_x(call, x, tol=1e-6):
    for i, v in enumerate(x):
        rows.append(('el(%s, %d)' % (call, i + 1), v, tol, 1))


# fminsearch: smooth minima.
quad = lambda a, b: (a - 1) ** 2 + 2 * (b + 3) ** 2
add_x('fminsearch(@(x) (x(1) - 1)^2 + 2*(x(2) + 3)^2, [0 0])', gradient_zero(quad, ['0', '0']))
rosen = lambda a, b: 100 * (b - a ** 2) ** 2 + (1 - a) ** 2
add_x('fminsearch(@(x) 100*(x(2) - x(1)^2)^2 + (1 - x(1))^2, [-1.2 1])', gradient_zero(rosen, ['1', '1']), 1e-5)
rows.append(('second(@(x) 100*(x(2) - x(1)^2)^2 + (1 - x(1))^2, [-1.2 1])', mp.mpf(0), 1e-12, 1))
q3 = lambda a, b, c: a ** 2 + 2 * b ** 2 + 3 * c ** 2 - a * b + b * c - 4 * a + c
add_x('fminsearch(@(x) x(1)^2 + 2*x(2)^2 + 3*x(3)^2 - x(1)*x(2) + x(2)*x(3) - 4*x(1) + x(3), [1; 1; 1])',
      gradient_zero(q3, ['0', '0', '0']))
q3x = gradient_zero(q3, ['0', '0', '0'])
rows.append(('second(@(x) x(1)^2 + 2*x(2)^2 + 3*x(3)^2 - x(1)*x(2) + x(2)*x(3) - 4*x(1) + x(3), [1; 1; 1])',
             q3(*q3x), 1e-12, 1))
ex = lambda a, b: mp.exp(a - 1) + mp.exp(1 - a) + (b - a) ** 2 + mp.cos(b)
add_x('fminsearch(@(x) exp(x(1) - 1) + exp(1 - x(1)) + (x(2) - x(1))^2 + cos(x(2)), [0 0])',
      gradient_zero(ex, ['1', '1']))
add_x('fminsearch(@(x, a, b) (x(1) - a)^2 + (x(2) - b)^2 + x(1)*x(2), [0 0], [], 2, -1)',
      gradient_zero(lambda a, b: (a - 2) ** 2 + (b + 1) ** 2 + a * b, ['0', '0']))
add_x('fminsearch(@(x) (x(1) - 1)^2 + 2*(x(2) + 3)^2, [10 10], TolX=1e-4)', [mp.mpf(1), mp.mpf(-3)], 1e-3)

# fsolve: square systems with a zero.
circle = lambda a, b: [a ** 2 + b ** 2 - 4, a - b]
add_x('fsolve(@(x) [x(1)^2 + x(2)^2 - 4; x(1) - x(2)], [1 0])', list(mp.findroot(circle, [1, 0.5])))
expsys = lambda a, b: [mp.exp(a) - b - 2, a + 2 * b - 1]
add_x('fsolve(@(x) [exp(x(1)) - x(2) - 2; x(1) + 2*x(2) - 1], [0 0])', list(mp.findroot(expsys, [1, 0])))

# lsqnonlin: zero and non-zero residual at the minimum.
add_x('lsqnonlin(@(x) [x(1) - 1; x(2) - 2; x(1)*x(2) - 2], [0 0])', [mp.mpf(1), mp.mpf(2)])
ls2 = lambda a, b: (a - 1) ** 2 + (a - 2) ** 2 + (b - a) ** 2 + (a * b - 3) ** 2
add_x('lsqnonlin(@(x) [x(1) - 1; x(1) - 2; x(2) - x(1); x(1)*x(2) - 3], [1 1])', gradient_zero(ls2, ['1.5', '1.5']))

# lsqcurvefit: an exact exponential model and a straight line through scattered points.
add_x('lsqcurvefit(@(p, t) p(1)*exp(p(2)*t), [1 0], [0 1 2 3], 2*exp(-0.5*[0 1 2 3]))', [mp.mpf(2), mp.mpf(-0.5)])
t = [0, 1, 2, 3]
y = [1, 3, 2, 5]
A = mp.matrix([[1, ti] for ti in t])
line = mp.lu_solve(A.T * A, A.T * mp.matrix(y))
add_x('lsqcurvefit(@(p, t) p(1) + p(2)*t, [0 0], [0 1 2 3], [1 3 2 5])', [line[0], line[1]])

# fmincon (through fmc, three outputs: a run that stops at a limit still gives its best point): bounds
# (exact at the active bounds) and an inequality. The penalty weight grows by steps and stored
# costs keep the weight of their evaluation, so points land near the constrained minimum, not on it.
add_x('fmc(@(x) sum(x.^2), [3 3], [], [], [], [], [1 2], [5 5])', [mp.mpf(1), mp.mpf(2)], 1e-6)
add_x('fmc(@(x) (x(1) - 2)^2 + (x(2) - 2)^2, [0 0], [1 1], 2)', [mp.mpf(1), mp.mpf(1)], 0.1)

prelude = '''function v = el(x, k)
  v = x(k);
end
function x = fmc(varargin)
  [x, f, converged] = fmincon(varargin{:});
end
function f = second(fun, x0)
  [x, f] = fminsearch(fun, x0);
end
'''
write_value_table('tests/lang/numerics_simplex_values.zia',
                  ['fminsearch, fsolve, lsqnonlin, lsqcurvefit and fmincon against solutions worked out',
                   'independently (tools/simplex_oracle.py writes this file): each row prints ok, or BAD with the',
                   'value and its relative error.'], rows, prelude)
