#!/usr/bin/env python3
"""Writes tests/lang/numerics_quadrature_values.zia: integrals worked out with mpmath at 40 digits (closed
forms where there are, mpmath's own quadrature otherwise), each checked against quad or integral with the
tolerance the call asks for, with the number of points the run used. Run from the repository root:
python3 tools/quad_oracle.py. With --counts it prints, for the same table, the evaluations an adaptive
Gauss-Kronrod routine (scipy.integrate.quad, when installed) needs at the same relative tolerance."""
import sys
import mpmath as mp

mp.mp.dps = 40
TWO26 = mp.mpf(2) ** -26

# (label, language function, mpmath function, a, b, row, options text, relative tol, absolute tol)
rows = []


def add(label, text, f, a, b, row='quad', options='', rel=None, abstol=0.0, exact=None):
    a_mp, b_mp = [mp.pi if v == 'pi' else mp.mpmathify(v) for v in (a, b)]
    if exact is None:
        exact = mp.quad(f, [a_mp, b_mp], maxdegree=12) if a_mp.imag == 0 and b_mp.imag == 0 else \
            mp.quad(lambda t: f(a_mp + t * (b_mp - a_mp)) * (b_mp - a_mp), [0, 1], maxdegree=12)
    if rel is None:
        rel = float(TWO26) if row == 'quad' else 1e-6
    rows.append((label, text, f, a, b, row, options, exact, rel, abstol))


def lit(z):
    z = complex(z)
    if z.imag == 0:
        return repr(z.real) if z.real != int(z.real) else str(int(z.real))
    re = '' if z.real == 0 else (repr(z.real) + ' + ')
    return '%s%si' % (re, repr(z.imag))


def mpstr(z):
    z = mp.mpmathify(z)
    if z.imag == 0:
        return mp.nstr(z.real, 20, min_fixed=-1, max_fixed=-1)
    return '%s + %si' % (mp.nstr(z.real, 20, min_fixed=-1, max_fixed=-1),
                         mp.nstr(z.imag, 20, min_fixed=-1, max_fixed=-1))


# smooth
add('x^2 on [0,1]', '@(x) x^2', lambda x: x ** 2, 0, 1, exact=mp.mpf(1) / 3)
add('exp on [0,1]', '@(x) exp(x)', mp.exp, 0, 1, exact=mp.e - 1)
add('1/(1+x) on [0,1]', '@(x) 1/(1+x)', lambda x: 1 / (1 + x), 0, 1, exact=mp.log(2))
add('gauss on [-3,3]', '@(x) exp(-x^2)', lambda x: mp.exp(-x ** 2), -3, 3, exact=mp.sqrt(mp.pi) * mp.erf(3))
add('sin on [pi,0] (reversed)', '@(x) sin(x)', mp.sin, 'pi', 0, exact=mp.mpf(-2))
add('sin, tol 1e-4', '@(x) sin(x)', mp.sin, 0, 'pi', options=', 1e-4', rel=1e-4, exact=mp.mpf(2))
# peaked
add('runge peak on [-1,1]', '@(x) 1/(1+100*x^2)', lambda x: 1 / (1 + 100 * x ** 2), -1, 1,
    exact=mp.atan(10) / 5)
add('peak at 0.3, width 0.1', '@(x) 1/((x-0.3)^2+0.01)', lambda x: 1 / ((x - mp.mpf('0.3')) ** 2 + mp.mpf('0.01')),
    0, 1, exact=10 * (mp.atan(7) + mp.atan(3)))
# oscillatory
add('cos(10x) on [0,1]', '@(x) cos(10*x)', lambda x: mp.cos(10 * x), 0, 1, exact=mp.sin(10) / 10)
add('sin(50x)^2 on [0,pi]', '@(x) sin(50*x)^2', lambda x: mp.sin(50 * x) ** 2, 0, 'pi', exact=mp.pi / 2)
add('x*sin(30x) on [0,2]', '@(x) x*sin(30*x)', lambda x: x * mp.sin(30 * x), 0, 2)
# a singular derivative at an end point (the value there is finite)
add('sqrt on [0,1], integral', '@(x) sqrt(x)', mp.sqrt, 0, 1, row='integral', exact=mp.mpf(2) / 3)
add('x^1.5 on [0,1]', '@(x) x^1.5', lambda x: x ** mp.mpf(1.5), 0, 1, exact=mp.mpf(2) / 5)
# integral: real, complex values, complex limits
add('exp on [0,1], integral', '@(x) exp(x)', mp.exp, 0, 1, row='integral', exact=mp.e - 1)
add('runge peak, RelTol 1e-10', '@(x) 1/(1+100*x^2)', lambda x: 1 / (1 + 100 * x ** 2), -1, 1, row='integral',
    options=', RelTol=1e-10', rel=1e-10, exact=mp.atan(10) / 5)
