#!/usr/bin/env python3
"""The start-up benchmark's peer: the figure of the main sample (the damped oscillation, 10,000 points, the red
point at (0, a), y from -2 to 2) built and drawn once by matplotlib's Agg canvas in a 640 x 480 image, timed
in-process after the import. Prints the median of PASSES runs in milliseconds.

usage: restore_agg.py PASSES
"""
import sys
import time

import matplotlib

matplotlib.use("Agg")
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
import numpy as np  # noqa: E402


def build_and_draw(a=1.0, zeta=0.2):
    t = np.linspace(0, 20, 10000)
    y = a * np.exp(-zeta * t) * np.cos(np.sqrt(1 - zeta ** 2) * t)
    fig = Figure(figsize=(6.4, 4.8), dpi=100)
    canvas = FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    ax.set_title("Damped oscillation")
    ax.set_ylim(-2, 2)
    ax.plot(t, y, "b")
    ax.plot([0], [a], "o", color=(1, 0, 0), markersize=8)
    canvas.draw()


def main():
    passes = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    build_and_draw()  # warms the font caches, as the benchmark's first start does
    times = []
    for _ in range(passes):
        t0 = time.perf_counter()
        build_and_draw()
        times.append((time.perf_counter() - t0) * 1e3)
    times.sort()
    print("%.3f" % times[len(times) // 2])


if __name__ == "__main__":
    main()
