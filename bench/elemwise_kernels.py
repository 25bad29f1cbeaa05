# Run by bench/elemwise.sh: median seconds of 7 runs each of y = f(x) for numpy's exp, log, sin, cos, sqrt and
# abs of n = argv[1] numbers (log and sqrt of positive ones), each twice in a row as bench/elemwise_kernels.zia
# times them (numpy makes a new array for every result), on one line in the same order.
import sys
import time

import numpy as np

n = int(sys.argv[1])
rng = np.random.default_rng()
x = rng.random(n) * 200 - 100
p = rng.random(n) * 1000 + 1e-3
pairs = ((np.exp, x), (np.log, p), (np.sin, x), (np.cos, x), (np.sqrt, p), (np.abs, x))
t = [[0.0] * 12 for _ in range(7)]
for r in range(7):
    for j, (f, a) in enumerate(pairs):
        y = 0
        start = time.perf_counter()
        y = f(a)
        t[r][2 * j] = time.perf_counter() - start
        start = time.perf_counter()
        y = f(a)
        t[r][2 * j + 1] = time.perf_counter() - start
print(' '.join('%.5f' % float(np.median([row[j] for row in t])) for j in range(12)))
