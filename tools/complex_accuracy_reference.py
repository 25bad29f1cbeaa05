#!/usr/bin/env python3
"""Writes tests/builtins/complex_accuracy_table.inc: every element-wise complex function at finite arguments over
the whole range of the doubles, against mpmath at 1000 digits from the exact value of each double input.

The points: the parts 0, -0, subnormals, 1e-300 ... 1e308 on each axis (so on and off every cut), points 1e-300,
1e-150, 1e-10 and one ulp from +-1 and +-i, points 1e-300, 1e-10 and 1 off the cuts from 2 to 1e308, subnormal
parts beside large ones, and random points (fixed seed) with log-uniform parts from 1e-320 to 1e308 and from 1e-3
to 1e3. A point whose value is infinite (a pole or a branch point) is left out; a part beyond the largest double
is written as an infinity of its sign.

On a cut a zero part chooses the side as the language does: asin and acos beyond +-1 take the side of the real
function (below the axis beyond 1, above it beyond -1), asinh beyond +-i likewise (right above i, left below -i),
atan and atanh follow the sign of the zero, the logarithms follow the sign of a zero imaginary part, sqrt takes
-0 as +0, and acosh is log(z + sqrt(z^2 - 1)): i*acos x on [-1, 1], asinh y + i*pi/2 on the imaginary axis, the
principal value on the right half-plane, +-pi*i - acosh(-z) on the left (the sign of pi that of -y, + for y = 0). The reciprocal inverse functions are f(1/z), 1/z carrying
the sign of x in its real zero and the opposite sign of y in its imaginary zero. The value is taken 1e-700 beside
the cut on the chosen side.

The real axis of sinc, of the degree functions sind, cosd, tand, cscd, secd, cotd and of csch and sech beyond
the overflow of sinh and cosh is left out: there a complex argument with a zero imaginary part answers as the
real function does (sin(pi*x)/(pi*x), sin(x*pi/180) with exact zeros at multiples of 180, 1/sinh x).

    tools/complex_accuracy_reference.py [OUT]   (default tests/builtins/complex_accuracy_table.inc)
"""
import math
import os
import random
import sys

import mpmath
from mpmath import mp, mpf, mpc

mp.dps = 1000
EPS = mpf(10) ** -700
DEG = mp.pi / 180

# name, base function, kind: 'f' forward (no cut), 'd' degrees forward, 'r' reciprocal forward, 'i' inverse,
# 'q' inverse of the reciprocal, 'D' inverse in degrees, 'Q' inverse of the reciprocal in degrees.
FUNCTIONS = [
    ("exp", "exp", "f"), ("expm1", "expm1", "f"), ("log", "log", "i"), ("log10", "log10", "i"),
    ("log2", "log2", "i"), ("log1p", "log1p", "i"), ("sqrt", "sqrt", "i"),
    ("sin", "sin", "f"), ("cos", "cos", "f"), ("tan", "tan", "f"), ("csc", "sin", "r"), ("sec", "cos", "r"),
    ("cot", "tan", "r"), ("asin", "asin", "i"), ("acos", "acos", "i"), ("atan", "atan", "i"),
    ("acsc", "asin", "q"), ("asec", "acos", "q"), ("acot", "atan", "q"), ("sinc", "sinc", "f"),
    ("sinh", "sinh", "f"), ("cosh", "cosh", "f"), ("tanh", "tanh", "f"), ("csch", "sinh", "r"),
    ("sech", "cosh", "r"), ("coth", "tanh", "r"), ("asinh", "asinh", "i"), ("acosh", "acosh", "i"),
    ("atanh", "atanh", "i"), ("acsch", "asinh", "q"), ("asech", "acosh", "q"), ("acoth", "atanh", "q"),
    ("sind", "sin", "d"), ("cosd", "cos", "d"), ("tand", "tan", "d"), ("cscd", "sin", "dr"),
    ("secd", "cos", "dr"), ("cotd", "tan", "dr"), ("asind", "asin", "D"), ("acosd", "acos", "D"),
    ("atand", "atan", "D"), ("acscd", "asin", "Q"), ("asecd", "acos", "Q"), ("acotd", "atan", "Q"),
]

SINGULAR = object()  # a pole or branch point: the value is infinite


def sgn(neg):
    return -1 if neg else 1


class Arg:
    """A complex argument of exact parts, with the sign bits of its parts (they matter where a part is 0)."""

    def __init__(self, x, y, nx, ny):
        self.x, self.y, self.nx, self.ny = x, y, nx, ny

    def z(self, dx=0, dy=0):
        return mpc(self.x + dx * EPS, self.y + dy * EPS)


