#!/usr/bin/python3
"""Reference values for the scale and stiffness tests of the time responses and margins
(tests/runtime/test_ctl_scales.cpp), worked out with mpmath at 40 digits from the poles: each response is the
exact residue sum of its Laplace transform, repeated poles by the derivative formula. Run from anywhere:
python3 tools/ctl_scale_reference.py"""
import mpmath as mp

mp.mp.dps = 40


def poly_from_roots(roots, gain=1):
    p = [mp.mpf(1)]
    for r in roots:
        p = [a - r * b for a, b in zip(p + [0], [0] + p)]
    return [gain * c for c in p]


def polyval(p, s):
    v = mp.mpf(0)
    for c in p:
        v = v * s + c
    return v


def response(num, poles, t, extra):
    """Inverse Laplace transform at t of num(s) / (prod(s - p) * s^extra): a sum over the distinct poles of the
    residues of F(s) e^(st) (extra = 1: step, 0: impulse, 2: ramp input)."""
    groups = {}
    for p in list(poles) + [mp.mpf(0)] * extra:
        groups[p] = groups.get(p, 0) + 1
    total = mp.mpf(0)
    for p, k in groups.items():
        others = [(q, j) for q, j in groups.items() if q != p]

        def g(s, others=others):
            v = polyval(num, s) * mp.exp(s * t)
            for q, j in others:
                v /= (s - q) ** j
            return v

        total += mp.diff(g, p, k - 1) / mp.factorial(k - 1)
    return total


def show(name, values):
    print(name, ", ".join(mp.nstr(v, 17) for v in values))


# The repro's stiff loop, 1/((s+1e4)(s+3e4)(s+1e5)): its step at the grid's end (t = 1.4333333e-3, the last
# of 201 points on the automatic interval) and at two earlier instants.
poles = [mp.mpf(-1e4), mp.mpf(-3e4), mp.mpf(-1e5)]
den = poly_from_roots(poles)
print('den', [mp.nstr(c, 17) for c in den])
ts = [mp.mpf('1.4333333333333333e-3'), mp.mpf('1e-4'), mp.mpf('2e-5')]
show('step stiff3 at 1.43333e-3, 1e-4, 2e-5', [response([1], poles, t, 1) for t in ts])

# Held out: poles spanning 1e-3 to 1e5 with a repeated pair at -10, numerator 1e3 (s + 1).
poles = [mp.mpf(-1e-3), mp.mpf(-10), mp.mpf(-10), mp.mpf(-1e5)]
den = poly_from_roots(poles)
print('den', [mp.nstr(c, 17) for c in den])
ts = [mp.mpf(1), mp.mpf(50), mp.mpf(500), mp.mpf(5000)]
show('step wide at 1, 50, 500, 5000', [response([1e3, 1e3], poles, t, 1) for t in ts])
show('impulse wide at 1, 50, 500, 5000', [response([1e3, 1e3], poles, t, 0) for t in ts])
show('ramp wide at 1, 50, 500, 5000', [response([1e3, 1e3], poles, t, 2) for t in ts])

# A triple pole beside a fast one: 1/((s+1)^3 (s+1e4)) scaled by 1e4.
poles = [mp.mpf(-1)] * 3 + [mp.mpf(-1e4)]
print('den', [mp.nstr(c, 17) for c in poly_from_roots(poles)])
show('step triple at 0.5, 3, 10', [response([1e4], poles, t, 1) for t in [mp.mpf('0.5'), mp.mpf(3), mp.mpf(10)]])

# Small constant coefficients: 1e-9/(1e-9 s + 1e-9) = 1/(s+1) and 2e-12/(1e-12 s^2 + 3e-12 s + 2e-12).
show('impulse 1/(s+1) at 10', [mp.exp(-10)])
show('impulse 2/((s+1)(s+2)) at 1, 4', [2 * (mp.exp(-t) - mp.exp(-2 * t)) for t in [1, 4]])

# lsim of 1/(s+1)^3 to sin(3t) at t = 9.999 (the exact continuous response; the samples are 1e-3 apart).
t = mp.mpf('9.999')
r = mp.mpf(0)
# sin(3t) = 3/(s^2 + 9): the poles +-3i and the triple pole at -1, by residues in complex arithmetic.
groups = {mp.mpc(0, 3): 1, mp.mpc(0, -3): 1, mp.mpf(-1): 3}
for p, k in groups.items():
    others = [(q, j) for q, j in groups.items() if q != p]

    def g(s, others=others):
        v = 3 * mp.exp(s * t)
        for q, j in others:
            v /= (s - q) ** j
        return v

    r += mp.diff(g, p, k - 1) / mp.factorial(k - 1)
show('lsim 1/(s+1)^3 sin(3t) at 9.999', [mp.re(r)])
