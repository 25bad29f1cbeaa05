#!/usr/bin/env python3
"""Writes tests/lang/numerics_solver_values.zia: zeros and minima of a table of scalar functions worked out
with mpmath at 40 digits (a zero by a bracketed root search, a minimum as the zero of the derivative), each
checked against fzero or fminbnd with a tolerance that follows the solver's own TolX. Run from the
repository root: python3 tools/solver_oracle.py"""
import mpmath as mp

mp.mp.dps = 40

# (language function, the same in mpmath)
funcs = {
    'cubic': ('@(x) x^3 - 2*x - 5', lambda x: x ** 3 - 2 * x - 5),
    'expm3': ('@(x) exp(x) - 3', lambda x: mp.exp(x) - 3),
    'kepler': ('@(x) x - 0.3*sin(x) - 1', lambda x: x - mp.mpf('0.3') * mp.sin(x) - 1),
    'xcos': ('@(x) x - cos(x)', lambda x: x - mp.cos(x)),
    'lambert': ('@(x) x*exp(x) - 1', lambda x: x * mp.exp(x) - 1),
    'atan': ('@(x) atan(x) - 0.5', lambda x: mp.atan(x) - mp.mpf('0.5')),
    'logm1': ('@(x) log(x) - 1', lambda x: mp.log(x) - 1),
    'three': ('@(x) (x - 1)*(x - 2)*(x - 3)', lambda x: (x - 1) * (x - 2) * (x - 3)),
    'tanh': ('@(x) tanh(x - 0.3)', lambda x: mp.tanh(x - mp.mpf('0.3'))),
    'big': ('@(x) x - 12345.678', lambda x: x - mp.mpf('12345.678')),
}
minfuncs = {
    'parab': ('@(x) (x - 2)^2 + 1', lambda x: (x - 2) ** 2 + 1),
    'cos': ('@(x) cos(x)', lambda x: mp.cos(x)),
    'quartic': ('@(x) x^4 - 3*x^2 + x', lambda x: x ** 4 - 3 * x ** 2 + x),
    'twoexp': ('@(x) exp(x) + exp(-2*x)', lambda x: mp.exp(x) + mp.exp(-2 * x)),
    'xlogx': ('@(x) x*log(x)', lambda x: x * mp.log(x)),
    'expl': ('@(x) exp(x) - 2*x', lambda x: mp.exp(x) - 2 * x),
    'rational': ('@(x) (x^2 + 1)/(x + 3)', lambda x: (x ** 2 + 1) / (x + 3)),
}

rows = []  # (label, expression, value, tolerance relative to max(|value|, 1))

def zero(name, x0, bracket, tol=1e-13):
    text, f = funcs[name]
    root = mp.findroot(f, tuple(mp.mpf(b) for b in bracket), solver='anderson')
    expr = 'fzero(%s, %s)' % (text, x0)
    rows.append((expr, expr, root, tol))

def minimum(name, x0, guess, tol=1e-7):
    text, f = minfuncs[name]
    x = mp.findroot(lambda t: mp.diff(f, t), mp.mpf(guess))
    expr = 'fminbnd(%s, %s)' % (text, x0)
    rows.append((expr + ' x', expr, x, tol))
    rows.append((expr + ' fval', 'second(%s, %s)' % (text, x0), f(x), 1e-12))

zero('cubic', '2', ('2', '3'))
zero('cubic', '[0 4]', ('2', '3'))
zero('expm3', '0', ('1', '2'))
zero('expm3', '[-5 5]', ('1', '2'))
zero('kepler', '1', ('1', '2'))
zero('xcos', '[0 1]', ('0', '1'))
zero('xcos', '-3', ('0', '1'))
zero('lambert', '[0 2]', ('0', '1'))
zero('atan', '10', ('0', '1'))
zero('logm1', '[1 5]', ('2', '3'))
zero('three', '[1.5 2.6]', ('1.5', '2.6'))
zero('three', '[2.5 10]', ('2.5', '3.5'))
zero('tanh', '[-1 2]', ('-1', '2'))
zero('big', '1', ('12000', '13000'))
rows.append(('fzero with a parameter', 'fzero(@(x, p) x^3 - p, 1, [], 5)', mp.cbrt(5), 1e-13))
rows.append(('fzero with TolX=1e-3', 'fzero(@(x) x^3 - 2*x - 5, [2 3], TolX=1e-3)',
             mp.findroot(funcs['cubic'][1], (2, 3), solver='anderson'), 3e-3))

minimum('parab', '[0 5]', '2')
minimum('parab', '0', '2')
minimum('cos', '[3 4]', '3.1')
minimum('quartic', '[0 3]', '1.1')
minimum('quartic', '[-3 0]', '-1.3')
minimum('twoexp', '[-1 1]', '0.2')
minimum('xlogx', '[0.1 2]', '0.4')
minimum('expl', '0', '0.7')
minimum('rational', '[-2 5]', '0.2')
minimum('rational', '1', '0.2')

with open('tests/lang/numerics_solver_values.zia', 'w') as f:
    f.write('% fzero and fminbnd against zeros and minima worked out independently (tools/solver_oracle.py writes\n')
    f.write('% this file): each row prints ok, or BAD with the value and its relative error.\n')
    f.write('rows = { ...\n')
    for i, (label, expr, value, tol) in enumerate(rows):
        end = '; ...' if i + 1 < len(rows) else ''
        f.write("  '%s', @() %s, %s, %g%s\n" % (label.replace("'", "''"), expr,
                                               mp.nstr(value, 20, min_fixed=-1, max_fixed=-1), tol, end))
    f.write('};\n')
    f.write('for k = 1:size(rows, 1)\n')
    f.write('  got = rows{k, 2}();\n')
    f.write('  want = rows{k, 3};\n')
    f.write('  err = abs(got - want) / max(abs(want), 1);\n')
    f.write('  if err <= rows{k, 4}\n')
    f.write("    fprintf('ok  %s\\n', rows{k, 1});\n")
    f.write('  else\n')
    f.write("    fprintf('BAD %s: %.17g (relative error %.3g)\\n', rows{k, 1}, got, err);\n")
    f.write('  end\n')
    f.write('end\n\n')
    f.write('function f = second(fun, x0)\n')
    f.write('  [x, f] = fminbnd(fun, x0);\n')
    f.write('end\n')
print(len(rows), 'rows')
