% Octave peer of bench/cliffs_stores.zia, run by bench/cliffs.sh with n and what set: the same stores and
% appends.
if what == 1
  c = cell(1, n); tic; for k = 1:n, c{k} = k; end; t = toc;
elseif what == 2
  c = cell(1, n); tic; for k = 1:n, c{k} = 1:10; end; t = toc;
elseif what == 3
  s = repmat(struct('f', 0), 1, n); tic; for k = 1:n, s(k).f = k; end; t = toc;
elseif what == 4
  s = repmat(struct('f', 0), 1, n); tic; for k = 1:n, s(k).f = 1:10; end; t = toc;
elseif what == 6
  c = cell(1, n); tic; for k = n:-1:1, c{k} = 1:10; end; t = toc;
elseif what == 7
  c = cell(n, 2); tic; for k = 1:n, c(k, :) = {k, 'x'}; end; t = toc;
elseif what == 8
  c = cell(2, n); tic; for k = 1:n, c(:, k) = {k; 'x'}; end; t = toc;
elseif what == 9
  c = cell(1, 2 * n); tic; for k = 1:n, c(2 * k - 1:2 * k) = {k, 'x'}; end; t = toc;
else
  x = ''; tic; for k = 1:n, x = [x 'x']; end; t = toc;
end
fprintf('%.4f\n', t);
