# Run by bench/values.sh: median seconds of 9 runs each of numpy's sum, max, mean, cumsum, exp, sqrt and abs
# of 10^7 uniform numbers, on one line.
import time
import numpy as np

x = np.random.rand(10**7)
fns = (np.sum, np.max, np.mean, np.cumsum, np.exp, np.sqrt, np.abs)
t = [[0.0] * len(fns) for _ in range(9)]
for r in range(9):
    for j, f in enumerate(fns):
        start = time.perf_counter()
        y = f(x)
        t[r][j] = time.perf_counter() - start
print(' '.join('%.5f' % float(np.median([row[j] for row in t])) for j in range(len(fns))))
