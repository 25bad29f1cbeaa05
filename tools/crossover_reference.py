#!/usr/bin/python3
"""Reference crossover lists for the margin kernel tests (tests/control/test_margins.cpp), computed in exact
rational arithmetic: the coefficients (doubles) are taken as exact fractions, |D|^2 - |N|^2 and Im(N conj D)
are formed on the imaginary axis (continuous) or on the unit circle through z = (1 + j nu)/(1 - j nu) (sampled),
their positive roots are isolated by Sturm sequences and bisected to 1e-22 relative. Nothing here shares code
or method with the kernels (which follow the sign of the floating response between the roots of an eigenvalue
root finder). Run it and paste the printed rows into the tests."""
from fractions import Fraction as F
import math
import sys


def trim(p):
    p = list(p)
    while len(p) > 1 and p[0] == 0:
        p.pop(0)
    return p


def add(p, q):
    n = max(len(p), len(q))
    p = [F(0)] * (n - len(p)) + list(p)
    q = [F(0)] * (n - len(q)) + list(q)
    return trim([a + b for a, b in zip(p, q)])


def mul(p, q):
    r = [F(0)] * (len(p) + len(q) - 1)
    for i, a in enumerate(p):
        for j, b in enumerate(q):
            r[i + j] += a * b
    return trim(r)


def scale(p, c):
    return trim([a * c for a in p])


def evaluate(p, x):
    v = F(0)
    for a in p:
        v = v * x + a
    return v


def rem(p, q):
    p = trim(p)
    while len(p) >= len(q) and any(p):
        f = p[0] / q[0]
        for i in range(len(q)):
            p[i] -= f * q[i]
        p = trim(p[1:]) if len(p) > 1 else [F(0)]
    return p


def derivative(p):
    n = len(p) - 1
    return trim([a * (n - i) for i, a in enumerate(p[:-1])]) if n > 0 else [F(0)]


def squarefree(p):
    a, b = p, derivative(p)
    while any(b):
        a, b = b, rem(a, b)
    g = scale(a, 1 / a[0])
    if len(g) == 1:
        return p
    # p / g by long division
    q, r = [], list(p)
    while len(r) >= len(g):
        f = r[0] / g[0]
        q.append(f)
        for i in range(len(g)):
            r[i] -= f * g[i]
        r = r[1:]
    return trim(q)


def sturm(p):
    seq = [p, derivative(p)]
    while len(seq[-1]) > 1 or seq[-1][0] != 0:
        r = rem(seq[-2], seq[-1])
        if not any(r):
            break
        seq.append(scale(r, -1))
    return seq


def changes(seq, x):
    signs = [s for s in (evaluate(p, x) for p in seq) if s != 0]
    return sum(1 for a, b in zip(signs, signs[1:]) if (a > 0) != (b > 0))


def positive_roots(p):
    p = squarefree(trim(p))
    if len(p) == 1:
        return []
    while p[-1] == 0:  # roots at 0 are not positive
        p = p[:-1]
    seq = sturm(p)
    bound = 1 + max(abs(a / p[0]) for a in p[1:]) if len(p) > 1 else F(1)
    roots = []

    def isolate(a, b):
        k = changes(seq, a) - changes(seq, b)
        if k == 0:
            return
        if k == 1:
            lo, hi = a, b
            while hi - lo > hi * F(1, 10 ** 22):
                mid = (lo + hi) / 2
                if changes(seq, lo) - changes(seq, mid) == 1:
                    hi = mid
                else:
                    lo = mid
            roots.append((lo + hi) / 2)
            return
        mid = (a + b) / 2
        isolate(a, mid)
        isolate(mid, b)

    isolate(F(0), bound)
    return sorted(roots)


def on_axis(c, n):
    """c(jw) * (1 - jw)^0 as (re, im) polynomials in w; c of degree n."""
    re, im = [F(0)], [F(0)]
    for a in c:  # Horner with s = jw: (re + j im)(jw) + a
        re, im = add(scale(mul(im, [F(1), F(0)]), -1), [F(a)]), mul(re, [F(1), F(0)])
    return re, im


def on_circle(c, n):
    """c(z) (1 - j nu)^n with z = (1 + j nu)/(1 - j nu), as (re, im) polynomials in nu."""
    deg = len(c) - 1
    re, im = [F(0)], [F(0)]
    for k, a in enumerate(c):
        # a (1 + j nu)^(deg - k) (1 - j nu)^(n - deg + k)
        pr, pi = [F(1)], [F(0)]
        for _ in range(deg - k):
            pr, pi = add(pr, scale(mul(pi, [F(1), F(0)]), -1)), add(pi, mul(pr, [F(1), F(0)]))
        for _ in range(n - deg + k):
            pr, pi = add(pr, mul(pi, [F(1), F(0)])), add(pi, scale(mul(pr, [F(1), F(0)]), -1))
        re, im = add(re, scale(pr, F(a))), add(im, scale(pi, F(a)))
    return re, im


