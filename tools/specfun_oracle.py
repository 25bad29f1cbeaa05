#!/usr/bin/env python3
"""Writes tests/lang/specfun_values.zia: special-function values worked out with mpmath at 40 digits,
each with the relative tolerance its algorithm reaches (absolute near zero). Run from the repository root:
python3 tools/specfun_oracle.py"""
import mpmath as mp

from oracle_table import write_value_table

mp.mp.dps = 40

def erfinv(y):
    return mp.erfinv(y)

def erfcinv(y):
    with mp.workdps(400):  # 1 - y keeps y itself
        return +mp.erfinv(1 - y)

def gammainc(x, a):
    return mp.gammainc(a, 0, x, regularized=True)

def betainc(x, a, b):
    return mp.betainc(a, b, 0, x, regularized=True)

# (language expression, oracle value, tolerance relative to max(|value|, floor)). The error functions and
# their inverses are good to a few units in the last place (1.6e-15); the Lanczos log-gamma to about 1e-10.
rows = []
def add(expr, value, tol, floor=1e-300):
    rows.append((expr, mp.mpf(value), tol, floor))

ERF_TOL = 1.6e-15
for x in ['-3', '-1.5', '-0.5', '1e-8', '1e-5', '0.3', '0.5', '0.999', '1', '1.0001', '1.49', '1.51', '2.5', '3.5',
          '4', '6']:
    add('erf(%s)' % x, mp.erf(mp.mpf(x)), ERF_TOL)
    add('erfc(%s)' % x, mp.erfc(mp.mpf(x)), ERF_TOL)
    add('erfcx(%s)' % x, mp.exp(mp.mpf(x) ** 2) * mp.erfc(mp.mpf(x)), ERF_TOL)
for x in ['10', '15', '20', '26']:
    add('erfc(%s)' % x, mp.erfc(mp.mpf(x)), ERF_TOL)
    add('erfcx(%s)' % x, mp.exp(mp.mpf(x) ** 2) * mp.erfc(mp.mpf(x)), ERF_TOL)
add('erfcx(1e10)', mp.exp(mp.mpf('1e10') ** 2) * mp.erfc(mp.mpf('1e10')), ERF_TOL)
for y in ['-0.99', '-0.8', '-0.5', '1e-10', '0.1', '0.4999', '0.5001', '0.69', '0.7', '0.9', '0.999',
          '0.999999', '0.999999999']:
    add('erfinv(%s)' % y, erfinv(mp.mpf(float(y))), ERF_TOL)  # of the double the text reads as
# erf(-1) rounded to a double: its inverse is -1 to within 1.3e-16.
add('erfinv(erf(-1))', erfinv(mp.mpf(float(mp.erf(-1)))), ERF_TOL)
for y in ['1e-300', '1e-100', '1e-20', '1e-10', '0.01', '0.29', '0.4999', '0.5', '0.5001', '1', '1.5', '1.99',
          '1.9999999999']:
    add('erfcinv(%s)' % y, erfcinv(mp.mpf(float(y))), ERF_TOL)
for x in ['0.001', '0.5', '1.5', '3.7', '10', '11.99', '12', '30.5', '170.5', '-0.5', '-1.5', '-3.3', '-10.1']:
    add('gamma(%s)' % x, mp.gamma(mp.mpf(x)), 5e-13)
for x in ['0.001', '0.5', '1', '2', '7.5', '100', '1e5']:
    add('gammaln(%s)' % x, mp.loggamma(mp.mpf(x)), 1e-9, 1)
for x, a in [('0.5', '1'), ('1', '3'), ('5', '2'), ('10', '10'), ('30', '20'), ('0.1', '0.5')]:
    add('gammainc(%s, %s)' % (x, a), gammainc(mp.mpf(x), mp.mpf(a)), 1e-9)
for a, b in [('0.5', '0.5'), ('2', '3'), ('10', '0.1'), ('50', '60')]:
    add('beta(%s, %s)' % (a, b), mp.beta(mp.mpf(a), mp.mpf(b)), 1e-9)
    add('betaln(%s, %s)' % (a, b), mp.log(mp.beta(mp.mpf(a), mp.mpf(b))), 1e-9, 1)
for x, a, b in [('0.2', '2', '3'), ('0.5', '0.5', '0.5'), ('0.9', '5', '1'), ('0.01', '1', '40'), ('0.7', '30', '12')]:
    add('betainc(%s, %s, %s)' % (x, a, b), betainc(mp.mpf(x), mp.mpf(a), mp.mpf(b)), 1e-9)
for x, y in [('3', '4'), ('1e-300', '1e-300'), ('5', '12')]:
    add('hypot(%s, %s)' % (x, y), mp.sqrt(mp.mpf(x) ** 2 + mp.mpf(y) ** 2), 1e-15)
add('nthroot(27, 3)', 3, 1e-15)
add('nthroot(-32, 5)', -2, 1e-15)
add('nthroot(10, 0.5)', 100, 1e-15)

# Degree functions: the angle reduced exactly modulo 360 (an exact remainder of the double) before the
# conversion, so a large angle is as accurate as a small one.
def degrees(x):
    return mp.mpf(x) % 360 * mp.pi / 180

for x in ['1e6', '280', '-1e6', '1e9 + 280', '2^53 - 1', '123456789012.25', '-987654321.5', '1e22', '359.9', '-190']:
    with mp.workdps(400):
        r = degrees(mp.mpf(eval(x.replace('^', '**'))))
        values = [mp.sin(r), mp.cos(r), mp.tan(r)]
    for name, v, tol in zip(['sind', 'cosd', 'tand'], values, [1e-15, 1e-15, 2e-15]):
        add('%s(%s)' % (name, x), v, tol)

write_value_table('tests/lang/specfun_values.zia', [
    'Special functions against values worked out independently (tools/specfun_oracle.py writes',
    'this file): each row prints ok, or BAD with the value and its relative error.',
], rows)
