#!/usr/bin/env python3
"""Writes two generated language tests of singular values, eigenvalues and matrix functions:

- tests/lang/linalg_spectral_fixtures.zia, run with and without the standard table, so that both the LAPACK
  rows and the engine's own kernels must reproduce it: svd, rank, cond, eig, expm, sqrtm and logm;
- tests/lang/lapack_spectral_fixtures.zia, for what only the LAPACK table has: eig of a pencil (A, B).

Every matrix is built from its answer: A = U*diag(s)*V' with rational orthogonal or unitary U and V (so the
singular values are s), A = P*D*inv(P) (so the eigenvalues are D and expm(A) = P*exp(D)*inv(P)), A = X*X with
X's eigenvalues in the right half plane (so sqrtm(A) = X), A = P*exp(D)*inv(P) (so logm(A) = P*D*inv(P)).
Products and inverses are exact rational arithmetic; only exp, cos and sin of the few matrix-function cases are
floating point, printed with 17 significant digits. Eigenvalues come in no promised order, so those cases compare
sorted real and imaginary parts.

Run from the repository root: python3 tools/spectral_fixtures.py
"""
import math
import os
import sys
from fractions import Fraction as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lapack_fixtures import C, ctrans, inverse, lift, literal, mat, mul, write_fixtures  # noqa: E402

# Rational orthogonal and unitary matrices.
ROT = mat([[F(3, 5), F(-4, 5)], [F(4, 5), F(3, 5)]])
ROT_B = mat([[F(5, 13), F(12, 13)], [F(-12, 13), F(5, 13)]])
ORTH3 = mat([[F(1, 3), F(2, 3), F(2, 3)], [F(2, 3), F(1, 3), F(-2, 3)], [F(2, 3), F(-2, 3), F(1, 3)]])
ORTH3_B = mat([[F(2, 7), F(3, 7), F(6, 7)], [F(3, 7), F(-6, 7), F(2, 7)], [F(6, 7), F(2, 7), F(-3, 7)]])
UNIT2 = mat([[F(3, 5), C(0, F(4, 5))], [C(0, F(4, 5)), F(3, 5)]])

P2 = mat([[1, 2], [1, 3]])
P3 = mat([[1, 1, 0], [0, 1, 1], [1, 0, 2]])
P2C = mat([[1, C(0, 1)], [C(1, 1), 2]])


def diag(values, rows=None, cols=None):
    rows = rows or len(values)
    cols = cols or len(values)
    return [[lift(values[i]) if i == j and i < len(values) else C(0) for j in range(cols)] for i in range(rows)]


def similar(p, d):
    return mul(mul(p, d), inverse(p))


def column(values):
    return [[lift(v)] for v in values]


def real_literal_float(rows):
    """A real matrix of floats, 17 significant digits."""
    return "[" + "; ".join(" ".join("%.17g" % x for x in row) for row in rows) + "]"


def to_float(a):
    return [[float(x.re) for x in row] for row in a]


def exp_similar(p, d_values):
    """P*diag(exp(d))*inv(P) in floating point from the exact P and inv(P)."""
    pi = inverse(p)
    n = len(p)
    e = [math.exp(v) for v in d_values]
    return [[sum(float(p[i][k].re) * e[k] * float(pi[k][j].re) for k in range(n)) for j in range(n)]
            for i in range(n)]


def svd_cases():
    out = []
    for name, u, s, v, m, n in [
        ("svd real 2", ROT, [5, 2], ROT_B, 2, 2),
        ("svd real 3", ORTH3, [6, 3, 1], ORTH3_B, 3, 3),
        ("svd tall", ORTH3, [5, 2], ROT, 3, 2),
        ("svd wide", ROT, [4, 1], ORTH3_B, 2, 3),
        ("svd complex 2", UNIT2, [3, 1], ROT, 2, 2),
    ]:
        a = mul(mul(u, diag(s, m, n)), ctrans(v))
        out.append((name, "svd(%s)" % literal(a), literal(column(s))))
    low = mul(mul(ORTH3, diag([4, 1, 0])), ctrans(ORTH3_B))
    out.append(("rank deficient 3", "rank(%s)" % literal(low), "[2]"))
    out.append(("rank tall", "rank(%s)" % literal(mul(mul(ORTH3, diag([5, 2], 3, 2)), ROT)), "[2]"))
    out.append(("cond real 3", "cond(%s)" % literal(mul(mul(ORTH3, diag([6, 3, 1])), ctrans(ORTH3_B))), "[6]"))
    out.append(("cond wide", "cond(%s)" % literal(mul(mul(ROT, diag([4, 1], 2, 3)), ctrans(ORTH3_B))), "[4]"))
    out.append(("cond complex", "cond(%s)" % literal(mul(mul(UNIT2, diag([3, 1])), ctrans(ROT))), "[3]"))
    return out


