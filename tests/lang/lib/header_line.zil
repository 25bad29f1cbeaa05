function r = lfact(n) if n <= 1, r = 1; else, r = n .* lfact(n - 1); end; endfunction
function r = ltw(n) for k = 1:2, n = n * 2; end, r = n; end
