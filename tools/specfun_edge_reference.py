#!/usr/bin/env python3
"""Writes tests/numerics/specfun_edge_reference.txt: special functions in regions where one part of the
argument is extreme beside the others, worked out with Python's decimal module alone (no other library), each
from the exact value of its double arguments:

- betainc with one parameter above 1e5 and the other below 1 (both orders, both tails, beside the mean and the
  switch between the fractions): the continued fraction of I_x(a, b) at 80 digits, evaluated backwards at
  increasing depth until it settles, checked against the fraction of the complement 1 - I_(1-x)(b, a);
- gammainc at tiny x for every size of a: the series of P(a, x), checked against 1 - e^-x at a = 1;
- erf, erfc and erfcx of arguments on and beside the imaginary axis: the Taylor series of erf at as many digits
  as its terms need, the value and each part given exactly as a double (inf where it overflows).

One line per point, as in specfun_reference.txt: the name, the arguments as hexadecimal doubles, the reference
rounded to a double (two of them, real and imaginary part, for the complex rows cerf, cerfc and cerfcx).
Run from the repository root: python3 tools/specfun_edge_reference.py [SEED OUT]"""
import math
import random
import sys
from decimal import Decimal as D, getcontext, localcontext
from fractions import Fraction

getcontext().prec = 80
rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 2 else 20270214)
OUT = sys.argv[2] if len(sys.argv) > 2 else "tests/numerics/specfun_edge_reference.txt"


def pi():
    # Machin: pi = 16 atan(1/5) - 4 atan(1/239).
    def atan_inv(n):
        x, total, k, sign = D(1) / n, D(0), 1, 1
        power = x
        while True:
            term = power / k
            if term < D(10) ** -(getcontext().prec + 5):
                return total
            total += sign * term
            power /= n * n
            k += 2
            sign = -sign
    with localcontext() as c:
        c.prec += 10
        v = 16 * atan_inv(5) - 4 * atan_inv(239)
    return +v


def bernoulli_even(count):
    # B_0 .. B_(2 count) by the Akiyama-Tanigawa algorithm; returns B_2, B_4, ...
    n = 2 * count + 1
    a = [Fraction(0)] * (n + 1)
    b = []
    for m in range(n + 1):
        a[m] = Fraction(1, m + 1)
        for j in range(m, 0, -1):
            a[j - 1] = j * (a[j - 1] - a[j])
        b.append(a[0])
    return [b[2 * k] for k in range(1, count + 1)]


BERNOULLI = bernoulli_even(40)
PI = pi()


def lngamma(z):
    """ln gamma(z) for z > 0 (Decimal): shifted above 60, then Stirling's series through B_80."""
    shift = D(1)
    while z < 60:
        shift *= z
        z += 1
    s = (z - D("0.5")) * z.ln() - z + (2 * PI).ln() / 2
    zp, z2 = z, z * z
    for k, bk in enumerate(BERNOULLI, start=1):
        s += D(bk.numerator) / D(bk.denominator) / (2 * k * (2 * k - 1) * zp)
        zp *= z2
    return s - shift.ln()


def lnbeta(a, b):
    return lngamma(a) + lngamma(b) - lngamma(a + b)


def beta_fraction(x, a, b, depth):
    """1/(1 + d1/(1 + d2/(1 + ...))) backwards from the given depth."""
    t = D(1)
    for k in range(2 * depth, 0, -1):
        m = k // 2
        if k % 2 == 0:
            d = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
        else:
            d = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
        t = 1 + d / t
    return 1 / t


def beta_side(x, y, a, b, max_depth):
    """I_x(a, b) from the fraction at (a, b, x), y = 1 - x exactly; None when it does not settle."""
    log_factor = a * x.ln() + b * y.ln() - lnbeta(a, b)
    depth, last = 32, None
    while depth <= max_depth:
        f = beta_fraction(x, a, b, depth)
        if last is not None and abs(f - last) <= abs(f) * D(10) ** -45:
            return log_factor.exp() * f / a
        last, depth = f, depth * 2
    return None


