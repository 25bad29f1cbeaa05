# CPython peer of bench/cliffs_calls.zia: seconds of a recursion d deep with 19 locals per frame.
import sys
import time

d = int(sys.argv[1])
sys.setrecursionlimit(d + 1000)


def deep19(n):
    a1 = n; a2 = a1 + 1; a3 = a2 + 1; a4 = a3 + 1; a5 = a4 + 1; a6 = a5 + 1; a7 = a6 + 1; a8 = a7 + 1
    a9 = a8 + 1; a10 = a9 + 1; a11 = a10 + 1; a12 = a11 + 1; a13 = a12 + 1; a14 = a13 + 1; a15 = a14 + 1
    a16 = a15 + 1; a17 = a16 + 1; a18 = a17 + 1
    return deep19(n - 1) if n > 0 else a18


t = time.perf_counter()
deep19(d)
print(f"{time.perf_counter() - t:.5f}")
