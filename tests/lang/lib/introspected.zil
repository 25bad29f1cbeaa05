function r = shown(x)
  r = hidden(x) + 1;

private

function r = hidden(x)
  r = 2 * x;

function r = unused(x)
  r = x;