def betainc(x, a, b):
    """From the fraction on the side of the switch point (a + 1)/(a + b + 2), checked against the other side's
    fraction wherever that settles within 4096 terms."""
    x, a, b = D(x), D(a), D(b)
    y = 1 - x  # exact at 80 digits
    lower = x < (a + 1) / (a + b + 2)
    first = beta_side(x, y, a, b, 1 << 16) if lower else beta_side(y, x, b, a, 1 << 16)
    second = beta_side(y, x, b, a, 1 << 12) if lower else beta_side(x, y, a, b, 1 << 12)
    if first is None:
        return None
    value = first if lower else 1 - first
    if second is not None:
        other = 1 - second if lower else second
        # 1 - I keeps only the digits I has below 1: the agreement is absolute as well as relative.
        assert abs(value - other) <= D(10) ** -40 * abs(value) + D(10) ** -50, (x, a, b, value, other)
    return value


def gammainc(x, a):
    """P(a, x) from its series x^a e^-x / gamma(a + 1) sum x^n / ((a + 1) ... (a + n))."""
    x, a = D(x), D(a)
    term, total, n = D(1), D(1), 0
    while term > total * D(10) ** -50:
        n += 1
        term = term * x / (a + n)
        total += term
    return (a * x.ln() - x - lngamma(a + 1)).exp() * total


def erf_complex(x, y):
    """erf(x + iy) from its Taylor series, at the digits its largest term needs."""
    r2 = x * x + y * y
    with localcontext() as c:
        c.prec = 60 + int(r2 / 2.3)
        zr, zi = D(x), D(y)
        z2r, z2i = zr * zr - zi * zi, 2 * zr * zi
        tr, ti = zr, zi  # z^(2k+1) (-1)^k / k!
        sr, si = zr, zi
        k = 0
        while True:
            k += 1
            tr, ti = (-(tr * z2r - ti * z2i) / k, -(tr * z2i + ti * z2r) / k)
            ar, ai = tr / (2 * k + 1), ti / (2 * k + 1)
            sr += ar
            si += ai
            if k > r2 and abs(ar) + abs(ai) <= (abs(sr) + abs(si)) * D(10) ** -(c.prec - 5):
                break
        f = 2 / PI.sqrt()
        return sr * f, si * f, c.prec


def complex_rows(x, y):
    er, ei, prec = erf_complex(x, y)
    with localcontext() as c:
        c.prec = prec
        cr, ci = 1 - er, -ei
        # e^(z^2) = e^(x^2 - y^2) (cos 2xy + i sin 2xy)
        xd, yd = D(x), D(y)
        m = (xd * xd - yd * yd).exp()
        ang = 2 * xd * yd
        cs, sn = cos_sin(ang)
        wr, wi = m * cs, m * sn
        sr, si = wr * cr - wi * ci, wr * ci + wi * cr
    return {"cerf": (er, ei), "cerfc": (cr, ci), "cerfcx": (sr, si)}


def cos_sin(t):
    """cos t and sin t by their series (t small here)."""
    c, s, term, k = D(0), D(0), D(1), 0
    while True:
        if k % 2 == 0:
            c += term if k % 4 == 0 else -term
        else:
            s += term if k % 4 == 1 else -term
        k += 1
        term = term * t / k
        if abs(term) < D(10) ** -(getcontext().prec + 5) and k > 2:
            return c, s


def to_double(v):
    try:
        return float(v)
    except OverflowError:
        return math.inf if v > 0 else -math.inf


def hexd(v):
    return float(v).hex()


rows = []


def add(name, args, *values):
    rows.append(" ".join([name] + [hexd(a) for a in args] + [repr(to_double(v)) for v in values]))


