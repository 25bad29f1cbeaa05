# The timing loop of the numpy peers: median seconds of `runs` runs of each function on x, printed on one line.
import time

import numpy as np


def print_medians(fns, x, runs):
    kept = None
    t = [[0.0] * len(fns) for _ in range(runs)]
    for r in range(runs):
        for j, f in enumerate(fns):
            start = time.perf_counter()
            kept = f(x)  # held until the next call, as a program holds its result
            t[r][j] = time.perf_counter() - start
    print(' '.join('%.5f' % float(np.median([row[j] for row in t])) for j in range(len(fns))))
