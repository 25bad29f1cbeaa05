% Later outputs of two-output and three-output calls, for case tables.
function r = second2(f, a, b)
  % The second output of f(a, b).
  [~, r] = f(a, b);
function r = third(f, x)
  % The third output of f(x).
  [~, ~, r] = f(x);
function r = third2(f, a, b)
  % The third output of f(a, b).
  [~, ~, r] = f(a, b);
