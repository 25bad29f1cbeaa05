#!/usr/bin/env python3
"""The peer of bench/scale_docs.sh: one figure of large data made and written as a PNG by matplotlib's Agg
canvas at 640 x 480 (6.4 x 4.8 inches at 100 dpi), as tv_render_png draws the document of the same name.
The whole process is timed by the caller (start-up and imports included, as ours are).

usage: scale_docs_agg.py CASE OUT.png
  plot3, plot6, plot7: plot(1:10^k); mesh: a wireframe of rand(3000) (matplotlib draws 50 lines each way of
  it by default); image: imshow of rand(5000); surfaces: a polar surface of 400 x 400 vertices and a plain one
  in one box, every face drawn; helix: a 3-D curve of 10^6 points.
"""
import sys

import matplotlib

matplotlib.use("Agg")
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
import numpy as np  # noqa: E402


def main():
    case, out = sys.argv[1], sys.argv[2]
    fig = Figure(figsize=(6.4, 4.8), dpi=100)
    FigureCanvasAgg(fig)
    if case.startswith("plot"):
        ax = fig.add_subplot()
        ax.plot(np.arange(1, 10 ** int(case[4:]) + 1, dtype=float))
    elif case == "mesh":
        ax = fig.add_subplot(projection="3d")
        z = np.random.rand(3000, 3000)
        x, y = np.meshgrid(np.arange(1, 3001), np.arange(1, 3001))
        ax.plot_wireframe(x, y, z)
    elif case == "surfaces":
        ax = fig.add_subplot(projection="3d")
        r, a = np.meshgrid(np.linspace(0.1, 1, 400), np.linspace(0, 2 * np.pi, 400))
        ax.plot_surface(r * np.cos(a), r * np.sin(a), r ** 2, rstride=1, cstride=1, cmap="gray")
        x, y = np.meshgrid(np.linspace(-1, 1, 400), np.linspace(-1, 1, 400))
        ax.plot_surface(x, y, 0.5 - 0.5 * x * y, rstride=1, cstride=1, cmap="gray")
    elif case == "helix":
        ax = fig.add_subplot(projection="3d")
        t = np.arange(1000000) / 1e4
        ax.plot(np.cos(t), np.sin(t), t / 100)
    elif case == "image":
        ax = fig.add_subplot()
        ax.imshow(np.random.rand(5000, 5000))
    else:
        sys.exit("unknown case " + case)
    ax.set_title("Big")
    fig.savefig(out)


if __name__ == "__main__":
    main()
