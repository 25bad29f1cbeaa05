-- Sum of 1/k^2 for k = 1..20,000,000 in one loop: the twin of scalar.zia.
local s = 0
for k = 1, 20000000 do s = s + 1 / (k * k) end
print(string.format("%.15f", s))
