function s = shape::shape(name)
  p.name = name;
  s = class(p, 'shape');
function n = shape::label(s)
  n = ['shape ' s.name];
function v = vec::vec(x, y)
  p.x = x;
  p.y = y;
  v = class(p, 'vec');
function r = vec::plus(a, b)
  r = vec(a.x + b.x, a.y + b.y);
function r = vec::times(a, k)
  r = vec(a.x * k, a.y * k);
function vec::disp(v)
  fprintf('vec(%g, %g)\n', v.x, v.y);
function r = vec::subsref(v, s)
  if s.type(1) == '.'
    r = v.(s.subs);
  else
    r = s;
  end
function v = vec::subsasgn(v, s, value)
  if s.type(1) == '.'
    v.(s.subs) = value;
  else
    v.x = value;
    v.y = s.subs{1};
  end
function n = vec::end(v, position, count)
  n = 100 * position + count;
function c = circle::circle(r)
  p.r = r;
  c = class(p, 'circle', shape('round'));
function a = circle::area(c)
  a = 3 * c.r * c.r;
function a = alpha::alpha()
  s.v = 1;
  a = class(s, 'alpha');
function b = beta::beta()
  s.v = 2;
  b = class(s, 'beta');
  superiorto('alpha');
function r = alpha::who(x, y)
  r = 'alpha';
function r = beta::who(x, y)
  r = 'beta';
