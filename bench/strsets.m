% Octave peer of bench/strsets.zia, run by bench/strsets.sh with n set: the same words and operations, timed
% the same way (the best of two runs after an untimed one).
m = 2147483647;
x = mod(mod(mod((1:n) * 48271, m) * 16807, m) * 48271, m);
y = mod(mod((1:ceil(n / 2)) * 69621, m) * 16807, m);
a = strsplit(sprintf('w%d,', x), ','); a(end) = [];
bt = strsplit(sprintf('w%d,', y), ','); bt(end) = [];
b = [a(1:2:end), bt];
names = {'sort', '[v, i] = sort', 'sort descend', '[u, i, j] = unique', 'ismember', 'setdiff', 'intersect', 'union'};
for what = 1:8
  best = Inf;
  for r = 1:3
    t = tic;
    if what == 1, v = sort(a);
    elseif what == 2, [v, i] = sort(a);
    elseif what == 3, v = sort(a, 'descend');
    elseif what == 4, [u, i, j] = unique(a);
    elseif what == 5, [tf, loc] = ismember(a, b);
    elseif what == 6, [d, ia] = setdiff(a, b);
    elseif what == 7, [c, ia, ib] = intersect(a, b);
    else, [u, ia, ib] = union(a, b);
    end
    s = toc(t);
    if r > 1, best = min(best, s); end
  end
  fprintf('%s %.4f\n', names{what}, best);
end