def of_double(x, y):
    return Arg(mpf(x), mpf(y), math.copysign(1, x) < 0, math.copysign(1, y) < 0)


def reciprocal(a):
    """1/z exactly, its zero parts signed as the language's reciprocal signs them."""
    w = 1 / a.z()
    return Arg(w.real, w.imag, a.nx, not a.ny)


def principal(name, z):
    """The principal value. The inverse functions are written out as logarithms of square roots whose cuts give
    the principal cuts, so that a part hundreds of orders below the other keeps its sign (mpmath's own acosh
    loses the imaginary part of 1/(1e300 + 1e-300i))."""
    one, i = mpc(1), mpc(0, 1)
    if name == "asin":
        return -i * mpmath.log(i * z + mpmath.sqrt(one - z) * mpmath.sqrt(one + z))
    if name == "acos":
        return -i * mpmath.log(z + i * mpmath.sqrt(one - z) * mpmath.sqrt(one + z))
    if name == "asinh":
        return -i * principal("asin", i * z)
    if name == "acosh":
        return mpmath.log(z + mpmath.sqrt(z + one) * mpmath.sqrt(z - one))
    if name == "atanh":
        return (mpmath.log(one + z) - mpmath.log(one - z)) / 2
    if name == "atan":
        return -i * principal("atanh", i * z)
    if name == "expm1":
        return mpmath.expm1(z)
    if name == "log1p":
        return mpmath.log1p(z)
    if name == "log10":
        return mpmath.log(z) / mpmath.log(10)
    if name == "log2":
        return mpmath.log(z) / mpmath.log(2)
    if name == "sinc":  # sin(pi*z) with the real part reduced exactly modulo 2 first
        return mpc(1) if z == 0 else mpmath.sin(mp.pi * mpc(mpmath.fmod(z.real, 2), z.imag)) / (mp.pi * z)
    return getattr(mpmath, name)(z)


def inverse(name, a):
    """The inverse function (or logarithm, sqrt) at a, on a cut from the side the language takes."""
    x, y = a.x, a.y
    if name in ("log", "log10", "log2", "log1p", "sqrt"):
        edge = -1 if name == "log1p" else 0
        if y == 0 and x < edge:
            return principal(name, a.z(0, -1 if (a.ny and name != "sqrt") else 1))
        if y == 0 and x == edge:
            return SINGULAR if name != "sqrt" else mpc(0)
        return principal(name, a.z())
    if name in ("asin", "acos"):
        if y == 0 and abs(x) > 1:
            return principal(name, a.z(0, -1 if x > 0 else 1))
        return principal(name, a.z())
    if name == "asinh":
        if x == 0 and abs(y) > 1:
            return principal(name, a.z(1 if y > 0 else -1, 0))
        return principal(name, a.z())
    if name == "atan":
        if x == 0 and abs(y) == 1:
            return SINGULAR
        if x == 0 and abs(y) > 1:
            return principal(name, a.z(sgn(a.nx), 0))
        return principal(name, a.z())
    if name == "atanh":
        if y == 0 and abs(x) == 1:
            return SINGULAR
        if y == 0 and abs(x) > 1:
            return principal(name, a.z(0, sgn(a.ny)))
        return principal(name, a.z())
    if name == "acosh":
        if y == 0 and abs(x) <= 1:
            return mpc(0, mpmath.acos(x))
        if x < 0:
            r = inverse("acosh", Arg(-x, -y, not a.nx, not a.ny))
            return -r + mpc(0, -mp.pi if y > 0 else mp.pi)
        if x == 0 and y < 0:  # w^2 - 1 negative with a zero imaginary part: the root +i*sqrt(y^2 + 1)
            return -principal(name, a.z())
        return principal(name, a.z())
    raise ValueError(name)


def value(fn, base, kind, a):
    if kind == "f":
        return principal(base, a.z())
    if kind == "i":
        return inverse(base, a)
    if kind == "r":
        v = principal(base, a.z())
        return SINGULAR if v == 0 else 1 / v
    if kind in ("d", "dr"):  # the real part reduced exactly modulo 360 degrees first
        v = principal(base, mpc(mpmath.fmod(a.x, 360), a.y) * DEG)
        if kind == "d":
            return v
        return SINGULAR if v == 0 else 1 / v
    if kind in ("q", "Q", "D"):
        if kind != "D" and a.x == 0 and a.y == 0:
            return SINGULAR
        v = inverse(base, reciprocal(a) if kind != "D" else a)
        if v is SINGULAR or kind == "q":
            return v
        return v * 180 / mp.pi
    raise ValueError(kind)


