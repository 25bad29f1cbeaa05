#!/usr/bin/env python3
"""Writes tests/lang/quaternion_rotations.zia: rpy2q, q2mat, q2rpy and qslerp against values worked out here
another way, in 40-digit arithmetic (mpmath):
  - rpy2q(roll, pitch, yaw) as the product of the three axis rotations qz(yaw) qy(pitch) qx(roll), each
    (cos(a/2), sin(a/2) times the axis), with the Hamilton product;
  - q2mat(q) as the images of the three basis vectors under v -> q v q*, and against Rz(yaw) Ry(pitch) Rx(roll)
    built from the elementary rotation matrices;
  - q2rpy(q) from that matrix: pitch = -asin(R31), roll = atan2(R32, R33), yaw = atan2(R21, R11);
  - qslerp(q1, q2, t) as q1 (q1* q2)^t with the power taken in polar form (angle times t).
Run from the repository root: python3 tools/quat_oracle.py"""
import random

import mpmath as mp

mp.mp.dps = 40
rng = random.Random(20261214)


def fmt(v):
    return repr(float(v)).replace('inf', 'Inf').replace('nan', 'NaN')


def row(values):
    return '[' + ' '.join(fmt(v) for v in values) + ']'


def mat(m):
    return '[' + '; '.join(' '.join(fmt(v) for v in r) for r in m) + ']'


def hamilton(a, b):
    w1, x1, y1, z1 = a
    w2, x2, y2, z2 = b
    return (w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2,
            w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2,
            w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
            w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2)


def conj(q):
    return (q[0], -q[1], -q[2], -q[3])


def axis(angle, k):
    q = [mp.cos(angle / 2), mp.mpf(0), mp.mpf(0), mp.mpf(0)]
    q[k] = mp.sin(angle / 2)
    return tuple(q)


def from_rpy(roll, pitch, yaw):
    return hamilton(hamilton(axis(yaw, 3), axis(pitch, 2)), axis(roll, 1))


def unit(q):
    n = mp.sqrt(sum(c * c for c in q))
    return tuple(c / n for c in q)


def rotate(q, v):
    return hamilton(hamilton(q, (0,) + tuple(v)), conj(q))[1:]


def matrix_of(q):
    q = unit(q)
    cols = [rotate(q, e) for e in ((1, 0, 0), (0, 1, 0), (0, 0, 1))]
    return [[cols[j][i] for j in range(3)] for i in range(3)]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def rz(a):
    return [[mp.cos(a), -mp.sin(a), 0], [mp.sin(a), mp.cos(a), 0], [0, 0, 1]]


def ry(a):
    return [[mp.cos(a), 0, mp.sin(a)], [0, 1, 0], [-mp.sin(a), 0, mp.cos(a)]]


def rx(a):
    return [[1, 0, 0], [0, mp.cos(a), -mp.sin(a)], [0, mp.sin(a), mp.cos(a)]]


def angles_of(m):
    return mp.atan2(m[2][1], m[2][2]), -mp.asin(m[2][0]), mp.atan2(m[1][0], m[0][0])


def slerp(q1, q2, t):
    q1, q2 = unit(q1), unit(q2)
    p = hamilton(conj(q1), q2)
    s = mp.sqrt(p[1] ** 2 + p[2] ** 2 + p[3] ** 2)
    theta = mp.atan2(s, p[0])
    pt = (mp.cos(t * theta),) + tuple(c / s * mp.sin(t * theta) for c in p[1:])
    return hamilton(q1, pt)


def quat_text(q):
    return 'quaternion(%s)' % ', '.join(fmt(c) for c in q)


lines = []


def case(label, expr, want):
    lines.append("  '%s', @() %s, %s" % (label, expr, want))


