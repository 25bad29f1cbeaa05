% Checks a linprog result without relying on a unique optimum.
function v = lpcheck(c, A, b, lb, ub)
  % [c*x, 1] when x = linprog(c, A, b, lb, ub) satisfies A*x <= b and the bounds to 1e-9, [c*x, 0] when
  % not, [NaN NaN] when linprog reports an infeasible problem.
  x = linprog(c, A, b, lb, ub);
  if any(isnan(x))
    v = [NaN NaN];
    return;
  end
  ok = all(A * x <= b + 1e-9) && all(x >= lb - 1e-9) && all(x <= ub + 1e-9);
  v = [c * x, ok];
