#!/usr/bin/env python3
"""The figure-window drag benchmark's peer: the main sample's figure (the damped oscillation, 10,000 points, the
red point at (0, a), y from -2 to 2, 640 x 480) updated by matplotlib's Agg canvas: each step computes the
curve for the new amplitude, calls set_data on the curve and the point, then canvas.draw(). Prints the median
and the worst of STEPS steps in milliseconds.

usage: fig_drag_agg.py STEPS
"""
import sys
import time

import matplotlib

matplotlib.use("Agg")
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
import numpy as np  # noqa: E402

ZETA = 0.2


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    t = np.linspace(0, 20, 10000)
    shape = np.exp(-ZETA * t) * np.cos(np.sqrt(1 - ZETA ** 2) * t)
    fig = Figure(figsize=(6.4, 4.8), dpi=100)
    canvas = FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    ax.set_title("Damped oscillation")
    ax.set_ylim(-2, 2)
    (curve,) = ax.plot(t, shape, "b")
    (point,) = ax.plot([0], [1.0], "o", color=(1, 0, 0), markersize=8)
    canvas.draw()
    times = []
    for k in range(1, steps + 1):
        a = 1 + 0.01 * (k % 160 if k % 160 < 80 else 160 - k % 160)
        t0 = time.perf_counter()
        curve.set_data(t, a * shape)
        point.set_data([0], [a])
        canvas.draw()
        times.append((time.perf_counter() - t0) * 1e3)
    times.sort()
    print("%.3f %.3f" % (times[len(times) // 2], times[-1]))


if __name__ == "__main__":
    main()
