-- exp of every element of a 10^7-element array, ten times over: the twin of elemexp.zia.
local n = 10000000
local x, y = {}, {}
for i = 1, n do x[i] = i / n end
for k = 1, 10 do
  for i = 1, n do y[i] = math.exp(x[i]) end
end
print(string.format("%.12f %.12f %.12f", y[1], y[5000000], y[10000000]))
