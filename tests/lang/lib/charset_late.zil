% Declared on the third line: not seen, so 'é' is read as UTF-8 (MacRoman would make two characters).

% charset=macintosh
function s = rawword
  s = 'é';