add('exp(ix) on [0,pi]', '@(x) exp(1i*x)', lambda x: mp.exp(1j * x), 0, 'pi', row='integral', exact=2j)
add('1/z from 1 to i', '@(z) 1/z', lambda z: 1 / z, 1, 1j, row='integral', exact=1j * mp.pi / 2)
add('z^2 from 0 to 1+i', '@(z) z^2', lambda z: z ** 2, 0, 1 + 1j, row='integral', exact=mp.mpc(1, 1) ** 3 / 3)
add('exp(z) from -1i to 2', '@(z) exp(z)', mp.exp, -1j, 2, row='integral', options=', AbsTol=1e-12, RelTol=1e-9',
    rel=1e-9, abstol=1e-12, exact=mp.exp(2) - mp.exp(-1j))
add('cos on [0,10], AbsTol 0', '@(x) cos(x)', mp.cos, 0, 10, row='integral', options=', AbsTol=0, RelTol=0',
    rel=float(TWO26), exact=mp.sin(10))


def limit_text(v):
    return v if isinstance(v, str) else lit(v)


def write():
    with open('tests/lang/numerics_quadrature_values.zia', 'w') as f:
        f.write('% quad and integral against integrals worked out independently (tools/quad_oracle.py writes this\n')
        f.write('% file): each row prints ok and the points used, or BAD with the value and its error.\n')
        f.write('global fun calls\n')
        f.write('rows = { ...\n')
        for i, (label, text, _, a, b, row, options, exact, rel, abstol) in enumerate(rows):
            end = '; ...' if i + 1 < len(rows) else ''
            call = '%s(@counted, %s, %s%s)' % (row, limit_text(a), limit_text(b), options)
            f.write("  '%s', %s, @() %s, %s, %r, %r%s\n" % (label, text, call, mpstr(exact), rel, abstol, end))
        f.write('};\n')
        f.write('for k = 1:size(rows, 1)\n')
        f.write('  fun = rows{k, 2};\n')
        f.write('  calls = 0;\n')
        f.write('  got = rows{k, 3}();\n')
        f.write('  want = rows{k, 4};\n')
        f.write('  err = abs(got - want);\n')
        f.write('  if err <= max(rows{k, 5} * (abs(want) + 1e-6), rows{k, 6})\n')
        f.write("    fprintf('ok  %s: %d points\\n', rows{k, 1}, calls);\n")
        f.write('  else\n')
        f.write("    fprintf('BAD %s: %.17g%+.17gi (error %.3g)\\n', rows{k, 1}, real(got), imag(got), err);\n")
        f.write('  end\n')
        f.write('end\n\n')
        f.write('function y = counted(x)\n')
        f.write('  global fun calls\n')
        f.write('  calls = calls + 1;\n')
        f.write('  y = fun(x);\n')
        f.write('end\n')
    print(len(rows), 'rows')


def counts():
    import math
    import cmath
    from scipy.integrate import quad
    env = {'exp': cmath.exp, 'sin': cmath.sin, 'cos': cmath.cos, 'sqrt': cmath.sqrt, 'pi': math.pi}
    for (label, text, _, a, b, row, options, exact, rel, abstol) in rows:
        body = text.split(')', 1)[1].replace('^', '**').replace('1i', '1j')
        g = eval('lambda %s: %s' % (text[2], body), env)
        a_c, b_c = complex(eval(str(a), env)), complex(eval(str(b), env))
        w = b_c - a_c
        total = 0
        for part in (lambda t: (g(a_c + t * w) * w).real, lambda t: (g(a_c + t * w) * w).imag):
            if all(abs(part(t)) == 0 for t in (0.1, 0.37, 0.5, 0.81)):
                continue
            info = quad(part, 0, 1, epsabs=abstol, epsrel=max(rel, 5e-29), full_output=1, limit=200)[2]
            total += info['neval']
        print('%-28s %6d' % (label, total))


if __name__ == '__main__':
    counts() if '--counts' in sys.argv else write()
