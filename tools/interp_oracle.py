#!/usr/bin/env python3
"""Writes tests/lang/interp_values.zia: interp1 and interpn on seeded random data, unwrap on random phase
sequences and Julian days of known dates, each against a value worked out here independently (piecewise
linear and step interpolation from their definitions, bilinear weights, the usual unwrap by differences,
Julian days from Python's date arithmetic). Run from the repository root: python3 tools/interp_oracle.py"""
import bisect
import datetime
import math
import random

rng = random.Random(20261214)

def fmt(v):
    return repr(float(v)).replace('inf', 'Inf').replace('nan', 'NaN')

def row(values):
    return '[' + ' '.join(fmt(v) for v in values) + ']'

def linear(x, y, z):
    if z < x[0] or z > x[-1]:
        return math.nan
    i = bisect.bisect_right(x, z) - 1
    i = min(i, len(x) - 2)
    t = (z - x[i]) / (x[i + 1] - x[i])
    return y[i] + t * (y[i + 1] - y[i])

def step(x, y, z, kind):
    if z < x[0] or z > x[-1]:
        return math.nan
    i = min(bisect.bisect_right(x, z) - 1, len(x) - 2)
    if kind == 'previous':  # at the last sample, that sample
        return y[i + 1] if z == x[i + 1] else y[i]
    if kind == 'next':  # at a sample, that sample
        return y[i] if z == x[i] else y[i + 1]
    return y[i + 1] if abs(x[i + 1] - z) < abs(z - x[i]) else y[i]

def unwrap(p):
    out = [p[0]]
    for h in p[1:]:
        g = out[-1]
        d = h - g
        if abs(d) > math.pi:
            h = h - 2 * math.pi * round(d / (2 * math.pi))
        out.append(h)
    return out

lines = []
def case(label, expr, want):
    lines.append("  '%s', @() %s, %s" % (label, expr, want))

for trial in range(4):
    n = rng.randint(3, 9)
    x = sorted(rng.uniform(-5, 5) for _ in range(n))
    y = [rng.uniform(-10, 10) for _ in range(n)]
    z = [rng.uniform(x[0] - 1, x[-1] + 1) for _ in range(7)] + [x[0], x[-1], x[n // 2]]
    case('linear %d' % trial, 'interp1(%s, %s, %s)' % (row(x), row(y), row(z)), row(linear(x, y, v) for v in z))
    # The method is the first character: previous and next are '<' and '>'.
    for kind, method in (('nearest', 'nearest'), ('previous', '<'), ('next', '>')):
        case('%s %d' % (kind, trial), "interp1(%s, %s, %s, '%s')" % (row(x), row(y), row(z), method),
             row(step(x, y, v, kind) for v in z))
    # Decreasing coordinates give the same values.
    case('linear decreasing %d' % trial, 'interp1(%s, %s, %s)' % (row(x[::-1]), row(y[::-1]), row(z)),
         row(linear(x, y, v) for v in z))

# Bilinear interpolation on a random grid.
for trial in range(3):
    x1 = sorted(rng.uniform(0, 10) for _ in range(4))
    x2 = sorted(rng.uniform(0, 10) for _ in range(5))
    v = [[rng.uniform(-3, 3) for _ in x2] for _ in x1]
    q1 = [rng.uniform(x1[0], x1[-1]) for _ in range(6)]
    q2 = [rng.uniform(x2[0], x2[-1]) for _ in range(6)]
    want = []
    for a, b in zip(q1, q2):
        i = min(bisect.bisect_right(x1, a) - 1, len(x1) - 2)
        j = min(bisect.bisect_right(x2, b) - 1, len(x2) - 2)
        t = (a - x1[i]) / (x1[i + 1] - x1[i])
        u = (b - x2[j]) / (x2[j + 1] - x2[j])
        want.append((1 - t) * (1 - u) * v[i][j] + t * (1 - u) * v[i + 1][j] + (1 - t) * u * v[i][j + 1] +
                    t * u * v[i + 1][j + 1])
    vm = '[' + '; '.join(' '.join(fmt(e) for e in r) for r in v) + ']'
    case('interpn bilinear %d' % trial, 'interpn(%s, %s, %s, %s, %s)' % (row(x1), row(x2), vm, row(q1), row(q2)),
         row(want))

for trial in range(3):
    p = [0.0]
    for _ in range(12):
        p.append(p[-1] + rng.uniform(-2.5, 2.5))
    wrapped = [math.atan2(math.sin(a), math.cos(a)) for a in p]
    case('unwrap %d' % trial, 'unwrap(%s)' % row(wrapped), row(unwrap(wrapped)))

epoch = datetime.datetime(2000, 1, 1, 12)
for d in [(1970, 1, 1, 0, 0, 0), (1858, 11, 17, 0, 0, 0), (2026, 12, 14, 20, 30, 15), (1600, 3, 1, 6, 0, 0),
          (2100, 2, 28, 23, 59, 30), (1999, 12, 31, 23, 59, 59)]:
    t = datetime.datetime(*d)
    jd = 2451545.0 + (t - epoch).total_seconds() / 86400
    case('cal2julian %04d-%02d-%02d' % d[:3], 'cal2julian(%d, %d, %d, %d, %d, %d)' % d, fmt(jd))
    case('julian2cal %04d-%02d-%02d' % d[:3], 'julian2cal(%s)' % fmt(jd), row(d))

with open('tests/lang/interp_values.zia', 'w') as f:
    f.write('% interp1, interpn, unwrap and the calendar against values worked out independently\n')
    f.write('% (tools/interp_oracle.py writes this file): each row prints ok, or BAD with the values.\n')
    f.write('rows = { ...\n')
    f.write('; ...\n'.join(lines) + ' ...\n};\n')
    f.write('for k = 1:size(rows, 1)\n')
    f.write('  got = rows{k, 2}();\n')
    f.write('  want = rows{k, 3};\n')
    f.write('  same = abs(got - want) <= 1e-9 * max(1, abs(want)) | (isnan(got) & isnan(want));\n')
    f.write('  if numel(got) == numel(want) && all(same(:))\n')
    f.write("    fprintf('ok  %s\\n', rows{k, 1});\n")
    f.write('  else\n')
    f.write("    fprintf('BAD %s: %s\\n', rows{k, 1}, sprintf('%.17g ', got));\n")
    f.write('  end\n')
    f.write('end\n')
print(len(lines), 'rows')
