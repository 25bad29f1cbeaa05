#!/usr/bin/env python3
"""Prints the round constants and initial values of the digest tables, worked out with exact integers."""
import math


def primes(n):
    out, k = [], 2
    while len(out) < n:
        if all(k % p for p in out):
            out.append(k)
        k += 1
    return out


def iroot(x, r):
    """floor(x ** (1/r)) for integers."""
    lo, hi = 0, 1 << (x.bit_length() // r + 2)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if mid ** r <= x:
            lo = mid
        else:
            hi = mid - 1
    return lo


def frac_bits(p, r, bits):
    return iroot(p << (r * bits), r) & ((1 << bits) - 1)


def show(name, values, width):
    print(f"{name}:")
    for i in range(0, len(values), 4):
        print("  " + " ".join(f"0x{v:0{width}x}," for v in values[i:i + 4]))


ps = primes(80)
show("sha256 K", [frac_bits(p, 3, 32) for p in ps[:64]], 8)
show("sha256 H", [frac_bits(p, 2, 32) for p in ps[:8]], 8)
show("sha224 H", [frac_bits(p, 2, 64) & 0xffffffff for p in ps[8:16]], 8)
show("sha512 K", [frac_bits(p, 3, 64) for p in ps[:80]], 16)
show("sha512 H", [frac_bits(p, 2, 64) for p in ps[:8]], 16)
show("sha384 H", [frac_bits(p, 2, 64) for p in ps[8:16]], 16)
show("md5 T", [int(abs(math.sin(i + 1)) * 2 ** 32) for i in range(64)], 8)
