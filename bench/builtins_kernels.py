# Run by bench/builtins.sh: median seconds of 7 runs each of numpy's counterparts of bench/builtins_kernels.zia
# on n = argv[1] uniform numbers, on one line in the same order.
import sys
import numpy as np

from numpy_medians import print_medians

n = int(sys.argv[1])
x = np.random.rand(n)
y = x.copy()
fns = (np.floor, np.round, np.trunc, np.diff, lambda a: a.reshape(n // 1000, 1000).copy(),
       lambda a: np.array_equal(a, y), np.linalg.norm, np.count_nonzero, np.prod, np.any, np.all,
       lambda a: np.flatnonzero(a > 0.99), np.log, np.sin, lambda a: a + 1, lambda a: a * a, np.flip)
print_medians(fns, x, 7)
