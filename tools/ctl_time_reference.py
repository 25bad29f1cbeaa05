#!/usr/bin/python3
"""Reference values for the time-response tests (tests/control/test_ctl_time_kernels.cpp and
tests/runtime/test_ctl_time*.cpp), computed with scipy.signal independently of the C++ kernels."""
import numpy as np
from scipy import signal, linalg

np.set_printoptions(precision=12, suppress=False, linewidth=120)


def show(name, values):
    print(name, ", ".join(f"{v:.12g}" for v in np.ravel(values)))


# Sampled transfer functions, step and impulse, T = 1.
for num, den in [([1], [1, -0.5]), ([1, 0], [1, -0.5]), ([1], [1, 1, 0.5]), ([2, 1], [2, -1, 0.25])]:
    _, (y,) = signal.dstep((num, den, 1), n=6)
    show(f"dstep {num}/{den}", y)
    _, (y,) = signal.dimpulse((num, den, 1), n=6)
    show(f"dimpulse {num}/{den}", y)

# Sampled state space with two outputs.
A = np.array([[0.5, 0.1], [-0.2, 0.8]]); B = np.array([[1.0], [0.5]])
C = np.array([[1.0, 0.0], [0.3, -1.0]]); D = np.array([[0.0], [0.2]])
_, (y,) = signal.dstep((A, B, C, D, 1), n=5)
show("dstep ss", y)
_, (y,) = signal.dimpulse((A, B, C, D, 1), n=5)
show("dimpulse ss", y)

# Zero-order-hold equivalents at h and the continuous step response at k h.
h = 0.1
for num, den in [([1], [1, 1]), ([1, 3], [1, 2, 5]), ([2, 1, 1], [1, 2, 5])]:
    nd, dd, _ = signal.cont2discrete((num, den), h, method="zoh")
    show(f"zoh {num}/{den} num", nd)
    show(f"zoh {num}/{den} den", dd)
    t = np.arange(0, 11) * h
    _, y = signal.step((num, den), T=t)
    show(f"step {num}/{den} at k*0.1", y)

# dlsim with an initial state.
u = np.array([[1.0], [0.5], [-1.0], [2.0]])
x0 = np.array([1.0, -1.0])
_, y, _ = signal.dlsim((A, B, C, D, 1), u, x0=x0)
show("dlsim ss x0", y)

# lsim of 1/(s+1) to the ramp-in input on 0:0.05:10 (first-order hold: input 0 at -0.05).
t = np.arange(0, 202) * 0.05  # time shifted by one step: sample j + 1 is at j * 0.05
uu = np.ones_like(t); uu[0] = 0
_, y, _ = signal.lsim(([1], [1, 1]), uu, t, interp=True)
show("lsim 1/(s+1) ones 0:0.05:10 at 0,0.05,1,10", [y[1], y[2], y[21], y[-1]])

# First-order-hold equivalent of 1/(s+1) at h = 0.05.
nd, dd, _ = signal.cont2discrete(([1], [1, 1]), 0.05, method="foh")
show("foh 1/(s+1) num", nd)
show("foh 1/(s+1) den", dd)
