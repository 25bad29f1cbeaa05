-- bench/values.sh's Lua 5.4 peer: CPU seconds of n appends t[#t+1] = k.
local n = tonumber(arg[1])
local t0 = os.clock()
local v = {}
for k = 1, n do v[#v + 1] = k end
print(string.format("%.4f", os.clock() - t0))
