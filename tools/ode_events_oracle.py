#!/usr/bin/python3
"""Writes tests/lang/numerics_ode_events_values.zia: event times worked out by scipy's solve_ivp (DOP853, tolerances
near the double precision limit, events located by its root finder) for a bouncing ball whose velocity is
reversed and damped at every impact, and a pendulum stopped by a terminal event; and the state of the stiff
Robertson problem worked out by scipy's Radau. Each is checked against ode45, ode23 and ode23s with a tolerance
that follows the solvers' RelTol. Run from the repository root: python3 tools/ode_events_oracle.py"""
import numpy as np
from scipy.integrate import solve_ivp

G, RESTITUTION, BOUNCES = 9.81, 0.9, 4


def ball_impacts():
    t, y, times = 0.0, [10.0, 0.0], []
    ground = lambda t, y: y[0]
    ground.terminal, ground.direction = True, -1
    while len(times) < BOUNCES:
        sol = solve_ivp(lambda t, y: [y[1], -G], [t, 100], y, method='DOP853', rtol=1e-13, atol=1e-13,
                        events=ground)
        t = sol.t_events[0][0]
        times.append(t)
        y = [0.0, -RESTITUTION * sol.y_events[0][0][1]]
    return times


def pendulum_stop():
    stop = lambda t, y: y[0]
    stop.terminal, stop.direction = True, -1
    sol = solve_ivp(lambda t, y: [y[1], -np.sin(y[0])], [0, 10], [1.0, 0.0], method='DOP853', rtol=1e-13,
                    atol=1e-13, events=stop)
    return sol.t_events[0][0], sol.y_events[0][0][1]


def robertson():
    f = lambda t, y: [-0.04 * y[0] + 1e4 * y[1] * y[2], 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] ** 2,
                      3e7 * y[1] ** 2]
    sol = solve_ivp(f, [0, 40], [1.0, 0.0, 0.0], method='Radau', rtol=1e-12, atol=1e-16)
    return sol.y[:, -1]


lines = ['% Event times and a stiff solution against scipy (tools/ode_events_oracle.py; do not edit).',
         'function [v, term, dir] = ground(t, y)',
         '  v = y(1); term = true; dir = -1;',
         'end',
         'function [v, term, dir] = ground_bounce(t, y)',
         '  v = y(1); term = false; dir = -1;',
         'end',
         'function y = bounce(t, y, ie)',
         f'  y = [y(1); -{RESTITUTION}*y(2)];',
         'end',
         'function [v, term, dir] = swing(t, y)',
         '  v = y(1); term = true; dir = -1;',
         'end']
impacts = ball_impacts()
lines.append('% a bouncing ball: the first impacts, the velocity reversed and damped by OnEvent')
lines.append(f"want = [{'; '.join(repr(v) for v in impacts)}];")
span = round(impacts[-1] + 0.5, 1)
for solver in ('ode45', 'ode23'):
    lines.append(f'[t, y, te, ye, ie] = {solver}(@(t, y) [y(2); -{G}], [0, {span}], [10; 0], '
                 'Events=@ground_bounce, OnEvent=@bounce, RelTol=1e-9, AbsTol=1e-12, MinStep=1e-10);')
    lines.append(f"disp([numel(te) == {BOUNCES}, max(abs(te - want)) < 1e-10, all(ie == 1), max(abs(ye(:, 1))) < 1e-10])")
tstop, vstop = pendulum_stop()
lines.append('% a pendulum released at 1 rad, stopped by a terminal event when it passes the vertical: the event')
lines.append('% as accurate as the solution (ode23s, of order 2, carries a larger error), the output ending there')
lines.append(f'want = [{tstop!r}, {vstop!r}];')
for solver, tol in (('ode45', '1e-7'), ('ode23', '1e-7'), ('ode23s', '1e-5')):
    lines.append(f's = {solver}(@(t, y) [y(2); -sin(y(1))], [0, 10], [1; 0], Events=@swing, RelTol=1e-8, '
                 'AbsTol=1e-11, MinStep=1e-11);')
    lines.append(f"disp([abs(s.te - want(1)) < {tol}, abs(s.ye(2) - want(2)) < {tol}, s.t(end) == s.te])")
y40 = robertson()
lines.append('% the Robertson problem at t = 40 by ode23s, with the Jacobian as a matrix function and by differences')
lines.append(f"want = [{'; '.join(repr(v) for v in y40)}];")
lines.append('rob = @(t, y) [-0.04*y(1) + 1e4*y(2)*y(3); 0.04*y(1) - 1e4*y(2)*y(3) - 3e7*y(2)^2; 3e7*y(2)^2];')
lines.append('jac = @(t, y) [-0.04, 1e4*y(3), 1e4*y(2); 0.04, -1e4*y(3) - 6e7*y(2), -1e4*y(2); 0, 6e7*y(2), 0];')
lines.append('[t1, y1] = ode23s(rob, [0, 40], [1; 0; 0], RelTol=1e-4, AbsTol=1e-10, Jacobian=jac);')
lines.append('[t2, y2] = ode23s(rob, [0, 40], [1; 0; 0], RelTol=1e-4, AbsTol=1e-10);')
lines.append("disp([numel(t1) < 200, max(abs(y1(end, :)' - want) ./ max(want, 1e-6)) < 1e-3, "
             "max(abs(y2(end, :)' - want) ./ max(want, 1e-6)) < 1e-3, abs(numel(t1) - numel(t2)) < 10])")
# y2 = exp(-t); y1 = exp(-t) + exp(-1000 t) solves y1' = -1000 y1 + 999 y2 with y1(0) = 2 (worked by hand).
ylin = [np.exp(-5.0) + np.exp(-5000.0), np.exp(-5.0)]
lines.append('% a linear stiff system (eigenvalues -1000 and -1) against its closed form, the Jacobian given as')
lines.append('% a matrix, as a function and by differences; few steps in each case')
lines.append(f"want = [{'; '.join(repr(v) for v in ylin)}];")
lines.append('A = [-1000, 999; 0, -1];')
lines.append('[t1, y1] = ode23s(@(t, y) A*y, [0, 5], [2; 1], RelTol=1e-5, AbsTol=1e-8, Jacobian=A);')
lines.append('[t2, y2] = ode23s(@(t, y) A*y, [0, 5], [2; 1], RelTol=1e-5, AbsTol=1e-8, Jacobian=@(t, y) A);')
lines.append('[t3, y3] = ode23s(@(t, y) A*y, [0, 5], [2; 1], RelTol=1e-5, AbsTol=1e-8);')
lines.append("disp([numel(t1) < 250, max(abs(y1(end, :)' - want)) < 1e-4, max(abs(y2(end, :) - y1(end, :))) < 1e-12, "
             "max(abs(y3(end, :) - y1(end, :))) < 1e-6])")
open('tests/lang/numerics_ode_events_values.zia', 'w').write('\n'.join(lines) + '\n')