def crossovers(num, den, T=None):
    n = len(den) - 1
    f = on_circle if T else on_axis
    nr, ni = f(num, n)
    dr, di = f(den, n)
    gain = add(add(mul(dr, dr), mul(di, di)), scale(add(mul(nr, nr), mul(ni, ni)), -1))
    phase = add(mul(ni, dr), scale(mul(nr, di), -1))
    g = [float(r) for r in positive_roots(gain)]
    if evaluate(gain, F(0)) == 0:
        g = [0.0] + g
    p = [0.0] + [float(r) for r in positive_roots(phase)]
    if T:
        g = [2 * math.atan(v) / T for v in g]
        p = [2 * math.atan(v) / T for v in p] + [math.pi / T]
    return g, p


def row(name, num, den, T):
    g, p = crossovers(num, den, T)
    fmt = lambda v: "{" + ", ".join(repr(x) for x in v) + "}"
    print(f'{{"{name}", {fmt(num)}, {fmt(den)}, {T or 0}, {fmt(g)}, {fmt(p)}}},')


def resonance(k, zeta, w, c):
    """k w^2 / ((s^2 + 2 zeta w s + w^2)(s / (c w) + 1))"""
    den = [float(x) for x in mul([F(1), F(2 * zeta * w), F(w * w)], [F(1) / F(c * w), F(1)])]
    return [k * w * w], den


def sampled_resonance(k, zeta, w, T):
    """poles e^(sT) of s^2 + 2 zeta w s + w^2, numerator k (1 - 2 r cos + r^2)(z + 1)/2 (DC gain k)"""
    r = math.exp(-zeta * w * T)
    th = w * T * math.sqrt(1 - zeta * zeta)
    a1, a2 = -2 * r * math.cos(th), r * r
    g = k * (1 + a1 + a2) / 2
    return [g, g], [1.0, a1, a2]


def stacked(scale_w, T=None):
    """Six resonances (order 12) with zeros (s + 0.5), (s + 9), (s + 150), at frequencies spread over three
    decades, times scale_w; sampled with period T by mapping poles and zeros through e^(sT), the frequencies
    then spread over little more than a decade below the Nyquist frequency (a sampled loop with poles spread
    over decades next to z = 1 has coefficients that fix its low-frequency response to few digits)."""
    ws = [0.3, 1.1, 4.7, 19.0, 83.0, 310.0] if not T else [0.15, 0.3, 0.6, 1.0, 1.6, 2.4]
    zs = [0.01, 1e-3, 0.05, 1e-4, 0.2, 0.02]
    zeros = [0.5, 9.0, 150.0] if not T else [0.05, 0.5, 2.0]
    den, num = [F(1)], [F(1)]
    for w, z in zip(ws, zs):
        w *= scale_w
        if T:
            r, th = math.exp(-z * w * T), w * T * math.sqrt(1 - z * z)
            den = mul(den, [F(1), F(-2 * r * math.cos(th)), F(r * r)])
        else:
            den = mul(den, [F(1), F(2 * z * w), F(w * w)])
    for a in zeros:
        a *= scale_w
        num = mul(num, [F(1), F(-math.exp(-a * T))] if T else [F(1), F(a)])
    den = [float(x) for x in den]
    num = [float(x) for x in num]
    # Gain: G(0) = 0.3 for the continuous loop; the sampled one gets the same DC gain.
    k = 0.3 * sum(den) / sum(num) if T else 0.3 * den[-1] / num[-1]
    return [k * x for x in num], den


if __name__ == "__main__":
    row("resonance zeta 1e-4", [0.003, 0.0009, 6e-05], [1, 10.3002, 4.00206, 10.3006, 3], None)
    row("order 10, three phase crossovers", [48535.012501135534, 158490.0051494203, 112412.62986235932],
        [1, 29.66372051540057, 403.0502320631032, 3484.9111896158693, 21293.79254158405, 91893.22604724171,
         276014.6908303452, 585765.0454398979, 862350.4943104977, 701457.6207028069, 121337.53125283883], None)
    for zeta, w in [(1e-5, 3.7e-6), (1e-5, 2.9e5), (1e-4, 0.013), (1e-3, 47.0), (0.02, 1.3), (0.5, 7.1e3)]:
        num, den = resonance(4 * zeta * 1.01 if zeta < 0.1 else 0.8, zeta, w, 30)
        row(f"resonance zeta {zeta} at {w}", num, den, None)
    for zeta, w, T in [(1e-5, 1.0, 0.1), (1e-4, 3.7e-3, 13.0), (1e-3, 2.9e4, 1.7e-5), (0.3, 5.0, 0.2)]:
        num, den = sampled_resonance(4 * zeta * 1.01 if zeta < 0.1 else 0.9, zeta, w, T)
        row(f"sampled resonance zeta {zeta} at {w}, T {T}", num, den, T)
    for scale_w in [1.0, 3.7e-4, 2.3e3]:
        num, den = stacked(scale_w)
        row(f"six resonances times {scale_w}", num, den, None)
    for scale_w, T in [(1 / 0.01, 0.01), (1 / 37.0, 37.0)]:
        num, den = stacked(scale_w, T)
        row(f"six sampled resonances times {scale_w}, T {T}", num, den, T)
