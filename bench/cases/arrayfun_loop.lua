-- The twin of arrayfun_loop.zia: a function called on each of 100,000 numbers, ten times over.
local n = 100000
local c = {}
for i = 1, n do c[i] = i end
local f = function(x) return 2 * x + 1 end
local r
for rep = 1, 10 do
  r = {}
  for i = 1, n do r[i] = f(c[i]) end
end
local sum = 0
for i = 1, n do sum = sum + r[i] end
print(string.format("%d %d %d", r[1], r[50000], sum))
