#!/usr/bin/python3
"""Reference values for the control-design kernel tests (tests/control/), computed with numpy/scipy by
methods independent of the kernels: complex linear solves and SVDs for the responses, scipy's discretisation
and state-space conversion routines for the holds and the bilinear map, roots mapped by hand for the matched
map. Run it and paste the printed initialisers into the tests."""
import numpy as np
import scipy.linalg as la
import scipy.signal as sg

np.set_printoptions(precision=17)


def out(name, values):
    vals = np.ravel(np.asarray(values, dtype=float))
    print(f"// {name}\n{{{', '.join(repr(float(v)) for v in vals)}}}")


# State-space frequency responses at p = 0.3 + 1.7j.
A = np.array([[-1.0, 2.0, 0.0], [-0.5, -3.0, 1.0], [0.2, 0.0, -2.0]])
B = np.array([[1.0, 0.0], [0.5, 1.0], [0.0, -2.0]])
C = np.array([[1.0, -1.0, 0.5], [0.0, 2.0, 1.0]])
D = np.array([[0.5, 0.0], [0.0, -1.0]])
p = 0.3 + 1.7j
M = p * np.eye(3) - A
G = C @ np.linalg.solve(M, B) + D
out("FreqRespSS input 0 re", G[:, 0].real)
out("FreqRespSS input 0 im", G[:, 0].imag)
out("SigmaRespSS", np.linalg.svd(G, compute_uv=False))
out("eig A", sorted(np.abs(np.linalg.eigvals(A)) ** 2))

# ss2tf, both inputs.
for iu in range(2):
    num, den = sg.ss2tf(A, B, C, D, input=iu)
    out(f"ss2tf num input {iu}", num)
    out(f"ss2tf den input {iu}", den)

# Zero-order hold of transfer functions (den not monic, proper and strictly proper).
for name, num, den, T in [("zoh strictly proper", [1.0, 3.0], [2.0, 6.0, 4.0, 1.0], 0.5),
                          ("zoh proper", [3.0, 1.0, 2.0], [2.0, 1.0, 8.0], 0.25)]:
    nd, dd, _ = sg.cont2discrete((num, den), T, method="zoh")
    out(name + " num", nd)
    out(name + " den", dd)
for name, num, den, T in [("foh", [1.0, 3.0], [2.0, 6.0, 4.0, 1.0], 0.5),
                          ("foh proper", [3.0, 1.0, 2.0], [2.0, 1.0, 8.0], 0.25)]:
    nd, dd, _ = sg.cont2discrete((num, den), T, method="foh")
    out(name + " num", nd)
    out(name + " den", dd)
for name, num, den, T in [("tustin", [1.0, 3.0], [2.0, 6.0, 4.0, 1.0], 0.5)]:
    nd, dd = sg.bilinear(num, den, fs=1 / T)
    out(name + " num", nd)
    out(name + " den", dd)

# Matched poles and zeros of (s+3)/((s+1)(s+2)(s+4)), T = 0.2, by hand.
T = 0.2
zd = np.exp(np.array([-3.0]) * T)
pd = np.exp(np.array([-1.0, -2.0, -4.0]) * T)
numd = np.poly(np.concatenate([zd, [-1.0]]))
dend = np.poly(pd)
k = np.polyval(dend, 1) * 3.0 / (np.polyval(numd, 1) * 8.0)
out("matched num", k * numd)
out("matched den", dend)

# State-space holds.
Ts = 0.3
Ad, Bd, Cd, Dd, _ = sg.cont2discrete((A, B, C, D), Ts, method="zoh")
out("ss zoh Ad", Ad)
out("ss zoh Bd", Bd)
Ad, Bd, Cd, Dd, _ = sg.cont2discrete((A, B, C, D), Ts, method="foh")
out("ss foh Ad", Ad)
out("ss foh Bd", Bd)
out("ss foh Dd", Dd)
# The initial-state correction x0 - G2 u0, G2 from the block exponential.
n, nu = 3, 2
E = np.zeros((n + 2 * nu, n + 2 * nu))
E[:n, :n] = A * Ts
E[:n, n:n + nu] = B * Ts
E[n:n + nu, n + nu:] = np.eye(nu)
G2 = la.expm(E)[:n, n + nu:]
out("foh x0", np.array([1.0, -1.0, 2.0]) - G2 @ np.array([0.5, -0.25]))

# Margins by sweeping the frequency response densely and refining sign changes with brentq (no polynomial
# algebra): phase crossovers where Im G = 0, gain crossovers where |G| = 1.
from scipy.optimize import brentq


def margins(num, den, T=None):
    def G(w):
        s = np.exp(1j * w * T) if T else 1j * w
        return np.polyval(num, s) / np.polyval(den, s)
    top = np.pi / T if T else 1e3
    ws = np.concatenate([[0.0], np.geomspace(1e-6, top, 200001)])
    im = np.array([G(w).imag for w in ws])
    mag = np.array([abs(G(w)) - 1 for w in ws])
    phase_x = [0.0] + [brentq(lambda w: G(w).imag, a, b) for a, b, fa, fb in zip(ws, ws[1:], im, im[1:]) if fa * fb < 0]
    if T:
        phase_x.append(np.pi / T)
    gains = [(-1 / G(w).real, w) for w in phase_x]
    lower = max([g for g in gains if g[0] <= 1], default=(-np.inf, 0.0))
    upper = min([g for g in gains if g[0] >= 1], default=(np.inf, np.pi / T if T else np.inf))
    gain_x = [brentq(lambda w: abs(G(w)) - 1, a, b) for a, b, fa, fb in zip(ws, ws[1:], mag, mag[1:]) if fa * fb < 0]
    pms = [(abs(np.angle(-G(w))), w) for w in gain_x]
    pm = min(pms, default=(None, None))
    return lower, upper, pm


for num, den, T in [([2.0], [1.0, 3.0, 3.0, 1.0], None), ([1.0, 0.5], [1.0, 2.0, 3.0, 0.4], None),
                    ([0.1, 0.05], [1.0, -1.2, 0.5], 0.1), ([0.5, 0.2], [1.0, -1.1, 0.3], 1.0)]:
    print("// margins", num, den, T, margins(num, den, T))
