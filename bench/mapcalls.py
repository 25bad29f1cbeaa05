# Run by bench/mapcalls.sh: median seconds of 5 runs of list(map(g, x)) for x = range(1, n + 1) (n = argv[1])
# and the function g(x) = 2 * x + 1, as bench/mapcalls.zia times arrayfun(@g, x).
import statistics
import sys
import time


def g(x):
    return 2 * x + 1


n = int(sys.argv[1])
x = list(range(1, n + 1))
t = []
for _ in range(5):
    start = time.perf_counter()
    r = list(map(g, x))
    t.append(time.perf_counter() - start)
print('%.5f' % statistics.median(t))
