#!/usr/bin/env python3
"""Range fixtures: the language test of ranges and the table of a peer's range elements.

    python3 tools/range_fixtures.py          writes tests/lang/ranges_exact.zia and its expected output
    python3 tools/range_fixtures.py octave   writes tests/builtins/range_octave_table.inc (runs octave)
    python3 tools/range_fixtures.py octave SEED OUT   a held-out table of other generated ranges

ranges_exact: ranges start:step:stop of every class over generated bases, steps (negative and tiny among them)
and lengths (past 65535 among them), each checked against values worked out here. The count of a floating
range is the language's rule, a computation in doubles that Python floats repeat exactly:
n = floor((stop - start + step) / step * (1 + 1000 * 2^-52)). Element k (from 0) is start + k*step, the
product rounded and then the sum (in single arithmetic for single ranges); the first element is the start;
the last is start + (n-1)*step, the stop where it reaches or passes the stop, rounded to an integer where
start and step are integers. Integer ranges are exact: n = floor((stop - start) / step) + 1 on the
mathematical values. The language program compares the element count, a sample of elements (first, last,
around 2^16, the middle, seeded random places) with the values below, and walks the range with for loops that
must see exactly the expanded elements; the test runs at optimisation levels 0 and 4.

range_octave_table.inc: thousands of generated ranges (decimal ranges as people type them, integer ranges with
computed stops, negative and tiny steps, large bases, single and integer classes), each with the language's
count worked out here, the peer's count and a 64-bit FNV-1a digest of the peer's elements' bit patterns
(doubles as their 64 bits, singles as their 32, integers as int64). `octave --no-gui -q` computes the
elements; the test compares digests wherever the two counts agree.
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


def round_half_away(x):
    return math.copysign(math.floor(abs(x) + 0.5), x)


def is_integer(x):
    return math.isfinite(x) and x == math.floor(x)


def elements(start, step, stop, single):
    """Count and a function giving element k (0-based) of the floating range."""
    n = count(start, step, stop)
    rnd = f32 if single else (lambda x: x)

    def point(k):
        return rnd(start + rnd(rnd(float(k)) * step))

    if n <= 1:
        last = start
    else:
        last = point(n - 1)
        if (step > 0 and last >= stop) or (step < 0 and last <= stop):
            last = stop
        if is_integer(start) and is_integer(step):
            last = round_half_away(last)

    def at(k):
        if k == 0:
            return start
        if k == n - 1:
            return last
        return point(k)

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


def int_count(a, s, b):
    """Elements of an integer range: floor((b - a) / s) + 1 on the mathematical values, none when negative."""
    return max((b - a) // s + 1, 0)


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


# ---- The peer's table ----------------------------------------------------------------------------------------

INT_CLASSES = {  # name: (bits, signed, language element type name in the test)
    "int8": (8, True), "uint8": (8, False), "int16": (16, True), "uint16": (16, False),
    "int32": (32, True), "uint32": (32, False), "int64": (64, True), "uint64": (64, False),
}


def decimal(rng, lo_digits, hi_digits, magnitude):
    """A decimal as typed: up to `magnitude` before the point, 0..3 digits after it, the double it reads as."""
    places = rng.randint(lo_digits, hi_digits)
    units = rng.randint(0, magnitude * 10 ** places)
    return float("%d.%0*d" % (units // 10 ** places, places, units % 10 ** places) if places else str(units))


def generated_peer_ranges(rng, how_many):
    """(class, start, step, stop) with Python floats (single ones already rounded) or ints."""
    out = []
    kinds = ["decimal"] * 10 + ["computed stop"] * 3 + ["integer, fractional stop"] * 3 + \
        ["integer"] + ["tiny"] + ["large"] + ["single"] * 3 + ["int"] * 2
    while len(out) < how_many:
        kind = rng.choice(kinds)
        sign = rng.choice([1, -1])
        if kind in ("decimal", "single", "computed stop"):
            a = decimal(rng, 0, 3, 100) * rng.choice([1, -1])
            s = decimal(rng, 1, 3, 2) or 0.1
            length = rng.choice([1, 2, 3, 5, 10, 30, 100, 400, 1500])
            b = a + sign * rng.uniform(0, length) * s
            if kind == "computed stop":
                b = a + sign * rng.randint(0, length) * s  # rounded in doubles, as a computed stop is
            else:
                b = float("%.*f" % (rng.randint(0, 3), b))
            s *= sign
            if kind == "single":
                a, s, b = f32(a), f32(s), f32(b)
                out.append(("single", a, s, b))
                continue
        elif kind == "integer, fractional stop":
            a = float(rng.randint(-50, 50))
            s = float(sign * rng.randint(1, 7))
            m, d = decimal(rng, 1, 3, 300), decimal(rng, 1, 3, 1) or 0.1
            b = a + sign * (m / d) if rng.random() < 0.5 else a + sign * float(rng.randint(0, 400)) * (0.1 * 3 / 0.3)
        elif kind == "integer":
            a, s = float(rng.randint(-1000, 1000)), float(sign * rng.randint(1, 20))
            b = a + s * rng.randint(-2, 300)
        elif kind == "tiny":
            a = rng.uniform(-1, 1)
            s = sign * 10.0 ** rng.randint(-15, -9) * rng.uniform(1, 9)
            b = a + s * rng.randint(0, 300) * rng.uniform(0.9, 1.1)
        elif kind == "large":
            a = float(rng.randint(-10 ** 15, 10 ** 15)) + rng.choice([0, 0.5, 0.25])
            s = sign * rng.choice([0.5, 0.25, 1.5, 3.0, 0.1, 7.0])
            b = a + s * rng.randint(0, 300)
        else:
            cls = rng.choice(sorted(INT_CLASSES))
            bits, signed = INT_CLASSES[cls]
            lo, hi = (-(2 ** (bits - 1)), 2 ** (bits - 1) - 1) if signed else (0, 2 ** bits - 1)
            lo, hi = max(lo, -(2 ** 50)), min(hi, 2 ** 50)  # the peer makes 64-bit ranges in doubles
            a = rng.randint(lo, hi)
            step = rng.randint(1, 40) * (sign if signed else 1)
            b = max(lo, min(hi, a + step * rng.randint(-2, 200) + rng.randint(-abs(step), abs(step))))
            out.append((cls, a, step, b))
            continue
        if count(a, s, b) > 5000:
            continue
        out.append(("double", a, s, b))
    return out


def hex_of(cls, x):
    if cls == "double":
        return struct.pack(">d", x).hex()
    if cls == "single":
        return struct.pack(">f", x).hex()
    return str(x)


OCTAVE_SCRIPT = r"""
fin = fopen('%(rows)s', 'r'); fout = fopen('%(out)s', 'w');
while true
  t = fgetl(fin);
  if ~ischar(t), break; end
  w = strsplit(t, ' ');
  cls = w{1};
  if strcmp(cls, 'double')
    x = hex2num(w{2}):hex2num(w{3}):hex2num(w{4});
    h = [repmat(' ', numel(x), 1), num2hex(x)]';
    fprintf(fout, '%%d%%s\n', numel(x), h(:)');
  elseif strcmp(cls, 'single')
    x = hex2num(w{2}, 'single'):hex2num(w{3}, 'single'):hex2num(w{4}, 'single');
    h = [repmat(' ', numel(x), 1), num2hex(x)]';
    fprintf(fout, '%%d%%s\n', numel(x), h(:)');
  else
    f = str2func(cls);
    x = f(str2num(w{2})):f(str2num(w{3})):f(str2num(w{4}));
    fprintf(fout, '%%d', numel(x)); fprintf(fout, ' %%d', x); fprintf(fout, '\n');
  end
end
fclose(fin); fclose(fout);
"""


def fnv1a(words):
    h = 0xCBF29CE484222325
    for w in words:
        for i in range(8):
            h ^= (w >> (8 * i)) & 0xFF
            h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def peer_elements(rows):
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        rows_path, out_path = os.path.join(tmp, "rows.txt"), os.path.join(tmp, "out.txt")
        with open(rows_path, "w") as f:
            for cls, a, s, b in rows:
                f.write("%s %s %s %s\n" % (cls, hex_of(cls, a), hex_of(cls, s), hex_of(cls, b)))
        script = os.path.join(tmp, "ranges.m")
        with open(script, "w") as f:
            f.write(OCTAVE_SCRIPT % {"rows": rows_path, "out": out_path})
        subprocess.run(["octave", "--no-gui", "-q", script], check=True)
        with open(out_path) as f:
            lines = f.read().splitlines()
    assert len(lines) == len(rows)
    result = []
    for (cls, _, _, _), line in zip(rows, lines):
        fields = line.split()
        n = int(fields[0])
        if cls in ("double", "single"):
            words = [int(w, 16) for w in fields[1:]]
        else:
            words = [int(w) & 0xFFFFFFFFFFFFFFFF for w in fields[1:]]
        assert len(words) == n
        result.append((n, fnv1a(words)))
    return result


def c_double(x):
    return float.hex(x)


def write_peer_table(seed, how_many, path):
    rng = random.Random(seed)
    rows = generated_peer_ranges(rng, how_many)
    peer = peer_elements(rows)
    agree = 0
    with open(path, "w") as f:
        f.write("// Generated by tools/range_fixtures.py octave: %d ranges, the language's count worked out in\n"
                "// doubles, the peer's count and the FNV-1a digest of the peer's element bit patterns.\n"
                "// class, start, step, stop, count, peer count, peer digest\n" % len(rows))
        for (cls, a, s, b), (n_peer, digest) in zip(rows, peer):
            if cls in ("double", "single"):
                n = count(a, s, b)
                ops = ", ".join(c_double(v) for v in (a, s, b))
            else:
                n = int_count(a, s, b)
                ops = ", ".join("%d.0" % v for v in (a, s, b))  # within 2^50: exact in doubles
            agree += n == n_peer
            f.write("{\"%s\", %s, %d, %d, 0x%016xULL},\n" % (cls, ops, n, n_peer, digest))
    print(len(rows), "ranges,", agree, "with the same count")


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
        n = int_count(a, s, b)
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
    import sys
    if len(sys.argv) > 1 and sys.argv[1] == "octave":
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261218
        out = sys.argv[3] if len(sys.argv) > 3 else os.path.join(root, "tests", "builtins", "range_octave_table.inc")
        write_peer_table(seed, 4000, out)
    else:
        main()
