% Table runners for language tests.
function casetable_values(cases)
  % Rows: label, a function of no arguments, the wanted value, the wanted class. Prints one line a row:
  % ok or BAD, the label, and the class and size the function gave.
  for k = 1:size(cases, 1)
    got = cases{k, 2}();
    want = cases{k, 3};
    ok = casetable_sametext(class(got), cases{k, 4}) && casetable_samesize(got, want) && ...
         casetable_close(got, want);
    if ok
      fprintf('ok  %-40s %-8s %s\n', cases{k, 1}, class(got), sprintf('%d ', size(got)));
    else
      fprintf('BAD %-40s %-8s %s: %s\n', cases{k, 1}, class(got), sprintf('%d ', size(got)), sprintf('%.17g ', got));
    end
  end
function casetable_errors(cases)
  % Rows: label, a function of no arguments that must fail, the wanted error identifier. Prints the label,
  % the identifier and the message of the error, or BAD when there was none.
  for k = 1:size(cases, 1)
    failed = false;
    try
      cases{k, 2}();
    catch err
      failed = true;
      mark = 'ok ';
      if ~casetable_sametext(err.identifier, cases{k, 3})
        mark = 'BAD';
      end
      fprintf('%s %-40s %s (%s)\n', mark, cases{k, 1}, err.identifier, err.message);
    end
    if ~failed
      fprintf('BAD %-40s no error\n', cases{k, 1});
    end
  end
function ok = casetable_sametext(a, b)
  ok = length(a) == length(b) && all(a == b);
function ok = casetable_samesize(a, b)
  sa = size(a);
  sb = size(b);
  ok = length(sa) == length(sb) && all(sa == sb);
function ok = casetable_close(got, want)
  % Equal, both NaN, or within 1e-10 relative to the wanted value (complex values by modulus).
  if isempty(want)
    ok = true;
    return;
  end
  got = double(got);
  d = got - want;
  near = d .* conj(d) <= 1e-20 .* (1 + want .* conj(want));
  same = got == want | near | (got ~= got & want ~= want);
  ok = all(same(:));
function p = casetable_second(f, x)
  % The second output of f(x).
  [~, p] = f(x);
function p = casetable_second3(f, x, y, z)
  % The second output of f(x, y, z).
  [~, p] = f(x, y, z);

% Runs a table of cases and reports the ones that differ from what they expect.
% Each row of rows is {label, f, cls, want}: f is a function of one (unused) argument. With cls 'error', f must fail
% with the message want; otherwise its result must have class cls, the size of want and equal elements
% (NaN equals NaN; cells and lists are compared element by element, also by class). Prints one line per
% failing case and a summary line.
function runcases(title, rows)
  bad = 0;
  for k = 1:size(rows, 1)
    label = rows{k, 1};
    f = rows{k, 2};
    cls = rows{k, 3};
    want = rows{k, 4};
    try
      got = f(0);
      if sametext(cls, 'error')
        fprintf('  %s: no error, got a %s\n', label, class(got));
        bad = bad + 1;
      elseif ~sametext(class(got), cls)
        fprintf('  %s: class %s, not %s\n', label, class(got), cls);
        bad = bad + 1;
      elseif ~samevalue(got, want)
        fprintf('  %s: got\n', label);
        disp(got);
        bad = bad + 1;
      end
    catch e
      if ~sametext(cls, 'error') || ~sametext(e.message, want)
        fprintf('  %s: error %s\n', label, e.message);
        bad = bad + 1;
      end
    end
  end
  fprintf('%s: %d cases, %d failed\n', title, size(rows, 1), bad);

function ok = sametext(a, b)
  ok = numel(a) == numel(b);
  k = 1;
  while ok && k <= numel(a)
    ok = a(k) == b(k);
    k = k + 1;
  end

% Same size and equal elements; the class of got is checked by the caller, that of nested elements here.
function ok = samevalue(got, want)
  ok = samesize(got, want);
  k = 1;
  while ok && k <= numel(got)
    if iscell(got) || islist(got)
      ok = (iscell(want) || islist(want)) && sametext(class(got{k}), class(want{k})) && samevalue(got{k}, want{k});
    else
      g = got(k);
      w = want(k);
      ok = g == w || (g ~= g && w ~= w);
    end
    k = k + 1;
  end

function ok = samesize(a, b)
  sa = size(a);
  sb = size(b);
  ok = numel(sa) == numel(sb);
  k = 1;
  while ok && k <= numel(sa)
    ok = sa(k) == sb(k);
    k = k + 1;
  end

% Rows of f applied to x converted to every array class, and to x times 1+10i as complex double and single
% (1-10i expected with conjugate), each expected to give want converted alike.
function rows = addclassrows(rows, label, f, x, want, conjugate)
  classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64', ...
             'char', 'logical'};
  for k = 1:numel(classes)
    cls = classes{k};
    rows(end + 1, :) = {[label ' ' cls], @(z) f(cast(x, cls)), cls, cast(want, cls)};
  end
  w = 1 + 10i;
  if nargin > 5 && conjugate
    w = 1 - 10i;
  end
  rows(end + 1, :) = {[label ' complex'], @(z) f(x .* (1 + 10i)), 'double', want .* w};
  rows(end + 1, :) = {[label ' complex single'], @(z) f(single(x .* (1 + 10i))), 'single', single(want .* w)};

% A cell array of those dimensions holding the values in storage order.
function c = cellof(dims, varargin)
  c = cell(dims);
  for k = 1:numel(varargin)
    c{k} = varargin{k};
  end

% The first n outputs of f(a, b) as a list.
function c = outputsof(n, f, a, b)
  switch n
    case 1
      c = {f(a, b)};
    case 2
      [o1, o2] = f(a, b);
      c = {o1, o2};
    case 3
      [o1, o2, o3] = f(a, b);
      c = {o1, o2, o3};
    otherwise
      [o1, o2, o3, o4] = f(a, b);
      c = {o1, o2, o3, o4};
  end
