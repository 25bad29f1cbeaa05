% Octave peer of bench/cliffs_after.zia, run by bench/cliffs.sh with n and what set: the same allocations
% and stores.
N = 2 * n; m = 2147483647;
x = mod(mod(mod((1:N) * 48271, m) * 16807, m) * 48271, m);
y = mod(mod((1:ceil(N / 2)) * 69621, m) * 16807, m);
a = cell(1, N); p = repmat('p', 1, 20);
for k = 1:N, a{k} = [p, sprintf('%d', x(k))]; end
for k = 1:numel(y), b{k} = [p, sprintf('%d', y(k))]; end
b = [a(1:2:end), b];
if what == 1
  c = cell(2, n); tic; for k = 1:n, c(:, k) = {k; 'x'}; end; t = toc;
else
  c = cell(1, 2 * n); tic; for k = 1:n, c([k, k + n]) = {k, 'x'}; end; t = toc;
end
fprintf('%.4f\n', t);
