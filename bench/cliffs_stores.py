# CPython peer of bench/cliffs_stores.zia (n and what as arguments): seconds of n list stores of k (what 1) or of
# a 10-element list (2), n attribute stores of k (3) or of a 10-element list (4) into preallocated objects, n
# appends t = t + 'x' (5), n list stores of a 10-element list from the last place to the first (6), or n stores of
# two values into preallocated lists: a row of a list of rows (7), a column of two lists (8), a slice (9).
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
elif what == 7:
    c = [[None, None] for _ in range(n)]
    for k in range(n):
        c[k][:] = [k + 1, "x"]
elif what == 8:
    c = [[None] * n, [None] * n]
    for k in range(n):
        c[0][k], c[1][k] = k + 1, "x"
elif what == 9:
    c = [None] * (2 * n)
    for k in range(n):
        c[2 * k:2 * k + 2] = [k + 1, "x"]
elif what == 6:
    c = [None] * n
    for k in reversed(range(n)):
        c[k] = list(range(1, 11))
else:
    x = ""
    for k in range(n):
        x = x + "x"
print(f"{time.perf_counter() - t:.4f}")
