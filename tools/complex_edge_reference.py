#!/usr/bin/env python3
"""Reference values for tests/lang/complex_range.zia: complex sqrt, power, atan and atanh at magnitudes from
1e-310 to 1e308, worked out in decimal arithmetic at 60 digits from the exact value of each double input (no
overflow or underflow there) by the textbook formulas:
  sqrt z    = sqrt((|z| + x)/2) + i*y/(2*sqrt((|z| + x)/2))  (x >= 0; for x < 0 the two parts swap roles)
  z^p       = exp(p*ln|z|) * (cos(p*arg z) + i*sin(p*arg z))      (real p)
  atanh z   = 1/4*ln(1 + 4x/((1 - x)^2 + y^2)) + i/2*atan2(2y, 1 - x^2 - y^2)
  atan z    = -i*atanh(iz)
Prints the table rows of the test: kind, x, y, p, reference real and imaginary parts."""
from decimal import Decimal as D, getcontext

getcontext().prec = 60


def pi():
    getcontext().prec += 5
    three = D(3)
    lasts, t, s, n, na, d, da = 0, three, 3, 1, 0, 0, 24
    while s != lasts:
        lasts = s
        n, na = n + na, na + 8
        d, da = d + da, da + 32
        t = (t * n) / d
        s += t
    getcontext().prec -= 5
    return +s


PI = pi()


def atan(t):
    """Arctangent by halving the argument three times, then the Taylor series."""
    if t == 0:
        return D(0)
    if abs(t) > 1:
        return (PI / 2 if t > 0 else -PI / 2) - atan(1 / t)
    for _ in range(3):
        t = t / (1 + (1 + t * t).sqrt())
    s, term, k, t2 = D(0), t, 1, t * t
    while True:
        nxt = s + term / k
        if nxt == s:
            break
        s, term, k = nxt, -term * t2, k + 2
    return 8 * s


def atan2(y, x):
    if x > 0:
        return atan(y / x)
    if x < 0:
        return atan(y / x) + (PI if y >= 0 else -PI)
    return PI / 2 if y > 0 else -PI / 2 if y < 0 else D(0)


def exp(x):
    """exp by the series on x/2^k, squared k times."""
    k = 0
    while abs(x) > D("0.001"):
        x, k = x / 2, k + 1
    s, term, n = D(1), D(1), 1
    while True:
        term = term * x / n
        if s + term == s:
            break
        s, n = s + term, n + 1
    for _ in range(k):
        s = s * s
    return s


def series_cos_sin(a):
    """cos and sin of a by their series (|a| <= pi here)."""
    c, s = D(0), D(0)
    term, n = D(1), 0
    while n < 120:
        sign = -1 if (n // 2) % 2 else 1
        if n % 2 == 0:
            c += sign * term
        else:
            s += sign * term
        n += 1
        term = term * a / n
        if term == 0:
            break
    return c, s


def modulus(x, y):
    return (x * x + y * y).sqrt()


def csqrt(x, y):
    # the part that would cancel comes from the other one: re * im = y / 2
    m = modulus(x, y)
    if x >= 0:
        re = ((m + x) / 2).sqrt()
        return re, y / (2 * re)
    im = ((m - x) / 2).sqrt()
    return abs(y) / (2 * im), (im if y >= 0 else -im)


def cpow(x, y, p):
    m = exp(p * modulus(x, y).ln())
    c, s = series_cos_sin(p * atan2(y, x))
    return m * c, m * s


def log1p(t):
    """ln(1 + t) without rounding 1 + t first."""
    if abs(t) > D("1e-12"):
        return (1 + t).ln()
    return t - t * t / 2 + t * t * t / 3 - t ** 4 / 4


def catanh(x, y):
    # the quotient written as 1 + 4x/((1 - x)^2 + y^2)
    re = log1p(4 * x / ((1 - x) ** 2 + y * y)) / 4
    im = atan2(2 * y, 1 - x * x - y * y) / 2
    return re, im


def catan(x, y):
    re, im = catanh(-y, x)  # atanh(iz), iz = -y + ix
    return im, -re


CASES = [
    ("sqrt", 1e-310, 1e-310, 0), ("sqrt", 3e-300, -4e-300, 0), ("sqrt", 1e-20, 1e-20, 0), ("sqrt", 1, 1, 0),
    ("sqrt", -3, 4, 0), ("sqrt", 1e154, 1e154, 0), ("sqrt", 1e200, -3e200, 0), ("sqrt", 1e308, 1e308, 0),
    ("sqrt", -1e308, 1e308, 0), ("sqrt", 1.7e308, 1e-300, 0), ("sqrt", -1.7e308, -1e300, 0),
    ("power", 1e160, 1, 0.5), ("power", 1e300, 1e300, 0.5), ("power", 1e308, -1e308, 0.25),
    ("power", 3e200, 4e200, -1), ("power", 1e-160, 1e-160, 0.5), ("power", 1e-310, 1e-310, 0.5),
    ("power", 2, 3, 2.5), ("power", 1e154, 1e154, 1.5), ("power", -1e307, 1e-300, 1 / 3),
    ("atan", 1e308, 1, 0), ("atan", 1e200, -1e200, 0), ("atan", 1e-310, 1e-310, 0), ("atan", 2, 3, 0),
    ("atan", 1e160, 1e160, 0), ("atan", -1e300, 1e-300, 0), ("atan", 1, 1e300, 0),
    ("atanh", 1e308, 1, 0), ("atanh", 1e200, 1e200, 0), ("atanh", 1e-310, 1e-310, 0), ("atanh", 0.5, 0.5, 0),
    ("atanh", -1e250, 1e-10, 0), ("atanh", 1e-300, 1e300, 0), ("atanh", 4e307, -4e307, 0),
]

FNS = {"sqrt": lambda x, y, p: csqrt(x, y), "power": cpow, "atan": lambda x, y, p: catan(x, y),
       "atanh": lambda x, y, p: catanh(x, y)}

for kind, x, y, p in CASES:
    re, im = FNS[kind](D(x), D(y), D(p))
    print(f"  '{kind}', {x!r}, {y!r}, {p!r}, {float(re)!r}, {float(im)!r}")
