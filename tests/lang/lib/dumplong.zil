% Long values through dumpvar and eval: each value of n elements (or more) is dumped with 17 digits and
% evaluated back, and must come back with its class, size and values (NaN where NaN was, zeros with their
% sign). dumplong(n, group, skip) prints one line per value of the group ('collections', 'real' or
% 'complex'), its label and whether it read back; labels listed in skip are left out.
function dumplong(n, group, skip)
  if nargin < 3
    skip = {};
  end
  rows = longvalues(n, group);
  for j = 1:size(rows, 1)
    left = false;
    for q = 1:numel(skip)
      left = left || strcmp(rows{j, 1}, skip{q});
    end
    if left
      continue;
    end
    x = rows{j, 2};
    try
      y = eval(dumpvar(x, NPrec=17));
      ok = same(x, y);
    catch err
      ok = err.message;
    end
    if ischar(ok)
      fprintf('%d %s: %s\n', n, rows{j, 1}, ok);
    else
      fprintf('%d %s: read back %d\n', n, rows{j, 1}, ok);
    end
  end
function rows = longvalues(n, group)
  k = 1:n;
  v = mod(k * 37, 101) - 50;    % no run, no range
  f = v + 0.25;
  f(5) = nan; f(7) = -0; f(9) = inf; f(11) = -inf; f(13) = 0;
  g = v;
  g(5) = nan; g(7) = -0; g(9) = inf; g(11) = -inf;
  m = 2 * floor(n / 2);
  rows = cell(0, 2);
  if strcmp(group, 'collections')
    c = num2cell(mod(k, 10));
    r = num2cell(mod(1:ceil(n / 12), 7));
    w = max(n, 65536);          % long enough for a string in pieces
    s = char(mod(1:w, 26) + 97);
    s(3) = ''''; s(4) = char(10); s(6) = char(960);
    s([8, 11, 12]) = char([55296, 57343, 55296]); s(65535:65536) = char([55357, 56832]);  % a pair over pieces
    rows(end+1, :) = {'cell row', reshape(c, 1, n)};
    rows(end+1, :) = {'cell column', reshape(c, n, 1)};
    rows(end+1, :) = {'cell matrix', reshape(c(1:m), 2, m / 2)};
    rows(end+1, :) = {'cell n-d', reshape(c(1:m), [1, 2, m / 2])};
    rows(end+1, :) = {'list', num2list(mod(k, 10))};
    rows(end+1, :) = {'list of strings', num2list(char(mod(k, 26) + 97))};
    rows(end+1, :) = {'structure array row', structarray('a', c)};
    rows(end+1, :) = {'structure array column', structarray('a', reshape(c, n, 1))};
    rows(end+1, :) = {'structure array of 12 fields', structarray('a', r, 'b', r, 'c', r, 'd', r, 'e', r, ...
                      'f', r, 'g', r, 'h', r, 'i', r, 'j', r, 'k', r, 'l', r)};
    rows(end+1, :) = {'list in a structure', struct('x', {num2list(mod(k, 10))})};
    rows(end+1, :) = {'string', s};
    rows(end+1, :) = {'char column', s'};
    rows(end+1, :) = {'char matrix of long rows', [s; s]};
    rows(end+1, :) = {'char matrix of many rows', repmat('ab', w, 1)};
    rows(end+1, :) = {'cell of strings', {s, s}};
  elseif strcmp(group, 'real')
    rows(end+1, :) = {'double row', f};
    rows(end+1, :) = {'double column', f'};
    rows(end+1, :) = {'double matrix', reshape(f(1:m), 2, m / 2)};
    rows(end+1, :) = {'double row of integers', g};
    rows(end+1, :) = {'single row', single(f)};
    rows(end+1, :) = {'single row of integers', single(g)};
    rows(end+1, :) = {'int8 row', int8(v)};
    rows(end+1, :) = {'uint16 row', uint16(v + 50)};
    rows(end+1, :) = {'int64 row', int64(v)};
    rows(end+1, :) = {'int64 row beyond 2^53', int64(v) * int64(2^60 / 64)};
    rows(end+1, :) = {'uint64 row', uint64(v + 50)};
    rows(end+1, :) = {'logical row', mod(k, 2) == 1};
    rows(end+1, :) = {'logical row with runs', mod(k, 7) < 3};
  else
    rows(end+1, :) = {'complex row', complex(f, v)};
    rows(end+1, :) = {'single complex row', single(complex(f, v))};
    z = -zeros(1, n);
    z(1:3:n) = 0; z(2:7:n) = v(2:7:n);
    rows(end+1, :) = {'complex row of -0 imaginary parts', complex(f, z)};
    rows(end+1, :) = {'single complex row of -0 imaginary parts', single(complex(f, z))};
  end
function r = same(a, b)
  % In vector operations: a walk over the elements in code would take longer than the dump and the eval. The
  % first and last elements of a collection are compared again for their classes.
  r = strcmp(class(a), class(b)) && isequal(size(a), size(b));
  if r && isfloat(a)
    x = a(:); y = b(:);
    r = isequal(isnan(real(x)), isnan(real(y))) && isequal(isnan(imag(x)), isnan(imag(y)));
    x(isnan(x)) = 0; y(isnan(y)) = 0;
    r = r && isequal(x, y) && isequal(1 ./ real(x(real(x) == 0)), 1 ./ real(y(real(y) == 0))) && ...
        isequal(1 ./ imag(x(imag(x) == 0)), 1 ./ imag(y(imag(y) == 0)));
  elseif r && iscell(a) && numel(a) > 0
    r = isequal(a, b) && same(a{1}, b{1}) && same(a{end}, b{end});
  elseif r && isstruct(a) && numel(a) > 0
    names = fieldnames(a);
    r = isequal(a, b) && isequal(names, fieldnames(b)) && same(a(1).(names{1}), b(1).(names{1})) && ...
        same(a(end).(names{end}), b(end).(names{end}));
  elseif r
    r = isequal(a, b);
  end
