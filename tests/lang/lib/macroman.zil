% Declares Mac OS Roman on its second line; the strings below hold its bytes.
% charset=macintosh
function s = macword
  s = 'café € •';
