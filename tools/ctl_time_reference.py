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

# lsim(1, [1 1], [0 1 1], [0 1 10]): the input resampled on 201 points of step 0.05 from 0 (0 at t = 10
# itself) and held linearly between them.
tg = np.arange(0, 201) * 0.05
ug = np.interp(tg, [0, 1, 10], [0, 1, 1]); ug[-1] = 0
_, y, _ = signal.lsim(([1], [1, 1]), ug, tg, interp=True)
show("lsim 1/(s+1) [0 1 1] at 0,1,2,9.95,10", [y[0], y[20], y[40], y[199], y[200]])

# Continuous responses at grid points.
show("step 1/(s+1) at 0,1,10", [1 - np.exp(-t) for t in (0, 1, 10)])
tt = np.array([0, 0.075 * 10, 0.075 * 200])
show("impulse ss (e^-t - e^-2t) at 0, 0.75, 15", np.exp(-tt) - np.exp(-2 * tt))
A2 = np.array([[0.0, 1.0], [-2.0, -3.0]]); C2 = np.array([[1.0, 0.0], [0.0, 1.0]])
x0 = np.array([1.0, 0.0])
show("initial x0=[1 0] at 0, 0.75, 15 (two outputs)", [C2 @ linalg.expm(A2 * t) @ x0 for t in tt])
show("dinitial A=[0.5 0.1;-0.2 0.8], x0=[1 -1], C=[1 0] at k=0..3",
     [(np.linalg.matrix_power(A, k) @ np.array([1.0, -1.0]))[0] for k in range(4)])

# hstep([1], [1 -0.5], 0.5, 1, [1 1]): controller 1/(z - 0.5) at T = 0.5, plant 1/(s+1), the controller
# output held. Simulated directly in continuous time between the samples.
T = 0.5
def hstep_at(times):
    x = 0.0; e = 0.0; c_prev = 0.0; out = []
    # controller: c_k = 0.5 c_(k-1) + e_(k-1) with e = 1 (the step); sample k holds c_k over [kT, (k+1)T)
    cs = [0.0]
    for k in range(1, 200):
        cs.append(0.5 * cs[-1] + 1.0)
    for t in times:
        k = int(np.floor(t / T + 1e-12))
        # plant: integrate y' = -y + c over each period exactly
        y = 0.0
        for j in range(k):
            y = cs[j] + (y - cs[j]) * np.exp(-T)
        tau = t - k * T
        y = cs[k] + (y - cs[k]) * np.exp(-tau)
        out.append(y)
    return out
show("hstep at 0, 0.5, 0.75, 1, 2.25", hstep_at([0, 0.5, 0.75, 1.0, 2.25]))
