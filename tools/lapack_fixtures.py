#!/usr/bin/env python3
"""Writes tests/lang/lapack_fixtures.zia: matrix products, inverses, determinants, reciprocal condition
numbers and pseudo-inverses of small real and complex matrices, with the expected values worked out here in
exact rational arithmetic (Gauss-Jordan elimination on fractions, no floating point), so that they do not
depend on any numerical library. The language program compares each result with its expected value within a
relative tolerance and prints one line per case.

Run from the repository root: python3 tools/lapack_fixtures.py
"""
from fractions import Fraction as F
import os


class C:
    """A complex number with rational parts."""

    def __init__(self, re, im=0):
        self.re, self.im = F(re), F(im)

    def __add__(self, o):
        o = lift(o)
        return C(self.re + o.re, self.im + o.im)

    def __sub__(self, o):
        o = lift(o)
        return C(self.re - o.re, self.im - o.im)

    def __mul__(self, o):
        o = lift(o)
        return C(self.re * o.re - self.im * o.im, self.re * o.im + self.im * o.re)

    def __truediv__(self, o):
        o = lift(o)
        d = o.re * o.re + o.im * o.im
        return C((self.re * o.re + self.im * o.im) / d, (self.im * o.re - self.re * o.im) / d)

    def __neg__(self):
        return C(-self.re, -self.im)

    def conj(self):
        return C(self.re, -self.im)

    def is_zero(self):
        return self.re == 0 and self.im == 0

    def abs2(self):
        return self.re * self.re + self.im * self.im


def lift(x):
    return x if isinstance(x, C) else C(x)


def mat(rows):
    return [[lift(x) for x in r] for r in rows]


def shape(a):
    return len(a), len(a[0])


def mul(a, b):
    m, k = shape(a)
    k2, n = shape(b)
    assert k == k2
    return [[sum((a[i][t] * b[t][j] for t in range(k)), C(0)) for j in range(n)] for i in range(m)]


def ctrans(a):
    m, n = shape(a)
    return [[a[i][j].conj() for i in range(m)] for j in range(n)]


def inverse(a):
    """Gauss-Jordan with exact pivots; None when singular."""
    n = len(a)
    w = [row[:] + [C(1 if i == j else 0) for j in range(n)] for i, row in enumerate(a)]
    for c in range(n):
        p = next((r for r in range(c, n) if not w[r][c].is_zero()), None)
        if p is None:
            return None
        w[c], w[p] = w[p], w[c]
        piv = w[c][c]
        w[c] = [x / piv for x in w[c]]
        for r in range(n):
            if r != c and not w[r][c].is_zero():
                f = w[r][c]
                w[r] = [x - f * y for x, y in zip(w[r], w[c])]
    return [row[n:] for row in w]


def det(a):
    """Laplace expansion along the first row (independent of elimination)."""
    n = len(a)
    if n == 1:
        return a[0][0]
    total = C(0)
    for j in range(n):
        minor = [row[:j] + row[j + 1:] for row in a[1:]]
        term = a[0][j] * det(minor)
        total = total + term if j % 2 == 0 else total - term
    return total


def modulus(x):
    """|x| exactly; the fixtures use complex entries whose moduli are rational."""
    q = x.abs2()
    num, den = isqrt_exact(q.numerator), isqrt_exact(q.denominator)
    return F(num, den)


def isqrt_exact(v):
    r = int(round(v ** 0.5))
    while r * r > v:
        r -= 1
    while (r + 1) * (r + 1) <= v:
        r += 1
    assert r * r == v, "modulus not rational"
    return r


def norm1(a):
    """Largest column sum of moduli."""
    m, n = shape(a)
    return max(sum((modulus(a[i][j]) for i in range(m)), F(0)) for j in range(n))


def pinv_full_rank(a):
    """(A^H A)^-1 A^H for full column rank, A^H (A A^H)^-1 for full row rank."""
    m, n = shape(a)
    ah = ctrans(a)
    if m >= n:
        return mul(inverse(mul(ah, a)), ah)
    return mul(ah, inverse(mul(a, ah)))


def pinv_rank_one(a):
    """A = u v^H has pinv A^H / ||A||_F^2."""
    f = sum((x.abs2() for row in a for x in row), F(0))
    return [[x / f for x in row] for row in ctrans(a)]


def literal_number(x):
    def frac(q):
        return str(q.numerator) if q.denominator == 1 else "%d/%d" % (q.numerator, q.denominator)

    if x.im == 0:
        return frac(x.re)
    im = frac(abs(x.im))
    sign = "-" if x.im < 0 else "+"
    if x.re == 0:
        return "%s(%s)*1i" % ("-" if x.im < 0 else "", im)
    return "(%s %s (%s)*1i)" % (frac(x.re), sign, im)


def literal(a):
    return "[" + "; ".join(" ".join(literal_number(x) for x in row) for row in a) + "]"


