-- Sum of 1/k^2 for k = 1..10000, repeated 500 times: the twin of pisum.zia.
local s = 0
for j = 1, 500 do
  s = 0
  for k = 1, 10000 do s = s + 1 / (k * k) end
end
print(string.format("%.15f", s))