def logu(lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


# betainc(x, a, b): one parameter above 1e5, the other below 1, x drawn around the mean (within a few standard
# deviations of the small parameter's side), in both orders, so that both tails and both fractions are used.
def betainc_points():
    pts = [(3.243609386264587e-07, 0.09292310935527279, 974831.6308478484),
           (0.9999978630934028, 854170.0212154257, 0.2368214872844662)]
    for _ in range(80):
        small, large = logu(1e-3, 0.999), logu(1e5, 1e9)
        t = logu(1e-3, 30) / large  # the distance from the end at the small parameter
        if rng.random() < 0.5:
            pts.append((t, small, large))  # mass near 0: x = t
        else:
            pts.append((1 - t, large, small))  # mass near 1: 1 - x = t
    for large in (1e5, 3.7e6, 2.5e8):  # beside the switch between the fractions, x = (a + 1)/(a + b + 2)
        for small in (0.01, 0.5, 0.97):
            s = (small + 1) / (small + large + 2)
            for f in (0.9, 1.0, 1.1):
                pts.append((s * f, small, large))
                pts.append((1 - s * f, large, small))
    for x, a, b in pts:
        if not 0 < x < 1:
            continue
        v = betainc(x, a, b)
        if v is not None and D(10) ** -300 < v:
            add("betainc", (x, a, b), v)


# gammainc(x, a) = P(a, x) at tiny x for every size of a (the result down to the subnormals' edge).
def gammainc_points():
    for x in (1e-300, 5e-300, 1e-200, 1e-100, 1e-30, 1e-17, 2.2e-16, 1e-12, 1e-8, 1e-5, 1e-3):
        for a in (1e-300, 1e-10, 0.1, 0.5, 1, 1.5, 2, 3.7, 9.9, 10, 17.5, 40):
            v = gammainc(x, a)
            if v > D("2.3e-308"):
                add("gammainc", (x, a), v)
        for a in (1, 0.5, 2):
            add("gammainc", (x, a), gammainc(x, a))
    for _ in range(40):
        x, a = logu(1e-300, 1e-2), logu(1e-3, 30)
        v = gammainc(x, a)
        if v > D("2.3e-308"):
            add("gammainc", (x, a), v)
    for x in (1e-300, 1e-20, 1e-10, 0.03, 0.2, 0.7):  # 1 - e^-x by its own series, x - x^2/2 + ...
        term, e, n = D(x), D(x), 1
        while abs(term) > e * D(10) ** -60:
            n += 1
            term = -term * D(x) / n
            e += term
        assert abs(gammainc(x, 1) - e) <= e * D(10) ** -45
        add("gammainc", (x, 1), e)


def dawson_asymptotic(y):
    """Dawson's integral D(y) = 1/(2y) sum_n (2n - 1)!!/(2 y^2)^n for y >= 27 (60 terms reach 1e-60)."""
    y = D(y)
    term, total = D(1), D(1)
    for n in range(1, 60):
        term *= D(2 * n - 1) / (2 * y * y)
        total += term
    return total / (2 * y)


# erf, erfc and erfcx on the imaginary axis (both signs of each part) and beside it (2xy <= 1), up to where erf
# overflows and past it; erfcx only on the axis.
def complex_points():
    for y in (0.5, 3, 6, 6.25, 7.5, 10, 15, 20, 26.5, 26.6):
        for x in (0.0, 5e-324, 1e-300, 1e-30, 1e-16, 1e-8, 1e-3, 0.5 / y):
            signs = ((1, 1), (-1, 1), (1, -1), (-1, -1)) if x in (0.0, 1e-8) else ((1, 1),)
            for sx, sy in signs:
                vals = complex_rows(sx * x, sy * y)
                for name, (re, im) in vals.items():
                    if name == "cerfcx" and x != 0:
                        continue
                    add(name, (sx * x, sy * y), re, im)
    sqrt_pi = PI.sqrt()
    for y in (26.7, 26.72, 27, 30, 100, 1e10, 1e300):  # erfi(y) = 2/sqrt(pi) e^(y^2) D(y) overflows from 26.72
        d = dawson_asymptotic(y)
        with localcontext() as c:
            c.prec = 80
            tail = (-D(y) * D(y)).exp()
            erfi = 2 / sqrt_pi * (D(y) * D(y)).exp() * d if y < 100 else D(10) ** 400
        for sy in (1, -1):
            add("cerf", (0.0, sy * y), 0, sy * erfi)
            add("cerfc", (0.0, sy * y), 1, -sy * erfi)
            add("cerfcx", (0.0, sy * y), tail, -sy * 2 * d / sqrt_pi)


def main():
    betainc_points()
    gammainc_points()
    complex_points()
    with open(OUT, "w") as f:
        f.write("# Generated by tools/specfun_edge_reference.py (Python decimal): do not edit.\n")
        f.write("# name, arguments (hexadecimal doubles), reference rounded to a double.\n")
        for r in rows:
            f.write(r + "\n")


if __name__ == "__main__":
    main()
