# Run by bench/values.sh: median seconds of 9 runs each of numpy's sum, max, mean, cumsum, exp, sqrt and abs
# of 10^7 uniform numbers, on one line.
import numpy as np

from numpy_medians import print_medians

x = np.random.rand(10**7)
fns = (np.sum, np.max, np.mean, np.cumsum, np.exp, np.sqrt, np.abs)
print_medians(fns, x, 9)
