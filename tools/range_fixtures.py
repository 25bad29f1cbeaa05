#!/usr/bin/env python3
"""Writes tests/lang/ranges_exact.zia and its expected output: ranges start:step:stop of every class over
generated bases, steps (negative and tiny among them) and lengths (past 65535 among them), each checked
against values worked out here.

The count of a floating range is the language's rule, a computation in doubles that Python floats repeat
exactly: n = floor((stop - start + step) / step * (1 + 1000 * 2^-52)). Element k (from 0) is start + k*step
computed exactly in rational arithmetic and rounded once to double (then to single for single ranges); the
first element is the start; the last is the stop itself when the quotient above lies within the same
tolerance of n, or when start + (n-1)*step passes the stop. Integer ranges are exact: n = trunc((stop -
start) / step) + 1 on the mathematical values.

The language program compares the element count, a sample of elements (first, last, around 2^16, the
middle, seeded random places) with the values below, and walks the range with for loops that must see
exactly the expanded elements; the test runs at optimisation levels 0 and 4.

Run from the repository root: python3 tools/range_fixtures.py
"""
from fractions import Fraction as F
import math
import os
import random
import struct

TOLERANCE = float.fromhex("0x1.00000000003e8p+0")
SAMPLES = 24


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def count(start, step, stop):
    q = (stop - start + step) / step
    assert not q > 2.0 ** 63, "count beyond the language's limit"
    m = q * TOLERANCE
    return int(math.floor(m)) if m >= 1 else 0


def elements(start, step, stop, single):
    """Count and a function giving element k (0-based) of the floating range."""
    n = count(start, step, stop)
    rnd = f32 if single else (lambda x: x)
    if n <= 1:
        last = start
    else:
        exact_last = float(F(start) + (n - 1) * F(step))
        q = (stop - start + step) / step
        reached = q <= float(n) * TOLERANCE
        passed = exact_last > stop if step > 0 else exact_last < stop
        last = stop if reached or passed else exact_last

    def at(k):
        if k == 0:
            return rnd(start)
        if k == n - 1:
            return rnd(last)
        return rnd(float(F(start) + k * F(step)))

    return n, at


def literal(x):
    if x == 0:
        return "-0" if math.copysign(1, x) < 0 else "0"
    text = repr(x)
    return "(" + text + ")" if text.startswith("-") else text


