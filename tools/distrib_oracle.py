#!/usr/bin/env python3
"""Writes tests/lang/distrib_values.zia: densities, distribution functions and their inverses of the sixteen
families of pdf, cdf and icdf, worked out with mpmath at 40 digits from the textbook formulas (each family in
the parameters the language functions take), with the relative tolerance each algorithm reaches (absolute
below the row's floor). Run from the repository root: python3 tools/distrib_oracle.py"""
import mpmath as mp

from oracle_table import write_value_table

mp.mp.dps = 40
F = mp.mpf


def reg_lower_gamma(a, x):
    return mp.gammainc(a, 0, x, regularized=True) if x > 0 else mp.mpf(0)


def reg_beta(a, b, x):
    return mp.betainc(a, b, 0, x, regularized=True)


def t_cdf(x, nu):
    # The hypergeometric form, not the incomplete beta function the library uses.
    return mp.mpf(1) / 2 + x * mp.gamma((nu + 1) / 2) * mp.hyp2f1(F(1) / 2, (nu + 1) / 2, F(3) / 2, -x * x / nu) / (
        mp.sqrt(mp.pi * nu) * mp.gamma(nu / 2))


# Each family: pdf(x, *p), cdf(x, *p) and, where the language has one, a bracket for the inverse.
families = {
    'norm': (lambda x, m, s: mp.npdf(x, m, s), lambda x, m, s: mp.ncdf(x, m, s)),
    'unif': (lambda x, a, b: 1 / (b - a) if a <= x < b else F(0),
             lambda x, a, b: F(0) if x < a else (x - a) / (b - a) if x < b else F(1)),
    'chi2': (lambda x, k: x ** (k / 2 - 1) * mp.exp(-x / 2) / (2 ** (k / 2) * mp.gamma(k / 2)) if x > 0 else F(0),
             lambda x, k: reg_lower_gamma(k / 2, x / 2)),
    't': (lambda x, nu: mp.gamma((nu + 1) / 2) / (mp.sqrt(nu * mp.pi) * mp.gamma(nu / 2)) *
          (1 + x * x / nu) ** (-(nu + 1) / 2),
          t_cdf),
    'f': (lambda x, d1, d2: mp.sqrt((d1 * x) ** d1 * d2 ** d2 / (d1 * x + d2) ** (d1 + d2)) /
          (x * mp.beta(d1 / 2, d2 / 2)) if x > 0 else F(0),
          lambda x, d1, d2: reg_beta(d1 / 2, d2 / 2, d1 * x / (d1 * x + d2)) if x > 0 else F(0)),
    'exp': (lambda x, mu: mp.exp(-x / mu) / mu if x >= 0 else F(0),
            lambda x, mu: 1 - mp.exp(-x / mu) if x > 0 else F(0)),
    'beta': (lambda x, a, b: x ** (a - 1) * (1 - x) ** (b - 1) / mp.beta(a, b) if 0 < x < 1 else F(0),
             lambda x, a, b: reg_beta(a, b, x) if 0 < x < 1 else F(0) if x <= 0 else F(1)),
    'rayl': (lambda x, b: x / b ** 2 * mp.exp(-x ** 2 / (2 * b ** 2)) if x > 0 else F(0),
             lambda x, b: 1 - mp.exp(-x ** 2 / (2 * b ** 2)) if x > 0 else F(0)),
    'cauchy': (lambda x, x0, g: 1 / (mp.pi * g * (1 + ((x - x0) / g) ** 2)),
               lambda x, x0, g: mp.atan((x - x0) / g) / mp.pi + F(1) / 2),
    'chi': (lambda x, k: 2 ** (1 - k / 2) * x ** (k - 1) * mp.exp(-x ** 2 / 2) / mp.gamma(k / 2) if x >= 0 else F(0),
            lambda x, k: reg_lower_gamma(k / 2, x ** 2 / 2) if x > 0 else F(0)),
    'gamma': (lambda x, a, b: x ** (a - 1) * mp.exp(-x / b) / (mp.gamma(a) * b ** a) if x >= 0 else F(0),
              lambda x, a, b: reg_lower_gamma(a, x / b)),
    # theta: the standard deviation of the underlying normal is sqrt(pi/2)/theta.
    'half-normal': (lambda x, th: 2 * th / mp.pi * mp.exp(-th ** 2 * x ** 2 / mp.pi) if x >= 0 else F(0),
                    lambda x, th: mp.erf(th * x / mp.sqrt(mp.pi)) if x >= 0 else F(0)),
    'laplace': (lambda x, mu, b: mp.exp(-abs(x - mu) / b) / (2 * b),
                lambda x, mu, b: mp.exp((x - mu) / b) / 2 if x < mu else 1 - mp.exp(-(x - mu) / b) / 2),
    'logn': (lambda x, m, s: mp.npdf(mp.log(x), m, s) / x if x > 0 else F(0),
             lambda x, m, s: mp.ncdf(mp.log(x), m, s) if x > 0 else F(0)),
    'nakagami': (lambda x, m, w: 2 * m ** m * x ** (2 * m - 1) * mp.exp(-m * x ** 2 / w) / (mp.gamma(m) * w ** m)
                 if x >= 0 else F(0),
                 lambda x, m, w: reg_lower_gamma(m, m * x ** 2 / w) if x > 0 else F(0)),
    'weib': (lambda x, a, b: a / b * (x / b) ** (a - 1) * mp.exp(-(x / b) ** a) if x >= 0 else F(0),
             lambda x, a, b: 1 - mp.exp(-(x / b) ** a) if x > 0 else F(0)),
}