REAL3 = mat([[2, -1, 0], [-1, 2, -1], [0, -1, 2]])
REAL3B = mat([[1, 2, 3], [4, 5, 6], [7, 8, 10]])
REAL4 = mat([[0, 2, 1, 3], [1, 0, 2, 1], [3, 1, 0, 2], [2, 3, 1, 0]])
TALL = mat([[1, 2], [3, 4], [5, 6]])
WIDE = mat([[1, 0, 2], [-1, 3, 1]])
CPLX2 = mat([[C(1, 1), 2], [3, C(4, -2)]])
CPLX3 = mat([[2, C(0, 1), 0], [C(0, -1), 3, C(1, 1)], [0, C(1, -1), 4]])
CPLX_TALL = mat([[C(1, 2), 0], [C(0, -1), 3], [2, C(1, 1)]])
CPLX_PYTH = mat([[C(3, 4), 5], [0, C(0, 5)]])  # every modulus of it and its inverse is rational
RANK1 = mat([[1, 2], [2, 4]])
CPLX_RANK1 = mat([[1, C(0, 1)], [2, C(0, 2)], [C(1, 1), C(-1, 1)]])


def cases():
    out = []
    for name, a, b in [
        ("mtimes tall*wide", TALL, WIDE),
        ("mtimes wide*tall", WIDE, TALL),
        ("mtimes column*row", mat([[1], [2], [3]]), mat([[4, 5]])),
        ("mtimes row*column", mat([[1, 2, 3]]), mat([[4], [5], [6]])),
        ("mtimes real*complex", TALL, CPLX2),
        ("mtimes complex*real", CPLX_TALL, WIDE),
        ("mtimes complex*complex", CPLX_TALL, CPLX2),
        ("mtimes complex square", CPLX3, CPLX3),
    ]:
        out.append((name, "%s * %s" % (literal(a), literal(b)), literal(mul(a, b))))
    for name, a in [("inv real 3", REAL3), ("inv real 3b", REAL3B), ("inv real 4 pivoting", REAL4),
                    ("inv complex 2", CPLX2), ("inv complex 3", CPLX3)]:
        out.append((name, "inv(%s)" % literal(a), literal(inverse(a))))
    for name, a in [("det real 3", REAL3), ("det real 3b", REAL3B), ("det real 4 pivoting", REAL4),
                    ("det complex 2", CPLX2), ("det complex 3", CPLX3)]:
        out.append((name, "det(%s)" % literal(a), literal([[det(a)]])))
    for name, a in [("rcond real 3", REAL3), ("rcond real 3b", REAL3B), ("rcond real 4", REAL4),
                    ("rcond complex 2", CPLX_PYTH)]:
        r = 1 / (norm1(a) * norm1(inverse(a)))
        out.append((name, "rcond(%s)" % literal(a), literal([[C(r)]])))
    for name, a, p in [("pinv tall", TALL, pinv_full_rank(TALL)), ("pinv wide", WIDE, pinv_full_rank(WIDE)),
                       ("pinv complex tall", CPLX_TALL, pinv_full_rank(CPLX_TALL)),
                       ("pinv complex wide", ctrans(CPLX_TALL), pinv_full_rank(ctrans(CPLX_TALL))),
                       ("pinv rank one", RANK1, pinv_rank_one(RANK1)),
                       ("pinv complex rank one", CPLX_RANK1, pinv_rank_one(CPLX_RANK1)),
                       ("pinv complex rank one wide", ctrans(CPLX_RANK1), pinv_rank_one(ctrans(CPLX_RANK1)))]:
        out.append((name, "pinv(%s)" % literal(a), literal(p)))
    return out


HEADER = """% Generated by tools/lapack_fixtures.py: expected values worked out in exact rational arithmetic.
% Each case compares its result with the expected matrix: same size, relative difference within 1e-12.
"""

CHECK = """
function check(name, got, want)
  s = size(got);
  w = size(want);
  if s(1) ~= w(1) || s(2) ~= w(2)
    fprintf('%s: size %dx%d, expected %dx%d\\n', name, s(1), s(2), w(1), w(2));
    return
  end
  d = got - want;
  err = sum(d(:) .* conj(d(:)));
  scale = sum(want(:) .* conj(want(:)));
  if scale < 1
    scale = 1;
  end
  if err <= 1e-24 * scale
    fprintf('%s: ok\\n', name);
  else
    fprintf('%s: squared relative error %g\\n', name, err / scale);
  end
end
"""


def write_fixtures(area, header, case_list):
    """Writes tests/lang/<area>.zia (one check a case, then the checking function) and its expected output."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    lines = [header]
    expected = []
    for name, expr, want in case_list:
        lines.append("check('%s', %s, %s)\n" % (name, expr, want))
        expected.append("%s: ok\n" % name)
    lines.append(CHECK)
    with open(os.path.join(root, "tests", "lang", area + ".zia"), "w") as f:
        f.write("".join(lines))
    with open(os.path.join(root, "tests", "lang", area + ".out"), "w") as f:
        f.write("".join(expected))


def main():
    write_fixtures("lapack_fixtures", HEADER, cases())


if __name__ == "__main__":
    main()
