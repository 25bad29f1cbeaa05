# CPython peer of bench/cliffs_stores.zia (n and what as arguments): seconds of n list stores of k (what 1) or of
# a 10-element list (2), n attribute stores of k (3) or of a 10-element list (4) into preallocated objects, n
# appends t = t + 'x' (5), or n list stores of a 10-element list from the last place to the first (6).
import sys
import time

n, what = int(sys.argv[1]), int(sys.argv[2])


class S:
    __slots__ = ("f",)


if what in (3, 4):
    s = [S() for _ in range(n)]
t = time.perf_counter()
if what == 1:
    c = [None] * n
    for k in range(n):
        c[k] = k + 1
elif what == 2:
    c = [None] * n
    for k in range(n):
        c[k] = list(range(1, 11))
elif what == 3:
    for k in range(n):
        s[k].f = k + 1
elif what == 4:
    for k in range(n):
        s[k].f = list(range(1, 11))
elif what == 6:
    c = [None] * n
    for k in reversed(range(n)):
        c[k] = list(range(1, 11))
else:
    x = ""
    for k in range(n):
        x = x + "x"
print(f"{time.perf_counter() - t:.4f}")
