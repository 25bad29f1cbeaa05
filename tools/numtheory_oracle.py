#!/usr/bin/env python3
"""Writes tests/lang/numtheory_values.zia: the dilogarithm and the elliptic functions and integrals (parameter
m = k^2) worked out with mpmath at 40 digits, each with the relative tolerance its algorithm reaches (absolute
below the row's floor). Run from the repository root: python3 tools/numtheory_oracle.py"""
import mpmath as mp

from oracle_table import write_value_table

mp.mp.dps = 40
F = mp.mpf


def D(text):
    # The double a decimal literal of the language reads as.
    return mp.mpf(float(text))


def amplitude(u, m):
    # am(u|m) solves F(am|m) = u; F is increasing, so Newton from u converges.
    return mp.findroot(lambda p: mp.ellipf(p, m) - u, u)


rows = []
def add(expr, value, tol, floor=1e-300):
    rows.append((expr, F(value), tol, floor))

# The series of the dilogarithm runs over at most 18 terms, good to about 1e-8 absolute (1.2e-8 at 0.75).
for x in ['0.01', '0.25', '0.5', '0.75', '0.99', '1', '1.5', '2', '7', '100']:
    add('diln(%s)' % x, -mp.polylog(2, 1 - D(x)), 2e-8, 1)
for u, m in [('0.3', '0'), ('0.7', '0.2'), ('1.9', '0.5'), ('-2.5', '0.9'), ('4', '0.99'), ('10', '0.7'), ('1.2', '1')]:
    uu, mm = D(u), D(m)
    add('ellipam(%s, %s)' % (u, m), amplitude(uu, mm), 1e-13, 1)
    for k, fn in enumerate(['sn', 'cn', 'dn']):
        add('outputof(%d, @ellipj, %s, %s)' % (k + 1, u, m), mp.ellipfun(fn, uu, m=mm), 1e-12, 1)
for phi, m in [('0.4', '0'), ('0.4', '0.3'), ('1.2', '0.8'), ('-1', '0.5'), ('2.7', '0.6'), ('5', '0.95'), ('1', '0.999'),
               ('0.8', '-2'), ('-0.5', '-0.4'), ('2', '-5'), ('0.3', '3'), ('-0.5', '1.8'), ('0.9', '1')]:
    pp, mm = D(phi), D(m)
    add('ellipf(%s, %s)' % (phi, m), mp.ellipf(pp, mm), 1e-12, 1e-3)
    add('ellipe(%s, %s)' % (phi, m), mp.ellipe(pp, mm), 1e-12, 1e-3)
for m in ['0', '0.1', '0.5', '0.9', '0.999999', '1e-10']:
    mm = D(m)
    add('ellipke(%s)' % m, mp.ellipk(mm), 1e-14)
    add('outputof(2, @ellipke, %s)' % m, mp.ellipe(mm), 1e-14)

PRELUDE = (
    'function v = outputof(k, f, varargin)\n' +
    '  if k == 1\n' +
    '    v = f(varargin{:});\n' +
    '  elseif k == 2\n' +
    '    [~, v] = f(varargin{:});\n' +
    '  else\n' +
    '    [~, ~, v] = f(varargin{:});\n' +
    '  end\n' +
    'end\n')
write_value_table('tests/lang/numtheory_values.zia', [
    'The dilogarithm and the elliptic functions against values worked out independently',
    '(tools/numtheory_oracle.py writes this file): each row prints ok, or BAD with the value and its',
    'relative error.',
], rows, PRELUDE)
