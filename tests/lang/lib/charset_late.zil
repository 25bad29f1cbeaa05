% Declared on the third line: not seen, the bytes stay as they are.

% charset=macintosh
function s = rawword
  s = 'Ž';
