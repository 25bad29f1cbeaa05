function m = mat2::mat2(a, b)
  p.a = a;
  p.b = b;
  m = class(p, 'mat2');
function r = mat2::mtimes(x, y)
  if isa(x, 'mat2') && isa(y, 'mat2')
    r = mat2(x.a * y.a, x.b * y.b);
  elseif isa(x, 'mat2')
    r = mat2(x.a * y, x.b * y);
  else
    r = mat2(x * y.a, x * y.b);
  end
function r = mat2::ctranspose(x)
  r = mat2(x.b, x.a);
function mat2::disp(m)
  fprintf('mat2(%g, %g)\n', m.a, m.b);
function t = tag::tag(v)
  p.v = v;
  t = class(p, 'tag');
