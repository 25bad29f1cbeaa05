% Octave peer of bench/cliffs_fills.zia, run by bench/cliffs.sh with n and what set: the same fills.
function r = plusone(x)
  r = x + 1;
end
function m = count(x)
  m = numel(x);
end
if what == 1
  c = cell(1, n); tic; for k = 1:n, c(k) = {k}; end; t = toc;
elseif what == 2
  c = {}; tic; for k = 1:n, c(end + 1) = {sprintf('%d', k)}; end; t = toc;
elseif what == 3
  c = repmat({''}, 1, n); tic; for k = 1:n, c{k} = sprintf('%d', k); end; t = toc;
elseif what == 4
  s = repmat(struct('f', ''), 1, n); tic; for k = 1:n, s(k).f = sprintf('item%d', k); end; t = toc;
elseif what == 5
  c = cell(1, n); p = mod((0:n - 1) * 7919, n) + 1; tic; for j = 1:n, c{p(j)} = 1:10; end; t = toc;
elseif what == 6
  s = repmat(struct('f', 1:10), 1, n); tic; for k = 1:n, s(k).f = []; end; t = toc;
elseif what == 7
  c = num2cell(zeros(1, n)); tic; for k = 1:n, c{k} = 1:10; end; t = toc;
elseif what == 8
  f = @(k) [k k]; c = cell(1, n); tic; for k = 1:n, c{k} = f(k); end; t = toc;
elseif what == 9
  c = cell(1, n); c{1} = 1; tic; for k = 2:n, c{k} = c{k - 1} + 1; end; t = toc;
elseif what == 10
  q.c = cell(1, n); tic; for k = 1:n, q.c{k} = 1:10; end; t = toc;
elseif what == 11
  c = repmat({''}, 1, n); tic; for k = 1:n, c{k} = sprintf('%d', plusone(k)); end; t = toc;
elseif what == 12
  c = cell(1, n); p = mod((0:n - 1) * 7919, n) + 1;
  tic; for j = 2:n, c{p(j)} = 1:10; x = c{p(j - 1)}; end; t = toc;
elseif what == 13
  c = cell(1, n); p = mod((0:n - 1) * 7919, n) + 1; tic; for j = 1:n, c(p(j)) = {1:10}; end; t = toc;
elseif what == 14
  c = repmat({1:10}, 1, n); tic; for k = n:-1:1, c{k}(end + 1) = k; end; t = toc;
elseif what == 15
  s = repmat(struct('f', ''), 1, n); p = mod((0:n - 1) * 7919, n) + 1;
  tic; for j = 1:n, s(p(j)).f = sprintf('item%d', j); end; t = toc;
elseif what == 16
  c = repmat({''}, 1, n); tic; for k = 1:n, c{k} = sprintf('%d', k); m = numel(c) + size(c, 2); end; t = toc;
elseif what == 17
  q.c = repmat({''}, 1, n); q.last = ''; q.count = 0;
  tic; for k = 1:n, q.c{k} = sprintf('%d', k); q.last = q.c{k}; q.count = q.count + 1; end; t = toc;
else
  c = repmat({''}, 1, n); tic; for k = n:-1:1, c{k} = sprintf('%d', k); m = count(c); end; t = toc;
end
fprintf('%.4f\n', t);
