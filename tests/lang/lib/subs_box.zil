function b = box::box(v)
  p.v = v;
  b = class(p, 'box');
function r = box::subsref(b, s)
  if s.type(1) == '.'
    r = ['field ' s.subs];
  else
    r = subsref(b.v, s);
  end
function b = box::subsasgn(b, s, value)
  b.v = subsasgn(b.v, s, value);
function r = box::inner(b, s)
  r = subsref(b, s);
function r = box::peek(b, s)
  r = builtin('subsref', b, s);
function r = bare::bare()
  p.w = [4 5 6];
  r = class(p, 'bare');
function r = bare::own(b, k)
  r = subsref(b.w, {k});
function r = bare::self(b, k)
  r = subsref(b, {k});
