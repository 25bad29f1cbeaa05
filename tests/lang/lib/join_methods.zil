function p = part::part(v)
  s.v = v;
  p = class(s, 'part');
function r = part::horzcat(varargin)
  r = sprintf('part horzcat of %d:', nargin);
  for k = 1:nargin
    if isa(varargin{k}, 'part'), r = sprintf('%s %g', r, varargin{k}.v); else, r = sprintf('%s %s', r, class(varargin{k})); end
  end
function r = part::vertcat(varargin)
  r = sprintf('part vertcat of %d', nargin);
