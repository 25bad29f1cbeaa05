#!/usr/bin/env python3
"""Reference values for the statistics tables of reduce_stats.zia, computed with Python's own arithmetic
(fractions for the real means and sums of squares, cmath for complex powers and the principal root)."""
import cmath
from fractions import Fraction
import math


def real_stats(xs):
    n = len(xs)
    fx = [Fraction(x) for x in xs]
    m = sum(fx) / n
    d = [x - m for x in fx]
    s2 = sum(e * e for e in d)
    m2 = s2 / n
    out = {
        'mean': float(m),
        'var': float(s2 / (n - 1)) if n > 1 else math.nan,
        'var1': float(m2),
        'std': math.sqrt(s2 / (n - 1)) if n > 1 else math.nan,
        'moment2': float(m2),
        'moment3': float(sum(e ** 3 for e in d) / n),
        'moment4': float(sum(e ** 4 for e in d) / n),
    }
    out['skewness'] = float(sum(e ** 3 for e in d)) / math.sqrt(float(m2) ** 3) / n
    out['kurtosis'] = float(sum(e ** 4 for e in d)) / float(m2) ** 2 / n
    out['median'] = sorted(xs)[n // 2] if n % 2 else (sorted(xs)[n // 2 - 1] + sorted(xs)[n // 2]) / 2
    return out


def complex_stats(zs):
    n = len(zs)
    m = sum(zs) / n
    d = [z - m for z in zs]
    m2 = sum(e * e for e in d) / n
    s2 = sum(abs(e) ** 2 for e in d)
    return {
        'mean': m,
        'var': s2 / (n - 1),
        'std': math.sqrt(s2 / (n - 1)),
        'moment2': sum(e ** 2 for e in d) / n,
        'moment3': sum(e ** 3 for e in d) / n,
        'skewness': sum(e ** 3 for e in d) / cmath.sqrt(m2) ** 3 / n,
        'kurtosis': sum(e ** 4 for e in d) / (m2 * m2) / n,
    }


def show(name, values):
    for key, v in values.items():
        if isinstance(v, complex):
            print(f'{name:24} {key:10} {v.real:.17g} {v.imag:+.17g}i')
        else:
            print(f'{name:24} {key:10} {v:.17g}')


show('[1 2 4]', real_stats([1, 2, 4]))
show('[2 -1 0.5 7]', real_stats([2, -1, 0.5, 7]))
show('[2 5 0]', real_stats([2, 5, 0]))
show('[1+2i 3 -1i]', complex_stats([1 + 2j, 3, -1j]))
show('[1i -2 2+2i 0.5]', complex_stats([1j, -2, 2 + 2j, 0.5]))
