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
