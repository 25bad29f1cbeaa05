-- f(x) = x called 2,000,000 times: the twin of calls.zia.
local function f(x) return x end
local s = 0
for k = 1, 2000000 do s = s + f(k) end
print(string.format("%.0f", s))
