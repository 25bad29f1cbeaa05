-- Run by bench/mapcalls.sh: median seconds of 5 runs of a loop r[i] = g(x[i]) for x = 1..n (n = arg[1]) and the
-- function g(x) = 2 * x + 1, as bench/mapcalls.zia times arrayfun(@g, x).
local n = tonumber(arg[1])
local function g(x) return 2 * x + 1 end
local x = {}
for i = 1, n do x[i] = i end
local t = {}
for k = 1, 5 do
  local start = os.clock()
  local r = {}
  for i = 1, n do r[i] = g(x[i]) end
  t[k] = os.clock() - start
end
table.sort(t)
print(string.format("%.5f", t[3]))
