% Table runners of the language tests. A table is an n-by-2 cell array: a label, then a function of no
% arguments. showcases shows each result with its class and size; showerrors shows each error's message and
% identifier.
function showcases(rows)
  for k = 1:size(rows, 1)
    f = rows{k, 2};
    showvalue(rows{k, 1}, f());
  end
function showvalue(label, v)
  % One line built by concatenation: printf stops at a conversion that has no data left.
  dims = ['[' sprintf('%d ', size(v)) ']'];
  if ischar(v)
    disp([label ': char ' dims ' ''' sprintf('%s', v) '''']);
  elseif iscell(v)
    % A cell array shows its elements in element order as a list.
    disp([label ': ' class(v) ' ' dims]);
    disp(join(v));
  else
    disp([label ': ' class(v) ' ' dims ' ' sprintf('%g ', v)]);
  end
function showerrors(rows)
  for k = 1:size(rows, 1)
    f = rows{k, 2};
    try
      f();
      fprintf('%s: no error\n', rows{k, 1});
    catch
      [msg, id] = lasterr;
      fprintf('%s: %s (%s)\n', rows{k, 1}, msg, id);
    end
  end