for trial in range(6):
    r, p, y = (mp.mpf(rng.uniform(-3, 3)), mp.mpf(rng.uniform(-1.5, 1.5)), mp.mpf(rng.uniform(-3, 3)))
    args = '%s, %s, %s' % (fmt(r), fmt(p), fmt(y))
    # Arguments go through doubles: the references use exactly those.
    r, p, y = mp.mpf(float(r)), mp.mpf(float(p)), mp.mpf(float(y))
    q = from_rpy(r, p, y)
    case('rpy2q %d' % trial, 'double(rpy2q(%s))' % args, row(q) + "'")
    case('q2mat of rpy2q %d' % trial, 'q2mat(rpy2q(%s))' % args, mat(matmul(matmul(rz(y), ry(p)), rx(r))))
    case('q2rpy of rpy2q %d' % trial, 'rpy3(rpy2q(%s))' % args, row((r, p, y)))

# Arrays with scalar expansion: roll a row, pitch and yaw scalars.
rolls = [mp.mpf(rng.uniform(-3, 3)) for _ in range(4)]
rolls = [mp.mpf(float(v)) for v in rolls]
pitch, yaw = mp.mpf(0.25), mp.mpf(-1.0)
qs = [from_rpy(v, pitch, yaw) for v in rolls]
# parts(q): row p holds part p of every element.
case('rpy2q expands scalars', 'parts(rpy2q(%s, 0.25, -1))' % row(rolls), mat(zip(*qs)))
case('rpy2q expanded keeps the size', 'size(rpy2q(%s, 0.25, -1))' % row(rolls), '[1 4]')

for trial in range(6):
    q = tuple(mp.mpf(rng.uniform(-2, 2)) for _ in range(4))
    q = tuple(mp.mpf(float(c)) for c in q)
    m = matrix_of(q)
    case('q2mat %d' % trial, 'q2mat(%s)' % quat_text(q), mat(m))
    case('q2rpy %d' % trial, 'rpy3(%s)' % quat_text(q), row(angles_of(m)))

for trial in range(6):
    while True:
        q1 = tuple(mp.mpf(float(rng.uniform(-2, 2))) for _ in range(4))
        q2 = tuple(mp.mpf(float(rng.uniform(-2, 2))) for _ in range(4))
        c = sum(a * b for a, b in zip(unit(q1), unit(q2)))
        if abs(c) < 0.99:
            break
    ts = [mp.mpf(0), mp.mpf(float(rng.uniform(0, 1))), mp.mpf(float(rng.uniform(0, 1))), mp.mpf(1)]
    got = [slerp(q1, q2, t) for t in ts]
    case('qslerp %d' % trial, 'parts(qslerp(%s, %s, %s))' % (quat_text(q1), quat_text(q2), row(ts)),
         mat(zip(*got)))

with open('tests/lang/quaternion_rotations.zia', 'w') as f:
    f.write('% rpy2q, q2mat, q2rpy and qslerp against values worked out independently\n')
    f.write('% (tools/quat_oracle.py writes this file): each row prints ok, or BAD with the values.\n')
    f.write('function a = rpy3(q)\n')
    f.write('  [r, p, y] = q2rpy(q);\n')
    f.write('  a = [r p y];\n')
    f.write('end\n')
    f.write('function a = parts(q)\n')
    f.write('  a = [q.w; q.x; q.y; q.z];\n')
    f.write('end\n')
    f.write('rows = { ...\n')
    f.write('; ...\n'.join(lines) + ' ...\n};\n')
    f.write('for k = 1:size(rows, 1)\n')
    f.write('  got = rows{k, 2}();\n')
    f.write('  want = rows{k, 3};\n')
    f.write('  same = abs(got - want) <= 1e-12 * max(1, abs(want));\n')
    f.write('  if isequal(size(got), size(want)) && all(same(:))\n')
    f.write("    fprintf('ok  %s\\n', rows{k, 1});\n")
    f.write('  else\n')
    f.write("    fprintf('BAD %s: %s\\n', rows{k, 1}, sprintf('%.17g ', got));\n")
    f.write('  end\n')
    f.write('end\n')
print(len(lines), 'rows')
