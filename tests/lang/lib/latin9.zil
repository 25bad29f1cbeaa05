% charset=latin9
function s = latinword
  s = 'x';
