#!/usr/bin/env python3
"""The drawing benchmark's peer: the figure of bench_draw (a 10,000-point curve with axes and a title in an
800 x 600 image) drawn by matplotlib's Agg canvas. Prints the best of PASSES draws in milliseconds.

usage: draw_agg.py PASSES [OUT.png]
"""
import sys
import time

import matplotlib

matplotlib.use("Agg")
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
import numpy as np  # noqa: E402

POINTS = 10000


def curve():
    # The same samples as the document of bench_draw: x = k / 999.9, k = 0 .. 9999.
    x = np.arange(POINTS) / 999.9
    y = np.sin(3 * x) * np.exp(-x / 4) + 0.1 * np.sin(40 * x)
    return x, y


def main():
    passes = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    x, y = curve()
    fig = Figure(figsize=(8, 6), dpi=100)
    canvas = FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    ax.plot(x, y, color="black", linewidth=1)
    ax.set_title("Signal")
    best = float("inf")
    for _ in range(passes):
        t0 = time.perf_counter()
        canvas.draw()
        best = min(best, time.perf_counter() - t0)
    if len(sys.argv) > 2:
        fig.savefig(sys.argv[2])
    print(f"{best * 1000:.3f}")


if __name__ == "__main__":
    main()
