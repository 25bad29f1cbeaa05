# bench/values.sh's numpy peer: seconds of 1,000 reads of x = numpy.random.rand(10**6) each way.
import time

import numpy

x = numpy.random.rand(10**6)


def first(v):
    return v[0]


def timed(f):
    t = time.perf_counter()
    for k in range(1000):
        f(k)
    return time.perf_counter() - t


f = first
g = lambda v: v[0]  # noqa: E731
times = [timed(lambda k: x.size), timed(lambda k: x.shape), timed(lambda k: x[k]), timed(lambda k: first(x)),
         timed(lambda k: x.shape[0]), timed(lambda k: x.shape), timed(lambda k: isinstance(x, numpy.ndarray) and x.dtype == numpy.float64),
         timed(lambda k: f(x)), timed(lambda k: g(x))]
print(" ".join(f"{t:.5f}" for t in times))
