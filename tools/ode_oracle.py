#!/usr/bin/env python3
"""Writes tests/lang/numerics_ode_values.zia: solutions of nonlinear initial-value problems worked out by
mpmath's Taylor-series integrator at 30 digits, each checked against ode45 and ode23 at the end of the span
with a tolerance that follows the solvers' RelTol. Run from the repository root: python3 tools/ode_oracle.py"""
import mpmath as mp

mp.mp.dps = 30

# (name, derivative in the language, derivative in mpmath, y0, end of span)
problems = [
    ('riccati', '@(t, y) t - y^2', lambda t, y: t - y ** 2, 1, 2),
    ('logistic_sin', '@(t, y) y*(1 - y) + 0.5*sin(3*t)', lambda t, y: y * (1 - y) + mp.mpf('0.5') * mp.sin(3 * t),
     mp.mpf('0.2'), 3),
    ('pendulum', '@(t, y) [y(2); -sin(y(1))]', lambda t, y: [y[1], -mp.sin(y[0])], [1, 0], 4),
    ('backward', '@(t, y) -t*y + cos(t)', lambda t, y: -t * y + mp.cos(t), 2, 1.5),
]

lines = ['% ode45 and ode23 against solutions worked out with 30 digits by tools/ode_oracle.py (do not edit).']
for name, lang, f, y0, tend in problems:
    sol = mp.odefun(f, 0, y0)
    y = sol(tend)
    ys = y if isinstance(y, list) else [y]
    want = '; '.join(mp.nstr(v, 20) for v in ys)
    y0s = '; '.join(str(v) for v in (y0 if isinstance(y0, list) else [y0]))
    lines.append(f'% {name}')
    lines.append(f'want = [{want}];')
    for solver in ('ode45', 'ode23'):
        for tol in ('1e-6', '1e-9'):
            lines.append(f'[t, y] = {solver}({lang}, [0, {tend}], [{y0s}], RelTol={tol}, AbsTol={tol}*1e-2);')
            lines.append(f"disp([t(end) == {tend}, max(abs(y(end, :)' - want)) < 100*{tol}])")
open('tests/lang/numerics_ode_values.zia', 'w').write('\n'.join(lines) + '\n')
