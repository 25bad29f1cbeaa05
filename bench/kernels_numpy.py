"""The numpy peer of the kernel benchmarks: kernels_numpy.py WHAT N PASSES prints the best time in ms of
PASSES runs of one numpy kernel on N random values (every pass on a fresh copy made outside the timing).
WHAT: fft (complex), rfft (real, half the spectrum), sort, argsort (stable), unique, exp, log, sin, cos, sqrt."""
import sys
import time

import numpy as np


def main():
    what, n, passes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(12345)
    if what == "fft":
        data = rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)
    elif what == "rfft":
        data = rng.uniform(-1, 1, n)
    elif what == "unique":
        data = rng.integers(0, n // 2 + 1, n).astype(np.float64)
    elif what == "log" or what == "sqrt":
        data = rng.uniform(1e-3, 1e3, n)
    else:
        data = rng.uniform(-100, 100, n) if what not in ("sort", "argsort") else rng.uniform(-1e6, 1e6, n)
    kernels = {
        "fft": np.fft.fft,
        "rfft": np.fft.rfft,
        "sort": np.sort,
        "argsort": lambda a: np.argsort(a, kind="stable"),
        "unique": np.unique,
        "exp": np.exp,
        "log": np.log,
        "sin": np.sin,
        "cos": np.cos,
        "sqrt": np.sqrt,
    }
    kernel = kernels[what]
    best = float("inf")
    for _ in range(passes):
        copy = data.copy()
        start = time.process_time()
        kernel(copy)
        best = min(best, time.process_time() - start)
    print(f"{best * 1e3:.3f}")


main()