# (name, parameters, x values, probabilities for icdf or None, tolerances pdf/cdf/icdf). The error function
# is good to about 2e-9 and its complement (the normal families' distribution functions) to about 5e-8; exp
# and pow alone give the last digits but cancel in 1 - exp(-t) for small t; the incomplete gamma and beta functions to about 1e-10 (their prefactor uses the
# Lanczos log-gamma); the inverses iterate on those, so they inherit that accuracy divided by the slope.
cases = [
    ('norm', ['0', '1'], ['-10', '-3', '-0.5', '0', '1.2', '4'], ['1e-12', '0.01', '0.3', '0.5', '0.9', '0.999'], (1e-14, 5e-8, 1e-8)),
    ('norm', ['2.5', '0.3'], ['1.9', '2.5', '3.3'], ['0.05', '0.7'], (1e-14, 5e-8, 1e-8)),
    ('unif', ['-1', '3'], ['-2', '-1', '0.5', '2.99', '3'], ['0', '0.25', '1'], (1e-15, 1e-15, 1e-15)),
    ('chi2', ['1'], ['0.01', '0.5', '3'], ['0.1', '0.5', '0.95'], (1e-12, 2e-10, 1e-9)),
    ('chi2', ['7'], ['0.5', '4', '7', '20'], ['0.001', '0.5', '0.99'], (1e-12, 2e-10, 1e-9)),
    ('t', ['1'], ['-5', '0.5', '30'], ['0.1', '0.75', '0.999'], (1e-12, 2e-10, 1e-9)),
    ('t', ['3'], ['-2', '0', '0.7', '6'], ['0.025', '0.5', '0.9'], (1e-12, 2e-10, 1e-9)),
    ('t', ['30'], ['-1', '2.1'], ['0.01', '0.8'], (1e-12, 2e-10, 1e-9)),
    ('f', ['3', '8'], ['0.2', '1', '4.5'], ['0.05', '0.5', '0.99'], (1e-10, 2e-10, 1e-9)),
    ('f', ['10', '2'], ['0.5', '3', '50'], ['0.3', '0.9'], (1e-10, 2e-10, 1e-9)),
    ('exp', ['2'], ['0', '0.3', '5', '40'], None, (1e-15, 1e-15, 0)),
    ('beta', ['2', '3'], ['0.05', '0.3', '0.8'], ['0.01', '0.5', '0.97'], (1e-10, 2e-10, 1e-9)),
    ('beta', ['0.5', '0.5'], ['0.001', '0.5', '0.99'], ['0.1', '0.6'], (1e-10, 2e-10, 1e-9)),
    ('beta', ['8', '1.5'], ['0.4', '0.9'], ['0.2', '0.8'], (1e-10, 2e-10, 1e-9)),
    ('rayl', ['1.5'], ['0.1', '1.5', '6'], None, (1e-15, 1e-13, 0)),
    ('cauchy', ['1', '0.5'], ['-10', '0.8', '1', '3'], None, (1e-15, 1e-15, 0)),
    ('chi', ['1'], ['0.2', '1', '3'], None, (1e-12, 2e-10, 0)),
    ('chi', ['4'], ['0.5', '2', '4'], None, (1e-12, 2e-10, 0)),
    ('gamma', ['2', '3'], ['0.1', '5', '20'], ['0.05', '0.5', '0.99'], (1e-12, 2e-10, 1e-9)),
    ('gamma', ['0.5', '1'], ['0.01', '1', '4'], ['0.2', '0.9'], (1e-12, 2e-10, 1e-9)),
    ('gamma', ['30', '0.1'], ['2', '3', '4.5'], ['0.1', '0.6'], (1e-10, 2e-10, 1e-9)),
    ('half-normal', ['1'], ['0', '0.4', '2'], None, (1e-14, 5e-9, 0)),
    ('half-normal', ['0.2'], ['1', '10'], None, (1e-14, 5e-9, 0)),
    ('laplace', ['1', '2'], ['-3', '1', '2.5'], None, (1e-15, 1e-15, 0)),
    ('logn', ['0', '1'], ['1e-5', '0.1', '1', '5'], ['0.01', '0.5', '0.9'], (1e-14, 5e-8, 1e-8)),
    ('logn', ['1', '0.25'], ['2', '3.5'], ['0.2', '0.99'], (1e-14, 5e-8, 1e-8)),
    ('nakagami', ['0.8', '2'], ['0.3', '1.4', '3'], None, (1e-12, 2e-10, 0)),
    ('nakagami', ['3', '1'], ['0.5', '1', '2'], None, (1e-12, 2e-10, 0)),
    ('weib', ['2', '1'], ['0.2', '1', '2.5'], None, (1e-15, 1e-15, 0)),
    ('weib', ['0.7', '3'], ['0.05', '3', '12'], None, (1e-14, 1e-15, 0)),
]