def skipped(fn, kind, x, y):
    if y != 0:
        return False
    if fn == "sinc" or kind in ("d", "dr"):
        return True
    return fn in ("csch", "sech") and abs(x) > 709


def points():
    pts = []
    mags = [0.0, 5e-324, 1e-310, 1e-300, 1e-150, 1e-20, 1e-10, 0.25, 0.5, 1 - 2 ** -53, 1.0, 1 + 2 ** -52, 2.0,
            10.0, 709.8, 1e4, 1e6, 1e8, 1e10, 1e16, 1e150, 1e300, 1e308]
    for m in mags:  # on both axes, both signs, both zeros beside
        for s in (1, -1):
            for z in (0.0, -0.0):
                pts += [(s * m, z), (z, s * m)]
    for offset in (5e-324, 1e-300, 1e-150, 1e-10):  # beside the branch points +-1 and +-i
        for s in (1, -1):
            for t in (1, -1):
                pts += [(s * 1.0, t * offset), (t * offset, s * 1.0)]
    for near in (1 - 2 ** -53, 1 + 2 ** -52):
        for s in (1, -1):
            pts += [(s * near, 1e-300), (1e-300, s * near), (s * near, -1e-10), (-1e-10, s * near)]
    for m in (2.0, 1e4, 1e8, 1e16, 1e150, 1e300, 1e308):  # just off the cuts
        for off in (1e-300, 1e-10, 1.0):
            for s in (1, -1):
                for t in (1, -1):
                    pts += [(s * m, t * off), (t * off, s * m)]
    for small in (5e-324, 1e-310, 1e-320):  # subnormal parts beside large ones
        for big in (1.0, 30.0, 709.8, 1e4, 1e308):
            for s in (1, -1):
                pts += [(small, s * big), (s * big, small), (-small, s * big)]
    rng = random.Random(196)
    for _ in range(120):
        pts.append(tuple(rng.choice((1, -1)) * 10 ** rng.uniform(-320, 308) for _ in range(2)))
    for _ in range(60):
        pts.append(tuple(rng.choice((1, -1)) * 10 ** rng.uniform(-3, 3) for _ in range(2)))
    seen, out = set(), []
    for x, y in pts:
        key = (x.hex(), y.hex())
        if key not in seen:
            seen.add(key)
            out.append((x, y))
    return out


def to_double(v):
    """The double nearest the part; beyond the largest double an infinity of its sign."""
    if abs(v) >= mpf(2) ** 1024 * (1 - mpf(2) ** -54):
        return math.copysign(math.inf, v)
    return float(mpmath.nstr(v, 30, strip_zeros=False)) if v != 0 else 0.0


def hexf(v):
    if math.isinf(v):
        return "kInfinity" if v > 0 else "-kInfinity"
    return v.hex()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "builtins",
                                                                   "complex_accuracy_table.inc")
    pts = points()
    lines = ["// Generated by tools/complex_accuracy_reference.py (mpmath, 800 digits): do not edit.",
             "// Points: {x, y}; then per function its name and one {re, im} per point, or kSkip where the",
             "// value is infinite or the real function answers on the real axis.", "",
             "constexpr int kPointCount = %d;" % len(pts),
             "struct FunctionTable {", "  const char* name;", "  Expected values[kPointCount];", "};", "",
             "const double kPoints[kPointCount][2] = {"]
    for x, y in pts:
        lines.append("    {%s, %s}," % (hexf(x), hexf(y)))
    lines.append("};")
    lines.append("")
    lines.append("const FunctionTable kTables[] = {")
    for fn, base, kind in FUNCTIONS:
        lines.append('    {"%s", {' % fn)
        row = []
        for x, y in pts:
            a = of_double(x, y)
            v = SINGULAR if skipped(fn, kind, x, y) else value(fn, base, kind, a)
            if v is SINGULAR:
                row.append("kSkip")
                continue
            re, im = to_double(v.real), to_double(v.imag)
            row.append("{%s, %s}" % (hexf(re), hexf(im)))
        for i in range(0, len(row), 3):
            lines.append("        " + ", ".join(row[i:i + 3]) + ",")
        lines.append("    }},")
    lines.append("};")
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%d points, %d functions -> %s" % (len(pts), len(FUNCTIONS), out_path))


if __name__ == "__main__":
    main()
