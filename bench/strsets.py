# CPython peer of the sorts of bench/strsets.zia: sorted() of the same n words, and the positions in sorted
# order, timed the same way (the best of two runs after an untimed one), in seconds.
import sys
import time

n = int(sys.argv[1])
m = 2147483647
a = ['w%d' % ((((k * 48271) % m) * 16807 % m) * 48271 % m) for k in range(1, n + 1)]
for name, op in (('sort', lambda: sorted(a)), ('[v, i] = sort', lambda: sorted(range(n), key=a.__getitem__)),
                 ('sort descend', lambda: sorted(a, reverse=True))):
    best = float('inf')
    for r in range(3):
        t = time.perf_counter()
        op()
        s = time.perf_counter() - t
        if r > 0:
            best = min(best, s)
    print('%s %.4f' % (name, best))
