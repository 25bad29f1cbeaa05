#!/usr/bin/env python3
"""Reference values for the control-plot tests (tests/runtime/test_ctl_bode.cpp, test_ctl_nyquist.cpp),
computed directly with numpy: transfer matrices by solving (sI - A) X = B, singular values by numpy's SVD."""
import numpy as np

def g(a, b, c, d, s):
    n = a.shape[0]
    return c @ np.linalg.solve(s * np.eye(n) - a, b) + d

a = np.diag([-1.0, -2.0]); b = np.eye(2); c = np.array([[1.0, 1.0], [0.0, 1.0]]); d = np.zeros((2, 2))
print("sigma of A=diag(-1,-2), B=I, C=[1 1; 0 1] at w = 0, 1, 10:")
for w in (0.0, 1.0, 10.0):
    print("  {%.17g, %.17g}," % tuple(np.linalg.svd(g(a, b, c, d, 1j * w), compute_uv=False)))
# Sampled: z = e^{j w T} with T = 0.5.
print("dsigma, T = 0.5, same matrices read as a sampled model, at w = 0.5, 2:")
for w in (0.5, 2.0):
    print("  {%.17g, %.17g}," % tuple(np.linalg.svd(g(a * 0.1, b, c, d, np.exp(1j * w * 0.5)), compute_uv=False)))
a3 = np.array([[0.0, 1.0], [-2.0, -3.0]]); b3 = np.array([[0.0], [1.0]]); c3 = np.array([[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]])
d3 = np.array([[0.0], [0.0], [0.5]])
print("bode of a 3-output model at w = 0.5, 3: magnitudes then phases")
for w in (0.5, 3.0):
    h = g(a3, b3, c3, d3, 1j * w)[:, 0]
    print("  {%.17g, %.17g, %.17g}," % tuple(abs(h)), " {%.17g, %.17g, %.17g}," % tuple(np.angle(h)))
