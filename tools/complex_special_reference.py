#!/usr/bin/env python3
"""Writes tests/lang/elemfun_special_values.zia: the element-wise complex functions at every argument whose parts
are drawn from 0, -0, 1, -1, 1e308, -1e308, Inf, -Inf and NaN with at least one part infinite or NaN, against the
special values of the principal functions. The values come from Python's cmath; where cmath refuses (it raises
instead of returning an invalid or overflowing result) they come from the C library's complex functions, through
a small C program compiled here, and wherever both answer they are checked to agree. log2, log1p and expm1 are
formed from log and exp (log z scaled, log(1 + z), e^z - 1), abs and angle are hypot and atan2.

A sign counts (the test compares zeros through their reciprocals and infinities exactly) except where the
principal function leaves it open: a NaN part in the argument or the result, or both parts infinite.

    tools/complex_special_reference.py [OUT]   (default tests/lang/elemfun_special_values.zia)
"""
import cmath
import math
import os
import subprocess
import sys
import tempfile

PARTS = [0.0, -0.0, 1.0, -1.0, 1e308, -1e308, math.inf, -math.inf, math.nan]
BASE = ["exp", "log", "sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh",
        "atanh"]
NAMES = ["exp", "expm1", "log", "log10", "log2", "log1p", "sqrt", "sin", "cos", "tan", "asin", "acos", "atan",
         "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "abs", "angle"]

C_SOURCE = r"""
#include <complex.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  char name[16];
  double x, y;
  while (scanf("%15s %la %la", name, &x, &y) == 3) {
    double complex z = CMPLX(x, y), w = z;
#define F(n) else if (!strcmp(name, #n)) w = c##n(z);
    if (0) {}
    F(exp) F(log) F(sqrt) F(sin) F(cos) F(tan) F(asin) F(acos) F(atan) F(sinh) F(cosh) F(tanh) F(asinh)
    F(acosh) F(atanh)
    printf("%a %a\n", creal(w), cimag(w));
  }
  return 0;
}
"""


def c_library(queries):
    """The C library's value of each (name, x, y)."""
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = os.path.join(tmp, "c.c"), os.path.join(tmp, "c")
        with open(src, "w") as f:
            f.write(C_SOURCE)
        subprocess.run(["cc", "-O0", "-fno-builtin", src, "-o", exe, "-lm"], check=True)
        text = "".join(f"{n} {x.hex()} {y.hex()}\n" for n, x, y in queries)
        out = subprocess.run([exe], input=text, capture_output=True, text=True, check=True).stdout.split("\n")
    return [complex(float.fromhex(a), float.fromhex(b)) for a, b in (line.split() for line in out if line)]


def close(a, b):
    """Equal up to signs of zeros and infinities and a few units in the last place (NaN equals NaN)."""
    for p, q in ((a.real, b.real), (a.imag, b.imag)):
        if math.isnan(p) or math.isnan(q):
            if math.isnan(p) != math.isnan(q):
                return False
        elif math.isinf(p) or math.isinf(q):
            if not (math.isinf(p) and math.isinf(q)):
                return False
        elif abs(p - q) > 1e-15 * max(abs(a.real), abs(a.imag), 1e-300) * 4:
            return False
    return True


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "lang",
                                                                  "elemfun_special_values.zia")
    points = [(x, y) for x in PARTS for y in PARTS if not (math.isfinite(x) and math.isfinite(y))]
    shifted = [(1 + x, y) for x, y in points]  # log1p's argument
    queries = [(n, x, y) for n in BASE for x, y in points] + [("log", x, y) for x, y in shifted]
    clib = {(n, x.hex(), y.hex()): w for (n, x, y), w in zip(queries, c_library(queries))}

    def base(name, x, y):
        try:
            value = getattr(cmath, name)(complex(x, y))
        except (ValueError, OverflowError):
            return clib[(name, x.hex(), y.hex())]
        other = clib[(name, x.hex(), y.hex())]
        if not close(value, other):
            # The later revision of the C standard: tanh(±0 + NaN·i) and tanh(±0 + Inf·i) are ±0 + NaN·i.
            print(f"cmath and the C library differ, the C library's value taken: {name}({x!r}, {y!r}) = "
                  f"{value!r}, {other!r}", file=sys.stderr)
            return other
        return value

    def scaled(w, k):
        return complex(w.real * k, w.imag * k)

    derived = {
        "expm1": lambda x, y: (lambda e: complex(e.real - 1, e.imag))(base("exp", x, y)),
        "log10": lambda x, y: scaled(base("log", x, y), 1 / math.log(10)),
        "log2": lambda x, y: scaled(base("log", x, y), 1 / math.log(2)),
        "log1p": lambda x, y: base("log", 1 + x, y),
        "abs": lambda x, y: complex(math.hypot(x, y), 0),
        "angle": lambda x, y: complex(math.atan2(y, x), 0),
    }

    def show(v):
        if math.isnan(v):
            return "NaN"
        if math.isinf(v):
            return "Inf" if v > 0 else "-Inf"
        if v == 0:
            return "-0" if math.copysign(1, v) < 0 else "0"
        return repr(v)

    def row(values):
        return "[" + " ".join(show(v) for v in values) + "]"

    lines = []
    for name in NAMES:
        f = derived.get(name) or (lambda x, y, n=name: base(n, x, y))
        values = [f(x, y) for x, y in points]
        counts = "".join(
            "0" if (math.isnan(x) or math.isnan(y) or (math.isinf(x) and math.isinf(y)) or math.isnan(w.real)
                    or math.isnan(w.imag)) else "1"
            for (x, y), w in zip(points, values))
        lines.append(f"  '{name}', {row(w.real for w in values)}, ...\n    {row(w.imag for w in values)}, '{counts}'")

    text = f"""% Element-wise complex functions at every argument with an infinite or NaN part (parts from 0, -0, 1, -1,
% 1e308, -1e308, Inf, -Inf, NaN) against the special values of the principal functions, in double and, where the
% parts are singles too, in single. Generated by tools/complex_special_reference.py: do not edit.
% Rows: name, real parts, imaginary parts, and per argument whether signs count ('1': zeros compared through
% their reciprocals, infinities exactly; '0': the principal function leaves them open).
X = {row(x for x, _ in points)};
Y = {row(y for _, y in points)};
table = {{
""" + ";\n".join(lines) + """};
classes = {'double', 'single'};
bad = 0;
for c = 1:2
  keep = find(classes{c}(1) == 'd' | (abs(X) ~= 1e308 & abs(Y) ~= 1e308));
  z = feval(classes{c}, complex(X(keep), Y(keep)));
  tol = 4 * eps(classes{c});
  for k = 1:size(table, 1)
    r = feval(table{k, 1}, z);
    got = [double(real(r)); double(imag(r))];
    want = [table{k, 2}(keep); table{k, 3}(keep)];
    signs = table{k, 4}(keep) == '1';
    for j = 1:numel(keep)
      scale = max([abs(want(isfinite(want(:, j)), j)); 0]);
      ok = true;
      for p = 1:2
        g = got(p, j);
        w = want(p, j);
        if isnan(w)
          ok = ok && isnan(g);
        elseif isinf(w)
          ok = ok && isinf(g) && (g == w || ~signs(j));
        elseif w == 0 && signs(j)
          ok = ok && g == 0 && 1 / g == 1 / w;
        else
          ok = ok && abs(g - w) <= tol * scale;
        end
      end
      if ~ok
        fprintf('%s(%g%+gi) %s: %g%+gi, want %g%+gi\\n', table{k, 1}, X(keep(j)), Y(keep(j)), classes{c}, ...
                got(1, j), got(2, j), want(1, j), want(2, j));
        bad = bad + 1;
      end
    end
  end
end
fprintf('%d functions at %d arguments: %d values off\\n', size(table, 1), numel(X), bad);
"""
    with open(out_path, "w") as f:
        f.write(text)


main()
