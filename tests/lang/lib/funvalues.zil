function r = maxof(varargin)
  f = @max;
  r = f(varargin{:});
end
function r = addpair(varargin)
  g = @(a, b) a + b;
  c = varargin;
  r = g(c{:});
end
function r = callwith(h, x)
  r = h(x);
end
