# bench/values.sh's CPython peer: seconds of n list.append calls.
import sys
import time

n = int(sys.argv[1])
t = time.perf_counter()
v = []
for k in range(1, n + 1):
    v.append(k)
print(f"{time.perf_counter() - t:.4f}")
