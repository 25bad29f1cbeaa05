#!/usr/bin/env python3
"""Writes tests/numerics/specfun_reference.txt: the real special functions at generated points over their whole
domains (subnormals, 1e-300 .. 1e300, beside every zero, pole and branch point, integers up to 2^53 for the
degree functions and sinc, random points from a fixed seed), each against mpmath at 50 digits from the exact
value of its double arguments. One line per point: the function's name, its arguments as hexadecimal doubles
and the reference rounded to a double ('inf' or '-inf' beyond the largest double). Run from the repository
root: python3 tools/specfun_reference.py [SEED OUT] (another seed writes held-out points elsewhere)"""
import math
import random
import sys

import mpmath as mp

mp.mp.dps = 50
rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 2 else 20261218)
rows = []


def logu(lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def ulps(x, k):
    for _ in range(abs(k)):
        x = math.nextafter(x, math.inf if k > 0 else -math.inf)
    return x


def add(name, args, value):
    if value is None:
        return
    value = mp.mpf(value) if not isinstance(value, mp.mpf) else value
    if mp.isnan(value):
        return
    try:
        v = float(value)
    except OverflowError:
        v = math.inf if value > 0 else -math.inf
    rows.append((name, args, v))


def erfcx(m):
    if m < 1e4:
        return mp.exp(m * m) * mp.erfc(m)
    # the asymptotic series 1/(m sqrt(pi)) sum (-1)^n (2n - 1)!!/(2 m^2)^n, far below 50 digits after 12 terms
    term, total = mp.mpf(1), mp.mpf(1)
    for n in range(1, 12):
        term *= -(2 * n - 1) / (2 * m * m)
        total += term
    return total / (m * mp.sqrt(mp.pi))


def deg_reduced(x):
    return mp.mpf(math.fmod(x, 360.0)) * mp.pi / 180  # fmod is exact


# gamma: positive over the whole range, beside 0, beside the poles, down to the subnormal results.
def gamma_points():
    xs = [5e-324, 1e-310, 1e-300, 1e-200, 1e-100, 1e-20, 1e-17, 1e-16, 2e-16, 1e-15, 1e-12, 1e-8, 0.5, 1, 2, 3,
          171.6, 171.62, -170.80854462385804, -45.99999999906868]
    xs += [logu(1e-300, 171.6) for _ in range(500)]
    xs += [rng.uniform(0, 20) for _ in range(200)]
    for n in range(1, 186, 3):
        for d in [1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 0.25, 0.5]:
            xs += [-n + d, -n - d]
        xs += [ulps(-float(n), 1), ulps(-float(n), -1)]
    xs += [-logu(1e-300, 1e-1) for _ in range(100)]
    xs += [rng.uniform(-185, 0) for _ in range(300)]
    for x in xs:
        if x <= 0 and x == math.floor(x):
            continue
        add('gamma', [x], mp.gamma(mp.mpf(x)))


def gammaln_points():
    xs = [5e-324, 1e-310, 1e-300, 1e-100, 1e-20, 0.5, 1, 2, 3, 10, 1e5, 1e10, 1e100, 1e300, 2e305]
    for c in [1.0, 2.0]:
        for k in range(1, 40):
            xs += [ulps(c, k), ulps(c, -k)]
        for d in [1e-15, 1e-12, 1e-9, 1e-6, 1e-4, 1e-2, 0.1, 0.3, 0.49]:
            xs += [c + d, c - d]
    xs += [logu(1e-300, 1e305) for _ in range(600)]
    xs += [rng.uniform(0, 30) for _ in range(400)]
    for x in xs:
        add('gammaln', [x], mp.loggamma(mp.mpf(x)))


def beta_points():
    pairs = [(2.0, 3.0), (0.5, 0.5), (1.0, 1.0), (4.71525046099792e+255, 2.3577640623483926e+240), (1e-300, 1e-300),
             (1e-300, 5.0), (1e15, 1.0), (1e20, 0.5), (170.0, 0.3)]
    pairs += [(logu(1e-300, 1e300), logu(1e-300, 1e300)) for _ in range(500)]
    pairs += [(logu(1e-3, 1e3), logu(1e-3, 1e3)) for _ in range(500)]
    pairs += [(rng.uniform(0, 20), rng.uniform(0, 20)) for _ in range(300)]
    pairs += [(logu(10, 1e17), logu(1e-3, 30)) for _ in range(300)]
    for a, b in pairs:
        # a + b keeps the smaller argument only with as many digits as the ratio has, and more
        with mp.workdps(60 + int(abs(math.log10(a)) + abs(math.log10(b)))):
            lb = +(mp.loggamma(mp.mpf(a)) + mp.loggamma(mp.mpf(b)) - mp.loggamma(mp.mpf(a) + mp.mpf(b)))
        add('betaln', [a, b], lb)
        if lb < 710:
            add('beta', [a, b], mp.exp(lb))


def gammainc_points():
    cases = [(1800.3994301820878, 2289.8198818852516), (407.8887138250979, 423.4957316191643), (1000.0, 500.0)]
    for _ in range(700):
        a = logu(1e-3, 1e7)
        x = a * (1 + rng.gauss(0, 3) / math.sqrt(a)) if rng.random() < 0.6 else logu(1e-300, 1e8)
        if x <= 0:
            x = logu(1e-300, a)
        cases.append((x, a))
    for _ in range(300):
        a = rng.uniform(0.01, 60)
        cases.append((rng.uniform(0, 3 * a + 5), a))
    for _ in range(100):
        a = logu(40, 70)
        cases.append((a * rng.uniform(0.75, 1.25), a))
    for x, a in cases:
        ma, mx = mp.mpf(a), mp.mpf(x)
        if x < a + 60 * math.sqrt(a) + 100:
            # x^a e^-x / gamma(a + 1) 1F1(1; a + 1; x), summed as far as it takes
            v = mp.exp(ma * mp.log(mx) - mx - mp.loggamma(ma + 1)) * mp.hyp1f1(1, ma + 1, mx, maxterms=10 ** 7)
        else:
            v = 1 - mp.gammainc(ma, mx, mp.inf, regularized=True)
        add('gammainc', [x, a], v)


def betainc_points():
    cases = [(0.3, 2.0, 3.0), (0.5, 0.5, 0.5), (0.2, 2.0, 3.0), (0.9, 5.0, 1.0)]
    for _ in range(500):
        a, b = logu(1e-2, 1e3), logu(1e-2, 1e3)
        x = rng.random() if rng.random() < 0.5 else min(max(a / (a + b) + rng.gauss(0, 0.1), 1e-9), 1 - 1e-9)
        cases.append((x, a, b))
    for _ in range(200):
        cases.append((logu(1e-300, 0.5), logu(0.1, 50), logu(0.1, 50)))
    for x, a, b in cases:
        add('betainc', [x, a, b], mp.betainc(mp.mpf(a), mp.mpf(b), 0, mp.mpf(x), regularized=True))


def erf_points():
    xs = [0.0, 5e-324, 1e-300, 1e-20, 0.5, 1.0, 1.5, 2.0, 26.0, 27.0]
    xs += [s * logu(1e-300, 30) for s in (1, -1) for _ in range(300)]
    xs += [rng.uniform(-6, 6) for _ in range(300)]
    for x in xs:
        m = mp.mpf(x)
        add('erf', [x], mp.erf(m))
        add('erfc', [x], mp.erfc(m))
        if x > -26:
            add('erfcx', [x], erfcx(m))
    for x in [logu(30, 1e300) for _ in range(200)]:
        m = mp.mpf(x)
        add('erfcx', [x], erfcx(m))
    for _ in range(400):
        y = rng.uniform(-1, 1) if rng.random() < 0.5 else (1 - logu(1e-16, 1)) * rng.choice([1, -1])
        add('erfinv', [y], mp.erfinv(mp.mpf(y)))
    for _ in range(400):
        y = logu(1e-300, 2) if rng.random() < 0.7 else rng.uniform(0, 2)
        if 0 < y < 2:
            with mp.workdps(400):
                add('erfcinv', [y], +mp.erfinv(1 - mp.mpf(y)))


def complex_erf_points():
    zs = [(1.0, 2.0), (-1.0, 2.0), (1e-300, 1e-300), (0.0, 1e-10), (1.45, 1.88), (0.0, 25.0), (20.0, 0.5)]
    zs += [(rng.uniform(-8, 8), rng.uniform(-8, 8)) for _ in range(500)]
    zs += [(rng.uniform(-2, 2), rng.uniform(-8, 8)) for _ in range(200)]
    zs += [(rng.choice([1, -1]) * logu(1e-300, 30), rng.choice([1, -1]) * logu(1e-300, 30)) for _ in range(300)]
    for x, y in zs:
        z = mp.mpc(x, y)
        for name, v in [('cerf', mp.erf(z)), ('cerfc', mp.erfc(z)), ('cerfcx', mp.exp(z * z) * mp.erfc(z))]:
            try:
                re, im = float(v.real), float(v.imag)
            except OverflowError:
                continue
            if math.isfinite(re) and math.isfinite(im) and abs(v) < 1e300:
                rows.append((name, [x, y], (re, im)))


def nthroot_points():
    for _ in range(800):
        n = rng.choice([2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 11.0, -3.0, -2.0, 0.5, 1.5, 30.0])
        x = logu(1e-300, 1e300) * (rng.choice([1, -1]) if n == int(n) and int(n) % 2 else 1)
        v = mp.mpf(abs(x)) ** (1 / mp.mpf(n))
        add('nthroot', [x, n], -v if x < 0 else v)


def factorial_points():
    for n in range(0, 171):
        add('factorial', [float(n)], mp.factorial(n))
    for _ in range(300):
        n = float(rng.randint(0, 1100))
        k = float(rng.randint(0, int(n)))
        v = mp.binomial(int(n), int(k))
        if v < mp.mpf(2) ** 1023:
            add('nchoosek', [n, k], v)


def ellipj_points():
    cases = [(18.71773437438604, 0.9999999999999998), (-19.874100671739207, 0.9999999999999996)]
    for _ in range(400):
        cases.append((rng.uniform(-12, 12), rng.random()))
    for _ in range(300):
        m = 1 - logu(1e-16, 1e-3)
        K = float(mp.ellipk(m))
        cases.append((rng.uniform(-4 * K, 4 * K), m))
    for m in [0.0, 1e-300, 1e-10, 0.5, 1.0]:
        for u in [-3.0, 0.1, 1.0, 7.5]:
            cases.append((u, m))
    for u, m in cases:
        mu, mm = mp.mpf(u), mp.mpf(m)
        add('ellipj_sn', [u, m], mp.ellipfun('sn', mu, m=mm))
        add('ellipj_cn', [u, m], mp.ellipfun('cn', mu, m=mm))
        add('ellipj_dn', [u, m], mp.ellipfun('dn', mu, m=mm))
    for _ in range(300):
        m = rng.random() if rng.random() < 0.5 else 1 - logu(1e-300, 1)
        add('ellipke_k', [m], mp.ellipk(mp.mpf(m)))
        add('ellipke_e', [m], mp.ellipe(mp.mpf(m)))


def degree_points():
    xs = [0.0, 30.0, 45.0, 60.0, 90.0, 180.0, 270.0, 1e6, 1e22, 2.0 ** 53, 179.99999999999997, 90.00000000000001,
          539.9999999999999, 1679928120990.0]
    for k in range(-8, 9):
        for c in [90.0 * k + 0.0]:
            for j in range(1, 4):
                xs += [ulps(c, j), ulps(c, -j)]
    xs += [float(rng.randint(-2 ** 53, 2 ** 53)) for _ in range(200)]
    xs += [float(rng.randint(-10 ** 6, 10 ** 6)) * 90 for _ in range(100)]
    xs += [s * logu(1e-300, 1e300) for s in (1, -1) for _ in range(150)]
    xs += [rng.uniform(-720, 720) for _ in range(200)]
    for x in xs:
        with mp.workdps(60):
            r = deg_reduced(x)
            q = math.fmod(x, 180.0)
            add('sind', [x], 0 if q == 0 else mp.sin(r))
            add('cosd', [x], 0 if math.fmod(abs(x), 180.0) == 90 else mp.cos(r))
            if math.fmod(abs(x), 180.0) == 90:
                rows.append(('tand', [x], math.inf))
            else:
                add('tand', [x], 0 if q == 0 else mp.tan(r))


def sinc_points():
    xs = [0.0, 5e-324, 1e-310, 1e-300, 0.5, 1.0, 1e10, 5.1933150989426776e16, 5e307, 1e308, 2.0 ** 53, 2.0 ** 53 - 1]
    for k in [1.0, 2.0, 3.0, 100.0, 1e6, 1e15]:
        for j in range(1, 4):
            xs += [ulps(k, j), ulps(k, -j), -ulps(k, j)]
    xs += [float(rng.randint(-2 ** 53, 2 ** 53)) for _ in range(200)]
    xs += [float(rng.randint(-10 ** 9, 10 ** 9)) + 0.5 for _ in range(100)]
    xs += [s * logu(1e-300, 1e308) for s in (1, -1) for _ in range(200)]
    xs += [rng.uniform(-20, 20) for _ in range(200)]
    for x in xs:
        if x == 0 or x == math.floor(x):
            add('sinc', [x], 1 if x == 0 else 0)
            continue
        with mp.workdps(60):
            add('sinc', [x], mp.sin(mp.pi * mp.mpf(math.fmod(x, 2.0))) / (mp.pi * mp.mpf(x)))


for part in [gamma_points, gammaln_points, beta_points, gammainc_points, betainc_points, erf_points, nthroot_points,
             complex_erf_points, factorial_points, ellipj_points, degree_points, sinc_points]:
    part()
    print(part.__name__, len(rows))

with open(sys.argv[2] if len(sys.argv) > 2 else 'tests/numerics/specfun_reference.txt', 'w') as f:
    f.write('# Generated by tools/specfun_reference.py (mpmath, 50 digits): do not edit.\n')
    f.write('# name, arguments (hexadecimal doubles), reference rounded to a double.\n')
    for name, args, v in rows:
        values = ' '.join(repr(p) for p in v) if isinstance(v, tuple) else repr(v)
        f.write('%s %s %s\n' % (name, ' '.join(float(a).hex() for a in args), values))
