% The peer's twin of bench/concat.zia, run by bench/concat.sh with n set: the same joins, timed the same way
% (the best of two runs after an untimed one).
s = cell(1, n);
for k = 1:n, s{k} = struct('a', k); end
c = cell(1, n);
for k = 1:n, c{k} = {k}; end
x = num2cell(1:n);
names = {'[c{:}] of structures', 'vertcat(c{:}) of structures', '[c{:}] of cells', 'vertcat(c{:}) of cells', ...
         '[int8(1), c{:}] of numbers'};
for what = 1:5
  best = Inf;
  for r = 1:3
    t = tic;
    if what == 1, v = [s{:}];
    elseif what == 2, v = vertcat(s{:});
    elseif what == 3, v = [c{:}];
    elseif what == 4, v = vertcat(c{:});
    else, v = [int8(1), x{:}];
    end
    e = toc(t);
    if r > 1, best = min(best, e); end
  end
  if numel(v) < n, error('short join'); end
  fprintf('%s %.4f\n', names{what}, best);
end
