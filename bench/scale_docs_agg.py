#!/usr/bin/env python3
"""The peer of bench/scale_docs.sh: one figure of large data made and written as a PNG by matplotlib's Agg
canvas at 640 x 480 (6.4 x 4.8 inches at 100 dpi), as tv_render_png draws the document of the same name.
The whole process is timed by the caller (start-up and imports included, as ours are).

usage: scale_docs_agg.py CASE OUT.png
  plot3, plot6, plot7: plot(1:10^k); mesh: a wireframe of rand(3000) (matplotlib draws 50 lines each way of
  it by default); image: imshow of rand(5000).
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
    elif case == "image":
        ax = fig.add_subplot()
        ax.imshow(np.random.rand(5000, 5000))
    else:
        sys.exit("unknown case " + case)
    ax.set_title("Big")
    fig.savefig(out)


if __name__ == "__main__":
    main()
