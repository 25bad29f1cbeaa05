#!/usr/bin/env python3
"""Reference draws of the five generators, computed from their recurrences with Python integers.

Prints, for each case, the first raw values, the first uniform values and the first normal value, in the form
the language tests (tests/lang/rand_generators.zia) compare against. Usage: tools/random_oracle.py
"""
import math

M = 0xFFFFFFFF
KISS0 = [362436069, 521288629, 380116160, 123456789]


def rotl(x, k):
    return ((x << k) | (x >> (32 - k))) & M


def seed(kind, words):
    s = [0, 0, 0, 0]
    c = len(words)
    if kind in ('kiss', 'mwc'):
        n = 4 if kind == 'kiss' else 2
        for i in range(min(c, n)):
            s[i] = words[i]
        for i in range(n):
            if s[i] == 0:
                s[i] = KISS0[i]
    elif kind == 'original':
        for i in range(min(c, 2)):
            s[i] = words[i]
        if s[1] == 0:
            s[1] = 1
    elif kind == 'mcg16807':
        s[0] = words[0] if c >= 1 and words[0] != 0 else 1144108930
    elif kind == 'overton32':
        if c == 0:
            s[:3] = [735593496, 1640766258, 481793190]
        elif c == 1:
            w = words[0]
            s[:3] = [(w & 16777215) + 735593496, (w & 1048575) + 1640766258, (w >> 13) + 481793190]
        else:
            for i in range(min(c, 3)):
                s[i] = words[i]
    return s


def step(kind, s):
    if kind in ('kiss', 'mwc'):
        s[0] = (36969 * (s[0] & 65535) + (s[0] >> 16)) & M
        s[1] = (18000 * (s[1] & 65535) + (s[1] >> 16)) & M
        m = ((s[0] << 16) + s[1]) & M
        if kind == 'mwc':
            return m
        s[2] = (69069 * s[2] + 1234567) & M
        x = s[3]
        x ^= (x << 17) & M
        x ^= x >> 13
        x ^= (x << 5) & M
        s[3] = x
        return ((m ^ s[2]) + s[3]) & M
    if kind == 'original':
        s[0] = (1664525 * s[0] + 1013904223) & M
        x = s[1]
        x ^= (x << 13) & M
        x ^= x >> 17
        x ^= (x << 5) & M
        s[1] = x
        return s[1] ^ s[0]
    if kind == 'mcg16807':
        s[0] = (16807 * s[0]) % 2147483647  # plain modular product: Schrage's method gives the same
        return s[0]
    if kind == 'overton32':
        s[0] = rotl((s[0] * 2648253259) & M, 18)
        s[1] = rotl((s[1] * 773663125) & M, 16)
        s[2] = rotl((s[2] * 1834882833) & M, 15)
        return (s[0] + s[1] + s[2]) & M
    raise ValueError(kind)


RANGE = {'kiss': 2.0**32, 'original': 2.0**32, 'mcg16807': 2147483647.0, 'overton32': 2.0**32, 'mwc': 2.0**32}
CASES = [('kiss', []), ('kiss', [7, 0, 9]), ('original', []), ('original', [12345, 678]),
         ('mcg16807', []), ('mcg16807', [1]), ('overton32', []), ('overton32', [99]),
         ('overton32', [1, 2, 3]), ('mwc', []), ('mwc', [4000000000, 17])]

for kind, words in CASES:
    s = seed(kind, words)
    raw = [step(kind, s) for _ in range(3)]
    s = seed(kind, words)
    uni = [step(kind, s) / RANGE[kind] for _ in range(3)]
    s = seed(kind, words)
    u1 = step(kind, s) / RANGE[kind]
    u2 = step(kind, s) / RANGE[kind]
    nrm = math.sqrt(-2 * math.log(u1)) * math.sin(2 * math.pi * u2)
    print(kind, words, ' '.join(str(r) for r in raw), ' '.join(repr(u) for u in uni), repr(nrm))
s = seed('mcg16807', [1])
for _ in range(10000):
    v = step('mcg16807', s)
print('mcg16807 from 1, 10000th draw:', v)