def sample(n, rng):
    picks = {k for k in (0, 1, 2, n // 2, n - 3, n - 2, n - 1, 65534, 65535, 65536, 65537) if 0 <= k < n}
    while len(picks) < min(SAMPLES, n):
        picks.add(rng.randrange(n))
    return sorted(picks)


FLOAT_CASES = [
    # name, start, step, stop (as the language reads them), single
    ("tenths to 1", "0", "0.1", "1", False),
    ("thousandths to 1000", "0", "0.001", "1000", False),
    ("tenths down to 0", "1", "-0.1", "0", False),
    ("sevenths of 2.1", "0", "0.7", "2.1", False),
    ("hundredths -1 to 1", "-1", "0.01", "1", False),
    ("thirds", "0", "1/3", "100", False),
    ("tiny step near 1", "1", "1e-12", "1.0000000001", False),
    ("tiny numbers", "1e-300", "1e-302", "2e-300", False),
    ("large base", "1e15", "0.5", "1e15+40000", False),
    ("step short of the stop", "0", "0.3", "1", False),
    ("negative step past 2^16", "5", "-0.0001", "-2", False),
    ("pi steps", "0", "pi/8", "20*pi", False),
    ("integer-valued 2^16+1", "1", "1", "65537", False),
    ("single tenths", "0", "0.1", "1", True),
    ("single quarters down", "10", "-0.25", "-10", True),
    ("single past 2^16", "0", "0.125", "9000", True),
]


def eval_operand(text):
    """The double the language makes of an operand text (a literal or a simple expression of literals)."""
    return float(eval(text.replace("pi", "math.pi"), {"math": math}))


def generated_float_cases(rng):
    cases = []
    bases = [0.0, -2.5, 0.1, 123.456, -1e-9, 7.0, 1e6]
    steps = [0.1, -0.1, 0.05, -0.003, 1e-7, 2.5, -1.0 / 3, 0.2]
    lengths = [0, 1, 2, 3, 17, 1000, 65535, 65536, 65537, 70000]
    for i in range(14):
        base, step, length = rng.choice(bases), rng.choice(steps), rng.choice(lengths)
        frac = rng.choice([0.0, 0.0, 0.5, 0.999])
        stop = base + (length - 1 + frac) * step  # in doubles, as a person types a computed stop
        cases.append(("generated %d" % i, repr(base), repr(step), repr(stop), rng.random() < 0.25))
    return cases


INT_CASES = [
    # name, class, start, step, stop
    ("int8 by 3", "int8", -128, 3, 127),
    ("int8 down", "int8", 127, -5, -128),
    ("uint8 full", "uint8", 0, 1, 255),
    ("int16 past 2^16 values", "int16", -32768, 1, 32767),
    ("uint16 by 7", "uint16", 3, 7, 65535),
    ("int32 long", "int32", -100000, 3, 100000),
    ("int64 near 2^62", "int64", 2 ** 62, 2 ** 40 + 1, 2 ** 62 + 2 ** 56),
    ("uint64 top", "uint64", 2 ** 64 - 2 ** 20, 4099, 2 ** 64 - 1),
    ("int32 empty", "int32", 5, 1, 4),
]


def int_literal(cls, v):
    return "%d%s" % (v, cls) if cls in ("int64", "uint64") else "%s(%d)" % (cls, v)


HEADER = """% Generated by tools/range_fixtures.py: counts and elements worked out in exact rational arithmetic.
% Each case checks the element count, a sample of elements and for loops over the same range.
"""

CHECK = """
function check(name, a, s, b, n, idx, want)
  x = a:s:b;
  if numel(x) ~= n
    fprintf('%s: %d elements, expected %d\\n', name, numel(x), n);
    return
  end
  if n > 0 && ~isequal(class(x), class(a))
    fprintf('%s: class %s\\n', name, class(x));
    return
  end
  wrong = find(x(idx) ~= want);
  if ~isempty(wrong)
    fprintf('%s: element %d is %.17g, expected %.17g\\n', name, idx(wrong(1)), double(x(idx(wrong(1)))), double(want(wrong(1))));
    return
  end
  % The loop over the range itself (makeRange), scalar body.
  k = 0;
  bad = 0;
  for t = a:s:b
    k = k + 1;
    if t ~= x(k)
      bad = bad + 1;
    end
  end
  if k ~= n || bad ~= 0
    fprintf('%s: the loop made %d passes, %d differing\\n', name, k, bad);
    return
  end
  % A body that leaves the scalar paths.
  if n <= 3000
    k = 0;
    for t = a:s:b
      k = k + 1;
      c = {t};
      if ~isequal(c{1}, x(k)) || ~isequal(class(t), class(x))
        bad = bad + 1;
      end
    end
    if k ~= n || bad ~= 0
      fprintf('%s: the general loop made %d passes, %d differing\\n', name, k, bad);
      return
    end
  end
  % An empty body leaves the last element (level 4 skips to it).
  t = [];
  for t = a:s:b
  end
  if n > 0 && ~isequal(t, x(end))
    fprintf('%s: an empty loop ends at %.17g\\n', name, double(t));
    return
  end
  fprintf('%s: ok\\n', name);
end
"""


def main():
    rng = random.Random(20261218)
    lines, expected = [HEADER], []
    for name, a_text, s_text, b_text, single in FLOAT_CASES + generated_float_cases(rng):
        a, s, b = eval_operand(a_text), eval_operand(s_text), eval_operand(b_text)
        if single:
            a, s, b = f32(a), f32(s), f32(b)
            ops = ["single(%s)" % literal(v) for v in (a, s, b)]
        else:
            ops = [a_text if a_text[0] != "-" else "(" + a_text + ")", "(" + s_text + ")", "(" + b_text + ")"]
        n, at = elements(a, s, b, single)
        idx = sample(n, rng)
        want = [at(k) for k in idx]
        lines.append("check('%s', %s, %d, [%s], [%s])\n" % (
            name, ", ".join(ops), n, " ".join(str(k + 1) for k in idx), " ".join(literal(v) for v in want)))
        expected.append("%s: ok\n" % name)
    for name, cls, a, s, b in INT_CASES:
        q = abs(b - a) // abs(s) * (1 if (b - a) * s >= 0 else -1)
        n = q + 1 if q >= 0 else 0
        idx = sample(n, rng)
        want = [a + k * s for k in idx]
        lines.append("check('%s', %s, %s, %s, %d, [%s], [%s])\n" % (
            name, int_literal(cls, a), int_literal(cls, s),
            int_literal(cls, b), n, " ".join(str(k + 1) for k in idx),
            " ".join(int_literal(cls, v) for v in want) if n else ""))
        expected.append("%s: ok\n" % name)
    lines.append(CHECK)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "tests", "lang", "ranges_exact.zia"), "w") as f:
        f.write("".join(lines))
    with open(os.path.join(root, "tests", "lang", "ranges_exact.out"), "w") as f:
        f.write("".join(expected))


if __name__ == "__main__":
    main()
