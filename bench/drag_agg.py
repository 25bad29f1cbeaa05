#!/usr/bin/env python3
"""The drag-step benchmark's peer: the figure of bench_drag (a 10,000-point curve made from a point's value,
and the point, in an 800 x 600 image) updated by matplotlib's Agg canvas: each step computes the curve for
the new value, calls set_data on the curve and the point, then canvas.draw(). Prints the median and the
worst of STEPS steps in milliseconds, wall time then the thread's processor time.

usage: drag_agg.py STEPS
"""
import statistics
import sys
import time

import matplotlib

matplotlib.use("Agg")
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
import numpy as np  # noqa: E402

POINTS = 10000


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    # The same samples as the document of bench_drag: x = k / 999.9, k = 0 .. 9999.
    x = np.arange(POINTS) / 999.9
    shape = np.sin(3 * x) * np.exp(-x / 4) + 0.1 * np.sin(40 * x)
    fig = Figure(figsize=(8, 6), dpi=100)
    canvas = FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    (curve,) = ax.plot(x, shape, color="blue", linewidth=1)
    (point,) = ax.plot([5, 5], [1, 1], color="red", linewidth=1)
    canvas.draw()
    wall, cpu = [], []
    for i in range(steps):
        p = 1 + 0.5 * np.sin(0.05 * (i + 1))
        t0, c0 = time.perf_counter(), time.thread_time()
        curve.set_data(x, p * shape)
        point.set_data([5, 5], [p, p])
        ax.relim()
        ax.autoscale_view()
        canvas.draw()
        wall.append(time.perf_counter() - t0)
        cpu.append(time.thread_time() - c0)
    figures = [statistics.median(wall), max(wall), statistics.median(cpu), max(cpu)]
    print(" ".join(f"{v * 1000:.3f}" for v in figures))


if __name__ == "__main__":
    main()