def sorted_parts(values):
    re = sorted(lift(v).re for v in values)
    im = sorted(lift(v).im for v in values)
    return literal(column(re)), literal(column(im))


def eig_cases():
    out = []
    for name, a, values in [
        ("eig symmetric 3", similar(ORTH3, diag([-2, 1, 5])), [-2, 1, 5]),
        ("eig real 2", similar(P2, diag([2, -1])), [2, -1]),
        ("eig real 3", similar(P3, diag([3, -1, F(1, 2)])), [3, -1, F(1, 2)]),
        ("eig real pair", similar(P2, mat([[1, -2], [2, 1]])), [C(1, 2), C(1, -2)]),
        ("eig complex 2", similar(P2C, diag([C(1, 2), C(3, -1)])), [C(1, 2), C(3, -1)]),
    ]:
        re, im = sorted_parts(values)
        out.append((name + " re", "sort(real(eig(%s)))" % literal(a), re))
        out.append((name + " im", "sort(imag(eig(%s)))" % literal(a), im))
    return out


def function_cases():
    out = []
    for name, x in [("sqrtm real", mat([[4, 1], [0, 9]])), ("sqrtm real 3", mat([[2, 1, 0], [0, 3, 1], [1, 0, 4]])),
                    ("sqrtm complex", mat([[C(2, 1), 1], [0, C(3, -1)]]))]:
        out.append((name, "sqrtm(%s)" % literal(mul(x, x)), literal(x)))
    out.append(("expm similar", "expm(%s)" % literal(similar(P2, diag([1, -2]))),
                real_literal_float(exp_similar(P2, [1, -2]))))
    out.append(("expm symmetric 3", "expm(%s)" % literal(similar(ORTH3, diag([F(1, 2), -1, 2]))),
                real_literal_float(exp_similar(ORTH3, [F(1, 2), -1, 2]))))
    out.append(("logm similar", "logm(%s)" % real_literal_float(exp_similar(P2, [1, F(1, 2)])),
                literal(similar(P2, diag([1, F(1, 2)])))))
    out.append(("logm symmetric 3", "logm(%s)" % real_literal_float(exp_similar(ORTH3, [F(1, 4), 2, -1])),
                literal(similar(ORTH3, diag([F(1, 4), 2, -1])))))
    # e times a rotation by pi/3: its logarithm is [1 -pi/3; pi/3 1].
    c, s = math.e * 0.5, math.e * math.sqrt(3) / 2
    t = math.pi / 3
    out.append(("logm rotation", "logm(%s)" % real_literal_float([[c, -s], [s, c]]),
                real_literal_float([[1, -t], [t, 1]])))
    return out


def pencil_cases():
    out = []
    b2 = mat([[2, 1], [0, 1]])
    b3 = mat([[1, 0, 1], [2, 1, 0], [0, 1, 3]])
    for name, b, p, d, values in [
        ("eig pencil real 2", b2, P2, diag([3, F(-1, 2)]), [3, F(-1, 2)]),
        ("eig pencil real 3", b3, P3, diag([1, 2, -4]), [1, 2, -4]),
        ("eig pencil real pair", b2, P2, mat([[0, -3], [3, 0]]), [C(0, 3), C(0, -3)]),
        ("eig pencil complex", mat([[1, C(0, 1)], [0, 2]]), P2C, diag([C(0, 1), 2]), [C(0, 1), 2]),
    ]:
        a = mul(b, similar(p, d))
        re, im = sorted_parts(values)
        out.append((name + " re", "sort(real(eig(%s, %s)))" % (literal(a), literal(b)), re))
        out.append((name + " im", "sort(imag(eig(%s, %s)))" % (literal(a), literal(b)), im))
    return out


HEADER = """%% Generated by tools/spectral_fixtures.py: %s
%% Each case compares its result with the expected matrix: same size, relative difference within 1e-12.
"""


def main():
    write_fixtures("linalg_spectral_fixtures",
                   HEADER % "matrices built from their singular values, eigenvalues and functions.",
                   svd_cases() + eig_cases() + function_cases())
    write_fixtures("lapack_spectral_fixtures", HEADER % "pencils built from their eigenvalues.", pencil_cases())


if __name__ == "__main__":
    main()
