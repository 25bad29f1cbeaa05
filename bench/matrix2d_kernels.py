# Run by bench/matrix2d.sh: median seconds of 5 runs each of numpy's counterparts of bench/matrix2d_kernels.zia
# on A = rand(argv[1], argv[1]), on one line in the same order. Arrays are stored row by row, as numpy's are:
# A(:) is A.ravel(), reshape(A, 1, []) a copy of A.reshape(1, -1).
import sys
import numpy as np

from numpy_medians import print_medians

n = int(sys.argv[1])
A = np.random.rand(n, n)
fns = (lambda a: a.T.copy(), lambda a: a.sum(0), lambda a: a.sum(1), lambda a: np.cumsum(a, 0),
       lambda a: np.cumsum(a, 1), lambda a: a.max(0), lambda a: a.any(0), lambda a: a.ravel().max(),
       lambda a: a.reshape(1, -1).copy(), lambda a: np.vstack([a, a]), lambda a: np.hstack([a, a]),
       lambda a: a[::2, :].copy(), lambda a: a[6, :].copy(), lambda a: a * a + 2 * a)
print_medians(fns, A, 5)