def inverse(cdf, p, params):
    # Bisection on [lo, hi], widened until it brackets p; 200 halvings leave far less than the tolerances.
    lo, hi = F(-1), F(1)
    while cdf(lo, *params) > p:
        lo *= 2
    while cdf(hi, *params) < p:
        hi *= 2
    for _ in range(200):
        mid = (lo + hi) / 2
        if cdf(mid, *params) < p:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


rows = []
for name, params, xs, ps, (tp, tc, ti) in cases:
    pdf, cdf = families[name]
    pv = [F(v) for v in params]
    args = ', '.join(params)
    for x in xs:
        rows.append(("pdf('%s', %s, %s)" % (name, x, args), pdf(F(x), *pv), tp, 1e-300))
        rows.append(("cdf('%s', %s, %s)" % (name, x, args), cdf(F(x), *pv), tc, 1e-300))
    for p in ps or []:
        pp = F(p)
        if pp == 0 or pp == 1:
            value = F(params[0]) if pp == 0 else F(params[1])  # the uniform family's ends
        else:
            value = inverse(cdf, pp, pv)
        rows.append(("icdf('%s', %s, %s)" % (name, p, args), value, ti, 1))

write_value_table('tests/lang/distrib_values.zia', [
    'Probability distributions against values worked out independently (tools/distrib_oracle.py',
    'writes this file): each row prints ok, or BAD with the value and its relative error.',
], rows)
