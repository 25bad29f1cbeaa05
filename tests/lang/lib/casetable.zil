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
